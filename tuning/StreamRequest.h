#pragma once
// The stream request: which register blocks the CT reads from the controller each cycle,
// built from the stream selection word, and where each block lands in the delivered frame.

#include "KvnTypes.h"

#include <QtGlobal>

class TRegisterAddressTable;

// Bits of the stream selection word.
namespace StreamSel {
constexpr quint16 XYData = 1u << 0;
constexpr quint16 ProxStatus = 1u << 1;
constexpr quint16 TouchStatus = 1u << 2;
constexpr quint16 SnapStatus = 1u << 3;
constexpr quint16 Gestures = 1u << 4;
constexpr quint16 Counts = 1u << 5;
constexpr quint16 References = 1u << 6;
constexpr quint16 Deltas = 1u << 7;
constexpr quint16 ALPCounts = 1u << 8;
constexpr quint16 ALPLTA = 1u << 9;
constexpr quint16 ALPProxStatus = 1u << 10;
} // namespace StreamSel

constexpr int MaxTouches = 5;
constexpr int TxCount = 15;
constexpr int RxCount = 10;
constexpr int ChannelCount = TxCount * RxCount;
constexpr int StreamHeaderLength = 3; // CT ID/status, counter, index before the payload
constexpr quint16 CommsWindowEnd = 0xEEEE;

struct TStreamRequest
{
    TKvnByteArray StreamBytes{}; // 4 bytes per entry: address high, low, length high, low
    int NoOfAdrChanges = 0;
    int StreamLength = 0;        // payload bytes of one frame
    quint16 Selection = 0;       // the selection word it was built from

    // Start indexes count the frame's header bytes; valid while the block is active.
    bool XYActive = false;
    int XYStartIndex = 0;
    bool ProxActive = false;
    int ProxStartIndex = 0;
    bool TouchActive = false;
    int TouchStartIndex = 0;
    bool SnapActive = false;
    int SnapStartIndex = 0;
    bool GesturesActive = false;
    bool CSActive = false;
    int CSStartIndex = 0;
    bool LTAActive = false;
    int LTAStartIndex = 0;
    bool DeltaActive = false;
    int DeltaStartIndex = 0;
    bool ALPProxStatusActive = false;
    int ALPProxStatusStartIndex = 0;
    bool ALPCSActive = false;
    int ALPCSStartIndex = 0;
    bool ALPLTAActive = false;
    int ALPLTAStartIndex = 0;

    int MaxMultiTouches = MaxTouches; // touch records in the XY block

    // Rebuilds the request from a selection word; maxMultiTouches is clamped to 0..5.
    void SetupStreaming(quint16 selection, int maxMultiTouches, const TRegisterAddressTable &adr);

    // Bytes of the set-up sent with the long-stream start.
    int SetupLength() const { return NoOfAdrChanges * 4; }
    // Frame size the CT layer delivers for this request (header included).
    int FrameSize() const { return StreamLength + StreamHeaderLength; }

private:
    int append(quint16 address, int length, int &n);
};
