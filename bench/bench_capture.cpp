// Captures: the stream thread's cost of handing a report to the writer (allocations counted),
// and the writer thread's whole cost per report (ring, SQLite insert, commit per batch).
//
//   bench_capture                  the micro-benchmarks
//   bench_capture --live SECONDS   a session streaming every block from the in-process
//                                  simulator at a real CT's pace, recorded the whole time:
//                                  reports handed over vs rows in the file, file size per
//                                  minute, CPU time

#include <benchmark/benchmark.h>

#include "AllocCounter.h"

#include "CaptureReader.h"
#include "CaptureRecorder.h"
#include "CaptureWriter.h"
#include "Dialogs.h"
#include "SimFixture.h"
#include "TuningSession.h"
#include "VirtualHidBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The stream thread's part: copy into the ring. The ring holds every report and the batch
// period outlasts the loop, so the writer thread sleeps and only the hand-over is counted.
void BM_AddReport(benchmark::State &state)
{
    QTemporaryDir dir;
    TCaptureWriter w(size_t(1) << 20, 600000);
    if (!w.Open(dir.filePath(QStringLiteral("b.tpxcap")), {})) {
        state.SkipWithError("open failed");
        return;
    }
    quint8 r[64] = {0x0F};
    const long before = g_allocations;
    qint64 t = 0;
    for (auto _ : state)
        w.AddReport(r, sizeof r, ++t);
    state.counters["allocs/report"] = double(g_allocations - before) / double(state.iterations());
    w.Close();
    if (w.ReportsCommitted() != quint64(state.iterations()))
        state.SkipWithError("reports lost");
}
BENCHMARK(BM_AddReport)->Iterations(200000);

// Everything per report: hand-over, the writer's insert and commit, the closing checkpoint;
// process CPU time divided by the reports.
void BM_WriterCostPerReport(benchmark::State &state)
{
    const int n = int(state.range(0));
    quint8 r[64] = {0x0F};
    double total = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        TCaptureWriter w;
        w.Open(dir.filePath(QStringLiteral("b.tpxcap")), {});
        const double cpu0 = cpuSeconds();
        for (int i = 0; i < n; ++i) {
            r[1] = quint8(i);
            w.AddReport(r, sizeof r, i * 1000);
        }
        w.Close();
        state.SetIterationTime(cpuSeconds() - cpu0);
        total += cpuSeconds() - cpu0;
        if (w.ReportsCommitted() != quint64(n))
            state.SkipWithError("reports lost");
    }
    state.counters["cpu_us/report"] = total * 1e6 / (double(n) * double(state.iterations()));
}
BENCHMARK(BM_WriterCostPerReport)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int live(int seconds)
{
    if (qEnvironmentVariableIsEmpty("TPX_BIN_DIR"))
        qputenv("TPX_BIN_DIR", TPX_BIN_DIR_DEFAULT);
    SimFixture sim;
    if (!sim.ok() || !sim.reset(QStringLiteral("LK250"), QString(), QStringLiteral("CT0001"))
        || !sim.writeRegistryWithoutUplift()) {
        std::fprintf(stderr, "simulator not ready\n");
        return 1;
    }
    sim.control(QStringLiteral("fast off")); // a real CT's pace: one report per millisecond
    qputenv("TPX_REGISTRY", sim.registryPath().toLocal8Bit());
    qputenv("XDG_DATA_HOME", sim.tempPath(QStringLiteral("data")).toLocal8Bit());
    ScriptedDialogs dialogs;
    ScopedDialogs scoped(&dialogs);
    VirtualHidBackend backend(sim.socketPath());
    TTuningSession session(qEnvironmentVariable("TPX_BIN_DIR"), &backend);
    const auto waitFor = [](const std::function<bool()> &done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };
    if (!waitFor([&] { return session.StartEnabled; }, 10000)) {
        std::fprintf(stderr, "no CT\n");
        return 1;
    }
    bool started = false;
    QObject::connect(&session, &TTuningSession::message, [&](const QString &text, TKvnItemType type) {
        if (text == QLatin1String("Device Startup completed!"))
            started = true;
        if (type == aError)
            std::fprintf(stderr, "error line: %s\n", qPrintable(text));
    });
    session.StartButtonClick();
    if (!waitFor([&] { return started && session.Run.FIsStreaming; }, 15000)) {
        std::fprintf(stderr, "no stream\n");
        return 1;
    }
    sim.control(QStringLiteral("demo on"));
    session.Settings.SetField(u"Ch.ALPChannel", 1);
    if (!session.Groups.ApplyStreamSetup(0x07FF)) {
        std::fprintf(stderr, "stream set-up refused\n");
        return 1;
    }
    quint64 frames = 0;
    QObject::connect(&session, &TTuningSession::frameDecoded, [&] { ++frames; });

    const QString file = sim.tempPath(QStringLiteral("live.tpxcap"));
    TCaptureRecorder recorder(session);
    QObject::connect(&recorder, &TCaptureRecorder::message, [](const QString &text, TKvnItemType) {
        std::printf("  %s\n", qPrintable(text));
    });
    if (!recorder.Start(file, QStringLiteral("bench")))
        return 1;
    // Count every report the CT list hands over, beside the recorder.
    quint64 delivered = 0;
    auto hook = session.KorvanDevList1.OnInputReport;
    session.KorvanDevList1.OnInputReport = [&delivered, hook](TKorvanHidDevice *d, const quint8 *data, int size) {
        ++delivered;
        hook(d, data, size);
    };
    frames = 0;
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    waitFor([&] { return !recorder.IsRecording(); }, seconds * 1000);
    const bool endedEarly = !recorder.IsRecording();
    session.KorvanDevList1.OnInputReport = hook;
    recorder.Stop();
    const double elapsed = double(wall.elapsed()) / 1000.0;
    const double cpu = cpuSeconds() - cpu0;

    TCaptureReader reader;
    std::vector<TCaptureReport> reports;
    if (!reader.Open(file) || !reader.ReadReports(reports)) {
        std::fprintf(stderr, "capture not readable: %s\n", qPrintable(reader.ErrorString()));
        return 1;
    }
    const qint64 size = QFileInfo(file).size();
    std::printf("recorded %.1f s at a real CT's pace, every block, 5 touches, ALP on\n", elapsed);
    std::printf("frames decoded meanwhile:        %llu (%.1f/s)\n", (unsigned long long)frames, double(frames) / elapsed);
    std::printf("reports handed over by the list: %llu (%.0f/s)\n", (unsigned long long)delivered,
                double(delivered) / elapsed);
    std::printf("rows in the capture:             %zu\n", reports.size());
    std::printf("reports lost:                    %lld\n", (long long)delivered - (long long)reports.size());
    std::printf("file size: %lld bytes, %.1f MB per minute\n", (long long)size, double(size) / elapsed * 60.0 / 1e6);
    std::printf("process CPU: %.2f s (%.1f %% of one core, simulator thread included)\n", cpu, 100.0 * cpu / elapsed);
    if (endedEarly)
        std::printf("the recording ended early\n");
    return quint64(reports.size()) == delivered && !endedEarly ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--live") == 0)
            return live(std::atoi(argv[i + 1]));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
