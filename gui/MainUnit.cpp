/*
 * Builds the main window and connects it to a tuning session, which holds the device, settings and
 * streaming state that the window shows. Commands travel inward: button and menu handlers call the
 * session or its settings model. Results come back as signals that lead to showState for
 * connection and run state, refresh for decoded frames, and showIndications for resets and
 * gestures. Widgets are built before the session, and the scene, the settings window and the
 * signal wiring after it, because these need both. Teardown runs the other way, with the session's
 * observers released first.
 */
#include "MainUnit.h"

#include "AddressUnit.h"
#include "AppPaths.h"
#include "AppVersion.h"
#include "CaptureRecorder.h"
#include "CaptureRecording.h"
#include "CaptureViewer.h"
#include "CtSetupForm.h"
#include "Dialogs.h"
#include "FrameEvaluator.h"
#include "IndicatorLabel.h"
#include "KvnListBox.h"
#include "SceneView.h"
#include "SendCommandsUnit.h"
#include "SettingsPageATI.h"
#include "SettingsUnit.h"
#include "TuningSession.h"

#include <QAccessible>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Stands in the CT label until the constructor's showState call replaces it with the session's own
// text.
const QString NoDevice = QStringLiteral("No device(s) connected");

// Makes one framed status bar label. The object name must be Latin-1 text; the accessible
// description tells a screen reader what a bare value such as "Timer" refers to. The caller still
// has to add the label to the status bar.
QLabel *statusPanel(QWidget *parent, const char *name, const QString &text, const QString &accessible)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFrameShape(QFrame::StyledPanel);
    l->setMargin(2);
    l->setAccessibleDescription(accessible);
    return l;
}

} // namespace

// The order of the steps matters. Controls, menus and status bar come first because the later
// steps connect to them or write into them. The session follows, then whatever takes a reference
// to it. An empty programDir selects the application's own data folder.
TMainForm::TMainForm(IHidBackend *backend, const QString &programDir, QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Korvan TPX7XX-G200 ") + AppVersion::text());
    buildControls();
    buildMenus();
    buildStatusBar();
    // The session activates the CT list; its first device change arrives once the event
    // loop runs, after the window is complete.
    m_session = std::make_unique<TTuningSession>(
        programDir.isEmpty() ? AppPaths::dataDir() : programDir, backend);
    // Needs ViewArea and PresetPanel from the earlier steps as well as the session, whose frames
    // it connects to the scene.
    buildScene();
    SettingsForm = new TSettingsForm(*m_session, this);
    connect(SettingsForm, &TSettingsForm::showSendCommands, this, &TMainForm::ShowSendCommands);
    connect(this, &TMainForm::engineeringChanged, SettingsForm, &TSettingsForm::setEngineeringMode);
    wireSession();
    // Each area wires itself from its own file (MainPresets.cpp, MainSettingsFiles.cpp, ...).
    buildPresets();
    // Installs an event filter on this window, so it has to run before the window is first shown;
    // otherwise the Show event that starts the restoring of the saved placement would be missed.
    buildSettingsFiles();
    buildHexExport();
    buildDataLogging();
    buildNoiseSnr();
    buildCtSetup();
    buildWebUpdates();
    buildCapture();
    // No signal has arrived yet, so the captions and enabled states are taken from the session
    // once by hand.
    showState();
    Side->updateXYPanels(m_session->Run.MaxMultiTouches);
    // The filter sits on the application, not on this window, so the key chord is also noticed
    // while another of the program's windows has the focus.
    qApp->installEventFilter(&Chord);
    connect(&Chord, &TEngineeringChord::chord, this, &TMainForm::ToggleEngineering);
    // A starting size only. The saved placement is applied shortly after the window shows and may
    // replace it.
    resize(1180, 760);
    // Makes Start take the keyboard focus the next time showState finds it going from disabled to
    // enabled.
    m_startFocus = true;
}

// Releases things in order of dependence: the settings window holds a reference to the session,
// and the recorder and viewer work with it, so they are dealt with while the session still exists.
TMainForm::~TMainForm()
{
    // The other windows observe the session: they go before it does.
    delete SettingsForm;
    // showState and showAckReset test this pointer before using it. Cleared, it keeps a late state
    // change, for example one caused by stopping the recorder, from reaching the deleted window.
    SettingsForm = nullptr;
    // Captures let go of the session before it goes: the file closed, the own backend back.
    Recording->recorder().Stop();
    Viewer->CloseCapture();
    m_session->disconnect(Recording);
    m_session->disconnect(Viewer);
    qApp->removeEventFilter(&Chord);
    // Nothing the session says reaches the controls while it goes.
    m_session->disconnect(this);
}

// ---- Construction ----

void TMainForm::buildControls()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("CentralArea"));

    // CT and the run commands.
    CTPanel = new QFrame(central);
    CTPanel->setObjectName(QStringLiteral("CTPanel"));
    CTPanel->setFrameShape(QFrame::StyledPanel);
    auto *ctRow = new QHBoxLayout(CTPanel);
    ctRow->setContentsMargins(6, 3, 6, 3);
    auto *ctCaption = new QLabel(QStringLiteral("CT:"), CTPanel);
    CTLabel = new QLabel(NoDevice, CTPanel);
    CTLabel->setObjectName(QStringLiteral("CTLabel"));
    CTLabel->setAccessibleDescription(QStringLiteral("Configuration tool"));
    QFont bold = CTLabel->font();
    bold.setBold(true);
    CTLabel->setFont(bold);
    ctRow->addWidget(ctCaption);
    ctRow->addWidget(CTLabel, 1);

    CTSetupButton = new QPushButton(QStringLiteral("CT Set&up"), central);
    CTSetupButton->setObjectName(QStringLiteral("CTSetupButton"));
    CTSetupButton->setEnabled(false);
    StartButton = new QPushButton(QStringLiteral("&Start"), central);
    StartButton->setObjectName(QStringLiteral("StartButton"));
    // Return on the focused button starts and stops, as a dialog's default button would.
    StartButton->setAutoDefault(true);
    StartButton->setDefault(true);
    PauseButton = new QPushButton(QStringLiteral("&Pause"), central);
    PauseButton->setObjectName(QStringLiteral("PauseButton"));
    PauseButton->setAutoDefault(true);
    // The captions change at run time between Start and Stop and between Pause and Resume.
    // Reserving the width of "Resume" plus 40 pixels for both buttons keeps the row from shifting
    // when they do.
    for (QPushButton *b : {StartButton, PauseButton})
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("Resume")) + 40);
    SettingsButton = new QPushButton(QStringLiteral("Se&ttings"), central);
    SettingsButton->setObjectName(QStringLiteral("SettingsButton"));
    SettingsButton->setAutoDefault(true);
    connect(StartButton, &QPushButton::clicked, this, &TMainForm::StartButtonClick);
    connect(PauseButton, &QPushButton::clicked, this, &TMainForm::PauseButtonClick);
    connect(SettingsButton, &QPushButton::clicked, this, &TMainForm::SettingsButtonClick);

    auto *top = new QHBoxLayout;
    top->addWidget(CTPanel, 1);
    top->addWidget(CTSetupButton);
    top->addSpacing(12);
    top->addWidget(StartButton);
    top->addWidget(PauseButton);
    top->addWidget(SettingsButton);

    // The scene's place, with the large gesture texts over it.
    ViewArea = new QFrame(central);
    ViewArea->setObjectName(QStringLiteral("ViewArea"));
    ViewArea->setFrameShape(QFrame::StyledPanel);
    ViewArea->setAccessibleName(QStringLiteral("Channel view"));
    ViewArea->setAccessibleDescription(QStringLiteral("Reserved for the channel scene"));
    ViewArea->setMinimumSize(420, 300);
    PaintWidget(ViewArea, Qt::white);
    GestureLabelTop = new QLabel(ViewArea);
    GestureLabelTop->setObjectName(QStringLiteral("GestureLabelTop"));
    GestureLabelBot = new QLabel(ViewArea);
    GestureLabelBot->setObjectName(QStringLiteral("GestureLabelBot"));
    for (QLabel *l : {GestureLabelTop, GestureLabelBot}) {
        // The size is derived from the label's own font, so the texts follow the desktop setting:
        // a 9 point font gives 18 point gesture texts.
        QFont f = l->font();
        f.setPointSize(f.pointSize() * 2);
        f.setBold(true);
        l->setFont(f);
        l->setAlignment(Qt::AlignCenter);
    }
    // This layout holds the gesture labels only, and the stretch below keeps them at the top. The
    // scene view is a child of ViewArea too, but placeScene sets its geometry, so it must not be
    // added here.
    auto *view = new QVBoxLayout(ViewArea);
    view->addWidget(GestureLabelTop);
    view->addWidget(GestureLabelBot);
    view->addStretch();

    MessageBox = new TKvnListBox(central);
    MessageBox->setObjectName(QStringLiteral("MessageBox"));
    MessageBox->setAccessibleName(QStringLiteral("Messages"));
    configureGuiMessageList(*MessageBox);
    MessageBox->setMinimumHeight(90);

    auto *split = new QSplitter(Qt::Vertical, central);
    split->setObjectName(QStringLiteral("ViewSplitter"));
    split->addWidget(ViewArea);
    split->addWidget(MessageBox);
    // Height gained when the window grows goes mostly to the view, in the ratio 4 to 1. The sizes
    // below set only the first division, and neither pane can be dragged down to nothing.
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    split->setSizes({560, 130});

    Side = new TSidePanel(central);
    // With a fixed width here, extra window width goes to the scene and the messages. The 10
    // pixels are added to the panel's own size hint.
    Side->setFixedWidth(Side->sizeHint().width() + 10);
    connect(Side, &TSidePanel::pageChosen, this, &TMainForm::ControlSpeedButtonClick);
    connect(Side, &TSidePanel::enALPClicked, this, &TMainForm::EnALPButtonClick);

    auto *body = new QHBoxLayout;
    body->addWidget(split, 1);
    body->addWidget(Side);
    auto *layout = new QVBoxLayout(central);
    layout->addLayout(top);
    layout->addLayout(body, 1);
    setCentralWidget(central);

    // Each call links one pair, so the calls form a chain and must stay in this order. The chain
    // enters the side panel at ControlButton and leaves it at GestureDemoButton; the order between
    // those two is not set here.
    setTabOrder(CTSetupButton, StartButton);
    setTabOrder(StartButton, PauseButton);
    setTabOrder(PauseButton, SettingsButton);
    setTabOrder(SettingsButton, Side->ControlButton);
    setTabOrder(Side->GestureDemoButton, MessageBox);

    AddressDialog = new Widgets::TAddressDialog(this);
}

// Runs before the session exists. The actions may therefore be connected here, but nothing in this
// method may use m_session directly.
void TMainForm::buildMenus()
{
    QMenu *file = FileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("FileMenu"));
    OpenImprinterItem = file->addAction(QStringLiteral("Open Korvan &Imprinter"));
    OpenImprinterItem->setObjectName(QStringLiteral("OpenImprinterItem"));
    file->addSeparator();
    ExitItem = file->addAction(QStringLiteral("E&xit"));
    ExitItem->setObjectName(QStringLiteral("ExitItem"));

    QMenu *options = OptionsMenu = menuBar()->addMenu(QStringLiteral("&Options"));
    options->setObjectName(QStringLiteral("OptionsMenu"));
    SlaveAddressItem = options->addAction(QStringLiteral("&Set slave address"));
    SlaveAddressItem->setObjectName(QStringLiteral("SlaveAddressItem"));
    QMenu *processing = options->addMenu(QStringLiteral("&Processing options"));
    processing->setObjectName(QStringLiteral("ProcessingMenu"));
    auto *group = new QActionGroup(this);
    group->setExclusive(true);
    const struct
    {
        // Address of the form's member pointer, through which the loop stores the action it
        // creates. A new option needs only a row here and its member.
        QAction **item;
        const char *name;
        const char *caption;
        TProcessingOption option;
    } items[] = {
        {&Slow1, "Slow1", "&Slow (If the display is very non-responsive)", poSlow},
        {&Slowtomedium1, "Slowtomedium1", "Slow &to medium", poSlowToMedium},
        {&Medium1, "Medium1", "&Medium (Recommended)", poMedium},
        {&Mediumtofast1, "Mediumtofast1", "Medium to &fast", poMediumToFast},
        {&Realtime1, "Realtime1", "&Realtime (Default)", poRealtime},
    };
    for (const auto &i : items) {
        QAction *a = processing->addAction(QString::fromLatin1(i.caption));
        a->setObjectName(QString::fromLatin1(i.name));
        a->setCheckable(true);
        group->addAction(a);
        // Copied out of the table because the lambda outlives it: the table is gone when this
        // method returns.
        const TProcessingOption option = i.option;
        connect(a, &QAction::triggered, this, [this, option] { ProcessingOptionClick(option); });
        *i.item = a;
    }
    // setChecked does not emit triggered, so ProcessingOptionClick does not run and the session is
    // not told. The mark agrees with the status bar's first text, "Timer".
    Medium1->setChecked(true);

    QMenu *help = HelpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("HelpMenu"));
    GuideItem = help->addAction(QStringLiteral("&KVD017 - Setup And User Guide"));
    GuideItem->setObjectName(QStringLiteral("GuideItem"));
    AboutItem = help->addAction(QStringLiteral("&About"));
    AboutItem->setObjectName(QStringLiteral("AboutItem"));

    // Captures the form and not the session, which is still null at this point; m_session is read
    // when the item is chosen.
    connect(OpenImprinterItem, &QAction::triggered, this, [this] { m_session->OpenImprinter(); });
    connect(ExitItem, &QAction::triggered, this, &QWidget::close);
    connect(SlaveAddressItem, &QAction::triggered, this, &TMainForm::SlaveAddressClick);
    // The address is put together at the time of the click, so it uses the WebAddress the session
    // holds then.
    connect(GuideItem, &QAction::triggered, this,
            [this] { QDesktopServices::openUrl(QUrl(m_session->WebAddress + QStringLiteral("/KVD017"))); });
}

void TMainForm::buildStatusBar()
{
    // Until the first frame the panels say that nothing is known rather than stay blank.
    ModePanel = statusPanel(this, "ModePanel", QStringLiteral("Mode -"), QStringLiteral("Power mode"));
    // Room for a long mode text is reserved at once, so the panels to its right do not move when
    // the mode changes.
    ModePanel->setMinimumWidth(ModePanel->fontMetrics().horizontalAdvance(QStringLiteral("Idle-Touch Mode")) + 16);
    ModePanel->setAlignment(Qt::AlignCenter);
    ReportRateLabel = statusPanel(this, "ReportRateLabel", QStringLiteral("Report rate -"), QStringLiteral("Report rate"));
    MaxTouchLabel = statusPanel(this, "MaxTouchLabel", MaxTouchText(0xFF), QStringLiteral("Strongest touch"));
    CycleLabel = statusPanel(this, "CycleLabel", QStringLiteral("Current Report Rate: -"), QStringLiteral("Controller cycle"));
    ProcessingModeLabel = statusPanel(this, "ProcessingModeLabel", QStringLiteral("Timer"),
                                      QStringLiteral("Display refresh"));
    TimeLabel = statusPanel(this, "TimeLabel", QString(), QStringLiteral("Time between display refreshes"));
    // Wide enough for four digits, so a change from 95ms to 1020ms does not move the neighbouring
    // panels.
    TimeLabel->setMinimumWidth(TimeLabel->fontMetrics().horizontalAdvance(QStringLiteral("8888ms")) + 8);
    PresetPanel = statusPanel(this, "PresetPanel", QStringLiteral("Preset : 2D - Default"), QStringLiteral("Display preset"));
    statusBar()->addWidget(ModePanel);
    statusBar()->addWidget(ReportRateLabel);
    statusBar()->addWidget(MaxTouchLabel);
    // The stretch of 1 gives this panel the free width between the left group and the permanent
    // widgets on the right.
    statusBar()->addWidget(CycleLabel, 1);
    // "Timer" or "Realtime" and the time between refreshes need their subject beside them.
    auto *refreshCaption = new QLabel(QStringLiteral("Display refresh:"), this);
    refreshCaption->setBuddy(ProcessingModeLabel);
    statusBar()->addPermanentWidget(refreshCaption);
    statusBar()->addPermanentWidget(ProcessingModeLabel);
    statusBar()->addPermanentWidget(TimeLabel);
    statusBar()->addPermanentWidget(PresetPanel);
}

// Connects the signals of the session and of its register groups and evaluator, which are separate
// senders. It needs Side, and it runs once: a second call would double the connections, and each
// message would then be added twice.
void TMainForm::wireSession()
{
    TTuningSession *s = m_session.get();
    connect(s, &TTuningSession::message, this, &TMainForm::addMessage);
    connect(s, &TTuningSession::removeLastMessage, this, &TMainForm::removeLastMessage);
    connect(s, &TTuningSession::stateChanged, this, &TMainForm::showState);
    connect(s, &TTuningSession::refreshDue, this, &TMainForm::refresh);
    // The signal's own arguments are not used; the touch count is read from the session when the
    // signal arrives, after the settings image has been read.
    connect(s, &TTuningSession::settingsImageRead, this,
            [this] { Side->updateXYPanels(m_session->Run.MaxMultiTouches); });
    connect(&s->Groups, &TRegisterGroups::touchCountChanged, Side, &TSidePanel::updateXYPanels);
    connect(&s->Evaluator, &TFrameEvaluator::indicationsChanged, this, &TMainForm::showIndications);
    connect(&s->Evaluator, &TFrameEvaluator::unexpectedReset, this, &TMainForm::unexpectedReset);
    // The settings window's commands, unless a firmware update runs.
    const struct
    {
        // Pairs a side panel button with the settings window's handler for the same command, so
        // both windows run the same code.
        QPushButton *button;
        void (TSettingsForm::*click)();
    } commands[] = {{Side->RedoATIButton, &TSettingsForm::RedoATIButtonClick},
                    {Side->ReseedButton, &TSettingsForm::ReseedButtonClick},
                    {Side->AckResetButton, &TSettingsForm::AckResetButtonClick}};
    for (const auto &c : commands) {
        // The member pointer is copied since the table is local. FAutoUpdate is tested at the
        // click and not here, because an update may start at a later time.
        connect(c.button, &QPushButton::clicked, this, [this, click = c.click] {
            if (!m_session->FAutoUpdate)
                (SettingsForm->*click)();
        });
    }
}

// ---- What the session says ----

void TMainForm::addMessage(const QString &text, TKvnItemType type) { MessageBox->KvnAddItem(text, type); }

// Takes back the newest line, whoever added it. With an empty list it does nothing, as the index
// would be -1.
void TMainForm::removeLastMessage()
{
    if (MessageBox->count() > 0)
        MessageBox->KvnDelete(MessageBox->count() - 1);
}

// Redraws all that depends on connection and run state from the session's current values. It may
// be called at any time and as often as needed once the session exists; only the handling of the
// Start button depends on the state before the call.
void TMainForm::showState()
{
    const TTuningSession &s = *m_session;
    CTLabel->setText(s.CTLabel);
    CTLabel->setToolTip(s.CTConnected ? s.CTLabel : QString());
    PaintWidget(CTLabel, QPalette().color(QPalette::Window), s.CTConnected ? QColor(0, 100, 0) : QColor(Qt::red));
    PaintWidget(CTPanel, s.CTConnected ? QColor(0xE0, 0xF4, 0xE0) : QPalette().color(QPalette::Window));

    // Start keeps the keyboard focus: it takes it back when it is enabled again.
    const bool wasEnabled = StartButton->isEnabled();
    // Has to be checked before setEnabled below, because Qt moves the focus off a widget that
    // becomes disabled and hasFocus would then be false.
    if (wasEnabled && !s.StartEnabled && (StartButton->hasFocus() || !focusWidget()))
        m_startFocus = true;
    StartButton->setText(s.StartCaptionStop ? QStringLiteral("&Stop") : QStringLiteral("&Start"));
    StartButton->setEnabled(s.StartEnabled);
    // Example: Start has the focus and the session disables it, so m_startFocus becomes true. When
    // Start is enabled again it gets the focus and the flag is cleared, so later calls leave the
    // focus where the user puts it. setFocus comes after setEnabled, since a disabled button
    // cannot take it.
    if (!wasEnabled && s.StartEnabled && (m_startFocus || !focusWidget())) {
        m_startFocus = false;
        StartButton->setFocus();
    }
    PauseButton->setText(s.Run.FIsPaused ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
    PauseButton->setEnabled(s.PauseEnabled);
    SettingsButton->setEnabled(s.SettingsEnabled);
    // A firmware update closes the settings window until it is over.
    if (!s.SettingsEnabled && SettingsForm && SettingsForm->isVisible())
        SettingsForm->hide();
    Side->EnALPButton->setEnabled(s.Run.FIsStreaming);
    Side->RedoATIButton->setEnabled(s.Run.FIsStreaming);
    Side->ReseedButton->setEnabled(s.Run.FIsStreaming);
    showAckReset();
    Side->showDataMissed(s.SomeDataMissed);
}

// The result depends on streaming and on the evaluator's reset indication, which change
// separately. For that reason both showState and showIndications call it.
void TMainForm::showAckReset()
{
    // Enabled while the controller shows a reset; the settings window's button follows.
    const bool on = m_session->Run.FIsStreaming && m_session->Evaluator.indications().AckResetEnabled;
    Side->AckResetButton->setEnabled(on);
    if (SettingsForm && SettingsForm->ATI)
        SettingsForm->ATI->AckResetButton->setEnabled(on);
}

// Runs when the session says a refresh is due, not for each frame, so it shows the latest decoded
// frame. Frames reach the scene separately through appendFrame.
void TMainForm::refresh(qint64 elapsedMs)
{
    SceneView->refresh();
    const TTuningSession &s = *m_session;
    const TDecodedFrame &f = s.Frame;
    const TIndications &ind = s.Evaluator.indications();
    showMode(ind.Mode);
    showReportRate(ind.ReportRateAchieved);
    MaxTouchLabel->setText(MaxTouchText(f.MaxTouchLocation));
    CycleLabel->setText(CycleText(f.PrevCycleTime));
    // In realtime mode ProcessingOptionClick has hidden this label, so its text is left empty.
    if (!s.Throttle.realtime())
        TimeLabel->setText(QString::number(elapsedMs) + QStringLiteral("ms"));
    Side->showFrame(f, s.Run.MaxMultiTouches);
    showIndications();
}

// Called from refresh and also directly when the evaluator reports a change, so a reset or gesture
// need not wait for the next refresh.
void TMainForm::showIndications()
{
    const TIndications &ind = m_session->Evaluator.indications();
    Side->showIndications(ind);
    showAckReset();
    // The large texts show a gesture while it is lit and are empty otherwise.
    const QString top = ind.GestureLit ? ind.GestureText : QString();
    if (GestureLabelTop->text() != top)
        GestureLabelTop->setText(top);
    // The lower text is taken as the evaluator gives it; GestureLit decides only about the upper
    // one.
    if (GestureLabelBot->text() != ind.GestureLower)
        GestureLabelBot->setText(ind.GestureLower);
}

void TMainForm::showMode(int mode)
{
    if (mode == m_mode)
        return;
    const TModeStyle *style = ModeStyle(mode);
    if (!style)
        return; // 5..7 and nothing yet: the panel stays as it is
    // Stored only once a style was found. With modes 2, 6, 2 the 6 is skipped, the panel keeps
    // showing 2, and the second 2 returns early because m_mode still matches.
    m_mode = mode;
    const QColor face = QPalette().color(QPalette::Window);
    const QColor faceText = QPalette().color(QPalette::WindowText);
    PaintWidget(ModePanel, ColourFromBgr(style->Panel, face), ColourFromBgr(style->Font, faceText));
    ModePanel->setText(QString::fromLatin1(style->Text));
}

void TMainForm::showReportRate(bool achieved)
{
    // Repaints on a change only: after true, a second true returns here, and a following false
    // paints the text red.
    if (int(achieved) == m_reportRate)
        return;
    m_reportRate = int(achieved);
    PaintWidget(ReportRateLabel, QPalette().color(QPalette::Window), achieved ? QColor(0, 0, 128) : QColor(Qt::red));
    ReportRateLabel->setText(ReportRateText(achieved));
}

void TMainForm::unexpectedReset()
{
    IDialogs::current().warn(
        this, QStringLiteral("Warning"),
        QStringLiteral("An unexpected reset has occurred.\n\nTo synchronize the GUI with the connected device again, please "
                       "update the GUI with the device settings by clicking on the 'Update all settings from chip' "
                       "button in the settings window."));
}

// ---- Commands ----

void TMainForm::StartButtonClick() { m_session->StartButtonClick(); }

void TMainForm::PauseButtonClick() { m_session->PauseButtonClick(); }

// Cancelling the dialog changes nothing. On acceptance both the session's text and the device
// object are updated, and the message reads the address back from the device object, so it reports
// what that object holds.
void TMainForm::SlaveAddressClick()
{
    if (AddressDialog->exec() != QDialog::Accepted)
        return;
    m_session->AddressText = AddressDialog->text();
    m_session->TPX310Device1.setI2CAddress(AddressDialog->text());
    addMessage(QStringLiteral("Slave address changed : 0x") + m_session->TPX310Device1.I2CAddress(), aInfo);
}

// The window is created on first use and kept. Its closed signal is connected inside that branch,
// so opening it again does not add a second connection.
void TMainForm::ShowSendCommands()
{
    if (!SendCommands) {
        SendCommands = new TSendCommands(this);
        // Nothing is logged while the window is closed.
        connect(SendCommands, &TSendCommands::closed, this, [this] { m_session->KorvanHidTool1.OnSendCommands = nullptr; });
    }
    // Set at each opening, because closing the window clears it. The callback uses SendCommands
    // and must not be installed before that window exists.
    m_session->KorvanHidTool1.OnSendCommands = [this](const TKvnByteArray &command) { SendCommands->AddCommand(command); };
    SendCommands->show();
    SendCommands->raise();
    SendCommands->activateWindow();
}

void TMainForm::SettingsButtonClick()
{
    SettingsForm->show();
    SettingsForm->raise();
    SettingsForm->activateWindow();
}

// The time is cleared so that a return to a timer option does not show an old value before the
// next refresh.
void TMainForm::ProcessingOptionClick(TProcessingOption option)
{
    m_session->SetProcessingOption(option);
    const bool realtime = option == poRealtime;
    ProcessingModeLabel->setText(realtime ? QStringLiteral("Realtime") : QStringLiteral("Timer"));
    TimeLabel->clear();
    TimeLabel->setVisible(!realtime);
}

// Opening the ALP page starts its streams only if the ALP channel is active. Going to another page
// stops them, which keeps data nobody is looking at out of the stream.
void TMainForm::ControlSpeedButtonClick(TSidePanel::Page page)
{
    TTuningSession &s = *m_session;
    constexpr quint16 alpStreams = 0x0700; // ALP counts, LTA, prox status
    if (page == TSidePanel::ALPPage) {
        const bool active = s.Settings.Field(u"Ch.ALPChannel") == 1;
        Side->showALPStatus(active);
        if (active)
            s.SetALPStreaming(true);
    } else if (s.Settings.FCurSetup() & alpStreams) {
        // Reached if at least one of the three bits is set: 0x0107 & 0x0700 gives 0x0100 and stops
        // them, while 0x0007 gives 0 and no call is made.
        s.SetALPStreaming(false);
    }
}

// Toggles the ALP channel in the settings model and then applies the model to the register groups.
// Enabling also selects the three ALP streams; disabling leaves those fields as they are.
void TMainForm::EnALPButtonClick()
{
    TTuningSession &s = *m_session;
    const bool enable = s.Settings.Field(u"Ch.ALPChannel") != 1;
    s.Settings.SetField(u"Ch.ALPChannel", enable ? 1 : 0);
    if (enable) {
        for (const char16_t *f : {u"Stream.ALPCounts", u"Stream.ALPLTA", u"Stream.ALPProxStatus"})
            s.Settings.SetField(f, 1);
    }
    const TSettingsModel::TApplyResult r = s.Settings.Apply(s.Groups);
    if (r.Outcome == TSettingsModel::TApplyResult::Failed)
        addMessage(r.Error, aError);
    // Read from the model again instead of using enable, so the panel shows the value held after
    // Apply, also when Apply failed.
    Side->showALPStatus(s.Settings.Field(u"Ch.ALPChannel") == 1);
}

void TMainForm::ToggleEngineering()
{
    // With the CT setup window open the chord only shows or hides its custom update.
    if (CtSetupForm && CtSetupForm->isVisible()) {
        CtSetupForm->ToggleCustomButton();
        return;
    }
    // Flipped before the signal goes out, so the message, the member and the signal's argument
    // agree.
    FEngineering = !FEngineering;
    addMessage(FEngineering ? QStringLiteral("Engineering Enabled") : QStringLiteral("Engineering Disabled"), aInfo);
    emit engineeringChanged(FEngineering);
}

void TMainForm::buildScene()
{
    SceneView = new TSceneView(*m_session, ViewArea);
    SceneView->setObjectName(QStringLiteral("SceneView"));
    // The description set in buildControls calls the area reserved, which no longer holds once the
    // scene is in it.
    ViewArea->setAccessibleDescription(QString());
    ViewArea->installEventFilter(this);
    connect(m_session.get(), &TTuningSession::frameDecoded, SceneView, &TSceneView::appendFrame);
    connect(&m_session->ChannelMatrix, &TChannelMatrix::redrawRequested, SceneView, &TSceneView::refresh);
    connect(&SceneView->Scene(), &TSceneModel::presetCaptionChanged, PresetPanel, &QLabel::setText);
    placeScene();
}

void TMainForm::placeScene()
{
    // ViewerRect chooses the rectangle from the area's current size, so this must run again after
    // each resize; eventFilter sees to that.
    SceneView->setGeometry(SceneView->Scene().ViewerRect(ViewArea->width(), ViewArea->height()));
    // The large gesture texts stay over the scene.
    GestureLabelTop->raise();
    GestureLabelBot->raise();
}

// Only watches: the event is passed on, so ViewArea still handles its own resize. Its width and
// height are already the new ones when the event arrives.
bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ViewArea && event->type() == QEvent::Resize)
        placeScene();
    return QMainWindow::eventFilter(watched, event);
}

// Event filters run before this handler, so the placement has already been written. The command
// callback is removed before FormClose, so commands sent while the session shuts down are not
// logged.
void TMainForm::closeEvent(QCloseEvent *event)
{
    m_session->KorvanHidTool1.OnSendCommands = nullptr;
    m_session->FormClose();
    QMainWindow::closeEvent(event);
}
