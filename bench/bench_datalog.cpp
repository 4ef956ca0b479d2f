// The data log on the frame path, with every option ticked and all 150 channels (the widest
// line): building the line, building and writing it straight to a file, and the frame hook
// as the session runs it (build, hand to the writer thread). Heap allocations are counted:
// there must be none per frame.
//
//   bench_datalog                  the micro-benchmarks
//   bench_datalog --live SECONDS [--nolog]
//                                  a session streaming from the in-process simulator at its
//                                  own pace, logging every frame: frames decoded vs lines
//                                  written, stream gaps the CT list saw, CPU time; --nolog
//                                  streams the same without the log, for comparison

#include <benchmark/benchmark.h>

#include "AllocCounter.h"

#include "DataLogger.h"
#include "Dialogs.h"
#include "SettingsModel.h"
#include "SimFixture.h"
#include "TuningSession.h"
#include "VirtualHidBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Switches on the channels and the options set below, so that BuildLine() has the widest line to
// produce.
TDataLogOptions everything()
{
    TDataLogOptions o;
    o.Channels.fill(true);
    o.Counts = o.References = o.Deltas = o.Prox = o.Touch = o.Snap = true;
    o.Xs = o.Ys = o.Strength = o.Area = o.Gestures = o.RelativeX = o.RelativeY = true;
    o.ALPCounts = o.ALPLTA = o.ALPProx = true;
    return o;
}

// A frame with wide values everywhere: five touches, five-digit counts, negative deltas.
TDecodedFrame wideFrame()
{
    TDecodedFrame f;
    f.MaxTouchLocation = 0x97;
    f.PrevCycleTime = 123;
    f.NoOfTouches = 5;
    // Negative values cost a sign as well as their digits, which makes the columns wider.
    f.RelXPos = -32000;
    f.RelYPos = -32000;
    for (size_t i = 0; i < 5; ++i) {
        f.XPos[i] = 65000.0f;
        f.YPos[i] = 65000.0f;
        f.TouchStrength[i] = 65000;
        f.Area[i] = 255;
    }
    // The offsets keep the channels distinct and inside their types: with 150 channels the counts
    // run from 60000 to 60149 and the deltas from -30000 down to -30149, within a qint16.
    for (size_t k = 0; k < size_t(ChannelCount); ++k) {
        f.FCurrentChs[k] = quint16(60000 + k);
        f.FCurrentLTAs[k] = quint16(59000 + k);
        f.FCurrentDeltas[k] = qint16(-30000 - int(k));
        f.FProxBools[k] = f.FTouchBools[k] = f.FSnapBools[k] = k % 2;
    }
    f.ALPCount = 65535;
    f.ALPIndividualCounts.fill(65535);
    f.ALPLTAs[0] = 65535;
    f.ALPProxBits = 1;
    return f;
}

void BM_BuildFullLine(benchmark::State &state)
{
    const TDataLogOptions o = everything();
    const TDecodedFrame f = wideFrame();
    std::array<char, TDataLogger::MaxLineLength> buf{};
    // The time is taken once, outside the loop, so reading the clock is not part of this
    // measurement.
    const QTime now = QTime::currentTime();
    int n = 0;
    // Taken after the set-up, so the difference below holds what was allocated from here on.
    const long before = g_allocations;
    for (auto _ : state) {
        n = TDataLogger::BuildLine(buf.data(), o, f, true, now);
        // Keeps the compiler from dropping a line that nobody reads.
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["allocs/frame"] = double(g_allocations - before) / double(state.iterations());
    // The length of the last line. The input is the same in each pass, so one length stands for
    // the run.
    state.counters["bytes/line"] = n;
}
BENCHMARK(BM_BuildFullLine);

// The line built and written with its own write() to a file, as the requirement counts it.
void BM_BuildAndWriteFullLine(benchmark::State &state)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("log.txt")).toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const TDataLogOptions o = everything();
    const TDecodedFrame f = wideFrame();
    std::array<char, TDataLogger::MaxLineLength> buf{};
    const long before = g_allocations;
    for (auto _ : state) {
        // Unlike the benchmark above, this one reads the clock for each line, so that cost is
        // included.
        const int n = TDataLogger::BuildLine(buf.data(), o, f, true, QTime::currentTime());
        // A short write counts as a failure too. There is no fsync, so the figure covers the
        // system call and not the trip to the disk.
        if (::write(fd, buf.data(), size_t(n)) != n)
            state.SkipWithError("write failed");
    }
    state.counters["allocs/frame"] = double(g_allocations - before) / double(state.iterations());
    ::close(fd);
}
// The fixed count bounds the size of the file.
BENCHMARK(BM_BuildAndWriteFullLine)->Iterations(20000);

// What the frame handler pays: the frame hook with the writer thread writing to a file.
void BM_FrameHookFullLine(benchmark::State &state)
{
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    ScopedDialogs scoped(&dialogs);
    TSettingsModel settings;
    settings.SetField(u"Ch.ALPChannel", 1);
    TDataLogger log;
    if (!log.StartLog(dir.filePath(QStringLiteral("log.txt")), everything())) {
        state.SkipWithError("cannot start the log");
        return;
    }
    const TDecodedFrame f = wideFrame();
    // One frame goes through before the counting starts, so that work done once for the first
    // frame does not show up as a cost per frame.
    log.FrameHook(f, settings);
    const long before = g_allocations;
    for (auto _ : state)
        log.FrameHook(f, settings);
    state.counters["allocs/frame"] = double(g_allocations - before) / double(state.iterations());
    // Stopped before the lines are counted, so that the comparison below is made on a finished
    // log.
    log.StopLog();
    // The extra one is the frame sent before the loop: 20000 iterations must give 20001 lines.
    if (log.LinesLogged() != quint64(state.iterations()) + 1)
        state.SkipWithError("lines lost");
}
BENCHMARK(BM_FrameHookFullLine)->Iterations(20000);

// CPU time of the whole process, with its threads added together, so work handed to another thread
// still counts. The callers use differences: 2.5 s before and 4.0 s after make 1.5 s.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Returns 0 when the data lines match the decoded frames, 1 when the set-up failed, and 2 when the
// numbers differ or the log ended early. Without the log there is nothing to compare, and a
// finished run returns 0.
int live(int seconds, bool withLog)
{
    if (qEnvironmentVariableIsEmpty("TPX_BIN_DIR"))
        qputenv("TPX_BIN_DIR", TPX_BIN_DIR_DEFAULT);
    SimFixture sim;
    if (!sim.ok() || !sim.reset(QStringLiteral("LK250"), QString(), QStringLiteral("CT0001"))
        || !sim.writeRegistryWithoutUplift()) {
        std::fprintf(stderr, "simulator not ready\n");
        return 1;
    }
    // Set before the session is constructed, so that what it looks up in the environment leads to
    // the simulator's registry and a temporary data folder.
    qputenv("TPX_REGISTRY", sim.registryPath().toLocal8Bit());
    qputenv("XDG_DATA_HOME", sim.tempPath(QStringLiteral("data")).toLocal8Bit());
    ScriptedDialogs dialogs;
    ScopedDialogs scoped(&dialogs);
    VirtualHidBackend backend(sim.socketPath());
    TTuningSession session(qEnvironmentVariable("TPX_BIN_DIR"), &backend);
    // Handles events while it waits, since the session needs the event loop to make progress. The
    // condition is asked once more at the end, so one met at the last moment still counts.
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
    // Connected before the click, so the message cannot be missed. The start is recognised by its
    // exact text: if the session's wording changes, the wait below runs into its 15 s limit.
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
    // Lets the restart after the stream set-up finish before gaps are counted. The result is not
    // looked at; after 5 s the run goes on regardless.
    waitFor([&] { return !session.Run.FStreamingRestart; }, 5000);
    int gaps = 0;
    // The handler already in place is kept and called from the new one, so counting the gaps does
    // not replace the session's own reaction.
    auto missed = session.TPX310Device1.OnStreamingDataMissed;
    session.TPX310Device1.OnStreamingDataMissed = [&gaps, missed](quint8 id) {
        ++gaps;
        if (missed)
            missed(id);
    };

    quint64 frames = 0;
    QObject::connect(&session, &TTuningSession::frameDecoded, [&] { ++frames; });
    const QString file = sim.tempPath(QStringLiteral("live-log.txt"));
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    if (withLog && !session.DataLog.StartLog(file, everything())) {
        std::fprintf(stderr, "log not started\n");
        return 1;
    }
    // Reset once the log has started, so that frames decoded during the set-up are not held
    // against the lines in the file.
    frames = 0;
    if (!withLog) {
        // The condition is never true, so this simply runs the event loop for the whole time.
        waitFor([] { return false; }, seconds * 1000);
        const double elapsed = double(wall.elapsed()) / 1000.0;
        std::printf("streamed %.1f s without a log: %llu frames (%.1f/s), %d stream gaps, CPU %.1f %% of one core\n",
                    elapsed, (unsigned long long)frames, double(frames) / elapsed, gaps,
                    100.0 * (cpuSeconds() - cpu0) / elapsed);
        return 0;
    }
    // Ends ahead of time if the log switches itself off.
    waitFor([&] { return !session.DataLog.DoLog(); }, seconds * 1000);
    // Read before StopLog(), so that it tells a log that ended by itself from one stopped here.
    const bool failed = !session.DataLog.DoLog();
    session.DataLog.StopLog();
    // Taken after StopLog(), so the time and the CPU figure include finishing the log.
    const double elapsed = double(wall.elapsed()) / 1000.0;
    const double cpu = cpuSeconds() - cpu0;

    QFile f(file);
    quint64 lines = 0, bytes = 0;
    if (f.open(QIODevice::ReadOnly)) {
        bytes = quint64(f.size());
        // A line counts only with its CR LF, so a last line cut short is left out. If the file
        // cannot be opened, the counts stay 0.
        while (!f.atEnd())
            if (f.readLine().endsWith("\r\n"))
                ++lines;
    }
    // The first line is the header. The test keeps an empty file at 0, where the unsigned
    // subtraction would wrap round.
    const quint64 dataLines = lines ? lines - 1 : 0;
    std::printf("logged %.1f s at the simulator's pace, every option, 150 channels, 5 touches\n", elapsed);
    std::printf("frames decoded while logging: %llu (%.1f/s)\n", (unsigned long long)frames, double(frames) / elapsed);
    // The average includes the header: 101 lines in the file are 100 data lines, and the bytes are
    // divided by 101.
    std::printf("data lines in the file:       %llu (%llu bytes, %.0f bytes/line)\n", (unsigned long long)dataLines,
                (unsigned long long)bytes, dataLines ? double(bytes) / double(dataLines + 1) : 0.0);
    std::printf("frames without a line:        %lld\n", (long long)frames - (long long)dataLines);
    std::printf("stream gaps the CT list saw:  %d\n", gaps);
    std::printf("process CPU: %.2f s (%.1f %% of one core, simulator thread included)\n", cpu, 100.0 * cpu / elapsed);
    if (failed)
        std::printf("the log ended early (write failure)\n");
    return frames == dataLines && !failed ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Stops one short of the end because --live needs a value; without one, the micro-benchmarks
    // run instead.
    for (int i = 1; i + 1 < argc; ++i) {
        // --nolog is seen only straight after the seconds, as in --live 10 --nolog. atoi() turns
        // text that is no number into 0, which makes a run of no length.
        if (std::strcmp(argv[i], "--live") == 0)
            return live(std::atoi(argv[i + 1]), !(i + 2 < argc && std::strcmp(argv[i + 2], "--nolog") == 0));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
