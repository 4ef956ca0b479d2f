#pragma once
// The controller's register map as read from the memory-map file that ships beside the
// program ("Memory Map/memorymapFinal.csv"). The row number of a name is its address.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class TMemoryMap
{
public:
    // "Memory Map/memorymapFinal.csv" in the shipped data folder (AppPaths::memoryMapFile()).
    static QString DefaultPath();

    // Reads the file at DefaultPath() / at path into FMemoryMap and sets FMapIndex to 0.
    // Returns false, with errorString() naming the file, when the file is missing or
    // unreadable or yields no map column at all; FMemoryMap is then empty or unusable and
    // every lookup fails.
    bool LoadMemoryMap();
    bool LoadMemoryMap(const QString &path);

    // The byte-by-byte reader behind LoadMemoryMap, for data already in memory.
    void LoadFromBytes(const QByteArray &data);

    // Address of a name: the index of the first entry of list FMapIndex equal to it,
    // ignoring letter case, whole cell, no trimming; -1 when not found.
    int IndexOf(const QString &name) const;

    bool isLoaded() const { return FLoaded; }
    QString errorString() const { return FError; }
    QString fileName() const { return FFileName; }

    // One list per map column; list k holds field k + 1 of every data row.
    QList<QStringList> FMemoryMap;
    int FMapIndex = 0;

private:
    bool FLoaded = false;
    QString FError;
    QString FFileName;
};
