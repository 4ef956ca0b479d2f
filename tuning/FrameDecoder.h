#pragma once
// One stream frame decoded into the values the windows, the evaluation and the data log
// read. A single pass with fixed offsets that allocates nothing; lengths are checked first.

#include "StreamRequest.h"

#include <array>

constexpr quint16 NoTouch = 65535;

struct TDecodeParams
{
    int XResolution = 0;
    int YResolution = 0;
    int TrackpadTarget = 0; // ATI target: the scale of the count and reference heights
};

struct TDecodedFrame
{
    // XY header.
    quint8 MaxTouchLocation = 0xFF;
    quint8 PrevCycleTime = 0;
    quint8 GestureEvents0 = 0;
    quint8 GestureEvents1 = 0;
    quint8 InfoByte0 = 0;
    quint8 InfoByte1 = 0;
    quint8 NoOfTouches = 0;
    quint8 PrevNoOfTouches = 0;
    qint16 RelXPos = 0;
    qint16 RelYPos = 0;
    int RelXCur = 0; // clamped to 0..XResolution
    int RelYCur = 0;
    bool FZoom = false;
    bool FScroll = false;

    // Touch records.
    std::array<float, MaxTouches> XPos{};
    std::array<float, MaxTouches> YPos{};
    std::array<float, MaxTouches> PrevXPos{};
    std::array<float, MaxTouches> PrevYPos{};
    std::array<int, MaxTouches> TouchStrength{};
    std::array<int, MaxTouches> PrevTouchStrength{};
    std::array<int, MaxTouches> Area{};
    int TSMax = 0;

    // Channels, index row (Tx) x 10 + column (Rx).
    std::array<quint16, ChannelCount> FCurrentChs{};
    std::array<quint16, ChannelCount> FCurrentLTAs{};
    std::array<qint16, ChannelCount> FCurrentDeltas{};
    std::array<float, ChannelCount> FCurrentChsCalc{};
    std::array<float, ChannelCount> FCurrentLTAsCalc{};
    std::array<float, ChannelCount> FCurrentDeltasCalc{};
    quint16 ProxValue = 0;
    quint16 TouchValue = 0;
    quint16 SnapValue = 0;
    std::array<bool, ChannelCount> FProxBools{};
    std::array<bool, ChannelCount> FTouchBools{};
    std::array<bool, ChannelCount> FSnapBools{};
    std::array<bool, ChannelCount> FPrevProxBools{};
    std::array<bool, ChannelCount> FPrevTouchBools{};
    std::array<bool, ChannelCount> FPrevSnapBools{};

    // ALP channel.
    quint8 ALPProxBits = 0;
    int ALPCount = 0;
    std::array<int, 10> ALPIndividualCounts{};
    std::array<int, 1> ALPLTAs{};

    TDecodedFrame();

    bool TouchPresent(int i) const { return XPos[size_t(i)] < NoTouch && YPos[size_t(i)] < NoTouch; }
};

// Decodes the frame (header bytes 0..2, payload from byte 3) of a stream built from req into
// out. Blocks that are not streamed keep their last values. False, and out untouched, when the
// frame is shorter than the request says.
bool DecodeFrame(const quint8 *data, int size, const TStreamRequest &req, const TDecodeParams &params,
                 TDecodedFrame &out);

// Height of a count or reference in the scene; 0 while the ATI target is 0.
float ScaledHeight(quint16 value, int trackpadTarget);
