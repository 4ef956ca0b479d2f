/*
 * Builds a page of XY settings, most of them check boxes and spins tied to the model by field
 * name. The palm time-out also gets a computed text, renewed when the binder reports a refresh of
 * the XY array. The four corner boxes at the bottom are different: they bypass the binder, and
 * setOrigin keeps their state in m_origin and announces a change through drawingOriginChanged.
 */
#include "SettingsPageXY.h"

#include "SettingsBinding.h"
#include "SettingsModel.h"
#include "TuningSession.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

TSettingsPageXY::TSettingsPageXY(TSettingsPageContext context, QWidget *parent)
    : TSettingsPage(context, QStringLiteral("XY Settings"), parent)
{
    auto *layout = new QVBoxLayout(this);

    QGroupBox *config = group(QStringLiteral("XY Configuration"));
    auto *configLayout = new QHBoxLayout(config);
    configLayout->addWidget(check(QStringLiteral("Flip X"), u"XY.FlipX", config));
    configLayout->addWidget(check(QStringLiteral("Flip Y"), u"XY.FlipY", config));
    configLayout->addWidget(check(QStringLiteral("Switch XY"), u"XY.SwitchXY", config));
    configLayout->addWidget(check(QStringLiteral("Palm Reject"), u"XY.PalmReject", config));
    layout->addWidget(config);

    QGroupBox *values = group(QStringLiteral("XY Values"));
    auto *grid = new QGridLayout(values);
    spinRow(grid, 0, QStringLiteral("Total Multitouches"), u"XY.TotalMultitouches");
    spinRow(grid, 1, QStringLiteral("Multitouch Split Factor"), u"XY.SplitFactor");
    spinRow(grid, 2, QStringLiteral("Palm Rejection Threshold"), u"XY.PalmThreshold");
    // The field counts steps of 32 ms, so the label made next shows the converted time on the same
    // row.
    spinRow(grid, 3, QStringLiteral("Palm Rejection Timeout"), u"XY.PalmTimeout", QStringLiteral("[x32ms]"));
    PalmTimeoutLabel = new QLabel(values);
    PalmTimeoutLabel->setObjectName(QStringLiteral("PalmTimeoutLabel"));
    grid->addWidget(PalmTimeoutLabel, 3, 3);
    spinRow(grid, 4, QStringLiteral("X Resolution"), u"XY.XResolution", QStringLiteral("pixels"));
    spinRow(grid, 5, QStringLiteral("Y Resolution"), u"XY.YResolution", QStringLiteral("pixels"));
    spinRow(grid, 6, QStringLiteral("Stationary Touch Movement Threshold"), u"XY.StationaryThreshold",
            QStringLiteral("pixels"));
    layout->addWidget(values);

    QGroupBox *origin = group(QStringLiteral("Software Drawing Convention"));
    auto *originGrid = new QGridLayout(origin);
    // Both arrays follow the order of TCorner, because the loop index is cast to that type.
    const char *names[] = {"OriginLeftTop", "OriginRightTop", "OriginLeftBottom", "OriginRightBottom"};
    const char *accessible[] = {"Origin left top", "Origin right top", "Origin left bottom", "Origin right bottom"};
    for (int i = 0; i < 4; ++i) {
        m_corners[i] = new QCheckBox(i % 2 ? QStringLiteral(" (0,0)") : QStringLiteral("(0,0)"), origin);
        m_corners[i]->setObjectName(QString::fromLatin1(names[i]));
        m_corners[i]->setAccessibleName(QString::fromLatin1(accessible[i]));
        // Odd indexes go right and indexes from 2 go to the bottom: 1 lands in row 0, column 2,
        // and 2 in row 2, column 0. Row 1, column 1 stays free for the picture.
        originGrid->addWidget(m_corners[i], i / 2 * 2, i % 2 * 2, i % 2 ? Qt::AlignRight : Qt::AlignLeft);
        // The clicked signal comes from the user and not from setChecked, so setOrigin can set all
        // four boxes without calling itself again.
        connect(m_corners[i], &QCheckBox::clicked, this, [this, i] { setOrigin(TCorner(i)); });
    }
    auto *picture = new QFrame(origin);
    picture->setFrameShape(QFrame::Box);
    picture->setMinimumSize(120, 60);
    originGrid->addWidget(picture, 1, 1);
    originGrid->addWidget(note(QStringLiteral("Note: This is NOT an on-chip setting, this is purely for XY display "
                                              "purposes. X and Y values are left unchanged."),
                               origin),
                          3, 0, 1, 3);
    layout->addWidget(origin);
    layout->addStretch();
    // This only ticks the first box; m_origin already is LeftTop, so no signal goes out.
    setOrigin(LeftTop);

    connect(&m_binder, &TFieldBinder::refreshed, this, [this](TSettingsArray a) {
        if (a == TSettingsArray::XY)
            PalmTimeoutLabel->setText(FieldCodecs::PalmTimeoutText(m_session.Settings.Field(u"XY.PalmTimeout")));
    });
    // Gives the label its first text, before any refresh has been reported.
    PalmTimeoutLabel->setText(FieldCodecs::PalmTimeoutText(m_session.Settings.Field(u"XY.PalmTimeout")));
}

// Qt has already toggled a clicked box when this runs, so setting all four again is what restores
// the tick of the current corner.
void TSettingsPageXY::setOrigin(TCorner corner)
{
    // Exactly one corner is ticked; clicking the ticked one leaves it ticked.
    for (int i = 0; i < 4; ++i)
        m_corners[i]->setChecked(i == corner);
    // Clicking the current corner emits nothing. The member is stored before the signal, so a
    // receiver that calls DrawingOrigin gets the new corner.
    if (corner != m_origin) {
        m_origin = corner;
        emit drawingOriginChanged(corner);
    }
}
