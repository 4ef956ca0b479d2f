#pragma once
// Engineering page: the command log and the "Some Data Missed" notice.

#include "SettingsPage.h"

class QPushButton;

class TSettingsPageEngineering : public TSettingsPage
{
    Q_OBJECT
public:
    TSettingsPageEngineering(TSettingsPageContext context, QWidget *parent = nullptr);

    QPushButton *ShowSendCommandsButton = nullptr;
    QPushButton *DataMissLabel = nullptr; // a label the engineer clicks away

    void showDataMissed(bool missed);

signals:
    void showSendCommands();
};
