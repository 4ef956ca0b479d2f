#pragma once
// The reader thread of one open CT: reads every input report and hands it to the owner's
// thread, in order, waiting until it has been handled before reading the next one.

#include "HidLayer.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class QSocketNotifier;

class HidStreamReader : public QObject
{
    Q_OBJECT
public:
    explicit HidStreamReader(std::unique_ptr<IHidHandle> handle, QObject *parent = nullptr);
    ~HidStreamReader() override; // stop()

    void start();
    // Sets the stop flag and joins the thread; safe to call from the owner thread even while a
    // report is waiting to be handled (never deadlocks); idempotent.
    void stop();
    bool isRunning() const;
    const HidDeviceInfo &info() const;

    // How long one read waits before the stop flag is looked at again.
    static constexpr int ReadTimeoutMs = 20;

signals:
    // Emitted on the owner's thread, in order; the reader reads the next report only after every
    // connected slot returned.
    void reportReceived(const QByteArray &report);
    // The read returned ReadGone; the reader has ended.
    void deviceGone();

private:
    void run();
    void onWakeup();
    void closeWakeup();

    std::unique_ptr<IHidHandle> m_handle;
    std::thread m_thread;
    QSocketNotifier *m_notifier = nullptr; // watches m_wakeFd on the owner's thread
    int m_wakeFd = -1;                     // eventfd the reader signals; no allocation per report

    std::mutex m_mutex;
    std::condition_variable m_handled;
    bool m_pending = false; // m_report holds a report the owner has not handled yet
    bool m_gone = false;    // the reader ended on ReadGone
    std::atomic<bool> m_stop{false};
    bool m_running = false;
    quint64 m_generation = 0; // counts start() calls
    QByteArray m_report; // reused; written only by the reader while !m_pending
};
