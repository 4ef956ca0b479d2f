#pragma once
// The "ALP Compensation" dialog: the ten ALP compensation bytes, read from and written to
// the controller.

#include <QDialog>

class QPushButton;
class QSpinBox;
class TSettingsActions;

class TALPCompDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr int Count = 10;

    explicit TALPCompDlg(TSettingsActions &actions, QWidget *parent = nullptr);

    QSpinBox *Boxes[Count] = {};
    QPushButton *ReadButton = nullptr;
    QPushButton *WriteButton = nullptr;
    QPushButton *CloseButton = nullptr;

    bool ReadButtonClick();
    bool WriteButtonClick();

signals:
    // "Close": the settings window comes to the front.
    void closedToSettings();

private:
    TSettingsActions &m_actions;
};
