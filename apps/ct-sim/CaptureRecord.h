#pragma once
// ct-sim --record FILE: what one simulated CT sends the host while it streams, written as a
// capture in the format tpx7xx-gui records (capture-format.md), with the metadata the CT and
// its controller know. The CT is the first one on the bus (plugged at start, else the first
// plugged later). The capture begins with its first stream and later streams with the same
// request are appended. A stream with another request begins the capture afresh, the one so
// far kept beside it as FILE-1.tpxcap, FILE-2.tpxcap ... (a capture replays with one request).
// The file is closed when ct-sim ends or the CT leaves the bus.

#include "CaptureFormat.h"
#include "CaptureWriter.h"
#include "RegisterAddresses.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

class SimCT;
class SimHub;

class SimCaptureRecorder : public QObject
{
    Q_OBJECT
public:
    SimCaptureRecorder(SimHub &hub, const QString &path, QObject *parent = nullptr);
    ~SimCaptureRecorder() override; // close()

    // Whether a capture can be made at path (its folder exists and may be written); checked
    // before the simulator serves, as the first stream may come much later.
    static bool CheckPath(const QString &path, QString *error);
    // The capture's metadata for the CT's running stream. The settings image is the one the
    // host read last, else the controller's registers now.
    static TCaptureMetadata Metadata(const SimHub &hub, const SimCT &ct, const TRegisterAddressTable &adr,
                                     const QByteArray &settingsImage = {});
    // The stream selection word whose request (any number of touch records) is this one;
    // -1 when none is. The gestures bit goes with the XY block, whose bytes carry them.
    static int SelectionOf(const TRegisterAddressTable &adr, int frameLength, const QByteArray &setup);

    // Commits what is queued and closes the file; nothing is recorded after it.
    void close();
    bool isRecording() const { return m_writer != nullptr; }
    quint64 reportCount() const { return m_reports; }

signals:
    // A line for the user: an error, or what became of the capture.
    void message(const QString &text, bool error);

private:
    void bind(int number);
    void onStreamStarted();
    void onStreamStopped();
    void onInputReport(const QByteArray &report);
    void event(const QString &text);
    // The first free FILE-N.tpxcap beside the capture.
    QString keptName() const;
    void finish(const QString &why);

    SimHub &m_hub;
    QString m_path;
    TRegisterAddressTable m_adr;
    int m_number = 0;       // the recorded CT; 0 until one is on the bus
    SimCT *m_ct = nullptr;
    std::unique_ptr<TCaptureWriter> m_writer;
    bool m_done = false;     // the capture ended (or could not begin): no more
    bool m_endPending = false; // a lost stream's error report may follow its end
    bool m_long = false;
    int m_frameLength = 0;
    QByteArray m_setup;
    QByteArray m_settingsImage; // as the host last read it
    QElapsedTimer m_clock;
    quint64 m_reports = 0;
};
