/*
 * Reads a capture, which is an SQLite database, through a Qt connection that belongs to one
 * reader. Open() checks the file and its schema and loads the metadata, after which reports and
 * events can be read in either order. What makes the file unusable goes to m_error, while single
 * bad rows are skipped and noted in m_warnings. The queries test sizes inside SQLite, so an
 * oversized value is not handed over to the program.
 */
#include "CaptureReader.h"

#include "CaptureSchema.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

namespace {
// Qt's connection names are shared by the whole process, so each reader needs its own. Atomic,
// because readers may be created on different threads.
std::atomic<quint64> readerCount{0};
} // namespace

// Reads back both number forms in the metadata: 0x00FF gives 255 and 19 gives 19. A missing,
// malformed or too large value gives the fallback.
qint64 TCaptureMetadata::number(const char *key, qint64 fallback) const
{
    const QString t = text(key).trimmed();
    bool ok = false;
    const qint64 v = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16)
                                                                            : t.toLongLong(&ok, 10);
    return ok ? v : fallback;
}

TCaptureReader::TCaptureReader()
{
    m_connection = QStringLiteral("tpxcap-reader-%1").arg(++readerCount);
}

TCaptureReader::~TCaptureReader()
{
    Close();
}

// Keeps the error, warnings and metadata, which stay readable until the next Open().
void TCaptureReader::Close()
{
    if (QSqlDatabase::contains(m_connection)) {
        {
            // The false keeps Qt from opening the connection just to close it. The inner block
            // destroys the handle before removeDatabase(), which otherwise warns that the
            // connection is still in use.
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
    m_open = false;
}

// The common way out for a failure: keeps the reason, drops the connection and returns false so
// that callers can return its result directly.
bool TCaptureReader::refuse(const QString &text)
{
    m_error = text;
    Close();
    return false;
}

bool TCaptureReader::Open(const QString &path)
{
    Close();
    m_error.clear();
    m_warnings.clear();
    m_metadata = {};
    const QFileInfo info(path);
    // SQLite would create a missing file; a capture must exist.
    if (!info.exists() || !info.isFile())
        return refuse(QStringLiteral("Capture file not found: %1").arg(path));
    if (!info.isReadable())
        return refuse(QStringLiteral("Capture file cannot be read: %1").arg(path));
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return refuse(QStringLiteral("Qt's SQLite driver (package libqt6sql6-sqlite) is not installed"));
    QString error;
    {
        // The block ends the handle's life before refuse() below, because Close() removes the
        // connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(path);
        // Writable when the file is, so that a capture cut off by a crash is recovered from its
        // write-ahead log; nothing is written otherwise.
        if (!info.isWritable())
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            error = QStringLiteral("Capture cannot be opened: %1").arg(db.lastError().text());
        else
            CaptureSchema::Check(db, &error);
    }
    if (!error.isEmpty())
        return refuse(error);
    // Set before the metadata is read; a failure there goes through refuse(), which resets it.
    m_open = true;
    return readMetadata();
}

bool TCaptureReader::readMetadata()
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    // The cast to BLOB makes length() count bytes, where for text it would count characters. For a
    // value over the limit the CASE gives NULL, so only its length arrives and can be named in the
    // warning.
    q.prepare(QStringLiteral("SELECT key, length(CAST(value AS BLOB)), CASE WHEN length(CAST(value AS BLOB)) <= ? THEN value END, "
                             "typeof(value) "
                             "FROM metadata"));
    q.addBindValue(CaptureFormat::MaxValueBytes);
    if (!q.exec())
        return refuse(QStringLiteral("Damaged capture: %1").arg(q.lastError().text()));
    while (q.next()) {
        const QString key = q.value(0).toString();
        if (key.size() > 64) {
            m_warnings << QStringLiteral("A metadata key of %1 characters skipped").arg(key.size());
            continue;
        }
        const qint64 length = q.value(1).toLongLong();
        if (length > CaptureFormat::MaxValueBytes) {
            m_warnings << QStringLiteral("Metadata \"%1\" skipped: %2 bytes (at most %3)")
                              .arg(key)
                              .arg(length)
                              .arg(CaptureFormat::MaxValueBytes);
            continue;
        }
        const QVariant v = q.value(2);
        const QByteArray keyLatin = key.toUtf8();
        // The stored type decides the kind of entry: a blob stays bytes, and everything else,
        // numbers included, becomes text.
        if (q.value(3).toString() == QLatin1String("blob"))
            m_metadata.setBytes(keyLatin.constData(), v.toByteArray());
        else
            m_metadata.setText(keyLatin.constData(), v.toString());
    }
    // next() returns false at the end of the rows and on an error alike, so the error must be
    // asked for. Damage here refuses the file, whereas ReadReports() keeps the rows it already
    // has.
    if (q.lastError().isValid())
        return refuse(QStringLiteral("Damaged capture: %1").arg(q.lastError().text()));
    return true;
}

// Counts table rows without checking them, so it can exceed what ReadReports() delivers. A closed
// reader or a failed query gives 0.
qint64 TCaptureReader::ReportCount()
{
    if (!m_open)
        return 0;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("SELECT count(*) FROM reports")) || !q.next())
        return 0;
    return q.value(0).toLongLong();
}

// True means the query ran, even if rows were skipped; Warnings() tells how many and why.
bool TCaptureReader::ReadReports(std::vector<TCaptureReport> &out)
{
    out.clear();
    if (!m_open)
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT seq, time_us, typeof(time_us), length(data), typeof(data), "
                               "CASE WHEN length(data) = %1 THEN data END FROM reports ORDER BY seq")
                    .arg(CaptureFormat::ReportSize))) {
        m_error = QStringLiteral("Damaged capture: %1").arg(q.lastError().text());
        return false;
    }
    qint64 wrongSize = 0, backwards = 0, badTime = 0, beyond = 0;
    qint64 last = 0;
    while (q.next()) {
        // Goes on through the remaining rows instead of stopping, so that the warning can give
        // their number.
        if (qint64(out.size()) >= MaxReports) {
            ++beyond;
            continue;
        }
        // SQLite can store a value of another type in a column, and toLongLong() would turn a text
        // such as "abc" into a valid-looking 0. Hence the check of the stored type.
        if (q.value(2).toString() != QLatin1String("integer") || q.value(1).toLongLong() < 0) {
            ++badTime;
            continue;
        }
        // The type is checked as well as the length, because for text length() counts characters,
        // not bytes.
        if (q.value(4).toString() != QLatin1String("blob") || q.value(3).toLongLong() != CaptureFormat::ReportSize) {
            ++wrongSize;
            continue;
        }
        const qint64 t = q.value(1).toLongLong();
        // Compared with the last accepted report, and equal times pass. Of the times 100, 300,
        // 200, 300 only the 200 is skipped.
        if (t < last) {
            ++backwards;
            continue;
        }
        last = t;
        TCaptureReport r;
        r.Seq = q.value(0).toULongLong();
        r.TimeUs = t;
        const QByteArray data = q.value(5).toByteArray();
        std::copy_n(data.constData(), CaptureFormat::ReportSize, reinterpret_cast<char *>(r.Data.data()));
        out.push_back(r);
    }
    if (q.lastError().isValid()) {
        // A file cut off or damaged part-way: what came before stays usable.
        m_warnings << QStringLiteral("Reports after %1 not readable: %2").arg(out.size()).arg(q.lastError().text());
    }
    if (wrongSize)
        m_warnings << QStringLiteral("%1 reports skipped: not %2 bytes").arg(wrongSize).arg(CaptureFormat::ReportSize);
    if (badTime)
        m_warnings << QStringLiteral("%1 reports skipped: no valid time").arg(badTime);
    if (backwards)
        m_warnings << QStringLiteral("%1 reports skipped: time going backwards").arg(backwards);
    if (beyond)
        m_warnings << QStringLiteral("%1 reports beyond the first %2 not read").arg(beyond).arg(MaxReports);
    return true;
}

bool TCaptureReader::ReadEvents(QList<TCaptureEvent> &out)
{
    out.clear();
    if (!m_open)
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    // A NULL text or data has a NULL length, which reads as 0 below, so the event is kept with
    // that part empty.
    q.prepare(QStringLiteral("SELECT time_us, kind, length(CAST(text AS BLOB)), CASE WHEN length(CAST(text AS BLOB)) <= ? THEN text END, "
                             "length(CAST(data AS BLOB)), CASE WHEN length(CAST(data AS BLOB)) <= ? THEN data END "
                             "FROM events ORDER BY id"));
    q.addBindValue(CaptureFormat::MaxValueBytes);
    q.addBindValue(CaptureFormat::MaxValueBytes);
    if (!q.exec()) {
        m_error = QStringLiteral("Damaged capture: %1").arg(q.lastError().text());
        return false;
    }
    qint64 tooLong = 0;
    while (q.next()) {
        // One oversized part drops the whole event, so no event is delivered with a piece silently
        // missing.
        if (q.value(2).toLongLong() > CaptureFormat::MaxValueBytes || q.value(4).toLongLong() > CaptureFormat::MaxValueBytes
            || q.value(1).toString().size() > 64) {
            ++tooLong;
            continue;
        }
        TCaptureEvent e;
        e.TimeUs = q.value(0).toLongLong();
        e.Kind = q.value(1).toString();
        e.Text = q.value(3).toString();
        e.Bytes = q.value(5).toByteArray();
        out.append(e);
    }
    if (tooLong)
        m_warnings << QStringLiteral("%1 events skipped: longer than %2 bytes").arg(tooLong).arg(CaptureFormat::MaxValueBytes);
    return true;
}
