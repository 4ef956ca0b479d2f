// Settings merged into Intel HEX images: records in and around the settings area, the
// address byte, names proposed and reworked, the read-back check and the atomic write.

#include "FirmwareImage.h"
#include "HexExport.h"
#include "HexLoader.h"
#include "IntelHexWriter.h"
#include "RegisterAddresses.h"
#include "VersionCheck.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace HexExport;

namespace {

// The block's settings bytes: distinct from every fixture's own bytes.
QByteArray area()
{
    // SettingsLength covers 0xBE00 to 0xBFFA, 507 bytes. The four bytes at 0xBFFB..0xBFFE and the
    // address byte at 0xBFFF lie beyond the block, which is why the rows below treat them
    // separately.
    QByteArray a(SettingsLength, 0);
    // The block starts 0x03, 0x0A, 0x11 and so on. Since 7 is odd, the values repeat only after
    // 256 bytes, so a block copied a few positions off fails the comparison instead of passing by
    // luck.
    for (int k = 0; k < SettingsLength; ++k)
        a[k] = char((k * 7 + 3) & 0xFF);
    return a;
}

// Builds the text of one record, with no line end; callers that need one append "\r\n" themselves.
// The checksum is computed for the given bytes, so altered records used by the tests are still
// well formed and differ in content alone.
QByteArray record(int address, const QList<int> &bytes, int type = 0)
{
    QByteArray data;
    for (int b : bytes)
        data.append(char(b));
    return IntelHexRecord(quint16(address), quint8(type), reinterpret_cast<const quint8 *>(data.constData()),
                          int(data.size()));
}

// Bytes from..to (inclusive) of the block.
QList<int> fromArea(int from, int to)
{
    // Both ends must lie within 0xBE00..0xBFFA, as the address is turned into an index by
    // subtracting SettingsStart: 0xBFF0 becomes 496 and 0xBFFA becomes 506, the last byte.
    const QByteArray a = area();
    QList<int> out;
    for (int at = from; at <= to; ++at)
        out << quint8(a[at - SettingsStart]);
    // The cast keeps values from 0x80 up in the range 128..255 where plain char is signed.
    return out;
}

QList<int> run(int count, int value)
{
    return QList<int>(count, value);
}

QString fixture(const QString &name)
{
    // TPX_TEST_DATA has to name the test data directory. If it is unset the path starts at
    // /hexexport/, and the tests that require fixture content fail at their first check.
    return qEnvironmentVariable("TPX_TEST_DATA") + QStringLiteral("/hexexport/") + name;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened and an empty one both give an empty array, so the merge tests
    // check for that before they compare anything.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Derives the flags from the two numbers so that they cannot contradict each other. The project
// flags need product 58 as well: model(58, 17) sets TPX722 and Proj_Marlowe, while model(40, 17)
// sets TPX710 alone.
TVersionDecision model(int product, int project)
{
    TVersionDecision v;
    v.ProductNumber = product;
    v.ProjectNumber = project;
    v.TPX710 = product == 40;
    v.TPX705 = product == 52;
    v.TPX722 = product == 58;
    v.Proj_Marlowe = product == 58 && project == 17;
    v.Proj_Ostrum = product == 58 && project == 18;
    return v;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs each test once per row of the
// slot with the same name plus _data. Renaming one of a pair without the other breaks the link.
// The last three tests have no rows and run once. Where a row has an address column, -1 means that
// the address byte of the input is kept.
class TstHexExport : public QObject
{
    Q_OBJECT
private slots:
    void validAddress_data();
    void validAddress();
    void transformLine_data();
    void transformLine();
    void proposedName_data();
    void proposedName();
    void reworkName_data();
    void reworkName();
    void shippedInput_data();
    void shippedInput();
    void mergeCopiesOtherLines_data();
    void mergeCopiesOtherLines();
    void readBack_data();
    void readBack();
    void readBackComparesWholeImage_data();
    void readBackComparesWholeImage();
    void failedWriteKeepsOldFile();
    void settingsAreaFromImage();
    void registerListing();
};

// The rows sit on both sides of each limit: 07 and 08 at the bottom, 77 and 78 at the top.
// Lower-case digits are accepted, so 7f is refused for its value and not for its spelling.
void TstHexExport::validAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("07") << QStringLiteral("07") << false;
    QTest::newRow("08") << QStringLiteral("08") << true;
    QTest::newRow("74") << QStringLiteral("74") << true;
    QTest::newRow("77") << QStringLiteral("77") << true;
    QTest::newRow("78") << QStringLiteral("78") << false;
    QTest::newRow("7f lower case") << QStringLiteral("7f") << false;
    QTest::newRow("4a lower case") << QStringLiteral("4a") << true;
    QTest::newRow("not hex") << QStringLiteral("7G") << false;
}

void TstHexExport::validAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // Starts at a number no valid text can produce, so a call that returns true without storing
    // its result is caught. What is stored after a refusal is left open.
    int value = -1;
    QCOMPARE(ValidAddress(text, &value), valid);
    if (valid)
        QCOMPARE(value, text.toInt(nullptr, 16));
}

// Expected lines are built with record(), so a row also checks that the checksum was recomputed
// after the data changed.
void TstHexExport::transformLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("expected");

    const QList<int> image16 = run(16, 0x11);
    // The record covers 0xBFF0..0xBFFF. The block ends at 0xBFFA, which gives 11 replaced bytes;
    // the 5 kept are the four reserved ones and the address byte.
    QTest::newRow("record at 0xBFF0: 11 bytes from the block, the last 5 kept")
        << record(0xBFF0, image16) << -1 << record(0xBFF0, fromArea(0xBFF0, 0xBFFA) + run(5, 0x11));
    // The same 16 bytes now split three ways: 11 from the block, 4 reserved bytes kept, and the
    // new address as the last one.
    QTest::newRow("record at 0xBFF0 with address 50 gets it at 0xBFFF")
        << record(0xBFF0, image16) << 0x50 << record(0xBFF0, fromArea(0xBFF0, 0xBFFA) + run(4, 0x11) + QList<int>{0x50});
    QTest::newRow("first record of the area") << record(0xBE00, image16) << -1 << record(0xBE00, fromArea(0xBE00, 0xBE0F));
    // A record may end exactly where the block does: 0xBFF0 + 11 - 1 = 0xBFFA. Nothing must be
    // read or written past its last byte.
    QTest::newRow("11-byte record ending at 0xBFFA")
        << record(0xBFF0, run(11, 0x22)) << -1 << record(0xBFF0, fromArea(0xBFF0, 0xBFFA));
    QTest::newRow("address record with 74 stays") << record(0xBFFF, {0x74}) << -1 << record(0xBFFF, {0x74});
    QTest::newRow("address record with another address") << record(0xBFFF, {0x74}) << 0x50 << record(0xBFFF, {0x50});
    // Neither the block nor the requested address may reach these four bytes, even though 0xBFFF
    // follows directly.
    QTest::newRow("reserved bytes 0xBFFB..0xBFFE never change")
        << record(0xBFFB, {1, 2, 3, 4}) << 0x50 << record(0xBFFB, {1, 2, 3, 4});
    QTest::newRow("record below the area") << record(0xBDF0, image16) << 0x50 << record(0xBDF0, image16);
    // 0xBDF8 + 15 = 0xBE07, so the first 8 bytes belong to the image and the other 8 come from the
    // start of the block.
    QTest::newRow("record straddling 0xBE00: its settings bytes replaced")
        << record(0xBDF8, image16) << -1 << record(0xBDF8, run(8, 0x11) + fromArea(0xBE00, 0xBE07));
    // 255 is the largest count a record can hold. The last byte is at 0xBDFF + 254 = 0xBEFD, so
    // one byte is kept and 254 come from the block.
    QTest::newRow("record from below to past the area ends")
        << record(0xBDFF, run(255, 0x33)) << -1 << record(0xBDFF, QList<int>{0x33} + fromArea(0xBE00, 0xBEFD));
    // Only data records are candidates for replacement. This one and the end record must come back
    // as they are, although an address was asked for.
    QTest::newRow("extended address record") << QByteArray(":020000040000FA") << 0x50 << QByteArray(":020000040000FA");
    QTest::newRow("end record") << QByteArray(":00000001FF") << 0x50 << QByteArray(":00000001FF");
    // The first 9 characters are the colon, count, address and type; they are copied as typed.
    // What follows is written anew, hence mid(9) of an upper-case record.
    QTest::newRow("lower-case record: header kept, data and checksum upper case")
        << record(0xBE00, image16).toLower() << -1 << QByteArray(":10be0000") + record(0xBE00, fromArea(0xBE00, 0xBE0F)).mid(9);
    // The line does not start with a colon, so it is passed through, however much the rest looks
    // like a record.
    QTest::newRow("option line") << QByteArray(";02480000AAFF") << 0x50 << QByteArray(";02480000AAFF");
    QTest::newRow("not a record") << QByteArray("CRC# 1234") << 0x50 << QByteArray("CRC# 1234");
    QTest::newRow("end marker after a settings record stays")
        << record(0xBE00, image16) + " CRC#5A17" << -1 << record(0xBE00, fromArea(0xBE00, 0xBE0F)) + " CRC#5A17";
    // With no space before the marker, the end of the record has to come from its count and not
    // from a separator or the line's length.
    QTest::newRow("end marker right after the checksum stays")
        << record(0xBFF0, image16) + "CRC#" << 0x50
        << record(0xBFF0, fromArea(0xBFF0, 0xBFFA) + run(4, 0x11) + QList<int>{0x50}) + "CRC#";
    QTest::newRow("trailing text after the address record stays")
        << record(0xBFFF, {0x74}) + "  ; address" << 0x50 << record(0xBFFF, {0x50}) + "  ; address";
    // The count announces 16 data bytes but the line ends long before that. It is returned
    // unchanged although its address is the start of the area.
    QTest::newRow("record cut short") << QByteArray(":10BE0000AABB") << -1 << QByteArray(":10BE0000AABB");
    // The unreadable digits stand for 0xBDF8, below the area, but the record runs on to 0xBE07. It
    // must come back whole rather than with its upper half replaced.
    QTest::newRow("bad digits outside the area are left as they are")
        << QByteArray(":10BDF800ZZ00000000000000000000000000000000") << -1
        << QByteArray(":10BDF800ZZ00000000000000000000000000000000");
}

void TstHexExport::transformLine()
{
    QFETCH(QByteArray, line);
    QFETCH(int, address);
    QFETCH(QByteArray, expected);
    QCOMPARE(TransformLine(line, area(), address), expected);
}

// The type travels as an int column and is cast back to TExportType in the test, which spares
// registering the enum as a meta-type.
void TstHexExport::proposedName_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<int>("project");
    QTest::addColumn<bool>("custom");
    QTest::addColumn<bool>("append");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected");
    QTest::newRow("TPX710 bootloader") << 40 << 15 << false << true << int(etBootloader)
                                       << QStringLiteral("TPX710_G200_40_15_2_2_Settings_V1.3_BL");
    QTest::newRow("TPX705 flash") << 52 << 15 << false << true << int(etFlash)
                                  << QStringLiteral("TPX705_G200_52_15_2_2_Settings_V1.3_FL");
    QTest::newRow("TPX722 without number") << 58 << 15 << false << false << int(etBootloader)
                                           << QStringLiteral("TPX722_G200_58_15_2_2_Settings_BL");
    // Project 17 is still proposed with 58_15_2_2, unlike the shipped input, whose name differs
    // for that project.
    QTest::newRow("Marlowe variant") << 58 << 17 << false << true << int(etFlash)
                                     << QStringLiteral("TPX722_G200_58_15_2_2_Settings_V1.3_FL");
    // For a custom input the name carries neither the firmware numbers nor the _BL or _FL ending;
    // only the version part still depends on the append flag.
    QTest::newRow("custom input") << 40 << 15 << true << true << int(etBootloader)
                                  << QStringLiteral("TPX710_G200_Custom_Settings_V1.3");
    QTest::newRow("custom input without number") << 52 << 15 << true << false << int(etFlash)
                                                 << QStringLiteral("TPX705_G200_Custom_Settings");
}

void TstHexExport::proposedName()
{
    QFETCH(int, product);
    QFETCH(int, project);
    QFETCH(bool, custom);
    QFETCH(bool, append);
    QFETCH(int, type);
    QFETCH(QString, expected);
    QCOMPARE(ProposedName(model(product, project), custom, append, 1, 3, TExportType(type)), expected);
}

void TstHexExport::reworkName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("append");
    QTest::addColumn<QString>("expected");
    const QString p = QStringLiteral("TPX710_G200_40_15_2_2_Settings_V1.3_BL");
    // A name equal to the proposal must be recognised before any version part is cut: cutting at
    // _V and adding _V1.3 again would lose the _BL at the end. The rows after it show that the
    // extension's case, or its absence, does not prevent the match.
    QTest::newRow("proposed name") << p + ".hex" << true << p + ".hex";
    QTest::newRow("proposed name with .HEX") << p + ".HEX" << true << p + ".HEX";
    QTest::newRow("proposed name with .Hex") << p + ".Hex" << true << p + ".Hex";
    QTest::newRow("proposed name without extension") << p << true << p + ".hex";
    QTest::newRow("other name gets the number") << QStringLiteral("Line4.hex") << true << QStringLiteral("Line4_V1.3.hex");
    QTest::newRow("older version part replaced") << QStringLiteral("Line4_V1.2.hex") << true
                                                 << QStringLiteral("Line4_V1.3.hex");
    QTest::newRow("older lower-case part replaced, extension kept") << QStringLiteral("Line4_v0.9.HEX") << true
                                                                   << QStringLiteral("Line4_V1.3.HEX");
    // Everything from the first _V on goes, including the later _B_V3.1, and one new version part
    // is added to the remaining A.
    QTest::newRow("cut at the first _V") << QStringLiteral("A_V2.0_B_V3.1.hex") << true << QStringLiteral("A_V1.3.hex");
    QTest::newRow("no numbering asked for") << QStringLiteral("Line4_V1.2.hex") << false
                                            << QStringLiteral("Line4_V1.2.hex");
    // A typed extension of another kind stays; the number goes before it.
    QTest::newRow("other extension kept") << QStringLiteral("mine.txt") << true << QStringLiteral("mine_V1.3.txt");
    QTest::newRow("other extension, older version part replaced") << QStringLiteral("mine_V1.2.txt") << true
                                                                  << QStringLiteral("mine_V1.3.txt");
    QTest::newRow("other upper-case extension kept") << QStringLiteral("MINE.TXT") << true
                                                     << QStringLiteral("MINE_V1.3.TXT");
    QTest::newRow("other extension without numbering") << QStringLiteral("mine.txt") << false
                                                        << QStringLiteral("mine.txt");
    // The text after the last dot here is 2, part of the version and not an extension. Taking it
    // for one would give Line4_V1.3.2 instead of a .hex name.
    QTest::newRow("version part without extension gets .hex") << QStringLiteral("Line4_V1.2") << true
                                                              << QStringLiteral("Line4_V1.3.hex");
    // Even when numbering is off, a missing extension is added; the typed version part stays.
    QTest::newRow("no extension, no numbering") << QStringLiteral("Line4_V1.2") << false
                                                << QStringLiteral("Line4_V1.2.hex");
}

void TstHexExport::reworkName()
{
    QFETCH(QString, typed);
    QFETCH(bool, append);
    QFETCH(QString, expected);
    const QString dir = QStringLiteral("/tmp/exports");
    // The directory is part of both strings, so the test also requires that only the file name is
    // reworked.
    QCOMPARE(ReworkName(dir + "/" + typed, QStringLiteral("TPX710_G200_40_15_2_2_Settings_V1.3_BL"), append, 1, 3),
             dir + "/" + expected);
}

void TstHexExport::shippedInput_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<int>("project");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected");
    QTest::newRow("TPX710 BL") << 40 << 15 << int(etBootloader) << QStringLiteral("TPX710_G200_Trackpad_40_15_2_2_BL.hex");
    QTest::newRow("TPX705 FL") << 52 << 15 << int(etFlash) << QStringLiteral("TPX705_G200_Trackpad_52_15_2_2_FL.hex");
    QTest::newRow("TPX722 BL") << 58 << 15 << int(etBootloader) << QStringLiteral("TPX722_G200_Trackpad_58_15_2_2_BL.hex");
    // Projects 17 and 18 have their own files, chosen before the general one for product 58. A
    // project flag that was ignored would yield the 58_15_2_2 name.
    QTest::newRow("Marlowe FL") << 58 << 17 << int(etFlash) << QStringLiteral("TPX722_G200_58_17_0_2_Marlowe_FL.hex");
    QTest::newRow("Ostrum BL") << 58 << 18 << int(etBootloader) << QStringLiteral("TPX722_G200_58_18_0_1_Ostrum TP_BL.hex");
}

void TstHexExport::shippedInput()
{
    QFETCH(int, product);
    QFETCH(int, project);
    QFETCH(int, type);
    QFETCH(QString, expected);
    // The directory handed to Build is expected in front of the file name, joined by a single
    // slash.
    const TFirmwareFiles files = TFirmwareFiles::Build(QStringLiteral("/opt/fw"));
    QCOMPARE(ShippedInput(model(product, project), files, TExportType(type)), QStringLiteral("/opt/fw/") + expected);
}

void TstHexExport::mergeCopiesOtherLines_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("bootloader form") << QStringLiteral("settings_BL.hex");
    QTest::newRow("flash form") << QStringLiteral("settings_FL.hex");
    QTest::newRow("records straddling the area") << QStringLiteral("straddle_BL.hex");
}

// Walks input and output side by side and works out from each input record whether it should have
// changed. It checks which lines change, while transformLine checks what they change to.
void TstHexExport::mergeCopiesOtherLines()
{
    QFETCH(QString, file);
    const QByteArray input = readAll(fixture(file));
    QVERIFY(!input.isEmpty());
    const QByteArray merged = Merge(input, area(), 0x50);
    // The end record must still be last and closed by CR LF. This is tested before the lines are
    // trimmed, since the comparison below no longer sees line ends.
    QVERIFY(merged.endsWith(":00000001FF\r\n"));
    const QList<QByteArray> in = input.trimmed().split('\n');
    const QList<QByteArray> out = merged.trimmed().split('\n');
    // Merging is one line in, one line out; without equal counts the comparison by index would be
    // meaningless.
    QCOMPARE(out.size(), in.size());
    int changed = 0;
    for (int i = 0; i < in.size(); ++i) {
        // Splitting at the line feed leaves the carriage return on each line, and trimming removes
        // it.
        const QByteArray a = in[i].trimmed();
        const QByteArray b = out[i].trimmed();
        // In a record, characters 1-2 are the count and 3-6 the address. On other lines a failed
        // conversion gives 0, so they count as untouched.
        const int address = a.mid(3, 4).toInt(nullptr, 16);
        const int count = a.mid(1, 2).toInt(nullptr, 16);
        // The ranges overlap when the last byte is at or above 0xBE00 and the first at or below
        // 0xBFFF. A record lying wholly in the reserved bytes is excluded: 4 bytes at 0xBFFB end
        // at 0xBFFE and must stay. A count of 0 rules out the end record.
        const bool touches = count > 0 && address + count - 1 >= SettingsStart && address <= 0xBFFF
                             && !(address >= 0xBFFB && address + count - 1 <= 0xBFFE);
        if (touches) {
            // Requires a visible difference, so fixtures must not already hold the bytes of area()
            // or the address 0x50 in a record of this range.
            QVERIFY2(a != b, a.constData());
            ++changed;
        } else {
            QCOMPARE(b, a);
        }
    }
    // 0xBE00..0xBFFF is 512 bytes, or 32 records of 16. Without this limit the loop would also
    // pass on a file with no record in the area.
    QVERIFY(changed >= 32);
}

void TstHexExport::readBack_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("ok");
    QTest::newRow("bootloader form") << QStringLiteral("settings_BL.hex") << int(etBootloader) << -1 << true;
    QTest::newRow("bootloader form, address 50") << QStringLiteral("settings_BL.hex") << int(etBootloader) << 0x50 << true;
    QTest::newRow("flash form") << QStringLiteral("settings_FL.hex") << int(etFlash) << 0x10 << true;
    QTest::newRow("straddling records") << QStringLiteral("straddle_BL.hex") << int(etBootloader) << 0x50 << true;
    // With part of the area absent from the input, there is no record to carry those settings, so
    // the export has to fail rather than write an incomplete block.
    QTest::newRow("settings area with a gap") << QStringLiteral("gap_BL.hex") << int(etBootloader) << -1 << false;
    // A custom image of the other form is read in that form.
    QTest::newRow("bootloader form for a flash export") << QStringLiteral("settings_BL.hex") << int(etFlash) << 0x50 << true;
    QTest::newRow("flash form for a bootloader export") << QStringLiteral("settings_FL.hex") << int(etBootloader) << 0x50 << true;
    QTest::newRow("not an image") << QStringLiteral("not-an-image.hex") << int(etBootloader) << -1 << false;
    // The loader stops at the marker's line: neither that settings record nor anything after
    // it is part of the image, in the input or in the output.
    QTest::newRow("end marker on a settings line") << QStringLiteral("crcmarker_BL.hex") << int(etBootloader) << -1 << false;
    QTest::newRow("end marker on a settings line, address 50")
        << QStringLiteral("crcmarker_BL.hex") << int(etBootloader) << 0x50 << false;
}

void TstHexExport::readBack()
{
    QFETCH(QString, file);
    QFETCH(int, type);
    QFETCH(int, address);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.hex"));
    QString error;
    QCOMPARE(WriteMerged(fixture(file), out, area(), address, TExportType(type), &error), ok);
    // A refused export must not leave a file behind, and a successful one must.
    QCOMPARE(QFile::exists(out), ok);
    if (!ok) {
        QVERIFY(!error.isEmpty());
        return;
    }
    // Imprinter's loader finds the block in the written file.
    auto image = std::make_unique<TFirmwareImage>();
    THexLoader loader(*image);
    loader.FFileName = out;
    // The loader's mode follows the form of the input file, not the export type, because two rows
    // deliberately cross them.
    const bool flash = file.contains(QLatin1String("_FL"));
    QVERIFY(loader.ParseFile(flash ? hmSwim : hmBootloaderV2));
    // ProgramImage is indexed from the form's own base address, so the base has to be subtracted
    // from a device address; using the other form's base would read the wrong bytes.
    const int base = flash ? SwimProgramBase : BootProgramBase;
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(image->ProgramImage.data()) + SettingsStart - base, SettingsLength),
             area());
    // Without a requested address the fixtures' own 0x74 must survive the merge.
    QCOMPARE(int(image->ProgramImage[0xBFFF - base]), address < 0 ? 0x74 : address);
}

// Each failing row damages a correct merge in one place, mostly outside the settings, to show that
// the check covers more than the block it has just written.
void TstHexExport::readBackComparesWholeImage_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("replace");   // a line of the merged text (empty: none)
    QTest::addColumn<QByteArray>("with");      // its replacement (may hold several lines)
    QTest::addColumn<bool>("ok");
    const QByteArray end(":00000001FF");
    // These two lines must match the fixture character for character, as they are searched for in
    // the merged text.
    const QByteArray code(":10900000C3C3C3C3C3C3C3C3C3C3C3C3C3C3C3C330");
    const QByteArray info(":1083C0005A8400BE000012340000000000000000CB");
    QTest::newRow("as merged") << QStringLiteral("settings_BL.hex") << int(etBootloader) << 0x50 << QByteArray()
                               << QByteArray() << true;
    QTest::newRow("as merged, flash form") << QStringLiteral("settings_FL.hex") << int(etFlash) << -1 << QByteArray()
                                           << QByteArray() << true;
    // The end record is replaced by an extra record plus the end record itself, so the text stays
    // a complete image and fails only for the additional data.
    QTest::newRow("a record the input does not have")
        << QStringLiteral("settings_BL.hex") << int(etBootloader) << 0x50 << end
        << record(0xA000, run(16, 0xEE)) + "\r\n" + end << false;
    QTest::newRow("a code byte changed") << QStringLiteral("settings_BL.hex") << int(etBootloader) << -1 << code
                                         << record(0x9000, run(15, 0xC3) + QList<int>{0xC4}) << false;
    // Just the eighth byte differs, 0x34 becoming 0x35; the other 15 repeat the original record.
    QTest::newRow("the information block changed")
        << QStringLiteral("settings_BL.hex") << int(etBootloader) << -1 << info
        << record(0x83C0, QList<int>{0x5A, 0x84, 0x00, 0xBE, 0x00, 0x00, 0x12, 0x35} + run(8, 0)) << false;
    QTest::newRow("option bytes added") << QStringLiteral("settings_BL.hex") << int(etBootloader) << -1 << end
                                        << QByteArray(";02480000AAFF\r\n") + end << false;
    // The address is -1 here, so 0x50 in the output counts as a difference, although the same
    // value is accepted when it was requested.
    QTest::newRow("address byte changed though not asked for")
        << QStringLiteral("settings_BL.hex") << int(etBootloader) << -1 << record(0xBFFF, {0x74})
        << record(0xBFFF, {0x50}) << false;
    QTest::newRow("EEPROM data added, flash form")
        << QStringLiteral("settings_FL.hex") << int(etFlash) << -1 << end
        << record(0x4000, run(16, 0x42)) + "\r\n" + end << false;
}

void TstHexExport::readBackComparesWholeImage()
{
    QFETCH(QString, file);
    QFETCH(int, type);
    QFETCH(int, address);
    QFETCH(QByteArray, replace);
    QFETCH(QByteArray, with);
    QFETCH(bool, ok);
    const QByteArray input = readAll(fixture(file));
    QVERIFY(!input.isEmpty());
    QByteArray merged = Merge(input, area(), address);
    if (!replace.isEmpty()) {
        // Searching with the line end included finds a complete line. Only the line's own length
        // is replaced afterwards, so its CR LF remains and closes the last line of the
        // replacement.
        const qsizetype at = merged.indexOf(replace + "\r\n");
        QVERIFY2(at >= 0, replace.constData());
        merged.replace(at, replace.size(), with);
    }
    QString error;
    QCOMPARE(CheckReadBack(input, merged, area(), address, TExportType(type), &error), ok);
    // The message must be present exactly when the check fails.
    QCOMPARE(error.isEmpty(), ok);
}

void TstHexExport::failedWriteKeepsOldFile()
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("previous.hex"));
    const QByteArray good = readAll(fixture(QStringLiteral("settings_BL.hex")));
    {
        // The inner scope closes the file, and so flushes it, before WriteMerged works on the same
        // path.
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(good);
    }
    QString error;
    // An input that cannot carry the settings leaves the earlier export whole.
    QVERIFY(!WriteMerged(fixture(QStringLiteral("gap_BL.hex")), out, area(), -1, etBootloader, &error));
    QCOMPARE(readAll(out), good);
    QVERIFY(!WriteMerged(dir.filePath(QStringLiteral("missing.hex")), out, area(), -1, etBootloader, &error));
    // The message has to name the input that could not be read, so the user can tell it from the
    // output.
    QVERIFY(error.contains(QLatin1String("missing.hex")));
    QCOMPARE(readAll(out), good);
    // The older export must also be the only file left: a temporary file remaining after either
    // failure would show up in this list.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("previous.hex")});
}

void TstHexExport::settingsAreaFromImage()
{
    TRegisterAddressTable adr;
    // The address of the image's first byte. The area's offset is the difference of the two:
    // 0x05A0 - 0x0500 = 0xA0, or 160, and 160 + 507 = 667 still fits into 676 bytes.
    adr.adr_SystemControl0 = 0x0500;
    adr.adr_ATICAdjustStart = 0x05A0;
    QByteArray image(676, 0);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i & 0xFF);
    const QByteArray a = SettingsArea(reinterpret_cast<const quint8 *>(image.constData()), int(image.size()), adr);
    QCOMPARE(a, image.mid(0xA0, SettingsLength));
    // An area reaching past the image is refused.
    adr.adr_ATICAdjustStart = 0x0500 + 676 - 506;
    QVERIFY(SettingsArea(reinterpret_cast<const quint8 *>(image.constData()), int(image.size()), adr).isEmpty());
}

void TstHexExport::registerListing()
{
    // Starting at 0x05FF makes the second address carry into the high byte, 0x0600. The values
    // show zero padding and upper-case digits.
    const quint8 image[3] = {0x00, 0x5B, 0xFF};
    const QList<QByteArray> lines = RegisterListing(image, 3, 0x05FF).split('\n');
    // Splitting at the line feed keeps each carriage return, so the CR LF ends are compared too;
    // the empty last element proves that the final line is closed as well.
    QCOMPARE(lines, (QList<QByteArray>{"Address\tData\r", "0x05FF\t0x00\r", "0x0600\t0x5B\r", "0x0601\t0xFF\r", ""}));
}

QTEST_GUILESS_MAIN(TstHexExport)
#include "tst_hexexport.moc"
