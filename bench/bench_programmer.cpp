// The host's share of a bootloader programming run against the simulator in fast mode: wall
// time of a whole run (entry, 240 block writes, read-back or checksum, verdict) and the CPU
// time of the host side, i.e. the process minus the simulator's own thread.

#include "KorvanDevList.h"
#include "KorvanHIDTool.h"
#include "KorvanTPX310.h"
#include "ProgrammingEngine.h"
#include "SimFixture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QMetaObject>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

SimFixture *g_sim = nullptr;

void BM_BootloaderRun(benchmark::State &state)
{
    const int generation = int(state.range(0));
    // A new serial number each time: the list must not mistake the CT removed a moment ago.
    static int plugged = 0;
    const QString serial = QStringLiteral("BENCH%1N%2").arg(generation).arg(++plugged);
    g_sim->reset(QStringLiteral("LK250"), QStringLiteral("bootloader=%1").arg(generation), serial);
    const QString file = g_sim->writeBootloaderFile(QStringLiteral("bench%1.hex").arg(generation),
                                                    SimFixture::buildFlash(generation, 3, 1));
    TKorvanDevList list;
    TKorvanHidTool tool;
    TTPX310Device device;
    tool.setKorvanDevList(&list);
    tool.ReplyReadLimit = 25;
    device.setHIDTool(&tool);
    device.applyImprinterDefaults();
    list.Activate();
    // Wait until the list shows the CT just plugged (not one removed a moment ago).
    for (int i = 0; i < 500 && list.HidDevices().SerialNumber != QStringList{serial}; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (list.HidDevices().SerialNumber != QStringList{serial}) {
        state.SkipWithError("no CT");
        return;
    }
    tool.SetCurrentDevice(0);
    TProgrammingEngine engine(tool, device);
    engine.StoreWaitMs = 0;
    engine.FFileName = file;
    engine.FFileLoaded = true;

    QThread *simThread = nullptr;
    QMetaObject::invokeMethod(g_sim->hubObject(), [&] { simThread = QThread::currentThread(); },
                              Qt::BlockingQueuedConnection);
    double hostCpu = 0;
    bool allOk = true;
    for (auto _ : state) {
        double simStart = 0, simEnd = 0;
        QMetaObject::invokeMethod(g_sim->hubObject(), [&] { simStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID); },
                                  Qt::BlockingQueuedConnection);
        const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        QEventLoop loop;
        bool success = false;
        auto c = QObject::connect(&engine, &TProgrammingEngine::RunEnded, &loop, [&](bool ok) {
            success = ok;
            loop.quit();
        });
        engine.ProgramClick();
        if (engine.IsProgramming())
            loop.exec();
        QObject::disconnect(c);
        const double processEnd = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        QMetaObject::invokeMethod(g_sim->hubObject(), [&] { simEnd = cpuSeconds(CLOCK_THREAD_CPUTIME_ID); },
                                  Qt::BlockingQueuedConnection);
        hostCpu += (processEnd - processStart) - (simEnd - simStart);
        allOk = allOk && success;
    }
    if (!allOk)
        state.SkipWithError("a run failed");
    state.counters["host_cpu_ms"] = benchmark::Counter(hostCpu * 1000.0 / double(state.iterations()));
}
BENCHMARK(BM_BootloaderRun)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("TPX_BIN_DIR"))
        qputenv("TPX_BIN_DIR", TPX_BIN_DIR_DEFAULT);
    SimFixture sim;
    if (!sim.ok())
        return 1;
    qputenv("TPX_CT_SIM", sim.socketPath().toLocal8Bit());
    g_sim = &sim;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
