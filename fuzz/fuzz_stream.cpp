// A sequence of stream reports through the reassembly, as the CT list feeds them. The first
// bytes choose the stream kind and the announced long-stream lengths; the rest is cut into
// 64-byte reports.
#include "FuzzSupport.h"
#include "StreamAssembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::app();
    if (size < 5)
        return 0;
    TStreamAssembler assembler;
    const bool isLong = data[0] & 1;
    if (isLong) {
        assembler.announceLong(quint16(data[1] | data[2] << 8), quint16(data[3] | data[4] << 8));
        assembler.begin(skLong, data[0] >> 1 & 3);
    } else {
        assembler.begin(skNormal);
    }
    constexpr size_t Report = 64;
    for (size_t at = 5; at < size; at += Report) {
        const size_t n = std::min(Report, size - at);
        assembler.feed(data + at, int(n));
    }
    return 0;
}
