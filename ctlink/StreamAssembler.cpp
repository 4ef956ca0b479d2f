#include "StreamAssembler.h"

#include "CtReport.h"

#include <algorithm>
#include <cstring>

void TStreamAssembler::announceLong(quint16 frameLength, quint16 setupLength)
{
    m_longLength = frameLength;
    m_setupLength = setupLength;
    m_setupPackets = (setupLength + CT_STREAM_CHUNK - 1) / CT_STREAM_CHUNK;
}

void TStreamAssembler::begin(TStreamKind kind, int setupReports)
{
    if (kind == skLong) {
        if (m_setupPackets == 0)
            m_lastIndex = setupReports - 1;
        else
            m_lastIndex = m_longLength % CT_STREAM_CHUNK == 0 ? m_longLength / CT_STREAM_CHUNK - 1
                                                              : m_longLength / CT_STREAM_CHUNK;
        m_long = true;
    }
    abandonFrame();
}

void TStreamAssembler::reset()
{
    m_long = false;
    abandonFrame();
}

void TStreamAssembler::abandonFrame()
{
    m_packet.InProgress = false;
    m_packet.FireEvent = false;
    m_expected = 0;
    m_skipping = false;
}

TStreamAssembler::Outcome TStreamAssembler::feed(const quint8 *data, int size)
{
    const int length = shareOf(size > 1 ? data[1] : 0, size > 2 ? data[2] : 0);
    if (length < 0)
        return Dropped;
    TStreamingPacket &p = m_packet;
    if (p.InProgress) {
        if (length > CT_STREAM_CHUNK) {
            append(data, size, CT_STREAM_CHUNK);
        } else {
            append(data, size, length);
            p.InProgress = false;
            p.FireEvent = true;
            m_expected = 0;
        }
    } else if (length > CT_STREAM_CHUNK) {
        startFrame(data, size, length);
    }
    if (p.InProgress)
        return Pending;
    const bool assembled = p.FireEvent;
    p.FireEvent = false;
    return assembled ? Frame : Single;
}

// The payload length this report stands for (more than one report's worth: the frame goes on
// after it); -1 for a long-stream report out of sequence.
int TStreamAssembler::shareOf(quint8 counter, quint8 indexOrLength)
{
    if (!m_long)
        return indexOrLength;
    // Every report of a frame carries the frame's counter. The rest of a broken frame is
    // skipped by it: in frames above 8192 bytes its index passes 0 again and would otherwise
    // start a frame that can never complete, and so on for every frame after it.
    if (m_skipping && counter == m_brokenCounter)
        return -1;
    m_skipping = false;
    if (indexOrLength != quint8(m_expected)) {
        // A lost report: this frame cannot be completed; the next starts at index 0.
        abandonFrame();
        m_skipping = true;
        m_brokenCounter = counter;
        return -1;
    }
    if (m_expected < m_lastIndex) {
        ++m_expected;
        return m_longLength;
    }
    const int tail = m_longLength % CT_STREAM_CHUNK;
    return tail != 0 ? tail : CT_STREAM_CHUNK;
}

void TStreamAssembler::startFrame(const quint8 *data, int size, int length)
{
    TStreamingPacket &p = m_packet;
    p.PacketSize = std::min(length + CT_STREAM_HEADER, KvnByteArraySize);
    std::memset(p.Packet.data(), 0, size_t(p.PacketSize));
    std::memcpy(p.Packet.data(), data, size_t(std::min(size, CT_STREAM_HEADER + CT_STREAM_CHUNK)));
    if (m_long)
        p.Packet[2] = CT_LONG_FRAME_MARK;
    p.PacketPos = CT_STREAM_HEADER + CT_STREAM_CHUNK;
    p.InProgress = true;
}

// Appends count payload bytes; never beyond the buffer, whatever lengths the CT claims.
void TStreamAssembler::append(const quint8 *data, int size, int count)
{
    TStreamingPacket &p = m_packet;
    const int room = KvnByteArraySize - p.PacketPos;
    const int n = std::min({count, size - CT_STREAM_HEADER, room});
    if (n > 0)
        std::memcpy(p.Packet.data() + p.PacketPos, data + CT_STREAM_HEADER, size_t(n));
    p.PacketPos += std::max(0, std::min(count, room));
}
