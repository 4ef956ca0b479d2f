#pragma once
// The gesture demo without a window: a textured object over the channel scene that the
// reported gestures push, turn, sink and grow. Two nodes carry it (the outer one moves and
// turns, the inner one pitches), each with a motion state that forces and torques feed and
// damping drains. The window owns the timers and calls in; the renderer draws Object().

#include "SceneModel.h"

#include <QString>

// Speed loss per second: constant + linear * speed + quadratic * speed^2.
struct TDamping
{
    float constant = 0, linear = 0, quadratic = 0;
    friend bool operator==(const TDamping &, const TDamping &) = default;
};

struct TMotionState
{
    static constexpr double SubStep = 0.01; // longest damping step in seconds

    float mass = 1;
    TVec3 speed;                 // world units per second
    float turnSpeed = 0;         // degrees per second about the vertical axis
    float rollSpeed = 0;
    float pitchSpeed = 0;
    TDamping translationDamping;
    TDamping rotationDamping;

    void ApplyForce(TVec3 force, double seconds);
    void ApplyTorque(float turn, float roll, float pitch, double seconds);
    // Reduces v by the damping over `seconds`, never past zero.
    static float Damp(float v, const TDamping &d, double seconds);
};

struct TDemoNode
{
    TVec3 position;
    float turn = 0, roll = 0, pitch = 0; // degrees
    TMotionState motion;

    // Moves and turns by the speeds over `seconds` and lets the damping act, in sub-steps.
    void Advance(double seconds);
};

enum class TDemoGesture : int {
    None,
    SingleTap,
    PressAndHold,
    SwipeXMinus,
    SwipeXPlus,
    SwipeYPlus,
    SwipeYMinus,
    HoldScrollXMinus,
    HoldScrollXPlus,
    HoldScrollYPlus,
    HoldScrollYMinus,
    VerticalScroll,
    HorizontalScroll,
    ZoomIn,
    ZoomOut,
    TwoFingerTap,
};

// The gesture a recognised gesture text names ("Single Tap", "Swipe X-", ...).
TDemoGesture DemoGestureFromText(const QString &text);

class TGestureDemo
{
public:
    enum class TObject { None, Outer, Inner, Sphere, Cube };
    enum TVariant { Standard, Marlowe };
    static constexpr float SphereScale = 4.0f; // radius 0.5 shown as radius 2
    static constexpr int TapSteps = 14;
    static constexpr float TapStep = 0.2f;
    static constexpr double TorqueTime = 0.4;
    static constexpr double LongTorqueTime = 1.0;

    TGestureDemo() { Reset(); }

    // ---- State ----
    bool FDoGestureDemo = false;
    bool FGestureDemoSettings = false;
    bool FGestureDemoCheck = false;
    int FTapIndex = 0;
    bool FTapHold = false;
    bool TapTimerOn = false;          // the 7 ms tap timer should run
    int SingleTapIndex = 0;           // material "Lib0".."Lib2"
    TObject pickedObject = TObject::None;
    TObject appliedInertia = TObject::None;
    TDemoNode Outer;
    TDemoNode Inner;                  // relative to the outer node
    float sphereScale = SphereScale;  // on all three axes
    float cubeScale = 1.0f;
    bool sphereVisible = false;
    bool cubeVisible = false;
    TVec3 lastForce;                  // of the last scroll or swipe (reused from the south and east)

    // Back to the state at window creation (nodes placed, nothing shown).
    void Reset();

    // Start or end (the toggle). materialOk: the sphere's first material could be set.
    void Toggle(bool materialOk);
    // A device start ends a running demo without asking.
    void EndForDeviceStart();
    // Damping both toggles set.
    void ResetDamping();

    // The demo camera, last step of a view change while the demo runs: the outer node goes
    // under the camera target; returns the camera offset from the target.
    TVec3 ApplyCamera(bool flip, TVec3 target);

    // ---- Tap animation ----
    void SingleTap();
    void PressAndHold();
    void ReleaseHold();
    // One 7 ms tick of the tap timer.
    void TapTick();

    // ---- Reactions ----
    // Returns true when the material changed (2 Finger Tap with the sphere visible).
    bool Gesture(TDemoGesture g, TVariant variant, TViewDirection dir, bool flip, int relX, int relY);
    // Marlowe: touch count of this frame (damping when the count leaves or reaches zero).
    void Touches(int count);

    // ---- Refresh timer ----
    // Moves both nodes by the real time since the last step.
    void Step(double seconds);
    // Keeps the outer node over the visible floor.
    void Clamp(bool flip, int maxTxs, int maxRxs);
    static void ClampPoint(bool flip, int maxTxs, int maxRxs, float &x, float &z);

    QString MaterialName() const { return QStringLiteral("Lib") + QString::number(SingleTapIndex); }

private:
    void force(TViewDirection dir, TVec3 north, TVec3 west);
    int m_touches = 0;
};
