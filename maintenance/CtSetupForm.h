#pragma once
// The "Configuration Tool Setup" window: the connected CTs as a check list (the checked one
// is in use), the shown CT's firmware, serial number and CT ID, the verdict in the status
// bar, and the firmware update. The decisions are TCtSetup's.

#include "CtSetup.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;

class TCtSetupForm : public QDialog
{
    Q_OBJECT
public:
    explicit TCtSetupForm(TKorvanHidTool &tool, QWidget *parent = nullptr);

    TCtSetup &Setup() { return m_setup; }

    QListWidget *CTList = nullptr;
    QLabel *NameLabel = nullptr;
    QLineEdit *FirmwareEdit = nullptr;
    QLineEdit *BuildEdit = nullptr;
    QLineEdit *ReleaseEdit = nullptr;
    QLineEdit *SerialEdit = nullptr;
    QSpinBox *IDSpin = nullptr;
    QWidget *UpdatePanel = nullptr;
    QPushButton *UpdateButton = nullptr;
    QLabel *PreferredLabel = nullptr;
    QPushButton *CustomButton = nullptr;
    QPushButton *CloseButton = nullptr;
    QLabel *StatusLabel = nullptr;

    void SetEngineering(bool on);
    // The engineering chord while the window is open: only the custom-update button changes.
    void ToggleCustomButton();
    // Refreshes the list and shows the window in front.
    void Open();

    // Close, Escape and the title bar's close end here; a running update asks first.
    void reject() override;

private:
    void Show();
    void itemChanged(QListWidgetItem *item);

    TCtSetup m_setup;
    bool m_showing = false;
};
