// The "Configuration Tool Setup" window and the CT verdicts on the main window against the
// simulator, driven by mouse and keyboard: colours and hints of the CT name, Start held back,
// the arrival prompts, the update with the shipped file or in override mode through a stand-in
// updater that records its arguments, the DFU cycle, the CT ID, the check list.
// With TPX_SCREENSHOT_DIR set the window is also saved for the docs.

#include "AccessibilitySweep.h"
#include "CtSetupForm.h"
#include "Dialogs.h"
#include "EngineeringChord.h"
#include "KvnListBox.h"
#include "MainUnit.h"
#include "SimFixture.h"
#include "TuningSession.h"
#include "VirtualHidBackend.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QtTest>

namespace {
// These texts are compared character for character with what the dialogs were asked to show,
// double spaces and spelling included. A change of wording in the program has to be repeated here.
const QString OutdatedPrompt = QStringLiteral(
    "The connected Configuration Tool's firmware is outdated and requires and update.\n\n"
    "Click 'Ok' to open the Configuration Tool Setup window.");
const QString MinorUpdatePrompt = QStringLiteral(
    "The connected Configuration Tool's firmware has got some minor updates.  It is recommended that you update to "
    "the latest version.\n\nClick 'Ok' to open the Configuration Tool Setup window.");
const QString UpdateQuestion = QStringLiteral(
    "This will update the Configuration tool to the latest firmware available.\nAre you sure you want to continue?");
const QString Busy = QStringLiteral("A Firmware update is busy, please wait untill the process has completed.");
const QString BusyClose = QStringLiteral(
    "A Firmware update is busy, please wait until the process has completed.\n\n"
    "If something when wrong during the update click 'Cancel' to close this window.");

// The updater's table: LK250 needs 01.06, the shipped files are its stable firmware.
const QByteArray ShippedTable = "[CT]\r\nLK100=0100\r\nDX400=0127\r\nRX400=0100\r\nLK300=0100\r\nLK250=0106\r\n"
                                "LK250A=0100010B\r\nLK250N=0106130C\r\nDX400N=0127010A\r\n";
// The same minimum without a stable triple: the updater's own firmware is preferred.
const QByteArray VersionsOnlyTable = "[CT]\r\nDX400=0127\r\nLK300=0100\r\nLK250=0106\r\n";
} // namespace

class TstCtSetupWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void currentCt();
    void outdatedCtPromptsAndHoldsStart();
    void minorUpdatePrompt();
    void unsupportedCt();
    void updateCycleWithShippedFile();
    void overrideMode();
    void missingUpdateFile_data();
    void missingUpdateFile();
    void customFirmwareInEngineeringMode();
    void ctIdSpin();
    void startsWithCtIdOtherThanZero();
    void checkListChoosesTheCtInUse();
    void lastCtRemoved();

private:
    // The updater installed with its table and a stand-in program; *.dfu files beside the program.
    void install(const QByteArray &table, const QStringList &dfuFiles = {});
    // Pass false for a CT that holds Start back, or the wait for the Start button times out. A
    // QVERIFY that fails in a helper returns from the helper and not from the test that called it.
    void makeWindow(bool waitForStart = true);
    // A mouse click on "CT Setup" shows the window.
    void openByButton();
    QStringList updaterArguments() const;
    QStringList lines(TKvnItemType type) const;
    void engineeringChord();
    void screenshot(const QString &name);
    // The setup window belongs to the main window, so this is valid only between makeWindow() and
    // cleanup().
    TCtSetupForm *form() const { return m_window->CtSetupForm; }
    static QString accessibleName(QObject *o)
    {
        QAccessibleInterface *i = QAccessible::queryAccessibleInterface(o);
        return i ? i->text(QAccessible::Name) : QString();
    }

    // The backend connects to the simulator's socket and the window keeps a plain pointer to the
    // backend, so they must be released from the last to the first.
    std::unique_ptr<SimFixture> m_sim;
    std::unique_ptr<VirtualHidBackend> m_backend;
    std::unique_ptr<TMainForm> m_window;
    // Lives as long as the test object and is shared by all tests, which is why init() clears it.
    ScriptedDialogs m_dialogs;
};

// Sends the standard paths to Qt's test locations, so a run does not touch the user's own
// settings.
void TstCtSetupWindow::initTestCase() { QStandardPaths::setTestModeEnabled(true); }

void TstCtSetupWindow::init()
{
    m_sim = std::make_unique<SimFixture>();
    QVERIFY(m_sim->ok());
    // The default CT. With no version given, the simulator reports 01.06 build 19 release 0C,
    // which is the stable firmware in ShippedTable. Tests that need another CT call reset() again
    // before makeWindow().
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QString(), QStringLiteral("CT0001")));
    qputenv("XDG_DATA_HOME", m_sim->tempPath(QStringLiteral("data")).toLocal8Bit());
    // Calls or answers left over from the test before would shift the counts and the order of
    // answers.
    m_dialogs.clear();
    IDialogs::install(&m_dialogs);
}

void TstCtSetupWindow::cleanup()
{
    // The window goes first because it uses the backend and the installed dialogs. The recorded
    // dialogs are checked after that, so a question asked while the window is taken down is
    // covered too.
    m_window.reset();
    m_backend.reset();
    IDialogs::install(nullptr);
    SimFixture::verifyDialogs(m_dialogs);
    m_sim.reset();
    // install() sets this for the whole process; the next test must not inherit a folder that has
    // gone with its simulator.
    qunsetenv("TPX_APP_DIR");
}

void TstCtSetupWindow::install(const QByteArray &table, const QStringList &dfuFiles)
{
    // Two folders: "uplift" holds the updater's table, program and argument log, "app" holds the
    // shipped .dfu files.
    const QString uplift = m_sim->tempPath(QStringLiteral("uplift"));
    const QString app = m_sim->tempPath(QStringLiteral("app"));
    QVERIFY(QDir().mkpath(uplift));
    QVERIFY(QDir().mkpath(app));
    QFile minver(uplift + QStringLiteral("/minver.ini"));
    QVERIFY(minver.open(QIODevice::WriteOnly));
    minver.write(table);
    minver.close();
    QFile program(uplift + QStringLiteral("/Korvan Uplift"));
    QVERIFY(program.open(QIODevice::WriteOnly));
    // One line per argument, then a line that ends the start.
    program.write("#!/bin/sh\nlog=\"$(dirname \"$0\")/args.log\"\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$log\"; done\necho '--' >> \"$log\"\n");
    program.close();
    // Without the execute permission the script could not be started as a program.
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile reg(m_sim->registryPath());
    // WriteOnly truncates, so afterwards the registry holds just this section.
    QVERIFY(reg.open(QIODevice::WriteOnly));
    reg.write(QStringLiteral("[Korvan_Uplift]\r\nInstall_Dir=%1\r\nVersion=1.0\r\n").arg(uplift).toUtf8());
    reg.close();
    qputenv("TPX_REGISTRY", m_sim->registryPath().toLocal8Bit());
    for (const QString &f : dfuFiles) {
        QFile dfu(app + QLatin1Char('/') + f);
        QVERIFY(dfu.open(QIODevice::WriteOnly));
        // The content does not matter, since the tests look at file names and paths.
        dfu.write("stand-in\n");
    }
    // Like the registry path, this has to be set before the main window is created.
    qputenv("TPX_APP_DIR", app.toLocal8Bit());
}

void TstCtSetupWindow::makeWindow(bool waitForStart)
{
    m_backend = std::make_unique<VirtualHidBackend>(m_sim->socketPath());
    m_window = std::make_unique<TMainForm>(m_backend.get(), qEnvironmentVariable("TPX_BIN_DIR"));
    m_window->show();
    // Not waited for as active: an arrival prompt may open the setup window in front.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The button is enabled once a CT is known, supported or not, so this wait works for each CT
    // the tests use.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->CTSetupButton->isEnabled(), 10000);
    // Start is enabled only for a CT whose verdict allows it, so this also waits for the firmware
    // to be read.
    if (waitForStart)
        QTRY_VERIFY_WITH_TIMEOUT(m_window->StartButton->isEnabled(), 10000);
}

void TstCtSetupWindow::openByButton()
{
    QTest::mouseClick(m_window->CTSetupButton, Qt::LeftButton);
    QTRY_VERIFY(form()->isVisible());
}

QStringList TstCtSetupWindow::updaterArguments() const
{
    // No log means that the updater has not been started, and an empty list says the same to the
    // caller.
    QFile log(m_sim->tempPath(QStringLiteral("uplift/args.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // One start with a file gives {file, "Y", "--"}. The script writes "--" last, so a comparison
    // that includes it waits for the whole start and not for half a log. SkipEmptyParts drops the
    // empty piece after the final line break.
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList TstCtSetupWindow::lines(TKvnItemType type) const
{
    QStringList out;
    for (int i = 0; i < m_window->MessageBox->count(); ++i) {
        // Filtering by type keeps an error from passing as an information line with the same text.
        if (m_window->MessageBox->itemType(i) == type)
            out << m_window->MessageBox->itemText(i).trimmed();
    }
    return out;
}

void TstCtSetupWindow::engineeringChord()
{
    // Qt reports both Control keys as Key_Control. The keysym handed over as the native virtual
    // key is what tells left from right, and QTest::keyClick() cannot set it, so the events are
    // built by hand.
    auto send = [](bool down, quint32 sym) {
        // The event needs a receiver: callers make a window active first, and which window that is
        // decides what the chord does.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Control,
                    down ? Qt::ControlModifier : Qt::NoModifier, 0, sym, 0);
        QApplication::sendEvent(target, &e);
    };
    // The right key goes down while the left is still held, and both are released again. One call
    // is therefore one complete chord, and a second call toggles the mode back.
    send(true, TEngineeringChord::KeysymControlL);
    send(true, TEngineeringChord::KeysymControlR);
    send(false, TEngineeringChord::KeysymControlR);
    send(false, TEngineeringChord::KeysymControlL);
}

void TstCtSetupWindow::screenshot(const QString &name)
{
    const QString dir = qEnvironmentVariable("TPX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QVERIFY(form()->grab().save(dir + QLatin1Char('/') + name));
}

// ---- Verdicts on the main window ----

void TstCtSetupWindow::currentCt()
{
    install(ShippedTable);
    makeWindow();
    QLabel *name = m_window->CTLabel;
    QCOMPARE(name->text(), QStringLiteral("Korvan LK250"));
    // Green is the colour for up to date; the simulated firmware equals the stable triple in the
    // table.
    QCOMPARE(name->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    QVERIFY(name->font().bold());
    QVERIFY(!name->font().strikeOut());
    QCOMPARE(name->toolTip(), QString());
    QCOMPARE(m_window->CTPanel->palette().color(QPalette::Window), QColor(240, 240, 240));

    // A click on the name opens the window.
    QTest::mouseClick(name, Qt::LeftButton);
    QTRY_VERIFY(form()->isVisible());
    QCOMPARE(form()->windowTitle(), QStringLiteral("Configuration Tool Setup"));
    QCOMPARE(form()->CTList->count(), 1);
    QCOMPARE(form()->CTList->item(0)->checkState(), Qt::Checked);
    QCOMPARE(form()->NameLabel->text(), QStringLiteral("Korvan LK250"));
    QCOMPARE(form()->FirmwareEdit->text(), QStringLiteral("01.06"));
    QCOMPARE(form()->BuildEdit->text(), QStringLiteral("19"));
    // Release 12 appears by its name here, while the preferred firmware below shows it as 0C.
    QCOMPARE(form()->ReleaseEdit->text(), QStringLiteral("Customer"));
    QCOMPARE(form()->SerialEdit->text(), QStringLiteral("CT0001"));
    QCOMPARE(form()->IDSpin->value(), 0);
    QCOMPARE(form()->StatusLabel->text(), QStringLiteral("Firmware is up to date"));
    QCOMPARE(form()->StatusLabel->palette().color(QPalette::Window), QColor(240, 255, 240));
    QCOMPARE(form()->PreferredLabel->text(), QStringLiteral("V01.06 Build 19 Release 0C"));
    QVERIFY(form()->UpdateButton->isVisible());
    QVERIFY(form()->UpdateButton->isEnabled());
    // The custom update stays hidden until the engineering chord is pressed in this window.
    QVERIFY(!form()->CustomButton->isVisible());
    // The fields are named by their captions for a screen reader.
    QCOMPARE(accessibleName(form()->FirmwareEdit), QStringLiteral("Firmware Version :"));
    QCOMPARE(accessibleName(form()->IDSpin), QStringLiteral("ID :"));
    // The verdict is read with what it is about, and nothing else on the window hides its text.
    QAccessibleInterface *status = QAccessible::queryAccessibleInterface(form()->StatusLabel);
    QVERIFY(status);
    QCOMPARE(status->text(QAccessible::Name), QStringLiteral("Firmware is up to date"));
    QCOMPARE(status->text(QAccessible::Description), QStringLiteral("Firmware status"));
    const QStringList problems = AccessibilitySweep::problems(form());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    screenshot(QStringLiteral("ct-setup-current.png"));

    // With no update running, Escape closes without a question. The empty call list below also
    // shows that a current CT causes no arrival prompt.
    QTest::keyClick(form(), Qt::Key_Escape);
    QTRY_VERIFY(!form()->isVisible());
    QVERIFY(m_dialogs.calls.isEmpty());
}

void TstCtSetupWindow::outdatedCtPromptsAndHoldsStart()
{
    // The version alone is behind: 0x0105 is below the minimum 0x0106, while build and release
    // equal the stable firmware.
    QVERIFY(m_sim->reset(QStringLiteral("LK250 version=0x0105 build=19 release=0x0C"), QString(), QStringLiteral("CT0001")));
    install(ShippedTable);
    // Queued before the window exists, because the prompt comes while it starts. Ok is the answer
    // that opens the setup window.
    m_dialogs.answers = {IDialogs::Ok};
    // An outdated CT holds Start back, so waiting for the button would fail.
    makeWindow(false);
    QTRY_VERIFY_WITH_TIMEOUT(form()->isVisible(), 10000);
    QCOMPARE(m_dialogs.calls.size(), 1);
    QCOMPARE(m_dialogs.calls[0].kind, QStringLiteral("ask"));
    QCOMPARE(m_dialogs.calls[0].title, QStringLiteral("Warning"));
    QCOMPARE(m_dialogs.calls[0].text, OutdatedPrompt);

    QCOMPARE(form()->FirmwareEdit->text(), QStringLiteral("01.05"));
    QCOMPARE(form()->StatusLabel->text(), QStringLiteral("Firmware is outdated!"));
    QCOMPARE(form()->StatusLabel->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(form()->StatusLabel->palette().color(QPalette::Window), QColor(255, 240, 240));
    QVERIFY(form()->UpdateButton->isEnabled());
    screenshot(QStringLiteral("ct-setup-outdated.png"));

    QLabel *name = m_window->CTLabel;
    QCOMPARE(name->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(name->toolTip(), QStringLiteral("Firmware update required"));
    QCOMPARE(m_window->CTPanel->palette().color(QPalette::Window), QColor(255, 206, 206));
    QVERIFY(!m_window->StartButton->isEnabled());
    QVERIFY(!m_window->PauseButton->isEnabled());

    // Closed by mouse; in engineering mode the outdated CT no longer holds Start back.
    QTest::mouseClick(form()->CloseButton, Qt::LeftButton);
    QTRY_VERIFY(!form()->isVisible());
    // The chord must reach the main window. With the setup window active it would show the custom
    // update instead.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    engineeringChord();
    QVERIFY(lines(aInfo).contains(QStringLiteral("Engineering Enabled")));
    QVERIFY(m_window->StartButton->isEnabled());
    // The second chord leaves engineering mode, and the verdict holds Start back again at once.
    engineeringChord();
    QVERIFY(!m_window->StartButton->isEnabled());

    // A CT arriving again prompts again.
    m_dialogs.answers = {IDialogs::Cancel};
    m_sim->control(QStringLiteral("replug"));
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.calls.size(), 2, 10000);
    QCOMPARE(m_dialogs.calls[1].text, OutdatedPrompt);
    QVERIFY(!form()->isVisible());
}

void TstCtSetupWindow::minorUpdatePrompt()
{
    // The version meets the minimum, but build 18 is below 19. That makes the update a
    // recommendation: the prompt is titled "Information" and not "Warning", and Start stays
    // available.
    QVERIFY(m_sim->reset(QStringLiteral("LK250 version=0x0106 build=18 release=0x0C"), QString(), QStringLiteral("CT0001")));
    install(ShippedTable);
    m_dialogs.answers = {IDialogs::Cancel};
    // The default wait for Start is right here, since a recommended update does not hold it back.
    makeWindow();
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.calls.size(), 1, 10000);
    QCOMPARE(m_dialogs.calls[0].kind, QStringLiteral("ask"));
    QCOMPARE(m_dialogs.calls[0].title, QStringLiteral("Information"));
    QCOMPARE(m_dialogs.calls[0].text, MinorUpdatePrompt);
    QVERIFY(!form()->isVisible());
    QCOMPARE(m_window->CTLabel->palette().color(QPalette::WindowText), QColor(255, 128, 0));
    QCOMPARE(m_window->CTLabel->toolTip(), QStringLiteral("firmware update recommended"));
    QCOMPARE(m_window->CTPanel->palette().color(QPalette::Window), QColor(255, 233, 210));
    QVERIFY(m_window->StartButton->isEnabled());
}

void TstCtSetupWindow::unsupportedCt()
{
    QVERIFY(m_sim->reset(QStringLiteral("LK300"), QString(), QStringLiteral("CT0300")));
    install(ShippedTable);
    makeWindow(false);
    // The struck-out name belongs to the unsupported verdict alone, so waiting for it shows that
    // the CT has been judged. A disabled Start button would not prove that, as it is also disabled
    // without a CT.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->CTLabel->font().strikeOut(), 10000);
    QCOMPARE(m_window->CTLabel->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(m_window->CTLabel->toolTip(), QStringLiteral("Unsupported device"));
    QVERIFY(!m_window->StartButton->isEnabled());

    // From the keyboard.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window->CTSetupButton->setFocus();
    // A button clicks when Space is released, and keyClick() sends both press and release.
    QTest::keyClick(m_window->CTSetupButton, Qt::Key_Space);
    QVERIFY(form()->isVisible());
    QTRY_VERIFY(form()->isVisible());
    QCOMPARE(form()->StatusLabel->text(), QStringLiteral("Unsupported device"));
    QVERIFY(!form()->UpdateButton->isEnabled());
    // An unsupported CT causes no arrival prompt: there is no firmware to offer for it.
    QVERIFY(m_dialogs.calls.isEmpty());
}

// ---- Updates ----

void TstCtSetupWindow::updateCycleWithShippedFile()
{
    QVERIFY(m_sim->reset(QStringLiteral("LK250 version=0x0105 build=19 release=0x0C"), QString(), QStringLiteral("CT0001")));
    // The DX400 file stands first, so the test also shows that the file is chosen by model and not
    // by position.
    install(ShippedTable, {QStringLiteral("DX400 V01.27.dfu"), QStringLiteral("LK250 V01.06.dfu")});
    // Answers are used in the order they are asked for: Ok for the arrival prompt, Yes for the
    // update question.
    m_dialogs.answers = {IDialogs::Ok, IDialogs::Yes};
    makeWindow(false);
    QTRY_VERIFY_WITH_TIMEOUT(form()->isVisible(), 10000);
    QTest::mouseClick(form()->UpdateButton, Qt::LeftButton);
    // Scripted dialogs answer at once, so both calls are recorded when mouseClick() returns and no
    // waiting is needed.
    QCOMPARE(m_dialogs.calls.size(), 2);
    QCOMPARE(m_dialogs.calls[1].text, UpdateQuestion);

    // The CT was told to enter its update mode and left; the updater got the file and "Y".
    const QString file = m_sim->tempPath(QStringLiteral("app/LK250 V01.06.dfu"));
    QTRY_COMPARE_WITH_TIMEOUT(updaterArguments(), (QStringList{file, QStringLiteral("Y"), QStringLiteral("--")}), 10000);
    QVERIFY(lines(aInfo).contains(QStringLiteral("Updating Firmware...")));
    QVERIFY(m_sim->control(QStringLiteral("list")).contains(QLatin1String("dfu=yes")));
    // In its update mode the CT is no longer in the device list, although the simulator still
    // knows it.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->session().KorvanDevList1.Count(), 0, 10000);
    // The CT's name stays while it is away, and the setup button with it.
    QCOMPARE(m_window->CTLabel->text(), QStringLiteral("Korvan LK250"));
    QVERIFY(m_window->CTSetupButton->isEnabled());

    // A second update is refused; closing asks, and OK keeps the window.
    m_dialogs.expectMessage(QStringLiteral("warn"), Busy);
    QTest::mouseClick(form()->UpdateButton, Qt::LeftButton);
    // Ok keeps the setup window open; according to the text of the question, Cancel would close
    // it.
    m_dialogs.answers = {IDialogs::Ok};
    QTest::keyClick(form(), Qt::Key_Escape);
    QCOMPARE(m_dialogs.calls.last().text, BusyClose);
    QVERIFY(form()->isVisible());

    // Plays the end of the update: the CT comes back with the stable firmware, and its arrival is
    // what completes the update in the program.
    QVERIFY(m_sim->control(QStringLiteral("dfu-done version=0x0106 build=19 release=0x0C")).startsWith(QLatin1String("OK")));
    QTRY_VERIFY_WITH_TIMEOUT(lines(aInfo).contains(QStringLiteral("Firmware update completed")), 10000);
    QVERIFY(!form()->Setup().FUpdating);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->StartButton->isEnabled(), 10000);
    QCOMPARE(m_window->CTLabel->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    QCOMPARE(form()->StatusLabel->text(), QStringLiteral("Firmware is up to date"));
    QCOMPARE(form()->FirmwareEdit->text(), QStringLiteral("01.06"));
    // Just one start is logged, so neither the refused second click nor the returning CT ran the
    // updater again.
    QCOMPARE(updaterArguments().count(QStringLiteral("--")), 1);

    // Over: the window closes without a question.
    QTest::mouseClick(form()->CloseButton, Qt::LeftButton);
    QTRY_VERIFY(!form()->isVisible());
}

void TstCtSetupWindow::overrideMode()
{
    QVERIFY(m_sim->reset(QStringLiteral("LK250 version=0x0105 build=19 release=0x0C"), QString(), QStringLiteral("CT0001")));
    // A file for the LK250 is there, yet the table names no stable triple. The shipped file is
    // then not the preferred one, and the updater gets "Override" in place of a path.
    install(VersionsOnlyTable, {QStringLiteral("LK250 V01.06.dfu")});
    m_dialogs.answers = {IDialogs::Ok, IDialogs::Yes};
    makeWindow(false);
    QTRY_VERIFY_WITH_TIMEOUT(form()->isVisible(), 10000);
    // Without a triple the label shows the plain minimum, 0x0106 as 01.06.
    QCOMPARE(form()->PreferredLabel->text(), QStringLiteral("01.06"));
    form()->UpdateButton->setFocus();
    QTest::keyClick(form()->UpdateButton, Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(updaterArguments(), (QStringList{QStringLiteral("Override"), QStringLiteral("--")}), 10000);
    // No update-mode command: the updater takes the CT over itself.
    QVERIFY(m_sim->control(QStringLiteral("list")).contains(QLatin1String("dfu=no")));
    // The CT has not left or returned, so the update still counts as running when the test ends.
    QVERIFY(form()->Setup().FUpdating);
    QVERIFY(lines(aInfo).contains(QStringLiteral("Updating Firmware...")));
}

void TstCtSetupWindow::missingUpdateFile_data()
{
    // The two errors differ by what is in the folder: no .dfu file at all, or files of which none
    // fits the connected model.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("error");
    QTest::newRow("no file") << QStringList{}
                             << QStringLiteral("Unable to find update file. Please run the installation setup for this "
                                               "application to rectify this problem.");
    QTest::newRow("no file for the model") << QStringList{QStringLiteral("DX400 V01.27.dfu")}
                                           << QStringLiteral("The update file could not be located, please try "
                                                             "reinstalling this program or contact Korvan for support.");
}

void TstCtSetupWindow::missingUpdateFile()
{
    QFETCH(QStringList, files);
    QFETCH(QString, error);
    install(ShippedTable, files);
    makeWindow();
    openByButton();
    m_dialogs.expectMessage(QStringLiteral("error"), error);
    // The update button works for a current CT too, so the default LK250 is enough to get as far
    // as the search for the file.
    QTest::mouseClick(form()->UpdateButton, Qt::LeftButton);
    // No wait is needed before these checks. The error is raised within the click, before the CT
    // is told to change mode and before the updater starts.
    QVERIFY(updaterArguments().isEmpty());
    QVERIFY(!form()->Setup().FUpdating);
    QVERIFY(m_sim->control(QStringLiteral("list")).contains(QLatin1String("dfu=no")));
}

void TstCtSetupWindow::customFirmwareInEngineeringMode()
{
    // No shipped files are installed, as the custom update takes its file from the open dialog.
    install(ShippedTable);
    makeWindow();
    openByButton();
    // The chord goes to the focused widget, so the setup window has to be the active one.
    form()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form()));
    // The chord with the window open shows only the custom update.
    engineeringChord();
    QVERIFY(form()->CustomButton->isVisible());
    QVERIFY(!m_window->FEngineering);
    QVERIFY(!lines(aInfo).contains(QStringLiteral("Engineering Enabled")));

    const QString file = m_sim->tempPath(QStringLiteral("my firmware.dfu"));
    m_dialogs.fileAnswers = {file};
    m_dialogs.answers = {IDialogs::Yes};
    // A mnemonic clicks after the button's press animation.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::AltModifier);
    // Two calls: the file dialog first, then the question that repeats the chosen path.
    QTRY_COMPARE(m_dialogs.calls.size(), 2);
    QCOMPARE(m_dialogs.calls.first().kind, QStringLiteral("openFile"));
    QCOMPARE(m_dialogs.calls.last().text,
             QStringLiteral("Are you sure you want to continue and update the Configuration tool with the following "
                            "firmware file? :\n\n")
                 + file);
    QTRY_COMPARE_WITH_TIMEOUT(updaterArguments(), (QStringList{file, QStringLiteral("Y"), QStringLiteral("--")}), 10000);
    QVERIFY(m_sim->control(QStringLiteral("list")).contains(QLatin1String("dfu=yes")));
}

void TstCtSetupWindow::ctIdSpin()
{
    install(ShippedTable);
    makeWindow();
    openByButton();
    form()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form()));
    QTest::keyClick(form(), Qt::Key_I, Qt::AltModifier);
    QVERIFY(form()->IDSpin->hasFocus());
    // Selects the old value, so that "12" replaces the 0 instead of being added to it.
    QTest::keyClick(form()->IDSpin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form()->IDSpin, QStringLiteral("12"));
    // Typing alone sends nothing to the CT, otherwise it would get ID 1 on the way to 12. Return
    // commits the value.
    QVERIFY(m_sim->control(QStringLiteral("list")).contains(QLatin1String(" id=0 ")));
    QTest::keyClick(form()->IDSpin, Qt::Key_Return);
    QVERIFY(m_sim->control(QStringLiteral("list")).contains(QLatin1String(" id=12 ")));
    // The session has to follow the new ID as well, since its packets carry it.
    QCOMPARE(m_window->session().Run.FCTID, 12);
    // A step with the arrow key is sent at once, without Return: 12 becomes 11.
    QTest::keyClick(form()->IDSpin, Qt::Key_Down);
    QVERIFY(m_sim->control(QStringLiteral("list")).contains(QLatin1String(" id=11 ")));
}

void TstCtSetupWindow::startsWithCtIdOtherThanZero()
{
    // The stream and the first settings read carry the CT's ID in every packet.
    QVERIFY(m_sim->reset(QStringLiteral("LK250 ctid=3"), QString(), QStringLiteral("CT0001")));
    install(ShippedTable);
    makeWindow();
    // The ID has been read from the CT before Start is clicked.
    QCOMPARE(m_window->session().Run.FCTID, 3);
    QTest::mouseClick(m_window->StartButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(lines(aInfo).contains(QStringLiteral("Device Startup completed!")), 15000);
    // The "&" marks the mnemonic in the button's text and is removed for the comparison.
    QCOMPARE(m_window->StartButton->text().remove(QLatin1Char('&')), QStringLiteral("Stop"));
}

void TstCtSetupWindow::checkListChoosesTheCtInUse()
{
    install(ShippedTable);
    // The second CT has a product name of its own, so the main window's label can show which of
    // the two is in use.
    QVERIFY(m_sim->control(QStringLiteral("plug LK250 serial=CT0002 product=\"Second LK250\"")).startsWith(QLatin1String("OK")));
    makeWindow();
    openByButton();
    QListWidget *list = form()->CTList;
    // The first CT is checked without any action by the user; the second is merely listed.
    QTRY_COMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->checkState(), Qt::Checked);
    QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);

    // Down shows the second CT without making it the one in use; Space checks it.
    list->setFocus();
    // The highlighted row decides which CT is shown, the check mark which one is in use. Moving
    // the highlight must leave CurrentDeviceIndex at 0.
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(form()->SerialEdit->text(), QStringLiteral("CT0002"));
    QCOMPARE(list->item(0)->checkState(), Qt::Checked);
    QCOMPARE(m_window->session().KorvanHidTool1.CurrentDeviceIndex, 0);
    // Checking one CT unchecks the other, so at most one is in use.
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(list->item(1)->checkState(), Qt::Checked);
    QCOMPARE(list->item(0)->checkState(), Qt::Unchecked);
    QCOMPARE(m_window->session().KorvanHidTool1.CurrentDeviceIndex, 1);
    QCOMPARE(m_window->CTLabel->text(), QStringLiteral("Second LK250"));

    // Unchecked, another CT shown, closed: the CT in use stays and is checked again.
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(form()->SerialEdit->text(), QStringLiteral("CT0001"));
    QCOMPARE(m_window->session().KorvanHidTool1.CurrentDeviceIndex, 1);
    QTest::keyClick(form(), Qt::Key_Escape);
    QTRY_VERIFY(!form()->isVisible());
    QCOMPARE(form()->Setup().FCheckedItem, 1);
    QCOMPARE(m_window->session().KorvanHidTool1.CurrentDeviceIndex, 1);
}

void TstCtSetupWindow::lastCtRemoved()
{
    install(ShippedTable);
    makeWindow();
    openByButton();
    m_sim->control(QStringLiteral("unplug"));
    // The removal arrives in the background. Once the label has changed, the other widgets are
    // expected to have followed, so they are checked without waiting.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->CTLabel->text(), QStringLiteral("No device(s) connected"), 10000);
    QCOMPARE(form()->CTList->count(), 0);
    QCOMPARE(form()->NameLabel->text(), QStringLiteral("N/A"));
    // With no CT there is nothing to judge or update, so the whole update area is hidden and not
    // just disabled.
    QVERIFY(!form()->UpdatePanel->isVisible());
    QVERIFY(!m_window->CTSetupButton->isEnabled());
    QVERIFY(!m_window->StartButton->isEnabled());
    QCOMPARE(m_window->CTLabel->palette().color(QPalette::WindowText), QColor(Qt::red));
}

QTEST_MAIN(TstCtSetupWindow)
#include "tst_ctsetupwindow.moc"
