#pragma once
// Gestures page: single- and multi-finger enables (the Marlowe firmware has its own
// multi-finger panel and the "Hold Scroll" group), tap, swipe, scroll and zoom parameters
// with the two angles in degrees.

#include "SettingsPage.h"

class QGroupBox;

class TSettingsPageGestures : public TSettingsPage
{
    Q_OBJECT
public:
    TSettingsPageGestures(TSettingsPageContext context, QWidget *parent = nullptr);

    QGroupBox *MultiDefaultGroup = nullptr;
    QGroupBox *MultiMarloweGroup = nullptr;
    QGroupBox *HoldScrollGroup = nullptr;
    QLabel *SwipeAngleLabel = nullptr;
    QLabel *ScrollAngleLabel = nullptr;

    // The firmware variant decides which panels are shown.
    void showVariant();

private:
    void showAngles();
};
