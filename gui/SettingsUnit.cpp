/*
 * Runs the settings window: a navigation column, a stack of scrollable pages and a bottom bar with
 * status texts, Undo, Apply and Close. Edits go from the pages through the shared binder into the
 * session's model, whose signals come back here and drive CheckChanges and the two status labels.
 * FChanged records whether changes are shown as pending, which can differ from the model's own
 * flags while the controller has no power. Apply and Undo work on the model and then call
 * CheckChanges to bring the display in line. The window hides on close and keeps its place and the
 * recent files in the INI file.
 */
#include "SettingsUnit.h"

#include "ChannelGrid.h"

#include "ALPPccDlgUnit.h"
#include "AppIni.h"
#include "AppPaths.h"
#include "Dialogs.h"
#include "IniFile.h"
#include "SettingsActions.h"
#include "SettingsBinding.h"
#include "SettingsPageATI.h"
#include "SettingsPageChannels.h"
#include "SettingsPageControl.h"
#include "SettingsPageDataLog.h"
#include "SettingsPageEngineering.h"
#include "SettingsPageFilter.h"
#include "SettingsPageGestures.h"
#include "SettingsPageHW.h"
#include "SettingsPageSetup.h"
#include "SettingsPageThr.h"
#include "SettingsPageTimings.h"
#include "SettingsPageXY.h"
#include "TuningSession.h"
#include "VersionDlgUnit.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Navigation buttons from the top, with their pages; -1 is the divider.
constexpr int NavOrder[] = {TSettingsForm::SetupPage,   TSettingsForm::ControlPage,    TSettingsForm::ThrPage,
                            TSettingsForm::ATIPage,     TSettingsForm::TimingsPage,    TSettingsForm::FilterPage,
                            TSettingsForm::XYSettingsPage, TSettingsForm::ChannelsPage, TSettingsForm::HWPage,
                            TSettingsForm::GesturesPage, -1,                           TSettingsForm::DataLogPage,
                            TSettingsForm::EngineeringPage};

// Captions with their mnemonics; "&&" shows one ampersand.
const char *const NavCaption[TSettingsForm::PageCount] = {
    "&Setup",          "AT&I",          "&Filter Settings",
    "&XY Settings",    "C&hannels",     "Hard&ware",
    "&Thresholds && Debounce", "Ti&mings && Report Rates", "&Gestures",
    "E&ngineering",    "C&ontrol",      "&Data Logging"};

// The placement and recent-file methods at the end share this section and prefix, so that what one
// writes another finds.
const QString &IniSection = AppIni::SettingsForm;
const QString &RecentPrefix = AppIni::Recent;

// Writes the INI file; the caller's changes are lost quietly when it cannot.
void updateIni(IniFile &ini)
{
    // The data folder has to be there before the file can be written, so the methods that change
    // the INI file end here instead of calling updateFile themselves.
    if (AppPaths::ensureFolder(AppPaths::guiDataFolder()))
        ini.updateFile();
}

// UpdateErrorLabel appends the error to this text, so a screen reader gets "Changes pending; "
// followed by the failure.
const QString PendingText = QStringLiteral("Changes pending");
const QString NothingPendingText = QStringLiteral("No changes pending");

// Only the Window role changes, so the frame must have autoFillBackground set, as buildBottomBar
// does; otherwise the colour would not be painted.
void colourFrame(QFrame *frame, const QColor &colour)
{
    QPalette p = frame->palette();
    p.setColor(QPalette::Window, colour);
    frame->setPalette(p);
}

} // namespace

// The order matters: binder and actions come before the pages that use them, the pages before the
// channel grid that sits in one of them, and all widgets before the connections and first-state
// calls at the end.
TSettingsForm::TSettingsForm(TTuningSession &session, QWidget *parent)
    : QWidget(parent, Qt::Window), m_session(session)
{
    setWindowTitle(QStringLiteral("Settings"));
    resize(900, 700);
    m_binder = new TFieldBinder(session.Settings, this);
    m_actions = new TSettingsActions(session, this);

    auto *outer = new QVBoxLayout(this);
    SetupPageHeader = new QLabel(this);
    SetupPageHeader->setObjectName(QStringLiteral("SetupPageHeader"));
    QFont headerFont = SetupPageHeader->font();
    headerFont.setBold(true);
    // The header scales with the system font: 10 points become 15.
    headerFont.setPointSizeF(headerFont.pointSizeF() * 1.5);
    SetupPageHeader->setFont(headerFont);
    SetupPageHeader->setAutoFillBackground(true);
    SetupPageHeader->setContentsMargins(8, 4, 8, 4);
    SetupPageHeader->setBackgroundRole(QPalette::Mid);
    outer->addWidget(SetupPageHeader);

    auto *middle = new QHBoxLayout;
    outer->addLayout(middle, 1);
    middle->addWidget(buildNavigation());
    Pages = new QStackedWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    middle->addWidget(Pages, 1);

    const TSettingsPageContext ctx{session, *m_binder, *m_actions};
    // Stack order is the page index; creating in that order keeps each page's tab order.
    addPage(SetupPage, Setup = new TSettingsPageSetup(ctx), "SetupPage");
    addPage(ATIPage, ATI = new TSettingsPageATI(ctx), "ATIPage");
    addPage(FilterPage, new TSettingsPageFilter(ctx), "FilterPage");
    addPage(XYSettingsPage, XY = new TSettingsPageXY(ctx), "XYSettingsPage");
    addPage(ChannelsPage, Channels = new TSettingsPageChannels(ctx), "ChannelsPage");
    addPage(HWPage, new TSettingsPageHW(ctx), "HWPage");
    addPage(ThrPage, Thr = new TSettingsPageThr(ctx), "ThrPage");
    addPage(TimingsPage, Timings = new TSettingsPageTimings(ctx), "TimingsPage");
    addPage(GesturesPage, Gestures = new TSettingsPageGestures(ctx), "GesturesPage");
    addPage(EngineeringPage, Engineering = new TSettingsPageEngineering(ctx), "EngineeringPage");
    addPage(ControlPage, Control = new TSettingsPageControl(ctx), "ControlPage");
    addPage(DataLogPage, new TSettingsPageDataLog(ctx), "DataLogPage");

    // The bar creates the labels and buttons that the connections, ShowPage and showPending use,
    // so it must be built before them.
    outer->addWidget(buildBottomBar());

    VersionDlg = new TVersionDlg(this);
    ALPCompDlg = new TALPCompDlg(*m_actions, this);
    // Needs the Channels page, whose container takes the grid.
    buildChannelGrid();

    // One timer serves both labels, and hiding the one that is already hidden does no harm.
    HideTimer.setSingleShot(true);
    HideTimer.setInterval(HideDelayMs);
    connect(&HideTimer, &QTimer::timeout, this, [this] {
        ErrorLabel->hide();
        ChangeLabel->hide();
    });

    TSettingsModel &model = session.Settings;
    connect(&model, &TSettingsModel::pendingChanged, this, &TSettingsForm::CheckChanges);
    connect(&model, &TSettingsModel::errorText, this, &TSettingsForm::UpdateErrorLabel);
    // m_applying is true only while runApply is inside the model call. A text that arrives then is
    // held for runApply to show; at other times it appears at once.
    connect(&model, &TSettingsModel::changeText, this, [this](const QString &text) {
        // Apply's closing text is shown after its own pending-change update.
        if (m_applying)
            m_appliedText = text;
        else
            UpdateChangeLabel(text);
    });
    // The model can withdraw an error by itself; this hides the label without touching the pending
    // state.
    connect(&model, &TSettingsModel::errorCleared, ErrorLabel, &QWidget::hide);
    connect(m_actions, &TSettingsActions::changeText, this, &TSettingsForm::UpdateChangeLabel);
    connect(&session.Files, &TSettingsFile::statusText, this, [this](const QString &text) {
        UpdateChangeLabel(text);
        // The text is shown before the long work behind it starts.
        ChangeLabel->repaint();
    });
    connect(&session.Files, &TSettingsFile::errorText, this, &TSettingsForm::UpdateErrorLabel);
    Setup->setForm(this);
    connect(m_actions, &TSettingsActions::errorText, this, &TSettingsForm::UpdateErrorLabel);
    connect(&session, &TTuningSession::settingsImageRead, this, &TSettingsForm::settingsImageRead);
    connect(&session, &TTuningSession::changeText, this, &TSettingsForm::UpdateChangeLabel);
    connect(&session, &TTuningSession::controllerIdentified, this, &TSettingsForm::controllerIdentified);
    connect(&session, &TTuningSession::stateChanged, this, &TSettingsForm::sessionState);
    // Showing a dialog that is already open does not bring it forward, hence the raise and the
    // activation.
    connect(&session, &TTuningSession::showVersionDialog, this, [this] {
        VersionDlg->ShowVersion(m_session.Version);
        VersionDlg->show();
        VersionDlg->raise();
        VersionDlg->activateWindow();
    });
    connect(Engineering, &TSettingsPageEngineering::showSendCommands, this, &TSettingsForm::showSendCommands);
    connect(ALPCompDlg, &TALPCompDlg::closedToSettings, this, [this] {
        raise();
        activateWindow();
    });

    ShowPage(SetupPage);
    // Sets the idle colours and disables the buttons outright. CheckChanges does nothing when
    // power is on, nothing has changed and nothing was shown as pending, so it cannot be relied on
    // for this first state.
    showPending(false);
    ErrorLabel->hide();
    ChangeLabel->hide();
    // Takes over the state the session is in now; stateChanged reports only what comes later.
    sessionState();
}

// Covers a window that is destroyed without having been closed. SavePlacement returns at once if
// the window was never shown.
TSettingsForm::~TSettingsForm()
{
    SavePlacement();
}

// Wraps a page in a scroll area, so that a page taller than the window stays usable. The scroll
// area owns the page and the stack owns the scroll area; m_pages only points to it.
void TSettingsForm::addPage(TPage index, TSettingsPage *page, const char *name)
{
    page->setObjectName(QString::fromLatin1(name));
    auto *scroll = new QScrollArea(Pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    // The count before the insertion is the position the page will get. ShowPage uses one number
    // for the stack, m_pages and NavButtons, so a page added out of turn would open under
    // another's button.
    Q_ASSERT(Pages->count() == index);
    Pages->addWidget(scroll);
    m_pages[size_t(index)] = page;
}

// Buttons are created in display order but stored by page index, so the column can be rearranged
// in NavOrder without touching the page numbers.
QWidget *TSettingsForm::buildNavigation()
{
    auto *column = new QFrame(this);
    column->setObjectName(QStringLiteral("NavigationColumn"));
    column->setFixedWidth(176);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int index : NavOrder) {
        if (index < 0) {
            auto *divider = new QFrame(column);
            divider->setFrameShape(QFrame::HLine);
            layout->addWidget(divider);
            continue;
        }
        auto *b = new QPushButton(QString::fromLatin1(NavCaption[index]), column);
        b->setObjectName(QStringLiteral("Nav%1").arg(index));
        b->setCheckable(true);
        // Among siblings only one exclusive button is checked, so checking a button in ShowPage
        // also releases the one before it.
        b->setAutoExclusive(true);
        b->setAutoDefault(false);
        // Removes the mnemonic marks but keeps a real ampersand, by parking "&&" as a control
        // character in between. "&Thresholds && Debounce" becomes "Thresholds & Debounce";
        // removing every "&" directly would lose the middle one.
        b->setAccessibleName(b->text().replace(QLatin1String("&&"), QLatin1String("\x01")).remove(QLatin1Char('&'))
                                 .replace(QLatin1Char('\x01'), QLatin1Char('&')));
        connect(b, &QPushButton::clicked, this, [this, index] { ShowPage(index); });
        NavButtons[size_t(index)] = b;
        layout->addWidget(b);
    }
    // These two are hidden and not left out, since ShowPage checks the button of whichever page it
    // opens. setEngineeringMode shows the Engineering button again.
    NavButtons[DataLogPage]->setVisible(false);
    NavButtons[EngineeringPage]->setVisible(false);
    layout->addStretch();

    auto *foot = new QFrame(column);
    foot->setFrameShape(QFrame::StyledPanel);
    auto *footLayout = new QVBoxLayout(foot);
    UpdateAllSettingsButton = new QPushButton(QStringLiteral("Update all settings\nf&rom chip"), foot);
    UpdateAllSettingsButton->setObjectName(QStringLiteral("UpdateAllSettingsButton"));
    // The button text holds a line break and a mnemonic mark, so the spoken name is given
    // separately.
    UpdateAllSettingsButton->setAccessibleName(QStringLiteral("Update all settings from chip"));
    UpdateAllSettingsButton->setAutoDefault(false);
    footLayout->addWidget(UpdateAllSettingsButton);
    layout->addWidget(foot);
    connect(UpdateAllSettingsButton, &QPushButton::clicked, this, &TSettingsForm::UpdateAllSettingsClick);
    return column;
}

// Creates the widgets that show and settle pending changes. The labels take the stretch, which
// keeps the buttons at the right edge.
QWidget *TSettingsForm::buildBottomBar()
{
    auto *bar = new QFrame(this);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);

    ErrorLabel = new QLabel(SettingsText::CouldNotUpdate, bar);
    ErrorLabel->setObjectName(QStringLiteral("ErrorLabel"));
    ErrorLabel->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0); font-weight: bold"));
    ChangeLabel = new QLabel(SettingsText::ChangesPending, bar);
    ChangeLabel->setObjectName(QStringLiteral("ChangeLabel"));
    ChangeLabel->setStyleSheet(QStringLiteral("color: rgb(0, 0, 160); font-weight: bold"));
    // Both labels share one place, which keeps its width while they are hidden.
    auto *labels = new QWidget(bar);
    auto *labelsLayout = new QHBoxLayout(labels);
    labelsLayout->setContentsMargins(0, 0, 0, 0);
    labelsLayout->addWidget(ErrorLabel);
    labelsLayout->addWidget(ChangeLabel);
    layout->addWidget(labels, 1);

    ClearSelectionButton = new QPushButton(QStringLiteral("Clear S&election"), bar);
    ClearSelectionButton->setObjectName(QStringLiteral("ClearSelectionButton"));
    ClearSelectionButton->setAccessibleName(QStringLiteral("Clear Selection"));
    layout->addWidget(ClearSelectionButton);

    // Button and panel are passed as references to pointers, so that the lambda can fill in the
    // form's members.
    auto framed = [bar, layout](QPushButton *&button, QFrame *&panel, const char *caption, const char *name,
                                const char *panelName, const QString &accessible) {
        panel = new QFrame(bar);
        panel->setObjectName(QString::fromLatin1(panelName));
        panel->setAutoFillBackground(true);
        auto *inner = new QHBoxLayout(panel);
        // These two pixels are the part of the panel left uncovered by the button, where the
        // pending colour shows as a border.
        inner->setContentsMargins(2, 2, 2, 2);
        button = new QPushButton(QString::fromLatin1(caption), panel);
        button->setObjectName(QString::fromLatin1(name));
        button->setAccessibleName(accessible);
        inner->addWidget(button);
        panel->setAccessibleName(accessible + QStringLiteral(" state"));
        layout->addWidget(panel);
    };
    framed(CancelButton, CancelPanel, "&Undo", "CancelButton", "CancelPanel", QStringLiteral("Undo"));
    framed(ApplyButton, ApplyPanel, "&Apply", "ApplyButton", "ApplyPanel", QStringLiteral("Apply"));
    CloseButton = new QPushButton(QStringLiteral("&Close"), bar);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setAccessibleName(QStringLiteral("Close"));
    layout->addWidget(CloseButton);
    // Enter in a spin box must never apply: no button of this window is a default button.
    for (QPushButton *b : {ClearSelectionButton, CancelButton, ApplyButton, CloseButton})
        b->setAutoDefault(false);

    // One signal triggers another here; buildChannelGrid connects the second to the channel
    // matrix, which does the clearing.
    connect(ClearSelectionButton, &QPushButton::clicked, this, &TSettingsForm::clearSelectionClicked);
    connect(CancelButton, &QPushButton::clicked, this, &TSettingsForm::CancelButtonClick);
    connect(ApplyButton, &QPushButton::clicked, this, &TSettingsForm::ApplyButtonClick);
    // Closing goes through closeEvent, so this button asks about unapplied changes just as the
    // window frame's own button does.
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
    return bar;
}

// Valid only once the constructor has created the Channels page.
QWidget *TSettingsForm::ChannelsPageGrid() const { return Channels->ChannelsPageGrid; }

void TSettingsForm::ShowPage(int index)
{
    // An index out of range opens the Setup page instead of reaching beyond the arrays.
    if (index < 0 || index >= PageCount)
        index = SetupPage;
    // A click on the current page's button ends here; the exclusive button stays checked on its
    // own.
    if (index == m_activePage)
        return;
    m_activePage = index;
    Pages->setCurrentIndex(index);
    // setChecked does not emit clicked, so this does not lead back into ShowPage, and it keeps the
    // column right when the page is changed from code.
    NavButtons[size_t(index)]->setChecked(true);
    SetupPageHeader->setText(m_pages[size_t(index)]->header());
    // The button acts on the channel selection, so it appears on that page alone.
    ClearSelectionButton->setVisible(index == ChannelsPage);
}

void TSettingsForm::setEngineeringMode(bool on)
{
    m_engineering = on;
    NavButtons[EngineeringPage]->setVisible(on);
    // Every page is told, not just the Engineering page, so that each can adapt its own controls.
    for (TSettingsPage *p : m_pages)
        p->setEngineeringMode(on);
    if (on) {
        ShowPage(EngineeringPage);
        show();
        // Switching the mode off while its page is open would leave the user on a page whose
        // button has just been hidden, so the other branch goes back to Setup.
        raise();
    } else if (m_activePage == EngineeringPage) {
        ShowPage(SetupPage);
    }
}

// ---- Pending changes and status labels ----

void TSettingsForm::showPending(bool pending)
{
    // FChanged follows what is displayed. It may be false while the model still has changes, and
    // that difference is what lets CheckChanges show them again when power returns.
    FChanged = pending;
    CancelButton->setEnabled(pending);
    ApplyButton->setEnabled(pending);
    colourFrame(CancelPanel, pending ? undoPendingFrame() : idleFrame());
    colourFrame(ApplyPanel, pending ? applyPendingFrame() : idleFrame());
    // Setting the plain text also drops an error that UpdateErrorLabel appended earlier.
    CancelPanel->setAccessibleDescription(pending ? PendingText : NothingPendingText);
    ApplyPanel->setAccessibleDescription(pending ? PendingText : NothingPendingText);
}

// Brings the display in line with the model and acts only when the two differ, so it can be called
// after any event that may have changed either.
void TSettingsForm::CheckChanges()
{
    // Without power nothing is shown as pending; the flags keep their values.
    if (!m_session.Run.FPowerOn) {
        showPending(false);
        ChangeLabel->hide();
        return;
    }
    // While changes are already shown, a further edit returns early and leaves a message in the
    // label alone. When the last change is gone, the other branch clears the display.
    if (m_session.Settings.AnyChanged()) {
        if (FChanged)
            return;
        showPending(true);
        UpdateChangeLabel(SettingsText::ChangesPending);
        // UpdateChangeLabel has just started the hide timer. Stopping it afterwards keeps "Changes
        // pending" visible; in the reverse order the text would vanish after the delay.
        HideTimer.stop();
    } else if (FChanged) {
        showPending(false);
        ChangeLabel->hide();
    }
}

// Shows a passing message and takes down any error. A new start restarts the delay, so the latest
// message gets its full time. If changes are pending, their text is replaced too, but the coloured
// frames and enabled buttons still show them.
void TSettingsForm::UpdateChangeLabel(const QString &text)
{
    ErrorLabel->hide();
    ChangeLabel->setText(text);
    ChangeLabel->show();
    HideTimer.start(HideDelayMs);
}

// An error stays until something replaces or hides it, so the timer is stopped; left running from
// an earlier message, it would hide the error as well.
void TSettingsForm::UpdateErrorLabel(const QString &text)
{
    HideTimer.stop();
    ChangeLabel->hide();
    ErrorLabel->setText(text);
    ErrorLabel->show();
    // The failure also reaches the frames' description, for a screen reader.
    if (FChanged) {
        CancelPanel->setAccessibleDescription(PendingText + QStringLiteral("; ") + text);
        ApplyPanel->setAccessibleDescription(PendingText + QStringLiteral("; ") + text);
    }
}

// ---- Apply, Undo, re-baseline ----

void TSettingsForm::runApply(bool all)
{
    // Power is checked before the model is called, so that the changes stay in the model while the
    // display goes idle.
    if (!m_session.Run.FPowerOn) {
        // Nothing is written; the changes show again once the controller is powered.
        showPending(false);
        ChangeLabel->hide();
        return;
    }
    ChangeLabel->hide();
    m_applying = true;
    // Emptied before each run, so that a run without a closing text does not repeat the one
    // before.
    m_appliedText.clear();
    TSettingsModel &model = m_session.Settings;
    // Both calls return the same kind of result, so what follows serves either. The group number
    // in it matters only after a failure: one in AtiC itself still keeps the grid's selection, one
    // in a later group ends it.
    const TSettingsModel::TApplyResult r = all ? model.WriteAllSettings(m_session.Groups) : model.Apply(m_session.Groups);
    m_applying = false;
    // Once Apply got past the channel groups (groups are numbered in Apply order), the grid's
    // selection ends; the labels and disabled cells follow the re-baselined groups themselves.
    if (r.Outcome == TSettingsModel::TApplyResult::Done ||
        (r.Outcome == TSettingsModel::TApplyResult::Failed && r.FailedGroup > TSettingsGroup::AtiC))
        m_session.ChannelMatrix.ClearSelection();
    // This must come before the closing text is shown, because CheckChanges hides the change label
    // when the pending state ends.
    CheckChanges();
    // After a failure the held text is dropped, so it cannot cover the error.
    if (r.Outcome == TSettingsModel::TApplyResult::Done && !m_appliedText.isEmpty())
        UpdateChangeLabel(m_appliedText);
}

void TSettingsForm::ApplyButtonClick() { runApply(false); }

// Hands the whole set to the model, where the Apply button has it write through Apply.
void TSettingsForm::WriteAllSettings() { runApply(true); }

// Puts the model back and turns the channel grid to a table that was undone, so that the user sees
// the restored values.
void TSettingsForm::CancelButtonClick()
{
    ChangeLabel->hide();
    TSettingsModel &model = m_session.Settings;
    // A table put back is shown in its own view; with several, the last in Undo's order wins.
    TGridView undoneView = m_session.ChannelMatrix.View();
    // The flags are read before Undo, which settles the changes they report. With Compensation and
    // AtiC both changed, the tests below end at AtiC; with no table changed, the grid's view is
    // left alone.
    const bool tableUndone = model.FCompSetupChanged() || model.FTThrSetupChanged() || model.FAtiCSetupChanged();
    if (model.FCompSetupChanged())
        undoneView = TGridView::Compensation;
    if (model.FTThrSetupChanged())
        undoneView = TGridView::Thresholds;
    if (model.FAtiCSetupChanged())
        undoneView = TGridView::AtiC;
    model.Undo();
    if (tableUndone)
        ChannelGrid->ShowGridView(undoneView);
    ErrorLabel->hide();
    // With no changes left, this turns the frames back to idle and disables the buttons.
    CheckChanges();
}

void TSettingsForm::ResetDefault() { m_session.Settings.ResetDefault(); }

void TSettingsForm::UpdateAllSettingsClick()
{
    ErrorLabel->hide();
    ChangeLabel->hide();
    UpdateChangeLabel(QStringLiteral("Reading from device | Please wait..."));
    // Paints the waiting text at once, since the read below starts before control returns to the
    // event loop.
    repaint();
    // Success is not reported here: the session's settingsImageRead signal does that, after the
    // pages have been refreshed.
    if (!m_session.Run.ReadAllVol(false))
        UpdateErrorLabel(QStringLiteral("Unable to read from device!"));
}

// Runs when the session reports a fresh image of all settings, whoever asked for the read.
void TSettingsForm::settingsImageRead()
{
    m_binder->refreshAll();
    // Comes before the message, because ending the pending state hides the label that the message
    // uses.
    CheckChanges();
    // The startup read and a read that belongs to loading settings pass without this text.
    if (!m_session.Run.FStartupRead && !m_session.Run.DoLoadSettings)
        UpdateChangeLabel(QStringLiteral("All settings updated from device"));
}

// Places the grid in the Channels page and links it to the session's matrix. The container must
// already have its layout, as the grid is added to it here.
void TSettingsForm::buildChannelGrid()
{
    TChannelMatrix &matrix = m_session.ChannelMatrix;
    ChannelGrid = new TChannelGridWidget(m_session.Settings, matrix, ChannelsPageGrid());
    ChannelGrid->setObjectName(QStringLiteral("ChannelGrid"));
    ChannelsPageGrid()->layout()->addWidget(ChannelGrid);
    // The first signal comes from the button, the second when the window closes or loses focus;
    // both end the same selection.
    connect(this, &TSettingsForm::clearSelectionClicked, &matrix, &TChannelMatrix::ClearSelection);
    connect(this, &TSettingsForm::channelSelectionEnded, &matrix, &TChannelMatrix::ClearSelection);
    // The read buttons: the table is read, then shown in its view. A failed read says nothing
    // here: the CT error is already in the message list.
    auto reader = [this](bool (TRegisterGroups::*read)(), TGridView view, const QString &success) {
        // The inner lambda copies the method pointer, the view and the text, because the factory's
        // arguments are gone by the time a button is pressed.
        return [this, read, view, success] {
            // The view changes only after a successful read, so a failure leaves the user on the
            // table they had.
            if ((m_session.Groups.*read)()) {
                ChannelGrid->ShowGridView(view);
                UpdateChangeLabel(success);
            }
        };
    };
    connect(ChannelGrid, &TChannelGridWidget::readCompensationRequested, this,
            reader(&TRegisterGroups::ReadAllComp, TGridView::Compensation, QStringLiteral("Compensation values read")));
    connect(ChannelGrid, &TChannelGridWidget::readThresholdsRequested, this,
            reader(&TRegisterGroups::ReadAllTThr, TGridView::Thresholds, QStringLiteral("Individual Touch Thr read")));
    connect(ChannelGrid, &TChannelGridWidget::readAtiCRequested, this,
            reader(&TRegisterGroups::ReadAllATIC, TGridView::AtiC, QStringLiteral("Individual ATIC values read")));
    // This read belongs to a dialog, so the dialog is opened and its own read handler called, as
    // if the user had pressed the button there.
    connect(ChannelGrid, &TChannelGridWidget::readAlpCompensationRequested, this, [this] {
        ALPCompDlg->show();
        ALPCompDlg->ReadButtonClick();
    });
}

void TSettingsForm::controllerIdentified()
{
    // The tests below run in order and the first match wins. TPX705 gives Tx2To9, TPX722 alone
    // gives Tx9To14, and TPX722 together with Proj_Marlowe falls through to None.
    const TVersionDecision &v = m_session.Version;
    // Which Rx pins can work as Tx depends on the controller.
    ChannelGrid->SetRxToTxLayout(v.TPX705 || v.Proj_Ostrum ? TRxToTxLayout::Tx2To9
                                 : v.TPX722 && !v.Proj_Marlowe ? TRxToTxLayout::Tx9To14
                                                               : TRxToTxLayout::None);
    Gestures->showVariant();
    // Refreshed last, so that the values are filled in after the grid layout and gesture variant
    // have been set for this controller.
    m_binder->refreshAll();
}

// Called for any change of session state, and once by the constructor. Reading from the chip is
// offered only while streaming.
void TSettingsForm::sessionState()
{
    UpdateAllSettingsButton->setEnabled(m_session.Run.FIsStreaming);
    Engineering->showDataMissed(m_session.SomeDataMissed);
    // Power may have come or gone: this call takes down the pending display without power and
    // brings it back afterwards.
    CheckChanges();
}

void TSettingsForm::RedoATIButtonClick() { m_actions->RedoATI(); }
void TSettingsForm::ReseedButtonClick() { m_actions->Reseed(); }
void TSettingsForm::AckResetButtonClick() { m_actions->AckReset(); }

// Passes the model's result on to the caller, who has to report a failure if that is wanted.
bool TSettingsForm::SetGestureValuesDemo()
{
    const bool ok = m_session.Settings.SetGestureValuesDemo(m_session.Groups);
    // Runs after a failure too, since the model's changed state may differ even then.
    CheckChanges();
    return ok;
}

bool TSettingsForm::ResetGestureValues()
{
    const bool ok = m_session.Settings.ResetGestureValues(m_session.Groups);
    CheckChanges();
    return ok;
}

// ---- Window ----

void TSettingsForm::closeEvent(QCloseEvent *event)
{
    // The question appears only if Apply could do something: changes are shown, power is on and
    // the automatic update is not running. Answering No does not undo anything; the edits stay in
    // the model and are still pending when the window opens again.
    if (!m_session.AutoUpdateTimer.isActive() && FChanged && m_session.Run.FPowerOn &&
        IDialogs::current().ask(this, QStringLiteral("Confirm"),
                                QStringLiteral("Changes have not been applied, do you want to apply these changes?"),
                                IDialogs::Yes | IDialogs::No) == IDialogs::Yes)
        ApplyButtonClick();
    // x and y include the window frame, as does move in showEvent, so the window returns to the
    // same spot instead of creeping by the frame's width at each reopening.
    FRunLeft = x();
    FRunTop = y();
    FRunLTApply = true;
    SavePlacement();
    emit channelSelectionEnded();
    event->accept(); // hidden, never destroyed
}

// The INI file is read first, then a place remembered by closeEvent overrides it, so a reopened
// window returns to where it was closed.
void TSettingsForm::showEvent(QShowEvent *event)
{
    if (FSetupFormIni)
        RestorePlacement();
    // From now on the window has a real place, and SavePlacement may write it.
    FFormActivated = true;
    if (FRunLTApply) {
        move(FRunLeft, FRunTop);
        // Used once per close, so that later show events, such as restoring from minimised, do not
        // move the window back.
        FRunLTApply = false;
    }
    QWidget::showEvent(event);
}

// ---- Application INI file ----

void TSettingsForm::RestorePlacement()
{
    // Cleared before the read, so an unreadable file gives one message and is not tried again at
    // each showing.
    FSetupFormIni = false;
    IniFile ini(AppPaths::guiIniFile());
    if (ini.hasReadError()) {
        emit m_session.message(QStringLiteral("Error loading saved settings!"), aError);
        return;
    }
    RecentSettingsList = ini.readNumberedList(IniSection, RecentPrefix);
    // The names are rebuilt from the paths, since both lists are addressed with the same index.
    RecentSettingsListNames.clear();
    for (const QString &path : std::as_const(RecentSettingsList))
        RecentSettingsListNames << QFileInfo(path).fileName();
    emit recentSettingsChanged();

    const QString state = ini.readString(IniSection, AppIni::State, AppIni::Normal);
    // A missing key falls back to the present position, so a first run leaves the window where it
    // is.
    const int left = ini.readInteger(IniSection, AppIni::Left, x());
    const int top = ini.readInteger(IniSection, AppIni::Top, y());
    // A place on no screen (a monitor that is gone) is not taken.
    if (state == AppIni::Maximised) {
        // The point tested lies 10 pixels inside, so a maximised window stored slightly off the
        // screen still counts: -8, -8 is tested as 2, 2.
        if (QGuiApplication::screenAt(QPoint(left + 10, top + 10))) {
            // Moving first puts the window on the right monitor, which is the one it then fills.
            move(left, top);
            setWindowState(windowState() | Qt::WindowMaximized);
        }
    } else if (QGuiApplication::screenAt(QPoint(left, top))) {
        move(left, top);
    }
}

void TSettingsForm::SavePlacement()
{
    // A window never shown has only a default place, which must not overwrite the stored one.
    if (!FFormActivated)
        return;
    IniFile ini(AppPaths::guiIniFile());
    // For a maximised window the geometry to return to is stored, not the full-screen size.
    const QRect g = isMaximized() ? normalGeometry() : QRect(pos(), size());
    ini.writeInteger(IniSection, AppIni::Width, g.width());
    ini.writeInteger(IniSection, AppIni::Height, g.height());
    ini.writeInteger(IniSection, AppIni::Left, g.x());
    ini.writeInteger(IniSection, AppIni::Top, g.y());
    updateIni(ini);
}

bool TSettingsForm::AddRecentSettingsFile(const QString &path, bool rewriteAll)
{
    // The comparison is exact, so the same file written with another spelling of its path counts
    // as new. A duplicate writes nothing and emits nothing.
    if (RecentSettingsList.contains(path))
        return false;
    RecentSettingsList << path;
    RecentSettingsListNames << QFileInfo(path).fileName();
    IniFile ini(AppPaths::guiIniFile());
    if (rewriteAll)
        ini.writeNumberedList(IniSection, RecentPrefix, RecentSettingsList);
    else
        ini.writeString(IniSection, IniFile::numberedKey(RecentPrefix, int(RecentSettingsList.size()) - 1), path);
    updateIni(ini);
    // Emitted when both lists are complete, so a receiver can read them straight away.
    emit recentSettingsChanged();
    return true;
}

void TSettingsForm::RemoveRecentSettingsFile(int index)
{
    // removeAt needs a valid index, so a negative or too large one is ignored without a signal.
    if (index < 0 || index >= RecentSettingsList.size())
        return;
    RecentSettingsList.removeAt(index);
    // Path and name go together; removing only one would shift the names against their files.
    RecentSettingsListNames.removeAt(index);
    IniFile ini(AppPaths::guiIniFile());
    ini.deleteKey(IniSection, IniFile::numberedKey(RecentPrefix, index));
    updateIni(ini);
    emit recentSettingsChanged();
}

void TSettingsForm::ClearRecentSettingsFiles()
{
    IniFile ini(AppPaths::guiIniFile());
    // The number of keys to delete comes from the list, so the list may be cleared only after
    // this.
    ini.deleteNumberedKeys(IniSection, RecentPrefix, int(RecentSettingsList.size()));
    updateIni(ini);
    RecentSettingsList.clear();
    RecentSettingsListNames.clear();
    emit recentSettingsChanged();
}

// Plain Escape closes the window and so passes through the question in closeEvent. With a modifier
// held, the key goes to the base class like any other.
void TSettingsForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Activation changes arrive for gaining and losing focus, so the active test picks out the loss.
// Opening another window, even one of this form's dialogs, therefore ends the channel selection
// too.
void TSettingsForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible())
        emit channelSelectionEnded();
    QWidget::changeEvent(event);
}
