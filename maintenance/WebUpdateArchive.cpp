/*
 * Takes a downloaded archive to a checked installer file on disk. Unpack writes the bytes into a
 * fresh folder, has 7za list them, passes the listing to CheckListing, and extracts only if that
 * agrees. It then inspects what was really written, picks an executable and compares its MD5
 * digest. Each step relies on those before it, and once the folder is being prepared a failure
 * goes through Failed, which removes it.
 */
#include "WebUpdateArchive.h"

#include "WebUpdateCore.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {

const QString ArchiveName = QStringLiteral("TempFile.zip");
// How often a running 7za is looked at: cancel, the unpacked size, the time limit.
constexpr int PollMs = 50;

// Bytes in folder and below (links not followed).
qint64 FolderBytes(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // The size of a link is that of its target, which is not in this folder.
        if (!info.isSymLink())
            total += info.size();
    }
    return total;
}

bool HoldsLink(const QString &folder)
{
    // The System filter also brings in links whose target does not exist.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isSymLink())
            return true;
    }
    return false;
}

struct TRun
{
    QString Extractor;
    QStringList Arguments;
    // Held by reference, so the limits must outlive the run.
    const TUnpackLimits &Limits;
    const std::atomic_bool *Cancel;
    // While 7za unpacks: the folder it writes to and the bytes there that are not its output.
    QString WatchFolder;
    // The ZIP lies in the watched folder itself. With a 10 MB archive and 25 MB found there, 15 MB
    // count as unpacked.
    qint64 WatchBase = 0;
};

// Runs 7za and watches it; false with *error (and r->Cancelled) when it failed or was stopped.
bool RunExtractor(const TRun &run, QString *output, TUnpackResult *r)
{
    QProcess p;
    p.setProgram(run.Extractor);
    p.setArguments(run.Arguments);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice()); // never waits for an answer
    p.start();
    if (!p.waitForStarted()) {
        r->Error = QStringLiteral("Unable to start %1").arg(run.Extractor);
        return false;
    }
    const QDeadlineTimer deadline(run.Limits.ExtractorTimeoutMs);
    QString stopped;
    // The state is tested first because waitForFinished also returns false for a process that has
    // already ended. Otherwise false means that PollMs passed, and the body makes its checks.
    while (p.state() != QProcess::NotRunning && !p.waitForFinished(PollMs)) {
        if (run.Cancel && run.Cancel->load()) {
            // Only a user's cancel sets this flag; the size and time limits leave just an error
            // text.
            r->Cancelled = true;
            stopped = QStringLiteral("Cancelled");
        } else if (!run.WatchFolder.isEmpty() && FolderBytes(run.WatchFolder) - run.WatchBase > run.Limits.MaxUnpackedBytes) {
            stopped = QStringLiteral("Archive too large");
        } else if (deadline.hasExpired()) {
            stopped = QStringLiteral("%1 did not finish").arg(run.Extractor);
        }
        if (!stopped.isEmpty()) {
            p.kill();
            // Waits until the process is really gone, so that it writes nothing more while the
            // caller removes the folder.
            p.waitForFinished(-1);
            r->Error = stopped;
            return false;
        }
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    // Any non-zero code fails the run, including 7-Zip's code 1 for warnings.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        r->Error = QStringLiteral("%1 failed (exit code %2)").arg(run.Extractor).arg(p.exitCode());
        return false;
    }
    return true;
}

// Both kinds of slash count as separators on every platform. "a/../b" and "a\..\b" are refused for
// their ".." part, while "a..b" passes because the dots are only part of a name.
bool UnsafeEntry(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
        return true;
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':'))
        return true; // drive letter
    const QStringList parts = path.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    return parts.contains(QStringLiteral(".."));
}

// Each reported type must be zip, so a ZIP reported along with another type is refused too.
bool ZipOnly(const QStringList &types, QString *error)
{
    for (const QString &type : types) {
        if (type != QLatin1String("zip")) {
            *error = QStringLiteral("Refused archive of type %1").arg(type);
            return false;
        }
    }
    // An empty list passes the loop above, so it needs its own refusal.
    if (types.isEmpty()) {
        *error = QStringLiteral("Refused archive of unknown type");
        return false;
    }
    return true;
}

// A folder that holds nothing but what this download puts there.
bool FreshFolder(const QString &folder, QString *error)
{
    const QFileInfo info(folder);
    // A link is removed itself. Emptying it as a folder could delete files in the place it points
    // to.
    if (info.isSymLink())
        QFile::remove(folder);
    else if (info.exists() && !QDir(folder).removeRecursively()) {
        *error = QStringLiteral("Cannot empty %1").arg(folder);
        return false;
    }
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("Cannot create %1").arg(folder);
        return false;
    }
    return true;
}

// A failed download leaves nothing behind, runnable or not.
TUnpackResult Failed(TUnpackResult r, const QString &folder)
{
    // The copy keeps the error and the flags the caller set, so the reason outlives the folder.
    r.Success = false;
    QDir(folder).removeRecursively();
    return r;
}

} // namespace

// Reads the listing line by line and stops at the first objection. On failure *error is set and
// *paths is left untouched; paths may be null, error may not.
bool TWebUpdateArchive::CheckListing(const QString &listing, QStringList *paths, QString *error, qint64 maxBytes)
{
    // The archive's own properties come first; its entries follow the "----------" line,
    // each a block of "Name = value" lines.
    const QStringList lines = listing.split(QLatin1Char('\n'));
    bool inEntries = false;
    QStringList types;
    qint64 total = 0;
    QStringList found;
    // Names the latest path read. If there is none yet, value() gets index -1 and yields an empty
    // name instead of failing.
    auto refuseLink = [&] {
        *error = QStringLiteral("Refused link in archive \"%1\"").arg(found.value(found.size() - 1));
        return false;
    };
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!inEntries) {
            if (line.startsWith(QLatin1String("Type = ")))
                types << line.mid(7);
            // True from the separator on. The types are complete at that point, so they are judged
            // before any entry is read.
            inEntries = line == QLatin1String("----------");
            // 7za opens whatever it recognises; only a ZIP is unpacked, and only a ZIP's
            // listing is taken at its word.
            if (inEntries && !ZipOnly(types, error))
                return false;
            continue;
        }
        if (line.startsWith(QLatin1String("Path = "))) {
            const QString path = line.mid(7);
            if (UnsafeEntry(path)) {
                *error = QStringLiteral("Refused archive entry \"%1\"").arg(path);
                return false;
            }
            found << path;
        } else if (line.startsWith(QLatin1String("Attributes = "))) {
            // Unix mode after the Windows letters, e.g. "A -rwxr-xr-x" or " lrwxrwxrwx".
            const QString mode = line.mid(13).section(QLatin1Char(' '), -1);
            // The last word is the Unix mode, and a leading "l" marks a symbolic link. "A
            // -rwxr-xr-x" yields "-rwxr-xr-x" and passes.
            if (mode.startsWith(QLatin1Char('l')))
                return refuseLink();
        } else if (line.startsWith(QLatin1String("Mode = "))) {
            if (line.mid(7).startsWith(QLatin1Char('l')))
                return refuseLink();
        } else if (line.startsWith(QLatin1String("Symbolic Link = ")) || line.startsWith(QLatin1String("Hard Link = "))
                   || line.startsWith(QLatin1String("Link = "))) {
            // An empty value means the entry is no link; only a named target is refused.
            if (!line.section(QLatin1String(" = "), 1).isEmpty())
                return refuseLink();
        } else if (line.startsWith(QLatin1String("Size = "))) {
            bool ok = false;
            const qint64 size = line.mid(7).toLongLong(&ok);
            // An empty or unparsable size is refused as well, because it could not be counted
            // towards the limit.
            if (!ok || size < 0) {
                *error = QStringLiteral("Archive entry \"%1\" without a size").arg(found.value(found.size() - 1));
                return false;
            }
            // Compared before adding, so that huge sizes cannot wrap the sum round.
            if (size > maxBytes - total) {
                *error = QStringLiteral("Archive too large");
                return false;
            }
            // The total never passes maxBytes. With a limit of 100 and 70 counted, a size of 30 is
            // accepted and 31 is refused.
            total += size;
        }
    }
    // Without the separator no type was checked and no entry read, so the text cannot count as a
    // listing.
    if (!inEntries) {
        *error = QStringLiteral("Not a readable archive");
        return false;
    }
    if (paths)
        *paths = found;
    return true;
}

// Returns uppercase hex, or an empty string when the file cannot be opened or read. The file is
// hashed as a stream, not loaded whole.
QString TWebUpdateArchive::FileMD5(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&f))
        return {};
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

// The comparison is case-sensitive, so md5 has to be in uppercase like FileMD5's result. An
// unreadable file never matches.
bool TWebUpdateArchive::DigestMatches(const QString &path, const QString &md5)
{
    if (!WebUpdate::ValidDigest(md5))
        return false;
    const QString actual = FileMD5(path);
    return !actual.isEmpty() && actual == md5;
}

// True only for a regular file lying directly in folder; one in a subfolder is not accepted.
// Canonical paths resolve links and "..", so two spellings of the same folder compare equal. A
// folder that does not exist gives an empty path and false.
bool TWebUpdateArchive::InsideFolder(const QString &path, const QString &folder)
{
    const QFileInfo file(path);
    if (!file.isFile() || file.isSymLink())
        return false;
    const QString dir = QFileInfo(folder).canonicalFilePath();
    return !dir.isEmpty() && file.canonicalPath() == dir;
}

TUnpackResult TWebUpdateArchive::Unpack(const QByteArray &archive, const QString &updatesFolder,
                                        const QString &regName, const QString &md5, const QString &extractor,
                                        const TUnpackLimits &limits, const std::atomic_bool *cancel)
{
    TUnpackResult r;
    // Checked before the name becomes part of a path, as the folder built from it is emptied and
    // may be removed with all its contents.
    if (!WebUpdate::PlainFolderName(regName)) {
        r.Error = QStringLiteral("Invalid program name \"%1\"").arg(regName);
        return r;
    }
    if (extractor.isEmpty()) {
        r.Error = QStringLiteral("7za is not installed");
        return r;
    }
    if (!QDir().mkpath(updatesFolder)) {
        r.Error = QStringLiteral("Cannot create %1").arg(updatesFolder);
        return r;
    }
    // Joined without a separator, so updatesFolder must end with a slash: "/data/updates/" and
    // "Tool" give "/data/updates/Tool".
    const QString folder = updatesFolder + regName;
    if (!FreshFolder(folder, &r.Error))
        return Failed(r, folder);
    const QString zip = folder + QLatin1Char('/') + ArchiveName;
    {
        // The enclosing block closes the file, so the data is flushed before 7za opens it.
        QFile f(zip);
        if (!f.open(QIODevice::WriteOnly) || f.write(archive) != archive.size()) {
            r.Error = QStringLiteral("Cannot write %1").arg(zip);
            return Failed(r, folder);
        }
    }

    QString listing;
    // Listing writes no files, so no folder is watched; the time limit and cancel still apply.
    if (!RunExtractor({extractor, {QStringLiteral("l"), QStringLiteral("-slt"), zip}, limits, cancel, {}, 0}, &listing, &r)
        || !CheckListing(listing, nullptr, &r.Error, limits.MaxUnpackedBytes))
        return Failed(r, folder);
    // "e" drops the folders of the entries: every file lands in the download folder itself.
    // "-tzip": no other archive handler gets the file, whatever it holds.
    // The listing's sizes are the archive's word; the files 7za writes are counted too.
    if (!RunExtractor({extractor,
                       {QStringLiteral("e"), QStringLiteral("-y"), QStringLiteral("-tzip"),
                        QStringLiteral("-o") + folder + QLatin1Char('/'), zip},
                       limits, cancel, folder, archive.size()},
                      nullptr, &r))
        return Failed(r, folder);
    // Removed before the count and the search below, which should see only what was unpacked.
    QFile::remove(zip);
    // 7za may have written more between the last poll and its exit, so the finished folder is
    // measured once more.
    if (FolderBytes(folder) > limits.MaxUnpackedBytes) {
        r.Error = QStringLiteral("Archive too large");
        return Failed(r, folder);
    }
    // Looks at the disk itself, in case a link was created that the listing did not show.
    if (HoldsLink(folder)) {
        r.Error = QStringLiteral("Refused link in archive");
        return Failed(r, folder);
    }

    // Sorted by name, so the choice is repeatable: of several files with the owner's execute bit,
    // the first is taken as the installer.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QFileInfo &f : files) {
        if (!f.isSymLink() && f.isFile() && (f.permissions() & QFileDevice::ExeOwner)) {
            r.InstallFile = f.absoluteFilePath();
            break;
        }
    }
    if (r.InstallFile.isEmpty()) {
        r.NoInstaller = true;
        r.Error = QStringLiteral("No installer in the archive");
        return Failed(r, folder);
    }
    // The digest is that of the unpacked installer, not of the archive. Success is set only after
    // it matches.
    r.MD5Check = DigestMatches(r.InstallFile, md5);
    if (!r.MD5Check) {
        r.Error = QStringLiteral("MD5 digest mismatch");
        return Failed(r, folder);
    }
    r.Success = true;
    return r;
}
