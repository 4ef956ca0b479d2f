/*
 * Answers the SWIM commands by driving the simulated controller through a session held in
 * m_session. connect() opens the session and gives it zeroed program and EEPROM buffers, and the
 * memory commands are refused until that has happened. loadBuffer() keeps its buffers in step with
 * what it writes to the controller, while the on-the-fly reads and writes bypass them. Checksums
 * therefore come from two places: the buffers for cmdGetChecksums, the controller for cmdSwimExit
 * and cmdSwimGetCRC.
 */
#include "SimCTSwim.h"

#include "Checksums.h"
#include "SimController.h"

#include <algorithm>

using namespace SimCTProtocol;

namespace {

constexpr int eepromBufferLength = 640;
// These codes already hold a command in the high byte and a reason in the low one, as err(cmd,
// reason) would build them. Other commands share them too: cmdROTF without a session answers
// 0x5301, not a 0x45xx code.
constexpr quint16 errEntry = 0x5001;
constexpr quint16 errNoSession = 0x5102;
constexpr quint16 errNoDevice = 0x5301;
constexpr quint16 errSwimComms = 0x5302;
constexpr quint16 errUnknownDevice = 0x5303;

// High byte first: 00 80 10 becomes 0x008010.
quint32 address24(const quint8 *p) { return (quint32(p[0]) << 16) | (quint32(p[1]) << 8) | p[2]; }

} // namespace

bool SimCTSwim::handles(quint8 cmd)
{
    switch (cmd) {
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
        return true;
    default:
        return false;
    }
}

Reply SimCTSwim::handle(quint8 cmd, quint8 len, const quint8 *p)
{
    switch (cmd) {
    case cmdConnectDevice:
    case cmdSwimEntry:
        return connect(cmd);
    case cmdSwimEnterTM:
        return m_session.connected ? ok() : err(errNoDevice);
    case cmdROTF:
        return readOnTheFly(p);
    case cmdWOTF:
        return writeOnTheFly(p);
    case cmdLoadBuffer:
        return loadBuffer(len, p);
    case cmdSwimProgram:
        if (len != 2)
            return err(cmd, reasonInvalidParameter);
        return m_session.connected ? ok() : err(errNoDevice);
    case cmdGetChecksums:
        return bufferChecksums();
    case cmdSwimExit:
        if (!m_session.connected)
            return err(errNoSession);
        m_controller.swimExit();
        // Only the flag is cleared. The buffers stay, so bufferChecksums() still works afterwards,
        // while a second exit gets errNoSession.
        m_session.connected = false;
        return ok(be16Bytes(m_controller.programChecksum()) + be16Bytes(m_controller.eepromChecksum()));
    case cmdSwimGetCRC:
        if (!m_session.connected)
            return err(errNoDevice);
        return ok(be16Bytes(m_controller.programChecksum()));
    default:
        return err(cmd, reasonInvalidCommand);
    }
}

Reply SimCTSwim::connect(quint8 cmd)
{
    // Power has to be requested before the connection attempt. The session fields change only once
    // the device is known to be 1 or 2.
    m_powerTarget();
    quint8 device = 0;
    if (!m_controller.swimConnect(&device))
        return err(cmd == cmdConnectDevice ? errNoDevice : errEntry);
    if (device != 1 && device != 2)
        return err(errUnknownDevice);
    m_session.connected = true;
    m_session.device = device;
    // Each successful connect starts with zeroed buffers, so data loaded earlier no longer counts
    // in bufferChecksums().
    m_session.programBuffer = QByteArray(programLength(), 0);
    m_session.eepromBuffer = QByteArray(eepromBufferLength, 0);
    return cmd == cmdConnectDevice ? ok(QByteArray(1, char(device))) : ok();
}

Reply SimCTSwim::readOnTheFly(const quint8 *p)
{
    const int n = p[0];
    if (n == 0 || n > maxData)
        return err(cmdROTF, reasonInvalidParameter);
    if (!m_session.connected)
        return err(errNoDevice);
    QByteArray d(n, 0);
    if (!m_controller.swimRead(address24(p + 1), reinterpret_cast<quint8 *>(d.data()), n))
        return err(errSwimComms);
    return ok(d);
}

Reply SimCTSwim::writeOnTheFly(const quint8 *p)
{
    const int n = p[0];
    // The count and three address bytes take 4 of the 61 data bytes, leaving at most 57 to write.
    if (n == 0 || n > maxData - 4)
        return err(cmdWOTF, reasonInvalidParameter);
    if (!m_session.connected)
        return err(errNoDevice);
    if (!m_controller.swimWrite(address24(p + 1), p + 4, n))
        return err(errSwimComms);
    return ok();
}

Reply SimCTSwim::loadBuffer(quint8 len, const quint8 *p)
{
    if (len < 3 || len > maxData)
        return err(cmdLoadBuffer, reasonInvalidParameter);
    if (!m_session.connected)
        return err(errNoDevice);
    const quint32 address = be16(p);
    const int n = len - 2;
    const quint8 *data = p + 2;
    QByteArray *buffer = nullptr;
    int offset = 0;
    // The whole block must fit inside one buffer. For EEPROM, offset 636 with 4 bytes ends exactly
    // at 640 and is accepted; 5 bytes would run past the end. The offset is then relative to the
    // region's base.
    if (address >= SimController::FlashBase
        && address + n <= SimController::FlashBase + quint32(m_session.programBuffer.size())) {
        buffer = &m_session.programBuffer;
        offset = int(address - SimController::FlashBase);
    } else if (address >= SimController::EepromBase
               && address + n <= SimController::EepromBase + quint32(m_session.eepromBuffer.size())) {
        buffer = &m_session.eepromBuffer;
        offset = int(address - SimController::EepromBase);
    } else {
        return err(cmdLoadBuffer, reasonInvalidParameter);
    }
    // The buffer is updated before the controller, so it holds the new bytes even when the write
    // or the read-back below fails.
    std::copy_n(data, n, buffer->begin() + offset);
    if (!m_controller.swimWrite(address, data, n))
        return err(cmdLoadBuffer, 0x04);
    QByteArray back(n, 0);
    // Reads the block back and compares it; a failed read and a mismatch give the same reason,
    // distinct from the 0x04 of a failed write.
    if (!m_controller.swimRead(address, reinterpret_cast<quint8 *>(back.data()), n)
        || back != QByteArray(reinterpret_cast<const char *>(data), n))
        return err(cmdLoadBuffer, 0x05);
    return ok();
}

Reply SimCTSwim::bufferChecksums() const
{
    // A buffer that is still empty, as before the first connect, is skipped and reported as
    // 0xFFFF. No open session is required.
    quint16 program = 0xFFFF, eeprom = 0xFFFF;
    const QByteArray &pb = m_session.programBuffer;
    const QByteArray &eb = m_session.eepromBuffer;
    if (!pb.isEmpty())
        WordCRC16(reinterpret_cast<const quint8 *>(pb.constData()), pb.size(), programLength(), program);
    if (!eb.isEmpty())
        WordCRC16(reinterpret_cast<const quint8 *>(eb.constData()), eb.size(), eepromBufferLength, eeprom);
    return ok(be16Bytes(program) + be16Bytes(eeprom));
}
