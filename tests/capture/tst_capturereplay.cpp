// Record a session from the simulator while logging, replay the capture into a second session
// through the simulator, log again: the logs agree line for line apart from the time stamps.

#include "CaptureRecorder.h"
#include "CaptureReplay.h"
#include "CaptureReader.h"
#include "CaptureSession.h"
#include "SessionRig.h"
#include "SimHub.h"

#include <QFile>
#include <QTest>

namespace {

TDataLogOptions wideOptions()
{
    TDataLogOptions o;
    o.Channels.fill(true);
    o.Counts = o.References = o.Deltas = o.Prox = o.Touch = true;
    o.Xs = o.Ys = o.Strength = o.Area = o.Gestures = true;
    return o;
}

// The log's data lines without their time stamps.
QStringList linesWithoutTime(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        out << QString::fromLatin1(lines[i].mid(lines[i].indexOf('\t')));
    }
    return out;
}

} // namespace

class TestCaptureReplay : public QObject, public SessionRig
{
    Q_OBJECT
private slots:
    void init() { setUp({false, true}); }
    void cleanup() { tearDown(); }
    void replayLogsLikeTheRecording();
    void otherSelectionRefusedNamingTheRecorded();
    void unplugWhileRecording();

private:
    // Records about `ms` of a streaming session into file while logging into log.
    void recordSession(const QString &file, const QString &log, int ms);
    void installLoader();
    // The replay has sent its last report.
    bool replayAtEnd();
};

void TestCaptureReplay::installLoader()
{
    auto *hub = qobject_cast<SimHub *>(m_sim->hubObject());
    QVERIFY(hub);
    QMetaObject::invokeMethod(hub, [hub] {
        hub->setRecordingLoader([](const QString &path, QString *error) { return LoadCaptureRecording(path, error); });
    }, Qt::BlockingQueuedConnection);
}

bool TestCaptureReplay::replayAtEnd()
{
    const QString status = m_sim->control(QStringLiteral("replay status"));
    const auto value = [&status](const QString &key) {
        const int at = int(status.indexOf(key + QLatin1Char('=')));
        return at < 0 ? -1 : status.mid(at + key.size() + 1).section(QLatin1Char(' '), 0, 0).toLongLong();
    };
    return value(QStringLiteral("position_ms")) >= value(QStringLiteral("duration_ms"));
}

void TestCaptureReplay::recordSession(const QString &file, const QString &log, int ms)
{
    // At the endpoint's pace, as a real CT sends, so that the recording host loses nothing.
    QCOMPARE(m_sim->control(QStringLiteral("fast off")).left(2), QStringLiteral("OK"));
    QCOMPARE(m_sim->control(QStringLiteral("demo on")).left(2), QStringLiteral("OK"));
    makeSession();
    QVERIFY(startAndWait());
    QVERIFY(m_session->Groups.ApplyStreamSetup(0x00FF));
    QTest::qWait(300);

    TCaptureRecorder recorder(*m_session);
    // Both begin while the stream is paused, so that the capture begins with its restart.
    m_session->PauseButtonClick();
    QVERIFY(m_session->Run.FIsPaused);
    QString error;
    QVERIFY2(recorder.Start(file, QStringLiteral("replay check"), &error), qPrintable(error));
    QVERIFY(m_session->DataLog.StartLog(log, wideOptions()));
    m_session->PauseButtonClick();
    QVERIFY(!m_session->Run.FIsPaused);
    QTest::qWait(ms);
    m_session->DataLog.StopLog();
    recorder.Stop();
    QVERIFY(recorder.ReportCount() > 100);
    QVERIFY(m_session->DataLog.LinesLogged() > 20);
}

void TestCaptureReplay::replayLogsLikeTheRecording()
{
    const QString capture = m_sim->tempPath(QStringLiteral("session.tpxcap"));
    const QString logA = m_sim->tempPath(QStringLiteral("a.txt"));
    const QString logB = m_sim->tempPath(QStringLiteral("b.txt"));
    recordSession(capture, logA, 3000);
    const QStringList a = linesWithoutTime(logA);

    TCaptureReader reader;
    QVERIFY2(reader.Open(capture), qPrintable(reader.ErrorString()));
    const quint16 selection = quint16(reader.Metadata().number(CaptureFormat::Key::StreamSelection));
    QCOMPARE(selection, quint16(0x00FF));
    QCOMPARE(reader.Metadata().bytes(CaptureFormat::Key::SettingsImage).size(), TDeviceRun::FLongReadLength);
    QCOMPARE(reader.Metadata().text(CaptureFormat::Key::CtSerial), QStringLiteral("CT0001"));
    QCOMPARE(reader.Metadata().text(CaptureFormat::Key::Note), QStringLiteral("replay check"));
    QList<TCaptureEvent> events;
    QVERIFY(reader.ReadEvents(events));
    QCOMPARE(events.first().Text, QStringLiteral("Data log started"));
    reader.Close();

    // The recorded CT takes the place of the simulator's own.
    installLoader();
    const QString answer = m_sim->control(QStringLiteral("replay \"%1\" ct=1").arg(capture));
    QVERIFY2(answer.startsWith(QLatin1String("OK")), qPrintable(answer));
    makeSession();
    QVERIFY(SelectCaptureStream(*m_session, selection));
    QVERIFY(startAndWait());
    m_session->PauseButtonClick();
    QVERIFY(m_session->DataLog.StartLog(logB, wideOptions()));
    m_session->PauseButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(replayAtEnd(), 15000);
    QTest::qWait(300); // nothing more comes
    m_session->DataLog.StopLog();

    const QStringList b = linesWithoutTime(logB);
    // The host drops the first six frames after each stream start; whether a frame from just
    // before the restart completes in time to count among them differs by one frame between
    // two sessions. After that every line agrees, through to the last one.
    int offset = -1;
    for (int k = 0; k <= 2 && offset < 0; ++k) {
        if (a.size() > k && b.value(0) == a[k])
            offset = k;
        else if (b.size() > k && a.value(0) == b[k])
            offset = -k - 10;
    }
    QVERIFY2(offset != -1, "the replayed log does not begin within two frames of the recorded one");
    const QStringList x = offset >= 0 ? a.mid(offset) : a;
    const QStringList y = offset >= 0 ? b : b.mid(-offset - 10);
    QVERIFY(x.size() > 20);
    QCOMPARE(y.size(), x.size());
    for (int i = 0; i < x.size(); ++i)
        QVERIFY2(x[i] == y[i], qPrintable(QStringLiteral("line %1 differs").arg(i)));
}

void TestCaptureReplay::otherSelectionRefusedNamingTheRecorded()
{
    const QString capture = m_sim->tempPath(QStringLiteral("short.tpxcap"));
    recordSession(capture, m_sim->tempPath(QStringLiteral("short.txt")), 1500);
    installLoader();
    QVERIFY(m_sim->control(QStringLiteral("replay \"%1\" ct=1").arg(capture)).startsWith(QLatin1String("OK")));
    makeSession();
    QVERIFY(SelectCaptureStream(*m_session, 0x0007));
    m_session->StartButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->control(QStringLiteral("replay status")).contains(QLatin1String("refusal=\"stream")), 10000);
    const QString status = m_sim->control(QStringLiteral("replay status"));
    QVERIFY2(status.contains(QLatin1String("the capture was recorded with stream selection 0x00ff")), qPrintable(status));
}

void TestCaptureReplay::unplugWhileRecording()
{
    // The CT goes while the writer thread is busy: the capture ends with the stream, the file
    // holds every report handed over and opens; the replugged CT records into a new one.
    QCOMPARE(m_sim->control(QStringLiteral("fast off")).left(2), QStringLiteral("OK"));
    QCOMPARE(m_sim->control(QStringLiteral("demo on")).left(2), QStringLiteral("OK"));
    makeSession();
    QVERIFY(startAndWait());
    QVERIFY(m_session->Groups.ApplyStreamSetup(0x00FF));
    TCaptureRecorder recorder(*m_session);
    const QString first = m_sim->tempPath(QStringLiteral("unplugged.tpxcap"));
    QString error;
    // A command now would hold the window until its reply came behind the stream, and the
    // stream would lose reports meanwhile: the start asks the CT nothing.
    int commands = 0;
    m_session->KorvanHidTool1.OnSendCommands = [&commands](const TKvnByteArray &) { ++commands; };
    QVERIFY2(recorder.Start(first, QStringLiteral("unplugged"), &error), qPrintable(error));
    m_session->KorvanHidTool1.OnSendCommands = nullptr;
    QCOMPARE(commands, 0);
    QTRY_VERIFY_WITH_TIMEOUT(recorder.ReportCount() > 200, 10000);

    QVERIFY(m_sim->control(QStringLiteral("unplug")).startsWith(QLatin1String("OK")));
    QTRY_VERIFY_WITH_TIMEOUT(lines(aError).contains(QStringLiteral("Streaming device disconnected!")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.IsRecording(), 5000);
    const quint64 handedOver = recorder.ReportCount();
    for (const QString &e : lines(aError))
        QVERIFY2(!e.startsWith(QLatin1String("Unable to write capture")), qPrintable(e));
    {
        TCaptureReader reader;
        QVERIFY2(reader.Open(first), qPrintable(reader.ErrorString()));
        QCOMPARE(quint64(reader.ReportCount()), handedOver);
        // The simulated CT's firmware, as the stream start read it.
        QCOMPARE(reader.Metadata().text(CaptureFormat::Key::CtFirmware), QStringLiteral("0x00000106 19 0x0C"));
    }

    QVERIFY(m_sim->control(QStringLiteral("replug")).startsWith(QLatin1String("OK")));
    QTRY_VERIFY_WITH_TIMEOUT(m_session->StartEnabled, 10000);
    QVERIFY(startAndWait());
    const QString second = m_sim->tempPath(QStringLiteral("replugged.tpxcap"));
    QVERIFY2(recorder.Start(second, QStringLiteral("replugged"), &error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.ReportCount() > 50, 10000);
    recorder.Stop();
    TCaptureReader reader;
    QVERIFY2(reader.Open(second), qPrintable(reader.ErrorString()));
    QCOMPARE(quint64(reader.ReportCount()), recorder.ReportCount());
    QCOMPARE(reader.Metadata().text(CaptureFormat::Key::Note), QStringLiteral("replugged"));
}

QTEST_MAIN(TestCaptureReplay)
#include "tst_capturereplay.moc"
