#pragma once
// The slave-address dialog of tpx7xx-gui ("Set Device Address"): the I2C address under which
// the CT talks to the controller, two hex digits. Imprinter has a dialog of its own, hence
// the namespace.

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace Widgets {

class TAddressDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TAddressDialog(QWidget *parent = nullptr);

    QLineEdit *AddressEdit = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;

    // The box's text when the dialog was last shown.
    QString Adress;

    QString text() const;
    // 0x08..0x77: what the controller's bus can be addressed with.
    static bool IsValidAddress(const QString &text);

    // OK, Cancel and Escape alike close only with a valid address; Cancel restores the text.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace Widgets
