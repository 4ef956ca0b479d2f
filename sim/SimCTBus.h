#pragma once
// The configuration tool's bus master: the comms set-up (type, speed, I2C options, register
// address size, event mode) and every command that moves bytes over I2C to the controller or
// its bootloader: plain and chunked writes, reads, long writes and long reads.

#include "SimCTProtocol.h"

class SimController;

class SimCTBus
{
public:
    struct Config
    {
        int commsType = 0;        // 0: none chosen yet
        int commsSpeed = 1;
        quint32 customSpeedHz = 0;
        int i2cType = 2;
        int pullUps = 2;
        quint8 address = 0x74;
        int readyPin = 3;
        int stopCommand = 2;
        int polling = 1;
        bool addr16 = false;
        bool eventMode = false;
        bool waitForRdy = true;
    };

    explicit SimCTBus(SimController &controller) : m_controller(controller) {}

    static bool handles(quint8 cmd);
    SimCTProtocol::Reply handle(quint8 cmd, quint8 len, const quint8 *p);

    const Config &config() const { return m_config; }
    bool commsSelected() const { return m_config.commsType != 0; }

    // A register address as this tool puts it on the bus: with 8-bit addressing only its low
    // byte goes out, so the controller sees register 0x00nn.
    quint16 busRegister(quint16 address) const { return m_config.addr16 ? address : quint16(address & 0xFF); }

    // Data of the last long read, for the event packets that follow its reply.
    QByteArray takeLongReadData();

    // A held transaction ends with the DUT supply.
    void dutSwitchedOff()
    {
        m_transfer.stopSuppressed = false;
        m_transfer.pendingWrite.clear();
    }
    void reset()
    {
        m_config = {};
        m_transfer = {};
    }

private:
    struct Transfer
    {
        bool stopSuppressed = false;
        QByteArray pendingWrite;    // chunks held back until the stop is restored
        QByteArray longWrite;       // collected WriteLongBuffer packets
        int longWriteNext = 0;
        QByteArray longReadData;
    };

    bool write(const QByteArray &bytes);
    bool read(quint8 *out, int length);

    SimCTProtocol::Reply setupComms(quint8 len, const quint8 *p);
    SimCTProtocol::Reply configI2C(quint8 len, const quint8 *p);
    SimCTProtocol::Reply eventMode(quint8 len, const quint8 *p);
    SimCTProtocol::Reply stopBitControl(quint8 len, const quint8 *p);
    SimCTProtocol::Reply commsRead(quint8 len, const quint8 *p);
    SimCTProtocol::Reply commsWrite(quint8 len, const quint8 *p);
    SimCTProtocol::Reply i2cRead(quint8 len, const quint8 *p);
    SimCTProtocol::Reply inStreamingWrite(quint8 len, const quint8 *p);
    SimCTProtocol::Reply writeLongData(quint8 index, const quint8 *p);
    SimCTProtocol::Reply writeLongCommit(quint8 len, const quint8 *p);
    SimCTProtocol::Reply readLongBuffer(quint8 len, const quint8 *p);

    SimController &m_controller;
    Config m_config;
    Transfer m_transfer;
};
