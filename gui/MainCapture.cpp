/*
 * Joins the recording and viewing of captures to the main window, placing their controls among the
 * existing ones. A path from a caller, the command line or a drop ends in the viewer's
 * OpenCapture(). buildCapture() has to run before these, since it creates Viewer.
 */
#include "CaptureRecording.h"
#include "CaptureViewer.h"
#include "MainUnit.h"

#include <QAction>
#include <QBoxLayout>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

namespace {

// The one capture file dropped, or nothing.
QString droppedCapture(const QMimeData *data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().first().isLocalFile())
        return {};
    const QString path = data->urls().first().toLocalFile();
    return TCaptureViewer::IsCaptureFile(path) ? path : QString();
}

} // namespace

void TMainForm::buildCapture()
{
    Recording = new TCaptureRecording(*m_session, this);
    connect(Recording, &TCaptureRecording::message, this, &TMainForm::addMessage);
    // The button follows the run commands; the read-out sits in the status bar.
    if (auto *top = qobject_cast<QBoxLayout *>(centralWidget()->layout()->itemAt(0)->layout()))
        top->insertWidget(top->indexOf(PauseButton) + 1, Recording->RecordButton);
    // The button was inserted into the layout late, so its place in the tab order is set by hand.
    setTabOrder(PauseButton, Recording->RecordButton);
    setTabOrder(Recording->RecordButton, SettingsButton);
    statusBar()->addWidget(Recording->RecordingLabel);

    Viewer = new TCaptureViewer(*m_session, this);
    connect(Viewer, &TCaptureViewer::message, this, &TMainForm::addMessage);
    // Each insertion goes directly before this action, which gives the order open, close, record.
    // With fewer than two actions in the menu value(1) is null, and insertAction() then appends,
    // in the same order.
    QAction *afterImprinter = FileMenu->actions().value(1);
    FileMenu->insertAction(afterImprinter, Viewer->OpenItem);
    FileMenu->insertAction(afterImprinter, Viewer->CloseItem);
    FileMenu->insertAction(afterImprinter, Recording->RecordItem);
    FileMenu->insertSeparator(Viewer->OpenItem);
    setAcceptDrops(true);
}

void TMainForm::OpenCaptureFile(const QString &path) { Viewer->OpenCapture(path); }

void TMainForm::OpenFromCommandLine(const QStringList &arguments)
{
    // A double-click on a capture starts the program with its name.
    if (arguments.size() > 1)
        QTimer::singleShot(0, this, [this, path = arguments.at(1)] { OpenCaptureFile(path); });
}

void TMainForm::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag that is not accepted here brings no drop.
    if (!droppedCapture(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *event)
{
    const QString path = droppedCapture(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    Viewer->OpenCapture(path);
}
