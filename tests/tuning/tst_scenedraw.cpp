// Finger samples and the XY overlay: the append rule with stroke separation and wrap, clearing,
// the position transform, line widths and marker sizes, and the overlay's geometry.

#include "DrawBuffer.h"

#include <QTest>

#include <optional>
#include <vector>

namespace {

// Braces with two values leave ts at 1000. In FrameFingers, an empty optional stands for a finger
// that is not touching.
struct Finger
{
    float x, y;
    int ts = 1000;
};
using FrameFingers = std::vector<std::optional<Finger>>;

// What the decoder does with one XY record per followed finger.
void feed(TDecodedFrame &f, TDrawBuffer &buf, const FrameFingers &fingers, int followed)
{
    // The current values move to the Prev fields before they are overwritten. In the other order
    // Prev would equal the new sample and each segment would have no length.
    for (int i = 0; i < followed; ++i) {
        const size_t k = size_t(i);
        f.PrevXPos[k] = f.XPos[k];
        f.PrevYPos[k] = f.YPos[k];
        f.PrevTouchStrength[k] = f.TouchStrength[k];
        // A list shorter than followed leaves the remaining fingers absent, so {Finger{5, 5}} with
        // followed = 2 gives one touching finger and one without touch.
        const std::optional<Finger> p = k < fingers.size() ? fingers[k] : std::nullopt;
        f.XPos[k] = p ? p->x : float(NoTouch);
        f.YPos[k] = p ? p->y : float(NoTouch);
        f.TouchStrength[k] = p ? p->ts : 0;
    }
    // Append runs once per frame, after the loop, so that one buffer entry holds the state of all
    // followed fingers.
    buf.Append(f, followed);
}

// With fullCanvas on and no origin flag set, the transform leaves coordinates as they are, so
// tests can compare line ends directly with the points they fed.
TOverlayOptions fullCanvas(int mode)
{
    TOverlayOptions o;
    o.fullCanvas = true;
    o.drawMode = mode;
    return o;
}

// Finger traces are recognised by width 4, full opacity and a colour other than white. That leaves
// out the white border (alpha 1.0), the outline (0.8), the diamond grid (0.5) and the dashes
// (width 2). It holds only while touchStrength is off, since stronger samples would be drawn wider
// than 4.
std::vector<TOverlayLine> traceLines(const TOverlayList &l)
{
    std::vector<TOverlayLine> out;
    for (const TOverlayLine &x : l.lines)
        if (x.width == 4 && x.colour.alpha == 1.0 && !(x.colour == TRgba{255, 255, 255, 1.0}))
            out.push_back(x);
    return out;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Every test builds its own buffer and options, so none depends on the order of the
// slots.
class TestSceneDraw : public QObject
{
    Q_OBJECT
private slots:
    void strokesAreSeparated();
    void fingerlessFramesOverwriteOneEntry();
    void fingerLiftsAndTouchesAgain();
    void clearWhileFingerDown();
    void wrapsAt20000();
    void absentFingersSkipped();
    void fingerColours();
    void xyPanels_data();
    void xyPanels();
    void transform_data();
    void transform();
    void lineWidth_data();
    void lineWidth();
    void markerSize_data();
    void markerSize();
    void metrics_data();
    void metrics();
    void diamondGrid_data();
    void diamondGrid();
    void borderAndOutline_data();
    void borderAndOutline();
    void activeAreaDashes();
    void indicatorMarkers();
    void relativeMarker();
    void fullBufferBuildsAllSegments();
};

// A segment needs both a previous and a current position. The frame without a finger makes the
// sample at (100, 100) start with no predecessor, so no line joins (20, 20) to it.
void TestSceneDraw::strokesAreSeparated()
{
    TDecodedFrame f;
    TDrawBuffer buf;
    feed(f, buf, {Finger{10, 10}}, 1);
    feed(f, buf, {Finger{20, 20}}, 1);
    feed(f, buf, {std::nullopt}, 1);
    feed(f, buf, {Finger{100, 100}}, 1);
    feed(f, buf, {Finger{110, 110}}, 1);
    // All five frames take an entry, including the single fingerless one that ends the first
    // stroke.
    QCOMPARE(int(buf.FDrawBufIndex), 5);
    TOverlayList list;
    BuildOverlay(fullCanvas(1), buf, list);
    const auto lines = traceLines(list);
    QCOMPARE(lines.size(), size_t(2));
    QCOMPARE(lines[0].a, QPointF(10, 10));
    QCOMPARE(lines[0].b, QPointF(20, 20));
    QCOMPARE(lines[1].a, QPointF(100, 100));
    QCOMPARE(lines[1].b, QPointF(110, 110));
}

// Before any touch, a fingerless frame does not advance the index. The touch then takes it to 1
// and the first fingerless frame after it to 2, where the next two leave it. Idle time therefore
// doesn't fill the buffer.
void TestSceneDraw::fingerlessFramesOverwriteOneEntry()
{
    TDecodedFrame f;
    TDrawBuffer buf;
    feed(f, buf, {std::nullopt}, 2);
    QCOMPARE(int(buf.FDrawBufIndex), 0);
    feed(f, buf, {Finger{5, 5}}, 2);
    feed(f, buf, {std::nullopt}, 2);
    feed(f, buf, {std::nullopt}, 2);
    feed(f, buf, {std::nullopt}, 2);
    QCOMPARE(int(buf.FDrawBufIndex), 2);
    QVERIFY(!buf.FWasValidXY);
}

// The lift lasts two frames here, and the new stroke must still start without a previous position
// instead of reaching back to (20, 10).
void TestSceneDraw::fingerLiftsAndTouchesAgain()
{
    TDecodedFrame f;
    TDrawBuffer buf;
    feed(f, buf, {Finger{10, 10}}, 1);
    feed(f, buf, {Finger{20, 10}}, 1);
    feed(f, buf, {std::nullopt}, 1);
    feed(f, buf, {std::nullopt}, 1);
    feed(f, buf, {Finger{300, 300}}, 1);
    // FDrawBufIndex is the next slot to be written, so the newest entry lies one before it. This
    // only works while the index has not just wrapped to 0.
    const TDrawBufEntry &e = buf.Entry(buf.FDrawBufIndex - 1);
    QCOMPARE(e.X[0], 300.0f);
    QCOMPARE(e.XPrev[0], DrawAbsent);
    QCOMPARE(e.YPrev[0], DrawAbsent);
}

// Clearing empties the buffer but not the decoded frame. The finger's last position survives
// there, so the next sample still gives a segment from (20, 20) to (30, 30), now held in entry 0.
void TestSceneDraw::clearWhileFingerDown()
{
    TDecodedFrame f;
    TDrawBuffer buf;
    feed(f, buf, {Finger{10, 10}}, 1);
    feed(f, buf, {Finger{20, 20}}, 1);
    buf.ClearDrawing(1500);
    QCOMPARE(int(buf.FDrawBufIndex), 0);
    QCOMPARE(buf.Entry(0).XPrev[0], DrawAbsent);
    // The argument of ClearDrawing ends up as the previous strength of entry 0.
    QCOMPARE(buf.Entry(0).TSPrev[0], 1500.0f);
    feed(f, buf, {Finger{30, 30}}, 1);
    TOverlayList list;
    BuildOverlay(fullCanvas(1), buf, list);
    const auto lines = traceLines(list);
    QCOMPARE(lines.size(), size_t(1));
    QCOMPARE(lines[0].a, QPointF(20, 20));
    QCOMPARE(lines[0].b, QPointF(30, 30));
}

// The index runs from 0 to 19999, and the 20000th append brings it back to 0. At that moment the
// overlay has no traces, just as after a clear.
void TestSceneDraw::wrapsAt20000()
{
    TDecodedFrame f;
    TDrawBuffer buf;
    for (int i = 0; i < 19999; ++i)
        feed(f, buf, {Finger{float(i % 700), 50}}, 1);
    QCOMPARE(int(buf.FDrawBufIndex), 19999);
    feed(f, buf, {Finger{1, 1}}, 1);
    QCOMPARE(int(buf.FDrawBufIndex), 0);
    TOverlayList list;
    BuildOverlay(fullCanvas(1), buf, list);
    QVERIFY(traceLines(list).empty());
}

// Finger 1 is missing between two touching fingers. The gap must neither end the loop over the
// fingers nor shift the colours: the second trace takes DrawColor[2], by finger number, not
// DrawColor[1], by order of drawing.
void TestSceneDraw::absentFingersSkipped()
{
    TDecodedFrame f;
    TDrawBuffer buf;
    feed(f, buf, {Finger{10, 10}, std::nullopt, Finger{50, 50}}, 5);
    feed(f, buf, {Finger{20, 20}, std::nullopt, Finger{60, 60}}, 5);
    TOverlayOptions o = fullCanvas(1);
    o.maxMultiTouches = 5;
    TOverlayList list;
    BuildOverlay(o, buf, list);
    const auto lines = traceLines(list);
    QCOMPARE(lines.size(), size_t(2));
    QCOMPARE(lines[0].colour, DrawColor[0]);
    QCOMPARE(lines[1].colour, DrawColor[2]);
}

void TestSceneDraw::fingerColours()
{
    QCOMPARE(DrawColor[0], (TRgba{0, 193, 0, 1.0}));
    QCOMPARE(DrawColor[1], (TRgba{2, 116, 230, 1.0}));
    QCOMPARE(DrawColor[2], (TRgba{255, 0, 128, 1.0}));
    QCOMPARE(DrawColor[3], (TRgba{192, 192, 192, 1.0}));
    QCOMPARE(DrawColor[4], (TRgba{128, 0, 255, 1.0}));
}

// Panels count from 1 and are unused when their number is above the followed fingers: with 2
// followed, panels 3 to 5 are unused.
void TestSceneDraw::xyPanels_data()
{
    QTest::addColumn<int>("followed");
    QTest::addColumn<QList<bool>>("unused");
    QTest::newRow("two") << 2 << QList<bool>{false, false, true, true, true};
    QTest::newRow("five") << 5 << QList<bool>{false, false, false, false, false};
    QTest::newRow("one") << 1 << QList<bool>{false, true, true, true, true};
}

void TestSceneDraw::xyPanels()
{
    QFETCH(int, followed);
    QFETCH(QList<bool>, unused);
    // The expected list counts from 0, hence k - 1.
    for (int k = 1; k <= 5; ++k)
        QCOMPARE(XYPanelUnused(k, followed), unused[k - 1]);
    QCOMPARE(XYPanelSilver, DrawColor[3]);
}

// Without fullCanvas, positions are squeezed between the centres of the outermost channels in use.
// With twelve Tx the margin of 1.5 cells plus half a cell puts y = 0 at 2 * 68.27 = 136.53,
// written as 4 * 1024 / 30.
void TestSceneDraw::transform_data()
{
    QTest::addColumn<bool>("full");
    QTest::addColumn<int>("corner"); // 0 none, 1 right-top, 2 right-bottom, 3 left-bottom
    QTest::addColumn<bool>("flip");
    QTest::addColumn<int>("maxTxs");
    QTest::addColumn<QPointF>("in");
    QTest::addColumn<QPointF>("out");
    // Portrait 768 x 1024: cells 76.8 x 68.2667.
    QTest::newRow("origin, full canvas") << true << 0 << false << 15 << QPointF(0, 0) << QPointF(0, 0);
    // Half a cell in from the corner: 76.8 / 2 = 38.4 across and 68.27 / 2 = 34.13 down.
    QTest::newRow("origin: first channel centre") << false << 0 << false << 15 << QPointF(0, 0) << QPointF(38.4, 1024.0 / 30);
    QTest::newRow("far corner: last channel centre") << false << 0 << false << 15 << QPointF(768, 1024) << QPointF(768 - 38.4, 1024 - 1024.0 / 30);
    // An origin on the right mirrors x: 768 - 100 = 668. An origin at the bottom mirrors y: 1024 -
    // 200 = 824. Right-bottom does both.
    QTest::newRow("right-top") << true << 1 << false << 15 << QPointF(100, 200) << QPointF(668, 200);
    QTest::newRow("right-bottom") << true << 2 << false << 15 << QPointF(100, 200) << QPointF(668, 824);
    QTest::newRow("left-bottom") << true << 3 << false << 15 << QPointF(100, 200) << QPointF(100, 824);
    // Twelve Tx in use in portrait: three rows fewer, 1.5 cells of margin top and bottom.
    QTest::newRow("twelve Tx") << false << 0 << false << 12 << QPointF(0, 0) << QPointF(38.4, 4 * 1024.0 / 30);
    // Flip alone swaps the channel counts while the resolution stays 768 x 1024: cells are 768 /
    // 15 = 51.2 by 1024 / 10 = 102.4, and the first centre is at (25.6, 51.2).
    QTest::newRow("landscape") << false << 0 << true << 15 << QPointF(0, 0) << QPointF(768.0 / 30, 1024.0 / 20);
}

void TestSceneDraw::transform()
{
    QFETCH(bool, full);
    QFETCH(int, corner);
    QFETCH(bool, flip);
    QFETCH(int, maxTxs);
    QFETCH(QPointF, in);
    QFETCH(QPointF, out);
    TOverlayOptions o;
    o.fullCanvas = full;
    o.flip = flip;
    o.maxTxs = maxTxs;
    // The corner code sets at most one of the three origin flags; 0 leaves them all off.
    o.originRightTop = corner == 1;
    o.originRightBottom = corner == 2;
    o.originLeftBottom = corner == 3;
    // The metrics are derived from the options, so they must be computed after the last option is
    // set.
    const QPointF p = OverlayTransform(o, TOverlayMetrics::From(o), in.x(), in.y());
    QVERIFY2(qAbs(p.x() - out.x()) < 1e-9 && qAbs(p.y() - out.y()) < 1e-9,
             qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
}

// With strength shown, the expected widths follow 10 * ts / tsMax, rounded and never under 4: 150
// gives 1, raised to 4, and 1500 gives 10. With it off, the width is 4 whatever the strength.
void TestSceneDraw::lineWidth_data()
{
    QTest::addColumn<bool>("strength");
    QTest::addColumn<float>("ts");
    QTest::addColumn<int>("width");
    QTest::newRow("off") << false << 1500.0f << 4;
    QTest::newRow("faint: at least 4") << true << 150.0f << 4;
    QTest::newRow("full") << true << 1500.0f << 10;
    // 10 * 1005 / 1500 = 6.7, which must come out as 7; cutting off the fraction would give 6.
    QTest::newRow("rounded") << true << 1005.0f << 7;
}

void TestSceneDraw::lineWidth()
{
    QFETCH(bool, strength);
    QFETCH(float, ts);
    QFETCH(int, width);
    TOverlayOptions o;
    o.touchStrength = strength;
    o.tsMax = 1500;
    QCOMPARE(LineWidth(o, ts), width);
}

// The same scale as for line widths but with a lower limit of 3: 150 gives 1, raised to 3, and
// 1200 gives 8. With strength off the size is 4.
void TestSceneDraw::markerSize_data()
{
    QTest::addColumn<bool>("strength");
    QTest::addColumn<float>("ts");
    QTest::addColumn<double>("size");
    QTest::newRow("off") << false << 10.0f << 4.0;
    QTest::newRow("faint: at least 3") << true << 150.0f << 3.0;
    QTest::newRow("strong") << true << 1200.0f << 8.0;
}

void TestSceneDraw::markerSize()
{
    QFETCH(bool, strength);
    QFETCH(float, ts);
    QFETCH(double, size);
    TOverlayOptions o;
    o.touchStrength = strength;
    o.tsMax = 1500;
    QCOMPARE(MarkerSize(o, ts), size);
}

// Cell sizes divide the resolution by the full 15 x 10 grid, while Nx and Ny count the channels in
// use and mx and my the unused ones. In the landscape row 15 - 12 = 3 and 10 - 8 = 2.
void TestSceneDraw::metrics_data()
{
    QTest::addColumn<bool>("flip");
    QTest::addColumn<int>("xr");
    QTest::addColumn<int>("yr");
    QTest::addColumn<int>("txs");
    QTest::addColumn<int>("rxs");
    QTest::addColumn<QList<double>>("expected"); // DWidth, DHeight, Nx, Ny, mx, my, rx, ry
    QTest::newRow("portrait") << false << 768 << 1024 << 15 << 10
                              << QList<double>{76.8, 1024.0 / 15, 10, 15, 0, 0, 30.72, 30.72 * 1024 / 768 * 0.66};
    QTest::newRow("landscape") << true << 1024 << 768 << 12 << 8
                               << QList<double>{1024.0 / 15, 76.8, 12, 8, 3, 2, 1024 / (25 * 0.75), 1024 / (25 * 0.75) * 0.75 / 0.66};
    // Against the first row only Nx, Ny, mx and my differ. Cell sizes and marker radii depend on
    // the resolution and not on how many channels are in use.
    QTest::newRow("portrait partial") << false << 768 << 1024 << 13 << 9
                                      << QList<double>{76.8, 1024.0 / 15, 9, 13, 1, 2, 30.72, 30.72 * 1024 / 768 * 0.66};
}

void TestSceneDraw::metrics()
{
    QFETCH(bool, flip);
    QFETCH(int, xr);
    QFETCH(int, yr);
    QFETCH(int, txs);
    QFETCH(int, rxs);
    QFETCH(QList<double>, expected);
    TOverlayOptions o;
    o.flip = flip;
    o.XResolution = xr;
    o.YResolution = yr;
    o.maxTxs = txs;
    o.maxRxs = rxs;
    const TOverlayMetrics m = TOverlayMetrics::From(o);
    // The order must match that of the expected column, because the loop compares by position and
    // reports a failure by index only.
    const QList<double> got{m.DWidth, m.DHeight, double(m.Nx), double(m.Ny), double(m.mx), double(m.my), m.rx, m.ry};
    for (int i = 0; i < got.size(); ++i)
        QVERIFY2(qAbs(got[i] - expected[i]) < 1e-9, qPrintable(QString::number(i)));
    QCOMPARE(m.hw, m.DWidth / 2);
    QCOMPARE(m.hh, m.DHeight / 2);
}

void TestSceneDraw::diamondGrid_data()
{
    QTest::addColumn<bool>("flip");
    QTest::addColumn<int>("lines");
    // Nx + 1 columns of diamonds, the outer two halves: (Nx - 1) * 4 + 2 + 2 edges per row.
    QTest::newRow("portrait 10 x 15") << false << (9 * 4 + 4) * 15;
    // This gives 600 lines, the same as portrait with 40 * 15, so the count cannot tell the
    // orientations apart. The corner checks in the test do, as they use the cell size of the
    // orientation.
    QTest::newRow("landscape 15 x 10") << true << (14 * 4 + 4) * 10;
}

void TestSceneDraw::diamondGrid()
{
    QFETCH(bool, flip);
    QFETCH(int, lines);
    TOverlayOptions o;
    o.flip = flip;
    o.diamondGrid = true;
    o.gestureDemo = true; // no outline
    TDrawBuffer buf;
    TOverlayList list;
    BuildOverlay(o, buf, list);
    // The four extra lines are the border. The loop below relies on the grid lines coming first in
    // the list.
    QCOMPARE(int(list.lines.size()), lines + 4);
    const TOverlayMetrics m = TOverlayMetrics::From(o);
    // Diamond corners lie on column boundaries (x multiple of DWidth) and row centres.
    for (int i = 0; i < lines; ++i) {
        const TOverlayLine &l = list.lines[size_t(i)];
        QCOMPARE(l.colour, (TRgba{128, 128, 128, 0.5}));
        for (QPointF p : {l.a, l.b}) {
            // Measured in half cells, each diamond corner must be a whole number in both
            // directions.
            const double cx = p.x() / m.hw, cy = p.y() / m.hh;
            QVERIFY(qAbs(cx - std::round(cx)) < 1e-9);
            QVERIFY(qAbs(cy - std::round(cy)) < 1e-9);
            // The outer columns are half diamonds, so no corner may lie left or right of the
            // canvas.
            QVERIFY(p.x() >= -1e-9 && p.x() <= o.XResolution + 1e-9);
        }
    }
}

// The outline is expected outside the demo whenever the channels are visible or the diamond grid
// is shown in their place.
void TestSceneDraw::borderAndOutline_data()
{
    QTest::addColumn<bool>("hide");
    QTest::addColumn<bool>("diamond");
    QTest::addColumn<bool>("demo");
    QTest::addColumn<bool>("outline");
    QTest::newRow("plain") << false << false << false << true;
    QTest::newRow("hidden channels") << true << false << false << false;
    QTest::newRow("hidden but grid shown") << true << true << false << true;
    QTest::newRow("demo") << false << false << true << false;
}

void TestSceneDraw::borderAndOutline()
{
    QFETCH(bool, hide);
    QFETCH(bool, diamond);
    QFETCH(bool, demo);
    QFETCH(bool, outline);
    TOverlayOptions o;
    o.hideChannels = hide;
    o.diamondGrid = diamond;
    o.gestureDemo = demo;
    o.maxTxs = 13;
    TDrawBuffer buf;
    TOverlayList list;
    BuildOverlay(o, buf, list);
    int border = 0, frame = 0;
    for (const TOverlayLine &l : list.lines) {
        // Border and outline are both white and differ only in alpha, 1.0 against 0.8.
        if (l.colour == TRgba{255, 255, 255, 1.0})
            ++border;
        if (l.colour == TRgba{255, 255, 255, 0.8}) {
            ++frame;
            // Two rows not in use: the outline starts one row down.
            QVERIFY(l.a.y() >= 1024.0 / 15 - 1e-9 || l.b.y() >= 1024.0 / 15 - 1e-9);
        }
    }
    QCOMPARE(border, 4);
    // The index counts from the end because a diamond grid puts a varying number of lines in
    // front. The border comes just before the outline, so its first line is 8 from the end with an
    // outline and 4 without.
    QCOMPARE(list.lines[size_t(list.lines.size() - (outline ? 8 : 4))].a, QPointF(0, 1));
    QCOMPARE(frame, outline ? 4 : 0);
}

void TestSceneDraw::activeAreaDashes()
{
    TOverlayOptions o;
    o.activeArea = true;
    TDrawBuffer buf;
    TOverlayList list;
    BuildOverlay(o, buf, list);
    std::vector<TOverlayLine> dashes;
    for (const TOverlayLine &l : list.lines)
        if (l.width == 2)
            dashes.push_back(l);
    // Portrait: Nx = 10, Ny = 15: 11 dashes on top and bottom, 16 on either side.
    QCOMPARE(dashes.size(), size_t(11 + 11 + 16 + 16));
    QCOMPARE(dashes.front().a, QPointF(38.4, 1024.0 / 30));
    // The first side has 11 dashes with 10 gaps between them, 21 equal steps over 768 - 76.8 =
    // 691.2, or about 32.9 each.
    const double step = (768 - 76.8) / 21;
    QVERIFY(qAbs(dashes.front().b.x() - (38.4 + step)) < 1e-9);
    QVERIFY(qAbs(dashes[10].b.x() - (768 - 38.4)) < 1e-9); // ends with a dash
    QCOMPARE(dashes.front().colour, (TRgba{128, 128, 128, 0.8}));
}

void TestSceneDraw::indicatorMarkers()
{
    TDecodedFrame f;
    TDrawBuffer buf;
    TOverlayOptions o = fullCanvas(2);
    TOverlayList list;
    BuildOverlay(o, buf, list);
    QVERIFY(list.markers.empty()); // empty buffer
    feed(f, buf, {Finger{100, 100}}, 2);
    BuildOverlay(o, buf, list);
    QVERIFY(list.markers.empty()); // first sample of a stroke
    // Finger 0 now has a previous sample and gets its markers. Finger 1 has just touched, so it
    // adds none; otherwise there would be eight.
    feed(f, buf, {Finger{120, 100, 150}, Finger{400, 500}}, 2);
    o.touchStrength = true;
    BuildOverlay(o, buf, list);
    QCOMPARE(list.markers.size(), size_t(4)); // finger 2 has only its first sample
    const TOverlayMetrics m = TOverlayMetrics::From(o);
    QCOMPARE(list.markers[0].centre, QPointF(120, 100));
    // A size of 4 stands for the full radius, so 3 gives three quarters: 30.72 * 3 / 4 = 23.04.
    // The inner markers divide this further, by 1.5 for the second and 3.5 for the last.
    QCOMPARE(list.markers[0].a, m.rx * 3 / 4); // faint: size factor 3
    QCOMPARE(list.markers[0].colour, DrawColor[0].withAlpha(0.3));
    QCOMPARE(list.markers[1].a, m.rx * 3 / 4 / 1.5);
    QCOMPARE(list.markers[2].colour, (TRgba{0, 0, 0, 1.0}));
    QCOMPARE(list.markers[3].colour, (TRgba{255, 255, 255, 1.0}));
    QCOMPARE(list.markers[3].b, m.ry * 3 / 4 / 3.5);
}

// In mode 3 the marker comes from relXCur and relYCur, so it appears even with an empty buffer.
// Without fullCanvas, the transform would have moved (768, 0) to (729.6, 34.13).
void TestSceneDraw::relativeMarker()
{
    TDrawBuffer buf;
    TOverlayOptions o;
    o.drawMode = 3;
    o.relXCur = 768;
    o.relYCur = 0;
    TOverlayList list;
    BuildOverlay(o, buf, list);
    QCOMPARE(list.markers.size(), size_t(4));
    QCOMPARE(list.markers[0].centre, QPointF(768, 0)); // not transformed
    QCOMPARE(list.markers[0].a, TOverlayMetrics::From(o).rx);
}

void TestSceneDraw::fullBufferBuildsAllSegments()
{
    TDecodedFrame f;
    TDrawBuffer buf;
    FrameFingers five;
    // 19999 frames are the most the buffer shows at once; one more would wrap the index to 0 and
    // leave nothing to draw.
    for (int i = 0; i < 19999; ++i) {
        five.clear();
        // The offsets of 37 and 91 per finger keep the five traces apart, and the remainders keep
        // every coordinate at zero or above.
        for (int k = 0; k < 5; ++k)
            five.push_back(Finger{float((i + 37 * k) % 760), float((i * 3 + 91 * k) % 1000)});
        feed(f, buf, five, 5);
    }
    TOverlayOptions o;
    o.drawMode = 1;
    o.maxMultiTouches = 5;
    TOverlayList list;
    BuildOverlay(o, buf, list);
    // Every entry after the first has a segment per finger.
    QCOMPARE(int(traceLines(list).size()), 19998 * 5);
}

// The tests need only a core application, without a window system. The .moc file must be included
// after this because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSceneDraw)
#include "tst_scenedraw.moc"
