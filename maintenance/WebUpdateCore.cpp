/*
 * Turns the version-check text into records and decides for each one whether a download, an
 * installer already on disk or nothing is offered. The path runs from ExtractContent through
 * ParseRecords to DecideUpdates, which adds the registry and updates.ini values and sets the
 * flags; OfflineRecord feeds the same last step when there is no text. The URL, digest and
 * folder-name checks are separate predicates, meant to be asked before a link is followed or a
 * file is started. Apart from constants, the functions keep no state between calls.
 */
#include "WebUpdateCore.h"

#include "IniFile.h"
#include "Registry.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString DefaultServer = QStringLiteral("https://www.korvan.example");

// Leaves *out untouched on failure. The upper bound keeps a count read from the text from sizing
// the record list without limit.
bool ParseCount(const QString &field, int max, int *out)
{
    bool ok = false;
    const int v = field.trimmed().toInt(&ok, 10);
    if (!ok || v < 0 || v > max)
        return false;
    *out = v;
    return true;
}

// Reads seven fields in a row without a range check of its own: the caller must make sure that
// start + 7 does not exceed the number of fields.
TUpdateRecord RecordAt(const QStringList &fields, int start)
{
    TUpdateRecord r;
    r.RegName = fields.at(start);
    r.AppName = fields.at(start + 1);
    r.WebVersion = fields.at(start + 2);
    r.WebLink = fields.at(start + 3);
    r.Exstra1 = fields.at(start + 4);
    r.Exstra2 = fields.at(start + 5);
    r.Exstra3 = fields.at(start + 6);
    return r;
}

} // namespace

TWebUpdateProfile TWebUpdateProfile::Gui()
{
    TWebUpdateProfile p;
    p.SettingsKey = QStringLiteral("Korvan_TPX7XX-G200");
    p.CheckPath = QStringLiteral("/images/stories/software/web_version_check_v3.txt");
    p.OnlyMainCaption = QStringLiteral("Only show if an update is available for the TPX7XX-G200.");
    p.UpToDateText = QStringLiteral("You are running the latest version(s) of Korvan software available on the internet.");
    p.BusyClosingText = QStringLiteral("An update is busy downloading, please cancel the download before exiting the "
                                       "program or wait for it to finish.");
    return p;
}

TWebUpdateProfile TWebUpdateProfile::ImprinterCopy()
{
    TWebUpdateProfile p;
    p.SettingsKey = QStringLiteral("Korvan_Imprinter");
    p.CheckPath = QStringLiteral("/images/stories/software/web_version_check_v2.txt");
    p.StripCarriageReturns = true;
    p.OnlyMainCaption = QStringLiteral("Only show if an update is available for Korvan Imprinter.");
    p.UpToDateText = QStringLiteral("You are running the latest version of Korvan software available.");
    p.BusyClosingText = QStringLiteral("An update is busy downloading, please cancel the download before exiting the "
                                       "program or wait for it to finnish.");
    p.Imprinter = true;
    return p;
}

namespace WebUpdate {

std::optional<Version> ParseVersion(const QString &text)
{
    if (text.isEmpty())
        return Version{-1, -1, -1, -1};
    // At most nine digits per number: the largest, 999999999, still fits an int, so toInt cannot
    // overflow.
    static const QRegularExpression re(QStringLiteral("^[^0-9]?([0-9]{1,9})\\.([0-9]{1,9})\\.([0-9]{1,9})\\.([0-9]{1,9})$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    Version v{};
    for (int i = 0; i < 4; ++i)
        v[size_t(i)] = m.captured(i + 1).toInt();
    return v;
}

QString ExtractContent(const QString &response, bool stripCarriageReturns)
{
    const int start = response.indexOf(QLatin1String("VSTART"));
    // Searching from start + 6 passes over a "VEND" that stands before the start mark. With
    // "VSTART" at 10 and "VEND" at 30 the content is the 14 characters from 16 to 29.
    const int end = response.indexOf(QLatin1String("VEND"), start < 0 ? 0 : start + 6);
    QString content;
    if (start >= 0 && end >= 0)
        content = response.mid(start + 6, end - start - 6);
    else if (start >= 0)
        content = response.mid(start + 6);
    else if (end >= 6)
        content = response.mid(6, end - 6);
    content.remove(QLatin1Char('\n'));
    if (stripCarriageReturns)
        content.remove(QLatin1Char('\r'));
    return content;
}

std::optional<QList<TUpdateRecord>> ParseRecords(const QString &content, const QString &ownRegName)
{
    const QStringList fields = content.split(QLatin1Char('~'));
    if (fields.size() < 2)
        return std::nullopt;
    int n = 0;
    int k = 0;
    if (!ParseCount(fields.at(0), MaxRecords, &n) || !ParseCount(fields.at(1), MaxFieldsPerRecord, &k) || k < 7)
        return std::nullopt;
    // Two counts plus n groups of k fields: n = 2 and k = 7 need at least 16 fields. Surplus
    // fields are tolerated.
    if (qint64(fields.size()) < 2 + qint64(n) * k)
        return std::nullopt;

    // Slots that stay unfilled keep an empty RegName, which DecideUpdates marks as not available.
    // A list without the own program is therefore accepted but offers nothing.
    QList<TUpdateRecord> records(n);
    int own = -1;
    for (int i = 2; i < fields.size(); ++i) {
        if (fields.at(i).compare(ownRegName, Qt::CaseInsensitive) == 0) {
            own = i;
            break;
        }
    }
    if (own < 0)
        return records;
    // With n == 0 the list has no element, and records[0] below would be out of range.
    if (own + 7 > fields.size() || n == 0)
        return std::nullopt;
    records[0] = RecordAt(fields, own);
    // The own record takes slot 0 wherever it stands, and the loop skips its group. With k = 7 and
    // own = 9 the group is (9 - 2) / 7 = 1, so group 0 fills slot 1.
    const int ownGroup = (own - 2) / k;
    int next = 1;
    for (int g = 0; g < n && next < n; ++g) {
        const int start = 2 + g * k;
        if (start + 7 > fields.size())
            break;
        // The first record of the program itself is the one; later ones would list it twice.
        if (g == ownGroup || fields.at(start).compare(ownRegName, Qt::CaseInsensitive) == 0)
            continue;
        records[next++] = RecordAt(fields, start);
    }
    // One unreadable version rejects the whole list; blank slots pass, because an empty text
    // parses.
    for (const TUpdateRecord &r : records) {
        if (!ParseVersion(r.WebVersion))
            return std::nullopt;
    }
    return records;
}

TUpdateRecord OfflineRecord(const TWebUpdateProfile &profile)
{
    TUpdateRecord r;
    r.RegName = profile.OwnRegName;
    r.AppName = profile.OwnAppName;
    return r;
}

// Works in three passes: installed versions, earlier downloads, then the comparison. A program
// without a registry version counts as not installed and is left out of the later passes.
void DecideUpdates(QList<TUpdateRecord> &records, const QString &updatesFolder)
{
    for (TUpdateRecord &r : records) {
        r.CurrentVersion = r.RegName.isEmpty() ? QString() : Registry::readString(r.RegName, QStringLiteral("Version"));
        r.NotAvailable = r.CurrentVersion.isEmpty();
        if (!r.NotAvailable)
            r.CurrentVersion = r.CurrentVersion.section(QLatin1Char(' '), 0, 0);
        r.UpdateRequired = false;
        r.InstallOnly = false;
    }

    const QString ini = updatesFolder + QStringLiteral("updates.ini");
    if (QFileInfo(updatesFolder).isDir() && QFileInfo::exists(ini)) {
        IniFile file(ini);
        for (TUpdateRecord &r : records) {
            if (r.NotAvailable)
                continue;
            r.LocalVersion = file.readString(QStringLiteral("Version"), r.RegName);
            r.LocalLink = file.readString(QStringLiteral("Path"), r.RegName);
            r.LocalMD5 = file.readString(QStringLiteral("MD5"), r.RegName);
        }
    }

    bool stopped = false;
    for (TUpdateRecord &r : records) {
        if (r.NotAvailable)
            continue;
        const auto installed = ParseVersion(r.CurrentVersion);
        const auto web = ParseVersion(r.WebVersion);
        const auto local = ParseVersion(r.LocalVersion);
        if (stopped || !installed || !web || !local) {
            // An unreadable version ends the comparison; nothing after it is offered.
            stopped = true;
            r.NotAvailable = true;
            continue;
        }
        const bool webKnown = !r.WebVersion.isEmpty();
        // Without its file, or without the digest it was verified with, an earlier download
        // cannot be installed: the web version is offered for download instead.
        const bool localKnown = !r.LocalVersion.isEmpty() && !r.LocalLink.isEmpty() && QFileInfo(r.LocalLink).isFile()
                                && ValidDigest(r.LocalMD5);
        if (webKnown && *web > *installed) {
            r.UpdateRequired = true;
            r.InstallOnly = localKnown && (r.LocalVersion == r.WebVersion || *local > *web);
        } else if (!webKnown && localKnown && *local > *installed) {
            r.UpdateRequired = true;
            r.InstallOnly = true;
        }
        r.NotAvailable = !r.UpdateRequired;
    }
}

QUrl CheckUrl(const TWebUpdateProfile &profile)
{
    QString url = qEnvironmentVariable("TPX_UPDATE_URL");
    if (url.isEmpty() && !profile.SettingsKey.isEmpty())
        url = Registry::readString(profile.SettingsKey, QStringLiteral("Update_URL"));
    if (url.isEmpty())
        url = DefaultServer + profile.CheckPath;
    // Strict mode turns a malformed address into an invalid QUrl instead of repairing it.
    return QUrl(url.trimmed(), QUrl::StrictMode);
}

bool IsPlainHttp(const QUrl &url) { return url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0; }

bool LinkAllowed(const QUrl &link, const QUrl &checkUrl)
{
    if (!link.isValid() || link.host().isEmpty())
        return false;
    const QString scheme = link.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && IsPlainHttp(checkUrl);
}

bool ValidDigest(const QString &digest)
{
    static const QRegularExpression re(QStringLiteral("^[0-9A-F]{32}$"));
    return re.match(digest).hasMatch();
}

// RunInstaller appends the name to the updates folder, so a separator, a colon or ".." could make
// the path lead somewhere else.
bool PlainFolderName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            return false;
    }
    return true;
}

} // namespace WebUpdate
