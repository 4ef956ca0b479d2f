// minver.ini, the CT firmware minimums of the firmware updater.
#include "CtFirmwareCheck.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::app();
    TMinVer minVer;
    TUpliftInstall::ReadMinVer(Fuzz::writeInput(data, size, QStringLiteral("minver.ini")), minVer);
    return 0;
}
