/*
 * Keeps the images of a programming run together with the lengths and checksums that go with them.
 * A run clears the images, restores the default options, sets the lengths and, once the images are
 * filled, computes the checksums. That order matters: Clear zeroes the option bytes, and the SWIM
 * checksums cover the lengths set before.
 */
#include "FirmwareImage.h"

#include "Checksums.h"

#include <cstdlib>

namespace {
constexpr quint8 DefaultOptions[OptionByteCount] = {0x08, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02};
}

THexCheckMode CheckModeFor(bool bootloaderMode, bool bootloaderFound, bool bootloaderV2)
{
    if (!bootloaderMode)
        return hmSwim;
    if (!bootloaderFound)
        return hmBootloaderAuto;
    return bootloaderV2 ? hmBootloaderV2 : hmBootloaderV1;
}

TFirmwareImage::TFirmwareImage()
{
    Clear();
}

// Zeroes the images only; OptionsPresent, the lengths and the checksums keep their values.
void TFirmwareImage::Clear()
{
    ProgramImage.fill(0);
    EepromImage.fill(0);
    BootInfoBlock.fill(0);
    OptionImage.fill(0);
}

void TFirmwareImage::ResetOptions()
{
    for (int i = 0; i < OptionByteCount; ++i)
        OptionImage[i] = DefaultOptions[i];
    OptionsPresent = true;
}

void TFirmwareImage::SetLengths(THexCheckMode mode, bool targetIsTPX)
{
    if (IsBootloaderMode(mode))
        ProgramLength = ProgramLengthBootloader;
    else
        ProgramLength = targetIsTPX ? ProgramLengthTPX : ProgramLengthSTM8;
    EepromLength = EepromProgramLength;
}

bool TFirmwareImage::ComputeChecksums(THexCheckMode mode, bool targetIsTPX, QString &errorText)
{
    errorText.clear();
    switch (mode) {
    case hmSwim:
        if (!WordCRC16(ProgramImage.data(), qsizetype(ProgramImage.size()), ProgramLength, ProgramChecksum)) {
            errorText = QStringLiteral("Error calculating Program checksum!");
            return false;
        }
        // A TPX target skips the EEPROM, so EepromChecksum then keeps its former value.
        if (!targetIsTPX
            && !WordCRC16(EepromImage.data(), qsizetype(EepromImage.size()), EepromLength, EepromChecksum)) {
            errorText = QStringLiteral("Error calculating Eeprom checksum!");
            return false;
        }
        return true;
    case hmBootloaderV1:
        if (!WordCRC16(ProgramImage.data(), qsizetype(ProgramImage.size()), BootloaderV1ChecksumLength,
                       ProgramChecksum)) {
            errorText = QStringLiteral("Error calculating Program checksum!");
            return false;
        }
        return true;
    case hmBootloaderV2:
    case hmBootloaderAuto:
        // The second-generation bootloader judges the image itself.
        return true;
    }
    return true;
}

// The address is stored high byte first: bytes 0x84 and 0x00 give 0x8400.
int TFirmwareImage::InfoStartAddress() const
{
    return (BootInfoBlock[1] << 8) | BootInfoBlock[2];
}

int TFirmwareImage::InfoEndAddress() const
{
    return (BootInfoBlock[3] << 8) | BootInfoBlock[4];
}

bool TFirmwareImage::InfoRangeChecksum(quint16 &checksum) const
{
    const int s = InfoStartAddress();
    const int e = InfoEndAddress();
    const int index = std::abs(s - BootProgramBase);
    // The end address is exclusive: start 0x8500 and end 0x8600 give index 0x100 and length 0x100,
    // that is ProgramImage[0x100] to ProgramImage[0x1FF].
    const int length = e > s ? e - s : 0;
    // An end at or before the start counts as an empty range and succeeds with 0xFFFF.
    if (length == 0) {
        checksum = RotateXorChecksum(nullptr, 0);
        return true;
    }
    // Both come from the file: a range beyond the image is a broken block, not a checksum.
    if (index + length > int(ProgramImage.size()))
        return false;
    checksum = RotateXorChecksum(ProgramImage.data() + index, length);
    return true;
}
