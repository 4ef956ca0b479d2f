// Start of the device: power-up, identification and firmware decision, firmware update
// through Imprinter and its completion wait, the first settings read; the bootloader check.

#include "TuningSession.h"

#include "Dialogs.h"
#include "ProgramStarter.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString StartFailed = QStringLiteral("Unable to start device streaming!");
constexpr int PowerOffWaitMs = 100;
} // namespace

// First half of a start; the second half runs from a timer in startSequenceAfterPowerOff.
// CheckVersion also calls this with FWasDisp set when a version display finds firmware to update.
// In that case the opening line is skipped and FAutoUpdateCancel keeps its value. A failed claim
// returns before m_starting or the device is touched.
void TTuningSession::startSequence()
{
    // Another program on the same CT would mix its transactions with ours.
    QString claimError;
    if (!KorvanHidTool1.ClaimCurrentDevice(&claimError)) {
        line(claimError, aError);
        emit stateChanged();
        return;
    }
    if (!FWasDisp) {
        line(QStringLiteral("Starting Device | Please wait..."));
        FAutoUpdateCancel = false;
    }
    // Clear what an earlier run left behind. startSequenceAfterPowerOff later reads FLongRead to
    // tell whether CheckVersion began a settings read, so a leftover true would end the new start
    // early.
    Run.FIsPaused = Run.FIsStreaming = Run.FLongRead = Run.DoSaveSettings = Run.DoLoadSettings = false;
    Run.FExportNonVol = Run.FStreamHeld = false;
    Run.FStartup = true;
    m_starting = true;

    Run.MaxMultiTouches = 2;
    FMaxTxs = 15;
    FMaxRxs = 10;
    MaxTxsView = 15;
    // The lookup has to succeed before SetupStreaming, which is handed Adr to build its request.
    if (!Adr.LookupRegisterAddresses(MemoryMap)) {
        for (const QString &e : Adr.errorMessages())
            line(e, aError);
        m_starting = false;
        emit stateChanged();
        return;
    }
    Request.SetupStreaming(Settings.FCurSetup(), Run.MaxMultiTouches, Adr);

    TPX310Device1.StopStreaming();
    TPX310Device1.PowerOff();
    emit stateChanged();
    // The controller needs a moment without power; the window stays live meanwhile.
    const quint64 generation = ++m_startGeneration;
    // If startSequence runs again during the wait, m_startGeneration moves on and the older timer
    // finds a different number. With two quick starts numbered 4 and 5, the timer holding 4 does
    // nothing and the one holding 5 continues. Passing this as context also drops the call if the
    // session is destroyed first.
    QTimer::singleShot(PowerOffWaitMs, this, [this, generation] {
        if (generation == m_startGeneration && !FClosing)
            startSequenceAfterPowerOff();
    });
}

// Second half of a start: CT setup, power, ready wait, version decision, I2C setup, then settings
// from a file or from the device. Each early return clears m_starting, except the one for a
// running long read, whose completion still has work to do.
void TTuningSession::startSequenceAfterPowerOff()
{
    Run.ComRes = SetupCT();
    if (Run.ComRes != 0) {
        Run.HandleRes();
        Run.StopDevice();
        m_starting = false;
        IDialogs::current().warn(nullptr, QStringLiteral("Warning"), StartFailed);
        emit stateChanged();
        return;
    }
    Run.ComRes = TPX310Device1.PowerOn();
    if (Run.ComRes == 0) {
        Run.FPowerOn = true;
        Run.ComRes = KorvanHidTool1.WaitForRdy(false);
    }
    if (!Run.HandleRes()) {
        Run.StopDevice();
        m_starting = false;
        emit stateChanged();
        return;
    }

    Run.FEventMode = false;
    // The return value alone does not tell how to go on. CheckVersion also returns true after
    // launching an update, after a declined one and after beginning a settings read, so FLongRead,
    // FAutoUpdateCancel and FAutoUpdate are tested below in that order.
    if (!CheckVersion(false)) {
        Run.StopDevice();
        if (FAutoUpdateCancel) {
            FAutoUpdateCancel = false;
            IDialogs::current().error(nullptr, QStringLiteral("Error"), VersionText::UpdateRequired);
        } else if (FUnsupportedDevice) {
            // CheckVersion has already shown the error for an unsupported device, so a second
            // dialog about a read error is left out.
            FUnsupportedDevice = false;
        } else {
            IDialogs::current().warn(nullptr, QStringLiteral("Warning"), QStringLiteral("Error reading from device!"));
        }
        TPX310Device1.PowerOff();
        Run.FPowerOn = false;
        m_starting = false;
        emit removeLastMessage();
        line(QStringLiteral("Device Version : ") + Version.VersionNumbers(), aError);
        emit stateChanged();
        return;
    }
    if (Run.FLongRead)
        return; // the settings are kept for an update: the read's completion goes on

    // Set when a prompt was declined or when Imprinter could not be launched. A start that came
    // from a version display ends here without a further warning.
    if (FAutoUpdateCancel) {
        if (FWasDisp) {
            FWasDisp = false;
            m_starting = false;
            emit stateChanged();
            return;
        }
        FAutoUpdateCancel = false;
        // FWrongVersion is true for an old edition whose project number is 0, and the start ends
        // with the power off. In the other cases the user is warned and the start goes on with the
        // firmware as it is.
        if (FWrongVersion) {
            IDialogs::current().error(nullptr, QStringLiteral("Error"), VersionText::UpdateRequired);
            TPX310Device1.PowerOff();
            Run.FPowerOn = false;
            m_starting = false;
            emit removeLastMessage();
            emit stateChanged();
            return;
        }
        IDialogs::current().warn(nullptr, QStringLiteral("Warning"), VersionText::DesignedForNewer);
        FWrongVersion = false;
    }
    FWasDisp = false;
    // Imprinter is running and owns the CT, so no more commands may be sent from here.
    // AutoUpdateTimerTimer enables the buttons again when the update is over.
    if (FAutoUpdate) {
        m_starting = false;
        StartEnabled = false;
        SettingsEnabled = false;
        emit stateChanged();
        return;
    }

    line(Version.InfoLine());
    // The I2C parameters must be in the CT before the settings are transferred below.
    if (!UpdateI2CSetup()) {
        Run.StopDevice();
        m_starting = false;
        IDialogs::current().warn(nullptr, QStringLiteral("Warning"), StartFailed);
        emit stateChanged();
        return;
    }

    if (Files.LoadSettings && !Files.SettingsFile.isEmpty()) {
        // The file takes the place of the first read; then the stream starts as after a pause.
        line(QStringLiteral("Loading settings file | Please wait..."));
        bool ok = Files.LoadSettingsNonVol(true) && Run.FPowerOn;
        if (ok) {
            Run.FIsStreaming = true;
            ok = Run.RestartStreaming();
        }
        if (!ok) {
            Run.StopDevice();
            Run.FStartup = false;
            m_starting = false;
            IDialogs::current().warn(nullptr, QStringLiteral("Warning"), StartFailed);
            emit stateChanged();
            return;
        }
        // The file branch finishes the start itself. In the other branch m_starting is still true
        // after ReadAllVol succeeds, because that call only begins the first read.
        m_starting = false;
    } else {
        line(QStringLiteral("Reading from device | Please wait..."));
        if (!Run.ReadAllVol(true)) {
            Run.StopDevice();
            m_starting = false;
            emit removeLastMessage();
            IDialogs::current().warn(nullptr, QStringLiteral("Warning"), QStringLiteral("Error reading from device"));
            emit stateChanged();
            return;
        }
        emit removeLastMessage();
    }

    // HandleRes judges the ready wait through Run.ComRes, so the result must be stored there
    // first. FPowerOn is checked as well before the controls are offered.
    Run.ComRes = KorvanHidTool1.WaitForRdy(false);
    if (Run.HandleRes() && Run.FPowerOn) {
        StartCaptionStop = true;
        PauseEnabled = true;
        Run.ShowStreamingState();
    } else {
        Run.StopDevice();
        m_starting = false;
    }
    emit stateChanged();
}

// Returns 0 on success, otherwise the code of the step that failed. The voltage is selected before
// the CT is set up, and the explicit SetDUTVoltage follows only for DUTVoltage18 and only after a
// setup that returned 0.
TKvnResult TTuningSession::SetupCT()
{
    Run.SelectDUTVoltage(Groups.DUTVoltage18);
    TKvnResult r = TPX310Device1.SetupCT();
    if (r == 0 && Groups.DUTVoltage18)
        r = KorvanHidTool1.SetDUTVoltage(TDeviceRun::LowDUTVoltage);
    return r;
}

// Sends the I2C parameters held by TPX310Device1 to the CT. The result passes through Run.ComRes,
// and false means HandleRes did not accept it.
bool TTuningSession::UpdateI2CSetup()
{
    Run.ComRes = KorvanHidTool1.ConfigI2C(TPX310Device1.I2CType(), TPX310Device1.I2CPullUpResistors(),
                                          TPX310Device1.I2CAddressValue(), TPX310Device1.I2CReadyPin(),
                                          TPX310Device1.I2CStopCommand(), TPX310Device1.I2CPolling(), as16Bit);
    return Run.HandleRes();
}

// Reads the identification, lets DecideVersion judge it and acts on the verdict. Disp is true for
// a version display and false within a start. A display that finds an update may begin a new
// start, which calls back with Disp false and asks the question then, so the two methods do not
// loop.
bool TTuningSession::CheckVersion(bool Disp)
{
    // The numbers stay as last known until the controller answers.
    TVersionDecision cleared;
    // Everything apart from these four numbers falls back to its default, including the verdict,
    // which becomes vvUnsupported. A return before DecideVersion therefore leaves the old numbers
    // with no model or image.
    cleared.ProductNumber = Version.ProductNumber;
    cleared.ProjectNumber = Version.ProjectNumber;
    cleared.MajorVersion = Version.MajorVersion;
    cleared.MinorVersion = Version.MinorVersion;
    Version = cleared;
    FUnsupportedDevice = FWrongVersion = false;
    if (Run.FLoadingSettings)
        return true;
    if (!Run.FPowerOn)
        return false;
    if (!Run.StopStreaming()) {
        Run.StopDevice();
        return true;
    }

    TKvnByteArray id{};
    // One read fetches all six bytes, since DecideVersion needs the first to tell the two
    // identification layouts apart. If it fails, EventModeFallback decides whether a second
    // attempt is made.
    Run.ComRes = KorvanHidTool1.I2CRead(Adr.adr_ProductNumber, 6, id);
    if (Run.ComRes != 0) {
        if (!Run.EventModeFallback())
            return true;
        Run.ComRes = KorvanHidTool1.I2CRead(Adr.adr_ProductNumber, 6, id);
    }
    if (!Run.HandleRes()) {
        Run.RestartStreaming();
        return false;
    }

    Version = DecideVersion(id.data(), Firmware);
    // The variant must be set before controllerIdentified goes out, so that receivers find
    // Settings matching the new Version.
    Settings.SetVariant({Version.Proj_Marlowe, Version.ShowRxToTxPage});
    emit controllerIdentified();
    IDialogs &dialogs = IDialogs::current();
    const QString title = QStringLiteral("Korvan TPX7XX");

    if (Version.Verdict == vvOldEdition) {
        FWrongVersion = Version.FWrongVersion;
        if (Disp) {
            FWasDisp = true;
            startSequence();
            return true;
        }
        if (dialogs.ask(nullptr, title, Version.PromptText(WebAddress), IDialogs::Ok | IDialogs::Cancel) == IDialogs::Ok)
            startUpdate(Version.UpdateImage, Version.Model);
        else
            FAutoUpdateCancel = true;
        return true;
    }

    Run.EndCommsWindow();
    switch (Version.Verdict) {
    case vvUnsupported:
        dialogs.error(nullptr, QStringLiteral("Error"), VersionText::Unsupported);
        FUnsupportedDevice = true;
        return false;
    case vvNewer:
        dialogs.warn(nullptr, QStringLiteral("Warning"), Version.PromptText(WebAddress));
        break;
    case vvOutdated:
    case vvMinorUpdate: {
        const bool minor = Version.Verdict == vvMinorUpdate;
        // An outdated controller sends a version display through a new start. A minor update does
        // so only when nothing is streaming; during streaming the question is asked right here.
        if (Disp && (!minor || !Run.FIsStreaming)) {
            FWasDisp = true;
            startSequence();
            return true;
        }
        if (dialogs.ask(nullptr, title, Version.PromptText(WebAddress), IDialogs::Ok | IDialogs::Cancel) != IDialogs::Ok) {
            FAutoUpdateCancel = minor ? FWasDisp : true;
            break;
        }
        const bool keep = dialogs.ask(nullptr, title, VersionText::KeepSettings, IDialogs::Yes | IDialogs::No) == IDialogs::Yes;
        if (keep && !Version.UsesDefaultsImage()) {
            // The stream is paused already; the read's completion merges and updates.
            Run.FCombineHex = true;
            // FCombineHex has to be set before the read begins, because its completion uses it. If
            // the read cannot begin, the flag is taken back so that a later ordinary read does not
            // lead into an update.
            if (!Run.ReadAllVol(true)) {
                Run.FCombineHex = false;
                return false;
            }
            return true;
        }
        // UsesDefaultsImage has been evaluated by now, and UpdateImage already holds the chosen
        // path, so clearing the flags does not change which image is written.
        Version.FlagOldPD80 = Version.FlagOldPDS20 = false;
        startUpdate(Version.UpdateImage, Version.Model);
        return true;
    }
    // vvOldEdition has returned further up and is listed so that the switch names every verdict.
    case vvCurrent:
    case vvOldEdition:
        break;
    }

    // Reached with current firmware, after the warning about newer firmware and after a declined
    // update. CheckVersion stopped the stream for its read, so it is resumed here.
    if (Disp)
        emit showVersionDialog();
    Run.RestartStreaming();
    return true;
}

// Gives no result: StartImprinter leaves the outcome in FAutoUpdate on success and in
// FAutoUpdateCancel on failure, and startSequenceAfterPowerOff reads both.
void TTuningSession::startUpdate(const QString &image, const QString &model)
{
    StartImprinter(image, QStringLiteral("Updating ") + model + QStringLiteral(" Firmware..."));
}

// Launches Imprinter with an image and hands the CT over to it. True means the process was
// started, not that the firmware was written; AutoUpdateTimerTimer watches for the end. An empty
// FFlashPath counts as a failed launch, with no detail line because error stays empty.
bool TTuningSession::StartImprinter(const QString &image, const QString &updatingLine)
{
    QString error;
    const QString program = QDir(FFlashPath).filePath(QStringLiteral("Imprinter"));
    // Image and address go to Imprinter as two arguments, never through a shell.
    if (FFlashPath.isEmpty() || !ProgramStarter::start(program, {image, AddressText}, &error)) {
        line(QStringLiteral("Error launching Korvan Imprinter"), aError);
        if (!error.isEmpty())
            line(error, aError);
        FAutoUpdateCancel = true;
        return false;
    }
    FAutoUpdate = FAutoUpdateStart = true;
    KorvanHidTool1.ReleaseClaim(); // Imprinter takes the CT over
    // Nothing else of this program uses the CT until the update is over.
    StartEnabled = false;
    SettingsEnabled = false;
    line(updatingLine);
    AutoUpdateTimer.start();
    emit stateChanged();
    return true;
}

// Polls for the end of an update. The first tick is skipped to give Imprinter time to claim the
// CT; without that, a CT not yet taken would look like a finished update. While a claim holder is
// reported, the || keeps PowerOnDUT from being sent.
void TTuningSession::AutoUpdateTimerTimer()
{
    if (FAutoUpdateStart) {
        FAutoUpdateStart = false;
        return;
    }
    // The CT answers again once Imprinter has let it go.
    if (!KorvanHidTool1.ClaimHolder().isEmpty() || KorvanHidTool1.PowerOnDUT() != 0)
        return;
    // Power was switched on just to see whether the CT answers. It goes off again and FPowerOn is
    // cleared, so the next start begins from a controller without power.
    KorvanHidTool1.PowerOffDUT();
    AutoUpdateTimer.stop();
    FAutoUpdate = false;
    Run.FPowerOn = false;
    line(QStringLiteral("Firmware update completed!"));
    // The CT may have been unplugged during the update, so starting is offered only if it is
    // connected.
    StartEnabled = CTConnected;
    SettingsEnabled = true;
    emit stateChanged();
}

// Opens Imprinter without arguments for use by hand. Unlike StartImprinter, it keeps the claim,
// sets no update flags and starts no timer.
void TTuningSession::OpenImprinter()
{
    QString error;
    if (FFlashPath.isEmpty() || !ProgramStarter::start(QDir(FFlashPath).filePath(QStringLiteral("Imprinter")), {}, &error))
        line(QStringLiteral("Error launching Korvan Imprinter"), aError);
    else
        line(QStringLiteral("Korvan Imprinter opened"));
}

// Returns whether the register could be read, not whether a bootloader exists: 0xA5 and 0xEE both
// give true. While settings are loading it returns true without reading.
bool TTuningSession::CheckBootloader()
{
    if (Run.FLoadingSettings)
        return true;
    if (!Run.FPowerOn)
        return false;
    Run.StopStreaming();
    TKvnByteArray value{};
    Run.ComRes = KorvanHidTool1.I2CRead(Adr.adr_Bootloader, 1, value);
    const bool ok = Run.HandleRes();
    Run.EndCommsWindow();
    if (ok) {
        IDialogs &dialogs = IDialogs::current();
        if (value[0] == 0xA5) {
            line(QStringLiteral("Bootloader present"));
            dialogs.inform(nullptr, QStringLiteral("Information"), QStringLiteral("Bootloader present"));
        } else if (value[0] == 0xEE) {
            line(QStringLiteral("No bootloader present"));
            dialogs.inform(nullptr, QStringLiteral("Information"), QStringLiteral("No bootloader present"));
        } else {
            line(QStringLiteral("Error reading bootloader"), aError);
            dialogs.error(nullptr, QStringLiteral("Error"), QStringLiteral("Error reading bootloader"));
        }
    }
    // Matches the StopStreaming above and runs after a failed read too.
    Run.RestartStreaming();
    return ok;
}
