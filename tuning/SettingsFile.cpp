#include "SettingsFile.h"

#include "Dialogs.h"
#include "IniFile.h"
#include "SettingsModel.h"
#include "TuningSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QString DeviceSection = QStringLiteral("Device");
const QString DeviceKey = QStringLiteral("IC");
const QString DeviceCheck = QStringLiteral("TPX7XX-G200");
const QString StreamingSection = QStringLiteral("Streaming");
const QString SetupKey = QStringLiteral("Setup");
const QString GuiSection = QStringLiteral("GUI");
const QString MemoryMapSection = QStringLiteral("Memory Map");
const QString MMPrefix = QStringLiteral("MM");

const QString InvalidFileLine = QStringLiteral("Invalid settings file selected!");
const QString InvalidFileText = QStringLiteral("The selected settings file is invalid or ment for a different device.");
const QString LoadErrorLine = QStringLiteral("Error loading settings!");

// The settings window's values before anything was read or loaded.
TSettingsFile::TContents initialValues()
{
    TSettingsModel model;
    model.LoadControlDefaults();
    TSettingsFile::TContents c;
    c.StreamSetup = model.FCurSetup();
    c.Gui = model.FCurSetupCheckStates();
    return c;
}

// Decimal, as the files are written; blanks around it are allowed, nothing else.
bool parseDecimal(const QString &text, int *value)
{
    bool ok = false;
    *value = text.trimmed().toInt(&ok, 10);
    return ok;
}

} // namespace

// ---- The file ----

TSettingsFile::TCheck TSettingsFile::Read(const QString &path, TContents *out, QString *error,
                                          const TContents *keep)
{
    auto fail = [error](TCheck check, const QString &text) {
        if (error)
            *error = text;
        return check;
    };
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo(path).isFile())
        return fail(fcUnreadable, QStringLiteral("The settings file %1 cannot be found.").arg(name));
    IniFile ini(path);
    if (ini.hasReadError())
        return fail(fcUnreadable, QStringLiteral("The settings file %1 cannot be read.").arg(name));
    if (ini.readString(DeviceSection, DeviceKey) != DeviceCheck)
        return fail(fcOtherDevice, InvalidFileText);

    // What the file leaves out stays as it is; the initial values stand in for a value that
    // the check would refuse (or when there is nothing to keep).
    const TContents initial = initialValues();
    TContents c;
    const bool keepStream = keep && (keep->StreamSetup & ~StreamSetupMask) == 0;
    c.StreamSetup = keepStream ? keep->StreamSetup : initial.StreamSetup;
    if (ini.valueExists(StreamingSection, SetupKey)) {
        const QString text = ini.readString(StreamingSection, SetupKey);
        int v = 0;
        if (!parseDecimal(text, &v) || v < 0 || (v & ~StreamSetupMask) != 0)
            return fail(fcBadValue, QStringLiteral("The value %1=\"%2\" in section [%3] of %4 is not a stream selection (0 to %5).")
                                        .arg(SetupKey, text, StreamingSection, name)
                                        .arg(StreamSetupMask));
        c.StreamSetup = quint16(v);
    }

    const QList<TFieldDef> gui = FieldCodecs::Fields(TSettingsArray::SetupChecks);
    c.Gui = initial.Gui;
    for (const TFieldDef &f : gui) {
        const QString key = IniFile::numberedKey(SetupKey, f.Element);
        if (!ini.valueExists(GuiSection, key)) {
            const int kept = keep ? keep->Gui.value(f.Element, f.Min - 1) : f.Min - 1;
            if (kept >= f.Min && kept <= f.Max)
                c.Gui[f.Element] = kept;
            continue;
        }
        const QString text = ini.readString(GuiSection, key);
        int v = 0;
        if (!parseDecimal(text, &v) || v < f.Min || v > f.Max)
            return fail(fcBadValue, QStringLiteral("The value %1=\"%2\" in section [%3] of %4 is not a number from %5 to %6.")
                                        .arg(key, text, GuiSection, name)
                                        .arg(f.Min)
                                        .arg(f.Max));
        c.Gui[f.Element] = v;
    }

    if (!ini.sectionExists(MemoryMapSection))
        return fail(fcNoMemoryMap, QStringLiteral("The settings file %1 has no [%2] section.").arg(name, MemoryMapSection));
    c.MemoryMap = QByteArray(MemoryMapBytes, '\0');
    int missing = 0;
    QString firstMissing;
    for (int i = 0; i < MemoryMapBytes; ++i) {
        const QString key = IniFile::numberedKey(MMPrefix, i);
        if (!ini.valueExists(MemoryMapSection, key)) {
            if (missing++ == 0)
                firstMissing = key;
            continue;
        }
        const QString text = ini.readString(MemoryMapSection, key);
        int v = 0;
        if (!parseDecimal(text, &v) || v < 0 || v > 255)
            return fail(fcBadValue, QStringLiteral("The value %1=\"%2\" in section [%3] of %4 is not a byte (0 to 255).")
                                        .arg(key, text, MemoryMapSection, name));
        c.MemoryMap[i] = char(v);
    }
    // A byte the file does not state would be written to the controller as 0, over whatever
    // it was tuned to.
    if (missing == MemoryMapBytes)
        return fail(fcNoMemoryMap, QStringLiteral("The [%1] section of %2 holds no values.").arg(MemoryMapSection, name));
    if (missing > 0)
        return fail(fcMissingKey, QStringLiteral("The key %1 is missing from section [%2] of %3 (%4 of the %5 values are missing).")
                                      .arg(firstMissing, MemoryMapSection, name)
                                      .arg(missing)
                                      .arg(MemoryMapBytes));
    if (out)
        *out = c;
    return fcOk;
}

QString TSettingsFile::Text(const TContents &contents)
{
    IniFile ini{QString()};
    ini.writeString(DeviceSection, DeviceKey, DeviceCheck);
    ini.writeInteger(StreamingSection, SetupKey, contents.StreamSetup);
    for (int i = 0; i < GuiValues; ++i)
        ini.writeInteger(GuiSection, IniFile::numberedKey(SetupKey, i), contents.Gui.value(i));
    for (int i = 0; i < MemoryMapBytes; ++i)
        ini.writeInteger(MemoryMapSection, IniFile::numberedKey(MMPrefix, i), quint8(i < contents.MemoryMap.size() ? contents.MemoryMap.at(i) : 0));
    return ini.text();
}

bool TSettingsFile::Write(const QString &path, const TContents &contents, QString *error)
{
    // The old file stays until the new one is complete on disk.
    QSaveFile file(path);
    const QByteArray bytes = Text(contents).toUtf8();
    // commit() alone misses a short write (a full disk): the flush must succeed first.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

// ---- Save and load ----

TSettingsFile::TSettingsFile(TTuningSession &session, QObject *parent) : QObject(parent), m_session(session) {}

void TSettingsFile::line(const QString &text, bool error) { emit m_session.message(text, error ? aError : aInfo); }

bool TSettingsFile::SaveSettingsClick()
{
    TDeviceRun &run = m_session.Run;
    run.DoSaveSettings = true;
    if (!run.ReadAllVol(false)) {
        run.DoSaveSettings = false;
        emit errorText(QStringLiteral("Unable to read from device!"));
        return false;
    }
    return true;
}

bool TSettingsFile::SaveSettingsNonVol()
{
    TDeviceRun &run = m_session.Run;
    const QString folder = SettingsFile.isEmpty() ? QDir::homePath() : QFileInfo(SettingsFile).absolutePath();
    QString path = IDialogs::current().saveFile(nullptr, QStringLiteral("Save Settings"),
                                                QDir(folder).filePath(QStringLiteral("TPX7XX.ini")),
                                                QStringLiteral("Ini Files (*.ini)"));
    if (path.isEmpty()) {
        run.RestartStreaming();
        return true;
    }
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".ini");
    path = QFileInfo(path).absoluteFilePath();

    emit statusText(QStringLiteral("Saving settings | Please wait..."));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    TContents c;
    c.StreamSetup = m_session.Settings.FCurSetup();
    c.Gui = m_session.Settings.FCurSetupCheckStates();
    c.MemoryMap = QByteArray(reinterpret_cast<const char *>(run.FAllNonVol.data()), MemoryMapBytes);
    QString error;
    const bool ok = Write(path, c, &error);
    if (ok) {
        emit saved(path);
        line(QStringLiteral("Settings saved successfully"));
    } else {
        line(QStringLiteral("Error saving settings!"), true);
        line(error, true);
    }
    run.RestartStreaming();
    return ok;
}

bool TSettingsFile::refuse(TCheck check, const QString &reason)
{
    IDialogs &dialogs = IDialogs::current();
    if (check == fcOtherDevice) {
        line(InvalidFileLine, true);
        dialogs.error(nullptr, QStringLiteral("Error"), InvalidFileText);
        return false;
    }
    line(LoadErrorLine, true);
    line(reason, true);
    dialogs.error(nullptr, QStringLiteral("Error"),
                  reason + QStringLiteral("\n\nNothing was written to the device."));
    return false;
}

bool TSettingsFile::loadFailed()
{
    TDeviceRun &run = m_session.Run;
    run.DoLoadSettings = false;
    run.FLoadingSettings = false;
    line(LoadErrorLine, true);
    return false;
}

bool TSettingsFile::LoadSettingsNonVol(bool updateDevice)
{
    TDeviceRun &run = m_session.Run;
    TSettingsModel &model = m_session.Settings;
    const TRegisterAddressTable &adr = m_session.Adr;

    // The whole file is checked before anything changes, so that a file that is not complete
    // and sound never reaches the controller. What it leaves out of the window's own values
    // stays as it is.
    TContents keep;
    keep.StreamSetup = model.FCurSetup();
    keep.Gui = model.FCurSetupCheckStates();
    TContents c;
    QString reason;
    const TCheck check = Read(SettingsFile, &c, &reason, &keep);
    if (check != fcOk)
        return refuse(check, reason);

    if (!run.StopStreaming())
        return true;
    const bool wasStreaming = run.FIsStreaming;
    const bool startup = run.FStartup;
    run.FLoadingSettings = true;
    run.DoLoadSettings = true;
    run.FIsStreaming = false;

    model.SetFromDevice(TSettingsArray::SetupChecks, c.Gui);
    // The file's stream selection is the one in force, as after Apply; the request is rebuilt
    // from it when the block is distributed, and the stream restarts with it.
    model.SetFromDevice(TSettingsArray::Setup, {int(c.StreamSetup)});
    // The voltage the drop-down now shows is the one the next Start sets up.
    m_session.Groups.DUTVoltage18 = model.Field(u"Setup.Voltage") == 1;
    std::copy(c.MemoryMap.cbegin(), c.MemoryMap.cend(), run.FAllNonVol.begin());

    // The values go to the model as if read from the controller; at Start this also
    // finishes the start (the configuration with "Setup Complete" is written there).
    m_session.UpdateAllVol();
    if (!run.FPowerOn)
        return loadFailed();
    if (!startup && !m_session.Groups.WriteConfSettings())
        return loadFailed();
    if (!m_session.Groups.WriteSysControl(true))
        return loadFailed();

    run.FIsStreaming = wasStreaming;
    run.FLoadingSettings = false;

    if (!updateDevice) {
        if (!run.RestartStreaming()) {
            run.DoLoadSettings = false;
            return false;
        }
        model.ResetDefault();
    } else {
        emit statusText(QStringLiteral("Writing settings | Please wait..."));
        // Every settings register after the control bytes: the groups up to the ATI C table
        // in one write, then the non-volatile block from the table on.
        const int first = adr.adr_ConfigSettings0 + 2 - adr.adr_SystemControl0;
        const int tableStart = adr.adr_ATICAdjustStart - adr.adr_SystemControl0;
        const TDeviceRun::TRules rules{true, !run.DoLoadSettings, true};
        if (tableStart > first
            && !run.WriteLong(quint16(adr.adr_SystemControl0 + first), run.FAllNonVol.data() + first, tableStart - first,
                              rules))
            return loadFailed();
        if (!m_session.Groups.WriteAllNonVol(run.FAllNonVol.data(), TDeviceRun::FLongReadLength))
            return loadFailed();
    }

    run.DoLoadSettings = false;
    if (model.Field(u"Control.EventModeComms") == 1 && !run.FEventMode && !run.EventModeFallback())
        return false; // the fallback stopped the device
    line(QStringLiteral("Settings loaded successfully"));
    // Applied while streaming: the stream goes on with the new settings.
    if (updateDevice && !startup)
        run.RestartStreaming();
    // The distribution showed the windows a stopped stream; they follow the flags as they are now.
    emit m_session.stateChanged();
    return true;
}

bool TSettingsFile::ApplySettingsClick()
{
    emit statusText(QStringLiteral("Loading settings | Please wait..."));
    const bool ok = LoadSettingsNonVol(true);
    if (ok)
        emit statusText(QStringLiteral("Custom settings loaded"));
    return ok;
}
