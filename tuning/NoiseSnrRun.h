#pragma once
// The noise and SNR measurement over a session's stream: asks for the streams it needs (with
// the engineer's consent), feeds every decoded frame to TNoiseSnr and tells the window how far
// it got. Used by the "Noise and SNR" window and the command line alike.

#include "NoiseSnr.h"

#include <QObject>

class QWidget;
class TTuningSession;

class TNoiseSnrRun : public QObject
{
    Q_OBJECT
public:
    enum class TStart { Started, NotStreaming, Declined, StreamFailed, TooFewFrames };

    explicit TNoiseSnrRun(TTuningSession &session, QObject *parent = nullptr);

    TNoiseSnr Measurement;
    int NoiseFrames = TNoiseSnr::DefaultNoiseFrames;

    // Streams the measurement needs and the current selection lacks (StreamSel bits).
    quint16 MissingStreams() const;
    // Starts a phase over the running stream; missing streams are switched on after a question
    // through the dialog interface (dialogParent: the window asking, may be nullptr).
    TStart StartNoise(QWidget *dialogParent = nullptr);
    TStart StartSignal(QWidget *dialogParent = nullptr);
    void Stop();
    bool Running() const { return Measurement.CurrentPhase() != TNoiseSnr::Phase::Idle; }

    // Controller, firmware and settings version of the session, and the time now.
    TNoiseSnrHeader Header() const;
    QByteArray Csv() const { return Measurement.Csv(Header()); }
    QByteArray ResultsBlob() const { return Measurement.ResultsBlob(Header()); }
    // Writes the CSV; false and the reason when the file cannot be written.
    bool ExportCsv(const QString &fileName, QString *error) const;
    // What a start result means for the engineer; empty for Started.
    static QString StartText(TStart result);

signals:
    // Frames were taken (every frame; windows refresh at their own pace).
    void progress();
    // A phase started or ended.
    void phaseChanged();
    // A line about the phase that ended ("Noise measured over 500 frames"); warning: too many
    // frames were left out.
    void status(const QString &text, bool warning);

private:
    TStart prepare(QWidget *dialogParent);
    void frame();

    TTuningSession &m_session;
};
