// snr: noise and signal-to-noise of every channel, the measurement of tpx7xx-gui's "Noise and SNR".

#include "Device.h"
#include "NoiseSnrRun.h"
#include "SettingsFile.h"
#include "TuningSession.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <limits>

namespace {

// The help texts at the end of the file spell out the defaults as plain text (10 s, 500 and at
// least 100 frames, limit 5). They do not follow this constant or those of TNoiseSnr and have to
// be changed along with them.
constexpr double DefaultSignalSeconds = 10;
// How often the progress line changes.
constexpr qint64 ProgressIntervalMs = 250;
// Channels named in the text summary's list of channels without an SNR.
constexpr int ListedWithoutSnr = 12;

// Builds the text summary from a finished measurement. The SNR lines and the list of channels
// without one are left out when they would be empty, so the number of lines varies.
QString SummaryText(const TNoiseSnr &m)
{
    const TNoiseSnrSummary sum = m.Summary();
    QStringList lines;
    lines << QStringLiteral("Noise:   %1 frames, %2 left out (touch or proximity)").arg(m.NoiseFramesUsed()).arg(m.NoiseFramesExcluded())
          << QStringLiteral("Signal:  %1 frames").arg(m.SignalFrames())
          << QStringLiteral("Channels: %1 in use, %2 with SNR, %3 without touch, %4 below the limit %5")
                 .arg(sum.ChannelsInUse)
                 .arg(sum.WithSnr)
                 .arg(sum.WithoutTouch)
                 .arg(sum.BelowLimit)
                 .arg(m.Limit());
    // With no channel measured there is no minimum, median or worst channel to show.
    if (sum.WithSnr > 0) {
        lines << QStringLiteral("SNR:     min %1, median %2").arg(TNoiseSnr::SnrText(sum.MinSnr), TNoiseSnr::SnrText(sum.MedianSnr));
        QStringList worst;
        // Worst holds channel indexes, and a negative one marks an unused place, as when fewer
        // channels have an SNR than the list has room for. It must be skipped before Channel(k) is
        // called with it.
        for (int k : sum.Worst)
            if (k >= 0)
                worst << QStringLiteral("%1 %2%3").arg(TNoiseSnr::ChannelName(k), TNoiseSnr::SnrText(m.Channel(k).SnrPP),
                                                         m.Channel(k).Pass ? QString() : QStringLiteral(" (below the limit)"));
        lines << QStringLiteral("Worst:   ") + worst.join(QStringLiteral(", "));
    }
    QStringList without;
    for (int k = 0; k < ChannelCount; ++k) {
        const TChannelNoiseSnr c = m.Channel(k);
        // A channel that is not in use has no SNR either, but that is expected, so only those in
        // use are listed.
        if (c.InUse && !c.HasSnr)
            without << TNoiseSnr::ChannelName(k);
    }
    if (!without.isEmpty()) {
        // With 15 such channels, more is 3, and the line shows 12 names and "and 3 more". With
        // exactly 12 it is 0 and all are named.
        const int more = int(without.size()) - ListedWithoutSnr;
        if (more > 0)
            without = without.mid(0, ListedWithoutSnr) << QStringLiteral("and %1 more").arg(more);
        lines << QStringLiteral("No SNR:  ") + without.join(QStringLiteral(", "));
    }
    return lines.join(QLatin1Char('\n'));
}

// Runs in two phases on one TNoiseSnrRun: noise with the pad untouched, then signal with a finger
// moving over it. The noise phase has to be complete before the signal phase starts, since the SNR
// divides by the noise. All options and files are checked before the controller is started.
int RunSnr(TCli &cli)
{
    // Holds the default unless the option is given. A given value must parse and reach the
    // minimum; a smaller one is refused, not raised.
    int frames = TNoiseSnr::DefaultNoiseFrames;
    if (cli.Values.contains(QStringLiteral("--noise-frames"))
        && (!TCli::ParseNumber(cli.Value(QStringLiteral("--noise-frames")), &frames) || frames < TNoiseSnr::MinNoiseFrames))
        return cli.Usage(QStringLiteral("--noise-frames takes a number of at least %1").arg(TNoiseSnr::MinNoiseFrames));
    double signalSeconds = DefaultSignalSeconds;
    if (const int r = ParseSeconds(cli, QStringLiteral("--signal-seconds"), &signalSeconds))
        return r;
    double limit = TNoiseSnr::DefaultLimit;
    // ParseSeconds serves here as a plain number parser: the limit is a ratio, not a time.
    if (const int r = ParseSeconds(cli, QStringLiteral("--limit"), &limit))
        return r;
    // Files are checked before anything is measured.
    QString csv;
    // csv stays empty when the option is missing, and that is what decides at the end whether a
    // file is written.
    if (cli.Values.contains(QStringLiteral("--csv")))
        if (const int r = CheckOutputFile(cli, cli.Value(QStringLiteral("--csv")), &csv))
            return r;
    QString settings;
    // The file is read once here only to check it; the contents are dropped. The session reads it
    // again from its path when it applies it after the start.
    if (cli.Values.contains(QStringLiteral("--settings"))) {
        settings = QFileInfo(cli.Value(QStringLiteral("--settings"))).absoluteFilePath();
        TSettingsFile::TContents contents;
        QString error;
        if (TSettingsFile::Read(settings, &contents, &error) != TSettingsFile::fcOk)
            return cli.Fail(exFileRefused, QStringLiteral("%1: %2 Nothing was measured.")
                                               .arg(cli.Value(QStringLiteral("--settings")), error.isEmpty() ? QStringLiteral("refused.") : error));
    }

    TControllerRun run(cli);
    if (const int r = run.Start())
        return r;
    TTuningSession &s = run.Session();
    // Applied before the streams are selected and the first frame is counted, so that both phases
    // measure the tuning from the file.
    if (!settings.isEmpty()) {
        s.Files.SettingsFile = settings;
        if (!s.Files.ApplySettingsClick())
            return cli.Fail(exDevice, QStringLiteral("Error loading settings!"));
    }
    // Running the command is the consent: the streams the measurement reads are switched on
    // here, so the measurement has nothing to ask.
    if (!s.SetStreamSelection(TNoiseSnr::NeededStreams))
        return cli.Fail(exDevice, QStringLiteral("Could not switch on the streams the measurement needs (counts, deltas, touch and prox status)."));

    // The frame count and the limit are set before StartNoise, so they hold for the whole
    // measurement.
    TNoiseSnrRun snr(s);
    snr.NoiseFrames = frames;
    snr.Measurement.SetLimit(limit);
    // Warnings go straight to standard error with a prefix. With Quiet set they take the same
    // route as ordinary status text, through cli.Line.
    QObject::connect(&snr, &TNoiseSnrRun::status, &s, [&cli](const QString &text, bool warning) {
        if (warning && !cli.Quiet)
            cli.Err(QStringLiteral("tpxctl: warning: ") + text);
        else
            cli.Line(text, aInfo);
    });
    // Shared by both phases through showProgress, which captures it by reference. It is started
    // only after StartNoise has succeeded, and showProgress must not be called before that:
    // elapsed() on a QElapsedTimer that was never started is undefined.
    QElapsedTimer clock;
    qint64 shownAt = -ProgressIntervalMs;
    // The wait conditions call this far more often than the line should change, so a text is
    // dropped unless 250 ms have passed since the last one shown.
    auto showProgress = [&](const QString &text) {
        if (clock.elapsed() - shownAt >= ProgressIntervalMs) {
            shownAt = clock.elapsed();
            cli.ProgressText(text);
        }
    };

    cli.Line(QStringLiteral("Noise: %1 frames without touch; keep the pad untouched.").arg(frames), aInfo);
    // Anything but Started means the phase did not begin, and StartText turns the value into the
    // message.
    TNoiseSnrRun::TStart started = snr.StartNoise();
    if (started != TNoiseSnrRun::TStart::Started)
        return cli.Fail(exDevice, TNoiseSnrRun::StartText(started));
    clock.start();
    // A reference and not a copy: the conditions below read the figures while frames keep coming
    // in.
    const TNoiseSnr &m = snr.Measurement;
    // The phase ends by itself, either with enough frames or because too many were left out. The
    // second test keeps the wait from hanging when the stream stops and no more frames arrive.
    WaitFor([&] {
        showProgress(QStringLiteral("Noise: %1 of %2 frames, %3 left out").arg(m.NoiseFramesUsed()).arg(frames).arg(m.NoiseFramesExcluded()));
        return !snr.Running() || !s.Run.FIsStreaming;
    }, std::numeric_limits<int>::max());
    cli.EndProgress();
    // The order of these three checks matters. Ctrl+C and a lost stream also leave the noise
    // incomplete, so they are ruled out first; only then does an incomplete phase mean too many
    // frames with touch or proximity.
    if (Interrupted())
        return cli.Fail(exDevice, QStringLiteral("interrupted during the noise phase; nothing was measured."));
    if (!s.Run.FIsStreaming)
        return cli.Fail(exDevice, QStringLiteral("The stream ended."));
    if (!m.NoiseComplete())
        return cli.Fail(exDevice, QStringLiteral("Noise stopped: too many frames with touch or proximity. %1").arg(m.ExcludedText()));

    cli.Line(QStringLiteral("Signal: touch the pad and move a finger over every channel for %1 s (Ctrl+C ends it sooner).")
                 .arg(signalSeconds),
             aInfo);
    started = snr.StartSignal();
    if (started != TNoiseSnrRun::TStart::Started)
        return cli.Fail(exDevice, TNoiseSnrRun::StartText(started));
    // Both are reset for the new phase. If shownAt kept a value such as 20000 from the noise
    // phase, the restarted clock would show no progress for the first 20 seconds.
    clock.restart();
    shownAt = -ProgressIntervalMs;
    const qint64 signalMs = qint64(signalSeconds * 1000);
    // Touched is summed anew at each check, so the engineer can see how many channels are still to
    // be covered.
    WaitFor([&] {
        int touched = 0;
        for (int k = 0; k < ChannelCount; ++k)
            touched += m.Channel(k).Touched;
        // Adding 999 rounds up to whole seconds: 9001 ms left shows 10, 1 ms left shows 1, and 0
        // appears only when the time is over. The maximum with 0 covers a check that comes after
        // the end.
        showProgress(QStringLiteral("Signal: %1 s left, %2 frames, %3 channels touched")
                         .arg(std::max<qint64>(0, (signalMs - clock.elapsed() + 999) / 1000))
                         .arg(m.SignalFrames())
                         .arg(touched));
        // Unlike the noise phase, this one is ended by the clock and not by the measurement
        // itself.
        return clock.elapsed() >= signalMs || !s.Run.FIsStreaming;
    }, std::numeric_limits<int>::max());
    cli.EndProgress();
    // Ctrl+C in the signal phase only ends it: the engineer is done touching.
    const bool streamEnded = !s.Run.FIsStreaming;
    // streamEnded is read before the two stops, so it tells only of a stream that ended on its
    // own. The results are fetched between them, after the measurement is closed and while the
    // session is still up.
    snr.Stop();
    const QByteArray results = snr.ResultsBlob();
    run.Stop();
    if (streamEnded)
        return cli.Fail(exDevice, QStringLiteral("The stream ended."));

    // The results are printed even when the CSV cannot be written: the measurement is not lost.
    if (cli.Json)
        cli.Out(QString::fromUtf8(results));
    else if (!cli.Quiet)
        cli.Out(SummaryText(m));
    // Comes after the printing, and a failed export outranks the limit: the exit code is then
    // exFileRefused even when channels are below it.
    QString error;
    if (!csv.isEmpty() && !snr.ExportCsv(csv, &error))
        return cli.Fail(exFileRefused, QStringLiteral("%1: %2").arg(cli.Value(QStringLiteral("--csv")), error));
    return m.Summary().BelowLimit > 0 ? exBelowLimit : exOk;
}

// The counts 0, 0 mean that the command takes options only.
const TCommandRegistration reg{
    {QStringLiteral("snr"),
     QStringLiteral("[--noise-frames N] [--signal-seconds S] [--limit X] [--csv FILE] [--settings FILE] [--keep-power]"),
     QStringLiteral("Measure the noise and the signal-to-noise ratio of every channel (tpx7xx-gui's Noise and SNR)."),
     QStringLiteral("The controller is started as Start does (with --settings, that settings file is applied first, as "
                    "settings apply does: the measurement is made with the tuning it holds). The command switches on the "
                    "streams the measurement reads itself: counts, deltas, touch and prox status (running it is the "
                    "consent tpx7xx-gui asks for). Noise phase: N frames without touch or proximity (default 500, at "
                    "least 100; keep the pad untouched, frames with a touch are left out). Signal phase: S seconds "
                    "(default 10) in which a finger is moved over every channel; Ctrl+C ends it sooner. SNR = the "
                    "largest delta while in touch / peak-to-peak noise of the counts; channels never touched have no "
                    "SNR. Prints the summary (frames, channels with SNR, without touch and below the limit, minimum and "
                    "median SNR, the worst channels, those without SNR) or, with --json, every channel's figures. Exit "
                    "0 when every channel with an SNR reaches the limit, 5 when any is below it (channels without an "
                    "SNR do not change the exit code; they are counted and listed), 1 when the measurement could not "
                    "be made."),
     {{QStringLiteral("--noise-frames"), QStringLiteral("N"), QStringLiteral("Frames of the noise phase (default 500, at least 100)."), {}},
      {QStringLiteral("--signal-seconds"), QStringLiteral("S"), QStringLiteral("Length of the signal phase (default 10)."), {}},
      {QStringLiteral("--limit"), QStringLiteral("X"), QStringLiteral("Lowest passing SNR (default 5)."), {}},
      {QStringLiteral("--csv"), QStringLiteral("FILE"), QStringLiteral("Also write the results as CSV, one row per channel."), {}},
      {QStringLiteral("--settings"), QStringLiteral("FILE"), QStringLiteral("Apply this settings file before measuring."), {}},
      KeepPowerOption()},
     {}, false, 0, 0,
     {QStringLiteral("tpxctl snr --noise-frames 500 --signal-seconds 30 --csv board7-snr.csv"),
      QStringLiteral("tpxctl snr --settings tuned.ini --limit 8 --json > board7-snr.json")},
     RunSnr},
};

} // namespace
