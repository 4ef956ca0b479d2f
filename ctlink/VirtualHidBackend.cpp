/*
 * Presents devices served over a socket as an IHidBackend. After activate(), one monitor
 * connection delivers the device list, closed by END, and then arrivals and removals;
 * readMonitor() passes each message to applyMessage(), which updates m_devices under m_mutex, and
 * announces changes through devicesChanged(). Losing that connection empties the list and starts a
 * timer that reconnects. open() uses a separate connection per device and hands its descriptor to
 * a VirtualHidHandle, which carries reports as packets. Before activate(), devices() takes a
 * one-off snapshot instead.
 */
#include "VirtualHidBackend.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

// The warning threshold keeps the qCDebug lines below silent until a logging rule enables this
// category.
Q_LOGGING_CATEGORY(lcVhid, "tpx.hid.virtual", QtWarningMsg)

namespace {

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// One open handle: its own connection to the server.
class VirtualHidHandle : public IHidHandle
{
public:
    // Takes ownership of fd, which the destructor closes. The copied info keeps the report lengths
    // available after the device has left the backend's list.
    VirtualHidHandle(int fd, const HidDeviceInfo &info)
        : m_fd(fd), m_info(info), m_out(info.outputReportLength, '\0')
    {
    }
    ~VirtualHidHandle() override { ::close(m_fd); }

    const HidDeviceInfo &info() const override { return m_info; }

    bool write(const QByteArray &report) override
    {
        // read() sets m_gone when the server closes the connection; from then on neither direction
        // touches the socket.
        if (m_gone)
            return false;
        // The packet is built in a member buffer, so two threads must not write through one handle
        // at the same time.
        fitReport(report, m_out);
        return vhid::sendPacket(m_fd, m_out, WriteTimeoutMs);
    }

    // A negative timeout waits without limit, and 0 takes a queued report or returns ReadTimeout
    // at once.
    ReadResult read(QByteArray &report, int timeoutMs) override
    {
        if (m_gone)
            return ReadGone;
        const int len = m_info.inputReportLength;
        const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever
                                                    : QDeadlineTimer(timeoutMs));
        // Take what is queued first: a stream reader draining its queue then needs one call per
        // report, and waits only when nothing is there.
        for (;;) {
            if (report.size() != len)
                report.resize(len);
            char *d = report.data();
            size_t size = 0;
            switch (vhid::receivePacket(m_fd, d, size_t(len), &size)) {
            case vhid::Recv::Packet:
                // Clears what a short packet leaves of the buffer, so no bytes of an earlier
                // report survive: with len 65 and a packet of 10 bytes, bytes 10 to 64 become
                // zero.
                if (size < size_t(len))
                    std::memset(d + size, 0, size_t(len) - size);
                return ReadOk;
            case vhid::Recv::Closed:
                m_gone = true;
                return ReadGone;
            case vhid::Recv::None:
                break;
            }
            // Tested after the receive attempt, so a timeout of 0 still delivers a report that is
            // already queued.
            if (deadline.hasExpired())
                return ReadTimeout;
            // Waiting for the remaining time only means that a wake-up without a packet does not
            // start the timeout afresh.
            const int wait = deadline.isForever() ? -1 : int(deadline.remainingTime());
            if (!vhid::waitReadable(m_fd, wait))
                return ReadTimeout;
        }
    }

    bool flush() override { return drainByReading(m_flushBuf); }

private:
    static constexpr int WriteTimeoutMs = 2000; // a server that never reads must not hang us
    const int m_fd;
    const HidDeviceInfo m_info;
    QByteArray m_out;
    QByteArray m_flushBuf;
    bool m_gone = false;
};

// Spaces separate the fields of a monitor message, so a path containing one could never match a
// listed device.
bool isValidPath(const QByteArray &p)
{
    return !p.isEmpty() && !p.contains(' ');
}

} // namespace

// The absolute path gives relative and absolute spellings of one socket the same scope: "ct.sock"
// used from /tmp becomes "sim:/tmp/ct.sock". Symbolic links are not resolved.
QString VirtualHidBackend::lockScope() const
{
    return QStringLiteral("sim:") + QFileInfo(m_socketPath).absoluteFilePath();
}

VirtualHidBackend::VirtualHidBackend(const QString &socketPath, QObject *parent)
    : IHidBackend(parent), m_socketPath(socketPath)
{
}

VirtualHidBackend::~VirtualHidBackend()
{
    // The notifier goes before the descriptor is closed, because it must not watch a closed
    // descriptor whose number may be reused.
    m_notifier.reset();
    m_retry.reset();
    if (m_monitorFd >= 0)
        ::close(m_monitorFd);
}

// Writes *info or *path only for a valid message of the matching kind. "DEVICE /sim/0 1234 00ab 65
// 33 - Test Tool" gives path /sim/0, vendor 0x1234, product 0x00ab, input length 65, output length
// 33, no serial number and the product "Test Tool".
VirtualHidBackend::MonitorMessage VirtualHidBackend::parseMonitorMessage(const QByteArray &msg,
                                                                         HidDeviceInfo *info,
                                                                         QString *path)
{
    if (msg == "END")
        return MonitorMessage::End;
    if (msg.startsWith("REMOVED ")) {
        const QByteArray p = msg.mid(8).trimmed();
        if (!isValidPath(p))
            return MonitorMessage::Invalid;
        *path = QString::fromUtf8(p);
        return MonitorMessage::Removed;
    }
    MonitorMessage kind;
    int pos;
    if (msg.startsWith("DEVICE ")) {
        kind = MonitorMessage::Device;
        pos = 7;
    } else if (msg.startsWith("ADDED ")) {
        kind = MonitorMessage::Added;
        pos = 6;
    } else {
        return MonitorMessage::Invalid;
    }
    // Six fields separated by spaces, then the product: the rest after one space.
    QByteArray fields[6];
    // Runs of spaces count as one separator here. A message that ends too early leaves a field
    // empty and is rejected.
    for (QByteArray &f : fields) {
        while (pos < msg.size() && msg.at(pos) == ' ')
            ++pos;
        const int end = msg.indexOf(' ', pos);
        f = msg.mid(pos, end < 0 ? -1 : end - pos);
        if (f.isEmpty())
            return MonitorMessage::Invalid;
        pos = end < 0 ? int(msg.size()) : end;
    }
    // pos stands on the space after the sixth field. Just that one is skipped, so further spaces
    // belong to the product; a message ending there has an empty product.
    const QByteArray product = pos < msg.size() ? msg.mid(pos + 1) : QByteArray();

    // toUInt() alone would accept a sign and values wider than 16 bits. The size limit rejects
    // "12345" rather than letting the cast cut it to 0x2345.
    auto hex16 = [](const QByteArray &s, quint16 *v) {
        bool ok = false;
        const uint x = s.toUInt(&ok, 16);
        *v = quint16(x);
        return ok && s.size() <= 4 && !s.startsWith('+') && !s.startsWith('-');
    };
    // These lengths later size the buffers of a handle, so zero, negative and oversized values are
    // refused here.
    auto length = [](const QByteArray &s, int *v) {
        bool ok = false;
        *v = s.toInt(&ok, 10);
        return ok && *v >= 1 && *v <= MaxReportLength;
    };
    HidDeviceInfo d;
    if (!hex16(fields[1], &d.vendorId) || !hex16(fields[2], &d.productId)
        || !length(fields[3], &d.inputReportLength) || !length(fields[4], &d.outputReportLength))
        return MonitorMessage::Invalid;
    d.path = QString::fromUtf8(fields[0]);
    // An empty field cannot be expressed between spaces, hence "-" for a missing serial number.
    d.serialNumber = fields[5] == "-" ? QString() : QString::fromUtf8(fields[5]);
    d.productString = QString::fromUtf8(product);
    *info = d;
    return kind;
}

bool VirtualHidBackend::isConnected() const
{
    return m_monitorFd >= 0 && m_haveList;
}

void VirtualHidBackend::activate()
{
    {
        // A second call does nothing. The lock ends with this block because connecting leads to
        // applyMessage() and dropMonitor(), which lock the same non-recursive mutex.
        std::lock_guard lock(m_mutex);
        if (m_active)
            return;
        m_active = true;
    }
    // Created on the activating thread, where their events are handled.
    m_retry = std::make_unique<QTimer>();
    m_retry->setInterval(ReconnectIntervalMs);
    // The timer keeps firing until a connection attempt succeeds; dropMonitor() starts it again
    // after a later loss.
    QObject::connect(m_retry.get(), &QTimer::timeout, m_retry.get(), [this] {
        if (connectMonitor())
            m_retry->stop();
    });
    // The caller reads the initial list after activate(); it is not announced.
    m_quiet = true;
    const bool connected = connectMonitor();
    m_quiet = false;
    if (!connected)
        m_retry->start();
}

bool VirtualHidBackend::connectMonitor()
{
    const int fd = vhid::connectSocket(m_socketPath);
    if (fd < 0) {
        qCDebug(lcVhid) << "cannot reach" << m_socketPath << errnoText(errno);
        return false;
    }
    if (!vhid::sendPacket(fd, QByteArrayLiteral("MONITOR"), HandshakeTimeoutMs)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_monitorFd = fd;
    m_haveList = false;
    m_initial.clear();
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { readMonitor(); });
    // Wait briefly for the initial list so that devices() is complete when activate() returns;
    // a slow server's list arrives later through the notifier.
    const QDeadlineTimer deadline(HandshakeTimeoutMs);
    // Runs readMonitor() by hand, since the notifier needs the event loop, which this thread is
    // not running meanwhile. It can block for up to HandshakeTimeoutMs.
    while (m_monitorFd >= 0 && !m_haveList && !deadline.hasExpired()) {
        if (vhid::waitReadable(m_monitorFd, int(deadline.remainingTime())))
            readMonitor();
    }
    // readMonitor() may have dropped the connection during the wait, which counts as failure. A
    // connection whose list is still on its way counts as success.
    return m_monitorFd >= 0;
}

void VirtualHidBackend::dropMonitor()
{
    m_notifier.reset();
    if (m_monitorFd >= 0)
        ::close(m_monitorFd);
    m_monitorFd = -1;
    m_haveList = false;
    m_initial.clear();
    bool changed;
    {
        // Only the list is handled under the lock. The signal below is emitted after its release,
        // as a directly connected slot that calls devices() would otherwise deadlock.
        std::lock_guard lock(m_mutex);
        changed = !m_devices.isEmpty();
        m_devices.clear();
    }
    if (m_retry && m_active)
        m_retry->start();
    if (changed && !m_quiet)
        emit devicesChanged();
}

// Drains all queued messages and emits one devicesChanged() for the batch, however many devices it
// touched.
void VirtualHidBackend::readMonitor()
{
    char buf[4096];
    bool changed = false;
    while (m_monitorFd >= 0) {
        size_t size = 0;
        const vhid::Recv r = vhid::receivePacket(m_monitorFd, buf, sizeof(buf), &size);
        if (r == vhid::Recv::None)
            break;
        if (r == vhid::Recv::Closed) {
            // Changes gathered so far are announced first; dropMonitor() then clears the list and
            // announces that separately.
            if (changed && !m_quiet)
                emit devicesChanged();
            dropMonitor();
            return;
        }
        // size can exceed the buffer, in which case buf holds only the start of the message;
        // parsing that could yield a cut-off product name.
        if (size > sizeof(buf)) {
            qCDebug(lcVhid) << "ignored an oversized monitor message";
            continue;
        }
        changed |= applyMessage(QByteArray(buf, qsizetype(size)));
    }
    if (changed && !m_quiet)
        emit devicesChanged();
}

// Returns whether m_devices changed. Until END, messages go to m_initial, which needs no lock
// because other threads do not read it.
bool VirtualHidBackend::applyMessage(const QByteArray &msg)
{
    HidDeviceInfo info;
    QString path;
    const MonitorMessage kind = parseMonitorMessage(msg, &info, &path);
    auto indexOf = [](const QList<HidDeviceInfo> &list, const QString &p) {
        for (int i = 0; i < list.size(); ++i)
            if (list.at(i).path == p)
                return i;
        return -1;
    };
    if (!m_haveList) {
        // Building the initial list: arrivals and removals before END apply to it too.
        switch (kind) {
        case MonitorMessage::Device:
        case MonitorMessage::Added:
            if (const int i = indexOf(m_initial, info.path); i >= 0)
                m_initial[i] = info;
            else
                m_initial.append(info);
            return false;
        case MonitorMessage::Removed:
            if (const int i = indexOf(m_initial, path); i >= 0)
                m_initial.removeAt(i);
            return false;
        case MonitorMessage::End: {
            m_haveList = true;
            // The finished list replaces the old one in one step under the lock, so other threads
            // never see it half built.
            std::lock_guard lock(m_mutex);
            // Compares paths position by position, so the same devices in another order count as a
            // change.
            bool same = m_initial.size() == m_devices.size();
            for (int i = 0; same && i < m_initial.size(); ++i)
                same = m_initial.at(i).path == m_devices.at(i).path;
            m_devices = m_initial;
            m_initial.clear();
            return !same;
        }
        case MonitorMessage::Invalid:
            qCDebug(lcVhid) << "ignored monitor message" << msg.left(80);
            return false;
        }
        return false;
    }
    std::lock_guard lock(m_mutex);
    switch (kind) {
    case MonitorMessage::Added:
        // A path that is already listed is replaced in place, which keeps paths unique, and still
        // reports a change because its details may differ.
        if (const int i = indexOf(m_devices, info.path); i >= 0)
            m_devices[i] = info;
        else
            m_devices.append(info);
        return true;
    case MonitorMessage::Removed:
        if (const int i = indexOf(m_devices, path); i >= 0) {
            m_devices.removeAt(i);
            return true;
        }
        return false;
    default:
        qCDebug(lcVhid) << "ignored monitor message" << msg.left(80);
        return false;
    }
}

// Returns true only if END arrived in time. Devices received before a failure stay in *list even
// when the result is false.
bool VirtualHidBackend::fetchSnapshot(const QString &socketPath, QList<HidDeviceInfo> *list)
{
    const int fd = vhid::connectSocket(socketPath);
    if (fd < 0)
        return false;
    bool done = false;
    if (vhid::sendPacket(fd, QByteArrayLiteral("MONITOR"), HandshakeTimeoutMs)) {
        const QDeadlineTimer deadline(HandshakeTimeoutMs);
        char buf[4096];
        while (!done && vhid::waitReadable(fd, int(deadline.remainingTime()))) {
            size_t size = 0;
            const vhid::Recv r = vhid::receivePacket(fd, buf, sizeof(buf), &size);
            if (r == vhid::Recv::Closed)
                break;
            if (r == vhid::Recv::None || size > sizeof(buf))
                continue;
            HidDeviceInfo info;
            QString path;
            switch (parseMonitorMessage(QByteArray(buf, qsizetype(size)), &info, &path)) {
            case MonitorMessage::Device:
            case MonitorMessage::Added:
                list->append(info);
                break;
            case MonitorMessage::End:
                done = true;
                break;
            default:
                break;
            }
        }
    }
    ::close(fd);
    return done;
}

QList<HidDeviceInfo> VirtualHidBackend::devices() const
{
    {
        std::lock_guard lock(m_mutex);
        if (m_active)
            return m_devices;
    }
    // Reached without the lock, so a slow server does not hold up other threads waiting for
    // m_mutex.
    QList<HidDeviceInfo> list;
    fetchSnapshot(m_socketPath, &list);
    return list;
}

std::unique_ptr<IHidHandle> VirtualHidBackend::open(const QString &path, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return nullptr;
    };
    HidDeviceInfo info;
    const bool known = findDevice(path, &info);
    if (!known)
        return fail(QStringLiteral("The device %1 is not present.").arg(path));

    const int fd = vhid::connectSocket(m_socketPath);
    if (fd < 0)
        return fail(QStringLiteral("Cannot reach the CT simulator at %1: %2.")
                        .arg(m_socketPath, errnoText(errno)));
    if (!vhid::sendPacket(fd, "OPEN " + path.toUtf8(), HandshakeTimeoutMs)) {
        // Saved before close(), which may overwrite errno.
        const int err = errno;
        ::close(fd);
        return fail(QStringLiteral("Cannot open %1 at the CT simulator: %2.").arg(path, errnoText(err)));
    }
    char buf[512];
    size_t size = 0;
    vhid::Recv r = vhid::Recv::None;
    const QDeadlineTimer deadline(HandshakeTimeoutMs);
    while (r == vhid::Recv::None && vhid::waitReadable(fd, int(deadline.remainingTime())))
        r = vhid::receivePacket(fd, buf, sizeof(buf), &size);
    // The length is capped at the buffer size, since the reported size of a packet can be larger.
    const QByteArray reply = r == vhid::Recv::Packet
        ? QByteArray(buf, qsizetype(std::min(size, sizeof(buf))))
        : QByteArray();
    // On success the handle owns fd; the paths below close it before returning.
    if (reply == "OK")
        return std::make_unique<VirtualHidHandle>(fd, info);
    ::close(fd);
    // mid(4) skips "ERR" and its space: "ERR busy" puts "busy" into the message.
    if (reply.startsWith("ERR"))
        return fail(QStringLiteral("The CT simulator refused to open %1: %2.")
                        .arg(path, QString::fromUtf8(reply.mid(4).trimmed())));
    if (r == vhid::Recv::Closed)
        return fail(QStringLiteral("The CT simulator closed the connection while opening %1.").arg(path));
    return fail(QStringLiteral("The CT simulator gave no valid answer to opening %1.").arg(path));
}
