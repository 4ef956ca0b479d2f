/*
 * Builds a small fixed-size dialog: centred labels stacked above a row of buttons. The renderer
 * label and the update button exist from the start but stay hidden, so the owner can reveal them
 * later without rebuilding the layout.
 */
#include "AboutDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TAboutDialog::TAboutDialog(const QString &programName, const QString &version, const QString &webAddress,
                           QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(QStringLiteral("About"));
    // setWindowFlags replaces the window type too, so Qt::Dialog has to be named again along with
    // the title bar and close button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    auto *layout = new QVBoxLayout(this);
    NameLabel = new QLabel(programName, this);
    NameLabel->setObjectName(QStringLiteral("NameLabel"));
    QFont big = NameLabel->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    NameLabel->setFont(big);
    VersionLabel = new QLabel(QStringLiteral("Version ") + version, this);
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
    // Both %1 marks take the same text, once as link target and once as visible label. Escaping
    // keeps characters such as & or quotes from breaking the markup.
    LinkLabel = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(webAddress.toHtmlEscaped()), this);
    LinkLabel->setObjectName(QStringLiteral("LinkLabel"));
    LinkLabel->setTextFormat(Qt::RichText);
    LinkLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
    LinkLabel->setOpenExternalLinks(true);
    // Gives screen readers the plain address instead of the HTML.
    LinkLabel->setAccessibleName(webAddress);
    RendererLabel = new QLabel(this);
    RendererLabel->setObjectName(QStringLiteral("RendererLabel"));
    RendererLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    RendererLabel->hide();
    for (QLabel *l : {NameLabel, VersionLabel, LinkLabel, RendererLabel})
        layout->addWidget(l, 0, Qt::AlignHCenter);
    layout->addSpacing(12);

    auto *buttons = new QHBoxLayout;
    CheckUpdatesButton = new QPushButton(QStringLiteral("&Check For Updates"), this);
    CheckUpdatesButton->setObjectName(QStringLiteral("CheckUpdatesButton"));
    // Buttons in a QDialog are auto-default, so this one would take over the Enter key when
    // focused; OK is to keep it.
    CheckUpdatesButton->setAutoDefault(false);
    CheckUpdatesButton->hide();
    OkButton = new QPushButton(QStringLiteral("OK"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    buttons->addWidget(CheckUpdatesButton);
    buttons->addStretch(1);
    buttons->addWidget(OkButton);
    layout->addLayout(buttons);
    // Ties the dialog to its size hint: the user cannot resize it, yet it grows when a hidden
    // label or button is shown.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CheckUpdatesButton, &QPushButton::clicked, this, [this] {
        // The dialog is closed before the signal goes out, so windows opened by a receiver do not
        // compete with it.
        accept();
        emit checkForUpdates();
    });
}

void TAboutDialog::SetRenderer(const QString &renderer, bool software)
{
    RendererLabel->setText(QStringLiteral("Graphics: ") + renderer
                           + (software ? QStringLiteral(" (software rendering)") : QString()));
    RendererLabel->show();
}
