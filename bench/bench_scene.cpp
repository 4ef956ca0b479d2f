// The channel scene's per-frame work: Redraw over all 150 cells (colour, height, label text)
// with every stream on, and building the XY overlay from a full draw buffer. Counts heap
// allocations on the way: the per-frame scene update must make none.
// With a display (run under xvfb-run) also one full repaint of the viewer: 3D "Basic" with 150
// labels (GL), 2D "Basic" (raster), 2D "XY Drawing" with a full draw buffer (raster) and the
// gesture demo's textured sphere (GL);
// median and 95th percentile reported. The demo's motion step is timed without a display.

#include <benchmark/benchmark.h>

#include "AllocCounter.h"

#include "DrawBuffer.h"
#include "FakeHidBackend.h"
#include "GestureDemo.h"
#include "ScenePresets.h"
#include "SceneModel.h"
#include "SceneView.h"
#include "TuningSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <vector>


namespace {

struct SceneRig
{
    TDecodedFrame frame;
    TCellMatrix select{};
    TCellMatrix disabled{};
    TSceneModel scene;

    explicit SceneRig(TTextDisplay text, TDisplayMode display)
    {
        scene.SetSources({&frame, &select, &disabled, nullptr, nullptr});
        scene.Streams = {true, true, true, true, true, true};
        scene.SetDisplay(display);
        scene.SetTextDisplay(text);
        select[3][3] = true;
    }
    // Values change every frame, as a live stream does.
    void vary(int i)
    {
        for (int k = 0; k < ChannelCount; ++k) {
            frame.FCurrentChs[size_t(k)] = quint16(900 + (i + k) % 300);
            frame.FCurrentLTAs[size_t(k)] = quint16(1000 + k);
            frame.FCurrentDeltas[size_t(k)] = qint16((i + k) % 200 - 100);
            frame.FCurrentChsCalc[size_t(k)] = float(frame.FCurrentChs[size_t(k)]) * 3.0f / 1000.0f;
            frame.FCurrentDeltasCalc[size_t(k)] = float(frame.FCurrentDeltas[size_t(k)]) * 0.01f;
            frame.FTouchBools[size_t(k)] = (i + k) % 7 == 0;
            frame.FProxBools[size_t(k)] = (i + k) % 5 == 0;
            frame.FSnapBools[size_t(k)] = (i + k) % 11 == 0;
        }
    }
};

void BM_SceneRedraw(benchmark::State &state)
{
    SceneRig rig(TTextDisplay(state.range(0)), TDisplayMode::Display3D);
    int i = 0;
    const long before = g_allocations;
    for (auto _ : state) {
        state.PauseTiming();
        rig.vary(++i);
        state.ResumeTiming();
        rig.scene.BeginUpdate();
        rig.scene.Redraw();
        rig.scene.EndUpdate();
        benchmark::DoNotOptimize(rig.scene.Cell(14, 9).textLength);
    }
    state.counters["allocs/frame"] = double(g_allocations - before) / double(state.iterations());
}
BENCHMARK(BM_SceneRedraw)
    ->ArgName("text")
    ->Arg(int(TTextDisplay::Counts))
    ->Arg(int(TTextDisplay::CountsAndReferences))
    ->Arg(int(TTextDisplay::Deltas))
    ->Unit(benchmark::kMicrosecond);

// One refresh-timer tick of the demo at 30 ms: both nodes moved and damped, then clamped.
void BM_DemoStep(benchmark::State &state)
{
    TGestureDemo demo;
    demo.Toggle(true);
    int i = 0;
    const long before = g_allocations;
    for (auto _ : state) {
        if (++i % 10 == 0) // a scroll now and then keeps the object moving
            demo.Gesture(TDemoGesture::HorizontalScroll, TGestureDemo::Standard, TViewDirection::vdNorth, true,
                         (i / 10) % 2 ? 80 : -80, 0);
        demo.Step(0.03);
        demo.Clamp(true, 15, 10);
        benchmark::DoNotOptimize(demo.Outer.position.x);
    }
    state.counters["allocs/step"] = double(g_allocations - before) / double(state.iterations());
}
BENCHMARK(BM_DemoStep)->Unit(benchmark::kMicrosecond);

// Five fingers moving over the whole pad until the buffer is one sample short of wrapping.
template <class Append>
void fillFullBuffer(TDecodedFrame &f, Append append)
{
    for (int i = 0; i < TDrawBuffer::WrapAt - 1; ++i) {
        for (size_t k = 0; k < 5; ++k) {
            f.PrevXPos[k] = f.XPos[k];
            f.PrevYPos[k] = f.YPos[k];
            f.XPos[k] = float((i + 37 * int(k)) % 760);
            f.YPos[k] = float((3 * i + 91 * int(k)) % 1000);
        }
        append();
    }
}

void BM_OverlayFullBuffer(benchmark::State &state)
{
    TDecodedFrame f;
    TDrawBuffer buf;
    fillFullBuffer(f, [&] { buf.Append(f, 5); });
    TOverlayOptions o;
    o.drawMode = int(TDrawMode::LineDraw);
    o.maxMultiTouches = 5;
    o.diamondGrid = o.activeArea = true;
    TOverlayList list;
    BuildOverlay(o, buf, list); // the lists grow once
    const long before = g_allocations;
    for (auto _ : state) {
        BuildOverlay(o, buf, list);
        benchmark::DoNotOptimize(list.lines.size());
    }
    state.counters["allocs/build"] = double(g_allocations - before) / double(state.iterations());
    state.counters["lines"] = double(list.lines.size());
}
BENCHMARK(BM_OverlayFullBuffer)->Unit(benchmark::kMicrosecond);

// The viewer's paint, run directly into a picture of its size (the GL renderer reads its
// frame back inside the paint, so this is the whole cost of a changed picture).
struct TimedView : TSceneView
{
    using TSceneView::TSceneView;
    QImage target;
    void paintNow()
    {
        if (target.size() != size())
            target = QImage(size(), QImage::Format_RGB32);
        invalidate();
        render(&target);
    }
};

// One repaint per iteration, timed one by one: the paint alone, or rendered and read back as a
// picture.
void BM_Repaint(benchmark::State &state)
{
    FakeHidBackend backend;
    TTuningSession session(QString(), &backend);
    TimedView view(session);
    const bool drawing = state.range(0) == 1;
    const bool demo = state.range(0) == 2;
    const bool basic2D = state.range(0) == 3;
    view.resize(demo ? 750 : 500, demo ? 500 : 750);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        state.SkipWithError("no window");
        return;
    }
    TStreamRequest &q = session.Request;
    q.CSActive = q.ProxActive = q.TouchActive = true;
    session.Run.MaxMultiTouches = 5;
    for (int k = 0; k < ChannelCount; ++k) {
        session.Frame.FCurrentChs[size_t(k)] = quint16(480 + k);
        session.Frame.FCurrentChsCalc[size_t(k)] = float(480 + k) * 3.0f / 500.0f;
    }
    if (drawing) {
        ApplyPreset(view.Scene(), TScenePreset::XYDrawing2D, false);
        fillFullBuffer(session.Frame, [&] { view.appendFrame(); });
    } else if (demo) {
        ApplyPreset(view.Scene(), TScenePreset::Minimum2D, false);
        view.Demo().Toggle(true);
        view.Scene().GestureDemo = true;
        view.Scene().ApplyViewDirection();
        view.Demo().Gesture(TDemoGesture::SwipeXPlus, TGestureDemo::Standard, TViewDirection::vdWest, false, 50, 0);
    } else if (basic2D) {
        ApplyPreset(view.Scene(), TScenePreset::Basic2D, false);
    } else {
        ApplyPreset(view.Scene(), TScenePreset::Basic3D, false);
    }
    session.Run.FIsStreaming = true;
    view.refresh();
    view.grabFramebuffer(); // first picture: shaders, atlas
    std::vector<double> ms;
    const bool readBack = state.range(1) == 1;
    const bool cold = state.range(1) == 2;
    for (auto _ : state) {
        if (cold) // the traces are drawn again from the whole buffer (as after a resize)
            view.Overlay().touchStrength = !view.Overlay().touchStrength;
        if (demo)
            view.Demo().Step(0.03);
        QElapsedTimer t;
        t.start();
        view.refresh();
        if (readBack) {
            const QImage img = view.grabFramebuffer();
            benchmark::DoNotOptimize(img.constBits());
        } else {
            view.paintNow();
        }
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

} // namespace

int main(int argc, char **argv)
{
    // The repaints need a display; without one only the model benchmarks run.
    std::unique_ptr<QApplication> app;
    if (qEnvironmentVariableIsSet("DISPLAY")) {
        app = std::make_unique<QApplication>(argc, argv);
        // mode 0: the paint into a picture; 1: grabbed as the tests do; 2 (drawing only): traces drawn anew.
        for (int mode : {0, 1}) {
            benchmark::RegisterBenchmark("BM_Repaint3DBasic", BM_Repaint)
                ->ArgNames({"xy", "mode"})
                ->Args({0, mode})
                ->Iterations(100)
                ->Unit(benchmark::kMillisecond);
        }
        for (int mode : {0, 1}) {
            benchmark::RegisterBenchmark("BM_Repaint2DBasic", BM_Repaint)
                ->ArgNames({"xy", "mode"})
                ->Args({3, mode})
                ->Iterations(100)
                ->Unit(benchmark::kMillisecond);
        }
        for (int mode : {0, 1}) {
            benchmark::RegisterBenchmark("BM_RepaintGestureDemo", BM_Repaint)
                ->ArgNames({"xy", "mode"})
                ->Args({2, mode})
                ->Iterations(100)
                ->Unit(benchmark::kMillisecond);
        }
        for (int mode : {0, 1, 2}) {
            benchmark::RegisterBenchmark("BM_Repaint2DXYDrawingFullBuffer", BM_Repaint)
                ->ArgNames({"xy", "mode"})
                ->Args({1, mode})
                ->Iterations(mode == 2 ? 20 : 100)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
