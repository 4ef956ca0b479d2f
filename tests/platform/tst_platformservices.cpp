#include "AppPaths.h"
#include "AppVersion.h"
#include "ProgramStarter.h"
#include "Registry.h"
#include "ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Without TPX_TEST_DATA the path would begin at "/platform/" and the registry rows that expect a
// value would fail.
QString dataFile(const QString &name)
{
    return qEnvironmentVariable("TPX_TEST_DATA") + QStringLiteral("/platform/") + name;
}


} // namespace

class TestPlatformServices : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // Test mode redirects the standard locations, so the per-user paths do not point into the
        // real data folder. It has to be on before the first path is asked for.
        QStandardPaths::setTestModeEnabled(true);
    }

    void registryValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Imprinter folder") << "Korvan_Imprinter" << "Install_Dir" << "/opt/korvan/bin";
        QTest::newRow("value names ignore case") << "korvan_imprinter" << "INSTALL_DIR" << "/opt/korvan/bin";
        QTest::newRow("blank in folder") << "Korvan_Uplift" << "Install_Dir" << "/opt/korvan/Uplift Dir";
        QTest::newRow("version with text") << "Korvan_Imprinter" << "Version" << "1.2.0.0 beta";
        // A missing value and a missing key both read as an empty string; the caller cannot tell
        // them apart.
        QTest::newRow("missing value") << "Korvan_Uplift" << "Version" << "";
        QTest::newRow("missing key") << "Korvan_TPX7XX-G200" << "Install_Dir" << "";
    }
    void registryValues()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        ScopedEnv env("TPX_REGISTRY", dataFile(QStringLiteral("registry.ini")));
        QCOMPARE(Registry::filePath(), dataFile(QStringLiteral("registry.ini")));
        QCOMPARE(Registry::readString(key, value), expected);
    }

    void registrySubKeysInOrder()
    {
        ScopedEnv env("TPX_REGISTRY", dataFile(QStringLiteral("registry.ini")));
        // The order is part of the check: the list must match element by element, not just hold
        // the same names.
        QCOMPARE(Registry::subKeys(),
                 (QStringList{QStringLiteral("Korvan_Imprinter"), QStringLiteral("Korvan_Uplift")}));
    }

    void registryMissingFileReadsEmpty()
    {
        ScopedEnv env("TPX_REGISTRY", m_tmp.filePath(QStringLiteral("no-registry.ini")));
        QCOMPARE(Registry::readString(QStringLiteral("Korvan_Imprinter"), QStringLiteral("Install_Dir")),
                 QString());
        QVERIFY(Registry::subKeys().isEmpty());
    }

    void registryDefaultUnderInstallPrefix()
    {
        // A null override stands for no override, so the path must come from the built-in default
        // and still be absolute.
        ScopedEnv env("TPX_REGISTRY", QString());
        QVERIFY(Registry::filePath().endsWith(QLatin1String("/etc/tpx7xx/registry.ini")));
        QVERIFY(QDir::isAbsolutePath(Registry::filePath()));
    }

    void perUserFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("tail");
        // The data functions run after initTestCase(), so these paths and the base in
        // perUserFiles() both come from test mode.
        QTest::newRow("data folder") << AppPaths::localDataPath() << "/Korvan/";
        QTest::newRow("gui ini") << AppPaths::guiIniFile() << "/Korvan/TPX7XX-G200/KorvanTPX7XX-G200.ini";
        QTest::newRow("imprinter ini") << AppPaths::imprinterIniFile() << "/Korvan/Imprinter/Imprinter.ini";
        QTest::newRow("updates ini") << AppPaths::updatesIniFile() << "/Korvan/Updates/updates.ini";
    }
    void perUserFiles()
    {
        QFETCH(QString, path);
        QFETCH(QString, tail);
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QVERIFY(!base.isEmpty());
        QCOMPARE(path, base + tail);
    }

    void ensureFolderCreatesParents()
    {
        const QString folder = m_tmp.filePath(QStringLiteral("a/b/c/"));
        QString error;
        QVERIFY(AppPaths::ensureFolder(folder, &error));
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(AppPaths::ensureFolder(folder, &error)); // already there

        // A regular file in the place of a parent folder makes creation impossible whatever rights
        // the user has, which gives a dependable failure case.
        QFile blocker(m_tmp.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!AppPaths::ensureFolder(blocker.fileName() + QStringLiteral("/sub"), &error));
        QVERIFY(!error.isEmpty());
    }

    void dataBesideThePrograms()
    {
        {
            // The trailing slash is dropped from the result, so appending "/Memory Map/..." does
            // not produce a double slash. The inner block ends this override before the next one
            // begins.
            ScopedEnv env("TPX_APP_DIR", QStringLiteral("/opt/tpx app/"));
            QCOMPARE(AppPaths::appDir(), QStringLiteral("/opt/tpx app"));
            QCOMPARE(AppPaths::memoryMapFile(), QStringLiteral("/opt/tpx app/Memory Map/memorymapFinal.csv"));
            QCOMPARE(AppPaths::firmwareFolder(), QStringLiteral("/opt/tpx app/TPX7XX Firmware/"));
        }
        ScopedEnv env("TPX_APP_DIR", QString());
        QCOMPARE(AppPaths::appDir(), QCoreApplication::applicationDirPath());
    }

    void versionHasFourNumbers()
    {
        const QVersionNumber project = QVersionNumber::fromString(QStringLiteral(TPX_TEST_PROJECT_VERSION));
        const QVersionNumber v = QVersionNumber::fromString(AppVersion::fileVersion());
        QCOMPARE(v.segmentCount(), 4);
        QVERIFY(project.isPrefixOf(v));
        QCOMPARE(v.segmentAt(3), project.segmentCount() > 3 ? project.segmentAt(3) : 0);
        QCOMPARE(AppVersion::text(), QStringLiteral("V") + AppVersion::fileVersion());
    }

    // Arguments reach the program verbatim: no shell splits, expands or unquotes them.
    void startPassesArgumentsVerbatim_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("blanks") << "with  two blanks.txt";
        QTest::newRow("quotes") << "it's a \"quoted\" name.txt";
        QTest::newRow("shell characters") << "$HOME;touch x|y &`id`.txt";
        QTest::newRow("glob") << "*";
    }
    void startPassesArgumentsVerbatim()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(name);
        QString error;
        qint64 pid = 0;
        QVERIFY2(ProgramStarter::start(QStringLiteral("touch"), {target}, &error, QString(), &pid),
                 qPrintable(error));
        QVERIFY(pid > 0);
        // The call returns once the program is started, not when it has finished, so the file may
        // appear a little later.
        QTRY_VERIFY(QFile::exists(target));
        // Comparing the whole listing also catches stray files: if "with  two blanks.txt" were
        // split at its blanks, touch would create more than one file or a wrongly named one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    void startWithWorkingDirectory()
    {
        QTemporaryDir dir;
        QString error;
        // The file name is relative, so it lands in the temporary folder just when the working
        // directory was handed on. The program is given as a full path here, whereas "touch" above
        // is looked up on PATH.
        QVERIFY2(ProgramStarter::start(QStringLiteral("/usr/bin/env"),
                                       {QStringLiteral("touch"), QStringLiteral("relative file")},
                                       &error, dir.path()),
                 qPrintable(error));
        QTRY_VERIFY(QFile::exists(dir.filePath(QStringLiteral("relative file"))));
    }

    void startFailuresAreReported_data()
    {
        QTest::addColumn<QString>("program");
        // Each row is a different reason why nothing can be started; all must return false and
        // fill in the error text.
        QTest::newRow("empty") << "";
        QTest::newRow("missing path") << "/nonexistent/folder/Imprinter";
        QTest::newRow("missing on PATH") << "no-such-program-tpx7xx";
        QTest::newRow("a folder") << "/tmp";
        QTest::newRow("not executable") << dataFile(QStringLiteral("registry.ini"));
    }
    void startFailuresAreReported()
    {
        QFETCH(QString, program);
        QString error;
        QVERIFY(!ProgramStarter::start(program, {QStringLiteral("x")}, &error));
        QVERIFY(!error.isEmpty());
    }
};

// The macro creates a QCoreApplication without a GUI, which applicationDirPath() needs.
QTEST_GUILESS_MAIN(TestPlatformServices)
#include "tst_platformservices.moc"
