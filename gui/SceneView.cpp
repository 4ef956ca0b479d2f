/*
 * Decides when the scene needs a new picture and has it drawn. refresh passes the stream state to
 * the scene model and compares the resulting cells and overlay values with those kept from last
 * time; a difference raises m_changed and asks Qt for a paint. paintEvent then gathers the
 * options, the overlay list and the matrices into one input struct, hands it to the raster or the
 * GL renderer, and draws the markers on top itself. A turn goes to the model first and then to the
 * channel matrix, whose signal brings the new camera target back here.
 */
#include "SceneView.h"

#include "SceneAccessible.h"
#include "SceneGLRenderer.h"
#include "SceneRasterRenderer.h"
#include "SceneViewPictures.h"
#include "TuningSession.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

TSceneView::TSceneView(TTuningSession &session, QWidget *parent)
    : QWidget(parent),
      m_session(session),
      m_raster(std::make_unique<TSceneRasterRenderer>())
{
    InstallSceneAccessibility();
    setObjectName(QStringLiteral("SceneView"));
    setAccessibleName(QStringLiteral("Channel scene"));
    // Every paint covers the whole viewer.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(100, 100);
    // The model gets addresses inside the session and m_session is a reference, so the session
    // must outlive this view.
    m_scene.SetSources({&session.Frame, &session.ChannelMatrix.GridSelect(), &session.ChannelMatrix.GridFinalDisabled(),
                        &session.ChannelMatrix.GridRowCol(), &session.ChannelMatrix.GridColRow()});
    connect(&m_scene, &TSceneModel::viewChanged, this, &TSceneView::invalidate);
    // The target over the centre of the channels in use. The projection here makes the 2D grid
    // fill the viewer by itself, so no scene scale or screen-resolution shift is added.
    connect(&session.ChannelMatrix, &TChannelMatrix::viewExtentChanged, this, [this](int txs, int rxs) {
        // FFlip is read when the signal arrives, so the model must have turned before the matrix
        // is told.
        const QPointF t = TChannelMatrix::CameraTarget(txs, rxs, 1.0, m_scene.FFlip, 96);
        m_scene.SetTarget(float(t.x()), float(t.y()));
        invalidate();
    });
    connect(&m_scene, &TSceneModel::clearDrawingRequested, this, &TSceneView::ClearDrawing);
    m_scene.Demo = &m_demo;
}

// Defined here because the unique_ptr members need the complete renderer types, which the header
// only forward declares.
TSceneView::~TSceneView() = default;

void TSceneView::invalidate()
{
    // update() only queues a paint, so several calls before the next paint merge into one. The
    // flag stays up until paintEvent has passed it on.
    m_changed = true;
    update();
}

bool TSceneView::UsesGL() const
{
    // One condition is enough: a 2D display with a visible demo cube still goes through GL.
    // paintEvent asks anew each time, so the renderer can change between two paints.
    return m_choice == TRendererChoice::GL || m_scene.Display() == TDisplayMode::Display3D || m_scene.GestureDemo
           || m_demo.sphereVisible || m_demo.cubeVisible;
}

QImage TSceneView::grabFramebuffer()
{
    // grab() runs paintEvent at once, and the raised flag keeps the renderer from treating the
    // scene as unchanged.
    m_changed = true;
    return grab().toImage();
}

void TSceneView::refresh()
{
    const TStreamRequest &q = m_session.Request;
    // The stream flags go in before the redraw, so that it runs with the flags of this moment.
    m_scene.Streams = {m_session.Run.FIsStreaming, q.CSActive, q.LTAActive, q.DeltaActive, q.ProxActive, q.TouchActive};
    m_scene.BeginUpdate();
    m_scene.Redraw();
    m_scene.EndUpdate();
    // Counts that hold still and a canvas without new samples need no new picture.
    if (!takeShown())
        return;
    invalidate();
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

// Compares and stores in one pass, so a second call straight after the first returns false. It
// does not stop at the first difference: the cells after it would keep old entries and count as
// changes next time.
bool TSceneView::takeShown()
{
    bool changed = false;
    for (int t = 0; t < GridTxCount; ++t) {
        for (int r = 0; r < GridRxCount; ++r) {
            const TSceneCell &c = m_scene.Cell(t, r);
            ShownCell now{c.colour, c.height, c.boxVisible, c.labelVisible, c.textLength, c.text};
            // The cells lie transmitter by transmitter: t = 2, r = 3 is entry 2 * GridRxCount + 3.
            ShownCell &shown = m_shownCells[size_t(t * GridRxCount + r)];
            if (!(now == shown)) {
                shown = now;
                changed = true;
            }
        }
    }
    const TDecodedFrame &f = m_session.Frame;
    // The draw buffer is judged by its epoch and index alone; its samples are not compared.
    const ShownOverlay overlay{m_drawBuf.Epoch(), m_drawBuf.FDrawBufIndex, int(m_scene.DrawMode()), f.RelXCur, f.RelYCur,
                               f.TSMax};
    if (!(overlay == m_shownOverlay)) {
        m_shownOverlay = overlay;
        changed = true;
    }
    return changed;
}

void TSceneView::appendFrame()
{
    // No paint is asked for here. The next refresh notices the samples when the buffer's epoch or
    // index has moved.
    m_drawBuf.Append(m_session.Frame, m_session.Run.MaxMultiTouches);
}

void TSceneView::ClearDrawing()
{
    m_drawBuf.ClearDrawing(m_session.Frame.TSMax);
    invalidate();
}

void TSceneView::rotateLeft()
{
    // The model must turn first, because the next line passes on the orientation it has then.
    m_scene.RotateLeft();
    m_session.ChannelMatrix.SetView(m_scene.FFlip);
}

void TSceneView::rotateRight()
{
    m_scene.RotateRight();
    m_session.ChannelMatrix.SetView(m_scene.FFlip);
}

bool TSceneView::followSwitchXY(bool on)
{
    // An unchanged orientation leaves the matrix and the picture alone.
    if (!m_scene.FollowSwitchXY(on))
        return false;
    m_session.ChannelMatrix.SetView(m_scene.FFlip);
    invalidate();
    return true;
}

QMatrix4x4 TSceneView::ViewProjection() const
{
    // A viewer of zero height would divide by zero, so it counts as square.
    const double aspect = height() > 0 ? double(width()) / height() : 1.0;
    QMatrix4x4 p;
    p.perspective(float(m_scene.FieldOfViewY(aspect)), float(aspect), 0.1f, 4000.0f);
    const TVec3 t = m_scene.Target(), o = m_scene.CameraOffset();
    const QVector3D eye(t.x + o.x, t.y + o.y, t.z + o.z);
    // Screen-up is the horizontal direction the camera looks in: the same as world up for an
    // oblique camera, and still defined for the near-vertical 2D cameras.
    QVector3D up(-o.x, 0, -o.z);
    // A camera exactly above its target has no horizontal direction, and lookAt needs an up vector
    // that is not zero; the far side (-z) becomes the top.
    if (up.lengthSquared() == 0)
        up = QVector3D(0, 0, -1);
    QMatrix4x4 v;
    v.lookAt(eye, QVector3D(t.x, t.y, t.z), up.normalized());
    // The view is applied to a point first, then the projection.
    return p * v;
}

QRectF TSceneView::CellRect(int t, int r) const
{
    const TSceneCell &c = m_scene.Cell(t, r);
    const QMatrix4x4 vp = ViewProjection();
    // The height may be negative, so its size counts: centre 2 and height -6 give a top at 5.
    const float top = c.centreY + std::abs(c.height) / 2;
    // Start values beyond any pixel, so that the first corner replaces all four.
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (float dx : {-1.0f, 1.0f}) {
        for (float dz : {-1.0f, 1.0f}) {
            const QVector3D n = vp.map(QVector3D(c.x + dx, top, c.z + dz));
            // map() has already divided by w, so the viewer spans -1 to 1. In a width of 400, x =
            // 0 lands at pixel 200; y is turned over because widget pixels count downwards.
            const double px = (n.x() + 1) / 2 * width(), py = (1 - n.y()) / 2 * height();
            x0 = std::min(x0, px), x1 = std::max(x1, px);
            y0 = std::min(y0, py), y1 = std::max(y1, py);
        }
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

QPointF TSceneView::OverlayToWidget(QPointF p) const
{
    // A resolution not yet set counts as 1 to avoid dividing by zero. The mapping must stay equal
    // to the one in TSceneInputs, or the markers would slip off the traces: x = 512 of 1024 on a
    // width of 300 gives 150 in both.
    const double xr = m_overlay.XResolution > 0 ? m_overlay.XResolution : 1;
    const double yr = m_overlay.YResolution > 0 ? m_overlay.YResolution : 1;
    return {p.x() * width() / xr, p.y() * height() / yr};
}

bool TSceneView::DemoMaterialOk(int index)
{
    if (index < 0 || index >= int(m_demoImages.size()))
        return false;
    QImage &img = m_demoImages[size_t(index)];
    if (img.isNull())
        img = ScenePictures::DemoTexture(index);
    if (img.size() != QSize(ScenePictures::TextureWidth, ScenePictures::TextureHeight))
        return false;
    // Before the first GL set-up the picture is all there is to check.
    return !m_gl || m_gl->TextureOk(index);
}

QMatrix4x4 TSceneView::DemoObjectMatrix() const
{
    const TGestureDemo &d = m_demo;
    // Each call multiplies on the right, so a vertex meets them from the bottom up: scale, inner
    // pitch, roll, turn and shift, then the same for the outer frame. Reordering the calls changes
    // the pose.
    QMatrix4x4 m;
    m.translate(d.Outer.position.x, d.Outer.position.y, d.Outer.position.z);
    m.rotate(d.Outer.turn, 0, 1, 0);
    m.rotate(d.Outer.roll, 0, 0, 1);
    m.rotate(d.Outer.pitch, 1, 0, 0);
    m.translate(d.Inner.position.x, d.Inner.position.y, d.Inner.position.z);
    m.rotate(d.Inner.turn, 0, 1, 0);
    m.rotate(d.Inner.roll, 0, 0, 1);
    m.rotate(d.Inner.pitch, 1, 0, 0);
    // With both objects visible the sphere decides the matrix.
    if (d.sphereVisible) {
        m.rotate(180, 0, 1, 0);
        m.scale(d.sphereScale);
    } else {
        m.scale(d.cubeScale);
    }
    return m;
}

void TSceneView::syncOverlayOptions()
{
    // Fields not assigned here, such as the origin corner and the touch strength, keep what the
    // window set through Overlay().
    TOverlayOptions &o = m_overlay;
    o.XResolution = m_session.Run.XResolution;
    o.YResolution = m_session.Run.YResolution;
    o.flip = m_scene.FFlip;
    o.maxTxs = m_session.FMaxTxs;
    o.maxRxs = m_session.FMaxRxs;
    o.maxMultiTouches = m_session.Run.MaxMultiTouches;
    o.tsMax = m_session.Frame.TSMax;
    o.relXCur = m_session.Frame.RelXCur;
    o.relYCur = m_session.Frame.RelYCur;
    o.diamondGrid = m_scene.ShowDiamondGrid();
    o.activeArea = m_scene.ShowActiveArea();
    o.hideChannels = m_scene.HideChannels();
    o.fullCanvas = m_scene.UseFullCanvas();
    o.drawMode = int(m_scene.DrawMode());
    o.gestureDemo = m_scene.GestureDemo;
}


void TSceneView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    syncOverlayOptions();
    // Must be set before the list is built: the renderers draw the traces from the buffer
    // themselves.
    m_overlay.skipTraces = true;
    BuildOverlay(m_overlay, m_drawBuf, m_overlayList);
    // Mostly references to members, good for this paint only. m_changed is copied, so clearing it
    // next does not reach the renderer.
    const TSceneInputs in{m_scene,          m_drawBuf,        m_overlay, m_overlayList, m_demo, ViewProjection(),
                          DemoObjectMatrix(), size(),         devicePixelRatioF(), m_changed};
    m_changed = false;
    TSceneRenderer *r = m_raster.get();
    if (UsesGL()) {
        if (!m_gl)
            m_gl = std::make_unique<TSceneGLRenderer>();
        r = m_gl.get();
    }
    r->paint(p, in);
    if (m_overlayList.markers.empty())
        return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The radii scale separately in x and y, so a marker round in overlay units becomes an ellipse
    // when the two scales differ.
    const double sx = width() / double(std::max(1, m_overlay.XResolution));
    const double sy = height() / double(std::max(1, m_overlay.YResolution));
    for (const TOverlayMarker &m : m_overlayList.markers) {
        p.setBrush(QColor(m.colour.r, m.colour.g, m.colour.b, int(std::lround(m.colour.alpha * 255))));
        p.drawEllipse(OverlayToWidget(m.centre), m.a * sx, m.b * sy);
    }
}

void TSceneView::resizeEvent(QResizeEvent *e)
{
    m_scene.WindowResized();
    // No update() is needed, as Qt sends a paint after a resize.
    m_changed = true;
    QWidget::resizeEvent(e);
}

void TSceneView::mousePressEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    m_scene.MouseDown(pos.x(), pos.y());
    ClearDrawing();
    QWidget::mousePressEvent(e);
}

void TSceneView::mouseMoveEvent(QMouseEvent *e)
{
    const Qt::MouseButtons b = e->buttons();
    TSceneModel::TButtons buttons = TSceneModel::TButtons::None;
    // Only left and right together count as Both; left with middle is One.
    if ((b & Qt::LeftButton) && (b & Qt::RightButton))
        buttons = TSceneModel::TButtons::Both;
    else if (b & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton))
        buttons = TSceneModel::TButtons::One;
    const QPoint pos = e->position().toPoint();
    m_scene.MouseMove(pos.x(), pos.y(), buttons, window()->isActiveWindow());
    QWidget::mouseMoveEvent(e);
}
