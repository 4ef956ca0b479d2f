#pragma once
// The programming thread: runs one phase of a programming run (SWIM loading, SWIM finishing
// or the bootloader transfer) through a HID tool of its own, attached to the window's CT list.
// It only reads the images the GUI thread prepared; its results are read by the GUI thread
// after finished().

#include "FirmwareImage.h"
#include "KvnTypes.h"

#include <QThread>

#include <atomic>

class TKorvanDevList;
class TKorvanHidTool;

enum TProgrammingPhase { ppSwimLoad = 0, ppFinish = 1 };

struct TDevThreadSetup
{
    TKorvanDevList *DevList = nullptr;
    int CurrentDeviceIndex = 0;
    QString SerialNumber;      // the CT the window selected; empty: by index
    int ReadThreadTimeout = 1500;
    int ReplyReadLimit = 25;

    TProgrammingPhase Phase = ppFinish;
    bool FBootloader = false;
    bool FBootloaderV2 = false;
    bool TargetIsTPX = true;
    bool ReadOutProtection = true;
};

class TDevThread : public QThread
{
    Q_OBJECT
public:
    // image: read during the run; OptionImage byte 0 is written (SWIM finishing).
    // abort: set by the GUI thread, polled here.
    TDevThread(const TDevThreadSetup &setup, TFirmwareImage &image, const std::atomic<bool> &abort,
               QObject *parent = nullptr);

    // Results, valid after finished().
    TKvnResult ThreadRes = 0;
    bool Aborted = false;
    bool BlankChip = false;
    quint16 DeviceChecksum = 0;
    quint16 DeviceEepromChecksum = 0;

    // Set by the window when it gives up on the thread (time-out): stops it at its next check
    // without touching the window's abort flag.
    std::atomic<bool> Kill{false};

    // Runs the phase on the calling thread with the given tool (tests, benchmarks).
    void RunPhase(TKorvanHidTool &tool);

signals:
    // One step of the progress bar.
    void ProgressStep();

protected:
    void run() override;

private:
    TKvnResult SwimLoad(TKorvanHidTool &tool);
    TKvnResult SwimFinish(TKorvanHidTool &tool);
    TKvnResult BootloaderTransfer(TKorvanHidTool &tool);
    bool AbortRequested();

    TDevThreadSetup m_setup;
    TFirmwareImage &m_image;
    const std::atomic<bool> &m_abort;
};

// SWIM helpers shared by the option-byte check on the GUI thread and the finishing phase.
namespace Swim {
TKvnResult UnlockDataMemory(TKorvanHidTool &tool);
TKvnResult EnableOptionWrite(TKorvanHidTool &tool, bool targetIsTPX);
}
