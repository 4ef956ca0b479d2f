#pragma once
// Identification of the controller and the firmware decision: which model it is, whether its
// firmware is current, outdated, a minor update behind or newer, and which image updates it.
// Widget-free: the start sequence asks the questions this returns.

#include <QString>
#include <QStringList>

// The twelve firmware images in "TPX7XX Firmware" beside the program.
struct TFirmwareFiles
{
    QString Folder;
    QString TPX710BL, TPX705BL, TPX722BL;
    QString TPX710FL, TPX705FL, TPX722FL;
    QString PD80BL, PDS20BL;
    QString MarloweFL, MarloweBL;
    QString OstrumFL, OstrumBL;

    // Builds every name inside folder (the firmware folder itself).
    static TFirmwareFiles Build(const QString &folder);
    QStringList all() const;
};

enum TVersionVerdict {
    vvCurrent,     // start without a question
    vvOutdated,    // update recommended
    vvMinorUpdate, // minor update offered
    vvNewer,       // newer than supported: warn, then start
    vvOldEdition,  // G100 identification layout: not compatible, update offered
    vvUnsupported, // unknown product or project
};

struct TVersionDecision
{
    TVersionVerdict Verdict = vvUnsupported;
    int ProductNumber = 0;
    int ProjectNumber = 0;
    int MajorVersion = 0;
    int MinorVersion = 0;
    bool TPX710 = false;
    bool TPX705 = false;
    bool TPX722 = false;
    bool Proj_Marlowe = false;
    bool Proj_Ostrum = false;
    bool FlagOldPD80 = false;
    bool FlagOldPDS20 = false;
    bool FWrongVersion = false;  // old edition without a project number
    bool ShowRxToTxPage = false;
    bool MarlowePanels = false;  // Marlowe manufacturing panel and "Hold Scroll" group
    QString Model;               // in prompts: "TPX710", "TPX705", "TPX722"
    QString ShownName;           // version dialog: also "TPX722 Marlowe", "TPX722 Ostrum"
    QString UpdateImage;         // full path of the image an update uses; empty if none

    // "40.15.2.2"
    QString VersionNumbers() const;
    // The start sequence's information line, "TPX710 - 40.15.2.2".
    QString InfoLine() const { return ShownName + QStringLiteral(" - ") + VersionNumbers(); }
    // The question, warning or error the verdict asks for; empty for vvCurrent.
    QString PromptText(const QString &webAddress) const;
    // The defaults image replaces the settings: no keep-settings read.
    bool UsesDefaultsImage() const { return FlagOldPD80 || FlagOldPDS20; }
    // "Updating TPX710 Firmware..."
    QString UpdatingLine() const { return QStringLiteral("Updating ") + Model + QStringLiteral(" Firmware..."); }
};

// The six identification bytes read from adr_ProductNumber.
TVersionDecision DecideVersion(const quint8 id[6], const TFirmwareFiles &files);

namespace VersionText {
inline const QString KeepSettings = QStringLiteral(
    "Do you want to keep your existing on-chip settings?\n\nNote that selecting 'No' will load the default settings.");
inline const QString UpdateRequired = QStringLiteral("A Firmware update is required!\nUnable to continue.");
inline const QString DesignedForNewer = QStringLiteral(
    "The GUI is designed for a newer version of the TPX7xx-G200 trackpad firmware. Some of the functionality could be "
    "affected by this.");
inline const QString Unsupported = QStringLiteral("Unsupported TPX7XX version!\n\nUnable to continue.");
} // namespace VersionText
