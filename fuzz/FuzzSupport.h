#pragma once
// Shared by the fuzz targets: one Qt core application for the process (timers, objects) and
// the repository's own data files.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace Fuzz {

inline QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *instance = new QCoreApplication(argc, argv);
    return *instance;
}

inline QString memoryMapPath() { return QStringLiteral(TPX_SOURCE_DIR "/data/Memory Map/memorymapFinal.csv"); }

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Parsers that take a path read the input from this file (in a private folder on tmpfs when
// the machine has one, so the disk is not worn by millions of writes).
inline QString writeInput(const uint8_t *data, size_t size, const QString &name = QStringLiteral("input"))
{
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/tpx-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/tpx-fuzz-XXXXXX"));
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}

inline QString folder(const QString &name)
{
    const QString path = writeInput(nullptr, 0, QStringLiteral(".anchor"));
    const QString dir = QFileInfo(path).absolutePath() + QLatin1Char('/') + name;
    QDir().mkpath(dir);
    return dir;
}

} // namespace Fuzz
