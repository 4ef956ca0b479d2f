/*
 * Turns decoded frames into noise and signal figures for each channel and renders them as text,
 * CSV and JSON. StartNoise or StartSignal opens a phase, and AddFrame then feeds each frame into
 * the running statistics or the largest touched delta, depending on that phase. The two phases
 * keep separate figures, so a noise phase followed by a signal phase yields the SNR. Channel
 * derives one channel's result from the stored state on demand, and Summary, CellText, Csv and
 * ResultsBlob build on it, so they can be called in mid-phase and show what has been gathered so
 * far.
 */
#include "NoiseSnr.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

// Divides by N - 1, so fewer than two samples give 0 instead of a division by zero. The clamp
// keeps a negative rounding residue from turning into NaN. Counts 10, 12 and 14 leave Mean 12 and
// M2 8, hence sqrt(8 / 2) = 2.
double TRunningStats::Sd() const { return N > 1 ? std::sqrt(std::max(0.0, M2 / (N - 1))) : 0.0; }

// The array's own initialiser is all false, which would mean no channel takes part; the default is
// the opposite.
TNoiseSnr::TNoiseSnr() { m_inUse.fill(true); }

// A refused call returns before anything is reset, so the earlier figures and a running phase
// survive it. An accepted one leaves the signal figures alone, and they are then set against the
// new noise.
bool TNoiseSnr::StartNoise(int frames)
{
    if (frames < MinNoiseFrames)
        return false;
    m_counts.fill(TRunningStats());
    m_deltas.fill(TRunningStats());
    m_target = frames;
    m_used = m_excluded = m_skipped = 0;
    // Starts out true and can only be cleared during the phase, by the first usable frame that
    // comes without deltas.
    m_deltaNoise = true;
    m_phase = Phase::Noise;
    return true;
}

void TNoiseSnr::StartSignal()
{
    m_signal.fill(0);
    m_signalFrame.fill(0);
    m_touched.fill(false);
    m_signalFrames = 0;
    // The skip counter is shared by both phases, so it tells only about the latest one.
    m_skipped = 0;
    m_phase = Phase::Signal;
}

// Only the phase changes. The figures stay, and a noise phase stopped early still serves as the
// noise of an SNR.
void TNoiseSnr::Stop() { m_phase = Phase::Idle; }

// Resets by assigning a fresh object, which also covers members added later. The channel selection
// and the limit are settings rather than results, so they are carried across; any further setting
// has to be saved here too.
void TNoiseSnr::Clear()
{
    const auto inUse = m_inUse;
    const double limit = m_limit;
    *this = TNoiseSnr();
    m_inUse = inUse;
    m_limit = limit;
}

// Returns true only on the frame that ends a noise phase, whether the target was reached or too
// many frames were excluded; NoiseComplete tells the two apart. A signal phase has no end of its
// own and runs until Stop or the start of another phase.
bool TNoiseSnr::AddFrame(const TDecodedFrame &f, const TStreamRequest &req)
{
    if (m_phase == Phase::Noise) {
        // Without both status streams a touch could go unnoticed and be taken for noise. Such
        // frames count as skipped, not as excluded, so they affect neither the target nor the
        // warning share.
        if (!req.CSActive || !req.TouchActive || !req.ProxActive) {
            ++m_skipped;
            return false;
        }
        bool flagged = false;
        // One flagged channel excludes the whole frame for all channels, and channels not in use
        // are checked as well.
        for (int k = 0; k < ChannelCount && !flagged; ++k)
            flagged = f.FTouchBools[size_t(k)] || f.FProxBools[size_t(k)];
        if (flagged) {
            ++m_excluded;
            // A finger that stays would keep the phase from ever ending.
            if (m_excluded > m_target) {
                m_phase = Phase::Idle;
                return true;
            }
            return false;
        }
        // Latched: one usable frame without deltas drops the delta figures for the rest of the
        // phase. That is why m_used is also the right sample count for m_deltas below.
        m_deltaNoise = m_deltaNoise && req.DeltaActive;
        ++m_used;
        // All channels share the same sample count, so the division is done once per frame instead
        // of once per channel.
        const double invN = 1.0 / m_used;
        for (size_t k = 0; k < size_t(ChannelCount); ++k) {
            // Add does not touch N; it has to be set here, in step with invN, or Sd and PeakToPeak
            // would work from a stale count.
            m_counts[k].N = m_used;
            m_counts[k].Add(f.FCurrentChs[k], invN);
        }
        if (m_deltaNoise) {
            for (size_t k = 0; k < size_t(ChannelCount); ++k) {
                m_deltas[k].N = m_used;
                m_deltas[k].Add(f.FCurrentDeltas[k], invN);
            }
        }
        if (m_used >= m_target) {
            m_phase = Phase::Idle;
            return true;
        }
        return false;
    }
    if (m_phase == Phase::Signal) {
        // Counts and proximity are not needed here: the signal is a delta, and the touch status
        // says when it is valid.
        if (!req.DeltaActive || !req.TouchActive) {
            ++m_skipped;
            return false;
        }
        ++m_signalFrames;
        for (size_t k = 0; k < size_t(ChannelCount); ++k) {
            if (!f.FTouchBools[k])
                continue;
            const int delta = f.FCurrentDeltas[k];
            // The first touched frame is taken whatever its delta, so a delta of 0 or below is
            // recorded with its frame number instead of losing to the initial 0. Later only a
            // strictly larger delta replaces it, so on a tie the earliest frame is kept.
            if (!m_touched[k] || delta > m_signal[k]) {
                m_signal[k] = delta;
                m_signalFrame[k] = m_signalFrames;
            }
            m_touched[k] = true;
        }
    }
    return false;
}

bool TNoiseSnr::TooManyExcluded() const
{
    const int seen = NoiseFramesSeen();
    // The comparison is strict. With 500 frames used, 55 excluded make 55 against 55.5 and pass,
    // while 56 against 55.6 warn.
    return seen > 0 && m_excluded > ExcludedWarnShare * seen;
}

QString TNoiseSnr::ExcludedText() const
{
    if (m_excluded == 0)
        return QString();
    return QStringLiteral("%1 of %2 frames were left out (touch or proximity)").arg(m_excluded).arg(NoiseFramesSeen());
}

// Expects k from 0 to ChannelCount - 1; the index is not checked. Noise and signal are filled in
// for channels not in use too, but those get no SNR.
TChannelNoiseSnr TNoiseSnr::Channel(int k) const
{
    const size_t i = size_t(k);
    TChannelNoiseSnr c;
    c.InUse = m_inUse[i];
    const TRunningStats &n = m_counts[i];
    c.NoiseFrames = n.N;
    c.CountMean = n.Mean;
    c.CountPP = n.PeakToPeak();
    c.CountSd = n.Sd();
    // m_deltaNoise is true even before any noise phase has run, so the frame count must be checked
    // as well.
    c.DeltaNoise = m_deltaNoise && n.N > 0;
    if (c.DeltaNoise) {
        c.DeltaMean = m_deltas[i].Mean;
        c.DeltaPP = m_deltas[i].PeakToPeak();
        c.DeltaSd = m_deltas[i].Sd();
    }
    c.Touched = m_touched[i];
    c.Signal = m_signal[i];
    c.SignalFrame = m_signalFrame[i];
    // Without this guard a channel with no noise frames would have a peak-to-peak of 0 and show an
    // infinite SNR.
    c.HasSnr = c.InUse && c.Touched && n.N > 0;
    if (c.HasSnr) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        // A signal of 75 over a peak-to-peak of 6 gives 12.5. Noise of 0 gives infinity, which
        // passes any finite limit below.
        c.SnrPP = c.CountPP > 0 ? c.Signal / double(c.CountPP) : inf;
        c.SnrSd = c.CountSd > 0 ? c.Signal / c.CountSd : inf;
        c.Pass = c.SnrPP >= m_limit;
    }
    return c;
}

TNoiseSnrSummary TNoiseSnr::Summary() const
{
    TNoiseSnrSummary s;
    std::array<std::pair<double, int>, ChannelCount> snr{};
    int n = 0;
    for (int k = 0; k < ChannelCount; ++k) {
        if (!m_inUse[size_t(k)])
            continue;
        ++s.ChannelsInUse;
        const TChannelNoiseSnr c = Channel(k);
        if (!c.HasSnr) {
            // Counts every channel in use that lacks an SNR, so without noise frames even touched
            // channels land here.
            ++s.WithoutTouch;
            continue;
        }
        // The SNR comes first in the pair so that sorting orders by it, with the lower channel
        // index first on a tie.
        snr[size_t(n++)] = {c.SnrPP, k};
        if (!c.Pass)
            ++s.BelowLimit;
    }
    s.WithSnr = n;
    if (n == 0)
        return s;
    // Only the first n entries are filled; sorting the whole array would bring the zeroed rest to
    // the front as false minimums.
    std::sort(snr.begin(), snr.begin() + n);
    s.MinSnr = snr[0].first;
    // An even count averages the two middle values: 3, 4, 6 and 9 give (4 + 6) / 2 = 5.
    s.MedianSnr = n % 2 ? snr[size_t(n / 2)].first : (snr[size_t(n / 2 - 1)].first + snr[size_t(n / 2)].first) / 2;
    for (int i = 0; i < int(s.Worst.size()) && i < n; ++i)
        s.Worst[size_t(i)] = snr[size_t(i)].second;
    return s;
}

QString TNoiseSnr::CellText(int k) const
{
    const TChannelNoiseSnr c = Channel(k);
    const QString name = ChannelName(k) + QStringLiteral(": ");
    if (!c.InUse)
        return name + QStringLiteral("not in use");
    if (c.NoiseFrames == 0 && !c.Touched)
        return name + QStringLiteral("not measured");
    QStringList parts;
    if (c.HasSnr)
        parts << QStringLiteral("SNR ") + SnrText(c.SnrPP);
    else if (c.Touched)
        parts << QStringLiteral("no SNR (no noise measured)");
    else
        parts << QStringLiteral("no SNR (no touch)");
    if (c.NoiseFrames > 0)
        parts << QStringLiteral("noise %1").arg(c.CountPP);
    if (c.Touched)
        parts << QStringLiteral("signal %1").arg(c.Signal);
    if (c.HasSnr && !c.Pass)
        parts << QStringLiteral("below the limit");
    return name + parts.join(QStringLiteral(", "));
}

QString TNoiseSnr::ChannelName(int k) { return QStringLiteral("Tx%1 Rx%2").arg(k / RxCount).arg(k % RxCount); }

QString TNoiseSnr::SnrText(double snr)
{
    return std::isinf(snr) ? QStringLiteral("inf") : QString::number(snr, 'f', 1);
}

namespace {

// A value that rounds to zero is written "0.00", never "-0.00".
QString fixed(double v, int decimals)
{
    // Half a unit of the last decimal is the rounding border: with two decimals, -0.004 is below
    // 0.005 and becomes a plain 0.
    if (std::abs(v) < 0.5 * std::pow(10.0, -decimals))
        v = 0;
    return QString::number(v, 'f', decimals);
}

QString snrField(double v) { return std::isinf(v) ? QStringLiteral("inf") : fixed(v, 2); }

} // namespace

QByteArray TNoiseSnr::Csv(const TNoiseSnrHeader &h) const
{
    const TNoiseSnrSummary s = Summary();
    QString out;
    out += QStringLiteral("# Noise and SNR\n");
    out += QStringLiteral("# Controller: %1\n").arg(h.Controller);
    out += QStringLiteral("# Firmware: %1\n").arg(h.Firmware);
    out += QStringLiteral("# Settings version: %1\n").arg(h.SettingsVersion);
    out += QStringLiteral("# Time: %1\n").arg(h.Time.toUTC().toString(Qt::ISODate));
    out += QStringLiteral("# Limit: %1\n").arg(m_limit);
    out += QStringLiteral("# Noise frames: %1 used, %2 left out\n").arg(m_used).arg(m_excluded);
    out += QStringLiteral("# Signal frames: %1\n").arg(m_signalFrames);
    // With no SNR on any channel the minimum and median are left blank, since the 0 in the summary
    // would read as a measured value.
    out += QStringLiteral("# Channels with SNR: %1, below limit: %2, without touch: %3, min SNR: %4, median SNR: %5\n")
               .arg(s.WithSnr)
               .arg(s.BelowLimit)
               .arg(s.WithoutTouch)
               .arg(s.WithSnr ? SnrText(s.MinSnr) : QString())
               .arg(s.WithSnr ? SnrText(s.MedianSnr) : QString());
    out += QStringLiteral("channel,tx,rx,in_use,noise_frames,count_mean,count_pp,count_sd,delta_mean,delta_pp,delta_sd,"
                          "touched,signal,signal_frame,snr_pp,snr_sd,pass\n");
    for (int k = 0; k < ChannelCount; ++k) {
        const TChannelNoiseSnr c = Channel(k);
        QStringList f;
        f << QString::number(k) << QString::number(k / RxCount) << QString::number(k % RxCount)
          << (c.InUse ? QStringLiteral("yes") : QStringLiteral("no")) << QString::number(c.NoiseFrames);
        // Figures that were not measured become empty fields, not zeros. Each else branch must add
        // as many fields as its counterpart, or the later columns shift away from the 17 names in
        // the header line.
        if (c.NoiseFrames > 0)
            f << fixed(c.CountMean, 2) << QString::number(c.CountPP) << fixed(c.CountSd, 3);
        else
            f << QString() << QString() << QString();
        if (c.DeltaNoise)
            f << fixed(c.DeltaMean, 2) << QString::number(c.DeltaPP) << fixed(c.DeltaSd, 3);
        else
            f << QString() << QString() << QString();
        f << (c.Touched ? QStringLiteral("yes") : QStringLiteral("no"));
        if (c.Touched)
            f << QString::number(c.Signal) << QString::number(c.SignalFrame);
        else
            f << QString() << QString();
        if (c.HasSnr)
            f << snrField(c.SnrPP) << snrField(c.SnrSd) << (c.Pass ? QStringLiteral("yes") : QStringLiteral("no"));
        else
            f << QString() << QString() << QString();
        out += f.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return out.toUtf8();
}

QByteArray TNoiseSnr::ResultsBlob(const TNoiseSnrHeader &h) const
{
    const TNoiseSnrSummary s = Summary();
    // JSON has no infinity, so an infinite SNR is written as null. A missing key means something
    // else: that there was no SNR at all.
    auto number = [](double v) { return std::isinf(v) ? QJsonValue() : QJsonValue(v); };
    QJsonObject summary{{QStringLiteral("channelsInUse"), s.ChannelsInUse},
                        {QStringLiteral("withSnr"), s.WithSnr},
                        {QStringLiteral("withoutTouch"), s.WithoutTouch},
                        {QStringLiteral("belowLimit"), s.BelowLimit}};
    if (s.WithSnr) {
        summary.insert(QStringLiteral("minSnr"), number(s.MinSnr));
        summary.insert(QStringLiteral("medianSnr"), number(s.MedianSnr));
    }
    QJsonArray worst;
    for (int k : s.Worst)
        if (k >= 0)
            worst.append(ChannelName(k));
    summary.insert(QStringLiteral("worst"), worst);
    QJsonArray channels;
    for (int k = 0; k < ChannelCount; ++k) {
        const TChannelNoiseSnr c = Channel(k);
        // The count figures are written even without noise, as zeros; noiseFramesUsed in the root
        // object tells whether they were measured. Delta, signal and SNR keys appear only when
        // they have a value.
        QJsonObject o{{QStringLiteral("channel"), k},
                      {QStringLiteral("tx"), k / RxCount},
                      {QStringLiteral("rx"), k % RxCount},
                      {QStringLiteral("inUse"), c.InUse},
                      {QStringLiteral("countMean"), c.CountMean},
                      {QStringLiteral("countPP"), c.CountPP},
                      {QStringLiteral("countSd"), c.CountSd},
                      {QStringLiteral("touched"), c.Touched}};
        if (c.DeltaNoise) {
            o.insert(QStringLiteral("deltaMean"), c.DeltaMean);
            o.insert(QStringLiteral("deltaPP"), c.DeltaPP);
            o.insert(QStringLiteral("deltaSd"), c.DeltaSd);
        }
        if (c.Touched) {
            o.insert(QStringLiteral("signal"), c.Signal);
            o.insert(QStringLiteral("signalFrame"), c.SignalFrame);
        }
        if (c.HasSnr) {
            o.insert(QStringLiteral("snrPP"), number(c.SnrPP));
            o.insert(QStringLiteral("snrSd"), number(c.SnrSd));
            o.insert(QStringLiteral("pass"), c.Pass);
        }
        channels.append(o);
    }
    const QJsonObject root{{QStringLiteral("kind"), QStringLiteral("noise-snr")},
                           {QStringLiteral("controller"), h.Controller},
                           {QStringLiteral("firmware"), h.Firmware},
                           {QStringLiteral("settingsVersion"), h.SettingsVersion},
                           {QStringLiteral("time"), h.Time.toUTC().toString(Qt::ISODate)},
                           {QStringLiteral("limit"), m_limit},
                           {QStringLiteral("noiseFramesUsed"), m_used},
                           {QStringLiteral("noiseFramesExcluded"), m_excluded},
                           {QStringLiteral("signalFrames"), m_signalFrames},
                           {QStringLiteral("summary"), summary},
                           {QStringLiteral("channels"), channels}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}
