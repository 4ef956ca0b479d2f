/*
 * Parses the INI file afresh for each lookup, so a change on disk shows at the next one.
 */
#include "Registry.h"

#include "AppPaths.h"
#include "IniFile.h"

QString Registry::filePath() { return AppPaths::registryFile(); }

QString Registry::readString(const QString &key, const QString &value)
{
    return IniFile(filePath()).readString(key, value);
}

QStringList Registry::subKeys() { return IniFile(filePath()).readSections(); }
