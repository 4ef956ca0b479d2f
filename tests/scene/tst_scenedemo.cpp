// The gesture demo without a window: damping, the tap and hold animation, both reaction
// variants, zoom limits, the floor clamps and the demo camera.

#include "GestureDemo.h"

#include <QTest>

// Drives the gesture demo, its motion state and the scene model as plain objects and compares the
// numbers they end with. Timers are not run: a test calls TapTick(), Step() or Touches() itself,
// so the outcome does not depend on real time. Tests of the running demo build a fresh object,
// mostly through running(), send it gestures and then read its public fields, so no state passes
// from one test to the next. Tables come from functions ending in _data, whose columns the test of
// the same name fetches by name and type. The enums and the vector are declared as metatypes so
// that they can be table columns.
Q_DECLARE_METATYPE(TDemoGesture)
Q_DECLARE_METATYPE(TViewDirection)
Q_DECLARE_METATYPE(TVec3)

namespace {

// Returns a demo that is switched on and shows the sphere. Toggle() switches over on every call,
// so a second Toggle(true) on the result ends the demo instead of confirming it.
TGestureDemo running()
{
    TGestureDemo d;
    d.Toggle(true);
    return d;
}

} // namespace

// Qt Test calls the private slots in the order declared here. A slot ending in _data is not a test
// of its own; it fills the table for the slot named without that ending.
class TestSceneDemo : public QObject
{
    Q_OBJECT
private slots:
    void damping_data();
    void damping();
    void forceAndTorqueAddToSpeeds();
    void advanceMovesAndDampsInSubSteps();
    void toggle();
    void materialFailureFallsBackToCube();
    void tapSinksAndReturns();
    void secondTapWhileGoingDownIgnored();
    void secondTapWhileComingUpGoesDownAgain();
    void holdStaysDownUntilReleased();
    void reactions_data();
    void reactions();
    void southAndEastRepeatLastForce();
    void holdScrollResetsAnglesEvenWhenNotRunning();
    void zoomLimits_data();
    void zoomLimits();
    void twoFingerTapCyclesMaterial();
    void marloweDampingFollowsTouches();
    void clamps_data();
    void clamps();
    void landscapeFullGridKeepsZWithin();
    void clampOnlyWhileRunning();
    void camera_data();
    void camera();
    void sceneTakesDemoCamera();
    void gestureTexts_data();
    void gestureTexts();
};

void TestSceneDemo::damping_data()
{
    QTest::addColumn<float>("speed");
    QTest::addColumn<float>("c");
    QTest::addColumn<float>("l");
    QTest::addColumn<float>("q");
    QTest::addColumn<double>("dt");
    QTest::addColumn<float>("expected");
    // The speed lost in one step is (c + l * speed + q * speed squared) * dt. Here that is 1 *
    // 0.01, so 10 becomes 9.99.
    QTest::newRow("constant only") << 10.0f << 1.0f << 0.0f << 0.0f << 0.01 << 9.99f;
    // The constant and linear parts add up: (1 + 1 * 10) * 0.01 = 0.11 is lost.
    QTest::newRow("linear") << 10.0f << 1.0f << 1.0f << 0.0f << 0.01 << 9.89f;
    // The quadratic part alone: 2 * 10 * 10 * 0.01 = 2 is lost.
    QTest::newRow("quadratic") << 10.0f << 0.0f << 0.0f << 2.0f << 0.01 << 8.0f;
    // The loss would be (10 + 10 * 0.05) * 0.01 = 0.105, more than the speed of 0.05, so the
    // result stops at zero instead of changing sign.
    QTest::newRow("never past zero") << 0.05f << 10.0f << 10.0f << 0.0f << 0.01 << 0.0f;
    // The loss is worked out from the size of the speed and taken towards zero, so this mirrors
    // the "linear" row.
    QTest::newRow("negative keeps sign") << -10.0f << 1.0f << 1.0f << 0.0f << 0.01 << -9.89f;
    QTest::newRow("negative never past zero") << -0.01f << 8.0f << 8.0f << 0.0f << 0.01 << 0.0f;
}

void TestSceneDemo::damping()
{
    QFETCH(float, speed);
    QFETCH(float, c);
    QFETCH(float, l);
    QFETCH(float, q);
    QFETCH(double, dt);
    QFETCH(float, expected);
    // QCOMPARE allows floats a small relative difference. Against an expected 0 that leaves no
    // room, so the "never past zero" rows need an exact zero.
    QCOMPARE(TMotionState::Damp(speed, TDamping{c, l, q}, dt), expected);
}

void TestSceneDemo::forceAndTorqueAddToSpeeds()
{
    TMotionState m;
    m.mass = 2;
    m.ApplyForce({100, 0, -50}, 0.4);
    // Speed gained is force * time / mass: 100 * 0.4 / 2 = 20 and -50 * 0.4 / 2 = -10.
    QCOMPARE(m.speed, (TVec3{20, 0, -10}));
    // The first argument goes to the turn and the third to the pitch. Both are divided by the mass
    // as well: 8 * 1 / 2 = 4 and -4 * 1 / 2 = -2.
    m.ApplyTorque(8, 0, -4, 1.0);
    QCOMPARE(m.turnSpeed, 4.0f);
    QCOMPARE(m.pitchSpeed, -2.0f);
    QCOMPARE(m.rollSpeed, 0.0f);
}

void TestSceneDemo::advanceMovesAndDampsInSubSteps()
{
    TDemoNode n;
    n.motion.speed = {10, 0, 0};
    n.motion.turnSpeed = 100;
    n.motion.translationDamping = {0, 10, 0};
    n.motion.rotationDamping = {0, 0, 0};
    n.Advance(0.1);
    // Ten steps of 0.01 s: each moves by the speed, then loses 10 % of it.
    double x = 0, v = 10;
    // The same sum in double precision as a reference. The speed falls to 10 * 0.9^10, about
    // 3.487, and the distance comes to about 0.651. One single step of 0.1 s would give a distance
    // of 1, so the check fails if the sub-steps or their order (move, then damp) change.
    for (int i = 0; i < 10; ++i) {
        x += v * 0.01;
        v -= 10 * v * 0.01;
    }
    QVERIFY(qAbs(n.position.x - float(x)) < 1e-4f);
    QVERIFY(qAbs(n.motion.speed.x - float(v)) < 1e-4f);
    // With zero damping the turn is simply 100 * 0.1 = 10.
    QVERIFY(qAbs(n.turn - 10.0f) < 1e-3f); // no rotation damping
    // Big damping stops the node without reversing it.
    n.motion.translationDamping = {1000, 0, 0};
    // The constant loss is 1000 * 0.01 = 10 per sub-step, more than the 3.487 left, so the first
    // sub-step already ends the motion.
    n.Advance(0.05);
    QCOMPARE(n.motion.speed.x, 0.0f);
    // Taken after the stop, because the node still moves once before the damping of that first
    // sub-step takes effect.
    const float stopped = n.position.x;
    n.Advance(1.0);
    QCOMPARE(n.position.x, stopped);
}

void TestSceneDemo::toggle()
{
    TGestureDemo d;
    QCOMPARE(d.Outer.position, (TVec3{13, 3, 8}));
    QVERIFY(!d.sphereVisible && !d.cubeVisible);
    // A leftover index, set so that the check for 0 below proves that starting the demo resets the
    // material choice.
    d.SingleTapIndex = 2;
    d.Toggle(true);
    QVERIFY(d.FDoGestureDemo);
    QVERIFY(d.FGestureDemoCheck);
    QVERIFY(d.sphereVisible);
    QVERIFY(!d.cubeVisible);
    QCOMPARE(d.SingleTapIndex, 0);
    QCOMPARE(d.MaterialName(), QStringLiteral("Lib0"));
    QVERIFY(d.pickedObject == TGestureDemo::TObject::Sphere);
    QCOMPARE(d.Outer.motion.rotationDamping, (TDamping{1, 1, 0}));
    QCOMPARE(d.Outer.motion.translationDamping, (TDamping{10, 10, 0}));
    QCOMPARE(d.Inner.motion.rotationDamping, (TDamping{1, 1, 0}));
    QCOMPARE(d.Inner.motion.translationDamping, (TDamping{10, 10, 0}));
    // The same argument again ends the demo: the call switches over, and the argument does not say
    // which state is wanted.
    d.Toggle(true);
    QVERIFY(!d.FDoGestureDemo);
    QVERIFY(!d.FGestureDemoCheck);
    QVERIFY(!d.sphereVisible);
}

void TestSceneDemo::materialFailureFallsBackToCube()
{
    TGestureDemo d;
    // False stands for materials that could not be loaded. The demo then shows the cube, and picks
    // it, in place of the sphere.
    d.Toggle(false);
    QVERIFY(!d.sphereVisible);
    QVERIFY(d.cubeVisible);
    QVERIFY(d.pickedObject == TGestureDemo::TObject::Cube);
    // Zoom then acts on the cube.
    d.Gesture(TDemoGesture::ZoomIn, TGestureDemo::Standard, TViewDirection::vdWest, false, 20, 0);
    QCOMPARE(d.cubeScale, 2.0f);
    // Only the picked object is scaled, so the hidden sphere keeps its starting size.
    QCOMPARE(d.sphereScale, TGestureDemo::SphereScale);
}

void TestSceneDemo::tapSinksAndReturns()
{
    TGestureDemo d = running();
    const float y0 = d.Outer.position.y;
    d.Gesture(TDemoGesture::SingleTap, TGestureDemo::Standard, TViewDirection::vdWest, false, 0, 0);
    // The gesture only starts the animation. The index is still 0 and the height changes with the
    // ticks.
    QVERIFY(d.TapTimerOn);
    QCOMPARE(d.FTapIndex, 0);
    for (int i = 0; i < 7; ++i)
        d.TapTick();
    // Seven ticks of 0.2 down make 1.4. The next seven bring the object back, and at index 14 the
    // animation switches its own timer flag off.
    QVERIFY(qAbs(d.Outer.position.y - (y0 - 1.4f)) < 1e-5f);
    QVERIFY(d.TapTimerOn);
    for (int i = 0; i < 7; ++i)
        d.TapTick();
    QVERIFY(qAbs(d.Outer.position.y - y0) < 1e-5f);
    QCOMPARE(d.FTapIndex, 14);
    QVERIFY(!d.TapTimerOn);
}

void TestSceneDemo::secondTapWhileGoingDownIgnored()
{
    TGestureDemo d = running();
    d.SingleTap();
    for (int i = 0; i < 3; ++i)
        d.TapTick();
    const float y = d.Outer.position.y;
    d.SingleTap();
    // A tap on the way down must not restart the count. Starting again at 0 from a lowered
    // position would sink the object deeper than 1.4.
    QCOMPARE(d.FTapIndex, 3);
    QCOMPARE(d.Outer.position.y, y);
    // Also ignored at the bottom and one step up (index 7 and 8 is where "up" begins to count).
    for (int i = 0; i < 4; ++i)
        d.TapTick();
    // 3 + 4 ticks have reached index 7, the lowest point, and a tap there leaves the index alone
    // too.
    d.SingleTap();
    QCOMPARE(d.FTapIndex, 7);
}

void TestSceneDemo::secondTapWhileComingUpGoesDownAgain()
{
    TGestureDemo d = running();
    const float y0 = d.Outer.position.y;
    d.SingleTap();
    for (int i = 0; i < 10; ++i)
        d.TapTick(); // down 7, up 3: 0.8 below the start
    QCOMPARE(d.FTapIndex, 10);
    d.SingleTap();
    // The index is mirrored, 14 - 10 = 4. Index 4 on the way down has the same height as index 10
    // on the way up, 0.8 below the start, so the direction changes without a jump and the lowest
    // point stays at 1.4.
    QCOMPARE(d.FTapIndex, 4);
    // Three steps down from where it is, then seven up.
    for (int i = 0; i < 3; ++i)
        d.TapTick();
    QVERIFY(qAbs(d.Outer.position.y - (y0 - 1.4f)) < 1e-5f);
    // This loop relies on TapTick() clearing the flag at the end of the animation; otherwise it
    // would not finish.
    while (d.TapTimerOn)
        d.TapTick();
    QVERIFY(qAbs(d.Outer.position.y - y0) < 1e-5f);
}

void TestSceneDemo::holdStaysDownUntilReleased()
{
    TGestureDemo d = running();
    const float y0 = d.Outer.position.y;
    d.Gesture(TDemoGesture::PressAndHold, TGestureDemo::Standard, TViewDirection::vdWest, false, 0, 0);
    QVERIFY(d.FTapHold);
    // More ticks than the 14 of a whole tap, to show that a hold stops at the bottom and that
    // further ticks move nothing.
    for (int i = 0; i < 20; ++i)
        d.TapTick();
    QVERIFY(!d.TapTimerOn);
    QVERIFY(qAbs(d.Outer.position.y - (y0 - 1.4f)) < 1e-5f);
    // A second hold while holding does nothing.
    d.PressAndHold();
    QVERIFY(!d.TapTimerOn);
    d.ReleaseHold();
    QVERIFY(!d.FTapHold);
    // Releasing keeps index 7 and starts the ticks again, so exactly the seven steps up remain.
    QCOMPARE(d.FTapIndex, 7);
    while (d.TapTimerOn)
        d.TapTick();
    QVERIFY(qAbs(d.Outer.position.y - y0) < 1e-5f);
}

void TestSceneDemo::reactions_data()
{
    QTest::addColumn<TDemoGesture>("gesture");
    QTest::addColumn<bool>("marlowe");
    QTest::addColumn<TViewDirection>("dir");
    QTest::addColumn<int>("relX");
    QTest::addColumn<int>("relY");
    QTest::addColumn<TVec3>("outerSpeed");
    QTest::addColumn<float>("outerTurn");
    QTest::addColumn<float>("innerPitch");
    using G = TDemoGesture;
    const auto N = TViewDirection::vdNorth, W = TViewDirection::vdWest;
    // Forces and torques act for 0.4 s on mass 1.
    QTest::newRow("std swipe X+ turns outer") << G::SwipeXPlus << false << W << 30 << 0 << TVec3{} << 48.0f << 0.0f;
    QTest::newRow("std swipe X- turns outer") << G::SwipeXMinus << false << N << -30 << 0 << TVec3{} << -48.0f << 0.0f;
    QTest::newRow("std swipe Y+ pitches inner") << G::SwipeYPlus << false << W << 0 << 10 << TVec3{} << 0.0f << -16.0f;
    QTest::newRow("std hold scroll ignored") << G::HoldScrollXPlus << false << W << 10 << 0 << TVec3{} << 0.0f << 0.0f;
    // The Marlowe swipes push with a fixed force, 100 * 0.4 = 40, even though the relative
    // movement is 0 here. The view direction picks the axis: X+ moves along +X in the north view
    // and along -Z in the west view.
    QTest::newRow("marlowe swipe X- north") << G::SwipeXMinus << true << N << 0 << 0 << TVec3{-40, 0, 0} << 0.0f << 0.0f;
    QTest::newRow("marlowe swipe X+ north") << G::SwipeXPlus << true << N << 0 << 0 << TVec3{40, 0, 0} << 0.0f << 0.0f;
    QTest::newRow("marlowe swipe X- west") << G::SwipeXMinus << true << W << 0 << 0 << TVec3{0, 0, 40} << 0.0f << 0.0f;
    QTest::newRow("marlowe swipe X+ west") << G::SwipeXPlus << true << W << 0 << 0 << TVec3{0, 0, -40} << 0.0f << 0.0f;
    QTest::newRow("marlowe swipe Y+ north") << G::SwipeYPlus << true << N << 0 << 0 << TVec3{0, 0, 40} << 0.0f << 0.0f;
    QTest::newRow("marlowe swipe Y- west") << G::SwipeYMinus << true << W << 0 << 0 << TVec3{-40, 0, 0} << 0.0f << 0.0f;
    QTest::newRow("marlowe hold scroll X-") << G::HoldScrollXMinus << true << W << 50 << 0 << TVec3{} << -4.0f << 0.0f;
    QTest::newRow("marlowe hold scroll X+") << G::HoldScrollXPlus << true << W << 50 << 0 << TVec3{} << 4.0f << 0.0f;
    // The pitch speed comes to 10, where the turn rows above come to 4: 10 over 1 s against 10
    // over 0.4 s.
    QTest::newRow("marlowe hold scroll Y+ for 1 s") << G::HoldScrollYPlus << true << W << 0 << 50 << TVec3{} << 0.0f << -10.0f;
    QTest::newRow("marlowe hold scroll Y-") << G::HoldScrollYMinus << true << W << 0 << 50 << TVec3{} << 0.0f << 10.0f;
    // A scroll uses the relative movement itself as the force, 25 * 0.4 = 10, and does so in both
    // variants.
    QTest::newRow("vertical scroll north") << G::VerticalScroll << false << N << 0 << 25 << TVec3{0, 0, 10} << 0.0f << 0.0f;
    QTest::newRow("vertical scroll west") << G::VerticalScroll << true << W << 0 << 25 << TVec3{10, 0, 0} << 0.0f << 0.0f;
    // The X movement of 5 must not leak into a vertical scroll.
    QTest::newRow("vertical scroll without Y") << G::VerticalScroll << false << N << 5 << 0 << TVec3{} << 0.0f << 0.0f;
    QTest::newRow("horizontal scroll north") << G::HorizontalScroll << false << N << 25 << 0 << TVec3{10, 0, 0} << 0.0f << 0.0f;
    QTest::newRow("horizontal scroll west") << G::HorizontalScroll << false << W << 25 << 0 << TVec3{0, 0, -10} << 0.0f << 0.0f;
}

void TestSceneDemo::reactions()
{
    QFETCH(TDemoGesture, gesture);
    QFETCH(bool, marlowe);
    QFETCH(TViewDirection, dir);
    QFETCH(int, relX);
    QFETCH(int, relY);
    QFETCH(TVec3, outerSpeed);
    QFETCH(float, outerTurn);
    QFETCH(float, innerPitch);
    TGestureDemo d = running();
    d.Outer.turn = 0; // as the landscape camera leaves it
    d.Gesture(gesture, marlowe ? TGestureDemo::Marlowe : TGestureDemo::Standard, dir, true, relX, relY);
    QCOMPARE(d.Outer.motion.speed, outerSpeed);
    QVERIFY(qAbs(d.Outer.motion.turnSpeed - outerTurn) < 1e-4f);
    QVERIFY(qAbs(d.Inner.motion.pitchSpeed - innerPitch) < 1e-4f);
    // Nothing reacts outside the demo.
    TGestureDemo idle;
    idle.Gesture(gesture, marlowe ? TGestureDemo::Marlowe : TGestureDemo::Standard, dir, true, relX, relY);
    QCOMPARE(idle.Outer.motion.speed, TVec3{});
    QCOMPARE(idle.Outer.motion.turnSpeed, 0.0f);
    QCOMPARE(idle.Inner.motion.pitchSpeed, 0.0f);
}

void TestSceneDemo::southAndEastRepeatLastForce()
{
    TGestureDemo d = running();
    // Before any force the south pushes nothing.
    d.Gesture(TDemoGesture::VerticalScroll, TGestureDemo::Standard, TViewDirection::vdSouth, false, 0, 50);
    QCOMPARE(d.Outer.motion.speed, TVec3{});
    d.Gesture(TDemoGesture::HorizontalScroll, TGestureDemo::Standard, TViewDirection::vdNorth, false, 25, 0);
    QCOMPARE(d.Outer.motion.speed, (TVec3{10, 0, 0}));
    // Only north and west set a new force. East applies the last one, 25 along X, once more: 10 +
    // 10 = 20. The movement of -90 plays no part.
    d.Gesture(TDemoGesture::VerticalScroll, TGestureDemo::Standard, TViewDirection::vdEast, false, 0, -90);
    QCOMPARE(d.Outer.motion.speed, (TVec3{20, 0, 0}));
    QVERIFY(d.appliedInertia == TGestureDemo::TObject::Outer);
}

void TestSceneDemo::holdScrollResetsAnglesEvenWhenNotRunning()
{
    TGestureDemo d;
    d.Inner.pitch = 30;
    d.Outer.turn = 45;
    // A hold scroll along X clears the inner pitch and one along Y puts the outer turn back to its
    // rest angle. The reset comes before the running check, so it happens here although the torque
    // does not.
    d.Gesture(TDemoGesture::HoldScrollXPlus, TGestureDemo::Marlowe, TViewDirection::vdWest, false, 10, 0);
    QCOMPARE(d.Inner.pitch, 0.0f);
    QCOMPARE(d.Outer.motion.turnSpeed, 0.0f); // no torque outside the demo
    d.Gesture(TDemoGesture::HoldScrollYMinus, TGestureDemo::Marlowe, TViewDirection::vdWest, false, 0, 10);
    QCOMPARE(d.Outer.turn, 90.0f); // portrait rest
    d.Gesture(TDemoGesture::HoldScrollYPlus, TGestureDemo::Marlowe, TViewDirection::vdNorth, true, 0, 10);
    QCOMPARE(d.Outer.turn, 0.0f); // landscape rest
}

void TestSceneDemo::zoomLimits_data()
{
    QTest::addColumn<TDemoGesture>("gesture");
    QTest::addColumn<float>("start");
    QTest::addColumn<int>("relX");
    QTest::addColumn<float>("expected");
    using G = TDemoGesture;
    QTest::newRow("in") << G::ZoomIn << 4.0f << 20 << 5.0f;
    // The size changes by relX / 20, so 7.5 + 0.5 = 8 is just allowed. One count more would give
    // 8.05, and the whole step is refused rather than cut to 8.
    QTest::newRow("in to exactly 8") << G::ZoomIn << 7.5f << 10 << 8.0f;
    QTest::newRow("in past 8 refused") << G::ZoomIn << 7.5f << 11 << 7.5f;
    QTest::newRow("out") << G::ZoomOut << 4.0f << -20 << 3.0f;
    // The lower limit works the same way: 1.5 - 0.5 = 1 is allowed, while 1.5 - 0.55 = 0.95 leaves
    // the size at 1.5.
    QTest::newRow("out to exactly 1") << G::ZoomOut << 1.5f << -10 << 1.0f;
    QTest::newRow("out below 1 refused") << G::ZoomOut << 1.5f << -11 << 1.5f;
    QTest::newRow("no movement") << G::ZoomIn << 4.0f << 0 << 4.0f;
}

void TestSceneDemo::zoomLimits()
{
    QFETCH(TDemoGesture, gesture);
    QFETCH(float, start);
    QFETCH(int, relX);
    QFETCH(float, expected);
    TGestureDemo d = running();
    d.sphereScale = start;
    d.Gesture(gesture, TGestureDemo::Standard, TViewDirection::vdWest, false, relX, 0);
    QCOMPARE(d.sphereScale, expected);
}

void TestSceneDemo::twoFingerTapCyclesMaterial()
{
    TGestureDemo d = running();
    QStringList seen;
    // Four taps from Lib0 go once round the three materials and one further, which covers the step
    // from the last back to the first.
    for (int i = 0; i < 4; ++i) {
        QVERIFY(d.Gesture(TDemoGesture::TwoFingerTap, TGestureDemo::Standard, TViewDirection::vdWest, false, 0, 0));
        seen << d.MaterialName();
    }
    QCOMPARE(seen, (QStringList{"Lib1", "Lib2", "Lib0", "Lib1"}));
    TGestureDemo cube;
    cube.Toggle(false);
    // With the cube the call returns false, yet the index still moves on to 1.
    QVERIFY(!cube.Gesture(TDemoGesture::TwoFingerTap, TGestureDemo::Standard, TViewDirection::vdWest, false, 0, 0));
    QCOMPARE(cube.SingleTapIndex, 1);
}

void TestSceneDemo::marloweDampingFollowsTouches()
{
    TGestureDemo d = running();
    // No touch before and none now is not a lift, so the starting damping stays.
    d.Touches(0);
    QCOMPARE(d.Outer.motion.rotationDamping, (TDamping{1, 1, 0}));
    d.Touches(2);
    QCOMPARE(d.Outer.motion.rotationDamping, (TDamping{0, 1, 0}));
    QCOMPARE(d.Outer.motion.translationDamping, (TDamping{10, 10, 0}));
    QCOMPARE(d.Inner.motion.rotationDamping, (TDamping{0, 1, 0}));
    // Marker values that Touches() does not set itself, so that any write by the next call would
    // show.
    d.Outer.motion.rotationDamping = {5, 5, 5};
    d.Touches(1); // still touched: unchanged
    QCOMPARE(d.Outer.motion.rotationDamping, (TDamping{5, 5, 5}));
    // Lifting the last finger brings the strong damping of 8, not the 1 the demo started with.
    d.Touches(0);
    QCOMPARE(d.Outer.motion.rotationDamping, (TDamping{8, 8, 0}));
    QCOMPARE(d.Inner.motion.rotationDamping, (TDamping{8, 8, 0}));
}

void TestSceneDemo::clamps_data()
{
    QTest::addColumn<bool>("flip");
    QTest::addColumn<int>("txs");
    QTest::addColumn<int>("rxs");
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("z");
    QTest::addColumn<float>("ex");
    QTest::addColumn<float>("ez");
    // Landscape: Z within [rxs - 35, rxs + 20], then X between the two slanted edges.
    QTest::newRow("landscape inside") << true << 15 << 10 << 13.0f << 8.0f << 13.0f << 8.0f;
    // With 10 rxs the range for Z is 10 - 35 = -25 to 10 + 20 = 30.
    QTest::newRow("landscape far") << true << 15 << 10 << 13.0f << -100.0f << 13.0f << -25.0f;
    QTest::newRow("landscape near") << true << 15 << 10 << 13.0f << 100.0f << 13.0f << 30.0f;
    QTest::newRow("landscape left edge") << true << 15 << 10 << -100.0f << 0.0f << float(-436.0 / 31) << 0.0f;
    QTest::newRow("landscape right edge") << true << 15 << 10 << 100.0f << 0.0f << float(1212.0 / 31) << 0.0f;
    // Z is limited first, from 62 to 30, and the X edge is then taken at the limited Z: -25 / 62 *
    // 30 + 1212 / 31 = 27. Taken at 62 the edge would be at about 14.1, so the order matters.
    QTest::newRow("landscape right at near z")
        << true << 15 << 10 << 100.0f << 62.0f << float(-25.0 / 62 * 30 + 1212.0 / 31) << 30.0f;
    // Z stops at 8 + 20 = 28. The left edge there is about -1.87, and 15 - 12 = 3 missing txs move
    // it on to about -4.87.
    QTest::newRow("landscape fewer txs") << true << 12 << 8 << -100.0f << 100.0f << float(27.0 / 62 * 28 - 436.0 / 31 - 3)
                                         << 28.0f;
    // Portrait: X within [txs - 36, txs + 20], then Z between the slanted edges.
    QTest::newRow("portrait inside") << false << 15 << 10 << 13.0f << 8.0f << 13.0f << 8.0f;
    // With 15 txs the range for X is 15 - 36 = -21 to 15 + 20 = 35.
    QTest::newRow("portrait x low") << false << 15 << 10 << -100.0f << 8.0f << -21.0f << 8.0f;
    QTest::newRow("portrait x high") << false << 15 << 10 << 100.0f << 8.0f << 35.0f << 8.0f;
    QTest::newRow("portrait z high") << false << 15 << 10 << 0.0f << 100.0f << 0.0f << float(328.0 / 9);
    QTest::newRow("portrait z low") << false << 15 << 10 << 0.0f << -100.0f << 0.0f << float(-184.0 / 9);
    // The three missing rxs move the edge by +3, from about 36.44 to 39.44.
    QTest::newRow("portrait fewer rxs") << false << 15 << 7 << 0.0f << 100.0f << 0.0f << float(328.0 / 9 + 3);
}

void TestSceneDemo::clamps()
{
    QFETCH(bool, flip);
    QFETCH(int, txs);
    QFETCH(int, rxs);
    QFETCH(float, x);
    QFETCH(float, z);
    QFETCH(float, ex);
    QFETCH(float, ez);
    // Changes x and z in place. Both are local copies made by QFETCH, so the table row stays as it
    // was.
    TGestureDemo::ClampPoint(flip, txs, rxs, x, z);
    QVERIFY2(qAbs(x - ex) < 1e-4f, qPrintable(QString::number(double(x))));
    QVERIFY2(qAbs(z - ez) < 1e-4f, qPrintable(QString::number(double(z))));
}

void TestSceneDemo::landscapeFullGridKeepsZWithin()
{
    // Pushed hard in every direction for a long while, the object stays within [-25, 30].
    TGestureDemo d = running();
    const TVec3 pushes[] = {{0, 0, 500}, {0, 0, -500}, {500, 0, 300}, {-500, 0, -300}};
    for (const TVec3 &p : pushes) {
        d.Outer.motion.speed = p;
        // Without damping the push keeps its speed: 500 * 0.03 is 15 units a step, far past the
        // range within 50 steps if nothing limited it.
        d.Outer.motion.translationDamping = {};
        for (int i = 0; i < 50; ++i) {
            d.Step(0.03);
            // Must follow every Step(), since the step moves the object without regard to the
            // floor.
            d.Clamp(true, 15, 10);
            QVERIFY2(d.Outer.position.z >= -25.0f && d.Outer.position.z <= 30.0f,
                     qPrintable(QString::number(double(d.Outer.position.z))));
        }
    }
}

void TestSceneDemo::clampOnlyWhileRunning()
{
    TGestureDemo d;
    d.Outer.position.z = 500;
    d.Clamp(true, 15, 10);
    QCOMPARE(d.Outer.position.z, 500.0f);
}

void TestSceneDemo::camera_data()
{
    QTest::addColumn<bool>("flip");
    QTest::addColumn<TVec3>("camera");
    QTest::addColumn<float>("turn");
    QTest::addColumn<float>("pitch");
    QTest::newRow("landscape") << true << TVec3{0, 30, 45} << 0.0f << 0.0f;
    // The pitch of 25 is the value the test sets beforehand; the landscape row expects it to be
    // reset to 0.
    QTest::newRow("portrait keeps pitch") << false << TVec3{45, 30, 0} << 90.0f << 25.0f;
}

void TestSceneDemo::camera()
{
    QFETCH(bool, flip);
    QFETCH(TVec3, camera);
    QFETCH(float, turn);
    QFETCH(float, pitch);
    TGestureDemo d = running();
    d.Outer.turn = 33;
    d.Inner.pitch = 25;
    // A height as in the middle of a tap. The camera call takes X and Z from the target but must
    // leave Y to the tap animation, so the target's Y of 1 is not used.
    d.Outer.position.y = 1.6f;
    QCOMPARE(d.ApplyCamera(flip, TVec3{12, 1, 9}), camera);
    QCOMPARE(d.Outer.position, (TVec3{12, 1.6f, 9}));
    QCOMPARE(d.Outer.turn, turn);
    QCOMPARE(d.Inner.pitch, pitch);
}

void TestSceneDemo::sceneTakesDemoCamera()
{
    TSceneModel scene;
    TGestureDemo d = running();
    scene.Demo = &d;
    scene.SetTarget(12, 9);
    scene.FFlip = true;
    scene.ApplyViewDirection();
    // Linking the demo is not enough; the scene's own GestureDemo flag decides whose camera is
    // used.
    QVERIFY(scene.CameraOffset() != (TVec3{0, 30, 45})); // not while the scene is out of the demo
    scene.GestureDemo = true;
    scene.ApplyViewDirection();
    QCOMPARE(scene.CameraOffset(), (TVec3{0, 30, 45}));
    QCOMPARE(d.Outer.position.x, 12.0f);
    QCOMPARE(d.Outer.position.z, 9.0f);
    // The demo keeps the landscape aspect.
    scene.FFlip = false;
    // The member call is compared with the static one asked for landscape, although FFlip is now
    // false.
    QCOMPARE(scene.ViewerRect(790, 560), TSceneModel::ViewerRect(790, 560, true));
}

void TestSceneDemo::gestureTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<TDemoGesture>("gesture");
    QTest::newRow("tap") << "Single Tap" << TDemoGesture::SingleTap;
    QTest::newRow("hold scroll") << "Hold Scroll Y-" << TDemoGesture::HoldScrollYMinus;
    QTest::newRow("two finger") << "2 Finger Tap" << TDemoGesture::TwoFingerTap;
    QTest::newRow("zoom out") << "Zoom Out" << TDemoGesture::ZoomOut;
    QTest::newRow("unknown") << "None" << TDemoGesture::None;
}

void TestSceneDemo::gestureTexts()
{
    QFETCH(QString, text);
    QFETCH(TDemoGesture, gesture);
    QCOMPARE(DemoGestureFromText(text), gesture);
}

// Uses a main function with a QCoreApplication only, so the tests run without a display.
QTEST_GUILESS_MAIN(TestSceneDemo)
#include "tst_scenedemo.moc"
