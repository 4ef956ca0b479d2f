/*
 * Reads a semicolon-separated register map into one list per column and finds the row of a name in
 * the selected column. LoadMemoryMap clears the old state, reads the whole file and passes the
 * bytes to LoadFromBytes, then judges success by whether any column came out. IndexOf searches the
 * list chosen by FMapIndex.
 */
#include "MemoryMap.h"

#include "AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString TMemoryMap::DefaultPath() { return AppPaths::memoryMapFile(); }

bool TMemoryMap::LoadMemoryMap()
{
    return LoadMemoryMap(DefaultPath());
}

bool TMemoryMap::LoadMemoryMap(const QString &path)
{
    FMemoryMap.clear();
    FMapIndex = 0;
    FLoaded = false;
    FError.clear();
    FFileName = QDir::toNativeSeparators(path);

    const QFileInfo info(path);
    if (!info.exists()) {
        FError = QStringLiteral("Memory map file not found: %1").arg(FFileName);
        return false;
    }
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        FError = QStringLiteral("Unable to read memory map file: %1 (%2)")
                     .arg(FFileName, info.isDir() ? QStringLiteral("it is a folder") : file.errorString());
        return false;
    }
    const QByteArray data = file.readAll();
    // readAll returns whatever it managed to read, so a failure part-way shows only in error().
    if (file.error() != QFileDevice::NoError) {
        FError = QStringLiteral("Unable to read memory map file: %1 (%2)").arg(FFileName, file.errorString());
        return false;
    }
    LoadFromBytes(data);
    // Only columns are required. A header without data rows still loads, and each name lookup then
    // returns -1.
    if (FMemoryMap.isEmpty()) {
        FError = QStringLiteral("Memory map file has no register columns (the header line must contain \";\" "
                                "and end with a carriage return): %1")
                     .arg(FFileName);
        return false;
    }
    FLoaded = true;
    return true;
}

// The header supplies only its count of separators: "A;B;C" makes two lists. The data line "0;X;Y"
// then drops "0", puts "X" in list 0 at the second separator and "Y" in list 1 at the carriage
// return. Data lines need as many separators as the header, or the row numbers of the lists drift
// apart. A last line without a carriage return is not stored.
void TMemoryMap::LoadFromBytes(const QByteArray &data)
{
    FMemoryMap.clear();
    FMapIndex = 0;

    bool header = true;
    qsizetype column = 0;     // c: field number within the current data line
    qsizetype separators = 0; // s: ";" seen so far; at the header's end, the number of lists
    QByteArray text;          // t

    // A field whose list does not exist (a line with more fields than the header has
    // columns, or any data when the header had none) is dropped.
    const auto append = [this](qsizetype list, const QByteArray &value) {
        if (list >= 0 && list < FMemoryMap.size())
            FMemoryMap[list].append(QString::fromLatin1(value));
    };

    for (const char ch : data) {
        if (ch == ';') {
            if (column > 0)
                append(column - 1, text);
            ++separators;
            if (!header)
                ++column;
            text.clear();
        } else if (ch == '\r') {
            if (header)
                FMemoryMap = QList<QStringList>(separators);
            else {
                append(FMemoryMap.size() - 1, text);
                text.clear();
                column = 0;
            }
            header = false;
        } else if (!header && ch != '\n') {
            text.append(ch);
        }
    }
}

int TMemoryMap::IndexOf(const QString &name) const
{
    // Both members are public, so the index may not fit the lists.
    if (FMapIndex < 0 || FMapIndex >= FMemoryMap.size())
        return -1;
    const QStringList &list = FMemoryMap.at(FMapIndex);
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}
