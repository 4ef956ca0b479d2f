// The device component: property mapping, CT set-up sequence, power, register operations
// and the stream-event relay, against a scripted fake CT.

#include <QTest>

#include <memory>

#include "FakeHidBackend.h"
#include "KorvanDevList.h"
#include "KorvanHIDTool.h"
#include "KorvanTPX310.h"

namespace {

// Strips the spaces before decoding, so payloads can be written in the same spaced style as the
// expected frames: "00 0F" becomes the two bytes 0x00 and 0x0F.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Command code, byte 3 and the payload of each written report, as hex with the zero tail cut
// after `lengths` bytes (byte 3 tells how many payload bytes a report carries).
QStringList commands(const QList<QByteArray> &written)
{
    QStringList out;
    for (const QByteArray &r : written) {
        // The cast matters where char is signed: a count byte of 0x80 or more would otherwise turn
        // negative and spoil the length passed to mid().
        const int n = quint8(r[3]);
        // mid() starts at the command code and takes it, the count byte and n payload bytes. A
        // count of 1 gives three bytes, such as "07 01 01"; a count of 0 gives just "02 00".
        out << QString::fromLatin1(r.mid(2, 2 + n).toHex(' '));
    }
    return out;
}

} // namespace

// Each test function, and each row of a data-driven one, runs between its own init() and
// cleanup(), so scripted errors, handlers and recorded reports don't leak from one case into the
// next.
class TstTpx310 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void setupSequence_data();
    void setupSequence();
    void adjustableVoltageIsCapped_data();
    void adjustableVoltageIsCapped();
    void adjustableSetupSendsSelectingVoltage();
    void i2cAddressText_data();
    void i2cAddressText();
    void failingStepEndsSetup();
    void spiSetupEndsAfterComms();
    void powerOnAndOff();
    void registerFrames();
    void getVersionReadsTwoRegisters();
    void enterTestMode_data();
    void enterTestMode();
    void fuseSequences();
    void pramAccess();
    void fixedStreamSetup();
    void streamEventsAreRelayed();

private:
    // The members stand in order of dependency: the list holds the backend, the tool the list and
    // the device the tool. Keep that order, because implicit destruction runs backwards through
    // it.
    std::unique_ptr<FakeHidBackend> backend;
    // A plain pointer obtained from the backend and not deleted here. It is valid from init()
    // until cleanup() drops the backend.
    FakeCt *ct = nullptr;
    std::unique_ptr<TKorvanDevList> list;
    std::unique_ptr<TKorvanHidTool> tool;
    std::unique_ptr<TTPX310Device> device;
};

// Builds the chain from the bottom up, since each object is handed a raw pointer to the one before
// it.
void TstTpx310::init()
{
    backend = std::make_unique<FakeHidBackend>();
    ct = backend->addCt(QStringLiteral("S1"), false);
    list = std::make_unique<TKorvanDevList>(nullptr, backend.get());
    tool = std::make_unique<TKorvanHidTool>();
    tool->setKorvanDevList(list.get());
    device = std::make_unique<TTPX310Device>();
    device->setHIDTool(tool.get());
}

// Tears down in the reverse order of init(), so the device can still detach from a living tool. A
// test may already have reset the device; resetting an empty unique_ptr does nothing.
void TstTpx310::cleanup()
{
    device.reset();
    tool.reset();
    list.reset();
    backend.reset();
}

void TstTpx310::setupSequence_data()
{
    QTest::addColumn<bool>("imprinter");
    QTest::addColumn<QStringList>("expected");
    // Both rows expect the same first four frames. They differ in the last one, in its first,
    // third and sixth payload bytes: 02, 74, 01 here against 01, 34, 02 for the Imprinter.
    QTest::newRow("tpx7xx-gui") << false
                                << QStringList{"01 02 00 03", "07 01 01", "06 01 02", "05 02 04 01",
                                               "0f 06 02 02 74 03 02 01"};
    QTest::newRow("Imprinter") << true
                               << QStringList{"01 02 00 03", "07 01 01", "06 01 02", "05 02 04 01",
                                              "0f 06 01 02 34 03 02 02"};
}

void TstTpx310::setupSequence()
{
    QFETCH(bool, imprinter);
    QFETCH(QStringList, expected);
    if (imprinter)
        device->applyImprinterDefaults();
    else
        device->applyGuiDefaults();
    // Starts at a value the call should not produce, so the 0.0 below proves that SetupCT wrote
    // the argument even though no adjustable voltage is in use.
    double selected = -1;
    QCOMPARE(device->SetupCT(selected), kvnOK);
    QCOMPARE(selected, 0.0);
    QCOMPARE(device->LastSetupResult(), kvnOK);
    QCOMPARE(commands(ct->written()), expected);
}

void TstTpx310::adjustableVoltageIsCapped_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("stored");
    // The rows lie above, on and below the 5.5 limit; the middle one shows that the limit itself
    // is still accepted unchanged.
    QTest::newRow("6.0") << 6.0 << 5.5;
    QTest::newRow("5.5") << 5.5 << 5.5;
    QTest::newRow("3.0") << 3.0 << 3.0;
}

void TstTpx310::adjustableVoltageIsCapped()
{
    QFETCH(double, value);
    QFETCH(double, stored);
    device->setAdjustableDUTVoltage(value);
    QCOMPARE(device->AdjustableDUTVoltage(), stored);
}

void TstTpx310::adjustableSetupSendsSelectingVoltage()
{
    device->applyGuiDefaults();
    device->setAdjustableDUTVoltage(3.0);
    device->setDUTVoltage(vAdjustable);
    double selected = -1;
    QCOMPARE(device->SetupCT(selected), kvnOK);
    QCOMPARE(selected, 3.0);
    // The voltage code is the single payload byte of the second frame; 3.0 V is expected as 0x80,
    // which is 128. value(1) yields an empty string if fewer frames were sent, so a short sequence
    // fails the comparison instead of indexing out of range.
    QCOMPARE(commands(ct->written()).value(1), QStringLiteral("07 01 80"));

    // The capped value is what goes out: 5.5 V = code 235.
    ct->clearWritten();
    device->setAdjustableDUTVoltage(9.0);
    QCOMPARE(device->SetupCT(selected), kvnOK);
    QCOMPARE(commands(ct->written()).value(1), QStringLiteral("07 01 eb"));
    QCOMPARE(selected, 5.5);
}

void TstTpx310::i2cAddressText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("readBack");
    QTest::addColumn<int>("value");
    QTest::newRow("74") << "74" << "74" << 0x74;
    QTest::newRow("34") << "34" << "34" << 0x34;
    // 0x9A is above the 7-bit range and is expected to come back as its top value, 0x7F. The next
    // row does the same with 0x80, the first value out of range.
    QTest::newRow("9A") << "9A" << "7F" << 0x7F;
    QTest::newRow("80") << "80" << "7F" << 0x7F;
    // Text that isn't hexadecimal gives address 0 and reads back as two digits, not as the text
    // entered.
    QTest::newRow("xy") << "xy" << "00" << 0;
    QTest::newRow("5") << "5" << "05" << 5;
    QTest::newRow("lower case") << "7f" << "7F" << 0x7F;
}

void TstTpx310::i2cAddressText()
{
    QFETCH(QString, text);
    QFETCH(QString, readBack);
    QFETCH(int, value);
    // Checked before the setter in each row: a newly built device has address 20, so the value
    // read afterwards must come from the text just set.
    QCOMPARE(device->I2CAddress(), QStringLiteral("20"));
    device->setI2CAddress(text);
    QCOMPARE(device->I2CAddress(), readBack);
    // Both sides are brought to int because QCOMPARE needs operands of the same type.
    QCOMPARE(int(device->I2CAddressValue()), value);
}

void TstTpx310::failingStepEndsSetup()
{
    device->applyGuiDefaults();
    ct->errorOn(0x06, 0x0601);
    QCOMPARE(device->SetupCT(), TKvnResult(0x0601));
    QCOMPARE(device->LastSetupResult(), TKvnResult(0x0601));
    // The refused 06 frame is still recorded, since it was written before its error came back. The
    // 05 and 0f frames that normally follow must be absent.
    QCOMPARE(commands(ct->written()), (QStringList{"01 02 00 03", "07 01 01", "06 01 02"}));

    // A failing selecting voltage leaves the selected voltage at 0.
    ct->clearWritten();
    // The 07 frame goes out ahead of the 06 one, so setup ends here before the error scripted
    // earlier for 0x06 could matter.
    ct->errorOn(0x07, 0x0701);
    device->setDUTVoltage(vAdjustable);
    double selected = -1;
    QCOMPARE(device->SetupCT(selected), TKvnResult(0x0701));
    QCOMPARE(selected, 0.0);
}

void TstTpx310::spiSetupEndsAfterComms()
{
    // The component's own defaults: SPI, 5 V.
    QCOMPARE(device->CommsType(), c310_SPI);
    QCOMPARE(device->SetupCT(), kvnOK);
    // With SPI the sequence is complete after four frames; the 0f frame that closes the two I2C
    // sequences above isn't sent.
    QCOMPARE(commands(ct->written()), (QStringList{"01 02 00 03", "07 01 02", "06 01 02", "05 02 03 01"}));
}

void TstTpx310::powerOnAndOff()
{
    QCOMPARE(device->PowerOn(), kvnOK);
    QCOMPARE(commands(ct->written()), (QStringList{"11 02 02 01", "02 00", "11 02 02 02"}));
    QVERIFY(tool->IsPowerOn());
    ct->clearWritten();
    // The failing 02 frame must stop PowerOn before its closing "11 02 02 02" frame, which is why
    // two frames are expected below instead of three.
    ct->errorOn(0x02, 0x0203);
    QCOMPARE(device->PowerOn(), TKvnResult(0x0203));
    QCOMPARE(commands(ct->written()), (QStringList{"11 02 02 01", "02 00"}));
    ct->clearWritten();
    QCOMPARE(device->PowerOff(), kvnOK);
    QCOMPARE(commands(ct->written()), (QStringList{"03 00"}));
    QVERIFY(!tool->IsPowerOn());
}

void TstTpx310::registerFrames()
{
    // The handler answers reads and writes alike. The value sits in the third payload byte, behind
    // two zeros, so a read that took the wrong byte would return 0 instead of 0x5A.
    ct->onCommand(0x0B, [this](const QByteArray &req) {
        return QList<QByteArray>{ct->reply(req, 0, hex("00 00 5A"))};
    });
    QCOMPARE(device->WriteReg(0x12, 0x34), kvnOK);
    quint8 data = 0;
    QCOMPARE(device->ReadReg(0x56, data), kvnOK);
    QCOMPARE(data, quint8(0x5A));
    // The address bits above the low byte are merged into the first payload byte: 0x1AB is written
    // as 91 ab, and the read of 0x2CD goes out as 82 cd.
    QCOMPARE(device->I2CWrite(0x1AB, 0x77), kvnOK);
    QCOMPARE(device->I2CRead(0x2CD, data), kvnOK);
    QCOMPARE(data, quint8(0x5A));
    // Two frames result: the quotient 2 appears in the low digit of 72, and the remainder 20 is
    // sent as 14 hex.
    QCOMPARE(device->ExitTestMode(1300), kvnOK); // 1300 div 512 = 2, mod 256 = 20
    QCOMPARE(commands(ct->written()),
             (QStringList{"0b 03 40 12 34", "0b 03 30 56 00", "0b 03 91 ab 77", "0b 03 82 cd 00", "0b 01 72",
                          "0b 01 14"}));

    // The scripted error takes precedence over the handler installed above for the same command.
    // Presetting data to 9 shows that a failed read clears the output and doesn't leave the old
    // value.
    ct->errorOn(0x0B, 0x0B03);
    data = 9;
    QCOMPARE(device->I2CRead(1, data), TKvnResult(0x0B03));
    QCOMPARE(data, quint8(0));
}

void TstTpx310::getVersionReadsTwoRegisters()
{
    ct->onCommand(0x0B, [this](const QByteArray &req) {
        // Byte 4 of the request is the first payload byte, so byte 5 carries the register number.
        // Register 182 (b6) supplies the high half 0x12 and b7 the low half 0x34.
        const quint8 reg = quint8(req[5]);
        return QList<QByteArray>{ct->reply(req, 0, QByteArray("\0\0", 2) + char(reg == 182 ? 0x12 : 0x34))};
    });
    quint16 version = 0;
    QCOMPARE(device->GetVersion(version), kvnOK);
    QCOMPARE(version, quint16(0x1234));
    QCOMPARE(commands(ct->written()), (QStringList{"0b 03 30 b6 00", "0b 03 30 b7 00"}));

    int calls = 0;
    ct->onCommand(0x0B, [this, &calls](const QByteArray &req) {
        // Only the second read fails. The first has by then delivered 0x12, and version still
        // holds 0x1234, so the expected 0 rules out both a half-read and a stale result. The
        // status 0x0E reply carries the code 0B 03 that the call returns.
        if (++calls == 2)
            return QList<QByteArray>{ct->reply(req, 0x0E, hex("0B 03"))};
        return QList<QByteArray>{ct->reply(req, 0, hex("00 00 12"))};
    });
    QCOMPARE(device->GetVersion(version), TKvnResult(0x0B03));
    QCOMPARE(version, quint16(0));

    // GetVersionMM takes the third reply byte as the high half and the fourth as the low half.
    ct->onCommand(0x0B, [this](const QByteArray &req) {
        return QList<QByteArray>{ct->reply(req, 0, hex("00 00 AB CD"))};
    });
    QCOMPARE(device->GetVersionMM(version), kvnOK);
    QCOMPARE(version, quint16(0xABCD));
}

void TstTpx310::enterTestMode_data()
{
    QTest::addColumn<int>("powerError");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("result");
    QTest::newRow("enters") << 0 << 0xA5 << 0;
    // Error 0x0203 from the power command doesn't stop the entry into test mode, whereas 0x0201 in
    // the last row is returned to the caller.
    QTest::newRow("power already on") << 0x0203 << 0xA5 << 0;
    QTest::newRow("no debug mode") << 0 << 0x00 << 4;
    QTest::newRow("power fails") << 0x0201 << 0xA5 << 0x0201;
}

void TstTpx310::enterTestMode()
{
    QFETCH(int, powerError);
    QFETCH(int, answer);
    QFETCH(int, result);
    if (powerError)
        ct->errorOn(0x02, quint16(powerError));
    ct->replyData(0x0A, QByteArray(1, char(answer)));
    // Shortens the pause after power-on so that the rows run quickly.
    device->TestModePowerDelayMs = 10;
    QCOMPARE(int(device->EnterTestMode()), result);
    const QStringList sent = commands(ct->written());
    // The second condition is needed for the rows without a power error: in "enters" both numbers
    // are 0 and would otherwise be taken for a failed power-on.
    if (result == powerError && powerError) {
        QCOMPARE(sent, (QStringList{"11 02 02 01", "02 00"}));
        return;
    }
    // Just the last two frames are compared, which leaves the power-on frames before them open.
    QCOMPARE(sent.mid(sent.size() - 2), (QStringList{"0b 04 00 c4 01 fe", "0a 01 01"}));
}

void TstTpx310::fuseSequences()
{
    ct->onCommand(0x0B, [this](const QByteArray &req) {
        return QList<QByteArray>{ct->reply(req, 0, hex("00 00 0F"))};
    });
    quint8 b0 = 0, b1 = 0;
    QCOMPARE(device->ReadFuses(b0, b1), kvnOK);
    QCOMPARE(b0, quint8(0x0F));
    QCOMPARE(b1, quint8(0x0F));
    // Each bank takes four frames: three writes to ec, with the middle one adding 10 hex, then a
    // read of ed. The low digit written to ec is the bank: 00, 10, 00 and then 01, 11, 01.
    QCOMPARE(commands(ct->written()),
             (QStringList{"0b 03 40 ec 00", "0b 03 40 ec 10", "0b 03 40 ec 00", "0b 03 30 ed 00", "0b 03 40 ec 01",
                          "0b 03 40 ec 11", "0b 03 40 ec 01", "0b 03 30 ed 00"}));

    ct->clearWritten();
    QCOMPARE(device->VerifyFuses(b0, b1), kvnOK);
    QCOMPARE(commands(ct->written()).mid(0, 5),
             (QStringList{"0b 03 40 ec 00", "0b 03 40 ec 80", "0b 03 40 ec 90", "0b 03 40 ec 00", "0b 03 30 ed 00"}));

    ct->clearWritten();
    // The four distinct arguments make their order on the wire visible: 1, 2, 3, 4 go out as 01 04
    // 02 03 in each 0e frame.
    QCOMPARE(device->WriteFuses(0xAA, 0xBB, 1, 2, 3, 4), kvnOK);
    const QStringList bank0{"0b 02 60 aa", "0b 01 28", "0e 04 01 04 02 03", "0b 01 a8", "0e 04 01 04 02 03",
                            "0b 01 e8", "0e 04 01 04 02 03", "0b 01 00"};
    const QStringList sent = commands(ct->written());
    QCOMPARE(sent.size(), 16);
    QCOMPARE(sent.mid(0, 8), bank0);
    QCOMPARE(sent.mid(8, 3), (QStringList{"0b 02 60 bb", "0b 01 29", "0e 04 01 04 02 03"}));
    // The second bank repeats the eight-frame pattern, so index 11 matches bank0[3] and index 13
    // matches bank0[5], each with the lowest bit set: a8 becomes a9, e8 becomes e9.
    QCOMPARE(sent[11], QStringLiteral("0b 01 a9"));
    QCOMPARE(sent[13], QStringLiteral("0b 01 e9"));
}

void TstTpx310::pramAccess()
{
    ct->onCommand(0x0B, [this](const QByteArray &req) {
        const quint8 reg = quint8(req[5]);
        return QList<QByteArray>{ct->reply(req, 0, QByteArray("\0\0", 2) + char(reg == 0xCC ? 0x34 : 0x12))};
    });
    int data = 0;
    // The address is split: 0x45 goes to ce, and the upper part 3, doubled to p = 6 with bit 0
    // set, goes to cf as 07. The data comes back low byte first, cc before cd.
    QCOMPARE(device->ReadPRAM(0x345, data), kvnOK); // p = 6
    QCOMPARE(data, 0x1234);
    QCOMPARE(commands(ct->written()), (QStringList{"0b 03 40 cf 01", "0b 03 40 ce 45", "0b 03 40 cf 07",
                                                   "0b 03 30 cc 00", "0b 03 30 cd 00"}));
    ct->clearWritten();
    // Here cf gets p + 1 = 03. After both data bytes are written, bit 2 is raised (07) and dropped
    // again (03).
    QCOMPARE(device->WritePRAM(0x145, 0xBEEF), kvnOK); // p = 2
    QCOMPARE(commands(ct->written()), (QStringList{"0b 03 40 cf 01", "0b 03 40 ce 45", "0b 03 40 cf 03",
                                                   "0b 03 40 cc ef", "0b 03 40 cd be", "0b 03 40 cf 07",
                                                   "0b 03 40 cf 03"}));
    ct->clearWritten();
    TWordArray words;
    // Word i has i as its high byte and 0x80 + i as its low byte, so swapped or shifted bytes show
    // up: word 16 is 0x1090 and must be sent as 90 10.
    for (int i = 0; i < 20; ++i)
        words << quint16((i << 8) | (0x80 + i));
    QCOMPARE(device->FastWritePRAM(0x120, 20, words), kvnOK);
    const QList<QByteArray> w = ct->written();
    // The header carries 03 and 20 for address 0x120, then the count 20 as 14 00, low byte first.
    // The 40 data bytes follow as one report of 32 and one of 8.
    QCOMPARE(commands(w).value(0), QStringLiteral("0b 05 b0 03 20 14 00"));
    QCOMPARE(w.size(), 3);
    QCOMPARE(quint8(w[1][3]), quint8(32));
    QCOMPARE(quint8(w[1][4]), quint8(0x80));
    QCOMPARE(quint8(w[1][6]), quint8(0x81)); // word 1 low byte first
    QCOMPARE(quint8(w[1][7]), quint8(0x01));
    // Payload starts at index 4, so index 35 is the 32nd data byte: the high byte of word 15.
    QCOMPARE(quint8(w[1][35]), quint8(0x0F));
    QCOMPARE(commands(w).value(2), QStringLiteral("0b 08 90 10 91 11 92 12 93 13"));
    // Asking for 21 words when the array has 20 must return an error.
    QCOMPARE(device->FastWritePRAM(0x120, 21, words), TKvnResult(0x00FE));
}

void TstTpx310::fixedStreamSetup()
{
    QCOMPARE(device->StartStreaming(), kvnOK);
    const QList<QByteArray> w = ct->written();
    QCOMPARE(w.size(), 2);
    // The expected block is 32 bytes of FE with three exceptions, at offsets 0, 29 and 30. It is
    // compared with the payload of the second report, whose count byte 20 hex is that same 32.
    QByteArray setup(32, char(0xFE));
    setup[0] = 1;
    setup[29] = char(0xFF);
    setup[30] = 0;
    QCOMPARE(w[1].mid(2, 2), hex("0C 20"));
    QCOMPARE(w[1].mid(4, 32), setup);
    QVERIFY(tool->IsStreaming());
    QCOMPARE(device->StopStreaming(), kvnOK);
    QVERIFY(!tool->IsStreaming());
}

void TstTpx310::streamEventsAreRelayed()
{
    QList<int> sizes, ids, errors, missed;
    device->OnStreaming = [&](quint16 size, quint8 id, const quint8 *) { sizes << size; ids << id; };
    device->OnStreamingError = [&](quint16 code) { errors << code; };
    device->OnStreamingDataMissed = [&](quint8 id) { missed << id; };
    // Set before the reports below are built, because the relayed ids are expected to be 2.
    ct->ctId = 2;
    TKvnByteArray setup{};
    QCOMPARE(device->StartStreaming(4, setup), kvnOK);
    // Hands a report straight to the list as if it had just arrived, leaving out its first byte;
    // hence the pointer plus one and the size minus one.
    const auto feed = [this](const QByteArray &r) {
        list->CallOnDataEvent(list->HidDevices().Object[0], 0, reinterpret_cast<const quint8 *>(r.constData()) + 1,
                              quint16(r.size() - 1));
    };
    feed(ct->streamReport(0, 20, QByteArray(20, 'a')));
    // The counter jumps from 0 to 5, which must raise one missed-data event for the gap. The
    // report itself is still delivered, so two sizes are expected.
    feed(ct->streamReport(5, 20, QByteArray(20, 'a')));
    feed(ct->report(0x0E, 1, 0, hex("00 0F")));
    // The relayed size is 64, not the 20 data bytes put into each report.
    QCOMPARE(sizes, (QList<int>{64, 64}));
    QCOMPARE(ids, (QList<int>{2, 2}));
    QCOMPARE(missed, (QList<int>{2}));
    QCOMPARE(errors, (QList<int>{0x0F}));

    // Destroying the component detaches it from the tool.
    device.reset();
    // Counter 6 follows 5 without a gap, so the unchanged count of sizes comes from the detached
    // component alone.
    feed(ct->streamReport(6, 20, QByteArray(20, 'a')));
    QCOMPARE(sizes.size(), 2);
}

// Runs on a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstTpx310)
#include "tst_tpx310.moc"
