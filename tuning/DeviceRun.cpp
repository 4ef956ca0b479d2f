/*
 * Carries out register transfers on the device and keeps the streaming, pause and power flags in
 * step with them. A transfer checks the power, holds a running stream if its rules ask for that,
 * moves the bytes through m_buf, then ends the communication window and restarts the stream.
 * Results of m_tool calls go to ComRes, where HandleRes reports a failure. A long read works
 * differently: ReadAllVol starts it, TakeLongReadPacket collects its packets, and a timer ends it
 * when they stop coming. If the controller does not answer, EventModeFallback tries event mode and
 * stops the device if that fails too.
 */
#include "DeviceRun.h"

#include "KorvanHIDTool.h"
#include "KorvanTPX310.h"
#include "RegisterAddresses.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr quint8 StatusEventPacket = 0xB;
constexpr TKvnResult AlreadyStreaming = 0x0008; // the CT's "Device already streaming"
}

TDeviceRun::TDeviceRun(TKorvanHidTool &tool, TTPX310Device &device, const TRegisterAddressTable &adr,
                       const TStreamRequest &request, QObject *parent)
    : QObject(parent),
      m_tool(tool),
      m_device(device),
      m_adr(adr),
      m_request(request)
{
    m_longReadTimer.setSingleShot(true);
    connect(&m_longReadTimer, &QTimer::timeout, this, &TDeviceRun::longReadTimedOut);
}

bool TDeviceRun::CommsChecks()
{
    if (!FPowerOn)
        emit message(QStringLiteral("Device power is off!"), aError);
    return FPowerOn;
}

// During a long read this returns true whatever ComRes holds, so code that must notice a failure
// then has to test ComRes itself, as ReadAllVol does.
bool TDeviceRun::HandleRes()
{
    if (ComRes != 0 && !FLongRead) {
        emit message(TKorvanHidTool::ErrorCodeToText(ComRes), aError);
        return false;
    }
    return true;
}

// Each step runs only if the one before succeeded. A failure on the way ends in StopDevice, which
// powers the device off and clears the flags, so callers must not go on with their transfer after
// false.
bool TDeviceRun::EventModeFallback()
{
    ComRes = m_tool.SetupComms(ctI2CPolling, csFast);
    if (HandleRes()) {
        ComRes = m_tool.EventMode(1, 60, 1000, 10);
        if (HandleRes()) {
            ComRes = m_tool.WaitForRdy(false);
            if (HandleRes()) {
                FEventMode = true;
                return true;
            }
        }
    }
    StopDevice();
    return false;
}

bool TDeviceRun::EndCommsWindow()
{
    if (FLoadingSettings)
        return true;
    if (!FPowerOn)
        return false;
    // Overwrites the first four bytes of m_buf, so read data must have been copied out before this
    // is called.
    auto write = [this] {
        m_buf[0] = 0xEE;
        m_buf[1] = 0xEE;
        m_buf[2] = 0x00;
        m_buf[3] = 0x01;
        ComRes = m_tool.CommsWrite(4, m_buf);
    };
    write();
    if (ComRes == 0)
        return true;
    // A controller that does not answer here may only talk in event mode.
    if (!EventModeFallback())
        return true;
    write();
    return HandleRes();
}

bool TDeviceRun::StopStreaming()
{
    // Stopped already by an outer transfer: a second stop would only be refused.
    if (!FIsStreaming || FIsPaused || FStreamHeld)
        return true;
    emit displayTimerWanted(false);
    ComRes = m_device.StopStreaming();
    if (!HandleRes())
        return false;
    // Held means stopped for a transfer: FIsStreaming stays true, and that is how RestartStreaming
    // knows there is a stream to bring back.
    FStreamHeld = true;
    return true;
}

// Sets *paused only for the call that really stopped the stream. When a transfer runs inside
// another, the inner one gets false and leaves the restart to the outer one.
bool TDeviceRun::PauseForTransfer(bool *paused)
{
    const bool heldBefore = FStreamHeld;
    *paused = false;
    if (!StopStreaming())
        return false;
    *paused = FStreamHeld && !heldBefore;
    return true;
}

// Turns the hold into an ordinary pause, which RestartStreaming then leaves alone. It does nothing
// for an inner transfer, whose stream belongs to the outer one.
void TDeviceRun::KeepPausedAfterFailure(bool paused)
{
    if (!paused || !FStreamHeld)
        return;
    FStreamHeld = false;
    FIsPaused = true;
    emit stateChanged();
}

bool TDeviceRun::RestartStreaming()
{
    if (!FIsStreaming || FIsPaused)
        return true;
    // Set before the start command, so that the first packets after it are already covered by
    // DropAfterRestart.
    FStreamingRestart = true;
    FStreamingRestartCount = 5;
    ComRes = m_tool.SetLongStreamingLength(quint16(m_request.StreamLength), quint16(m_request.SetupLength()));
    if (ComRes == 0) {
        // Clears what earlier transfers left in the shared buffer behind the setup bytes.
        m_buf.fill(0);
        std::memcpy(m_buf.data(), m_request.StreamBytes.data(), size_t(m_request.SetupLength()));
        ComRes = m_tool.StartLongStreaming(m_buf);
    }
    const bool ok = HandleRes();
    // The hold ends whether or not the start worked; after a failure FIsPaused takes over, unless
    // the result says that the stream is running anyway.
    FStreamHeld = false;
    if (ok) {
        emit displayTimerWanted(true);
    } else if (ComRes != AlreadyStreaming) {
        FIsPaused = true;
        emit stateChanged();
    }
    return ok;
}

// The results of the two device calls are ignored, and the flags are cleared in any case.
void TDeviceRun::StopDevice()
{
    emit displayTimerWanted(false);
    m_longReadTimer.stop();
    m_device.StopStreaming();
    m_device.PowerOff();
    FIsStreaming = FCTSetup = FPowerOn = FIsPaused = FEventMode = FLongRead = FStreamHeld = false;
    FExportNonVol = FExportNonVolHex = DoSaveSettings = FCombineHex = false;
    emit stateChanged();
}

void TDeviceRun::ShowStreamingState()
{
    FIsStreaming = true;
    emit stateChanged();
}

// Changes only flags and the timer and sends no command, unlike StopDevice.
void TDeviceRun::ShowStoppedState()
{
    FPowerOn = FIsStreaming = FIsPaused = FStreamHeld = false;
    emit displayTimerWanted(false);
    m_longReadTimer.stop();
    FCTSetup = FLongRead = FExportNonVol = FExportNonVolHex = DoSaveSettings = FCombineHex = false;
    emit stateChanged();
}

// A failed step is reported but does not stop the following ones, and FEventMode is cleared at the
// end regardless.
void TDeviceRun::LeaveEventMode()
{
    if (!FEventMode)
        return;
    ComRes = m_tool.EventMode(false);
    HandleRes();
    ComRes = m_tool.SetupComms(ctI2C, csFast);
    HandleRes();
    ComRes = m_tool.WaitForRdy(false);
    HandleRes();
    FEventMode = false;
}

// The adjustable value is set before the adjustable supply is selected. SetDUTSupply makes the
// same choice and also sends it through m_tool.
void TDeviceRun::SelectDUTVoltage(bool low)
{
    if (low) {
        m_device.setAdjustableDUTVoltage(LowDUTVoltage);
        m_device.setDUTVoltage(vAdjustable);
    } else {
        m_device.setDUTVoltage(v3_3V);
    }
}

bool TDeviceRun::SetDUTSupply(bool low)
{
    SelectDUTVoltage(low);
    ComRes = low ? m_tool.SetDUTVoltage(LowDUTVoltage) : m_tool.SetDUTVoltage(dv3_3V);
    return HandleRes();
}

// The count of 5 set by RestartStreaming gives six dropped packets if this is called once for
// each: five calls count down to 0, the sixth clears the flag and still returns true, and the
// seventh returns false.
bool TDeviceRun::DropAfterRestart()
{
    if (!FStreamingRestart)
        return false;
    if (FStreamingRestartCount > 0)
        --FStreamingRestartCount;
    else
        FStreamingRestart = false;
    return true;
}

bool TDeviceRun::pauseFor(const TRules &rules, bool *paused)
{
    *paused = false;
    return !rules.Pause || PauseForTransfer(paused);
}

void TDeviceRun::finishTransfer(const TRules &rules, bool paused)
{
    // The window is ended while the stream is still held; restarting comes last.
    if (rules.End)
        EndCommsWindow();
    if (paused)
        RestartStreaming();
}

bool TDeviceRun::WriteRegisters(quint16 address, const quint8 *values, int count, TRules rules)
{
    if (rules.Skip && FLoadingSettings)
        return true;
    if (!CommsChecks())
        return false;
    // The two address bytes share the chunk with the values, so at most ChunkSize - 2 values fit.
    if (count < 0 || count + 2 > ChunkSize)
        return false;
    bool paused = false;
    if (!pauseFor(rules, &paused))
        return true; // a stream that cannot be paused leaves the registers alone
    // The address goes first, high byte before low: 0x0431 is sent as 0x04, 0x31.
    m_buf[0] = quint8(address >> 8);
    m_buf[1] = quint8(address);
    std::memcpy(m_buf.data() + 2, values, size_t(count));
    ComRes = m_tool.CommsWrite(count + 2, m_buf);
    // Kept now, because finishTransfer makes further calls that overwrite ComRes.
    const bool ok = HandleRes();
    finishTransfer(rules, paused);
    return ok;
}

bool TDeviceRun::WriteLong(quint16 address, const quint8 *values, int count, TRules rules)
{
    if (rules.Skip && FLoadingSettings)
        return true;
    if (!CommsChecks())
        return false;
    // Here the address is a separate argument, so the values may fill the whole limit.
    if (count < 1 || count > KvnByteArraySize)
        return false;
    bool paused = false;
    if (!pauseFor(rules, &paused))
        return true;
    std::memcpy(m_buf.data(), values, size_t(count));
    ComRes = m_tool.WriteLongBuffer(2, address, quint16(count), m_buf);
    const bool ok = HandleRes();
    finishTransfer(rules, paused);
    return ok;
}

bool TDeviceRun::ReadRegisters(quint16 address, int count, quint8 *out, TRules rules)
{
    if (rules.Skip && FLoadingSettings)
        return true;
    if (!FGuiUpdate && !CommsChecks())
        return false;
    if (count < 0)
        return false;
    bool paused = false;
    // A read that could not pause has read nothing.
    if (!FGuiUpdate && !pauseFor(rules, &paused))
        return false;
    // Collected here first, so out is left untouched when a later chunk fails.
    std::vector<quint8> data(static_cast<size_t>(count));
    // A count of 2 * ChunkSize + 5 is read as two full chunks and one of 5 bytes, with the address
    // moving on by the offset.
    for (int offset = 0; offset < count; offset += ChunkSize) {
        const int n = std::min(ChunkSize, count - offset);
        ComRes = m_tool.I2CRead(quint16(address + offset), quint8(n), m_buf);
        if (!HandleRes()) {
            KeepPausedAfterFailure(paused); // not restarted after a failed read
            return false;
        }
        std::memcpy(data.data() + offset, m_buf.data(), size_t(n));
    }
    std::copy(data.cbegin(), data.cend(), out);
    finishTransfer(rules, paused);
    return true;
}

bool TDeviceRun::ReadAllVol(bool startup)
{
    FStartupRead = startup;
    if (!FGuiUpdate) {
        if (!CommsChecks())
            return false;
        // A read that cannot pause the stream cannot start.
        if (!StopStreaming())
            return false;
    }
    FLongRead = true;
    // Ends any dropping left over from a restart, so that packets of this read are not counted as
    // leftovers of the stream.
    FStreamingRestart = false;
    FLongReadCount = 0;
    FAllNonVol.fill(0);

    ComRes = m_tool.ReadLongBuffer(m_adr.adr_SystemControl0, quint16(FLongReadLength));
    if (ComRes != 0) {
        // Results are silent during the read; this one is checked here, or the read would
        // wait for data that never come.
        if (!EventModeFallback()) {
            FLongRead = false;
            return false;
        }
        ComRes = m_tool.ReadLongBuffer(m_adr.adr_SystemControl0, quint16(FLongReadLength));
        if (ComRes != 0) {
            FLongRead = false;
            // StopDevice emits signals whose handlers may change ComRes, so the code of the failed
            // read is put back afterwards.
            const TKvnResult res = ComRes;
            StopDevice();
            ComRes = res;
            return false;
        }
    }
    EndCommsWindow();
    // EndCommsWindow can end in StopDevice, which clears FLongRead; then no timer is started and
    // the caller gets false.
    if (FLongRead)
        m_longReadTimer.start(LongReadTimeoutMs);
    return FLongRead;
}

// Returns true only for the packet that completes the read; a stored packet with more to follow
// gives false, as does one that is not part of it.
bool TDeviceRun::TakeLongReadPacket(const quint8 *data, int size)
{
    if (!FLongRead || size < 3)
        return false;
    // The first byte holds two values: with FCTID 1 the expected byte is 0x1B.
    if ((data[0] >> 4) != FCTID || (data[0] & 0x0F) != StatusEventPacket)
        return false;
    if (data[2] == 0xFF)
        return false; // no data in this packet
    const int missing = FLongReadLength - FLongReadCount;
    // A full chunk is taken while at least that much is missing, and FLongReadRes bytes for the
    // rest, but never more than the packet holds after its three leading bytes.
    const int n = std::min(missing >= ChunkSize ? ChunkSize : FLongReadRes, size - 3);
    if (n <= 0)
        return false;
    std::memcpy(FAllNonVol.data() + FLongReadCount, data + 3, size_t(n));
    FLongReadCount += n;
    // Started anew with each stored packet, so the limit applies to the gap between packets and
    // not to the whole read.
    m_longReadTimer.start(LongReadTimeoutMs);
    if (FLongReadCount < FLongReadLength)
        return false;
    m_longReadTimer.stop();
    // What the completion does reports its own failures.
    FLongRead = false;
    emit longReadCompleted();
    return true;
}

// The device is stopped before the signals go out, so their handlers find the flags already
// cleared. A timeout after the read has ended does nothing.
void TDeviceRun::longReadTimedOut()
{
    if (!FLongRead)
        return;
    FLongRead = false;
    StopDevice();
    emit message(QStringLiteral("Error reading from device"), aError);
    emit longReadFailed();
}
