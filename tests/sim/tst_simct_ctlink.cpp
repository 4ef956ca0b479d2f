// The host's CT layer against the simulated CT, across the virtual HID socket: the programs'
// own transaction, command and stream code talking to a SimHub on another thread.
#include "TestPaths.h"
#include "KorvanDevList.h"
#include "KorvanHIDTool.h"
#include "SimHub.h"
#include "VirtualHidBackend.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

// Drives the host's tool object through set-up, register, streaming and fault scenarios and checks
// its results against what the simulator itself holds. QtTest runs init before each scenario and
// cleanup after it, so the hub, its thread, the socket and the host objects are new each time and
// no fault or setting carries over. Host calls travel from tool to device list to backend and over
// the socket; the control and reg helpers go round that path with blocking calls into the hub's
// thread. Scenarios that touch registers or stream must call startDevice first.
class TestSimCTCtlink : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void setupSequenceAndIdentity();
    void registersRoundTrip();
    void longReadArrivesAsEventPackets();
    void longStreamFramesReassemble();
    void restartedStreamResynchronises();
    void faultsBecomeResults();

private:
    QString control(const QString &command);
    quint16 reg(const char *name);
    bool startDevice();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QThread> m_thread;
    // Not a unique_ptr, because the hub lives in m_thread and is deleted there by deleteLater once
    // that thread finishes.
    SimHub *m_hub = nullptr;
    std::unique_ptr<VirtualHidBackend> m_backend;
    std::unique_ptr<TKorvanDevList> m_list;
    std::unique_ptr<TKorvanHidTool> m_tool;
};

// Runs the command in the hub's thread and waits for the answer, so capturing locals by reference
// is sound. Calling it from the hub's own thread would deadlock.
QString TestSimCTCtlink::control(const QString &command)
{
    QString reply;
    QMetaObject::invokeMethod(m_hub, [&] { reply = m_hub->control(command); }, Qt::BlockingQueuedConnection);
    return reply;
}

// Looks the address up in the simulated CT's register map, so a CT must already be plugged in. An
// address of -1 would come back as 0xFFFF.
quint16 TestSimCTCtlink::reg(const char *name)
{
    int address = -1;
    QMetaObject::invokeMethod(m_hub, [&] { address = m_hub->ct(1)->controller()->addressOf(QString::fromLatin1(name)); },
                              Qt::BlockingQueuedConnection);
    return quint16(address);
}

void TestSimCTCtlink::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString socketPath = m_dir->filePath("ct.sock");
    m_thread = std::make_unique<QThread>();
    m_hub = new SimHub(shippedMemoryMapPath());
    // The move must come before the queued calls below, which run in whichever thread the hub
    // belongs to.
    m_hub->moveToThread(m_thread.get());
    connect(m_thread.get(), &QThread::finished, m_hub, &QObject::deleteLater);
    m_thread->start();
    bool listening = false;
    QMetaObject::invokeMethod(m_hub, [&] { listening = m_hub->listen(socketPath); }, Qt::BlockingQueuedConnection);
    QVERIFY(listening);
    // The hub must be listening and the CT plugged before the host side is built, since the
    // backend is given this socket path.
    QVERIFY(control("plug LK250 serial=CT0007").startsWith("OK"));

    m_backend = std::make_unique<VirtualHidBackend>(socketPath);
    m_list = std::make_unique<TKorvanDevList>(nullptr, m_backend.get());
    m_list->Activate();
    m_tool = std::make_unique<TKorvanHidTool>();
    m_tool->setKorvanDevList(m_list.get());
    // Waits with the event loop running until the list has found the CT; the scenarios rely on
    // exactly one device being there.
    QTRY_COMPARE(m_list->Count(), 1);
}

void TestSimCTCtlink::cleanup()
{
    // Users go before what they use: the tool holds a pointer to the list, and the list one to the
    // backend. The thread must have ended before its object is destroyed, hence quit and wait
    // before the reset.
    m_tool.reset();
    m_list.reset();
    m_backend.reset();
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    m_hub = nullptr;
    m_dir.reset();
}

// The && chain stops at the first call that returns non-zero, so later steps never run on a
// half-configured tool. ConfigI2C comes twice: only the second call, after power-on, passes
// as16Bit.
bool TestSimCTCtlink::startDevice()
{
    // The debug tool's set-up sequence, power, then 16-bit register addresses.
    return m_tool->SetICType(it402) == 0 && m_tool->SetDUTVoltage(dv3_3V) == 0
        && m_tool->SetLSVoltage(vfVDDHI) == 0 && m_tool->SetupComms(ctI2C, csFast) == 0
        && m_tool->ConfigI2C(RDY_ActiveHigh, prConnected, 0x74, rpPin10, scUseStop, ipNoPolling) == 0
        && m_tool->PowerOnDUT() == 0
        && m_tool->ConfigI2C(RDY_ActiveHigh, prConnected, 0x74, rpPin10, scUseStop, ipNoPolling, as16Bit) == 0;
}

void TestSimCTCtlink::setupSequenceAndIdentity()
{
    QCOMPARE(m_tool->VendorID(), quint16(0x2150));
    QCOMPARE(m_tool->ProductID(), quint16(0x0108));
    QCOMPARE(m_tool->SerialNumber(), QString("CT0007"));
    QCOMPARE(m_tool->SetCTID(4), TKvnResult(0));
    quint32 version = 0;
    quint8 build = 0, release = 0;
    QCOMPARE(m_tool->GetCTFWVersion(version, build, release), TKvnResult(0));
    QCOMPARE(version, quint32(0x0106));
    QCOMPARE(build, quint8(19));
    QCOMPARE(release, quint8(0x0C));
    QCOMPARE(m_tool->LastDevID(), 4);
    QVERIFY(startDevice());
    QVERIFY(m_tool->IsPowerOn());
    // A second power-on is refused with a result code, and the device stays as it was set up
    // above.
    QCOMPARE(m_tool->PowerOnDUT(), TKvnResult(0x0203));
    QCOMPARE(m_tool->ErrorCodeToText(0x0203), QString("Power already on"));
    QCOMPARE(m_tool->SetCTID(16), TKvnResult(0x0801));
}

void TestSimCTCtlink::registersRoundTrip()
{
    QVERIFY(startDevice());
    const QString reply = control("status");
    QVERIFY2(reply.contains("power=on"), qPrintable(reply));
    // Identification: product number and firmware version from the register map.
    TKvnByteArray data{};
    QCOMPARE(m_tool->I2CRead(quint16(0x0000), 6, data), TKvnResult(0));
    QCOMPARE(data[4], quint8(2));  // firmware 2.2
    QCOMPARE(data[5], quint8(2));

    // 64 bytes through CommsWrite (stop-bit control) and 70 through WriteLongBuffer.
    const quint16 a = reg("adr_ATICAdjustStart");
    // The buffer starts with the register address, high byte first, so 64 bytes carry 62 of data
    // with values 1 to 62.
    TKvnByteArray w{};
    w[0] = quint8(a >> 8);
    w[1] = quint8(a);
    for (int i = 0; i < 62; ++i)
        w[2 + i] = quint8(i + 1);
    QCOMPARE(m_tool->CommsWrite(quint16(64), w), TKvnResult(0));
    TKvnByteArray back{};
    QCOMPARE(m_tool->I2CRead(a, 32, back), TKvnResult(0));
    for (int i = 0; i < 32; ++i)
        QCOMPARE(back[i], quint8(i + 1));
    // The second read continues the pattern at 33, so bytes left in the buffer by the first read
    // could not pass.
    QCOMPARE(m_tool->I2CRead(quint16(a + 32), 30, back), TKvnResult(0));
    for (int i = 0; i < 30; ++i)
        QCOMPARE(back[i], quint8(i + 33));

    // Here the address is a separate argument and the buffer holds data only. The values fall from
    // 200 to 131, none of them used by the write above, and the simulator's own registers are read
    // back.
    TKvnByteArray longData{};
    for (int i = 0; i < 70; ++i)
        longData[i] = quint8(200 - i);
    QCOMPARE(m_tool->WriteLongBuffer(2, a, 70, longData), TKvnResult(0));
    const QString hex = control(QString("read registers 0x%1 70").arg(a, 0, 16));
    QByteArray expected;
    for (int i = 0; i < 70; ++i)
        expected.append(char(200 - i));
    QCOMPARE(hex, "OK " + QString::fromLatin1(expected.toHex()));
}

void TestSimCTCtlink::longReadArrivesAsEventPackets()
{
    QVERIFY(startDevice());
    QByteArray received;
    m_tool->OnStreaming = [&](quint16, quint8, const quint8 *d) {
        if ((d[0] & 0x0F) == 0x0B && d[1] == 0xFF)
            received.append(reinterpret_cast<const char *>(d + 3), 32);
    };
    // The 676-byte settings image from adr_SystemControl0, as the debug tool reads it.
    const quint16 a = reg("adr_SystemControl0");
    QCOMPARE(m_tool->ReadLongBuffer(a, 676), TKvnResult(0));
    // Each packet carries 32 data bytes after a 3-byte header, so 676 bytes need 22 packets, 704
    // bytes in all. Only the first 4 bytes of the last packet belong to the image, hence left(676)
    // below.
    QTRY_COMPARE(received.size(), 22 * 32);
    const QString hex = control(QString("read registers 0x%1 676").arg(a, 0, 16));
    QCOMPARE("OK " + QString::fromLatin1(received.left(676).toHex()), hex);
}

void TestSimCTCtlink::longStreamFramesReassemble()
{
    QVERIFY(startDevice());
    QList<QByteArray> frames;
    int missed = 0;
    m_tool->OnStreaming = [&](quint16 size, quint8, const quint8 *d) {
        frames.append(QByteArray(reinterpret_cast<const char *>(d), size));
    };
    m_tool->OnStreamingDataMissed = [&](quint8) { ++missed; };
    // Counts (300 bytes) and the end of the communication window: 301 bytes in 10 reports.
    const quint16 counts = reg("adr_CountStart");
    TKvnByteArray setup{};
    // Two entries of address and length, high byte first: 0x012C is 300 bytes, and 0x0001 adds the
    // one that makes 301.
    const quint8 entries[] = {quint8(counts >> 8), quint8(counts), 0x01, 0x2C, 0xEE, 0xEE, 0x00, 0x01};
    std::copy(std::begin(entries), std::end(entries), setup.begin());
    QCOMPARE(m_tool->SetLongStreamingLength(301, 8), TKvnResult(0));
    QCOMPARE(m_tool->StartLongStreaming(setup), TKvnResult(0));
    QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 5, 10000);
    QCOMPARE(m_tool->StopStreaming(), TKvnResult(0));
    for (const QByteArray &f : frames) {
        // A reassembled frame is the 3-byte header plus 301 data bytes.
        QCOMPARE(f.size(), 304);
        QCOMPARE(quint8(f[2]), quint8(0xFF));
        QCOMPARE(quint8(f[0]) & 0x0F, 0x0F);
    }
    QCOMPARE(missed, 0);

    // Lost reports: the host drops the broken frame and notices the counter jump.
    frames.clear();
    QVERIFY(control("fault drop every=25").startsWith("OK"));
    QCOMPARE(m_tool->SetLongStreamingLength(301, 8), TKvnResult(0));
    QCOMPARE(m_tool->StartLongStreaming(setup), TKvnResult(0));
    QTRY_VERIFY_WITH_TIMEOUT(missed >= 1, 10000);
    QCOMPARE(m_tool->StopStreaming(), TKvnResult(0));
    for (const QByteArray &f : frames)
        QCOMPARE(f.size(), 304);
}

void TestSimCTCtlink::restartedStreamResynchronises()
{
    // The tool's frame counter runs on across a stop and a start; the host takes the first
    // frames after the restart without reporting lost data.
    QVERIFY(startDevice());
    QList<int> counters;
    int missed = 0;
    m_tool->OnStreaming = [&](quint16, quint8, const quint8 *d) {
        if ((d[0] & 0x0F) == 0x0F)
            counters.append(d[1]);
    };
    m_tool->OnStreamingDataMissed = [&](quint8) { ++missed; };
    TKvnByteArray setup{};
    setup[3] = 6;   // the identification block: address 0, 6 bytes
    QCOMPARE(m_tool->StartStreaming(4, setup), TKvnResult(0));
    QTRY_VERIFY_WITH_TIMEOUT(counters.size() >= 3, 10000);
    QCOMPARE(m_tool->StopStreaming(), TKvnResult(0));
    // The index of the first frame after the restart, provided the list does not grow between the
    // stop and the start.
    const int before = int(counters.size());
    const int last = counters.last();
    QCOMPARE(m_tool->StartStreaming(4, setup), TKvnResult(0));
    QTRY_VERIFY_WITH_TIMEOUT(counters.size() >= before + 3, 10000);
    QCOMPARE(m_tool->StopStreaming(), TKvnResult(0));
    // Only a higher number is asked for, not last + 1; from there on the counters must be
    // consecutive. The counter is one byte, so the run has to stay short enough not to pass 255.
    QVERIFY2(counters.at(before) > last, qPrintable(QString("%1 after %2").arg(counters.at(before)).arg(last)));
    for (int i = before + 1; i < counters.size(); ++i)
        QCOMPARE(counters.at(i), counters.at(i - 1) + 1);
    QCOMPARE(missed, 0);
}

void TestSimCTCtlink::faultsBecomeResults()
{
    quint32 version = 0;
    // The fault is armed for one command, so the first query returns the injected code and the
    // second succeeds.
    QVERIFY(control("fault error cmd=0x09 code=0x0A03 once").startsWith("OK"));
    QCOMPARE(m_tool->GetCTFWVersion(version), TKvnResult(0x0A03));
    QCOMPARE(m_tool->GetCTFWVersion(version), TKvnResult(0));

    // Shortens the wait for a reply that never comes; the host then reports result 3.
    m_tool->ReadThreadTimeout = 200;
    QVERIFY(control("fault silence cmd=0x09 once").startsWith("OK"));
    QCOMPARE(m_tool->GetCTFWVersion(version), TKvnResult(3));
    QCOMPARE(m_tool->GetCTFWVersion(version), TKvnResult(0));

    // Firmware-update mode: the CT goes, and comes back with new firmware.
    QCOMPARE(m_tool->EnterDFU(), TKvnResult(0));
    // The list must be seen empty first, or the later wait for one device could be met by the old
    // entry.
    QTRY_COMPARE(m_list->Count(), 0);
    QVERIFY(control("dfu-done version=0x0107 build=2 release=0x0C").startsWith("OK"));
    QTRY_COMPARE(m_list->Count(), 1);
    quint8 build = 0, release = 0;
    QCOMPARE(m_tool->GetCTFWVersion(version, build, release), TKvnResult(0));
    QCOMPARE(version, quint32(0x0107));
    QCOMPARE(build, quint8(2));
}

QTEST_GUILESS_MAIN(TestSimCTCtlink)
#include "tst_simct_ctlink.moc"
