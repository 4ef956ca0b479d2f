// ct-sim: simulated configuration tools with a TPX7XX controller behind each, served over the
// virtual HID socket so that the programs run without hardware (TPX_CT_SIM=<socket>).

#include "AppPaths.h"
#include "CaptureRecord.h"
#include "CaptureReplay.h"
#include "SimControl.h"
#include "SimHub.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes to [1] and the event loop watches [0]. It is global because a signal handler
// is passed nothing but the signal number.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

// The variable counts only when it names an existing folder. Otherwise the user ID keeps the
// sockets of several users apart: user 1000 gets /tmp/ct-sim-1000.sock.
QString defaultSocketPath()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
        return QString::fromLocal8Bit(runtime) + QStringLiteral("/ct-sim.sock");
    return QStringLiteral("/tmp/ct-sim-%1.sock").arg(::getuid());
}

} // namespace

// Checks the arguments, fills the bus, attaches the recorder and signal handling, and opens the
// socket last. Returns 2 for arguments it cannot use and 1 when a file, the replay, the signal
// setup or the socket fails; otherwise the result of the event loop.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ct-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated configuration tools with a TPX7XX controller, on a virtual HID socket.\n"
        "Point the programs at it with TPX_CT_SIM=<socket>. Control commands: docs/ct-sim.md."));
    parser.addHelpOption();
    const QCommandLineOption socketOpt(QStringLiteral("socket"),
        QStringLiteral("Socket to serve (default $XDG_RUNTIME_DIR/ct-sim.sock or /tmp/ct-sim-<uid>.sock)."),
        QStringLiteral("path"));
    const QCommandLineOption demoOpt(QStringLiteral("demo"), QStringLiteral("Moving fingers on the trackpad."));
    const QCommandLineOption fastOpt(QStringLiteral("fast"),
        QStringLiteral("Send reports as fast as possible instead of one per millisecond."));
    const QCommandLineOption modelOpt(QStringLiteral("model"),
        QStringLiteral("CT model: DX400, LK300, LK250A, LK250 (default), 0406, UNSUPPORTED or a product ID 0xNNNN."),
        QStringLiteral("model"), QStringLiteral("LK250"));
    const QCommandLineOption serialOpt(QStringLiteral("serial"), QStringLiteral("CT serial number (default CT0001)."),
                                       QStringLiteral("serial"), QStringLiteral("CT0001"));
    const QCommandLineOption controllerOpt(QStringLiteral("controller"),
        QStringLiteral("Controller options as the control command takes them, e.g. \"model=TPX722 project=Marlowe version=2.3\"."),
        QStringLiteral("options"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"), QStringLiteral("Seed of the controller's noise."),
                                     QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption mapOpt(QStringLiteral("memory-map"),
        QStringLiteral("Memory-map file (default \"Memory Map/memorymapFinal.csv\" beside the program, else in the installed data folder)."),
        QStringLiteral("path"));
    const QCommandLineOption noCtOpt(QStringLiteral("no-ct"), QStringLiteral("Start with no CT plugged in."));
    const QCommandLineOption replayOpt(QStringLiteral("replay"),
        QStringLiteral("Plug one CT that replays the capture FILE (its CT, controller and stream) instead of the default CT."),
        QStringLiteral("file"));
    const QCommandLineOption loopOpt(QStringLiteral("loop"), QStringLiteral("Replay: start again at the end."));
    const QCommandLineOption speedOpt(QStringLiteral("speed"), QStringLiteral("Replay speed, 0.25 to 8 (default 1)."),
                                      QStringLiteral("x"), QStringLiteral("1"));
    const QCommandLineOption recordOpt(QStringLiteral("record"),
        QStringLiteral("Record what the first CT streams to the host into the capture FILE (replaced when it exists), "
                       "from its first stream start until ct-sim ends or the CT is unplugged."),
        QStringLiteral("file"));
    parser.addOptions({socketOpt, demoOpt, fastOpt, modelOpt, serialOpt, controllerOpt, seedOpt, mapOpt, noCtOpt,
                       replayOpt, loopOpt, speedOpt, recordOpt});
    // Ends the program by itself on --help or an unknown option, so the code below sees just
    // options that parsed.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!parser.positionalArguments().isEmpty()) {
        err << "ct-sim: unexpected argument " << parser.positionalArguments().first() << "\n";
        return 2;
    }

    const QString mapPath = parser.isSet(mapOpt)
        ? parser.value(mapOpt)
        : AppPaths::memoryMapFile();
    if (!QFileInfo(mapPath).isFile()) {
        err << "ct-sim: memory-map file not found: " << QDir::toNativeSeparators(mapPath) << "\n";
        return 1;
    }

    QString recordError;
    if (parser.isSet(recordOpt) && !SimCaptureRecorder::CheckPath(parser.value(recordOpt), &recordError)) {
        err << "ct-sim: cannot record: " << recordError << "\n";
        return 1;
    }

    SimHub hub(mapPath);
    hub.setFast(parser.isSet(fastOpt));
    hub.setDemo(parser.isSet(demoOpt));
    // Set before the first control command, so that it is in place for the replay command below.
    // It captures err by reference, which works because err is declared before the hub and
    // outlives it.
    hub.setRecordingLoader([&err](const QString &path, QString *error) {
        QStringList warnings;
        SimRecordingPtr rec = LoadCaptureRecording(path, error, &warnings);
        for (const QString &w : warnings)
            err << "ct-sim: " << path << ": " << w << "\n";
        // The loader may also run once the event loop is going, where buffered warnings would
        // otherwise stay unseen until the program ends.
        err.flush();
        return rec;
    });

    // With --replay the branch below is not entered, so --model, --serial, --controller, --seed
    // and --no-ct have no effect.
    if (parser.isSet(replayOpt)) {
        // Quoted for the command's tokenizer; a quote inside the name cannot be passed on.
        const QString file = parser.value(replayOpt);
        if (file.contains(QLatin1Char('"'))) {
            err << "ct-sim: a capture file name must not contain '\"'\n";
            return 2;
        }
        // "--replay a.tpxcap --loop --speed 2" becomes: replay "a.tpxcap" loop=on speed=2. A
        // single arg() call fills in the three values, so a "%2" within the file name is left as
        // it is.
        const QString answer = hub.control(QStringLiteral("replay \"%1\" loop=%2 speed=%3")
                                               .arg(file, parser.isSet(loopOpt) ? "on" : "off", parser.value(speedOpt)));
        if (!answer.startsWith(QLatin1String("OK"))) {
            err << "ct-sim: " << answer.mid(4) << "\n";
            return 1;
        }
    } else if (!parser.isSet(noCtOpt)) {
        const QString model = parser.value(modelOpt);
        // A product ID needs its own key: "0x0108" gives "plug pid=0x0108", while a name such as
        // LK250 follows "plug" directly.
        const QString plug = (model.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? QStringLiteral("plug pid=")
                                                                                         : QStringLiteral("plug "))
            + model + QStringLiteral(" serial=\"") + parser.value(serialOpt) + QStringLiteral("\"");
        const QString plugged = hub.control(plug);
        if (!plugged.startsWith(QLatin1String("OK"))) {
            err << "ct-sim: " << plugged << "\n";
            return 2;
        }
        // The user's own options go last, after the standard model, version and seed, so the
        // command may carry the same key twice.
        const QString ctl = hub.control(QStringLiteral("controller default model=TPX710 version=2.2 seed=")
                                        + parser.value(seedOpt) + QLatin1Char(' ') + parser.value(controllerOpt));
        if (!ctl.startsWith(QLatin1String("OK"))) {
            err << "ct-sim: " << ctl << "\n";
            return 2;
        }
        // first() needs a list that is not empty, which the successful plug above provides.
        SimCT *ct = hub.ct(hub.numbers().first());
        // The check at the start shows just that the map path is a file; a load error that the
        // controller reports ends the run here, before anything is served.
        if (ct->controller()->loadError()) {
            err << "ct-sim: " << ct->controller()->errorText() << "\n";
            return 1;
        }
        if (parser.isSet(demoOpt))
            ct->controller()->setDemoMotion(true);
    }

    // Declared after the hub and so destroyed before it, as the recorder holds a reference to the
    // hub. It is made after the plugging above and therefore binds at once to a CT that is already
    // there.
    std::unique_ptr<SimCaptureRecorder> recorder;
    if (parser.isSet(recordOpt)) {
        recorder = std::make_unique<SimCaptureRecorder>(hub, parser.value(recordOpt));
        QObject::connect(recorder.get(), &SimCaptureRecorder::message, &app, [&out, &err](const QString &text, bool error) {
            // The lambda refers to both streams, which are declared earlier in main and outlive
            // the recorder. Flushing shows a line when it happens, not at exit.
            QTextStream &to = error ? err : out;
            to << "ct-sim: " << text << "\n";
            to.flush();
        });
    }

    // Must come before the handlers are installed: until then signalPipe[1] is -1 and a signal's
    // byte would be lost.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        err << "ct-sim: cannot set up signal handling\n";
        return 1;
    }
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
        // Makes app.exec() return 0, so that Ctrl+C is an ordinary end: the code after the loop
        // still runs and the capture is closed.
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // System calls that a signal interrupts are restarted instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);

    // Listening starts once the CT and the recorder are in place, so a client that connects at
    // once finds both ready.
    const QString socketPath = parser.isSet(socketOpt) ? parser.value(socketOpt) : defaultSocketPath();
    QString error;
    if (!hub.listen(socketPath, &error)) {
        err << "ct-sim: " << error << "\n";
        return 1;
    }

    out << "ct-sim: serving on " << socketPath << "\n";
    // mid(1) skips the first line of the answer; the rest is printed one line each.
    for (const QString &line : hub.control(QStringLiteral("list")).split(QLatin1Char('\n')).mid(1))
        out << "ct-sim: " << line << "\n";
    out << "export TPX_CT_SIM=" << socketPath << "\n";
    // Needed before the event loop: a script that waits for the export line would otherwise wait
    // on text still in the buffer.
    out.flush();

    const int rc = app.exec();
    // Closed here, not left to the destructor, so that the message about the finished capture is
    // printed before "stopped".
    if (recorder)
        recorder->close();
    out << "ct-sim: stopped\n";
    return rc;
}
