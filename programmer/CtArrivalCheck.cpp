/*
 * Turns the CT list and the state of the firmware updater into one verdict that the caller carries
 * out. Judge tests the cases in a fixed order and returns at the first that settles the matter: no
 * CT, busy CT, model, updater state, firmware version. The CT itself is reached only through the
 * reader passed in, and only in the last of these tests.
 */
#include "CtArrivalCheck.h"

namespace {
const QString NoDevice = QStringLiteral("No device connected!");

void Ready(const TCtArrivalInput &input, TCtArrival &a)
{
    a.Verdict = cvReady;
    // An unattended run keeps its controls as they are.
    if (!input.AutoUpdate)
        a.Controls = ccReady;
    a.SetStatus = true;
    if (input.Updating) {
        a.UpdateCompleted = true;
        a.Status = QStringLiteral("Update Completed");
        a.Messages.append({QStringLiteral("Firmware update completed"), false});
    } else {
        a.Status = QStringLiteral("Ready...");
    }
}
} // namespace

QString TCtArrivalCheck::NotCheckedText()
{
    return QStringLiteral("CT firmware updater not installed: CT firmware versions are not checked");
}

TCtArrival TCtArrivalCheck::Judge(const TCtArrivalInput &input, const TUpliftInstall &uplift,
                                  const VersionReader &readVersion)
{
    TCtArrival a;
    a.CtLines = input.Names;
    if (input.Names.isEmpty()) {
        a.Verdict = cvNoDevice;
        // During a run the loss is reported but the controls stay with the run. When idle, the
        // status is held back while updating, because the CT is expected to drop off and return.
        if (input.Busy) {
            a.SetStatus = true;
        } else {
            if (!input.AutoUpdate)
                a.Controls = ccLocked;
            a.SetStatus = !input.Updating;
        }
        if (a.SetStatus) {
            a.Status = NoDevice;
            a.StatusError = true;
        }
        return a;
    }
    // Has to come before the model test: the window does not fill in ProductId for a busy CT.
    if (input.Busy) {
        a.Verdict = cvBusy;
        return a;
    }

    a.ModelKnown = true;
    a.Model = CtModelOf(input.ProductId);
    if (a.Model == cmDX400 || a.Model == cmLK250) {
        a.SetSpeed = true;
        a.Speed = a.Model == cmDX400 ? csMedium : csFast;
    }

    switch (a.Model) {
    case cmDX400:
    case cmLK300:
    case cmLK250:
        break;
    case cm0406:
        Ready(input, a);
        return a;
    case cmLK250A: // tpx7xx-gui works with it; Imprinter does not program through it
    case cmOther:
        a.Verdict = cvIncompatible;
        a.SetStatus = true;
        a.Status = QStringLiteral("Incompatible device connected!");
        a.StatusError = true;
        a.Messages.append({QStringLiteral("LK250, LK300 or DX400 required"), true});
        return a;
    }

    if (!uplift.FCheckVer && uplift.FUpdaterAbsent) {
        // Nothing to compare with: every firmware passes, and the user is told so.
        a.Messages.append({NotCheckedText(), false});
        Ready(input, a);
        return a;
    }
    if (!uplift.FCheckVer) {
        a.Verdict = cvCheckFailed;
        const QString text = QStringLiteral("Error checking USB Dongle firmware version!");
        a.Messages = {{QString(), true}, {text, true}, {QString(), true}};
        a.ErrorDialog = text + QStringLiteral("\nPlease reinstall the application or contact Korvan for support.");
        return a;
    }
    quint32 version = 0;
    // An empty reader counts as no answer. Messages, status and controls then stay unchanged.
    if (!readVersion || !readVersion(version)) {
        a.Verdict = cvVersionUnknown;
        return a;
    }
    // A version equal to the minimum passes.
    if (version >= uplift.MinimumFor(a.Model)) {
        Ready(input, a);
        return a;
    }

    a.Verdict = cvOutdated;
    a.Messages.append({QStringLiteral("USB Dongle firmware is outdated!"), true});
    // Index 0 exists, because an empty list returned earlier.
    a.CtLines[0] += QStringLiteral("  -  OUTDATED");
    a.Controls = ccLocked;
    const QString outdated = QStringLiteral("The connected USB Dongle firmware is outdated!");
    // With an updater installed and already started, neither text is set, so the question is not
    // repeated.
    if (!uplift.FUpdaterInstalled)
        a.WarningDialog = outdated;
    else if (!input.Updating)
        a.Question = outdated + QStringLiteral("\n\nDo you want to update the firmware now?");
    return a;
}
