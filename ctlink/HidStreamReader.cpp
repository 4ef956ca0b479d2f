#include "HidStreamReader.h"

#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

HidStreamReader::HidStreamReader(std::unique_ptr<IHidHandle> handle, QObject *parent, int batchLimit, int gatherMs)
    : QObject(parent),
      m_handle(std::move(handle)),
      m_gatherMs(batchLimit > 1 ? std::max(0, gatherMs) : 0),
      m_batch(size_t(std::clamp(batchLimit, 1, MaxBatch)))
{
    for (QByteArray &report : m_batch)
        report.resize(m_handle->info().inputReportLength);
}

HidStreamReader::~HidStreamReader()
{
    stop();
}

const HidDeviceInfo &HidStreamReader::info() const
{
    return m_handle->info();
}

bool HidStreamReader::isRunning() const
{
    return m_running;
}

void HidStreamReader::start()
{
    if (m_running)
        return;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        qWarning("HidStreamReader: eventfd failed (%d)", errno);
        return;
    }
    m_notifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HidStreamReader::onWakeup);
    m_stop = false;
    m_pending = false;
    m_count = 0;
    m_gone = false;
    m_lastBatchFull = false;
    m_running = true;
    ++m_generation;
    m_thread = std::thread([this] { run(); });
}

void HidStreamReader::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_handled.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_pending = false;
    m_running = false;
    closeWakeup();
}

void HidStreamReader::closeWakeup()
{
    if (m_notifier) {
        // May run inside the notifier's own signal (stop() from a slot): delete it later.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    m_wakeFd = -1;
}

void HidStreamReader::run()
{
    ::pthread_setname_np(::pthread_self(), "ct-reader"); // for top, perf and the live bench
    const uint64_t one = 1;
    while (!m_stop.load(std::memory_order_relaxed)) {
        IHidHandle::ReadResult last = IHidHandle::ReadOk;
        const int count = readBatch(last);
        if (count == 0 && last == IHidHandle::ReadTimeout)
            continue;
        std::unique_lock lock(m_mutex);
        m_count = count;
        m_pending = count > 0;
        m_gone = last == IHidHandle::ReadGone;
        const bool gone = m_gone;
        lock.unlock();
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof(one));
        if (gone)
            return;
        lock.lock();
        m_handled.wait(lock, [this] { return !m_pending || m_stop.load(); });
    }
}

// One report with the time-out, then, after the gathering pause, what is queued behind it, up to
// the batch limit. last: how the final read ended (ReadTimeout: nothing more was queued;
// ReadGone: the device went).
int HidStreamReader::readBatch(IHidHandle::ReadResult &last)
{
    last = m_handle->read(m_batch[0], ReadTimeoutMs);
    if (last != IHidHandle::ReadOk)
        return 0;
    // A batch that filled up means reports come fast enough by themselves: no pause then, so
    // that the device's queue never overflows while the reader waits.
    if (m_gatherMs > 0 && !m_lastBatchFull) {
        std::unique_lock lock(m_mutex);
        m_handled.wait_for(lock, std::chrono::milliseconds(m_gatherMs), [this] { return m_stop.load(); });
    }
    int count = 1;
    while (count < batchLimit() && !m_stop.load(std::memory_order_relaxed)) {
        last = m_handle->read(m_batch[size_t(count)], 0);
        if (last != IHidHandle::ReadOk)
            break;
        ++count;
    }
    m_lastBatchFull = count == batchLimit();
    return count;
}

void HidStreamReader::onWakeup()
{
    uint64_t wakeups;
    while (::read(m_wakeFd, &wakeups, sizeof(wakeups)) < 0 && errno == EINTR) {
    }
    int count = 0;
    bool gone;
    {
        std::lock_guard lock(m_mutex);
        if (m_pending && !m_stop)
            count = m_count;
        gone = m_gone;
    }
    if (count > 0) {
        if (!deliverBatch(count))
            return;
        {
            std::lock_guard lock(m_mutex);
            m_pending = false;
        }
        m_handled.notify_one();
    }
    if (gone) {
        if (m_thread.joinable())
            m_thread.join();
        m_running = false;
        closeWakeup();
        emit deviceGone();
    }
}

// The reader waits until m_pending is cleared, so the batch is stable here. False when a slot
// deleted, stopped or restarted the reader: the rest of the batch is not ours to deliver.
bool HidStreamReader::deliverBatch(int count)
{
    QPointer<HidStreamReader> self(this);
    const quint64 generation = m_generation;
    for (int i = 0; i < count; ++i) {
        emit reportReceived(m_batch[size_t(i)]);
        if (!self || generation != m_generation || m_stop.load())
            return false;
    }
    return true;
}
