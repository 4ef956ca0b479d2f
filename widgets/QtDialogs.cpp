/*
 * Implements the IDialogs interface with modal Qt message boxes and file choosers. Questions
 * translate the caller's button flags into Qt's, run the box and translate the clicked button
 * back, while the three message methods share one helper. File choosers pass straight through to
 * Qt. installQtDialogs has to run before callers of IDialogs can reach this implementation.
 */
#include "QtDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

QMessageBox::StandardButtons toStandard(int buttons)
{
    QMessageBox::StandardButtons out;
    if (buttons & IDialogs::Yes)
        out |= QMessageBox::Yes;
    if (buttons & IDialogs::No)
        out |= QMessageBox::No;
    if (buttons & IDialogs::Ok)
        out |= QMessageBox::Ok;
    if (buttons & IDialogs::Cancel)
        out |= QMessageBox::Cancel;
    // A box needs some way to be answered, so flags that match no known button yield a lone OK.
    return out ? out : QMessageBox::StandardButtons(QMessageBox::Ok);
}

void showMessage(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    // exec blocks until the user closes the box, so callers continue only after that.
    box.exec();
}

} // namespace

IDialogs::Button QtDialogs::ask(QWidget *parent, const QString &title, const QString &text,
                                int buttons)
{
    const QMessageBox::StandardButtons offered = toStandard(buttons);
    QMessageBox box(QMessageBox::Question, title, text, offered, parent);
    // With Yes, No and Cancel offered, Enter answers Yes and Escape answers Cancel; with just Yes
    // and No, Escape answers No.
    if (offered & QMessageBox::Yes)
        box.setDefaultButton(QMessageBox::Yes);
    else if (offered & QMessageBox::Ok)
        box.setDefaultButton(QMessageBox::Ok);
    // Escape or closing the window is the cautious answer.
    if (offered & QMessageBox::Cancel)
        box.setEscapeButton(QMessageBox::Cancel);
    else if (offered & QMessageBox::No)
        box.setEscapeButton(QMessageBox::No);
    box.exec();
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes:
        return Yes;
    case QMessageBox::No:
        return No;
    case QMessageBox::Ok:
        return Ok;
    case QMessageBox::Cancel:
        return Cancel;
    default:
        // Reached when no known button was clicked. The answer is again the most cautious one
        // offered: Cancel before No, and Ok if neither was.
        return (buttons & Cancel) ? Cancel : (buttons & No) ? No : Ok;
    }
}

void QtDialogs::inform(QWidget *parent, const QString &title, const QString &text)
{
    showMessage(QMessageBox::Information, parent, title, text);
}

void QtDialogs::warn(QWidget *parent, const QString &title, const QString &text)
{
    showMessage(QMessageBox::Warning, parent, title, text);
}

void QtDialogs::error(QWidget *parent, const QString &title, const QString &text)
{
    showMessage(QMessageBox::Critical, parent, title, text);
}

QString QtDialogs::openFile(QWidget *parent, const QString &title, const QString &dir,
                            const QString &filter)
{
    // The result is an empty string when the user cancels.
    return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

QString QtDialogs::saveFile(QWidget *parent, const QString &title, const QString &dir,
                            const QString &filter, Overwrite overwrite)
{
    // Qt asks before replacing an existing file by default; Silent switches that question off.
    return QFileDialog::getSaveFileName(parent, title, dir, filter, nullptr,
                                        overwrite == Overwrite::Silent ? QFileDialog::DontConfirmOverwrite
                                                                       : QFileDialog::Options());
}

void QtDialogs::installQtDialogs()
{
    // The static object lives until the program ends, so the installed pointer stays valid, and
    // repeated calls install the same object.
    static QtDialogs dialogs;
    IDialogs::install(&dialogs);
}
