/*
 * Ties the record button, the menu item and the status read-out to the session and the recorder. A
 * click either stops the running recording or goes through file name and note to the recorder's
 * Start. follow() derives texts, enabled states and the timer from the current state, and runs
 * when the session or recorder changes and when the note dialog comes or goes.
 */
#include "CaptureRecording.h"

#include "CaptureFormat.h"
#include "CaptureNoteDialog.h"
#include "CaptureRecorder.h"
#include "Dialogs.h"
#include "TuningSession.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStandardPaths>

namespace {
const QString RecordText = QStringLiteral("&Record...");
const QString StopText = QStringLiteral("Stop &Recording");
} // namespace

TCaptureRecording::TCaptureRecording(TTuningSession &session, QWidget *window)
    : QObject(window), m_session(session), m_window(window), m_recorder(new TCaptureRecorder(session, this))
{
    RecordButton = new QPushButton(RecordText, window);
    RecordButton->setObjectName(QStringLiteral("RecordButton"));
    RecordButton->setAutoDefault(true);
    RecordButton->setToolTip(QStringLiteral("Record the stream into a capture file (.tpxcap)"));
    // Sized for the longer of the two captions, so that switching between them does not shift the
    // widgets beside it.
    RecordButton->setMinimumWidth(RecordButton->fontMetrics().horizontalAdvance(QStringLiteral("Stop Recording")) + 24);
    RecordItem = new QAction(RecordText, window);
    RecordItem->setObjectName(QStringLiteral("RecordItem"));
    RecordingLabel = new QLabel(window);
    RecordingLabel->setObjectName(QStringLiteral("RecordingLabel"));
    RecordingLabel->setFrameShape(QFrame::StyledPanel);
    RecordingLabel->setMargin(2);
    // Read as "Recording 0:05 1.2 MB": the caption in the description, the read-out as the name.
    RecordingLabel->setAccessibleDescription(QStringLiteral("Capture recording: elapsed time and size"));
    RecordingLabel->hide();

    connect(RecordButton, &QPushButton::clicked, this, &TCaptureRecording::RecordClick);
    connect(RecordItem, &QAction::triggered, this, &TCaptureRecording::RecordClick);
    connect(m_recorder, &TCaptureRecorder::message, this, &TCaptureRecording::message);
    connect(m_recorder, &TCaptureRecorder::recordingChanged, this, &TCaptureRecording::follow);
    connect(&session, &TTuningSession::stateChanged, this, &TCaptureRecording::follow);
    // About once a second, as a clock would.
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &TCaptureRecording::showReadOut);
    follow();
}

// m_recorder is a child and is deleted by ~QObject, after members such as m_tick are gone; a
// signal from it must not reach follow then.
TCaptureRecording::~TCaptureRecording()
{
    // The recorder closes its file quietly with the window.
    m_recorder->disconnect(this);
}

// Hours appear only from 3600 s on: 3725000 ms is s = 3725, giving 1, 3725 / 60 % 60 = 2 and 3725
// % 60 = 5, so 1:02:05. The C locale keeps the decimal point independent of the system's settings.
QString TCaptureRecording::ReadOut(qint64 elapsedMs, qint64 bytes)
{
    const qint64 s = elapsedMs / 1000;
    const QString time = s >= 3600 ? QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'))
                                   : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("Recording %1  %2").arg(time, QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat));
}

void TCaptureRecording::follow()
{
    const bool recording = m_recorder->IsRecording();
    const bool paused = m_session.Run.FIsPaused;
    // A pause does not count as streaming here, so a new recording cannot begin during one, while
    // a running recording can still be stopped.
    const bool streaming = m_session.Run.FIsStreaming && !paused && !m_session.Starting();
    // A recording goes on across a pause; Alt+R is "Resume"'s then.
    QString text = recording ? StopText : RecordText;
    if (paused)
        text.remove(QLatin1Char('&'));
    RecordButton->setText(text);
    RecordItem->setText(text);
    RecordButton->setEnabled(recording || (streaming && !NoteDialog));
    RecordItem->setEnabled(RecordButton->isEnabled());
    RecordingLabel->setVisible(recording);
    // follow runs on many state changes, so the timer is started only when idle; restarting it
    // would put off the next tick. The first read-out is drawn at once instead of a second later.
    if (recording && !m_tick.isActive()) {
        m_tick.start();
        showReadOut();
    } else if (!recording) {
        m_tick.stop();
    }
    // reject() runs the finished handler, which clears NoteDialog and calls follow again; that
    // inner pass finds no dialog and goes no deeper. A pause leaves the dialog open.
    if (!streaming && !paused && NoteDialog)
        NoteDialog->reject(); // nothing left to record
}

void TCaptureRecording::showReadOut()
{
    RecordingLabel->setText(ReadOut(m_recorder->ElapsedMs(), m_recorder->FileSize()));
}

void TCaptureRecording::RecordClick()
{
    if (m_recorder->IsRecording()) {
        m_recorder->Stop();
        return;
    }
    if (!m_session.Run.FIsStreaming || m_session.Run.FIsPaused || NoteDialog)
        return;
    const QString suffix = CaptureFormat::Suffix();
    const QString proposed = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                 .filePath(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss.")) + suffix);
    QString path = IDialogs::current().saveFile(m_window, QStringLiteral("Record Capture"), proposed,
                                                QStringLiteral("Captures (*.%1)").arg(suffix));
    if (path.isEmpty())
        return;
    // A name with any suffix is taken as typed; only a bare one gets the capture suffix.
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + suffix;
    askNote(path);
}

void TCaptureRecording::askNote(const QString &path)
{
    // Window-modal and not blocking: the stream goes on while the note is typed.
    NoteDialog = new TCaptureNoteDialog(QFileInfo(path).fileName(), m_window);
    NoteDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(NoteDialog, &QDialog::finished, this, [this, path](int result) {
        // The note is fetched while the pointer is still set, and the pointer is cleared before
        // follow, which would otherwise keep the record button disabled.
        const QString note = NoteDialog->note();
        NoteDialog = nullptr;
        if (result == QDialog::Accepted)
            m_recorder->Start(path, note); // a refusal is an error line
        follow();
    });
    follow();
    NoteDialog->open();
}
