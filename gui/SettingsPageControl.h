#pragma once
// Control page: mode selection under manual control, event-mode options, switch input,
// watchdog, "Setup Complete", and the device actions (suspend and wake, software reset,
// version and bootloader checks).

#include "SettingsPage.h"

class QButtonGroup;
class QGroupBox;
class QPushButton;

class TSettingsPageControl : public TSettingsPage
{
    Q_OBJECT
public:
    TSettingsPageControl(TSettingsPageContext context, QWidget *parent = nullptr);

    QGroupBox *ModeSelectionGroup = nullptr;
    QPushButton *SuspendButton = nullptr;
    QPushButton *SWResetButton = nullptr;
    QPushButton *VersionButton = nullptr;
    QPushButton *CheckBLButton = nullptr;

    void SuspendButtonClick();

private:
    void showManual();
};
