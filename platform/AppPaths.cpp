/*
 * Composes the paths of user data, shipped data and configuration. The per-user paths all grow
 * from localDataPath, while dataDir and registryFile start from appDir, so TPX_APP_DIR moves both.
 * Building a path creates nothing on disk; ensureFolder does that.
 */
#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef TPX_INSTALL_PREFIX
#define TPX_INSTALL_PREFIX "/usr/local"
#endif

namespace {

// Adds the slash only where it is missing: "/opt/x" and "/opt/x/" both give "/opt/x/". An empty
// folder becomes "/".
QString withSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

QString AppPaths::localDataPath()
{
    return withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
           + QStringLiteral("Korvan/");
}

QString AppPaths::guiDataFolder() { return localDataPath() + QStringLiteral("TPX7XX-G200/"); }

QString AppPaths::guiIniFile() { return guiDataFolder() + QStringLiteral("KorvanTPX7XX-G200.ini"); }

QString AppPaths::imprinterDataFolder() { return localDataPath() + QStringLiteral("Imprinter/"); }

QString AppPaths::imprinterIniFile() { return imprinterDataFolder() + QStringLiteral("Imprinter.ini"); }

QString AppPaths::updatesFolder() { return localDataPath() + QStringLiteral("Updates/"); }

QString AppPaths::updatesIniFile() { return updatesFolder() + QStringLiteral("updates.ini"); }

bool AppPaths::ensureFolder(const QString &folder, QString *error)
{
    // An existing folder counts as success. The error text is written only on failure, and error
    // may be null.
    if (QFileInfo(folder).isDir() || QDir().mkpath(folder))
        return true;
    if (error)
        *error = QStringLiteral("Cannot create the folder %1").arg(folder);
    return false;
}

QString AppPaths::appDir()
{
    QString dir = qEnvironmentVariable("TPX_APP_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    // Strips repeated slashes but stops at one character, so the root stays "/". registryFile
    // needs this: with a trailing slash fileName() would be empty and "bin" would not be
    // recognised.
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

QString AppPaths::dataDir()
{
    const QString dir = appDir();
    const QDir beside(dir);
    // Either folder is enough to count as data beside the program.
    if (beside.exists(QStringLiteral("Memory Map")) || beside.exists(QStringLiteral("TPX7XX Firmware")))
        return dir;
    // For a program in /usr/bin this is /usr/share/tpx7xx. If that is no folder either, the
    // program's own folder is returned, so the result may lack the data.
    const QString installed = QDir::cleanPath(dir + QStringLiteral("/../share/tpx7xx"));
    if (QFileInfo(installed).isDir())
        return installed;
    return dir;
}

QString AppPaths::memoryMapFile()
{
    return dataDir() + QStringLiteral("/Memory Map/memorymapFinal.csv");
}

QString AppPaths::firmwareFolder() { return dataDir() + QStringLiteral("/TPX7XX Firmware/"); }

QString AppPaths::registryFile()
{
    const QString env = qEnvironmentVariable("TPX_REGISTRY");
    if (!env.isEmpty())
        return env;
    QString prefix = QStringLiteral(TPX_INSTALL_PREFIX);
    const QFileInfo program(appDir());
    // A program in /opt/tpx/bin gets the prefix /opt/tpx, whatever prefix was built in.
    if (program.fileName() == QLatin1String("bin"))
        prefix = program.path();
    prefix = QDir::cleanPath(prefix);
    // The configuration of a /usr install lives in /etc, as on every distribution.
    if (prefix == QLatin1String("/usr") || prefix == QLatin1String("/"))
        prefix.clear();
    // A cleared prefix gives /etc/tpx7xx/registry.ini; keeping "/" would have doubled the slash.
    return prefix + QStringLiteral("/etc/tpx7xx/registry.ini");
}

QString AppPaths::imprinterProgram(const QString &installDir)
{
    return withSlash(installDir) + QStringLiteral("Imprinter");
}

QString AppPaths::upliftProgram(const QString &installDir)
{
    return withSlash(installDir) + QStringLiteral("Korvan Uplift");
}

QString AppPaths::minVerIniFile(const QString &installDir)
{
    return withSlash(installDir) + QStringLiteral("minver.ini");
}

QString AppPaths::archiveExtractor() { return QStandardPaths::findExecutable(QStringLiteral("7za")); }
