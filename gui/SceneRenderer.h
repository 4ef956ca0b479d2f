#pragma once
// What a scene renderer draws from, and the one call both renderers answer: the GL renderer
// (3D, the gesture demo) and the raster renderer (the 2D displays). The scene model stays the
// one source; a renderer keeps only what it needs to draw again quickly.

#include "DrawBuffer.h"
#include "GestureDemo.h"
#include "SceneModel.h"

#include <QMatrix4x4>
#include <QPointF>
#include <QSize>

#include <array>
#include <cmath>

class QPainter;

struct TSceneInputs
{
    const TSceneModel &scene;
    const TDrawBuffer &drawBuf;
    const TOverlayOptions &overlay; // taken from the session for this paint
    const TOverlayList &overlayList; // grid, border, outline, dashes and markers (no traces)
    const TGestureDemo &demo;
    QMatrix4x4 viewProjection;
    QMatrix4x4 demoObject;
    QSize size;      // widget pixels
    qreal dpr = 1;
    bool changed = true; // something on screen changed since the last paint

    // Overlay coordinates to widget pixels.
    QPointF OverlayToWidget(QPointF p) const
    {
        const double xr = overlay.XResolution > 0 ? overlay.XResolution : 1;
        const double yr = overlay.YResolution > 0 ? overlay.YResolution : 1;
        return {p.x() * size.width() / xr, p.y() * size.height() / yr};
    }
    // A line as a quad in widget pixels: square ends half a width long, so the segments of a
    // trace join without gaps.
    std::array<QPointF, 4> LineQuad(const TOverlayLine &l) const
    {
        const QPointF a = OverlayToWidget(l.a), b = OverlayToWidget(l.b);
        QPointF d = b - a;
        const double len = std::hypot(d.x(), d.y());
        d = len > 0 ? d / len : QPointF(1, 0);
        const QPointF along = d * (l.width / 2.0), across = QPointF(-d.y(), d.x()) * (l.width / 2.0);
        return {a - along + across, a - along - across, b + along - across, b + along + across};
    }
};

// What decides the "Line Draw" traces' place and width: when it changes (or the buffer empties)
// a renderer draws its trace canvas anew from the whole buffer.
struct TTraceKey
{
    quint64 epoch = ~0ull;
    int w = 0, h = 0, xr = 0, yr = 0, txs = 0, rxs = 0, fingers = 0, tsMax = 0;
    bool flip = false, rightTop = false, rightBottom = false, leftBottom = false, full = false, strength = false;
    bool operator==(const TTraceKey &) const = default;

    static TTraceKey From(const TSceneInputs &in)
    {
        const TOverlayOptions &o = in.overlay;
        return {in.drawBuf.Epoch(), in.size.width(), in.size.height(), o.XResolution, o.YResolution, o.maxTxs, o.maxRxs,
                o.maxMultiTouches, o.tsMax, o.flip, o.originRightTop, o.originRightBottom, o.originLeftBottom,
                o.fullCanvas, o.touchStrength};
    }
};

class TSceneRenderer
{
public:
    virtual ~TSceneRenderer() = default;
    // The scene, the overlay's lines and the traces over the whole widget (markers come after).
    virtual void paint(QPainter &p, const TSceneInputs &in) = 0;
};
