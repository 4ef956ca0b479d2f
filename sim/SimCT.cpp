/*
 * Plays one configuration tool on a simulated USB bus. A host report enters through
 * handleOutputReport(), which first looks for an injected fault, then lets dispatch() run the
 * command, and turns the returned Reply into reports that wait in m_out until pump() sends them.
 * Time comes from the owner through tick(): it advances the controller and, while a stream runs,
 * makes frames from controller registers or from a loaded recording. Power, set-ups, stream, tool
 * state and queues live in structs that resetState() puts back together. Commands that make the
 * tool leave the bus only mark that in m_out.after, so their reply goes out first.
 */
#include "SimCT.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace SimCTProtocol;

namespace {

// Lower limit for both supplies. In 3/128 V steps the lowest code accepted is 69 (1.617 V), as 68
// gives 1.594 V.
constexpr double minDutVolts = 1.6;
// 5.5 V as the nearest 3/128 V step (235 = 5.508 V): the device component's own maximum.
constexpr double maxDutVolts = 235 * 3.0 / 128.0;
constexpr int maxNormalFrameLength = 255;  // byte 3 of a normal stream report counts it

} // namespace

// ---------------------------------------------------------------------------------------------
// Models

bool SimCTModel::byName(const QString &name, SimCTModel *model)
{
    // Case and surrounding blanks do not matter. On an unknown name *model stays untouched, and a
    // null model just tests the name.
    const QString n = name.trimmed().toUpper();
    SimCTModel m;
    if (n == "DX400") {
        // The values follow the field order of SimCTModel: name, product ID, firmware version,
        // build, release, SWIM.
        m = {"DX400", 0x0103, 0x0127, 1, 0x0A, false};
    } else if (n == "LK300") {
        m = {"LK300", 0x0105, 0x0100, 3, 0x0C, true};
    } else if (n == "LK250A") {
        m = {"LK250A", 0x0107, 0x0100, 1, 0x0B, true};
    } else if (n == "LK250") {
        m = {"LK250", 0x0108, 0x0106, 19, 0x0C, true};
    } else if (n == "0406" || n == "0X0406") {
        m = {"0406", 0x0406, 0x0100, 1, 0x0C, true};
    } else if (n == "UNSUPPORTED") {
        m = {"UNSUPPORTED", 0x01AB, 0x0100, 1, 0x0C, true};
    } else {
        return false;
    }
    if (model)
        *model = m;
    return true;
}

// Tries the known names through byName() and compares IDs. UNSUPPORTED is left out of the list, so
// 0x01AB gets the generic name PID01AB and otherwise the default fields, SWIM included.
SimCTModel SimCTModel::byProductId(quint16 productId)
{
    for (const char *name : {"DX400", "LK300", "LK250A", "LK250", "0406"}) {
        SimCTModel m;
        byName(QString::fromLatin1(name), &m);
        if (m.productId == productId)
            return m;
    }
    SimCTModel m;
    m.name = QStringLiteral("PID%1").arg(productId, 4, 16, QLatin1Char('0')).toUpper();
    m.productId = productId;
    return m;
}

// ---------------------------------------------------------------------------------------------
// Set-up

SimCT::SimCT(const SimCTModel &model, const QString &serial, const QString &memoryMapPath,
             QObject *parent)
    : QObject(parent), m_model(model), m_serial(serial),
      m_product(QStringLiteral("Korvan %1").arg(model.name)),
      m_controller(std::make_unique<SimController>(memoryMapPath)), m_bus(*m_controller),
      m_swim(*m_controller, [this] { switchDut(true); }), m_pacer(new QTimer(this))
{
    // The pacer ticks each millisecond while reports wait; paceTick() works from elapsed time, so
    // a late tick costs no throughput on average.
    m_pacer->setInterval(1);
    m_pacer->setTimerType(Qt::PreciseTimer);
    connect(m_pacer, &QTimer::timeout, this, &SimCT::paceTick);
    m_delayTimer = new QTimer(this);
    m_delayTimer->setSingleShot(true);
    m_delayTimer->setTimerType(Qt::PreciseTimer);
    connect(m_delayTimer, &QTimer::timeout, this, &SimCT::releaseDelayed);
    m_delayClock.start();
}

SimCT::~SimCT() = default;

void SimCT::setFirmware(quint32 version, quint8 build, quint8 release)
{
    m_model.firmwareVersion = version;
    m_model.build = build;
    m_model.release = release;
}

// streamLost() has to come first: switchDut(false) also ends a stream, but without the error
// report the host gets here.
void SimCT::configureController(const SimControllerConfig &config)
{
    streamLost();
    switchDut(false);
    // switchDut() returns early when the DUT is already off, so the SWIM link is dropped here for
    // that case too.
    m_swim.disconnect();
    // The same controller object is configured anew, not replaced, because m_bus and m_swim were
    // given it at construction.
    m_controller->configure(config);
}

void SimCT::setFast(bool fast)
{
    m_fast = fast;
    // Turning fast mode on sends whatever is queued at once; turning it off restarts the pacer if
    // anything is waiting.
    pump();
}

// The stream and the DUT are shut down through their own methods before the structs are
// overwritten. With m_power cleared first, switchDut(false) would see no change and leave the
// controller powered.
void SimCT::resetState()
{
    endStream();
    switchDut(false);
    m_pacer->stop();
    m_delayTimer->stop();
    m_power = {};
    m_setup = {};
    m_stream = {};
    m_tool = {};
    m_out = {};
    m_bus.reset();
    m_swim.reset();
}

// ---------------------------------------------------------------------------------------------
// Faults

void SimCT::injectError(int command, quint16 code, bool always)
{
    // Faults are searched in the order they were injected, so an earlier one that always applies
    // hides later ones for the same command.
    m_faults.commands.push_back({command, false, code, always});
}

void SimCT::injectSilence(int command, bool always)
{
    m_faults.commands.push_back({command, true, 0, always});
}

void SimCT::dropNextStreamReports(int count) { m_faults.dropNext = std::max(0, count); }

void SimCT::dropEveryStreamReport(int k)
{
    m_faults.dropEvery = std::max(0, k);
    // Counting starts afresh here: k = 3 loses the 3rd, 6th and 9th stream report from now on.
    m_faults.streamSerial = 0;
}

void SimCT::unplugAfterStreamReports(int count) { m_faults.unplugAfter = std::max(0, count); }

void SimCT::clearFaults() { m_faults = {}; }

// Returns true when a fault took the command, which then is not executed at all. The error reply
// goes straight to the control queue, without the reply latency.
bool SimCT::takeFault(quint8 msgId, quint8 cmd)
{
    auto &faults = m_faults.commands;
    const auto it = std::find_if(faults.begin(), faults.end(),
                                 [cmd](const CommandFault &f) { return f.command == -1 || f.command == cmd; });
    if (it == faults.end())
        return false;
    // Copied because erase() invalidates the iterator, and the fields are still needed afterwards.
    const CommandFault f = *it;
    if (!f.always)
        faults.erase(it);
    if (!f.silence)
        queueControl(makeReport(quint8((m_ctId << 4) | StatusError), msgId, 2, be16Bytes(f.code)));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reports in

void SimCT::handleOutputReport(const QByteArray &report)
{
    if (m_offBus)
        return;
    // The report is copied into a zeroed buffer of full length, so handlers can read payload bytes
    // a short report did not bring; they see 0. Longer reports are cut.
    quint8 r[ReportLength] = {};
    std::copy_n(reinterpret_cast<const quint8 *>(report.constData()),
                std::min<qsizetype>(report.size(), ReportLength), r);
    const quint8 msgId = r[1];
    const quint8 cmd = r[2];
    const quint8 len = r[3];
    const quint8 *payload = r + 4;

    if (takeFault(msgId, cmd)) {
        pump();
        return;
    }
    // Taken before the command runs, as the command may switch the DUT off or change the power
    // mode; the reply is timed by the state in which the request arrived.
    const int latency = currentLatency();
    const Reply reply = dispatch(cmd, len, payload);
    std::vector<QByteArray> out;
    if (!reply.silent) {
        if (reply.error)
            out.push_back(makeReport(quint8((m_ctId << 4) | StatusError), msgId, 2, be16Bytes(reply.error)));
        else
            out.push_back(makeReport(quint8((m_ctId << 4) | StatusOk), msgId, quint8(reply.data.size()), reply.data));
    }
    // Event packets of a long read follow their reply.
    const QByteArray longRead = cmd == cmdReadLongBuffer ? m_bus.takeLongReadData() : QByteArray();
    // A register length of 2 in payload[1] means a 16-bit address in payload[2..3]; otherwise the
    // low byte alone names the register. The signal comes at once, even when the reports are
    // delayed.
    if (!reply.error && !longRead.isEmpty())
        emit longReadAnswered(payload[1] == 2 ? be16(payload + 2) : payload[3], longRead);
    if (!reply.error) {
        // Rounded up to whole packets: 70 bytes make 3, with 32, 32 and 6 data bytes. Byte 3
        // carries the packet index, and the message ID is 0xFF instead of the request's.
        const int packets = int((longRead.size() + 31) / 32);
        for (int i = 0; i < packets; ++i)
            out.push_back(makeReport(quint8((m_ctId << 4) | StatusEvent), 0xFF, quint8(i), longRead.mid(i * 32, 32)));
    }
    // The reply and its event packets share one due time and so stay together and in order.
    if (latency > 0 && !out.empty()) {
        const qint64 due = m_delayClock.elapsed() + latency;
        for (QByteArray &r : out)
            m_out.delayed.push_back({due, std::move(r)});
        // A running timer is already set for the front entry, so it must not be restarted for a
        // later one.
        if (!m_delayTimer->isActive())
            m_delayTimer->start(int(std::max<qint64>(0, m_out.delayed.front().due - m_delayClock.elapsed())));
        return;
    }
    for (QByteArray &r : out)
        queueControl(r);
    // Called even when nothing was queued, since pump() also carries out a pending departure from
    // the bus.
    pump();
}

void SimCT::setReplyLatency(int ms, int lowPowerMs)
{
    m_latency.ms = std::max(0, ms);
    m_latency.lowPowerMs = std::max(0, lowPowerMs);
}

// The larger value wins in low power: with 5 ms and 20 ms the reply takes 20 ms, with 30 ms and 20
// ms it takes 30 ms. An unpowered DUT counts as normal.
int SimCT::currentLatency() const
{
    const bool lowPower = m_power.dutOn && m_controller->powerMode() >= 3;  // LP1, LP2
    return lowPower ? std::max(m_latency.ms, m_latency.lowPowerMs) : m_latency.ms;
}

void SimCT::releaseDelayed()
{
    if (m_offBus) {
        m_out.delayed.clear();
        return;
    }
    const qint64 now = m_delayClock.elapsed();
    // Entries leave strictly from the front. One queued later with a shorter latency waits behind
    // it, so delayed replies keep their order.
    while (!m_out.delayed.empty() && m_out.delayed.front().due <= now) {
        queueControl(m_out.delayed.front().report);
        m_out.delayed.pop_front();
    }
    if (!m_out.delayed.empty())
        m_delayTimer->start(int(m_out.delayed.front().due - now));
    pump();
}

// The SWIM and bus parts claim their commands first; a model without SWIM refuses the SWIM ones as
// invalid commands. Anything unclaimed ends in toolCommand(), whose default refuses it.
SimCT::Reply SimCT::dispatch(quint8 cmd, quint8 len, const quint8 *p)
{
    if (SimCTSwim::handles(cmd))
        return m_model.hasSwim ? m_swim.handle(cmd, len, p) : err(cmd, reasonInvalidCommand);
    if (SimCTBus::handles(cmd))
        return m_bus.handle(cmd, len, p);
    switch (cmd) {
    case cmdSetICType:
    case cmdPowerOn:
    case cmdPowerOff:
    case cmdEnterTM:
    case cmdSetLSVoltage:
    case cmdSetDUTVoltage:
    case cmdFuseBurn:
        return powerCommand(cmd, len, p);
    case cmdStartStreaming:
    case cmdStopStreaming:
    case cmdSetLongLength:
    case cmdStartLongStreaming:
        return streamCommand(cmd, len, p);
    case cmdIORead:
    case cmdIOWrite:
    case cmdSelectDUT:
    case cmdSetRelaySelection:
    case cmdSetSelectedRelays:
    case cmdGetSelectedRelays:
    case cmdSetLED:
        return ioCommand(cmd, len, p);
    default:
        return toolCommand(cmd, len, p);
    }
}

// ---------------------------------------------------------------------------------------------
// Power

SimCT::Reply SimCT::powerCommand(quint8 cmd, quint8 len, const quint8 *p)
{
    switch (cmd) {
    case cmdSetICType:
        return setIcType(len, p);
    case cmdPowerOn:
        return powerOn(len, p);
    case cmdPowerOff:
        return powerOff(len, p);
    case cmdSetDUTVoltage:
        return setDutVoltage(len, p);
    case cmdEnterTM:
        // Only the conditions are checked, nothing is stored. The 8-byte form needs the DUT off,
        // while the 2-byte form is taken in either state.
        if (len != 2 && len != 8)
            return err(cmd, reasonInvalidParameter);
        if (m_power.icType == 0)
            return err(cmd, 0x04);      // IC type invalid
        if (m_power.dutOn && len == 8)
            return err(cmd, 0x03);      // power should be off
        return ok();
    case cmdSetLSVoltage:
        if (len != 1 || (p[0] != 1 && p[0] != 2))
            return err(cmd, 0x01);
        m_power.lsFollow = p[0];
        return ok();
    case cmdFuseBurn:
        if (len != 4)
            return err(cmd, reasonInvalidParameter);
        return m_power.dutOn ? ok() : err(cmd, 0x05);
    default:
        return err(cmd, reasonInvalidCommand);
    }
}

// The one-byte form is checked and answered but not stored. The two-byte form holds a type from 1
// to 5 and is refused while the DUT is on; until one is set, icType is 0 and cmdEnterTM is
// refused.
SimCT::Reply SimCT::setIcType(quint8 len, const quint8 *p)
{
    if (len == 1)
        return p[0] <= 1 ? ok() : err(cmdSetICType, reasonInvalidParameter); // tester logic type
    if (len != 2)
        return err(cmdSetICType, reasonInvalidParameter);
    const int type = be16(p);
    if (type < 1 || type > 5)
        return err(cmdSetICType, 0x01);
    if (m_power.dutOn)
        return err(cmdSetICType, 0x02);
    m_power.icType = type;
    return ok();
}

// The one place where DUT power changes, also for the callback given to m_swim, so that stream,
// bus, SWIM and controller follow together. Asking for the present state does nothing.
void SimCT::switchDut(bool on)
{
    if (on == m_power.dutOn)
        return;
    m_power.dutOn = on;
    if (on) {
        // m_now is the time of the last tick(), so the controller's time since power-up starts at
        // 0 from there.
        m_power.onAt = m_now;
        m_controller->setPowered(true, m_power.dutVolts);
        m_stream.lastCycle = m_controller->cycleCount();
    } else {
        // Ends the stream without an error report, as this is an orderly switch-off.
        endStream();
        m_swim.disconnect();
        m_bus.dutSwitchedOff();
        m_controller->setPowered(false, 0.0);
    }
}

// The length selects the supply: one byte of value 1 for the second supply, no payload for the
// DUT. Only the DUT form refuses a repeated switch-on.
SimCT::Reply SimCT::powerOn(quint8 len, const quint8 *p)
{
    if (len == 1) {
        if (p[0] != 1)
            return err(cmdPowerOn, reasonInvalidParameter);
        m_power.psuOn = true;  // second supply: switching it twice is harmless
        return ok();
    }
    if (len != 0)
        return err(cmdPowerOn, reasonInvalidParameter);
    if (m_power.dutOn)
        return err(cmdPowerOn, 0x03);
    if (m_power.dutVolts < minDutVolts || m_power.dutVolts > maxDutVolts)
        return err(cmdPowerOn, 0x01);
    switchDut(true);
    return ok();
}

// As in powerOn(), one byte addresses the second supply and an empty payload the DUT. Switching
// off a DUT that is off is an error, unlike for the second supply.
SimCT::Reply SimCT::powerOff(quint8 len, const quint8 *p)
{
    if (len == 4)
        return ok();  // tester bins
    if (len == 1) {
        if (p[0] != 1)
            return err(cmdPowerOff, reasonInvalidParameter);
        m_power.psuOn = false;
        return ok();
    }
    if (len != 0)
        return err(cmdPowerOff, reasonInvalidParameter);
    if (!m_power.dutOn)
        return err(cmdPowerOff, 0x01);
    switchDut(false);
    return ok();
}

// One byte sets the DUT supply, with 1 and 2 as shorthands and other values in steps: 128 gives
// 3.0 V, 235 is the highest accepted and 0 is refused. Two bytes can set either supply.
SimCT::Reply SimCT::setDutVoltage(quint8 len, const quint8 *p)
{
    if (len == 1) {
        double v;
        if (p[0] == 1)
            v = 3.3;
        else if (p[0] == 2)
            v = 5.0;
        else
            v = p[0] * 3.0 / 128.0;  // 3/128 V steps
        if (v < minDutVolts || v > maxDutVolts)
            return err(cmdSetDUTVoltage, 0x01);
        // Only stored: a controller already powered gets the new voltage at the next switch-on,
        // through switchDut().
        m_power.dutVolts = v;
        return ok();
    }
    if (len == 2) {
        // 12-bit DAC code for 6.6 V full scale; low nibble 0 = DUT, 1 = second supply.
        const int code = (p[0] << 4) | (p[1] >> 4);
        // Bytes 0x80 0x00 give code 2048, which is 3.3 V for the DUT; 0x80 0x01 sets the second
        // supply to the same voltage.
        const double v = code * 6.6 / 4096.0;
        const int supply = p[1] & 0x0F;
        if (supply > 1 || v < minDutVolts || v > maxDutVolts)
            return err(cmdSetDUTVoltage, 0x01);
        (supply == 0 ? m_power.dutVolts : m_power.psuVolts) = v;
        return ok();
    }
    return err(cmdSetDUTVoltage, reasonInvalidParameter);
}

// ---------------------------------------------------------------------------------------------
// The tool itself: identity, IO lines, relays, LED, tester commands

SimCT::Reply SimCT::toolCommand(quint8 cmd, quint8 len, const quint8 *p)
{
    switch (cmd) {
    case cmdSetCTID:
        if (len != 1)
            return err(cmd, reasonInvalidParameter);
        if (p[0] > 15)
            return err(cmd, 0x01);
        // The status byte is built after the command has run, so this very reply carries the new
        // ID in its high nibble. That nibble is why 15 is the highest ID.
        m_ctId = p[0];
        return ok();
    case cmdGetFWVersion:
        return versionReply();
    case cmdDetectRF:
        return ok(QByteArray(1, 0));  // no RF module fitted
    case cmdHwCheck:
        return ok();
    case cmdAddOnCheck:
        return ok(QByteArray(1, 0));  // no add-on board
    case cmdTesterStamp:
        return len == 7 ? ok() : err(cmd, reasonInvalidParameter);
    case cmdInitTester:
        if (len != 0 && len != 8)
            return err(cmd, reasonInvalidParameter);
        // The 8-byte form sets the flag and the empty form clears it; the version reply shows it
        // in its last byte.
        m_tool.testerInit = len == 8;
        return ok();
    case cmdSetDataTime:
        return len == 13 ? ok() : err(cmd, reasonInvalidParameter);
    case cmdSetHaltCharge:
        return len == 1 && p[0] <= 1 ? ok() : err(cmd, reasonInvalidParameter);
    case cmdSoftReset:
        // Only marked here. afterQueuesDrained() acts on it once this reply has left, delayed or
        // not.
        m_out.after = After::Replug;
        return ok();
    case cmdEnterDFU:
        m_out.after = After::Dfu;
        return ok();
    default:
        return err(cmd, reasonInvalidCommand);
    }
}

SimCT::Reply SimCT::ioCommand(quint8 cmd, quint8 len, const quint8 *p)
{
    // Parallel to codes below: both lists must keep the same order, as the position found in one
    // indexes the other.
    static constexpr quint8 expectedLength[] = {1, 2, 1, 2, 3, 1, 1};
    const quint8 codes[] = {cmdIORead, cmdIOWrite, cmdSelectDUT, cmdSetRelaySelection,
                            cmdSetSelectedRelays, cmdGetSelectedRelays, cmdSetLED};
    const auto at = std::find(std::begin(codes), std::end(codes), cmd);
    if (at == std::end(codes))
        return err(cmd, reasonInvalidCommand);
    if (len != expectedLength[at - std::begin(codes)])
        return err(cmd, reasonInvalidParameter);
    ToolState &t = m_tool;
    switch (cmd) {
    case cmdIORead:
    case cmdIOWrite:
        if (p[0] == 0 || p[0] > 15)
            return err(cmd, 0x01);
        // A line that was never written holds 0 and reads as 1. Written states are 1 or 2.
        if (cmd == cmdIORead)
            return ok(QByteArray(1, char(t.ioState[p[0]] ? t.ioState[p[0]] : 1)));
        if (p[1] != 1 && p[1] != 2)
            return err(cmd, 0x03);
        t.ioState[p[0]] = p[1];
        return ok();
    case cmdSelectDUT:
        if (p[0] > 4)
            return err(cmd, 0x01);
        t.selectedDut = p[0];
        return ok();
    case cmdSetRelaySelection:
        // Writes the same storage as cmdSetSelectedRelays with bank 0, so either command's setting
        // can be read back through cmdGetSelectedRelays.
        t.relays[0][0] = p[0];
        t.relays[0][1] = p[1];
        return ok();
    case cmdSetSelectedRelays:
    case cmdGetSelectedRelays:
        if (p[0] > 3)
            return err(cmd, 0x01);
        if (cmd == cmdGetSelectedRelays)
            return ok(QByteArray(1, char(t.relays[p[0]][0])) + char(t.relays[p[0]][1]));
        t.relays[p[0]][0] = p[1];
        t.relays[p[0]][1] = p[2];
        return ok();
    default: // cmdSetLED
        if (p[0] > 3)
            return err(cmd, 0x01);
        t.led = p[0];
        return ok();
    }
}

SimCT::Reply SimCT::versionReply() const
{
    // Multi-byte values go high byte first. An LK250 with its default firmware answers 00 00 01 06
    // 13 0C 01 08 00 00 00 before the tester is initialised.
    QByteArray d(11, 0);
    d[0] = char(m_model.firmwareVersion >> 24);
    d[1] = char(m_model.firmwareVersion >> 16);
    d[2] = char(m_model.firmwareVersion >> 8);
    d[3] = char(m_model.firmwareVersion);
    d[4] = char(m_model.build);
    d[5] = char(m_model.release);
    d[6] = char(m_model.productId >> 8);   // product number (tester form)
    d[7] = char(m_model.productId);
    d[8] = 0;                              // tester number
    d[9] = 0;
    d[10] = char(m_tool.testerInit ? 1 : 0);
    return ok(d);
}

// ---------------------------------------------------------------------------------------------
// Streaming

SimCT::Reply SimCT::streamCommand(quint8 cmd, quint8 len, const quint8 *p)
{
    // For the two start commands byte 3 is not a payload length: a normal start counts the set-up
    // bytes left, a long start numbers its reports.
    switch (cmd) {
    case cmdStartStreaming:
        return startStreaming(len, p);
    case cmdStopStreaming:
        return stopStreaming();
    case cmdSetLongLength:
        return setLongLength(len, p);
    case cmdStartLongStreaming:
        return startLongStreaming(len, p);
    default:
        return err(cmd, reasonInvalidCommand);
    }
}

// Asked before a stream starts and again for each live frame, so a changed address or a stopped
// application also ends a running stream.
bool SimCT::controllerAnswers() const
{
    const SimControllerConfig &c = m_controller->config();
    return m_power.dutOn && c.present && m_controller->applicationRunning()
        && m_bus.config().address == m_controller->applicationAddress();
}

// Returns 0 when a stream may start, else the complete error code. The order decides which error
// the host sees: an unpowered DUT gives 0x05, not the 0x03 of a controller that does not answer.
quint16 SimCT::streamStartCheck() const
{
    if (m_stream.streaming)
        return errAlreadyStreaming;
    if (!m_bus.commsSelected())
        return quint16((cmdStartStreaming << 8) | 0x01);
    if (!m_power.dutOn)
        return quint16((cmdStartStreaming << 8) | 0x05);
    if (!controllerAnswers())
        return quint16((cmdStartStreaming << 8) | 0x03);
    return 0;
}

// Bytes 00 02 00 14 make one block of 20 bytes at address 0x0002. A set-up without any non-empty
// entry is refused; with exact set, the lengths must also add up to frameLength.
bool SimCT::parseSetup(const QByteArray &setup, int frameLength, bool exact, std::vector<Block> *blocks) const
{
    // 4-byte entries: address high, low, length high, low. Entries of length 0 pad a set-up
    // that is as long as the frame.
    blocks->clear();
    const auto *s = reinterpret_cast<const quint8 *>(setup.constData());
    int total = 0;
    for (int i = 0; i + 4 <= setup.size(); i += 4) {
        const Block b{be16(s + i), be16(s + i + 2)};
        if (b.length == 0)
            continue;
        total += b.length;
        blocks->push_back(b);
    }
    if (blocks->empty())
        return false;
    return !exact || total == frameLength;
}

void SimCT::beginStream(bool longStream, int frameLength, const QByteArray &setup, std::vector<Block> blocks)
{
    // A replay starts at the seek position. Taking that report's own time as the base makes it due
    // at once.
    if (m_replay.rec) {
        m_replay.next = m_replay.start;
        m_replay.clockStart = m_now;
        m_replay.baseUs = m_replay.next < m_replay.rec->Reports.size() ? m_replay.rec->Reports[m_replay.next].TimeUs : 0;
        m_replay.refusal.clear();
    }
    m_stream.streaming = true;
    m_stream.longStream = longStream;
    m_stream.frameLength = frameLength;
    m_stream.setup = setup;
    m_stream.blocks = std::move(blocks);
    // The frame counter runs on from the last stream, as the tool's does.
    m_stream.lastCycle = m_controller->cycleCount();
    // Reports left from an earlier stream must not mix with the new one.
    m_out.stream.clear();
    emit streamStarted();
}

void SimCT::streamLost()
{
    // The controller went away under a running stream: report it once, unsolicited, and stop.
    if (!m_stream.streaming)
        return;
    // The stream queue is emptied first, so no frame follows the error. The message ID is 0
    // because no request is being answered.
    endStream();
    queueControl(makeReport(quint8((m_ctId << 4) | StatusError), 0, 2, be16Bytes(errNoCommsReply)));
    pump();
}

// May be called at any time; streamStopped() is emitted only if a stream was running, and after
// the state has changed, so its receivers already see isStreaming() false. The frame counter is
// kept.
void SimCT::endStream()
{
    const bool was = m_stream.streaming;
    m_stream.streaming = false;
    m_out.stream.clear();
    m_stream.blocks.clear();
    if (was)
        emit streamStopped();
}

SimCT::Reply SimCT::startStreaming(quint8 remaining, const quint8 *p)
{
    // Byte 3 counts the set-up bytes not yet sent, this report's included.
    // A count that does not continue the set-up in progress starts a new one (the host
    // gave up on the last one half-way).
    StreamSetup &s = m_setup;
    // For a 40-byte set-up the first report says 40 and brings 32 bytes, so the next must say 40 -
    // 32 = 8.
    if (!s.normal.isEmpty() && s.normalTotal - s.normal.size() != remaining)
        s.normal.clear();
    if (s.normal.isEmpty()) {
        // Checked with the first report, so that the host hears of a refusal before sending the
        // rest, and again once the set-up is complete, as the state may have changed in between.
        if (const quint16 e = streamStartCheck())
            return err(e);
        if (remaining == 0)
            return err(cmdStartStreaming, reasonInvalidParameter);
        s.normalTotal = remaining;
    }
    s.normal.append(reinterpret_cast<const char *>(p), std::min<int>(remaining, 32));
    if (remaining > 32)
        return ok();

    const QByteArray setup = s.normal;
    // Cleared before the checks below, so that a refused set-up leaves nothing behind for the next
    // attempt.
    s.normal.clear();
    std::vector<Block> blocks;
    if (setup.size() % 4 != 0 || !parseSetup(setup, 0, false, &blocks))
        return err(cmdStartStreaming, reasonInvalidParameter);
    int total = 0;
    for (const Block &b : blocks)
        total += b.length;
    if (total > maxNormalFrameLength)
        return err(cmdStartStreaming, 0x02);
    if (const quint16 e = streamStartCheck())
        return err(e);
    // Passing false for a long stream means that a loaded recording refuses every normal start.
    if (refuseForReplay(setup, total, false))
        return err(cmdStartStreaming, reasonInvalidParameter);
    beginStream(false, total, setup, std::move(blocks));
    return ok();
}

SimCT::Reply SimCT::stopStreaming()
{
    if (!m_stream.streaming)
        return err(cmdStopStreaming, 0x01);
    endStream();
    return ok();
}

// Two bytes give the frame length alone, four add a separate set-up length of at least one entry.
// The lengths stay valid for several starts, while a half-collected set-up is dropped.
SimCT::Reply SimCT::setLongLength(quint8 len, const quint8 *p)
{
    if (len != 2 && len != 4)
        return err(cmdSetLongLength, reasonInvalidParameter);
    const int size = be16(p);
    const int setup = len == 4 ? be16(p + 2) : 0;
    if (size == 0 || size > maxFrameLength || (len == 4 && setup < 4))
        return err(cmdSetLongLength, reasonInvalidParameter);
    m_setup.longLength = size;
    m_setup.longSetupLength = setup;
    m_setup.longSetup.clear();
    m_setup.longNext = 0;
    return ok();
}

SimCT::Reply SimCT::startLongStreaming(quint8 index, const quint8 *p)
{
    StreamSetup &s = m_setup;
    if (s.longLength == 0)
        return err(cmdStartLongStreaming, reasonInvalidParameter);
    // Without a separate length the set-up is as long as the frame and is padded with empty
    // entries.
    const int setupLength = s.longSetupLength ? s.longSetupLength : s.longLength;
    // Index 0 begins a new set-up, even in the middle of another. The exception is a set-up of
    // more than 256 reports: with longNext at 256 the 8-bit index wraps to 0 and means the next
    // report.
    if (index == 0 && (s.longNext == 0 || index != quint8(s.longNext))) {
        s.longSetup.clear();
        s.longNext = 0;
        if (const quint16 e = streamStartCheck())
            return err(e);
    }
    // A gap or repeat in the numbering discards the set-up; the host has to begin again at index
    // 0.
    if (index != quint8(s.longNext)) {
        s.longSetup.clear();
        s.longNext = 0;
        return err(cmdStartLongStreaming, reasonInvalidParameter);
    }
    // The last report contributes only what is missing: with 40 bytes, index 0 brings 32 and index
    // 1 the first 8 of its data.
    s.longSetup.append(reinterpret_cast<const char *>(p), std::min<int>(32, setupLength - int(s.longSetup.size())));
    ++s.longNext;
    if (s.longSetup.size() < setupLength)
        return ok();

    const QByteArray setup = s.longSetup;
    s.longSetup.clear();
    s.longNext = 0;
    // With a separate set-up length the blocks must fill the frame exactly.
    std::vector<Block> blocks;
    if (!parseSetup(setup, s.longLength, s.longSetupLength != 0, &blocks))
        return err(cmdStartLongStreaming, reasonInvalidParameter);
    if (const quint16 e = streamStartCheck())
        return err(e);
    if (refuseForReplay(setup, s.longLength, true))
        return err(cmdStartLongStreaming, reasonInvalidParameter);
    beginStream(true, s.longLength, setup, std::move(blocks));
    return ok();
}

void SimCT::produceFrame()
{
    if (m_replay.rec) {
        replayFrames();
        return;
    }
    // One frame per completed controller cycle, but not while the last one is still going
    // out: a frame longer than the cycle lowers the frame rate, as on the real tool.
    const quint64 cycle = m_controller->cycleCount();
    if (cycle == m_stream.lastCycle)
        return;
    // Noted before the queue is checked, so a cycle that ends while the last frame is still going
    // out is skipped and not made up later.
    m_stream.lastCycle = cycle;
    if (!m_out.stream.empty())
        return;
    if (!controllerAnswers()) {
        streamLost();
        return;
    }

    const int length = m_stream.frameLength;
    QByteArray frame(length, 0);
    int pos = 0;
    for (const Block &b : m_stream.blocks) {
        // Blocks reaching past the frame are cut at its end; bytes that no block fills stay 0.
        const int n = std::min<int>(b.length, length - pos);
        if (n <= 0)
            break;
        m_controller->readRegisters(m_bus.busRegister(b.address), reinterpret_cast<quint8 *>(frame.data()) + pos, n);
        pos += n;
    }

    const quint8 status = quint8((m_ctId << 4) | StatusStream);
    const int reports = int((frame.size() + 31) / 32);
    for (int i = 0; i < reports; ++i) {
        // A 70-byte frame goes out as three reports whose byte 3 reads 0, 1, 2 in a long stream
        // and 70, 38, 6 in a normal one. All three share the frame counter in byte 2.
        const quint8 b3 = m_stream.longStream ? quint8(i) : quint8(frame.size() - i * 32);
        queueStream(makeReport(status, m_stream.frameCounter, b3, frame.mid(i * 32, 32)));
    }
    ++m_stream.frameCounter;
}

void SimCT::tick(qint64 nowMs)
{
    // Kept up to date even when nothing runs, as power-up and the replay clock take their start
    // times from it.
    m_now = nowMs;
    if (m_offBus || !m_power.dutOn)
        return;
    m_controller->advance(nowMs - m_power.onAt);
    if (m_stream.streaming) {
        produceFrame();
        pump();
    }
}

// ---------------------------------------------------------------------------------------------
// Reports out

QByteArray SimCT::makeReport(quint8 status, quint8 b2, quint8 b3, const QByteArray &data) const
{
    // Byte 0, the report ID, stays 0, as do unused data bytes. Data beyond MaxData are cut.
    QByteArray r(ReportLength, 0);
    r[1] = char(status);
    r[2] = char(b2);
    r[3] = char(b3);
    std::copy_n(data.constData(), std::min<qsizetype>(data.size(), MaxData), r.begin() + 4);
    return r;
}

void SimCT::pump()
{
    const bool queued = !m_out.control.empty() || !m_out.stream.empty();
    if (m_fast) {
        m_pacer->stop();
        // Sending can itself take the tool off the bus, so that is checked before each report.
        while (!m_offBus && (!m_out.control.empty() || !m_out.stream.empty()))
            sendOne();
        afterQueuesDrained();
    } else if (queued) {
        // A running pacer is left alone: restarting its clock would grant an extra report with
        // each call.
        if (!m_pacer->isActive()) {
            m_paceClock.start();
            m_paceSent = 0;
            m_pacer->start();
        }
    } else {
        m_pacer->stop();
        afterQueuesDrained();
    }
}

void SimCT::paceTick()
{
    // One report per elapsed millisecond on average: a late timer catches up with a short
    // burst, as the endpoint would have been polled meanwhile.
    // A replay faster than recorded may need more than the endpoint's pace.
    const qint64 rate = m_replay.rec ? std::max<qint64>(1, qint64(std::ceil(m_replay.speed))) : 1;
    // The 1 lets the first report go at once. After 3 ms with 2 reports sent, 3 + 1 - 2 = 2 are
    // due. At a replay speed of 2.5 the rate is 3 reports per millisecond.
    const qint64 due = m_paceClock.elapsed() * rate + 1 - m_paceSent;
    for (qint64 i = 0; i < std::min<qint64>(due, 4 * rate) && m_pacer->isActive(); ++i) {
        ++m_paceSent;
        sendOne();
    }
    // With 10 reports due at rate 1, 4 are sent and the other 6 are struck from the count; they
    // stay queued and go out at the normal pace.
    if (due > 4 * rate)
        m_paceSent = m_paceClock.elapsed() * rate + 1;  // too far behind: no bigger bursts
}

void SimCT::sendOne()
{
    if (m_offBus) {
        m_pacer->stop();
        return;
    }
    if (!m_out.control.empty()) {
        const QByteArray r = m_out.control.front();
        m_out.control.pop_front();
        emit inputReport(r);
    } else if (!m_out.stream.empty()) {
        sendStreamReport();
        // An unplug fault has just reset everything, so there is nothing left to do here.
        if (m_offBus)
            return;
    }
    if (!m_fast && m_out.control.empty() && m_out.stream.empty())
        m_pacer->stop();
    // A pending unplug waits for the replies only, not for a running stream.
    if (m_out.control.empty())
        afterQueuesDrained();
}

void SimCT::sendStreamReport()
{
    const QByteArray r = m_out.stream.front();
    m_out.stream.pop_front();
    Faults &f = m_faults;
    // Counts lost reports too, so the dropEvery rhythm runs on while dropNext is in effect.
    ++f.streamSerial;
    bool lost = false;
    if (f.dropNext > 0) {
        --f.dropNext;
        lost = true;
    } else if (f.dropEvery > 0 && f.streamSerial % quint64(f.dropEvery) == 0) {
        lost = true;
    }
    if (!lost)
        emit inputReport(r);
    // Lost reports count as well. With a count of 3 the third report is still handled before the
    // tool leaves.
    if (f.unplugAfter > 0 && --f.unplugAfter == 0)
        leaveBus(After::Unplug);
}

// Waits for queued and delayed replies but not for stream reports, which resetState() then
// discards.
void SimCT::afterQueuesDrained()
{
    if (m_out.after == After::Nothing || m_offBus || !m_out.control.empty() || !m_out.delayed.empty())
        return;
    const After what = m_out.after;
    m_out.after = After::Nothing;
    leaveBus(what);
}

// State is reset before the signals, so receivers find the DUT off and the queues empty. A replug
// leaves m_offBus clear; an unplug or firmware-update mode sets it until plugBack().
void SimCT::leaveBus(After what)
{
    resetState();
    if (what == After::Replug) {
        emit unplugRequested(true);
        return;
    }
    m_offBus = true;
    if (what == After::Dfu)
        emit dfuEntered();
    emit unplugRequested(false);
}

// ---------------------------------------------------------------------------------------------
// Replay of a recorded stream

void SimCT::setRecording(SimRecordingPtr recording)
{
    // The source of the frames changes, so a running stream ends. Speed, loop and pause return to
    // their defaults with the new recording.
    endStream();
    m_replay = {};
    m_replay.rec = std::move(recording);
    if (m_replay.rec)
        m_replay.start = m_replay.rec->FrameAt(0);
}

void SimCT::setReplaySpeed(double speed)
{
    // The position must be worked out with the old speed. From 1x to 2x at 2000 ms the base
    // becomes 2 s, and at 3000 ms the replay stands at 4 s.
    const qint64 due = replayDueUs();
    m_replay.speed = std::clamp(speed, 0.25, 8.0);
    // Rebased, so that the position does not jump with the speed.
    m_replay.baseUs = due;
    m_replay.clockStart = m_now;
    m_replay.pausedAt = m_now;
}

void SimCT::setReplayPaused(bool paused)
{
    // A repeated pause must not move pausedAt, or the held position would jump.
    if (paused == m_replay.paused)
        return;
    if (paused)
        m_replay.pausedAt = m_now;
    else
        m_replay.clockStart += m_now - m_replay.pausedAt;
    // On resuming, the clock start has been moved by the length of the pause: started at 1000,
    // paused at 3000 and resumed at 8000 gives 6000, so again 2000 ms have passed.
    m_replay.paused = paused;
}

void SimCT::seekReplay(qint64 ms)
{
    if (!m_replay.rec)
        return;
    m_replay.start = m_replay.rec->FrameAt(std::max<qint64>(0, ms) * 1000);
    // Past the last frame's start (the slider's end): the last frame, not the beginning.
    if (m_replay.start >= m_replay.rec->Reports.size())
        m_replay.start = m_replay.rec->LastFrame();
    // LastFrame() may give an index past the end too; then the first frame is used.
    if (m_replay.start >= m_replay.rec->Reports.size())
        m_replay.start = m_replay.rec->FrameAt(0);
    if (!m_stream.streaming)
        return;
    // Reports queued from the old position are dropped, and the new base time makes the target
    // frame due at the next tick, unless paused.
    m_out.stream.clear();
    m_replay.next = m_replay.start;
    m_replay.clockStart = m_now;
    m_replay.pausedAt = m_now;
    m_replay.baseUs = m_replay.next < m_replay.rec->Reports.size() ? m_replay.rec->Reports[m_replay.next].TimeUs : 0;
}

// Recording time reached by now, in microseconds: 200 ms at speed 0.5 is 100000 beyond the base. A
// paused replay is reckoned at the moment of the pause.
qint64 SimCT::replayDueUs() const
{
    const qint64 now = m_replay.paused ? m_replay.pausedAt : m_now;
    return m_replay.baseUs + qint64(double(now - m_replay.clockStart) * 1000.0 * m_replay.speed);
}

qint64 SimCT::replayPositionUs() const
{
    if (!m_replay.rec)
        return 0;
    const auto &reports = m_replay.rec->Reports;
    if (!m_stream.streaming)
        return m_replay.start < reports.size() ? reports[m_replay.start].TimeUs : m_replay.rec->DurationUs();
    // The clock runs on after the last report, so the position is held at the recording's length.
    return std::min(replayDueUs(), m_replay.rec->DurationUs());
}

// Returns true to refuse. The request must be a long stream whose frame length and set-up bytes
// both equal the recorded ones; the refusal text stays until a start is accepted or the recording
// is changed.
bool SimCT::refuseForReplay(const QByteArray &setup, int frameLength, bool longStream)
{
    if (!m_replay.rec)
        return false;
    const SimRecording &rec = *m_replay.rec;
    if (longStream && frameLength == rec.StreamLength && setup == rec.StreamSetup) {
        m_replay.refusal.clear();
        return false;
    }
    m_replay.refusal = QStringLiteral("stream request refused: the capture was recorded with stream selection 0x%1 "
                                      "(%2 bytes per frame)")
                           .arg(rec.Selection, 4, 16, QLatin1Char('0'))
                           .arg(rec.StreamLength);
    emit replayRefused(m_replay.refusal);
    return true;
}

void SimCT::replayFrames()
{
    if (m_replay.paused || !m_stream.streaming)
        return;
    const auto &reports = m_replay.rec->Reports;
    const qint64 due = replayDueUs();
    // Sends all reports that fell due since the last tick, so the recorded timing holds however
    // coarse the ticks are.
    while (m_replay.next < reports.size() && reports[m_replay.next].TimeUs <= due) {
        QByteArray r(ReportLength, 0);
        const QByteArray &data = reports[m_replay.next].Data;
        // Recorded data begin after the report ID, hence the offset of 1. Status, CT ID and frame
        // counter are the recorded ones.
        std::copy_n(data.constData(), std::min<qsizetype>(data.size(), ReportLength - 1), r.begin() + 1);
        ++m_replay.next;
        if ((quint8(r[1]) & 0x0F) == StatusError) {
            // The recorded CT ended its stream here.
            endStream();
            // Queued after endStream() and as a control report, so that clearing the stream queue
            // cannot remove it.
            queueControl(r);
            return;
        }
        queueStream(r);
    }
    // Starts over with a new time base; the first frame follows at the next tick. The check of
    // first keeps an empty recording from being indexed.
    if (m_replay.next >= reports.size() && m_replay.loop) {
        const size_t first = m_replay.rec->FrameAt(0);
        if (first < reports.size()) {
            m_replay.next = first;
            m_replay.clockStart = m_now;
            m_replay.baseUs = reports[first].TimeUs;
        }
    }
}
