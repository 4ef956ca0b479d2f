#pragma once
// Reads a text file line by line with bounded memory, whatever the file holds:
// a line keeps at most MaxKeptLength characters (longer than any Intel HEX record),
// the rest is skipped but still searched for the "CRC#" end marker.

#include <QByteArray>

class QIODevice;

class THexLineReader
{
public:
    static constexpr int MaxKeptLength = 1024;

    explicit THexLineReader(QIODevice &device);

    // Next line without its line end ("\n", "\r\n"). False when no line is left or the
    // device failed (see Failed()).
    bool ReadLine(QByteArray &line, bool &containsCrcMarker);
    // True when nothing follows the line last read.
    bool AtEnd();
    bool Failed() const { return m_failed; }

private:
    bool Fill();

    QIODevice &m_device;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_eof = false;
    bool m_failed = false;
};
