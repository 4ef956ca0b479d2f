#pragma once
// Shared by the fuzz targets: one Qt core application for the process (timers, objects) and
// the repository's own data files.

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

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

} // namespace Fuzz
