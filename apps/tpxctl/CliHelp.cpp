// Every help text, the man page and the completion script come from the command table, so
// they cannot disagree with what the program accepts.

#include "AppVersion.h"
#include "Cli.h"

namespace {

// Builds the program's help texts, its man page and its bash completion script as strings and
// leaves the printing to the caller. The commands and their options are read from TCommandTable
// and TCli::CommonOptions() at call time, so a newly registered command shows up here without an
// edit. Plain-text help goes through Wrap and OptionTable, the man page through the Roff helpers.
// The overview and the man page share the exit code table and the introduction, which therefore
// have to stay plain text without markup.
const char *const ExitCodes[][2] = {
    {"0", "success"},
    {"1", "device or protocol error (the CT's error text on standard error); also a CT in use by another program"},
    {"2", "usage error"},
    {"3", "no CT, or not the one --ct names"},
    {"4", "file refused: missing, unreadable, failing its checks, or not writable"},
    {"5", "snr: measured, and channels are below the SNR limit"},
};

// Read with fromLatin1, so keep it to Latin-1 characters. Leave roff escapes out: Roff adds them
// for the man page, and the overview would show them as they are.
const char *const Intro =
    "tpxctl works with TPX7XX controllers through a configuration tool (CT) from a shell: "
    "the same operations as tpx7xx-gui and Imprinter, without a window or a display. "
    "With TPX_CT_SIM naming the socket of a running ct-sim it uses the simulator instead of USB.";

// Joins name and placeholder for display: "--frames" with Value "N" gives "--frames N", a flag
// gives its name alone.
QString OptionLine(const TCliOption &o)
{
    return o.Value.isEmpty() ? o.Name : o.Name + QLatin1Char(' ') + o.Value;
}

// Breaks text at spaces so that a line, indent included, has at most width columns, and keeps
// blank lines between paragraphs. Single line breaks inside a paragraph count as spaces. A word
// longer than the room left by the indent is not cut; it gets a line of its own and sticks out.
QString Wrap(const QString &text, int indent, int width = 78)
{
    QStringList out;
    for (const QString &para : text.split(QStringLiteral("\n\n"))) {
        QString line;
        for (const QString &word : para.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // The 1 is the space before the word. With indent 6 and width 78, a line of 65
            // characters still takes a 6-letter word (6 + 65 + 1 + 6 = 78), while a 7-letter word
            // starts a new line.
            if (!line.isEmpty() && indent + line.size() + 1 + word.size() > width) {
                out << QString(indent, QLatin1Char(' ')) + line;
                line.clear();
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        // The last line of a paragraph never met the width test, so it is still pending here; an
        // empty paragraph has none.
        if (!line.isEmpty())
            out << QString(indent, QLatin1Char(' ')) + line;
        // Separates this paragraph from the next. The last one gets it too, which is why trailing
        // empty entries are removed before joining.
        out << QString();
    }
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out.join(QLatin1Char('\n'));
}

// Puts each option on a line indented by 2 and its help below, indented by 6. There is no newline
// at the end, as callers add the result as one entry of a list they join themselves.
QString OptionTable(const QList<TCliOption> &options)
{
    QStringList lines;
    for (const TCliOption &o : options) {
        lines << QStringLiteral("  ") + OptionLine(o);
        lines << Wrap(o.Help, 6);
    }
    return lines.join(QLatin1Char('\n'));
}

// roff escapes: backslashes, and a leading dot or quote would be a request.
QString Roff(const QString &text)
{
    QString t = text;
    // Backslashes must go first, because the hyphen step adds backslashes of its own that would
    // otherwise be escaped again. "a\b-c" becomes "a\eb\-c".
    t.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    t.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    // The guard for a leading dot or quote also comes after the backslash step, so its own
    // backslash survives. It is applied line by line, since roff looks for requests at the start
    // of each line.
    QStringList lines = t.split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.startsWith(QLatin1Char('.')) || l.startsWith(QLatin1Char('\'')))
            l.prepend(QStringLiteral("\\&"));
    return lines.join(QLatin1Char('\n'));
}

// After .TP the first line is the tag and what follows is its indented text, so the option must
// stay on one line. simplified() folds the help into one line as well, which keeps blank lines out
// of the entry.
QString RoffOptions(const QList<TCliOption> &options)
{
    QString s;
    for (const TCliOption &o : options)
        s += QStringLiteral(".TP\n.B ") + Roff(OptionLine(o)) + QLatin1Char('\n') + Roff(o.Help.simplified()) + QLatin1Char('\n');
    return s;
}

// Uses the same paragraph rule as Wrap, a blank line in the source text, but leaves the line
// filling to the man page formatter.
QString RoffParagraphs(const QString &text)
{
    QString s;
    for (const QString &para : text.split(QStringLiteral("\n\n")))
        s += QStringLiteral(".PP\n") + Roff(para.simplified()) + QLatin1Char('\n');
    return s;
}

} // namespace

QString CliHelp::Overview()
{
    QStringList lines;
    lines << QStringLiteral("Usage: tpxctl COMMAND [ARGUMENTS] [OPTIONS]") << QString() << Wrap(QString::fromLatin1(Intro), 0)
          << QString() << QStringLiteral("Commands:");
    // The width of -9 pads names on the right to 9 columns so that the summaries line up; a longer
    // name pushes its summary to the right instead of being cut.
    for (const TCliCommand &c : TCommandTable::All())
        lines << QStringLiteral("  %1 %2").arg(c.Name, -9).arg(c.Summary);
    lines << QString() << QStringLiteral("Common options:") << OptionTable(TCli::CommonOptions()) << QString()
          << QStringLiteral("Exit codes:");
    for (const auto &e : ExitCodes)
        lines << QStringLiteral("  %1  %2").arg(QLatin1String(e[0]), QLatin1String(e[1]));
    lines << QString() << QStringLiteral("`tpxctl help COMMAND` or `tpxctl COMMAND --help` describes a command.");
    return lines.join(QLatin1Char('\n'));
}

QString CliHelp::CommandHelp(const TCliCommand &c)
{
    QStringList lines;
    // Both values go into one arg() call, so a percent sign followed by a digit in a synopsis is
    // not taken for a placeholder. trimmed() drops the space left over when a command such as list
    // has no synopsis.
    lines << QStringLiteral("Usage: tpxctl %1 %2").arg(c.Name, c.Synopsis).trimmed() << QString() << Wrap(c.Summary, 0);
    if (!c.Description.isEmpty())
        lines << QString() << Wrap(c.Description, 0);
    if (!c.Options.isEmpty())
        lines << QString() << QStringLiteral("Options:") << OptionTable(c.Options);
    if (!c.Examples.isEmpty()) {
        lines << QString() << QStringLiteral("Examples:");
        for (const QString &e : c.Examples)
            lines << QStringLiteral("  ") + e;
    }
    lines << QString() << QStringLiteral("Common options (--ct, --address, --supply, --json, -q, -v): see tpxctl --help.");
    return lines.join(QLatin1Char('\n'));
}

// Appends the sections in the order they appear on the page. Each piece ends with a newline
// because a roff request has to start its own line. Text from the tables passes through Roff,
// while the literals here carry their escapes already and must not be passed through it again.
QString CliHelp::ManPage()
{
    QString s;
    s += QStringLiteral(".TH TPXCTL 1 \"\" \"tpxctl %1\" \"User Commands\"\n").arg(AppVersion::number().toString());
    s += QStringLiteral(".SH NAME\ntpxctl \\- TPX7XX controllers from the command line\n");
    s += QStringLiteral(".SH SYNOPSIS\n.B tpxctl\n.I COMMAND\n[\\fIARGUMENTS\\fR] [\\fIOPTIONS\\fR]\n");
    s += QStringLiteral(".SH DESCRIPTION\n") + RoffParagraphs(QString::fromLatin1(Intro));
    s += QStringLiteral(".SH COMMANDS\n");
    for (const TCliCommand &c : TCommandTable::All()) {
        s += QStringLiteral(".SS \"") + Roff(QStringLiteral("%1 %2").arg(c.Name, c.Synopsis).trimmed()) + QStringLiteral("\"\n");
        s += RoffParagraphs(c.Summary);
        if (!c.Description.isEmpty())
            s += RoffParagraphs(c.Description);
        s += RoffOptions(c.Options);
        // .nf switches line filling off so that an example stays as typed, and .fi switches it
        // back on for what follows.
        for (const QString &e : c.Examples)
            s += QStringLiteral(".PP\n.nf\n") + Roff(e) + QStringLiteral("\n.fi\n");
    }
    s += QStringLiteral(".SH COMMON OPTIONS\n") + RoffOptions(TCli::CommonOptions());
    s += QStringLiteral(".SH EXIT STATUS\n");
    for (const auto &e : ExitCodes)
        s += QStringLiteral(".TP\n.B %1\n%2\n").arg(QLatin1String(e[0]), Roff(QLatin1String(e[1])));
    s += QStringLiteral(".SH ENVIRONMENT\n.TP\n.B TPX_CT_SIM\nThe socket of a running ct\\-sim: "
                        "the simulated CTs are used instead of USB.\n");
    s += QStringLiteral(".SH FILES\n.TP\n.B /lib/udev/rules.d/70\\-korvan\\-ct.rules\n"
                        "Lets the logged\\-in user open the CTs without root.\n");
    s += QStringLiteral(".SH SEE ALSO\n.BR tpx7xx\\-gui (1),\n.BR Imprinter (1),\n.BR ct\\-sim (1)\n");
    return s;
}

// Collects one shell case branch per command, then sets them into a fixed function. In that
// script, options that take a value are handled through the previous word, and other positions
// through the command found earlier on the line.
QString CliHelp::BashCompletion()
{
    QStringList names;
    QString cases;
    for (const TCliCommand &c : TCommandTable::All()) {
        names << c.Name;
        QStringList options;
        QString valueCases;
        for (const TCliOption &o : c.Options) {
            options << o.Name;
            // Decides what follows the option: its listed choices, or file names when it takes a
            // value without choices. A flag gets no branch, so completion after it goes on as
            // usual.
            if (!o.Choices.isEmpty())
                valueCases += QStringLiteral("            %1) COMPREPLY=($(compgen -W \"%2\" -- \"$cur\")); return ;;\n")
                                  .arg(o.Name, o.Choices.join(QLatin1Char(' ')));
            else if (!o.Value.isEmpty())
                valueCases += QStringLiteral("            %1) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n").arg(o.Name);
        }
        // The argument of help is a command name. "$commands" is written out literally and
        // expanded by bash, where the script has set that variable before this branch runs.
        QString words = c.Name == QLatin1String("help") ? QStringLiteral("$commands") : c.Words.join(QLatin1Char(' '));
        // Filled in by a single arg() call, so inserted text is not searched for placeholders. For
        // flash, %5 becomes 1 because FileArgument is set, and %4 is empty.
        cases += QStringLiteral("        %1)\n            case \"$prev\" in\n%2            esac\n"
                                "            opts=\"%3\"; words=\"%4\"; files=%5 ;;\n")
                     .arg(c.Name, valueCases, options.join(QLatin1Char(' ')), words,
                          c.FileArgument ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // Kept apart from the command options because these are tested before the command is known, so
    // they work on either side of its name. A value without choices, such as a serial number,
    // returns with no suggestions.
    QStringList common;
    QString commonValues;
    for (const TCliOption &o : TCli::CommonOptions()) {
        common << o.Name;
        if (!o.Choices.isEmpty())
            commonValues += QStringLiteral("        %1) COMPREPLY=($(compgen -W \"%2\" -- \"$cur\")); return ;;\n")
                                .arg(o.Name, o.Choices.join(QLatin1Char(' ')));
        else if (!o.Value.isEmpty())
            commonValues += QStringLiteral("        %1) return ;;\n").arg(o.Name);
    }
    // The loop takes the first word before the cursor that is a command name; the spaces around
    // both sides of the match make it compare whole words. In "tpxctl --json list --" it passes
    // over --json and settles on list. Without a command, command names and common options are
    // offered. %3 appears twice and both places receive the common options.
    return QStringLiteral(
               "# bash completion for tpxctl (generated by `tpxctl --completion bash`)\n"
               "_tpxctl()\n"
               "{\n"
               "    local cur prev cmd i opts words files commands\n"
               "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
               "    prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
               "    commands=\"%1\"\n"
               "    case \"$prev\" in\n%2    esac\n"
               "    cmd=\"\"\n"
               "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
               "        case \" $commands \" in *\" ${COMP_WORDS[i]} \"*) cmd=\"${COMP_WORDS[i]}\"; break ;; esac\n"
               "    done\n"
               "    if [[ -z \"$cmd\" ]]; then\n"
               "        COMPREPLY=($(compgen -W \"$commands %3\" -- \"$cur\"))\n"
               "        return\n"
               "    fi\n"
               "    opts=\"\"; words=\"\"; files=0\n"
               "    case \"$cmd\" in\n%4    esac\n"
               "    if [[ \"$cur\" == -* ]]; then\n"
               "        COMPREPLY=($(compgen -W \"$opts %3\" -- \"$cur\"))\n"
               "    elif [[ $files == 1 ]]; then\n"
               "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\") $(compgen -f -- \"$cur\"))\n"
               "    else\n"
               "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
               "    fi\n"
               "}\n"
               "complete -o filenames -F _tpxctl tpxctl\n")
        .arg(names.join(QLatin1Char(' ')), commonValues, common.join(QLatin1Char(' ')), cases);
}
