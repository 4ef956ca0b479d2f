#include "WebUpdateArchive.h"

#include "WebUpdateCore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {

bool RunExtractor(const QString &extractor, const QStringList &arguments, QString *output, QString *error)
{
    QProcess p;
    p.setProgram(extractor);
    p.setArguments(arguments);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice()); // never waits for an answer
    p.start();
    if (!p.waitForStarted()) {
        *error = QStringLiteral("Unable to start %1").arg(extractor);
        return false;
    }
    if (!p.waitForFinished(TWebUpdateArchive::ExtractorTimeoutMs)) {
        p.kill();
        p.waitForFinished();
        *error = QStringLiteral("%1 did not finish").arg(extractor);
        return false;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("%1 failed (exit code %2)").arg(extractor).arg(p.exitCode());
        return false;
    }
    return true;
}

bool UnsafeEntry(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
        return true;
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':'))
        return true; // drive letter
    const QStringList parts = path.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    return parts.contains(QStringLiteral(".."));
}

// A folder that holds nothing but what this download puts there.
bool FreshFolder(const QString &folder, QString *error)
{
    const QFileInfo info(folder);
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

} // namespace

bool TWebUpdateArchive::CheckListing(const QString &listing, QStringList *paths, QString *error)
{
    // Entries follow the "----------" line; each is a block of "Name = value" lines.
    const QStringList lines = listing.split(QLatin1Char('\n'));
    bool inEntries = false;
    qint64 total = 0;
    QStringList found;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!inEntries) {
            inEntries = line == QLatin1String("----------");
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
            if (mode.startsWith(QLatin1Char('l'))) {
                *error = QStringLiteral("Refused link in archive \"%1\"").arg(found.value(found.size() - 1));
                return false;
            }
        } else if (line.startsWith(QLatin1String("Size = "))) {
            total += line.mid(7).toLongLong();
            if (total > MaxUnpackedBytes) {
                *error = QStringLiteral("Archive too large");
                return false;
            }
        }
    }
    if (!inEntries) {
        *error = QStringLiteral("Not a readable archive");
        return false;
    }
    if (paths)
        *paths = found;
    return true;
}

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

bool TWebUpdateArchive::InsideFolder(const QString &path, const QString &folder)
{
    const QFileInfo file(path);
    if (!file.isFile() || file.isSymLink())
        return false;
    const QString dir = QFileInfo(folder).canonicalFilePath();
    return !dir.isEmpty() && file.canonicalPath() == dir;
}

TUnpackResult TWebUpdateArchive::Unpack(const QByteArray &archive, const QString &updatesFolder,
                                        const QString &regName, const QString &md5, const QString &extractor)
{
    TUnpackResult r;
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
    const QString folder = updatesFolder + regName;
    if (!FreshFolder(folder, &r.Error))
        return r;
    const QString zip = folder + QStringLiteral("/TempFile.zip");
    {
        QFile f(zip);
        if (!f.open(QIODevice::WriteOnly) || f.write(archive) != archive.size()) {
            r.Error = QStringLiteral("Cannot write %1").arg(zip);
            return r;
        }
    }

    QString listing;
    if (!RunExtractor(extractor, {QStringLiteral("l"), QStringLiteral("-slt"), zip}, &listing, &r.Error)
        || !CheckListing(listing, nullptr, &r.Error)) {
        QFile::remove(zip);
        return r;
    }
    // "e" drops the folders of the entries: every file lands in the download folder itself.
    const bool unpacked = RunExtractor(extractor,
                                       {QStringLiteral("e"), QStringLiteral("-y"), QStringLiteral("-o") + folder + QLatin1Char('/'), zip},
                                       nullptr, &r.Error);
    QFile::remove(zip);
    if (!unpacked)
        return r;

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
        return r;
    }
    r.Success = true;
    r.MD5Check = FileMD5(r.InstallFile) == md5;
    if (!r.MD5Check) {
        r.Success = false;
        r.Error = QStringLiteral("MD5 digest mismatch");
        QFile::remove(r.InstallFile);
    }
    return r;
}
