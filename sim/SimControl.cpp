/*
 * Turns one text command into calls on the hub or on one simulated CT and answers with a string
 * that starts with OK or ERR. execute() splits the line, sorts the words into positional ones and
 * key=value pairs, serves the verbs that need no CT, then resolves the target CT and hands over to
 * the handler for the verb. Some handlers build on others: plug and dfu-done run firmware() and
 * look for the OK prefix in its reply, so that prefix is a contract inside the code as well as for
 * the client. No state is kept between commands except in the hub and its CTs.
 */
#include "SimControl.h"

#include "SimHub.h"
#include "VhidServer.h"
#include "SimNoiseModel.h"

namespace {

// Numbers in control commands: decimal or 0x-prefixed hexadecimal.
bool parseNumber(const QString &text, qint64 *value)
{
    // A leading zero does not mean octal, so "010" is 10. A bare "0x" leaves no digits after
    // mid(2) and fails, and *value is written on success only.
    bool ok = false;
    const QString t = text.trimmed();
    const qint64 v = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16)
                                                                            : t.toLongLong(&ok, 10);
    if (ok && value)
        *value = v;
    return ok;
}

// Both limits are inclusive. *value stays as it was on failure, which lets callers preload it with
// the current setting and overwrite it when a key was given.
bool parseRange(const QString &text, qint64 lo, qint64 hi, qint64 *value)
{
    qint64 v = 0;
    if (!parseNumber(text, &v) || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

// Leaves *on untouched for an unknown word, so the return value has to be checked before the flag
// is used.
bool parseOnOff(const QString &text, bool *on)
{
    const QString t = text.toLower();
    if (t == "on" || t == "1" || t == "yes" || t == "true") {
        *on = true;
        return true;
    }
    if (t == "off" || t == "0" || t == "no" || t == "false") {
        *on = false;
        return true;
    }
    return false;
}

// Four is a minimum width, not a limit: 0x74 gives "0074" and 0x12345 gives "12345". Callers put
// the 0x outside, because toUpper() would turn it into 0X.
QString hex4(quint32 v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(); }
QString hex2(quint32 v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); }

// The prefix is four characters long, and replay() cuts exactly that many off a controller() error
// before wrapping it in its own.
QString errText(const QString &reason) { return QStringLiteral("ERR ") + reason; }

// Caps one read reply: 16384 bytes come back as 32768 hex digits on a single line.
constexpr qint64 maxReadLength = 16384;

} // namespace

// A quote switches space handling on or off and may stand in the middle of a word, so product="My
// CT" becomes the one word product=My CT. There is no escape for a quote character itself.
QStringList SimControl::tokenize(const QString &line, bool *ok)
{
    QStringList words;
    QString current;
    bool inQuotes = false;
    bool haveWord = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('"')) {
            // The quote is dropped from the text, but it marks a word as begun. That is how ""
            // yields an empty word instead of nothing.
            inQuotes = !inQuotes;
            haveWord = true;
        } else if (c.isSpace() && !inQuotes) {
            if (haveWord)
                words.append(current);
            current.clear();
            haveWord = false;
        } else {
            current.append(c);
            haveWord = true;
        }
    }
    if (haveWord)
        words.append(current);
    // The words found so far are returned even when a quote is left open; the flag is what tells
    // the caller to reject the line.
    if (ok)
        *ok = !inQuotes;
    return words;
}

// The order of the checks matters: verbs tested before chooseCt() work on an empty hub, those
// after the second error check can rely on an existing CT.
QString SimControl::execute(const QString &command)
{
    bool ok = false;
    const QStringList tokens = tokenize(command, &ok);
    if (!ok)
        return errText(QStringLiteral("unbalanced quotes"));
    if (tokens.isEmpty())
        return errText(QStringLiteral("empty command"));

    Args a;
    // Starts at 1 because the first token is the verb.
    for (int i = 1; i < tokens.size(); ++i) {
        const int eq = tokens[i].indexOf(QLatin1Char('='));
        // Splits at the first equals sign, so a=b=c gives key a with value b=c. A word that begins
        // with the sign has no key and stays positional. When a key is repeated, the last value
        // wins.
        if (eq > 0)
            a.keys[tokens[i].left(eq).toLower()] = tokens[i].mid(eq + 1);
        else
            a.words.append(tokens[i]);
    }
    const QString verb = tokens.first().toLower();

    if (verb == "help")
        return help();
    if (verb == "list")
        return list();
    if (verb == "plug")
        return plug(a);
    if (verb == "replay")
        return replay(a);
    if (verb == "fast") {
        bool on = false;
        if (a.words.size() != 1 || !parseOnOff(a.words[0], &on))
            return errText(QStringLiteral("usage: fast on|off"));
        m_hub.setFast(on);
        return QStringLiteral("OK fast=%1").arg(on ? "on" : "off");
    }

    QString error;
    // A failure is not reported yet, because demo without ct= acts on the hub as a whole and must
    // also work when no CT exists.
    const int ct = chooseCt(a, &error);
    if (verb == "demo") {
        bool on = false;
        if (a.words.size() != 1 || !parseOnOff(a.words[0], &on))
            return errText(QStringLiteral("usage: demo on|off [ct=N]"));
        if (!a.has("ct")) {
            m_hub.setDemo(on);
            return QStringLiteral("OK demo=%1").arg(on ? "on" : "off");
        }
        if (!ct)
            return errText(error);
        m_hub.ct(ct)->controller()->setDemoMotion(on);
        return QStringLiteral("OK ct=%1 demo=%2").arg(ct).arg(on ? "on" : "off");
    }
    // From here on ct is not 0, so the CT pointer and the handlers below need no further check.
    if (!ct)
        return errText(error);
    SimCT *c = m_hub.ct(ct);

    if (verb == "unplug") {
        if (!m_hub.unplug(ct))
            return errText(QStringLiteral("ct %1 is not plugged").arg(ct));
        return QStringLiteral("OK ct=%1").arg(ct);
    }
    if (verb == "replug" || verb == "dfu-done") {
        if (verb == "dfu-done") {
            // The new version numbers are set before the replug, so the device comes back with
            // them. A bad number returns here and the CT is not replugged.
            const QString r = firmware(ct, a);
            if (!r.startsWith(QLatin1String("OK")))
                return r;
        }
        m_hub.replug(ct);
        return QStringLiteral("OK ct=%1 path=%2").arg(ct).arg(m_hub.pathOf(ct));
    }
    if (verb == "remove") {
        m_hub.remove(ct);
        return QStringLiteral("OK ct=%1").arg(ct);
    }
    if (verb == "firmware")
        return firmware(ct, a);
    if (verb == "ctid") {
        qint64 id = 0;
        // id= wins over the positional form. With neither given the text is empty, does not parse,
        // and the usage line is returned.
        const QString v = a.has("id") ? a.value("id") : a.words.value(0);
        if (!parseRange(v, 0, 15, &id))
            return errText(QStringLiteral("usage: ctid N (0..15)"));
        c->setCtId(quint8(id));
        return QStringLiteral("OK ct=%1 id=%2").arg(ct).arg(id);
    }
    if (verb == "controller")
        return controller(ct, a);
    if (verb == "fault")
        return fault(ct, a);
    if (verb == "read")
        return read(ct, a);
    if (verb == "write")
        return write(ct, a);
    if (verb == "status")
        return status(ct);
    if (verb == "latency") {
        // Both values start from the current settings, so "latency lowpower=50" changes one and
        // keeps the other. Nothing is set until both have passed.
        qint64 ms = c->replyLatency(), low = c->lowPowerReplyLatency();
        const bool bad = a.words.size() > 1 || (a.words.isEmpty() && !a.has("lowpower"))
            || (!a.words.isEmpty() && !parseRange(a.words[0], 0, 60000, &ms))
            || (a.has("lowpower") && !parseRange(a.value("lowpower"), 0, 60000, &low));
        if (bad)
            return errText(QStringLiteral("usage: latency MS [lowpower=MS] (0..60000)"));
        c->setReplyLatency(int(ms), int(low));
        return QStringLiteral("OK ct=%1 latency=%2 lowpower=%3").arg(ct).arg(ms).arg(low);
    }
    if (verb == "finger") {
        qint64 i = 0, x = 0, y = 0, s = 0;
        // The word count is tested first, since the later terms index the list. The finger index
        // runs from 0 to 4.
        if (a.words.size() != 4 || !parseRange(a.words[0], 0, 4, &i) || !parseRange(a.words[1], 0, 65535, &x)
            || !parseRange(a.words[2], 0, 65535, &y) || !parseRange(a.words[3], 0, 65535, &s))
            return errText(QStringLiteral("usage: finger INDEX X Y STRENGTH"));
        c->controller()->setFinger(int(i), int(x), int(y), int(s));
        return QStringLiteral("OK");
    }
    if (verb == "noise") {
        QList<QPair<QString, QString>> keys;
        // ct= picks the target and is not a noise setting, so it is left out. The remaining pairs
        // come in the sorted order of the map, not in the order they were typed.
        for (const auto &kv : a.keys)
            if (kv.first != QLatin1String("ct"))
                keys.append({kv.first, kv.second});
        SimNoiseModel &model = c->controller()->noiseModel();
        QString why;
        // With no arguments the first half is true and apply() is not called. Otherwise the
        // model's own reason, if it gives one, is appended to the usage text in brackets.
        if ((a.words.isEmpty() && keys.isEmpty()) || !model.apply(a.words, keys, &why))
            return errText(QStringLiteral("usage: noise [default] [all=AMP] [CH=AMP ...] [stuck=CH,...] [dead=CH,...] "
                                          "[seed=N]; CH is 0..149 or TxNRxM, AMP a standard deviation or builtin%1")
                               .arg(why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')')));
        return QStringLiteral("OK ct=%1 noise %2").arg(ct).arg(model.describe());
    }
    return errText(QStringLiteral("unknown command '%1' (try help)").arg(verb));
}

// Returns 0 for failure and fills *error in that case. Without ct= the first number in the hub's
// list is taken, so commands may leave the key out when there is a single CT.
int SimControl::chooseCt(const Args &a, QString *error) const
{
    if (a.has("ct")) {
        // The key accepts a number or a serial; the hub resolves both to the CT number.
        const int n = m_hub.numberOf(a.value("ct"));
        if (!n)
            *error = QStringLiteral("no ct '%1'").arg(a.value("ct"));
        return n;
    }
    const QList<int> all = m_hub.numbers();
    if (all.isEmpty()) {
        *error = QStringLiteral("no ct");
        return 0;
    }
    return all.first();
}

QString SimControl::help() const
{
    return QStringLiteral(
        "OK commands (docs/ct-sim.md): help | list | status | fast on|off | demo on|off | "
        "plug MODEL|pid=0xNNNN [serial=S] [product=\"TEXT\"] [version= build= release=] [ctid=N] | "
        "unplug | replug | remove | dfu-done [version= build= release=] | "
        "firmware [version=] [build=] [release=] | ctid N | "
        "controller [default|none] [model=] [project=] [version=M.m] [g100=] [present=] [blank=] "
        "[bootloader=0|1|2] [swim=] [address=] [seed=] | "
        "fault error cmd=C|any code=X [once|always] | fault silence cmd=C|any [once|always] | "
        "fault drop n=N | fault drop every=K | fault unplug after=N | fault clear | "
        "read flash|eeprom|options|registers ADDR LEN | write registers ADDR BYTE... | "
        "latency MS [lowpower=MS] | finger INDEX X Y STRENGTH | replay FILE [loop=on|off] [speed=X] | "
        "replay play|pause|seek MS|loop on|off|speed X|status|stop | "
        "noise [default] [all=AMP] [CH=AMP ...] [stuck=CH,...] [dead=CH,...] [seed=N]; every CT command takes ct=NUMBER|SERIAL");
}

// One line of fields shared by list, status and the reply of controller(), so a change to the
// format shows in all three. The CT must exist, because the pointer is used unchecked.
QString SimControl::describe(int n) const
{
    const SimCT *c = m_hub.ct(n);
    const SimControllerConfig &cfg = c->controller()->config();
    QString controller;
    if (!cfg.present)
        controller = QStringLiteral("none");
    else
        controller = QStringLiteral("%1/%2.%3%4%5").arg(cfg.model).arg(cfg.major).arg(cfg.minor)
                         .arg(cfg.project ? QStringLiteral("/project%1").arg(cfg.project) : QString())
                         .arg(cfg.blank ? QStringLiteral("/blank") : QString());
    return QStringLiteral("ct=%1 plugged=%2 path=%3 model=%4 pid=%5 serial=%6 id=%7 "
                          "version=0x%8 build=%9 release=0x%10 controller=%11 dfu=%12")
        .arg(n)
        .arg(m_hub.isPlugged(n) ? "yes" : "no")
        .arg(m_hub.isPlugged(n) ? m_hub.pathOf(n) : QStringLiteral("-"))
        .arg(c->model().name)
        .arg(hex4(c->productId()))
        .arg(c->serialNumber())
        .arg(c->ctId())
        .arg(hex4(c->firmwareVersion()))
        .arg(c->firmwareBuild())
        .arg(hex2(c->firmwareRelease()))
        .arg(controller)
        .arg(m_hub.inFirmwareUpdate(n) ? "yes" : "no");
}

QString SimControl::list() const
{
    QStringList lines;
    for (int n : m_hub.numbers())
        lines.append(describe(n));
    // The first line holds the count and is followed by one line per CT, so two CTs make three
    // lines and an empty hub answers "OK 0".
    return QStringLiteral("OK %1%2").arg(lines.size()).arg(lines.isEmpty() ? QString() : "\n" + lines.join('\n'));
}

// The overflow count belongs to the server and is looked up by device path. With an empty path
// there is nothing to look up, and 0 is printed.
QString SimControl::status(int n) const
{
    const SimCT *c = m_hub.ct(n);
    return QStringLiteral("OK %1 power=%2 volts=%3 streaming=%4 long=%5 address=0x%6 eventmode=%7 "
                          "queued=%8 latency=%9 lowpower=%10 overflowed=%11")
        .arg(describe(n))
        .arg(c->dutPowered() ? "on" : "off")
        .arg(c->dutVolts(), 0, 'f', 3)
        .arg(c->isStreaming() ? "yes" : "no")
        .arg(c->isLongStream() ? "yes" : "no")
        .arg(hex2(c->i2cAddress()))
        .arg(c->eventMode() ? "on" : "off")
        .arg(c->queuedReports())
        .arg(c->replyLatency())
        .arg(c->lowPowerReplyLatency())
        .arg(m_hub.pathOf(n).isEmpty() ? quint64(0) : m_hub.server()->overflowedReports(m_hub.pathOf(n)));
}

// Takes the model from a positional name, else from pid=, else LK250. What can be checked without
// a CT is checked before the hub is touched; firmware numbers need an existing CT, so a bad one is
// undone by removing it again.
QString SimControl::plug(const Args &a)
{
    SimCTModel model;
    if (!a.words.isEmpty()) {
        if (!SimCTModel::byName(a.words[0], &model))
            return errText(QStringLiteral("unknown model '%1' (DX400, LK300, LK250A, LK250, 0406, "
                                          "UNSUPPORTED, or pid=0xNNNN)").arg(a.words[0]));
    } else if (a.has("pid")) {
        qint64 pid = 0;
        if (!parseRange(a.value("pid"), 0, 0xFFFF, &pid))
            return errText(QStringLiteral("bad pid"));
        model = SimCTModel::byProductId(quint16(pid));
    } else {
        SimCTModel::byName(QStringLiteral("LK250"), &model);
    }
    const QString serial = a.value("serial");
    // Replies print the serial without quotes between space-separated fields, so a space in it
    // would break it into two fields.
    if (serial.contains(QLatin1Char(' ')))
        return errText(QStringLiteral("a serial number has no spaces"));
    qint64 id = 0;
    // Checked before the plug so that a bad number leaves no CT behind. The value is applied after
    // the plug, once there is a CT to hold it.
    if (a.has("ctid") && !parseRange(a.value("ctid"), 0, 15, &id))
        return errText(QStringLiteral("bad ctid (0..15)"));
    // From this call on the CT exists, and a later failure has to remove it before returning.
    const int n = m_hub.plug(model, serial, a.has("product") ? a.value("product") : QString());
    if (a.has("ctid"))
        m_hub.ct(n)->setCtId(quint8(id));
    if (a.has("version") || a.has("build") || a.has("release")) {
        const QString r = firmware(n, a);
        if (!r.startsWith(QLatin1String("OK"))) {
            m_hub.remove(n);
            return r;
        }
        m_hub.replug(n);  // enumerate again with the new firmware
    }
    // The path is asked for last, so the reply names the one in force after a possible replug.
    return QStringLiteral("OK ct=%1 path=%2 serial=%3").arg(n).arg(m_hub.pathOf(n)).arg(m_hub.ct(n)->serialNumber());
}

// Missing keys keep their current values. The three numbers are checked before setFirmware(), so
// one bad value changes nothing. The device is not enumerated again here; plug and dfu-done call
// replug() themselves afterwards.
QString SimControl::firmware(int n, const Args &a)
{
    SimCT *c = m_hub.ct(n);
    qint64 version = c->firmwareVersion(), build = c->firmwareBuild(), release = c->firmwareRelease();
    if (a.has("version") && !parseRange(a.value("version"), 0, 0xFFFFFFFFLL, &version))
        return errText(QStringLiteral("bad version"));
    if (a.has("build") && !parseRange(a.value("build"), 0, 255, &build))
        return errText(QStringLiteral("bad build"));
    if (a.has("release") && !parseRange(a.value("release"), 0, 255, &release))
        return errText(QStringLiteral("bad release"));
    c->setFirmware(quint32(version), quint8(build), quint8(release));
    return QStringLiteral("OK ct=%1 version=0x%2 build=%3 release=0x%4")
        .arg(n).arg(hex4(quint32(version))).arg(build).arg(hex2(quint32(release)));
}

// Works on a copy of the configuration that reaches the CT in one step at the end, so an error on
// the way leaves the controller as it was. Words are applied before keys wherever they stand:
// "model=TPX722 default" gives the defaults with model TPX722.
QString SimControl::controller(int n, const Args &a)
{
    SimCT *c = m_hub.ct(n);
    SimControllerConfig cfg = c->controller()->config();
    for (const QString &w : a.words) {
        if (w.toLower() == "default")
            cfg = SimControllerConfig();
        else if (w.toLower() == "none")
            cfg.present = false;
        else
            return errText(QStringLiteral("unknown word '%1'").arg(w));
    }
    qint64 v = 0;
    bool on = false;
    if (a.has("model")) {
        const QString m = a.value("model").toUpper();
        if (m != "TPX710" && m != "TPX705" && m != "TPX722")
            return errText(QStringLiteral("model is TPX710, TPX705 or TPX722"));
        cfg.model = m;
        // Naming a model brings back a controller that "none" had taken away. present= is handled
        // further down, so "model=TPX705 present=off" still ends with no controller.
        cfg.present = true;
    }
    // Two names map to fixed project numbers; otherwise 0 to 255 is accepted. With 0,
    // SimController::configure() picks the default project of the product.
    if (a.has("project")) {
        const QString p = a.value("project").toLower();
        if (p == "marlowe")
            cfg.project = 17;
        else if (p == "ostrum")
            cfg.project = 18;
        else if (parseRange(p, 0, 255, &v))
            cfg.project = int(v);
        else
            return errText(QStringLiteral("project is a number, Marlowe or Ostrum"));
    }
    if (a.has("version")) {
        // The parts are two whole numbers, not a decimal fraction: 2.10 means minor 10 and differs
        // from 2.1. major= and minor= come later and override the part they name.
        const QStringList parts = a.value("version").split(QLatin1Char('.'));
        qint64 major = 0, minor = 0;
        if (parts.size() != 2 || !parseRange(parts[0], 0, 255, &major) || !parseRange(parts[1], 0, 255, &minor))
            return errText(QStringLiteral("version is MAJOR.MINOR"));
        cfg.major = int(major);
        cfg.minor = int(minor);
    }
    if (a.has("major")) {
        if (!parseRange(a.value("major"), 0, 255, &v))
            return errText(QStringLiteral("bad major"));
        cfg.major = int(v);
    }
    if (a.has("minor")) {
        if (!parseRange(a.value("minor"), 0, 255, &v))
            return errText(QStringLiteral("bad minor"));
        cfg.minor = int(v);
    }
    // Pairs each key with the field it sets, so one loop parses them alike. A further on/off
    // option needs just a row here and its text in help().
    const std::pair<const char *, bool SimControllerConfig::*> flags[] = {
        {"g100", &SimControllerConfig::g100Layout},
        {"present", &SimControllerConfig::present},
        {"blank", &SimControllerConfig::blank},
    };
    for (const auto &[key, member] : flags) {
        if (!a.has(key))
            continue;
        if (!parseOnOff(a.value(key), &on))
            return errText(QStringLiteral("%1 is on or off").arg(key));
        cfg.*member = on;
    }
    if (a.has("bootloader")) {
        if (!parseRange(a.value("bootloader"), 0, 2, &v))
            return errText(QStringLiteral("bootloader is 0, 1 or 2"));
        cfg.bootloaderGeneration = int(v);
    }
    if (a.has("swim")) {
        const QString s = a.value("swim").toUpper();
        if (s != "TPX7XX" && s != "STM8S103K3")
            return errText(QStringLiteral("swim is TPX7XX or STM8S103K3"));
        cfg.swimTarget = s;
    }
    if (a.has("address")) {
        // The range is that of a 7-bit I2C address without 0, so 0x74 passes and 0x80 is refused.
        if (!parseRange(a.value("address"), 1, 0x7F, &v))
            return errText(QStringLiteral("address is 0x01..0x7F"));
        cfg.i2cAddress = quint8(v);
    }
    if (a.has("seed")) {
        if (!parseRange(a.value("seed"), 0, 0xFFFFFFFFLL, &v))
            return errText(QStringLiteral("bad seed"));
        cfg.seed = quint32(v);
    }
    // Read before the controller is reconfigured and set again after it, so a configuration change
    // does not alter whether demo motion runs.
    const bool demo = c->controller()->demoMotion();
    c->configureController(cfg);
    c->controller()->setDemoMotion(demo);
    return QStringLiteral("OK %1").arg(describe(n));
}

// The first word picks the kind of fault. The words after it are checked before the kind is, and
// "once" has no effect of its own because it is the default.
QString SimControl::fault(int n, const Args &a)
{
    SimCT *c = m_hub.ct(n);
    const QString kind = a.words.value(0).toLower();
    bool always = false;
    for (const QString &w : a.words.mid(1)) {
        if (w.toLower() == "always")
            always = true;
        else if (w.toLower() != "once" && !(kind == "unplug" && w.toLower() == "after"))
            return errText(QStringLiteral("unknown word '%1'").arg(w));
    }
    qint64 v = 0;
    // Reads cmd= for the two kinds that aim at a command. "any" becomes -1, which lies outside the
    // 0 to 255 of real command numbers; a missing key fails to parse and leads to the usage text.
    auto command = [&](int *cmd) {
        const QString s = a.value("cmd").toLower();
        if (s == "any") {
            *cmd = -1;
            return true;
        }
        if (!parseRange(s, 0, 255, &v))
            return false;
        *cmd = int(v);
        return true;
    };
    if (kind == "clear") {
        c->clearFaults();
        return QStringLiteral("OK");
    }
    if (kind == "error") {
        int cmd = 0;
        qint64 code = 0;
        // Code 0 is refused; an injected error needs a code from 1 to 0xFFFF.
        if (!command(&cmd) || !parseRange(a.value("code"), 1, 0xFFFF, &code))
            return errText(QStringLiteral("usage: fault error cmd=C|any code=X [once|always]"));
        c->injectError(cmd, quint16(code), always);
        return QStringLiteral("OK");
    }
    if (kind == "silence") {
        int cmd = 0;
        if (!command(&cmd))
            return errText(QStringLiteral("usage: fault silence cmd=C|any [once|always]"));
        c->injectSilence(cmd, always);
        return QStringLiteral("OK");
    }
    if (kind == "drop") {
        // The upper limit of 2^30 keeps the value within an int for the cast. When both keys are
        // given and n= is valid, every= is ignored.
        if (a.has("n") && parseRange(a.value("n"), 0, 1 << 30, &v)) {
            c->dropNextStreamReports(int(v));
            return QStringLiteral("OK");
        }
        if (a.has("every") && parseRange(a.value("every"), 0, 1 << 30, &v)) {
            c->dropEveryStreamReport(int(v));
            return QStringLiteral("OK");
        }
        return errText(QStringLiteral("usage: fault drop n=N | fault drop every=K"));
    }
    if (kind == "unplug") {
        // after= and n= mean the same here, and after= wins when both are present.
        const QString count = a.has("after") ? a.value("after") : a.value("n");
        if (!parseRange(count, 0, 1 << 30, &v))
            return errText(QStringLiteral("usage: fault unplug after=N"));
        c->unplugAfterStreamReports(int(v));
        return QStringLiteral("OK");
    }
    return errText(QStringLiteral("fault is error, silence, drop, unplug or clear"));
}

// Reads through the accessors for memory contents, not over the simulated I2C bus, so it also
// works while the controller is unpowered.
QString SimControl::read(int n, const Args &a)
{
    SimController *ctl = m_hub.ct(n)->controller();
    const QString what = a.words.value(0).toLower();
    qint64 address = 0, length = 0;
    if (a.words.size() != 3 || !parseRange(a.words[1], 0, 0xFFFFFF, &address)
        || !parseRange(a.words[2], 1, maxReadLength, &length))
        return errText(QStringLiteral("usage: read flash|eeprom|options|registers ADDR LEN"));
    QByteArray bytes;
    if (what == "registers") {
        // Address and length are 64-bit, so the sum cannot wrap around before it is compared.
        if (address + length > SimController::RegisterSpace)
            return errText(QStringLiteral("beyond the register space"));
        // registerByte() returns the stored byte, so this loop neither closes a communication
        // window nor moves the I2C read pointer.
        for (qint64 i = 0; i < length; ++i)
            bytes.append(char(ctl->registerByte(quint16(address + i))));
    } else {
        QByteArray mem;
        quint32 base = 0;
        if (what == "flash") {
            mem = ctl->flash();
            base = SimController::FlashBase;
        } else if (what == "eeprom") {
            mem = ctl->eeprom();
            base = SimController::EepromBase;
        } else if (what == "options") {
            mem = ctl->optionBytes();
            base = SimController::OptionBase;
        } else {
            return errText(QStringLiteral("read flash, eeprom, options or registers"));
        }
        // The whole range must lie inside the memory. With 16 bytes, one byte at base + 15 is
        // allowed, while two bytes there are refused. The message counts an empty memory as one
        // byte, which keeps its end from falling below its start.
        if (address < base || address + length > base + mem.size())
            return errText(QStringLiteral("%1 is 0x%2..0x%3")
                               .arg(what, hex4(base), hex4(quint32(base + std::max<qsizetype>(mem.size(), 1) - 1))));
        bytes = mem.mid(address - base, length);
    }
    return QStringLiteral("OK ") + QString::fromLatin1(bytes.toHex());
}

// Registers are the one memory that can be written here. The bytes are parsed and the range is
// checked before the first one is stored, so a refused command leaves no partial write.
QString SimControl::write(int n, const Args &a)
{
    SimController *ctl = m_hub.ct(n)->controller();
    qint64 address = 0;
    if (a.words.size() < 3 || a.words[0].toLower() != "registers" || !parseRange(a.words[1], 0, 0xFFFF, &address))
        return errText(QStringLiteral("usage: write registers ADDR BYTE..."));
    QByteArray bytes;
    for (const QString &w : a.words.mid(2)) {
        qint64 b = 0;
        if (!parseRange(w, 0, 255, &b))
            return errText(QStringLiteral("bad byte '%1'").arg(w));
        bytes.append(char(b));
    }
    if (address + bytes.size() > SimController::RegisterSpace)
        return errText(QStringLiteral("beyond the register space"));
    // Bytes go in one at a time through the controller's register write rules, so a control bit
    // acts as soon as its byte is stored, before the following bytes arrive. An I2C burst differs:
    // it acts after its last byte.
    for (int i = 0; i < bytes.size(); ++i)
        ctl->setRegisterByte(quint16(address + i), quint8(bytes[i]));
    return QStringLiteral("OK");
}
