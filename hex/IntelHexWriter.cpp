/*
 * Builds Intel HEX text from byte ranges in memory. The record functions return single lines
 * without a line end; the two write functions add CR LF and pass the text to a device.
 * writeIntelHexFile sends its option lines and data ranges through one QSaveFile, so a file
 * already at the target path is replaced only when the final commit succeeds.
 */
#include "IntelHexWriter.h"

#include <QSaveFile>

namespace {

const char HexDigits[] = "0123456789ABCDEF";

void AppendByte(QByteArray &out, quint8 value)
{
    out.append(HexDigits[value >> 4]);
    out.append(HexDigits[value & 0x0F]);
}

const QByteArray LineEnd("\r\n");

} // namespace

QByteArray IntelHexRecord(quint16 address, quint8 type, const quint8 *data, int count)
{
    // The length field is one byte, so a larger count is cut to 255 and a negative one becomes 0.
    // With count 0 the data pointer is not read, which lets the end record pass nullptr.
    count = qBound(0, count, 255);
    QByteArray out;
    out.reserve(11 + 2 * count);
    out.append(':');
    quint8 sum = quint8(count + (address >> 8) + (address & 0xFF) + type);
    AppendByte(out, quint8(count));
    AppendByte(out, quint8(address >> 8));
    AppendByte(out, quint8(address & 0xFF));
    AppendByte(out, type);
    for (int i = 0; i < count; ++i) {
        AppendByte(out, data[i]);
        sum = quint8(sum + data[i]);
    }
    // The two's complement makes all bytes of the record add up to 0 modulo 256. For the end
    // record the sum is 0x01, so the checksum is 0xFF.
    AppendByte(out, quint8(-sum));
    return out;
}

QByteArray IntelHexEndRecord()
{
    return IntelHexRecord(0, 0x01, nullptr, 0);
}

QByteArray IntelHexOptionLine(quint16 address, const quint8 *data, int count)
{
    count = qBound(0, count, 255);
    QByteArray out;
    out.append(';');
    AppendByte(out, quint8(count));
    AppendByte(out, quint8(address >> 8));
    AppendByte(out, quint8(address & 0xFF));
    AppendByte(out, 0x00);
    for (int i = 0; i < count; ++i)
        AppendByte(out, data[i]);
    return out;
}

bool writeIntelHex(QIODevice &device, quint16 address, const quint8 *data, int length, int recordSize)
{
    // The sum is taken as int so it cannot wrap at 16 bits: 16 bytes at 0xFFF0 end at exactly
    // 0x10000 and still fit.
    if (length < 0 || (length > 0 && !data) || recordSize < 1 || recordSize > 255
        || int(address) + length > 0x10000)
        return false;
    QByteArray out;
    out.reserve((length / recordSize + 1) * (13 + 2 * recordSize));
    int offset = 0;
    while (offset < length) {
        // An unaligned start gives a short first record: at 0x8005 with size 16 the remainder is
        // 5, so 11 bytes go out and the next record starts at 0x8010.
        const int at = address + offset;
        // Up to the next multiple of the record size.
        const int count = qMin(recordSize - at % recordSize, length - offset);
        out.append(IntelHexRecord(quint16(at), 0x00, data + offset, count));
        out.append(LineEnd);
        offset += count;
    }
    return device.write(out) == out.size();
}

bool writeIntelHexFile(const QString &fileName, const QList<THexRange> &ranges,
                       const QList<THexRange> &optionLines, QString *errorText)
{
    auto fail = [errorText](const QString &text) {
        if (errorText)
            *errorText = text;
        return false;
    };
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    for (const THexRange &option : optionLines) {
        // IntelHexOptionLine would cut a longer line without notice, so it is refused here.
        if (option.Data.size() > 255)
            return fail(QStringLiteral("Option line longer than 255 bytes"));
        const QByteArray line = IntelHexOptionLine(option.Address,
                                                   reinterpret_cast<const quint8 *>(option.Data.constData()),
                                                   int(option.Data.size()));
        file.write(line);
        file.write(LineEnd);
    }
    for (const THexRange &range : ranges) {
        if (range.Data.size() > 0x10000
            || !writeIntelHex(file, range.Address, reinterpret_cast<const quint8 *>(range.Data.constData()),
                              int(range.Data.size())))
            return fail(QStringLiteral("Range at 0x%1 does not fit 64 KB")
                            .arg(QString::number(range.Address, 16).toUpper()));
    }
    file.write(IntelHexEndRecord());
    file.write(LineEnd);
    // QSaveFile remembers earlier write errors and commit reports them, which covers the writes
    // above whose results are not checked.
    if (!file.commit())
        return fail(file.errorString());
    return true;
}
