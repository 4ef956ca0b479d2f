// The widget-free part of the web update checker: the version-check text, versions, what is
// offered, where the checker connects, and turning an archive into a verified installer.

#include "UpdateTestServer.h"
#include "WebUpdateArchive.h"
#include "WebUpdateCore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {

// The junk on both sides lets each test that uses this also show that text outside the markers is
// ignored.
QString text(const QStringList &fields) { return QStringLiteral("junk VSTART") + fields.join(QLatin1Char('~')) + QStringLiteral("VEND junk"); }

// The seven fields of a record in their order: name, application name, version, link, description,
// digest and one more. Without a digest the sixth field is empty but still counted.
QStringList record(const QString &reg, const QString &version, const QString &digest = QString())
{
    return {reg, reg + QStringLiteral(" app"), version, QStringLiteral("https://h/") + reg + QStringLiteral(".zip"),
            QStringLiteral("desc"), digest, QStringLiteral("x")};
}

QString md5(const QByteArray &data) { return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toUpper()); }

// The content of the installers that are meant to pass, so md5(Installer) is the right digest
// except where a test wants a mismatch.
const QByteArray Installer = "#!/bin/sh\necho installed\n";

} // namespace

// The tests share one temporary folder, one registry file and one download folder. A test that
// depends on what is in them writes or clears them itself instead of relying on the order in which
// the slots run.
class TstWebUpdateCore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void versions_data();
    void versions();
    void content_data();
    void content();
    void parsesRecordsOwnFirst();
    void malformedTexts_data();
    void malformedTexts();
    void ownNameTwiceListedOnce();
    void decisions_data();
    void decisions();
    void unusableDownloadIsNotInstalled_data();
    void unusableDownloadIsNotInstalled();
    void notComparedAfterUnreadableVersion();
    void checkUrl();
    void links_data();
    void links();
    void listingRefused_data();
    void listingRefused();
    void unpacksAndVerifies();
    void archiveWithoutInstaller();
    void badDigestDeletesInstaller();
    void hostileArchiveWritesNothingOutside_data();
    void hostileArchiveWritesNothingOutside();
    void regNameMustBeAFolderName();
    void digestMustBeWellFormed_data();
    void digestMustBeWellFormed();
    void listingTypeAndLinks_data();
    void listingTypeAndLinks();
    void hostileArchivesRefused_data();
    void hostileArchivesRefused();
    void failedUnpackLeavesNothing_data();
    void failedUnpackLeavesNothing();
    void capHoldsWhileExtracting();
    void cancelStopsTheExtractor();

private:
    // Replaces the whole registry file, so programs of an earlier test no longer count as
    // installed.
    void writeRegistry(const QStringList &lines);
    QString downloadedInstaller() const;
    // updates.ini naming a downloaded installer (written with Installer); a null path or
    // digest leaves its key out.
    void writeDownload(const QString &version, const QString &path, const QString &digest);
    // A stand-in for 7za: lists one small installer, and when asked to unpack writes its
    // process id to pidFile and then runs body.
    QString standInExtractor(const QString &name, const QString &body);
    // All extractors made here share this file, and each run overwrites the process id in it.
    QString pidFile() const { return m_tmp.filePath(QStringLiteral("extractor.pid")); }
    // Files left in the download folder of Korvan_X.
    QStringList leftBehind() const;
    QTemporaryDir m_tmp;
    QString m_updates;
};

void TstWebUpdateCore::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // The trailing slash matters: paths below are made by appending to this string.
    m_updates = m_tmp.filePath(QStringLiteral("Updates/"));
    qputenv("TPX_REGISTRY", m_tmp.filePath(QStringLiteral("registry.ini")).toLocal8Bit());
    // A value inherited from the caller's environment would hide the registry entry that
    // checkUrl() looks for first.
    qunsetenv("TPX_UPDATE_URL");
}

void TstWebUpdateCore::writeRegistry(const QStringList &lines)
{
    QFile f(m_tmp.filePath(QStringLiteral("registry.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(lines.join(QLatin1Char('\n')).toUtf8());
}

void TstWebUpdateCore::versions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order"); // sign of a - b
    QTest::newRow("numbers, not text") << "V1.0.0.10" << "V1.0.0.9" << 1;
    QTest::newRow("equal") << "V2.1.0.3" << "V2.1.0.3" << 0;
    QTest::newRow("first is most significant") << "V2.0.0.0" << "V1.99.99.99" << 1;
    QTest::newRow("missing is lowest") << "" << "V0.0.0.0" << -1;
    QTest::newRow("without the letter") << "0.1.0.0" << "V0.0.9.0" << 1;
}

void TstWebUpdateCore::versions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    const auto va = WebUpdate::ParseVersion(a);
    const auto vb = WebUpdate::ParseVersion(b);
    // Both must have parsed before they are dereferenced in the comparison.
    QVERIFY(va && vb);
    QCOMPARE((*va > *vb) ? 1 : (*va < *vb ? -1 : 0), order);
    // Exactly four numbers are needed, with at most one letter V in front.
    QVERIFY(!WebUpdate::ParseVersion(QStringLiteral("V1.0.0")));
    QVERIFY(!WebUpdate::ParseVersion(QStringLiteral("V1.0.x.0")));
    QVERIFY(!WebUpdate::ParseVersion(QStringLiteral("VV1.0.0.0")));
}

void TstWebUpdateCore::content_data()
{
    QTest::addColumn<QString>("response");
    QTest::addColumn<bool>("stripCr");
    QTest::addColumn<QString>("content");
    QTest::newRow("between markers") << "<html>VSTART1~7\n~aVEND</html>" << false << "1~7~a";
    // Line feeds go in both modes; stripCr decides only about carriage returns.
    QTest::newRow("carriage returns kept") << "VSTARTa\r\n~bVEND" << false << "a\r~b";
    QTest::newRow("carriage returns removed") << "VSTARTa\r\n~bVEND" << true << "a~b";
    QTest::newRow("no end marker") << "VSTARTa~b" << false << "a~b";
    // Without VSTART the first six characters are still cut off, as many as the marker has:
    // "123456a~b" becomes "a~b".
    QTest::newRow("end without start") << "123456a~bVEND" << false << "a~b";
    // With neither marker the content is empty, which ParseRecords then refuses.
    QTest::newRow("no markers") << "plain text" << false << "";
}

void TstWebUpdateCore::content()
{
    QFETCH(QString, response);
    QFETCH(bool, stripCr);
    QFETCH(QString, content);
    QCOMPARE(WebUpdate::ExtractContent(response, stripCr), content);
}

void TstWebUpdateCore::parsesRecordsOwnFirst()
{
    // K is 8 here, so each record takes eight fields and the additional one must be skipped. If
    // the parser always stepped by seven, the second record would begin at "extra". The own name
    // is second and in another case, to show that it is matched without regard to case and moved
    // to the front.
    const QStringList fields = QStringList{QStringLiteral("3"), QStringLiteral("8")} + record(QStringLiteral("Korvan_A"), QStringLiteral("V1.0.0.1"))
                               << QStringLiteral("extra") << record(QStringLiteral("korvan_tpx7xx-g200"), QStringLiteral("V2.0.0.0"))
                               << QStringLiteral("extra") << record(QStringLiteral("Korvan_B"), QStringLiteral("V3.0.0.0"))
                               << QStringLiteral("extra");
    const auto records = WebUpdate::ParseRecords(WebUpdate::ExtractContent(text(fields), false), QStringLiteral("Korvan_TPX7XX-G200"));
    QVERIFY(records);
    QCOMPARE(records->size(), 3);
    QCOMPARE(records->at(0).RegName, QStringLiteral("korvan_tpx7xx-g200"));
    QCOMPARE(records->at(0).WebVersion, QStringLiteral("V2.0.0.0"));
    // The others keep their order from the text behind the own record.
    QCOMPARE(records->at(1).RegName, QStringLiteral("Korvan_A"));
    QCOMPARE(records->at(2).RegName, QStringLiteral("Korvan_B"));
    QCOMPARE(records->at(2).Exstra3, QStringLiteral("x"));

    // Without the own name: N empty records, none of which is offered.
    const QStringList other = QStringList{QStringLiteral("1"), QStringLiteral("7")} + record(QStringLiteral("Korvan_A"), QStringLiteral("V1.0.0.1"));
    // A well-formed text without the own name is not an error: the result has a value, unlike for
    // the malformed texts below, but its records are blank.
    const auto none = WebUpdate::ParseRecords(WebUpdate::ExtractContent(text(other), false), QStringLiteral("Korvan_TPX7XX-G200"));
    QVERIFY(none);
    QCOMPARE(none->size(), 1);
    QVERIFY(none->at(0).RegName.isEmpty());
}

void TstWebUpdateCore::ownNameTwiceListedOnce()
{
    // The own name comes first and last, in different case, with another program between the two.
    const QStringList fields = QStringList{QStringLiteral("3"), QStringLiteral("7")}
                               + record(QStringLiteral("Korvan_TPX7XX-G200"), QStringLiteral("V2.0.0.0"))
                               + record(QStringLiteral("Korvan_A"), QStringLiteral("V1.0.0.1"))
                               + record(QStringLiteral("KORVAN_TPX7XX-G200"), QStringLiteral("V3.0.0.0"));
    const auto records = WebUpdate::ParseRecords(WebUpdate::ExtractContent(text(fields), false), QStringLiteral("Korvan_TPX7XX-G200"));
    QVERIFY(records);
    QStringList own;
    for (const TUpdateRecord &r : *records) {
        if (r.RegName.compare(QStringLiteral("Korvan_TPX7XX-G200"), Qt::CaseInsensitive) == 0)
            own << r.WebVersion;
    }
    // The first occurrence wins, although the second one names the higher version V3.0.0.0.
    QCOMPARE(own, QStringList{QStringLiteral("V2.0.0.0")});
    QCOMPARE(records->at(1).RegName, QStringLiteral("Korvan_A"));
}

void TstWebUpdateCore::malformedTexts_data()
{
    // A complete, valid record, so a row that changes only the counts can fail only because of
    // them.
    const QStringList own = record(QStringLiteral("Korvan_TPX7XX-G200"), QStringLiteral("V1.0.0.2"));
    QTest::addColumn<QString>("content");
    QTest::newRow("N not a number") << (QStringList{QStringLiteral("x"), QStringLiteral("7")} + own).join(QLatin1Char('~'));
    QTest::newRow("K not a number") << (QStringList{QStringLiteral("1"), QStringLiteral("seven")} + own).join(QLatin1Char('~'));
    QTest::newRow("K below 7") << (QStringList{QStringLiteral("1"), QStringLiteral("6")} + own).join(QLatin1Char('~'));
    QTest::newRow("N negative") << (QStringList{QStringLiteral("-1"), QStringLiteral("7")} + own).join(QLatin1Char('~'));
    // The count has to be checked against the fields present before anything is sized by it.
    QTest::newRow("N huge") << (QStringList{QStringLiteral("999999999"), QStringLiteral("7")} + own).join(QLatin1Char('~'));
    // The largest 32-bit int as the field count; arithmetic on it must not overflow into a value
    // that passes.
    QTest::newRow("K huge") << (QStringList{QStringLiteral("1"), QStringLiteral("2147483647")} + own).join(QLatin1Char('~'));
    // Two records of seven fields would need 14 fields after the counts, and only 7 are there.
    QTest::newRow("fewer fields than promised") << (QStringList{QStringLiteral("2"), QStringLiteral("7")} + own).join(QLatin1Char('~'));
    // Only four of the seven fields, ending with the link.
    QTest::newRow("own record cut short") << (QStringList{QStringLiteral("1"), QStringLiteral("7")} + own.mid(0, 4)).join(QLatin1Char('~'));
    QTest::newRow("web version not numeric")
        << (QStringList{QStringLiteral("1"), QStringLiteral("7")} + record(QStringLiteral("Korvan_TPX7XX-G200"), QStringLiteral("latest"))).join(QLatin1Char('~'));
    QTest::newRow("empty") << QString();
    QTest::newRow("only counts") << QStringLiteral("1~7");
}

void TstWebUpdateCore::malformedTexts()
{
    QFETCH(QString, content);
    // The whole text is refused, not just the record at fault.
    QVERIFY(!WebUpdate::ParseRecords(content, QStringLiteral("Korvan_TPX7XX-G200")));
}

void TstWebUpdateCore::decisions_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("web");
    QTest::addColumn<QString>("local");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("installOnly");
    // A program that is not in the registry is not offered, however high the web version is.
    QTest::newRow("not installed") << "" << "V9.0.0.0" << "" << false << false;
    QTest::newRow("1.0.0.9 vs 1.0.0.10") << "V1.0.0.9" << "V1.0.0.10" << "" << true << false;
    QTest::newRow("web not newer") << "V1.0.0.10" << "V1.0.0.9" << "" << false << false;
    // The download is as new as the web version and newer than the installed one, so it only needs
    // installing.
    QTest::newRow("downloaded already") << "V1.0.0.1" << "V1.0.0.2" << "V1.0.0.2" << true << true;
    QTest::newRow("downloaded newer than web") << "V1.0.0.1" << "V1.0.0.2" << "V1.0.0.3" << true << true;
    QTest::newRow("downloaded older than web") << "V1.0.0.1" << "V1.0.0.3" << "V1.0.0.2" << true << false;
    QTest::newRow("web and local not newer") << "V1.0.0.3" << "V1.0.0.3" << "V1.0.0.3" << false << false;
    // An empty web version stands for a check that failed; a newer download can still be offered.
    QTest::newRow("offline, downloaded newer") << "V1.0.0.1" << "" << "V1.0.0.2" << true << true;
    QTest::newRow("offline, downloaded not newer") << "V1.0.0.2" << "" << "V1.0.0.2" << false << false;
    QTest::newRow("nothing known") << "V1.0.0.2" << "" << "" << false << false;
    QTest::newRow("installed text after a blank") << "V1.0.0.9 (beta)" << "V1.0.0.10" << "" << true << false;
}

void TstWebUpdateCore::decisions()
{
    QFETCH(QString, installed);
    QFETCH(QString, web);
    QFETCH(QString, local);
    QFETCH(bool, offered);
    QFETCH(bool, installOnly);
    // An empty list writes a registry without any key, which means not installed.
    writeRegistry(installed.isEmpty() ? QStringList{} : QStringList{QStringLiteral("[Korvan_X]"), QStringLiteral("Version=") + installed});
    // Clears the download of the row before; without a local version there must be no updates.ini.
    QDir(m_updates).removeRecursively();
    QVERIFY(QDir().mkpath(m_updates));
    if (!local.isEmpty())
        writeDownload(local, downloadedInstaller(), md5(Installer));
    QList<TUpdateRecord> records(1);
    records[0].RegName = QStringLiteral("Korvan_X");
    records[0].WebVersion = web;
    WebUpdate::DecideUpdates(records, m_updates);
    // Both flags count: a required update that is marked as not available is not offered.
    QCOMPARE(records[0].UpdateRequired && !records[0].NotAvailable, offered);
    QCOMPARE(records[0].InstallOnly, installOnly);
    QCOMPARE(records[0].LocalLink, local.isEmpty() || installed.isEmpty() ? QString() : downloadedInstaller());
}

QString TstWebUpdateCore::downloadedInstaller() const { return m_updates + QStringLiteral("Korvan_X/setup.run"); }

// Always writes the installer file, whatever path is recorded, so a row fails on its record and
// not on a missing setup.run.
void TstWebUpdateCore::writeDownload(const QString &version, const QString &path, const QString &digest)
{
    QVERIFY(QDir().mkpath(m_updates + QStringLiteral("Korvan_X")));
    QFile installer(downloadedInstaller());
    QVERIFY(installer.open(QIODevice::WriteOnly));
    installer.write(Installer);
    // Closed here so that the content is on disk before a digest is taken of it.
    installer.close();
    QFile ini(m_updates + QStringLiteral("updates.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    QString text = QStringLiteral("[Version]\nKorvan_X=%1\n").arg(version);
    // Tests for null, not for empty: an empty path must still write "Korvan_X=", which is another
    // case than a missing key.
    if (!path.isNull())
        text += QStringLiteral("[Path]\nKorvan_X=%1\n").arg(path);
    if (!digest.isNull())
        text += QStringLiteral("[MD5]\nKorvan_X=%1\n").arg(digest);
    ini.write(text.toUtf8());
}

void TstWebUpdateCore::unusableDownloadIsNotInstalled_data()
{
    QTest::addColumn<QString>("web");
    QTest::addColumn<QString>("path"); // "FILE": the installer written; null: no key
    QTest::addColumn<QString>("digest"); // "MD5": its digest; null: no key
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("installOnly");
    const QString file = QStringLiteral("FILE");
    const QString digest = QStringLiteral("MD5");
    const QString web = QStringLiteral("V1.0.0.2");
    QTest::newRow("usable") << web << file << digest << true << true;
    // With the web version known, an unusable download falls back to a new download: still
    // offered, but not install-only.
    QTest::newRow("no path") << web << QString() << digest << true << false;
    QTest::newRow("empty path") << web << QStringLiteral("") << digest << true << false;
    QTest::newRow("path no longer exists") << web << QStringLiteral("GONE") << digest << true << false;
    QTest::newRow("no digest recorded") << web << file << QString() << true << false;
    QTest::newRow("malformed digest") << web << file << QStringLiteral("1234") << true << false;
    QTest::newRow("offline, usable") << QString() << file << digest << true << true;
    // Offline there is nothing to fall back to, so an unusable download means no offer at all.
    QTest::newRow("offline, path no longer exists") << QString() << QStringLiteral("GONE") << digest << false << false;
    QTest::newRow("offline, no digest recorded") << QString() << file << QString() << false << false;
}

void TstWebUpdateCore::unusableDownloadIsNotInstalled()
{
    QFETCH(QString, web);
    QFETCH(QString, path);
    QFETCH(QString, digest);
    QFETCH(bool, offered);
    QFETCH(bool, installOnly);
    writeRegistry({QStringLiteral("[Korvan_X]"), QStringLiteral("Version=V1.0.0.1")});
    QDir(m_updates).removeRecursively();
    if (path == QLatin1String("FILE"))
        path = downloadedInstaller();
    else if (path == QLatin1String("GONE"))
        path = m_updates + QStringLiteral("Korvan_X/gone.run");
    if (digest == QLatin1String("MD5"))
        digest = md5(Installer);
    writeDownload(QStringLiteral("V1.0.0.2"), path, digest);
    QList<TUpdateRecord> records(1);
    records[0].RegName = QStringLiteral("Korvan_X");
    records[0].WebVersion = web;
    WebUpdate::DecideUpdates(records, m_updates);
    QCOMPARE(records[0].UpdateRequired && !records[0].NotAvailable, offered);
    QCOMPARE(records[0].InstallOnly, installOnly);
}

void TstWebUpdateCore::notComparedAfterUnreadableVersion()
{
    writeRegistry({QStringLiteral("[Korvan_A]"), QStringLiteral("Version=V1.0.0.0"), QStringLiteral("[Korvan_B]"),
                   QStringLiteral("Version=garbage"), QStringLiteral("[Korvan_C]"), QStringLiteral("Version=V1.0.0.0")});
    QList<TUpdateRecord> records(3);
    const char *names[] = {"Korvan_A", "Korvan_B", "Korvan_C"};
    for (int i = 0; i < 3; ++i) {
        records[i].RegName = QString::fromLatin1(names[i]);
        records[i].WebVersion = QStringLiteral("V2.0.0.0");
    }
    // This folder does not exist, so no earlier download plays a part.
    WebUpdate::DecideUpdates(records, m_tmp.filePath(QStringLiteral("none/")));
    QVERIFY(records[0].UpdateRequired);
    QVERIFY(!records[1].UpdateRequired);
    QVERIFY(!records[2].UpdateRequired);
}

void TstWebUpdateCore::checkUrl()
{
    writeRegistry({QStringLiteral("[Korvan_TPX7XX-G200]"), QStringLiteral("Update_URL=https://updates.example.org/v.txt")});
    const TWebUpdateProfile gui = TWebUpdateProfile::Gui();
    // The address in the registry is used while the environment variable is unset.
    QCOMPARE(WebUpdate::CheckUrl(gui).toString(), QStringLiteral("https://updates.example.org/v.txt"));
    // The environment variable wins over the registry entry, which is still in place. It may also
    // name a plain HTTP address, which IsPlainHttp() then reports.
    qputenv("TPX_UPDATE_URL", "http://10.0.0.1/list.txt");
    QCOMPARE(WebUpdate::CheckUrl(gui).toString(), QStringLiteral("http://10.0.0.1/list.txt"));
    QVERIFY(WebUpdate::IsPlainHttp(WebUpdate::CheckUrl(gui)));
    qunsetenv("TPX_UPDATE_URL");
    // With neither source the profile's built-in address is used; the two profiles read different
    // files.
    writeRegistry({});
    const QUrl def = WebUpdate::CheckUrl(TWebUpdateProfile::ImprinterCopy());
    QCOMPARE(def.scheme(), QStringLiteral("https"));
    QCOMPARE(def.path(), QStringLiteral("/images/stories/software/web_version_check_v2.txt"));
    QCOMPARE(WebUpdate::CheckUrl(gui).path(), QStringLiteral("/images/stories/software/web_version_check_v3.txt"));
}

void TstWebUpdateCore::links_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("check");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://h/a.zip" << "https://h/v.txt" << true;
    // An encrypted check must not lead to an unencrypted download.
    QTest::newRow("http from an https check") << "http://h/a.zip" << "https://h/v.txt" << false;
    // Plain HTTP links are accepted only when the check itself was already made over plain HTTP.
    QTest::newRow("http from an explicit http check") << "http://h/a.zip" << "http://h/v.txt" << true;
    QTest::newRow("local file") << "file:///etc/passwd" << "https://h/v.txt" << false;
    // Allowing HTTP does not open the way for other schemes.
    QTest::newRow("ftp") << "ftp://h/a.zip" << "http://h/v.txt" << false;
    // Three slashes leave the host empty, so the scheme alone is not enough.
    QTest::newRow("no host") << "https:///a.zip" << "https://h/v.txt" << false;
}

void TstWebUpdateCore::links()
{
    QFETCH(QString, link);
    QFETCH(QString, check);
    QFETCH(bool, allowed);
    QCOMPARE(WebUpdate::LinkAllowed(QUrl(link), QUrl(check)), allowed);
}

void TstWebUpdateCore::listingRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<bool>("ok");
    QTest::newRow("plain") << "setup.run" << " -rwxr-xr-x" << true;
    // The attributes may have a letter in front of the mode, so the file type is not always in the
    // same column.
    QTest::newRow("in a folder") << "bin/setup.run" << "A -rwxr-xr-x" << true;
    QTest::newRow("parent") << "../setup.run" << " -rw-r--r--" << false;
    // Goes down one folder and up two, so it ends outside although it does not begin with "..".
    QTest::newRow("parent inside") << "a/../../x" << " -rw-r--r--" << false;
    // Backslashes count as separators too, on whatever system the test runs.
    QTest::newRow("windows parent") << "a\\..\\x" << "A" << false;
    QTest::newRow("absolute") << "/tmp/x" << " -rw-r--r--" << false;
    QTest::newRow("drive") << "C:\\x" << "A" << false;
    // The leading "l" of the mode marks a symbolic link; the path itself is harmless.
    QTest::newRow("link") << "lnk" << " lrwxrwxrwx" << false;
}

void TstWebUpdateCore::listingRefused()
{
    QFETCH(QString, path);
    QFETCH(QString, attributes);
    QFETCH(bool, ok);
    // Above the dashed line stands the archive itself, below it the entries. The first entry is
    // harmless, so a refusal must come from the second one.
    const QString listing = QStringLiteral("Path = archive.zip\nType = zip\n\n----------\nPath = readme.txt\nSize = 3\nAttributes =  -rw-r--r--\n\nPath = %1\nSize = 10\nAttributes = %2\n\n")
                                .arg(path, attributes);
    QStringList paths;
    QString error;
    QCOMPARE(TWebUpdateArchive::CheckListing(listing, &paths, &error), ok);
    // The archive's own "Path = archive.zip" must not be among the entries.
    if (ok)
        QCOMPARE(paths, (QStringList{QStringLiteral("readme.txt"), path}));
    else
        QVERIFY(!error.isEmpty());
    QVERIFY(!TWebUpdateArchive::CheckListing(QStringLiteral("Path = x\nSize = 99999999999999\n"), nullptr, &error));
    // Sizes that together pass the largest number: the sum must not wrap round below the cap.
    const QString huge = QStringLiteral("Type = zip\n----------\nPath = a\nSize = 5\n\nPath = b\nSize = 9223372036854775807\n\n"
                                        "Path = c\nSize = 9223372036854775807\n\n");
    // Cleared so that the message compared below cannot be left over from the call before.
    error.clear();
    QVERIFY(!TWebUpdateArchive::CheckListing(huge, &paths, &error));
    QCOMPARE(error, QStringLiteral("Archive too large"));
}

void TstWebUpdateCore::unpacksAndVerifies()
{
    QString error;
    const QByteArray zip = TestArchive::make(m_tmp.filePath(QStringLiteral("work")),
                                             {{QStringLiteral("readme.txt"), "hello", false, {}},
                                              {QStringLiteral("setup.run"), Installer, true, {}}},
                                             &error);
    QVERIFY2(!zip.isEmpty(), qPrintable(error));
    // Whatever an earlier download left is gone.
    QVERIFY(QDir().mkpath(m_updates + QStringLiteral("Korvan_X/old")));
    // The digest is that of setup.run as unpacked, not of the zip.
    const TUnpackResult r = TWebUpdateArchive::Unpack(zip, m_updates, QStringLiteral("Korvan_X"), md5(Installer), QStringLiteral("7za"));
    QVERIFY2(r.Success, qPrintable(r.Error));
    QVERIFY(r.MD5Check);
    QCOMPARE(r.InstallFile, m_updates + QStringLiteral("Korvan_X/setup.run"));
    // The archive is saved in the download folder for the extractor and has to be gone afterwards.
    QVERIFY(!QFileInfo::exists(m_updates + QStringLiteral("Korvan_X/TempFile.zip")));
    QVERIFY(!QFileInfo::exists(m_updates + QStringLiteral("Korvan_X/old")));
    QVERIFY(TWebUpdateArchive::InsideFolder(r.InstallFile, m_updates + QStringLiteral("Korvan_X")));
    QVERIFY(!TWebUpdateArchive::InsideFolder(m_tmp.filePath(QStringLiteral("registry.ini")), m_updates + QStringLiteral("Korvan_X")));
}

void TstWebUpdateCore::archiveWithoutInstaller()
{
    QString error;
    const QByteArray zip = TestArchive::make(m_tmp.filePath(QStringLiteral("work")),
                                             {{QStringLiteral("setup.exe"), Installer, false, {}}}, &error);
    QVERIFY2(!zip.isEmpty(), qPrintable(error));
    const TUnpackResult r = TWebUpdateArchive::Unpack(zip, m_updates, QStringLiteral("Korvan_X"), md5(Installer), QStringLiteral("7za"));
    QVERIFY(!r.Success);
    // Tells this case apart from a digest that does not match.
    QVERIFY(r.NoInstaller);
    QVERIFY(r.InstallFile.isEmpty());
}

void TstWebUpdateCore::badDigestDeletesInstaller()
{
    QString error;
    const QByteArray zip = TestArchive::make(m_tmp.filePath(QStringLiteral("work")),
                                             {{QStringLiteral("setup.run"), Installer, true, {}}}, &error);
    QVERIFY2(!zip.isEmpty(), qPrintable(error));
    const TUnpackResult r = TWebUpdateArchive::Unpack(zip, m_updates, QStringLiteral("Korvan_X"), md5("other"), QStringLiteral("7za"));
    QVERIFY(!r.Success);
    QVERIFY(!r.MD5Check);
    // The result still names the installer that was tried, although the file has been deleted.
    QCOMPARE(r.InstallFile, m_updates + QStringLiteral("Korvan_X/setup.run"));
    QVERIFY(!QFileInfo::exists(r.InstallFile));
}

void TstWebUpdateCore::hostileArchiveWritesNothingOutside_data()
{
    QTest::addColumn<QString>("storedAs");
    // Seen from Updates/Korvan_X, this lands in Updates, and the next row lands in the temporary
    // folder above it.
    QTest::newRow("parent") << "../evil.run";
    QTest::newRow("two up") << "../../evil.run";
    // Replaced by the full path of the target in the test.
    QTest::newRow("absolute") << "ABS";
}

void TstWebUpdateCore::hostileArchiveWritesNothingOutside()
{
    QFETCH(QString, storedAs);
    const QString target = m_tmp.filePath(QStringLiteral("evil.run"));
    if (storedAs == QLatin1String("ABS"))
        storedAs = target;
    // Removed beforehand, so that a file found later can only come from this unpacking.
    QFile::remove(target);
    QFile::remove(m_updates + QStringLiteral("evil.run"));
    QString error;
    const QByteArray zip = TestArchive::make(m_tmp.filePath(QStringLiteral("work")),
                                             {{QStringLiteral("setup.run"), Installer, true, {}},
                                              {QStringLiteral("evil.run"), Installer, true, storedAs}},
                                             &error);
    QVERIFY2(!zip.isEmpty(), qPrintable(error));
    // An installer left by an earlier test would show up in the final listing of the folder.
    QDir(m_updates).removeRecursively();
    const TUnpackResult r = TWebUpdateArchive::Unpack(zip, m_updates, QStringLiteral("Korvan_X"), md5(Installer), QStringLiteral("7za"));
    QVERIFY(!r.Success);
    QVERIFY(r.Error.contains(QStringLiteral("Refused")));
    // Nothing was unpacked, inside the folder or outside it.
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(!QFileInfo::exists(m_updates + QStringLiteral("evil.run")));
    // Not even the harmless setup.run may be there: one refused entry stops the archive before
    // anything is extracted. A missing folder gives an empty list too.
    QCOMPARE(QDir(m_updates + QStringLiteral("Korvan_X")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TstWebUpdateCore::regNameMustBeAFolderName()
{
    for (const QString &name : {QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("C:x"), QStringLiteral("."), QString()}) {
        // "zip" is not an archive, yet the error is about the name: the name is checked before the
        // data is used, since it becomes part of the folder path.
        const TUnpackResult r = TWebUpdateArchive::Unpack("zip", m_updates, name, QString(), QStringLiteral("7za"));
        QVERIFY(!r.Success);
        QVERIFY2(r.Error.contains(QStringLiteral("Invalid program name")), qPrintable(name));
    }
}

void TstWebUpdateCore::digestMustBeWellFormed_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QString>("digest");
    QTest::addColumn<bool>("matches");
    const QString right = md5(Installer);
    QTest::newRow("right") << true << right << true;
    QTest::newRow("other file's") << true << md5("other") << false;
    // The comparison is exact, with no change of case.
    QTest::newRow("lower case") << true << right.toLower() << false;
    QTest::newRow("empty") << true << QString() << false;
    // An MD5 digest has 32 hexadecimal digits, so 31 correct ones are not enough.
    QTest::newRow("too short") << true << right.left(31) << false;
    QTest::newRow("not hexadecimal") << true << QStringLiteral("X").repeated(32) << false;
    // Both sides are empty here, and two empty digests must not count as a match.
    QTest::newRow("unreadable file, empty digest") << false << QString() << false;
    QTest::newRow("unreadable file, right digest") << false << right << false;
}

void TstWebUpdateCore::digestMustBeWellFormed()
{
    QFETCH(bool, fileExists);
    QFETCH(QString, digest);
    QFETCH(bool, matches);
    const QString path = m_tmp.filePath(QStringLiteral("digest.run"));
    // Also gives the rows without a file a path that really does not exist.
    QFile::remove(path);
    if (fileExists) {
        // The block ends the life of f, which closes the file before its digest is read.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Installer);
    }
    QCOMPARE(TWebUpdateArchive::DigestMatches(path, digest), matches);
}

void TstWebUpdateCore::listingTypeAndLinks_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("refusal"); // empty: accepted
    const QString zip = QStringLiteral("Type = zip\n");
    const QString file = QStringLiteral("Size = 10\nAttributes = A -rwxr-xr-x\n");
    QTest::newRow("zip") << zip << file << QString();
    // The entry has no size either, but the message must name the type, so the type is judged
    // first.
    QTest::newRow("bzip2") << QStringLiteral("Type = bzip2\n") << QStringLiteral("Size = \nPacked Size = \n") << QStringLiteral("type bzip2");
    QTest::newRow("gzip") << QStringLiteral("Type = gzip\n") << file << QStringLiteral("type gzip");
    QTest::newRow("tar") << QStringLiteral("Type = tar\n") << QStringLiteral("Size = 10\nMode = -rwxr-xr-x\n") << QStringLiteral("type tar");
    QTest::newRow("no type") << QString() << file << QStringLiteral("unknown type");
    // A second type in the header is enough to refuse, even after a valid "zip".
    QTest::newRow("second type") << zip + QStringLiteral("Type = tar\n") << file << QStringLiteral("type tar");
    // Without a size the cap cannot be worked out, so the entry is refused instead of being
    // counted as 0.
    QTest::newRow("no size") << zip << QStringLiteral("Size = \nAttributes = A -rwxr-xr-x\n") << QStringLiteral("without a size");
    QTest::newRow("mode link") << zip << QStringLiteral("Size = 10\nMode = lrwxrwxrwx\n") << QStringLiteral("link");
    // Size and path look like those of a normal file; the link field alone decides.
    QTest::newRow("symbolic link") << zip << QStringLiteral("Size = 10\nSymbolic Link = /etc/passwd\n") << QStringLiteral("link");
    QTest::newRow("hard link") << zip << QStringLiteral("Size = 0\nHard Link = setup.run\n") << QStringLiteral("link");
    // The fields may be listed without a value for plain files, so only a filled one means a link.
    QTest::newRow("empty link fields") << zip << file + QStringLiteral("Symbolic Link = \nHard Link = \n") << QString();
}

void TstWebUpdateCore::listingTypeAndLinks()
{
    QFETCH(QString, header);
    QFETCH(QString, entry);
    QFETCH(QString, refusal);
    // Built like the extractor's listing: the header goes above the dashed line and the entry
    // below it.
    const QString listing = QStringLiteral("--\nPath = TempFile.zip\n") + header + QStringLiteral("\n----------\nPath = setup.run\n")
                            + entry + QStringLiteral("\n");
    QString error;
    QCOMPARE(TWebUpdateArchive::CheckListing(listing, nullptr, &error), refusal.isEmpty());
    if (!refusal.isEmpty())
        QVERIFY2(error.contains(refusal), qPrintable(error));
}

QStringList TstWebUpdateCore::leftBehind() const
{
    QStringList files;
    // Hidden files and, through QDir::System, broken links are listed as well, so nothing left
    // over is missed. A folder that does not exist gives an empty list.
    QDirIterator it(m_updates + QStringLiteral("Korvan_X"), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

void TstWebUpdateCore::hostileArchivesRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal");
    // The refusal texts are the ones CheckListing() gives, here reached through real archives and
    // the real 7za.
    QTest::newRow("bzip2 stream named .zip") << "bzip2" << "type bzip2";
    QTest::newRow("gzip stream named .zip") << "gzip" << "type gzip";
    QTest::newRow("tar with a symbolic link") << "tar-symlink" << "type tar";
    QTest::newRow("tar with a hard link") << "tar-hardlink" << "type tar";
    QTest::newRow("zip with a symbolic link") << "zip-symlink" << "link";
    QTest::newRow("zip larger than the cap") << "zip-large" << "too large";
}

void TstWebUpdateCore::hostileArchivesRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    // One MiB, small enough for the large file below to pass it quickly.
    constexpr qint64 Cap = 1024 * 1024;
    const QString work = m_tmp.filePath(QStringLiteral("hostile"));
    QDir(work).removeRecursively();
    QVERIFY(QDir().mkpath(work));
    // A failed QVERIFY in here leaves only the lambda; the test goes on and fails again at a later
    // step.
    auto write = [&](const QString &name, const QByteArray &content, bool executable) {
        QFile f(work + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        if (executable)
            f.setPermissions(f.permissions() | QFile::ExeOwner);
    };
    // Three times the cap, a few kilobytes once compressed.
    write(QStringLiteral("setup.run"), QByteArray(3 * Cap, '\0'), true);
    write(QStringLiteral("small.run"), Installer, true);
    // Only some of the archives contain the link, but it is made for each kind to keep the set-up
    // the same.
    QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), work + QStringLiteral("/lnk")));
    QString error;
    QString archive;
    if (kind == QLatin1String("bzip2")) {
        // -k keeps setup.run beside the compressed file.
        QVERIFY2(TestArchive::run(QStringLiteral("bzip2"), {QStringLiteral("-k"), QStringLiteral("setup.run")}, work, &error), qPrintable(error));
        archive = QStringLiteral("setup.run.bz2");
    } else if (kind == QLatin1String("gzip")) {
        QVERIFY2(TestArchive::run(QStringLiteral("gzip"), {QStringLiteral("-k"), QStringLiteral("setup.run")}, work, &error), qPrintable(error));
        archive = QStringLiteral("setup.run.gz");
    } else if (kind == QLatin1String("tar-symlink")) {
        QVERIFY2(TestArchive::run(QStringLiteral("tar"), {QStringLiteral("cf"), QStringLiteral("a.tar"), QStringLiteral("lnk"), QStringLiteral("small.run")}, work, &error),
                 qPrintable(error));
        archive = QStringLiteral("a.tar");
    } else if (kind == QLatin1String("tar-hardlink")) {
        // Makes a second name for the same file, which tar then stores as a hard link to the
        // first.
        QVERIFY2(TestArchive::run(QStringLiteral("ln"), {QStringLiteral("small.run"), QStringLiteral("hard.run")}, work, &error), qPrintable(error));
        QVERIFY2(TestArchive::run(QStringLiteral("tar"), {QStringLiteral("cf"), QStringLiteral("a.tar"), QStringLiteral("small.run"), QStringLiteral("hard.run")}, work, &error),
                 qPrintable(error));
        archive = QStringLiteral("a.tar");
    } else if (kind == QLatin1String("zip-symlink")) {
        // -snl stores the link itself; without it 7za would pack the file that the link leads to.
        QVERIFY2(TestArchive::run(QStringLiteral("7za"), {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-snl"), QStringLiteral("a.zip"), QStringLiteral("lnk"), QStringLiteral("small.run")}, work, &error),
                 qPrintable(error));
        archive = QStringLiteral("a.zip");
    } else {
        QVERIFY2(TestArchive::run(QStringLiteral("7za"), {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("a.zip"), QStringLiteral("setup.run")}, work, &error),
                 qPrintable(error));
        archive = QStringLiteral("a.zip");
    }
    QFile f(work + QLatin1Char('/') + archive);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The archive is below a tenth of the cap, so a refusal for size must come from the unpacked
    // size and not from that of the download.
    QVERIFY(bytes.size() < Cap / 10);

    QDir(m_updates).removeRecursively();
    const TUnpackResult r = TWebUpdateArchive::Unpack(bytes, m_updates, QStringLiteral("Korvan_X"), md5(Installer),
                                                      QStringLiteral("7za"), {Cap, 60000});
    QVERIFY(!r.Success);
    // Compared without regard to case, as the message for a large archive begins "Archive too
    // large".
    QVERIFY2(r.Error.contains(refusal, Qt::CaseInsensitive), qPrintable(r.Error));
    QCOMPARE(leftBehind(), QStringList());
    // Looks beside the download folder too, where leftBehind() does not search.
    QVERIFY(!QFileInfo::exists(m_updates + QStringLiteral("lnk")));
}

void TstWebUpdateCore::failedUnpackLeavesNothing_data()
{
    QTest::addColumn<QString>("kind");
    // Two candidates, neither matching the digest: deleting only the one that was checked would
    // leave the other behind.
    QTest::newRow("digest mismatch with two installers") << "two-installers";
    QTest::newRow("extractor fails halfway") << "corrupt";
    QTest::newRow("no installer") << "no-installer";
}

void TstWebUpdateCore::failedUnpackLeavesNothing()
{
    QFETCH(QString, kind);
    // An earlier download that was verified.
    QString error;
    const QByteArray good = TestArchive::make(m_tmp.filePath(QStringLiteral("work")), {{QStringLiteral("setup.run"), Installer, true, {}}}, &error);
    QVERIFY2(!good.isEmpty(), qPrintable(error));
    QDir(m_updates).removeRecursively();
    // Must succeed, otherwise there would be no earlier installer for the failing call to remove.
    QVERIFY(TWebUpdateArchive::Unpack(good, m_updates, QStringLiteral("Korvan_X"), md5(Installer), QStringLiteral("7za")).Success);

    // Differs from Installer, so the digest passed below cannot match it.
    const QByteArray evil = "#!/bin/sh\necho evil\n";
    QByteArray bad;
    if (kind == QLatin1String("two-installers")) {
        bad = TestArchive::make(m_tmp.filePath(QStringLiteral("work")),
                                {{QStringLiteral("a.run"), evil, true, {}}, {QStringLiteral("b.run"), evil, true, {}}}, &error);
    } else if (kind == QLatin1String("no-installer")) {
        bad = TestArchive::make(m_tmp.filePath(QStringLiteral("work")), {{QStringLiteral("readme.txt"), evil, false, {}}}, &error);
    } else {
        // Stored, not compressed: the second entry's bytes are spoilt, the first unpacks.
        const QString work = m_tmp.filePath(QStringLiteral("work"));
        QDir(work).removeRecursively();
        QVERIFY(QDir().mkpath(work));
        for (const char *name : {"a.run", "b.dat"}) {
            QFile f(work + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Each file begins with its own name, which makes the start of its data findable in
            // the archive.
            f.write(QByteArray(name) + QByteArray(4000, 'x'));
            f.close();
            f.setPermissions(f.permissions() | QFile::ExeOwner);
        }
        // -mx0 stores the files as they are, so their bytes can be found and changed in the zip.
        QVERIFY2(TestArchive::run(QStringLiteral("7za"), {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mx0"), QStringLiteral("z.zip"), QStringLiteral("a.run"), QStringLiteral("b.dat")}, work, &error),
                 qPrintable(error));
        QFile f(work + QStringLiteral("/z.zip"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        bad = f.readAll();
        // The "xxxx" matters: the name b.dat is in the zip's headers too, but only the content has
        // these letters after it.
        const qsizetype at = bad.indexOf("b.datxxxx");
        QVERIFY(at > 0);
        // 100 bytes in is well within the 4005 bytes of content, so the headers stay intact and
        // only the checksum of b.dat fails.
        bad[at + 100] = 'y';
    }
    QVERIFY2(!bad.isEmpty(), qPrintable(error));
    const TUnpackResult r = TWebUpdateArchive::Unpack(bad, m_updates, QStringLiteral("Korvan_X"), md5(Installer), QStringLiteral("7za"));
    QVERIFY(!r.Success);
    // Neither the new files nor the earlier installer are left to be run.
    QCOMPARE(leftBehind(), QStringList());
}

QString TstWebUpdateCore::standInExtractor(const QString &name, const QString &body)
{
    const QString path = m_tmp.filePath(name);
    // An empty result tells the caller that the script could not be written.
    return TestArchive::standInExtractor(path, pidFile(), body) ? path : QString();
}

void TstWebUpdateCore::capHoldsWhileExtracting()
{
    // The listing says 10 bytes; the extractor writes on and on.
    const QString extractor = standInExtractor(QStringLiteral("endless-7za"),
                                               QStringLiteral("while :; do head -c 262144 /dev/zero >> \"${out}setup.run\"; sleep 0.1; done"));
    QVERIFY(!extractor.isEmpty());
    QDir(m_updates).removeRecursively();
    const TUnpackResult r = TWebUpdateArchive::Unpack("any", m_updates, QStringLiteral("Korvan_X"), md5(Installer), extractor,
                                                      {1024 * 1024, 600000});
    QVERIFY(!r.Success);
    // The size has to be watched on disk during the extraction, since the listing gave no reason
    // to refuse.
    QVERIFY2(r.Error.contains(QStringLiteral("too large")), qPrintable(r.Error));
    // The endless loop must have been ended, not just abandoned; otherwise it would go on filling
    // the folder.
    QVERIFY(!TestArchive::running(pidFile()));
    QCOMPARE(leftBehind(), QStringList());
}

void TstWebUpdateCore::cancelStopsTheExtractor()
{
    // exec puts sleep in the place of the shell and keeps its process id, so the id in the pid
    // file is that of the process to be stopped.
    const QString extractor = standInExtractor(QStringLiteral("sleeping-7za"), QStringLiteral("exec sleep 600"));
    QVERIFY(!extractor.isEmpty());
    QDir(m_updates).removeRecursively();
    // Atomic because this thread sets it while the worker reads it.
    std::atomic_bool cancel = false;
    TUnpackResult r;
    // Unpack() blocks until the extractor ends, so it runs in a thread of its own and leaves this
    // one free to cancel.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        r = TWebUpdateArchive::Unpack("any", m_updates, QStringLiteral("Korvan_X"), md5(Installer), extractor, {1024 * 1024, 600000}, &cancel);
    }));
    worker->start();
    // A failed check returns from the test early, while the worker still uses r and cancel by
    // reference. The guard is declared after them and so runs first: it cancels and waits before
    // they are destroyed.
    const auto stop = qScopeGuard([&] {
        cancel = true;
        worker->wait();
    });
    // Cancelling earlier could stop the work before the extractor starts, and the test would then
    // not show that a running one is ended.
    QTRY_VERIFY_WITH_TIMEOUT(TestArchive::running(pidFile()), 20000);
    cancel = true;
    // Far below the 600 seconds of the sleep, so an end within this time is due to the cancelling.
    // r may be read only after this, when the worker no longer writes to it.
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 30000);
    QVERIFY(!r.Success);
    // Reported separately, so that a cancelled unpacking can be told from a failed one.
    QVERIFY(r.Cancelled);
    QVERIFY(!TestArchive::running(pidFile()));
    QCOMPARE(leftBehind(), QStringList());
}

// Runs with a QCoreApplication only, so these tests need no display.
QTEST_GUILESS_MAIN(TstWebUpdateCore)
#include "tst_webupdatecore.moc"
