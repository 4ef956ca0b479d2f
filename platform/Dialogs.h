#pragma once
// Every modal question, message box and file dialog goes through this interface so that
// tests can answer them from a script instead of blocking on a real window.

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

class IDialogs
{
public:
    enum Button { Yes = 1, No = 2, Ok = 4, Cancel = 8 };

    virtual ~IDialogs() = default;

    // A question; buttons is an OR of Button values, the answer is one of them.
    virtual Button ask(QWidget *parent, const QString &title, const QString &text,
                       int buttons = Yes | No) = 0;
    virtual void inform(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void warn(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void error(QWidget *parent, const QString &title, const QString &text) = 0;
    // File choosers return an empty string when the user cancels.
    virtual QString openFile(QWidget *parent, const QString &title, const QString &dir,
                             const QString &filter) = 0;
    virtual QString saveFile(QWidget *parent, const QString &title, const QString &dir,
                             const QString &filter) = 0;

    // The implementation in use; the application installs the Qt one at start.
    static IDialogs &current();
    // Installs an implementation (not owned); nullptr restores the default.
    static void install(IDialogs *dialogs);
};

// Test implementation: records every call and answers from queues.
class ScriptedDialogs : public IDialogs
{
public:
    struct Call
    {
        QString kind; // "ask", "inform", "warn", "error", "openFile", "saveFile"
        QString title;
        QString text;
    };

    QList<Call> calls;
    QList<Button> answers;     // consumed by ask(); empty queue answers defaultAnswer
    QStringList fileAnswers;   // consumed by openFile()/saveFile(); empty queue gives ""
    Button defaultAnswer = No;

    Button ask(QWidget *, const QString &title, const QString &text, int buttons) override;
    void inform(QWidget *, const QString &title, const QString &text) override;
    void warn(QWidget *, const QString &title, const QString &text) override;
    void error(QWidget *, const QString &title, const QString &text) override;
    QString openFile(QWidget *, const QString &title, const QString &dir, const QString &filter) override;
    QString saveFile(QWidget *, const QString &title, const QString &dir, const QString &filter) override;

    // Texts of the calls of one kind, in order.
    QStringList texts(const QString &kind) const;
};

// Installs a scripted implementation for the lifetime of the guard.
class ScopedDialogs
{
public:
    explicit ScopedDialogs(IDialogs *d) { IDialogs::install(d); }
    ~ScopedDialogs() { IDialogs::install(nullptr); }
    ScopedDialogs(const ScopedDialogs &) = delete;
    ScopedDialogs &operator=(const ScopedDialogs &) = delete;
};
