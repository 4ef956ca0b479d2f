#pragma once
// The scene through OpenGL, off screen: its own context on an offscreen surface draws into a
// multisampled framebuffer, the picture is read back once per change and painted like any
// image, so the window's other widgets stay in the raster backing store and never recompose
// through GL. GPU objects are made on the first paint and freed with the renderer; a paint
// uploads only the label quads, and only when a label changed.

#include "SceneRenderer.h"

#include <QImage>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>

#include <array>
#include <memory>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;
class QOpenGLTexture;

class TSceneGLRenderer : public TSceneRenderer, protected QOpenGLFunctions
{
public:
    TSceneGLRenderer();
    ~TSceneGLRenderer() override;

    void paint(QPainter &p, const TSceneInputs &in) override;
    // Whether GL set-up was tried and failed (no context): the paint shows the background only.
    bool Failed() const { return m_failed; }
    // Whether material "Lib<index>" has its texture (true before the first set-up).
    bool TextureOk(int index) const;
    // GL_RENDERER and GL_VERSION of a context made for the purpose (cached), and whether the
    // renderer is a software rasteriser (llvmpipe, softpipe, swrast).
    static QString RendererString();
    static bool SoftwareRendering();
    static bool IsSoftware(const QString &renderer);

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

    bool makeCurrent();
    void initializeGL();
    void releaseGL();
    void render(const TSceneInputs &in);
    void buildAtlas();
    bool labelsChanged();
    void buildLabelVertices();
    void paintTraces();
    void paintOverlayLines();
    void appendQuads(const std::vector<TOverlayLine> &lines, std::vector<float> &out) const;
    void drawQuads(QOpenGLBuffer &buffer, int vertices);
    void paintDemo(const QMatrix4x4 &vp);

    const TSceneInputs *m_in = nullptr; // during a paint
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLFramebufferObject> m_target;  // multisampled, with depth
    std::unique_ptr<QOpenGLFramebufferObject> m_resolved; // read back from here
    QImage m_image; // the last picture, painted again while nothing changed
    std::vector<uchar> m_rowSwap;
    bool m_failed = false;
    bool m_software = false; // no multisampling then

    std::vector<TOverlayLine> m_overlayLinesShown; // what the overlay line buffer holds
    std::vector<float> m_overlayVertices;
    int m_overlayVertexCount = 0;
    QSize m_overlayLinesSize;

    // GPU objects.
    std::unique_ptr<QOpenGLShaderProgram> m_boxProgram;
    std::unique_ptr<QOpenGLShaderProgram> m_textProgram;
    std::unique_ptr<QOpenGLTexture> m_atlas;
    QOpenGLBuffer m_cube{QOpenGLBuffer::VertexBuffer};
    std::unique_ptr<QOpenGLShaderProgram> m_batchProgram;
    QOpenGLBuffer m_boxBatch{QOpenGLBuffer::VertexBuffer}; // every visible box, world space
    const std::vector<float> m_unitBox;                      // position, normal per vertex
    std::vector<float> m_boxVertices;                        // position, colour per vertex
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
    TTraceKey m_traceKey;
    int m_traceEntries = 0;
    std::vector<TOverlayLine> m_traceLines;
    std::vector<float> m_traceVertices;
};
