/*
 * Turns set-up, power, streaming and register requests into calls on the attached TKorvanHidTool
 * and passes its result codes back. Register operations place a short command frame in FFrame,
 * send it, and find the answer in the same buffer, so an answer must be taken out before the next
 * frame is built. Sequences stop at the first failing step, except that EnterTestMode() accepts a
 * supply that is already on. The tool's stream events are relayed through callbacks that are
 * hooked up in setHIDTool() and released on a tool change or destruction.
 */
#include "KorvanKVR61.h"

#include <QThread>

#include <algorithm>
#include <cstring>

namespace {
constexpr TKvnResult kPowerAlreadyOn = 0x0203;
constexpr TKvnResult kNoDebugMode = 0x0004;
constexpr TKvnResult kInvalidParameter = 0x00FE;
} // namespace

TKVR61Class::TKVR61Class(QObject *parent) : QObject(parent)
{
}

TKVR61Class::~TKVR61Class()
{
    // The tool can outlive this object, and its callbacks capture this, so they have to be cleared
    // here.
    detachTool();
}

void TKVR61Class::setHIDTool(TKorvanHidTool *tool)
{
    if (tool == FHIDTool)
        return;
    detachTool();
    FHIDTool = tool;
    if (!tool)
        return;
    // The handler is looked up when an event arrives, so OnStreaming may be set or replaced after
    // the tool was attached. The two relays below work alike.
    tool->OnStreaming = [this](quint16 size, quint8 id, const quint8 *data) {
        if (OnStreaming)
            OnStreaming(size, id, data);
    };
    tool->OnStreamingError = [this](quint16 code) {
        if (OnStreamingError)
            OnStreamingError(code);
    };
    tool->OnStreamingDataMissed = [this](quint8 id) {
        if (OnStreamingDataMissed)
            OnStreamingDataMissed(id);
    };
}

void TKVR61Class::detachTool()
{
    // FHIDTool is a QPointer and turns null when the tool is destroyed, so a tool that died first
    // is not touched.
    if (!FHIDTool)
        return;
    FHIDTool->OnStreaming = nullptr;
    FHIDTool->OnStreamingError = nullptr;
    FHIDTool->OnStreamingDataMissed = nullptr;
}

TKvnResult TKVR61Class::SetupCT()
{
    return runSetup(nullptr);
}

TKvnResult TKVR61Class::SetupCT(double &SelectedAdjustableVoltage)
{
    return runSetup(&SelectedAdjustableVoltage);
}

// Applies supply, level shifter, bus and, for I2C, bus details in that order, each only if the
// previous step succeeded. The outcome is also kept for LastSetupResult().
TKvnResult TKVR61Class::runSetup(double *selected)
{
    FLastSetupResult = 0;
    double selectedVoltage = 0;
    // Cleared up front, so the caller gets 0 when there is no tool or a fixed voltage is in use.
    if (selected)
        *selected = 0;
    if (!FHIDTool)
        return FLastSetupResult = kvnHardwareNotFound;
    TKorvanHidTool &tool = *FHIDTool;

    TKvnResult r = tool.SetICType(it402);
    if (r == kvnOK) {
        if (FUseAdjustableVoltage) {
            r = tool.SetDUTVoltage(FAdjustableVoltage, selectedVoltage);
            if (selected)
                *selected = selectedVoltage;
        } else {
            r = tool.SetDUTVoltage(FDUTVoltage);
        }
    }
    if (r == kvnOK)
        r = tool.SetLSVoltage(FLSVoltage);
    if (r == kvnOK)
        r = tool.SetupComms(FCommsType, FCommsSpeed);
    if (r == kvnOK && FCommsType == ctI2C)
        r = tool.ConfigI2C(FI2CType, FPullUpResistors, FI2CAddress, FReadyPin, FStopCommand, FPolling);
    FLastSetupResult = r;
    return r;
}

TKvnResult TKVR61Class::PowerOn()
{
    if (!FHIDTool)
        return kvnHardwareNotFound;
    // An error from PowerOnDUT() ends the sequence before the second IOWrite.
    if (TKvnResult r = FHIDTool->IOWrite(2, 1))
        return r;
    if (TKvnResult r = FHIDTool->PowerOnDUT())
        return r;
    return FHIDTool->IOWrite(2, 2);
}

TKvnResult TKVR61Class::PowerOff()
{
    return FHIDTool ? FHIDTool->PowerOffDUT() : kvnHardwareNotFound;
}

TKvnResult TKVR61Class::StartStreaming(quint8 NoBytesToStream, const TKvnByteArray &BytesToStream)
{
    return FHIDTool ? FHIDTool->StartStreaming(NoBytesToStream, BytesToStream) : kvnHardwareNotFound;
}

TKvnResult TKVR61Class::StopStreaming()
{
    return FHIDTool ? FHIDTool->StopStreaming() : kvnHardwareNotFound;
}

// ---------------------------------------------------------------- register operations

TKvnResult TKVR61Class::frame(std::initializer_list<quint8> bytes)
{
    int i = 0;
    for (quint8 b : bytes)
        FFrame[size_t(i++)] = b;
    return frameFromBuffer(i);
}

TKvnResult TKVR61Class::frameFromBuffer(int size)
{
    if (!FHIDTool)
        return kvnHardwareNotFound;
    return FHIDTool->CommsWrite(quint16(size), FFrame);
}

TKvnResult TKVR61Class::WriteReg(quint8 Address, quint8 Data)
{
    return frame({0x40, Address, Data});
}

TKvnResult TKVR61Class::ReadReg(quint8 Address, quint8 &Data)
{
    // The third byte is a placeholder that makes room for the answer, which comes back at the same
    // position. Data keeps its old value on failure.
    const TKvnResult r = frame({0x30, Address, 0});
    if (r == kvnOK)
        Data = FFrame[2];
    return r;
}

TKvnResult TKVR61Class::EnterTestMode()
{
    TKvnResult r = PowerOn();
    if (r != kvnOK && r != kPowerAlreadyOn)
        return r;
    // Blocks the calling thread, 500 ms by default; a negative setting counts as 0.
    QThread::msleep(unsigned(std::max(0, TestModePowerDelayMs)));
    if ((r = frame({0x00, 0xC4, 0x01, 0xFE})))
        return r;
    TKvnByteArray answer{};
    if ((r = FHIDTool->CommsRead(1, answer)))
        return r;
    // Success needs the answer 0xA5; sending the entry frame without an error is not enough.
    return answer[0] == 0xA5 ? kvnOK : kNoDebugMode;
}

TKvnResult TKVR61Class::ExitTestMode(quint16 Offset)
{
    if (TKvnResult r = frame({quint8(0x70 + Offset / 512)}))
        return r;
    return frame({quint8(Offset % 256)});
}

TKvnResult TKVR61Class::ReadFuses(quint8 &FuseBank0, quint8 &FuseBank1)
{
    // For bank 1 the writes to 0xEC are 0x01, 0x11 and 0x01, then 0xED is read. If bank 1 fails,
    // FuseBank0 already holds its new value.
    quint8 *banks[2] = {&FuseBank0, &FuseBank1};
    for (quint8 b = 0; b < 2; ++b) {
        TKvnResult r = WriteReg(0xEC, b);
        if (!r) r = WriteReg(0xEC, quint8(b + 0x10));
        if (!r) r = WriteReg(0xEC, b);
        if (!r) r = ReadReg(0xED, *banks[b]);
        if (r)
            return r;
    }
    return kvnOK;
}

TKvnResult TKVR61Class::VerifyFuses(quint8 &FuseBank0, quint8 &FuseBank1)
{
    // Differs from ReadFuses() in the middle writes: bank 1 sends 0x01, 0x81, 0x91 and 0x01 before
    // the read.
    quint8 *banks[2] = {&FuseBank0, &FuseBank1};
    for (quint8 b = 0; b < 2; ++b) {
        TKvnResult r = WriteReg(0xEC, b);
        if (!r) r = WriteReg(0xEC, quint8(b + 0x80));
        if (!r) r = WriteReg(0xEC, quint8(b + 0x90));
        if (!r) r = WriteReg(0xEC, b);
        if (!r) r = ReadReg(0xED, *banks[b]);
        if (r)
            return r;
    }
    return kvnOK;
}

TKvnResult TKVR61Class::WriteFuses(quint8 Bank0Value, quint8 Bank1Value, quint8 Burn1, quint8 Burn2, quint8 Burn3,
                                   quint8 Burn4)
{
    // Checked here because the burn lambda dereferences FHIDTool directly.
    if (!FHIDTool)
        return kvnHardwareNotFound;
    const quint8 values[2] = {Bank0Value, Bank1Value};
    const auto burn = [&] { return FHIDTool->FuseBurnConnect(Burn1, Burn4, Burn2, Burn3); };
    // Bank 1 is started only after each step of bank 0 has succeeded.
    for (quint8 b = 0; b < 2; ++b) {
        TKvnResult r = frame({0x60, values[b]});
        if (!r) r = frame({quint8(0x28 + b)});
        if (!r) r = burn();
        if (!r) r = frame({quint8(0xA8 + b)});
        if (!r) r = burn();
        if (!r) r = frame({quint8(0xE8 + b)});
        if (!r) r = burn();
        if (!r) r = frame({0x00});
        if (r)
            return r;
    }
    return kvnOK;
}

TKvnResult TKVR61Class::ReadPRAM(int Address, int &Data)
{
    // Address 0x0134 lies in page 1, so p is 2: 0xCE receives 0x34 and 0xCF receives 3.
    const quint8 p = quint8(2 * (Address / 256));
    quint8 low = 0, high = 0;
    TKvnResult r = WriteReg(0xCF, 1);
    if (!r) r = WriteReg(0xCE, quint8(Address % 256));
    if (!r) r = WriteReg(0xCF, quint8(p + 1));
    if (!r) r = ReadReg(0xCC, low);
    if (!r) r = ReadReg(0xCD, high);
    // The two halves are joined only when both reads succeeded, so Data is never half updated:
    // high 0x12 and low 0x34 give 0x1234.
    if (!r)
        Data = high * 256 + low;
    return r;
}

TKvnResult TKVR61Class::WritePRAM(int Address, int Data)
{
    const quint8 p = quint8(2 * (Address / 256));
    TKvnResult r = WriteReg(0xCF, 1);
    if (!r) r = WriteReg(0xCE, quint8(Address % 256));
    if (!r) r = WriteReg(0xCF, quint8(p + 1));
    // The word goes out as two bytes, low first; bits of Data above the lower 16 are dropped.
    if (!r) r = WriteReg(0xCC, quint8(Data & 0xFF));
    if (!r) r = WriteReg(0xCD, quint8((Data >> 8) & 0xFF));
    if (!r) r = WriteReg(0xCF, quint8(p | 5));
    if (!r) r = WriteReg(0xCF, quint8(p + 1));
    return r;
}

TKvnResult TKVR61Class::FastWritePRAM(quint16 Address, int Count, const TWordArray &Data)
{
    if (Count < 0 || Count > Data.size() || Count > 0xFFFF)
        return kInvalidParameter; // never read past the words given
    const quint8 p = quint8(2 * (Address / 256));
    // Announces start address and word count, low byte first: 300 words are sent as 0x2C, 0x01.
    // This is why Count is limited to 0xFFFF.
    if (TKvnResult r = frame({0xB0, quint8(p + 1), quint8(Address % 256), quint8(Count & 0xFF), quint8(Count >> 8)}))
        return r;
    int word = 0;
    // Refills FFrame for each block, since the previous transfer overwrote it. word runs on across
    // calls, so each block continues where the last one ended.
    const auto sendWords = [&](int words) -> TKvnResult {
        for (int i = 0; i < words; ++i, ++word) {
            FFrame[size_t(2 * i)] = quint8(Data[word] & 0xFF);
            FFrame[size_t(2 * i + 1)] = quint8(Data[word] >> 8);
        }
        return frameFromBuffer(2 * words);
    };
    // 35 words go out as two blocks of 32 bytes and a last one of 6 bytes.
    for (int block = 0; block < Count / 16; ++block) {
        if (TKvnResult r = sendWords(16))
            return r;
    }
    if (Count % 16)
        return sendWords(Count % 16);
    return kvnOK;
}

TKvnResult TKVR61Class::GetVersionMM(quint16 &ICVersion)
{
    const TKvnResult r = frame({0x01, 0x00, 0x01, 0xFE});
    // The answer is high byte first: 0x12, 0x34 gives 0x1234.
    if (r == kvnOK)
        ICVersion = quint16(FFrame[2] * 256 + FFrame[3]);
    return r;
}

TKvnResult TKVR61Class::I2CRead(int Address, quint8 &Data)
{
    // The high part of the address is added to the command byte: 0x0123 is sent as 0x81, 0x23.
    const TKvnResult r = frame({quint8(0x80 + Address / 256), quint8(Address % 256), 0});
    // Unlike ReadReg(), a failure sets Data to 0.
    Data = r == kvnOK ? FFrame[2] : 0;
    return r;
}

TKvnResult TKVR61Class::I2CWrite(int Address, quint8 Data)
{
    return frame({quint8(0x90 + Address / 256), quint8(Address % 256), Data});
}
