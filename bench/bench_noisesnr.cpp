// The noise and SNR measurement's cost per decoded frame for all 150 channels: the noise phase
// (counts and deltas into running statistics, the touch/prox check) and the signal phase.
// Allocations are counted: there must be none, whatever the number of noise frames, so the
// memory stays that of the object itself (its size is reported).

#include <benchmark/benchmark.h>

#include "AllocCounter.h"

#include "NoiseSnr.h"

#include <array>
#include <memory>

namespace {

TStreamRequest request()
{
    TStreamRequest r;
    r.CSActive = r.DeltaActive = r.TouchActive = r.ProxActive = true;
    return r;
}

// A few different frames so that the statistics see changing values.
std::array<TDecodedFrame, 8> frames()
{
    std::array<TDecodedFrame, 8> out{};
    for (size_t i = 0; i < out.size(); ++i)
        for (size_t k = 0; k < size_t(ChannelCount); ++k) {
            out[i].FCurrentChs[k] = quint16(500 + (k * 7 + i * 13) % 9);
            out[i].FCurrentDeltas[k] = qint16((k * 5 + i * 11) % 9 - 4);
        }
    return out;
}

void BM_NoisePhase(benchmark::State &state)
{
    const int n = int(state.range(0));
    auto m = std::make_unique<TNoiseSnr>();
    const auto f = frames();
    const TStreamRequest req = request();
    m->StartNoise(n);
    const long before = g_allocations;
    size_t i = 0;
    for (auto _ : state) {
        if (m->AddFrame(f[i++ & 7], req))
            m->StartNoise(n); // a phase of n frames ended: the next one
        benchmark::DoNotOptimize(m->NoiseFramesUsed());
    }
    state.counters["allocs/frame"] = double(g_allocations - before) / double(state.iterations());
    state.counters["object bytes"] = double(sizeof(TNoiseSnr));
}
BENCHMARK(BM_NoisePhase)->Arg(100)->Arg(500)->Arg(100000)->Arg(10000000);

void BM_SignalPhase(benchmark::State &state)
{
    auto m = std::make_unique<TNoiseSnr>();
    auto f = frames();
    for (size_t i = 0; i < f.size(); ++i)
        for (size_t k = i * 9; k < i * 9 + 9; ++k) // a finger's 3 x 3 channels in touch
            f[i].FTouchBools[k] = true;
    const TStreamRequest req = request();
    m->StartSignal();
    const long before = g_allocations;
    size_t i = 0;
    for (auto _ : state) {
        m->AddFrame(f[i++ & 7], req);
        benchmark::DoNotOptimize(m->SignalFrames());
    }
    state.counters["allocs/frame"] = double(g_allocations - before) / double(state.iterations());
}
BENCHMARK(BM_SignalPhase);

// What the window reads at each refresh: every channel's figures and the summary.
void BM_SummaryAndCells(benchmark::State &state)
{
    auto m = std::make_unique<TNoiseSnr>();
    const auto f = frames();
    const TStreamRequest req = request();
    m->StartNoise(100);
    for (int i = 0; i < 100; ++i)
        m->AddFrame(f[size_t(i) & 7], req);
    for (auto _ : state) {
        double sum = 0;
        for (int k = 0; k < ChannelCount; ++k)
            sum += m->Channel(k).CountSd;
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(m->Summary().MedianSnr);
    }
}
BENCHMARK(BM_SummaryAndCells);

} // namespace

BENCHMARK_MAIN();
