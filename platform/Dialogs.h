#pragma once
// Every modal question, message box and file dialog goes through this interface so that
// tests can answer them from a script instead of blocking on a real window.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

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
    // Silent: the dialog does not warn about an existing file (the caller asks its own question).
    enum class Overwrite { Ask, Silent };
    virtual QString saveFile(QWidget *parent, const QString &title, const QString &dir,
                             const QString &filter, Overwrite overwrite = Overwrite::Ask) = 0;

    // The answer given when nobody can be asked: Cancel, else No, else Ok.
    static Button safestAnswer(int buttons);

    // The implementation in use; the application installs the Qt one at start.
    static IDialogs &current();
    // Installs an implementation (not owned); nullptr restores the default.
    static void install(IDialogs *dialogs);
};

// Test implementation: records every call and answers from a script. It is strict: a
// question or file dialog nobody scripted, an answer the dialog cannot give, a message box
// nobody expected, and anything scripted but never shown are violations, which the test's
// cleanup checks (violations() empty). A dialog without a script still gets its safest
// answer, so that the program can go on and the test reports every violation at once.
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
    QList<Button> answers;   // one per question, in order
    QStringList fileAnswers; // one per file dialog, in order; "" is a cancelled dialog
    // Runs while each dialog is open, before it is answered: a real modal dialog runs an
    // event loop there (e.g. QCoreApplication::processEvents()).
    std::function<void()> whileShown;

    // The next message box must be of this kind ("inform", "warn", "error") with this text.
    void expectMessage(const QString &kind, const QString &text);

    Button ask(QWidget *, const QString &title, const QString &text, int buttons) override;
    void inform(QWidget *, const QString &title, const QString &text) override;
    void warn(QWidget *, const QString &title, const QString &text) override;
    void error(QWidget *, const QString &title, const QString &text) override;
    QString openFile(QWidget *, const QString &title, const QString &dir, const QString &filter) override;
    // The call's text is "no overwrite warning" for a silent dialog, empty otherwise.
    QString saveFile(QWidget *, const QString &title, const QString &dir, const QString &filter,
                     Overwrite overwrite = Overwrite::Ask) override;

    // Texts of the calls of one kind, in order.
    QStringList texts(const QString &kind) const;
    // Everything that went against the script so far, including what is still unused.
    QStringList violations() const;
    // Forgets calls, script and violations.
    void clear();

private:
    void message(const QString &kind, const QString &title, const QString &text);
    QString fileAnswer(const QString &kind, const QString &title, const QString &text = QString());

    QList<Call> m_expectedMessages;
    QStringList m_violations;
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
