#pragma once
// The HID layer over the virtual HID socket (TPX_CT_SIM): configuration tools served by
// another process, such as ct-sim, reached exactly like USB HID devices.

#include "HidLayer.h"
#include "VhidSocket.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

class VirtualHidBackend : public IHidBackend
{
    Q_OBJECT
public:
    explicit VirtualHidBackend(const QString &socketPath, QObject *parent = nullptr);
    ~VirtualHidBackend() override;

    void activate() override;
    QList<HidDeviceInfo> devices() const override;
    std::unique_ptr<IHidHandle> open(const QString &path, QString *error) override;
    QString lockScope() const override;

    QString socketPath() const { return m_socketPath; }
    // The monitor connection is up and its initial list has arrived.
    bool isConnected() const;

    static constexpr int ReconnectIntervalMs = 1000;
    static constexpr int HandshakeTimeoutMs = 2000;
    static constexpr int MaxReportLength = vhid::MaxReportLength;

    enum class MonitorMessage { Device, Added, Removed, End, Invalid };
    // Parses one message of the monitor role; *info for DEVICE and ADDED, *path for REMOVED.
    static MonitorMessage parseMonitorMessage(const QByteArray &msg, HidDeviceInfo *info,
                                              QString *path);

private:
    bool connectMonitor();
    void dropMonitor();
    void readMonitor();
    bool applyMessage(const QByteArray &msg);
    static bool fetchSnapshot(const QString &socketPath, QList<HidDeviceInfo> *list);

    const QString m_socketPath;
    mutable std::mutex m_mutex; // m_devices: open() and devices() may run on other threads
    QList<HidDeviceInfo> m_devices;
    QList<HidDeviceInfo> m_initial; // DEVICE messages before END
    bool m_haveList = false;        // END received on the current connection
    bool m_active = false;
    bool m_quiet = false; // inside activate(): the initial list is not announced
    int m_monitorFd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_retry;
};
