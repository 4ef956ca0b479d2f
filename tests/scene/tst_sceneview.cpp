// The channel scene on screen: the rendered 2D grid lies on the overlay's cells in both
// orientations, a touched cell is red, a channel not in use is absent, a full draw buffer
// renders, and the 150 cells are readable through accessibility.

#include "AboutDialog.h"
#include "FakeHidBackend.h"
#include "SceneGLRenderer.h"
#include "SceneView.h"
#include "TuningSession.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

namespace {

// All three bounds must hold, so white label pixels and greys fail on green and blue however
// bright their red is.
bool reddish(QRgb c) { return qRed(c) > 140 && qGreen(c) < 60 && qBlue(c) < 60; }
// Accepts red 1 to 5, green 0 to 2 and blue 53 to 57, so a rounding step in the renderer does not
// matter. Green needs no qAbs because it cannot go below 0.
bool background(QRgb c) { return qAbs(qRed(c) - 3) <= 2 && qGreen(c) <= 2 && qAbs(qBlue(c) - 55) <= 2; }

// Counts the paint events delivered to the object it is installed on as an event filter.
struct PaintCounter : QObject
{
    int count = 0;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        // The base implementation returns false, so the paint event still reaches the widget and
        // counting does not suppress the drawing.
        return QObject::eventFilter(o, e);
    }
};

} // namespace

// Qt Test runs each private slot as a test, feeds it the rows of the slot with the same name plus
// _data, and calls init and cleanup around every row. One object serves the whole run, so its
// members outlive a single test.
class TestSceneView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void grid2DOnOverlayCells_data();
    void grid2DOnOverlayCells();
    void channelsInUseOnOverlayCells_data();
    void channelsInUseOnOverlayCells();
    void fullDrawBufferRenders();
    void labelsRender3D();
    void accessibleCells();
    void newContextAfterReparenting();
    void repaintsOnlyWhenTheSceneChanged();
    void demoObjectRenders_data();
    void demoObjectRenders();
    void renderersAndTheirChoice();
    void aboutBoxNamesTheRenderer();

private:
    // The session takes a raw pointer to the backend and the view a reference to the session, so
    // the declaration order runs from the one depended on to the dependent.
    std::unique_ptr<FakeHidBackend> m_backend;
    std::unique_ptr<TTuningSession> m_session;
    std::unique_ptr<TSceneView> m_view;
    TCellMatrix m_select{};
    // Indexed [Tx][Rx]; true takes that channel out of the picture.
    TCellMatrix m_disabled{};
};

// Builds a new backend, session and view for each row, so frame data, display mode and window size
// never carry over from one test to the next.
void TestSceneView::init()
{
    m_backend = std::make_unique<FakeHidBackend>();
    m_session = std::make_unique<TTuningSession>(QString(), m_backend.get());
    m_view = std::make_unique<TSceneView>(*m_session);
    // Unlike the objects above, the matrices are plain members that survive between rows; a cell
    // disabled by one test would still be disabled in the next without this.
    m_select = {};
    m_disabled = {};
    // The scene is given addresses, so the tests write straight into the frame and the matrices
    // and then refresh the view.
    m_view->Scene().SetSources({&m_session->Frame, &m_select, &m_disabled, nullptr, nullptr});
    TStreamRequest &q = m_session->Request;
    q.CSActive = q.ProxActive = q.TouchActive = true;
}

void TestSceneView::cleanup()
{
    // Destroyed in reverse order of creation: the view refers to the session, and the session was
    // given the backend's pointer.
    m_view.reset();
    m_session.reset();
    m_backend.reset();
}

// Both sizes give 50 by 50 pixel cells on the 15 by 10 grid: 500/10 and 750/15 in portrait, 750/15
// and 500/10 in landscape.
void TestSceneView::grid2DOnOverlayCells_data()
{
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<QSize>("size");
    QTest::newRow("portrait") << false << QSize(500, 750);
    QTest::newRow("landscape") << true << QSize(750, 500);
}

void TestSceneView::grid2DOnOverlayCells()
{
    QFETCH(bool, landscape);
    QFETCH(QSize, size);
    TSceneModel &scene = m_view->Scene();
    // Both flags are set before SetDisplay because the view direction is checked straight after
    // it.
    scene.FFlip = landscape;
    scene.SwitchXY = landscape;
    scene.SetDisplay(TDisplayMode::Display2D);
    QCOMPARE(scene.FViewDir, landscape ? TViewDirection::vdNorth : TViewDirection::vdWest);
    m_view->resize(size);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));

    const int touchedT = 4, touchedR = 6, goneT = 9, goneR = 2;
    // Frame arrays are flat with ten Rx per Tx, so Tx 4, Rx 6 is index 46. The matrices are
    // indexed by Tx and Rx directly.
    m_session->Frame.FTouchBools[size_t(touchedT * 10 + touchedR)] = true;
    m_disabled[goneT][goneR] = true;
    m_session->Run.FIsStreaming = true; // the session settles its device state on start
    m_view->refresh();
    const QImage img = m_view->grabFramebuffer();
    QCOMPARE(img.size(), size);

    // The overlay's cell of (t, r): columns are Tx in landscape, Rx in portrait.
    const double cw = size.width() / (landscape ? 15.0 : 10.0);
    const double ch = size.height() / (landscape ? 10.0 : 15.0);
    // For Tx 4, Rx 6 this gives left 200, top 300 in landscape and left 300, top 200 in portrait.
    auto overlayCell = [&](int t, int r) {
        const int col = landscape ? t : r, row = landscape ? r : t;
        return QRectF(col * cw, row * ch, cw, ch);
    };
    // First, touched and last index on both axes: a wrong offset shows at the first cell and a
    // wrong scale grows towards the last.
    for (int t : {0, touchedT, 14}) {
        for (int r : {0, touchedR, 9}) {
            const QRectF want = overlayCell(t, r);
            const QRectF got = m_view->CellRect(t, r);
            QVERIFY2(qAbs(got.left() - want.left()) < 0.5 && qAbs(got.right() - want.right()) < 0.5
                         && qAbs(got.top() - want.top()) < 0.5 && qAbs(got.bottom() - want.bottom()) < 0.5,
                     qPrintable(QStringLiteral("cell %1,%2 got %3 %4 %5 %6").arg(t).arg(r).arg(got.left()).arg(got.top()).arg(got.right()).arg(got.bottom())));
        }
    }

    // The touched cell is red right up to its overlay boundaries and not beyond them.
    const QRectF red = overlayCell(touchedT, touchedR);
    // In portrait the cell spans x 300 to 350 and y 200 to 250. The probes at x 303 and 346 must
    // be red and those at 296 and 353 must not, which leaves a few pixels of slack at each edge.
    // QRectF's right and bottom are left plus width and top plus height, without QRect's minus
    // one.
    const int cx = int(red.center().x()), cy = int(red.center().y());
    QVERIFY(reddish(img.pixel(cx, cy)));
    QVERIFY(reddish(img.pixel(int(red.left()) + 3, cy + 5)));
    QVERIFY(reddish(img.pixel(int(red.right()) - 4, cy + 5)));
    QVERIFY(reddish(img.pixel(cx + 5, int(red.top()) + 3)));
    QVERIFY(reddish(img.pixel(cx + 5, int(red.bottom()) - 4)));
    QVERIFY(!reddish(img.pixel(int(red.left()) - 4, cy + 5)));
    QVERIFY(!reddish(img.pixel(int(red.right()) + 3, cy + 5)));
    QVERIFY(!reddish(img.pixel(cx + 5, int(red.top()) - 4)));
    QVERIFY(!reddish(img.pixel(cx + 5, int(red.bottom()) + 3)));

    // The overlay's white border runs along the viewer's edges, over the scene.
    QVERIFY(qGray(img.pixel(size.width() / 2, 1)) > 200);
    QVERIFY(qGray(img.pixel(0, size.height() / 2)) > 200);

    // The channel not in use shows the background; its neighbour does not.
    const QRectF gone = overlayCell(goneT, goneR);
    QVERIFY(background(img.pixel(gone.center().toPoint())));
    // Checking the neighbour as well rules out an empty picture, which would pass the background
    // check alone.
    QVERIFY(!background(img.pixel(overlayCell(goneT, goneR + 1).center().toPoint())));
}

void TestSceneView::channelsInUseOnOverlayCells_data()
{
    QTest::addColumn<bool>("landscape");
    QTest::newRow("portrait") << false;
    QTest::newRow("landscape") << true;
}

void TestSceneView::channelsInUseOnOverlayCells()
{
    QFETCH(bool, landscape);
    // 12 Tx x 8 Rx in use: the overlay centres them with margins of half cells.
    m_session->ChannelMatrix.SetTotals(12, 8);
    m_session->FMaxTxs = 12;
    m_session->FMaxRxs = 8;
    const QSize size = landscape ? QSize(750, 500) : QSize(500, 750);
    m_view->resize(size);
    TSceneModel &scene = m_view->Scene();
    scene.FFlip = landscape;
    scene.SwitchXY = landscape;
    // The matrix has its own orientation, which has to match the scene's two flags.
    m_session->ChannelMatrix.SetView(landscape);
    scene.SetDisplay(TDisplayMode::Display2D);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    // The image is dropped; the grab is there to force a paint before the overlay metrics are
    // read.
    m_view->grabFramebuffer();
    const TOverlayMetrics m = TOverlayMetrics::From(m_view->Overlay());
    QCOMPARE(m.Nx, landscape ? 12 : 8);
    // Factors from overlay units to widget pixels, one per axis.
    const double sx = size.width() / double(m_view->Overlay().XResolution);
    const double sy = size.height() / double(m_view->Overlay().YResolution);
    // The corner cells of the 12 by 8 area; together they pin down both the margins and the cell
    // size.
    for (int t : {0, 11}) {
        for (int r : {0, 7}) {
            const int col = landscape ? t : r, row = landscape ? r : t;
            // The margin in overlay units comes first, then whole cells, and only the sum is
            // scaled to pixels. With Tx 11 in landscape, left is (mx * hw + 11 * DWidth) * sx.
            const QRectF want((m.mx * m.hw + col * m.DWidth) * sx, (m.my * m.hh + row * m.DHeight) * sy, m.DWidth * sx,
                              m.DHeight * sy);
            const QRectF got = m_view->CellRect(t, r);
            QVERIFY2(qAbs(got.left() - want.left()) < 0.5 && qAbs(got.top() - want.top()) < 0.5
                         && qAbs(got.width() - want.width()) < 0.5 && qAbs(got.height() - want.height()) < 0.5,
                     qPrintable(QStringLiteral("cell %1,%2 at %3,%4").arg(t).arg(r).arg(got.left()).arg(got.top())));
        }
    }
}

void TestSceneView::fullDrawBufferRenders()
{
    TSceneModel &scene = m_view->Scene();
    scene.SetDisplay(TDisplayMode::Display2D);
    scene.SetDrawMode(TDrawMode::LineDraw);
    m_session->Run.MaxMultiTouches = 5;
    TDecodedFrame &f = m_session->Frame;
    // Stops one sample short of WrapAt, so the buffer is as full as it gets without wrapping; the
    // index check after the loop confirms it.
    for (int i = 0; i < TDrawBuffer::WrapAt - 1; ++i) {
        for (size_t k = 0; k < 5; ++k) {
            // The old position is saved before it is overwritten, so each appended frame holds
            // both ends of a stroke.
            f.PrevXPos[k] = f.XPos[k];
            f.PrevYPos[k] = f.YPos[k];
            // Finger 1 runs along a horizontal line in the upper third, the others below.
            f.XPos[k] = k == 0 ? float(100 + i % 500) : float((i + 37 * int(k)) % 760);
            // Finger 1 stays at y 300 while its x sweeps 100 to 599 again and again. The other
            // fingers keep to y 600 to 999, so their traces do not cover its line.
            f.YPos[k] = k == 0 ? 300.0f : float(600 + (3 * i + 91 * int(k)) % 400);
        }
        m_view->appendFrame();
    }
    QCOMPARE(int(m_view->DrawBuf().FDrawBufIndex), TDrawBuffer::WrapAt - 1);
    m_view->resize(500, 750);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    const QImage img = m_view->grabFramebuffer();
    // Finger 1's green trace on its line (x 200 of 768, y 300 of 1024 in the active area).
    const TOverlayOptions &o = m_view->Overlay();
    // The probe is x 350, y 300, inside finger 1's sweep. It goes from touch coordinates to
    // overlay units and then to widget pixels.
    const QPointF at = m_view->OverlayToWidget(OverlayTransform(o, TOverlayMetrics::From(o), 350, 300));
    const QRgb c = img.pixel(at.toPoint());
    QVERIFY2(qGreen(c) > 150 && qRed(c) < 80 && qBlue(c) < 80, qPrintable(QString::number(c, 16)));
}

void TestSceneView::labelsRender3D()
{
    TSceneModel &scene = m_view->Scene();
    // Every cell gets the same three-digit count before either grab, so the two images differ only
    // by the text display setting.
    for (auto &v : m_session->Frame.FCurrentChs)
        v = 888;
    m_view->resize(500, 750);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    scene.SetDisplay(TDisplayMode::Display2D);
    m_session->Run.FIsStreaming = true; // the session settles its device state on start
    m_view->refresh();
    const QImage plain = m_view->grabFramebuffer();
    scene.SetTextDisplay(TTextDisplay::Counts);
    m_session->Run.FIsStreaming = true; // the session settles its device state on start
    m_view->refresh();
    const QImage labelled = m_view->grabFramebuffer();
    // White label pixels appear inside a cell.
    const QRect cell = m_view->CellRect(7, 5).toAlignedRect();
    int white = 0, whiteBefore = 0;
    for (int y = cell.top(); y < cell.bottom(); ++y) {
        for (int x = cell.left(); x < cell.right(); ++x) {
            // The comparison adds 1 for a bright pixel and 0 otherwise.
            white += qGray(labelled.pixel(x, y)) > 200;
            whiteBefore += qGray(plain.pixel(x, y)) > 200;
        }
    }
    // Without labels the cell must hold no bright pixel at all, otherwise the count below would
    // not prove that text was drawn.
    QCOMPARE(whiteBefore, 0);
    QVERIFY(white > 20);
}

void TestSceneView::accessibleCells()
{
    TSceneModel &scene = m_view->Scene();
    m_view->resize(750, 500);
    scene.FFlip = true;
    scene.SwitchXY = true;
    scene.SetDisplay(TDisplayMode::Display2D);
    scene.SetTextDisplay(TTextDisplay::Counts);
    m_session->Frame.FCurrentChs[size_t(3 * 10 + 7)] = 1234;
    m_session->Frame.FTouchBools[size_t(3 * 10 + 7)] = true;
    m_session->Frame.FProxBools[size_t(3 * 10 + 8)] = true;
    m_disabled[0][0] = true;
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_session->Run.FIsStreaming = true; // the session settles its device state on start
    m_view->refresh();

    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(m_view.get());
    QVERIFY(iface);
    // 15 Tx by 10 Rx. The disabled cell still counts as a child and is only marked invisible, so
    // child indices stay Tx * 10 + Rx.
    QCOMPARE(iface->childCount(), 150);
    QAccessibleInterface *cell = iface->child(3 * 10 + 7);
    QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("Tx 3 Rx 7"));
    QCOMPARE(cell->text(QAccessible::Value), QStringLiteral("1234"));
    QCOMPARE(cell->text(QAccessible::Description), QStringLiteral("touch"));
    QCOMPARE(iface->child(3 * 10 + 8)->text(QAccessible::Description), QStringLiteral("prox"));
    QVERIFY(iface->child(0)->state().invisible);
    QVERIFY(!cell->state().invisible);
    QCOMPARE(iface->indexOfChild(cell), 37);
    const QRect r = cell->rect();
    // Compares pointers, so the view must hand out the same interface object for a cell each time.
    // Both rect and childAt work in screen coordinates.
    QCOMPARE(iface->childAt(r.center().x(), r.center().y()), cell);
    // Landscape: Tx 3 is the fourth column, Rx 7 the eighth row.
    const QPoint local = m_view->mapFromGlobal(r.center());
    // Cells are 50 pixels wide and high here, so a centre near (174, 374) divides to 3.48 and 7.48
    // and truncates to column 3, row 7.
    QCOMPARE(int(local.x() / 50.0), 3);
    QCOMPARE(int(local.y() / 50.0), 7);
}

void TestSceneView::newContextAfterReparenting()
{
    // GL objects are freed while their context is current.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("without a current context")));
    TSceneModel &scene = m_view->Scene();
    scene.SetDisplay(TDisplayMode::Display2D);
    scene.SetTextDisplay(TTextDisplay::Counts);
    m_view->resize(500, 750);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_session->Frame.FTouchBools[size_t(2 * 10 + 3)] = true;
    m_session->Run.FIsStreaming = true; // the session settles its device state on start
    m_view->refresh();
    m_view->grabFramebuffer();

    // A new top-level window: the old context goes, the GL objects are made again.
    QWidget host;
    host.resize(500, 750);
    m_view->setParent(&host);
    m_view->move(0, 0);
    host.show();
    // setParent hides a widget, so showing the host alone would leave the view invisible.
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    m_session->Frame.FTouchBools[size_t(2 * 10 + 3)] = true;
    m_view->refresh();
    const QImage img = m_view->grabFramebuffer();
    QVERIFY(reddish(img.pixel(m_view->CellRect(2, 3).center().toPoint())));
    QVERIFY(!reddish(img.pixel(m_view->CellRect(2, 4).center().toPoint())));
    // A QWidget deletes its children, and host is destroyed at the end of this scope. Detaching
    // the view leaves m_view as its only owner.
    m_view->setParent(nullptr);
}

void TestSceneView::repaintsOnlyWhenTheSceneChanged()
{
    TSceneModel &scene = m_view->Scene();
    scene.SetDisplay(TDisplayMode::Display2D);
    // Counts must be on display, otherwise the changed count further down would not alter the
    // picture.
    scene.SetTextDisplay(TTextDisplay::Counts);
    m_view->resize(500, 750);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_session->Run.FIsStreaming = true;
    PaintCounter paints;
    m_view->installEventFilter(&paints);
    // Update requests are posted: each refresh's repaint, if any, is done once they are handled.
    auto refreshAndPaint = [this] {
        m_view->refresh();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    refreshAndPaint();
    const int first = paints.count;
    // The first refresh may bring more than one paint, so the later checks count from this value
    // rather than from a fixed number.
    QVERIFY(first >= 1);
    refreshAndPaint();
    refreshAndPaint();
    QCOMPARE(paints.count, first); // same counts, same picture
    // Index 17 is Tx 1, Rx 7, and index 40 below is Tx 4, Rx 0. Each change must cost exactly one
    // repaint.
    m_session->Frame.FCurrentChs[17] = 1234;
    refreshAndPaint();
    QCOMPARE(paints.count, first + 1); // a label changed
    m_session->Frame.FTouchBools[40] = true;
    refreshAndPaint();
    QCOMPARE(paints.count, first + 2); // a colour changed
    // A new finger sample in the draw buffer.
    scene.SetDrawMode(TDrawMode::LineDraw);
    refreshAndPaint();
    // Switching the draw mode may itself repaint, so a new baseline is taken before the sample is
    // added.
    const int drawing = paints.count;
    m_session->Frame.XPos[0] = 300;
    m_session->Frame.YPos[0] = 400;
    m_view->appendFrame();
    refreshAndPaint();
    QCOMPARE(paints.count, drawing + 1);
    // With nothing appended since, the filled draw buffer alone must not cause another repaint.
    refreshAndPaint();
    QCOMPARE(paints.count, drawing + 1);
}

void TestSceneView::demoObjectRenders_data()
{
    QTest::addColumn<bool>("textured");
    QTest::newRow("sphere") << true;
    QTest::newRow("cube") << false;
}

void TestSceneView::demoObjectRenders()
{
    QFETCH(bool, textured);
    TSceneModel &scene = m_view->Scene();
    TGestureDemo &demo = m_view->Demo();
    QVERIFY(m_view->DemoMaterialOk(0));
    QVERIFY(m_view->DemoMaterialOk(2));
    // An index that must be refused shows that the check does not simply return true.
    QVERIFY(!m_view->DemoMaterialOk(3));
    scene.SetDisplay(TDisplayMode::Display2D);
    // The argument picks the sphere or the cube. Calling it again with the same value at the end
    // switches the demo off.
    demo.Toggle(textured);
    scene.GestureDemo = true;
    m_view->resize(750, 500);
    // Called after each change of GestureDemo, here and when the demo is switched off.
    scene.ApplyViewDirection();
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    // Where the object's centre lands on the viewer.
    const QVector3D c = m_view->ViewProjection().map(m_view->DemoObjectMatrix().map(QVector3D(0, 0, 0)));
    const QPoint centre(int((c.x() + 1) / 2 * m_view->width()), int((1 - c.y()) / 2 * m_view->height()));
    QVERIFY(QRect(0, 0, 750, 500).contains(centre));
    const QImage img = m_view->grabFramebuffer();
    const QRgb shown = img.pixel(centre);
    QVERIFY(!background(shown));
    if (textured) {
        // Lib0 is blue and white, never the grey of the floor or the cube.
        QVERIFY2(qBlue(shown) > qRed(shown) + 40, qPrintable(QString::number(shown, 16)));
    } else {
        // Nearly equal red and green with a bright grey value tell the cube from the dark blue
        // background.
        QVERIFY2(qAbs(qRed(shown) - qGreen(shown)) < 12 && qGray(shown) > 140, qPrintable(QString::number(shown, 16)));
    }
    // Gone with the demo.
    demo.Toggle(textured);
    scene.GestureDemo = false;
    scene.ApplyViewDirection();
    QVERIFY(img != m_view->grabFramebuffer());
}

void TestSceneView::renderersAndTheirChoice()
{
    // 2D draws on the raster backing store; 3D and the demo through GL; both show the same grid.
    TSceneModel &scene = m_view->Scene();
    scene.FFlip = scene.SwitchXY = true;
    scene.SetDisplay(TDisplayMode::Display2D);
    scene.SetTextDisplay(TTextDisplay::Counts);
    m_view->resize(750, 500);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_session->Frame.FTouchBools[size_t(4 * 10 + 6)] = true;
    m_session->Run.FIsStreaming = true;
    m_view->refresh();
    QVERIFY(!m_view->UsesGL());
    const QImage raster = m_view->grabFramebuffer();
    // No refresh or data change happens between the two grabs, so any difference comes from the
    // renderer.
    m_view->SetRendererChoice(TSceneView::TRendererChoice::GL);
    QVERIFY(m_view->UsesGL());
    const QImage gl = m_view->grabFramebuffer();
    QCOMPARE(raster.size(), gl.size());
    // Cell centres: the same colour from both renderers (labels and edges aside).
    for (int t = 0; t < 15; ++t) {
        for (int r = 0; r < 10; ++r) {
            const QRectF cell = m_view->CellRect(t, r);
            // Sampled 15% in from the top left corner, 7.5 pixels into a 50-pixel cell, which
            // avoids both the border and the label in the middle.
            const QPoint at = (cell.topLeft() + QPointF(cell.width() * 0.15, cell.height() * 0.15)).toPoint();
            const QRgb a = raster.pixel(at), b = gl.pixel(at);
            QVERIFY2(qAbs(qRed(a) - qRed(b)) <= 2 && qAbs(qGreen(a) - qGreen(b)) <= 2 && qAbs(qBlue(a) - qBlue(b)) <= 2,
                     qPrintable(QStringLiteral("Tx %1 Rx %2: %3 vs %4").arg(t).arg(r).arg(a, 0, 16).arg(b, 0, 16)));
        }
    }
    // Two equally blank images would also agree, so the touched cell must be red as well.
    QVERIFY(reddish(gl.pixel(m_view->CellRect(4, 6).center().toPoint())));
    // Back to Auto first, so that GL in 3D follows from the display mode and not from the forced
    // choice.
    m_view->SetRendererChoice(TSceneView::TRendererChoice::Auto);
    scene.SetDisplay(TDisplayMode::Display3D);
    QVERIFY(m_view->UsesGL());
}

void TestSceneView::aboutBoxNamesTheRenderer()
{
    const QString renderer = TSceneGLRenderer::RendererString();
    QVERIFY(!renderer.isEmpty());
    // Xvfb has no GPU: Mesa renders in software.
    QVERIFY2(TSceneGLRenderer::SoftwareRendering(), qPrintable(renderer));
    // These two calls judge only the string passed in, so they give the same result on any
    // machine.
    QVERIFY(TSceneGLRenderer::IsSoftware(QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)")));
    QVERIFY(!TSceneGLRenderer::IsSoftware(QStringLiteral("Mesa Intel(R) UHD Graphics 620 (KBL GT2)")));
    TAboutDialog about(QStringLiteral("Korvan TPX7XX-G200"), QStringLiteral("V0.1.0.0"), QStringLiteral("https://x.example"));
    // The dialog is never shown, so isVisible would be false in both states; isHidden reports the
    // label's own setting.
    QVERIFY(about.RendererLabel->isHidden());
    about.SetRenderer(renderer, true);
    QCOMPARE(about.RendererLabel->text(), QStringLiteral("Graphics: %1 (software rendering)").arg(renderer));
    QVERIFY(!about.RendererLabel->isHidden());
}

// Supplies main with the application object. The moc output is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(TestSceneView)
#include "tst_sceneview.moc"
