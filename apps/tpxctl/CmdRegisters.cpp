// read / write: controller registers by memory-map name or address, directly or through the
// indirect window, as the engineering page reaches them.

#include "Device.h"
#include "MemoryMap.h"
#include "TuningSession.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Shared by read and write, so both describe the option alike. It has to stay above reg: objects
// in one source file are constructed from top to bottom, and reg copies it while being
// constructed.
const TCliOption IndirectOption{QStringLiteral("--indirect"), QString(),
                                QStringLiteral("Through the indirect address and data registers, as the engineering "
                                               "page's indirect access."),
                                {}};

// Pads with zeros to at least width digits and adds no prefix: Hex(0x504, 4) gives "0504" and
// Hex(49, 2) gives "31". The session's register calls take their addresses and bytes in this form;
// messages put the 0x in front themselves.
QString Hex(int value, int width) { return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper(); }

// A memory-map name, or an address: 0x1F / 1Fh in hex, else decimal. exOk or the exit code.
int ResolveAddress(TCli &cli, const QString &text, int *address)
{
    // A number is tried first, so text that parses as one is never looked up as a name. A number
    // out of range is refused here and does not fall through to the name lookup.
    if (TCli::ParseNumber(text, address)) {
        if (*address >= 0 && *address <= 0xFFFF)
            return exOk;
        return cli.Usage(QStringLiteral("address %1 is outside 0..0xFFFF").arg(text));
    }
    // Loaded only when the text is no number, so numeric addresses work even where the memory map
    // cannot be read. That failure has its own exit code, apart from an unknown name, which is a
    // usage error.
    TMemoryMap map;
    if (!map.LoadMemoryMap())
        return cli.Fail(exFileRefused, map.errorString());
    *address = map.IndexOf(text);
    // The same range test also catches a name that was not found, as long as IndexOf answers with
    // a negative index. *address is overwritten even then, so callers may use it only after exOk.
    if (*address >= 0 && *address <= 0xFFFF)
        return exOk;
    return cli.Usage(QStringLiteral("'%1' is neither an address (0..0xFFFF) nor a name in the memory map").arg(text));
}

// Resolves the address and checks LENGTH before the controller is started, reads in a single call,
// and prints either a JSON object or a hex dump.
int RunRead(TCli &cli)
{
    int address = 0, length = 1;
    if (const int r = ResolveAddress(cli, cli.Args.at(0), &address))
        return r;
    // 0x10000 - address is the number of bytes left up to and including 0xFFFF. From 0xFFF0 that
    // is 16, so a LENGTH of 17 is refused. The number goes through ParseNumber, so it may be given
    // in hex too.
    if (cli.Args.size() > 1 && (!TCli::ParseNumber(cli.Args.at(1), &length) || length < 1 || length > 0x10000 - address))
        return cli.Usage(QStringLiteral("LENGTH must be a number from 1 to %1, not '%2'").arg(0x10000 - address).arg(cli.Args.at(1)));
    const bool indirect = cli.Has(QStringLiteral("--indirect"));

    TControllerRun run(cli);
    if (const int r = run.Start())
        return r;
    TTuningSession &s = run.Session();
    QString data;
    // Both calls take the address as hex text but the length as decimal text: 16 bytes at 0x0504
    // are asked for as "0504" and "16". Mixing up the two bases would read another range.
    const bool ok = indirect ? s.Groups.ReadIndMM(Hex(address, 4), true, QString::number(length), &data)
                             : s.Groups.ReadMM(Hex(address, 4), true, QString::number(length), &data);
    // Stopped before the result is looked at, so a failed read ends the run in the same way as a
    // good one.
    run.Stop();
    if (!ok)
        return cli.Fail(exDevice, QStringLiteral("Reading %1 bytes at 0x%2 failed.").arg(length).arg(Hex(address, 4)));

    // The data comes as hex bytes separated by commas. Empty parts are dropped, because a trailing
    // comma would otherwise add an entry that toInt turns into a 0 that was never read.
    const QStringList bytes = data.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (cli.Json) {
        // JSON has no hex numbers, so each byte is converted: "1F" becomes 31.
        QJsonArray values;
        for (const QString &b : bytes)
            values.append(b.toInt(nullptr, 16));
        cli.OutJson(QJsonObject{{QStringLiteral("address"), address},
                                {QStringLiteral("indirect"), indirect},
                                {QStringLiteral("bytes"), values}});
        return exOk;
    }
    // 16 bytes a line, each line led by its address.
    QStringList lines;
    // mid() returns fewer entries at the end of the list, so the last line may be short. 20 bytes
    // from 0x0504 give a line "0504:" with 16 bytes and a line "0514:" with 4.
    for (int i = 0; i < bytes.size(); i += 16)
        lines << QStringLiteral("%1: %2").arg(Hex(address + i, 4), bytes.mid(i, 16).join(QLatin1Char(' ')));
    cli.Out(lines.join(QLatin1Char('\n')));
    return exOk;
}

// Every byte is checked before the controller is started, so one bad argument means that nothing
// is written, not even the bytes in front of it.
int RunWrite(TCli &cli)
{
    int address = 0;
    if (const int r = ResolveAddress(cli, cli.Args.at(0), &address))
        return r;
    QStringList bytes;
    // All arguments after the address are bytes. Each is turned into two hex digits, whatever way
    // it was typed: 49, 0x31 and 31h all become "31".
    for (const QString &arg : cli.Args.mid(1)) {
        int v = 0;
        if (!TCli::ParseNumber(arg, &v) || v < 0 || v > 0xFF)
            return cli.Usage(QStringLiteral("'%1' is no byte (0..255, or 0x00..0xFF)").arg(arg));
        bytes << Hex(v, 2);
    }
    // A sum of exactly 0x10000 is allowed, since the last byte then lands on 0xFFFF: two bytes fit
    // at 0xFFFE, three do not.
    if (address + bytes.size() > 0x10000)
        return cli.Usage(QStringLiteral("the bytes run past address 0xFFFF"));
    const bool indirect = cli.Has(QStringLiteral("--indirect"));

    TControllerRun run(cli);
    if (const int r = run.Start())
        return r;
    TTuningSession &s = run.Session();
    const QString data = bytes.join(QLatin1Char(','));
    // All bytes go out in one call as one comma-separated list, directly or through the indirect
    // registers. As in RunRead, the address is hex text without a prefix.
    const bool ok = indirect ? s.Groups.WriteIndMM(Hex(address, 4), true, data) : s.Groups.WriteMM(Hex(address, 4), true, data);
    run.Stop();
    if (!ok)
        return cli.Fail(exDevice, QStringLiteral("Writing %1 bytes at 0x%2 failed.").arg(bytes.size()).arg(Hex(address, 4)));
    // Without --json a successful write prints nothing; the exit code is the answer.
    if (cli.Json)
        cli.OutJson(QJsonObject{{QStringLiteral("address"), address},
                                {QStringLiteral("indirect"), indirect},
                                {QStringLiteral("written"), int(bytes.size())}});
    return exOk;
}

// Used by both entries of reg, so it must be defined above it, for the same reason as
// IndirectOption.
const QString AddressHelp = QStringLiteral(
    "NAME is a register name of the memory map (adr_SystemControl0); ADDRESS and the bytes are decimal, or hex with "
    "0x or a trailing h (0x0504, 504h).");

// The counts follow the usage texts: read takes 1 or 2 arguments, write takes 2 or more, with -1
// for no upper bound. RunRead and RunWrite call Args.at(0) unchecked and rely on the lower bound.
const TCommandRegistration reg{
    {QStringLiteral("read"), QStringLiteral("NAME|ADDRESS [LENGTH] [--indirect] [--keep-power]"),
     QStringLiteral("Read LENGTH (default 1) register bytes and print them in hex."), AddressHelp, {IndirectOption, KeepPowerOption()}, {},
     false, 1, 2,
     {QStringLiteral("tpxctl read adr_ProductNumber 6"), QStringLiteral("tpxctl read 0x0504 16 --json")}, RunRead},
    {QStringLiteral("write"), QStringLiteral("NAME|ADDRESS BYTE... [--indirect] [--keep-power]"),
     QStringLiteral("Write bytes to registers from NAME or ADDRESS on."), AddressHelp, {IndirectOption, KeepPowerOption()}, {}, false, 2, -1,
     {QStringLiteral("tpxctl write 0x0509 0x31")}, RunWrite},
};

} // namespace
