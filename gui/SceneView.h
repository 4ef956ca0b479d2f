#pragma once
// The live channel scene on screen: a raster widget that takes the session's frames into the
// scene model, decides when the picture changed, and has it drawn by one of two renderers: the
// raster renderer for the 2D displays, the GL renderer (off screen, so the window never
// recomposes through GL) for 3D and the gesture demo. Markers go over either with QPainter.

#include "DrawBuffer.h"
#include "GestureDemo.h"
#include "SceneModel.h"

#include <QImage>
#include <QMatrix4x4>
#include <QWidget>

#include <array>
#include <memory>

class TSceneGLRenderer;
class TSceneRasterRenderer;
class TTuningSession;

class TSceneView : public QWidget
{
    Q_OBJECT
public:
    // Auto: raster for 2D, GL for 3D and the demo; GL: GL for all (to compare the two).
    enum class TRendererChoice { Auto, GL };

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

    // The picture must be drawn anew (the model's own changes do this by themselves).
    void invalidate();
    // The picture as it is on screen, drawn now.
    QImage grabFramebuffer();
    void SetRendererChoice(TRendererChoice choice)
    {
        m_choice = choice;
        invalidate();
    }
    bool UsesGL() const;

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    void syncOverlayOptions();
    bool takeShown();

    TTuningSession &m_session;
    TSceneModel m_scene;
    TDrawBuffer m_drawBuf;
    TOverlayOptions m_overlay;
    TGestureDemo m_demo;
    std::array<QImage, 3> m_demoImages; // made at the first check of a material
    TOverlayList m_overlayList;
    std::unique_ptr<TSceneRasterRenderer> m_raster;
    std::unique_ptr<TSceneGLRenderer> m_gl; // made when first needed
    TRendererChoice m_choice = TRendererChoice::Auto;
    bool m_changed = true;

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
    std::array<ShownCell, ChannelCount> m_shownCells{};
    ShownOverlay m_shownOverlay;
};
