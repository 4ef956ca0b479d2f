// The noise and SNR measurement on synthetic frames: figures per channel, frames with touch or
// proximity left out, the signal phase, SNR and the limit, the summary and the CSV.

#include "NoiseSnr.h"

#include <QTest>

#include <cmath>

namespace {

// Mean count of a quiet channel, whose counts therefore run 498, 500, 502.
constexpr int Base = 500;
// A channel index is Tx * 10 + Rx, so Tx3 Rx7 is 3 * 10 + 7 = 37. The expected cell texts and CSV
// rows rely on this numbering.
constexpr int Noisy = 37;  // Tx3 Rx7
constexpr int Dead = 88;   // Tx8 Rx8
// A multiple of three, so each of the three steps occurs exactly 100 times. That makes the mean
// exactly Base and lets threeStepSd hold without rounding for an uneven tail.
constexpr int Frames = 300;

// Every stream the measurement reads is on. A test that needs one missing switches it off in its
// own copy.
TStreamRequest fullRequest()
{
    TStreamRequest r;
    r.CSActive = r.DeltaActive = r.TouchActive = r.ProxActive = true;
    return r;
}

// Counts of frame i: quiet channels step through -2, 0, 2, the noisy one -20, 0, 20, the dead
// one reads 0. Deltas are the counts less the base.
void quietFrame(TDecodedFrame &f, int i)
{
    static const int steps[3] = {-1, 0, 1};
    // With i = 0 the step is -1, so the noisy channel reads 500 - 20 = 480 with a delta of -20,
    // and a quiet one 498 with -2.
    const int s = steps[i % 3];
    for (int k = 0; k < ChannelCount; ++k) {
        const int amplitude = k == Noisy ? 20 : 2;
        const int count = k == Dead ? 0 : Base + s * amplitude;
        f.FCurrentChs[size_t(k)] = quint16(count);
        f.FCurrentDeltas[size_t(k)] = qint16(k == Dead ? 0 : count - Base);
        // The flags are cleared on every call. A test that reuses its frame must set touches,
        // proximity and special values after calling quietFrame, or they are wiped.
        f.FTouchBools[size_t(k)] = false;
        f.FProxBools[size_t(k)] = false;
    }
}

// Sample standard deviation of n values spread evenly over -a, 0, a.
double threeStepSd(int a, int n) { return a * std::sqrt(2.0 / 3.0 * n / (n - 1)); }

} // namespace

// Each slot feeds hand-made frames straight into its own TNoiseSnr, with no device or timing
// involved. A noise phase comes first and supplies the divisor; a signal phase then supplies the
// largest touched delta, and SNR is the quotient of the two. Because the frames are computed, most
// figures can be compared exactly or to 1e-9.
class tst_NoiseSnr : public QObject
{
    Q_OBJECT
private slots:
    void noiseFigures_data();
    void noiseFigures();
    void flaggedFramesLeftOut_data();
    void flaggedFramesLeftOut();
    void phaseEndsWhenAFingerStays();
    void signalAndSnr();
    void summaryAndLimit();
    void deltasNotStreamed();
    void tooFewFrames();
    void channelsNotInUse();
    void csvRows();
};

void tst_NoiseSnr::noiseFigures_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("mean");
    QTest::addColumn<int>("pp");
    QTest::addColumn<double>("sd");
    // Peak to peak is the full span: from -2 to 2 is 4, and for the noisy channel from -20 to 20
    // is 40.
    QTest::newRow("quiet Tx0 Rx0") << 0 << double(Base) << 4 << threeStepSd(2, Frames);
    QTest::newRow("quiet Tx14 Rx9") << 149 << double(Base) << 4 << threeStepSd(2, Frames);
    QTest::newRow("noisy") << Noisy << double(Base) << 40 << threeStepSd(20, Frames);
    QTest::newRow("dead") << Dead << 0.0 << 0 << 0.0;
}

void tst_NoiseSnr::noiseFigures()
{
    QFETCH(int, channel);
    QFETCH(double, mean);
    QFETCH(int, pp);
    QFETCH(double, sd);
    TNoiseSnr m;
    QVERIFY(m.StartNoise(Frames));
    TDecodedFrame f;
    const TStreamRequest req = fullRequest();
    for (int i = 0; i < Frames; ++i) {
        quietFrame(f, i);
        // AddFrame returns true only for the frame that completes the phase. Comparing on every
        // call catches a phase that ends early as well as one that never ends.
        QCOMPARE(m.AddFrame(f, req), i == Frames - 1);
    }
    QCOMPARE(m.CurrentPhase(), TNoiseSnr::Phase::Idle);
    QVERIFY(m.NoiseComplete());
    const TChannelNoiseSnr c = m.Channel(channel);
    QCOMPARE(c.NoiseFrames, Frames);
    QVERIFY(std::abs(c.CountMean - mean) < 1e-9);
    QCOMPARE(c.CountPP, pp);
    QVERIFY2(std::abs(c.CountSd - sd) < 1e-9, qPrintable(QString::number(c.CountSd)));
    QVERIFY(c.DeltaNoise);
    QCOMPARE(c.DeltaPP, pp);
    QVERIFY(std::abs(c.DeltaSd - sd) < 1e-9);
    QVERIFY(std::abs(c.DeltaMean - (channel == Dead ? 0.0 : 0.0)) < 1e-9);
    // Noise alone gives no SNR; a signal has to be measured too.
    QVERIFY(!c.HasSnr);
}

void tst_NoiseSnr::flaggedFramesLeftOut_data()
{
    QTest::addColumn<bool>("touch");
    QTest::addColumn<int>("flagged");
    // Whether so many left-out frames call for a warning: 10 of 310 is about 3 percent and does
    // not, 60 of 360 is about 17 percent and does.
    QTest::addColumn<bool>("warns");
    QTest::newRow("touch, a few") << true << 10 << false;
    QTest::newRow("prox, a few") << false << 10 << false;
    QTest::newRow("touch, many") << true << 60 << true;
}

void tst_NoiseSnr::flaggedFramesLeftOut()
{
    QFETCH(bool, touch);
    QFETCH(int, flagged);
    QFETCH(bool, warns);
    TNoiseSnr m;
    QVERIFY(m.StartNoise(Frames));
    TDecodedFrame f;
    const TStreamRequest req = fullRequest();
    int i = 0;
    // Flagged frames spread among the quiet ones, each with a wild count that must not count.
    for (int n = 0; n < Frames + flagged; ++n) {
        // Every fifth frame is flagged until the quota is used up: for 10 these are n = 4, 9, ...
        // 49, for 60 they end at n = 299. Exactly Frames quiet ones remain, so the phase still
        // completes.
        if (n % 5 == 4 && n / 5 < flagged) {
            quietFrame(f, 0);
            // The flag goes on channel 120 while the wild counts sit on two others, which proves
            // that a flag anywhere drops the whole frame and not just its own channel.
            f.FCurrentChs[Noisy] = 9999;
            f.FCurrentChs[0] = 9999;
            (touch ? f.FTouchBools : f.FProxBools)[size_t(120)] = true;
        } else {
            // The index advances only for quiet frames, so the three steps stay evenly spread
            // however many flagged frames lie between.
            quietFrame(f, i++);
        }
        m.AddFrame(f, req);
    }
    QCOMPARE(m.NoiseFramesUsed(), Frames);
    QCOMPARE(m.NoiseFramesExcluded(), flagged);
    QCOMPARE(m.Channel(Noisy).CountPP, 40);
    QCOMPARE(m.Channel(0).CountPP, 4);
    QCOMPARE(m.TooManyExcluded(), warns);
    QCOMPARE(m.ExcludedText(), QStringLiteral("%1 of %2 frames were left out (touch or proximity)").arg(flagged).arg(Frames + flagged));
}

void tst_NoiseSnr::phaseEndsWhenAFingerStays()
{
    TNoiseSnr m;
    QVERIFY(m.StartNoise(100));
    TDecodedFrame f;
    quietFrame(f, 0);
    f.FTouchBools[3] = true;
    const TStreamRequest req = fullRequest();
    int n = 0;
    // The counter grows only when AddFrame returns false, so it ends one short of the number of
    // frames fed. The bound of 1000 keeps a phase that never ends from hanging the test.
    while (!m.AddFrame(f, req) && n < 1000)
        ++n;
    QCOMPARE(n, 100); // the 101st left-out frame ends it
    QCOMPARE(m.CurrentPhase(), TNoiseSnr::Phase::Idle);
    // The phase is over but has no usable result, so Idle alone does not mean that noise was
    // measured.
    QVERIFY(!m.NoiseComplete());
    QVERIFY(m.TooManyExcluded());
}

void tst_NoiseSnr::signalAndSnr()
{
    TNoiseSnr m;
    m.StartNoise(Frames);
    TDecodedFrame f;
    const TStreamRequest req = fullRequest();
    for (int i = 0; i < Frames; ++i) {
        quietFrame(f, i);
        m.AddFrame(f, req);
    }
    m.StartSignal();
    QCOMPARE(m.CurrentPhase(), TNoiseSnr::Phase::Signal);
    struct Step
    {
        int channel, delta;
        bool touch;
    } steps[] = {
        {Noisy, 100, true}, {12, 200, true}, {Noisy, 150, true}, {Noisy, 400, false}, // no touch: not a signal
        {Noisy, 120, true}, {12, 80, true},  {Dead, 300, false},
    };
    for (const Step &s : steps) {
        // Refilling the frame removes the previous step's touch and delta, so each step touches at
        // most one channel.
        quietFrame(f, 0);
        f.FCurrentDeltas[size_t(s.channel)] = qint16(s.delta);
        f.FTouchBools[size_t(s.channel)] = s.touch;
        QVERIFY(!m.AddFrame(f, req));
    }
    QCOMPARE(m.SignalFrames(), 7);
    const TChannelNoiseSnr noisy = m.Channel(Noisy);
    QVERIFY(noisy.Touched);
    // The signal is the largest delta seen while the channel itself is touched. Frame 3 with 150
    // beats 100 and the later 120, and the 400 of frame 4 is ignored for lack of a touch.
    QCOMPARE(noisy.Signal, 150);
    QCOMPARE(noisy.SignalFrame, 3);
    QVERIFY(noisy.HasSnr);
    // 150 / 40 = 3.75 lies below the default limit of 5, so the channel fails although its ratio
    // to the standard deviation is about 9.2. Pass goes by the peak to peak ratio.
    QCOMPARE(noisy.SnrPP, 150.0 / 40);
    QCOMPARE(noisy.SnrSd, 150.0 / threeStepSd(20, Frames));
    QVERIFY(!noisy.Pass);
    const TChannelNoiseSnr quiet = m.Channel(12);
    QCOMPARE(quiet.Signal, 200);
    QCOMPARE(quiet.SignalFrame, 2);
    QCOMPARE(quiet.SnrPP, 50.0);
    QVERIFY(quiet.Pass);
    const TChannelNoiseSnr dead = m.Channel(Dead);
    QVERIFY(!dead.Touched);
    QVERIFY(!dead.HasSnr);
    QVERIFY(!dead.Pass);
    QVERIFY(!m.Channel(0).HasSnr);
    // The cell text rounds to one decimal, so 3.75 shows as 3.8.
    QCOMPARE(m.CellText(Noisy), QStringLiteral("Tx3 Rx7: SNR 3.8, noise 40, signal 150, below the limit"));
    QCOMPARE(m.CellText(12), QStringLiteral("Tx1 Rx2: SNR 50.0, noise 4, signal 200"));
    QCOMPARE(m.CellText(Dead), QStringLiteral("Tx8 Rx8: no SNR (no touch), noise 0"));
    TNoiseSnr fresh;
    QCOMPARE(fresh.CellText(0), QStringLiteral("Tx0 Rx0: not measured"));
}

void tst_NoiseSnr::summaryAndLimit()
{
    TNoiseSnr m;
    m.StartNoise(Frames);
    TDecodedFrame f;
    const TStreamRequest req = fullRequest();
    for (int i = 0; i < Frames; ++i) {
        quietFrame(f, i);
        m.AddFrame(f, req);
    }
    m.StartSignal();
    // Touches on five channels: SNRs 150/40, 12/4, 20/4, 40/4, 80/4.
    const int channels[] = {Noisy, 1, 2, 3, 4};
    // Paired by position with the channels above. One frame is enough, because each channel keeps
    // its own signal.
    const int deltas[] = {150, 12, 20, 40, 80};
    quietFrame(f, 0);
    for (int i = 0; i < 5; ++i) {
        f.FCurrentDeltas[size_t(channels[i])] = qint16(deltas[i]);
        f.FTouchBools[size_t(channels[i])] = true;
    }
    m.AddFrame(f, req);
    TNoiseSnrSummary s = m.Summary();
    QCOMPARE(s.ChannelsInUse, 150);
    QCOMPARE(s.WithSnr, 5);
    // The dead channel counts as untouched like the rest: 150 - 5 = 145.
    QCOMPARE(s.WithoutTouch, 145);
    QCOMPARE(s.BelowLimit, 2); // 3.0 and 3.75; 5.0 passes at the limit of 5
    QCOMPARE(s.MinSnr, 3.0);
    // Sorted, the ratios are 3, 3.75, 5, 10 and 20, and the middle one is the median. Worst lists
    // channels in the same rising order.
    QCOMPARE(s.MedianSnr, 5.0);
    QCOMPARE(s.Worst[0], 1);
    QCOMPARE(s.Worst[1], Noisy);
    QCOMPARE(s.Worst[2], 2);
    // The limit applies to figures already measured, with no new frames. At 10 the ratios 3, 3.75
    // and 5 fail, while channel 3 passes with exactly 10.
    m.SetLimit(10);
    s = m.Summary();
    QCOMPARE(s.BelowLimit, 3);
    QVERIFY(m.Channel(4).Pass);
}

void tst_NoiseSnr::deltasNotStreamed()
{
    TNoiseSnr m;
    m.StartNoise(100);
    TDecodedFrame f;
    TStreamRequest req = fullRequest();
    for (int i = 0; i < 100; ++i) {
        quietFrame(f, i);
        req.DeltaActive = i != 50; // off for one frame: no delta figures at all
        m.AddFrame(f, req);
    }
    QVERIFY(m.NoiseComplete());
    QVERIFY(!m.Channel(0).DeltaNoise);
    QCOMPARE(m.Channel(0).CountPP, 4);
    // Without counts or status the frame cannot be read.
    m.StartNoise(100);
    req = fullRequest();
    req.TouchActive = false;
    m.AddFrame(f, req);
    QCOMPARE(m.NoiseFramesUsed(), 0);
    // The unreadable frame is counted as skipped and not as used. The used count of 0 also shows
    // that StartNoise began afresh after the completed phase.
    QCOMPARE(m.FramesSkipped(), 1);
}

void tst_NoiseSnr::tooFewFrames()
{
    TNoiseSnr m;
    // One frame below the minimum is refused and leaves the phase Idle; the minimum itself is
    // accepted.
    QVERIFY(!m.StartNoise(TNoiseSnr::MinNoiseFrames - 1));
    QCOMPARE(m.CurrentPhase(), TNoiseSnr::Phase::Idle);
    QVERIFY(m.StartNoise(TNoiseSnr::MinNoiseFrames));
}

void tst_NoiseSnr::channelsNotInUse()
{
    TNoiseSnr m;
    std::array<bool, ChannelCount> inUse{};
    inUse.fill(true);
    inUse[5] = false;
    m.SetChannelsInUse(inUse);
    m.StartNoise(100);
    TDecodedFrame f;
    const TStreamRequest req = fullRequest();
    for (int i = 0; i < 100; ++i) {
        quietFrame(f, i);
        m.AddFrame(f, req);
    }
    m.StartSignal();
    quietFrame(f, 0);
    f.FTouchBools[5] = true;
    // With a peak to peak noise of 4 this touch would yield an SNR of 12.5 if the channel took
    // part, so its absence below comes from the mask.
    f.FCurrentDeltas[5] = 50;
    m.AddFrame(f, req);
    QVERIFY(!m.Channel(5).InUse);
    QCOMPARE(m.CellText(5), QStringLiteral("Tx0 Rx5: not in use"));
    QVERIFY(!m.Channel(5).HasSnr);
    QCOMPARE(m.Summary().ChannelsInUse, 149);
    QCOMPARE(m.Summary().WithSnr, 0);
}

void tst_NoiseSnr::csvRows()
{
    TNoiseSnr m;
    m.StartNoise(Frames);
    TDecodedFrame f;
    const TStreamRequest req = fullRequest();
    for (int i = 0; i < Frames; ++i) {
        quietFrame(f, i);
        m.AddFrame(f, req);
    }
    m.StartSignal();
    quietFrame(f, 0);
    f.FTouchBools[Noisy] = true;
    f.FCurrentDeltas[Noisy] = 150;
    m.AddFrame(f, req);
    TNoiseSnrHeader h{QStringLiteral("TPX710"), QStringLiteral("40.15.2.2"), QStringLiteral("1.0"),
                      QDateTime(QDate(2026, 12, 18), QTime(7, 30), Qt::UTC)};
    // Blank lines are dropped, so the indices below count only lines with content.
    const QStringList lines = QString::fromUtf8(m.Csv(h)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.value(1), QStringLiteral("# Controller: TPX710"));
    QCOMPARE(lines.value(2), QStringLiteral("# Firmware: 40.15.2.2"));
    QCOMPARE(lines.value(3), QStringLiteral("# Settings version: 1.0"));
    QCOMPARE(lines.value(4), QStringLiteral("# Time: 2026-12-18T07:30:00Z"));
    int head = -1;
    // The column header is searched for, which leaves the number of comment lines above it free to
    // change.
    for (int i = 0; i < lines.size() && head < 0; ++i)
        if (lines[i].startsWith(QLatin1String("channel,")))
            head = i;
    QVERIFY(head > 0);
    // One row per channel follows the header and nothing comes after, so row k stands at head + 1
    // + k.
    QCOMPARE(lines.size(), head + 1 + ChannelCount);
    // %1 appears twice because counts and deltas share one standard deviation, 16.357. %2 is 150 /
    // 16.357 = 9.17.
    QCOMPARE(lines[head + 1 + Noisy],
             QStringLiteral("37,3,7,yes,300,500.00,40,%1,0.00,40,%1,yes,150,1,3.75,%2,no")
                 .arg(threeStepSd(20, Frames), 0, 'f', 3)
                 .arg(150 / threeStepSd(20, Frames), 0, 'f', 2));
    // An untouched channel leaves its last five fields empty, from the signal to the verdict, but
    // keeps the commas so the columns still line up.
    QCOMPARE(lines[head + 1 + Dead], QStringLiteral("88,8,8,yes,300,0.00,0,0.000,0.00,0,0.000,no,,,,,"));
    QVERIFY(m.ResultsBlob(h).contains("\"worst\":[\"Tx3 Rx7\"]"));
}

// No application object is created, which suffices because nothing here waits on an event loop.
QTEST_APPLESS_MAIN(tst_NoiseSnr)
#include "tst_noisesnr.moc"
