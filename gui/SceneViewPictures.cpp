/*
 * Draws small pictures with QPainter from fixed pixel coordinates. PresetPicture lays floor,
 * diamonds, active area and finger marks over a dark ground in that order, so later layers cover
 * earlier ones, and then writes 2D or 3D in the corner. PresetIcon pairs that picture with the
 * grey one DisabledPicture derives from it, while DemoTexture stands apart and picks one of three
 * patterns. Nothing is cached between calls, so a caller that needs a picture often should keep
 * it.
 */
#include "SceneViewPictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace ScenePictures {

namespace {

const QColor Background(3, 0, 55);
const QColor CellA(40, 120, 200);
const QColor CellB(30, 90, 170);
const QColor Touch(220, 30, 30);
const QColor Finger1(0, 193, 0);
const QColor Finger2(2, 116, 230);

// A 5 x 4 floor seen from above.
void floor2D(QPainter &p, bool labels)
{
    const QRectF area(6, 10, 58, 46);
    // A cell is 58 / 5 = 11.6 wide and 46 / 4 = 11.5 high. It is filled one pixel short each way,
    // which leaves the background as grid lines.
    const double cw = area.width() / 5, ch = area.height() / 4;
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < 4; ++k) {
            const QRectF cell(area.left() + i * cw, area.top() + k * ch, cw - 1, ch - 1);
            const bool touched = (i == 2 || i == 3) && k == 1;
            p.fillRect(cell, touched ? Touch : ((i + k) % 2 ? CellA : CellB));
            if (labels) {
                p.setPen(QPen(Qt::white, 1));
                p.drawLine(QPointF(cell.left() + 2, cell.center().y()), QPointF(cell.right() - 2, cell.center().y()));
            }
        }
    }
}

// A 5 x 4 floor in an oblique view with columns.
void floor3D(QPainter &p, bool labels, bool heights)
{
    // For example x = 2, y = 1, h = 5 gives (10 + 20 + 4, 58 - 7 - 5) = (34, 46).
    auto project = [](double x, double y, double h) {
        // x across, y into the picture, h up.
        return QPointF(10 + x * 10 + y * 4, 58 - y * 7 - h);
    };
    // The back row comes first, so that nearer columns cover the ones behind them.
    for (int k = 3; k >= 0; --k) {
        for (int i = 0; i < 5; ++i) {
            // Heights run from 4 to 14 pixels; the cell i = 0, k = 0 gets exactly 4 because the
            // sine is zero there.
            const double h = heights ? 4 + 10 * std::abs(std::sin(i * 1.3 + k * 0.7)) : 0;
            const bool touched = i == 2 && k == 1;
            const QColor top = touched ? Touch : ((i + k) % 2 ? CellA : CellB);
            QPolygonF face{project(i, k, h), project(i + 0.9, k, h), project(i + 0.9, k + 0.9, h), project(i, k + 0.9, h)};
            // A flat floor has no front face to show.
            if (h > 0) {
                QPolygonF front{project(i, k, 0), project(i + 0.9, k, 0), project(i + 0.9, k, h), project(i, k, h)};
                p.setPen(Qt::NoPen);
                p.setBrush(top.darker(160));
                p.drawPolygon(front);
            }
            p.setPen(Qt::NoPen);
            p.setBrush(top);
            p.drawPolygon(face);
            if (labels) {
                p.setPen(QPen(Qt::white, 1));
                const QPointF c = project(i + 0.45, k + 0.45, h + 3);
                p.drawLine(c - QPointF(3, 0), c + QPointF(3, 0));
            }
        }
    }
}

void trace(QPainter &p, const QColor &c, const QPointF &from, double turn)
{
    QPainterPath path(from);
    // turn mirrors the two control points, not the end point. From (14, 30) with turn 1 they are
    // (26, 20) and (36, 44), and the curve ends at (50, 32); with -1 the bends swap.
    path.cubicTo(from + QPointF(12, -10 * turn), from + QPointF(22, 14 * turn), from + QPointF(36, 2));
    p.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap));
    // A brush left by an earlier step would fill the area under the curve.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void markers(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Finger1);
    p.drawEllipse(QPointF(24, 26), 6, 6);
    p.setBrush(Finger2);
    p.drawEllipse(QPointF(46, 40), 6, 6);
}

void diamonds(QPainter &p)
{
    // The brush is not set here, so the diamonds stay open only while the painter has none. They
    // must therefore be drawn before the markers, which leave a brush behind.
    p.setPen(QPen(QColor(255, 255, 255, 150), 1));
    for (int i = 0; i < 6; ++i) {
        // The centres run from 6 to 6 + 5 * 11.6 = 64, the edges of the flat floor's columns. With
        // 5.8 to each side the outermost tips reach 0.2 and 69.8, just inside the 70 pixels.
        const double x = 6 + i * 11.6;
        for (int k = 0; k < 4; ++k) {
            const double y = 10 + k * 11.5;
            QPolygonF d{QPointF(x, y), QPointF(x + 5.8, y + 5.75), QPointF(x, y + 11.5), QPointF(x - 5.8, y + 5.75)};
            p.drawPolygon(d);
        }
    }
}

void activeArea(QPainter &p)
{
    p.setPen(QPen(Qt::white, 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    // Three pixels inside the floor's rectangle on each side.
    p.drawRect(QRectF(9, 13, 52, 40));
}

} // namespace

QImage PresetPicture(TScenePreset preset, bool indicators)
{
    QImage img(PresetSize, PresetSize, QImage::Format_ARGB32_Premultiplied);
    img.fill(Background);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Called after the grid layers, so that the finger marks stay on top.
    const auto fingers = [&p, indicators] {
        if (indicators) {
            markers(p);
        } else {
            trace(p, Finger1, QPointF(14, 30), 1);
            trace(p, Finger2, QPointF(20, 46), -1);
        }
    };
    using P = TScenePreset;
    switch (preset) {
    case P::Minimum2D:
        floor2D(p, false);
        break;
    case P::Basic2D:
        floor2D(p, true);
        fingers();
        break;
    case P::Advanced2D:
        floor2D(p, true);
        diamonds(p);
        activeArea(p);
        fingers();
        break;
    case P::XYDrawing2D:
        p.setPen(QPen(QColor(255, 255, 255, 200), 1));
        p.drawRect(QRectF(6, 10, 58, 46));
        diamonds(p);
        activeArea(p);
        fingers();
        break;
    case P::Minimum3D:
        floor3D(p, false, false);
        break;
    case P::Basic3D:
        floor3D(p, true, true);
        break;
    case P::Advanced3D:
        floor3D(p, true, true);
        // The indicators argument changes nothing in the 3D pictures; this one has a fixed finger
        // spot.
        p.setPen(Qt::NoPen);
        p.setBrush(Finger1);
        p.drawEllipse(QPointF(36, 22), 5, 5);
        break;
    }
    // The display named in the corner.
    QFont f;
    // Pixels rather than points, so the label keeps its size at any screen resolution.
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    // Indexed by the enum's value, so the ScenePresets table must keep the enum's order.
    const bool d2 = ScenePresets[size_t(preset)].display == TDisplayMode::Display2D;
    p.drawText(QRectF(0, 56, PresetSize - 3, 14), Qt::AlignRight | Qt::AlignVCenter,
               d2 ? QStringLiteral("2D") : QStringLiteral("3D"));
    return img;
}

QImage DisabledPicture(const QImage &normal)
{
    // Without premultiplied alpha the grey can be written as it is; in the premultiplied format a
    // channel must not exceed the alpha.
    QImage img = normal.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        // Black becomes 150 and white 150 + 85 = 235, so the contrast shrinks to a third but the
        // shapes remain.
        for (int x = 0; x < img.width(); ++x) {
            // Light grey, keeping a trace of the drawing.
            const int g = 150 + qGray(line[x]) / 3;
            line[x] = qRgba(g, g, g, qAlpha(line[x]));
        }
    }
    return img;
}

QIcon PresetIcon(TScenePreset preset, bool indicators)
{
    const QImage normal = PresetPicture(preset, indicators);
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(DisabledPicture(normal)), QIcon::Disabled);
    return icon;
}

QImage DemoTexture(int index)
{
    // The pixels start undefined, so each pattern has to cover the whole image before it adds
    // details.
    QImage img(TextureWidth, TextureHeight, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Larger indexes wrap round: 4 gives the pattern of 1. A remainder that is neither 0 nor 1
    // takes the default pattern.
    switch (index % TextureCount) {
    case 0: {
        // Bands of latitude in blue and white with an orange equator: the turning is easy to see.
        QLinearGradient g(0, 0, 0, TextureHeight);
        g.setColorAt(0, QColor(10, 40, 120));
        g.setColorAt(0.5, QColor(60, 150, 230));
        g.setColorAt(1, QColor(10, 40, 120));
        p.fillRect(img.rect(), g);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 11; ++i) {
            p.setBrush(i % 2 ? QColor(255, 255, 255, 200) : QColor(255, 255, 255, 60));
            p.drawRect(QRectF(i * 50.0, 0, 25, TextureHeight));
        }
        p.setBrush(QColor(255, 140, 0));
        // Covers rows 182 to 218 and comes after the stripes, so the band is unbroken.
        p.drawRect(QRectF(0, TextureHeight / 2.0 - 18, TextureWidth, 36));
        break;
    }
    case 1: {
        // A checkerboard in green and yellow.
        const int n = 11, m = 8;
        // 11 by 8 squares of 50 pixels fill 550 x 400 exactly; another texture size needs other
        // counts.
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < m; ++k)
                p.fillRect(QRectF(i * 50.0, k * 50.0, 50, 50), (i + k) % 2 ? QColor(30, 150, 60) : QColor(240, 220, 60));
        break;
    }
    default: {
        // Red with white spots on a radial glow.
        QRadialGradient g(TextureWidth / 2.0, TextureHeight / 2.0, TextureWidth / 1.5);
        g.setColorAt(0, QColor(255, 90, 70));
        g.setColorAt(1, QColor(120, 0, 20));
        p.fillRect(img.rect(), g);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (int i = 0; i < 40; ++i) {
            // Fixed steps instead of random numbers give the same spots each time. Four steps of
            // 137.5 make 550, so x repeats as 0, 137.5, 275 and 412.5, and the spots stand in four
            // columns; those at 0 are cut by the left edge.
            const double x = std::fmod(i * 137.5, double(TextureWidth));
            const double y = std::fmod(i * 91.3 + 20, double(TextureHeight));
            p.drawEllipse(QPointF(x, y), 14, 14);
        }
        break;
    }
    }
    return img;
}

} // namespace ScenePictures
