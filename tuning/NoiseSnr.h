#pragma once
// Noise and signal-to-noise of every channel from decoded stream frames. A noise phase keeps
// running statistics of the counts (and deltas) of frames without touch or proximity; a signal
// phase keeps each channel's largest delta while it reports touch. Memory is fixed whatever the
// number of frames: nothing of a frame is stored. Live frames and replayed ones are fed alike.

#include "FrameDecoder.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <limits>

// Running mean, standard deviation and range of one channel (Welford).
struct TRunningStats
{
    int N = 0;
    double Mean = 0;
    double M2 = 0;
    int Min = std::numeric_limits<int>::max();
    int Max = std::numeric_limits<int>::min();

    void Add(int x, double invN)
    {
        const double d = x - Mean;
        Mean += d * invN;
        M2 += d * (x - Mean);
        if (x < Min)
            Min = x;
        if (x > Max)
            Max = x;
    }
    int PeakToPeak() const { return N > 0 ? Max - Min : 0; }
    // Sample standard deviation (n - 1).
    double Sd() const;
};

// One channel's figures.
struct TChannelNoiseSnr
{
    bool InUse = true;     // inside the totals and switched on
    int NoiseFrames = 0;
    double CountMean = 0;
    int CountPP = 0;
    double CountSd = 0;
    bool DeltaNoise = false; // deltas were streamed through the whole noise phase
    double DeltaMean = 0;
    int DeltaPP = 0;
    double DeltaSd = 0;
    bool Touched = false;  // reported touch in the signal phase
    int Signal = 0;        // largest delta while in touch
    int SignalFrame = 0;   // signal-phase frame (from 1) where it was seen
    bool HasSnr = false;   // touched and a noise phase behind it
    double SnrPP = 0;      // signal / count peak-to-peak (infinite for a noise of 0)
    double SnrSd = 0;      // signal / count standard deviation
    bool Pass = false;     // HasSnr and SnrPP at or above the limit
};

struct TNoiseSnrSummary
{
    int ChannelsInUse = 0;
    int WithSnr = 0;
    int WithoutTouch = 0;    // in use, no SNR
    int BelowLimit = 0;
    double MinSnr = 0;       // of the channels with an SNR
    double MedianSnr = 0;
    std::array<int, 3> Worst{-1, -1, -1}; // channel indexes, lowest SNR first; -1 none
};

// What the CSV header says about the device.
struct TNoiseSnrHeader
{
    QString Controller;
    QString Firmware;
    QString SettingsVersion;
    QDateTime Time;
};

class TNoiseSnr
{
public:
    static constexpr int DefaultNoiseFrames = 500;
    static constexpr int MinNoiseFrames = 100;
    static constexpr double DefaultLimit = 5.0;
    // More left out than this share of the frames seen makes the noise phase warn.
    static constexpr double ExcludedWarnShare = 0.10;
    // Streams the measurement reads: counts and deltas, and the touch and proximity status
    // that say which frames to leave out and where a finger is.
    static constexpr quint16 NeededStreams =
        StreamSel::Counts | StreamSel::Deltas | StreamSel::TouchStatus | StreamSel::ProxStatus;
    static quint16 MissingStreams(quint16 selection) { return quint16(NeededStreams & ~selection); }

    enum class Phase { Idle, Noise, Signal };

    TNoiseSnr();

    double Limit() const { return m_limit; }
    void SetLimit(double limit) { m_limit = limit; }
    // Channels that take part (the others are shown as not in use); all by default.
    void SetChannelsInUse(const std::array<bool, ChannelCount> &inUse) { m_inUse = inUse; }
    bool InUse(int k) const { return m_inUse[size_t(k)]; }

    // Starts a noise phase of `frames` usable frames (at least MinNoiseFrames); the earlier
    // noise figures go. False when frames is too small.
    bool StartNoise(int frames);
    // Starts a signal phase; the earlier signal figures go, the noise figures stay.
    void StartSignal();
    void Stop();
    // Forgets everything.
    void Clear();

    // One decoded frame of a stream built from req. True when it ended the noise phase.
    bool AddFrame(const TDecodedFrame &f, const TStreamRequest &req);

    Phase CurrentPhase() const { return m_phase; }
    int NoiseTarget() const { return m_target; }
    int NoiseFramesUsed() const { return m_used; }
    int NoiseFramesExcluded() const { return m_excluded; }
    int NoiseFramesSeen() const { return m_used + m_excluded; }
    // Frames that could not be read (counts or status not streamed).
    int FramesSkipped() const { return m_skipped; }
    int SignalFrames() const { return m_signalFrames; }
    bool HaveNoise() const { return m_used > 0; }
    bool NoiseComplete() const { return m_target > 0 && m_used >= m_target; }
    bool TooManyExcluded() const;
    // "37 of 537 frames were left out (touch or proximity)"; empty when none was.
    QString ExcludedText() const;

    TChannelNoiseSnr Channel(int k) const;
    TNoiseSnrSummary Summary() const;

    // One row per channel with every figure, after a header of '#' lines.
    QByteArray Csv(const TNoiseSnrHeader &header) const;
    // The results as one compact JSON document (for a capture's events and the command line).
    QByteArray ResultsBlob(const TNoiseSnrHeader &header) const;
    // What a screen reader says about a channel: "Tx3 Rx7: SNR 12.4, noise 6, signal 74"
    // (noise: count peak-to-peak), "Tx3 Rx7: no SNR (no touch), noise 6", "...: not in use".
    QString CellText(int k) const;
    // "Tx3 Rx7" for channel index k.
    static QString ChannelName(int k);
    // "12.4", "inf" for an infinite SNR.
    static QString SnrText(double snr);

private:
    Phase m_phase = Phase::Idle;
    double m_limit = DefaultLimit;
    int m_target = 0;
    int m_used = 0;
    int m_excluded = 0;
    int m_skipped = 0;
    int m_signalFrames = 0;
    bool m_deltaNoise = true;
    std::array<bool, ChannelCount> m_inUse{};
    std::array<TRunningStats, ChannelCount> m_counts{};
    std::array<TRunningStats, ChannelCount> m_deltas{};
    std::array<int, ChannelCount> m_signal{};
    std::array<int, ChannelCount> m_signalFrame{};
    std::array<bool, ChannelCount> m_touched{};
};
