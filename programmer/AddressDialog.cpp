/*
 * Asks for two I2C addresses in hex, the current one and an optional new one, and hands them out
 * as numbers. OK and Cancel both pass through done, which checks the fields first and may refuse
 * to close. The texts kept by RememberTexts are what done puts back after a bad entry or a cancel.
 * The getters turn an empty or zero field into the default address.
 */
#include "AddressDialog.h"

#include "Dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
constexpr int DefaultAddress = 0x74;

QLineEdit *HexEdit(QWidget *parent, const QString &accessibleName)
{
    auto *edit = new QLineEdit(QStringLiteral("74"), parent);
    edit->setMaxLength(2);
    // Only hex digits get in; they are shown upper case.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,2}")), edit));
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            // setText moves the cursor to the end, so its position is kept and put back; otherwise
            // typing in front of a digit would jump. setText does not emit textEdited, so the
            // handler does not call itself.
            const int pos = edit->cursorPosition();
            edit->setText(upper);
            edit->setCursorPosition(pos);
        }
    });
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("WWW")) + 12);
    edit->setAccessibleName(accessibleName);
    return edit;
}
} // namespace

TAddressDialog::TAddressDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("I²C Adress Change"));
    setObjectName(QStringLiteral("AddressDialog"));

    auto *grid = new QGridLayout;
    auto *currentLabel = new QLabel(QStringLiteral("C&urrent device address :"), this);
    CurrentEdit = HexEdit(this, QStringLiteral("Current device address"));
    currentLabel->setBuddy(CurrentEdit);
    grid->addWidget(currentLabel, 0, 0);
    grid->addWidget(CurrentEdit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Hex"), this), 0, 2);

    ChangeCheck = new QCheckBox(QStringLiteral("C&hange device address to :"), this);
    NewEdit = HexEdit(this, QStringLiteral("Change device address to"));
    grid->addWidget(ChangeCheck, 1, 0);
    grid->addWidget(NewEdit, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Hex"), this), 1, 2);

    // textEdited comes from user input only: typing ticks the box, while the setText calls in done
    // leave it alone.
    connect(NewEdit, &QLineEdit::textEdited, this, [this] { ChangeCheck->setChecked(true); });

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(new QLabel(QStringLiteral("Enter an address from 0x01 to 0x7F"), this));
    layout->addWidget(new QLabel(QStringLiteral("0x00 = default address (0x74)"), this));
    layout->addLayout(buttons);

    setTabOrder(CurrentEdit, ChangeCheck);
    setTabOrder(ChangeCheck, NewEdit);
    setTabOrder(NewEdit, OKButton);
    setTabOrder(OKButton, CancelButton);
    // Gives done texts to restore even before the first show.
    RememberTexts();
}

void TAddressDialog::showEvent(QShowEvent *event)
{
    RememberTexts();
    QDialog::showEvent(event);
}

void TAddressDialog::RememberTexts()
{
    FRememberedCurrent = CurrentEdit->text();
    FRememberedNew = NewEdit->text();
}

int TAddressDialog::ValueOf(const QLineEdit *edit)
{
    // -1 tells a missing entry from a real zero: "7F" gives 127, "00" gives 0 and an empty field
    // gives -1.
    bool ok = false;
    const int v = edit->text().toInt(&ok, 16);
    return ok && !edit->text().isEmpty() ? v : -1;
}

bool TAddressDialog::ChangeTicked() const { return ChangeCheck->isChecked(); }

int TAddressDialog::NewAddress() const
{
    // Zero and -1 both become 0x74; "20" gives 0x20.
    const int v = ValueOf(NewEdit);
    return v <= 0 ? DefaultAddress : v;
}

int TAddressDialog::CurrentAddress() const
{
    const int v = ValueOf(CurrentEdit);
    return v <= 0 ? DefaultAddress : v;
}

void TAddressDialog::done(int result)
{
    // The same checks close OK and Cancel; a bad entry keeps the dialog open.
    const auto invalid = [](int v) { return v < 0 || v >= 0x80; };
    // The new address is checked only when its box is ticked. Zero passes, since the getters map
    // it to the default; "80" is 128 and is refused. Only the offending field is reset.
    if (ChangeCheck->isChecked() && invalid(ValueOf(NewEdit))) {
        NewEdit->setText(FRememberedNew);
        IDialogs::current().error(this, windowTitle(), QStringLiteral("Invalid address entered!"));
        return;
    }
    if (invalid(ValueOf(CurrentEdit))) {
        CurrentEdit->setText(FRememberedCurrent);
        IDialogs::current().error(this, windowTitle(), QStringLiteral("Invalid address entered!"));
        return;
    }
    // The window reuses one dialog object, so cancelled edits have to be undone here or they would
    // show at the next opening.
    if (result == QDialog::Rejected) {
        CurrentEdit->setText(FRememberedCurrent);
        NewEdit->setText(FRememberedNew);
    }
    QDialog::done(result);
}
