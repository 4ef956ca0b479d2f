// A capture file (SQLite bytes) as the debug tool opens it and as the simulator turns it into
// a replay. Whatever the file holds, the reports the reader hands out never go back in time.
#include "CaptureReader.h"
#include "CaptureReplay.h"
#include "FuzzSupport.h"

#include <QFile>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::app();
    const QString path = Fuzz::writeInput(data, size, QStringLiteral("input.tpxcap"));
    // A write-ahead log left by the previous input would be read as part of this one.
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    {
        TCaptureReader reader;
        if (reader.Open(path)) {
            std::vector<TCaptureReport> reports;
            if (reader.ReadReports(reports)) {
                qint64 last = -1;
                for (const TCaptureReport &r : reports) {
                    if (r.TimeUs < last)
                        std::abort();
                    last = r.TimeUs;
                }
            }
            QList<TCaptureEvent> events;
            reader.ReadEvents(events);
            reader.ReportCount();
        }
    }
    QString error;
    QStringList warnings;
    LoadCaptureRecording(path, &error, &warnings);
    return 0;
}
