#include "SceneView.h"

#include "SceneViewPictures.h"
#include "TuningSession.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QPainter>
#include <QVector2D>

#include <cmath>

namespace {

constexpr float LabelScale = 0.02f; // world units per label pixel
constexpr int AtlasFirst = 32, AtlasLast = 126, AtlasColumns = 16;

const char *BoxVertex = R"(
attribute vec3 pos;
attribute vec3 normal;
uniform mat4 vp;
uniform mat4 model;
uniform vec3 lightPos;
uniform vec3 emissive;
varying vec3 colour;
void main()
{
    vec4 w = model * vec4(pos, 1.0);
    // Flat shading: one light direction per box, from its centre.
    vec3 centre = (model * vec4(0.0, 0.0, 0.0, 1.0)).xyz;
    float d = max(dot(normal, normalize(lightPos - centre)), 0.0);
    // Emissive colour plus the mild grey light on the default material.
    colour = emissive + vec3(0.06) + vec3(0.12) * d;
    gl_Position = vp * w;
}
)";

const char *BoxFragment = R"(
varying vec3 colour;
void main() { gl_FragColor = vec4(colour, 1.0); }
)";

const char *TextVertex = R"(
attribute vec3 pos;
attribute vec2 uv;
uniform mat4 vp;
varying vec2 tc;
void main()
{
    tc = uv;
    gl_Position = vp * vec4(pos, 1.0);
}
)";

const char *TextFragment = R"(
uniform sampler2D atlas;
varying vec2 tc;
void main() { gl_FragColor = vec4(1.0, 1.0, 1.0, texture2D(atlas, tc).a); }
)";

const char *TraceVertex = R"(
attribute vec2 pos;
attribute vec4 col;
uniform vec2 viewSize;
varying vec4 colour;
void main()
{
    colour = col;
    gl_Position = vec4(pos.x / viewSize.x * 2.0 - 1.0, 1.0 - pos.y / viewSize.y * 2.0, 0.0, 1.0);
}
)";

const char *TraceFragment = R"(
varying vec4 colour;
void main() { gl_FragColor = colour; }
)";

const char *BlitVertex = R"(
attribute vec2 pos;
varying vec2 tc;
void main()
{
    tc = pos * 0.5 + 0.5;
    gl_Position = vec4(pos, 0.0, 1.0);
}
)";

const char *BlitFragment = R"(
uniform sampler2D canvas;
varying vec2 tc;
void main() { gl_FragColor = texture2D(canvas, tc); }
)";

// The demo object: lit by the same grey light as the boxes, its colour from the texture.
const char *DemoVertex = R"(
attribute vec3 pos;
attribute vec3 normal;
attribute vec2 uv;
uniform mat4 vp;
uniform mat4 model;
uniform vec3 lightDir;
varying vec2 tc;
varying float light;
void main()
{
    vec3 n = normalize((model * vec4(normal, 0.0)).xyz);
    light = 0.55 + 0.45 * max(dot(n, lightDir), 0.0);
    tc = uv;
    gl_Position = vp * model * vec4(pos, 1.0);
}
)";

const char *DemoFragment = R"(
uniform sampler2D tex;
varying vec2 tc;
varying float light;
void main() { gl_FragColor = vec4(texture2D(tex, tc).rgb * light, 1.0); }
)";

constexpr int SphereSlices = 32, SphereStacks = 16, SphereFloats = 8;

// Triangles of a sphere of radius 0.5: position, normal, texture coordinate.
std::vector<float> uvSphere()
{
    std::vector<float> v;
    auto vertex = [&v](int slice, int stack) {
        const double lon = 2 * M_PI * slice / SphereSlices, lat = M_PI * stack / SphereStacks;
        const float nx = float(std::sin(lat) * std::cos(lon)), ny = float(std::cos(lat)), nz = float(-std::sin(lat) * std::sin(lon));
        v.insert(v.end(), {nx / 2, ny / 2, nz / 2, nx, ny, nz, float(slice) / SphereSlices, float(stack) / SphereStacks});
    };
    for (int i = 0; i < SphereSlices; ++i) {
        for (int k = 0; k < SphereStacks; ++k) {
            vertex(i, k), vertex(i, k + 1), vertex(i + 1, k + 1);
            vertex(i, k), vertex(i + 1, k + 1), vertex(i + 1, k);
        }
    }
    return v;
}

constexpr int TraceFloats = 6;            // x, y, r, g, b, a
constexpr int TraceVerticesPerSegment = 6;
constexpr int TraceCapacity = TDrawBuffer::WrapAt * DrawFingers;
constexpr int OverlayLineCapacity = 4096; // grid, border, outline and dashes

// A unit box centred on the origin: per face two triangles, position then normal.
std::vector<float> unitBox()
{
    std::vector<float> v;
    const float faces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto &n : faces) {
        // Two axes spanning the face, b = n x a.
        const float a[3] = {n[0] != 0 ? 0.0f : 1.0f, n[0] != 0 ? 1.0f : 0.0f, 0};
        const float b[3] = {n[1] * a[2] - n[2] * a[1], n[2] * a[0] - n[0] * a[2], n[0] * a[1] - n[1] * a[0]};
        const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        for (const auto &c : corners) {
            for (int i = 0; i < 3; ++i)
                v.push_back(0.5f * n[i] + 0.5f * c[0] * a[i] + 0.5f * c[1] * b[i]);
            v.insert(v.end(), {n[0], n[1], n[2]});
        }
    }
    return v;
}

const char *stateText(TCellState s)
{
    switch (s) {
    case TCellState::Selected: return "selected";
    case TCellState::Touch: return "touch";
    case TCellState::Prox: return "prox";
    case TCellState::Snap: return "snap";
    case TCellState::Base: break;
    }
    return "";
}

// ---- Accessibility: the viewer and its 150 cells ----

class TSceneCellAccessible : public QAccessibleInterface
{
public:
    TSceneCellAccessible(TSceneView *view, int t, int r) : m_view(view), m_t(t), m_r(r) {}
    bool isValid() const override { return m_view; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !m_view || !m_view->Scene().Cell(m_t, m_r).boxVisible;
        s.selected = m_view && m_view->Scene().Cell(m_t, m_r).state == TCellState::Selected;
        return s;
    }
    QRect rect() const override
    {
        if (!m_view)
            return {};
        const QRect local = m_view->CellRect(m_t, m_r).toAlignedRect();
        return QRect(m_view->mapToGlobal(local.topLeft()), local.size());
    }
    void setText(QAccessible::Text, const QString &) override {}
    QString text(QAccessible::Text t) const override
    {
        if (!m_view)
            return {};
        const TSceneCell &c = m_view->Scene().Cell(m_t, m_r);
        switch (t) {
        case QAccessible::Name:
            return QStringLiteral("Tx %1 Rx %2").arg(m_t).arg(m_r);
        case QAccessible::Value:
            return c.labelVisible ? QString::fromLatin1(c.Text().data(), qsizetype(c.Text().size())).remove(QLatin1Char('\r'))
                                  : QString();
        case QAccessible::Description:
            return QString::fromLatin1(stateText(c.state));
        default:
            return {};
        }
    }

private:
    QPointer<TSceneView> m_view;
    int m_t, m_r;
};

class TSceneViewAccessible : public QAccessibleWidget
{
public:
    explicit TSceneViewAccessible(TSceneView *view) : QAccessibleWidget(view, QAccessible::Canvas, QStringLiteral("Channel scene"))
    {
    }
    ~TSceneViewAccessible() override
    {
        for (QAccessibleInterface *c : m_cells)
            if (c)
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(c));
    }
    int childCount() const override { return int(m_cells.size()); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        QAccessibleInterface *&c = m_cells[size_t(index)];
        if (!c) {
            c = new TSceneCellAccessible(static_cast<TSceneView *>(widget()), index / GridRxCount, index % GridRxCount);
            QAccessible::registerAccessibleInterface(c);
        }
        return c;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (size_t i = 0; i < m_cells.size(); ++i)
            if (m_cells[i] == child)
                return int(i);
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface *c = child(i);
            if (!c->state().invisible && c->rect().contains(x, y))
                return c;
        }
        return nullptr;
    }

private:
    mutable std::array<QAccessibleInterface *, ChannelCount> m_cells{};
};

QAccessibleInterface *sceneAccessibleFactory(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<TSceneView *>(object))
        return new TSceneViewAccessible(view);
    return nullptr;
}

} // namespace

TSceneView::TSceneView(TTuningSession &session, QWidget *parent)
    : QOpenGLWidget(parent),
      m_session(session)
{
    static const bool factory = [] {
        QAccessible::installFactory(sceneAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factory);
    setObjectName(QStringLiteral("SceneView"));
    setAccessibleName(QStringLiteral("Channel scene"));
    QSurfaceFormat f = format();
    f.setDepthBufferSize(16);
    f.setSamples(2);
    setFormat(f);
    setMinimumSize(100, 100);
    m_scene.SetSources({&session.Frame, &session.ChannelMatrix.GridSelect(), &session.ChannelMatrix.GridFinalDisabled(),
                        &session.ChannelMatrix.GridRowCol(), &session.ChannelMatrix.GridColRow()});
    m_labelVertices.reserve(size_t(ChannelCount) * TSceneCell::TextCapacity * 6 * 5);
    m_overlayLinesShown.reserve(OverlayLineCapacity);
    m_overlayVertices.reserve(size_t(OverlayLineCapacity) * TraceVerticesPerSegment * TraceFloats);
    m_traceLines.reserve(1024);
    m_traceVertices.reserve(1024 * TraceVerticesPerSegment * TraceFloats);
    connect(&m_scene, &TSceneModel::viewChanged, this, [this] { update(); });
    // The target over the centre of the channels in use. The projection here makes the 2D grid
    // fill the viewer by itself, so no scene scale or screen-resolution shift is added.
    connect(&session.ChannelMatrix, &TChannelMatrix::viewExtentChanged, this, [this](int txs, int rxs) {
        const QPointF t = TChannelMatrix::CameraTarget(txs, rxs, 1.0, m_scene.FFlip, 96);
        m_scene.SetTarget(float(t.x()), float(t.y()));
        update();
    });
    connect(&m_scene, &TSceneModel::clearDrawingRequested, this, &TSceneView::ClearDrawing);
    m_scene.Demo = &m_demo;
}

TSceneView::~TSceneView()
{
    releaseGL();
}

void TSceneView::refresh()
{
    const TStreamRequest &q = m_session.Request;
    m_scene.Streams = {m_session.Run.FIsStreaming, q.CSActive, q.LTAActive, q.DeltaActive, q.ProxActive, q.TouchActive};
    m_scene.BeginUpdate();
    m_scene.Redraw();
    m_scene.EndUpdate();
    // Counts that hold still and a canvas without new samples need no new picture.
    if (!takeShown())
        return;
    update();
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

bool TSceneView::takeShown()
{
    bool changed = false;
    for (int t = 0; t < GridTxCount; ++t) {
        for (int r = 0; r < GridRxCount; ++r) {
            const TSceneCell &c = m_scene.Cell(t, r);
            ShownCell now{c.colour, c.height, c.boxVisible, c.labelVisible, c.textLength, c.text};
            ShownCell &shown = m_shownCells[size_t(t * GridRxCount + r)];
            if (!(now == shown)) {
                shown = now;
                changed = true;
            }
        }
    }
    const TDecodedFrame &f = m_session.Frame;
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
    m_drawBuf.Append(m_session.Frame, m_session.Run.MaxMultiTouches);
}

void TSceneView::ClearDrawing()
{
    m_drawBuf.ClearDrawing(m_session.Frame.TSMax);
    update();
}

void TSceneView::rotateLeft()
{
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
    if (!m_scene.FollowSwitchXY(on))
        return false;
    m_session.ChannelMatrix.SetView(m_scene.FFlip);
    update();
    return true;
}

QMatrix4x4 TSceneView::ViewProjection() const
{
    const double aspect = height() > 0 ? double(width()) / height() : 1.0;
    QMatrix4x4 p;
    p.perspective(float(m_scene.FieldOfViewY(aspect)), float(aspect), 0.1f, 4000.0f);
    const TVec3 t = m_scene.Target(), o = m_scene.CameraOffset();
    const QVector3D eye(t.x + o.x, t.y + o.y, t.z + o.z);
    // Screen-up is the horizontal direction the camera looks in: the same as world up for an
    // oblique camera, and still defined for the near-vertical 2D cameras.
    QVector3D up(-o.x, 0, -o.z);
    if (up.lengthSquared() == 0)
        up = QVector3D(0, 0, -1);
    QMatrix4x4 v;
    v.lookAt(eye, QVector3D(t.x, t.y, t.z), up.normalized());
    return p * v;
}

QRectF TSceneView::CellRect(int t, int r) const
{
    const TSceneCell &c = m_scene.Cell(t, r);
    const QMatrix4x4 vp = ViewProjection();
    const float top = c.centreY + std::abs(c.height) / 2;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (float dx : {-1.0f, 1.0f}) {
        for (float dz : {-1.0f, 1.0f}) {
            const QVector3D n = vp.map(QVector3D(c.x + dx, top, c.z + dz));
            const double px = (n.x() + 1) / 2 * width(), py = (1 - n.y()) / 2 * height();
            x0 = std::min(x0, px), x1 = std::max(x1, px);
            y0 = std::min(y0, py), y1 = std::max(y1, py);
        }
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

QPointF TSceneView::OverlayToWidget(QPointF p) const
{
    const double xr = m_overlay.XResolution > 0 ? m_overlay.XResolution : 1;
    const double yr = m_overlay.YResolution > 0 ? m_overlay.YResolution : 1;
    return {p.x() * width() / xr, p.y() * height() / yr};
}

void TSceneView::initializeGL()
{
    initializeOpenGLFunctions();
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &TSceneView::releaseGL, Qt::UniqueConnection);

    m_boxProgram = std::make_unique<QOpenGLShaderProgram>();
    m_boxProgram->addShaderFromSourceCode(QOpenGLShader::Vertex, BoxVertex);
    m_boxProgram->addShaderFromSourceCode(QOpenGLShader::Fragment, BoxFragment);
    m_boxProgram->bindAttributeLocation("pos", 0);
    m_boxProgram->bindAttributeLocation("normal", 1);
    m_boxProgram->link();

    m_textProgram = std::make_unique<QOpenGLShaderProgram>();
    m_textProgram->addShaderFromSourceCode(QOpenGLShader::Vertex, TextVertex);
    m_textProgram->addShaderFromSourceCode(QOpenGLShader::Fragment, TextFragment);
    m_textProgram->bindAttributeLocation("pos", 0);
    m_textProgram->bindAttributeLocation("uv", 1);
    m_textProgram->link();

    m_traceProgram = std::make_unique<QOpenGLShaderProgram>();
    m_traceProgram->addShaderFromSourceCode(QOpenGLShader::Vertex, TraceVertex);
    m_traceProgram->addShaderFromSourceCode(QOpenGLShader::Fragment, TraceFragment);
    m_traceProgram->bindAttributeLocation("pos", 0);
    m_traceProgram->bindAttributeLocation("col", 1);
    m_traceProgram->link();
    m_traces.create();
    m_traces.setUsagePattern(QOpenGLBuffer::DynamicDraw);
    m_traces.bind();
    m_traces.allocate(int(size_t(TraceCapacity) * TraceVerticesPerSegment * TraceFloats * sizeof(float)));
    m_traces.release();
    m_traceKey = {};
    m_traceEntries = 0;

    m_blitProgram = std::make_unique<QOpenGLShaderProgram>();
    m_blitProgram->addShaderFromSourceCode(QOpenGLShader::Vertex, BlitVertex);
    m_blitProgram->addShaderFromSourceCode(QOpenGLShader::Fragment, BlitFragment);
    m_blitProgram->bindAttributeLocation("pos", 0);
    m_blitProgram->link();
    m_overlayLines.create();
    m_overlayLines.setUsagePattern(QOpenGLBuffer::DynamicDraw);
    m_overlayLines.bind();
    m_overlayLines.allocate(int(size_t(OverlayLineCapacity) * TraceVerticesPerSegment * TraceFloats * sizeof(float)));
    m_overlayLines.release();
    m_overlayLinesShown.clear();
    m_overlayVertexCount = 0;
    m_overlayLinesSize = {};

    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    m_quad.create();
    m_quad.bind();
    m_quad.allocate(quad, int(sizeof(quad)));
    m_quad.release();

    const std::vector<float> box = unitBox();
    m_cube.create();
    m_cube.bind();
    m_cube.allocate(box.data(), int(box.size() * sizeof(float)));
    m_cube.release();

    m_labels.create();
    m_labels.setUsagePattern(QOpenGLBuffer::DynamicDraw);
    m_labels.bind();
    m_labels.allocate(int(m_labelVertices.capacity() * sizeof(float)));
    m_labels.release();

    m_demoProgram = std::make_unique<QOpenGLShaderProgram>();
    m_demoProgram->addShaderFromSourceCode(QOpenGLShader::Vertex, DemoVertex);
    m_demoProgram->addShaderFromSourceCode(QOpenGLShader::Fragment, DemoFragment);
    m_demoProgram->bindAttributeLocation("pos", 0);
    m_demoProgram->bindAttributeLocation("normal", 1);
    m_demoProgram->bindAttributeLocation("uv", 2);
    m_demoProgram->link();
    const std::vector<float> sphere = uvSphere();
    m_sphereVertices = int(sphere.size() / SphereFloats);
    m_sphere.create();
    m_sphere.bind();
    m_sphere.allocate(sphere.data(), int(sphere.size() * sizeof(float)));
    m_sphere.release();
    for (size_t i = 0; i < m_demoTextures.size(); ++i) {
        if (m_demoImages[i].isNull())
            m_demoImages[i] = ScenePictures::DemoTexture(int(i));
        auto tex = std::make_unique<QOpenGLTexture>(m_demoImages[i].mirrored(), QOpenGLTexture::DontGenerateMipMaps);
        tex->setMinificationFilter(QOpenGLTexture::Linear);
        tex->setMagnificationFilter(QOpenGLTexture::Linear);
        tex->setWrapMode(QOpenGLTexture::Repeat);
        m_demoTextures[i] = tex->isCreated() ? std::move(tex) : nullptr;
    }

    buildAtlas();
    m_labelsDirty = true;
    m_glReady = true;
}

void TSceneView::releaseGL()
{
    if (!m_glReady)
        return;
    m_glReady = false;
    makeCurrent();
    m_atlas.reset();
    m_cube.destroy();
    m_labels.destroy();
    m_traces.destroy();
    m_traceProgram.reset();
    m_traceCanvas.reset();
    m_quad.destroy();
    m_overlayLines.destroy();
    m_blitProgram.reset();
    m_boxProgram.reset();
    m_textProgram.reset();
    m_demoProgram.reset();
    m_sphere.destroy();
    for (auto &t : m_demoTextures)
        t.reset();
    doneCurrent();
}

void TSceneView::buildAtlas()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(33);
    const QFontMetricsF fm(font);
    const int cellW = int(std::ceil(fm.maxWidth())) + 2;
    const int cellH = int(std::ceil(fm.height())) + 2;
    const int rows = (AtlasLast - AtlasFirst + AtlasColumns) / AtlasColumns;
    QImage img(cellW * AtlasColumns, cellH * rows, QImage::Format_RGBA8888);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::white);
    for (int ch = AtlasFirst; ch <= AtlasLast; ++ch) {
        const int i = ch - AtlasFirst;
        const int x = (i % AtlasColumns) * cellW, y = (i / AtlasColumns) * cellH;
        p.drawText(QPointF(x + 1, y + 1 + fm.ascent()), QString(QChar(ch)));
        Glyph &g = m_glyphs[size_t(ch)];
        g.advance = float(fm.horizontalAdvance(QChar(ch)));
        g.u0 = float(x + 1) / img.width();
        g.u1 = float(x + 1 + g.advance) / img.width();
        g.v0 = float(y + 1) / img.height();
        g.v1 = float(y + 1 + fm.height()) / img.height();
    }
    p.end();
    m_lineHeight = float(fm.height());
    m_atlas = std::make_unique<QOpenGLTexture>(img);
    m_atlas->setMinificationFilter(QOpenGLTexture::LinearMipMapLinear);
    m_atlas->setMagnificationFilter(QOpenGLTexture::Linear);
    m_atlas->setWrapMode(QOpenGLTexture::ClampToEdge);
}

bool TSceneView::labelsChanged()
{
    bool changed = m_builtGeneration != m_scene.Generation();
    m_builtGeneration = m_scene.Generation();
    for (int t = 0; t < GridTxCount; ++t) {
        for (int r = 0; r < GridRxCount; ++r) {
            const TSceneCell &c = m_scene.Cell(t, r);
            LabelKey k{c.text, c.textLength, c.label, c.labelRoll, c.labelVisible && c.boxVisible};
            LabelKey &old = m_labelKeys[size_t(t * GridRxCount + r)];
            if (!(k == old)) {
                old = k;
                changed = true;
            }
        }
    }
    return changed;
}

void TSceneView::buildLabelVertices()
{
    m_labelVertices.clear();
    for (const LabelKey &k : m_labelKeys) {
        if (!k.visible || k.length == 0)
            continue;
        // Lines of the label, split at line feeds; carriage returns take no room.
        int lines = 1;
        float widths[4] = {0, 0, 0, 0};
        for (int i = 0; i < k.length; ++i) {
            const unsigned char ch = static_cast<unsigned char>(k.text[size_t(i)]);
            if (ch == '\n' && lines < 4)
                ++lines;
            else if (ch >= AtlasFirst && ch <= AtlasLast)
                widths[lines - 1] += m_glyphs[ch].advance;
        }
        const float rad = k.roll * 0.017453292519943295f;
        const QVector3D right(std::cos(rad), 0, -std::sin(rad));
        const QVector3D upDir(-std::sin(rad), 0, -std::cos(rad));
        const QVector3D anchor(k.pos.x, k.pos.y, k.pos.z);
        const float totalH = lines * m_lineHeight;
        int line = 0;
        float x = -widths[0] / 2;
        for (int i = 0; i < k.length; ++i) {
            const unsigned char ch = static_cast<unsigned char>(k.text[size_t(i)]);
            if (ch == '\n') {
                ++line;
                x = -widths[std::min(line, 3)] / 2;
                continue;
            }
            if (ch < AtlasFirst || ch > AtlasLast)
                continue;
            const Glyph &g = m_glyphs[ch];
            const float yTop = totalH / 2 - line * m_lineHeight;
            const float yBottom = yTop - m_lineHeight;
            auto corner = [&](float px, float py, float u, float v) {
                const QVector3D p = anchor + right * (px * LabelScale) + upDir * (py * LabelScale);
                m_labelVertices.insert(m_labelVertices.end(), {p.x(), p.y(), p.z(), u, v});
            };
            corner(x, yBottom, g.u0, g.v1);
            corner(x + g.advance, yBottom, g.u1, g.v1);
            corner(x + g.advance, yTop, g.u1, g.v0);
            corner(x, yBottom, g.u0, g.v1);
            corner(x + g.advance, yTop, g.u1, g.v0);
            corner(x, yTop, g.u0, g.v0);
            x += g.advance;
        }
    }
    m_labelVertexCount = int(m_labelVertices.size() / 5);
}

void TSceneView::resizeGL(int, int)
{
    m_scene.WindowResized();
}

void TSceneView::paintGL()
{
    glClearColor(3 / 255.0f, 0, 55 / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!m_glReady)
        return;
    glEnable(GL_DEPTH_TEST);
    // Faces wind outwards: a flat box shows its top only, without fighting its bottom.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    const QMatrix4x4 vp = ViewProjection();
    const TVec3 t = m_scene.Target();

    m_boxProgram->bind();
    m_boxProgram->setUniformValue("vp", vp);
    m_boxProgram->setUniformValue("lightPos", QVector3D(t.x, t.y + 20, t.z + 60));
    m_cube.bind();
    m_boxProgram->enableAttributeArray(0);
    m_boxProgram->enableAttributeArray(1);
    m_boxProgram->setAttributeBuffer(0, GL_FLOAT, 0, 3, 6 * sizeof(float));
    m_boxProgram->setAttributeBuffer(1, GL_FLOAT, 3 * sizeof(float), 3, 6 * sizeof(float));
    for (int tx = 0; tx < GridTxCount; ++tx) {
        for (int r = 0; r < GridRxCount; ++r) {
            const TSceneCell &c = m_scene.Cell(tx, r);
            if (!c.boxVisible)
                continue;
            QMatrix4x4 model;
            model.translate(c.x, c.centreY, c.z);
            model.scale(2, std::max(std::abs(c.height), 1e-4f), 2);
            m_boxProgram->setUniformValue("model", model);
            m_boxProgram->setUniformValue("emissive", QVector3D(c.colour.r, c.colour.g, c.colour.b));
            glDrawArrays(GL_TRIANGLES, 0, 36);
        }
    }
    m_boxProgram->disableAttributeArray(0);
    m_boxProgram->disableAttributeArray(1);
    m_cube.release();
    m_boxProgram->release();

    if (labelsChanged() || m_labelsDirty) {
        buildLabelVertices();
        m_labels.bind();
        m_labels.write(0, m_labelVertices.data(), int(m_labelVertices.size() * sizeof(float)));
        m_labels.release();
        m_labelsDirty = false;
    }
    if (m_labelVertexCount > 0) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        m_textProgram->bind();
        m_textProgram->setUniformValue("vp", vp);
        m_textProgram->setUniformValue("atlas", 0);
        m_atlas->bind(0);
        m_labels.bind();
        m_textProgram->enableAttributeArray(0);
        m_textProgram->enableAttributeArray(1);
        m_textProgram->setAttributeBuffer(0, GL_FLOAT, 0, 3, 5 * sizeof(float));
        m_textProgram->setAttributeBuffer(1, GL_FLOAT, 3 * sizeof(float), 2, 5 * sizeof(float));
        glDrawArrays(GL_TRIANGLES, 0, m_labelVertexCount);
        m_textProgram->disableAttributeArray(0);
        m_textProgram->disableAttributeArray(1);
        m_labels.release();
        m_atlas->release(0);
        m_textProgram->release();
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
    glDisable(GL_CULL_FACE);
    if (m_demo.sphereVisible || m_demo.cubeVisible)
        paintDemo(vp);
    glDisable(GL_DEPTH_TEST);
    paintOverlay();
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
    return !m_glReady || m_demoTextures[size_t(index)] != nullptr;
}

QMatrix4x4 TSceneView::DemoObjectMatrix() const
{
    const TGestureDemo &d = m_demo;
    QMatrix4x4 m;
    m.translate(d.Outer.position.x, d.Outer.position.y, d.Outer.position.z);
    m.rotate(d.Outer.turn, 0, 1, 0);
    m.rotate(d.Outer.roll, 0, 0, 1);
    m.rotate(d.Outer.pitch, 1, 0, 0);
    m.translate(d.Inner.position.x, d.Inner.position.y, d.Inner.position.z);
    m.rotate(d.Inner.turn, 0, 1, 0);
    m.rotate(d.Inner.roll, 0, 0, 1);
    m.rotate(d.Inner.pitch, 1, 0, 0);
    if (d.sphereVisible) {
        m.rotate(180, 0, 1, 0);
        m.scale(d.sphereScale);
    } else {
        m.scale(d.cubeScale);
    }
    return m;
}

void TSceneView::paintDemo(const QMatrix4x4 &vp)
{
    const QMatrix4x4 model = DemoObjectMatrix();
    const TVec3 o = m_scene.CameraOffset();
    const QVector3D light = QVector3D(o.x, o.y + 20, o.z).normalized();
    QOpenGLTexture *tex = m_demo.sphereVisible ? m_demoTextures[size_t(m_demo.SingleTapIndex % 3)].get() : nullptr;
    if (tex) {
        m_demoProgram->bind();
        m_demoProgram->setUniformValue("vp", vp);
        m_demoProgram->setUniformValue("model", model);
        m_demoProgram->setUniformValue("lightDir", light);
        m_demoProgram->setUniformValue("tex", 0);
        tex->bind(0);
        m_sphere.bind();
        for (int a = 0; a < 3; ++a)
            m_demoProgram->enableAttributeArray(a);
        m_demoProgram->setAttributeBuffer(0, GL_FLOAT, 0, 3, SphereFloats * sizeof(float));
        m_demoProgram->setAttributeBuffer(1, GL_FLOAT, 3 * sizeof(float), 3, SphereFloats * sizeof(float));
        m_demoProgram->setAttributeBuffer(2, GL_FLOAT, 6 * sizeof(float), 2, SphereFloats * sizeof(float));
        glDrawArrays(GL_TRIANGLES, 0, m_sphereVertices);
        for (int a = 0; a < 3; ++a)
            m_demoProgram->disableAttributeArray(a);
        m_sphere.release();
        tex->release(0);
        m_demoProgram->release();
        return;
    }
    // The cube: a 2 x 2 x 2 box in a light grey.
    QMatrix4x4 cube = model;
    cube.scale(2);
    m_boxProgram->bind();
    m_boxProgram->setUniformValue("vp", vp);
    m_boxProgram->setUniformValue("model", cube);
    m_boxProgram->setUniformValue("lightPos", QVector3D(model.column(3).toVector3D()) + light * 60);
    m_boxProgram->setUniformValue("emissive", QVector3D(0.55f, 0.55f, 0.6f));
    m_cube.bind();
    m_boxProgram->enableAttributeArray(0);
    m_boxProgram->enableAttributeArray(1);
    m_boxProgram->setAttributeBuffer(0, GL_FLOAT, 0, 3, 6 * sizeof(float));
    m_boxProgram->setAttributeBuffer(1, GL_FLOAT, 3 * sizeof(float), 3, 6 * sizeof(float));
    glDrawArrays(GL_TRIANGLES, 0, 36);
    m_boxProgram->disableAttributeArray(0);
    m_boxProgram->disableAttributeArray(1);
    m_cube.release();
    m_boxProgram->release();
}

void TSceneView::syncOverlayOptions()
{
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

void TSceneView::paintOverlay()
{
    syncOverlayOptions();
    m_overlay.skipTraces = true;
    BuildOverlay(m_overlay, m_drawBuf, m_overlayList);
    paintOverlayLines();
    if (m_overlay.drawMode == int(TDrawMode::LineDraw))
        paintTraces();
    if (m_overlayList.markers.empty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double sx = width() / double(std::max(1, m_overlay.XResolution));
    const double sy = height() / double(std::max(1, m_overlay.YResolution));
    for (const TOverlayMarker &m : m_overlayList.markers) {
        p.setBrush(QColor(m.colour.r, m.colour.g, m.colour.b, int(std::lround(m.colour.alpha * 255))));
        p.drawEllipse(OverlayToWidget(m.centre), m.a * sx, m.b * sy);
    }
}

void TSceneView::appendQuads(const std::vector<TOverlayLine> &lines, std::vector<float> &out) const
{
    for (const TOverlayLine &l : lines) {
        const QPointF a = OverlayToWidget(l.a), b = OverlayToWidget(l.b);
        QPointF d = b - a;
        const double len = std::hypot(d.x(), d.y());
        d = len > 0 ? d / len : QPointF(1, 0);
        // Square ends half a width long, so the segments of a trace join without gaps.
        const QPointF along = d * (l.width / 2.0), across = QPointF(-d.y(), d.x()) * (l.width / 2.0);
        const QPointF p0 = a - along + across, p1 = a - along - across, p2 = b + along - across, p3 = b + along + across;
        const float c[4] = {l.colour.r / 255.0f, l.colour.g / 255.0f, l.colour.b / 255.0f, float(l.colour.alpha)};
        for (const QPointF &q : {p0, p1, p2, p0, p2, p3})
            out.insert(out.end(), {float(q.x()), float(q.y()), c[0], c[1], c[2], c[3]});
    }
}

void TSceneView::drawQuads(QOpenGLBuffer &buffer, int vertices)
{
    if (vertices <= 0)
        return;
    buffer.bind();
    m_traceProgram->bind();
    m_traceProgram->setUniformValue("viewSize", QVector2D(float(width()), float(height())));
    m_traceProgram->enableAttributeArray(0);
    m_traceProgram->enableAttributeArray(1);
    m_traceProgram->setAttributeBuffer(0, GL_FLOAT, 0, 2, TraceFloats * sizeof(float));
    m_traceProgram->setAttributeBuffer(1, GL_FLOAT, 2 * sizeof(float), 4, TraceFloats * sizeof(float));
    glDrawArrays(GL_TRIANGLES, 0, vertices);
    m_traceProgram->disableAttributeArray(0);
    m_traceProgram->disableAttributeArray(1);
    m_traceProgram->release();
    buffer.release();
}

void TSceneView::paintOverlayLines()
{
    if (!m_glReady)
        return;
    // Grid, border, outline and dashes change only with the options and the viewer's size.
    if (!(m_overlayList.lines == m_overlayLinesShown) || m_overlayLinesSize != size()) {
        m_overlayLinesSize = size();
        m_overlayLinesShown = m_overlayList.lines;
        if (m_overlayLinesShown.size() > size_t(OverlayLineCapacity))
            m_overlayLinesShown.resize(size_t(OverlayLineCapacity));
        m_overlayVertices.clear();
        appendQuads(m_overlayLinesShown, m_overlayVertices);
        m_overlayLines.bind();
        m_overlayLines.write(0, m_overlayVertices.data(), int(m_overlayVertices.size() * sizeof(float)));
        m_overlayLines.release();
        m_overlayVertexCount = int(m_overlayVertices.size() / TraceFloats);
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    drawQuads(m_overlayLines, m_overlayVertexCount);
    glDisable(GL_BLEND);
}

void TSceneView::paintTraces()
{
    if (!m_glReady)
        return;
    const TOverlayOptions &o = m_overlay;
    const qreal dpr = devicePixelRatioF();
    const QSize pixels(int(width() * dpr), int(height() * dpr));
    const TraceKey key{m_drawBuf.Epoch(), width(), height(), o.XResolution, o.YResolution, o.maxTxs, o.maxRxs,
                       o.maxMultiTouches, o.tsMax, o.flip, o.originRightTop, o.originRightBottom, o.originLeftBottom,
                       o.fullCanvas, o.touchStrength};
    const int to = m_drawBuf.FDrawBufIndex;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (!m_traceCanvas || m_traceCanvas->size() != pixels) {
        m_traceCanvas = std::make_unique<QOpenGLFramebufferObject>(pixels);
        m_traceKey = {};
    }
    if (!(key == m_traceKey) || to < m_traceEntries) {
        m_traceKey = key;
        m_traceEntries = 0;
        m_traceCanvas->bind();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        m_traceCanvas->bind();
    }
    glViewport(0, 0, pixels.width(), pixels.height());
    if (to > m_traceEntries) {
        m_traceLines.clear();
        AppendTraces(o, TOverlayMetrics::From(o), m_drawBuf, m_traceEntries, to, m_traceLines);
        m_traceVertices.clear();
        appendQuads(m_traceLines, m_traceVertices);
        const int vertices = int(m_traceVertices.size() / TraceFloats);
        if (vertices > 0 && vertices <= TraceCapacity * TraceVerticesPerSegment) {
            m_traces.bind();
            m_traces.write(0, m_traceVertices.data(), int(m_traceVertices.size() * sizeof(float)));
            m_traces.release();
            drawQuads(m_traces, vertices);
        }
        m_traceEntries = to;
    }
    m_traceCanvas->release();
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    glViewport(0, 0, pixels.width(), pixels.height());

    // The canvas over the viewer.
    m_blitProgram->bind();
    m_blitProgram->setUniformValue("canvas", 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_traceCanvas->texture());
    m_quad.bind();
    m_blitProgram->enableAttributeArray(0);
    m_blitProgram->setAttributeBuffer(0, GL_FLOAT, 0, 2, 2 * sizeof(float));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    m_blitProgram->disableAttributeArray(0);
    m_quad.release();
    glBindTexture(GL_TEXTURE_2D, 0);
    m_blitProgram->release();
    glDisable(GL_BLEND);
}

void TSceneView::mousePressEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    m_scene.MouseDown(pos.x(), pos.y());
    ClearDrawing();
    QOpenGLWidget::mousePressEvent(e);
}

void TSceneView::mouseMoveEvent(QMouseEvent *e)
{
    const Qt::MouseButtons b = e->buttons();
    TSceneModel::TButtons buttons = TSceneModel::TButtons::None;
    if ((b & Qt::LeftButton) && (b & Qt::RightButton))
        buttons = TSceneModel::TButtons::Both;
    else if (b & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton))
        buttons = TSceneModel::TButtons::One;
    const QPoint pos = e->position().toPoint();
    m_scene.MouseMove(pos.x(), pos.y(), buttons, window()->isActiveWindow());
    QOpenGLWidget::mouseMoveEvent(e);
}
