#pragma once
// The debug tool's device objects against a simulator on a thread of its own, reached through
// the virtual HID socket: device list, CT tool, device component, address table from the
// shipped memory map, stream request.

#include "KorvanDevList.h"
#include "KorvanHIDTool.h"
#include "KorvanTPX310.h"
#include "RegisterAddresses.h"
#include "SimFixture.h"
#include "StreamRequest.h"
#include "VirtualHidBackend.h"

#include <atomic>
#include <memory>

class TuningRig
{
public:
    TuningRig();
    ~TuningRig();

    bool ok() const { return m_ok; }
    SimFixture &sim() { return *m_sim; }

    // As at Start: set the CT up, power the controller, then 16-bit register addresses.
    bool powerUp();
    // Controller registers as the simulator holds them.
    QByteArray registers(int address, int length) { return m_sim->read(QStringLiteral("registers"), address, length); }
    // The n-th I2CRead from now on (1 = the next) asks for more than the CT reads at once, so
    // that the CT refuses that one alone; 0 ends it.
    void refuseI2CRead(int n);
    // Whether the simulated CT streams.
    bool ctStreaming() { return m_sim->control(QStringLiteral("status")).contains(QLatin1String("streaming=yes")); }

    TRegisterAddressTable adr;
    TStreamRequest request;
    std::unique_ptr<VirtualHidBackend> backend;
    std::unique_ptr<TamperingBackend> tampering; // between the list and the backend
    std::unique_ptr<TKorvanDevList> list;
    std::unique_ptr<TKorvanHidTool> tool;
    std::unique_ptr<TTPX310Device> device;

private:
    std::unique_ptr<SimFixture> m_sim;
    bool m_ok = false;
    std::atomic<int> m_refuseCountdown{0};
};
