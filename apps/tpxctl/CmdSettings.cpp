// get / set: settings by the settings model's names, written through the settings window's
// Apply; settings save / apply: the debug tool's settings files with their checks.

#include "Device.h"
#include "FieldCodecs.h"
#include "SettingsFile.h"
#include "TuningSession.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

namespace {

// Fields whose name is GROUP.FIELD or starts with GROUP. (letter case ignored); command bits
// are not settings and are left out.
QList<TFieldDef> Matching(const QString &name)
{
    // The dot is added before the prefix test so that only whole group names match: "ATI" finds
    // ATI.TargetTrackpad, while "AT" finds nothing. The result keeps the order of the field tables
    // and is empty for an unknown name, which the callers report as a usage error.
    QList<TFieldDef> out;
    for (int a = 0; a < SettingsArrayCount; ++a) {
        for (const TFieldDef &f : FieldCodecs::Fields(TSettingsArray(a))) {
            // Because they are skipped here, neither get nor set can reach a command bit; naming
            // one is answered like an unknown setting.
            if (f.Role == TFieldDef::OneShot)
                continue;
            if (f.Name.compare(name, Qt::CaseInsensitive) == 0 || f.Name.startsWith(name + QLatin1Char('.'), Qt::CaseInsensitive))
                out << f;
        }
    }
    return out;
}

// Collects the part of each field name before the first dot, once each and in order of first
// appearance: ATI.TargetTrackpad contributes "ATI". It needs only the field tables and no device,
// so it can serve the help text and the error message in RunGet.
QStringList Groups()
{
    QStringList groups;
    for (int a = 0; a < SettingsArrayCount; ++a)
        for (const TFieldDef &f : FieldCodecs::Fields(TSettingsArray(a))) {
            const QString g = f.Name.section(QLatin1Char('.'), 0, 0);
            if (!groups.contains(g))
                groups << g;
        }
    return groups;
}

int RunGet(TCli &cli)
{
    // The name is checked against the field tables first, so a typing error is answered without
    // starting the controller.
    const QList<TFieldDef> fields = Matching(cli.Args.at(0));
    if (fields.isEmpty())
        return cli.Usage(QStringLiteral("no settings named '%1' (groups: %2)").arg(cli.Args.at(0), Groups().join(QStringLiteral(", "))));
    TControllerRun run(cli);
    if (const int r = run.Start())
        return r;
    TTuningSession &s = run.Session();
    QJsonObject json;
    QStringList lines;
    for (const TFieldDef &f : fields) {
        // Whether a field exists on this controller depends on its variant, which is asked of the
        // started session. Fields of other variants are left out silently, so a group can print
        // fewer lines on one device than on another.
        if (!f.appliesTo(s.Settings.Variant()))
            continue;
        const int value = s.Settings.Field(f);
        // QJsonObject sorts its keys, so the JSON comes in alphabetical order, while the text
        // lines keep the order of the field tables.
        json.insert(f.Name, value);
        lines << QStringLiteral("%1=%2").arg(f.Name).arg(value);
    }
    run.Stop();
    if (cli.Json)
        cli.OutJson(json);
    else
        cli.Out(lines.join(QLatin1Char('\n')));
    return exOk;
}

// Checks the name, the number and the range without the controller, and the variant with it. Then
// the value is put into the model, written by Apply and read back from the model for the output.
int RunSet(TCli &cli)
{
    const QList<TFieldDef> fields = Matching(cli.Args.at(0));
    // One match alone is not enough: a group with a single field would match by its group name.
    // The dot makes sure a field was named.
    if (fields.size() != 1 || !cli.Args.at(0).contains(QLatin1Char('.')))
        return cli.Usage(QStringLiteral("'%1' names no single setting (tpxctl get GROUP lists them)").arg(cli.Args.at(0)));
    const TFieldDef f = fields.first();
    int value = 0;
    if (!TCli::ParseNumber(cli.Args.at(1), &value))
        return cli.Usage(QStringLiteral("'%1' is no number").arg(cli.Args.at(1)));
    // Both ends of the range are allowed. A value outside it is refused before anything is
    // started, not cut to fit.
    if (value < f.Min || value > f.Max)
        return cli.Usage(QStringLiteral("%1 takes %2..%3, not %4").arg(f.Name).arg(f.Min).arg(f.Max).arg(value));

    TControllerRun run(cli);
    if (const int r = run.Start())
        return r;
    TTuningSession &s = run.Session();
    // This can only be checked after the start, because the variant belongs to the connected
    // controller. Nothing has been changed in the model at this point.
    if (!f.appliesTo(s.Settings.Variant())) {
        run.Stop();
        return cli.Fail(exDevice, QStringLiteral("%1 does not apply to this controller (%2)").arg(f.Name, s.Version.ShownName));
    }
    // SetField changes only the model and returns the value it stored, which can differ from the
    // one asked for. The device is written by Apply on the next line, so the order of the two
    // matters.
    const int stored = s.Settings.SetField(f, value);
    const TSettingsModel::TApplyResult result = s.Settings.Apply(s.Groups);
    const int now = s.Settings.Field(f);
    run.Stop();
    // Anything but Done is a device failure. Apply's own text is preferred, with a general one in
    // case it gives none.
    if (result.Outcome != TSettingsModel::TApplyResult::Done)
        return cli.Fail(exDevice, result.Error.isEmpty() ? QStringLiteral("Could not update settings") : result.Error);
    // In text mode the setting is printed only when the stored value differs from the requested
    // one, or with Verbose. A plain success stays silent.
    if (cli.Json)
        cli.OutJson(QJsonObject{{f.Name, now}});
    else if (stored != value || cli.Verbose)
        cli.Out(QStringLiteral("%1=%2").arg(f.Name).arg(now));
    return exOk;
}

// Handles both actions. apply reads the file, then starts the controller and writes; save starts
// the controller and then waits for signals, because its result comes after the call that begins
// it.
int RunSettings(TCli &cli)
{
    const QString action = cli.Args.at(0);
    // The session gets an absolute path, while messages repeat the argument as it was typed.
    const QString path = QFileInfo(cli.Args.at(1)).absoluteFilePath();
    if (action == QLatin1String("apply")) {
        // The file's own check first: a refused file starts nothing and writes nothing.
        TSettingsFile::TContents contents;
        QString error;
        if (TSettingsFile::Read(path, &contents, &error) != TSettingsFile::fcOk)
            return cli.Fail(exFileRefused, QStringLiteral("%1: %2 Nothing was written to the device.")
                                               .arg(cli.Args.at(1), error.isEmpty() ? QStringLiteral("refused.") : error));
        TControllerRun run(cli);
        if (const int r = run.Start())
            return r;
        TTuningSession &s = run.Session();
        // ApplySettingsClick takes no argument and works on this member, so the path must be set
        // first.
        s.Files.SettingsFile = path;
        const bool ok = s.Files.ApplySettingsClick();
        run.Stop();
        if (!ok)
            return cli.Fail(exDevice, QStringLiteral("Error loading settings!"));
        if (cli.Json)
            cli.OutJson(QJsonObject{{QStringLiteral("applied"), path}});
        return exOk;
    }
    // apply has returned by now, so only save may pass. Any other word is refused before the
    // folder is looked at or the controller started.
    if (action != QLatin1String("save"))
        return cli.Usage(QStringLiteral("settings takes save or apply, not '%1'").arg(action));
    // Checks the folder, not the file: for /tmp/a.ini it asks about /tmp. Without this, a wrong
    // folder would show up only after all settings had been read.
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return cli.Fail(exFileRefused, QStringLiteral("%1: the folder does not exist").arg(cli.Args.at(1)));

    TControllerRun run(cli);
    if (const int r = run.Start())
        return r;
    // The static_cast below is unchecked and is valid only while the current dialogs are a
    // TConsoleDialogs. The answer has to be in place before SaveSettingsClick, because the dialog
    // is opened from within the save and nobody is there to answer it.
    TTuningSession &s = run.Session();
    // The save dialog the read ends in is answered with the file named here.
    static_cast<TConsoleDialogs &>(IDialogs::current()).FileAnswer = path;
    // The three ways a save can end, each set by a signal. The connections are made before
    // SaveSettingsClick so that no signal is missed, even one sent during the call.
    bool saved = false, writeFailed = false, readFailed = false;
    QObject::connect(&s.Files, &TSettingsFile::saved, &s, [&saved] { saved = true; });
    // Empty texts do not count as errors, and once the flag is set a later empty text does not
    // clear it.
    QObject::connect(&s.Files, &TSettingsFile::errorText, &s, [&writeFailed](const QString &t) { writeFailed = writeFailed || !t.isEmpty(); });
    QObject::connect(&s.Run, &TDeviceRun::longReadFailed, &s, [&readFailed] { readFailed = true; });
    if (!s.Files.SaveSettingsClick()) {
        run.Stop();
        return cli.Fail(exDevice, QStringLiteral("Unable to read from device!"));
    }
    // Waits for whichever signal comes first. If none arrives within the limit, all three flags
    // stay false and the save is reported as a device failure below.
    WaitFor([&] { return saved || writeFailed || readFailed; }, 30000);
    run.Stop();
    // Only an error from the file side gives exFileRefused. A failed read and a timeout both give
    // exDevice.
    if (!saved)
        return cli.Fail(writeFailed ? exFileRefused : exDevice, QStringLiteral("Error saving settings!"));
    if (cli.Json)
        cli.OutJson(QJsonObject{{QStringLiteral("saved"), path}});
    return exOk;
}

// Groups() runs while this object is constructed, before main, so FieldCodecs::Fields must be
// usable that early. Since the help text and the word lists are built from it, a new group appears
// in them without a change here.
const TCommandRegistration reg{
    {QStringLiteral("get"), QStringLiteral("GROUP[.FIELD]"),
     QStringLiteral("Print settings by the settings window's names (ATI.TargetTrackpad, XY.XResolution, or a whole group: ATI)."),
     QStringLiteral("The values are those of the full settings read at start. Groups: ") + Groups().join(QStringLiteral(", "))
         + QLatin1Char('.'),
     {}, Groups(), false, 1, 1, {QStringLiteral("tpxctl get XY"), QStringLiteral("tpxctl get Thr.ProxThreshold --json")},
     RunGet},
    {QStringLiteral("set"), QStringLiteral("GROUP.FIELD VALUE [--keep-power]"),
     QStringLiteral("Change one setting and write it through the settings window's Apply."),
     QStringLiteral("VALUE is decimal or hex (0x...) within the setting's range; only the groups that changed are written, "
                    "in Apply's order."),
     {KeepPowerOption()}, Groups(), false, 2, 2, {QStringLiteral("tpxctl set ATI.TargetTrackpad 600")}, RunSet},
    {QStringLiteral("settings"), QStringLiteral("save|apply FILE [--keep-power]"),
     QStringLiteral("Save the controller's settings to a settings file, or apply one to the controller."),
     QStringLiteral("The files are those of tpx7xx-gui's Save Settings / Apply Settings, with the same checks: a file that "
                    "is refused (another device, a missing or bad value) writes nothing and exits with 4. A save reads "
                    "all settings first and replaces the file only when it is complete."),
     {KeepPowerOption()}, {QStringLiteral("save"), QStringLiteral("apply")}, true, 2, 2,
     {QStringLiteral("tpxctl settings save board7.ini"), QStringLiteral("tpxctl settings apply tuned.ini --ct CT0002")},
     RunSettings},
};

} // namespace
