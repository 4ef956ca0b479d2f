#pragma once
// "Open Capture...": shows a capture in the main window instead of a device. A private
// simulator replays it (TCapturePlayer); the session lists that simulator's CT in place of
// its own backend's until the capture is closed, with the stream selection of the capture;
// the engineer presses Start as always. The panel shows the note and metadata and drives the
// replay; the window's caption names the capture.

#include "KvnTypes.h"

#include <QObject>
#include <QString>

#include <memory>

class IHidBackend;
class QAction;
class QMainWindow;
class TCapturePanel;
class TCapturePlayer;
class TTuningSession;
class VirtualHidBackend;

class TCaptureViewer : public QObject
{
    Q_OBJECT
public:
    TCaptureViewer(TTuningSession &session, QMainWindow *window);
    ~TCaptureViewer() override; // the simulator ended; CloseCapture() first while the session lives

    QAction *OpenItem = nullptr;
    QAction *CloseItem = nullptr;
    TCapturePanel *Panel = nullptr;
    TCapturePlayer &player() { return *m_player; }
    // The simulator program (default: ct-sim beside this program).
    QString SimProgram;

    // Asks for a file and opens it.
    void OpenCaptureClick();
    // Opens path; a refused file is reported and changes nothing. False when refused.
    bool OpenCapture(const QString &path);
    void CloseCapture();
    bool IsOpen() const;
    // Whether a file looks like a capture by its name (drag and drop, command line).
    static bool IsCaptureFile(const QString &path);

signals:
    void message(const QString &text, TKvnItemType type);

private:
    void onReady();
    void onFailed(const QString &reason);
    void restoreBackend();
    void showCaption();
    void follow();
    void refuse(const QString &path, const QString &reason);

    TTuningSession &m_session;
    QMainWindow *m_window;
    TCapturePlayer *m_player;
    IHidBackend *m_ownBackend = nullptr; // the session's backend while a capture is shown
    std::unique_ptr<VirtualHidBackend> m_backend;
    QString m_title;
    QString m_opening; // the capture whose simulator is starting
};
