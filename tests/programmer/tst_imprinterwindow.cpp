// Imprinter's window on a real display (xvfb): keyboard and accessibility of its controls,
// the judgement of the CT at start-up with dialogs that run an event loop as real ones do,
// the file field after a run refused its file, and a picture of the window after a
// successful run (saved when IMPRINTER_SCREENSHOT names a file).

#include "AccessibilitySweep.h"
#include "CtArrivalCheck.h"
#include "Dialogs.h"
#include "KvnListBox.h"
#include "MainUnit.h"
#include "SimFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

class TestImprinterWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void keyboardAndAccessibleNames();
    void windowAfterSuccessfulRun();
    void outdatedCtStartsUpdaterOnce();
    void unreadableTableLocksOnce();
    void defaultInstallIsNotLocked();
    void runRefusingFileClearsField_data();
    void runRefusingFileClearsField();
    void pickingFilesLeavesBootloaderFlags();

private:
    std::unique_ptr<SimFixture> m_sim;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<ScopedDialogs> m_scoped;
};

void TestImprinterWindow::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    m_sim = std::make_unique<SimFixture>();
    QVERIFY(m_sim->ok());
    qputenv("TPX_CT_SIM", m_sim->socketPath().toLocal8Bit());
    QVERIFY(m_sim->writeUplift(0x0100));
    m_scoped = std::make_unique<ScopedDialogs>(&m_dialogs);
}

void TestImprinterWindow::init()
{
    QVERIFY(m_sim->writeUplift(0x0100));
    // A real modal dialog runs an event loop while it is open: CT changes are handled there.
    m_dialogs.whileShown = [] { QCoreApplication::processEvents(); };
}

void TestImprinterWindow::cleanup() { SimFixture::verifyDialogs(m_dialogs); }

void TestImprinterWindow::keyboardAndAccessibleNames()
{
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QStringLiteral("bootloader=2")));
    TMainForm form({});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // No window manager under xvfb: activate by hand so that mnemonics reach the window.
    form.activateWindow();
    form.windowHandle()->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE_WITH_TIMEOUT(form.StatusLabel->text(), QStringLiteral("Ready..."), 5000);

    // Standard controls read out their visible text.
    for (QPushButton *b : {form.ConnectButton, form.CalcButton, form.ProgramButton}) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(b);
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), b->text().remove(QLatin1Char('&')));
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(form.LoadButton)->text(QAccessible::Name),
             QStringLiteral("Load HEX file for programming"));
    // The status line and the mode read out what they show, not only what they are.
    QAccessibleInterface *status = QAccessible::queryAccessibleInterface(form.StatusLabel);
    QCOMPARE(status->text(QAccessible::Name), QStringLiteral("Ready..."));
    QCOMPARE(status->text(QAccessible::Description), QStringLiteral("Status"));
    const QStringList problems = AccessibilitySweep::problems(&form);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

    // Alt+E is "Enter Bootloader".
    QTest::keyClick(&form, Qt::Key_E, Qt::AltModifier);
    QTRY_COMPARE(form.MessageLines().value(1), QStringLiteral("I Bootloader present : V02.05"));
    // Tab moves from the connect button on to the enabled buttons in order.
    form.ConnectButton->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.CalcButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.ProgramButton);
    form.close();
}

void TestImprinterWindow::windowAfterSuccessfulRun()
{
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QStringLiteral("bootloader=2")));
    const QString file = m_sim->writeBootloaderFile(QStringLiteral("TPX710_G200_V2.03_BL.hex"), SimFixture::buildFlash(2, 2, 3));
    TMainForm form({});
    form.Engine.StoreWaitMs = 1;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_COMPARE_WITH_TIMEOUT(form.StatusLabel->text(), QStringLiteral("Ready..."), 5000);
    form.ConnectButtonClick();
    m_dialogs.fileAnswers << file;
    form.LoadButtonClick();
    QSignalSpy ended(&form.Engine, &TProgrammingEngine::RunEnded);
    form.ProgramButtonClick();
    QVERIFY(ended.wait(20000));
    QCOMPARE(form.StatusLabel->text(), QStringLiteral("Completed"));
    QCOMPARE(form.ProgressBar->value(), form.ProgressBar->maximum());
    QTest::qWait(50);
    const QPixmap picture = form.grab();
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), form.size());
    const QString target = qEnvironmentVariable("IMPRINTER_SCREENSHOT");
    if (!target.isEmpty())
        QVERIFY(picture.save(target, "PNG"));
    form.close();
}

void TestImprinterWindow::outdatedCtStartsUpdaterOnce()
{
    QVERIFY(m_sim->writeUplift(0x0200, true));
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QString()));
    m_dialogs.answers << IDialogs::Yes;
    QVERIFY(m_sim->waitUntilListed());
    TMainForm form({});
    form.show();
    QTRY_COMPARE_WITH_TIMEOUT(form.StatusLabel->text(), QStringLiteral("Updating Firmware..."), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->upliftStarts(), 1, 5000);
    // Whatever was queued at start-up has run by now: one question, one start.
    QCoreApplication::processEvents();
    QCOMPARE(m_dialogs.texts(QStringLiteral("ask")),
             QStringList{QStringLiteral("The connected USB Dongle firmware is outdated!\n\nDo you want to update the firmware now?")});
    QCOMPARE(form.MessageLines(), QStringList({QStringLiteral("E USB Dongle firmware is outdated!"),
                                               QStringLiteral("I Attempting to update firmware...")}));
    QCOMPARE(form.CtList->count(), 1);
    QVERIFY(form.CtList->itemText(0).endsWith(QLatin1String("  -  OUTDATED")));
    QVERIFY(!form.ConnectButton->isEnabled());
    form.close();
    QCOMPARE(m_sim->upliftStarts(), 1);
}

void TestImprinterWindow::unreadableTableLocksOnce()
{
    // An installed updater whose minimum table cannot be read: the error and the lock-out.
    QVERIFY(m_sim->writeUplift(0x0100, true, false));
    QVERIFY(m_sim->reset(QStringLiteral("LK300"), QString()));
    const QString error = QStringLiteral("Error checking USB Dongle firmware version!");
    m_dialogs.expectMessage(QStringLiteral("error"), error + QStringLiteral("\nPlease reinstall the application or contact Korvan for support."));
    QVERIFY(m_sim->waitUntilListed());
    TMainForm form({});
    form.show();
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.texts(QStringLiteral("error")).size(), 1, 5000);
    QCoreApplication::processEvents();
    QCOMPARE(form.MessageLines(), QStringList({QStringLiteral("E "), QStringLiteral("E ") + error, QStringLiteral("E ")}));
    QVERIFY(!form.ConnectButton->isEnabled());
    QVERIFY(!form.ProgramButton->isEnabled());
    QCOMPARE(m_dialogs.calls.size(), 1);
    form.close();
}

void TestImprinterWindow::defaultInstallIsNotLocked()
{
    // A default install has no CT firmware updater: nothing to check against, nothing locked.
    QVERIFY(m_sim->writeRegistryWithoutUplift());
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QStringLiteral("bootloader=2")));
    QVERIFY(m_sim->waitUntilListed());
    TMainForm form({});
    form.show();
    QTRY_COMPARE_WITH_TIMEOUT(form.StatusLabel->text(), QStringLiteral("Ready..."), 5000);
    QCoreApplication::processEvents();
    QCOMPARE(form.MessageLines(), QStringList{QStringLiteral("I ") + TCtArrivalCheck::NotCheckedText()});
    QVERIFY(form.ConnectButton->isEnabled());
    QVERIFY(form.CtList->itemText(0).indexOf(QLatin1String("OUTDATED")) < 0);
    QVERIFY(m_dialogs.calls.isEmpty());
    form.ConnectButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(form.MessageLines().value(2), QStringLiteral("I Bootloader present : V02.05"), 5000);
    form.close();
}

void TestImprinterWindow::runRefusingFileClearsField_data()
{
    QTest::addColumn<bool>("swim");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("bootloader image in SWIM mode") << true << QStringLiteral("E Invalid HEX file for flash programming!");
    QTest::newRow("first-generation image, second-generation part")
        << false << QStringLiteral("E HEX file not compatible with this version of the Bootloader!");
}

void TestImprinterWindow::runRefusingFileClearsField()
{
    QFETCH(bool, swim);
    QFETCH(QString, refusal);
    QVERIFY(m_sim->reset(QStringLiteral("LK300"), QStringLiteral("bootloader=2 swim=TPX7XX")));
    const QString file = m_sim->writeBootloaderFile(QStringLiteral("refused.hex"), SimFixture::buildFlash(swim ? 2 : 1, 3, 1));
    QVERIFY(m_sim->waitUntilListed());
    TMainForm form({});
    form.Engine.StoreWaitMs = 1;
    form.Engine.SwimPowerWaitMs = 1;
    form.show();
    QTRY_COMPARE_WITH_TIMEOUT(form.StatusLabel->text(), QStringLiteral("Ready..."), 5000);
    // Picked in bootloader mode before any entry, the file is accepted.
    m_dialogs.fileAnswers << file;
    form.LoadButton->click();
    QVERIFY(form.Engine.FFileLoaded);
    QCOMPARE(form.FileEdit->text(), QStringLiteral("refused.hex"));
    if (swim)
        form.ImprinterRadio->click();
    form.ConnectButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(form.ProgramButton->isEnabled(), 5000);
    QSignalSpy ended(&form.Engine, &TProgrammingEngine::RunEnded);
    form.ProgramButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
    QCOMPARE(ended.first().first().toBool(), false);
    QVERIFY(form.MessageLines().contains(refusal));
    QCOMPARE(form.StatusLabel->text(), QStringLiteral("ERROR!"));
    QVERIFY(!form.Engine.FFileLoaded);
    QCOMPARE(form.FileEdit->text(), QString());
    // The next run asks for a file again; cancelling it starts nothing.
    m_dialogs.fileAnswers << QString();
    form.ProgramButton->click();
    QCOMPARE(m_dialogs.texts(QStringLiteral("openFile")).size(), 2);
    QCOMPARE(ended.size(), 1);
    form.close();
}

void TestImprinterWindow::pickingFilesLeavesBootloaderFlags()
{
    // Before any bootloader was found, each picked file decides its own generation: a pick
    // does not make the generation of the file the one of the part.
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QStringLiteral("bootloader=2")));
    const QString first = m_sim->writeBootloaderFile(QStringLiteral("gen1.hex"), SimFixture::buildFlash(1, 3, 1));
    const QString second = m_sim->writeBootloaderFile(QStringLiteral("gen2.hex"), SimFixture::buildFlash(2, 3, 1));
    QVERIFY(m_sim->waitUntilListed());
    TMainForm form({});
    form.show();
    QTRY_COMPARE_WITH_TIMEOUT(form.StatusLabel->text(), QStringLiteral("Ready..."), 5000);
    for (const QString &file : {first, second, first}) {
        m_dialogs.fileAnswers << file;
        form.LoadButton->click();
        QVERIFY2(form.Engine.FFileLoaded, qPrintable(file));
        QCOMPARE(form.FileEdit->text(), QFileInfo(file).fileName());
        QVERIFY(!form.Engine.FBootloader);
        QVERIFY(!form.Engine.FBootloaderV2);
    }
    for (const QString &line : form.MessageLines())
        QVERIFY2(!line.startsWith(QLatin1String("E ")), qPrintable(line));
    // A bootloader found decides from then on.
    form.ConnectButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(form.Engine.FBootloaderV2, 5000);
    m_dialogs.fileAnswers << first;
    form.LoadButton->click();
    QVERIFY(!form.Engine.FFileLoaded);
    QCOMPARE(form.FileEdit->text(), QString());
    form.close();
}

QTEST_MAIN(TestImprinterWindow)
#include "tst_imprinterwindow.moc"
