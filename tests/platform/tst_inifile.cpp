/*
 * Exercises IniFile on fixtures and on files made in a temporary folder: lookups, typed values,
 * edits that keep the layout, and saves that must fail without harm. Tests that save to a
 * fixture's content work on a copy, while read-only ones open the fixture itself. Writes change
 * the object in memory and updateFile puts them on disk, so a test of saved content opens a second
 * IniFile or reads the raw bytes. The last tests force a save to fail and check that what was
 * there before is still whole.
 */
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// With TPX_TEST_DATA unset the path starts at /platform/, and the check in initTestCase then stops
// the run early unless a fixture happens to be there.
QString dataFile(const QString &name)
{
    return qEnvironmentVariable("TPX_TEST_DATA") + QStringLiteral("/platform/") + name;
}

// A file that can't be opened gives an empty array, the same as an empty file.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The macros return only from this helper: a failure marks the test as failed, but the calling
// test goes on to its next line.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The file's lines without their CR LF ends.
QStringList linesOf(const QString &path)
{
    // The last line's CR LF goes first, since split would otherwise return an extra empty entry:
    // "a\r\nb\r\n" would give "a", "b" and "".
    QString text = QString::fromUtf8(readBytes(path));
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    return text.split(QStringLiteral("\r\n"));
}

} // namespace

// One temporary folder serves all tests, so each test needs file names of its own; copyOf numbers
// its copies for that reason.
class TestIniFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    // A private copy of a fixture that the test may change.
    QString copyOf(const QString &fixture)
    {
        // The counter keeps names apart when several tests or data rows copy the same fixture
        // (0-mixed.ini, 1-mixed.ini), because QFile::copy refuses to overwrite an existing file.
        const QString path = m_tmp.filePath(QStringLiteral("%1-%2").arg(m_copies++).arg(fixture));
        QFile::copy(dataFile(fixture), path);
        // QFile::copy takes over the source's permissions, so a copy of a read-only fixture would
        // be read-only too.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }
    int m_copies = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        QVERIFY(QFile::exists(dataFile(QStringLiteral("mixed.ini"))));
        // Numbers must not follow the user's locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void lookupIgnoresCase_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact") << "MainForm" << "Width" << "800";
        QTest::newRow("lower") << "mainform" << "width" << "800";
        QTest::newRow("upper") << "MAINFORM" << "HEIGHT" << "600";
        QTest::newRow("blanks around value trimmed") << "MainForm" << "Height" << "600";
        // Blanks are trimmed only at the ends of a value; the one inside the path stays.
        QTest::newRow("blank in value kept") << "settingsform" << "RECENT0" << "/home/user/a b.ini";
        // The line in the file is Quoted="  spaced  ". Only the quotes go, and the blanks they
        // protect survive the trimming.
        QTest::newRow("outer quotes removed") << "SettingsForm" << "Quoted" << "  spaced  ";
        // The same key as in the row above, in another case. The malformed header does not end
        // SettingsForm, so the key still belongs to it.
        QTest::newRow("key after a broken header") << "SettingsForm" << "quoted" << "  spaced  ";
    }
    void lookupIgnoresCase()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        IniFile ini(dataFile(QStringLiteral("mixed.ini")));
        QVERIFY(!ini.hasReadError());
        // Existence is checked separately, so that a lookup that falls back to the default can't
        // be mistaken for a hit.
        QVERIFY(ini.valueExists(section, key));
        QCOMPARE(ini.readString(section, key, QStringLiteral("default")), expected);
    }

    void missingGivesDefault_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::newRow("missing section") << "Nothing" << "Width";
        QTest::newRow("missing key") << "MainForm" << "Colour";
        // Recent0 does exist, but in SettingsForm; a lookup must not wander into other sections.
        QTest::newRow("key of another section") << "MainForm" << "Recent0";
        QTest::newRow("line without =") << "SettingsForm" << "garbage line without equals";
        QTest::newRow("comment") << "MainForm" << "; recent files";
        QTest::newRow("empty key name") << "SettingsForm" << "";
    }
    void missingGivesDefault()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        IniFile ini(dataFile(QStringLiteral("mixed.ini")));
        QVERIFY(!ini.valueExists(section, key));
        QCOMPARE(ini.readString(section, key, QStringLiteral("dflt")), QStringLiteral("dflt"));
        // The defaults differ from 0, false and 0.0, so a reader that returns a zero value instead
        // of the caller's default is caught.
        QCOMPARE(ini.readInteger(section, key, -5), -5);
        QCOMPARE(ini.readBool(section, key, true), true);
        QCOMPARE(ini.readFloat(section, key, 1.5), 1.5);
    }

    // A file that isn't there counts as empty, not as a read error, so a first start can begin
    // with defaults. A path that exists but can't be read is treated differently, see
    // unreadableFileIsNotReplaced.
    void missingFileIsEmpty()
    {
        IniFile ini(m_tmp.filePath(QStringLiteral("does-not-exist.ini")));
        QVERIFY(!ini.hasReadError());
        QVERIFY(ini.readSections().isEmpty());
        QCOMPARE(ini.readString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("x")),
                 QStringLiteral("x"));
    }

    void readInteger_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("expected");
        QTest::newRow("decimal") << "Dec" << 42;
        // Hexadecimal digits 1F give 1 * 16 + 15 = 31.
        QTest::newRow("dollar hex") << "Hex" << 0x1F;
        QTest::newRow("0x hex") << "CHex" << 0x10;
        QTest::newRow("negative") << "Neg" << -7;
        // The test passes 99 as the default, so a row that expects 99 means the text was refused
        // as a whole, not read up to the first bad character.
        QTest::newRow("trailing garbage") << "Bad" << 99;
        QTest::newRow("too big") << "Big" << 99;
        // With all 32 bits set the unsigned value is 4294967295, which as a signed 32-bit int is
        // -1. Decimal text beyond the range gets the default instead, as in the row above.
        QTest::newRow("hex wraps to 32 bits") << "AllOnes" << -1;
        QTest::newRow("float text") << "Float" << 99;
    }
    void readInteger()
    {
        QFETCH(QString, key);
        QFETCH(int, expected);
        IniFile ini(dataFile(QStringLiteral("mixed.ini")));
        QCOMPARE(ini.readInteger(QStringLiteral("Numbers"), key, 99), expected);
    }

    void readBoolAndFloat()
    {
        IniFile ini(dataFile(QStringLiteral("mixed.ini")));
        const QString s = QStringLiteral("numbers");
        // The default is the opposite of the expected value here and in the next check, so falling
        // back to it would fail the test.
        QCOMPARE(ini.readBool(s, QStringLiteral("Bool1"), false), true);
        QCOMPARE(ini.readBool(s, QStringLiteral("Bool0"), true), false);
        QCOMPARE(ini.readBool(s, QStringLiteral("Bad"), true), true);
        QCOMPARE(ini.readFloat(s, QStringLiteral("Float"), 0.0), 2.5);
        // A decimal comma is refused even though initTestCase made German the default locale, in
        // which it would be the normal separator.
        QCOMPARE(ini.readFloat(s, QStringLiteral("Comma"), -1.0), -1.0);
    }

    // The first object goes out of scope before the second one loads the path, so the values
    // checked below have been through the disk.
    void typedWritesReadBack()
    {
        const QString path = m_tmp.filePath(QStringLiteral("typed.ini"));
        {
            IniFile ini(path);
            QVERIFY(ini.writeInteger(QStringLiteral("T"), QStringLiteral("Int"), -123456));
            QVERIFY(ini.writeBool(QStringLiteral("T"), QStringLiteral("Yes"), true));
            QVERIFY(ini.writeBool(QStringLiteral("T"), QStringLiteral("No"), false));
            QVERIFY(ini.writeFloat(QStringLiteral("T"), QStringLiteral("F"), 0.1));
            QVERIFY(ini.updateFile());
        }
        IniFile ini(path);
        QCOMPARE(ini.readInteger(QStringLiteral("t"), QStringLiteral("int")), -123456);
        // Booleans are stored as 1 and 0, not as words.
        QCOMPARE(ini.readString(QStringLiteral("T"), QStringLiteral("Yes")), QStringLiteral("1"));
        QCOMPARE(ini.readString(QStringLiteral("T"), QStringLiteral("No")), QStringLiteral("0"));
        QCOMPARE(ini.readBool(QStringLiteral("T"), QStringLiteral("Yes")), true);
        // The text must have a point although the default locale is German, and must be the short
        // form 0.1 rather than a long expansion of the binary value.
        QCOMPARE(ini.readString(QStringLiteral("T"), QStringLiteral("F")), QStringLiteral("0.1"));
        QCOMPARE(ini.readFloat(QStringLiteral("T"), QStringLiteral("F")), 0.1);
    }

    void sectionsAndKeysInFileOrder()
    {
        IniFile ini(dataFile(QStringLiteral("mixed.ini")));
        QCOMPARE(ini.readSections(),
                 (QStringList{QStringLiteral("MainForm"), QStringLiteral("SettingsForm"),
                              QStringLiteral("Numbers")}));
        // Recent3 is listed although there is no Recent2: unlike readNumberedList, this call does
        // not stop at a gap. The garbage line without = is not reported as a key.
        QCOMPARE(ini.readSection(QStringLiteral("settingsform")),
                 (QStringList{QStringLiteral("Recent0"), QStringLiteral("Recent1"),
                              QStringLiteral("Recent3"), QStringLiteral("Quoted")}));
        // Each entry is name=value with the name spelled as in the file.
        QCOMPARE(ini.readSectionValues(QStringLiteral("MainForm")),
                 (QStringList{QStringLiteral("Width=800"), QStringLiteral("Height=600"),
                              QStringLiteral("State=Max")}));
        QVERIFY(ini.sectionExists(QStringLiteral("NUMBERS")));
        // The malformed header opens no section.
        QVERIFY(!ini.sectionExists(QStringLiteral("broken")));
    }

    void unchangedRoundTripIsByteIdentical_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("comments, blanks, garbage") << "mixed.ini";
        QTest::newRow("byte-order mark") << "bom.ini";
        QTest::newRow("registry") << "registry.ini";
    }
    // Nothing is changed before the save, so comments, blank lines, a byte-order mark and lines
    // that can't be parsed must all come through. The check holds whether updateFile rewrites the
    // file or leaves it alone.
    void unchangedRoundTripIsByteIdentical()
    {
        QFETCH(QString, fixture);
        const QString path = copyOf(fixture);
        IniFile ini(path);
        QVERIFY(ini.updateFile());
        QCOMPARE(readBytes(path), readBytes(dataFile(fixture)));
    }

    void editsKeepOrderAndComments()
    {
        const QString path = copyOf(QStringLiteral("mixed.ini"));
        // Taken before any edit; the same edits are then made to this list by hand, so every line
        // that was not edited is compared as well.
        QStringList expected = linesOf(path);
        {
            IniFile ini(path);
            QVERIFY(ini.writeString(QStringLiteral("mainform"), QStringLiteral("WIDTH"), QStringLiteral("1024")));
            QVERIFY(ini.writeString(QStringLiteral("SettingsForm"), QStringLiteral("Recent4"), QStringLiteral("/x.ini")));
            QVERIFY(ini.writeString(QStringLiteral("New"), QStringLiteral("Key"), QStringLiteral(" raw ")));
            // A successful write sets the modified flag and a successful updateFile clears it.
            QVERIFY(ini.isModified());
            QVERIFY(ini.updateFile());
            QVERIFY(!ini.isModified());
        }
        // The existing key keeps its place and spelling; the new key follows the last key of
        // its section; the new section goes to the end.
        expected[expected.indexOf(QStringLiteral("Width=800"))] = QStringLiteral("Width=1024");
        // Quoted is the last key of SettingsForm, so the new key belongs right after it.
        expected.insert(expected.indexOf(QStringLiteral("Quoted=\"  spaced  \"")) + 1,
                        QStringLiteral("Recent4=/x.ini"));
        // The empty entry is the blank line put before a new section's header. The value is stored
        // with its outer blanks, and reading it back trims them to "raw".
        expected << QString() << QStringLiteral("[New]") << QStringLiteral("Key= raw ");
        QCOMPARE(linesOf(path), expected);

        IniFile again(path);
        QCOMPARE(again.readString(QStringLiteral("New"), QStringLiteral("Key")), QStringLiteral("raw"));
        // Still three keys: writing WIDTH replaced Width instead of adding a second key.
        QCOMPARE(again.readSection(QStringLiteral("MainForm")).size(), 3);
    }

    void writtenFileUsesCrLf()
    {
        // Neither crlf nor sub exists yet, so updateFile has to create both folders.
        const QString path = m_tmp.filePath(QStringLiteral("crlf/sub/new.ini"));
        IniFile ini(path);
        ini.writeString(QStringLiteral("MainForm"), QStringLiteral("Width"), QStringLiteral("640"));
        ini.writeString(QStringLiteral("MainForm"), QStringLiteral("Height"), QStringLiteral("480"));
        QVERIFY2(ini.updateFile(), qPrintable(ini.errorString()));
        const QByteArray bytes = readBytes(path);
        // The first section of a new file gets no blank line before it, and the last line is ended
        // like the others.
        QCOMPARE(bytes, QByteArray("[MainForm]\r\nWidth=640\r\nHeight=480\r\n"));
    }

    void eraseSectionAndDeleteKey()
    {
        const QString path = copyOf(QStringLiteral("mixed.ini"));
        {
            IniFile ini(path);
            ini.eraseSection(QStringLiteral("SETTINGSFORM"));
            ini.deleteKey(QStringLiteral("numbers"), QStringLiteral("HEX"));
            // Deleting a key that isn't there is harmless and does not stop the save.
            ini.deleteKey(QStringLiteral("numbers"), QStringLiteral("NoSuchKey"));
            QVERIFY(ini.updateFile());
        }
        IniFile ini(path);
        QVERIFY(!ini.sectionExists(QStringLiteral("SettingsForm")));
        QVERIFY(!ini.valueExists(QStringLiteral("Numbers"), QStringLiteral("Hex")));
        // The neighbouring key must survive the removal of Hex.
        QCOMPARE(ini.readInteger(QStringLiteral("Numbers"), QStringLiteral("CHex")), 0x10);
        QCOMPARE(ini.readSections(), (QStringList{QStringLiteral("MainForm"), QStringLiteral("Numbers")}));
        QVERIFY(linesOf(path).contains(QStringLiteral("; application settings")));
        // Erasing a section takes its unparsable lines too, not just its keys.
        QVERIFY(!linesOf(path).contains(QStringLiteral("garbage line without equals")));
    }

    // Lookups land on the first section of a name and the first key of a name in it, and
    // keep doing so while lines are added and removed around them.
    void duplicatesAndEditsBetweenLookups()
    {
        const QString path = m_tmp.filePath(QStringLiteral("twice.ini"));
        // Section A appears twice, as [A] and [a], and the first one holds the same key twice, as
        // k and K. Each value is different, so a result shows which line was hit.
        writeBytes(path, "[A]\r\nk=1\r\nK=2\r\n[b]\r\nx=3\r\n[a]\r\nk=4\r\nonly=5\r\n; end\r\n");
        IniFile ini(path);
        QCOMPARE(ini.readString(QStringLiteral("a"), QStringLiteral("K")), QStringLiteral("1"));
        QVERIFY(!ini.valueExists(QStringLiteral("A"), QStringLiteral("only"))); // in the repeated section
        // Listing shows both spellings, while a lookup of either one finds the first, k=1.
        QCOMPARE(ini.readSection(QStringLiteral("a")), (QStringList{QStringLiteral("k"), QStringLiteral("K")}));

        // A key added to the first section moves every line after it.
        QVERIFY(ini.writeString(QStringLiteral("A"), QStringLiteral("new"), QStringLiteral("6")));
        QCOMPARE(ini.readString(QStringLiteral("B"), QStringLiteral("X")), QStringLiteral("3"));
        QCOMPARE(ini.readString(QStringLiteral("a"), QStringLiteral("NEW")), QStringLiteral("6"));
        QVERIFY(!ini.valueExists(QStringLiteral("A"), QStringLiteral("only")));

        // Deleting the first of two equal keys brings the second forward.
        ini.deleteKey(QStringLiteral("a"), QStringLiteral("k"));
        // k=1 is gone, so the name now resolves to K=2.
        QCOMPARE(ini.readString(QStringLiteral("A"), QStringLiteral("k")), QStringLiteral("2"));
        // Erasing the first section of a name brings the repeated one forward.
        ini.eraseSection(QStringLiteral("A"));
        // Only the first A section was erased, together with K=2 and new=6; the later [a] with k=4
        // now answers for the name.
        QCOMPARE(ini.readString(QStringLiteral("A"), QStringLiteral("k")), QStringLiteral("4"));
        QCOMPARE(ini.readString(QStringLiteral("A"), QStringLiteral("only")), QStringLiteral("5"));

        // Keys and sections appended at the end are found at once.
        QVERIFY(ini.writeString(QStringLiteral("a"), QStringLiteral("late"), QStringLiteral("7")));
        QVERIFY(ini.writeString(QStringLiteral("C"), QStringLiteral("y"), QStringLiteral("8")));
        // The second key must join the C section created one line earlier, not open another one.
        QVERIFY(ini.writeString(QStringLiteral("C"), QStringLiteral("z"), QStringLiteral("9")));
        QCOMPARE(ini.readString(QStringLiteral("A"), QStringLiteral("LATE")), QStringLiteral("7"));
        QCOMPARE(ini.readString(QStringLiteral("c"), QStringLiteral("Y")), QStringLiteral("8"));
        QCOMPARE(ini.readString(QStringLiteral("c"), QStringLiteral("z")), QStringLiteral("9"));
        // A new key goes after the last key of its section, not at the section's end: late=7
        // stands between only=5 and the closing comment. The new section C follows a blank line.
        QCOMPARE(ini.text(), QStringLiteral("[b]\r\nx=3\r\n[a]\r\nk=4\r\nonly=5\r\nlate=7\r\n; end\r\n\r\n[C]\r\ny=8\r\nz=9\r\n"));
    }

    // The index is appended in plain decimal, without padding or separator.
    void numberedKeyNames_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Setup3") << "Setup" << 3 << "Setup3";
        QTest::newRow("Recent0") << "Recent" << 0 << "Recent0";
        QTest::newRow("MM670") << "MM" << 670 << "MM670";
        QTest::newRow("Value10") << "Value" << 10 << "Value10";
    }
    void numberedKeyNames()
    {
        QFETCH(QString, prefix);
        QFETCH(int, index);
        QFETCH(QString, expected);
        QCOMPARE(IniFile::numberedKey(prefix, index), expected);
    }

    // The fixture has Recent0, Recent1 and Recent3, so reading stops at the missing index 2 and
    // Recent3 is left out.
    void numberedListStopsAtGap()
    {
        IniFile ini(dataFile(QStringLiteral("mixed.ini")));
        QCOMPARE(ini.readNumberedList(QStringLiteral("SettingsForm"), QStringLiteral("Recent")),
                 (QStringList{QStringLiteral("/home/user/a b.ini"), QStringLiteral("/home/user/c.ini")}));
    }

    void numberedListRoundTrip()
    {
        const QString path = m_tmp.filePath(QStringLiteral("recent.ini"));
        const QStringList files{QStringLiteral("/a/one.ini"), QStringLiteral("/b/two words.ini"),
                                QStringLiteral("/c/three.ini")};
        {
            IniFile ini(path);
            QVERIFY(ini.writeNumberedList(QStringLiteral("SettingsForm"), QStringLiteral("Recent"), files));
            QVERIFY(ini.updateFile());
        }
        {
            IniFile ini(path);
            // Numbering starts at 0 and follows the order of the list.
            QCOMPARE(ini.readSection(QStringLiteral("SettingsForm")),
                     (QStringList{QStringLiteral("Recent0"), QStringLiteral("Recent1"), QStringLiteral("Recent2")}));
            QCOMPARE(ini.readNumberedList(QStringLiteral("settingsform"), QStringLiteral("recent")), files);
            // Removing the middle entry leaves a gap: the list then ends before it.
            ini.deleteKey(QStringLiteral("SettingsForm"), IniFile::numberedKey(QStringLiteral("Recent"), 1));
            // Recent0 and Recent2 are left; reading ends at the missing Recent1, so only the first
            // file is returned.
            QCOMPARE(ini.readNumberedList(QStringLiteral("SettingsForm"), QStringLiteral("Recent")),
                     QStringList{files.first()});
            // Recent2 has to go although Recent1 is already missing, so deletion must not stop at
            // a gap the way reading does.
            ini.deleteNumberedKeys(QStringLiteral("SettingsForm"), QStringLiteral("Recent"), 3);
            QVERIFY(ini.readSection(QStringLiteral("SettingsForm")).isEmpty());
        }
    }

    void byteOrderMarkIsTolerated()
    {
        IniFile ini(dataFile(QStringLiteral("bom.ini")));
        // If the mark were kept as text it would stand before the first [, and the Device header
        // would not be recognised.
        QCOMPARE(ini.readSections().value(0), QStringLiteral("Device"));
        QCOMPARE(ini.readString(QStringLiteral("Device"), QStringLiteral("IC")), QStringLiteral("TPX7XX-G200"));
        // A section name may contain a blank.
        QCOMPARE(ini.readInteger(QStringLiteral("Memory Map"), QStringLiteral("MM0")), 12);
    }

    void latin1Fallback()
    {
        const QString path = copyOf(QStringLiteral("latin1.ini"));
        IniFile ini(path);
        // The accented letter is a single byte in Latin-1 that is not valid UTF-8 here, so the
        // text has to be decoded in the second way.
        QCOMPARE(ini.readString(QStringLiteral("Owner"), QStringLiteral("Name")), QStringLiteral("M\u00fcller"));
        // Saved again, the text is kept (as UTF-8).
        ini.writeString(QStringLiteral("Owner"), QStringLiteral("Zip"), QStringLiteral("50667"));
        QVERIFY(ini.updateFile());
        // The file now holds UTF-8, so this load checks that the older value survived the change
        // of encoding along with the new key.
        IniFile again(path);
        QCOMPARE(again.readString(QStringLiteral("Owner"), QStringLiteral("City")), QStringLiteral("K\u00f6ln"));
        QCOMPARE(again.readString(QStringLiteral("Owner"), QStringLiteral("Zip")), QStringLiteral("50667"));
    }

    void writeRefusesLineBreaking_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Written as it is, this value would spill over into two more lines and add a section
        // header and a key of its own.
        QTest::newRow("LF in value") << "MainForm" << "Recent0" << "/tmp/a\n[MainForm]\nState=Max";
        QTest::newRow("CR in value") << "MainForm" << "Recent0" << "a\rb";
        // The line would become State=Max=x, which reads back as key State with value Max=x.
        QTest::newRow("= in key") << "MainForm" << "State=Max" << "x";
        // The header would be [A]B], where the name could end at the first bracket.
        QTest::newRow("] in section") << "A]B" << "K" << "x";
        QTest::newRow("line break in key") << "MainForm" << "K\nState" << "Max";
        QTest::newRow("empty key") << "MainForm" << "" << "x";
        // A section name of blanks alone counts as empty.
        QTest::newRow("empty section") << " " << "K" << "x";
    }
    void writeRefusesLineBreaking()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QString path = copyOf(QStringLiteral("mixed.ini"));
        IniFile ini(path);
        const QString before = ini.text();
        QVERIFY(!ini.writeString(section, key, value));
        QVERIFY(!ini.errorString().isEmpty());
        // A refused write must leave no trace: the text is the same, the object is not marked as
        // modified, and State keeps its value.
        QCOMPARE(ini.text(), before);
        QVERIFY(!ini.isModified());
        QCOMPARE(ini.readString(QStringLiteral("MainForm"), QStringLiteral("State")), QStringLiteral("Max"));
    }

    void garbageDoesNotCrash()
    {
        QByteArray noise;
        // 131 is odd, so any 256 successive steps produce every byte value once, and 4096 steps
        // repeat that cycle 16 times. The sequence starts 7, 138, 13 and is the same in each run.
        for (int i = 0; i < 4096; ++i)
            noise.append(char((i * 131 + 7) % 256));
        // Around one valid section stand broken headers, an empty header, lines with no key name,
        // stray carriage returns and a last line without an end. The lines end in a bare LF, so
        // finding k=v also shows that CR LF is not required for reading.
        noise += "\n[\n]\n[]\n==\n[ok]\nk=v\n\r\r\n=\n[unterminated";
        const QString path = m_tmp.filePath(QStringLiteral("noise.ini"));
        writeBytes(path, noise);
        IniFile ini(path);
        QVERIFY(!ini.hasReadError());
        QCOMPARE(ini.readString(QStringLiteral("ok"), QStringLiteral("k")), QStringLiteral("v"));
        QVERIFY(ini.writeString(QStringLiteral("ok"), QStringLiteral("added"), QStringLiteral("1")));
        QVERIFY(ini.updateFile());
        // Loading the saved result checks that the noise does not upset a second parse either.
        IniFile again(path);
        QCOMPARE(again.readString(QStringLiteral("ok"), QStringLiteral("k")), QStringLiteral("v"));
        QCOMPARE(again.readBool(QStringLiteral("ok"), QStringLiteral("added")), true);
    }

    void unreadableFileIsNotReplaced()
    {
        const QString path = m_tmp.filePath(QStringLiteral("a-folder.ini"));
        // A folder takes the place of the file, so the path exists but can't be opened for
        // reading.
        QVERIFY(QDir().mkpath(path));
        IniFile ini(path);
        QVERIFY(ini.hasReadError());
        // The edit gives updateFile something to save; it must still refuse, because the content
        // on disk was never read and would be lost.
        ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("V"));
        QVERIFY(!ini.updateFile());
        QVERIFY(!ini.errorString().isEmpty());
        QVERIFY(QFileInfo(path).isDir());
    }

    void parentThatIsAFileFails()
    {
        const QString blocker = m_tmp.filePath(QStringLiteral("blocker"));
        writeBytes(blocker, "x");
        // The missing folder sub can't be created below a regular file, so the save fails before
        // there is anywhere to write.
        IniFile ini(blocker + QStringLiteral("/sub/x.ini"));
        ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("V"));
        QVERIFY(!ini.updateFile());
        QVERIFY(!ini.errorString().isEmpty());
        QCOMPARE(readBytes(blocker), QByteArray("x"));
    }

    void readOnlyFolderKeepsOldFile()
    {
        if (::geteuid() == 0)
            QSKIP("root ignores folder permissions; covered by interruptedWriteKeepsOldFile");
        const QString folder = m_tmp.filePath(QStringLiteral("readonly"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/app.ini");
        QVERIFY(QFile::copy(dataFile(QStringLiteral("mixed.ini")), path));
        // Without write permission on the folder no new file can be created in it or renamed over
        // app.ini. The save is expected to fail rather than write over app.ini in place.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        IniFile ini(path);
        ini.writeString(QStringLiteral("MainForm"), QStringLiteral("Width"), QStringLiteral("1"));
        // The result is kept and checked only after the permissions are back: a failing QVERIFY
        // returns at once and would leave a folder that the temporary folder's clean-up can't
        // empty.
        const bool saved = ini.updateFile();
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!saved);
        QVERIFY(!ini.errorString().isEmpty());
        QCOMPARE(readBytes(path), readBytes(dataFile(QStringLiteral("mixed.ini"))));
    }

    // A save that dies half-way (here: the file size limit is hit) leaves the old file whole
    // and no half-written file behind.
    void interruptedWriteKeepsOldFile()
    {
        // A folder of its own, so that the listing below shows only what this test's save left
        // behind.
        const QString folder = m_tmp.filePath(QStringLiteral("limited"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/app.ini");
        QVERIFY(QFile::copy(dataFile(QStringLiteral("mixed.ini")), path));
        IniFile ini(path);
        // 65536 characters, far above the 4096-byte limit set below, so the write must be cut off
        // part-way.
        QVERIFY(ini.writeString(QStringLiteral("Big"), QStringLiteral("Data"), QString(64 * 1024, QLatin1Char('x'))));

        rlimit old{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        // By default SIGXFSZ ends the process. With the signal ignored, the write that passes the
        // limit fails with an error that updateFile can report.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // Only the soft limit is lowered; the hard limit stays, so the process may raise it again
        // without special rights.
        small.rlim_cur = 4096;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // The limit holds for every file this process writes, so it is lifted again straight after
        // the save and before any check that could return early.
        const bool saved = ini.updateFile();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!saved);
        QVERIFY(!ini.errorString().isEmpty());
        QCOMPARE(readBytes(path), readBytes(dataFile(QStringLiteral("mixed.ini"))));
        // Hidden files are listed too, since a temporary file may have a name that starts with a
        // dot.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("app.ini")});
        // Still in memory: a later save succeeds.
        QVERIFY(ini.updateFile());
        QCOMPARE(IniFile(path).readString(QStringLiteral("Big"), QStringLiteral("Data")).size(), 64 * 1024);
    }
};

// Runs with a QCoreApplication only, so no display is needed.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
