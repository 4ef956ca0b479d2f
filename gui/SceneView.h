#pragma once
// The live channel scene on screen: draws what TSceneModel says with buffers and shaders (a
// static box mesh, one glyph-atlas texture for the labels), then the XY overlay with QPainter
// over the whole viewer. GPU objects are made in initializeGL and freed when the context goes;
// a refresh uploads only the label quads, and only when a label changed.

#include "DrawBuffer.h"
#include "SceneModel.h"

#include <QMatrix4x4>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include <array>
#include <memory>
#include <vector>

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
    // Set by the window: origin corner, the touch-strength check, gesture demo.
    TOverlayOptions &Overlay() { return m_overlay; }

    // Takes the session's latest frame into the scene (on refreshDue).
    void refresh();
    // Appends the session's latest decoded frame to the draw buffer (every frame with XY data).
    void appendFrame();
    void ClearDrawing();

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

    TTuningSession &m_session;
    TSceneModel m_scene;
    TDrawBuffer m_drawBuf;
    TOverlayOptions m_overlay;
    TOverlayList m_overlayList;
    std::vector<QLineF> m_lineBatch;

    // GPU objects.
    std::unique_ptr<QOpenGLShaderProgram> m_boxProgram;
    std::unique_ptr<QOpenGLShaderProgram> m_textProgram;
    std::unique_ptr<QOpenGLTexture> m_atlas;
    QOpenGLBuffer m_cube{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer m_labels{QOpenGLBuffer::VertexBuffer};
    bool m_glReady = false;

    // Labels on the CPU side.
    std::array<Glyph, 128> m_glyphs{};
    float m_lineHeight = 0;
    std::array<LabelKey, ChannelCount> m_labelKeys{};
    std::vector<float> m_labelVertices;
    int m_labelVertexCount = 0;
    bool m_labelsDirty = true;
    quint64 m_builtGeneration = ~0ull;
};
