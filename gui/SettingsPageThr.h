#pragma once
// Thresholds & Debounce page: snap, proximity and touch thresholds, the debounce counts, and
// the warning shown while the touch set threshold is below the clear threshold.

#include "SettingsPage.h"

class QFrame;

class TSettingsPageThr : public TSettingsPage
{
    Q_OBJECT
public:
    TSettingsPageThr(TSettingsPageContext context, QWidget *parent = nullptr);

    QFrame *WarningPanel = nullptr;
    QSlider *SnapSlider = nullptr;

private:
    void showWarning();
};
