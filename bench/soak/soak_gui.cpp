// Day-long streaming of the debug tool, compressed into one run: the main window streams the
// full selection from a ct-sim in demo mode (TPX_CT_SIM) with a data log running, while a
// second CT is plugged and removed every 20 s, the settings window applies a threshold every
// minute, a capture records, and a few stream reports are dropped by the simulator every five
// minutes. Resident memory is sampled every 10 s. At the end it prints its figures and exits 0
// only when nothing went wrong: no error line, no dialog, no frame missed beyond the injected
// drops, the stream, the log and the capture still running, every captured report in the file,
// and memory flat after the warm-up. Every missed frame and every disturbance is written with
// its time to the samples (stderr), so that a miss can be matched with what came before it.
//   tpx7xx-soak SECONDS OUT-FOLDER

#include "CaptureNoteDialog.h"
#include "CaptureReader.h"
#include "CaptureRecorder.h"
#include "CaptureRecording.h"
#include "DataLogger.h"
#include "Dialogs.h"
#include "KvnTypes.h"
#include "MainUnit.h"
#include "SettingsUnit.h"
#include "TuningSession.h"
#include "VhidSocket.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

double residentMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Least-squares slope of y over x.
double slope(const QList<QPointF> &points)
{
    const double n = double(points.size());
    if (n < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const QPointF &p : points) {
        sx += p.x();
        sy += p.y();
        sxx += p.x() * p.x();
        sxy += p.x() * p.y();
    }
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

// One command over the simulator's CONTROL role.
void stamp(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "%s %s %s\n", qPrintable(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"))), what,
                 qPrintable(detail));
}

// The value of KEY=N in a simulator reply, or -1.
qint64 field(const QString &reply, const QString &key)
{
    const qsizetype at = reply.indexOf(QLatin1Char(' ') + key + QLatin1Char('='));
    if (at < 0)
        return -1;
    const qsizetype from = at + key.size() + 2;
    qsizetype to = from;
    while (to < reply.size() && reply[to].isDigit())
        ++to;
    bool ok = false;
    const qint64 n = reply.mid(from, to - from).toLongLong(&ok);
    return ok ? n : -1;
}

QString control(const QString &command)
{
    const QString reply = vhid::controlCommand(qEnvironmentVariable("TPX_CT_SIM"), command);
    return reply.isEmpty() ? QStringLiteral("ERR no reply") : reply;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 3 || qEnvironmentVariable("TPX_CT_SIM").isEmpty()) {
        std::fprintf(stderr, "usage: TPX_CT_SIM=SOCKET %s SECONDS OUT-FOLDER\n", argv[0]);
        return 2;
    }
    const int seconds = QString::fromLocal8Bit(argv[1]).toInt();
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);

    // Every dialog is answered with its safest answer and counted as a finding.
    ScriptedDialogs dialogs;
    ScopedDialogs scoped(&dialogs);

    TMainForm w(nullptr, qEnvironmentVariable("TPX_BIN_DIR"));
    w.show();
    TTuningSession &s = w.session();
    QStringList errors;
    QObject::connect(&s, &TTuningSession::message, [&](const QString &text, TKvnItemType type) {
        if (type == aError)
            errors << text;
        std::fprintf(stderr, "%s %s\n", qPrintable(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))),
                     qPrintable(text));
    });
    quint64 frames = 0, missed = 0;
    QObject::connect(&s, &TTuningSession::frameDecoded, [&] { ++frames; });
    auto chained = s.TPX310Device1.OnStreamingDataMissed;
    s.TPX310Device1.OnStreamingDataMissed = [&](quint8 id) {
        ++missed;
        stamp("missed", QString::number(id));
        if (chained)
            chained(id);
    };

    if (!QTest::qWaitFor([&] { return w.StartButton->isEnabled(); }, 10000)) {
        std::fprintf(stderr, "soak: no CT\n");
        return 1;
    }
    bool started = false;
    QObject::connect(&s, &TTuningSession::message, [&](const QString &text, TKvnItemType) {
        started = started || text == QLatin1String("Device Startup completed!");
    });
    QTest::mouseClick(w.StartButton, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return started && s.Run.FIsStreaming; }, 30000)) {
        std::fprintf(stderr, "soak: the stream did not start\n");
        return 1;
    }
    for (const char16_t *f : {u"Stream.XYData", u"Stream.ProxStatus", u"Stream.TouchStatus", u"Stream.SnapStatus",
                              u"Stream.Gesture", u"Stream.CountValues", u"Stream.ReferenceValues",
                              u"Stream.DeltaValues", u"Stream.ALPCounts", u"Stream.ALPLTA", u"Stream.ALPProxStatus"})
        s.Settings.SetField(f, 1);
    if (s.Settings.Apply(s.Groups).Outcome != TSettingsModel::TApplyResult::Done) {
        std::fprintf(stderr, "soak: full selection not applied\n");
        return 1;
    }
    TDataLogOptions log;
    log.Channels.fill(true);
    log.Counts = log.References = log.Deltas = log.Prox = log.Touch = true;
    log.Strength = log.Area = log.Gestures = true;
    if (!s.DataLog.StartLog(out + QStringLiteral("/soak-log.txt"), log)) {
        std::fprintf(stderr, "soak: the data log did not start\n");
        return 1;
    }

    // A capture records the whole time, started through the window as an engineer would.
    const QString capturePath = out + QStringLiteral("/soak.tpxcap");
    QFile::remove(capturePath);
    dialogs.fileAnswers << capturePath;
    QTest::mouseClick(w.Recording->RecordButton, Qt::LeftButton);
    TCaptureNoteDialog *noteDialog = nullptr;
    if (!QTest::qWaitFor([&] { return (noteDialog = w.Recording->NoteDialog) && noteDialog->isVisible(); }, 5000)) {
        std::fprintf(stderr, "soak: no note asked for the capture\n");
        return 1;
    }
    noteDialog->NoteEdit->setPlainText(QStringLiteral("soak"));
    QTest::mouseClick(noteDialog->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    TCaptureRecorder &recorder = w.Recording->recorder();
    if (!QTest::qWaitFor([&] { return recorder.IsRecording(); }, 10000)) {
        std::fprintf(stderr, "soak: the capture did not start\n");
        return 1;
    }
    dialogs.calls.clear(); // the file question was the one expected
    // The hour is judged from here; a jump while the stream starts and takes the full selection
    // (a restart right after a start) is reported apart.
    const quint64 setupMissed = missed;
    missed = 0;
    stamp("set-up done", QStringLiteral("%1 counter jumps").arg(setupMissed));

    int plugs = 0, applies = 0, injected = 0, applyFailures = 0;
    QStringList controlErrors;
    bool secondPlugged = false;
    QTimer plugTimer;
    QObject::connect(&plugTimer, &QTimer::timeout, [&] {
        stamp(secondPlugged ? "remove" : "plug");
        const QString answer = secondPlugged ? control(QStringLiteral("remove ct=SOAK2"))
                                             : control(QStringLiteral("plug LK250 serial=SOAK2"));
        if (!answer.startsWith(QLatin1String("OK")))
            controlErrors << answer;
        secondPlugged = !secondPlugged;
        ++plugs;
    });
    plugTimer.start(20000);

    QTimer applyTimer;
    QObject::connect(&applyTimer, &QTimer::timeout, [&] {
        stamp("apply");
        QTest::mouseClick(w.SettingsButton, Qt::LeftButton);
        TSettingsForm *form = w.SettingsForm;
        s.Settings.SetField(u"Thr.TouchSet", (applies % 2) ? 24 : 26);
        QTest::mouseClick(form->ApplyButton, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return !s.Settings.AnyChanged(); }, 10000))
            ++applyFailures;
        form->close();
        ++applies;
    });
    applyTimer.start(60000);

    QTimer dropTimer;
    QObject::connect(&dropTimer, &QTimer::timeout, [&] {
        stamp("drop", QStringLiteral("3"));
        const QString answer = control(QStringLiteral("fault drop n=3 ct=1"));
        if (answer.startsWith(QLatin1String("OK")))
            injected += 3;
        else
            controlErrors << answer;
    });
    dropTimer.start(300000);

    QList<QPointF> samples; // minutes, MiB
    QElapsedTimer clock;
    clock.start();
    QTimer sampleTimer;
    QObject::connect(&sampleTimer, &QTimer::timeout, [&] {
        samples << QPointF(clock.elapsed() / 60000.0, residentMiB());
        std::fprintf(stderr, "%6.1f min  %7.1f MiB  frames %llu  missed %llu  errors %lld  captured %llu\n",
                     samples.last().x(), samples.last().y(), static_cast<unsigned long long>(frames),
                     static_cast<unsigned long long>(missed), static_cast<long long>(errors.size()),
                     static_cast<unsigned long long>(recorder.ReportCount()));
    });
    sampleTimer.start(10000);

    QTest::qWait(seconds * 1000);
    sampleTimer.stop();
    plugTimer.stop();
    applyTimer.stop();
    dropTimer.stop();

    const bool streaming = s.Run.FIsStreaming;
    const bool logging = s.DataLog.DoLog();
    const quint64 lines = s.DataLog.LinesLogged();
    s.DataLog.StopLog();
    const bool recording = recorder.IsRecording();
    const quint64 captured = recorder.ReportCount();
    recorder.Stop();
    const QString simStatus = control(QStringLiteral("status ct=1"));
    const qint64 overflowed = field(simStatus, QStringLiteral("overflowed"));

    // The capture must hold every report handed to it, and open.
    qint64 inFile = -1;
    {
        TCaptureReader reader;
        if (reader.Open(capturePath))
            inFile = reader.ReportCount();
        else
            std::printf("soak: the capture does not open: %s\n", qPrintable(reader.ErrorString()));
    }

    // The first minutes fill caches, pools and the message list; growth is judged after them.
    QList<QPointF> settled;
    for (const QPointF &p : samples)
        if (p.x() >= 3.0)
            settled << p;
    const double mibPerHour = slope(settled) * 60.0;
    const double first = settled.isEmpty() ? 0 : settled.first().y();
    const double last = settled.isEmpty() ? 0 : settled.last().y();

    std::printf("soak: %.1f min, %llu frames (%.1f/s), %llu log lines\n", clock.elapsed() / 60000.0,
                static_cast<unsigned long long>(frames), frames / (clock.elapsed() / 1000.0),
                static_cast<unsigned long long>(lines));
    std::printf("soak: second CT plugged/removed %d times, %d settings applies (%d failed)\n", plugs, applies,
                applyFailures);
    std::printf("soak: counter jumps %llu (and %llu while setting up); stream reports dropped by the simulator %d, "
                "stream restarts by applies %d\n",
                static_cast<unsigned long long>(missed), static_cast<unsigned long long>(setupMissed), injected, applies);
    std::printf("soak: reports the simulator could not queue because the window read too slowly: %lld\n",
                static_cast<long long>(overflowed));
    std::printf("soak: capture %s, %llu reports handed over, %lld in the file, %.1f MiB\n",
                recording ? "recording to the end" : "NOT recording at the end", static_cast<unsigned long long>(captured),
                static_cast<long long>(inFile), QFileInfo(capturePath).size() / (1024.0 * 1024.0));
    std::printf("soak: resident memory after 3 min %.1f MiB, at the end %.1f MiB, slope %.2f MiB/hour\n", first, last,
                mibPerHour);
    for (const QString &e : errors)
        std::printf("soak: error line: %s\n", qPrintable(e));
    for (const ScriptedDialogs::Call &c : dialogs.calls)
        std::printf("soak: dialog %s: %s\n", qPrintable(c.kind), qPrintable(c.text));
    for (const QString &e : controlErrors)
        std::printf("soak: simulator refused: %s\n", qPrintable(e));

    // A leak of a few hundred bytes per frame shows as tens of MiB per hour at this pace.
    const bool memoryFlat = settled.size() < 2 || mibPerHour < 2.0;
    // An apply pauses and restarts the stream; the restart may be counted as one jump.
    const quint64 allowed = quint64(injected) + quint64(applies);
    const bool captureOk = recording && inFile >= 0 && quint64(inFile) == captured;
    const bool ok = streaming && logging && captureOk && overflowed == 0 && errors.isEmpty() && dialogs.calls.isEmpty() && controlErrors.isEmpty()
                    && applyFailures == 0 && missed <= allowed && memoryFlat;
    std::printf("soak: %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
