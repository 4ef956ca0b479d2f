/*
 * Builds the data logging window, where the user picks channels and data kinds, and starts or
 * stops a log on the session's logger. The constructor creates the controls and connects them, and
 * the start button then gathers their states into one options value, offers to enable streams that
 * the choice needs, asks for a file name and hands both to the logger. The window keeps no logging
 * flag of its own: it asks the logger at each click, and the logger's state signal changes the
 * button caption and locks the options. The check boxes themselves are the only store of the
 * selection.
 */
#include "AccessibleCaption.h"
#include "DataLogForm.h"

#include "Dialogs.h"
#include "TuningSession.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Both captions are used again whenever the logging state changes. The ampersand makes L the
// shortcut letter in each, so the same key starts and stops a log.
const QString StartCaption = QStringLiteral("Start &Log");
const QString StopCaption = QStringLiteral("Stop &Log");

// The stream check to tick for each kind a log may need.
constexpr struct
{
    // Tested against the mask of missing streams, so one mask can select several rows of the
    // table.
    quint16 bit;
    // Settings field that is set to 1 when the row's bit is missing.
    const char16_t *field;
} StreamFields[] = {
    {StreamSel::XYData, u"Stream.XYData"},
    {StreamSel::Counts, u"Stream.CountValues"},
    {StreamSel::References, u"Stream.ReferenceValues"},
    {StreamSel::Deltas, u"Stream.DeltaValues"},
    {StreamSel::ProxStatus, u"Stream.ProxStatus"},
    {StreamSel::TouchStatus, u"Stream.TouchStatus"},
    {StreamSel::SnapStatus, u"Stream.SnapStatus"},
};

// One row of a check box group, letting the constructor declare a group as a table instead of
// repeating the widget setup.
struct CheckItem
{
    // Address of the form's own pointer, which group() fills in. The form can use that pointer
    // only after the group has been built.
    QCheckBox **member;
    const char *name;
    const char *caption;
    bool on = false;
};

// A group of check boxes, one under the other.
QGroupBox *group(QWidget *parent, const char *name, const QString &title, std::initializer_list<CheckItem> items)
{
    // The box belongs to the parent and each check box to the box, so Qt deletes them together and
    // disabling the box disables its contents.
    auto *box = new QGroupBox(title, parent);
    box->setObjectName(QString::fromLatin1(name));
    auto *layout = new QVBoxLayout(box);
    for (const CheckItem &i : items) {
        auto *c = new QCheckBox(QString::fromLatin1(i.caption), box);
        c->setObjectName(QString::fromLatin1(i.name));
        // The initial state is set before the constructor connects any toggled handler, so no
        // exclusion rule runs while the group is being built.
        c->setChecked(i.on);
        layout->addWidget(c);
        *i.member = c;
    }
    return box;
}

} // namespace

// Qt::Window keeps this a separate top-level window even when a parent is given. The groups must
// be built before the connections further down, because those use the check box pointers that
// group() fills in.
TDataLogForm::TDataLogForm(TTuningSession &session, QWidget *parent)
    : QWidget(parent, Qt::Window), m_session(session)
{
    setObjectName(QStringLiteral("DataLogForm"));
    setWindowTitle(QStringLiteral("Data Logging"));

    auto *channels = new QGroupBox(QStringLiteral("Channles"), this);
    channels->setObjectName(QStringLiteral("ChannelsGroup"));
    channels->setAccessibleName(QStringLiteral("Channels"));
    auto *channelsBox = new QVBoxLayout(channels);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(1);
    channelsBox->addLayout(grid);
    // Must follow addLayout: only once the grid sits inside the group's layout does its
    // parentWidget() return the group box, which then owns the channel check boxes.
    buildChannels(grid);
    SelectActiveButton = new QPushButton(QStringLiteral("Select &Active Channels"), channels);
    SelectActiveButton->setObjectName(QStringLiteral("SelectActiveButton"));
    channelsBox->addWidget(SelectActiveButton, 0, Qt::AlignLeft);
    channelsBox->addStretch();

    QGroupBox *data = group(this, "ChannelDataGroup", QStringLiteral("Channel Data"),
                            {{&CountsCheck, "CountsCheck", "Counts Values"},
                             {&ReferenceCheck, "ReferenceCheck", "Reference Values"},
                             {&DeltasCheck, "DeltasCheck", "Deltas"},
                             {&ProxCheck, "ProxCheck", "Prox"},
                             {&TouchCheck, "TouchCheck", "Touch"},
                             {&SnapCheck, "SnapCheck", "Snap / Click"}});
    QGroupBox *xys = group(this, "XYsGroup", QStringLiteral("XYs"),
                           {{&XsCheck, "XsCheck", "Xs", true},
                            {&YsCheck, "YsCheck", "Ys", true},
                            {&StrengthCheck, "StrengthCheck", "Strength"},
                            {&AreaCheck, "AreaCheck", "Area"},
                            {&GesturesCheck, "GesturesCheck", "Gestures"},
                            {&RelXCheck, "RelXCheck", "Relative X"},
                            {&RelYCheck, "RelYCheck", "Relative Y"}});
    QGroupBox *alp = group(this, "ALPGroup", QStringLiteral("ALP Channel"),
                           {{&ALPCountsCheck, "ALPCountsCheck", "ALP Counts"},
                            {&ALPLTACheck, "ALPLTACheck", "ALP LTA"},
                            {&ALPProxCheck, "ALPProxCheck", "ALP Prox Status"}});

    LogModeCombo = new QComboBox(this);
    LogModeCombo->setObjectName(QStringLiteral("LogModeCombo"));
    LogModeCombo->addItems({QStringLiteral("Log All Samples"), QStringLiteral("Log Every (Sample Rate) Samples")});
    Widgets::SetComboCaption(LogModeCombo, QStringLiteral("Log mode"));
    auto *rateLabel = new QLabel(QStringLiteral("Sample &Rate :"), this);
    SampleRateSpin = new QSpinBox(this);
    SampleRateSpin->setObjectName(QStringLiteral("SampleRateSpin"));
    // The lower limit of 1 means the options never carry a zero or negative sample rate.
    SampleRateSpin->setRange(1, 100);
    SampleRateSpin->setValue(5);
    rateLabel->setBuddy(SampleRateSpin);
    SampleRateSpin->setAccessibleName(QStringLiteral("Sample Rate"));
    StartLogButton = new QPushButton(StartCaption, this);
    StartLogButton->setObjectName(QStringLiteral("StartLogButton"));

    auto *right = new QVBoxLayout;
    right->addWidget(data);
    right->addWidget(xys);
    right->addWidget(alp);
    right->addWidget(LogModeCombo);
    auto *rateRow = new QHBoxLayout;
    rateRow->addWidget(rateLabel);
    rateRow->addWidget(SampleRateSpin);
    rateRow->addStretch();
    right->addLayout(rateRow);
    right->addStretch();
    right->addWidget(StartLogButton);
    auto *top = new QHBoxLayout(this);
    top->addWidget(channels, 1);
    top->addLayout(right);

    // Everything locked during a log. Listing a group box covers all the check boxes in it, and
    // StartLogButton is left out because it must stay usable to stop the log.
    m_optionControls = {channels, data, xys, alp, LogModeCombo, SampleRateSpin, rateLabel};

    connect(SelectActiveButton, &QPushButton::clicked, this, &TDataLogForm::SelectActiveChannelsClick);
    connect(StartLogButton, &QPushButton::clicked, this, &TDataLogForm::StartLogButtonClick);
    // Counts and references exclude deltas and the other way round.
    connect(CountsCheck, &QCheckBox::toggled, this, [this](bool on) {
        // Only ticking acts. The toggled signal also fires for setChecked, so the untick made here
        // reaches the deltas handler with false and ends there instead of bouncing back.
        if (on)
            DeltasCheck->setChecked(false);
    });
    connect(ReferenceCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            DeltasCheck->setChecked(false);
    });
    connect(DeltasCheck, &QCheckBox::toggled, this, [this](bool on) {
        // With counts and references both ticked, ticking deltas clears both, while unticking
        // deltas restores neither.
        if (on) {
            CountsCheck->setChecked(false);
            ReferenceCheck->setChecked(false);
        }
    });
    connect(&m_session.DataLog, &TDataLogger::logStateChanged, this, &TDataLogForm::logStateChanged);
    m_session.DataLog.SetDialogParent(this);
}

void TDataLogForm::buildChannels(QGridLayout *grid)
{
    // The form itself is the fallback owner if the grid has not been placed in a widget's layout
    // yet.
    QWidget *owner = grid->parentWidget() ? grid->parentWidget() : this;
    AllCheck = new QCheckBox(QStringLiteral("ALL"), owner);
    AllCheck->setObjectName(QStringLiteral("AllCheck"));
    AllCheck->setAccessibleName(QStringLiteral("All channels"));
    grid->addWidget(AllCheck, 0, 0);
    // The header boxes use clicked rather than toggled, so setChecked from code does not set off
    // their handlers.
    connect(AllCheck, &QCheckBox::clicked, this, &TDataLogForm::allClicked);
    for (int r = 0; r < RxCount; ++r) {
        auto *c = new QCheckBox(QStringLiteral("Rx%1").arg(r), owner);
        c->setObjectName(QStringLiteral("Rx%1Check").arg(r));
        c->setAccessibleName(QStringLiteral("Rx%1 column").arg(r));
        grid->addWidget(c, 0, 1 + r);
        connect(c, &QCheckBox::clicked, this, [this, r](bool on) { columnClicked(r, on); });
        RxChecks[size_t(r)] = c;
    }
    for (int t = 0; t < TxCount; ++t) {
        auto *row = new QCheckBox(QStringLiteral("Tx%1").arg(t), owner);
        row->setObjectName(QStringLiteral("Tx%1Check").arg(t));
        row->setAccessibleName(QStringLiteral("Tx%1 row").arg(t));
        grid->addWidget(row, 1 + t, 0);
        connect(row, &QCheckBox::clicked, this, [this, t](bool on) { rowClicked(t, on); });
        TxChecks[size_t(t)] = row;
        for (int r = 0; r < RxCount; ++r) {
            auto *c = new QCheckBox(owner);
            const QString name = QStringLiteral("Tx%1 Rx%2").arg(t).arg(r);
            c->setObjectName(QStringLiteral("Tx%1Rx%2Check").arg(t).arg(r));
            c->setAccessibleName(name);
            c->setToolTip(name);
            // Row 0 and column 0 hold the headers, so channels are shifted by one: Tx2 Rx3 sits at
            // grid row 3, column 4.
            grid->addWidget(c, 1 + t, 1 + r, Qt::AlignHCenter);
            ChannelChecks[size_t(t)][size_t(r)] = c;
        }
    }
}

// Copies the header's new state to its whole row, overwriting individual choices. The channel
// boxes have no handler back to the headers, so a header shows its last command and not a summary
// of its row.
void TDataLogForm::rowClicked(int t, bool on)
{
    for (QCheckBox *c : ChannelChecks[size_t(t)])
        c->setChecked(on);
}

void TDataLogForm::columnClicked(int r, bool on)
{
    for (auto &row : ChannelChecks)
        row[size_t(r)]->setChecked(on);
}

// Setting a header from code emits no clicked signal, so the row and column handlers are called
// explicitly after each header is updated.
void TDataLogForm::allClicked(bool on)
{
    for (int t = 0; t < TxCount; ++t) {
        TxChecks[size_t(t)]->setChecked(on);
        rowClicked(t, on);
    }
    for (int r = 0; r < RxCount; ++r) {
        RxChecks[size_t(r)]->setChecked(on);
        columnClicked(r, on);
    }
}

// Replaces the whole selection: enabled channels are ticked and disabled ones cleared, as the
// matrix stands at the click. The row, column and ALL boxes keep their state.
void TDataLogForm::SelectActiveChannelsClick()
{
    const TChannelMatrix &m = m_session.ChannelMatrix;
    for (int t = 0; t < TxCount; ++t)
        for (int r = 0; r < RxCount; ++r)
            ChannelChecks[size_t(t)][size_t(r)]->setChecked(!m.CellDisabled(t, r));
}

// Takes a snapshot of the controls. The row, column and ALL boxes are not read, since only the
// individual channel boxes decide what is selected.
TDataLogOptions TDataLogForm::Options() const
{
    TDataLogOptions o;
    // The channels are flattened row by row with Rx changing fastest. If RxCount were 10, Tx2 Rx3
    // would go to index 2 * 10 + 3 = 23.
    for (int t = 0; t < TxCount; ++t)
        for (int r = 0; r < RxCount; ++r)
            o.Channels[size_t(t * RxCount + r)] = ChannelChecks[size_t(t)][size_t(r)]->isChecked();
    o.Counts = CountsCheck->isChecked();
    o.References = ReferenceCheck->isChecked();
    o.Deltas = DeltasCheck->isChecked();
    o.Prox = ProxCheck->isChecked();
    o.Touch = TouchCheck->isChecked();
    o.Snap = SnapCheck->isChecked();
    o.Xs = XsCheck->isChecked();
    o.Ys = YsCheck->isChecked();
    o.Strength = StrengthCheck->isChecked();
    o.Area = AreaCheck->isChecked();
    o.Gestures = GesturesCheck->isChecked();
    o.RelativeX = RelXCheck->isChecked();
    o.RelativeY = RelYCheck->isChecked();
    o.ALPCounts = ALPCountsCheck->isChecked();
    o.ALPLTA = ALPLTACheck->isChecked();
    o.ALPProx = ALPProxCheck->isChecked();
    // Index 1 is the second entry added to the combo box, so this depends on the order of the
    // items. The sample rate is copied in either mode.
    o.LogEvery = LogModeCombo->currentIndex() == 1;
    o.SampleRate = SampleRateSpin->value();
    return o;
}

// One button serves both directions, and a running log is stopped without any question. The
// caption is not touched here but follows the logger's signal.
void TDataLogForm::StartLogButtonClick()
{
    TDataLogger &log = m_session.DataLog;
    if (log.DoLog()) {
        log.StopLog();
        return;
    }
    // Read once, so the stream check and the log that is started work from the same options.
    const TDataLogOptions o = Options();
    if (const quint16 missing = TDataLogger::MissingStreams(o, m_session.Request))
        requestMissingStreams(missing);
    QString file = IDialogs::current().saveFile(this, QStringLiteral("Save Data Log"), QStringLiteral("TPX7XX.txt"),
                                                QStringLiteral("Text Files (*.txt)"));
    // An empty name means the dialog was cancelled. No log starts, but streams enabled just before
    // stay enabled.
    if (file.isEmpty())
        return;
    // Only a name without a suffix is extended: "run1" becomes "run1.txt", while "run1.csv" is
    // kept.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".txt");
    log.StartLog(file, o);
}

// Returns no result, so the caller goes on to the file dialog whether the streams were enabled,
// declined or could not be applied.
void TDataLogForm::requestMissingStreams(quint16 missing)
{
    const auto answer = IDialogs::current().ask(
        this, QStringLiteral("Warning"),
        QStringLiteral("Some of the logging options are not currently enabled.\nDo you want to enable these streaming options?"),
        IDialogs::Yes | IDialogs::No);
    // Anything other than Yes leaves the settings untouched.
    if (answer != IDialogs::Yes)
        return;
    TSettingsModel &settings = m_session.Settings;
    // Sets only the fields whose bits are missing: a mask of Counts and TouchStatus changes
    // Stream.CountValues and Stream.TouchStatus and leaves the other rows alone. The changed setup
    // is then applied in one call after the loop.
    for (const auto &s : StreamFields) {
        if (missing & s.bit)
            settings.SetField(s.field, 1);
    }
    // Streamed from now on, so the settings window has nothing left to apply for it.
    if (m_session.Groups.ApplyStreamSetup(settings.FCurSetup()))
        settings.SetFromDevice(TSettingsArray::Setup, settings.Current(TSettingsArray::Setup));
}

// Runs on the logger's signal rather than on the click, so the window also follows state changes
// that did not come from its own button.
void TDataLogForm::logStateChanged(bool logging)
{
    StartLogButton->setText(logging ? StopCaption : StartCaption);
    for (QWidget *w : std::as_const(m_optionControls))
        w->setEnabled(!logging);
}
