/*
 * Builds a small dialog with a multi-line note field above Record and Cancel, and does nothing
 * with the outcome itself. The caller looks at the dialog's result code and fetches the text
 * through note(), which reads the live editor and so needs the dialog to still exist.
 */
#include "CaptureNoteDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TCaptureNoteDialog::TCaptureNoteDialog(const QString &fileName, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CaptureNoteDialog"));
    setWindowTitle(QStringLiteral("Record ") + fileName);
    auto *caption = new QLabel(QStringLiteral("&Note stored with the capture:"), this);
    NoteEdit = new QPlainTextEdit(this);
    NoteEdit->setObjectName(QStringLiteral("NoteEdit"));
    NoteEdit->setAccessibleName(QStringLiteral("Note"));
    // A plain text edit would otherwise take Tab as a character and keep keyboard users from
    // tabbing on to the buttons.
    NoteEdit->setTabChangesFocus(true);
    NoteEdit->setPlaceholderText(QStringLiteral("What is seen, on which part, under which conditions"));
    caption->setBuddy(NoteEdit);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Record"));
    Buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancel"));
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(NoteEdit, 1);
    layout->addWidget(Buttons);
    resize(460, 220);
}

QString TCaptureNoteDialog::note() const { return NoteEdit->toPlainText(); }
