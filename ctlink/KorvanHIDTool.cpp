/*
 * Turns CT commands into HID reports, sends them to the chosen device of a TKorvanDevList and
 * unpacks the replies. A command method fills the shared m_send buffer, a transaction picks the
 * device, writes the report and waits for its reply, and the method then reads its results from
 * m_receive. Both buffers are cleared when the next command begins, so results must be taken
 * before another command is sent, and commands have to run one at a time. Long payloads go out in
 * 32-byte chunks. Streams are started and stopped by commands here, while the device list tracks
 * them and raises the streaming callbacks that this class forwards to its own handlers.
 */
#include "KorvanHIDTool.h"

#include "CtReport.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr int kClearBytes = 80;       // bytes of the buffers a command clears
// A chunk starts at byte 4 of the report, so a full one ends at byte 35 and fits the 65-byte
// default report.
constexpr int kChunk = 32;            // payload bytes per multi-report transfer
// Used when the handle reports no output length: the report ID in byte 0 plus 64 bytes of data.
constexpr int kDefaultReportLength = 65;
constexpr TKvnResult kInvalidParameter = 0x00FE;
constexpr TKvnResult kAlreadyStreaming = 0x0008;
constexpr TKvnResult kTooManyStreams = 0x000B;

// Byte 1 of a reply holds more than the status: GetCTFWVersion takes the device ID from its upper
// four bits, so compare the result of this helper and not the raw byte.
quint8 statusOf(const TKvnByteArray &report) { return ctStatus(report[1]); }
} // namespace

TKorvanHidTool::TKorvanHidTool(QObject *parent) : QObject(parent)
{
}

// The callbacks installed in the list capture this object, so they must be removed before it goes
// away; otherwise the list would call into a destroyed tool.
TKorvanHidTool::~TKorvanHidTool()
{
    detachList();
}

// ---------------------------------------------------------------- wiring

void TKorvanHidTool::setKorvanDevList(TKorvanDevList *list)
{
    // Setting the same list again is a no-op. For a different one, the old list is detached while
    // m_devList still points to it, since detachList() works on that pointer; after the assignment
    // the old list would keep its callbacks into this tool.
    if (m_devList == list)
        return;
    detachList();
    m_devList = list;
    AssignDevListEvent();
}

bool TKorvanHidTool::AssignDevListEvent()
{
    // A null list is allowed and simply leaves the tool without events.
    if (!m_devList)
        return false;
    // The lambda looks up the tool's own OnStreaming when data arrives, so a handler may be set,
    // changed or cleared at any time after the list was attached. Assigning here replaces the
    // handler the list had before, so the tool attached last gets the events.
    m_devList->OnStreaming = [this](quint16 size, quint8 id, const quint8 *data) {
        if (OnStreaming)
            OnStreaming(size, id, data);
    };
    m_devList->OnStreamingError = [this](quint16 code) {
        if (OnStreamingError)
            OnStreamingError(code);
    };
    m_devList->OnStreamingDataMissed = [this](quint8 id) {
        if (OnStreamingDataMissed)
            OnStreamingDataMissed(id);
    };
    return true;
}

void TKorvanHidTool::detachList()
{
    if (!m_devList)
        return;
    // Only the three handlers are cleared; m_devList itself keeps its value, and the caller
    // decides what it points to next.
    m_devList->OnStreaming = nullptr;
    m_devList->OnStreamingError = nullptr;
    m_devList->OnStreamingDataMissed = nullptr;
}

bool TKorvanHidTool::Connected() const { return m_devList && m_devList->Connected(); }
bool TKorvanHidTool::IsStreaming() const { return m_devList && m_devList->IsStreaming(); }
bool TKorvanHidTool::RawStream() const { return m_devList && m_devList->RawStream(); }

// ---------------------------------------------------------------- selection

TKorvanHidDevice *TKorvanHidTool::chooseDevice()
{
    // Picks the device for the next command and, unlike CurrentDevice(), may move
    // CurrentDeviceIndex while doing so. The index is first brought into range, because the list
    // may have shrunk since it was set, and only then used to read SerialNumber.
    if (!m_devList || m_devList->Count() == 0)
        return nullptr;
    const TCTData &d = m_devList->HidDevices();
    if (CurrentDeviceIndex < 0 || CurrentDeviceIndex > d.Count - 1)
        CurrentDeviceIndex = 0;
    // A non-empty serial filter outranks the index. With serials A, B, C, index 0 and filter C,
    // the index moves to 2. If the filter matches no entry, indexOf gives -1 and the index becomes
    // 0.
    if (!m_serialFilter.isEmpty() && m_serialFilter != d.SerialNumber[CurrentDeviceIndex])
        CurrentDeviceIndex = std::max(0, int(d.SerialNumber.indexOf(m_serialFilter)));
    return d.Object[CurrentDeviceIndex];
}

// Selects by position and remembers the device object so that ReselectDevice() can find it again.
// The serial filter is left as it is, so a filter naming another listed device takes over again at
// the next chooseDevice().
bool TKorvanHidTool::SetCurrentDevice(int DeviceIndex)
{
    if (!m_devList || DeviceIndex < 0 || DeviceIndex > m_devList->Count() - 1)
        return false;
    CurrentDeviceIndex = DeviceIndex;
    m_selectedDevice = m_devList->HidDevices().Object[DeviceIndex];
    m_deviceSelected = true;
    return true;
}

bool TKorvanHidTool::SetCurrentSerial(const QString &SerialNumber)
{
    // An empty serial means no preference: back to the first device with the filter off. This
    // succeeds even without a list.
    if (SerialNumber.isEmpty()) {
        CurrentDeviceIndex = 0;
        m_serialFilter.clear();
        return true;
    }
    if (!m_devList)
        return false;
    const int i = int(m_devList->HidDevices().SerialNumber.indexOf(SerialNumber));
    // An unknown serial changes nothing: the former index and filter stay in force.
    if (i < 0)
        return false;
    CurrentDeviceIndex = i;
    m_serialFilter = SerialNumber;
    return true;
}

bool TKorvanHidTool::ReselectDevice()
{
    // Finds the remembered device again after the list has changed. The search goes by object, not
    // by position, because the same device can sit at another index. The flag is dropped first, so
    // each failing exit leaves the tool marked as having no selected device.
    m_deviceSelected = false;
    if (!m_selectedDevice || !m_devList)
        return false;
    const int i = int(m_devList->HidDevices().Object.indexOf(m_selectedDevice.data()));
    if (i < 0)
        return false;
    CurrentDeviceIndex = i;
    m_deviceSelected = true;
    return true;
}

QString TKorvanHidTool::SelectedSerialNumber() const
{
    if (!m_devList || CurrentDeviceIndex < 0 || CurrentDeviceIndex >= m_devList->Count())
        return QString();
    return m_devList->HidDevices().SerialNumber[CurrentDeviceIndex];
}

void TKorvanHidTool::setSelectedSerialNumber(const QString &serial)
{
    // Stores the filter without checking it against the list, so a serial can be set before its
    // device is present. chooseDevice() applies it when the next command is sent.
    if (serial != m_serialFilter)
        m_serialFilter = serial;
}

TKorvanHidDevice *TKorvanHidTool::CurrentDevice() const
{
    // A pure lookup: an index out of range gives null instead of falling back to the first device,
    // and the serial filter is not consulted. Until a command has run chooseDevice(), the result
    // can therefore differ from the device that command will use.
    if (!m_devList || CurrentDeviceIndex < 0 || CurrentDeviceIndex >= m_devList->Count())
        return nullptr;
    return m_devList->HidDevices().Object[CurrentDeviceIndex];
}

bool TKorvanHidTool::ClaimCurrentDevice(QString *error)
{
    const TKorvanHidDevice *device = CurrentDevice();
    if (!device) {
        if (error)
            *error = QStringLiteral("No CT selected");
        return false;
    }
    // The key is built from the device info and the lock scope of its backend. ClaimHolder()
    // builds it the same way, and the two must stay alike or the holder would be looked up under a
    // different key. The claim belongs to m_claim, not to the device, so a later change of
    // selection does not move it.
    return m_claim.acquire(TCtLock::keyFor(device->info(), device->backend()->lockScope()), error);
}

QString TKorvanHidTool::ClaimHolder() const
{
    const TKorvanHidDevice *device = CurrentDevice();
    return device ? TCtLock::holder(TCtLock::keyFor(device->info(), device->backend()->lockScope())) : QString();
}

quint16 TKorvanHidTool::VendorID() const
{
    const TKorvanHidDevice *d = CurrentDevice();
    return d ? d->vendorId() : 0;
}

quint16 TKorvanHidTool::ProductID() const
{
    const TKorvanHidDevice *d = CurrentDevice();
    return d ? d->productId() : 0;
}

QString TKorvanHidTool::SerialNumber() const
{
    const TKorvanHidDevice *d = CurrentDevice();
    return d ? d->serialNumber() : QString();
}

void TKorvanHidTool::ShowSelectedDevice()
{
    // Blinks the LED so that a user can spot the selected CT, ending on green. The calling thread
    // is blocked for five pauses of BlinkIntervalMs plus the six commands. A failed SetLED is
    // ignored and the sequence goes on.
    const TLedColor colours[] = {lcRed, lcGreen, lcRed, lcGreen, lcRed, lcGreen};
    for (size_t i = 0; i < std::size(colours); ++i) {
        if (i > 0)
            QThread::msleep(unsigned(std::max(0, BlinkIntervalMs)));
        SetLED(colours[i]);
    }
}

// ---------------------------------------------------------------- transaction

TKvnResult TKorvanHidTool::SendReceive(const TKvnByteArray &Send, TKvnByteArray &Receive)
{
    // Message IDs run from 1 to 254 and then start again: after 254 comes 255, which is replaced
    // by 1. The values 0 and 255 are thus not handed out, and two successive commands have
    // different IDs, which lets transact() tell a late reply from the current one.
    int next = m_messageId + 1;
    if (next >= 255)
        next = 1;
    m_messageId = quint8(next);
    return transact(Send, Receive, m_messageId);
}

TKvnResult TKorvanHidTool::SendReceive(const TKvnByteArray &Send, TKvnByteArray &Receive, int Timeout)
{
    // transact() reads its time limit from ReadThreadTimeout, so the value is swapped for this one
    // call and put back whether or not the command succeeded.
    const int previous = ReadThreadTimeout;
    ReadThreadTimeout = Timeout;
    const TKvnResult result = SendReceive(Send, Receive);
    ReadThreadTimeout = previous;
    return result;
}

TKvnResult TKorvanHidTool::transact(const TKvnByteArray &Send, TKvnByteArray &Receive, quint8 msgId)
{
    // Performs one complete exchange: choose the device, empty its input queue, write the report,
    // then read until a reply with this message ID arrives. In the reply, byte 1 carries the
    // status, byte 2 the message ID, and the payload starts at byte 4.
    TKorvanHidDevice *device = chooseDevice();
    if (!device)
        return kvnHardwareNotFound;

    std::memset(Receive.data(), 0, kClearBytes);
    m_lastOpenError.clear();
    IHidHandle *handle = device->commandHandle(&m_lastOpenError);
    if (!handle)
        return kvnHardwareNotFound;
    // Old input must go before the write, or a leftover report could be read as the answer to this
    // command. When the flush, the write or a read shows that the handle no longer works, it is
    // dropped so that it is not used for the next command; a plain timeout keeps it.
    if (!handle->flush()) {
        device->dropCommandHandle();
        return kvnQueueNotFlushed;
    }

    int outLength = handle->info().outputReportLength;
    if (outLength <= 0)
        outLength = kDefaultReportLength;
    // The report is copied out of Send, so its length may not exceed that array, whatever the
    // device claims.
    outLength = std::min(outLength, KvnByteArraySize);
    QByteArray report(reinterpret_cast<const char *>(Send.data()), outLength);
    // Byte 0 is the HID report ID and byte 1 the message ID. Both are set in the copy, so the
    // caller's Send stays unchanged and anything it holds in these two places is overwritten.
    report[0] = 0;
    if (outLength > 1)
        report[1] = char(msgId);
    if (!handle->write(report)) {
        device->dropCommandHandle();
        return kvnHardwareNotFound;
    }
    // Observers get the bytes as they were written, message ID included, padded with zeros, and
    // only once the write has succeeded.
    if (OnSendCommands) {
        m_sent.fill(0);
        std::memcpy(m_sent.data(), report.constData(), size_t(outLength));
        OnSendCommands(m_sent);
    }

    // One deadline for the whole wait: a CT that stays silent, or streams but never answers,
    // ends in a timeout instead of holding the thread.
    QDeadlineTimer deadline(std::max(0, ReadThreadTimeout));
    QByteArray input;
    const auto readOne = [&]() -> TKvnResult {
        // Each read gets only what is left of the common deadline. With a limit of 500 ms and 200
        // ms already used, the next read waits at most 300 ms. The lower bound of 0 keeps a
        // negative wait from reaching read().
        const IHidHandle::ReadResult r = handle->read(input, int(std::max<qint64>(0, deadline.remainingTime())));
        if (r == IHidHandle::ReadGone) {
            device->dropCommandHandle();
            return kvnHardwareNotFound;
        }
        if (r == IHidHandle::ReadTimeout)
            return kvnTimeout;
        // The report may be longer than the array, so the copy is capped. A shorter one leaves the
        // tail as it was, which is why Receive is cleared before each read.
        const int n = std::min(int(input.size()), KvnByteArraySize);
        std::memcpy(Receive.data(), input.constData(), size_t(n));
        return kvnOK;
    };

    if (TKvnResult r = readOne())
        return r;
    int attempts = 1;
    bool isReply = true;
    // Without MatchMsgIDs the first report read is taken as the answer, whatever its ID.
    while (MatchMsgIDs && attempts <= ReplyReadLimit) {
        const quint8 status = statusOf(Receive);
        // Two kinds of report end the wait: one with the any-reply status, whose ID is not looked
        // at, and one that carries our ID and is not stream data. The stream test is needed
        // because byte 2 of a stream report could equal the ID by chance.
        if (status == CT_STATUS_ANY_REPLY || (Receive[2] == msgId && status != CT_STATUS_STREAM)) {
            isReply = true;
            break;
        }
        isReply = false;
        std::memset(Receive.data(), 0, kClearBytes);
        if (TKvnResult r = readOne())
            return r;
        // Stream reports are not counted as attempts. A busy stream could otherwise use up
        // ReplyReadLimit before the real reply gets through; the deadline still ends the wait.
        if (statusOf(Receive) != CT_STATUS_STREAM)
            ++attempts;
    }
    if (!isReply)
        return kvnTimeout;
    // On an error status the payload starts with a 16-bit code, high byte first, which becomes the
    // result. Bytes 0x02 and 0x10 give 0x0210.
    if (statusOf(Receive) == CT_STATUS_ERROR)
        return TKvnResult(Receive[4] * 256 + Receive[5]);
    return kvnOK;
}

// ---------------------------------------------------------------- command helpers

void TKorvanHidTool::begin(quint8 code, quint8 byte3)
{
    // Every report built here starts from zeros, so unused payload bytes are 0 and no data of the
    // previous command leaks into this one. Clearing m_receive also ends the life of the previous
    // reply. Byte 1 is left for transact(), which puts the message ID there.
    std::memset(m_send.data(), 0, kClearBytes);
    std::memset(m_receive.data(), 0, kClearBytes);
    m_send[0] = 0;
    m_send[2] = code;
    m_send[3] = byte3;
}

void TKorvanHidTool::put16(int offset, quint16 value)
{
    // Two-byte values travel high byte first: 0x1234 puts 0x12 at offset and 0x34 after it.
    // reply16() reads them back in the same order.
    m_send[size_t(offset)] = quint8(value >> 8);
    m_send[size_t(offset) + 1] = quint8(value);
}

TKvnResult TKorvanHidTool::simple(quint8 code, quint8 byte3, std::initializer_list<quint8> payload)
{
    // Byte 3 is passed separately and not derived from the payload, because its meaning depends on
    // the command: often the payload length, but for I2CRead the address size and for ROTF zero.
    begin(code, byte3);
    int i = 4;
    for (quint8 b : payload)
        put(i++, b);
    return run();
}

quint16 TKorvanHidTool::reply16(int offset) const
{
    return quint16(m_receive[size_t(offset)] << 8 | m_receive[size_t(offset) + 1]);
}

// ---------------------------------------------------------------- commands

TKvnResult TKorvanHidTool::SetICType(TICType ICType) { return simple(0x01, 2, {0, wireValue(ICType)}); }
// Shares its command with the enum overload, which sends 0 as the high byte. LogicType uses the
// same code 0x01 and is told apart by byte 3 being 1 instead of 2.
TKvnResult TKorvanHidTool::SetICType(quint16 ICType) { return simple(0x01, 2, {quint8(ICType >> 8), quint8(ICType)}); }
TKvnResult TKorvanHidTool::LogicType(TLogicType NewType) { return simple(0x01, 1, {wireValue(NewType)}); }

TKvnResult TKorvanHidTool::PowerOnDUT()
{
    // m_isPowerOn follows confirmed commands only: a failed power-on or power-off leaves the last
    // known state.
    const TKvnResult r = simple(0x02, 0, {});
    if (r == kvnOK)
        m_isPowerOn = true;
    return r;
}

TKvnResult TKorvanHidTool::PowerOnPSU() { return simple(0x02, 1, {1}); }

TKvnResult TKorvanHidTool::GetStart(bool &Start)
{
    // Sends the same bytes as PowerOnDUT() but reads byte 4 of the reply and does not touch
    // m_isPowerOn. Start is false whenever the command fails.
    const TKvnResult r = simple(0x02, 0, {});
    Start = r == kvnOK && m_receive[4] == 1;
    return r;
}

TKvnResult TKorvanHidTool::PowerOffDUT()
{
    const TKvnResult r = simple(0x03, 0, {});
    if (r == kvnOK)
        m_isPowerOn = false;
    return r;
}

TKvnResult TKorvanHidTool::PowerOffPSU() { return simple(0x03, 1, {1}); }

TKvnResult TKorvanHidTool::SendBins(quint8 &Bin1, quint8 &Bin2, quint8 &Bin3, quint8 &Bin4)
{
    // Code 0x03 is shared with the power-off commands, and byte 3 selects the action: 0 for the
    // DUT, 1 for the PSU, 4 for the bins. The bins are passed by reference but only read.
    return simple(0x03, 4, {Bin1, Bin2, Bin3, Bin4});
}

TKvnResult TKorvanHidTool::EnterTM(quint8 StartupPulseTimeMSB, quint8 StartupPulseTimeLSB, quint8 PulseWidthMSB,
                                   quint8 PulseWidthLSB, quint8 StartState, quint8 PulseCount,
                                   quint8 MCLR_LowTime, quint8 RDY_WaitTime)
{
    return simple(0x04, 8, {StartupPulseTimeMSB, StartupPulseTimeLSB, PulseWidthMSB, PulseWidthLSB, StartState,
                            PulseCount, MCLR_LowTime, RDY_WaitTime});
}

TKvnResult TKorvanHidTool::EnterTM(quint8 Address, quint8 Data) { return simple(0x04, 2, {Address, Data}); }

TKvnResult TKorvanHidTool::SetupComms(TCommsType CommsType, TCommsSpeed CommsSpeed)
{
    return simple(0x05, 2, {wireValue(CommsType), wireValue(CommsSpeed)});
}

TKvnResult TKorvanHidTool::Comms_I2C_Custom_Speed(quint16 Speed)
{
    // Speed is multiplied by 1000 and sent as three bytes, high byte first. A Speed of 400 becomes
    // 400000, or 0x061A80, and goes out as 0x06, 0x1A, 0x80.
    const quint32 hz = quint32(Speed) * 1000u;
    return simple(0x05, 5, {4, 4, quint8(hz >> 16), quint8(hz >> 8), quint8(hz)});
}

TKvnResult TKorvanHidTool::SetLSVoltage(TVoltageFollow VoltageFollow)
{
    return simple(0x06, 1, {wireValue(VoltageFollow)});
}

TKvnResult TKorvanHidTool::SetDUTVoltage(TDUTVoltage DUTVoltage) { return simple(0x07, 1, {wireValue(DUTVoltage)}); }

TKvnResult TKorvanHidTool::SetDUTVoltage(double DUTVoltage, double &SelectedVoltage)
{
    // 3/128 V steps; std::nearbyint rounds an exact half to the even neighbour.
    const double code = std::nearbyint(DUTVoltage * 128.0 / 3.0);
    // Written as a negated range test so that NaN is refused too, since its comparisons are false.
    if (!(code >= 0 && code <= 255)) {
        // Out of the one-byte range: sending the low bits would set a different voltage.
        SelectedVoltage = 0;
        return kInvalidParameter;
    }
    // Reports the voltage the code really stands for, cut to two decimals. A request of 5.0 V
    // gives 213.33, rounded to code 213, which is 4.992 V and is returned as 4.99. The highest
    // code, 255, returns 5.97.
    SelectedVoltage = std::trunc(code * 3.0 / 128.0 * 100.0) / 100.0;
    const TKvnResult r = simple(0x07, 1, {quint8(code)});
    if (r != kvnOK)
        SelectedVoltage = 0;
    return r;
}

namespace {
// 12-bit DAC code of a 6.6 V full scale; -1 when the voltage does not fit.
int dacCode(double volts)
{
    // 5.0 V gives 3103 (0xC1F) and 3.3 V gives 2048. A full 6.6 V would be 4096, one more than 12
    // bits hold, and is refused, as are NaN and values that round below zero.
    const double code = std::nearbyint(volts / 6.6 * 4096.0);
    return (code >= 0 && code < 4096) ? int(code) : -1;
}
} // namespace

TKvnResult TKorvanHidTool::SetDUTVoltage(double DUTVoltage)
{
    const int code = dacCode(DUTVoltage);
    if (code < 0)
        return kInvalidParameter;
    // The 12 bits are left-aligned in two bytes: 0xC1F is sent as 0xC1, 0xF0. The free low four
    // bits are 0 here, while SetPSUVoltage() sets the lowest one, giving 0xC1, 0xF1; that bit is
    // the sole difference between the two commands.
    return simple(0x07, 2, {quint8(code >> 4), quint8((code & 0x0F) << 4)});
}

TKvnResult TKorvanHidTool::SetPSUVoltage(double DUTVoltage)
{
    const int code = dacCode(DUTVoltage);
    if (code < 0)
        return kInvalidParameter;
    return simple(0x07, 2, {quint8(code >> 4), quint8(((code & 0x0F) << 4) | 0x01)});
}

TKvnResult TKorvanHidTool::SetCTID(quint8 CTID) { return simple(0x08, 1, {CTID}); }

TKvnResult TKorvanHidTool::GetCTFWVersion(quint32 &CTFWVersion)
{
    quint8 build = 0, release = 0;
    return GetCTFWVersion(CTFWVersion, build, release);
}

TKvnResult TKorvanHidTool::GetCTFWVersion(quint32 &CTFWVersion, quint8 &Build)
{
    quint8 release = 0;
    return GetCTFWVersion(CTFWVersion, Build, release);
}

TKvnResult TKorvanHidTool::GetCTFWVersion(quint32 &CTFWVersion, quint8 &Build, quint8 &Release)
{
    // The version is zeroed up front, so a failed call returns 0 there, while Build and Release
    // keep the caller's values.
    CTFWVersion = 0;
    const TKvnResult r = simple(0x09, 0, {});
    if (r == kvnOK) {
        // The upper four bits of the status byte are the device ID. The streaming methods call
        // this command for that side effect, because beginStream() and endStream() are given
        // m_lastDevId.
        m_lastDevId = m_receive[1] >> 4;
        CTFWVersion = quint32(m_receive[4]) << 24 | quint32(m_receive[5]) << 16 | quint32(m_receive[6]) << 8
                      | m_receive[7];
        Build = m_receive[8];
        Release = m_receive[9];
        // The answer is stored together with the device path so that LastCTFWVersion() can repeat
        // it without another exchange, and only for the device it came from.
        if (const TKorvanHidDevice *device = CurrentDevice())
            m_lastFirmware = {device->info().path, CTFWVersion, Build, Release};
    }
    return r;
}

bool TKorvanHidTool::LastCTFWVersion(quint32 &CTFWVersion, quint8 &Build, quint8 &Release) const
{
    const TKorvanHidDevice *device = CurrentDevice();
    // After a switch to a device with another path the stored version no longer applies; the
    // outputs stay untouched until GetCTFWVersion() has succeeded there.
    if (!device || m_lastFirmware.path.isEmpty() || device->info().path != m_lastFirmware.path)
        return false;
    CTFWVersion = m_lastFirmware.version;
    Build = m_lastFirmware.build;
    Release = m_lastFirmware.release;
    return true;
}

TKvnResult TKorvanHidTool::GetTesterFWVersion(quint32 &CTFWVersion, quint8 &Build, quint8 &AlphaBeta,
                                              quint16 &ProductNumber, quint16 &TesterNumber)
{
    const TKvnResult r = GetCTFWVersion(CTFWVersion, Build, AlphaBeta);
    if (r == kvnOK) {
        // These fields belong to the same 0x09 reply, which is still in m_receive. No other
        // command may be placed between the version request and these reads.
        ProductNumber = reply16(10);
        TesterNumber = reply16(12);
    }
    return r;
}

TKvnResult TKorvanHidTool::IsTesterInit(bool &Init)
{
    const TKvnResult r = simple(0x09, 0, {});
    if (r == kvnOK)
        Init = m_receive[14] != 0;
    return r;
}

TKvnResult TKorvanHidTool::CommsRead(quint8 Size, TKvnByteArray &ReturnData)
{
    // ReturnData is cleared before the command, so after a failure its first 80 bytes are zeros.
    // I2CRead() differs: it leaves the buffer alone when it fails.
    std::memset(ReturnData.data(), 0, kClearBytes);
    const TKvnResult r = simple(0x0A, 1, {Size});
    if (r == kvnOK)
        std::memcpy(ReturnData.data(), m_receive.data() + 4, Size);
    return r;
}

TKvnResult TKorvanHidTool::CommsWrite(quint8 Size, TKvnByteArray &Data) { return commsWrite(Size, Data); }
TKvnResult TKorvanHidTool::CommsWrite(quint16 Size, TKvnByteArray &Data) { return commsWrite(Size, Data); }
TKvnResult TKorvanHidTool::CommsWrite(int Size, TKvnByteArray &Data)
{
    if (Size < 0 || Size > 0xFFFF)
        return kInvalidParameter;
    // The range is checked here first because this overload is the one that can receive negative
    // sizes; commsWrite() tests only the upper limit.
    return commsWrite(Size, Data);
}

TKvnResult TKorvanHidTool::commsWrite(int Size, TKvnByteArray &Data)
{
    if (Size > KvnByteArraySize)
        return kInvalidParameter; // more than the buffer holds
    // Writes Size bytes in chunks and replaces Data with the bytes the CT returns for them.
    // Returned bytes are gathered in m_transfer, so Data is still the original source for later
    // chunks and stays unchanged if one of them fails.
    std::memset(m_transfer.data(), 0, size_t(Size));
    int offset = 0;
    bool stopSuppressed = false;
    do {
        const int left = Size - offset;
        int chunk;
        if (left > kChunk) {
            // The stop bit is held back while more chunks follow, so that the pieces form one
            // transfer, and restored before the last one. For 70 bytes the order is: sbOff, 32
            // bytes, 32 bytes, sbRestore, 6 bytes. Up to 32 bytes go out with no stop-bit command
            // at all.
            if (!stopSuppressed) {
                if (TKvnResult r = StopBitControl(sbOff))
                    return r;
                stopSuppressed = true;
            }
            chunk = kChunk;
        } else {
            if (stopSuppressed) {
                if (TKvnResult r = StopBitControl(sbRestore))
                    return r;
                stopSuppressed = false;
            }
            chunk = left;
        }
        // begin() must come after StopBitControl(), which builds its own report in the same
        // m_send.
        begin(0x0B, quint8(chunk));
        std::memcpy(m_send.data() + 4, Data.data() + offset, size_t(chunk));
        if (TKvnResult r = run())
            return r;
        std::memcpy(m_transfer.data() + offset, m_receive.data() + 4, size_t(chunk));
        offset += chunk;
    } while (offset < Size);
    std::memcpy(Data.data(), m_transfer.data(), size_t(Size));
    return kvnOK;
}

TKvnResult TKorvanHidTool::startStreamCommon(bool longStream, quint8 NoBytesToStream,
                                             const TKvnByteArray &BytesToStream)
{
    TKorvanHidDevice *device = chooseDevice();
    if (!device)
        return kvnHardwareNotFound;
    // Both checks come before any set-up report is sent, so a refused start does not disturb the
    // CT. m_devList is known to be set here, because chooseDevice() returns null without it.
    if (m_devList->isDeviceStreaming(device))
        return kAlreadyStreaming;
    if (!m_devList->hasFreeStreamingSlot())
        return kTooManyStreams;

    int reports = 0;
    const TKvnResult r = longStream ? sendLongStreamSetup(BytesToStream, reports)
                                    : sendStreamSetup(NoBytesToStream, BytesToStream);
    if (r != kvnOK)
        return r;
    // The list is told about the stream only after the CT has accepted the whole set-up. For a
    // normal stream reports is still 0.
    m_devList->beginStream(device, quint8(m_lastDevId), longStream ? skLong : skNormal, reports);
    return kvnOK;
}

// Command 0x0C, byte 3 = set-up bytes not yet sent (this report's included).
TKvnResult TKorvanHidTool::sendStreamSetup(quint8 NoBytesToStream, const TKvnByteArray &BytesToStream)
{
    quint32 version = 0;
    // The result is ignored on purpose of the flow: if the request fails, m_lastDevId keeps its
    // earlier value and the set-up goes on.
    GetCTFWVersion(version); // refreshes LastDevID
    int left = NoBytesToStream;
    int offset = 0;
    do {
        const int chunk = std::min(left, kChunk);
        // With 70 set-up bytes, byte 3 is 70, then 38, then 6. A count of 0 still sends one
        // report, with byte 3 at 0.
        begin(0x0C, quint8(left));
        std::memcpy(m_send.data() + 4, BytesToStream.data() + offset, size_t(chunk));
        if (TKvnResult r = run())
            return r;
        offset += chunk;
        left -= chunk;
    } while (left > 0);
    return kvnOK;
}

// Command 0x15, byte 3 = report index; reports: how many were sent.
TKvnResult TKorvanHidTool::sendLongStreamSetup(const TKvnByteArray &BytesToStream, int &reports)
{
    // The length comes from the device list and not from the caller, so BytesToStream has to hold
    // that many bytes. For 70 bytes the chunks are 32, 32 and 6 with indexes 0, 1 and 2, and
    // reports ends at 3.
    const int setupLength = m_devList->longStreamSetupBytes();
    if (setupLength > KvnByteArraySize)
        return kInvalidParameter;
    int offset = 0;
    reports = 0;
    do {
        const int chunk = std::min(setupLength - offset, kChunk);
        begin(0x15, quint8(reports));
        std::memcpy(m_send.data() + 4, BytesToStream.data() + offset, size_t(chunk));
        if (TKvnResult r = run())
            return r;
        offset += chunk;
        ++reports;
    } while (offset < setupLength);
    return kvnOK;
}

TKvnResult TKorvanHidTool::StartStreaming(quint8 NoBytesToStream, const TKvnByteArray &BytesToStream)
{
    return startStreamCommon(false, NoBytesToStream, BytesToStream);
}

TKvnResult TKorvanHidTool::StartLongStreaming(const TKvnByteArray &BytesToStream)
{
    return startStreamCommon(true, 0, BytesToStream);
}

TKvnResult TKorvanHidTool::StopStreaming()
{
    TKorvanHidDevice *device = chooseDevice();
    if (!device)
        return kvnHardwareNotFound;
    // The slot is released before the CT is asked to stop, so this happens even if the stop
    // command fails. endStream() waits for success and needs the device ID that the version
    // request refreshes.
    m_devList->releaseStreamingSlot(device);
    quint32 version = 0;
    GetCTFWVersion(version); // refreshes LastDevID
    if (TKvnResult r = simple(0x0D, 0, {}))
        return r;
    m_devList->endStream(quint8(m_lastDevId));
    return kvnOK;
}

TKvnResult TKorvanHidTool::SetLongStreamingLength(quint16 Size)
{
    // The list learns the new length before the command goes out and also when the command then
    // fails. The set-up size is given as 0 here; the other overload passes a real one, at least 4.
    if (m_devList)
        m_devList->announceLongStream(Size, 0);
    return simple(0x14, 2, {quint8(Size >> 8), quint8(Size)});
}

TKvnResult TKorvanHidTool::SetLongStreamingLength(quint16 Size, quint16 SetupSize)
{
    if (SetupSize < 4)
        return kInvalidParameter;
    if (m_devList)
        m_devList->announceLongStream(Size, SetupSize);
    return simple(0x14, 4, {quint8(Size >> 8), quint8(Size), quint8(SetupSize >> 8), quint8(SetupSize)});
}

TKvnResult TKorvanHidTool::FuseBurnConnect(quint8 BurnVoltage, quint8 BurnTime, quint8 BurnPin, quint8 VDDState)
{
    return simple(0x0E, 4, {BurnVoltage, BurnTime, BurnPin, VDDState});
}

TKvnResult TKorvanHidTool::ConfigI2C(TI2CType I2CType, TPullUpResistors PullUpResistors, quint8 I2CDeviceAddress,
                                     TReadyPin ReadyPin, TI2CStopCommand I2CStopCommand, TI2CPolling I2CPolling)
{
    return simple(0x0F, 6, {wireValue(I2CType), wireValue(PullUpResistors), I2CDeviceAddress, wireValue(ReadyPin),
                            wireValue(I2CStopCommand), wireValue(I2CPolling)});
}

TKvnResult TKorvanHidTool::ConfigI2C(TI2CType I2CType, TPullUpResistors PullUpResistors, quint8 I2CDeviceAddress,
                                     TReadyPin ReadyPin, TI2CStopCommand I2CStopCommand, TI2CPolling I2CPolling,
                                     TI2CAddressSize I2CAddressSize)
{
    return simple(0x0F, 7, {wireValue(I2CType), wireValue(PullUpResistors), I2CDeviceAddress, wireValue(ReadyPin),
                            wireValue(I2CStopCommand), wireValue(I2CPolling), wireValue(I2CAddressSize)});
}

TKvnResult TKorvanHidTool::IORead(quint8 IONumber, quint8 &State)
{
    const TKvnResult r = simple(0x10, 1, {IONumber});
    // State is written only for a reply value of 1 or 2. For other values the caller's variable
    // keeps its content although the result is kvnOK.
    if (r == kvnOK && (m_receive[4] == 1 || m_receive[4] == 2))
        State = m_receive[4];
    return r;
}

TKvnResult TKorvanHidTool::IOWrite(quint8 IONumber, quint8 State) { return simple(0x11, 2, {IONumber, State}); }

namespace {
// Reply data starts at byte 4. The first 80 bytes of out are cleared beforehand, so nothing from
// an earlier read remains behind a shorter one.
void takeReadData(TKvnByteArray &out, const TKvnByteArray &reply, int size)
{
    std::memset(out.data(), 0, kClearBytes);
    std::memcpy(out.data(), reply.data() + 4, size_t(size));
}
} // namespace

TKvnResult TKorvanHidTool::I2CRead(quint16 Address, quint8 SizeToRead, TKvnByteArray &ReturnData)
{
    // Byte 3 gives the address size, 2 here and 1 in the 8-bit overload, and does not count the
    // SizeToRead byte that follows the address.
    const TKvnResult r = simple(0x12, 2, {quint8(Address >> 8), quint8(Address), SizeToRead});
    if (r == kvnOK)
        takeReadData(ReturnData, m_receive, SizeToRead);
    return r;
}

TKvnResult TKorvanHidTool::I2CRead(quint8 Address, quint8 SizeToRead, TKvnByteArray &ReturnData)
{
    const TKvnResult r = simple(0x12, 1, {Address, SizeToRead});
    if (r == kvnOK)
        takeReadData(ReturnData, m_receive, SizeToRead);
    return r;
}

TKvnResult TKorvanHidTool::I2CRead(quint8 AddressSize, const TKvnByteArray &Address, quint8 SizeToRead,
                                   TKvnByteArray &ReturnData)
{
    begin(0x12, AddressSize);
    std::memcpy(m_send.data() + 4, Address.data(), AddressSize);
    // The read size comes right after the address, so its place depends on AddressSize: a 3-byte
    // address fills bytes 4 to 6 and the size goes to byte 7.
    put(4 + AddressSize, SizeToRead);
    const TKvnResult r = run();
    if (r == kvnOK)
        takeReadData(ReturnData, m_receive, SizeToRead);
    return r;
}

TKvnResult TKorvanHidTool::StopBitControl(TStopBitControl Control) { return simple(0x13, 1, {wireValue(Control)}); }

TKvnResult TKorvanHidTool::DetectRFModule(bool &Detected)
{
    Detected = true;
    const TKvnResult r = simple(0x16, 0, {});
    if (r == kvnOK)
        Detected = m_receive[4] == 1;
    else
        Detected = (r & 0xFF) == 0xFD;
    return r;
}

TKvnResult TKorvanHidTool::EventMode(bool Enabled)
{
    // The mode is recorded before sending, so m_eventMode holds the last request and not a
    // confirmed state. The overloads that take a numeric Mode leave it alone.
    m_eventMode = Enabled;
    return simple(0x1A, 1, {wireValue(Enabled)});
}

TKvnResult TKorvanHidTool::EventMode(bool Enabled, quint16 WaitTime)
{
    m_eventMode = Enabled;
    return simple(0x1A, 3, {wireValue(Enabled), quint8(WaitTime >> 8), quint8(WaitTime)});
}

TKvnResult TKorvanHidTool::EventMode(quint8 Mode, quint16 Value1, quint16 Value2, quint16 Value3)
{
    return simple(0x1A, 7, {Mode, quint8(Value1 >> 8), quint8(Value1), quint8(Value2 >> 8), quint8(Value2),
                            quint8(Value3 >> 8), quint8(Value3)});
}

TKvnResult TKorvanHidTool::EventMode(quint8 Mode, quint16 Value1, quint16 Value2, quint16 Value3, quint8 Final)
{
    return simple(0x1A, 8, {Mode, quint8(Value1 >> 8), quint8(Value1), quint8(Value2 >> 8), quint8(Value2),
                            quint8(Value3 >> 8), quint8(Value3), Final});
}

TKvnResult TKorvanHidTool::InStreamingWrite(quint8 DataLeng, quint8 ChanNum, quint8 ChanIndex, quint8 Address,
                                            const TKvnByteArray &Data)
{
    // Byte 3 counts the three bytes for ChanNum, ChanIndex and Address as well as the data: 10
    // data bytes give 13.
    begin(0x1B, quint8(DataLeng + 3));
    put(4, ChanNum);
    put(5, ChanIndex);
    put(6, Address);
    std::memcpy(m_send.data() + 7, Data.data(), DataLeng);
    return run();
}

TKvnResult TKorvanHidTool::WriteLongBuffer(quint8 AddrSize, quint16 Address, quint16 WriteSize,
                                           const TKvnByteArray &BytesToWrite)
{
    if (WriteSize < 1 || WriteSize > KvnByteArraySize)
        return kInvalidParameter;
    int index = 0;
    // The data is first loaded into the CT chunk by chunk, and the closing 0x1D command then gives
    // the target address and total size. For 70 bytes, 0x1C is sent with indexes 0, 1 and 2, then
    // 0x1D. If a chunk fails, 0x1D is not sent.
    for (int start = 0; start < WriteSize; start += kChunk, ++index) {
        const int chunk = std::min(kChunk, WriteSize - start);
        begin(0x1C, quint8(index));
        std::memcpy(m_send.data() + 4, BytesToWrite.data() + start, size_t(chunk));
        if (TKvnResult r = run())
            return r;
    }
    return simple(0x1D, 5, {AddrSize, quint8(Address >> 8), quint8(Address), quint8(WriteSize >> 8), quint8(WriteSize)});
}

TKvnResult TKorvanHidTool::ReadLongBuffer(quint8 Address, quint16 ReadLength)
{
    // The second payload byte tells the address width, 1 here and 2 in the 16-bit overload. The
    // short address is padded with a zero high byte, so both forms have the same length.
    return simple(0x1E, 6, {2, 1, 0, Address, quint8(ReadLength >> 8), quint8(ReadLength)});
}

TKvnResult TKorvanHidTool::ReadLongBuffer(quint16 Address, quint16 ReadLength)
{
    return simple(0x1E, 6, {2, 2, quint8(Address >> 8), quint8(Address), quint8(ReadLength >> 8), quint8(ReadLength)});
}

TKvnResult TKorvanHidTool::Config1WireBus(quint8 SyncTime, TPullUpResistors PullUps, quint8 Address, quint8 BaseTime,
                                          quint8 Event, quint8 PollTime, quint8 DeadTime, quint16 Fet,
                                          quint8 ResetCount, quint8 Pulse, quint8 Option1, quint8 Option2)
{
    // Byte 3 says 12 although 13 payload bytes follow; the CT expects exactly this.
    return simple(0x1F, 12, {SyncTime, wireValue(PullUps), Address, BaseTime, Event, PollTime, DeadTime,
                             quint8(Fet >> 8), quint8(Fet), ResetCount, Pulse, Option1, Option2});
}

TKvnResult TKorvanHidTool::TesterStamp(quint16 Year, quint8 Month, quint8 Day, quint8 Hour, quint8 Minute,
                                       quint8 Second)
{
    return simple(0x2E, 7, {quint8(Year >> 8), quint8(Year), Month, Day, Hour, Minute, Second});
}

TKvnResult TKorvanHidTool::InitTester(quint32 Version, quint8 Build, quint8 AlphaBeta, quint16 ProductNumber)
{
    return simple(0x2F, 8, {quint8(Version >> 24), quint8(Version >> 16), quint8(Version >> 8), quint8(Version), Build,
                            AlphaBeta, quint8(ProductNumber >> 8), quint8(ProductNumber)});
}

// Uses the code of InitTester(); a byte 3 of 0 and an empty payload tell the two apart.
TKvnResult TKorvanHidTool::DeInitTester() { return simple(0x2F, 0, {}); }
TKvnResult TKorvanHidTool::WaitForRdy(bool Enabled) { return simple(0x30, 1, {wireValue(Enabled)}); }
TKvnResult TKorvanHidTool::PassReply(bool Retest) { return simple(0x30, 1, {wireValue(Retest)}); }

TKvnResult TKorvanHidTool::GetChecksums(quint16 &ProgramChecksum, quint16 &EepromChecksum)
{
    const TKvnResult r = simple(0x40, 0, {});
    if (r == kvnOK) {
        ProgramChecksum = reply16(4);
        EepromChecksum = reply16(6);
    }
    return r;
}

TKvnResult TKorvanHidTool::LoadBuffer(quint16 Address, quint8 DataLength, const TKvnByteArray &Data)
{
    // Byte 3 includes the two address bytes, so 16 data bytes are announced as 18 and start at
    // byte 6.
    begin(0x41, quint8(DataLength + 2));
    put16(4, Address);
    std::memcpy(m_send.data() + 6, Data.data(), DataLength);
    return run();
}

TKvnResult TKorvanHidTool::SwimProgram(quint16 Address) { return simple(0x42, 2, {quint8(Address >> 8), quint8(Address)}); }
TKvnResult TKorvanHidTool::SwimEnterTM() { return simple(0x43, 0, {}); }

TKvnResult TKorvanHidTool::WOTF(quint8 DataLength, quint32 Address, const TKvnByteArray &Data)
{
    // Here byte 3 stays 0 and the data length is the first payload byte instead. The address is
    // sent as 24 bits, high byte first, and the data follows from byte 8. ROTF() uses the same
    // header for reading.
    begin(0x44, 0);
    put(4, DataLength);
    put(5, quint8(Address >> 16));
    put(6, quint8(Address >> 8));
    put(7, quint8(Address));
    std::memcpy(m_send.data() + 8, Data.data(), DataLength);
    return run();
}

TKvnResult TKorvanHidTool::ROTF(quint8 DataLength, quint32 Address, TKvnByteArray &Data)
{
    const TKvnResult r = simple(0x45, 0, {DataLength, quint8(Address >> 16), quint8(Address >> 8), quint8(Address)});
    // Copies just DataLength bytes, without clearing the rest of Data, and leaves it untouched on
    // failure.
    if (r == kvnOK)
        std::memcpy(Data.data(), m_receive.data() + 4, DataLength);
    return r;
}

TKvnResult TKorvanHidTool::SwimEntry() { return simple(0x50, 0, {}); }

TKvnResult TKorvanHidTool::SwimExit(quint16 &ProgramChecksum, quint16 &EepromChecksum)
{
    const TKvnResult r = simple(0x51, 0, {});
    if (r == kvnOK) {
        // Same reply layout as GetChecksums(): program checksum in bytes 4 and 5, EEPROM checksum
        // in 6 and 7. Both outputs keep their old values if the command fails.
        ProgramChecksum = reply16(4);
        EepromChecksum = reply16(6);
    }
    return r;
}

TKvnResult TKorvanHidTool::ConnectDevice(quint8 &Device)
{
    const TKvnResult r = simple(0x53, 0, {});
    // Device is 0 after a failure, so the result has to be checked to tell that from a reply of 0.
    Device = r == kvnOK ? m_receive[4] : 0;
    return r;
}

TKvnResult TKorvanHidTool::Swim_GetCRC(quint16 &CRC)
{
    const TKvnResult r = simple(0x54, 0, {});
    if (r == kvnOK)
        CRC = reply16(4);
    return r;
}

TKvnResult TKorvanHidTool::SelectDUT(quint8 DUTNumber) { return simple(0x81, 1, {DUTNumber}); }

TKvnResult TKorvanHidTool::SetRelaySelection(quint8 RelayMSB, quint8 RelayLSB)
{
    return simple(0x82, 2, {RelayMSB, RelayLSB});
}

TKvnResult TKorvanHidTool::SetSelectedRelays(quint8 RelayBank, quint8 RelayMSB, quint8 RelayLSB)
{
    return simple(0x83, 3, {RelayBank, RelayMSB, RelayLSB});
}

TKvnResult TKorvanHidTool::GetSelectedRelays(quint8 RelayBank, quint8 &RelayMSB, quint8 &RelayLSB)
{
    // Zeroed first so that a failed query does not leave relay bits from an earlier call in the
    // outputs.
    RelayMSB = 0;
    RelayLSB = 0;
    const TKvnResult r = simple(0x84, 1, {RelayBank});
    if (r == kvnOK) {
        RelayMSB = m_receive[4];
        RelayLSB = m_receive[5];
    }
    return r;
}

TKvnResult TKorvanHidTool::SetLED(TLedColor LedColor) { return simple(0xC1, 1, {wireValue(LedColor)}); }
TKvnResult TKorvanHidTool::LK100HwCheck() { return simple(0xC2, 0, {}); }

TKvnResult TKorvanHidTool::AddOnCheck(quint8 &AddOnBoard)
{
    AddOnBoard = 0;
    const TKvnResult r = simple(0xC3, 0, {});
    if (r == kvnOK)
        AddOnBoard = m_receive[4];
    return r;
}

TKvnResult TKorvanHidTool::SetDataTime(quint16 Year, quint8 Month, quint8 Day, quint8 Hour, quint8 Min, quint8 Sec)
{
    return simple(0xCF, 13, {quint8(Year >> 8), quint8(Year), Month, Day, Hour, Min, Sec, 1, 8, 1, 10, 0, 4});
}

TKvnResult TKorvanHidTool::SetHaltCharge(bool Enabled) { return simple(0xD1, 1, {wireValue(Enabled)}); }
TKvnResult TKorvanHidTool::SoftReset() { return simple(0xFE, 0, {}); }
TKvnResult TKorvanHidTool::EnterDFU() { return simple(0xFF, 0, {}); }
