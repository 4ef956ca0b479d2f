#pragma once
// The programming thread: runs one phase of a programming run (SWIM loading, SWIM finishing
// or the bootloader transfer) through a HID tool and a CT list of its own, so that it shares
// no mutable state with the window's list, which rescans on the GUI thread at any hot-plug.
// It only reads the images the GUI thread prepared; its results are read by the GUI thread
// after finished().

#include "FirmwareImage.h"
#include "KvnTypes.h"

#include <QThread>

#include <atomic>

class IHidBackend;
class TKorvanDevList;
class TKorvanHidTool;

enum TProgrammingPhase { ppSwimLoad = 0, ppFinish = 1 };

struct TDevThreadSetup
{
    // The HID layer of the window's list; the thread enumerates it once when it starts.
    IHidBackend *Backend = nullptr;
    // The CT the window selected: its HID path (never reused by another device), else its
    // serial number, else its index.
    QString DevicePath;
    QString SerialNumber;
    int CurrentDeviceIndex = 0;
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
    // Index of the selected CT in the thread's own list by its HID path, -1 if not listed.
    static int SelectDevice(const TKorvanDevList &list, const TDevThreadSetup &setup);

    TDevThreadSetup m_setup;
    TFirmwareImage &m_image;
    const std::atomic<bool> &m_abort;
};

// SWIM helpers shared by the option-byte check on the GUI thread and the finishing phase.
namespace Swim {
TKvnResult UnlockDataMemory(TKorvanHidTool &tool);
TKvnResult EnableOptionWrite(TKorvanHidTool &tool, bool targetIsTPX);
}
