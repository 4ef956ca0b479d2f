#include "SceneRasterRenderer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>

namespace {

constexpr double LabelScale = 0.02; // world units per label pixel, as the GL labels
constexpr int FirstPrintable = 32, LastPrintable = 126;

QPointF project(const QMatrix4x4 &vp, QSize size, const QVector3D &w)
{
    const QVector3D n = vp.map(w);
    return {(n.x() + 1) / 2 * size.width(), (1 - n.y()) / 2 * size.height()};
}

int unorm(float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

} // namespace

TSceneRasterRenderer::TSceneRasterRenderer()
    : m_font(QStringLiteral("Arial"))
{
    m_font.setPixelSize(33);
    const QFontMetricsF fm(m_font);
    m_ascent = fm.ascent();
    m_lineHeight = fm.height();
    for (int ch = FirstPrintable; ch <= LastPrintable; ++ch)
        m_advance[size_t(ch)] = fm.horizontalAdvance(QChar(ch));
    m_traceLines.reserve(1024);
}

void TSceneRasterRenderer::paint(QPainter &p, const TSceneInputs &in)
{
    p.fillRect(QRect(QPoint(0, 0), in.size), QColor(3, 0, 55));
    paintCells(p, in);
    paintLabels(p, in);
    updateOverlay(in);
    if (!m_overlayEmpty)
        p.drawImage(QPointF(0, 0), m_overlay);
}

void TSceneRasterRenderer::paintCells(QPainter &p, const TSceneInputs &in)
{
    // The top faces seen from above, lit as the GL boxes: emissive + ambient + diffuse from the
    // light over the target, flat per box.
    const TVec3 t = in.scene.Target();
    const QVector3D light(t.x, t.y + 20, t.z + 60);
    p.setPen(Qt::NoPen);
    p.setRenderHint(QPainter::Antialiasing);
    for (int tx = 0; tx < GridTxCount; ++tx) {
        for (int r = 0; r < GridRxCount; ++r) {
            const TSceneCell &c = in.scene.Cell(tx, r);
            if (!c.boxVisible)
                continue;
            const float top = c.centreY + std::max(std::abs(c.height), 1e-4f) / 2;
            QPolygonF face;
            for (const auto &[dx, dz] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}})
                face << project(in.viewProjection, in.size, QVector3D(c.x + dx, top, c.z + dz));
            const QVector3D toLight = (light - QVector3D(c.x, c.centreY, c.z)).normalized();
            const float d = std::max(toLight.y(), 0.0f);
            const float shade = 0.06f + 0.12f * d;
            p.setBrush(QColor(unorm(c.colour.r + shade), unorm(c.colour.g + shade), unorm(c.colour.b + shade)));
            p.drawPolygon(face);
        }
    }
}

void TSceneRasterRenderer::paintLabels(QPainter &p, const TSceneInputs &in)
{
    p.setFont(m_font);
    p.setPen(Qt::white);
    const QTransform base = p.transform();
    // The 2D cameras look straight down on the labels' plane, so one linear map takes label
    // pixels onto the viewer for every label; sharing it lets the glyph cache serve them all.
    QTransform linear;
    bool haveLinear = false;
    for (int tx = 0; tx < GridTxCount; ++tx) {
        for (int r = 0; r < GridRxCount; ++r) {
            const TSceneCell &c = in.scene.Cell(tx, r);
            if (!c.boxVisible || !c.labelVisible || c.textLength == 0)
                continue;
            const QVector3D anchor(c.label.x, c.label.y, c.label.z);
            const QPointF o = project(in.viewProjection, in.size, anchor);
            if (!haveLinear) {
                // The label's pixel axes (right, down) through the projection.
                const float rad = c.labelRoll * 0.017453292519943295f;
                const QVector3D right(std::cos(rad), 0, -std::sin(rad)), upDir(-std::sin(rad), 0, -std::cos(rad));
                const QPointF ax = project(in.viewProjection, in.size, anchor + right * float(LabelScale)) - o;
                const QPointF ay = project(in.viewProjection, in.size, anchor - upDir * float(LabelScale)) - o;
                linear = QTransform(ax.x(), ax.y(), ay.x(), ay.y(), 0, 0);
                haveLinear = true;
            }
            p.setTransform(linear * QTransform::fromTranslate(o.x(), o.y()) * base);
            // Lines split at line feeds, each centred; carriage returns take no room.
            const std::string_view text = c.Text();
            int lines = 1;
            for (char ch : text)
                lines += ch == '\n' && lines < 4;
            double y = -lines * m_lineHeight / 2 + m_ascent;
            size_t from = 0;
            for (int line = 0; line < lines; ++line) {
                size_t to = text.find('\n', from);
                if (to == std::string_view::npos || line == lines - 1)
                    to = text.size();
                m_line.resize(0);
                double width = 0;
                for (size_t i = from; i < to; ++i) {
                    const auto ch = static_cast<unsigned char>(text[i]);
                    if (ch < FirstPrintable || ch > LastPrintable)
                        continue;
                    m_line += QLatin1Char(char(ch));
                    width += m_advance[ch];
                }
                p.drawText(QPointF(-width / 2, y), m_line);
                y += m_lineHeight;
                from = to + 1;
            }
        }
    }
    p.setTransform(base);
}

void TSceneRasterRenderer::paintLines(QPainter &p, const TSceneInputs &in, const std::vector<TOverlayLine> &lines)
{
    p.setPen(Qt::NoPen);
    for (const TOverlayLine &l : lines) {
        const auto q = in.LineQuad(l);
        p.setBrush(QColor(l.colour.r, l.colour.g, l.colour.b, int(std::lround(l.colour.alpha * 255))));
        p.drawConvexPolygon(q.data(), 4);
    }
}

void TSceneRasterRenderer::updateOverlay(const TSceneInputs &in)
{
    // Grid, border, outline and dashes change with the options and the viewer's size only; the
    // traces grow with the buffer. Both live on one picture over the cells, drawn anew only
    // when the lines, the traces' place or width change, or the buffer empties.
    const QSize pixels(int(in.size.width() * in.dpr), int(in.size.height() * in.dpr));
    const bool lineDraw = in.overlay.drawMode == int(TDrawMode::LineDraw);
    const TTraceKey key = TTraceKey::From(in);
    const int to = lineDraw ? int(in.drawBuf.FDrawBufIndex) : 0;
    if (m_overlay.size() != pixels) {
        m_overlay = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_traceKey = {};
    }
    m_overlay.setDevicePixelRatio(in.dpr);
    if (!(key == m_traceKey) || to < m_traceEntries || lineDraw != m_lineDraw || !(in.overlayList.lines == m_overlayLines)) {
        m_traceKey = key;
        m_lineDraw = lineDraw;
        m_overlayLines = in.overlayList.lines;
        m_traceEntries = 0;
        m_overlay.fill(Qt::transparent);
        QPainter c(&m_overlay);
        c.setRenderHint(QPainter::Antialiasing);
        paintLines(c, in, m_overlayLines);
        m_overlayEmpty = m_overlayLines.empty();
    }
    if (to > m_traceEntries) {
        m_traceLines.clear();
        AppendTraces(in.overlay, TOverlayMetrics::From(in.overlay), in.drawBuf, m_traceEntries, to, m_traceLines);
        QPainter c(&m_overlay);
        paintLines(c, in, m_traceLines);
        m_overlayEmpty = m_overlayEmpty && m_traceLines.empty();
        m_traceEntries = to;
    }
}
