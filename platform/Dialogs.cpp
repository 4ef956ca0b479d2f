/*
 * Hands out the dialog implementation in use and holds the silent and the scripted one. A scripted
 * dialog is first logged in calls, then runs whileShown, and only then takes the next entry of its
 * script. A mismatch is noted as a violation and the program goes on with a fallback answer;
 * violations() adds whatever is left unused.
 */
#include "Dialogs.h"

namespace {

QString ButtonName(IDialogs::Button b)
{
    switch (b) {
    case IDialogs::Yes: return QStringLiteral("Yes");
    case IDialogs::No: return QStringLiteral("No");
    case IDialogs::Ok: return QStringLiteral("Ok");
    case IDialogs::Cancel: return QStringLiteral("Cancel");
    }
    // Reached for a value that is not a single button, such as 3 for Yes | No.
    return QString::number(int(b));
}

// Without a window system nothing can be asked: questions get their safest answer.
class SilentDialogs : public IDialogs
{
public:
    Button ask(QWidget *, const QString &, const QString &, int buttons) override
    {
        return IDialogs::safestAnswer(buttons);
    }
    void inform(QWidget *, const QString &, const QString &) override {}
    void warn(QWidget *, const QString &, const QString &) override {}
    void error(QWidget *, const QString &, const QString &) override {}
    QString openFile(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString saveFile(QWidget *, const QString &, const QString &, const QString &, Overwrite) override { return {}; }
};

SilentDialogs g_silent;
// Null means that g_silent answers, so current() always has an object to return.
IDialogs *g_current = nullptr;

} // namespace

IDialogs::Button IDialogs::safestAnswer(int buttons)
{
    // Yes | No is 3, which lacks Cancel (8) but has No (2), so the answer is No. Ok | Cancel is 12
    // and gives Cancel.
    return (buttons & Cancel) ? Cancel : (buttons & No) ? No : Ok;
}

IDialogs &IDialogs::current() { return g_current ? *g_current : g_silent; }

// Only the pointer is kept: the object must outlive its use here or be replaced before it is
// destroyed.
void IDialogs::install(IDialogs *dialogs) { g_current = dialogs; }

void ScriptedDialogs::expectMessage(const QString &kind, const QString &text)
{
    // The title stays empty because message() compares only kind and text.
    m_expectedMessages.append({kind, QString(), text});
}

IDialogs::Button ScriptedDialogs::ask(QWidget *, const QString &title, const QString &text, int buttons)
{
    calls.append({QStringLiteral("ask"), title, text});
    // Runs before the script is read, so it can still add answers. A dialog opened from inside it
    // takes its answer first.
    if (whileShown)
        whileShown();
    if (answers.isEmpty()) {
        m_violations << QStringLiteral("unexpected question: \"%1\"").arg(text);
        return IDialogs::safestAnswer(buttons);
    }
    // The answer is used up even if the dialog cannot give it, which keeps later answers matched
    // to later questions. Ok (4) for a Yes | No question (3) shares no bit and is refused.
    const Button b = answers.takeFirst();
    if (!(buttons & b)) {
        m_violations << QStringLiteral("scripted answer %1 cannot be given to: \"%2\"").arg(ButtonName(b), text);
        return IDialogs::safestAnswer(buttons);
    }
    return b;
}

void ScriptedDialogs::message(const QString &kind, const QString &title, const QString &text)
{
    calls.append({kind, title, text});
    if (whileShown)
        whileShown();
    if (m_expectedMessages.isEmpty()) {
        // Passing both texts in one arg() call fills them in a single pass, so a "%1" within the
        // message is not replaced.
        m_violations << QStringLiteral("unexpected %1: \"%2\"").arg(kind, text);
        return;
    }
    // Taken off the list even when it does not match, so one wrong box does not shift the ones
    // after it.
    const Call expected = m_expectedMessages.takeFirst();
    if (expected.kind != kind || expected.text != text)
        m_violations << QStringLiteral("%1 \"%2\" shown where %3 \"%4\" was expected")
                            .arg(kind, text, expected.kind, expected.text);
}

void ScriptedDialogs::inform(QWidget *, const QString &title, const QString &text)
{
    message(QStringLiteral("inform"), title, text);
}

void ScriptedDialogs::warn(QWidget *, const QString &title, const QString &text)
{
    message(QStringLiteral("warn"), title, text);
}

void ScriptedDialogs::error(QWidget *, const QString &title, const QString &text)
{
    message(QStringLiteral("error"), title, text);
}

QString ScriptedDialogs::fileAnswer(const QString &kind, const QString &title, const QString &text)
{
    calls.append({kind, title, text});
    if (whileShown)
        whileShown();
    // A missing answer acts like a cancelled dialog but is a violation; a scripted empty string is
    // a cancel without one.
    if (fileAnswers.isEmpty()) {
        m_violations << QStringLiteral("unexpected %1 dialog: \"%2\"").arg(kind, title);
        return {};
    }
    return fileAnswers.takeFirst();
}

QString ScriptedDialogs::openFile(QWidget *, const QString &title, const QString &, const QString &)
{
    return fileAnswer(QStringLiteral("openFile"), title);
}

QString ScriptedDialogs::saveFile(QWidget *, const QString &title, const QString &, const QString &,
                                  Overwrite overwrite)
{
    return fileAnswer(QStringLiteral("saveFile"), title,
                      overwrite == Overwrite::Silent ? QStringLiteral("no overwrite warning") : QString());
}

QStringList ScriptedDialogs::texts(const QString &kind) const
{
    QStringList out;
    for (const Call &c : calls)
        if (c.kind == kind)
            out << c.text;
    return out;
}

QStringList ScriptedDialogs::violations() const
{
    // The leftovers go into a copy, so repeated calls do not pile them up in m_violations.
    QStringList out = m_violations;
    for (Button b : answers)
        out << QStringLiteral("answer %1 scripted but never asked for").arg(ButtonName(b));
    for (const QString &f : fileAnswers)
        out << QStringLiteral("file answer \"%1\" scripted but no file dialog shown").arg(f);
    for (const Call &m : m_expectedMessages)
        out << QStringLiteral("%1 \"%2\" expected but not shown").arg(m.kind, m.text);
    return out;
}

void ScriptedDialogs::clear()
{
    // The callback goes as well, so it cannot run in dialogs shown after the reset.
    whileShown = nullptr;
    calls.clear();
    answers.clear();
    fileAnswers.clear();
    m_expectedMessages.clear();
    m_violations.clear();
}
