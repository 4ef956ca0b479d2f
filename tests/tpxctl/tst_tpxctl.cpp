// tpxctl started as its own process, as a shell or a production script starts it, against
// the simulator and without any display: each command's main path and error exits, JSON
// output, a stream into `head`, settings files across controllers, flashing a shipped image,
// two programs on one CT, a recording replayed into a stream, and the noise measurement.

#include "CaptureReader.h"
#include "CtLock.h"
#include "MemoryMap.h"
#include "SessionRig.h"
#include "SettingsFile.h"
#include "StreamSelection.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Read from the environment at each call; init checks that the file is there before a test uses
// it.
QString Program() { return qEnvironmentVariable("TPX_BIN_DIR") + QStringLiteral("/tpxctl"); }

// Data records of an Intel HEX file (16-bit addresses are all the shipped images use).
QMap<int, quint8> HexBytes(const QString &path)
{
    // An empty map stands for a file that cannot be opened as well as for one without data
    // records, so the caller has to check the size.
    QMap<int, quint8> bytes;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return bytes;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        // The shortest record has 11 characters: the colon and ten hex digits for the count, two
        // address bytes, the type and the checksum.
        if (line.size() < 11 || line[0] != ':')
            continue;
        const QByteArray raw = QByteArray::fromHex(line.mid(1));
        // Only type 0 records carry data. The end record :00000001FF has type 1 and is passed
        // over.
        if (raw.size() < 5 || quint8(raw[3]) != 0)
            continue;
        // A record that starts :10840000 has 16 data bytes for address 0x8400, so it fills 0x8400
        // to 0x840F.
        const int address = (quint8(raw[1]) << 8) | quint8(raw[2]);
        // The count keeps the checksum, which follows the data, out of the map; the size test ends
        // a record that is shorter than its count says.
        for (int i = 0; i < quint8(raw[0]) && 4 + i < raw.size(); ++i)
            bytes.insert(address + i, quint8(raw[4 + i]));
    }
    return bytes;
}
} // namespace

// Looks at tpxctl from two sides: run and startStream use it as a user would, through arguments,
// exit code and output, while control speaks to the simulator directly, to set up a condition
// first or to read registers without going through the program under test. QObject has to stay the
// first base class, as moc requires.
class TestTpxctl : public QObject, public SessionRig
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void exits_data();
    void exits();
    void jsonOutput();
    void writeAndSetReachTheRegisters();
    void streamIntoHeadEndsCleanly();
    void streamStopsOnInterrupt();
    void settingsSaveThenApplyToFreshController();
    void flashShippedImage_data();
    void flashShippedImage();
    void secondProgramIsToldTheCtIsInUse();
    void lockOfAKilledProcessDoesNotBlock();
    void debugToolRespectsTheLock();
    void manPageAndCompletion();
    void recordThenReplayIntoStream();
    void recordRefusesWhatItCannotWrite_data();
    void recordRefusesWhatItCannotWrite();
    void recordStopsOnInterrupt();
    void snrFindsTheSimulatorsNoise();

private:
    // The exit value stays -1 when the process did not start, did not end in time or crashed. No
    // test expects -1, so each of these cases fails the comparison with the wanted code.
    struct Result
    {
        int exit = -1;
        QString out;
        QString err;
    };
    QProcessEnvironment environment() const;
    Result run(const QStringList &arguments);
    // tpxctl stream started, its first line out (it holds the CT from then on).
    bool startStream(QProcess &p, const QStringList &options);
    QString control(const QString &command) { return m_sim->control(command); }
    QString tmp(const QString &name) const { return m_sim->tempPath(name); }
    // A settings file of the simulated controller with registers changed (name, value).
    QString tunedSettings(const QList<QPair<QString, int>> &changes);
};

// QTest calls this before each test function and before each data row, so every row starts from a
// new setUp with the two unusable input files in place.
void TestTpxctl::init()
{
    setUp();
    // When a check in init fails, QTest does not run the test function, so a missing program is
    // reported here and not as a row of -1 exits.
    QVERIFY(QFile::exists(Program()));
    // Besides holding the lock files, this folder serves recordRefusesWhatItCannotWrite as a path
    // that exists but is a folder.
    QDir().mkpath(tmp(QStringLiteral("locks")));
    QFile other(tmp(QStringLiteral("other.ini")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    // Has the form of a settings file but names TPX600, while the simulated controller reports
    // TPX710; apply and snr must both refuse it.
    other.write("[Device]\r\nIC=TPX600\r\n\r\n[Memory Map]\r\nMM0=0\r\n");
    other.close();
    QFile garbled(tmp(QStringLiteral("garbled.hex")));
    QVERIFY(garbled.open(QIODevice::WriteOnly));
    // The Z characters in the data of the first record are no hex digits, so the file opens and
    // reads but its content cannot be programmed.
    garbled.write(":1084000054505841ZZ0102030405060708090A0BED\r\n:00000001FF\r\n");
}

// QTest calls this after a failed test too, so an early return from a QVERIFY does not skip the
// tear-down.
void TestTpxctl::cleanup() { tearDown(); }

QProcessEnvironment TestTpxctl::environment() const
{
    // Starts from the full system environment, so that the child still finds its libraries and the
    // TPX variables the test was started with; the entries below are removed or replaced on top of
    // it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display of any kind.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // The socket, lock folder, registry and data folder all belong to this test. Programs started
    // with this environment therefore meet each other's locks, but not those of a tpxctl the user
    // runs elsewhere.
    env.insert(QStringLiteral("TPX_CT_SIM"), m_sim->socketPath());
    env.insert(QStringLiteral("TPX_CT_LOCK_DIR"), tmp(QStringLiteral("locks")));
    env.insert(QStringLiteral("TPX_REGISTRY"), m_sim->registryPath());
    env.insert(QStringLiteral("XDG_DATA_HOME"), tmp(QStringLiteral("data")));
    return env;
}

// Blocks until tpxctl has ended, for at most two minutes. QProcess collects both output streams
// during the wait, so a long output cannot stall the child on a full pipe.
TestTpxctl::Result TestTpxctl::run(const QStringList &arguments)
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(Program(), arguments);
    Result r;
    // After a timeout the child is killed and waited for, so that it does not go on holding the
    // CT; r is returned with its exit still at -1.
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // The exit code of a crashed process means nothing, so it is replaced by -1. The output is
    // still collected, since it may tell what happened.
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

bool TestTpxctl::startStream(QProcess &p, const QStringList &options)
{
    p.setProcessEnvironment(environment());
    p.start(Program(), QStringList{QStringLiteral("stream")} + options);
    if (!p.waitForStarted(10000))
        return false;
    // qWaitFor runs the event loop, which lets QProcess take in data. canReadLine only looks, so
    // the first line is still in the buffer when the caller gets the process.
    return QTest::qWaitFor([&p] { return p.canReadLine(); }, 30000);
}

// Each row is one run of tpxctl. The rows fix the meaning of the exit codes: 0 for success, 1 when
// the CT or controller fails or refuses, 2 for a wrong command line, 3 when no matching CT is
// found and 4 for a file that cannot be used. Code 5 belongs to snrFindsTheSimulatorsNoise.
void TestTpxctl::exits_data()
{
    QTest::addColumn<QString>("simCommand"); // run on the simulator first, or empty
    QTest::addColumn<QStringList>("arguments"); // @TMP@ is the test's folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");        // standard output contains it
    QTest::addColumn<QString>("err");        // standard error contains it
    const QString none;
    const QString noCt = QStringLiteral("remove ct=1");
    // Streams the values in the order of the addColumn calls, which QTest requires. An empty out
    // or err leaves that stream's text unchecked by exits.
    auto row = [](const char *name, const QString &sim, const QStringList &args, int code, const QString &out, const QString &err) {
        QTest::newRow(name) << sim << args << code << out << err;
    };
    using L = QStringList;
    // Used where only the origin of the message matters: the row checks that tpxctl itself
    // reported an error, not how the error is worded.
    const QString usage = QStringLiteral("tpxctl: ");
    row("list", none, L{"list"}, 0, "CT0001", none);
    // The newline in the expected text checks that nothing follows the serial number on its line.
    row("list serials", none, L{"list", "--serials"}, 0, "CT0001\n", none);
    row("list without CT", noCt, L{"list"}, 3, none, "No CT found");
    row("info", none, L{"info"}, 0, "Controller:  TPX710", none);
    row("info by index", none, L{"info", "--ct", "1"}, 0, "CT0001", none);
    row("info by serial", none, L{"info", "--ct", "CT0001", "--supply", "1.8"}, 0, "supply 1.8 V", none);
    row("info without CT", noCt, L{"info"}, 3, none, "No CT found on the simulator");
    row("info of an unknown CT", none, L{"info", "--ct", "CT9999"}, 3, none, "No CT with serial number or index 'CT9999'");
    row("info without controller", "controller none", L{"info"}, 1, none, usage);
    // 50 is a proper hex address, but the simulated controller answers at 74, so the failure shows
    // up on the bus and gives exit 1. G1 in the next row is no hex number and fails as a wrong
    // argument, with exit 2.
    row("info at a wrong address", none, L{"info", "--address", "50"}, 1, none, usage);
    row("info with a bad address", none, L{"info", "--address", "G1"}, 2, none, "--address takes a hex I2C address");
    row("info with a bad supply", none, L{"info", "--supply", "5"}, 2, none, "--supply");
    row("read by name", none, L{"read", "adr_ProductNumber", "6"}, 0, "0000: 00 28 00 0F 02 02", none);
    row("read by hex address", none, L{"read", "0x0002", "2"}, 0, "0002: 00 0F", none);
    // Same register as the row above, written in decimal; both forms must print the same line.
    row("read by decimal address", none, L{"read", "2", "2"}, 0, "0002: 00 0F", none);
    row("read indirect", none, L{"read", "0x0002", "2", "--indirect"}, 0, "0002: ", none);
    row("read an unknown name", none, L{"read", "adr_Nothing"}, 2, none, "nor a name in the memory map");
    row("read no bytes", none, L{"read", "0", "0"}, 2, none, "LENGTH");
    row("read without address", none, L{"read"}, 2, none, "usage: tpxctl read");
    row("write", none, L{"write", "0x0509", "0x31"}, 0, none, none);
    // 0x100 is 256, one more than a byte can hold.
    row("write no byte", none, L{"write", "0x0509", "0x100"}, 2, none, "is no byte");
    // The arguments are right here and the simulator is told to fail the command, so the exit code
    // is 1 and not the 2 of a wrong argument.
    row("write refused by the CT", "fault error cmd=0x0B code=0x0B03 always", L{"write", "0x0509", "1"}, 1, none, usage);
    row("get a group", none, L{"get", "XY"}, 0, "XY.XResolution=", none);
    row("get a field", none, L{"get", "ATI.TargetTrackpad"}, 0, "ATI.TargetTrackpad=500", none);
    row("get an unknown group", none, L{"get", "Nope"}, 2, none, "no settings named 'Nope'");
    row("set", none, L{"set", "ATI.TargetTrackpad", "600"}, 0, none, none);
    // The setting is a register pair, which holds 65535 at most, so 99999 must be refused and not
    // cut down.
    row("set out of range", none, L{"set", "ATI.TargetTrackpad", "99999"}, 2, none, "takes");
    row("set a group", none, L{"set", "ATI", "1"}, 2, none, "names no single setting");
    row("settings save", none, L{"settings", "save", "@TMP@/saved.ini"}, 0, none, none);
    row("settings save into no folder", none, L{"settings", "save", "@TMP@/none/saved.ini"}, 4, none, "does not exist");
    row("settings apply a missing file", none, L{"settings", "apply", "@TMP@/none.ini"}, 4, none, "Nothing was written");
    row("settings apply another device's file", none, L{"settings", "apply", "@TMP@/other.ini"}, 4, none,
        "ment for a different device");
    row("settings unknown action", none, L{"settings", "load", "x.ini"}, 2, none, "save or apply");
    row("stream", none, L{"stream", "--frames", "3"}, 0, "Time Stamp\t", none);
    row("stream unknown selection", none, L{"stream", "--select", "counts,foo"}, 2, none, "not 'foo'");
    row("stream no frames", none, L{"stream", "--frames", "0"}, 2, none, "--frames");
    row("stream unknown format", none, L{"stream", "--format", "xml"}, 2, none, "tsv|csv|jsonl");
    row("stream without controller", "controller none", L{"stream", "--frames", "3"}, 1, none, usage);
    row("record no seconds", none, L{"record", "x.tpxcap", "--seconds", "0"}, 2, none, "--seconds");
    row("record unknown selection", none, L{"record", "x.tpxcap", "--select", "foo"}, 2, none, "not 'foo'");
    row("record without file", none, L{"record"}, 2, none, "usage: tpxctl record");
    row("record without controller", "controller none", L{"record", "@TMP@/x.tpxcap", "--seconds", "1"}, 1, none, usage);
    // Nobody touches the pad in this run, so all 150 channels count as without touch and none as
    // below the limit. Untouched channels alone keep the exit code at 0.
    row("snr", none, L{"snr", "--noise-frames", "100", "--signal-seconds", "0.5", "--csv", "@TMP@/snr.csv"}, 0,
        "0 with SNR, 150 without touch, 0 below the limit", none);
    // One less than the smallest number of frames that is accepted.
    row("snr too few noise frames", none, L{"snr", "--noise-frames", "99"}, 2, none, "at least 100");
    row("snr bad limit", none, L{"snr", "--limit", "-1"}, 2, none, "--limit");
    row("snr csv into no folder", none, L{"snr", "--csv", "@TMP@/none/snr.csv"}, 4, none, "the folder does not exist");
    row("snr another device's settings", none, L{"snr", "--settings", "@TMP@/other.ini"}, 4, none, "Nothing was measured");
    row("snr without controller", "controller none", L{"snr", "--noise-frames", "100"}, 1, none, usage);
    row("flash a missing file", none, L{"flash", "@TMP@/none.hex"}, 4, none, "no such file");
    row("flash a garbled file", none, L{"flash", "@TMP@/garbled.hex"}, 4, none, "refused for programming");
    // The same garbled file as in the row above, now with exit 1 in place of 4: a controller
    // without a bootloader is reported ahead of the file's content.
    row("flash without bootloader", "controller bootloader=0", L{"flash", "@TMP@/garbled.hex"}, 1, none, "No bootloader");
    // x.hex does not exist, yet the exit code is 2 and not 4, so the options are checked before
    // the file is looked for.
    row("flash both modes", none, L{"flash", "x.hex", "--swim", "--bootloader"}, 2, none, "exclude each other");
    // I2C addresses have seven bits and end at 7F; hex 80 is the first value beyond them.
    row("flash bad new address", none, L{"flash", "x.hex", "--new-address", "80"}, 2, none, "--new-address");
    row("unknown command", none, L{"frob"}, 2, none, "unknown command 'frob'");
    row("unknown option", none, L{"info", "--frob"}, 2, none, "unknown option '--frob' for 'info'");
    row("option without value", none, L{"stream", "--frames"}, 2, none, "needs a value");
    // Without a command the usage text is an error message and goes to standard error; the next
    // row asks for help and gets it on standard output with exit 0.
    row("no command", none, L{}, 2, none, "Usage: tpxctl COMMAND");
    row("help", none, L{"--help"}, 0, "Exit codes:", none);
    row("help of a command", none, L{"help", "stream"}, 0, "Usage: tpxctl stream", none);
    row("help option of a command", none, L{"flash", "--help"}, 0, "--new-address HEX", none);
    row("help of an unknown command", none, L{"help", "frob"}, 2, none, "unknown command 'frob'");
}

void TestTpxctl::exits()
{
    QFETCH(QString, simCommand);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    // The simulator must confirm the command. Without this check a mistyped one would leave the
    // normal state, and the row would test something other than its name says.
    if (!simCommand.isEmpty())
        QVERIFY2(control(simCommand).startsWith(QLatin1String("OK")), qPrintable(simCommand));
    // x need not exist: the absolute path of a file in the test's folder is the folder itself. The
    // mark is replaced wherever it occurs in an argument.
    arguments.replaceInStrings(QStringLiteral("@TMP@"), QFileInfo(tmp(QStringLiteral("x"))).absolutePath());
    const Result r = run(arguments);
    QVERIFY2(r.exit == exitCode, qPrintable(QStringLiteral("exit %1, stderr: %2").arg(r.exit).arg(r.err)));
    if (!out.isEmpty())
        QVERIFY2(r.out.contains(out), qPrintable(r.out));
    if (!err.isEmpty())
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
    // Errors go to standard error only; a failed command prints no result.
    if (exitCode != 0)
        QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
}

void TestTpxctl::jsonOutput()
{
    // fromJson reports an error for text after the end of the document, so a stray message printed
    // to standard output is caught through e.
    auto parse = [](const QString &text, QJsonParseError *e) { return QJsonDocument::fromJson(text.toUtf8(), e); };
    QJsonParseError e;

    Result r = run({QStringLiteral("list"), QStringLiteral("--json")});
    QCOMPARE(r.exit, 0);
    QJsonDocument doc = parse(r.out, &e);
    QCOMPARE(e.error, QJsonParseError::NoError);
    // array() is empty when the top level is something else, so an object in place of the list
    // fails here as well.
    QCOMPARE(doc.array().size(), 1);
    const QJsonObject ct = doc.array().first().toObject();
    QCOMPARE(ct.value(QStringLiteral("serial")).toString(), QStringLiteral("CT0001"));
    QCOMPARE(ct.value(QStringLiteral("firmware")).toString(), QStringLiteral("V01.06 Build 19 Release 0C"));
    // toInt gives 0 for a JSON string, so this also checks that the ID is written as a number.
    QCOMPARE(ct.value(QStringLiteral("productId")).toInt(), 0x0108);

    r = run({QStringLiteral("info"), QStringLiteral("--json")});
    QCOMPARE(r.exit, 0);
    const QJsonObject info = parse(r.out, &e).object();
    QCOMPARE(e.error, QJsonParseError::NoError);
    QCOMPARE(info.value(QStringLiteral("controller")).toString(), QStringLiteral("TPX710"));
    QCOMPARE(info.value(QStringLiteral("firmware")).toString(), QStringLiteral("40.15.2.2"));
    QCOMPARE(info.value(QStringLiteral("verdict")).toString(), QStringLiteral("current"));
    QCOMPARE(info.value(QStringLiteral("powered")).toBool(), false);

    r = run({QStringLiteral("read"), QStringLiteral("0"), QStringLiteral("6"), QStringLiteral("--json")});
    QCOMPARE(r.exit, 0);
    const QJsonObject read = parse(r.out, &e).object();
    // The parentheses keep the commas between the braces from splitting the macro's arguments.
    QCOMPARE(read.value(QStringLiteral("bytes")).toArray(), (QJsonArray{0x00, 0x28, 0x00, 0x0F, 0x02, 0x02}));

    r = run({QStringLiteral("get"), QStringLiteral("Thr"), QStringLiteral("--json")});
    QCOMPARE(r.exit, 0);
    const QJsonObject thr = parse(r.out, &e).object();
    QCOMPARE(e.error, QJsonParseError::NoError);
    QVERIFY(thr.contains(QStringLiteral("Thr.TouchSet")));
    // Asking for one group must give that group alone: each key carries its prefix and each value
    // is a number.
    for (auto it = thr.begin(); it != thr.end(); ++it)
        QVERIFY2(it.key().startsWith(QLatin1String("Thr.")) && it.value().isDouble(), qPrintable(it.key()));

    // One JSON object a frame, named by the data log's columns.
    r = run({QStringLiteral("stream"), QStringLiteral("--json"), QStringLiteral("--frames"), QStringLiteral("4"),
             QStringLiteral("--select"), QStringLiteral("counts,xy")});
    QCOMPARE(r.exit, 0);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // This format has no header line, so four frames make exactly four lines.
    QCOMPARE(lines.size(), 4);
    for (const QString &line : lines) {
        const QJsonObject frame = parse(line, &e).object();
        QCOMPARE(e.error, QJsonParseError::NoError);
        QVERIFY(frame.value(QStringLiteral("Time Stamp")).isString());
        QVERIFY(frame.value(QStringLiteral("Count Tx0Rx0")).isDouble());
        QVERIFY(frame.value(QStringLiteral("X1")).isDouble());
        // Only counts and xy were selected, so a delta column must be absent, not merely empty.
        QVERIFY(!frame.contains(QStringLiteral("Delta Tx0Rx0")));
    }
    // csv: the same columns.
    r = run({QStringLiteral("stream"), QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("--frames"),
             QStringLiteral("2"), QStringLiteral("--select"), QStringLiteral("deltas")});
    QCOMPARE(r.exit, 0);
    const QStringList csv = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One header line and two frames.
    QCOMPARE(csv.size(), 3);
    QVERIFY(csv.first().startsWith(QLatin1String("Time Stamp,Delta Tx0Rx0,")));
    // As many commas as in the header means that the row has a value or an empty field for each
    // column.
    QCOMPARE(csv.at(1).count(QLatin1Char(',')), csv.first().count(QLatin1Char(',')));
}

void TestTpxctl::writeAndSetReachTheRegisters()
{
    // --keep-power leaves the registers as written (a power-up reloads them).
    Result r = run({QStringLiteral("write"), QStringLiteral("0x0509"), QStringLiteral("0x31"), QStringLiteral("49"),
                    QStringLiteral("--keep-power")});
    QCOMPARE(r.exit, 0);
    // 0x31 and 49 are the same byte, so both number forms must leave 31 in two neighbouring
    // registers. The simulator is asked directly, which keeps tpxctl's own read command out of the
    // check.
    QCOMPARE(control(QStringLiteral("read registers 0x0509 2")), QStringLiteral("OK 3131"));
    // ATI.TargetTrackpad is the pair at 0x0505; 600 = 0x0258.
    r = run({QStringLiteral("set"), QStringLiteral("ATI.TargetTrackpad"), QStringLiteral("0x258"), QStringLiteral("--keep-power")});
    QCOMPARE(r.exit, 0);
    // The high byte goes to the lower address: 02 at 0x0505 and 58 at 0x0506.
    QCOMPARE(control(QStringLiteral("read registers 0x0505 2")), QStringLiteral("OK 0258"));
    QVERIFY(control(QStringLiteral("status")).contains(QLatin1String("power")));
}

void TestTpxctl::streamIntoHeadEndsCleanly()
{
    // The shell is the test's own; tpxctl's exit status comes back on standard error.
    QProcess sh;
    sh.setProcessEnvironment(environment());
    // The argument after the script becomes $0, so the path needs no quoting. The braces put echo
    // in the same pipeline stage as tpxctl, where $? is its status; the status of the whole
    // pipeline is that of head.
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("{ \"$0\" stream; echo \"tpxctl exit $?\" >&2; } | head -n 5"),
                                         Program()});
    QVERIFY(sh.waitForStarted(10000));
    // The stream has no --frames limit, so nothing but the closed pipe can end it.
    QVERIFY2(sh.waitForFinished(60000), "the stream did not end when head did");
    QCOMPARE(sh.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(sh.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines.first().startsWith(QLatin1String("Time Stamp\t")));
    const QString err = QString::fromUtf8(sh.readAllStandardError());
    QVERIFY2(err.contains(QLatin1String("tpxctl exit 0")), qPrintable(err));
    QVERIFY2(!err.contains(QLatin1String("Broken pipe")) && !err.contains(QLatin1String("lost")), qPrintable(err));
    // The controller was switched off at the end, and the CT is free again.
    QCOMPARE(run({QStringLiteral("info"), QStringLiteral("-q")}).exit, 0);
}

void TestTpxctl::streamStopsOnInterrupt()
{
    QProcess p;
    QVERIFY(startStream(p, {QStringLiteral("--select"), QStringLiteral("counts")}));
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(30000));
    // A process that SIGINT kills is reported as CrashExit, so NormalExit shows that tpxctl caught
    // the signal and ended by itself.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // Every line it wrote is complete.
    const QByteArray rest = p.readAllStandardOutput();
    QVERIFY(rest.isEmpty() || rest.endsWith('\n'));
}

// Saves the settings of one simulated controller, changes two bytes in the file and applies it to
// a newly reset one. Comparing the whole register block then shows that the changed bytes arrived
// and that the others went along unchanged.
void TestTpxctl::settingsSaveThenApplyToFreshController()
{
    const QString saved = tmp(QStringLiteral("saved.ini"));
    QCOMPARE(run({QStringLiteral("settings"), QStringLiteral("save"), saved}).exit, 0);
    TSettingsFile::TContents contents;
    QCOMPARE(TSettingsFile::Read(saved, &contents), TSettingsFile::fcOk);
    // A tuned configuration: the reference re-ATI delta and the palm reject threshold changed.
    contents.MemoryMap[0x09] = char(0x31);
    // Offsets into the image count from adr_SystemControl0, the base that the register comparison
    // below uses as well.
    contents.MemoryMap[0x25] = char(0x44);
    const QString tuned = tmp(QStringLiteral("tuned.ini"));
    QVERIFY(TSettingsFile::Write(tuned, contents));

    TMemoryMap map;
    QVERIFY(map.LoadMemoryMap(shippedMemoryMapPath()));
    const int base = map.IndexOf(QStringLiteral("adr_SystemControl0"));
    QVERIFY(base > 0);
    // Reads as many registers as the image has bytes. Any answer but OK becomes an empty array,
    // which then fails the comparison.
    auto registers = [&] {
        const QString reply = control(QStringLiteral("read registers %1 %2").arg(base).arg(TSettingsFile::MemoryMapBytes));
        return reply.startsWith(QLatin1String("OK ")) ? QByteArray::fromHex(reply.mid(3).toLatin1()) : QByteArray();
    };

    // A fresh controller of its own.
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QString(), QStringLiteral("CT0002")));
    // With --keep-power the registers still hold what was applied when the simulator is asked for
    // them; a power-up would load them anew.
    const Result r = run({QStringLiteral("settings"), QStringLiteral("apply"), tuned, QStringLiteral("--keep-power")});
    QVERIFY2(r.exit == 0, qPrintable(r.err));
    QCOMPARE(registers(), contents.MemoryMap);
}

void TestTpxctl::flashShippedImage_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("newAddress");
    const QString bootloaderImage = QStringLiteral("TPX710_G200_Trackpad_40_15_2_2_BL.hex");
    QTest::newRow("bootloader") << bootloaderImage << QStringLiteral("bootloader") << QString();
    // The controller must afterwards answer at 50 and no longer at its old address, which the end
    // of flashShippedImage checks.
    QTest::newRow("bootloader, address changed to 50") << bootloaderImage << QStringLiteral("bootloader") << QStringLiteral("50");
    // SWIM mode is given the _FL image, not the _BL image of the two bootloader rows.
    QTest::newRow("SWIM") << QStringLiteral("TPX710_G200_Trackpad_40_15_2_2_FL.hex") << QStringLiteral("swim") << QString();
}

void TestTpxctl::flashShippedImage()
{
    QFETCH(QString, image);
    QFETCH(QString, mode);
    QFETCH(QString, newAddress);
    // An older application first, so that the flash really changes.
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QStringLiteral("bootloader=2 version=1.4"), QStringLiteral("CT0001")));
    image.prepend(qEnvironmentVariable("TPX_BIN_DIR") + QStringLiteral("/TPX7XX Firmware/"));
    const QMap<int, quint8> expected = HexBytes(image);
    // Guards the comparison loop further down: with an empty map, from a missing image say, it
    // would compare nothing and find no difference.
    QVERIFY(expected.size() > 0x1000);
    // 16 KiB from 0x8000, so the last byte read is at 0xBFFF.
    const QByteArray before = m_sim->read(QStringLiteral("flash"), 0x8000, 0x4000);

    // The mode column does double duty, as the option's name here and as the value expected in the
    // JSON result.
    QStringList args{QStringLiteral("flash"), image, QStringLiteral("--json"), QStringLiteral("--") + mode};
    if (!newAddress.isEmpty())
        args << QStringLiteral("--new-address") << newAddress;
    const Result r = run(args);
    QVERIFY2(r.exit == 0, qPrintable(r.err));
    const QJsonObject result = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(result.value(QStringLiteral("result")).toString(), QStringLiteral("completed"));
    QCOMPARE(result.value(QStringLiteral("mode")).toString(), mode);
    QCOMPARE(result.value(QStringLiteral("address")).toString(), newAddress.isEmpty() ? QStringLiteral("74") : newAddress);

    const QByteArray flash = m_sim->read(QStringLiteral("flash"), 0x8000, 0x4000);
    // The reset put version 1.4 on the controller, so an unchanged flash would mean that nothing
    // was programmed, whatever the JSON result says.
    QVERIFY(flash != before);
    int differing = 0;
    // Compares only image bytes from 0x8400 up to 0xBFFF. The flash array starts at 0x8000, so
    // address 0x8400 is found at index 0x400.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        if (it.key() >= 0x8400 && it.key() < 0xC000 && quint8(flash[it.key() - 0x8000]) != it.value())
            ++differing;
    // The address change rewrites the address byte of the image and its checksum; nothing else.
    QVERIFY2(differing <= (newAddress.isEmpty() ? 0 : 3), qPrintable(QString::number(differing)));

    // The controller answers at its (new) address with the image's firmware.
    const QStringList at = newAddress.isEmpty() ? QStringList() : QStringList{QStringLiteral("--address"), newAddress};
    // A separate run has to reach the programmed controller, so the check does not rest on what
    // flash said about its own work.
    const Result info = run(QStringList{QStringLiteral("info"), QStringLiteral("--json")} + at);
    QVERIFY2(info.exit == 0, qPrintable(info.err));
    QCOMPARE(QJsonDocument::fromJson(info.out.toUtf8()).object().value(QStringLiteral("firmware")).toString(),
             QStringLiteral("40.15.2.2"));
    // Without --address, info looks at the default address, where nothing may answer any more
    // after the change.
    if (!newAddress.isEmpty())
        QCOMPARE(run({QStringLiteral("info"), QStringLiteral("-q")}).exit, 1);
}

void TestTpxctl::secondProgramIsToldTheCtIsInUse()
{
    QProcess first;
    QVERIFY(startStream(first, {}));
    const QString holder = QStringLiteral("in use by tpxctl (pid %1)").arg(first.processId());

    // The flash gets the garbled file, which would give exit 4 if its content were judged first.
    // Exit 1 with the lock message shows that the claim on the CT comes earlier.
    for (const QStringList &args : {QStringList{QStringLiteral("info")}, QStringList{QStringLiteral("read"), QStringLiteral("0")},
                                    QStringList{QStringLiteral("flash"), tmp(QStringLiteral("garbled.hex"))}}) {
        const Result second = run(args);
        QCOMPARE(second.exit, 1);
        QVERIFY2(second.err.contains(QStringLiteral("The CT is ") + holder), qPrintable(second.err));
    }
    // list must work while the CT is claimed, and it shows who holds it.
    const Result list = run({QStringLiteral("list")});
    QCOMPARE(list.exit, 0);
    QVERIFY2(list.out.contains(holder), qPrintable(list.out));

    // The first one's stream went on undisturbed.
    first.readAllStandardOutput();
    // The buffer was emptied just before, so another line has to come in from the first program's
    // pipe.
    QTRY_VERIFY_WITH_TIMEOUT(first.canReadLine(), 10000);
    // Sends SIGTERM, which must end the stream as orderly as SIGINT does in
    // streamStopsOnInterrupt.
    first.terminate();
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
    QVERIFY2(!first.readAllStandardError().contains("lost"), "frames were lost while the second program was refused");
    QCOMPARE(run({QStringLiteral("info"), QStringLiteral("-q")}).exit, 0);
}

void TestTpxctl::lockOfAKilledProcessDoesNotBlock()
{
    QProcess first;
    QVERIFY(startStream(first, {}));
    // SIGKILL cannot be caught, so the program gets no chance to release its lock or to stop the
    // controller.
    first.kill();
    QVERIFY(first.waitForFinished(10000));
    // Its lock file stays behind, its lock does not; the controller it left streaming is restarted.
    QVERIFY(!QDir(tmp(QStringLiteral("locks"))).entryList(QDir::Files).isEmpty());
    const Result r = run({QStringLiteral("info")});
    QVERIFY2(r.exit == 0, qPrintable(r.err));
}

void TestTpxctl::debugToolRespectsTheLock()
{
    // The session runs in this process and not in a child, so it needs the lock folder that
    // environment() gives to tpxctl. It is set before the session exists, so that both sides look
    // for the same lock file.
    qputenv("TPX_CT_LOCK_DIR", tmp(QStringLiteral("locks")).toLocal8Bit());
    makeSession();
    // Another program holds the CT: its lock file locked from another open file, as that process would.
    const HidDeviceInfo info = m_session->KorvanHidTool1.CurrentDevice()->info();
    // The file name is derived with the same functions from the session's device and the backend's
    // lock scope, so the lock taken below lies where the session will look.
    const QString file = TCtLock::lockFile(TCtLock::keyFor(info, m_backend->lockScope()));
    QDir().mkpath(TCtLock::lockFolder());
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT, 0600);
    QVERIFY(fd >= 0);
    // A flock lock belongs to the open file, not to the process, so the session's own open of the
    // same file conflicts with this one. LOCK_NB makes an unexpected holder fail the test at once
    // and not hang it.
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // The text has 18 bytes with its newline. It is what the session must name as the holder.
    QVERIFY(::write(fd, "tpxctl (pid 4242)\n", 18) == 18);

    // The same click starts and stops. The start goes on after the call returns, so the checks
    // wait until Starting() is false.
    m_session->StartButtonClick();
    QTRY_VERIFY(!m_session->Starting());
    QVERIFY(!m_session->Run.FPowerOn);
    QVERIFY2(lines(aError).contains(QStringLiteral("The CT is in use by tpxctl (pid 4242). Close that program or wait "
                                                   "until it is done, then try again.")),
             qPrintable(lines(aError).join(QLatin1Char('\n'))));
    QCOMPARE(m_session->KorvanHidTool1.ClaimHolder(), QStringLiteral("tpxctl (pid 4242)"));

    // Let go: the next Start takes the CT, and tpxctl is then refused.
    ::close(fd);
    // Closing the descriptor released the lock, though the file and the holder's text in it
    // remained; the text alone must not block a start.
    QVERIFY(startAndWait());
    const Result r = run({QStringLiteral("info")});
    QCOMPARE(r.exit, 1);
    // The holder is now this test program itself, so the message carries its name and process ID.
    QVERIFY2(r.err.contains(QStringLiteral("in use by tst_tpxctl (pid %1)").arg(QCoreApplication::applicationPid())),
             qPrintable(r.err));
    // Stop frees it.
    m_session->StartButtonClick();
    QVERIFY(!m_session->KorvanHidTool1.HoldsClaim());
    QCOMPARE(run({QStringLiteral("info"), QStringLiteral("-q")}).exit, 0);
    qunsetenv("TPX_CT_LOCK_DIR");
}

// Checks the help, the man page and the bash completion against one list of commands, then lets a
// real bash evaluate the completion script.
void TestTpxctl::manPageAndCompletion()
{
    const Result man = run({QStringLiteral("--man")});
    QCOMPARE(man.exit, 0);
    QVERIFY(man.out.startsWith(QLatin1String(".TH TPXCTL 1")));
    const Result help = run({QStringLiteral("--help")});
    // Every command of the help is in the man page and the completion.
    const Result completion = run({QStringLiteral("--completion"), QStringLiteral("bash")});
    QCOMPARE(completion.exit, 0);
    QVERIFY(completion.out.contains(QLatin1String("complete -o filenames -F _tpxctl tpxctl")));
    // The list is fixed, so a new command is covered only once it is added here.
    for (const char *command : {"list", "info", "read", "write", "get", "set", "settings", "stream", "record", "snr", "flash", "help"}) {
        const QString name = QString::fromLatin1(command);
        // The space after the name keeps set from being satisfied by the line for settings.
        QVERIFY2(help.out.contains(QStringLiteral("\n  ") + name + QLatin1Char(' ')), command);
        QVERIFY2(man.out.contains(QStringLiteral(".SS \"") + name), command);
        QVERIFY2(completion.out.contains(QStringLiteral("        ") + name + QStringLiteral(")\n")), command);
    }
    // The generated script is valid bash and completes commands and option values.
    QProcess bash;
    // The completion script is passed as $0 and evaluated. COMP_WORDS and COMP_CWORD are what bash
    // sets before it calls a completion function: word 1, str, must become the command stream, and
    // word 3, j after --format, must become the value jsonl.
    bash.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"),
                                             QStringLiteral("eval \"$0\"; COMP_WORDS=(tpxctl str); COMP_CWORD=1; _tpxctl; echo \"${COMPREPLY[*]}\";"
                                                            "COMP_WORDS=(tpxctl stream --format j); COMP_CWORD=3; _tpxctl; echo \"${COMPREPLY[*]}\""),
                                             completion.out});
    QVERIFY(bash.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(bash.readAllStandardOutput()), QStringLiteral("stream\njsonl\n"));
}

// Saves the connected controller's settings, overwrites the named registers in the image and
// writes the result as tuned.ini. It returns that path, or an empty string when a step fails, so
// the caller has to check it before use.
QString TestTpxctl::tunedSettings(const QList<QPair<QString, int>> &changes)
{
    const QString saved = tmp(QStringLiteral("base.ini"));
    if (run({QStringLiteral("settings"), QStringLiteral("save"), saved}).exit != 0)
        return {};
    TSettingsFile::TContents contents;
    TMemoryMap map;
    if (TSettingsFile::Read(saved, &contents) != TSettingsFile::fcOk || !map.LoadMemoryMap(shippedMemoryMapPath()))
        return {};
    const int base = map.IndexOf(QStringLiteral("adr_SystemControl0"));
    for (const auto &[name, value] : changes) {
        // Turns the register's place in the memory map into an offset in the image, which starts
        // at adr_SystemControl0. An offset below 0 or past the last byte gives up before anything
        // is written.
        const int at = map.IndexOf(name) - base;
        if (base <= 0 || at < 0 || at >= contents.MemoryMap.size())
            return {};
        // One byte for each value: 255 fits as 0xFF, while 256 would be stored as 0.
        contents.MemoryMap[at] = char(value);
    }
    const QString tuned = tmp(QStringLiteral("tuned.ini"));
    return TSettingsFile::Write(tuned, contents) ? tuned : QString();
}

// Follows one capture all the way round: tpxctl records it from the simulator, the reader checks
// its content, a second simulator replays it and tpxctl streams from that one.
void TestTpxctl::recordThenReplayIntoStream()
{
    // The space in the file name and the spaces and comma in the note must each come through as
    // part of a single argument.
    const QString capture = tmp(QStringLiteral("bench run.tpxcap"));
    const QString note = QStringLiteral("board 7, ghost touch top left");
    const Result r = run({QStringLiteral("record"), capture, QStringLiteral("--seconds"), QStringLiteral("2"),
                          QStringLiteral("--note"), note, QStringLiteral("--json")});
    QVERIFY2(r.exit == 0, qPrintable(r.err));
    const QJsonObject summary = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const qint64 reports = summary.value(QStringLiteral("reports")).toInteger();
    // Two seconds hold some 200 frames of 10 ms, so 50 is a low bound that leaves room for a slow
    // start.
    QVERIFY2(reports > 50, qPrintable(r.out));
    // The size that was reported must be the final one, with nothing added to or left out of the
    // file after the summary.
    QCOMPARE(summary.value(QStringLiteral("bytes")).toInteger(), QFileInfo(capture).size());
    // No --select was given, so this is the default selection; the metadata check below expects
    // the same one.
    QCOMPARE(summary.value(QStringLiteral("selection")).toString(), QStringLiteral("status,xy"));

    {
        // The braces close the reader again before the check for the log file and before ct-sim
        // opens the capture.
        TCaptureReader reader;
        QVERIFY2(reader.Open(capture), qPrintable(reader.ErrorString()));
        QCOMPARE(reader.ReportCount(), reports);
        const TCaptureMetadata &m = reader.Metadata();
        QCOMPARE(m.text(CaptureFormat::Key::Note), note);
        QCOMPARE(m.text(CaptureFormat::Key::Program), QStringLiteral("tpxctl"));
        QCOMPARE(m.text(CaptureFormat::Key::CtSerial), QStringLiteral("CT0001"));
        QCOMPARE(m.number(CaptureFormat::Key::StreamSelection), qint64(StreamSelection::Default));
        QCOMPARE(m.bytes(CaptureFormat::Key::SettingsImage).size(), 676);
        QVERIFY(reader.Warnings().isEmpty());
    }
    // Only the capture's own files are left: the write-ahead log was folded back.
    QVERIFY(!QFile::exists(capture + QStringLiteral("-wal")));

    // A simulator of its own replays it; stream with the defaults takes the recorded selection.
    const QString socket = tmp(QStringLiteral("replay.sock"));
    QProcess sim;
    sim.start(qEnvironmentVariable("TPX_BIN_DIR") + QStringLiteral("/ct-sim"),
              {QStringLiteral("--socket"), socket, QStringLiteral("--replay"), capture});
    QVERIFY(sim.waitForStarted(10000));
    // Waits for the socket or for an early end of ct-sim, whichever comes first. If it fails to
    // start, the check below reports its error output without sitting out the full ten seconds.
    QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(socket) || sim.state() != QProcess::Running; }, 10000),
             "ct-sim did not open its socket");
    QVERIFY2(sim.state() == QProcess::Running, sim.readAllStandardError().constData());
    // Does the work of run but points TPX_CT_SIM at the replaying simulator. The result keeps -1
    // unless the process ended normally within a minute.
    auto streamFromReplay = [&](const QStringList &options) {
        QProcess p;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("TPX_CT_SIM"), socket);
        p.setProcessEnvironment(env);
        p.start(Program(), QStringList{QStringLiteral("stream")} + options);
        Result res;
        if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit)
            res.exit = p.exitCode();
        res.out = QString::fromUtf8(p.readAllStandardOutput());
        res.err = QString::fromUtf8(p.readAllStandardError());
        return res;
    };
    const Result replayed = streamFromReplay({QStringLiteral("--frames"), QStringLiteral("20")});
    QVERIFY2(replayed.exit == 0, qPrintable(replayed.err));
    const QStringList lines = replayed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The header and 20 frames.
    QCOMPARE(lines.size(), 21);
    QVERIFY(lines.first().startsWith(QLatin1String("Time Stamp\t")));
    // X1 comes from the xy part of the recorded selection, so the stream really follows the
    // capture.
    QVERIFY(lines.first().contains(QLatin1String("\tX1\t")));
    // Another selection is not what was recorded: the replaying CT refuses it.
    const Result other = streamFromReplay({QStringLiteral("--frames"), QStringLiteral("5"), QStringLiteral("--select"),
                                           QStringLiteral("counts")});
    QCOMPARE(other.exit, 1);
    sim.terminate();
    QVERIFY(sim.waitForFinished(10000));
}

void TestTpxctl::recordRefusesWhatItCannotWrite_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("err");
    // @TMP@ is the test's folder.
    QTest::newRow("missing folder") << QStringLiteral("@TMP@/none/x.tpxcap") << QStringLiteral("the folder does not exist");
    // init has made this folder.
    QTest::newRow("a folder") << QStringLiteral("@TMP@/locks") << QStringLiteral("is a folder");
    QTest::newRow("a pipe") << QStringLiteral("@TMP@/pipe") << QStringLiteral("is not a regular file");
    // The folder exists but takes no file, even from root: the writer's own refusal, with the controller running.
    QTest::newRow("no file can be made") << QStringLiteral("/proc/tpxctl.tpxcap") << QStringLiteral("Unable to record: ");
}

void TestTpxctl::recordRefusesWhatItCannotWrite()
{
    QFETCH(QString, path);
    QFETCH(QString, err);
    path.replace(QStringLiteral("@TMP@"), QFileInfo(tmp(QStringLiteral("x"))).absolutePath());
    // Made for every row, although only the row named a pipe uses it. Opening a pipe for writing
    // would wait for a reader, so tpxctl has to recognise it before it opens the path.
    QVERIFY(::mkfifo(QFile::encodeName(tmp(QStringLiteral("pipe"))).constData(), 0600) == 0);
    const QFileInfo before(path);
    const Result r = run({QStringLiteral("record"), path, QStringLiteral("--seconds"), QStringLiteral("1")});
    QCOMPARE(r.exit, 4);
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
    // Nothing was made or replaced.
    const QFileInfo after(path);
    QCOMPARE(after.exists(), before.exists());
    QCOMPARE(after.isDir(), before.isDir());
    QCOMPARE(after.isFile(), before.isFile());
    // A refused recording must not leave a write-ahead log beside the path either.
    QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
    // The CT is free again.
    QCOMPARE(run({QStringLiteral("info"), QStringLiteral("-q")}).exit, 0);
}

void TestTpxctl::recordStopsOnInterrupt()
{
    const QString capture = tmp(QStringLiteral("interrupted.tpxcap"));
    QProcess p;
    p.setProcessEnvironment(environment());
    // Without --seconds the signal below is what ends the recording; -v makes tpxctl announce the
    // start, which the wait depends on.
    p.start(Program(), {QStringLiteral("record"), capture, QStringLiteral("-v")});
    QVERIFY(p.waitForStarted(10000));
    QByteArray err;
    QVERIFY(QTest::qWaitFor([&] {
        // Collected across calls, since the message may arrive in pieces.
        err += p.readAllStandardError();
        return err.contains("Recording to ");
    }, 30000));
    // Gives the recording time to take in reports; the check for a count above 0 relies on it.
    QTest::qWait(500);
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(out.contains(QLatin1String(" reports in ")), qPrintable(out));
    // The reader must be able to open the file after the interrupt, which shows that the capture
    // was finished and not just cut off.
    TCaptureReader reader;
    QVERIFY2(reader.Open(capture), qPrintable(reader.ErrorString()));
    QVERIFY(reader.ReportCount() > 0);
    // The key must be stored even though no note was given; the next line checks that its value is
    // then empty.
    QVERIFY(reader.Metadata().has(CaptureFormat::Key::Note));
    QCOMPARE(reader.Metadata().text(CaptureFormat::Key::Note), QString());
    // The summary starts with the number of reports. The space after it keeps 12 from matching a
    // line that starts with 120.
    QVERIFY2(out.startsWith(QString::number(reader.ReportCount()) + QLatin1Char(' ')), qPrintable(out));
}

// Gives the simulator a known noise for every channel, moves a finger over the whole pad and
// compares what snr reports with what was configured. One channel is noisy enough to miss the
// limit and one is dead, so the test covers a pass, a failure and a channel without a result.
void TestTpxctl::snrFindsTheSimulatorsNoise()
{
    constexpr double QuietSigma = 1.5, NoisySigma = 15;
    // Channels are numbered along Rx first. With ten Rx to a Tx, 3 * 10 + 7 is 37 and 8 * 10 + 8
    // is 88.
    constexpr int Noisy = 37, Dead = 88; // Tx3 Rx7, Tx8 Rx8
    constexpr int FingerStrength = 300;
    QVERIFY(control(QStringLiteral("noise all=%1 tx3rx7=%2 dead=tx8rx8 seed=7").arg(QuietSigma).arg(NoisySigma))
                .startsWith(QLatin1String("OK")));
    // The engineer's tuning for the measurement, applied by snr: the part stays in Active mode
    // and the proximity threshold sits above the noisy channel's noise.
    const QString tuned = tunedSettings({{QStringLiteral("adr_ActiveModeTimeout"), 255}, {QStringLiteral("adr_ProxThreshold"), 120}});
    QVERIFY(!tuned.isEmpty());
    // The finger is placed in the controller's own coordinates, so the resolution is read from it
    // and not assumed.
    const Result xy = run({QStringLiteral("get"), QStringLiteral("XY"), QStringLiteral("--json")});
    QCOMPARE(xy.exit, 0);
    const QJsonObject resolution = QJsonDocument::fromJson(xy.out.toUtf8()).object();
    const int xRes = resolution.value(QStringLiteral("XY.XResolution")).toInt();
    const int yRes = resolution.value(QStringLiteral("XY.YResolution")).toInt();
    // toInt gives 0 for a missing key, and a resolution of 0 would put every touch on the same
    // spot.
    QVERIFY(xRes > 0 && yRes > 0);

    // The signal phase is longer than the sweep; Ctrl+C ends it once every channel had its finger.
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(Program(), {QStringLiteral("snr"), QStringLiteral("--noise-frames"), QStringLiteral("300"), QStringLiteral("--signal-seconds"),
                        QStringLiteral("600"), QStringLiteral("--settings"), tuned, QStringLiteral("--json"), QStringLiteral("-v")});
    QVERIFY(p.waitForStarted(10000));
    QByteArray err;
    // Ends on the prompt for the signal phase or on an early exit; the check after it tells the
    // two apart. Touches before the prompt would fall into the noise phase and spoil its figures.
    QVERIFY2(QTest::qWaitFor([&] {
        err += p.readAllStandardError();
        return err.contains("Signal: touch the pad") || p.state() != QProcess::Running;
    }, 60000), err.constData());
    QVERIFY2(p.state() == QProcess::Running, err.constData());
    // 150 channels with ten Rx make 15 Tx.
    const int nTx = ChannelCount / RxCount, nRx = RxCount;
    for (int t = 0; t < nTx; ++t) {
        for (int r = 0; r < nRx; ++r) {
            // The half aims at the middle of a channel and not at its edge: with ten Rx, r = 2
            // gives 2.5 / 10, a quarter of the X resolution.
            const int x = int((r + 0.5) * xRes / nRx), y = int((t + 0.5) * yRes / nTx);
            QVERIFY(control(QStringLiteral("finger 0 %1 %2 %3").arg(x).arg(y).arg(FingerStrength)).startsWith(QLatin1String("OK")));
            // The sweep takes about 7.5 s for 150 channels, far less than the 600 s of the signal
            // phase.
            QTest::qWait(50); // five frames of 10 ms
        }
    }
    // A strength of 0 lifts the finger before the measurement is ended.
    control(QStringLiteral("finger 0 0 0 0"));
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(30000));
    err += p.readAllStandardError();
    // Channels below the limit: measured, with the code of its own.
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 5, err.constData());

    QJsonParseError e;
    const QJsonObject results = QJsonDocument::fromJson(p.readAllStandardOutput(), &e).object();
    QCOMPARE(e.error, QJsonParseError::NoError);
    // Equals the --noise-frames argument, so no frame of the noise phase was left out.
    QCOMPARE(results.value(QStringLiteral("noiseFramesUsed")).toInt(), 300);
    const QJsonArray channels = results.value(QStringLiteral("channels")).toArray();
    QCOMPARE(channels.size(), ChannelCount);
    for (const QJsonValue &v : channels) {
        const QJsonObject c = v.toObject();
        const int k = c.value(QStringLiteral("channel")).toInt();
        // The reverse of the numbering above: 37 / 10 is Tx3 and 37 % 10 is Rx7.
        const QString name = QStringLiteral("Tx%1 Rx%2").arg(k / RxCount).arg(k % RxCount);
        QVERIFY2(c.value(QStringLiteral("inUse")).toBool(), qPrintable(name));
        const double sd = c.value(QStringLiteral("countSd")).toDouble();
        if (k == Dead) {
            // QCOMPARE with 0.0 leaves no tolerance: the count of a dead channel must not vary at
            // all.
            QCOMPARE(sd, 0.0);
            QVERIFY(!c.value(QStringLiteral("touched")).toBool());
            // Without a touch there is no signal to set against the noise, so both keys are left
            // out; a pass of false would look like a measured failure.
            QVERIFY2(!c.contains(QStringLiteral("snrPP")) && !c.contains(QStringLiteral("pass")), qPrintable(name));
            continue;
        }
        const double truth = k == Noisy ? NoisySigma : QuietSigma;
        // Allows 15 percent, so 1.275 to 1.725 for a quiet channel and 12.75 to 17.25 for the
        // noisy one. A standard deviation taken from 300 frames scatters by about 4 percent, so
        // chance alone rarely leaves this range.
        QVERIFY2(std::abs(sd - truth) <= 0.15 * truth, qPrintable(QStringLiteral("%1: sd %2, configured %3").arg(name).arg(sd).arg(truth)));
        QVERIFY2(c.contains(QStringLiteral("snrPP")), qPrintable(name));
        // The same finger strength on all channels makes the noise decide: only the noisy one
        // misses the limit.
        QCOMPARE(c.value(QStringLiteral("pass")).toBool(), k != Noisy);
    }
    const QJsonObject summary = results.value(QStringLiteral("summary")).toObject();
    // The noisy channel alone. The dead one is counted under withoutTouch and not here as well.
    QCOMPARE(summary.value(QStringLiteral("belowLimit")).toInt(), 1);
    QCOMPARE(summary.value(QStringLiteral("withoutTouch")).toInt(), 1);
    QCOMPARE(summary.value(QStringLiteral("worst")).toArray().first().toString(), QStringLiteral("Tx3 Rx7"));
}

// Creates a QCoreApplication only: the event loop that QProcess and qWait need, without asking for
// a display.
QTEST_GUILESS_MAIN(TestTpxctl)
#include "tst_tpxctl.moc"
