/*
 * Turns a stream selection word into the list of register reads for each cycle and records where
 * every selected block starts in the frame. SetupStreaming goes through the blocks in a fixed
 * order, and append adds one address and length entry per selected block. One running byte count
 * yields both the start indexes and StreamLength.
 */
#include "StreamRequest.h"

#include "RegisterAddresses.h"

#include <algorithm>

namespace {
constexpr int StatusBlockLength = 30;   // one word per Tx row
constexpr int ChannelBlockLength = 300; // one word per channel
constexpr int ALPCountsLength = 22;     // integrated count and ten individual counts
constexpr int ALPLTALength = 2;
} // namespace

// n is the payload length so far: the block starts there, shifted by the header, and n then moves
// past it. With only ProxStatus and Counts selected, ProxStartIndex is 3 and CSStartIndex 33.
int TStreamRequest::append(quint16 address, int length, int &n)
{
    quint8 *entry = StreamBytes.data() + 4 * NoOfAdrChanges;
    entry[0] = quint8(address >> 8);
    entry[1] = quint8(address);
    entry[2] = quint8(length >> 8);
    entry[3] = quint8(length);
    ++NoOfAdrChanges;
    const int start = n + StreamHeaderLength;
    n += length;
    return start;
}

void TStreamRequest::SetupStreaming(quint16 selection, int maxMultiTouches, const TRegisterAddressTable &adr)
{
    StreamBytes.fill(0);
    Selection = selection;
    NoOfAdrChanges = 0;
    MaxMultiTouches = std::clamp(maxMultiTouches, 0, MaxTouches);
    int n = 0;

    // Blocks lie back to back in call order, which is not bit order: ALPProxStatus precedes
    // ALPCounts. An unselected block keeps its old start index, so check its active flag first.
    auto block = [&](quint16 bit, bool &active, int &start, quint16 address, int length) {
        active = (selection & bit) != 0;
        if (active)
            start = append(address, length, n);
    };
    block(StreamSel::XYData, XYActive, XYStartIndex, adr.adr_MaxTouchLocation,
          adr.const_len_XYDadta + adr.len_XYData * MaxMultiTouches);
    block(StreamSel::ProxStatus, ProxActive, ProxStartIndex, adr.adr_ProxStatusStart, StatusBlockLength);
    block(StreamSel::TouchStatus, TouchActive, TouchStartIndex, adr.adr_TouchStatusStart, StatusBlockLength);
    block(StreamSel::SnapStatus, SnapActive, SnapStartIndex, adr.adr_SnapStatusStart, StatusBlockLength);
    // Gestures only set a flag; they add no entry and no bytes.
    GesturesActive = (selection & StreamSel::Gestures) != 0;
    block(StreamSel::Counts, CSActive, CSStartIndex, adr.adr_CountStart, ChannelBlockLength);
    block(StreamSel::References, LTAActive, LTAStartIndex, adr.adr_ReferenceStart, ChannelBlockLength);
    block(StreamSel::Deltas, DeltaActive, DeltaStartIndex, adr.adr_DeltaStart, ChannelBlockLength);
    block(StreamSel::ALPProxStatus, ALPProxStatusActive, ALPProxStatusStartIndex, quint16(adr.adr_LP_ProxStatus + 1), 1);
    block(StreamSel::ALPCounts, ALPCSActive, ALPCSStartIndex, adr.adr_LPIntegratedCount, ALPCountsLength);
    block(StreamSel::ALPLTA, ALPLTAActive, ALPLTAStartIndex, adr.adr_LPLTAStart, ALPLTALength);

    // The byte read at 0xEEEE closes the controller's communication window each cycle.
    append(CommsWindowEnd, 1, n);
    StreamLength = n;
}
