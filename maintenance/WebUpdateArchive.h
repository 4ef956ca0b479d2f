#pragma once
// Turns a downloaded update archive into a verified installer: a fresh download folder of our
// own, the archive listed before anything is unpacked, 7za started with an argument list, the
// installer found and its MD5 digest checked. Blocking; the download runs it on a worker
// thread.
//
// On Linux the installer is the first regular file, in name order, that the archive unpacks
// with the owner's execute permission (the Windows programs took the first "*.exe").

#include <QByteArray>
#include <QString>
#include <QStringList>

struct TUnpackResult
{
    bool Success = false;
    bool MD5Check = false;
    bool NoInstaller = false; // unpacked, but no installer among the files
    QString InstallFile;
    QString Error;            // why it failed, for the message list and the tests
};

class TWebUpdateArchive
{
public:
    static constexpr qint64 MaxUnpackedBytes = 1024LL * 1024 * 1024;
    static constexpr int ExtractorTimeoutMs = 120000;

    // updatesFolder ends with "/"; extractor is the path of 7za (empty: not installed).
    static TUnpackResult Unpack(const QByteArray &archive, const QString &updatesFolder, const QString &regName,
                                const QString &md5, const QString &extractor);

    // Entry paths of a "7za l -slt" listing; false with the reason when an entry is absolute,
    // climbs out with "..", is a link, or the entries together are too large.
    static bool CheckListing(const QString &listing, QStringList *paths, QString *error);

    // 32 upper-case hexadecimal digits; empty when the file cannot be read.
    static QString FileMD5(const QString &path);

    // True when path is a regular file (not a link) inside folder.
    static bool InsideFolder(const QString &path, const QString &folder);
};
