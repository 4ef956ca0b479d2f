#pragma once
// The metadata fields every recorder of a capture fills the same way, whatever it knows its
// values from (a tuning session, the simulator's CT): the texts docs/capture-format.md shows.

#include "CaptureFormat.h"

struct TVersionDecision;

namespace CaptureMetadata {

// "0x00FF": upper-case digits, at least `digits` of them.
QString Hex(qint64 value, int digits);
// MD5 of a file in hexadecimal; empty when it cannot be read.
QString FileMd5(const QString &path);

// Creation time, this program's name and version, the note.
void SetProgram(TCaptureMetadata &m, const QString &note);
void SetCt(TCaptureMetadata &m, const QString &model, quint16 productId, const QString &serial, quint8 ctId);
// Version, build, release: "0x00000106 19 0x0C".
void SetCtFirmware(TCaptureMetadata &m, quint32 version, quint8 build, quint8 release);
// The controller as identified at start, and its I2C address.
void SetController(TCaptureMetadata &m, const TVersionDecision &version, quint8 i2cAddress);
// The stream request: selection word, frame length and the set-up blocks as sent.
void SetStream(TCaptureMetadata &m, quint16 selection, int streamLength, const QByteArray &setup);
// The settings image read at start and the register of its first byte.
void SetSettings(TCaptureMetadata &m, quint16 address, const QByteArray &image);

} // namespace CaptureMetadata
