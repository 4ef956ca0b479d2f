/*
 * Parses the tpxctl command line and writes its output. Commands are registered in one shared
 * table; Parse() finds the command there, sorts the remaining arguments into common settings, the
 * command's own options and positional arguments, and checks their number. Results go to standard
 * output, errors and progress to standard error. The progress methods keep one line open and
 * redraw it, which is why Err() closes that line before it writes.
 */
#include "Cli.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {
// Built on the first call, so a command can be added even by a static initialiser that runs before
// this file's own.
QList<TCliCommand> &Table()
{
    static QList<TCliCommand> table;
    return table;
}

// Flushed at once, so that standard output and standard error keep their order when both go to the
// same place.
void Write(FILE *f, const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
    fflush(f);
}

const TCliOption *FindOption(const QList<TCliOption> &options, const QString &name)
{
    for (const TCliOption &o : options)
        if (o.Name == name)
            return &o;
    return nullptr;
}

// "-5" and "-0x10" count as numbers and become positional arguments without a "--" before them;
// "-q" and "-.5" do not.
bool LooksNumeric(const QString &arg)
{
    return arg.size() > 1 && arg[0] == QLatin1Char('-') && (arg[1].isDigit());
}
} // namespace

void TCommandTable::Add(const TCliCommand &command) { Table().append(command); }

// Sorts a copy, so pointers from Find() stay good; commands with equal names keep the order in
// which they were added.
QList<TCliCommand> TCommandTable::All()
{
    QList<TCliCommand> all = Table();
    std::stable_sort(all.begin(), all.end(), [](const TCliCommand &a, const TCliCommand &b) { return a.Name < b.Name; });
    return all;
}

// The pointer leads into the table, and a later Add() may move the entries. Register the commands
// before parsing, as Parse() keeps this pointer in Command.
const TCliCommand *TCommandTable::Find(const QString &name)
{
    for (const TCliCommand &c : Table())
        if (c.Name == name)
            return &c;
    return nullptr;
}

// An empty value name marks an option that takes none. Parse() deals with -q, -v and --help before
// it looks here.
const QList<TCliOption> &TCli::CommonOptions()
{
    static const QList<TCliOption> options = {
        {QStringLiteral("--ct"), QStringLiteral("SERIAL|INDEX"),
         QStringLiteral("The CT to use: its serial number, or its index as `list` shows it (from 1). Default: the first."), {}},
        {QStringLiteral("--address"), QStringLiteral("HEX"),
         QStringLiteral("The controller's I2C address in hex (01..7F). Default: 74."), {}},
        {QStringLiteral("--supply"), QStringLiteral("3.3|1.8"),
         QStringLiteral("The controller's supply in volts. Default: 3.3."), {QStringLiteral("3.3"), QStringLiteral("1.8")}},
        {QStringLiteral("--json"), QString(), QStringLiteral("Print the result as JSON (one document on standard output)."), {}},
        {QStringLiteral("-q"), QString(), QStringLiteral("Quiet: errors only on standard error, no progress."), {}},
        {QStringLiteral("-v"), QString(), QStringLiteral("Verbose: every line of the device session on standard error."), {}},
        {QStringLiteral("--help"), QString(), QStringLiteral("Help for the command (or `tpxctl help COMMAND`)."), {}},
    };
    return options;
}

// The caller must look at both results. exOk with *done false means the command is to be run;
// *done true means that help was printed and nothing is left to do. A usage error returns exUsage
// and leaves *done false.
int TCli::Parse(const QStringList &arguments, bool *done)
{
    *done = false;
    bool help = false;
    bool positionalOnly = false;
    QStringList rest;
    for (int i = 0; i < arguments.size(); ++i) {
        QString arg = arguments.at(i);
        // The first positional argument names the command and later ones go to Args. A lone "-"
        // and negative numbers count as positional too.
        if (positionalOnly || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-") || LooksNumeric(arg)) {
            if (!Command) {
                Command = TCommandTable::Find(arg);
                if (!Command)
                    return Usage(QStringLiteral("unknown command '%1' (see tpxctl --help)").arg(arg));
            } else {
                Args << arg;
            }
            continue;
        }
        if (arg == QLatin1String("--")) {
            positionalOnly = true;
            continue;
        }
        if (arg == QLatin1String("-q")) {
            Quiet = true;
            continue;
        }
        if (arg == QLatin1String("-v")) {
            Verbose = true;
            continue;
        }
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            help = true;
            continue;
        }
        QString value;
        bool hasValue = false;
        const int eq = arg.indexOf(QLatin1Char('='));
        // Splits at the first "=": "--name=a=b" gives the value "a=b". Options with a single dash
        // are not split.
        if (arg.startsWith(QLatin1String("--")) && eq > 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasValue = true;
        }
        // Common options are looked up first and win over a command's option of the same name. A
        // command's own options are known just after its name, so they must follow it, while
        // common ones may stand before it.
        const TCliOption *option = FindOption(CommonOptions(), arg);
        const bool common = option != nullptr;
        if (!option && Command)
            option = FindOption(Command->Options, arg);
        if (!option)
            return Usage(Command ? QStringLiteral("unknown option '%1' for '%2' (see tpxctl help %2)").arg(arg, Command->Name)
                                 : QStringLiteral("unknown option '%1' (see tpxctl --help)").arg(arg));
        if (option->Value.isEmpty()) {
            if (hasValue)
                return Usage(QStringLiteral("option '%1' takes no value").arg(arg));
            if (arg == QLatin1String("--json"))
                Json = true;
            else
                Flags << arg;
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= arguments.size())
                return Usage(QStringLiteral("option '%1' needs a value (%2)").arg(arg, option->Value));
            // Takes the next argument whatever it starts with, so a negative number works as a
            // value; the increment keeps the loop from reading it again.
            value = arguments.at(++i);
        }
        if (!option->Choices.isEmpty() && !option->Choices.contains(value))
            return Usage(QStringLiteral("option '%1' takes %2, not '%3'").arg(arg, option->Choices.join(QLatin1Char('|')), value));
        if (common) {
            if (arg == QLatin1String("--ct")) {
                CtChoice = value;
            } else if (arg == QLatin1String("--address")) {
                int a = 0;
                if (!ParseNumber(value, &a, true) || a < 1 || a > 0x7F)
                    return Usage(QStringLiteral("--address takes a hex I2C address from 01 to 7F, not '%1'").arg(value));
                // "74", "0x74" and "74h" all end as "74", "5" as "05" and "1c" as "1C". "80" is
                // 128, above 7F, and has been refused.
                Address = QStringLiteral("%1").arg(a, 2, 16, QLatin1Char('0')).toUpper();
            } else if (arg == QLatin1String("--supply")) {
                Supply18 = value == QLatin1String("1.8");
            }
        } else {
            Values.insert(arg, value);
        }
    }
    if (!Command) {
        *done = true;
        // The same text, but help that was asked for is a result on standard output, while a
        // missing command is an error.
        if (help) {
            Out(CliHelp::Overview());
            return exOk;
        }
        Err(CliHelp::Overview());
        return exUsage;
    }
    // Comes before the count check, so that help works without the command's required arguments.
    if (help) {
        Out(CliHelp::CommandHelp(*Command));
        *done = true;
        return exOk;
    }
    // A negative MaxArgs means no upper limit.
    if (Args.size() < Command->MinArgs || (Command->MaxArgs >= 0 && Args.size() > Command->MaxArgs))
        return Usage(QStringLiteral("usage: tpxctl %1 %2").arg(Command->Name, Command->Synopsis).trimmed());
    return exOk;
}

void TCli::Out(const QString &text) { Write(stdout, text); }

void TCli::Err(const QString &text)
{
    EndProgress();
    Write(stderr, text);
}

// A given text is shown once per TCli, so an error that Line() has reported is not printed again
// when the command fails with the same words. The code is returned either way, which allows
// "return Fail(...)".
int TCli::Fail(int code, const QString &text)
{
    if (!m_errorsShown.contains(text)) {
        m_errorsShown << text;
        Err(QStringLiteral("tpxctl: ") + text);
    }
    return code;
}

int TCli::Usage(const QString &text) { return Fail(exUsage, text); }

// A value that is neither an array nor an object comes out as {}, because toObject() then gives an
// empty object.
void TCli::OutJson(const QJsonValue &value)
{
    const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    Out(QString::fromUtf8(doc.toJson(QJsonDocument::Compact)));
}

// Errors are shown even with -q. Other lines need -v, or a terminal without -q; with both -q and
// -v they are shown.
void TCli::Line(const QString &text, TKvnItemType type)
{
    if (text.trimmed().isEmpty())
        return;
    if (type == aError) {
        Fail(exDevice, text);
        return;
    }
    if (Verbose || ShowProgress())
        Err(text);
}

// Without a terminal the carriage returns would just clutter a log file.
bool TCli::ShowProgress() const { return !Quiet && isatty(STDERR_FILENO); }

void TCli::Progress(const QString &what, int done, int total)
{
    if (!ShowProgress() || total <= 0)
        return;
    // Rounded down: 3 of 8 is 300 / 8 = 37. The clamp covers a count that runs past the total.
    const int percent = std::clamp(done * 100 / total, 0, 100);
    // Redraws when the whole percentage changes, not on each call.
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    const QByteArray line = QStringLiteral("\r%1: %2 %").arg(what).arg(percent).toUtf8();
    fwrite(line.constData(), 1, size_t(line.size()), stderr);
    fflush(stderr);
    m_progressOpen = true;
}

void TCli::ProgressText(const QString &text)
{
    if (!ShowProgress())
        return;
    // Padded so that a shorter line covers a longer one before it.
    const QByteArray line = (QLatin1Char('\r') + text.leftJustified(m_lastProgressWidth)).toUtf8();
    // Keeps the length without the padding: the blanks have already wiped the older text and need
    // no covering next time.
    m_lastProgressWidth = int(text.size());
    fwrite(line.constData(), 1, size_t(line.size()), stderr);
    fflush(stderr);
    m_progressOpen = true;
}

// Does nothing unless a progress line is open, so Err() adds no empty lines. The reset to -1 lets
// the next Progress() draw even at the same percentage.
void TCli::EndProgress()
{
    if (m_progressOpen) {
        fputc('\n', stderr);
        m_progressOpen = false;
        m_lastPercent = -1;
        m_lastProgressWidth = 0;
    }
}

// Writes *value just on success. "10" is 10, or 16 with hexDefault; "0x10" and "10h" are 16 either
// way.
bool TCli::ParseNumber(const QString &text, int *value, bool hexDefault)
{
    QString t = text.trimmed();
    int base = hexDefault ? 16 : 10;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        t = t.mid(2);
        base = 16;
    } else if (t.endsWith(QLatin1Char('h'), Qt::CaseInsensitive)) {
        t.chop(1);
        base = 16;
    }
    // Tested after the prefix or suffix is gone, so "0x" and "h" fail as empty. The plus sign is
    // refused here because toInt() would accept it; a number too large for int fails in toInt().
    if (t.isEmpty() || t.startsWith(QLatin1Char('+')))
        return false;
    bool ok = false;
    const int v = t.toInt(&ok, base);
    if (ok)
        *value = v;
    return ok;
}
