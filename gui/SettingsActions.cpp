/*
 * Carries out single device operations for the settings window and reports each result as a bool,
 * with most outcomes also sent as a text signal. Control bits are set in the session's settings
 * and then written through its register groups, which also do the memory and compensation
 * transfers. The version and bootloader checks run between powerForCall and powerOffAfterCall, so
 * a controller they had to power up is switched off again. FSuspended is the one state kept here
 * and changes only after the write has succeeded.
 */
#include "SettingsActions.h"

#include "Dialogs.h"
#include "TuningSession.h"

namespace {

const QString WriteFailed = QStringLiteral("Error writing settings");
const QString ReadNotStarted = QStringLiteral("Unable to read from device!");

} // namespace

TSettingsActions::TSettingsActions(TTuningSession &session, QObject *parent) : QObject(parent), m_session(session) {}

bool TSettingsActions::commandBit(const char16_t *field)
{
    // The name must be one that FindField knows, because the result is dereferenced at once.
    m_session.Settings.SetCommandBit(*FieldCodecs::FindField(field), true);
    // The write clears the one-shot bits again, whatever its result.
    const bool ok = m_session.Groups.WriteSysControl(false);
    // Success sends no text from here; the caller only gets true.
    if (!ok)
        emit errorText(WriteFailed);
    return ok;
}

void TSettingsActions::report(bool ok, const QString &success, const QString &failure)
{
    if (ok)
        emit changeText(success);
    else
        emit errorText(failure);
}

bool TSettingsActions::RedoATI() { return commandBit(u"Control.RedoATI"); }
bool TSettingsActions::Reseed() { return commandBit(u"Control.Reseed"); }
bool TSettingsActions::AckReset() { return commandBit(u"Control.AckReset"); }

bool TSettingsActions::SoftwareReset()
{
    // The session writes the reset bit, reads the settings and finishes the reset when the
    // read completes (its changeText says so).
    switch (m_session.SoftwareReset()) {
    // True means that the reset has begun, not that it is complete.
    case TTuningSession::srStarted:
        return true;
    case TTuningSession::srWriteFailed:
        emit errorText(WriteFailed);
        return false;
    case TTuningSession::srReadFailed:
        emit errorText(ReadNotStarted);
        return false;
    }
    // Reached only by a value outside the cases above.
    return false;
}

bool TSettingsActions::Suspend(bool enabled)
{
    const TFieldDef &bit = *FieldCodecs::FindField(u"Control.Suspend");
    TDeviceRun &run = m_session.Run;
    TTPX310Device &device = m_session.TPX310Device1;
    auto configI2C = [this] { m_session.UpdateI2CSetup(); };
    if (enabled) {
        // Streaming ends before the controller is told to sleep.
        run.StopStreaming();
        m_session.Settings.SetCommandBit(bit, true);
        if (!m_session.Groups.WriteSysControl(false)) {
            // The bit is taken back, so that a later write of these settings does not suspend the
            // controller unasked.
            m_session.Settings.SetCommandBit(bit, false);
            emit errorText(WriteFailed);
            return false;
        }
        // Set before the signal, so that a slot reading the flag finds the new state.
        FSuspended = true;
        emit suspendedChanged(true);
        return true;
    }
    // A suspended controller answers no RDY: poll it by its address until it is awake.
    device.setI2CPolling(ipPollingByAddress);
    device.setI2CType(noRDY);
    // Applies the two values just set; it has to happen before the write that wakes the
    // controller.
    configI2C();
    m_session.Settings.SetCommandBit(bit, false);
    // On failure the address polling stays in force and FSuspended keeps its value, so another
    // wake call can follow.
    if (!m_session.Groups.WriteSysControl(false)) {
        emit errorText(WriteFailed);
        return false;
    }
    // RDY is used again only once the wake write has gone through.
    device.setI2CPolling(ipNoPolling);
    device.setI2CType(RDY_ActiveHigh);
    configI2C();
    FSuspended = false;
    emit suspendedChanged(false);
    // Comes last, so that the stream starts with the RDY set-up back in place.
    run.RestartStreaming();
    return true;
}

bool TSettingsActions::powerForCall(bool *poweredHere)
{
    *poweredHere = false;
    TDeviceRun &run = m_session.Run;
    // Already on: poweredHere stays false, so powerOffAfterCall will leave the power alone.
    if (run.FPowerOn)
        return true;
    // HandleRes takes no argument, so the result has to be in ComRes before it is called.
    run.ComRes = m_session.SetupCT();
    if (!run.HandleRes())
        return false;
    run.FPowerOn = true;
    run.ComRes = m_session.TPX310Device1.PowerOn();
    run.HandleRes();
    *poweredHere = true;
    return true;
}

void TSettingsActions::powerOffAfterCall(bool poweredHere)
{
    // Only power that was switched on for this call is taken away again.
    if (!poweredHere)
        return;
    m_session.KorvanHidTool1.PowerOffDUT();
    m_session.Run.FPowerOn = false;
    // The flag was changed directly from here, so the session's listeners are told on its behalf.
    emit m_session.stateChanged();
}

bool TSettingsActions::CheckVersion()
{
    bool here = false;
    if (!powerForCall(&here))
        return false;
    // The result is held until the power is off again, so a failed check restores the power state
    // too.
    const bool ok = m_session.CheckVersion(true);
    powerOffAfterCall(here);
    return ok;
}

bool TSettingsActions::CheckBootloader()
{
    bool here = false;
    if (!powerForCall(&here))
        return false;
    const bool ok = m_session.CheckBootloader();
    powerOffAfterCall(here);
    return ok;
}

bool TSettingsActions::ReadMM(bool indirect, const QString &address, bool hex, const QString &size, QString *data)
{
    TRegisterGroups &g = m_session.Groups;
    const bool ok = indirect ? g.ReadIndMM(address, hex, size, data) : g.ReadMM(address, hex, size, data);
    if (indirect)
        report(ok, QStringLiteral("Indirect read successful"), QStringLiteral("Indirect read failed!"));
    else
        report(ok, QStringLiteral("Memory map read successful"), QStringLiteral("Memory map read failed!"));
    return ok;
}

bool TSettingsActions::WriteMM(bool indirect, const QString &address, bool hex, const QString &data)
{
    // A comma separates data bytes, so "12,34" is refused before anything reaches the device. This
    // case shows a dialog and sends no status text.
    if (indirect && data.contains(QLatin1Char(','))) {
        IDialogs::current().error(nullptr, QStringLiteral("Error"),
                                  QStringLiteral("Indirect addressing only supports 1 data byte."));
        return false;
    }
    TRegisterGroups &g = m_session.Groups;
    const bool ok = indirect ? g.WriteIndMM(address, hex, data) : g.WriteMM(address, hex, data);
    report(ok, QStringLiteral("Memory map write successful"), QStringLiteral("Memory map write failed!"));
    return ok;
}

bool TSettingsActions::ReadALPComp(int values[ALPCompCount])
{
    QList<int> read;
    const bool ok = m_session.Groups.ReadAllALPComp(&read);
    // On failure the caller's array is left untouched. On success the list must hold at least
    // ALPCompCount entries, and so must the array, whose length a parameter like this does not
    // check.
    if (ok) {
        for (int i = 0; i < ALPCompCount; ++i)
            values[i] = read[i];
        const QString text = QStringLiteral("ALP Compensation values read");
        emit changeText(text);
        // The same text goes to the window's status label and to the session's messages.
        emit m_session.message(text, aInfo);
    } else {
        const QString text = QStringLiteral("Error reading ALP Compensation Values");
        emit errorText(text);
        emit m_session.message(text, aError);
    }
    return ok;
}

bool TSettingsActions::WriteALPComp(const int values[ALPCompCount])
{
    const bool ok = m_session.Groups.WriteAllALPComp(QList<int>(values, values + ALPCompCount));
    const QString text = ok ? QStringLiteral("ALP Compensation values written")
                            : QStringLiteral("Error writing ALP Compensation Values");
    // The text already matches the result, so it serves as both arguments; report only picks the
    // signal.
    report(ok, text, text);
    emit m_session.message(text, ok ? aInfo : aError);
    return ok;
}
