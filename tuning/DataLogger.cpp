/*
 * Turns decoded frames into lines of text and writes them to a device on a separate thread.
 * FrameHook picks the frames to log, BuildLine formats a picked frame into m_line, and
 * TLogWriter::Append copies that line into a ring which run() empties into the device. HeaderLine
 * and BuildLine walk the same options in the same order, so a column added to one must go in at
 * the same place in the other. The ring positions and the error text are shared under m_mutex. A
 * failed write reaches the logger as a queued call or at the next frame, and StopLog then reports
 * it.
 */
#include "DataLogger.h"

#include "Dialogs.h"
#include "FieldCodecs.h"
#include "SettingsModel.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

constexpr char Tab = '\t';

// Decimal digits of v at p; returns the end. Written backwards into a small scratch first so
// no library call (and no locale) is involved.
inline char *putUnsigned(char *p, quint32 v)
{
    // Ten digits are enough for the largest quint32, 4294967295.
    char tmp[10];
    int n = 0;
    // The body runs once even for 0, which therefore gives "0" and not an empty field.
    do {
        tmp[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        *p++ = tmp[--n];
    return p;
}

inline char *putSigned(char *p, qint32 v)
{
    if (v < 0) {
        *p++ = '-';
        // Widened before negating, because -2147483648 has no positive counterpart in 32 bits;
        // here it becomes 2147483648, which fits quint32.
        return putUnsigned(p, quint32(-qint64(v)));
    }
    return putUnsigned(p, quint32(v));
}

inline char *putField(char *p, quint32 v)
{
    *p++ = Tab;
    return putUnsigned(p, v);
}

inline char *putSignedField(char *p, qint32 v)
{
    *p++ = Tab;
    return putSigned(p, v);
}

inline char *putBool(char *p, bool b)
{
    *p++ = Tab;
    *p++ = b ? '1' : '0';
    return p;
}

// The last two decimal digits of v, with a leading zero: 7 gives "07".
inline char *put2(char *p, int v)
{
    *p++ = char('0' + v / 10 % 10);
    *p++ = char('0' + v % 10);
    return p;
}

// Finger coordinates arrive as 16-bit values; 65535 stays 65535.
inline quint32 coordinate(float v)
{
    // Adding a half and truncating rounds to the nearest integer: 12.4 gives 12 and 12.5 gives 13.
    // Zero and negative values are cut to 0 first, since converting a negative float to unsigned
    // is undefined.
    return v <= 0.0f ? 0u : quint32(v + 0.5f);
}

void appendName(QByteArray &line, const char *name)
{
    line += Tab;
    line += name;
}

void appendName(QByteArray &line, const char *name, int n)
{
    line += Tab;
    line += name;
    line += QByteArray::number(n);
}

// One column per selected channel, named like "Delta Tx2Rx5". Going through Tx outside and Rx
// inside visits the indexes in rising order, which is the order BuildLine uses for the values.
void appendChannels(QByteArray &line, const TDataLogOptions &o, const char *kind)
{
    for (int t = 0; t < TxCount; ++t) {
        for (int r = 0; r < RxCount; ++r) {
            if (!o.Channels[size_t(t * RxCount + r)])
                continue;
            line += Tab;
            line += kind;
            line += " Tx";
            line += QByteArray::number(t);
            line += "Rx";
            line += QByteArray::number(r);
        }
    }
}

} // namespace

// ---- Writer ----

TLogWriter::TLogWriter(std::unique_ptr<QIODevice> device, size_t capacity)
    : m_device(std::move(device)),
      m_ring(std::max<size_t>(capacity, size_t(TDataLogger::MaxLineLength)))
{
    // Started in the constructor body, when the ring, the mutex and the conditions that run() uses
    // have been built.
    m_thread = std::thread([this] { run(); });
}

TLogWriter::~TLogWriter()
{
    Close();
}

bool TLogWriter::Append(const char *data, size_t n)
{
    std::unique_lock lock(m_mutex);
    // m_head and m_tail are running totals that do not wrap at the ring's end. Their difference is
    // the number of queued bytes, and the remainder by cap gives the place in the ring. This way a
    // full ring (difference cap) and an empty one (difference 0) stay distinct.
    const size_t cap = m_ring.size();
    if (m_closed || m_failed.load(std::memory_order_relaxed) || n > cap)
        return false;
    // A failure also ends the wait, because a writer that has given up will free no more space.
    m_spaceFree.wait(lock, [&] { return cap - (m_head - m_tail) >= n || m_failed.load(std::memory_order_relaxed); });
    if (m_failed.load(std::memory_order_relaxed))
        return false;
    const size_t start = m_head % cap;
    // A block that crosses the end of the ring is copied in two parts. With cap 8192, m_head 8190
    // and n 5, two bytes go to 8190 and three to the start. Without a crossing the second copy has
    // length 0.
    const size_t first = std::min(n, cap - start);
    std::memcpy(m_ring.data() + start, data, first);
    std::memcpy(m_ring.data(), data + first, n - first);
    m_head += n;
    lock.unlock();
    m_dataReady.notify_one();
    return true;
}

void TLogWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Data is tested before the stop flag matters: after Close the loop goes on until the ring
        // is empty, so queued lines still reach the device.
        m_dataReady.wait(lock, [&] { return m_head != m_tail || m_stop; });
        if (m_head == m_tail)
            break; // stopped with nothing left
        const size_t cap = m_ring.size();
        const size_t start = m_tail % cap;
        // Takes just the stretch up to the end of the ring; a part that wrapped to the start is
        // written in the next round.
        const size_t n = std::min(m_head - m_tail, cap - start);
        // Append only fills space outside [tail, head), so this part is ours while unlocked.
        lock.unlock();
        const qint64 written = m_device->write(m_ring.data() + start, qint64(n));
        lock.lock();
        if (written != qint64(n)) {
            // The text is set before m_failed, so whoever sees Failed() return true also finds the
            // reason.
            m_error = m_device->errorString();
            // A short count is not necessarily an error to the device, so its own text is used
            // only for a negative result.
            if (m_error.isEmpty() || written >= 0)
                m_error = QStringLiteral("the medium took only part of the data (full or removed?)");
            m_failed.store(true, std::memory_order_release);
            // Drops what is still queued, as nothing will write it now.
            m_tail = m_head;
            m_spaceFree.notify_all();
            // The callback runs without the mutex, so it may call ErrorString, which locks it.
            lock.unlock();
            if (OnFailure)
                OnFailure();
            return;
        }
        // The tail moves only after the write. Until then Append counts these bytes as occupied
        // and cannot overwrite them.
        m_tail += n;
        m_spaceFree.notify_all();
    }
}

// Can be called again: later calls just return the result. The lock is released before the join,
// because run() needs the mutex to finish, and the device is closed after the join, when the
// writer thread no longer uses it.
bool TLogWriter::Close()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return !Failed();
        m_closed = true;
        m_stop = true;
    }
    m_dataReady.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    m_device->close();
    return !Failed();
}

QString TLogWriter::ErrorString() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

// ---- Logger ----

TDataLogger::TDataLogger(QObject *parent)
    : QObject(parent)
{
}

TDataLogger::~TDataLogger()
{
    // Quietly: the windows that would show the lines may be gone already.
    m_doLog = false;
    // Close joins the writer thread, so OnFailure cannot run any more once the logger is gone.
    if (m_writer)
        m_writer->Close();
}

// Collects one bit per stream kind. With Counts and Deltas chosen and only CSActive set in the
// request, the result is StreamSel::Deltas; 0 means that nothing tested here is lacking.
quint16 TDataLogger::MissingStreams(const TDataLogOptions &o, const TStreamRequest &req)
{
    quint16 missing = 0;
    if ((o.Xs || o.Ys || o.Area || o.Strength) && !req.XYActive)
        missing |= StreamSel::XYData;
    if (o.Counts && !req.CSActive)
        missing |= StreamSel::Counts;
    if (o.References && !req.LTAActive)
        missing |= StreamSel::References;
    if (o.Deltas && !req.DeltaActive)
        missing |= StreamSel::Deltas;
    if (o.Prox && !req.ProxActive)
        missing |= StreamSel::ProxStatus;
    if (o.Touch && !req.TouchActive)
        missing |= StreamSel::TouchStatus;
    if (o.Snap && !req.SnapActive)
        missing |= StreamSel::SnapStatus;
    return missing;
}

QByteArray TDataLogger::HeaderLine(const TDataLogOptions &o)
{
    QByteArray line("Time Stamp");
    if (o.XYHeader()) {
        for (const char *name : {"XY Max Touch Location", "XY Prev Cycle Time", "XY Info 0", "XY Info 1",
                                 "XY Number of Touches"})
            appendName(line, name);
    }
    if (o.Gestures) {
        appendName(line, "XY Gesture Events 0");
        appendName(line, "XY Gesture Events 1");
    }
    if (o.RelativeX)
        appendName(line, "Relative X");
    if (o.RelativeY)
        appendName(line, "Relative Y");
    // Columns are grouped by touch, not by kind: with Xs and Ys on they run X1, Y1, X2, Y2. Names
    // count from 1, while the arrays in BuildLine count from 0.
    for (int k = 1; k <= MaxTouches; ++k) {
        if (o.Xs)
            appendName(line, "X", k);
        if (o.Ys)
            appendName(line, "Y", k);
        if (o.Strength)
            appendName(line, "Strength", k);
        if (o.Area)
            appendName(line, "Area", k);
    }
    if (o.Counts)
        appendChannels(line, o, "Count");
    if (o.References)
        appendChannels(line, o, "LTA");
    if (o.Deltas)
        appendChannels(line, o, "Delta");
    if (o.Prox)
        appendChannels(line, o, "Prox");
    if (o.Touch)
        appendChannels(line, o, "Touch");
    if (o.Snap)
        appendChannels(line, o, "Snap");
    if (o.ALPCounts) {
        for (int i = 0; i < 10; ++i)
            appendName(line, "ALP Count", i);
        appendName(line, "ALP Count");
    }
    if (o.ALPLTA)
        appendName(line, "ALP LTA");
    if (o.ALPProx)
        appendName(line, "ALP Prox");
    line += "\r\n";
    return line;
}

// Writes straight into buf with no bounds check and no terminating zero, so buf must hold
// MaxLineLength bytes and the caller must use the returned length.
int TDataLogger::BuildLine(char *buf, const TDataLogOptions &o, const TDecodedFrame &f, bool alpChannel, QTime now)
{
    char *p = buf;
    p = put2(p, now.hour());
    *p++ = ':';
    p = put2(p, now.minute());
    *p++ = ':';
    p = put2(p, now.second());
    *p++ = '.';
    *p++ = '(';
    // The milliseconds take three digits in brackets: 9 seconds and 45 ms end the time stamp with
    // "09.(045)".
    const int ms = now.msec();
    *p++ = char('0' + ms / 100);
    p = put2(p, ms % 100);
    *p++ = ')';

    if (o.XYHeader()) {
        p = putField(p, f.MaxTouchLocation);
        p = putField(p, f.PrevCycleTime);
        p = putField(p, f.InfoByte0);
        p = putField(p, f.InfoByte1);
        p = putField(p, f.NoOfTouches);
    }
    if (o.Gestures) {
        p = putField(p, f.GestureEvents0);
        p = putField(p, f.GestureEvents1);
    }
    if (o.RelativeX)
        p = putSignedField(p, f.RelXPos);
    if (o.RelativeY)
        p = putSignedField(p, f.RelYPos);
    for (size_t i = 0; i < size_t(MaxTouches); ++i) {
        if (o.Xs)
            p = putField(p, coordinate(f.XPos[i]));
        if (o.Ys)
            p = putField(p, coordinate(f.YPos[i]));
        if (o.Strength)
            p = putSignedField(p, f.TouchStrength[i]);
        if (o.Area)
            p = putSignedField(p, f.Area[i]);
    }
    // Calls put for each selected channel index, so that the six kinds of channel data share one
    // selection and one order.
    const auto channels = [&](auto &&put) {
        for (size_t k = 0; k < size_t(ChannelCount); ++k) {
            if (o.Channels[k])
                p = put(p, k);
        }
    };
    if (o.Counts)
        channels([&](char *q, size_t k) { return putField(q, f.FCurrentChs[k]); });
    if (o.References)
        channels([&](char *q, size_t k) { return putField(q, f.FCurrentLTAs[k]); });
    if (o.Deltas)
        channels([&](char *q, size_t k) { return putSignedField(q, f.FCurrentDeltas[k]); });
    if (o.Prox)
        channels([&](char *q, size_t k) { return putBool(q, f.FProxBools[k]); });
    if (o.Touch)
        channels([&](char *q, size_t k) { return putBool(q, f.FTouchBools[k]); });
    if (o.Snap)
        channels([&](char *q, size_t k) { return putBool(q, f.FSnapBools[k]); });
    // The ALP columns come last, so a line that leaves them out does not shift the other values
    // under the header.
    if (alpChannel) {
        if (o.ALPCounts) {
            for (int c : f.ALPIndividualCounts)
                p = putSignedField(p, c);
            p = putSignedField(p, f.ALPCount);
        }
        if (o.ALPLTA)
            p = putSignedField(p, f.ALPLTAs[0]);
        if (o.ALPProx)
            p = putBool(p, f.ALPProxBits & 1);
    }
    *p++ = '\r';
    *p++ = '\n';
    return int(p - buf);
}

bool TDataLogger::StartLog(const QString &fileName, const TDataLogOptions &o)
{
    auto file = std::make_unique<QFile>(fileName);
    // Unbuffered: every chunk the writer takes goes to the system at once.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return startFailed();
    // Kept only after a successful open; a failed one returns before a running log is stopped or
    // its name replaced.
    FLogFileName = fileName;
    return StartLog(std::move(file), o);
}

bool TDataLogger::StartLog(std::unique_ptr<QIODevice> device, const TDataLogOptions &o)
{
    // A running log is finished first, with its queued lines written, before its options and
    // writer are replaced.
    if (m_doLog)
        StopLog();
    if (!device || !device->isWritable())
        return startFailed();
    m_options = o;
    // Only the logger's copy is limited: 0 becomes 1, which logs every frame, and 500 becomes 100.
    m_options.SampleRate = std::clamp(m_options.SampleRate, 1, 100);
    const QByteArray header = HeaderLine(m_options);
    // Written directly, before the writer exists. It is thus ahead of the data lines, and a device
    // that refuses it is reported as a failed start.
    if (device->write(header) != header.size())
        return startFailed();
    if (m_options.LogEvery)
        SampleCount = 0;
    FirstTime = true;
    m_lines = 0;
    m_writer = std::make_unique<TLogWriter>(std::move(device));
    // Called on the writer thread, so the work is queued to the logger's own thread. Setting it
    // after construction is in time, because the writer thread does not read it before a first
    // Append has given it something to write.
    m_writer->OnFailure = [this] {
        QMetaObject::invokeMethod(this, [this] { writeFailed(); }, Qt::QueuedConnection);
    };
    m_doLog = true;
    emit message(QStringLiteral("Data log started"), aInfo);
    emit logStateChanged(true);
    return true;
}

// Returns false so that the StartLog functions can pass its result on directly.
bool TDataLogger::startFailed()
{
    emit message(QStringLiteral("Unabled to start data log!"), aError);
    IDialogs::current().error(m_dialogParent, QStringLiteral("Data Logging"),
                              QStringLiteral("Unable to save log file!\nFile might be in use by another program."));
    return false;
}

void TDataLogger::StopLog()
{
    if (!m_doLog)
        return;
    // Cleared first, so a slot on the signals below that calls StopLog again returns at once.
    m_doLog = false;
    const bool ok = m_writer->Close();
    if (!ok)
        emit message(QStringLiteral("Unable to write data log: ") + m_writer->ErrorString(), aError);
    // Released only after ErrorString has been read from it.
    m_writer.reset();
    emit message(QStringLiteral("Data log stopped"), aInfo);
    emit logStateChanged(false);
}

// The checks make a late queued call harmless: the log may have been stopped by FrameHook already,
// or a new one may be running whose writer has not failed.
void TDataLogger::writeFailed()
{
    // The writer has given up; stopping reports why.
    if (m_doLog && m_writer && m_writer->Failed())
        StopLog();
}

void TDataLogger::FrameHook(const TDecodedFrame &f, const TSettingsModel &settings)
{
    if (!m_doLog)
        return;
    if (m_writer->Failed()) {
        writeFailed();
        return;
    }
    LogNow = true;
    if (m_options.LogEvery) {
        // With SampleRate 5 the first four frames are skipped and the fifth is logged and resets
        // the count, so frames 5, 10 and 15 get lines.
        if (++SampleCount >= m_options.SampleRate)
            SampleCount = 0;
        else
            LogNow = false;
    }
    if (!LogNow)
        return;
    NowTime = QTime::currentTime();
    // Looked up once and kept for later frames; if the field is not found, the ALP values are left
    // out.
    static const TFieldDef *const alpChannel = FieldCodecs::FindField(u"Ch.ALPChannel");
    const bool alp = alpChannel && settings.Field(*alpChannel) == 1;
    const int n = BuildLine(m_line.data(), m_options, f, alp, NowTime);
    if (!m_writer->Append(m_line.data(), size_t(n))) {
        writeFailed();
        return;
    }
    ++m_lines;
    FirstTime = false;
    PreTime = NowTime;
    if (FrameLimit > 0 && m_lines >= FrameLimit)
        StopLog();
}
