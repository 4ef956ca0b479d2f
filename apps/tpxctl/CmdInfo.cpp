// info: the controller powered and identified as Start does.

#include "Device.h"
#include "TuningSession.h"

#include <QJsonObject>

namespace {

// Powers and identifies the controller through a tuning session and reports what was found, as
// JSON or as aligned text. RunInfo starts the run, gathers the values from the session, stops the
// run and only then prints. The verdict on the firmware comes from the session's version decision
// and is merely put into words here.
QString VerdictName(TVersionVerdict v)
{
    switch (v) {
    case vvCurrent: return QStringLiteral("current");
    case vvOutdated: return QStringLiteral("outdated");
    case vvMinorUpdate: return QStringLiteral("minor update available");
    case vvNewer: return QStringLiteral("newer than supported");
    case vvOldEdition: return QStringLiteral("old edition");
    case vvUnsupported: return QStringLiteral("unsupported");
    }
    // Reached only by a value outside the cases above. The switch has no default, so compilers
    // that check enum switches can point out a verdict added later.
    return {};
}

int RunInfo(TCli &cli)
{
    TControllerRun run(cli);
    // Anything but 0 is the exit code to end with, and nothing is printed on standard output in
    // that case.
    if (const int r = run.Start())
        return r;
    TTuningSession &s = run.Session();
    // A reference, not a copy, and it is still read after run.Stop() for the name, model, numbers
    // and verdict. Stop must therefore leave the session and its Version in place.
    const TVersionDecision &v = s.Version;
    // These strings are taken while the run is still active, so the output below does not depend
    // on the CT staying selected after Stop.
    const QString ct = s.KorvanDevList1.HidDevices().Name.value(s.KorvanHidTool1.CurrentDeviceIndex);
    const QString serial = s.KorvanHidTool1.SerialNumber();
    const QString address = s.AddressText.toUpper();
    // Taken from the --supply option, not measured.
    const QString supply = cli.Supply18 ? QStringLiteral("1.8") : QStringLiteral("3.3");
    // Folds a prompt of several lines into one, so that it fits the single indented line of the
    // text output and a plain JSON string.
    const QString prompt = v.PromptText(s.WebAddress).simplified();
    run.Stop();

    // "powered" repeats whether --keep-power was given; the controller is not asked again after
    // the stop.
    if (cli.Json) {
        cli.OutJson(QJsonObject{{QStringLiteral("ct"), ct},
                                {QStringLiteral("serial"), serial},
                                {QStringLiteral("address"), address},
                                {QStringLiteral("supply"), supply},
                                {QStringLiteral("controller"), v.ShownName},
                                {QStringLiteral("model"), v.Model},
                                {QStringLiteral("firmware"), v.VersionNumbers()},
                                {QStringLiteral("verdict"), VerdictName(v.Verdict)},
                                {QStringLiteral("verdictText"), prompt},
                                {QStringLiteral("powered"), cli.Has(QStringLiteral("--keep-power"))}});
        return exOk;
    }
    QStringList lines{QStringLiteral("CT:          %1 (%2)").arg(ct, serial),
                      QStringLiteral("Address:     %1, supply %2 V").arg(address, supply),
                      QStringLiteral("Controller:  %1").arg(v.ShownName),
                      QStringLiteral("Firmware:    %1").arg(v.VersionNumbers()),
                      QStringLiteral("Verdict:     %1").arg(VerdictName(v.Verdict))};
    // Indented to stand under the values of the lines above; left out when the decision has no
    // prompt.
    if (!prompt.isEmpty())
        lines << QStringLiteral("             ") + prompt;
    cli.Out(lines.join(QLatin1Char('\n')));
    return exOk;
}

// Built during static initialisation, so KeepPowerOption() must not rely on static objects of
// other source files that may not exist yet.
const TCommandRegistration reg{
    {QStringLiteral("info"), QStringLiteral("[--keep-power]"),
     QStringLiteral("Power and identify the controller as Start does; print the CT, the controller model, its firmware "
                    "version and the version verdict."),
     QStringLiteral("The CT is set up, the controller powered at the chosen supply and identified, its firmware judged as "
                    "tpx7xx-gui judges it (an update is never started from here) and its settings read. The controller is "
                    "switched off afterwards unless --keep-power is given."),
     {KeepPowerOption()},
     {},
     false,
     0,
     0,
     {QStringLiteral("tpxctl info --ct CT0001 --json"), QStringLiteral("tpxctl info --address 50 --supply 1.8")},
     RunInfo},
};

} // namespace
