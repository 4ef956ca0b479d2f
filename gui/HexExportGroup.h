#pragma once
// The "Export Hex File" group of the settings window's Setup page: export address, type,
// version numbers, naming and input options, and the "Export Hex" button. The export itself
// is the session's THexExporter; this group only hands it the controls' values.

#include <QGroupBox>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TTuningSession;

class THexExportGroup : public QGroupBox
{
    Q_OBJECT
public:
    explicit THexExportGroup(TTuningSession &session, QWidget *parent = nullptr);

    QLineEdit *AddressEdit = nullptr;
    QRadioButton *BootloaderRadio = nullptr;
    QRadioButton *FlashRadio = nullptr;
    QButtonGroup *ExportTypeGroup = nullptr;
    QSpinBox *MajorSpin = nullptr;
    QSpinBox *MinorSpin = nullptr;
    QCheckBox *AppendNumberCheck = nullptr;
    QCheckBox *CustomInputCheck = nullptr;
    QLabel *CurrentVersionLabel = nullptr;
    QPushButton *ExportHexButton = nullptr;

    void ExportHexButtonClick();
    // "Custom Input Hex" is shown only in engineering mode, and unticked when it ends.
    void setEngineeringMode(bool on);

signals:
    // The full read could not be started.
    void readFailed(const QString &text);

private:
    void sessionState();
    void settingsImageRead();

    TTuningSession &m_session;
};
