// Frame reassembly of TStreamAssembler on its own: normal and long frames of every size class,
// long frames whose report index wraps, and lost reports.

#include <QTest>

#include <vector>

#include "StreamAssembler.h"

namespace {

using Report = std::vector<quint8>;

constexpr quint8 IdAndStatus = 0x3F; // CT 3, stream report

// The offset / 256 term keeps the pattern from repeating every 256 bytes, as 13 * 256 is 0 modulo
// 256. Counter 0 gives 0 at offset 0 but 1 at offset 256, so a chunk put eight reports off its
// place shows up in checkFrame().
quint8 payloadByte(int counter, int offset) { return quint8(counter * 7 + offset * 13 + offset / 256); }

// The reports of one frame as the handler gets them (no report ID, 64 bytes).
std::vector<Report> frameReports(bool longStream, int length, int counter)
{
    std::vector<Report> reports;
    // One report carries 32 payload bytes, and the last one the remainder: 10000 bytes make 313
    // reports, the last with 16.
    for (int offset = 0, i = 0; offset < length; offset += 32, ++i) {
        Report r(64, 0);
        r[0] = IdAndStatus;
        r[1] = quint8(counter);
        // A long report carries its index cut to 8 bits, so report 256 shows 0 again. A normal
        // report carries the bytes still to come, itself included: a 50-byte frame sends 50, then
        // 18.
        r[2] = longStream ? quint8(i) : quint8(length - offset);
        for (int k = 0; k < 32 && offset + k < length; ++k)
            r[size_t(3 + k)] = payloadByte(counter, offset + k);
        reports.push_back(r);
    }
    return reports;
}

TStreamAssembler::Outcome feed(TStreamAssembler &a, const Report &r)
{
    return a.feed(r.data(), int(r.size()));
}

// The frame as delivered matches what frameReports() sent.
void checkFrame(const TStreamAssembler &a, bool longStream, int length, int counter)
{
    const TStreamingPacket &p = a.packet();
    // PacketSize counts the three header bytes in front of the payload.
    QCOMPARE(p.PacketSize, length + 3);
    QCOMPARE(p.Packet[0], IdAndStatus);
    QCOMPARE(int(p.Packet[1]), counter);
    // A reassembled long frame has the fixed value 0xFF here instead of a report index; a normal
    // one keeps the full length, which its first report carried.
    QCOMPARE(p.Packet[2], longStream ? quint8(0xFF) : quint8(length));
    // A mismatch returns from this helper only: Qt Test records the failure, and the calling test
    // goes on.
    for (int k = 0; k < length; ++k) {
        if (p.Packet[size_t(3 + k)] != payloadByte(counter, k))
            QFAIL(qPrintable(QStringLiteral("payload byte %1 differs").arg(k)));
    }
}

} // namespace

// Qt Test runs the private slots in declaration order and calls a test once per row of the slot
// with the same name plus _data.
class TstStreamAssembler : public QObject
{
    Q_OBJECT

private slots:
    void framesAssemble_data();
    void framesAssemble();
    void lostReportCostsOnlyItsFrame_data();
    void lostReportCostsOnlyItsFrame();
    void startAbandonsHalfFrame();
};

void TstStreamAssembler::framesAssemble_data()
{
    QTest::addColumn<bool>("longStream");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("setupLength"); // long stream: 0 = the set-up is as long as a frame
    // Expected number of reports minus one, before any cut to 8 bits: 676 bytes need 22 reports,
    // so 21. Normal rows don't check it.
    QTest::addColumn<int>("lastIndex");

    QTest::newRow("normal 20") << false << 20 << 0 << 0;
    QTest::newRow("normal 50") << false << 50 << 0 << 0;
    QTest::newRow("normal 255") << false << 255 << 0 << 0;
    QTest::newRow("long 20") << true << 20 << 0 << 0;
    QTest::newRow("long 64") << true << 64 << 0 << 1;
    QTest::newRow("long 676") << true << 676 << 0 << 21;
    // begin() is told 2 reports here, (40 + 31) / 32, yet the last index must be 21: it has to
    // follow the frame length, not the set-up.
    QTest::newRow("long 676 set-up 40") << true << 676 << 40 << 21;
    QTest::newRow("long 8192") << true << 8192 << 0 << 255;
    // 8192 bytes fill 256 reports, whose last index 255 just fits the byte. One byte more adds
    // report 256, which arrives with index byte 0.
    QTest::newRow("long 8193, last index wraps") << true << 8193 << 0 << 256;
    QTest::newRow("long 10000") << true << 10000 << 0 << 312;
    QTest::newRow("long 10000 set-up 40") << true << 10000 << 40 << 312;
    QTest::newRow("long 32765") << true << 32765 << 0 << 1023;
}

void TstStreamAssembler::framesAssemble()
{
    QFETCH(bool, longStream);
    QFETCH(int, length);
    QFETCH(int, setupLength);
    QFETCH(int, lastIndex);

    TStreamAssembler a;
    if (longStream) {
        a.announceLong(quint16(length), quint16(setupLength));
        a.begin(skLong, ((setupLength ? setupLength : length) + 31) / 32);
        QCOMPARE(a.lastIndex(), lastIndex);
    } else {
        a.begin(skNormal);
    }
    QCOMPARE(a.isLong(), longStream);

    // The second frame follows without another begin(), so finishing a frame must leave the
    // assembler ready for index 0.
    for (int counter = 0; counter < 2; ++counter) {
        const std::vector<Report> reports = frameReports(longStream, length, counter);
        for (size_t i = 0; i + 1 < reports.size(); ++i)
            QCOMPARE(feed(a, reports[i]), TStreamAssembler::Pending);
        if (reports.size() == 1) {
            QCOMPARE(feed(a, reports.back()), TStreamAssembler::Single); // the report is the frame
        } else {
            QCOMPARE(feed(a, reports.back()), TStreamAssembler::Frame);
            checkFrame(a, longStream, length, counter);
        }
    }
}

void TstStreamAssembler::lostReportCostsOnlyItsFrame_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("lost");       // index of the report that never arrives
    QTest::addColumn<int>("firstWhole"); // counter of the first frame that arrives whole

    QTest::newRow("676, report 2") << 676 << 2 << 1;
    QTest::newRow("676, last report") << 676 << 21 << 2; // the next frame's first report is out of sequence
    QTest::newRow("10000, report 2") << 10000 << 2 << 1;
    // These two rows lose a report on either side of the wrap: the index byte jumps from 254 to 0
    // here, and from 255 to 1 in the next row.
    QTest::newRow("10000, report 255") << 10000 << 255 << 1;
    QTest::newRow("10000, report 256") << 10000 << 256 << 1;
    QTest::newRow("10000, last report") << 10000 << 312 << 2;
}

void TstStreamAssembler::lostReportCostsOnlyItsFrame()
{
    QFETCH(int, length);
    QFETCH(int, lost);
    QFETCH(int, firstWhole);

    TStreamAssembler a;
    a.announceLong(quint16(length), 0);
    a.begin(skLong, (length + 31) / 32);
    for (int counter = 0; counter <= firstWhole; ++counter) {
        std::vector<Report> reports = frameReports(true, length, counter);
        if (counter == 0)
            reports.erase(reports.begin() + lost);
        for (size_t i = 0; i < reports.size(); ++i) {
            const TStreamAssembler::Outcome o = feed(a, reports[i]);
            if (counter < firstWhole) {
                QVERIFY2(o != TStreamAssembler::Frame, "a broken frame was delivered");
                // With the lost report erased, position i holds report i + 1 from here on. If the
                // last report is lost, no position reaches this check.
                if (counter == 0 && int(i) >= lost)
                    QCOMPARE(o, TStreamAssembler::Dropped); // the rest of the broken frame
            } else if (i + 1 < reports.size()) {
                QCOMPARE(o, TStreamAssembler::Pending);
            } else {
                QCOMPARE(o, TStreamAssembler::Frame);
            }
        }
    }
    checkFrame(a, true, length, firstWhole);
}

void TstStreamAssembler::startAbandonsHalfFrame()
{
    TStreamAssembler a;
    a.announceLong(676, 0);
    a.begin(skLong, 22);
    const std::vector<Report> first = frameReports(true, 676, 0);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(feed(a, first[size_t(i)]), TStreamAssembler::Pending);
    a.begin(skLong, 22); // a new stream: its first frame starts at index 0
    // The counter is 0 again, so header bytes alone can't tell these reports from the abandoned
    // frame; begin() must have discarded the five fed before.
    const std::vector<Report> next = frameReports(true, 676, 0);
    for (size_t i = 0; i + 1 < next.size(); ++i)
        QCOMPARE(feed(a, next[i]), TStreamAssembler::Pending);
    QCOMPARE(feed(a, next.back()), TStreamAssembler::Frame);
    checkFrame(a, true, 676, 0);
    a.end();
    QVERIFY(!a.isLong());
}

QTEST_GUILESS_MAIN(TstStreamAssembler)
#include "tst_streamassembler.moc"
