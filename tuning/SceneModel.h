#pragma once
// The live channel scene without a window: one cell per channel with its column, colour and
// label, the camera and its target, the four view directions in portrait or landscape, mouse
// orbit and zoom, the viewer's aspect-keeping layout and the display options of the "Control"
// panel with their handlers. The renderer draws what this says; nothing here calls GL.
// Redraw runs per frame and allocates nothing.

#include "ChannelMatrix.h"
#include "FrameDecoder.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <array>
#include <string_view>

class TGestureDemo;

enum class TViewDirection : int { vdNorth, vdSouth, vdEast, vdWest };

// "Text Display" items in list order.
enum class TTextDisplay : int { None, Counts, References, CountsAndReferences, ColRow, Deltas };

// "Display" items: "3D" is item 0, "2D" item 1.
enum class TDisplayMode : int { Display3D = 0, Display2D = 1 };

// "Drawing" group.
enum class TDrawMode : int { Disabled, LineDraw, Indicators, Relative };

struct TRgb
{
    float r = 0, g = 0, b = 0;
    friend bool operator==(const TRgb &, const TRgb &) = default;
};

struct TVec3
{
    float x = 0, y = 0, z = 0;
    friend bool operator==(const TVec3 &, const TVec3 &) = default;
};

// Which colour rule won for a cell (also what the viewer's accessibility reports).
enum class TCellState : quint8 { Base, Selected, Touch, Prox, Snap };

struct TSceneCell
{
    static constexpr int TextCapacity = 24;

    float x = 0, z = 0;      // footprint centre
    float height = 0;        // box height (negative below the floor)
    float centreY = -1;      // box centre
    TRgb colour;
    TCellState state = TCellState::Base;
    bool boxVisible = true;
    bool labelVisible = false;
    TVec3 label;             // label centre
    float labelRoll = 0;     // degrees about the up axis
    std::array<char, TextCapacity> text{};
    quint8 textLength = 0;

    std::string_view Text() const { return {text.data(), textLength}; }
};

// Which data the device currently streams.
struct TSceneStreams
{
    bool streaming = false;
    bool CSActive = false;
    bool LTAActive = false;
    bool DeltaActive = false;
    bool ProxActive = false;
    bool TouchActive = false;
};

// The stream checks the display asks for ("Count Values", "Reference Values", "Delta (Count -
// Reference)", "Prox Status", "Touch Status", "Snap Status").
struct TStreamChecks
{
    bool counts = false, references = false, deltas = false;
    bool prox = false, touch = false, snap = false;
    friend bool operator==(const TStreamChecks &, const TStreamChecks &) = default;
};

// Where the scene reads from: the decoded frame (its status bits are cleared by a rebuild) and
// the settings window's matrices. Missing matrices count as all false / default texts.
struct TSceneSources
{
    TDecodedFrame *frame = nullptr;
    const TCellMatrix *select = nullptr;
    const TCellMatrix *finalDisabled = nullptr;
    const TTextMatrix *rowCol = nullptr;
    const TTextMatrix *colRow = nullptr;
};

// The handlers a display option runs (observable, so presets can be checked to run only
// those whose control changed).
enum class TSceneHandler : int { TextDisplay, Display, Drawing, DiamondGrid, ActiveArea, HideChannels, FullCanvas };

class TSceneModel : public QObject
{
    Q_OBJECT
public:
    static constexpr int Txs = GridTxCount;
    static constexpr int Rxs = GridRxCount;
    // Design size of the viewer; its aspect is kept.
    static constexpr int DesignLong = 750;
    static constexpr int DesignShort = 500;
    static constexpr float HiddenHeight = 2000.0f;
    static constexpr double OrbitLimitDegrees = 36.0;

    explicit TSceneModel(QObject *parent = nullptr);

    // ---- Sources and fields the main window sets ----
    void SetSources(const TSceneSources &s) { m_src = s; }
    TSceneStreams Streams;
    bool ShowSelectedChannels = true;
    bool SwitchXY = false;      // the settings window's "Switch XY", as last followed
    bool LoadingSettings = false; // a settings file is being loaded: the stream is left alone
    bool GestureDemo = false;   // the demo keeps the landscape aspect
    TGestureDemo *Demo = nullptr; // places the demo camera while GestureDemo is set

    // ---- View state ----
    TViewDirection FViewDir = TViewDirection::vdWest;
    bool FFlip = false;
    bool FViewTop = false;
    bool FDoText = false;
    bool FDoLTA = false;
    bool FDoHeight = false;
    bool FDoProx = true;
    bool FDoTouch = true;
    bool FIn2DDrawOnly = false;
    bool FBlockMove = false;

    // ---- Control panel choices ----
    TDisplayMode Display() const { return m_display; }
    TTextDisplay TextDisplay() const { return m_text; }
    TDrawMode DrawMode() const { return m_draw; }
    bool ShowDiamondGrid() const { return m_diamond; }
    bool ShowActiveArea() const { return m_activeArea; }
    bool HideChannels() const { return m_hide; }
    bool UseFullCanvas() const { return m_fullCanvas; }
    const QString &PresetCaption() const { return m_caption; }

    // ---- Cells ----
    const TSceneCell &Cell(int t, int r) const { return m_cells[size_t(t)][size_t(r)]; }
    static QString CubeName(int t, int r);
    static TRgb CellColour(TCellState state, int t, int r);
    static TRgb BaseColour(int t, int r) { return CellColour(TCellState::Base, t, r); }
    // Bumped whenever cells are rebuilt (the renderer recreates its per-cell objects).
    quint64 Generation() const { return m_generation; }

    // ---- Camera ----
    // Target in world coordinates; the camera position is relative to it.
    TVec3 Target() const { return m_target; }
    TVec3 CameraOffset() const { return m_camera; }
    TVec3 CameraPosition() const { return {m_target.x + m_camera.x, m_target.y + m_camera.y, m_target.z + m_camera.z}; }
    // The settings window's SetView result: target over the centre of the channels in use.
    void SetTarget(float x, float z) { m_target.x = x; m_target.z = z; }
    // Vertical field of view (degrees) for a viewer of the given aspect (width / height): in the
    // 2D display the floor grid exactly fills the viewer.
    double FieldOfViewY(double aspect) const;

    // ---- Operations ----
    void BuildChannelGrid(bool flip);
    void UpdateChannelCell(bool doHeight, bool doProx, bool doTouch, int t, int r, float height);
    void Redraw();
    void ApplyViewDirection();
    void PlaceGridTexts(TViewDirection direction, bool twoLine);
    TStreamChecks StreamChecks() const;
    void ApplyDisplayStreamSelection();

    // ---- Handlers ----
    void SetTextDisplay(TTextDisplay choice);
    void SetDisplay(TDisplayMode mode);
    void SetDrawMode(TDrawMode mode);
    void SetShowDiamondGrid(bool on);
    void SetShowActiveArea(bool on);
    void SetHideChannels(bool on);
    void SetUseFullCanvas(bool on);
    void RotateLeft() { rotate(false); }
    void RotateRight() { rotate(true); }
    // The orientation follows "Switch XY" (read, applied or loaded settings): landscape with
    // the 2D camera from the north when it is ticked, portrait from the west otherwise, as a
    // rotation would make it. Returns true when the orientation changed.
    bool FollowSwitchXY(bool on);
    // Runs the text display handler again with the current choice (rotation, Reset View).
    void TextDisplayChanged() { SetTextDisplay(m_text); }
    void DisplayChanged() { SetDisplay(m_display); }
    // "Reset View": empty canvas, then the display and text display handlers again.
    void ResetView();
    // The presets panel's "Indicators" check: switches between the two drawing modes unless
    // drawing is disabled.
    void SetIndicatorsCheck(bool on);
    void SetPresetCaption(const QString &caption);
    void WriteCustomCaption();

    // ---- Mouse (3D only) ----
    enum class TButtons { None, One, Both };
    void MouseDown(int x, int y);
    // Returns true when the view direction changed.
    bool MouseMove(int x, int y, TButtons buttons, bool windowActive);
    void WindowResized() { FBlockMove = true; }
    static TViewDirection DirectionFromOffset(float x, float z, TViewDirection previous);

    // ---- Layout ----
    // The viewer inside its area (landscape or portrait design aspect, 20 px margins, top + 10).
    static QRect ViewerRect(int areaWidth, int areaHeight, bool landscape);
    QRect ViewerRect(int areaWidth, int areaHeight) const { return ViewerRect(areaWidth, areaHeight, FFlip || GestureDemo); }

    // ---- Update bracket ----
    void BeginUpdate() { ++m_updateDepth; }
    void EndUpdate() { if (m_updateDepth > 0) --m_updateDepth; }
    bool InUpdate() const { return m_updateDepth > 0; }

signals:
    void presetCaptionChanged(const QString &caption);
    // The display asks for another stream selection (stop, set the checks, restart).
    void streamSelectionChanged(const TStreamChecks &checks);
    // The drawing canvas is to be emptied.
    void clearDrawingRequested();
    void handlerRan(TSceneHandler handler);
    // Cells were rebuilt or the camera moved: the renderer repaints.
    void viewChanged();

private:
    void rotate(bool right);
    void setText(TSceneCell &c, std::string_view a, std::string_view b = {});
    void setNumber(TSceneCell &c, long value);
    void setMatrixText(TSceneCell &c, const QString &s);
    bool selected(int t, int r) const { return m_src.select && (*m_src.select)[size_t(t)][size_t(r)]; }
    bool disabled(int t, int r) const { return m_src.finalDisabled && (*m_src.finalDisabled)[size_t(t)][size_t(r)]; }

    std::array<std::array<TSceneCell, Rxs>, Txs> m_cells{};
    TSceneSources m_src;
    TDisplayMode m_display = TDisplayMode::Display2D;
    TTextDisplay m_text = TTextDisplay::None;
    TDrawMode m_draw = TDrawMode::Disabled;
    bool m_diamond = false, m_activeArea = false, m_hide = false, m_fullCanvas = false;
    QString m_caption;
    TVec3 m_target{13, 1, 8};
    TVec3 m_camera;
    int m_downX = 0, m_downY = 0;
    int m_updateDepth = 0;
    quint64 m_generation = 0;
};
