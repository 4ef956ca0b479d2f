// Imprinter's window on a real display (xvfb): keyboard and accessibility of its controls,
// and a picture of the window after a successful run (saved when IMPRINTER_SCREENSHOT names
// a file).

#include "Dialogs.h"
#include "KvnListBox.h"
#include "MainUnit.h"
#include "SimFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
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
    void keyboardAndAccessibleNames();
    void windowAfterSuccessfulRun();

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
    const QString uplift = m_sim->tempPath(QStringLiteral("uplift"));
    QVERIFY(QDir().mkpath(uplift));
    QFile minver(uplift + QStringLiteral("/minver.ini"));
    QVERIFY(minver.open(QIODevice::WriteOnly));
    minver.write("[CT]\r\nLK250=0100\r\nLK300=0100\r\nDX400=0100\r\n");
    QFile registry(m_sim->tempPath(QStringLiteral("registry.ini")));
    QVERIFY(registry.open(QIODevice::WriteOnly));
    registry.write((QStringLiteral("[Korvan_Uplift]\r\nInstall_Dir=") + uplift + QStringLiteral("\r\n")).toUtf8());
    qputenv("TPX_REGISTRY", registry.fileName().toLocal8Bit());
    m_scoped = std::make_unique<ScopedDialogs>(&m_dialogs);
}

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

QTEST_MAIN(TestImprinterWindow)
#include "tst_imprinterwindow.moc"
