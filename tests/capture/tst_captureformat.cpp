// The capture file: round trip, a writer killed mid-write, hostile files, a full medium.

#include "CaptureReader.h"
#include "CaptureWriter.h"
#include "../datalog/FileSizeLimit.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Writes captures with TCaptureWriter and checks what TCaptureReader makes of them, all in one
// temporary folder. writeSample() makes a known capture from sampleMetadata() and fillReport();
// the round trip compares it, and the hostile cases alter it through tamper() or put raw bytes in
// its place. The other tests read what a killed process or a full medium left behind, or open
// paths that do not exist. Each test uses file names of its own, so none depends on the order they
// run in.
TCaptureMetadata sampleMetadata()
{
    TCaptureMetadata m;
    m.setText(CaptureFormat::Key::Note, QStringLiteral("ghost touch, lower left"));
    m.setText(CaptureFormat::Key::CtSerial, QStringLiteral("CT0001"));
    m.setText(CaptureFormat::Key::StreamSelection, QStringLiteral("0x00FF"));
    // Byte i becomes i * 7 modulo 256, so zeros recur at 256 and 512 and an image cut at a zero
    // byte would not compare equal.
    QByteArray image(676, 0);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7);
    m.setBytes(CaptureFormat::Key::SettingsImage, image);
    return m;
}

// Byte b of report i is i * 31 + b modulo 256: report 2 begins 62, 63, 64. The pattern repeats
// only after 256 reports, so swapped or doubled neighbours show up.
void fillReport(quint8 *r, int i)
{
    for (int b = 0; b < CaptureFormat::ReportSize; ++b)
        r[b] = quint8(i * 31 + b);
}

// A valid capture of `count` reports, 1 ms apart.
void writeSample(const QString &path, int count)
{
    TCaptureWriter w;
    QString error;
    QVERIFY2(w.Open(path, sampleMetadata(), &error), qPrintable(error));
    quint8 r[CaptureFormat::ReportSize];
    for (int i = 0; i < count; ++i) {
        fillReport(r, i);
        QVERIFY(w.AddReport(r, sizeof r, qint64(i) * 1000));
    }
    // Both events are added after the last report, although their times in microseconds fall among
    // the first ones: 1500 lies between the reports at 1000 and 2000.
    QVERIFY(w.AddEvent({1500, CaptureFormat::MessageEvent(), QStringLiteral("Device Startup completed!"), {}}));
    QVERIFY(w.AddEvent({2500, CaptureFormat::SettingEvent(), QStringLiteral("Thresholds"), QByteArray("\x01\x02\x03", 3)}));
    QVERIFY2(w.Close(&error), qPrintable(error));
}

// Runs statements on a file with a connection of the test's own.
void tamper(const QString &path, const QStringList &statements)
{
    {
        // The inner block destroys the database and query objects before removeDatabase(), which
        // requires that nothing uses the connection any more. Its own name keeps it apart from
        // other connections in the process.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tamper"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const QString &s : statements)
            QVERIFY2(q.exec(s), qPrintable(s));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tamper"));
}

} // namespace

class TestCaptureFormat : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip();
    void cutOffOpensUpToLastBatch();
    void hostileFiles_data();
    void hostileFiles();
    void fullMediumStopsWithError();
    void openRefusesMissingFile();

private:
    QTemporaryDir m_dir;
};

void TestCaptureFormat::roundTrip()
{
    const QString path = m_dir.filePath(QStringLiteral("round.tpxcap"));
    writeSample(path, 3000);
    // Closed, the capture is one file that can be sent on its own.
    QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));

    TCaptureReader r;
    QVERIFY2(r.Open(path), qPrintable(r.ErrorString()));
    QVERIFY(r.Warnings().isEmpty());
    const TCaptureMetadata expected = sampleMetadata();
    QCOMPARE(r.Metadata().text(CaptureFormat::Key::Note), expected.text(CaptureFormat::Key::Note));
    QCOMPARE(r.Metadata().bytes(CaptureFormat::Key::SettingsImage), expected.bytes(CaptureFormat::Key::SettingsImage));
    // The selection was stored as the text "0x00FF", so number() has to understand the hexadecimal
    // prefix.
    QCOMPARE(r.Metadata().number(CaptureFormat::Key::StreamSelection), 0xFF);
    // sampleMetadata() sets no version; the capture classes supply it.
    QCOMPARE(r.Metadata().number(CaptureFormat::Key::FormatVersion), CaptureFormat::Version);

    std::vector<TCaptureReport> reports;
    QVERIFY(r.ReadReports(reports));
    QCOMPARE(int(reports.size()), 3000);
    quint8 want[CaptureFormat::ReportSize];
    for (int i = 0; i < 3000; ++i) {
        fillReport(want, i);
        // Sequence numbers start at 1, so index 0 holds Seq 1.
        QCOMPARE(reports[size_t(i)].Seq, quint64(i + 1));
        QCOMPARE(reports[size_t(i)].TimeUs, qint64(i) * 1000);
        QVERIFY(std::equal(want, want + CaptureFormat::ReportSize, reports[size_t(i)].Data.begin()));
    }
    QList<TCaptureEvent> events;
    QVERIFY(r.ReadEvents(events));
    QCOMPARE(events.size(), 2);
    QCOMPARE(events[0].Text, QStringLiteral("Device Startup completed!"));
    QCOMPARE(events[1].Kind, CaptureFormat::SettingEvent());
    QCOMPARE(events[1].Bytes, QByteArray("\x01\x02\x03", 3));
    QCOMPARE(events[1].TimeUs, 2500);
}

// Once the helper has announced at least 500 commits it is killed, and the file must still open
// and hold every announced report. It may hold more, since further batches can be committed
// between the last line read and the kill.
void TestCaptureFormat::cutOffOpensUpToLastBatch()
{
    const QString path = m_dir.filePath(QStringLiteral("cut.tpxcap"));
    QProcess helper;
    helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/capture-cutoff-helper"), {path});
    QVERIFY2(helper.waitForStarted(), qPrintable(helper.errorString()));
    quint64 committed = 0;
    while (committed < 500) {
        // Returns false after 10 s of silence or when the helper exits, so the loop cannot wait
        // for ever.
        QVERIFY2(helper.waitForReadyRead(10000), "the helper stopped committing");
        // Only whole lines are parsed; a partial one stays buffered until the rest arrives, so
        // half a number is not taken for a count.
        while (helper.canReadLine()) {
            const QByteArray line = helper.readLine().trimmed();
            if (line.startsWith("committed "))
                committed = line.mid(10).toULongLong();
        }
    }
    helper.kill(); // SIGKILL: no close, no checkpoint
    QVERIFY(helper.waitForFinished());

    TCaptureReader r;
    QVERIFY2(r.Open(path), qPrintable(r.ErrorString()));
    QCOMPARE(r.Metadata().text(CaptureFormat::Key::Note), QStringLiteral("cut off"));
    std::vector<TCaptureReport> reports;
    QVERIFY(r.ReadReports(reports));
    QVERIFY2(reports.size() >= committed, qPrintable(QString::number(reports.size())));
    for (size_t i = 0; i < reports.size(); ++i) {
        QCOMPARE(reports[i].Seq, quint64(i + 1));
        // The helper counts from 0 and puts the low byte in byte 1: index 300 must hold 44, while
        // its Seq is 301.
        QCOMPARE(reports[i].Data[1], quint8(i));
    }
}

// The SQL rows start from a sample of 10 reports, Seq 1 to 10 at 0 to 9000 us, so inserted rows
// continue at 11. Where a refusal is given, the warning and report count are not checked.
void TestCaptureFormat::hostileFiles_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QByteArray>("rawFile");  // replaces the file when set
    QTest::addColumn<QString>("refusal");      // expected error, or empty: opens
    QTest::addColumn<QString>("warning");      // expected warning when it opens
    QTest::addColumn<int>("reports");          // valid reports read

    const QString add = QStringLiteral("INSERT INTO reports(seq, time_us, data) VALUES (%1, %2, %3)");
    // 305419896 is 0x12345678, the id the message must name. Refusals are compared as prefixes, so
    // the expected text may stop before the message does.
    QTest::newRow("another application id")
        << QStringList{"PRAGMA application_id = 305419896"} << QByteArray() << "Not a TPX7XX capture (application id 0x12345678"
        << "" << 0;
    QTest::newRow("newer version") << QStringList{"PRAGMA user_version = 2"} << QByteArray()
                                   << "Capture format version 2 is newer than this program reads (1)" << "" << 0;
    QTest::newRow("version 0") << QStringList{"PRAGMA user_version = 0"} << QByteArray()
                               << "Capture format version 0 is not valid" << "" << 0;
    QTest::newRow("reports table missing") << QStringList{"DROP TABLE reports"} << QByteArray()
                                           << "Damaged capture: table \"reports\" is missing" << "" << 0;
    QTest::newRow("column missing")
        << QStringList{"DROP TABLE events", "CREATE TABLE events (id INTEGER PRIMARY KEY, time_us INTEGER)"}
        << QByteArray() << "Damaged capture: table \"events\" has no column \"kind\"" << "" << 0;
    QTest::newRow("not a database") << QStringList{} << QByteArray("Time Stamp\tX1\r\n", 15)
                                    << "Not a capture file" << "" << 0;
    // SQLite opens a file of no bytes as an empty database, unlike the text in the row above.
    QTest::newRow("empty file") << QStringList{} << QByteArray("") << "Not a TPX7XX capture" << "" << 0;
    // The added eleventh report is skipped with a warning, and the sample's own 10 are still read.
    QTest::newRow("report of 63 bytes") << QStringList{add.arg(11).arg(20000).arg("zeroblob(63)")} << QByteArray() << ""
                                        << "1 reports skipped: not 64 bytes" << 10;
    QTest::newRow("report as text") << QStringList{add.arg(11).arg(20000).arg("'0123456789'")} << QByteArray() << ""
                                    << "1 reports skipped: not 64 bytes" << 10;
    // Report 11 at 5 us lies behind report 10 at 9000 us and is skipped; report 12 at 20000 us is
    // read, which makes 10 + 1 = 11.
    QTest::newRow("time going backwards")
        << QStringList{add.arg(11).arg(5).arg("zeroblob(64)"), add.arg(12).arg(20000).arg("zeroblob(64)")} << QByteArray()
        << "" << "1 reports skipped: time going backwards" << 11;
    QTest::newRow("time not a number") << QStringList{add.arg(11).arg("'soon'").arg("zeroblob(64)")} << QByteArray() << ""
                                       << "1 reports skipped: no valid time" << 10;
    // SQLite itself stores no value above 10^9 bytes, so a 2 GB note cannot be made; one past
    // the reader's own limit stands for it.
    QTest::newRow("huge note") << QStringList{QStringLiteral("UPDATE metadata SET value = zeroblob(%1) WHERE key = 'note'")
                                                  .arg(CaptureFormat::MaxValueBytes + 1)}
                               << QByteArray() << "" << "Metadata \"note\" skipped: 1048577 bytes (at most 1048576)" << 10;
    // An event that is too long costs only itself: all 10 reports still read.
    QTest::newRow("huge event text")
        << QStringList{QStringLiteral("INSERT INTO events(time_us, kind, text) VALUES (1, 'message', "
                                      "CAST(zeroblob(%1) AS TEXT))")
                           .arg(CaptureFormat::MaxValueBytes + 10)}
        << QByteArray() << "" << "1 events skipped: longer than 1048576 bytes" << 10;
}

void TestCaptureFormat::hostileFiles()
{
    QFETCH(QStringList, statements);
    QFETCH(QByteArray, rawFile);
    QFETCH(QString, refusal);
    QFETCH(QString, warning);
    QFETCH(int, reports);

    // Each row gets a file named after it, such as hostile-newer-version.tpxcap.
    const QString path = m_dir.filePath(QStringLiteral("hostile-%1.tpxcap").arg(QTest::currentDataTag()).replace(' ', '-'));
    // Null and empty differ here: a null array selects the altered sample, while the "empty file"
    // row has an empty array that must be written as it is.
    if (!rawFile.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(rawFile);
    } else {
        writeSample(path, 10);
        tamper(path, statements);
    }

    TCaptureReader r;
    const bool opened = r.Open(path);
    if (!refusal.isEmpty()) {
        QVERIFY(!opened);
        QVERIFY2(r.ErrorString().startsWith(refusal), qPrintable(r.ErrorString()));
        return;
    }
    QVERIFY2(opened, qPrintable(r.ErrorString()));
    std::vector<TCaptureReport> read;
    QVERIFY(r.ReadReports(read));
    QList<TCaptureEvent> events;
    QVERIFY(r.ReadEvents(events));
    QCOMPARE(int(read.size()), reports);
    // Checked after both reads, so that warnings raised by either are included. The list must
    // contain the whole warning, not just its beginning.
    QVERIFY2(r.Warnings().contains(warning), qPrintable(r.Warnings().join(" | ")));
    for (size_t i = 1; i < read.size(); ++i)
        QVERIFY(read[i].TimeUs >= read[i - 1].TimeUs);
}

// When the file can grow no further, the writer must signal the failure once, refuse more reports
// and return an error from Close(). What it committed before must read back without a gap.
void TestCaptureFormat::fullMediumStopsWithError()
{
    const QString path = m_dir.filePath(QStringLiteral("full.tpxcap"));
    TCaptureWriter w(4096, 5);
    // Atomic because the callback may run on the writer's thread.
    std::atomic<int> failures{0};
    w.OnFailure = [&failures] { ++failures; };
    QString error;
    QVERIFY2(w.Open(path, sampleMetadata(), &error), qPrintable(error));
    quint8 r[CaptureFormat::ReportSize];
    quint64 committedBefore = 0;
    {
        // The medium takes files up to 1 MiB, as a nearly full one would; a batch is at most
        // 4096 reports (about 330 KiB), so some batches are committed before it fills.
        FileSizeLimit limit(1024 * 1024);
        QVERIFY(limit.ok());
        // 200000 reports of 64 bytes offer 12.8 MB, far beyond the limit; the bound only ends the
        // loop if the writer never fails.
        for (int i = 0; i < 200000 && !w.Failed(); ++i) {
            fillReport(r, i);
            w.AddReport(r, sizeof r, i);
            committedBefore = w.ReportsCommitted();
        }
        // The failing commit may come after the loop's last report, so the flag is waited for
        // while the limit is still in force.
        QTRY_VERIFY(w.Failed());
    }
    QVERIFY(!w.AddReport(r, sizeof r, 0));
    QVERIFY(!w.Close(&error));
    // SQLite words a failed write as a full disk or as a disk I/O error, depending on the step
    // that fails.
    QVERIFY2(error.contains(QLatin1String("full")) || error.contains(QLatin1String("I/O")), qPrintable(error));
    // Still one after the refused AddReport() and the failed Close() above.
    QCOMPARE(failures.load(), 1);

    TCaptureReader reader;
    QVERIFY2(reader.Open(path), qPrintable(reader.ErrorString()));
    std::vector<TCaptureReport> reports;
    QVERIFY(reader.ReadReports(reports));
    QVERIFY(reports.size() > 0);
    QVERIFY(reports.size() >= committedBefore);
    // With numbering from 1, the last Seq equals the count only if no report is missing before it.
    QCOMPARE(reports.back().Seq, quint64(reports.size()));
}

void TestCaptureFormat::openRefusesMissingFile()
{
    TCaptureReader r;
    QVERIFY(!r.Open(m_dir.filePath(QStringLiteral("none.tpxcap"))));
    QVERIFY(r.ErrorString().startsWith(QLatin1String("Capture file not found")));
    // SQLite's default open mode creates a missing file, so a refused open must also leave nothing
    // behind.
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("none.tpxcap"))));
    TCaptureWriter w;
    QString error;
    QVERIFY(!w.Open(m_dir.filePath(QStringLiteral("no/such/folder/x.tpxcap")), sampleMetadata(), &error));
    QVERIFY(!error.isEmpty());
}

// Provides the QCoreApplication that applicationDirPath() needs, without requiring a display.
QTEST_GUILESS_MAIN(TestCaptureFormat)
#include "tst_captureformat.moc"
