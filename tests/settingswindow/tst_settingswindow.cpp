// The settings window against the simulator, driven with the keyboard and the mouse: edits on
// every page reach the controller's registers byte for byte, a failing group stops Apply and
// stays pending, Undo and the full read show the right values, the device actions, the ALP
// compensation and version dialogs, keyboard use and accessibility. The model's own rules are
// tested in tests/tuning.

#include "ALPPccDlgUnit.h"
#include "AppPaths.h"
#include "ChannelGrid.h"
#include "Dialogs.h"
#include "IniFile.h"
#include "SettingsActions.h"
#include "SettingsPageControl.h"
#include "SettingsPageSetup.h"
#include "SettingsUnit.h"
#include "TuningSession.h"
#include "VersionDlgUnit.h"
#include "WindowRig.h"

#include <QAccessible>
#include <QScopeGuard>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabWidget>
#include <QtTest>

// Drives a real TSettingsForm and checks the same value in three places: the control on screen,
// the model in m_session->Settings and the registers held by the simulator. The form, session,
// simulator and recorded dialogs (m_form, m_session, m_sim, m_dialogs) are inherited from the rig,
// which is set up and torn down around every test function and data row. A typical case calls
// makeWindow(), then startStreaming() so the model holds the controller's values, moves with
// goTo(), edits with type() and clicks Apply or Undo. The registers are read through the simulator
// and not through the session, so a wrong model cannot confirm itself. Faults, expected messages
// and dialog answers have to be armed before the click that uses them. The INI file cases switch
// off the QStandardPaths test mode for their own duration and switch it on again on leaving.
Q_DECLARE_METATYPE(TSettingsArray)

namespace {

// Turns a button caption into the text the user reads. A doubled ampersand stands for a literal
// one and a single ampersand marks the mnemonic, so the doubled ones are parked as \x01 while the
// single ones are removed. "T&hresholds && Debounce" becomes "Thresholds & Debounce"; removing the
// ampersands first would lose the literal one as well.
QString plain(const QString &caption)
{
    QString t = caption;
    t.replace(QLatin1String("&&"), QLatin1String("\x01"));
    t.remove(QLatin1Char('&'));
    t.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return t;
}

// Asks Qt's accessibility layer, which is what a screen reader gets, and not the widget's own
// property. An object without an accessible interface gives an empty string, so a comparison fails
// instead of crashing.
QString accessibleText(QObject *o, QAccessible::Text t)
{
    QAccessibleInterface *i = QAccessible::queryAccessibleInterface(o);
    return i ? i->text(t) : QString();
}

} // namespace

// QObject has to stay the first base class, because moc requires it. Qt Test runs the private
// slots in the order they are declared; a slot whose name ends in _data supplies the rows for the
// slot of the same name without the suffix.
class TstSettingsWindow : public QObject, public SettingsFormRig
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void navigationAndHeaders();
    void engineeringMode();
    void editOnEachPageReachesRegisters_data();
    void editOnEachPageReachesRegisters();
    void alpChannelTabReachesRegisters();
    void secondOfThreeGroupsFails();
    void undoRestoresControls();
    void changeAndChangeBackClearsPending();
    void undoShowsTheTableItPutBack_data();
    void undoShowsTheTableItPutBack();
    void applyRefreshesGridAndEndsSelection();
    void closingOrLeavingEndsSelection();
    void updateAllFromChip();
    void gestureDemoSetAndRestore_data();
    void gestureDemoSetAndRestore();
    void gestureDemoSetWriteFails();
    void idleTimeoutRefuses255();
    void derivedTexts();
    void keyboardOnly();
    void closeAsksOnlyWhenPowered();
    void placementRestoredAtFirstShow_data();
    void placementRestoredAtFirstShow();
    void placementSavedAtClose();
    void recentFilesInIni();
    void unreadableIniReported();
    void versionButtonPowersForTheCall();
    void voltageSelectReachesTheCT();
    void suspendAndWake();
    void memoryMapAccess();
    void alpCompensationDialog();
    void accessibleNames();
    void screenshots();

private:
    bool startStreaming();
    void goTo(int page);
    void clickCell(int t, int r, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton);
    void applyTapTime321();
    void useTemporaryDataHome();
    QSpinBox *spin(const QString &name) const;
    void type(QSpinBox *s, const QString &text);
    quint16 groupAddress(TSettingsArray a) const;
    QByteArray registers(TSettingsArray a, int first, int count);
    QByteArray model(TSettingsArray a, int first, int count) const;
    // The lookup goes by object name, so renaming a control in the form breaks tests at run time
    // and not at compile time. The warning names the missing control before the null result
    // reaches the caller.
    template<typename T> T *find(const QString &name) const
    {
        T *w = m_form->findChild<T *>(name);
        if (!w)
            qWarning("no control %s", qPrintable(name));
        return w;
    }
};

void TstSettingsWindow::initTestCase()
{
    // Together with the metatype declaration above, which must stand outside any namespace, this
    // lets QFETCH carry TSettingsArray in a test data column.
    qRegisterMetaType<TSettingsArray>();
    // Test mode sends QStandardPaths locations to a test folder, so a run does not touch the
    // user's own settings. useTemporaryDataHome() lifts this for the tests that need the INI file.
    QStandardPaths::setTestModeEnabled(true);
}

void TstSettingsWindow::init()
{
    setUp();
}

// Qt Test calls this after a failed test too, so an early return from a QVERIFY still tears down
// the rig.
void TstSettingsWindow::cleanup()
{
    tearDown();
}

// Starts the controller and waits until the settings image was read, streaming runs and the start
// sequence has ended. After that the model and the registers agree, which the callers rely on.
// StartButtonClick() is a toggle, so calling this while streaming would stop the controller. The
// result is false after 15 seconds, and callers wrap it in QVERIFY to end the test there.
bool TstSettingsWindow::startStreaming()
{
    // The spy is connected before the click so that a signal emitted during the call itself is
    // also counted.
    QSignalSpy read(m_session.get(), &TTuningSession::settingsImageRead);
    m_session->StartButtonClick();
    return QTest::qWaitFor([&] { return !read.isEmpty() && m_session->Run.FIsStreaming && !m_session->Starting(); },
                           15000);
}

// Changes the page as a user does, by the navigation button, which must be visible. A failed
// QCOMPARE returns from this helper only: the test is marked as failed, but the caller goes on
// running.
void TstSettingsWindow::goTo(int page)
{
    QTest::mouseClick(m_form->NavButtons[size_t(page)], Qt::LeftButton);
    QCOMPARE(m_form->ActivePage(), page);
}

QSpinBox *TstSettingsWindow::spin(const QString &name) const { return find<QSpinBox>(name); }

// Replaces the whole content of a spin box by keystrokes. Select-all makes the first digit
// overwrite the old value. The text grows digit by digit, so typing 255 passes through 2 and 25
// before the final number.
void TstSettingsWindow::type(QSpinBox *s, const QString &text)
{
    s->setFocus();
    QTest::keyClick(s, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(s, text);
}

// Gives the first register of a settings group, the base to which the byte offsets in these tests
// are added. A group not listed gives 0, which is no usable base; the channel setup tests
// therefore use adr_TotalRxs directly.
quint16 TstSettingsWindow::groupAddress(TSettingsArray a) const
{
    const TRegisterAddressTable &adr = m_session->Adr;
    switch (a) {
    case TSettingsArray::ATI:
        return adr.adr_LPATIC;
    case TSettingsArray::Filter:
        return adr.adr_FilterSettings0;
    case TSettingsArray::XY:
        return adr.adr_XYConfig0;
    case TSettingsArray::HW:
        return adr.adr_HardwareSettings0;
    case TSettingsArray::Thr:
        return adr.adr_SnapThreshold;
    case TSettingsArray::Tim:
        return adr.adr_ActiveModeReportRate;
    case TSettingsArray::Gesture:
        return adr.adr_GestureParameterStart;
    case TSettingsArray::Control:
        return adr.adr_SystemControl0;
    default:
        return 0;
    }
}

// Reads the bytes the simulated controller holds, bypassing session and model. The offset counts
// within the group, so Control with first 2 and count 2 reads from adr_ConfigSettings0 + 0. A
// Control range must not run across offset 2, as a start below 2 is read on from the system
// control address.
QByteArray TstSettingsWindow::registers(TSettingsArray a, int first, int count)
{
    // The control bytes are two register pairs: system control, then the configuration.
    if (a == TSettingsArray::Control && first >= 2)
        return m_sim->read(QStringLiteral("registers"), m_session->Adr.adr_ConfigSettings0 + first - 2, count);
    return m_sim->read(QStringLiteral("registers"), groupAddress(a) + first, count);
}

// The bytes the model would send for the same range, in register order. Comparing them with
// registers() shows whether screen values and controller agree.
QByteArray TstSettingsWindow::model(TSettingsArray a, int first, int count) const
{
    return m_session->Settings.WriteBytes(a, first, count);
}

// ---- Window layout ----

void TstSettingsWindow::navigationAndHeaders()
{
    makeWindow();
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Settings"));
    QVERIFY(m_form->isWindow());

    // Visible buttons from the top, and the header each page shows.
    QList<QPushButton *> visible;
    for (QPushButton *b : m_form->NavButtons) {
        if (b->isVisible())
            visible << b;
    }
    // NavButtons is indexed by page number, which differs from the order on screen: ATI follows
    // Setup in the index but stands fourth in the window. Sorting by y gives the visible order,
    // and needs the window laid out.
    std::sort(visible.begin(), visible.end(), [](QPushButton *a, QPushButton *b) { return a->y() < b->y(); });
    QStringList captions;
    for (QPushButton *b : visible)
        captions << plain(b->text());
    QCOMPARE(captions, (QStringList{"Setup", "Control", "Thresholds & Debounce", "ATI", "Timings & Report Rates",
                                    "Filter Settings", "XY Settings", "Channels", "Hardware", "Gestures"}));
    QVERIFY(!m_form->NavButtons[TSettingsForm::DataLogPage]->isVisible());
    QVERIFY(!m_form->NavButtons[TSettingsForm::EngineeringPage]->isVisible());

    // Indexed by page number from 0 (Setup) to 8 (Gestures), so the order must follow the page
    // constants. Some headers differ from the button captions, for example "ATI Settings" against
    // "ATI".
    const QStringList headers{"Setup",         "ATI Settings",          "Filter Settings",
                              "XY Settings",   "Channel Settings",      "Prox Hardware Settings",
                              "Thresholds & Debounce", "Timings & Report Rates", "Gestures"};
    QCOMPARE(m_form->SetupPageHeader->text(), QStringLiteral("Setup"));
    // Counting down makes the first click leave the Setup page, so each click really changes the
    // page and the loop ends back on Setup. Control has no entry in the list and is checked after
    // the loop.
    for (int page = TSettingsForm::GesturesPage; page >= 0; --page) {
        goTo(page);
        QCOMPARE(m_form->SetupPageHeader->text(), headers[page]);
        QCOMPARE(m_form->ClearSelectionButton->isVisible(), page == TSettingsForm::ChannelsPage);
    }
    goTo(TSettingsForm::ControlPage);
    QCOMPARE(m_form->SetupPageHeader->text(), QStringLiteral("Control"));

    // The channel editor's place, and the groups this program keeps hidden.
    QVERIFY(m_form->ChannelsPageGrid());
    QCOMPARE(m_form->ChannelsPageGrid()->objectName(), QStringLiteral("ChannelsPageGrid"));
    // isHidden() asks whether the group itself was hidden. isVisible() would prove nothing here,
    // because the Control page is showing and everything on the Setup page is invisible anyway.
    QVERIFY(m_form->Setup->DisplayOptionsGroup->isHidden());
    QVERIFY(m_form->Setup->StreamingSetupGroup->isHidden());
    QVERIFY(m_form->Setup->BarGraphGroup->isHidden());

    // Nothing pending at the start: grey frames, Undo and Apply off, labels hidden.
    QVERIFY(!m_form->ApplyButton->isEnabled());
    QVERIFY(!m_form->CancelButton->isEnabled());
    QCOMPARE(m_form->ApplyPanel->palette().color(QPalette::Window), TSettingsForm::idleFrame());
    QVERIFY(!m_form->ErrorLabel->isVisible());
    QVERIFY(!m_form->ChangeLabel->isVisible());
}

// Entering engineering mode jumps to its page and reveals the memory map access group. Leaving
// must also undo what was chosen there: with indirect access still selected, the size box would
// stay disabled in a window that no longer offers the choice.
void TstSettingsWindow::engineeringMode()
{
    makeWindow();
    QVERIFY(m_form->Setup->MMAccessTypeGroup->isHidden());
    m_form->setEngineeringMode(true);
    QVERIFY(m_form->NavButtons[TSettingsForm::EngineeringPage]->isVisible());
    QCOMPARE(m_form->ActivePage(), int(TSettingsForm::EngineeringPage));
    QCOMPARE(m_form->SetupPageHeader->text(), QStringLiteral("Engineering"));
    QVERIFY(!m_form->Setup->MMAccessTypeGroup->isHidden());

    // The form only announces the wish to see the sent commands; it emits a signal and leaves the
    // window itself to whoever is connected.
    QSignalSpy sendCommands(m_form.get(), &TSettingsForm::showSendCommands);
    QTest::mouseClick(find<QPushButton>(QStringLiteral("ShowSendCommandsButton")), Qt::LeftButton);
    QCOMPARE(sendCommands.count(), 1);

    goTo(TSettingsForm::SetupPage);
    // On the button's indicator: the stretched box beyond its text does not take clicks.
    QRadioButton *indirect = m_form->Setup->MMIndirectRadio;
    QTest::mouseClick(indirect, Qt::LeftButton, {}, QPoint(8, indirect->height() / 2));
    QVERIFY(m_form->Setup->MMIndirectRadio->isChecked());
    QVERIFY(!m_form->Setup->MMSizeSpin->isEnabled());
    // Indirect access is selected at this point on purpose, so the checks below show that leaving
    // the mode returns to memory map access and enables the size box again.
    m_form->setEngineeringMode(false);
    QVERIFY(!m_form->NavButtons[TSettingsForm::EngineeringPage]->isVisible());
    QCOMPARE(m_form->ActivePage(), int(TSettingsForm::SetupPage));
    QVERIFY(m_form->Setup->MMAccessTypeGroup->isHidden());
    QVERIFY(m_form->Setup->MMMemoryMapRadio->isChecked());
    QVERIFY(m_form->Setup->MMSizeSpin->isEnabled());
}

// ---- Edits reach the registers ----

void TstSettingsWindow::editOnEachPageReachesRegisters_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed"); // empty: a check box, toggled with the space bar
    QTest::addColumn<TSettingsArray>("array");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    // The position is counted from the start of the group, not from "first"; the test subtracts
    // "first" before it looks into the bytes it read.
    QTest::addColumn<int>("element"); // the element the edit must set, -1: a toggled bit
    QTest::addColumn<QByteArray>("expected");

    using A = TSettingsArray;
    using F = TSettingsForm;
    // Values wider than a byte are stored high byte first: 1234 is 0x04D2, expected as 04 D2 at
    // offsets 1 and 2. A typed value must differ from what the simulator starts with, otherwise
    // the model sees no change and the test fails before Apply.
    QTest::newRow("ATI target 1234") << int(F::ATIPage) << "ATI.TargetTrackpad" << "1234" << A::ATI << 0 << 12 << 1
                                     << QByteArray("\x04\xD2", 2);
    QTest::newRow("ALP count beta") << int(F::FilterPage) << "Filter.ALPCountBeta" << "77" << A::Filter << 0 << 9 << 2
                                    << QByteArray("\x4D", 1);
    QTest::newRow("X resolution 777") << int(F::XYSettingsPage) << "XY.XResolution" << "777" << A::XY << 0 << 13 << 5
                                      << QByteArray("\x03\x09", 2);
    // For a check box the expected byte is a mask and not a value: 0x20 is the bit that must flip
    // in the first byte read.
    QTest::newRow("noise detect") << int(F::HWPage) << "HW.NoiseDetect" << QString() << A::HW << 0 << 7 << -1
                                  << QByteArray("\x20", 1);
    QTest::newRow("touch set 42") << int(F::ThrPage) << "Thr.TouchSet" << "42" << A::Thr << 0 << 6 << 4
                                  << QByteArray("\x2A", 1);
    // 16 is 0x0010, so the first expected byte is zero. The explicit length in these QByteArray
    // constructors keeps such bytes; without it the array would end at the first zero.
    QTest::newRow("idle period 16") << int(F::TimingsPage) << "Tim.ReportRateIdle" << "16" << A::Tim << 0 << 17 << 4
                                    << QByteArray("\x00\x10", 2);
    QTest::newRow("tap time 321") << int(F::GesturesPage) << "Gesture.TapTime" << "321" << A::Gesture << 0 << 25 << 2
                                  << QByteArray("\x01\x41", 2);
    // Offset 2 is the first configuration byte, the second of the two register pairs in the
    // Control group. registers() maps it to adr_ConfigSettings0.
    QTest::newRow("watchdog") << int(F::ControlPage) << "Control.WatchdogTimer" << QString() << A::Control << 2 << 2
                              << -1 << QByteArray("\x20", 1);
}

// One row is one edit taken through its whole life: equal at the start, pending after the edit
// with the registers untouched, equal again after Apply. The final comparison covers the full
// group, so a value written to a neighbouring byte is found as well.
void TstSettingsWindow::editOnEachPageReachesRegisters()
{
    QFETCH(int, page);
    QFETCH(QString, control);
    QFETCH(QString, typed);
    QFETCH(TSettingsArray, array);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(int, element);
    QFETCH(QByteArray, expected);

    makeWindow();
    QVERIFY(startStreaming());
    const QByteArray before = registers(array, first, count);
    // Proves that the start has loaded the model from the controller. Without this, a later match
    // between model and registers would say little about the edit.
    QCOMPARE(before, model(array, first, count));

    goTo(page);
    // An empty text selects the check box path. The space bar toggles whatever state the
    // controller supplied, so the row needs no knowledge of the starting state.
    if (typed.isEmpty()) {
        auto *check = find<QCheckBox>(control);
        check->setFocus();
        QTest::keyClick(check, Qt::Key_Space);
    } else {
        type(spin(control), typed);
    }
    QVERIFY(m_session->Settings.AnyChanged());
    QVERIFY(m_form->FChanged);
    QCOMPARE(m_form->ApplyPanel->palette().color(QPalette::Window), TSettingsForm::applyPendingFrame());
    QCOMPARE(m_form->CancelPanel->palette().color(QPalette::Window), TSettingsForm::undoPendingFrame());
    QVERIFY(m_form->ChangeLabel->isVisible());
    QCOMPARE(m_form->ChangeLabel->text(), QStringLiteral("Changes not yet applied..."));
    // Nothing is written while editing.
    QCOMPARE(registers(array, first, count), before);

    QTest::mouseClick(m_form->ApplyButton, Qt::LeftButton);
    QVERIFY(m_form->ErrorLabel->isHidden());
    QCOMPARE(m_form->ChangeLabel->text(), QStringLiteral("Settings updated to device"));
    QVERIFY(!m_session->Settings.AnyChanged());
    QVERIFY(!m_form->ApplyButton->isEnabled());
    QCOMPARE(m_form->ApplyPanel->palette().color(QPalette::Window), TSettingsForm::idleFrame());

    const QByteArray after = registers(array, first, count);
    QCOMPARE(after, model(array, first, count));
    if (element >= 0) {
        // mid() takes as many bytes as the row expects, starting at the element's place in the
        // block that was read. For the X resolution that is two bytes at offset 5, 03 09 for 777.
        QCOMPARE(after.mid(element - first, expected.size()), expected);
    } else {
        // One bit flipped, everything else as before.
        QByteArray flipped = before;
        // The exclusive or works from either starting state: with mask 0x20, 0x21 becomes 0x01 and
        // 0x01 becomes 0x21. The other bytes stay in the copy, so the comparison also proves they
        // were left alone.
        flipped[0] = char(quint8(before[0]) ^ quint8(expected[0]));
        QCOMPARE(after, flipped);
    }
}

// Covers the ALP part of the channel setup block, 34 bytes from adr_TotalRxs. The five bytes at
// offset 27 hold the ALP options and the Rx and Tx enable masks; the remaining bytes must survive
// the write unchanged.
void TstSettingsWindow::alpChannelTabReachesRegisters()
{
    makeWindow();
    QVERIFY(startStreaming());
    const quint16 setup = m_session->Adr.adr_TotalRxs;
    const QByteArray before = m_sim->read(QStringLiteral("registers"), setup, 34);
    QCOMPARE(before, model(TSettingsArray::Ch, 0, 34));

    goTo(TSettingsForm::ChannelsPage);
    auto *tabs = find<QTabWidget>(QStringLiteral("ChannelTabs"));
    tabs->setCurrentWidget(find<QWidget>(QStringLiteral("AlpChannelTab")));
    // Clicks near the left edge at half height, where the indicator is. The centre of a stretched
    // button can lie beyond its text, where a click has no effect.
    const auto press = [](QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); };
    // Picks a radio button by its position among the group's children. In the Rx and Tx bit groups
    // item 0 means enabled and item 1 disabled, so reordering the buttons in the form changes the
    // meaning here.
    const auto radio = [this](const QString &group, int item) {
        return find<QWidget>(group)->findChildren<QRadioButton *>().at(item);
    };
    // Whatever the controller holds, end with: ALP channel on, reverse sensing on, RxB,
    // projected; Rx 9 and 2 and Tx 13 and 0 enabled, all others disabled.
    auto *alp = find<QCheckBox>(QStringLiteral("Ch.ALPChannel"));
    auto *reverse = find<QCheckBox>(QStringLiteral("Ch.ALPProxReverse"));
    // A click toggles a check box, so it is pressed only when it is off. The radio buttons below
    // can be pressed without asking, since pressing a checked one leaves it checked.
    if (!alp->isChecked())
        press(alp);
    if (!reverse->isChecked())
        press(reverse);
    press(radio(QStringLiteral("Ch.RxGroupB"), 1));
    press(radio(QStringLiteral("Ch.ChargeTypeSelf"), 0));
    for (int r = 0; r < 10; ++r)
        press(radio(QStringLiteral("RxBit%1RadioGroup").arg(r), r == 9 || r == 2 ? 0 : 1));
    for (int t = 0; t < 15; ++t)
        press(radio(QStringLiteral("TxBit%1RadioGroup").arg(t), t == 13 || t == 0 ? 0 : 1));
    // The last four bytes are two masks, high byte first. Rx 9 and 2 give 0x0200 + 0x0004 =
    // 0x0204, Tx 13 and 0 give 0x2000 + 0x0001 = 0x2001. The leading 0x70 carries the options
    // chosen above.
    const QByteArray expected("\x70\x02\x04\x20\x01", 5);
    QCOMPARE(model(TSettingsArray::Ch, 27, 5), expected);
    QVERIFY(m_session->Settings.FChSetupChanged());
    QVERIFY(m_form->ApplyButton->isEnabled());
    QCOMPARE(m_sim->read(QStringLiteral("registers"), setup, 34), before); // nothing written yet

    QTest::mouseClick(m_form->ApplyButton, Qt::LeftButton);
    QVERIFY(m_form->ErrorLabel->isHidden());
    QVERIFY(!m_session->Settings.AnyChanged());
    const QByteArray after = m_sim->read(QStringLiteral("registers"), setup, 34);
    QCOMPARE(after.mid(27, 5), expected);
    // The rest of the channel setup block is written as it was.
    QCOMPARE(after.left(27), before.left(27));
    QCOMPARE(after, model(TSettingsArray::Ch, 0, 34));
}

// Apply writes the changed groups one after another and stops at the first failure. Here the
// timings get through, the gestures are refused and the control bytes are never tried, so two
// groups must stay pending for the next Apply.
void TstSettingsWindow::secondOfThreeGroupsFails()
{
    makeWindow();
    QVERIFY(startStreaming());
    using A = TSettingsArray;
    const QByteArray gestureBefore = registers(A::Gesture, 0, 25);
    const QByteArray confBefore = registers(A::Control, 2, 2);

    goTo(TSettingsForm::TimingsPage);
    type(spin(QStringLiteral("Tim.ReportRateActive")), QStringLiteral("9"));
    goTo(TSettingsForm::GesturesPage);
    type(spin(QStringLiteral("Gesture.HoldTime")), QStringLiteral("777"));
    goTo(TSettingsForm::ControlPage);
    auto *watchdog = find<QCheckBox>(QStringLiteral("Control.WatchdogTimer"));
    watchdog->setFocus();
    QTest::keyClick(watchdog, Qt::Key_Space);
    TSettingsModel &s = m_session->Settings;
    QVERIFY(s.FTimSetupChanged() && s.FGestureSetupChanged() && s.FCofControlChecksChanged());

    // The gestures go as a long write; its data command is refused once.
    QVERIFY(m_sim->control(QStringLiteral("fault error cmd=0x1C code=0x1C03 once")).startsWith(QLatin1String("OK")));
    QTest::mouseClick(m_form->ApplyButton, Qt::LeftButton);

    // A group's changed flag falls as soon as that group is written, not at the end of Apply. This
    // lets the retry send just what is still missing.
    QVERIFY(!s.FTimSetupChanged());
    QCOMPARE(registers(A::Tim, 0, 17), model(A::Tim, 0, 17));
    QCOMPARE(registers(A::Tim, 0, 2), QByteArray("\x00\x09", 2));
    // The refused group and the one behind it keep both their changed flag and their old register
    // content, so nothing is half written.
    QVERIFY(s.FGestureSetupChanged());
    QVERIFY(s.FCofControlChecksChanged());
    QCOMPARE(registers(A::Gesture, 0, 25), gestureBefore);
    QCOMPARE(registers(A::Control, 2, 2), confBefore);
    QVERIFY(m_form->ErrorLabel->isVisible());
    QVERIFY(!m_form->ChangeLabel->isVisible());
    QCOMPARE(m_form->ErrorLabel->text(), QStringLiteral("Error updating Gestures"));
    // After a partial failure both frames stay in their pending colours, because Undo is still
    // possible for the groups that were not written.
    QVERIFY(m_form->FChanged);
    QCOMPARE(m_form->CancelPanel->palette().color(QPalette::Window), TSettingsForm::undoPendingFrame());
    QCOMPARE(m_form->ApplyPanel->palette().color(QPalette::Window), TSettingsForm::applyPendingFrame());
    // The colour of the frame is no help to a screen reader, so the same error must be in the
    // panel's accessible description.
    QVERIFY(accessibleText(m_form->ApplyPanel, QAccessible::Description).contains(QLatin1String("Error updating Gestures")));
    QVERIFY(m_form->ApplyButton->isEnabled());
    m_dialogs.clear(); // the CT's refusal is reported in the message list, no box

    // The next Apply writes the rest.
    QTest::mouseClick(m_form->ApplyButton, Qt::LeftButton);
    QVERIFY(!s.AnyChanged());
    QCOMPARE(registers(A::Gesture, 0, 25), model(A::Gesture, 0, 25));
    // Hold time 777 is 0x0309, stored at offsets 6 and 7 of the gesture group.
    QCOMPARE(registers(A::Gesture, 6, 2), QByteArray("\x03\x09", 2));
    QCOMPARE(registers(A::Control, 2, 2), model(A::Control, 2, 2));
    // Equality with the model alone would also hold if the space bar had never toggled the
    // watchdog; the difference from the old bytes rules that out.
    QVERIFY(registers(A::Control, 2, 2) != confBefore);
    QVERIFY(m_form->ErrorLabel->isHidden());
    QCOMPARE(m_form->ApplyPanel->palette().color(QPalette::Window), TSettingsForm::idleFrame());
}

// Edits on two pages are taken back by one Undo, including on the page that is not showing. The
// control kinds differ on purpose: a spin box, a check box and a slider coupled to a spin box.
void TstSettingsWindow::undoRestoresControls()
{
    makeWindow();
    QVERIFY(startStreaming());
    goTo(TSettingsForm::XYSettingsPage);
    QSpinBox *x = spin(QStringLiteral("XY.XResolution"));
    auto *flip = find<QCheckBox>(QStringLiteral("XY.FlipX"));
    const int xBefore = x->value();
    const bool flipBefore = flip->isChecked();
    type(x, QString::number(xBefore + 11));
    flip->setFocus();
    QTest::keyClick(flip, Qt::Key_Space);
    goTo(TSettingsForm::ThrPage);
    QSpinBox *set = spin(QStringLiteral("Thr.TouchSet"));
    const int setBefore = set->value();
    // Chooses 8 when the controller already holds 9, so the edit is a real change whatever the
    // starting value.
    type(set, QString::number(setBefore == 9 ? 8 : 9));
    QSlider *slider = find<QSlider>(QStringLiteral("Thr.TouchSet.Slider"));
    QCOMPARE(slider->value(), set->value());
    QVERIFY(m_form->CancelButton->isEnabled());

    // Taken after the edits and before Undo, so the last comparison isolates what Undo does to the
    // registers.
    const QByteArray xyRegisters = registers(TSettingsArray::XY, 0, 13);
    QTest::mouseClick(m_form->CancelButton, Qt::LeftButton);
    QCOMPARE(x->value(), xBefore);
    QCOMPARE(flip->isChecked(), flipBefore);
    QCOMPARE(set->value(), setBefore);
    QCOMPARE(slider->value(), setBefore);
    QVERIFY(!m_session->Settings.AnyChanged());
    QVERIFY(!m_form->CancelButton->isEnabled());
    QVERIFY(!m_form->ChangeLabel->isVisible());
    QCOMPARE(m_form->CancelPanel->palette().color(QPalette::Window), TSettingsForm::idleFrame());
    QCOMPARE(registers(TSettingsArray::XY, 0, 13), xyRegisters); // Undo writes nothing
}

// Row t is the Tx and column r the Rx. visualRect() gives viewport coordinates, so the click goes
// to the viewport and not to the view around it. The cell must be within the visible part of the
// grid.
void TstSettingsWindow::clickCell(int t, int r, Qt::KeyboardModifiers mods, Qt::MouseButton button)
{
    TChannelGridView *grid = m_form->ChannelGrid->Grid();
    const QPoint p = grid->visualRect(m_form->ChannelGrid->GridModel()->index(t, r)).center();
    QTest::mouseClick(grid->viewport(), button, mods, p);
}

// Undo switches the grid to a table it has restored, so the user sees the effect even after
// changing to another view.
void TstSettingsWindow::undoShowsTheTableItPutBack_data()
{
    QTest::addColumn<QList<int>>("edited"); // views typed into, in this order
    QTest::addColumn<int>("shown");         // the view Undo leaves
    const int comp = int(TGridView::Compensation), thr = int(TGridView::Thresholds), atic = int(TGridView::AtiC);
    QTest::newRow("compensation") << QList<int>{comp} << comp;
    QTest::newRow("thresholds") << QList<int>{thr} << thr;
    QTest::newRow("ATI C") << QList<int>{atic} << atic;
    // With two edited tables the choice does not follow the order of editing: here the table
    // edited first is shown, in the next row the one edited last. In both pairs compensation gives
    // way to the other table.
    QTest::newRow("ATI C, then compensation") << QList<int>{atic, comp} << atic;
    QTest::newRow("compensation, then thresholds") << QList<int>{comp, thr} << thr;
}

void TstSettingsWindow::undoShowsTheTableItPutBack()
{
    QFETCH(QList<int>, edited);
    QFETCH(int, shown);
    makeWindow();
    QVERIFY(startStreaming());
    goTo(TSettingsForm::ChannelsPage);
    TChannelMatrix &matrix = m_session->ChannelMatrix;
    TSettingsModel &s = m_session->Settings;
    const QString before = matrix.GridText()[1][2];
    // Each view shows its own table in the same grid, so the same cell is edited once for every
    // listed view. The digits go to the grid itself, which takes typing for the selected cell.
    for (int v : edited) {
        QTest::mouseClick(find<QRadioButton>(QStringLiteral("ViewRadio%1").arg(v)), Qt::LeftButton);
        clickCell(1, 2);
        QTest::keyClicks(m_form->ChannelGrid->Grid(), QStringLiteral("99"));
    }
    QVERIFY(s.FCompSetupChanged() || s.FTThrSetupChanged() || s.FAtiCSetupChanged());
    // Away to the row/column labels, without texts.
    QTest::mouseClick(find<QRadioButton>(QStringLiteral("ViewRadio0")), Qt::LeftButton);
    auto *displayText = find<QCheckBox>(QStringLiteral("DisplayTextCheck"));
    if (displayText->isChecked())
        QTest::mouseClick(displayText, Qt::LeftButton);
    QVERIFY(!displayText->isChecked());
    QVERIFY(!m_form->ChannelGrid->GridModel()->DisplayText());

    QTest::mouseClick(m_form->CancelButton, Qt::LeftButton);
    QCOMPARE(int(matrix.View()), shown);
    QVERIFY(find<QRadioButton>(QStringLiteral("ViewRadio%1").arg(shown))->isChecked());
    QVERIFY(displayText->isChecked());
    QVERIFY(m_form->ChannelGrid->GridModel()->DisplayText());
    QVERIFY(!s.AnyChanged());
    // The cell shows the controller's value again.
    const QVector<int> &table = shown == int(TGridView::Compensation) ? s.FPrevCompValues()
                                : shown == int(TGridView::Thresholds) ? s.FPrevTThrValues()
                                                                       : s.FPrevAtiCValues();
    // The tables are flat with ten Rx values per Tx row, so the cell at Tx 1, Rx 2 is entry 1 * 10
    // + 2 = 12. The FPrev tables hold the values last known from the controller.
    QCOMPARE(matrix.GridText()[1][2], TChannelMatrix::ValueText(TGridView(shown), table[12]));
    // The typed 99 must be gone from the cell, unless the cell already read 99 when the test
    // began.
    QVERIFY(matrix.GridText()[1][2] != QLatin1String("99") || before == QLatin1String("99"));
}

// Some channel edits take effect in the grid only when the controller has them. The test makes a
// pin change, a disabled channel and a selection, checks that labels and final state wait for
// Apply, and then that Apply updates them and drops the selection.
void TstSettingsWindow::applyRefreshesGridAndEndsSelection()
{
    makeWindow();
    QVERIFY(startStreaming());
    goTo(TSettingsForm::ChannelsPage);
    TChannelMatrix &matrix = m_session->ChannelMatrix;
    QTest::mouseClick(find<QRadioButton>(QStringLiteral("ViewRadio1")), Qt::LeftButton); // Tx/Rx labels
    auto *rx0 = find<QComboBox>(QStringLiteral("GridRxCombo0"));
    const int pinBefore = rx0->currentIndex();
    const QString labelBefore = matrix.GridTxRx()[0][0];
    rx0->setFocus();
    // Moves the other way when the pin is 9, the last entry, where the Down key would change
    // nothing.
    QTest::keyClick(rx0, pinBefore == 9 ? Qt::Key_Up : Qt::Key_Down);
    const int pin = rx0->currentIndex();
    QVERIFY(pin != pinBefore);
    // The channel setup block begins with two other bytes; the Rx pins follow from offset 2. The
    // register check after Apply uses the same offset from adr_TotalRxs.
    QCOMPARE(m_session->Settings.FChValues()[2], pin);
    // Switch channel Tx1 Rx1 off from the context menu.
    clickCell(1, 1);
    QCOMPARE(matrix.SelectedCount(), 1);
    QMenu *menu = m_form->ChannelGrid->ContextMenu();
    clickCell(1, 1, {}, Qt::RightButton);
    // The menu opens and closes through the event loop, so both states are waited for and not
    // checked at once.
    QTRY_VERIFY(menu->isVisible());
    QAction *disable = menu->findChild<QAction *>(QStringLiteral("DisableChannelsItem"));
    QVERIFY(disable);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(disable).center());
    QTRY_VERIFY(!menu->isVisible());
    // The disabled state exists twice: GridAcChDisabled follows the edit at once,
    // GridFinalDisabled takes it over with Apply.
    QVERIFY(matrix.GridAcChDisabled()[1][1]);
    // Until Apply the labels, the scene's disabled cells and the selection stay.
    clickCell(3, 3);
    clickCell(4, 4, Qt::ControlModifier);
    QCOMPARE(matrix.SelectedCount(), 2);
    QCOMPARE(matrix.GridTxRx()[0][0], labelBefore);
    QVERIFY(!matrix.GridFinalDisabled()[1][1]);

    QTest::mouseClick(m_form->ApplyButton, Qt::LeftButton);
    QVERIFY(m_form->ErrorLabel->isHidden());
    QVERIFY(!m_session->Settings.AnyChanged());
    QCOMPARE(m_sim->read(QStringLiteral("registers"), m_session->Adr.adr_TotalRxs + 2, 1), QByteArray(1, char(pin)));
    // The label is made from the Tx and Rx pin numbers joined by a comma, so a new Rx pin must
    // show up in its second part.
    QCOMPARE(matrix.GridTxRx()[0][0], QStringLiteral("%1,%2").arg(matrix.GridTx()[0]).arg(pin));
    QCOMPARE(matrix.GridText()[0][0], matrix.GridTxRx()[0][0]);
    QVERIFY(matrix.GridFinalDisabled()[1][1]);
    QCOMPARE(matrix.SelectedCount(), 0);
}

// Gives the controller gesture values that differ from the built-in set, so writing and restoring
// that set can be told apart. Callers must be streaming and have the Gestures page open. 321 is
// 0x0141, at offsets 2 and 3.
void TstSettingsWindow::applyTapTime321()
{
    // The simulated controller starts with the default built-in set; make it differ.
    type(spin(QStringLiteral("Gesture.TapTime")), QStringLiteral("321"));
    QTest::mouseClick(m_form->ApplyButton, Qt::LeftButton);
    QCOMPARE(registers(TSettingsArray::Gesture, 2, 2), QByteArray("\x01\x41", 2));
}

void TstSettingsWindow::gestureDemoSetAndRestore_data()
{
    QTest::addColumn<bool>("marlowe");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("holdTime");
    // 25 bytes: enables, tap time, tap distance, hold time, swipe initial time and distance,
    // swipe consecutive time and distance, swipe angle, scroll distance and angle, zoom
    // initial and consecutive distance, hold-scroll enables.
    QTest::newRow("default variant")
        << false
        << QByteArray("\x3F\x07\x00\x64\x00\x19\x01\x2C\x00\xC8\x00\x19\x00\x96\x00\x19\x17\x00\x32\x25"
                      "\x00\x32\x00\x05\x00",
                      25)
        << 300;
    QTest::newRow("Marlowe variant")
        << true
        << QByteArray("\x3F\x0F\x00\x64\x00\x19\x03\xE8\x00\xC8\x00\x19\x00\x00\x07\xD0\x17\x00\x32\x25"
                      "\x00\x32\x00\x05\x3C",
                      25)
        << 1000;
}

// Setting the demo values writes them to the controller immediately and keeps the engineer's
// values aside; resetting writes those back. Neither step may leave anything pending.
// ResetGestureValues() depends on the copy made by SetGestureValuesDemo(), so the order of the two
// calls matters.
void TstSettingsWindow::gestureDemoSetAndRestore()
{
    QFETCH(bool, marlowe);
    QFETCH(QByteArray, written);
    QFETCH(int, holdTime);
    makeWindow();
    QVERIFY(startStreaming());
    TSettingsModel &s = m_session->Settings;
    // The variant is changed in a copy and handed back as a whole, so its other fields keep the
    // values they had.
    TSettingsVariant v = s.Variant();
    v.Marlowe = marlowe;
    s.SetVariant(v);
    goTo(TSettingsForm::GesturesPage);
    applyTapTime321();
    const QByteArray before = registers(TSettingsArray::Gesture, 0, 25);
    QVERIFY(before != written);
    // A copy by value, because the demo call replaces the model's gesture values.
    const QVector<int> engineer = s.FGestureValues();

    QVERIFY(m_form->SetGestureValuesDemo());
    QCOMPARE(registers(TSettingsArray::Gesture, 0, 25), written);
    QCOMPARE(spin(QStringLiteral("Gesture.HoldTime"))->value(), holdTime);
    // The engineer's values wait here while the demo set is active, and this is what the reset
    // sends back.
    QCOMPARE(s.FGestureValuesTemp(), engineer);
    QVERIFY(!s.AnyChanged());
    QVERIFY(!m_form->ApplyButton->isEnabled());

    QVERIFY(m_form->ResetGestureValues());
    QCOMPARE(registers(TSettingsArray::Gesture, 0, 25), before);
    QCOMPARE(s.FGestureValues(), engineer);
    QCOMPARE(s.FPrevGestureValues(), engineer);
    // Puts the two bytes together high byte first, for example 1 * 256 + 44 = 300.
    QCOMPARE(spin(QStringLiteral("Gesture.HoldTime"))->value(), engineer[6] * 256 + engineer[7]);
    QVERIFY(!s.AnyChanged());
    QVERIFY(m_form->ErrorLabel->isHidden());
}

// When the write of the demo set is refused, the controller keeps its values while model and
// window already hold the demo set. The difference shows as a normal pending change, and the reset
// must still find the values kept before the attempt.
void TstSettingsWindow::gestureDemoSetWriteFails()
{
    makeWindow();
    QVERIFY(startStreaming());
    TSettingsModel &s = m_session->Settings;
    goTo(TSettingsForm::GesturesPage);
    applyTapTime321();
    const QByteArray before = registers(TSettingsArray::Gesture, 0, 25);
    // Armed after applyTapTime321(), whose own gesture write would otherwise use up the one-time
    // fault. For the same reason the reset further down succeeds.
    QVERIFY(m_sim->control(QStringLiteral("fault error cmd=0x1C code=0x1C03 once")).startsWith(QLatin1String("OK")));
    QVERIFY(!m_form->SetGestureValuesDemo());
    m_dialogs.clear(); // the CT's refusal goes to the message list
    QCOMPARE(registers(TSettingsArray::Gesture, 0, 25), before);
    QVERIFY(m_form->ErrorLabel->isVisible());
    QCOMPARE(m_form->ErrorLabel->text(), QStringLiteral("Error updating Gestures"));
    // The built-in set stays shown, pending against the controller's values.
    QCOMPARE(s.FGestureValues(), TSettingsModel::GestureValuesDemo(false));
    QCOMPARE(spin(QStringLiteral("Gesture.HoldTime"))->value(), 300);
    QVERIFY(s.FGestureSetupChanged());
    QVERIFY(m_form->ApplyButton->isEnabled());
    // Restoring writes the kept values and ends the pending state.
    QVERIFY(m_form->ResetGestureValues());
    QCOMPARE(registers(TSettingsArray::Gesture, 0, 25), before);
    QVERIFY(!s.AnyChanged());
    QVERIFY(!m_form->ApplyButton->isEnabled());
}

// A selection in the grid is also highlighted in the scene, so it must not outlive the user's
// attention to the window. Two ways out are tested: another window becoming active, and closing.
void TstSettingsWindow::closingOrLeavingEndsSelection()
{
    makeWindow();
    goTo(TSettingsForm::ChannelsPage);
    TChannelMatrix &matrix = m_session->ChannelMatrix;
    // The spy collects redraw requests from the beginning; it is emptied just before the close, so
    // what it then holds comes from closing alone.
    QSignalSpy redraw(&matrix, &TChannelMatrix::redrawRequested);
    clickCell(2, 3);
    clickCell(5, 6, Qt::ControlModifier);
    QCOMPARE(matrix.SelectedCount(), 2);

    // Another window takes the focus.
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // The loss of activation arrives as an event, so the end of the selection is waited for.
    QTRY_COMPARE(matrix.SelectedCount(), 0);

    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    clickCell(4, 4);
    QCOMPARE(matrix.SelectedCount(), 1);
    redraw.clear();
    QTest::mouseClick(m_form->CloseButton, Qt::LeftButton);
    QVERIFY(m_form->isHidden());
    QCOMPARE(matrix.SelectedCount(), 0);
    QVERIFY(!redraw.isEmpty()); // the scene stops highlighting them
}

// Pending means that a value differs from the one last known from the controller, not that a
// control was touched. Typing the old number again therefore switches Apply off with no Undo
// needed.
void TstSettingsWindow::changeAndChangeBackClearsPending()
{
    makeWindow();
    QVERIFY(startStreaming());
    goTo(TSettingsForm::GesturesPage);
    QSpinBox *tap = spin(QStringLiteral("Gesture.TapDistance"));
    const int before = tap->value();
    type(tap, QString::number(before + 1));
    QVERIFY(m_form->ApplyButton->isEnabled());
    type(tap, QString::number(before));
    QVERIFY(!m_session->Settings.AnyChanged());
    QVERIFY(!m_form->ApplyButton->isEnabled());
    QVERIFY(!m_form->ChangeLabel->isVisible());
}

// A full read must replace what the window shows with the controller's values, without marking
// them as edits. The registers are changed through the simulator, so the session cannot know of it
// beforehand.
void TstSettingsWindow::updateAllFromChip()
{
    makeWindow();
    QVERIFY(!m_form->UpdateAllSettingsButton->isEnabled());
    QVERIFY(startStreaming());
    QVERIFY(m_form->UpdateAllSettingsButton->isEnabled());
    // Behind the window's back: X resolution 1000, touch set 33, swipe angle 64.
    const TRegisterAddressTable &adr = m_session->Adr;
    // 0x03E8 is 1000, written high byte first at offset 5 of the XY group, the same place the X
    // resolution edit uses.
    QVERIFY(m_sim->control(QStringLiteral("write registers %1 0x03 0xE8").arg(adr.adr_XYConfig0 + 5))
                .startsWith(QLatin1String("OK")));
    QVERIFY(m_sim->control(QStringLiteral("write registers %1 33").arg(adr.adr_SnapThreshold + 4))
                .startsWith(QLatin1String("OK")));
    QVERIFY(m_sim->control(QStringLiteral("write registers %1 64").arg(adr.adr_GestureParameterStart + 16))
                .startsWith(QLatin1String("OK")));
    // Guards the test itself: if the box already showed 1000, the check after the read would prove
    // nothing.
    QVERIFY(spin(QStringLiteral("XY.XResolution"))->value() != 1000);

    QTest::mouseClick(m_form->UpdateAllSettingsButton, Qt::LeftButton);
    // The read runs on after the click returns, so the waiting text is checked first and the final
    // text is awaited for up to 10 seconds.
    QCOMPARE(m_form->ChangeLabel->text(), QStringLiteral("Reading from device | Please wait..."));
    QTRY_COMPARE_WITH_TIMEOUT(m_form->ChangeLabel->text(), QStringLiteral("All settings updated from device"), 10000);
    QCOMPARE(spin(QStringLiteral("XY.XResolution"))->value(), 1000);
    QCOMPARE(spin(QStringLiteral("Thr.TouchSet"))->value(), 33);
    QCOMPARE(spin(QStringLiteral("Gesture.SwipeAngle"))->value(), 64);
    // The label turns the register value into degrees as the arc tangent of value / 64: 64 / 64 =
    // 1 gives 45 degrees.
    QCOMPARE(find<QLabel>(QStringLiteral("SwipeAngleLabel"))->text(), QString::fromUtf8(" = 45°"));
    QVERIFY(!m_session->Settings.AnyChanged());
    QVERIFY(!m_form->ApplyButton->isEnabled());
}

// 255 is not accepted as an idle timeout: the box falls back to 254, the largest value that may
// stand, and the user is told why.
void TstSettingsWindow::idleTimeoutRefuses255()
{
    makeWindow();
    QVERIFY(startStreaming());
    goTo(TSettingsForm::TimingsPage);
    QSpinBox *idle = spin(QStringLiteral("Tim.TimeoutIdle"));
    // The message comes up while the last digit is being typed, so it has to be expected before
    // type() is called.
    m_dialogs.expectMessage(QStringLiteral("error"), SettingsText::IdleNoTimeout);
    type(idle, QStringLiteral("255"));
    QCOMPARE(idle->value(), 254);
    QCOMPARE(m_session->Settings.Field(u"Tim.TimeoutIdle"), 254);
    QCOMPARE(m_dialogs.texts(QStringLiteral("error")).size(), 1);
    // 254 itself is valid. The count staying at one shows that neither this entry nor the digits
    // on the way to it raise a second message.
    type(idle, QStringLiteral("254"));
    QCOMPARE(m_dialogs.texts(QStringLiteral("error")).size(), 1);
}

// The labels and enabled states that follow from a value, checked without starting the controller,
// since they are worked out from the typed number alone.
void TstSettingsWindow::derivedTexts()
{
    makeWindow();
    goTo(TSettingsForm::TimingsPage);
    // The rate is 1000 divided by the period in milliseconds with the fraction dropped: 1000 / 16
    // = 62.5 shows 62 and 1000 / 3 shows 333. A period of 0 has no rate and shows a dash.
    type(spin(QStringLiteral("Tim.ReportRateActive")), QStringLiteral("16"));
    QCOMPARE(find<QLabel>(QStringLiteral("RateLabel0"))->text(), QStringLiteral("62 Hz"));
    type(spin(QStringLiteral("Tim.ReportRateActive")), QStringLiteral("3"));
    QCOMPARE(find<QLabel>(QStringLiteral("RateLabel0"))->text(), QStringLiteral("333 Hz"));
    type(spin(QStringLiteral("Tim.ReportRateActive")), QStringLiteral("0"));
    QCOMPARE(find<QLabel>(QStringLiteral("RateLabel0"))->text(), QStringLiteral("- Hz"));
    // One step of this timeout stands for 20 seconds: 30 * 20 = 600 seconds, shown as 10 minutes
    // and 0 seconds.
    type(spin(QStringLiteral("Tim.TimeoutLP1")), QStringLiteral("30"));
    QCOMPARE(find<QLabel>(QStringLiteral("LP1TimeoutLabel"))->text(), QStringLiteral("10min 0s"));

    goTo(TSettingsForm::XYSettingsPage);
    // One step of the palm timeout stands for 32 ms, so 2 gives 64 ms.
    type(spin(QStringLiteral("XY.PalmTimeout")), QStringLiteral("2"));
    QCOMPARE(find<QLabel>(QStringLiteral("PalmTimeoutLabel"))->text(), QStringLiteral("= 64ms"));

    goTo(TSettingsForm::GesturesPage);
    // The arc tangent of 23 / 64 is 19.77 degrees, shown with two decimals, whereas a whole number
    // of degrees is shown without any.
    type(spin(QStringLiteral("Gesture.SwipeAngle")), QStringLiteral("23"));
    QCOMPARE(find<QLabel>(QStringLiteral("SwipeAngleLabel"))->text(), QString::fromUtf8(" = 19.77°"));

    goTo(TSettingsForm::ThrPage);
    QWidget *warning = find<QWidget>(QStringLiteral("WarningPanel"));
    // A set threshold below the clear threshold brings up the warning: 40 against 50 shows it, 60
    // against 50 removes it. The clear value is typed first so that it stays fixed while the set
    // value moves past it.
    type(spin(QStringLiteral("Thr.TouchClear")), QStringLiteral("50"));
    type(spin(QStringLiteral("Thr.TouchSet")), QStringLiteral("40"));
    QVERIFY(warning->isVisible());
    type(spin(QStringLiteral("Thr.TouchSet")), QStringLiteral("60"));
    QVERIFY(!warning->isVisible());

    // The growing slider: above its base it follows the spin, at or below it returns.
    goTo(TSettingsForm::ATIPage);
    QSlider *target = find<QSlider>(QStringLiteral("ATI.TargetTrackpad.Slider"));
    // The slider's base range ends at 3000. A typed 4500 stretches the maximum to 4500 so that the
    // handle can follow; 700 fits the base range again and brings the maximum back to 3000.
    type(spin(QStringLiteral("ATI.TargetTrackpad")), QStringLiteral("4500"));
    QCOMPARE(target->maximum(), 4500);
    QCOMPARE(target->value(), 4500);
    type(spin(QStringLiteral("ATI.TargetTrackpad")), QStringLiteral("700"));
    QCOMPARE(target->maximum(), 3000);
    // Moving the slider sets the spin.
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Home);
    QCOMPARE(spin(QStringLiteral("ATI.TargetTrackpad"))->value(), 0);
    QCOMPARE(m_session->Settings.Field(u"ATI.TargetTrackpad"), 0);

    // Manual control enables the mode selection.
    goTo(TSettingsForm::ControlPage);
    auto *manual = find<QCheckBox>(QStringLiteral("Control.ManualControl"));
    // Compared with the check box before and after the toggle, so the result does not depend on
    // the state it starts in.
    QCOMPARE(m_form->Control->ModeSelectionGroup->isEnabled(), manual->isChecked());
    manual->setFocus();
    QTest::keyClick(manual, Qt::Key_Space);
    QCOMPARE(m_form->Control->ModeSelectionGroup->isEnabled(), manual->isChecked());
}

// ---- Keyboard ----

void TstSettingsWindow::keyboardOnly()
{
    makeWindow();
    QVERIFY(startStreaming());
    // Mnemonics and shortcuts are delivered in the active window only, so the key presses below
    // would be lost without this wait.
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    // Mnemonic to a page, then Tab to its first spin.
    m_form->NavButtons[TSettingsForm::SetupPage]->setFocus();
    QTest::keyClick(m_form->NavButtons[TSettingsForm::SetupPage], Qt::Key_G, Qt::AltModifier);
    QTRY_COMPARE(m_form->ActivePage(), int(TSettingsForm::GesturesPage));
    QSpinBox *tapTime = spin(QStringLiteral("Gesture.TapTime"));
    QSpinBox *tapDistance = spin(QStringLiteral("Gesture.TapDistance"));
    tapTime->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Depending on how the spin box passes on its focus, either the box or its inner line edit is
    // the focus widget; both count as having arrived.
    QVERIFY(tapDistance->hasFocus() || tapDistance->isAncestorOf(QApplication::focusWidget()));

    const QByteArray before = registers(TSettingsArray::Gesture, 0, 25);
    // type() sets the focus back to the tap time box, so Enter and Alt+A are sent from inside a
    // spin box, the place where a form could easily take them for something else.
    type(tapTime, QStringLiteral("222"));
    // Enter in a spin box does not apply.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    QVERIFY(m_session->Settings.FGestureSetupChanged());
    QCOMPARE(registers(TSettingsArray::Gesture, 0, 25), before);

    // Alt+A applies.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::AltModifier);
    QTRY_VERIFY(!m_session->Settings.AnyChanged());
    // 222 is 0x00DE. The leading zero byte shows that the value is written as a full pair.
    QCOMPARE(registers(TSettingsArray::Gesture, 2, 2), QByteArray("\x00\xDE", 2));

    // Escape hides the window; it is not destroyed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!m_form->isVisible());
    // Showing the same object again and finding the Gestures page still active proves that Escape
    // kept the window's state.
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QCOMPARE(m_form->ActivePage(), int(TSettingsForm::GesturesPage));
}

// ---- Placement and recent files in the application INI file ----

void TstSettingsWindow::useTemporaryDataHome()
{
    // Test mode would send the per-user files to ~/.qttest; these tests want the temporary
    // XDG_DATA_HOME of init().
    QStandardPaths::setTestModeEnabled(false);
    // Makes sure the path really lies in the simulator's temporary folder before anything is
    // written or deleted there.
    QVERIFY(AppPaths::guiIniFile().startsWith(m_sim->tempPath(QStringLiteral("data"))));
    QVERIFY(AppPaths::ensureFolder(AppPaths::guiDataFolder()));
}

void TstSettingsWindow::placementRestoredAtFirstShow_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QPoint>("saved");
    QTest::addColumn<bool>("placed");
    QTest::addColumn<bool>("maximised");
    QTest::newRow("normal on the screen") << "Nor" << QPoint(123, 77) << true << false;
    // A saved position that no screen covers must be ignored, so that the window cannot open out
    // of reach. The form then stays where it was put before the first show.
    QTest::newRow("normal off every screen") << "Nor" << QPoint(5000, 4000) << false << false;
    QTest::newRow("maximised on the screen") << "Max" << QPoint(40, 30) << true << true;
    // An unreachable position cancels the saved state as well: the window opens neither there nor
    // maximised.
    QTest::newRow("maximised off every screen") << "Max" << QPoint(-900, -900) << false << false;
    QTest::newRow("no state: normal") << QString() << QPoint(210, 140) << true << false;
}

// The saved placement is applied once, at the first show. The form is built by hand here and not
// by makeWindow(), because it must be moved to a known place between construction and that show.
void TstSettingsWindow::placementRestoredAtFirstShow()
{
    QFETCH(QString, state);
    QFETCH(QPoint, saved);
    QFETCH(bool, placed);
    QFETCH(bool, maximised);
    useTemporaryDataHome();
    const auto testMode = qScopeGuard([] { QStandardPaths::setTestModeEnabled(true); });
    {
        IniFile ini(AppPaths::guiIniFile());
        if (!state.isEmpty())
            ini.writeString(QStringLiteral("SettingsForm"), QStringLiteral("State"), state);
        ini.writeInteger(QStringLiteral("SettingsForm"), QStringLiteral("Left"), saved.x());
        ini.writeInteger(QStringLiteral("SettingsForm"), QStringLiteral("Top"), saved.y());
        QVERIFY(ini.updateFile());
    }
    // The order follows the dependencies: the session uses the backend and the form uses the
    // session.
    m_backend = std::make_unique<VirtualHidBackend>(m_sim->socketPath());
    m_session = std::make_unique<TTuningSession>(qEnvironmentVariable("TPX_BIN_DIR"), m_backend.get());
    m_form = std::make_unique<TSettingsForm>(*m_session);
    m_form->move(300, 200);
    // The flag stands for a placement still to be read. It is set until the first show and cleared
    // by it, which is what keeps later shows from reading the file.
    QVERIFY(m_form->FSetupFormIni);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QVERIFY(!m_form->FSetupFormIni);
    QVERIFY(m_form->FFormActivated);
    QTRY_COMPARE(m_form->isMaximized(), maximised);
    // The position is compared for a normal window only, since the place of a maximised one is up
    // to the desktop. When the saved place was refused, the expected position is the one from
    // move().
    if (!maximised)
        QTRY_COMPARE(m_form->pos(), placed ? saved : QPoint(300, 200));

    // Only the first show reads the file.
    m_form->hide();
    {
        IniFile ini(AppPaths::guiIniFile());
        ini.writeInteger(QStringLiteral("SettingsForm"), QStringLiteral("Left"), 333);
        QVERIFY(ini.updateFile());
    }
    // showNormal() also leaves the maximised state, so that the rows with "Max" can be checked by
    // position like the others.
    m_form->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QVERIFY(m_form->x() != 333);
}

// Closing stores position and size, a new form takes them over, and a form that was never shown
// must not write, as it would replace a good placement with one the user never saw.
void TstSettingsWindow::placementSavedAtClose()
{
    useTemporaryDataHome();
    const auto testMode = qScopeGuard([] { QStandardPaths::setTestModeEnabled(true); });
    makeWindow();
    m_form->move(260, 180);
    m_form->resize(820, 640);
    QTRY_COMPARE(m_form->pos(), QPoint(260, 180));
    m_form->close();
    QVERIFY(m_form->isHidden());
    {
        IniFile ini(AppPaths::guiIniFile());
        // The default of -1 cannot be mistaken for a saved number here, so a missing key fails the
        // comparison.
        QCOMPARE(ini.readInteger(QStringLiteral("SettingsForm"), QStringLiteral("Left"), -1), 260);
        QCOMPARE(ini.readInteger(QStringLiteral("SettingsForm"), QStringLiteral("Top"), -1), 180);
        QCOMPARE(ini.readInteger(QStringLiteral("SettingsForm"), QStringLiteral("Width"), -1), 820);
        QCOMPARE(ini.readInteger(QStringLiteral("SettingsForm"), QStringLiteral("Height"), -1), 640);
        // A normal window leaves the State key out, and reading treats the missing key as normal.
        QVERIFY(!ini.valueExists(QStringLiteral("SettingsForm"), QStringLiteral("State")));
    }
    // The next run opens where this one was closed.
    m_form.reset();
    m_form = std::make_unique<TSettingsForm>(*m_session);
    // Puts the new form somewhere else first, so that finding it at 260, 180 can only come from
    // the file.
    m_form->move(10, 10);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QTRY_COMPARE(m_form->pos(), QPoint(260, 180));

    // A window never shown writes nothing.
    m_form.reset();
    QVERIFY(QFile::remove(AppPaths::guiIniFile()));
    m_form = std::make_unique<TSettingsForm>(*m_session);
    m_form.reset();
    QVERIFY(!QFile::exists(AppPaths::guiIniFile()));
}

// The list of recent files lives in numbered keys, Recent0 and up, and is read until the first
// missing number. The window keeps full paths and bare file names in two lists that must stay in
// step.
void TstSettingsWindow::recentFilesInIni()
{
    useTemporaryDataHome();
    const auto testMode = qScopeGuard([] { QStandardPaths::setTestModeEnabled(true); });
    const QString section = QStringLiteral("SettingsForm");
    {
        // A gap after Recent1: the list ends there.
        IniFile ini(AppPaths::guiIniFile());
        ini.writeString(section, QStringLiteral("Recent0"), QStringLiteral("/home/eng/pads/a.ini"));
        ini.writeString(section, QStringLiteral("Recent1"), QStringLiteral("/home/eng/pads/b.ini"));
        ini.writeString(section, QStringLiteral("Recent3"), QStringLiteral("/home/eng/pads/d.ini"));
        QVERIFY(ini.updateFile());
    }
    makeWindow();
    QCOMPARE(m_form->RecentSettingsList, (QStringList{"/home/eng/pads/a.ini", "/home/eng/pads/b.ini"}));
    QCOMPARE(m_form->RecentSettingsListNames, (QStringList{"a.ini", "b.ini"}));

    QSignalSpy changed(m_form.get(), &TSettingsForm::recentSettingsChanged);
    // The new entry takes the first free number, Recent2, and is written to the file at once. The
    // leftover Recent3 does not come back into the window's list.
    QVERIFY(m_form->AddRecentSettingsFile(QStringLiteral("/tmp/c.ini")));
    QVERIFY(!m_form->AddRecentSettingsFile(QStringLiteral("/home/eng/pads/a.ini"))); // no duplicate
    QCOMPARE(m_form->RecentSettingsList.size(), 3);
    QCOMPARE(m_form->RecentSettingsListNames.last(), QStringLiteral("c.ini"));
    QCOMPARE(IniFile(AppPaths::guiIniFile()).readString(section, QStringLiteral("Recent2")), QStringLiteral("/tmp/c.ini"));

    // Removing the middle entry deletes only its key.
    m_form->RemoveRecentSettingsFile(1);
    QCOMPARE(m_form->RecentSettingsListNames, (QStringList{"a.ini", "c.ini"}));
    {
        IniFile ini(AppPaths::guiIniFile());
        QVERIFY(!ini.valueExists(section, QStringLiteral("Recent1")));
        QCOMPARE(ini.readString(section, QStringLiteral("Recent0")), QStringLiteral("/home/eng/pads/a.ini"));
        QCOMPARE(ini.readString(section, QStringLiteral("Recent2")), QStringLiteral("/tmp/c.ini"));
        // With Recent1 gone, a fresh read of the file stops after Recent0, although Recent2 still
        // exists.
        QCOMPARE(ini.readNumberedList(section, QStringLiteral("Recent")), QStringList{"/home/eng/pads/a.ini"});
    }

    m_form->ClearRecentSettingsFiles();
    QVERIFY(m_form->RecentSettingsList.isEmpty());
    QVERIFY(m_form->RecentSettingsListNames.isEmpty());
    QVERIFY(!IniFile(AppPaths::guiIniFile()).valueExists(section, QStringLiteral("Recent0")));
    // Adding, removing and clearing give one signal each; the refused duplicate gives none.
    QCOMPARE(changed.count(), 3);
}

// A folder at the path of the INI file makes reading fail in a way that does not depend on file
// permissions. The window must still open at its given place with an empty list, and the failure
// must reach the message list.
void TstSettingsWindow::unreadableIniReported()
{
    useTemporaryDataHome();
    const auto testMode = qScopeGuard([] { QStandardPaths::setTestModeEnabled(true); });
    QVERIFY(QDir().mkpath(AppPaths::guiIniFile())); // a folder where the file belongs
    m_backend = std::make_unique<VirtualHidBackend>(m_sim->socketPath());
    m_session = std::make_unique<TTuningSession>(qEnvironmentVariable("TPX_BIN_DIR"), m_backend.get());
    // Connected before the form is created, because the form may already report the failure while
    // it is being constructed.
    QSignalSpy lines(m_session.get(), &TTuningSession::message);
    m_form = std::make_unique<TSettingsForm>(*m_session);
    m_form->move(300, 200);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    bool reported = false;
    // The message must match in both parts, text and severity. The whole list is searched, as
    // other messages may come before or after it.
    for (const QList<QVariant> &l : std::as_const(lines))
        reported |= l.at(0).toString() == QLatin1String("Error loading saved settings!") && l.at(1).toInt() == aError;
    QVERIFY(reported);
    QCOMPARE(m_form->pos(), QPoint(300, 200));
    QVERIFY(m_form->RecentSettingsList.isEmpty());
}

// Closing offers to apply changes only while the controller has power, because without power there
// is nothing to apply them to. Both situations are tested on the same window, first powered, then
// stopped.
void TstSettingsWindow::closeAsksOnlyWhenPowered()
{
    makeWindow();
    QVERIFY(startStreaming());
    goTo(TSettingsForm::XYSettingsPage);
    type(spin(QStringLiteral("XY.SplitFactor")), QStringLiteral("7"));
    QVERIFY(m_form->FChanged);
    // The answer is queued before the click, since the question is asked while the close is being
    // handled.
    m_dialogs.answers << IDialogs::Yes;
    QTest::mouseClick(m_form->CloseButton, Qt::LeftButton);
    QVERIFY(!m_form->isVisible());
    QCOMPARE(m_dialogs.texts(QStringLiteral("ask")),
             QStringList{QStringLiteral("Changes have not been applied, do you want to apply these changes?")});
    QVERIFY(!m_session->Settings.AnyChanged());
    // Answering Yes must have written the value: the split factor is the byte at offset 2 of the
    // XY group.
    QCOMPARE(registers(TSettingsArray::XY, 2, 1), QByteArray("\x07", 1));

    // Without power nothing shows as pending and closing does not ask.
    m_form->show();
    m_session->StartButtonClick(); // Stop
    QTRY_VERIFY(!m_session->Run.FPowerOn);
    // Empties the record of the earlier question, so that the final check on the calls speaks for
    // the second close alone.
    m_dialogs.clear();
    type(spin(QStringLiteral("XY.SplitFactor")), QStringLiteral("9"));
    // The model still knows that the value differs, while the window's own FChanged stays off
    // without power. The two must not be used in place of each other.
    QVERIFY(m_session->Settings.AnyChanged());
    QVERIFY(!m_form->FChanged);
    QVERIFY(!m_form->ApplyButton->isEnabled());
    QTest::mouseClick(m_form->CloseButton, Qt::LeftButton);
    QVERIFY(!m_form->isVisible());
    QVERIFY(m_dialogs.calls.isEmpty());
}

// ---- Device actions ----

void TstSettingsWindow::versionButtonPowersForTheCall()
{
    makeWindow();
    goTo(TSettingsForm::ControlPage);
    QVERIFY(!m_session->Run.FPowerOn);
    QTest::mouseClick(m_form->Control->VersionButton, Qt::LeftButton);
    QTRY_VERIFY(m_form->VersionDlg->isVisible());
    QCOMPARE(m_form->VersionDlg->NameLabel->text(), QStringLiteral("TPX710"));
    QCOMPARE(m_form->VersionDlg->ProductEdit->text(), QStringLiteral("40"));
    QCOMPARE(m_form->VersionDlg->ProjectEdit->text(), QStringLiteral("15"));
    QCOMPARE(m_form->VersionDlg->MajorEdit->text(), QStringLiteral("2"));
    QCOMPARE(m_form->VersionDlg->MinorEdit->text(), QStringLiteral("2"));
    QVERIFY(m_form->VersionDlg->ProductEdit->isReadOnly());
    // The dialog is still open at this point, so the power has to go off when the values have been
    // read and not when the dialog is closed.
    QVERIFY(!m_session->Run.FPowerOn); // switched off again
    m_form->VersionDlg->accept();

    // While streaming it only checks.
    QVERIFY(startStreaming());
    QTest::mouseClick(m_form->Control->VersionButton, Qt::LeftButton);
    QTRY_VERIFY(m_form->VersionDlg->isVisible());
    QVERIFY(m_session->Run.FPowerOn);
    QTRY_VERIFY(m_session->Run.FIsStreaming);
    m_form->VersionDlg->accept();

    m_dialogs.expectMessage(QStringLiteral("inform"), QStringLiteral("Bootloader present"));
    QTest::mouseClick(m_form->Control->CheckBLButton, Qt::LeftButton);
    QCOMPARE(m_dialogs.texts(QStringLiteral("inform")).size(), 1);
}

// The chosen supply must hold for every way the controller gets power: at once while running, for
// the short version check, and at the next start. The value is taken from the simulator's status
// text and not from the session.
void TstSettingsWindow::voltageSelectReachesTheCT()
{
    // The supply the simulated CT gives the controller, in volts.
    auto volts = [this] {
        const QString status = m_sim->control(QStringLiteral("status"));
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("volts=([0-9.]+)")).match(status);
        // A status without a voltage gives -1, which lies far from both supplies, so the
        // comparison fails and does not pass by accident.
        return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
    };
    makeWindow();
    QVERIFY(startStreaming());
    // The voltage is parsed from text into a double, so it is compared within 0.01 V and not for
    // equality.
    QVERIFY(qAbs(volts() - 3.3) < 0.01);
    goTo(TSettingsForm::SetupPage);
    QComboBox *combo = m_form->Setup->VoltageCombo;
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentText(), QStringLiteral("1.8 V"));
    QVERIFY(m_form->ApplyButton->isEnabled());
    QTest::mouseClick(m_form->ApplyButton, Qt::LeftButton);
    QVERIFY(!m_session->Settings.AnyChanged());
    // Applied to the running controller at once.
    QVERIFY2(qAbs(volts() - 1.8) < 0.01, qPrintable(QString::number(volts())));

    // Powered for the version check only: at the chosen supply too.
    m_session->StartButtonClick(); // Stop
    QVERIFY(!m_session->Run.FPowerOn);
    goTo(TSettingsForm::ControlPage);
    QTest::mouseClick(m_form->Control->VersionButton, Qt::LeftButton);
    QTRY_VERIFY(m_form->VersionDlg->isVisible());
    m_form->VersionDlg->accept();
    QVERIFY(!m_session->Run.FPowerOn);
    QVERIFY2(qAbs(volts() - 1.8) < 0.01, qPrintable(QString::number(volts())));

    // And at the next Start.
    QVERIFY(startStreaming());
    QVERIFY2(qAbs(volts() - 1.8) < 0.01, qPrintable(QString::number(volts())));

    // Back to 3.3 V.
    goTo(TSettingsForm::SetupPage);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Up);
    QCOMPARE(combo->currentText(), QStringLiteral("3.3 V"));
    QTest::mouseClick(m_form->ApplyButton, Qt::LeftButton);
    QVERIFY(qAbs(volts() - 3.3) < 0.01);
    // The change of supply must not have ended the stream that was running.
    QVERIFY(m_session->KorvanDevList1.IsStreaming());
}

// One button does both jobs, and its caption names what the next click will do. The caption,
// FSuspended and the model's suspend field must change together, and only when the controller has
// accepted the command.
void TstSettingsWindow::suspendAndWake()
{
    makeWindow();
    QVERIFY(startStreaming());
    goTo(TSettingsForm::ControlPage);
    QPushButton *suspend = m_form->Control->SuspendButton;
    QCOMPARE(suspend->text(), QStringLiteral("Suspend"));
    QTest::mouseClick(suspend, Qt::LeftButton);
    QCOMPARE(suspend->text(), QStringLiteral("Wake"));
    QVERIFY(m_form->actions().FSuspended);
    // The field changes without becoming pending, so Apply stays off and a later Undo has nothing
    // to take back here.
    QCOMPARE(m_session->Settings.Field(u"Control.Suspend"), 1);
    QVERIFY(!m_session->Settings.AnyChanged()); // a device action, not an edit
    QTest::mouseClick(suspend, Qt::LeftButton);
    QCOMPARE(suspend->text(), QStringLiteral("Suspend"));
    QVERIFY(!m_form->actions().FSuspended);
    QCOMPARE(m_session->Settings.Field(u"Control.Suspend"), 0);

    // A failed suspend leaves the bit clear and the caption as it was.
    QVERIFY(m_sim->control(QStringLiteral("fault error cmd=0x0B code=0x0B03 once")).startsWith(QLatin1String("OK")));
    QTest::mouseClick(suspend, Qt::LeftButton);
    QCOMPARE(suspend->text(), QStringLiteral("Suspend"));
    QCOMPARE(m_session->Settings.Field(u"Control.Suspend"), 0);
    QCOMPARE(m_form->ErrorLabel->text(), QStringLiteral("Error writing settings"));
    QVERIFY(m_form->ErrorLabel->isVisible());
}

// Reads and writes raw registers by address from the Setup page. The tested address is offset 5 of
// the XY group, where the test first plants two known bytes.
void TstSettingsWindow::memoryMapAccess()
{
    makeWindow();
    QVERIFY(startStreaming());
    TSettingsPageSetup *setup = m_form->Setup;
    const int address = m_session->Adr.adr_XYConfig0 + 5;
    QVERIFY(m_sim->control(QStringLiteral("write registers %1 0x12 0xAB").arg(address)).startsWith(QLatin1String("OK")));
    setup->MMAddressEdit->setFocus();
    setup->MMAddressEdit->selectAll();
    // The letters x, y and z are no hex digits, so the field must drop them while it is typed
    // into. The address is typed in lower case and must appear in upper case.
    QTest::keyClicks(setup->MMAddressEdit, QString::number(address, 16) + QStringLiteral("xyz"));
    QCOMPARE(setup->MMAddressEdit->text(), QString::number(address, 16).toUpper()); // hex digits only, upper case
    type(setup->MMSizeSpin, QStringLiteral("2"));
    QTest::mouseClick(setup->ReadMMButton, Qt::LeftButton);
    // The data field shows one entry per byte, two hex digits each, separated by commas. The same
    // form is accepted for writing, in lower case too.
    QCOMPARE(setup->MMDataEdit->text(), QStringLiteral("12,AB"));
    QCOMPARE(m_form->ChangeLabel->text(), QStringLiteral("Memory map read successful"));

    setup->MMDataEdit->selectAll();
    QTest::keyClicks(setup->MMDataEdit, QStringLiteral("0a,0b"));
    QTest::mouseClick(setup->WriteMMButton, Qt::LeftButton);
    QCOMPARE(m_form->ChangeLabel->text(), QStringLiteral("Memory map write successful"));
    QCOMPARE(m_sim->read(QStringLiteral("registers"), address, 2), QByteArray("\x0A\x0B", 2));

    // Decimal: the address starts again at 0 and the data are emptied.
    QTest::mouseClick(setup->MMDecimalRadio, Qt::LeftButton, {}, QPoint(6, setup->MMDecimalRadio->height() / 2));
    QCOMPARE(setup->MMAddressEdit->text(), QStringLiteral("0"));
    QVERIFY(setup->MMDataEdit->text().isEmpty());

    // Indirect with two bytes is refused before anything is sent.
    m_form->setEngineeringMode(true);
    goTo(TSettingsForm::SetupPage);
    // Entering engineering mode adds the group to the layout. The click position is worked out
    // from the button's size, so the test waits until the button has one.
    QTRY_VERIFY(setup->MMIndirectRadio->isVisible() && setup->MMIndirectRadio->width() > 0);
    QTest::mouseClick(setup->MMIndirectRadio, Qt::LeftButton, {}, QPoint(6, setup->MMIndirectRadio->height() / 2));
    QVERIFY(!setup->MMSizeSpin->isEnabled());
    // The size box is disabled for indirect access, so the number of bytes comes from the data
    // field: "12,34" is two and must be refused.
    setup->MMDataEdit->setText(QStringLiteral("12,34"));
    m_dialogs.expectMessage(QStringLiteral("error"), QStringLiteral("Indirect addressing only supports 1 data byte."));
    QTest::mouseClick(setup->WriteMMButton, Qt::LeftButton);
    QCOMPARE(m_dialogs.texts(QStringLiteral("error")).size(), 1);
}

// Ten boxes stand for ten consecutive one-byte registers from adr_LPATICompensationStart. The
// dialog has no pending state: its buttons read and write directly, and the results are reported
// in the labels of the settings window.
void TstSettingsWindow::alpCompensationDialog()
{
    makeWindow();
    QVERIFY(startStreaming());
    TALPCompDlg *dlg = m_form->ALPCompDlg;
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    QCOMPARE(dlg->windowTitle(), QStringLiteral("ALP Compensation"));
    // Before the first read the boxes show 255 and not the controller's values.
    for (QSpinBox *b : dlg->Boxes)
        QCOMPARE(b->value(), 255);
    const int address = m_session->Adr.adr_LPATICompensationStart;
    const QByteArray before = m_sim->read(QStringLiteral("registers"), address, 10);

    // One empty box: the message, and nothing is written.
    for (int i = 0; i < 10; ++i)
        type(dlg->Boxes[i], QString::number(10 + i));
    // After Backspace the box is empty on screen, but a QSpinBox can still return its last number
    // from value(). The dialog therefore has to look at the text to notice the gap.
    dlg->Boxes[4]->setFocus();
    QTest::keyClick(dlg->Boxes[4], Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(dlg->Boxes[4], Qt::Key_Backspace);
    m_dialogs.expectMessage(QStringLiteral("error"), QStringLiteral("Please enter values into all boxes!"));
    QTest::mouseClick(dlg->WriteButton, Qt::LeftButton);
    QCOMPARE(m_sim->read(QStringLiteral("registers"), address, 10), before);

    type(dlg->Boxes[4], QStringLiteral("99"));
    QTest::mouseClick(dlg->WriteButton, Qt::LeftButton);
    // The values 10 to 19 with 99 in the fifth place, in hex: 0a 0b 0c 0d 63 0f 10 11 12 13. It
    // also shows that the refused attempt left the other boxes filled.
    QCOMPARE(m_sim->read(QStringLiteral("registers"), address, 10),
             QByteArray::fromHex("0a0b0c0d630f10111213"));
    QCOMPARE(m_form->ChangeLabel->text(), QStringLiteral("ALP Compensation values written"));

    QVERIFY(m_sim->control(QStringLiteral("write registers %1 1 2 3 4 5 6 7 8 9 250").arg(address))
                .startsWith(QLatin1String("OK")));
    QTest::mouseClick(dlg->ReadButton, Qt::LeftButton);
    const int expected[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 250};
    for (int i = 0; i < 10; ++i)
        QCOMPARE(dlg->Boxes[i]->value(), expected[i]);
    QCOMPARE(m_form->ChangeLabel->text(), QStringLiteral("ALP Compensation values read"));

    QVERIFY(m_sim->control(QStringLiteral("fault error cmd=0x0B code=0x0B03 once")).startsWith(QLatin1String("OK")));
    QTest::mouseClick(dlg->WriteButton, Qt::LeftButton);
    QCOMPARE(m_form->ErrorLabel->text(), QStringLiteral("Error writing ALP Compensation Values"));

    QTest::mouseClick(dlg->CloseButton, Qt::LeftButton);
    QVERIFY(!dlg->isVisible());
}

// ---- Accessibility ----

void TstSettingsWindow::accessibleNames()
{
    makeWindow();
    m_form->setEngineeringMode(true);
    QStringList unnamed;
    const QList<QWidget *> all = m_form->findChildren<QWidget *>();
    for (QWidget *w : all) {
        // Spin boxes and combo boxes contain a line edit of their own. It is left out because the
        // outer control carries the name that is read aloud.
        const bool control = qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QAbstractButton *>(w) ||
                             qobject_cast<QComboBox *>(w) || qobject_cast<QSlider *>(w) ||
                             (qobject_cast<QLineEdit *>(w) && !qobject_cast<QAbstractSpinBox *>(w->parentWidget()) &&
                              !qobject_cast<QComboBox *>(w->parentWidget()));
        if (!control || w->parentWidget() == nullptr || qobject_cast<QScrollArea *>(w->parentWidget()))
            continue;
        // Objects with the prefix qt_ are internal parts made by Qt, not controls of this form.
        if (w->inherits("QScrollBar") || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        if (accessibleText(w, QAccessible::Name).trimmed().isEmpty())
            unnamed << (w->metaObject()->className() + QStringLiteral(" ") + w->objectName());
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    QCOMPARE(accessibleText(spin(QStringLiteral("ATI.TargetTrackpad")), QAccessible::Name),
             QStringLiteral("ATI Target Trackpad"));
    QCOMPARE(accessibleText(m_form->ApplyPanel, QAccessible::Description), QStringLiteral("No changes pending"));
}

// ---- Screenshots (docs/screens/settings-*.png when TPX_SCREENS_DIR names the folder) ----

void TstSettingsWindow::screenshots()
{
    const QString dir = qEnvironmentVariable("TPX_SCREENS_DIR");
    if (dir.isEmpty())
        QSKIP("TPX_SCREENS_DIR not set");
    makeWindow();
    QVERIFY(startStreaming());
    m_form->resize(1000, 860);
    const struct
    {
        int page;
        const char *name;
    } pages[] = {{TSettingsForm::SetupPage, "setup"},         {TSettingsForm::ControlPage, "control"},
                 {TSettingsForm::ThrPage, "thresholds"},      {TSettingsForm::ATIPage, "ati"},
                 {TSettingsForm::TimingsPage, "timings"},     {TSettingsForm::FilterPage, "filter"},
                 {TSettingsForm::XYSettingsPage, "xy"},       {TSettingsForm::ChannelsPage, "channels"},
                 {TSettingsForm::HWPage, "hardware"},         {TSettingsForm::GesturesPage, "gestures"}};
    for (const auto &p : pages) {
        goTo(p.page);
        // Gives the event loop a moment to lay out and paint the new page before it is grabbed.
        QTest::qWait(50);
        QVERIFY(m_form->grab().save(dir + QStringLiteral("/settings-%1.png").arg(QString::fromLatin1(p.name))));
    }
    goTo(TSettingsForm::ChannelsPage);
    auto *tabs = find<QTabWidget>(QStringLiteral("ChannelTabs"));
    tabs->setCurrentWidget(find<QWidget>(QStringLiteral("AlpChannelTab")));
    QTest::qWait(50);
    QVERIFY(m_form->grab().save(dir + QStringLiteral("/settings-channels-alp.png")));
    // Returns to the first tab and later leaves engineering mode, so that the pictures that follow
    // show the window in its usual state.
    tabs->setCurrentIndex(0);
    m_form->setEngineeringMode(true);
    QTest::qWait(50);
    QVERIFY(m_form->grab().save(dir + QStringLiteral("/settings-engineering.png")));
    m_form->setEngineeringMode(false);

    goTo(TSettingsForm::ThrPage);
    type(spin(QStringLiteral("Thr.TouchSet")), QStringLiteral("5"));
    QTest::qWait(50);
    QVERIFY(m_form->grab().save(dir + QStringLiteral("/settings-pending.png")));
    // The threshold write is refused once, so this Apply ends in the error display that the last
    // picture needs.
    QVERIFY(m_sim->control(QStringLiteral("fault error cmd=0x0B code=0x0B03 once")).startsWith(QLatin1String("OK")));
    QTest::mouseClick(m_form->ApplyButton, Qt::LeftButton);
    QTest::qWait(50);
    QVERIFY(m_form->grab().save(dir + QStringLiteral("/settings-apply-failed.png")));
    m_dialogs.clear();
}

// Supplies main() with the QApplication that the widgets need. The class is declared in this
// source file, so the moc output has to be included here, after the class definition.
QTEST_MAIN(TstSettingsWindow)
#include "tst_settingswindow.moc"
