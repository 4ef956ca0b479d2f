#pragma once
// Filter Settings page: filter enables, static or dynamic XY filter and its values, ALP
// count and reference filters.

#include "SettingsPage.h"

class TSettingsPageFilter : public TSettingsPage
{
    Q_OBJECT
public:
    TSettingsPageFilter(TSettingsPageContext context, QWidget *parent = nullptr);

private:
    // Static filter: XY Beta usable; dynamic: bottom/top speed and bottom beta usable.
    void showFilterKind();

    QList<QWidget *> m_static;
    QList<QWidget *> m_dynamic;
};
