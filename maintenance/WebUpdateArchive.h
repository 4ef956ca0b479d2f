#pragma once
// Turns a downloaded update archive into a verified installer: a fresh download folder of our
// own, the archive listed before anything is unpacked (ZIP only, no links, within the size
// cap), 7za started with an argument list and watched while it runs, the installer found and
// its MD5 digest checked. Whatever goes wrong, the folder is removed: a failed download leaves
// nothing that could be run. Blocking; the download runs it on a worker thread.
//
// On Linux the installer is the first regular file, in name order, that the archive unpacks
// with the owner's execute permission (the Windows programs took the first "*.exe").

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>

struct TUnpackResult
{
    bool Success = false;
    bool MD5Check = false;
    bool NoInstaller = false; // unpacked, but no installer among the files
    bool Cancelled = false;   // stopped by the cancel flag
    QString InstallFile;
    QString Error;            // why it failed, for the message list and the tests
};

struct TUnpackLimits
{
    // The unpacked files together, by the listing and while 7za writes them.
    qint64 MaxUnpackedBytes = 1024LL * 1024 * 1024;
    // One run of 7za.
    int ExtractorTimeoutMs = 120000;
};

class TWebUpdateArchive
{
public:
    // updatesFolder ends with "/"; extractor is the path of 7za (empty: not installed).
    // cancel, when given, is polled while 7za runs; setting it stops 7za at once.
    static TUnpackResult Unpack(const QByteArray &archive, const QString &updatesFolder, const QString &regName,
                                const QString &md5, const QString &extractor, const TUnpackLimits &limits = {},
                                const std::atomic_bool *cancel = nullptr);

    // Entry paths of a "7za l -slt" listing; false with the reason when the archive is not a
    // ZIP, or an entry is absolute, climbs out with "..", is a link, has no size, or the
    // entries together are larger than maxBytes.
    static bool CheckListing(const QString &listing, QStringList *paths, QString *error,
                             qint64 maxBytes = TUnpackLimits().MaxUnpackedBytes);

    // 32 upper-case hexadecimal digits; empty when the file cannot be read.
    static QString FileMD5(const QString &path);
    // The file's digest equals md5, which must be a well-formed digest; an empty or
    // malformed md5, or a file that cannot be read, never matches.
    static bool DigestMatches(const QString &path, const QString &md5);

    // True when path is a regular file (not a link) inside folder.
    static bool InsideFolder(const QString &path, const QString &folder);
};
