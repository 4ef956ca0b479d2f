/*
 * Replays a capture by putting a simulated device in place of the real one. OpenCapture loads the
 * file, stops the session and starts the player; onReady then gives the session's device list a
 * VirtualHidBackend on the player's socket, and the user starts the replay with the ordinary Start
 * button. CloseCapture and onFailed undo this. The session's own backend is kept in m_ownBackend
 * meanwhile and must be back in place before m_backend is destroyed.
 */
#include "CaptureViewer.h"

#include "CaptureFormat.h"
#include "CapturePanel.h"
#include "CapturePlayer.h"
#include "CaptureSession.h"
#include "Dialogs.h"
#include "TuningSession.h"
#include "VirtualHidBackend.h"

#include <QAction>
#include <QFileInfo>
#include <QMainWindow>

#include <utility>

TCaptureViewer::TCaptureViewer(TTuningSession &session, QMainWindow *window)
    : QObject(window), SimProgram(TCapturePlayer::DefaultSimProgram()), m_session(session), m_window(window),
      m_player(new TCapturePlayer(this)), m_title(window->windowTitle())
{
    OpenItem = new QAction(QStringLiteral("Open &Capture..."), window);
    OpenItem->setObjectName(QStringLiteral("OpenCaptureItem"));
    CloseItem = new QAction(QStringLiteral("C&lose Capture"), window);
    CloseItem->setObjectName(QStringLiteral("CloseCaptureItem"));
    Panel = new TCapturePanel(*m_player, window);
    window->addDockWidget(Qt::RightDockWidgetArea, Panel);
    Panel->hide();

    connect(OpenItem, &QAction::triggered, this, &TCaptureViewer::OpenCaptureClick);
    connect(CloseItem, &QAction::triggered, this, &TCaptureViewer::CloseCapture);
    connect(Panel, &TCapturePanel::closeClicked, this, &TCaptureViewer::CloseCapture);
    connect(m_player, &TCapturePlayer::ready, this, &TCaptureViewer::onReady);
    connect(m_player, &TCapturePlayer::failed, this, &TCaptureViewer::onFailed);
    connect(m_player, &TCapturePlayer::message, this, &TCaptureViewer::message);
    connect(&session, &TTuningSession::stateChanged, this, &TCaptureViewer::follow);
    follow();
}

TCaptureViewer::~TCaptureViewer()
{
    // The window gave the session its own backend back before the session went
    // (CloseCapture); the session is gone by now.
    m_player->disconnect(this);
    m_player->Close();
}

bool TCaptureViewer::IsOpen() const { return m_player->IsOpen(); }

// Judges by the last suffix of the name alone, in any letter case; the contents are not looked at
// here.
bool TCaptureViewer::IsCaptureFile(const QString &path)
{
    return QFileInfo(path).suffix().compare(CaptureFormat::Suffix(), Qt::CaseInsensitive) == 0;
}

void TCaptureViewer::follow()
{
    OpenItem->setEnabled(!m_session.Starting() && !m_session.FAutoUpdate);
    CloseItem->setEnabled(IsOpen());
}

void TCaptureViewer::OpenCaptureClick()
{
    const QString dir = IsOpen() ? QFileInfo(m_player->FileName()).path() : QString();
    const QString path = IDialogs::current().openFile(m_window, QStringLiteral("Open Capture"), dir,
                                                      QStringLiteral("Captures (*.%1);;All files (*)").arg(CaptureFormat::Suffix()));
    if (!path.isEmpty())
        OpenCapture(path);
}

void TCaptureViewer::refuse(const QString &path, const QString &reason)
{
    const QString name = QFileInfo(path).fileName();
    emit message(QStringLiteral("Cannot open capture %1: %2").arg(name, reason), aError);
    IDialogs::current().error(m_window, QStringLiteral("Open Capture"),
                              QStringLiteral("Cannot open the capture %1.\n\n%2").arg(name, reason));
}

bool TCaptureViewer::OpenCapture(const QString &path)
{
    if (m_session.Starting() || m_session.FAutoUpdate) {
        refuse(path, QStringLiteral("the device is starting; open the capture once it streams or is stopped."));
        return false;
    }
    QString error;
    // Loading comes before anything is stopped, so an unreadable file leaves a running device
    // alone.
    if (!m_player->Load(path, &error)) {
        refuse(path, error);
        return false;
    }
    for (const QString &w : m_player->Warnings())
        emit message(QFileInfo(path).fileName() + QStringLiteral(": ") + w, aInfo);
    // From here the device or the capture shown so far goes.
    if (m_session.StartCaptionStop)
        m_session.StartButtonClick();
    restoreBackend();
    // Set before Start because onFailed can run inside it and tells a failed opening from a later
    // failure by this path.
    m_opening = path;
    const bool started = m_player->Start(SimProgram, m_session.MemoryMap.fileName(), &error);
    // A simulator that could not even be started may have failed inside Start (onFailed).
    Panel->setVisible(started && IsOpen());
    showCaption();
    follow();
    if (!started) {
        m_opening.clear();
        refuse(path, error);
        return false;
    }
    // In this case onFailed has already reported the reason, so nothing more is said.
    if (!IsOpen())
        return false;
    Panel->showCapture();
    emit message(QStringLiteral("Opening capture ") + QFileInfo(path).fileName(), aInfo);
    return true;
}

void TCaptureViewer::onReady()
{
    m_opening.clear();
    m_backend = std::make_unique<VirtualHidBackend>(m_player->SocketPath());
    // OpenCapture ran restoreBackend before the start, so this is the session's own backend and
    // not one from an earlier capture.
    m_ownBackend = m_session.KorvanDevList1.backend();
    m_session.KorvanDevList1.SetBackend(m_backend.get());
    const quint16 selection = quint16(m_player->Metadata().number(CaptureFormat::Key::StreamSelection, 0));
    SelectCaptureStream(m_session, selection);
    emit message(QStringLiteral("Capture %1 ready: press Start to replay it").arg(QFileInfo(m_player->FileName()).fileName()),
                 aInfo);
}

void TCaptureViewer::onFailed(const QString &reason)
{
    // StartButtonClick serves for both start and stop, so it is called only while the caption says
    // stop; otherwise it would start the device.
    if (m_session.StartCaptionStop)
        m_session.StartButtonClick();
    restoreBackend();
    Panel->hide();
    showCaption();
    follow();
    // Before it served, the capture did not open: said as for a refused file.
    const QString opening = std::exchange(m_opening, QString());
    if (!opening.isEmpty())
        refuse(opening, reason);
    else
        emit message(reason, aError);
}

void TCaptureViewer::CloseCapture()
{
    // Goes on even with the player closed if m_backend is still set, since the session has to get
    // its own backend back.
    if (!IsOpen() && !m_backend)
        return;
    const QString name = QFileInfo(m_player->FileName()).fileName();
    m_opening.clear();
    // The replaying CT is stopped and powered off as any device would be.
    if (m_session.StartCaptionStop)
        m_session.StartButtonClick();
    // The order matters: the device list leaves the virtual backend before the player behind it is
    // closed.
    restoreBackend();
    m_player->Close();
    Panel->hide();
    showCaption();
    follow();
    emit message(QStringLiteral("Capture %1 closed").arg(name), aInfo);
}

// Does nothing unless a capture has been served, so callers need not check. The list is switched
// over before reset() destroys the backend it was using.
void TCaptureViewer::restoreBackend()
{
    if (!m_backend)
        return;
    m_session.KorvanDevList1.SetBackend(m_ownBackend);
    m_backend.reset();
}

void TCaptureViewer::showCaption()
{
    // m_title was stored at construction, so opening one capture after another does not stack
    // their names in the caption.
    m_window->setWindowTitle(IsOpen() ? m_title + QStringLiteral(" \u2014 capture ") + QFileInfo(m_player->FileName()).fileName()
                                      : m_title);
}
