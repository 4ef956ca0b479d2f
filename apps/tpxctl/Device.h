#pragma once
// What the commands share on the way to a controller: the dialog interface answered on the
// console, the CT chosen by --ct, and a debug-tool session started as the Start button starts
// it (set-up, supply, identification and version check, the full settings read, the stream).

#include "Cli.h"
#include "Dialogs.h"

#include <functional>
#include <memory>

class TKorvanDevList;
class TKorvanHidTool;
class TTuningSession;

// Questions get their safest answer (nobody is there to ask); messages go to standard error
// (errors always, the rest with -v); a file dialog answers with the file the command names.
class TConsoleDialogs : public IDialogs
{
public:
    explicit TConsoleDialogs(TCli &cli) : m_cli(cli) {}
    QString FileAnswer;

    Button ask(QWidget *, const QString &title, const QString &text, int buttons) override;
    void inform(QWidget *, const QString &title, const QString &text) override;
    void warn(QWidget *, const QString &title, const QString &text) override;
    void error(QWidget *, const QString &title, const QString &text) override;
    QString openFile(QWidget *, const QString &title, const QString &dir, const QString &filter) override;
    QString saveFile(QWidget *, const QString &title, const QString &dir, const QString &filter,
                     Overwrite overwrite) override;

private:
    TCli &m_cli;
};

// Runs the event loop until done() holds or timeoutMs pass (or SIGINT/SIGTERM); done() at the end.
bool WaitFor(const std::function<bool()> &done, int timeoutMs);
// Set by SIGINT/SIGTERM.
bool Interrupted();
void InstallSignalHandlers();

// Waits for the CT list, then selects the CT --ct names (default the first): exOk, or exNoCt
// with the reason printed.
int SelectCt(TCli &cli, TKorvanDevList &list, TKorvanHidTool &tool, const std::function<bool()> &listed);

// --keep-power of the commands that start the controller (a function: the command tables are
// built during static initialisation).
const TCliOption &KeepPowerOption();

// --select of the commands that stream (stream, record): the same option and default, so that a
// capture recorded with the defaults replays into `stream` with the defaults.
const TCliOption &SelectOption();
// The selection word --select names (StreamSelection::Default without it); exOk or the usage error.
int ParseSelect(TCli &cli, quint16 *word);
// A file a command is about to write (replacing it when it exists), checked before any work:
// its folder exists and it is no folder, device or pipe. exOk with *absolute, or exFileRefused.
int CheckOutputFile(TCli &cli, const QString &given, QString *absolute);
// A number above 0 given with option (left alone when the option is absent); exOk or the usage error.
int ParseSeconds(TCli &cli, const QString &option, double *seconds);

class TControllerRun
{
public:
    explicit TControllerRun(TCli &cli);
    ~TControllerRun();

    // The CT found and the controller started as Start starts it; exOk or the exit code, printed.
    int Start();
    // The stream stopped and the controller powered off (with --keep-power the supply stays on).
    void Stop();
    TTuningSession &Session() { return *m_session; }

private:
    TCli &m_cli;
    TConsoleDialogs m_dialogs;
    std::unique_ptr<TTuningSession> m_session;
    bool m_started = false;
};
