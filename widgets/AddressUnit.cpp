/*
 * Modal-style dialog for entering a device address as up to two hex digits. Input is guarded in
 * stages: an event filter drops unsuitable keys, an edit handler turns letters to upper case, and
 * done() checks the finished value before the dialog may close. Adress keeps the text from when
 * the dialog was shown, so a cancelled or invalid entry can be undone. Callers read the result
 * through text().
 */
#include "AddressUnit.h"

#include "Dialogs.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Widgets {

// CustomizeWindowHint with just the title hint leaves out the close button, so the dialog is left
// through its buttons or the keyboard.
TAddressDialog::TAddressDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("SlaveAddressDialog"));
    setWindowTitle(QStringLiteral("Set Device Address"));

    AddressEdit = new QLineEdit(QStringLiteral("74"), this);
    AddressEdit->setObjectName(QStringLiteral("AddressEdit"));
    AddressEdit->setMaxLength(2);
    AddressEdit->setAccessibleName(QStringLiteral("Device address, hex"));
    AddressEdit->setFixedWidth(AddressEdit->fontMetrics().horizontalAdvance(QStringLiteral("WWW")) + 12);
    AddressEdit->installEventFilter(this);
    // Typed lower-case digits are shown upper case.
    connect(AddressEdit, &QLineEdit::textEdited, this, [this](const QString &t) {
        // setText emits textChanged but not textEdited, so this handler does not call itself. It
        // also moves the cursor to the end, hence the saved position.
        if (t != t.toUpper()) {
            const int pos = AddressEdit->cursorPosition();
            AddressEdit->setText(t.toUpper());
            AddressEdit->setCursorPosition(pos);
        }
    });
    auto *hex = new QLabel(QStringLiteral("&Hex"), this);
    hex->setBuddy(AddressEdit);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto *row = new QHBoxLayout;
    row->addWidget(AddressEdit);
    row->addWidget(hex);
    row->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(new QLabel(QStringLiteral("Only change if the device address has been changed from the default."), this));
    layout->addWidget(new QLabel(QStringLiteral("Default address is 0x74"), this));
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    Adress = AddressEdit->text();
}

QString TAddressDialog::text() const { return AddressEdit->text(); }

// Accepts 0x08 to 0x77. "07" is 7 and fails, "77" is 119 and passes, "78" is 120 and fails. Empty
// text fails too.
bool TAddressDialog::IsValidAddress(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 16);
    return ok && !text.isEmpty() && value > 7 && value < 120;
}

// Takes a new snapshot at each showing, so cancelling returns to the address last in the box and
// not to the initial one.
void TAddressDialog::showEvent(QShowEvent *event)
{
    Adress = AddressEdit->text();
    AddressEdit->selectAll();
    AddressEdit->setFocus();
    QDialog::showEvent(event);
}

// Returning true swallows the key before the edit box sees it; false lets it through.
bool TAddressDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == AddressEdit && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString t = key->text();
        // Characters other than hex digits never reach the box (pasting included); keys that
        // type nothing (Tab, Enter, Escape, arrows) keep their usual meaning.
        switch (key->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return false;
        default:
            break;
        }
        if (t.isEmpty())
            return false;
        if (t.size() == 1 && t.at(0).isPrint() && QStringLiteral("0123456789ABCDEFabcdef").contains(t.at(0)))
            return false;
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// accept() and reject() both end here. An invalid entry is replaced by the snapshot and the dialog
// stays open, because QDialog::done is not reached.
void TAddressDialog::done(int result)
{
    if (!IsValidAddress(AddressEdit->text())) {
        AddressEdit->setText(Adress);
        IDialogs::current().error(this, windowTitle(), QStringLiteral("Invalid address entered!"));
        return;
    }
    // After a cancel, text() must return the earlier address, not the abandoned entry.
    if (result != QDialog::Accepted)
        AddressEdit->setText(Adress);
    QDialog::done(result);
}

} // namespace Widgets
