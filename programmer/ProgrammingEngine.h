#pragma once
// The programming sequences of Imprinter on the GUI thread: SWIM identification, bootloader
// entry, the programming run with its retries, time-out and abort, the checksum of the
// programmed application, and the file check. The phases that move the image run on a
// TDevThread. Everything the user sees leaves through signals; the window only shows it.
// The waits of a sequence (supplies settling, the bootloader storing its checksum) are timer
// steps, never sleeps: the window stays responsive, and a sequence that waits ends through
// its callback or signal. A command given while a sequence waits runs after it, so commands
// on the CT never interleave.

#include "DevThread.h"
#include "FirmwareImage.h"
#include "HexLoader.h"
#include "KvnTypes.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>

class QWidget;
class TKorvanHidTool;
class TTPX310Device;

// How an unattended run ended; the exit code of the process (see docs/imprinter.md).
enum TAutoUpdateExit {
    aeCompleted = 0,          // "Auto Update Completed"
    aeProgrammingFailed = 1,  // "Error during auto update!": attempts used up, verification, time-out
    aeFileFailed = 2,         // the file is missing or refused ("Error during auto update...")
    aeNoBootloader = 3,       // no CT, no bootloader at the address
    aeAborted = 4,            // "Programming aborted!", or closed before the run ended
    aeInvalidAddress = 5      // the address argument is no address
};

// Buttons and the address menu item, as the sequences leave them.
struct TProgrammerControls
{
    QString ProgramCaption = QStringLiteral("Program");
    bool ProgramEnabled = false;
    bool ConnectEnabled = false;
    bool CalcEnabled = false;
    bool AddressItemEnabled = true;
};

class TProgrammingEngine : public QObject
{
    Q_OBJECT
public:
    TProgrammingEngine(TKorvanHidTool &tool, TTPX310Device &device, QObject *parent = nullptr);
    ~TProgrammingEngine() override;

    // ---- Settings the window keeps current ----
    QWidget *DialogParent = nullptr;
    bool FAutoUpdate = false;
    bool FDX400 = false;
    bool FBootloaderMode = true;    // "Bootloader" selected in the mode group
    bool FVoltage18 = false;        // "Voltage Select": 1.8V ticked
    int FAddress = 0x74;
    int FCurAddress = 0x74;
    int FBootloaderAddress = 0x34;
    bool FAddressChange = false;
    bool FAddressChanged = false;
    bool FAddressError = false;
    QString FFileName;
    bool FFileLoaded = false;
    // Asked when "Program" is pressed without a file; true when a file was accepted.
    std::function<bool()> RequestFile;

    // ---- Device state ----
    bool FBootloader = false;
    bool FBootloaderV2 = false;
    bool TargetIsTPX = true;
    int FRetryCounter = 0;
    bool FIsRetry = false;

    // ---- Timing (tests and benchmarks shorten them) ----
    int ProgrammingTimeoutMs = 15000;
    int RetryDelayMs = 100;
    int StoreWaitMs = 100;
    int SwimPowerWaitMs = 100;
    int EntryPowerWaitMs = 5;

    TFirmwareImage Image;
    THexLoader Loader;

    const TProgrammerControls &Controls() const { return m_controls; }
    void SetControls(const TProgrammerControls &controls);
    QString StatusText() const { return m_statusText; }
    bool StatusIsError() const { return m_statusError; }
    void SetStatus(const QString &text, bool error);

    bool IsProgramming() const { return m_isProgramming; }
    // The CT is in use outside the window's reach: a programming thread exists (also one given
    // up after a time-out that has not ended), or a sequence waits for its next step.
    bool ThreadBusy() const;
    // Bootloader entry succeeded at the last attempt.
    bool LastEntryFound() const { return FBootloader; }

    // "Connect To Device" (SWIM identification).
    void ConnectToDevice();
    // "Enter Bootloader" (verbose) or a quiet entry; done(found) when it is over.
    void EnterBootloader(bool verbose, std::function<void(bool found)> done = {});
    // "Program": starts a run, or aborts the one under way.
    void ProgramClick();
    void Abort();
    // "Calculate Checksum"; done() when it is over.
    void CalculateChecksum(std::function<void()> done = {});
    // The unattended run (Imprinter's command line, tpxctl flash) in the bootloader mode:
    // entry, the file's check, the run with its retries; AutoUpdateEnded(exit code) at the
    // end. FAutoUpdate must be set.
    void RunUnattended(const QString &fileName);
    // Checks a file the user picked for the current mode; adds the loader's lines.
    bool CheckFile(const QString &fileName);
    // Clears the mode-dependent state (mode selection).
    void ClearBootloaderFlags();
    void PowerOffBoth();
    // Waits for a thread given up after a time-out: the CT must not see two users at once.
    void WaitForStaleThreads();
    void StopTimeoutTimer() { m_timeoutTimer.stop(); }

    // Texts for the unattended lines after a failed run.
    enum TRunEnd { reSuccess, reFailure, reFileFailure };

signals:
    void Message(const QString &text, TKvnItemType type);
    void StatusChanged(const QString &text, bool error);
    void ControlsChanged();
    void ProgressSetup(int maximum, int step);
    void ProgressStep();
    void ProgressFill();
    // A run ended (after its lines were added).
    void RunEnded(bool success);
    // Unattended: the run is over and the window may close in 3 s; exitCode is a
    // TAutoUpdateExit.
    void AutoUpdateEnded(int exitCode);
    // An unattended run accepted its file (the window shows its name).
    void UnattendedFileAccepted(const QString &fileName);

private:
    void Add(const QString &text, TKvnItemType type = aInfo) { emit Message(text, type); }
    void AddError(const QString &text) { emit Message(text, aError); }
    void ChangeControls(const std::function<void(TProgrammerControls &)> &change);
    TKvnResult SetVoltage();
    // Claims the selected CT for this program; false, with the error line, while another has it.
    bool ClaimCT();
    bool SwimIdentify();
    // The next step of the sequence under way, after ms on the event loop.
    void After(int ms, std::function<void()> step);
    // While a sequence outside a run waits, a new command is kept until it has ended.
    bool DeferWhileWaiting(std::function<void()> command);
    void RunDeferred();
    void BootloaderEntry(bool verbose, std::function<void(bool found)> then);
    bool BootloaderEntryPowered(bool verbose);
    void ReadApplicationChecksum();
    void StartRun(bool retry);
    void PrepareAndLoad();
    TKvnResult OptionByteCheck();
    void StartPhase(TProgrammingPhase phase);
    void PhaseEnded(TDevThread *thread);
    void SwimLoadEnded(TDevThread *thread);
    void FinishEnded(TDevThread *thread);
    void StoreChecksum(int attempt, quint16 deviceChecksum);
    void FailedAttempt(TKvnResult result, bool optionCause);
    void EndRun(TRunEnd end);
    void EndAborted();
    void ProgrammingTimeout();
    void RestoreButtons();
    THexCheckMode RunMode() const;

    TKorvanHidTool &m_tool;
    TTPX310Device &m_device;
    TProgrammerControls m_controls;
    QString m_statusText;
    bool m_statusError = false;
    bool m_isProgramming = false;
    std::atomic<bool> m_abort{false};
    QPointer<TDevThread> m_thread;      // the phase under way
    QList<QPointer<TDevThread>> m_stale; // given up after a time-out, still ending
    TProgrammingPhase m_phase = ppFinish;
    QTimer m_timeoutTimer;
    QTimer m_retryTimer;
    QTimer m_stepTimer;
    std::function<void()> m_nextStep;
    bool m_waiting = false; // an entry or checksum sequence outside a run is under way
    QList<std::function<void()>> m_deferred;
};

// "%02X" / "%04X".
QString Hex2(int value);
QString Hex4(int value);
