/*
 * Keeps the state of the channel grid scene: one box and label per channel, the camera, and the
 * display options that decide what is drawn. Each Redraw turns the current decoded frame into cell
 * texts, colours and heights, while view changes rebuild the grid and place the camera and labels.
 * The option setters store their choice, refresh what depends on it, mark the preset as custom and
 * announce that they ran. Several of them also report which streams the new display needs.
 * Rebuilding the grid hides the labels and clears the frame's channel flags, so a redraw has to
 * follow before the cells show data again.
 */
#include "SceneModel.h"

#include "GestureDemo.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Deg = Pi / 180.0;
// The 2D camera heights over the target; they set the field of view that fills the viewer.
constexpr float Height2DNorthSouth = 28.2f;
constexpr float Height2DEastWest = 18.2f;
// Horizontal half-angle tangent of the 3D camera (the 2D views come to the same within 0.2 %).
constexpr double TanHalfHorizontal3D = 0.496;

bool northSouth(TViewDirection d) { return d == TViewDirection::vdNorth || d == TViewDirection::vdSouth; }

} // namespace

// Works before any frame source is attached, because the grid code checks the frame pointer.
TSceneModel::TSceneModel(QObject *parent)
    : QObject(parent)
{
    // Created looking from the west at a portrait 2D grid without labels.
    ApplyViewDirection();
}

QString TSceneModel::CubeName(int t, int r)
{
    return QStringLiteral("Cube%1%2").arg(t).arg(r);
}

TRgb TSceneModel::CellColour(TCellState state, int t, int r)
{
    // Neighbouring channels get slightly different shades, a checkerboard that keeps cells of
    // equal state apart. Snap has a single shade.
    const bool odd = (t + r) % 2 != 0;
    switch (state) {
    case TCellState::Selected:
        return odd ? TRgb{0.95f, 0.6f, 0.3f} : TRgb{0.95f, 0.5f, 0.1f};
    case TCellState::Touch:
        return odd ? TRgb{0.7f, 0, 0} : TRgb{0.6f, 0, 0};
    case TCellState::Prox:
        return odd ? TRgb{0, 0.4f, 0.8f} : TRgb{0, 0.3f, 0.7f};
    case TCellState::Snap:
        return TRgb{0, 0.8f, 0.2f};
    case TCellState::Base:
        break;
    }
    return odd ? TRgb{0.25f, 0.25f, 0.25f} : TRgb{0.2f, 0.2f, 0.2f};
}

double TSceneModel::FieldOfViewY(double aspect) const
{
    double tanH = TanHalfHorizontal3D;
    if (m_display == TDisplayMode::Display2D && !GestureDemo) {
        // Camera over the floor (Y = -1) at the 2D height; Hide Channels raises the camera, not this.
        const bool ns = northSouth(FViewDir);
        // Each channel is two units wide. Seen from north or south the Txs columns run across the
        // view, from east or west the Rxs rows do.
        const double across = ns ? 2.0 * Txs : 2.0 * Rxs;
        const double distance = double(ns ? Height2DNorthSouth : Height2DEastWest) + m_target.y + 1.0;
        tanH = across / 2.0 / distance;
    }
    // Turns the horizontal half-angle into a full vertical angle in degrees; aspect is width over
    // height. For the 3D tangent 0.496, aspect 1 gives about 52.8 degrees and aspect 2 about 27.9.
    // An aspect of zero or less counts as 1.
    return 2.0 * std::atan(tanH / (aspect > 0 ? aspect : 1.0)) / Deg;
}

void TSceneModel::BuildChannelGrid(bool flip)
{
    for (int t = 0; t < Txs; ++t) {
        for (int r = 0; r < Rxs; ++r) {
            TSceneCell &c = m_cells[size_t(t)][size_t(r)];
            // Resets everything in the cell, including text and state from the previous frame.
            c = TSceneCell{};
            c.x = float(2 * t - 1);
            // The flip reverses the order of r along z. For t = 3 and r = 2 the cell is at x = 5,
            // with z = 3 flipped and z = 13 otherwise.
            c.z = flip ? float(2 * r - 1) : float(2 * (9 - r) - 1);
            c.height = 0;
            c.centreY = -1;
            c.colour = BaseColour(t, r);
            c.boxVisible = true;
        }
    }
    for (int t = 0; t < Txs; ++t) {
        for (int r = 0; r < Rxs; ++r) {
            // The flags in the shared frame are cleared too, otherwise the next Redraw would
            // colour the new grid from old states.
            if (m_src.frame) {
                const size_t k = size_t(t * Rxs + r);
                m_src.frame->FProxBools[k] = false;
                m_src.frame->FTouchBools[k] = false;
                m_src.frame->FSnapBools[k] = false;
            }
            TSceneCell &c = m_cells[size_t(t)][size_t(r)];
            // Provisional position; PlaceGridTexts moves the label for the current view direction.
            // Only its height is kept from here.
            c.label = {float(2 * t - 1), -0.9f, c.z - 0.5f};
            c.labelRoll = 0;
            c.labelVisible = false;
            setNumber(c, t);
        }
    }
    ++m_generation;
}

// Later checks override earlier ones: selection is weakest, then prox, then snap, and touch beats
// them all. A touch counts only when doTouch is on; with it off, a touched channel can still show
// as prox or snap.
void TSceneModel::UpdateChannelCell(bool doHeight, bool doProx, bool doTouch, int t, int r, float height)
{
    TSceneCell &c = m_cells[size_t(t)][size_t(r)];
    const size_t k = size_t(t * Rxs + r);
    const TDecodedFrame *f = m_src.frame;

    TCellState s = TCellState::Base;
    if (ShowSelectedChannels && selected(t, r))
        s = TCellState::Selected;
    const bool touched = doTouch && f && f->FTouchBools[k];
    if (touched)
        s = TCellState::Touch;
    if (doProx && !touched && f && f->FProxBools[k])
        s = TCellState::Prox;
    if (!touched && f && f->FSnapBools[k])
        s = TCellState::Snap;
    c.state = s;
    c.colour = CellColour(s, t, r);

    // A disabled channel is hidden completely. The return keeps the lines below from making it
    // visible again.
    if (disabled(t, r)) {
        c.boxVisible = false;
        c.labelVisible = false;
        return;
    }
    c.boxVisible = true;
    c.height = doHeight ? height : 0.0f;
    // Keeps the bottom of the box on the floor at Y = -1 while its top moves to height - 1. A
    // height of 4 gives centre 1 and top 3, with the label just above at 3.1.
    c.centreY = (c.height - 2.0f) / 2.0f;
    // Labels are only switched on here; hiding them is left to SetTextDisplay and the grid
    // rebuild. Column and row texts need no stream, so they show without one.
    if (FDoText && (Streams.CSActive || Streams.LTAActive || Streams.DeltaActive || m_text == TTextDisplay::ColRow)) {
        c.labelVisible = true;
        c.label.y = doHeight ? (c.height - 1.0f) + 0.1f : -0.9f;
    }
}

// Joins both parts; what does not fit the cell's fixed buffer is cut off.
void TSceneModel::setText(TSceneCell &c, std::string_view a, std::string_view b)
{
    size_t n = 0;
    for (char ch : a)
        if (n < c.text.size())
            c.text[n++] = ch;
    for (char ch : b)
        if (n < c.text.size())
            c.text[n++] = ch;
    c.textLength = quint8(n);
}

void TSceneModel::setNumber(TSceneCell &c, long value)
{
    const auto res = std::to_chars(c.text.data(), c.text.data() + c.text.size(), value);
    c.textLength = quint8(res.ptr - c.text.data());
}

void TSceneModel::setMatrixText(TSceneCell &c, const QString &s)
{
    size_t n = 0;
    c.text[n++] = '(';
    for (QChar ch : s)
        if (n + 1 < c.text.size())
            c.text[n++] = ch.toLatin1();
    c.text[n++] = ')';
    c.textLength = quint8(n);
}

void TSceneModel::Redraw()
{
    // May be null before a frame is available. Numbers then show 0, counts stay blank and heights
    // are 0.
    const TDecodedFrame *f = m_src.frame;
    // Boxes rise only when a stream that supplies their height is active; otherwise they lie flat
    // on the floor.
    const bool doHeight = FDoHeight && (Streams.CSActive || Streams.DeltaActive);
    const bool doProx = FDoProx && Streams.ProxActive;
    const bool doTouch = FDoTouch && Streams.TouchActive;
    for (int t = 0; t < Txs; ++t) {
        for (int r = 0; r < Rxs; ++r) {
            TSceneCell &c = m_cells[size_t(t)][size_t(r)];
            const size_t k = size_t(t * Rxs + r);
            if (FDoText) {
                switch (m_text) {
                case TTextDisplay::None:
                    break;
                case TTextDisplay::Counts:
                    if (Streams.streaming && Streams.CSActive && f)
                        setNumber(c, f->FCurrentChs[k]);
                    else
                        c.textLength = 0;
                    break;
                case TTextDisplay::References:
                    setNumber(c, f ? f->FCurrentLTAs[k] : 0);
                    break;
                case TTextDisplay::CountsAndReferences: {
                    std::array<char, 8> a{}, b{};
                    const auto ea = std::to_chars(a.data(), a.data() + a.size(), f ? f->FCurrentChs[k] : 0).ptr;
                    const auto eb = std::to_chars(b.data(), b.data() + b.size(), f ? f->FCurrentLTAs[k] : 0).ptr;
                    setText(c, std::string_view(a.data(), size_t(ea - a.data())), "\n\r");
                    // Appends the reference on the second line as far as the buffer has room.
                    for (auto p = b.data(); p != eb && c.textLength < c.text.size(); ++p)
                        c.text[c.textLength++] = *p;
                    break;
                }
                case TTextDisplay::ColRow: {
                    // The text matrix follows the orientation, so a flip switches to the other
                    // matrix. Without one the fallback below is used: t = 3, r = 2 reads "(3,2)",
                    // or "(2,3)" when flipped.
                    const TTextMatrix *m = FFlip ? m_src.colRow : m_src.rowCol;
                    if (m) {
                        setMatrixText(c, (*m)[size_t(t)][size_t(r)]);
                    } else {
                        // The default texts: t,r in portrait, r,t in landscape.
                        std::array<char, 8> a{}, b{};
                        const auto ea = std::to_chars(a.data(), a.data() + a.size(), FFlip ? r : t).ptr;
                        const auto eb = std::to_chars(b.data(), b.data() + b.size(), FFlip ? t : r).ptr;
                        c.textLength = 0;
                        c.text[c.textLength++] = '(';
                        for (auto p = a.data(); p != ea; ++p)
                            c.text[c.textLength++] = *p;
                        c.text[c.textLength++] = ',';
                        for (auto p = b.data(); p != eb; ++p)
                            c.text[c.textLength++] = *p;
                        c.text[c.textLength++] = ')';
                    }
                    break;
                }
                case TTextDisplay::Deltas:
                    setNumber(c, f ? f->FCurrentDeltas[k] : 0);
                    break;
                }
            }
            // Heights follow the shown quantity: deltas when the delta text is selected, counts in
            // every other case.
            const float h = f ? (m_text == TTextDisplay::Deltas ? f->FCurrentDeltasCalc[k] : f->FCurrentChsCalc[k]) : 0.0f;
            UpdateChannelCell(doHeight, doProx, doTouch, t, r, h);
        }
    }
}

void TSceneModel::PlaceGridTexts(TViewDirection direction, bool twoLine)
{
    // Two-line labels need a larger shift to stay centred on their cell.
    const float d = twoLine ? 0.9f : 0.5f;
    for (int t = 0; t < Txs; ++t) {
        for (int r = 0; r < Rxs; ++r) {
            TSceneCell &c = m_cells[size_t(t)][size_t(r)];
            const float x0 = FFlip ? float(2 * t - 1) : float(2 * t) - 0.9f;
            const float z0 = FFlip ? float(2 * r) - 0.9f : float(17 - 2 * r);
            // The roll turns the text upright for the viewer, and the shift goes along the
            // direction that is up or down on the screen from there. The label height is not
            // changed.
            switch (direction) {
            case TViewDirection::vdNorth:
                c.labelRoll = 0, c.label.x = x0, c.label.z = z0 - d;
                break;
            case TViewDirection::vdSouth:
                c.labelRoll = 180, c.label.x = x0, c.label.z = z0 + d;
                break;
            case TViewDirection::vdEast:
                c.labelRoll = -90, c.label.x = x0 + d, c.label.z = z0;
                break;
            case TViewDirection::vdWest:
                c.labelRoll = 90, c.label.x = x0 - d, c.label.z = z0;
                break;
            }
        }
    }
}

void TSceneModel::ApplyViewDirection()
{
    // Must come before PlaceGridTexts, because the rebuild resets label positions and roll.
    BuildChannelGrid(FFlip);
    // For a top view only one axis is nudged and the rest of the camera is kept. The tiny offset
    // gives a camera straight above the target a definite side, with the same signs that
    // DirectionFromOffset uses.
    if (FViewTop) {
        switch (FViewDir) {
        case TViewDirection::vdNorth: m_camera.z = 0.0001f; break;
        case TViewDirection::vdSouth: m_camera.z = -0.0001f; break;
        case TViewDirection::vdEast: m_camera.x = -0.0001f; break;
        case TViewDirection::vdWest: m_camera.x = 0.0001f; break;
        }
    } else {
        const bool d3 = m_display == TDisplayMode::Display3D;
        switch (FViewDir) {
        case TViewDirection::vdNorth: m_camera = d3 ? TVec3{0, 25, 36} : TVec3{0, 28.2f, 0.0001f}; break;
        case TViewDirection::vdSouth: m_camera = d3 ? TVec3{0, 25, -36} : TVec3{0, 28.2f, -0.0001f}; break;
        case TViewDirection::vdEast: m_camera = d3 ? TVec3{-35, 26, 0} : TVec3{-0.0001f, 18.2f, 0}; break;
        case TViewDirection::vdWest: m_camera = d3 ? TVec3{19, 26, 0} : TVec3{0.0001f, 18.2f, 0}; break;
        }
        // Placed after the camera presets, which would otherwise undo the raised height while
        // channels are hidden.
        if (m_hide)
            m_camera.y = HiddenHeight;
    }
    PlaceGridTexts(FViewDir, FDoLTA);
    // The top view request holds for one call; the next call uses the presets again.
    FViewTop = false;
    // A running gesture demo has the last word on the camera.
    if (GestureDemo && Demo)
        m_camera = Demo->ApplyCamera(FFlip, m_target);
    emit viewChanged();
}

TStreamChecks TSceneModel::StreamChecks() const
{
    TStreamChecks s;
    switch (m_text) {
    case TTextDisplay::None:
    case TTextDisplay::ColRow:
        break;
    case TTextDisplay::Counts:
        s.counts = true;
        break;
    case TTextDisplay::References:
        s.references = true;
        break;
    case TTextDisplay::CountsAndReferences:
        s.counts = s.references = true;
        break;
    case TTextDisplay::Deltas:
        s.deltas = true;
        break;
    }
    // 3D boxes take their height from the counts, so that stream is needed even when the text
    // shows something else. With deltas selected, the deltas supply the height.
    if (m_display == TDisplayMode::Display3D && m_text != TTextDisplay::Deltas)
        s.counts = true;
    // With the channels hidden, only the drawing is shown and the channel state streams are not
    // requested.
    s.prox = s.touch = s.snap = !FIn2DDrawOnly;
    return s;
}

void TSceneModel::ApplyDisplayStreamSelection()
{
    emit streamSelectionChanged(StreamChecks());
}

void TSceneModel::ResetView()
{
    emit clearDrawingRequested();
    DisplayChanged();
    TextDisplayChanged();
}

void TSceneModel::SetIndicatorsCheck(bool on)
{
    // The check box only switches between indicators and line drawing. It does not enable drawing
    // that is disabled, and an unchanged state causes no redraw.
    if (m_draw == TDrawMode::Disabled)
        return;
    if (on && m_draw != TDrawMode::Indicators)
        SetDrawMode(TDrawMode::Indicators);
    else if (!on && m_draw != TDrawMode::LineDraw)
        SetDrawMode(TDrawMode::LineDraw);
}

void TSceneModel::SetPresetCaption(const QString &caption)
{
    m_caption = caption;
    emit presetCaptionChanged(m_caption);
}

// Called by the option setters, so a named preset caption has to be set after them or it is
// overwritten.
void TSceneModel::WriteCustomCaption()
{
    SetPresetCaption(m_display == TDisplayMode::Display2D ? QStringLiteral("Preset : 2D - Custom")
                                                          : QStringLiteral("Preset : 3D - Custom"));
}

void TSceneModel::SetTextDisplay(TTextDisplay choice)
{
    m_text = choice;
    // Cleared first so that only the two-line choice turns it on again; the label placement below
    // depends on it.
    FDoLTA = false;
    const bool on = choice != TTextDisplay::None;
    FDoText = on;
    for (auto &row : m_cells)
        for (TSceneCell &c : row)
            c.labelVisible = on;
    if (on) {
        FDoLTA = choice == TTextDisplay::CountsAndReferences;
        PlaceGridTexts(FViewDir, FDoLTA);
    }
    // The stream selection goes out before the redraw, so listeners can switch streams first.
    ApplyDisplayStreamSelection();
    Redraw();
    WriteCustomCaption();
    emit handlerRan(TSceneHandler::TextDisplay);
}

void TSceneModel::SetDisplay(TDisplayMode mode)
{
    m_display = mode;
    if (mode == TDisplayMode::Display2D) {
        FDoHeight = false;
    } else {
        FDoHeight = true;
        // Drawing belongs to the 2D view. This nested call redraws and announces the Drawing
        // handler before the Display handler is announced below.
        if (m_draw != TDrawMode::Disabled)
            SetDrawMode(TDrawMode::Disabled);
    }
    // The orientation shown stays: the 2D camera that lines the grid up with the overlay.
    FViewDir = FFlip ? TViewDirection::vdNorth : TViewDirection::vdWest;
    ApplyViewDirection();
    // Needed after ApplyViewDirection, whose rebuild has hidden the labels and reset the boxes.
    Redraw();
    ApplyDisplayStreamSelection();
    WriteCustomCaption();
    emit handlerRan(TSceneHandler::Display);
}

void TSceneModel::SetDrawMode(TDrawMode mode)
{
    m_draw = mode;
    if (mode != TDrawMode::Disabled)
        emit clearDrawingRequested();
    Redraw();
    WriteCustomCaption();
    emit handlerRan(TSceneHandler::Drawing);
}

void TSceneModel::SetShowDiamondGrid(bool on)
{
    m_diamond = on;
    WriteCustomCaption();
    emit handlerRan(TSceneHandler::DiamondGrid);
}

void TSceneModel::SetShowActiveArea(bool on)
{
    m_activeArea = on;
    Redraw();
    WriteCustomCaption();
    emit handlerRan(TSceneHandler::ActiveArea);
}

void TSceneModel::SetHideChannels(bool on)
{
    m_hide = on;
    // Hiding only raises the camera and leaves the grid as it is. Showing the channels goes
    // through ApplyViewDirection, which finds m_hide already false and so restores the normal
    // height.
    if (on) {
        m_camera.y = HiddenHeight;
        FIn2DDrawOnly = true;
        emit viewChanged();
    } else {
        ApplyViewDirection();
        FIn2DDrawOnly = false;
    }
    // Comes after FIn2DDrawOnly has its new value, since StreamChecks reads it to decide on prox,
    // touch and snap.
    ApplyDisplayStreamSelection();
    WriteCustomCaption();
    emit handlerRan(TSceneHandler::HideChannels);
}

void TSceneModel::SetUseFullCanvas(bool on)
{
    m_fullCanvas = on;
    WriteCustomCaption();
    emit handlerRan(TSceneHandler::FullCanvas);
}

// Returns true only when the orientation changed, so a repeated call with the same value rebuilds
// nothing.
bool TSceneModel::FollowSwitchXY(bool on)
{
    SwitchXY = on;
    if (FFlip == on)
        return false;
    FFlip = on;
    FViewDir = on ? TViewDirection::vdNorth : TViewDirection::vdWest;
    ApplyViewDirection();
    TextDisplayChanged();
    return true;
}

void TSceneModel::rotate(bool right)
{
    using enum TViewDirection;
    // Flipped first: below, FFlip is the new orientation. Portrait belongs to west and east,
    // landscape to north and south. Turning right runs west, south, east, north and back to west;
    // turning left runs the opposite way.
    FFlip = !FFlip;
    const TViewDirection was = FViewDir;
    if (right)
        FViewDir = FFlip ? (was == vdWest ? vdSouth : vdNorth) : (was == vdNorth ? vdWest : vdEast);
    else
        FViewDir = FFlip ? (was == vdWest ? vdNorth : vdSouth) : (was == vdNorth ? vdEast : vdWest);
    ApplyViewDirection();
    TextDisplayChanged();
}

void TSceneModel::MouseDown(int x, int y)
{
    m_downX = x;
    m_downY = y;
}

TViewDirection TSceneModel::DirectionFromOffset(float x, float z, TViewDirection previous)
{
    using enum TViewDirection;
    const double h = std::hypot(double(x), double(z));
    // Straight above the target there is no direction, and the division below would fail.
    if (h == 0)
        return previous;
    // Angle of the offset from the x axis, between -90 and 90 degrees. The preset camera at z =
    // 36, x = 0 gives 90 and so north; the one at x = 19, z = 0 gives 0 and, with x positive,
    // west.
    double a = std::asin(double(z) / h) / Deg;
    // The limit itself keeps the direction; the camera's single-precision position must not
    // decide that, so the limit is matched to within a ten-thousandth of a degree.
    if (std::abs(std::abs(a) - OrbitLimitDegrees) < 1e-4)
        return previous;
    if (a > OrbitLimitDegrees && z > 0)
        return vdNorth;
    if (a > -OrbitLimitDegrees && a < OrbitLimitDegrees && x < 0)
        return vdEast;
    if (a < -OrbitLimitDegrees && z < 0)
        return vdSouth;
    if (a > -OrbitLimitDegrees && a < OrbitLimitDegrees && x >= 0)
        return vdWest;
    return previous;
}

// Orbits with one button and zooms with both, in 3D only. Returns true when the view crossed into
// another direction and the labels were turned.
bool TSceneModel::MouseMove(int x, int y, TButtons buttons, bool windowActive)
{
    if (!windowActive || m_display != TDisplayMode::Display3D)
        return false;
    // Swallows a single move and then clears itself.
    if (FBlockMove) {
        FBlockMove = false;
        return false;
    }
    bool turned = false;
    if (buttons == TButtons::Both) {
        // Only the direction of the movement counts, not its length. Moving down scales the camera
        // position by about 1.04, so it backs away; otherwise it shrinks to about 0.96.
        const double f = std::pow(1.05, y > m_downY ? 0.8 : -0.8);
        m_camera = {float(m_camera.x * f), float(m_camera.y * f), float(m_camera.z * f)};
        emit viewChanged();
    } else if (buttons == TButtons::One) {
        // One pixel turns the camera by one degree. Moving up 10 pixels raises it by 10 degrees,
        // for example from about 34.8 to 44.8 for the north preset.
        const double pitch = m_downY - y;
        const double turn = m_downX - x;
        const double dist = std::sqrt(double(m_camera.x) * m_camera.x + double(m_camera.y) * m_camera.y
                                      + double(m_camera.z) * m_camera.z);
        // Works in angles around the origin and puts the camera back at the same distance, so
        // orbiting does not zoom.
        if (dist > 0) {
            double azimuth = std::atan2(double(m_camera.z), double(m_camera.x)) + turn * Deg;
            double elevation = std::asin(std::clamp(double(m_camera.y) / dist, -1.0, 1.0)) + pitch * Deg;
            // Stops just short of the poles, where the horizontal distance would become zero and
            // the azimuth would be lost.
            elevation = std::clamp(elevation, -89.9 * Deg, 89.9 * Deg);
            const double hz = dist * std::cos(elevation);
            m_camera = {float(hz * std::cos(azimuth)), float(dist * std::sin(elevation)), float(hz * std::sin(azimuth))};
        }
        const TViewDirection d = DirectionFromOffset(m_camera.x, m_camera.z, FViewDir);
        // Labels move only when the direction changes, not on every mouse step.
        if (d != FViewDir) {
            FViewDir = d;
            PlaceGridTexts(d, FDoLTA);
            turned = true;
        }
        emit viewChanged();
    }
    // The start point follows the pointer, so each move applies only the step since the last one.
    m_downX = x;
    m_downY = y;
    return turned;
}

// Fits the largest rectangle with the design proportions into the area less 40 pixels each way. It
// fills the long side first and falls back to the other side when the result is too large.
QRect TSceneModel::ViewerRect(int areaWidth, int areaHeight, bool landscape)
{
    const int w = areaWidth - 40;
    const int h = areaHeight - 40;
    int width, height;
    if (landscape) {
        width = w;
        height = qRound(w * double(DesignShort) / DesignLong);
        if (height > h) {
            height = h;
            width = qRound(h * double(DesignLong) / DesignShort);
        }
    } else {
        height = h;
        width = qRound(h * double(DesignShort) / DesignLong);
        if (width > w) {
            width = w;
            height = qRound(w * double(DesignLong) / DesignShort);
        }
    }
    const int left = (areaWidth - width) / 2;
    // Centred, then moved down by 10 pixels. In an area 500 high, a viewer 460 high starts at 30
    // and leaves 10 below.
    const int top = qRound((areaHeight - height) / 2.0) + 10;
    return QRect(left, top, width, height);
}
