#pragma once
// The 2D displays with QPainter on the widget's raster backing store: the cells' top faces in
// the colours the GL light gives them, the labels, the overlay's lines and the "Line Draw"
// traces on a canvas image that grows with the buffer. Cheap enough to draw on every change.

#include "SceneRenderer.h"

#include <QFont>
#include <QImage>

#include <vector>

class TSceneRasterRenderer : public TSceneRenderer
{
public:
    TSceneRasterRenderer();
    void paint(QPainter &p, const TSceneInputs &in) override;

private:
    void paintCells(QPainter &p, const TSceneInputs &in);
    void paintLabels(QPainter &p, const TSceneInputs &in);
    void paintLines(QPainter &p, const TSceneInputs &in, const std::vector<TOverlayLine> &lines);
    void updateOverlay(const TSceneInputs &in);

    QFont m_font; // Arial at 33 pixels, shrunk onto the floor by the projection
    double m_ascent = 0, m_lineHeight = 0;
    std::array<double, 128> m_advance{};
    QString m_line; // one label line, its room kept

    // The overlay's lines and the traces drawn so far, over the cells.
    QImage m_overlay;
    std::vector<TOverlayLine> m_overlayLines; // the lines on it
    bool m_overlayEmpty = true;
    bool m_lineDraw = false;
    TTraceKey m_traceKey;
    int m_traceEntries = 0;
    std::vector<TOverlayLine> m_traceLines;
};
