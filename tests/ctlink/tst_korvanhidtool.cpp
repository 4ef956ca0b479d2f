// Command transaction and command set of TKorvanHidTool against a scripted fake CT.

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

#include "FakeHidBackend.h"
#include "KorvanDevList.h"
#include "KorvanHIDTool.h"

using Call = std::function<TKvnResult(TKorvanHidTool &)>;
// Registers Call as a meta type so that commandBytes_data can keep lambdas in a table column and
// commandBytes can fetch them back with QFETCH.
Q_DECLARE_METATYPE(Call)

namespace {

// Turns spaced hex text such as "07 02 80 00" into raw bytes. The spaces are there for the reader
// and are removed before decoding.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Bytes 2.. of an output report (command code, byte 3, payload and the zero rest).
QByteArray body(const QByteArray &report)
{
    return report.mid(2);
}

// Expected bytes 2.. of a 65-byte output report: the given bytes, then zeros.
QByteArray pad(const QByteArray &b)
{
    QByteArray r = b;
    // 63 is the 65 bytes of a report less the two that body() drops. The fill character matters: a
    // plain resize would leave the added bytes undefined, and the tests also check that the unused
    // tail of a report is zero.
    r.resize(63, '\0');
    return r;
}

QList<QByteArray> bodies(const QList<QByteArray> &reports)
{
    QList<QByteArray> out;
    for (const QByteArray &r : reports)
        out << body(r);
    return out;
}

// Builds a command argument buffer: the given values at the front and zeros behind them. The list
// length is not checked against the array, so keep it short.
TKvnByteArray bytes(std::initializer_list<quint8> values)
{
    TKvnByteArray a{};
    int i = 0;
    for (quint8 v : values)
        a[size_t(i++)] = v;
    return a;
}

// Gives n consecutive byte values from start on, to compare with a slice of a report. A lost,
// repeated or shifted byte then shows up as a mismatch.
QByteArray sequence(int n, int start)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(start + i));
    return b;
}

} // namespace

// Each test drives a real TKorvanHidTool and TKorvanDevList over a fake backend. It scripts what
// the fake CT answers, calls a command, then checks the result code, the output arguments and the
// reports the fake recorded. The fixture is rebuilt around each test function and each data row,
// so scripted replies, message IDs and the power flag do not carry over.
class TstKorvanHidTool : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void messageIdsWrapFrom254To1();
    void replyMatching_data();
    void replyMatching();
    void unmatchedFirstReportWithoutMatchingIsTheReply();
    void silentCtTimesOutWithResult3();
    void timeoutOverloadRestoresReadThreadTimeout();
    void noCtGives2AndWritesNothing();
    void failedFlushGives1AndWritesNothing();
    void ctRemovedMidReadEndsWithResult();
    void ctGoneBeforeWriteEndsWithResult();
    void sendCommandsHookSeesReportAsWritten();

    void errorTexts_data();
    void errorTexts();
    void errorTableHas151Records();

    void commandBytes_data();
    void commandBytes();

    void dacVoltage_data();
    void dacVoltage();
    void selectingVoltage_data();
    void selectingVoltage();
    void voltageOutOfRangeSendsNothing();
    void failedSelectingVoltageYieldsZero();

    void commsWriteChunking_data();
    void commsWriteChunking();
    void commsWriteReturnsClockedInBytes();
    void commsWriteFailureLeavesDataAlone();
    void writeLongBufferPackets();
    void writeLongBufferRejectsEmptyWrite();

    void firmwareVersionReply();
    void testerFirmwareReply();
    void replyOutputs();
    void detectRfModule_data();
    void detectRfModule();
    void powerFlagFollowsSuccess();
    void eventModeFlag();

    void selectionBySerial();
    void serialNoLongerListedGoesToFirstCt();
    void selectionOperations();
    void showSelectedDeviceBlinks();

private:
    // The list is given the backend pointer and the tool the list pointer, so the declaration
    // order is also the build order and cleanup() goes the other way. ct is a plain pointer
    // obtained from the backend and is not deleted here.
    std::unique_ptr<FakeHidBackend> backend;
    FakeCt *ct = nullptr;
    std::unique_ptr<TKorvanDevList> list;
    std::unique_ptr<TKorvanHidTool> tool;
};

// QTest calls this before each test function and each data row. The tool is therefore new each
// time, and its first command carries message ID 2, which commandBytes and
// messageIdsWrapFrom254To1 rely on.
void TstKorvanHidTool::init()
{
    backend = std::make_unique<FakeHidBackend>();
    ct = backend->addCt(QStringLiteral("S1"), false);
    // The ID the fake reports for itself; firmwareVersionReply expects to find it in LastDevID
    // after a reply.
    ct->ctId = 3;
    list = std::make_unique<TKorvanDevList>(nullptr, backend.get());
    tool = std::make_unique<TKorvanHidTool>();
    tool->setKorvanDevList(list.get());
}

// Takes the fixture down from the user to the used: tool, then list, then backend, so that neither
// the tool nor the list outlives the object whose pointer it was given.
void TstKorvanHidTool::cleanup()
{
    tool.reset();
    list.reset();
    backend.reset();
}

// IDs start at 2 and go up by one per command, so report n carries 2 + n until 254 is reached at
// index 252. The next one is 1, then 2 again. 255 commands are just enough to show the wrap and
// the step after it.
void TstKorvanHidTool::messageIdsWrapFrom254To1()
{
    for (int i = 0; i < 255; ++i)
        QCOMPARE(tool->SoftReset(), kvnOK);
    const QList<QByteArray> w = ct->written();
    QCOMPARE(w.size(), 255);
    QCOMPARE(quint8(w[0][1]), quint8(2));
    QCOMPARE(quint8(w[252][1]), quint8(254));
    QCOMPARE(quint8(w[253][1]), quint8(1));
    QCOMPARE(quint8(w[254][1]), quint8(2));
    for (const QByteArray &r : w) {
        // 0 and 255 must not appear as message IDs anywhere in the run, the wrap included.
        QVERIFY(quint8(r[1]) != 0 && quint8(r[1]) != 255);
        QCOMPARE(r.size(), 65);
        QCOMPARE(quint8(r[0]), quint8(0));
    }
}

// Script: a list of reports per request, each "status:id" where id is "req" (the request's
// message ID) or a number; the expected result.
void TstKorvanHidTool::replyMatching_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("expected");

    // Makes n equal script items, for the rows that test how many reports may be read before the
    // tool gives up.
    const auto repeat = [](const QString &item, int n) {
        QStringList l;
        for (int i = 0; i < n; ++i)
            l << item;
        return l;
    };
    // A status of 0 with the ID of the request is the ordinary good reply and gives result 0.
    QTest::newRow("plain reply") << QStringList{"0:req"} << 90 << 0;
    // Status 0xD is taken as the reply although its ID 77 is not that of the request, so ID
    // matching does not apply to this status.
    QTest::newRow("0xD with foreign ID accepted") << QStringList{"D:77"} << 90 << 0;
    QTest::newRow("foreign ID skipped") << QStringList{"0:77", "0:78", "0:req"} << 90 << 0;
    // If the 0xF report were taken because its ID fits, the result would be 0. The expected 0x0A03
    // shows that reading went on to the error report behind it.
    QTest::newRow("0xF with right ID is no reply")
        << QStringList{"F:req", "E:req"} << 90 << 0x0A03;
    QTest::newRow("error reply") << QStringList{"E:req"} << 90 << 0x0A03;
    // The limit counts reports read, the reply included: 89 foreign ones and the reply make
    // exactly 90. With one more foreign report, as in the next row, the reply would be number 91
    // and the command ends with result 3.
    QTest::newRow("89 foreign then reply") << (repeat("0:77", 89) << "0:req") << 90 << 0;
    QTest::newRow("90 foreign then reply") << (repeat("0:77", 90) << "0:req") << 90 << 3;
    // 1 + 88 foreign reports and the reply use up the 90. The five stream packets in between would
    // push the reply to 95 if they counted.
    QTest::newRow("stream packets not counted")
        << (QStringList{"0:77"} << repeat("F:req", 5) << repeat("0:77", 88) << "0:req") << 90 << 0;
    // 300 stream packets are far beyond the limit of 90 and still do not end the wait. Otherwise a
    // CT that streams quickly could crowd out the reply to a command.
    QTest::newRow("stream packets without limit") << (repeat("F:9", 300) << "0:req") << 90 << 0;
    // The same boundary at another limit: 24 foreign reports plus the reply make 25, while 25
    // foreign ones leave no read for the reply. This shows that ReplyReadLimit is really used and
    // not a fixed 90.
    QTest::newRow("limit 25: 24 foreign then reply") << (repeat("0:77", 24) << "0:req") << 25 << 0;
    QTest::newRow("limit 25: 25 foreign then reply") << (repeat("0:77", 25) << "0:req") << 25 << 3;
}

void TstKorvanHidTool::replyMatching()
{
    QFETCH(QStringList, script);
    QFETCH(int, limit);
    QFETCH(int, expected);

    tool->ReplyReadLimit = limit;
    tool->ReadThreadTimeout = 300;
    // The script runs later, when the fake receives the request, because the ID behind "req" is
    // known only then. script is captured by value for use at that time.
    ct->queue([this, script](const QByteArray &req) {
        QList<QByteArray> out;
        for (const QString &item : script) {
            const QStringList parts = item.split(':');
            // The status is read as a hex digit ("D", "E", "F") but a numeric ID as decimal, so
            // "0:77" means ID 77 and not 0x77.
            const quint8 status = quint8(parts[0].toUInt(nullptr, 16));
            const quint8 id = parts[1] == "req" ? quint8(req[1]) : quint8(parts[1].toUInt());
            // An 0xE report needs its error code in the payload, high byte first: 0A 03 becomes
            // result 0x0A03. Other statuses go out without payload.
            QByteArray r = ct->report(status, id, 0, status == 0x0E ? hex("0A 03") : QByteArray());
            out << r;
        }
        return out;
    });
    QCOMPARE(int(tool->SoftReset()), expected);
    // The request goes out once, whatever the outcome; a timeout or an error reply does not make
    // the tool send it again.
    QCOMPARE(ct->written().size(), 1);
}

// With MatchMsgIDs off, the first report read is the reply, even a stream packet with a foreign
// ID. The error report queued behind it must not influence the result, which is why kvnOK is
// expected.
void TstKorvanHidTool::unmatchedFirstReportWithoutMatchingIsTheReply()
{
    tool->MatchMsgIDs = false;
    ct->queue([this](const QByteArray &) {
        return QList<QByteArray>{ct->report(0x0F, 99), ct->report(0x0E, 99, 0, hex("0A 03"))};
    });
    QCOMPARE(tool->SoftReset(), kvnOK);
    // Byte 1 of the receive buffer holds the status in its low four bits, hence the mask. 0xF
    // proves that the buffer holds the first report and not the second.
    QCOMPARE(quint8(tool->ReceiveBuffer()[1] & 0x0F), quint8(0x0F));
}

// Checks that a missing reply ends in kvnTimeout within ReadThreadTimeout and leaves the power
// flag off, for a CT that says nothing and for one that sends 50 stream reports but no reply.
void TstKorvanHidTool::silentCtTimesOutWithResult3()
{
    ct->setSilent(true);
    tool->ReadThreadTimeout = 100;
    QCOMPARE(tool->PowerOnDUT(), kvnTimeout);
    QVERIFY(!tool->IsPowerOn());
    // A CT that only streams and never answers is no better.
    ct->setSilent(false);
    // A queued script serves one request. The command after this one gets the fake's ordinary
    // answer again, which is what lets the last PowerOnDUT succeed.
    ct->queue([this](const QByteArray &) {
        QList<QByteArray> out;
        for (int i = 0; i < 50; ++i)
            out << ct->streamReport(quint8(i), 20, QByteArray(20, 'x'));
        return out;
    });
    QCOMPARE(tool->PowerOnDUT(), kvnTimeout);
    // The transport carries on afterwards.
    QCOMPARE(tool->PowerOnDUT(), kvnOK);
    QVERIFY(tool->IsPowerOn());
}

// The third argument of this overload replaces ReadThreadTimeout for one call. The property has to
// be back at its default of 1500 afterwards, also when that call times out, or later commands
// would inherit the short wait.
void TstKorvanHidTool::timeoutOverloadRestoresReadThreadTimeout()
{
    ct->setSilent(true);
    QCOMPARE(tool->ReadThreadTimeout, 1500);
    TKvnByteArray send{}, receive{};
    // The caller fills in the command code at index 2, the same place it has in the written
    // report; 0xFE is the code SoftReset uses.
    send[2] = 0xFE;
    QCOMPARE(tool->SendReceive(send, receive, 50), kvnTimeout);
    QCOMPARE(tool->ReadThreadTimeout, 1500);
}

// An empty list ends the command with kvnHardwareNotFound before anything is written.
void TstKorvanHidTool::noCtGives2AndWritesNothing()
{
    backend->removeDevice(ct);
    QCOMPARE(list->Count(), 0);
    QCOMPARE(tool->SoftReset(), kvnHardwareNotFound);
    QVERIFY(ct->written().isEmpty());

    // A tool that was never given a list has to answer in the same way as one whose list is empty.
    TKorvanHidTool unwired;
    QCOMPARE(unwired.SoftReset(), kvnHardwareNotFound);
}

// The input queue is flushed before the request is written. If that fails the command stops there,
// since old reports left in the queue could be mistaken for its reply. Once flushing works again
// the same tool carries on without being reset.
void TstKorvanHidTool::failedFlushGives1AndWritesNothing()
{
    ct->setFlushFails(true);
    QCOMPARE(tool->SoftReset(), kvnQueueNotFlushed);
    QVERIFY(ct->written().isEmpty());
    ct->setFlushFails(false);
    QCOMPARE(tool->SoftReset(), kvnOK);
}

// The fake unplugs the CT while the tool is waiting for the reply. The wait has to end with
// kvnHardwareNotFound, which tells the caller more than a timeout would.
void TstKorvanHidTool::ctRemovedMidReadEndsWithResult()
{
    FakeHidBackend *b = backend.get();
    FakeCt *c = ct;
    ct->queue([b, c](const QByteArray &) {
        b->unplugLater(c);
        return QList<QByteArray>{};
    });
    QCOMPARE(tool->PowerOnDUT(), kvnHardwareNotFound);
    // The list learns of the removal through the event loop, so the test spins it until the count
    // drops. The next command then fails for the other reason: there is no CT in the list any
    // more.
    QTRY_COMPARE(list->Count(), 0);
    QCOMPARE(tool->PowerOnDUT(), kvnHardwareNotFound);
}

void TstKorvanHidTool::ctGoneBeforeWriteEndsWithResult()
{
    QCOMPARE(tool->SoftReset(), kvnOK); // the command handle is open now
    ct->goGone();                       // pulled, not yet noticed by the list
    // Only failure is required here, not a particular code, because the device vanished between
    // two commands and the list still holds it.
    QVERIFY(tool->SoftReset() != kvnOK);
    QCOMPARE(list->Count(), 1);
}

// The hook must run once per command and after the message ID has been filled in. If it ran
// earlier, byte 1 of the copies would differ from the reports the fake recorded.
void TstKorvanHidTool::sendCommandsHookSeesReportAsWritten()
{
    QList<QByteArray> seen;
    tool->OnSendCommands = [&seen](const TKvnByteArray &c) {
        seen << QByteArray(reinterpret_cast<const char *>(c.data()), 65);
    };
    QCOMPARE(tool->SetCTID(7), kvnOK);
    QCOMPARE(tool->SetLED(lcAmber), kvnOK);
    QCOMPARE(seen, ct->written());
}

// Covers codes with a text of their own, codes without one, and the tool's own small results 1, 2,
// 3 and 8.
void TstKorvanHidTool::errorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0x0A03") << 0x0A03 << "Device not ready (Timeout)";
    QTest::newRow("0x05FD") << 0x05FD << "RF Comms Timeout";
    QTest::newRow("0x0101") << 0x0101 << "IC type not supported";
    QTest::newRow("0x1234") << 0x1234 << "Unknown error code";
    // 0 needs its own row: the unused records at the end of the table also have code 0, so a bare
    // search for 0 would stop at one of them instead of giving the fallback text.
    QTest::newRow("0") << 0 << "Unknown error code";
    QTest::newRow("0x12FE") << 0x12FE << "Invalid Parameter";
    QTest::newRow("0x00FF") << 0x00FF << "Invalid Command";
    QTest::newRow("1") << 1 << "Queue not flushed";
    QTest::newRow("2") << 2 << "USB Hardware not found";
    QTest::newRow("3") << 3 << "Timeout during operation";
    QTest::newRow("8") << 8 << "Device already streaming";
    QTest::newRow("0x0B04") << 0x0B04 << "KVR52 in wrong test state";
    QTest::newRow("0x1202") << 0x1202 << "No of Bytes exceed maximum";
    QTest::newRow("0x1F0B") << 0x1F0B << "Pulse invalid";
    QTest::newRow("0xC202") << 0xC202 << "I/O test failed while IO should have been high";
}

void TstKorvanHidTool::errorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(TKorvanHidTool::ErrorCodeToText(TKvnResult(code)), text);
}

// Pins the layout of the table: 151 records, 103 of them with a text, and code 0 in the 48 from
// index 103 on. Adding an error text means changing these numbers too.
void TstKorvanHidTool::errorTableHas151Records()
{
    const auto &table = ErrorTable();
    QCOMPARE(int(table.size()), 151);
    int filled = 0;
    for (const TErrorRecord &r : table)
        filled += r.Text.isEmpty() ? 0 : 1;
    QCOMPARE(filled, 103);
    for (int i = 103; i < 151; ++i)
        QCOMPARE(table[size_t(i)].ErrorCode, quint16(0));
}

// Each row pairs a call with the report bytes from the command code on: code, byte 3, payload.
// Trailing zeros may be left out because pad() adds them, so a payload that ends in zero looks
// shorter than it is. Numbers of more than one byte go high byte first.
void TstKorvanHidTool::commandBytes_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("expected");

    const auto row = [](const char *name, Call c, const char *bytes) {
        QTest::newRow(name) << c << hex(bytes);
    };
    // The wire values do not follow the order of the names: it402 is sent as 3 and it403 as 2.
    row("SetICType enum", [](TKorvanHidTool &t) { return t.SetICType(it402); }, "01 02 00 03");
    row("SetICType it403", [](TKorvanHidTool &t) { return t.SetICType(it403); }, "01 02 00 02");
    row("SetICType word", [](TKorvanHidTool &t) { return t.SetICType(quint16(0x1234)); }, "01 02 12 34");
    row("LogicType", [](TKorvanHidTool &t) { return t.LogicType(ltPositive); }, "01 01 01");
    row("PowerOnDUT", [](TKorvanHidTool &t) { return t.PowerOnDUT(); }, "02 00");
    row("PowerOnPSU", [](TKorvanHidTool &t) { return t.PowerOnPSU(); }, "02 01 01");
    // GetStart sends the same bytes as PowerOnDUT. The two differ in what the tool makes of the
    // reply.
    row("GetStart", [](TKorvanHidTool &t) { bool s; return t.GetStart(s); }, "02 00");
    row("PowerOffDUT", [](TKorvanHidTool &t) { return t.PowerOffDUT(); }, "03 00");
    row("PowerOffPSU", [](TKorvanHidTool &t) { return t.PowerOffPSU(); }, "03 01 01");
    row("SendBins", [](TKorvanHidTool &t) { quint8 a = 1, b = 2, c = 3, d = 4; return t.SendBins(a, b, c, d); },
        "03 04 01 02 03 04");
    row("EnterTM 8", [](TKorvanHidTool &t) { return t.EnterTM(1, 2, 3, 4, 5, 6, 7, 8); },
        "04 08 01 02 03 04 05 06 07 08");
    row("EnterTM 2", [](TKorvanHidTool &t) { return t.EnterTM(quint8(0x12), quint8(0x34)); }, "04 02 12 34");
    row("SetupComms", [](TKorvanHidTool &t) { return t.SetupComms(ctI2C, csFast); }, "05 02 04 01");
    row("SetupComms SPI slow", [](TKorvanHidTool &t) { return t.SetupComms(ctSPI, csSlow); }, "05 02 03 03");
    row("SetupComms polling", [](TKorvanHidTool &t) { return t.SetupComms(ctI2CPolling, csMedium); }, "05 02 09 02");
    // The argument is in kHz but is sent in Hz as three bytes: 400 becomes 400000 = 0x061A80.
    row("Comms_I2C_Custom_Speed", [](TKorvanHidTool &t) { return t.Comms_I2C_Custom_Speed(400); },
        "05 05 04 04 06 1A 80");
    row("SetLSVoltage VDDHI", [](TKorvanHidTool &t) { return t.SetLSVoltage(vfVDDHI); }, "06 01 02");
    row("SetLSVoltage VDD", [](TKorvanHidTool &t) { return t.SetLSVoltage(vfVDD); }, "06 01 01");
    row("SetDUTVoltage 3.3V enum", [](TKorvanHidTool &t) { return t.SetDUTVoltage(dv3_3V); }, "07 01 01");
    row("SetDUTVoltage 5V enum", [](TKorvanHidTool &t) { return t.SetDUTVoltage(dv5V); }, "07 01 02");
    // Three encodings share code 07: an enum value in one byte, an 8-bit step (5.0 V gives 213 =
    // 0xD5), and a 12-bit step in two bytes whose last digit tells DUT (0) from PSU (1).
    row("SetDUTVoltage selecting", [](TKorvanHidTool &t) { double s; return t.SetDUTVoltage(5.0, s); }, "07 01 D5");
    row("SetDUTVoltage DAC", [](TKorvanHidTool &t) { return t.SetDUTVoltage(3.3); }, "07 02 80 00");
    row("SetPSUVoltage", [](TKorvanHidTool &t) { return t.SetPSUVoltage(3.3); }, "07 02 80 01");
    row("SetCTID", [](TKorvanHidTool &t) { return t.SetCTID(5); }, "08 01 05");
    row("GetCTFWVersion", [](TKorvanHidTool &t) { quint32 v; return t.GetCTFWVersion(v); }, "09 00");
    // The three 09 00 commands differ only in how they read the reply, so their requests must stay
    // equal.
    row("GetTesterFWVersion", [](TKorvanHidTool &t) {
        quint32 v; quint8 b, a; quint16 p, n; return t.GetTesterFWVersion(v, b, a, p, n); }, "09 00");
    row("IsTesterInit", [](TKorvanHidTool &t) { bool i; return t.IsTesterInit(i); }, "09 00");
    row("CommsRead", [](TKorvanHidTool &t) { TKvnByteArray d{}; return t.CommsRead(10, d); }, "0A 01 0A");
    row("CommsWrite 3", [](TKorvanHidTool &t) { TKvnByteArray d = bytes({0xAA, 0xBB, 0xCC}); return t.CommsWrite(3, d); },
        "0B 03 AA BB CC");
    row("FuseBurnConnect", [](TKorvanHidTool &t) { return t.FuseBurnConnect(1, 2, 3, 4); }, "0E 04 01 02 03 04");
    row("ConfigI2C 6", [](TKorvanHidTool &t) {
        return t.ConfigI2C(RDY_ActiveHigh, prConnected, 0x74, rpPin10, scUseStop, ipNoPolling); },
        "0F 06 02 02 74 03 02 01");
    row("ConfigI2C 6 other", [](TKorvanHidTool &t) {
        return t.ConfigI2C(SDA_Sync, prNotConnected, 0x34, rpPin6, scNoStop, ipPollingByAddress); },
        "0F 06 04 01 34 01 01 02");
    // The address width adds a seventh payload byte and raises byte 3 from 6 to 7. The
    // six-argument form leaves it out altogether instead of sending a default.
    row("ConfigI2C 7", [](TKorvanHidTool &t) {
        return t.ConfigI2C(RDY_ActiveHigh, prConnected, 0x74, rpPin10, scUseStop, ipNoPolling, as16Bit); },
        "0F 07 02 02 74 03 02 01 01");
    row("IORead", [](TKorvanHidTool &t) { quint8 s = 0; return t.IORead(2, s); }, "10 01 02");
    row("IOWrite", [](TKorvanHidTool &t) { return t.IOWrite(2, 1); }, "11 02 02 01");
    // For I2CRead, byte 3 counts the address bytes only. The read length that follows is not
    // included, so a 16-bit address gives 02 although three bytes come after it.
    row("I2CRead 16-bit", [](TKorvanHidTool &t) { TKvnByteArray d{}; return t.I2CRead(quint16(0x1234), 8, d); },
        "12 02 12 34 08");
    row("I2CRead 8-bit", [](TKorvanHidTool &t) { TKvnByteArray d{}; return t.I2CRead(quint8(0x56), 4, d); },
        "12 01 56 04");
    // The first argument says how many address bytes to take, so 0xEE, the fourth, must not be
    // sent.
    row("I2CRead explicit", [](TKorvanHidTool &t) {
        TKvnByteArray d{}; return t.I2CRead(3, bytes({0x0A, 0x0B, 0x0C, 0xEE}), 2, d); }, "12 03 0A 0B 0C 02");
    row("StopBitControl off", [](TKorvanHidTool &t) { return t.StopBitControl(sbOff); }, "13 01 00");
    row("StopBitControl restore", [](TKorvanHidTool &t) { return t.StopBitControl(sbRestore); }, "13 01 01");
    // 676 is 0x02A4. The two-argument form adds a second word, 40 = 0x0028, and byte 3 goes from 2
    // to 4.
    row("SetLongStreamingLength", [](TKorvanHidTool &t) { return t.SetLongStreamingLength(676); }, "14 02 02 A4");
    row("SetLongStreamingLength setup", [](TKorvanHidTool &t) { return t.SetLongStreamingLength(676, 40); },
        "14 04 02 A4 00 28");
    row("DetectRFModule", [](TKorvanHidTool &t) { bool d; return t.DetectRFModule(d); }, "16 00");
    row("EventMode 1", [](TKorvanHidTool &t) { return t.EventMode(true); }, "1A 01 01");
    row("EventMode 3", [](TKorvanHidTool &t) { return t.EventMode(false, quint16(0x1234)); }, "1A 03 00 12 34");
    // Three 16-bit words follow the mode byte: 60 = 003C, 1000 = 03E8, 10 = 000A, seven bytes in
    // all. The next overload adds one more byte.
    row("EventMode 7", [](TKorvanHidTool &t) { return t.EventMode(1, 60, 1000, 10); }, "1A 07 01 00 3C 03 E8 00 0A");
    row("EventMode 8", [](TKorvanHidTool &t) { return t.EventMode(1, 60, 1000, 10, 7); },
        "1A 08 01 00 3C 03 E8 00 0A 07");
    // The leading 2 is the number of data bytes. It is not sent itself but shows in byte 3 as 3 +
    // 2 = 5, and it keeps the third data byte, 0x33, out of the report.
    row("InStreamingWrite", [](TKorvanHidTool &t) { return t.InStreamingWrite(2, 3, 4, 0x50, bytes({0x11, 0x22, 0x33})); },
        "1B 05 03 04 50 11 22");
    // An 8-bit address still takes two bytes, 00 40. The byte before it, 01 here and 02 in the
    // next row, tells the two widths apart.
    row("ReadLongBuffer 8-bit", [](TKorvanHidTool &t) { return t.ReadLongBuffer(quint8(0x40), 676); },
        "1E 06 02 01 00 40 02 A4");
    row("ReadLongBuffer 16-bit", [](TKorvanHidTool &t) { return t.ReadLongBuffer(quint16(0x1234), 676); },
        "1E 06 02 02 12 34 02 A4");
    row("Config1WireBus", [](TKorvanHidTool &t) {
        return t.Config1WireBus(1, prConnected, 3, 4, 5, 6, 7, 0x0809, 10, 11, 12, 13); },
        "1F 0C 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D");
    row("TesterStamp", [](TKorvanHidTool &t) { return t.TesterStamp(2026, 12, 15, 10, 30, 45); },
        "2E 07 07 EA 0C 0F 0A 1E 2D");
    row("InitTester", [](TKorvanHidTool &t) { return t.InitTester(0x01020304, 5, 6, 0x0708); },
        "2F 08 01 02 03 04 05 06 07 08");
    row("DeInitTester", [](TKorvanHidTool &t) { return t.DeInitTester(); }, "2F 00");
    row("WaitForRdy", [](TKorvanHidTool &t) { return t.WaitForRdy(true); }, "30 01 01");
    row("PassReply", [](TKorvanHidTool &t) { return t.PassReply(false); }, "30 01 00");
    row("GetChecksums", [](TKorvanHidTool &t) { quint16 a, b; return t.GetChecksums(a, b); }, "40 00");
    // Byte 3 covers the two address bytes and the three data bytes. The fourth value in the buffer
    // is beyond the given count and stays out.
    row("LoadBuffer", [](TKorvanHidTool &t) { return t.LoadBuffer(0x8000, 3, bytes({1, 2, 3, 4})); },
        "41 05 80 00 01 02 03");
    row("SwimProgram", [](TKorvanHidTool &t) { return t.SwimProgram(0x8080); }, "42 02 80 80");
    row("SwimEnterTM", [](TKorvanHidTool &t) { return t.SwimEnterTM(); }, "43 00");
    // Here byte 3 is 0 and the count is the first payload byte, followed by a 24-bit address and
    // then the data. ROTF uses the same layout without data.
    row("WOTF", [](TKorvanHidTool &t) { return t.WOTF(3, 0x012345, bytes({9, 8, 7, 6})); },
        "44 00 03 01 23 45 09 08 07");
    row("ROTF", [](TKorvanHidTool &t) { TKvnByteArray d{}; return t.ROTF(4, 0x008000, d); }, "45 00 04 00 80 00");
    row("SwimEntry", [](TKorvanHidTool &t) { return t.SwimEntry(); }, "50 00");
    row("SwimExit", [](TKorvanHidTool &t) { quint16 a, b; return t.SwimExit(a, b); }, "51 00");
    row("ConnectDevice", [](TKorvanHidTool &t) { quint8 d; return t.ConnectDevice(d); }, "53 00");
    row("Swim_GetCRC", [](TKorvanHidTool &t) { quint16 c; return t.Swim_GetCRC(c); }, "54 00");
    row("SelectDUT", [](TKorvanHidTool &t) { return t.SelectDUT(3); }, "81 01 03");
    row("SetRelaySelection", [](TKorvanHidTool &t) { return t.SetRelaySelection(0x12, 0x34); }, "82 02 12 34");
    row("SetSelectedRelays", [](TKorvanHidTool &t) { return t.SetSelectedRelays(1, 0x12, 0x34); }, "83 03 01 12 34");
    row("GetSelectedRelays", [](TKorvanHidTool &t) { quint8 a, b; return t.GetSelectedRelays(2, a, b); }, "84 01 02");
    row("SetLED off", [](TKorvanHidTool &t) { return t.SetLED(lcOff); }, "C1 01");
    row("SetLED red", [](TKorvanHidTool &t) { return t.SetLED(lcRed); }, "C1 01 01");
    row("SetLED green", [](TKorvanHidTool &t) { return t.SetLED(lcGreen); }, "C1 01 02");
    // The 250 variants swap the two values: red is sent as 2 and green as 1, the reverse of lcRed
    // and lcGreen.
    row("SetLED 250 red", [](TKorvanHidTool &t) { return t.SetLED(lc250Red); }, "C1 01 02");
    row("SetLED 250 green", [](TKorvanHidTool &t) { return t.SetLED(lc250Green); }, "C1 01 01");
    row("SetLED amber", [](TKorvanHidTool &t) { return t.SetLED(lcAmber); }, "C1 01 03");
    // A colour outside the enum is sent like lcOff, with payload 0.
    row("SetLED unlisted", [](TKorvanHidTool &t) { return t.SetLED(TLedColor(17)); }, "C1 01");
    row("LK100HwCheck", [](TKorvanHidTool &t) { return t.LK100HwCheck(); }, "C2 00");
    row("AddOnCheck", [](TKorvanHidTool &t) { quint8 a; return t.AddOnCheck(a); }, "C3 00");
    // The first seven payload bytes are the date and time as in TesterStamp. The other six do not
    // come from the arguments of this call; they bring the payload to 13 = 0x0D bytes.
    row("SetDataTime", [](TKorvanHidTool &t) { return t.SetDataTime(2026, 12, 15, 10, 30, 45); },
        "CF 0D 07 EA 0C 0F 0A 1E 2D 01 08 01 0A 00 04");
    row("SetHaltCharge", [](TKorvanHidTool &t) { return t.SetHaltCharge(true); }, "D1 01 01");
    row("SoftReset", [](TKorvanHidTool &t) { return t.SoftReset(); }, "FE 00");
    row("EnterDFU", [](TKorvanHidTool &t) { return t.EnterDFU(); }, "FF 00");
}

// Runs the stored call on a fresh tool and expects exactly one 65-byte report with message ID 2.
// The fake answers with success on its own, so the call must return kvnOK. Comparing as spaced hex
// keeps a failure readable.
void TstKorvanHidTool::commandBytes()
{
    QFETCH(Call, call);
    QFETCH(QByteArray, expected);
    QCOMPARE(call(*tool), kvnOK);
    const QList<QByteArray> w = ct->written();
    QCOMPARE(w.size(), 1);
    QCOMPARE(w[0].size(), 65);
    QCOMPARE(quint8(w[0][0]), quint8(0));
    QCOMPARE(quint8(w[0][1]), quint8(2));
    QCOMPARE(body(w[0]).toHex(' '), pad(expected).toHex(' '));
}

void TstKorvanHidTool::dacVoltage_data()
{
    QTest::addColumn<double>("volts");
    QTest::addColumn<bool>("psu");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("DUT 3.3") << 3.3 << false << hex("07 02 80 00");
    QTest::newRow("PSU 3.3") << 3.3 << true << hex("07 02 80 01");
    QTest::newRow("DUT 5.0") << 5.0 << false << hex("07 02 C1 F0");  // 3103.03 -> 3103 = 0xC1F
    QTest::newRow("PSU 1.8") << 1.8 << true << hex("07 02 45 D1");   // 1117.09 -> 1117 = 0x45D
    QTest::newRow("DUT 0") << 0.0 << false << hex("07 02");
    QTest::newRow("DUT 6.5") << 6.5 << false << hex("07 02 FC 20");  // 4033.94 -> 4034 = 0xFC2
}

void TstKorvanHidTool::dacVoltage()
{
    QFETCH(double, volts);
    QFETCH(bool, psu);
    QFETCH(QByteArray, expected);
    QCOMPARE(psu ? tool->SetPSUVoltage(volts) : tool->SetDUTVoltage(volts), kvnOK);
    QCOMPARE(body(ct->written().value(0)).toHex(' '), pad(expected).toHex(' '));
}

// This overload scales 6 V to 256 steps and reports the voltage it really selected: 5.0 gives
// 213.33, so step 213, which is 4.992 V.
void TstKorvanHidTool::selectingVoltage_data()
{
    QTest::addColumn<double>("volts");
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("selected");
    QTest::newRow("5.0") << 5.0 << 213 << 4.99;
    // Step 130 is 3.046875 V and is reported as 3.04: the result is cut to two decimals, not
    // rounded.
    QTest::newRow("3.05") << 3.05 << 130 << 3.04;
    QTest::newRow("3.0") << 3.0 << 128 << 3.0;
    // The exact halves separate rounding to even from rounding up: 128.5 has to become 128, while
    // 129.5 becomes 130.
    QTest::newRow("half to even down") << 3.01171875 << 128 << 3.0;   // 128.5
    QTest::newRow("half to even up") << 3.03515625 << 130 << 3.04;    // 129.5
    QTest::newRow("1.8") << 1.8 << 77 << 1.8;                          // 76.8 -> 77 = 1.8046875
}

void TstKorvanHidTool::selectingVoltage()
{
    QFETCH(double, volts);
    QFETCH(int, code);
    QFETCH(double, selected);
    // Starts at a value the call cannot produce, so an output that was never set is noticed.
    double out = -1;
    QCOMPARE(tool->SetDUTVoltage(volts, out), kvnOK);
    QCOMPARE(out, selected);
    const QByteArray w = ct->written().value(0);
    QCOMPARE(quint8(w[2]), quint8(0x07));
    QCOMPARE(quint8(w[3]), quint8(1));
    QCOMPARE(int(quint8(w[4])), code);
}

// Each limit is the first value that no longer fits its field: 6.6 V would be step 4096 in 12
// bits, and 6.0 V step 256 in one byte. The tool answers 0x00FE itself without sending anything,
// and the selected voltage is set to 0.
void TstKorvanHidTool::voltageOutOfRangeSendsNothing()
{
    double sel = -1;
    QCOMPARE(tool->SetDUTVoltage(6.6), TKvnResult(0x00FE));
    QCOMPARE(tool->SetPSUVoltage(-1.0), TKvnResult(0x00FE));
    QCOMPARE(tool->SetDUTVoltage(6.0, sel), TKvnResult(0x00FE));
    QCOMPARE(sel, 0.0);
    QVERIFY(ct->written().isEmpty());
}

// When the CT refuses the voltage, the caller gets its error code and a selected voltage of 0, not
// the value that was asked for.
void TstKorvanHidTool::failedSelectingVoltageYieldsZero()
{
    ct->errorOn(0x07, 0x0701);
    double sel = -1;
    QCOMPARE(tool->SetDUTVoltage(3.3, sel), TKvnResult(0x0701));
    QCOMPARE(sel, 0.0);
}

// Up to 32 bytes go out in one report. Longer data is split into chunks of 32, with the stop bit
// switched off before the first and restored just before the last, so that the chunks form one bus
// transfer. 70 bytes: off, 32, 32, restore, 6.
void TstKorvanHidTool::commsWriteChunking_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("reports"); // hex of code + byte 3 (+ payload for stop-bit commands)
    QTest::newRow("4 bytes") << 4 << QStringList{"0b04"};
    QTest::newRow("32 bytes") << 32 << QStringList{"0b20"};
    QTest::newRow("33 bytes") << 33 << QStringList{"130100", "0b20", "130101", "0b01"};
    QTest::newRow("64 bytes") << 64 << QStringList{"130100", "0b20", "130101", "0b20"};
    QTest::newRow("70 bytes") << 70 << QStringList{"130100", "0b20", "0b20", "130101", "0b06"};
}

void TstKorvanHidTool::commsWriteChunking()
{
    QFETCH(int, size);
    QFETCH(QStringList, reports);
    TKvnByteArray data{};
    for (int i = 0; i < size; ++i)
        data[size_t(i)] = quint8(i + 1);
    QCOMPARE(tool->CommsWrite(size, data), kvnOK);
    const QList<QByteArray> w = ct->written();
    QCOMPARE(w.size(), reports.size());
    int offset = 0;
    for (int i = 0; i < w.size(); ++i) {
        // Stop-bit reports carry no data: they are compared with their payload byte and do not
        // move the offset.
        if (quint8(w[i][2]) == 0x13) {
            QCOMPARE(w[i].mid(2, 3).toHex(), reports[i].toLatin1());
            continue;
        }
        QCOMPARE(w[i].mid(2, 2).toHex(), reports[i].toLatin1());
        const int n = quint8(w[i][3]);
        // offset is the number of data bytes seen so far, and as the data starts at 1, the chunk
        // must start with offset + 1. This catches chunks that are repeated or out of order.
        QCOMPARE(w[i].mid(4, n), sequence(n, offset + 1));
        QCOMPARE(w[i].mid(4 + n), QByteArray(65 - 4 - n, '\0'));
        offset += n;
    }
    // The chunk lengths must add up to the requested size, with nothing dropped at the end.
    QCOMPARE(offset, size);
}

// CommsWrite replaces the caller's data with the bytes clocked in. 40 bytes need two chunks, 32
// and 8, so the second reply has to land at offset 32.
void TstKorvanHidTool::commsWriteReturnsClockedInBytes()
{
    // The fake bus answers every byte inverted.
    ct->onCommand(0x0B, [this](const QByteArray &req) {
        QByteArray data = req.mid(4, quint8(req[3]));
        for (char &c : data)
            c = char(~c);
        return QList<QByteArray>{ct->reply(req, 0, data)};
    });
    TKvnByteArray data{};
    for (int i = 0; i < 40; ++i)
        data[size_t(i)] = quint8(i);
    // A marker just behind the 40 bytes; it must survive, because the call may write back only as
    // many bytes as it sent.
    data[40] = 0x77;
    QCOMPARE(tool->CommsWrite(quint8(40), data), kvnOK);
    for (int i = 0; i < 40; ++i)
        QCOMPARE(data[size_t(i)], quint8(~i));
    QCOMPARE(data[40], quint8(0x77));
}

// The first chunk is answered with 0x55 bytes and the second with an error. The caller's buffer
// must still be as it was, so received bytes may be stored there only after the last chunk has
// succeeded.
void TstKorvanHidTool::commsWriteFailureLeavesDataAlone()
{
    int chunks = 0;
    ct->onCommand(0x0B, [this, &chunks](const QByteArray &req) {
        if (++chunks == 2)
            return QList<QByteArray>{ct->reply(req, 0x0E, hex("0B 03"))};
        return QList<QByteArray>{ct->reply(req, 0, QByteArray(32, '\x55'))};
    });
    TKvnByteArray data{};
    for (int i = 0; i < 64; ++i)
        data[size_t(i)] = quint8(i);
    const TKvnByteArray before = data;
    QCOMPARE(tool->CommsWrite(quint16(64), data), TKvnResult(0x0B03));
    QVERIFY(data == before);
    // Stop-bit off, first chunk, failing second chunk: the restore is never reached.
    QCOMPARE(ct->written().size(), 4);
}

// The data first goes out in 1C packets of up to 32 bytes, where byte 3 is the packet index and
// not a length. A closing 1D command then gives the address and the total: 70 = 0x0046. So 70
// bytes take three packets and one command.
void TstKorvanHidTool::writeLongBufferPackets()
{
    TKvnByteArray data{};
    // Ten bytes more than are written, none of them zero, so that reading past the requested 70
    // would show in the tail of the third packet.
    for (int i = 0; i < 80; ++i)
        data[size_t(i)] = quint8(0x80 + i);
    QCOMPARE(tool->WriteLongBuffer(2, 0x1234, 70, data), kvnOK);
    const QList<QByteArray> w = ct->written();
    QCOMPARE(w.size(), 4);
    QCOMPARE(w[0].mid(2, 2), hex("1C 00"));
    QCOMPARE(w[0].mid(4, 32), sequence(32, 0x80));
    QCOMPARE(w[1].mid(2, 2), hex("1C 01"));
    QCOMPARE(w[1].mid(4, 32), sequence(32, 0xA0));
    QCOMPARE(w[2].mid(2, 2), hex("1C 02"));
    QCOMPARE(w[2].mid(4, 6), sequence(6, 0xC0));
    QCOMPARE(w[2].mid(10), QByteArray(55, '\0'));
    QCOMPARE(body(w[3]), pad(hex("1D 05 02 12 34 00 46")));
}

// A length of 0 is refused with 0x00FE before anything is sent.
void TstKorvanHidTool::writeLongBufferRejectsEmptyWrite()
{
    TKvnByteArray data{};
    QCOMPARE(tool->WriteLongBuffer(2, 0x1234, 0, data), TKvnResult(0x00FE));
    QVERIFY(ct->written().isEmpty());
    ct->errorOn(0x1C, 0x0A02);
    // 40 bytes would take two packets and the closing command. After the error on the first,
    // neither may follow, or the CT would be told to use a buffer that was not filled.
    QCOMPARE(tool->WriteLongBuffer(2, 0x1234, 40, data), TKvnResult(0x0A02));
    QCOMPARE(ct->written().size(), 1); // stops at the first failing packet
}

// The version is the first four reply bytes, high byte first: 00 00 01 06 is 262. Build and
// release are the single bytes after it, 0x13 = 19 and 0x0C = 12.
void TstKorvanHidTool::firmwareVersionReply()
{
    ct->replyData(0x09, hex("00 00 01 06 13 0C"));
    quint32 version = 99;
    quint8 build = 0, release = 0;
    QCOMPARE(tool->GetCTFWVersion(version, build, release), kvnOK);
    QCOMPARE(version, quint32(262));
    QCOMPARE(build, quint8(19));
    QCOMPARE(release, quint8(12));
    QCOMPARE(tool->LastDevID(), 3);

    ct->errorOn(0x09, 0x0003);
    version = 99;
    QCOMPARE(tool->GetCTFWVersion(version), TKvnResult(3));
    // On an error the version is set to 0, so a value from an earlier call cannot pass for a fresh
    // one.
    QCOMPARE(version, quint32(0));
}

// The same 09 reply read with the tester layout: a 32-bit version, two single bytes, then two
// 16-bit numbers. The scripted data stays in force, so IsTesterInit gets it as well.
void TstKorvanHidTool::testerFirmwareReply()
{
    ct->replyData(0x09, hex("01 02 03 04 05 06 07 08 09 0A 01"));
    quint32 v = 0;
    quint8 build = 0, ab = 0;
    quint16 product = 0, tester = 0;
    QCOMPARE(tool->GetTesterFWVersion(v, build, ab, product, tester), kvnOK);
    QCOMPARE(v, quint32(0x01020304));
    QCOMPARE(build, quint8(5));
    QCOMPARE(ab, quint8(6));
    QCOMPARE(product, quint16(0x0708));
    QCOMPARE(tester, quint16(0x090A));
    bool init = false;
    QCOMPARE(tool->IsTesterInit(init), kvnOK);
    QVERIFY(init);
}

// Checks how reply bytes reach the output arguments and what these hold after an error. The rule
// differs by command: read buffers stay untouched, while single values such as the device or the
// relay bytes are set to 0.
void TstKorvanHidTool::replyOutputs()
{
    ct->replyData(0x0A, hex("11 22 33 44 55"));
    TKvnByteArray d{};
    // 0xEE tells three cases apart: copied reply bytes, cleared bytes (0) and bytes the call did
    // not touch.
    d.fill(0xEE);
    // The reply has five bytes but three were asked for, so 0x44 and 0x55 must not reach the
    // buffer.
    QCOMPARE(tool->CommsRead(3, d), kvnOK);
    QCOMPARE(d[0], quint8(0x11));
    QCOMPARE(d[2], quint8(0x33));
    QCOMPARE(d[3], quint8(0)); // first 80 cleared
    QCOMPARE(d[79], quint8(0));
    QCOMPARE(d[80], quint8(0xEE));

    ct->replyData(0x12, hex("AB CD EF"));
    d.fill(0xEE);
    QCOMPARE(tool->I2CRead(quint16(0x0100), 2, d), kvnOK);
    QCOMPARE(d[0], quint8(0xAB));
    QCOMPARE(d[1], quint8(0xCD));
    QCOMPARE(d[2], quint8(0));

    ct->errorOn(0x12, 0x1203);
    d.fill(0xEE);
    QCOMPARE(tool->I2CRead(quint8(1), 2, d), TKvnResult(0x1203));
    QCOMPARE(d[0], quint8(0xEE)); // untouched on failure

    quint8 state = 9;
    ct->replyData(0x10, hex("02"));
    QCOMPARE(tool->IORead(1, state), kvnOK);
    QCOMPARE(state, quint8(2));
    // A reply of 5 is not passed on: state keeps the 2 from the previous call although the result
    // is kvnOK. Callers should therefore set state before they call.
    ct->replyData(0x10, hex("05"));
    QCOMPARE(tool->IORead(1, state), kvnOK);
    QCOMPARE(state, quint8(2));

    quint16 prog = 0, eeprom = 0;
    ct->replyData(0x40, hex("12 34 56 78"));
    QCOMPARE(tool->GetChecksums(prog, eeprom), kvnOK);
    QCOMPARE(prog, quint16(0x1234));
    QCOMPARE(eeprom, quint16(0x5678));
    ct->replyData(0x51, hex("AA BB CC DD"));
    QCOMPARE(tool->SwimExit(prog, eeprom), kvnOK);
    QCOMPARE(prog, quint16(0xAABB));
    QCOMPARE(eeprom, quint16(0xCCDD));
    quint16 crc = 0;
    ct->replyData(0x54, hex("BE EF"));
    QCOMPARE(tool->Swim_GetCRC(crc), kvnOK);
    QCOMPARE(crc, quint16(0xBEEF));

    quint8 device = 7;
    ct->errorOn(0x53, 0x5301);
    QCOMPARE(tool->ConnectDevice(device), TKvnResult(0x5301));
    QCOMPARE(device, quint8(0));
    ct->replyData(0x53, hex("04"));
    QCOMPARE(tool->ConnectDevice(device), kvnOK);
    QCOMPARE(device, quint8(4));

    quint8 msb = 9, lsb = 9;
    ct->errorOn(0x84, 0x8401);
    QCOMPARE(tool->GetSelectedRelays(7, msb, lsb), TKvnResult(0x8401));
    QCOMPARE(msb, quint8(0));
    QCOMPARE(lsb, quint8(0));
    ct->replyData(0x84, hex("12 34"));
    QCOMPARE(tool->GetSelectedRelays(1, msb, lsb), kvnOK);
    QCOMPARE(msb, quint8(0x12));
    QCOMPARE(lsb, quint8(0x34));

    quint8 board = 9;
    ct->replyData(0xC3, hex("06"));
    QCOMPARE(tool->AddOnCheck(board), kvnOK);
    QCOMPARE(board, quint8(6));

    // Again one byte more in the reply than requested; the fourth must not be copied.
    ct->replyData(0x45, hex("01 02 03 04"));
    d.fill(0);
    QCOMPARE(tool->ROTF(3, 0x8000, d), kvnOK);
    QCOMPARE(d[2], quint8(3));
    QCOMPARE(d[3], quint8(0));

    bool start = false;
    ct->replyData(0x02, hex("01"));
    QCOMPARE(tool->GetStart(start), kvnOK);
    QVERIFY(start);
    ct->replyData(0x02, hex("00"));
    QCOMPARE(tool->GetStart(start), kvnOK);
    QVERIFY(!start);
}

// Two errors with different meanings: 0x16FD still counts as a detected module, whereas a plain
// timeout, 3, does not. In both cases the error code itself is returned unchanged.
void TstKorvanHidTool::detectRfModule_data()
{
    QTest::addColumn<int>("error");    // 0: reply
    QTest::addColumn<int>("byte4");
    QTest::addColumn<bool>("detected");
    QTest::newRow("reply 1") << 0 << 1 << true;
    QTest::newRow("reply 0") << 0 << 0 << false;
    QTest::newRow("RF timeout") << 0x16FD << 0 << true;
    QTest::newRow("timeout") << 0x0003 << 0 << false;
}

void TstKorvanHidTool::detectRfModule()
{
    QFETCH(int, error);
    QFETCH(int, byte4);
    QFETCH(bool, detected);
    if (error)
        ct->errorOn(0x16, quint16(error));
    else
        ct->replyData(0x16, QByteArray(1, char(byte4)));
    // Starts at the opposite of the expected value, so the check fails if the call leaves the flag
    // alone.
    bool d = !detected;
    QCOMPARE(int(tool->DetectRFModule(d)), error);
    QCOMPARE(d, detected);
}

// The flag follows what the CT confirmed: a failed power-on leaves it off and a failed power-off
// leaves it on.
void TstKorvanHidTool::powerFlagFollowsSuccess()
{
    QVERIFY(!tool->IsPowerOn());
    ct->errorOn(0x02, 0x0203);
    QCOMPARE(tool->PowerOnDUT(), TKvnResult(0x0203));
    QVERIFY(!tool->IsPowerOn());
    // A null handler takes the scripted error away and brings back the fake's normal answer.
    ct->onCommand(0x02, nullptr);
    QCOMPARE(tool->PowerOnDUT(), kvnOK);
    QVERIFY(tool->IsPowerOn());
    ct->errorOn(0x03, 0x0301);
    QCOMPARE(tool->PowerOffDUT(), TKvnResult(0x0301));
    QVERIFY(tool->IsPowerOn());
    ct->onCommand(0x03, nullptr);
    QCOMPARE(tool->PowerOffDUT(), kvnOK);
    QVERIFY(!tool->IsPowerOn());
}

// Each overload has to keep the flag up to date from its first argument, whether this is given as
// a bool or as a number.
void TstKorvanHidTool::eventModeFlag()
{
    QCOMPARE(tool->EventMode(true), kvnOK);
    QVERIFY(tool->EventModeEnabled());
    QCOMPARE(tool->EventMode(1, 60, 1000, 10), kvnOK);
    QVERIFY(tool->EventModeEnabled());
    QCOMPARE(tool->EventMode(false, 5), kvnOK);
    QVERIFY(!tool->EventModeEnabled());
}

// With two CTs, a command must reach the one whose serial number is selected and no other.
// CurrentDeviceIndex is checked after a command has been sent.
void TstKorvanHidTool::selectionBySerial()
{
    FakeCt *second = backend->addCt(QStringLiteral("S2"));
    QCOMPARE(list->Count(), 2);
    tool->setSelectedSerialNumber(QStringLiteral("S2"));
    QCOMPARE(tool->SetCTID(1), kvnOK);
    QCOMPARE(second->written().size(), 1);
    QCOMPARE(ct->written().size(), 0);
    QCOMPARE(tool->CurrentDeviceIndex, 1);
    QCOMPARE(tool->SelectedSerialNumber(), QStringLiteral("S2"));
    QCOMPARE(tool->SerialNumber(), QStringLiteral("S2"));
    QCOMPARE(tool->VendorID(), quint16(0x2150));
    QCOMPARE(tool->ProductID(), quint16(0x0108));

    QVERIFY(tool->SetCurrentSerial(QStringLiteral("S1")));
    QCOMPARE(tool->SetCTID(1), kvnOK);
    QCOMPARE(ct->written().size(), 1);
    // An empty serial number lifts the selection and goes back to index 0.
    QVERIFY(tool->SetCurrentSerial(QString()));
    QCOMPARE(tool->CurrentDeviceIndex, 0);
}

// When the selected CT is gone, the next command goes to the first one in the list, not to the
// neighbour of the removed one, and the index follows. Callers that depend on a certain CT have to
// check the serial number again.
void TstKorvanHidTool::serialNoLongerListedGoesToFirstCt()
{
    FakeCt *second = backend->addCt(QStringLiteral("S2"));
    FakeCt *third = backend->addCt(QStringLiteral("S3"));
    QVERIFY(tool->SetCurrentSerial(QStringLiteral("S3")));
    QCOMPARE(tool->SetCTID(1), kvnOK);
    QCOMPARE(third->written().size(), 1);
    backend->removeDevice(third);
    QCOMPARE(tool->SetCTID(2), kvnOK);
    QCOMPARE(ct->written().size(), 1);
    QCOMPARE(second->written().size(), 0);
    QCOMPARE(tool->CurrentDeviceIndex, 0);
}

// A refused selection, by index or by serial number, returns false and leaves the current index as
// it was.
void TstKorvanHidTool::selectionOperations()
{
    backend->addCt(QStringLiteral("S2"));
    QVERIFY(!tool->SetCurrentDevice(5));
    QCOMPARE(tool->CurrentDeviceIndex, 0);
    QVERIFY(!tool->DeviceSelected());

    QVERIFY(tool->SetCurrentSerial(QStringLiteral("S2")));
    QVERIFY(!tool->SetCurrentSerial(QStringLiteral("nope")));
    QCOMPARE(tool->CurrentDeviceIndex, 1);
    // The serial number wins over the index: the next command looks it up again and puts the index
    // back to 1.
    tool->CurrentDeviceIndex = 0; // the filter still names S2
    QCOMPARE(tool->SoftReset(), kvnOK);
    QCOMPARE(tool->CurrentDeviceIndex, 1);
    // Clears the serial filter, so that the selection by index below is not overruled by S2.
    QVERIFY(tool->SetCurrentSerial(QString()));

    QVERIFY(tool->SetCurrentDevice(1));
    QVERIFY(tool->DeviceSelected());
    backend->removeDevice(ct); // the first CT goes: the second moves to index 0
    QCOMPARE(list->Count(), 1);
    // The index kept from before the removal, 1, now points past the end of the list.
    // ReselectDevice has to find the same CT at its new place, 0.
    QVERIFY(tool->ReselectDevice());
    QCOMPARE(tool->CurrentDeviceIndex, 0);
    QVERIFY(tool->DeviceSelected());
    QCOMPARE(tool->CurrentDevice(), list->HidDevices().Object[0]);
}

// Expects three rounds of red and green, six commands in all. The interval is cut to 1 ms to keep
// the test short, and bodies() drops the message IDs, which differ from report to report.
void TstKorvanHidTool::showSelectedDeviceBlinks()
{
    tool->BlinkIntervalMs = 1;
    tool->ShowSelectedDevice();
    const QList<QByteArray> w = bodies(ct->written());
    const QByteArray red = pad(hex("C1 01 01"));
    const QByteArray green = pad(hex("C1 01 02"));
    QCOMPARE(w, (QList<QByteArray>{red, green, red, green, red, green}));
}

QTEST_GUILESS_MAIN(TstKorvanHidTool)
#include "tst_korvanhidtool.moc"
