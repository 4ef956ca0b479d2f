/*
 * Exchanges packets over a Unix-domain SOCK_SEQPACKET socket, which keeps message boundaries.
 * Sending and receiving never block in the call itself; waiting is done in poll() against a
 * deadline. controlCommand() puts the pieces together for one request and its reply.
 */
#include "VhidSocket.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vhid {

int connectSocket(const QString &path)
{
    const QByteArray native = path.toLocal8Bit();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The ">=" leaves room for the terminating zero, which the zeroed addr already supplies.
    if (native.isEmpty() || size_t(native.size()) >= sizeof(addr.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        // close() may change errno, and the caller should see why connect() failed.
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// poll() takes -1 as no limit. Retries pass only the time left, so signals do not extend the wait.
static int remainingMs(const QDeadlineTimer &deadline)
{
    return deadline.isForever() ? -1 : int(deadline.remainingTime());
}

bool sendPacket(int fd, const char *data, size_t size, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    for (;;) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would
        // end the process.
        const ssize_t n = ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0)
            return size_t(n) == size;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, remainingMs(deadline));
        if (r == 0)
            return false;
        if (r < 0 && errno != EINTR)
            return false;
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return false;
    }
}

Recv receivePacket(int fd, char *buf, size_t cap, size_t *size)
{
    for (;;) {
        // With MSG_TRUNC the result is the packet's full length, so *size can exceed cap while buf
        // holds only the first cap bytes.
        const ssize_t n = ::recv(fd, buf, cap, MSG_DONTWAIT | MSG_TRUNC);
        if (n > 0) {
            *size = size_t(n);
            return Recv::Packet;
        }
        if (n == 0) {
            // End of file, or an empty packet from a live peer (ignored).
            pollfd p{fd, POLLIN, 0};
            // The zero timeout only samples the state; a hang-up tells the end of the connection
            // from an empty packet.
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
                return Recv::Closed;
            return Recv::None;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Recv::None;
        return Recv::Closed; // ECONNRESET and every other failure
    }
}

bool waitReadable(int fd, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, remainingMs(deadline));
        // A hang-up also counts as readable, and receivePacket() then reports Closed.
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        if (errno != EINTR)
            return true; // let the read report the failure
    }
}

QString controlCommand(const QString &socketPath, const QString &command, int timeoutMs)
{
    const int fd = connectSocket(socketPath);
    if (fd < 0)
        return {};
    QString reply;
    char buf[4096];
    size_t size = 0;
    // The peer gets "CONTROL" first and the command as a second packet. Each wait has the full
    // timeoutMs, so the whole exchange can take up to three times that. Any failure leaves the
    // reply empty.
    if (sendPacket(fd, QByteArrayLiteral("CONTROL"), timeoutMs) && sendPacket(fd, command.toUtf8(), timeoutMs)
        && waitReadable(fd, timeoutMs) && receivePacket(fd, buf, sizeof buf, &size) == Recv::Packet)
        reply = QString::fromUtf8(buf, qsizetype(std::min(size, sizeof buf)));
    ::close(fd);
    return reply;
}

} // namespace vhid
