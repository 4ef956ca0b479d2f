#pragma once
// Where tests find the data shipped beside the programs.

#include <QFileInfo>
#include <QString>

// The memory-map file copied beside the programs, or the source copy when the build has none.
inline QString shippedMemoryMapPath()
{
    const QString shipped = qEnvironmentVariable("TPX_BIN_DIR") + QStringLiteral("/Memory Map/memorymapFinal.csv");
    if (QFileInfo::exists(shipped))
        return shipped;
    return qEnvironmentVariable("TPX_TEST_DATA") + QStringLiteral("/../../data/Memory Map/memorymapFinal.csv");
}
