// The main window against the simulator: what the controls show and what they do, driven
// with the mouse and the keyboard. The decisions behind them are tested in tests/tuning.

#include "AddressUnit.h"
#include "Dialogs.h"
#include "KvnListBox.h"
#include "MainUnit.h"
#include "SendCommandsUnit.h"
#include "ChannelGrid.h"
#include "SettingsUnit.h"
#include "TuningSession.h"
#include "WindowRig.h"
#include "AccessibilitySweep.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QStandardPaths>
#include <QtTest>

// Clicks and types into the real main window while a simulated controller feeds it, then compares
// labels, colours, accessible texts, the message list and the session behind them. Window,
// simulator and dialog recorder come from the inherited rig, set up in init and torn down in
// cleanup, so no test sees another's state. Each test calls makeWindow first, and those that need
// data then call startStreaming. Its success means just that the Start button reads "Stop"; tests
// that rely on a finished startup also wait for "Device Startup completed!" in the message list.
// Results of mouse clicks are often compared at once, while streamed values and Alt shortcuts are
// polled with a timeout.
class TstMainForm : public QObject, public MainWindowRig
{
    Q_OBJECT
private slots:
    // Qt Test finds these three by name: initTestCase runs once before the first test, init and
    // cleanup run around each test and around each row of a data-driven one.
    void initTestCase();
    void init();
    void cleanup();

    void initialState();
    void startStreamPauseStop();
    void unplugWhileStreaming();
    void processingOptions_data();
    void processingOptions();
    void slaveAddressByKeyboard();
    void slaveAddressRefused();
    void engineeringChord();
    void alpPanelFollowsTheStream();
    void accessibleReadouts();
    void missedDataAndUnexpectedReset();
    void commandLogWhileOpen();
    void settingsWindowFromTheMainWindow();
    void screenReaderReadsEveryWindow();
    void controllerCommandButtons();
    void unexpectedResetAfterAcknowledge();
    void channelReadButtonsSayWhatTheyRead_data();
    void channelReadButtonsSayWhatTheyRead();

private:
    bool startStreaming();
    // Opens Options with Alt+O and presses the keys in the menus that open.
    void menuByKeyboard(const QList<Qt::Key> &keys);
    // Both Ctrl keys, as the keyboard sends them, through the focused control.
    void engineeringChordKeys();
    QStringList lines(TKvnItemType type) const;
    // Looks a control up by its object name at any depth below the main window. The names are
    // therefore part of what these tests rely on: renaming a control in the form makes the lookup
    // return null, and the warning tells which name was missing.
    template<typename T> T *find(const char *name) const
    {
        T *w = m_window->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qWarning("no control %s", name);
        return w;
    }
    // Drops the mnemonic marker so that a button can be compared by what the user reads: "&Start"
    // becomes "Start". The text is returned by value, so the button itself keeps its marker.
    static QString caption(const QPushButton *b) { return b->text().remove(QLatin1Char('&')); }
    static QString accessibleText(QObject *o, QAccessible::Text t)
    {
        QAccessibleInterface *i = QAccessible::queryAccessibleInterface(o);
        return i ? i->text(t) : QStringLiteral("<none>");
    }

};

void TstMainForm::initTestCase()
{
    // Sends the standard writable locations to separate test folders, so that files the program
    // saves there do not touch the user's own. It has to happen before the first window is made,
    // because a path asked for earlier would still be the real one.
    QStandardPaths::setTestModeEnabled(true);
}

void TstMainForm::init()
{
    setUp();
}

void TstMainForm::cleanup()
{
    tearDown();
}

// Expects a window that is not streaming: the same button stops a running stream, so a second call
// in a row would do the opposite.
bool TstMainForm::startStreaming()
{
    QTest::mouseClick(m_window->StartButton, Qt::LeftButton);
    // The wait keeps the event loop turning, which lets the startup go on meanwhile. It ends as
    // soon as the caption changes, or gives false after 15 seconds, so callers wrap the call in
    // QVERIFY.
    return QTest::qWaitFor([this] { return caption(m_window->StartButton) == QLatin1String("Stop"); }, 15000);
}

// Each key goes to the popup that is active at that moment, so the list reads as a path. With {P,
// S}, P goes to the Options menu and opens "Processing options", and S then goes to that submenu
// and picks "Slow".
void TstMainForm::menuByKeyboard(const QList<Qt::Key> &keys)
{
    QTest::keyClick(m_window.get(), Qt::Key_O, Qt::AltModifier);
    for (Qt::Key key : keys) {
        // A QVERIFY that fails here records the failure but leaves just this helper; the calling
        // test runs on with its next line.
        QVERIFY(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
        QTest::keyClick(QApplication::activePopupWidget(), key);
    }
}

void TstMainForm::engineeringChordKeys()
{
    // The events are built by hand because both Ctrl keys share Qt::Key_Control and
    // QTest::keyClick cannot pass native key values. The keysym in the native virtual key is what
    // tells left from right; scan code and native modifiers stay 0.
    auto send = [this](bool down, quint32 sym) {
        QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Control,
                    down ? Qt::ControlModifier : Qt::NoModifier, 0, sym, 0);
        // There is no focus widget while none of the program's windows is active; the main window
        // then takes the event itself.
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : m_window.get(), &e);
    };
    // The second press completes the chord while the first key is still down. Both keys are
    // released afterwards so that the next call starts with none held; one call therefore switches
    // engineering mode exactly once, on or off.
    send(true, TEngineeringChord::KeysymControlL);
    send(true, TEngineeringChord::KeysymControlR);
    send(false, TEngineeringChord::KeysymControlR);
    send(false, TEngineeringChord::KeysymControlL);
}

// Returns the texts of one message type in list order, so callers can use first, last or a range
// of them. Trimming keeps padding in the list's items out of the comparisons.
QStringList TstMainForm::lines(TKvnItemType type) const
{
    QStringList out;
    for (int i = 0; i < m_window->MessageBox->count(); ++i) {
        if (m_window->MessageBox->itemType(i) == type)
            out << m_window->MessageBox->itemText(i).trimmed();
    }
    return out;
}

// Covers the window before any stream: which controls are enabled, where the focus is, and the
// texts the read-outs hold until data arrives.
void TstMainForm::initialState()
{
    makeWindow();
    QVERIFY(m_window->windowTitle().startsWith(QLatin1String("Korvan TPX7XX-G200 V")));
    QCOMPARE(find<QLabel>("CTLabel")->text(), QStringLiteral("Korvan LK250"));
    QCOMPARE(caption(m_window->StartButton), QStringLiteral("Start"));
    QVERIFY(!m_window->PauseButton->isEnabled());
    QVERIFY(find<QPushButton>("CTSetupButton")->isEnabled());
    QVERIFY(m_window->StartButton->hasFocus());
    QCOMPARE(find<QLabel>("GestureLabel")->text(), QStringLiteral("None"));
    QCOMPARE(find<QLabel>("PresetPanel")->text(), QStringLiteral("Preset : 2D - Default"));
    QCOMPARE(find<QLabel>("ModePanel")->text(), QStringLiteral("Mode -"));
    QVERIFY(find<QFrame>("ViewArea"));
    QVERIFY(!find<QLabel>("DataMissedLabel")->isVisible());
    // Two touches are streamed until the controller's settings say otherwise.
    QCOMPARE(find<QFrame>("XY2Panel")->palette().color(QPalette::Window), QPalette().color(QPalette::Window));
    // Grey marks a touch that is not streamed, and the ordinary window colour one that is streamed
    // but not touched. With two touches at the start, panel 2 has the window colour and panel 3 is
    // the first grey one.
    QCOMPARE(find<QFrame>("XY3Panel")->palette().color(QPalette::Window), QColor(192, 192, 192));
    // The presets panel is shown first; the buttons switch the panels.
    QVERIFY(find<QWidget>("PresetsGroup")->isVisible());
    // QTest::mouseClick delivers press and release before it returns, so the panels can be checked
    // directly, without polling.
    QTest::mouseClick(find<QPushButton>("XYButton"), Qt::LeftButton);
    QVERIFY(find<QWidget>("XY1Panel")->isVisible());
    QVERIFY(!find<QWidget>("PresetsGroup")->isVisible());
    QTest::keyClick(m_window.get(), Qt::Key_A, Qt::AltModifier); // "ALP CH", clicked after its press animation
    QTRY_VERIFY(find<QWidget>("ALPCount9Edit")->isVisible());
    QCOMPARE(find<QLabel>("ALPStatusLabel")->text(), QStringLiteral("ALP Channel Inactive"));
}

void TstMainForm::startStreamPauseStop()
{
    makeWindow();
    QTest::mouseClick(find<QPushButton>("XYButton"), Qt::LeftButton);
    QVERIFY(startStreaming());
    // Waiting for the last startup message first makes the next checks meaningful: by then the
    // opening lines are in the list, and an error during startup would be there too.
    QTRY_VERIFY_WITH_TIMEOUT(lines(aInfo).contains(QStringLiteral("Device Startup completed!")), 10000);
    // Only the first two lines are compared, in order; what follows them in the list is left open.
    QCOMPARE(lines(aInfo).mid(0, 2), (QStringList{QStringLiteral("Starting Device | Please wait..."),
                                                  QStringLiteral("TPX710 - 40.15.2.2")}));
    QVERIFY(lines(aError).isEmpty());
    QVERIFY(m_window->PauseButton->isEnabled());
    QCOMPARE(caption(m_window->PauseButton), QStringLiteral("Pause"));

    // The read-outs follow the stream.
    QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>("ModePanel")->text().endsWith(QLatin1String("Mode")), 10000);
    // Either verdict passes, so the test does not depend on how fast the machine running it keeps
    // up with the stream.
    const QStringList rates{QStringLiteral("Report rate achieved"), QStringLiteral("Report rate not achieved")};
    QVERIFY(rates.contains(find<QLabel>("ReportRateLabel")->text()));
    // The anchors make the whole text count: "Current Report Rate: 12ms" matches, while an empty
    // number, a minus sign or trailing text does not.
    QVERIFY(QRegularExpression(QStringLiteral("^Current Report Rate: \\d+ms$")).match(find<QLabel>("CycleLabel")->text()).hasMatch());
    // The first number picks the finger and the next two are its position: 300 must arrive in
    // x1Edit and 400 in y1Edit. The move to 520 further down shows that the fields keep following,
    // and the line with zeros lifts the finger, which brings the total back to 0.
    m_sim->control(QStringLiteral("finger 0 300 400 900"));
    QTRY_COMPARE_WITH_TIMEOUT(find<QLineEdit>("x1Edit")->text(), QStringLiteral("300"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(find<QLineEdit>("y1Edit")->text(), QStringLiteral("400"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>("TotalCoordinatesLabel")->text(), QStringLiteral("Total Co-ordinates = 1"), 10000);
    // Green for the touching finger. No wait is needed here, because the polled total above has
    // already shown that the touch has been taken in.
    QCOMPARE(find<QFrame>("XY1Panel")->palette().color(QPalette::Window), QColor(0, 193, 0));
    QCOMPARE(find<QFrame>("XY2Panel")->palette().color(QPalette::Window), QPalette().color(QPalette::Window));
    m_sim->control(QStringLiteral("finger 0 520 610 900"));
    QTRY_COMPARE_WITH_TIMEOUT(find<QLineEdit>("x1Edit")->text(), QStringLiteral("520"), 10000);
    m_sim->control(QStringLiteral("finger 0 0 0 0"));
    QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>("TotalCoordinatesLabel")->text(), QStringLiteral("Total Co-ordinates = 0"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(find<QFrame>("XY1Panel")->palette().color(QPalette::Window), QPalette().color(QPalette::Window), 10000);

    // Pause and Resume by mouse, then Stop with the keyboard.
    QTest::mouseClick(m_window->PauseButton, Qt::LeftButton);
    QCOMPARE(caption(m_window->PauseButton), QStringLiteral("Resume"));
    QVERIFY(m_window->session().Run.FIsPaused);
    QTest::mouseClick(m_window->PauseButton, Qt::LeftButton);
    QCOMPARE(caption(m_window->PauseButton), QStringLiteral("Pause"));
    QVERIFY(!m_window->session().Run.FIsPaused);
    // The button gets the focus explicitly, since the mouse clicks before may have left it on
    // Pause.
    m_window->StartButton->setFocus();
    QTest::keyClick(m_window->StartButton, Qt::Key_Return);
    QCOMPARE(caption(m_window->StartButton), QStringLiteral("Start"));
    QVERIFY(!m_window->PauseButton->isEnabled());
    // Asks the simulator and not the window: Stop has to reach the controller and switch its power
    // off, not just change the caption.
    QVERIFY(m_sim->control(QStringLiteral("status")).contains(QLatin1String("power=off")));
}

void TstMainForm::unplugWhileStreaming()
{
    makeWindow();
    QVERIFY(startStreaming());
    m_sim->control(QStringLiteral("unplug"));
    // The label is the one thing polled; once it has changed, the buttons and the message list
    // must already agree with it, so they are compared without a wait.
    QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>("CTLabel")->text(), QStringLiteral("No device(s) connected"), 10000);
    QCOMPARE(find<QLabel>("CTLabel")->palette().color(QPalette::WindowText), QColor(Qt::red));
    QVERIFY(!m_window->StartButton->isEnabled());
    QCOMPARE(caption(m_window->StartButton), QStringLiteral("Start"));
    QVERIFY(!m_window->PauseButton->isEnabled());
    QVERIFY(lines(aError).contains(QStringLiteral("Streaming device disconnected!")));
}

// "item" is the action's object name and "key" the letter pressed in the submenu. Medium has no
// row of its own because it is the starting choice, and every row checks it at its beginning and
// returns to it at its end.
void TstMainForm::processingOptions_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("key"); // the item's mnemonic
    QTest::newRow("slow") << "Slow1" << int(poSlow) << "Timer" << int(Qt::Key_S);
    QTest::newRow("slow to medium") << "Slowtomedium1" << int(poSlowToMedium) << "Timer" << int(Qt::Key_T);
    QTest::newRow("medium to fast") << "Mediumtofast1" << int(poMediumToFast) << "Timer" << int(Qt::Key_F);
    QTest::newRow("realtime") << "Realtime1" << int(poRealtime) << "Realtime" << int(Qt::Key_R);
}

void TstMainForm::processingOptions()
{
    QFETCH(QString, item);
    QFETCH(int, option);
    QFETCH(QString, mode);
    QFETCH(int, key);
    makeWindow();
    const QList<QAction *> items{m_window->Slow1, m_window->Slowtomedium1, m_window->Medium1, m_window->Mediumtofast1,
                                 m_window->Realtime1};
    // Collects the names of all checked actions, so comparing with a one-name list proves two
    // things at once: the chosen item is checked and the other four are not.
    auto checked = [&] {
        QStringList names;
        for (QAction *a : items) {
            if (a->isChecked())
                names << a->objectName();
        }
        return names;
    };
    QCOMPARE(checked(), QStringList{QStringLiteral("Medium1")});
    QCOMPARE(m_window->Medium1->text().remove(QLatin1Char('&')), QStringLiteral("Medium (Recommended)"));
    QCOMPARE(m_window->session().Throttle.option(), poMedium);

    // Options -> Processing options -> the item, by mnemonics.
    menuByKeyboard({Qt::Key_P, Qt::Key(key)});
    QCOMPARE(checked(), QStringList{item});
    QCOMPARE(int(m_window->session().Throttle.option()), option);
    QCOMPARE(find<QLabel>("ProcessingModeLabel")->text(), mode);
    // A second choice of the same item keeps it checked.
    menuByKeyboard({Qt::Key_P, Qt::Key(key)});
    QCOMPARE(checked(), QStringList{item});
    menuByKeyboard({Qt::Key_P, Qt::Key_M});
    QCOMPARE(checked(), QStringList{QStringLiteral("Medium1")});
    QCOMPARE(m_window->session().Throttle.option(), poMedium);
}

void TstMainForm::slaveAddressByKeyboard()
{
    makeWindow();
    // Set as the last step of the timer's function. A QVERIFY that fails in there leaves just that
    // function, so the flag stays false and the wait for it below fails as well. That wait also
    // keeps this variable alive while the function still refers to it.
    bool typed = false;
    // The dialog is modal: type into it once it is up.
    QTimer::singleShot(0, this, [&] {
        QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
        auto *dialog = qobject_cast<Widgets::TAddressDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->AddressEdit->text(), QStringLiteral("74"));
        // The old address must come up selected: the typed "4a" then replaces "74" instead of
        // being added to it. The field also turns the letter into a capital.
        QVERIFY(dialog->AddressEdit->hasSelectedText());
        QTest::keyClicks(dialog->AddressEdit, QStringLiteral("4a"));
        QCOMPARE(dialog->AddressEdit->text(), QStringLiteral("4A"));
        QTest::keyClick(dialog->AddressEdit, Qt::Key_Return);
        typed = true;
    });
    // Options -> Set slave address, by mnemonics.
    QTest::keyClick(m_window.get(), Qt::Key_O, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_S);
    QTRY_VERIFY(typed);
    // One accepted entry has to show in three places: the device object, the session's text and
    // the message list.
    QCOMPARE(m_window->session().TPX310Device1.I2CAddress(), QStringLiteral("4A"));
    QCOMPARE(m_window->session().AddressText, QStringLiteral("4A"));
    QCOMPARE(lines(aInfo).last(), QStringLiteral("Slave address changed : 0x4A"));
}

void TstMainForm::slaveAddressRefused()
{
    makeWindow();
    // The expected error box is announced before anything can raise it, because it appears in the
    // middle of the typing below.
    m_dialogs.expectMessage(QStringLiteral("error"), QStringLiteral("Invalid address entered!"));
    // Queued before the menu keys are sent: the dialog is modal, so the call that opens it may not
    // come back until the dialog is closed. The function runs from the event loop and waits for
    // the dialog itself.
    QTimer::singleShot(0, this, [&] {
        QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
        auto *dialog = qobject_cast<Widgets::TAddressDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QTest::keyClicks(dialog->AddressEdit, QStringLiteral("78"));
        QTest::keyClick(dialog->AddressEdit, Qt::Key_Return); // refused, 74 back
        QCOMPARE(dialog->AddressEdit->text(), QStringLiteral("74"));
        // Escape closes the dialog after the refusal, so the checks below see a session in which
        // no address was accepted.
        QTest::keyClick(dialog->AddressEdit, Qt::Key_Escape);
    });
    menuByKeyboard({Qt::Key_S});
    QCOMPARE(m_window->session().TPX310Device1.I2CAddress(), QStringLiteral("74"));
    QVERIFY(!lines(aInfo).join(QLatin1Char('\n')).contains(QLatin1String("Slave address changed")));
}

// Checks the chord from the Start button up to the window's signal, its flag and its message. One
// event can be seen at several levels on its way up, so the count of 1 after the second key also
// proves that it is not counted more than once.
void TstMainForm::engineeringChord()
{
    makeWindow();
    QSignalSpy spy(m_window.get(), &TMainForm::engineeringChanged);
    auto press = [this](bool down, quint32 sym) {
        QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Control,
                    down ? Qt::ControlModifier : Qt::NoModifier, 0, sym, 0);
        // The focus widget gets it first; it travels up to the window.
        QApplication::sendEvent(m_window->StartButton, &e);
    };
    press(true, TEngineeringChord::KeysymControlL);
    QCOMPARE(spy.count(), 0);
    press(true, TEngineeringChord::KeysymControlR);
    QCOMPARE(spy.count(), 1);
    QVERIFY(m_window->FEngineering);
    QCOMPARE(lines(aInfo).last(), QStringLiteral("Engineering Enabled"));
    press(false, TEngineeringChord::KeysymControlR);
    press(false, TEngineeringChord::KeysymControlL);
    // One Ctrl key pressed twice is no chord.
    press(true, TEngineeringChord::KeysymControlL);
    press(false, TEngineeringChord::KeysymControlL);
    // Left down, up and down again leaves the count at 1. The key is deliberately still held here,
    // so that the right key pressed next completes a second chord and turns engineering mode off.
    press(true, TEngineeringChord::KeysymControlL);
    QCOMPARE(spy.count(), 1);
    press(true, TEngineeringChord::KeysymControlR);
    QCOMPARE(spy.count(), 2);
    QVERIFY(!m_window->FEngineering);
    QCOMPARE(lines(aInfo).last(), QStringLiteral("Engineering Disabled"));
}

void TstMainForm::alpPanelFollowsTheStream()
{
    makeWindow();
    QVERIFY(startStreaming());
    QTRY_VERIFY_WITH_TIMEOUT(lines(aInfo).contains(QStringLiteral("Device Startup completed!")), 10000);
    TTuningSession &s = m_window->session();
    // The simulated controller has its ALP channel on.
    QCOMPARE(s.Settings.Field(u"Ch.ALPChannel"), 1);
    // The mask covers bits 8 to 10 of the current setup word. All three are clear while the ALP
    // panel is hidden, set while it is shown with its channel on, and clear again after the switch
    // to the XY panel.
    QCOMPARE(s.Settings.FCurSetup() & 0x0700, 0);
    auto *status = find<QLabel>("ALPStatusLabel");
    auto *en = find<QPushButton>("EnALPButton");
    QTest::mouseClick(find<QPushButton>("ALPButton"), Qt::LeftButton);
    QCOMPARE(status->text(), QStringLiteral("ALP Channel Active"));
    QCOMPARE(caption(en), QStringLiteral("Disable ALP Channel"));
    QCOMPARE(s.Settings.FCurSetup() & 0x0700, 0x0700);
    QVERIFY(s.Request.ALPCSActive);
    // Repeated after each step that touches the settings: neither showing a panel nor switching
    // the channel may leave a changed setting behind.
    QVERIFY(!s.Settings.AnyChanged());
    // toInt gives 0 for an empty or non-numeric field, so the wait goes on until a real count has
    // arrived.
    QTRY_VERIFY_WITH_TIMEOUT(find<QLineEdit>("ALPCountEdit")->text().toInt() > 0, 10000);

    // Leaving the panel stops the ALP data.
    QTest::mouseClick(find<QPushButton>("XYButton"), Qt::LeftButton);
    QCOMPARE(s.Settings.FCurSetup() & 0x0700, 0);
    QVERIFY(!s.Request.ALPCSActive);
    QVERIFY(!s.Settings.AnyChanged());

    // Switched off and on again through the settings.
    QTest::mouseClick(find<QPushButton>("ALPButton"), Qt::LeftButton);
    QVERIFY(en->isEnabled());
    QTest::mouseClick(en, Qt::LeftButton);
    QCOMPARE(status->text(), QStringLiteral("ALP Channel Inactive"));
    QCOMPARE(caption(en), QStringLiteral("Enable ALP Channel"));
    QCOMPARE(s.Settings.Field(u"Ch.ALPChannel"), 0);
    QVERIFY(!s.Settings.AnyChanged());
    QTest::mouseClick(en, Qt::LeftButton);
    QCOMPARE(status->text(), QStringLiteral("ALP Channel Active"));
    QCOMPARE(s.Settings.Field(u"Ch.ALPChannel"), 1);
    QCOMPARE(s.Settings.FCurSetup() & 0x0700, 0x0700);
    QVERIFY(!s.Settings.AnyChanged());
    // The setting changes above happened during a running stream, which must neither have stopped
    // nor been paused by them.
    QVERIFY(s.Run.FIsStreaming && !s.Run.FIsPaused);
    QVERIFY(lines(aError).isEmpty());
}

void TstMainForm::accessibleReadouts()
{
    makeWindow();
    QTest::mouseClick(find<QPushButton>("XYButton"), Qt::LeftButton);
    QVERIFY(startStreaming());
    m_sim->control(QStringLiteral("finger 0 300 400 900"));
    QTRY_COMPARE_WITH_TIMEOUT(find<QLineEdit>("x1Edit")->text(), QStringLiteral("300"), 10000);
    auto *mode = find<QLabel>("ModePanel");
    QTRY_VERIFY_WITH_TIMEOUT(mode->text().endsWith(QLatin1String(" Mode")), 10000);
    // The spoken name follows the changing text, while the description stays fixed and says what
    // the value means.
    QCOMPARE(accessibleText(mode, QAccessible::Name), mode->text());
    QCOMPARE(accessibleText(mode, QAccessible::Description), QStringLiteral("Power mode"));
    QCOMPARE(accessibleText(find<QLineEdit>("x1Edit"), QAccessible::Name), QStringLiteral("Touch 1 X"));
    QCOMPARE(accessibleText(find<QLineEdit>("x1Edit"), QAccessible::Value), QStringLiteral("300"));
    QCOMPARE(accessibleText(find<QFrame>("XY1Panel"), QAccessible::Description), QStringLiteral("touching"));
    QCOMPARE(accessibleText(find<QFrame>("XY2Panel"), QAccessible::Description), QStringLiteral("no touch"));
    // Two states share this panel: with a maximum of 2 touches the third is "not streamed", with 3
    // or more it is "no touch". The expected text is taken from the session, since the
    // controller's settings decide the number.
    const QString third = m_window->session().Run.MaxMultiTouches < 3 ? QStringLiteral("not streamed")
                                                                       : QStringLiteral("no touch");
    QCOMPARE(accessibleText(find<QFrame>("XY3Panel"), QAccessible::Description), third);
    QCOMPARE(accessibleText(find<QLabel>("PalmRejectLabel"), QAccessible::Name), QStringLiteral("Palm Reject"));
    QCOMPARE(accessibleText(find<QLabel>("PalmRejectLabel"), QAccessible::Description), QStringLiteral("off"));
    QCOMPARE(accessibleText(find<QLabel>("ALPATIErrorLabel"), QAccessible::Name), QStringLiteral("ALP ATI Error"));
    // The accessible name comes without the mnemonic marker and follows the caption, which reads
    // "Stop" during the stream.
    QCOMPARE(accessibleText(m_window->StartButton, QAccessible::Name), QStringLiteral("Stop"));
}

void TstMainForm::missedDataAndUnexpectedReset()
{
    makeWindow();
    QVERIFY(startStreaming());
    QTRY_VERIFY_WITH_TIMEOUT(lines(aInfo).contains(QStringLiteral("Device Startup completed!")), 10000);
    auto *missed = find<QLabel>("DataMissedLabel");
    QVERIFY(!missed->isVisible());
    // The label was checked as hidden just before, so it is this one simulated fault that brings
    // it up.
    m_sim->control(QStringLiteral("fault drop n=1"));
    QTRY_VERIFY_WITH_TIMEOUT(missed->isVisible(), 10000);
    QCOMPARE(missed->text(), QStringLiteral("Some Data Missed"));

    m_dialogs.expectMessage(
        QStringLiteral("warn"),
        QStringLiteral("An unexpected reset has occurred.\n\nTo synchronize the GUI with the connected device again, please "
                       "update the GUI with the device settings by clicking on the 'Update all settings from chip' "
                       "button in the settings window."));
    // The signal is emitted directly, which tests just its way to the message box;
    // unexpectedResetAfterAcknowledge covers a reset that comes from the controller. The count is
    // compared right after it, so the warning has to be raised within the emit.
    emit m_window->session().Evaluator.unexpectedReset();
    QCOMPARE(m_dialogs.texts(QStringLiteral("warn")).size(), 1);
}

void TstMainForm::commandLogWhileOpen()
{
    makeWindow();
    // Engineering mode opens the settings window on its Engineering page; its button opens the log.
    engineeringChordKeys();
    auto *show = m_window->SettingsForm->findChild<QPushButton *>(QStringLiteral("ShowSendCommandsButton"));
    QVERIFY(show);
    QTRY_VERIFY(show->isVisible());
    QTest::mouseClick(show, Qt::LeftButton);
    // This pointer is used again after the Close button was clicked, so closing must hide the
    // window and keep the object, together with its lines.
    TSendCommands *log = m_window->SendCommands;
    QVERIFY(log && log->isVisible());
    // Start writes command reports: one line each, 37 bytes as hex.
    QVERIFY(startStreaming());
    const int logged = log->CommandList->count();
    QVERIFY(logged > 5);
    // Each byte takes two hex digits and one character of spacing: 37 * 3 = 111. The spacing is
    // counted for all 37 bytes, so it is not just between them.
    QCOMPARE(log->lines().first().size(), 111);
    // The list keeps its newest line selected.
    QCOMPARE(log->CommandList->currentRow(), logged - 1);

    // Closed: nothing more is logged; the lines stay for the next show.
    QTest::mouseClick(log->CloseButton, Qt::LeftButton);
    QVERIFY(!log->isVisible());
    // The stream has to stop here for a second reason too: startStreaming at the end clicks the
    // same button and needs it to read "Start".
    QTest::mouseClick(m_window->StartButton, Qt::LeftButton); // Stop sends commands
    QCOMPARE(caption(m_window->StartButton), QStringLiteral("Start"));
    QCOMPARE(log->CommandList->count(), logged);
    QTest::mouseClick(show, Qt::LeftButton);
    QVERIFY(log->isVisible());
    QCOMPARE(log->CommandList->count(), logged);
    QVERIFY(startStreaming());
    QVERIFY(log->CommandList->count() > logged);
}

void TstMainForm::settingsWindowFromTheMainWindow()
{
    makeWindow();
    QTest::keyClick(m_window.get(), Qt::Key_T, Qt::AltModifier);
    TSettingsForm *settings = m_window->SettingsForm;
    QTRY_VERIFY(settings->isVisible());
    // The engineering chord shows its page; its "Show Send Commands" opens the log here.
    engineeringChordKeys();
    QVERIFY(m_window->FEngineering);
    QVERIFY(settings->isVisible());
    auto *show = settings->findChild<QPushButton *>(QStringLiteral("ShowSendCommandsButton"));
    QTRY_VERIFY(show && show->isVisible());
    // Uses the keyboard where commandLogWhileOpen uses the mouse, so both ways of opening the log
    // are covered.
    QTest::keyClick(show, Qt::Key_Space);
    QVERIFY(m_window->SendCommands && m_window->SendCommands->isVisible());
    // The chord again hides the page.
    engineeringChordKeys();
    QVERIFY(!m_window->FEngineering);
    QVERIFY(!show->isVisible());
    // The channel grid sits on the Channels page and shares the session's matrices.
    QVERIFY(settings->ChannelGrid);
    // Checks the place of the grid in the widget tree, at any depth below the page's own
    // container.
    QVERIFY(settings->ChannelsPageGrid()->isAncestorOf(settings->ChannelGrid));
}

void TstMainForm::screenReaderReadsEveryWindow()
{
    makeWindow();
    QVERIFY(startStreaming());
    QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>("ModePanel")->text().endsWith(QLatin1String(" Mode")), 10000);
    // Every page and window the engineer can reach, the engineering page included.
    QTest::keyClick(m_window.get(), Qt::Key_T, Qt::AltModifier);
    QTRY_VERIFY(m_window->SettingsForm->isVisible());
    engineeringChordKeys();
    QVERIFY(m_window->FEngineering);
    // Every window of the program, the parentless ones (web updates) included.
    QStringList problems;
    for (QWidget *w : QApplication::topLevelWidgets())
        problems += AccessibilitySweep::problems(w);
    // The same problem can be reported for more than one top-level window; one mention of it is
    // enough in the failure text.
    problems.removeDuplicates();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

    // Each page of the settings window, and each tab on it, with the window's own keys.
    TSettingsForm *settings = m_window->SettingsForm;
    QStringList clashes;
    for (int page = 0; page < settings->Pages->count(); ++page) {
        settings->Pages->setCurrentIndex(page);
        QList<QTabWidget *> tabs = settings->Pages->widget(page)->findChildren<QTabWidget *>();
        // The null entry stands for the page as it is, with no tab to switch, so a page without
        // tabs is still checked once. A page with one tab widget of three tabs is checked 1 + 3 =
        // 4 times.
        tabs.prepend(nullptr);
        for (QTabWidget *tab : tabs) {
            for (int t = 0; t < (tab ? tab->count() : 1); ++t) {
                if (tab)
                    tab->setCurrentIndex(t);
                // Lets pending events from the page or tab change run before the mnemonics are
                // collected.
                QCoreApplication::processEvents();
                clashes += AccessibilitySweep::mnemonicClashes(settings);
            }
        }
    }
    clashes.removeDuplicates();
    for (const QString &c : std::as_const(clashes))
        qWarning("%s", qPrintable(c));
    QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(QLatin1Char('\n'))));
}

namespace {

// missedDataAndUnexpectedReset spells out the same text, so a change to the warning has to be made
// in both places.
const QString UnexpectedResetText = QStringLiteral(
    "An unexpected reset has occurred.\n\nTo synchronize the GUI with the connected device again, please update the "
    "GUI with the device settings by clicking on the 'Update all settings from chip' button in the settings window.");

// Finds the letter after the first single ampersand, in lower case so that "&D" and "&d" count as
// the same key. In "R&&D &Tools" the pair at 1 and 2 is a literal ampersand and is passed over;
// the one at 5 gives "t". An empty text, or an ampersand at the very end, gives a null character.
QChar mnemonic(const QString &text)
{
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (text[i + 1] != QLatin1Char('&'))
                return text[i + 1].toLower();
            // Steps over the second half of the pair; otherwise it would be read as a marker for
            // the letter behind it.
            ++i;
        }
    }
    return {};
}

} // namespace

void TstMainForm::controllerCommandButtons()
{
    makeWindow();
    auto *redo = find<QPushButton>("RedoATIButton");
    auto *reseed = find<QPushButton>("ReseedButton");
    auto *ack = find<QPushButton>("AckResetButton");
    QVERIFY(redo && reseed && ack);
    QCOMPARE(caption(redo), QStringLiteral("Redo ATI"));
    QCOMPARE(caption(reseed), QStringLiteral("Reseed"));
    QCOMPARE(caption(ack), QStringLiteral("Ack Reset"));
    for (QPushButton *b : {redo, reseed, ack})
        QVERIFY2(b->isVisible() && !b->isEnabled(), qPrintable(b->objectName()));
    QVERIFY(startStreaming());
    QTRY_VERIFY_WITH_TIMEOUT(lines(aInfo).contains(QStringLiteral("Device Startup completed!")), 10000);
    QVERIFY(redo->isEnabled());
    QVERIFY(reseed->isEnabled());

    // Every mnemonic of the window is its own, menus included.
    QMap<QChar, QString> taken;
    // Remembers the text under its letter so that a clash names both owners. A failed QVERIFY2
    // leaves just this function, so the loops go on and the remaining controls are still looked
    // at. Texts without a mnemonic are passed over.
    auto take = [&taken](const QString &text) {
        const QChar m = mnemonic(text);
        if (m.isNull())
            return;
        QVERIFY2(!taken.contains(m), qPrintable(text + QStringLiteral(" and ") + taken.value(m)));
        taken.insert(m, text);
    };
    for (QAction *a : m_window->menuBar()->actions())
        if (a->isVisible())
            take(a->text());
    for (QAbstractButton *b : m_window->findChildren<QAbstractButton *>())
        if (b->isVisible())
            take(b->text());
    // The ALP button sits on another page; its key must be free here too.
    QVERIFY(!m_window->Side->EnALPButton->isVisible());
    take(m_window->Side->EnALPButton->text());

    // Tab reaches them after the panel's controls, in reading order.
    redo->setFocus();
    QTRY_VERIFY(redo->hasFocus());
    QTest::keyClick(redo, Qt::Key_Tab);
    QVERIFY(reseed->hasFocus());

    // Alt+D: "Redo ATI" runs the settings window's command; a refused write says so there.
    QVERIFY(lines(aError).isEmpty());
    // Makes the simulator refuse one write. The refusal is the visible proof that the shortcut
    // reached the controller: it leaves a text in the settings window and exactly one error line
    // in the main window.
    m_sim->control(QStringLiteral("fault error cmd=0x0B code=0x0B03 once"));
    QTest::keyClick(m_window.get(), Qt::Key_D, Qt::AltModifier);
    auto *error = m_window->SettingsForm->findChild<QLabel *>(QStringLiteral("ErrorLabel"));
    QTRY_COMPARE(error->text(), QStringLiteral("Error writing settings")); // after its press animation
    QCOMPARE(lines(aError).size(), 1);
    // Alt+E: "Reseed" the same way.
    error->clear();
    // The fault is armed for one command, so it is set again for the second button. The label was
    // emptied first, or the wait below would pass on the text left by "Redo ATI".
    m_sim->control(QStringLiteral("fault error cmd=0x0B code=0x0B03 once"));
    QTest::keyClick(m_window.get(), Qt::Key_E, Qt::AltModifier);
    QTRY_COMPARE(error->text(), QStringLiteral("Error writing settings"));
    QCOMPARE(lines(aError).size(), 2);
}

void TstMainForm::unexpectedResetAfterAcknowledge()
{
    makeWindow();
    TTuningSession &s = m_window->session();
    auto *ack = find<QPushButton>("AckResetButton");
    // The settings window has its own button with the same object name, so it is looked up from
    // that window. Both buttons must follow the same state.
    QPushButton *settingsAck = m_window->SettingsForm->findChild<QPushButton *>(QStringLiteral("AckResetButton"));
    QVERIFY(settingsAck);
    QVERIFY(startStreaming());
    QTRY_VERIFY_WITH_TIMEOUT(lines(aInfo).contains(QStringLiteral("Device Startup completed!")), 10000);
    // The reset of the power-up is shown and enables the button without a warning.
    QTRY_VERIFY_WITH_TIMEOUT(s.Frame.InfoByte0 & 0x80, 10000);
    QVERIFY(ack->isEnabled());
    QVERIFY(settingsAck->isEnabled());

    // Acknowledged with Alt+K: the controller clears its flag, the button goes off.
    QTest::keyClick(m_window.get(), Qt::Key_K, Qt::AltModifier);
    QTRY_VERIFY(s.Evaluator.AckReset); // clicked after its press animation
    QTRY_VERIFY_WITH_TIMEOUT(!ack->isEnabled(), 10000);
    QVERIFY(!settingsAck->isEnabled());

    // A reset nobody asked for (the controller restarts by itself): one warning.
    m_dialogs.expectMessage(QStringLiteral("warn"), UnexpectedResetText);
    // Writes 2, which is bit 1, to the register after adr_SystemControl0. The write goes through
    // the simulator's control channel and past the program, so the program has not asked for this
    // reset.
    const int control1 = s.Adr.adr_SystemControl0 + 1;
    QVERIFY(m_sim->control(QStringLiteral("write registers %1 2").arg(control1)).startsWith(QLatin1String("OK")));
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.texts(QStringLiteral("warn")).size(), 1, 10000);
    QTRY_VERIFY(ack->isEnabled());
    // The unexpected reset takes the acknowledgement back, which is why the button is enabled
    // again and has to be clicked a second time.
    QVERIFY(!s.Evaluator.AckReset);

    // Acknowledged again, then Stop and Start: the power-up's reset warns nobody.
    QTest::mouseClick(ack, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!ack->isEnabled(), 10000);
    QTest::mouseClick(m_window->StartButton, Qt::LeftButton);
    QCOMPARE(caption(m_window->StartButton), QStringLiteral("Start"));
    QVERIFY(!ack->isEnabled());
    QVERIFY(startStreaming());
    // The & binds tighter than the &&, so this waits until the startup is over and bit 7 of
    // InfoByte0, the reset flag, is set in the current frame.
    QTRY_VERIFY_WITH_TIMEOUT(!s.Starting() && s.Frame.InfoByte0 & 0x80, 10000);
    QTest::qWait(300); // frames with the flag go by
    QVERIFY(ack->isEnabled());
    // Still the one warning from the forced reset: the power-up added none, even with the flag set
    // in frames that came after the startup.
    QCOMPARE(m_dialogs.texts(QStringLiteral("warn")).size(), 1);
}

void TstMainForm::channelReadButtonsSayWhatTheyRead_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("compensation") << "ReadCompButton" << "Compensation values read";
    QTest::newRow("ATI C") << "ReadAtiCButton" << "Individual ATIC values read";
    QTest::newRow("touch thresholds") << "ReadTThrButton" << "Individual Touch Thr read";
}

void TstMainForm::channelReadButtonsSayWhatTheyRead()
{
    QFETCH(QString, button);
    QFETCH(QString, text);
    makeWindow();
    QVERIFY(startStreaming());
    QTRY_VERIFY_WITH_TIMEOUT(lines(aInfo).contains(QStringLiteral("Device Startup completed!")), 10000);
    TSettingsForm *f = m_window->SettingsForm;
    f->show();
    QVERIFY(QTest::qWaitForWindowExposed(f));
    QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("Nav4")), Qt::LeftButton);
    auto *b = f->findChild<QPushButton *>(button);
    QVERIFY(b);
    // The button's tab, as a click on it would show it.
    for (QWidget *w = b; w; w = w->parentWidget()) {
        // A tab page is not a direct child of its QTabWidget: Qt puts a stacked widget between
        // them, so the tab widget is the page's grandparent. The loop climbs from the button until
        // w is such a page, and the null check covers a widget without a parent. It stops at the
        // innermost tab widget.
        if (auto *tabs = qobject_cast<QTabWidget *>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr)) {
            tabs->setCurrentWidget(w);
            break;
        }
    }
    // True only if the button and all its parents are shown, so it confirms both the page chosen
    // with Nav4 and the tab chosen above.
    QVERIFY(b->isVisible());
    auto *change = f->findChild<QLabel *>(QStringLiteral("ChangeLabel"));
    auto *error = f->findChild<QLabel *>(QStringLiteral("ErrorLabel"));
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(change->isVisible());
    QCOMPARE(change->text(), text);
    QVERIFY(!error->isVisible());

    // A failed read leaves the labels to the CT error line of the message list.
    change->hide();
    // The label was hidden just before, so text from the successful read cannot be taken for a
    // result of the failing one. The error count is compared before and after because the list
    // keeps its earlier lines.
    const int errorsBefore = lines(aError).size();
    m_sim->control(QStringLiteral("fault error cmd=0x12 code=0x1203 once"));
    QTest::mouseClick(b, Qt::LeftButton);
    // Asks just that the list has grown, so a failed read may log more than one line.
    QVERIFY(lines(aError).size() > errorsBefore);
    QVERIFY(!change->isVisible());
    QVERIFY(!error->isVisible());
}

// Supplies a main function with a QApplication, which widgets need. The include after it brings in
// the generated meta-object code, required because the class with Q_OBJECT is declared in a source
// file and not in a header.
QTEST_MAIN(TstMainForm)
#include "tst_mainform.moc"
