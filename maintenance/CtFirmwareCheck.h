#pragma once
// What both programs know about the configuration tool's (CT) firmware: the model behind a
// product ID and the minimum and stable CT firmware per model, read from the "minver.ini" of
// the installed CT firmware updater (found through the registry stand-in).

#include <QString>
#include <QtGlobal>

struct TMinVer
{
    quint32 LK100 = 0;
    quint32 DX400 = 0;
    quint32 RX400 = 0;
    quint32 LK300 = 0;
    quint32 LK250 = 0;
    // Packed 0xVVVVBBRR (version, build, release): LK250A's minimum and stable firmware,
    // the stable firmware of LK250 and of DX400.
    quint32 LK250A = 0;
    quint32 LK250N = 0;
    quint32 DX400N = 0;
};

enum TCtModel { cmOther, cmDX400, cmLK300, cmLK250, cm0406, cmLK250A };

TCtModel CtModelOf(quint16 productId);

class TUpliftInstall
{
public:
    QString FUpdaterPath;
    bool FUpdaterInstalled = false;
    bool FCheckVer = false;
    // No trace of the updater: no registry key, no "Install_Dir" or no such folder. Then
    // there is no minimum table to miss: every CT firmware passes (minimums 0).
    bool FUpdaterAbsent = true;
    TMinVer FMinVer;

    // Reads the registry value and the minimum table; false (FCheckVer false) on any failure.
    bool Read();
    // Reads the minimum table from one file; false when missing or a value is not hex.
    static bool ReadMinVer(const QString &fileName, TMinVer &minVer);
    // The minimum of a model that has one (DX400, LK300, LK250, and LK250A from its triple).
    quint32 MinimumFor(TCtModel model) const;
    // The updater program to start.
    QString UpdaterProgram() const;
};
