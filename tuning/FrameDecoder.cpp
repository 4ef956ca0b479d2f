/*
 * Turns one raw stream frame into the fields of a TDecodedFrame. DecodeFrame checks the length,
 * then runs the XY, channel and ALP steps, which read at the start indexes held in the request.
 * Those indexes count from the first byte of the frame, so the request must be the one the stream
 * was built from. The same output object is passed in for each frame, because previous values and
 * the running cursor carry over in it.
 */
#include "FrameDecoder.h"

#include <algorithm>

namespace {

// High byte first: 0x01, 0x2C gives 300. Callers cast to qint16 where the value is signed, so
// 0xFF, 0xFE becomes -2.
quint16 word(const quint8 *p) { return quint16((p[0] << 8) | p[1]); }

void decodeXY(const quint8 *data, const TStreamRequest &req, const TDecodeParams &params, TDecodedFrame &f)
{
    const quint8 *p = data + req.XYStartIndex;
    // Must run before NoOfTouches is overwritten below, or the previous count is lost.
    f.PrevNoOfTouches = f.NoOfTouches;
    f.MaxTouchLocation = p[0];
    f.PrevCycleTime = p[1];
    f.GestureEvents0 = p[2];
    f.GestureEvents1 = p[3];
    f.InfoByte0 = p[4];
    f.InfoByte1 = p[5];
    f.NoOfTouches = p[6];
    f.RelXPos = qint16(word(p + 7));
    f.RelYPos = qint16(word(p + 9));
    f.FZoom = req.GesturesActive && (f.GestureEvents1 & 0x02);
    f.FScroll = req.GesturesActive && (f.GestureEvents1 & 0x01);
    if (!f.FZoom && !f.FScroll && f.NoOfTouches == 1) {
        // The inner max keeps the upper bound at 0 or more; std::clamp is undefined when the upper
        // bound is below the lower.
        f.RelXCur = std::clamp(f.RelXCur + f.RelXPos, 0, std::max(0, params.XResolution));
        f.RelYCur = std::clamp(f.RelYCur + f.RelYPos, 0, std::max(0, params.YResolution));
    }

    for (int i = 0; i < req.MaxMultiTouches; ++i) {
        const quint8 *q = p + 11 + 7 * i;
        const size_t t = size_t(i);
        f.PrevXPos[t] = f.XPos[t];
        f.PrevYPos[t] = f.YPos[t];
        f.PrevTouchStrength[t] = f.TouchStrength[t];
        f.XPos[t] = word(q);
        f.YPos[t] = word(q + 2);
        f.TouchStrength[t] = word(q + 4);
        f.Area[t] = q[6];
        // The maximum only grows, with 100 to spare: from 500 a strength of 501 raises it to 601,
        // and 560 then leaves it alone.
        if (f.TouchStrength[t] > f.TSMax)
            f.TSMax = f.TouchStrength[t] + 100;
    }
}

void decodeStatus(const quint8 *data, bool active, int start, quint16 &value, std::array<bool, ChannelCount> &bits,
                  std::array<bool, ChannelCount> &prev, int row)
{
    if (!active)
        return;
    // Each row overwrites value, so after the channel loop it holds the word of the last row. Bit
    // c belongs to column c.
    value = word(data + start + 2 * row);
    for (int c = 0; c < RxCount; ++c) {
        const size_t k = size_t(row * RxCount + c);
        prev[k] = bits[k];
        bits[k] = (value >> c) & 1u;
    }
}

void decodeChannels(const quint8 *data, const TStreamRequest &req, const TDecodeParams &params, TDecodedFrame &f)
{
    for (int r = 0; r < TxCount; ++r) {
        for (int c = 0; c < RxCount; ++c) {
            const size_t k = size_t(r * RxCount + c);
            // A row takes 20 bytes, ten words of two: row 3, column 4 lies 68 bytes into the
            // block.
            const int offset = 20 * r + 2 * c;
            if (req.CSActive) {
                f.FCurrentChs[k] = word(data + req.CSStartIndex + offset);
                f.FCurrentChsCalc[k] = ScaledHeight(f.FCurrentChs[k], params.TrackpadTarget);
            }
            if (req.LTAActive) {
                f.FCurrentLTAs[k] = word(data + req.LTAStartIndex + offset);
                f.FCurrentLTAsCalc[k] = ScaledHeight(f.FCurrentLTAs[k], params.TrackpadTarget);
            }
            if (req.DeltaActive) {
                f.FCurrentDeltas[k] = qint16(word(data + req.DeltaStartIndex + offset));
                f.FCurrentDeltasCalc[k] = float(f.FCurrentDeltas[k]) * 0.01f;
            }
        }
        decodeStatus(data, req.ProxActive, req.ProxStartIndex, f.ProxValue, f.FProxBools, f.FPrevProxBools, r);
        decodeStatus(data, req.TouchActive, req.TouchStartIndex, f.TouchValue, f.FTouchBools, f.FPrevTouchBools, r);
        decodeStatus(data, req.SnapActive, req.SnapStartIndex, f.SnapValue, f.FSnapBools, f.FPrevSnapBools, r);
    }
}

void decodeALP(const quint8 *data, const TStreamRequest &req, TDecodedFrame &f)
{
    if (req.ALPProxStatusActive)
        f.ALPProxBits = data[req.ALPProxStatusStartIndex];
    if (req.ALPCSActive) {
        f.ALPCount = word(data + req.ALPCSStartIndex);
        for (int m = 0; m < 10; ++m)
            f.ALPIndividualCounts[size_t(m)] = word(data + req.ALPCSStartIndex + 2 + 2 * m);
    }
    if (req.ALPLTAActive)
        f.ALPLTAs[0] = word(data + req.ALPLTAStartIndex);
}

} // namespace

TDecodedFrame::TDecodedFrame()
{
    // Zero is a valid coordinate, so without this TouchPresent would report touches before the
    // first XY block arrives.
    XPos.fill(NoTouch);
    YPos.fill(NoTouch);
    PrevXPos.fill(NoTouch);
    PrevYPos.fill(NoTouch);
}

float ScaledHeight(quint16 value, int trackpadTarget)
{
    return trackpadTarget > 0 ? float(value) * 3.0f / float(trackpadTarget) : 0.0f;
}

bool DecodeFrame(const quint8 *data, int size, const TStreamRequest &req, const TDecodeParams &params,
                 TDecodedFrame &out)
{
    // The only bounds check; the decoders below index freely and rely on it.
    if (!data || req.StreamLength <= 0 || size < req.FrameSize())
        return false;
    if (req.XYActive)
        decodeXY(data, req, params, out);
    decodeChannels(data, req, params, out);
    decodeALP(data, req, out);
    return true;
}
