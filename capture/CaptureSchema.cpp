#include "CaptureSchema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

struct TableDef
{
    const char *name;
    const char *create;
    // Check looks for these names in the file, so a change to the columns in create belongs here
    // too.
    QStringList columns;
};

// Built on the first call and shared afterwards. The index is not checked: i must stay within 0 to
// TableCount - 1.
const TableDef &tableDef(int i)
{
    static const TableDef defs[] = {
        {"metadata", "CREATE TABLE metadata (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL)", {"key", "value"}},
        {"reports",
         "CREATE TABLE reports (seq INTEGER PRIMARY KEY, time_us INTEGER NOT NULL, data BLOB NOT NULL)",
         {"seq", "time_us", "data"}},
        {"events",
         "CREATE TABLE events (id INTEGER PRIMARY KEY, time_us INTEGER NOT NULL, kind TEXT NOT NULL, "
         "text TEXT NOT NULL, data BLOB)",
         {"id", "time_us", "kind", "text", "data"}},
    };
    return defs[i];
}
// Must match the number of entries in defs; the loops in Create and Check run up to it.
constexpr int TableCount = 3;

// Stops at the first statement that fails; error is written only then.
bool execAll(QSqlQuery &q, const QStringList &statements, QString *error)
{
    for (const QString &s : statements) {
        if (!q.exec(s)) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

} // namespace

bool CaptureSchema::Create(QSqlDatabase &db, const TCaptureMetadata &metadata, QString *error)
{
    QSqlQuery q(db);
    // These run before the transaction because SQLite cannot switch to WAL inside one. Under WAL,
    // synchronous NORMAL does not sync at each commit: a power cut may lose the latest batches but
    // leaves the database consistent.
    QStringList setup{
        QStringLiteral("PRAGMA application_id = %1").arg(CaptureFormat::ApplicationId),
        QStringLiteral("PRAGMA user_version = %1").arg(CaptureFormat::Version),
        QStringLiteral("PRAGMA journal_mode = WAL"),
        QStringLiteral("PRAGMA synchronous = NORMAL"),
    };
    if (!execAll(q, setup, error))
        return false;
    if (!db.transaction()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    QStringList tables;
    for (int i = 0; i < TableCount; ++i)
        tables << QString::fromLatin1(tableDef(i).create);
    bool ok = execAll(q, tables, error);
    if (ok)
        ok = q.prepare(QStringLiteral("INSERT INTO metadata(key, value) VALUES (?, ?)"));
    TCaptureMetadata all = metadata;
    // Set on the copy after the caller's entries, so a version already in metadata is overwritten.
    all.setText(CaptureFormat::Key::FormatVersion, QString::number(CaptureFormat::Version));
    for (auto it = all.Values.cbegin(); ok && it != all.Values.cend(); ++it) {
        // The BLOB column converts nothing, so text entries stay TEXT and binary ones stay BLOB in
        // the file.
        q.bindValue(0, it.key());
        // An empty value (no note) is bound as '', not as NULL, which the table refuses.
        if (all.Binary.value(it.key()))
            q.bindValue(1, it.value().isNull() ? QByteArray("") : it.value());
        else if (it.value().isEmpty())
            q.bindValue(1, QStringLiteral(""));
        else
            q.bindValue(1, QString::fromUtf8(it.value()));
        ok = q.exec();
    }
    if (!ok) {
        // A failed CREATE has already put its reason in error, a failed insert has not. Telling
        // them apart relies on the caller passing in an empty string.
        if (error && error->isEmpty())
            *error = q.lastError().text();
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    return true;
}

bool CaptureSchema::Check(QSqlDatabase &db, QString *error)
{
    auto refuse = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    QSqlQuery q(db);
    // The first read of the file: not a database at all fails here.
    if (!q.exec(QStringLiteral("PRAGMA application_id")) || !q.next())
        return refuse(QStringLiteral("Not a capture file (not an SQLite database: %1)").arg(q.lastError().text()));
    const qint64 appId = q.value(0).toLongLong();
    // An SQLite file whose id was never set reads 0 here. The 32-bit casts keep a negative id at
    // eight hex digits in the message.
    if (appId != CaptureFormat::ApplicationId)
        return refuse(QStringLiteral("Not a TPX7XX capture (application id 0x%1, expected 0x%2)")
                          .arg(quint32(appId), 8, 16, QLatin1Char('0'))
                          .arg(quint32(CaptureFormat::ApplicationId), 8, 16, QLatin1Char('0')));
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return refuse(q.lastError().text());
    const int version = q.value(0).toInt();
    if (version > CaptureFormat::Version)
        return refuse(QStringLiteral("Capture format version %1 is newer than this program reads (%2): please update")
                          .arg(version)
                          .arg(CaptureFormat::Version));
    if (version < 1)
        return refuse(QStringLiteral("Capture format version %1 is not valid").arg(version));
    for (int i = 0; i < TableCount; ++i) {
        const TableDef &t = tableDef(i);
        q.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
        q.addBindValue(QString::fromLatin1(t.name));
        if (!q.exec())
            return refuse(QStringLiteral("Damaged capture: %1").arg(q.lastError().text()));
        QStringList present;
        while (q.next())
            present << q.value(0).toString();
        if (present.isEmpty())
            return refuse(QStringLiteral("Damaged capture: table \"%1\" is missing").arg(QLatin1String(t.name)));
        // Extra columns pass; only a missing one is refused.
        for (const QString &c : t.columns) {
            if (!present.contains(c))
                return refuse(QStringLiteral("Damaged capture: table \"%1\" has no column \"%2\"")
                                  .arg(QLatin1String(t.name), c));
        }
    }
    return true;
}
