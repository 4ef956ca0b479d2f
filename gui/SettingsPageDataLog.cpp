/*
 * Builds the Data Logging page with an empty layout and no controls.
 */
#include "SettingsPageDataLog.h"

#include <QVBoxLayout>

TSettingsPageDataLog::TSettingsPageDataLog(TSettingsPageContext context, QWidget *parent)
    : TSettingsPage(context, QStringLiteral("Data Logging"), parent)
{
    new QVBoxLayout(this);
}
