// Noise and SNR through a real session against the simulator with a known noise per channel:
// quiet channels, one noisy, one dead and one stuck; fingers swept over every channel. The
// measured standard deviation of each channel's counts is compared with the configured sigma.

#include "NoiseSnrRun.h"
#include "SessionRig.h"

#include <QTest>

namespace {

// Configured standard deviations in counts; the noisy channel gets ten times the quiet one.
constexpr double QuietSigma = 1.5;
constexpr double NoisySigma = 15;
constexpr int Noisy = 37;  // Tx3 Rx7
constexpr int Dead = 88;   // Tx8 Rx8
constexpr int Stuck = 122; // Tx12 Rx2
constexpr int FingerStrength = 300;

} // namespace

// Each slot gets a fresh rig from init, makes a session and drives a TNoiseSnrRun on it. Frames
// arrive through the event loop, so the slots poll the run's Measurement instead of feeding it.
// Questions to the user are answered from the queue in m_dialogs, which has to be filled before
// the call that asks.
class tst_NoiseSnrSession : public QObject, public SessionRig
{
    Q_OBJECT
private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }
    void measuredNoiseMatchesTheSimulator();
    void missingStreamsAskFirst_data();
    void missingStreamsAskFirst();
    void notStreaming();

private:
    bool streamOff(quint16 bits);
    // Waits until the measurement took n more frames.
    bool waitFrames(const TNoiseSnrRun &run, int n);
};

bool tst_NoiseSnrSession::streamOff(quint16 bits)
{
    // Only the given bits are cleared; the other streams of the current set-up stay as they are.
    return m_session->Groups.ApplyStreamSetup(quint16(m_session->Settings.FCurSetup() & ~bits));
}

// It counts signal frames, so it is of use only while the signal phase runs. A timeout of five
// seconds returns false, which lets the caller's QVERIFY stop the test.
bool tst_NoiseSnrSession::waitFrames(const TNoiseSnrRun &run, int n)
{
    const int until = run.Measurement.SignalFrames() + n;
    QElapsedTimer t;
    t.start();
    while (run.Measurement.SignalFrames() < until && t.elapsed() < 5000)
        QTest::qWait(2);
    return run.Measurement.SignalFrames() >= until;
}

void tst_NoiseSnrSession::measuredNoiseMatchesTheSimulator()
{
    QVERIFY(m_sim->control(QStringLiteral("noise all=%1 tx3rx7=%2 dead=tx8rx8 stuck=tx12rx2 seed=7")
                               .arg(QuietSigma)
                               .arg(NoisySigma))
                .startsWith(QLatin1String("OK")));
    makeSession();
    QVERIFY(startAndWait());
    // The engineer's set-up for the measurement: the part stays in Active mode and the
    // proximity threshold sits above the noisy channel's noise.
    TTuningSession &s = *m_session;
    s.Settings.SetField(u"Tim.TimeoutActive", 255);
    QVERIFY(s.Groups.WriteAllTim());
    s.Settings.SetField(u"Thr.ProxTrackpad", 120);
    QVERIFY(s.Groups.WriteAllThr());
    const int nTx = s.ChannelMatrix.FMaxTxs(), nRx = s.ChannelMatrix.FMaxRxs();
    // The matrix must reach Tx12 and Rx8, or the stuck and dead channels would lie outside it and
    // the checks on them would be meaningless.
    QVERIFY(nTx > 12 && nRx > 8);

    TNoiseSnrRun run(s);
    m_dialogs.answers << IDialogs::Yes; // whatever the selection lacks
    // With nothing missing no question is asked, so the queued Yes is removed before it can answer
    // some later one.
    if (!run.MissingStreams())
        m_dialogs.answers.clear();
    QCOMPARE(run.StartNoise(), TNoiseSnrRun::TStart::Started);
    QCOMPARE(run.MissingStreams(), quint16(0));
    // The noise phase ends by itself once it has enough frames, while this wait keeps events
    // running.
    QTRY_VERIFY_WITH_TIMEOUT(!run.Running(), 60000);
    QVERIFY(run.Measurement.NoiseComplete());
    QCOMPARE(run.Measurement.NoiseFramesUsed(), TNoiseSnr::DefaultNoiseFrames);
    QCOMPARE(run.Measurement.NoiseFramesExcluded(), 0);

    for (int k = 0; k < ChannelCount; ++k) {
        const TChannelNoiseSnr c = run.Measurement.Channel(k);
        if (!c.InUse)
            continue;
        const QString name = TNoiseSnr::ChannelName(k);
        if (k == Dead || k == Stuck) {
            // A dead or stuck channel must show exactly no spread, so no tolerance applies.
            QVERIFY2(c.CountSd == 0 && c.CountPP == 0, qPrintable(name));
            continue;
        }
        const double truth = k == Noisy ? NoisySigma : QuietSigma;
        // The estimate comes from a limited number of frames, so 15 percent is allowed: 1.275 to
        // 1.725 for a quiet channel and 12.75 to 17.25 for the noisy one.
        QVERIFY2(std::abs(c.CountSd - truth) <= 0.15 * truth,
                 qPrintable(QStringLiteral("%1: sd %2, configured %3").arg(name).arg(c.CountSd).arg(truth)));
    }
    QCOMPARE(run.Measurement.Channel(Dead).CountMean, 0.0);

    // A finger over the centre of every channel in use, long enough for the stream to show it.
    QCOMPARE(run.StartSignal(), TNoiseSnrRun::TStart::Started);
    const int xRes = s.Settings.Field(u"XY.XResolution"), yRes = s.Settings.Field(u"XY.YResolution");
    for (int t = 0; t < nTx; ++t) {
        for (int r = 0; r < nRx; ++r) {
            // Rx runs along X and Tx along Y, and the half step puts the finger in the middle of a
            // cell. With 10 Rx and a resolution of 1000, Rx0 would be at 50 and Rx1 at 150.
            const int x = int((r + 0.5) * xRes / nRx), y = int((t + 0.5) * yRes / nTx);
            QVERIFY(m_sim->control(QStringLiteral("finger 0 %1 %2 %3").arg(x).arg(y).arg(FingerStrength)).startsWith(QLatin1String("OK")));
            // Three more frames must arrive before the finger moves on, so that each channel's
            // touch is really seen.
            QVERIFY(waitFrames(run, 3));
        }
    }
    m_sim->control(QStringLiteral("finger 0 0 0 0"));
    // The signal phase is ended by hand, unlike the noise phase.
    run.Stop();

    const TChannelNoiseSnr noisy = run.Measurement.Channel(Noisy);
    QVERIFY(noisy.HasSnr);
    QVERIFY2(!noisy.Pass, qPrintable(QString::number(noisy.SnrPP)));
    for (int k : {Dead, Stuck}) {
        QVERIFY(!run.Measurement.Channel(k).Touched);
        QVERIFY(!run.Measurement.Channel(k).HasSnr);
    }
    const TNoiseSnrSummary sum = run.Measurement.Summary();
    QCOMPARE(sum.ChannelsInUse, nTx * nRx);
    // Only the dead and the stuck channel may remain untouched, which also proves that the sweep
    // reached all the others.
    QCOMPARE(sum.WithoutTouch, 2);
    QCOMPARE(sum.BelowLimit, 1);
    QCOMPARE(sum.Worst[0], Noisy);
    QVERIFY(sum.MinSnr < TNoiseSnr::DefaultLimit);
    QVERIFY(sum.MedianSnr > 20);

    // The CSV carries what the session knows about the part.
    const QString csv = QString::fromUtf8(run.Csv());
    QVERIFY(csv.contains(QStringLiteral("# Controller: ") + s.Version.ShownName + QLatin1Char('\n')));
    QVERIFY(csv.contains(QStringLiteral("# Firmware: ") + s.Version.VersionNumbers() + QLatin1Char('\n')));
    // The leading line break ties the match to the start of a row, and 500 is the number of noise
    // frames used.
    QVERIFY(csv.contains(QStringLiteral("\n37,3,7,yes,500,")));
}

void tst_NoiseSnrSession::missingStreamsAskFirst_data()
{
    QTest::addColumn<bool>("consent");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void tst_NoiseSnrSession::missingStreamsAskFirst()
{
    QFETCH(bool, consent);
    makeSession();
    QVERIFY(startAndWait());
    // Two streams are switched off together so that the single question has to name both.
    QVERIFY(streamOff(StreamSel::Deltas | StreamSel::ProxStatus));
    TNoiseSnrRun run(*m_session);
    QVERIFY(run.MissingStreams() & StreamSel::Deltas);
    m_dialogs.answers << (consent ? IDialogs::Yes : IDialogs::No);
    QCOMPARE(run.StartNoise(), consent ? TNoiseSnrRun::TStart::Started : TNoiseSnrRun::TStart::Declined);
    // One question covers all missing streams, whatever the answer.
    QCOMPARE(m_dialogs.texts(QStringLiteral("ask")).size(), 1);
    QVERIFY(m_dialogs.texts(QStringLiteral("ask")).first().contains(QLatin1String("Delta (Count - Reference), Prox Status")));
    // Yes switches the missing streams on in the session's request; No leaves them off and the run
    // does not start.
    QCOMPARE(m_session->Request.DeltaActive, consent);
    QCOMPARE(m_session->Request.ProxActive, consent);
    QCOMPARE(run.Running(), consent);
    if (consent)
        QTRY_VERIFY(run.Measurement.NoiseFramesSeen() > 0);
}

void tst_NoiseSnrSession::notStreaming()
{
    makeSession();
    TNoiseSnrRun run(*m_session);
    QCOMPARE(run.StartNoise(), TNoiseSnrRun::TStart::NotStreaming);
    QCOMPARE(run.StartSignal(), TNoiseSnrRun::TStart::NotStreaming);
    run.NoiseFrames = 99;
    // The stream is still off here, yet the answer is TooFewFrames, so the frame count is checked
    // before the stream.
    QCOMPARE(run.StartNoise(), TNoiseSnrRun::TStart::TooFewFrames);
    QVERIFY(!run.Running());
}

QTEST_MAIN(tst_NoiseSnrSession)
#include "tst_noisesnrsession.moc"
