#pragma once
// The live channel scene on screen: draws what TSceneModel says with buffers and shaders (a
// static box mesh, one glyph-atlas texture for the labels), then the XY overlay with QPainter
// over the whole viewer. GPU objects are made in initializeGL and freed when the context goes;
// a refresh uploads only the label quads, and only when a label changed.

#include "DrawBuffer.h"
#include "GestureDemo.h"
#include "SceneModel.h"

#include <QMatrix4x4>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include <array>
#include <memory>
#include <vector>

class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;
class QOpenGLTexture;
class TTuningSession;

class TSceneView : public QOpenGLWidget, protected QOpenGLFunctions
{
    Q_OBJECT
public:
    explicit TSceneView(TTuningSession &session, QWidget *parent = nullptr);
    ~TSceneView() override;

    TSceneModel &Scene() { return m_scene; }
    TDrawBuffer &DrawBuf() { return m_drawBuf; }
    TGestureDemo &Demo() { return m_demo; }
    // Whether the demo sphere can wear material "Lib<index>" (its texture exists).
    bool DemoMaterialOk(int index);
    // Model matrix of the demo object that is shown (sphere or cube).
    QMatrix4x4 DemoObjectMatrix() const;
    // Set by the window: origin corner, the touch-strength check, gesture demo.
    TOverlayOptions &Overlay() { return m_overlay; }

    // Takes the session's latest frame into the scene (on refreshDue).
    void refresh();
    // Appends the session's latest decoded frame to the draw buffer (every frame with XY data).
    void appendFrame();
    void ClearDrawing();
    // "<--" and "-->": the scene turns and the channel matrix takes the new orientation, which
    // moves the camera target over the channels in use.
    void rotateLeft();
    void rotateRight();
    // The orientation follows "Switch XY" as a turn would; true when it changed.
    bool followSwitchXY(bool on);

    // Where cell (t, r) lies on the viewer, in widget pixels (its top face).
    QRectF CellRect(int t, int r) const;
    // Overlay coordinates to widget pixels.
    QPointF OverlayToWidget(QPointF p) const;
    QMatrix4x4 ViewProjection() const;

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    struct Glyph
    {
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
        float advance = 0;
    };
    struct LabelKey
    {
        std::array<char, TSceneCell::TextCapacity> text{};
        quint8 length = 0;
        TVec3 pos;
        float roll = 0;
        bool visible = false;
        bool operator==(const LabelKey &) const = default;
    };

    void releaseGL();
    void buildAtlas();
    bool labelsChanged();
    void buildLabelVertices();
    void syncOverlayOptions();
    void paintOverlay();
    void paintTraces();
    void paintOverlayLines();
    void appendQuads(const std::vector<TOverlayLine> &lines, std::vector<float> &out) const;
    void drawQuads(QOpenGLBuffer &buffer, int vertices);
    void paintDemo(const QMatrix4x4 &vp);

    TTuningSession &m_session;
    TSceneModel m_scene;
    TDrawBuffer m_drawBuf;
    TOverlayOptions m_overlay;
    TGestureDemo m_demo;
    std::array<QImage, 3> m_demoImages; // made at the first demo start or GL set-up
    TOverlayList m_overlayList;
    std::vector<TOverlayLine> m_overlayLinesShown; // what the overlay line buffer holds
    std::vector<float> m_overlayVertices;
    int m_overlayVertexCount = 0;
    QSize m_overlayLinesSize;

    // GPU objects.
    std::unique_ptr<QOpenGLShaderProgram> m_boxProgram;
    std::unique_ptr<QOpenGLShaderProgram> m_textProgram;
    std::unique_ptr<QOpenGLTexture> m_atlas;
    QOpenGLBuffer m_cube{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer m_labels{QOpenGLBuffer::VertexBuffer};
    std::unique_ptr<QOpenGLShaderProgram> m_traceProgram;
    QOpenGLBuffer m_traces{QOpenGLBuffer::VertexBuffer};
    std::unique_ptr<QOpenGLFramebufferObject> m_traceCanvas; // the traces drawn so far
    std::unique_ptr<QOpenGLShaderProgram> m_blitProgram;
    QOpenGLBuffer m_quad{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer m_overlayLines{QOpenGLBuffer::VertexBuffer};
    std::unique_ptr<QOpenGLShaderProgram> m_demoProgram;
    QOpenGLBuffer m_sphere{QOpenGLBuffer::VertexBuffer};
    int m_sphereVertices = 0;
    std::array<std::unique_ptr<QOpenGLTexture>, 3> m_demoTextures;
    bool m_glReady = false;

    // Labels on the CPU side.
    std::array<Glyph, 128> m_glyphs{};
    float m_lineHeight = 0;
    std::array<LabelKey, ChannelCount> m_labelKeys{};
    std::vector<float> m_labelVertices;
    int m_labelVertexCount = 0;
    bool m_labelsDirty = true;
    quint64 m_builtGeneration = ~0ull;

    // "Line Draw" traces: quads in widget pixels drawn onto a canvas texture as the buffer
    // grows; the canvas is drawn again from the whole buffer only when it empties or what
    // decides the traces' place and width changes. Every paint shows the canvas.
    struct TraceKey
    {
        quint64 epoch = ~0ull;
        int w = 0, h = 0, xr = 0, yr = 0, txs = 0, rxs = 0, fingers = 0, tsMax = 0;
        bool flip = false, rightTop = false, rightBottom = false, leftBottom = false, full = false, strength = false;
        bool operator==(const TraceKey &) const = default;
    };
    TraceKey m_traceKey;

    // What the last refresh put on screen; a refresh that changes none of it repaints nothing.
    struct ShownCell
    {
        TRgb colour;
        float height = 0;
        bool boxVisible = false, labelVisible = false;
        quint8 length = 0;
        std::array<char, TSceneCell::TextCapacity> text{};
        bool operator==(const ShownCell &) const = default;
    };
    struct ShownOverlay
    {
        quint64 epoch = ~0ull;
        int entries = -1, drawMode = -1, relX = 0, relY = 0, tsMax = 0;
        bool operator==(const ShownOverlay &) const = default;
    };
    bool takeShown();
    std::array<ShownCell, ChannelCount> m_shownCells{};
    ShownOverlay m_shownOverlay;
    int m_traceEntries = 0;
    std::vector<TOverlayLine> m_traceLines;
    std::vector<float> m_traceVertices;
};
