#pragma once
// The reader thread of one open CT: reads input reports and hands them to the owner's thread in
// batches, in order, waiting until a batch has been handled before reading on. A batch is what
// the reader finds queued: one report waited for, then, after an optional short pause that lets
// a trickling stream queue up, whatever is waiting, up to the batch limit. Each hand-over costs
// two thread wake-ups, so a stream of one report per millisecond is cheap only in batches.

#include "HidLayer.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QSocketNotifier;

class HidStreamReader : public QObject
{
    Q_OBJECT
public:
    // batchLimit: reports per hand-over, 1..MaxBatch. With 1 the reader reads nothing beyond the
    // report being handled. gatherMs: pause after the first report of a batch (batchLimit > 1).
    explicit HidStreamReader(std::unique_ptr<IHidHandle> handle, QObject *parent = nullptr, int batchLimit = 1,
                             int gatherMs = 0);
    ~HidStreamReader() override; // stop()

    void start();
    // Sets the stop flag and joins the thread; safe to call from the owner thread even while a
    // batch is waiting to be handled or from a slot (never deadlocks); idempotent. Reports of the
    // batch not yet handed out are dropped.
    void stop();
    bool isRunning() const;
    const HidDeviceInfo &info() const;
    int batchLimit() const { return int(m_batch.size()); }

    // How long one read waits before the stop flag is looked at again.
    static constexpr int ReadTimeoutMs = 20;
    // A hidraw queue holds 64 reports: more can never be waiting.
    static constexpr int MaxBatch = 64;
    // The pause the device list's readers make: a full-speed CT sends at most one report per
    // millisecond, so about 8 reports gather, far from filling the queue; the delay is small
    // beside a display refresh.
    static constexpr int GatherMs = 8;

signals:
    // Emitted on the owner's thread, once per report, in order; every report of a batch within
    // one wake-up. The reader reads the next batch only after the last slot of this one returned.
    void reportReceived(const QByteArray &report);
    // The read returned ReadGone; the reader has ended. Reports read before come first.
    void deviceGone();

private:
    void run();
    int readBatch(IHidHandle::ReadResult &last);
    void onWakeup();
    bool deliverBatch(int count);
    void closeWakeup();

    std::unique_ptr<IHidHandle> m_handle;
    const int m_gatherMs;
    bool m_lastBatchFull = false; // reader thread only
    std::thread m_thread;
    QSocketNotifier *m_notifier = nullptr; // watches m_wakeFd on the owner's thread
    int m_wakeFd = -1;                     // eventfd the reader signals; no allocation per batch

    std::mutex m_mutex;
    std::condition_variable m_handled;
    bool m_pending = false; // m_batch holds reports the owner has not handled yet
    int m_count = 0;        // ... this many
    bool m_gone = false;    // the reader ended on ReadGone
    std::atomic<bool> m_stop{false};
    bool m_running = false;
    quint64 m_generation = 0; // counts start() calls
    // Reused buffers, one per report of a batch; written only by the reader while !m_pending.
    std::vector<QByteArray> m_batch;
};
