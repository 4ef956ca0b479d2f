#pragma once
// Setup page: the CT voltage, the settings files (save, apply, the recent list, loading at
// start), the engineering memory access, and the three groups this program hides but still
// tracks and applies (display options, streaming set-up, bar graph).

#include "SettingsPage.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QVBoxLayout;
class TSettingsForm;

class TSettingsPageSetup : public TSettingsPage
{
    Q_OBJECT
public:
    TSettingsPageSetup(TSettingsPageContext context, QWidget *parent = nullptr);

    void setEngineeringMode(bool on) override;
    // The window whose recent list the file controls show and change.
    void setForm(TSettingsForm *form);

    QComboBox *VoltageCombo = nullptr;
    QGroupBox *SettingsFileGroup = nullptr;
    QComboBox *SettingsFileCombo = nullptr; // names of the recent files
    QPushButton *ChooseFileButton = nullptr; // "..."
    QPushButton *SaveSettingsButton = nullptr;
    QPushButton *ApplySettingsButton = nullptr;
    QPushButton *ClearListButton = nullptr;
    QCheckBox *LoadSettingsCheck = nullptr;  // "Load settings on start up"
    // Groups of the files area below the settings files (the HEX export goes here).
    QVBoxLayout *FileGroupsLayout = nullptr;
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
    void SaveSettingsButtonClick();
    void ApplySettingsButtonClick();
    // "..." or a click on the empty file field: the open dialog.
    void ChooseSettingsFile();
    // The engineer picked entry index of the drop-down (-1: none).
    void SettingsFileComboSelect(int index);
    void ClearListButtonClick();
    void LoadSettingsCheckClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QGroupBox *buildMemoryMap();
    QGroupBox *buildSettingsFiles();
    void fillFileCombo();
    void selectFile(int index);
    void noFileSelected();
    void fileSaved(const QString &path);
    void showFileState();
    void buildHidden(QBoxLayout *into);
    void setInputFilters();
    void showBold();
    bool hex() const;

    TSettingsForm *m_form = nullptr;
};
