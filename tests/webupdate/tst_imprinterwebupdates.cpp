// Imprinter's copy of the web update checker: what differs from tpx7xx-gui's (its version
// file, carriage returns, captions and texts, a fixed dialog, no message box for a failed
// download, no check in the unattended mode) and its wiring into the window: first
// activation, Help menu, About box, closing and the two INI preferences.

#include "AboutDialog.h"
#include "FakeHidBackend.h"
#include "ImprinterWebUpdates.h"
#include "MainUnit.h"
#include "WebUpdateFixture.h"
#include "WebUpdater.h"
#include "WebUpdaterDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QtTest>

#include <memory>

// Qt Test runs each private slot as a test, with init() before it and cleanup() after it. A test
// first decides what the server answers, then calls showWindow(), because the automatic check
// starts as soon as the window is activated.
class TstImprinterWebUpdates : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstActivationChecks();
    void unattendedStartDoesNotCheck();
    void failedDownloadOnlyColoursItsRow();
    void closingRefusedDuringDownload();
    void menuCheckAndUpToDateText();
    void hideClosesTheDialog();
    void aboutBox();
    void preferencesKeptInTheIniFile();

private:
    // Builds the form on a fake HID backend, installs the updater and shows the window; the
    // updater returned is used only while m_form lives.
    TWebUpdater *showWindow(const QStringList &arguments = {});
    // Offers Imprinter's newer version (tpx7xx-gui is up to date); the text has Windows line ends.
    void serveOffer(bool withInstaller = true);
    QMenu *helpMenu() const;
    // With the mouse: Alt+H belongs to the "HEX File" label of this window.
    void openHelpMenu();

    WebUpdateFixture f;
    // Declared before m_form so that it is destroyed after it: the form is handed a raw pointer to
    // this backend.
    std::unique_ptr<FakeHidBackend> m_backend;
    std::unique_ptr<TMainForm> m_form;
};

void TstImprinterWebUpdates::initTestCase()
{
    QString error;
    QVERIFY2(f.setUp(&error), qPrintable(error));
}

void TstImprinterWebUpdates::init()
{
    f.reset();
    // Must follow reset(), which sets the URL to /v.txt.
    qputenv("TPX_UPDATE_URL", f.server.url(QStringLiteral("/v2.txt")).toLocal8Bit());
}

void TstImprinterWebUpdates::cleanup()
{
    // No message box or question that the test did not expect.
    const QStringList violations = f.dialogs.violations();
    QVERIFY2(violations.isEmpty(), qPrintable(violations.join(QLatin1Char('\n'))));
    // The form goes before the backend it points to, and both go before tearDown() withdraws the
    // scripted dialogs.
    m_form.reset();
    m_backend.reset();
    f.tearDown();
}

TWebUpdater *TstImprinterWebUpdates::showWindow(const QStringList &arguments)
{
    // This destroys a backend from an earlier call at once, so a test that opens a second window
    // has to reset m_form first.
    m_backend = std::make_unique<FakeHidBackend>();
    m_form = std::make_unique<TMainForm>(arguments, nullptr, m_backend.get());
    // Installed before show(), because the first activation is what starts the automatic check.
    TWebUpdater *u = InstallWebUpdates(*m_form);
    m_form->show();
    return u;
}

void TstImprinterWebUpdates::serveOffer(bool withInstaller)
{
    // The archive comes first: making it sets lastInstaller(), whose digest goes into the record
    // below. With withInstaller false the file is packed without its executable bit.
    const QByteArray zip = f.installerArchive(f.path(QStringLiteral("marker")), withInstaller);
    // Imprinter looks for the same own name as tpx7xx-gui; without it nothing is offered.
    QByteArray text = f.versionText({
        {QStringLiteral("Korvan_TPX7XX-G200"), QStringLiteral("Korvan TPX7XX-G200"), QStringLiteral("V1.0.0.9"), QStringLiteral("/gui.zip"), {}, {}},
        {QStringLiteral("Korvan_Imprinter"), QStringLiteral("Korvan Imprinter"), QStringLiteral("V2.0.0.1"), QStringLiteral("/imp.zip"),
         WebUpdateFixture::md5(f.lastInstaller()), {}},
    });
    text.replace("\n", "\r\n");
    f.server.answers[QStringLiteral("/v2.txt")].body = text;
    f.server.answers[QStringLiteral("/imp.zip")].body = zip;
}

// Relies on the action being a child of the menu that shows it; with another parent the cast gives
// null.
QMenu *TstImprinterWebUpdates::helpMenu() const { return qobject_cast<QMenu *>(m_form->CheckUpdatesItem->parent()); }

void TstImprinterWebUpdates::openHelpMenu()
{
    QMenuBar *bar = m_form->menuBar();
    // actionGeometry() is in the menu bar's own coordinates, which is what mouseClick() takes for
    // the bar.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(helpMenu()->menuAction()).center());
    QTRY_VERIFY(helpMenu()->isVisible());
}

void TstImprinterWebUpdates::firstActivationChecks()
{
    serveOffer();
    TWebUpdater *u = showWindow();
    QTRY_VERIFY_WITH_TIMEOUT(u->Dialog->isVisible(), 10000);
    // One request in all: showing the offer must not start the download.
    QCOMPARE(f.server.requests, QList<QString>{QStringLiteral("/v2.txt")});
    // Carriage returns are taken out, so the record is found.
    QCOMPARE(WebUpdateFixture::rowNames(u), QStringList{QStringLiteral("Korvan Imprinter V2.0.0.1")});
    QCOMPARE(u->Dialog->OnlyMainCheck->text(), QStringLiteral("Only show if an update is available for Korvan Imprinter."));
    QVERIFY(!(u->Dialog->windowFlags() & Qt::WindowMinimizeButtonHint));
    // Equal minimum and maximum sizes mean that the dialog cannot be resized.
    QCOMPARE(u->Dialog->minimumSize(), u->Dialog->maximumSize());
    // Kept, as tpx7xx-gui's copy keeps them, they hide the name.
    const QString body = QString::fromUtf8(f.server.answers[QStringLiteral("/v2.txt")].body);
    // With stripCr false only the line feeds go, so "~\r\nKorvan_Imprinter" leaves a field that
    // begins with a carriage return. It no longer equals the own name, and the records come back
    // empty.
    const auto kept = WebUpdate::ParseRecords(WebUpdate::ExtractContent(body, false), QStringLiteral("Korvan_Imprinter"));
    QVERIFY(kept && !kept->isEmpty());
    QVERIFY(kept->first().RegName.isEmpty());
}

void TstImprinterWebUpdates::unattendedStartDoesNotCheck()
{
    serveOffer();
    // A file given as an argument makes this start unattended.
    TWebUpdater *u = showWindow({f.path(QStringLiteral("image.hex"))});
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QVERIFY(!u->Checking());
    QVERIFY(f.server.requests.isEmpty());
    // Interactive: the check starts at the first activation.
    m_form.reset();
    u = showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // Either condition will do, as the request may or may not have reached the server by now.
    QVERIFY(u->Checking() || !f.server.requests.isEmpty());
}

void TstImprinterWebUpdates::failedDownloadOnlyColoursItsRow()
{
    // The download itself succeeds; what fails is finding an installer in the archive.
    serveOffer(false);
    TWebUpdater *u = showWindow();
    QTRY_VERIFY_WITH_TIMEOUT(u->Dialog->isVisible(), 10000);
    TUpdateItemClass *item = WebUpdateFixture::row(u, QStringLiteral("Korvan_Imprinter"));
    // Connected before the click so that an early end of the download is counted too.
    QSignalSpy ended(u, &TWebUpdater::downloadEnded);
    WebUpdateFixture::click(item->ItemButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
    QVERIFY(item->ItemError);
    QCOMPARE(item->palette().color(QPalette::Window), QColor(255, 125, 125));
    QCOMPARE(item->ItemButton->text(), QStringLiteral("Download"));
    QVERIFY(f.dialogs.calls.isEmpty());
    QCOMPARE(f.server.requests.count(QStringLiteral("/v2.txt")), 1); // no new check either
}

void TstImprinterWebUpdates::closingRefusedDuringDownload()
{
    serveOffer();
    // Holds the transfer open for the rest of the test, as nothing here calls release().
    f.server.answers[QStringLiteral("/imp.zip")].stallAfter = 50;
    TWebUpdater *u = showWindow();
    QTRY_VERIFY_WITH_TIMEOUT(u->Dialog->isVisible(), 10000);
    WebUpdateFixture::click(WebUpdateFixture::row(u, QStringLiteral("Korvan_Imprinter"))->ItemButton);
    // Hidden first, so that the visibility check at the end proves that the refusal brought it
    // back.
    u->Dialog->hide();
    f.dialogs.expectMessage(QStringLiteral("warn"),
                            QStringLiteral("An update is busy downloading, please cancel the download before exiting the "
                                           "program or wait for it to finnish."));
    QMenuBar *bar = m_form->menuBar();
    auto *fileMenu = qobject_cast<QMenu *>(m_form->ExitItem->parent());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(fileMenu->menuAction()).center());
    QTRY_VERIFY(fileMenu->isVisible());
    QTest::keyClick(fileMenu, Qt::Key_X); // E&xit
    QVERIFY(m_form->isVisible());
    QVERIFY(u->Dialog->isVisible());
    QVERIFY2(f.dialogs.violations().isEmpty(), qPrintable(f.dialogs.violations().join(QLatin1Char('\n'))));
}

void TstImprinterWebUpdates::menuCheckAndUpToDateText()
{
    // Gives a count of 0 with no records, a valid text that offers nothing.
    f.server.answers[QStringLiteral("/v2.txt")].body = f.versionText({});
    TWebUpdater *u = showWindow();
    QSignalSpy done(u, &TWebUpdater::checkFinished);
    QVERIFY(done.wait(10000));
    QVERIFY(!u->Dialog->isVisible()); // automatic, nothing to offer
    // Expected only from here on: the same message during the automatic check would have been a
    // violation.
    f.dialogs.expectMessage(QStringLiteral("inform"), QStringLiteral("You are running the latest version of Korvan software available."));
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    openHelpMenu();
    QTest::keyClick(helpMenu(), Qt::Key_C);
    QVERIFY(done.wait(10000));
    // The automatic check and the one from the menu.
    QCOMPARE(f.server.requests.size(), 2);
    QVERIFY(u->Dialog->isVisible());
    QVERIFY2(f.dialogs.violations().isEmpty(), qPrintable(f.dialogs.violations().join(QLatin1Char('\n'))));
}

void TstImprinterWebUpdates::hideClosesTheDialog()
{
    serveOffer();
    TWebUpdater *u = showWindow();
    QTRY_VERIFY_WITH_TIMEOUT(u->Dialog->isVisible(), 10000);
    WebUpdateFixture::click(u->Dialog->HideButton);
    QVERIFY(!u->Dialog->isVisible());
    // Hiding must close the dialog, not minimize it.
    QVERIFY(!u->Dialog->isMinimized());
}

void TstImprinterWebUpdates::aboutBox()
{
    f.server.answers[QStringLiteral("/v2.txt")].body = f.versionText({});
    TWebUpdater *u = showWindow();
    QSignalSpy done(u, &TWebUpdater::checkFinished);
    QVERIFY(done.wait(10000));
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    openHelpMenu();
    QTest::keyClick(helpMenu(), Qt::Key_A);
    auto *about = m_form->findChild<TAboutDialog *>();
    QTRY_VERIFY(about && about->isVisible());
    QCOMPARE(about->NameLabel->text(), QStringLiteral("Korvan Imprinter"));
    QVERIFY(about->CheckUpdatesButton->isVisible());
    // Set after the automatic check and before the click, so that only the button's check may show
    // it.
    f.dialogs.expectMessage(QStringLiteral("inform"), QStringLiteral("You are running the latest version of Korvan software available."));
    WebUpdateFixture::click(about->CheckUpdatesButton);
    QVERIFY(done.wait(10000));
    QVERIFY2(f.dialogs.violations().isEmpty(), qPrintable(f.dialogs.violations().join(QLatin1Char('\n'))));
}

void TstImprinterWebUpdates::preferencesKeptInTheIniFile()
{
    QVERIFY(QDir().mkpath(f.path(QStringLiteral("data/Korvan/Imprinter"))));
    const QString iniPath = f.path(QStringLiteral("data/Korvan/Imprinter/Imprinter.ini"));
    QFile ini(iniPath);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // -1 stands for on and 0 for off: Updates belongs to DontShowCheck, Updates1 to OnlyMainCheck.
    ini.write("[MainForm]\r\nUpdates=-1\r\nUpdates1=0\r\n");
    ini.close();
    serveOffer();
    TWebUpdater *u = showWindow();
    QSignalSpy done(u, &TWebUpdater::checkFinished);
    QVERIFY(done.wait(10000));
    QVERIFY(u->Dialog->DontShowCheck->isChecked());
    QVERIFY(!u->Dialog->isVisible()); // not shown at start-up
    u->Dialog->show();
    // Clicks on the box at the left edge, because a check box ignores clicks beyond its text and
    // the centre could lie there.
    QTest::mouseClick(u->Dialog->OnlyMainCheck, Qt::LeftButton, {}, QPoint(6, u->Dialog->OnlyMainCheck->height() / 2));
    // Ticking OnlyMainCheck takes the tick out of DontShowCheck, so both values in the file should
    // swap.
    QVERIFY(!u->Dialog->DontShowCheck->isChecked());
    QVERIFY(m_form->close());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ini.readAll());
    // The two searches cannot match each other's line, since "Updates1=-1" does not contain
    // "Updates=".
    QVERIFY2(text.contains(QStringLiteral("Updates=0")) && text.contains(QStringLiteral("Updates1=-1")), qPrintable(text));
}

// Starts a full widget application, which the windows and mouse clicks here need.
QTEST_MAIN(TstImprinterWebUpdates)
#include "tst_imprinterwebupdates.moc"
