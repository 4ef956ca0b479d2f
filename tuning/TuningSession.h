#pragma once
// One debug-tool session: owns the CT list, the CT tool, the device component, the register
// address table and the tuning objects, and runs what the main window's commands ask for:
// CT arrival and removal, Start (power-up, identification, firmware decision and update,
// first settings read), Stop, Pause and Resume, the stream frame handler, closing. Windows
// observe it; it talks to the engineer through signals and the dialog interface.

#include "DeviceRun.h"
#include "FrameDecoder.h"
#include "FrameEvaluator.h"
#include "HexExport.h"
#include "KorvanDevList.h"
#include "KorvanHIDTool.h"
#include "KorvanTPX310.h"
#include "MemoryMap.h"
#include "RefreshThrottle.h"
#include "RegisterAddresses.h"
#include "ChannelMatrix.h"
#include "DataLogger.h"
#include "RegisterGroups.h"
#include "SettingsFile.h"
#include "SettingsModel.h"
#include "StreamRequest.h"
#include "VersionCheck.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class TTuningSession : public QObject
{
    Q_OBJECT
    friend class TSettingsFile; // a loaded file is distributed as a full read is
public:
    // programDir: where the memory map and firmware folders lie (beside the program).
    // backend nullptr: the process's HID backend.
    explicit TTuningSession(const QString &programDir, IHidBackend *backend = nullptr, QObject *parent = nullptr);
    ~TTuningSession() override;

    // ---- Owned objects ----
    TKorvanDevList KorvanDevList1;
    TKorvanHidTool KorvanHidTool1;
    TTPX310Device TPX310Device1;
    TMemoryMap MemoryMap;
    TRegisterAddressTable Adr;
    TStreamRequest Request;
    TDeviceRun Run;
    TDecodedFrame Frame;
    TFrameEvaluator Evaluator;
    TRefreshThrottle Throttle;
    TFirmwareFiles Firmware;
    TVersionDecision Version;
    TSettingsModel Settings;
    TRegisterGroups Groups;
    TChannelMatrix ChannelMatrix; // the channel grid's matrices; the scene and the data log read them
    TDataLogger DataLog;          // fed by the frame handler after the evaluation
    TSettingsFile Files{*this};   // settings files: the selected one, save and load
    THexExporter HexExporter{*this}; // "Export Hex", and the merge of an update keeping the settings

    // ---- Options the windows set ----
    bool ManualStart = false;       // the main window's "Manual Start"
    QString AddressText = QStringLiteral("74"); // the address dialog's text
    // Customer settings version read at the last full read, and the next one proposed.
    int CustomerVer1 = 0, CustomerVer2 = 0, NextCustomerVer1 = 0, NextCustomerVer2 = 0;
    QString WebAddress = QStringLiteral("https://www.korvan.example/support");

    // ---- Run values ----
    int FMaxTxs = 15, FMaxRxs = 10, MaxTxsView = 15, MaxRxsView = 10;
    QString FFlashPath;             // folder of Imprinter; empty when not found
    bool FAutoUpdate = false;
    bool FAutoUpdateStart = false;
    bool FAutoUpdateCancel = false;
    bool FWasDisp = false;
    bool FWrongVersion = false;
    bool FUnsupportedDevice = false;
    bool FClosing = false;
    bool SomeDataMissed = false;    // shown by the settings window
    bool DisplayTimerActive = false; // the gesture demo refreshes by its timer, not by frames

    // ---- What the main window shows ----
    QString CTLabel = QStringLiteral("No device(s) connected");
    bool CTConnected = false;
    bool StartEnabled = false;
    bool SettingsEnabled = true;
    bool StartCaptionStop = false;  // "Stop" instead of "Start"
    bool PauseEnabled = false;
    bool Starting() const { return m_starting; }

    // ---- Commands ----
    void StartButtonClick();
    void PauseButtonClick();
    bool CheckVersion(bool Disp);
    // The CT set up for the controller at the supply chosen last; every power-up goes
    // through here, whoever asks for it.
    TKvnResult SetupCT();
    // The CT's I2C master as the device component's settings say, with 16-bit register
    // addresses; false (and the error line) on a CT error.
    bool UpdateI2CSetup();
    // "Software Reset": the reset bit written, then the full read; when it completes the
    // configuration is written again if "Setup Complete" was ticked.
    enum TSoftwareResetResult { srStarted, srWriteFailed, srReadFailed };
    TSoftwareResetResult SoftwareReset();
    bool FSWResetSetup = false;
    bool CheckBootloader();
    void OpenImprinter();
    // Imprinter started on image with the address dialog's address, the update flags set and
    // the completion wait running; false (and the error line) when it could not be started.
    bool StartImprinter(const QString &image, const QString &updatingLine);
    void FindImprinter();
    // Stops every stream of this session and powers the controller off (program end).
    void FormClose();
    // The display refresh interval from now on ("Processing options").
    void SetProcessingOption(TProcessingOption option);
    // Ticks or unticks the three ALP stream selections and applies them at once, taken as
    // the selection in force (ALP data stream only while the ALP panel is shown).
    bool SetALPStreaming(bool on);
    // The whole stream selection word (StreamSel bits), applied and taken as in force the same way.
    bool SetStreamSelection(quint16 word);

    // The stream frame handler (the device component's OnStreaming).
    void TPX310Device1Streaming(quint16 Size, quint8 HIDToolID, const quint8 *Data);

    QTimer AutoUpdateTimer;

signals:
    void message(const QString &text, TKvnItemType type);
    void removeLastMessage();
    void stateChanged();
    // A decoded frame is due on screen (processing interval); elapsed: ms since the last one.
    void refreshDue(qint64 elapsedMs);
    // Every decoded frame (the draw buffer takes each one, not only the refreshed ones).
    void frameDecoded();
    // Identification shown in the version dialog (the settings window's "Korvan Version").
    void showVersionDialog();
    // The model-dependent pages follow the identified controller.
    void controllerIdentified();
    // The 676-byte settings image arrived and was applied (the settings window fills itself).
    void settingsImageRead();
    // A text for the settings window's change label ("Software reset occurred").
    void changeText(const QString &text);

private:
    void KorvanDevList1DeviceChange();
    void disconnectedWhileRunning();
    void startSequence();
    void startSequenceAfterPowerOff();
    void stopButton();
    void startUpdate(const QString &image, const QString &model);
    void AutoUpdateTimerTimer();
    void longReadCompleted();
    void UpdateAllVol();
    void finishStart();
    void finishSoftwareReset();
    void streamEndedByDevice(quint16 code);
    void line(const QString &text, TKvnItemType type = aInfo) { emit message(text, type); }
    bool ApplyStreamSelection();

    QElapsedTimer m_clock;
    bool m_starting = false;
    quint64 m_startGeneration = 0;
};
