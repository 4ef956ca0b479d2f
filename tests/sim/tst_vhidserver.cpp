#include "VhidServer.h"
#include "VhidTestPeers.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Unread reports the kernel's hidraw queue holds for one reader.
constexpr int QueueLength = 64;

// A handle client that reads exactly when the test says.
struct RawHandle : RawVhidClient
{
    using RawVhidClient::RawVhidClient;
    bool open(const QString &path) { return send("OPEN " + path.toUtf8()); }
    // Reads n reports and gives their numbers; -1 for anything that is no report. Stops
    // early when nothing more comes.
    QList<int> reports(int n)
    {
        QList<int> numbers;
        for (int i = 0; i < n; ++i) {
            const QByteArray r = next();
            numbers << numberOf(r);
            if (r.startsWith('<'))
                break;
        }
        return numbers;
    }
    static int numberOf(const QByteArray &r)
    {
        if (r.size() < 4 || r.at(0) != '\x01')
            return -1;
        return quint8(r.at(1)) | quint8(r.at(2)) << 8 | quint8(r.at(3)) << 16;
    }
};

QByteArray numbered(int i)
{
    QByteArray r(4, '\0');
    r[0] = '\x01';
    r[1] = char(i & 0xFF);
    r[2] = char((i >> 8) & 0xFF);
    r[3] = char((i >> 16) & 0xFF);
    return r;
}

QList<int> range(int from, int count)
{
    QList<int> l;
    for (int i = 0; i < count; ++i)
        l << from + i;
    return l;
}

} // namespace

class TestVhidServer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void stalledHandleKeepsFirstReports_data();
    void stalledHandleKeepsFirstReports();
    void unreadOpenReplyCountsAsNoReport();
    void readingHandleLosesNothing();
    void queuesArePerHandle();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<VhidServerThread> m_st;
    QString m_socket;
    VhidServer *server() { return m_st->server; }
    QString addDevice(int inLen = 65)
    {
        return server()->addDevice(0x2150, 0x0108, QStringLiteral("A"), QStringLiteral("CT"), inLen, 65);
    }
    void produce(const QString &path, int from, int count)
    {
        for (int i = from; i < from + count; ++i)
            server()->sendInputReport(path, numbered(i));
    }
};

void TestVhidServer::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_socket = m_dir->filePath(QStringLiteral("s.sock"));
    m_st = std::make_unique<VhidServerThread>();
    QString error;
    QVERIFY2(server()->listen(m_socket, &error), qPrintable(error));
}

void TestVhidServer::cleanup()
{
    m_st.reset();
    m_dir.reset();
}

void TestVhidServer::stalledHandleKeepsFirstReports_data()
{
    QTest::addColumn<int>("inLen");
    QTest::addColumn<int>("produced");
    QTest::newRow("one past the queue") << 65 << 65;
    QTest::newRow("a stalled second") << 65 << 850;
    // Reports too large for the socket to hold 64 of: the rest waits in the server.
    QTest::newRow("large reports") << 16384 << 100;
}

void TestVhidServer::stalledHandleKeepsFirstReports()
{
    QFETCH(int, inLen);
    QFETCH(int, produced);
    const QString path = addDevice(inLen);
    RawHandle h(m_socket);
    QVERIFY(h.open(path));
    QCOMPARE(h.next(), QByteArray("OK"));

    // The client does not read while the device produces: the queue fills and the newest
    // reports are lost.
    produce(path, 0, produced);
    QCOMPARE(h.reports(QueueLength), range(0, QueueLength));
    QCOMPARE(server()->openHandleCount(path), 1);
    QCOMPARE(server()->overflowedReports(path), quint64(produced - QueueLength));

    // Drained, it receives what comes next and nothing of what was lost.
    produce(path, 5000, 3);
    QCOMPARE(h.reports(3), range(5000, 3));
}

void TestVhidServer::unreadOpenReplyCountsAsNoReport()
{
    // A client that has not read the OPEN reply yet still gets a full queue of reports.
    const QString path = addDevice();
    RawHandle h(m_socket);
    QVERIFY(h.open(path));
    QTRY_COMPARE(server()->openHandleCount(path), 1);
    produce(path, 0, 100);
    QCOMPARE(h.next(), QByteArray("OK"));
    QCOMPARE(h.reports(QueueLength), range(0, QueueLength));
    produce(path, 200, 1);
    QCOMPARE(h.reports(1), range(200, 1));
}

void TestVhidServer::readingHandleLosesNothing()
{
    // Reading as it goes, a client never finds the queue full, however many reports pass.
    const QString path = addDevice();
    RawHandle h(m_socket);
    QVERIFY(h.open(path));
    QCOMPARE(h.next(), QByteArray("OK"));
    constexpr int Burst = 40;
    for (int b = 0; b < 10; ++b) {
        produce(path, b * Burst, Burst);
        QCOMPARE(h.reports(Burst), range(b * Burst, Burst));
    }
    QCOMPARE(server()->overflowedReports(path), quint64(0));
}

void TestVhidServer::queuesArePerHandle()
{
    const QString path = addDevice();
    RawHandle stalled(m_socket), reading(m_socket);
    QVERIFY(stalled.open(path));
    QVERIFY(reading.open(path));
    QCOMPARE(stalled.next(), QByteArray("OK"));
    QCOMPARE(reading.next(), QByteArray("OK"));
    QList<int> got;
    for (int b = 0; b < 5; ++b) {
        produce(path, b * 30, 30);
        got << reading.reports(30);
    }
    QCOMPARE(got, range(0, 150));
    // The device's figure is the reading handle's: the stalled one stands for a host's
    // write-only handle.
    QCOMPARE(server()->overflowedReports(path), quint64(0));
    QCOMPARE(stalled.reports(QueueLength), range(0, QueueLength));
    produce(path, 150, 1);
    QCOMPARE(stalled.reports(1), range(150, 1));
    QCOMPARE(reading.reports(1), range(150, 1));
}

QTEST_GUILESS_MAIN(TestVhidServer)
#include "tst_vhidserver.moc"
