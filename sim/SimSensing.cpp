#include "SimSensing.h"

#include "SimControllerMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int Channels = 150;
constexpr double Sigma = 0.6;           // finger spread in channel pitches
constexpr qint64 DemoPeriodMs = 16000;

int clampInt(int v, int lo, int hi) { return std::max(lo, std::min(hi, v)); }

double lerp(double a, double b, double f) { return a + (b - a) * f; }

} // namespace

SimSensing::SimSensing(const SimControllerMap &map, Registers &regs) : m_map(map), m_regs(regs) {}

quint8 SimSensing::reg(int address) const { return m_regs[size_t(address & 0xFFFF)]; }

int SimSensing::word(int address) const { return reg(address) << 8 | reg(address + 1); }

void SimSensing::setReg(int address, quint8 value) { m_regs[size_t(address & 0xFFFF)] = value; }

void SimSensing::setWord(int address, int value)
{
    setReg(address, quint8((value >> 8) & 0xFF));
    setReg(address + 1, quint8(value & 0xFF));
}

quint32 SimSensing::random()
{
    m_rng ^= m_rng << 13;
    m_rng ^= m_rng >> 17;
    m_rng ^= m_rng << 5;
    return m_rng;
}

int SimSensing::noise(int amplitude) { return int(random() % quint32(2 * amplitude + 1)) - amplitude; }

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
    m_lastAutoAti = nowMs - 1000000;
    m_events = 0;
    computeAti();
    m_reAtiFlag = m_alpReAtiFlag = false;
    m_reAtiPending = m_alpReAtiPending = false;
}

void SimSensing::computeAti()
{
    const int target = word(m_map.lpAtic + 1);
    const int alpTarget = word(m_map.lpAtic + 3);
    const int maxCounts = word(m_map.lpAtic + 9);
    m_atiError = target == 0 || (maxCounts > 0 && target > maxCounts);
    m_alpAtiError = alpTarget == 0 || (maxCounts > 0 && alpTarget > maxCounts);
    m_atiCenter = (maxCounts > 0 && target > maxCounts) ? maxCounts : target;
    m_alpCenter = (maxCounts > 0 && alpTarget > maxCounts) ? maxCounts : alpTarget;
    // Each channel lands a little off target, and needs its own compensation.
    for (int k = 0; k < Channels; ++k) {
        m_bias[size_t(k)] = noise(6);
        const int comp = clampInt(70 + int(random() % 90) + m_atiCenter / 40, 0, 255);
        setReg(m_map.atiCompensationStart + k, quint8(comp));
    }
    for (int i = 0; i < 10; ++i)
        setReg(m_map.lpAtiCompensationStart + i, quint8(clampInt(100 + int(random() % 60), 0, 255)));
    m_reseedPending = true;
}

void SimSensing::redoAti(bool trackpad, bool alp)
{
    if (trackpad || alp)
        computeAti();
    m_reAtiPending = m_reAtiPending || trackpad;
    m_alpReAtiPending = m_alpReAtiPending || alp;
}

void SimSensing::reseed() { m_reseedPending = true; }

int SimSensing::periodMs() const
{
    const int period = word(m_map.activeModeReportRate + 2 * clampInt(m_mode, 0, 4));
    return std::max(1, period);
}

void SimSensing::setDemoMotion(bool on, qint64 nowMs)
{
    if (on && !m_demo)
        m_demoStart = nowMs;
    m_demo = on;
}

void SimSensing::setFinger(int index, int x, int y, int strength)
{
    if (index < 0 || index >= MaxFingers)
        return;
    const int xRes = std::max(1, word(m_map.xyConfig0 + 5));
    const int yRes = std::max(1, word(m_map.xyConfig0 + 7));
    Finger &f = m_manual[size_t(index)];
    f.down = strength > 0;
    f.strength = std::max(0, strength);
    f.u = std::clamp(double(x) / xRes, 0.0, 1.0);
    f.v = std::clamp(double(y) / yRes, 0.0, 1.0);
}

// The demo script: a fixed 16 s loop of tracking, tap, hold, swipes,
// two-finger tap, scroll, zoom, a snap press and a multi-finger wander.
void SimSensing::demoFingers(qint64 nowMs, std::array<Finger, MaxFingers> &out) const
{
    for (Finger &f : out)
        f = Finger();
    const qint64 t = ((nowMs - m_demoStart) % DemoPeriodMs + DemoPeriodMs) % DemoPeriodMs;
    auto finger = [&](int i, double u, double v, int strength = 260) {
        out[size_t(i)].down = true;
        out[size_t(i)].u = u;
        out[size_t(i)].v = v;
        out[size_t(i)].strength = strength;
    };
    auto phase = [&](qint64 from, qint64 to) { return double(t - from) / double(to - from); };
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
        const double d = lerp(0.12, 0.35, phase(8200, 9200));
        finger(0, 0.5 - d, 0.5);
        finger(1, 0.5 + d, 0.5);
    } else if (t >= 9600 && t < 10000) {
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
    const int nRx = clampInt(reg(m_map.totalRxs), 1, 10);
    const int nTx = clampInt(reg(m_map.totalRxs + 1), 1, 15);
    const int target = m_atiCenter;
    const int snapThr = std::max(1, word(m_map.snapThreshold));
    const int proxThr = std::max(1, int(reg(m_map.snapThreshold + 2)));
    const int alpProxThr = std::max(1, int(reg(m_map.snapThreshold + 3)));
    const int touchSet = reg(m_map.snapThreshold + 4);
    const int touchClear = reg(m_map.snapThreshold + 5);
    const int suspect = reg(m_map.suspectDecrThreshold);
    const bool refUpdates = reg(m_map.activeModeReportRate + 14) != 0;
    const quint8 xyCfg = reg(m_map.xyConfig0);
    const int maxTouches = clampInt(reg(m_map.xyConfig0 + 1), 0, MaxFingers);
    const int xRes = word(m_map.xyConfig0 + 5);
    const int yRes = word(m_map.xyConfig0 + 7);
    const int stationary = reg(m_map.xyConfig0 + 9);

    // Automatic re-ATI when the references drifted away from a changed target.
    const bool autoAti = reg(m_map.configSettings0) & 0x04;
    const int retryMs = reg(m_map.lpAtic + 11) * 1000;
    const int drift = reg(m_map.lpAtic + 5);
    if (autoAti && !m_reseedPending && m_prevTouchCount == 0 && nowMs - m_lastAutoAti >= retryMs) {
        const int wanted = word(m_map.lpAtic + 1);
        if (std::abs(wanted - m_atiCenter) > drift || (wanted != m_atiCenter && drift == 0)) {
            m_lastAutoAti = nowMs;
            redoAti(true, false);
        }
    }

    const bool reseeding = m_reseedPending;
    m_reAtiFlag = m_reAtiPending;
    m_alpReAtiFlag = m_alpReAtiPending;
    m_reAtiPending = m_alpReAtiPending = false;

    std::array<Finger, MaxFingers> fingers = m_manual;
    if (m_demo)
        demoFingers(nowMs, fingers);

    std::array<int, Channels> counts {}, refs {}, deltas {};
    std::array<bool, Channels> active {};
    quint8 events = 0;
    bool touchChanged = false, proxChanged = false, snapChanged = false;

    for (int t = 0; t < 15; ++t) {
        const quint8 hiBits = reg(m_map.activeChannelStart + 2 * t);
        const quint8 loBits = reg(m_map.activeChannelStart + 2 * t + 1);
        const quint8 snapHi = reg(m_map.snapEnabledChannelStart + 2 * t);
        const quint8 snapLo = reg(m_map.snapEnabledChannelStart + 2 * t + 1);
        for (int r = 0; r < 10; ++r) {
            const int k = t * 10 + r;
            const bool on = (r >= 8 ? (hiBits >> (r - 8)) & 1 : (loBits >> r) & 1) && t < nTx && r < nRx;
            const bool snapOn = r >= 8 ? (snapHi >> (r - 8)) & 1 : (snapLo >> r) & 1;
            active[size_t(k)] = on;
            if (!on) {
                const bool was = m_prox[size_t(k)] || m_touch[size_t(k)] || m_snap[size_t(k)];
                m_prox[size_t(k)] = m_touch[size_t(k)] = m_snap[size_t(k)] = false;
                m_refFx[size_t(k)] = 0;
                touchChanged = touchChanged || was;
                continue;
            }
            double signal = 0;
            for (const Finger &f : fingers) {
                if (!f.down)
                    continue;
                const double du = f.u * nRx - (r + 0.5);
                const double dv = f.v * nTx - (t + 0.5);
                if (du * du + dv * dv > 16.0)
                    continue;   // too far away to register
                signal += f.strength * std::exp(-(du * du + dv * dv) / (2 * Sigma * Sigma));
            }
            const int count = clampInt(target + m_bias[size_t(k)] + noise(3) + int(std::lround(signal)), 0, 65535);
            counts[size_t(k)] = count;
            qint32 &refFx = m_refFx[size_t(k)];
            if (reseeding || refFx == 0)
                refFx = std::max(0, target + m_bias[size_t(k)]) * 256;
            int ref = refFx >> 8;
            int delta = count - ref;
            if (suspect > 0 && delta < -suspect) {
                refFx = count << 8;
                ref = count;
                delta = 0;
            }
            const int adj = qint8(reg(m_map.ttAdjustStart + k));
            const int setThr = std::max(1, ref * std::max(1, touchSet + adj) / 128);
            const int clearThr = std::max(1, ref * std::max(1, touchClear + adj) / 128);
            const bool prox = delta >= proxThr;
            const bool touch = m_touch[size_t(k)] ? delta >= clearThr : delta >= setThr;
            const bool snap = snapOn && (m_snap[size_t(k)] ? delta >= snapThr * 3 / 4 : delta >= snapThr);
            proxChanged = proxChanged || prox != m_prox[size_t(k)];
            touchChanged = touchChanged || touch != m_touch[size_t(k)];
            snapChanged = snapChanged || snap != m_snap[size_t(k)];
            m_prox[size_t(k)] = prox;
            m_touch[size_t(k)] = touch;
            m_snap[size_t(k)] = snap;
            if (refUpdates && !prox && !touch)
                refFx += ((count << 8) - refFx) / 64;
            // The frame reports the reference its delta was taken from; the update shows next cycle.
            refs[size_t(k)] = ref;
            deltas[size_t(k)] = delta;
        }
    }
    m_reseedPending = false;

    for (int k = 0; k < Channels; ++k) {
        setWord(m_map.countStart + 2 * k, active[size_t(k)] ? counts[size_t(k)] : 0);
        setWord(m_map.referenceStart + 2 * k, active[size_t(k)] ? refs[size_t(k)] : 0);
        setWord(m_map.deltaStart + 2 * k, active[size_t(k)] ? (deltas[size_t(k)] & 0xFFFF) : 0);
    }
    for (int t = 0; t < 15; ++t) {
        int prox = 0, touch = 0, snap = 0;
        for (int r = 0; r < 10; ++r) {
            const int k = t * 10 + r;
            prox |= m_prox[size_t(k)] << r;
            touch |= m_touch[size_t(k)] << r;
            snap |= m_snap[size_t(k)] << r;
        }
        setWord(m_map.proxStatusStart + 2 * t, prox);
        setWord(m_map.touchStatusStart + 2 * t, touch);
        setWord(m_map.snapStatusStart + 2 * t, snap);
    }

    // Touches: a finger is reported while the channel under it is in touch.
    std::array<Touch, MaxFingers> touches {};
    int touchCount = 0;
    int present = 0;
    int maxDelta = 0, maxLocation = 0xFF;
    for (int i = 0; i < MaxFingers; ++i) {
        const Finger &f = fingers[size_t(i)];
        if (!f.down)
            continue;
        const int r0 = clampInt(int(f.u * nRx), 0, nRx - 1);
        const int t0 = clampInt(int(f.v * nTx), 0, nTx - 1);
        if (!m_touch[size_t(t0 * 10 + r0)])
            continue;
        Touch touch;
        touch.finger = i;
        for (int t = std::max(0, t0 - 1); t <= std::min(nTx - 1, t0 + 1); ++t) {
            for (int r = std::max(0, r0 - 1); r <= std::min(nRx - 1, r0 + 1); ++r) {
                const int k = t * 10 + r;
                if (m_touch[size_t(k)]) {
                    touch.strength += std::max(0, deltas[size_t(k)]);
                    ++touch.area;
                    if (deltas[size_t(k)] > maxDelta) {
                        maxDelta = deltas[size_t(k)];
                        maxLocation = (r << 4) | t;
                    }
                }
            }
        }
        double a = f.u, b = f.v;
        if (xyCfg & 0x04)
            std::swap(a, b);
        if (xyCfg & 0x01)
            a = 1.0 - a;
        if (xyCfg & 0x02)
            b = 1.0 - b;
        touch.x = clampInt(int(std::lround(a * xRes)), 0, std::max(0, xRes - 1));
        touch.y = clampInt(int(std::lround(b * yRes)), 0, std::max(0, yRes - 1));
        touch.strength = std::min(touch.strength, 65535);
        ++present;
        if (touchCount < maxTouches)
            touches[size_t(touchCount++)] = touch;
    }

    // Palm rejection: too many channels in touch at once suppresses the touches.
    int touchedChannels = 0;
    for (int k = 0; k < Channels; ++k)
        touchedChannels += m_touch[size_t(k)];
    const int palmThr = reg(m_map.xyConfig0 + 3);
    const bool palm = (xyCfg & 0x08) && palmThr > 0 && touchedChannels >= palmThr;
    if (palm) {
        touchCount = 0;
        maxLocation = 0xFF;
    }

    bool moved = false;
    for (int i = 0; i < touchCount; ++i) {
        for (int j = 0; j < m_prevTouchCount; ++j) {
            if (m_prevTouches[size_t(j)].finger == touches[size_t(i)].finger
                && (std::abs(m_prevTouches[size_t(j)].x - touches[size_t(i)].x) > stationary
                    || std::abs(m_prevTouches[size_t(j)].y - touches[size_t(i)].y) > stationary))
                moved = true;
        }
    }
    if (touchCount != m_prevTouchCount)
        moved = moved || touchCount > 0;

    int relX = 0, relY = 0;
    if (touchCount == 1 && m_prevTouchCount == 1 && m_prevTouches[0].finger == touches[0].finger) {
        relX = touches[0].x - m_prevTouches[0].x;
        relY = touches[0].y - m_prevTouches[0].y;
    }
    quint8 events0 = 0, events1 = 0;
    gestures(nowMs, touches.data(), touchCount, events0, events1, relX, relY);
    updateMode(nowMs, touchCount, moved);

    // ALP channel
    const bool alpOn = reg(m_map.totalRxs + 27) & 0x10;
    const int rxSelect = word(m_map.totalRxs + 28) & 0x3FF;
    int enabled = 0;
    for (int r = 0; r < 10; ++r)
        enabled += (rxSelect >> r) & 1;
    int alpTotal = 0;
    for (int r = 0; r < 10; ++r) {
        int value = 0;
        if (alpOn && ((rxSelect >> r) & 1)) {
            double near = 0;
            for (const Finger &f : fingers) {
                if (f.down)
                    near += 30.0 * std::exp(-std::pow(f.u * nRx - (r + 0.5), 2) / 8.0);
            }
            value = clampInt(m_alpCenter / std::max(1, enabled) + noise(2) + int(std::lround(near)), 0, 65535);
        }
        alpTotal += value;
        setWord(m_map.lpIntegratedCount + 2 + 2 * r, value);
    }
    alpTotal = std::min(alpTotal, 65535);
    bool alpProx = false;
    if (alpOn && enabled > 0) {
        if (reseeding || m_alpLtaFx == 0 || m_alpReAtiFlag)
            m_alpLtaFx = alpTotal << 8;
        const int lta = m_alpLtaFx >> 8;
        alpProx = alpTotal - lta >= alpProxThr;
        if (!alpProx && refUpdates)
            m_alpLtaFx += ((alpTotal << 8) - m_alpLtaFx) / 64;
    } else {
        m_alpLtaFx = 0;
    }
    setWord(m_map.lpIntegratedCount, alpTotal);
    setWord(m_map.lpLtaStart, m_alpLtaFx >> 8);
    setWord(m_map.lpProxStatus, alpProx ? 1 : 0);
    const bool alpChanged = alpProx != m_alpProx;
    m_alpProx = alpProx;

    // XY block
    const int p = m_map.maxTouchLocation;
    quint8 info0 = quint8(m_mode & 0x07);
    info0 |= m_atiError ? 0x08 : 0;
    info0 |= m_reAtiFlag ? 0x10 : 0;
    info0 |= (alpOn && m_alpAtiError) ? 0x20 : 0;
    info0 |= m_alpReAtiFlag ? 0x40 : 0;
    info0 |= m_resetFlag ? 0x80 : 0;
    quint8 info1 = 0;
    info1 |= moved ? 0x01 : 0;
    info1 |= palm ? 0x02 : 0;
    info1 |= present > maxTouches ? 0x04 : 0;
    info1 |= m_rateMissed ? 0x08 : 0;
    info1 |= snapChanged ? 0x10 : 0;
    setReg(p, quint8(touchCount ? maxLocation : 0xFF));
    setReg(p + 1, quint8(std::min(periodMs(), 255)));
    setReg(p + 2, events0);
    setReg(p + 3, events1);
    setReg(p + 4, info0);
    setReg(p + 5, info1);
    setReg(p + 6, quint8(touchCount));
    setWord(p + 7, clampInt(relX, -32768, 32767) & 0xFFFF);
    setWord(p + 9, clampInt(relY, -32768, 32767) & 0xFFFF);
    for (int i = 0; i < MaxFingers; ++i) {
        const int q = p + 11 + 7 * i;
        if (i < touchCount) {
            setWord(q, touches[size_t(i)].x);
            setWord(q + 2, touches[size_t(i)].y);
            setWord(q + 4, touches[size_t(i)].strength);
            setReg(q + 6, quint8(std::min(touches[size_t(i)].area, 255)));
        } else {
            setWord(q, 0xFFFF);
            setWord(q + 2, 0xFFFF);
            setWord(q + 4, 0);
            setReg(q + 6, 0);
        }
    }

    events |= (events0 || events1) ? 0x02 : 0;
    events |= (touchCount > 0 && moved) ? 0x04 : 0;
    events |= (m_reAtiFlag || m_alpReAtiFlag) ? 0x08 : 0;
    events |= alpChanged ? 0x10 : 0;
    events |= snapChanged ? 0x20 : 0;
    events |= touchChanged ? 0x40 : 0;
    events |= proxChanged ? 0x80 : 0;
    m_events = events;

    m_prevTouches = touches;
    m_prevTouchCount = touchCount;
}

void SimSensing::updateMode(qint64 nowMs, int touches, bool moved)
{
    if (reg(m_map.configSettings0) & 0x80) {
        m_mode = clampInt(reg(m_map.systemControl0) & 0x07, 0, 4);
        return;
    }
    const int base = m_map.activeModeReportRate + 10;
    auto timeout = [&](int i) -> qint64 {
        const int v = reg(base + i);
        if (v == 255)
            return -1;
        return qint64(v) * (i == 3 ? 20000 : 1000);
    };
    if (touches > 0) {
        m_lastTouchMs = nowMs;
        if (moved)
            m_lastMoveMs = nowMs;
        const qint64 active = timeout(0);
        m_mode = (active >= 0 && nowMs - m_lastMoveMs >= active) ? IdleTouch : Active;
        return;
    }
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

void SimSensing::gestures(qint64 nowMs, const Touch *touches, int count, quint8 &events0, quint8 &events1, int &relX,
                          int &relY)
{
    const int g = m_map.gestureParameterStart;
    const quint8 single = reg(g);
    const quint8 multi = reg(g + 1);
    const int tapTime = word(g + 2), tapDist = word(g + 4), holdTime = word(g + 6);
    const int swipeTime = word(g + 8), swipeDist = word(g + 10);
    const int swipeConsTime = word(g + 12), swipeConsDist = word(g + 14);
    const int swipeAngle = reg(g + 16);
    const int scrollDist = word(g + 17), scrollAngle = reg(g + 19);
    const int zoomDist = word(g + 20), zoomConsDist = word(g + 22);
    const quint8 holdScroll = reg(g + 24);
    Stroke &s = m_stroke;

    auto direction = [&](int dx, int dy, int angle) {
        // 1 X-, 2 X+, 3 Y+, 4 Y-, 0 none (outside the angle)
        if (std::abs(dy) * 64 <= std::abs(dx) * angle)
            return dx < 0 ? 1 : 2;
        if (std::abs(dx) * 64 <= std::abs(dy) * angle)
            return dy > 0 ? 3 : 4;
        return 0;
    };
    auto swipeBit = [](int dir) { return dir == 1 ? 0x04 : dir == 2 ? 0x08 : dir == 3 ? 0x10 : dir == 4 ? 0x20 : 0; };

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

    if (count == 1 && s.maxFingers == 1) {
        const int x = touches[0].x, y = touches[0].y;
        const int dx = x - s.startX, dy = y - s.startY;
        const int dist = int(std::lround(std::hypot(dx, dy)));
        s.maxDist = std::max(s.maxDist, dist);
        const qint64 elapsed = nowMs - s.startMs;
        if (!s.holding && !s.swiped && elapsed >= holdTime && s.maxDist < tapDist && (single & 0x02))
            s.holding = true;
        if (s.holding) {
            events0 = 0x02;
            if (m_marlowe) {
                const int mx = x - s.lastX, my = y - s.lastY;
                const int dir = (mx || my) ? direction(mx, my, 64) : 0;
                const int bit = swipeBit(dir);
                if (bit && (holdScroll & bit)) {
                    events0 = quint8(0x02 | bit);
                    relX = (dir <= 2) ? mx : 0;
                    relY = (dir >= 3) ? my : 0;
                }
            }
        } else if (!s.swiped) {
            if (elapsed <= swipeTime && dist >= std::max(1, swipeDist)) {
                const int dir = direction(dx, dy, swipeAngle);
                if (dir && (single & swipeBit(dir))) {
                    events0 = quint8(swipeBit(dir));
                    s.swiped = true;
                    s.swipeDir = dir;
                    s.lastSwipeMs = nowMs;
                    s.lastSwipeX = x;
                    s.lastSwipeY = y;
                }
            }
        } else if (swipeConsTime > 0 && nowMs - s.lastSwipeMs <= swipeConsTime) {
            const int cx = x - s.lastSwipeX, cy = y - s.lastSwipeY;
            if (std::hypot(cx, cy) >= std::max(1, swipeConsDist)) {
                const int dir = direction(cx, cy, swipeAngle);
                if (dir && (single & swipeBit(dir))) {
                    events0 = quint8(swipeBit(dir));
                    s.lastSwipeMs = nowMs;
                    s.lastSwipeX = x;
                    s.lastSwipeY = y;
                }
            }
        }
        s.lastX = x;
        s.lastY = y;
    } else if (count == 2 && s.maxFingers == 2) {
        const int cx = (touches[0].x + touches[1].x) / 2, cy = (touches[0].y + touches[1].y) / 2;
        const int spacing = int(std::lround(std::hypot(touches[0].x - touches[1].x, touches[0].y - touches[1].y)));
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
        const bool zoomOn = m_marlowe ? (multi & 0x02) : (multi & 0x04);
        const bool vScrollOn = m_marlowe ? (multi & 0x04) : (multi & 0x02);
        const bool hScrollOn = m_marlowe ? (multi & 0x08) : (multi & 0x02);
        if (!s.zooming && !s.scrolling) {
            if (zoomOn && std::abs(spacing - s.s0) >= std::max(1, zoomDist)) {
                s.zooming = true;
                s.zoomRef = s.s0;
            } else if (std::hypot(cx - s.c0x, cy - s.c0y) >= std::max(1, scrollDist)) {
                const int dir = direction(cx - s.c0x, cy - s.c0y, scrollAngle);
                const bool vertical = dir >= 3;
                if (dir && (vertical ? vScrollOn : hScrollOn)) {
                    s.scrolling = true;
                    s.scrollVertical = vertical;
                    s.prevCx = s.c0x;
                    s.prevCy = s.c0y;
                }
            }
        }
        if (s.zooming) {
            const int ds = spacing - s.zoomRef;
            if (ds != 0 && std::abs(ds) >= std::max(1, zoomConsDist)) {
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
            s.prevCx = cx;
            s.prevCy = cy;
        }
    }

    if (count == 0) {
        const qint64 elapsed = nowMs - s.startMs;
        if (s.maxFingers == 1 && !s.holding && !s.swiped && elapsed <= tapTime && s.maxDist < tapDist && (single & 0x01))
            events0 = 0x01;
        if (s.maxFingers == 2 && s.twoStarted && !s.zooming && !s.scrolling && elapsed <= tapTime
            && s.twoMaxMove < tapDist && (multi & 0x01))
            events1 = 0x01;
        s.active = false;
    }
}
