/*
 * Replays a loaded capture in a child simulator process and steers it over a local socket. Load()
 * keeps the checked file's data aside, and Start() makes it current and launches the process. Once
 * the process prints its ready line, onOutput() connects the control socket, and from then on a
 * timer asks for the status and readControl() stores the answers. Failures after the launch go
 * through fail(), which closes everything before it tells the listeners. Signals, timers and the
 * socket notifier all need a running event loop.
 */
#include "CapturePlayer.h"

#include "AppPaths.h"
#include "CaptureReader.h"
#include "VhidSocket.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

// Takes only a reply that starts with OK and carries a playing field. Anything else comes back
// with Valid false, which readControl() ignores, so the last good status stays.
TReplayStatus TReplayStatus::Parse(const QString &reply)
{
    TReplayStatus s;
    if (!reply.startsWith(QLatin1String("OK ")) || !reply.contains(QLatin1String(" playing=")))
        return s;
    // The quoted form is tried first, so a value with spaces stays whole: refusal="not ready" is
    // one pair, where the second form alone would stop at the space.
    static const QRegularExpression pair(QStringLiteral(R"((\w+)=("[^"]*"|\S*))"));
    for (auto it = pair.globalMatch(reply); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString key = m.captured(1);
        QString value = m.captured(2);
        if (value.startsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // Keys not listed here, such as ct, are passed over, and a field missing from the reply
        // keeps its default. The selection is read with base 0, so 0x10 and 16 both give 16.
        if (key == QLatin1String("playing"))
            s.Playing = value == QLatin1String("yes");
        else if (key == QLatin1String("paused"))
            s.Paused = value == QLatin1String("yes");
        else if (key == QLatin1String("loop"))
            s.Loop = value == QLatin1String("on");
        else if (key == QLatin1String("speed"))
            s.Speed = value.toDouble();
        else if (key == QLatin1String("position_ms"))
            s.PositionMs = value.toLongLong();
        else if (key == QLatin1String("duration_ms"))
            s.DurationMs = value.toLongLong();
        else if (key == QLatin1String("selection"))
            s.Selection = quint16(value.toUInt(nullptr, 0));
        else if (key == QLatin1String("reports"))
            s.Reports = value.toLongLong();
        else if (key == QLatin1String("refusal"))
            s.Refusal = value;
    }
    s.Valid = true;
    return s;
}

TCapturePlayer::TCapturePlayer(QObject *parent) : QObject(parent)
{
    m_poll.setInterval(PollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &TCapturePlayer::poll);
    m_startTimeout.setSingleShot(true);
    m_startTimeout.setInterval(StartTimeoutMs);
    connect(&m_startTimeout, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("The capture simulator did not start in time.")); });
}

TCapturePlayer::~TCapturePlayer() { Close(); }

QString TCapturePlayer::DefaultSimProgram() { return AppPaths::appDir() + QStringLiteral("/ct-sim"); }

// A refused file leaves the previously loaded one in place, and a running replay is not touched
// either way.
bool TCapturePlayer::Load(const QString &path, QString *error)
{
    TCaptureReader reader;
    QString reason;
    if (!reader.Open(path))
        reason = reader.ErrorString();
    else if (path.contains(QLatin1Char('"')))
        reason = QStringLiteral("A capture's file name must not contain '\"'.");
    if (!reason.isEmpty()) {
        if (error)
            *error = reason;
        return false;
    }
    // Absolute, so the path still fits if the working directory changes between Load() and
    // Start().
    m_loadedPath = QFileInfo(path).absoluteFilePath();
    m_loadedMetadata = reader.Metadata();
    // Counts all rows of the reports table, including those that ReadReports() would skip.
    m_loadedReports = reader.ReportCount();
    m_loadedWarnings = reader.Warnings();
    return true;
}

// True means only that the launch was attempted; the outcome comes by ready() or failed(). The
// running replay is ended before the checks, so a refusal leaves the player closed. Start() can be
// repeated without another Load(), because Close() keeps the loaded data.
bool TCapturePlayer::Start(const QString &simProgram, const QString &memoryMap, QString *error)
{
    auto refuse = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    Close();
    if (m_loadedPath.isEmpty())
        return refuse(QStringLiteral("No capture loaded."));
    if (!QFileInfo(simProgram).isExecutable())
        return refuse(QStringLiteral("The simulator that replays captures was not found: ") + QDir::toNativeSeparators(simProgram));

    // A private folder for the socket, in the user's runtime folder when there is one.
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::tempPath();
    // Held in a local until it proves valid, so a refusal leaves m_dir empty. Qt replaces the X
    // characters with a unique ending and deletes the folder together with the object.
    auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/tpx7xx-capture-XXXXXX"));
    if (!dir->isValid())
        return refuse(QStringLiteral("Cannot create a folder for the capture simulator: ") + dir->errorString());

    m_dir = std::move(dir);
    // Copies, so that a later Load() does not change what the player reports about the replay that
    // is running.
    m_path = m_loadedPath;
    m_socketPath = m_dir->filePath(QStringLiteral("ct.sock"));
    m_metadata = m_loadedMetadata;
    m_reportCount = m_loadedReports;
    m_warnings = m_loadedWarnings;
    m_status = TReplayStatus();
    m_output.clear();
    m_errors.clear();
    m_process = std::make_unique<QProcess>();
    QStringList args{QStringLiteral("--socket"), m_socketPath, QStringLiteral("--replay"), m_path};
    if (!memoryMap.isEmpty())
        args << QStringLiteral("--memory-map") << memoryMap;
    connect(m_process.get(), &QProcess::readyReadStandardOutput, this, &TCapturePlayer::onOutput);
    connect(m_process.get(), &QProcess::readyReadStandardError, this,
            [this] { m_errors += m_process->readAllStandardError(); });
    connect(m_process.get(), &QProcess::finished, this, &TCapturePlayer::onFinished);
    // Qt sends no finished() for a process that never started, so this case is handled here. A
    // crash after the start does bring finished() and is left to onFinished().
    connect(m_process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            fail(QStringLiteral("Cannot start the capture simulator: ") + m_process->errorString());
    });
    m_startTimeout.start(); // before: a start that fails at once stops it
    m_process->start(simProgram, args);
    return true;
}

void TCapturePlayer::onOutput()
{
    // Output comes in pieces of arbitrary size and the marker may be split between two of them, so
    // the search runs over everything gathered so far.
    m_output += m_process->readAllStandardOutput();
    if (m_ready || !m_output.contains("export TPX_CT_SIM="))
        return;
    m_startTimeout.stop();
    m_output.clear();
    connectControl();
    if (m_fd < 0) {
        fail(QStringLiteral("Cannot reach the capture simulator's control socket."));
        return;
    }
    // Set before the signal, so a slot on ready() already finds IsReady() true. The direct poll()
    // brings the first status without waiting out a timer interval.
    m_ready = true;
    emit ready();
    poll();
    m_poll.start();
}

// Reached only when the process ends on its own, since Close() disconnects it first. The reason is
// built completely before fail(), which gives up m_process.
void TCapturePlayer::onFinished()
{
    m_errors += m_process->readAllStandardError();
    QString reason = QString::fromLocal8Bit(m_errors).trimmed();
    // ct-sim's own lines begin with its name.
    const qsizetype at = reason.lastIndexOf(QLatin1String("ct-sim: "));
    // The prefix is 8 characters long. With "warning", a line break and "ct-sim: cannot open
    // file", at is 8 and the text from 16 to the end of that line is "cannot open file". Without
    // the prefix the whole error output is shown, and with no output the exit code.
    if (at >= 0)
        reason = reason.mid(at + 8).section(QLatin1Char('\n'), 0, 0);
    fail(reason.isEmpty() ? QStringLiteral("The capture simulator ended (code %1).").arg(m_process->exitCode())
                          : QStringLiteral("The capture simulator ended: ") + reason);
}

void TCapturePlayer::fail(const QString &reason)
{
    // Lets one start report at most one failure: Close() clears m_process, so a later call for the
    // same start ends here.
    if (!m_process)
        return;
    // Closed before the signal, so a slot on failed() may call Start() again at once.
    Close();
    emit failed(reason);
}

// Can be called repeatedly and on a player that never started. It blocks the caller while the
// process ends, about 4 seconds at worst: 3 after the polite request and 1 after the kill.
void TCapturePlayer::Close()
{
    m_poll.stop();
    m_startTimeout.stop();
    // Close() may run inside the notifier's or the process's own signal: they go later.
    if (m_notifier) {
        // The notifier must stop watching before the descriptor is closed, because the system may
        // hand the same number to another file.
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // poll() asks only when nothing is pending, so a count left from the old connection would keep
    // the next one from being polled.
    m_pending = 0;
    m_ready = false;
    if (m_process) {
        // Without this, the end of the process during the wait below would run onFinished() and
        // report a wanted stop as a failure.
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate(); // ct-sim removes its socket on SIGTERM
            if (!m_process->waitForFinished(3000)) {
                m_process->kill();
                m_process->waitForFinished(1000);
            }
        }
        m_process.release()->deleteLater();
    }
    // Only after the process has ended, because its socket lies in this folder.
    m_dir.reset();
    m_socketPath.clear();
    m_path.clear();
    m_status = TReplayStatus();
}

void TCapturePlayer::connectControl()
{
    m_fd = vhid::connectSocket(m_socketPath);
    if (m_fd < 0)
        return;
    // The first packet tells the simulator that this connection is for control. If it cannot be
    // sent, m_fd goes back to -1, which is what onOutput() tests.
    if (!vhid::sendPacket(m_fd, QByteArrayLiteral("CONTROL"), 1000)) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TCapturePlayer::readControl);
}

void TCapturePlayer::readControl()
{
    // Takes all waiting packets in one go and leaves when there are none. After a closed
    // connection it must return at once, since fail() has closed m_fd.
    for (;;) {
        char buf[4096];
        size_t size = 0;
        const vhid::Recv r = vhid::receivePacket(m_fd, buf, sizeof buf, &size);
        if (r == vhid::Recv::None)
            return;
        if (r == vhid::Recv::Closed) {
            fail(QStringLiteral("The capture simulator closed its control connection."));
            return;
        }
        // Each packet counts as the answer to one command; the lower limit keeps an unasked one
        // from making the count negative.
        m_pending = std::max(0, m_pending - 1);
        // Caps the length at the buffer, in case the reported packet size is larger than what
        // fits.
        const QString reply = QString::fromUtf8(buf, qsizetype(std::min(size, sizeof buf)));
        if (reply.startsWith(QLatin1String("ERR"))) {
            emit message(QStringLiteral("Capture replay: ") + reply.mid(4), aError);
            continue;
        }
        const TReplayStatus status = TReplayStatus::Parse(reply);
        if (status.Valid) {
            m_status = status;
            emit statusChanged();
        }
    }
}

// Does nothing without a connection, so Play(), Seek() and the others have no effect before
// ready(). Only a command that went out is counted as pending.
void TCapturePlayer::send(const QString &command)
{
    if (m_fd < 0)
        return;
    if (vhid::sendPacket(m_fd, command.toUtf8(), 1000))
        ++m_pending;
    else
        fail(QStringLiteral("The capture simulator does not take commands any more."));
}

void TCapturePlayer::poll()
{
    // One question at a time: a slow simulator is not flooded.
    if (m_pending == 0)
        send(QStringLiteral("replay status"));
}

void TCapturePlayer::Play() { send(QStringLiteral("replay play")); }

void TCapturePlayer::Pause() { send(QStringLiteral("replay pause")); }

void TCapturePlayer::Seek(qint64 positionMs) { send(QStringLiteral("replay seek %1").arg(std::max<qint64>(0, positionMs))); }

void TCapturePlayer::SetLoop(bool on) { send(on ? QStringLiteral("replay loop on") : QStringLiteral("replay loop off")); }

void TCapturePlayer::SetSpeed(double speed)
{
    // Clamped before sending: 10 goes out as "replay speed 8" and 0.1 as "replay speed 0.25". The
    // number always has a decimal point, whatever the user's locale.
    send(QStringLiteral("replay speed %1").arg(std::clamp(speed, MinSpeed, MaxSpeed)));
}
