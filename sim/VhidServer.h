#pragma once
// The server side of the virtual HID socket protocol (see docs/hid-layer.md): devices with
// report lengths, monitors told of arrival and removal, handles that receive every input report
// and send output reports, and an optional control role.
//
// Runs on the Qt event loop of the thread it lives in. The public functions may be called from
// any thread: from another thread they run on the server's thread and wait for it.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;

class VhidServer : public QObject
{
    Q_OBJECT
public:
    explicit VhidServer(QObject *parent = nullptr);
    ~VhidServer() override; // closes every connection and removes the socket file

    bool listen(const QString &socketPath, QString *error);
    QString socketPath() const;

    // Returns the new device's path (never reused); sends ADDED to every monitor.
    QString addDevice(quint16 vid, quint16 pid, const QString &serial, const QString &product,
                      int inLen = 65, int outLen = 65);
    // Sends REMOVED and closes every handle connection of the device.
    void removeDevice(const QString &path);
    QStringList devicePaths() const;
    int openHandleCount(const QString &path) const;
    // To every open handle of the device, padded with zeros or cut to the input-report length.
    void sendInputReport(const QString &path, const QByteArray &report);
    // Input reports the device's busiest open handle (a host's stream reader) lost to a full
    // queue: a host that read too slowly, told apart from faults injected on purpose.
    quint64 overflowedReports(const QString &path) const;

    // Answers one command of a CONTROL connection: "OK ..." or "ERR <reason>".
    using ControlHandler = std::function<QString(const QString &command)>;
    // Without one, CONTROL connections get "ERR control not supported".
    void setControlHandler(ControlHandler handler);

    // Unread input reports one handle holds, counting those already in its socket; a report
    // that finds the queue full is dropped, as the kernel's hidraw queue drops the newest.
    static constexpr int MaxQueuedPerHandle = 64;
    // Messages queued for a monitor or control client; beyond it the client is disconnected.
    static constexpr int MaxQueuedPerClient = 1024;

signals:
    // One per client packet on a handle, padded with zeros or cut to the output-report length.
    void outputReport(const QString &path, const QByteArray &report);
    void handleOpened(const QString &path);
    void handleClosed(const QString &path);

private:
    enum class Role { New, Monitor, Handle, Control };
    struct Device
    {
        QString path;
        quint16 vid = 0;
        quint16 pid = 0;
        QString serial;
        QString product;
        int inLen = 65;
        int outLen = 65;
    };
    struct Connection
    {
        int fd = -1;
        Role role = Role::New;
        QString devicePath; // Handle
        QSocketNotifier *readNotifier = nullptr; // children, so that moveToThread() takes them
        QSocketNotifier *writeNotifier = nullptr;
        std::deque<QByteArray> queue; // waiting for room in the socket buffer
        bool closeWhenSent = false;
        bool dead = false; // failed; closed as soon as the event loop gets to it
        // Handle: socket bytes one input report occupies, and while the OPEN reply may still be
        // unread, its bytes and the reports sent behind it (see unreadInSocket()).
        int reportCost = 0;
        int okCost = 0;
        int reportsAfterOk = 0;
        quint64 delivered = 0; // input reports sent, and lost to a full queue
        quint64 dropped = 0;
    };

    template<typename F> auto onServerThread(F &&f) const;

    void acceptConnections();
    void readConnection(int fd);
    void writeConnection(int fd);
    void handleMessage(Connection &c, const QByteArray &msg);
    void sendTo(Connection &c, const QByteArray &msg);
    bool sendReport(Connection &c, const QByteArray &report); // false: dropped, queue full
    static int unreadInSocket(Connection &c);
    int packetCost(int size);
    void closeLater(Connection &c);
    void closeConnection(int fd, bool notify = true);
    void closeAll();
    QByteArray deviceLine(const char *kind, const Device &d) const;
    const Device *findDevice(const QString &path) const;

    int m_listenFd = -1;
    QString m_socketPath;
    QSocketNotifier *m_listenNotifier = nullptr;
    std::vector<Device> m_devices; // in order of arrival
    std::map<int, std::unique_ptr<Connection>> m_connections; // by socket
    quint64 m_nextDevice = 1;
    ControlHandler m_control;
    QByteArray m_rx; // receive buffer
    std::map<int, int> m_packetCosts; // by packet size; 0 where the system cannot say
};
