// The control command "replay": a CT that plays a recorded stream back (docs/ct-sim.md).

#include "SimControl.h"

#include "SimHub.h"

namespace {

// This file's own copy; the unnamed namespace keeps it apart from the function of the same name in
// SimControl.cpp.
QString errText(const QString &reason) { return QStringLiteral("ERR ") + reason; }

// The trailing x is optional, so "2x" and "2" both give 2.0. The limits 0.25 and 8 themselves are
// accepted, and *speed is left alone on failure.
bool parseSpeed(const QString &text, double *speed)
{
    QString t = text.trimmed();
    if (t.endsWith(QLatin1Char('x'), Qt::CaseInsensitive))
        t.chop(1);
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || v < 0.25 || v > 8.0)
        return false;
    *speed = v;
    return true;
}

// Differs from the helper in SimControl.cpp: "true" and "false" are not accepted, and *on is set
// to false even when the word is unknown.
bool parseOnOff(const QString &text, bool *on)
{
    const QString t = text.toLower();
    *on = t == "on" || t == "1" || t == "yes";
    return *on || t == "off" || t == "0" || t == "no";
}

} // namespace

// The CT must have a recording, since it is used unchecked; replay() makes sure of that. Times are
// kept in microseconds and cut to whole milliseconds, so 1999 prints as 1.
QString SimControl::replayStatus(int n) const
{
    const SimCT *c = m_hub.ct(n);
    const SimRecording *rec = c->recording();
    return QStringLiteral("OK ct=%1 playing=%2 paused=%3 loop=%4 speed=%5 position_ms=%6 duration_ms=%7 "
                          "selection=0x%8 reports=%9 refusal=\"%10\"")
        .arg(n)
        .arg(c->isStreaming() ? "yes" : "no")
        .arg(c->replayPaused() ? "yes" : "no")
        .arg(c->replayLoop() ? "on" : "off")
        .arg(c->replaySpeed())
        .arg(c->replayPositionUs() / 1000)
        .arg(rec->DurationUs() / 1000)
        .arg(rec->Selection, 4, 16, QLatin1Char('0'))
        .arg(rec->Reports.size())
        .arg(c->replayRefusal());
}

// The first word is either one of the subcommands or a file name. A capture named like a
// subcommand therefore needs a path in front, such as ./play.
QString SimControl::replay(const Args &a)
{
    static const QStringList verbs{"play", "pause", "seek", "loop", "speed", "status", "stop"};
    if (a.words.isEmpty())
        return errText(QStringLiteral("usage: replay FILE [loop=on|off] [speed=X] | replay play|pause|seek MS|"
                                      "loop on|off|speed X|status|stop"));
    const QString verb = a.words[0].toLower();
    QString error;
    if (!verbs.contains(verb)) {
        bool loop = false;
        double speed = 1.0;
        // Options are checked and the file is loaded before the hub is touched, so a typing error
        // or an unreadable file leaves the plugged CTs as they are.
        if (a.has("loop") && !parseOnOff(a.value("loop"), &loop))
            return errText(QStringLiteral("loop=on|off"));
        if (a.has("speed") && !parseSpeed(a.value("speed"), &speed))
            return errText(QStringLiteral("speed 0.25 to 8"));
        if (!m_hub.recordingLoader())
            return errText(QStringLiteral("this program reads no capture files"));
        const SimRecordingPtr rec = m_hub.recordingLoader()(a.words[0], &error);
        if (!rec)
            return errText(error);
        // With a file name, ct= names the CT to be replaced: it is removed and the recorded one is
        // plugged in. Without it the new CT is added to the others.
        if (a.has("ct")) {
            const int old = chooseCt(a, &error);
            if (!old)
                return errText(error);
            m_hub.remove(old);
        }
        // The CT as recorded: product, serial, firmware, CT ID, the controller behind it.
        SimCTModel model = SimCTModel::byProductId(rec->ProductId);
        model.firmwareVersion = rec->FirmwareVersion;
        model.build = rec->Build;
        model.release = rec->Release;
        // The recorded firmware numbers are already in the model at this point, so no replug is
        // needed as it is in plug().
        const int n = m_hub.plug(model, rec->Serial, rec->Product);
        SimCT *c = m_hub.ct(n);
        c->setCtId(rec->CtId);
        bool ok = false;
        Args options;
        // Begins from the default configuration, so settings the recording does not mention do not
        // depend on an earlier state. Bare words in the recorded text are skipped.
        options.words << QStringLiteral("default");
        for (const QString &w : tokenize(rec->ControllerOptions, &ok)) {
            const int eq = w.indexOf(QLatin1Char('='));
            if (eq > 0)
                options.keys[w.left(eq).toLower()] = w.mid(eq + 1);
        }
        const QString configured = controller(n, options);
        // A CT whose controller cannot be set up is removed again. mid(4) drops the "ERR " of the
        // inner reply, so the prefix appears once.
        if (!configured.startsWith(QLatin1String("OK"))) {
            m_hub.remove(n);
            return errText(QStringLiteral("recorded controller: ") + configured.mid(4));
        }
        c->controller()->setDemoMotion(false);
        // The image is only stored by this call. The controller lays it over its registers
        // whenever its application starts.
        c->controller()->setSettingsOverride(rec->SettingsAddress, rec->SettingsImage);
        c->setRecording(rec);
        c->setReplayLoop(loop);
        c->setReplaySpeed(speed);
        return QStringLiteral("OK ct=%1 path=%2 serial=%3 reports=%4 duration_ms=%5 selection=0x%6")
            .arg(n)
            .arg(m_hub.pathOf(n), c->serialNumber())
            .arg(rec->Reports.size())
            .arg(rec->DurationUs() / 1000)
            .arg(rec->Selection, 4, 16, QLatin1Char('0'));
    }

    int n = 0;
    if (a.has("ct")) {
        n = chooseCt(a, &error);
        if (!n)
            return errText(error);
    } else {
        // Without ct= this looks for the first CT that has a recording, unlike chooseCt(), which
        // would take the first CT of any kind.
        for (int k : m_hub.numbers()) {
            if (m_hub.ct(k)->recording()) {
                n = k;
                break;
            }
        }
    }
    if (!n || !m_hub.ct(n)->recording())
        return errText(QStringLiteral("no CT replays a capture"));
    SimCT *c = m_hub.ct(n);
    if (verb == "play" || verb == "pause") {
        c->setReplayPaused(verb == "pause");
    } else if (verb == "seek") {
        bool ok = false;
        // Decimal milliseconds; a missing or negative value is refused.
        const qint64 ms = a.words.value(1).toLongLong(&ok);
        if (!ok || ms < 0)
            return errText(QStringLiteral("usage: replay seek MS"));
        c->seekReplay(ms);
    } else if (verb == "loop") {
        bool on = false;
        if (!parseOnOff(a.words.value(1), &on))
            return errText(QStringLiteral("usage: replay loop on|off"));
        c->setReplayLoop(on);
    } else if (verb == "speed") {
        double speed = 1.0;
        if (!parseSpeed(a.words.value(1), &speed))
            return errText(QStringLiteral("usage: replay speed X (0.25 to 8)"));
        c->setReplaySpeed(speed);
    } else if (verb == "stop") {
        // The CT stays plugged with its recorded identity. The empty image ends the register
        // overlay from the next application start. It returns here because replayStatus() needs
        // the recording that was just taken away.
        c->setRecording(nullptr);
        c->controller()->setSettingsOverride(0, {});
        return QStringLiteral("OK ct=%1 replay=off").arg(n);
    }
    // The other subcommands answer with the state after their change; "status" gets here without
    // having changed anything.
    return replayStatus(n);
}
