#pragma once
// "Record...": the main window's button and File menu item that record the running stream into
// a capture, and the status-bar read-out of the elapsed time and size while it records.

#include "KvnTypes.h"

#include <QObject>
#include <QTimer>

class QAction;
class QLabel;
class QPushButton;
class QWidget;
class TCaptureNoteDialog;
class TCaptureRecorder;
class TTuningSession;

class TCaptureRecording : public QObject
{
    Q_OBJECT
public:
    TCaptureRecording(TTuningSession &session, QWidget *window);
    ~TCaptureRecording() override;

    QPushButton *RecordButton = nullptr;
    QAction *RecordItem = nullptr;
    QLabel *RecordingLabel = nullptr; // for the status bar; hidden unless recording
    TCaptureNoteDialog *NoteDialog = nullptr; // while the note is asked for

    TCaptureRecorder &recorder() { return *m_recorder; }
    // "Record..." while streaming, "Stop Recording" while recording.
    void RecordClick();
    // "1:05  2.4 MB" for elapsed ms and bytes.
    static QString ReadOut(qint64 elapsedMs, qint64 bytes);

signals:
    void message(const QString &text, TKvnItemType type);

private:
    void follow();
    void showReadOut();
    void askNote(const QString &path);

    TTuningSession &m_session;
    QWidget *m_window;
    TCaptureRecorder *m_recorder;
    QTimer m_tick;
};
