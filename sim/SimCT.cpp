#include "SimCT.h"

#include "Checksums.h"

#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

// Command codes the CT understands.
enum : quint8 {
    cmdSetICType = 0x01, cmdPowerOn = 0x02, cmdPowerOff = 0x03, cmdEnterTM = 0x04,
    cmdSetupComms = 0x05, cmdSetLSVoltage = 0x06, cmdSetDUTVoltage = 0x07, cmdSetCTID = 0x08,
    cmdGetFWVersion = 0x09, cmdCommsRead = 0x0A, cmdCommsWrite = 0x0B, cmdStartStreaming = 0x0C,
    cmdStopStreaming = 0x0D, cmdFuseBurn = 0x0E, cmdConfigI2C = 0x0F, cmdIORead = 0x10,
    cmdIOWrite = 0x11, cmdI2CRead = 0x12, cmdStopBitControl = 0x13, cmdSetLongLength = 0x14,
    cmdStartLongStreaming = 0x15, cmdDetectRF = 0x16, cmdEventMode = 0x1A,
    cmdInStreamingWrite = 0x1B, cmdWriteLongData = 0x1C, cmdWriteLongCommit = 0x1D,
    cmdReadLongBuffer = 0x1E, cmdConfig1Wire = 0x1F, cmdTesterStamp = 0x2E, cmdInitTester = 0x2F,
    cmdWaitForRdy = 0x30, cmdGetChecksums = 0x40, cmdLoadBuffer = 0x41, cmdSwimProgram = 0x42,
    cmdSwimEnterTM = 0x43, cmdWOTF = 0x44, cmdROTF = 0x45, cmdSwimEntry = 0x50,
    cmdSwimExit = 0x51, cmdConnectDevice = 0x53, cmdSwimGetCRC = 0x54, cmdSelectDUT = 0x81,
    cmdSetRelaySelection = 0x82, cmdSetSelectedRelays = 0x83, cmdGetSelectedRelays = 0x84,
    cmdSetLED = 0xC1, cmdHwCheck = 0xC2, cmdAddOnCheck = 0xC3, cmdSetDataTime = 0xCF,
    cmdSetHaltCharge = 0xD1, cmdSoftReset = 0xFE, cmdEnterDFU = 0xFF,
};

// Reason bytes shared by every command (the host reads the low byte alone).
constexpr quint8 reasonInvalidParameter = 0xFE;
constexpr quint8 reasonInvalidCommand = 0xFF;
// General codes.
constexpr quint16 errAlreadyStreaming = 0x0008;
constexpr quint16 errNoCommsReply = 0x000E;

constexpr double minDutVolts = 1.6;
constexpr double maxDutVolts = 5.5;
constexpr int eepromBufferLength = 640;
constexpr int maxFrameLength = 32765;      // what the host's 32768-byte buffer holds
constexpr int maxNormalFrameLength = 255;  // byte 3 of a normal stream report counts it

quint16 be16(const quint8 *p) { return quint16((p[0] << 8) | p[1]); }

QByteArray be16Bytes(quint16 v)
{
    QByteArray b(2, 0);
    b[0] = char(v >> 8);
    b[1] = char(v);
    return b;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Models

bool SimCTModel::byName(const QString &name, SimCTModel *model)
{
    const QString n = name.trimmed().toUpper();
    SimCTModel m;
    if (n == "DX400") {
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
      m_controller(std::make_unique<SimController>(memoryMapPath)), m_pacer(new QTimer(this))
{
    m_pacer->setInterval(1);
    m_pacer->setTimerType(Qt::PreciseTimer);
    connect(m_pacer, &QTimer::timeout, this, &SimCT::paceTick);
}

SimCT::~SimCT() = default;

void SimCT::setFirmware(quint32 version, quint8 build, quint8 release)
{
    m_model.firmwareVersion = version;
    m_model.build = build;
    m_model.release = release;
}

void SimCT::configureController(const SimControllerConfig &config)
{
    endStream();
    switchDut(false);
    m_swimConnected = false;
    m_controller->configure(config);
}

void SimCT::setFast(bool fast)
{
    m_fast = fast;
    pump();
}

void SimCT::resetState()
{
    endStream();
    switchDut(false);
    m_controlQueue.clear();
    m_streamQueue.clear();
    m_pacer->stop();
    m_after = After::Nothing;
    m_icType = 0;
    m_psuOn = false;
    m_dutVolts = m_psuVolts = 3.3;
    m_lsFollow = 2;
    m_commsType = 0;
    m_commsSpeed = 1;
    m_customSpeedHz = 0;
    m_i2cType = 2;
    m_pullUps = 2;
    m_i2cAddress = 0x74;
    m_readyPin = 3;
    m_stopCommand = 2;
    m_polling = 1;
    m_addr16 = false;
    m_stopSuppressed = false;
    m_pendingWrite.clear();
    m_eventMode = false;
    m_waitForRdy = true;
    std::fill(std::begin(m_ioState), std::end(m_ioState), quint8(0));
    m_normalSetup.clear();
    m_normalSetupTotal = 0;
    m_longLength = m_longSetupLength = m_longSetupNext = 0;
    m_longSetup.clear();
    m_longWrite.clear();
    m_longWriteNext = 0;
    m_swimConnected = false;
    m_swimDevice = 0;
    m_programBuffer.clear();
    m_eepromBuffer.clear();
    m_led = 0;
    m_selectedDut = 0;
    std::memset(m_relays, 0, sizeof m_relays);
    m_testerInit = false;
}

// ---------------------------------------------------------------------------------------------
// Faults

void SimCT::injectError(int command, quint16 code, bool always)
{
    m_faults.push_back({command, false, code, always});
}

void SimCT::injectSilence(int command, bool always)
{
    m_faults.push_back({command, true, 0, always});
}

void SimCT::dropNextStreamReports(int count) { m_dropNext = std::max(0, count); }

void SimCT::dropEveryStreamReport(int k)
{
    m_dropEvery = std::max(0, k);
    m_streamSerial = 0;
}

void SimCT::unplugAfterStreamReports(int count) { m_unplugAfter = std::max(0, count); }

void SimCT::clearFaults()
{
    m_faults.clear();
    m_dropNext = m_dropEvery = m_unplugAfter = 0;
}

// ---------------------------------------------------------------------------------------------
// Reports in

void SimCT::handleOutputReport(const QByteArray &report)
{
    if (m_offBus)
        return;
    quint8 r[ReportLength] = {};
    std::copy_n(reinterpret_cast<const quint8 *>(report.constData()),
                std::min<qsizetype>(report.size(), ReportLength), r);
    const quint8 msgId = r[1];
    const quint8 cmd = r[2];
    const quint8 len = r[3];
    const quint8 *payload = r + 4;

    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->command != -1 && it->command != cmd)
            continue;
        const CommandFault f = *it;
        if (!f.always)
            m_faults.erase(it);
        if (!f.silence) {
            QByteArray code = be16Bytes(f.code);
            queueControl(makeReport(quint8((m_ctId << 4) | StatusError), msgId, 2, code));
            pump();
        }
        return;
    }

    const Reply reply = dispatch(cmd, len, payload);
    if (!reply.silent) {
        if (reply.error) {
            queueControl(makeReport(quint8((m_ctId << 4) | StatusError), msgId, 2,
                                    be16Bytes(reply.error)));
        } else {
            queueControl(makeReport(quint8((m_ctId << 4) | StatusOk), msgId,
                                    quint8(reply.data.size()), reply.data));
        }
    }
    // Event packets of a long read follow their reply.
    if (!reply.error && cmd == cmdReadLongBuffer && !m_longReadData.isEmpty()) {
        const int packets = int((m_longReadData.size() + 31) / 32);
        for (int i = 0; i < packets; ++i) {
            const QByteArray chunk = m_longReadData.mid(i * 32, 32);
            queueControl(makeReport(quint8((m_ctId << 4) | StatusEvent), 0xFF, quint8(i), chunk));
        }
        m_longReadData.clear();
    }
    pump();
}

SimCT::Reply SimCT::ok(const QByteArray &data)
{
    Reply r;
    r.data = data;
    return r;
}

SimCT::Reply SimCT::err(quint16 code)
{
    Reply r;
    r.error = code;
    return r;
}

SimCT::Reply SimCT::dispatch(quint8 cmd, quint8 len, const quint8 *p)
{
    switch (cmd) {
    case cmdSetICType:
        return setIcType(len, p);
    case cmdPowerOn:
        return powerOn(len, p);
    case cmdPowerOff:
        return powerOff(len, p);
    case cmdEnterTM:
        if (len != 2 && len != 8)
            return err(cmd, reasonInvalidParameter);
        if (m_icType == 0)
            return err(cmd, 0x04);      // IC type invalid
        if (m_dutOn && len == 8)
            return err(cmd, 0x03);      // power should be off
        return ok();
    case cmdSetupComms:
        return setupComms(len, p);
    case cmdSetLSVoltage:
        if (len != 1 || (p[0] != 1 && p[0] != 2))
            return err(cmd, 0x01);
        m_lsFollow = p[0];
        return ok();
    case cmdSetDUTVoltage:
        return setDutVoltage(len, p);
    case cmdSetCTID:
        if (len != 1)
            return err(cmd, reasonInvalidParameter);
        if (p[0] > 15)
            return err(cmd, 0x01);
        m_ctId = p[0];
        return ok();
    case cmdGetFWVersion:
        return versionReply();
    case cmdCommsRead:
        return commsRead(len, p);
    case cmdCommsWrite:
        return commsWrite(len, p);
    case cmdStartStreaming:
        return startStreaming(len, p);
    case cmdStopStreaming:
        return stopStreaming();
    case cmdFuseBurn:
        if (len != 4)
            return err(cmd, reasonInvalidParameter);
        if (!m_dutOn)
            return err(cmd, 0x05);
        return ok();
    case cmdConfigI2C:
        return configI2C(len, p);
    case cmdIORead:
        if (len != 1)
            return err(cmd, reasonInvalidParameter);
        if (p[0] == 0 || p[0] > 15)
            return err(cmd, 0x01);
        return ok(QByteArray(1, char(m_ioState[p[0]] ? m_ioState[p[0]] : 1)));
    case cmdIOWrite:
        if (len != 2)
            return err(cmd, reasonInvalidParameter);
        if (p[0] == 0 || p[0] > 15)
            return err(cmd, 0x01);
        if (p[1] != 1 && p[1] != 2)
            return err(cmd, 0x03);
        m_ioState[p[0]] = p[1];
        return ok();
    case cmdI2CRead:
        return i2cReadCmd(len, p);
    case cmdStopBitControl:
        if (len != 1 || p[0] > 1)
            return err(cmd, reasonInvalidParameter);
        m_stopSuppressed = p[0] == 0;
        if (m_stopSuppressed)
            m_pendingWrite.clear();  // a new held transaction begins
        return ok();
    case cmdSetLongLength:
        return setLongLength(len, p);
    case cmdStartLongStreaming:
        return startLongStreaming(len, p);
    case cmdDetectRF:
        return ok(QByteArray(1, 0));  // no RF module fitted
    case cmdEventMode:
        if (len == 1 || len == 3) {
            if (p[0] > 1)
                return err(cmd, reasonInvalidParameter);
            m_eventMode = p[0] == 1;
            return ok();
        }
        if (len == 7 || len == 8)
            return ok();
        return err(cmd, reasonInvalidParameter);
    case cmdInStreamingWrite:
        return inStreamingWrite(len, p);
    case cmdWriteLongData:
        return writeLongData(len, p);
    case cmdWriteLongCommit:
        return writeLongCommit(len, p);
    case cmdReadLongBuffer:
        return readLongBuffer(len, p);
    case cmdConfig1Wire:
        if (m_commsType != 8)
            return err(cmd, 0x01);
        return ok();
    case cmdTesterStamp:
        return len == 7 ? ok() : err(cmd, reasonInvalidParameter);
    case cmdInitTester:
        if (len != 0 && len != 8)
            return err(cmd, reasonInvalidParameter);
        m_testerInit = len == 8;
        return ok();
    case cmdWaitForRdy:
        if (len != 1 || p[0] > 1)
            return err(cmd, reasonInvalidParameter);
        m_waitForRdy = p[0] == 1;
        return ok();
    case cmdGetChecksums:
    case cmdLoadBuffer:
    case cmdSwimProgram:
    case cmdSwimEnterTM:
    case cmdWOTF:
    case cmdROTF:
    case cmdSwimEntry:
    case cmdSwimExit:
    case cmdConnectDevice:
    case cmdSwimGetCRC:
        if (!m_model.hasSwim)
            return err(cmd, reasonInvalidCommand);
        return swimCommand(cmd, len, p);
    case cmdSelectDUT:
        if (len != 1)
            return err(cmd, reasonInvalidParameter);
        if (p[0] > 4)
            return err(cmd, 0x01);
        m_selectedDut = p[0];
        return ok();
    case cmdSetRelaySelection:
        if (len != 2)
            return err(cmd, reasonInvalidParameter);
        m_relays[0][0] = p[0];
        m_relays[0][1] = p[1];
        return ok();
    case cmdSetSelectedRelays:
        if (len != 3)
            return err(cmd, reasonInvalidParameter);
        if (p[0] > 3)
            return err(cmd, 0x01);
        m_relays[p[0]][0] = p[1];
        m_relays[p[0]][1] = p[2];
        return ok();
    case cmdGetSelectedRelays: {
        if (len != 1)
            return err(cmd, reasonInvalidParameter);
        if (p[0] > 3)
            return err(cmd, 0x01);
        QByteArray d(2, 0);
        d[0] = char(m_relays[p[0]][0]);
        d[1] = char(m_relays[p[0]][1]);
        return ok(d);
    }
    case cmdSetLED:
        if (len != 1)
            return err(cmd, reasonInvalidParameter);
        if (p[0] > 3)
            return err(cmd, 0x01);
        m_led = p[0];
        return ok();
    case cmdHwCheck:
        return ok();
    case cmdAddOnCheck:
        return ok(QByteArray(1, 0));  // no add-on board
    case cmdSetDataTime:
        return len == 13 ? ok() : err(cmd, reasonInvalidParameter);
    case cmdSetHaltCharge:
        if (len != 1 || p[0] > 1)
            return err(cmd, reasonInvalidParameter);
        return ok();
    case cmdSoftReset:
        m_after = After::Replug;
        return ok();
    case cmdEnterDFU:
        m_after = After::Dfu;
        return ok();
    default:
        return err(cmd, reasonInvalidCommand);
    }
}

// ---------------------------------------------------------------------------------------------
// Power and bus set-up

SimCT::Reply SimCT::setIcType(quint8 len, const quint8 *p)
{
    int type = -1;
    if (len == 2)
        type = be16(p);
    else if (len == 1)
        return p[0] <= 1 ? ok() : err(cmdSetICType, reasonInvalidParameter); // tester logic type
    else
        return err(cmdSetICType, reasonInvalidParameter);
    if (type < 1 || type > 5)
        return err(cmdSetICType, 0x01);
    if (m_dutOn)
        return err(cmdSetICType, 0x02);
    m_icType = type;
    return ok();
}

void SimCT::switchDut(bool on)
{
    if (on == m_dutOn)
        return;
    m_dutOn = on;
    if (on) {
        m_powerOnAt = m_now;
        m_controller->setPowered(true, m_dutVolts);
        m_lastCycle = m_controller->cycleCount();
    } else {
        endStream();
        m_swimConnected = false;
        m_stopSuppressed = false;
        m_pendingWrite.clear();
        m_controller->setPowered(false, 0.0);
    }
}

SimCT::Reply SimCT::powerOn(quint8 len, const quint8 *p)
{
    if (len == 1) {
        if (p[0] != 1)
            return err(cmdPowerOn, reasonInvalidParameter);
        m_psuOn = true;  // second supply: switching it twice is harmless
        return ok();
    }
    if (len != 0)
        return err(cmdPowerOn, reasonInvalidParameter);
    if (m_dutOn)
        return err(cmdPowerOn, 0x03);
    if (m_dutVolts < minDutVolts || m_dutVolts > maxDutVolts)
        return err(cmdPowerOn, 0x01);
    switchDut(true);
    return ok();
}

SimCT::Reply SimCT::powerOff(quint8 len, const quint8 *p)
{
    if (len == 4)
        return ok();  // tester bins
    if (len == 1) {
        if (p[0] != 1)
            return err(cmdPowerOff, reasonInvalidParameter);
        m_psuOn = false;
        return ok();
    }
    if (len != 0)
        return err(cmdPowerOff, reasonInvalidParameter);
    if (!m_dutOn)
        return err(cmdPowerOff, 0x01);
    switchDut(false);
    return ok();
}

SimCT::Reply SimCT::setupComms(quint8 len, const quint8 *p)
{
    if (len == 5) {
        // Custom I2C speed: 4, 4, then the speed in Hz (24 bits).
        const quint32 hz = (quint32(p[2]) << 16) | (quint32(p[3]) << 8) | p[4];
        if (p[0] != 4 || p[1] != 4)
            return err(cmdSetupComms, reasonInvalidParameter);
        if (hz < 1000 || hz > 1000000)
            return err(cmdSetupComms, 0x02);
        m_commsType = 4;
        m_customSpeedHz = hz;
        return ok();
    }
    if (len != 2)
        return err(cmdSetupComms, reasonInvalidParameter);
    if (p[0] < 1 || p[0] > 9)
        return err(cmdSetupComms, 0x01);
    if (p[1] < 1 || p[1] > 3)
        return err(cmdSetupComms, 0x02);
    m_commsType = p[0];
    m_commsSpeed = p[1];
    m_customSpeedHz = 0;
    return ok();
}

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
        m_dutVolts = v;
        return ok();
    }
    if (len == 2) {
        // 12-bit DAC code for 6.6 V full scale; low nibble 0 = DUT, 1 = second supply.
        const int code = (p[0] << 4) | (p[1] >> 4);
        const double v = code * 6.6 / 4096.0;
        const int supply = p[1] & 0x0F;
        if (supply > 1 || v < minDutVolts || v > maxDutVolts)
            return err(cmdSetDUTVoltage, 0x01);
        (supply == 0 ? m_dutVolts : m_psuVolts) = v;
        return ok();
    }
    return err(cmdSetDUTVoltage, reasonInvalidParameter);
}

SimCT::Reply SimCT::versionReply() const
{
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
    d[10] = char(m_testerInit ? 1 : 0);
    return ok(d);
}

SimCT::Reply SimCT::configI2C(quint8 len, const quint8 *p)
{
    if (len != 6 && len != 7)
        return err(cmdConfigI2C, reasonInvalidParameter);
    if (m_commsType != 4 && m_commsType != 9)
        return err(cmdConfigI2C, 0x01);
    if (p[0] < 1 || p[0] > 4)
        return err(cmdConfigI2C, 0x02);
    if (p[1] < 1 || p[1] > 2)
        return err(cmdConfigI2C, 0x03);
    if (p[2] == 0 || p[2] > 0x7F)
        return err(cmdConfigI2C, 0x04);
    if (p[3] < 1 || p[3] > 3 || p[4] < 1 || p[4] > 2 || p[5] < 1 || p[5] > 2
        || (len == 7 && p[6] > 1))
        return err(cmdConfigI2C, reasonInvalidParameter);
    m_i2cType = p[0];
    m_pullUps = p[1];
    m_i2cAddress = p[2];
    m_readyPin = p[3];
    m_stopCommand = p[4];
    m_polling = p[5];
    if (len == 7)
        m_addr16 = p[6] == 1;
    return ok();
}

// ---------------------------------------------------------------------------------------------
// Bus transfers

bool SimCT::i2cWrite(const QByteArray &bytes)
{
    return m_controller->i2cWrite(m_i2cAddress, reinterpret_cast<const quint8 *>(bytes.constData()),
                                  int(bytes.size()));
}

bool SimCT::i2cRead(quint8 *out, int length)
{
    return m_controller->i2cRead(m_i2cAddress, out, length);
}

SimCT::Reply SimCT::commsRead(quint8 len, const quint8 *p)
{
    if (len != 1)
        return err(cmdCommsRead, reasonInvalidParameter);
    if (!commsSelected())
        return err(cmdCommsRead, 0x01);
    const int n = p[0];
    if (n > MaxData)
        return err(cmdCommsRead, 0x02);
    QByteArray d(n, 0);
    if (n > 0 && !i2cRead(reinterpret_cast<quint8 *>(d.data()), n))
        return err(cmdCommsRead, 0x03);
    return ok(d);
}

SimCT::Reply SimCT::commsWrite(quint8 len, const quint8 *p)
{
    if (!commsSelected())
        return err(cmdCommsWrite, 0x01);
    if (len > MaxData)
        return err(cmdCommsWrite, 0x02);
    const QByteArray chunk(reinterpret_cast<const char *>(p), len);
    // Nothing is clocked back on I2C: the returned bytes are zeros.
    const QByteArray returned(len, 0);
    if (m_stopSuppressed) {
        // The bus transaction stays open until a chunk goes out with the stop restored.
        m_pendingWrite += chunk;
        return ok(returned);
    }
    const QByteArray all = m_pendingWrite + chunk;
    m_pendingWrite.clear();
    if (!i2cWrite(all))
        return err(cmdCommsWrite, 0x03);
    return ok(returned);
}

SimCT::Reply SimCT::i2cReadCmd(quint8 len, const quint8 *p)
{
    // len register-address bytes, then the count.
    if (len > MaxData - 1)
        return err(cmdI2CRead, reasonInvalidParameter);
    if (!commsSelected())
        return err(cmdI2CRead, 0x01);
    const int n = p[len];
    if (n == 0)
        return err(cmdI2CRead, reasonInvalidParameter);
    if (n > MaxData)
        return err(cmdI2CRead, 0x02);
    if (len > 0 && !i2cWrite(QByteArray(reinterpret_cast<const char *>(p), len)))
        return err(cmdI2CRead, 0x03);
    QByteArray d(n, 0);
    if (!i2cRead(reinterpret_cast<quint8 *>(d.data()), n))
        return err(cmdI2CRead, 0x03);
    return ok(d);
}

SimCT::Reply SimCT::inStreamingWrite(quint8 len, const quint8 *p)
{
    // ChanNum, ChanIndex, Address, data: ChanIndex is the high address byte with 16-bit
    // addressing; ChanNum selects the channel of multi-channel tools (one here).
    if (len < 3 || len > MaxData)
        return err(cmdInStreamingWrite, reasonInvalidParameter);
    if (!commsSelected())
        return err(cmdInStreamingWrite, reasonInvalidParameter);
    QByteArray bytes;
    if (m_addr16)
        bytes.append(char(p[1]));
    bytes.append(reinterpret_cast<const char *>(p + 2), len - 2);
    if (!i2cWrite(bytes))
        return err(errNoCommsReply);
    return ok();
}

SimCT::Reply SimCT::writeLongData(quint8 index, const quint8 *p)
{
    // The index is the packet number's low byte: 256 continues after 255.
    if (index != quint8(m_longWriteNext) && index == 0) {
        m_longWrite.clear();
        m_longWriteNext = 0;
    }
    if (index != quint8(m_longWriteNext) || m_longWrite.size() + 32 > 32768) {
        m_longWrite.clear();
        m_longWriteNext = 0;
        return err(cmdWriteLongData, reasonInvalidParameter);
    }
    m_longWrite.append(reinterpret_cast<const char *>(p), 32);
    ++m_longWriteNext;
    return ok();
}

SimCT::Reply SimCT::writeLongCommit(quint8 len, const quint8 *p)
{
    if (len != 5 || (p[0] != 1 && p[0] != 2))
        return err(cmdWriteLongCommit, reasonInvalidParameter);
    const quint16 address = be16(p + 1);
    const int size = be16(p + 3);
    if (size == 0 || size > m_longWrite.size())
        return err(cmdWriteLongCommit, reasonInvalidParameter);
    if (!commsSelected())
        return err(cmdWriteLongCommit, reasonInvalidParameter);
    QByteArray bytes = p[0] == 2 ? be16Bytes(address) : QByteArray(1, char(address));
    bytes += m_longWrite.left(size);
    m_longWrite.clear();
    m_longWriteNext = 0;
    if (!i2cWrite(bytes))
        return err(cmdWriteLongCommit, 0x03);
    return ok();
}

SimCT::Reply SimCT::readLongBuffer(quint8 len, const quint8 *p)
{
    // 2, address length, address (right-aligned in two bytes), length.
    if (len != 6 || p[0] != 2 || (p[1] != 1 && p[1] != 2))
        return err(cmdReadLongBuffer, reasonInvalidParameter);
    const int length = be16(p + 4);
    if (length == 0 || length > maxFrameLength)
        return err(cmdReadLongBuffer, reasonInvalidParameter);
    if (!commsSelected())
        return err(cmdReadLongBuffer, reasonInvalidParameter);
    const QByteArray address = p[1] == 2 ? QByteArray(reinterpret_cast<const char *>(p + 2), 2)
                                         : QByteArray(1, char(p[3]));
    QByteArray data(length, 0);
    if (!i2cWrite(address) || !i2cRead(reinterpret_cast<quint8 *>(data.data()), length))
        return err(errNoCommsReply);
    m_longReadData = data;  // sent as event packets after the reply
    return ok();
}

// ---------------------------------------------------------------------------------------------
// Streaming

bool SimCT::controllerAnswers() const
{
    const SimControllerConfig &c = m_controller->config();
    return m_dutOn && c.present && m_controller->applicationRunning() && m_i2cAddress == m_controller->applicationAddress();
}

quint16 SimCT::streamStartCheck() const
{
    if (m_streaming)
        return errAlreadyStreaming;
    if (!commsSelected())
        return quint16((cmdStartStreaming << 8) | 0x01);
    if (!m_dutOn)
        return quint16((cmdStartStreaming << 8) | 0x05);
    if (!controllerAnswers())
        return quint16((cmdStartStreaming << 8) | 0x03);
    return 0;
}

bool SimCT::parseSetup(const QByteArray &setup, int frameLength, bool exact)
{
    // 4-byte entries: address high, low, length high, low. Entries of length 0 pad a set-up
    // that is as long as the frame.
    m_blocks.clear();
    const auto *s = reinterpret_cast<const quint8 *>(setup.constData());
    int total = 0;
    for (int i = 0; i + 4 <= setup.size(); i += 4) {
        Block b{be16(s + i), be16(s + i + 2)};
        if (b.length == 0)
            continue;
        total += b.length;
        m_blocks.push_back(b);
    }
    if (m_blocks.empty())
        return false;
    if (exact && total != frameLength)
        return false;
    return true;
}

void SimCT::beginStream(bool longStream, int frameLength)
{
    m_streaming = true;
    m_longStream = longStream;
    m_frameLength = frameLength;
    m_frameCounter = 0;
    m_lastCycle = m_controller->cycleCount();
    m_streamQueue.clear();
}

void SimCT::endStream()
{
    m_streaming = false;
    m_streamQueue.clear();
    m_blocks.clear();
}

SimCT::Reply SimCT::startStreaming(quint8 remaining, const quint8 *p)
{
    // Byte 3 counts the set-up bytes not yet sent, this report's included.
    // A count that does not continue the set-up in progress starts a new one (the host
    // gave up on the last one half-way).
    if (!m_normalSetup.isEmpty() && m_normalSetupTotal - m_normalSetup.size() != remaining)
        m_normalSetup.clear();
    if (m_normalSetup.isEmpty()) {
        if (const quint16 e = streamStartCheck())
            return err(e);
        if (remaining == 0)
            return err(cmdStartStreaming, reasonInvalidParameter);
        m_normalSetupTotal = remaining;
    }
    const int n = std::min<int>(remaining, 32);
    m_normalSetup.append(reinterpret_cast<const char *>(p), n);
    if (remaining > 32)
        return ok();

    const QByteArray setup = m_normalSetup;
    m_normalSetup.clear();
    if (setup.size() % 4 != 0 || !parseSetup(setup, 0, false))
        return err(cmdStartStreaming, reasonInvalidParameter);
    int total = 0;
    for (const Block &b : m_blocks)
        total += b.length;
    if (total > maxNormalFrameLength) {
        m_blocks.clear();
        return err(cmdStartStreaming, 0x02);
    }
    if (const quint16 e = streamStartCheck()) {
        m_blocks.clear();
        return err(e);
    }
    std::vector<Block> blocks = m_blocks;
    beginStream(false, total);
    m_blocks = blocks;
    return ok();
}

SimCT::Reply SimCT::stopStreaming()
{
    if (!m_streaming)
        return err(cmdStopStreaming, 0x01);
    endStream();
    return ok();
}

SimCT::Reply SimCT::setLongLength(quint8 len, const quint8 *p)
{
    if (len != 2 && len != 4)
        return err(cmdSetLongLength, reasonInvalidParameter);
    const int size = be16(p);
    const int setup = len == 4 ? be16(p + 2) : 0;
    if (size == 0 || size > maxFrameLength || (len == 4 && setup < 4))
        return err(cmdSetLongLength, reasonInvalidParameter);
    m_longLength = size;
    m_longSetupLength = setup;
    m_longSetup.clear();
    m_longSetupNext = 0;
    return ok();
}

SimCT::Reply SimCT::startLongStreaming(quint8 index, const quint8 *p)
{
    if (m_longLength == 0)
        return err(cmdStartLongStreaming, reasonInvalidParameter);
    const int setupLength = m_longSetupLength ? m_longSetupLength : m_longLength;
    if (index == 0 && (m_longSetupNext == 0 || index != quint8(m_longSetupNext))) {
        m_longSetup.clear();
        m_longSetupNext = 0;
        if (const quint16 e = streamStartCheck())
            return err(e);
    }
    if (index != quint8(m_longSetupNext)) {
        m_longSetup.clear();
        m_longSetupNext = 0;
        return err(cmdStartLongStreaming, reasonInvalidParameter);
    }
    const int n = std::min<int>(32, setupLength - int(m_longSetup.size()));
    m_longSetup.append(reinterpret_cast<const char *>(p), n);
    ++m_longSetupNext;
    if (m_longSetup.size() < setupLength)
        return ok();

    const QByteArray setup = m_longSetup;
    m_longSetup.clear();
    m_longSetupNext = 0;
    // With a separate set-up length the blocks must fill the frame exactly.
    if (!parseSetup(setup, m_longLength, m_longSetupLength != 0))
        return err(cmdStartLongStreaming, reasonInvalidParameter);
    if (const quint16 e = streamStartCheck()) {
        m_blocks.clear();
        return err(e);
    }
    std::vector<Block> blocks = m_blocks;
    beginStream(true, m_longLength);
    m_blocks = blocks;
    return ok();
}

void SimCT::produceFrame()
{
    // One frame per completed controller cycle, but not while the last one is still going
    // out: a frame longer than the cycle lowers the frame rate, as on the real tool.
    const quint64 cycle = m_controller->cycleCount();
    if (cycle == m_lastCycle)
        return;
    m_lastCycle = cycle;
    if (!m_streamQueue.empty())
        return;
    if (!controllerAnswers()) {
        // The controller went away: report it once and stop, as the tool does.
        endStream();
        queueControl(makeReport(quint8((m_ctId << 4) | StatusError), 0, 2,
                                be16Bytes(errNoCommsReply)));
        return;
    }

    QByteArray frame(m_frameLength, 0);
    int pos = 0;
    for (const Block &b : m_blocks) {
        const int n = std::min<int>(b.length, m_frameLength - pos);
        if (n <= 0)
            break;
        m_controller->readRegisters(b.address, reinterpret_cast<quint8 *>(frame.data()) + pos, n);
        pos += n;
    }

    const quint8 status = quint8((m_ctId << 4) | StatusStream);
    const int reports = int((frame.size() + 31) / 32);
    for (int i = 0; i < reports; ++i) {
        const QByteArray chunk = frame.mid(i * 32, 32);
        const quint8 b3 = m_longStream ? quint8(i) : quint8(frame.size() - i * 32);
        queueStream(makeReport(status, m_frameCounter, b3, chunk));
    }
    ++m_frameCounter;
}

void SimCT::tick(qint64 nowMs)
{
    m_now = nowMs;
    if (m_offBus || !m_dutOn)
        return;
    m_controller->advance(nowMs - m_powerOnAt);
    if (m_streaming) {
        produceFrame();
        pump();
    }
}

// ---------------------------------------------------------------------------------------------
// SWIM

SimCT::Reply SimCT::swimCommand(quint8 cmd, quint8 len, const quint8 *p)
{
    constexpr quint16 errNoDevice = 0x5301;
    constexpr quint16 errSwimComms = 0x5302;
    const int programLength = m_swimDevice == 1 ? 0x2000 : 0x4000;

    switch (cmd) {
    case cmdConnectDevice:
    case cmdSwimEntry: {
        // The tool powers the target for SWIM itself when the DUT supply is off.
        if (!m_dutOn)
            switchDut(true);
        quint8 device = 0;
        if (!m_controller->swimConnect(&device))
            return err(cmd == cmdConnectDevice ? errNoDevice : quint16(0x5001));
        if (device != 1 && device != 2)
            return err(0x5303);
        m_swimConnected = true;
        m_swimDevice = device;
        m_programBuffer = QByteArray(device == 1 ? 0x2000 : 0x4000, 0);
        m_eepromBuffer = QByteArray(eepromBufferLength, 0);
        return cmd == cmdConnectDevice ? ok(QByteArray(1, char(device))) : ok();
    }
    case cmdSwimEnterTM:
        return m_swimConnected ? ok() : err(errNoDevice);
    case cmdROTF: {
        const int n = p[0];
        const quint32 address = (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
        if (n == 0 || n > MaxData)
            return err(cmd, reasonInvalidParameter);
        if (!m_swimConnected)
            return err(errNoDevice);
        QByteArray d(n, 0);
        if (!m_controller->swimRead(address, reinterpret_cast<quint8 *>(d.data()), n))
            return err(errSwimComms);
        return ok(d);
    }
    case cmdWOTF: {
        const int n = p[0];
        const quint32 address = (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
        if (n == 0 || n > MaxData - 4)
            return err(cmd, reasonInvalidParameter);
        if (!m_swimConnected)
            return err(errNoDevice);
        if (!m_controller->swimWrite(address, p + 4, n))
            return err(errSwimComms);
        return ok();
    }
    case cmdLoadBuffer: {
        if (len < 3 || len > MaxData)
            return err(cmd, reasonInvalidParameter);
        if (!m_swimConnected)
            return err(errNoDevice);
        const quint32 address = be16(p);
        const int n = len - 2;
        const quint8 *data = p + 2;
        QByteArray *buffer = nullptr;
        int offset = 0;
        if (address >= SimController::FlashBase && address + n <= SimController::FlashBase + quint32(programLength)) {
            buffer = &m_programBuffer;
            offset = int(address - SimController::FlashBase);
        } else if (address >= SimController::EepromBase
                   && address + n <= SimController::EepromBase + quint32(eepromBufferLength)) {
            buffer = &m_eepromBuffer;
            offset = int(address - SimController::EepromBase);
        } else {
            return err(cmd, reasonInvalidParameter);
        }
        std::copy_n(data, n, buffer->begin() + offset);
        if (!m_controller->swimWrite(address, data, n))
            return err(cmd, 0x04);
        QByteArray back(n, 0);
        if (!m_controller->swimRead(address, reinterpret_cast<quint8 *>(back.data()), n)
            || back != QByteArray(reinterpret_cast<const char *>(data), n))
            return err(cmd, 0x05);
        return ok();
    }
    case cmdSwimProgram:
        if (len != 2)
            return err(cmd, reasonInvalidParameter);
        return m_swimConnected ? ok() : err(errNoDevice);
    case cmdGetChecksums: {
        quint16 program = 0xFFFF, eeprom = 0xFFFF;
        if (!m_programBuffer.isEmpty())
            WordCRC16(reinterpret_cast<const quint8 *>(m_programBuffer.constData()),
                      m_programBuffer.size(), programLength, program);
        if (!m_eepromBuffer.isEmpty())
            WordCRC16(reinterpret_cast<const quint8 *>(m_eepromBuffer.constData()),
                      m_eepromBuffer.size(), eepromBufferLength, eeprom);
        return ok(be16Bytes(program) + be16Bytes(eeprom));
    }
    case cmdSwimExit: {
        if (!m_swimConnected)
            return err(0x5102);
        m_controller->swimExit();
        m_swimConnected = false;
        return ok(be16Bytes(m_controller->programChecksum()) + be16Bytes(m_controller->eepromChecksum()));
    }
    case cmdSwimGetCRC:
        if (!m_swimConnected)
            return err(errNoDevice);
        return ok(be16Bytes(m_controller->programChecksum()));
    default:
        return err(cmd, reasonInvalidCommand);
    }
}

// ---------------------------------------------------------------------------------------------
// Reports out

QByteArray SimCT::makeReport(quint8 status, quint8 b2, quint8 b3, const QByteArray &data) const
{
    QByteArray r(ReportLength, 0);
    r[1] = char(status);
    r[2] = char(b2);
    r[3] = char(b3);
    std::copy_n(data.constData(), std::min<qsizetype>(data.size(), MaxData), r.begin() + 4);
    return r;
}

void SimCT::queueControl(const QByteArray &report) { m_controlQueue.push_back(report); }

void SimCT::queueStream(const QByteArray &report) { m_streamQueue.push_back(report); }

void SimCT::pump()
{
    if (m_fast) {
        m_pacer->stop();
        while (!m_offBus && (!m_controlQueue.empty() || !m_streamQueue.empty()))
            sendOne();
        afterQueuesDrained();
        return;
    }
    if (!m_controlQueue.empty() || !m_streamQueue.empty()) {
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
    const qint64 due = m_paceClock.elapsed() + 1 - m_paceSent;
    for (qint64 i = 0; i < std::min<qint64>(due, 4) && m_pacer->isActive(); ++i) {
        ++m_paceSent;
        sendOne();
    }
    if (due > 4)
        m_paceSent = m_paceClock.elapsed() + 1;  // too far behind: no bigger bursts
}

void SimCT::sendOne()
{
    if (m_offBus) {
        m_pacer->stop();
        return;
    }
    if (!m_controlQueue.empty()) {
        const QByteArray r = m_controlQueue.front();
        m_controlQueue.pop_front();
        emit inputReport(r);
    } else if (!m_streamQueue.empty()) {
        const QByteArray r = m_streamQueue.front();
        m_streamQueue.pop_front();
        ++m_streamSerial;
        bool lost = false;
        if (m_dropNext > 0) {
            --m_dropNext;
            lost = true;
        } else if (m_dropEvery > 0 && m_streamSerial % quint64(m_dropEvery) == 0) {
            lost = true;
        }
        if (!lost)
            emit inputReport(r);
        if (m_unplugAfter > 0 && --m_unplugAfter == 0) {
            leaveBus(After::Unplug);
            return;
        }
    }
    if (!m_fast && m_controlQueue.empty() && m_streamQueue.empty())
        m_pacer->stop();
    // A pending unplug waits for the replies only, not for a running stream.
    if (m_controlQueue.empty())
        afterQueuesDrained();
}

void SimCT::afterQueuesDrained()
{
    if (m_after == After::Nothing || m_offBus)
        return;
    if (!m_controlQueue.empty())
        return;
    const After what = m_after;
    m_after = After::Nothing;
    leaveBus(what);
}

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
