// INI files: the application's own (IniFile) and the registry stand-in read through it.
// Whatever the file holds, what is written must read back and survive a save and a reload.
#include "FuzzSupport.h"
#include "IniFile.h"
#include "Registry.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::app();
    const QString path = Fuzz::writeInput(data, size, QStringLiteral("app.ini"));
    {
        IniFile ini(path);
        const QStringList sections = ini.readSections();
        for (const QString &s : sections) {
            for (const QString &k : ini.readSection(s)) {
                ini.readString(s, k);
                ini.readInteger(s, k);
                ini.readBool(s, k);
                ini.readFloat(s, k);
            }
            ini.readSectionValues(s);
            ini.readNumberedList(s, QStringLiteral("Item"));
        }
        const QString section = QStringLiteral("Fuzz");
        const QString value = QStringLiteral("v=1;[x]");
        if (!ini.writeString(section, QStringLiteral("Key"), value)
            || ini.readString(section, QStringLiteral("Key")) != value)
            std::abort();
        if (!sections.isEmpty()) {
            // A section name the file holds but a writer may not produce (a line break in
            // it) is refused, not mangled.
            if (ini.writeInteger(sections.first(), QStringLiteral("Added"), 42)
                && ini.readInteger(sections.first(), QStringLiteral("Added")) != 42)
                std::abort();
            ini.eraseSection(sections.last());
        }
        if (ini.updateFile()) {
            IniFile again(path);
            if (again.readString(section, QStringLiteral("Key")) != value)
                std::abort();
        }
    }

    // The registry stand-in names its file by the environment.
    const QString registry = Fuzz::writeInput(data, size, QStringLiteral("registry.ini"));
    qputenv("TPX_REGISTRY", registry.toLocal8Bit());
    for (const QString &key : Registry::subKeys())
        Registry::readString(key, QStringLiteral("Install_Dir"));
    return 0;
}
