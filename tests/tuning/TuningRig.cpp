/*
 * Starts a simulator and stacks the debug tool's objects on it, with the tampering layer between
 * device list and backend. A failed step ends the constructor early, leaving ok() false and the
 * later pointers null, so ok() must hold before powerUp() is called. Destruction takes the stack
 * down from the top.
 */
#include "TuningRig.h"

#include "MemoryMap.h"

#include <QTest>

TuningRig::TuningRig()
    : m_sim(std::make_unique<SimFixture>())
{
    TMemoryMap map;
    if (!m_sim->ok() || !map.LoadMemoryMap(qEnvironmentVariable("TPX_BIN_DIR") + QStringLiteral("/Memory Map/memorymapFinal.csv"))
        || !adr.LookupRegisterAddresses(map))
        return;
    if (!m_sim->reset(QStringLiteral("LK250"), QString(), QStringLiteral("CT0001")))
        return;
    backend = std::make_unique<VirtualHidBackend>(m_sim->socketPath());
    tampering = std::make_unique<TamperingBackend>(*backend);
    // fetch_sub returns the count before the decrement, so only the report that takes it from 1 to
    // 0 is altered: after refuseI2CRead(3) two reads pass and the third is changed.
    tampering->OnWrite = [this](QByteArray &report) {
        // Report ID, message ID, command 0x12, address size 2, address, byte count.
        if (report.size() > 6 && quint8(report[2]) == 0x12 && m_refuseCountdown.load() > 0
            && m_refuseCountdown.fetch_sub(1) == 1)
            report[6] = char(62);
    };
    list = std::make_unique<TKorvanDevList>(nullptr, tampering.get());
    list->Activate();
    tool = std::make_unique<TKorvanHidTool>();
    tool->setKorvanDevList(list.get());
    device = std::make_unique<TTPX310Device>();
    device->setHIDTool(tool.get());
    device->applyGuiDefaults();
    request.SetupStreaming(0x07FF, 5, adr);
    QElapsedTimer t;
    t.start();
    while (list->Count() < 1 && t.elapsed() < 10000)
        QTest::qWait(10);
    m_ok = list->Count() == 1;
}

TuningRig::~TuningRig()
{
    // m_sim is declared after these pointers, so default destruction would end the simulator
    // before the backend that uses its socket.
    device.reset();
    tool.reset();
    list.reset();
    tampering.reset();
    backend.reset();
}

bool TuningRig::powerUp()
{
    return device->SetupCT() == 0 && device->PowerOn() == 0
        && tool->ConfigI2C(device->I2CType(), device->I2CPullUpResistors(), device->I2CAddressValue(),
                           device->I2CReadyPin(), device->I2CStopCommand(), device->I2CPolling(), as16Bit)
               == 0;
}

void TuningRig::refuseI2CRead(int n) { m_refuseCountdown.store(n); }
