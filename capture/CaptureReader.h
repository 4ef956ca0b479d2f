#pragma once
// Opens a capture, which may come from anywhere: checks the format before trusting it, refuses
// files it cannot read with a message for the engineer, and skips (and counts) values and rows
// that break the rules instead of failing on them. Use on one thread.

#include "CaptureFormat.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class TCaptureReader
{
public:
    // More reports than this are not read (about 5.5 hours at full pace).
    static constexpr qint64 MaxReports = 20'000'000;

    TCaptureReader();
    ~TCaptureReader();
    TCaptureReader(const TCaptureReader &) = delete;
    TCaptureReader &operator=(const TCaptureReader &) = delete;

    // Opens and checks the file and reads its metadata. False with ErrorString() when refused.
    bool Open(const QString &path);
    void Close();
    bool IsOpen() const { return m_open; }
    QString ErrorString() const { return m_error; }
    // What was skipped, one line each ("2 reports skipped: not 64 bytes").
    QStringList Warnings() const { return m_warnings; }

    const TCaptureMetadata &Metadata() const { return m_metadata; }
    // The valid reports in sequence order: 64 bytes each, times never going backwards.
    bool ReadReports(std::vector<TCaptureReport> &out);
    bool ReadEvents(QList<TCaptureEvent> &out);
    qint64 ReportCount();

private:
    bool readMetadata();
    bool refuse(const QString &text);

    QString m_connection;
    bool m_open = false;
    QString m_error;
    QStringList m_warnings;
    TCaptureMetadata m_metadata;
};
