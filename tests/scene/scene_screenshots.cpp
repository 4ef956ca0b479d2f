// Pictures of the channel scene for the docs, from synthetic frames (no device): 2D Basic with
// counts, 2D XY Drawing with two finger traces, 3D Basic and 3D Advanced from two directions.
// Usage: scene-screenshots <output folder>   (under xvfb-run)

#include "FakeHidBackend.h"
#include "SceneView.h"
#include "ScenePresets.h"
#include "TuningSession.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include <cmath>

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

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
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
    ApplyPreset(scene, TScenePreset::Basic2D, false);
    shot(QStringLiteral("scene-2d-basic.png"));

    ApplyPreset(scene, TScenePreset::XYDrawing2D, false);
    traces(view, session.Frame);
    shot(QStringLiteral("scene-2d-xy-drawing.png"));

    ApplyPreset(scene, TScenePreset::Basic3D, false);
    shot(QStringLiteral("scene-3d-basic.png"));
    ApplyPreset(scene, TScenePreset::Advanced3D, false);
    shot(QStringLiteral("scene-3d-advanced-west.png"));
    scene.RotateRight();
    view.resize(750, 500);
    ApplyPreset(scene, TScenePreset::Advanced3D, false);
    shot(QStringLiteral("scene-3d-advanced-south.png"));
    return 0;
}
