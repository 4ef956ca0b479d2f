/*
 * Keeps a numbered set of simulated CTs and joins them to a virtual HID server. plug() builds a
 * CT, connects its signals and calls attach(), which registers a device and stores the path the
 * server returns; detach() undoes that. A non-empty path is what marks a CT as being on the bus:
 * input reports and clock ticks skip an entry without one, and output reports are matched against
 * it. The CT signal handlers look entries up by number, so a late signal for a removed CT does
 * nothing.
 */
#include "SimHub.h"

#include "SimControl.h"
#include "VhidServer.h"

#include <QTimer>

SimHub::SimHub(const QString &memoryMapPath, QObject *parent)
    : QObject(parent), m_memoryMapPath(memoryMapPath), m_server(new VhidServer(this)),
      m_ticker(new QTimer(this)), m_control(std::make_unique<SimControl>(*this))
{
    // The clock runs from construction, so now() works before listen(), while ticks begin in
    // listen() once the socket is open.
    m_clock.start();
    m_ticker->setInterval(1);
    m_ticker->setTimerType(Qt::PreciseTimer);
    connect(m_ticker, &QTimer::timeout, this, &SimHub::tickAll);
    connect(m_server, &VhidServer::outputReport, this, &SimHub::onOutputReport);
    m_server->setControlHandler([this](const QString &command) { return control(command); });
}

SimHub::~SimHub()
{
    // CTs go before the server so that nothing reaches a dead server.
    m_entries.clear();
}

bool SimHub::listen(const QString &socketPath, QString *error)
{
    if (!m_server->listen(socketPath, error))
        return false;
    m_ticker->start();
    return true;
}

QString SimHub::socketPath() const { return m_server->socketPath(); }

int SimHub::plug(const SimCTModel &model, const QString &serial, const QString &product)
{
    const int number = m_nextNumber++;
    Entry &e = m_entries[number];
    // CT number 7 without a serial becomes "CT0007".
    const QString s = serial.isEmpty() ? QStringLiteral("CT%1").arg(number, 4, 10, QLatin1Char('0'))
                                       : serial;
    e.ct = std::make_unique<SimCT>(model, s, m_memoryMapPath);
    if (!product.isNull())
        e.ct->setProductString(product);
    e.ct->setFast(m_fast);
    e.ct->controller()->setDemoMotion(m_demo);
    SimCT *ct = e.ct.get();
    connect(ct, &SimCT::inputReport, this, [this, number](const QByteArray &report) {
        const auto it = m_entries.find(number);
        if (it != m_entries.end() && !it->second.path.isEmpty())
            m_server->sendInputReport(it->second.path, report);
    });
    // Queued: the CT asks from inside its own report handling.
    connect(ct, &SimCT::unplugRequested, this,
            [this, number](bool comeBack) { onUnplugRequested(number, comeBack); },
            Qt::QueuedConnection);
    // Not queued, so on the hub's thread the flag is set before a queued unplug request is
    // handled.
    connect(ct, &SimCT::dfuEntered, this, [this, number] {
        const auto it = m_entries.find(number);
        if (it != m_entries.end())
            it->second.inDfu = true;
    });
    attach(number);
    return number;
}

// Callers make sure the number exists, since at() throws otherwise. Coming back on the bus also
// ends the firmware update state.
void SimHub::attach(int number)
{
    Entry &e = m_entries.at(number);
    if (!e.path.isEmpty())
        return;
    e.ct->plugBack();
    e.inDfu = false;
    e.path = m_server->addDevice(SimCT::VendorId, e.ct->productId(), e.ct->serialNumber(),
                                 e.ct->productString(), SimCT::ReportLength, SimCT::ReportLength);
    emit plugged(number);
}

void SimHub::detach(int number)
{
    Entry &e = m_entries.at(number);
    if (e.path.isEmpty())
        return;
    const QString path = e.path;
    // Cleared before the reset, so that a report sent while resetting is dropped instead of
    // reaching the server.
    e.path.clear();
    e.ct->resetState();
    m_server->removeDevice(path);
    emit unplugged(number);
}

// Arrives through the event loop, so the CT may be gone by now. With comeBack false the update
// flag stays set until the next attach(); with comeBack true, attach() clears it right away.
void SimHub::onUnplugRequested(int number, bool comeBack)
{
    if (!m_entries.count(number))
        return;
    const bool dfu = m_entries.at(number).inDfu;
    detach(number);
    m_entries.at(number).inDfu = dfu;
    if (comeBack)
        attach(number);
}

bool SimHub::unplug(int number)
{
    if (!m_entries.count(number) || m_entries.at(number).path.isEmpty())
        return false;
    detach(number);
    return true;
}

bool SimHub::replug(int number)
{
    if (!m_entries.count(number))
        return false;
    // Does nothing for a CT that is already unplugged, so replug() also brings such a CT back.
    detach(number);
    attach(number);
    return true;
}

bool SimHub::remove(int number)
{
    if (!m_entries.count(number))
        return false;
    // Detaching first lets unplugged() reach its listeners while ct() still finds the CT.
    detach(number);
    m_entries.erase(number);
    return true;
}

SimCT *SimHub::ct(int number) const
{
    const auto it = m_entries.find(number);
    return it == m_entries.end() ? nullptr : it->second.ct.get();
}

QList<int> SimHub::numbers() const
{
    QList<int> list;
    for (const auto &[number, e] : m_entries)
        list.append(number);
    return list;
}

bool SimHub::isPlugged(int number) const
{
    const auto it = m_entries.find(number);
    return it != m_entries.end() && !it->second.path.isEmpty();
}

bool SimHub::inFirmwareUpdate(int number) const
{
    const auto it = m_entries.find(number);
    return it != m_entries.end() && it->second.inDfu;
}

QString SimHub::pathOf(int number) const
{
    const auto it = m_entries.find(number);
    return it == m_entries.end() ? QString() : it->second.path;
}

int SimHub::numberOf(const QString &serialOrNumber) const
{
    bool isNumber = false;
    const int n = serialOrNumber.toInt(&isNumber);
    // A CT number wins over a serial: "3" means CT 3 if there is one, otherwise a CT whose serial
    // is "3". With equal serials the lowest number is returned.
    if (isNumber && m_entries.count(n))
        return n;
    for (const auto &[number, e] : m_entries)
        if (e.ct->serialNumber() == serialOrNumber)
            return number;
    return 0;
}

void SimHub::setFast(bool fast)
{
    m_fast = fast;
    for (auto &[number, e] : m_entries)
        e.ct->setFast(fast);
}

void SimHub::setDemo(bool on)
{
    m_demo = on;
    for (auto &[number, e] : m_entries)
        e.ct->controller()->setDemoMotion(on);
}

QString SimHub::control(const QString &command) { return m_control->execute(command); }

void SimHub::onOutputReport(const QString &path, const QByteArray &report)
{
    for (auto &[number, e] : m_entries) {
        if (e.path == path) {
            e.ct->handleOutputReport(report);
            return;
        }
    }
}

void SimHub::tickAll()
{
    // The CTs share one time per pass. Their unplug requests are queued, so they run after this
    // loop and not in the middle of it.
    const qint64 t = m_clock.elapsed();
    for (auto &[number, e] : m_entries)
        if (!e.path.isEmpty())
            e.ct->tick(t);
}
