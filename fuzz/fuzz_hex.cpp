// Intel HEX text into both image kinds, in every check mode; then the host checksums over
// what was accepted.
#include "FuzzSupport.h"
#include "FirmwareImage.h"
#include "HexLoader.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::app();
    const QByteArray text = Fuzz::bytes(data, size);
    for (THexCheckMode mode : {hmSwim, hmBootloaderV1, hmBootloaderV2, hmBootloaderAuto}) {
        TFirmwareImage image;
        image.Clear();
        THexLoader loader(image);
        QBuffer device;
        device.setData(text);
        device.open(QIODevice::ReadOnly);
        if (loader.ParseDevice(device, mode)) {
            loader.FAddressChange = true;
            loader.SubstituteAddress(mode);
            QString error;
            image.SetLengths(mode, true);
            image.ComputeChecksums(mode, true, error);
        }
    }
    return 0;
}
