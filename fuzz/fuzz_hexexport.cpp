// The HEX export merge: settings area and I2C address into an image the engineer chose.
// The first byte picks the address and the export type; the rest is the input image.
#include "FuzzSupport.h"
#include "HexExport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::app();
    if (size < 1)
        return 0;
    const int address = (data[0] & 0x80) ? -1 : (data[0] & 0x7F);
    const HexExport::TExportType type = (data[0] & 0x01) ? HexExport::etFlash : HexExport::etBootloader;
    const QByteArray input = Fuzz::bytes(data + 1, size - 1);
    QByteArray area(507, '\0');
    for (int i = 0; i < area.size(); ++i)
        area[i] = char(i * 7 + 3);
    const QByteArray merged = HexExport::Merge(input, area, address);
    QString error;
    HexExport::CheckReadBack(input, merged, area, address, type, &error);
    for (const QByteArray &line : input.split('\n'))
        HexExport::TransformLine(line, area, address);
    return 0;
}
