// ct-sim --record as a real process, streamed from by tpxctl: the capture replays (ct-sim
// --replay) into the same frames the host saw the first time, its metadata is what tpx7xx-gui's
// recorder writes for the same CT, and a killed simulator leaves a capture that opens.

#include "CaptureFormat.h"
#include "CaptureReader.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

QString binary(const char *name) { return qEnvironmentVariable("TPX_BIN_DIR") + QLatin1Char('/') + QLatin1String(name); }

// A frame's values without the time stamp (the first column).
QStringList framesWithoutTime(const QString &tsv)
{
    QStringList out;
    const QStringList lines = tsv.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i)
        out << lines[i].section(QLatin1Char('\t'), 1);
    return out;
}

// The stream reports (status 0xF) of a capture, in order.
QList<QByteArray> streamReports(const std::vector<TCaptureReport> &reports)
{
    QList<QByteArray> out;
    for (const TCaptureReport &r : reports)
        if ((r.Data[0] & 0x0F) == 0x0F)
            out << QByteArray(reinterpret_cast<const char *>(r.Data.data()), int(r.Data.size()));
    return out;
}

// Frames (first stream reports) a capture holds; -1 when it does not open.
int framesIn(const QString &path)
{
    TCaptureReader reader;
    std::vector<TCaptureReport> reports;
    if (!reader.Open(path) || !reader.ReadReports(reports))
        return -1;
    int frames = 0;
    for (const TCaptureReport &r : reports)
        frames += (r.Data[0] & 0x0F) == 0x0F && r.Data[2] == 0;
    return frames;
}

} // namespace

class TestSimRecord : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void replayShowsTheRecordedFrames();
    void metadataAsTheHostRecordsIt_data();
    void metadataAsTheHostRecordsIt();
    void anotherRequestStartsAfresh();
    void killedSimulatorLeavesACapture();
    void unwritableFileRefused_data();
    void unwritableFileRefused();

private:
    QString tmp(const QString &name) const { return m_dir->filePath(name); }
    // ct-sim with the arguments on a socket of its own, serving.
    bool startSim(const QStringList &arguments);
    // SIGTERM, as a user ends it; its standard output.
    QString stopSim();
    // tpxctl against the running simulator; its standard output, with the exit code.
    QString tpxctl(const QStringList &arguments, int *exit = nullptr);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_sim;
    QString m_socket;
    int m_sims = 0;
};

void TestSimRecord::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSimRecord::cleanup()
{
    if (m_sim && m_sim->state() != QProcess::NotRunning) {
        m_sim->kill();
        m_sim->waitForFinished(5000);
    }
    m_sim.reset();
    m_dir.reset();
}

bool TestSimRecord::startSim(const QStringList &arguments)
{
    m_socket = tmp(QStringLiteral("ct%1.sock").arg(++m_sims));
    m_sim = std::make_unique<QProcess>();
    m_sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sim->start(binary("ct-sim"), QStringList{QStringLiteral("--socket"), m_socket} + arguments);
    if (!m_sim->waitForStarted(10000))
        return false;
    return QTest::qWaitFor([this] { return m_sim->state() != QProcess::Running || QFile::exists(m_socket); }, 10000)
        && m_sim->state() == QProcess::Running;
}

QString TestSimRecord::stopSim()
{
    m_sim->terminate();
    if (!m_sim->waitForFinished(10000) || m_sim->exitStatus() != QProcess::NormalExit || m_sim->exitCode() != 0)
        return QStringLiteral("<ct-sim did not stop cleanly>");
    return QString::fromUtf8(m_sim->readAllStandardOutput());
}

QString TestSimRecord::tpxctl(const QStringList &arguments, int *exit)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TPX_CT_SIM"), m_socket);
    env.insert(QStringLiteral("TPX_CT_LOCK_DIR"), tmp(QStringLiteral("locks")));
    env.insert(QStringLiteral("TPX_REGISTRY"), tmp(QStringLiteral("registry.ini")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), tmp(QStringLiteral("data")));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(binary("tpxctl"), arguments);
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    if (exit)
        *exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

void TestSimRecord::replayShowsTheRecordedFrames()
{
    const QString capture = tmp(QStringLiteral("sim.tpxcap"));
    const QStringList stream{QStringLiteral("stream"), QStringLiteral("--frames"), QStringLiteral("300"),
                             QStringLiteral("--format"), QStringLiteral("tsv")};
    // At a real CT's pace, so that the host misses no report (a full socket loses them, as
    // hidraw's queue does).
    QVERIFY(startSim({QStringLiteral("--demo"), QStringLiteral("--record"), capture}));
    int exit = -1;
    const QStringList original = framesWithoutTime(tpxctl(stream, &exit));
    QCOMPARE(exit, 0);
    QCOMPARE(original.size(), 300);
    const QString out = stopSim();
    QVERIFY2(out.contains(QStringLiteral("ct-sim: recording CT 1 (CT0001) to ") + capture), qPrintable(out));

    TCaptureReader reader;
    QVERIFY2(reader.Open(capture), qPrintable(reader.ErrorString()));
    QVERIFY2(out.contains(QStringLiteral("ct-sim: capture %1 closed (%2 reports)").arg(capture).arg(reader.ReportCount())),
             qPrintable(out));
    QCOMPARE(reader.Metadata().text(CaptureFormat::Key::Program), QStringLiteral("ct-sim"));
    QCOMPARE(reader.Metadata().text(CaptureFormat::Key::Note), QStringLiteral("recorded by ct-sim"));
    std::vector<TCaptureReport> reports;
    QVERIFY(reader.ReadReports(reports));
    QVERIFY(reader.Warnings().isEmpty());
    // Every stream of the session is in the file: tpxctl's start sequence streams briefly
    // before the stream it shows, and a replay plays those frames first.
    QList<TCaptureEvent> events;
    QVERIFY(reader.ReadEvents(events));
    qint64 lastStart = -1;
    int starts = 0;
    for (const TCaptureEvent &e : events) {
        if (e.Text == QLatin1String("Stream started")) {
            lastStart = e.TimeUs;
            ++starts;
        }
    }
    QVERIFY(starts >= 1);
    int framesBefore = 0;
    for (const TCaptureReport &r : reports)
        framesBefore += r.TimeUs < lastStart && (r.Data[0] & 0x0F) == 0x0F && r.Data[2] == 0;
    // At least the frames shown, and the ones the host drops after its start.
    int frames = 0;
    for (const TCaptureReport &r : reports)
        frames += (r.Data[0] & 0x0F) == 0x0F && r.Data[2] == 0;
    QVERIFY2(frames >= framesBefore + 300 + 6, qPrintable(QString::number(frames)));

    // Fewer frames from the replay: where the host begins in it may be a few frames later.
    QVERIFY(startSim({QStringLiteral("--replay"), capture}));
    QStringList replayStream = stream;
    replayStream[2] = QStringLiteral("250");
    const QStringList replayed = framesWithoutTime(tpxctl(replayStream, &exit));
    QCOMPARE(exit, 0);
    stopSim();
    QCOMPARE(replayed.size(), 250);
    // The replay shows the recorded frames in order, each one as the host saw it first. Where
    // the host begins differs by a few frames: the replay plays the brief streams' frames
    // first, and the host drops the first frames after every start.
    const int window = framesBefore + 7;
    int shift = -window - 1;
    for (int k = -window; k <= window && shift < -window; ++k) {
        // replayed[i] against original[i + k]
        const int from = std::max(0, -k), to = std::min(250, 300 - k);
        bool same = true;
        for (int i = from; i < to && same; ++i)
            same = replayed[i] == original[i + k];
        if (same)
            shift = k;
    }
    QVERIFY2(shift >= -window, qPrintable(QStringLiteral("%1 frames before the last stream; first frames:\n%2\n%3")
                                               .arg(framesBefore)
                                               .arg(original.value(0).left(120), replayed.value(0).left(120))));
}

void TestSimRecord::metadataAsTheHostRecordsIt_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::newRow("default CT") << QStringList();
    QTest::newRow("another CT and controller")
        << QStringList{QStringLiteral("--model"), QStringLiteral("LK300"), QStringLiteral("--serial"), QStringLiteral("BENCH7"),
                       QStringLiteral("--controller"), QStringLiteral("model=TPX722 project=Marlowe version=2.3")};
}

void TestSimRecord::metadataAsTheHostRecordsIt()
{
    QFETCH(QStringList, simArguments);
    const QString simFile = tmp(QStringLiteral("sim.tpxcap"));
    const QString hostFile = tmp(QStringLiteral("host.tpxcap"));
    QVERIFY(startSim(simArguments + QStringList{QStringLiteral("--demo"), QStringLiteral("--record"), simFile}));
    int exit = -1;
    const QString recorded = tpxctl({QStringLiteral("record"), hostFile, QStringLiteral("--seconds"), QStringLiteral("1"),
                                     QStringLiteral("--select"), QStringLiteral("counts,deltas,status,xy")},
                                    &exit);
    QVERIFY2(exit == 0, qPrintable(recorded));
    stopSim();

    TCaptureReader sim, host;
    QVERIFY2(sim.Open(simFile), qPrintable(sim.ErrorString()));
    QVERIFY2(host.Open(hostFile), qPrintable(host.ErrorString()));
    // Every field the host's recorder writes, with the same value, but for who made it and when.
    const QStringList own{QLatin1String(CaptureFormat::Key::Created), QLatin1String(CaptureFormat::Key::Program),
                          QLatin1String(CaptureFormat::Key::ProgramVersion), QLatin1String(CaptureFormat::Key::Note)};
    QCOMPARE(sim.Metadata().Values.keys(), host.Metadata().Values.keys());
    for (const QString &key : host.Metadata().Values.keys()) {
        if (!own.contains(key))
            QVERIFY2(sim.Metadata().Values.value(key) == host.Metadata().Values.value(key),
                     qPrintable(key + QStringLiteral(": ") + QString::fromLatin1(sim.Metadata().Values.value(key).toHex())
                                + QStringLiteral(" / ") + QString::fromLatin1(host.Metadata().Values.value(key).toHex())));
    }
    QCOMPARE(sim.Metadata().Binary, host.Metadata().Binary);
    QCOMPARE(sim.Metadata().text(CaptureFormat::Key::CtSerial), simArguments.isEmpty() ? QStringLiteral("CT0001")
                                                                                       : QStringLiteral("BENCH7"));
    QVERIFY(QDateTime::fromString(sim.Metadata().text(CaptureFormat::Key::Created), Qt::ISODateWithMs).isValid());

    // What the host received while it recorded was sent in that order by the simulator: the
    // stream of its start sequence (the capture kept beside, if it had another request) and
    // then the selected one. The
    // host's capture begins with reports of the first that were still on their way.
    std::vector<TCaptureReport> keptReports, simReports, hostReports;
    if (QFile::exists(tmp(QStringLiteral("sim-1.tpxcap")))) {
        TCaptureReader kept;
        QVERIFY2(kept.Open(tmp(QStringLiteral("sim-1.tpxcap"))), qPrintable(kept.ErrorString()));
        QVERIFY(kept.ReadReports(keptReports));
    }
    QVERIFY(sim.ReadReports(simReports));
    QVERIFY(host.ReadReports(hostReports));
    const QList<QByteArray> sent = streamReports(keptReports) + streamReports(simReports);
    const QList<QByteArray> received = streamReports(hostReports);
    QVERIFY(received.size() > 50);
    // A report the host's queue lost under load is the only allowance.
    qsizetype next = 0, matched = 0;
    for (const QByteArray &r : received) {
        const qsizetype at = sent.indexOf(r, next);
        if (at < 0)
            break;
        next = at + 1;
        ++matched;
    }
    QCOMPARE(matched, received.size());
}

void TestSimRecord::anotherRequestStartsAfresh()
{
    const QString capture = tmp(QStringLiteral("two.tpxcap"));
    QVERIFY(startSim({QStringLiteral("--demo"), QStringLiteral("--fast"), QStringLiteral("--record"), capture}));
    int exit = -1;
    for (const QString &select : {QStringLiteral("status,xy"), QStringLiteral("counts"), QStringLiteral("status,xy")}) {
        tpxctl({QStringLiteral("stream"), QStringLiteral("--frames"), QStringLiteral("20"), QStringLiteral("--select"), select},
               &exit);
        QCOMPARE(exit, 0);
    }
    const QString out = stopSim();
    const QString kept1 = tmp(QStringLiteral("two-1.tpxcap"));
    const QString kept2 = tmp(QStringLiteral("two-2.tpxcap"));
    QVERIFY2(out.contains(QStringLiteral("ct-sim: the stream request changed: the capture so far is kept as ") + kept1),
             qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("ct-sim: the stream request changed: the capture so far is kept as ") + kept2),
             qPrintable(out));

    // Each file holds only frames of its own request (a long stream's report index runs to
    // the frame's last report and no further); nothing streamed is lost.
    QSet<QString> selections;
    int frames = 0;
    for (const QString &path : {kept1, kept2, capture}) {
        TCaptureReader reader;
        QVERIFY2(reader.Open(path), qPrintable(reader.ErrorString()));
        selections << reader.Metadata().text(CaptureFormat::Key::StreamSelection);
        const int perFrame = int(reader.Metadata().number(CaptureFormat::Key::StreamLength) + 31) / 32;
        std::vector<TCaptureReport> reports;
        QVERIFY(reader.ReadReports(reports));
        for (const TCaptureReport &r : reports) {
            if ((r.Data[0] & 0x0F) != 0x0F)
                continue;
            QVERIFY2(r.Data[2] < perFrame, qPrintable(path + QStringLiteral(": index %1").arg(r.Data[2])));
            frames += r.Data[2] == 0;
        }
    }
    QVERIFY(selections.contains(QStringLiteral("0x001F")));
    QVERIFY(selections.size() >= 2);
    QVERIFY2(frames >= 3 * 20, qPrintable(QString::number(frames)));
}

void TestSimRecord::killedSimulatorLeavesACapture()
{
    const QString capture = tmp(QStringLiteral("cut.tpxcap"));
    QVERIFY(startSim({QStringLiteral("--demo"), QStringLiteral("--fast"), QStringLiteral("--record"), capture}));
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TPX_CT_SIM"), m_socket);
    env.insert(QStringLiteral("TPX_CT_LOCK_DIR"), tmp(QStringLiteral("locks")));
    env.insert(QStringLiteral("TPX_REGISTRY"), tmp(QStringLiteral("registry.ini")));
    host.setProcessEnvironment(env);
    host.setStandardOutputFile(QProcess::nullDevice());
    host.start(binary("tpxctl"), {QStringLiteral("stream"), QStringLiteral("--format"), QStringLiteral("tsv")});
    QVERIFY(host.waitForStarted(10000));
    // Killed in the middle of the stream, once the capture holds 200 frames: a reader sees
    // what has been committed while ct-sim writes on.
    int committed = -1;
    QVERIFY(QTest::qWaitFor([&] { return (committed = framesIn(capture)) >= 200; }, 30000));
    ::kill(pid_t(m_sim->processId()), SIGKILL);
    QVERIFY(m_sim->waitForFinished(5000));
    host.kill();
    host.waitForFinished(5000);

    TCaptureReader reader;
    QVERIFY2(reader.Open(capture), qPrintable(reader.ErrorString()));
    QCOMPARE(reader.Metadata().text(CaptureFormat::Key::Program), QStringLiteral("ct-sim"));
    std::vector<TCaptureReport> reports;
    QVERIFY(reader.ReadReports(reports));
    QVERIFY(reader.Warnings().isEmpty());
    // Every frame committed before the kill, and the reports in sequence.
    QVERIFY2(framesIn(capture) >= committed, qPrintable(QStringLiteral("%1 of %2").arg(framesIn(capture)).arg(committed)));
    for (size_t i = 1; i < reports.size(); ++i)
        QVERIFY(reports[i].Seq == reports[i - 1].Seq + 1 && reports[i].TimeUs >= reports[i - 1].TimeUs);
}

void TestSimRecord::unwritableFileRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such folder") << QStringLiteral("missing/x.tpxcap") << QStringLiteral("folder not found: ");
    QTest::newRow("a folder") << QStringLiteral(".") << QStringLiteral("a folder, not a file: ");
}

void TestSimRecord::unwritableFileRefused()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    QProcess sim;
    sim.start(binary("ct-sim"), {QStringLiteral("--socket"), tmp(QStringLiteral("refused.sock")), QStringLiteral("--record"),
                                 m_dir->path() + QLatin1Char('/') + file});
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitCode(), 1);
    const QString err = QString::fromUtf8(sim.readAllStandardError());
    QVERIFY2(err.startsWith(QStringLiteral("ct-sim: cannot record: ") + reason), qPrintable(err));
    QVERIFY(!QFile::exists(tmp(QStringLiteral("refused.sock"))));
}

QTEST_MAIN(TestSimRecord)
#include "tst_simrecord.moc"
