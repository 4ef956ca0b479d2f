/*
 * Brings a controller up for a console command and takes it down again. Start() builds the
 * session, picks the CT through SelectCt(), clicks the session's start button and lets WaitFor()
 * run the event loop until the start has ended. SIGINT and SIGTERM set a flag that the wait's
 * timer polls, so a wait ends soon after either. Stop() acts once after a successful Start(), and
 * the destructor calls it before the session goes. The option helpers return an exit code and hand
 * their value back through a pointer.
 */
#include "Device.h"

#include "AppPaths.h"
#include "StreamSelection.h"
#include "TuningSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QTimer>

#include <csignal>

namespace {
// volatile sig_atomic_t is what a signal handler may write. Nothing clears the flag, so after one
// signal a later wait whose condition does not hold gives up at its first tick.
volatile std::sig_atomic_t g_interrupted = 0;

void OnSignal(int) { g_interrupted = 1; }

// How often a wait looks at its condition.
constexpr int CheckIntervalMs = 50;
// How long a start may take: identification, version check and the 676-byte read.
constexpr int StartTimeoutMs = 30000;
// How long the CT list may take to show a CT after activation.
constexpr int ListTimeoutMs = 3000;
} // namespace

IDialogs::Button TConsoleDialogs::ask(QWidget *, const QString &, const QString &text, int buttons)
{
    const Button answer = safestAnswer(buttons);
    if (m_cli.Verbose)
        m_cli.Err(QStringLiteral("tpxctl: question answered %1: %2")
                      .arg(answer == Cancel ? QStringLiteral("Cancel") : answer == No ? QStringLiteral("No") : QStringLiteral("Ok"),
                           text.simplified()));
    return answer;
}

void TConsoleDialogs::inform(QWidget *, const QString &, const QString &text) { m_cli.Line(text.simplified(), aInfo); }

void TConsoleDialogs::warn(QWidget *, const QString &, const QString &text)
{
    // Warnings do not depend on Verbose; Quiet silences them.
    if (!m_cli.Quiet)
        m_cli.Err(QStringLiteral("tpxctl: warning: ") + text.simplified());
}

void TConsoleDialogs::error(QWidget *, const QString &, const QString &text) { m_cli.Line(text.simplified(), aError); }

QString TConsoleDialogs::openFile(QWidget *, const QString &, const QString &, const QString &) { return FileAnswer; }

QString TConsoleDialogs::saveFile(QWidget *, const QString &, const QString &, const QString &, Overwrite)
{
    return FileAnswer;
}

bool WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    // A condition that already holds returns here, without running events and even after an
    // interrupt.
    if (done())
        return true;
    // The loop sleeps between events; a check every few milliseconds sees the end.
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer check;
    check.setInterval(CheckIntervalMs);
    // The end is seen at a tick, so a wait of 3000 ms may last about one interval longer.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || g_interrupted || t.elapsed() >= timeoutMs)
            loop.quit();
    });
    check.start();
    loop.exec();
    // Asked once more, so a condition that came true together with the timeout counts as met.
    // False covers timeout and signal alike; Interrupted() tells them apart.
    return done();
}

bool Interrupted() { return g_interrupted != 0; }

void InstallSignalHandlers()
{
    // Zeroed flags mean no SA_RESTART: a blocking system call can come back with EINTR, and its
    // caller has to retry.
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A reader that went away (`| head`) ends the output through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
}

int SelectCt(TCli &cli, TKorvanDevList &list, TKorvanHidTool &tool, const std::function<bool()> &listed)
{
    // The result is not looked at. When the time runs out the count below decides, so a CT in the
    // list can be chosen even if listed() still says no.
    WaitFor([&] { return list.Count() > 0 && (!listed || listed()); }, ListTimeoutMs);
    const TCTData &cts = list.HidDevices();
    if (cts.Count == 0)
        return cli.Fail(exNoCt, qEnvironmentVariableIsEmpty("TPX_CT_SIM")
                                    ? QStringLiteral("No CT found. Plug a CT in (and install the udev rule "
                                                     "70-korvan-ct.rules if it is not listed).")
                                    : QStringLiteral("No CT found on the simulator at %1 (TPX_CT_SIM).")
                                          .arg(qEnvironmentVariable("TPX_CT_SIM")));
    int index = 0;
    if (!cli.CtChoice.isEmpty()) {
        // A serial number wins over an index. With three CTs, '2' gives index 1 unless a CT has
        // the serial number '2'; '0' and '4' are refused.
        index = cts.SerialNumber.indexOf(cli.CtChoice);
        bool numeric = false;
        const int n = cli.CtChoice.toInt(&numeric);
        if (index < 0 && numeric && n >= 1 && n <= cts.Count)
            index = n - 1;
        if (index < 0)
            return cli.Fail(exNoCt, QStringLiteral("No CT with serial number or index '%1' (tpxctl list shows the CTs).")
                                        .arg(cli.CtChoice));
    }
    if (!tool.SetCurrentDevice(index))
        return cli.Fail(exNoCt, QStringLiteral("The CT went away."));
    return exOk;
}

TControllerRun::TControllerRun(TCli &cli) : m_cli(cli), m_dialogs(cli)
{
    IDialogs::install(&m_dialogs);
}

TControllerRun::~TControllerRun()
{
    // The order matters: Stop() needs the session, and the dialogs stay installed until the
    // session is destroyed, so a question raised on the way down still finds an answer.
    Stop();
    m_session.reset();
    IDialogs::install(nullptr);
}

int TControllerRun::Start()
{
    m_session = std::make_unique<TTuningSession>(AppPaths::dataDir());
    TTuningSession &s = *m_session;
    // Connected before the CT is chosen, so that messages from the selection and the start reach
    // the console.
    QObject::connect(&s, &TTuningSession::message, &s, [this](const QString &text, TKvnItemType type) { m_cli.Line(text, type); });
    s.KorvanDevList1.OnDeviceOpenError = [this](const QString &text) { m_cli.Line(text, aError); };
    if (!s.MemoryMap.isLoaded())
        return m_cli.Fail(exFileRefused, s.MemoryMap.errorString());
    // The test needs exOk to be 0; another code ends the start here, already printed.
    if (const int r = SelectCt(m_cli, s.KorvanDevList1, s.KorvanHidTool1, [&s] { return s.CTConnected; }))
        return r;
    if (!m_cli.Address.isEmpty()) {
        s.AddressText = m_cli.Address;
        s.TPX310Device1.setI2CAddress(m_cli.Address);
    }
    s.Groups.DUTVoltage18 = m_cli.Supply18;

    // The click only begins the start. The rest happens while WaitFor() runs the event loop.
    s.StartButtonClick();
    WaitFor([&s] { return !s.Starting(); }, StartTimeoutMs);
    // Looked at before the state, so a start cut short by a signal is reported as interrupted and
    // not as a failed one.
    if (Interrupted())
        return m_cli.Fail(exDevice, QStringLiteral("interrupted"));
    // A start counts when it is over and the controller both streams and has power. Otherwise the
    // most specific reason goes first: who holds the CT, then the open error, then the general
    // text.
    if (s.Starting() || !s.Run.FIsStreaming || !s.Run.FPowerOn) {
        const QString holder = s.KorvanHidTool1.ClaimHolder();
        if (!holder.isEmpty())
            return exDevice; // the start's error line said who holds the CT
        if (!s.KorvanHidTool1.LastOpenError().isEmpty())
            return m_cli.Fail(exDevice, s.KorvanHidTool1.LastOpenError());
        return m_cli.Fail(exDevice, s.Starting() ? QStringLiteral("The controller did not finish starting.")
                                                 : QStringLiteral("Unable to start the controller."));
    }
    m_started = true;
    return exOk;
}

const TCliOption &KeepPowerOption()
{
    static const TCliOption option{QStringLiteral("--keep-power"), QString(),
                                   QStringLiteral("Leave the controller powered afterwards (the stream stops). Without it the "
                                                  "controller is switched off; the next command starts it afresh, as Start does."),
                                   {}};
    return option;
}

const TCliOption &SelectOption()
{
    // The help text spells the default out, while ParseSelect() takes it from
    // StreamSelection::Default; change both together.
    static const TCliOption option{QStringLiteral("--select"), QStringLiteral("LIST"),
                                   QStringLiteral("Comma-separated streams: counts, refs, deltas, status, xy, alp. Default: status,xy."),
                                   {}};
    return option;
}

int ParseSelect(TCli &cli, quint16 *word)
{
    *word = StreamSelection::Default;
    if (!cli.Values.contains(SelectOption().Name))
        return exOk;
    QString unknown;
    if (!StreamSelection::Parse(cli.Value(SelectOption().Name), word, &unknown))
        return cli.Usage(QStringLiteral("--select takes %1, not '%2'")
                             .arg(StreamSelection::AllNames().join(QLatin1Char(',')), unknown));
    return exOk;
}

int CheckOutputFile(TCli &cli, const QString &given, QString *absolute)
{
    const QFileInfo info(given);
    *absolute = info.absoluteFilePath();
    if (info.isDir())
        return cli.Fail(exFileRefused, QStringLiteral("%1: is a folder").arg(given));
    // A path that does not exist yet passes, while /dev/null exists without being a regular file
    // and is refused.
    if (info.exists() && !info.isFile())
        return cli.Fail(exFileRefused, QStringLiteral("%1: is not a regular file").arg(given));
    // absolutePath() is the folder part: for /tmp/out.csv it is /tmp.
    if (!QFileInfo(info.absolutePath()).isDir())
        return cli.Fail(exFileRefused, QStringLiteral("%1: the folder does not exist").arg(given));
    return exOk;
}

int ParseSeconds(TCli &cli, const QString &option, double *seconds)
{
    if (!cli.Values.contains(option))
        return exOk;
    bool ok = false;
    const double value = cli.Value(option).toDouble(&ok);
    // Written as !(value > 0) so that NaN, which compares false with everything, is refused too.
    // The upper bound keeps out infinity. *seconds is untouched on a refusal, so the caller's
    // default survives.
    if (!ok || !(value > 0) || value > 1e9)
        return cli.Usage(QStringLiteral("%1 takes a number above 0").arg(option));
    *seconds = value;
    return exOk;
}

void TControllerRun::Stop()
{
    const bool keepPower = m_cli.Has(KeepPowerOption().Name);
    if (!m_session || !m_started)
        return;
    // Cleared first, so a second call, such as the destructor's after an explicit Stop(), does
    // nothing.
    m_started = false;
    TTuningSession &s = *m_session;
    // The same click starts or stops, so it is sent only while the button stands at stop;
    // otherwise it could start the controller again.
    if (keepPower) {
        s.Run.StopStreaming();
        s.Run.FIsStreaming = false;
    } else if (s.StartCaptionStop) {
        s.StartButtonClick(); // Stop: the stream stops and the controller is switched off
    }
}
