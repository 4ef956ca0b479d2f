/*
 * Checks a program given as a path, then launches it detached through QProcess. Each failure
 * leaves through one helper that fills in the reason.
 */
#include "ProgramStarter.h"

#include <QFileInfo>
#include <QProcess>

bool ProgramStarter::start(const QString &program, const QStringList &arguments, QString *error,
                           const QString &workingDirectory, qint64 *pid)
{
    // Callers may pass a null error when they do not need the reason.
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (program.isEmpty())
        return fail(QStringLiteral("No program given"));
    // A name without "/" is not checked here, because it still has to be looked up on the PATH.
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        if (!info.exists())
            return fail(QStringLiteral("%1 not found").arg(program));
        if (info.isDir() || !info.isExecutable())
            return fail(QStringLiteral("%1 is not a program").arg(program));
    }

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    // The child does not belong to the local QProcess and runs on after it is destroyed.
    if (!process.startDetached(pid)) {
        const QString reason = process.errorString();
        return fail(QStringLiteral("Unable to start %1%2")
                        .arg(program, reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    }
    return true;
}
