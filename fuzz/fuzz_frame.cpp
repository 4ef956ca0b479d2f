// A delivered frame through the decoder and the evaluation, for a stream selection taken
// from the input's first two bytes (as the engineering page can set any of them).
#include "FrameDecoder.h"
#include "FrameEvaluator.h"
#include "FuzzSupport.h"
#include "MemoryMap.h"
#include "RegisterAddresses.h"
#include "StreamRequest.h"

namespace {
const TRegisterAddressTable &addresses()
{
    static TRegisterAddressTable *adr = [] {
        auto *a = new TRegisterAddressTable;
        TMemoryMap map;
        if (!map.LoadMemoryMap(Fuzz::memoryMapPath()) || !a->LookupRegisterAddresses(map))
            qFatal("fuzz_frame: the memory map does not load");
        return a;
    }();
    return *adr;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::app();
    if (size < 4)
        return 0;
    TStreamRequest req;
    req.SetupStreaming(quint16(data[0] | data[1] << 8), data[2] % 7, addresses());
    TDecodeParams params;
    params.XResolution = 768;
    params.YResolution = 1024;
    params.TrackpadTarget = data[3];
    static TDecodedFrame frame;
    static TFrameEvaluator evaluator;
    if (DecodeFrame(data + 4, int(size - 4), req, params, frame))
        evaluator.ProcessFrame(frame, req.GesturesActive);
    return 0;
}
