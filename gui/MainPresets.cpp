// The main window's display controls: the presets and custom panels, rotation, clearing the
// drawing, the stream selection the display asks for, and the gesture demo with its timers.

#include "MainUnit.h"

#include "ChannelGrid.h"
#include "Dialogs.h"
#include "FrameEvaluator.h"
#include "SceneView.h"
#include "ScenePresets.h"
#include "SettingsPageXY.h"
#include "SettingsUnit.h"
#include "TuningSession.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

// Realtime processing runs the demo's refresh at this interval.
constexpr int DemoRealtimeIntervalMs = 10;
constexpr int TapIntervalMs = 7;

// Connects the side panel's controls to the scene, the view and the gesture demo, and holds the
// demo's two timers. A control changes the scene, and the scene's caption signal brings its state
// back to the controls through syncControls(). The demo has three inputs: decoded frames bring
// gestures (demoFrame), UpdateTimer moves it on, and TapTimer ticks its taps. The object keeps
// references, so the session, side panel and scene view must exist before it and outlive its use
// of them.
class TScenePanelWiring : public QObject
{
public:
    TScenePanelWiring(TMainForm &w, std::function<void()> placeScene)
        : QObject(&w)
        , m_w(w)
        , m_s(w.session())
        , m_side(*w.Side)
        , m_view(*w.SceneView)
        , m_scene(w.SceneView->Scene())
        , m_demo(w.SceneView->Demo())
        , m_placeScene(std::move(placeScene))
    {
        setObjectName(QStringLiteral("ScenePanelWiring"));
        UpdateTimer.setObjectName(QStringLiteral("UpdateTimer"));
        // As children, the timers can be found by object name. They are also members, which is
        // sound with a parent: members are destroyed before the QObject base deletes its children,
        // and each timer leaves the child list as it goes.
        UpdateTimer.setParent(this);
        TapTimer.setObjectName(QStringLiteral("TapTimer"));
        TapTimer.setParent(this);
        TapTimer.setInterval(TapIntervalMs);
        wirePresets();
        wireCustom();
        wireView();
        wireDemo();
        // The connections report later changes only, so the present state of the scene and the
        // session is taken over by hand.
        syncControls();
        showState();
    }

    QTimer UpdateTimer{nullptr};
    QTimer TapTimer{nullptr};

private:
    void wirePresets();
    void wireCustom();
    void wireView();
    void wireDemo();
    void syncControls();
    void showState();
    void streamSelectionChanged(const TStreamChecks &checks);
    void followSwitchXY();
    void GestureDemoButtonClick();
    void endDemoForDeviceStart();
    void showDemoControls();
    void layOutForDemo();
    void UpdateTimerTimer();
    void TapTimerTimer();
    void syncTapTimer();
    void syncUpdateTimer();
    int demoInterval() const
    {
        // An interval of 0 or less is replaced by 10 ms, since a QTimer at 0 would fire on each
        // pass of the event loop.
        const int interval = ProcessingIntervalMs(m_s.Throttle.option());
        return interval > 0 ? interval : DemoRealtimeIntervalMs;
    }
    void demoFrame();
    void clearLargeTexts();
    void showBanner(bool on);

    TMainForm &m_w;
    TTuningSession &m_s;
    TSidePanel &m_side;
    TSceneView &m_view;
    TSceneModel &m_scene;
    TGestureDemo &m_demo;
    std::function<void()> m_placeScene;
    QElapsedTimer m_animation; // the demo's animation clock
    QElapsedTimer m_interval;  // time between the demo's refreshes
    // Starting() as seen by the last showState(), so that the work for a new start is done once,
    // at the change from false to true.
    bool m_wasStarting = false;
};

// ---- Presets panel ----

void TScenePanelWiring::wirePresets()
{
    // The button's index is cast to TScenePreset, so the order of PresetButtons must match the
    // order of that enumeration.
    for (int i = 0; i < int(m_side.PresetButtons.size()); ++i) {
        connect(m_side.PresetButtons[size_t(i)], &QToolButton::clicked, this, [this, i] {
            ApplyPreset(m_scene, TScenePreset(i), m_side.IndicatorsCheck->isChecked());
        });
    }
    connect(m_side.IndicatorsCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_side.showIndicatorPictures(on);
        m_scene.SetIndicatorsCheck(on);
        syncControls();
    });
    connect(m_side.TouchStrengthCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_view.Overlay().touchStrength = on;
        m_view.invalidate();
    });
    for (QPushButton *b : {m_side.ResetViewButton, m_side.ResetViewButton2})
        connect(b, &QPushButton::clicked, this, [this] { m_scene.ResetView(); });
    connect(m_side.CustomSetupButton, &QPushButton::clicked, this, [this] { m_side.showCustom(true); });
    connect(m_side.BackToPresetsButton, &QPushButton::clicked, this, [this] { m_side.showCustom(false); });
    // Every handler and preset ends with the caption: the controls follow the scene then.
    connect(&m_scene, &TSceneModel::presetCaptionChanged, this, &TScenePanelWiring::syncControls);
    connect(&m_s, &TTuningSession::stateChanged, this, &TScenePanelWiring::showState);
}

// ---- Custom panel ----

void TScenePanelWiring::wireCustom()
{
    // Clicks only: the panel following the scene must not run the handlers again.
    connect(m_side.TextDisplayChoice, &QButtonGroup::idClicked, this, [this](int id) {
        // idClicked also comes for a click on the button already chosen; the comparison keeps that
        // from running the scene's handler again.
        if (TTextDisplay(id) != m_scene.TextDisplay())
            m_scene.SetTextDisplay(TTextDisplay(id));
    });
    connect(m_side.DisplayChoice, &QButtonGroup::idClicked, this, [this](int id) {
        if (TDisplayMode(id) != m_scene.Display()) {
            m_scene.SetDisplay(TDisplayMode(id));
            // Called after the mode is set, so that the placement can go by the new one.
            m_placeScene();
        }
    });
    connect(m_side.DrawingChoice, &QButtonGroup::idClicked, this, [this](int id) {
        if (TDrawMode(id) != m_scene.DrawMode())
            m_scene.SetDrawMode(TDrawMode(id));
    });
    connect(m_side.DiamondGridCheck, &QCheckBox::clicked, this, [this](bool on) { m_scene.SetShowDiamondGrid(on); });
    connect(m_side.ActiveAreaCheck, &QCheckBox::clicked, this, [this](bool on) { m_scene.SetShowActiveArea(on); });
    connect(m_side.HideChannelsCheck, &QCheckBox::clicked, this, [this](bool on) { m_scene.SetHideChannels(on); });
    connect(m_side.FullCanvasCheck, &QCheckBox::clicked, this, [this](bool on) { m_scene.SetUseFullCanvas(on); });
}

void TScenePanelWiring::syncControls()
{
    // An id without a button is passed over, and the group then keeps its last choice.
    auto check = [](QButtonGroup *g, int id) {
        if (QAbstractButton *b = g->button(id); b && !b->isChecked())
            b->setChecked(true);
    };
    check(m_side.TextDisplayChoice, int(m_scene.TextDisplay()));
    check(m_side.DisplayChoice, int(m_scene.Display()));
    check(m_side.DrawingChoice, int(m_scene.DrawMode()));
    m_side.DiamondGridCheck->setChecked(m_scene.ShowDiamondGrid());
    m_side.ActiveAreaCheck->setChecked(m_scene.ShowActiveArea());
    m_side.HideChannelsCheck->setChecked(m_scene.HideChannels());
    m_side.FullCanvasCheck->setChecked(m_scene.UseFullCanvas());
    m_view.invalidate();
}

// ---- View commands and what the display asks of the stream ----

void TScenePanelWiring::wireView()
{
    connect(m_side.RotateLeftButton, &QPushButton::clicked, this, [this] {
        m_view.rotateLeft();
        m_placeScene();
    });
    connect(m_side.RotateRightButton, &QPushButton::clicked, this, [this] {
        m_view.rotateRight();
        m_placeScene();
    });
    connect(m_side.ClearDrawingButton, &QPushButton::clicked, &m_view, &TSceneView::ClearDrawing);
    connect(&m_scene, &TSceneModel::streamSelectionChanged, this, &TScenePanelWiring::streamSelectionChanged);
    // Settings read from the controller or loaded from a file: the orientation follows "Switch XY".
    connect(&m_s, &TTuningSession::settingsImageRead, this, &TScenePanelWiring::followSwitchXY);
    // The XY group applied: old traces belong to the old resolution or orientation.
    connect(&m_s.Groups, &TRegisterGroups::resolutionChanged, this, [this] {
        followSwitchXY();
        m_view.ClearDrawing();
    });
    if (m_w.SettingsForm && m_w.SettingsForm->ChannelGrid) {
        TChannelGridWidget *grid = m_w.SettingsForm->ChannelGrid;
        // The grid's signal tells of later changes only, so its present choice is copied first.
        m_scene.ShowSelectedChannels = grid->ShowSelectedChannels();
        connect(grid, &TChannelGridWidget::showSelectedChannelsChanged, this, [this](bool on) {
            m_scene.ShowSelectedChannels = on;
            m_view.refresh();
        });
    }
    if (m_w.SettingsForm && m_w.SettingsForm->XY) {
        TSettingsPageXY *xy = m_w.SettingsForm->XY;
        auto origin = [this](TSettingsPageXY::TCorner c) {
            // At most one of the three flags is set; for any other corner all three are false.
            TOverlayOptions &o = m_view.Overlay();
            o.originRightTop = c == TSettingsPageXY::RightTop;
            o.originRightBottom = c == TSettingsPageXY::RightBottom;
            o.originLeftBottom = c == TSettingsPageXY::LeftBottom;
            m_view.invalidate();
        };
        origin(xy->DrawingOrigin());
        connect(xy, &TSettingsPageXY::drawingOriginChanged, this, origin);
    }
}

void TScenePanelWiring::followSwitchXY()
{
    // A field value other than 1 counts as not switched. The scene is placed anew only when the
    // view returns true.
    if (m_view.followSwitchXY(m_s.Settings.Field(u"XY.SwitchXY") == 1))
        m_placeScene();
}

// Writes the six choices the display asks for into the settings and passes the setup on. While
// settings are being loaded it goes to SetupStreaming() and ok stays true; otherwise
// ApplyStreamSetup() may fail, and then SetFromDevice() is skipped, so a selection that was not
// applied is not recorded as being in force.
void TScenePanelWiring::streamSelectionChanged(const TStreamChecks &checks)
{
    const struct
    {
        const char16_t *field;
        bool on;
    } fields[] = {
        {u"Stream.CountValues", checks.counts}, {u"Stream.ReferenceValues", checks.references},
        {u"Stream.DeltaValues", checks.deltas}, {u"Stream.ProxStatus", checks.prox},
        {u"Stream.TouchStatus", checks.touch},  {u"Stream.SnapStatus", checks.snap},
    };
    // Fields outside the table, such as Stream.Gesture, keep their values.
    for (const auto &f : fields)
        m_s.Settings.SetField(f.field, f.on ? 1 : 0);
    // Loading a settings file leaves the stream alone; the request still follows.
    bool ok = true;
    if (m_s.Run.FLoadingSettings || m_s.Run.DoLoadSettings || m_scene.LoadingSettings)
        m_s.Request.SetupStreaming(m_s.Settings.FCurSetup(), m_s.Run.MaxMultiTouches, m_s.Adr);
    else
        ok = m_s.Groups.ApplyStreamSetup(m_s.Settings.FCurSetup());
    // The settings window takes the selection as the one in force.
    if (ok)
        m_s.Settings.SetFromDevice(TSettingsArray::Setup, m_s.Settings.Current(TSettingsArray::Setup));
}

// ---- Enable rules ----

// Streaming with the start behind it: the first settings read also comes through the stream,
// and a display change then would restart it.
bool streamingReady(const TTuningSession &s) { return s.Run.FIsStreaming && !s.Starting(); }

// Runs on each stateChanged, which can come many times during one start; comparing with
// m_wasStarting picks out the first. The demo is ended before the enable states are set, because
// these read FDoGestureDemo.
void TScenePanelWiring::showState()
{
    const bool streaming = streamingReady(m_s);
    const bool starting = m_s.Starting();
    // A start empties the drawing before the controller is powered up again.
    if (starting && !m_wasStarting)
        m_view.ClearDrawing();
    if (starting && !m_wasStarting && m_demo.FDoGestureDemo)
        endDemoForDeviceStart();
    m_wasStarting = starting;
    // A running demo keeps its button enabled even when the stream has stopped, as this is how the
    // user closes it.
    m_side.GestureDemoButton->setEnabled(streaming || m_demo.FDoGestureDemo);
    showDemoControls();
    syncUpdateTimer();
}

void TScenePanelWiring::showDemoControls()
{
    // The demo applies its own presets, so these controls are locked while it runs as well as
    // without a ready stream.
    const bool on = streamingReady(m_s) && !m_demo.FDoGestureDemo;
    for (QToolButton *b : m_side.PresetButtons)
        b->setEnabled(on);
    for (QWidget *w : std::initializer_list<QWidget *>{m_side.IndicatorsCheck, m_side.TouchStrengthCheck,
                                                       m_side.ResetViewButton, m_side.ResetViewButton2,
                                                       m_side.CustomSetupButton})
        w->setEnabled(on);
}

// ---- Gesture demo ----

void TScenePanelWiring::wireDemo()
{
    connect(m_side.GestureDemoButton, &QPushButton::clicked, this, &TScenePanelWiring::GestureDemoButtonClick);
    connect(&UpdateTimer, &QTimer::timeout, this, &TScenePanelWiring::UpdateTimerTimer);
    connect(&TapTimer, &QTimer::timeout, this, &TScenePanelWiring::TapTimerTimer);
    connect(&m_s, &TTuningSession::frameDecoded, this, &TScenePanelWiring::demoFrame);
    // The signal's argument is ignored: syncUpdateTimer() works the answer out from the demo and
    // the run state.
    connect(&m_s.Run, &TDeviceRun::displayTimerWanted, this, [this](bool) { syncUpdateTimer(); });
    // A processing option chosen during the demo sets the refresh timer's interval at once.
    for (QAction *a : {m_w.Slow1, m_w.Slowtomedium1, m_w.Medium1, m_w.Mediumtofast1, m_w.Realtime1}) {
        // demoInterval() reads the option from Throttle, which must already hold the new choice
        // when this runs; Qt calls slots in the order they were connected. A stopped timer is left
        // alone, as syncUpdateTimer() gives it the interval when it starts.
        connect(a, &QAction::triggered, this, [this] {
            if (UpdateTimer.isActive())
                UpdateTimer.setInterval(demoInterval());
        });
    }
    // The gesture timer ending the gesture also lets a pending hold go.
    connect(&m_s.Evaluator.GestureTimer, &QTimer::timeout, this, [this] {
        if (m_demo.FDoGestureDemo && m_demo.FTapHold) {
            m_demo.ReleaseHold();
            syncTapTimer();
        }
    });
}

void TScenePanelWiring::clearLargeTexts()
{
    m_w.GestureLabelTop->clear();
    m_w.GestureLabelBot->clear();
}

void TScenePanelWiring::showBanner(bool on)
{
    // The two large gesture lines become a white banner on the viewer's colour.
    for (QLabel *l : {m_w.GestureLabelTop, m_w.GestureLabelBot}) {
        QFont f = l->font();
        if (on) {
            f.setPixelSize(27);
            l->setStyleSheet(QStringLiteral("color: white; background: rgb(3, 0, 55);"));
        } else {
            // The size is taken from the window's font and not the label's: the banner set the
            // label's font in pixels, and pointSize() would then return -1. A window font of 9
            // points gives 18.
            f = m_w.font();
            f.setPointSize(f.pointSize() * 2);
            l->setStyleSheet(QString());
        }
        // Set for both cases, since the window's font replaces the label's own on the way back.
        f.setBold(true);
        l->setFont(f);
    }
}

void TScenePanelWiring::layOutForDemo()
{
    // The flag goes first, so that the placement and the view direction are worked out with the
    // new demo state.
    m_scene.GestureDemo = m_demo.FDoGestureDemo;
    m_placeScene();
    m_scene.ApplyViewDirection();
}

// Opens or closes the demo. Up to Toggle(), FDoGestureDemo still has the old state, and the
// gesture settings are dealt with: a Yes loads the demo's values, and FGestureDemoSettings
// remembers it so that closing resets them only if they were loaded. After Toggle() the flag has
// the new state, and the texts, presets, panels and timers follow it.
void TScenePanelWiring::GestureDemoButtonClick()
{
    IDialogs &dialogs = IDialogs::current();
    if (!m_demo.FDoGestureDemo) {
        const auto answer = dialogs.ask(
            &m_w, QStringLiteral("Confirmation"),
            QStringLiteral("Do you want to load optimal gesture settings while the demo is running?\n\n*Note - "
                           "Selecting 'No' will use the current setup as is."),
            IDialogs::Yes | IDialogs::No);
        if (answer == IDialogs::Yes) {
            // A failed write is the settings window's to report; the demo starts anyway.
            m_w.SettingsForm->SetGestureValuesDemo();
            m_demo.FGestureDemoSettings = true;
        }
    } else if (m_demo.FGestureDemoSettings) {
        m_w.SettingsForm->ResetGestureValues();
        m_demo.FGestureDemoSettings = false;
    }
    m_demo.Toggle(m_view.DemoMaterialOk(0));
    clearLargeTexts();
    if (m_demo.FDoGestureDemo) {
        ApplyPreset(m_scene, TScenePreset::Minimum2D, m_side.IndicatorsCheck->isChecked());
        showBanner(true);
        m_side.GestureDemoButton->setText(QStringLiteral("Close &Gesture Demo"));
        m_side.showCustom(false);
        // As if pressed: leaving the ALP page also ends its stream.
        if (m_side.page() != TSidePanel::ControlPage)
            m_side.ControlButton->click();
    } else {
        showBanner(false);
        m_side.GestureDemoButton->setText(QStringLiteral("Launch &Gesture Demo"));
    }
    showDemoControls();
    layOutForDemo();
    // Basic2D waits until layOutForDemo() has cleared the scene's GestureDemo flag, and Minimum2D
    // was applied before it was set. Both presets thus meet a scene with the flag off.
    if (!m_demo.FDoGestureDemo)
        ApplyPreset(m_scene, TScenePreset::Basic2D, m_side.IndicatorsCheck->isChecked());
    syncTapTimer();
    syncUpdateTimer();
    m_view.invalidate();
}

// Closes the demo without the user when the device starts. The enable states are not touched here,
// because showState(), the caller, sets them directly afterwards.
void TScenePanelWiring::endDemoForDeviceStart()
{
    m_demo.EndForDeviceStart();
    layOutForDemo();
    ApplyPreset(m_scene, TScenePreset::Basic2D, m_side.IndicatorsCheck->isChecked());
    clearLargeTexts();
    showBanner(false);
    m_side.GestureDemoButton->setText(QStringLiteral("Launch &Gesture Demo"));
    syncTapTimer();
    syncUpdateTimer();
    m_view.invalidate();
}

// Can be called at any time, as it acts only when the wanted state and the timer differ. It has to
// be called after a change of the demo, the stream or the pause.
void TScenePanelWiring::syncUpdateTimer()
{
    // The demo refreshes by its own timer while the stream runs; the frame handler then leaves
    // the display alone.
    const bool on = m_demo.FDoGestureDemo && m_s.Run.FIsStreaming && !m_s.Run.FIsPaused;
    // A running timer is not started again: start() would begin its interval anew, and frequent
    // state changes would keep putting the refresh off.
    if (on && !UpdateTimer.isActive()) {
        UpdateTimer.start(demoInterval());
        // Both clocks begin with the timer, so the time before it does not count as elapsed in the
        // first tick.
        m_animation.start();
        m_interval.start();
    } else if (!on && UpdateTimer.isActive()) {
        UpdateTimer.stop();
    }
    m_s.DisplayTimerActive = UpdateTimer.isActive();
}

// TapTimerOn is what the demo wants, and this makes the real timer agree. The demo does not reach
// the timer itself, so a call that may change the flag has to be followed by this one.
void TScenePanelWiring::syncTapTimer()
{
    if (m_demo.TapTimerOn && !TapTimer.isActive())
        TapTimer.start();
    else if (!m_demo.TapTimerOn && TapTimer.isActive())
        TapTimer.stop();
}

void TScenePanelWiring::UpdateTimerTimer()
{
    // A tick that falls into a scene update skips the refresh and the step. m_animation runs on in
    // that case, while m_interval restarts at each tick: after one skipped tick at 10 ms, Step()
    // gets about 0.02 s but refreshDue still about 10 ms.
    if (!m_scene.InUpdate()) {
        const qint64 elapsed = m_interval.isValid() ? m_interval.elapsed() : 0;
        emit m_s.refreshDue(elapsed);
        m_demo.Step(m_animation.isValid() ? double(m_animation.nsecsElapsed()) / 1e9 : 0.0);
        m_animation.start();
    }
    m_interval.start();
    // Done on skipped ticks too, since the flip and the Tx and Rx limits can change between steps.
    m_demo.Clamp(m_scene.FFlip, m_s.FMaxTxs, m_s.FMaxRxs);
    m_view.invalidate();
}

void TScenePanelWiring::TapTimerTimer()
{
    m_demo.TapTick();
    // The tick may have cleared TapTimerOn, and the timer has to stop then.
    syncTapTimer();
    m_view.invalidate();
}

// Feeds a decoded frame to the demo: first the question about missing gestures, then the touches,
// the end of a hold and the new gestures. Nothing is drawn here; UpdateTimer does that at its own
// pace.
void TScenePanelWiring::demoFrame()
{
    if (!m_demo.FDoGestureDemo)
        return;
    const TDecodedFrame &f = m_s.Frame;
    const bool gestures = m_s.Request.GesturesActive;
    // The demo needs the gestures: offer to stream them once.
    if (m_demo.FGestureDemoCheck && !gestures) {
        // Cleared before asking: a dialog that lets events through lets further frames in, and
        // each would ask again. After Cancel the demo goes on without gestures.
        m_demo.FGestureDemoCheck = false;
        const auto answer = IDialogs::current().ask(
            &m_w, QStringLiteral("Warning"),
            QStringLiteral("The gestures are currently disable in the streaming setup.\n\nClick 'Ok' to enable the "
                           "gestures now."),
            IDialogs::Ok | IDialogs::Cancel);
        if (answer == IDialogs::Ok) {
            m_s.Settings.SetField(u"Stream.Gesture", 1);
            if (m_s.Groups.ApplyStreamSetup(m_s.Settings.FCurSetup()))
                m_s.Settings.SetFromDevice(TSettingsArray::Setup, m_s.Settings.Current(TSettingsArray::Setup));
        }
        // This frame was decoded without gestures, so it is dropped whatever the answer.
        return;
    }
    const bool marlowe = m_s.Evaluator.Variant == gvMarlowe;
    if (gestures && marlowe)
        m_demo.Touches(f.NoOfTouches);
    // A hold ends when its bit clears.
    if (gestures && m_demo.FTapHold && !(f.GestureEvents0 & 0x02))
        m_demo.ReleaseHold();
    // Comes after the release of a hold, so a frame that ends one and brings a new event in
    // GestureEvents1 does both in that order.
    if (gestures && (f.GestureEvents0 != 0 || f.GestureEvents1 != 0)) {
        // Gesture events 0, then 1: both may name a reaction.
        const TGestureVariant variant = m_s.Evaluator.Variant;
        // EvaluateGestures() gives one result a call, so each copy keeps one event value. Events
        // of 0x02 and 0x01 are judged as (0x02, 0) and then (0, 0x01), which lets both reach the
        // demo.
        TDecodedFrame one = f;
        one.GestureEvents1 = 0;
        TDecodedFrame two = f;
        two.GestureEvents0 = 0;
        for (const TDecodedFrame *part : {&one, &two}) {
            const TGestureResult g = EvaluateGestures(variant, *part);
            if (!g.Matched)
                continue;
            // The demo learns the gesture from the evaluator's text, so a change of wording there
            // has to be followed in DemoGestureFromText().
            const bool materialChanged = m_demo.Gesture(DemoGestureFromText(g.Text),
                                                        marlowe ? TGestureDemo::Marlowe : TGestureDemo::Standard,
                                                        m_scene.FViewDir, m_scene.FFlip, f.RelXPos, f.RelYPos);
            // Tested only when the gesture changed the material, so a bad one is reported at the
            // change and not with each frame.
            if (materialChanged && !m_view.DemoMaterialOk(m_demo.SingleTapIndex))
                IDialogs::current().error(&m_w, QStringLiteral("Error"), QStringLiteral("het jou katvis!"));
        }
    }
    // Touches(), ReleaseHold() and Gesture() may each change TapTimerOn; one call at the end
    // covers them.
    syncTapTimer();
}

} // namespace

void TMainForm::buildPresets()
{
    // The pointer is not kept: the form is the object's parent and deletes it.
    new TScenePanelWiring(*this, [this] { placeScene(); });
}
