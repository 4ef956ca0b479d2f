/*
 * Plays a HID backend in memory. Opening the path of a present device yields a handle that shares
 * its FakeCt; a write on that handle picks an answer from the script and injects it into the input
 * queue of each open handle, where read waits for it. One mutex per FakeCt guards the script, the
 * log of writes and the queues, and responders run with it released. Unplugging sets the gone
 * flag, wakes waiting reads and moves the FakeCt to a second list, so the raw pointers handed to
 * tests stay valid while the backend lives.
 */
#include "FakeHidBackend.h"

#include <QMetaObject>

#include <chrono>

namespace {
constexpr int kReportLength = 65;

QByteArray sized(QByteArray r, int length)
{
    r.resize(length, '\0');
    return r;
}
} // namespace

// ---------------------------------------------------------------- handle

class FakeHandle : public IHidHandle
{
public:
    explicit FakeHandle(std::shared_ptr<FakeCt> ct) : m_ct(std::move(ct))
    {
        std::lock_guard lock(m_ct->m_mutex);
        // The queue is registered by its address and only gets reports injected from now on.
        m_ct->m_queues.append(&m_queue);
    }
    ~FakeHandle() override
    {
        std::lock_guard lock(m_ct->m_mutex);
        // Has to happen before m_queue is destroyed, because inject writes through the stored
        // pointer.
        m_ct->m_queues.removeOne(&m_queue);
    }

    const HidDeviceInfo &info() const override { return m_ct->info; }

    bool write(const QByteArray &report) override
    {
        FakeCt::Responder responder;
        QByteArray out = sized(report, m_ct->info.outputReportLength);
        bool silent;
        // Byte 2 selects the per-command responder; byte 1 is the message ID that reply echoes.
        quint8 code = out.size() > 2 ? quint8(out[2]) : 0;
        {
            std::lock_guard lock(m_ct->m_mutex);
            if (m_ct->m_gone)
                return false;
            m_ct->m_written.append(out);
            // A one-shot goes before the responder for the code and is used up by this write,
            // whatever it answers.
            if (!m_ct->m_oneShot.empty()) {
                responder = std::move(m_ct->m_oneShot.front());
                m_ct->m_oneShot.pop_front();
            } else {
                responder = m_ct->m_byCode.value(code);
            }
            silent = m_ct->m_silent;
        }
        // The lock is released by now: the mutex is not recursive, and inject as well as a
        // responder that calls unplugLater locks it again. A responder answers even when m_silent
        // is set, since silence only holds back the default reply.
        QList<QByteArray> answers;
        if (responder)
            answers = responder(out);
        else if (!silent)
            answers << m_ct->reply(out);
        for (const QByteArray &a : std::as_const(answers))
            m_ct->inject(a);
        return true;
    }

    ReadResult read(QByteArray &report, int timeoutMs) override
    {
        std::unique_lock lock(m_ct->m_mutex);
        // A negative timeout counts as 0 and just polls. The predicate returns at once for a
        // report queued earlier and ignores spurious wake-ups.
        m_ct->m_cv.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                            [this] { return m_ct->m_gone || !m_queue.reports.empty(); });
        // Tested before the queue, so reports still waiting at removal are not delivered.
        if (m_ct->m_gone)
            return ReadGone;
        if (m_queue.reports.empty())
            return ReadTimeout;
        report = m_queue.reports.front();
        m_queue.reports.pop_front();
        return ReadOk;
    }

    bool flush() override
    {
        std::lock_guard lock(m_ct->m_mutex);
        if (m_ct->m_gone || m_ct->m_flushFails)
            return false;
        m_queue.reports.clear();
        return true;
    }

private:
    // Shared ownership keeps the FakeCt alive until the destructor has taken its queue off the
    // list.
    std::shared_ptr<FakeCt> m_ct;
    FakeCt::Queue m_queue;
};

// ---------------------------------------------------------------- CT

void FakeCt::queue(Responder r)
{
    std::lock_guard lock(m_mutex);
    m_oneShot.push_back(std::move(r));
}

void FakeCt::onCommand(quint8 code, Responder r)
{
    std::lock_guard lock(m_mutex);
    m_byCode.insert(code, std::move(r));
}

void FakeCt::replyData(quint8 code, const QByteArray &data)
{
    // A second call for the same code replaces the first answer.
    onCommand(code, [this, data](const QByteArray &req) { return QList<QByteArray>{reply(req, 0, data)}; });
}

void FakeCt::errorOn(quint8 code, quint16 errorCode)
{
    QByteArray data;
    // High byte first: 0x0B03 travels as 0B 03 in bytes 4 and 5.
    data.append(char(errorCode >> 8)).append(char(errorCode & 0xFF));
    onCommand(code, [this, data](const QByteArray &req) { return QList<QByteArray>{reply(req, 0x0E, data)}; });
}

void FakeCt::setSilent(bool silent)
{
    std::lock_guard lock(m_mutex);
    m_silent = silent;
}

void FakeCt::setFlushFails(bool fails)
{
    std::lock_guard lock(m_mutex);
    m_flushFails = fails;
}

QByteArray FakeCt::reply(const QByteArray &request, quint8 status, const QByteArray &data) const
{
    return report(status, request.size() > 1 ? quint8(request[1]) : 0, 0, data);
}

QByteArray FakeCt::report(quint8 status, quint8 byte2, quint8 byte3, const QByteArray &data) const
{
    QByteArray r(kReportLength, '\0');
    // With ctId 1 and status 0x0E this byte is 0x1E; byte 0, the report ID, stays 0.
    r[1] = char((ctId << 4) | (status & 0x0F));
    r[2] = char(byte2);
    r[3] = char(byte3);
    // A 65-byte report has room for 61 data bytes; the rest is dropped.
    for (int i = 0; i < data.size() && 4 + i < r.size(); ++i)
        r[4 + i] = data[i];
    return r;
}

QByteArray FakeCt::streamReport(quint8 counter, quint8 lengthOrIndex, const QByteArray &payload) const
{
    QByteArray r(kReportLength, '\0');
    r[1] = char((ctId << 4) | 0x0F);
    r[2] = char(counter);
    r[3] = char(lengthOrIndex);
    for (int i = 0; i < payload.size() && 4 + i < r.size(); ++i)
        r[4 + i] = payload[i];
    return r;
}

void FakeCt::inject(const QByteArray &report)
{
    {
        std::lock_guard lock(m_mutex);
        for (Queue *q : std::as_const(m_queues))
            q->reports.push_back(sized(report, info.inputReportLength));
    }
    // Several handles may wait on this one condition variable, each for its own queue, so all are
    // woken.
    m_cv.notify_all();
}

QList<QByteArray> FakeCt::written() const
{
    std::lock_guard lock(m_mutex);
    return m_written;
}

void FakeCt::clearWritten()
{
    std::lock_guard lock(m_mutex);
    m_written.clear();
}

int FakeCt::openHandles() const
{
    std::lock_guard lock(m_mutex);
    return int(m_queues.size());
}

bool FakeCt::isGone() const
{
    std::lock_guard lock(m_mutex);
    return m_gone;
}

void FakeCt::goGone()
{
    {
        std::lock_guard lock(m_mutex);
        m_gone = true;
    }
    m_cv.notify_all();
}

// ---------------------------------------------------------------- backend

FakeHidBackend::FakeHidBackend(QObject *parent) : IHidBackend(parent)
{
}

FakeHidBackend::~FakeHidBackend() = default;

QList<HidDeviceInfo> FakeHidBackend::devices() const
{
    QList<HidDeviceInfo> list;
    for (const auto &ct : m_present)
        list << ct->info;
    return list;
}

std::unique_ptr<IHidHandle> FakeHidBackend::open(const QString &path, QString *error)
{
    for (const auto &ct : std::as_const(m_present)) {
        if (ct->info.path == path && !ct->isGone()) {
            if (!ct->openError.isEmpty()) {
                if (error)
                    *error = ct->openError;
                return nullptr;
            }
            // Counts successful opens only; the error exits leave it alone.
            ++m_openCount;
            return std::make_unique<FakeHandle>(ct);
        }
    }
    if (error)
        *error = QStringLiteral("No such device: %1").arg(path);
    return nullptr;
}

FakeCt *FakeHidBackend::addDevice(quint16 vendorId, quint16 productId, const QString &serial,
                                  const QString &product, bool notify)
{
    auto ct = std::make_shared<FakeCt>();
    // The number only goes up, so a device added after a removal never gets an old path.
    ct->info.path = QStringLiteral("fake:%1").arg(m_nextPath++);
    ct->info.vendorId = vendorId;
    ct->info.productId = productId;
    ct->info.serialNumber = serial;
    ct->info.productString = product;
    ct->info.inputReportLength = kReportLength;
    ct->info.outputReportLength = kReportLength;
    m_present.append(ct);
    if (notify)
        emit devicesChanged();
    return ct.get();
}

FakeCt *FakeHidBackend::addCt(const QString &serial, bool notify)
{
    return addDevice(0x2150, 0x0108, serial, {}, notify);
}

void FakeHidBackend::removeDevice(FakeCt *ct)
{
    for (int i = 0; i < m_present.size(); ++i) {
        if (m_present[i].get() == ct) {
            ct->goGone();
            // Moved out before the signal, so a slot that calls devices() no longer finds it.
            m_gone.append(m_present.takeAt(i));
            emit devicesChanged();
            return;
        }
    }
}

void FakeHidBackend::unplugLater(FakeCt *ct)
{
    for (int i = 0; i < m_present.size(); ++i) {
        if (m_present[i].get() == ct) {
            ct->goGone();
            m_gone.append(m_present.takeAt(i));
            // The queued call runs once control is back in the event loop, after the responder and
            // its write have returned.
            QMetaObject::invokeMethod(this, [this] { emit devicesChanged(); }, Qt::QueuedConnection);
            return;
        }
    }
}
