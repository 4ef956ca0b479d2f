// The programs as `cmake --install` lays them out, installed into a temporary prefix (or, with
// TPX_INSTALLED_PREFIX, an existing install such as the package's /usr): programs alone in
// bin/, data in share/tpx7xx/, desktop integration that validates, and an installed Imprinter
// that programs a shipped firmware image through the installed ct-sim unattended, with no
// help from the build tree.

#include "AppPaths.h"
#include "IniFile.h"
#include "ScopedEnv.h"
#include "VhidSocket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// Kept in the order QDir::Name gives, capitals before small letters, because
// binHoldsOnlyPrograms() compares this list with the folder listing element by element.
const QStringList programs{QStringLiteral("Imprinter"), QStringLiteral("ct-sim"), QStringLiteral("tpx7xx-gui"),
                           QStringLiteral("tpxctl")};
// Each id is the base name of a desktop file, a metainfo file and a set of icons.
const QStringList appIds{QStringLiteral("com.korvan.imprinter"), QStringLiteral("com.korvan.tpx7xxgui")};

// Runs a program to its end; false with its output in *output when it fails.
bool run(const QString &program, const QStringList &arguments, QString *output, int timeoutMs = 120000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    // waitForFinished() is reached only after a successful start. If the time runs out, the
    // process is killed when p is destroyed at the end of the function.
    const bool finished = p.waitForStarted(10000) && p.waitForFinished(timeoutMs);
    *output = QString::fromLocal8Bit(p.readAll());
    // The exit code has a meaning only after a normal exit, so a crash is ruled out first.
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// One control command to a running ct-sim; its answer.
QString control(const QString &socket, const QString &command)
{
    const int fd = vhid::connectSocket(socket);
    if (fd < 0)
        return QStringLiteral("<no connection>");
    // Stays in place when sending, waiting or receiving fails. Together with "<no connection>" it
    // lets the test output tell which step went wrong.
    QString answer = QStringLiteral("<no answer>");
    // The first packet announces a control connection, the second carries the command. Each step
    // runs only if the one before it succeeded.
    if (vhid::sendPacket(fd, QByteArrayLiteral("CONTROL"), 2000) && vhid::sendPacket(fd, command.toUtf8(), 2000)
        && vhid::waitReadable(fd, 5000)) {
        // The reported size may be larger than the buffer, so the text is limited to the bytes
        // that were stored.
        char buf[70000];
        size_t size = 0;
        if (vhid::receivePacket(fd, buf, sizeof buf, &size) == vhid::Recv::Packet)
            answer = QString::fromUtf8(buf, qsizetype(std::min(size, sizeof buf)));
    }
    ::close(fd);
    return answer;
}

} // namespace

// One installed tree serves all the tests. initTestCase() creates it or takes an existing one; the
// others check its files and then run its programs. Tests must not change the tree, since later
// ones rely on it and it may be the system's own.
class TestInstalledPrograms : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void layout_data();
    void layout();
    void binHoldsOnlyPrograms();
    void registryNamesInstalledPrograms();
    void programsFindInstalledData();
    void validatorsAccept_data();
    void validatorsAccept();
    void desktopEntriesNameInstalledFiles();
    void imprinterProgramsShippedImage_data();
    void imprinterProgramsShippedImage();

private:
    QString path(const QString &relative) const { return m_prefix + QLatin1Char('/') + relative; }
    // Works out the expected path separately from AppPaths: under /usr it is
    // /etc/tpx7xx/registry.ini, under /opt/x it is /opt/x/etc/tpx7xx/registry.ini.
    // programsFindInstalledData() compares the two.
    QString registryFile() const
    {
        return (m_prefix == QLatin1String("/usr") ? QString() : m_prefix) + QStringLiteral("/etc/tpx7xx/registry.ini");
    }

    // Holds the installed tree when this test makes one, and in either case the sockets, logs and
    // data of the started programs. It is removed with the test object.
    QTemporaryDir m_tmp;
    QString m_prefix;
    // True only when the tree was installed here; only then may bin/ be expected to hold nothing
    // else.
    bool m_ownPrefix = false;
};

// A failure here stops the whole run, as Qt Test does not go on to the other tests when
// initTestCase() fails.
void TestInstalledPrograms::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // A given prefix is used as it is and nothing is installed.
    m_prefix = qEnvironmentVariable("TPX_INSTALLED_PREFIX");
    if (!m_prefix.isEmpty())
        return;
    m_ownPrefix = true;
    m_prefix = m_tmp.filePath(QStringLiteral("pre fix"));
    QString output;
    QVERIFY2(run(QStringLiteral(TPX_TEST_CMAKE),
                 {QStringLiteral("--install"), QStringLiteral(TPX_TEST_BUILD_DIR), QStringLiteral("--prefix"), m_prefix},
                 &output),
             qPrintable(output));
}

void TestInstalledPrograms::layout_data()
{
    QTest::addColumn<QString>("file");
    for (const QString &program : programs)
        QTest::newRow(qPrintable(program)) << QStringLiteral("bin/") + program;
    QTest::newRow("memory map") << "share/tpx7xx/Memory Map/memorymapFinal.csv";
    QTest::newRow("a firmware image") << "share/tpx7xx/TPX7XX Firmware/TPX722_G200_58_18_0_1_Ostrum TP_FL.hex";
    QTest::newRow("udev rule") << "lib/udev/rules.d/70-korvan-ct.rules";
    QTest::newRow("hex type") << "share/mime/packages/tpx7xx.xml";
    QTest::newRow("tpxctl man page") << "share/man/man1/tpxctl.1";
    QTest::newRow("tpxctl bash completion") << "share/bash-completion/completions/tpxctl";
    for (const QString &id : appIds) {
        QTest::addRow("%s desktop file", qPrintable(id)) << QStringLiteral("share/applications/%1.desktop").arg(id);
        QTest::addRow("%s metainfo", qPrintable(id)) << QStringLiteral("share/metainfo/%1.metainfo.xml").arg(id);
        QTest::addRow("%s svg icon", qPrintable(id)) << QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(id);
        // Both %1 marks take the size and %2 the id: 32 gives
        // share/icons/hicolor/32x32/apps/com.korvan.imprinter.png for the first id.
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            QTest::addRow("%s %d px icon", qPrintable(id), size)
                << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(id);
    }
}

void TestInstalledPrograms::layout()
{
    QFETCH(QString, file);
    QVERIFY2(QFileInfo(path(file)).isFile(), qPrintable(path(file)));
    // Programs have to be executable as well as present; for data files being present is enough.
    if (file.startsWith(QLatin1String("bin/")))
        QVERIFY(QFileInfo(path(file)).isExecutable());
}

void TestInstalledPrograms::binHoldsOnlyPrograms()
{
    const QDir bin(path(QStringLiteral("bin")));
    if (m_ownPrefix) {
        // Hidden entries are included, so a stray dot file would fail the comparison too.
        QCOMPARE(bin.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), programs);
    } else {
        // A shared bin/ (the package's /usr/bin): at least none of our data is there.
        QVERIFY(!bin.exists(QStringLiteral("Memory Map")));
        QVERIFY(!bin.exists(QStringLiteral("TPX7XX Firmware")));
    }
    // The exact number of shipped images; adding or removing one means changing it here.
    QCOMPARE(QDir(path(QStringLiteral("share/tpx7xx/TPX7XX Firmware"))).entryList({QStringLiteral("*.hex")}, QDir::Files).size(), 12);
}

void TestInstalledPrograms::registryNamesInstalledPrograms()
{
    QVERIFY2(QFileInfo(registryFile()).isFile(), qPrintable(registryFile()));
    IniFile registry(registryFile());
    for (const QString &key : {QStringLiteral("Korvan_Imprinter"), QStringLiteral("Korvan_TPX7XX-G200")})
        QCOMPARE(registry.readString(key, QStringLiteral("Install_Dir")), path(QStringLiteral("bin")));
    // The updater's entry belongs to its own installer.
    QVERIFY(!registry.readSections().contains(QStringLiteral("Korvan_Uplift")));
}

void TestInstalledPrograms::programsFindInstalledData()
{
    // The test program does not run from the installed bin/, so the lookup is pointed there.
    ScopedEnv app("TPX_APP_DIR", path(QStringLiteral("bin")));
    ScopedEnv registry("TPX_REGISTRY", QString());
    QCOMPARE(AppPaths::dataDir(), path(QStringLiteral("share/tpx7xx")));
    QVERIFY(QFileInfo(AppPaths::memoryMapFile()).isFile());
    QVERIFY(QFileInfo(AppPaths::firmwareFolder()).isDir());
    QCOMPARE(AppPaths::registryFile(), registryFile());
}

void TestInstalledPrograms::validatorsAccept_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("file");
    for (const QString &id : appIds) {
        QTest::addRow("%s desktop file", qPrintable(id))
            << "desktop-file-validate" << QStringList{} << QStringLiteral("share/applications/%1.desktop").arg(id);
        // --no-net keeps the result independent of the network, and --strict makes the validation
        // stricter than the default.
        QTest::addRow("%s metainfo", qPrintable(id)) << "appstreamcli" << QStringList{"validate", "--no-net", "--strict"}
                                                     << QStringLiteral("share/metainfo/%1.metainfo.xml").arg(id);
    }
}

void TestInstalledPrograms::validatorsAccept()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, options);
    QFETCH(QString, file);
    // A missing tool fails the test instead of skipping it, so the check cannot drop out
    // unnoticed.
    const QString validator = QStandardPaths::findExecutable(tool);
    QVERIFY2(!validator.isEmpty(), qPrintable(tool + QStringLiteral(" is missing (scripts/install-deps.sh installs it)")));
    QString output;
    QVERIFY2(run(validator, options << path(file), &output), qPrintable(output));
}

void TestInstalledPrograms::desktopEntriesNameInstalledFiles()
{
    for (const QString &id : appIds) {
        const IniFile desktop(path(QStringLiteral("share/applications/%1.desktop").arg(id)));
        const QString icon = desktop.readString(QStringLiteral("Desktop Entry"), QStringLiteral("Icon"));
        // The icon is given by its theme name, not by a path, and has to equal the id under which
        // the icon files are installed.
        QCOMPARE(icon, id);
        // Exec may have arguments after the program, so only the part before the first space is
        // compared.
        const QString exec = desktop.readString(QStringLiteral("Desktop Entry"), QStringLiteral("Exec")).section(QLatin1Char(' '), 0, 0);
        QVERIFY2(programs.contains(exec), qPrintable(exec));

        // The metainfo launches this entry and carries the project's version.
        QFile metainfo(path(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(id)));
        QVERIFY(metainfo.open(QIODevice::ReadOnly));
        const QByteArray xml = metainfo.readAll();
        // The "<" after the name ends the match at the closing tag, so a longer desktop name would
        // not pass.
        QVERIFY(xml.contains(QStringLiteral("<launchable type=\"desktop-id\">%1.desktop<").arg(id).toUtf8()));
        QVERIFY(xml.contains("<release version=\"" TPX_TEST_PROJECT_VERSION "\""));
    }
}

void TestInstalledPrograms::imprinterProgramsShippedImage_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("controllerBefore");
    QTest::addColumn<QByteArray>("headerAfter"); // "TPXA", layout, product, project, major, minor
    // The header carries the numbers of the file name: 0x0028 is 40 and 0x000F is 15, followed by
    // 2 and 2, as in 40_15_2_2.
    QTest::newRow("TPX710 from 1.0 to 2.2") << "TPX710_G200_Trackpad_40_15_2_2_BL.hex" << "model=TPX710 version=1.0"
                                            << QByteArray::fromHex("54505841" "00" "0028" "000F" "02" "02");
    // Likewise 0x003A is 58 and 0x0011 is 17, followed by 0 and 2, as in 58_17_0_2.
    QTest::newRow("TPX722 to the Marlowe firmware") << "TPX722_G200_58_17_0_2_Marlowe_BL.hex" << "model=TPX722"
                                                    << QByteArray::fromHex("54505841" "00" "003A" "0011" "00" "02");
}

// Starts the installed simulator, reads the firmware header from its flash, lets the installed
// Imprinter program the image, and reads the header again. Log, exit status and flash all have to
// agree that the update took place.
void TestInstalledPrograms::imprinterProgramsShippedImage()
{
    QFETCH(QString, image);
    QFETCH(QString, controllerBefore);
    QFETCH(QByteArray, headerAfter);

    // Gives each row its own socket and log. Spaces become hyphens, so the first row uses
    // TPX710-from-1.0-to-2.2.sock.
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString socket = m_tmp.filePath(tag + QStringLiteral(".sock"));
    const QString log = m_tmp.filePath(tag + QStringLiteral(".log"));
    const QString file = path(QStringLiteral("share/tpx7xx/TPX7XX Firmware/")) + image;

    // Nothing from the build tree or the test's environment may point the programs at their data.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"TPX_APP_DIR", "TPX_REGISTRY", "TPX_CT_SIM", "TPX_BIN_DIR", "TPX_TEST_DATA"})
        env.remove(QString::fromLatin1(name));
    // Lets the window program run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_tmp.filePath(QStringLiteral("data")));

    QProcess sim;
    sim.setProcessEnvironment(env);
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(path(QStringLiteral("bin/ct-sim")),
              {QStringLiteral("--socket"), socket, QStringLiteral("--fast"), QStringLiteral("--controller"), controllerBefore});
    QVERIFY(sim.waitForStarted(10000));
    // Also ends when the simulator quits early, so a failed start is reported by the next check
    // without waiting out the limit.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket) || sim.state() == QProcess::NotRunning, 10000);
    QCOMPARE(sim.state(), QProcess::Running); // it found the installed memory map

    // The number of bytes to read follows from the expected header: 4 + 1 + 2 + 2 + 1 + 1 = 11.
    const QString headerCommand = QStringLiteral("read flash 0x8400 %1").arg(headerAfter.size());
    const QString before = control(socket, headerCommand);
    QVERIFY2(before.startsWith(QLatin1String("OK ")), qPrintable(before));

    QProcess imprinter;
    // The simulator got its own copy of the environment earlier, so these additions reach only
    // Imprinter.
    env.insert(QStringLiteral("TPX_CT_SIM"), socket);
    env.insert(QStringLiteral("IMPRINTER_MESSAGE_LOG"), log);
    imprinter.setProcessEnvironment(env);
    imprinter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    imprinter.start(path(QStringLiteral("bin/Imprinter")), {file});
    QVERIFY(imprinter.waitForStarted(10000));
    // Nobody presses a button here: the file argument has to be enough for Imprinter to program
    // the part and close.
    QVERIFY2(imprinter.waitForFinished(120000), "the window did not close by itself");
    QCOMPARE(imprinter.exitStatus(), QProcess::NormalExit);
    QCOMPARE(imprinter.exitCode(), 0);

    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(logFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.contains(QStringLiteral("I Selected File : ") + image), qPrintable(lines.join(QLatin1Char('\n'))));
    // The completion message has to be the last but one line; the size check keeps the index from
    // going below zero.
    QVERIFY2(lines.size() >= 2 && lines.at(lines.size() - 2) == QLatin1String("I Auto Update Completed"),
             qPrintable(lines.join(QLatin1Char('\n'))));

    const QString after = control(socket, headerCommand);
    // Drops the leading "OK" and the spaces, so "OK 54 50 58 41" becomes "54505841", the form
    // toHex() gives.
    QCOMPARE(after.section(QLatin1Char(' '), 1).remove(QLatin1Char(' ')).toLower(), QString::fromLatin1(headerAfter.toHex()));
    // Shows that the header was written by this run and was not in the flash before.
    QVERIFY(after != before);

    sim.terminate();
    // Waits for the end, so that the process is not still running when its QProcess is destroyed.
    QVERIFY(sim.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(TestInstalledPrograms)
#include "tst_installedprograms.moc"
