/*
 * Turns decoded touch frames into a list of lines and ellipses that a painter can draw. Append
 * stores samples in the buffer at FDrawBufIndex, and BuildOverlay reads them back, with cell sizes
 * from TOverlayMetrics::From and positions from OverlayTransform. AppendTraces can also be called
 * on its own, so a painter that keeps its finished traces asks just for the new entries. Such a
 * painter has to compare Epoch first, because a clear or a wrap starts the index at 0 again and
 * reuses the slots.
 */
#include "DrawBuffer.h"

#include <algorithm>
#include <cmath>

// Indexed by finger slot for both traces and markers, so the order is part of the meaning; slot 0
// also colours the relative cursor.
const std::array<TRgba, DrawFingers> DrawColor = {{
    {0, 193, 0, 1.0},    // green
    {2, 116, 230, 1.0},  // blue
    {255, 0, 128, 1.0},  // pink
    {192, 192, 192, 1.0}, // silver
    {128, 0, 255, 1.0},  // violet
}};

// The array takes about 2.4 MB (20001 entries of 30 floats), hence the heap and a single
// allocation for the object's lifetime.
TDrawBuffer::TDrawBuffer()
    : m_buf(std::make_unique<std::array<TDrawBufEntry, Capacity>>())
{
    // Fingers never reported stay absent rather than sitting at (0, 0).
    TDrawBufEntry absent;
    absent.X.fill(DrawAbsent);
    absent.Y.fill(DrawAbsent);
    absent.XPrev.fill(DrawAbsent);
    absent.YPrev.fill(DrawAbsent);
    m_buf->fill(absent);
    ClearDrawing(1500);
}

void TDrawBuffer::ClearDrawing(int tsMax)
{
    // Old entries stay in memory; they drop out of the traces because AppendTraces is given the
    // index as its end.
    FDrawBufIndex = 0;
    ++m_epoch;
    // At index 0 the indicator mode still reads entry 0, so finger 1's previous position is marked
    // absent there to keep its old marker from showing.
    TDrawBufEntry &e = Entry(0);
    e.XPrev[0] = DrawAbsent;
    e.YPrev[0] = DrawAbsent;
    e.TSPrev[0] = float(tsMax);
}

void TDrawBuffer::Append(const TDecodedFrame &f, int fingers)
{
    // Always writes the slot at the index, even when the index then stays put: a run of frames
    // without fingers overwrites one slot instead of filling the buffer.
    TDrawBufEntry &e = Entry(FDrawBufIndex);
    bool finger = false;
    // The per-finger arrays have DrawFingers slots, so a larger count must not reach the loop.
    const int n = std::clamp(fingers, 0, DrawFingers);
    for (int i = 0; i < n; ++i) {
        const size_t k = size_t(i);
        e.XPrev[k] = f.PrevXPos[k];
        e.YPrev[k] = f.PrevYPos[k];
        e.TSPrev[k] = float(f.PrevTouchStrength[k]);
        // Both coordinates have to be valid for the frame to count as touched; one touching finger
        // is enough to keep the entry.
        if (f.XPos[k] < NoTouch && f.YPos[k] < NoTouch) {
            finger = true;
            FWasValidXY = true;
        }
        e.X[k] = f.XPos[k];
        e.Y[k] = f.YPos[k];
        e.TS[k] = float(f.TouchStrength[k]);
    }
    if (finger) {
        ++FDrawBufIndex;
    } else if (FWasValidXY) {
        // One finger-less entry after a stroke keeps the next stroke apart.
        FWasValidXY = false;
        ++FDrawBufIndex;
    }
    // After 19999 the index returns to 0 and the canvas starts empty. The epoch must change in the
    // same step, or a painter would take the reused slots for entries it has already drawn.
    if (FDrawBufIndex >= WrapAt) {
        FDrawBufIndex = 0;
        ++m_epoch;
    }
}

// The full grid is 10 by 15 cells, or 15 by 10 when flipped. mx and my count the unused cells and
// are applied in half cells, which centres the used area: 768 wide with 8 of 10 columns gives
// DWidth 76.8, mx 2 and a margin of 2 * 38.4 = 76.8 on both sides.
TOverlayMetrics TOverlayMetrics::From(const TOverlayOptions &o)
{
    TOverlayMetrics m;
    const double xr = o.XResolution, yr = o.YResolution;
    if (o.flip) {
        m.DWidth = xr / 15.0;
        m.DHeight = yr / 10.0;
        m.Nx = o.maxTxs;
        m.Ny = o.maxRxs;
        m.mx = 15 - o.maxTxs;
        m.my = 10 - o.maxRxs;
    } else {
        m.DWidth = xr / 10.0;
        m.DHeight = yr / 15.0;
        m.Nx = o.maxRxs;
        m.Ny = o.maxTxs;
        m.mx = 10 - o.maxRxs;
        m.my = 15 - o.maxTxs;
    }
    m.hw = m.DWidth / 2.0;
    m.hh = m.DHeight / 2.0;
    // Both radii divide by xr; at zero width they keep their initial 0.
    if (xr > 0) {
        if (o.flip) {
            m.rx = xr / (25.0 * yr / xr);
            m.ry = m.rx * (yr / xr) / 0.66;
        } else {
            m.rx = xr / 25.0;
            m.ry = m.rx * (yr / xr) * 0.66;
        }
    }
    return m;
}

QPointF OverlayTransform(const TOverlayOptions &o, const TOverlayMetrics &m, double x, double y)
{
    // Mirroring must come before the squeeze, since it works on the raw 0..xr and 0..yr range.
    const double xr = o.XResolution, yr = o.YResolution;
    if (o.originRightTop)
        x = xr - x;
    if (o.originRightBottom) {
        x = xr - x;
        y = yr - y;
    }
    if (o.originLeftBottom)
        y = yr - y;
    // Insets the range by half a cell beyond the margin, onto the rectangle BuildOverlay dashes
    // for the active area. With xr 768 and mx 0, x = 0 becomes 38.4 and x = 768 becomes 729.6.
    if (!o.fullCanvas && xr > 0 && yr > 0) {
        x = (m.mx + 1) * m.hw + x * (xr - (m.mx + 1) * m.DWidth) / xr;
        y = (m.my + 1) * m.hh + y * (yr - (m.my + 1) * m.DHeight) / yr;
    }
    return {x, y};
}

int LineWidth(const TOverlayOptions &o, float ts)
{
    // A full scale of zero or less would break the division, so it gives the fixed width. With
    // tsMax 1500, a strength of 750 gives 5, 1500 gives 10, and 300 gives 2, which is raised to 4.
    if (!o.touchStrength || o.tsMax <= 0)
        return 4;
    return std::max(4, int(std::lround(10.0 / o.tsMax * ts)));
}

double MarkerSize(const TOverlayOptions &o, float ts)
{
    // Callers multiply the radii by this value / 4, so the fixed 4.0 leaves them unchanged; a weak
    // touch shrinks a marker to three quarters at the least.
    const double s = o.touchStrength && o.tsMax > 0 ? 10.0 / o.tsMax * ts : 4.0;
    return std::max(s, 3.0);
}

void AddMarker(TOverlayList &out, QPointF c, double a, double b, const TRgba &colour)
{
    // Order matters: the smaller ellipses are appended later so that they are painted over the
    // larger ones.
    out.markers.push_back({c, a, b, colour.withAlpha(0.3)});
    out.markers.push_back({c, a / 1.5, b / 1.5, colour.withAlpha(0.6)});
    out.markers.push_back({c, a / 2.5, b / 2.5, TRgba{0, 0, 0, 1.0}});
    out.markers.push_back({c, a / 3.5, b / 3.5, TRgba{255, 255, 255, 1.0}});
}

namespace {

void line(TOverlayList &out, double x1, double y1, double x2, double y2, const TRgba &c, float w)
{
    out.lines.push_back({QPointF(x1, y1), QPointF(x2, y2), c, w});
}

// Cuts a..b into 2n + 1 pieces and keeps the even ones.
void dashed(TOverlayList &out, QPointF a, QPointF b, int n, const TRgba &c)
{
    // An odd number of pieces makes the line begin and end with a dash: n = 10 gives 21 pieces and
    // 11 dashes.
    const int pieces = 2 * n + 1;
    const QPointF step = (b - a) / pieces;
    for (int i = 0; i < pieces; i += 2)
        out.lines.push_back({a + step * i, a + step * (i + 1), c, 2});
}

} // namespace

void AppendTraces(const TOverlayOptions &o, const TOverlayMetrics &m, const TDrawBuffer &buf, int from, int to,
                  std::vector<TOverlayLine> &out)
{
    const int fingers = std::clamp(o.maxMultiTouches, 0, DrawFingers);
    // Only the lower bound is clamped; the caller must keep to within the buffer.
    for (int n = std::max(0, from); n < to; ++n) {
        const TDrawBufEntry &e = buf.Entry(n);
        for (int f = 0; f < fingers; ++f) {
            const size_t k = size_t(f);
            if (e.Y[k] >= DrawOffCanvas || e.X[k] >= DrawOffCanvas)
                continue;
            if (e.YPrev[k] == DrawAbsent && e.XPrev[k] == DrawAbsent)
                continue; // the first sample of a stroke only moves the pen
            const QPointF p = OverlayTransform(o, m, e.X[k], e.Y[k]);
            const QPointF q = OverlayTransform(o, m, e.XPrev[k], e.YPrev[k]);
            out.push_back({q, p, DrawColor[k], float(LineWidth(o, e.TS[k]))});
        }
    }
}

void BuildOverlay(const TOverlayOptions &o, const TDrawBuffer &buf, TOverlayList &out)
{
    out.clear();
    const TOverlayMetrics m = TOverlayMetrics::From(o);
    const double xr = o.XResolution, yr = o.YResolution;
    TRgba pen{128, 128, 128, o.hideChannels ? 0.3 : 0.5};

    // Diamonds are centred on the column edges, so Nx columns need Nx + 1 positions. x0 is the
    // left tip and x0 + hw the centre: at i = 0 only the right half lies inside the outline, at i
    // = Nx only the left half.
    if (o.diamondGrid) {
        for (int i = 0; i <= m.Nx; ++i) {
            for (int k = 0; k < m.Ny; ++k) {
                const double x0 = (m.mx - 1) * m.hw + i * m.DWidth;
                const double y0 = m.my * m.hh + k * m.DHeight;
                // Outer columns show half diamonds.
                if (i < m.Nx) {
                    line(out, x0 + m.hw, y0, x0 + m.DWidth, y0 + m.hh, pen, 3);
                    line(out, x0 + m.DWidth, y0 + m.hh, x0 + m.hw, y0 + m.DHeight, pen, 3);
                }
                if (i > 0) {
                    line(out, x0 + m.hw, y0 + m.DHeight, x0, y0 + m.hh, pen, 3);
                    line(out, x0, y0 + m.hh, x0 + m.hw, y0, pen, 3);
                }
            }
        }
    }

    pen = {255, 255, 255, 1.0};
    line(out, 0, 1, xr - 1, 1, pen, 3);
    line(out, xr - 1, 1, xr - 1, yr, pen, 3);
    line(out, xr - 1, yr, 0, yr, pen, 3);
    line(out, 0, yr, 0, 0, pen, 3);

    if (!o.gestureDemo && (!o.hideChannels || o.diamondGrid || o.activeArea)) {
        pen = {255, 255, 255, 0.8};
        // The margins are mx and my half cells per side, so this rectangle encloses exactly the Nx
        // by Ny cells in use.
        const double l = m.mx * m.hw, t = m.my * m.hh, r = xr - m.mx * m.hw, b = yr - m.my * m.hh;
        line(out, l, t, r, t, pen, 3);
        line(out, r, t, r, b, pen, 3);
        line(out, r, b, l, b, pen, 3);
        line(out, l, b, l, t, pen, 3);
    }

    // Reads the alpha left by the steps above before replacing it: with channels shown that is 0.8
    // after the outline, or 1.0 when the gesture demo skipped it.
    pen = {128, 128, 128, o.hideChannels ? 0.6 : pen.alpha};
    if (o.activeArea) {
        const double l = (m.mx + 1) * m.hw, t = (m.my + 1) * m.hh;
        const double r = xr - (m.mx + 1) * m.hw, b = yr - (m.my + 1) * m.hh;
        dashed(out, {l, t}, {r, t}, m.Nx, pen);
        dashed(out, {l, b}, {r, b}, m.Nx, pen);
        dashed(out, {l, t}, {l, b}, m.Ny, pen);
        dashed(out, {r, t}, {r, b}, m.Ny, pen);
    }

    const int fingers = std::clamp(o.maxMultiTouches, 0, DrawFingers);
    switch (o.drawMode) {
    case 1: // line draw
        if (!o.skipTraces)
            AppendTraces(o, m, buf, 0, buf.FDrawBufIndex, out.lines);
        break;
    case 2: { // indicators
        // The index points at the slot to be written next, so the newest kept sample is one below
        // it.
        const TDrawBufEntry &e = buf.Entry(buf.FDrawBufIndex > 0 ? buf.FDrawBufIndex - 1 : 0);
        for (int f = 0; f < fingers; ++f) {
            const size_t k = size_t(f);
            if (e.Y[k] >= DrawOffCanvas || e.X[k] >= DrawOffCanvas)
                continue;
            if (e.YPrev[k] == DrawAbsent && e.XPrev[k] == DrawAbsent)
                continue;
            const double s = MarkerSize(o, e.TS[k]);
            AddMarker(out, OverlayTransform(o, m, e.X[k], e.Y[k]), m.rx * s / 4, m.ry * s / 4, DrawColor[k]);
        }
        break;
    }
    case 3: // relative
        // The cursor position is used as given, without OverlayTransform, so origin corner and
        // squeeze don't affect it.
        AddMarker(out, QPointF(o.relXCur, o.relYCur), m.rx, m.ry, DrawColor[0]);
        break;
    default:
        break;
    }
}
