#pragma once
// Read-only stand-in for the values under HKEY_LOCAL_MACHINE\Software: an INI file with
// one section per key, e.g.
//   [Korvan_Imprinter]
//   Install_Dir=/usr/bin
// The file is env TPX_REGISTRY, else the installed one (AppPaths::registryFile()).
// A missing file, key or value reads as empty, like a failed registry read.

#include <QString>
#include <QStringList>

class Registry
{
public:
    static QString filePath();
    // The string value of Software\<key>; key and value names compare case-insensitively,
    // as in the registry.
    static QString readString(const QString &key, const QString &value);
    // Names of the keys under Software, in file order. Callers that need a key named
    // exactly so (case-sensitive) look it up here first.
    static QStringList subKeys();
};
