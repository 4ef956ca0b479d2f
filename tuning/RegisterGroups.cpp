/*
 * Moves settings between the model and the controller's registers, and gives the engineering page
 * access to raw memory. A write takes its bytes from the settings model, sends them through the
 * device run and, for the plain groups, announces what was sent; a table read goes the other way
 * and replaces the model's previous array only once the transfer succeeded. Changes that affect
 * the stream request follow a fixed order: stop, rebuild the request, restart. Transfers made of
 * several parts share one pause and one communication window, so the parts must stay together.
 * Typed addresses and data are parsed completely before anything reaches the device.
 */
#include "RegisterGroups.h"

#include "DeviceRun.h"
#include "FrameEvaluator.h"
#include "KorvanHIDTool.h"
#include "RegisterAddresses.h"
#include "StreamRequest.h"

#include <QStringList>

#include <algorithm>

namespace {
using A = TSettingsArray;
using TRules = TDeviceRun::TRules;

// The indirect pointer takes two bytes, 0xF100 and 0xF101, so the data register follows it
// directly. WriteIndMM relies on this to send pointer and values in one block.
constexpr quint16 IndirectAddress = 0xF100;
constexpr quint16 IndirectData = 0xF102;
// Number of entries in a per-channel table. The AtiC array holds one more: its global value sits
// at index TableLength, after the table.
constexpr int TableLength = 150;
// In these rules the second flag pauses the stream for the transfer and the third closes the
// communication window afterwards.
constexpr TRules WriteRules{true, false, false};
constexpr TRules LongWriteRules{true, true, false};
constexpr TRules TableReadRules{false, true, true};
} // namespace

TRegisterGroups::TRegisterGroups(TDeviceRun &run, const TRegisterAddressTable &adr, TSettingsModel &model,
                                 TStreamRequest &request, TFrameEvaluator &evaluator, QObject *parent)
    : QObject(parent),
      m_run(run),
      m_adr(adr),
      m_model(model),
      m_request(request),
      m_evaluator(evaluator)
{
}

bool TRegisterGroups::PowerOn() const { return m_run.FPowerOn; }

// Sends count bytes of the array, starting at index first, without pausing the stream. With end
// false the window stays open, so a further part can follow.
bool TRegisterGroups::writeGroup(TSettingsArray a, quint16 address, int first, int count, bool end)
{
    // Kept in a local so that the signal below carries exactly the bytes that were sent, whatever
    // happens to the model meanwhile.
    const QByteArray bytes = m_model.WriteBytes(a, first, count);
    const bool ok = m_run.WriteRegisters(address, reinterpret_cast<const quint8 *>(bytes.constData()), count,
                                         {true, false, end});
    // Loading a settings file writes the groups too, but those writes are not announced; neither
    // is a failed one.
    if (ok && !m_run.FLoadingSettings)
        emit groupWritten(a, address, bytes);
    return ok;
}

// Same contract as writeGroup, but as a long write that pauses the stream while it runs.
bool TRegisterGroups::writeLongGroup(TSettingsArray a, quint16 address, int first, int count, bool end)
{
    const QByteArray bytes = m_model.WriteBytes(a, first, count);
    const bool ok = m_run.WriteLong(address, reinterpret_cast<const quint8 *>(bytes.constData()), count, {true, true, end});
    if (ok && !m_run.FLoadingSettings)
        emit groupWritten(a, address, bytes);
    return ok;
}

// The request may only change while the stream is stopped. If stopping fails, the old request
// stays in place and still matches what is streaming.
bool TRegisterGroups::ApplyStreamSetup(quint16 selection)
{
    if (!m_run.StopStreaming())
        return false;
    m_request.SetupStreaming(selection, m_run.MaxMultiTouches, m_adr);
    return m_run.RestartStreaming();
}

void TRegisterGroups::VoltageComboChange(int choice)
{
    DUTVoltage18 = choice == 1;
    m_run.SetDUTSupply(DUTVoltage18);
}

bool TRegisterGroups::WriteAllATI()
{
    // The ATI array lies in two separate register areas: indexes 0 to 11 from adr_LPATIC, index 12
    // on its own at adr_SuspectDecrThreshold. If the first part fails, the second is not sent.
    if (!writeGroup(A::ATI, m_adr.adr_LPATIC, 0, 12, false))
        return false;
    const bool ok = writeGroup(A::ATI, m_adr.adr_SuspectDecrThreshold, 12, 1, false);
    // The ATI target is one of the inputs of the touch-strength scale, so the scale is recomputed
    // after each write that got this far.
    UpdateTSMax();
    return ok;
}

bool TRegisterGroups::WriteAllThr()
{
    // Two register areas again, six bytes and then two. The first part leaves the window open
    // because the second belongs to the same transfer.
    bool ok = writeGroup(A::Thr, m_adr.adr_SnapThreshold, 0, 6, false);
    // The second part closes the communication window for both.
    if (ok)
        ok = writeGroup(A::Thr, m_adr.adr_ProxDebounce, 6, 2, true);
    UpdateTSMax();
    return ok;
}

// These single-block groups leave the window open (end is false) and do not pause the stream.
bool TRegisterGroups::WriteAllTim() { return writeGroup(A::Tim, m_adr.adr_ActiveModeReportRate, 0, 17, false); }

bool TRegisterGroups::WriteAllFilters() { return writeGroup(A::Filter, m_adr.adr_FilterSettings0, 0, 9, false); }

bool TRegisterGroups::WriteAllHW() { return writeGroup(A::HW, m_adr.adr_HardwareSettings0, 0, 7, false); }

bool TRegisterGroups::WriteAllXY()
{
    if (!writeGroup(A::XY, m_adr.adr_XYConfig0, 0, 13, false))
        return false;
    // The run takes over the new resolution only after the registers accepted it, so it does not
    // get ahead of the controller when the write fails.
    m_run.XResolution = m_model.Field(u"XY.XResolution");
    m_run.YResolution = m_model.Field(u"XY.YResolution");
    emit resolutionChanged();
    const int touches = m_model.Field(u"XY.TotalMultitouches");
    // The touch count is an input of the stream request. An unchanged or out-of-range value leaves
    // the request and the running stream alone.
    if (touches >= 0 && touches <= MaxTouches && touches != m_run.MaxMultiTouches) {
        m_run.MaxMultiTouches = touches;
        emit touchCountChanged(touches);
        if (m_run.StopStreaming()) {
            m_request.SetupStreaming(m_model.FCurSetup(), touches, m_adr);
            m_run.RestartStreaming();
        }
    }
    // The result speaks for the register write alone; stopping or restarting the stream does not
    // change it.
    return true;
}

// The long groups use the default end = false, so the window is left open after each of them.
bool TRegisterGroups::WriteAllCh() { return writeLongGroup(A::Ch, m_adr.adr_TotalRxs, 0, 34); }
bool TRegisterGroups::WriteAllAcCh() { return writeLongGroup(A::AcCh, m_adr.adr_ActiveChannelStart, 0, 30); }
bool TRegisterGroups::WriteAllSnapCh() { return writeLongGroup(A::SnapCh, m_adr.adr_SnapEnabledChannelStart, 0, 30); }
bool TRegisterGroups::WriteAllGestures() { return writeLongGroup(A::Gesture, m_adr.adr_GestureParameterStart, 0, 25); }
bool TRegisterGroups::WriteAllComp() { return writeLongGroup(A::Comp, m_adr.adr_ATICompensationStart, 0, TableLength); }
bool TRegisterGroups::WriteAllTThr() { return writeLongGroup(A::TThr, m_adr.adr_TTAdjustStart, 0, TableLength); }

bool TRegisterGroups::WriteAllATIC()
{
    // While a settings file is loading nothing is sent here, and the call counts as a success.
    if (m_run.FLoadingSettings)
        return true;
    if (!m_run.CommsChecks())
        return false;
    // Set by PauseForTransfer when this call paused the stream. Only then is it restarted at the
    // end, so a stream that was not running stays off.
    bool paused = false;
    if (!m_run.PauseForTransfer(&paused))
        return true;
    // The global value first, then the table; the window closes after both.
    const QByteArray global = m_model.WriteBytes(A::AtiC, TableLength, 1);
    bool ok = m_run.WriteRegisters(m_adr.adr_ATIC, reinterpret_cast<const quint8 *>(global.constData()), 1,
                                   {true, false, false});
    if (ok) {
        const QByteArray table = m_model.WriteBytes(A::AtiC, 0, TableLength);
        ok = m_run.WriteLong(m_adr.adr_ATICAdjustStart, reinterpret_cast<const quint8 *>(table.constData()),
                             TableLength, {true, false, false});
    }
    // Runs after a failed write as well, so the window is closed and a paused stream resumes
    // either way.
    m_run.EndCommsWindow();
    if (paused)
        m_run.RestartStreaming();
    return ok;
}

bool TRegisterGroups::WriteAllNonVol(const quint8 *image, int length)
{
    // The image starts at adr_SystemControl0, so the block's place in it is the distance between
    // the two register addresses. With a distance of 100, the image must hold at least 100 +
    // NonVolBlockLength bytes.
    const int offset = m_adr.adr_ATICAdjustStart - m_adr.adr_SystemControl0;
    const int count = TRegisterAddressTable::NonVolBlockLength;
    if (!image || offset < 0 || offset + count > length)
        return false;
    return m_run.WriteLong(m_adr.adr_ATICAdjustStart, image + offset, count, {true, !m_run.DoLoadSettings, true});
}

bool TRegisterGroups::WriteAllALPComp(const QList<int> &values)
{
    if (values.size() != 10)
        return false;
    quint8 bytes[10];
    // Only the low eight bits are kept, so callers must supply values from 0 to 255; 256 would go
    // out as 0.
    for (int i = 0; i < 10; ++i)
        bytes[i] = quint8(values[i]);
    return m_run.WriteRegisters(m_adr.adr_LPATICompensationStart, bytes, 10, WriteRules);
}

bool TRegisterGroups::ReadAllALPComp(QList<int> *values)
{
    quint8 bytes[10] = {};
    if (!m_run.ReadRegisters(m_adr.adr_LPATICompensationStart, 10, bytes, TableReadRules))
        return false;
    // Cleared only after a successful read, so the caller's list survives a failure.
    values->clear();
    for (quint8 b : bytes)
        values->append(b);
    return true;
}

bool TRegisterGroups::WriteSysControl(bool mode)
{
    Q_UNUSED(mode) // the mode selection lives in the current byte already
    if (m_run.FLoadingSettings)
        return true;
    const QByteArray bytes = m_model.WriteBytes(A::Control, 0, 2);
    // Must be read before ClearOneShotBits below, which resets the one-shot requests in the model.
    const bool ack = quint8(bytes[0]) & 0x80;
    const bool ok = m_run.WriteRegisters(m_adr.adr_SystemControl0, reinterpret_cast<const quint8 *>(bytes.constData()),
                                         2, WriteRules);
    // Whatever the result: reseed, redo ATI, acknowledge and software reset go once per request.
    if (ack)
        m_evaluator.AckReset = true;
    m_model.ClearOneShotBits();
    return ok;
}

bool TRegisterGroups::FollowEventMode()
{
    // Compares the setting with the mode the run is in and acts only on a difference, so repeated
    // calls are harmless. Only entering event mode can fail.
    const bool wanted = m_model.Field(u"Control.EventModeComms") == 1;
    if (wanted && !m_run.FEventMode)
        return m_run.EventModeFallback();
    if (!wanted && m_run.FEventMode)
        m_run.LeaveEventMode();
    return true;
}

bool TRegisterGroups::WriteConfSettings()
{
    if (m_run.FLoadingSettings)
        return true;
    m_run.StopStreaming(); // its result is not checked
    const QByteArray bytes = m_model.WriteBytes(A::Control, 2, 2);
    const bool ok = m_run.WriteRegisters(m_adr.adr_ConfigSettings0, reinterpret_cast<const quint8 *>(bytes.constData()),
                                         2, WriteRules);
    // A failed switch leaves the device stopped, so the stream must not be restarted. The result
    // is still true because the registers were written.
    if (ok && !FollowEventMode())
        return ok;
    m_run.RestartStreaming();
    return ok;
}

void TRegisterGroups::UpdateTSMax()
{
    m_run.TSMax = FieldCodecs::TouchStrengthMax(m_model.Field(u"ATI.TargetTrackpad"), m_model.Field(u"Thr.TouchSet"),
                                   m_model.Field(u"Thr.TouchClear"));
    emit touchStrengthScaleChanged(m_run.TSMax);
}

// Reads TableLength bytes into the array from index first on. Starting from a copy of the previous
// array keeps entries outside that range.
bool TRegisterGroups::readTable(TSettingsArray a, quint16 address, int first)
{
    quint8 bytes[TableLength] = {};
    if (!m_run.ReadRegisters(address, TableLength, bytes, TableReadRules))
        return false;
    QVector<int> values = m_model.Previous(a);
    for (int i = 0; i < TableLength; ++i)
        values[first + i] = bytes[i];
    m_model.SetFromDevice(a, values);
    return true;
}

bool TRegisterGroups::ReadAllComp() { return readTable(A::Comp, m_adr.adr_ATICompensationStart, 0); }

bool TRegisterGroups::ReadAllTThr() { return readTable(A::TThr, m_adr.adr_TTAdjustStart, 0); }

bool TRegisterGroups::ReadAllATIC()
{
    // During a GUI update neither the checks nor the pause are made here; paused then stays false
    // and the stream is not restarted below.
    if (!m_run.FGuiUpdate && !m_run.CommsChecks())
        return false;
    // One pause around both reads; the values change only when both succeeded.
    bool paused = false;
    if (!m_run.FGuiUpdate && !m_run.PauseForTransfer(&paused))
        return false;
    quint8 global = 0;
    quint8 table[TableLength] = {};
    if (!m_run.ReadRegisters(m_adr.adr_ATIC, 1, &global, {false, false, false})
        || !m_run.ReadRegisters(m_adr.adr_ATICAdjustStart, TableLength, table, {false, false, false})) {
        // A failed read leaves the stream as KeepPausedAfterFailure decides, instead of restarting
        // it.
        m_run.KeepPausedAfterFailure(paused);
        return false;
    }
    m_run.EndCommsWindow();
    if (paused)
        m_run.RestartStreaming();
    QVector<int> values = m_model.Previous(A::AtiC);
    for (int i = 0; i < TableLength; ++i)
        values[i] = table[i];
    values[TableLength] = global;
    m_model.SetFromDevice(A::AtiC, values);
    return true;
}

// ---- Engineering memory access ----

bool TRegisterGroups::parse(const QString &address, bool hexInput, const QString &data, int *addr, QList<int> *values,
                            bool *empty)
{
    *empty = address.trimmed().isEmpty() || (values && data.trimmed().isEmpty());
    // Nothing to do is a success, not an error. The outputs are not filled, so callers must test
    // empty before using them.
    if (*empty)
        return true;
    const int base = hexInput ? 16 : 10;
    bool ok = false;
    *addr = address.trimmed().toInt(&ok, base);
    if (!ok || *addr < 0 || *addr > 0xFFFF)
        return false;
    // Without a value list only the address is wanted, as for the reads.
    if (!values)
        return true;
    // Each part must be a number from 0 to 255 in the chosen base: "1A, 2" in hexadecimal gives 26
    // and 2. An empty part, as in "1,,2", rejects the whole text.
    for (const QString &part : data.split(QLatin1Char(','))) {
        const int v = part.trimmed().toInt(&ok, base);
        if (!ok || v < 0 || v > 0xFF)
            return false;
        values->append(v);
    }
    return true;
}

// Uses the notation parse accepts in the same base, so the shown text can be written back.
// Hexadecimal bytes have two digits: 10 becomes "0A".
QString TRegisterGroups::showBytes(const quint8 *bytes, int n, bool hex)
{
    QStringList parts;
    for (int i = 0; i < n; ++i)
        parts << (hex ? QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper() : QString::number(bytes[i]));
    return parts.join(QLatin1Char(','));
}

bool TRegisterGroups::parseRead(const QString &address, bool hexInput, const QString &size, int *addr, int *n,
                                bool *empty)
{
    if (!parse(address, hexInput, QString(), addr, nullptr, empty))
        return false;
    if (*empty)
        return true;
    bool ok = true;
    *n = size.trimmed().isEmpty() ? 1 : size.trimmed().toInt(&ok);
    // The size is decimal whatever the address base, and the range may not run past 0xFFFF: from
    // 0xFFFE at most 2 bytes can be read.
    return ok && *n >= 1 && *n <= 0x10000 - *addr;
}

bool TRegisterGroups::ReadMM(const QString &address, bool hexInput, const QString &size, QString *data)
{
    int addr = 0, n = 0;
    bool empty = false;
    if (!parseRead(address, hexInput, size, &addr, &n, &empty))
        return false;
    if (empty)
        return true;
    QByteArray bytes(n, '\0');
    if (!m_run.ReadRegisters(quint16(addr), n, reinterpret_cast<quint8 *>(bytes.data()), {false, true, true}))
        return false;
    *data = showBytes(reinterpret_cast<const quint8 *>(bytes.constData()), n, hexInput);
    return true;
}

bool TRegisterGroups::ReadIndMM(const QString &address, bool hexInput, const QString &size, QString *data)
{
    int addr = 0, n = 0;
    bool empty = false;
    if (!parseRead(address, hexInput, size, &addr, &n, &empty))
        return false;
    if (empty)
        return true;
    if (!m_run.CommsChecks())
        return false;
    // One pause around the pointer write and the reads.
    bool paused = false;
    if (!m_run.PauseForTransfer(&paused))
        return false;
    // High byte first: address 0x1234 is sent as 0x12, 0x34.
    const quint8 pointer[2] = {quint8(addr >> 8), quint8(addr)};
    bool ok = m_run.WriteRegisters(IndirectAddress, pointer, 2, {false, false, false});
    // The data register stays where it is while the indirect address moves on.
    QByteArray bytes(n, '\0');
    // The window stays open between the pointer write and all chunks. A size of two chunks plus
    // one byte takes three reads, the last for a single byte.
    for (int offset = 0; ok && offset < n; offset += TDeviceRun::ChunkSize) {
        const int chunk = std::min(TDeviceRun::ChunkSize, n - offset);
        ok = m_run.ReadRegisters(IndirectData, chunk, reinterpret_cast<quint8 *>(bytes.data()) + offset,
                                 {false, false, false});
    }
    if (!ok) {
        m_run.KeepPausedAfterFailure(paused);
        return false;
    }
    m_run.EndCommsWindow();
    if (paused)
        m_run.RestartStreaming();
    *data = showBytes(reinterpret_cast<const quint8 *>(bytes.constData()), n, hexInput);
    return true;
}

bool TRegisterGroups::parseWrite(const QString &address, bool hexInput, const QString &data, int *addr,
                                 QByteArray *bytes, bool *empty)
{
    QList<int> values;
    if (!parse(address, hexInput, data, addr, &values, empty))
        return false;
    for (int v : values)
        bytes->append(char(v));
    return true;
}

bool TRegisterGroups::WriteMM(const QString &address, bool hexInput, const QString &data)
{
    int addr = 0;
    QByteArray values;
    bool empty = false;
    if (!parseWrite(address, hexInput, data, &addr, &values, &empty))
        return false;
    return empty || writeMemory(quint16(addr), values);
}

bool TRegisterGroups::WriteIndMM(const QString &address, bool hexInput, const QString &data)
{
    int addr = 0;
    QByteArray values;
    bool empty = false;
    if (!parseWrite(address, hexInput, data, &addr, &values, &empty))
        return false;
    // The indirect address register first, the values after it land in the data register.
    const char pointer[2] = {char(addr >> 8), char(addr)};
    // The two pointer bytes fill 0xF100 and 0xF101, so the first value lands on 0xF102. They also
    // count towards the size that writeMemory uses to choose the transfer.
    return empty || writeMemory(IndirectAddress, QByteArray(pointer, 2) + values);
}

bool TRegisterGroups::writeMemory(quint16 address, const QByteArray &bytes)
{
    // What fits one register write goes as one; more goes as a long write.
    const auto *p = reinterpret_cast<const quint8 *>(bytes.constData());
    // Two bytes of a chunk are kept free, so ChunkSize - 2 bytes is the largest single write; one
    // byte more becomes a long write, which pauses the stream.
    if (bytes.size() + 2 <= TDeviceRun::ChunkSize)
        return m_run.WriteRegisters(address, p, int(bytes.size()), WriteRules);
    return m_run.WriteLong(address, p, int(bytes.size()), LongWriteRules);
}
