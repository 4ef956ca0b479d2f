#pragma once
// Wire vocabulary shared by the simulated CT and its command handlers: command codes, the
// reason bytes of refusals, and the reply a handler hands back for the CT to send.

#include <QByteArray>
#include <QtGlobal>

namespace SimCTProtocol {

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

// Data bytes after the 4-byte header of a 65-byte report.
constexpr int maxData = 61;
// What the host's 32768-byte buffer holds of one frame or long read.
constexpr int maxFrameLength = 32765;

struct Reply
{
    quint16 error = 0;
    QByteArray data;
    bool silent = false;
};

inline Reply ok(const QByteArray &data = {})
{
    Reply r;
    r.data = data;
    return r;
}

inline Reply err(quint16 code)
{
    Reply r;
    r.error = code;
    return r;
}

inline Reply err(quint8 cmd, quint8 reason) { return err(quint16((cmd << 8) | reason)); }

inline quint16 be16(const quint8 *p) { return quint16((p[0] << 8) | p[1]); }

inline QByteArray be16Bytes(quint16 v)
{
    QByteArray b(2, 0);
    b[0] = char(v >> 8);
    b[1] = char(v);
    return b;
}

} // namespace SimCTProtocol
