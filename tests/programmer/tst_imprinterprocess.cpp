// Imprinter started as its own process with a file (and an address) on its command line, as
// tpx7xx-gui starts it: it programs through the simulated CT, reports, closes by itself and
// tells its starter by its exit code how the run ended.

#include "Checksums.h"
#include "CtArrivalCheck.h"
#include "SimFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

namespace {
// Formats the low 16 bits as four upper-case digits, as the window prints them: 0x1A3 gives
// "01A3".
QString H4(int v) { return QStringLiteral("%1").arg(v & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper(); }

// Recomputes the file CRC the window reports for second-generation files, over the bytes from up
// to but not including to. Each step rotates the sum left by one bit and XORs in a byte; the end
// result is inverted. Bytes 80 01 give 0x0080, then 0x0101, and finally 0xFEFE. The quint8 cast
// keeps bytes from 0x80 up from being sign-extended.
quint16 RotateXor(const QByteArray &flash, int from, int to)
{
    quint16 a = 0;
    for (int i = from; i < to; ++i)
        a = quint16(((a << 1) | (a >> 15)) ^ quint8(flash[i]));
    return a ^ 0xFFFF;
}
} // namespace

class TestImprinterProcess : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void unattended_data();
    void unattended();

private:
    // One simulator serves all rows, so unattended() resets the part and clears the faults before
    // each run.
    std::unique_ptr<SimFixture> m_sim;
};

// A failure here keeps QTest from running the rows, so a program that was not built shows up once
// and not as a start failure in each row.
void TestImprinterProcess::initTestCase()
{
    m_sim = std::make_unique<SimFixture>();
    QVERIFY(m_sim->ok());
    QVERIFY(QFile::exists(qEnvironmentVariable("TPX_BIN_DIR") + QStringLiteral("/Imprinter")));
}

// Expected exit codes: 0 done, 1 programming failed, 2 file missing or not loadable, 3 no
// bootloader, 5 invalid address. unattended() also takes code 5 as the sign to pass a bad address.
void TestImprinterProcess::unattended_data()
{
    QTest::addColumn<int>("generation");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("quoted");
    QTest::addColumn<bool>("withAddress");
    QTest::addColumn<QString>("file");      // "image", "missing" or "garbled"
    QTest::addColumn<bool>("updaterEntry");
    QTest::addColumn<QString>("fault");     // a simulator fault for the run, or empty
    QTest::addColumn<int>("exitCode");
    const QString image = QStringLiteral("image");
    QTest::newRow("first generation, quoted file and address") << 1 << 0x74 << true << true << image << true << QString() << 0;
    // No address is passed, so the program has to reach the part at 0x74 with the address it
    // starts out with.
    QTest::newRow("second generation, file only") << 2 << 0x74 << false << false << image << true << QString() << 0;
    QTest::newRow("second generation at address 50") << 2 << 0x50 << false << true << image << true << QString() << 0;
    QTest::newRow("missing file") << 2 << 0x74 << true << true << QStringLiteral("missing") << true << QString() << 2;
    QTest::newRow("garbled file") << 2 << 0x74 << true << true << QStringLiteral("garbled") << true << QString() << 2;
    // Generation 0 gives a simulated part without a bootloader; the file itself is a valid image.
    QTest::newRow("no bootloader") << 0 << 0x74 << true << true << image << true << QString() << 3;
    // Every block commit refused: five attempts, then "Error during auto update!".
    QTest::newRow("programming fails") << 2 << 0x74 << true << true << image << true
                                       << QStringLiteral("fault error cmd=0x1D code=0x1D03 always") << 1;
    QTest::newRow("invalid address argument") << 2 << 0x74 << true << true << image << true << QString() << 5;
    // A default install has no CT firmware updater: nothing may stop the update.
    QTest::newRow("default install without the updater") << 2 << 0x74 << true << true << image << false << QString() << 0;
}

void TestImprinterProcess::unattended()
{
    QFETCH(int, generation);
    QFETCH(int, address);
    QFETCH(bool, quoted);
    QFETCH(bool, withAddress);
    QFETCH(QString, file);
    QFETCH(bool, updaterEntry);
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QVERIFY(updaterEntry ? m_sim->writeUplift(0x0100) : m_sim->writeRegistryWithoutUplift());

    QVERIFY(m_sim->reset(QStringLiteral("LK250"),
                         QStringLiteral("bootloader=%1 address=0x%2").arg(generation).arg(address, 0, 16)));
    QVERIFY(m_sim->control(QStringLiteral("fault clear")).startsWith(QLatin1String("OK")));
    // A failed QVERIFY returns from the function at once; the guard clears the fault on that path
    // too.
    auto clearFault = qScopeGuard([this] { m_sim->control(QStringLiteral("fault clear")); });
    if (!fault.isEmpty())
        QVERIFY(m_sim->control(fault).startsWith(QLatin1String("OK")));
    // Kept so that runs which end before programming can be shown to have left the flash as it
    // was.
    const QByteArray before = m_sim->read(QStringLiteral("flash"), 0x8000, 0x4000);
    // There is no image of generation 0, so the row without a bootloader gets one of generation 1.
    const QByteArray image = SimFixture::buildFlash(std::max(generation, 1), 7, 2, quint8(address));
    const QString path = m_sim->writeBootloaderFile(QStringLiteral("auto %1.hex").arg(QTest::currentDataTag()), image);
    // The file was written first and is now removed, which leaves a well-formed path to nothing.
    if (file == QLatin1String("missing")) {
        QFile::remove(path);
    } else if (file == QLatin1String("garbled")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(":1084000054505841ZZ0102030405060708090A0BED\r\n:00000001FF\r\n");
    }
    const QString name = QFileInfo(path).fileName();
    const QString log = m_sim->tempPath(QStringLiteral("messages-%1.log").arg(QTest::currentDataTag()));

    QStringList arguments;
    // An address goes out as two hexadecimal digits without a prefix, 0x50 as "50". "G1" has the
    // right length but is not a hexadecimal number.
    const QString addressText = exitCode == 5 ? QStringLiteral("G1") : QStringLiteral("%1").arg(address, 2, 16, QLatin1Char('0'));
    // The quotes are part of the argument itself: no shell is involved that would strip them, so
    // the program has to do it.
    arguments << (quoted ? QLatin1Char('"') + path + QLatin1Char('"') : path);
    if (withAddress)
        arguments << (quoted ? QLatin1Char('"') + addressText + QLatin1Char('"') : addressText);

    QProcess process;
    // The child gets the simulator's socket, a message log to compare, and its registry and data
    // folder in the fixture's own paths, which keeps the user's settings out of the run.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TPX_CT_SIM"), m_sim->socketPath());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("IMPRINTER_MESSAGE_LOG"), log);
    env.insert(QStringLiteral("TPX_REGISTRY"), m_sim->registryPath());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_sim->tempPath(QStringLiteral("data")));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(qEnvironmentVariable("TPX_BIN_DIR") + QStringLiteral("/Imprinter"), arguments);
    QVERIFY(process.waitForStarted(10000));
    QVERIFY2(process.waitForFinished(60000), "the window did not close by itself");
    // Has to come before the exit code, which is meaningful only after a normal exit.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);

    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList lines = QString::fromUtf8(logFile.readAll()).split(QLatin1Char('\n'));
    // The newline after the last message leaves one empty element. A message without text is still
    // "I " or "E " and is not dropped.
    if (lines.last().isEmpty())
        lines.removeLast();

    // The failures the exit code tells apart end as the window says.
    if (exitCode == 5) {
        QCOMPARE(lines, QStringList({QStringLiteral("E Invalid device address : G1"), QStringLiteral("I "),
                                     QStringLiteral("I Closing...")}));
        QCOMPARE(m_sim->read(QStringLiteral("flash"), 0x8000, 0x4000), before);
        return;
    }
    // Asks for the file and not for the exit code, because a missing file ends with code 2 as well
    // but at a later step with other messages.
    if (file == QLatin1String("garbled")) {
        QCOMPARE(lines.mid(lines.size() - 3),
                 QStringList({QStringLiteral("E Error loading HEX file!"), QStringLiteral("I "), QStringLiteral("I Closing...")}));
        QCOMPARE(m_sim->read(QStringLiteral("flash"), 0x8000, 0x4000), before);
        return;
    }
    if (!fault.isEmpty()) {
        // The repeated attempts may leave only one such error in the log.
        QCOMPARE(lines.filter(QStringLiteral("Error occured while programming device!")).size(), 1);
        QCOMPARE(lines.mid(lines.size() - 3), QStringList({QStringLiteral("I "), QStringLiteral("E Error during auto update!"),
                                                           QStringLiteral("I Closing...")}));
        return;
    }

    // From here on the whole log is compared, so the lines are added in the order in which the run
    // reaches its steps.
    QStringList expected;
    if (!updaterEntry)
        expected << QStringLiteral("I ") + TCtArrivalCheck::NotCheckedText();
    if (generation == 0) {
        expected << QStringLiteral("E No bootloader!") << QStringLiteral("E Make sure the correct I²C address is set under Options")
                 << QStringLiteral("I ") << QStringLiteral("I Closing...");
        QCOMPARE(lines, expected);
        QCOMPARE(m_sim->read(QStringLiteral("flash"), 0x8000, 0x4000), before);
        return;
    }
    // Generation 1 reports V01.00 and generation 2 reports V02.05.
    expected << QStringLiteral("I ") << QStringLiteral("I Bootloader present : V0%1.0%2").arg(generation).arg(generation == 1 ? 0 : 5);
    // The missing file is noticed only after the bootloader has been found, hence the version line
    // before the error.
    if (file == QLatin1String("missing")) {
        expected << QStringLiteral("I ") << QStringLiteral("E Invalid firmware file!") << QStringLiteral("I Closing...");
        QCOMPARE(lines, expected);
        return;
    }
    if (generation == 2)
        expected << QStringLiteral("I ") << QStringLiteral("I File CRC : 0x%1").arg(H4(RotateXor(image, 0x400, 0x3E00)));
    expected << QStringLiteral("I ") << QStringLiteral("I Selected File : %1").arg(name) << QStringLiteral("I ")
             << QStringLiteral("I Programming...");
    if (generation == 1) {
        quint16 crc = 0;
        // Computes from the image the checksum that the window must report after reading back; crc
        // is filled in by the call.
        QVERIFY(WordCRC16(reinterpret_cast<const quint8 *>(image.constData()) + 0x400, 0x3C00, 0x3BC0, crc));
        expected << QStringLiteral("I ") << QStringLiteral("I Program checksum verification passed : 0x%1").arg(H4(crc))
                 << QStringLiteral("I Programming successful!");
    } else {
        // The expected value is stored in the image, high byte first: bytes 12 34 print as 1234.
        expected << QStringLiteral("I Programming successful : 0x")
                        + H4((quint8(image[0x3C6]) << 8) | quint8(image[0x3C7]));
    }
    expected << QStringLiteral("I ") << QStringLiteral("I Auto Update Completed") << QStringLiteral("I Closing...");
    QCOMPARE(lines, expected);
    // The first 0x400 bytes are left out on both sides: offset 0x400 of the image corresponds to
    // address 0x8400.
    QCOMPARE(m_sim->read(QStringLiteral("flash"), 0x8400, 0x3C00), image.mid(0x400));
}

// The window lives in the child process, so the test itself needs no GUI application.
QTEST_GUILESS_MAIN(TestImprinterProcess)
#include "tst_imprinterprocess.moc"
