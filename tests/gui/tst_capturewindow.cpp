// Captures in the main window against the simulator: "Record..." while streaming (the file, the
// read-out, stopping with the stream or by the user); "Open Capture..." (a private replaying
// simulator, the panel and its controls, the caption, refused files, a simulator that fails to
// start, drag and drop, the command line), driven with the mouse and the keyboard.

#include "AccessibilitySweep.h"
#include "CaptureFormat.h"
#include "CaptureNoteDialog.h"
#include "CapturePanel.h"
#include "CapturePlayer.h"
#include "CaptureViewer.h"
#include "CaptureWriter.h"
#include "CaptureReader.h"
#include "CaptureRecorder.h"
#include "CaptureRecording.h"
#include "KvnListBox.h"
#include "VhidSocket.h"
#include "WindowRig.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QSlider>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

// Drives the real main window with synthetic mouse and key events and compares it with what the
// simulators and capture files report. MainWindowRig supplies the window, the rig's simulator, its
// backend and the scripted dialogs; each test calls makeWindow() first and queues dialog answers
// before the action that asks for them. Tests that replay mostly record their own capture with
// makeCapture(), then open it and question the window's private simulator over its control socket.
// Helpers that return void use QVERIFY, which leaves only the helper, so a caller that cannot go
// on must check for failure itself.
class TstCaptureWindow : public QObject, public MainWindowRig
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Test mode moves the standard writable locations to separate test folders, so a run does
        // not touch the settings and data of the user who starts it.
        QStandardPaths::setTestModeEnabled(true);
        QAccessible::setActive(true);
    }
    // Qt Test calls init() and cleanup() around every test function and every data row, so no
    // window, simulator or dialog script is carried from one row to the next.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void recordOnlyWhileStreaming();
    void recordUntilTheStreamStops();
    void stopRecordingByTheButton();
    void openReplayAndClose();
    void refusedCaptureChangesNothing();
    // Qt Test pairs a slot with the one of the same name plus _data and runs the test once for
    // each row; renaming only one of the two breaks the pair.
    void simulatorStartFailure_data();
    void simulatorStartFailure();
    void dropACapture();
    void openFromTheCommandLine_data();
    void openFromTheCommandLine();
    void programOpensItsArgument();

private:
    bool startStreaming();
    QStringList lines(TKvnItemType type) const;
    // The mnemonic mark is dropped so that a comparison with "Start" or "Stop" holds wherever the
    // & stands in the text.
    static QString caption(const QPushButton *b) { return b->text().remove(QLatin1Char('&')); }
    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2)); }
    // Alt+R, a file from the script, the note typed and "Record" clicked.
    void recordByKeyboard(const QString &path, const QString &note);
    // A capture of about two seconds of stream with the note, made through the window.
    QString makeCapture(const QString &name, const QString &note);
    // File -> the item, clicked in the menu.
    void fileMenuItem(const char *name);
    // A capture the reader takes but the simulator refuses: it holds no stream request.
    QString captureWithoutRequest();
    // The window shows no capture: no panel, its own caption, the session on its own backend.
    void verifyNoCaptureShown(const QString &title);
    // One control command to the simulator the window replays from.
    QString replayControl(const QString &command);
    static QString field(const QString &status, const QString &key)
    {
        // The leading space keeps a key from matching the tail of a longer one, so the first word
        // of the status can never be found as a field. In "OK paused=yes speed=2" the key "paused"
        // is found at 2; adding its 6 letters plus 2 for the space and the = gives 10, where "yes"
        // begins, and section() cuts at the next space.
        const int at = int(status.indexOf(QLatin1Char(' ') + key + QLatin1Char('=')));
        return at < 0 ? QString() : status.mid(at + key.size() + 2).section(QLatin1Char(' '), 0, 0);
    }
};

// Returns an empty string when a step fails, so callers must check the path. The window is left
// idle with "Start" showing, and the rig's simulator stays at the slow pace because "fast off" is
// not undone here.
QString TstCaptureWindow::makeCapture(const QString &name, const QString &note)
{
    const QString path = m_sim->tempPath(name);
    // At a real CT's pace, so that the capture lasts a while.
    if (!m_sim->control(QStringLiteral("fast off")).startsWith(QLatin1String("OK")) || !startStreaming())
        return {};
    recordByKeyboard(path, note);
    // The length matters to the replay test, which expects more than 200 reports and a last
    // position beyond 1000 ms. This wait also catches a recording that never began, since a failed
    // QVERIFY in recordByKeyboard() does not stop this function.
    if (!QTest::qWaitFor([this] { return m_window->Recording->recorder().ElapsedMs() > 2500; }, 10000))
        return {};
    click(m_window->StartButton);
    // Both conditions are needed: the recorder must have finished before the file is opened, and
    // the button must read "Start" again before the next click on it can mean start.
    if (!QTest::qWaitFor([this] { return !m_window->Recording->recorder().IsRecording()
                                          && caption(m_window->StartButton) == QLatin1String("Start"); }, 10000))
        return {};
    return path;
}

// Opens the menu with Alt+F and clicks the item where it is drawn, so an item that is missing from
// the popup fails the test. Whatever file answer the item will ask for has to be queued before the
// call.
void TstCaptureWindow::fileMenuItem(const char *name)
{
    // Mnemonic shortcuts work only in the active window, so the key is not sent before activation
    // is confirmed.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(m_window.get(), Qt::Key_F, Qt::AltModifier);
    QMenu *menu = nullptr;
    // The assignment inside the lambda is deliberate: each poll looks up the popup again, and the
    // menu found by the last one is used below.
    QVERIFY(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }, 5000));
    QAction *item = m_window->findChild<QAction *>(QString::fromLatin1(name));
    QVERIFY(item && menu->actions().contains(item));
    // An action has an empty rectangle until the menu is laid out, and the centre of an empty
    // rectangle would send the click to the wrong place.
    QTRY_VERIFY(!menu->actionGeometry(item).isEmpty());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

QString TstCaptureWindow::replayControl(const QString &command)
{
    const QString answer = vhid::controlCommand(m_window->Viewer->player().SocketPath(), command);
    // The substitute text makes a dead simulator visible in failure messages. It contains no
    // "key=", so field() returns an empty string for it and polling comparisons simply try again.
    return answer.isEmpty() ? QStringLiteral("<no answer>") : answer;
}

// Writes the serial number and a single report at time 0, with every byte after the first zero.
// The reader accepts such a file, so opening it gets as far as starting the simulator, which is
// the stage the start failure tests need to reach.
QString TstCaptureWindow::captureWithoutRequest()
{
    const QString path = m_sim->tempPath(QStringLiteral("no-request.tpxcap"));
    TCaptureMetadata metadata;
    metadata.setText(CaptureFormat::Key::CtSerial, QStringLiteral("CT0009"));
    TCaptureWriter writer;
    const quint8 report[CaptureFormat::ReportSize] = {0x0F};
    // Close() is part of the chain because a capture that could not be finished is as useless to
    // the caller as one that could not be opened.
    if (!writer.Open(path, metadata) || !writer.AddReport(report, sizeof report, 0) || !writer.Close())
        return {};
    return path;
}

// The title must be read before any capture is opened, since an open capture adds its name to the
// caption. The checks do not wait, so callers first wait for the event that ends the attempt.
void TstCaptureWindow::verifyNoCaptureShown(const QString &title)
{
    QVERIFY(!m_window->Viewer->IsOpen());
    QVERIFY(!m_window->Viewer->Panel->isVisible());
    QCOMPARE(m_window->windowTitle(), title);
    QCOMPARE(m_window->session().KorvanDevList1.backend(), m_backend.get());
    QVERIFY(m_window->Viewer->OpenItem->isEnabled());
    QVERIFY(!m_window->Viewer->CloseItem->isEnabled());
}

// The button toggles, so this must be called only while the stream is stopped; a call during
// streaming would stop it and then time out. A click on a disabled button is ignored and also ends
// in false after 15 seconds.
bool TstCaptureWindow::startStreaming()
{
    click(m_window->StartButton);
    // The caption alone is not enough: the session must also be streaming and no longer starting,
    // or the next step could act on a half-started stream.
    return QTest::qWaitFor([this] {
        return caption(m_window->StartButton) == QLatin1String("Stop") && m_window->session().Run.FIsStreaming
               && !m_window->session().Starting();
    }, 15000);
}

// Reads the list box afresh at each call, so it can be polled inside QTRY macros. An empty result
// for aError is how the tests state that nothing went wrong.
QStringList TstCaptureWindow::lines(TKvnItemType type) const
{
    QStringList out;
    for (int i = 0; i < m_window->MessageBox->count(); ++i)
        if (m_window->MessageBox->itemType(i) == type)
            out << m_window->MessageBox->itemText(i).trimmed();
    return out;
}

// The file answer is queued before Alt+R because the file dialog is answered from the script as
// soon as it is asked for. The note dialog is real and does not block, which lets the test type
// into it. A caller learns of a failure here through QTest::currentTestFailed() or by waiting for
// the recording.
void TstCaptureWindow::recordByKeyboard(const QString &path, const QString &note)
{
    m_dialogs.fileAnswers << path;
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(m_window.get(), Qt::Key_R, Qt::AltModifier);
    TCaptureNoteDialog *dialog = nullptr;
    // The dialog pointer is null until the file question has been answered, so it is read again at
    // each poll and tested before isVisible() is called.
    QVERIFY(QTest::qWaitFor([&] { return (dialog = m_window->Recording->NoteDialog) && dialog->isVisible(); }, 5000));
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QTest::keyClicks(dialog->NoteEdit, note);
    click(dialog->Buttons->button(QDialogButtonBox::Ok));
    QTRY_VERIFY(m_window->Recording->recorder().IsRecording());
}

void TstCaptureWindow::recordOnlyWhileStreaming()
{
    makeWindow();
    QPushButton *record = m_window->Recording->RecordButton;
    QAction *item = m_window->findChild<QAction *>(QStringLiteral("RecordItem"));
    QVERIFY(item && m_window->FileMenu->actions().contains(item));
    QCOMPARE(record->text(), QStringLiteral("&Record..."));
    QVERIFY(record->isVisible());
    QVERIFY(!record->isEnabled());
    QVERIFY(!item->isEnabled());
    // Alt+R does nothing: no file is asked for.
    QTest::keyClick(m_window.get(), Qt::Key_R, Qt::AltModifier);
    // Pending events are handled first, so that a shortcut acting late would still be caught by
    // the check that no dialog was asked for.
    QCoreApplication::processEvents();
    QVERIFY(m_dialogs.calls.isEmpty());

    QVERIFY(startStreaming());
    QVERIFY(record->isEnabled());
    QVERIFY(item->isEnabled());
    // Its key is its own while it can be pressed, and the screen reader reads every control.
    QCOMPARE(AccessibilitySweep::mnemonicClashes(m_window.get()), QStringList());
    QCOMPARE(AccessibilitySweep::problems(m_window.get()), QStringList());
    // Tab goes from Pause to it and on to Settings.
    m_window->PauseButton->setFocus();
    QTest::keyClick(m_window->PauseButton, Qt::Key_Tab);
    QVERIFY(record->hasFocus());
    QTest::keyClick(record, Qt::Key_Tab);
    QVERIFY(m_window->SettingsButton->hasFocus());

    // A cancelled file dialog records nothing.
    m_dialogs.fileAnswers << QString();
    click(record);
    // A count of exactly one also shows that the earlier Alt+R, sent while the button was
    // disabled, asked for no file.
    QTRY_COMPARE(m_dialogs.texts(QStringLiteral("saveFile")).size(), 1);
    QVERIFY(!m_window->Recording->NoteDialog);
    QVERIFY(!m_window->Recording->recorder().IsRecording());

    // Pause stops the stream: nothing to record.
    click(m_window->PauseButton);
    // Polled because the stream ends some time after the click on Pause.
    QTRY_VERIFY(!record->isEnabled());
}

void TstCaptureWindow::recordUntilTheStreamStops()
{
    makeWindow();
    QVERIFY(startStreaming());
    const QString path = m_sim->tempPath(QStringLiteral("bench.tpxcap"));
    recordByKeyboard(path, QStringLiteral("ghost touch near the corner"));
    // A QVERIFY that failed in recordByKeyboard() returned only from that helper; without this
    // check the test would go on and report misleading failures.
    if (QTest::currentTestFailed())
        return;
    QPushButton *record = m_window->Recording->RecordButton;
    QLabel *readOut = m_window->Recording->RecordingLabel;
    QCOMPARE(record->text(), QStringLiteral("Stop &Recording"));
    QVERIFY(record->isEnabled());
    QVERIFY(readOut->isVisible());
    // The message carries the file name alone, although the answer given to the dialog was a full
    // path.
    QVERIFY(lines(aInfo).contains(QStringLiteral("Recording to bench.tpxcap")));
    // The prefix leaves the last digit of the seconds open, so "Recording 0:00" and "Recording
    // 0:07" both pass; only a read-out that has reached ten seconds would fail.
    QVERIFY2(readOut->text().startsWith(QLatin1String("Recording 0:0")), qPrintable(readOut->text()));
    // The read-out moves on with the clock and the file.
    const QString first = readOut->text();
    QTRY_VERIFY_WITH_TIMEOUT(readOut->text() != first, 5000);
    QCOMPARE(AccessibilitySweep::problems(m_window.get()), QStringList());
    // Both texts are read without running the event loop in between, so the clock cannot move the
    // read-out between the two sides.
    QVERIFY(QAccessible::queryAccessibleInterface(readOut)->text(QAccessible::Name).contains(readOut->text()));
    QCOMPARE(AccessibilitySweep::mnemonicClashes(m_window.get()), QStringList());

    // Stopping the stream stops the recording and leaves a capture that opens.
    click(m_window->StartButton);
    QTRY_VERIFY(!m_window->Recording->recorder().IsRecording());
    QTRY_COMPARE(record->text(), QStringLiteral("&Record..."));
    // Recording is bound to the stream, so the button goes back to its first caption but stays
    // disabled until the next start.
    QVERIFY(!record->isEnabled());
    QVERIFY(!readOut->isVisible());
    QVERIFY(lines(aError).isEmpty());
    TCaptureReader reader;
    QVERIFY2(reader.Open(path), qPrintable(reader.ErrorString()));
    QCOMPARE(reader.Metadata().text(CaptureFormat::Key::Note), QStringLiteral("ghost touch near the corner"));
    QCOMPARE(reader.Metadata().text(CaptureFormat::Key::CtSerial), QStringLiteral("CT0001"));
    QVERIFY(reader.ReportCount() > 0);
    // The recorder must keep its count after it stops, as it is compared here with what reached
    // the file. The cast avoids comparing a signed with an unsigned number.
    QVERIFY(quint64(reader.ReportCount()) == m_window->Recording->recorder().ReportCount());
    QVERIFY(lines(aInfo).contains(QStringLiteral("Recording stopped (%1 reports)").arg(reader.ReportCount())));
}

void TstCaptureWindow::stopRecordingByTheButton()
{
    makeWindow();
    QVERIFY(startStreaming());
    const QString path = m_sim->tempPath(QStringLiteral("short"));
    recordByKeyboard(path, QString());
    if (QTest::currentTestFailed())
        return;
    // Some reports must have arrived before the stop, so that the file can be checked below for
    // more than ten of them.
    QTRY_VERIFY(m_window->Recording->recorder().ReportCount() > 10);
    // The same key stops it; the stream goes on.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // "&Record..." and "Stop &Recording" share the letter R, which is why one key both starts and
    // stops.
    QTest::keyClick(m_window.get(), Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY(!m_window->Recording->recorder().IsRecording());
    // The caption shows that only the recording ended; stopping the stream would have brought back
    // "Start".
    QCOMPARE(caption(m_window->StartButton), QStringLiteral("Stop"));
    QVERIFY(m_window->Recording->RecordButton->isEnabled());
    QCOMPARE(m_window->Recording->RecordButton->text(), QStringLiteral("&Record..."));
    // The suffix is added to a name without one.
    TCaptureReader reader;
    QVERIFY2(reader.Open(path + QStringLiteral(".tpxcap")), qPrintable(reader.ErrorString()));
    QVERIFY(reader.ReportCount() > 10);
    QCOMPARE(reader.Metadata().text(CaptureFormat::Key::Note), QString());

    // The note dialog's Cancel records nothing.
    m_dialogs.fileAnswers << m_sim->tempPath(QStringLiteral("cancelled.tpxcap"));
    click(m_window->Recording->RecordButton);
    TCaptureNoteDialog *dialog = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (dialog = m_window->Recording->NoteDialog) && dialog->isVisible(); }, 5000));
    QVERIFY(!m_window->Recording->RecordButton->isEnabled()); // one question at a time
    click(dialog->Buttons->button(QDialogButtonBox::Cancel));
    // The window clears its pointer once the dialog is gone, so null here means that the question
    // is over and a new one can be asked.
    QTRY_VERIFY(!m_window->Recording->NoteDialog);
    QVERIFY(!m_window->Recording->recorder().IsRecording());
    // The path was already chosen when Cancel was clicked, so this shows that the file is not
    // created before the note is confirmed.
    QVERIFY(!QFile::exists(m_sim->tempPath(QStringLiteral("cancelled.tpxcap"))));
}

void TstCaptureWindow::openReplayAndClose()
{
    makeWindow();
    // The simulator program is set before anything is opened, so that the replay runs the ct-sim
    // from the folder named by TPX_BIN_DIR.
    m_window->Viewer->SimProgram = qEnvironmentVariable("TPX_BIN_DIR") + QStringLiteral("/ct-sim");
    const QString title = m_window->windowTitle();
    const QString path = makeCapture(QStringLiteral("corner.tpxcap"), QStringLiteral("noisy lower left corner"));
    QVERIFY(!path.isEmpty());
    TCapturePanel *panel = m_window->Viewer->Panel;
    QVERIFY(!panel->isVisible());
    QVERIFY(!m_window->Viewer->CloseItem->isEnabled());

    m_dialogs.fileAnswers << path;
    fileMenuItem("OpenCaptureItem");
    QTRY_VERIFY(panel->isVisible());
    QCOMPARE(m_dialogs.texts(QStringLiteral("openFile")).size(), 1);
    QCOMPARE(panel->NoteView->toPlainText(), QStringLiteral("noisy lower left corner"));
    QVERIFY(panel->DetailsLabel->text().contains(QLatin1String("CT serial: CT0001")));
    QCOMPARE(m_window->windowTitle(), title + QStringLiteral(" \u2014 capture corner.tpxcap"));
    QVERIFY(m_window->Viewer->CloseItem->isEnabled());
    // The session lists the replaying simulator's CT instead of the rig's.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->session().KorvanDevList1.backend() != m_backend.get()
                                 && m_window->StartButton->isEnabled(), 10000);
    QTRY_VERIFY(panel->PlayButton->isEnabled()); // the replay's status arrived
    const QString status = replayControl(QStringLiteral("replay status"));
    QVERIFY2(field(status, QStringLiteral("reports")).toLongLong() > 200, qPrintable(status));
    // Both sides are turned into hexadecimal text so that a failure prints comparable values. Base
    // 0 lets toUInt() follow the prefix: "0x12" is read as 18 and written again as "12".
    QCOMPARE(QString::number(m_window->session().Request.Selection, 16),
             QString::number(field(status, QStringLiteral("selection")).toUInt(nullptr, 0), 16));

    // Start replays the stream into the views.
    QSignalSpy frames(&m_window->session(), &TTuningSession::frameDecoded);
    // The spy is connected before the start, so the first decoded frames are counted too.
    QVERIFY(startStreaming());
    // On a timeout the message adds the simulator's status and the window's error lines, which
    // tells a replay that never played from frames that failed to decode.
    QTRY_VERIFY2_WITH_TIMEOUT(frames.size() > 20,
                              qPrintable(replayControl(QStringLiteral("replay status")) + QLatin1Char('\n')
                                         + lines(aError).join(QLatin1Char('\n'))),
                              10000);
    QTRY_COMPARE(field(replayControl(QStringLiteral("replay status")), QStringLiteral("playing")), QStringLiteral("yes"));
    QCOMPARE(AccessibilitySweep::problems(m_window.get()), QStringList());
    QCOMPARE(AccessibilitySweep::mnemonicClashes(m_window.get()), QStringList());
    QVERIFY(panel->PositionSlider->isEnabled());
    QVERIFY(QAccessible::queryAccessibleInterface(panel->PositionSlider)->text(QAccessible::Name)
                == QStringLiteral("Replay position"));
    QVERIFY(!QAccessible::queryAccessibleInterface(panel->PositionSlider)->text(QAccessible::Value).isEmpty());

    // Alt+Y pauses and plays; the panel follows the simulator.
    QCOMPARE(panel->PlayButton->text(), QStringLiteral("Pause Repla&y"));
    QTest::keyClick(m_window.get(), Qt::Key_Y, Qt::AltModifier);
    // The simulator is asked first and the panel second: the key must reach the simulator, and the
    // button text must then follow its state.
    QTRY_COMPARE(field(replayControl(QStringLiteral("replay status")), QStringLiteral("paused")), QStringLiteral("yes"));
    QTRY_COMPARE(panel->PlayButton->text(), QStringLiteral("Pla&y"));
    // Seeking while paused: End to the last frame, Home back to the first.
    panel->PositionSlider->setFocus();
    QTest::keyClick(panel->PositionSlider, Qt::Key_End);
    // The capture lasts over 2500 ms, so a position above 1000 can only come from the jump towards
    // the end, as the replay is paused.
    QTRY_VERIFY(field(replayControl(QStringLiteral("replay status")), QStringLiteral("position_ms")).toLongLong() > 1000);
    QTest::keyClick(panel->PositionSlider, Qt::Key_Home);
    QTRY_VERIFY(field(replayControl(QStringLiteral("replay status")), QStringLiteral("position_ms")).toLongLong() < 100);
    // The label begins with the position and ends with the duration; the part before the first
    // space is the position.
    QTRY_COMPARE(panel->TimeLabel->text().section(QLatin1Char(' '), 0, 0), QStringLiteral("0:00.0"));
    QVERIFY(panel->TimeLabel->text().endsWith(TCapturePanel::TimeText(m_window->Viewer->player().Status().DurationMs)));
    click(panel->PlayButton);
    QTRY_COMPARE(field(replayControl(QStringLiteral("replay status")), QStringLiteral("paused")), QStringLiteral("no"));
    // Speed by keyboard (1x -> 2x), loop by mouse.
    panel->SpeedCombo->setFocus();
    // One step down moves the selection from 1x to the next entry, so this relies on 2x following
    // 1x in the list.
    QTest::keyClick(panel->SpeedCombo, Qt::Key_Down);
    QCOMPARE(panel->SpeedCombo->currentText(), QStringLiteral("2x"));
    // Compared as a number, so "2" and "2.0" from the simulator both pass.
    QTRY_COMPARE(field(replayControl(QStringLiteral("replay status")), QStringLiteral("speed")).toDouble(), 2.0);
    click(panel->LoopCheck);
    QTRY_COMPARE(field(replayControl(QStringLiteral("replay status")), QStringLiteral("loop")), QStringLiteral("on"));
    QVERIFY(panel->LoopCheck->isChecked());

    // Closing stops the stream and the simulator; the rig's CT is back.
    const QString socket = m_window->Viewer->player().SocketPath();
    QVERIFY(QFile::exists(socket));
    click(panel->CloseButton);
    QTRY_VERIFY(!panel->isVisible());
    // The checks from here to the backend do not wait: by the time the panel is hidden, the
    // stream, the caption and the simulator's socket must already be back to the idle state.
    QCOMPARE(caption(m_window->StartButton), QStringLiteral("Start"));
    QCOMPARE(m_window->windowTitle(), title);
    QVERIFY(!m_window->Viewer->IsOpen());
    QVERIFY(!QFile::exists(socket));
    QCOMPARE(m_window->session().KorvanDevList1.backend(), m_backend.get());
    // The rig's CT has to be found again after the switch back, which takes longer than restoring
    // the backend.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->StartButton->isEnabled(), 10000);
    QVERIFY(lines(aInfo).contains(QStringLiteral("Capture corner.tpxcap closed")));
    QVERIFY2(lines(aError).isEmpty(), qPrintable(lines(aError).join(QLatin1Char('\n'))));
}

void TstCaptureWindow::refusedCaptureChangesNothing()
{
    makeWindow();
    m_window->Viewer->SimProgram = qEnvironmentVariable("TPX_BIN_DIR") + QStringLiteral("/ct-sim");
    const QString title = m_window->windowTitle();
    // Not a capture at all, and a capture from a newer program.
    QFile text(m_sim->tempPath(QStringLiteral("notes.tpxcap")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("just some text, not a database\n");
    text.close();
    QVERIFY(startStreaming());
    // One path holds plain text and the other names a file that is not there. The stream is
    // started once before the loop and has to survive both attempts.
    for (const QString &path : {text.fileName(), m_sim->tempPath(QStringLiteral("missing.tpxcap"))}) {
        TCaptureReader reader;
        // The expected wording is taken from the reader itself, so the test checks that the window
        // passes the reason on and does not depend on its exact text.
        QVERIFY(!reader.Open(path));
        const QString name = QFileInfo(path).fileName();
        m_dialogs.fileAnswers << path;
        // The message is announced before the menu click, as the error box may come up while the
        // click is still being handled.
        m_dialogs.expectMessage(QStringLiteral("error"),
                                QStringLiteral("Cannot open the capture %1.\n\n%2").arg(name, reader.ErrorString()));
        fileMenuItem("OpenCaptureItem");
        QTRY_VERIFY(lines(aError).contains(QStringLiteral("Cannot open capture %1: %2").arg(name, reader.ErrorString())));
        // The stream goes on from the same CT, nothing else shown.
        QCOMPARE(caption(m_window->StartButton), QStringLiteral("Stop"));
        QVERIFY(!m_window->Viewer->Panel->isVisible());
        QCOMPARE(m_window->windowTitle(), title);
        QCOMPARE(m_window->session().KorvanDevList1.backend(), m_backend.get());
    }
}

void TstCaptureWindow::simulatorStartFailure_data()
{
    // The simulator program in the test's folder: @ct-sim@ is the real one.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("script"); // the program's content; none: it does not exist
    QTest::addColumn<QString>("reason");    // empty: what QProcess says of it
    QTest::newRow("missing") << QStringLiteral("gone/ct-sim") << QByteArray() << QString();
    // The script writes "ct-sim: socket busy" to its error output, while the expected reason holds
    // only "socket busy": the program's own name is cut off.
    QTest::newRow("ends at once, saying why")
        << QStringLiteral("ct-sim") << QByteArray("#!/bin/sh\necho 'ct-sim: socket busy' >&2\nexit 1\n")
        << QStringLiteral("The capture simulator ended: socket busy");
    QTest::newRow("ends at once, silent") << QStringLiteral("ct-sim") << QByteArray("#!/bin/sh\nexit 1\n")
                                          << QStringLiteral("The capture simulator ended (code 1).");
    QTest::newRow("not a program") << QStringLiteral("ct-sim") << QByteArray("\x01\x02 no program\n") << QString();
    // This row runs the real simulator, which starts properly and then refuses the file made by
    // captureWithoutRequest().
    QTest::newRow("capture refused by the simulator")
        << QStringLiteral("@ct-sim@") << QByteArray()
        << QStringLiteral("The capture simulator ended: The capture holds no stream request to replay");
}

void TstCaptureWindow::simulatorStartFailure()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, script);
    QFETCH(QString, reason);
    makeWindow();
    const QString title = m_window->windowTitle();
    if (program == QLatin1String("@ct-sim@")) {
        program = qEnvironmentVariable("TPX_BIN_DIR") + QStringLiteral("/ct-sim");
    } else {
        program = m_sim->tempPath(program);
        if (!script.isEmpty()) {
            QFile f(program);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(script) == script.size());
            // Closed before it is run: the content must be on disk, and Linux refuses to execute a
            // file that is still open for writing.
            f.close();
            QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner));
        }
    }
    // Only the "missing" row has neither a reason nor a script. Its text is completed here because
    // the full path is known only once the test folder exists.
    if (reason.isEmpty() && script.isEmpty())
        reason = QStringLiteral("The simulator that replays captures was not found: ") + program;
    // What remains without a reason is the file that is not a program. Starting it here first
    // yields the system's own error text, which differs between systems and languages.
    if (reason.isEmpty()) {
        QProcess p;
        p.start(program, {});
        QVERIFY(!p.waitForStarted());
        reason = QStringLiteral("Cannot start the capture simulator: ") + p.errorString();
    }
    m_window->Viewer->SimProgram = program;
    const QString path = captureWithoutRequest();
    QVERIFY(!path.isEmpty());
    const QString name = QFileInfo(path).fileName();

    // Opened while the window streams from its own CT.
    QVERIFY2(startStreaming(), qPrintable(lines(aError).join(QLatin1Char('\n')) + lines(aInfo).join(QLatin1Char('\n'))));
    m_dialogs.fileAnswers << path;
    m_dialogs.expectMessage(QStringLiteral("error"), QStringLiteral("Cannot open the capture %1.\n\n%2").arg(name, reason));
    fileMenuItem("OpenCaptureItem");
    // The error line is written only after the simulator has been started and has failed, hence
    // the longer timeout.
    QTRY_VERIFY_WITH_TIMEOUT(lines(aError).contains(QStringLiteral("Cannot open capture %1: %2").arg(name, reason)), 10000);
    QVERIFY2(m_dialogs.violations().isEmpty(), qPrintable(m_dialogs.violations().join(QLatin1Char('\n'))));
    verifyNoCaptureShown(title);
    // Nothing comes later: no panel shown, no second error.
    QTest::qWait(300);
    verifyNoCaptureShown(title);
    QCOMPARE(lines(aError).size(), 1);

    // The window's own CT streams again at Start.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->StartButton->isEnabled(), 10000);
    QCOMPARE(caption(m_window->StartButton), QStringLiteral("Start"));
    QVERIFY(startStreaming());
    // The serial number tells the two apart: the refused capture carries CT0009, the rig's
    // simulator CT0001.
    QCOMPARE(m_window->session().KorvanHidTool1.SerialNumber(), QStringLiteral("CT0001"));
}

void TstCaptureWindow::dropACapture()
{
    makeWindow();
    m_window->Viewer->SimProgram = qEnvironmentVariable("TPX_BIN_DIR") + QStringLiteral("/ct-sim");
    const QString path = makeCapture(QStringLiteral("dropped.tpxcap"), QStringLiteral("dropped"));
    QVERIFY(!path.isEmpty());
    QVERIFY(m_window->acceptDrops());
    // Sends the enter event and, only if the window accepts it, the drop, as Qt does in a real
    // drag. The events merely point to the mime data on the stack, which is enough because
    // sendEvent() returns after they have been handled.
    auto drop = [this](const QString &file) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        const QPoint at = m_window->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &dropped);
        return true;
    };
    // Another kind of file is not taken.
    QVERIFY(!drop(m_sim->tempPath(QStringLiteral("settings.ini"))));
    QVERIFY(drop(path));
    QTRY_VERIFY(m_window->Viewer->Panel->isVisible());
    QCOMPARE(m_window->Viewer->Panel->NoteView->toPlainText(), QStringLiteral("dropped"));
    // The panel appears before the simulator is ready, so the socket is looked for only after this
    // wait.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->Viewer->player().IsReady(), 10000);
    const QString socket = m_window->Viewer->player().SocketPath();
    QVERIFY(QFile::exists(socket));
    // Quitting ends the simulator.
    m_window.reset();
    // Checked without waiting: destroying the window must itself end the simulator and remove the
    // socket, as no event loop would finish that work later.
    QVERIFY(!QFile::exists(socket));
}

void TstCaptureWindow::openFromTheCommandLine_data()
{
    QTest::addColumn<QString>("file"); // in the test's folder; @capture@ one recorded here
    QTest::addColumn<QByteArray>("content"); // of a file written there; none: it does not exist
    QTest::newRow("capture") << QStringLiteral("@capture@") << QByteArray();
    QTest::newRow("missing") << QStringLiteral("missing.tpxcap") << QByteArray();
    QTest::newRow("not a capture") << QStringLiteral("settings.ini") << QByteArray("[Settings]\nThreshold=12\n");
}

void TstCaptureWindow::openFromTheCommandLine()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    makeWindow();
    m_window->Viewer->SimProgram = qEnvironmentVariable("TPX_BIN_DIR") + QStringLiteral("/ct-sim");
    const QString title = m_window->windowTitle();
    const bool opens = file == QLatin1String("@capture@");
    QString path;
    QString reason;
    if (opens) {
        path = makeCapture(QStringLiteral("argument.tpxcap"), QStringLiteral("from the command line"));
        QVERIFY(!path.isEmpty());
    } else {
        path = m_sim->tempPath(file);
        if (!content.isEmpty()) {
            QFile f(path);
            // The file is closed and flushed when f leaves this block, before the reader below
            // opens the same path.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
        }
        TCaptureReader reader;
        QVERIFY(!reader.Open(path));
        reason = reader.ErrorString();
    }
    const QString name = QFileInfo(path).fileName();
    if (!opens)
        m_dialogs.expectMessage(QStringLiteral("error"), QStringLiteral("Cannot open the capture %1.\n\n%2").arg(name, reason));

    // As main() hands the program's arguments on: nothing happens before the event loop runs.
    const qsizetype dialogs = m_dialogs.calls.size();
    // The list starts with the program's name, as in argv, so the capture is the second entry.
    m_window->OpenFromCommandLine({QStringLiteral("tpx7xx-gui"), path});
    // No event loop has run since the call, so a panel or a dialog seen at this point would mean
    // that the file was opened at once instead of being deferred.
    QVERIFY(!m_window->Viewer->Panel->isVisible());
    QCOMPARE(m_dialogs.calls.size(), dialogs);
    if (opens) {
        QTRY_VERIFY(m_window->Viewer->Panel->isVisible());
        QCOMPARE(m_window->Viewer->Panel->NoteView->toPlainText(), QStringLiteral("from the command line"));
        QCOMPARE(m_window->windowTitle(), title + QStringLiteral(" \u2014 capture ") + name);
        QTRY_VERIFY_WITH_TIMEOUT(m_window->Viewer->player().IsReady(), 10000);
        QVERIFY(lines(aError).isEmpty());
        return;
    }
    QTRY_VERIFY(lines(aError).contains(QStringLiteral("Cannot open capture %1: %2").arg(name, reason)));
    QVERIFY2(m_dialogs.violations().isEmpty(), qPrintable(m_dialogs.violations().join(QLatin1Char('\n'))));
    // The window stays, on its own CT.
    QVERIFY(m_window->isVisible());
    verifyNoCaptureShown(title);
    QVERIFY(startStreaming());
}

void TstCaptureWindow::programOpensItsArgument()
{
    // The real program started with a capture's name: the private simulator it starts (a
    // script beside it that notes its arguments) is asked to replay that file.
    const QString dir = m_sim->tempPath(QStringLiteral("app"));
    QVERIFY(QDir().mkpath(dir));
    // The program is told below to use this folder as its own, so the Memory Map it would find
    // beside itself is linked in.
    QVERIFY(QFile::link(qEnvironmentVariable("TPX_BIN_DIR") + QStringLiteral("/Memory Map"), dir + QStringLiteral("/Memory Map")));
    const QString noted = dir + QStringLiteral("/arguments.txt");
    QFile script(dir + QStringLiteral("/ct-sim"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/arguments.tmp\"\n"
                 "mv \"$(dirname \"$0\")/arguments.tmp\" \"$(dirname \"$0\")/arguments.txt\"\nexit 1\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    // A capture without a stream request is enough, since the script notes the path and never
    // reads the file.
    const QString capture = captureWithoutRequest();
    QVERIFY(!capture.isEmpty());

    QProcess gui;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TPX_APP_DIR"), dir);
    // With the offscreen platform the program needs no display. The folders and the registry file
    // set below keep its settings inside the test's folder.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TPX_REGISTRY"), m_sim->tempPath(QStringLiteral("gui-registry.ini")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_sim->tempPath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_sim->tempPath(QStringLiteral("data")));
    // Removed so that a value set in the shell that runs the tests does not reach the program.
    env.remove(QStringLiteral("TPX_CT_SIM"));
    gui.setProcessEnvironment(env);
    gui.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gui.start(qEnvironmentVariable("TPX_BIN_DIR") + QStringLiteral("/tpx7xx-gui"), {capture});
    QVERIFY(gui.waitForStarted(10000));
    // Also ends when the program exits by itself, so a crash does not cost the whole 30 seconds;
    // opening the noted file below then tells success from an early exit.
    const bool started = QTest::qWaitFor([&] { return QFile::exists(noted) || gui.state() != QProcess::Running; }, 30000);
    // The program is ended before anything is verified, because a failing QVERIFY returns at once
    // and would skip this. If it does not react to terminate() within five seconds, it is killed.
    gui.terminate();
    if (!gui.waitForFinished(5000)) {
        gui.kill();
        gui.waitForFinished(5000);
    }
    QVERIFY(started);
    QFile args(noted);
    QVERIFY2(args.open(QIODevice::ReadOnly), "the program did not start the capture's simulator");
    const QStringList given = QString::fromLocal8Bit(args.readAll()).split(QLatin1Char('\n'));
    const qsizetype replay = given.indexOf(QStringLiteral("--replay"));
    QVERIFY2(replay >= 0, qPrintable(given.join(QLatin1Char(' '))));
    // value() gives an empty string when nothing follows "--replay", so that case fails the
    // comparison instead of reading past the end of the list.
    QCOMPARE(given.value(replay + 1), QFileInfo(capture).absoluteFilePath());
}

// QTEST_MAIN creates the QApplication and runs the slots. The moc output is included below because
// the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TstCaptureWindow)
#include "tst_capturewindow.moc"
