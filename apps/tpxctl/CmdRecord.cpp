// record: a capture of the stream, as tpx7xx-gui's "Record..." makes it.

#include "CaptureRecorder.h"
#include "Device.h"
#include "StreamSelection.h"
#include "TuningSession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocale>

#include <limits>

namespace {

// How often the progress line changes.
constexpr qint64 ProgressIntervalMs = 500;

// Uses the C locale, so the text is the same on every machine, and units of 1000: 1500 bytes
// become "1.5 kB", not the 1024-based "1.5 KiB".
QString SizeText(qint64 bytes) { return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat); }

// A file the writer could not open is not left behind half made.
void RemoveUnfinished(const QString &path)
{
    // The suffixes are those of the side files SQLite keeps next to a database. QFile::remove
    // returns false for a file that is not there; the result is ignored, so it does not matter
    // which of them were created.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

// Checks the arguments first, then starts the controller, selects the streams, starts the recorder
// and waits. Each step returns its own exit code on failure, so a later step can rely on the
// earlier ones. Afterwards the recorder is stopped before the controller, and the exit code is
// chosen from how the recording ended.
int RunRecord(TCli &cli)
{
    const QString given = cli.Args.at(0);
    quint16 word = 0;
    if (const int r = ParseSelect(cli, &word))
        return r;
    double seconds = 0;
    if (const int r = ParseSeconds(cli, QStringLiteral("--seconds"), &seconds))
        return r;
    const QString note = cli.Value(QStringLiteral("--note"));
    // The file is checked before the controller is started: nothing is recorded for nothing.
    QString path;
    if (const int r = CheckOutputFile(cli, given, &path))
        return r;
    // Noted before the recorder touches the path. Asked later, the answer could be true because of
    // this very run, and the cleanup after a failed start could no longer tell an earlier capture
    // from a half-made one.
    const bool existed = QFileInfo::exists(path);

    TControllerRun run(cli);
    if (const int r = run.Start())
        return r;
    TTuningSession &s = run.Session();
    if (!s.SetStreamSelection(word))
        return cli.Fail(exDevice, QStringLiteral("Could not select the streams %1").arg(StreamSelection::Names(word).join(QLatin1Char(','))));

    TCaptureRecorder recorder(s);
    // Set by the recorder's error messages and read again after the wait, where it separates a
    // write failure from a stream that ended. The connection is made before recorder.Start(), so
    // the reason for a failed start is printed through it too, which is why that branch prints
    // nothing more.
    bool writeFailed = false;
    QObject::connect(&recorder, &TCaptureRecorder::message, &s, [&cli, &writeFailed](const QString &text, TKvnItemType type) {
        if (type == aError)
            writeFailed = true;
        cli.Line(text, type);
    });
    QString reason;
    if (!recorder.Start(path, note, &reason)) {
        // Read before run.Stop(), while it still tells how things stood when the start failed.
        // With the stream running, the file is what failed and the exit code is exFileRefused;
        // without a stream it is the device.
        const bool streaming = s.Run.FIsStreaming;
        run.Stop();
        // Only a file that this run created is removed. One that was there before stays, even
        // though the start failed.
        if (!existed)
            RemoveUnfinished(path);
        return streaming ? exFileRefused : exDevice; // the reason is on standard error already
    }

    QElapsedTimer clock;
    clock.start();
    // Zero seconds means no limit, so the largest qint64 stands in and the elapsed time never
    // reaches it. With --seconds 1.5 the limit is 1500 ms.
    const qint64 limitMs = seconds > 0 ? qint64(seconds * 1000) : std::numeric_limits<qint64>::max();
    // Starting one interval in the past makes the first check pass at once: 0 - (-500) >= 500. The
    // progress line therefore appears immediately and not only after half a second.
    qint64 shownAt = -ProgressIntervalMs;
    WaitFor([&] {
        if (clock.elapsed() - shownAt >= ProgressIntervalMs && recorder.IsRecording()) {
            shownAt = clock.elapsed();
            cli.ProgressText(QStringLiteral("Recording: %1 s, %2 reports, %3")
                                 .arg(recorder.ElapsedMs() / 1000.0, 0, 'f', 1)
                                 .arg(recorder.ReportCount())
                                 .arg(SizeText(recorder.FileSize())));
        }
        // Ends on the recorder stopping by itself or on the time limit. Ctrl+C is not tested here;
        // Interrupted() is asked after the wait.
        return !recorder.IsRecording() || clock.elapsed() >= limitMs;
    }, std::numeric_limits<int>::max());
    // Stopped by itself: the stream ended or the file could not be written.
    const bool endedEarly = !recorder.IsRecording();
    // endedEarly has to be taken before this call, since after it the recorder is not recording in
    // any case. The report count, elapsed time and file size are read further down, once the
    // capture is closed and they no longer change.
    recorder.Stop();
    run.Stop();
    cli.EndProgress();

    const quint64 reports = recorder.ReportCount();
    const qint64 bytes = QFileInfo(path).size();
    const double elapsed = recorder.ElapsedMs() / 1000.0;
    // Tested before endedEarly, because a failed write also stops the recorder. In the other order
    // a full disk would be reported as a stream that ended, with the device's exit code.
    if (writeFailed)
        return cli.Fail(exFileRefused, QStringLiteral("%1: the capture stopped with %2 reports written.").arg(given).arg(reports));
    // After Ctrl+C a recorder that has already stopped is no error, and the normal result is
    // printed.
    if (endedEarly && !Interrupted())
        return cli.Fail(exDevice, QStringLiteral("The stream ended; %1 keeps the %2 reports recorded until then.").arg(given).arg(reports));
    if (cli.Json) {
        // The count is cast because QJsonValue has a constructor for qint64 but none for quint64,
        // which would be ambiguous. The object carries the checked path, while the text line below
        // repeats the file as it was typed. JSON is printed even with Quiet set.
        cli.OutJson(QJsonObject{{QStringLiteral("file"), path},
                                {QStringLiteral("reports"), qint64(reports)},
                                {QStringLiteral("bytes"), bytes},
                                {QStringLiteral("seconds"), elapsed},
                                {QStringLiteral("selection"), StreamSelection::Names(word).join(QLatin1Char(','))},
                                {QStringLiteral("note"), note}});
    } else if (!cli.Quiet) {
        cli.Out(QStringLiteral("%1 reports in %2 s, %3 (%4 bytes): %5")
                    .arg(reports)
                    .arg(elapsed, 0, 'f', 1)
                    .arg(SizeText(bytes))
                    .arg(bytes)
                    .arg(given));
    }
    return exOk;
}

// A namespace-scope object, so the command is registered during static initialization, before main
// runs. RunRecord reads Args.at(0) without a check of its own and depends on the argument count
// given here (1, 1) being enforced first.
const TCommandRegistration reg{
    {QStringLiteral("record"), QStringLiteral("FILE [--seconds S] [--note TEXT] [--select LIST] [--keep-power]"),
     QStringLiteral("Record the stream into a capture file (.tpxcap) that tpx7xx-gui opens and ct-sim --replay plays."),
     QStringLiteral("The controller is started as Start does and its raw reports are recorded, with the CT, the controller, "
                    "the settings read at start and the note, until S seconds have passed or Ctrl+C; the file is closed "
                    "and complete either way, and an existing FILE is replaced. --select and its default are those of "
                    "stream, so a capture recorded with the defaults replays (ct-sim --replay FILE) into `tpxctl stream` "
                    "with the defaults. On a terminal the elapsed time, the reports and the size are shown while "
                    "recording; at the end one line gives the reports and the size (--json: an object with file, "
                    "reports, bytes, seconds, selection and note). A file that cannot be written exits with 4; a "
                    "stream that ends by itself exits with 1 and keeps what was recorded."),
     {{QStringLiteral("--seconds"), QStringLiteral("S"), QStringLiteral("Stop after S seconds (default: at Ctrl+C)."), {}},
      {QStringLiteral("--note"), QStringLiteral("TEXT"), QStringLiteral("A note stored in the capture (what is being shown, the board)."), {}},
      SelectOption(), KeepPowerOption()},
     {}, true, 1, 1,
     {QStringLiteral("tpxctl record corner-noise.tpxcap --seconds 60 --note \"board 7, ghost touch top left\""),
      QStringLiteral("ct-sim --replay corner-noise.tpxcap & TPX_CT_SIM=$XDG_RUNTIME_DIR/ct-sim.sock tpxctl stream --frames 100")},
     RunRecord},
};

} // namespace
