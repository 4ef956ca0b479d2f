/*
 * Turns six identification bytes into a decision about the controller and names the firmware
 * images such a decision can point to. TFirmwareFiles::Build composes the paths first, and
 * DecideVersion then picks one of them together with a model, feature flags and a verdict. The
 * caller uses the verdict to choose its next step and PromptText to word the question. Nothing
 * here touches the device or opens a file, so the results depend on the arguments alone.
 */
#include "VersionCheck.h"

#include <QDir>

namespace {

// Joins the numbers as they appear in image names: 40, 15, 2, 2 gives "40_15_2_2".
QString versionPart(int product, int project, int major, int minor)
{
    return QStringLiteral("%1_%2_%3_%4").arg(product).arg(project).arg(major).arg(minor);
}

} // namespace

// Composes the paths without looking whether the files exist.
TFirmwareFiles TFirmwareFiles::Build(const QString &folder)
{
    TFirmwareFiles f;
    f.Folder = folder;
    auto name = [&folder](const char *prefix, const QString &numbers, const char *suffix) {
        return QDir(folder).filePath(QLatin1String(prefix) + numbers + QLatin1String(suffix));
    };
    // The 2.2 here and the limits in DecideVersion's standard rule belong together. Raising one
    // without the other would offer an image that does not match the verdict. The same holds for
    // Marlowe at 0.2 and Ostrum at 0.1.
    const QString current710 = versionPart(40, 15, 2, 2);
    const QString current705 = versionPart(52, 15, 2, 2);
    const QString current722 = versionPart(58, 15, 2, 2);
    f.TPX710BL = name("TPX710_G200_Trackpad_", current710, "_BL.hex");
    f.TPX705BL = name("TPX705_G200_Trackpad_", current705, "_BL.hex");
    f.TPX722BL = name("TPX722_G200_Trackpad_", current722, "_BL.hex");
    f.TPX710FL = name("TPX710_G200_Trackpad_", current710, "_FL.hex");
    f.TPX705FL = name("TPX705_G200_Trackpad_", current705, "_FL.hex");
    f.TPX722FL = name("TPX722_G200_Trackpad_", current722, "_FL.hex");
    f.PD80BL = name("TPX710_", versionPart(40, 15, 1, 0), "_PD80 Defaults_BL.hex");
    f.PDS20BL = name("TPX722_", versionPart(58, 15, 1, 0), "_PDS20 Defaults_BL.hex");
    f.MarloweFL = name("TPX722_G200_", versionPart(58, 17, 0, 2), "_Marlowe_FL.hex");
    f.MarloweBL = name("TPX722_G200_", versionPart(58, 17, 0, 2), "_Marlowe_BL.hex");
    f.OstrumFL = name("TPX722_G200_", versionPart(58, 18, 0, 1), "_Ostrum TP_FL.hex");
    f.OstrumBL = name("TPX722_G200_", versionPart(58, 18, 0, 1), "_Ostrum TP_BL.hex");
    return f;
}

// A new image field has to be added here as well, or callers that go through the list will miss
// it.
QStringList TFirmwareFiles::all() const
{
    return {TPX710BL, TPX705BL, TPX722BL, TPX710FL, TPX705FL, TPX722FL,
            PD80BL,   PDS20BL,  MarloweFL, MarloweBL, OstrumFL, OstrumBL};
}

QString TVersionDecision::VersionNumbers() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(ProductNumber).arg(ProjectNumber).arg(MajorVersion).arg(MinorVersion);
}

// The verdict selects the text, and Model is inserted where the message names the controller. The
// switch has no default, so a compiler can warn about a verdict without a case; the last return
// serves values outside the enum.
QString TVersionDecision::PromptText(const QString &webAddress) const
{
    const QString update = QStringLiteral("To update the firmware now to the latest (G200) version, click 'Ok'.");
    switch (Verdict) {
    case vvCurrent:
        return QString();
    case vvOutdated:
        return QStringLiteral("The connected ") + Model
            + QStringLiteral("'s firmware outdated and an update is recommended.\n\nClick 'Ok' to update the firmware now.");
    case vvMinorUpdate:
        return QStringLiteral("Some minor updates has been made to the ") + Model
            + QStringLiteral(" firmware.\n\nClick 'Ok' to update the firmware now.");
    case vvNewer:
        return QStringLiteral("The connected TPX7XX has newer firmware than supported by this application.  Some functions "
                              "might not work propperly, please check for updates at ")
            + webAddress;
    case vvOldEdition:
        if (FWrongVersion)
            return QStringLiteral("The connected ") + Model
                + QStringLiteral("'s firmware (G100) is not compatible with this application.\nPlease visit the Korvan "
                                 "website for support on the older G100 devices.\n\n")
                + update;
        return QStringLiteral("The connected ") + Model
            + QStringLiteral("'s firmware is not compatible with this application.\nPlease visit the Korvan website for "
                             "support on the relevant device.\n\n")
            + update;
    case vvUnsupported:
        return VersionText::Unsupported;
    }
    return QString();
}

// Pure decision on the six bytes, of which both layouts are told apart by the first. For example
// 0, 40, 0, 15, 2, 2 is product 40, project 15, version 2.2: a TPX710 that is current.
TVersionDecision DecideVersion(const quint8 id[6], const TFirmwareFiles &files)
{
    TVersionDecision d;

    // The previous edition starts its block with a one-byte product number; a current
    // controller has 0 there, its product number being below 256.
    if (id[0] == 40 || id[0] == 52 || id[0] == 58) {
        d.Verdict = vvOldEdition;
        // In this layout the project number follows directly, high byte first. Bytes 40, 0, 15
        // give project 15; bytes 40, 0, 0 give 0 and set FWrongVersion, which changes the prompt
        // and keeps a start from going on after a refusal.
        d.ProjectNumber = id[1] * 256 + id[2];
        d.FWrongVersion = d.ProjectNumber < 1;
        if (id[0] == 40) {
            d.Model = QStringLiteral("TPX710");
            d.UpdateImage = files.TPX710BL;
        } else if (id[0] == 52) {
            d.Model = QStringLiteral("TPX705");
            d.UpdateImage = files.TPX705BL;
        } else {
            d.Model = QStringLiteral("TPX722");
            d.UpdateImage = files.TPX722BL;
        }
        d.ShownName = d.Model;
        return d;
    }

    d.ProductNumber = id[0] * 256 + id[1];
    d.ProjectNumber = id[2] * 256 + id[3];
    d.MajorVersion = id[4];
    d.MinorVersion = id[5];
    const int major = d.MajorVersion, minor = d.MinorVersion;
    const bool version01 = major == 0 && minor == 1;

    // The three standard products share their version rule.
    auto standard = [&](const QString &model, const QString &image) {
        d.Model = d.ShownName = model;
        d.UpdateImage = image;
        // Examples: 1.9 is outdated, 2.0 and 2.1 are a minor update behind, 2.2 is current, and
        // 2.3 or 3.0 is newer. The order matters, since the third test relies on lower versions
        // having been handled.
        if (major <= 1)
            d.Verdict = vvOutdated;
        else if (major == 2 && minor <= 1)
            d.Verdict = vvMinorUpdate;
        else if (major > 2 || minor > 2)
            d.Verdict = vvNewer;
        else
            d.Verdict = vvCurrent;
    };

    const int product = d.ProductNumber, project = d.ProjectNumber;
    if (product == 40 && project == 15) {
        d.TPX710 = true;
        standard(QStringLiteral("TPX710"), files.TPX710BL);
        // Must come after standard(), which sets UpdateImage to the normal image. Version 0.1
        // keeps the outdated verdict but gets the defaults image instead.
        d.FlagOldPD80 = version01;
        if (d.FlagOldPD80)
            d.UpdateImage = files.PD80BL;
    } else if (product == 52 && project == 15) {
        d.TPX705 = true;
        d.ShowRxToTxPage = true;
        standard(QStringLiteral("TPX705"), files.TPX705BL);
    } else if (product == 58 && project == 15) {
        d.TPX722 = true;
        d.ShowRxToTxPage = true;
        standard(QStringLiteral("TPX722"), files.TPX722BL);
        // Same replacement as for the TPX710, with the PDS20 image.
        d.FlagOldPDS20 = version01;
        if (d.FlagOldPDS20)
            d.UpdateImage = files.PDS20BL;
    } else if (product == 58 && project == 17) {
        d.TPX722 = d.Proj_Marlowe = d.MarlowePanels = true;
        d.Model = QStringLiteral("TPX722");
        d.ShownName = QStringLiteral("TPX722 Marlowe");
        d.UpdateImage = files.MarloweBL;
        d.Verdict = minor < 2 ? vvMinorUpdate : vvCurrent;
    } else if (product == 58 && project == 18) {
        d.TPX722 = d.Proj_Ostrum = d.ShowRxToTxPage = true;
        d.Model = QStringLiteral("TPX722");
        d.ShownName = QStringLiteral("TPX722 Ostrum");
        d.UpdateImage = files.OstrumBL;
        d.Verdict = minor < 1 ? vvMinorUpdate : vvCurrent;
    } else {
        // Model and image stay empty, but the numbers read are kept, so the start can still report
        // them.
        d.Verdict = vvUnsupported;
    }
    return d;
}
