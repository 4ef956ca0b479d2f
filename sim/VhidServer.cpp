/*
 * Offers virtual report devices to other processes over a Unix socket that keeps packet
 * boundaries. A client's first packet fixes its role: monitor of the device list, handle on one
 * device, or control channel. Input reports go from sendInputReport() through sendReport() and
 * sendTo() into the socket, or into a queue that writeConnection() drains; packets from clients
 * come in through readConnection() and handleMessage(). Public calls run on the object's own
 * thread through onServerThread(), so the device list and connection map need no lock.
 */
#include "VhidServer.h"
#include "VhidSocket.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
constexpr int MaxLength = vhid::MaxReportLength;
constexpr int MaxPacketsPerWakeup = 256; // so one busy client cannot starve the others

// Gives every report exactly len bytes: a 3-byte report for a length of 8 gets five zero bytes, a
// longer one is cut.
QByteArray fitted(const QByteArray &report, int len)
{
    QByteArray out = report.left(len);
    if (out.size() < len)
        out.append(len - out.size(), '\0');
    return out;
}
} // namespace

// The receive buffer is shared by all connections; readConnection() copies each packet out of it
// before handling.
VhidServer::VhidServer(QObject *parent) : QObject(parent), m_rx(MaxLength + 1, '\0') {}

VhidServer::~VhidServer()
{
    closeAll();
}

// Runs f on the thread that owns the server and waits for it, which is why callers may capture
// their locals by reference. On that thread f is called directly, because a blocking queued call
// to itself would deadlock. From elsewhere the server thread's event loop must be running, or the
// caller waits forever.
template<typename F> auto VhidServer::onServerThread(F &&f) const
{
    using R = std::invoke_result_t<F>;
    auto *self = const_cast<VhidServer *>(this);
    if (QThread::currentThread() == thread()) {
        return f();
    } else if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(self, std::forward<F>(f), Qt::BlockingQueuedConnection);
    } else {
        R result{};
        QMetaObject::invokeMethod(self, [&] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

bool VhidServer::listen(const QString &socketPath, QString *error)
{
    QString err;
    const bool ok = onServerThread([&] {
        if (m_listenFd >= 0) {
            err = QStringLiteral("The server is already listening on %1.").arg(m_socketPath);
            return false;
        }
        const QByteArray native = socketPath.toLocal8Bit();
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // A name as long as sun_path is refused too, since the terminating zero needs the last
        // byte.
        if (native.isEmpty() || size_t(native.size()) >= sizeof(addr.sun_path)) {
            err = QStringLiteral("The socket path %1 is empty or too long.").arg(socketPath);
            return false;
        }
        std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
        // A socket file left by a server that died is replaced; a live server's is not.
        struct stat st{};
        // lstat() does not follow links, so a symbolic link counts as "not a socket" and is never
        // unlinked.
        if (::lstat(native.constData(), &st) == 0) {
            if (!S_ISSOCK(st.st_mode)) {
                err = QStringLiteral("%1 exists and is not a socket.").arg(socketPath);
                return false;
            }
            // A successful connection proves that a server is alive behind the file; otherwise the
            // file is taken as left over and removed, as bind() fails on an existing path.
            const int probe = vhid::connectSocket(socketPath);
            if (probe >= 0) {
                ::close(probe);
                err = QStringLiteral("Another server is listening on %1.").arg(socketPath);
                return false;
            }
            ::unlink(native.constData());
        }
        // SEQPACKET makes one send one message, so no length prefix is needed. The non-blocking
        // flag lets acceptConnections() loop until nothing is waiting.
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            err = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) < 0
            || ::listen(fd, 64) < 0) {
            err = QStringLiteral("Cannot listen on %1: %2.")
                      .arg(socketPath, QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            return false;
        }
        // Set only once everything has succeeded, so m_listenFd >= 0 means listening, both for the
        // check above and for closeAll().
        m_listenFd = fd;
        m_socketPath = socketPath;
        m_listenNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_listenNotifier, &QSocketNotifier::activated, this, &VhidServer::acceptConnections);
        return true;
    });
    if (!ok && error)
        *error = err;
    return ok;
}

QString VhidServer::socketPath() const
{
    return onServerThread([this] { return m_socketPath; });
}

// Builds one space-separated line: kind, path, vid, pid, input length, output length, serial,
// product. Whitespace in the serial becomes '_' and an empty one "-", so the field count holds;
// the product comes last because it may contain spaces. Serial "A 1" with vid 0xAB gives "ADDED
// vhid3 00ab ... A_1 My Pad".
QByteArray VhidServer::deviceLine(const char *kind, const Device &d) const
{
    QByteArray serial = d.serial.toUtf8();
    for (char &ch : serial)
        if (ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t')
            ch = '_';
    if (serial.isEmpty())
        serial = "-";
    return QByteArray(kind) + ' ' + d.path.toUtf8() + ' '
        + QByteArray::number(d.vid, 16).rightJustified(4, '0') + ' '
        + QByteArray::number(d.pid, 16).rightJustified(4, '0') + ' '
        + QByteArray::number(d.inLen) + ' ' + QByteArray::number(d.outLen) + ' ' + serial + ' '
        + d.product.toUtf8();
}

// The result points into m_devices, so don't keep it across addDevice() or removeDevice().
const VhidServer::Device *VhidServer::findDevice(const QString &path) const
{
    for (const Device &d : m_devices)
        if (d.path == path)
            return &d;
    return nullptr;
}

QString VhidServer::addDevice(quint16 vid, quint16 pid, const QString &serial,
                              const QString &product, int inLen, int outLen)
{
    return onServerThread([&] {
        Device d;
        // The counter moves on with each device, so the path of a removed device is not handed to
        // the next one.
        d.path = QStringLiteral("vhid%1").arg(m_nextDevice++);
        d.vid = vid;
        d.pid = pid;
        d.serial = serial;
        d.product = product;
        d.inLen = qBound(1, inLen, MaxLength);
        d.outLen = qBound(1, outLen, MaxLength);
        m_devices.push_back(d);
        const QByteArray line = deviceLine("ADDED", d);
        // sendTo() at most schedules a close and never erases from the map, so calling it inside
        // this loop is fine.
        for (auto &[fd, c] : m_connections)
            if (c->role == Role::Monitor)
                sendTo(*c, line);
        return d.path;
    });
}

void VhidServer::removeDevice(const QString &path)
{
    onServerThread([&] {
        const auto it = std::find_if(m_devices.begin(), m_devices.end(),
                                     [&](const Device &d) { return d.path == path; });
        if (it == m_devices.end())
            return;
        // The device goes first, so slots reacting to handleClosed below no longer find it in the
        // list.
        m_devices.erase(it);
        const QByteArray line = "REMOVED " + path.toUtf8();
        // closeConnection() erases from m_connections, so the handles are collected here and
        // closed after the loop.
        std::vector<int> handles;
        for (auto &[fd, c] : m_connections) {
            if (c->role == Role::Monitor)
                sendTo(*c, line);
            else if (c->role == Role::Handle && c->devicePath == path)
                handles.push_back(fd);
        }
        for (const int fd : handles)
            closeConnection(fd);
    });
}

QStringList VhidServer::devicePaths() const
{
    return onServerThread([this] {
        QStringList paths;
        for (const Device &d : m_devices)
            paths << d.path;
        return paths;
    });
}

int VhidServer::openHandleCount(const QString &path) const
{
    return onServerThread([&] {
        int n = 0;
        for (const auto &[fd, c] : m_connections)
            n += c->role == Role::Handle && c->devicePath == path && !c->dead;
        return n;
    });
}

void VhidServer::sendInputReport(const QString &path, const QByteArray &report)
{
    onServerThread([&] {
        const Device *d = findDevice(path);
        if (!d)
            return;
        // Packets of one fixed size per device are what lets unreadInSocket() turn bytes into a
        // number of reports.
        const QByteArray packet = fitted(report, d->inLen);
        for (auto &[fd, c] : m_connections) {
            if (c->role == Role::Handle && c->devicePath == path)
                ++(sendReport(*c, packet) ? c->delivered : c->dropped);
        }
    });
}

quint64 VhidServer::overflowedReports(const QString &path) const
{
    return onServerThread([&] {
        // The busiest handle is the host's reader; the one it writes commands through is read
        // only to empty it before each command, and loses reports in between by design.
        const Connection *busiest = nullptr;
        // With one handle at 900 delivered and 2 dropped and another at 40 and 862, the result is
        // 2. Without a handle it is 0.
        for (const auto &[fd, c] : m_connections)
            if (c->role == Role::Handle && c->devicePath == path && (!busiest || c->delivered > busiest->delivered))
                busiest = c.get();
        return busiest ? busiest->dropped : quint64(0);
    });
}

void VhidServer::setControlHandler(ControlHandler handler)
{
    onServerThread([&] { m_control = std::move(handler); });
}

void VhidServer::acceptConnections()
{
    for (;;) {
        // Accepted sockets don't inherit the listener's flags, so they are set again here.
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN, or out of descriptors: try again at the next wake-up
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        // The slots capture the descriptor and look the connection up again, rather than holding a
        // pointer that closeConnection() would leave dangling.
        connect(c->readNotifier, &QSocketNotifier::activated, this, [this, fd] { readConnection(fd); });
        c->writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        // A socket is writable nearly all the time, so this notifier is on only while the queue
        // holds something; otherwise it would keep waking the event loop.
        c->writeNotifier->setEnabled(false);
        connect(c->writeNotifier, &QSocketNotifier::activated, this, [this, fd] { writeConnection(fd); });
        m_connections[fd] = std::move(c);
    }
}

void VhidServer::readConnection(int fd)
{
    for (int i = 0; i < MaxPacketsPerWakeup; ++i) {
        // Looked up again for each packet, because handling the previous one may have closed the
        // connection. Packets left over after the limit wake the notifier again.
        const auto it = m_connections.find(fd);
        if (it == m_connections.end() || it->second->dead)
            return;
        Connection *c = it->second.get();
        size_t size = 0;
        switch (vhid::receivePacket(fd, m_rx.data(), size_t(m_rx.size()), &size)) {
        case vhid::Recv::None:
            return;
        case vhid::Recv::Closed:
            closeConnection(fd);
            return;
        case vhid::Recv::Packet:
            handleMessage(*c, QByteArray(m_rx.constData(), qsizetype(std::min(size, size_t(m_rx.size())))));
            break;
        }
    }
}

// Handles one packet according to the connection's role. Only a New connection can change role, so
// a client that wants another one has to reconnect.
void VhidServer::handleMessage(Connection &c, const QByteArray &msg)
{
    switch (c.role) {
    case Role::New:
        if (msg == "MONITOR") {
            c.role = Role::Monitor;
            // The list, its END and later ADDED or REMOVED lines are all sent from this thread, so
            // a monitor misses no change between them.
            for (const Device &d : m_devices)
                sendTo(c, deviceLine("DEVICE", d));
            sendTo(c, QByteArrayLiteral("END"));
        } else if (msg.startsWith("OPEN ")) {
            const QString path = QString::fromUtf8(msg.mid(5));
            if (const Device *d = findDevice(path)) {
                c.role = Role::Handle;
                c.devicePath = path;
                c.reportCost = packetCost(d->inLen);
                const QByteArray ok = QByteArrayLiteral("OK");
                sendTo(c, ok);
                // An empty queue means the reply went straight to the socket, where its bytes
                // count as unread; okCost lets unreadInSocket() tell them from reports.
                if (c.queue.empty())
                    c.okCost = packetCost(int(ok.size()));
                emit handleOpened(path);
            } else {
                sendTo(c, QByteArrayLiteral("ERR no such device"));
                // If the error text had to be queued, closeLater() waits until it has been sent.
                closeLater(c);
            }
        } else if (msg == "CONTROL") {
            if (m_control) {
                c.role = Role::Control;
            } else {
                sendTo(c, QByteArrayLiteral("ERR control not supported"));
                closeLater(c);
            }
        } else {
            sendTo(c, QByteArrayLiteral("ERR unknown role"));
            closeLater(c);
        }
        break;
    case Role::Monitor:
        break; // a monitor sends nothing more
    case Role::Handle:
        // Output is passed on at the device's full output length, whatever the client sent.
        if (const Device *d = findDevice(c.devicePath))
            emit outputReport(c.devicePath, fitted(msg, d->outLen));
        break;
    case Role::Control: {
        const ControlHandler handler = m_control; // the handler may replace itself
        const QString reply = handler ? handler(QString::fromUtf8(msg))
                                      : QStringLiteral("ERR control not supported");
        if (const auto it = m_connections.find(c.fd); it != m_connections.end() && it->second.get() == &c)
            sendTo(c, reply.toUtf8());
        break;
    }
    }
}

// Sends at once if nothing is queued, otherwise appends, so messages keep their order. A packet is
// sent whole or not at all, so no partial write has to be tracked. MSG_NOSIGNAL turns a vanished
// peer into an error instead of a SIGPIPE.
void VhidServer::sendTo(Connection &c, const QByteArray &msg)
{
    if (c.dead)
        return;
    if (c.queue.empty()) {
        for (;;) {
            const ssize_t n = ::send(c.fd, msg.constData(), size_t(msg.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n >= 0)
                return;
            if (errno != EINTR)
                break;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // Marked dead and emptied before closeLater(), which would otherwise wait for the
            // queue to drain.
            c.dead = true;
            c.queue.clear();
            closeLater(c);
            return;
        }
    }
    // Handles are exempt because sendReport() has already applied their own limit.
    if (c.role != Role::Handle && c.queue.size() >= size_t(MaxQueuedPerClient)) {
        // Dropping monitor or control messages would corrupt the client's view: let it reconnect.
        c.queue.clear();
        c.dead = true;
        closeLater(c);
        return;
    }
    c.queue.push_back(msg);
    c.writeNotifier->setEnabled(true);
}

// Returns false only when the report is dropped for lack of room; a dead connection returns true,
// so it doesn't count as an overflow.
bool VhidServer::sendReport(Connection &c, const QByteArray &report)
{
    if (c.dead)
        return true;
    // A full queue loses the new report, as hidraw's does; the client sees the gap.
    if (int(c.queue.size()) + unreadInSocket(c) >= MaxQueuedPerHandle)
        return false;
    // A report counts in reportsAfterOk only once it is in the socket: here if it went out
    // directly, in writeConnection() if it was queued.
    const bool direct = c.queue.empty();
    sendTo(c, report);
    if (direct && c.queue.empty() && c.okCost)
        ++c.reportsAfterOk;
    return true;
}

// The socket reports the bytes its peer has not read yet (SIOCOUTQ), each packet charged at a
// fixed cost for its size. The OPEN reply is smaller than a report and may sit unread in front
// of them: as long as the bytes are exactly that reply plus every report sent since, nothing
// has been read; once they are fewer, the client has read past the reply.
int VhidServer::unreadInSocket(Connection &c)
{
    if (c.reportCost <= 0)
        return 0;
    int bytes = 0;
    if (::ioctl(c.fd, SIOCOUTQ, &bytes) < 0 || bytes <= 0)
        return 0;
    if (c.okCost) {
        // With a reply cost of 800, a report cost of 1000 and 3 reports sent, 3800 bytes mean
        // nothing was read and give 3. At 3000 the reply is gone, so okCost is cleared for good
        // and the division below gives 3.
        if (bytes == c.okCost + c.reportsAfterOk * c.reportCost)
            return c.reportsAfterOk;
        c.okCost = 0;
    }
    // Rounded up so that a smaller packet still in the socket counts as one: 1800 bytes at 1000
    // each give 2.
    return (bytes + c.reportCost - 1) / c.reportCost;
}

// Socket bytes one packet of this size occupies until it is read, measured once on a socket
// pair; 0 when the system cannot tell (then only the server's own queue is counted).
int VhidServer::packetCost(int size)
{
    if (const auto it = m_packetCosts.find(size); it != m_packetCosts.end())
        return it->second;
    int cost = 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) == 0) {
        const QByteArray probe(size, '\0');
        int bytes = 0;
        // Nobody reads the other end, so the whole charge for this packet is still visible to
        // SIOCOUTQ.
        if (::send(fds[0], probe.constData(), size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL) == ssize_t(size)
            && ::ioctl(fds[0], SIOCOUTQ, &bytes) == 0)
            cost = std::max(0, bytes);
        ::close(fds[0]);
        ::close(fds[1]);
    }
    // A failed measurement is cached as 0 too and is not repeated.
    m_packetCosts[size] = cost;
    return cost;
}

// Drains the queue when the socket has room again. A message is removed only after its send
// succeeded, so one that meets a full socket stays in front for the next wake-up.
void VhidServer::writeConnection(int fd)
{
    const auto it = m_connections.find(fd);
    if (it == m_connections.end())
        return;
    Connection &c = *it->second;
    while (!c.queue.empty() && !c.dead) {
        const QByteArray &msg = c.queue.front();
        const ssize_t n = ::send(fd, msg.constData(), size_t(msg.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The notifier stays enabled here, since it has to report when there is room.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            c.dead = true;
            c.queue.clear();
            closeLater(c);
            break;
        }
        c.queue.pop_front();
        if (c.okCost)
            ++c.reportsAfterOk; // after the reply, a handle is sent only reports
    }
    c.writeNotifier->setEnabled(false);
    // This destroys c, so it must remain the last step.
    if (c.closeWhenSent && c.queue.empty())
        closeConnection(fd);
}

// Closes the connection after its queued messages, or through the event loop if none are left. It
// never closes directly, because callers still use c or are looping over m_connections.
void VhidServer::closeLater(Connection &c)
{
    if (!c.dead && !c.queue.empty()) {
        c.closeWhenSent = true;
        return;
    }
    c.readNotifier->setEnabled(false);
    const int fd = c.fd;
    // Only compared, never dereferenced: by the time the call runs, the connection may be gone and
    // its descriptor number in use by a new one.
    const Connection *which = &c;
    QMetaObject::invokeMethod(this, [this, fd, which] {
        const auto it = m_connections.find(fd);
        if (it != m_connections.end() && it->second.get() == which)
            closeConnection(fd);
    }, Qt::QueuedConnection);
}

void VhidServer::closeConnection(int fd, bool notify)
{
    const auto it = m_connections.find(fd);
    if (it == m_connections.end())
        return;
    // Taken out of the map first, so slots run by handleClosed no longer see this handle, while
    // the local pointer keeps the object alive until the end.
    std::unique_ptr<Connection> c = std::move(it->second);
    m_connections.erase(it);
    // The notifiers may be the senders of the signal being handled right now.
    for (QSocketNotifier *n : {c->readNotifier, c->writeNotifier}) {
        // Must be disabled before the descriptor is closed, or the event loop would go on watching
        // a number that may soon belong to another socket.
        n->setEnabled(false);
        n->deleteLater();
    }
    ::close(fd);
    if (notify && c->role == Role::Handle)
        emit handleClosed(c->devicePath);
}

void VhidServer::closeAll()
{
    // Each call erases the first entry, so begin() is fetched anew every time. No handleClosed is
    // emitted during this shutdown.
    while (!m_connections.empty())
        closeConnection(m_connections.begin()->first, false);
    if (m_listenFd >= 0) {
        // The notifier goes before its descriptor is closed; removing the socket file afterwards
        // leaves the path free for the next listen().
        delete m_listenNotifier;
        m_listenNotifier = nullptr;
        ::close(m_listenFd);
        m_listenFd = -1;
        ::unlink(m_socketPath.toLocal8Bit().constData());
    }
}
