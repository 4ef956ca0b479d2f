/*
 * Plays the bootloader's side of an I2C exchange against a flash image the caller passes in. A
 * write either programs flash, raises the start flag or selects what the next read returns, so a
 * query is a write followed by a read. That selection stays until a later write or a reset
 * replaces it. The generation given at reset decides which commands are accepted and what they
 * mean; 0 refuses every transfer.
 */
#include "SimBootloader.h"

#include "SimFirmware.h"

void SimBootloader::reset(int generation)
{
    m_generation = generation;
    m_pending = Pending::None;
    m_pointer = 0;
    m_start = false;
}

bool SimBootloader::takeStartRequest()
{
    const bool start = m_start;
    m_start = false;
    return start;
}

bool SimBootloader::write(QByteArray &flash, const quint8 *data, int length)
{
    using namespace SimFirmware;
    if (m_generation == 0)
        return false;
    if (length <= 0)
        return true;
    // Length alone separates the two kinds of write, so the first byte of a longer one is an
    // address byte even if it equals a command code.
    if (length > 3) {
        // Block write: two address bytes, then the data. The bootloader's own
        // area is protected; the second generation also takes its information block.
        const quint32 address = quint32(data[0]) << 8 | data[1];
        const int count = length - 2;
        const quint32 lowest = m_generation >= 2 ? InfoBlock : AppBase;
        // Checked before the loop, so a refused block changes nothing; the end is exclusive, and a
        // block may finish on the last flash byte.
        if (address < lowest || address + quint32(count) > FlashBase + FlashSize)
            return false;
        for (int i = 0; i < count; ++i)
            flash[int(address - FlashBase) + i] = char(data[2 + i]);
        m_pending = Pending::None;
        return true;
    }
    const quint8 command = data[0];
    switch (command) {
    case 0x00:
        m_pending = Pending::Identify;
        return length == 1;
    case 0x01:
        if (length != 3)
            return false;
        // One code, two meanings: 01 90 00 sets the read address to 0x9000 in the second
        // generation, but stores 90 00 as the checksum in the first.
        if (m_generation >= 2) {
            m_pointer = quint32(data[1]) << 8 | data[2];
            m_pending = Pending::ReadBlock;
        } else {
            flash[int(StoredChecksum - FlashBase)] = char(data[1]);
            flash[int(StoredChecksum - FlashBase) + 1] = char(data[2]);
            m_pending = Pending::None;
        }
        return true;
    case 0x02:
        m_start = true;
        m_pending = Pending::None;
        return length == 1;
    case 0x03:
        m_pending = m_generation >= 2 ? Pending::Verdict : Pending::Checksum;
        return length == 1;
    case 0x7A:
        if (m_generation >= 2 || length != 3)
            return false;
        m_pointer = quint32(data[1]) << 8 | data[2];
        m_pending = Pending::StoredByte;
        return true;
    default:
        return false;
    }
}

bool SimBootloader::read(const QByteArray &flash, quint8 *out, int length)
{
    using namespace SimFirmware;
    if (m_generation == 0)
        return false;
    auto flashByte = [&](quint32 address) -> quint8 {
        return (address >= FlashBase && address < FlashBase + FlashSize) ? quint8(flash.at(int(address - FlashBase))) : 0xFF;
    };
    for (int i = 0; i < length; ++i)
        out[i] = 0xFF;
    switch (m_pending) {
    case Pending::Identify: {
        quint8 major = 0, minor = 0;
        bootloaderVersion(m_generation, &major, &minor);
        const quint8 answer[4] = {major, minor, 0xEE, 0xEE};
        for (int i = 0; i < length; ++i)
            out[i] = i < 4 ? answer[i] : 0xEE;
        break;
    }
    case Pending::ReadBlock:
    case Pending::StoredByte:
        // The pointer keeps advancing across reads: 16 bytes from 0x9000 leave it at 0x9010.
        for (int i = 0; i < length; ++i)
            out[i] = flashByte(m_pointer++);
        break;
    case Pending::Checksum: {
        // Computed at read time, so it reflects the latest block writes; 0x1234 goes out as 12 34.
        const quint16 crc = gen1Checksum(flash);
        if (length > 0)
            out[0] = quint8(crc >> 8);
        if (length > 1)
            out[1] = quint8(crc);
        break;
    }
    case Pending::Verdict:
        if (length > 0)
            out[0] = infoBlockValid(flash) ? 0 : 1;
        break;
    case Pending::None:
        break;
    }
    return true;
}
