// stream: decoded frames on standard output, one line per frame, through the data log.

#include "Device.h"
#include "StreamOutput.h"
#include "StreamSelection.h"
#include "TuningSession.h"

#include <QElapsedTimer>

#include <limits>

#include <unistd.h>

namespace {

// Sends frames to standard output through the session's data log, with a TStreamOutput as the
// log's target. The handlers for lost frames and log messages are in place before the log starts;
// the wait then ends on the log, the device or the clock.
int RunStream(TCli &cli)
{
    quint16 word = 0;
    if (const int r = ParseSelect(cli, &word))
        return r;
    // Zero stands for no frame limit and is also the value when --frames is missing. A given 0 is
    // refused, so the two cannot be confused.
    int frames = 0;
    double seconds = 0;
    if (cli.Values.contains(QStringLiteral("--frames"))
        && (!TCli::ParseNumber(cli.Value(QStringLiteral("--frames")), &frames) || frames < 1))
        return cli.Usage(QStringLiteral("--frames takes a number above 0"));
    if (const int r = ParseSeconds(cli, QStringLiteral("--seconds"), &seconds))
        return r;
    // --json only changes the default: with --json --format csv the output is CSV. Any name other
    // than csv and jsonl ends up as tsv.
    const QString formatName = cli.Value(QStringLiteral("--format"), cli.Json ? QStringLiteral("jsonl") : QStringLiteral("tsv"));
    const TStreamOutput::Format format = formatName == QLatin1String("csv")     ? TStreamOutput::Csv
                                         : formatName == QLatin1String("jsonl") ? TStreamOutput::Jsonl
                                                                                : TStreamOutput::Tsv;

    TControllerRun run(cli);
    if (const int r = run.Start())
        return r;
    TTuningSession &s = run.Session();
    // Lost frames are counted beside the session's own handling of them; the counter's jump
    // across a restart of the stream (the frames the restart filter drops) loses nothing.
    quint64 lost = 0;
    // A copy of the session's handler, kept so that the new one can pass each call on and so that
    // it can be put back at the end.
    auto missed = s.TPX310Device1.OnStreamingDataMissed;
    s.TPX310Device1.OnStreamingDataMissed = [&lost, &s, missed](quint8 id) {
        if (!s.Run.FStreamingRestart)
            ++lost;
        // The session may have had no handler set, so it is tested before the call. Passing the
        // call on keeps the session's own treatment of lost frames working.
        if (missed)
            missed(id);
    };
    // A reader that went away ends the log through a failed write: that is the end asked for.
    QObject::disconnect(&s.DataLog, &TDataLogger::message, &s, &TTuningSession::message);
    // Takes the place of the session's forwarding, which is disconnected just above; with both in
    // place, the error of a closed pipe would still get through. Only errors are held back, and
    // only once the reader has gone.
    QObject::connect(&s.DataLog, &TDataLogger::message, &s, [&cli](const QString &text, TKvnItemType type) {
        if (type != aError || !TStreamOutput::ReaderGone(STDOUT_FILENO))
            cli.Line(text, type);
    });
    if (!s.SetStreamSelection(word))
        return cli.Fail(exDevice, QStringLiteral("Could not select the streams %1").arg(StreamSelection::Names(word).join(QLatin1Char(','))));
    // Set before StartLog, so the count holds from the first frame. The log ends itself at the
    // limit, which the wait below sees through DoLog().
    s.DataLog.FrameLimit = quint64(frames);
    // The log takes ownership of the output through the unique_ptr. Its options come from the same
    // word as the stream selection, so the columns match the streams that were switched on.
    if (!s.DataLog.StartLog(std::make_unique<TStreamOutput>(STDOUT_FILENO, format), StreamSelection::LogOptions(word)))
        return exDevice;

    QElapsedTimer clock;
    clock.start();
    // Without --seconds the limit is out of reach. If both --frames and --seconds are given,
    // whichever comes first ends the run.
    const qint64 limitMs = seconds > 0 ? qint64(seconds * 1000) : std::numeric_limits<qint64>::max();
    bool deviceEnded = false;
    // deviceEnded is noted inside the condition because the streaming flag says nothing about the
    // cause once run.Stop() has been called. DoLog() turns false when the log ended by itself, at
    // the frame limit or after a failed write.
    WaitFor([&] {
        deviceEnded = !s.Run.FIsStreaming;
        return !s.DataLog.DoLog() || deviceEnded || clock.elapsed() >= limitMs;
    }, std::numeric_limits<int>::max());
    // Asked while the log is still open, before anything is shut down.
    const bool readerGone = TStreamOutput::ReaderGone(STDOUT_FILENO);
    const quint64 lines = s.DataLog.LinesLogged();
    s.DataLog.StopLog();
    // Put back before run.Stop(), so frames missed during the shutdown are not counted as lost.
    s.TPX310Device1.OnStreamingDataMissed = missed;
    run.Stop();
    const double elapsed = clock.elapsed() / 1000.0;
    // Goes to standard error, so that standard output holds nothing but frames and can be piped or
    // saved as it is.
    if (lost > 0 || cli.Verbose)
        cli.Err(QStringLiteral("tpxctl: %1 frames in %2 s, %3 lost").arg(lines).arg(elapsed, 0, 'f', 1).arg(lost));
    // A stream that stops is an error only if nobody asked for the end; a reader that went away
    // and Ctrl+C both count as asking.
    if (deviceEnded && !readerGone && !Interrupted())
        return cli.Fail(exDevice, QStringLiteral("The stream ended."));
    return exOk;
}

// The three words listed with --format are the ones RunStream tells apart. A new format needs an
// entry here and a case there, or it would come out as tsv.
const TCommandRegistration reg{
    {QStringLiteral("stream"), QStringLiteral("[--select LIST] [--frames N | --seconds S] [--format tsv|csv|jsonl]"),
     QStringLiteral("Stream decoded frames to standard output, one line per frame."),
     QStringLiteral("tsv has the columns of tpx7xx-gui's data log (header line first); csv the same as comma-separated "
                    "values; jsonl one JSON object per frame named by those columns (--json is --format jsonl). The stream "
                    "runs until N frames or S seconds, Ctrl+C, or until the reader of a pipe goes away (`| head`); the "
                    "controller is switched off at the end. Lost frames are reported on standard error."),
     {SelectOption(),
      {QStringLiteral("--frames"), QStringLiteral("N"), QStringLiteral("Stop after N frames."), {}},
      {QStringLiteral("--seconds"), QStringLiteral("S"), QStringLiteral("Stop after S seconds."), {}},
      {QStringLiteral("--format"), QStringLiteral("tsv|csv|jsonl"), QStringLiteral("Output format. Default: tsv."),
       {QStringLiteral("tsv"), QStringLiteral("csv"), QStringLiteral("jsonl")}}},
     {}, false, 0, 0,
     {QStringLiteral("tpxctl stream --select counts,deltas --seconds 60 > run1.tsv"),
      QStringLiteral("tpxctl stream --format jsonl --frames 100 | head -n 5")},
     RunStream},
};

} // namespace
