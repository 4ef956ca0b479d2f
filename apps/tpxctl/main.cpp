// tpxctl: the command line for benches, scripts and production lines. No window and no
// display: a QCoreApplication over the libraries the windows use.

#include "AppVersion.h"
#include "Cli.h"
#include "Device.h"

#include <QCoreApplication>
#include <QSaveFile>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tpxctl"));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvan"));
    InstallSignalHandlers();

    QStringList arguments = QCoreApplication::arguments().mid(1);
    TCli cli;
    // Build-time outputs (to standard output, or to a file when one is named) and the
    // version come before any command.
    const bool man = !arguments.isEmpty() && arguments.first() == QLatin1String("--man") && arguments.size() <= 2;
    const bool completion = arguments.size() >= 2 && arguments.size() <= 3 && arguments.first() == QLatin1String("--completion")
                            && arguments.at(1) == QLatin1String("bash");
    if (man || completion) {
        const QString text = man ? CliHelp::ManPage() : CliHelp::BashCompletion();
        const QString target = arguments.value(man ? 1 : 2);
        if (target.isEmpty()) {
            cli.Out(text);
            return exOk;
        }
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
            return cli.Fail(exFileRefused, QStringLiteral("%1: %2").arg(target, file.errorString()));
        return exOk;
    }
    if (arguments.size() == 1 && arguments.first() == QLatin1String("--version")) {
        cli.Out(QStringLiteral("tpxctl ") + AppVersion::number().toString());
        return exOk;
    }
    bool done = false;
    const int parsed = cli.Parse(arguments, &done);
    if (parsed != exOk || done)
        return parsed;
    return cli.Command->Run(cli);
}
