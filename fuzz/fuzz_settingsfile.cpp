// Settings files: read and check. A file the check accepts must write out and read back to
// the same contents.
#include "FuzzSupport.h"
#include "SettingsFile.h"

#include <cstdlib>

// Stores the fuzzer's bytes as a settings file and reads it twice, once with a null last argument
// and once with keep. A rejected file ends only its own round. An accepted one must have the fixed
// sizes of MemoryMap and Gui and survive a write and second read unchanged; a mismatch calls
// abort, which the fuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::app();
    const QString path = Fuzz::writeInput(data, size, QStringLiteral("settings.ini"));
    TSettingsFile::TContents keep;
    keep.Gui = QVector<int>(TSettingsFile::GuiValues, 0);
    keep.StreamSetup = 0x0001;
    const TSettingsFile::TContents *const keeps[] = {nullptr, &keep};
    for (const TSettingsFile::TContents *k : keeps) {
        TSettingsFile::TContents read;
        QString error;
        if (TSettingsFile::Read(path, &read, &error, k) != TSettingsFile::fcOk)
            continue;
        if (read.MemoryMap.size() != TSettingsFile::MemoryMapBytes || read.Gui.size() != TSettingsFile::GuiValues)
            std::abort();
        const QString copy = Fuzz::folder(QStringLiteral("out")) + QStringLiteral("/copy.ini");
        if (!TSettingsFile::Write(copy, read, &error))
            std::abort();
        // keep is not passed here, so the comparison rests on what Write stored.
        TSettingsFile::TContents back;
        if (TSettingsFile::Read(copy, &back, &error) != TSettingsFile::fcOk || back.MemoryMap != read.MemoryMap
            || back.Gui != read.Gui || back.StreamSetup != read.StreamSetup)
            std::abort();
    }
    return 0;
}
