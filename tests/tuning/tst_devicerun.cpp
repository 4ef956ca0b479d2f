// The run primitives, register transfers and the full settings read against the simulator.

#include "DeviceRun.h"
#include "TuningRig.h"

#include <QSignalSpy>
#include <QtTest>

// Drives TDeviceRun against a simulated device and judges it from three sides: the simulator's own
// registers and state, the commands that went out, and the messages and signals that came back.
// init() builds a new rig and run for each test and hooks them up, so that message lines collect
// in m_lines, outgoing commands in m_sent, and streamed packets go back into the run while a long
// read is open. Tests that need a live device first call powerUp() on the rig and then set
// FPowerOn by hand, because the run refuses register writes without that flag.
Q_DECLARE_METATYPE(TKvnItemType)

class TstDeviceRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void powerCheck();
    void writesReachTheRegisters();
    void chunkedTableRead();
    void fullSettingsRead();
    void longReadCommandFails();
    void longReadDataStop();
    void endCommsWindowFallsBackToEventMode();
    void restartDropsSixFrames();
    void refusedRestart_data();
    void refusedRestart();
    void stopDeviceClearsTheRun();

private:
    QStringList lines(TKvnItemType type) const;

    // Declared before m_run, which is built from the rig's tool, device and addresses, so implicit
    // destruction also takes the run down first.
    std::unique_ptr<TuningRig> m_rig;
    std::unique_ptr<TDeviceRun> m_run;
    QList<QPair<QString, TKvnItemType>> m_lines;
    QList<QByteArray> m_sent;
};

// Runs once, before the first init(). Registering the enum at run time lets message() arguments of
// this type be stored by the meta-object system, as a queued signal needs.
void TstDeviceRun::initTestCase() { qRegisterMetaType<TKvnItemType>(); }

// Runs before each test and each data row. If the rig check fails, init() returns before m_run
// exists and Qt Test skips the test body.
void TstDeviceRun::init()
{
    m_rig = std::make_unique<TuningRig>();
    QVERIFY(m_rig->ok());
    m_run = std::make_unique<TDeviceRun>(*m_rig->tool, *m_rig->device, m_rig->adr, m_rig->request);
    m_lines.clear();
    m_sent.clear();
    connect(m_run.get(), &TDeviceRun::message, this,
            [this](const QString &text, TKvnItemType type) { m_lines.append({text, type}); });
    m_rig->tool->OnSendCommands = [this](const TKvnByteArray &c) {
        // A copy is kept because the tests inspect commands after the call has returned. They read
        // byte 2 as the command code, byte 3 as the payload length and the payload from byte 4.
        // The array must hold at least 64 bytes.
        m_sent.append(QByteArray(reinterpret_cast<const char *>(c.data()), 64));
    };
    // Packets are handed over only while a long read is open; the others are dropped here. Without
    // this hook a long read gets no data, which longReadDataStop() uses on purpose.
    m_rig->device->OnStreaming = [this](quint16 size, quint8, const quint8 *data) {
        if (m_run->FLongRead)
            m_run->TakeLongReadPacket(data, size);
    };
}

void TstDeviceRun::cleanup()
{
    // The run goes before the rig whose objects it was given.
    m_run.reset();
    m_rig.reset();
}

// Returns the texts of one message type in the order they were reported, so a compare checks
// number, order and wording together.
QStringList TstDeviceRun::lines(TKvnItemType type) const
{
    QStringList out;
    for (const auto &l : m_lines) {
        if (l.second == type)
            out << l.first;
    }
    return out;
}

void TstDeviceRun::powerCheck()
{
    const quint8 v[2] = {1, 2};
    // The rig is not powered up here and FPowerOn is untouched, so the write must fail with one
    // error line and no command.
    QVERIFY(!m_run->WriteRegisters(m_rig->adr.adr_SnapThreshold, v, 2, {}));
    QCOMPARE(lines(aError), QStringList{QStringLiteral("Device power is off!")});
    QVERIFY(m_sent.isEmpty());
    // While a settings file is applied, writes succeed without touching the device.
    m_run->FLoadingSettings = true;
    QVERIFY(m_run->WriteRegisters(m_rig->adr.adr_SnapThreshold, v, 2, {}));
    QVERIFY(m_sent.isEmpty());
}

void TstDeviceRun::writesReachTheRegisters()
{
    QVERIFY(m_rig->powerUp());
    m_run->FPowerOn = true;
    const quint16 thr = m_rig->adr.adr_SnapThreshold;
    const quint8 six[6] = {11, 22, 33, 44, 55, 66};
    QVERIFY(m_run->WriteRegisters(thr, six, 6, {true, false, true}));
    // The same six values in hex: 11 is 0x0B, 66 is 0x42. They are read from the simulator, not
    // from anything the run keeps.
    QCOMPARE(m_rig->registers(thr, 6), QByteArray("\x0B\x16\x21\x2C\x37\x42", 6));
    // The communication window was closed afterwards: 0xEEEE, 0x00 0x01.
    QVERIFY(m_sent.last().mid(4, 4) == QByteArray("\xEE\xEE\x00\x01", 4));

    // The bytes run from 3 to 152 with no repeats, so a lost, repeated or shifted block would show
    // in the compare.
    QByteArray table(150, 0);
    for (int i = 0; i < 150; ++i)
        table[i] = char(i + 3);
    const quint16 comp = m_rig->adr.adr_ATICompensationStart;
    QVERIFY(m_run->WriteLong(comp, reinterpret_cast<const quint8 *>(table.constData()), 150, {true, true, false}));
    QCOMPARE(m_rig->registers(comp, 150), table);
    QVERIFY(lines(aError).isEmpty());
}

void TstDeviceRun::chunkedTableRead()
{
    QVERIFY(m_rig->powerUp());
    m_run->FPowerOn = true;
    const quint16 tt = m_rig->adr.adr_TTAdjustStart;
    // Taken straight from the simulator beforehand, as the reference for what the run reads over
    // the protocol.
    const QByteArray expected = m_rig->registers(tt, 150);
    QCOMPARE(expected.size(), 150);
    // Drops whatever was sent so far, so that only the commands of this read are counted.
    m_sent.clear();
    quint8 out[150] = {};
    QVERIFY(m_run->ReadRegisters(tt, 150, out, {false, true, true}));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), 150), expected);
    // Five reads of 32, 32, 32, 32 and 22 bytes at offsets 0..128, then the window closes.
    QList<QPair<int, int>> reads;
    // Bytes 4 and 5 hold the register address, high byte first, and byte 6 the count. Subtracting
    // the table start gives the offset, so the third read, at tt + 64, is listed as {64, 32}.
    for (const QByteArray &r : m_sent) {
        if (quint8(r[2]) == 0x12)
            reads.append({(quint8(r[4]) << 8 | quint8(r[5])) - tt, quint8(r[6])});
    }
    const QList<QPair<int, int>> want{{0, 32}, {32, 32}, {64, 32}, {96, 32}, {128, 22}};
    QCOMPARE(reads, want);
}

void TstDeviceRun::fullSettingsRead()
{
    QVERIFY(m_rig->powerUp());
    m_run->FPowerOn = true;
    QSignalSpy done(m_run.get(), &TDeviceRun::longReadCompleted);
    // A true result only means that the read has started. The data arrive later through the
    // streaming hook, so FLongRead is still set on the next line.
    QVERIFY(m_run->ReadAllVol(true));
    QVERIFY(m_run->FLongRead);
    QVERIFY(m_run->FStartupRead);
    // Runs the event loop while waiting, which the packets need in order to arrive.
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    QVERIFY(!m_run->FLongRead);
    QCOMPARE(m_run->FLongReadCount, TDeviceRun::FLongReadLength);
    const QByteArray image(reinterpret_cast<const char *>(m_run->FAllNonVol.data()), TDeviceRun::FLongReadLength);
    QCOMPARE(image, m_rig->registers(m_rig->adr.adr_SystemControl0, TDeviceRun::FLongReadLength));
    QVERIFY(image.count('\0') < image.size()); // the simulator's registers are not all zero
}

void TstDeviceRun::longReadCommandFails()
{
    QVERIFY(m_rig->powerUp());
    m_run->FPowerOn = true;
    // The fault is permanent, so the retry fails as well. With "once" the second attempt could
    // succeed.
    QVERIFY(m_rig->sim().control(QStringLiteral("fault error cmd=0x1E code=0x000E always")).startsWith("OK"));
    QSignalSpy failed(m_run.get(), &TDeviceRun::longReadFailed);
    QVERIFY(!m_run->ReadAllVol(true));
    // Tried twice, the second time in event mode; then the device is stopped, nothing waits.
    int reads = 0;
    for (const QByteArray &r : m_sent)
        reads += quint8(r[2]) == 0x1E;
    QCOMPARE(reads, 2);
    QVERIFY(!m_run->FLongRead);
    QVERIFY(!m_run->FPowerOn);
    QCOMPARE(m_run->ComRes, TKvnResult(0x000E));
    // Gives the event loop 50 ms, so that a timer left running would have the chance to emit the
    // signal.
    QTest::qWait(50);
    QCOMPARE(failed.count(), 0); // reported by the caller, not a second time by a timer
}

void TstDeviceRun::longReadDataStop()
{
    QVERIFY(m_rig->powerUp());
    m_run->FPowerOn = true;
    // Must be set before the read starts; it keeps the wait for the missing data short.
    m_run->LongReadTimeoutMs = 300;
    m_rig->device->OnStreaming = nullptr; // the data never reach the run
    QSignalSpy failed(m_run.get(), &TDeviceRun::longReadFailed);
    // The command itself is accepted, so the call succeeds. The failure comes later through
    // longReadFailed, unlike in longReadCommandFails().
    QVERIFY(m_run->ReadAllVol(true));
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
    QVERIFY(!m_run->FLongRead);
    QVERIFY(!m_run->FPowerOn);
    QCOMPARE(lines(aError), QStringList{QStringLiteral("Error reading from device")});
}

void TstDeviceRun::endCommsWindowFallsBackToEventMode()
{
    QVERIFY(m_rig->powerUp());
    m_run->FPowerOn = true;
    QVERIFY(m_rig->sim().control(QStringLiteral("fault error cmd=0x0B code=0x0B03 once")).startsWith("OK"));
    QVERIFY(m_run->EndCommsWindow());
    QVERIFY(m_run->FEventMode);
    QVERIFY(m_run->FPowerOn);
    QVERIFY(lines(aError).isEmpty()); // the first failure is not reported
    // Event mode with 60, 1000, 10: payload 01 00 3C 03 E8 00 0A.
    bool eventMode = false;
    // After the leading 01 come three 16-bit values, high byte first: 0x003C is 60, 0x03E8 is 1000
    // and 0x000A is 10. Byte 3 must give the length 7.
    for (const QByteArray &r : m_sent)
        eventMode |= r.mid(4, 7) == QByteArray("\x01\x00\x3C\x03\xE8\x00\x0A", 7) && quint8(r[3]) == 7;
    QVERIFY(eventMode);
    int windowWrites = 0;
    for (const QByteArray &r : m_sent)
        windowWrites += quint8(r[2]) == 0x0B && r.mid(4, 4) == QByteArray("\xEE\xEE\x00\x01", 4);
    // One write for the attempt that hit the fault and one for the repeat in event mode.
    QCOMPARE(windowWrites, 2);

    // Without power nothing is sent.
    m_run->FPowerOn = false;
    m_sent.clear();
    QVERIFY(!m_run->EndCommsWindow());
    QVERIFY(m_sent.isEmpty());
}

void TstDeviceRun::refusedRestart_data()
{
    QTest::addColumn<bool>("ctStreams"); // else the CT refuses to start
    QTest::addColumn<bool>("paused");
    QTest::newRow("start refused: paused") << false << true;
    QTest::newRow("already streaming: runs on") << true << false;
}

void TstDeviceRun::refusedRestart()
{
    QFETCH(bool, ctStreams);
    QFETCH(bool, paused);
    QVERIFY(m_rig->powerUp());
    m_run->FPowerOn = true;
    m_run->FIsStreaming = true;
    // Sets up the refusal in one of two ways: the CT is already streaming from a first restart, or
    // the simulator rejects the next start command.
    if (ctStreams)
        QVERIFY(m_run->RestartStreaming());
    else
        QVERIFY(m_rig->sim().control(QStringLiteral("fault error cmd=0x15 code=0x0C03 once")).startsWith("OK"));
    QVERIFY(!m_run->RestartStreaming());
    // Exactly one line, so the setup call above must not have reported anything either.
    QCOMPARE(lines(aError).size(), 1);
    // The run shows what the CT does.
    QCOMPARE(m_rig->ctStreaming(), ctStreams);
    QCOMPARE(m_run->FIsPaused, paused);
    // Set in both rows; a refused start is shown by FIsPaused, not by clearing this flag.
    QVERIFY(m_run->FIsStreaming);
}

void TstDeviceRun::restartDropsSixFrames()
{
    QVERIFY(m_rig->powerUp());
    m_run->FPowerOn = true;
    m_run->FIsStreaming = true;
    QVERIFY(m_run->RestartStreaming());
    int dropped = 0;
    // Twenty calls are more than the six drops expected, so the count also proves that dropping
    // ends.
    for (int i = 0; i < 20; ++i)
        dropped += m_run->DropAfterRestart();
    QCOMPARE(dropped, 6);
    QVERIFY(m_run->StopStreaming());
    // Paused: neither stop nor restart sends anything.
    m_run->FIsPaused = true;
    m_sent.clear();
    // While paused, both calls report success although nothing is done.
    QVERIFY(m_run->RestartStreaming());
    QVERIFY(m_run->StopStreaming());
    QVERIFY(m_sent.isEmpty());
}

void TstDeviceRun::stopDeviceClearsTheRun()
{
    QVERIFY(m_rig->powerUp());
    m_run->FPowerOn = m_run->FIsStreaming = m_run->FIsPaused = m_run->FEventMode = m_run->FCombineHex = true;
    QSignalSpy state(m_run.get(), &TDeviceRun::stateChanged);
    m_run->StopDevice();
    QVERIFY(!m_run->FPowerOn && !m_run->FIsStreaming && !m_run->FIsPaused && !m_run->FEventMode && !m_run->FCombineHex);
    // Five flags change, but listeners are told once.
    QCOMPARE(state.count(), 1);
    // Asks the simulator itself, since cleared flags alone would not prove that the power went
    // off.
    QVERIFY(m_rig->sim().control(QStringLiteral("status")).contains(QLatin1String("power=off")));
}

// Creates a QCoreApplication without a GUI; timers and waits need its event loop. The moc include
// below is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstDeviceRun)
#include "tst_devicerun.moc"
