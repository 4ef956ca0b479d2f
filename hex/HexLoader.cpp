#include "HexLoader.h"

#include "HexLineReader.h"

#include <QFile>
#include <QFileInfo>

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Byte from the two characters at 0-based position pos; -1 when missing or not hex.
int HexByte(const QByteArray &line, qsizetype pos)
{
    if (pos < 0 || pos + 2 > line.size())
        return -1;
    const int high = HexDigit(line.at(pos));
    const int low = HexDigit(line.at(pos + 1));
    if (high < 0 || low < 0)
        return -1;
    return (high << 4) | low;
}

int HexWord(const QByteArray &line, qsizetype pos)
{
    const int high = HexByte(line, pos);
    const int low = HexByte(line, pos + 2);
    if (high < 0 || low < 0)
        return -1;
    return (high << 8) | low;
}

// Record layout: mark, LL, AAAA, TT, data from the tenth character on.
constexpr qsizetype CountPos = 1;
constexpr qsizetype AddressPos = 3;
constexpr qsizetype DataPos = 9;

// Converts count data pairs; false when a pair is missing or not hex.
bool DataBytes(const QByteArray &line, int count, quint8 *out)
{
    for (int i = 0; i < count; ++i) {
        const int value = HexByte(line, DataPos + 2 * qsizetype(i));
        if (value < 0)
            return false;
        out[i] = quint8(value);
    }
    return true;
}

bool FitsImage(int index, int count, int size)
{
    return index >= 0 && index + count <= size;
}

// An end-of-file record (count 00, type 01). Like data records, its checksum is not checked.
bool IsEndRecord(const QByteArray &line)
{
    const QByteArray t = line.trimmed();
    return t.startsWith(':') && HexByte(t, CountPos) == 0 && HexWord(t, AddressPos) >= 0 && HexByte(t, 7) == 0x01;
}

} // namespace

THexLoader::THexLoader(TFirmwareImage &image)
    : Image(image)
{
}

bool THexLoader::Fail(const QString &text)
{
    Errors.append(text);
    return false;
}

THexLoader::LineResult THexLoader::InterpretLine(const QByteArray &line, THexCheckMode mode)
{
    if (line.isEmpty() || (line.at(0) != ':' && line.at(0) != ';'))
        return lrInvalid;
    // The type field is not interpreted, but a record must carry the whole header.
    if (line.size() < DataPos)
        return lrInvalid;
    const int count = HexByte(line, CountPos);
    const int a = HexWord(line, AddressPos);
    if (count < 0 || a < 0)
        return lrInvalid;
    quint8 data[256];
    if (!DataBytes(line, count, data))
        return lrInvalid;

    if (line.at(0) == ';') {
        const int index = a - OptionBase;
        if (count > 0 && !FitsImage(index, count, int(Image.OptionImage.size())))
            return lrInvalid;
        Image.OptionsPresent = true;
        Image.OptionCount = quint8(count);
        Image.OptionAddress = a;
        for (int i = 0; i < count; ++i)
            Image.OptionImage[index + i] = data[i];
        return lrData;
    }

    FBytesLength = count;
    if (count == 0)
        return lrEnd;

    const int imageSize = KvnByteArraySize;
    if (mode == hmSwim) {
        if (a >= SwimProgramBase) {
            const int index = a - SwimProgramBase;
            if (!FitsImage(index, count, imageSize))
                return lrInvalid;
            for (int i = 0; i < count; ++i)
                Image.ProgramImage[index + i] = data[i];
            FProgramData = true;
            if (a < BootInfoBlockStart)
                FValidFlashFile = true;
            if (FAddressChange && a + count - 1 == AddressByteTarget) {
                Image.ProgramImage[index + count - 1] = FAddress;
                FAddressChanged = true;
            }
        } else {
            const int index = a - EepromBase;
            if (!FitsImage(index, count, imageSize))
                return lrInvalid;
            for (int i = 0; i < count; ++i)
                Image.EepromImage[index + i] = data[i];
        }
        return lrData;
    }

    if (a >= BootProgramBase) {
        const int index = a - BootProgramBase;
        if (!FitsImage(index, count, imageSize))
            return lrInvalid;
        for (int i = 0; i < count; ++i)
            Image.ProgramImage[index + i] = data[i];
        FProgramData = true;
    } else if (a >= BootInfoBlockStart) {
        // The block is 64 bytes; a record running past it would misplace application bytes.
        const int index = a - BootInfoBlockStart;
        if (!FitsImage(index, count, BootInfoBlockSize))
            return lrInvalid;
        for (int i = 0; i < count; ++i)
            Image.BootInfoBlock[index + i] = data[i];
        FV2File = true;
    } else if (a >= BootloaderCodeStart) {
        FValidFile = false;
    }
    // Below 0x8000: not part of what the bootloader programs.
    return lrData;
}

bool THexLoader::ParseFile(THexCheckMode mode)
{
    // Only regular files: a device or pipe could be endless or block for ever.
    QFile file(FFileName);
    if (!QFileInfo(FFileName).isFile() || !file.open(QIODevice::ReadOnly)) {
        ResetState();
        return Fail(HexText::LoadError);
    }
    return ParseDevice(file, mode);
}

void THexLoader::ResetState()
{
    Errors.clear();
    FValidFile = true;
    FValidFlashFile = false;
    FV2File = false;
    FProgramData = false;
    FAddressChanged = false;
    FValidLine = false;
    FBytesLength = 0;
}

bool THexLoader::ParseDevice(QIODevice &device, THexCheckMode mode)
{
    ResetState();

    THexLineReader reader(device);
    QByteArray line;
    QByteArray lastNonBlank;
    bool crcMarker = false;
    while (reader.ReadLine(line, crcMarker)) {
        if (!line.trimmed().isEmpty())
            lastNonBlank = line;
        if (crcMarker)
            break;
        // The last line is normally the end record and is not read; it is checked below.
        if (reader.AtEnd())
            break;
        const LineResult result = InterpretLine(line, mode);
        FValidLine = result != lrInvalid;
        if (result == lrInvalid)
            return Fail(HexText::LoadError);
        if (result == lrEnd)
            break;
        if (!FValidFile) {
            const bool secondGeneration = mode == hmBootloaderV2 || mode == hmBootloaderAuto;
            return Fail(secondGeneration || !FV2File ? HexText::InvalidForBootloader : HexText::NotCompatible);
        }
    }
    // A download or copy cut off at a line break leaves a whole-looking file without its
    // end record (last line ":" or ":1"); it must never reach the part.
    while (reader.ReadLine(line, crcMarker)) {
        if (!line.trimmed().isEmpty())
            lastNonBlank = line;
    }
    if (reader.Failed())
        return Fail(HexText::LoadError);
    if (!lastNonBlank.isEmpty() && !IsEndRecord(lastNonBlank))
        return Fail(HexText::LoadError);

    switch (mode) {
    case hmSwim:
        if (!FValidFlashFile)
            return Fail(HexText::InvalidForFlash);
        break;
    case hmBootloaderV2:
        if (!FV2File)
            return Fail(HexText::NotCompatible);
        break;
    case hmBootloaderV1:
        if (FV2File)
            return Fail(HexText::NotCompatible);
        [[fallthrough]];
    case hmBootloaderAuto:
        // Without an information block the host's checksum is all that verifies the
        // image: a file without application data would program an empty application.
        if (!FV2File && !FProgramData)
            return Fail(HexText::InvalidForBootloader);
        break;
    }
    return true;
}

void THexLoader::SubstituteAddress(THexCheckMode mode)
{
    if (!IsBootloaderMode(mode) || !FAddressChange)
        return;
    Image.ProgramImage[AddressByteTarget - BootProgramBase] = FAddress;
    FAddressChanged = true;
}

bool THexLoader::CheckFile(const QString &fileName, THexCheckMode mode)
{
    FFileName = fileName;
    FileCrcLine.clear();
    Image.Clear();
    if (!ParseFile(mode))
        return false;
    if (!IsBootloaderMode(mode) || !FV2File)
        return true;
    quint16 crc = 0;
    if (!Image.InfoRangeChecksum(crc))
        return Fail(HexText::InvalidForBootloader);
    FileCrcLine = QStringLiteral("File CRC : 0x") + QString::number(crc, 16).rightJustified(4, QLatin1Char('0')).toUpper();
    return true;
}

bool THexLoader::LoadForRun(THexCheckMode mode, bool targetIsTPX)
{
    Image.Clear();
    Image.ResetOptions();
    Image.SetLengths(mode, targetIsTPX);
    if (!ParseFile(mode))
        return false;
    SubstituteAddress(mode);
    QString errorText;
    if (!Image.ComputeChecksums(mode, targetIsTPX, errorText))
        return Fail(errorText);
    return true;
}
