// Where the programs find their shipped data and the registry stand-in: beside themselves
// (build tree, a portable copy) first, then the installed layout around <prefix>/bin.

#include "AppPaths.h"
#include "Registry.h"
#include "ScopedEnv.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Steers the lookup through TPX_APP_DIR and TPX_REGISTRY, so no program has to be started or
// installed. ScopedEnv limits each setting to the test function that makes it.
class TestDataLookup : public QObject
{
    Q_OBJECT
private slots:
    void dataFolder_data();
    void dataFolder();
    void registryFile_data();
    void registryFile();
    void registryVariableWins();
};

void TestDataLookup::dataFolder_data()
{
    // The columns say which folders are created beside the program, whether an installed tree
    // exists as well, and which of the two has to win.
    QTest::addColumn<QStringList>("besideFolders");
    QTest::addColumn<bool>("installedFolder");
    QTest::addColumn<bool>("expectBeside");
    QTest::newRow("build tree") << QStringList{"Memory Map", "TPX7XX Firmware"} << false << true;
    QTest::newRow("portable copy wins over an install") << QStringList{"Memory Map", "TPX7XX Firmware"} << true << true;
    QTest::newRow("firmware images alone count as data beside") << QStringList{"TPX7XX Firmware"} << true << true;
    QTest::newRow("memory map alone counts as data beside") << QStringList{"Memory Map"} << true << true;
    QTest::newRow("installed") << QStringList{} << true << false;
    // Nothing anywhere: errors then name the folder beside the program.
    QTest::newRow("no data at all") << QStringList{} << false << true;
}

void TestDataLookup::dataFolder()
{
    QFETCH(QStringList, besideFolders);
    QFETCH(bool, installedFolder);
    QFETCH(bool, expectBeside);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The space shows that paths containing one are handled as a whole.
    const QString prefix = tmp.filePath(QStringLiteral("pre fix"));
    const QString bin = prefix + QStringLiteral("/bin");
    const QString share = prefix + QStringLiteral("/share/tpx7xx");
    QVERIFY(QDir().mkpath(bin));
    // Empty folders are enough. The lookup goes by the folders, and the map file's path is
    // expected even though no such file is created.
    for (const QString &folder : besideFolders)
        QVERIFY(QDir(bin).mkpath(folder));
    if (installedFolder) {
        QVERIFY(QDir().mkpath(share + QStringLiteral("/Memory Map")));
        QVERIFY(QDir().mkpath(share + QStringLiteral("/TPX7XX Firmware")));
    }

    // Passed with a trailing slash, while the expected folder has none.
    ScopedEnv app("TPX_APP_DIR", bin + QLatin1Char('/'));
    const QString expected = expectBeside ? bin : share;
    QCOMPARE(AppPaths::dataDir(), expected);
    QCOMPARE(AppPaths::memoryMapFile(), expected + QStringLiteral("/Memory Map/memorymapFinal.csv"));
    QCOMPARE(AppPaths::firmwareFolder(), expected + QStringLiteral("/TPX7XX Firmware/"));
}

void TestDataLookup::registryFile_data()
{
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<QString>("expected");
    // /usr is a special case: its configuration is in /etc, not in /usr/etc. Other prefixes keep
    // their own etc, as /usr/local does in the next row.
    QTest::newRow("package in /usr") << "/usr/bin" << "/etc/tpx7xx/registry.ini";
    QTest::newRow("default prefix") << "/usr/local/bin" << "/usr/local/etc/tpx7xx/registry.ini";
    QTest::newRow("any prefix") << "/opt/tpx tools/bin/" << "/opt/tpx tools/etc/tpx7xx/registry.ini";
    QTest::newRow("build tree") << "/home/dev/tpx/build/bin" << "/home/dev/tpx/build/etc/tpx7xx/registry.ini";
    // The prefix here is the root itself, and the result must not begin with a double slash.
    QTest::newRow("root prefix") << "/bin" << "/etc/tpx7xx/registry.ini";
    // Not in a bin/ folder: the prefix the programs were built for.
    QTest::newRow("portable copy") << "/media/stick/tpx" << TPX_TEST_BUILT_REGISTRY;
}

void TestDataLookup::registryFile()
{
    QFETCH(QString, appDir);
    QFETCH(QString, expected);
    ScopedEnv app("TPX_APP_DIR", appDir);
    // With no file named by the variable, the path has to follow from the program's folder.
    ScopedEnv registry("TPX_REGISTRY", QString());
    QCOMPARE(AppPaths::registryFile(), expected);
    // The registry reader has to use the same file as the path lookup.
    QCOMPARE(Registry::filePath(), expected);
}

// The folder /usr/bin alone would lead to /etc/tpx7xx/registry.ini; the variable has to override
// that, both for the path and for a value actually read.
void TestDataLookup::registryVariableWins()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString file = tmp.filePath(QStringLiteral("registry.ini"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("[Korvan_Imprinter]\nInstall_Dir=/somewhere/bin\n");
    // Closing writes the buffered text out before the registry reads the file.
    out.close();

    ScopedEnv app("TPX_APP_DIR", QStringLiteral("/usr/bin"));
    ScopedEnv registry("TPX_REGISTRY", file);
    QCOMPARE(AppPaths::registryFile(), file);
    QCOMPARE(Registry::readString(QStringLiteral("Korvan_Imprinter"), QStringLiteral("Install_Dir")),
             QStringLiteral("/somewhere/bin"));
}

QTEST_GUILESS_MAIN(TestDataLookup)
#include "tst_datalookup.moc"
