// The whole CT path across processes: ct-sim runs as a program of its own, and the programs'
// device component, tool, list and virtual backend stream from it, as tpx7xx-gui would.
#include "KorvanDevList.h"
#include "KorvanHIDTool.h"
#include "KorvanTPX310.h"
#include "MemoryMap.h"
#include "RegisterAddresses.h"
#include "VirtualHidBackend.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>

namespace {

constexpr int MaxTouches = 5;
// An 11-byte head and 7 bytes per finger, 46 bytes in all; decode() relies on the same layout.
constexpr int XYLength = 11 + 7 * MaxTouches;

// One control command over the simulator's CONTROL role.
QString simControl(const QString &socketPath, const QString &command)
{
    // SOCK_SEQPACKET keeps message boundaries, so role and command go out as two messages without
    // length or terminator, and one recv() takes the reply.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QStringLiteral("ERR socket");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = socketPath.toLocal8Bit();
    // The copy stops one byte short of the array, so the zeroed address keeps its terminator; a
    // longer path is cut.
    std::memcpy(addr.sun_path, path.constData(), size_t(qMin<qsizetype>(path.size(), sizeof(addr.sun_path) - 1)));
    QString reply = QStringLiteral("ERR connect");
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0) {
        const QByteArray role("CONTROL"), cmd = command.toLatin1();
        ::send(fd, role.constData(), size_t(role.size()), 0);
        ::send(fd, cmd.constData(), size_t(cmd.size()), 0);
        char buf[4096];
        // Blocks until the simulator answers or closes. Failures come back as text starting with
        // ERR, so callers need only test for OK.
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        reply = n > 0 ? QString::fromLatin1(buf, int(n)) : QStringLiteral("ERR no reply");
    }
    ::close(fd);
    return reply;
}

// Runs the event loop until pred holds. QTRY_* sleeps between event passes, which starves a
// reader that hands over one report at a time; a real event loop waits in poll() instead.
template <typename Pred>
bool waitUntil(Pred pred, int timeoutMs)
{
    QEventLoop loop;
    QTimer check, deadline;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(5);
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    // No loop is entered if the condition already holds. It is evaluated once more after the loop,
    // so a condition met just at the deadline still counts.
    if (!pred())
        loop.exec();
    return pred();
}

// One frame boiled down to touch records, channel totals and extremes. The minimums start at 65535
// and the maximums at 0, so the first channel replaces both.
struct DecodedFrame
{
    int touches = 0;
    int x[MaxTouches] = {};
    int y[MaxTouches] = {};
    int strength[MaxTouches] = {};
    quint8 gesture0 = 0, gesture1 = 0, info0 = 0;
    int proxChannels = 0, touchChannels = 0, snapChannels = 0;
    // Stays 0 as long as no prox or touch row has a bit set above its ten channels.
    int statusBeyondRow = 0;
    int minCount = 65535, maxCount = 0, minReference = 65535, maxReference = 0;
    // Largest absolute difference between a channel's delta and its count minus reference; 0 means
    // all channels agree.
    int maxDeltaError = 0;
    int alpProx = 0, alpCount = 0, alpLta = 0;
};

} // namespace

// The tests share one simulator process and one set of device objects, made in initTestCase().
// Stream callbacks fill m_frames and the counters while the event loop runs, so each test clears
// what it counts before starting a stream.
class TestStreamProcess : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void streamFromSecondProcess();
    void removalWhileStreamingEndsClean();

private:
    bool startDevice();
    TKvnResult startStream();
    DecodedFrame decode(const QByteArray &frame) const;

    QTemporaryDir m_dir;
    QString m_socket;
    QProcess m_sim;
    TRegisterAddressTable m_adr;
    // The list is given the backend, the tool the list and the device the tool, as raw pointers.
    // Declared in this order, they are destroyed users first.
    std::unique_ptr<VirtualHidBackend> m_backend;
    std::unique_ptr<TKorvanDevList> m_list;
    std::unique_ptr<TKorvanHidTool> m_tool;
    std::unique_ptr<TTPX310Device> m_device;
    QList<QByteArray> m_frames;
    int m_missed = 0;
    int m_removals = 0;
    // Payload bytes per frame, without the three header bytes; set by startStream().
    int m_frameLength = 0;
    // These offsets count from the start of the frame, header included, and hold only for the
    // block order in startStream().
    int m_proxIndex = 0, m_touchIndex = 0, m_snapIndex = 0;
    int m_countIndex = 0, m_referenceIndex = 0, m_deltaIndex = 0;
    int m_alpProxIndex = 0, m_alpCountIndex = 0, m_alpLtaIndex = 0;
};

void TestStreamProcess::initTestCase()
{
    const QString bin = qEnvironmentVariable("TPX_BIN_DIR");
    TMemoryMap map;
    QVERIFY2(map.LoadMemoryMap(bin + QStringLiteral("/Memory Map/memorymapFinal.csv")), qPrintable(map.errorString()));
    QVERIFY(m_adr.LookupRegisterAddresses(map));

    QVERIFY(m_dir.isValid());
    m_socket = m_dir.filePath(QStringLiteral("ct.sock"));
    // The simulator's error output goes straight to that of the test, so its messages show up
    // beside a failure.
    m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sim.start(bin + QStringLiteral("/ct-sim"), {QStringLiteral("--socket"), m_socket,
                                                   QStringLiteral("--demo"), QStringLiteral("--serial"),
                                                   QStringLiteral("CT4242")});
    QVERIFY2(m_sim.waitForStarted(), qPrintable(m_sim.errorString()));
    // A started process need not have created its socket yet, so wait for the file before the
    // backend uses the path.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_socket).exists(), 10000);

    m_backend = std::make_unique<VirtualHidBackend>(m_socket);
    m_list = std::make_unique<TKorvanDevList>(nullptr, m_backend.get());
    // Installed before Activate(), so no removal can go uncounted.
    m_list->OnDeviceChange = [this](QObject *, bool arrived) {
        if (!arrived)
            ++m_removals;
    };
    m_list->Activate();
    m_tool = std::make_unique<TKorvanHidTool>();
    m_tool->setKorvanDevList(m_list.get());
    m_device = std::make_unique<TTPX310Device>();
    m_device->setHIDTool(m_tool.get());
    m_device->applyGuiDefaults();
    m_device->setI2CAddress(QStringLiteral("74"));
    // The QByteArray copies the bytes, so the stored frames don't depend on the callback's buffer.
    m_device->OnStreaming = [this](quint16 size, quint8, const quint8 *data) {
        m_frames.append(QByteArray(reinterpret_cast<const char *>(data), size));
    };
    m_device->OnStreamingDataMissed = [this](quint8) { ++m_missed; };
    QTRY_COMPARE_WITH_TIMEOUT(m_list->Count(), 1, 10000);
    QCOMPARE(m_tool->SerialNumber(), QStringLiteral("CT4242"));
}

void TestStreamProcess::cleanupTestCase()
{
    // Users go before what they point to: device, tool, list, backend. The simulator is stopped
    // after them and must exit with code 0 and remove its socket file.
    m_device.reset();
    m_tool.reset();
    m_list.reset();
    m_backend.reset();
    m_sim.terminate();
    QVERIFY(m_sim.waitForFinished(5000));
    QCOMPARE(m_sim.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(m_socket));
}

// The chain stops at the first call that doesn't return 0, so the I2C configuration is sent only
// to a powered controller.
bool TestStreamProcess::startDevice()
{
    // As at Start: set the CT up, power the controller, then 16-bit register addresses.
    return m_device->SetupCT() == 0 && m_device->PowerOn() == 0
        && m_tool->ConfigI2C(m_device->I2CType(), m_device->I2CPullUpResistors(), 0x74, m_device->I2CReadyPin(),
                             m_device->I2CStopCommand(), m_device->I2CPolling(), as16Bit)
               == 0;
}

// Builds the request and the decode offsets from one table, so the two can't drift apart. The ten
// blocks give a 40-byte request and 1061 payload bytes; prox status starts at 3 + 46 = 49. The
// touch block needs no offset, since decode() reads it right behind the header.
TKvnResult TestStreamProcess::startStream()
{
    // Every block the stream selection offers, in the order of the stream request.
    const struct { quint16 address; quint16 length; int *index; } blocks[] = {
        {m_adr.adr_MaxTouchLocation, XYLength, nullptr},
        {m_adr.adr_ProxStatusStart, 30, &m_proxIndex},
        {m_adr.adr_TouchStatusStart, 30, &m_touchIndex},
        {m_adr.adr_SnapStatusStart, 30, &m_snapIndex},
        {m_adr.adr_CountStart, 300, &m_countIndex},
        {m_adr.adr_ReferenceStart, 300, &m_referenceIndex},
        {m_adr.adr_DeltaStart, 300, &m_deltaIndex},
        {quint16(m_adr.adr_LP_ProxStatus + 1), 1, &m_alpProxIndex},
        {m_adr.adr_LPIntegratedCount, 22, &m_alpCountIndex},
        {m_adr.adr_LPLTAStart, 2, &m_alpLtaIndex},
    };
    TKvnByteArray request{};
    int n = 0;
    m_frameLength = 0;
    for (const auto &b : blocks) {
        if (b.index)
            *b.index = m_frameLength + 3;
        // Four bytes per block, address then length, high byte first: length 300 goes out as 0x01,
        // 0x2C.
        request[n++] = quint8(b.address >> 8);
        request[n++] = quint8(b.address);
        request[n++] = quint8(b.length >> 8);
        request[n++] = quint8(b.length);
        m_frameLength += b.length;
    }
    // The frame and request lengths must be announced before the start; if that fails, its error
    // is returned and no stream is started.
    const TKvnResult res = m_tool->SetLongStreamingLength(quint16(m_frameLength), quint16(n));
    return res ? res : m_tool->StartLongStreaming(request);
}

// Expects a full frame of the layout startStream() set up, as nothing here checks the size: with
// 1061 payload bytes the last word read ends at byte 1063.
DecodedFrame TestStreamProcess::decode(const QByteArray &frame) const
{
    DecodedFrame f;
    const auto *base = reinterpret_cast<const quint8 *>(frame.constData());
    const quint8 *d = base + 3;
    // Takes an index from the frame start, unlike d, which points behind the header. The offsets
    // can be odd, which qFromBigEndian() allows on a byte pointer.
    auto word = [base](int index) { return qFromBigEndian<quint16>(base + index); };
    f.gesture0 = d[2];
    f.gesture1 = d[3];
    f.info0 = d[4];
    f.touches = d[6];
    // Decodes all five records, used or not; only the first f.touches are checked later. Record 1
    // starts at payload byte 18, and the seventh byte of a record isn't read.
    for (int t = 0; t < MaxTouches; ++t) {
        const quint8 *r = d + 11 + 7 * t;
        f.x[t] = qFromBigEndian<quint16>(r);
        f.y[t] = qFromBigEndian<quint16>(r + 2);
        f.strength[t] = qFromBigEndian<quint16>(r + 4);
    }
    for (int row = 0; row < 15; ++row) {
        f.proxChannels += qPopulationCount(word(m_proxIndex + 2 * row));
        f.touchChannels += qPopulationCount(word(m_touchIndex + 2 * row));
        f.snapChannels += qPopulationCount(word(m_snapIndex + 2 * row));
        // Rows have 10 channels: no status bit above bit 9.
        f.statusBeyondRow |= (word(m_proxIndex + 2 * row) | word(m_touchIndex + 2 * row)) >> 10;
    }
    for (int ch = 0; ch < 150; ++ch) {
        const int count = word(m_countIndex + 2 * ch);
        const int reference = word(m_referenceIndex + 2 * ch);
        // Deltas are signed: count 490 and reference 500 arrive with delta 0xFFF6, which must be
        // read as -10 and not 65526.
        const auto delta = qint16(word(m_deltaIndex + 2 * ch));
        f.minCount = qMin(f.minCount, count);
        f.maxCount = qMax(f.maxCount, count);
        f.minReference = qMin(f.minReference, reference);
        f.maxReference = qMax(f.maxReference, reference);
        f.maxDeltaError = qMax(f.maxDeltaError, qAbs(delta - (count - reference)));
    }
    f.alpProx = base[m_alpProxIndex];
    f.alpCount = word(m_alpCountIndex);
    f.alpLta = word(m_alpLtaIndex);
    return f;
}

void TestStreamProcess::streamFromSecondProcess()
{
    QVERIFY(startDevice());
    m_frames.clear();
    m_missed = 0;
    QCOMPARE(startStream(), TKvnResult(0));
    QVERIFY(m_tool->IsStreaming());

    // Demo fingers come and go; wait until some frames carry touches.
    auto touched = [this] {
        int n = 0;
        for (const QByteArray &f : std::as_const(m_frames))
            n += decode(f).touches > 0 ? 1 : 0;
        return n;
    };
    // The size test comes first, so decoding starts only once 40 frames are there.
    QVERIFY(waitUntil([&] { return m_frames.size() >= 40 && touched() >= 5; }, 30000));
    QCOMPARE(m_tool->StopStreaming(), TKvnResult(0));
        QCOMPARE(m_missed, 0);

    const bool record = qEnvironmentVariableIsSet("TPX_RECORD_FRAMES");
    for (const QByteArray &frame : std::as_const(m_frames)) {
        // Checked before decode(), whose offsets need the full length.
        QCOMPARE(frame.size(), 3 + m_frameLength);
        const DecodedFrame f = decode(frame);
        // Most channels are idle and sit near the ATI target of 500.
        QVERIFY2(f.minCount > 400 && f.minCount < 600, qPrintable(QString::number(f.minCount)));
        QVERIFY(f.maxCount < 4000);
        // References must keep to the idle band even while fingers are down; counts may rise far
        // above it, up to the limit of 4000.
        QVERIFY2(f.minReference > 400 && f.maxReference < 600, qPrintable(QString::number(f.maxReference)));
        QCOMPARE(f.maxDeltaError, 0); // deltas are count minus reference
        QCOMPARE(f.statusBeyondRow, 0);
        QVERIFY(f.touchChannels <= f.proxChannels); // a touched channel is also in prox
        QVERIFY2(f.alpCount > 0 && f.alpLta > 0, qPrintable(QStringLiteral("%1 %2").arg(f.alpCount).arg(f.alpLta)));
        // Must come before the loop, which uses the count to index arrays of MaxTouches entries.
        QVERIFY(f.touches <= MaxTouches);
        for (int t = 0; t < f.touches; ++t) {
            QVERIFY2(f.x[t] <= 768 && f.y[t] <= 1024, qPrintable(QStringLiteral("%1,%2").arg(f.x[t]).arg(f.y[t])));
            QVERIFY(f.strength[t] > 0);
        }
        if (f.touches > 0)
            QVERIFY(f.touchChannels > 0);
        if (record) {
            // Place markers may have two digits, so %10 is the tenth argument. The gesture bytes
            // print as two hex digits, 5 as 05.
            QString line = QStringLiteral("touches=%1 prox/touch/snap=%2/%3/%4 counts=%5..%6 alp=%7/%8 g0=%9 g1=%10")
                               .arg(f.touches)
                               .arg(f.proxChannels)
                               .arg(f.touchChannels)
                               .arg(f.snapChannels)
                               .arg(f.minCount)
                               .arg(f.maxCount)
                               .arg(f.alpCount)
                               .arg(f.alpLta)
                               .arg(f.gesture0, 2, 16, QLatin1Char('0'))
                               .arg(f.gesture1, 2, 16, QLatin1Char('0'));
            for (int t = 0; t < f.touches; ++t)
                line += QStringLiteral(" [%1,%2 s%3]").arg(f.x[t]).arg(f.y[t]).arg(f.strength[t]);
            qInfo().noquote() << line;
        }
    }
}

void TestStreamProcess::removalWhileStreamingEndsClean()
{
    // Set-up may be refused if the previous test left the controller on, so a powered controller
    // is accepted too.
    QVERIFY(startDevice() || m_tool->IsPowerOn());
    m_frames.clear();
    m_removals = 0;
    QCOMPARE(startStream(), TKvnResult(0));
    QVERIFY(waitUntil([&] { return m_frames.size() >= 3; }, 10000));

    // The CT leaves the bus in the middle of the stream.
    QVERIFY(simControl(m_socket, QStringLiteral("fault unplug after=7")).startsWith(QStringLiteral("OK")));
    QTRY_COMPARE_WITH_TIMEOUT(m_list->Count(), 0, 10000);
    QCOMPARE(m_removals, 1);
    // Nothing called StopStreaming(), so the removal itself must have ended the stream.
    QVERIFY(!m_tool->IsStreaming());
    QCOMPARE(m_tool->PowerOnDUT(), TKvnResult(kvnHardwareNotFound));
    // m_frames isn't cleared for the second stream, so new frames are counted from here: with 9
    // stored, the wait below ends at 12.
    const qsizetype framesAfterRemoval = m_frames.size();

    // Back on the bus under a new path: the same objects stream again from a clean state.
    QVERIFY(simControl(m_socket, QStringLiteral("replug")).startsWith(QStringLiteral("OK")));
    QTRY_COMPARE_WITH_TIMEOUT(m_list->Count(), 1, 10000);
    // No fallback to IsPowerOn() this time: after the replug the full set-up has to succeed.
    QVERIFY(startDevice());
    QCOMPARE(startStream(), TKvnResult(0));
    QVERIFY(waitUntil([&] { return m_frames.size() >= framesAfterRemoval + 3; }, 10000));
    QCOMPARE(m_tool->StopStreaming(), TKvnResult(0));
    QCOMPARE(m_frames.last().size(), 3 + m_frameLength);
}

QTEST_GUILESS_MAIN(TestStreamProcess)
#include "tst_streamprocess.moc"
