/*
 * Builds the gestures page out of group boxes whose check boxes and spin rows are each tied to a
 * named settings field. The constructor lays out both versions of the multi-finger enables, then
 * calls showAngles and showVariant to bring the page to its starting state. From then on, a
 * refresh of the Gesture array makes the binder signal call showAngles, which turns the two stored
 * angle values into text. showVariant reads the variant from the session settings and switches
 * whole groups on or off, so every group has to exist before it runs.
 */
#include "SettingsPageGestures.h"

#include "SettingsBinding.h"
#include "SettingsModel.h"
#include "TuningSession.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

TSettingsPageGestures::TSettingsPageGestures(TSettingsPageContext context, QWidget *parent)
    : TSettingsPage(context, QStringLiteral("Gestures"), parent)
{
    auto *layout = new QGridLayout(this);

    QGroupBox *single = group(QStringLiteral("Single Finger Gestures"));
    auto *singleLayout = new QGridLayout(single);
    // Caption and field name stay together in one row, so an entry can be moved without binding a
    // box to the wrong field. The order fills two columns from left to right: the sixth entry,
    // Swipe Y-, has i = 5 and lands in row 2, column 1.
    const struct
    {
        const char *caption;
        const char16_t *field;
    } singles[] = {{"Single Tap", u"Gesture.SingleTap"}, {"Press and Hold", u"Gesture.PressAndHold"},
                   {"Swipe X-", u"Gesture.SwipeXNeg"},   {"Swipe X+", u"Gesture.SwipeXPos"},
                   {"Swipe Y+", u"Gesture.SwipeYPos"},   {"Swipe Y-", u"Gesture.SwipeYNeg"}};
    int i = 0;
    for (const auto &c : singles) {
        singleLayout->addWidget(check(QString::fromLatin1(c.caption), c.field, single), i / 2, i % 2);
        ++i;
    }
    layout->addWidget(single, 0, 0);

    MultiDefaultGroup = group(QStringLiteral("Multi- Finger Gestures"));
    MultiDefaultGroup->setObjectName(QStringLiteral("MultiDefaultGroup"));
    auto *multi = new QVBoxLayout(MultiDefaultGroup);
    multi->addWidget(check(QStringLiteral("Two Finger Tap"), u"Gesture.TwoFingerTap", MultiDefaultGroup));
    multi->addWidget(check(QStringLiteral("Two Finger Scroll"), u"Gesture.TwoFingerScroll", MultiDefaultGroup));
    multi->addWidget(check(QStringLiteral("Zoom"), u"Gesture.Zoom", MultiDefaultGroup));
    layout->addWidget(MultiDefaultGroup, 0, 1);

    // This group takes the same grid cell as MultiDefaultGroup, row 0 and column 1. The two would
    // overlap if both were visible, so showVariant must keep exactly one of them shown.
    MultiMarloweGroup = group(QStringLiteral("Multi- Finger Gestures"));
    MultiMarloweGroup->setObjectName(QStringLiteral("MultiMarloweGroup"));
    auto *marlowe = new QVBoxLayout(MultiMarloweGroup);
    marlowe->addWidget(check(QStringLiteral("Two Finger Tap"), u"Gesture.MarloweTwoFingerTap", MultiMarloweGroup));
    marlowe->addWidget(check(QStringLiteral("Zoom"), u"Gesture.MarloweZoom", MultiMarloweGroup));
    marlowe->addWidget(check(QStringLiteral("Vertivcal Scroll"), u"Gesture.MarloweVerticalScroll", MultiMarloweGroup));
    marlowe->addWidget(
        check(QStringLiteral("Horizontal Scroll"), u"Gesture.MarloweHorizontalScroll", MultiMarloweGroup));
    layout->addWidget(MultiMarloweGroup, 0, 1);

    QGroupBox *tap = group(QStringLiteral("Tap Options"));
    auto *tapGrid = new QGridLayout(tap);
    const QString ms = QStringLiteral("ms"), px = QStringLiteral("pixels"), tan = QStringLiteral("[64*tan(deg)]");
    spinRow(tapGrid, 0, QStringLiteral("Tap Time"), u"Gesture.TapTime", ms);
    spinRow(tapGrid, 1, QStringLiteral("Tap Distance"), u"Gesture.TapDistance", px);
    spinRow(tapGrid, 2, QStringLiteral("Hold Time"), u"Gesture.HoldTime", ms);
    spinRow(tapGrid, 3, QStringLiteral("Swipe Initial Time"), u"Gesture.SwipeInitialTime", ms);
    spinRow(tapGrid, 4, QStringLiteral("Swipe Initial Distance"), u"Gesture.SwipeInitialDistance", px);
    spinRow(tapGrid, 5, QStringLiteral("Swipe Consecutive Time"), u"Gesture.SwipeConsecutiveTime", ms);
    spinRow(tapGrid, 6, QStringLiteral("Swipe Consecutive Distance"), u"Gesture.SwipeConsecutiveDistance", px);
    spinRow(tapGrid, 7, QStringLiteral("Swipe Angle"), u"Gesture.SwipeAngle", tan);
    // The label goes into column 3 of row 7, the row given to the Swipe Angle spin row above. If
    // that row moves, the label has to move with it; the Scroll Angle label depends on row 1 of
    // its own grid in the same way.
    SwipeAngleLabel = new QLabel(tap);
    SwipeAngleLabel->setObjectName(QStringLiteral("SwipeAngleLabel"));
    tapGrid->addWidget(SwipeAngleLabel, 7, 3);
    layout->addWidget(tap, 1, 0);

    QGroupBox *multiValues = group(QStringLiteral("Multi- Finger Gestures"));
    auto *multiGrid = new QGridLayout(multiValues);
    spinRow(multiGrid, 0, QStringLiteral("Scroll Initial Distance"), u"Gesture.ScrollInitialDistance", px);
    spinRow(multiGrid, 1, QStringLiteral("Scroll Angle"), u"Gesture.ScrollAngle", tan);
    ScrollAngleLabel = new QLabel(multiValues);
    ScrollAngleLabel->setObjectName(QStringLiteral("ScrollAngleLabel"));
    multiGrid->addWidget(ScrollAngleLabel, 1, 3);
    spinRow(multiGrid, 2, QStringLiteral("Zoom Initial Distance"), u"Gesture.ZoomInitialDistance", px);
    spinRow(multiGrid, 3, QStringLiteral("Zoom Consecutive Distance"), u"Gesture.ZoomConsecutiveDistance", px);
    layout->addWidget(multiValues, 1, 1);

    HoldScrollGroup = group(QStringLiteral("Hold Scroll"));
    HoldScrollGroup->setObjectName(QStringLiteral("HoldScrollGroup"));
    auto *hold = new QGridLayout(HoldScrollGroup);
    // The hold time belongs to the XY fields, not to the Gesture fields like the boxes below it.
    // Tap Options already has a row captioned Hold Time, so the longer text passed last tells the
    // two apart.
    spinRow(hold, 0, QStringLiteral("Hold Time"), u"XY.HoldScrollTime", ms, -1, false,
            QStringLiteral("Hold Scroll Hold Time"));
    const struct
    {
        const char *caption;
        const char16_t *field;
    } directions[] = {{"Scroll X-", u"Gesture.HoldScrollXNeg"},
                      {"Scroll X+", u"Gesture.HoldScrollXPos"},
                      {"Scroll Y+", u"Gesture.HoldScrollYPos"},
                      {"Scroll Y-", u"Gesture.HoldScrollYNeg"}};
    i = 0;
    for (const auto &d : directions) {
        // Row 0 holds the hold time, hence the offset of one: Scroll Y- has i = 3 and goes to row
        // 2, column 1.
        hold->addWidget(check(QString::fromLatin1(d.caption), d.field, HoldScrollGroup), 1 + i / 2, i % 2);
        ++i;
    }
    layout->addWidget(HoldScrollGroup, 2, 0);
    // Row 3 is empty and takes up the spare height, which keeps the groups together at the top.
    layout->setRowStretch(3, 1);

    // Both angle fields belong to the Gesture array, so refreshes of other arrays need no new
    // text.
    connect(&m_binder, &TFieldBinder::refreshed, this, [this](TSettingsArray a) {
        if (a == TSettingsArray::Gesture)
            showAngles();
    });
    showAngles();
    showVariant();
}

// The variant is read afresh on each call and nothing here listens for a change of it, so a caller
// that changes the variant has to call this again. Hiding a group leaves its widgets in place.
void TSettingsPageGestures::showVariant()
{
    const bool marlowe = m_session.Settings.Variant().Marlowe;
    MultiDefaultGroup->setVisible(!marlowe);
    MultiMarloweGroup->setVisible(marlowe);
    HoldScrollGroup->setVisible(marlowe);
}

// The angles come from the settings model and not from the spin boxes, so the text matches the
// stored value.
void TSettingsPageGestures::showAngles()
{
    const TSettingsModel &s = m_session.Settings;
    SwipeAngleLabel->setText(FieldCodecs::AngleText(s.Field(u"Gesture.SwipeAngle")));
    ScrollAngleLabel->setText(FieldCodecs::AngleText(s.Field(u"Gesture.ScrollAngle")));
}
