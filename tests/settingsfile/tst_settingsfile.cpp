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

// Lets the enum be carried in a QVariant, which signal spies and test data columns are built on.
// The macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(TKvnItemType)
Q_DECLARE_METATYPE(TSettingsFile::TCheck)

namespace {

QString fixture(const QString &name)
{
    // With TPX_TEST_DATA unset the path starts at "/settingsfile/", so a run without the variable
    // finds none of the fixtures.
    return qEnvironmentVariable("TPX_TEST_DATA") + QStringLiteral("/settingsfile/") + name;
}

// A failed QVERIFY in here marks the test as failed but returns from this helper alone; the
// calling test goes on. Empty text counts as a failure, since write() must return more than 0. The
// file is closed when f goes out of scope, so the caller can read it at once.
void writeText(const QString &path, const QString &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(f.write(text.toUtf8()) > 0);
}

// A complete file's contents: byte i of the image is i & 0xFF.
TSettingsFile::TContents completeContents()
{
    // The values all pass the check in TSettingsFile::Read, so a test that spoils one item of this
    // file knows which item was refused. Byte 300, for example, is 300 - 256 = 44, and the last
    // one, byte 670, is 670 - 512 = 158.
    TSettingsFile::TContents c;
    c.StreamSetup = 31;
    c.Gui = {1, 0, 0, 1300, 10, 1};
    c.MemoryMap = QByteArray(TSettingsFile::MemoryMapBytes, '\0');
    for (int i = 0; i < c.MemoryMap.size(); ++i)
        c.MemoryMap[i] = char(i & 0xFF);
    return c;
}

// The text without the lines of some keys ("MM5"), or without whole sections ("[GUI]").
QString withoutKeys(const QString &text, const QStringList &dropped)
{
    // Names are compared whole and with their case: "MM5" drops "MM5=5" but leaves "MM50=50", and
    // "Setup" drops the stream word but leaves Setup0 to Setup5. A name that matches nothing is
    // passed over silently.
    QStringList out;
    bool inDroppedSection = false;
    for (const QString &line : text.split(QStringLiteral("\r\n"))) {
        // The flag is set anew at each header line, so a drop starts with the header itself and
        // ends at the next section. The blank line between the two sections goes with it.
        if (line.startsWith(QLatin1Char('[')))
            inDroppedSection = dropped.contains(line);
        if (inDroppedSection)
            continue;
        // Header lines and blank lines hold no '=' and give -1, so they are kept unless their
        // section is dropped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && dropped.contains(line.left(eq)))
            continue;
        out << line;
    }
    // Split and join use the same line end, and the empty piece after the last one survives, so
    // with nothing dropped the text comes back unchanged.
    return out.join(QStringLiteral("\r\n"));
}

// An unreadable file and an empty one both give an empty array. Compare the result with known
// contents rather than testing it for emptiness.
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

// QObject has to be the first base for moc. The simulator, session, dialog and log members used
// below come from SessionRig. Qt Test runs init() and cleanup() around each data row, so no row
// sees the session or files of the one before.
class TstSettingsFile : public QObject, public SessionRig
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void checks_data();
    void checks();
    void missingMemoryMapKey_data();
    void missingMemoryMapKey();
    void missingValuesKept_data();
    void missingValuesKept();
    void keptValueOutOfRange();
    void duplicateKeys();
    void textAndRoundTrip();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();

    void saveThenApplyToFreshController();
    void loadAtStart();
    void refusedFileStopsStart();
    void malformedFileWritesNothing_data();
    void malformedFileWritesNothing();
    void saveErrorReported();
    void missingGuiKeysLoadThenSave();
    void streamSelectionRestored_data();
    void streamSelectionRestored();

private:
    // Waits for the stream itself rather than for the start's last line.
    bool startAndWait();
    // Runs a whole save and gives the path reported by the saved signal, or an empty string when
    // the save is refused or does not finish in time.
    QString saveFromController();
    // Reads the simulator's own registers rather than the session's copy, so it shows what really
    // reached the controller. It takes the start address from the session, so one must exist when
    // it is called.
    QByteArray settingsRegisters(int length = TSettingsFile::MemoryMapBytes);
    // A file of the running controller's settings with the given word and GUI values.
    QString writeControllerFile(const QString &name, quint16 stream, const QStringList &dropped = {});
};

void TstSettingsFile::initTestCase()
{
    // The declaration above covers compile time; the run-time registration lets signals with this
    // type be queued between threads or recorded by a spy.
    qRegisterMetaType<TKvnItemType>();
    // Sends the standard locations to separate test folders, so a run does not touch the settings
    // of the user who starts it.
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
    // The click only begins the start; the rest happens while qWaitFor runs the event loop. A
    // false result means that one of the two waits ran out, after 15 s or after 10 s more.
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
    // The column names and types must match the QFETCH lines in checks(); a mismatch shows up at
    // run time, not when compiling.
    QTest::addColumn<QString>("file");
    QTest::addColumn<TSettingsFile::TCheck>("check");
    QTest::addColumn<QString>("errorPart");

    QTest::newRow("another device") << "other-device.ini" << TSettingsFile::fcOtherDevice
                                    << "ment for a different device";
    // A file that names no device at all gets the same result as one for another device, so there
    // is no separate check value for it.
    QTest::newRow("no device check") << "no-device.ini" << TSettingsFile::fcOtherDevice
                                     << "ment for a different device";
    QTest::newRow("no Memory Map") << "no-memory-map.ini" << TSettingsFile::fcNoMemoryMap << "no [Memory Map]";
    // A section that is there but empty counts as no memory map. fcMissingKey is for a section
    // that has some of its values, as in the next row.
    QTest::newRow("Memory Map without values") << "empty-memory-map.ini" << TSettingsFile::fcNoMemoryMap
                                               << "holds no values";
    QTest::newRow("some MM keys missing") << "missing-mm-keys.ini" << TSettingsFile::fcMissingKey
                                          << "The key MM2 is missing from section [Memory Map]";
    // 256 is the first value that no longer fits a byte. Cut down to 8 bits it would turn into 0
    // and be written as if it were valid.
    QTest::newRow("byte above 255") << "out-of-range.ini" << TSettingsFile::fcBadValue << "MM4=\"256\"";
    QTest::newRow("negative byte") << "negative.ini" << TSettingsFile::fcBadValue << "MM4=\"-1\"";
    QTest::newRow("garbled byte") << "garbled.ini" << TSettingsFile::fcBadValue << "MM4=\"12a\"";
    QTest::newRow("empty byte") << "empty-value.ini" << TSettingsFile::fcBadValue << "MM4=\"\"";
    QTest::newRow("garbled GUI value") << "gui-garbled.ini" << TSettingsFile::fcBadValue << "Setup3=\"abc\"";
    QTest::newRow("GUI value out of range") << "gui-out-of-range.ini" << TSettingsFile::fcBadValue << "Setup0=\"7\"";
    // 2048 is bit 11 alone, the smallest word beyond the allowed bits 0 to 10. The largest allowed
    // word, 2047, is used in textAndRoundTrip().
    QTest::newRow("stream word above bit 10") << "stream-out-of-range.ini" << TSettingsFile::fcBadValue
                                              << "Setup=\"2048\" in section [Streaming]";
    // A hexadecimal form is refused rather than converted, even though $1F would be 31, a word
    // that is in range.
    QTest::newRow("stream word garbled") << "stream-garbled.ini" << TSettingsFile::fcBadValue
                                         << "Setup=\"$1F\" in section [Streaming]";
    QTest::newRow("file gone") << "no-such-file.ini" << TSettingsFile::fcUnreadable << "cannot be found";
}

void TstSettingsFile::checks()
{
    QFETCH(QString, file);
    QFETCH(TSettingsFile::TCheck, check);
    QFETCH(QString, errorPart);
    TSettingsFile::TContents c;
    // A marker that no valid file can produce, as words end at 2047. If it is still there after
    // Read, the refused file has changed nothing in the caller's contents.
    c.StreamSetup = 0xFFFF;
    QString error;
    QCOMPARE(TSettingsFile::Read(fixture(file), &c, &error), check);
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    QCOMPARE(c.StreamSetup, quint16(0xFFFF)); // nothing handed out
    QVERIFY(c.MemoryMap.isEmpty());
}

void TstSettingsFile::missingMemoryMapKey_data()
{
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QString>("named");
    // The rows cover both ends of the 671 keys, MM0 and MM670, where a loop that starts or stops
    // one off would miss the gap.
    QTest::newRow("the first") << QStringList{"MM0"} << "MM0";
    QTest::newRow("one in the middle") << QStringList{"MM300"} << "MM300";
    QTest::newRow("the last") << QStringList{"MM670"} << "MM670";
    // The names are given out of order on purpose: the message goes by the key's number, not by
    // the order in which they were dropped.
    QTest::newRow("several: the lowest is named") << QStringList{"MM400", "MM5", "MM2"} << "MM2";
}

void TstSettingsFile::missingMemoryMapKey()
{
    QFETCH(QStringList, dropped);
    QFETCH(QString, named);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.ini"));
    // The file is cut from a complete one, so the missing keys are its one defect and no other
    // check can answer first.
    writeText(path, withoutKeys(TSettingsFile::Text(completeContents()), dropped));
    TSettingsFile::TContents c;
    QString error;
    QCOMPARE(TSettingsFile::Read(path, &c, &error), TSettingsFile::fcMissingKey);
    // The message carries the bare file name, without its folder, which is why the text can be
    // compared although the temporary folder differs on each run.
    QVERIFY2(error.startsWith(QStringLiteral("The key %1 is missing from section [Memory Map] of cut.ini").arg(named)),
             qPrintable(error));
    QVERIFY(c.MemoryMap.isEmpty());
}

void TstSettingsFile::missingValuesKept_data()
{
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<bool>("withKeep");
    QTest::addColumn<QVector<int>>("gui");
    QTest::addColumn<int>("stream");

    // The file states {1, 1, 5, 900, 20, 0} and 127; kept are {0, 0, 40, 2000, 50, 1} and 63.
    QTest::newRow("Setup3 and Setup4 missing: kept")
        << QStringList{"Setup3", "Setup4"} << true << QVector<int>{1, 1, 5, 2000, 50, 0} << 127;
    // Without kept values the gaps are filled from the built-in ones, here 1300 and 10, while the
    // four stated values still come from the file.
    QTest::newRow("Setup3 and Setup4 missing: initial values")
        << QStringList{"Setup3", "Setup4"} << false << QVector<int>{1, 1, 5, 1300, 10, 0} << 127;
    // Each section is filled by itself: all six GUI values are the kept ones, yet the stream word
    // is still the file's 127.
    QTest::newRow("no GUI section: kept") << QStringList{"[GUI]"} << true << QVector<int>{0, 0, 40, 2000, 50, 1} << 127;
    QTest::newRow("no stream word: kept") << QStringList{"Setup"} << true << QVector<int>{1, 1, 5, 900, 20, 0} << 63;
    QTest::newRow("no Streaming section: initial word")
        << QStringList{"[Streaming]"} << false << QVector<int>{1, 1, 5, 900, 20, 0} << 31;
}

void TstSettingsFile::missingValuesKept()
{
    QFETCH(QStringList, dropped);
    QFETCH(bool, withKeep);
    QFETCH(QVector<int>, gui);
    QFETCH(int, stream);
    // File, kept and initial values all differ for the items dropped here, so each result shows
    // its source. For Setup3, 900 is the file's, 2000 the kept one and 1300 the initial one; for
    // the stream word these are 127, 63 and 31.
    TSettingsFile::TContents stated = completeContents();
    stated.StreamSetup = 127;
    stated.Gui = {1, 1, 5, 900, 20, 0};
    TSettingsFile::TContents keep;
    keep.StreamSetup = 63;
    keep.Gui = {0, 0, 40, 2000, 50, 1};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.ini"));
    writeText(path, withoutKeys(TSettingsFile::Text(stated), dropped));

    TSettingsFile::TContents c;
    // Both optional arguments are exercised here: no error text is asked for, and a null keep
    // selects the initial values.
    QCOMPARE(TSettingsFile::Read(path, &c, nullptr, withKeep ? &keep : nullptr), TSettingsFile::fcOk);
    QCOMPARE(c.Gui, gui);
    QCOMPARE(c.StreamSetup, quint16(stream));
    // The memory map has no such fallback. A missing byte refuses the file, as
    // missingMemoryMapKey() shows, so here it must come through whole.
    QCOMPARE(c.MemoryMap, stated.MemoryMap);

    // What was loaded is saved again, and the same check accepts it.
    const QString again = dir.filePath(QStringLiteral("again.ini"));
    QVERIFY(TSettingsFile::Write(again, c));
    TSettingsFile::TContents back;
    QCOMPARE(TSettingsFile::Read(again, &back), TSettingsFile::fcOk);
    QCOMPARE(back.Gui, gui);
    QCOMPARE(back.StreamSetup, quint16(stream));
}

void TstSettingsFile::keptValueOutOfRange()
{
    // A kept value the check would refuse is not taken: the initial one stands in.
    TSettingsFile::TContents keep;
    // 0x0800 is 2048, one past the highest allowed word. The zeros given for Setup3 and Setup4 are
    // likewise outside their ranges.
    keep.StreamSetup = 0x0800;
    keep.Gui = {0, 0, 0, 0, 0, 1};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.ini"));
    writeText(path, withoutKeys(TSettingsFile::Text(completeContents()), {"Setup", "Setup3", "Setup4"}));
    TSettingsFile::TContents c;
    QCOMPARE(TSettingsFile::Read(path, &c, nullptr, &keep), TSettingsFile::fcOk);
    // Takes the two values from index 3, Setup3 and Setup4, which were cut from the file. The
    // other four are stated there, so the kept list plays no part in them.
    QCOMPARE(c.Gui.mid(3, 2), (QVector<int>{1300, 10}));
    QCOMPARE(c.StreamSetup, quint16(31));
}

void TstSettingsFile::duplicateKeys()
{
    // The first of equal keys counts, and a repeated section is not read, whatever the case
    // of the names.
    QString text = TSettingsFile::Text(completeContents());
    // replace() does nothing when its pattern is not found, so these literals must follow the
    // exact form that Text() produces, line ends included. Otherwise the test would pass without
    // any duplicate in the file.
    text.replace(QStringLiteral("MM7=7\r\n"), QStringLiteral("MM7=7\r\nmm7=99\r\n"));
    text.replace(QStringLiteral("[Streaming]\r\nSetup=31\r\n"), QStringLiteral("[Streaming]\r\nSetup=31\r\nSETUP=63\r\n"));
    // The text ends with a line end, so the second sections start on a line of their own. If they
    // were read, byte 8 would become 200 instead of 8 and Setup3 900 instead of 1300.
    text += QStringLiteral("[memory map]\r\nMM8=200\r\n[GUI]\r\nSetup3=900\r\n");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("twice.ini"));
    writeText(path, text);
    TSettingsFile::TContents c;
    QCOMPARE(TSettingsFile::Read(path, &c), TSettingsFile::fcOk);
    QCOMPARE(c.MemoryMap, completeContents().MemoryMap);
    QCOMPARE(c.StreamSetup, quint16(31));
    QCOMPARE(c.Gui, completeContents().Gui);
}

void TstSettingsFile::textAndRoundTrip()
{
    TSettingsFile::TContents c;
    // All eleven allowed bits set, 2047 in decimal: the upper limit has to survive both writing
    // and checking.
    c.StreamSetup = 0x07FF;
    c.Gui = {1, 1, 5, 900, 20, 0};
    c.MemoryMap = QByteArray(TSettingsFile::MemoryMapBytes, '\0');
    for (int i = 0; i < c.MemoryMap.size(); ++i)
        c.MemoryMap[i] = char((i * 7) & 0xFF);
    // The map bytes run in steps of 7 and wrap at 256: byte 669 is 4683 - 18 * 256 = 75 and byte
    // 670 is 82, the two values expected at the end. Many are above 127, so a byte written as a
    // signed number would show up here as a negative value.
    const QString text = TSettingsFile::Text(c);
    QVERIFY(text.startsWith(QStringLiteral("[Device]\r\nIC=TPX7XX-G200\r\n\r\n[Streaming]\r\nSetup=2047\r\n\r\n[GUI]\r\n"
                                           "Setup0=1\r\nSetup1=1\r\nSetup2=5\r\nSetup3=900\r\nSetup4=20\r\nSetup5=0\r\n\r\n"
                                           "[Memory Map]\r\n"
                                           "MM0=0\r\nMM1=7\r\nMM2=14\r\n")));
    QVERIFY(text.endsWith(QStringLiteral("MM669=75\r\nMM670=82\r\n")));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("round.ini"));
    QVERIFY(TSettingsFile::Write(path, c));
    // The bytes on disk are exactly the text, so nothing translates the line ends or adds a mark
    // at the start.
    QCOMPARE(QString::fromUtf8(fileBytes(path)), text);
    TSettingsFile::TContents back;
    QCOMPARE(TSettingsFile::Read(path, &back), TSettingsFile::fcOk);
    QCOMPARE(back.MemoryMap, c.MemoryMap);
    QCOMPARE(back.Gui, c.Gui);
    QCOMPARE(back.StreamSetup, c.StreamSetup);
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
        // The inner block closes the file, so its contents are on disk before the write under test
        // begins.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    TSettingsFile::TContents c;
    // fill() with a size also makes the list that long; it starts out without the six values that
    // this test needs.
    c.Gui.fill(0, TSettingsFile::GuiValues);
    c.MemoryMap = QByteArray(TSettingsFile::MemoryMapBytes, char(0xAB));
    QString error;
    bool written = false;
    if (diskFull) {
        // A file-size limit fails the write part way, as a full disk does (even for root).
        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
        // Going over the limit raises SIGXFSZ, whose default action ends the process. Ignored, it
        // lets the write call fail with an error instead, so this has to come before the limit is
        // set.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // The text is about 7 KB, with 671 lines of up to 11 bytes, so 1024 stops it part way.
        // Lowering just the soft limit lets the process raise it again without special rights.
        small.rlim_cur = 1024;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        written = TSettingsFile::Write(path, c, &error);
        // Limit and signal action are put back before the checks below, because a failing QVERIFY
        // leaves the function at once and the rest of the run would keep the limit. The limit goes
        // first, while the signal is still ignored.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    } else {
        // The folder is made, given a copy of the file and then removed, so the path is one that
        // was valid a moment ago.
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
        // A missing folder is an error; Write does not create it again.
        QVERIFY(!QFileInfo::exists(path));
    }
}

// ---- Against the simulator ----

QString TstSettingsFile::saveFromController()
{
    const QString path = m_sim->tempPath(QStringLiteral("saved.ini"));
    m_dialogs.fileAnswers << path;
    // The spy must exist before the click, or a signal sent early would be lost and the wait below
    // would run out.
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
    // The writes go straight to the simulator, behind the session's back. That the saved file
    // holds them later shows that a save reads the device and does not rely on values read at the
    // start.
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
    // Read after the save on purpose: the registers must equal the file byte for byte, which also
    // shows that saving has changed none of them.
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
    // Guards the test itself: were the new controller's registers equal to the old ones, the
    // comparison after the apply would prove nothing.
    QVERIFY(settingsRegisters() != first);

    // The file asks for 1.8 V, which the next Start sets up.
    saved.Gui[0] = 1;
    QVERIFY(TSettingsFile::Write(path, saved));
    QVERIFY(!m_session->Groups.DUTVoltage18);

    m_lines.clear();
    // The path is set directly, so the apply needs no file dialog.
    m_session->Files.SettingsFile = path;
    QSignalSpy applyStatus(&m_session->Files, &TSettingsFile::statusText);
    // The click returns once the apply is complete, so the status texts and registers can be
    // checked without waiting. The stream alone needs more time, at the end.
    QVERIFY(m_session->Files.ApplySettingsClick());
    QCOMPARE(lines(aError), QStringList());
    QVERIFY(lines(aInfo).contains(QStringLiteral("Settings loaded successfully")));
    QStringList texts;
    for (const auto &s : applyStatus)
        texts << s.first().toString();
    QCOMPARE(texts, (QStringList{QStringLiteral("Loading settings | Please wait..."),
                                 QStringLiteral("Writing settings | Please wait..."),
                                 QStringLiteral("Custom settings loaded")}));
    // All 671 bytes are compared, so a skipped or shifted block would show. The report rate bytes
    // 0x00 at 0x11 and 0x21 at 0x12 are high byte first: the field reads 0x21, where the other
    // order would give 0x2100.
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
    // Here the changes go into the file and not into the registers, so the controller of the
    // second start can have them from the file alone.
    for (const auto &change : Changes)
        c.MemoryMap[change.first] = char(change.second);
    QVERIFY(TSettingsFile::Write(path, c));

    m_session.reset();
    m_backend.reset();
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QString(), QStringLiteral("CT0002")));
    makeSession();
    m_lines.clear();
    m_session->Files.SettingsFile = path;
    // Tells the start to take its values from the file. The check further down, that "Reading from
    // device" was not logged, shows that the file replaces the usual read.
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
    // Bit 6 of this byte is therefore allowed to differ from the file: a stored 0x00 is expected
    // as 0x40, while a stored 0x40 stays as it is.
    QCOMPARE(quint8(regs[conf0]), quint8(c.MemoryMap[conf0] | 0x40));
    // The comparison takes up again two bytes after conf0, so the byte right behind it is left
    // out, and runs to the end of the image.
    QCOMPARE(regs.mid(conf0 + 2), c.MemoryMap.mid(conf0 + 2));
    QTRY_VERIFY_WITH_TIMEOUT(m_session->Frame.NoOfTouches >= 0 && m_session->KorvanDevList1.IsStreaming(), 10000);
}

void TstSettingsFile::refusedFileStopsStart()
{
    makeSession();
    m_session->Files.SettingsFile = fixture(QStringLiteral("no-memory-map.ini"));
    m_session->Files.LoadSettings = true;
    QString reason;
    // Asking Read itself for the reason, with null contents, keeps the expected message in step
    // with the wording in TSettingsFile.
    QCOMPARE(TSettingsFile::Read(m_session->Files.SettingsFile, nullptr, &reason), TSettingsFile::fcNoMemoryMap);
    m_dialogs.expectMessage(QStringLiteral("error"), reason + QStringLiteral("\n\nNothing was written to the device."));
    m_dialogs.expectMessage(QStringLiteral("warn"), QStringLiteral("Unable to start device streaming!"));
    m_session->StartButtonClick();
    // Both messages must appear and no third one: the count has to be exactly 2. The refusal comes
    // while the start is running, hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(m_dialogs.calls.size() == 2, 10000);
    // A refused file undoes the start completely, power included, rather than going on with the
    // values in the device.
    QVERIFY(!m_session->Starting() && !m_session->Run.FIsStreaming && !m_session->Run.FPowerOn);
    QVERIFY(!m_session->StartCaptionStop);
    QVERIFY(lines(aError).contains(QStringLiteral("Error loading settings!")));
    QVERIFY(!lines(aInfo).contains(QStringLiteral("Settings loaded successfully")));
}

void TstSettingsFile::malformedFileWritesNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("errorLine");
    // A file for another device has its own log line; the other kinds of refusal in this table
    // share one.
    QTest::newRow("another device") << "other-device.ini" << "Invalid settings file selected!";
    QTest::newRow("no Memory Map") << "no-memory-map.ini" << "Error loading settings!";
    QTest::newRow("Memory Map without values") << "empty-memory-map.ini" << "Error loading settings!";
    QTest::newRow("byte above 255") << "out-of-range.ini" << "Error loading settings!";
    QTest::newRow("garbled byte") << "garbled.ini" << "Error loading settings!";
    QTest::newRow("garbled GUI value") << "gui-garbled.ini" << "Error loading settings!";
    QTest::newRow("some MM keys missing") << "missing-mm-keys.ini" << "Error loading settings!";
    QTest::newRow("stream word out of range") << "stream-out-of-range.ini" << "Error loading settings!";
}

void TstSettingsFile::malformedFileWritesNothing()
{
    QFETCH(QString, file);
    QFETCH(QString, errorLine);
    makeSession();
    QVERIFY(startAndWait());
    // 676 is five bytes more than the 671 of the settings image, so a write running just past its
    // end would be noticed too.
    const QByteArray before = m_sim->read(QStringLiteral("registers"), m_session->Adr.adr_SystemControl0, 676);
    const QVector<int> guiBefore = m_session->Settings.FCurSetupCheckStates();
    const quint16 streamBefore = m_session->Settings.FCurSetup();
    m_lines.clear();
    m_session->Files.SettingsFile = fixture(file);
    QString reason;
    const TSettingsFile::TCheck check = TSettingsFile::Read(fixture(file), nullptr, &reason);
    QVERIFY(check != TSettingsFile::fcOk);
    // The wrong-device case has a fixed text, whereas the others show the reason from Read with a
    // sentence added.
    m_dialogs.expectMessage(QStringLiteral("error"),
                            check == TSettingsFile::fcOtherDevice
                                ? QStringLiteral("The selected settings file is invalid or ment for a different device.")
                                : reason + QStringLiteral("\n\nNothing was written to the device."));
    QSignalSpy status(&m_session->Files, &TSettingsFile::statusText);
    // Unlike a failed save, a refused file is reported by the return value at once, before
    // anything is sent.
    QVERIFY(!m_session->Files.ApplySettingsClick());
    QCOMPARE(lines(aError).value(0), errorLine);
    QVERIFY(!lines(aInfo).contains(QStringLiteral("Settings loaded successfully")));
    QCOMPARE(status.size(), 1); // "Loading settings | Please wait..." and nothing after it
    QCOMPARE(m_sim->read(QStringLiteral("registers"), m_session->Adr.adr_SystemControl0, 676), before);
    QCOMPARE(m_session->Settings.FCurSetupCheckStates(), guiBefore);
    QCOMPARE(m_session->Settings.FCurSetup(), streamBefore);
    // No wait here, unlike after a successful apply: the refusal comes before the stream is
    // interrupted, so it must still be running at this point.
    QVERIFY(m_session->Run.FIsStreaming && m_session->KorvanDevList1.IsStreaming());
    QVERIFY(!m_session->Run.DoLoadSettings && !m_session->Run.FLoadingSettings);
}

void TstSettingsFile::saveErrorReported()
{
    makeSession();
    QVERIFY(startAndWait());
    const QString path = m_sim->tempPath(QStringLiteral("missing-folder/saved.ini"));
    m_dialogs.fileAnswers << path;
    // The click succeeds because it only begins the save. The missing folder matters later, when
    // the file is written, and the failure arrives through the log.
    QVERIFY(m_session->Files.SaveSettingsClick());
    QTRY_VERIFY_WITH_TIMEOUT(lines(aError).contains(QStringLiteral("Error saving settings!")), 10000);
    QVERIFY(!lines(aInfo).contains(QStringLiteral("Settings saved successfully")));
    QVERIFY(!QFileInfo::exists(path));
    // Streaming goes on all the same.
    QTRY_VERIFY_WITH_TIMEOUT(m_session->KorvanDevList1.IsStreaming() && !m_session->Run.FStreamingRestart, 10000);
    // A cancelled dialog saves nothing and is no failure.
    m_lines.clear();
    // An empty name is what a cancelled dialog gives back.
    m_dialogs.fileAnswers << QString();
    QVERIFY(m_session->Files.SaveSettingsClick());
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->Run.FLongRead && m_session->KorvanDevList1.IsStreaming(), 10000);
    QCOMPARE(lines(aError), QStringList());
}

QString TstSettingsFile::writeControllerFile(const QString &name, quint16 stream, const QStringList &dropped)
{
    TSettingsFile::TContents c;
    c.StreamSetup = stream;
    c.Gui = m_session->Settings.FCurSetupCheckStates();
    // The image is the session's own copy, so a start must have filled it, and it must hold at
    // least MemoryMapBytes bytes. This QByteArray constructor copies them, so the file does not
    // change with the session.
    c.MemoryMap = QByteArray(reinterpret_cast<const char *>(m_session->Run.FAllNonVol.data()), TSettingsFile::MemoryMapBytes);
    const QString path = m_sim->tempPath(name);
    writeText(path, withoutKeys(TSettingsFile::Text(c), dropped));
    return path;
}

void TstSettingsFile::missingGuiKeysLoadThenSave()
{
    makeSession();
    QVERIFY(startAndWait());
    // Taken before the apply, so that a value replaced by the built-in one instead of being kept
    // would show as a difference.
    const QVector<int> gui = m_session->Settings.FCurSetupCheckStates();
    m_session->Files.SettingsFile = writeControllerFile(QStringLiteral("no-bar-graph.ini"), 31, {"Setup3", "Setup4"});
    QVERIFY(m_session->Files.ApplySettingsClick());
    QCOMPARE(lines(aError), QStringList());
    // The values the file leaves out stay as they were.
    QCOMPARE(m_session->Settings.FCurSetupCheckStates(), gui);
    // With the current and the previous values equal, nothing is left pending after the load.
    QCOMPARE(m_session->Settings.FPrevSetupCheckStates(), gui);
    QTRY_VERIFY_WITH_TIMEOUT(m_session->KorvanDevList1.IsStreaming() && !m_session->Run.FStreamingRestart, 10000);

    // The file saved next is one the program takes again.
    QFile::remove(m_sim->tempPath(QStringLiteral("saved.ini")));
    // The earlier saved.ini has just been removed, so the file read below can only come from this
    // save.
    const QString saved = saveFromController();
    QVERIFY(!saved.isEmpty());
    TSettingsFile::TContents c;
    QString error;
    QCOMPARE(TSettingsFile::Read(saved, &c, &error), TSettingsFile::fcOk);
    QCOMPARE(c.Gui, gui);
}

void TstSettingsFile::streamSelectionRestored_data()
{
    QTest::addColumn<int>("word");
    // The flags are cast to int because the column is declared as int. The two rows select
    // opposite things: counts and references without deltas, then deltas without the other two.
    QTest::newRow("counts and references added") << int(StreamSel::XYData | StreamSel::ProxStatus | StreamSel::TouchStatus
                                                        | StreamSel::SnapStatus | StreamSel::Gestures | StreamSel::Counts
                                                        | StreamSel::References);
    QTest::newRow("XY and deltas only") << int(StreamSel::XYData | StreamSel::Deltas);
}

void TstSettingsFile::streamSelectionRestored()
{
    QFETCH(int, word);
    makeSession();
    QVERIFY(startAndWait());
    // The word must differ from the one in force, or the test would pass even if the apply ignored
    // it.
    QVERIFY(m_session->Settings.FCurSetup() != word);
    m_session->Files.SettingsFile = writeControllerFile(QStringLiteral("streams.ini"), quint16(word));
    QVERIFY(m_session->Files.ApplySettingsClick());
    QCOMPARE(lines(aError), QStringList());
    // The word is the one in force, and the running stream carries what it selects.
    TSettingsModel &model = m_session->Settings;
    QCOMPARE(int(model.FCurSetup()), word);
    QCOMPARE(int(model.FPrevSetup()), word);
    QVERIFY(!model.FStreamSetupChanged());
    // A reference to the session's live request, not a copy, read after the apply has returned.
    const TStreamRequest &r = m_session->Request;
    // Each flag is compared with its own bit in both directions, so a stream left on from the
    // earlier selection fails just like one that was not turned on.
    QCOMPARE(r.XYActive, (word & StreamSel::XYData) != 0);
    QCOMPARE(r.ProxActive, (word & StreamSel::ProxStatus) != 0);
    QCOMPARE(r.CSActive, (word & StreamSel::Counts) != 0);
    QCOMPARE(r.LTAActive, (word & StreamSel::References) != 0);
    QCOMPARE(r.DeltaActive, (word & StreamSel::Deltas) != 0);
    // Created after the apply, so it counts new frames alone. More than five must arrive, which
    // shows a running stream rather than a leftover frame.
    QSignalSpy frames(m_session.get(), &TTuningSession::frameDecoded);
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 5, 10000);
    QVERIFY(m_session->KorvanDevList1.IsStreaming() && m_session->Run.FIsStreaming);
}

// Supplies main() with an application object, whose event loop the waits above depend on. The moc
// file is included after it because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_MAIN(TstSettingsFile)
#include "tst_settingsfile.moc"
