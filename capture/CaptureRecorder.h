#pragma once
// Records a tuning session's stream into a capture: every raw input report of the session's CT
// as its reader delivers it (stream reports, and the data packets, replies and errors among
// them), every message-list line and every settings group written, with the session's state
// at the start as metadata. Recording runs only while the session streams and stops with the
// stream. Used by tpx7xx-gui's "Record..." and by command-line recording alike.

#include "CaptureWriter.h"
#include "KvnTypes.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

class TTuningSession;
class TKorvanHidDevice;
enum class TSettingsArray : int;

class TCaptureRecorder : public QObject
{
    Q_OBJECT
public:
    explicit TCaptureRecorder(TTuningSession &session, QObject *parent = nullptr);
    ~TCaptureRecorder() override; // stops quietly

    // Starts recording into path (replaced when it exists) with the user's note. Only while
    // the session streams; false with the reason otherwise (also given as an error line).
    bool Start(const QString &path, const QString &note, QString *error = nullptr);
    // Commits what is queued and closes the file; "Recording stopped" with the count.
    void Stop();

    bool IsRecording() const { return m_writer != nullptr; }
    QString FileName() const { return m_path; }
    qint64 ElapsedMs() const { return IsRecording() ? m_clock.elapsed() : m_lastElapsedMs; }
    quint64 ReportCount() const { return m_reports; }
    // Bytes on the medium so far (the file and its write-ahead log).
    qint64 FileSize() const;

    // The session's state as capture metadata (identification, stream request, settings
    // image ...). Asks the CT for its firmware version.
    static TCaptureMetadata SessionMetadata(TTuningSession &session, const QString &note);
    // "ATI", "Thresholds" ...: the name of a settings array in the events table.
    static QString GroupName(TSettingsArray array);

signals:
    void message(const QString &text, TKvnItemType type);
    void recordingChanged(bool recording);

private:
    void onReport(TKorvanHidDevice *device, const quint8 *data, int size);
    void onSessionState();
    void onWriterFailed();
    void finish(bool quiet);

    TTuningSession &m_session;
    std::unique_ptr<TCaptureWriter> m_writer;
    TKorvanHidDevice *m_device = nullptr;
    QString m_path;
    QElapsedTimer m_clock;
    qint64 m_lastElapsedMs = 0;
    quint64 m_reports = 0;
};
