// The judgement of an arriving CT without a window: CT models, firmware versions, the
// updater's minimum table (read, unreadable, no updater at all) and the window's state.

#include "CtArrivalCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Which updater install a row of judge() plays. usAbsent sets FUpdaterAbsent, usTable sets
// FCheckVer and fills in the minimums, and usUnreadable leaves both flags false: an updater is
// there, but its table cannot be used.
enum TUpliftState { usAbsent, usTable, usUnreadable };

// Folds kind, text and order of the messages into one list, so that a single comparison covers
// them. An empty error message becomes "E ", which the unreadable-table row expects twice.
QStringList Lines(const TCtArrival &a)
{
    QStringList out;
    for (const TCtMessage &m : a.Messages)
        out << (m.Error ? QStringLiteral("E ") : QStringLiteral("I ")) + m.Text;
    return out;
}

// Has to stay above Offer, which is built from it: objects at namespace scope in one file are
// initialised in the order of their definitions.
const QString Outdated = QStringLiteral("The connected USB Dongle firmware is outdated!");
const QString Offer = Outdated + QStringLiteral("\n\nDo you want to update the firmware now?");
const QString CheckError = QStringLiteral("Error checking USB Dongle firmware version!\nPlease reinstall the application or contact Korvan for support.");
} // namespace

class TestCtArrivalCheck : public QObject
{
    Q_OBJECT
private slots:
    void judge_data();
    void judge();
    void noDevice_data();
    void noDevice();
    void busyListsOnly();
    void updaterLookup_data();
    void updaterLookup();
};

// Each row streams its values in the order of the columns. The enum values are cast to int because
// QTest checks the type of each streamed value against its column. An empty status means that the
// status line is left alone.
void TestCtArrivalCheck::judge_data()
{
    QTest::addColumn<int>("productId");
    QTest::addColumn<int>("version"); // -1: the CT does not answer
    QTest::addColumn<int>("uplift");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("updating");
    QTest::addColumn<bool>("autoUpdate");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("controls");
    QTest::addColumn<QString>("firstCtLine");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("versionAsked");

    const QString ready = QStringLiteral("Ready...");
    const QString name = QStringLiteral("CT");
    const QString outdatedName = QStringLiteral("CT  -  OUTDATED");
    const QStringList none;
    const QStringList outdatedLine{QStringLiteral("E USB Dongle firmware is outdated!")};
    const QStringList notChecked{QStringLiteral("I ") + TCtArrivalCheck::NotCheckedText()};

    // Minimums in the table: LK250 0x0120, LK300 0x0110, DX400 0x0130.
    QTest::newRow("LK250 at its minimum") << 0x0108 << 0x0120 << int(usTable) << true << false << false << int(cvReady)
                                          << none << ready << int(ccReady) << name << QString() << QString() << QString() << true;
    // 0x011F is one below the minimum of 0x0120, while the row before sits exactly on it and
    // passes: only a version strictly below the minimum is outdated.
    QTest::newRow("LK250 below, updater installed") << 0x0108 << 0x011F << int(usTable) << true << false << false << int(cvOutdated)
                                                    << outdatedLine << QString() << int(ccLocked) << outdatedName << QString() << Offer << QString() << true;
    // Without a program to start there is nothing to offer, so the plain warning takes the place
    // of the question.
    QTest::newRow("LK250 below, no updater program") << 0x0108 << 0x0100 << int(usTable) << false << false << false << int(cvOutdated)
                                                     << outdatedLine << QString() << int(ccLocked) << outdatedName << Outdated << QString() << QString() << true;
    // With an update already under way the message and the lock stay, but neither the warning nor
    // the question is raised again.
    QTest::newRow("LK250 below while updating") << 0x0108 << 0x0100 << int(usTable) << true << true << false << int(cvOutdated)
                                                << outdatedLine << QString() << int(ccLocked) << outdatedName << QString() << QString() << QString() << true;
    QTest::newRow("LK300 below") << 0x0105 << 0x010F << int(usTable) << true << false << false << int(cvOutdated)
                                 << outdatedLine << QString() << int(ccLocked) << outdatedName << QString() << Offer << QString() << true;
    QTest::newRow("DX400 above") << 0x0103 << 0x0200 << int(usTable) << true << false << false << int(cvReady)
                                 << none << ready << int(ccReady) << name << QString() << QString() << QString() << true;
    // 0x012F would satisfy the minimums of LK250 (0x0120) and LK300 (0x0110). It fails only
    // against DX400's 0x0130, so this row shows that the minimum is picked by model.
    QTest::newRow("DX400 below") << 0x0103 << 0x012F << int(usTable) << true << false << false << int(cvOutdated)
                                 << outdatedLine << QString() << int(ccLocked) << outdatedName << QString() << Offer << QString() << true;
    // Same device and version as the first row; only the updating flag differs, and it alone
    // brings the completion message and the other status text.
    QTest::newRow("back after an update") << 0x0108 << 0x0120 << int(usTable) << true << true << false << int(cvReady)
                                          << QStringList{QStringLiteral("I Firmware update completed")} << QStringLiteral("Update Completed")
                                          << int(ccReady) << name << QString() << QString() << QString() << true;
    QTest::newRow("unattended: buttons stay") << 0x0108 << 0x0120 << int(usTable) << true << false << true << int(cvReady)
                                              << none << ready << int(ccUnchanged) << name << QString() << QString() << QString() << true;
    // The CT is asked once and gives no answer. That is not treated as outdated: no message, no
    // dialog, and status and controls stay as they were.
    QTest::newRow("version not answered") << 0x0108 << -1 << int(usTable) << true << false << false << int(cvVersionUnknown)
                                          << none << QString() << int(ccUnchanged) << name << QString() << QString() << QString() << true;
    // Version 0x0001 would be below each minimum, yet the CT is not even asked: without a readable
    // table there is nothing to compare with. The empty error lines frame the text in the message
    // list.
    QTest::newRow("installed updater, table unreadable") << 0x0105 << 0x0001 << int(usUnreadable) << true << false << false << int(cvCheckFailed)
                                                         << QStringList{QStringLiteral("E "), QStringLiteral("E Error checking USB Dongle firmware version!"), QStringLiteral("E ")}
                                                         << QString() << int(ccUnchanged) << name << QString() << QString() << CheckError << false;
    // The same low version passes here, because a missing updater means no check at all. The one
    // trace of it is the "not checked" line.
    QTest::newRow("no updater: LK250 not checked") << 0x0108 << 0x0001 << int(usAbsent) << false << false << false << int(cvReady)
                                                   << notChecked << ready << int(ccReady) << name << QString() << QString() << QString() << false;
    QTest::newRow("no updater: DX400 not checked") << 0x0103 << 0x0000 << int(usAbsent) << false << false << false << int(cvReady)
                                                   << notChecked << ready << int(ccReady) << name << QString() << QString() << QString() << false;
    // The table is readable, but this product has no minimum in it. It is ready without a version
    // query and without the "not checked" line.
    QTest::newRow("0x0406 without a check") << 0x0406 << 0x0001 << int(usTable) << true << false << false << int(cvReady)
                                            << none << ready << int(ccReady) << name << QString() << QString() << QString() << false;
    // The version is above the three minimums, so the refusal can come from the product id alone,
    // and it comes before the version is asked.
    QTest::newRow("LK250A incompatible") << 0x0107 << 0x0200 << int(usTable) << true << false << false << int(cvIncompatible)
                                         << QStringList{QStringLiteral("E LK250, LK300 or DX400 required")}
                                         << QStringLiteral("Incompatible device connected!") << int(ccUnchanged) << name
                                         << QString() << QString() << QString() << false;
    // Incompatibility is decided ahead of the missing updater: the "not checked" line does not
    // appear.
    QTest::newRow("incompatible without updater") << 0x0201 << 0x0200 << int(usAbsent) << false << false << false << int(cvIncompatible)
                                                  << QStringList{QStringLiteral("E LK250, LK300 or DX400 required")}
                                                  << QStringLiteral("Incompatible device connected!") << int(ccUnchanged) << name
                                                  << QString() << QString() << QString() << false;
}

// Turns a row into the two inputs of Judge(), counts the version queries and compares the fields
// of the result one by one. Expectations that follow from other columns, such as StatusError or
// UpdateCompleted, are derived here and not kept in the table.
void TestCtArrivalCheck::judge()
{
    QFETCH(int, productId);
    QFETCH(int, version);
    QFETCH(int, uplift);
    QFETCH(bool, installed);
    QFETCH(bool, updating);
    QFETCH(bool, autoUpdate);
    QFETCH(int, verdict);
    QFETCH(QStringList, lines);
    QFETCH(QString, status);
    QFETCH(int, controls);
    QFETCH(QString, firstCtLine);
    QFETCH(QString, warning);
    QFETCH(QString, question);
    QFETCH(QString, error);
    QFETCH(bool, versionAsked);

    TUpliftInstall u;
    u.FUpdaterAbsent = uplift == usAbsent;
    u.FCheckVer = uplift == usTable;
    u.FUpdaterInstalled = installed;
    if (uplift == usTable) {
        u.FMinVer.LK250 = 0x0120;
        u.FMinVer.LK300 = 0x0110;
        u.FMinVer.DX400 = 0x0130;
    }
    TCtArrivalInput in;
    // Two names, because the OUTDATED mark belongs on the first line only; the second has to come
    // back unchanged.
    in.Names = {QStringLiteral("CT"), QStringLiteral("second")};
    in.ProductId = quint16(productId);
    in.Updating = updating;
    in.AutoUpdate = autoUpdate;
    int asked = 0;
    // Plays the CT's answer to the version query. A negative version returns false and leaves v
    // untouched, as a CT that stays silent.
    const TCtArrival a = TCtArrivalCheck::Judge(in, u, [&](quint32 &v) {
        ++asked;
        if (version < 0)
            return false;
        v = quint32(version);
        return true;
    });

    QCOMPARE(int(a.Verdict), verdict);
    QCOMPARE(Lines(a), lines);
    QCOMPARE(a.SetStatus, !status.isEmpty());
    QCOMPARE(a.Status, status);
    QCOMPARE(a.StatusError, verdict == cvIncompatible);
    QCOMPARE(int(a.Controls), controls);
    QCOMPARE(a.CtLines, QStringList({firstCtLine, QStringLiteral("second")}));
    QCOMPARE(a.WarningDialog, warning);
    QCOMPARE(a.Question, question);
    QCOMPARE(a.ErrorDialog, error);
    // Compares the count and not just a flag, so a second query of the same CT fails the test as
    // well.
    QCOMPARE(asked, versionAsked ? 1 : 0);
    // Coming back while updating is not enough: the row that returns still outdated must not count
    // as a completed update.
    QCOMPARE(a.UpdateCompleted, updating && verdict == cvReady);
    // The model is known even for the incompatible rows, where nothing else is set up for the
    // device.
    QVERIFY(a.ModelKnown);
    QCOMPARE(a.Model, CtModelOf(quint16(productId)));
    // The bus speed follows the model: DX400 medium, LK250 fast, others unchanged.
    QCOMPARE(a.SetSpeed, productId == 0x0103 || productId == 0x0108);
    // Speed is compared only where it is to be applied. For LK300 (0x0105), for example, SetSpeed
    // is false and the value of Speed is left open.
    if (a.SetSpeed)
        QCOMPARE(a.Speed, productId == 0x0103 ? csMedium : csFast);
}

void TestCtArrivalCheck::noDevice_data()
{
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("updating");
    QTest::addColumn<bool>("autoUpdate");
    QTest::addColumn<bool>("statusShown");
    QTest::addColumn<int>("controls");
    QTest::newRow("interactive") << false << false << false << true << int(ccLocked);
    // The CT going away during its own update is no error to report, so the status line is left
    // alone while the controls are locked.
    QTest::newRow("while updating the CT") << false << true << false << false << int(ccLocked);
    QTest::newRow("unattended") << false << false << true << true << int(ccUnchanged);
    // Both busy and updating are set. The status is shown, unlike in the updating row, and the
    // controls stay, so busy takes precedence.
    QTest::newRow("during a run") << true << true << false << true << int(ccUnchanged);
}

// The empty list of names is what stands for "no device". The version callback is left empty too,
// since there is no CT to ask, and a default TUpliftInstall is enough.
void TestCtArrivalCheck::noDevice()
{
    QFETCH(bool, busy);
    QFETCH(bool, updating);
    QFETCH(bool, autoUpdate);
    QFETCH(bool, statusShown);
    QFETCH(int, controls);
    TCtArrivalInput in;
    in.Busy = busy;
    in.Updating = updating;
    in.AutoUpdate = autoUpdate;
    const TCtArrival a = TCtArrivalCheck::Judge(in, TUpliftInstall(), {});
    QCOMPARE(int(a.Verdict), int(cvNoDevice));
    QCOMPARE(a.SetStatus, statusShown);
    QCOMPARE(a.Status, statusShown ? QStringLiteral("No device connected!") : QString());
    QCOMPARE(a.StatusError, statusShown);
    QCOMPARE(int(a.Controls), controls);
    QVERIFY(a.CtLines.isEmpty());
    QVERIFY(a.Messages.isEmpty());
    QVERIFY(!a.ModelKnown);
}

// A CT that arrives during a run is listed and otherwise ignored. The input is chosen so that a
// full judgement would show: LK250 is a checked model and has an unreachably high minimum.
void TestCtArrivalCheck::busyListsOnly()
{
    TUpliftInstall u;
    u.FCheckVer = true;
    u.FUpdaterAbsent = false;
    u.FMinVer.LK250 = 0xFFFF;
    TCtArrivalInput in;
    in.Names = {QStringLiteral("CT")};
    in.ProductId = 0x0108;
    in.Busy = true;
    int asked = 0;
    // The comma operator counts the call and then returns true; v is not set, because the query is
    // expected never to happen.
    const TCtArrival a = TCtArrivalCheck::Judge(in, u, [&](quint32 &) { return ++asked, true; });
    QCOMPARE(int(a.Verdict), int(cvBusy));
    QCOMPARE(a.CtLines, in.Names);
    QCOMPARE(asked, 0);
    QVERIFY(!a.ModelKnown);
    QVERIFY(!a.SetSpeed);
    QVERIFY(!a.SetStatus);
    QCOMPARE(int(a.Controls), int(ccUnchanged));
    QVERIFY(a.Messages.isEmpty());
    QVERIFY(a.Question.isEmpty());
}

// The rows without a usable folder count as "absent", even with a table on disk. An existing
// folder without its table is neither absent nor checkable, the state judge() calls usUnreadable.
void TestCtArrivalCheck::updaterLookup_data()
{
    QTest::addColumn<QString>("registry"); // %1: the updater folder
    QTest::addColumn<bool>("withMinVer");
    QTest::addColumn<bool>("absent");
    QTest::addColumn<bool>("checkVer");
    QTest::newRow("default install: no updater key") << QStringLiteral("[Korvan_Imprinter]\nInstall_Dir=/usr/bin\n") << true << true << false;
    QTest::newRow("key without folder") << QStringLiteral("[Korvan_Uplift]\nVersion=1\n") << true << true << false;
    // Names a subfolder that the test does not create, so the entry is there but leads nowhere.
    QTest::newRow("folder gone") << QStringLiteral("[Korvan_Uplift]\nInstall_Dir=%1/gone\n") << true << true << false;
    // The folder exists and holds the table; only the case of the key differs, and that is enough
    // for it not to be found.
    QTest::newRow("key in other case") << QStringLiteral("[korvan_uplift]\nInstall_Dir=%1\n") << true << true << false;
    QTest::newRow("table read") << QStringLiteral("[Korvan_Uplift]\nInstall_Dir=%1\n") << true << false << true;
    QTest::newRow("table missing") << QStringLiteral("[Korvan_Uplift]\nInstall_Dir=%1\n") << false << false << false;
}

// Writes a registry file and, if asked for, a table into a temporary folder, points TPX_REGISTRY
// at it and lets Read() find its way from there.
void TestCtArrivalCheck::updaterLookup()
{
    QFETCH(QString, registry);
    QFETCH(bool, withMinVer);
    QFETCH(bool, absent);
    QFETCH(bool, checkVer);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (withMinVer) {
        QFile minver(dir.filePath(QStringLiteral("minver.ini")));
        QVERIFY(minver.open(QIODevice::WriteOnly));
        // The digits are hexadecimal without a prefix: 0123 has to come back as 0x0123, not as
        // 123. The QFile closes at the end of this block, so the table is on disk before Read().
        minver.write("[CT]\r\nLK250=0123\r\n");
    }
    QFile reg(dir.filePath(QStringLiteral("registry.ini")));
    QVERIFY(reg.open(QIODevice::WriteOnly));
    reg.write(registry.arg(dir.path()).toUtf8());
    // Closed by hand because reg lives until the end of the function; otherwise its text could
    // still sit in the buffer when Read() opens the file.
    reg.close();
    qputenv("TPX_REGISTRY", reg.fileName().toLocal8Bit());

    TUpliftInstall u;
    QCOMPARE(u.Read(), checkVer);
    QCOMPARE(u.FUpdaterAbsent, absent);
    QCOMPARE(u.FCheckVer, checkVer);
    // No updater program is put into the folder, so this stays false even when the table was read.
    QVERIFY(!u.FUpdaterInstalled);
    QCOMPARE(u.MinimumFor(cmLK250), checkVer ? 0x0123u : 0u);
}

QTEST_GUILESS_MAIN(TestCtArrivalCheck)
#include "tst_ctarrivalcheck.moc"
