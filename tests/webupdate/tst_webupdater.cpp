// The "Korvan Web Updates" window of tpx7xx-gui against a local HTTPS server: what a check
// offers and shows, downloads with progress, cancel and failure, installing, closing the
// program, and the main window's menu items and About box. Driven with the mouse and keys.

#include "AboutDialog.h"
#include "FakeHidBackend.h"
#include "KvnTypes.h"
#include "MainUnit.h"
#include "TestPaths.h"
#include "WebUpdateFixture.h"
#include "WebUpdater.h"
#include "WebUpdaterDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using Offer = WebUpdateFixture::Offer;

// Exercises a real TWebUpdater end to end: a test fills f.server.answers with a version text and
// archives, creates the updater alone with makeUpdater() or inside TMainForm with
// showMainWindow(), starts a check, then clicks rows and waits on the updater's signals. The
// fixture f is shared by all tests and holds the server, the updates folder and the scripted
// dialogs, so init() and cleanup() bracket each test with its reset and teardown. Expected
// messages and answers must be queued in f.dialogs before the click or call that raises them,
// because cleanup() fails on unexpected ones.
class TstWebUpdater : public QObject
{
    Q_OBJECT
private slots:
    // QtTest finds these four by name: the TestCase pair runs once around the whole program,
    // init() and cleanup() around each test, and for a data-driven test around each of its rows.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void startupOffersInstalledNewerPrograms();
    // A slot ending in _data fills the table for the test of the same name and is not run as a
    // test itself; that test then runs once per row.
    void startupRespectsTheTwoChecks_data();
    void startupRespectsTheTwoChecks();
    void downloadThenInstall();
    void installingTheRunningProgramClosesIt();
    void downloadCancelledMidway();
    void downloadWithoutInstaller();
    void downloadWithBadDigest();
    void downloadOfHostileArchive();
    void checkWithoutOwnNameReportsLatest();
    void malformedOrOversizedTextOffersNothing_data();
    void malformedOrOversizedTextOffersNothing();
    void serverDownAskedForWarns();
    void serverDownOffersOnlyAVerifiedInstaller_data();
    void serverDownOffersOnlyAVerifiedInstaller();
    void failedDownloadLeavesNothingToInstall();
    void downloadOfNonZipArchive_data();
    void downloadOfNonZipArchive();
    void cancelOrCloseStopsTheExtractor();
    void certificateIsVerified();
    void plainHttpSaysNotSecure();
    void descriptionOption();
    void downloadAllAndOpenFileLocation();
    void hideMinimises();
    void manyRowsStillFit();
    void closingRefusedDuringDownload();
    void closingAllowedDuringCheck();
    void mainWindowMenusAndAbout();
    void screenshots();

private:
    // The updater belongs to m_owner, so the pointer is good until m_owner is reset or
    // makeUpdater() is called again.
    TWebUpdater *makeUpdater();
    // A check asked for; true once it has ended.
    static bool askForCheck(TWebUpdater *u);
    // The text it serves lists three programs; the two that count as installed become the two
    // offers.
    void serveTwoOffers(const QString &guiLink = QStringLiteral("/gui.zip"));
    void downloadRow(TWebUpdater *u, const QString &regName);

    // tpx7xx-gui's main window, shown; its updater.
    TWebUpdater *showMainWindow();

    WebUpdateFixture f;
    std::unique_ptr<QWidget> m_owner;
    // Declared before m_form because members are destroyed in reverse order: the form keeps
    // working on a raw pointer to the backend and has to go first, also when cleanup() returns
    // early.
    std::unique_ptr<FakeHidBackend> m_backend;
    std::unique_ptr<TMainForm> m_form;
};

void TstWebUpdater::initTestCase()
{
    QString error;
    // When this fails QtTest skips all the test functions, and error says why the fixture did not
    // come up.
    QVERIFY2(f.setUp(&error), qPrintable(error));
}

void TstWebUpdater::init()
{
    // setUp() has run only once, while tests change server answers, the registry and environment
    // variables; this is the step that gives the next test its starting point.
    f.reset();
}

void TstWebUpdater::cleanup()
{
    // No message box or question that the test did not expect.
    const QStringList violations = f.dialogs.violations();
    QVERIFY2(violations.isEmpty(), qPrintable(violations.join(QLatin1Char('\n'))));
    // The form goes before the backend it was given as a raw pointer, the updater goes with its
    // owner, and the fixture comes last, when no window or updater is left to use its server and
    // folders.
    m_form.reset();
    m_backend.reset();
    m_owner.reset();
    f.tearDown();
}

void TstWebUpdater::cleanupTestCase() {}

TWebUpdater *TstWebUpdater::makeUpdater()
{
    // A bare widget takes the place of the main window, so the updater can be tested without
    // TMainForm; resetting it is also how a test ends the updater.
    m_owner = std::make_unique<QWidget>();
    return new TWebUpdater(TWebUpdateProfile::Gui(), m_owner.get());
}

bool TstWebUpdater::askForCheck(TWebUpdater *u)
{
    // The spy has to exist before the check starts, or a quick end would be missed. The result
    // says only that the check ended within 10 seconds; whether it succeeded is the signal's first
    // argument, which is not looked at here.
    QSignalSpy done(u, &TWebUpdater::checkFinished);
    u->MainCheckForUpdates();
    return done.wait(10000);
}

void TstWebUpdater::serveTwoOffers(const QString &guiLink)
{
    // The installer in this archive writes the folder it runs in to the marker file, which is how
    // the tests see that it was started.
    const QByteArray zip = f.installerArchive(f.path(QStringLiteral("marker")));
    // lastInstaller() refers to the installer packed by the latest installerArchive() call, so the
    // digest must be taken before another archive is made. It is the digest of the installer, not
    // of the zip around it.
    const QString digest = WebUpdateFixture::md5(f.lastInstaller());
    // The fields of an offer are registry name, shown name, version, link, digest and description.
    // "#10" in the description stands for a line break, as descriptionOption() shows. The one
    // digest fits both archives below because both links serve the same zip.
    f.server.answers[QStringLiteral("/v.txt")].body = f.versionText({
        {QStringLiteral("Korvan_Other"), QStringLiteral("Korvan Other"), QStringLiteral("V9.0.0.0"), QStringLiteral("/other.zip"), digest, {}},
        {QStringLiteral("Korvan_TPX7XX-G200"), QStringLiteral("Korvan TPX7XX-G200"), QStringLiteral("V1.0.0.10"), guiLink, digest, {}},
        {QStringLiteral("Korvan_Imprinter"), QStringLiteral("Korvan Imprinter"), QStringLiteral("V2.0.0.1"), QStringLiteral("/imp.zip"), digest,
         QStringLiteral("Line one#10Line two")},
    });
    f.server.answers[QStringLiteral("/gui.zip")].body = zip;
    f.server.answers[QStringLiteral("/imp.zip")].body = zip;
}

// Clicks the row's button and waits up to 20 seconds for downloadEnded, which comes after a failed
// download as well as a good one; the caller checks which it was. A QVERIFY that fails in here
// returns from this helper only, and the caller goes on to its next line.
void TstWebUpdater::downloadRow(TWebUpdater *u, const QString &regName)
{
    TUpdateItemClass *item = WebUpdateFixture::row(u, regName);
    QVERIFY(item);
    // Created per call, so the count of 1 refers to this download and not to earlier ones of the
    // same updater.
    QSignalSpy ended(u, &TWebUpdater::downloadEnded);
    WebUpdateFixture::click(item->ItemButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
}

void TstWebUpdater::startupOffersInstalledNewerPrograms()
{
    serveTwoOffers();
    TWebUpdater *u = makeUpdater();
    QSignalSpy available(u, &TWebUpdater::updatesAvailableChanged);
    QSignalSpy done(u, &TWebUpdater::checkFinished);
    u->StartupCheck();
    QVERIFY(done.wait(10000));
    // The signal's first argument is true for a check that got a usable version text; the failure
    // tests below expect false.
    QCOMPARE(done.first().first().toBool(), true);
    QVERIFY(u->Dialog->isVisible());
    QCOMPARE(u->Dialog->windowTitle(), QStringLiteral("Korvan Web Updates"));
    // The program that is not installed here is not offered; 1.0.0.10 is newer than 1.0.0.9.
    QCOMPARE(WebUpdateFixture::rowNames(u),
             (QStringList{QStringLiteral("Korvan TPX7XX-G200 V1.0.0.10"), QStringLiteral("Korvan Imprinter V2.0.0.1")}));
    QCOMPARE(WebUpdateFixture::row(u, QStringLiteral("Korvan_TPX7XX-G200"))->ItemButton->text(), QStringLiteral("Download"));
    QVERIFY(WebUpdateFixture::row(u, QStringLiteral("Korvan_TPX7XX-G200"))->FMainGui);
    QVERIFY(!WebUpdateFixture::row(u, QStringLiteral("Korvan_Imprinter"))->FMainGui);
    QVERIFY(u->Dialog->DownloadAllButton->isEnabled());
    QVERIFY(!available.isEmpty());
    QCOMPARE(available.last().first().toBool(), true);
    // The check fetched the version text and nothing else: archives are requested only once a row
    // is told to download.
    QCOMPARE(f.server.requests, QList<QString>{QStringLiteral("/v.txt")});
    QVERIFY(u->Dialog->InsecureLabel->isHidden());
}

void TstWebUpdater::startupRespectsTheTwoChecks_data()
{
    QTest::addColumn<bool>("dontShow");
    QTest::addColumn<bool>("onlyMain");
    QTest::addColumn<bool>("ownOffered");
    QTest::addColumn<bool>("shown");
    QTest::newRow("defaults") << false << false << false << true;
    QTest::newRow("don't show") << true << false << true << false;
    QTest::newRow("only main, main offered") << false << true << true << true;
    QTest::newRow("only main, other offered") << false << true << false << false;
}

void TstWebUpdater::startupRespectsTheTwoChecks()
{
    QFETCH(bool, dontShow);
    QFETCH(bool, onlyMain);
    QFETCH(bool, ownOffered);
    QFETCH(bool, shown);
    // Digests stay empty because nothing is downloaded here; the versions alone decide which rows
    // appear.
    f.server.answers[QStringLiteral("/v.txt")].body = f.versionText({
        {QStringLiteral("Korvan_TPX7XX-G200"), QStringLiteral("Korvan TPX7XX-G200"), ownOffered ? QStringLiteral("V1.0.0.10") : QStringLiteral("V1.0.0.9"),
         QStringLiteral("/gui.zip"), QString(), {}},
        {QStringLiteral("Korvan_Imprinter"), QStringLiteral("Korvan Imprinter"), QStringLiteral("V2.0.0.1"), QStringLiteral("/imp.zip"), QString(), {}},
    });
    TWebUpdater *u = makeUpdater();
    // Set before StartupCheck(), whose end decides whether the window opens.
    u->Dialog->DontShowCheck->setChecked(dontShow);
    u->Dialog->OnlyMainCheck->setChecked(onlyMain);
    QSignalSpy done(u, &TWebUpdater::checkFinished);
    u->StartupCheck();
    QVERIFY(done.wait(10000));
    // The check boxes affect only the window, not the rows: with "don't show" ticked there are
    // still two rows in a window that stays hidden.
    QCOMPARE(WebUpdateFixture::rowNames(u).size(), ownOffered ? 2 : 1);
    QCOMPARE(u->Dialog->isVisible(), shown);
}

void TstWebUpdater::downloadThenInstall()
{
    serveTwoOffers();
    TWebUpdater *u = makeUpdater();
    QVERIFY(askForCheck(u));
    QSignalSpy messages(u, &TWebUpdater::message);
    downloadRow(u, QStringLiteral("Korvan_Imprinter"));

    TUpdateItemClass *item = WebUpdateFixture::row(u, QStringLiteral("Korvan_Imprinter"));
    // Each program gets its own subfolder of the updates folder, named after its registry name,
    // and the installer keeps its file name from the archive.
    const QString installer = f.updatesFolder() + QStringLiteral("Korvan_Imprinter/setup.run");
    QCOMPARE(item->ItemButton->text(), QStringLiteral("Install"));
    QVERIFY(item->FInstallOnly);
    // FLink held the address of the archive; after the download it is the path of the unpacked
    // installer, which is what the next click runs.
    QCOMPARE(item->FLink, installer);
    QCOMPARE(item->palette().color(QPalette::Window), QColor(196, 255, 196));
    QCOMPARE(item->ProgressBar->value(), 100);
    // The downloaded archive is only needed for unpacking and must not stay behind.
    QVERIFY(!QFileInfo::exists(f.updatesFolder() + QStringLiteral("Korvan_Imprinter/TempFile.zip")));
    // A file that cannot be opened gives an empty text, so the checks below fail and print it
    // instead of needing a check of their own inside the lambda.
    const QString ini = QString::fromUtf8([&] {
        QFile file(f.updatesFolder() + QStringLiteral("updates.ini"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    // The same key is stored with three values: the version, the installer's path and its digest.
    // A later check without a server relies on these entries, see
    // serverDownOffersOnlyAVerifiedInstaller().
    QVERIFY2(ini.contains(QStringLiteral("Korvan_Imprinter=V2.0.0.1")), qPrintable(ini));
    QVERIFY2(ini.contains(QStringLiteral("Korvan_Imprinter=") + installer), qPrintable(ini));
    QVERIFY2(ini.contains(QStringLiteral("[MD5]")) && ini.contains(QStringLiteral("Korvan_Imprinter=") + WebUpdateFixture::md5(f.lastInstaller())),
             qPrintable(ini));

    // Installing another program: a warning to close it first, then the installer runs in
    // its own folder.
    f.dialogs.answers << IDialogs::Ok;
    WebUpdateFixture::click(item->ItemButton);
    QCOMPARE(f.dialogs.texts(QStringLiteral("ask")),
             QStringList{QStringLiteral("Please make sure the Korvan Imprinter is not running before you continue.\n\nClick 'Ok' to continue.")});
    // Waits for content and not just for the file, because a shell creates the target of a
    // redirection before the command has written to it.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(f.path(QStringLiteral("marker"))).size() > 0, 10000);
    QFile marker(f.path(QStringLiteral("marker")));
    QVERIFY(marker.open(QIODevice::ReadOnly));
    // canonicalPath() resolves symbolic links, so a temporary folder reached through a link still
    // compares equal; trimmed() drops the newline the installer's output ends with.
    QCOMPARE(QString::fromUtf8(marker.readAll()).trimmed(), QFileInfo(installer).canonicalPath());
    QCOMPARE(item->ItemButton->text(), QStringLiteral("Completed"));
    QVERIFY(!item->ItemButton->isEnabled());
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().first().toString(), QStringLiteral("Running update..."));
    QVERIFY(f.dialogs.violations().isEmpty());
}

void TstWebUpdater::installingTheRunningProgramClosesIt()
{
    serveTwoOffers();
    TWebUpdater *u = makeUpdater();
    QVERIFY(askForCheck(u));
    downloadRow(u, QStringLiteral("Korvan_TPX7XX-G200"));
    TUpdateItemClass *item = WebUpdateFixture::row(u, QStringLiteral("Korvan_TPX7XX-G200"));
    QCOMPARE(item->ItemButton->text(), QStringLiteral("Install"));

    // Not while another row downloads.
    f.server.answers[QStringLiteral("/imp.zip")].stallAfter = 50;
    // Created after downloadRow(), so only the end of the Imprinter's download is counted.
    QSignalSpy ended(u, &TWebUpdater::downloadEnded);
    WebUpdateFixture::click(WebUpdateFixture::row(u, QStringLiteral("Korvan_Imprinter"))->ItemButton);
    // The updater must refuse before asking anything: only the warning is queued here, and a
    // question would show up as a violation.
    f.dialogs.expectMessage(QStringLiteral("warn"),
                            QStringLiteral("Some items are still busy downloading, please wait before updating this applcation."));
    WebUpdateFixture::click(item->ItemButton);
    QVERIFY2(f.dialogs.violations().isEmpty(), qPrintable(f.dialogs.violations().join(QLatin1Char('\n'))));
    WebUpdateFixture::click(WebUpdateFixture::row(u, QStringLiteral("Korvan_Imprinter"))->ItemButton); // Cancel
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);

    // Answered No: nothing runs.
    QSignalSpy closing(u, &TWebUpdater::closeMainWindow);
    // Two answers for the two clicks that follow, used in order: the first click is refused with
    // No, the second confirmed with Yes.
    f.dialogs.answers << IDialogs::No << IDialogs::Yes;
    WebUpdateFixture::click(item->ItemButton);
    QCOMPARE(item->ItemButton->text(), QStringLiteral("Install"));
    QVERIFY(closing.isEmpty());
    WebUpdateFixture::click(item->ItemButton);
    QCOMPARE(f.dialogs.texts(QStringLiteral("ask")).last(),
             QStringLiteral("Update\n\nThis process will close to install the update.\n\nDo you want to install the update now?"));
    // closeMainWindow is how the updater asks its host to close; with no main window in this test
    // the signal is merely counted.
    QCOMPARE(closing.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(f.path(QStringLiteral("marker"))), 10000);
}

void TstWebUpdater::downloadCancelledMidway()
{
    serveTwoOffers();
    const qint64 size = f.server.answers[QStringLiteral("/gui.zip")].body.size();
    // Half of the archive arrives and then nothing more, so the bar settles near 50: past the 40
    // waited for below and unable to reach 100 before the cancel.
    f.server.answers[QStringLiteral("/gui.zip")].stallAfter = size / 2;
    TWebUpdater *u = makeUpdater();
    QVERIFY(askForCheck(u));
    TUpdateItemClass *item = WebUpdateFixture::row(u, QStringLiteral("Korvan_TPX7XX-G200"));
    WebUpdateFixture::click(item->ItemButton);
    QCOMPARE(item->ItemButton->text(), QStringLiteral("Cancel"));
    QVERIFY(u->CheckIsItemsBusy());
    QVERIFY(!u->Dialog->DownloadAllButton->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(item->ProgressBar->value() >= 40, 10000);
    QVERIFY(item->ProgressBar->value() < 100);

    QSignalSpy ended(u, &TWebUpdater::downloadEnded);
    // While a download runs, the row's one button cancels it; the same button later downloads
    // again or installs.
    WebUpdateFixture::click(item->ItemButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
    QCOMPARE(item->ItemButton->text(), QStringLiteral("Download"));
    QCOMPARE(item->ProgressBar->value(), 0);
    // A cancel is not a failure: the row gets no error state, no message box appears, and neither
    // the archive nor an entry in updates.ini is left.
    QVERIFY(!item->ItemError);
    QVERIFY(!u->CheckIsItemsBusy());
    QVERIFY(!QFileInfo::exists(f.updatesFolder() + QStringLiteral("updates.ini")));
    QVERIFY(!QFileInfo::exists(f.updatesFolder() + QStringLiteral("Korvan_TPX7XX-G200/TempFile.zip")));
    QVERIFY(f.dialogs.calls.isEmpty());
}

void TstWebUpdater::downloadWithoutInstaller()
{
    serveTwoOffers();
    // False leaves the installer out of the archive, so the download itself succeeds and the
    // failure comes from finding nothing to install.
    f.server.answers[QStringLiteral("/gui.zip")].body = f.installerArchive(f.path(QStringLiteral("marker")), false);
    TWebUpdater *u = makeUpdater();
    QVERIFY(askForCheck(u));
    f.dialogs.expectMessage(QStringLiteral("error"), QStringLiteral("Error locating update, please try again later."));
    downloadRow(u, QStringLiteral("Korvan_TPX7XX-G200"));
    TUpdateItemClass *item = WebUpdateFixture::row(u, QStringLiteral("Korvan_TPX7XX-G200"));
    QVERIFY(item);
    QVERIFY(item->ItemError);
    QCOMPARE(item->palette().color(QPalette::Window), QColor(255, 125, 125));
    QCOMPARE(item->ItemButton->text(), QStringLiteral("Download"));
    QVERIFY(u->Dialog->isVisible());
    QVERIFY2(f.dialogs.violations().isEmpty(), qPrintable(f.dialogs.violations().join(QLatin1Char('\n'))));
    // The failed row keeps its colour until the window closes.
    u->Dialog->close();
    // Closing the window clears the error state along with the colour, so a reopened window starts
    // with a plain row.
    QVERIFY(!item->ItemError);
    QCOMPARE(item->palette().color(QPalette::Window), QColor(Qt::white));
}

void TstWebUpdater::downloadWithBadDigest()
{
    serveTwoOffers();
    // This installer writes to another marker, so its bytes differ from those the served digest
    // was made from. The version text was already built by serveTwoOffers(), and its digest stays
    // that of the first installer.
    f.server.answers[QStringLiteral("/gui.zip")].body = f.installerArchive(f.path(QStringLiteral("other-marker")));
    TWebUpdater *u = makeUpdater();
    QVERIFY(askForCheck(u));
    f.dialogs.expectMessage(QStringLiteral("error"), QStringLiteral("\"setup.run\" MD5 Checksum failed!"));
    downloadRow(u, QStringLiteral("Korvan_TPX7XX-G200"));
    TUpdateItemClass *item = WebUpdateFixture::row(u, QStringLiteral("Korvan_TPX7XX-G200"));
    QVERIFY(item->ItemError);
    QVERIFY(item->MD5Error);
    // The installer is deleted and nothing is recorded, so neither a click nor a later check
    // without a server can come to offer it.
    QVERIFY(!QFileInfo::exists(f.updatesFolder() + QStringLiteral("Korvan_TPX7XX-G200/setup.run")));
    QVERIFY(!QFileInfo::exists(f.updatesFolder() + QStringLiteral("updates.ini")));
    QVERIFY2(f.dialogs.violations().isEmpty(), qPrintable(f.dialogs.violations().join(QLatin1Char('\n'))));
}

void TstWebUpdater::downloadOfHostileArchive()
{
    serveTwoOffers();
    const QByteArray evil = "#!/bin/sh\necho evil\n";
    QString error;
    // The fourth field gives the name stored in the archive. From the program's own folder
    // "../evil.run" leads one level up, to evil.run directly in the updates folder, which is the
    // place checked below.
    f.server.answers[QStringLiteral("/gui.zip")].body = TestArchive::make(
        f.path(QStringLiteral("work")),
        {{QStringLiteral("setup.run"), evil, true, {}}, {QStringLiteral("evil.run"), evil, true, QStringLiteral("../evil.run")}}, &error);
    QVERIFY2(!f.server.answers[QStringLiteral("/gui.zip")].body.isEmpty(), qPrintable(error));
    TWebUpdater *u = makeUpdater();
    QVERIFY(askForCheck(u));
    f.dialogs.expectMessage(QStringLiteral("error"), QStringLiteral("Error locating update, please try again later."));
    QSignalSpy messages(u, &TWebUpdater::message);
    downloadRow(u, QStringLiteral("Korvan_TPX7XX-G200"));
    QVERIFY(WebUpdateFixture::row(u, QStringLiteral("Korvan_TPX7XX-G200"))->ItemError);
    QVERIFY(!QFileInfo::exists(f.updatesFolder() + QStringLiteral("evil.run")));
    // The ordinary setup.run is not kept either: one entry that leads outside makes the whole
    // archive unusable.
    QCOMPARE(QDir(f.updatesFolder() + QStringLiteral("Korvan_TPX7XX-G200")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QVERIFY(!messages.isEmpty());
    // The message box only says that no update was found; the reason, with the entry's name, goes
    // to the message signal.
    QVERIFY(messages.first().first().toString().contains(QStringLiteral("../evil.run")));
}

void TstWebUpdater::checkWithoutOwnNameReportsLatest()
{
    // The Imprinter's version is newer than the one offered in the other tests, yet no row
    // appears, because the text does not mention the running program itself.
    f.server.answers[QStringLiteral("/v.txt")].body = f.versionText({
        {QStringLiteral("Korvan_Imprinter"), QStringLiteral("Korvan Imprinter"), QStringLiteral("V9.0.0.0"), QStringLiteral("/imp.zip"), QString(), {}},
    });
    TWebUpdater *u = makeUpdater();
    f.dialogs.expectMessage(QStringLiteral("inform"),
                            QStringLiteral("You are running the latest version(s) of Korvan software available on the internet."));
    QSignalSpy done(u, &TWebUpdater::checkFinished);
    u->MainCheckForUpdates();
    QVERIFY(done.wait(10000));
    QVERIFY(WebUpdateFixture::rowNames(u).isEmpty());
    QVERIFY(u->Dialog->isVisible());
    QVERIFY2(f.dialogs.violations().isEmpty(), qPrintable(f.dialogs.violations().join(QLatin1Char('\n'))));
}

void TstWebUpdater::malformedOrOversizedTextOffersNothing_data()
{
    QTest::addColumn<QByteArray>("body");
    // The text starts with two counts whose product is the number of fields to follow: 1 and 7 go
    // with seven fields. In the second row 3 and 7 promise 21 fields where only 7 follow.
    QTest::newRow("counts not numbers") << QByteArray("VSTARTx~y~Korvan_TPX7XX-G200~A~V1.0.0.10~l~d~m~eVEND");
    QTest::newRow("fewer fields than promised") << QByteArray("VSTART3~7~Korvan_TPX7XX-G200~A~V1.0.0.10~l~d~m~eVEND");
    QTest::newRow("version not numeric") << QByteArray("VSTART1~7~Korvan_TPX7XX-G200~A~V1.x.0.10~l~d~m~eVEND");
    // Apart from its length this text has the same form as a usable one: 1100 * 1024 adds
    // 1,126,400 spaces before VEND. The padding must stay above the updater's limit for this row
    // to mean anything.
    QTest::newRow("over the size cap") << ("VSTART1~7~Korvan_TPX7XX-G200~A~V1.0.0.10~l~d~m~e" + QByteArray(1100 * 1024, ' ') + "VEND");
}

void TstWebUpdater::malformedOrOversizedTextOffersNothing()
{
    QFETCH(QByteArray, body);
    f.server.answers[QStringLiteral("/v.txt")].body = body;
    TWebUpdater *u = makeUpdater();
    f.dialogs.expectMessage(QStringLiteral("warn"),
                            QStringLiteral("Oops! Something went wrong while trying to check for updates on the internet..."));
    QSignalSpy done(u, &TWebUpdater::checkFinished);
    u->MainCheckForUpdates();
    QVERIFY(done.wait(10000));
    // Unlike a text without news, a text that cannot be read counts as a failed check: the
    // argument is false and Error is set.
    QCOMPARE(done.first().first().toBool(), false);
    QVERIFY(WebUpdateFixture::rowNames(u).isEmpty());
    QVERIFY(u->Error);
    QVERIFY2(f.dialogs.violations().isEmpty(), qPrintable(f.dialogs.violations().join(QLatin1Char('\n'))));
}

// Gives an address at which nothing listens: port 0 lets the system choose a free port, which is
// released again before use. A connection is then refused at once, so the tests need not sit
// through a network timeout.
static QString closedPortUrl(const QString &scheme)
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("%1://127.0.0.1:%2/v.txt").arg(scheme).arg(port);
}

void TstWebUpdater::serverDownAskedForWarns()
{
    // Set before the check starts, because the address is taken from the environment.
    qputenv("TPX_UPDATE_URL", closedPortUrl(QStringLiteral("https")).toLocal8Bit());
    TWebUpdater *u = makeUpdater();
    QSignalSpy done(u, &TWebUpdater::checkFinished);
    // Automatic: nothing shown.
    u->StartupCheck();
    QVERIFY(done.wait(7000));
    QVERIFY(!u->Dialog->isVisible());
    QVERIFY(f.dialogs.calls.isEmpty());
    // Asked for: the warning, the record made offline offers nothing.
    f.dialogs.expectMessage(QStringLiteral("warn"),
                            QStringLiteral("Oops! Something went wrong while trying to check for updates on the internet..."));
    u->MainCheckForUpdates();
    // wait() needs a further signal after the one from the automatic check, so the same spy serves
    // both checks.
    QVERIFY(done.wait(7000));
    // The record exists for the program itself, but it has no installer to offer.
    QCOMPARE(u->UpdateRecordCount, 1);
    QCOMPARE(u->UpdateRecord.first().RegName, QStringLiteral("Korvan_TPX7XX-G200"));
    QVERIFY(u->Dialog->isVisible());
    QVERIFY2(f.dialogs.violations().isEmpty(), qPrintable(f.dialogs.violations().join(QLatin1Char('\n'))));
}

void TstWebUpdater::serverDownOffersOnlyAVerifiedInstaller_data()
{
    // An offer without a server needs both the installer file and a recorded digest; whether the
    // two match is settled only when the button is clicked. That is why the "other" row is offered
    // but does not run.
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<QString>("digest"); // "file": the file's own; "other": another file's; empty: none recorded
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("runs");
    QTest::newRow("verified") << true << "file" << true << true;
    QTest::newRow("replaced since it was verified") << true << "other" << true << false;
    QTest::newRow("no digest recorded") << true << "" << false << false;
    QTest::newRow("installer gone") << false << "file" << false << false;
}

void TstWebUpdater::serverDownOffersOnlyAVerifiedInstaller()
{
    QFETCH(bool, fileThere);
    QFETCH(QString, digest);
    QFETCH(bool, offered);
    QFETCH(bool, runs);
    qputenv("TPX_UPDATE_URL", closedPortUrl(QStringLiteral("https")).toLocal8Bit());
    const QString folder = f.updatesFolder() + QStringLiteral("Korvan_TPX7XX-G200");
    const QString installer = folder + QStringLiteral("/setup.run");
    // Writes the folder it runs in to the marker, so a started installer can be told from one that
    // was held back.
    const QByteArray script = QStringLiteral("#!/bin/sh\npwd > '%1'\n").arg(f.path(QStringLiteral("marker"))).toUtf8();
    QVERIFY(QDir().mkpath(folder));
    if (fileThere) {
        QFile file(installer);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
    }
    QString text = QStringLiteral("[Version]\nKorvan_TPX7XX-G200=V1.0.0.11\n[Path]\nKorvan_TPX7XX-G200=%1\n").arg(installer);
    // Without a digest the whole section is left out, as if none had been recorded. For "other"
    // the digest of different bytes is stored, so the file on disk looks replaced.
    if (!digest.isEmpty())
        text += QStringLiteral("[MD5]\nKorvan_TPX7XX-G200=%1\n")
                    .arg(WebUpdateFixture::md5(digest == QLatin1String("file") ? script : QByteArray("other")));
    QFile ini(f.updatesFolder() + QStringLiteral("updates.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(text.toUtf8());
    ini.close();

    TWebUpdater *u = makeUpdater();
    QSignalSpy done(u, &TWebUpdater::checkFinished);
    QSignalSpy messages(u, &TWebUpdater::message);
    u->StartupCheck();
    QVERIFY(done.wait(7000));
    QCOMPARE(u->Dialog->isVisible(), offered);
    // For the rows that are not offered there is no button to click, so the test ends here.
    if (!offered) {
        QVERIFY(WebUpdateFixture::rowNames(u).isEmpty());
        return;
    }
    QCOMPARE(WebUpdateFixture::rowNames(u), QStringList{QStringLiteral("Korvan TPX7XX-G200 V1.0.0.11")});
    TUpdateItemClass *item = WebUpdateFixture::row(u, QStringLiteral("Korvan_TPX7XX-G200"));
    QCOMPARE(item->ItemButton->text(), QStringLiteral("Install"));
    // The digest is checked again right before the installer would start.
    f.dialogs.answers << IDialogs::Yes;
    if (!runs)
        f.dialogs.expectMessage(QStringLiteral("error"), QStringLiteral("Error opening the update file!"));
    WebUpdateFixture::click(item->ItemButton);
    QVERIFY2(f.dialogs.violations().isEmpty(), qPrintable(f.dialogs.violations().join(QLatin1Char('\n'))));
    if (runs) {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(f.path(QStringLiteral("marker"))), 10000);
    } else {
        // Not started: the row still offers it, an error line says why, no "Running update...".
        QCOMPARE(item->ItemButton->text(), QStringLiteral("Install"));
        // Exactly one message, and its second argument marks it as an error; a started installer
        // would have added its own line.
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().at(1).toInt(), int(aError));
    }
}

void TstWebUpdater::failedDownloadLeavesNothingToInstall()
{
    serveTwoOffers();
    TWebUpdater *u = makeUpdater();
    QVERIFY(askForCheck(u));
    // Leaves a verified setup.run and its entries in updates.ini, the state the failing download
    // below must not leave usable.
    downloadRow(u, QStringLiteral("Korvan_TPX7XX-G200"));
    QCOMPARE(WebUpdateFixture::row(u, QStringLiteral("Korvan_TPX7XX-G200"))->ItemButton->text(), QStringLiteral("Install"));

    // A newer version whose archive fails its digest; its second installer sits where the
    // verified one was.
    const QByteArray evil = QStringLiteral("#!/bin/sh\necho evil > '%1'\n").arg(f.path(QStringLiteral("marker"))).toUtf8();
    QString error;
    // Two installers in one archive: a.run is the one whose digest is checked and named in the
    // message, while setup.run would land on the path that updates.ini already names as verified.
    const QByteArray bad = TestArchive::make(f.path(QStringLiteral("work")),
                                             {{QStringLiteral("a.run"), evil, true, {}}, {QStringLiteral("setup.run"), evil, true, {}}}, &error);
    QVERIFY2(!bad.isEmpty(), qPrintable(error));
    f.server.answers[QStringLiteral("/v.txt")].body = f.versionText({
        {QStringLiteral("Korvan_TPX7XX-G200"), QStringLiteral("Korvan TPX7XX-G200"), QStringLiteral("V1.0.0.11"), QStringLiteral("/new.zip"),
         WebUpdateFixture::md5(f.lastInstaller()), {}},
    });
    f.server.answers[QStringLiteral("/new.zip")].body = bad;
    QVERIFY(askForCheck(u));
    // The newer version replaces the finished one: the row goes back from Install to Download.
    QCOMPARE(WebUpdateFixture::row(u, QStringLiteral("Korvan_TPX7XX-G200"))->ItemButton->text(), QStringLiteral("Download"));
    // Rows added to the window while it shows appear once the events are handled.
    QTRY_VERIFY(WebUpdateFixture::row(u, QStringLiteral("Korvan_TPX7XX-G200"))->ItemButton->isVisible());
    f.dialogs.expectMessage(QStringLiteral("error"), QStringLiteral("\"a.run\" MD5 Checksum failed!"));
    downloadRow(u, QStringLiteral("Korvan_TPX7XX-G200"));
    QVERIFY(WebUpdateFixture::row(u, QStringLiteral("Korvan_TPX7XX-G200"))->ItemError);
    QVERIFY2(f.dialogs.violations().isEmpty(), qPrintable(f.dialogs.violations().join(QLatin1Char('\n'))));
    // Both new files and the old installer are gone. Had any setup.run stayed, the path recorded
    // by the first download would point at a file that was not checked.
    QCOMPARE(QDir(f.updatesFolder() + QStringLiteral("Korvan_TPX7XX-G200")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());

    // Later, offline: nothing is offered to install.
    u->Dialog->close();
    qputenv("TPX_UPDATE_URL", closedPortUrl(QStringLiteral("https")).toLocal8Bit());
    QSignalSpy done(u, &TWebUpdater::checkFinished);
    u->StartupCheck();
    QVERIFY(done.wait(7000));
    QVERIFY(WebUpdateFixture::rowNames(u).isEmpty());
}

void TstWebUpdater::downloadOfNonZipArchive_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("archive");
    // Each row names a tool, its arguments and the file it produces in the work folder. The option
    // -k keeps the input file, and the compressors add their own suffix to its name.
    QTest::newRow("bzip2 named .zip") << "bzip2" << QStringList{QStringLiteral("-k"), QStringLiteral("setup.run")} << "setup.run.bz2";
    QTest::newRow("gzip named .zip") << "gzip" << QStringList{QStringLiteral("-k"), QStringLiteral("setup.run")} << "setup.run.gz";
    QTest::newRow("tar with a link") << "tar" << QStringList{QStringLiteral("cf"), QStringLiteral("a.tar"), QStringLiteral("lnk"), QStringLiteral("setup.run")}
                                     << "a.tar";
}

void TstWebUpdater::downloadOfNonZipArchive()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    QFETCH(QString, archive);
    // 1 MiB, against an installer of 3 MiB below. Its zero bytes compress to very little, so the
    // served file is far smaller than what it would unpack to.
    constexpr qint64 Cap = 1024 * 1024;
    const QString work = f.path(QStringLiteral("nonzip"));
    // The rows share this folder. Output left from an earlier run would make bzip2 or gzip refuse
    // to overwrite it, and the tool would fail instead of the download.
    QDir(work).removeRecursively();
    QVERIFY(QDir().mkpath(work));
    {
        QFile installer(work + QStringLiteral("/setup.run"));
        QVERIFY(installer.open(QIODevice::WriteOnly));
        installer.write(QByteArray(3 * Cap, '\0'));
        installer.close();
        QVERIFY(installer.setPermissions(installer.permissions() | QFile::ExeOwner));
    }
    // Only the tar row packs this link; the compressors are given setup.run alone.
    QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), work + QStringLiteral("/lnk")));
    QString error;
    QVERIFY2(TestArchive::run(tool, arguments, work, &error), qPrintable(error));
    QFile file(work + QLatin1Char('/') + archive);
    QVERIFY(file.open(QIODevice::ReadOnly));
    serveTwoOffers();
    // Served under the zip's address, so the name gives no hint of the real format; the updater
    // has to find out from the content.
    f.server.answers[QStringLiteral("/gui.zip")].body = file.readAll();

    TWebUpdater *u = makeUpdater();
    // Set before the download, so that an archive of this kind would also be over the limit for
    // unpacked data.
    u->UnpackLimits.MaxUnpackedBytes = Cap;
    QVERIFY(askForCheck(u));
    f.dialogs.expectMessage(QStringLiteral("error"), QStringLiteral("Error locating update, please try again later."));
    QSignalSpy messages(u, &TWebUpdater::message);
    downloadRow(u, QStringLiteral("Korvan_TPX7XX-G200"));
    QVERIFY(WebUpdateFixture::row(u, QStringLiteral("Korvan_TPX7XX-G200"))->ItemError);
    QVERIFY2(f.dialogs.violations().isEmpty(), qPrintable(f.dialogs.violations().join(QLatin1Char('\n'))));
    QVERIFY(!messages.isEmpty());
    // It is the type that is refused, which is a different reason from an archive that holds no
    // installer, though the message box is the same.
    QVERIFY2(messages.first().first().toString().contains(QStringLiteral("Refused archive of type")),
             qPrintable(messages.first().first().toString()));
    QCOMPARE(QDir(f.updatesFolder() + QStringLiteral("Korvan_TPX7XX-G200")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TstWebUpdater::cancelOrCloseStopsTheExtractor()
{
    serveTwoOffers();
    const QString pidFile = f.path(QStringLiteral("extractor.pid"));
    TWebUpdater *u = makeUpdater();
    // Replaces the unpacking program with a script that only sleeps, so the row stays in the
    // unpacking phase until it is stopped.
    u->Extractor = f.path(QStringLiteral("sleeping-7za"));
    // exec keeps the process number, so the number in pidFile is that of the sleeping process and
    // no child is left over when it is stopped.
    QVERIFY(TestArchive::standInExtractor(u->Extractor, pidFile, QStringLiteral("exec sleep 600")));
    // Far longer than any test may take: only stopping it ends the extractor.
    u->UnpackLimits.ExtractorTimeoutMs = 3600 * 1000;
    QVERIFY(askForCheck(u));
    TUpdateItemClass *item = WebUpdateFixture::row(u, QStringLiteral("Korvan_TPX7XX-G200"));

    // Cancel while unpacking.
    QSignalSpy ended(u, &TWebUpdater::downloadEnded);
    WebUpdateFixture::click(item->ItemButton);
    // The button already reads Cancel during the download; waiting for the process makes sure that
    // the click below hits the unpacking phase.
    QTRY_VERIFY_WITH_TIMEOUT(TestArchive::running(pidFile), 20000);
    QCOMPARE(item->ItemButton->text(), QStringLiteral("Cancel"));
    WebUpdateFixture::click(item->ItemButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
    // downloadEnded must not come before the extractor is gone, since the row can be started again
    // from then on, in the same folder.
    QVERIFY(!TestArchive::running(pidFile));
    QCOMPARE(item->ItemButton->text(), QStringLiteral("Download"));
    QVERIFY(!item->ItemError);
    QCOMPARE(QDir(f.updatesFolder() + QStringLiteral("Korvan_TPX7XX-G200")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());

    // The program closes while unpacking: the extractor is stopped, not waited for.
    QVERIFY(TestArchive::standInExtractor(u->Extractor, pidFile, QStringLiteral("exec sleep 600")));
    WebUpdateFixture::click(item->ItemButton);
    QTRY_VERIFY_WITH_TIMEOUT(TestArchive::running(pidFile), 20000);
    // Destroys the updater with its window and rows, so u and item must not be used after this
    // line. Only the process is checked, and right away: it has to be gone by the time the
    // destructor returns.
    m_owner.reset();
    QVERIFY(!TestArchive::running(pidFile));
}

void TstWebUpdater::certificateIsVerified()
{
    serveTwoOffers();
    const QByteArray ca = qgetenv("TPX_UPDATE_CA");
    // Without this variable the updater does not know the authority behind the local server's
    // certificate, so the HTTPS connection has to fail although the server is up and has offers.
    qunsetenv("TPX_UPDATE_CA");
    TWebUpdater *u = makeUpdater();
    f.dialogs.expectMessage(QStringLiteral("warn"),
                            QStringLiteral("Oops! Something went wrong while trying to check for updates on the internet..."));
    QSignalSpy done(u, &TWebUpdater::checkFinished);
    u->MainCheckForUpdates();
    const bool finished = done.wait(10000);
    // Put back before the first check that can return from the test, or a timeout here would leave
    // the later tests without the authority.
    qputenv("TPX_UPDATE_CA", ca);
    QVERIFY(finished);
    QCOMPARE(done.first().first().toBool(), false);
    QVERIFY(WebUpdateFixture::rowNames(u).isEmpty());
    QVERIFY2(f.dialogs.violations().isEmpty(), qPrintable(f.dialogs.violations().join(QLatin1Char('\n'))));
}

void TstWebUpdater::plainHttpSaysNotSecure()
{
    qputenv("TPX_UPDATE_URL", closedPortUrl(QStringLiteral("http")).toLocal8Bit());
    TWebUpdater *u = makeUpdater();
    QSignalSpy done(u, &TWebUpdater::checkFinished);
    u->StartupCheck();
    // Checked while the check is still running, since the note does not depend on its result.
    // isHidden() asks for the label's own state; isVisible() would be false anyway while the
    // window is not shown.
    QVERIFY(!u->Dialog->InsecureLabel->isHidden());
    QVERIFY(done.wait(7000));
    // The same updater goes to the new address, so the variable is read at each check and not once
    // at construction.
    qputenv("TPX_UPDATE_URL", f.server.url(QStringLiteral("/v.txt")).toLocal8Bit());
    serveTwoOffers();
    u->StartupCheck();
    QVERIFY(done.wait(7000));
    QVERIFY(u->Dialog->InsecureLabel->isHidden());
}

void TstWebUpdater::descriptionOption()
{
    serveTwoOffers();
    TWebUpdater *u = makeUpdater();
    QVERIFY(askForCheck(u));
    TUpdateItemClass *item = WebUpdateFixture::row(u, QStringLiteral("Korvan_Imprinter"));
    WebUpdateFixture::click(item->OptionsButton);
    QTRY_VERIFY(u->Dialog->OptionsMenu->isVisible());
    QVERIFY(!u->Dialog->OpenLocationItem->isEnabled()); // only for rows that install
    f.dialogs.expectMessage(QStringLiteral("inform"), QStringLiteral("Line one\nLine two"));
    // Down selects the first entry, the description, and Return triggers it. The expected text
    // shows that "#10" from the version text has become a line break.
    QTest::keyClick(u->Dialog->OptionsMenu, Qt::Key_Down);
    QTest::keyClick(u->Dialog->OptionsMenu, Qt::Key_Return);
    QTRY_VERIFY(!u->Dialog->OptionsMenu->isVisible());
    QVERIFY2(f.dialogs.violations().isEmpty(), qPrintable(f.dialogs.violations().join(QLatin1Char('\n'))));

    // This row was served with an empty description, which gives a fixed text instead of an empty
    // box.
    f.dialogs.expectMessage(QStringLiteral("inform"), QStringLiteral("No description available"));
    WebUpdateFixture::click(WebUpdateFixture::row(u, QStringLiteral("Korvan_TPX7XX-G200"))->OptionsButton);
    QTRY_VERIFY(u->Dialog->OptionsMenu->isVisible());
    QTest::keyClick(u->Dialog->OptionsMenu, Qt::Key_Down);
    QTest::keyClick(u->Dialog->OptionsMenu, Qt::Key_Return);
    // Polled, because an expected message counts as a violation until it has arrived.
    QTRY_VERIFY(f.dialogs.violations().isEmpty());
}

void TstWebUpdater::downloadAllAndOpenFileLocation()
{
    serveTwoOffers();
    TWebUpdater *u = makeUpdater();
    QVERIFY(askForCheck(u));
    QSignalSpy ended(u, &TWebUpdater::downloadEnded);
    WebUpdateFixture::click(u->Dialog->DownloadAllButton);
    QVERIFY(u->CheckIsItemsBusy());
    QVERIFY(!u->Dialog->DownloadAllButton->isEnabled());
    // Both rows are started by one click, and the spy has to see an end for each of them.
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 20000);
    for (const QString &name : {QStringLiteral("Korvan_TPX7XX-G200"), QStringLiteral("Korvan_Imprinter")})
        QCOMPARE(WebUpdateFixture::row(u, name)->ItemButton->text(), QStringLiteral("Install"));
    QVERIFY(!u->Dialog->DownloadAllButton->isEnabled()); // nothing left to download
    // A row that installs can show where its file is.
    WebUpdateFixture::click(WebUpdateFixture::row(u, QStringLiteral("Korvan_Imprinter"))->OptionsButton);
    QTRY_VERIFY(u->Dialog->OptionsMenu->isVisible());
    QVERIFY(u->Dialog->OpenLocationItem->isEnabled());
    // ItemIndex is set by opening the menu on a row and selects the record the entries act on.
    // value() gives an empty record for an index out of range, so a wrong index fails the
    // comparison and does not crash.
    QCOMPARE(u->UpdateRecord.value(u->Dialog->ItemIndex).LocalLink, f.updatesFolder() + QStringLiteral("Korvan_Imprinter/setup.run"));
    // Closes the menu without choosing, so that no file manager is started by the test.
    QTest::keyClick(u->Dialog->OptionsMenu, Qt::Key_Escape);
}

void TstWebUpdater::hideMinimises()
{
    serveTwoOffers();
    TWebUpdater *u = makeUpdater();
    QVERIFY(askForCheck(u));
    QVERIFY(u->Dialog->isVisible());
    WebUpdateFixture::click(u->Dialog->HideButton);
    // The Hide button minimises the window and does not hide it, so the window stays reachable
    // from the desktop.
    QTRY_VERIFY(u->Dialog->isMinimized());
    // Asking again brings it back.
    u->MainCheckForUpdates();
    QTRY_VERIFY(!u->Dialog->isMinimized());
}

void TstWebUpdater::manyRowsStillFit()
{
    // Each program must be in the registry with an older version, or its offer would be dropped:
    // the program itself plus seven others gives the eight rows expected below.
    QList<QPair<QString, QString>> installed;
    QList<Offer> offers{{QStringLiteral("Korvan_TPX7XX-G200"), QStringLiteral("Korvan TPX7XX-G200"), QStringLiteral("V1.0.0.10"),
                         QStringLiteral("/gui.zip"), QString(), {}}};
    installed << qMakePair(QStringLiteral("Korvan_TPX7XX-G200"), QStringLiteral("V1.0.0.9"));
    for (int i = 0; i < 7; ++i) {
        const QString name = QStringLiteral("Korvan_P%1").arg(i);
        installed << qMakePair(name, QStringLiteral("V1.0.0.0"));
        offers << Offer{name, QStringLiteral("Program %1").arg(i), QStringLiteral("V1.0.0.1"), QStringLiteral("/p.zip"), QString(), {}};
    }
    // Replaces the fixture's registry, and must come before the check that compares versions with
    // it.
    f.writeRegistry(installed);
    f.server.answers[QStringLiteral("/v.txt")].body = f.versionText(offers);
    TWebUpdater *u = makeUpdater();
    QVERIFY(askForCheck(u));
    QCOMPARE(WebUpdateFixture::rowNames(u).size(), 8);
    // Made lower than its rows by the user, the window shows a scroll bar; shown again, it
    // is widened so that the rows still fit beside it.
    u->Dialog->hide();
    u->Dialog->resize(u->Dialog->minimumSizeHint().width(), u->Dialog->minimumSizeHint().height());
    u->Dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(u->Dialog));
    QTRY_VERIFY(u->Dialog->ScrollBox->verticalScrollBar()->isVisible());
    // The viewport is the width left for rows once the scroll bar has taken its share, so it is
    // measured instead of the window.
    QTRY_VERIFY(u->Dialog->ScrollBox->viewport()->width() >= 637);
}

// ---- The main window ----

namespace {
// The parent of the folder that holds the memory map: for /a/b/map.x this is /a/b/.., with the two
// dots left in the path.
QString programDir() { return QFileInfo(shippedMemoryMapPath()).dir().absoluteFilePath(QStringLiteral("..")); }
} // namespace

// The updater returned is a child of the form and lives as long as m_form. The backend is created
// first because the form takes its raw pointer; the pointer returned is null if the form has no
// updater.
TWebUpdater *TstWebUpdater::showMainWindow()
{
    m_backend = std::make_unique<FakeHidBackend>();
    m_form = std::make_unique<TMainForm>(m_backend.get(), programDir());
    m_form->show();
    return m_form->findChild<TWebUpdater *>();
}

void TstWebUpdater::closingRefusedDuringDownload()
{
    serveTwoOffers();
    f.server.answers[QStringLiteral("/gui.zip")].stallAfter = 100;
    TWebUpdater *u = showMainWindow();
    TMainForm &form = *m_form;
    // The check starts by itself shortly after the window shows.
    QTRY_VERIFY_WITH_TIMEOUT(u->Dialog->isVisible(), 10000);
    TUpdateItemClass *item = WebUpdateFixture::row(u, QStringLiteral("Korvan_TPX7XX-G200"));
    WebUpdateFixture::click(item->ItemButton);
    QVERIFY(u->CheckIsItemsBusy());
    // Hidden first, so that the refused close can be seen to bring the window back, where the user
    // finds the Cancel button.
    u->Dialog->hide();
    f.dialogs.expectMessage(QStringLiteral("warn"),
                            QStringLiteral("An update is busy downloading, please cancel the download before exiting the "
                                           "program or wait for it to finish."));
    // close() returns false when the window refuses to close, so the result tells the refusal
    // directly.
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());
    QVERIFY(u->Dialog->isVisible()); // shown again
    QVERIFY2(f.dialogs.violations().isEmpty(), qPrintable(f.dialogs.violations().join(QLatin1Char('\n'))));
    // Once the download is cancelled the program closes.
    QSignalSpy ended(u, &TWebUpdater::downloadEnded);
    WebUpdateFixture::click(item->ItemButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
    QVERIFY(form.close());
}

void TstWebUpdater::closingAllowedDuringCheck()
{
    serveTwoOffers();
    // Ten bytes of the version text arrive and the rest does not, which holds the check open until
    // the window is closed.
    f.server.answers[QStringLiteral("/v.txt")].stallAfter = 10;
    TWebUpdater *u = showMainWindow();
    TMainForm &form = *m_form;
    // Waits until the request has reached the server; earlier the check might not have started,
    // and the close would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!f.server.requests.isEmpty(), 10000);
    QVERIFY(u->Checking());
    QVERIFY(form.close());
    // Closing ends the check at once and without a message, in contrast to a download, which makes
    // the close fail.
    QVERIFY(!u->Checking());
    QVERIFY(f.dialogs.calls.isEmpty());
    // The two preferences were kept in the application INI file.
    QFile ini(f.path(QStringLiteral("data/Korvan/TPX7XX-G200/KorvanTPX7XX-G200.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ini.readAll());
    // -1 stands for ticked and 0 for not ticked, as in mainWindowMenusAndAbout(), where Updates=-1
    // ticks DontShowCheck.
    QVERIFY2(text.contains(QStringLiteral("Updates=0")) && text.contains(QStringLiteral("Updates1=-1")), qPrintable(text));
}

void TstWebUpdater::mainWindowMenusAndAbout()
{
    // Preferences from the INI file: "Don't show updates on startup" ticked.
    QVERIFY(QDir().mkpath(f.path(QStringLiteral("data/Korvan/TPX7XX-G200"))));
    QFile ini(f.path(QStringLiteral("data/Korvan/TPX7XX-G200/KorvanTPX7XX-G200.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[MainForm]\r\nUpdates=-1\r\nUpdates1=0\r\n");
    ini.close();
    serveTwoOffers();
    TWebUpdater *u = showMainWindow();
    TMainForm &form = *m_form;
    auto *about = form.findChild<TAboutDialog *>();
    // isHidden() is used because the About box itself is not open, so isVisible() would be false
    // in any case.
    QVERIFY(about && about->CheckUpdatesButton->isHidden()); // until the start-up check
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *available = form.findChild<QAction *>(QStringLiteral("UpdatesAvailableItem"));
    QVERIFY(u && about && available);
    QVERIFY(!available->isVisible());
    // Must be in place before the start-up check ends, or its signal is missed and the wait below
    // times out; keep slow steps out of the lines above.
    QSignalSpy done(u, &TWebUpdater::checkFinished);
    QVERIFY(done.wait(10000));
    QVERIFY(u->Dialog->DontShowCheck->isChecked());
    QVERIFY(!u->Dialog->isVisible());            // not shown at start-up ...
    QVERIFY(available->isVisible());             // ... but the menu bar says so
    // The ampersand that marks the shortcut letter is removed before comparing.
    QCOMPARE(available->text().remove(QLatin1Char('&')), QStringLiteral("Updates Available"));

    // The top-level item asks for a check, which shows the window.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // An action in the menu bar is not a widget, so the click goes to the bar at the centre of the
    // action's rectangle.
    QTest::mouseClick(form.menuBar(), Qt::LeftButton, {}, form.menuBar()->actionGeometry(available).center());
    QVERIFY(done.wait(10000));
    QVERIFY(u->Dialog->isVisible());
    u->Dialog->close();

    // Help, About: the About box with its "Check For Updates" button.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_H, Qt::AltModifier);
    QTRY_VERIFY(form.HelpMenu->isVisible());
    const QList<QAction *> items = form.HelpMenu->actions();
    // Counted from the end, so entries added at the top of the Help menu do not disturb the check.
    QCOMPARE(items.at(items.size() - 2)->text().remove(QLatin1Char('&')), QStringLiteral("Check for updates"));
    QTest::keyClick(form.HelpMenu, Qt::Key_A);
    QTRY_VERIFY(about->isVisible());
    QCOMPARE(about->NameLabel->text(), QStringLiteral("Korvan TPX7XX-G200"));
    QVERIFY(about->VersionLabel->text().startsWith(QStringLiteral("Version V")));
    QVERIFY(about->LinkLabel->text().contains(QStringLiteral("https://")));
    QVERIFY(about->CheckUpdatesButton->isVisible());
    // The start-up check and the one from the menu bar have already made requests, so the button
    // is judged by the difference of exactly one.
    const int before = int(f.server.requests.size());
    WebUpdateFixture::click(about->CheckUpdatesButton);
    QVERIFY(!about->isVisible());
    QVERIFY(done.wait(10000));
    QCOMPARE(int(f.server.requests.size()), before + 1);
    QVERIFY(u->Dialog->isVisible());

    // Ticking one preference clears the other.
    QTest::mouseClick(u->Dialog->OnlyMainCheck, Qt::LeftButton, {}, QPoint(6, u->Dialog->OnlyMainCheck->height() / 2));
    QVERIFY(u->Dialog->OnlyMainCheck->isChecked());
    QVERIFY(!u->Dialog->DontShowCheck->isChecked());
    QCOMPARE(u->Dialog->OnlyMainCheck->text(), QStringLiteral("Only show if an update is available for the TPX7XX-G200."));
}

void TstWebUpdater::screenshots()
{
    const QString dir = qEnvironmentVariable("TPX_SCREENSHOT_DIR");
    // Runs only on request: without a target folder the test is reported as skipped and not as
    // failed.
    if (dir.isEmpty())
        QSKIP("TPX_SCREENSHOT_DIR not set");
    serveTwoOffers();
    // These bytes are no archive, which does not matter because the download is not meant to
    // finish: 250,000 of 400,000 bytes is 62.5 percent, enough to pass the 50 waited for and show
    // a half-filled bar.
    f.server.answers[QStringLiteral("/gui.zip")].body = QByteArray(400000, 'x');
    f.server.answers[QStringLiteral("/gui.zip")].stallAfter = 250000;
    TWebUpdater *u = makeUpdater();
    QVERIFY(askForCheck(u));
    TUpdateItemClass *item = WebUpdateFixture::row(u, QStringLiteral("Korvan_TPX7XX-G200"));
    WebUpdateFixture::click(item->ItemButton);
    QTRY_VERIFY_WITH_TIMEOUT(item->ProgressBar->value() >= 50, 10000);
    QVERIFY(QTest::qWaitForWindowExposed(u->Dialog));
    QVERIFY(u->Dialog->grab().save(dir + QStringLiteral("/web-updates.png")));

    TAboutDialog about(QStringLiteral("Korvan TPX7XX-G200"), QStringLiteral("V0.1.0.0"), QStringLiteral("https://www.korvan.example/support"));
    // Shown by hand, because the button is otherwise hidden until the start-up check, which does
    // not take place for a box created on its own.
    about.CheckUpdatesButton->show();
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QVERIFY(about.grab().save(dir + QStringLiteral("/about.png")));
}

// Creates the application object and runs the private slots. The include after it is needed
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TstWebUpdater)
#include "tst_webupdater.moc"
