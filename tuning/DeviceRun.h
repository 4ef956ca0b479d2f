#pragma once
// The run state of the debug tool and the primitives every device operation is built from:
// power check, result handling, closing the controller's communication window, the
// event-mode fallback, pausing and restarting the stream, the full stop; the register
// transfers with their skip, power, pause and end rules; and the full settings read that
// arrives through the stream. Widget-free: lines for the message list and state changes
// leave as signals.

#include "KvnTypes.h"
#include "StreamRequest.h"

#include <QObject>
#include <QTimer>

class TKorvanHidTool;
class TTPX310Device;
class TRegisterAddressTable;

class TDeviceRun : public QObject
{
    Q_OBJECT
public:
    TDeviceRun(TKorvanHidTool &tool, TTPX310Device &device, const TRegisterAddressTable &adr,
               const TStreamRequest &request, QObject *parent = nullptr);

    // ---- Run-state flags ----
    bool FPowerOn = false;
    bool FIsStreaming = false;
    bool FIsPaused = false;
    bool FStartup = false;
    bool FStreamingRestart = false;
    int FStreamingRestartCount = 0;
    bool FLoadingSettings = false;
    bool FGuiUpdate = false;
    bool FEventMode = false;
    bool FLongRead = false;
    bool FExportNonVol = false;
    bool FExportNonVolHex = false;
    bool FCombineHex = false;
    bool DoSaveSettings = false;
    bool DoLoadSettings = false;
    bool FCTSetup = false;
    // The CT's stream is stopped for a transfer and not yet restarted; a nested pause leaves
    // it so, and the restart that ends the transfer clears it.
    bool FStreamHeld = false;
    TKvnResult ComRes = 0;
    quint8 FCTID = 0; // the CT ID the stream frames must carry (CT setup window)

    // ---- Values the device's settings decide ----
    int MaxMultiTouches = 2;   // touch records requested in the stream
    int XResolution = 768;     // relative-cursor clamping
    int YResolution = 1024;
    int TSMax = 1500;          // touch-strength full scale for drawing

    // ---- Primitives ----
    bool CommsChecks();
    bool HandleRes();
    bool EventModeFallback();
    bool EndCommsWindow();
    bool StopStreaming();
    // A failed restart leaves the stream stopped (unless the CT streams already): the run
    // shows it paused, so that Resume starts it again.
    bool RestartStreaming();
    // Pauses for a transfer of several steps; *paused tells whether this call stopped the
    // stream (so that the transfer restarts it). False when the stream could not be stopped.
    bool PauseForTransfer(bool *paused);
    // A read that failed after its own pause: the stream stays stopped, and the run shows it
    // paused.
    void KeepPausedAfterFailure(bool paused);
    void StopDevice();
    void ShowStreamingState();
    void ShowStoppedState();
    // Leaves event mode (EventMode off, plain I2C, WaitForRdy) when it is on.
    void LeaveEventMode();

    // The controller's supply, 1.8 V or 3.3 V: the device component keeps it for every later
    // set-up of the CT; SetDUTSupply also switches the CT to it at once.
    static constexpr double LowDUTVoltage = 1.8;
    void SelectDUTVoltage(bool low);
    bool SetDUTSupply(bool low);

    // True when the frame falls to the restart filter: the first six frames after every
    // restart are dropped.
    bool DropAfterRestart();

    // ---- Register transfers ----
    // Transfer rules of one operation.
    struct TRules
    {
        bool Skip = true;  // returns true at once while settings are loaded
        bool Pause = false;
        bool End = false;  // close the communication window afterwards
    };
    // One CommsWrite: address high, low, then the values (count + 2 <= 32 bytes).
    bool WriteRegisters(quint16 address, const quint8 *values, int count, TRules rules);
    // WriteLongBuffer of count values at the address.
    bool WriteLong(quint16 address, const quint8 *values, int count, TRules rules);
    // I2CReads of at most 32 bytes each into out; reads skip power check and pause while the
    // window is filled from a full read. False, with out untouched, when nothing or not all
    // was read.
    bool ReadRegisters(quint16 address, int count, quint8 *out, TRules rules);
    static constexpr int ChunkSize = 32;

    // ---- Full settings read ----
    static constexpr int FLongReadLength = 676;
    static constexpr int FLongReadPackets = 22;
    static constexpr int FLongReadRes = 4;
    int FLongReadCount = 0;
    bool FStartupRead = false;
    TKvnByteArray FAllNonVol{};
    // Data that stop arriving end the read after this long without a packet.
    int LongReadTimeoutMs = 3000;

    bool ReadAllVol(bool startup);
    // A frame or packet delivered while FLongRead is set; true when it completed the image.
    bool TakeLongReadPacket(const quint8 *data, int size);

signals:
    void message(const QString &text, TKvnItemType type);
    // Flags or captions the window shows changed.
    void stateChanged();
    // The display update timer must stop (a stop) or may run again (a restart).
    void displayTimerWanted(bool on);
    void longReadCompleted();
    // The long read failed (command refused twice, or its data stopped); the device is stopped.
    void longReadFailed();

private:
    bool pauseFor(const TRules &rules, bool *paused);
    void finishTransfer(const TRules &rules, bool paused);
    void longReadTimedOut();

    TKorvanHidTool &m_tool;
    TTPX310Device &m_device;
    const TRegisterAddressTable &m_adr;
    const TStreamRequest &m_request;
    QTimer m_longReadTimer;
    TKvnByteArray m_buf{};
};
