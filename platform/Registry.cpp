#include "Registry.h"

#include "IniFile.h"

#ifndef TPX_INSTALL_PREFIX
#define TPX_INSTALL_PREFIX "/usr/local"
#endif

QString Registry::filePath()
{
    const QString env = qEnvironmentVariable("TPX_REGISTRY");
    if (!env.isEmpty())
        return env;
    return QStringLiteral(TPX_INSTALL_PREFIX "/etc/tpx7xx/registry.ini");
}

QString Registry::readString(const QString &key, const QString &value)
{
    return IniFile(filePath()).readString(key, value);
}

QStringList Registry::subKeys() { return IniFile(filePath()).readSections(); }
