#pragma once
// Standard output as the data log's device: the log's TAB-separated lines (header first) as
// they are (tsv), or recast as CSV or one JSON object per frame. Runs on the log's writer
// thread; lines end with LF on the terminal and in pipes.

#include <QByteArray>
#include <QIODevice>
#include <QList>

class TStreamOutput : public QIODevice
{
public:
    enum Format { Tsv, Csv, Jsonl };
    TStreamOutput(int fd, Format format);

    // The reader of a pipe or terminal on fd went away (`| head` ended).
    static bool ReaderGone(int fd);

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override;

private:
    bool emitLine(const char *line, qsizetype n);
    bool writeAll(const char *data, qsizetype n);

    int m_fd;
    Format m_format;
    QByteArray m_pending; // a line not yet complete
    QList<QByteArray> m_columns;
    QByteArray m_out;
};
