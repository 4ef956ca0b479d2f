// The simulator's register names, read from a memory-map file.
#include "TestPaths.h"
#include "SimControllerMap.h"

#include <QTemporaryDir>
#include <QtTest>

// Uses two sources: a small file written once by initTestCase and then just read, for lookups and
// the error text, and the shipped map, for the distances between registers.
class TestSimControllerMap : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lookup_data();
    void lookup();
    void missingNamesAreListed();
    void sensingRegistersInTheShippedMap_data();
    void sensingRegistersInTheShippedMap();

private:
    QTemporaryDir m_dir;
    QString m_smallMap;
};

void TestSimControllerMap::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_smallMap = m_dir.filePath(QStringLiteral("small.csv"));
    QFile f(m_smallMap);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Each address equals its row number, so the lookup tests can give a row as the expected
    // address. The irregular rows are deliberate: one line ends in a bare LF, one name is repeated
    // in capitals and one is empty.
    f.write("Address;Name;Block;Description\r\n"
            "0x0000;adr_Alpha;A;first\r\n"
            "0x0001;adr_Beta;A;second\r\n"
            "0x0002;ADR_ALPHA;B;the same name again\n"
            "0x0003;;B;no name\r\n"
            "0x0004;adr_Gamma;B;last\r\n");
}

void TestSimControllerMap::lookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("row");
    QTest::newRow("full name") << QStringLiteral("adr_Beta") << 1;
    QTest::newRow("prefix omitted") << QStringLiteral("Gamma") << 4;
    QTest::newRow("letter case ignored") << QStringLiteral("ADR_gAmMa") << 4;
    // Prefix and case are ignored, so "alpha" fits both 0x0000 and 0x0002; the earlier row must
    // win.
    QTest::newRow("first of two rows") << QStringLiteral("alpha") << 0;
    QTest::newRow("absent") << QStringLiteral("Delta") << -1;
    QTest::newRow("empty") << QString() << -1;
}

void TestSimControllerMap::lookup()
{
    QFETCH(QString, name);
    QFETCH(int, row);
    SimControllerMap map;
    // The result is not checked: this load reports failure because required names are absent, yet
    // the rows it read must still answer lookups.
    map.load(m_smallMap, nullptr);
    QCOMPARE(map.address(name), row);
}

void TestSimControllerMap::missingNamesAreListed()
{
    SimControllerMap map;
    QString error;
    QVERIFY(!map.load(m_smallMap, &error));
    QVERIFY(!map.loaded());
    QVERIFY2(error.contains(QLatin1String("adr_ProductNumber")), qPrintable(error));
    QVERIFY2(error.contains(QLatin1String("adr_Touch2X")), qPrintable(error));
    // The error may list just what is absent, and adr_Beta is in the file.
    QVERIFY2(!error.contains(QLatin1String("adr_Beta")), qPrintable(error));
}

// The sensing model writes whole blocks from a named start (a word per mode, per channel, per
// touch record); the names inside them must be where those blocks put them.
void TestSimControllerMap::sensingRegistersInTheShippedMap_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("block");
    QTest::addColumn<int>("offset");
    QTest::newRow("prox threshold") << "ProxThreshold" << "SnapThreshold" << 2;
    QTest::newRow("touch clear threshold") << "TouchClearThreshold" << "SnapThreshold" << 5;
    QTest::newRow("LP2 report rate") << "LP2ModeReportRate" << "ActiveModeReportRate" << 8;
    QTest::newRow("LP1 time-out") << "LP1ModeTimeout" << "ActiveModeTimeout" << 3;
    QTest::newRow("second ALP count") << "LPIndividualCount1" << "LPIndividualCount0" << 2;
    QTest::newRow("second touch record") << "Touch2X" << "Touch1X" << 7;
    // Touch records are 7 apart, so the fifth starts (5 - 1) * 7 = 28 after the first.
    QTest::newRow("fifth touch area") << "Touch5Area" << "Touch1Area" << 28;
}

void TestSimControllerMap::sensingRegistersInTheShippedMap()
{
    QFETCH(QString, name);
    QFETCH(QString, block);
    QFETCH(int, offset);
    SimControllerMap map;
    QString error;
    QVERIFY2(map.load(shippedMemoryMapPath(), &error), qPrintable(error));
    // An absent block gives -1, and the next line would then compare with offset - 1, which can be
    // a real address.
    QVERIFY(map.address(block) >= 0);
    QCOMPARE(map.address(name), map.address(block) + offset);
    QCOMPARE(map.touchStride(), 7);
}

QTEST_GUILESS_MAIN(TestSimControllerMap)
#include "tst_simcontrollermap.moc"
