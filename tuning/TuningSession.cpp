#include "TuningSession.h"

#include "Dialogs.h"
#include "ProgramStarter.h"
#include "Registry.h"
#include "SettingsImage.h"

#include <QDir>

TTuningSession::TTuningSession(const QString &programDir, IHidBackend *backend, QObject *parent)
    : QObject(parent),
      KorvanDevList1(nullptr, backend),
      Run(KorvanHidTool1, TPX310Device1, Adr, Request),
      Groups(Run, Adr, Settings, Request, Evaluator),
      ChannelMatrix(Settings)
{
    Settings.LoadControlDefaults();
    m_clock.start();
    KorvanHidTool1.setKorvanDevList(&KorvanDevList1);
    TPX310Device1.setHIDTool(&KorvanHidTool1);
    TPX310Device1.applyGuiDefaults();
    Frame.TSMax = 1500;

    // Drawing scales by the computed full scale from each read, write or load on.
    connect(&Groups, &TRegisterGroups::touchStrengthScaleChanged, this, [this](int tsMax) { Frame.TSMax = tsMax; });
    connect(this, &TTuningSession::stateChanged, this, [this] {
        Evaluator.FollowStreaming(Run.FIsStreaming);
        // A stopped, unpowered controller leaves the CT to other programs.
        if (!m_starting && !Run.FPowerOn && !Run.FIsStreaming && !Run.FIsPaused)
            KorvanHidTool1.ReleaseClaim();
    });
    connect(&Run, &TDeviceRun::message, this, &TTuningSession::message);
    connect(&DataLog, &TDataLogger::message, this, &TTuningSession::message);
    connect(&Run, &TDeviceRun::stateChanged, this, &TTuningSession::stateChanged);
    connect(&Run, &TDeviceRun::longReadCompleted, this, &TTuningSession::longReadCompleted);
    connect(&Run, &TDeviceRun::longReadFailed, this, [this] {
        m_starting = false;
        emit stateChanged();
    });
    TPX310Device1.OnStreaming = [this](quint16 size, quint8 id, const quint8 *data) {
        TPX310Device1Streaming(size, id, data);
    };
    TPX310Device1.OnStreamingDataMissed = [this](quint8) {
        SomeDataMissed = true;
        emit stateChanged();
    };
    TPX310Device1.OnStreamingError = [this](quint16 code) { streamEndedByDevice(code); };

    AutoUpdateTimer.setInterval(1000);
    connect(&AutoUpdateTimer, &QTimer::timeout, this, &TTuningSession::AutoUpdateTimerTimer);

    // The list raises its first device-change event once the event loop runs.
    KorvanDevList1.OnDeviceChange = [this](QObject *, bool) { KorvanDevList1DeviceChange(); };
    KorvanDevList1.Activate();

    Firmware = TFirmwareFiles::Build(QDir(programDir).filePath(QStringLiteral("TPX7XX Firmware")));
    if (MemoryMap.LoadMemoryMap(QDir(programDir).filePath(QStringLiteral("Memory Map/memorymapFinal.csv"))))
        Adr.LookupIdentification(MemoryMap);
    else
        line(MemoryMap.errorString(), aError);
    Throttle.setOption(poMedium, m_clock.elapsed());
    FindImprinter();
}

TTuningSession::~TTuningSession()
{
    KorvanDevList1.OnDeviceChange = nullptr;
    TPX310Device1.OnStreaming = nullptr;
    TPX310Device1.OnStreamingDataMissed = nullptr;
    TPX310Device1.OnStreamingError = nullptr;
}

void TTuningSession::FindImprinter()
{
    FFlashPath.clear();
    // The key must be named exactly so; the registry compares names without case.
    if (Registry::subKeys().contains(QStringLiteral("Korvan_Imprinter")))
        FFlashPath = Registry::readString(QStringLiteral("Korvan_Imprinter"), QStringLiteral("Install_Dir"));
}

// ---- CT arrival and removal ----

void TTuningSession::disconnectedWhileRunning()
{
    if (!Run.FIsStreaming && !Run.FIsPaused && !m_starting)
        return;
    ++m_startGeneration; // a start waiting on its timer ends here
    m_starting = false;
    Run.FIsStreaming = Run.FIsPaused = Run.FPowerOn = Run.FCTSetup = Run.FLongRead = Run.FStreamHeld = false;
    Run.FEventMode = false; // nothing is sent: the CT is gone
    StartCaptionStop = false;
    PauseEnabled = false;
    line(QStringLiteral("Streaming device disconnected!"), aError);
}

void TTuningSession::KorvanDevList1DeviceChange()
{
    const int n = KorvanDevList1.Count();
    if (n == 0) {
        disconnectedWhileRunning();
        CTLabel = QStringLiteral("No device(s) connected");
        CTConnected = false;
        StartEnabled = false;
        emit stateChanged();
        return;
    }
    if (!KorvanHidTool1.DeviceSelected() || !KorvanHidTool1.ReselectDevice()) {
        if (KorvanHidTool1.DeviceSelected())
            disconnectedWhileRunning(); // the selected CT is gone, another one is there
        KorvanHidTool1.SetCurrentDevice(0);
    }
    CTLabel = KorvanDevList1.HidDevices().Name.value(KorvanHidTool1.CurrentDeviceIndex);
    CTConnected = true;
    StartEnabled = !FAutoUpdate;
    emit stateChanged();
}

// ---- Stop, Pause, Resume ----

void TTuningSession::StartButtonClick()
{
    if (FAutoUpdate)
        return;
    if (StartCaptionStop || m_starting)
        stopButton();
    else
        startSequence();
}

void TTuningSession::stopButton()
{
    ++m_startGeneration;
    m_starting = false;
    StartCaptionStop = false;
    PauseEnabled = false;
    Run.ShowStoppedState();
    KorvanHidTool1.StopStreaming();
    KorvanHidTool1.PowerOffDUT();
    if (Run.FEventMode)
        Run.LeaveEventMode();
    emit stateChanged();
}

void TTuningSession::PauseButtonClick()
{
    if (!PauseEnabled)
        return;
    if (Run.FIsPaused) {
        Run.FIsPaused = false;
        if (!Run.RestartStreaming())
            Run.FIsPaused = true;
    } else if (Run.StopStreaming()) {
        Run.FIsPaused = true;
        Run.FStreamHeld = false; // Resume restarts it
    }
    emit stateChanged();
}

void TTuningSession::streamEndedByDevice(quint16 code)
{
    // The CT ended the stream itself (controller reset, brown-out or gone). Its layer still
    // counts the stream as running; a full stop frees it so that the next Start works.
    if (!Run.FPowerOn && !m_starting)
        return;
    const bool wasReading = Run.FLongRead;
    Run.StopDevice();
    // The CT has said the stream is over, so the stop command it refused leaves nothing to
    // wait for: the list's bookkeeping ends here, or the next read would never get its data.
    KorvanDevList1.releaseStreamingSlot(KorvanHidTool1.CurrentDevice());
    KorvanDevList1.endStream(quint8(KorvanHidTool1.LastDevID()));
    m_starting = false;
    StartCaptionStop = false;
    PauseEnabled = false;
    line(QStringLiteral("Streaming stopped by the device: ") + TKorvanHidTool::ErrorCodeToText(code), aError);
    if (wasReading)
        line(QStringLiteral("Error reading from device"), aError);
    emit stateChanged();
}

// ---- Stream frames ----

void TTuningSession::TPX310Device1Streaming(quint16 Size, quint8, const quint8 *Data)
{
    if (!Data || Size < 3)
        return;
    if (Run.DropAfterRestart())
        return;
    if ((Data[0] >> 4) != Run.FCTID)
        return;
    if (Run.FLongRead) {
        Run.TakeLongReadPacket(Data, Size);
        return;
    }
    if (!Run.FIsStreaming || Run.FIsPaused)
        return;
    const TDecodeParams params{Run.XResolution, Run.YResolution, Settings.FTrackpadTarget};
    if (!DecodeFrame(Data, Size, Request, params, Frame))
        return;
    emit frameDecoded();
    Evaluator.Variant = Version.Proj_Marlowe ? gvMarlowe : gvStandard;
    Evaluator.ProcessFrame(Frame, Request.GesturesActive);
    // The display shows this frame's indications along with its values.
    qint64 elapsed = 0;
    if (!DisplayTimerActive && Throttle.frame(m_clock.elapsed(), &elapsed))
        emit refreshDue(elapsed);
    DataLog.FrameHook(Frame, Settings);
}

// ---- Settings image ----

void TTuningSession::longReadCompleted()
{
    if (Run.FCombineHex) {
        Run.FCombineHex = false;
        // The start ends here: the update takes over, or the engineer starts again.
        m_starting = false;
        Run.FStartup = Run.FStartupRead = false;
        HexExporter.ExportAllNonVolHex(true);
        emit stateChanged();
        return;
    }
    if (Run.FExportNonVolHex) {
        Run.FExportNonVolHex = false;
        HexExporter.ExportAllNonVolHex(false);
        emit stateChanged();
        return;
    }
    if (Run.DoSaveSettings) {
        Run.DoSaveSettings = false;
        Files.SaveSettingsNonVol();
        return;
    }
    if (Run.FExportNonVol) {
        Run.FExportNonVol = false;
        HexExporter.ExportAllNonVolText();
        emit stateChanged();
        return;
    }
    if (Run.FExportNonVolHex || Run.DoSaveSettings || Run.FExportNonVol) {
        Run.FExportNonVolHex = Run.DoSaveSettings = Run.FExportNonVol = false;
        return;
    }
    UpdateAllVol();
}

void TTuningSession::UpdateAllVol()
{
    // Nothing is written back while the model takes the controller's values.
    Run.FGuiUpdate = Run.FLoadingSettings = true;
    SettingsImage::UpdateAllVol(Settings, Run.FAllNonVol.data(), TDeviceRun::FLongReadLength, Adr, &CustomerVer1,
                                &CustomerVer2);
    if (Run.FStartup)
        FieldCodecs::NextCustomerVersion(CustomerVer1, CustomerVer2, &NextCustomerVer1, &NextCustomerVer2);
    Run.XResolution = Settings.Field(u"XY.XResolution");
    Run.YResolution = Settings.Field(u"XY.YResolution");
    const int touches = Settings.Field(u"XY.TotalMultitouches");
    if (touches >= 0 && touches <= MaxTouches)
        Run.MaxMultiTouches = touches;
    if (!Groups.FollowEventMode()) {
        Run.FGuiUpdate = Run.FLoadingSettings = false;
        m_starting = false;
        emit stateChanged();
        return;
    }
    Groups.UpdateTSMax();
    Request.SetupStreaming(Settings.FCurSetup(), Run.MaxMultiTouches, Adr);
    Settings.ResetDefault();
    emit settingsImageRead();
    if (Run.FStartupRead) {
        line(QStringLiteral("Device Startup completed!"));
        Run.FStartupRead = false;
    }
    Run.FGuiUpdate = Run.FLoadingSettings = false;
    if (!Run.DoLoadSettings)
        Run.RestartStreaming();
    if (Run.FStartup)
        finishStart();
    else if (Evaluator.FSWReset)
        finishSoftwareReset();
    emit stateChanged();
}

TTuningSession::TSoftwareResetResult TTuningSession::SoftwareReset()
{
    Settings.SetCommandBit(*FieldCodecs::FindField(u"Control.SoftwareReset"), true);
    if (!Groups.WriteSysControl(false))
        return srWriteFailed;
    FSWResetSetup = Settings.Field(u"Control.SetupComplete") == 1;
    Evaluator.FSWReset = true;
    if (!Run.ReadAllVol(false)) {
        Evaluator.FSWReset = false;
        return srReadFailed;
    }
    return srStarted;
}

void TTuningSession::finishSoftwareReset()
{
    if (FSWResetSetup) {
        Settings.SetField(u"Control.SetupComplete", 1);
        if (!Groups.WriteConfSettings()) {
            Run.StopDevice();
            line(QStringLiteral("Error writing to Control settings!"), aError);
        } else {
            Settings.SetFromDevice(TSettingsArray::Control, Settings.FCurControlStates());
        }
    }
    emit changeText(QStringLiteral("Software reset occurred"));
    Evaluator.AckReset = false;
    // The reset was the one asked for; a later one that nobody asked for warns again.
    Evaluator.FSWReset = false;
    FSWResetSetup = false;
}

void TTuningSession::finishStart()
{
    Run.FStartup = false;
    m_starting = false;
    if (ManualStart) {
        // The controller's configuration stays as read; only the box shows it unfinished.
        Settings.SetField(u"Control.SetupComplete", 0);
    } else {
        Settings.SetField(u"Control.SetupComplete", 1);
        if (!Groups.WriteConfSettings()) {
            Run.StopDevice();
            line(QStringLiteral("Error writing to Control settings!"), aError);
            return;
        }
    }
    // The configuration boxes show the control bytes as they now stand, unchanged.
    Settings.SetFromDevice(TSettingsArray::Control, Settings.FCurControlStates());
}

// ---- Display options ----

void TTuningSession::SetProcessingOption(TProcessingOption option) { Throttle.setOption(option, m_clock.elapsed()); }

bool TTuningSession::SetALPStreaming(bool on)
{
    for (const char16_t *f : {u"Stream.ALPCounts", u"Stream.ALPLTA", u"Stream.ALPProxStatus"})
        Settings.SetField(f, on ? 1 : 0);
    return ApplyStreamSelection();
}

bool TTuningSession::SetStreamSelection(quint16 word)
{
    Settings.SetElement(TSettingsArray::Setup, 0, word & TSettingsFile::StreamSetupMask);
    return ApplyStreamSelection();
}

bool TTuningSession::ApplyStreamSelection()
{
    // While a settings file is applied nothing is paused or restarted; the request follows.
    bool ok = true;
    if (Run.FLoadingSettings)
        Request.SetupStreaming(Settings.FCurSetup(), Run.MaxMultiTouches, Adr);
    else
        ok = Groups.ApplyStreamSetup(Settings.FCurSetup());
    if (ok)
        Settings.SetFromDevice(TSettingsArray::Setup, Settings.Current(TSettingsArray::Setup));
    return ok;
}

// ---- Closing ----

void TTuningSession::FormClose()
{
    FClosing = true;
    ++m_startGeneration;
    AutoUpdateTimer.stop();
    const int count = KorvanDevList1.Count();
    for (int i = 0; i < count; ++i) {
        if (!KorvanHidTool1.SetCurrentDevice(i))
            continue;
        if (KorvanDevList1.isDeviceStreaming(KorvanHidTool1.CurrentDevice())) {
            TPX310Device1.StopStreaming();
            TPX310Device1.PowerOff();
        }
    }
    if (Run.FEventMode) {
        KorvanHidTool1.EventMode(false);
        KorvanHidTool1.SetupComms(ctI2C, csFast);
    }
}
