#pragma once
// tpxctl's frame: the table of commands (each command group registers itself from its own
// file), the parsed command line, the output rules and the exit codes. Everything a command
// does to a CT is a call into the libraries the windows use; this frame only parses and prints.

#include "KvnTypes.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TCli;

// Exit codes (documented in the help text and the man page).
enum TExitCode {
    exOk = 0,
    exDevice = 1,       // device or protocol error: the CT's error text on standard error
    exUsage = 2,        // the command line is wrong
    exNoCt = 3,         // no CT (or not the one asked for)
    exFileRefused = 4,  // a file that cannot be read, is refused, or cannot be written
    exBelowLimit = 5,   // snr: measured, and channels are below the SNR limit
};

struct TCliOption
{
    QString Name;      // "--frames"
    QString Value;     // "N"; empty for a flag
    QString Help;
    QStringList Choices; // values offered by completion
};

struct TCliCommand
{
    QString Name;          // "read"
    QString Synopsis;      // after the name: "NAME|ADDRESS [LENGTH] [--indirect]"
    QString Summary;       // one line
    QString Description;   // paragraphs separated by blank lines
    QList<TCliOption> Options;
    QStringList Words;     // completions of the first argument (sub-commands, names)
    bool FileArgument = false; // completion offers file names
    int MinArgs = 0;
    int MaxArgs = 0;       // -1: any number
    QStringList Examples;
    std::function<int(TCli &)> Run;
};

class TCommandTable
{
public:
    static void Add(const TCliCommand &command);
    // In registration order sorted by name.
    static QList<TCliCommand> All();
    static const TCliCommand *Find(const QString &name);
};

// One of these per command file registers its commands at start-up.
struct TCommandRegistration
{
    explicit TCommandRegistration(std::initializer_list<TCliCommand> commands)
    {
        for (const TCliCommand &c : commands)
            TCommandTable::Add(c);
    }
};

class TCli
{
public:
    // ---- The command line ----
    const TCliCommand *Command = nullptr;
    QStringList Args;                 // positional arguments after the command name
    QHash<QString, QString> Values;   // command options with values, by name ("--frames")
    QStringList Flags;                // command flags given ("--indirect")
    bool Json = false;
    bool Quiet = false;
    bool Verbose = false;
    QString CtChoice;                   // --ct SERIAL|INDEX
    QString Address;                  // --address HEX (empty: the default 74)
    bool Supply18 = false;            // --supply 1.8

    static const QList<TCliOption> &CommonOptions();

    // Parses everything after the program name; 0 when a command is ready to run, else an
    // exit code (help shown: 0; a usage error printed: 2). *done tells that nothing is left to run.
    int Parse(const QStringList &arguments, bool *done);
    bool Has(const QString &flag) const { return Flags.contains(flag); }
    QString Value(const QString &option, const QString &fallback = QString()) const
    {
        return Values.value(option, fallback);
    }

    // ---- Output ----
    // Prints to standard output / standard error (UTF-8, a newline added).
    void Out(const QString &text);
    void Err(const QString &text);
    // "tpxctl: text" on standard error, and the code.
    int Fail(int code, const QString &text);
    int Usage(const QString &text);
    // A JSON document (object or array) on standard output, one line.
    void OutJson(const QJsonValue &value);
    // A line of the libraries (message list) on standard error: errors always, the rest
    // only where progress shows (-v, or a terminal without -q).
    void Line(const QString &text, TKvnItemType type);
    // Progress for long work goes to standard error only when it is a terminal.
    bool ShowProgress() const;
    void Progress(const QString &what, int done, int total);
    // A progress line replacing the previous one ("Recording: 12 s, ..."); only where progress shows.
    void ProgressText(const QString &text);
    void EndProgress();

    // ---- Numbers as the user types them: 0x1F, 1Fh, 31 (hex when hexDefault and no prefix) ----
    static bool ParseNumber(const QString &text, int *value, bool hexDefault = false);

private:
    int m_lastPercent = -1;
    int m_lastProgressWidth = 0;
    bool m_progressOpen = false;
    QStringList m_errorsShown; // an error line and its dialog say the same: once is enough
};

// Help texts, the man page and the completion script, all from the command table.
namespace CliHelp {
QString Overview();
QString CommandHelp(const TCliCommand &command);
QString ManPage();
QString BashCompletion();
}
