// The channel scene's per-frame work: Redraw over all 150 cells (colour, height, label text)
// with every stream on, and building the XY overlay from a full draw buffer. Counts heap
// allocations on the way: the per-frame scene update must make none.

#include <benchmark/benchmark.h>

#include "DrawBuffer.h"
#include "SceneModel.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_allocations{0};
} // namespace

void *operator new(std::size_t n)
{
    ++g_allocations;
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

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

void BM_OverlayFullBuffer(benchmark::State &state)
{
    TDecodedFrame f;
    TDrawBuffer buf;
    for (int i = 0; i < TDrawBuffer::WrapAt - 1; ++i) {
        for (size_t k = 0; k < 5; ++k) {
            f.PrevXPos[k] = f.XPos[k];
            f.PrevYPos[k] = f.YPos[k];
            f.XPos[k] = float((i + 37 * int(k)) % 760);
            f.YPos[k] = float((3 * i + 91 * int(k)) % 1000);
        }
        buf.Append(f, 5);
    }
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

} // namespace

BENCHMARK_MAIN();
