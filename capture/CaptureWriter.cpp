/*
 * Moves reports and events from the callers into an SQLite file through one worker thread. Open
 * starts the thread and waits for its verdict on the file. The Add methods queue under m_mutex and
 * wake the worker, which writes what has gathered with the mutex released and then advances m_tail
 * to free the slots. m_head and m_tail only count up; a slot is the count modulo the ring size.
 * Close raises m_stop and joins the thread, which drains the queue first.
 */
#include "CaptureWriter.h"

#include "CaptureSchema.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <cstring>

#include <pthread.h>

namespace {
// Numbers the connection names: Qt keeps them process-wide, and a second writer with the same name
// would replace the first one's connection.
std::atomic<quint64> writerCount{0};
} // namespace

TCaptureWriter::TCaptureWriter(size_t capacity, int batchMs)
    : m_batchMs(std::max(1, batchMs)), m_ring(std::max<size_t>(capacity, 16))
{
    m_connection = QStringLiteral("tpxcap-writer-%1").arg(++writerCount);
}

TCaptureWriter::~TCaptureWriter()
{
    Close();
}

bool TCaptureWriter::Open(const QString &path, const TCaptureMetadata &metadata, QString *error)
{
    if (m_open || m_thread.joinable()) {
        if (error)
            *error = QStringLiteral("capture already open");
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        if (error)
            *error = QStringLiteral("Qt's SQLite driver (package libqt6sql6-sqlite) is not installed");
        return false;
    }
    // A leftover WAL belongs to the old file and must not meet the new database.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    m_thread = std::thread([this, path, metadata] { run(path, metadata); });
    std::unique_lock lock(m_mutex);
    // m_spaceFree doubles as the start signal. Testing m_started also covers a thread that
    // answered before this wait began.
    m_spaceFree.wait(lock, [this] { return m_started; });
    if (!m_startOk) {
        const QString reason = m_error;
        lock.unlock();
        m_thread.join();
        QFile::remove(path);
        if (error)
            *error = reason;
        return false;
    }
    m_open = true;
    return true;
}

bool TCaptureWriter::AddReport(const quint8 *data, int size, qint64 timeUs)
{
    std::unique_lock lock(m_mutex);
    const size_t cap = m_ring.size();
    if (!m_open || m_stop || m_failed.load(std::memory_order_relaxed))
        return false;
    // Head minus tail is the number of slots in use: with 16 slots, head 20 and tail 4, the ring
    // is full and the caller waits until a commit moves the tail. A failure ends the wait too, as
    // no slot would be written out after it.
    m_spaceFree.wait(lock, [&] { return m_head - m_tail < cap || m_failed.load(std::memory_order_relaxed); });
    if (m_failed.load(std::memory_order_relaxed))
        return false;
    // Count 20 in a ring of 16 lands in slot 4.
    Slot &s = m_ring[m_head % cap];
    s.TimeUs = timeUs;
    const int n = std::clamp(size, 0, CaptureFormat::ReportSize);
    std::memcpy(s.Data, data, size_t(n));
    std::memset(s.Data + n, 0, size_t(CaptureFormat::ReportSize - n));
    ++m_head;
    ++m_added;
    lock.unlock();
    m_dataReady.notify_one();
    return true;
}

bool TCaptureWriter::AddEvent(const TCaptureEvent &event)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_open || m_stop || m_failed.load(std::memory_order_relaxed))
            return false;
        // Unlike reports, events have no fixed limit and do not wait for space.
        m_events.push_back(event);
    }
    m_dataReady.notify_one();
    return true;
}

bool TCaptureWriter::Close(QString *error)
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so that the worker cannot miss it between testing its condition and
        // going to sleep.
        m_stop = true;
    }
    m_dataReady.notify_one();
    // After an earlier Close there is nothing to join, so the destructor may call this again.
    // OnFailure must not call it: the writer thread would be joining itself.
    if (m_thread.joinable())
        m_thread.join();
    m_open = false;
    if (error && Failed())
        *error = ErrorString();
    return !Failed();
}

QString TCaptureWriter::ErrorString() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

// Call it with m_mutex free, since it takes the mutex itself. The queue is dropped, and a caller
// waiting for space wakes, sees m_failed and returns false. OnFailure runs unlocked, so it may ask
// for ErrorString.
void TCaptureWriter::fail(const QString &error)
{
    {
        std::lock_guard lock(m_mutex);
        m_error = error;
        m_failed.store(true, std::memory_order_release);
        m_tail = m_head;
        m_events.clear();
    }
    m_spaceFree.notify_all();
    if (OnFailure)
        OnFailure();
}

void TCaptureWriter::run(QString path, TCaptureMetadata metadata)
{
    ::pthread_setname_np(::pthread_self(), "capture-writer");
    {
        // Qt allows a connection to be used only on the thread that made it, hence here and not in
        // Open.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(path);
        QString error;
        const bool ok = db.open() && CaptureSchema::Create(db, metadata, &error);
        // When opening failed, Create was not reached and the reason is still in db.
        if (!db.isOpen() && error.isEmpty())
            error = db.lastError().text();
        {
            std::lock_guard lock(m_mutex);
            m_started = true;
            m_startOk = ok;
            m_error = ok ? QString() : error;
        }
        m_spaceFree.notify_all();
        if (!ok) {
            db.close();
            // Every handle must be gone before removeDatabase. On the normal path the end of the
            // enclosing block sees to that.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connection);
            return;
        }

        std::unique_lock lock(m_mutex);
        // With the defaults a batch gathers for up to 100 ms, or until 32768 of the 65536 slots
        // are in use. Events do not cut that wait short; Close does.
        for (;;) {
            m_dataReady.wait(lock, [&] { return m_head != m_tail || !m_events.empty() || m_stop; });
            // Let a batch gather: one transaction per period, not per report.
            if (!m_stop)
                m_dataReady.wait_for(lock, std::chrono::milliseconds(m_batchMs), [&] {
                    return m_stop || m_head - m_tail >= m_ring.size() / 2;
                });
            if (m_head == m_tail && m_events.empty())
                break; // stopped with nothing left
            const size_t from = m_tail, to = m_head;
            std::deque<TCaptureEvent> events;
            events.swap(m_events);
            // AddReport only fills slots outside [tail, head): these are ours while unlocked.
            lock.unlock();
            const bool written = writeBatch(&db, from, to, events);
            lock.lock();
            if (!written) {
                // fail locks m_mutex itself and would deadlock if it were still held here.
                lock.unlock();
                fail(m_batchError.isEmpty() ? QStringLiteral("write failed") : m_batchError);
                break;
            }
            // The tail moves only after the commit; until then AddReport must not reuse the slots
            // being read.
            m_tail = to;
            m_committed.store(to, std::memory_order_release);
            m_spaceFree.notify_all();
        }
        if (lock.owns_lock())
            lock.unlock();
        if (!Failed()) {
            // One file to hand on: the WAL folded back, the journal mode an ordinary one.
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"))
                || !q.exec(QStringLiteral("PRAGMA journal_mode=DELETE")))
                fail(q.lastError().text());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

// Writes the counts from up to but not including to, and the events, in one transaction, so a
// failed batch leaves nothing behind. It runs without m_mutex, which is why m_batchError may be
// touched by the writer thread alone.
bool TCaptureWriter::writeBatch(void *dbPtr, size_t from, size_t to, std::deque<TCaptureEvent> &events)
{
    QSqlDatabase &db = *static_cast<QSqlDatabase *>(dbPtr);
    if (!db.transaction())
        return false;
    QSqlQuery q(db);
    bool ok = q.prepare(QStringLiteral("INSERT INTO reports(seq, time_us, data) VALUES (?, ?, ?)"));
    const size_t cap = m_ring.size();
    for (size_t i = from; ok && i < to; ++i) {
        const Slot &s = m_ring[i % cap];
        // i is the running count, not the slot, so seq carries on from batch to batch: in the
        // default ring, count 65536 reads slot 0 and becomes seq 65537.
        q.bindValue(0, qint64(i + 1));
        q.bindValue(1, s.TimeUs);
        q.bindValue(2, QByteArray(reinterpret_cast<const char *>(s.Data), CaptureFormat::ReportSize));
        ok = q.exec();
    }
    if (ok && !events.empty()) {
        QSqlQuery e(db);
        ok = e.prepare(QStringLiteral("INSERT INTO events(time_us, kind, text, data) VALUES (?, ?, ?, ?)"));
        for (const TCaptureEvent &ev : events) {
            if (!ok)
                break;
            e.bindValue(0, ev.TimeUs);
            e.bindValue(1, ev.Kind);
            e.bindValue(2, ev.Text);
            e.bindValue(3, ev.Bytes.isNull() ? QVariant() : QVariant(ev.Bytes));
            ok = e.exec();
        }
    }
    if (!ok) {
        const QSqlError err = q.lastError().isValid() ? q.lastError() : db.lastError();
        m_batchError = err.text();
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        m_batchError = db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}
