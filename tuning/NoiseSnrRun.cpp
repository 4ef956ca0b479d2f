/*
 * Drives a noise and SNR measurement from a live tuning session. Both start methods go through
 * prepare, which requires a running stream, offers to switch on missing streaming options and
 * takes over the channel selection, before Measurement opens its phase. From then on the session's
 * frameDecoded signal brings each frame to the frame slot, which feeds Measurement and reports
 * through the status, phaseChanged and progress signals. The results can be saved as CSV with a
 * header taken from the session.
 */
#include "NoiseSnrRun.h"

#include "Dialogs.h"
#include "TuningSession.h"

#include <QSaveFile>

namespace {

// The streaming options as the settings window names them.
const struct
{
    // One bit of the MissingStreams mask; the table ties it to the settings field that enables it
    // and to the caption shown in the question.
    quint16 bit;
    const char16_t *field;
    const char *caption;
} StreamFields[] = {
    {StreamSel::Counts, u"Stream.CountValues", "Count Values"},
    {StreamSel::Deltas, u"Stream.DeltaValues", "Delta (Count - Reference)"},
    {StreamSel::TouchStatus, u"Stream.TouchStatus", "Touch Status"},
    {StreamSel::ProxStatus, u"Stream.ProxStatus", "Prox Status"},
};

} // namespace

TNoiseSnrRun::TNoiseSnrRun(TTuningSession &session, QObject *parent) : QObject(parent), m_session(session)
{
    // Connected for the object's whole life; the slot itself ignores frames while no phase is
    // running.
    connect(&m_session, &TTuningSession::frameDecoded, this, &TNoiseSnrRun::frame);
}

quint16 TNoiseSnrRun::MissingStreams() const
{
    quint16 streamed = 0;
    // Reads the request of the stream rather than the settings model, which may hold edits not yet
    // applied.
    const TStreamRequest &r = m_session.Request;
    streamed |= r.CSActive ? StreamSel::Counts : 0;
    streamed |= r.DeltaActive ? StreamSel::Deltas : 0;
    streamed |= r.TouchActive ? StreamSel::TouchStatus : 0;
    streamed |= r.ProxActive ? StreamSel::ProxStatus : 0;
    return TNoiseSnr::MissingStreams(streamed);
}

// Any result but Started leaves Measurement untouched, so earlier figures survive a refusal.
TNoiseSnrRun::TStart TNoiseSnrRun::prepare(QWidget *dialogParent)
{
    if (!m_session.Run.FIsStreaming || m_session.Run.FIsPaused || m_session.Starting())
        return TStart::NotStreaming;
    const quint16 missing = MissingStreams();
    if (missing) {
        QStringList names;
        for (const auto &s : StreamFields)
            if (missing & s.bit)
                names << QString::fromLatin1(s.caption);
        const auto answer = IDialogs::current().ask(
            dialogParent, QStringLiteral("Noise and SNR"),
            QStringLiteral("The measurement needs these streaming options: %1.\nDo you want to enable these streaming options?")
                .arg(names.join(QStringLiteral(", "))),
            IDialogs::Yes | IDialogs::No);
        if (answer != IDialogs::Yes)
            return TStart::Declined;
        TSettingsModel &settings = m_session.Settings;
        for (const auto &s : StreamFields)
            if (missing & s.bit)
                settings.SetField(s.field, 1);
        // The fields must be set first, because FCurSetup has to carry the new options to the
        // device. Only after this succeeds may the model record the setup as the device's own.
        if (!m_session.Groups.ApplyStreamSetup(settings.FCurSetup()))
            return TStart::StreamFailed;
        // Streamed from now on: the settings window has nothing left to apply for it.
        settings.SetFromDevice(TSettingsArray::Setup, settings.Current(TSettingsArray::Setup));
    }
    // Taken anew at every start, signal phases included, so the latest selection also decides
    // which channels of an earlier noise phase count. The grid marks disabled channels by Tx and
    // Rx, hence the inversion and the split of k.
    std::array<bool, ChannelCount> inUse{};
    const TCellMatrix &off = m_session.ChannelMatrix.GridFinalDisabled();
    for (int k = 0; k < ChannelCount; ++k)
        inUse[size_t(k)] = !off[size_t(k / RxCount)][size_t(k % RxCount)];
    Measurement.SetChannelsInUse(inUse);
    return TStart::Started;
}

TNoiseSnrRun::TStart TNoiseSnrRun::StartNoise(QWidget *dialogParent)
{
    // Checked before prepare so that a hopeless start neither asks the user anything nor changes
    // the stream.
    if (NoiseFrames < TNoiseSnr::MinNoiseFrames)
        return TStart::TooFewFrames;
    const TStart r = prepare(dialogParent);
    if (r != TStart::Started)
        return r;
    Measurement.StartNoise(NoiseFrames);
    emit phaseChanged();
    emit progress();
    return r;
}

TNoiseSnrRun::TStart TNoiseSnrRun::StartSignal(QWidget *dialogParent)
{
    const TStart r = prepare(dialogParent);
    if (r != TStart::Started)
        return r;
    Measurement.StartSignal();
    emit phaseChanged();
    emit progress();
    return r;
}

void TNoiseSnrRun::Stop()
{
    if (!Running())
        return;
    // Must be read before Measurement.Stop, which sets the phase to Idle. The frame counters
    // outlive the stop and can still be reported afterwards.
    const bool noise = Measurement.CurrentPhase() == TNoiseSnr::Phase::Noise;
    Measurement.Stop();
    if (noise)
        emit status(QStringLiteral("Noise stopped after %1 of %2 frames").arg(Measurement.NoiseFramesUsed())
                        .arg(Measurement.NoiseTarget()),
                    Measurement.TooManyExcluded());
    else
        emit status(QStringLiteral("Signal measured over %1 frames").arg(Measurement.SignalFrames()), false);
    emit phaseChanged();
    emit progress();
}

void TNoiseSnrRun::frame()
{
    if (!Running())
        return;
    // The request goes along with the frame because it tells AddFrame which parts of the frame
    // were streamed. True covers both endings of a noise phase.
    if (Measurement.AddFrame(m_session.Frame, m_session.Request)) {
        QString text = Measurement.NoiseComplete()
                           ? QStringLiteral("Noise measured over %1 frames").arg(Measurement.NoiseFramesUsed())
                           : QStringLiteral("Noise stopped: too many frames with touch or proximity");
        if (!Measurement.ExcludedText().isEmpty())
            text += QStringLiteral("; ") + Measurement.ExcludedText();
        // The second argument marks the text as a warning. For 500 frames used and 37 left out,
        // the text ends in "37 of 537 frames were left out (touch or proximity)", and 37 is below
        // 53.7, so there is no warning.
        emit status(text, Measurement.TooManyExcluded());
        emit phaseChanged();
    }
    emit progress();
}

TNoiseSnrHeader TNoiseSnrRun::Header() const
{
    TNoiseSnrHeader h;
    h.Controller = m_session.Version.ShownName;
    // A product number of 0 leaves the firmware field empty instead of printing version numbers.
    h.Firmware = m_session.Version.ProductNumber ? m_session.Version.VersionNumbers() : QString();
    h.SettingsVersion = QStringLiteral("%1.%2").arg(m_session.CustomerVer1).arg(m_session.CustomerVer2);
    h.Time = QDateTime::currentDateTimeUtc();
    return h;
}

bool TNoiseSnrRun::ExportCsv(const QString &fileName, QString *error) const
{
    QSaveFile f(fileName);
    // The steps run in order and stop at the first failure. QSaveFile writes to a temporary file
    // and replaces the target only in commit, so a failed export leaves an existing file as it
    // was.
    if (!f.open(QIODevice::WriteOnly) || f.write(Csv()) < 0 || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

QString TNoiseSnrRun::StartText(TStart result)
{
    // Without a default label, compilers can warn when a new TStart value is not handled here; the
    // return after the switch covers values outside the enum.
    switch (result) {
    case TStart::Started:
        return QString();
    case TStart::NotStreaming:
        return QStringLiteral("Start streaming first: the measurement reads the stream.");
    case TStart::Declined:
        return QStringLiteral("Not started: the measurement needs counts, deltas, touch and prox status in the stream.");
    case TStart::StreamFailed:
        return QStringLiteral("Not started: the stream could not be changed.");
    case TStart::TooFewFrames:
        return QStringLiteral("Not started: the noise phase needs at least %1 frames.").arg(TNoiseSnr::MinNoiseFrames);
    }
    return QString();
}
