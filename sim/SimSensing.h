// Sensing model of the simulated controller: channel counts, references,
// deltas, status bits, touches, gestures, power modes and the ALP channel,
// computed once per cycle into the register file.
#pragma once

#include <QtGlobal>

#include <array>

class SimControllerMap;
class SimNoiseModel;

class SimSensing {
public:
    using Registers = std::array<quint8, 0x10000>;
    static constexpr int MaxFingers = 5;

    // Mode numbers as system info 0 reports them.
    enum Mode { Active = 0, IdleTouch = 1, Idle = 2, LP1 = 3, LP2 = 4 };

    // noise: per-channel noise settings (nullptr: the built-in noise everywhere).
    SimSensing(const SimControllerMap &map, Registers &regs, SimNoiseModel *noise = nullptr);

    // Firmware start: clears the state, runs ATI and reseeds at the first cycle.
    void start(quint32 seed, bool marlowe, qint64 nowMs);
    // One controller cycle ending at nowMs; writes every output register.
    void runCycle(qint64 nowMs);

    void redoAti(bool trackpad, bool alp);
    void reseed();

    void setResetFlag(bool on) { m_resetFlag = on; }
    bool resetFlag() const { return m_resetFlag; }
    void setReportRateMissed(bool on) { m_rateMissed = on; }

    // Report period of the mode the controller is in, from the timing registers.
    int periodMs() const;
    int mode() const { return m_mode; }

    // Event bits of the last cycle, numbered as the event-mode enables of
    // configuration byte 1 (1 gestures, 2 tracking, 3 re-ATI, 4 ALP prox,
    // 5 snap, 6 touch, 7 prox).
    quint8 lastEvents() const { return m_events; }

    void setDemoMotion(bool on, qint64 nowMs);
    bool demoMotion() const { return m_demo; }
    // Manual finger in panel units (x along the Rx columns 0..X resolution,
    // y along the Tx rows 0..Y resolution); strength is the peak delta, 0 lifts it.
    void setFinger(int index, int x, int y, int strength);

private:
    static constexpr int MaxRx = 10;
    static constexpr int MaxTx = 15;
    static constexpr int Channels = MaxRx * MaxTx; // channel k = tx * MaxRx + rx

    struct Finger {
        bool down = false;
        double u = 0, v = 0;    // 0..1 across the Rx columns and Tx rows in use
        int strength = 0;
    };
    using Fingers = std::array<Finger, MaxFingers>;
    struct Touch {
        int finger = -1;
        int x = 0, y = 0;       // output coordinates
        int strength = 0;
        int area = 0;
    };
    // The settings one cycle works with, read from the registers at its start.
    struct CycleSettings {
        int nRx = 1, nTx = 1;
        int atiTarget = 0;      // the ATI result the counts centre on
        int snapThreshold = 1, proxThreshold = 1, alpProxThreshold = 1;
        int touchSet = 0, touchClear = 0;
        int suspectDecrease = 0;
        bool referenceUpdates = false;
        quint8 xyConfig = 0;
        int maxTouches = 0;
        int xResolution = 0, yResolution = 0;
        int stationary = 0;
        int palmThreshold = 0;
        bool alpOn = false;
        int alpRxSelect = 0;
    };
    // Counts, references and deltas of one cycle, and which status bits changed.
    struct ChannelScan {
        std::array<int, Channels> counts {}, refs {}, deltas {};
        std::array<bool, Channels> active {};
        bool touchChanged = false, proxChanged = false, snapChanged = false;
    };
    struct TouchList {
        std::array<Touch, MaxFingers> touches {};
        int count = 0;          // reported touches
        int present = 0;        // fingers in touch, also those beyond the maximum
        int maxLocation = 0xFF; // channel with the largest delta under a touch, (rx << 4) | tx
    };
    // What the XY block reports besides the touches.
    struct XyStatus {
        quint8 events0 = 0, events1 = 0;
        int relX = 0, relY = 0;
        bool moved = false;
        bool palm = false;
        bool snapChanged = false;
    };

    quint8 reg(int address) const;
    int word(int address) const;
    void setReg(int address, quint8 value);
    void setWord(int address, int value);
    quint32 random();
    int noise(int amplitude);

    void demoFingers(qint64 nowMs, Fingers &out) const;
    void computeAti();

    CycleSettings cycleSettings() const;
    void autoReAti(qint64 nowMs);
    void scanChannels(const CycleSettings &s, const Fingers &fingers, bool reseeding, ChannelScan &scan);
    void writeChannels(const ChannelScan &scan);
    void writeStatusWords();
    TouchList findTouches(const CycleSettings &s, const Fingers &fingers, const ChannelScan &scan) const;
    bool palmRejected(const CycleSettings &s) const;
    bool touchesMoved(const CycleSettings &s, const TouchList &now) const;
    void relativeMotion(const TouchList &now, int &relX, int &relY) const;
    bool runAlp(const CycleSettings &s, const Fingers &fingers, bool reseeding);
    void writeXyBlock(const CycleSettings &s, const TouchList &touches, const XyStatus &status);
    quint8 eventBits(const ChannelScan &scan, const TouchList &touches, const XyStatus &status, bool alpChanged) const;
    struct GestureSettings {
        quint8 single = 0, multi = 0;   // enables
        int tapTime = 0, tapDist = 0, holdTime = 0;
        int swipeTime = 0, swipeDist = 0, swipeConsTime = 0, swipeConsDist = 0, swipeAngle = 0;
        int scrollDist = 0, scrollAngle = 0;
        int zoomDist = 0, zoomConsDist = 0;
        quint8 holdScroll = 0;
    };
    GestureSettings gestureSettings() const;
    void gestures(qint64 nowMs, const Touch *touches, int count, quint8 &events0, quint8 &events1, int &relX, int &relY);
    void oneFingerGesture(qint64 nowMs, const GestureSettings &g, const Touch &touch, quint8 &events0, int &relX,
                          int &relY);
    bool swipe(qint64 nowMs, const GestureSettings &g, int dx, int dy, int x, int y, quint8 &events0);
    void twoFingerGesture(const GestureSettings &g, const Touch *touches, quint8 &events1, int &relX, int &relY);
    void updateMode(qint64 nowMs, int touches, bool moved);

    const SimControllerMap &m_map;
    Registers &m_regs;
    SimNoiseModel *m_noiseModel = nullptr;

    quint32 m_rng = 1;
    bool m_marlowe = false;
    bool m_resetFlag = false;
    bool m_rateMissed = false;
    bool m_demo = false;
    qint64 m_demoStart = 0;
    Fingers m_manual {};

    // ATI result
    int m_atiCenter = 500;
    int m_alpCenter = 500;
    std::array<int, Channels> m_bias {};
    bool m_atiError = false, m_alpAtiError = false;
    bool m_reAtiFlag = false, m_alpReAtiFlag = false;
    bool m_reAtiPending = false, m_alpReAtiPending = false;
    qint64 m_lastAutoAti = -1000000;
    bool m_reseedPending = true;

    std::array<qint32, Channels> m_refFx {};     // references in 1/256 counts
    std::array<bool, Channels> m_prox {}, m_touch {}, m_snap {};
    qint32 m_alpLtaFx = 0;
    bool m_alpProx = false;

    // touches of the previous cycle
    std::array<Touch, MaxFingers> m_prevTouches {};
    int m_prevTouchCount = 0;

    // power modes
    int m_mode = Active;
    qint64 m_lastTouchMs = 0, m_lastMoveMs = 0, m_now = 0;

    // gesture recogniser
    struct Stroke {
        bool active = false;
        qint64 startMs = 0;
        int maxFingers = 0;
        int startX = 0, startY = 0, maxDist = 0;
        bool holding = false, swiped = false;
        qint64 lastSwipeMs = 0;
        int lastSwipeX = 0, lastSwipeY = 0;
        int lastX = 0, lastY = 0;
        bool twoStarted = false, scrolling = false, zooming = false, scrollVertical = true;
        int c0x = 0, c0y = 0, s0 = 0, prevCx = 0, prevCy = 0, zoomRef = 0, twoMaxMove = 0;
        int tx0[2] {}, ty0[2] {};
    } m_stroke;

    quint8 m_events = 0;
};
