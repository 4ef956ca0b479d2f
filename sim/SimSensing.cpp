/*
 * Simulates a touch controller one cycle at a time: finger positions become counts, references and
 * deltas per channel, then touches, gestures, a power mode and event bits. Settings come from the
 * register array and results go back into it, at addresses taken from the map. start() has to run
 * first, because it seeds the generator and sets the ATI centres that runCycle() builds its counts
 * on. Channel states, references, the previous touches and the current stroke live on between
 * cycles, so the order of steps within runCycle() matters.
 */
#include "SimSensing.h"

#include "SimControllerMap.h"
#include "SimNoiseModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double Sigma = 0.6;           // finger spread in channel pitches
constexpr qint64 DemoPeriodMs = 16000;

// With lo above hi this returns lo, where std::clamp would have no defined result.
int clampInt(int v, int lo, int hi) { return std::max(lo, std::min(hi, v)); }

double lerp(double a, double b, double f) { return a + (b - a) * f; }

// Direction of a movement: 1 X-, 2 X+, 3 Y+, 4 Y-, 0 none (outside the angle, in 64ths).
int direction(int dx, int dy, int angle)
{
    // The angle acts as a slope in 64ths: with 32, a move of (100, 40) is X+ because 40 * 64 =
    // 2560 is within 100 * 32 = 3200, while (100, 60) fits neither axis and gives 0. At 64 an
    // exact diagonal goes to X, which is tested first. A move of (0, 0) would come out as 2, so
    // callers rule it out beforehand.
    if (std::abs(dy) * 64 <= std::abs(dx) * angle)
        return dx < 0 ? 1 : 2;
    if (std::abs(dx) * 64 <= std::abs(dy) * angle)
        return dy > 0 ? 3 : 4;
    return 0;
}

// The swipe event (and enable) bit of a direction.
int swipeBit(int dir) { return dir == 1 ? 0x04 : dir == 2 ? 0x08 : dir == 3 ? 0x10 : dir == 4 ? 0x20 : 0; }

} // namespace

// The noise model may be null; scanChannels() then uses the built-in noise for the channels.
SimSensing::SimSensing(const SimControllerMap &map, Registers &regs, SimNoiseModel *noise)
    : m_map(map), m_regs(regs), m_noiseModel(noise)
{
}

quint8 SimSensing::reg(int address) const { return m_regs[size_t(address & 0xFFFF)]; }

// Words are stored high byte first, and addresses wrap at 16 bits through reg().
int SimSensing::word(int address) const { return reg(address) << 8 | reg(address + 1); }

void SimSensing::setReg(int address, quint8 value) { m_regs[size_t(address & 0xFFFF)] = value; }

void SimSensing::setWord(int address, int value)
{
    setReg(address, quint8((value >> 8) & 0xFF));
    setReg(address + 1, quint8(value & 0xFF));
}

// A xorshift generator: a state of zero would give zeros forever, which is why start() replaces a
// zero seed.
quint32 SimSensing::random()
{
    m_rng ^= m_rng << 13;
    m_rng ^= m_rng >> 17;
    m_rng ^= m_rng << 5;
    return m_rng;
}

// The remainder is taken unsigned, so it cannot be negative: amplitude 3 gives 0..6, shifted to
// -3..3.
int SimSensing::noise(int amplitude) { return int(random() % quint32(2 * amplitude + 1)) - amplitude; }

// The settings must already be in the registers, because computeAti() reads the targets and the
// count limit from them. Manual fingers and the demo state are left as they were.
void SimSensing::start(quint32 seed, bool marlowe, qint64 nowMs)
{
    m_rng = seed ? seed : 0x9E3779B9u;
    m_marlowe = marlowe;
    m_rateMissed = false;
    m_prox.fill(false);
    m_touch.fill(false);
    m_snap.fill(false);
    m_alpProx = false;
    m_prevTouchCount = 0;
    m_stroke = Stroke();
    m_mode = Active;
    m_now = nowMs;
    m_lastTouchMs = m_lastMoveMs = nowMs;
    // Far enough back that the longest retry time, 255 s, has already passed and does not hold up
    // the first automatic re-ATI.
    m_lastAutoAti = nowMs - 1000000;
    m_events = 0;
    // Draws from the generator, so it has to follow the seeding above for a run to be repeatable.
    computeAti();
    m_reAtiFlag = m_alpReAtiFlag = false;
    m_reAtiPending = m_alpReAtiPending = false;
}

void SimSensing::computeAti()
{
    const int target = word(m_map.atiTarget);
    const int alpTarget = word(m_map.lpAtiTarget);
    const int maxCounts = word(m_map.maxCountLimit);
    // A target of zero or above the count limit is an error; a limit of zero means no limit. With
    // target 1200 and limit 1000 the error is set and the centre becomes 1000.
    m_atiError = target == 0 || (maxCounts > 0 && target > maxCounts);
    m_alpAtiError = alpTarget == 0 || (maxCounts > 0 && alpTarget > maxCounts);
    m_atiCenter = (maxCounts > 0 && target > maxCounts) ? maxCounts : target;
    m_alpCenter = (maxCounts > 0 && alpTarget > maxCounts) ? maxCounts : alpTarget;
    // Each channel lands a little off target, and needs its own compensation.
    for (int k = 0; k < Channels; ++k) {
        // The offset stays fixed until the next computeAti() and goes into both the count and the
        // seeded reference, so by itself it makes no delta.
        m_bias[size_t(k)] = noise(6);
        // For a centre of 1000 this gives 70 + 0..89 + 25, that is 95..184; the clamp keeps it
        // within the one-byte register.
        const int comp = clampInt(70 + int(random() % 90) + m_atiCenter / 40, 0, 255);
        setReg(m_map.atiCompensationStart + k, quint8(comp));
    }
    for (int i = 0; i < 10; ++i)
        setReg(m_map.lpAtiCompensationStart + i, quint8(clampInt(100 + int(random() % 60), 0, 255)));
    m_reseedPending = true;
}

// Asking for one side still recomputes both, since computeAti() handles them together; the
// arguments decide which side is reported as re-ATI'd.
void SimSensing::redoAti(bool trackpad, bool alp)
{
    if (trackpad || alp)
        computeAti();
    // Requests add up until runCycle() takes them over, so a second call before the next cycle
    // does not lose the first.
    m_reAtiPending = m_reAtiPending || trackpad;
    m_alpReAtiPending = m_alpReAtiPending || alp;
}

void SimSensing::reseed() { m_reseedPending = true; }

int SimSensing::periodMs() const
{
    // The report rates are consecutive words indexed by mode. A rate of zero becomes 1 ms, so the
    // period is never zero.
    const int period = word(m_map.activeModeReportRate + 2 * clampInt(m_mode, 0, 4));
    return std::max(1, period);
}

void SimSensing::setDemoMotion(bool on, qint64 nowMs)
{
    // The script's clock is set when the demo is switched on; switching it on again while it runs
    // does not restart the loop.
    if (on && !m_demo)
        m_demoStart = nowMs;
    m_demo = on;
}

void SimSensing::setFinger(int index, int x, int y, int strength)
{
    if (index < 0 || index >= MaxFingers)
        return;
    // The position is kept as a fraction of the resolution, so a later change of resolution leaves
    // the finger at the same place on the pad: x 500 of 1000 is stored as 0.5. The lower bound of
    // 1 avoids dividing by zero.
    const int xRes = std::max(1, word(m_map.xResolution));
    const int yRes = std::max(1, word(m_map.yResolution));
    Finger &f = m_manual[size_t(index)];
    // A strength of zero or less lifts the finger.
    f.down = strength > 0;
    f.strength = std::max(0, strength);
    f.u = std::clamp(double(x) / xRes, 0.0, 1.0);
    f.v = std::clamp(double(y) / yRes, 0.0, 1.0);
}

// The demo script: a fixed 16 s loop of tracking, tap, hold, swipes,
// two-finger tap, scroll, zoom, a snap press and a multi-finger wander.
void SimSensing::demoFingers(qint64 nowMs, Fingers &out) const
{
    // Clears the manual fingers that runCycle() copied in, so the script replaces them while it
    // runs.
    for (Finger &f : out)
        f = Finger();
    // The second remainder keeps t in 0..15999 even when nowMs lies before the start: -500 becomes
    // 15500.
    const qint64 t = ((nowMs - m_demoStart) % DemoPeriodMs + DemoPeriodMs) % DemoPeriodMs;
    auto finger = [&](int i, double u, double v, int strength = 260) {
        out[size_t(i)].down = true;
        out[size_t(i)].u = u;
        out[size_t(i)].v = v;
        out[size_t(i)].strength = strength;
    };
    // Runs from 0 at the start of a step to just under 1 at its end, because the end time itself
    // is excluded.
    auto phase = [&](qint64 from, qint64 to) { return double(t - from) / double(to - from); };
    // The gaps between the steps have no finger down, which ends one stroke before the next
    // begins; without them two steps would merge into a single gesture.
    if (t < 3000) {
        const double a = 2.0 * M_PI * phase(0, 3000);
        finger(0, 0.5 + 0.25 * std::cos(a), 0.5 + 0.25 * std::sin(a));
    } else if (t >= 3400 && t < 3460) {
        finger(0, 0.3, 0.3);
    } else if (t >= 4000 && t < 4800) {
        finger(0, 0.6, 0.4);
    } else if (t >= 5200 && t < 5350) {
        finger(0, lerp(0.2, 0.8, phase(5200, 5350)), 0.5);
    } else if (t >= 5700 && t < 5850) {
        finger(0, 0.5, lerp(0.8, 0.2, phase(5700, 5850)));
    } else if (t >= 6300 && t < 6370) {
        finger(0, 0.35, 0.5);
        finger(1, 0.65, 0.5);
    } else if (t >= 6800 && t < 7800) {
        const double v = lerp(0.3, 0.7, phase(6800, 7800));
        finger(0, 0.35, v);
        finger(1, 0.65, v);
    } else if (t >= 8200 && t < 9200) {
        // Half the spacing: the fingers go from 0.24 to 0.70 of the width apart around a fixed
        // centre, so the spacing changes and the centre does not.
        const double d = lerp(0.12, 0.35, phase(8200, 9200));
        finger(0, 0.5 - d, 0.5);
        finger(1, 0.5 + d, 0.5);
    } else if (t >= 9600 && t < 10000) {
        // Twice the default strength, to produce a larger delta than the other steps.
        finger(0, 0.5, 0.6, 520);
    } else if (t >= 10400 && t < 12400) {
        const double a = 2.0 * M_PI * phase(10400, 12400);
        finger(0, 0.25 + 0.1 * std::sin(a), 0.25 + 0.1 * std::cos(a));
        finger(1, 0.75 - 0.1 * std::sin(a), 0.3);
        finger(2, 0.5, 0.75 + 0.1 * std::sin(2 * a));
    }
}

void SimSensing::runCycle(qint64 nowMs)
{
    m_now = nowMs;
    const CycleSettings s = cycleSettings(); // before a re-ATI: this cycle still centres on the old target
    autoReAti(nowMs);

    // Read after autoReAti(), which may have asked for a reseed itself, and kept in a local
    // because the member is cleared before runAlp() needs it.
    const bool reseeding = m_reseedPending;
    // A pending re-ATI becomes a flag for this one cycle: the status byte and the event bit show
    // it now, and the next cycle drops it unless a new request came in.
    m_reAtiFlag = m_reAtiPending;
    m_alpReAtiFlag = m_alpReAtiPending;
    m_reAtiPending = m_alpReAtiPending = false;

    // Works on a copy, so the manual fingers are still there when the demo is switched off.
    Fingers fingers = m_manual;
    if (m_demo)
        demoFingers(nowMs, fingers);

    // Sensing
    ChannelScan scan;
    scanChannels(s, fingers, reseeding, scan);
    m_reseedPending = false;
    writeChannels(scan);
    // Status words
    writeStatusWords();
    // Touches
    TouchList touches = findTouches(s, fingers, scan);
    // Palm rejection suppresses the touches.
    XyStatus status;
    status.snapChanged = scan.snapChanged;
    status.palm = palmRejected(s);
    // Palm rejection empties the touch list but leaves list.present and the channel status words,
    // which are already written. To the gesture code a count of zero looks like the fingers
    // lifting, so a running stroke ends.
    if (status.palm) {
        touches.count = 0;
        touches.maxLocation = 0xFF;
    }
    status.moved = touchesMoved(s, touches);
    // Has to come before gestures(), which may overwrite these values with scroll or zoom steps.
    relativeMotion(touches, status.relX, status.relY);
    gestures(nowMs, touches.touches.data(), touches.count, status.events0, status.events1, status.relX, status.relY);
    // Has to come before writeXyBlock(), which reports the mode and the period belonging to it.
    updateMode(nowMs, touches.count, status.moved);
    // ALP channel
    const bool alpChanged = runAlp(s, fingers, reseeding);
    // XY block
    writeXyBlock(s, touches, status);

    m_events = eventBits(scan, touches, status, alpChanged);
    // Saved last, since touchesMoved() and relativeMotion() compare against the previous cycle's
    // list.
    m_prevTouches = touches.touches;
    m_prevTouchCount = touches.count;
}

SimSensing::CycleSettings SimSensing::cycleSettings() const
{
    CycleSettings s;
    // At least one row and one column, so that the upper bounds nRx - 1 and nTx - 1 in
    // findTouches() cannot go negative.
    s.nRx = clampInt(reg(m_map.totalRxs), 1, MaxRx);
    s.nTx = clampInt(reg(m_map.totalTx), 1, MaxTx);
    s.atiTarget = m_atiCenter;
    // Thresholds of zero are raised to 1; otherwise a channel resting at delta 0 would already
    // count as snapped or in proximity.
    s.snapThreshold = std::max(1, word(m_map.snapThreshold));
    s.proxThreshold = std::max(1, int(reg(m_map.proxThreshold)));
    s.alpProxThreshold = std::max(1, int(reg(m_map.lpProxThreshold)));
    s.touchSet = reg(m_map.touchSetThreshold);
    s.touchClear = reg(m_map.touchClearThreshold);
    s.suspectDecrease = reg(m_map.suspectDecrThreshold);
    s.referenceUpdates = reg(m_map.referenceUpdateTime) != 0;
    s.xyConfig = reg(m_map.xyConfig0);
    s.maxTouches = clampInt(reg(m_map.maxMultiTouches), 0, MaxFingers);
    s.xResolution = word(m_map.xResolution);
    s.yResolution = word(m_map.yResolution);
    s.stationary = reg(m_map.stationaryTouchThreshold);
    s.palmThreshold = reg(m_map.palmRejectThreshold);
    s.alpOn = reg(m_map.channelSetup0) & 0x10;
    s.alpRxSelect = word(m_map.lpRxSelect) & 0x3FF;
    return s;
}

// Automatic re-ATI when the references drifted away from a changed target.
void SimSensing::autoReAti(qint64 nowMs)
{
    const bool autoAti = reg(m_map.configSettings0) & 0x04;
    const int retryMs = reg(m_map.reAtiRetryTime) * 1000;
    const int drift = reg(m_map.referenceReAtiDelta);
    // Waits while a touch was reported in the last cycle, and for the retry time, given in
    // seconds. With a centre of 1000 and a delta of 50, a target of 1050 is still accepted and
    // 1051 starts a re-ATI.
    if (autoAti && !m_reseedPending && m_prevTouchCount == 0 && nowMs - m_lastAutoAti >= retryMs) {
        const int wanted = word(m_map.atiTarget);
        if (std::abs(wanted - m_atiCenter) > drift || (wanted != m_atiCenter && drift == 0)) {
            m_lastAutoAti = nowMs;
            redoAti(true, false);
        }
    }
}

// Works out each channel's count, reference and delta, updates its proximity, touch and snap
// states, and records in scan whether they changed. The members m_prox, m_touch and m_snap hold
// the last cycle's state until they are overwritten here, which is what the hysteresis and the
// change flags rely on.
void SimSensing::scanChannels(const CycleSettings &s, const Fingers &fingers, bool reseeding, ChannelScan &scan)
{
    for (int t = 0; t < MaxTx; ++t) {
        const quint8 hiBits = reg(m_map.activeChannelStart + 2 * t);
        const quint8 loBits = reg(m_map.activeChannelStart + 2 * t + 1);
        const quint8 snapHi = reg(m_map.snapEnabledChannelStart + 2 * t);
        const quint8 snapLo = reg(m_map.snapEnabledChannelStart + 2 * t + 1);
        for (int r = 0; r < MaxRx; ++r) {
            const int k = t * MaxRx + r;
            // The high byte comes first and holds columns 8 and up, so column 9 is its bit 1. A
            // channel must also lie within the configured number of rows and columns.
            const bool on = (r >= 8 ? (hiBits >> (r - 8)) & 1 : (loBits >> r) & 1) && t < s.nTx && r < s.nRx;
            const bool snapOn = r >= 8 ? (snapHi >> (r - 8)) & 1 : (snapLo >> r) & 1;
            scan.active[size_t(k)] = on;
            if (!on) {
                const bool was = m_prox[size_t(k)] || m_touch[size_t(k)] || m_snap[size_t(k)];
                m_prox[size_t(k)] = m_touch[size_t(k)] = m_snap[size_t(k)] = false;
                // Zero marks a missing reference, so a channel that is switched on again is seeded
                // afresh. A state dropped here is reported as a touch change.
                m_refFx[size_t(k)] = 0;
                scan.touchChanged = scan.touchChanged || was;
                continue;
            }
            const SimNoiseModel::Kind kind = m_noiseModel ? m_noiseModel->kind(k) : SimNoiseModel::Kind::Builtin;
            if (kind == SimNoiseModel::Kind::Dead) {
                // Nothing comes back from the electrode: every figure reads 0.
                const bool was = m_prox[size_t(k)] || m_touch[size_t(k)] || m_snap[size_t(k)];
                m_prox[size_t(k)] = m_touch[size_t(k)] = m_snap[size_t(k)] = false;
                scan.touchChanged = scan.touchChanged || was;
                m_refFx[size_t(k)] = 0;
                continue;
            }
            double signal = 0;
            for (const Finger &f : fingers) {
                if (kind == SimNoiseModel::Kind::Stuck)
                    break; // a stuck channel does not see fingers
                if (!f.down)
                    continue;
                // Distances are in channel pitches from the channel's centre: with ten columns u =
                // 0.5 is 5.0, midway between columns 4 (centre 4.5) and 5 (centre 5.5).
                const double du = f.u * s.nRx - (r + 0.5);
                const double dv = f.v * s.nTx - (t + 0.5);
                if (du * du + dv * dv > 16.0)
                    continue;   // too far away to register
                // A Gaussian falloff: a finger of strength 260 right on the centre adds 260, and
                // about 65 to a neighbour one pitch away. Several fingers add up.
                signal += f.strength * std::exp(-(du * du + dv * dv) / (2 * Sigma * Sigma));
            }
            // Stays 0 for a stuck channel, whose count is then just target plus bias.
            int channelNoise = 0;
            if (kind == SimNoiseModel::Kind::Builtin)
                channelNoise = noise(3);
            else if (kind == SimNoiseModel::Kind::Gaussian)
                channelNoise = m_noiseModel->sample(k);
            const int count = clampInt(s.atiTarget + m_bias[size_t(k)] + channelNoise + int(std::lround(signal)), 0, 65535);
            scan.counts[size_t(k)] = count;
            // The reference carries 8 fractional bits (1000 is held as 256000), so that the slow
            // averaging below can move it by less than one count.
            qint32 &refFx = m_refFx[size_t(k)];
            if (reseeding || refFx == 0)
                refFx = std::max(0, s.atiTarget + m_bias[size_t(k)]) * 256;
            int ref = refFx >> 8;
            int delta = count - ref;
            // A count far below the reference is taken as the new reference at once. With a limit
            // of 20 and a reference of 1000, a count of 980 keeps its delta of -20, while 979
            // makes the reference 979 and the delta 0. A limit of zero turns this off.
            if (s.suspectDecrease > 0 && delta < -s.suspectDecrease) {
                refFx = count << 8;
                ref = count;
                delta = 0;
            }
            // A signed byte per channel, added to both the set and the clear threshold.
            const int adj = qint8(reg(m_map.ttAdjustStart + k));
            // Touch thresholds are in 128ths of the reference: at reference 1000, a setting of 20
            // gives 156 and one of 15 gives 117. With those as set and clear values a touch begins
            // at 156 and lasts until the delta falls below 117, so noise near the limit does not
            // make it flicker.
            const int setThr = std::max(1, ref * std::max(1, s.touchSet + adj) / 128);
            const int clearThr = std::max(1, ref * std::max(1, s.touchClear + adj) / 128);
            const bool prox = delta >= s.proxThreshold;
            const bool touch = m_touch[size_t(k)] ? delta >= clearThr : delta >= setThr;
            // Snap is released at three quarters of its threshold: with 100 it sets at 100 and
            // holds down to 75.
            const bool snap = snapOn && (m_snap[size_t(k)] ? delta >= s.snapThreshold * 3 / 4 : delta >= s.snapThreshold);
            // The comparisons need the old states, so they must come before the three assignments
            // below.
            scan.proxChanged = scan.proxChanged || prox != m_prox[size_t(k)];
            scan.touchChanged = scan.touchChanged || touch != m_touch[size_t(k)];
            scan.snapChanged = scan.snapChanged || snap != m_snap[size_t(k)];
            m_prox[size_t(k)] = prox;
            m_touch[size_t(k)] = touch;
            m_snap[size_t(k)] = snap;
            // The reference moves by 1/64 of the difference per cycle, so a count 64 above it
            // raises it by 1. It stands still during proximity or touch, otherwise a resting
            // finger would be absorbed into it and fade away.
            if (s.referenceUpdates && !prox && !touch)
                refFx += ((count << 8) - refFx) / 64;
            // The frame reports the reference its delta was taken from; the update shows next cycle.
            scan.refs[size_t(k)] = ref;
            scan.deltas[size_t(k)] = delta;
        }
    }
}

void SimSensing::writeChannels(const ChannelScan &scan)
{
    for (int k = 0; k < Channels; ++k) {
        const bool on = scan.active[size_t(k)];
        // Channels that are off are written as zeros, so no figures from an earlier configuration
        // stay in the registers.
        setWord(m_map.countStart + 2 * k, on ? scan.counts[size_t(k)] : 0);
        setWord(m_map.referenceStart + 2 * k, on ? scan.refs[size_t(k)] : 0);
        // Negative deltas go out in two's complement: -5 is written as 0xFFFB.
        setWord(m_map.deltaStart + 2 * k, on ? (scan.deltas[size_t(k)] & 0xFFFF) : 0);
    }
}

// One word per Tx row, bit r for Rx column r.
void SimSensing::writeStatusWords()
{
    // Covers rows beyond the configured count too; scanChannels() has cleared their states, so
    // they read 0.
    for (int t = 0; t < MaxTx; ++t) {
        int prox = 0, touch = 0, snap = 0;
        for (int r = 0; r < MaxRx; ++r) {
            const int k = t * MaxRx + r;
            prox |= m_prox[size_t(k)] << r;
            touch |= m_touch[size_t(k)] << r;
            snap |= m_snap[size_t(k)] << r;
        }
        setWord(m_map.proxStatusStart + 2 * t, prox);
        setWord(m_map.touchStatusStart + 2 * t, touch);
        setWord(m_map.snapStatusStart + 2 * t, snap);
    }
}

// A finger is reported while the channel under it is in touch.
SimSensing::TouchList SimSensing::findTouches(const CycleSettings &s, const Fingers &fingers, const ChannelScan &scan) const
{
    TouchList list;
    int maxDelta = 0;
    for (int i = 0; i < MaxFingers; ++i) {
        const Finger &f = fingers[size_t(i)];
        if (!f.down)
            continue;
        // A finger at the very edge (1.0) would fall one past the last column: 10 of 10 is pulled
        // back to 9.
        const int r0 = clampInt(int(f.u * s.nRx), 0, s.nRx - 1);
        const int t0 = clampInt(int(f.v * s.nTx), 0, s.nTx - 1);
        if (!m_touch[size_t(t0 * MaxRx + r0)])
            continue;
        Touch touch;
        touch.finger = i;
        // Strength and area are gathered from the up to nine channels around the finger, counting
        // those in touch.
        for (int t = std::max(0, t0 - 1); t <= std::min(s.nTx - 1, t0 + 1); ++t) {
            for (int r = std::max(0, r0 - 1); r <= std::min(s.nRx - 1, r0 + 1); ++r) {
                const int k = t * MaxRx + r;
                if (m_touch[size_t(k)]) {
                    touch.strength += std::max(0, scan.deltas[size_t(k)]);
                    ++touch.area;
                    if (scan.deltas[size_t(k)] > maxDelta) {
                        maxDelta = scan.deltas[size_t(k)];
                        // The strongest channel over the fingers handled so far, column in the
                        // high four bits and row in the low four: column 3, row 7 is 0x37.
                        list.maxLocation = (r << 4) | t;
                    }
                }
            }
        }
        // The position comes straight from the simulated finger, not from the deltas, so noise
        // does not shift it. The swap comes before the flips, so these act on the output axes:
        // (0.2, 0.7) with swap and X flip becomes (0.3, 0.2).
        double a = f.u, b = f.v;
        if (s.xyConfig & 0x04)
            std::swap(a, b);
        if (s.xyConfig & 0x01)
            a = 1.0 - a;
        if (s.xyConfig & 0x02)
            b = 1.0 - b;
        // The highest coordinate is resolution - 1; the inner max keeps the bound at 0 when the
        // resolution is zero.
        touch.x = clampInt(int(std::lround(a * s.xResolution)), 0, std::max(0, s.xResolution - 1));
        touch.y = clampInt(int(std::lround(b * s.yResolution)), 0, std::max(0, s.yResolution - 1));
        touch.strength = std::min(touch.strength, 65535);
        // Counts fingers beyond the configured maximum as well, which writeXyBlock() needs for its
        // too-many-fingers bit.
        ++list.present;
        if (list.count < s.maxTouches)
            list.touches[size_t(list.count++)] = touch;
    }
    return list;
}

// Too many channels in touch at once.
bool SimSensing::palmRejected(const CycleSettings &s) const
{
    const int touchedChannels = int(std::count(m_touch.begin(), m_touch.end(), true));
    return (s.xyConfig & 0x08) && s.palmThreshold > 0 && touchedChannels >= s.palmThreshold;
}

bool SimSensing::touchesMoved(const CycleSettings &s, const TouchList &now) const
{
    bool moved = false;
    for (int i = 0; i < now.count; ++i) {
        const Touch &t = now.touches[size_t(i)];
        for (int j = 0; j < m_prevTouchCount; ++j) {
            const Touch &p = m_prevTouches[size_t(j)];
            // Matched by finger number, because a touch moves up in the list when an earlier
            // finger lifts. The comparison is with the last cycle, so a slow drift within the
            // threshold does not count as movement.
            if (p.finger == t.finger
                && (std::abs(p.x - t.x) > s.stationary || std::abs(p.y - t.y) > s.stationary))
                moved = true;
        }
    }
    // A finger arriving or leaving counts as movement while others remain; the last one lifting
    // does not.
    if (now.count != m_prevTouchCount)
        moved = moved || now.count > 0;
    return moved;
}

// Movement of a single finger since the last cycle; gestures may replace it.
void SimSensing::relativeMotion(const TouchList &now, int &relX, int &relY) const
{
    relX = relY = 0;
    // Both cycles must show the same finger, otherwise a change of finger would be reported as a
    // jump.
    if (now.count == 1 && m_prevTouchCount == 1 && m_prevTouches[0].finger == now.touches[0].finger) {
        relX = now.touches[0].x - m_prevTouches[0].x;
        relY = now.touches[0].y - m_prevTouches[0].y;
    }
}

// The ALP channel: the selected Rx columns summed, against its own long-term average.
// Returns whether its proximity status changed.
bool SimSensing::runAlp(const CycleSettings &s, const Fingers &fingers, bool reseeding)
{
    int enabled = 0;
    for (int r = 0; r < MaxRx; ++r)
        enabled += (s.alpRxSelect >> r) & 1;
    int alpTotal = 0;
    for (int r = 0; r < MaxRx; ++r) {
        int value = 0;
        if (s.alpOn && ((s.alpRxSelect >> r) & 1)) {
            double near = 0;
            for (const Finger &f : fingers) {
                // Depends on the column position alone, with a much wider spread than on the
                // trackpad channels.
                if (f.down)
                    near += 30.0 * std::exp(-std::pow(f.u * s.nRx - (r + 0.5), 2) / 8.0);
            }
            // The centre is shared out among the selected columns: 1000 over five gives 200 each,
            // with noise of ±2 and up to 30 per finger.
            value = clampInt(m_alpCenter / std::max(1, enabled) + noise(2) + int(std::lround(near)), 0, 65535);
        }
        alpTotal += value;
        setWord(m_map.lpIndividualCount0 + 2 * r, value);
    }
    alpTotal = std::min(alpTotal, 65535);
    bool alpProx = false;
    if (s.alpOn && enabled > 0) {
        // The average restarts from the measured total, so a finger that is near at that moment
        // becomes part of it.
        if (reseeding || m_alpLtaFx == 0 || m_alpReAtiFlag)
            m_alpLtaFx = alpTotal << 8;
        const int lta = m_alpLtaFx >> 8;
        alpProx = alpTotal - lta >= s.alpProxThreshold;
        // Follows by 1/64 per cycle and is held during proximity, as the trackpad references are.
        if (!alpProx && s.referenceUpdates)
            m_alpLtaFx += ((alpTotal << 8) - m_alpLtaFx) / 64;
    } else {
        // Back to zero, so that the average starts anew when the channel is next enabled.
        m_alpLtaFx = 0;
    }
    setWord(m_map.lpIntegratedCount, alpTotal);
    setWord(m_map.lpLtaStart, m_alpLtaFx >> 8);
    setWord(m_map.lpProxStatus, alpProx ? 1 : 0);
    const bool changed = alpProx != m_alpProx;
    m_alpProx = alpProx;
    return changed;
}

void SimSensing::writeXyBlock(const CycleSettings &s, const TouchList &touches, const XyStatus &status)
{
    // The mode takes the low three bits; the bits above it are the ATI and reset flags.
    quint8 info0 = quint8(m_mode & 0x07);
    info0 |= m_atiError ? 0x08 : 0;
    info0 |= m_reAtiFlag ? 0x10 : 0;
    info0 |= (s.alpOn && m_alpAtiError) ? 0x20 : 0;
    info0 |= m_alpReAtiFlag ? 0x40 : 0;
    info0 |= m_resetFlag ? 0x80 : 0;
    quint8 info1 = 0;
    info1 |= status.moved ? 0x01 : 0;
    info1 |= status.palm ? 0x02 : 0;
    // Uses the number of fingers found, not the number reported, which is capped at the maximum.
    info1 |= touches.present > s.maxTouches ? 0x04 : 0;
    info1 |= m_rateMissed ? 0x08 : 0;
    info1 |= status.snapChanged ? 0x10 : 0;
    setReg(m_map.maxTouchLocation, quint8(touches.count ? touches.maxLocation : 0xFF));
    setReg(m_map.prevCycleTime, quint8(std::min(periodMs(), 255)));
    setReg(m_map.gestureEvents0, status.events0);
    setReg(m_map.gestureEvents1, status.events1);
    setReg(m_map.systemInfo0, info0);
    setReg(m_map.systemInfo1, info1);
    setReg(m_map.noOfTouches, quint8(touches.count));
    // Limited to the signed 16-bit range and stored in two's complement, so -3 becomes 0xFFFD.
    setWord(m_map.relativeX, clampInt(status.relX, -32768, 32767) & 0xFFFF);
    setWord(m_map.relativeY, clampInt(status.relY, -32768, 32767) & 0xFFFF);
    const int stride = m_map.touchStride();
    for (int i = 0; i < MaxFingers; ++i) {
        const int offset = stride * i;
        // Unused slots are written as well, with 0xFFFF coordinates and no strength or area, so a
        // lifted finger does not linger in the registers.
        const bool reported = i < touches.count;
        const Touch &t = touches.touches[size_t(i)];
        setWord(m_map.touch1X + offset, reported ? t.x : 0xFFFF);
        setWord(m_map.touch1Y + offset, reported ? t.y : 0xFFFF);
        setWord(m_map.touch1Strength + offset, reported ? t.strength : 0);
        setReg(m_map.touch1Area + offset, reported ? quint8(std::min(t.area, 255)) : 0);
    }
}

// Numbered as the event-mode enables of configuration byte 1.
quint8 SimSensing::eventBits(const ChannelScan &scan, const TouchList &touches, const XyStatus &status,
                             bool alpChanged) const
{
    // Built afresh from this cycle's changes, so an event lasts one cycle; bit 0 is not used here.
    quint8 events = 0;
    events |= (status.events0 || status.events1) ? 0x02 : 0;
    events |= (touches.count > 0 && status.moved) ? 0x04 : 0;
    events |= (m_reAtiFlag || m_alpReAtiFlag) ? 0x08 : 0;
    events |= alpChanged ? 0x10 : 0;
    events |= scan.snapChanged ? 0x20 : 0;
    events |= scan.touchChanged ? 0x40 : 0;
    events |= scan.proxChanged ? 0x80 : 0;
    return events;
}

void SimSensing::updateMode(qint64 nowMs, int touches, bool moved)
{
    // In manual mode the register dictates the mode and the timeouts are ignored; a value of 5 to
    // 7 is taken as 4.
    if (reg(m_map.configSettings0) & 0x80) {
        m_mode = clampInt(reg(m_map.systemControl0) & 0x07, 0, 4);
        return;
    }
    auto timeout = [&](int i) -> qint64 {
        const int v = reg(m_map.activeModeTimeout + i);
        // A setting of 255 means no timeout, returned as -1. Entry 3 counts in steps of 20 s, so a
        // 3 there is 60 s; the others count in seconds.
        if (v == 255)
            return -1;
        return qint64(v) * (i == 3 ? 20000 : 1000);
    };
    if (touches > 0) {
        m_lastTouchMs = nowMs;
        if (moved)
            m_lastMoveMs = nowMs;
        const qint64 active = timeout(0);
        // A finger that has just arrived counts as moved, so a touch begins in Active and falls to
        // IdleTouch after resting for the whole timeout.
        m_mode = (active >= 0 && nowMs - m_lastMoveMs >= active) ? IdleTouch : Active;
        return;
    }
    // The mode is derived anew from the time since the last touch, each timeout being taken off in
    // turn. With 10 s for Active, 30 s for Idle and 20 s for LP1, 45 s without touch leaves 35 s,
    // then 5 s, and ends in LP1.
    qint64 since = nowMs - m_lastTouchMs;
    int mode = Active;
    for (int i = 0; i < 3; ++i) {
        const qint64 limit = timeout(i == 0 ? 0 : i + 1);   // Active, Idle, LP1 timeouts
        if (limit < 0 || since < limit)
            break;
        since -= limit;
        mode = i == 0 ? Idle : (i == 1 ? LP1 : LP2);
    }
    m_mode = mode;
}

SimSensing::GestureSettings SimSensing::gestureSettings() const
{
    GestureSettings g;
    g.single = reg(m_map.gestureParameterStart);
    g.multi = reg(m_map.multiFingerGestureEnable);
    g.tapTime = word(m_map.tapTime);
    g.tapDist = word(m_map.tapDistance);
    g.holdTime = word(m_map.holdTime);
    g.swipeTime = word(m_map.swipeInitialTime);
    g.swipeDist = word(m_map.swipeInitialDistance);
    g.swipeConsTime = word(m_map.swipeConsecutiveTime);
    g.swipeConsDist = word(m_map.swipeConsecutiveDistance);
    g.swipeAngle = reg(m_map.swipeAngle);
    g.scrollDist = word(m_map.scrollInitialDistance);
    g.scrollAngle = reg(m_map.scrollAngle);
    g.zoomDist = word(m_map.zoomInitialDistance);
    g.zoomConsDist = word(m_map.zoomConsecutiveDistance);
    g.holdScroll = reg(m_map.holdScrollEnable);
    return g;
}

void SimSensing::gestures(qint64 nowMs, const Touch *touches, int count, quint8 &events0, quint8 &events1, int &relX,
                          int &relY)
{
    Stroke &s = m_stroke;
    // A stroke runs from the first finger down until no touch is left, and its start position is
    // the reference for the gestures.
    if (count > 0 && !s.active) {
        s = Stroke();
        s.active = true;
        s.startMs = nowMs;
        s.startX = s.lastX = touches[0].x;
        s.startY = s.lastY = touches[0].y;
    }
    if (!s.active)
        return;
    s.maxFingers = std::max(s.maxFingers, count);

    // Read again in each cycle of a stroke, so changed settings take effect in the middle of it.
    const GestureSettings g = gestureSettings();
    // The stroke's highest finger count decides: once a second finger has been down, the one that
    // remains makes no swipes or holds, and a third finger ends both kinds.
    if (count == 1 && s.maxFingers == 1)
        oneFingerGesture(nowMs, g, touches[0], events0, relX, relY);
    else if (count == 2 && s.maxFingers == 2)
        twoFingerGesture(g, touches, events1, relX, relY);

    if (count == 0) {
        // Taps are recognised when the stroke ends.
        const qint64 elapsed = nowMs - s.startMs;
        if (s.maxFingers == 1 && !s.holding && !s.swiped && elapsed <= g.tapTime && s.maxDist < g.tapDist
            && (g.single & 0x01))
            events0 = 0x01;
        // Judged by the highest count as well, so the two fingers of a tap need not lift in the
        // same cycle.
        if (s.maxFingers == 2 && s.twoStarted && !s.zooming && !s.scrolling && elapsed <= g.tapTime
            && s.twoMaxMove < g.tapDist && (g.multi & 0x01))
            events1 = 0x01;
        s.active = false;
    }
}

// Hold (and, on the Marlowe project, scrolling while held), swipes and consecutive swipes.
void SimSensing::oneFingerGesture(qint64 nowMs, const GestureSettings &g, const Touch &touch, quint8 &events0,
                                  int &relX, int &relY)
{
    Stroke &s = m_stroke;
    const int x = touch.x, y = touch.y;
    const int dx = x - s.startX, dy = y - s.startY;
    const int dist = int(std::lround(std::hypot(dx, dy)));
    // The farthest distance is kept, so moving away and coming back does not qualify as a tap or a
    // hold again.
    s.maxDist = std::max(s.maxDist, dist);
    const qint64 elapsed = nowMs - s.startMs;
    // Once set, holding lasts until the stroke ends and shuts out swipes as well as the tap.
    if (!s.holding && !s.swiped && elapsed >= g.holdTime && s.maxDist < g.tapDist && (g.single & 0x02))
        s.holding = true;
    if (s.holding) {
        events0 = 0x02;
        if (m_marlowe) {
            const int mx = x - s.lastX, my = y - s.lastY;
            // Angle 64 assigns any movement to one of the axes; a finger at rest is excluded
            // first, as direction() would call it X+.
            const int dir = (mx || my) ? direction(mx, my, 64) : 0;
            const int bit = swipeBit(dir);
            if (bit && (g.holdScroll & bit)) {
                // The hold bit stays set beside the direction, so scrolling to X+ gives 0x0A, and
                // the movement across that axis is dropped.
                events0 = quint8(0x02 | bit);
                relX = (dir <= 2) ? mx : 0;
                relY = (dir >= 3) ? my : 0;
            }
        }
    } else if (!s.swiped) {
        // The distance is at least 1, so a setting of zero does not let a resting finger swipe. A
        // direction that is not enabled leaves swiped false, and later cycles may try again within
        // the time.
        if (elapsed <= g.swipeTime && dist >= std::max(1, g.swipeDist))
            s.swiped = swipe(nowMs, g, dx, dy, x, y, events0);
    } else if (g.swipeConsTime > 0 && nowMs - s.lastSwipeMs <= g.swipeConsTime) {
        // Measured from where the last swipe was reported: with an initial distance of 300 and a
        // consecutive one of 100, a finger moving right from 100 swipes at 400 and again at 500,
        // if it is quick enough.
        const int cx = x - s.lastSwipeX, cy = y - s.lastSwipeY;
        if (std::hypot(cx, cy) >= std::max(1, g.swipeConsDist))
            swipe(nowMs, g, cx, cy, x, y, events0);
    }
    s.lastX = x;
    s.lastY = y;
}

// A movement in an enabled swipe direction is reported, and where it ended is where the next
// (consecutive) swipe is measured from.
bool SimSensing::swipe(qint64 nowMs, const GestureSettings &g, int dx, int dy, int x, int y, quint8 &events0)
{
    const int dir = direction(dx, dy, g.swipeAngle);
    // The enable bits have the same positions as the event bits. A refused movement leaves the
    // last swipe's time and place unchanged.
    if (!dir || !(g.single & swipeBit(dir)))
        return false;
    events0 = quint8(swipeBit(dir));
    m_stroke.lastSwipeMs = nowMs;
    m_stroke.lastSwipeX = x;
    m_stroke.lastSwipeY = y;
    return true;
}

// Zoom by the change of spacing, or scroll by the movement of the centre; the first to pass
// its initial distance holds for the rest of the stroke.
void SimSensing::twoFingerGesture(const GestureSettings &g, const Touch *touches, quint8 &events1, int &relX,
                                  int &relY)
{
    Stroke &s = m_stroke;
    const int cx = (touches[0].x + touches[1].x) / 2, cy = (touches[0].y + touches[1].y) / 2;
    const int spacing = int(std::lround(std::hypot(touches[0].x - touches[1].x, touches[0].y - touches[1].y)));
    // Start values are taken once per stroke, when two fingers are first seen together.
    if (!s.twoStarted) {
        s.twoStarted = true;
        s.c0x = s.prevCx = cx;
        s.c0y = s.prevCy = cy;
        s.s0 = s.zoomRef = spacing;
        for (int i = 0; i < 2; ++i) {
            s.tx0[i] = touches[i].x;
            s.ty0[i] = touches[i].y;
        }
    }
    for (int i = 0; i < 2; ++i)
        s.twoMaxMove = std::max(s.twoMaxMove, int(std::hypot(touches[i].x - s.tx0[i], touches[i].y - s.ty0[i])));
    // The Marlowe project numbers its multi-finger enables and events differently.
    const bool zoomOn = m_marlowe ? (g.multi & 0x02) : (g.multi & 0x04);
    // Without Marlowe a single bit, 0x02, enables both scroll directions.
    const bool vScrollOn = m_marlowe ? (g.multi & 0x04) : (g.multi & 0x02);
    const bool hScrollOn = m_marlowe ? (g.multi & 0x08) : (g.multi & 0x02);
    if (!s.zooming && !s.scrolling) {
        // Zoom is tested first and wins when both distances are passed in the same cycle.
        if (zoomOn && std::abs(spacing - s.s0) >= std::max(1, g.zoomDist)) {
            s.zooming = true;
            s.zoomRef = s.s0;
        } else if (std::hypot(cx - s.c0x, cy - s.c0y) >= std::max(1, g.scrollDist)) {
            const int dir = direction(cx - s.c0x, cy - s.c0y, g.scrollAngle);
            const bool vertical = dir >= 3;
            // Direction 0 is neither axis. If the direction is unclear or not enabled nothing is
            // locked in, and the next cycle tests again.
            if (dir && (vertical ? vScrollOn : hScrollOn)) {
                s.scrolling = true;
                s.scrollVertical = vertical;
                // Steps count from the start of the stroke, so the first one includes the movement
                // that was needed to pass the initial distance.
                s.prevCx = s.c0x;
                s.prevCy = s.c0y;
            }
        }
    }
    if (s.zooming) {
        const int ds = spacing - s.zoomRef;
        // Smaller changes add up, because the reference spacing moves on only with a report. From
        // 300 with a step of 20, a spacing of 310 reports nothing and 320 reports +20; fingers
        // closing give negative values.
        if (ds != 0 && std::abs(ds) >= std::max(1, g.zoomConsDist)) {
            events1 = m_marlowe ? 0x02 : 0x04;
            relX = ds;
            relY = 0;
            s.zoomRef = spacing;
        }
    } else if (s.scrolling) {
        const int mx = cx - s.prevCx, my = cy - s.prevCy;
        if (s.scrollVertical && my != 0) {
            events1 = m_marlowe ? 0x04 : 0x02;
            relX = 0;
            relY = my;
        } else if (!s.scrollVertical && mx != 0) {
            events1 = m_marlowe ? 0x08 : 0x02;
            relX = mx;
            relY = 0;
        }
        // Moves on in every scrolling cycle, so movement across the locked axis is discarded
        // rather than saved up.
        s.prevCx = cx;
        s.prevCy = cy;
    }
}
