#pragma once
// Writes images as Intel HEX text that THexLoader reads back: data records with 16-bit
// addresses, upper-case digits, CR LF line ends, records aligned to the record size
// (so no record crosses 0x83C0, 0x8400 or ends elsewhere than 0xBFFF at the top).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

class QIODevice;

// One address range of an image.
struct THexRange
{
    quint16 Address = 0;
    QByteArray Data;
};

constexpr int IntelHexDefaultRecordSize = 16;

// ":" LL AAAA TT data CC, without line end. count 0..255.
QByteArray IntelHexRecord(quint16 address, quint8 type, const quint8 *data, int count);
// ":00000001FF"
QByteArray IntelHexEndRecord();
// ";" LL AAAA 00 data: option bytes for address (0x4800 and up); carries no checksum.
QByteArray IntelHexOptionLine(quint16 address, const quint8 *data, int count);

// Data records for length bytes at address (address + length must stay within 64 KB).
// False when the range does not fit or the device fails.
bool writeIntelHex(QIODevice &device, quint16 address, const quint8 *data, int length,
                   int recordSize = IntelHexDefaultRecordSize);

// A whole file: option lines, then the data ranges, then the end record.
bool writeIntelHexFile(const QString &fileName, const QList<THexRange> &ranges,
                       const QList<THexRange> &optionLines = {}, QString *errorText = nullptr);
