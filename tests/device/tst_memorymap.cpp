/*
 * Checks the reading of a memory map CSV file and the register addresses derived from it.
 * TMemoryMap turns the file into one list per column, and a name's row in the first list is its
 * address. TRegisterAddressTable looks up the names it requires in such a map, then checks their
 * layout, so a lookup can fail with no name missing. The first tests use small fixture files, some
 * of them malformed, while layoutRules() moves single names within a good map. The last two hold
 * the shipped map to stricter rules than the reader itself demands. TPX_TEST_DATA must point to
 * the test data.
 */
#include "MemoryMap.h"
#include "RegisterAddresses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTest>

#include <algorithm>

namespace {

QString testData(const QString &name)
{
    return QDir(qEnvironmentVariable("TPX_TEST_DATA")).filePath(QStringLiteral("device/") + name);
}

// The shipped map lies outside the test data folder, two levels up from it, so these tests read
// the real file and not a fixture.
QString shippedMapPath()
{
    return QDir(qEnvironmentVariable("TPX_TEST_DATA")).filePath(QStringLiteral("../../data/Memory Map/memorymapFinal.csv"));
}

// A run of registers from start up to, but not including, start + length. The name serves only for
// the message of a failed check.
struct Block
{
    QString name;
    int start;
    int length;
};

} // namespace

class TestMemoryMap : public QObject
{
    Q_OBJECT
private slots:
    void reader_data();
    void reader();
    void readerSurvivesMalformedFiles_data();
    void readerSurvivesMalformedFiles();
    void missingOrUnreadableFileIsNamed();

    void lookupCompleteOnGoodMap();
    void lookupReportsExactlyTheMissingNames();
    void identificationLookupAlone();
    void layoutRules_data();
    void layoutRules();

    void shippedFileFormat();
    void shippedFileLayout();

private:
    TMemoryMap loadGoodMap();
};

void TestMemoryMap::reader_data()
{
    QTest::addColumn<QString>("file");
    // The outer list goes by column and the inner one by row, so lists[0][2] is the name at
    // address 2.
    QTest::addColumn<QList<QStringList>>("lists");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("address");

    // The name stands in rows 1 and 3, and the lookup takes the first, so the address is 1.
    QTest::newRow("duplicate name resolves to the lower row")
        << "duplicate.csv"
        << QList<QStringList>{{"adr_TotalTx", "adr_ATIC", "", "adr_ATIC"}, {"a", "first", "", "second"}}
        << "adr_ATIC" << 1;
    // The case of the letters is ignored in the comparison, but the list keeps the cell as it was
    // written.
    QTest::newRow("upper-case cell matches")
        << "uppercase.csv"
        << QList<QStringList>{{"adr_ProductNumber", "", "ADR_SYSTEMCONTROL0"}, {"id", "", "control"}}
        << "adr_SystemControl0" << 2;
    // Cells are compared as they stand, without trimming. A name with a blank in front is not
    // found, which gives -1.
    QTest::newRow("leading blank does not match")
        << "leading-blank.csv"
        << QList<QStringList>{{"adr_TotalTx", " adr_ATIC"}, {"a", "blank before the name"}}
        << "adr_ATIC" << -1;
    // The number of lists follows from the separators: three make three lists, one makes one.
    // Blank cells keep their place, so adr_ATIC is still at row 2.
    QTest::newRow("three separators give three lists")
        << "three-columns.csv"
        << QList<QStringList>{{"adr_ProductNumber", "", "adr_ATIC"},
                              {"Identification", "Identification", "Settings"},
                              {"product number", "", "nominal ATI C"}}
        << "adr_ATIC" << 2;
    QTest::newRow("one separator gives one list")
        << "one-column.csv" << QList<QStringList>{{"adr_ProductNumber", "", "adr_ATIC"}} << "adr_ATIC" << 2;
    // The second list ends one row early, while the name list is complete, so the lookup of
    // adr_TotalTx still gives 1.
    QTest::newRow("last line without CR loses its last field")
        << "no-final-cr.csv" << QList<QStringList>{{"adr_ATIC", "adr_TotalTx"}, {"a"}} << "adr_TotalTx" << 1;
    // A middle field without a list is dropped; the line's last field still goes to the
    // last list, so the rows below shift.
    QTest::newRow("more fields than lists")
        << "too-many-fields.csv" << QList<QStringList>{{"adr_ATIC", "more", "adr_TotalTx"}} << "adr_TotalTx" << 2;
}

void TestMemoryMap::reader()
{
    QFETCH(QString, file);
    QFETCH(QList<QStringList>, lists);
    QFETCH(QString, name);
    QFETCH(int, address);

    TMemoryMap map;
    QVERIFY2(map.LoadMemoryMap(testData(file)), qPrintable(map.errorString()));
    QVERIFY(map.isLoaded());
    QCOMPARE(map.FMapIndex, 0);
    QCOMPARE(map.FMemoryMap, lists);
    // The address is simply the row of the name in the first list, counted from 0.
    QCOMPARE(map.IndexOf(name), address);
}

void TestMemoryMap::readerSurvivesMalformedFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("lists");

    QTest::newRow("LF-only line ends give no lists") << "lf-only.csv" << 0;
    QTest::newRow("empty file") << "empty.csv" << 0;
    QTest::newRow("header without separator") << "header-without-separator.csv" << 0;
    // The -1 means that the number of lists is not checked, since random bytes may or may not
    // happen to form some. The other checks still apply to this file.
    QTest::newRow("binary garbage") << "garbage.bin" << -1;
}

void TestMemoryMap::readerSurvivesMalformedFiles()
{
    QFETCH(QString, file);
    QFETCH(int, lists);

    TMemoryMap map;
    const bool loaded = map.LoadMemoryMap(testData(file));
    if (lists >= 0)
        QCOMPARE(map.FMemoryMap.size(), lists);
    // The return value must agree with what was read: true exactly when there is at least one
    // list.
    QCOMPARE(loaded, !map.FMemoryMap.isEmpty());
    if (!loaded) {
        // The message has to name the file, so that a user can tell which one was rejected.
        QVERIFY(map.errorString().contains(QFileInfo(file).fileName()));
        QVERIFY(!map.isLoaded());
    }
    QCOMPARE(map.IndexOf(QStringLiteral("adr_ATIC")), -1);

    TRegisterAddressTable table;
    // A lookup in a useless map must fail cleanly and report every required name. The address
    // fields then hold InvalidAddress and not 0, because 0 is a real address: adr_ProductNumber
    // has it in the good map.
    QVERIFY(!table.LookupRegisterAddresses(map));
    QCOMPARE(table.missingNames(), TRegisterAddressTable::RequiredNames());
    QCOMPARE(table.adr_ATIC, TRegisterAddressTable::InvalidAddress);
}

void TestMemoryMap::missingOrUnreadableFileIsNamed()
{
    TMemoryMap map;
    const QString missing = testData(QStringLiteral("no-such-map.csv"));
    QVERIFY(!map.LoadMemoryMap(missing));
    // The path appears in the message with the separators of the platform, so the expected text is
    // converted in the same way.
    QCOMPARE(map.errorString(), QStringLiteral("Memory map file not found: ") + QDir::toNativeSeparators(missing));
    QVERIFY(map.FMemoryMap.isEmpty());

    // A folder in place of the file.
    QVERIFY(!map.LoadMemoryMap(QDir(qEnvironmentVariable("TPX_TEST_DATA")).filePath(QStringLiteral("device"))));
    QVERIFY(map.errorString().startsWith(QStringLiteral("Unable to read memory map file: ")));
    QVERIFY(map.FMemoryMap.isEmpty());

    // A failed load after a good one leaves nothing to look up.
    QVERIFY(map.LoadMemoryMap(testData(QStringLiteral("one-column.csv"))));
    QVERIFY(!map.LoadMemoryMap(missing));
    QCOMPARE(map.IndexOf(QStringLiteral("adr_ATIC")), -1);
}

// A failed load only gives a warning here, because QVERIFY() contains a plain return and can't be
// used in a function that returns a value. The tests then fail in their own checks on the empty
// map.
TMemoryMap TestMemoryMap::loadGoodMap()
{
    TMemoryMap map;
    if (!map.LoadMemoryMap(testData(QStringLiteral("good-map.csv"))))
        qWarning("%s", qPrintable(map.errorString()));
    return map;
}

void TestMemoryMap::lookupCompleteOnGoodMap()
{
    const TMemoryMap map = loadGoodMap();
    TRegisterAddressTable table;
    // A new table counts as incomplete until a lookup has succeeded.
    QVERIFY(!table.isComplete());
    QVERIFY(table.LookupRegisterAddresses(map));
    QVERIFY(table.isComplete());
    QVERIFY(table.isIdentificationComplete());
    QVERIFY(table.missingNames().isEmpty());
    QVERIFY(table.errorMessages().isEmpty());

    // Every field holds the row of its name in the fixture.
    for (const QString &name : TRegisterAddressTable::RequiredNames()) {
        // Goes through all required names, so a name added to the table but not to the fixture is
        // noticed here. The single addresses below then check that names and fields belong
        // together.
        QVERIFY2(table.isValid(name), qPrintable(name));
        QVERIFY(map.IndexOf(name) >= 0);
    }
    QCOMPARE(table.adr_ProductNumber, quint16(0));
    QCOMPARE(table.adr_Bootloader, quint16(6));
    QCOMPARE(table.adr_LPLTAStart, quint16(17));
    QCOMPARE(table.adr_SystemControl0, quint16(20)); // written in capitals in the fixture
    QCOMPARE(table.adr_ATICAdjustStart, quint16(190));
    QCOMPARE(table.adr_ATIC, quint16(640));
    QCOMPARE(table.adr_LPTxSelect, quint16(671));
    QCOMPARE(table.adr_CustomerSettingsVersion, quint16(694));

    // The XY block starts with 11 bytes of header, and each touch record takes 7 more. Prox and
    // touch status take 2 bytes per Tx. shippedFileLayout() builds its block lengths from these
    // values.
    QCOMPARE(table.const_len_XYDadta, 11);
    QCOMPARE(table.len_XYData, 7);
    QCOMPARE(table.len_ProxData, 2);
    QCOMPARE(table.len_TouchData, 2);
}

void TestMemoryMap::lookupReportsExactlyTheMissingNames()
{
    TMemoryMap map;
    QVERIFY(map.LoadMemoryMap(testData(QStringLiteral("missing-names.csv"))));

    // A table that was complete before must not keep its old addresses.
    TRegisterAddressTable table;
    // This first lookup fills all fields; the second one, on the map with gaps, has to clear those
    // it can't find.
    QVERIFY(table.LookupRegisterAddresses(loadGoodMap()));
    QVERIFY(!table.LookupRegisterAddresses(map));
    QVERIFY(!table.isComplete());
    QVERIFY(!table.isIdentificationComplete());
    // The names are expected in this order, and the error message below joins them in the same
    // order.
    const QStringList missing{"adr_Bootloader", "adr_TotalTx", "adr_ATIC"};
    QCOMPARE(table.missingNames(), missing);
    QCOMPARE(table.adr_Bootloader, TRegisterAddressTable::InvalidAddress);
    QCOMPARE(table.adr_TotalTx, TRegisterAddressTable::InvalidAddress);
    QCOMPARE(table.adr_ATIC, TRegisterAddressTable::InvalidAddress);
    QVERIFY(!table.isValid(QStringLiteral("adr_ATIC")));
    // One missing name doesn't spoil the others: adr_TotalRxs keeps its valid address, 641,
    // although the table as a whole is incomplete.
    QVERIFY(table.isValid(QStringLiteral("adr_TotalRxs")));
    QCOMPARE(table.adr_TotalRxs, quint16(641));
    QCOMPARE(table.errorMessages(),
             QStringList{"Register names not found in the memory map file: adr_Bootloader, adr_TotalTx, adr_ATIC"});

    // Identification alone: only the bootloader marker is missing.
    TRegisterAddressTable ident;
    // adr_TotalTx and adr_ATIC are missing from this map as well, but they aren't identification
    // names and so aren't reported here.
    QVERIFY(!ident.LookupIdentification(map));
    QCOMPARE(ident.missingNames(), QStringList{"adr_Bootloader"});
}

void TestMemoryMap::identificationLookupAlone()
{
    TRegisterAddressTable table;
    QVERIFY(table.LookupIdentification(loadGoodMap()));
    QVERIFY(table.isIdentificationComplete());
    QVERIFY(!table.isComplete()); // the rest is not looked up yet
    QCOMPARE(table.adr_ProjectNumber, quint16(2));
    QCOMPARE(table.adr_MinorVersion, quint16(5));
    // Fields that this lookup doesn't cover hold InvalidAddress, so they can't be mistaken for an
    // address that was found.
    QCOMPARE(table.adr_SystemControl0, TRegisterAddressTable::InvalidAddress);
    QVERIFY(!table.isValid(QStringLiteral("adr_SystemControl0")));
    QCOMPARE(TRegisterAddressTable::IdentificationNames(),
             (QStringList{"adr_ProductNumber", "adr_ProjectNumber", "adr_MajorVersion", "adr_MinorVersion",
                          "adr_Bootloader"}));
}

void TestMemoryMap::layoutRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("complete");

    // The good map has adr_SystemControl0 at 20, adr_ATICAdjustStart at 190 (170 above)
    // and adr_CustomerSettingsVersion at 694, the last two registers of the image.
    QTest::newRow("as in the fixture") << "adr_ATIC" << 640 << true;
    // The base is at 20, so row 191 lies 171 above it and is refused. The fixture's own 190, which
    // is 170 above, is still accepted, and that puts the limit at exactly 170.
    QTest::newRow("ATI C adjust 171 above the base") << "adr_ATICAdjustStart" << 191 << false;
    QTest::newRow("ATI C adjust 169 above the base") << "adr_ATICAdjustStart" << 189 << true;
    // The version takes two registers. At 694 it fills the last two of the image; at 695 its
    // second one would be 696, already outside.
    QTest::newRow("version runs past the image") << "adr_CustomerSettingsVersion" << 695 << false;
    // Row 19 is just below adr_SystemControl0 at 20, where the settings image begins.
    QTest::newRow("group below the base") << "adr_TotalRxs" << 19 << false;
    QTest::newRow("group far above the image") << "adr_FilterSettings0" << 900 << false;
    // The last two rows show that not every name is tied to the image: these two may be moved out
    // of it and the lookup still succeeds.
    QTest::newRow("ALP compensation may lie outside") << "adr_LPATICompensationStart" << 7 << true;
    QTest::newRow("streamed block may lie anywhere") << "adr_CountStart" << 900 << true;
}

void TestMemoryMap::layoutRules()
{
    QFETCH(QString, name);
    QFETCH(int, row);
    QFETCH(bool, complete);

    // A copy of this row's own, so the changes made to the name list don't reach the other rows.
    TMemoryMap map = loadGoodMap();
    QStringList &names = map.FMemoryMap[0];
    const int from = map.IndexOf(name);
    QVERIFY(from >= 0);
    // Row 900 lies beyond the end of the fixture, so the list is filled up with blank names until
    // the row exists.
    while (names.size() <= row)
        names.append(QString());
    // The old cell is cleared first. If the name stood in two rows, the lower one would win and a
    // move upwards would have no effect.
    names[from] = QString();
    // The target must be blank, or another required name would be overwritten and reported as
    // missing, and the test would fail for the wrong reason. For the row that stays at 640 the
    // cell has just been cleared.
    QVERIFY(names.at(row).isEmpty() || row == from);
    names[row] = name;

    TRegisterAddressTable table;
    QCOMPARE(table.LookupRegisterAddresses(map), complete);
    QCOMPARE(table.isComplete(), complete);
    // All names are still present, so only the layout can make the lookup fail, and the error must
    // mention the name that was moved.
    QVERIFY(table.missingNames().isEmpty());
    QCOMPARE(table.layoutErrors().isEmpty(), complete);
    if (!complete)
        QVERIFY(table.errorMessages().join('\n').contains(name));
}

void TestMemoryMap::shippedFileFormat()
{
    QFile file(shippedMapPath());
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(shippedMapPath()));
    const QByteArray data = file.readAll();
    QVERIFY(data.endsWith("\r\n"));

    // CR LF everywhere, plain printable ASCII, the header's column count on every line.
    const QList<QByteArray> lines = data.chopped(2).split('\n');
    const qsizetype separators = lines.first().count(';');
    QVERIFY(separators >= 1);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        QVERIFY2(line.endsWith('\r') || i == lines.size() - 1, qPrintable(QStringLiteral("line %1").arg(i + 1)));
        if (line.endsWith('\r'))
            line.chop(1);
        // After the one CR at the end has been removed, any other inside the line is an error.
        QVERIFY2(!line.contains('\r'), qPrintable(QStringLiteral("line %1").arg(i + 1)));
        QVERIFY2(std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7F; }),
                 qPrintable(QStringLiteral("line %1").arg(i + 1)));
        // A missing separator would leave a column short, and one too many would shift the rows
        // below, as the reader tests show.
        QVERIFY2(line.count(';') == separators, qPrintable(QStringLiteral("line %1").arg(i + 1)));
    }

    TMemoryMap map;
    QVERIFY2(map.LoadMemoryMap(shippedMapPath()), qPrintable(map.errorString()));
    // The header line gives as many lists as it has separators, and it is not an entry itself;
    // hence the one subtracted from the line count below.
    QCOMPARE(map.FMemoryMap.size(), separators);
    const qsizetype rows = lines.size() - 1;
    // Lists of equal length show that no line lost its last field and none had a field too many.
    for (const QStringList &list : map.FMemoryMap)
        QCOMPARE(list.size(), rows);
    QVERIFY(rows < 0xEEEE); // below the communication-window end and the indirect registers

    // Names: unique without regard to case, no blanks around them.
    QSet<QString> seen;
    for (const QString &name : map.FMemoryMap.at(0)) {
        if (name.isEmpty())
            continue;
        // The reader doesn't trim, so a name with a blank around it could not be found.
        QVERIFY2(name.trimmed() == name && !name.contains(' '), qPrintable(name));
        // Names are compared in lower case because the lookup ignores case as well. Of two such
        // names the second could never be reached.
        QVERIFY2(!seen.contains(name.toLower()), qPrintable(QStringLiteral("duplicate ") + name));
        seen.insert(name.toLower());
    }

    // The copy beside the programs is the same file.
    const QString binCopy = QDir(qEnvironmentVariable("TPX_BIN_DIR")).filePath(QStringLiteral("Memory Map/memorymapFinal.csv"));
    // The comparison takes place only when the variable is set and the copy exists; otherwise it
    // is left out without failing.
    if (!qEnvironmentVariableIsEmpty("TPX_BIN_DIR") && QFileInfo::exists(binCopy)) {
        QFile copy(binCopy);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QVERIFY2(copy.readAll() == data, "the build's copy of the memory map is stale");
    }
}

void TestMemoryMap::shippedFileLayout()
{
    TMemoryMap map;
    QVERIFY2(map.LoadMemoryMap(shippedMapPath()), qPrintable(map.errorString()));
    TRegisterAddressTable t;
    QVERIFY2(t.LookupRegisterAddresses(map), qPrintable(t.errorMessages().join('\n')));
    const int rows = int(map.FMemoryMap.at(0).size());

// A macro and not a function, so that a failed check returns from the test itself and is reported
// with the line where it was used. The name is looked up in the map and compared with an address
// computed from another register.
#define EXPECT_AT(name, address)                                                                      \
    QVERIFY2(map.IndexOf(name) == (address),                                                          \
             qPrintable(QStringLiteral("%1 at %2, expected %3").arg(name).arg(map.IndexOf(name)).arg(address)))

    // Identification block: 6 consecutive registers.
    EXPECT_AT("adr_ProjectNumber", t.adr_ProductNumber + 2);
    EXPECT_AT("adr_MajorVersion", t.adr_ProductNumber + 4);
    EXPECT_AT("adr_MinorVersion", t.adr_ProductNumber + 5);

    // XY block: header fields, then five touch records of 7 bytes.
    const int xy = t.adr_MaxTouchLocation;
    EXPECT_AT("adr_PrevCycleTime", xy + 1);
    EXPECT_AT("adr_GestureEvents0", xy + 2);
    EXPECT_AT("adr_GestureEvents1", xy + 3);
    EXPECT_AT("adr_SystemInfo0", xy + 4);
    EXPECT_AT("adr_SystemInfo1", xy + 5);
    EXPECT_AT("adr_NoOfTouches", xy + 6);
    EXPECT_AT("adr_RelativeX", xy + 7);
    EXPECT_AT("adr_RelativeY", xy + 9);
    for (int i = 0; i < 5; ++i) {
        // Record i starts after the 11 header bytes and i records of 7: the third touch, i = 2, is
        // at xy + 25. X, Y and strength take two bytes each, the area one.
        const int q = xy + t.const_len_XYDadta + t.len_XYData * i;
        EXPECT_AT(QStringLiteral("adr_Touch%1X").arg(i + 1), q);
        EXPECT_AT(QStringLiteral("adr_Touch%1Y").arg(i + 1), q + 2);
        EXPECT_AT(QStringLiteral("adr_Touch%1Strength").arg(i + 1), q + 4);
        EXPECT_AT(QStringLiteral("adr_Touch%1Area").arg(i + 1), q + 6);
    }

    // Channel set-up block: the element positions the channel editor writes.
    EXPECT_AT("adr_TotalTx", t.adr_TotalRxs + 1);
    EXPECT_AT("adr_RxMappingStart", t.adr_TotalRxs + 2);
    // The Rx mapping fills 10 registers from offset 2, and the Tx mapping 15 from offset 12, which
    // leads to 27 for the setup byte.
    EXPECT_AT("adr_TxMappingStart", t.adr_TotalRxs + 12);
    EXPECT_AT("adr_ChannelSetup0", t.adr_TotalRxs + 27);
    EXPECT_AT("adr_LPRxSelect", t.adr_TotalRxs + 28);
    EXPECT_AT("adr_LPTxSelect", t.adr_TotalRxs + 30);

    // Blocks: none overlaps another, none leaves the map. Read-only data lies outside the
    // settings image, whose groups lie inside it.
    const int base = t.adr_SystemControl0;
    // The lengths follow from the grid of 15 Tx by 10 Rx: 300 is two bytes for each of 150
    // channels, and a status block has 15 words of two bytes. The XY block is 11 + 5 * 7 = 46
    // long.
    const QList<Block> readOnly{
        {"identification", t.adr_ProductNumber, 6},
        {"bootloader", t.adr_Bootloader, 1},
        {"XY", t.adr_MaxTouchLocation, t.const_len_XYDadta + 5 * t.len_XYData},
        {"prox status", t.adr_ProxStatusStart, 15 * t.len_ProxData},
        {"touch status", t.adr_TouchStatusStart, 15 * t.len_TouchData},
        {"snap status", t.adr_SnapStatusStart, 30},
        {"counts", t.adr_CountStart, 300},
        {"references", t.adr_ReferenceStart, 300},
        {"deltas", t.adr_DeltaStart, 300},
        {"ALP prox status", t.adr_LP_ProxStatus, 2},
        {"ALP counts", t.adr_LPIntegratedCount, 22},
        {"ALP LTA", t.adr_LPLTAStart, 2},
    };
    // The blocks of 150 hold one byte per channel. The channel setup is 34 long: adr_LPTxSelect is
    // at offset 30 and four more registers belong to it.
    const QList<Block> settings{
        {"system control", t.adr_SystemControl0, 2},
        {"configuration", t.adr_ConfigSettings0, 2},
        {"thresholds", t.adr_SnapThreshold, 6},
        {"debounce", t.adr_ProxDebounce, 2},
        {"ATI", t.adr_LPATIC, 12},
        {"suspect decrease", t.adr_SuspectDecrThreshold, 1},
        {"timings", t.adr_ActiveModeReportRate, 17},
        {"filters", t.adr_FilterSettings0, 9},
        {"XY configuration", t.adr_XYConfig0, 13},
        {"hardware", t.adr_HardwareSettings0, 7},
        {"gestures", t.adr_GestureParameterStart, 25},
        {"channel setup", t.adr_TotalRxs, 34},
        {"active channels", t.adr_ActiveChannelStart, 30},
        {"snap channels", t.adr_SnapEnabledChannelStart, 30},
        {"ATI C adjust", t.adr_ATICAdjustStart, 150},
        {"ATI compensation", t.adr_ATICompensationStart, 150},
        {"touch threshold adjust", t.adr_TTAdjustStart, 150},
        {"ATI C", t.adr_ATIC, 1},
        {"ALP compensation", t.adr_LPATICompensationStart, 10},
        {"customer settings version", t.adr_CustomerSettingsVersion, 2},
    };
    QList<Block> all = readOnly;
    // The whole image goes in as one block, so read-only data that reaches into any part of it is
    // found, even into a gap between two groups.
    all.append({"settings image", base, TRegisterAddressTable::SettingsImageLength});
    for (const Block &b : all)
        QVERIFY2(b.start >= 0 && b.start + b.length <= rows, qPrintable(b.name));
    // The groups are compared in a list of their own, because each of them would overlap the image
    // block they lie in.
    for (const QList<Block> &set : {all, settings}) {
        for (qsizetype i = 0; i < set.size(); ++i) {
            for (qsizetype j = i + 1; j < set.size(); ++j) {
                const Block &a = set.at(i);
                const Block &b = set.at(j);
                // Blocks may touch but not share a register. One from 0 with length 6 and the next
                // from 6 pass, since 0 + 6 <= 6.
                QVERIFY2(a.start + a.length <= b.start || b.start + b.length <= a.start,
                         qPrintable(a.name + QStringLiteral(" overlaps ") + b.name));
            }
        }
    }
    for (const Block &b : settings) {
        QVERIFY2(b.start >= base && b.start + b.length <= base + TRegisterAddressTable::SettingsImageLength,
                 qPrintable(b.name));
    }

    // The block written back in one piece lies inside the image, and inside the 671 bytes a
    // settings file keeps; the customer settings version is part of it (so an exported
    // image carries it).
    const int nonVol = t.adr_ATICAdjustStart - base;
    // The same limit of 170 that layoutRules() tests with rows 189 to 191.
    QVERIFY(nonVol >= 0 && nonVol <= 170);
    QVERIFY(nonVol + TRegisterAddressTable::NonVolBlockLength <= 671);
    QVERIFY(t.adr_CustomerSettingsVersion >= t.adr_ATICAdjustStart);
    // The version is two registers long, so both of them have to fit before the end of the block.
    QVERIFY(t.adr_CustomerSettingsVersion + 2 <= t.adr_ATICAdjustStart + TRegisterAddressTable::NonVolBlockLength);
#undef EXPECT_AT
}

QTEST_GUILESS_MAIN(TestMemoryMap)
#include "tst_memorymap.moc"
