// Output reports into the simulated CT (its command handling), then the time that lets it
// answer and stream. The input is cut into 65-byte reports, report ID first.
#include "FuzzSupport.h"
#include "SimCT.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::app();
    // Made once (it loads the memory map); each input starts as after plugging in (its flash
    // keeps what earlier inputs programmed).
    static SimCT &ct = [] () -> SimCT & {
        SimCTModel model;
        SimCTModel::byName(QStringLiteral("LK250"), &model);
        return *new SimCT(model, QStringLiteral("CT0001"), Fuzz::memoryMapPath());
    }();
    ct.resetState();
    static qint64 now = 0;
    for (size_t at = 0; at < size; at += SimCT::ReportLength) {
        const size_t n = std::min(size_t(SimCT::ReportLength), size - at);
        ct.handleOutputReport(QByteArray(reinterpret_cast<const char *>(data + at), qsizetype(n)));
        now += 5;
        ct.tick(now);
    }
    return 0;
}
