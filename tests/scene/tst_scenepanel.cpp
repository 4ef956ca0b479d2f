// The main window's display controls against the simulator, driven by mouse and keyboard:
// presets, the custom panel, rotation, clearing, the stream selection the display asks for,
// the drawing origin and the gesture demo. The scene's own rules are tested without a window.

#include "Dialogs.h"
#include "FieldCodecs.h"
#include "MainUnit.h"
#include "SceneView.h"
#include "SettingsUnit.h"
#include "TuningSession.h"
#include "WindowRig.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

Q_DECLARE_METATYPE(TDisplayMode)
Q_DECLARE_METATYPE(TTextDisplay)
Q_DECLARE_METATYPE(TDrawMode)

namespace {
const char *const PresetNames[] = {"Pre2DDefButton", "Pre2DBasicButton", "Pre2DAdvButton", "Pre2DXYButton",
                                   "Pre3DDefButton", "Pre3DBasicButton", "Pre3DAdvButton"};
const QString DemoQuestion = QStringLiteral(
    "Do you want to load optimal gesture settings while the demo is running?\n\n*Note - Selecting 'No' will use the "
    "current setup as is.");
} // namespace

class TstScenePanel : public QObject, public MainWindowRig
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void controlsFollowStreaming();
    void presetsByMouse_data();
    void presetsByMouse();
    void indicatorsCheckByKeyboard();
    void customPanelAndBack();
    void displayStreamSelectionHandedOver();
    void rotateAndClear();
    void drawingOriginFromSettings();
    void gestureDemoStartAndEnd();
    void gestureDemoReactsToFrames();
    void deviceStartEndsDemo();
    void reachableByTab();
    void switchXYTouchOnItsChannel();
    void switchXYApplied();
    void startClearsDrawing();
    void showSelectedChannels();
    void touchStrengthScaleFromTheSettings();
    void trackpadTargetFollowsApply();

private:
    bool startStreaming();
    // The settings window shown on one of its pages.
    void showSettingsPage(int index);
    void clickApply();
    // Fills the draw buffer from the simulator's moving fingers, then lifts them.
    void drawSomething();
    // The channel (t, r) whose cell lies under the overlay point of touch 1 of the latest frame.
    QPoint cellUnderTouch();
    bool stopStreaming();
    template<typename T> T *find(const char *name) const
    {
        T *w = m_window->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qWarning("no control %s", name);
        return w;
    }
    QToolButton *preset(int i) const { return find<QToolButton>(PresetNames[i]); }
    TSceneModel &scene() const { return m_window->SceneView->Scene(); }
    TGestureDemo &demo() const { return m_window->SceneView->Demo(); }
    static QString caption(const QAbstractButton *b) { return b->text().remove(QLatin1Char('&')); }
    void click(QAbstractButton *b)
    {
        QVERIFY(b);
        QVERIFY2(b->isVisible(), qPrintable(b->objectName()));
        // Check boxes and radio buttons take clicks on their indicator and text only.
        const bool box = qobject_cast<QCheckBox *>(b) || qobject_cast<QRadioButton *>(b);
        QTest::mouseClick(b, Qt::LeftButton, {}, box ? QPoint(8, b->height() / 2) : b->rect().center());
    }

};

void TstScenePanel::initTestCase() { QStandardPaths::setTestModeEnabled(true); }

void TstScenePanel::init()
{
    setUp();
}

void TstScenePanel::cleanup()
{
    tearDown();
}

bool TstScenePanel::startStreaming()
{
    QTest::mouseClick(m_window->StartButton, Qt::LeftButton);
    // Streaming, with the first settings read behind it.
    return QTest::qWaitFor(
        [this] {
            const TTuningSession &s = m_window->session();
            return s.Run.FIsStreaming && !s.Starting() && !s.Run.FLongRead;
        },
        15000);
}

bool TstScenePanel::stopStreaming()
{
    QTest::mouseClick(m_window->StartButton, Qt::LeftButton);
    return QTest::qWaitFor([this] { return !m_window->session().Run.FIsStreaming; }, 15000);
}

void TstScenePanel::controlsFollowStreaming()
{
    makeWindow();
    const char *others[] = {"IndicatorsCheck", "TouchStrengthCheck", "ResetViewButton", "CustomSetupButton",
                            "GestureDemoButton"};
    for (int i = 0; i < 7; ++i) {
        QVERIFY(preset(i)->isVisible());
        QVERIFY(!preset(i)->isEnabled());
        QVERIFY(!preset(i)->icon().isNull());
    }
    for (const char *n : others)
        QVERIFY2(!find<QWidget>(n)->isEnabled(), n);
    QCOMPARE(preset(1)->accessibleName(), QStringLiteral("2D Basic"));
    QCOMPARE(preset(6)->toolTip(), QStringLiteral("Counts, Drawing && Active Area"));

    QVERIFY(startStreaming());
    for (int i = 0; i < 7; ++i)
        QVERIFY(preset(i)->isEnabled());
    for (const char *n : others)
        QVERIFY2(find<QWidget>(n)->isEnabled(), n);

    QVERIFY(stopStreaming());
    for (int i = 0; i < 7; ++i)
        QVERIFY(!preset(i)->isEnabled());
    for (const char *n : others)
        QVERIFY2(!find<QWidget>(n)->isEnabled(), n);
}

void TstScenePanel::presetsByMouse_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<TDisplayMode>("display");
    QTest::addColumn<TTextDisplay>("text");
    QTest::addColumn<TDrawMode>("draw");
    QTest::addColumn<bool>("hide");
    QTest::addColumn<QString>("caption");
    using T = TTextDisplay;
    using M = TDrawMode;
    const auto d2 = TDisplayMode::Display2D, d3 = TDisplayMode::Display3D;
    QTest::newRow("2D Minimum") << 0 << d2 << T::None << M::Disabled << false << "Preset : 2D - Default";
    QTest::newRow("2D Basic") << 1 << d2 << T::Counts << M::LineDraw << false << "Preset : 2D - Basic";
    QTest::newRow("2D Advanced") << 2 << d2 << T::CountsAndReferences << M::LineDraw << false << "Preset : 2D - Advanced";
    QTest::newRow("2D XY Drawing") << 3 << d2 << T::None << M::LineDraw << true << "Preset : 2D - XY Drawing";
    QTest::newRow("3D Minimum") << 4 << d3 << T::None << M::Disabled << false << "Preset : 3D - Default";
    QTest::newRow("3D Basic") << 5 << d3 << T::Counts << M::Disabled << false << "Preset : 3D - Basic";
    QTest::newRow("3D Advanced") << 6 << d3 << T::Counts << M::Indicators << false << "Preset : 3D - Advanced";
}

void TstScenePanel::presetsByMouse()
{
    QFETCH(int, index);
    QFETCH(TDisplayMode, display);
    QFETCH(TTextDisplay, text);
    QFETCH(TDrawMode, draw);
    QFETCH(bool, hide);
    QFETCH(QString, caption);
    makeWindow();
    QVERIFY(startStreaming());
    // From another preset, so the click has something to change.
    click(preset(index == 3 ? 5 : 3));
    click(preset(index));
    QCOMPARE(scene().Display(), display);
    QCOMPARE(scene().TextDisplay(), text);
    QCOMPARE(scene().DrawMode(), draw);
    QCOMPARE(scene().HideChannels(), hide);
    QCOMPARE(m_window->PresetPanel->text(), caption);
    // The custom panel shows the same choices.
    QCOMPARE(m_window->Side->DrawingChoice->checkedId(), int(draw));
    QCOMPARE(m_window->Side->DisplayChoice->checkedId(), int(display));
    QCOMPARE(m_window->Side->TextDisplayChoice->checkedId(), int(text));
    QCOMPARE(find<QCheckBox>("HideChannelsCheck")->isChecked(), hide);
}

void TstScenePanel::indicatorsCheckByKeyboard()
{
    makeWindow();
    QVERIFY(startStreaming());
    auto *check = find<QCheckBox>("IndicatorsCheck");
    const QImage before = preset(1)->icon().pixmap(70, 70).toImage();
    check->setFocus();
    QTRY_VERIFY(check->hasFocus());
    QTest::keyClick(check, Qt::Key_Space);
    QVERIFY(check->isChecked());
    // The 2D pictures switch to their indicator variants.
    QVERIFY(preset(1)->icon().pixmap(70, 70).toImage() != before);
    // A preset button by keyboard: 2D Basic now selects indicators.
    preset(1)->setFocus();
    QTRY_VERIFY(preset(1)->hasFocus());
    QTest::keyClick(preset(1), Qt::Key_Space);
    QCOMPARE(scene().DrawMode(), TDrawMode::Indicators);
    QCOMPARE(m_window->PresetPanel->text(), QStringLiteral("Preset : 2D - Basic"));
    // Clearing the check switches the drawing back to lines.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
    QVERIFY(!check->isChecked());
    QCOMPARE(scene().DrawMode(), TDrawMode::LineDraw);
}

void TstScenePanel::customPanelAndBack()
{
    makeWindow();
    QVERIFY(startStreaming());
    click(preset(1));
    click(find<QPushButton>("CustomSetupButton"));
    QVERIFY(find<QWidget>("CustomGroup")->isVisible());
    QVERIFY(!find<QWidget>("PresetsGroup")->isVisible());

    // "3D" by mouse: the display handler runs and the caption turns custom.
    QAbstractButton *d3 = m_window->Side->DisplayChoice->button(int(TDisplayMode::Display3D));
    click(d3);
    QCOMPARE(scene().Display(), TDisplayMode::Display3D);
    QCOMPARE(scene().DrawMode(), TDrawMode::Disabled); // 3D turns drawing off
    QVERIFY(m_window->Side->DrawingChoice->button(int(TDrawMode::Disabled))->isChecked());
    QCOMPARE(m_window->PresetPanel->text(), QStringLiteral("Preset : 3D - Custom"));

    // Text display and a check by mouse.
    click(m_window->Side->TextDisplayChoice->button(int(TTextDisplay::Deltas)));
    QCOMPARE(scene().TextDisplay(), TTextDisplay::Deltas);
    click(find<QCheckBox>("ActiveAreaCheck"));
    QVERIFY(scene().ShowActiveArea());
    click(find<QCheckBox>("DiamondGridCheck"));
    QVERIFY(scene().ShowDiamondGrid());

    // Reset View on this panel keeps the choices.
    click(find<QPushButton>("ResetViewButton2"));
    QCOMPARE(scene().TextDisplay(), TTextDisplay::Deltas);

    click(find<QPushButton>("BackToPresetsButton"));
    QVERIFY(find<QWidget>("PresetsGroup")->isVisible());
    QVERIFY(!find<QWidget>("CustomGroup")->isVisible());
}

void TstScenePanel::displayStreamSelectionHandedOver()
{
    makeWindow();
    QVERIFY(startStreaming());
    TTuningSession &s = m_window->session();
    click(preset(2)); // counts and references, prox/touch/snap
    QCOMPARE(s.Settings.Field(u"Stream.CountValues"), 1);
    QCOMPARE(s.Settings.Field(u"Stream.ReferenceValues"), 1);
    QCOMPARE(s.Settings.Field(u"Stream.DeltaValues"), 0);
    QCOMPARE(s.Settings.Field(u"Stream.TouchStatus"), 1);
    QCOMPARE(s.Settings.FCurSetup(), s.Settings.FPrevSetup()); // taken as the selection in force
    QVERIFY(s.Request.LTAActive);
    QVERIFY(s.Run.FIsStreaming); // restarted
    // The references arrive: the labels read two lines.
    QTRY_VERIFY_WITH_TIMEOUT(scene().Cell(0, 0).Text().find('\n') != std::string_view::npos, 5000);

    click(preset(3)); // XY drawing: no counts, no status bits
    QCOMPARE(s.Settings.Field(u"Stream.CountValues"), 0);
    QCOMPARE(s.Settings.Field(u"Stream.ReferenceValues"), 0);
    QCOMPARE(s.Settings.Field(u"Stream.ProxStatus"), 0);
    QCOMPARE(s.Settings.Field(u"Stream.SnapStatus"), 0);
    QVERIFY(!s.Request.CSActive);
    QCOMPARE(s.Settings.FCurSetup(), s.Settings.FPrevSetup());
    QVERIFY(s.Run.FIsStreaming);
}

void TstScenePanel::rotateAndClear()
{
    makeWindow();
    QVERIFY(startStreaming());
    click(preset(1));
    QVERIFY(!scene().FFlip);
    const QSize portrait = m_window->SceneView->size();
    QVERIFY(portrait.height() > portrait.width());
    click(find<QPushButton>("RotateRightButton"));
    QVERIFY(scene().FFlip);
    QCOMPARE(scene().FViewDir, TViewDirection::vdSouth);
    QTRY_VERIFY(m_window->SceneView->width() > m_window->SceneView->height());
    click(find<QPushButton>("RotateLeftButton"));
    QVERIFY(!scene().FFlip);
    QCOMPARE(scene().FViewDir, TViewDirection::vdWest);

    // Moving fingers from the simulator fill the buffer; the erase button empties it.
    m_sim->control(QStringLiteral("demo on"));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->SceneView->DrawBuf().FDrawBufIndex > 2, 10000);
    auto *clear = find<QPushButton>("ClearDrawingButton");
    QCOMPARE(clear->toolTip(), QStringLiteral("Clear Drawing Canvas"));
    click(clear);
    QCOMPARE(m_window->SceneView->DrawBuf().FDrawBufIndex, quint16(0));
    m_sim->control(QStringLiteral("demo off"));
}

void TstScenePanel::drawingOriginFromSettings()
{
    makeWindow();
    m_window->SettingsForm->show();
    auto *corner = m_window->SettingsForm->findChild<QCheckBox *>(QStringLiteral("OriginRightBottom"));
    QVERIFY(corner);
    QVERIFY(!m_window->SceneView->Overlay().originRightBottom);
    // The page may be hidden; the click goes to the check itself as the mouse would.
    corner->setVisible(true);
    QTest::mouseClick(corner, Qt::LeftButton, {}, QPoint(8, corner->height() / 2));
    QVERIFY(m_window->SceneView->Overlay().originRightBottom);
    QVERIFY(!m_window->SceneView->Overlay().originRightTop);
}

void TstScenePanel::gestureDemoStartAndEnd()
{
    makeWindow();
    QVERIFY(startStreaming());
    TTuningSession &s = m_window->session();
    auto *button = find<QPushButton>("GestureDemoButton");
    QCOMPARE(caption(button), QStringLiteral("Launch Gesture Demo"));
    m_dialogs.answers << IDialogs::No;
    // The demo asks for gestures in the stream if they are not there.
    const bool gesturesBefore = s.Request.GesturesActive;
    if (!gesturesBefore)
        m_dialogs.answers << IDialogs::Ok;
    // From the XY page: the demo goes back to the presets panel.
    click(m_window->Side->XYButton);
    QVERIFY(!find<QWidget>("PresetsGroup")->isVisible());
    click(button);
    QVERIFY(find<QWidget>("PresetsGroup")->isVisible());
    QVERIFY(m_window->Side->ControlButton->isChecked());
    QCOMPARE(m_dialogs.texts(QStringLiteral("ask")).value(0), DemoQuestion);
    QVERIFY(demo().FDoGestureDemo);
    QVERIFY(!demo().FGestureDemoSettings);
    QVERIFY(demo().sphereVisible);
    QCOMPARE(caption(button), QStringLiteral("Close Gesture Demo"));
    QCOMPARE(m_window->PresetPanel->text(), QStringLiteral("Preset : 2D - Default"));
    for (int i = 0; i < 7; ++i)
        QVERIFY(!preset(i)->isEnabled());
    QVERIFY(!find<QWidget>("CustomSetupButton")->isEnabled());
    QVERIFY(find<QTimer>("UpdateTimer")->isActive());
    QVERIFY(s.DisplayTimerActive);
    QCOMPARE(scene().CameraOffset(), (TVec3{45, 30, 0})); // portrait demo camera
    QVERIFY(m_window->SceneView->width() > m_window->SceneView->height()); // landscape aspect
    if (!gesturesBefore)
        QTRY_VERIFY_WITH_TIMEOUT(s.Request.GesturesActive, 5000);

    // The refresh follows the processing option: 30 ms by default, 10 ms in realtime mode.
    QCOMPARE(find<QTimer>("UpdateTimer")->interval(), 30);
    m_window->Realtime1->trigger();
    QCOMPARE(find<QTimer>("UpdateTimer")->interval(), 10);

    // Pause stops the refresh timer, resume starts it again.
    QTest::mouseClick(m_window->PauseButton, Qt::LeftButton);
    QTRY_VERIFY(!find<QTimer>("UpdateTimer")->isActive());
    QTest::mouseClick(m_window->PauseButton, Qt::LeftButton);
    QTRY_VERIFY(find<QTimer>("UpdateTimer")->isActive());

    click(button);
    QVERIFY(!demo().FDoGestureDemo);
    QVERIFY(!demo().sphereVisible);
    QCOMPARE(caption(button), QStringLiteral("Launch Gesture Demo"));
    QCOMPARE(m_window->PresetPanel->text(), QStringLiteral("Preset : 2D - Basic"));
    QVERIFY(!find<QTimer>("UpdateTimer")->isActive());
    QVERIFY(!s.DisplayTimerActive);
    QVERIFY(preset(0)->isEnabled());
    // Answered No: nothing to restore, so no further question and no gesture write.
    QCOMPARE(m_dialogs.texts(QStringLiteral("ask")).count(DemoQuestion), 1);
}

void TstScenePanel::gestureDemoReactsToFrames()
{
    makeWindow();
    QVERIFY(startStreaming());
    TTuningSession &s = m_window->session();
    m_dialogs.answers << IDialogs::No;
    if (!s.Request.GesturesActive)
        m_dialogs.answers << IDialogs::Ok;
    click(find<QPushButton>("GestureDemoButton"));
    QTRY_VERIFY_WITH_TIMEOUT(s.Request.GesturesActive, 5000);

    // A tap from the controller: the object sinks and comes back on the tap timer.
    const float y0 = demo().Outer.position.y;
    // The lowest point, seen on every tick of the animation however quickly it runs.
    float lowest = y0;
    QTimer *tap = find<QTimer>("TapTimer");
    const QMetaObject::Connection watch =
        connect(tap, &QTimer::timeout, this, [&] { lowest = std::min(lowest, demo().Outer.position.y); });
    s.Frame.GestureEvents0 = 1;
    s.Frame.GestureEvents1 = 0;
    emit s.frameDecoded();
    s.Frame.GestureEvents0 = 0;
    QVERIFY(tap->isActive());
    QTRY_VERIFY(!tap->isActive());
    disconnect(watch);
    QVERIFY(lowest < y0 - 1.0f);
    QVERIFY(qAbs(demo().Outer.position.y - y0) < 1e-4f);

    // A press and hold keeps it down while the hold bit stays; a frame without it lets go.
    // The stream is paused meanwhile so that only these frames come in.
    QTest::mouseClick(m_window->PauseButton, Qt::LeftButton);
    QTRY_VERIFY(s.Run.FIsPaused);
    s.Frame.GestureEvents0 = 2;
    emit s.frameDecoded();
    QVERIFY(demo().FTapHold);
    QTRY_VERIFY(!find<QTimer>("TapTimer")->isActive());
    QVERIFY(qAbs(demo().Outer.position.y - (y0 - 1.4f)) < 1e-4f);
    emit s.frameDecoded(); // still held
    QVERIFY(demo().FTapHold);
    s.Frame.GestureEvents0 = 0;
    emit s.frameDecoded();
    QVERIFY(!demo().FTapHold);
    QTRY_VERIFY(!find<QTimer>("TapTimer")->isActive());
    QVERIFY(qAbs(demo().Outer.position.y - y0) < 1e-4f);
    QTest::mouseClick(m_window->PauseButton, Qt::LeftButton);
    QTRY_VERIFY(!s.Run.FIsPaused);

    // A zoom grows the sphere.
    s.Frame.GestureEvents1 = 4; // standard zoom
    s.Frame.RelXPos = 20;
    emit s.frameDecoded();
    s.Frame.GestureEvents1 = 0;
    QCOMPARE(demo().sphereScale, 5.0f);

    // A horizontal scroll pushes the object; the refresh timer moves it.
    const float x0 = demo().Outer.position.x, z0 = demo().Outer.position.z;
    s.Frame.GestureEvents1 = 2;
    s.Frame.RelXPos = 60;
    s.Frame.RelYPos = 0;
    emit s.frameDecoded();
    s.Frame.GestureEvents1 = 0;
    QTRY_VERIFY(qAbs(demo().Outer.position.z - z0) > 0.3f || qAbs(demo().Outer.position.x - x0) > 0.3f);
}

void TstScenePanel::deviceStartEndsDemo()
{
    makeWindow();
    QVERIFY(startStreaming());
    TTuningSession &s = m_window->session();
    m_dialogs.answers << IDialogs::Yes; // load the demo gesture set
    if (!s.Request.GesturesActive)
        m_dialogs.answers << IDialogs::Ok;
    click(find<QPushButton>("GestureDemoButton"));
    QVERIFY(demo().FDoGestureDemo);
    QVERIFY(demo().FGestureDemoSettings);
    QTRY_VERIFY_WITH_TIMEOUT(s.Request.GesturesActive, 5000);
    QVERIFY(stopStreaming());
    QVERIFY(!find<QTimer>("UpdateTimer")->isActive());
    QVERIFY(startStreaming());
    QVERIFY(!demo().FDoGestureDemo);
    QVERIFY(!demo().FGestureDemoSettings); // dropped without writing them back
    QVERIFY(!demo().sphereVisible && !demo().cubeVisible);
    QCOMPARE(caption(find<QPushButton>("GestureDemoButton")), QStringLiteral("Launch Gesture Demo"));
    QCOMPARE(m_window->PresetPanel->text(), QStringLiteral("Preset : 2D - Basic"));
    QVERIFY(!scene().GestureDemo);
}

void TstScenePanel::reachableByTab()
{
    makeWindow();
    QVERIFY(startStreaming());
    m_window->Side->ControlButton->setFocus();
    QTRY_VERIFY(m_window->Side->ControlButton->hasFocus());
    QStringList seen;
    for (int i = 0; i < 80; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QWidget *w = QApplication::focusWidget())
            seen << w->objectName();
    }
    for (const char *name : {"Pre2DDefButton", "Pre3DAdvButton", "IndicatorsCheck", "TouchStrengthCheck",
                             "ResetViewButton", "CustomSetupButton", "RotateLeftButton", "RotateRightButton",
                             "ClearDrawingButton", "GestureDemoButton"})
        QVERIFY2(seen.contains(QString::fromLatin1(name)), name);
    // Presets come right after the page buttons, in reading order.
    const int first = seen.indexOf(QStringLiteral("Pre2DDefButton"));
    QCOMPARE(seen.mid(first, 3), (QStringList{"Pre2DDefButton", "Pre2DBasicButton", "Pre2DAdvButton"}));
    // Space on a focused preset applies it.
    preset(5)->setFocus();
    QTest::keyClick(preset(5), Qt::Key_Space);
    QCOMPARE(m_window->PresetPanel->text(), QStringLiteral("Preset : 3D - Basic"));
}

void TstScenePanel::showSettingsPage(int index)
{
    TSettingsForm *f = m_window->SettingsForm;
    f->show();
    QVERIFY(QTest::qWaitForWindowExposed(f));
    auto *nav = f->findChild<QAbstractButton *>(QStringLiteral("Nav%1").arg(index));
    QVERIFY(nav);
    if (nav->isVisible())
        click(nav);
}

void TstScenePanel::clickApply()
{
    auto *apply = m_window->SettingsForm->findChild<QPushButton *>(QStringLiteral("ApplyButton"));
    QVERIFY(apply && apply->isEnabled());
    click(apply);
}

void TstScenePanel::drawSomething()
{
    m_sim->control(QStringLiteral("demo on"));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->SceneView->DrawBuf().FDrawBufIndex > 2, 10000);
    m_sim->control(QStringLiteral("demo off"));
    // The frame that ends the last stroke is in before the test goes on.
    const TDecodedFrame &f = m_window->session().Frame;
    QTRY_VERIFY_WITH_TIMEOUT(!f.TouchPresent(0) && !f.TouchPresent(1) && !m_window->SceneView->DrawBuf().FWasValidXY,
                             10000);
}

QPoint TstScenePanel::cellUnderTouch()
{
    TSceneView *v = m_window->SceneView;
    v->grabFramebuffer(); // a paint takes the window's values into the overlay
    const TOverlayOptions &o = v->Overlay();
    const TDecodedFrame &f = m_window->session().Frame;
    const QPointF p = v->OverlayToWidget(OverlayTransform(o, TOverlayMetrics::From(o), f.XPos[0], f.YPos[0]));
    for (int t = 0; t < 15; ++t)
        for (int r = 0; r < 10; ++r)
            if (v->CellRect(t, r).contains(p))
                return {t, r};
    return {-1, -1};
}

void TstScenePanel::switchXYTouchOnItsChannel()
{
    makeWindow();
    QVERIFY(startStreaming());
    TTuningSession &s = m_window->session();
    QVERIFY(!scene().FFlip);
    // The controller is set to Switch XY from the settings window's XY page.
    showSettingsPage(3);
    click(m_window->SettingsForm->findChild<QCheckBox *>(QStringLiteral("XY.SwitchXY")));
    clickApply();
    QCOMPARE(quint8(m_sim->control(QStringLiteral("read registers %1 1").arg(s.Adr.adr_XYConfig0)).mid(3).toInt(nullptr, 16))
                 & 0x04,
             quint8(0x04));
    QVERIFY(scene().FFlip);
    QCOMPARE(scene().FViewDir, TViewDirection::vdNorth);
    QTRY_VERIFY(m_window->SceneView->width() > m_window->SceneView->height());

    // A finger over Tx 4, Rx 6 (the simulator places it across the Rx columns and down the
    // Tx rows, and reports it with X and Y swapped).
    const int t0 = 4, r0 = 6;
    const int x = int(s.Settings.Field(u"XY.XResolution") * (r0 + 0.5) / 10.0);
    const int y = int(s.Settings.Field(u"XY.YResolution") * (t0 + 0.5) / 15.0);
    m_sim->control(QStringLiteral("finger 0 %1 %2 900").arg(x).arg(y));
    QTRY_VERIFY_WITH_TIMEOUT(s.Frame.XPos[0] < 65535.0f && s.Frame.FTouchBools[size_t(t0 * 10 + r0)], 10000);
    QTRY_COMPARE_WITH_TIMEOUT(scene().Cell(t0, r0).state, TCellState::Touch, 5000);
    QCOMPARE(cellUnderTouch(), QPoint(t0, r0));
    m_sim->control(QStringLiteral("finger 0 0 0 0"));
}

void TstScenePanel::switchXYApplied()
{
    makeWindow();
    QVERIFY(startStreaming());
    drawSomething();
    showSettingsPage(3);
    auto *switchXY = m_window->SettingsForm->findChild<QCheckBox *>(QStringLiteral("XY.SwitchXY"));
    QVERIFY(switchXY && !switchXY->isChecked());
    click(switchXY);
    clickApply();
    QCOMPARE(m_window->session().Settings.Field(u"XY.SwitchXY"), 1);
    QVERIFY(scene().FFlip);
    QCOMPARE(scene().FViewDir, TViewDirection::vdNorth);
    // The old traces went with the old orientation.
    QCOMPARE(m_window->SceneView->DrawBuf().FDrawBufIndex, quint16(0));
    QTRY_VERIFY(m_window->SceneView->width() > m_window->SceneView->height());

    // Presets and "Reset View" keep the orientation shown.
    m_window->activateWindow();
    click(preset(1));
    QVERIFY(scene().FFlip);
    QCOMPARE(scene().FViewDir, TViewDirection::vdNorth);
    click(preset(5));
    QCOMPARE(scene().FViewDir, TViewDirection::vdNorth);
    click(preset(1));
    click(find<QPushButton>("RotateLeftButton"));
    QVERIFY(!scene().FFlip);
    click(find<QPushButton>("ResetViewButton"));
    QVERIFY(!scene().FFlip);
    QCOMPARE(scene().FViewDir, TViewDirection::vdWest);
    click(find<QPushButton>("RotateLeftButton"));
    QVERIFY(scene().FFlip);
    click(find<QPushButton>("ResetViewButton"));
    QCOMPARE(scene().FViewDir, TViewDirection::vdNorth);

    // Cleared and applied again: portrait.
    showSettingsPage(3);
    click(switchXY);
    clickApply();
    QVERIFY(!scene().FFlip);
    QCOMPARE(scene().FViewDir, TViewDirection::vdWest);
}

void TstScenePanel::startClearsDrawing()
{
    makeWindow();
    QVERIFY(startStreaming());
    drawSomething();
    QVERIFY(stopStreaming());
    QVERIFY(m_window->SceneView->DrawBuf().FDrawBufIndex > 0);
    QTest::mouseClick(m_window->StartButton, Qt::LeftButton);
    QCOMPARE(m_window->SceneView->DrawBuf().FDrawBufIndex, quint16(0));
    QVERIFY(QTest::qWaitFor([this] { return m_window->session().Run.FIsStreaming && !m_window->session().Starting(); },
                            15000));
}

void TstScenePanel::showSelectedChannels()
{
    makeWindow();
    showSettingsPage(4);
    auto *check = m_window->SettingsForm->findChild<QCheckBox *>(QStringLiteral("ShowSelectedCheck"));
    QVERIFY(check && check->isChecked());
    // The check sits on a tab of the Channels page; show the tab as a click on it would.
    for (QWidget *w = check->parentWidget(); w; w = w->parentWidget()) {
        if (auto *tabs = qobject_cast<QTabWidget *>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr)) {
            tabs->setCurrentWidget(w);
            break;
        }
    }
    QVERIFY(check->isVisible());
    m_window->session().ChannelMatrix.SetSelected(3, 7, true);
    m_window->SceneView->refresh();
    QCOMPARE(scene().Cell(3, 7).state, TCellState::Selected);
    click(check);
    QVERIFY(!check->isChecked());
    QVERIFY(!scene().ShowSelectedChannels);
    QCOMPARE(scene().Cell(3, 7).state, TCellState::Base);
    click(check);
    QVERIFY(scene().ShowSelectedChannels);
    QCOMPARE(scene().Cell(3, 7).state, TCellState::Selected);
}

void TstScenePanel::touchStrengthScaleFromTheSettings()
{
    makeWindow();
    QVERIFY(startStreaming());
    TTuningSession &s = m_window->session();
    auto computed = [&s] {
        return FieldCodecs::TouchStrengthMax(s.Settings.Field(u"ATI.TargetTrackpad"), s.Settings.Field(u"Thr.TouchSet"),
                                             s.Settings.Field(u"Thr.TouchClear"));
    };
    // The full read sets the scale from the settings read.
    QVERIFY(computed() != 1500);
    QCOMPARE(s.Frame.TSMax, computed());
    m_window->SceneView->grabFramebuffer();
    QCOMPARE(m_window->SceneView->Overlay().tsMax, computed());

    // Written thresholds set it again, also when it becomes smaller.
    const int before = s.Frame.TSMax;
    showSettingsPage(6);
    auto *set = m_window->SettingsForm->findChild<QSpinBox *>(QStringLiteral("Thr.TouchSet"));
    QVERIFY(set);
    set->setFocus();
    set->selectAll();
    QTest::keyClicks(set, QString::number(std::max(1, set->value() / 2)));
    QTest::keyClick(set, Qt::Key_Tab);
    clickApply();
    QCOMPARE(s.Frame.TSMax, computed());
    QVERIFY(s.Frame.TSMax < before);
}

void TstScenePanel::trackpadTargetFollowsApply()
{
    makeWindow();
    QVERIFY(startStreaming());
    TTuningSession &s = m_window->session();
    const int target = s.Settings.FTrackpadTarget;
    QCOMPARE(target, s.Settings.Field(u"ATI.TargetTrackpad"));
    showSettingsPage(1);
    auto *spin = m_window->SettingsForm->findChild<QSpinBox *>(QStringLiteral("ATI.TargetTrackpad"));
    QVERIFY(spin && spin->isVisible());
    spin->setFocus();
    spin->selectAll();
    const int typed = target + 64;
    QTest::keyClicks(spin, QString::number(typed));
    QCOMPARE(s.Settings.Field(u"ATI.TargetTrackpad"), typed);
    // Typing does not rescale the columns.
    QCOMPARE(s.Settings.FTrackpadTarget, target);
    clickApply();
    QCOMPARE(s.Settings.FTrackpadTarget, typed);
}

QTEST_MAIN(TstScenePanel)
#include "tst_scenepanel.moc"
