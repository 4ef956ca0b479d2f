// The simulated configuration tool, driven report by report as the programs drive a real one.
#include "TestPaths.h"
#include "Checksums.h"
#include "SimCT.h"
#include "SimHub.h"
#include "SimNoiseModel.h"
#include "VhidServer.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <memory>

namespace {


// "CC B3 PP PP ..." -> command code, byte 3, payload.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text)); }

// The low four bits of byte 1 are the status and the high four the CT ID, so 0x5E is status 0x0E
// from CT 5. The array must hold at least two bytes.
quint8 status(const QByteArray &r) { return quint8(r.at(1)) & 0x0F; }

// Result of a reply as the host reads it: 0, or the code of an error reply.
int resultOf(const QByteArray &r)
{
    // An error reply carries its code in bytes 4 and 5, high byte first: 02 03 is 0x0203.
    if (status(r) == SimCT::StatusError)
        return (quint8(r.at(4)) << 8) | quint8(r.at(5));
    return 0;
}

// One CT in fast mode with everything it sends collected.
struct Rig
{
    // Builds the tool without a hub or socket. Fast mode lets replies come out while the command
    // is still being handled, which is what lets send() return them directly.
    explicit Rig(const QString &modelName = QStringLiteral("LK250"))
    {
        SimCTModel model;
        SimCTModel::byName(modelName, &model);
        ct = std::make_unique<SimCT>(model, QStringLiteral("CT0001"), shippedMemoryMapPath());
        ct->setFast(true);
        // The lambda keeps this Rig's address, so a Rig has to stay where it was constructed.
        QObject::connect(ct.get(), &SimCT::inputReport, [this](const QByteArray &r) { sent.append(r); });
    }

    // Sends "CC B3 PP..." and returns what came back for it (replies, events).
    QList<QByteArray> send(const QByteArray &cmdLenPayload)
    {
        // IDs run from 1 to 254 and then start again at 1. Leaving out 0 and 255 keeps them apart
        // from unsolicited errors, which carry 0 in that byte, and from long-read event packets,
        // which carry 0xFF.
        msgId = quint8(msgId >= 254 ? 1 : msgId + 1);
        // Byte 0 stays 0, byte 1 is the message ID, and the command starts at byte 2, so its
        // payload begins at byte 4. What the command does not fill stays zero, and what does not
        // fit is cut off.
        QByteArray report(SimCT::ReportLength, 0);
        report[1] = char(msgId);
        for (int i = 0; i < cmdLenPayload.size() && i + 2 < report.size(); ++i)
            report[2 + i] = cmdLenPayload[i];
        // Cleared first so that the returned list belongs to this command. With pacing or a reply
        // latency the list comes back empty and the reports appear in `sent` later, once the event
        // loop runs.
        sent.clear();
        ct->handleOutputReport(report);
        return sent;
    }
    // The reply to one command: -1 when there was none, else its result.
    int run(const QByteArray &cmdLenPayload)
    {
        // Stream and event reports are skipped, so a command can be checked while frames are
        // arriving.
        const QList<QByteArray> got = send(cmdLenPayload);
        for (const QByteArray &r : got)
            if (status(r) != SimCT::StatusStream && status(r) != SimCT::StatusEvent) {
                // Kept for tests that look at the payload. After a result of -1 it still holds the
                // reply to an earlier command.
                lastReply = r;
                return resultOf(r);
            }
        return -1;
    }
    int run(const char *text) { return run(hex(text)); }

    // The set-up sequence of the debug tool, power on, 16-bit register addresses (or the
    // I2C configuration given).
    bool start(quint8 address = 0x74, const char *configI2C = "0F 07 02 02 00 03 02 01 01")
    {
        // Byte 4 of the command is the I2C address, so whatever the given text has there is
        // replaced.
        QByteArray c = hex(configI2C);
        c[4] = char(address);
        // The order matters: the IC type is refused once power is on, and the I2C configuration is
        // refused before I2C is chosen as comms type. The chain stops at the first refusal,
        // leaving that reply in lastReply.
        return run("01 02 00 03") == 0 && run("07 01 01") == 0 && run("06 01 02") == 0
            && run("05 02 04 01") == 0 && run(c) == 0 && run("02 00") == 0;
    }

    // Ticks the clock 1 ms at a time until stream reports appear (at most 2 s).
    QList<QByteArray> nextFrame()
    {
        // Old reports are dropped, so what returns was sent during these ticks. The loop ends
        // after the first tick that sends something, and an empty list means that 2000 simulated
        // milliseconds passed without a report.
        sent.clear();
        for (int i = 0; i < 2000 && sent.isEmpty(); ++i)
            ct->tick(++now);
        return sent;
    }

    quint16 reg(const char *name) const { return quint16(ct->controller()->addressOf(QString::fromLatin1(name))); }

    std::unique_ptr<SimCT> ct;
    QList<QByteArray> sent;
    QByteArray lastReply;
    // Advanced before use, so the first command carries ID 2.
    quint8 msgId = 1;
    // Simulated milliseconds. It carries on from one nextFrame() to the next, so the tool sees a
    // clock that does not jump back.
    qint64 now = 0;
};

// High byte first, as register addresses and lengths travel in commands: 70 becomes 00 46. Bits
// above the lowest 16 are lost.
QByteArray be16(int v)
{
    QByteArray b(2, 0);
    b[0] = char(v >> 8);
    b[1] = char(v);
    return b;
}

// `b3` is the payload length for some commands and a packet index for others, such as 0x1C and
// 0x15. It is not checked against `payload`, so a test can announce 40 bytes and send 32.
QByteArray cmd(quint8 code, quint8 b3, const QByteArray &payload = {})
{
    return QByteArray(1, char(code)) + char(b3) + payload;
}

} // namespace

// Works at three levels. Tests of single commands drive a Rig in the test's own thread on a
// simulated clock, so they need no waiting unless pacing or latency is the subject. Tests of
// control text talk to a SimHub directly. The last ones go through a Unix socket, first to a hub
// in another thread and then to the built ct-sim program. Each test function makes its own tool,
// so none depends on state left by another.
class TestSimCT : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void replyLayout();
    void refusals_data();
    void refusals();
    void voltages_data();
    void voltages();
    void writeThenReadBack();
    void registerAddressSize_data();
    void registerAddressSize();
    void chunkedWriteIsOneTransaction();
    void longWriteThenLongRead();
    void longWritePacketIndexWraps();
    void abandonedStreamSetUpIsForgotten();
    void normalStreamFrame();
    void longStreamFrame();
    void writesWhileStreaming();
    void stopEndsFrames();
    void frameCounterRunsAcrossRestarts();
    void controllerGoneMidStream_data();
    void controllerGoneMidStream();
    void replyLatency_data();
    void replyLatency();
    void latencyControlCommand();
    void commandFaults_data();
    void commandFaults();
    void droppedStreamReports_data();
    void droppedStreamReports();
    void unplugAfterStreamReports();
    void swimLoadThenChecksums();
    void enterDfuLeavesTheBus();
    void pacedRepliesArrive();
    void controlCommands();
    void endToEndThroughSocket();
    void programServesAndCleansUp();
    void programRefusesMissingMemoryMap();
};

void TestSimCT::initTestCase()
{
    // Checked before any Rig is built, so a wrong path is reported as such and not as a chain of
    // failing commands.
    QVERIFY2(QFileInfo::exists(shippedMemoryMapPath()), qPrintable(shippedMemoryMapPath()));
    Rig rig;
    QVERIFY2(!rig.ct->controller()->loadError(), qPrintable(rig.ct->controller()->errorText()));
}

void TestSimCT::replyLayout()
{
    Rig rig;
    // A CT ID other than 0 makes the high half of byte 1 visible in the checks below.
    QCOMPARE(rig.run("08 01 05"), 0);  // CT ID 5
    QCOMPARE(rig.run("09 00"), 0);
    const QByteArray r = rig.lastReply;
    QCOMPARE(r.size(), SimCT::ReportLength);
    QCOMPARE(quint8(r[0]), quint8(0));
    QCOMPARE(quint8(r[1]), quint8(0x50));        // CT ID 5, status 0
    QCOMPARE(quint8(r[2]), rig.msgId);           // the request's message ID
    // Firmware 0x0106, build 19, release 0x0C (an up-to-date LK250).
    QCOMPARE(r.mid(4, 6), hex("00 00 01 06 13 0C"));

    // The first power-on succeeds and the second is refused, which gives an error reply to compare
    // with the good one: same CT ID, status 0x0E, and the message ID of the refused request.
    QCOMPARE(rig.run("02 00"), 0);
    QCOMPARE(rig.run("02 00"), 0x0203);
    QCOMPARE(quint8(rig.lastReply[1]), quint8(0x5E));
    QCOMPARE(quint8(rig.lastReply[2]), rig.msgId);
}

// Each row's prelude brings the tool to the state in which the command must be refused. The high
// byte of the code is usually the command itself, but 0x0008, 0x000E and the 0x5301 for command
// 0x41 do not follow that, so codes are written out and not derived.
void TestSimCT::refusals_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("prelude");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("code");

    // The same steps as Rig::start(), with power-on kept apart so that rows can test the tool
    // configured but unpowered.
    const QStringList setup{"01 02 00 03", "07 01 01", "06 01 02", "05 02 04 01", "0F 07 02 02 74 03 02 01 01"};
    const QStringList powered = setup + QStringList{"02 00"};
    // Power is on and I2C configured, but for address 0x55, while the controller answers at 0x74.
    // A refusal here therefore comes from the bus and not from missing set-up.
    const QStringList nobody{"01 02 00 03", "07 01 01", "05 02 04 01", "0F 07 02 02 55 03 02 01 01", "02 00"};
    const QString lk = "LK250";

    QTest::newRow("power already on") << lk << powered << "02 00" << 0x0203;
    QTest::newRow("power already off") << lk << QStringList() << "03 00" << 0x0301;
    // 0x10 counts steps of 3/128 V, which makes 0.375 V.
    QTest::newRow("DUT voltage too low") << lk << QStringList() << "07 01 10" << 0x0701;
    // The upper 12 bits are the DAC value: 0xFFF * 6.6 / 4096 is about 6.6 V.
    QTest::newRow("DAC voltage too high") << lk << QStringList() << "07 02 FF F0" << 0x0701;
    // 0xEC is 236 * 3 / 128 = 5.53125 V. The step below, 0xEB, is accepted in voltages_data, so
    // the two rows pin down the limit.
    QTest::newRow("one step above 5.5 V") << lk << QStringList() << "07 01 EC" << 0x0701;
    // The voltage, 0x800 or 3.3 V, is fine; the low four bits choose the supply, and 2 is not one
    // of the two that exist.
    QTest::newRow("DAC supply number") << lk << QStringList() << "07 02 80 02" << 0x0701;
    QTest::newRow("level shifter") << lk << QStringList() << "06 01 03" << 0x0601;
    // The ID has to fit the four high bits of byte 1 in a reply, so 15 is the largest.
    QTest::newRow("CT ID above 15") << lk << QStringList() << "08 01 10" << 0x0801;
    QTest::newRow("IC type") << lk << QStringList() << "01 02 00 09" << 0x0101;
    QTest::newRow("IC type with power on") << lk << powered << "01 02 00 03" << 0x0102;
    QTest::newRow("comms type") << lk << QStringList() << "05 02 0A 01" << 0x0501;
    QTest::newRow("comms speed") << lk << QStringList() << "05 02 04 04" << 0x0502;
    QTest::newRow("I2C config without I2C") << lk << QStringList() << "0F 06 02 02 74 03 02 01" << 0x0F01;
    QTest::newRow("I2C address 0") << lk << QStringList{"05 02 04 01"} << "0F 06 02 02 00 03 02 01" << 0x0F04;
    // One above 0x7F, the largest 7-bit address.
    QTest::newRow("I2C address 0x80") << lk << QStringList{"05 02 04 01"} << "0F 06 02 02 80 03 02 01" << 0x0F04;
    QTest::newRow("I2C type") << lk << QStringList{"05 02 04 01"} << "0F 06 05 02 74 03 02 01" << 0x0F02;
    QTest::newRow("pull-ups") << lk << QStringList{"05 02 04 01"} << "0F 06 02 03 74 03 02 01" << 0x0F03;
    QTest::newRow("not streaming") << lk << powered << "0D 00" << 0x0D01;
    QTest::newRow("stream without comms") << lk << QStringList() << "0C 04 00 00 00 04" << 0x0C01;
    // This row, the one before and the one after differ in what is lacking: comms, then power,
    // then a device at the address. Each has a code of its own.
    QTest::newRow("stream without power") << lk << setup << "0C 04 00 00 00 04" << 0x0C05;
    QTest::newRow("stream, nobody at the address") << lk << nobody << "0C 04 00 00 00 04" << 0x0C03;
    // Asks for 256 bytes per frame. Normal stream reports give the bytes still to come in a single
    // byte, which cannot hold that number.
    QTest::newRow("normal stream too long") << lk << powered << "0C 04 00 00 01 00" << 0x0C02;
    // The prelude announces a 4-byte frame and starts it, so the same start command is now
    // refused.
    QTest::newRow("already streaming") << lk << powered + QStringList{"14 02 00 04", "15 00 00 00 00 04"}
                                       << "15 00 00 00 00 04" << 0x0008;
    // A set-up of 2 bytes cannot hold even one block, which takes a 2-byte address and a 2-byte
    // length.
    QTest::newRow("long stream set-up below 4") << lk << QStringList() << "14 04 00 10 00 02" << 0x14FE;
    QTest::newRow("long stream without length") << lk << powered << "15 00 00 00 00 04" << 0x15FE;
    QTest::newRow("write without comms") << lk << QStringList() << "0B 03 05 A0 01" << 0x0B01;
    QTest::newRow("write, power off") << lk << setup << "0B 03 05 A0 01" << 0x0B03;
    QTest::newRow("write, nobody at the address") << lk << nobody << "0B 03 05 A0 01" << 0x0B03;
    QTest::newRow("read, nobody at the address") << lk << nobody << "0A 01 04" << 0x0A03;
    // 64 bytes do not fit: a 65-byte report has 4 bytes of header, which leaves 61.
    QTest::newRow("read too long") << lk << powered << "0A 01 40" << 0x0A02;
    QTest::newRow("I2C read, nobody") << lk << nobody << "12 02 05 A0 04" << 0x1203;
    QTest::newRow("I2C read too long") << lk << powered << "12 02 05 A0 40" << 0x1202;
    // Storing the packet succeeds because it does not touch the bus; the missing device shows at
    // the commit.
    QTest::newRow("long write commit, nobody") << lk << nobody + QStringList{"1C 00 01 02"}
                                               << "1D 05 02 05 A0 00 02" << 0x1D03;
    // The same commit with no packet stored before it: 2 bytes are asked for and none are there.
    QTest::newRow("long write commit beyond data") << lk << powered << "1D 05 02 05 A0 00 02" << 0x1DFE;
    // The first packet of a long write must have index 0.
    QTest::newRow("long write out of order") << lk << powered << "1C 01 00" << 0x1CFE;
    QTest::newRow("long read, nobody") << lk << nobody << "1E 06 02 02 05 A0 00 10" << 0x000E;
    QTest::newRow("unknown command") << lk << QStringList() << "77 00" << 0x77FF;
    QTest::newRow("DUT number") << lk << QStringList() << "81 01 05" << 0x8101;
    QTest::newRow("relay bank") << lk << QStringList() << "84 01 04" << 0x8401;
    QTest::newRow("LED colour") << lk << QStringList() << "C1 01 04" << 0xC101;
    QTest::newRow("IO state") << lk << QStringList() << "11 02 02 03" << 0x1103;
    QTest::newRow("fuse burn, power off") << lk << QStringList() << "0E 04 01 01 01 01" << 0x0E05;
    QTest::newRow("SWIM load before connect") << lk << QStringList() << "41 04 80 00 01 02" << 0x5301;
    QTest::newRow("SWIM exit before connect") << lk << QStringList() << "51 00" << 0x5102;
    QTest::newRow("DX400 has no SWIM") << "DX400" << QStringList() << "53 00" << 0x53FF;
}

void TestSimCT::refusals()
{
    QFETCH(QString, model);
    QFETCH(QStringList, prelude);
    QFETCH(QString, command);
    QFETCH(int, code);

    Rig rig(model);
    // Every step must succeed, or the command would be refused for another reason than the row
    // names.
    for (const QString &step : prelude)
        QVERIFY2(rig.run(hex(step.toLatin1())) == 0, qPrintable(step));
    QCOMPARE(rig.run(hex(command.toLatin1())), code);
    QCOMPARE(quint8(rig.lastReply[2]), rig.msgId);
    // Byte 3 is the payload length, here the two bytes of the error code.
    QCOMPARE(quint8(rig.lastReply[3]), quint8(2));
}

// Command 07 has two forms. With one byte, 1 and 2 pick 3.3 V and 5 V, and the larger values here
// count 3/128 V steps: 0xD5 is 213 * 3 / 128 = 4.9921875 V. With two bytes, the upper 12 bits are
// a DAC value in steps of 6.6/4096 V and the low four bits choose the supply, 0 for the DUT and 1
// for the second one: 60 F1 sets the second to 0x60F * 6.6 / 4096, about 2.5 V.
void TestSimCT::voltages_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<double>("dut");
    QTest::addColumn<double>("psu");

    QTest::newRow("3.3 V choice") << "07 01 01" << 3.3 << 3.3;
    QTest::newRow("5 V choice") << "07 01 02" << 5.0 << 3.3;
    QTest::newRow("5.0 V in 3/128 steps") << "07 01 D5" << 4.9921875 << 3.3;
    QTest::newRow("3.05 V in 3/128 steps") << "07 01 82" << 3.046875 << 3.3;
    QTest::newRow("5.5 V in 3/128 steps") << "07 01 EB" << 5.5078125 << 3.3;
    QTest::newRow("5.5 V DAC") << "07 02 D5 50" << 0xD55 * 6.6 / 4096 << 3.3;
    QTest::newRow("3.3 V DAC") << "07 02 80 00" << 3.3 << 3.3;
    QTest::newRow("1.8 V DAC") << "07 02 45 D0" << 0x45D * 6.6 / 4096 << 3.3;
    QTest::newRow("second supply 2.5 V") << "07 02 60 F1" << 3.3 << 0x60F * 6.6 / 4096;
}

void TestSimCT::voltages()
{
    QFETCH(QString, command);
    QFETCH(double, dut);
    QFETCH(double, psu);
    Rig rig;
    QCOMPARE(rig.run(hex(command.toLatin1())), 0);
    QCOMPARE(rig.ct->dutVolts(), dut);
    QCOMPARE(rig.ct->psuVolts(), psu);
    // Setting the voltage is not enough for the controller to be supplied, so power goes on before
    // its own reading is compared.
    QCOMPARE(rig.run("02 00"), 0);
    QCOMPARE(rig.ct->controller()->volts(), dut);
}

void TestSimCT::writeThenReadBack()
{
    Rig rig;
    QVERIFY(rig.start());
    const quint16 a = rig.reg("adr_ATICAdjustStart");
    // The length 6 covers the two address bytes and the four data bytes.
    QCOMPARE(rig.run(cmd(0x0B, 6, be16(a) + hex("11 22 33 44"))), 0);
    QCOMPARE(rig.lastReply.mid(4, 6), QByteArray(6, 0));  // nothing clocked in on I2C
    // 16-bit register address.
    QCOMPARE(rig.run(cmd(0x12, 2, be16(a) + char(4))), 0);
    QCOMPARE(rig.lastReply.mid(4, 4), hex("11 22 33 44"));
    // Explicit address length, and a plain read continuing from the pointer.
    QCOMPARE(rig.run(cmd(0x12, 2, be16(a + 1) + char(2))), 0);
    QCOMPARE(rig.lastReply.mid(4, 2), hex("22 33"));
    // The read before started at a + 1 and took two bytes, so the pointer stands at a + 3, where
    // 44 was written.
    QCOMPARE(rig.run("0A 01 01"), 0);
    QCOMPARE(rig.lastReply.mid(4, 1), hex("44"));
}

void TestSimCT::registerAddressSize_data()
{
    QTest::addColumn<QString>("configI2C");
    QTest::addColumn<bool>("sixteen");
    QTest::newRow("16-bit") << "0F 07 02 02 00 03 02 01 01" << true;
    QTest::newRow("8-bit") << "0F 07 02 02 00 03 02 01 00" << false;
    // The shorter command leaves out the last byte, which selects 16-bit addressing, and the tool
    // must then use 8-bit addresses.
    QTest::newRow("six-byte form only") << "0F 06 02 02 00 03 02 01" << false;
}

void TestSimCT::registerAddressSize()
{
    // A host that leaves the tool at 8-bit addressing reaches register 0x00nn, not 0xhhnn.
    QFETCH(QString, configI2C);
    QFETCH(bool, sixteen);
    Rig rig;
    // The temporary byte array lives until the full expression ends, so the pointer into it stays
    // valid for the whole of start().
    QVERIFY(rig.start(0x74, configI2C.toLatin1().constData()));
    QCOMPARE(rig.ct->sixteenBitAddressing(), sixteen);
    SimController *c = rig.ct->controller();
    // An ATI C adjustment whose low byte names unused registers (0x0009..0x000C), which the
    // controller's cycles leave alone.
    const quint16 a = quint16(rig.reg("adr_ATICAdjustStart") + 0x69);
    // Where an access to `a` ends up when just the low byte of the address is sent. The start
    // register's low byte must be 0xA0 for this: 0xA0 + 0x69 = 0x109, which leaves 0x09.
    const quint16 alias = quint16(a & 0xFF);
    QCOMPARE(alias, quint16(0x0009));
    // Different bytes at the two places, so the data read shows which address was used.
    const QByteArray atA = hex("11 22 33 44"), atAlias = hex("A1 A2 A3 A4");
    for (int i = 0; i < 4; ++i) {
        // Set directly in the controller and not over I2C, so the preparation does not depend on
        // the addressing under test.
        c->setRegisterByte(quint16(a + i), quint8(atA[i]));
        c->setRegisterByte(quint16(alias + i), quint8(atAlias[i]));
    }
    const QByteArray expected = sixteen ? atA : atAlias;

    // Long read of 4 bytes.
    const QList<QByteArray> got = rig.send(cmd(0x1E, 6, hex("02 02") + be16(a) + be16(4)));
    // The reply and one event packet, which is enough for 4 bytes.
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[1].mid(4, 4), expected);

    // One stream block.
    QCOMPARE(rig.run(cmd(0x0C, 4, be16(a) + be16(4))), 0);
    const QList<QByteArray> frame = rig.nextFrame();
    QCOMPARE(frame.size(), 1);
    QCOMPARE(frame[0].mid(4, 4), expected);
    QCOMPARE(rig.run("0D 00"), 0);

    // Addresses the host gives itself go out as given: a plain write with a two-byte address
    // reaches its register in both modes, a plain read with a one-byte address 0x00nn.
    QCOMPARE(rig.run(cmd(0x0B, 4, be16(a) + hex("55 66"))), 0);
    QCOMPARE(c->registerByte(a), quint8(0x55));
    QCOMPARE(c->registerByte(quint16(a + 1)), quint8(0x66));
    QCOMPARE(rig.run(cmd(0x12, 2, be16(a) + char(2))), 0);
    QCOMPARE(rig.lastReply.mid(4, 2), hex("55 66"));
    // A one-byte register address in the command reads the alias, also when the tool is set to
    // 16-bit addressing.
    QCOMPARE(rig.run(cmd(0x12, 1, QByteArray(1, char(alias)) + char(2))), 0);
    QCOMPARE(rig.lastReply.mid(4, 2), atAlias.left(2));
}

void TestSimCT::chunkedWriteIsOneTransaction()
{
    // 64 bytes as the host sends them: stop off, 32, stop restored, 32.
    Rig rig;
    QVERIFY(rig.start());
    const quint16 a = rig.reg("adr_ATICAdjustStart");
    // The two address bytes count towards the 64, so 62 bytes of data remain.
    QByteArray data = be16(a);
    for (int i = 0; i < 62; ++i)
        data.append(char(0x40 + i));
    // With the stop switched off, the first chunk leaves the I2C transaction open. The second
    // chunk has no address of its own; sent as a separate transaction, its first two bytes would
    // be taken for one.
    QCOMPARE(rig.run("13 01 00"), 0);
    QCOMPARE(rig.run(cmd(0x0B, 32, data.left(32))), 0);
    // Nothing reaches the controller before the stop.
    QCOMPARE(rig.ct->controller()->registerByte(a), quint8(0));
    QCOMPARE(rig.run("13 01 01"), 0);
    QCOMPARE(rig.run(cmd(0x0B, 32, data.mid(32))), 0);
    for (int i = 0; i < 62; ++i)
        QCOMPARE(rig.ct->controller()->registerByte(quint16(a + i)), quint8(0x40 + i));
}

void TestSimCT::longWriteThenLongRead()
{
    Rig rig;
    QVERIFY(rig.start());
    // Event packets then begin with 0x3B, which shows that they carry the CT ID as replies do.
    rig.ct->setCtId(3);
    const quint16 a = rig.reg("adr_ATICAdjustStart");
    // The values run from 1 to 208 without a repeat, so swapped or shifted packets cannot go
    // unnoticed.
    QByteArray data;
    for (int i = 0; i < 70; ++i)
        data.append(char(i * 3 + 1));
    // Packets 0, 1, 2 with 32, 32 and 6 bytes, then the commit.
    QCOMPARE(rig.run(cmd(0x1C, 0, data.mid(0, 32))), 0);
    QCOMPARE(rig.run(cmd(0x1C, 1, data.mid(32, 32))), 0);
    QCOMPARE(rig.run(cmd(0x1C, 2, data.mid(64))), 0);
    // The commit names the I2C type, the register and the total length. The total is needed
    // because the packets do not carry one.
    QCOMPARE(rig.run(cmd(0x1D, 5, char(2) + be16(a) + be16(70))), 0);

    const QList<QByteArray> got = rig.send(cmd(0x1E, 6, hex("02 02") + be16(a) + be16(70)));
    // One reply, then 70 bytes in packets of 32, 32 and 6.
    QCOMPARE(got.size(), 4);
    QCOMPARE(resultOf(got[0]), 0);
    QCOMPARE(quint8(got[0][2]), rig.msgId);
    QByteArray back;
    for (int i = 1; i < 4; ++i) {
        QCOMPARE(quint8(got[i][1]), quint8(0x3B));   // CT ID 3, event packet
        QCOMPARE(quint8(got[i][2]), quint8(0xFF));
        QCOMPARE(quint8(got[i][3]), quint8(i - 1)); // packet index
        back += got[i].mid(4, 32);
    }
    QCOMPARE(back.left(70), data);
    // Three packets carry 96 bytes; the 26 after the data must be zero.
    QCOMPARE(back.mid(70), QByteArray(26, 0));
}

void TestSimCT::longWritePacketIndexWraps()
{
    // 8224 bytes are 257 packets: the index byte goes 0..255, then 0 again.
    Rig rig;
    QVERIFY(rig.start());
    const int size = 257 * 32;
    // 8224 bytes from 0x2000 end at 0x401F, well inside the 16-bit address range.
    const quint16 a = 0x2000;
    QByteArray data(size, 0);
    for (int i = 0; i < size; ++i)
        data[i] = char((i / 32) & 0xFF);
    // The conversion to quint8 makes the wrap: packet 256 is sent with index 0, and the tool must
    // take it as the next packet and not as one out of order.
    for (int k = 0; k < 257; ++k)
        QVERIFY2(rig.run(cmd(0x1C, quint8(k), data.mid(32 * k, 32))) == 0, qPrintable(QString::number(k)));
    QCOMPARE(rig.run(cmd(0x1D, 5, char(2) + be16(a) + be16(size))), 0);
    QCOMPARE(rig.ct->controller()->registerByte(quint16(a + 256 * 32)), quint8(0));
    // Packet k lands at a + 32 * k and is filled with k modulo 256, so packet 1 reads 1, packet
    // 255 reads 255 and packet 256 reads 0.
    QCOMPARE(rig.ct->controller()->registerByte(quint16(a + 255 * 32)), quint8(255));
    QCOMPARE(rig.ct->controller()->registerByte(quint16(a + size - 1)), quint8(0));
    QCOMPARE(rig.ct->controller()->registerByte(quint16(a + 32)), quint8(1));
}

void TestSimCT::abandonedStreamSetUpIsForgotten()
{
    Rig rig;
    QVERIFY(rig.start());
    const quint16 ident = rig.reg("adr_ProductNumber");
    // First report of a 40-byte set-up, then the host gives up and starts a 4-byte one.
    QCOMPARE(rig.run(cmd(0x0C, 40, QByteArray(32, 0))), 0);
    QVERIFY(!rig.ct->isStreaming());
    // Must be read as a new set-up and not as the 8 bytes outstanding.
    QCOMPARE(rig.run(cmd(0x0C, 4, be16(ident) + be16(6))), 0);
    QVERIFY(rig.ct->isStreaming());
    const QList<QByteArray> got = rig.nextFrame();
    QCOMPARE(got.size(), 1);
    // Byte 3 counts the frame's payload. The 6 belongs to the second set-up, so nothing of the
    // first is left.
    QCOMPARE(quint8(got[0][3]), quint8(6));
}

void TestSimCT::normalStreamFrame()
{
    Rig rig;
    QVERIFY(rig.start());
    const quint16 a = rig.reg("adr_ATICAdjustStart");
    const quint16 ident = rig.reg("adr_ProductNumber");
    QCOMPARE(rig.run(cmd(0x0B, 2 + 40, be16(a) + QByteArray(40, char(0x5A)))), 0);
    // Two blocks: 40 bytes of adjustments, 10 identification bytes; one set-up report.
    const QByteArray setup = be16(a) + be16(40) + be16(ident) + be16(10);
    QCOMPARE(rig.run(cmd(0x0C, 8, setup)), 0);
    QVERIFY(rig.ct->isStreaming());

    // The clock stands still between nextFrame() and the checks, so registers still hold what the
    // frame was built from and can be compared with it directly.
    for (int frame = 0; frame < 3; ++frame) {
        QList<QByteArray> got = rig.nextFrame();
        QCOMPARE(got.size(), 2);
        QCOMPARE(quint8(got[0][1]), quint8(0x0F));
        QCOMPARE(quint8(got[0][2]), quint8(frame));  // frame counter
        QCOMPARE(quint8(got[1][2]), quint8(frame));
        // The count includes the report that carries it: 50 in the first, then 50 - 32 = 18 in the
        // second.
        QCOMPARE(quint8(got[0][3]), quint8(50));     // payload still to come
        QCOMPARE(quint8(got[1][3]), quint8(18));
        const QByteArray payload = got[0].mid(4, 32) + got[1].mid(4, 18);
        QCOMPARE(payload.left(40), QByteArray(40, char(0x5A)));
        for (int i = 0; i < 10; ++i)
            QCOMPARE(quint8(payload[40 + i]), rig.ct->controller()->registerByte(quint16(ident + i)));
        // The last report is filled up with zeros after its 18 bytes.
        QCOMPARE(got[1].mid(4 + 18), QByteArray(SimCT::ReportLength - 4 - 18, 0));
    }
}

void TestSimCT::longStreamFrame()
{
    Rig rig;
    QVERIFY(rig.start());
    rig.ct->setCtId(2);
    const quint16 a = rig.reg("adr_ATICAdjustStart");
    const quint16 counts = rig.reg("adr_CountStart");
    // 70-byte frame from two blocks, with an 8-byte set-up.
    QCOMPARE(rig.run(cmd(0x14, 4, be16(70) + be16(8))), 0);
    QCOMPARE(rig.run(cmd(0x15, 0, be16(a) + be16(40) + be16(counts) + be16(30))), 0);
    QVERIFY(rig.ct->isLongStream());

    quint8 firstCounter = 0;
    for (int frame = 0; frame < 3; ++frame) {
        QList<QByteArray> got = rig.nextFrame();
        QCOMPARE(got.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(quint8(got[i][1]), quint8(0x2F));
            // Long streams use byte 3 differently from normal ones: it is the report's place in
            // the frame and not the count of bytes left.
            QCOMPARE(quint8(got[i][3]), quint8(i));   // report index within the frame
            QCOMPARE(got[i][2], got[0][2]);
        }
        if (frame == 0)
            firstCounter = quint8(got[0][2]);
        // The cast makes the expected value wrap as the one-byte counter does.
        QCOMPARE(quint8(got[0][2]), quint8(firstCounter + frame));
        const QByteArray payload = got[0].mid(4, 32) + got[1].mid(4, 32) + got[2].mid(4, 6);
        for (int i = 0; i < 30; ++i)
            QCOMPARE(quint8(payload[40 + i]), rig.ct->controller()->registerByte(quint16(counts + i)));
        // The frame is 32 + 32 + 6 bytes, so the third report is zero from byte 10 on.
        QCOMPARE(got[2].mid(4 + 6), QByteArray(SimCT::ReportLength - 10, 0));
    }
    QCOMPARE(firstCounter, quint8(0));
}

void TestSimCT::writesWhileStreaming()
{
    Rig rig;
    QVERIFY(rig.start());
    const quint16 a = rig.reg("adr_ATICAdjustStart");
    QCOMPARE(rig.run(cmd(0x14, 2, be16(4))), 0);
    QCOMPARE(rig.run(cmd(0x15, 0, be16(a) + be16(4))), 0);
    // Proves that frames are running before the writes are tried.
    QVERIFY(!rig.nextFrame().isEmpty());
    QCOMPARE(rig.run(cmd(0x0B, 6, be16(a) + hex("01 02 03 04"))), 0);
    // The payload has a leading byte, the register address and two data bytes, and byte 3 counts
    // them all.
    QCOMPARE(rig.run(cmd(0x1B, 3 + 2, hex("00") + be16(a) + hex("09 08"))), 0);
    const QList<QByteArray> got = rig.nextFrame();
    QCOMPARE(got.size(), 1);
    // The second write replaces the first two bytes of the first write, so the next frame must
    // show both.
    QCOMPARE(got[0].mid(4, 4), hex("09 08 03 04"));
}

void TestSimCT::stopEndsFrames()
{
    Rig rig;
    QVERIFY(rig.start());
    QCOMPARE(rig.run(cmd(0x0C, 4, be16(rig.reg("adr_ProductNumber")) + be16(6))), 0);
    QVERIFY(!rig.nextFrame().isEmpty());
    QCOMPARE(rig.run("0D 00"), 0);
    // This runs the full two simulated seconds, so a late frame would be caught.
    QVERIFY(rig.nextFrame().isEmpty());
    // A second stop is refused, which shows that the tool itself holds the stream as ended.
    QCOMPARE(rig.run("0D 00"), 0x0D01);
    // Power off also ends a stream.
    QCOMPARE(rig.run(cmd(0x0C, 4, be16(rig.reg("adr_ProductNumber")) + be16(6))), 0);
    QCOMPARE(rig.run("03 00"), 0);
    QVERIFY(!rig.ct->isStreaming());
}

void TestSimCT::frameCounterRunsAcrossRestarts()
{
    Rig rig;
    QVERIFY(rig.start());
    const QByteArray setup = cmd(0x0C, 4, be16(rig.reg("adr_ProductNumber")) + be16(6));
    QCOMPARE(rig.run(setup), 0);
    for (int frame = 0; frame < 3; ++frame)
        QCOMPARE(quint8(rig.nextFrame().value(0).at(2)), quint8(frame));
    QCOMPARE(rig.run("0D 00"), 0);
    QCOMPARE(rig.run(setup), 0);
    // The stop and the fresh set-up do not reset the counter: frames 0, 1 and 2 were sent before,
    // so the next is 3.
    QCOMPARE(quint8(rig.nextFrame().value(0).at(2)), quint8(3));
}

void TestSimCT::controllerGoneMidStream_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("removed") << "none";
    QTest::newRow("another model") << "TPX722";
    QTest::newRow("fitted afresh") << "default";
}

void TestSimCT::controllerGoneMidStream()
{
    QFETCH(QString, change);
    Rig rig;
    rig.ct->setCtId(6);
    QVERIFY(rig.start());
    QCOMPARE(rig.run(cmd(0x0C, 4, be16(rig.reg("adr_ProductNumber")) + be16(6))), 0);
    QVERIFY(!rig.nextFrame().isEmpty());
    // The default configuration is a controller that is present. Applying it unchanged is the
    // "fitted afresh" case, which must end the stream although the model stays the same.
    SimControllerConfig c;
    if (change == "none")
        c.present = false;
    else if (change != "default")
        c.model = change;
    // Emptied just before the change, so the count below covers what the change itself sends.
    rig.sent.clear();
    rig.ct->configureController(c);
    QVERIFY(!rig.ct->isStreaming());
    // One unsolicited "No comms reply" report, then nothing more.
    QCOMPARE(rig.sent.size(), 1);
    // CT ID 6 with error status.
    QCOMPARE(quint8(rig.sent[0][1]), quint8(0x6E));
    // The report answers no command, and 0 is a message ID that Rig::send() does not use.
    QCOMPARE(quint8(rig.sent[0][2]), quint8(0));
    QCOMPARE(resultOf(rig.sent[0]), 0x000E);
    QVERIFY(rig.nextFrame().isEmpty());
}

void TestSimCT::replyLatency_data()
{
    QTest::addColumn<int>("latency");
    QTest::addColumn<int>("lowPower");
    QTest::addColumn<bool>("inLowPower");
    QTest::addColumn<bool>("held");
    QTest::newRow("latency") << 30 << 0 << false << true;
    // The low-power latency must have no effect while the controller is in active mode.
    QTest::newRow("slow in low power, active") << 0 << 30 << false << false;
    QTest::newRow("slow in low power, in LP1") << 0 << 30 << true << true;
    QTest::newRow("none") << 0 << 0 << true << false;
}

void TestSimCT::replyLatency()
{
    QFETCH(int, latency);
    QFETCH(int, lowPower);
    QFETCH(bool, inLowPower);
    QFETCH(bool, held);
    // Two tools in one thread: if the delay were made by blocking, the second could not answer
    // while the first holds its reply.
    Rig slow, other;
    QVERIFY(slow.start());
    if (inLowPower) {
        // Manual power mode (configuration byte 0 bit 7), LP1 from the control byte.
        SimController *c = slow.ct->controller();
        c->setRegisterByte(slow.reg("adr_ConfigSettings0"), 0x80);
        c->setRegisterByte(slow.reg("adr_SystemControl0"), 0x03);
        // The register values take effect as the controller's cycles run, so the clock is ticked
        // until the mode changes, for at most 2 s.
        for (int i = 0; i < 2000 && c->powerMode() != 3; ++i)
            slow.ct->tick(++slow.now);
        QCOMPARE(c->powerMode(), 3);
    }
    // Set after start(), because a held reply would come back from run() as -1 and break the
    // set-up.
    slow.ct->setReplyLatency(latency, lowPower);
    // A long read: its reply and event packets wait together.
    const QList<QByteArray> got = slow.send(cmd(0x1E, 6, hex("02 02") + be16(slow.reg("adr_ProductNumber")) + be16(40)));
    QCOMPARE(got.isEmpty(), held);
    // Another CT answers at once meanwhile.
    QCOMPARE(other.run("09 00"), 0);
    if (held) {
        // The simulated clock is not ticked here, so the wait is in real time and needs the event
        // loop that this macro runs. Three reports are the reply and 40 bytes in packets of 32 and
        // 8.
        QTRY_COMPARE(slow.sent.size(), 3);
        QCOMPARE(quint8(slow.sent[0][2]), slow.msgId);
        QCOMPARE(quint8(slow.sent[1][1]) & 0x0F, int(SimCT::StatusEvent));
        QCOMPARE(quint8(slow.sent[2][3]), quint8(1));
    } else {
        QCOMPARE(got.size(), 3);
    }
}

void TestSimCT::latencyControlCommand()
{
    SimHub hub(shippedMemoryMapPath());
    QVERIFY(hub.control("plug LK250").startsWith("OK"));
    // No CT is named, so the command goes to the one that is plugged in.
    QCOMPARE(hub.control("latency 20 lowpower=200"), QString("OK ct=1 latency=20 lowpower=200"));
    QCOMPARE(hub.ct(1)->replyLatency(), 20);
    QCOMPARE(hub.ct(1)->lowPowerReplyLatency(), 200);
    // Changes the value that is named and keeps the other.
    QCOMPARE(hub.control("latency ct=1 lowpower=0"), QString("OK ct=1 latency=20 lowpower=0"));
    QVERIFY(hub.control("status").contains(" latency=20 lowpower=0"));
    // Three refusals: no value at all, a negative one and two plain numbers.
    QVERIFY(hub.control("latency").startsWith("ERR "));
    QVERIFY(hub.control("latency -5").startsWith("ERR "));
    QVERIFY(hub.control("latency 10 20").startsWith("ERR "));
}

void TestSimCT::commandFaults_data()
{
    QTest::addColumn<bool>("silence");
    QTest::addColumn<bool>("always");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("error once") << false << false << 0x0A03 << 0;
    QTest::newRow("error always") << false << true << 0x0A03 << 0x0A03;
    QTest::newRow("silence once") << true << false << -1 << 0;
    QTest::newRow("silence always") << true << true << -1 << -1;
}

void TestSimCT::commandFaults()
{
    QFETCH(bool, silence);
    QFETCH(bool, always);
    QFETCH(int, first);
    QFETCH(int, second);
    Rig rig;
    if (silence)
        rig.ct->injectSilence(0x09, always);
    else
        rig.ct->injectError(0x09, 0x0A03, always);
    // Faults belong to one command code, so 0x08 still succeeds while 0x09 is due to fail.
    QCOMPARE(rig.run("08 01 01"), 0);   // other commands are not affected
    QCOMPARE(rig.run("09 00"), first);
    QCOMPARE(rig.run("09 00"), second);
    // For the "always" rows this is what ends the fault; a "once" fault was used up by the first
    // request.
    rig.ct->clearFaults();
    QCOMPARE(rig.run("09 00"), 0);
}

void TestSimCT::droppedStreamReports_data()
{
    QTest::addColumn<int>("dropNext");
    QTest::addColumn<int>("every");
    QTest::addColumn<QList<int>>("indices");   // report indices that arrive, frames of 3 reports
    QTest::addColumn<QList<int>>("counters");  // their frame counters
    // Frame 0 loses its reports 0 and 1, so the first arrival is index 2, still with counter 0.
    QTest::newRow("drop 2") << 2 << 0 << QList<int>{2, 0, 1, 2, 0, 1, 2} << QList<int>{0, 1, 1, 1, 2, 2, 2};
    QTest::newRow("every 3rd") << 0 << 3 << QList<int>{0, 1, 0, 1, 0, 1} << QList<int>{0, 0, 1, 1, 2, 2};
    // The count runs on across frames. Of nine reports the 2nd, 4th, 6th and 8th are lost: frame 0
    // keeps 0 and 2, frame 1 keeps 1, and frame 2 keeps 0 and 2.
    QTest::newRow("every 2nd") << 0 << 2 << QList<int>{0, 2, 1, 0, 2} << QList<int>{0, 0, 1, 2, 2};
}

void TestSimCT::droppedStreamReports()
{
    QFETCH(int, dropNext);
    QFETCH(int, every);
    QFETCH(QList<int>, indices);
    QFETCH(QList<int>, counters);
    Rig rig;
    QVERIFY(rig.start());
    // No set-up size is given here, and the set-up is sent as three 0x15 reports, indices 0 to 2.
    QCOMPARE(rig.run(cmd(0x14, 2, be16(70))), 0);
    QByteArray setup = be16(rig.reg("adr_CountStart")) + be16(70);
    setup.resize(32);
    QCOMPARE(rig.run(cmd(0x15, 0, setup)), 0);
    QCOMPARE(rig.run(cmd(0x15, 1, {})), 0);
    QCOMPARE(rig.run(cmd(0x15, 2, {})), 0);
    QVERIFY(rig.ct->isStreaming());
    // Set after the set-up and before the first tick, so dropping starts at the first report of
    // frame 0. A 0 switches that kind of loss off.
    rig.ct->dropNextStreamReports(dropNext);
    rig.ct->dropEveryStreamReport(every);

    QList<int> got;
    QList<int> gotCounters;
    while (got.size() < indices.size()) {
        rig.sent.clear();
        rig.ct->tick(++rig.now);
        for (const QByteArray &r : rig.sent) {
            got.append(quint8(r[3]));
            gotCounters.append(quint8(r[2]));
        }
        // Ends the test if too few reports get through; otherwise the loop would not finish.
        QVERIFY(rig.now < 5000);
    }
    // The last tick can deliver more reports than the row lists, so just the expected number is
    // compared.
    QCOMPARE(got.mid(0, indices.size()), indices);
    // Lost reports do not stop the frame counter: it counts every frame.
    QCOMPARE(gotCounters.mid(0, counters.size()), counters);
}

void TestSimCT::unplugAfterStreamReports()
{
    Rig rig;
    QVERIFY(rig.start());
    QSignalSpy unplug(rig.ct.get(), &SimCT::unplugRequested);
    rig.ct->unplugAfterStreamReports(4);
    // 64 bytes take two reports, so the limit of 4 falls at the end of the second frame.
    QCOMPARE(rig.run(cmd(0x0C, 4, be16(rig.reg("adr_CountStart")) + be16(64))), 0);
    int reports = 0;
    while (unplug.isEmpty() && rig.now < 2000) {
        rig.sent.clear();
        rig.ct->tick(++rig.now);
        reports += int(rig.sent.size());
    }
    QCOMPARE(unplug.size(), 1);
    QCOMPARE(unplug.first().first().toBool(), false);
    QCOMPARE(reports, 4);
    QVERIFY(rig.ct->isOffBus());
    // Off the bus the tool does not answer at all, which run() reports as -1 and not as an error
    // code.
    QCOMPARE(rig.run("09 00"), -1);
}

void TestSimCT::swimLoadThenChecksums()
{
    Rig rig;
    // SWIM needs no I2C configuration: the DUT voltage is set and the connect follows.
    QCOMPARE(rig.run("07 01 01"), 0);
    QCOMPARE(rig.run("53 00"), 0);
    QCOMPARE(quint8(rig.lastReply[4]), quint8(2));    // TPX7XX series
    QCOMPARE(rig.run("43 00"), 0);

    QByteArray image(0x4000, 0);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 7 + (i >> 8)) & 0xFF);
    for (int i = 0; i < image.size() / 16; ++i) {
        // Each command carries a 2-byte address and 16 data bytes, hence the length 18; 0x4000
        // bytes take 1024 commands.
        const QByteArray block = be16(0x8000 + 16 * i) + image.mid(16 * i, 16);
        QVERIFY2(rig.run(cmd(0x41, 18, block)) == 0, qPrintable(QString::number(i)));
    }
    // Calculated with the host's own checksum function, so the tool's answer is held against what
    // a host would expect.
    quint16 expected = 0;
    QVERIFY(WordCRC16(reinterpret_cast<const quint8 *>(image.constData()), image.size(), image.size(), expected));
    QCOMPARE(rig.run("40 00"), 0);
    QCOMPARE((quint8(rig.lastReply[4]) << 8) | quint8(rig.lastReply[5]), int(expected));

    QCOMPARE(rig.run("45 00 14 00 80 00"), 0);  // ROTF 20 bytes from 0x8000
    QCOMPARE(rig.lastReply.mid(4, 20), image.left(20));
    // The reply to the exit carries the same checksum of the loaded image.
    QCOMPARE(rig.run("51 00"), 0);
    QCOMPARE((quint8(rig.lastReply[4]) << 8) | quint8(rig.lastReply[5]), int(expected));
    // Index 0 of the flash is address 0x8000.
    QCOMPARE(rig.ct->controller()->flash().left(0x4000), image);
}

void TestSimCT::enterDfuLeavesTheBus()
{
    Rig rig;
    QSignalSpy dfu(rig.ct.get(), &SimCT::dfuEntered);
    QSignalSpy unplug(rig.ct.get(), &SimCT::unplugRequested);
    // The reply must go out before the tool leaves the bus, or a host could not tell success from
    // a lost device.
    QCOMPARE(rig.run("FF 00"), 0);   // the reply still goes out
    QCOMPARE(dfu.size(), 1);
    QCOMPARE(unplug.size(), 1);
    QVERIFY(rig.ct->isOffBus());
    QCOMPARE(rig.run("09 00"), -1);
    // Stands in for the firmware update while the tool is away. After plugBack() the version reply
    // shows it: 0x0107, build 2, release 0x0C.
    rig.ct->setFirmware(0x0107, 2, 0x0C);
    rig.ct->plugBack();
    QCOMPARE(rig.run("09 00"), 0);
    QCOMPARE(rig.lastReply.mid(4, 6), hex("00 00 01 07 02 0C"));
}

void TestSimCT::pacedRepliesArrive()
{
    Rig rig;
    rig.ct->setFast(false);
    rig.send(hex("09 00"));
    QVERIFY(rig.sent.isEmpty());   // paced: nothing leaves synchronously
    // The reply is sent from the event loop, which this macro runs while it waits.
    QTRY_COMPARE(rig.sent.size(), 1);
    QCOMPARE(resultOf(rig.sent[0]), 0);
}

void TestSimCT::controlCommands()
{
    SimHub hub(shippedMemoryMapPath());
    hub.setFast(true);
    // The quotes keep the spaces inside one value. Below, a quote that is not closed is an error.
    QString r = hub.control("plug LK250 serial=CT0001 product=\"Korvan LK250 Tool\"");
    QVERIFY2(r.startsWith("OK ct=1 "), qPrintable(r));
    QCOMPARE(hub.ct(1)->productString(), QString("Korvan LK250 Tool"));
    QVERIFY(!hub.pathOf(1).isEmpty());
    // The product ID alone is enough to choose a tool, and the new CT takes the next free number.
    QVERIFY2(hub.control("plug pid=0x0406").startsWith("OK ct=2 "), "0406");
    QCOMPARE(hub.ct(2)->productId(), quint16(0x0406));
    QVERIFY(hub.control("plug LK999").startsWith("ERR "));
    QVERIFY(hub.control("frobnicate").startsWith("ERR "));
    QVERIFY(hub.control("plug LK250 product=\"unterminated").startsWith("ERR "));

    // A CT can be named by its serial number as well as by its number.
    QCOMPARE(hub.control("firmware ct=CT0001 version=0x0105 build=3 release=0x0B").left(2), QString("OK"));
    QCOMPARE(hub.ct(1)->firmwareVersion(), quint32(0x0105));
    QCOMPARE(hub.control("ctid ct=2 7").left(2), QString("OK"));
    QCOMPARE(hub.ct(2)->ctId(), quint8(7));
    // 16 does not fit the four bits a report has for the ID.
    QVERIFY(hub.control("ctid ct=2 16").startsWith("ERR "));

    r = hub.control("controller ct=1 model=TPX722 project=Marlowe version=3.1 bootloader=2");
    QVERIFY2(r.startsWith("OK "), qPrintable(r));
    const SimControllerConfig &c = hub.ct(1)->controller()->config();
    QCOMPARE(c.model, QString("TPX722"));
    // The project was given by name and is stored as a number.
    QCOMPARE(c.project, 17);
    QCOMPARE(c.major, 3);
    QCOMPARE(c.minor, 1);
    QCOMPARE(c.bootloaderGeneration, 2);
    QCOMPARE(hub.control("controller ct=1 none").left(2), QString("OK"));
    QVERIFY(!hub.ct(1)->controller()->config().present);
    QVERIFY(hub.control("controller ct=1 model=TPX999").startsWith("ERR "));
    // The answer repeats the settings in normal form: a plain number becomes gauss, and tx3rx7 is
    // shown as channel 37.
    QCOMPARE(hub.control("noise ct=2 all=2 tx3rx7=12 dead=88 seed=9"), QString("OK ct=2 noise all=gauss:2 37=gauss:12 88=dead seed=9"));
    QCOMPARE(hub.ct(2)->controller()->noiseModel().kind(88), SimNoiseModel::Kind::Dead);
    QVERIFY(hub.control("noise ct=2 tx3rx7=loud").startsWith("ERR usage: noise "));
    QVERIFY(hub.control("noise").startsWith("ERR usage: noise "));

    // Read-back: the identification registers as hex.
    QCOMPARE(hub.control("controller ct=2 default").left(2), QString("OK"));
    // Powers the controller directly, without going through the tool's set-up commands.
    hub.ct(2)->controller()->setPowered(true, 3.3);
    const quint16 ident = quint16(hub.ct(2)->controller()->addressOf("adr_ProductNumber"));
    r = hub.control(QString("read ct=2 registers 0x%1 6").arg(ident, 0, 16));
    QByteArray expected;
    for (int i = 0; i < 6; ++i)
        expected.append(char(hub.ct(2)->controller()->registerByte(quint16(ident + i))));
    QCOMPARE(r, "OK " + QString::fromLatin1(expected.toHex()));
    r = hub.control("read ct=2 flash 0x8000 4");
    QCOMPARE(r, "OK " + QString::fromLatin1(hub.ct(2)->controller()->flash().left(4).toHex()));
    // 0x7000 lies below the start of the flash at 0x8000.
    QVERIFY(hub.control("read ct=2 flash 0x7000 4").startsWith("ERR "));

    // Faults through the control role.
    QCOMPARE(hub.control("fault ct=1 error cmd=0x09 code=0x0A03 once").left(2), QString("OK"));
    QList<QByteArray> replies;
    connect(hub.ct(1), &SimCT::inputReport, this, [&](const QByteArray &rep) { replies.append(rep); });
    QByteArray rep(65, 0);
    // Both requests use this one report, message ID included, so the two replies can differ only
    // through the injected fault.
    rep[1] = 2;
    rep[2] = 0x09;
    hub.ct(1)->handleOutputReport(rep);
    hub.ct(1)->handleOutputReport(rep);
    QCOMPARE(replies.size(), 2);
    QCOMPARE(resultOf(replies[0]), 0x0A03);
    QCOMPARE(resultOf(replies[1]), 0);

    QCOMPARE(hub.control("unplug ct=1").left(2), QString("OK"));
    QVERIFY(!hub.isPlugged(1));
    QVERIFY(hub.control("unplug ct=1").startsWith("ERR "));
    const QString oldPath = hub.pathOf(2);
    QCOMPARE(hub.control("replug ct=2").left(2), QString("OK"));
    // After a replug the tool has a new path, so a client has to look the device up again.
    QVERIFY(hub.pathOf(2) != oldPath);
    QVERIFY(hub.control("list").startsWith("OK 2\n"));
}

namespace {

int connectClient(const QString &path)
{
    // A SEQPACKET socket keeps message boundaries, so one send arrives as one receive and reports
    // need no length in front.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = path.toLocal8Bit();
    // The address was zeroed above, which supplies the terminator after the path.
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and closes it.
    return fd;
}

bool sendPacket(int fd, const QByteArray &msg) { return ::send(fd, msg.constData(), size_t(msg.size()), 0) == msg.size(); }

// Next packet, waiting at most `ms`; empty on time-out or end of file.
QByteArray receivePacket(int fd, int ms = 5000)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
        return {};
    // Must be larger than the longest packet: on this kind of socket recv() throws away whatever
    // does not fit.
    QByteArray buf(70000, 0);
    const ssize_t n = ::recv(fd, buf.data(), size_t(buf.size()), 0);
    return n > 0 ? buf.left(n) : QByteArray();
}

} // namespace

void TestSimCT::endToEndThroughSocket()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString socketPath = dir.filePath("ct.sock");

    // The helpers below block in poll() and recv(). A hub in the same thread could not run its
    // event loop meanwhile and would not answer.
    QThread thread;
    auto *hub = new SimHub(shippedMemoryMapPath());
    hub->moveToThread(&thread);
    // The hub belongs to the other thread, so it is deleted there as that thread finishes.
    connect(&thread, &QThread::finished, hub, &QObject::deleteLater);
    thread.start();
    bool listening = false;
    QString plugReply;
    // Runs in the hub's thread while this one waits, which is why the lambda may fill local
    // variables by reference.
    QMetaObject::invokeMethod(hub, [&] {
        listening = hub->listen(socketPath);
        plugReply = hub->control("plug LK250 serial=CT0042");
        hub->control("controller default model=TPX710 version=2.2");
    }, Qt::BlockingQueuedConnection);
    QVERIFY(listening);
    QVERIFY2(plugReply.startsWith("OK "), qPrintable(plugReply));

    const int monitor = connectClient(socketPath);
    QVERIFY(monitor >= 0);
    // A monitor is first told which devices are there, ending with END, and later gets a message
    // when one goes.
    QVERIFY(sendPacket(monitor, "MONITOR"));
    const QByteArray device = receivePacket(monitor);
    QVERIFY2(device.startsWith("DEVICE "), device.constData());
    const QList<QByteArray> fields = device.split(' ');
    QCOMPARE(fields.value(2), QByteArray("2150"));
    QCOMPARE(fields.value(3), QByteArray("0108"));
    QCOMPARE(fields.value(6), QByteArray("CT0042"));
    QCOMPARE(receivePacket(monitor), QByteArray("END"));

    const int handle = connectClient(socketPath);
    // Field 1 of the DEVICE line is the path, and a handle is opened by it.
    QVERIFY(sendPacket(handle, "OPEN " + fields[1]));
    QCOMPARE(receivePacket(handle), QByteArray("OK"));

    auto transact = [&](quint8 msgId, const QByteArray &cmdLenPayload) {
        QByteArray report(65, 0);
        report[1] = char(msgId);
        for (int i = 0; i < cmdLenPayload.size(); ++i)
            report[2 + i] = cmdLenPayload[i];
        sendPacket(handle, report);
        for (;;) {
            const QByteArray r = receivePacket(handle);
            // The message ID alone is not enough: stream reports carry the frame counter in the
            // same byte, and the two can be equal. An empty packet, from a time-out or a closed
            // socket, also ends the loop.
            if (r.isEmpty() || (status(r) != SimCT::StatusStream && quint8(r[2]) == msgId))
                return r;
        }
    };
    QByteArray r = transact(2, hex("09 00"));
    QCOMPARE(r.size(), 65);
    QCOMPARE(r.mid(4, 6), hex("00 00 01 06 13 0C"));

    const int control = connectClient(socketPath);
    QVERIFY(sendPacket(control, "CONTROL"));
    QVERIFY(sendPacket(control, "fault error cmd=0x09 code=0x0A03 once"));
    // Waiting for the OK makes sure the fault is in place before the request, which goes over
    // another socket with no order between the two.
    QCOMPARE(receivePacket(control), QByteArray("OK"));
    QCOMPARE(resultOf(transact(3, hex("09 00"))), 0x0A03);
    QCOMPARE(resultOf(transact(4, hex("09 00"))), 0);

    // Streaming over the socket: the set-up sequence, then frames with a counting counter.
    for (const char *step : {"01 02 00 03", "07 01 01", "06 01 02", "05 02 04 01", "0F 07 02 02 74 03 02 01 01", "02 00"})
        QCOMPARE(resultOf(transact(5, hex(step))), 0);
    QCOMPARE(resultOf(transact(6, hex("14 02 00 06"))), 0);
    QCOMPARE(resultOf(transact(7, hex("15 00 00 00 00 06"))), 0);
    int previous = -1;
    for (int i = 0; i < 3; ++i) {
        QByteArray frame;
        // Passes over anything that is not a stream report. An empty packet ends the loop too, and
        // the check after it then fails the test.
        do {
            frame = receivePacket(handle);
        } while (!frame.isEmpty() && status(frame) != SimCT::StatusStream);
        QVERIFY(!frame.isEmpty());
        // The first frame just sets the starting point, since the counter's value there is not
        // part of the test.
        if (previous >= 0)
            QCOMPARE(quint8(frame[2]), quint8(previous + 1));
        previous = quint8(frame[2]);
    }

    // Unplugging over the control role closes the handle and tells the monitor.
    QVERIFY(sendPacket(control, "unplug"));
    QVERIFY(receivePacket(control).startsWith("OK"));
    QByteArray removed;
    do {
        removed = receivePacket(monitor);
    } while (!removed.isEmpty() && !removed.startsWith("REMOVED"));
    QCOMPARE(removed, "REMOVED " + fields[1]);
    // Frames sent before the unplug may still be queued on the handle, so they are read off until
    // recv() reports the end.
    for (;;) {
        pollfd p{handle, POLLIN, 0};
        QVERIFY(::poll(&p, 1, 5000) > 0);
        char buf[128];
        if (::recv(handle, buf, sizeof buf, 0) <= 0)
            break;   // end of file: the device is gone
    }

    ::close(monitor);
    ::close(handle);
    ::close(control);
    thread.quit();
    // The hub is gone once the thread has finished, so the socket file is looked for after this
    // wait and not before.
    thread.wait();
    QVERIFY(!QFileInfo::exists(socketPath));
}

void TestSimCT::programServesAndCleansUp()
{
    // The program is run from the directory named by the environment variable; without it the
    // check below fails and prints the path tried.
    const QString program = qEnvironmentVariable("TPX_BIN_DIR") + "/ct-sim";
    QVERIFY2(QFileInfo::exists(program), qPrintable(program));
    QTemporaryDir dir;
    const QString socketPath = dir.filePath("ct.sock");
    QProcess p;
    p.start(program, {"--socket", socketPath, "--fast"});
    QVERIFY(p.waitForStarted());
    QByteArray out;
    // The output can arrive in pieces, so each attempt adds what is new and searches the whole.
    // This line is the sign that a client may connect.
    QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains("export TPX_CT_SIM=" + socketPath.toLocal8Bit()),
                             10000);

    const int monitor = connectClient(socketPath);
    QVERIFY(monitor >= 0);
    QVERIFY(sendPacket(monitor, "MONITOR"));
    const QByteArray device = receivePacket(monitor);
    // No plug command was sent: the program offers a CT by itself.
    QVERIFY2(device.startsWith("DEVICE ") && device.contains(" 2150 0108 65 65 CT0001 "), device.constData());
    const int control = connectClient(socketPath);
    QVERIFY(sendPacket(control, "CONTROL"));
    QVERIFY(sendPacket(control, "status"));
    // Hides the helper function of the same name for the rest of this test.
    const QByteArray status = receivePacket(control);
    QVERIFY2(status.contains("controller=TPX710/2.2"), status.constData());
    ::close(monitor);
    ::close(control);

    p.terminate();  // SIGTERM: a clean exit that removes the socket
    QVERIFY(p.waitForFinished(10000));
    // Exit status and code are both checked, so dying from the signal does not pass for a clean
    // end.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(socketPath));
}

void TestSimCT::programRefusesMissingMemoryMap()
{
    QTemporaryDir dir;
    QProcess p;
    p.start(qEnvironmentVariable("TPX_BIN_DIR") + "/ct-sim",
            {"--socket", dir.filePath("ct.sock"), "--memory-map", dir.filePath("missing.csv")});
    // The program has to end by itself, since nothing here tells it to stop.
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(p.readAllStandardError().contains("memory-map file not found"));
    // The refusal must leave no socket file behind that a client could take for a running
    // simulator.
    QVERIFY(!QFileInfo::exists(dir.filePath("ct.sock")));
}

// Provides an event loop without needing a display, which the waiting macros, timers and processes
// above rely on.
QTEST_GUILESS_MAIN(TestSimCT)
#include "tst_simct.moc"
