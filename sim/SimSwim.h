// SWIM access to the simulated part's memories: flash, data EEPROM, option
// bytes and the few flash-control registers the programming sequence uses.
#pragma once

#include <QByteArray>
#include <QtGlobal>

class SimSwim {
public:
    static constexpr quint32 EepromBase = 0x4000;
    static constexpr int EepromSize = 640;
    static constexpr quint32 OptionBase = 0x4800;
    static constexpr int OptionSize = 0x80;
    static constexpr quint32 Dukr = 0x5064;      // data memory unlock keys 0xAE, 0x56
    static constexpr quint32 TpxOptionEnable = 0x5051;
    static constexpr quint32 StmCr2 = 0x505B;    // with its complement at 0x505C

    // flashSize: 0x4000 for the TPX7XX series, 0x2000 for the STM8S103K3.
    void reset(bool tpxTarget, int flashSize);
    bool read(quint32 address, quint8 *out, int length, const QByteArray &flash, const QByteArray &eeprom,
              const QByteArray &options) const;
    // Option bytes only change after the unlock keys and the option enable
    // for the target; without them the write is taken and ignored, as on the part.
    bool write(quint32 address, const quint8 *data, int length, QByteArray &flash, QByteArray &eeprom,
               QByteArray &options);

private:
    bool m_tpx = true;
    int m_flashSize = 0x4000;
    int m_unlockStep = 0;           // 0 locked, 1 first key seen, 2 unlocked
    bool m_optionEnabled = false;
    quint8 m_cr2 = 0;
};
