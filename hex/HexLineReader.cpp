/*
 * Splits a device's bytes into lines while buffering one chunk at a time. ReadLine and AtEnd both
 * go through Fill, which loads the next chunk only when the current one is used up, so a line may
 * span several chunks.
 */
#include "HexLineReader.h"

#include <QIODevice>

namespace {
constexpr qint64 ChunkSize = 64 * 1024;
const QByteArray CrcMarker("CRC#");
}

THexLineReader::THexLineReader(QIODevice &device)
    : m_device(device)
{
}

bool THexLineReader::Fill()
{
    if (m_pos < m_buffer.size())
        return true;
    if (m_eof)
        return false;
    m_buffer.resize(ChunkSize);
    const qint64 got = m_device.read(m_buffer.data(), ChunkSize);
    if (got < 0) {
        m_failed = true;
        m_eof = true;
        m_buffer.clear();
        m_pos = 0;
        return false;
    }
    m_buffer.resize(got);
    m_pos = 0;
    if (got == 0) {
        m_eof = true;
        return false;
    }
    return true;
}

// May read from the device, and is also true after a failed read; Failed() tells the two apart.
bool THexLineReader::AtEnd()
{
    return !Fill();
}

bool THexLineReader::ReadLine(QByteArray &line, bool &containsCrcMarker)
{
    line.clear();
    containsCrcMarker = false;
    if (!Fill())
        return false;

    QByteArray tail; // last characters of the skipped part, so a marker split by a chunk is found
    bool truncated = false;
    while (Fill()) {
        const qsizetype newline = m_buffer.indexOf('\n', m_pos);
        const qsizetype end = newline < 0 ? m_buffer.size() : newline;
        const char *piece = m_buffer.constData() + m_pos;
        const qsizetype pieceLength = end - m_pos;

        if (!containsCrcMarker) {
            QByteArray probe = tail;
            probe.append(piece, pieceLength);
            if (probe.contains(CrcMarker))
                containsCrcMarker = true;
            // Three characters are enough: with "CR" ending one chunk and "C#" starting the next,
            // the probe still holds the whole marker.
            tail = probe.right(CrcMarker.size() - 1);
        }
        const qsizetype room = MaxKeptLength - line.size();
        if (room > 0)
            line.append(piece, qMin(room, pieceLength));
        if (pieceLength > room)
            truncated = true;

        m_pos = end;
        if (newline >= 0) {
            ++m_pos;
            break;
        }
    }
    if (m_failed)
        return false;
    // In a truncated line the last kept character is not the line's end, so a '\r' there stays.
    if (!truncated && line.endsWith('\r'))
        line.chop(1);
    return true;
}
