#pragma once
// Reassembly of stream frames from a CT's stream reports (report data without the report ID).
// Normal stream: byte 2 counts the frame's payload bytes still to come, this report's included,
// so a frame longer than one report is collected until the count fits into one. Long stream:
// byte 2 is the report's index within the frame; one byte, so it wraps after 255 in frames of
// more than 8192 bytes. A long-stream report out of sequence abandons the frame; the frame's
// remaining reports are dropped too.
// A value class: it raises no event and allocates nothing; its owner delivers what feed() says.

#include "KvnTypes.h"

#include <QtGlobal>

enum TStreamKind : quint8 { skNormal, skLong };

// The frame being reassembled.
struct TStreamingPacket
{
    TKvnByteArray Packet{};
    int PacketSize = 0;
    int PacketPos = 0;
    bool InProgress = false;
    bool FireEvent = false; // complete, not yet handed out
};

class TStreamAssembler
{
public:
    enum Outcome : quint8 {
        Pending, // the report went into a frame that is not complete yet
        Frame,   // the report completed a frame: packet().Packet, packet().PacketSize
        Single,  // the report is a frame by itself: deliver the report as it is
        Dropped, // a long-stream report out of sequence: the frame is lost, deliver nothing
    };

    // A long stream announced to the CT: frame length and, when not 0, a set-up length of its own.
    void announceLong(quint16 frameLength, quint16 setupLength);
    // Set-up bytes a long stream's start sends.
    int longSetupBytes() const { return m_setupPackets != 0 ? m_setupLength : m_longLength; }

    // A stream has started; setupReports: how many reports the long stream's set-up took.
    // A frame left half-assembled by an earlier stream is abandoned. A normal stream leaves the
    // long mode alone: the reassembly is shared by every streaming CT.
    void begin(TStreamKind kind, int setupReports = 0);
    // The stream stopped: normal reassembly from now on.
    void end() { m_long = false; }
    // Nothing streams any more: the frame is forgotten too.
    void reset();

    Outcome feed(const quint8 *data, int size);

    bool isLong() const { return m_long; }
    quint16 longLength() const { return m_longLength; }
    int setupLength() const { return m_setupLength; }
    int setupPackets() const { return m_setupPackets; }
    // Index of the last report of a long frame.
    int lastIndex() const { return m_lastIndex; }
    const TStreamingPacket &packet() const { return m_packet; }

private:
    int shareOf(quint8 counter, quint8 indexOrLength);
    void startFrame(const quint8 *data, int size, int length);
    void append(const quint8 *data, int size, int count);
    void abandonFrame();

    bool m_long = false;
    quint16 m_longLength = 0;
    int m_setupLength = 0;
    int m_setupPackets = 0; // 0: the set-up is as long as a frame
    int m_lastIndex = 0;
    int m_expected = 0; // next report of the long frame, counted without wrapping
    bool m_skipping = false; // reports of a broken long frame may still come ...
    quint8 m_brokenCounter = 0; // ... with this counter
    TStreamingPacket m_packet;
};
