// Pictures of the channel scene for the docs, from synthetic frames (no device): every preset
// (2D Minimum, Basic, Advanced, XY Drawing with two finger traces, 3D Minimum, Basic, and 3D
// Advanced from two directions),
// and the gesture demo with an image sequence of the object pushed by a scroll and tapped.
// With "window", the main window against a running ct-sim (TPX_CT_SIM, best with --demo):
// the presets and custom panels and the gesture demo in the window.
// With "cpu", the same set-up streams for SECONDS with a preset (2d-minimum, 2d-basic, 2d-advanced,
// 2d-xy-drawing, 3d-minimum, 3d-basic, 3d-advanced; "full" adds every stream block) or stays
// connected without streaming ("idle"), and prints the process's CPU use from /proc/self/stat and
// the latency from a decoded frame to the window's flush that shows it (median, 95th percentile).
// With "switchxy", the main window against a running ct-sim (TPX_CT_SIM, without --demo): the
// XY settings applied with "Switch XY", 2D "Basic" with indicators and one finger held over
// Tx 4 / Rx 6: the scene in landscape with the marker on that channel.
// Usage: scene-screenshots <output folder>            (under xvfb-run)
//        scene-screenshots window <output folder>
//        scene-screenshots switchxy <output folder>
//        scene-screenshots cpu PRESET|idle [full] [gl] SECONDS   ("gl": the GL renderer for 2D too)

#include "Dialogs.h"
#include "FakeHidBackend.h"
#include "MainUnit.h"
#include "SceneView.h"
#include "ScenePresets.h"
#include "TuningSession.h"
#include "VhidSocket.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QImage>
#include <QPushButton>
#include <QToolButton>
#include <QTest>

#include <QFile>

#include <cstdio>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// A finger press near (t, r) = (6, 4) and a lighter one near (10, 7), as counts, deltas and status.
void fillFrame(TDecodedFrame &f, int target)
{
    for (int t = 0; t < 15; ++t) {
        for (int r = 0; r < 10; ++r) {
            const size_t k = size_t(t * 10 + r);
            const double d1 = std::hypot(t - 6.0, r - 4.0), d2 = std::hypot(t - 10.0, r - 7.0);
            const int delta = int(420 * std::exp(-d1 * d1 / 3.0) + 260 * std::exp(-d2 * d2 / 2.0));
            const int lta = 300 + (t * 7 + r * 13) % 23;
            f.FCurrentLTAs[k] = quint16(lta);
            f.FCurrentChs[k] = quint16(lta + delta);
            f.FCurrentDeltas[k] = qint16(delta);
            f.FCurrentChsCalc[k] = ScaledHeight(f.FCurrentChs[k], target);
            f.FCurrentDeltasCalc[k] = float(delta) * 0.01f;
            f.FTouchBools[k] = delta > 250;
            f.FProxBools[k] = delta > 60;
            f.FSnapBools[k] = false;
        }
    }
}

void traces(TSceneView &view, TDecodedFrame &f)
{
    for (int i = 0; i < 240; ++i) {
        for (size_t k = 0; k < 5; ++k) {
            f.PrevXPos[k] = f.XPos[k];
            f.PrevYPos[k] = f.YPos[k];
            f.PrevTouchStrength[k] = f.TouchStrength[k];
            f.XPos[k] = f.YPos[k] = NoTouch;
        }
        const double a = i / 240.0 * 2 * 3.14159265;
        if (i < 230) {
            f.XPos[0] = float(384 + 250 * std::cos(a));
            f.YPos[0] = float(512 + 300 * std::sin(2 * a) / 2);
            f.TouchStrength[0] = 1200;
        }
        if (i > 40 && i < 200) {
            f.XPos[1] = float(150 + i * 2.5);
            f.YPos[1] = float(850 - 200 * std::sin(a * 2));
            f.TouchStrength[1] = 900;
        }
        view.appendFrame();
    }
}

// User and system time of this process in seconds (fields 14 and 15 of /proc/self/stat).
double cpuSeconds()
{
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = f.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 3, so utime (14) and stime (15) are at 11 and 12 here.
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

struct PaintCounter : QObject
{
    int count = 0;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(o, e);
    }
};

// Frame arrival to pixels presented: a decoded frame is stamped when the session hands it out,
// the refresh that takes it in keeps its stamp, and the window's flush after the scene painted
// it (backing store or GL composition swap, both inside the top-level window's update request)
// ends its wait. Only refreshes that repaint the scene give a sample.
struct LatencyProbe : QObject
{
    QElapsedTimer clock;
    QWidget *top = nullptr;
    QObject *scene = nullptr;
    qint64 lastArrival = -1, taken = -1, painted = -1;
    std::vector<double> samples; // ms
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == scene && e->type() == QEvent::Paint && taken >= 0) {
            painted = taken;
            taken = -1;
        }
        return QObject::eventFilter(o, e);
    }
    bool isWindow(QObject *o) const { return top && (o == top || o == top->windowHandle()); }
    void presented()
    {
        if (painted < 0)
            return;
        samples.push_back(double(clock.nsecsElapsed() - painted) / 1e6);
        painted = -1;
    }
    double percentile(double p)
    {
        if (samples.empty())
            return 0;
        std::sort(samples.begin(), samples.end());
        return samples[std::min(samples.size() - 1, size_t(p * double(samples.size())))];
    }
};
LatencyProbe *g_probe = nullptr;

class ProbedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *o, QEvent *e) override
    {
        const bool flush = g_probe && e->type() == QEvent::UpdateRequest && g_probe->isWindow(o);
        const bool done = QApplication::notify(o, e);
        if (flush)
            g_probe->presented();
        return done;
    }
};

bool startStream(TMainForm &w)
{
    w.move(10, 10);
    w.show();
    if (!QTest::qWaitFor([&w] { return w.StartButton->isEnabled(); }, 10000)) {
        std::fprintf(stderr, "no CT\n");
        return false;
    }
    w.StartButtonClick();
    const auto ready = [&w] {
        const TTuningSession &s = w.session();
        return s.Run.FIsStreaming && !s.Starting();
    };
    if (!QTest::qWaitFor(ready, 20000)) {
        std::fprintf(stderr, "no stream\n");
        return false;
    }
    return true;
}

// "idle": connected, not streaming; otherwise the preset's name.
int cpuUse(const QString &preset, bool full, bool gl, int seconds)
{
    TMainForm w(nullptr, qEnvironmentVariable("TPX_BIN_DIR"));
    if (gl)
        w.SceneView->SetRendererChoice(TSceneView::TRendererChoice::GL);
    TTuningSession &s = w.session();
    const bool idle = preset == QLatin1String("idle");
    if (idle) {
        w.move(10, 10);
        w.show();
        if (!QTest::qWaitFor([&w] { return w.StartButton->isEnabled(); }, 10000)) {
            std::fprintf(stderr, "no CT\n");
            return 1;
        }
    } else if (!startStream(w)) {
        return 1;
    }
    static const std::pair<const char *, TScenePreset> names[] = {
        {"2d-minimum", TScenePreset::Minimum2D}, {"2d-basic", TScenePreset::Basic2D},
        {"2d-advanced", TScenePreset::Advanced2D}, {"2d-xy-drawing", TScenePreset::XYDrawing2D},
        {"3d-minimum", TScenePreset::Minimum3D}, {"3d-basic", TScenePreset::Basic3D},
        {"3d-advanced", TScenePreset::Advanced3D}};
    TScenePreset p = TScenePreset::Basic2D;
    for (const auto &[name, value] : names)
        if (preset == QLatin1String(name))
            p = value;
    if (!idle) {
        // From another preset first, so that the click changes the display.
        const TScenePreset other = p == TScenePreset::XYDrawing2D ? TScenePreset::Basic2D : TScenePreset::XYDrawing2D;
        QTest::mouseClick(w.Side->PresetButtons[size_t(other)], Qt::LeftButton);
        QTest::mouseClick(w.Side->PresetButtons[size_t(p)], Qt::LeftButton);
    }
    if (full && !idle) {
        for (const char16_t *f : {u"Stream.XYData", u"Stream.ProxStatus", u"Stream.TouchStatus", u"Stream.SnapStatus",
                                  u"Stream.Gesture", u"Stream.CountValues", u"Stream.ReferenceValues",
                                  u"Stream.DeltaValues", u"Stream.ALPCounts", u"Stream.ALPLTA", u"Stream.ALPProxStatus"})
            s.Settings.SetField(f, 1);
        if (s.Settings.Apply(s.Groups).Outcome != TSettingsModel::TApplyResult::Done) {
            std::fprintf(stderr, "full selection not applied\n");
            return 1;
        }
    }
    int refreshes = 0, frames = 0;
    PaintCounter paints;
    w.SceneView->installEventFilter(&paints);
    LatencyProbe probe;
    probe.clock.start();
    probe.top = &w;
    probe.scene = w.SceneView;
    w.SceneView->installEventFilter(&probe);
    QObject::connect(&s, &TTuningSession::refreshDue, [&] {
        ++refreshes;
        probe.taken = probe.lastArrival;
    });
    QObject::connect(&s, &TTuningSession::frameDecoded, [&] {
        ++frames;
        probe.lastArrival = probe.clock.nsecsElapsed();
    });
    QTest::qWait(1000);
    refreshes = frames = paints.count = 0;
    g_probe = &probe;
    probe.samples.clear();
    QElapsedTimer wall;
    const double before = cpuSeconds();
    wall.start();
    // An event loop of its own: QTest::qWait would wake every 10 ms and count itself.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double used = cpuSeconds() - before;
    const double elapsed = double(wall.elapsed()) / 1000.0;
    g_probe = nullptr;
    std::printf("%s%s%s: %d-byte frames, %d frames, %d refreshes, %d repaints in %.1f s; CPU %.2f s = %.1f %% of one "
                "core; latency frame to screen median %.1f ms, 95th percentile %.1f ms (%d samples)\n",
                qPrintable(preset), full ? " full selection" : "", gl ? " (GL for all)" : "", int(s.Request.StreamLength), frames, refreshes,
                paints.count, elapsed, used, 100.0 * used / elapsed, probe.percentile(0.5), probe.percentile(0.95),
                int(probe.samples.size()));
    return idle || s.Run.FIsStreaming ? 0 : 1;
}

// One control command to the running ct-sim; its answer.
QString simControl(const QString &command)
{
    const int fd = vhid::connectSocket(qEnvironmentVariable("TPX_CT_SIM"));
    if (fd < 0)
        return QStringLiteral("<no connection>");
    QString answer = QStringLiteral("<no answer>");
    if (vhid::sendPacket(fd, QByteArrayLiteral("CONTROL"), 2000) && vhid::sendPacket(fd, command.toUtf8(), 2000)
        && vhid::waitReadable(fd, 5000)) {
        static char buf[70000];
        size_t size = 0;
        if (vhid::receivePacket(fd, buf, sizeof buf, &size) == vhid::Recv::Packet)
            answer = QString::fromUtf8(buf, qsizetype(std::min(size, sizeof buf)));
    }
    ::close(fd);
    return answer;
}

int switchXYShot(const QString &out)
{
    ScriptedDialogs dialogs;
    IDialogs::install(&dialogs);
    TMainForm w(nullptr, qEnvironmentVariable("TPX_BIN_DIR"));
    if (!startStream(w))
        return 1;
    TTuningSession &s = w.session();
    s.Settings.SetField(u"XY.SwitchXY", 1);
    if (s.Settings.Apply(s.Groups).Outcome != TSettingsModel::TApplyResult::Done || !w.SceneView->Scene().FFlip) {
        std::fprintf(stderr, "Switch XY not applied\n");
        return 1;
    }
    ApplyPreset(w.SceneView->Scene(), TScenePreset::Basic2D, true);
    // The simulator places a finger across the Rx columns and down the Tx rows.
    const int t0 = 4, r0 = 6;
    const int x = int(s.Settings.Field(u"XY.XResolution") * (r0 + 0.5) / 10.0);
    const int y = int(s.Settings.Field(u"XY.YResolution") * (t0 + 0.5) / 15.0);
    const QString answer = simControl(QStringLiteral("finger 0 %1 %2 900").arg(x).arg(y));
    const auto touched = [&s] { return s.Frame.XPos[0] < NoTouch && s.Frame.FTouchBools[size_t(4 * 10 + 6)]; };
    if (!answer.startsWith(QLatin1String("OK")) || !QTest::qWaitFor(touched, 10000)) {
        std::fprintf(stderr, "no touch at Tx 4 / Rx 6: %s\n", qPrintable(answer));
        return 1;
    }
    QTest::qWait(800);
    w.SceneView->grabFramebuffer().save(out + QStringLiteral("/scene-2d-switch-xy.png"));
    simControl(QStringLiteral("finger 0 0 0 0"));
    std::printf("touch at X %.0f Y %.0f\n", double(s.Frame.XPos[0]), double(s.Frame.YPos[0]));
    return 0;
}

int windowShots(const QString &out)
{
    // No to the demo gesture set, OK to streaming the gestures if they are off.
    ScriptedDialogs dialogs;
    dialogs.answers << IDialogs::No << IDialogs::Ok;
    IDialogs::install(&dialogs);
    TMainForm w(nullptr, qEnvironmentVariable("TPX_BIN_DIR"));
    if (!startStream(w))
        return 1;
    QTest::qWait(1500);
    const QString dir = out + QLatin1Char('/');
    w.Side->grab().save(dir + QStringLiteral("scene-presets-panel.png"));
    QTest::mouseClick(w.Side->CustomSetupButton, Qt::LeftButton);
    QTest::qWait(300);
    w.Side->grab().save(dir + QStringLiteral("scene-custom-panel.png"));
    QTest::mouseClick(w.Side->BackToPresetsButton, Qt::LeftButton);

    QTest::mouseClick(w.Side->GestureDemoButton, Qt::LeftButton);
    QTest::qWait(3000);
    w.grab().save(dir + QStringLiteral("scene-gesture-demo-window.png"));
    QTest::mouseClick(w.Side->GestureDemoButton, Qt::LeftButton);
    return 0;
}

// The demo from synthetic gestures: a scroll pushes the sphere, a tap sinks it, a two-finger
// tap changes its material; one picture every 80 ms of demo time.
void demoShots(TSceneView &view, TTuningSession &session, const QString &out)
{
    TSceneModel &scene = view.Scene();
    TGestureDemo &demo = view.Demo();
    ApplyPreset(scene, TScenePreset::Minimum2D, false);
    demo.Toggle(view.DemoMaterialOk(0));
    scene.GestureDemo = true;
    view.resize(750, 500);
    scene.ApplyViewDirection();
    session.Run.FIsStreaming = true;
    view.refresh();
    view.grabFramebuffer().save(out + QStringLiteral("/scene-gesture-demo.png"));
    const auto step = [&](int i) {
        for (int k = 0; k < 8; ++k) {
            demo.Step(0.01);
            demo.TapTick();
        }
        demo.Clamp(scene.FFlip, session.FMaxTxs, session.FMaxRxs);
        view.refresh();
        view.grabFramebuffer().save(out + QStringLiteral("/scene-gesture-demo-%1.png").arg(i, 2, 10, QLatin1Char('0')));
    };
    const auto W = TViewDirection::vdWest;
    demo.Gesture(TDemoGesture::HorizontalScroll, TGestureDemo::Standard, W, false, 60, 0);
    demo.Gesture(TDemoGesture::SwipeXPlus, TGestureDemo::Standard, W, false, 40, 0);
    int i = 1;
    for (; i <= 4; ++i)
        step(i);
    demo.Gesture(TDemoGesture::SingleTap, TGestureDemo::Standard, W, false, 0, 0);
    demo.Gesture(TDemoGesture::ZoomIn, TGestureDemo::Standard, W, false, 30, 0);
    for (; i <= 6; ++i)
        step(i);
    demo.Gesture(TDemoGesture::TwoFingerTap, TGestureDemo::Standard, W, false, 0, 0);
    demo.Gesture(TDemoGesture::SwipeYPlus, TGestureDemo::Standard, W, false, 0, 30);
    for (; i <= 8; ++i)
        step(i);
}

} // namespace

int main(int argc, char **argv)
{
    ProbedApplication app(argc, argv);
    if (argc > 3 && QString::fromLocal8Bit(argv[1]) == QLatin1String("cpu")) {
        const QStringList options = QCoreApplication::arguments().mid(3, argc - 4);
        return cpuUse(QString::fromLocal8Bit(argv[2]), options.contains(QLatin1String("full")),
                      options.contains(QLatin1String("gl")), QString::fromLocal8Bit(argv[argc - 1]).toInt());
    }
    if (argc > 2 && QString::fromLocal8Bit(argv[1]) == QLatin1String("switchxy")) {
        QDir().mkpath(QString::fromLocal8Bit(argv[2]));
        return switchXYShot(QString::fromLocal8Bit(argv[2]));
    }
    if (argc > 2 && QString::fromLocal8Bit(argv[1]) == QLatin1String("window")) {
        QDir().mkpath(QString::fromLocal8Bit(argv[2]));
        return windowShots(QString::fromLocal8Bit(argv[2]));
    }
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    FakeHidBackend backend;
    TTuningSession session(QString(), &backend);
    TSceneView view(session);
    view.resize(500, 750);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    TStreamRequest &q = session.Request;
    q.CSActive = q.LTAActive = q.ProxActive = q.TouchActive = q.SnapActive = true;
    session.Run.MaxMultiTouches = 2;
    fillFrame(session.Frame, 500);

    auto shot = [&](const QString &name) {
        // A rebuilt grid starts without status: the next frame brings it.
        fillFrame(session.Frame, 500);
        session.Run.FIsStreaming = true;
        view.refresh();
        view.grabFramebuffer().save(out + QLatin1Char('/') + name);
    };
    TSceneModel &scene = view.Scene();
    ApplyPreset(scene, TScenePreset::Minimum2D, false);
    shot(QStringLiteral("scene-2d-minimum.png"));
    ApplyPreset(scene, TScenePreset::Basic2D, false);
    shot(QStringLiteral("scene-2d-basic.png"));
    ApplyPreset(scene, TScenePreset::Advanced2D, false);
    shot(QStringLiteral("scene-2d-advanced.png"));

    ApplyPreset(scene, TScenePreset::XYDrawing2D, false);
    traces(view, session.Frame);
    shot(QStringLiteral("scene-2d-xy-drawing.png"));

    ApplyPreset(scene, TScenePreset::Minimum3D, false);
    shot(QStringLiteral("scene-3d-minimum.png"));
    ApplyPreset(scene, TScenePreset::Basic3D, false);
    shot(QStringLiteral("scene-3d-basic.png"));
    ApplyPreset(scene, TScenePreset::Advanced3D, false);
    shot(QStringLiteral("scene-3d-advanced-west.png"));
    scene.RotateRight();
    view.resize(750, 500);
    ApplyPreset(scene, TScenePreset::Advanced3D, false);
    shot(QStringLiteral("scene-3d-advanced-south.png"));

    scene.RotateLeft();
    demoShots(view, session, out);
    return 0;
}
