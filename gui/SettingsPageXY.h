#pragma once
// XY Settings page: XY configuration bits, touches, palm rejection, resolutions, the
// stationary threshold, and the host's drawing origin (no settings group).

#include "SettingsPage.h"

class QCheckBox;

class TSettingsPageXY : public TSettingsPage
{
    Q_OBJECT
public:
    TSettingsPageXY(TSettingsPageContext context, QWidget *parent = nullptr);

    enum TCorner { LeftTop, RightTop, LeftBottom, RightBottom };
    TCorner DrawingOrigin() const { return m_origin; }
    QLabel *PalmTimeoutLabel = nullptr;

signals:
    void drawingOriginChanged(TCorner corner);

private:
    void setOrigin(TCorner corner);

    QCheckBox *m_corners[4] = {};
    TCorner m_origin = LeftTop;
};
