#pragma once
// Asks for the free-text note stored with a new capture ("what the customer saw, where").

#include <QDialog>

class QPlainTextEdit;
class QDialogButtonBox;

class TCaptureNoteDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TCaptureNoteDialog(const QString &fileName, QWidget *parent = nullptr);
    QString note() const;

    QPlainTextEdit *NoteEdit = nullptr;
    QDialogButtonBox *Buttons = nullptr;
};
