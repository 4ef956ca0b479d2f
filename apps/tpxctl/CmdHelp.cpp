// help: the overview, or one command's help.

#include "Cli.h"

namespace {

// Prints the overview when no argument is given; otherwise looks the name up in the command table
// and prints that command's help, or ends as a usage error if there is no such command.
int RunHelp(TCli &cli)
{
    if (cli.Args.isEmpty()) {
        cli.Out(CliHelp::Overview());
        return exOk;
    }
    const TCliCommand *c = TCommandTable::Find(cli.Args.at(0));
    if (!c)
        return cli.Usage(QStringLiteral("unknown command '%1' (see tpxctl --help)").arg(cli.Args.at(0)));
    cli.Out(CliHelp::CommandHelp(*c));
    return exOk;
}

const TCommandRegistration reg{
    {QStringLiteral("help"), QStringLiteral("[COMMAND]"), QStringLiteral("Show the overview, or the help of one command."),
     QString(), {}, {}, false, 0, 1, {QStringLiteral("tpxctl help stream")}, RunHelp},
};

} // namespace
