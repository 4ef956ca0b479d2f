#pragma once
// Channels page ("Channel Settings"): holds the channel matrix editor, which is placed into
// ChannelsPageGrid.

#include "SettingsPage.h"

class TSettingsPageChannels : public TSettingsPage
{
    Q_OBJECT
public:
    TSettingsPageChannels(TSettingsPageContext context, QWidget *parent = nullptr);

    QWidget *ChannelsPageGrid = nullptr;
};
