// HEX image loading, the two checksums and the HEX writer.

#include "Checksums.h"
#include "FirmwareImage.h"
#include "HexLoader.h"
#include "IntelHexWriter.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Reads the data folder from TPX_TEST_DATA. An empty name gives the folder itself, which
// unreadableFile_data() uses as a path that exists but is not a file.
QString dataFile(const QString &name)
{
    return qEnvironmentVariable("TPX_TEST_DATA") + QStringLiteral("/hex/") + name;
}

// The loader works on the image through a reference, so image must stay declared before loader:
// members are built in this order and destroyed in reverse.
struct Fixture
{
    std::unique_ptr<TFirmwareImage> image = std::make_unique<TFirmwareImage>();
    THexLoader loader{*image};
};

// Maps the letter of a check such as "P:3FFF=50" to its image. The pointer is borrowed from the
// image; an unknown letter gives nullptr, which parse() reports as a failed check.
const TKvnByteArray *region(const TFirmwareImage &image, QChar name)
{
    switch (name.unicode()) {
    case 'P': return &image.ProgramImage;
    case 'E': return &image.EepromImage;
    case 'I': return &image.BootInfoBlock;
    case 'O': return &image.OptionImage;
    }
    return nullptr;
}

// Deterministic, non-repeating content for round trips.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The seed is spread over
    // the whole word first, so that nearby seeds do not start out alike.
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23. The low bits of such a generator have short cycles: the lowest byte
        // repeats after 256 steps, which would hide data shifted by 256 bytes.
        bytes[i] = char(x >> 16);
    }
    return bytes;
}

} // namespace

// QtTest runs each private slot as a test, feeding it the rows of the slot with the same name plus
// _data. The class has no fields, and tests that load build their own Fixture, so they do not
// depend on their order.
class TstHexLoader : public QObject
{
    Q_OBJECT

private slots:
    void wordCrc16_data();
    void wordCrc16();
    void wordCrc16OddLengthTakesNextByte();
    void wordCrc16EmptyRangeTakesOneWord();
    void rotateXorChecksum_data();
    void rotateXorChecksum();

    void parse_data();
    void parse();
    void unreadableFile_data();
    void unreadableFile();
    void hugeLineWithoutNewline();
    void crcMarkerAcrossReadChunks();

    void checkFile_data();
    void checkFile();
    void checkFileStartsFromClearedImages();
    void checkModeFor_data();
    void checkModeFor();

    void runChecksums_data();
    void runChecksums();
    void runResetsOptionsAndClearsImages();
    void runBootloaderAddressSubstitution();

    void recordFormat();
    void roundTrip_data();
    void roundTrip();
    void writerRejectsRangePast64K();
};

void TstHexLoader::wordCrc16_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("expected");

    // The buffer is exactly `bytes`; the byte after an odd range must lie inside it.
    QTest::newRow("abc, cleared fourth byte") << QByteArray("abc\0", 4) << 3 << true << 0x6FC0;
    QTest::newRow("abcd") << QByteArray("abcd") << 4 << true << 0x43E2;
    QTest::newRow("abc without a fourth byte") << QByteArray("abc") << 3 << false << 0;
    // The range wants 6 bytes and the buffer has 4. Failing rows carry 0 as a filler, which
    // wordCrc16() does not compare.
    QTest::newRow("length past buffer") << QByteArray("abcd") << 6 << false << 0;
    // Even an empty range reads one word of two bytes, so a one-byte buffer is too short for
    // length 0.
    QTest::newRow("one byte buffer") << QByteArray("a") << 0 << false << 0;
}

void TstHexLoader::wordCrc16()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, length);
    QFETCH(bool, ok);
    QFETCH(int, expected);

    // A marker value: when the call returns false, the output must still hold 0xABCD, so a
    // caller's variable is not touched by a failure.
    quint16 checksum = 0xABCD;
    QCOMPARE(WordCRC16(reinterpret_cast<const quint8 *>(bytes.constData()), bytes.size(), length, checksum), ok);
    QCOMPARE(int(checksum), ok ? expected : 0xABCD);
}

void TstHexLoader::wordCrc16OddLengthTakesNextByte()
{
    const quint8 zeros[4] = {0, 0, 0, 0};
    // The two start out different, so the comparison below cannot pass merely because neither was
    // written.
    quint16 three = 0, four = 1;
    QVERIFY(WordCRC16(zeros, 4, 3, three));
    QVERIFY(WordCRC16(zeros, 4, 4, four));
    QCOMPARE(three, four);

    const quint8 abcd[4] = {'a', 'b', 'c', 'd'};
    // With 'd' as the fourth byte, length 3 gives 0x43E2, the value of the "abcd" row, and not the
    // 0x6FC0 found for a zero there.
    QVERIFY(WordCRC16(abcd, 4, 3, three));
    QCOMPARE(three, quint16(0x43E2));
}

void TstHexLoader::wordCrc16EmptyRangeTakesOneWord()
{
    const quint8 bytes[2] = {0x12, 0x34};
    quint16 empty = 0, word = 1;
    // Length 0 is summed like length 2. A caller that wants nothing summed for an empty range has
    // to test for that itself.
    QVERIFY(WordCRC16(bytes, 2, 0, empty));
    QVERIFY(WordCRC16(bytes, 2, 2, word));
    QCOMPARE(empty, word);
    // Sets this checksum apart from RotateXorChecksum(), where no bytes at all give 0xFFFF.
    QVERIFY(empty != 0xFFFF);
}

void TstHexLoader::rotateXorChecksum_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expected");

    // The rows fit a 16-bit value that starts at 0xFFFF and, per byte, rotates left by one bit and
    // XORs the byte in: 'a' gives 0xFF9E, 'b' 0xFF5F and 'c' 0xFEDC.
    QTest::newRow("abc") << QByteArray("abc") << 0xFEDC;
    QTest::newRow("empty") << QByteArray() << 0xFFFF;
    QByteArray counting;
    for (int i = 0; i < 16; ++i)
        counting.append(char(i));
    // The same sum turns up as "File CRC : 0xF708" in checkFile_data(), where the information
    // block covers these 16 bytes.
    QTest::newRow("0..15, rotation wraps") << counting << 0xF708;
}

void TstHexLoader::rotateXorChecksum()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);
    QCOMPARE(int(RotateXorChecksum(reinterpret_cast<const quint8 *>(bytes.constData()), int(bytes.size()))), expected);
}

void TstHexLoader::parse_data()
{
    QTest::addColumn<QString>("file");
    // The mode travels as an int and is cast back to THexCheckMode in parse(), so the enum need
    // not be known to the meta-type system.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("newAddress"); // -1: no change asked for
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    // "P:3FFF=50" checks a byte of ProgramImage (E, I, O: EEPROM, info block, options);
    // "V2=1", "changed=1", "options=1" check the flags.
    QTest::addColumn<QStringList>("checks");

    const QString load = HexText::LoadError;
    const QString flash = HexText::InvalidForFlash;
    const QString boot = HexText::InvalidForBootloader;
    const QString incompatible = HexText::NotCompatible;

    // SWIM
    QTest::newRow("swim image") << "swim_good.hex" << int(hmSwim) << -1 << true << QString()
                      << QStringList{"P:0000=10", "P:001F=2F", "E:0000=11", "E:0003=44", "P:3FFF=74", "changed=0"};
    QTest::newRow("lower-case digits") << "swim_lowercase.hex" << int(hmSwim) << -1 << true << QString()
                             << QStringList{"P:0000=AB", "P:0003=01"};
    // The new address replaces the byte at 0xBFFF. Here that byte has a record to itself; in the
    // next row it ends a longer one, whose neighbour at 3FFE must keep its AE.
    QTest::newRow("address change, one-byte record at 0xBFFF") << "swim_addr_byte.hex" << int(hmSwim) << 0x50 << true
                                                     << QString() << QStringList{"P:3FFF=50", "changed=1"};
    QTest::newRow("address change, last byte of a long record") << "swim_good.hex" << int(hmSwim) << 0x50 << true
                                                      << QString() << QStringList{"P:3FFE=AE", "P:3FFF=50", "changed=1"};
    // The substitution hangs on a record that covers 0xBFFF. Without one the request is left
    // undone, the byte stays 0, and parsing still succeeds.
    QTest::newRow("address change, no record at 0xBFFF") << "options.hex" << int(hmSwim) << 0x50 << true << QString()
                                               << QStringList{"P:3FFF=00", "changed=0"};
    QTest::newRow("no data at 0x8000..0x83BF") << "swim_no_flash.hex" << int(hmSwim) << -1 << false << flash << QStringList{};
    // The same file loads in bootloader mode, see the row further down, so the record type is
    // judged by mode.
    QTest::newRow("extended address record in SWIM mode") << "ext_address.hex" << int(hmSwim) << -1 << false << load
                                                << QStringList{};
    // The file has more data behind its end record. P:0010=00 shows that none of it reached the
    // image.
    QTest::newRow("end record ends the data") << "eof_then_more.hex" << int(hmSwim) << -1 << true << QString()
                                    << QStringList{"P:000F=0F", "P:0010=00"};
    QTest::newRow("CRC# line ends the data") << "crc_marker.hex" << int(hmSwim) << -1 << true << QString()
                                   << QStringList{"P:000F=0F", "P:0010=00"};
    // The load is not undone on error: bytes stored by the lines before the fault stay in the
    // image, so a caller must go by the return value.
    QTest::newRow("empty line") << "empty_line.hex" << int(hmSwim) << -1 << false << load << QStringList{"P:0001=01"};
    // Only two option bytes are given, AA and FF. The third stays 0 because parsing alone sets no
    // defaults; LoadForRun() does, see runResetsOptionsAndClearsImages().
    QTest::newRow("option line") << "options.hex" << int(hmSwim) << -1 << true << QString()
                       << QStringList{"O:00=AA", "O:01=FF", "O:02=00", "options=1"};
    QTest::newRow("option line below 0x4800") << "option_below.hex" << int(hmSwim) << -1 << false << load << QStringList{};
    QTest::newRow("option line beyond the image") << "option_beyond.hex" << int(hmSwim) << -1 << false << load
                                        << QStringList{};
    QTest::newRow("bad hex digit, earlier lines kept") << "bad_digit.hex" << int(hmSwim) << -1 << false << load
                                             << QStringList{"P:0001=01", "P:0011=00"};
    QTest::newRow("byte count beyond the line") << "count_beyond_line.hex" << int(hmSwim) << -1 << false << load
                                      << QStringList{"P:0011=00"};
    QTest::newRow("short header") << "short_header.hex" << int(hmSwim) << -1 << false << load << QStringList{};
    QTest::newRow("record below 0x4000") << "eeprom_below.hex" << int(hmSwim) << -1 << false << load << QStringList{};
    QTest::newRow("record past the program image") << "swim_beyond_image.hex" << int(hmSwim) << -1 << false << load
                                         << QStringList{};
    // A file that ends without an end record counts as cut short, even if each line in it is
    // sound.
    QTest::newRow("missing end record") << "missing_eof.hex" << int(hmSwim) << -1 << false << load << QStringList{};
    QTest::newRow("missing end record, no final newline") << "missing_eof_nl.hex" << int(hmSwim) << -1 << false << load
                                                << QStringList{};
    QTest::newRow("cut after a line break: bare colon") << "swim_cut_colon.hex" << int(hmSwim) << -1 << false << load
                                                 << QStringList{};
    QTest::newRow("cut after a line break: bare colon, no newline") << "swim_cut_colon_nl.hex" << int(hmSwim) << -1
                                                              << false << load << QStringList{};
    QTest::newRow("cut inside the byte count") << "swim_cut_one.hex" << int(hmSwim) << -1 << false << load << QStringList{};
    QTest::newRow("cut, first generation bootloader") << "boot_v1_cut_colon.hex" << int(hmBootloaderV1) << -1 << false
                                                << load << QStringList{};
    QTest::newRow("blank lines after the end record") << "swim_trailing_blanks.hex" << int(hmSwim) << -1 << true
                                                << QString() << QStringList{"P:0000=10"};
    QTest::newRow("end record without newline") << "eof_no_newline.hex" << int(hmSwim) << -1 << true << QString()
                                      << QStringList{"P:000F=0F"};
    // An empty file is not reported as cut short. The check for data in the flash range answers
    // instead, just as for a file with nothing but an end record.
    QTest::newRow("empty file, SWIM") << "empty.hex" << int(hmSwim) << -1 << false << flash << QStringList{};
    QTest::newRow("end record only") << "eof_only.hex" << int(hmSwim) << -1 << false << flash << QStringList{};
    QTest::newRow("leading space") << "space_first.hex" << int(hmSwim) << -1 << false << load << QStringList{};
    QTest::newRow("binary garbage") << "garbage.hex" << int(hmSwim) << -1 << false << load << QStringList{};
    // The long last line comes after a valid record and does not spoil it: the load succeeds and
    // P:0010 holds a byte of it.
    QTest::newRow("long line after a valid record") << "long_tail.hex" << int(hmSwim) << -1 << true << QString()
                                          << QStringList{"P:000F=0F", "P:0010=20"};
    QTest::newRow("long invalid line") << "long_garbage.hex" << int(hmSwim) << -1 << false << load << QStringList{};
    QTest::newRow("CRC# far into a long line") << "long_crc_marker.hex" << int(hmSwim) << -1 << true << QString()
                                     << QStringList{"P:000F=0F"};

    // Bootloader
    QTest::newRow("second generation image") << "boot_v2_good.hex" << int(hmBootloaderV2) << -1 << true << QString()
                                   << QStringList{"I:01=84", "I:04=10", "I:06=12", "I:07=34", "P:000F=0F",
                                                  "P:3BFF=74", "V2=1"};
    QTest::newRow("second generation image, generation unknown") << "boot_v2_good.hex" << int(hmBootloaderAuto) << -1
                                                       << true << QString() << QStringList{"V2=1"};
    // The load fails, yet V2=1 must hold: the flag is set on meeting the information block, before
    // the file is turned down.
    QTest::newRow("information block for first generation") << "boot_v2_good.hex" << int(hmBootloaderV1) << -1 << false
                                                   << incompatible << QStringList{"V2=1"};
    QTest::newRow("first generation image") << "boot_v1_good.hex" << int(hmBootloaderV1) << -1 << true << QString()
                                  << QStringList{"P:0000=40", "P:001F=5F", "P:3BFF=74", "E:0000=00", "V2=0"};
    QTest::newRow("first generation image, generation unknown") << "boot_v1_good.hex" << int(hmBootloaderAuto) << -1
                                                      << true << QString() << QStringList{"P:0000=40", "V2=0"};
    QTest::newRow("no information block for second generation") << "boot_v1_good.hex" << int(hmBootloaderV2) << -1
                                                      << false << incompatible << QStringList{};
    // swim_good.hex has a record at 0x8000, below the application's start at 0x8400. P:0000=00
    // shows that it is refused before anything is stored.
    QTest::newRow("bootloader code, second generation") << "swim_good.hex" << int(hmBootloaderV2) << -1 << false << boot
                                              << QStringList{"P:0000=00"};
    QTest::newRow("bootloader code, first generation") << "swim_good.hex" << int(hmBootloaderV1) << -1 << false << boot
                                             << QStringList{};
    QTest::newRow("bootloader code, generation unknown") << "swim_good.hex" << int(hmBootloaderAuto) << -1 << false << boot
                                               << QStringList{};
    // The first fault decides the error. First generation stops at the information block; second
    // generation accepts the block and stops at the code behind it, in the next row.
    QTest::newRow("bootloader code after information block, first generation")
        << "boot_info_then_code.hex" << int(hmBootloaderV1) << -1 << false << incompatible << QStringList{};
    QTest::newRow("bootloader code after information block, second generation")
        << "boot_info_then_code.hex" << int(hmBootloaderV2) << -1 << false << boot << QStringList{};
    QTest::newRow("record running out of the information block") << "boot_info_overrun.hex" << int(hmBootloaderV2) << -1
                                                       << false << load << QStringList{};
    // 7BF8 + 8400 is FFF8, so this 16-byte record runs past FFFF. Its last bytes go on up to index
    // 7C07 and do not wrap round to the start of the image.
    QTest::newRow("record at the top of the address space") << "boot_high_record.hex" << int(hmBootloaderV1) << -1 << true
                                                  << QString() << QStringList{"P:7BF8=60", "P:7C07=6F"};
    QTest::newRow("extended address record in bootloader mode") << "ext_address.hex" << int(hmBootloaderV1) << -1 << true
                                                      << QString() << QStringList{"P:0000=30"};
    // The error for an empty file depends on the mode: second generation misses its information
    // block, while the other two bootloader modes miss the application.
    QTest::newRow("empty file, second generation") << "empty.hex" << int(hmBootloaderV2) << -1 << false << incompatible
                                         << QStringList{};
    QTest::newRow("empty file, first generation") << "empty.hex" << int(hmBootloaderV1) << -1 << false << boot
                                        << QStringList{};
    QTest::newRow("empty file, generation unknown") << "empty.hex" << int(hmBootloaderAuto) << -1 << false << boot
                                          << QStringList{};
    QTest::newRow("garbage, bootloader") << "garbage.hex" << int(hmBootloaderAuto) << -1 << false << load << QStringList{};
}

void TstHexLoader::parse()
{
    QFETCH(QString, file);
    QFETCH(int, mode);
    QFETCH(int, newAddress);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QFETCH(QStringList, checks);

    Fixture f;
    f.loader.FFileName = dataFile(file);
    // Checked first, so that a wrong data folder shows up as the missing path and not as a load
    // error, which some rows would even accept.
    QVERIFY2(QFile::exists(f.loader.FFileName), qPrintable(f.loader.FFileName));
    // The loader takes the wish for a change and the new value apart. With -1 the wish is off and
    // FAddress keeps whatever it had.
    f.loader.FAddressChange = newAddress >= 0;
    if (newAddress >= 0)
        f.loader.FAddress = quint8(newAddress);

    QCOMPARE(f.loader.ParseFile(THexCheckMode(mode)), ok);
    // The whole list is compared, so a failure must leave exactly one message and a success none.
    QCOMPARE(f.loader.Errors, ok ? QStringList() : QStringList{error});

    for (const QString &check : checks) {
        const QStringList parts = check.split(QLatin1Char('='));
        QCOMPARE(parts.size(), 2);
        // Base 16 on both sides: "P:001F=2F" means index 31 holds 47. The flag checks use 0 and 1,
        // which read the same.
        const int expected = parts[1].toInt(nullptr, 16);
        if (parts[0] == QLatin1String("V2")) {
            QCOMPARE(int(f.loader.FV2File), expected);
        } else if (parts[0] == QLatin1String("changed")) {
            // These flags are tested by name before the letter lookup, because region() would take
            // only the first character of the word.
            QCOMPARE(int(f.loader.FAddressChanged), expected);
        } else if (parts[0] == QLatin1String("options")) {
            QCOMPARE(int(f.image->OptionsPresent), expected);
        } else {
            const TKvnByteArray *bytes = region(*f.image, parts[0].at(0));
            QVERIFY2(bytes, qPrintable(check));
            // Skips the letter and the colon, leaving the index digits.
            const int index = parts[0].mid(2).toInt(nullptr, 16);
            QVERIFY2(int((*bytes)[index]) == expected,
                     qPrintable(QStringLiteral("%1: found %2").arg(check).arg((*bytes)[index], 2, 16)));
        }
    }
}

void TstHexLoader::unreadableFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << dataFile(QStringLiteral("no_such_file.hex"));
    QTest::newRow("directory") << dataFile(QString());
    // Endless: must be refused, not read.
    QTest::newRow("character device") << QStringLiteral("/dev/zero");
}

void TstHexLoader::unreadableFile()
{
    QFETCH(QString, path);
    Fixture f;
    f.loader.FFileName = path;
    // FFileName is set by hand here as in parse(): ParseFile() takes only the mode. CheckFile() is
    // the call that is given a path.
    QVERIFY(!f.loader.ParseFile(hmSwim));
    QCOMPARE(f.loader.Errors, QStringList{HexText::LoadError});
}

void TstHexLoader::hugeLineWithoutNewline()
{
    // 16 MB in one line: read in bounded pieces; as the last line it is not interpreted, but
    // it is no end record, so the file counts as cut short.
    QByteArray huge(16 * 1024 * 1024, 'A');
    QBuffer buffer(&huge);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    Fixture f;
    QVERIFY(!f.loader.ParseDevice(buffer, hmSwim));
    QCOMPARE(f.loader.Errors, QStringList{HexText::LoadError});

    // The same line followed by more lines is read and rejected.
    huge.append("\n:00000001FF\n");
    QBuffer again(&huge);
    QVERIFY(again.open(QIODevice::ReadOnly));
    // The same loader is used again, and one message is expected after two failures, so each parse
    // has to start with an empty error list.
    QVERIFY(!f.loader.ParseDevice(again, hmSwim));
    QCOMPARE(f.loader.Errors, QStringList{HexText::LoadError});
}

void TstHexLoader::crcMarkerAcrossReadChunks()
{
    const QByteArray first = IntelHexRecord(0x8000, 0, reinterpret_cast<const quint8 *>("0123456789abcdef"), 16);
    QByteArray text = first + "\n";
    // "CR" ends the first 64 KB read, "C#" starts the second.
    text += 'X';
    // Pads the line up to offset 65534. A 43-character record, its newline and one X make 45, so
    // 65489 more are added. The padding must follow the size of what is already there, or the
    // marker misses the boundary.
    text += QByteArray(64 * 1024 - 2 - text.size(), 'X');
    // The line "not a record" is the trap: if the marker split over two reads were missed, parsing
    // would go on and fail there.
    text += "CRC#XXXX\nnot a record\n:00000001FF\n";
    QCOMPARE(text.indexOf("CRC#"), 64 * 1024 - 2);

    QBuffer buffer(&text);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    Fixture f;
    QVERIFY2(f.loader.ParseDevice(buffer, hmSwim), qPrintable(f.loader.Errors.join(QLatin1Char('\n'))));
    // The record ahead of the marker is kept, and its first data byte is the character '0', not
    // the number 0.
    QCOMPARE(f.image->ProgramImage[0], quint8('0'));
}

void TstHexLoader::checkFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("crcLine");
    QTest::addColumn<bool>("secondGeneration");

    // Information block of boot_v2_good.hex: start 0x8400, end 0x8410, over the bytes 0..15.
    QTest::newRow("second generation") << "boot_v2_good.hex" << int(hmBootloaderV2) << true << QString()
                                       << "File CRC : 0xF708" << true;
    QTest::newRow("generation from the file, second") << "boot_v2_good.hex" << int(hmBootloaderAuto) << true
                                                      << QString() << "File CRC : 0xF708" << true;
    // Without an information block there is no range to sum, so the CRC line stays empty although
    // the check succeeds.
    QTest::newRow("generation from the file, first") << "boot_v1_good.hex" << int(hmBootloaderAuto) << true
                                                     << QString() << QString() << false;
    QTest::newRow("first generation part") << "boot_v1_good.hex" << int(hmBootloaderV1) << true << QString()
                                           << QString() << false;
    QTest::newRow("first generation file for second generation part")
        << "boot_v1_good.hex" << int(hmBootloaderV2) << false << HexText::NotCompatible << QString() << false;
    // The block is found, so the file counts as second generation, but its range cannot be summed.
    // The check fails and leaves no CRC line.
    QTest::newRow("information block range beyond the image")
        << "boot_v2_bad_range.hex" << int(hmBootloaderV2) << false << HexText::InvalidForBootloader << QString()
        << true;
    QTest::newRow("SWIM") << "swim_good.hex" << int(hmSwim) << true << QString() << QString() << false;
}

void TstHexLoader::checkFile()
{
    QFETCH(QString, file);
    QFETCH(int, mode);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QFETCH(QString, crcLine);
    QFETCH(bool, secondGeneration);

    Fixture f;
    QCOMPARE(f.loader.CheckFile(dataFile(file), THexCheckMode(mode)), ok);
    QCOMPARE(f.loader.Errors, ok ? QStringList() : QStringList{error});
    // QString compares null and empty as equal, so this does not tell a line never set from one
    // that was cleared.
    QCOMPARE(f.loader.FileCrcLine, crcLine);
    QCOMPARE(f.loader.FileIsSecondGeneration(), secondGeneration);
}

void TstHexLoader::checkFileStartsFromClearedImages()
{
    Fixture f;
    // Leftovers of an earlier load are imitated with 0x5A. If they survived, bytes the file does
    // not cover would pass for its content.
    f.image->ProgramImage.fill(0x5A);
    f.image->BootInfoBlock.fill(0x5A);
    QVERIFY(f.loader.CheckFile(dataFile(QStringLiteral("boot_v2_good.hex")), hmBootloaderV2));
    // Index 0x10 is the first byte behind the 16 that the file fills from the start of the image,
    // so a zero there can only come from clearing.
    QCOMPARE(f.image->ProgramImage[0x10], quint8(0));
    QCOMPARE(f.image->BootInfoBlock[0x10], quint8(0));
    QCOMPARE(f.loader.FileCrcLine, QStringLiteral("File CRC : 0xF708"));
}

void TstHexLoader::checkModeFor_data()
{
    QTest::addColumn<bool>("bootloaderMode");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("v2");
    QTest::addColumn<int>("expected");

    // Without bootloader mode the other two flags do not matter, hence both are true here. In the
    // next row v2 is true as well, but ignored while nothing has been found.
    QTest::newRow("SWIM") << false << true << true << int(hmSwim);
    QTest::newRow("bootloader not yet found") << true << false << true << int(hmBootloaderAuto);
    QTest::newRow("first generation found") << true << true << false << int(hmBootloaderV1);
    QTest::newRow("second generation found") << true << true << true << int(hmBootloaderV2);
}

void TstHexLoader::checkModeFor()
{
    QFETCH(bool, bootloaderMode);
    QFETCH(bool, found);
    QFETCH(bool, v2);
    QFETCH(int, expected);
    QCOMPARE(int(CheckModeFor(bootloaderMode, found, v2)), expected);
}

void TstHexLoader::runChecksums_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("targetIsTPX");
    QTest::addColumn<int>("newAddress");
    QTest::addColumn<int>("programLength");
    QTest::addColumn<int>("programChecksum");
    QTest::addColumn<int>("eepromChecksum"); // -1: not computed

    // Expected values computed independently from the fixture bytes.
    QTest::newRow("SWIM, STM8S103K3") << "swim_good.hex" << int(hmSwim) << false << -1 << 0x2000 << 0xA892 << 0x210F;
    QTest::newRow("SWIM, TPX7XX") << "swim_good.hex" << int(hmSwim) << true << -1 << 0x4000 << 0x8E72 << -1;
    // The replaced byte at index 3FFF is the last one inside the 0x4000 range, so the sum moves
    // from 0x8E72 to 0xEA94. It has to be taken after the substitution.
    QTest::newRow("SWIM, TPX7XX, new address 0x50") << "swim_good.hex" << int(hmSwim) << true << 0x50 << 0x4000
                                                    << 0xEA94 << -1;
    QTest::newRow("first generation") << "boot_v1_good.hex" << int(hmBootloaderV1) << true << -1 << 0x3C00
                                      << 0x8EBD << -1;
    // The address byte lies outside the first generation's checksum range.
    QTest::newRow("first generation, new address") << "boot_v1_good.hex" << int(hmBootloaderV1) << true << 0x50
                                                   << 0x3C00 << 0x8EBD << -1;
    // The 0 is the value runChecksums() puts in beforehand, which must come through unchanged.
    QTest::newRow("second generation, no host checksum") << "boot_v2_good.hex" << int(hmBootloaderV2) << true << -1
                                                         << 0x3C00 << 0 << -1;
}

void TstHexLoader::runChecksums()
{
    QFETCH(QString, file);
    QFETCH(int, mode);
    QFETCH(bool, targetIsTPX);
    QFETCH(int, newAddress);
    QFETCH(int, programLength);
    QFETCH(int, programChecksum);
    QFETCH(int, eepromChecksum);

    Fixture f;
    // Both are preset to 0, so that a checksum the load does not compute can be told from one it
    // does. The -1 rows are compared with this 0.
    f.image->ProgramChecksum = 0;
    f.image->EepromChecksum = 0;
    f.loader.FFileName = dataFile(file);
    f.loader.FAddressChange = newAddress >= 0;
    // Turns -1 into 0 before the cast, which would otherwise make it 0xFF. The value plays no part
    // while FAddressChange is off.
    f.loader.FAddress = quint8(qMax(newAddress, 0));
    QVERIFY2(f.loader.LoadForRun(THexCheckMode(mode), targetIsTPX), qPrintable(f.loader.Errors.join(' ')));
    QCOMPARE(f.image->ProgramLength, programLength);
    QCOMPARE(f.image->EepromLength, 640);
    QCOMPARE(int(f.image->ProgramChecksum), programChecksum);
    QCOMPARE(int(f.image->EepromChecksum), eepromChecksum < 0 ? 0 : eepromChecksum);
    // Holds for the bootloader row too, where parsing alone leaves the byte as it is: LoadForRun()
    // covers the substitution step as well.
    QCOMPARE(f.loader.FAddressChanged, newAddress >= 0);
}

void TstHexLoader::runResetsOptionsAndClearsImages()
{
    Fixture f;
    f.image->ProgramImage.fill(0x5A);
    // Starts out false, and swim_good.hex has no option line, so the true expected below comes
    // from the defaults that LoadForRun() puts in.
    f.image->OptionsPresent = false;
    f.loader.FFileName = dataFile(QStringLiteral("swim_good.hex"));
    QVERIFY(f.loader.LoadForRun(hmSwim, true));
    // The length is given because the string contains zero bytes; without it the array would end
    // after the first byte.
    const QByteArray defaults("\x08\x00\x0F\x00\x00\x00\x00\x00\x02", 9);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(f.image->OptionImage.data()), 9), defaults);
    QVERIFY(f.image->OptionsPresent);
    QCOMPARE(f.image->ProgramImage[0x100], quint8(0));

    f.loader.FFileName = dataFile(QStringLiteral("options.hex"));
    QVERIFY(f.loader.LoadForRun(hmSwim, true));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(f.image->OptionImage.data()), 9),
             QByteArray("\xAA\xFF\x0F\x00\x00\x00\x00\x00\x02", 9));
    QCOMPARE(f.image->OptionCount, quint8(2));
    QCOMPARE(f.image->OptionAddress, 0x4800);
    // swim_good's record at 0xBFF0 is gone after the next run cleared the images.
    QCOMPARE(f.image->ProgramImage[0x3FF0], quint8(0));
}

void TstHexLoader::runBootloaderAddressSubstitution()
{
    Fixture f;
    f.loader.FFileName = dataFile(QStringLiteral("boot_v2_good.hex"));
    f.loader.FAddressChange = true;
    f.loader.FAddress = 0x50;
    // In bootloader mode ParseFile() leaves the address byte and its flag alone, unlike in SWIM
    // mode, where it swaps the byte itself. SubstituteAddress() has to follow as a step of its
    // own.
    QVERIFY(f.loader.ParseFile(hmBootloaderV2));
    QCOMPARE(f.image->ProgramImage[0x3BFF], quint8(0x74));
    QVERIFY(!f.loader.FAddressChanged);
    f.loader.SubstituteAddress(hmBootloaderV2);
    // Index 0x3BFF counted from 0x8400 is 0xBFFF, the same address byte that SWIM mode keeps at
    // 0x3FFF.
    QCOMPARE(f.image->ProgramImage[0x3BFF], quint8(0x50));
    QVERIFY(f.loader.FAddressChanged);

    // No change asked for: the image keeps its byte.
    Fixture g;
    g.loader.FFileName = dataFile(QStringLiteral("boot_v2_good.hex"));
    // The full load runs here, so this also shows that its substitution step does nothing unless a
    // change was asked for.
    QVERIFY(g.loader.LoadForRun(hmBootloaderV2, true));
    QCOMPARE(g.image->ProgramImage[0x3BFF], quint8(0x74));
    QVERIFY(!g.loader.FAddressChanged);
}

void TstHexLoader::recordFormat()
{
    // Lines of swim_good.hex, written by an independent tool.
    QFile file(dataFile(QStringLiteral("swim_good.hex")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The comparisons go by line position: 0 is the first program record, 2 the EEPROM record and
    // 4 the end record. Reordering the data file breaks them.
    const QList<QByteArray> lines = file.readAll().split('\n');
    quint8 data[16];
    for (int i = 0; i < 16; ++i)
        data[i] = quint8(0x10 + i);
    QCOMPARE(IntelHexRecord(0x8000, 0, data, 16), lines.at(0));
    const quint8 eeprom[4] = {0x11, 0x22, 0x33, 0x44};
    QCOMPARE(IntelHexRecord(0x4000, 0, eeprom, 4), lines.at(2));
    QCOMPARE(IntelHexEndRecord(), lines.at(4));
}

void TstHexLoader::roundTrip_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("withInfoBlock");
    QTest::addColumn<bool>("withOptions");

    QTest::newRow("SWIM, whole flash") << int(hmSwim) << 0x8000 << 0x4000 << false << true;
    // Neither the start nor the length is a multiple of 16, so the range cannot be written as full
    // 16-byte records alone.
    QTest::newRow("SWIM, unaligned range") << int(hmSwim) << 0x8003 << 37 << false << false;
    // The information block goes with second generation only: that mode refuses a file without
    // one, and first generation refuses a file that has one.
    QTest::newRow("second generation, application") << int(hmBootloaderV2) << 0x8400 << 0x3C00 << true << false;
    QTest::newRow("first generation, application") << int(hmBootloaderV1) << 0x8400 << 0x3C00 << false << false;
}

void TstHexLoader::roundTrip()
{
    QFETCH(int, mode);
    QFETCH(int, address);
    QFETCH(int, length);
    QFETCH(bool, withInfoBlock);
    QFETCH(bool, withOptions);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("image.hex"));

    // The address serves as the seed and the information block uses 7, so the two contents differ
    // and data landing in the wrong image would be noticed.
    const QByteArray data = pattern(length, address);
    const QByteArray info = pattern(BootInfoBlockSize, 7);
    const QByteArray options("\xAA\x01\x02\x03\x04\x05\x06\x07\x08", 9);
    QList<THexRange> ranges;
    if (withInfoBlock)
        ranges.append({quint16(BootInfoBlockStart), info});
    ranges.append({quint16(address), data});
    QList<THexRange> optionLines;
    if (withOptions)
        optionLines.append({quint16(OptionBase), options});
    QString error;
    QVERIFY2(writeIntelHexFile(path, ranges, optionLines, &error), qPrintable(error));

    Fixture f;
    f.loader.FFileName = path;
    QVERIFY2(f.loader.ParseFile(THexCheckMode(mode)), qPrintable(f.loader.Errors.join(' ')));
    // The image index is the address minus the base of the mode: 0x8003 in SWIM mode is index 3.
    const int base = mode == hmSwim ? SwimProgramBase : BootProgramBase;
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(f.image->ProgramImage.data()) + (address - base), length),
             data);
    if (withInfoBlock)
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(f.image->BootInfoBlock.data()), BootInfoBlockSize), info);
    if (withOptions)
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(f.image->OptionImage.data()), 9), options);
    // Nothing outside the written range.
    const int end = address - base + length;
    // Checks the first byte behind the range. For 37 bytes from index 3 that is index 40; for the
    // whole flash it is 0x4000, which the image still covers.
    QCOMPARE(f.image->ProgramImage[end], quint8(0));
}

void TstHexLoader::writerRejectsRangePast64K()
{
    QByteArray out;
    QBuffer buffer(&out);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    const QByteArray data(32, 'x');
    // 0xFFF0 + 32 is 0x10010, beyond the 16-bit address space. The range is refused before the
    // first record is written, so the output stays empty and not half filled.
    QVERIFY(!writeIntelHex(buffer, 0xFFF0, reinterpret_cast<const quint8 *>(data.constData()), 32));
    QVERIFY(out.isEmpty());
    // 0xFFE0 + 32 is exactly 0x10000, so the last byte sits at 0xFFFF and the range just fits. The
    // 32 bytes make two lines of 16.
    QVERIFY(writeIntelHex(buffer, 0xFFE0, reinterpret_cast<const quint8 *>(data.constData()), 32));
    QCOMPARE(out.count('\n'), 2);
}

// No widgets are used, so a core application is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TstHexLoader)
#include "tst_hexloader.moc"
