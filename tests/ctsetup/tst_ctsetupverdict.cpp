// The CT firmware verdict without a window: every verdict and "update recommended" rule, the
// texts and colours, the shipped file choice and the updater's minimum table.

#include "CtSetup.h"
#include "CtSetupVerdict.h"
#include "KorvanHIDTool.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace CtSetupVerdict;

namespace {
// The updater's table naming exactly the shipped firmware as stable.
TMinVer ShippedTable()
{
    // Fields of two bytes hold a version: 0x0106 is 01.06. Fields of four bytes hold a triple,
    // with the version in the upper half, then one byte of build and one of release: 0x0106130C is
    // version 01.06, build 0x13 = 19, release 0x0C = 12. LK250A has just a triple here, so its
    // minimum version has to come from the upper half of that.
    TMinVer m;
    m.LK250 = 0x0106;
    m.LK250N = 0x0106130C;
    m.LK250A = 0x0100010B;
    m.DX400 = 0x0127;
    m.DX400N = 0x0127010A;
    m.LK300 = 0x0200;
    return m;
}
} // namespace

// Lets a TMinVer travel through a test data column. It has to stand at global scope and before the
// first addColumn<TMinVer>().
Q_DECLARE_METATYPE(TMinVer)

class TstCtSetupVerdict : public QObject
{
    Q_OBJECT
private slots:
    void judge_data();
    void judge();
    void recommended_data();
    void recommended();
    void texts();
    void releaseName_data();
    void releaseName();
    void style_data();
    void style();
    void dfuFile_data();
    void dfuFile();
    void minVerFile();
    void minimumsOnlyWithTheUpdater_data();
    void minimumsOnlyWithTheUpdater();
};

void TstCtSetupVerdict::judge_data()
{
    // Each row gives one CT firmware and one updater table. localPref is expected where the
    // table's stable triple equals the shipped firmware, and preferredText is the triple, or the
    // plain minimum version where the triple is 0. The rows compare the CT with the minimum first
    // and apply the model's own recommendation rule after that.
    QTest::addColumn<int>("productId");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("build");
    QTest::addColumn<int>("release");
    QTest::addColumn<TMinVer>("minVer");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<bool>("localPref");
    QTest::addColumn<QString>("preferredText");
    QTest::addColumn<bool>("updateEnabled");

    // A table without entries: the rows using it expect 00.00 as the preferred text, and no
    // supported CT comes out as outdated.
    const TMinVer none;
    const TMinVer shipped = ShippedTable();
    // Stable triples ahead of the shipped files. The LK250 and DX400 minimums stay as they were,
    // but LK250A's rises to 01.01 because it is taken from the triple itself.
    TMinVer newerStable = shipped;
    newerStable.LK250N = 0x0107010C;
    newerStable.LK250A = 0x0101020C;
    newerStable.DX400N = 0x0128010C;
    TMinVer versionsOnly = shipped;
    // A triple of 0 means that no stable firmware is named. The minimums are lowered by one step
    // as well, so a CT at 01.05 or 01.26 is not below them and its verdict comes from the
    // recommendation rule alone.
    versionsOnly.LK250N = 0;
    versionsOnly.DX400N = 0;
    versionsOnly.LK250 = 0x0105;
    versionsOnly.DX400 = 0x0126;
    TMinVer lk250aHigher = shipped;
    // Raises the minimum of LK250A to 01.01 with build 0, one version above the shipped 01.00.
    lk250aHigher.LK250A = 0x0101000B;

    const QString lk250 = QStringLiteral("V01.06 Build 19 Release 0C");
    const QString lk250a = QStringLiteral("V01.00 Build 1 Release 0B");
    const QString dx400 = QStringLiteral("V01.27 Build 1 Release 0A");
    const QString zero = QStringLiteral("00.00");

    // LK250 (0x0108)
    QTest::newRow("LK250 shipped firmware, no updater") << 0x0108 << 0x0106 << 19 << 0x0C << none << int(svUpToDate) << false << zero << true;
    // Version and build match the shipped firmware, but release 11 is below 12. That is enough for
    // a recommendation even without a table.
    QTest::newRow("LK250 release 0B") << 0x0108 << 0x0106 << 19 << 0x0B << none << int(svRecommended) << false << zero << true;
    QTest::newRow("LK250 shipped is stable") << 0x0108 << 0x0106 << 19 << 0x0C << shipped << int(svUpToDate) << true << lk250 << true;
    // 0x0105 is below the minimum 0x0106. Outdated wins over recommended, and build 30 does not
    // make up for the older version.
    QTest::newRow("LK250 below minimum") << 0x0108 << 0x0105 << 30 << 0x0C << shipped << int(svOutdated) << true << lk250 << true;
    // Build 18 is below the shipped 19, hence recommended. The table prefers 0x0107010C, which is
    // not the shipped triple, so localPref is false.
    QTest::newRow("LK250 newer stable") << 0x0108 << 0x0106 << 18 << 0x0C << newerStable << int(svRecommended) << false
                                        << QStringLiteral("V01.07 Build 1 Release 0C") << true;
    // 0x0105 equals the lowered minimum, so the CT is not outdated. It is still older than the
    // shipped 01.06, which makes an update recommended.
    QTest::newRow("LK250 minimum as version") << 0x0108 << 0x0105 << 0 << 0 << versionsOnly << int(svRecommended) << false
                                              << QStringLiteral("01.05") << true;
    // A higher version settles the matter, so build 0 and release 0 are not looked at.
    QTest::newRow("LK250 newer than shipped") << 0x0108 << 0x0107 << 0 << 0 << shipped << int(svUpToDate) << true << lk250 << true;
    // LK250A (0x0107): minimum from the upper half of its triple
    QTest::newRow("LK250A build 2, any release") << 0x0107 << 0x0100 << 2 << 0x00 << shipped << int(svUpToDate) << true << lk250a << true;
    // Build 0 is below the shipped build 1, so release 0C cannot help.
    QTest::newRow("LK250A build 0") << 0x0107 << 0x0100 << 0 << 0x0C << shipped << int(svRecommended) << true << lk250a << true;
    // The upper half of 0x0101000B is 0x0101. Version 0x0100 is below that, whatever the build of
    // 9 says.
    QTest::newRow("LK250A below the table's version") << 0x0107 << 0x0100 << 9 << 0x0C << lk250aHigher << int(svOutdated)
                                                      << false << QStringLiteral("V01.01 Build 0 Release 0B") << true;
    // 0x0101 equals the minimum in the upper half of 0x0101020C and is newer than the shipped
    // 01.00, so neither rule objects. The preferred firmware still is not the shipped one.
    QTest::newRow("LK250A newer stable") << 0x0107 << 0x0101 << 2 << 0x0C << newerStable << int(svUpToDate) << false
                                         << QStringLiteral("V01.01 Build 2 Release 0C") << true;
    QTest::newRow("LK250A no table") << 0x0107 << 0x0100 << 1 << 0x0A << none << int(svRecommended) << false << zero << true;
    // DX400 (0x0103)
    QTest::newRow("DX400 shipped firmware") << 0x0103 << 0x0127 << 1 << 0x0A << shipped << int(svUpToDate) << true << dx400 << true;
    QTest::newRow("DX400 release 09") << 0x0103 << 0x0127 << 1 << 0x09 << shipped << int(svRecommended) << true << dx400 << true;
    QTest::newRow("DX400 below minimum") << 0x0103 << 0x0126 << 5 << 0x0C << shipped << int(svOutdated) << true << dx400 << true;
    // Same case as the LK250 row with the version-only table: 0x0126 meets the lowered minimum but
    // is older than the shipped 01.27.
    QTest::newRow("DX400 minimum as version") << 0x0103 << 0x0126 << 5 << 0x0C << versionsOnly << int(svRecommended) << false
                                              << QStringLiteral("01.26") << true;
    // Unsupported here, whatever the table says
    QTest::newRow("LK300 below its table entry") << 0x0105 << 0x0100 << 3 << 0x0C << shipped << int(svUnsupported) << false
                                                 << QString() << false;
    // Unsupported products get an empty preferred text instead of 00.00, and the update stays
    // disabled for them.
    QTest::newRow("0406") << 0x0406 << 0x0100 << 1 << 0x0C << shipped << int(svUnsupported) << false << QString() << false;
    QTest::newRow("other product") << 0x01AB << 0x0100 << 1 << 0x0C << none << int(svUnsupported) << false << QString() << false;
}

void TstCtSetupVerdict::judge()
{
    QFETCH(int, productId);
    QFETCH(int, version);
    QFETCH(int, build);
    QFETCH(int, release);
    QFETCH(TMinVer, minVer);
    QFETCH(int, verdict);
    QFETCH(bool, localPref);
    QFETCH(QString, preferredText);
    QFETCH(bool, updateEnabled);

    // The columns are plain int so that rows can be written with literals; here they are narrowed
    // to the widths the firmware fields have.
    const TCtDetails d = Judge(CtModelOf(quint16(productId)), {quint32(version), quint8(build), quint8(release)}, minVer);
    QCOMPARE(int(d.Verdict), verdict);
    // Compared with Style() and not with a literal, so the wording is pinned in one place,
    // style_data().
    QCOMPARE(d.Status, Style(TCtSetupVerdict(verdict)).Status);
    // UpdatePref stands for the recommended verdict alone. An outdated CT leaves it false,
    // although it needs an update even more.
    QCOMPARE(d.UpdatePref, verdict == svRecommended);
    QCOMPARE(d.LocalPref, localPref);
    QCOMPARE(d.PreferredText, preferredText);
    QCOMPARE(d.UpdateEnabled, updateEnabled);
    QCOMPARE(d.VersionText, VersionText(quint32(version)));
    QCOMPARE(d.BuildText, QString::number(build));
}

void TstCtSetupVerdict::recommended_data()
{
    // The rule compares version, then build, then release, and a later field counts only when the
    // earlier ones are equal. The rows sit on both sides of each limit: LK250 at 01.06/19/12,
    // LK250A at 01.00/1/11 and DX400 at 01.27/1/10. A value of 255 in the lower fields shows that
    // they cannot outweigh an older version, and 0 that they cannot spoil a newer one.
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("build");
    QTest::addColumn<int>("release");
    QTest::addColumn<bool>("recommended");

    const struct
    {
        const char *name;
        TCtModel model;
        int v, b, r;
        bool recommended;
    } rows[] = {
        {"LK250 older version", cmLK250, 0x0105, 255, 255, true},
        {"LK250 lower build", cmLK250, 0x0106, 18, 255, true},
        {"LK250 release 11", cmLK250, 0x0106, 19, 11, true},
        {"LK250 release 12", cmLK250, 0x0106, 19, 12, false},
        {"LK250 higher build", cmLK250, 0x0106, 20, 0, false},
        {"LK250 newer version", cmLK250, 0x0107, 0, 0, false},
        {"LK250A older version", cmLK250A, 0x00FF, 9, 9, true},
        {"LK250A build 0", cmLK250A, 0x0100, 0, 255, true},
        {"LK250A release 10", cmLK250A, 0x0100, 1, 10, true},
        {"LK250A release 11", cmLK250A, 0x0100, 1, 11, false},
        {"LK250A build 2", cmLK250A, 0x0100, 2, 0, false},
        {"LK250A newer version", cmLK250A, 0x0101, 0, 0, false},
        {"DX400 older version", cmDX400, 0x0126, 255, 255, true},
        {"DX400 build 0", cmDX400, 0x0127, 0, 255, true},
        {"DX400 release 9", cmDX400, 0x0127, 1, 9, true},
        {"DX400 release 10", cmDX400, 0x0127, 1, 10, false},
        {"DX400 build 2", cmDX400, 0x0127, 2, 0, false},
        {"DX400 newer version", cmDX400, 0x0128, 0, 0, false},
        {"LK300 never", cmLK300, 0x0001, 0, 0, false},
        {"other never", cmOther, 0x0001, 0, 0, false},
    };
    // The model is cast to int because QTest requires a value to have exactly the type of its
    // column.
    for (const auto &r : rows)
        QTest::newRow(r.name) << int(r.model) << r.v << r.b << r.r << r.recommended;
}

void TstCtSetupVerdict::recommended()
{
    QFETCH(int, model);
    QFETCH(int, version);
    QFETCH(int, build);
    QFETCH(int, release);
    QFETCH(bool, recommended);
    QCOMPARE(UpdateRecommended(TCtModel(model), {quint32(version), quint8(build), quint8(release)}), recommended);
}

void TstCtSetupVerdict::texts()
{
    QCOMPARE(VersionText(0x0106), QStringLiteral("01.06"));
    // The version bytes are printed as hex digits, so letters can appear.
    QCOMPARE(VersionText(0xABCD), QStringLiteral("AB.CD"));
    QCOMPARE(VersionText(0), QStringLiteral("00.00"));
    // The triple mixes two bases: build 0x13 is printed in decimal as 19, while release 0x0C keeps
    // its two hex digits.
    QCOMPARE(TripleText(0x0106130C), QStringLiteral("V01.06 Build 19 Release 0C"));
    QCOMPARE(TripleText(0x0127010A), QStringLiteral("V01.27 Build 1 Release 0A"));
    QCOMPARE(TripleText(PreferredTriple(cmLK250A)), QStringLiteral("V01.00 Build 1 Release 0B"));
    QCOMPARE(ModelName(cmLK250A), QStringLiteral("LK250A"));
    // A model without support here has an empty name.
    QCOMPARE(ModelName(cmLK300), QString());
    QCOMPARE(CtModelOf(0x0107), cmLK250A);
}

void TstCtSetupVerdict::releaseName_data()
{
    // The values 10 to 12 have names of their own. Both neighbours, 9 and 13, and 0 fall back to
    // "Custom".
    QTest::addColumn<int>("release");
    QTest::addColumn<QString>("name");
    QTest::newRow("9") << 9 << QStringLiteral("Custom");
    QTest::newRow("10") << 10 << QStringLiteral("Alpha");
    QTest::newRow("11") << 11 << QStringLiteral("Beta");
    QTest::newRow("12") << 12 << QStringLiteral("Customer");
    QTest::newRow("13") << 13 << QStringLiteral("Custom");
    QTest::newRow("0") << 0 << QStringLiteral("Custom");
}

void TstCtSetupVerdict::releaseName()
{
    QFETCH(int, release);
    QFETCH(QString, name);
    QCOMPARE(ReleaseName(quint8(release)), name);
}

void TstCtSetupVerdict::style_data()
{
    // Each verdict has one colour set for the status line and one for the CT name on the main
    // window. The two backgrounds agree for the recommended verdict but differ for the others. Up
    // to date is the one without a hint, and unsupported the one whose name is struck out.
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QColor>("statusText");
    QTest::addColumn<QColor>("statusBack");
    QTest::addColumn<QColor>("nameText");
    QTest::addColumn<QColor>("namePanel");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("struck");
    const QColor red(255, 0, 0), green(0, 128, 0), orange(255, 128, 0);
    QTest::newRow("up to date") << int(svUpToDate) << QStringLiteral("Firmware is up to date") << green << QColor(240, 255, 240)
                                << green << QColor(240, 240, 240) << QString() << false;
    QTest::newRow("recommended") << int(svRecommended) << QStringLiteral("Firmware update is recommended") << orange
                                 << QColor(255, 233, 210) << orange << QColor(255, 233, 210)
                                 << QStringLiteral("firmware update recommended") << false;
    QTest::newRow("outdated") << int(svOutdated) << QStringLiteral("Firmware is outdated!") << red << QColor(255, 240, 240) << red
                              << QColor(255, 206, 206) << QStringLiteral("Firmware update required") << false;
    QTest::newRow("unsupported") << int(svUnsupported) << QStringLiteral("Unsupported device") << red << QColor(255, 240, 240)
                                 << red << QColor(255, 206, 206) << QStringLiteral("Unsupported device") << true;
}

void TstCtSetupVerdict::style()
{
    QFETCH(int, verdict);
    const TCtVerdictStyle &s = Style(TCtSetupVerdict(verdict));
    // QTEST fetches the named column itself, so the verdict is the one value that needs a QFETCH.
    QTEST(s.Status, "status");
    QTEST(s.StatusText, "statusText");
    QTEST(s.StatusBack, "statusBack");
    QTEST(s.NameText, "nameText");
    QTEST(s.NamePanel, "namePanel");
    QTEST(s.Hint, "hint");
    QTEST(s.StruckOut, "struck");
}

void TstCtSetupVerdict::dfuFile_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("chosen");
    // The order of this list matters: the first file whose name matches is chosen. "LK250" also
    // matches "LK250A V01.00.dfu", which stands before the LK250 file.
    const QStringList all{QStringLiteral("DX400 V01.27.dfu"), QStringLiteral("LK250A V01.00.dfu"), QStringLiteral("LK250 V01.06.dfu")};
    QTest::newRow("LK250 takes the first LK250 match") << all << int(cmLK250) << QStringLiteral("LK250A V01.00.dfu");
    QTest::newRow("LK250A") << all << int(cmLK250A) << QStringLiteral("LK250A V01.00.dfu");
    QTest::newRow("DX400") << all << int(cmDX400) << QStringLiteral("DX400 V01.27.dfu");
    // "LK250.dfu" does not contain "LK250A". The result is then empty instead of a file for
    // another model.
    QTest::newRow("LK250A without its file") << QStringList{QStringLiteral("LK250.dfu")} << int(cmLK250A) << QString();
    QTest::newRow("case matters") << QStringList{QStringLiteral("dx400.dfu")} << int(cmDX400) << QString();
    QTest::newRow("LK300 has none") << all << int(cmLK300) << QString();
}

void TstCtSetupVerdict::dfuFile()
{
    QFETCH(QStringList, files);
    QFETCH(int, model);
    QFETCH(QString, chosen);
    QCOMPARE(TCtSetup::ChooseDfuFile(files, TCtModel(model)), chosen);
}

void TstCtSetupVerdict::minVerFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The values are hex digits without a prefix: 0106 is read as 0x0106 and 0106130C as the whole
    // triple. Each entry here has a value of its own or a key that is checked separately, so a
    // mix-up between keys would mostly show.
    const QString path = dir.filePath(QStringLiteral("minver.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[CT]\r\nLK100=0101\r\nDX400=0127\r\nRX400=0103\r\nLK300=0104\r\nLK250=0106\r\n"
            "LK250A=0100010B\r\nLK250N=0106130C\r\nDX400N=0127010A\r\n");
    // Closing flushes the buffered text; ReadMinVer() opens the file by its path.
    f.close();
    TMinVer m;
    QVERIFY(TUpliftInstall::ReadMinVer(path, m));
    QCOMPARE(m.LK100, 0x0101u);
    QCOMPARE(m.DX400, 0x0127u);
    QCOMPARE(m.RX400, 0x0103u);
    QCOMPARE(m.LK300, 0x0104u);
    QCOMPARE(m.LK250, 0x0106u);
    QCOMPARE(m.LK250A, 0x0100010Bu);
    QCOMPARE(m.LK250N, 0x0106130Cu);
    QCOMPARE(m.DX400N, 0x0127010Au);
}

void TstCtSetupVerdict::minimumsOnlyWithTheUpdater_data()
{
    // The table counts only together with the program. If either is missing, the expected minimum
    // is 0.
    QTest::addColumn<bool>("program");
    QTest::addColumn<bool>("table");
    QTest::addColumn<quint32>("lk250");
    QTest::newRow("installed with table") << true << true << 0x0106u;
    QTest::newRow("table without the program") << false << true << 0u;
    QTest::newRow("program without table") << true << false << 0u;
}

void TstCtSetupVerdict::minimumsOnlyWithTheUpdater()
{
    QFETCH(bool, program);
    QFETCH(bool, table);
    QFETCH(quint32, lk250);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (table) {
        QFile f(dir.filePath(QStringLiteral("minver.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[CT]\nLK250=0106\n");
    }
    if (program) {
        QFile f(dir.filePath(QStringLiteral("Korvan Uplift")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The registry names the folder in every row, even when the program is not in it. The path is
    // therefore found each time, and FUpdaterInstalled alone tells the rows apart.
    QFile reg(dir.filePath(QStringLiteral("registry.ini")));
    QVERIFY(reg.open(QIODevice::WriteOnly));
    reg.write(QStringLiteral("[Korvan_Uplift]\nInstall_Dir=%1\nVersion=1.0\n").arg(dir.path()).toUtf8());
    reg.close();
    // Has to be set before FindUpdater(), which looks the folder up through this registry file.
    qputenv("TPX_REGISTRY", reg.fileName().toLocal8Bit());

    // No device list is attached: finding the updater and reading its minimums needs no CT.
    TKorvanHidTool tool;
    TCtSetup setup(tool);
    setup.FindUpdater();
    QCOMPARE(setup.FUpdaterPath, dir.path());
    QCOMPARE(setup.FUpdaterInstalled, program);
    QCOMPARE(setup.MinVer().LK250, lk250);
    // Without minimums an old LK250 passes: an update is only recommended.
    const TCtDetails d = Judge(cmLK250, {0x0105, 1, 12}, setup.MinVer());
    // With the minimum 0x0106, version 0x0105 is outdated. With 0 no version can be below the
    // minimum, and the rule against the shipped 01.06 gives recommended.
    QCOMPARE(int(d.Verdict), lk250 ? int(svOutdated) : int(svRecommended));
}

QTEST_GUILESS_MAIN(TstCtSetupVerdict)
#include "tst_ctsetupverdict.moc"
