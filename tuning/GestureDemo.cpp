/*
 * Moves a demo object in response to recognised gestures. Toggle switches the demo on and shows a
 * sphere or a cube; from then on Gesture turns each gesture into speed on the Outer or Inner node,
 * a tap animation or a change of scale. Step integrates and damps those speeds, while TapTick
 * separately moves Outer up and down. Clamp then keeps Outer inside the visible area. Touches
 * changes the damping as fingers land and lift.
 */
#include "GestureDemo.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr TVec3 OuterStart{13, 3, 8};

TVec3 scaled(TVec3 v, double f) { return {float(v.x * f), float(v.y * f), float(v.z * f)}; }

} // namespace

// ---- Motion ----

void TMotionState::ApplyForce(TVec3 force, double seconds)
{
    // Speed changes by force x time / mass and adds to what is there: 100 for 0.1 s on mass 2 adds
    // 5. The mass must not be zero.
    const TVec3 dv = scaled(force, seconds / double(mass));
    speed = {speed.x + dv.x, speed.y + dv.y, speed.z + dv.z};
}

void TMotionState::ApplyTorque(float turn, float roll, float pitch, double seconds)
{
    const double k = seconds / double(mass);
    turnSpeed += float(turn * k);
    rollSpeed += float(roll * k);
    pitchSpeed += float(pitch * k);
}

float TMotionState::Damp(float v, const TDamping &d, double seconds)
{
    const double a = std::abs(double(v));
    const double loss = (double(d.constant) + double(d.linear) * a + double(d.quadratic) * a * a) * seconds;
    // Stopping here keeps damping from reversing the motion. With constant 1, linear 1 and
    // quadratic 0 over 0.5 s, a speed of 3 loses 2 and becomes 1; a speed of 1 loses 1 and stops.
    if (loss >= a)
        return 0.0f;
    return float(std::copysign(a - loss, double(v)));
}

void TDemoNode::Advance(double seconds)
{
    TMotionState &m = motion;
    while (seconds > 0) {
        // Long intervals are cut into pieces of at most SubStep, so the result depends little on
        // how often the timer fires. The last piece equals the remainder, which brings seconds to
        // exactly 0 and ends the loop.
        const double h = std::min(seconds, TMotionState::SubStep);
        seconds -= h;
        position = {float(position.x + m.speed.x * h), float(position.y + m.speed.y * h),
                    float(position.z + m.speed.z * h)};
        turn = float(turn + m.turnSpeed * h);
        roll = float(roll + m.rollSpeed * h);
        pitch = float(pitch + m.pitchSpeed * h);
        // The translation damping works on the speed's length so the direction stays.
        const double len = std::sqrt(double(m.speed.x) * m.speed.x + double(m.speed.y) * m.speed.y
                                     + double(m.speed.z) * m.speed.z);
        // Also guards the division by len for a node at rest.
        if (len > 0) {
            const double left = TMotionState::Damp(float(len), m.translationDamping, h);
            m.speed = scaled(m.speed, left / len);
        }
        m.turnSpeed = TMotionState::Damp(m.turnSpeed, m.rotationDamping, h);
        m.rollSpeed = TMotionState::Damp(m.rollSpeed, m.rotationDamping, h);
        m.pitchSpeed = TMotionState::Damp(m.pitchSpeed, m.rotationDamping, h);
    }
}

// The comparison is exact, including case, and the spellings equal the gesture labels of the frame
// evaluator. A label changed on one side only would end up as None, as does any unknown text.
TDemoGesture DemoGestureFromText(const QString &text)
{
    static const struct
    {
        const char16_t *text;
        TDemoGesture gesture;
    } names[] = {
        {u"Single Tap", TDemoGesture::SingleTap},
        {u"Press and Hold", TDemoGesture::PressAndHold},
        {u"Swipe X-", TDemoGesture::SwipeXMinus},
        {u"Swipe X+", TDemoGesture::SwipeXPlus},
        {u"Swipe Y+", TDemoGesture::SwipeYPlus},
        {u"Swipe Y-", TDemoGesture::SwipeYMinus},
        {u"Hold Scroll X-", TDemoGesture::HoldScrollXMinus},
        {u"Hold Scroll X+", TDemoGesture::HoldScrollXPlus},
        {u"Hold Scroll Y+", TDemoGesture::HoldScrollYPlus},
        {u"Hold Scroll Y-", TDemoGesture::HoldScrollYMinus},
        {u"Vertical Scroll", TDemoGesture::VerticalScroll},
        {u"Horizontal Scroll", TDemoGesture::HorizontalScroll},
        {u"Zoom In", TDemoGesture::ZoomIn},
        {u"Zoom Out", TDemoGesture::ZoomOut},
        {u"2 Finger Tap", TDemoGesture::TwoFingerTap},
    };
    for (const auto &n : names) {
        if (text == QStringView(n.text))
            return n.gesture;
    }
    return TDemoGesture::None;
}

// ---- Start and end ----

void TGestureDemo::Reset()
{
    Outer = TDemoNode{};
    // The fresh node has lost its start position, so it must be set after the assignment.
    Outer.position = OuterStart;
    Inner = TDemoNode{};
    sphereScale = SphereScale;
    cubeScale = 1.0f;
    sphereVisible = cubeVisible = false;
    FDoGestureDemo = FGestureDemoSettings = FGestureDemoCheck = false;
    FTapIndex = 0;
    FTapHold = false;
    TapTimerOn = false;
    SingleTapIndex = 0;
    pickedObject = appliedInertia = TObject::None;
    lastForce = {};
    m_touches = 0;
}

void TGestureDemo::ResetDamping()
{
    Outer.motion.rotationDamping = {1, 1, 0};
    Outer.motion.translationDamping = {10, 10, 0};
    Inner.motion.translationDamping = {10, 10, 0};
    Inner.motion.rotationDamping = {1, 1, 0};
}

void TGestureDemo::Toggle(bool materialOk)
{
    // Flipped first, because the visibility and the cleanup below follow the new state.
    FDoGestureDemo = !FDoGestureDemo;
    SingleTapIndex = 0;
    if (materialOk) {
        sphereVisible = FDoGestureDemo;
        cubeVisible = false;
        pickedObject = TObject::Sphere;
    } else {
        sphereVisible = false;
        cubeVisible = FDoGestureDemo;
        pickedObject = TObject::Cube;
    }
    // Sets both nodes to the damping for no fingers, so a previous run's touch state has no effect
    // on the next.
    ResetDamping();
    FGestureDemoCheck = FDoGestureDemo;
    if (!FDoGestureDemo) {
        TapTimerOn = false;
        m_touches = 0;
    }
}

void TGestureDemo::EndForDeviceStart()
{
    // Unlike Toggle this only switches off. Node positions, angles and scales stay as they are
    // until Reset.
    FDoGestureDemo = false;
    FGestureDemoCheck = false;
    FGestureDemoSettings = false;
    sphereVisible = cubeVisible = false;
    TapTimerOn = false;
    m_touches = 0;
}

TVec3 TGestureDemo::ApplyCamera(bool flip, TVec3 target)
{
    // Only x and z follow the target; y belongs to the tap animation and must not be disturbed
    // halfway through.
    Outer.position.x = target.x;
    Outer.position.z = target.z;
    if (flip) {
        Outer.turn = 0;
        Inner.pitch = 0;
        return {0, 30, 45};
    }
    Outer.turn = 90;
    return {45, 30, 0};
}

// ---- Tap animation ----

void TGestureDemo::SingleTap()
{
    if (!TapTimerOn) {
        FTapIndex = 0;
        TapTimerOn = true;
    } else if (FTapIndex >= 8) {
        // On its way up: down again from where it is.
        FTapIndex = TapSteps - FTapIndex;
    }
}

void TGestureDemo::PressAndHold()
{
    // The gesture may be reported again while held; without this the object would sink another
    // seven steps each time.
    if (FTapHold)
        return;
    FTapIndex = 0;
    FTapHold = true;
    TapTimerOn = true;
}

void TGestureDemo::ReleaseHold()
{
    // Index 7 is the lowest point, so the next tick starts the upward half.
    FTapIndex = 7;
    FTapHold = false;
    TapTimerOn = true;
}

void TGestureDemo::TapTick()
{
    if (!TapTimerOn)
        return;
    // Seven ticks down, then up until TapSteps. A hold parks the object at index 7 with the timer
    // off, and ReleaseHold starts it again.
    if (FTapIndex < 7) {
        Outer.position.y -= TapStep;
        ++FTapIndex;
    } else if (FTapHold) {
        TapTimerOn = false;
        return;
    } else {
        Outer.position.y += TapStep;
        ++FTapIndex;
    }
    if (FTapIndex >= TapSteps)
        TapTimerOn = false;
}

// ---- Reactions ----

void TGestureDemo::force(TViewDirection dir, TVec3 north, TVec3 west)
{
    // The caller gives the same push for two view directions. Any other direction applies the last
    // force again.
    if (dir == TViewDirection::vdNorth)
        lastForce = north;
    else if (dir == TViewDirection::vdWest)
        lastForce = west;
    Outer.motion.ApplyForce(lastForce, TorqueTime);
}

// Returns true only for a two-finger tap while the sphere is visible. Everything else is handled
// inside by changing speeds, angles, scale or the tap state.
bool TGestureDemo::Gesture(TDemoGesture g, TVariant variant, TViewDirection dir, bool flip, int relX, int relY)
{
    const bool marlowe = variant == Marlowe;
    // The two hold-scroll angle resets also happen outside the demo.
    if (marlowe) {
        if ((g == TDemoGesture::HoldScrollXMinus || g == TDemoGesture::HoldScrollXPlus) && Inner.pitch != 0)
            Inner.pitch = 0;
        if (g == TDemoGesture::HoldScrollYPlus || g == TDemoGesture::HoldScrollYMinus) {
            const float rest = flip ? 0.0f : 90.0f;
            if (Outer.turn != rest)
                Outer.turn = rest;
        }
    }
    if (!FDoGestureDemo)
        return false;
    const float x = float(relX), y = float(relY);
    switch (g) {
    case TDemoGesture::None:
        break;
    case TDemoGesture::SingleTap:
        SingleTap();
        break;
    case TDemoGesture::PressAndHold:
        PressAndHold();
        break;
    case TDemoGesture::SwipeXMinus:
    case TDemoGesture::SwipeXPlus:
        // Marlowe swipes push with a fixed strength, the sign coming from the gesture. The other
        // variant turns the object in proportion to the reported movement, whose own sign gives
        // the direction.
        if (marlowe) {
            const float s = g == TDemoGesture::SwipeXPlus ? 1.0f : -1.0f;
            force(dir, {100 * s, 0, 0}, {0, 0, -100 * s});
            appliedInertia = TObject::Outer;
        } else {
            Outer.motion.ApplyTorque(x * 4, 0, 0, TorqueTime);
        }
        pickedObject = TObject::Outer;
        break;
    case TDemoGesture::SwipeYPlus:
    case TDemoGesture::SwipeYMinus:
        if (marlowe) {
            const float s = g == TDemoGesture::SwipeYPlus ? 1.0f : -1.0f;
            force(dir, {0, 0, 100 * s}, {100 * s, 0, 0});
            appliedInertia = TObject::Outer;
            pickedObject = TObject::Outer;
        } else {
            Inner.motion.ApplyTorque(0, 0, -y * 4, TorqueTime);
            pickedObject = TObject::Inner;
        }
        break;
    case TDemoGesture::HoldScrollXMinus:
    case TDemoGesture::HoldScrollXPlus:
        // Hold scrolls act for Marlowe alone. The minus gesture negates the movement, so x = -10
        // on Hold Scroll X- gives a torque of +2.
        if (marlowe) {
            Outer.motion.ApplyTorque(g == TDemoGesture::HoldScrollXPlus ? x / 5 : -x / 5, 0, 0, TorqueTime);
            pickedObject = TObject::Outer;
        }
        break;
    case TDemoGesture::HoldScrollYPlus:
    case TDemoGesture::HoldScrollYMinus:
        if (marlowe) {
            Inner.motion.ApplyTorque(0, 0, g == TDemoGesture::HoldScrollYPlus ? -y / 5 : y / 5, LongTorqueTime);
            pickedObject = TObject::Inner;
        }
        break;
    case TDemoGesture::VerticalScroll:
        if (relY != 0) {
            force(dir, {0, 0, y}, {y, 0, 0});
            pickedObject = appliedInertia = TObject::Outer;
        }
        break;
    case TDemoGesture::HorizontalScroll:
        if (relX != 0) {
            force(dir, {x, 0, 0}, {0, 0, -x});
            pickedObject = TObject::Outer;
        }
        break;
    case TDemoGesture::ZoomIn:
    case TDemoGesture::ZoomOut:
        if (relX != 0) {
            float &scale = sphereVisible ? sphereScale : cubeScale;
            const float next = scale + x / 20;
            // A step past the limit is dropped, not cut to fit: at scale 7.9 a movement of 3 would
            // give 8.05, so the scale stays 7.9.
            if (g == TDemoGesture::ZoomIn ? next <= 8 : next >= 1)
                scale = next;
        }
        break;
    case TDemoGesture::TwoFingerTap:
        // Cycles 0, 1, 2 and back to 0.
        SingleTapIndex = (SingleTapIndex + 1) % 3;
        return sphereVisible;
    }
    return false;
}

void TGestureDemo::Touches(int count)
{
    // Damping changes only when the first finger lands or the last one lifts; going from one
    // finger to two leaves it alone. Rotation is damped harder after the lift, so a spin dies out
    // sooner.
    if (m_touches != 0 && count == 0) {
        Outer.motion.rotationDamping = {8, 8, 0};
        Outer.motion.translationDamping = {10, 10, 0};
        Inner.motion.rotationDamping = {8, 8, 0};
    } else if (m_touches == 0 && count != 0) {
        Outer.motion.rotationDamping = {0, 1, 0};
        Outer.motion.translationDamping = {10, 10, 0};
        Inner.motion.rotationDamping = {0, 1, 0};
    }
    m_touches = count;
}

// ---- Refresh timer ----

void TGestureDemo::Step(double seconds)
{
    if (seconds <= 0)
        return;
    Outer.Advance(seconds);
    Inner.Advance(seconds);
}

void TGestureDemo::ClampPoint(bool flip, int maxTxs, int maxRxs, float &x, float &z)
{
    // Tx and Rx lines missing from the full 15 x 10 grid shift the sloping limits below.
    const double mx = 15 - maxTxs;
    const double my = 10 - maxRxs;
    if (flip) {
        // z has to be clamped first, since the limits of x are lines computed from it. With 15 Tx
        // and 10 Rx, z runs from -25 to 30; at z = 30 x may lie between -1 and 27, and the range
        // widens as z falls.
        z = float(std::clamp(double(z), double(maxRxs - 35), double(maxRxs + 20)));
        const double low = 27.0 / 62.0 * z - 436.0 / 31.0 - mx;
        if (x < low)
            x = float(low);
        const double high = -25.0 / 62.0 * z + 1212.0 / 31.0 - mx;
        if (x > high)
            x = float(high);
    } else {
        // The same shape with the axes exchanged: x runs from -21 to 35 on the full grid, and at x
        // = 35 z is held between -6 and 22.
        x = float(std::clamp(double(x), double(maxTxs - 36), double(maxTxs + 20)));
        const double high = -26.0 / 63.0 * x + 328.0 / 9.0 + my;
        if (z > high)
            z = float(high);
        const double low = 26.0 / 63.0 * x - 184.0 / 9.0 + my;
        if (z < low)
            z = float(low);
    }
}

void TGestureDemo::Clamp(bool flip, int maxTxs, int maxRxs)
{
    // Outside the demo the position is left untouched.
    if (FDoGestureDemo)
        ClampPoint(flip, maxTxs, maxRxs, Outer.position.x, Outer.position.z);
}
