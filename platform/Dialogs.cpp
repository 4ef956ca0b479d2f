#include "Dialogs.h"

namespace {

// Without a window system nothing can be asked: questions get their safest answer.
class SilentDialogs : public IDialogs
{
public:
    Button ask(QWidget *, const QString &, const QString &, int buttons) override
    {
        return (buttons & Cancel) ? Cancel : (buttons & No) ? No : Ok;
    }
    void inform(QWidget *, const QString &, const QString &) override {}
    void warn(QWidget *, const QString &, const QString &) override {}
    void error(QWidget *, const QString &, const QString &) override {}
    QString openFile(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString saveFile(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
};

SilentDialogs g_silent;
IDialogs *g_current = nullptr;

} // namespace

IDialogs &IDialogs::current() { return g_current ? *g_current : g_silent; }

void IDialogs::install(IDialogs *dialogs) { g_current = dialogs; }

IDialogs::Button ScriptedDialogs::ask(QWidget *, const QString &title, const QString &text, int buttons)
{
    calls.append({QStringLiteral("ask"), title, text});
    Button b = answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    if (!(buttons & b)) // an answer the dialog could not give is a script error; fall back
        b = (buttons & Cancel) ? Cancel : (buttons & No) ? No : Ok;
    return b;
}

void ScriptedDialogs::inform(QWidget *, const QString &title, const QString &text)
{
    calls.append({QStringLiteral("inform"), title, text});
}

void ScriptedDialogs::warn(QWidget *, const QString &title, const QString &text)
{
    calls.append({QStringLiteral("warn"), title, text});
}

void ScriptedDialogs::error(QWidget *, const QString &title, const QString &text)
{
    calls.append({QStringLiteral("error"), title, text});
}

QString ScriptedDialogs::openFile(QWidget *, const QString &title, const QString &, const QString &)
{
    calls.append({QStringLiteral("openFile"), title, QString()});
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QString ScriptedDialogs::saveFile(QWidget *, const QString &title, const QString &, const QString &)
{
    calls.append({QStringLiteral("saveFile"), title, QString()});
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QStringList ScriptedDialogs::texts(const QString &kind) const
{
    QStringList out;
    for (const Call &c : calls)
        if (c.kind == kind)
            out << c.text;
    return out;
}
