#pragma once
// The configuration tool's SWIM programmer: connects to the target, keeps the program and
// EEPROM buffers that LoadBuffer fills and GetChecksums sums, and reaches the target's memory
// through the simulated controller's SWIM entry points.

#include "SimCTProtocol.h"

#include <functional>

class SimController;

class SimCTSwim
{
public:
    // `powerTarget` switches the DUT supply on; the tool powers the target for SWIM itself.
    SimCTSwim(SimController &controller, std::function<void()> powerTarget)
        : m_controller(controller), m_powerTarget(std::move(powerTarget))
    {
    }

    static bool handles(quint8 cmd);
    SimCTProtocol::Reply handle(quint8 cmd, quint8 len, const quint8 *p);

    // The session ends with the DUT supply or a new part; buffers survive until reset().
    void disconnect() { m_session.connected = false; }
    void reset() { m_session = {}; }
    bool connected() const { return m_session.connected; }

private:
    struct Session
    {
        bool connected = false;
        quint8 device = 0;        // 1 STM8S103K3, 2 TPX7XX series
        QByteArray programBuffer;
        QByteArray eepromBuffer;
    };

    int programLength() const { return m_session.device == 1 ? 0x2000 : 0x4000; }
    SimCTProtocol::Reply connect(quint8 cmd);
    SimCTProtocol::Reply readOnTheFly(const quint8 *p);
    SimCTProtocol::Reply writeOnTheFly(const quint8 *p);
    SimCTProtocol::Reply loadBuffer(quint8 len, const quint8 *p);
    SimCTProtocol::Reply bufferChecksums() const;

    SimController &m_controller;
    std::function<void()> m_powerTarget;
    Session m_session;
};
