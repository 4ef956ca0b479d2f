// I2C bootloader of the simulated controller, first and second generation.
// It answers at the application address XOR 0x40 and works on the flash
// image it is given (byte i = address 0x8000 + i).
#pragma once

#include <QByteArray>
#include <QtGlobal>

class SimBootloader {
public:
    void reset(int generation);
    int generation() const { return m_generation; }

    // One I2C write or read addressed to the bootloader; false = NACK.
    bool write(QByteArray &flash, const quint8 *data, int length);
    bool read(const QByteArray &flash, quint8 *out, int length);

    // Set by the "start the application" command; cleared when taken.
    bool takeStartRequest();

private:
    enum class Pending { None, Identify, ReadBlock, Checksum, Verdict, StoredByte };
    int m_generation = 0;
    Pending m_pending = Pending::None;
    quint32 m_pointer = 0;
    bool m_start = false;
};
