/*
 * Lays out the Control page in a grid of group boxes: bound checks and radio buttons for the
 * control fields, and buttons for device commands. Field edits travel through the binder, while
 * button clicks go to the shared actions object. Two parts of the display follow state kept
 * elsewhere: the mode choices are enabled from the manual control field whenever the binder has
 * refreshed the Control array, and the suspend button takes its text from the actions object's
 * signal.
 */
#include "SettingsPageControl.h"

#include "SettingsActions.h"
#include "SettingsBinding.h"
#include "SettingsModel.h"
#include "TuningSession.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TSettingsPageControl::TSettingsPageControl(TSettingsPageContext context, QWidget *parent)
    : TSettingsPage(context, QStringLiteral("Control"), parent)
{
    auto *layout = new QGridLayout(this);

    QGroupBox *modes = group(QStringLiteral("Modes"));
    auto *modesLayout = new QVBoxLayout(modes);
    modesLayout->addWidget(check(QStringLiteral("Manual Control"), u"Control.ManualControl", modes));
    modesLayout->addWidget(note(QStringLiteral("* Enables Mode Selection"), modes));
    // Nested inside the Modes box but apart from the Manual Control check, so disabling this group
    // leaves the check usable.
    ModeSelectionGroup = group(QStringLiteral("Mode Selection"), modes);
    ModeSelectionGroup->setObjectName(QStringLiteral("ModeSelectionGroup"));
    auto *modeButtons = new QVBoxLayout(ModeSelectionGroup);
    // No values are given, so the position is the field value: Active stores 0 and LP2 stores 4.
    radios(modeButtons,
           {QStringLiteral("Active"), QStringLiteral("IdleTouch"), QStringLiteral("Idle"), QStringLiteral("LP1"),
            QStringLiteral("LP2")},
           u"Control.Mode");
    modesLayout->addWidget(ModeSelectionGroup);
    layout->addWidget(modes, 0, 0, 2, 1);

    QGroupBox *event = group(QStringLiteral("Event Mode"));
    auto *eventLayout = new QGridLayout(event);
    // Caption and field of each event check; the order here is the order on screen.
    const struct
    {
        const char *caption;
        const char16_t *field;
    } events[] = {{"Event Mode Comms", u"Control.EventModeComms"}, {"Switch Input", u"Control.EventSwitchInput"},
                  {"Gestures", u"Control.EventGestures"},          {"Tracking", u"Control.EventTracking"},
                  {"Re-ATI", u"Control.EventReATI"},               {"ALP Prox", u"Control.EventALPProx"},
                  {"Snap", u"Control.EventSnap"},                  {"Touch", u"Control.EventTouch"},
                  {"Prox", u"Control.EventProx"}};
    int i = 0;
    for (const auto &e : events) {
        const QString caption = QString::fromLatin1(e.caption);
        // Fills two columns row by row: entry 5, "ALP Prox", lands in row 2, column 1, and entry
        // 8, "Prox", in row 4, column 0.
        eventLayout->addWidget(check(caption, e.field, event, QStringLiteral("Event Mode ") + caption), i / 2, i % 2);
        ++i;
    }
    layout->addWidget(event, 0, 1);

    QGroupBox *other = group(QStringLiteral("Other"));
    auto *otherLayout = new QVBoxLayout(other);
    otherLayout->addWidget(check(QStringLiteral("Enable switch input"), u"Control.EnableSwitchInput", other));
    auto *polarity = new QHBoxLayout;
    // Attached before the radio buttons are made, because they take their parent widget from the
    // layout.
    otherLayout->addLayout(polarity);
    // The values run against the positions: the first button, Active High, stores 1 and the second
    // stores 0.
    radios(polarity, {QStringLiteral("Active High"), QStringLiteral("Active Low")}, u"Control.SwitchActiveHigh", {1, 0});
    otherLayout->addWidget(check(QStringLiteral("Watchdog Timer"), u"Control.WatchdogTimer", other));
    layout->addWidget(other, 1, 1);

    QGroupBox *startup = group(QStringLiteral("Auto Startup"));
    auto *startupLayout = new QVBoxLayout(startup);
    startupLayout->addWidget(check(QStringLiteral("Setup Complete"), u"Control.SetupComplete", startup));
    layout->addWidget(startup, 2, 0);

    QGroupBox *device = group(QStringLiteral("Device"));
    auto *deviceLayout = new QGridLayout(device);
    SuspendButton = new QPushButton(QStringLiteral("Suspend"), device);
    SWResetButton = new QPushButton(QStringLiteral("Software Reset"), device);
    VersionButton = new QPushButton(QStringLiteral("Korvan Version"), device);
    CheckBLButton = new QPushButton(QStringLiteral("Check Bootloader"), device);
    SuspendButton->setObjectName(QStringLiteral("SuspendButton"));
    SWResetButton->setObjectName(QStringLiteral("SWResetButton"));
    VersionButton->setObjectName(QStringLiteral("VersionButton"));
    CheckBLButton->setObjectName(QStringLiteral("CheckBLButton"));
    i = 0;
    for (QPushButton *b : {SuspendButton, SWResetButton, VersionButton, CheckBLButton}) {
        b->setAutoDefault(false);
        deviceLayout->addWidget(b, i / 2, i % 2);
        ++i;
    }
    layout->addWidget(device, 2, 1);
    layout->setRowStretch(3, 1);

    // Suspend goes through a method of the page because the click must first be turned into
    // suspend or wake; the other buttons need no argument and connect directly.
    connect(SuspendButton, &QPushButton::clicked, this, &TSettingsPageControl::SuspendButtonClick);
    connect(SWResetButton, &QPushButton::clicked, &m_actions, &TSettingsActions::SoftwareReset);
    connect(VersionButton, &QPushButton::clicked, &m_actions, &TSettingsActions::CheckVersion);
    connect(CheckBLButton, &QPushButton::clicked, &m_actions, &TSettingsActions::CheckBootloader);
    // The text changes when the actions object reports the new state, not on the click, so a
    // request that changes nothing leaves the button as it was.
    connect(&m_actions, &TSettingsActions::suspendedChanged, this, [this](bool suspended) {
        SuspendButton->setText(suspended ? QStringLiteral("Wake") : QStringLiteral("Suspend"));
        SuspendButton->setAccessibleName(SuspendButton->text());
    });
    connect(&m_binder, &TFieldBinder::refreshed, this, [this](TSettingsArray a) {
        if (a == TSettingsArray::Control)
            showManual();
    });
    // Binding a control shows its value without emitting refreshed, so the first state has to be
    // set here.
    showManual();
}

// Asks for the opposite of the current state: while FSuspended is true, the click passes false,
// which wakes the device.
void TSettingsPageControl::SuspendButtonClick() { m_actions.Suspend(!m_actions.FSuspended); }

void TSettingsPageControl::showManual()
{
    // Only a value of exactly 1 enables the modes; 0 or a negative result disables the whole
    // group, radio buttons included.
    ModeSelectionGroup->setEnabled(m_session.Settings.Field(u"Control.ManualControl") == 1);
}
