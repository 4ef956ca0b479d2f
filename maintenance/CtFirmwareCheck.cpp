/*
 * Locates the CT firmware updater through the registry and loads its table of minimum versions.
 * Read has to run before the path, the flags and the minimums mean anything; until then, or after
 * a failure, the minimums are 0.
 */
#include "CtFirmwareCheck.h"

#include "AppPaths.h"
#include "IniFile.h"
#include "Registry.h"

#include <QFileInfo>

TCtModel CtModelOf(quint16 productId)
{
    switch (productId) {
    case 0x0103: return cmDX400;
    case 0x0105: return cmLK300;
    case 0x0107: return cmLK250A;
    case 0x0108: return cmLK250;
    case 0x0406: return cm0406;
    default: return cmOther;
    }
}

namespace {
// Accepts plain hex or hex with a "$" or "0x" prefix, so "$1A", "0x1A" and "1A" all give 26.
// Parsing in 64 bits lets a number above 32 bits be refused rather than cut; value is untouched on
// failure.
bool ParseHex(QString text, quint32 &value)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1Char('$')))
        text.remove(0, 1);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text.remove(0, 2);
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, 16);
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    value = quint32(v);
    return true;
}
} // namespace

bool TUpliftInstall::ReadMinVer(const QString &fileName, TMinVer &minVer)
{
    if (!QFileInfo(fileName).isFile())
        return false;
    IniFile ini(fileName);
    if (ini.hasReadError())
        return false;
    const QString section = QStringLiteral("CT");
    const struct
    {
        const char *key;
        quint32 TMinVer::*field;
    } keys[] = {{"LK100", &TMinVer::LK100},
                {"DX400", &TMinVer::DX400},
                {"RX400", &TMinVer::RX400},
                {"LK300", &TMinVer::LK300},
                {"LK250", &TMinVer::LK250},
                {"LK250A", &TMinVer::LK250A},
                {"LK250N", &TMinVer::LK250N},
                {"DX400N", &TMinVer::DX400N}};
    // Values are collected in a local table, so one bad entry leaves the caller's table as it was.
    // A missing key falls back to "0", meaning no minimum.
    TMinVer read;
    for (const auto &k : keys) {
        if (!ParseHex(ini.readString(section, QLatin1String(k.key), QStringLiteral("0")), read.*k.field))
            return false;
    }
    minVer = read;
    return true;
}

bool TUpliftInstall::Read()
{
    // Resets everything first, so a failed repeat read cannot leave results of an earlier one.
    FCheckVer = false;
    FUpdaterInstalled = false;
    FUpdaterAbsent = true;
    FUpdaterPath.clear();
    FMinVer = TMinVer();
    // The registry key must be named exactly so.
    if (!Registry::subKeys().contains(QStringLiteral("Korvan_Uplift"), Qt::CaseSensitive))
        return false;
    FUpdaterPath = Registry::readString(QStringLiteral("Korvan_Uplift"), QStringLiteral("Install_Dir"));
    if (FUpdaterPath.isEmpty() || !QFileInfo(FUpdaterPath).isDir())
        return false;
    // From here the folder exists, so the updater no longer counts as absent, even if its program
    // or table turns out to be missing.
    FUpdaterAbsent = false;
    FUpdaterInstalled = QFileInfo(AppPaths::upliftProgram(FUpdaterPath)).isFile();
    FCheckVer = ReadMinVer(AppPaths::minVerIniFile(FUpdaterPath), FMinVer);
    return FCheckVer;
}

quint32 TUpliftInstall::MinimumFor(TCtModel model) const
{
    switch (model) {
    case cmDX400: return FMinVer.DX400;
    case cmLK300: return FMinVer.LK300;
    case cmLK250: return FMinVer.LK250;
    // Only the version half of the packed value is compared: 0x01020304 gives 0x0102.
    case cmLK250A: return FMinVer.LK250A >> 16;
    default: return 0;
    }
}

QString TUpliftInstall::UpdaterProgram() const { return AppPaths::upliftProgram(FUpdaterPath); }
