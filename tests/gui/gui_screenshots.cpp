// Takes the documentation's pictures of the main window against a running ct-sim
// (TPX_CT_SIM): "streaming" waits for touches and a gesture, "version-prompt" waits for the
// first question box of a start and shows it over the window.
// "cpu" streams for SECONDS with the demo's fingers and prints the process's CPU time.
// "recording" records CAPTURE for 20 s and takes the picture while it records; "capture" opens
// CAPTURE without any CT (TPX_CT_SIM unset), replays it and takes the picture with its panel.
//   tpx7xx-gui-screenshots streaming|version-prompt OUT.png
//   tpx7xx-gui-screenshots cpu SECONDS
//   tpx7xx-gui-screenshots recording|capture OUT.png CAPTURE.tpxcap

#include "CaptureNoteDialog.h"
#include "CapturePanel.h"
#include "CaptureRecorder.h"
#include "CaptureRecording.h"
#include "CaptureViewer.h"
#include "Dialogs.h"
#include "KvnListBox.h"
#include "MainUnit.h"
#include "QtDialogs.h"
#include "TuningSession.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cstdio>

#include <sys/resource.h>

namespace {
// Keeps processing events while it waits, so the window, its timers and the stream go on working.
// Returns false if the condition isn't met within ms milliseconds.
bool waitFor(const std::function<bool()> &ready, int ms) { return QTest::qWaitFor(ready, ms); }

// Adds user and system time of the whole process, all threads included. The microsecond fields are
// summed apart and scaled: 2 s plus 500000 us gives 2.5.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // These two modes need a capture path as well, so argc must be 4 instead of 3, counting the
    // program name.
    const bool withCapture = what == QLatin1String("recording") || what == QLatin1String("capture");
    if (argc != (withCapture ? 4 : 3)) {
        std::fprintf(stderr, "usage: %s streaming|version-prompt OUT.png | cpu SECONDS | recording|capture OUT.png "
                     "CAPTURE.tpxcap\n", argv[0]);
        return 2;
    }
    // In "cpu" mode this argument is the number of seconds and is converted further down.
    const QString out = QString::fromLocal8Bit(argv[2]);
    const QString capture = withCapture ? QString::fromLocal8Bit(argv[3]) : QString();
    // The recording's file question is answered here; every other dialog is the real one.
    ScriptedDialogs scripted;
    if (what == QLatin1String("recording"))
        scripted.fileAnswers << capture;
    else
        installQtDialogs();
    // Declared outside the if, so that the scripted answers stay in force until main() returns,
    // and before the window, so that they outlive it.
    std::unique_ptr<ScopedDialogs> scoped;
    if (what == QLatin1String("recording"))
        scoped = std::make_unique<ScopedDialogs>(&scripted);
    TMainForm w(nullptr, qEnvironmentVariable("TPX_BIN_DIR"));
    w.move(20, 20);
    w.resize(1400, 900);
    w.show();
    if (what == QLatin1String("capture")) {
        // The start button becoming enabled is the sign that there is something to start, be it an
        // opened capture or a connected CT.
        if (!w.Viewer->OpenCapture(capture) || !waitFor([&] { return w.StartButton->isEnabled(); }, 15000)) {
            std::fprintf(stderr, "the capture did not open\n");
            return 1;
        }
    } else if (!waitFor([&] { return w.StartButton->isEnabled(); }, 10000)) {
        std::fprintf(stderr, "no CT\n");
        return 1;
    }

    if (what == QLatin1String("version-prompt")) {
        // Doubles as the signal that the picture has been taken: it stays null until the grab has
        // succeeded.
        QImage shot;
        QTimer poll;
        poll.setInterval(100);
        // A timer is used because a modal box runs its own event loop inside the click; timer
        // events are still delivered there, while code after the click would have to wait.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !shot.isNull())
                return;
            // Gives the box time to be painted before the screen is read.
            QTest::qWait(300);
            const QRect area = w.frameGeometry().united(box->frameGeometry()).adjusted(-4, -4, 4, 4);
            // Reads the screen instead of rendering the window, because the box is a separate
            // top-level window and w.grab() would leave it out.
            shot = box->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
            // Closing the box ends its modal loop and lets the start handler return.
            box->reject();
        });
        poll.start();
        // Puts the click into the event loop that the next line runs, so the wait is already under
        // way when the box opens.
        QTimer::singleShot(0, &w, [&] { w.StartButtonClick(); });
        waitFor([&] { return !shot.isNull(); }, 20000);
        if (shot.isNull() || !shot.save(out)) {
            std::fprintf(stderr, "no question box\n");
            return 1;
        }
        return 0;
    }

    w.Side->showPage(TSidePanel::XYPage);
    int frames = 0;
    // Connected before the start so that the count covers the stream from its beginning; the "cpu"
    // mode later uses a difference of two counts.
    QObject::connect(&w.session(), &TTuningSession::refreshDue, [&frames] { ++frames; });
    w.StartButtonClick();
    // Streaming alone isn't enough: the start sequence and a long read must be over too before the
    // window is used.
    if (!waitFor([&] { return w.session().Run.FIsStreaming && !w.session().Starting() && !w.session().Run.FLongRead; },
                 15000)) {
        std::fprintf(stderr, "no stream\n");
        return 1;
    }
    if (what == QLatin1String("recording")) {
        QTest::qWait(2000);
        QTest::mouseClick(w.Recording->RecordButton, Qt::LeftButton);
        TCaptureNoteDialog *note = nullptr;
        // The pointer is fetched anew at each check, since the dialog comes into being only after
        // the click has been handled.
        if (!waitFor([&] { return (note = w.Recording->NoteDialog) && note->isVisible(); }, 5000))
            return 1;
        QTest::keyClicks(note->NoteEdit, QStringLiteral("Customer board B7: a ghost touch near the top right corner "
                                                        "after a two-finger swipe."));
        QTest::mouseClick(note->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        if (!waitFor([&] { return w.Recording->recorder().IsRecording(); }, 10000))
            return 1;
        QTest::qWait(8000);
        // Taken after 8 s, while recording is still going on; the 12 s that follow complete the 20
        // s. The result is kept until the end, so a failed save doesn't cut the recording short.
        const bool saved = w.grab().save(out);
        QTest::qWait(12000);
        w.Recording->RecordClick(); // "Stop Recording"
        return saved && !w.Recording->recorder().IsRecording() ? 0 : 1;
    }
    if (what == QLatin1String("capture")) {
        QTest::qWait(6000);
        return w.grab().save(out) ? 0 : 1;
    }
    const auto *gesture = w.findChild<QLabel *>(QStringLiteral("GestureLabel"));
    const auto *touches = w.findChild<QLabel *>(QStringLiteral("TotalCoordinatesLabel"));
    // Waits until a gesture is shown and the touch total isn't 0. After 60 s the picture is taken
    // in any case, because the result of the wait isn't used.
    if (what != QLatin1String("cpu"))
        waitFor([&] { return gesture->text() != QLatin1String("None") && !touches->text().endsWith(QLatin1String("= 0")); },
                60000);
    if (what == QLatin1String("cpu")) {
        const int seconds = out.toInt();
        // Every block the stream can carry, so that each frame is as long as it gets.
        TTuningSession &s = w.session();
        for (const char16_t *f : {u"Stream.XYData", u"Stream.ProxStatus", u"Stream.TouchStatus", u"Stream.SnapStatus",
                                  u"Stream.Gesture", u"Stream.CountValues", u"Stream.ReferenceValues",
                                  u"Stream.DeltaValues", u"Stream.ALPCounts", u"Stream.ALPLTA", u"Stream.ALPProxStatus"})
            s.Settings.SetField(f, 1);
        // Apply must finish as Done, and the frame length is checked as well, so that a
        // measurement with short frames isn't reported as the full load.
        if (s.Settings.Apply(s.Groups).Outcome != TSettingsModel::TApplyResult::Done || s.Request.StreamLength < 1000) {
            std::fprintf(stderr, "full selection not applied\n");
            return 1;
        }
        // Lets the stream settle after the change of settings before counting starts.
        QTest::qWait(1000);
        const int framesBefore = frames;
        QElapsedTimer wall;
        const double before = cpuSeconds();
        wall.start();
        // The wait handles events, so frames are received and drawn during the measured time.
        QTest::qWait(seconds * 1000);
        const double used = cpuSeconds() - before;
        // Divides by the time actually elapsed, since the wait may overrun. For example, 3 s of
        // CPU in 60 s is 5 %; several busy threads can take it above 100 %.
        std::printf("streaming %d-byte frames for %.1f s: %d refreshes, CPU %.2f s = %.1f %% of one core\n",
                    int(s.Request.StreamLength), wall.elapsed() / 1000.0, frames - framesBefore, used,
                    100.0 * used / (wall.elapsed() / 1000.0));
        // A stream that stopped during the measurement makes the run fail even though the figures
        // are already printed; the window's message list goes to stderr to show why.
        if (!s.Run.FIsStreaming) {
            for (const QString &l : w.MessageBox->items())
                std::fprintf(stderr, "%s\n", qPrintable(l));
            return 1;
        }
        return 0;
    }
    if (!w.grab().save(out))
        return 1;
    return 0;
}
