#pragma once
// Starts another program detached, the Linux form of the shell's "open" verb. Arguments go
// to the program as a list, one entry per argument, and never through a shell, so blanks,
// quotes and other shell characters in them reach the program unchanged.

#include <QString>
#include <QStringList>

class ProgramStarter
{
public:
    // program: a path, or a name looked up on the PATH. Returns true when the program was
    // started; otherwise false and a reason in *error.
    static bool start(const QString &program, const QStringList &arguments = {},
                      QString *error = nullptr, const QString &workingDirectory = {},
                      qint64 *pid = nullptr);
};
