// flash: Imprinter's programming engine, unattended: bootloader entry (or SWIM), the file's
// checks, the run with its retries and verification, and the I2C address change.

#include "Device.h"
#include "KorvanDevList.h"
#include "KorvanHIDTool.h"
#include "KorvanTPX310.h"
#include "ProgrammingEngine.h"

#include <QFileInfo>
#include <QJsonObject>

namespace {

// Programs a firmware file into a controller without a window, by setting up the programming
// engine and waiting for its closing signal. The command line and the file's existence are checked
// first, then a CT is selected, and only then is the engine configured. Messages and progress come
// back through signals that feed the TCli output. Bootloader and SWIM runs start differently, but
// both end in one exitCode variable, which the last switch turns into the program's exit code.
constexpr quint16 DX400ProductId = 0x0103; // no SWIM on this model

int RunFlash(TCli &cli)
{
    // The engine and the JSON output get the absolute path; error messages repeat the argument as
    // typed. Args.at(0) relies on the minimum of one argument in the registration below.
    const QString file = QFileInfo(cli.Args.at(0)).absoluteFilePath();
    const bool swim = cli.Has(QStringLiteral("--swim"));
    if (swim && cli.Has(QStringLiteral("--bootloader")))
        return cli.Usage(QStringLiteral("--swim and --bootloader exclude each other"));
    // -1 means that no address change was asked for. The number is read as hex even without a
    // prefix, so "50" is 0x50.
    int newAddress = -1;
    if (cli.Values.contains(QStringLiteral("--new-address"))
        && (!TCli::ParseNumber(cli.Value(QStringLiteral("--new-address")), &newAddress, true) || newAddress < 1 || newAddress > 0x7F))
        return cli.Usage(QStringLiteral("--new-address takes a hex I2C address from 01 to 7F"));
    // Tested before any CT is opened, so a mistyped name ends with exit code 4 and leaves the
    // hardware alone. A directory is refused too.
    if (!QFileInfo(file).isFile())
        return cli.Fail(exFileRefused, QStringLiteral("%1: no such file").arg(cli.Args.at(0)));

    TConsoleDialogs dialogs(cli);
    ScopedDialogs dialogsGuard(&dialogs);
    TKorvanDevList list;
    TKorvanHidTool tool;
    TTPX310Device device;
    tool.setKorvanDevList(&list);
    device.setHIDTool(&tool);
    device.applyImprinterDefaults();
    list.OnDeviceOpenError = [&cli](const QString &text) { cli.Line(text, aError); };
    list.Activate();
    // A result other than 0 is already the exit code. The selection has to come before the engine
    // setup, which reads the product ID from the tool.
    if (const int r = SelectCt(cli, list, tool, {}))
        return r;

    TProgrammingEngine engine(tool, device);
    engine.FAutoUpdate = true;
    engine.FBootloaderMode = !swim;
    engine.FVoltage18 = cli.Supply18;
    engine.FDX400 = tool.ProductID() == DX400ProductId;
    // The bootloader address differs from the controller's in bit 6 only: 0x74 gives 0x34, and
    // 0x34 would give 0x74.
    const int address = cli.Address.isEmpty() ? 0x74 : cli.Address.toInt(nullptr, 16);
    engine.FAddress = engine.FCurAddress = address;
    engine.FBootloaderAddress = address ^ 0x40;
    // Only the target address changes; the current and bootloader addresses still describe the
    // controller as it answers now. With --address 74 --new-address 50, FAddress is 0x50,
    // FCurAddress 0x74 and FBootloaderAddress 0x34.
    if (newAddress >= 0) {
        engine.FAddressChange = true;
        engine.FAddress = newAddress;
    }
    QObject::connect(&engine, &TProgrammingEngine::Message, &engine, [&cli](const QString &text, TKvnItemType type) {
        cli.Line(text, type);
    });
    int total = 0, done = 0;
    // A new maximum restarts the count, so each phase the engine announces runs from zero again.
    QObject::connect(&engine, &TProgrammingEngine::ProgressSetup, &engine, [&](int maximum, int) {
        total = maximum;
        done = 0;
    });
    QObject::connect(&engine, &TProgrammingEngine::ProgressStep, &engine, [&] { cli.Progress(QStringLiteral("flash"), ++done, total); });
    QObject::connect(&engine, &TProgrammingEngine::ProgressFill, &engine, [&] { cli.Progress(QStringLiteral("flash"), total, total); });

    // Negative means still running. The waits below depend on this, so the ae codes stored here
    // must not be negative.
    int exitCode = -1;
    if (swim) {
        // Translates the plain success flag into the codes of the unattended run, so that both
        // modes share the switch at the end.
        QObject::connect(&engine, &TProgrammingEngine::RunEnded, &engine, [&exitCode](bool ok) { exitCode = ok ? aeCompleted : aeProgrammingFailed; });
        engine.ConnectToDevice();
        // No run has started if the check fails, so no signal would follow; setting the code here
        // lets the wait end at once.
        if (!engine.CheckFile(file)) {
            exitCode = aeFileFailed;
        } else {
            engine.FFileName = file;
            engine.FFileLoaded = true;
            engine.ProgramClick();
        }
    } else {
        // Connected before the start, so that an end reported from within RunUnattended is not
        // lost.
        QObject::connect(&engine, &TProgrammingEngine::AutoUpdateEnded, &engine, [&exitCode](int code) { exitCode = code; });
        engine.RunUnattended(file);
    }
    // Ten minutes at most.
    WaitFor([&exitCode] { return exitCode >= 0; }, 10 * 60 * 1000);
    if (exitCode < 0) {
        // Gives the engine up to 20 seconds to wind down before the objects it uses are destroyed.
        // A code arriving in that time no longer matters: the command fails with exit code 1
        // either way.
        engine.Abort();
        WaitFor([&exitCode] { return exitCode >= 0; }, 20000);
        cli.EndProgress();
        return cli.Fail(exDevice, Interrupted() ? QStringLiteral("Programming aborted!") : QStringLiteral("Programming did not end."));
    }
    cli.EndProgress();
    const QString status = engine.StatusText();
    // Printed for failed runs as well, before the exit code is chosen. "address" is the target, so
    // it shows the new address when one was given.
    if (cli.Json)
        cli.OutJson(QJsonObject{{QStringLiteral("file"), file},
                                {QStringLiteral("mode"), swim ? QStringLiteral("swim") : QStringLiteral("bootloader")},
                                {QStringLiteral("result"), exitCode == aeCompleted ? QStringLiteral("completed") : QStringLiteral("failed")},
                                {QStringLiteral("address"), QStringLiteral("%1").arg(engine.FAddress, 2, 16, QLatin1Char('0')).toUpper()},
                                {QStringLiteral("status"), status}});
    switch (exitCode) {
    case aeCompleted:
        return exOk;
    case aeFileFailed:
        return cli.Fail(exFileRefused, QStringLiteral("%1: refused for programming").arg(cli.Args.at(0)));
    case aeNoBootloader:
        if (!tool.ClaimHolder().isEmpty())
            return exDevice; // the line above said who has the CT
        // Names the controller's address, which --address sets, not the bootloader address derived
        // from it.
        return cli.Fail(exDevice, QStringLiteral("No bootloader at address %1 (--address sets the controller's address).")
                                      .arg(address, 2, 16, QLatin1Char('0')));
    default:
        return cli.Fail(exDevice, QStringLiteral("Programming failed."));
    }
}

// Filled by position in the field order of TCliCommand, so a field added in the middle there
// shifts the values here. "true, 1, 1" means a file argument and exactly one positional argument.
const TCommandRegistration reg{
    {QStringLiteral("flash"), QStringLiteral("FILE.hex [--bootloader|--swim] [--new-address HEX]"),
     QStringLiteral("Program a firmware image as Imprinter's unattended run does."),
     QStringLiteral("Bootloader mode (the default) enters the bootloader at the controller's address (--address) XOR 0x40, "
                    "checks the file for the bootloader found, programs it with Imprinter's retries and verifies the "
                    "checksum. --swim programs over SWIM instead. --new-address writes another I2C address into the "
                    "image as it is programmed (Imprinter's address change). Progress shows on a terminal."),
     {{QStringLiteral("--bootloader"), QString(), QStringLiteral("Through the controller's I2C bootloader (default)."), {}},
      {QStringLiteral("--swim"), QString(), QStringLiteral("Through SWIM (not on a DX400)."), {}},
      {QStringLiteral("--new-address"), QStringLiteral("HEX"), QStringLiteral("The I2C address the programmed controller answers at."), {}}},
     {}, true, 1, 1,
     {QStringLiteral("tpxctl flash TPX710_V2.2.hex --ct CT0001"),
      QStringLiteral("tpxctl flash TPX710_V2.2.hex --address 74 --new-address 50")},
     RunFlash},
};

} // namespace
