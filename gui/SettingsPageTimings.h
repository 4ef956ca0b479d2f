#pragma once
// Timings & Report Rates page: report periods with their rates in Hz, mode time-outs (the
// Idle one never 255, LP1 in minutes and seconds), reference update, snap and RDY time-outs.

#include "SettingsPage.h"

class TSettingsPageTimings : public TSettingsPage
{
    Q_OBJECT
public:
    TSettingsPageTimings(TSettingsPageContext context, QWidget *parent = nullptr);

    QLabel *RateLabels[5] = {};
    QLabel *LP1TimeoutLabel = nullptr;

private:
    void showDerived();
};
