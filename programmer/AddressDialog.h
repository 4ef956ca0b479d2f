#pragma once
// Imprinter's own address dialog: the controller's current I2C address and, when ticked, the
// new address the programmed image is to carry. Both as two hex digits.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

class TAddressDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TAddressDialog(QWidget *parent = nullptr);

    QLineEdit *CurrentEdit = nullptr;
    QLineEdit *NewEdit = nullptr;
    QCheckBox *ChangeCheck = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;

    // Results of OK, as the window takes them over.
    bool ChangeTicked() const;
    int NewAddress() const;      // 0 -> 0x74
    int CurrentAddress() const;  // 0 -> 0x74

    // Remembers both edit texts (done when the dialog is shown).
    void RememberTexts();

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    static int ValueOf(const QLineEdit *edit); // -1 when empty or not hex
    QString FRememberedCurrent;
    QString FRememberedNew;
};
