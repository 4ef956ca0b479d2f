/*
 * Builds the set-up page and handles its settings file controls and its direct memory access. The
 * selected path and the load-at-start flag live in the session's Files object, while the list of
 * recent files belongs to the form given to setForm; this page only mirrors both. User actions
 * change that shared state first, and showFileState then brings the buttons and the check box into
 * line with it. Memory reads and writes pass the raw text of the edits, together with the chosen
 * number base and access type, to the actions object. Three further groups are built with bound
 * controls but kept hidden.
 */
#include "AccessibleCaption.h"
#include "SettingsPageSetup.h"

#include "HexExportGroup.h"
#include "Dialogs.h"
#include "SettingsActions.h"
#include "SettingsBinding.h"
#include "SettingsModel.h"
#include "SettingsUnit.h"
#include "TuningSession.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

TSettingsPageSetup::TSettingsPageSetup(TSettingsPageContext context, QWidget *parent)
    : TSettingsPage(context, QStringLiteral("Setup"), parent)
{
    auto *layout = new QVBoxLayout(this);

    auto *voltageRow = new QHBoxLayout;
    auto *voltageLabel = new QLabel(QStringLiteral("Voltage Select:"), this);
    VoltageCombo = combo({QStringLiteral("3.3 V"), QStringLiteral("1.8 V")}, u"Setup.Voltage",
                         QStringLiteral("Voltage Select:"));
    voltageLabel->setBuddy(VoltageCombo);
    voltageRow->addWidget(voltageLabel);
    voltageRow->addWidget(VoltageCombo);
    voltageRow->addStretch();
    layout->addLayout(voltageRow);

    FileGroupsLayout = new QVBoxLayout;
    FileGroupsLayout->addWidget(buildSettingsFiles());
    layout->addLayout(FileGroupsLayout);

    layout->addWidget(new THexExportGroup(m_session, this));
    layout->addWidget(buildMemoryMap());
    // This must run before the connections and the showBold call below, because it creates
    // BarGraphMessage and the two check boxes that showBold looks up.
    buildHidden(layout);
    layout->addStretch();

    connect(&m_binder, &TFieldBinder::refreshed, this, [this](TSettingsArray a) {
        if (a == TSettingsArray::SetupChecks)
            showBold();
    });
    connect(&m_session.Settings, &TSettingsModel::barGraphMessageChanged, BarGraphMessage, &QLabel::setText);
    showBold();
    // The page starts with the access type choice hidden. The call needs the radio buttons from
    // buildMemoryMap, and inside the constructor it runs this class's version even if a subclass
    // overrides it.
    setEngineeringMode(false);
    // Streaming decides which file buttons are enabled, so they are worked out again on each state
    // change of the session.
    connect(&m_session, &TTuningSession::stateChanged, this, &TSettingsPageSetup::showFileState);
    connect(&m_session.Files, &TSettingsFile::saved, this, &TSettingsPageSetup::fileSaved);
    showFileState();
}

// ---- Settings files ----

QGroupBox *TSettingsPageSetup::buildSettingsFiles()
{
    SettingsFileGroup = group(QStringLiteral("Settings Files"));
    SettingsFileGroup->setObjectName(QStringLiteral("SettingsFileGroup"));
    auto *grid = new QGridLayout(SettingsFileGroup);

    auto *fileLabel = new QLabel(QStringLiteral("Settings File:"), SettingsFileGroup);
    SettingsFileCombo = new QComboBox(SettingsFileGroup);
    SettingsFileCombo->setObjectName(QStringLiteral("SettingsFileCombo"));
    Widgets::SetComboCaption(SettingsFileCombo, QStringLiteral("Settings File"));
    // With this size policy the width follows the fixed minimum of 24 characters and not the
    // entries, so a long file name can't widen the page.
    SettingsFileCombo->setMinimumContentsLength(24);
    SettingsFileCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Lets eventFilter catch a click on the empty list.
    SettingsFileCombo->installEventFilter(this);
    fileLabel->setBuddy(SettingsFileCombo);
    ChooseFileButton = new QPushButton(QStringLiteral("..."), SettingsFileGroup);
    ChooseFileButton->setObjectName(QStringLiteral("ChooseFileButton"));
    ChooseFileButton->setAccessibleName(QStringLiteral("Choose settings file"));
    ChooseFileButton->setMaximumWidth(ChooseFileButton->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    grid->addWidget(fileLabel, 0, 0);
    grid->addWidget(SettingsFileCombo, 0, 1, 1, 2);
    grid->addWidget(ChooseFileButton, 0, 3);

    // The pointer is taken by reference so that the member itself receives the new button.
    // Captions carry an ampersand for the shortcut key, so the accessible name is passed
    // separately without it. Auto-default is off so that Enter in a dialog doesn't press one of
    // these buttons by accident.
    auto button = [this](QPushButton *&b, const char *caption, const char *name, const char *accessible) {
        b = new QPushButton(QString::fromLatin1(caption), SettingsFileGroup);
        b->setObjectName(QString::fromLatin1(name));
        b->setAccessibleName(QString::fromLatin1(accessible));
        b->setAutoDefault(false);
    };
    button(SaveSettingsButton, "Sa&ve Settings", "SaveSettingsButton", "Save Settings");
    button(ApplySettingsButton, "Appl&y Settings", "ApplySettingsButton", "Apply Settings");
    button(ClearListButton, "Clear &List", "ClearListButton", "Clear List");
    ChooseFileButton->setAutoDefault(false);
    grid->addWidget(SaveSettingsButton, 1, 1);
    grid->addWidget(ApplySettingsButton, 1, 2);
    grid->addWidget(ClearListButton, 1, 3);
    LoadSettingsCheck = new QCheckBox(QStringLiteral("Load settings on start up"), SettingsFileGroup);
    LoadSettingsCheck->setObjectName(QStringLiteral("LoadSettingsCheck"));
    LoadSettingsCheck->setAccessibleName(QStringLiteral("Load settings on start up"));
    grid->addWidget(LoadSettingsCheck, 2, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    connect(ChooseFileButton, &QPushButton::clicked, this, &TSettingsPageSetup::ChooseSettingsFile);
    // The activated signal comes only from a choice by the user. The setCurrentIndex calls in
    // selectFile, noFileSelected and fillFileCombo therefore don't lead back into the handler.
    connect(SettingsFileCombo, &QComboBox::activated, this, &TSettingsPageSetup::SettingsFileComboSelect);
    connect(SaveSettingsButton, &QPushButton::clicked, this, &TSettingsPageSetup::SaveSettingsButtonClick);
    connect(ApplySettingsButton, &QPushButton::clicked, this, &TSettingsPageSetup::ApplySettingsButtonClick);
    connect(ClearListButton, &QPushButton::clicked, this, &TSettingsPageSetup::ClearListButtonClick);
    // For the same reason this uses clicked and not toggled: showFileState may call setChecked
    // without starting the handler, which could open the file dialog.
    connect(LoadSettingsCheck, &QCheckBox::clicked, this, &TSettingsPageSetup::LoadSettingsCheckClick);
    return SettingsFileGroup;
}

// Until this is called m_form is null, the combo stays empty and the handlers that need the list
// return at once.
void TSettingsPageSetup::setForm(TSettingsForm *form)
{
    m_form = form;
    connect(form, &TSettingsForm::recentSettingsChanged, this, &TSettingsPageSetup::fillFileCombo);
    fillFileCombo();
}

// Rebuilds the combo from the form's list. Names and paths are matched by position, so both lists
// must keep the same order: a selected path at position 2 of the paths selects the third name. A
// path that isn't listed gives -1, which leaves the combo without a selection.
void TSettingsPageSetup::fillFileCombo()
{
    const QSignalBlocker quiet(SettingsFileCombo);
    SettingsFileCombo->clear();
    if (!m_form)
        return;
    SettingsFileCombo->addItems(m_form->RecentSettingsListNames);
    // The selected file stays selected; a list read from the INI file starts without one.
    SettingsFileCombo->setCurrentIndex(int(m_form->RecentSettingsList.indexOf(m_session.Files.SettingsFile)));
    showFileState();
}

// Brings the file controls into line with the session. Both buttons need streaming, and Apply also
// needs a selected file. The check box is bold while loading at start is on.
void TSettingsPageSetup::showFileState()
{
    const TSettingsFile &files = m_session.Files;
    const bool streaming = m_session.Run.FIsStreaming;
    SaveSettingsButton->setEnabled(streaming);
    ApplySettingsButton->setEnabled(streaming && !files.SettingsFile.isEmpty());
    if (LoadSettingsCheck->isChecked() != files.LoadSettings)
        LoadSettingsCheck->setChecked(files.LoadSettings);
    QFont f = LoadSettingsCheck->font();
    f.setBold(files.LoadSettings);
    LoadSettingsCheck->setFont(f);
}

// Callers must have checked m_form, and the combo must already hold the entry at this index. Combo
// and session path are set together so that they name the same file.
void TSettingsPageSetup::selectFile(int index)
{
    SettingsFileCombo->setCurrentIndex(index);
    m_session.Files.SettingsFile = m_form->RecentSettingsList.value(index);
    showFileState();
}

// Loading at start makes no sense without a file, so the flag is cleared along with the path.
void TSettingsPageSetup::noFileSelected()
{
    SettingsFileCombo->setCurrentIndex(-1);
    m_session.Files.SettingsFile.clear();
    m_session.Files.LoadSettings = false;
    showFileState();
}

void TSettingsPageSetup::ChooseSettingsFile()
{
    if (!m_form)
        return;
    TSettingsFile &files = m_session.Files;
    // The dialog opens in the folder of the selected file, or in the home folder when none is
    // selected.
    const QString folder = files.SettingsFile.isEmpty() ? QDir::homePath() : QFileInfo(files.SettingsFile).absolutePath();
    QString path = IDialogs::current().openFile(this, QStringLiteral("Open Settings File"), folder,
                                                QStringLiteral("IniFiles (*.ini)"));
    // Cancelling keeps a file that was already selected. With none selected the load flag is
    // cleared, which takes back the tick when the dialog was opened from LoadSettingsCheckClick.
    if (path.isEmpty()) {
        if (files.SettingsFile.isEmpty()) {
            files.LoadSettings = false;
            showFileState();
        }
        return;
    }
    // The list is searched by exact text, so the path is made absolute first. A file already
    // listed is then just selected and not added again.
    path = QFileInfo(path).absoluteFilePath();
    int index = int(m_form->RecentSettingsList.indexOf(path));
    if (index < 0) {
        m_form->AddRecentSettingsFile(path, true);
        // Relies on the new path being at the end of the list: with four entries after the
        // addition, the index is 3.
        index = int(m_form->RecentSettingsList.size()) - 1;
    }
    selectFile(index);
}

void TSettingsPageSetup::SettingsFileComboSelect(int index)
{
    if (!m_form)
        return;
    if (index < 0) {
        noFileSelected();
        return;
    }
    // A listed file may have been moved or deleted since it was added, so it is looked up on disk
    // before it is selected.
    if (QFileInfo::exists(m_form->RecentSettingsList.value(index))) {
        selectFile(index);
        return;
    }
    if (IDialogs::current().ask(this, QStringLiteral("Confirm"),
                                QStringLiteral("The selected file could not be loacated!\n\nDo you want to remove this file from the list?"),
                                IDialogs::Yes | IDialogs::No)
        == IDialogs::Yes)
        m_form->RemoveRecentSettingsFile(index);
    // Reached after either answer. With No the entry stays in the list, but the missing file is
    // not left selected and loading at start is switched off.
    noFileSelected();
}

void TSettingsPageSetup::ClearListButtonClick()
{
    if (!m_form)
        return;
    if (IDialogs::current().ask(this, QStringLiteral("Confirm"),
                                QStringLiteral("Are you sure you want to clear the saved settings list?"),
                                IDialogs::Yes | IDialogs::No)
        != IDialogs::Yes)
        return;
    m_form->ClearRecentSettingsFiles();
    noFileSelected();
}

// The flag is stored and shown before a file is asked for. Ticking the box without a file opens
// the dialog; if that is cancelled, ChooseSettingsFile clears the flag and the tick disappears
// again.
void TSettingsPageSetup::LoadSettingsCheckClick()
{
    TSettingsFile &files = m_session.Files;
    files.LoadSettings = LoadSettingsCheck->isChecked();
    showFileState();
    if (files.LoadSettings && files.SettingsFile.isEmpty())
        ChooseSettingsFile();
}

// The session's file object does the saving. Its saved signal comes back to fileSaved, which
// offers the path to the recent list.
void TSettingsPageSetup::SaveSettingsButtonClick() { m_session.Files.SaveSettingsClick(); }

void TSettingsPageSetup::ApplySettingsButtonClick() { m_session.Files.ApplySettingsClick(); }

// Stops when the form reports that it added nothing. An existing selection is left alone, so
// saving under another name doesn't change which file Apply uses.
void TSettingsPageSetup::fileSaved(const QString &path)
{
    if (!m_form || !m_form->AddRecentSettingsFile(path))
        return;
    // A first file is taken as chosen, so that it can be applied at once.
    if (SettingsFileCombo->currentIndex() < 0)
        selectFile(int(m_form->RecentSettingsList.size()) - 1);
}

bool TSettingsPageSetup::eventFilter(QObject *watched, QEvent *event)
{
    // An empty file field has nothing to drop down: a click on it chooses a file instead.
    if (watched == SettingsFileCombo && event->type() == QEvent::MouseButtonPress && SettingsFileCombo->count() == 0
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        ChooseSettingsFile();
        // Swallows the mouse press so that the combo doesn't also try to open its empty list.
        return true;
    }
    return TSettingsPage::eventFilter(watched, event);
}

QGroupBox *TSettingsPageSetup::buildMemoryMap()
{
    QGroupBox *g = group(QStringLiteral("Memory Map Read/Write"));
    auto *grid = new QGridLayout(g);

    MMAddressEdit = new QLineEdit(QStringLiteral("0"), g);
    MMAddressEdit->setObjectName(QStringLiteral("MMAddressEdit"));
    MMAddressEdit->setAccessibleName(QStringLiteral("Address :"));
    MMSizeSpin = new QSpinBox(g);
    MMSizeSpin->setObjectName(QStringLiteral("MMSizeSpin"));
    MMSizeSpin->setRange(1, 32);
    MMSizeSpin->setAccessibleName(QStringLiteral("Read Size :"));
    MMDataEdit = new QLineEdit(g);
    MMDataEdit->setObjectName(QStringLiteral("MMDataEdit"));
    MMDataEdit->setAccessibleName(QStringLiteral("Data :"));
    const struct
    {
        const char *caption;
        QWidget *w;
    } rows[] = {{"Address :", MMAddressEdit}, {"Read Size :", MMSizeSpin}, {"Data :", MMDataEdit}};
    int row = 0;
    for (const auto &r : rows) {
        auto *l = new QLabel(QString::fromLatin1(r.caption), g);
        l->setBuddy(r.w);
        grid->addWidget(l, row, 0);
        grid->addWidget(r.w, row++, 1);
    }
    grid->addWidget(note(QStringLiteral("*Separate more than one byte with a comma (01,02,03)"), g), row++, 1);
    // Both edits show upper case, as typed hex digits read best.
    for (QLineEdit *e : {MMAddressEdit, MMDataEdit})
        connect(e, &QLineEdit::textEdited, e, [e](const QString &t) {
            // Typing 1f gives 1F. setText doesn't emit textEdited, so this doesn't call itself
            // again, but it does move the cursor to the end; the saved position lets the user go
            // on typing in the middle of the text.
            if (t != t.toUpper()) {
                const int pos = e->cursorPosition();
                e->setText(t.toUpper());
                e->setCursorPosition(pos);
            }
        });

    auto *typeBox = group(QStringLiteral("Input / Output Type"), g);
    auto *typeLayout = new QHBoxLayout(typeBox);
    MMDecimalRadio = new QRadioButton(QStringLiteral("Decimal"), typeBox);
    MMHexRadio = new QRadioButton(QStringLiteral("HEX"), typeBox);
    MMDecimalRadio->setObjectName(QStringLiteral("MMDecimalRadio"));
    MMHexRadio->setObjectName(QStringLiteral("MMHexRadio"));
    // HEX has to be ticked before setInputFilters runs at the end of this method, because the
    // filters are chosen by hex().
    MMHexRadio->setChecked(true);
    typeLayout->addWidget(MMDecimalRadio);
    typeLayout->addWidget(MMHexRadio);
    // The row isn't advanced here, so that the access type group sits beside this one. The three
    // fields use rows 0 to 2, the note row 3, both groups row 4 and the buttons row 5.
    grid->addWidget(typeBox, row, 0);

    MMAccessTypeGroup = group(QStringLiteral("Access Type"), g);
    MMAccessTypeGroup->setObjectName(QStringLiteral("MMAccessTypeGroup"));
    auto *accessLayout = new QHBoxLayout(MMAccessTypeGroup);
    MMMemoryMapRadio = new QRadioButton(QStringLiteral("Memory Map"), MMAccessTypeGroup);
    MMIndirectRadio = new QRadioButton(QStringLiteral("Indirect"), MMAccessTypeGroup);
    MMMemoryMapRadio->setObjectName(QStringLiteral("MMMemoryMapRadio"));
    MMIndirectRadio->setObjectName(QStringLiteral("MMIndirectRadio"));
    MMMemoryMapRadio->setChecked(true);
    accessLayout->addWidget(MMMemoryMapRadio);
    accessLayout->addWidget(MMIndirectRadio);
    grid->addWidget(MMAccessTypeGroup, row++, 1);

    auto *buttons = new QHBoxLayout;
    ReadMMButton = new QPushButton(QStringLiteral("Read"), g);
    WriteMMButton = new QPushButton(QStringLiteral("Write"), g);
    ReadMMButton->setObjectName(QStringLiteral("ReadMMButton"));
    WriteMMButton->setObjectName(QStringLiteral("WriteMMButton"));
    for (QPushButton *b : {ReadMMButton, WriteMMButton}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    grid->addLayout(buttons, row, 0, 1, 2);

    connect(ReadMMButton, &QPushButton::clicked, this, &TSettingsPageSetup::ReadMMButtonClick);
    connect(WriteMMButton, &QPushButton::clicked, this, &TSettingsPageSetup::WriteMMButtonClick);
    // Only one radio button of each pair is connected. It toggles both when it is chosen and when
    // its partner is, so each change calls the handler once.
    connect(MMHexRadio, &QRadioButton::toggled, this, &TSettingsPageSetup::MMDisTypeRadioClick);
    connect(MMIndirectRadio, &QRadioButton::toggled, this, &TSettingsPageSetup::MMAccessTypeRadioClick);
    setInputFilters();
    return g;
}

// Creates controls that other methods rely on even though they are out of sight: showBold finds
// two of the check boxes by name, and the constructor connects the message label.
void TSettingsPageSetup::buildHidden(QBoxLayout *into)
{
    DisplayOptionsGroup = group(QStringLiteral("Display Options"));
    DisplayOptionsGroup->setObjectName(QStringLiteral("DisplayOptionsGroup"));
    auto *display = new QVBoxLayout(DisplayOptionsGroup);
    display->addWidget(check(QStringLiteral("Baseline View"), u"Setup.BaselineView", DisplayOptionsGroup));
    display->addWidget(
        note(QStringLiteral("Display only the Deltas. Counts and LTA Streaming must be active."), DisplayOptionsGroup));

    StreamingSetupGroup = group(QStringLiteral("Streaming Setup"));
    StreamingSetupGroup->setObjectName(QStringLiteral("StreamingSetupGroup"));
    auto *streams = new QGridLayout(StreamingSetupGroup);
    const struct
    {
        const char16_t *field;
        const char *caption;
    } checks[] = {{u"Stream.XYData", "XY Data"},
                  {u"Stream.ProxStatus", "Prox Status"},
                  {u"Stream.TouchStatus", "Touch Status"},
                  {u"Stream.SnapStatus", "Snap Status"},
                  {u"Stream.Gesture", "Gesture"},
                  {u"Stream.CountValues", "Count Values"},
                  {u"Stream.ReferenceValues", "Reference Values"},
                  {u"Stream.DeltaValues", "Delta (Count - Reference)"},
                  {u"Stream.ALPCounts", "ALP Counts"},
                  {u"Stream.ALPLTA", "ALP LTA"},
                  {u"Stream.ALPProxStatus", "ALP Prox Status"}};
    // Fills downwards, six boxes to a column: the last entry has i = 10 and goes to row 4, column
    // 1.
    int i = 0;
    for (const auto &c : checks) {
        streams->addWidget(check(QString::fromLatin1(c.caption), c.field, StreamingSetupGroup), i % 6, i / 6);
        ++i;
    }

    BarGraphGroup = group(QStringLiteral("Bar Graph"));
    BarGraphGroup->setObjectName(QStringLiteral("BarGraphGroup"));
    auto *bar = new QGridLayout(BarGraphGroup);
    spinRow(bar, 0, QStringLiteral("Y Axis Minimum"), u"Setup.YAxisMinimum");
    spinRow(bar, 1, QStringLiteral("Y Axis Maximum"), u"Setup.YAxisMaximum");
    spinRow(bar, 2, QStringLiteral("Y Axis Increment"), u"Setup.YAxisIncrement");
    bar->addWidget(check(QStringLiteral("Auto adjust Y Axis according to device Target"), u"Setup.AutoAdjustYAxis",
                         BarGraphGroup),
                   3, 0, 1, 3);
    BarGraphMessage = new QLabel(BarGraphGroup);
    BarGraphMessage->setObjectName(QStringLiteral("BarGraphMessage"));
    BarGraphMessage->setStyleSheet(QStringLiteral("color: red"));
    bar->addWidget(BarGraphMessage, 0, 3, 3, 1);

    // Kept for change tracking, Apply and the settings files; this program does not show them.
    for (QGroupBox *g : {DisplayOptionsGroup, StreamingSetupGroup, BarGraphGroup}) {
        into->addWidget(g);
        g->setVisible(false);
    }
}

// The HEX button is the single source for the number base; the filters, reads and writes all ask
// here, so they agree.
bool TSettingsPageSetup::hex() const { return MMHexRadio->isChecked(); }

// Setting a validator doesn't delete the one before it, so the old ones are deleted first and
// don't pile up under the edits with each switch. In HEX mode the data edit also accepts commas,
// as in 1F,02, while the address is a single number. The data edit has a validator only in HEX
// mode.
void TSettingsPageSetup::setInputFilters()
{
    static const QRegularExpression hexDigits(QStringLiteral("[0-9A-Fa-f]*"));
    static const QRegularExpression hexList(QStringLiteral("[0-9A-Fa-f,]*"));
    static const QRegularExpression digits(QStringLiteral("[0-9]*"));
    delete MMAddressEdit->validator();
    delete MMDataEdit->validator();
    MMAddressEdit->setValidator(new QRegularExpressionValidator(hex() ? hexDigits : digits, MMAddressEdit));
    MMDataEdit->setValidator(hex() ? new QRegularExpressionValidator(hexList, MMDataEdit) : nullptr);
}

// Old text would change its meaning in the other base: 10 is sixteen in HEX, and 1F isn't a
// decimal number at all. A new validator doesn't remove text already present, so the edits are
// reset here; 0 is valid in both bases.
void TSettingsPageSetup::MMDisTypeRadioClick()
{
    MMAddressEdit->setText(QStringLiteral("0"));
    MMDataEdit->clear();
    setInputFilters();
}

// Indirect access fixes the read size at 1 and locks the spin box. Going back to Memory Map
// unlocks it but leaves the 1, as the earlier size isn't kept.
void TSettingsPageSetup::MMAccessTypeRadioClick()
{
    if (MMIndirectRadio->isChecked())
        MMSizeSpin->setValue(1);
    MMSizeSpin->setEnabled(!MMIndirectRadio->isChecked());
}

// The data edit changes only when the read reports success, so a failed read leaves the earlier
// text in place.
void TSettingsPageSetup::ReadMMButtonClick()
{
    QString data;
    if (m_actions.ReadMM(MMIndirectRadio->isChecked(), MMAddressEdit->text(), hex(), MMSizeSpin->text(), &data))
        MMDataEdit->setText(data);
}

// The read size isn't passed on; a write is described by the data text alone.
void TSettingsPageSetup::WriteMMButtonClick()
{
    m_actions.WriteMM(MMIndirectRadio->isChecked(), MMAddressEdit->text(), hex(), MMDataEdit->text());
}

// Leaving engineering mode goes back to Memory Map first, since Indirect would otherwise stay in
// force behind a hidden group. That change also runs MMAccessTypeRadioClick, which unlocks the
// read size.
void TSettingsPageSetup::setEngineeringMode(bool on)
{
    if (!on)
        MMMemoryMapRadio->setChecked(true);
    MMAccessTypeGroup->setVisible(on);
}

// The boxes are found by field name used as object name, so these two strings must match the
// fields bound in buildHidden. The result isn't tested for null, which is why the boxes have to
// exist before the first call.
void TSettingsPageSetup::showBold()
{
    for (const char *name : {"Setup.BaselineView", "Setup.AutoAdjustYAxis"}) {
        auto *c = findChild<QCheckBox *>(QString::fromLatin1(name));
        QFont f = c->font();
        f.setBold(c->isChecked());
        c->setFont(f);
    }
}
