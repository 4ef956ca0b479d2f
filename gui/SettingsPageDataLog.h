#pragma once
// Data Logging page: its button is always hidden (logging has a window of its own); the page
// keeps its place in the page order.

#include "SettingsPage.h"

class TSettingsPageDataLog : public TSettingsPage
{
    Q_OBJECT
public:
    TSettingsPageDataLog(TSettingsPageContext context, QWidget *parent = nullptr);
};
