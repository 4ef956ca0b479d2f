#pragma once
// The HID layer over the virtual HID socket (TPX_CT_SIM): configuration tools served by
// another process, such as ct-sim, reached exactly like USB HID devices.

#include "HidLayer.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

// Small socket helpers shared by both ends of the protocol.
namespace vhid {
// Connects a SOCK_SEQPACKET socket to path; -1 with errno set on failure.
int connectSocket(const QString &path);
// Sends one whole packet, waiting at most timeoutMs for room; false on failure.
bool sendPacket(int fd, const char *data, size_t size, int timeoutMs);
inline bool sendPacket(int fd, const QByteArray &msg, int timeoutMs)
{
    return sendPacket(fd, msg.constData(), size_t(msg.size()), timeoutMs);
}
enum class Recv { Packet, None, Closed };
// Takes one waiting packet without blocking. Packet: *size is the packet's full length (only
// cap bytes of it are in buf). None: nothing waiting (an empty packet counts as nothing).
// Closed: end of file or a failed connection.
Recv receivePacket(int fd, char *buf, size_t cap, size_t *size);
// Waits up to timeoutMs (or forever when negative) until fd is readable; false on time-out.
// Restarts after EINTR.
bool waitReadable(int fd, int timeoutMs);
} // namespace vhid

class VirtualHidBackend : public IHidBackend
{
    Q_OBJECT
public:
    explicit VirtualHidBackend(const QString &socketPath, QObject *parent = nullptr);
    ~VirtualHidBackend() override;

    void activate() override;
    QList<HidDeviceInfo> devices() const override;
    std::unique_ptr<IHidHandle> open(const QString &path, QString *error) override;

    QString socketPath() const { return m_socketPath; }
    // The monitor connection is up and its initial list has arrived.
    bool isConnected() const;

    static constexpr int ReconnectIntervalMs = 1000;
    static constexpr int HandshakeTimeoutMs = 2000;
    static constexpr int MaxReportLength = 16384; // larger lengths from a peer are refused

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
