#pragma once
// Setup page: the CT voltage, the engineering memory access, and the three groups this
// program hides but still tracks and applies (display options, streaming set-up, bar graph).

#include "SettingsPage.h"

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TSettingsPageSetup : public TSettingsPage
{
    Q_OBJECT
public:
    TSettingsPageSetup(TSettingsPageContext context, QWidget *parent = nullptr);

    void setEngineeringMode(bool on) override;

    QComboBox *VoltageCombo = nullptr;
    QGroupBox *DisplayOptionsGroup = nullptr;
    QGroupBox *StreamingSetupGroup = nullptr;
    QGroupBox *BarGraphGroup = nullptr;
    QLabel *BarGraphMessage = nullptr;
    QLineEdit *MMAddressEdit = nullptr;
    QSpinBox *MMSizeSpin = nullptr;
    QLineEdit *MMDataEdit = nullptr;
    QRadioButton *MMDecimalRadio = nullptr;
    QRadioButton *MMHexRadio = nullptr;
    QGroupBox *MMAccessTypeGroup = nullptr;
    QRadioButton *MMMemoryMapRadio = nullptr;
    QRadioButton *MMIndirectRadio = nullptr;
    QPushButton *ReadMMButton = nullptr;
    QPushButton *WriteMMButton = nullptr;

    void ReadMMButtonClick();
    void WriteMMButtonClick();
    void MMDisTypeRadioClick();
    void MMAccessTypeRadioClick();

private:
    QGroupBox *buildMemoryMap();
    void buildHidden(QBoxLayout *into);
    void setInputFilters();
    void showBold();
    bool hex() const;
};
