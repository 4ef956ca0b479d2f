#pragma once
// tpx7xx-gui's judgement of one configuration tool's (CT) firmware: the texts the setup
// window shows, whether the firmware is below the updater's minimum, whether an update to
// the firmware shipped with the program is recommended, and the colours of each verdict.
// No widgets: the setup window and the main window show what this decides.

#include "CtFirmwareCheck.h"

#include <QColor>
#include <QString>

enum TCtSetupVerdict { svUpToDate, svRecommended, svOutdated, svUnsupported };

// The firmware a CT reports (GetCTFWVersion).
struct TCtFirmware
{
    quint32 Version = 0;
    quint8 Build = 0;
    quint8 Release = 0;
};

struct TCtDetails
{
    // False when the firmware could not be read: no verdict, nothing to show or to hold back.
    bool Judged = false;
    TCtSetupVerdict Verdict = svUnsupported;
    QString VersionText; // "01.06"
    QString BuildText;   // "19"
    QString ReleaseText; // "Customer"
    QString Status;      // the status bar's text
    // The shipped firmware file is preferred over the updater's own (FLocalPref).
    bool LocalPref = false;
    // An update is recommended (UpdatePref).
    bool UpdatePref = false;
    // "Update to latest version" may be used.
    bool UpdateEnabled = false;
    // Written under the update button.
    QString PreferredText;
};

// How a verdict looks: the setup window's status bar and the main window's CT name.
struct TCtVerdictStyle
{
    QString Status;
    QColor StatusText;
    QColor StatusBack;
    QColor NameText;
    QColor NamePanel;
    QString Hint; // the CT name's hint; empty: none
    bool StruckOut = false;
};

namespace CtSetupVerdict {

// The model's name in shipped file names ("DX400", "LK250A", "LK250"); empty for others.
QString ModelName(TCtModel model);
// The firmware shipped with the program (0xVVVVBBRR); 0 for models without one.
quint32 PreferredTriple(TCtModel model);

// 0x0106 -> "01.06": the low 16 bits as four hex digits with a point after the second.
QString VersionText(quint32 version);
// 0x0106130C -> "V01.06 Build 19 Release 0C".
QString TripleText(quint32 triple);
// 10 "Alpha", 11 "Beta", 12 "Customer", anything else "Custom".
QString ReleaseName(quint8 release);

// The firmware is older than the model's shipped firmware (DX400, LK250A, LK250 only).
bool UpdateRecommended(TCtModel model, const TCtFirmware &fw);

// The minimums come from minVer; pass a zeroed table when the updater or its file is missing.
TCtDetails Judge(TCtModel model, const TCtFirmware &fw, const TMinVer &minVer);

const TCtVerdictStyle &Style(TCtSetupVerdict verdict);

} // namespace CtSetupVerdict
