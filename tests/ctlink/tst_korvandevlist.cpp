// CT discovery and stream reception of TKorvanDevList, with the stream commands of the tool.

#include <QTest>

#include <memory>

#include "FakeHidBackend.h"
#include "KorvanDevList.h"
#include "KorvanHIDTool.h"

namespace {

// Spaces are dropped first, so expected bytes can be written in pairs: "0C 28" becomes the two
// bytes 0x0C and 0x28.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The values count up from start and wrap at 256, so sequence(4, 254) is FE FF 00 01. Part i of a
// frame that begins with value v is therefore sequence(n, v + 32 * i), which lets a rebuilt frame
// be compared with one long sequence.
QByteArray sequence(int n, int start)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(start + i));
    return b;
}

// Arguments of one callback, kept for checking after it has returned. The bytes are copied because
// the callback gets a bare pointer. size and id are widened to int, since QCOMPARE wants both
// sides to have the same type and the tests compare with int literals.
struct Delivery
{
    int size;
    int id;
    QByteArray data;
};

} // namespace

// Each test runs on a fresh fake backend with one CT, a device list on top of it and a tool on top
// of the list. Most tests push reports straight into the list with feed();
// readerDeliversStreamAndStopsOnRemoval() sends them through the reader instead. The recorded
// callbacks are then compared with what was fed.
class TstKorvanDevList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void acceptedIdentifiers_data();
    void acceptedIdentifiers();
    void displayNames();
    void listKeepsEnumerationOrderAndIndex();
    void changeEventsOnlyAfterActivate();
    void secondCtRaisesChangeThenMultiple();

    void startStreamingBytesAndBookkeeping();
    void secondStartOnStreamingCtGives8();
    void stopStreamingBytesAndBookkeeping();
    void failedStopFreesSlotOnly();
    void longStreamingSetup_data();
    void longStreamingSetup();
    void longSetupBelow4IsRejected();

    void normalFrameOfFiftyBytesIsReassembled();
    void normalFrameOfTwentyBytesPassesUnchanged();
    void longFrameOf676Bytes();
    void longFrameOf64Bytes();
    void longFrameOf10000Bytes();
    void lostLongReportDropsFrameSilently();
    void counterGapRaisesDataMissedOnce();
    void counterWrapsFrom255To0();
    void restartResynchronisesSilently();
    void rawModeDeliversEveryReport();
    void eventPacketsWhileNotStreaming();
    void streamingErrorReport();
    void removalWhileStreamingEndsClean();
    void readerDeliversStreamAndStopsOnRemoval();
    void unopenableCtSaysWhyOnce();

private:
    void startNormal(int frameBytes);
    void startLong(quint16 length);
    void feed(const QByteArray &report);
    void feedLongFrame(quint8 counter, quint16 length, int firstByte);

    // The list holds a bare pointer to the backend, and the tool one to the list. Declared in this
    // order, the members are also destroyed tool first and backend last.
    std::unique_ptr<FakeHidBackend> backend;
    // Not owned here. Tests still use it after backend->removeDevice(ct), for example to count
    // open handles, so the fake must outlive its removal from the device list.
    FakeCt *ct = nullptr;
    std::unique_ptr<TKorvanDevList> list;
    std::unique_ptr<TKorvanHidTool> tool;
    QList<Delivery> frames;
    QList<Delivery> deviceData;
    // Holds the ID of the CT that missed data, not a frame counter. An expected value of 3 in the
    // tests is the ctId set in init().
    QList<int> missed;
    QList<int> errors;
};

// Qt Test calls this before each test function and before each row of a data-driven one, so no
// streaming state carries over between rows.
void TstKorvanDevList::init()
{
    backend = std::make_unique<FakeHidBackend>();
    ct = backend->addCt(QStringLiteral("S1"), false);
    ct->ctId = 3;
    list = std::make_unique<TKorvanDevList>(nullptr, backend.get());
    tool = std::make_unique<TKorvanHidTool>();
    tool->setKorvanDevList(list.get());
    frames.clear();
    deviceData.clear();
    missed.clear();
    errors.clear();
    // Receives what the list passes on as stream data: rebuilt frames, single reports in raw mode,
    // and event packets while nothing streams.
    tool->OnStreaming = [this](quint16 size, quint8 id, const quint8 *data) {
        frames << Delivery{size, id, QByteArray(reinterpret_cast<const char *>(data), size)};
    };
    tool->OnStreamingDataMissed = [this](quint8 id) { missed << id; };
    tool->OnStreamingError = [this](quint16 code) { errors << code; };
    // Sits below the reassembly and sees single reports. A 50-byte frame gives two entries here
    // but one in frames.
    list->OnDeviceData = [this](quint16 size, quint8 id, const quint8 *data) {
        deviceData << Delivery{size, id, QByteArray(reinterpret_cast<const char *>(data), size)};
    };
}

void TstKorvanDevList::cleanup()
{
    // Users go before what they use: the tool refers to the list, and the list to the backend.
    tool.reset();
    list.reset();
    backend.reset();
}

// Starts a normal stream with an all-zero setup of 4 or 8 bytes and forgets the reports written
// for it, so that later checks on written() see new traffic alone. Reassembly does not hang on
// this count: removalWhileStreamingEndsClean() starts with 4 setup bytes and still gets a 50-byte
// frame.
void TstKorvanDevList::startNormal(int frameBytes)
{
    TKvnByteArray setup{};
    // A failing QCOMPARE returns from this helper alone. The calling test is marked as failed but
    // runs on.
    QCOMPARE(tool->StartStreaming(quint8(frameBytes > 32 ? 8 : 4), setup), kvnOK);
    ct->clearWritten();
}

// The length has to be set before the start, because the number of reports per frame is worked out
// from it.
void TstKorvanDevList::startLong(quint16 length)
{
    TKvnByteArray setup{};
    quint32 version = 0;
    QCOMPARE(tool->GetCTFWVersion(version), kvnOK); // the long stream takes the CT ID from here
    QCOMPARE(tool->SetLongStreamingLength(length), kvnOK);
    QCOMPARE(tool->StartLongStreaming(setup), kvnOK);
    ct->clearWritten();
}

// Hands one report to the list directly, with no reader or event loop, so results can be checked
// on the next line. Byte 0, the report number, travels as its own argument, which turns a 65-byte
// report into 64 bytes of data. The report is credited to the first listed CT, whichever fake
// built it.
void TstKorvanDevList::feed(const QByteArray &report)
{
    list->CallOnDataEvent(list->HidDevices().Object.value(0), quint8(report[0]),
                          reinterpret_cast<const quint8 *>(report.constData()) + 1, quint16(report.size() - 1));
}

// Splits a frame into reports of up to 32 bytes that share one counter and carry a running index.
// For 676 bytes, (676 + 31) / 32 gives 22 reports, and the last holds 676 - 32 * 21 = 4 bytes. The
// index is cut to one byte, so it restarts at 0 after report 255.
void TstKorvanDevList::feedLongFrame(quint8 counter, quint16 length, int firstByte)
{
    const int packets = (length + 31) / 32;
    for (int i = 0; i < packets; ++i) {
        const int n = std::min(32, length - 32 * i);
        feed(ct->streamReport(counter, quint8(i), sequence(n, firstByte + 32 * i)));
    }
}

// Rows lie on both sides of the limits: for vendor 2150 the products 01xx and 04xx pass at both
// ends of the range, while 0201 passes between two refused neighbours and 03xx is accepted by
// single values.
void TstKorvanDevList::acceptedIdentifiers_data()
{
    QTest::addColumn<int>("vid");
    QTest::addColumn<int>("pid");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("2150:0100") << 0x2150 << 0x0100 << true;
    QTest::newRow("2150:01AB") << 0x2150 << 0x01AB << true;
    QTest::newRow("2150:01FF") << 0x2150 << 0x01FF << true;
    QTest::newRow("2150:0400") << 0x2150 << 0x0400 << true;
    QTest::newRow("2150:0406") << 0x2150 << 0x0406 << true;
    QTest::newRow("2150:04FF") << 0x2150 << 0x04FF << true;
    QTest::newRow("2150:0201") << 0x2150 << 0x0201 << true;
    QTest::newRow("2150:0200") << 0x2150 << 0x0200 << false;
    QTest::newRow("2150:0202") << 0x2150 << 0x0202 << false;
    QTest::newRow("2150:0300") << 0x2150 << 0x0300 << false;
    QTest::newRow("2150:0301") << 0x2150 << 0x0301 << true;
    QTest::newRow("2150:0304") << 0x2150 << 0x0304 << true;
    QTest::newRow("2150:0305") << 0x2150 << 0x0305 << false;
    QTest::newRow("2150:0306") << 0x2150 << 0x0306 << true;
    QTest::newRow("2150:0308") << 0x2150 << 0x0308 << true;
    QTest::newRow("2150:0309") << 0x2150 << 0x0309 << false;
    QTest::newRow("2150:0500") << 0x2150 << 0x0500 << false;
    QTest::newRow("2150:0000") << 0x2150 << 0x0000 << false;
    QTest::newRow("0483:5751") << 0x0483 << 0x5751 << true;
    QTest::newRow("0483:5750") << 0x0483 << 0x5750 << false;
    QTest::newRow("04D8:FE04") << 0x04D8 << 0xFE04 << true;
    QTest::newRow("04D8:FE05") << 0x04D8 << 0xFE05 << false;
    QTest::newRow("2151:0108") << 0x2151 << 0x0108 << false;
    QTest::newRow("046D:0108") << 0x046D << 0x0108 << false;
}

void TstKorvanDevList::acceptedIdentifiers()
{
    QFETCH(int, vid);
    QFETCH(int, pid);
    QFETCH(bool, accepted);
    QCOMPARE(TKorvanDevList::IsAcceptedDevice(quint16(vid), quint16(pid)), accepted);
    backend->addDevice(quint16(vid), quint16(pid), QStringLiteral("X"));
    QCOMPARE(list->AllDeviceCount(), 2); // the device is known either way
    // The CT added in init() is accepted and counts as one, so an accepted device makes two and a
    // refused one leaves one.
    QCOMPARE(list->Count(), accepted ? 2 : 1);
}

void TstKorvanDevList::displayNames()
{
    backend->addDevice(0x2150, 0x0108, QStringLiteral("A"), QString());
    backend->addDevice(0x0483, 0x5751, QStringLiteral("B"), QStringLiteral("My Tool"));
    const QStringList names = list->HidDevices().Name;
    // The first entry is the CT from init(), which has the same identifiers as device A. Without a
    // product name the text is built from the identifiers; a product name is used as it stands.
    QCOMPARE(names, (QStringList{"Device VID=2150 PID=0108", "Device VID=2150 PID=0108", "My Tool"}));
    HidDeviceInfo info;
    info.vendorId = 0x04D8;
    info.productId = 0xFE04;
    // Identifiers with letters show that the hex digits come out in lower case.
    QCOMPARE(TKorvanDevList::DisplayName(info), QStringLiteral("Device VID=04d8 PID=fe04"));
}

void TstKorvanDevList::listKeepsEnumerationOrderAndIndex()
{
    backend->addDevice(0x046D, 0xC31C, {}, QStringLiteral("Keyboard"));
    backend->addDevice(0x2150, 0x0305, QStringLiteral("R"));
    backend->addDevice(0x2150, 0x0103, QStringLiteral("S2"), QStringLiteral("DX400"));
    const TCTData &d = list->HidDevices();
    QCOMPARE(list->AllDeviceCount(), 4);
    QCOMPARE(d.Count, 2);
    // Index is the position among all enumerated devices, refused ones included. The keyboard
    // takes 1 and product 0305 takes 2, so the second CT is at 3 although it is the second entry
    // here.
    QCOMPARE(d.Index, (QStringList{"0", "3"}));
    // Identifiers are listed as decimal text: 0x2150 is 8528, 0x0108 is 264 and 0x0103 is 259.
    QCOMPARE(d.VendorID, (QStringList{"8528", "8528"}));
    QCOMPARE(d.ProductID, (QStringList{"264", "259"}));
    QCOMPARE(d.SerialNumber, (QStringList{"S1", "S2"}));
    QCOMPARE(d.Name.value(1), QStringLiteral("DX400"));
    QVERIFY(list->Connected());

    backend->removeDevice(ct);
    QCOMPARE(list->HidDevices().Count, 1);
    // With the first CT gone the others move up, so the same CT changes from index 3 to 2. An
    // index must not be kept across a device change.
    QCOMPARE(list->HidDevices().Index, (QStringList{"2"}));
    QCOMPARE(list->HidDevices().SerialNumber, (QStringList{"S2"}));
}

void TstKorvanDevList::changeEventsOnlyAfterActivate()
{
    QList<bool> changes;
    list->OnDeviceChange = [&changes](QObject *, bool arrived) { changes << arrived; };
    backend->addCt(QStringLiteral("S2"));
    QVERIFY(changes.isEmpty());
    // The notification comes through the event loop, so the test has to wait for it. The removal
    // further down is reported before removeDevice() returns.
    list->Activate();
    // The start-up notification of the HID layer reaches the activated list.
    QTRY_COMPARE(changes.size(), 1);
    QCOMPARE(changes[0], true);
    backend->removeDevice(ct);
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes[1], false);
    list->Deactivate();
    backend->addCt(QStringLiteral("S3"));
    QCOMPARE(changes.size(), 2);
}

void TstKorvanDevList::secondCtRaisesChangeThenMultiple()
{
    list->Activate();
    // Lets the start-up notification pass before the callbacks are set; otherwise it would show up
    // in calls.
    QCoreApplication::processEvents();
    QStringList calls;
    list->OnDeviceChange = [&calls](QObject *sender, bool arrived) {
        calls << QStringLiteral("change %1 %2").arg(sender != nullptr).arg(arrived);
    };
    list->OnMultipleDevices = [&calls](QObject *, const QStringList &names) {
        calls << QStringLiteral("multiple ") + names.join('|');
    };
    backend->addDevice(0x2150, 0x0107, QStringLiteral("S2"), QStringLiteral("LK250A"));
    // The change comes first, so a receiver can refresh its list before it is told that there are
    // several CTs. The names are in enumeration order.
    QCOMPARE(calls, (QStringList{"change 1 1", "multiple Device VID=2150 PID=0108|LK250A"}));
}

void TstKorvanDevList::startStreamingBytesAndBookkeeping()
{
    TKvnByteArray setup{};
    for (int i = 0; i < 40; ++i)
        setup[size_t(i)] = quint8(0x40 + i);
    QCOMPARE(tool->StartStreaming(40, setup), kvnOK);
    const QList<QByteArray> w = ct->written();
    // One report precedes the setup, and the 40 setup bytes need two more, since each carries at
    // most 32.
    QCOMPARE(w.size(), 3);
    QCOMPARE(w[0].mid(2, 2), hex("09 00"));
    // The second byte counts the setup bytes still to be sent, this report included: 0x28 is 40,
    // and the next report has 40 - 32 = 8.
    QCOMPARE(w[1].mid(2, 2), hex("0C 28"));
    QCOMPARE(w[1].mid(4, 32), sequence(32, 0x40));
    QCOMPARE(w[2].mid(2, 2), hex("0C 08"));
    QCOMPARE(w[2].mid(4, 8), sequence(8, 0x60));
    // Reports are 65 bytes long whatever they carry: 4 bytes in front, 8 of setup and 53 zeros.
    // Old bytes must not remain in the unused part.
    QCOMPARE(w[2].mid(12), QByteArray(53, '\0'));

    QVERIFY(list->IsStreaming());
    QVERIFY(tool->IsStreaming());
    QCOMPARE(list->StreamingNumberOfDevices().Count, 1);
    QCOMPARE(list->StreamingNumberOfDevices().Slots[0].CTID, quint8(3));
    QCOMPARE(list->StreamingCounter().DevID, (QList<quint8>{3}));
    // A new stream is expected to begin with counter 0.
    QCOMPARE(list->StreamingCounter().Counter, (QList<quint8>{0}));
    QVERIFY(list->isDeviceStreaming(list->HidDevices().Object[0]));
    QVERIFY(!list->DoLongStream());
}

void TstKorvanDevList::secondStartOnStreamingCtGives8()
{
    startNormal(20);
    TKvnByteArray setup{};
    QCOMPARE(tool->StartStreaming(4, setup), TKvnResult(8));
    QCOMPARE(tool->StartLongStreaming(setup), TKvnResult(8));
    // The refusal comes from the bookkeeping on the PC side; nothing is sent, so the running
    // stream is not disturbed. Both kinds of start are covered.
    QVERIFY(ct->written().isEmpty());
    QCOMPARE(list->StreamingNumberOfDevices().Count, 1);
}

// Starts from a long stream to show that a stop also clears the long mode, which would otherwise
// make the next normal stream be read as a long one.
void TstKorvanDevList::stopStreamingBytesAndBookkeeping()
{
    startLong(64);
    QVERIFY(list->DoLongStream());
    QCOMPARE(tool->StopStreaming(), kvnOK);
    const QList<QByteArray> w = ct->written();
    QCOMPARE(w.size(), 2);
    QCOMPARE(w[0].mid(2, 2), hex("09 00"));
    QCOMPARE(w[1].mid(2, 3), hex("0D 00 00"));
    QVERIFY(!list->IsStreaming());
    QVERIFY(!list->DoLongStream());
    // This flag makes the list accept a jump in the counter after a restart; see
    // restartResynchronisesSilently().
    QVERIFY(list->JustStopped());
    QCOMPARE(list->StreamingNumberOfDevices().Count, 0);
    QVERIFY(list->StreamingCounter().DevID.isEmpty());
}

// When the CT answers the stop with an error, its code is returned and the slot is given up, but
// the streaming flag and the expected counter stay. JustStopped stays off as well, so a later
// counter gap is not excused.
void TstKorvanDevList::failedStopFreesSlotOnly()
{
    startNormal(20);
    ct->errorOn(0x0D, 0x0D01);
    QCOMPARE(tool->StopStreaming(), TKvnResult(0x0D01));
    QCOMPARE(list->StreamingNumberOfDevices().Count, 0);
    QVERIFY(list->IsStreaming());
    QCOMPARE(list->StreamingCounter().DevID, (QList<quint8>{3}));
    QVERIFY(!list->JustStopped());
}

// reports follows the setup size, or the frame length if no setup size is given; lastPacket
// follows the frame length alone. With 676 and a setup of 40, two setup reports go out, yet the
// last report of a frame still has index 21.
void TstKorvanDevList::longStreamingSetup_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("setupSize"); // 0: the one-argument form
    QTest::addColumn<int>("reports");
    QTest::addColumn<int>("lastPacket");
    QTest::newRow("676") << 676 << 0 << 22 << 21;
    QTest::newRow("64") << 64 << 0 << 2 << 1;
    QTest::newRow("20") << 20 << 0 << 1 << 0;
    QTest::newRow("676 setup 40") << 676 << 40 << 2 << 21;
    QTest::newRow("640 setup 4") << 640 << 4 << 1 << 19;
}

void TstKorvanDevList::longStreamingSetup()
{
    QFETCH(int, length);
    QFETCH(int, setupSize);
    QFETCH(int, reports);
    QFETCH(int, lastPacket);
    TKvnByteArray setup{};
    // 700 bytes cover the largest setup sent here, 676. The values wrap at 256, as those of
    // sequence() do.
    for (int i = 0; i < 700; ++i)
        setup[size_t(i)] = quint8(i);
    if (setupSize)
        QCOMPARE(tool->SetLongStreamingLength(quint16(length), quint16(setupSize)), kvnOK);
    else
        QCOMPARE(tool->SetLongStreamingLength(quint16(length)), kvnOK);
    // With the one-argument form this is (0 + 31) / 32 = 0: no separate setup size is stored. A
    // setup of 40 gives 71 / 32 = 2.
    QCOMPARE(list->LongStreamingSetupPackets(), (setupSize + 31) / 32);
    // Drops what setting the length has written, so w[0] is the first setup report.
    ct->clearWritten();
    QCOMPARE(tool->StartLongStreaming(setup), kvnOK);
    const QList<QByteArray> w = ct->written();
    QCOMPARE(w.size(), reports);
    const int setupLength = setupSize ? setupSize : length;
    for (int i = 0; i < reports; ++i) {
        QCOMPARE(quint8(w[i][2]), quint8(0x15));
        QCOMPARE(int(quint8(w[i][3])), i);
        // The last report may be partly filled: 676 - 32 * 21 leaves 4 bytes, and the remaining 57
        // must be zero.
        const int n = std::min(32, setupLength - 32 * i);
        QCOMPARE(w[i].mid(4, n), sequence(n, 32 * i));
        QCOMPARE(w[i].mid(4 + n), QByteArray(61 - n, '\0'));
    }
    QCOMPARE(list->LongStreamingPackets(), lastPacket);
    QVERIFY(list->DoLongStream());
    QVERIFY(list->IsStreaming());
}

void TstKorvanDevList::longSetupBelow4IsRejected()
{
    // 3 is the largest size refused; the row "640 setup 4" shows that 4 is accepted. The check is
    // made before anything is sent to the CT.
    QCOMPARE(tool->SetLongStreamingLength(676, 3), TKvnResult(254));
    QVERIFY(ct->written().isEmpty());
    QCOMPARE(tool->ErrorCodeToText(254), QStringLiteral("Invalid Parameter"));
}

void TstKorvanDevList::normalFrameOfFiftyBytesIsReassembled()
{
    startNormal(50);
    // In a normal stream this byte tells how many bytes of the frame are left, this report
    // included: 50 here, then 50 - 32 = 18. A value above 32 means that another report follows.
    feed(ct->streamReport(0, 50, sequence(32, 1)));
    QVERIFY(frames.isEmpty());
    feed(ct->streamReport(0, 18, sequence(18, 33)));
    QCOMPARE(frames.size(), 1);
    // 3 bytes of header and 50 of data. The header keeps the full length 50 from the first report,
    // not the 18 of the last, and the padding of the reports is left out.
    QCOMPARE(frames[0].size, 53);
    QCOMPARE(frames[0].id, 3);
    QCOMPARE(quint8(frames[0].data[0]), quint8(0x3F));
    QCOMPARE(quint8(frames[0].data[1]), quint8(0));
    QCOMPARE(quint8(frames[0].data[2]), quint8(50));
    QCOMPARE(frames[0].data.mid(3), sequence(50, 1));
    // Both reports carry counter 0, so the expected counter moves on once per frame and not once
    // per report.
    QCOMPARE(list->StreamingCounter().Counter, (QList<quint8>{1}));
    QCOMPARE(deviceData.size(), 2);
    QCOMPARE(deviceData[1].id, 3);
    QCOMPARE(deviceData[1].size, 64);
}

void TstKorvanDevList::normalFrameOfTwentyBytesPassesUnchanged()
{
    startNormal(20);
    for (int c = 0; c < 3; ++c) {
        const QByteArray r = ct->streamReport(quint8(c), 20, sequence(20, 10 * c));
        feed(r);
        QCOMPARE(frames.size(), c + 1);
        // A frame that fits in one report is passed on as received, padding included. The size is
        // therefore 64 and not 3 + 20; the length byte in the data tells how much of it counts.
        QCOMPARE(frames[c].size, 64);
        QCOMPARE(frames[c].id, 3);
        QCOMPARE(frames[c].data, r.mid(1));
    }
    QVERIFY(missed.isEmpty());
}

void TstKorvanDevList::longFrameOf676Bytes()
{
    startLong(676);
    QCOMPARE(list->LongStreamingPackets(), 21);
    for (int frame = 0; frame < 2; ++frame) {
        feedLongFrame(quint8(frame), 676, frame);
        QCOMPARE(frames.size(), frame + 1);
        const Delivery &f = frames[frame];
        QCOMPARE(f.size, 679);
        QCOMPARE(f.id, 3);
        QCOMPARE(quint8(f.data[0]), quint8(0x3F));
        QCOMPARE(quint8(f.data[1]), quint8(frame));
        // A long frame has 0xFF where a normal one has its length, since 676 does not fit in a
        // byte. A receiver has to take the length from the size argument: 679 - 3 = 676.
        QCOMPARE(quint8(f.data[2]), quint8(0xFF));
        QCOMPARE(f.data.mid(3), sequence(676, frame));
    }
    QVERIFY(missed.isEmpty());
    // Two frames of 22 reports each, all seen one by one below the reassembly.
    QCOMPARE(deviceData.size(), 44);
}

// The length is an exact multiple of 32: (64 + 31) / 32 gives 2 reports, so the frame ends with
// index 1 and no empty third report is awaited.
void TstKorvanDevList::longFrameOf64Bytes()
{
    startLong(64);
    QCOMPARE(list->LongStreamingPackets(), 1);
    feedLongFrame(0, 64, 100);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0].size, 67);
    QCOMPARE(frames[0].data.mid(3), sequence(64, 100));
}

void TstKorvanDevList::longFrameOf10000Bytes()
{
    // 313 reports: the one-byte report index passes 255 and starts again at 0.
    startLong(10000);
    // The last index, 312, arrives as 312 - 256 = 56, a value already seen at report 56. The end
    // of the frame can't be told from that byte alone: stopping at the first 56 would give 57 * 32
    // = 1824 bytes.
    QCOMPARE(list->LongStreamingPackets(), 312);
    for (int frame = 0; frame < 2; ++frame) {
        feedLongFrame(quint8(frame), 10000, 5 * frame);
        QCOMPARE(frames.size(), frame + 1);
        QCOMPARE(frames[frame].size, 10003);
        QCOMPARE(quint8(frames[frame].data[1]), quint8(frame));
        QCOMPARE(quint8(frames[frame].data[2]), quint8(0xFF));
        QCOMPARE(frames[frame].data.mid(3), sequence(10000, 5 * frame));
    }
    QVERIFY(missed.isEmpty());
    QCOMPARE(list->StreamingCounter().Counter, (QList<quint8>{2}));
}

void TstKorvanDevList::lostLongReportDropsFrameSilently()
{
    startLong(676);
    feed(ct->streamReport(0, 0, sequence(32, 0)));
    feed(ct->streamReport(0, 1, sequence(32, 32)));
    const int before = int(deviceData.size());
    feed(ct->streamReport(0, 3, sequence(32, 96))); // report 2 was lost
    QCOMPARE(int(deviceData.size()), before);        // no event at all
    for (int i = 4; i <= 21; ++i)                    // rest of the broken frame
        feed(ct->streamReport(0, quint8(i), sequence(i == 21 ? 4 : 32, 32 * i)));
    QVERIFY(frames.isEmpty());
    // The next frame starts afresh at index 0 and arrives whole; its counter jumped from 0.
    feedLongFrame(1, 676, 7);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0].data.mid(3), sequence(676, 7));
    // Frame 0 was never completed, so counter 0 was still expected when counter 1 came. The 22
    // reports of the new frame raise one notice between them.
    QCOMPARE(missed, (QList<int>{3}));
}

void TstKorvanDevList::counterGapRaisesDataMissedOnce()
{
    startNormal(20);
    for (int c : {0, 1, 3})
        feed(ct->streamReport(quint8(c), 20, QByteArray(20, 'a')));
    // The 3 is the CT's ID; that the counter which arrived is also 3 is chance. Counter 2 was
    // expected, and after the gap the list goes on from the received value, so 4 comes next and
    // raises nothing.
    QCOMPARE(missed, (QList<int>{3}));
    QCOMPARE(list->StreamingCounter().Counter, (QList<quint8>{4}));
    feed(ct->streamReport(4, 20, QByteArray(20, 'a')));
    QCOMPARE(missed.size(), 1);
    QCOMPARE(frames.size(), 4); // frames after a gap are still delivered
}

void TstKorvanDevList::counterWrapsFrom255To0()
{
    startNormal(20);
    // Runs through all values of the one-byte counter. After 255 the next one expected is 0, so
    // the extra frame below must not count as a gap.
    for (int c = 0; c < 256; ++c)
        feed(ct->streamReport(quint8(c), 20, QByteArray(20, 'a')));
    feed(ct->streamReport(0, 20, QByteArray(20, 'a')));
    QVERIFY(missed.isEmpty());
    QCOMPARE(frames.size(), 257);
}

// After a restart two mismatches are forgiven: the first turns JustStopped into JustFixed, the
// second clears JustFixed. The third is reported. Each time the expected value follows the one
// received: 7 makes it 8, 9 makes it 10, and 12 is then a real gap.
void TstKorvanDevList::restartResynchronisesSilently()
{
    startNormal(20);
    feed(ct->streamReport(0, 20, QByteArray(20, 'a')));
    QCOMPARE(tool->StopStreaming(), kvnOK);
    QVERIFY(list->JustStopped());
    startNormal(20);
    feed(ct->streamReport(7, 20, QByteArray(20, 'a'))); // expected 0: accepted
    QVERIFY(missed.isEmpty());
    QVERIFY(!list->JustStopped());
    QVERIFY(list->JustFixed());
    feed(ct->streamReport(9, 20, QByteArray(20, 'a'))); // next mismatch: accepted too
    QVERIFY(missed.isEmpty());
    QVERIFY(!list->JustFixed());
    feed(ct->streamReport(12, 20, QByteArray(20, 'a'))); // expected 10
    QCOMPARE(missed, (QList<int>{3}));
    // One frame before the stop and three after it: neither the forgiven mismatches nor the
    // reported one cost a frame.
    QCOMPARE(frames.size(), 4);
}

// In raw mode the two reports of a 50-byte frame arrive separately, with ID 0 in place of the CT's
// 3. The expected counter stays at 0, so gaps have to be found by the receiver.
void TstKorvanDevList::rawModeDeliversEveryReport()
{
    list->Activate();
    list->setRawStream(true);
    QVERIFY(tool->RawStream());
    startNormal(50);
    const QByteArray a = ct->streamReport(0, 50, sequence(32, 1));
    const QByteArray b = ct->streamReport(0, 18, sequence(18, 33));
    feed(a);
    feed(b);
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames[0].id, 0);
    QCOMPARE(frames[0].size, 64);
    QCOMPARE(frames[0].data, a.mid(1));
    QCOMPARE(frames[1].data, b.mid(1));
    QCOMPARE(list->StreamingCounter().Counter, (QList<quint8>{0}));
}

void TstKorvanDevList::eventPacketsWhileNotStreaming()
{
    const QByteArray event = ct->report(0x0B, 0xFF, 2, sequence(32, 5));
    feed(event);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0].id, 0);
    QCOMPARE(frames[0].data, event.mid(1));
    feed(ct->report(0x0B, 0x12, 2)); // byte 1 not 0xFF: no event packet
    feed(ct->streamReport(0, 20, QByteArray(20, 'a'))); // not streaming: ignored
    QCOMPARE(frames.size(), 1);
    // OnDeviceData gets all three reports, also the two that are not passed on as stream data.
    // Without a stream the ID is 0.
    QCOMPARE(deviceData.size(), 3);
    QCOMPARE(deviceData[2].id, 0);
}

void TstKorvanDevList::streamingErrorReport()
{
    startNormal(20);
    feed(ct->report(0x0E, 5, 0, hex("00 0C")));  // code 0x000C
    feed(ct->report(0x0E, 5, 0, hex("0C 05")));  // code above 255: not passed on
    // The two data bytes are read high byte first: 00 0C is 12 and is passed on, 0C 05 is 3077 and
    // is not.
    QCOMPARE(errors, (QList<int>{0x0C}));
    QVERIFY(frames.isEmpty());
}

void TstKorvanDevList::removalWhileStreamingEndsClean()
{
    FakeCt *second = backend->addCt(QStringLiteral("S2"));
    second->ctId = 5;
    startLong(676);
    feed(ct->streamReport(0, 0, sequence(32, 0))); // a frame is half-way
    // The QPointer becomes null when the device object is deleted, which shows that the object is
    // gone by the time removeDevice() returns.
    QPointer<TKorvanHidDevice> gone = list->HidDevices().Object[0];
    backend->removeDevice(ct);
    QVERIFY(gone.isNull());
    QVERIFY(!list->IsStreaming());
    QVERIFY(!tool->IsStreaming());
    QVERIFY(list->JustStopped());
    QCOMPARE(list->StreamingNumberOfDevices().Count, 0);
    QVERIFY(list->StreamingCounter().DevID.isEmpty());
    QCOMPARE(list->Count(), 1);

    // The remaining CT streams normally; nothing of the old frame leaks into its frames.
    QVERIFY(tool->SetCurrentDevice(0));
    TKvnByteArray setup{};
    QCOMPARE(tool->StartStreaming(4, setup), kvnOK);
    feed(second->streamReport(0, 50, sequence(32, 1)));
    feed(second->streamReport(0, 18, sequence(18, 33)));
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0].id, 5);
    // A leftover of the old frame would show here as 32 extra bytes, and a leftover long mode as a
    // frame that never completes.
    QCOMPARE(frames[0].size, 53);
    QCOMPARE(frames[0].data.mid(3), sequence(50, 1));
}

void TstKorvanDevList::readerDeliversStreamAndStopsOnRemoval()
{
    list->Activate();
    TKorvanHidDevice *device = list->HidDevices().Object[0];
    QVERIFY(list->hasReader(device));
    // The reader opens the CT on activation and keeps its handle for as long as the CT is there.
    QCOMPARE(ct->openHandles(), 1);
    startNormal(50);
    QCOMPARE(ct->openHandles(), 2); // the command handle is separate

    // Injected reports go through the reader's handle and arrive later through the event loop,
    // unlike those from feed(), so the frames have to be waited for.
    ct->inject(ct->streamReport(0, 50, sequence(32, 1)));
    ct->inject(ct->streamReport(0, 18, sequence(18, 33)));
    ct->inject(ct->streamReport(1, 20, sequence(20, 9)));
    QTRY_COMPARE(frames.size(), 2);
    QCOMPARE(frames[0].size, 53);
    QCOMPARE(frames[0].data.mid(3), sequence(50, 1));
    QCOMPARE(frames[1].size, 64);
    // The transaction skipped nothing it needed: commands still work while streaming.
    QCOMPARE(tool->SetLED(lcGreen), kvnOK);

    backend->removeDevice(ct);
    QVERIFY(!list->IsStreaming());
    QCOMPARE(list->Count(), 0);
    // The list is up to date at once, but the handles are closed a little later. Both must go, the
    // reader's and the one for commands.
    QTRY_COMPARE(ct->openHandles(), 0);
    QCOMPARE(tool->StopStreaming(), kvnHardwareNotFound);
}

void TstKorvanDevList::unopenableCtSaysWhyOnce()
{
    const QString why = QStringLiteral("No permission to open the configuration tool at /dev/hidraw3. "
                                       "Install the udev rule file 70-korvan-ct.rules ...");
    ct->openError = why;
    QStringList reported;
    list->OnDeviceOpenError = [&](const QString &message) { reported << message; };
    list->Activate();
    // A single failure is kept quiet and the open is tried again; the reason is reported when that
    // fails too.
    QVERIFY(reported.isEmpty()); // the first failure may be a removal on its way
    QTRY_COMPARE(reported, QStringList{why});
    backend->addCt(QStringLiteral("S2")); // later rescans retry without repeating the reason
    QCOMPARE(reported, QStringList{why});
    QCOMPARE(list->Count(), 2);
    // The CT stays listed although it can't be opened, so being in the list does not mean that it
    // has a reader.
    QVERIFY(!list->hasReader(list->HidDevices().Object.value(0)));

    // A command to that CT fails as "not found" and keeps the reason for the window.
    tool->CurrentDeviceIndex = 0;
    QCOMPARE(tool->PowerOnDUT(), kvnHardwareNotFound);
    QCOMPARE(tool->LastOpenError(), why);
    tool->CurrentDeviceIndex = 1;
    QCOMPARE(tool->PowerOnDUT(), kvnOK);
    // The kept reason belongs to the latest command: one that reaches its CT clears the text, so
    // an old reason is not shown for another CT.
    QVERIFY(tool->LastOpenError().isEmpty());
}

QTEST_GUILESS_MAIN(TstKorvanDevList)
#include "tst_korvandevlist.moc"
