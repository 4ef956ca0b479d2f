/*
 * Runs the simulated HID server and its client backend against each other over a Unix socket, and
 * tests the threaded HidStreamReader on top of them. Devices added to the server reach the backend
 * as monitor messages, and reports sent by the server pass through an open handle, and in the
 * reader tests on to slots on the test thread. Raw clients and a hand-written peer check the
 * messages themselves, including malformed ones. init() gives every test a fresh socket path, and
 * startServer() must run before server() is used. Senders that expect every report to arrive have
 * to stay within the 64 reports a handle queues.
 */
#include "HidStreamReader.h"
#include "VhidServer.h"
#include "VhidTestPeers.h"
#include "VirtualHidBackend.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <future>
#include <thread>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using ServerThread = VhidServerThread;

// Records the server's signals on the test thread.
class ServerLog : public QObject
{
public:
    // Passing `this` as context makes the lambdas run in the thread that created the log, so the
    // lists need no lock. Entries from another thread appear only while the event loop runs, which
    // is why the tests check them with QTRY_COMPARE.
    explicit ServerLog(VhidServer *server)
    {
        connect(server, &VhidServer::outputReport, this,
                [this](const QString &path, const QByteArray &r) { outputs.append({path, r}); });
        connect(server, &VhidServer::handleOpened, this, [this](const QString &p) { opened << p; });
        connect(server, &VhidServer::handleClosed, this, [this](const QString &p) { closed << p; });
    }
    QList<QPair<QString, QByteArray>> outputs;
    QStringList opened, closed;
};

// Counts the reports a handle delivered, to see when the reader has one in hand.
class CountingHandle : public IHidHandle
{
public:
    explicit CountingHandle(std::unique_ptr<IHidHandle> inner) : m_inner(std::move(inner)) {}
    const HidDeviceInfo &info() const override { return m_inner->info(); }
    bool write(const QByteArray &r) override { return m_inner->write(r); }
    ReadResult read(QByteArray &r, int t) override
    {
        const ReadResult res = m_inner->read(r, t);
        if (res == ReadOk)
            ++reads;
        return res;
    }
    bool flush() override { return m_inner->flush(); }
    std::atomic<int> reads{0};

private:
    std::unique_ptr<IHidHandle> m_inner;
};

// Puts n into bytes 1 and 2, low byte first, and leaves byte 0, the report ID, at zero. For n =
// 300 the bytes are 0x2C and 0x01. The size has to be at least 3, and numbers above 65535 would
// wrap.
QByteArray numbered(int n, int size = 65)
{
    QByteArray r(size, '\0');
    r[1] = char(n & 0xFF);
    r[2] = char((n >> 8) & 0xFF);
    return r;
}

// The bytes go through quint8 because char may be signed: 200 would otherwise come back as a
// negative number. 0x2C and 0x01 give 44 + 256 = 300 again.
int numberOf(const QByteArray &r)
{
    return quint8(r.at(1)) | (quint8(r.at(2)) << 8);
}

// A raw protocol client, to look at the server's messages byte for byte.
using RawClient = RawVhidClient;

} // namespace

// QtTest runs init() and cleanup() around every test function and every data row, so no row sees
// devices or sockets of an earlier one. Only the environment variable set in initTestCase() stays
// for the whole run.
class TestVirtualHid : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void instanceFollowsEnvironment();
    void readSurvivesSignals();

    void parseMonitorMessage_data();
    void parseMonitorMessage();
    void serverDeviceLines_data();
    void serverDeviceLines();
    void enumeration_data();
    void enumeration();
    void arrivalAndRemoval();
    void devicesBeforeActivate();
    void twoHandlesReceiveEveryReport();
    void inputReportFitted_data();
    void inputReportFitted();
    void writePaddedOrCut_data();
    void writePaddedOrCut();
    void flushDropsQueued();
    void openUnknownDevice();
    void removalEndsBlockedRead();
    void readerDeliversInOrderAndWaits();
    void readerDeviceGone();
    void stopWhileReportPending();
    void stopFromSlot();
    void reconnectAfterLateStart();
    void serverGoneAndBack();
    void garbageFromServerIgnored();
    void slowHandleLosesNewest();
    void roles_data();
    void roles();
    void controlHandler();
    void handleClosedByClient();
    void listenRefusesLiveSocket();
    void readerHandsOverQueuedBurst_data();
    void readerHandsOverQueuedBurst();
    void readerRemovalAfterBurst();
    void stopFromSlotEndsBatch();

private:
    // Holds the socket file, so it has to outlive the server; cleanup() releases them in that
    // order.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_socket;
    // Null until startServer(), and again after a reset() that plays a server quitting. server()
    // dereferences it without a check.
    std::unique_ptr<ServerThread> m_st;
    VhidServer *server() { return m_st->server; }
    // A server with one CT, and a handle open on it (null when opening failed).
    struct OpenCt
    {
        // Members are destroyed in reverse order, so the handle closes before the backend that
        // opened it goes away.
        std::unique_ptr<VirtualHidBackend> backend;
        QString path;
        std::unique_ptr<IHidHandle> handle;
    };
    // The device is added before activate(), so it belongs to the first enumeration and nothing
    // has to wait for an ADDED message. Callers check the handle, as the error text is not passed
    // on.
    OpenCt openCt()
    {
        startServer();
        OpenCt ct;
        ct.path = server()->addDevice(0x2150, 0x0108, QStringLiteral("A"), QStringLiteral("CT"));
        ct.backend = std::make_unique<VirtualHidBackend>(m_socket);
        ct.backend->activate();
        QString error;
        ct.handle = ct.backend->open(ct.path, &error);
        return ct;
    }
    // May be called again in the same test after m_st was reset; the new server then listens on
    // the same path.
    void startServer()
    {
        m_st = std::make_unique<ServerThread>();
        QString error;
        QVERIFY2(server()->listen(m_socket, &error), qPrintable(error));
    }
};

// Runs before all other tests, so the first instance() call already finds the variable and chooses
// the virtual backend. Nothing has to listen at that path.
void TestVirtualHid::initTestCase()
{
    qputenv("TPX_CT_SIM", "/tmp/tpx-test-no-such.sock");
}

void TestVirtualHid::instanceFollowsEnvironment()
{
    auto *virt = dynamic_cast<VirtualHidBackend *>(&IHidBackend::instance());
    QVERIFY(virt);
    QCOMPARE(virt->socketPath(), QStringLiteral("/tmp/tpx-test-no-such.sock"));
    VirtualHidBackend other(m_socket);
    // The override is a plain pointer to a local object, so it must be withdrawn before the
    // function ends. Setting nullptr brings back the same default object as before, not a new one.
    IHidBackend::setInstance(&other);
    QCOMPARE(&IHidBackend::instance(), &other);
    IHidBackend::setInstance(nullptr);
    QCOMPARE(&IHidBackend::instance(), virt);
}

void TestVirtualHid::readSurvivesSignals()
{
    // A signal that interrupts a waiting read is not a removal.
    struct sigaction sa{}, old{};
    // An empty handler is needed because the default action of SIGUSR1 ends the process.
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: poll() returns EINTR
    QVERIFY(::sigaction(SIGUSR1, &sa, &old) == 0);
    // Puts the old handler back on every way out, including a failed check.
    const auto restore = qScopeGuard([&] { ::sigaction(SIGUSR1, &old, nullptr); });

    startServer();
    const QString path = server()->addDevice(0x2150, 0x0108, QStringLiteral("A"), QStringLiteral("CT"));
    VirtualHidBackend backend(m_socket);
    backend.activate();
    QString error;
    auto h = backend.open(path, &error);
    QVERIFY(h);
    std::atomic<bool> reading{false};
    pthread_t reader{};
    auto result = std::async(std::launch::async, [&] {
        // The thread ID is stored before the flag is set. The test thread reads it only after
        // seeing the flag, so the atomic also orders the access to this plain variable.
        reader = pthread_self();
        QByteArray r;
        reading = true;
        const auto res = h->read(r, 30000);
        // Any failure becomes zero or a negative number, which cannot be mistaken for the expected
        // 7.
        return res == IHidHandle::ReadOk ? numberOf(r) : -int(res);
    });
    QTRY_VERIFY(reading.load());
    // The flag only says that the read is about to begin. Repeating the signal and yielding in
    // between makes it likely that some arrive while the read is really waiting.
    for (int i = 0; i < 20; ++i) {
        ::pthread_kill(reader, SIGUSR1);
        QThread::yieldCurrentThread();
    }
    // The report is sent only after the signals, so a read that had given up on one of them could
    // not return 7.
    server()->sendInputReport(path, numbered(7));
    QCOMPARE(result.get(), 7);
}

// A Unix socket address holds only about a hundred bytes of path, so the directory sits directly
// under the temporary directory and has a short name.
void TestVirtualHid::init()
{
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vhid-XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_socket = m_dir->filePath(QStringLiteral("ct.sock"));
}

// The server goes first, while the directory with its socket file still exists.
void TestVirtualHid::cleanup()
{
    m_st.reset();
    m_dir.reset();
}

// A device line holds path, vendor and product ID in hex, input and output length in decimal,
// serial and product. The product comes last because it may contain spaces. A serial of "-" means
// none.
void TestVirtualHid::parseMonitorMessage_data()
{
    using M = VirtualHidBackend::MonitorMessage;
    QTest::addColumn<QByteArray>("msg");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("vid");
    QTest::addColumn<int>("pid");
    QTest::addColumn<int>("inLen");
    QTest::addColumn<int>("outLen");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("product");

    QTest::newRow("device") << QByteArray("DEVICE vhid1 2150 0108 65 65 A1B2 LK250 CT") << int(M::Device)
                            << "vhid1" << 0x2150 << 0x0108 << 65 << 65 << "A1B2" << "LK250 CT";
    QTest::newRow("added") << QByteArray("ADDED p9 04d8 fe04 33 17 - Tool") << int(M::Added)
                           << "p9" << 0x04d8 << 0xfe04 << 33 << 17 << "" << "Tool";
    QTest::newRow("empty product") << QByteArray("DEVICE a 2150 0103 65 65 S1 ") << int(M::Device)
                                   << "a" << 0x2150 << 0x0103 << 65 << 65 << "S1" << "";
    QTest::newRow("no space after serial") << QByteArray("DEVICE a 2150 0103 65 65 S1") << int(M::Device)
                                           << "a" << 0x2150 << 0x0103 << 65 << 65 << "S1" << "";
    // Exactly one space ends the serial. Everything after it belongs to the product, so the second
    // space and the trailing one are kept.
    QTest::newRow("product keeps spaces") << QByteArray("DEVICE a 2150 0103 65 65 S1  x  y ") << int(M::Device)
                                          << "a" << 0x2150 << 0x0103 << 65 << 65 << "S1" << " x  y ";
    // ADDED is one letter shorter than DEVICE, and a second space that lines the columns up is
    // accepted before the path.
    QTest::newRow("aligned ADDED") << QByteArray("ADDED  b 2150 0103 65 65 - P") << int(M::Added)
                                   << "b" << 0x2150 << 0x0103 << 65 << 65 << "" << "P";
    QTest::newRow("removed") << QByteArray("REMOVED vhid3") << int(M::Removed)
                             << "vhid3" << 0 << 0 << 0 << 0 << "" << "";
    QTest::newRow("end") << QByteArray("END") << int(M::End) << "" << 0 << 0 << 0 << 0 << "" << "";
    const int bad = int(M::Invalid);
    // For the rows from here on only the kind is compared; the remaining columns are filled in
    // because every row needs them.
    QTest::newRow("empty") << QByteArray() << bad << "" << 0 << 0 << 0 << 0 << "" << "";
    QTest::newRow("unknown") << QByteArray("HELLO") << bad << "" << 0 << 0 << 0 << 0 << "" << "";
    QTest::newRow("too few fields") << QByteArray("DEVICE a 2150 0103 65") << bad << "" << 0 << 0 << 0 << 0 << "" << "";
    QTest::newRow("bad vid") << QByteArray("DEVICE a zz50 0103 65 65 s p") << bad << "" << 0 << 0 << 0 << 0 << "" << "";
    // Five hex digits do not fit a 16-bit ID. The message has to be refused, not shortened to
    // 2150.
    QTest::newRow("vid too long") << QByteArray("DEVICE a 12150 0103 65 65 s p") << bad << "" << 0 << 0 << 0 << 0 << "" << "";
    QTest::newRow("zero length") << QByteArray("DEVICE a 2150 0103 0 65 s p") << bad << "" << 0 << 0 << 0 << 0 << "" << "";
    QTest::newRow("negative length") << QByteArray("DEVICE a 2150 0103 65 -1 s p") << bad << "" << 0 << 0 << 0 << 0 << "" << "";
    // Lengths have an upper bound as well, so a peer cannot make the client work with huge report
    // sizes.
    QTest::newRow("huge length") << QByteArray("DEVICE a 2150 0103 999999999 65 s p") << bad << "" << 0 << 0 << 0 << 0 << "" << "";
    QTest::newRow("removed without path") << QByteArray("REMOVED ") << bad << "" << 0 << 0 << 0 << 0 << "" << "";
    QTest::newRow("END with junk") << QByteArray("END!") << bad << "" << 0 << 0 << 0 << 0 << "" << "";
    // The length is given because the data contains a zero byte: 7 characters and 3 binary bytes
    // make 10.
    QTest::newRow("binary") << QByteArray("DEVICE \0\xff\x01", 10) << bad << "" << 0 << 0 << 0 << 0 << "" << "";
}

// Compares only what the kind fills in: the device info for DEVICE and ADDED, the separate path
// for REMOVED. END and invalid messages promise nothing about either.
void TestVirtualHid::parseMonitorMessage()
{
    QFETCH(QByteArray, msg);
    QFETCH(int, kind);
    HidDeviceInfo info;
    QString path;
    const auto got = VirtualHidBackend::parseMonitorMessage(msg, &info, &path);
    QCOMPARE(int(got), kind);
    using M = VirtualHidBackend::MonitorMessage;
    if (got == M::Device || got == M::Added) {
        QTEST(info.path, "path");
        QTEST(int(info.vendorId), "vid");
        QTEST(int(info.productId), "pid");
        QTEST(info.inputReportLength, "inLen");
        QTEST(info.outputReportLength, "outLen");
        QTEST(info.serialNumber, "serial");
        QTEST(info.productString, "product");
    } else if (got == M::Removed) {
        QTEST(path, "path");
    }
}

// A new server numbers its paths from vhid1, so the two devices of each row have predictable
// names. The lines are compared byte for byte, as they are the protocol.
void TestVirtualHid::serverDeviceLines_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<QByteArray>("added");
    QTest::newRow("full") << "A1B2" << "LK250 CT" << QByteArray("DEVICE vhid1 2150 0108 65 33 A1B2 LK250 CT")
                          << QByteArray("ADDED vhid2 2150 0108 65 33 A1B2 LK250 CT");
    // The space after "-" stays although the product is empty.
    QTest::newRow("no serial, no product") << "" << "" << QByteArray("DEVICE vhid1 2150 0108 65 33 - ")
                                           << QByteArray("ADDED vhid2 2150 0108 65 33 - ");
    // A space inside the serial would end the field early and push the rest into the product, so
    // the server sends an underscore instead.
    QTest::newRow("serial with space") << "A B" << "P" << QByteArray("DEVICE vhid1 2150 0108 65 33 A_B P")
                                       << QByteArray("ADDED vhid2 2150 0108 65 33 A_B P");
}

// A device present when the monitor connects is listed as DEVICE before END, and one added later
// is announced as ADDED. The removal then carries only the path.
void TestVirtualHid::serverDeviceLines()
{
    QFETCH(QString, serial);
    QFETCH(QString, product);
    startServer();
    const QString first = server()->addDevice(0x2150, 0x0108, serial, product, 65, 33);
    RawClient monitor(m_socket);
    QVERIFY(monitor.send("MONITOR"));
    QTEST(monitor.next(), "device");
    QCOMPARE(monitor.next(), QByteArray("END"));
    const QString second = server()->addDevice(0x2150, 0x0108, serial, product, 65, 33);
    // The same IDs and serial still give a new path: the path identifies the device, not its
    // description.
    QVERIFY(second != first);
    QTEST(monitor.next(), "added");
    server()->removeDevice(first);
    QCOMPARE(monitor.next(), "REMOVED " + first.toUtf8());
}

void TestVirtualHid::enumeration_data()
{
    QTest::addColumn<int>("vid");
    QTest::addColumn<int>("pid");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("product");
    QTest::addColumn<int>("inLen");
    QTest::addColumn<int>("outLen");
    QTest::newRow("CT") << 0x2150 << 0x0108 << "A1B2" << "LK250 CT" << 65 << 65;
    QTest::newRow("empty product") << 0x2150 << 0x0103 << "S1" << "" << 65 << 65;
    QTest::newRow("no serial") << 0x0483 << 0x5751 << "" << "Some Tool" << 33 << 17;
    QTest::newRow("spaces in product") << 0x04d8 << 0xfe04 << "X" << "  two  spaces " << 65 << 9;
}

// Sends the device description through the server and the backend's parser and expects it back
// unchanged. The unrelated device added first shows that the list keeps the order of arrival.
void TestVirtualHid::enumeration()
{
    QFETCH(int, vid);
    QFETCH(int, pid);
    QFETCH(QString, serial);
    QFETCH(QString, product);
    QFETCH(int, inLen);
    QFETCH(int, outLen);
    startServer();
    const QString other = server()->addDevice(0x1234, 0x5678, QStringLiteral("o"), QStringLiteral("Other"));
    const QString path = server()->addDevice(quint16(vid), quint16(pid), serial, product, inLen, outLen);

    VirtualHidBackend backend(m_socket);
    backend.activate();
    // No event loop has run since activate(), so the connection has to be made before activate()
    // returns.
    QVERIFY(backend.isConnected());
    const QList<HidDeviceInfo> list = backend.devices();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).path, other);
    const HidDeviceInfo &d = list.at(1);
    QCOMPARE(d.path, path);
    QCOMPARE(int(d.vendorId), vid);
    QCOMPARE(int(d.productId), pid);
    QCOMPARE(d.serialNumber, serial);
    QCOMPARE(d.productString, product);
    QCOMPARE(d.inputReportLength, inLen);
    QCOMPARE(d.outputReportLength, outLen);
}

void TestVirtualHid::arrivalAndRemoval()
{
    startServer();
    VirtualHidBackend backend(m_socket);
    QSignalSpy changed(&backend, &IHidBackend::devicesChanged);
    backend.activate();
    QVERIFY(backend.devices().isEmpty());

    const QString a = server()->addDevice(0x2150, 0x0108, QStringLiteral("A"), QStringLiteral("CT A"));
    // Later arrivals come in through the event loop, so the list has to be polled instead of
    // compared at once.
    QTRY_COMPARE(backend.devices().size(), 1);
    QVERIFY(changed.count() >= 1);
    const QString b = server()->addDevice(0x2150, 0x0103, QStringLiteral("B"), QStringLiteral("CT B"));
    QTRY_COMPARE(backend.devices().size(), 2);
    QCOMPARE(backend.devices().at(1).path, b);

    // Taken just before the removal, so that signals from the two arrivals cannot satisfy the
    // check below.
    const int before = changed.count();
    server()->removeDevice(a);
    QTRY_COMPARE(backend.devices().size(), 1);
    QCOMPARE(backend.devices().at(0).path, b);
    QVERIFY(changed.count() > before);
    server()->removeDevice(b);
    QTRY_VERIFY(backend.devices().isEmpty());
}

// Without activate() the backend must still be able to list the devices and open one of them.
void TestVirtualHid::devicesBeforeActivate()
{
    startServer();
    const QString a = server()->addDevice(0x2150, 0x0108, QStringLiteral("A"), QStringLiteral("CT"));
    VirtualHidBackend backend(m_socket);
    const QList<HidDeviceInfo> list = backend.devices();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).path, a);
    QString error;
    auto h = backend.open(a, &error);
    QVERIFY2(h, qPrintable(error));
}

// Reports are broadcast: both handles on a device get the full sequence, and neither takes reports
// away from the other.
void TestVirtualHid::twoHandlesReceiveEveryReport()
{
    startServer();
    const QString path = server()->addDevice(0x2150, 0x0108, QStringLiteral("A"), QStringLiteral("CT"));
    VirtualHidBackend backend(m_socket);
    backend.activate();
    QString error;
    auto h1 = backend.open(path, &error);
    QVERIFY2(h1, qPrintable(error));
    auto h2 = backend.open(path, &error);
    QVERIFY2(h2, qPrintable(error));
    QCOMPARE(server()->openHandleCount(path), 2);
    QCOMPARE(h1->info().path, path);
    QCOMPARE(h1->info().inputReportLength, 65);

    constexpr int Count = 200;
    // Paced like a device: never more than a hidraw queue (64) ahead of the slower handle.
    std::atomic<int> taken{0};
    std::atomic<bool> quit{false};
    std::thread producer([&] {
        for (int i = 0; i < Count && !quit; ++i) {
            // With nothing taken yet, reports 0 to 63 go out and number 64 waits until both
            // handles have read report 0. The loop also watches quit, or a failed check would
            // leave it spinning for ever.
            while (i - taken.load() >= 64 && !quit)
                QThread::yieldCurrentThread();
            server()->sendInputReport(path, numbered(i));
        }
    });
    // A failed check returns from the function early, and destroying a std::thread that was not
    // joined terminates the program. The guard is declared after the thread, so it runs before the
    // thread object is destroyed.
    const auto joinProducer = qScopeGuard([&] {
        quit = true;
        producer.join();
    });
    QByteArray r;
    for (int i = 0; i < Count; ++i) {
        QCOMPARE(h1->read(r, 5000), IHidHandle::ReadOk);
        QCOMPARE(numberOf(r), i);
        QCOMPARE(r.size(), 65);
        QCOMPARE(h2->read(r, 5000), IHidHandle::ReadOk);
        QCOMPARE(numberOf(r), i);
        ++taken;
    }
    // A zero timeout asks only for what is already queued; a report here would be a duplicate.
    QCOMPARE(h1->read(r, 0), IHidHandle::ReadTimeout);
}

// The device is created with an input length of 9. Three bytes gain six zeros, nine stay as they
// are, and of sixteen only the first nine arrive.
void TestVirtualHid::inputReportFitted_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("short, padded") << QByteArray("\x00\x01\x02", 3) << QByteArray("\x00\x01\x02", 3) + QByteArray(6, '\0');
    QTest::newRow("exact") << QByteArray("012345678") << QByteArray("012345678");
    QTest::newRow("long, cut") << QByteArray("0123456789ABCDEF") << QByteArray("012345678");
}

void TestVirtualHid::inputReportFitted()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, expected);
    startServer();
    const QString path = server()->addDevice(0x2150, 0x0108, QStringLiteral("A"), QStringLiteral("CT"), 9, 65);
    VirtualHidBackend backend(m_socket);
    backend.activate();
    QString error;
    auto h = backend.open(path, &error);
    QVERIFY2(h, qPrintable(error));
    server()->sendInputReport(path, sent);
    QByteArray r;
    QCOMPARE(h->read(r, 5000), IHidHandle::ReadOk);
    QCOMPARE(r, expected);
}

void TestVirtualHid::writePaddedOrCut_data()
{
    QTest::addColumn<int>("outLen");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("expected");
    // 3 bytes and 62 zeros make the output length of 65.
    QTest::newRow("short, padded") << 65 << QByteArray("\x00\x07\x0f", 3) << QByteArray("\x00\x07\x0f", 3) + QByteArray(62, '\0');
    // The literal is split because a hex escape takes in every hex digit that follows; in one
    // piece, A to D would become part of the \x00.
    QTest::newRow("exact") << 5 << QByteArray("\x00" "ABCD", 5) << QByteArray("\x00" "ABCD", 5);
    QTest::newRow("long, cut") << 5 << QByteArray("\x00" "ABCDEFG", 8) << QByteArray("\x00" "ABCD", 5);
    QTest::newRow("empty") << 4 << QByteArray() << QByteArray(4, '\0');
}

// Written reports have to reach the server at exactly the device's output length. This is checked
// first through the backend's handle and then with a raw client that sends the wrong size.
void TestVirtualHid::writePaddedOrCut()
{
    QFETCH(int, outLen);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, expected);
    startServer();
    ServerLog log(server());
    const QString path = server()->addDevice(0x2150, 0x0108, QStringLiteral("A"), QStringLiteral("CT"), 65, outLen);
    VirtualHidBackend backend(m_socket);
    backend.activate();
    QString error;
    auto h = backend.open(path, &error);
    QVERIFY2(h, qPrintable(error));
    QVERIFY(h->write(written));
    QTRY_COMPARE(log.outputs.size(), 1);
    QCOMPARE(log.outputs.at(0).first, path);
    QCOMPARE(log.outputs.at(0).second, expected);

    // A peer that pads differently: the server fits whatever arrives.
    RawClient raw(m_socket);
    QVERIFY(raw.send("OPEN " + path.toUtf8()));
    QCOMPARE(raw.next(), QByteArray("OK"));
    // An empty message is replaced by a zero byte, since the receiver of a zero-length packet
    // cannot tell it from a closed connection. The other rows get three extra bytes: for the
    // 5-byte row, 8 bytes arrive and must be cut to 5.
    QVERIFY(raw.send(written.isEmpty() ? QByteArray(1, '\0') : written + "XYZ"));
    QTRY_COMPARE(log.outputs.size(), 2);
    QCOMPARE(log.outputs.at(1).second.size(), outLen);
}

// Of ten queued reports one is read and flush() throws away the other nine. Report 42 must then
// arrive as the next one, so flushing neither closes the handle nor swallows later reports.
void TestVirtualHid::flushDropsQueued()
{
    startServer();
    const QString path = server()->addDevice(0x2150, 0x0108, QStringLiteral("A"), QStringLiteral("CT"));
    VirtualHidBackend backend(m_socket);
    backend.activate();
    QString error;
    auto h = backend.open(path, &error);
    QVERIFY(h);
    for (int i = 0; i < 10; ++i)
        server()->sendInputReport(path, numbered(i));
    QByteArray r;
    QCOMPARE(h->read(r, 5000), IHidHandle::ReadOk); // the server has sent them all
    QVERIFY(h->flush());
    // The zero timeout matters: a longer wait would only slow the test, and anything returned here
    // would be a report that survived the flush.
    QCOMPARE(h->read(r, 0), IHidHandle::ReadTimeout);
    server()->sendInputReport(path, numbered(42));
    QCOMPARE(h->read(r, 5000), IHidHandle::ReadOk);
    QCOMPARE(numberOf(r), 42);
}

void TestVirtualHid::openUnknownDevice()
{
    startServer();
    VirtualHidBackend backend(m_socket);
    backend.activate();
    QString error;
    QVERIFY(!backend.open(QStringLiteral("vhid99"), &error));
    QVERIFY(!error.isEmpty());

    RawClient raw(m_socket);
    QVERIFY(raw.send("OPEN vhid99"));
    QVERIFY(raw.next().startsWith("ERR "));
    // The refusal ends the connection; "<closed>" is what the raw client returns for that.
    QCOMPARE(raw.next(), QByteArray("<closed>"));
}

// Removing the device must wake a read that still has most of its 30 seconds left, and wake it
// with ReadGone, not with a timeout.
void TestVirtualHid::removalEndsBlockedRead()
{
    startServer();
    const QString path = server()->addDevice(0x2150, 0x0108, QStringLiteral("A"), QStringLiteral("CT"));
    VirtualHidBackend backend(m_socket);
    backend.activate();
    QString error;
    auto h = backend.open(path, &error);
    QVERIFY(h);
    std::atomic<bool> reading{false};
    auto result = std::async(std::launch::async, [&] {
        QByteArray r;
        reading = true;
        return h->read(r, 30000);
    });
    QTRY_VERIFY(reading.load());
    server()->removeDevice(path);
    QCOMPARE(result.get(), IHidHandle::ReadGone);
    QByteArray r;
    // The state is final: later reads, writes and flushes on this handle fail as well, and the
    // server no longer counts it as open.
    QCOMPARE(h->read(r, 0), IHidHandle::ReadGone);
    QVERIFY(!h->write(QByteArray(65, '\0')));
    QVERIFY(!h->flush());
    QCOMPARE(server()->openHandleCount(path), 0);
}

void TestVirtualHid::readerDeliversInOrderAndWaits()
{
    startServer();
    const QString path = server()->addDevice(0x2150, 0x0108, QStringLiteral("A"), QStringLiteral("CT"));
    VirtualHidBackend backend(m_socket);
    backend.activate();
    QString error;
    auto inner = backend.open(path, &error);
    QVERIFY(inner);
    auto counting = std::make_unique<CountingHandle>(std::move(inner));
    // The reader takes ownership of the counting handle. This plain pointer stays valid as long as
    // the reader exists.
    CountingHandle *handle = counting.get();
    HidStreamReader reader(std::move(counting));
    QCOMPARE(reader.info().path, path);

    constexpr int Count = 1000;
    QList<int> got;
    int readAhead = 0;
    std::atomic<int> handled{0};
    // The slot runs on the test thread, so got and readAhead need no lock. In the slot for the
    // n-th report exactly n reads may have happened; one more would mean that the reader went on
    // without waiting.
    connect(&reader, &HidStreamReader::reportReceived, this, [&](const QByteArray &r) {
        QVERIFY(QThread::currentThread() == thread());
        got << numberOf(r);
        // The reader holds on until this slot returns: it has read nothing beyond this report.
        if (handle->reads.load() != got.size())
            ++readAhead;
        ++handled;
    });
    reader.start();
    QVERIFY(reader.isRunning());
    // Paced like a device: never more than the server's queue (64) ahead of the reader.
    std::atomic<bool> quit{false};
    std::thread producer([&] {
        for (int i = 0; i < Count && !quit; ++i) {
            // With nothing handled, 61 reports (0 to 60) go out before the producer waits, which
            // keeps below the queue of 64. A dropped report would break the sequence check.
            while (i - handled.load() > 60 && !quit)
                QThread::yieldCurrentThread();
            server()->sendInputReport(path, numbered(i));
        }
    });
    const auto joinProducer = qScopeGuard([&] {
        quit = true;
        producer.join();
    });
    // Waiting this way runs the event loop, without which no report would be delivered.
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), Count, 30000);
    QCOMPARE(readAhead, 0);
    for (int i = 0; i < Count; ++i)
        QCOMPARE(got.at(i), i);
    reader.stop();
    QVERIFY(!reader.isRunning());
    reader.stop(); // idempotent
}

void TestVirtualHid::readerDeviceGone()
{
    startServer();
    const QString path = server()->addDevice(0x2150, 0x0108, QStringLiteral("A"), QStringLiteral("CT"));
    VirtualHidBackend backend(m_socket);
    backend.activate();
    QString error;
    auto h = backend.open(path, &error);
    QVERIFY(h);
    HidStreamReader reader(std::move(h));
    QSignalSpy reports(&reader, &HidStreamReader::reportReceived);
    QSignalSpy gone(&reader, &HidStreamReader::deviceGone);
    reader.start();
    for (int i = 0; i < 3; ++i)
        server()->sendInputReport(path, numbered(i));
    // All three have to be delivered before the removal, so that the count at the end shows
    // whether anything arrived afterwards.
    QTRY_COMPARE(reports.count(), 3);
    server()->removeDevice(path);
    QTRY_COMPARE(gone.count(), 1);
    // Nobody called stop(): the reader has to end by itself once the device is gone, and say so
    // exactly once.
    QVERIFY(!reader.isRunning());
    QCOMPARE(reports.count(), 3);
}

// Stopping must not hang while the reader waits for a slot that cannot run, because the thread
// calling stop() is the one that would run it. The report in hand is given up, not delivered late.
void TestVirtualHid::stopWhileReportPending()
{
    startServer();
    const QString path = server()->addDevice(0x2150, 0x0108, QStringLiteral("A"), QStringLiteral("CT"));
    VirtualHidBackend backend(m_socket);
    backend.activate();
    QString error;
    auto inner = backend.open(path, &error);
    QVERIFY(inner);
    auto counting = std::make_unique<CountingHandle>(std::move(inner));
    CountingHandle *handle = counting.get();
    HidStreamReader reader(std::move(counting));
    QSignalSpy reports(&reader, &HidStreamReader::reportReceived);
    reader.start();
    server()->sendInputReport(path, numbered(1));
    server()->sendInputReport(path, numbered(2));
    // Without running this thread's event loop, wait until the reader holds the report and
    // waits for this thread to handle it; then stop it.
    QDeadlineTimer deadline(10000);
    while (handle->reads.load() < 1 && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    // The second report is still in the handle's queue, as the reader takes no more before the
    // first is handled.
    QCOMPARE(handle->reads.load(), 1);
    reader.stop();
    QVERIFY(!reader.isRunning());
    // Gives a delivery left in the event queue the chance to show up; after stop() none may.
    QCoreApplication::processEvents();
    QCOMPARE(reports.count(), 0);
    QCOMPARE(handle->reads.load(), 1);

    // It can start again and goes on with the next report.
    reader.start();
    // Report 1 is lost with the stop, while report 2 was never read and so comes first after the
    // restart.
    QTRY_COMPARE(reports.count(), 1);
    QCOMPARE(numberOf(reports.at(0).at(0).toByteArray()), 2);
}

void TestVirtualHid::stopFromSlot()
{
    startServer();
    const QString path = server()->addDevice(0x2150, 0x0108, QStringLiteral("A"), QStringLiteral("CT"));
    VirtualHidBackend backend(m_socket);
    backend.activate();
    QString error;
    auto h = backend.open(path, &error);
    QVERIFY(h);
    // Allocated on the heap because the slot asks for its deletion. The QPointer turns null when
    // that has happened, which is what the test waits for.
    auto *reader = new HidStreamReader(std::move(h));
    QPointer<HidStreamReader> guard(reader);
    int handled = 0;
    connect(reader, &HidStreamReader::reportReceived, this, [&] {
        ++handled;
        // The reader is waiting for this very slot to return, so a stop() that simply waited for
        // the reader would block for ever. The second report must not reach the slot after it.
        reader->stop();
        reader->deleteLater();
    });
    reader->start();
    server()->sendInputReport(path, numbered(1));
    server()->sendInputReport(path, numbered(2));
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(handled, 1);
}

// activate() without a server is not an error: the backend stays disconnected with an empty list
// and keeps trying. No second activate() is needed when the server appears.
void TestVirtualHid::reconnectAfterLateStart()
{
    VirtualHidBackend backend(m_socket);
    QSignalSpy changed(&backend, &IHidBackend::devicesChanged);
    backend.activate();
    QVERIFY(!backend.isConnected());
    QVERIFY(backend.devices().isEmpty());
    QString error;
    QVERIFY(!backend.open(QStringLiteral("vhid1"), &error));

    startServer();
    const QString path = server()->addDevice(0x2150, 0x0108, QStringLiteral("A"), QStringLiteral("CT"));
    QTRY_COMPARE(backend.devices().size(), 1);
    QVERIFY(backend.isConnected());
    QVERIFY(changed.count() >= 1);
    auto h = backend.open(path, &error);
    QVERIFY2(h, qPrintable(error));
}

// When the server goes away its devices leave the list, and a new server on the same path is found
// again without help.
void TestVirtualHid::serverGoneAndBack()
{
    startServer();
    server()->addDevice(0x2150, 0x0108, QStringLiteral("A"), QStringLiteral("CT"));
    VirtualHidBackend backend(m_socket);
    QSignalSpy changed(&backend, &IHidBackend::devicesChanged);
    backend.activate();
    QCOMPARE(backend.devices().size(), 1);

    m_st.reset(); // the simulator quits
    QTRY_VERIFY(backend.devices().isEmpty());
    // The spy was attached before activate(), so one signal in total means that the first
    // enumeration sent none and the lost server sent a single one.
    QCOMPARE(changed.count(), 1);

    startServer();
    server()->addDevice(0x2150, 0x0103, QStringLiteral("B"), QStringLiteral("CT B"));
    QTRY_COMPARE(backend.devices().size(), 1);
    // The new server may reuse the old path, so the serial is what tells the new device from the
    // old one.
    QCOMPARE(backend.devices().at(0).serialNumber, QStringLiteral("B"));
    QVERIFY(changed.count() >= 2);
}

void TestVirtualHid::garbageFromServerIgnored()
{
    // A peer that sends garbage among valid messages, on the monitor and on a handle.
    const QByteArray native = m_socket.toLocal8Bit();
    // A sequenced packet socket keeps message boundaries, so every send below arrives as one
    // message, however malformed.
    const int lfd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    QVERIFY(::bind(lfd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0);
    QVERIFY(::listen(lfd, 8) == 0);

    std::promise<void> done;
    // Plays the server: the first connection is the monitor, the next two are handles. It waits
    // for the promise before closing, so the test decides when everything disappears.
    std::thread peer([&, finished = done.get_future()]() mutable {
        const int mon = ::accept(lfd, nullptr, nullptr);
        char buf[256];
        [[maybe_unused]] auto n = ::recv(mon, buf, sizeof(buf), 0); // MONITOR
        // Only "good", listed before END, and "second", announced by ADDED, may end up in the
        // device list. A DEVICE line after END, the removal of an unknown path and the 10000-byte
        // message must all leave it alone.
        const QList<QByteArray> monitorMessages = {
            QByteArray(), "HELLO", "DEVICE", "DEVICE x zz 0108 65 65 s p",
            "DEVICE a 2150 0108 0 65 s p", "DEVICE b 2150 0108 999999999 65 s p",
            QByteArray("\0\x01\xff\xfe", 4), QByteArray(10000, 'D'), "REMOVED", "REMOVED nothere",
            "DEVICE good 2150 0108 65 65 SER Prod", "END", "END", "DEVICE late 2150 0108 65 65 s p",
            "ADDED", "ADDED x 2150", "ADDED second 2150 0103 65 65 - ", "REMOVED   "};
        for (const QByteArray &m : monitorMessages)
            vhid::sendPacket(mon, m, 2000);
        // A handle that gets a short and a long report, and one refused with an odd answer.
        for (int i = 0; i < 2; ++i) {
            const int h = ::accept(lfd, nullptr, nullptr);
            const ssize_t len = ::recv(h, buf, sizeof(buf), 0);
            const QByteArray open(buf, len > 0 ? len : 0);
            if (open == "OPEN good") {
                vhid::sendPacket(h, "OK", 2000);
                vhid::sendPacket(h, QByteArray("\x00\x05", 2), 2000);
                vhid::sendPacket(h, QByteArray(100, '\x07'), 2000);
                // Keeps the handle's connection open until the test has read both reports; closing
                // it would count as a removal.
                finished.wait();
            } else {
                // An answer that is neither OK nor ERR has to be taken as a refusal.
                vhid::sendPacket(h, "MAYBE", 2000);
            }
            ::close(h);
        }
        finished.wait();
        ::close(mon);
    });

    // Releases and joins the peer when a check fails halfway; without the join, destroying the
    // thread would terminate the program.
    auto finish = qScopeGuard([&] {
        done.set_value();
        peer.join();
        ::close(lfd);
    });
    VirtualHidBackend backend(m_socket);
    backend.activate();
    QTRY_COMPARE(backend.devices().size(), 2);
    QCOMPARE(backend.devices().at(0).path, QStringLiteral("good"));
    QCOMPARE(backend.devices().at(0).serialNumber, QStringLiteral("SER"));
    QCOMPARE(backend.devices().at(1).path, QStringLiteral("second"));
    QCOMPARE(backend.devices().at(1).productString, QString());

    QString error;
    auto h = backend.open(QStringLiteral("good"), &error);
    QVERIFY2(h, qPrintable(error));
    QByteArray r;
    QCOMPARE(h->read(r, 5000), IHidHandle::ReadOk);
    // The two-byte report is padded with 63 zeros to the announced 65, and the one of 100 bytes
    // below is cut to 65.
    QCOMPARE(r, QByteArray("\x00\x05", 2) + QByteArray(63, '\0'));
    QCOMPARE(h->read(r, 5000), IHidHandle::ReadOk);
    QCOMPARE(r, QByteArray(65, '\x07'));
    QVERIFY(!backend.open(QStringLiteral("second"), &error));
    QVERIFY(!error.isEmpty());
    // The same steps follow by hand, because the checks after them need the peer gone. The guard
    // must be dismissed first: setting the promise a second time throws.
    finish.dismiss();
    done.set_value();
    peer.join();
    ::close(lfd);
    QCOMPARE(h->read(r, 5000), IHidHandle::ReadGone);
    QTRY_VERIFY(backend.devices().isEmpty());
}

// Sends 5000 reports without reading any and then drains the handle. Exactly the reports 0 to 63
// must be left, so the oldest are kept, and the server must neither block nor close the handle.
void TestVirtualHid::slowHandleLosesNewest()
{
    startServer();
    const QString path = server()->addDevice(0x2150, 0x0108, QStringLiteral("A"), QStringLiteral("CT"));
    VirtualHidBackend backend(m_socket);
    backend.activate();
    QString error;
    auto slow = backend.open(path, &error);
    QVERIFY(slow);
    // A handle that does not read (as the command handle between commands) must not hold
    // the server up; like hidraw's queue it keeps the 64 unread reports and loses the newer.
    constexpr int Count = 5000;
    for (int i = 0; i < Count; ++i)
        server()->sendInputReport(path, numbered(i));
    QByteArray r;
    QList<int> got;
    // Half a second without a report counts as the end of the queue.
    while (slow->read(r, 500) == IHidHandle::ReadOk)
        got << numberOf(r);
    QCOMPARE(got.size(), 64);
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(got.at(i), i);
    QCOMPARE(server()->openHandleCount(path), 1);
}

// The first message of a connection chooses its role. Each message here is refused with its own
// text.
void TestVirtualHid::roles_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("unknown role") << QByteArray("HELLO") << QByteArray("ERR unknown role");
    // One space is sent instead of a zero-length packet, which would look like a closed
    // connection.
    QTest::newRow("empty first message") << QByteArray(1, ' ') << QByteArray("ERR unknown role");
    QTest::newRow("control without handler") << QByteArray("CONTROL") << QByteArray("ERR control not supported");
    QTest::newRow("open unknown") << QByteArray("OPEN nowhere") << QByteArray("ERR no such device");
}

void TestVirtualHid::roles()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, reply);
    startServer();
    RawClient c(m_socket);
    QVERIFY(c.send(first));
    QCOMPARE(c.next(), reply);
    QCOMPARE(c.next(), QByteArray("<closed>"));
}

// A control connection hands every later message to the handler and sends its return value back
// unchanged. CONTROL itself gets no reply, so the first answer read belongs to "ping". An ERR from
// the handler does not close the connection, as it would for a refused role.
void TestVirtualHid::controlHandler()
{
    startServer();
    server()->setControlHandler([](const QString &cmd) {
        return cmd == QLatin1String("ping") ? QStringLiteral("OK pong") : QStringLiteral("ERR unknown command");
    });
    RawClient c(m_socket);
    QVERIFY(c.send("CONTROL"));
    QVERIFY(c.send("ping"));
    QCOMPARE(c.next(), QByteArray("OK pong"));
    QVERIFY(c.send("jump"));
    QCOMPARE(c.next(), QByteArray("ERR unknown command"));
}

// Destroying the handle is what closes it. The server has to notice and report it, but the device
// itself stays.
void TestVirtualHid::handleClosedByClient()
{
    startServer();
    ServerLog log(server());
    const QString path = server()->addDevice(0x2150, 0x0108, QStringLiteral("A"), QStringLiteral("CT"));
    VirtualHidBackend backend(m_socket);
    backend.activate();
    QString error;
    auto h = backend.open(path, &error);
    QVERIFY(h);
    QTRY_COMPARE(log.opened, QStringList{path});
    h.reset();
    QTRY_COMPARE(log.closed, QStringList{path});
    QCOMPARE(server()->openHandleCount(path), 0);
    QCOMPARE(server()->devicePaths(), QStringList{path});
}

// A socket file alone does not show whether a server is running. Listening must fail while another
// server answers on it, and succeed when the file is only a leftover.
void TestVirtualHid::listenRefusesLiveSocket()
{
    startServer();
    QCOMPARE(server()->socketPath(), m_socket);
    ServerThread second;
    QString error;
    QVERIFY(!second.server->listen(m_socket, &error));
    QVERIFY(!error.isEmpty());
    // A socket file left behind by a server that died is taken over.
    m_st.reset();
    {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray native = m_socket.toLocal8Bit();
        std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
        // bind() creates the file and close() leaves it behind, which is the state after a crash.
        // It fails if the path exists, so the first server must have removed its own file on
        // quitting.
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0);
        ::close(fd);
    }
    // The same object that was refused above can try again.
    QVERIFY2(second.server->listen(m_socket, &error), qPrintable(error));
}

// Covers the upper limit for a batch and the time spent gathering one. Bursts stay below the 64
// reports a handle queues, so none is lost before the reader starts.
void TestVirtualHid::readerHandsOverQueuedBurst_data()
{
    QTest::addColumn<int>("batchLimit");
    QTest::addColumn<int>("gatherMs");
    QTest::addColumn<int>("burst");
    QTest::newRow("one batch") << int(HidStreamReader::MaxBatch) << 0 << 40;
    QTest::newRow("one batch, gathering") << int(HidStreamReader::MaxBatch) << int(HidStreamReader::GatherMs) << 40;
    QTest::newRow("bounded batches") << 16 << 0 << 40;
    QTest::newRow("one report at a time") << 1 << 0 << 5;
}

// Shows how far the reader reads ahead: a batch is read as a whole, then delivered report by
// report, and the next one starts only after that.
void TestVirtualHid::readerHandsOverQueuedBurst()
{
    QFETCH(int, batchLimit);
    QFETCH(int, gatherMs);
    QFETCH(int, burst);
    OpenCt ct = openCt();
    QVERIFY(ct.handle);
    const QString &path = ct.path;
    auto counting = std::make_unique<CountingHandle>(std::move(ct.handle));
    CountingHandle *handle = counting.get();
    HidStreamReader reader(std::move(counting), nullptr, batchLimit, gatherMs);
    QCOMPARE(reader.batchLimit(), batchLimit);
    // The whole burst waits in the handle's queue before the reader runs.
    for (int i = 0; i < burst; ++i)
        server()->sendInputReport(path, numbered(i));

    QList<int> got, readsSeen;
    connect(&reader, &HidStreamReader::reportReceived, this, [&](const QByteArray &r) {
        got << numberOf(r);
        // Taken inside the slot, so it shows how many reports were read at the moment this one was
        // handled.
        readsSeen << handle->reads.load();
    });
    reader.start();
    QTRY_COMPARE(got.size(), burst);
    for (int i = 0; i < burst; ++i) {
        QCOMPARE(got.at(i), i);
        // Batch by batch: everything up to the bound in one go, nothing more while it is handled.
        QCOMPARE(readsSeen.at(i), std::min(burst, (i / batchLimit + 1) * batchLimit));
    }
    reader.stop();
}

// Reports queued before a removal are still valid. All ten have to be delivered first, and
// deviceGone comes after the last of them, even when the removal turns up while the batch is being
// gathered.
void TestVirtualHid::readerRemovalAfterBurst()
{
    OpenCt ct = openCt();
    QVERIFY(ct.handle);
    const QString &path = ct.path;
    auto &h = ct.handle;
    HidStreamReader reader(std::move(h), nullptr, HidStreamReader::MaxBatch, HidStreamReader::GatherMs);
    for (int i = 0; i < 10; ++i)
        server()->sendInputReport(path, numbered(i));
    server()->removeDevice(path);

    QList<int> got;
    // Stays at -1 until the signal arrives, so a removal reported before any delivery would show
    // as 0 and fail the comparison.
    int goneAfter = -1;
    connect(&reader, &HidStreamReader::reportReceived, this, [&](const QByteArray &r) { got << numberOf(r); });
    connect(&reader, &HidStreamReader::deviceGone, this, [&] { goneAfter = int(got.size()); });
    reader.start();
    QTRY_VERIFY(goneAfter >= 0);
    QCOMPARE(goneAfter, 10);
    QCOMPARE(got, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QVERIFY(!reader.isRunning());
}

// All five reports may already be in the reader's batch when the first slot stops it. The other
// four have to be dropped, not delivered from memory.
void TestVirtualHid::stopFromSlotEndsBatch()
{
    OpenCt ct = openCt();
    QVERIFY(ct.handle);
    HidStreamReader reader(std::move(ct.handle), nullptr, HidStreamReader::MaxBatch);
    for (int i = 0; i < 5; ++i)
        server()->sendInputReport(ct.path, numbered(i));
    QList<int> got;
    connect(&reader, &HidStreamReader::reportReceived, this, [&](const QByteArray &r) {
        got << numberOf(r);
        reader.stop();
    });
    reader.start();
    QTRY_VERIFY(!reader.isRunning());
    // Runs whatever is still in the event queue, so a late delivery would be seen before the
    // comparison.
    QCoreApplication::processEvents();
    QCOMPARE(got, QList<int>{0}); // a stopped reader delivers nothing more of its batch
}

QTEST_GUILESS_MAIN(TestVirtualHid)
#include "tst_virtualhid.moc"
