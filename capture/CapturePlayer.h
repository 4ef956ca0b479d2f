#pragma once
// Plays a capture through a private simulator: checks the file, starts `ct-sim --replay FILE`
// on a socket of its own (as scripts/run.sh starts the demo), and drives the replay over the
// simulator's control role (play, pause, seek, loop, speed), asking for its position a few
// times a second. A session reaches the replaying CT through a virtual HID backend on
// SocketPath(). Closing (or destroying) the player ends the simulator.

#include "CaptureFormat.h"
#include "KvnTypes.h"

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <memory>

class QSocketNotifier;
class QTemporaryDir;

// The answer to `replay status` (and to every other replay command).
struct TReplayStatus
{
    bool Valid = false;
    bool Playing = false; // reports are being sent
    bool Paused = false;
    bool Loop = false;
    double Speed = 1.0;
    qint64 PositionMs = 0;
    qint64 DurationMs = 0;
    quint16 Selection = 0;
    qint64 Reports = 0;
    QString Refusal; // why the last stream start was refused

    // "OK ct=1 playing=yes paused=no loop=off speed=1 position_ms=..."; Valid false otherwise.
    static TReplayStatus Parse(const QString &reply);
};

class TCapturePlayer : public QObject
{
    Q_OBJECT
public:
    static constexpr double MinSpeed = 0.25;
    static constexpr double MaxSpeed = 8.0;
    static constexpr int PollIntervalMs = 250;
    static constexpr int StartTimeoutMs = 15000;

    explicit TCapturePlayer(QObject *parent = nullptr);
    ~TCapturePlayer() override;

    // Reads and checks the capture and keeps what it says; nothing else changes. False with
    // the reader's reason when refused.
    bool Load(const QString &path, QString *error = nullptr);
    // Ends a running simulator and starts one on the loaded capture; ready() follows once it
    // serves, failed() if it does not. False with the reason when it cannot be started.
    bool Start(const QString &simProgram, const QString &memoryMap, QString *error = nullptr);
    // Ends the simulator and forgets the capture.
    void Close();

    bool IsOpen() const { return m_process != nullptr; }
    bool IsReady() const { return m_ready; }
    QString FileName() const { return m_path; }
    QString SocketPath() const { return m_socketPath; }
    const TCaptureMetadata &Metadata() const { return m_metadata; }
    qint64 ReportCount() const { return m_reportCount; }
    QStringList Warnings() const { return m_warnings; }
    const TReplayStatus &Status() const { return m_status; }

    void Play();
    void Pause();
    void Seek(qint64 positionMs);
    void SetLoop(bool on);
    void SetSpeed(double speed); // clamped to MinSpeed..MaxSpeed

    // ct-sim beside this program.
    static QString DefaultSimProgram();

signals:
    void ready();
    // The simulator could not start, or ended on its own; the player is closed.
    void failed(const QString &reason);
    void statusChanged();
    void message(const QString &text, TKvnItemType type);

private:
    void onOutput();
    void onFinished();
    void connectControl();
    void readControl();
    void send(const QString &command);
    void poll();
    void fail(const QString &reason);

    QString m_loadedPath;
    TCaptureMetadata m_loadedMetadata;
    qint64 m_loadedReports = 0;
    QStringList m_loadedWarnings;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    QString m_socketPath;
    QByteArray m_output;
    QByteArray m_errors;
    bool m_ready = false;
    TCaptureMetadata m_metadata;
    qint64 m_reportCount = 0;
    QStringList m_warnings;
    TReplayStatus m_status;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_pending = 0; // commands sent and not yet answered
    QTimer m_poll;
    QTimer m_startTimeout;
};
