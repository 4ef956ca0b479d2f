/*
 * Turns the log's byte stream into lines and writes each finished line to a file descriptor in the
 * chosen format. writeData() cuts the input at LF and keeps an unfinished rest for the next call;
 * emitLine() recasts one line, and writeAll() pushes it out. The first line supplies the column
 * names, which the JSON objects need, so the header has to come before the data. A failed write
 * travels back as -1 with the error string set.
 */
#include "StreamOutput.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {
// Quotes a field only if it holds a comma or a quote, doubling inner quotes: a"b becomes "a""b".
// Line feeds cannot occur, since the lines were cut there.
void AppendCsvField(QByteArray &out, const char *p, qsizetype n)
{
    bool quote = false;
    for (qsizetype i = 0; i < n && !quote; ++i)
        quote = p[i] == ',' || p[i] == '"';
    if (!quote) {
        out.append(p, n);
        return;
    }
    out.append('"');
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] == '"')
            out.append('"');
        out.append(p[i]);
    }
    out.append('"');
}

// Accepts digits with an optional leading minus. -12 goes into the JSON bare, while 1.5, a lone
// minus and an empty field become strings.
bool IsNumber(const char *p, qsizetype n)
{
    if (n == 0)
        return false;
    qsizetype i = (p[0] == '-') ? 1 : 0;
    if (i == n)
        return false;
    for (; i < n; ++i)
        if (p[i] < '0' || p[i] > '9')
            return false;
    return true;
}

void AppendJsonString(QByteArray &out, const char *p, qsizetype n)
{
    out.append('"');
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '"' || c == '\\')
            out.append('\\');
        if (quint8(c) < 0x20)
            out.append("\\u00").append("0123456789abcdef"[(c >> 4) & 0xF]).append("0123456789abcdef"[c & 0xF]);
        else
            out.append(c);
    }
    out.append('"');
}
} // namespace

TStreamOutput::TStreamOutput(int fd, Format format) : m_fd(fd), m_format(format)
{
    m_out.reserve(16384);
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool TStreamOutput::ReaderGone(int fd)
{
    // The zero timeout makes this a look, not a wait. poll() reports POLLERR and POLLHUP without
    // being asked for them.
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP));
}

qint64 TStreamOutput::writeData(const char *data, qint64 len)
{
    qint64 start = 0;
    for (qint64 i = 0; i < len; ++i) {
        if (data[i] != '\n')
            continue;
        // With nothing pending, the line is emitted straight from the caller's buffer, without a
        // copy.
        if (m_pending.isEmpty()) {
            if (!emitLine(data + start, qsizetype(i - start)))
                return -1;
        } else {
            m_pending.append(data + start, qsizetype(i - start));
            const bool ok = emitLine(m_pending.constData(), m_pending.size());
            m_pending.clear();
            if (!ok)
                return -1;
        }
        start = i + 1;
    }
    // After "abc\nde" the "de" waits here for its line feed.
    m_pending.append(data + start, qsizetype(len - start));
    return len;
}

bool TStreamOutput::emitLine(const char *line, qsizetype n)
{
    if (n > 0 && line[n - 1] == '\r')
        --n;
    m_out.clear();
    if (m_format == Tsv) {
        m_out.append(line, n);
    } else {
        const bool header = m_columns.isEmpty();
        qsizetype from = 0;
        int column = 0;
        if (m_format == Jsonl && !header)
            m_out.append('{');
        // Running to i == n makes the line's end close the last field, so even an empty line has
        // one field.
        for (qsizetype i = 0; i <= n; ++i) {
            if (i < n && line[i] != '\t')
                continue;
            const char *field = line + from;
            const qsizetype len = i - from;
            if (header) {
                m_columns.append(QByteArray(field, len));
                if (m_format == Csv) {
                    if (column)
                        m_out.append(',');
                    AppendCsvField(m_out, field, len);
                }
            } else if (m_format == Csv) {
                if (column)
                    m_out.append(',');
                AppendCsvField(m_out, field, len);
            } else {
                if (column)
                    m_out.append(',');
                // A field beyond the header is named by its position: after three columns the
                // fourth is "3".
                const QByteArray &name = column < m_columns.size() ? m_columns.at(column) : QByteArray::number(column);
                AppendJsonString(m_out, name.constData(), name.size());
                m_out.append(':');
                if (IsNumber(field, len))
                    m_out.append(field, len);
                else
                    AppendJsonString(m_out, field, len);
            }
            ++column;
            from = i + 1;
        }
        if (m_format == Jsonl) {
            if (header)
                return true; // the names go into every object
            m_out.append('}');
        }
    }
    m_out.append('\n');
    return writeAll(m_out.constData(), m_out.size());
}

bool TStreamOutput::writeAll(const char *data, qsizetype n)
{
    while (n > 0) {
        // write() may take less than asked, so the loop goes on from where it stopped. With
        // SIGPIPE ignored, a reader that left shows up here as an error.
        const ssize_t w = ::write(m_fd, data, size_t(n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            setErrorString(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        data += w;
        n -= w;
    }
    return true;
}
