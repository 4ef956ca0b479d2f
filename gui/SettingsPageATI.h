#pragma once
// ATI page: ATI C of the ALP channel, ATI targets, re-ATI deltas and limits, maximum counts,
// retry time, the global ATI C, the automatic re-ATI enables, and the redo ATI and reseed
// commands (acknowledge reset is hidden here; the main window reaches it).

#include "SettingsPage.h"

class QPushButton;

class TSettingsPageATI : public TSettingsPage
{
    Q_OBJECT
public:
    TSettingsPageATI(TSettingsPageContext context, QWidget *parent = nullptr);

    QPushButton *RedoATIButton = nullptr;
    QPushButton *ReseedButton = nullptr;
    QPushButton *AckResetButton = nullptr;
};
