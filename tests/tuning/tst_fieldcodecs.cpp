// Field codecs of the settings arrays: 16-bit pairs, bit fields, ranges, rebuild masks,
// channel bitmaps and the derived texts.

#include "FieldCodecs.h"

#include <QtTest>

using namespace FieldCodecs;

// Checks the functions that pack settings into int arrays, where an element normally stands for
// one register byte, and that turn stored values into display text. Most tests are table driven: a
// _data slot lists inputs with expected results, and the slot of the same name runs once per row.
// The lower-level tests cover byte pairs and bit fields directly, while the later ones look a
// field up by name and go through ReadField and WriteField, so they also check the field table. No
// state is shared between tests; each builds its own arrays.
class TestFieldCodecs : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with its data by name, so both must be renamed together. Slots run in
    // the order declared here.
    void pair16_data();
    void pair16();
    void bitFields_data();
    void bitFields();
    void debounceByte();
    void namedPairs_data();
    void namedPairs();
    void ranges_data();
    void ranges();
    void fieldsLieInsideTheirArrays();
    void rebuildMask_data();
    void rebuildMask();
    void signedByte_data();
    void signedByte();
    void channelBits_data();
    void channelBits();
    void roundHalfEven_data();
    void roundHalfEven();
    void reportRate_data();
    void reportRate();
    void lp1Timeout_data();
    void lp1Timeout();
    void palmAndAngle_data();
    void palmAndAngle();
    void touchStrengthMax_data();
    void touchStrengthMax();
    void nextCustomerVersion_data();
    void nextCustomerVersion();
    void applyErrorTexts();
};

// The values sit on the byte boundary: 255 still fits the low byte, 256 moves into the high byte,
// and 768 is 3 * 256 + 0.
void TestFieldCodecs::pair16_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::newRow("0") << 0 << 0 << 0;
    QTest::newRow("255") << 255 << 0 << 255;
    QTest::newRow("256") << 256 << 1 << 0;
    QTest::newRow("768") << 768 << 3 << 0;
    QTest::newRow("65535") << 65535 << 255 << 255;
}

void TestFieldCodecs::pair16()
{
    QFETCH(int, value);
    QFETCH(int, high);
    QFETCH(int, low);
    // The pair starts as -1, so an element left unwritten is noticed. The 7 and 9 on either side
    // guard against writing out of place.
    int a[4] = {7, -1, -1, 9};
    Put16(a, 1, value);
    QCOMPARE(a[1], high);
    QCOMPARE(a[2], low);
    QCOMPARE(a[0], 7); // neighbours untouched
    QCOMPARE(a[3], 9);
    QCOMPARE(Get16(a, 1), value);
}

// "byte" is the content before the write and "after" the whole byte afterwards, so each row also
// checks the bits outside the field.
void TestFieldCodecs::bitFields_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("shift");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("after");
    QTest::newRow("clock 6..4 into zero") << 0x00 << 4 << 3 << 7 << 0x70;
    // 5 shifted left by 4 is 0x50; joined with the kept bits of 0x83 it gives 0xD3.
    QTest::newRow("clock keeps other bits") << 0x83 << 4 << 3 << 5 << 0xD3;
    QTest::newRow("stabilise 7..6") << 0x3F << 6 << 2 << 2 << 0xBF;
    QTest::newRow("vtrip 3..0 cleared") << 0xFF << 0 << 4 << 0 << 0xF0;
    QTest::newRow("single bit 5") << 0x00 << 5 << 1 << 1 << 0x20;
    // Only two bits fit: 7 & 3 is 3, and shifted left by 2 that is 0x0C. The excess must not spill
    // into bit 4.
    QTest::newRow("value wider than field is cut") << 0x00 << 2 << 2 << 7 << 0x0C;
}

void TestFieldCodecs::bitFields()
{
    QFETCH(int, byte);
    QFETCH(int, shift);
    QFETCH(int, bits);
    QFETCH(int, value);
    QFETCH(int, after);
    const int written = PutBits(byte, shift, bits, value);
    QCOMPARE(written, after);
    // Reading back gives the value cut to the field width, so 7 written to a two-bit field returns
    // as 3.
    QCOMPARE(GetBits(written, shift, bits), value & ((1 << bits) - 1));
}

void TestFieldCodecs::debounceByte()
{
    int thr[8] = {};
    // Four two-bit fields share this byte, from the top: 2, 1, 3, 0. All four values differ, so
    // two swapped shifts would be caught.
    thr[7] = 0b10'01'11'00;
    QCOMPARE(ReadField(thr, *FindField(u"Thr.SnapDebounceSet")), 2);
    QCOMPARE(ReadField(thr, *FindField(u"Thr.TouchDebounceSet")), 1);
    QCOMPARE(ReadField(thr, *FindField(u"Thr.SnapDebounceClear")), 3);
    QCOMPARE(ReadField(thr, *FindField(u"Thr.TouchDebounceClear")), 0);

    // Rebuilt from zero out of its four fields, the byte is the same.
    int rebuilt[8] = {};
    for (const char *name :
         {"Thr.SnapDebounceSet", "Thr.TouchDebounceSet", "Thr.SnapDebounceClear", "Thr.TouchDebounceClear"}) {
        const TFieldDef *f = FindField(QString::fromLatin1(name));
        QVERIFY(f);
        // Each write must leave the fields already written alone, or the final byte would differ.
        WriteField(rebuilt, *f, ReadField(thr, *f));
    }
    QCOMPARE(rebuilt[7], thr[7]);
}

// "element" is where the high byte goes; the low byte follows in the next one. These rows pin the
// position of each named field within its array.
void TestFieldCodecs::namedPairs_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("element");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::newRow("top speed 65535") << "Filter.TopSpeed" << 65535 << 7 << 255 << 255;
    QTest::newRow("x resolution 768") << "XY.XResolution" << 768 << 5 << 3 << 0;
    QTest::newRow("y resolution 256") << "XY.YResolution" << 256 << 7 << 1 << 0;
    QTest::newRow("trackpad target 500") << "ATI.TargetTrackpad" << 500 << 1 << 1 << 244;
    QTest::newRow("snap threshold 255") << "Thr.SnapThreshold" << 255 << 0 << 0 << 255;
    QTest::newRow("hold time 1000") << "Gesture.HoldTime" << 1000 << 6 << 3 << 232;
    // 9999 is 39 * 256 + 15. It is also the largest period accepted, as ranges_data() shows.
    QTest::newRow("report rate active 9999") << "Tim.ReportRateActive" << 9999 << 0 << 39 << 15;
    // The halves 2 and 1 differ, so a swapped byte order would fail.
    QTest::newRow("ALP Rx select") << "Ch.PMRxSelect" << 0x0201 << 28 << 2 << 1;
}

void TestFieldCodecs::namedPairs()
{
    QFETCH(QString, field);
    QFETCH(int, value);
    QFETCH(int, element);
    QFETCH(int, high);
    QFETCH(int, low);
    const TFieldDef *f = FindField(field);
    QVERIFY(f);
    QVERIFY(f->isPair());
    // Sized from the layout and not by a fixed number, so the array always fits the element the
    // field points to.
    QVector<int> a(SettingsLayout::length(f->Array), 0);
    // WriteField returns the value it stored. All rows lie within the field's range, so it equals
    // the input.
    QCOMPARE(WriteField(a.data(), *f, value), value);
    QCOMPARE(a[element], high);
    QCOMPARE(a[element + 1], low);
    QCOMPARE(ReadField(a.constData(), *f), value);
}

// Values outside a field's range are moved to the nearest limit instead of being rejected or cut
// to their low bits: ATI C 32 becomes 31, where a five-bit cut would give 0.
void TestFieldCodecs::ranges_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("stored");
    QTest::newRow("touch set below 1") << "Thr.TouchSet" << 0 << 1;
    QTest::newRow("snap threshold 0") << "Thr.SnapThreshold" << 0 << 1;
    // The limit here is one below the byte maximum, so 255 is stored as 254, while the LP1 timeout
    // two rows down accepts 255.
    QTest::newRow("idle timeout 255 refused") << "Tim.TimeoutIdle" << 255 << 254;
    QTest::newRow("idle timeout 254") << "Tim.TimeoutIdle" << 254 << 254;
    QTest::newRow("LP1 timeout 255") << "Tim.TimeoutLP1" << 255 << 255;
    QTest::newRow("multitouches 6") << "XY.TotalMultitouches" << 6 << 5;
    QTest::newRow("report period 10000") << "Tim.ReportRateIdle" << 10000 << 9999;
    QTest::newRow("ATI C 32") << "ATI.AtiCALP" << 32 << 31;
    QTest::newRow("mode 5") << "Control.Mode" << 5 << 4;
    QTest::newRow("Rx total 0") << "Ch.TotalRx" << 0 << 1;
    QTest::newRow("Tx total 16") << "Ch.TotalTx" << 16 << 15;
    QTest::newRow("bar graph max 0") << "Setup.YAxisMaximum" << 0 << 1;
    QTest::newRow("global ATI C 40") << "AtiC.Global" << 40 << 31;
}

void TestFieldCodecs::ranges()
{
    QFETCH(QString, field);
    QFETCH(int, value);
    QFETCH(int, stored);
    const TFieldDef *f = FindField(field);
    QVERIFY(f);
    QVector<int> a(SettingsLayout::length(f->Array), 0);
    // The returned value and the array content are checked separately, because a caller may show
    // the first while the second goes to the device.
    QCOMPARE(WriteField(a.data(), *f, value), stored);
    QCOMPARE(ReadField(a.constData(), *f), stored);
}

void TestFieldCodecs::fieldsLieInsideTheirArrays()
{
    // An unknown name gives a null pointer, so callers can test the result before using it.
    QVERIFY(!FindField(u"No.Such"));
    // Walks the whole field table, so a newly added field is checked here without a new row.
    for (int i = 0; i < SettingsArrayCount; ++i) {
        const auto a = TSettingsArray(i);
        for (const TFieldDef &f : Fields(a)) {
            // Names are unique: the lookup finds this very field.
            const TFieldDef *found = FindField(f.Name);
            QVERIFY2(found && found->Array == a, qPrintable(f.Name));
            // With the array, element, shift and variant condition all equal, a second field of
            // the same name elsewhere in the table would be noticed.
            QCOMPARE(found->Element, f.Element);
            QCOMPARE(found->Shift, f.Shift);
            QCOMPARE(found->When, f.When);
            // A pair also occupies the following element, so that one must lie inside the array
            // too.
            const int last = f.Element + (f.isPair() ? 1 : 0);
            QVERIFY2(f.Element >= 0 && last < SettingsLayout::length(a), qPrintable(f.Name));
            // Setup elements may use 16 bits, since the stream word needs eleven (mask 0x7FF); the
            // other arrays hold bytes. Pairs and whole-element fields have no bit position to
            // check.
            if (!f.isPair() && !f.isWhole())
                QVERIFY2(f.Shift + f.Bits <= (a == TSettingsArray::Setup ? 16 : 8), qPrintable(f.Name));
            QVERIFY2(f.Min <= f.Max, qPrintable(f.Name));
        }
    }
}

// The mask holds the bits that fields cover in one element for the given variant. It is -1 in the
// rows for elements that have no control or are kept, which differs from 0, a mask with no bits at
// all.
void TestFieldCodecs::rebuildMask_data()
{
    QTest::addColumn<int>("array");
    QTest::addColumn<int>("element");
    QTest::addColumn<bool>("marlowe");
    QTest::addColumn<bool>("rxToTx");
    QTest::addColumn<int>("mask");
    // Bits 0 and 1 give 0x03 and bits 6..4 give 0x70, together 0x73.
    QTest::newRow("HW element 1: bits 0, 1, 6..4") << int(TSettingsArray::HW) << 1 << false << false << 0x73;
    QTest::newRow("HW element 0 keeps hidden sync bits") << int(TSettingsArray::HW) << 0 << false << false << 0x27;
    QTest::newRow("HW element 5: 6..4 and 2..0") << int(TSettingsArray::HW) << 5 << false << false << 0x77;
    QTest::newRow("filter enables") << int(TSettingsArray::Filter) << 0 << false << false << 0x0F;
    QTest::newRow("XY element 12 no control") << int(TSettingsArray::XY) << 12 << false << false << -1;
    // The variant decides between 0 and -1 for the hold scroll elements, so both cases have a row.
    QTest::newRow("XY hold scroll default: 0") << int(TSettingsArray::XY) << 10 << false << false << 0;
    QTest::newRow("XY hold scroll Marlowe") << int(TSettingsArray::XY) << 11 << true << false << -1;
    QTest::newRow("gesture 1 default") << int(TSettingsArray::Gesture) << 1 << false << false << 0x07;
    // The Marlowe variant adds bit 3 to the 0x07 of the default.
    QTest::newRow("gesture 1 Marlowe") << int(TSettingsArray::Gesture) << 1 << true << false << 0x0F;
    QTest::newRow("gesture 24 default: 0") << int(TSettingsArray::Gesture) << 24 << false << false << 0;
    // Bits 5..2 are covered only in the Marlowe variant; the default row above has none.
    QTest::newRow("gesture 24 Marlowe") << int(TSettingsArray::Gesture) << 24 << true << false << 0x3C;
    QTest::newRow("control 0: mode only") << int(TSettingsArray::Control) << 0 << false << false << 0x07;
    QTest::newRow("control 1: suspend kept") << int(TSettingsArray::Control) << 1 << false << false << 0x01;
    QTest::newRow("ALP options") << int(TSettingsArray::Ch) << 27 << false << false << 0xF0;
    QTest::newRow("Rx to Tx other model kept") << int(TSettingsArray::Ch) << 32 << false << false << -1;
    QTest::newRow("Ch element 33 kept") << int(TSettingsArray::Ch) << 33 << false << true << -1;
    // An even element holds just the two highest Rx channels, an odd one the other eight. This
    // matches the map layout checked in channelBits().
    QTest::newRow("active channels even") << int(TSettingsArray::AcCh) << 4 << false << false << 0x03;
    QTest::newRow("active channels odd") << int(TSettingsArray::AcCh) << 5 << false << false << 0xFF;
    QTest::newRow("stream word") << int(TSettingsArray::Setup) << 0 << false << false << 0x7FF;
    QTest::newRow("debounce") << int(TSettingsArray::Thr) << 7 << false << false << 0xFF;
}

void TestFieldCodecs::rebuildMask()
{
    // The array travels as an int and is cast back below, which spares the enum a metatype
    // declaration.
    QFETCH(int, array);
    QFETCH(int, element);
    QFETCH(bool, marlowe);
    QFETCH(bool, rxToTx);
    QFETCH(int, mask);
    TSettingsVariant v;
    v.Marlowe = marlowe;
    v.RxToTx = rxToTx;
    QCOMPARE(RebuildMask(TSettingsArray(array), element, v), mask);
}

// The low byte is read as a signed number: 200 - 256 is -56. Larger input is cut first, so 300
// becomes 44, and a value that is already negative, such as -5, stays the same.
void TestFieldCodecs::signedByte_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("shown");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("127") << 127 << 127;
    QTest::newRow("128") << 128 << -128;
    QTest::newRow("200") << 200 << -56;
    QTest::newRow("250") << 250 << -6;
    QTest::newRow("255") << 255 << -1;
    QTest::newRow("-5 stays") << -5 << -5;
    QTest::newRow("300 low byte") << 300 << 44;
}

void TestFieldCodecs::signedByte()
{
    QFETCH(int, value);
    QFETCH(int, shown);
    QCOMPARE(SignedByte(value), shown);
    QCOMPARE(shown & 0xFF, value & 0xFF); // the same byte is written
}

// Each Tx takes two elements, the high one first: Rx 8 and 9 go to element 2 * t, Rx 0 to 7 to
// element 2 * t + 1. So t14 r3 is element 29, bit 3, and t14 r9 is element 28, bit 1.
void TestFieldCodecs::channelBits_data()
{
    QTest::addColumn<int>("t");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("element");
    QTest::addColumn<int>("bit");
    QTest::newRow("t0 r0") << 0 << 0 << 1 << 0;
    QTest::newRow("t0 r7") << 0 << 7 << 1 << 7;
    QTest::newRow("t0 r8") << 0 << 8 << 0 << 0;
    QTest::newRow("t0 r9") << 0 << 9 << 0 << 1;
    QTest::newRow("t14 r9") << 14 << 9 << 28 << 1;
    QTest::newRow("t14 r3") << 14 << 3 << 29 << 3;
}

void TestFieldCodecs::channelBits()
{
    QFETCH(int, t);
    QFETCH(int, r);
    QFETCH(int, element);
    QFETCH(int, bit);
    QCOMPARE(ChannelBitElement(t, r), element);
    QCOMPARE(ChannelBit(r), bit);
    // Thirty elements are two for each of fifteen Tx, so t = 14 reaches the end of the map.
    int map[30] = {};
    PutChannel(map, t, r, true);
    // An exact compare and not a bit test, so extra bits set in the same element would fail.
    QCOMPARE(map[element], 1 << bit);
    QVERIFY(TestChannel(map, t, r));
    PutChannel(map, t, r, false);
    QCOMPARE(map[element], 0);

    // A full row is 0x03 and 0xFF.
    int row[30] = {};
    // Channels 0 to 7 fill the odd element, and 8 and 9 the two lowest bits of the even one.
    for (int c = 0; c < 10; ++c)
        PutChannel(row, t, c, true);
    QCOMPARE(row[2 * t], 0x03);
    QCOMPARE(row[2 * t + 1], 0xFF);
}

// A tie goes to the even neighbour, so 1.5 and 2.5 both give 2. Values that are not ties round to
// the nearest as usual, and negative ties follow the same rule.
void TestFieldCodecs::roundHalfEven_data()
{
    QTest::addColumn<double>("v");
    QTest::addColumn<qint64>("rounded");
    QTest::newRow("0.5") << 0.5 << qint64(0);
    QTest::newRow("1.5") << 1.5 << qint64(2);
    QTest::newRow("2.5") << 2.5 << qint64(2);
    QTest::newRow("62.5") << 62.5 << qint64(62);
    QTest::newRow("2.6") << 2.6 << qint64(3);
    QTest::newRow("-0.5") << -0.5 << qint64(0);
    QTest::newRow("-1.5") << -1.5 << qint64(-2);
}

void TestFieldCodecs::roundHalfEven()
{
    QFETCH(double, v);
    QFETCH(qint64, rounded);
    // The result is compared as qint64, so the -0.5 row expects a plain 0.
    QCOMPARE(RoundHalfEven(v), rounded);
}

// The text is 1000 divided by the period, rounded half to even: 1000 / 16 is 62.5 and shows as 62.
// Rounding half up would show 63.
void TestFieldCodecs::reportRate_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<QString>("text");
    QTest::newRow("8 ms") << 8 << "125 Hz";
    QTest::newRow("16 ms half to even") << 16 << "62 Hz";
    QTest::newRow("3 ms") << 3 << "333 Hz";
    QTest::newRow("400 ms: 2.5 to 2") << 400 << "2 Hz";
    QTest::newRow("2000 ms: 0.5 to 0") << 2000 << "0 Hz";
    QTest::newRow("1 ms") << 1 << "1000 Hz";
    // 1000 / 9999 is about 0.1, so the longest period shows as 0 Hz.
    QTest::newRow("9999 ms") << 9999 << "0 Hz";
    // A period of zero has no rate; a dash is shown in place of a division by zero.
    QTest::newRow("0 ms") << 0 << "- Hz";
}

void TestFieldCodecs::reportRate()
{
    QFETCH(int, period);
    QFETCH(QString, text);
    QCOMPARE(ReportRateText(period), text);
}

// One step is 20 seconds, split into minutes and seconds: 4 gives 80 s or 1min 20s, and 255 gives
// 5100 s or 85min 0s. Minutes are not carried into hours.
void TestFieldCodecs::lp1Timeout_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("30") << 30 << "10min 0s";
    QTest::newRow("0") << 0 << "0min 0s";
    QTest::newRow("1") << 1 << "0min 20s";
    QTest::newRow("4") << 4 << "1min 20s";
    QTest::newRow("255") << 255 << "85min 0s";
}

void TestFieldCodecs::lp1Timeout()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(LP1TimeoutText(value), text);
}

// A palm step is 32 ms, so 255 gives 8160 ms. The angle is the arctangent of value / 64: 64 gives
// 45 degrees and 37 about 30.03. At most two decimals show and trailing zeros are left out.
void TestFieldCodecs::palmAndAngle_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("palm 2") << "palm" << 2 << "= 64ms";
    QTest::newRow("palm 0") << "palm" << 0 << "= 0ms";
    QTest::newRow("palm 255") << "palm" << 255 << "= 8160ms";
    QTest::newRow("angle 23") << "angle" << 23 << QString::fromUtf8(" = 19.77\u00B0");
    QTest::newRow("angle 64") << "angle" << 64 << QString::fromUtf8(" = 45\u00B0");
    QTest::newRow("angle 0") << "angle" << 0 << QString::fromUtf8(" = 0\u00B0");
    QTest::newRow("angle 37") << "angle" << 37 << QString::fromUtf8(" = 30.03\u00B0");
}

void TestFieldCodecs::palmAndAngle()
{
    QFETCH(QString, kind);
    QFETCH(int, value);
    QFETCH(QString, text);
    // The two texts differ in their start: the angle text begins with a space, the palm text does
    // not. The compare is exact, so both must stay that way.
    QCOMPARE(kind == "palm" ? PalmTimeoutText(value) : AngleText(value), text);
}

// The expected values follow 2.4 * target * set / clear: 500 * 20 / 10 * 2.4 is 2400, and 7 * 1 /
// 3 * 2.4 is 5.6, which rounds to 6. Dividing in integers too early would lose the fraction.
void TestFieldCodecs::touchStrengthMax_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("clear");
    QTest::addColumn<int>("tsMax");
    QTest::newRow("500 20 10") << 500 << 20 << 10 << 2400;
    QTest::newRow("1000 30 20") << 1000 << 30 << 20 << 3600;
    QTest::newRow("7 1 3 rounds") << 7 << 1 << 3 << 6; // 5.6
    // With clear at zero the result is 0, so callers need no check of their own before the call.
    QTest::newRow("clear 0 does not divide") << 500 << 20 << 0 << 0;
}

void TestFieldCodecs::touchStrengthMax()
{
    QFETCH(int, target);
    QFETCH(int, set);
    QFETCH(int, clear);
    QFETCH(int, tsMax);
    QCOMPARE(TouchStrengthMax(target, set, clear), tsMax);
}

// The minor number counts up and carries into the major after 255, so 3.255 becomes 4.0. At
// 255.255 both wrap to 0.0. A major of 255 alone changes nothing, as 255.3 shows.
void TestFieldCodecs::nextCustomerVersion_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("nextMajor");
    QTest::addColumn<int>("nextMinor");
    QTest::newRow("3.4") << 3 << 4 << 3 << 5;
    QTest::newRow("3.255") << 3 << 255 << 4 << 0;
    QTest::newRow("255.3") << 255 << 3 << 255 << 4;
    QTest::newRow("255.255") << 255 << 255 << 0 << 0;
}

void TestFieldCodecs::nextCustomerVersion()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, nextMajor);
    QFETCH(int, nextMinor);
    // Neither -1 is a possible result, so an output that was not written would be noticed.
    int a = -1, b = -1;
    NextCustomerVersion(major, minor, &a, &b);
    QCOMPARE(a, nextMajor);
    QCOMPARE(b, nextMinor);
}

void TestFieldCodecs::applyErrorTexts()
{
    QCOMPARE(SettingsLayout::applyErrorText(TSettingsGroup::Tim), QString("Error updating Timings & Report Rates"));
    QCOMPARE(SettingsLayout::applyErrorText(TSettingsGroup::AtiC), QString("Error updating ATI C Values"));
    QCOMPARE(SettingsLayout::applyErrorText(TSettingsGroup::ConfControl), QString("Could not update settings"));
    // This group has no text of its own, so a caller must be ready for an empty string.
    QVERIFY(SettingsLayout::applyErrorText(TSettingsGroup::StreamSetup).isEmpty());
    int total = 0;
    // Sums the elements over all groups, to be compared with the summed array lengths below. If an
    // array grows and its group does not, the totals part and the test fails.
    for (int g = 0; g < SettingsGroupCount; ++g)
        total += SettingsLayout::elementCount(TSettingsGroup(g));
    // Every element of every array belongs to exactly one group.
    int elements = 0;
    for (int a = 0; a < SettingsArrayCount; ++a)
        elements += SettingsLayout::length(TSettingsArray(a));
    QCOMPARE(total, elements);
}

// No window or GUI is needed, so a QCoreApplication is enough. The include below brings in the moc
// output for the class defined in this source file.
QTEST_GUILESS_MAIN(TestFieldCodecs)
#include "tst_fieldcodecs.moc"
