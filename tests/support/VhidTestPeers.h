#pragma once
// Both ends of the virtual HID socket protocol as tests use them: the server on a thread of its
// own, and a client on the raw protocol that reads exactly when the test says.

#include "VhidServer.h"
#include "VhidSocket.h"

#include <QByteArray>
#include <QMetaObject>
#include <QString>
#include <QThread>

#include <algorithm>
#include <vector>

#include <unistd.h>

// A client of the server blocks its thread while it reads, so the server runs on another.
class VhidServerThread
{
public:
    VhidServerThread()
    {
        m_thread.start();
        server = new VhidServer;
        server->moveToThread(&m_thread);
    }
    ~VhidServerThread()
    {
        QMetaObject::invokeMethod(server, [s = server] { delete s; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    VhidServer *server = nullptr;

private:
    QThread m_thread;
};

struct RawVhidClient
{
    explicit RawVhidClient(const QString &socket) : fd(vhid::connectSocket(socket)) {}
    ~RawVhidClient()
    {
        if (fd >= 0)
            ::close(fd);
    }
    RawVhidClient(const RawVhidClient &) = delete;
    RawVhidClient &operator=(const RawVhidClient &) = delete;

    bool send(const QByteArray &m) { return vhid::sendPacket(fd, m, 2000); }
    // The next message; "<closed>" at end of file, "<none>" when nothing comes for 5 s.
    QByteArray next()
    {
        std::vector<char> buf(70000);
        for (;;) {
            if (!vhid::waitReadable(fd, 5000))
                return "<none>";
            size_t size = 0;
            switch (vhid::receivePacket(fd, buf.data(), buf.size(), &size)) {
            case vhid::Recv::Packet:
                return QByteArray(buf.data(), qsizetype(std::min(size, buf.size())));
            case vhid::Recv::Closed:
                return "<closed>";
            case vhid::Recv::None:
                break;
            }
        }
    }
    int fd;
};
