#include "Checksums.h"

bool WordCRC16(const quint8 *buffer, qsizetype bufferSize, int length, quint16 &checksum)
{
    if (!buffer || bufferSize < 2 || length < 0)
        return false;
    // At least one step; the last step reads buffer[i + 1], so the whole walk stays
    // inside the buffer exactly when the last pair does.
    const qsizetype steps = length <= 0 ? 1 : (qsizetype(length) + 1) / 2;
    if (steps * 2 > bufferSize)
        return false;

    quint16 crc = 0xFFFF;
    for (qsizetype i = 0; i < steps * 2; i += 2) {
        const quint16 w = quint16((buffer[i] << 8) | buffer[i + 1]);
        crc = quint16((crc << 8) | (crc >> 8));
        crc ^= w;
        crc ^= quint16((crc & 0xFF) >> 4);
        crc ^= quint16(crc << 12);
        crc ^= quint16((crc & 0xFF) << 5);
    }
    checksum = crc;
    return true;
}

quint16 RotateXorChecksum(const quint8 *buffer, int length)
{
    quint16 a = 0;
    if (buffer) {
        for (int i = 0; i < length; ++i) {
            a = quint16((a << 1) | (a >> 15));
            a ^= buffer[i];
        }
    }
    return quint16(a ^ 0xFFFF);
}
