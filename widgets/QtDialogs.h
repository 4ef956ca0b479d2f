#pragma once
// The dialogs the programs show: Qt message boxes and file choosers behind IDialogs.

#include "Dialogs.h"

class QtDialogs : public IDialogs
{
public:
    Button ask(QWidget *parent, const QString &title, const QString &text,
               int buttons = Yes | No) override;
    void inform(QWidget *parent, const QString &title, const QString &text) override;
    void warn(QWidget *parent, const QString &title, const QString &text) override;
    void error(QWidget *parent, const QString &title, const QString &text) override;
    QString openFile(QWidget *parent, const QString &title, const QString &dir,
                     const QString &filter) override;
    QString saveFile(QWidget *parent, const QString &title, const QString &dir, const QString &filter,
                     Overwrite overwrite = Overwrite::Ask) override;

    // Makes the Qt dialogs the ones in use; the programs call this at start.
    static void installQtDialogs();
};

inline void installQtDialogs() { QtDialogs::installQtDialogs(); }
