// Control command lines into the simulator, one per input line.
#include "FuzzSupport.h"
#include "SimControl.h"
#include "SimHub.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::app();
    SimHub hub(Fuzz::memoryMapPath());
    SimControl control(hub);
    const QList<QByteArray> lines = Fuzz::bytes(data, size).split('\n');
    for (const QByteArray &line : lines.mid(0, 16))
        control.execute(QString::fromUtf8(line));
    return 0;
}
