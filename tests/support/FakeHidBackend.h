#pragma once
// An in-process HID backend with scripted fake configuration tools, for tests and benchmarks.
// Every output report is recorded; answers come from a script (one-shot responders in a
// queue, then per-command responders, then a plain OK reply echoing the message ID). Stream
// packets, silence, error replies, foreign message IDs and removal can be injected. Handles
// are thread-safe, so stream readers may read them from their own threads.

#include "HidLayer.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class FakeCt
{
public:
    // Answers one output report with zero or more input reports (whole reports, ID byte first).
    using Responder = std::function<QList<QByteArray>(const QByteArray &request)>;

    HidDeviceInfo info;
    quint8 ctId = 0; // high nibble of byte 1 in the CT's reports

    // ---- Script ----
    void queue(Responder r);                          // one-shot, consumed by the next write
    void onCommand(quint8 code, Responder r);         // every write of this command code
    void replyData(quint8 code, const QByteArray &data); // OK reply carrying data from byte 4
    void errorOn(quint8 code, quint16 errorCode);     // status-0xE reply with this code
    void setSilent(bool silent);                      // accept writes, answer nothing
    void setFlushFails(bool fails);

    // ---- Reports the CT sends ----
    // A reply to request: status nibble, the request's message ID in byte 2, data from byte 4.
    QByteArray reply(const QByteArray &request, quint8 status = 0, const QByteArray &data = {}) const;
    // Any report: byte 1 = ctId << 4 | status, then byte2, byte3 and data from byte 4.
    QByteArray report(quint8 status, quint8 byte2, quint8 byte3 = 0, const QByteArray &data = {}) const;
    // A stream report (status 0xF): counter, length or index, payload (up to 32 bytes).
    QByteArray streamReport(quint8 counter, quint8 lengthOrIndex, const QByteArray &payload) const;
    // Queues a report on every open handle now.
    void inject(const QByteArray &report);

    // ---- Observation ----
    QList<QByteArray> written() const; // every output report as written (ID byte first)
    void clearWritten();
    int openHandles() const;
    bool isGone() const;
    // Marks the CT gone: reads return ReadGone, writes and flushes fail.
    void goGone();

private:
    friend class FakeHandle;
    friend class FakeHidBackend;
    struct Queue
    {
        std::deque<QByteArray> reports;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    QList<Queue *> m_queues;
    QList<QByteArray> m_written;
    std::deque<Responder> m_oneShot;
    QHash<quint8, Responder> m_byCode;
    bool m_silent = false;
    bool m_flushFails = false;
public:
    // When set, opening the device fails with this message (e.g. no permission).
    QString openError;
private:
    bool m_gone = false;
};

class FakeHidBackend : public IHidBackend
{
public:
    explicit FakeHidBackend(QObject *parent = nullptr);
    ~FakeHidBackend() override;

    void activate() override { m_activated = true; }
    QList<HidDeviceInfo> devices() const override;
    std::unique_ptr<IHidHandle> open(const QString &path, QString *error) override;

    // Adds a device; notify emits devicesChanged at once.
    FakeCt *addDevice(quint16 vendorId, quint16 productId, const QString &serial = {},
                      const QString &product = {}, bool notify = true);
    // A CT (vendor 0x2150, product 0x0108) with the given serial number.
    FakeCt *addCt(const QString &serial = {}, bool notify = true);
    // Unplugs: the CT goes and devicesChanged is emitted at once.
    void removeDevice(FakeCt *ct);
    // Unplugs now but reports the change through the event loop, like a real hot-plug notice
    // (safe from inside a responder, that is in the middle of a transaction).
    void unplugLater(FakeCt *ct);

    int openCount() const { return m_openCount; }

private:
    QList<std::shared_ptr<FakeCt>> m_present;
    QList<std::shared_ptr<FakeCt>> m_gone; // kept alive for handles still open
    int m_nextPath = 1;
    int m_openCount = 0;
    bool m_activated = false;
};
