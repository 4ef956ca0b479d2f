// Stream request building and frame decoding on hand-made frames.

#include "FrameDecoder.h"
#include "RegisterAddresses.h"

#include <QtTest>

#include <vector>

namespace {

// Checks that a stream request turns a block selection into address/length entries and payload
// offsets, and that decoding a frame laid out by that request fills the matching fields. A test
// sets up a TStreamRequest from the fixed register table below, sizes a Frame from it, writes
// bytes at the offsets the request reports and decodes into a TDecodedFrame. The request has to be
// set up before its Frame is built, and the same request must serve for writing and decoding. The
// decoded frame carries state from one decode to the next, which several tests rely on.
TRegisterAddressTable addresses()
{
    TRegisterAddressTable a;
    a.adr_MaxTouchLocation = 0x0100;
    a.adr_ProxStatusStart = 0x0200;
    a.adr_TouchStatusStart = 0x0220;
    a.adr_SnapStatusStart = 0x0240;
    a.adr_CountStart = 0x0300;
    a.adr_ReferenceStart = 0x0500;
    a.adr_DeltaStart = 0x0700;
    a.adr_LP_ProxStatus = 0x0900;
    a.adr_LPIntegratedCount = 0x0910;
    a.adr_LPLTAStart = 0x0930;
    return a;
}

// Eleven bits: ten data blocks plus Gestures, which adds no entry of its own. The request then
// holds eleven entries because the end entry is added.
constexpr quint16 All = 0x07FF;

// A frame of the request's size: header, zero payload; helpers write big-endian words.
struct Frame
{
    std::vector<quint8> bytes;
    // The size is taken once, from the request's current state. Setting the request up again
    // afterwards would leave offsets that no longer match this buffer.
    explicit Frame(const TStreamRequest &r) : bytes(size_t(r.FrameSize()), 0)
    {
        bytes[0] = 0x0F;
        bytes[2] = 0xFF;
    }
    void word(int pos, quint16 v)
    {
        bytes[size_t(pos)] = quint8(v >> 8);
        bytes[size_t(pos) + 1] = quint8(v);
    }
    // i counts from zero and must stay below the number of touches requested; a larger index
    // writes into the next block or past the end.
    void touch(const TStreamRequest &r, int i, quint16 x, quint16 y, quint16 strength, quint8 area)
    {
        // The XY block opens with 11 header bytes, then has 7 per touch: X, Y and strength as
        // words and one area byte. With the block at 3, touch 1 starts at 3 + 11 + 7 = 21.
        const int q = r.XYStartIndex + 11 + 7 * i;
        word(q, x);
        word(q + 2, y);
        word(q + 4, strength);
        bytes[size_t(q) + 6] = area;
    }
    void xyHeader(const TStreamRequest &r, quint8 touches, qint16 relX, qint16 relY, quint8 gestures1 = 0)
    {
        const int p = r.XYStartIndex;
        bytes[size_t(p) + 3] = gestures1;
        bytes[size_t(p) + 6] = touches;
        word(p + 7, quint16(relX));
        word(p + 9, quint16(relY));
    }
    // The parameters are the X and Y resolution that bound the relative cursor, then the ATI
    // target that scales the graph values. f is updated in place, so passing it again turns its
    // earlier values into the previous sample.
    bool decode(const TStreamRequest &r, TDecodedFrame &f, const TDecodeParams &p = {100, 50, 1000}) const
    {
        return DecodeFrame(bytes.data(), int(bytes.size()), r, p, f);
    }
};

// An entry takes four bytes, address then length, high byte first. Offset 0 therefore reads the
// address and offset 2 the length.
quint16 entryWord(const TStreamRequest &r, int entry, int offset)
{
    return quint16((r.StreamBytes[size_t(4 * entry + offset)] << 8) | r.StreamBytes[size_t(4 * entry + offset + 1)]);
}

} // namespace

class TstFrameDecoder : public QObject
{
    Q_OBJECT
private slots:
    void request_data();
    void request();
    void requestEntries();
    void channelValues_data();
    void channelValues();
    void statusBitsAndPrevious();
    void touchRecords();
    void relativeCursor_data();
    void relativeCursor();
    void gesturesWithoutXY();
    void alp();
    void shortFrameIsRejected();
    void unstreamedBlocksKeepValues();
};

void TstFrameDecoder::request_data()
{
    QTest::addColumn<int>("selection");
    QTest::addColumn<int>("touches");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("csStart");

    QTest::newRow("counts only") << int(StreamSel::Counts) << 5 << 2 << 301 << 3;
    // 46 bytes of XY, 3 x 30 of status, 3 x 300 of channel data, 1 + 22 + 2 of ALP and 1 for the
    // end entry give 1062. Counts follow the 3-byte header, XY and status, at 139.
    QTest::newRow("everything, five touches") << int(All) << 5 << 11 << 1062 << 3 + 46 + 90;
    QTest::newRow("everything, one touch") << int(All) << 1 << 11 << 1062 - 28 << 3 + 18 + 90;
    // csStart is a filler in rows without counts, since request() compares it only when CSActive
    // is set.
    QTest::newRow("gestures only: no block") << int(StreamSel::Gestures) << 5 << 1 << 1 << 0;
    QTest::newRow("nothing: the end entry") << 0 << 5 << 1 << 1 << 0;
    QTest::newRow("touches above five are clamped") << int(StreamSel::XYData) << 9 << 2 << 47 << 0;
}

void TstFrameDecoder::request()
{
    QFETCH(int, selection);
    QFETCH(int, touches);
    QFETCH(int, entries);
    QFETCH(int, length);
    QFETCH(int, csStart);

    TStreamRequest r;
    r.SetupStreaming(quint16(selection), touches, addresses());
    QCOMPARE(r.NoOfAdrChanges, entries);
    QCOMPARE(r.SetupLength(), entries * 4);
    QCOMPARE(r.StreamLength, length);
    QCOMPARE(r.CSActive, (selection & StreamSel::Counts) != 0);
    if (r.CSActive)
        QCOMPARE(r.CSStartIndex, csStart);
    // The end of the communication window is always the last entry, one byte long.
    QCOMPARE(entryWord(r, entries - 1, 0), quint16(0xEEEE));
    QCOMPARE(entryWord(r, entries - 1, 2), quint16(1));
    QCOMPARE(r.StreamBytes[size_t(4 * entries)], quint8(0));
}

void TstFrameDecoder::requestEntries()
{
    TStreamRequest r;
    r.SetupStreaming(All, 5, addresses());
    // Entry order is also payload order, so these lengths fix the block offsets. The ALP status is
    // requested at 0x0901, one above the table's 0x0900, as a single byte. The ALP counts are one
    // total word plus ten individual words, 22 bytes.
    const QList<QPair<int, int>> expected{{0x0100, 46}, {0x0200, 30}, {0x0220, 30}, {0x0240, 30}, {0x0300, 300},
                                          {0x0500, 300}, {0x0700, 300}, {0x0901, 1}, {0x0910, 22}, {0x0930, 2},
                                          {0xEEEE, 1}};
    int start = 3;
    for (int e = 0; e < expected.size(); ++e) {
        QCOMPARE(int(entryWord(r, e, 0)), expected[e].first);
        QCOMPARE(int(entryWord(r, e, 2)), expected[e].second);
        start += expected[e].second;
    }
    QCOMPARE(start - 3, r.StreamLength);
    QCOMPARE(r.XYStartIndex, 3);
    QCOMPARE(r.ProxStartIndex, 49);
    QCOMPARE(r.ALPProxStatusStartIndex, 3 + 46 + 90 + 900);
    QCOMPARE(r.ALPCSStartIndex, 3 + 46 + 90 + 900 + 1);
    QCOMPARE(r.ALPLTAStartIndex, 3 + 46 + 90 + 900 + 23);

    // Rebuilding clears what the previous request held.
    r.SetupStreaming(StreamSel::Counts, 5, addresses());
    // Counts and the end entry fill bytes 0 to 7. Byte 8 held the high byte of 0x0220 from the
    // larger request and must now be zero.
    QCOMPARE(r.StreamBytes[8], quint8(0));
    QVERIFY(!r.XYActive);
}

void TstFrameDecoder::channelValues_data()
{
    QTest::addColumn<int>("block"); // 0 counts, 1 references, 2 deltas
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("value");
    QTest::addColumn<float>("calc");

    // Counts and references are scaled as raw x 3 / target: 32768 x 3 / 1000 = 98.304. Read as a
    // signed word, the same bytes would come out negative.
    QTest::newRow("count 0x8000 is unsigned") << 0 << 0 << 0x8000 << 1000 << 32768 << 98.304f;
    QTest::newRow("count, last channel") << 0 << 149 << 500 << 1000 << 500 << 1.5f;
    QTest::newRow("reference, row 3 column 7") << 1 << 37 << 2000 << 500 << 2000 << 12.0f;
    // Deltas are signed and use a factor of 10 instead of 3: -100 x 10 / 1000 = -1.
    QTest::newRow("delta 0xFF9C is -100") << 2 << 12 << 0xFF9C << 1000 << -100 << -1.0f;
    QTest::newRow("ATI target 0: no height") << 0 << 5 << 700 << 0 << 700 << 0.0f;
}

void TstFrameDecoder::channelValues()
{
    QFETCH(int, block);
    QFETCH(int, channel);
    QFETCH(int, raw);
    QFETCH(int, target);
    QFETCH(int, value);
    QFETCH(float, calc);

    TStreamRequest r;
    r.SetupStreaming(All, 5, addresses());
    Frame frame(r);
    const int starts[] = {r.CSStartIndex, r.LTAStartIndex, r.DeltaStartIndex};
    const int row = channel / 10, column = channel % 10;
    // Ten words per row make 20 bytes, so channel 37 (row 3, column 7) sits 60 + 14 = 74 bytes
    // into its block.
    frame.word(starts[block] + 20 * row + 2 * column, quint16(raw));

    TDecodedFrame f;
    QVERIFY(frame.decode(r, f, {100, 50, target}));
    const size_t k = size_t(channel);
    const int values[] = {f.FCurrentChs[k], f.FCurrentLTAs[k], f.FCurrentDeltas[k]};
    const float calcs[] = {f.FCurrentChsCalc[k], f.FCurrentLTAsCalc[k], f.FCurrentDeltasCalc[k]};
    QCOMPARE(values[block], value);
    QCOMPARE(calcs[block], calc);
    // Neighbours stay zero: the offsets do not overlap.
    if (channel > 0)
        QCOMPARE(block == 0 ? int(f.FCurrentChs[k - 1]) : block == 1 ? int(f.FCurrentLTAs[k - 1]) : int(f.FCurrentDeltas[k - 1]), 0);
}

void TstFrameDecoder::statusBitsAndPrevious()
{
    TStreamRequest r;
    r.SetupStreaming(All, 5, addresses());
    Frame frame(r);
    // Each row has one word, and bit n stands for column n: bits 0 and 9 of row 14 become channels
    // 140 and 149.
    frame.word(r.ProxStartIndex + 2 * 14, 0x0201);  // row 14: columns 0 and 9
    frame.word(r.TouchStartIndex + 2 * 1, 0x0010);  // row 1: column 4
    frame.word(r.SnapStartIndex + 2 * 0, 0x0400);   // bit 10 is no column

    TDecodedFrame f;
    QVERIFY(frame.decode(r, f));
    QVERIFY(f.FProxBools[140] && f.FProxBools[149] && !f.FProxBools[141]);
    QVERIFY(f.FTouchBools[14]);
    // Bit 10 has to be dropped; taken as a column it would light channel 10, which is the first of
    // row 1.
    QCOMPARE(std::count(f.FSnapBools.begin(), f.FSnapBools.end(), true), 0);
    QCOMPARE(std::count(f.FTouchBools.begin(), f.FTouchBools.end(), true), 1);

    Frame next(r);
    // Decoding the all-zero payload into the same f must save the old states in the FPrev arrays
    // before the current ones are cleared.
    QVERIFY(next.decode(r, f));
    QVERIFY(!f.FProxBools[140] && f.FPrevProxBools[140] && f.FPrevTouchBools[14]);
}

void TstFrameDecoder::touchRecords()
{
    TStreamRequest r;
    r.SetupStreaming(StreamSel::XYData, 5, addresses());
    Frame frame(r);
    frame.xyHeader(r, 2, 0, 0);
    frame.touch(r, 0, 1200, 800, 350, 9);
    frame.touch(r, 1, 0xFFFF, 300, 10, 1); // X absent: no touch, even with a valid Y
    for (int i = 2; i < 5; ++i)
        frame.touch(r, i, 0xFFFF, 0xFFFF, 0, 0);

    TDecodedFrame f;
    QVERIFY(frame.decode(r, f));
    // The count is the header's own number, so it stays 2 although touch 1 has no X; TouchPresent
    // is judged per record.
    QCOMPARE(f.NoOfTouches, quint8(2));
    QVERIFY(f.TouchPresent(0));
    QCOMPARE(f.XPos[0], 1200.0f);
    QCOMPARE(f.YPos[0], 800.0f);
    QCOMPARE(f.TouchStrength[0], 350);
    QCOMPARE(f.Area[0], 9);
    QVERIFY(!f.TouchPresent(1));
    QCOMPARE(f.TSMax, 450);

    // The previous sample is kept for drawing; TSMax only grows past its own value.
    frame.touch(r, 0, 1300, 810, 400, 9);
    QVERIFY(frame.decode(r, f));
    QCOMPARE(f.PrevXPos[0], 1200.0f);
    QCOMPARE(f.PrevTouchStrength[0], 350);
    // A strength above the maximum sets it to strength + 100. So 350 gave 450, 400 changes
    // nothing, and 451 below raises it to 551.
    QCOMPARE(f.TSMax, 450);
    frame.touch(r, 0, 1300, 810, 451, 9);
    QVERIFY(frame.decode(r, f));
    QCOMPARE(f.TSMax, 551);
    QCOMPARE(f.PrevNoOfTouches, quint8(2));
}

void TstFrameDecoder::relativeCursor_data()
{
    QTest::addColumn<int>("touches");
    QTest::addColumn<int>("relX");
    QTest::addColumn<int>("relY");
    QTest::addColumn<int>("gestures1");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");

    // Starting from (50, 25), resolution 100 x 50.
    QTest::newRow("one touch moves") << 1 << 10 << -5 << 0 << 60 << 20;
    QTest::newRow("clamped high") << 1 << 500 << 500 << 0 << 100 << 50;
    QTest::newRow("clamped low (negative words)") << 1 << -500 << -32768 << 0 << 0 << 0;
    // In this row and the next two RelXPos still reports the raw movement; it is the accumulated
    // cursor that stands still.
    QTest::newRow("two touches: no movement") << 2 << 10 << 10 << 0 << 50 << 25;
    QTest::newRow("scroll: no movement") << 1 << 10 << 10 << 0x01 << 50 << 25;
    QTest::newRow("zoom: no movement") << 1 << 10 << 10 << 0x02 << 50 << 25;
}

void TstFrameDecoder::relativeCursor()
{
    QFETCH(int, touches);
    QFETCH(int, relX);
    QFETCH(int, relY);
    QFETCH(int, gestures1);
    QFETCH(int, x);
    QFETCH(int, y);

    TStreamRequest r;
    r.SetupStreaming(StreamSel::XYData | StreamSel::Gestures, 5, addresses());
    TDecodedFrame f;
    f.RelXCur = 50;
    f.RelYCur = 25;
    Frame frame(r);
    frame.xyHeader(r, quint8(touches), qint16(relX), qint16(relY), quint8(gestures1));
    QVERIFY(frame.decode(r, f));
    QCOMPARE(int(f.RelXPos), relX);
    QCOMPARE(f.RelXCur, x);
    QCOMPARE(f.RelYCur, y);
    QCOMPARE(f.FScroll, (gestures1 & 1) != 0);
    QCOMPARE(f.FZoom, (gestures1 & 2) != 0);
}

void TstFrameDecoder::gesturesWithoutXY()
{
    // Gestures ride in the XY block: without it nothing of the cursor or gestures changes.
    TStreamRequest r;
    r.SetupStreaming(StreamSel::Gestures | StreamSel::Counts, 5, addresses());
    QVERIFY(r.GesturesActive && !r.XYActive);
    Frame frame(r);
    // Without an XY block, byte 3 is the high byte of channel 0's count. The 0x03 must surface
    // there as 0x0300 and not be taken for the scroll and zoom bits.
    frame.bytes[3] = 0x03;
    TDecodedFrame f;
    f.RelXCur = 7;
    QVERIFY(frame.decode(r, f));
    QCOMPARE(f.RelXCur, 7);
    QVERIFY(!f.FZoom && !f.FScroll);
    QCOMPARE(f.FCurrentChs[0], quint16(0x0300));
}

void TstFrameDecoder::alp()
{
    TStreamRequest r;
    r.SetupStreaming(StreamSel::ALPCounts | StreamSel::ALPLTA | StreamSel::ALPProxStatus, 5, addresses());
    Frame frame(r);
    frame.bytes[size_t(r.ALPProxStatusStartIndex)] = 0x01;
    // 40000 is beyond the signed 16-bit range, so the total has to be read unsigned. The ten
    // individual counts follow it from offset 2.
    frame.word(r.ALPCSStartIndex, 40000);
    for (int m = 0; m < 10; ++m)
        frame.word(r.ALPCSStartIndex + 2 + 2 * m, quint16(100 + m));
    frame.word(r.ALPLTAStartIndex, 39000);

    TDecodedFrame f;
    QVERIFY(frame.decode(r, f));
    QCOMPARE(f.ALPProxBits, quint8(1));
    QCOMPARE(f.ALPCount, 40000);
    QCOMPARE(f.ALPIndividualCounts[0], 100);
    QCOMPARE(f.ALPIndividualCounts[9], 109);
    QCOMPARE(f.ALPLTAs[0], 39000);
}

void TstFrameDecoder::shortFrameIsRejected()
{
    TStreamRequest r;
    r.SetupStreaming(All, 5, addresses());
    Frame frame(r);
    frame.word(r.CSStartIndex, 1234);
    TDecodedFrame f;
    // A frame one byte short must be refused before any field changes, so channel 0 still reads 0.
    // The full size, decoded last from the same buffer, yields 1234.
    QVERIFY(!DecodeFrame(frame.bytes.data(), r.FrameSize() - 1, r, {}, f));
    QCOMPARE(f.FCurrentChs[0], quint16(0));
    QVERIFY(!DecodeFrame(nullptr, r.FrameSize(), r, {}, f));
    TStreamRequest empty; // never set up
    QVERIFY(!DecodeFrame(frame.bytes.data(), int(frame.bytes.size()), empty, {}, f));
    QVERIFY(DecodeFrame(frame.bytes.data(), r.FrameSize(), r, {}, f));
    QCOMPARE(f.FCurrentChs[0], quint16(1234));
}

void TstFrameDecoder::unstreamedBlocksKeepValues()
{
    TStreamRequest all;
    all.SetupStreaming(All, 5, addresses());
    Frame first(all);
    first.word(all.LTAStartIndex, 900);
    first.word(all.ProxStartIndex, 0x0001);
    TDecodedFrame f;
    QVERIFY(first.decode(all, f));

    TStreamRequest counts;
    counts.SetupStreaming(StreamSel::Counts, 5, addresses());
    Frame second(counts);
    second.word(counts.CSStartIndex, 77);
    // Counts sit at offset 3 in this smaller frame but at 139 in the first, so a frame must be
    // decoded with the request it was built from.
    QVERIFY(second.decode(counts, f));
    QCOMPARE(f.FCurrentChs[0], quint16(77));
    QCOMPARE(f.FCurrentLTAs[0], quint16(900));
    QVERIFY(f.FProxBools[0]);
}

QTEST_GUILESS_MAIN(TstFrameDecoder)
#include "tst_framedecoder.moc"
