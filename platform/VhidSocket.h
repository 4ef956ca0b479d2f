#pragma once
// Socket helpers for both ends of the virtual HID socket protocol (docs/vhid-protocol.md): the
// programs' virtual backend and the server that stands in for USB. Kept here so that neither
// side reaches into the other's code.

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace vhid {
// Report lengths above this are refused from a peer.
constexpr int MaxReportLength = 16384;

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
// One command over a CONTROL connection of its own, for tools and tests: the reply ("OK ..." or
// "ERR ..."), empty when the socket does not connect or answer within timeoutMs.
QString controlCommand(const QString &socketPath, const QString &command, int timeoutMs = 5000);
} // namespace vhid
