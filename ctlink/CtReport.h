#pragma once
// Layout of a CT's input reports as the host reads them, named once for the transaction and the
// stream reception. Offsets count from the report-ID byte (index 0); the stream handler gets
// the report without it, so its offsets are one less.

#include <QtGlobal>

// Bits 3..0 of the byte after the report ID; bits 7..4 carry the CT's ID.
constexpr quint8 CT_STATUS_MASK = 0x0F;
constexpr quint8 CT_STATUS_EVENT = 0x0B;     // long-read event packet
constexpr quint8 CT_STATUS_ANY_REPLY = 0x0D; // a reply, whatever message ID it carries
constexpr quint8 CT_STATUS_ERROR = 0x0E;     // error reply or unsolicited error: code in the data
constexpr quint8 CT_STATUS_STREAM = 0x0F;    // stream report; never a reply

constexpr quint8 ctStatus(quint8 idAndStatus) { return idAndStatus & CT_STATUS_MASK; }
constexpr quint8 ctIdOf(quint8 idAndStatus) { return idAndStatus >> 4; }

// An event packet carries this where a stream report has its frame counter.
constexpr quint8 CT_EVENT_MARK = 0xFF;
// A reassembled long frame carries this where a normal frame has its payload length.
constexpr quint8 CT_LONG_FRAME_MARK = 0xFF;

// Stream and event reports: ID/status, counter, length or index, then the payload.
constexpr int CT_STREAM_HEADER = 3;
constexpr int CT_STREAM_CHUNK = 32; // payload bytes per report
