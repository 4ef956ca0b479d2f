#pragma once
// Finger samples for the XY overlay and the overlay's geometry in the controller's own
// coordinates (0..XResolution across the viewer, 0..YResolution down it). The buffer is one
// fixed array made with the window; appending and building the overlay allocate nothing once
// the primitive lists have grown to their working size.

#include "FrameDecoder.h"

#include <QPointF>

#include <array>
#include <memory>
#include <vector>

constexpr int DrawFingers = 5;
constexpr float DrawAbsent = 65535.0f;  // no previous sample
constexpr float DrawOffCanvas = 4000.0f; // at or above: the finger is not drawn

struct TDrawBufEntry
{
    std::array<float, DrawFingers> X{}, Y{}, XPrev{}, YPrev{}, TS{}, TSPrev{};
};

class TDrawBuffer
{
public:
    static constexpr int Capacity = 20001;
    static constexpr int WrapAt = 20000;

    TDrawBuffer();

    const TDrawBufEntry &Entry(int i) const { return (*m_buf)[size_t(i)]; }
    TDrawBufEntry &Entry(int i) { return (*m_buf)[size_t(i)]; }
    quint16 FDrawBufIndex = 0;
    bool FWasValidXY = false;

    // Empties the canvas; tsMax is the full-strength touch.
    void ClearDrawing(int tsMax);
    // One decoded frame with XY data (the decoder has already moved the last values to the
    // Prev fields); fingers: the number followed.
    void Append(const TDecodedFrame &f, int fingers);
    // Changes whenever the canvas empties (clear or wrap): entries below the index are
    // otherwise never rewritten, so a painter may keep what it made of them.
    quint64 Epoch() const { return m_epoch; }

private:
    quint64 m_epoch = 0;
    std::unique_ptr<std::array<TDrawBufEntry, Capacity>> m_buf;
};

struct TRgba
{
    int r = 0, g = 0, b = 0;
    double alpha = 1.0;
    TRgba withAlpha(double a) const { return {r, g, b, a}; }
    friend bool operator==(const TRgba &, const TRgba &) = default;
};

// Finger colours, finger 1 first.
extern const std::array<TRgba, DrawFingers> DrawColor;

// Finger panel k (1..5) of the XY side panel is silver beyond the fingers followed.
inline bool XYPanelUnused(int k, int maxMultiTouches) { return k > maxMultiTouches; }
constexpr TRgba XYPanelSilver{192, 192, 192, 1.0};

// What the overlay is drawn from.
struct TOverlayOptions
{
    int XResolution = 768;
    int YResolution = 1024;
    bool flip = false;       // landscape
    int maxTxs = 15;
    int maxRxs = 10;
    int maxMultiTouches = 2;
    int tsMax = 1500;
    bool diamondGrid = false;
    bool activeArea = false;
    bool hideChannels = false;
    bool fullCanvas = false;
    bool gestureDemo = false;
    bool touchStrength = false; // "Use 'Touch Strength' to determine line draw thickness"
    int drawMode = 0;           // TDrawMode: disabled, line draw, indicators, relative
    // Origin corner of the XY settings.
    bool originRightTop = false, originRightBottom = false, originLeftBottom = false;
    int relXCur = 0, relYCur = 0;
    bool skipTraces = false; // the painter draws the "Line Draw" traces itself (AppendTraces)
};

// Cell size and margins of the channels in use.
struct TOverlayMetrics
{
    double DWidth = 0, DHeight = 0, hw = 0, hh = 0;
    int Nx = 0, Ny = 0, mx = 0, my = 0;
    double rx = 0, ry = 0; // indicator radii at size factor 4

    static TOverlayMetrics From(const TOverlayOptions &o);
};

struct TOverlayLine
{
    QPointF a, b;
    TRgba colour;
    float width = 1;
    friend bool operator==(const TOverlayLine &, const TOverlayLine &) = default;
};

struct TOverlayMarker
{
    QPointF centre;
    double a = 0, b = 0; // radii
    TRgba colour;       // with its alpha
};

// The overlay's primitives, in paint order: lines first (grid, border, outline, active area,
// traces), then markers (each already split into its four ellipses, outermost first).
struct TOverlayList
{
    std::vector<TOverlayLine> lines;
    std::vector<TOverlayMarker> markers;
    void clear() { lines.clear(); markers.clear(); }
};

// Finger point into overlay coordinates: origin corner, then (unless full canvas) squeezed
// into the active drawing area.
QPointF OverlayTransform(const TOverlayOptions &o, const TOverlayMetrics &m, double x, double y);
// Line width in "Line Draw" and the indicator size factor.
int LineWidth(const TOverlayOptions &o, float ts);
double MarkerSize(const TOverlayOptions &o, float ts);
// Appends the marker's four ellipses.
void AddMarker(TOverlayList &out, QPointF c, double a, double b, const TRgba &colour);
void BuildOverlay(const TOverlayOptions &o, const TDrawBuffer &buf, TOverlayList &out);
// The "Line Draw" segments of entries from..to - 1, in entry order.
void AppendTraces(const TOverlayOptions &o, const TOverlayMetrics &m, const TDrawBuffer &buf, int from, int to,
                  std::vector<TOverlayLine> &out);
