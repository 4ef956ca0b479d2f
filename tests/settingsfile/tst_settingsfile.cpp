// Settings files: their form and check over small fixture files, the atomic write, and the
// round trip against the simulator (save from a controller whose registers were changed,
// apply to a fresh controller, load at Start), malformed files refused with nothing written.

#include "IniFile.h"
#include "SessionRig.h"
#include "SettingsFile.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

Q_DECLARE_METATYPE(TKvnItemType)
Q_DECLARE_METATYPE(TSettingsFile::TCheck)

namespace {

QString fixture(const QString &name)
{
    return qEnvironmentVariable("TPX_TEST_DATA") + QStringLiteral("/settingsfile/") + name;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Registers changed on the first controller, spread over every settings group: address
// offset from SystemControl0 and the value. The ATI target stays: a new one makes the
// controller redo its ATI, which rewrites the compensation values.
const QList<QPair<int, quint8>> Changes = {
    {0x09, 0x31},                // reference re-ATI delta
    {0x11, 0x00}, {0x12, 0x21},  // active mode report rate
    {0x25, 0x44},                // palm reject threshold
    {0x31, 0x07},                // hardware
    {0x38, 0x00}, {0x39, 0x99},  // tap time
    {0x50, 0x5A},                // active channels
    {0x8C, 0x33},                // ALP compensation
    {0xA7, 0x05},                // ATI C adjustment
    {0x136 + 20, 0x66},          // compensation
    {0x1CC + 3, 0x1F},           // touch threshold adjustment
    {0x287, 0x2C},               // prox threshold
    {0x28E, 0x11},               // filter
    {0x298, 0x03}, {0x299, 0x07}, // customer settings version
};

} // namespace

class TstSettingsFile : public QObject, public SessionRig
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void checks_data();
    void checks();
    void textAndRoundTrip();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();

    void saveThenApplyToFreshController();
    void loadAtStart();
    void refusedFileStopsStart();
    void malformedFileWritesNothing_data();
    void malformedFileWritesNothing();
    void saveErrorReported();

private:
    // Waits for the stream itself rather than for the start's last line.
    bool startAndWait();
    QString saveFromController();
    QByteArray settingsRegisters(int length = TSettingsFile::MemoryMapBytes);
};

void TstSettingsFile::initTestCase()
{
    qRegisterMetaType<TKvnItemType>();
    QStandardPaths::setTestModeEnabled(true);
}

void TstSettingsFile::init()
{
    setUp();
}

void TstSettingsFile::cleanup()
{
    tearDown();
}

bool TstSettingsFile::startAndWait()
{
    m_session->StartButtonClick();
    const bool started = QTest::qWaitFor(
        [this] { return m_session->Run.FIsStreaming && !m_session->Starting() && !m_session->Run.FLongRead; }, 15000);
    // The first frames after a start are dropped; a stream that delivers frames again is running.
    return started && QTest::qWaitFor([this] { return !m_session->Run.FStreamingRestart; }, 10000);
}

QByteArray TstSettingsFile::settingsRegisters(int length)
{
    return m_sim->read(QStringLiteral("registers"), m_session->Adr.adr_SystemControl0, length);
}

// ---- The file ----

void TstSettingsFile::checks_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<TSettingsFile::TCheck>("check");
    QTest::addColumn<int>("missing");
    QTest::addColumn<QString>("errorPart");

    QTest::newRow("another device") << "other-device.ini" << TSettingsFile::fcOtherDevice << 0
                                    << "ment for a different device";
    QTest::newRow("no device check") << "no-device.ini" << TSettingsFile::fcOtherDevice << 0
                                     << "ment for a different device";
    QTest::newRow("no Memory Map") << "no-memory-map.ini" << TSettingsFile::fcNoMemoryMap << 0 << "no [Memory Map]";
    QTest::newRow("Memory Map without values") << "empty-memory-map.ini" << TSettingsFile::fcNoMemoryMap << 0
                                               << "holds no values";
    QTest::newRow("missing MM keys are 0") << "missing-mm-keys.ini" << TSettingsFile::fcOk << 667 << "";
    QTest::newRow("byte above 255") << "out-of-range.ini" << TSettingsFile::fcBadValue << 0 << "MM4=\"256\"";
    QTest::newRow("negative byte") << "negative.ini" << TSettingsFile::fcBadValue << 0 << "MM4=\"-1\"";
    QTest::newRow("garbled byte") << "garbled.ini" << TSettingsFile::fcBadValue << 0 << "MM4=\"12a\"";
    QTest::newRow("empty byte") << "empty-value.ini" << TSettingsFile::fcBadValue << 0 << "MM4=\"\"";
    QTest::newRow("garbled GUI value") << "gui-garbled.ini" << TSettingsFile::fcBadValue << 0 << "Setup3=\"abc\"";
    QTest::newRow("GUI value out of range") << "gui-out-of-range.ini" << TSettingsFile::fcBadValue << 0
                                            << "Setup0=\"7\"";
    QTest::newRow("file gone") << "no-such-file.ini" << TSettingsFile::fcUnreadable << 0 << "cannot be found";
}

void TstSettingsFile::checks()
{
    QFETCH(QString, file);
    QFETCH(TSettingsFile::TCheck, check);
    QFETCH(int, missing);
    QFETCH(QString, errorPart);
    TSettingsFile::TContents c;
    c.MissingBytes = -1;
    QString error;
    QCOMPARE(TSettingsFile::Read(fixture(file), &c, &error), check);
    if (check != TSettingsFile::fcOk) {
        QVERIFY2(error.contains(errorPart), qPrintable(error));
        QCOMPARE(c.MissingBytes, -1); // nothing handed out
        return;
    }
    QCOMPARE(c.MissingBytes, missing);
    QCOMPARE(c.MemoryMap.size(), TSettingsFile::MemoryMapBytes);
    QByteArray expected(TSettingsFile::MemoryMapBytes, '\0');
    expected[0] = 3;
    expected[5] = char(200);
    expected[670] = 7;
    QCOMPARE(c.MemoryMap, expected);
    QCOMPARE(c.Gui, (QVector<int>{1, 0, 0, 1300, 10, 1}));
    QCOMPARE(c.StreamSetup, quint16(31));
}

void TstSettingsFile::textAndRoundTrip()
{
    TSettingsFile::TContents c;
    c.StreamSetup = 0x07FF;
    c.Gui = {1, 1, 5, 900, 20, 0};
    c.MemoryMap = QByteArray(TSettingsFile::MemoryMapBytes, '\0');
    for (int i = 0; i < c.MemoryMap.size(); ++i)
        c.MemoryMap[i] = char((i * 7) & 0xFF);
    const QString text = TSettingsFile::Text(c);
    QVERIFY(text.startsWith(QStringLiteral("[Device]\r\nIC=TPX7XX-G200\r\n\r\n[Streaming]\r\nSetup=2047\r\n\r\n[GUI]\r\n"
                                           "Setup0=1\r\nSetup1=1\r\nSetup2=5\r\nSetup3=900\r\nSetup4=20\r\nSetup5=0\r\n\r\n"
                                           "[Memory Map]\r\n"
                                           "MM0=0\r\nMM1=7\r\nMM2=14\r\n")));
    QVERIFY(text.endsWith(QStringLiteral("MM669=75\r\nMM670=82\r\n")));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("round.ini"));
    QVERIFY(TSettingsFile::Write(path, c));
    QCOMPARE(QString::fromUtf8(fileBytes(path)), text);
    TSettingsFile::TContents back;
    QCOMPARE(TSettingsFile::Read(path, &back), TSettingsFile::fcOk);
    QCOMPARE(back.MemoryMap, c.MemoryMap);
    QCOMPARE(back.Gui, c.Gui);
    QCOMPARE(back.StreamSetup, c.StreamSetup);
    QCOMPARE(back.MissingBytes, 0);
}

void TstSettingsFile::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("the disk fills up") << true;
    QTest::newRow("the folder is gone") << false;
}

void TstSettingsFile::failedWriteKeepsOldFile()
{
    QFETCH(bool, diskFull);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("keep.ini"));
    const QByteArray old = fileBytes(fixture(QStringLiteral("missing-mm-keys.ini")));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    TSettingsFile::TContents c;
    c.Gui.fill(0, TSettingsFile::GuiValues);
    c.MemoryMap = QByteArray(TSettingsFile::MemoryMapBytes, char(0xAB));
    QString error;
    bool written = false;
    if (diskFull) {
        // A file-size limit fails the write part way, as a full disk does (even for root).
        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 1024;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        written = TSettingsFile::Write(path, c, &error);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    } else {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        const QString inSub = dir.filePath(QStringLiteral("sub/keep.ini"));
        QVERIFY(QFile::copy(path, inSub));
        QVERIFY(QDir(dir.filePath(QStringLiteral("sub"))).removeRecursively());
        path = inSub;
        written = TSettingsFile::Write(path, c, &error);
    }
    QVERIFY(!written);
    QVERIFY(error.startsWith(QStringLiteral("Cannot write")));
    if (diskFull) {
        QCOMPARE(fileBytes(path), old);
        // No half-written temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.ini")});
    } else {
        QVERIFY(!QFileInfo::exists(path));
    }
}

// ---- Against the simulator ----

QString TstSettingsFile::saveFromController()
{
    const QString path = m_sim->tempPath(QStringLiteral("saved.ini"));
    m_dialogs.fileAnswers << path;
    QSignalSpy saved(&m_session->Files, &TSettingsFile::saved);
    if (!m_session->Files.SaveSettingsClick())
        return {};
    if (!QTest::qWaitFor([&] { return !saved.isEmpty(); }, 10000))
        return {};
    return saved.first().first().toString();
}

void TstSettingsFile::saveThenApplyToFreshController()
{
    makeSession();
    QVERIFY(startAndWait());
    // Power-up reloads the registers from flash: they are changed on the running controller.
    const quint16 base = m_session->Adr.adr_SystemControl0;
    for (const auto &c : Changes)
        QVERIFY(m_sim->control(QStringLiteral("write registers %1 %2").arg(base + c.first).arg(c.second)).startsWith(
            QLatin1String("OK")));
    QSignalSpy status(&m_session->Files, &TSettingsFile::statusText);
    const QString path = saveFromController();
    QCOMPARE(path, m_sim->tempPath(QStringLiteral("saved.ini")));
    QCOMPARE(status.first().first().toString(), QStringLiteral("Saving settings | Please wait..."));
    QVERIFY(lines(aInfo).contains(QStringLiteral("Settings saved successfully")));
    QCOMPARE(m_dialogs.calls.last().title, QStringLiteral("Save Settings"));
    // The stream runs again after the save.
    QTRY_VERIFY_WITH_TIMEOUT(m_session->KorvanDevList1.IsStreaming() && !m_session->Run.FStreamingRestart, 10000);

    TSettingsFile::TContents saved;
    QCOMPARE(TSettingsFile::Read(path, &saved), TSettingsFile::fcOk);
    QCOMPARE(saved.MissingBytes, 0);
    const QByteArray first = settingsRegisters();
    QCOMPARE(saved.MemoryMap, first);
    for (const auto &c : Changes)
        QCOMPARE(quint8(saved.MemoryMap[c.first]), c.second);
    QCOMPARE(saved.Gui, m_session->Settings.FCurSetupCheckStates());
    QCOMPARE(saved.StreamSetup, m_session->Settings.FCurSetup());

    // A fresh controller with its own defaults.
    m_session.reset();
    m_backend.reset();
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QString(), QStringLiteral("CT0002")));
    makeSession();
    QVERIFY(startAndWait());
    QVERIFY(settingsRegisters() != first);

    // The file asks for 1.8 V, which the next Start sets up.
    saved.Gui[0] = 1;
    QVERIFY(TSettingsFile::Write(path, saved));
    QVERIFY(!m_session->Groups.DUTVoltage18);

    m_lines.clear();
    m_session->Files.SettingsFile = path;
    QSignalSpy applyStatus(&m_session->Files, &TSettingsFile::statusText);
    QVERIFY(m_session->Files.ApplySettingsClick());
    QCOMPARE(lines(aError), QStringList());
    QVERIFY(lines(aInfo).contains(QStringLiteral("Settings loaded successfully")));
    QStringList texts;
    for (const auto &s : applyStatus)
        texts << s.first().toString();
    QCOMPARE(texts, (QStringList{QStringLiteral("Loading settings | Please wait..."),
                                 QStringLiteral("Writing settings | Please wait..."),
                                 QStringLiteral("Custom settings loaded")}));
    QCOMPARE(settingsRegisters(), first);
    // The window's values are the file's, with nothing pending.
    QCOMPARE(m_session->Settings.Field(u"Tim.ReportRateActive"), 0x21);
    QCOMPARE(m_session->Settings.FPrevSetupCheckStates(), saved.Gui);
    QVERIFY(m_session->Groups.DUTVoltage18);
    QVERIFY(!m_session->Settings.AnyChanged());
    QVERIFY(!m_session->Run.DoLoadSettings && !m_session->Run.FLoadingSettings);
    QTRY_VERIFY_WITH_TIMEOUT(m_session->KorvanDevList1.IsStreaming() && !m_session->Run.FStreamingRestart, 10000);
}

void TstSettingsFile::loadAtStart()
{
    // A complete file of changed values, written from a controller's registers.
    makeSession();
    QVERIFY(startAndWait());
    const QString path = saveFromController();
    QVERIFY(!path.isEmpty());
    TSettingsFile::TContents c;
    QCOMPARE(TSettingsFile::Read(path, &c), TSettingsFile::fcOk);
    for (const auto &change : Changes)
        c.MemoryMap[change.first] = char(change.second);
    QVERIFY(TSettingsFile::Write(path, c));

    m_session.reset();
    m_backend.reset();
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QString(), QStringLiteral("CT0002")));
    makeSession();
    m_lines.clear();
    m_session->Files.SettingsFile = path;
    m_session->Files.LoadSettings = true;
    QVERIFY(startAndWait());
    const QStringList info = lines(aInfo);
    QVERIFY2(info.contains(QStringLiteral("Loading settings file | Please wait...")), qPrintable(info.join('|')));
    QVERIFY(info.contains(QStringLiteral("Settings loaded successfully")));
    QVERIFY(!info.contains(QStringLiteral("Reading from device | Please wait...")));
    QCOMPARE(lines(aError), QStringList());
    QVERIFY(m_session->StartCaptionStop);
    const QByteArray regs = settingsRegisters();
    for (const auto &change : Changes)
        QCOMPARE(quint8(regs[change.first]), change.second);
    // The start wrote the configuration with "Setup Complete".
    const int conf0 = m_session->Adr.adr_ConfigSettings0 - m_session->Adr.adr_SystemControl0;
    QCOMPARE(quint8(regs[conf0]), quint8(c.MemoryMap[conf0] | 0x40));
    QCOMPARE(regs.mid(conf0 + 2), c.MemoryMap.mid(conf0 + 2));
    QTRY_VERIFY_WITH_TIMEOUT(m_session->Frame.NoOfTouches >= 0 && m_session->KorvanDevList1.IsStreaming(), 10000);
}

void TstSettingsFile::refusedFileStopsStart()
{
    makeSession();
    m_session->Files.SettingsFile = fixture(QStringLiteral("no-memory-map.ini"));
    m_session->Files.LoadSettings = true;
    QString reason;
    QCOMPARE(TSettingsFile::Read(m_session->Files.SettingsFile, nullptr, &reason), TSettingsFile::fcNoMemoryMap);
    m_dialogs.expectMessage(QStringLiteral("error"), reason + QStringLiteral("\n\nNothing was written to the device."));
    m_dialogs.expectMessage(QStringLiteral("warn"), QStringLiteral("Unable to start device streaming!"));
    m_session->StartButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(m_dialogs.calls.size() == 2, 10000);
    QVERIFY(!m_session->Starting() && !m_session->Run.FIsStreaming && !m_session->Run.FPowerOn);
    QVERIFY(!m_session->StartCaptionStop);
    QVERIFY(lines(aError).contains(QStringLiteral("Error loading settings!")));
    QVERIFY(!lines(aInfo).contains(QStringLiteral("Settings loaded successfully")));
}

void TstSettingsFile::malformedFileWritesNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("errorLine");
    QTest::newRow("another device") << "other-device.ini" << "Invalid settings file selected!";
    QTest::newRow("no Memory Map") << "no-memory-map.ini" << "Error loading settings!";
    QTest::newRow("Memory Map without values") << "empty-memory-map.ini" << "Error loading settings!";
    QTest::newRow("byte above 255") << "out-of-range.ini" << "Error loading settings!";
    QTest::newRow("garbled byte") << "garbled.ini" << "Error loading settings!";
    QTest::newRow("garbled GUI value") << "gui-garbled.ini" << "Error loading settings!";
}

void TstSettingsFile::malformedFileWritesNothing()
{
    QFETCH(QString, file);
    QFETCH(QString, errorLine);
    makeSession();
    QVERIFY(startAndWait());
    const QByteArray before = m_sim->read(QStringLiteral("registers"), m_session->Adr.adr_SystemControl0, 676);
    const QVector<int> guiBefore = m_session->Settings.FCurSetupCheckStates();
    m_lines.clear();
    m_session->Files.SettingsFile = fixture(file);
    QString reason;
    const TSettingsFile::TCheck check = TSettingsFile::Read(fixture(file), nullptr, &reason);
    QVERIFY(check != TSettingsFile::fcOk);
    m_dialogs.expectMessage(QStringLiteral("error"),
                            check == TSettingsFile::fcOtherDevice
                                ? QStringLiteral("The selected settings file is invalid or ment for a different device.")
                                : reason + QStringLiteral("\n\nNothing was written to the device."));
    QSignalSpy status(&m_session->Files, &TSettingsFile::statusText);
    QVERIFY(!m_session->Files.ApplySettingsClick());
    QCOMPARE(lines(aError).value(0), errorLine);
    QVERIFY(!lines(aInfo).contains(QStringLiteral("Settings loaded successfully")));
    QCOMPARE(status.size(), 1); // "Loading settings | Please wait..." and nothing after it
    QCOMPARE(m_sim->read(QStringLiteral("registers"), m_session->Adr.adr_SystemControl0, 676), before);
    QCOMPARE(m_session->Settings.FCurSetupCheckStates(), guiBefore);
    QVERIFY(m_session->Run.FIsStreaming && m_session->KorvanDevList1.IsStreaming());
    QVERIFY(!m_session->Run.DoLoadSettings && !m_session->Run.FLoadingSettings);
}

void TstSettingsFile::saveErrorReported()
{
    makeSession();
    QVERIFY(startAndWait());
    const QString path = m_sim->tempPath(QStringLiteral("missing-folder/saved.ini"));
    m_dialogs.fileAnswers << path;
    QVERIFY(m_session->Files.SaveSettingsClick());
    QTRY_VERIFY_WITH_TIMEOUT(lines(aError).contains(QStringLiteral("Error saving settings!")), 10000);
    QVERIFY(!lines(aInfo).contains(QStringLiteral("Settings saved successfully")));
    QVERIFY(!QFileInfo::exists(path));
    // Streaming goes on all the same.
    QTRY_VERIFY_WITH_TIMEOUT(m_session->KorvanDevList1.IsStreaming() && !m_session->Run.FStreamingRestart, 10000);
    // A cancelled dialog saves nothing and is no failure.
    m_lines.clear();
    m_dialogs.fileAnswers << QString();
    QVERIFY(m_session->Files.SaveSettingsClick());
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->Run.FLongRead && m_session->KorvanDevList1.IsStreaming(), 10000);
    QCOMPARE(lines(aError), QStringList());
}

QTEST_MAIN(TstSettingsFile)
#include "tst_settingsfile.moc"
