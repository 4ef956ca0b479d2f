// The live stream path at the simulator's real pace: ct-sim (started here, or the one
// TPX_CT_SIM names) streams the full long frame; the device list with its reader thread, the
// tool and the device component receive it as tpx7xx-gui does. Reports frames/s, reports/s and
// the host's CPU per report for the process and for each of its threads.
//
//   bench_live_stream [--seconds N] [--warmup N] [--sim PATH]

#include "KorvanDevList.h"
#include "KorvanHIDTool.h"
#include "KorvanTPX310.h"
#include "MemoryMap.h"
#include "RegisterAddresses.h"
#include "VirtualHidBackend.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// CPU time of the whole process, seconds.
double processCpu()
{
    // RUSAGE_SELF covers all threads of this process but not the ct-sim child, so the simulator's
    // work stays out of the figure.
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// One thread's running totals since it started. A single snapshot says little; main takes two and
// prints the difference.
struct ThreadCpu
{
    QString name;
    double seconds = 0;
    qint64 switches = 0; // context switches: how often the thread went to sleep or was put off
};

// CPU time of every thread of this process, seconds: schedstat (nanoseconds) where the kernel
// keeps it, else utime + stime in clock ticks.
QMap<int, ThreadCpu> threadCpu()
{
    QMap<int, ThreadCpu> result;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    const QDir tasks(QStringLiteral("/proc/self/task"));
    // The listing is a snapshot: a thread may end before its files are opened. The opens then fail
    // and the fields keep their defaults.
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ThreadCpu t;
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            t.name = QString::fromLocal8Bit(comm.readAll()).trimmed();
        QFile sched(tasks.filePath(tid + QStringLiteral("/schedstat")));
        bool ok = false;
        // The first number is the time on the CPU: "123456789 2000 15" gives 0.123456789 s. An
        // empty file yields an empty first field, which leaves ok false and leads to the fallback
        // below.
        if (sched.open(QIODevice::ReadOnly))
            t.seconds = sched.readAll().split(' ').value(0).toDouble(&ok) / 1e9;
        if (!ok) {
            QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
            if (stat.open(QIODevice::ReadOnly)) {
                const QByteArray s = stat.readAll();
                // Fields after the command name, which may hold spaces: state is field 3.
                const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
                // With state at index 0, utime (field 14) is at index 11 and stime (field 15) at
                // index 12. At 100 ticks per second, 250 + 50 ticks make 3.0 s.
                t.seconds = double(f.value(11).toLongLong() + f.value(12).toLongLong()) / double(ticks);
            }
        }
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                // Two lines pass, the voluntary and the nonvoluntary count, and are added up: 150
                // and 12 give 162. A line that ends at the colon has no number to read.
                if (line.endsWith("ctxt_switches:") || !line.contains("ctxt_switches:"))
                    continue;
                t.switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
        }
        result.insert(tid.toInt(), t);
    }
    return result;
}

// Handles events until pred holds or the time is up. A condition that already holds returns at
// once without handling events, and pred is asked once more at the end, so a change in the last
// pass still counts as success.
bool runUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QTimer tick; // wakes the wait below even when nothing else happens
    // Without this tick WaitForMoreEvents could block past the deadline, and a condition that
    // raises no event, such as a file appearing, would go unnoticed.
    tick.start(10);
    const QDeadlineTimer deadline(timeoutMs);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return pred();
}

// Keeps the event loop running for the given time instead of sleeping, so that events go on being
// delivered on this thread meanwhile.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int fail(const char *what)
{
    std::fprintf(stderr, "bench_live_stream: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Live stream from ct-sim: frames/s, reports/s, CPU per report"));
    parser.addHelpOption();
    const QCommandLineOption secondsOpt(QStringLiteral("seconds"), QStringLiteral("Measured time (default 10)."),
                                        QStringLiteral("N"), QStringLiteral("10"));
    const QCommandLineOption warmupOpt(QStringLiteral("warmup"), QStringLiteral("Streaming before measuring (default 1)."),
                                       QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption simOpt(QStringLiteral("sim"), QStringLiteral("ct-sim program (default: beside this one)."),
                                    QStringLiteral("PATH"));
    parser.addOptions({secondsOpt, warmupOpt, simOpt});
    parser.process(app);
    const double seconds = parser.value(secondsOpt).toDouble();
    const double warmup = parser.value(warmupOpt).toDouble();
    const QString binDir = QCoreApplication::applicationDirPath();

    TMemoryMap map;
    if (!map.LoadMemoryMap(binDir + QStringLiteral("/Memory Map/memorymapFinal.csv")))
        return fail("memory map not found beside the program");
    TRegisterAddressTable adr;
    if (!adr.LookupRegisterAddresses(map))
        return fail("memory map incomplete");

    // The simulator: the one named by TPX_CT_SIM, else a private one.
    QTemporaryDir dir;
    // Declared after dir, so it is destroyed first: on an early return its destructor kills a
    // simulator still running before the socket's directory is removed.
    QProcess sim;
    QString socket = qEnvironmentVariable("TPX_CT_SIM");
    if (socket.isEmpty()) {
        socket = dir.filePath(QStringLiteral("ct.sock"));
        const QString program = parser.isSet(simOpt) ? parser.value(simOpt) : binDir + QStringLiteral("/ct-sim");
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.setStandardOutputFile(QProcess::nullDevice());
        sim.start(program, {QStringLiteral("--socket"), socket, QStringLiteral("--demo")});
        if (!sim.waitForStarted())
            return fail("ct-sim does not start");
        // waitForStarted only tells that the process exists. The socket file shows that it has got
        // as far as creating its endpoint.
        if (!runUntil([&] { return QFileInfo::exists(socket); }, 10000))
            return fail("ct-sim socket missing");
    }

    // Each object is handed a raw pointer to an earlier one: the list to the backend, the tool to
    // the list, the device to the tool. The resets at the end therefore run in the opposite order.
    auto backend = std::make_unique<VirtualHidBackend>(socket);
    auto list = std::make_unique<TKorvanDevList>(nullptr, backend.get());
    auto tool = std::make_unique<TKorvanHidTool>();
    auto device = std::make_unique<TTPX310Device>();
    tool->setKorvanDevList(list.get());
    device->setHIDTool(tool.get());
    device->applyGuiDefaults();
    // ConfigI2C below gets the same address as the number 0x74; change both together.
    device->setI2CAddress(QStringLiteral("74"));
    quint64 frames = 0, reports = 0, missed = 0;
    // The counters only ever grow; the measurement works with differences, so they are not reset
    // after the warm-up. The callbacks are in place before Activate.
    device->OnStreaming = [&frames](quint16, quint8, const quint8 *) { ++frames; };
    device->OnStreamingDataMissed = [&missed](quint8) { ++missed; };
    list->OnDeviceData = [&reports](quint16, quint8, const quint8 *) { ++reports; };
    list->Activate();
    if (!runUntil([&] { return list->Count() > 0; }, 10000))
        return fail("no CT listed");

    // The steps run from left to right and the first nonzero result stops the chain, so I2C is
    // configured only once set-up and power-on have succeeded.
    if (device->SetupCT() != 0 || device->PowerOn() != 0
        || tool->ConfigI2C(device->I2CType(), device->I2CPullUpResistors(), 0x74, device->I2CReadyPin(),
                           device->I2CStopCommand(), device->I2CPolling(), as16Bit)
               != 0)
        return fail("CT set-up failed");

    // Every block the stream selection offers: the full long frame.
    constexpr int XYLength = 11 + 7 * 5;
    // The lengths add up to 46 + 3 * 30 + 3 * 300 + 1 + 22 + 2 = 1061 bytes, where 46 is XYLength
    // for five touches.
    const struct { quint16 address; quint16 length; } blocks[] = {
        {adr.adr_MaxTouchLocation, XYLength}, {adr.adr_ProxStatusStart, 30}, {adr.adr_TouchStatusStart, 30},
        {adr.adr_SnapStatusStart, 30},        {adr.adr_CountStart, 300},     {adr.adr_ReferenceStart, 300},
        {adr.adr_DeltaStart, 300},            {quint16(adr.adr_LP_ProxStatus + 1), 1},
        {adr.adr_LPIntegratedCount, 22},      {adr.adr_LPLTAStart, 2},
    };
    TKvnByteArray request{};
    int n = 0, frameLength = 0;
    for (const auto &b : blocks) {
        // Four bytes per block, address then length, high byte first: address 0x0300 with length
        // 300 (0x012C) becomes 03 00 01 2C. Ten blocks fill 40 bytes of the request.
        request[n++] = quint8(b.address >> 8);
        request[n++] = quint8(b.address);
        request[n++] = quint8(b.length >> 8);
        request[n++] = quint8(b.length);
        frameLength += b.length;
    }
    // Announces the frame length and the request size (1061 and 40) before the request itself is
    // sent; a failure there skips the start.
    if (tool->SetLongStreamingLength(quint16(frameLength), quint16(n)) != 0 || tool->StartLongStreaming(request) != 0)
        return fail("stream start failed");

    runFor(int(warmup * 1000));
    const quint64 frames0 = frames, reports0 = reports, missed0 = missed;
    const double cpu0 = processCpu();
    const QMap<int, ThreadCpu> threads0 = threadCpu();
    QElapsedTimer clock;
    clock.start();
    runFor(int(seconds * 1000));
    // Uses the time that really passed, since the loop may end later than asked. Wall and process
    // time are read before threadCpu walks /proc again, which keeps that walk out of both.
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = processCpu() - cpu0;
    const QMap<int, ThreadCpu> threads1 = threadCpu();
    const quint64 f = frames - frames0, r = reports - reports0;

    // The counts were already taken above, so reports arriving during the shutdown do not change
    // the result.
    tool->StopStreaming();
    device->PowerOff();

    // Rounds up to whole 32-byte reports: (1061 + 31) / 32 = 34.
    std::printf("frame %d payload bytes (%d reports), %.2f s measured\n", frameLength, (frameLength + 31) / 32, wall);
    std::printf("frames   %8llu  %8.1f /s\n", static_cast<unsigned long long>(f), double(f) / wall);
    std::printf("reports  %8llu  %8.1f /s   data missed %llu\n", static_cast<unsigned long long>(r), double(r) / wall,
                static_cast<unsigned long long>(missed - missed0));
    // Microseconds per report, or 0 if none arrived: 0.5 s over 10000 reports is 50 us.
    const auto perReport = [r](double s) { return r ? s * 1e6 / double(r) : 0.0; };
    std::printf("process  CPU %7.3f s  %6.2f %% of a core  %7.2f us/report\n", cpu, 100.0 * cpu / wall, perReport(cpu));
    for (auto it = threads1.cbegin(); it != threads1.cend(); ++it) {
        // A thread started during the measurement is missing from threads0 and gets a default
        // entry, so its whole time counts. One that ended meanwhile has no line here.
        const double s = it.value().seconds - threads0.value(it.key()).seconds;
        const qint64 switches = it.value().switches - threads0.value(it.key()).switches;
        std::printf("  thread %-16s CPU %7.3f s  %6.2f %%  %7.2f us/report  %5.2f switches/report\n",
                    qPrintable(it.value().name), s, 100.0 * s / wall, perReport(s),
                    r ? double(switches) / double(r) : 0.0);
    }

    device.reset();
    tool.reset();
    list.reset();
    backend.reset();
    // True only for a simulator started here; one named by TPX_CT_SIM is left running.
    if (sim.state() != QProcess::NotRunning) {
        sim.terminate();
        sim.waitForFinished(5000);
    }
    // A run without a single report in the measured time exits with 1, so scripts can notice a
    // dead stream.
    return r > 0 ? 0 : 1;
}
