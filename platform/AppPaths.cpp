#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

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
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

QString AppPaths::memoryMapFile()
{
    return appDir() + QStringLiteral("/Memory Map/memorymapFinal.csv");
}

QString AppPaths::firmwareFolder() { return appDir() + QStringLiteral("/TPX7XX Firmware/"); }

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
