// Imprinter's window and programming sequences against the simulated CT.

#include "AddressDialog.h"
#include "ImprinterCommandLine.h"
#include "Checksums.h"
#include "HexLoader.h"
#include "Dialogs.h"
#include "KvnListBox.h"
#include "MainUnit.h"
#include "SimFirmware.h"
#include "SimFixture.h"
#include "VirtualHidBackend.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

// Formats a number the way the window prints checksums: four upper-case hex digits with leading
// zeros. The mask keeps the low 16 bits, so the int that an XOR with 0xFFFF yields cannot print
// more digits. 0x1D5 becomes 01D5.
QString H4(int v) { return QStringLiteral("%1").arg(v & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper(); }

// The checksum the first-generation bootloader keeps: CCITT over 16-bit words, written out
// here independently of the host's implementation.
quint16 Gen1Crc(const QByteArray &flash)
{
    // Offsets into the image are controller addresses minus 0x8000, so the loop covers 0x8400 up
    // to but not including 0xBFC0. The last 64 bytes of the flash stay outside the sum.
    quint16 crc = 0xFFFF;
    for (int i = 0x400; i < 0x400 + 0x3BC0; i += 2) {
        // Words are taken high byte first, so the bytes 12 34 enter as 0x1234. The quint8 casts
        // keep a signed char of 0x80 or more from spreading its sign bit into the high byte.
        const quint16 w = quint16((quint8(flash[i]) << 8) | quint8(flash[i + 1]));
        // This is the table-free CCITT step, but the whole 16-bit word goes in after a single byte
        // swap, giving one round per word instead of one per byte. Starting from 0xFFFF, a word of
        // 0 leaves 0xE1F0: the swap changes nothing, the shift by 4 gives 0xFFF0, the shift by 12
        // adds nothing and the shift by 5 flips 0x1E00.
        crc = quint16((crc >> 8) | (crc << 8));
        crc ^= w;
        crc ^= (crc & 0xFF) >> 4;
        crc ^= quint16(crc << 12);
        crc ^= quint16((crc & 0xFF) << 5);
    }
    return crc;
}

quint16 WordCrc(const QByteArray &data)
{
    // Starts from 0 where Gen1Crc starts from 0xFFFF, and the result comes back through the last
    // argument. It runs the host's own routine, so a comparison with it shows that the right bytes
    // were summed and reported, not that the algorithm itself is right.
    quint16 crc = 0;
    WordCRC16(reinterpret_cast<const quint8 *>(data.constData()), data.size(), int(data.size()), crc);
    return crc;
}

// Button texts may carry an ampersand marking the keyboard shortcut. Removing it lets the tests
// compare the words alone.
QString Caption(const QPushButton *b) { return b->text().remove(QLatin1Char('&')); }

} // namespace

// Drives the real main window and its engine against one simulator process shared by the whole
// class. Tests that need a CT reset the simulator to a model and controller, write a HEX file,
// queue the answers for the dialogs, build a fresh window and press its buttons. They then compare
// the message list, the status and the memory read back from the simulator. The order matters:
// simulator state first, then the window, then the signal spy, then the click that starts a run.
class TestProgrammer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void bootloaderProgramming_data();
    void bootloaderProgramming();
    void firstGenerationFileBeforeEntry();
    void swimProgramming_data();
    void swimProgramming();
    void checksumMismatchRetriesFiveTimes();
    void commandFailureEndsWithCodeLine();
    void abortDuringLoading();
    void silentCtTimesOut();
    void addressChange_data();
    void addressChange();
    void noBootloader_data();
    void noBootloader();
    void calculateChecksum();
    void shippedImageShowsOneChecksum_data();
    void shippedImageShowsOneChecksum();
    void ctModels_data();
    void ctModels();
    void outdatedCtOffersUpdater();
    void dx400RefusesSwim();
    void addressDialogRules();
    void closeRefusedWhileProgramming();
    void rejectedFileIsForgotten();
    void commandLine_data();
    void commandLine();
    void optionBytesAtDefaultsAreNotWritten();

private:
    // A backend passed in must outlive the returned form. The tests that do so declare the backend
    // before the form, so that it is destroyed after it.
    std::unique_ptr<TMainForm> MakeForm(IHidBackend *backend = nullptr);
    bool WaitForCt(TMainForm &form);
    void WriteRegistry(quint32 lk250Minimum, bool updaterInstalled, bool withMinVer = true);

    std::unique_ptr<SimFixture> m_sim;
    ScriptedDialogs m_dialogs;
    // Holds a pointer to m_dialogs and is declared after it, so it is destroyed first and the
    // pointer does not outlive its target.
    std::unique_ptr<ScopedDialogs> m_scoped;
    int m_fileNumber = 0;
};

void TestProgrammer::initTestCase()
{
    // Sends the standard settings and data locations to test directories, so the run does not read
    // or change the user's own configuration.
    QStandardPaths::setTestModeEnabled(true);
    m_sim = std::make_unique<SimFixture>();
    // A failure in initTestCase makes Qt Test skip the test functions, so they can use m_sim
    // without checking it again.
    QVERIFY(m_sim->ok());
    // Before the first HID backend is created.
    qputenv("TPX_CT_SIM", m_sim->socketPath().toLocal8Bit());
    m_scoped = std::make_unique<ScopedDialogs>(&m_dialogs);
}

void TestProgrammer::init()
{
    // Assigns into the existing object instead of creating a new one, because the ScopedDialogs
    // made in initTestCase keeps its address. Queued answers and recorded calls of the previous
    // test are gone afterwards.
    m_dialogs = ScriptedDialogs();
    // A minimum of 0x0100 lets the simulated CT count as up to date, so tests that are not about
    // outdated firmware reach the ready state. outdatedCtOffersUpdater raises it to 0x0200 to get
    // the opposite.
    WriteRegistry(0x0100, false);
}

void TestProgrammer::cleanup()
{
    // Faults armed with the word always would stay active into the next test, since the simulator
    // is shared. Qt Test runs cleanup after a failed test too, so an early return there does not
    // leave a fault behind.
    m_sim->control(QStringLiteral("fault clear"));
    SimFixture::verifyDialogs(m_dialogs);
}

void TestProgrammer::WriteRegistry(quint32 lk250Minimum, bool updaterInstalled, bool withMinVer)
{
    // A failing QVERIFY returns from this helper alone. The failure is recorded, but the calling
    // test carries on with its next statement.
    QVERIFY(m_sim->writeUplift(lk250Minimum, updaterInstalled, withMinVer));
}

std::unique_ptr<TMainForm> TestProgrammer::MakeForm(IHidBackend *backend)
{
    // The empty argument list stands for a start without a file or address on the command line.
    auto form = std::make_unique<TMainForm>(QStringList(), nullptr, backend);
    // The three waits are cut to 1 ms before the form is used, so runs with several retries do not
    // spend their time sleeping.
    form->Engine.StoreWaitMs = 1;
    form->Engine.SwimPowerWaitMs = 1;
    form->Engine.RetryDelayMs = 1;
    return form;
}

bool TestProgrammer::WaitForCt(TMainForm &form)
{
    // Keeps the event loop running for up to five seconds until exactly one CT is listed and the
    // status says it is ready. With two CTs plugged in it would time out, so a second one must be
    // added after this call. The caller has to check the result, as a timeout is reported only by
    // returning false.
    return QTest::qWaitFor(
        [&] { return form.KorvanDevList1.Count() == 1 && form.StatusLabel->text() == QLatin1String("Ready..."); }, 5000);
}

// ------------------------------------------------------------------ bootloader

void TestProgrammer::bootloaderProgramming_data()
{
    QTest::addColumn<int>("generation");
    QTest::newRow("first generation") << 1;
    QTest::newRow("second generation") << 2;
}

void TestProgrammer::bootloaderProgramming()
{
    QFETCH(int, generation);
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QStringLiteral("bootloader=%1").arg(generation)));
    // The generation picks both the simulated bootloader and the layout of the image, so the two
    // match in this test. firstGenerationFileBeforeEntry covers the mismatch.
    const QByteArray image = SimFixture::buildFlash(generation, 3, 7);
    const QString file = m_sim->writeBootloaderFile(QStringLiteral("boot%1.hex").arg(generation), image);
    auto form = MakeForm();
    QVERIFY(WaitForCt(*form));

    QVERIFY(form->ConnectButton->isEnabled());
    QCOMPARE(Caption(form->ConnectButton), QStringLiteral("Enter Bootloader"));
    // Entry runs in the background, so the enabled CalcButton is polled for. Once it is enabled,
    // the Program button can be checked without waiting.
    form->ConnectButtonClick();
    QTRY_VERIFY(form->CalcButton->isEnabled());
    QVERIFY(form->ProgramButton->isEnabled());

    // The answer must be queued before the click, because LoadButtonClick asks for the file name
    // while it runs.
    m_dialogs.fileAnswers << file;
    form->LoadButtonClick();
    QCOMPARE(form->FileEdit->text(), QFileInfo(file).fileName());
    QVERIFY(form->Engine.FFileLoaded);

    // The spy has to exist before the run starts, or a signal emitted early would be lost. The
    // wait below needs a signal that arrives after it is called, which fits a run that ends
    // through the event loop.
    QSignalSpy ended(&form->Engine, &TProgrammingEngine::RunEnded);
    QStringList captions;
    // The Program button reads Abort only while the run is active. By the time RunEnded arrives it
    // has changed back, so the captions are collected at each change and searched afterwards.
    connect(&form->Engine, &TProgrammingEngine::ControlsChanged, this,
            [&] { captions << Caption(form->ProgramButton); });
    form->ProgramButtonClick();
    QVERIFY(ended.wait(20000));
    QVERIFY(captions.contains(QStringLiteral("Abort")));
    QCOMPARE(ended.first().first().toBool(), true);
    QCOMPARE(form->StatusLabel->text(), QStringLiteral("Completed"));
    QCOMPARE(Caption(form->ProgramButton), QStringLiteral("Program"));
    QCOMPARE(form->ProgressBar->value(), form->ProgressBar->maximum());
    // The number of steps depends on the generation. It is checked on its own because a full bar
    // would also be seen with a wrong range.
    QCOMPARE(form->ProgressBar->maximum(), generation == 1 ? 240 : 720);

    // The version is put together from the generation: the first gives V01.00 and the second
    // V02.05.
    QStringList expected{QStringLiteral("I "), QStringLiteral("I Bootloader present : V0%1.0%2").arg(generation == 1 ? 1 : 2).arg(generation == 1 ? 0 : 5)};
    if (generation == 2) {
        // The information block names 0x8400..0xBE00.
        quint16 a = 0;
        // Recomputes the second generation's checksum by hand: rotate the 16-bit sum left by one,
        // then XOR in the next byte. From 0x8001 a byte of 0x02 gives 0x0003 after the rotation
        // and 0x0001 after the XOR. The cast drops the bit shifted out at the top, which has
        // already been put back at the bottom. The end offset is exclusive, so the last byte read
        // is at 0xBDFF.
        for (int i = 0x400; i < 0x3E00; ++i)
            a = quint16(((a << 1) | (a >> 15)) ^ quint8(image[i]));
        // The checksum is shown inverted, so a sum of 0x1234 appears as 0xEDCB.
        expected << QStringLiteral("I ") << QStringLiteral("I File CRC : 0x%1").arg(H4(a ^ 0xFFFF));
    }
    expected << QStringLiteral("I ") << QStringLiteral("I Selected File : %1").arg(QFileInfo(file).fileName())
             << QStringLiteral("I ") << QStringLiteral("I Programming...");
    // The closing lines differ: the first generation reports a checksum that Gen1Crc recomputes
    // over the image, while the second reports the number held in the information block of the
    // file.
    if (generation == 1) {
        expected << QStringLiteral("I ")
                 << QStringLiteral("I Program checksum verification passed : 0x%1").arg(H4(Gen1Crc(image)))
                 << QStringLiteral("I Programming successful!");
    } else {
        // The information block starts at offset 0x3C0, so these are its bytes 6 and 7, high byte
        // first.
        const int stored = (quint8(image[0x3C6]) << 8) | quint8(image[0x3C7]);
        expected << QStringLiteral("I Programming successful : 0x%1").arg(H4(stored));
    }
    // Comparing the full list also catches extra, missing or reordered lines, which a search for
    // single messages would miss.
    QCOMPARE(form->MessageLines(), expected);

    // The controller now holds the file's application, byte for byte.
    QCOMPARE(m_sim->read(QStringLiteral("flash"), 0x8400, 0x3C00), image.mid(0x400, 0x3C00));
    // The second generation keeps the whole 64-byte information block at 0x83C0. The first keeps
    // just its checksum, two bytes at 0x83FA, high byte first. That one is compared as lower-case
    // hex, padded because number() drops leading zeros: 0x0A3F would otherwise give a3f against
    // 0a3f.
    if (generation == 2)
        QCOMPARE(m_sim->read(QStringLiteral("flash"), 0x83C0, 64), image.mid(0x3C0, 64));
    else
        QCOMPARE(m_sim->read(QStringLiteral("flash"), 0x83FA, 2).toHex(), QByteArray::number(Gen1Crc(image), 16).rightJustified(4, '0'));
}

void TestProgrammer::firstGenerationFileBeforeEntry()
{
    // A file without information block, picked before any bootloader was found, is accepted;
    // the entry at the start of the run finds the first generation and programs it.
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QStringLiteral("bootloader=1")));
    const QByteArray image = SimFixture::buildFlash(1, 4, 1);
    const QString file = m_sim->writeBootloaderFile(QStringLiteral("early1.hex"), image);
    auto form = MakeForm();
    QVERIFY(WaitForCt(*form));
    // Neither the connect button nor the load button is pressed in this part, so this answer is
    // taken by the Program click itself.
    m_dialogs.fileAnswers << file;
    QSignalSpy ended(&form->Engine, &TProgrammingEngine::RunEnded);
    form->ProgramButtonClick(); // no file yet: asks for one
    QVERIFY(ended.wait(20000));
    QCOMPARE(form->StatusLabel->text(), QStringLiteral("Completed"));
    QCOMPARE(m_sim->read(QStringLiteral("flash"), 0x8400, 0x3C00), image.mid(0x400, 0x3C00));

    // The same generation's file is refused by a second-generation bootloader at run time.
    form.reset();
    // The first window was destroyed just above, so it does not react to the controller being
    // swapped, and the new one starts without knowledge of the earlier bootloader.
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QStringLiteral("bootloader=2")));
    form = MakeForm();
    QVERIFY(WaitForCt(*form));
    // Setting the engine's fields directly skips the checks made on loading. The refusal must
    // therefore come from the run, after it has found out which bootloader is there.
    form->Engine.FFileName = file;
    form->Engine.FFileLoaded = true;
    QSignalSpy refused(&form->Engine, &TProgrammingEngine::RunEnded);
    form->ProgramButtonClick();
    // Polls the count instead of calling wait(), so the test also passes if the run was refused
    // before the click returned.
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, 20000);
    QCOMPARE(form->StatusLabel->text(), QStringLiteral("ERROR!"));
    QCOMPARE(form->MessageLines(), QStringList({QStringLiteral("I "), QStringLiteral("I Selected File : early1.hex"),
                                                QStringLiteral("E HEX file not compatible with this version of the Bootloader!")}));
    QVERIFY(!form->Engine.FFileLoaded);
}

// ------------------------------------------------------------------ SWIM

void TestProgrammer::swimProgramming_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("connected");
    QTest::addColumn<int>("protection");
    // The last column is the first option byte expected after programming. The length limits how
    // much of the 16 KB image goes into the file and is compared afterwards: 0x4000 bytes for one
    // target and 0x2000 for the other.
    QTest::newRow("TPX7XX") << QStringLiteral("TPX7XX") << 0x4000 << QStringLiteral("TPX7XX Series") << 0xAA;
    QTest::newRow("STM8S103K3") << QStringLiteral("STM8S103K3") << 0x2000 << QStringLiteral("STM8S103K3") << 0x00;
}

void TestProgrammer::swimProgramming()
{
    QFETCH(QString, target);
    QFETCH(int, length);
    QFETCH(QString, connected);
    QFETCH(int, protection);
    const bool stm8 = target == QLatin1String("STM8S103K3");
    QVERIFY(m_sim->reset(QStringLiteral("LK300"), QStringLiteral("swim=") + target));
    const QByteArray image = SimFixture::buildFlash(2, 5, 3);
    QByteArray eeprom;
    if (stm8) {
        // Neighbouring bytes differ by 7, and because 7 is odd the pattern repeats only after 256
        // bytes. Data stored a few bytes off therefore shows up. The sequence starts 3, 10, 17 and
        // wraps from 255 to 6.
        for (int i = 0; i < 640; ++i)
            eeprom.append(char((i * 7 + 3) & 0xFF));
    }
    const QString file = m_sim->writeSwimFile(QStringLiteral("swim-%1.hex").arg(target), image, length, eeprom);
    // An empty name means the file could not be written. Stopping here keeps that apart from a
    // failure of the window.
    QVERIFY(!file.isEmpty());

    auto form = MakeForm();
    QVERIFY(WaitForCt(*form));
    form->ImprinterRadio->click();
    QCOMPARE(form->ModeLabel->text(), QStringLiteral("Imprinter"));
    QCOMPARE(Caption(form->ConnectButton), QStringLiteral("Connect To Device"));
    form->ConnectButtonClick();
    // Checked without waiting, unlike in the bootloader tests: connecting in Imprinter mode is
    // expected to be finished when the click returns.
    QVERIFY(form->ProgramButton->isEnabled());
    m_dialogs.fileAnswers << file;
    form->LoadButtonClick();
    QVERIFY(form->Engine.FFileLoaded);

    QSignalSpy ended(&form->Engine, &TProgrammingEngine::RunEnded);
    form->ProgramButtonClick();
    QVERIFY(ended.wait(30000));
    QCOMPARE(form->StatusLabel->text(), QStringLiteral("Completed"));
    const QString name = QFileInfo(file).fileName();
    // The connection line is expected twice, once from the connect button and once because the run
    // connects again. The list is not cleared in between, so both remain visible.
    QCOMPARE(form->MessageLines(),
             QStringList({QStringLiteral("I Connected to device : %1").arg(connected), QStringLiteral("I "),
                          QStringLiteral("I Selected File : %1").arg(name),
                          QStringLiteral("I Connected to device : %1").arg(connected), QStringLiteral("I "),
                          QStringLiteral("I Programming..."), QStringLiteral("I Enabling read-out protection..."),
                          QStringLiteral("I "),
                          QStringLiteral("I Program checksum verification passed : 0x%1").arg(H4(WordCrc(image.left(length)))),
                          QStringLiteral("I Programming successful!")}));

    QCOMPARE(m_sim->read(QStringLiteral("flash"), 0x8000, length), image.left(length));
    if (stm8)
        QCOMPARE(m_sim->read(QStringLiteral("eeprom"), 0x4000, 640), eeprom);
    // Nine bytes are read: the protection value of the data row, followed by the eight fixed bytes
    // that both targets must end up with.
    const QByteArray options = m_sim->read(QStringLiteral("options"), 0x4800, 9);
    QCOMPARE(options.toHex(), (QByteArray(1, char(protection)) + QByteArray::fromHex("000F000000000002")).toHex());
}

// ------------------------------------------------------------------ failures

void TestProgrammer::checksumMismatchRetriesFiveTimes()
{
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QStringLiteral("bootloader=1")));
    const QByteArray image = SimFixture::buildFlash(1, 3, 8);
    const QString file = m_sim->writeBootloaderFile(QStringLiteral("mismatch.hex"), image);
    // Wraps the real backend and hands each outgoing report to OnWrite by reference, so the test
    // can count, change or hold reports on their way to the simulator.
    TamperingBackend backend(IHidBackend::instance());
    // Atomic because the hook may run on the engine's loading thread while the test reads the
    // count on its own.
    std::atomic<int> attempts{0};
    // Every block reaches the device with its first byte changed.
    backend.OnWrite = [&](QByteArray &r) {
        // The second condition picks the reports that carry the start of a block, so r[4] is its
        // first data byte. Inverting it guarantees a change whatever the value was: 0x12 becomes
        // 0xED.
        if (quint8(r[2]) == 0x1C && quint8(r[3]) == 0) {
            r[4] = char(~quint8(r[4]));
        }
        // Bytes 5 and 6 hold the address, high byte first. 0x8400 is the first block of the
        // application and is written once in each pass, so counting it counts the attempts.
        if (quint8(r[2]) == 0x1D && quint8(r[5]) == 0x84 && quint8(r[6]) == 0x00)
            ++attempts;
    };
    auto form = MakeForm(&backend);
    QVERIFY(WaitForCt(*form));
    m_dialogs.fileAnswers << file;
    form->LoadButtonClick();
    QSignalSpy ended(&form->Engine, &TProgrammingEngine::RunEnded);
    form->ProgramButtonClick();
    QVERIFY(ended.wait(60000));
    QCOMPARE(attempts.load(), 5);
    QCOMPARE(form->StatusLabel->text(), QStringLiteral("ERROR!"));
    QStringList expected{QStringLiteral("I "), QStringLiteral("I Selected File : mismatch.hex"), QStringLiteral("I "),
                         QStringLiteral("I Programming...")};
    // Four failed passes announce a retry and the fifth gives up, which together make the five
    // attempts counted above.
    for (int i = 0; i < 4; ++i)
        expected << QStringLiteral("E Program checksum verification failed!") << QStringLiteral("E Error occurred, retrying...");
    expected << QStringLiteral("E Program checksum verification failed!") << QStringLiteral("E Programming failed!");
    QCOMPARE(form->MessageLines(), expected);
    QVERIFY(form->ProgramButton->isEnabled());
}

void TestProgrammer::commandFailureEndsWithCodeLine()
{
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QStringLiteral("bootloader=2")));
    const QString file = m_sim->writeBootloaderFile(QStringLiteral("fail.hex"), SimFixture::buildFlash(2, 3, 9));
    auto form = MakeForm();
    QVERIFY(WaitForCt(*form));
    m_dialogs.fileAnswers << file;
    form->LoadButtonClick();
    // Loading a second-generation file writes lines of its own. Clearing them makes the list start
    // with the run.
    form->MessageBox->KvnClear();
    // The reply is compared so that a command the simulator did not accept fails here and not
    // later as a puzzling message list. The fault stays armed, so the retries meet it as well.
    QCOMPARE(m_sim->control(QStringLiteral("fault error cmd=0x1D code=0x1D05 always")), QStringLiteral("OK"));
    QSignalSpy ended(&form->Engine, &TProgrammingEngine::RunEnded);
    form->ProgramButtonClick();
    QVERIFY(ended.wait(60000));
    // The retries are used up here too, but the list below holds a single error pair. Failed
    // commands are retried silently, whereas checksum mismatches announce each retry.
    QCOMPARE(form->Engine.FRetryCounter, 5);
    QCOMPARE(form->MessageLines(),
             QStringList({QStringLiteral("I "), QStringLiteral("I Selected File : fail.hex"), QStringLiteral("I "),
                          QStringLiteral("I Programming..."), QStringLiteral("E Error occured while programming device!"),
                          QStringLiteral("E Error code : 1D05 : %1").arg(TKorvanHidTool::ErrorCodeToText(0x1D05))}));
    QCOMPARE(form->StatusLabel->text(), QStringLiteral("ERROR!"));
}

void TestProgrammer::abortDuringLoading()
{
    QVERIFY(m_sim->reset(QStringLiteral("LK300"), QStringLiteral("swim=TPX7XX")));
    // The flash content before the run is needed to show later that the part behind the abort
    // point was left alone.
    const QByteArray before = m_sim->read(QStringLiteral("flash"), 0x8000, 0x4000);
    const QByteArray image = SimFixture::buildFlash(2, 6, 1);
    const QString file = m_sim->writeSwimFile(QStringLiteral("abort.hex"), image, 0x4000);
    TamperingBackend backend(IHidBackend::instance());
    // The loading thread is held at block 10 until the abort was pressed.
    QSemaphore atGate, release;
    backend.OnWrite = [&](QByteArray &r) {
        // For command 0x41 the address sits in bytes 4 and 5. With 16-byte blocks, block 10 starts
        // at 0x8000 + 10 * 16 = 0x80A0.
        if (quint8(r[2]) == 0x41 && quint8(r[4]) == 0x80 && quint8(r[5]) == 0xA0) {
            atGate.release();
            release.acquire();
        }
    };
    auto form = MakeForm(&backend);
    QVERIFY(WaitForCt(*form));
    form->ImprinterRadio->click();
    form->ConnectButtonClick();
    m_dialogs.fileAnswers << file;
    form->LoadButtonClick();
    form->MessageBox->KvnClear();
    QSignalSpy ended(&form->Engine, &TProgrammingEngine::RunEnded);
    form->ProgramButtonClick();
    // Polls the semaphore instead of acquiring it, because a blocking acquire would stop the event
    // loop that the window needs.
    QTRY_VERIFY_WITH_TIMEOUT(atGate.available() == 1, 10000);
    QCOMPARE(Caption(form->ProgramButton), QStringLiteral("Abort"));
    // A CT plugged in meanwhile is listed, but neither the CT nor the buttons are touched.
    QVERIFY(m_sim->control(QStringLiteral("plug LK250")).startsWith(QLatin1String("OK")));
    QTRY_COMPARE_WITH_TIMEOUT(form->CtList->count(), 2, 5000);
    QVERIFY(!form->ConnectButton->isEnabled());
    QVERIFY(!form->LoadButton->isEnabled());
    QVERIFY(!form->ModeGroup->isEnabled());
    // The button now reads Abort, so this click requests the abort. It must come before the
    // release, or the thread could load further blocks first and the boundary checked below would
    // move.
    form->ProgramButtonClick();
    release.release();
    QVERIFY(ended.wait(10000));
    QCOMPARE(form->StatusLabel->text(), QStringLiteral("ABORTED!"));
    QCOMPARE(form->MessageLines().last(), QStringLiteral("E Programming aborted!"));
    QCOMPARE(Caption(form->ProgramButton), QStringLiteral("Program"));
    // Blocks 0..10 were loaded, nothing after.
    const QByteArray after = m_sim->read(QStringLiteral("flash"), 0x8000, 0x4000);
    // The block held at the gate was already on its way and still gets written. That makes eleven
    // blocks, and 11 * 16 = 0xB0 bytes.
    QCOMPARE(after.left(0xB0), image.left(0xB0));
    QCOMPARE(after.mid(0xB0), before.mid(0xB0));
    // Without a difference between file and old content in this range, the previous comparison
    // would also pass after a complete load.
    QVERIFY(image.mid(0xB0) != before.mid(0xB0));
}

void TestProgrammer::silentCtTimesOut()
{
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QStringLiteral("bootloader=2")));
    const QString file = m_sim->writeBootloaderFile(QStringLiteral("silent.hex"), SimFixture::buildFlash(2, 3, 3));
    auto form = MakeForm();
    // Shortened so that the timeout strikes soon after the CT stops answering. It must be set
    // before the run starts.
    form->Engine.ProgrammingTimeoutMs = 200;
    QVERIFY(WaitForCt(*form));
    m_dialogs.fileAnswers << file;
    form->LoadButtonClick();
    form->MessageBox->KvnClear();
    QCOMPARE(m_sim->control(QStringLiteral("fault silence cmd=0x1C always")), QStringLiteral("OK"));
    QSignalSpy ended(&form->Engine, &TProgrammingEngine::RunEnded);
    form->ProgramButtonClick();
    QVERIFY(ended.wait(10000));
    // The timeout ends the run while the loading thread may still be waiting for the CT. RunEnded
    // therefore does not mean that the thread is finished, and its state is polled separately.
    QTRY_VERIFY_WITH_TIMEOUT(!form->Engine.ThreadBusy(), 10000);
    QCOMPARE(form->MessageLines(),
             QStringList({QStringLiteral("I "), QStringLiteral("I Selected File : silent.hex"), QStringLiteral("I "),
                          QStringLiteral("I Programming..."), QStringLiteral("E "),
                          QStringLiteral("E Timeout during programming!"),
                          QStringLiteral("E Please disconnect and reconnect the Configuration Tool!")}));
    QCOMPARE(form->StatusLabel->text(), QStringLiteral("ERROR!"));
    QCOMPARE(Caption(form->ProgramButton), QStringLiteral("Program"));
    // A timeout must leave the window usable, with the button, the address menu and the engine
    // back in their idle state.
    QVERIFY(form->ProgramButton->isEnabled());
    QVERIFY(form->AddressItem->isEnabled());
    QVERIFY(!form->Engine.IsProgramming());
    // The supplies were switched off once the abandoned thread let go of the CT.
    QTRY_VERIFY(m_sim->control(QStringLiteral("status")).contains(QLatin1String("power=off")));
}

// ------------------------------------------------------------------ address

void TestProgrammer::addressChange_data()
{
    QTest::addColumn<bool>("bootloader");
    QTest::newRow("bootloader") << true;
    QTest::newRow("imprinter") << false;
}

void TestProgrammer::addressChange()
{
    QFETCH(bool, bootloader);
    QVERIFY(m_sim->reset(QStringLiteral("LK300"), bootloader ? QStringLiteral("bootloader=2") : QStringLiteral("swim=TPX7XX")));
    const QByteArray image = SimFixture::buildFlash(2, 3, 4);
    // Confirms that the last byte of the image holds the default address 0x74. The test then
    // replaces it with 0x5A, and equal values would prove nothing.
    QCOMPARE(quint8(image[0x3FFF]), quint8(0x74));
    const QString file = bootloader ? m_sim->writeBootloaderFile(QStringLiteral("addr-bl.hex"), image)
                                    : m_sim->writeSwimFile(QStringLiteral("addr-swim.hex"), image, 0x4000);
    auto form = MakeForm();
    QVERIFY(WaitForCt(*form));
    // In bootloader mode the run enters the bootloader by itself, so the explicit connect step is
    // made for Imprinter mode alone.
    if (!bootloader) {
        form->ImprinterRadio->click();
        form->ConnectButtonClick();
    }
    form->AddressItemClick();
    QVERIFY(form->AddressDialog->isVisible());
    form->AddressDialog->NewEdit->clear();
    // Typed as key presses so that the field's own input handling is exercised: the lower-case
    // entry turns into 5A, and the change box is found ticked without having been clicked.
    QTest::keyClicks(form->AddressDialog->NewEdit, QStringLiteral("5a"));
    QCOMPARE(form->AddressDialog->NewEdit->text(), QStringLiteral("5A"));
    QVERIFY(form->AddressDialog->ChangeCheck->isChecked());
    form->AddressDialog->OKButton->click();
    QVERIFY(!form->AddressDialog->isVisible());
    QVERIFY(form->Engine.FAddressChange);
    QCOMPARE(form->Engine.FAddress, 0x5A);

    m_dialogs.fileAnswers << file;
    form->LoadButtonClick();
    form->MessageBox->KvnClear();
    QSignalSpy ended(&form->Engine, &TProgrammingEngine::RunEnded);
    form->ProgramButtonClick();
    QVERIFY(ended.wait(30000));
    QCOMPARE(form->StatusLabel->text(), QStringLiteral("Completed"));
    // Just the first two lines are compared, since the rest of the list differs between the two
    // modes.
    QCOMPARE(form->MessageLines().mid(0, 2),
             QStringList({QStringLiteral("I "), QStringLiteral("I DEVICE ADDRESS WIL BE CHANGED TO 0x5A")}));
    QVERIFY(m_dialogs.texts(QStringLiteral("warn")).isEmpty());
    // The expected flash is the file with a single byte replaced. Offset 0x3FFF is the last byte
    // of both ranges read below, so the change is checked in either mode while the other bytes
    // must match the file.
    QByteArray expected = image;
    expected[0x3FFF] = char(0x5A);
    if (bootloader)
        QCOMPARE(m_sim->read(QStringLiteral("flash"), 0x8400, 0x3C00), expected.mid(0x400));
    else
        QCOMPARE(m_sim->read(QStringLiteral("flash"), 0x8000, 0x4000), expected);
}

void TestProgrammer::noBootloader_data()
{
    QTest::addColumn<QString>("controller");
    QTest::addColumn<QString>("currentAddress");
    QTest::newRow("no bootloader") << QStringLiteral("bootloader=0") << QString();
    // Here a bootloader is present but the host calls it at another address. The window must give
    // the same answer as for a controller without one, because both look alike from the bus.
    QTest::newRow("wrong address") << QStringLiteral("bootloader=2") << QStringLiteral("50");
}

void TestProgrammer::noBootloader()
{
    QFETCH(QString, controller);
    QFETCH(QString, currentAddress);
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), controller));
    auto form = MakeForm();
    QVERIFY(WaitForCt(*form));
    if (!currentAddress.isEmpty()) {
        form->AddressItemClick();
        form->AddressDialog->CurrentEdit->setText(currentAddress);
        form->AddressDialog->OKButton->click();
        // Typing 50 gives a bootloader address of 0x10, which is 0x40 below the address entered.
        QCOMPARE(form->Engine.FBootloaderAddress, 0x10);
    }
    form->ConnectButtonClick();
    QTRY_COMPARE(form->MessageLines(), QStringList({QStringLiteral("E No bootloader!"),
                                                QStringLiteral("E Make sure the correct I²C address is set under Options")}));
    QCOMPARE(form->StatusLabel->text(), QStringLiteral("ERROR!"));
    QVERIFY(!form->CalcButton->isEnabled());
    // The supplies must be off again after the failed entry, so the target is not left powered.
    QVERIFY(m_sim->control(QStringLiteral("status")).contains(QLatin1String("power=off")));
}

void TestProgrammer::calculateChecksum()
{
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QStringLiteral("bootloader=2")));
    auto form = MakeForm();
    QVERIFY(WaitForCt(*form));
    form->ConnectButtonClick();
    QTRY_VERIFY(form->CalcButton->isEnabled());
    form->MessageBox->KvnClear();
    form->CalcButtonClick();
    // The calculation finishes in the background and adds two lines, so the test waits for that
    // count before reading them.
    QTRY_COMPARE(form->MessageLines().size(), 2);
    const QByteArray flash = m_sim->read(QStringLiteral("flash"), 0x8000, 0x4000);
    quint16 a = 0;
    // The expected number comes from the simulator's flash, as no file is loaded here. It covers
    // the same range and rule as the file checksum in bootloaderProgramming.
    for (int i = 0x400; i < 0x3E00; ++i)
        a = quint16(((a << 1) | (a >> 15)) ^ quint8(flash[i]));
    QCOMPARE(form->MessageLines(), QStringList({QStringLiteral("I "), QStringLiteral("I Calculated Program CRC : 0x%1").arg(H4(a ^ 0xFFFF))}));
    QVERIFY(m_sim->control(QStringLiteral("status")).contains(QLatin1String("power=off")));
}

void TestProgrammer::shippedImageShowsOneChecksum_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("TPX710") << QStringLiteral("TPX710_G200_Trackpad_40_15_2_2_BL.hex");
    QTest::newRow("PDS20 defaults") << QStringLiteral("TPX722_58_15_1_0_PDS20 Defaults_BL.hex");
    QTest::newRow("Ostrum") << QStringLiteral("TPX722_G200_58_18_0_1_Ostrum TP_BL.hex");
}

void TestProgrammer::shippedImageShowsOneChecksum()
{
    // A shipped image through a second-generation bootloader: the file's checksum, the one the
    // part keeps and the one read back from the part are the same number.
    QFETCH(QString, fileName);
    // The folder comes from the environment. If the variable is not set, the path does not lead to
    // the shipped files, and the next check stops the test and prints the path it tried.
    const QString file = qEnvironmentVariable("TPX_BIN_DIR") + QStringLiteral("/TPX7XX Firmware/") + fileName;
    QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));

    auto image = std::make_unique<TFirmwareImage>();
    // The loader fills the image it is given here, so the image is created first and outlives it.
    THexLoader loader(*image);
    loader.FFileName = file;
    QVERIFY(loader.ParseFile(hmBootloaderV2));
    const int start = image->InfoStartAddress();
    const int end = image->InfoEndAddress();
    // The start and end come from the file. Checking them against the program area first keeps the
    // pointer arithmetic below inside ProgramImage. The end is exclusive, hence the length end -
    // start.
    QVERIFY(start >= BootProgramBase && end > start && end - BootProgramBase <= ProgramLengthBootloader);
    const quint16 stored = quint16((image->BootInfoBlock[6] << 8) | image->BootInfoBlock[7]);
    QCOMPARE(stored, RotateXorChecksum(image->ProgramImage.data() + (start - BootProgramBase), end - start));

    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QStringLiteral("bootloader=2")));
    auto form = MakeForm();
    QVERIFY(WaitForCt(*form));
    // The bootloader is entered before loading, so its generation is already known when the file
    // is checked.
    form->ConnectButtonClick();
    QTRY_VERIFY(form->CalcButton->isEnabled());
    m_dialogs.fileAnswers << file;
    form->LoadButtonClick();
    QVERIFY(form->Engine.FFileLoaded);
    QSignalSpy ended(&form->Engine, &TProgrammingEngine::RunEnded);
    form->ProgramButtonClick();
    QVERIFY(ended.wait(20000));
    QCOMPARE(form->StatusLabel->text(), QStringLiteral("Completed"));
    // The calculation is a separate action, so the test waits until the window allows it again
    // after the run.
    QTRY_VERIFY(form->CalcButton->isEnabled());
    form->CalcButtonClick();
    QTRY_VERIFY(form->MessageLines().last().contains(QLatin1String("Calculated Program CRC")));

    QStringList shown;
    // The anchors and the exact four digits leave out other lines. A match is reduced to label and
    // number, so "I File CRC : 0x1A2B" becomes "File CRC=1A2B".
    const QRegularExpression line(
        QStringLiteral("^I (File CRC|Programming successful|Calculated Program CRC) : 0x([0-9A-F]{4})$"));
    for (const QString &text : form->MessageLines()) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch())
            shown << m.captured(1) + QLatin1Char('=') + m.captured(2);
    }
    const QString number = H4(stored);
    // Comparing the collected list checks the order and the number of lines as well as the values:
    // one on loading, one at the end of the run and one from the calculation.
    QCOMPARE(shown, QStringList({QStringLiteral("File CRC=") + number, QStringLiteral("Programming successful=") + number,
                                 QStringLiteral("Calculated Program CRC=") + number}));
}

// ------------------------------------------------------------------ CT checks

void TestProgrammer::ctModels_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("connectEnabled");
    QTest::newRow("LK250") << QStringLiteral("LK250") << QStringLiteral("Ready...") << QStringList() << true;
    QTest::newRow("LK300") << QStringLiteral("LK300") << QStringLiteral("Ready...") << QStringList() << true;
    QTest::newRow("DX400") << QStringLiteral("DX400") << QStringLiteral("Ready...") << QStringList() << true;
    QTest::newRow("0x0406") << QStringLiteral("0406") << QStringLiteral("Ready...") << QStringList() << true;
    // A listed CT need not be usable: this model appears in the list, but connecting stays
    // disabled.
    QTest::newRow("LK250A") << QStringLiteral("LK250A") << QStringLiteral("Incompatible device connected!")
                            << QStringList{QStringLiteral("E LK250, LK300 or DX400 required")} << false;
}

void TestProgrammer::ctModels()
{
    QFETCH(QString, model);
    QFETCH(QString, status);
    QFETCH(QStringList, lines);
    QFETCH(bool, connectEnabled);
    QVERIFY(m_sim->reset(model, QString()));
    auto form = MakeForm();
    // WaitForCt cannot be used here, because the incompatible model does not reach the ready
    // status that it waits for.
    QTRY_COMPARE_WITH_TIMEOUT(form->KorvanDevList1.Count(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(form->StatusLabel->text(), status, 5000);
    QCOMPARE(form->MessageLines(), lines);
    QCOMPARE(form->ConnectButton->isEnabled(), connectEnabled);
    QCOMPARE(form->CtList->count(), 1);
    // An unsuitable model is reported in the message list alone, without a dialog that would have
    // to be dismissed.
    QVERIFY(m_dialogs.calls.isEmpty());

    m_sim->control(QStringLiteral("unplug"));
    QTRY_COMPARE_WITH_TIMEOUT(form->StatusLabel->text(), QStringLiteral("No device connected!"), 5000);
    QVERIFY(!form->ConnectButton->isEnabled());
    QCOMPARE(form->CtList->count(), 0);
}

void TestProgrammer::outdatedCtOffersUpdater()
{
    // Without the updater: a warning only. With it: the offer, and the updater is started.
    for (bool installed : {false, true}) {
        // The minimum must be in place before the form is created and looks at the CT. At 0x0200
        // the simulated firmware counts as outdated.
        WriteRegistry(0x0200, installed);
        // cleanup runs once after the whole function, so the dialogs of one pass have to be
        // checked here before the next is scripted.
        SimFixture::verifyDialogs(m_dialogs);
        // With the updater installed the window asks a question and needs a queued answer. Without
        // it, it shows a warning that has to be announced as expected.
        if (installed)
            m_dialogs.answers << IDialogs::Yes;
        else
            m_dialogs.expectMessage(QStringLiteral("warn"), QStringLiteral("The connected USB Dongle firmware is outdated!"));
        QVERIFY(m_sim->reset(QStringLiteral("LK250"), QString()));
        // The CT has to be listed before the window exists, so that the version check belongs to
        // the start of the window.
        QVERIFY(m_sim->waitUntilListed());
        auto form = MakeForm();
        QTRY_COMPARE_WITH_TIMEOUT(form->CtList->count(), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(form->CtList->itemText(0).endsWith(QLatin1String("  -  OUTDATED")), 5000);
        QVERIFY(!form->ConnectButton->isEnabled());
        QVERIFY(!form->AddressItem->isEnabled());
        if (!installed) {
            QCOMPARE(form->MessageLines(), QStringList{QStringLiteral("E USB Dongle firmware is outdated!")});
            QCOMPARE(m_dialogs.texts(QStringLiteral("warn")), QStringList{QStringLiteral("The connected USB Dongle firmware is outdated!")});
            QVERIFY(m_dialogs.texts(QStringLiteral("ask")).isEmpty());
        } else {
            QCOMPARE(m_dialogs.texts(QStringLiteral("ask")),
                     QStringList{QStringLiteral("The connected USB Dongle firmware is outdated!\n\nDo you want to update the firmware now?")});
            QCOMPARE(form->MessageLines(), QStringList({QStringLiteral("E USB Dongle firmware is outdated!"),
                                                        QStringLiteral("I Attempting to update firmware...")}));
            QVERIFY(form->FUpdating);
            QCOMPARE(form->StatusLabel->text(), QStringLiteral("Updating Firmware..."));
            // The CT comes back with new firmware: the update is over.
            m_sim->control(QStringLiteral("dfu-done version=0x0200"));
            // The CT returns reporting 0x0200, which equals the minimum. That is enough, so the
            // version must be at least the minimum, not above it.
            QTRY_COMPARE_WITH_TIMEOUT(form->StatusLabel->text(), QStringLiteral("Update Completed"), 5000);
            QCOMPARE(form->MessageLines().last(), QStringLiteral("I Firmware update completed"));
        }
    }

    // Without the minimum table the CT cannot be checked.
    WriteRegistry(0, false, false);
    // Closes the second pass of the loop before the next dialog is announced.
    SimFixture::verifyDialogs(m_dialogs);
    m_dialogs.expectMessage(QStringLiteral("error"), QStringLiteral("Error checking USB Dongle firmware version!\nPlease reinstall "
                                                                    "the application or contact Korvan for support."));
    QVERIFY(m_sim->reset(QStringLiteral("LK300"), QString()));
    QVERIFY(m_sim->waitUntilListed());
    auto form = MakeForm();
    QTRY_COMPARE_WITH_TIMEOUT(form->CtList->count(), 1, 5000);
    QCOMPARE(form->MessageLines(), QStringList({QStringLiteral("E "), QStringLiteral("E Error checking USB Dongle firmware version!"),
                                                QStringLiteral("E ")}));
    QCOMPARE(m_dialogs.texts(QStringLiteral("error")),
             QStringList{QStringLiteral("Error checking USB Dongle firmware version!\nPlease reinstall the application or contact Korvan for support.")});
}

void TestProgrammer::dx400RefusesSwim()
{
    QVERIFY(m_sim->reset(QStringLiteral("DX400"), QString()));
    auto form = MakeForm();
    QVERIFY(WaitForCt(*form));
    QCOMPARE(form->TPX310Device1.CommsSpeed(), csMedium);
    // The DX400 counts as ready, and choosing the mode is not refused either. The refusal comes
    // when connecting.
    form->ImprinterRadio->click();
    form->ConnectButtonClick();
    QCOMPARE(form->StatusLabel->text(), QStringLiteral("Incompatible device"));
    QCOMPARE(form->MessageLines(), QStringList{QStringLiteral("E LK250 or LK300 required for Flash Programming")});
    QVERIFY(!form->ProgramButton->isEnabled());
}

// ------------------------------------------------------------------ window rules

void TestProgrammer::addressDialogRules()
{
    TAddressDialog dialog;
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("I²C Adress Change"));
    QCOMPARE(dialog.CurrentEdit->text(), QStringLiteral("74"));
    QVERIFY(!dialog.ChangeCheck->isChecked());

    // Only hex digits get in.
    dialog.NewEdit->clear();
    // Refused twice: the new address 80 here, the empty current address below.
    m_dialogs.expectMessage(QStringLiteral("error"), QStringLiteral("Invalid address entered!"));
    // Announced once for each refusal, so a third error dialog would not be covered.
    m_dialogs.expectMessage(QStringLiteral("error"), QStringLiteral("Invalid address entered!"));
    // The letters g and z are dropped as they are typed, which leaves 80.
    QTest::keyClicks(dialog.NewEdit, QStringLiteral("g8z0"));
    QCOMPARE(dialog.NewEdit->text(), QStringLiteral("80"));
    QVERIFY(dialog.ChangeCheck->isChecked());
    // An I²C address has seven bits, so 0x7F is the largest and 80 is refused. The dialog stays
    // open and puts the default 74 back into the field.
    dialog.OKButton->click();
    QVERIFY(dialog.isVisible());
    QCOMPARE(m_dialogs.texts(QStringLiteral("error")), QStringList{QStringLiteral("Invalid address entered!")});
    QCOMPARE(dialog.NewEdit->text(), QStringLiteral("74"));

    dialog.NewEdit->clear();
    // 00 is accepted and stands for the default: the field keeps showing 00 while NewAddress()
    // returns 0x74.
    QTest::keyClicks(dialog.NewEdit, QStringLiteral("00"));
    dialog.OKButton->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.NewAddress(), 0x74);

    // An empty current address is refused whether or not the box is ticked.
    dialog.show();
    dialog.ChangeCheck->setChecked(false);
    dialog.CurrentEdit->clear();
    dialog.OKButton->click();
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.CurrentEdit->text(), QStringLiteral("74"));

    // Cancel puts back what the dialog showed when it opened.
    QTest::keyClicks(dialog.NewEdit, QStringLiteral("1"));
    dialog.CancelButton->click();
    QVERIFY(!dialog.isVisible());
    // The restored text is 00, as accepted the last time, and not the built-in default 74.
    QCOMPARE(dialog.NewEdit->text(), QStringLiteral("00"));
}

void TestProgrammer::closeRefusedWhileProgramming()
{
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QStringLiteral("bootloader=2")));
    const QString file = m_sim->writeBootloaderFile(QStringLiteral("close.hex"), SimFixture::buildFlash(2, 3, 5));
    auto form = MakeForm();
    form->show();
    QVERIFY(WaitForCt(*form));
    m_dialogs.fileAnswers << file;
    form->LoadButtonClick();
    form->MessageBox->KvnClear();
    QSignalSpy ended(&form->Engine, &TProgrammingEngine::RunEnded);
    // The user tries to close the window once the run is under way.
    bool closed = true;
    // Calls close() from inside the engine's signal, which places the attempt in the middle of the
    // run without depending on timing. The signal carries the bare text, without the letter that
    // the list puts in front.
    connect(&form->Engine, &TProgrammingEngine::Message, this, [&](const QString &text) {
        if (text == QLatin1String("Programming..."))
            closed = form->close();
    });
    form->ProgramButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
    QVERIFY(!closed);
    QVERIFY(form->isVisible());
    // Entries 0 to 3 are the blank line, the file name, another blank line and the programming
    // line. The refusal follows directly as entries 4 to 6.
    QCOMPARE(form->MessageLines().mid(4, 3), QStringList({QStringLiteral("E "), QStringLiteral("E Cannot exit while programming!"),
                                                          QStringLiteral("E ")}));
    // The same call succeeds once the run is over, so the refusal was tied to programming.
    QVERIFY(form->close());
}

void TestProgrammer::rejectedFileIsForgotten()
{
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QStringLiteral("bootloader=2")));
    auto form = MakeForm();
    QVERIFY(WaitForCt(*form));
    const QString dir = qEnvironmentVariable("TPX_TEST_DATA") + QStringLiteral("/programmer/");
    // The two answers are used up in order, one for each load click below.
    m_dialogs.fileAnswers << dir + QStringLiteral("bootcode.hex") << dir + QStringLiteral("garbled.hex");
    form->LoadButtonClick();
    QVERIFY(!form->Engine.FFileLoaded);
    QVERIFY(form->FileEdit->text().isEmpty());
    form->LoadButtonClick();
    QVERIFY(!form->Engine.FFileLoaded);
    // Two different reasons are told apart: the first file is refused as unsuitable for the
    // bootloader, the second because it could not be loaded.
    QCOMPARE(form->MessageLines(), QStringList({QStringLiteral("E Invalid HEX file for bootloader!"),
                                                QStringLiteral("E Error loading HEX file!")}));
    QCOMPARE(form->StatusLabel->text(), QStringLiteral("ERROR!"));
}

void TestProgrammer::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("autoUpdate");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("addressValid");
    QTest::addColumn<int>("address");
    QTest::newRow("none") << QStringList() << false << QString() << true << 0x74;
    QTest::newRow("file") << QStringList{QStringLiteral("/tmp/a b.hex")} << true << QStringLiteral("/tmp/a b.hex") << true << 0x74;
    // Quotes that arrive as part of an argument are removed, from the file name and from the
    // address. The space inside the name stays.
    QTest::newRow("quoted file and address") << QStringList{QStringLiteral("\"/tmp/a b.hex\""), QStringLiteral("\"50\"")}
                                             << true << QStringLiteral("/tmp/a b.hex") << true << 0x50;
    QTest::newRow("lower-case hex") << QStringList{QStringLiteral("f.hex"), QStringLiteral("7f")} << true
                                    << QStringLiteral("f.hex") << true << 0x7F;
    // A bad address keeps the file and the automatic update but clears AddressValid, and Address
    // stays at 0x74. The caller must look at AddressValid, since the number alone does not show
    // the error.
    QTest::newRow("address too large") << QStringList{QStringLiteral("f.hex"), QStringLiteral("80")} << true
                                       << QStringLiteral("f.hex") << false << 0x74;
    QTest::newRow("address not hex") << QStringList{QStringLiteral("f.hex"), QStringLiteral("zz")} << true
                                     << QStringLiteral("f.hex") << false << 0x74;
    // Three arguments are treated as if none were given: no update, no file, the default address,
    // and no complaint about the address.
    QTest::newRow("three arguments") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")} << false
                                     << QString() << true << 0x74;
}

void TestProgrammer::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, autoUpdate);
    QFETCH(QString, file);
    QFETCH(bool, addressValid);
    QFETCH(int, address);
    const TImprinterCommandLine c = TImprinterCommandLine::Parse(arguments);
    QCOMPARE(c.AutoUpdate, autoUpdate);
    QCOMPARE(c.File, file);
    QCOMPARE(c.AddressValid, addressValid);
    QCOMPARE(c.Address, address);
}

void TestProgrammer::optionBytesAtDefaultsAreNotWritten()
{
    // A first run brings the option bytes to their defaults and is aborted at the first block;
    // the next run finds them so and does not write them before loading.
    QVERIFY(m_sim->reset(QStringLiteral("LK300"), QStringLiteral("swim=TPX7XX")));
    const QByteArray defaults = QByteArray::fromHex("AA00000000000000000000");
    // The simulator's starting content decides whether the first run has anything to write, so it
    // is recorded here and used for the expected count below.
    const bool initiallyDefault = m_sim->read(QStringLiteral("options"), 0x4800, 11) == defaults;
    const QString file = m_sim->writeSwimFile(QStringLiteral("options.hex"), SimFixture::buildFlash(2, 5, 5), 0x4000);
    TamperingBackend backend(IHidBackend::instance());
    std::atomic<int> optionWritesBeforeLoad{0};
    std::atomic<bool> loading{false};
    // Makes the hook hold the first run and lets the second pass without stopping.
    std::atomic<bool> gate{true};
    QSemaphore atGate, release;
    backend.OnWrite = [&](QByteArray &r) {
        if (quint8(r[2]) == 0x41) {
            // exchange() returns the old value, so only the first load report of a run stops here.
            // It must stand before the gate test: with the gate open the flag still has to be set,
            // or option writes after loading would be counted as well.
            if (!loading.exchange(true) && gate) {
                atGate.release();
                release.acquire();
            }
        }
        // Counts writes to 0x4800, where the option bytes start, as long as loading has not begun.
        // Writes that follow the load are left out on purpose, since a complete run sets final
        // values there.
        if (quint8(r[2]) == 0x44 && quint8(r[6]) == 0x48 && quint8(r[7]) == 0x00 && !loading)
            ++optionWritesBeforeLoad;
    };
    auto form = MakeForm(&backend);
    QVERIFY(WaitForCt(*form));
    form->ImprinterRadio->click();
    form->ConnectButtonClick();
    m_dialogs.fileAnswers << file;
    form->LoadButtonClick();
    QSignalSpy ended(&form->Engine, &TProgrammingEngine::RunEnded);
    form->ProgramButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(atGate.available() == 1, 10000);
    // The loading thread is still held at this point, so the abort is registered before a second
    // block can be sent.
    form->ProgramButtonClick(); // Abort
    release.release();
    QVERIFY(ended.wait(10000));
    QCOMPARE(form->StatusLabel->text(), QStringLiteral("ABORTED!"));
    QCOMPARE(optionWritesBeforeLoad.load(), initiallyDefault ? 0 : 1);
    QCOMPARE(m_sim->read(QStringLiteral("options"), 0x4800, 11), defaults);

    // Changed between the runs, while no loading thread is using them. Clearing loading starts the
    // count of early writes afresh.
    gate = false;
    loading = false;
    optionWritesBeforeLoad = 0;
    form->ProgramButtonClick();
    // The spy already holds the signal of the aborted run. wait() needs a new one, so it does not
    // return early.
    QVERIFY(ended.wait(30000));
    QCOMPARE(form->StatusLabel->text(), QStringLiteral("Completed"));
    QCOMPARE(optionWritesBeforeLoad.load(), 0);
}

// Supplies main() with the application object that the widgets need. The generated moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestProgrammer)
#include "tst_programmer.moc"
