// Stream reception cost: one report through the list's handler (counter check, reassembly,
// delivery), and a whole 676-byte long-stream frame (22 reports).

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <vector>

#include "FakeHidBackend.h"
#include "KorvanDevList.h"
#include "KorvanHIDTool.h"

namespace {

// Wires a fake backend with one CT to a device list and a streaming tool, so reports can be pushed
// in by hand. Members are destroyed in reverse order: the tool goes before the list it was given,
// and both before the backend they sit on. Keep that order.
struct Rig
{
    FakeHidBackend backend;
    FakeCt *ct;
    std::unique_ptr<TKorvanDevList> list;
    std::unique_ptr<TKorvanHidTool> tool;
    TKorvanHidDevice *device;
    quint64 delivered = 0;
    quint64 bytes = 0;

    Rig()
    {
        ct = backend.addCt(QStringLiteral("B1"), false);
        ct->ctId = 1;
        list = std::make_unique<TKorvanDevList>(nullptr, &backend);
        tool = std::make_unique<TKorvanHidTool>();
        tool->setKorvanDevList(list.get());
        // The callback captures this, so a Rig must stay where it was built. It also reads
        // data[size - 1], which needs a size of at least 1.
        tool->OnStreaming = [this](quint16 size, quint8, const quint8 *data) {
            ++delivered;
            bytes += size;
            benchmark::DoNotOptimize(data[size - 1]);
        };
        device = list->HidDevices().Object[0];
    }

    // Report data without the report-ID byte, as the reader hands it over.
    std::vector<quint8> report(quint8 counter, quint8 lengthOrIndex, int payload) const
    {
        const QByteArray r = ct->streamReport(counter, lengthOrIndex, QByteArray(payload, '\x5A'));
        return std::vector<quint8>(r.begin() + 1, r.end());
    }
};

void BM_NormalReport(benchmark::State &state)
{
    Rig rig;
    TKvnByteArray setup{};
    if (rig.tool->StartStreaming(4, setup) != kvnOK) {
        state.SkipWithError("stream start failed");
        return;
    }
    std::vector<std::vector<quint8>> reports;
    // Built before timing starts, one report for each value of the 8-bit counter. Masking the
    // index with 0xFF replays them without a gap: after counter 255 comes report 0 with counter 0.
    for (int c = 0; c < 256; ++c)
        reports.push_back(rig.report(quint8(c), 20, 20));
    size_t i = 0;
    for (auto _ : state) {
        const auto &r = reports[i++ & 0xFF];
        rig.list->CallOnDataEvent(rig.device, 0, r.data(), quint16(r.size()));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames"] = double(rig.delivered);
}
BENCHMARK(BM_NormalReport);

void BM_LongFrame676(benchmark::State &state)
{
    Rig rig;
    TKvnByteArray setup{};
    quint32 version = 0;
    rig.tool->GetCTFWVersion(version);
    rig.tool->SetLongStreamingLength(676);
    if (rig.tool->StartLongStreaming(setup) != kvnOK) {
        state.SkipWithError("stream start failed");
        return;
    }
    // 256 frames of 22 reports each, counters 0..255.
    std::vector<std::vector<quint8>> reports;
    // All 22 reports of a frame share its counter and differ in index: 21 reports of 32 bytes plus
    // a last one of 4 make 676.
    for (int c = 0; c < 256; ++c)
        for (int i = 0; i <= 21; ++i)
            reports.push_back(rig.report(quint8(c), quint8(i), i == 21 ? 4 : 32));
    size_t frame = 0;
    for (auto _ : state) {
        // Frames lie back to back, so frame 3 starts at report 66; after frame 255 the mask
        // returns to 0.
        const size_t base = (frame++ & 0xFF) * 22;
        for (size_t i = 0; i < 22; ++i) {
            const auto &r = reports[base + i];
            rig.list->CallOnDataEvent(rig.device, 0, r.data(), quint16(r.size()));
        }
    }
    state.SetItemsProcessed(state.iterations() * 22);
    state.counters["frames"] = double(rig.delivered);
    // Inverting the rate gives seconds per report: 22000 reports in 0.011 s yield 5e-7, which is
    // 500 ns.
    state.counters["ns_per_report"] = benchmark::Counter(double(state.iterations() * 22),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LongFrame676);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so anything left over ends the run with
    // exit code 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
