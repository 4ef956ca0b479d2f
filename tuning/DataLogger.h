#pragma once
// The data log: one TAB-separated line (CR LF) per logged frame, with the header line naming
// the columns of the options chosen at the start. Lines are built on the stream's thread into
// a fixed buffer and handed to a writer thread, so neither building nor a slow medium holds
// the stream up and nothing is allocated per frame. A write that fails (medium full or gone)
// ends the log with an error line.

#include "FrameDecoder.h"
#include "KvnTypes.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTime>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QIODevice;
class QWidget;
class TSettingsModel;

struct TDataLogOptions
{
    std::array<bool, ChannelCount> Channels{}; // index Tx x 10 + Rx

    // Channel data.
    bool Counts = false;     // "Counts Values"
    bool References = false; // "Reference Values"
    bool Deltas = false;     // "Deltas"
    bool Prox = false;
    bool Touch = false;
    bool Snap = false;       // "Snap / Click"

    // "XYs".
    bool Xs = true;
    bool Ys = true;
    bool Strength = false;
    bool Area = false;
    bool Gestures = false;
    bool RelativeX = false;
    bool RelativeY = false;

    // "ALP Channel".
    bool ALPCounts = false;
    bool ALPLTA = false;
    bool ALPProx = false;

    bool LogEvery = false; // "Log Every (Sample Rate) Samples" instead of "Log All Samples"
    int SampleRate = 5;    // 1..100

    // The five XY header columns come with any XY option.
    bool XYHeader() const { return Xs || Ys || Strength || Area || Gestures || RelativeX || RelativeY; }
};

// Appends bytes to a device on a thread of its own. Append copies into a fixed ring and never
// allocates; it waits only when the ring is full (the medium is slower than the stream).
class TLogWriter
{
public:
    static constexpr size_t DefaultCapacity = size_t(4) << 20;

    // The device is open for writing; it is used only by the writer thread from now on.
    explicit TLogWriter(std::unique_ptr<QIODevice> device, size_t capacity = DefaultCapacity);
    ~TLogWriter();
    TLogWriter(const TLogWriter &) = delete;
    TLogWriter &operator=(const TLogWriter &) = delete;

    // False once a write has failed (the bytes are dropped).
    bool Append(const char *data, size_t n);
    // Writes what is queued, ends the thread and closes the device; false when a write failed.
    bool Close();
    bool Failed() const { return m_failed.load(std::memory_order_acquire); }
    // The device's reason for the failure (valid once Failed()).
    QString ErrorString() const;

    // Runs on the writer thread once, when a write fails.
    std::function<void()> OnFailure;

private:
    void run();

    std::unique_ptr<QIODevice> m_device;
    std::vector<char> m_ring;
    size_t m_head = 0; // bytes appended in all
    size_t m_tail = 0; // bytes written in all
    bool m_stop = false;
    bool m_closed = false;
    std::atomic<bool> m_failed{false};
    QString m_error;
    mutable std::mutex m_mutex;
    std::condition_variable m_dataReady;
    std::condition_variable m_spaceFree;
    std::thread m_thread;
};

class TDataLogger : public QObject
{
    Q_OBJECT
public:
    // Longest data line: every column with the widest values.
    static constexpr int MaxLineLength = 8192;

    explicit TDataLogger(QObject *parent = nullptr);
    ~TDataLogger() override;

    // The stream kinds (stream selection bits) the options need and the request lacks.
    static quint16 MissingStreams(const TDataLogOptions &o, const TStreamRequest &request);
    // The header line, CR LF included.
    static QByteArray HeaderLine(const TDataLogOptions &o);
    // The data line of a frame at time now (CR LF included) into buf (MaxLineLength bytes);
    // returns its length. ALP values only while the ALP channel is on.
    static int BuildLine(char *buf, const TDataLogOptions &o, const TDecodedFrame &f, bool alpChannel, QTime now);

    // Creates (or replaces) the file, writes the header and starts logging. On failure: the
    // error line and the error dialog, and no log.
    bool StartLog(const QString &fileName, const TDataLogOptions &o);
    // The same on a device open for writing (taken over).
    bool StartLog(std::unique_ptr<QIODevice> device, const TDataLogOptions &o);
    // Writes what is queued, closes the file, "Data log stopped".
    void StopLog();

    // After each decoded and evaluated frame: logs it when the mode says so.
    void FrameHook(const TDecodedFrame &f, const TSettingsModel &settings);

    // Parent of the error dialog.
    void SetDialogParent(QWidget *parent) { m_dialogParent = parent; }

    bool DoLog() const { return m_doLog; }
    const TDataLogOptions &Options() const { return m_options; }
    QString FLogFileName;
    int SampleCount = 0;
    bool FirstTime = false;
    bool LogNow = false;
    QTime NowTime, PreTime;
    // The log stops by itself after this many data lines (0: no limit).
    quint64 FrameLimit = 0;
    // Data lines handed to the writer since the start.
    quint64 LinesLogged() const { return m_lines; }

signals:
    void message(const QString &text, TKvnItemType type);
    // The log started or stopped (also when it ends by itself after a failed write).
    void logStateChanged(bool logging);

private:
    bool startFailed();
    void writeFailed();

    TDataLogOptions m_options;
    std::unique_ptr<TLogWriter> m_writer;
    std::array<char, MaxLineLength> m_line{};
    bool m_doLog = false;
    quint64 m_lines = 0;
    QWidget *m_dialogParent = nullptr;
};
