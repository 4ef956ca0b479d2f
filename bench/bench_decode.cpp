// One stream frame through the debug tool's hot path: decoding a full 1062-byte frame (every
// block, five touches) and evaluating it. Counts heap allocations on the way: there must be none.

#include <benchmark/benchmark.h>

#include "AllocCounter.h"

#include "FrameDecoder.h"
#include "FrameEvaluator.h"
#include "RegisterAddresses.h"

#include <QCoreApplication>

#include <vector>

namespace {

struct Rig
{
    TRegisterAddressTable adr;
    TStreamRequest request;
    std::vector<quint8> frame;
    TDecodedFrame decoded;

    Rig()
    {
        adr.adr_MaxTouchLocation = 0x0100;
        adr.adr_ProxStatusStart = 0x0200;
        adr.adr_TouchStatusStart = 0x0220;
        adr.adr_SnapStatusStart = 0x0240;
        adr.adr_CountStart = 0x0300;
        adr.adr_ReferenceStart = 0x0500;
        adr.adr_DeltaStart = 0x0700;
        adr.adr_LP_ProxStatus = 0x0900;
        adr.adr_LPIntegratedCount = 0x0910;
        adr.adr_LPLTAStart = 0x0930;
        request.SetupStreaming(0x07FF, 5, adr);
        frame.resize(size_t(request.FrameSize()));
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = quint8(i * 37);
        frame[0] = 0x0F;
        const int xy = request.XYStartIndex;
        frame[size_t(xy + 2)] = 0; // no gesture events: the steady stream
        frame[size_t(xy + 3)] = 0;
        frame[size_t(xy + 6)] = 2;
    }
};

void BM_DecodeFullFrame(benchmark::State &state)
{
    Rig rig;
    const TDecodeParams params{768, 1024, 500};
    const long before = g_allocations;
    for (auto _ : state) {
        DecodeFrame(rig.frame.data(), int(rig.frame.size()), rig.request, params, rig.decoded);
        benchmark::DoNotOptimize(rig.decoded.FCurrentDeltasCalc[149]);
    }
    state.counters["allocs/frame"] = double(g_allocations - before) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rig.frame.size()));
}
BENCHMARK(BM_DecodeFullFrame);

void BM_DecodeAndEvaluate(benchmark::State &state)
{
    Rig rig;
    TFrameEvaluator evaluator;
    const TDecodeParams params{768, 1024, 500};
    // Warm the timers once: their first start may allocate inside Qt.
    DecodeFrame(rig.frame.data(), int(rig.frame.size()), rig.request, params, rig.decoded);
    evaluator.ProcessFrame(rig.decoded, true);
    const long before = g_allocations;
    for (auto _ : state) {
        DecodeFrame(rig.frame.data(), int(rig.frame.size()), rig.request, params, rig.decoded);
        evaluator.ProcessFrame(rig.decoded, true);
        benchmark::DoNotOptimize(evaluator.indications().Mode);
    }
    state.counters["allocs/frame"] = double(g_allocations - before) / double(state.iterations());
}
BENCHMARK(BM_DecodeAndEvaluate);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the evaluator's timers need an application
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
