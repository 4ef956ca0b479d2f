/*
 * Builds the setup dialog in code and keeps its widgets a picture of m_setup. User actions are
 * passed to m_setup, and its changed signal runs Show, which rewrites the widgets from its fields.
 * Those writes would look like user input, so m_showing and signal blockers hold them back from
 * the handlers. Open refreshes the list before the window appears, and reject lets m_setup refuse
 * or learn of the closing.
 */
#include "CtSetupForm.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// The parent owns the field. Read-only rather than disabled keeps the text selectable for copying.
QLineEdit *ReadOnlyField(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    return e;
}

// Works on a copy of the widget's palette, so roles other than these two keep their colours. A
// label does not fill its background by itself, so without the auto-fill the back colour would not
// appear.
void Paint(QWidget *w, const QColor &back, const QColor &text)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, back);
    p.setColor(QPalette::WindowText, text);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}
} // namespace

TCtSetupForm::TCtSetupForm(TKorvanHidTool &tool, QWidget *parent)
    : QDialog(parent), m_setup(tool)
{
    setObjectName(QStringLiteral("CtSetupForm"));
    setWindowTitle(QStringLiteral("Configuration Tool Setup"));
    m_setup.DialogParent = this;

    auto *listCaption = new QLabel(QStringLiteral("Configuration &tools:"), this);
    CTList = new QListWidget(this);
    CTList->setObjectName(QStringLiteral("CTList"));
    CTList->setAccessibleName(QStringLiteral("Configuration tools"));
    CTList->setAccessibleDescription(QStringLiteral("The checked configuration tool is the one in use"));
    // The caption's mnemonic moves the focus to its buddy, as a label cannot take it.
    listCaption->setBuddy(CTList);

    auto *details = new QGroupBox(QStringLiteral("Details"), this);
    details->setObjectName(QStringLiteral("DetailsGroup"));
    NameLabel = new QLabel(QStringLiteral("N/A"), details);
    NameLabel->setObjectName(QStringLiteral("NameLabel"));
    QFont bold = NameLabel->font();
    bold.setBold(true);
    NameLabel->setFont(bold);
    FirmwareEdit = ReadOnlyField(details, "FirmwareEdit");
    BuildEdit = ReadOnlyField(details, "BuildEdit");
    ReleaseEdit = ReadOnlyField(details, "ReleaseEdit");
    SerialEdit = ReadOnlyField(details, "SerialEdit");
    IDSpin = new QSpinBox(details);
    IDSpin->setObjectName(QStringLiteral("IDSpin"));
    // A value outside 0 to 15 is clamped by the spin box, whether typed or set by Show.
    IDSpin->setRange(0, 15);
    // One CT ID is sent when the value is complete, not one per keystroke.
    IDSpin->setKeyboardTracking(false);
    auto *form = new QFormLayout(details);
    form->addRow(NameLabel);
    form->addRow(QStringLiteral("Firmware &Version :"), FirmwareEdit);
    form->addRow(QStringLiteral("&Build :"), BuildEdit);
    form->addRow(QStringLiteral("&Release :"), ReleaseEdit);
    form->addRow(QStringLiteral("S&erial :"), SerialEdit);
    form->addRow(QStringLiteral("&ID :"), IDSpin);

    UpdatePanel = new QWidget(this);
    UpdatePanel->setObjectName(QStringLiteral("UpdatePanel"));
    UpdateButton = new QPushButton(QStringLiteral("&Update to latest version"), UpdatePanel);
    UpdateButton->setObjectName(QStringLiteral("UpdateButton"));
    PreferredLabel = new QLabel(UpdatePanel);
    PreferredLabel->setObjectName(QStringLiteral("PreferredLabel"));
    PreferredLabel->setAlignment(Qt::AlignCenter);
    PreferredLabel->setAccessibleDescription(QStringLiteral("Firmware the update installs"));
    CustomButton = new QPushButton(QStringLiteral("&Load custom firmware file..."), UpdatePanel);
    CustomButton->setObjectName(QStringLiteral("CustomButton"));
    // Stays hidden until SetEngineering or ToggleCustomButton shows it.
    CustomButton->setVisible(false);
    auto *update = new QVBoxLayout(UpdatePanel);
    update->setContentsMargins(0, 0, 0, 0);
    update->addWidget(UpdateButton);
    update->addWidget(PreferredLabel);
    update->addWidget(CustomButton);

    CloseButton = new QPushButton(QStringLiteral("&Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    // Buttons in a QDialog are auto-default, so Enter pressed to complete the ID would also click
    // one of them. Turning this off for all three prevents an accidental close or update.
    CloseButton->setAutoDefault(false);
    UpdateButton->setAutoDefault(false);
    CustomButton->setAutoDefault(false);

    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setFrameShape(QFrame::StyledPanel);
    StatusLabel->setMargin(3);
    // The verdict is the name a screen reader reads; what it is about goes beside it.
    StatusLabel->setAccessibleDescription(QStringLiteral("Firmware status"));

    auto *left = new QVBoxLayout;
    left->addWidget(listCaption);
    left->addWidget(CTList, 1);
    auto *right = new QVBoxLayout;
    right->addWidget(details);
    right->addWidget(UpdatePanel);
    right->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CloseButton);
    right->addLayout(buttons);
    auto *body = new QHBoxLayout;
    body->addLayout(left, 1);
    body->addLayout(right, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addWidget(StatusLabel);

    // The chain follows the order of work: choose a tool, set its ID, update, close.
    setTabOrder(CTList, IDSpin);
    setTabOrder(IDSpin, UpdateButton);
    setTabOrder(UpdateButton, CustomButton);
    setTabOrder(CustomButton, CloseButton);

    connect(&m_setup, &TCtSetup::changed, this, &TCtSetupForm::Show);
    // The row is -1 when the list has no current item, and there are no details to fetch then.
    connect(CTList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_showing && row >= 0)
            m_setup.UpdateDetails(row);
    });
    connect(CTList, &QListWidget::itemChanged, this, &TCtSetupForm::itemChanged);
    connect(IDSpin, &QSpinBox::valueChanged, this, [this](int id) {
        if (!m_showing)
            m_setup.SetCtId(id);
    });
    connect(UpdateButton, &QPushButton::clicked, &m_setup, &TCtSetup::UpdateButtonClick);
    connect(CustomButton, &QPushButton::clicked, &m_setup, &TCtSetup::CustomButtonClick);
    // The button takes the same path as Escape, so CloseQuery is asked here too.
    connect(CloseButton, &QPushButton::clicked, this, &TCtSetupForm::reject);

    resize(560, 340);
    // Fills the widgets once from the initial state, before any changed signal has arrived.
    Show();
}

// Redraws everything from m_setup and decides nothing itself. Not to be confused with QWidget's
// show(), which makes the window visible.
void TCtSetupForm::Show()
{
    m_showing = true;
    // Clearing, checking and selecting below would otherwise emit itemChanged and
    // currentRowChanged for changes the user did not make.
    const QSignalBlocker list(CTList);
    const TCtSetup &s = m_setup;
    // Items are rebuilt when the number of names differs; with an equal count they are reused and
    // the loop below brings their texts up to date.
    if (CTList->count() != s.Names.size()) {
        CTList->clear();
        for (const QString &n : s.Names) {
            auto *item = new QListWidgetItem(n, CTList);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        }
    }
    for (int i = 0; i < CTList->count(); ++i) {
        QListWidgetItem *item = CTList->item(i);
        item->setText(s.Names.value(i));
        // At most one row is checked, and none when FCheckedItem lies outside the list.
        item->setCheckState(i == s.FCheckedItem ? Qt::Checked : Qt::Unchecked);
    }
    // A negative row leaves the list without a current item.
    CTList->setCurrentRow(s.FSelectedItem);

    NameLabel->setText(s.ShownName);
    // With nothing selected the fields are emptied, because Details may not belong to any listed
    // tool.
    const bool shown = s.FSelectedItem >= 0;
    FirmwareEdit->setText(shown ? s.Details.VersionText : QString());
    BuildEdit->setText(shown ? s.Details.BuildText : QString());
    ReleaseEdit->setText(shown ? s.Details.ReleaseText : QString());
    SerialEdit->setText(shown ? s.ShownSerial : QString());
    {
        // setValue emits valueChanged, which must not send the shown ID back to the tool as a new
        // one.
        const QSignalBlocker spin(IDSpin);
        IDSpin->setValue(s.ShownCtId);
    }
    IDSpin->setEnabled(shown);
    UpdatePanel->setVisible(s.UpdateAreaVisible);
    UpdateButton->setEnabled(s.Details.UpdateEnabled);
    PreferredLabel->setText(s.Details.PreferredText);

    if (shown && s.Details.Judged) {
        const TCtVerdictStyle &style = CtSetupVerdict::Style(s.Details.Verdict);
        StatusLabel->setText(style.Status);
        Paint(StatusLabel, style.StatusBack, style.StatusText);
    } else {
        // Undoes what Paint did as well as the text, or the previous verdict's colour would stay
        // behind an empty status bar.
        StatusLabel->clear();
        StatusLabel->setAutoFillBackground(false);
        StatusLabel->setPalette(QPalette());
    }
    m_showing = false;
}

// Makes the check boxes act as a single choice. Checking a row reports it; unchecking matters only
// for the row in use. With row 2 in use, unchecking it calls UncheckAll, while an uncheck of
// another row is ignored.
void TCtSetupForm::itemChanged(QListWidgetItem *item)
{
    if (m_showing)
        return;
    const int row = CTList->row(item);
    if (item->checkState() == Qt::Checked)
        m_setup.CheckItem(row);
    else if (row == m_setup.FCheckedItem)
        m_setup.UncheckAll();
}

// Sets the mode in m_setup together with the button, whereas ToggleCustomButton leaves the mode
// alone.
void TCtSetupForm::SetEngineering(bool on)
{
    m_setup.Engineering = on;
    CustomButton->setVisible(on);
}

// isHidden reads the button's own setting. isVisible would also be false while the window or
// UpdatePanel is hidden, and the toggle would then go the wrong way.
void TCtSetupForm::ToggleCustomButton() { CustomButton->setVisible(CustomButton->isHidden()); }

void TCtSetupForm::Open()
{
    // Refreshing first means the window does not appear with an old list. Raising and activating
    // matter when it is already open behind others.
    m_setup.UpdateList();
    show();
    raise();
    activateWindow();
}

void TCtSetupForm::reject()
{
    // Returning without calling the base class keeps the dialog open. Closed runs only once the
    // closing is settled, and before the window hides.
    if (!m_setup.CloseQuery())
        return;
    m_setup.Closed();
    QDialog::reject();
}
