#pragma once
// Writes a capture on a thread of its own. AddReport copies into a fixed ring and never
// allocates; it waits only when the ring is full (the medium is slower than the stream), so no
// report is dropped. The thread commits what has gathered once per batch period in one
// transaction (WAL journal), so a capture cut off by a crash opens with every batch committed
// before it. A failed write (medium full or gone) ends the capture: what was committed stays.

#include "CaptureFormat.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TCaptureWriter
{
public:
    static constexpr size_t DefaultCapacity = size_t(1) << 16; // reports: about 65 s at full pace
    static constexpr int DefaultBatchMs = 100;

    explicit TCaptureWriter(size_t capacity = DefaultCapacity, int batchMs = DefaultBatchMs);
    ~TCaptureWriter(); // Close()
    TCaptureWriter(const TCaptureWriter &) = delete;
    TCaptureWriter &operator=(const TCaptureWriter &) = delete;

    // Creates the file (an existing one is replaced), the schema and the metadata, and starts
    // the thread. False with the reason when any of that failed (no file is left then).
    bool Open(const QString &path, const TCaptureMetadata &metadata, QString *error = nullptr);
    bool IsOpen() const { return m_open; }

    // One raw report (at most ReportSize bytes, padded with zeros) received timeUs after the
    // capture's start. False once the capture has failed or is closed.
    bool AddReport(const quint8 *data, int size, qint64 timeUs);
    bool AddEvent(const TCaptureEvent &event);

    // Commits what is queued, ends the thread and leaves one self-contained file (the WAL
    // folded back). False when a write failed, now or before.
    bool Close(QString *error = nullptr);

    bool Failed() const { return m_failed.load(std::memory_order_acquire); }
    QString ErrorString() const;
    quint64 ReportsAdded() const { return m_added; }
    quint64 ReportsCommitted() const { return m_committed.load(std::memory_order_acquire); }

    // Runs on the writer thread once, when a write fails.
    std::function<void()> OnFailure;

private:
    struct Slot
    {
        qint64 TimeUs;
        quint8 Data[CaptureFormat::ReportSize];
    };
    void run(QString path, TCaptureMetadata metadata);
    bool writeBatch(void *db, size_t from, size_t to, std::deque<TCaptureEvent> &events);
    void fail(const QString &error);

    const int m_batchMs;
    std::vector<Slot> m_ring;
    size_t m_head = 0; // reports added in all
    size_t m_tail = 0; // reports written in all
    quint64 m_added = 0;
    std::deque<TCaptureEvent> m_events;
    bool m_open = false;
    bool m_stop = false;
    bool m_started = false;    // the thread has answered Open
    bool m_startOk = false;
    std::atomic<bool> m_failed{false};
    std::atomic<quint64> m_committed{0};
    QString m_error;
    QString m_connection;
    QString m_batchError; // writer thread only
    mutable std::mutex m_mutex;
    std::condition_variable m_dataReady;
    std::condition_variable m_spaceFree;
    std::thread m_thread;
};
