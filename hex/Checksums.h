#pragma once
// Checksums of programmed images, computed the same way as on the device side.

#include <QtGlobal>

// CCITT-style CRC over `length` bytes taken two at a time (big-endian words), starting
// at 0xFFFF. At least one word is taken; with an odd length the byte after the range is
// the low byte of the last word. Returns false (checksum untouched) when that would read
// at or beyond buffer[bufferSize].
bool WordCRC16(const quint8 *buffer, qsizetype bufferSize, int length, quint16 &checksum);

// Rotate-left-and-xor checksum shown as "File CRC"; 0xFFFF for an empty range.
quint16 RotateXorChecksum(const quint8 *buffer, int length);
