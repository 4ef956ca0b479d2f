/*
 * Provides an empty, margin-free container that fills the page, ready to take the channel editor.
 */
#include "SettingsPageChannels.h"

#include <QVBoxLayout>

TSettingsPageChannels::TSettingsPageChannels(TSettingsPageContext context, QWidget *parent)
    : TSettingsPage(context, QStringLiteral("Channel Settings"), parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ChannelsPageGrid = new QWidget(this);
    ChannelsPageGrid->setObjectName(QStringLiteral("ChannelsPageGrid"));
    ChannelsPageGrid->setAccessibleName(QStringLiteral("Channel Settings"));
    // Constructing the layout with the widget installs it, so layout() on the next line is not
    // null.
    new QVBoxLayout(ChannelsPageGrid);
    ChannelsPageGrid->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ChannelsPageGrid, 1);
}
