// The data log against a session streaming from the simulator: header names, the lines of
// every logged frame compared field by field with the decoded frame, the sample rate, the
// missing-stream rule, and logs whose writes fail at the start or in the middle.

#include "DataLogger.h"
#include "FileSizeLimit.h"
#include "SessionRig.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <mutex>

// Both types travel inside a QVariant: the options as a column of the data tables, the item type
// as a signal argument. The macro has to stand at file scope, outside the anonymous namespace
// below.
Q_DECLARE_METATYPE(TDataLogOptions)
Q_DECLARE_METATYPE(TKvnItemType)

namespace {

using Names = QStringList;

// Xs and Ys are the only columns switched on by default, and either one brings the five XY header
// columns along. With both off, a test row starts from a line that holds nothing but the time
// stamp.
TDataLogOptions noXY()
{
    TDataLogOptions o;
    o.Xs = o.Ys = false;
    return o;
}

// Ticks single channels, each given as a {Tx, Rx} pair. The index is Tx * 10 + Rx, so {3, 7} is
// cell 37 and {14, 9} is cell 149, the last one. The options come in by value, so the caller's
// object stays as it was.
TDataLogOptions withChannels(TDataLogOptions o, std::initializer_list<std::pair<int, int>> cells)
{
    for (auto [t, r] : cells)
        o.Channels[size_t(t * 10 + r)] = true;
    return o;
}

TDataLogOptions allChannels(TDataLogOptions o)
{
    o.Channels.fill(true);
    return o;
}

// These names stand in the same order as the five values that expectedFields() writes first; the
// two lists have to change together.
Names xyHeader()
{
    return {"XY Max Touch Location", "XY Prev Cycle Time", "XY Info 0", "XY Info 1", "XY Number of Touches"};
}

// The fields a line should carry for a frame, made the plain way.
QStringList expectedFields(const TDataLogOptions &o, const TDecodedFrame &f, bool alp)
{
    // The time stamp is left out, because it can't be derived from a frame; linesWhileStreaming()
    // checks it by pattern and removes it before comparing.
    QStringList out;
    const auto n = [&out](qint64 v) { out << QString::number(v); };
    // XYHeader() is asked of the options themselves, so this function can't tell whether that rule
    // is right. The literal name lists in header_data() pin it down.
    if (o.XYHeader()) {
        n(f.MaxTouchLocation);
        n(f.PrevCycleTime);
        n(f.InfoByte0);
        n(f.InfoByte1);
        n(f.NoOfTouches);
    }
    if (o.Gestures) {
        n(f.GestureEvents0);
        n(f.GestureEvents1);
    }
    if (o.RelativeX)
        n(f.RelXPos);
    if (o.RelativeY)
        n(f.RelYPos);
    // The columns are grouped by finger, not by kind: X1, Y1, Strength1, Area1, then X2 and so on.
    // Positions are rounded to whole numbers before they are compared.
    for (int i = 0; i < 5; ++i) {
        if (o.Xs)
            n(qRound(f.XPos[size_t(i)]));
        if (o.Ys)
            n(qRound(f.YPos[size_t(i)]));
        if (o.Strength)
            n(f.TouchStrength[size_t(i)]);
        if (o.Area)
            n(f.Area[size_t(i)]);
    }
    // Appends one value for each ticked cell in ascending index order, which makes Tx the outer
    // and Rx the inner loop. Cells 9, 37 and 120 come out as Tx0Rx9, Tx3Rx7 and Tx12Rx0. With no
    // cell ticked a kind adds no field at all.
    const auto each = [&](auto value) {
        for (int k = 0; k < 150; ++k)
            if (o.Channels[size_t(k)])
                n(value(size_t(k)));
    };
    if (o.Counts)
        each([&](size_t k) { return qint64(f.FCurrentChs[k]); });
    if (o.References)
        each([&](size_t k) { return qint64(f.FCurrentLTAs[k]); });
    if (o.Deltas)
        each([&](size_t k) { return qint64(f.FCurrentDeltas[k]); });
    if (o.Prox)
        each([&](size_t k) { return qint64(f.FProxBools[k]); });
    if (o.Touch)
        each([&](size_t k) { return qint64(f.FTouchBools[k]); });
    if (o.Snap)
        each([&](size_t k) { return qint64(f.FSnapBools[k]); });
    // The ALP names stay in the header whatever this flag says, but a line carries the values only
    // while the ALP channel is on. A line can therefore be shorter than its header. These columns
    // come last, so leaving them out shifts no other column.
    if (alp) {
        if (o.ALPCounts) {
            for (int c : f.ALPIndividualCounts)
                n(c);
            n(f.ALPCount);
        }
        if (o.ALPLTA)
            n(f.ALPLTAs[0]);
        // Only bit 0 is logged, so the field is 0 or 1 whatever the other bits hold.
        if (o.ALPProx)
            n(f.ALPProxBits & 1);
    }
    return out;
}

// What a filling device took; outlives the device, which the log owns.
struct Medium
{
    QByteArray written() const
    {
        std::lock_guard lock(mutex);
        return data;
    }
    // Mutable so that the const written() can lock it. FillingDevice::writeData() takes the same
    // lock, so a copy never shows half an append.
    mutable std::mutex mutex;
    QByteArray data;
};

// Accepts writes until the limit would be passed, then fails like a full medium.
class FillingDevice : public QIODevice
{
public:
    // The device opens itself here, so the log receives it ready for writing. The medium is held
    // by reference and must live longer than the device.
    FillingDevice(Medium &medium, qint64 limit) : m_medium(medium), m_limit(limit) { open(WriteOnly | Unbuffered); }

protected:
    // QIODevice declares this function pure virtual, so it needs a body even though the device is
    // opened for writing only.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 n) override
    {
        std::lock_guard lock(m_medium.mutex);
        // A block is taken whole or not at all: with 10 bytes left, a block of 10 still fits and
        // one of 11 leaves the data untouched. The text set here is the one
        // writeFailsInTheMiddle() expects to find in the log's error message.
        if (m_medium.data.size() + n > m_limit) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        m_medium.data.append(data, n);
        return n;
    }

private:
    Medium &m_medium;
    qint64 m_limit;
};

} // namespace

// All tests share the one session that initTestCase() starts, and Qt Test runs the slots in the
// order of their declaration. A test must therefore leave the device streaming and the finger in
// place for those after it.
class TstDataLogger : public QObject, public SessionRig
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void header_data();
    void header();
    void missingStreams_data();
    void missingStreams();
    void linesWhileStreaming_data();
    void linesWhileStreaming();
    void startFails_data();
    void startFails();
    void writerKeepsEveryByteInOrder();
    void writeFailsInTheMiddle();
    void mediumFillsUp();
    // Last: it unplugs the suite's CT and starts the session again.
    void unplugWhileLogging();

private:
    // Logs with o until `frames` frames were decoded; returns the decoded frames.
    QList<TDecodedFrame> logFrames(const TDataLogOptions &o, const QString &file, int frames);
};

void TstDataLogger::initTestCase()
{
    qRegisterMetaType<TKvnItemType>();
    // Redirects the standard paths to test locations, so the run doesn't touch the user's own
    // settings. It has to come before the session is created.
    QStandardPaths::setTestModeEnabled(true);
    // One session streams for the whole suite.
    setUp();
    // A failed check inside setUp() returns only from setUp(). Without this test the code below
    // would go on with a simulator that may not be there.
    if (QTest::currentTestFailed())
        return;
    m_backend = std::make_unique<VirtualHidBackend>(m_sim->socketPath());
    m_session = std::make_unique<TTuningSession>(qEnvironmentVariable("TPX_BIN_DIR"), m_backend.get());
    // Connected before the start, because the wait for the startup message below reads the lines
    // collected here.
    connect(m_session.get(), &TTuningSession::message, this,
            [this](const QString &text, TKvnItemType type) { m_lines.append({text, type}); });
    QTRY_VERIFY_WITH_TIMEOUT(m_session->StartEnabled, 10000);
    m_session->StartButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(lines(aInfo).contains(QStringLiteral("Device Startup completed!")), 15000);
    QVERIFY(m_session->Run.FIsStreaming);
    // Every stream, so each column has data; one finger down, the other four absent.
    QVERIFY(m_session->Groups.ApplyStreamSetup(0x07FF));
    // The coordinates 300 and 400 come back as X1 and Y1 in the checks at the end of
    // linesWhileStreaming().
    QCOMPARE(m_sim->control(QStringLiteral("finger 0 300 400 900")).left(2), QStringLiteral("OK"));
    // The control command returns before a frame has shown the finger. Waiting here makes sure
    // that the first line of a later log already carries it.
    QTRY_VERIFY_WITH_TIMEOUT(m_session->Frame.TouchPresent(0), 10000);
}

void TstDataLogger::cleanupTestCase()
{
    tearDown();
}

void TstDataLogger::init()
{
    // Each test, and each row of a data table, compares complete lists of messages, so nothing may
    // be left from the one before.
    m_dialogs.clear();
    m_lines.clear();
}

void TstDataLogger::cleanup()
{
    // Closes a log that a failed check left open, so that the next test can start its own. It also
    // runs after tests that never opened one. The dialogs are checked afterwards, so one raised by
    // the stop is covered too.
    m_session->DataLog.StopLog();
    SimFixture::verifyDialogs(m_dialogs);
}

void TstDataLogger::header_data()
{
    QTest::addColumn<TDataLogOptions>("options");
    QTest::addColumn<Names>("expected");

    // A channel kind alone gives no column: it needs at least one ticked cell, so only the time
    // stamp remains.
    TDataLogOptions counts = noXY();
    counts.Counts = true;
    QTest::newRow("counts, no channel ticked") << counts << Names{"Time Stamp"};
    TDataLogOptions countsXY;
    countsXY.Counts = true;
    QTest::newRow("counts, no channel, default Xs and Ys")
        << countsXY
        << (Names{"Time Stamp"} + xyHeader() + Names{"X1", "Y1", "X2", "Y2", "X3", "Y3", "X4", "Y4", "X5", "Y5"});
    // Gestures bring the five XY header columns with them even though Xs and Ys are off. The row
    // for relative Y below shows the same.
    TDataLogOptions gestures = noXY();
    gestures.Gestures = true;
    QTest::newRow("gestures only")
        << gestures << (Names{"Time Stamp"} + xyHeader() + Names{"XY Gesture Events 0", "XY Gesture Events 1"});
    TDataLogOptions fingers;
    fingers.Strength = fingers.Area = fingers.RelativeX = fingers.RelativeY = true;
    Names fingerNames{"Time Stamp"};
    fingerNames << xyHeader() << "Relative X" << "Relative Y";
    for (int k = 1; k <= 5; ++k)
        fingerNames << QStringLiteral("X%1").arg(k) << QStringLiteral("Y%1").arg(k)
                    << QStringLiteral("Strength%1").arg(k) << QStringLiteral("Area%1").arg(k);
    QTest::newRow("every finger column") << fingers << fingerNames;
    TDataLogOptions relY = noXY();
    relY.RelativeY = true;
    QTest::newRow("relative Y alone") << relY << (Names{"Time Stamp"} + xyHeader() + Names{"Relative Y"});
    // The cells are given from high to low on purpose; the expected names run from Tx0Rx9 to
    // Tx12Rx0, since the order follows the index and not the order of ticking.
    TDataLogOptions kinds = withChannels(noXY(), {{12, 0}, {3, 7}, {0, 9}});
    kinds.Counts = kinds.References = kinds.Deltas = kinds.Prox = kinds.Touch = kinds.Snap = true;
    Names kindNames{"Time Stamp"};
    for (const char *kind : {"Count", "LTA", "Delta", "Prox", "Touch", "Snap"})
        for (const char *cell : {" Tx0Rx9", " Tx3Rx7", " Tx12Rx0"})
            kindNames << QString::fromLatin1(kind) + QString::fromLatin1(cell);
    QTest::newRow("channel kinds in order, Tx outer, Rx inner") << kinds << kindNames;
    // The ALP columns don't bring the XY header. The ten single counts are numbered from 0, the
    // fingers from 1.
    TDataLogOptions alp = noXY();
    alp.ALPCounts = alp.ALPLTA = alp.ALPProx = true;
    Names alpNames{"Time Stamp"};
    for (int i = 0; i < 10; ++i)
        alpNames << QStringLiteral("ALP Count%1").arg(i);
    alpNames << "ALP Count" << "ALP LTA" << "ALP Prox";
    QTest::newRow("ALP columns") << alp << alpNames;
}

void TstDataLogger::header()
{
    QFETCH(TDataLogOptions, options);
    QFETCH(Names, expected);
    const QByteArray line = TDataLogger::HeaderLine(options);
    QVERIFY(line.endsWith("\r\n"));
    // The CR LF has to go before the split, or it would stay attached to the last name.
    QCOMPARE(QString::fromLatin1(line.chopped(2)).split(QLatin1Char('\t')), expected);
}

void TstDataLogger::missingStreams_data()
{
    QTest::addColumn<TDataLogOptions>("options");
    QTest::addColumn<quint16>("selection");
    QTest::addColumn<quint16>("missing");

    // Xs and Ys are still on by default here, which is why XYData appears among the missing
    // streams once nothing is streamed.
    TDataLogOptions everything = allChannels({});
    everything.Counts = everything.References = everything.Deltas = true;
    everything.Prox = everything.Touch = everything.Snap = true;
    QTest::newRow("default stream lacks counts, references, deltas")
        << everything << quint16(31) << quint16(StreamSel::Counts | StreamSel::References | StreamSel::Deltas);
    QTest::newRow("nothing streamed") << everything << quint16(0)
                                      << quint16(StreamSel::XYData | StreamSel::ProxStatus | StreamSel::TouchStatus
                                                 | StreamSel::SnapStatus | StreamSel::Counts
                                                 | StreamSel::References | StreamSel::Deltas);
    QTest::newRow("all streamed") << everything << quint16(0x07FF) << quint16(0);
    // Xs and Ys are off, so it is the area column alone that asks for the XY data.
    TDataLogOptions area = noXY();
    area.Area = true;
    QTest::newRow("area needs XY data") << area << quint16(StreamSel::Counts) << quint16(StreamSel::XYData);
    TDataLogOptions gestures = noXY();
    gestures.Gestures = gestures.RelativeX = gestures.ALPCounts = true;
    QTest::newRow("gestures, relative X and ALP are not asked for") << gestures << quint16(0) << quint16(0);
}

void TstDataLogger::missingStreams()
{
    QFETCH(TDataLogOptions, options);
    QFETCH(quint16, selection);
    QFETCH(quint16, missing);
    // A request built for this check alone, filled with the given selection and the session's
    // register addresses. The result is a mask of the streams that the options need and the
    // selection lacks, so 0 means nothing is missing.
    TStreamRequest req;
    req.SetupStreaming(selection, 5, m_session->Adr);
    QCOMPARE(TDataLogger::MissingStreams(options, req), missing);
}

QList<TDecodedFrame> TstDataLogger::logFrames(const TDataLogOptions &o, const QString &file, int frames)
{
    QList<TDecodedFrame> decoded;
    // A few frames more than asked for may be decoded before the wait below notices that there are
    // enough.
    decoded.reserve(frames + 4);
    // Every frame decoded while the log is open; the log takes the same values afterwards.
    const auto c = connect(m_session.get(), &TTuningSession::frameDecoded, this,
                           [&] { decoded.append(m_session->Frame); });
    // The slot is connected right before the start, so the first frame the log counts is also the
    // first one collected. One frame too many or too few would shift every later comparison by
    // one.
    if (!m_session->DataLog.StartLog(file, o)) {
        disconnect(c);
        return {};
    }
    // qWaitFor() runs the event loop, and the frames are decoded in it. After 20 seconds it gives
    // up and returns false.
    const bool enough = QTest::qWaitFor([&] { return decoded.size() >= frames; }, 20000);
    m_session->DataLog.StopLog();
    // The lambda refers to the local list, so the connection must not outlive this function. It
    // ends after StopLog(), so no frame is logged without being collected.
    disconnect(c);
    // A timeout gives an empty list, just like a failed start, and the caller's check of the size
    // fails on both.
    return enough ? decoded : QList<TDecodedFrame>{};
}

void TstDataLogger::linesWhileStreaming_data()
{
    QTest::addColumn<TDataLogOptions>("options");
    QTest::addColumn<bool>("alpChannel");

    TDataLogOptions fingers;
    fingers.Strength = fingers.Area = fingers.Gestures = fingers.RelativeX = fingers.RelativeY = true;
    QTest::newRow("all samples, every XY column") << fingers << false;
    // The first and the last cell of the grid, indexes 0 and 149.
    TDataLogOptions rate1 = withChannels({}, {{0, 0}, {14, 9}});
    rate1.Counts = rate1.Prox = true;
    rate1.LogEvery = true;
    rate1.SampleRate = 1;
    QTest::newRow("every sample at rate 1") << rate1 << false;
    // With 22 frames and a rate of 5 the log should hold four lines, made from frames 5, 10, 15
    // and 20.
    TDataLogOptions rate5 = allChannels({});
    rate5.Deltas = rate5.Touch = rate5.Snap = true;
    rate5.LogEvery = true;
    rate5.SampleRate = 5;
    QTest::newRow("every 5th sample, deltas of all channels") << rate5 << false;
    TDataLogOptions counts;
    counts.Counts = true;
    QTest::newRow("counts without a channel ticked") << counts << false;
    // The same options run with the ALP channel off and on: the header is identical, only the
    // lines differ in length.
    TDataLogOptions alp = allChannels(noXY());
    alp.References = alp.ALPCounts = alp.ALPLTA = alp.ALPProx = true;
    QTest::newRow("ALP checks, ALP channel off") << alp << false;
    QTest::newRow("ALP checks, ALP channel on") << alp << true;
    TDataLogOptions full = allChannels(fingers);
    full.Counts = full.References = full.Deltas = full.Prox = full.Touch = full.Snap = true;
    full.ALPCounts = full.ALPLTA = full.ALPProx = true;
    QTest::newRow("everything") << full << true;
}

void TstDataLogger::linesWhileStreaming()
{
    QFETCH(TDataLogOptions, options);
    QFETCH(bool, alpChannel);
    // Written for every row, the zero included, because the session lives on and would keep the
    // value of the row before.
    m_session->Settings.SetField(u"Ch.ALPChannel", alpChannel ? 1 : 0);
    const QString file = m_sim->tempPath(QStringLiteral("log.txt"));
    const QList<TDecodedFrame> frames = logFrames(options, file, 22);
    QVERIFY(frames.size() >= 22);
    // init() has cleared the messages, so these two are all that the start and the stop may
    // report.
    QCOMPARE(lines(aInfo), (QStringList{"Data log started", "Data log stopped"}));
    QVERIFY(lines(aError).isEmpty());

    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    // CR LF after every line, never a bare LF.
    QVERIFY(content.endsWith("\r\n"));
    QCOMPARE(content.count('\n'), content.count("\r\n"));
    // The text ends in a line feed, so the split leaves an empty piece at the end, which is
    // dropped. Each remaining piece still carries its CR, removed in the loop below.
    QList<QByteArray> rows = content.split('\n');
    rows.removeLast();
    for (QByteArray &row : rows)
        row.chop(1);
    QCOMPARE(rows.takeFirst(), TDataLogger::HeaderLine(options).chopped(2));
    const int headerFields = int(TDataLogger::HeaderLine(options).count('\t')) + 1;

    // With LogEvery off the sample rate is ignored and each frame gives a line.
    const int rate = options.LogEvery ? options.SampleRate : 1;
    // Whole-number division: 22 frames at rate 5 give 4 lines, and the last two frames leave no
    // trace.
    QCOMPARE(rows.size(), frames.size() / rate);
    QCOMPARE(quint64(rows.size()), m_session->DataLog.LinesLogged());
    // Hours up to 23 and milliseconds in brackets, as in 23:59:07.(042).
    static const QRegularExpression stamp(QStringLiteral("^([01]\\d|2[0-3]):[0-5]\\d:[0-5]\\d\\.\\(\\d{3}\\)$"));
    for (int i = 0; i < rows.size(); ++i) {
        QStringList fields = QString::fromLatin1(rows[i]).split(QLatin1Char('\t'));
        QVERIFY2(stamp.match(fields.first()).hasMatch(), qPrintable(fields.first()));
        fields.removeFirst();
        // The N-th frame after the start, then every N-th.
        const TDecodedFrame &frame = frames[(i + 1) * rate - 1];
        QCOMPARE(fields, expectedFields(options, frame, alpChannel));
        // The ALP counts make 11 fields: ten single counts and the total.
        const int alpFields = (options.ALPCounts ? 11 : 0) + (options.ALPLTA ? 1 : 0) + (options.ALPProx ? 1 : 0);
        // The time stamp was taken off above, so one is added back before the count is compared
        // with the header's.
        QCOMPARE(fields.size() + 1, headerFields - (alpChannel ? 0 : alpFields));
    }
    // Finger 0 is down, the other four are absent.
    if (options.Xs && options.Ys && !rows.isEmpty()) {
        // Names and fields are paired by position. That holds even when the ALP values are left
        // out, because they stand behind all the XY columns.
        const QStringList last = QString::fromLatin1(rows.last()).split(QLatin1Char('\t'));
        const QStringList names = QString::fromLatin1(TDataLogger::HeaderLine(options).chopped(2)).split(QLatin1Char('\t'));
        QCOMPARE(last[names.indexOf(QStringLiteral("X1"))], QStringLiteral("300"));
        QCOMPARE(last[names.indexOf(QStringLiteral("Y1"))], QStringLiteral("400"));
        for (const char *absent : {"X2", "Y2", "X5", "Y5"})
            QCOMPARE(last[names.indexOf(QString::fromLatin1(absent))], QStringLiteral("65535"));
    }
}

void TstDataLogger::startFails_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("folder that does not exist") << QStringLiteral("/nonexistent-folder/log.txt");
    // On Linux /dev/full can be opened, but writes to it fail for lack of space. The start must
    // notice a failed first write, not only a failed open.
    QTest::newRow("device that is always full") << QStringLiteral("/dev/full");
}

void TstDataLogger::startFails()
{
    QFETCH(QString, file);
    QSignalSpy state(&m_session->DataLog, &TDataLogger::logStateChanged);
    // The dialog has to be announced before the start raises it; cleanup() then checks it.
    m_dialogs.expectMessage(QStringLiteral("error"),
                            QStringLiteral("Unable to save log file!\nFile might be in use by another program."));
    QVERIFY(!m_session->DataLog.StartLog(file, TDataLogOptions{}));
    QVERIFY(!m_session->DataLog.DoLog());
    QCOMPARE(lines(aError), QStringList{QStringLiteral("Unabled to start data log!")});
    QVERIFY(lines(aInfo).isEmpty());
    // A start that fails must not announce any change of state, not even a short on and off.
    QCOMPARE(state.count(), 0);
}

void TstDataLogger::writerKeepsEveryByteInOrder()
{
    // A ring of the smallest size, so appends wrap around it and wait for room many times.
    Medium medium;
    QByteArray expected;
    {
        // The limit of 2 to the power of 40 bytes is far above the few megabytes written here, so
        // the device never refuses a block.
        TLogWriter writer(std::make_unique<FillingDevice>(medium, qint64(1) << 40), 0);
        QByteArray chunk;
        for (int i = 0; i < 3000; ++i) {
            // The lengths run from 1 to 4000 in a scattered order: 1 byte for i = 0, 3920 for i =
            // 1. The letter and the number appended below mark each chunk, so a lost or swapped
            // one shows up in the comparison.
            chunk.fill(char('a' + i % 26), 1 + (i * 7919) % 4000);
            chunk += QByteArray::number(i);
            QVERIFY(writer.Append(chunk.constData(), size_t(chunk.size())));
            expected += chunk;
        }
        // Close() must report success, and after it the writer must refuse more data. The writer
        // and its device are gone before the medium is read.
        QVERIFY(writer.Close());
        QVERIFY(!writer.Append("x", 1));
    }
    // The sizes are compared first, so a mismatch prints two numbers instead of the whole content.
    QCOMPARE(medium.written().size(), expected.size());
    QVERIFY(medium.written() == expected);
}

void TstDataLogger::writeFailsInTheMiddle()
{
    TDataLogOptions o = allChannels({});
    o.Counts = true;
    const qint64 header = TDataLogger::HeaderLine(o).size();
    // Room for the header and a few lines.
    Medium medium;
    // A line has 166 fields here: the stamp, 5 header values, 10 positions and 150 counts. Even
    // with single digits that is 346 bytes, so at most 17 lines fit into the 6000.
    auto device = std::make_unique<FillingDevice>(medium, header + 6000);
    QSignalSpy state(&m_session->DataLog, &TDataLogger::logStateChanged);
    QVERIFY(m_session->DataLog.StartLog(std::move(device), o));
    // Nobody calls StopLog() here; the log has to end by itself once a write has failed.
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->DataLog.DoLog(), 20000);
    QCOMPARE(lines(aError), QStringList{QStringLiteral("Unable to write data log: No space left on device")});
    QCOMPARE(lines(aInfo), (QStringList{"Data log started", "Data log stopped"}));
    // One signal for the start and one for the stop, and the last one carries false.
    QCOMPARE(state.count(), 2);
    QCOMPARE(state.last().first().toBool(), false);
    // What reached the medium is the header and whole lines.
    const QByteArray written = medium.written();
    QVERIFY(written.size() > header);
    QVERIFY(written.endsWith("\r\n"));
    QCOMPARE(written.count('\n'), written.count("\r\n"));
    // Later frames change nothing.
    const int count = int(m_lines.size());
    // The session goes on streaming during this time, so an error repeated with each frame would
    // add messages.
    QTest::qWait(200);
    QCOMPARE(int(m_lines.size()), count);
}

void TstDataLogger::mediumFillsUp()
{
    TDataLogOptions o = allChannels({});
    o.References = true;
    const QString file = m_sim->tempPath(QStringLiteral("full.txt"));
    const qint64 limit = TDataLogger::HeaderLine(o).size() + 20000;
    bool started = false, stopped = false;
    {
        // Lowers the permitted file size for this scope only, so a real file runs into a failing
        // write. The results go into variables declared outside and are checked once the limit is
        // gone.
        FileSizeLimit full{rlim_t(limit)};
        QVERIFY(full.ok());
        started = m_session->DataLog.StartLog(file, o);
        stopped = QTest::qWaitFor([this] { return !m_session->DataLog.DoLog(); }, 20000);
    }
    QVERIFY(started);
    QVERIFY(stopped);
    QCOMPARE(lines(aError).size(), 1);
    // Only the beginning is compared, because the rest of the message depends on the cause given
    // for the failed write.
    QVERIFY2(lines(aError).first().startsWith(QStringLiteral("Unable to write data log: ")),
             qPrintable(lines(aError).first()));
    QCOMPARE(lines(aInfo).last(), QStringLiteral("Data log stopped"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Unlike the test before, this one doesn't ask for whole lines: a real file may take part of a
    // block before it fails. Only the bounds are certain.
    QVERIFY(f.size() <= limit);
    QVERIFY(f.size() > TDataLogger::HeaderLine(o).size());
}

// The macro needs just the class declaration, so the slot defined below it runs as well.
QTEST_GUILESS_MAIN(TstDataLogger)
void TstDataLogger::unplugWhileLogging()
{
    // The writer keeps going across a removal: lines before and after it are whole, one per
    // frame, and a new Start on the replugged CT logs into the same file.
    TDataLogOptions o = allChannels({});
    o.Counts = o.Deltas = o.Touch = true;
    const QString file = m_sim->tempPath(QStringLiteral("unplug-log.txt"));
    int frames = 0;
    // Only the number of frames matters here; at the default rate it must equal the number of
    // lines at the end.
    const auto c = connect(m_session.get(), &TTuningSession::frameDecoded, this, [&] { ++frames; });
    QVERIFY(m_session->DataLog.StartLog(file, o));
    QTRY_VERIFY_WITH_TIMEOUT(frames >= 10, 10000);

    QVERIFY(m_sim->control(QStringLiteral("unplug")).startsWith(QLatin1String("OK")));
    QTRY_VERIFY_WITH_TIMEOUT(lines(aError).contains(QStringLiteral("Streaming device disconnected!")), 10000);
    // Losing the device must not close the log. Only StopLog() or a failed write does that in
    // these tests.
    QVERIFY(m_session->DataLog.DoLog());
    const int beforeReplug = frames;
    QVERIFY(beforeReplug >= 10);

    QVERIFY(m_sim->control(QStringLiteral("replug")).startsWith(QLatin1String("OK")));
    QTRY_VERIFY_WITH_TIMEOUT(m_session->StartEnabled, 10000);
    m_session->StartButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(lines(aInfo).contains(QStringLiteral("Device Startup completed!")), 15000);
    // The stream selection is asked for again after the new start, as initTestCase() does after
    // the first one.
    QVERIFY(m_session->Groups.ApplyStreamSetup(0x07FF));
    QTRY_VERIFY_WITH_TIMEOUT(frames >= beforeReplug + 10, 10000);
    // The log stops before the counter is disconnected, so that both end on the same frame.
    m_session->DataLog.StopLog();
    disconnect(c);
    // The message about the disconnected device is expected, so the list of errors can't be empty;
    // only write errors are ruled out.
    for (const QString &error : lines(aError))
        QVERIFY2(!error.startsWith(QLatin1String("Unable to write data log")), qPrintable(error));

    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    QVERIFY(content.endsWith("\r\n"));
    QCOMPARE(content.count('\n'), content.count("\r\n"));
    QList<QByteArray> rows = content.split('\n');
    rows.removeLast();
    // Only the CR is left to remove here, since the split has taken the line feed; HeaderLine()
    // still has both.
    const QByteArray header = rows.takeFirst().chopped(1);
    QCOMPARE(header, TDataLogger::HeaderLine(o).chopped(2));
    // This also rules out a second header after the restart, which would count as one row too
    // many.
    QCOMPARE(rows.size(), frames);
    QCOMPARE(quint64(rows.size()), m_session->DataLog.LinesLogged());
    // No ALP column is chosen, so each line must have as many tabs as the header.
    const qsizetype fields = header.count('\t');
    for (const QByteArray &row : rows)
        QCOMPARE(row.count('\t'), fields);
}

#include "tst_datalogger.moc"
