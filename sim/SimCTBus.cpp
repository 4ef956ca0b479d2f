/*
 * Turns the tool's numbered comms commands into I2C transfers on the simulated controller and
 * packs the outcome into a Reply. handle() picks a handler, which checks its parameters before it
 * touches m_config or m_transfer, and the bytes then go through write() and read() to the
 * configured address. The set-up commands fill m_config, and the transfer handlers refuse to run
 * until a comms type has been chosen. Held chunks, collected long-write packets and the last long
 * read live in m_transfer between commands, so those sequences depend on the order in which
 * commands arrive.
 */
#include "SimCTBus.h"

#include "SimController.h"

using namespace SimCTProtocol;

// Has to list the same commands as the switch in handle(); a command added to only one of them is
// either never claimed here or answered with reasonInvalidCommand there.
bool SimCTBus::handles(quint8 cmd)
{
    switch (cmd) {
    case cmdSetupComms:
    case cmdConfigI2C:
    case cmdEventMode:
    case cmdWaitForRdy:
    case cmdConfig1Wire:
    case cmdStopBitControl:
    case cmdCommsRead:
    case cmdCommsWrite:
    case cmdI2CRead:
    case cmdInStreamingWrite:
    case cmdWriteLongData:
    case cmdWriteLongCommit:
    case cmdReadLongBuffer:
        return true;
    default:
        return false;
    }
}

Reply SimCTBus::handle(quint8 cmd, quint8 len, const quint8 *p)
{
    switch (cmd) {
    case cmdSetupComms:
        return setupComms(len, p);
    case cmdConfigI2C:
        return configI2C(len, p);
    case cmdEventMode:
        return eventMode(len, p);
    case cmdWaitForRdy:
        // The length test comes first so that p[0] is read only when the command carries a byte.
        if (len != 1 || p[0] > 1)
            return err(cmd, reasonInvalidParameter);
        m_config.waitForRdy = p[0] == 1;
        return ok();
    case cmdConfig1Wire:
        return m_config.commsType == 8 ? ok() : err(cmd, 0x01);
    case cmdStopBitControl:
        return stopBitControl(len, p);
    case cmdCommsRead:
        return commsRead(len, p);
    case cmdCommsWrite:
        return commsWrite(len, p);
    case cmdI2CRead:
        return i2cRead(len, p);
    case cmdInStreamingWrite:
        return inStreamingWrite(len, p);
    case cmdWriteLongData:
        // For this command the len argument carries the packet index instead of a byte count.
        return writeLongData(len, p);
    case cmdWriteLongCommit:
        return writeLongCommit(len, p);
    case cmdReadLongBuffer:
        return readLongBuffer(len, p);
    default:
        return err(cmd, reasonInvalidCommand);
    }
}

QByteArray SimCTBus::takeLongReadData()
{
    QByteArray d;
    // The swap leaves the member empty, so a second call returns nothing until another long read
    // succeeds.
    d.swap(m_transfer.longReadData);
    return d;
}

// ---------------------------------------------------------------------------------------------
// Set-up

Reply SimCTBus::setupComms(quint8 len, const quint8 *p)
{
    if (len == 5) {
        // Custom I2C speed: 4, 4, then the speed in Hz (24 bits).
        const quint32 hz = (quint32(p[2]) << 16) | (quint32(p[3]) << 8) | p[4];
        // Both leading bytes must be 4 in this form. Example: 04 04 06 1A 80 gives 0x061A80, which
        // is 400000 Hz and lies inside the accepted 1000 to 1000000.
        if (p[0] != 4 || p[1] != 4)
            return err(cmdSetupComms, reasonInvalidParameter);
        if (hz < 1000 || hz > 1000000)
            return err(cmdSetupComms, 0x02);
        m_config.commsType = 4;
        m_config.customSpeedHz = hz;
        return ok();
    }
    if (len != 2)
        return err(cmdSetupComms, reasonInvalidParameter);
    if (p[0] < 1 || p[0] > 9)
        return err(cmdSetupComms, 0x01);
    if (p[1] < 1 || p[1] > 3)
        return err(cmdSetupComms, 0x02);
    m_config.commsType = p[0];
    m_config.commsSpeed = p[1];
    // Zero marks that no custom speed is in force, so a value left by an earlier five-byte set-up
    // does not linger.
    m_config.customSpeedHz = 0;
    return ok();
}

Reply SimCTBus::configI2C(quint8 len, const quint8 *p)
{
    if (len != 6 && len != 7)
        return err(cmdConfigI2C, reasonInvalidParameter);
    // Needs an earlier setupComms() with type 4 or 9. Every check here runs before the first
    // assignment, so a refused command leaves the old settings whole.
    if (m_config.commsType != 4 && m_config.commsType != 9)
        return err(cmdConfigI2C, 0x01);
    if (p[0] < 1 || p[0] > 4)
        return err(cmdConfigI2C, 0x02);
    if (p[1] < 1 || p[1] > 2)
        return err(cmdConfigI2C, 0x03);
    if (p[2] == 0 || p[2] > 0x7F)
        return err(cmdConfigI2C, 0x04);
    if (p[3] < 1 || p[3] > 3 || p[4] < 1 || p[4] > 2 || p[5] < 1 || p[5] > 2 || (len == 7 && p[6] > 1))
        return err(cmdConfigI2C, reasonInvalidParameter);
    m_config.i2cType = p[0];
    m_config.pullUps = p[1];
    m_config.address = p[2];
    m_config.readyPin = p[3];
    m_config.stopCommand = p[4];
    m_config.polling = p[5];
    // The six-byte form says nothing about address size, so addr16 keeps its previous value.
    if (len == 7)
        m_config.addr16 = p[6] == 1;
    return ok();
}

Reply SimCTBus::eventMode(quint8 len, const quint8 *p)
{
    if (len == 1 || len == 3) {
        if (p[0] > 1)
            return err(cmdEventMode, reasonInvalidParameter);
        m_config.eventMode = p[0] == 1;
        return ok();
    }
    // The longer forms are acknowledged without changing any state.
    if (len == 7 || len == 8)
        return ok();
    return err(cmdEventMode, reasonInvalidParameter);
}

Reply SimCTBus::stopBitControl(quint8 len, const quint8 *p)
{
    if (len != 1 || p[0] > 1)
        return err(cmdStopBitControl, reasonInvalidParameter);
    m_transfer.stopSuppressed = p[0] == 0;
    // Restoring the stop sends nothing by itself: pendingWrite is kept, and the next commsWrite()
    // puts it out together with its own chunk.
    if (m_transfer.stopSuppressed)
        m_transfer.pendingWrite.clear();  // a new held transaction begins
    return ok();
}

// ---------------------------------------------------------------------------------------------
// Transfers

bool SimCTBus::write(const QByteArray &bytes)
{
    // The controller's register addresses are 16 bits; a lone byte (an address the CT formed
    // in 8-bit mode) only reaches the pointer's low byte.
    m_controller.setRegisterAddressBytes(bytes.size() == 1 ? 1 : 2);
    return m_controller.i2cWrite(m_config.address, reinterpret_cast<const quint8 *>(bytes.constData()),
                                 int(bytes.size()));
}

bool SimCTBus::read(quint8 *out, int length)
{
    return m_controller.i2cRead(m_config.address, out, length);
}

Reply SimCTBus::commsRead(quint8 len, const quint8 *p)
{
    if (len != 1)
        return err(cmdCommsRead, reasonInvalidParameter);
    if (!commsSelected())
        return err(cmdCommsRead, 0x01);
    const int n = p[0];
    if (n > maxData)
        return err(cmdCommsRead, 0x02);
    QByteArray d(n, 0);
    // A count of 0 succeeds with empty data and never reaches the controller. No register address
    // is sent first, unlike in i2cRead().
    if (n > 0 && !read(reinterpret_cast<quint8 *>(d.data()), n))
        return err(cmdCommsRead, 0x03);
    return ok(d);
}

Reply SimCTBus::commsWrite(quint8 len, const quint8 *p)
{
    if (!commsSelected())
        return err(cmdCommsWrite, 0x01);
    if (len > maxData)
        return err(cmdCommsWrite, 0x02);
    const QByteArray chunk(reinterpret_cast<const char *>(p), len);
    // Nothing is clocked back on I2C: the returned bytes are zeros.
    const QByteArray returned(len, 0);
    if (m_transfer.stopSuppressed) {
        // The bus transaction stays open until a chunk goes out with the stop restored.
        m_transfer.pendingWrite += chunk;
        return ok(returned);
    }
    // Joins the held chunks and this one into a single controller write. Example: chunks of 2 and
    // 3 bytes held, then the stop restored and 1 byte sent, give one 6-byte write. The buffer is
    // emptied before the write, so a failure does not leave old bytes to be sent again.
    const QByteArray all = m_transfer.pendingWrite + chunk;
    m_transfer.pendingWrite.clear();
    if (!write(all))
        return err(cmdCommsWrite, 0x03);
    return ok(returned);
}

Reply SimCTBus::i2cRead(quint8 len, const quint8 *p)
{
    // len register-address bytes, then the count.
    if (len > maxData - 1)
        return err(cmdI2CRead, reasonInvalidParameter);
    if (!commsSelected())
        return err(cmdI2CRead, 0x01);
    const int n = p[len];
    if (n == 0)
        return err(cmdI2CRead, reasonInvalidParameter);
    if (n > maxData)
        return err(cmdI2CRead, 0x02);
    // With no address bytes the write is skipped and the read goes out alone.
    if (len > 0 && !write(QByteArray(reinterpret_cast<const char *>(p), len)))
        return err(cmdI2CRead, 0x03);
    QByteArray d(n, 0);
    if (!read(reinterpret_cast<quint8 *>(d.data()), n))
        return err(cmdI2CRead, 0x03);
    return ok(d);
}

Reply SimCTBus::inStreamingWrite(quint8 len, const quint8 *p)
{
    // ChanNum, ChanIndex, Address, data: ChanIndex is the high address byte with 16-bit
    // addressing; ChanNum selects the channel of multi-channel tools (one here).
    if (len < 3 || len > maxData)
        return err(cmdInStreamingWrite, reasonInvalidParameter);
    if (!commsSelected())
        return err(cmdInStreamingWrite, reasonInvalidParameter);
    QByteArray bytes;
    // With len 5 and 16-bit addressing, p[1] to p[4] go out: two address bytes and two data bytes.
    // With 8-bit addressing p[1] is dropped and p[2] is the whole address.
    if (m_config.addr16)
        bytes.append(char(p[1]));
    bytes.append(reinterpret_cast<const char *>(p + 2), len - 2);
    if (!write(bytes))
        return err(errNoCommsReply);
    return ok();
}

Reply SimCTBus::writeLongData(quint8 index, const quint8 *p)
{
    // The index is the packet number's low byte: 256 continues after 255.
    Transfer &t = m_transfer;
    // An index of 0 that is not the expected one starts a new collection, dropping what was
    // gathered. When 0 is expected, as after 256 packets, it counts as a continuation.
    if (index != quint8(t.longWriteNext) && index == 0) {
        t.longWrite.clear();
        t.longWriteNext = 0;
    }
    // A gap or repeat in the numbering discards the whole collection, so the sender must start
    // again at index 0. The size limit allows 1024 packets of 32 bytes.
    if (index != quint8(t.longWriteNext) || t.longWrite.size() + 32 > 32768) {
        t.longWrite.clear();
        t.longWriteNext = 0;
        return err(cmdWriteLongData, reasonInvalidParameter);
    }
    t.longWrite.append(reinterpret_cast<const char *>(p), 32);
    ++t.longWriteNext;
    return ok();
}

Reply SimCTBus::writeLongCommit(quint8 len, const quint8 *p)
{
    if (len != 5 || (p[0] != 1 && p[0] != 2))
        return err(cmdWriteLongCommit, reasonInvalidParameter);
    const quint16 address = be16(p + 1);
    const int size = be16(p + 3);
    // The size may be smaller than what was collected, because packets are always 32 bytes: a
    // 40-byte write arrives as 64 bytes and left(size) drops the last 24.
    if (size == 0 || size > m_transfer.longWrite.size())
        return err(cmdWriteLongCommit, reasonInvalidParameter);
    if (!commsSelected())
        return err(cmdWriteLongCommit, reasonInvalidParameter);
    QByteArray bytes = p[0] == 2 ? be16Bytes(address) : QByteArray(1, char(address));
    bytes += m_transfer.longWrite.left(size);
    // The collection is used up even if the write below fails, so a retry needs all packets again.
    // The refusals above leave it in place.
    m_transfer.longWrite.clear();
    m_transfer.longWriteNext = 0;
    if (!write(bytes))
        return err(cmdWriteLongCommit, 0x03);
    return ok();
}

Reply SimCTBus::readLongBuffer(quint8 len, const quint8 *p)
{
    // 2, address length, address (right-aligned in two bytes), length. The tool puts the
    // address on the bus in its own address size, whatever the command's length byte says.
    if (len != 6 || p[0] != 2 || (p[1] != 1 && p[1] != 2))
        return err(cmdReadLongBuffer, reasonInvalidParameter);
    const int length = be16(p + 4);
    if (length == 0 || length > maxFrameLength)
        return err(cmdReadLongBuffer, reasonInvalidParameter);
    if (!commsSelected())
        return err(cmdReadLongBuffer, reasonInvalidParameter);
    // Example: address length 1 with p[3] = 0x10 gives 0x0010, sent as 00 10 when addr16 is set.
    // Address length 2 with 0x1234 goes out as 34 alone when it is not.
    const quint16 reg = p[1] == 2 ? be16(p + 2) : p[3];
    const QByteArray address = m_config.addr16 ? be16Bytes(reg) : QByteArray(1, char(reg));
    QByteArray data(length, 0);
    if (!write(address) || !read(reinterpret_cast<quint8 *>(data.data()), length))
        return err(errNoCommsReply);
    // Stored only after both transfers succeed; the reply itself carries no data, and
    // takeLongReadData() hands the bytes over.
    m_transfer.longReadData = data;  // sent as event packets after the reply
    return ok();
}
