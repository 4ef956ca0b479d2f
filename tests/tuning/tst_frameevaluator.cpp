// Evaluation of decoded frames: mode, texts, reset rule, timed indications, gesture tables,
// and the refresh throttle of the processing options.

#include "FrameEvaluator.h"
#include "RefreshThrottle.h"

#include <QSignalSpy>
#include <QtTest>

// Feeds hand-set decoded frames to TFrameEvaluator and checks the indications it derives from
// them. ProcessFrame updates the state read through indications(): some labels follow the bits of
// the latest frame, while the gesture, snap and ATI labels stay lit until a timer turns them off.
// Tests of the timed labels wait in the event loop with the QTRY macros. The evaluator remembers
// earlier frames and acknowledgements, so the order of calls within a test matters. Refresh
// throttling is checked apart from it, with listed arrival times in place of a clock.
class TstFrameEvaluator : public QObject
{
    Q_OBJECT
private slots:
    void modes();
    void texts();
    void gestures_data();
    void gestures();
    void gesturesOnlyWhenStreamed();
    void gestureLabelTimesOut();
    void resetRule();
    void powerUpResetAfterStartNotWarned();
    void snapGoesOffAfterTheBit();
    void atiIndications_data();
    void atiIndications();
    void eventLabels();
    void throttle_data();
    void throttle();
};

void TstFrameEvaluator::modes()
{
    TFrameEvaluator e;
    TDecodedFrame f;
    const char *texts[] = {"Active Mode", "Idle-Touch Mode", "Idle Mode", "LP1 Mode", "LP2 Mode"};
    for (int mode = 0; mode < 5; ++mode) {
        f.InfoByte0 = quint8(mode);
        e.ProcessFrame(f, false);
        QCOMPARE(e.indications().Mode, mode);
        QCOMPARE(QString::fromLatin1(ModeStyle(mode)->Text), QString::fromLatin1(texts[mode]));
    }
    QCOMPARE(ModeStyle(3)->Panel, 0x00BF00);
    QCOMPARE(ModeStyle(2)->Panel, FaceColour);
    QCOMPARE(ModeStyle(2)->Font, 0xFF0000);
    // 5..7 leave the panel as it was.
    for (int mode = 5; mode < 8; ++mode) {
        // ModeStyle returns null for 5 to 7, so a caller has to check the pointer first. Mode
        // keeps the 4 left by the last pass of the loop above.
        f.InfoByte0 = quint8(mode);
        e.ProcessFrame(f, false);
        QCOMPARE(e.indications().Mode, 4);
        QVERIFY(!ModeStyle(mode));
    }
}

void TstFrameEvaluator::texts()
{
    // The high nibble is the column and the low nibble the row: 0x9E gives column 9, row 14. 0xFF
    // shows dashes instead of numbers.
    QCOMPARE(MaxTouchText(0xFF), QStringLiteral("Max Touch @ Col- / Row-"));
    QCOMPARE(MaxTouchText(0x37), QStringLiteral("Max Touch @ Col3 / Row7"));
    QCOMPARE(MaxTouchText(0x9E), QStringLiteral("Max Touch @ Col9 / Row14"));
    QCOMPARE(TotalCoordinatesText(2), QStringLiteral("Total Co-ordinates = 2"));
    QCOMPARE(CycleText(12), QStringLiteral("Current Report Rate: 12ms"));
    QCOMPARE(ReportRateText(false), QStringLiteral("Report rate not achieved"));

    TFrameEvaluator e;
    TDecodedFrame f;
    // Bit 3 set means the rate was missed, so the indication is the inverse of the bit and
    // recovers with the next clear frame.
    f.InfoByte1 = 0x08;
    e.ProcessFrame(f, false);
    QVERIFY(!e.indications().ReportRateAchieved);
    f.InfoByte1 = 0;
    e.ProcessFrame(f, false);
    QVERIFY(e.indications().ReportRateAchieved);
}

void TstFrameEvaluator::gestures_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("events0");
    QTest::addColumn<int>("events1");
    QTest::addColumn<int>("relX");
    QTest::addColumn<int>("relY");
    QTest::addColumn<QString>("text"); // empty: no gesture
    QTest::addColumn<QString>("lower");

    const int s = gvStandard, m = gvMarlowe;
    QTest::newRow("single tap") << s << 1 << 0 << 0 << 0 << "Single Tap" << "";
    // The events byte is matched as a whole value and not bit by bit, so 1 + 2 = 3 finds no
    // gesture.
    QTest::newRow("tap and hold bits together: nothing") << s << 3 << 0 << 0 << 0 << "" << "";
    QTest::newRow("swipe Y-") << s << 32 << 0 << 0 << 0 << "Swipe Y-" << "";
    // Y movement makes a scroll vertical even when X moved further, here 5 against -3. With Y at 0
    // the X movement makes it horizontal, and with both at 0 nothing matches.
    QTest::newRow("vertical scroll") << s << 0 << 2 << 5 << -3 << "Vertical Scroll" << "";
    QTest::newRow("horizontal scroll") << s << 0 << 2 << 5 << 0 << "Horizontal Scroll" << "";
    QTest::newRow("scroll without movement: nothing") << s << 0 << 2 << 0 << 0 << "" << "";
    // The sign of the X movement picks the zoom direction. Y is not consulted, so a Y of 9 without
    // X movement gives nothing.
    QTest::newRow("zoom out") << s << 0 << 4 << -1 << 0 << "Zoom Out" << "";
    QTest::newRow("zoom in") << s << 0 << 4 << 1 << 0 << "Zoom In" << "";
    QTest::newRow("zoom without movement: nothing") << s << 0 << 4 << 0 << 9 << "" << "";
    QTest::newRow("events 1 overwrites events 0") << s << 1 << 1 << 0 << 0 << "2 Finger Tap" << "";
    // This variant also fills the lower text: the signed movement along the held axis, without a
    // plus sign, or the position of touch 1 for a single tap.
    QTest::newRow("Marlowe: hold scroll X-") << m << 6 << 0 << -12 << 0 << "Hold Scroll X-" << "-12";
    QTest::newRow("Marlowe: hold scroll Y+") << m << 18 << 0 << 0 << 7 << "Hold Scroll Y+" << "7";
    QTest::newRow("Marlowe: single tap shows touch 1") << m << 1 << 0 << 0 << 0 << "Single Tap" << "(1200,800)";
    QTest::newRow("Marlowe: tap then two-finger tap clears the lower text") << m << 1 << 1 << 0 << 0 << "2 Finger Tap" << "";
    // Events 1 values mean different things per variant: 2 is a zoom here but a scroll in the
    // standard table, and 4 is a vertical scroll here but a zoom there.
    QTest::newRow("Marlowe: zoom is events 1 value 2") << m << 0 << 2 << -4 << 0 << "Zoom Out" << "";
    QTest::newRow("Marlowe: vertical scroll is value 4") << m << 0 << 4 << 0 << 2 << "Vertical Scroll" << "";
    QTest::newRow("Marlowe: horizontal scroll is value 8") << m << 0 << 8 << 3 << 0 << "Horizontal Scroll" << "";
    QTest::newRow("Marlowe: 6 is nothing in the standard table") << s << 6 << 0 << -12 << 0 << "" << "";
}

void TstFrameEvaluator::gestures()
{
    QFETCH(int, variant);
    QFETCH(int, events0);
    QFETCH(int, events1);
    QFETCH(int, relX);
    QFETCH(int, relY);
    QFETCH(QString, text);
    QFETCH(QString, lower);

    TDecodedFrame f;
    f.GestureEvents0 = quint8(events0);
    f.GestureEvents1 = quint8(events1);
    f.RelXPos = qint16(relX);
    f.RelYPos = qint16(relY);
    f.XPos[0] = 1200;
    f.YPos[0] = 800;
    const TGestureResult r = EvaluateGestures(TGestureVariant(variant), f);
    QCOMPARE(r.Matched, !text.isEmpty());
    QCOMPARE(r.Text, text);
    QCOMPARE(r.Lower, lower);

    TFrameEvaluator e;
    e.Variant = TGestureVariant(variant);
    // The evaluator must agree with the bare function: a match shows the text, lights the label
    // and starts the timer, while no match leaves "None", unlit, with the timer idle.
    e.ProcessFrame(f, true);
    QCOMPARE(e.indications().GestureText, text.isEmpty() ? QStringLiteral("None") : text);
    QCOMPARE(e.indications().GestureLit, !text.isEmpty());
    QCOMPARE(e.GestureTimer.isActive(), !text.isEmpty());
}

void TstFrameEvaluator::gesturesOnlyWhenStreamed()
{
    TFrameEvaluator e;
    TDecodedFrame f;
    f.GestureEvents0 = 1;
    // The second argument tells whether gestures are streamed. With false, an events byte that
    // would match a single tap must be ignored.
    e.ProcessFrame(f, false);
    QCOMPARE(e.indications().GestureText, QStringLiteral("None"));
    QVERIFY(!e.GestureTimer.isActive());
}

void TstFrameEvaluator::gestureLabelTimesOut()
{
    TFrameEvaluator e;
    e.Variant = gvMarlowe;
    TDecodedFrame f;
    f.GestureEvents0 = 10;
    f.RelXPos = 4;
    e.ProcessFrame(f, true);
    QCOMPARE(e.indications().GestureLower, QStringLiteral("4"));
    QCOMPARE(e.GestureTimer.interval(), 1000);
    // Attached after the frame was processed, so the single signal counted below is the one from
    // the timeout.
    QSignalSpy changed(&e, &TFrameEvaluator::indicationsChanged);
    // The macro runs the event loop, without which the timer could not fire. 3000 ms is an upper
    // limit; the label goes off after about 1000.
    QTRY_COMPARE_WITH_TIMEOUT(e.indications().GestureText, QStringLiteral("None"), 3000);
    QVERIFY(e.indications().GestureLower.isEmpty());
    QVERIFY(!e.indications().GestureLit);
    QVERIFY(!e.GestureTimer.isActive());
    QCOMPARE(changed.count(), 1);
}

void TstFrameEvaluator::resetRule()
{
    TFrameEvaluator e;
    QSignalSpy warned(&e, &TFrameEvaluator::unexpectedReset);
    TDecodedFrame reset, clear;
    reset.InfoByte0 = 0x80;

    // The first reset after power-up enables the button silently, however long it is shown.
    e.ProcessFrame(reset, false);
    e.ProcessFrame(reset, false);
    QVERIFY(e.indications().AckResetEnabled);
    QCOMPARE(warned.count(), 0);

    // The operator acknowledges: the bit goes, the button is disabled.
    e.AckReset = true;
    // AckReset stays set through this clear frame, and that is what makes the next reset count as
    // unexpected.
    e.ProcessFrame(clear, false);
    QVERIFY(!e.indications().AckResetEnabled);

    // A reset nobody asked for: one warning, then AckReset is cleared.
    e.ProcessFrame(reset, false);
    e.ProcessFrame(reset, false);
    // Two frames carried the bit but one warning came: the first found AckReset set and cleared
    // it, so the second had no reason to warn.
    QCOMPARE(warned.count(), 1);
    QVERIFY(!e.AckReset);

    // Acknowledged again, then a requested software reset: no warning.
    e.AckReset = true;
    e.ProcessFrame(clear, false);
    e.FSWReset = true;
    // AckReset is set just as in the warned case, so FSWReset is what keeps this one silent.
    e.ProcessFrame(reset, false);
    QCOMPARE(warned.count(), 1);
    QVERIFY(e.indications().AckResetEnabled);

    // Without an acknowledge no reset is a surprise.
    e.FSWReset = false;
    e.AckReset = false;
    e.ProcessFrame(clear, false);
    e.ProcessFrame(reset, false);
    QCOMPARE(warned.count(), 1);
}

void TstFrameEvaluator::powerUpResetAfterStartNotWarned()
{
    TFrameEvaluator e;
    QSignalSpy warned(&e, &TFrameEvaluator::unexpectedReset);
    TDecodedFrame reset, clear;
    reset.InfoByte0 = 0x80;
    e.FollowStreaming(true);
    QVERIFY(e.indications().AckResetEnabled);
    e.ProcessFrame(reset, false);
    // Acknowledged: the controller clears its flag.
    e.AckReset = true;
    e.ProcessFrame(clear, false);
    QVERIFY(!e.indications().AckResetEnabled);
    // A state change while streaming (pause, missed data) leaves the button as it is.
    e.FollowStreaming(true);
    QVERIFY(!e.indications().AckResetEnabled);

    // Stop and Start: the power-up sets the flag again, which nobody is warned about.
    e.FollowStreaming(false);
    // Stopping disables the button. The restart below must also drop the acknowledge given before
    // the stop; left in force, it would make the power-up reset warn.
    QVERIFY(!e.indications().AckResetEnabled);
    e.FollowStreaming(true);
    e.ProcessFrame(reset, false);
    QCOMPARE(warned.count(), 0);
    QVERIFY(e.indications().AckResetEnabled);

    // A reset after the next acknowledge still warns once.
    e.AckReset = true;
    e.ProcessFrame(clear, false);
    // The restart excuses the power-up reset and not later ones, so a fresh acknowledge arms the
    // warning again.
    e.ProcessFrame(reset, false);
    e.ProcessFrame(reset, false);
    QCOMPARE(warned.count(), 1);
}

void TstFrameEvaluator::snapGoesOffAfterTheBit()
{
    TFrameEvaluator e;
    TDecodedFrame snap, none;
    // The bit is set for one frame and then gone; without the timer the label would vanish with
    // the next frame.
    snap.InfoByte1 = 0x10;
    e.ProcessFrame(snap, false);
    QVERIFY(e.indications().SnapLit);
    QCOMPARE(e.EventTimer.interval(), 300);
    // Frames without the bit leave it lit; only the timer turns it off.
    e.ProcessFrame(none, false);
    QVERIFY(e.indications().SnapLit);
    QTRY_VERIFY_WITH_TIMEOUT(!e.indications().SnapLit, 3000);
    QVERIFY(!e.EventTimer.isActive());
}

void TstFrameEvaluator::atiIndications_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("atiError");
    QTest::addColumn<bool>("alpAtiError");
    QTest::addColumn<bool>("reAti");
    QTest::addColumn<bool>("alpReAti");

    QTest::newRow("trackpad ATI error") << 0x08 << true << false << false << false;
    QTest::newRow("ALP ATI error") << 0x20 << false << true << false << false;
    QTest::newRow("trackpad re-ATI") << 0x10 << false << false << true << false;
    QTest::newRow("ALP re-ATI") << 0x40 << false << false << false << true;
    // 0x78 is 0x08, 0x10, 0x20 and 0x40 together, so no flag may mask another.
    QTest::newRow("all four") << 0x78 << true << true << true << true;
}

void TstFrameEvaluator::atiIndications()
{
    QFETCH(int, bits);
    QFETCH(bool, atiError);
    QFETCH(bool, alpAtiError);
    QFETCH(bool, reAti);
    QFETCH(bool, alpReAti);

    TFrameEvaluator e;
    TDecodedFrame on, off;
    on.InfoByte0 = quint8(bits);
    e.ProcessFrame(on, false);
    e.ProcessFrame(on, false);
    // Held as a reference so that the checks below, including the polling at the end, see the
    // evaluator's current state. A copy would go on showing lit labels.
    const TIndications &i = e.indications();
    QCOMPARE(i.AtiErrorLit, atiError);
    QCOMPARE(i.AlpAtiErrorLit, alpAtiError);
    QCOMPARE(i.ReATILit, reAti);
    QCOMPARE(i.AlpReATILit, alpReAti);

    // The flag gone: the labels stay lit until the 500 ms timer runs out, then all go off.
    e.ProcessFrame(off, false);
    // The clear frame resets FWasReATI at once but leaves the timer running, and the labels wait
    // for the timer.
    QVERIFY(e.ReATIOccurredTimer.isActive());
    QCOMPARE(e.ReATIOccurredTimer.interval(), 500);
    QCOMPARE(i.AtiErrorLit, atiError);
    QVERIFY(!e.FWasReATI);
    QTRY_VERIFY_WITH_TIMEOUT(!i.AtiErrorLit && !i.AlpAtiErrorLit && !i.ReATILit && !i.AlpReATILit, 3000);
}

void TstFrameEvaluator::eventLabels()
{
    TFrameEvaluator e;
    TDecodedFrame f;
    f.InfoByte1 = 0x27; // movement, palm, too many fingers, switch
    e.ProcessFrame(f, false);
    QVERIFY(e.indications().Movement && e.indications().PalmReject && e.indications().TooManyFingers
            && e.indications().SwitchInput);
    // Bit 1 alone remains of the four, so the other labels go off with this very frame; they have
    // no hold time.
    f.InfoByte1 = 0x02;
    e.ProcessFrame(f, false);
    QVERIFY(!e.indications().Movement && e.indications().PalmReject && !e.indications().TooManyFingers
            && !e.indications().SwitchInput);
}

void TstFrameEvaluator::throttle_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QList<int>>("frames"); // arrival times in ms
    QTest::addColumn<QList<int>>("refreshed");

    const QList<int> every5{5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65};
    // A frame refreshes once the time since the last refresh reaches the interval, equality
    // included: at 30, then at 30 + 30 = 60.
    QTest::newRow("medium: at most every 30 ms") << int(poMedium) << every5 << QList<int>{30, 60};
    QTest::newRow("fast: every 20 ms") << int(poMediumToFast) << every5 << QList<int>{20, 40, 60};
    // A second refresh would be due at 55 + 55 = 110, after the last frame at 65.
    QTest::newRow("slow: 55 ms") << int(poSlow) << every5 << QList<int>{55};
    QTest::newRow("realtime: every frame") << int(poRealtime) << QList<int>{1, 2, 3} << QList<int>{1, 2, 3};
    QTest::newRow("slow frames all refresh") << int(poMedium) << QList<int>{40, 100, 131} << QList<int>{40, 100, 131};
}

void TstFrameEvaluator::throttle()
{
    QFETCH(int, option);
    QFETCH(QList<int>, frames);
    QFETCH(QList<int>, refreshed);

    TRefreshThrottle t;
    // Time 0 starts the first interval, so a frame at 5 ms is already held back under the 30 ms
    // option.
    t.setOption(TProcessingOption(option), 0);
    QList<int> got;
    qint64 previous = 0;
    for (int at : frames) {
        // -1 cannot be a real interval, so a refresh that leaves elapsed unwritten fails the
        // comparison.
        qint64 elapsed = -1;
        if (t.frame(at, &elapsed)) {
            // Elapsed spans the skipped frames too: with the medium option the refresh at 60
            // reports 60 - 30 = 30, not the 5 ms since the last frame.
            QCOMPARE(elapsed, at - previous);
            previous = at;
            got << at;
        }
    }
    QCOMPARE(got, refreshed);
    // This option has no row in the table, so its interval is checked directly.
    QCOMPARE(ProcessingIntervalMs(poSlowToMedium), 40);
}

QTEST_GUILESS_MAIN(TstFrameEvaluator)
#include "tst_frameevaluator.moc"
