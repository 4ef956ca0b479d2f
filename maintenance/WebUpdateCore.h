#pragma once
// Widget-free part of the web update checker: the version-check text, version numbers, the
// decision what to offer, and where the checker's settings come from. Nothing here touches
// the network or a window, so all of it can be tested with plain values.

#include <QList>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>

struct TUpdateRecord
{
    QString RegName;
    QString AppName;
    QString CurrentVersion;
    QString WebVersion;
    QString LocalVersion;
    QString WebLink;
    QString LocalLink;
    QString LocalMD5; // digest of LocalLink as verified when it was downloaded (updates.ini)
    bool UpdateRequired = false;
    bool InstallOnly = false;
    bool NotAvailable = false;
    QString Exstra1; // description, "#10" for a line break
    QString Exstra2; // MD5 of the installer, 32 upper-case hex digits
    QString Exstra3;
};

// What differs between the copies in the two programs.
struct TWebUpdateProfile
{
    QString OwnRegName = QStringLiteral("Korvan_TPX7XX-G200");
    QString OwnAppName = QStringLiteral("Korvan TPX7XX-G200");
    QString SettingsKey;     // registry key whose "Update_URL" names the version-check file
    QString CheckPath;       // path of the version-check file on the default server
    bool StripCarriageReturns = false;
    QString OnlyMainCaption;
    QString UpToDateText;
    QString BusyClosingText; // warning when the program is closed during a download
    bool Imprinter = false;  // fixed dialog, no taskbar progress, no menu item, no box on a failed download

    static TWebUpdateProfile Gui();
    static TWebUpdateProfile ImprinterCopy();
};

namespace WebUpdate {

constexpr qint64 MaxVersionTextBytes = 1024 * 1024;
constexpr qint64 MaxDownloadBytes = 256LL * 1024 * 1024;
constexpr int MaxRecords = 256;
constexpr int MaxFieldsPerRecord = 64;
constexpr int TimeoutMs = 5000;

using Version = std::array<int, 4>;

// "V1.0.0.10" -> {1, 0, 0, 10}; one leading non-digit is allowed. Empty -> {-1, -1, -1, -1}.
// nullopt when the text is not such a version.
std::optional<Version> ParseVersion(const QString &text);

// The text between the first "VSTART" and the first "VEND" after it, line feeds (and for the
// Imprinter copy carriage returns) removed. Without "VSTART" but with "VEND" the text from the
// seventh character is taken; with neither the content is empty.
QString ExtractContent(const QString &response, bool stripCarriageReturns);

// Splits the content at "~" and builds the records. nullopt: the text is malformed (counts not
// numbers or out of range, fewer fields than the counts promise, the own record cut short, a
// web version that is not a version); such a text offers nothing.
std::optional<QList<TUpdateRecord>> ParseRecords(const QString &content, const QString &ownRegName);

// The single record made when the server cannot be reached, so that an installer downloaded
// earlier can still be offered.
TUpdateRecord OfflineRecord(const TWebUpdateProfile &profile);

// Fills CurrentVersion (registry stand-in), LocalVersion, LocalLink and LocalMD5 (updates.ini
// in updatesFolder, when that folder exists) and decides UpdateRequired, InstallOnly and
// NotAvailable for each record. A downloaded installer only counts when its file exists and
// its verified digest was recorded with it; otherwise the web version is offered for
// download, as if nothing had been downloaded.
void DecideUpdates(QList<TUpdateRecord> &records, const QString &updatesFolder);

// The version-check URL: env TPX_UPDATE_URL, else the "Update_URL" value of the program's
// registry key, else the maker's server with the profile's path.
QUrl CheckUrl(const TWebUpdateProfile &profile);
// Plain http only when named so explicitly; everything else must be https.
bool IsPlainHttp(const QUrl &url);
// A download link may be followed when it is https, or http while the check itself is plain
// http by explicit choice. Other schemes (file:, ftp:, ...) never.
bool LinkAllowed(const QUrl &link, const QUrl &checkUrl);
// 32 upper-case hexadecimal digits.
bool ValidDigest(const QString &digest);
// A registry key name usable as a folder name of its own.
bool PlainFolderName(const QString &name);

} // namespace WebUpdate
