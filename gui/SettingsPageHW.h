#pragma once
// Hardware page ("Prox Hardware Settings"): global options and the trackpad and ALP
// hardware set-up (clock, dead-time, stabilise time, bias, VTrip, up and pass lengths).

#include "SettingsPage.h"

class TSettingsPageHW : public TSettingsPage
{
    Q_OBJECT
public:
    TSettingsPageHW(TSettingsPageContext context, QWidget *parent = nullptr);

private:
    QGroupBox *setupGroup(const QString &caption, bool alp);
};
