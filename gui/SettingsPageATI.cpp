/*
 * Lays out the ATI settings as a column of group boxes, with a row of command buttons below. The
 * spin rows and checks are bound to their fields as they are created, so the page has no code of
 * its own for reading or writing values. The buttons bypass the fields: their clicks go straight
 * to the shared actions object. They are public members, so code outside the page can reach them
 * too.
 */
#include "SettingsPageATI.h"

#include "SettingsActions.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TSettingsPageATI::TSettingsPageATI(TSettingsPageContext context, QWidget *parent)
    : TSettingsPage(context, QStringLiteral("ATI Settings"), parent)
{
    auto *layout = new QVBoxLayout(this);

    QGroupBox *atiC = group(QStringLiteral("ATI C"));
    auto *atiCGrid = new QGridLayout(atiC);
    // The 31 caps only the slider; the spin keeps the range of its field definition. The longer
    // accessible name is needed because the caption "ALP" occurs in several groups.
    spinRow(atiCGrid, 0, QStringLiteral("ALP"), u"ATI.AtiCALP", {}, 31, false, QStringLiteral("ATI C ALP"));
    layout->addWidget(atiC);

    QGroupBox *global = group(QStringLiteral("ATI C Global (nominal)"));
    auto *globalGrid = new QGridLayout(global);
    spinRow(globalGrid, 0, QStringLiteral("Trackpad"), u"AtiC.Global", {}, 31, false,
            QStringLiteral("ATI C Global (nominal) Trackpad"));
    layout->addWidget(global);

    QGroupBox *target = group(QStringLiteral("ATI Target"));
    auto *targetGrid = new QGridLayout(target);
    // A growing slider: 3000 is its usual end, and a larger value in the spin stretches it for as
    // long as that value stands.
    spinRow(targetGrid, 0, QStringLiteral("Trackpad"), u"ATI.TargetTrackpad", {}, 3000, true,
            QStringLiteral("ATI Target Trackpad"));
    spinRow(targetGrid, 1, QStringLiteral("ALP"), u"ATI.TargetALP", {}, 3000, true, QStringLiteral("ATI Target ALP"));
    layout->addWidget(target);

    QGroupBox *reati = group(QStringLiteral("ReATI"));
    auto *reatiGrid = new QGridLayout(reati);
    reatiGrid->addWidget(check(QStringLiteral("Trackpad"), u"Control.ReATITrackpad", reati,
                               QStringLiteral("ReATI Trackpad")),
                         0, 0);
    reatiGrid->addWidget(check(QStringLiteral("ALP"), u"Control.ReATIALP", reati, QStringLiteral("ReATI ALP")), 0, 1);
    auto *reatiValues = new QGridLayout;
    // The value rows get a nested grid so that their wide captions do not set the column widths of
    // the two checks above. It is added to the outer grid before any row is built, since spinRow
    // takes the parent widget from the grid.
    reatiGrid->addLayout(reatiValues, 1, 0, 1, 4);
    spinRow(reatiValues, 0, QStringLiteral("Reference Value ReATI Delta"), u"ATI.ReATIDeltaTrackpad", {}, 255);
    spinRow(reatiValues, 1, QStringLiteral("ALP Channel LTA ReATI Delta"), u"ATI.ReATIDeltaALP", {}, 255);
    // The only row here with a unit; the others leave that column empty, and the sliders still
    // align.
    spinRow(reatiValues, 2, QStringLiteral("ReATI Retry Time"), u"ATI.ReATIRetryTime", QStringLiteral("s"), 255);
    // The slider normally ends at 5000; if the field holds 6000, its maximum becomes 6000, and at
    // 5000 or below it returns to 5000.
    spinRow(reatiValues, 3, QStringLiteral("Max Counts (Count value)"), u"ATI.MaxCounts", {}, 5000, true);
    spinRow(reatiValues, 4, QStringLiteral("Min Counts Below Reference (Delta value)"), u"ATI.MinCountsBelowReference",
            {}, 255);
    layout->addWidget(reati);

    QGroupBox *limits = group(QStringLiteral("ATI Compensation Limits"));
    auto *limitsGrid = new QGridLayout(limits);
    spinRow(limitsGrid, 0, QStringLiteral("Lower Limit"), u"ATI.CompLowerLimit", {}, 255, false,
            QStringLiteral("ATI Compensation Limits Lower Limit"));
    spinRow(limitsGrid, 1, QStringLiteral("Upper Limit"), u"ATI.CompUpperLimit", {}, 255, false,
            QStringLiteral("ATI Compensation Limits Upper Limit"));
    layout->addWidget(limits);

    auto *buttons = new QHBoxLayout;
    RedoATIButton = new QPushButton(QStringLiteral("Redo ATI"), this);
    ReseedButton = new QPushButton(QStringLiteral("Reseed"), this);
    AckResetButton = new QPushButton(QStringLiteral("Acknowledge Reset"), this);
    RedoATIButton->setObjectName(QStringLiteral("RedoATIButton"));
    ReseedButton->setObjectName(QStringLiteral("ReseedButton"));
    AckResetButton->setObjectName(QStringLiteral("AckResetButton"));
    for (QPushButton *b : {RedoATIButton, ReseedButton, AckResetButton}) {
        // Without this, a push button inside a dialog may become the default one and be pressed by
        // Enter while a value is being typed.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    // Hidden explicitly, so showing the page does not bring it up; its click connection below
    // works all the same.
    AckResetButton->setVisible(false);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();

    connect(RedoATIButton, &QPushButton::clicked, &m_actions, &TSettingsActions::RedoATI);
    connect(ReseedButton, &QPushButton::clicked, &m_actions, &TSettingsActions::Reseed);
    connect(AckResetButton, &QPushButton::clicked, &m_actions, &TSettingsActions::AckReset);
}
