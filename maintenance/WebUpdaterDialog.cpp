/*
 * Builds the update window and its rows, and changes a row's look as its state changes. A row
 * starts as "Download" or "Install"; MakeInstallOnly turns the first into the second, SetErrorBar
 * paints a failure, ClearError goes back to the look FInstallOnly calls for, and DisableItem ends
 * the row as "Completed". Clicks leave a row as signals carrying its index, and the window reports
 * its opening and closing in the same way. No transfer or installer is started here.
 */
#include "WebUpdaterDialog.h"

#include "WebUpdateCore.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
// Backgrounds of a row that is ready to install and of a completed one; a row still to be
// downloaded is white.
const QColor InstallColour(196, 255, 196);
const QColor DisabledColour(226, 226, 226);
} // namespace

// ---- Row ----

TUpdateItemClass::TUpdateItemClass(const QString &displayName, const QString &regName, const QString &version,
                                   const QString &link, bool installOnly, bool mainGui, int index, QWidget *parent)
    : QFrame(parent), FLink(link), FRegName(regName), FDisplayName(displayName), FVersion(version), FItemIndex(index),
      FInstallOnly(installOnly), FMainGui(mainGui)
{
    setObjectName(QStringLiteral("UpdateItem%1").arg(index));
    // The children are placed by fixed coordinates, so the row must not be resized. The scroll box
    // below repeats the 637 in its minimum width; change both together.
    setFixedSize(637, 35);
    setFrameShape(QFrame::NoFrame);
    // A child widget does not paint its own background by default; without this the colours from
    // SetColour would not show.
    setAutoFillBackground(true);
    setAccessibleName(displayName + QLatin1Char(' ') + version);

    Label = new QLabel(displayName + QLatin1Char(' ') + version, this);
    Label->setObjectName(QStringLiteral("ItemLabel"));
    QFont bold = Label->font();
    bold.setBold(true);
    Label->setFont(bold);
    Label->setGeometry(8, 4, 280, 27);

    const int xs[3] = {292, 456, 588};
    for (int i = 0; i < 3; ++i) {
        Separators[i] = new QFrame(this);
        Separators[i]->setGeometry(xs[i], 4, 2, 27);
        // The lines are frames filled with their palette's Window colour, which is how DisableItem
        // can grey them later.
        Separators[i]->setAutoFillBackground(true);
        QPalette p = Separators[i]->palette();
        p.setColor(QPalette::Window, Qt::black);
        Separators[i]->setPalette(p);
    }

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ItemProgress"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(false);
    ProgressBar->setAccessibleName(displayName + QStringLiteral(" progress"));
    ProgressBar->setGeometry(300, 9, 148, 17);

    ItemButton = new QPushButton(this);
    ItemButton->setObjectName(QStringLiteral("ItemButton"));
    ItemButton->setGeometry(464, 4, 116, 27);
    OptionsButton = new QPushButton(QStringLiteral("..."), this);
    OptionsButton->setObjectName(QStringLiteral("OptionsButton"));
    OptionsButton->setAccessibleName(displayName + QStringLiteral(" options"));
    OptionsButton->setGeometry(596, 4, 34, 27);

    // An install-only row has nothing to transfer, so its bar starts full.
    ProgressBar->setValue(installOnly ? 100 : 0);
    ItemButton->setText(installOnly ? QStringLiteral("Install") : QStringLiteral("Download"));
    SetColour(installOnly ? InstallColour : QColor(Qt::white));

    // The index is read from FItemIndex at the click, not copied into the lambda, so a later
    // change of the field is respected.
    connect(ItemButton, &QPushButton::clicked, this, [this] { emit actionClicked(FItemIndex); });
    connect(OptionsButton, &QPushButton::clicked, this, [this] { emit optionsClicked(FItemIndex); });
}

void TUpdateItemClass::SetColour(const QColor &colour)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    setPalette(p);
}

// Turns the red bar on or off. The bar is filled on an error because only the filled part is
// coloured: at 0 no red would be seen. Switching the error off leaves the value at 100, so
// ClearError sets it afterwards.
void TUpdateItemClass::SetErrorBar(bool error)
{
    ProgressBar->setProperty("error", error);
    ProgressBar->setStyleSheet(error ? QStringLiteral("QProgressBar::chunk { background: rgb(220, 0, 0); }") : QString());
    if (error)
        ProgressBar->setValue(100);
}

void TUpdateItemClass::MakeInstallOnly(const QString &installFile)
{
    // From here on FLink holds the local file and the row no longer knows its download address.
    // FInstallOnly must be set too, or a later ClearError would empty the bar and paint the row
    // white.
    InstallFile = installFile;
    FLink = installFile;
    FInstallOnly = true;
    ItemButton->setText(QStringLiteral("Install"));
    ItemButton->setEnabled(true);
    ProgressBar->setValue(100);
    SetColour(InstallColour);
}

// Ends the row: both buttons are dead and neither FDownloading nor FInstallOnly remains set.
void TUpdateItemClass::DisableItem()
{
    SetColour(DisabledColour);
    QPalette p = Label->palette();
    p.setColor(QPalette::WindowText, QColor(192, 192, 192));
    Label->setPalette(p);
    for (QFrame *s : Separators) {
        QPalette sp = s->palette();
        sp.setColor(QPalette::Window, QColor(192, 192, 192));
        s->setPalette(sp);
    }
    ProgressBar->setValue(0);
    ProgressBar->setEnabled(false);
    ItemButton->setEnabled(false);
    OptionsButton->setEnabled(false);
    FDownloading = false;
    FInstallOnly = false;
    ItemButton->setText(QStringLiteral("Completed"));
}

void TUpdateItemClass::ClearError()
{
    ItemError = false;
    MD5Error = false;
    // The order matters: the error style goes first, then value and colour follow FInstallOnly. A
    // failed download goes from red 100 to white 0, a failed installation from red 100 to green
    // 100.
    SetErrorBar(false);
    ProgressBar->setValue(FInstallOnly ? 100 : 0);
    SetColour(FInstallOnly ? InstallColour : QColor(Qt::white));
}

// ---- Window ----

TWebUpdaterDialog::TWebUpdaterDialog(const TWebUpdateProfile &profile, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WebUpdaterDialog"));
    setWindowTitle(QStringLiteral("Korvan Web Updates"));
    // The program ends with its main window, whether or not this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    // setWindowFlags replaces the whole set and hides a visible window, so it is called here,
    // before the first show. The Imprinter window gets no minimise button and is fixed in size at
    // the end of the constructor.
    if (profile.Imprinter)
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    else
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    auto *layout = new QVBoxLayout(this);
    Heading = new QLabel(QStringLiteral("Available Updates"), this);
    Heading->setObjectName(QStringLiteral("Heading"));
    QFont bold = Heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    Heading->setFont(bold);
    layout->addWidget(Heading);

    InsecureLabel = new QLabel(QStringLiteral("The connection to the update server is not secure (plain http)."), this);
    InsecureLabel->setObjectName(QStringLiteral("InsecureLabel"));
    InsecureLabel->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
    // A child hidden explicitly stays hidden when its window is shown, so the warning appears only
    // once someone shows it.
    InsecureLabel->hide();
    layout->addWidget(InsecureLabel);

    ScrollBox = new QScrollArea(this);
    ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    // Lets the scroll area resize m_rows as rows are added. With the horizontal bar off, the
    // minimum width set below has to hold a whole row.
    ScrollBox->setWidgetResizable(true);
    ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; setWidget below hands it to the scroll area, which then deletes
    // it.
    m_rows = new QWidget;
    m_rows->setAutoFillBackground(true);
    QPalette white = m_rows->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_rows->setPalette(white);
    m_rowLayout = new QVBoxLayout(m_rows);
    m_rowLayout->setContentsMargins(3, 3, 3, 3);
    m_rowLayout->setSpacing(3);
    // This stretch must remain the last item: it takes the spare height and keeps a short list at
    // the top.
    m_rowLayout->addStretch(1);
    ScrollBox->setWidget(m_rows);
    // Width is one row plus the 3 pixel margins and the frame. Height is four rows of 35 with 3
    // spacing each, plus the margins: 4 * 38 + 6 = 158.
    ScrollBox->setMinimumSize(637 + 2 * 3 + 2 * ScrollBox->frameWidth(), 4 * 38 + 6);
    layout->addWidget(ScrollBox, 1);

    DontShowCheck = new QCheckBox(QStringLiteral("Don't show updates on startup"), this);
    DontShowCheck->setObjectName(QStringLiteral("DontShowCheck"));
    OnlyMainCheck = new QCheckBox(profile.OnlyMainCaption, this);
    OnlyMainCheck->setObjectName(QStringLiteral("OnlyMainCheck"));
    layout->addWidget(DontShowCheck);
    layout->addWidget(OnlyMainCheck);

    auto *buttons = new QHBoxLayout;
    DownloadAllButton = new QPushButton(QStringLiteral("&Download All"), this);
    DownloadAllButton->setObjectName(QStringLiteral("DownloadAllButton"));
    HideButton = new QPushButton(QStringLiteral("&Hide in background"), this);
    HideButton->setObjectName(QStringLiteral("HideButton"));
    buttons->addStretch(1);
    buttons->addWidget(DownloadAllButton);
    buttons->addWidget(HideButton);
    layout->addLayout(buttons);

    OptionsMenu = new QMenu(this);
    OptionsMenu->setObjectName(QStringLiteral("OptionsMenu"));
    DescriptionItem = OptionsMenu->addAction(QStringLiteral("Description"));
    OpenLocationItem = OptionsMenu->addAction(QStringLiteral("Open File Location"));

    // Ticking one of the two preferences clears the other.
    connect(DontShowCheck, &QCheckBox::toggled, this, [this](bool on) {
        // Only ticking acts. Clearing the other box fires its toggled(false), which is ignored, so
        // the two handlers cannot chase each other and both boxes may be off.
        if (on)
            OnlyMainCheck->setChecked(false);
    });
    connect(OnlyMainCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            DontShowCheck->setChecked(false);
    });
    // The size hint depends on the finished layout, so this has to come after all widgets are
    // added.
    if (profile.Imprinter)
        setFixedSize(sizeHint());
}

void TWebUpdaterDialog::AddRow(TUpdateItemClass *row)
{
    // Inserts before the trailing stretch: with only the stretch present count() is 1 and the row
    // goes to index 0, the next one to 1. Rows therefore keep the order in which they are added.
    m_rowLayout->insertWidget(m_rowLayout->count() - 1, row);
}

void TWebUpdaterDialog::closeEvent(QCloseEvent *event)
{
    // Emitted before the base class handles the event, so directly connected slots run ahead of
    // that handling.
    emit closing();
    QDialog::closeEvent(event);
}

void TWebUpdaterDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Show events also arrive when the window system restores a minimised window, so shown() can
    // come more than once per opening.
    emit shown();
}
