/*
 * Reads and writes a simulated part's memories by address; the arrays come from the caller on each
 * call, and only the lock state is kept here. An access must lie wholly inside one region,
 * otherwise it returns false and changes nothing. Option bytes need the two unlock keys and the
 * target's own enable, sent through write() to the control registers beforehand. reset() selects
 * the target and locks everything again.
 */
#include "SimSwim.h"

#include "SimFirmware.h"

void SimSwim::reset(bool tpxTarget, int flashSize)
{
    m_tpx = tpxTarget;
    m_flashSize = flashSize;
    m_unlockStep = 0;
    m_optionEnabled = false;
    m_cr2 = 0;
}

bool SimSwim::read(quint32 address, quint8 *out, int length, const QByteArray &flash, const QByteArray &eeprom,
                   const QByteArray &options) const
{
    if (length < 0)
        return false;
    const quint32 end = address + quint32(length);
    // Only the address range is checked, so the caller's array must hold all m_flashSize bytes.
    if (address >= SimFirmware::FlashBase && end <= SimFirmware::FlashBase + quint32(m_flashSize)) {
        for (int i = 0; i < length; ++i)
            out[i] = quint8(flash.at(int(address - SimFirmware::FlashBase) + i));
        return true;
    }
    if (address >= EepromBase && end <= EepromBase + EepromSize) {
        for (int i = 0; i < length; ++i)
            out[i] = quint8(eeprom.at(int(address - EepromBase) + i));
        return true;
    }
    if (address >= OptionBase && end <= OptionBase + OptionSize) {
        for (int i = 0; i < length; ++i)
            out[i] = quint8(options.at(int(address - OptionBase) + i));
        return true;
    }
    if (address >= 0x5050 && end <= 0x5070) {
        for (int i = 0; i < length; ++i)
            out[i] = 0;
        return true;
    }
    return false;
}

bool SimSwim::write(quint32 address, const quint8 *data, int length, QByteArray &flash, QByteArray &eeprom,
                    QByteArray &options)
{
    if (length < 0)
        return false;
    const quint32 end = address + quint32(length);
    if (address >= SimFirmware::FlashBase && end <= SimFirmware::FlashBase + quint32(m_flashSize)) {
        for (int i = 0; i < length; ++i)
            flash[int(address - SimFirmware::FlashBase) + i] = char(data[i]);
        return true;
    }
    if (address >= EepromBase && end <= EepromBase + EepromSize) {
        for (int i = 0; i < length; ++i)
            eeprom[int(address - EepromBase) + i] = char(data[i]);
        return true;
    }
    if (address >= OptionBase && end <= OptionBase + OptionSize) {
        if (m_unlockStep == 2 && m_optionEnabled) {
            for (int i = 0; i < length; ++i)
                options[int(address - OptionBase) + i] = char(data[i]);
        }
        return true;
    }
    if (address >= 0x5050 && end <= 0x5070) {
        for (int i = 0; i < length; ++i) {
            const quint32 a = address + quint32(i);
            const quint8 v = data[i];
            if (a == Dukr) {
                // 0xAE then 0x56 unlocks. Before that, a wrong value goes back to step 0; at step
                // 2 it is ignored, but another 0xAE returns to step 1 and needs 0x56 again.
                if (v == 0xAE)
                    m_unlockStep = 1;
                else if (v == 0x56 && m_unlockStep == 1)
                    m_unlockStep = 2;
                else if (m_unlockStep != 2)
                    m_unlockStep = 0;
            } else if (a == TpxOptionEnable && m_tpx) {
                m_optionEnabled = v & 0x80;
            } else if (a == StmCr2 && !m_tpx) {
                m_cr2 = v;
            } else if (a == StmCr2 + 1 && !m_tpx) {
                // The enable changes only when the complement arrives, so CR2 must come first:
                // 0x80 followed by 0x7F passes, as ~0x7F is 0x80.
                m_optionEnabled = (m_cr2 & 0x80) && quint8(~v) == m_cr2;
            }
        }
        return true;
    }
    return false;
}
