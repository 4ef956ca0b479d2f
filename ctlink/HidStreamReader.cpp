#include "HidStreamReader.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

HidStreamReader::HidStreamReader(std::unique_ptr<IHidHandle> handle, QObject *parent)
    : QObject(parent), m_handle(std::move(handle))
{
    m_report.resize(m_handle->info().inputReportLength);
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
    m_gone = false;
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
        const IHidHandle::ReadResult r = m_handle->read(m_report, ReadTimeoutMs);
        if (r == IHidHandle::ReadTimeout)
            continue;
        std::unique_lock lock(m_mutex);
        if (r == IHidHandle::ReadGone) {
            m_gone = true;
            lock.unlock();
            [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof(one));
            return;
        }
        m_pending = true;
        lock.unlock();
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof(one));
        lock.lock();
        m_handled.wait(lock, [this] { return !m_pending || m_stop.load(); });
    }
}

void HidStreamReader::onWakeup()
{
    uint64_t count;
    while (::read(m_wakeFd, &count, sizeof(count)) < 0 && errno == EINTR) {
    }
    bool pending, gone;
    {
        std::lock_guard lock(m_mutex);
        pending = m_pending && !m_stop;
        gone = m_gone;
    }
    if (pending) {
        // The reader waits until m_pending is cleared, so m_report is stable here.
        QPointer<HidStreamReader> self(this);
        const quint64 generation = m_generation;
        emit reportReceived(m_report);
        if (!self || generation != m_generation)
            return; // deleted, or stopped and restarted, inside a slot
        {
            std::lock_guard lock(m_mutex);
            if (!m_pending)
                return; // stopped inside a slot
            m_pending = false;
        }
        m_handled.notify_one();
        return;
    }
    if (gone) {
        if (m_thread.joinable())
            m_thread.join();
        m_running = false;
        closeWakeup();
        emit deviceGone();
    }
}
