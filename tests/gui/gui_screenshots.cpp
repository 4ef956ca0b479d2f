// Takes the documentation's pictures of the main window against a running ct-sim
// (TPX_CT_SIM): "streaming" waits for touches and a gesture, "version-prompt" waits for the
// first question box of a start and shows it over the window.
// "cpu" streams for SECONDS with the demo's fingers and prints the process's CPU time.
//   tpx7xx-gui-screenshots streaming|version-prompt OUT.png
//   tpx7xx-gui-screenshots cpu SECONDS

#include "KvnListBox.h"
#include "MainUnit.h"
#include "QtDialogs.h"
#include "TuningSession.h"

#include <QApplication>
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
bool waitFor(const std::function<bool()> &ready, int ms) { return QTest::qWaitFor(ready, ms); }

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
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s streaming|version-prompt OUT.png\n", argv[0]);
        return 2;
    }
    const QString what = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    installQtDialogs();
    TMainForm w(nullptr, qEnvironmentVariable("TPX_BIN_DIR"));
    w.move(20, 20);
    w.show();
    if (!waitFor([&] { return w.StartButton->isEnabled(); }, 10000)) {
        std::fprintf(stderr, "no CT\n");
        return 1;
    }

    if (what == QLatin1String("version-prompt")) {
        QImage shot;
        QTimer poll;
        poll.setInterval(100);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !shot.isNull())
                return;
            QTest::qWait(300);
            const QRect area = w.frameGeometry().united(box->frameGeometry()).adjusted(-4, -4, 4, 4);
            shot = box->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
            box->reject();
        });
        poll.start();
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
    QObject::connect(&w.session(), &TTuningSession::refreshDue, [&frames] { ++frames; });
    w.StartButtonClick();
    if (!waitFor([&] { return w.session().Run.FIsStreaming && !w.session().Starting() && !w.session().Run.FLongRead; },
                 15000)) {
        std::fprintf(stderr, "no stream\n");
        return 1;
    }
    const auto *gesture = w.findChild<QLabel *>(QStringLiteral("GestureLabel"));
    const auto *touches = w.findChild<QLabel *>(QStringLiteral("TotalCoordinatesLabel"));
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
        if (s.Settings.Apply(s.Groups).Outcome != TSettingsModel::TApplyResult::Done || s.Request.StreamLength < 1000) {
            std::fprintf(stderr, "full selection not applied\n");
            return 1;
        }
        QTest::qWait(1000);
        const int framesBefore = frames;
        QElapsedTimer wall;
        const double before = cpuSeconds();
        wall.start();
        QTest::qWait(seconds * 1000);
        const double used = cpuSeconds() - before;
        std::printf("streaming %d-byte frames for %.1f s: %d refreshes, CPU %.2f s = %.1f %% of one core\n",
                    int(s.Request.StreamLength), wall.elapsed() / 1000.0, frames - framesBefore, used,
                    100.0 * used / (wall.elapsed() / 1000.0));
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
