/*
 * Carries out one phase of a programming run on its own thread and leaves the outcome in public
 * result fields. run builds a private CT list and HID tool, picks the CT and calls RunPhase, which
 * chooses between SWIM loading, SWIM finishing and the bootloader transfer. Each phase stops at
 * the first non-zero device result and polls for an abort between steps. An abort returns 0 from
 * the phase, and RunPhase turns that into a time-out.
 */
#include "DevThread.h"

#include "KorvanDevList.h"
#include "KorvanHIDTool.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int SwimBlock = 16;
constexpr int SwimEepromBlocks = 40;
constexpr int SwimUnsteppedBlocks = 59;
constexpr int BootWriteBlock = 64;
constexpr int BootWriteBlocks = 240;
constexpr int BootReadBlock = 32;
constexpr int BootReadBlocks = 480;
constexpr int FlashCheckBytes = 20;
} // namespace

namespace Swim {

// Both values go to the same address, 0xAE first; the second is sent only when the first write
// succeeded.
TKvnResult UnlockDataMemory(TKorvanHidTool &tool)
{
    TKvnByteArray data{};
    data[0] = 0xAE;
    if (TKvnResult r = tool.WOTF(1, 0x5064, data))
        return r;
    data[0] = 0x56;
    return tool.WOTF(1, 0x5064, data);
}

// The target decides the address and length: a TPX takes the single byte 0x80 at 0x5051, other
// targets take 0x80 and its complement 0x7F from 0x505B.
TKvnResult EnableOptionWrite(TKorvanHidTool &tool, bool targetIsTPX)
{
    TKvnByteArray data{};
    data[0] = 0x80;
    if (targetIsTPX)
        return tool.WOTF(1, 0x5051, data);
    data[1] = 0x7F;
    return tool.WOTF(2, 0x505B, data);
}

} // namespace Swim

// The setup is copied, but image and abort are held by reference, so both must outlive the thread.
TDevThread::TDevThread(const TDevThreadSetup &setup, TFirmwareImage &image, const std::atomic<bool> &abort,
                       QObject *parent)
    : QThread(parent), m_setup(setup), m_image(image), m_abort(abort)
{
}

// Latches: once either flag has been seen, Aborted stays set until the next RunPhase, even if the
// flag is cleared meanwhile.
bool TDevThread::AbortRequested()
{
    if (m_abort.load() || Kill.load())
        Aborted = true;
    return Aborted;
}

void TDevThread::run()
{
    if (!m_setup.Backend) {
        ThreadRes = kvnHardwareNotFound;
        return;
    }
    // A snapshot of the CTs present now: the list is never activated and never rescans (a
    // rescan would run on this thread's event loop, which does not run). A CT that goes away
    // meanwhile fails its next transaction, as it would with the window's list.
    TKorvanDevList list(nullptr, m_setup.Backend);
    QObject::disconnect(m_setup.Backend, nullptr, &list, nullptr);
    TKorvanHidTool tool;
    tool.setKorvanDevList(&list);
    tool.ReadThreadTimeout = m_setup.ReadThreadTimeout;
    tool.ReplyReadLimit = m_setup.ReplyReadLimit;
    // The path is tried first, as an index can point to another CT in this separate list. A path
    // that is not listed falls through to the serial number, and to the index only when there is
    // no serial number.
    const int byPath = SelectDevice(list, m_setup);
    if (byPath >= 0)
        tool.SetCurrentDevice(byPath);
    else if (!m_setup.SerialNumber.isEmpty())
        tool.SetCurrentSerial(m_setup.SerialNumber);
    else
        tool.SetCurrentDevice(m_setup.CurrentDeviceIndex);
    RunPhase(tool);
}

int TDevThread::SelectDevice(const TKorvanDevList &list, const TDevThreadSetup &setup)
{
    if (setup.DevicePath.isEmpty())
        return -1;
    const QList<TKorvanHidDevice *> &objects = list.HidDevices().Object;
    for (int i = 0; i < objects.size(); ++i)
        if (objects[i]->info().path == setup.DevicePath)
            return i;
    return -1;
}

void TDevThread::RunPhase(TKorvanHidTool &tool)
{
    ThreadRes = 0;
    Aborted = false;
    BlankChip = false;
    if (m_setup.FBootloader)
        ThreadRes = BootloaderTransfer(tool);
    else if (m_setup.Phase == ppSwimLoad)
        ThreadRes = SwimLoad(tool);
    else
        ThreadRes = SwimFinish(tool);
    // A phase that ends without a device result reports a time-out.
    if (Aborted && ThreadRes == 0)
        ThreadRes = kvnTimeout;
}

TKvnResult TDevThread::SwimLoad(TKorvanHidTool &tool)
{
    TKvnByteArray block{};
    // Counts whole blocks of 16 bytes; a shorter remainder would not be loaded.
    const int blocks = m_image.ProgramLength / SwimBlock;
    for (int i = 0; i < blocks; ++i) {
        if (AbortRequested())
            return 0;
        std::memcpy(block.data(), m_image.ProgramImage.data() + SwimBlock * i, SwimBlock);
        if (TKvnResult r = tool.LoadBuffer(quint16(SwimProgramBase + SwimBlock * i), SwimBlock, block))
            return r;
        // The last 59 blocks give no progress step: 100 blocks make 41 steps.
        if (i < blocks - SwimUnsteppedBlocks)
            emit ProgressStep();
    }
    if (!m_setup.TargetIsTPX) {
        // 40 blocks of 16 bytes, 640 in all, also without progress steps.
        for (int i = 0; i < SwimEepromBlocks; ++i) {
            if (AbortRequested())
                return 0;
            std::memcpy(block.data(), m_image.EepromImage.data() + SwimBlock * i, SwimBlock);
            if (TKvnResult r = tool.LoadBuffer(quint16(EepromBase + SwimBlock * i), SwimBlock, block))
                return r;
        }
    }
    return 0;
}

TKvnResult TDevThread::SwimFinish(TKorvanHidTool &tool)
{
    // The unlock and the option write enable must both succeed before the option bytes are
    // touched.
    const bool tpx = m_setup.TargetIsTPX;
    if (TKvnResult r = Swim::UnlockDataMemory(tool))
        return r;
    if (TKvnResult r = Swim::EnableOptionWrite(tool, tpx))
        return r;
    TKvnByteArray read{};
    if (TKvnResult r = tool.ROTF(OptionByteCount, OptionBase, read))
        return r;
    if (AbortRequested())
        return 0;

    // Changes the shared image itself, so the GUI thread finds the new byte there after the run.
    // Without protection the byte goes out as the image has it.
    if (m_setup.ReadOutProtection)
        m_image.OptionImage[0] = tpx ? 0xAA : 0x00;
    TKvnByteArray options{};
    std::copy_n(m_image.OptionImage.begin(), OptionByteCount, options.begin());
    if (TKvnResult r = tool.WOTF(OptionByteCount, OptionBase, options))
        return r;
    // Reads the option bytes back, since a write that reported success may still not have taken.
    if (TKvnResult r = tool.ROTF(OptionByteCount, OptionBase, read))
        return r;
    if (!std::equal(options.begin(), options.begin() + OptionByteCount, read.begin())) {
        return kvnTimeout; // no device result: the option bytes did not take
    }
    if (AbortRequested())
        return 0;

    if (TKvnResult r = tool.SwimEnterTM())
        return r;
    if (TKvnResult r = tool.ROTF(FlashCheckBytes, SwimProgramBase, read))
        return r;
    // True only when all 20 bytes read as zero. It is a result for the window and does not end the
    // phase.
    BlankChip = std::all_of(read.begin(), read.begin() + FlashCheckBytes, [](quint8 b) { return b == 0; });
    if (AbortRequested())
        return 0;

    if (TKvnResult r = tool.SwimExit(DeviceChecksum, DeviceEepromChecksum))
        return r;
    tool.PowerOffDUT();
    tool.PowerOffPSU();
    return 0;
}

TKvnResult TDevThread::BootloaderTransfer(TKorvanHidTool &tool)
{
    TKvnByteArray block{};
    // 240 blocks of 64 bytes cover 15360 bytes, the same range that 480 reads of 32 bytes compare
    // later.
    for (int i = 0; i < BootWriteBlocks; ++i) {
        const int index = BootWriteBlock * i;
        std::memcpy(block.data(), m_image.ProgramImage.data() + index, BootWriteBlock);
        if (TKvnResult r = tool.WriteLongBuffer(2, quint16(BootProgramBase + index), BootWriteBlock, block))
            return r;
        emit ProgressStep();
        if (AbortRequested())
            return 0;
    }

    // The first generation is asked for a checksum with command 0x03 instead of being read back.
    if (!m_setup.FBootloaderV2) {
        block.fill(0);
        block[0] = 0x03;
        if (TKvnResult r = tool.CommsWrite(quint8(1), block))
            return r;
        TKvnByteArray answer{};
        if (TKvnResult r = tool.CommsRead(2, answer))
            return r;
        // High byte first: 0x12 and 0x34 give 0x1234.
        DeviceChecksum = quint16((answer[0] << 8) | answer[1]);
        return 0;
    }

    // Second generation: read the application back and compare it with the image.
    TKvnByteArray address{};
    TKvnByteArray answer{};
    bool same = true;
    for (int i = 0; i < BootReadBlocks; ++i) {
        const int index = BootReadBlock * i;
        const int target = BootProgramBase + index;
        address[0] = 0x01;
        address[1] = quint8(target >> 8);
        address[2] = quint8(target);
        if (TKvnResult r = tool.I2CRead(quint8(3), address, BootReadBlock, answer))
            return r;
        // A mismatch is only noted, so the loop runs on and the progress steps still add up to 720
        // for both passes.
        if (!std::equal(answer.begin(), answer.begin() + BootReadBlock, m_image.ProgramImage.begin() + index))
            same = false;
        emit ProgressStep();
        if (AbortRequested())
            return 0;
    }
    // Must come before the info block is written: that block goes out only after the whole
    // application has compared equal.
    if (!same)
        return kvnTimeout;

    std::copy_n(m_image.BootInfoBlock.begin(), BootInfoBlockSize, block.begin());
    if (TKvnResult r = tool.WriteLongBuffer(2, quint16(BootInfoBlockStart), BootInfoBlockSize, block))
        return r;
    // Two reads of 32 bytes check the block. No abort is polled from its writing to here, so an
    // abort cannot leave it written but unchecked.
    for (int half = 0; half < 2; ++half) {
        const int target = BootInfoBlockStart + BootReadBlock * half;
        address[0] = 0x01;
        address[1] = quint8(target >> 8);
        address[2] = quint8(target);
        if (TKvnResult r = tool.I2CRead(quint8(3), address, BootReadBlock, answer))
            return r;
        if (!std::equal(answer.begin(), answer.begin() + BootReadBlock,
                        m_image.BootInfoBlock.begin() + BootReadBlock * half))
            return kvnTimeout;
    }
    // Taken from the image, which the comparison above has just shown to equal the device's copy.
    DeviceChecksum = quint16((m_image.BootInfoBlock[6] << 8) | m_image.BootInfoBlock[7]);
    return 0;
}
