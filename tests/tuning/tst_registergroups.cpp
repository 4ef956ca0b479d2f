// Settings groups written to and read from the simulated controller, Apply through them,
// the one-shot control bits and the engineering page's memory access.

#include "DeviceRun.h"
#include "FrameEvaluator.h"
#include "RegisterGroups.h"
#include "SettingsImage.h"
#include "TuningRig.h"

#include <QtTest>

// Runs TRegisterGroups against a simulated controller and checks both ends: the registers the
// simulator holds and the commands sent on the way. init fills the settings model from the device
// and only then hooks the traffic log, so each slot starts with a model that matches the device
// and an empty log. Slots edit the model or poke the registers, call a write, read or Apply, and
// then compare. Failures are provoked by faults armed in the simulator or by refusing a chosen I2C
// read. The last slots repeat this with the stream running, where every transfer has to pause it.
class TstRegisterGroups : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void applyWritesEachTransferKind();
    void applyStopsAtTheFailingGroup();
    void oneShotBitsClearedEvenWhenTheWriteFails();
    void tableReadsShowDeviceValues();
    void directWriteEdges_data();
    void directWriteEdges();
    void indirectWriteEdges_data();
    void indirectWriteEdges();
    void memoryReads();
    void memoryInputChecks();
    void nonVolatileBlockAndAlpCompensation();
    void readsWhileStreaming_data();
    void readsWhileStreaming();
    void failedBlockWriteRestartsTheStream();

private:
    // The things the streaming test can read. pokePattern, readKind and deviceBytes each switch
    // over it, so a new kind needs a case in all three.
    enum TReadKind { rkComp, rkTThr, rkAtiC, rkALP, rkMM, rkIndMM };
    int commands(quint8 code) const;
    void pokePattern(TReadKind kind);
    bool readKind(TReadKind kind, QByteArray *got);
    QByteArray deviceBytes(TReadKind kind);
    bool startStream();

    // Declared in order of dependence: the run refers to objects of the rig, and the groups refer
    // to the run, the rig, the model and the evaluator. Reversing this order would leave
    // references to destroyed objects during destruction.
    std::unique_ptr<TuningRig> m_rig;
    std::unique_ptr<TDeviceRun> m_run;
    std::unique_ptr<TSettingsModel> m_model;
    std::unique_ptr<TFrameEvaluator> m_eval;
    std::unique_ptr<TRegisterGroups> m_groups;
    // The 64-byte reports sent since the log was last cleared. Byte 2 is the command code, byte 3
    // the length and the payload starts at byte 4.
    QList<QByteArray> m_sent;
    // Only messages of type aError are kept, so a test can ask for none or for exactly one.
    QStringList m_errors;
};

void TstRegisterGroups::init()
{
    m_rig = std::make_unique<TuningRig>();
    QVERIFY(m_rig->ok());
    QVERIFY(m_rig->powerUp());
    m_run = std::make_unique<TDeviceRun>(*m_rig->tool, *m_rig->device, m_rig->adr, m_rig->request);
    m_run->FPowerOn = true;
    m_model = std::make_unique<TSettingsModel>();
    m_model->LoadControlDefaults();
    m_eval = std::make_unique<TFrameEvaluator>();
    m_groups = std::make_unique<TRegisterGroups>(*m_run, m_rig->adr, *m_model, m_rig->request, *m_eval);
    // The model starts from what the controller holds.
    QVERIFY(m_run->ReadAllVol(false));
    // The long read is answered with streaming packets, which are handed to the run here; without
    // this handler FLongRead would never clear and the wait below would time out.
    m_rig->device->OnStreaming = [this](quint16 size, quint8, const quint8 *data) { m_run->TakeLongReadPacket(data, size); };
    QTRY_VERIFY_WITH_TIMEOUT(!m_run->FLongRead, 10000);
    // Takes the model's values from the image just read. Tests that expect only their own edits to
    // be pending depend on this.
    QVERIFY(SettingsImage::UpdateAllVol(*m_model, m_run->FAllNonVol.data(), 676, m_rig->adr));
    m_sent.clear();
    m_errors.clear();
    connect(m_run.get(), &TDeviceRun::message, m_run.get(), [this](const QString &text, TKvnItemType type) {
        if (type == aError)
            m_errors << text;
    });
    // Hooked after the set-up traffic, so the counts in the tests cover only what the test itself
    // causes. The report is copied, because the log outlives the call.
    m_rig->tool->OnSendCommands = [this](const TKvnByteArray &c) {
        m_sent.append(QByteArray(reinterpret_cast<const char *>(c.data()), 64));
    };
}

// Users go before what they use: the groups first, the rig last.
void TstRegisterGroups::cleanup()
{
    m_groups.reset();
    m_eval.reset();
    m_model.reset();
    m_run.reset();
    m_rig.reset();
}

int TstRegisterGroups::commands(quint8 code) const
{
    // Counts the logged reports by command code. Tests that care about a single step clear m_sent
    // just before it.
    return int(std::count_if(m_sent.begin(), m_sent.end(), [code](const QByteArray &r) { return quint8(r[2]) == code; }));
}

void TstRegisterGroups::applyWritesEachTransferKind()
{
    const TRegisterAddressTable &adr = m_rig->adr;
    // Thresholds: two register writes, then the window closes.
    QVERIFY(m_model->SetField(u"Thr.TouchSet", 77) == 77);
    // The set debounce sits in the upper four bits of its register, which is why the check below
    // shifts right by 4.
    QVERIFY(m_model->SetField(u"Thr.ProxDebounceSet", 9) == 9);
    // Compensation: one long write of 150 bytes.
    m_model->SetElement(TSettingsArray::Comp, 0, 0x21);
    // The first and the last element are edited, so a block that is shifted or cut short would
    // show at one of the ends.
    m_model->SetElement(TSettingsArray::Comp, 149, 0x5A);
    // ATI C: the global value, then the table.
    m_model->SetElement(TSettingsArray::AtiC, 150, 12);
    // Elements 0 to 149 are the table and element 150 is the global value. The table is signed: -5
    // travels as 256 - 5 = 251.
    m_model->SetElement(TSettingsArray::AtiC, 3, -5);
    QVERIFY(m_model->FThrSetupChanged() && m_model->FCompSetupChanged() && m_model->FAtiCSetupChanged());

    const TSettingsModel::TApplyResult r = m_model->Apply(*m_groups);
    QCOMPARE(int(r.Outcome), int(TSettingsModel::TApplyResult::Done));
    // After a full success nothing is pending any more; each group written has taken over its
    // values.
    QVERIFY(!m_model->AnyChanged());

    const QByteArray thr = m_rig->registers(adr.adr_SnapThreshold, 6);
    // The touch threshold is the fifth byte from the snap threshold on, hence index 4.
    QCOMPARE(quint8(thr[4]), quint8(77));
    QCOMPARE(quint8(m_rig->registers(adr.adr_ProxDebounce, 1)[0]) >> 4, 9);
    const QByteArray comp = m_rig->registers(adr.adr_ATICompensationStart, 150);
    QCOMPARE(quint8(comp[0]), quint8(0x21));
    QCOMPARE(quint8(comp[149]), quint8(0x5A));
    QCOMPARE(quint8(m_rig->registers(adr.adr_ATIC, 1)[0]), quint8(12));
    QCOMPARE(quint8(m_rig->registers(adr.adr_ATICAdjustStart + 3, 1)[0]), quint8(251));
    QCOMPARE(commands(0x1D), 2); // the two long writes' commits
    // The new thresholds decide the touch-strength scale.
    QCOMPARE(m_run->TSMax, FieldCodecs::TouchStrengthMax(m_model->Field(u"ATI.TargetTrackpad"), 77,
                                                         m_model->Field(u"Thr.TouchClear")));
}

void TstRegisterGroups::applyStopsAtTheFailingGroup()
{
    // Kept from before Apply, to prove at the end that the timing group was not written.
    const QByteArray timBefore = m_rig->registers(m_rig->adr.adr_ActiveModeReportRate, 2);
    // Adding 1 modulo 256 changes the value whatever the device held, and keeps it within a byte.
    m_model->SetField(u"Filter.XYBeta", (m_model->Field(u"Filter.XYBeta") + 1) % 256);
    m_model->SetElement(TSettingsArray::Comp, 5, (m_model->FCompValues()[5] + 1) % 256);
    m_model->SetField(u"Tim.ReportRateActive", m_model->Field(u"Tim.ReportRateActive") + 1);
    // The compensation's long write fails once.
    QVERIFY(m_rig->sim().control(QStringLiteral("fault error cmd=0x1D code=0x1D03 once")).startsWith("OK"));
    const TSettingsModel::TApplyResult r = m_model->Apply(*m_groups);
    QCOMPARE(int(r.Outcome), int(TSettingsModel::TApplyResult::Failed));
    QCOMPARE(r.Error, QStringLiteral("Error updating Compensation"));
    // Apply goes group by group and does not roll back: the filter group is already written and
    // clean, while the failing one and those after it stay pending.
    QVERIFY(!m_model->FFilterSetupChanged());
    QVERIFY(m_model->FCompSetupChanged());
    QVERIFY(m_model->FTimSetupChanged()); // never reached
    QCOMPARE(m_rig->registers(m_rig->adr.adr_ActiveModeReportRate, 2), timBefore);
}

void TstRegisterGroups::oneShotBitsClearedEvenWhenTheWriteFails()
{
    const TRegisterAddressTable &adr = m_rig->adr;
    m_model->SetCommandBit(*FieldCodecs::FindField(u"Control.Reseed"), true);
    m_model->SetCommandBit(*FieldCodecs::FindField(u"Control.AckReset"), true);
    // Command 0x0B is the plain register write, so this makes the very write that carries the
    // one-shot bits fail.
    QVERIFY(m_rig->sim().control(QStringLiteral("fault error cmd=0x0B code=0x0B03 once")).startsWith("OK"));
    QVERIFY(!m_groups->WriteSysControl(false));
    // 0xB8 covers bits 3, 4, 5 and 7 of the first control byte. If they survived a failed write,
    // the next write of this group would trigger the action again.
    QCOMPARE(m_model->FCurControlStates()[0] & 0xB8, 0);
    // The evaluator is told of the acknowledgement even though the write failed.
    QVERIFY(m_eval->AckReset);

    m_model->SetCommandBit(*FieldCodecs::FindField(u"Control.SoftwareReset"), true);
    QCOMPARE(m_model->FCurControlStates()[1] & 0x02, 0x02);
    // The fault was armed for one command only, so this write goes through; the bit is cleared
    // after a success too.
    QVERIFY(m_groups->WriteSysControl(false));
    QCOMPARE(m_model->FCurControlStates()[1] & 0x02, 0);
    Q_UNUSED(adr)
}

void TstRegisterGroups::tableReadsShowDeviceValues()
{
    const TRegisterAddressTable &adr = m_rig->adr;
    QByteArray values(150, 0);
    // The values fall from 200 to 51, so every element differs from its neighbours and both halves
    // of the signed range occur. 200 reads back as -56.
    for (int i = 0; i < 150; ++i)
        values[i] = char(200 - i);
    QString poke = QStringLiteral("write registers 0x%1").arg(adr.adr_TTAdjustStart, 0, 16);
    for (char c : values)
        poke += QStringLiteral(" 0x%1").arg(quint8(c), 0, 16);
    QVERIFY(m_rig->sim().control(poke).startsWith("OK"));
    QVERIFY(m_groups->ReadAllTThr());
    QCOMPARE(qint8(m_model->FPrevTThrValues()[0]), qint8(200));
    // A table read sets both the current and the previous values, so nothing counts as edited
    // afterwards.
    QCOMPARE(m_model->FTThrValues(), m_model->FPrevTThrValues());
    QVERIFY(!m_model->FTThrSetupChanged());
    // The 150 bytes come in five read commands.
    QCOMPARE(commands(0x12), 5);
}

void TstRegisterGroups::directWriteEdges_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("longWrite");
    QTest::newRow("single value") << 1 << false;
    // The two address bytes count towards the limit of 32: 30 + 2 just fits, while 31 + 2 = 33
    // needs a long write.
    QTest::newRow("30 values: one write of 32 bytes") << 30 << false;
    QTest::newRow("31 values: long write") << 31 << true;
}

void TstRegisterGroups::directWriteEdges()
{
    QFETCH(int, count);
    QFETCH(bool, longWrite);
    const quint16 address = m_rig->adr.adr_ATICompensationStart;
    QStringList values;
    for (int i = 0; i < count; ++i)
        values << QString::number(0x30 + i, 16);
    // The flag true makes both the address and the values hexadecimal, which is why the list is
    // built in base 16.
    QVERIFY(m_groups->WriteMM(QString::number(address, 16), true, values.join(',')));
    if (longWrite) {
        QCOMPARE(commands(0x1D), 1);
    } else {
        QCOMPARE(commands(0x1D), 0);
        const QByteArray write = *std::find_if(m_sent.begin(), m_sent.end(), [](const QByteArray &r) { return quint8(r[2]) == 0x0B; });
        // The length byte includes the two address bytes, so a single value gives 3.
        QCOMPARE(int(quint8(write[3])), count + 2);
    }
    // Either path must leave the same bytes in the registers.
    const QByteArray regs = m_rig->registers(address, count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(quint8(regs[i]), quint8(0x30 + i));
}

void TstRegisterGroups::indirectWriteEdges_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("longWrite");
    // An indirect write carries four bytes ahead of the data, two for the register and two for the
    // pointer, so 28 + 4 = 32 is the largest single write.
    QTest::newRow("28 values: one write of 32 bytes") << 28 << false;
    QTest::newRow("29 values: long write through the indirect register") << 29 << true;
}

void TstRegisterGroups::indirectWriteEdges()
{
    QFETCH(int, count);
    QFETCH(bool, longWrite);
    QStringList values;
    for (int i = 0; i < count; ++i)
        values << QString::number(i + 1);
    // The flag false means decimal for the address and the values; 1024 is 0x0400 and shows up as
    // the pointer bytes 04 00.
    QVERIFY(m_groups->WriteIndMM(QStringLiteral("1024"), false, values.join(',')));
    if (longWrite) {
        QCOMPARE(commands(0x1D), 1);
        const QByteArray commit = *std::find_if(m_sent.begin(), m_sent.end(), [](const QByteArray &r) { return quint8(r[2]) == 0x1D; });
        // The last of these bytes is the block length, which counts the two pointer bytes along
        // with the data: 29 + 2 = 31.
        QCOMPARE(commit.mid(4, 5), QByteArray("\x02\xF1\x00\x00", 4) + char(count + 2));
    } else {
        const QByteArray write = *std::find_if(m_sent.begin(), m_sent.end(), [](const QByteArray &r) { return quint8(r[2]) == 0x0B; });
        QCOMPARE(int(quint8(write[3])), 32);
        // The payload opens with the indirect register F1 00, followed by the pointer, high byte
        // first.
        QCOMPARE(write.mid(4, 4), QByteArray("\xF1\x00\x04\x00", 4));
    }
}

void TstRegisterGroups::memoryReads()
{
    const quint16 address = m_rig->adr.adr_SnapThreshold;
    const QByteArray regs = m_rig->registers(address, 3);
    QString data;
    // In hexadecimal mode the text comes back as two upper-case digits per byte, separated by
    // commas.
    QVERIFY(m_groups->ReadMM(QString::number(address, 16), true, QStringLiteral("3"), &data));
    QCOMPARE(data, QStringLiteral("%1,%2,%3")
                       .arg(quint8(regs[0]), 2, 16, QLatin1Char('0'))
                       .arg(quint8(regs[1]), 2, 16, QLatin1Char('0'))
                       .arg(quint8(regs[2]), 2, 16, QLatin1Char('0'))
                       .toUpper());
    // An empty count reads one byte, and in decimal mode the value has no leading zeros.
    QVERIFY(m_groups->ReadMM(QString::number(address), false, QString(), &data));
    QCOMPARE(data, QString::number(quint8(regs[0])));

    // Indirect: the flash as the controller sees it at 0x8000.
    const QByteArray flash = m_rig->sim().read(QStringLiteral("flash"), 0x8000, 40);
    // The flag makes the address hexadecimal but not the count: 40 here means forty bytes.
    QVERIFY(m_groups->ReadIndMM(QStringLiteral("8000"), true, QStringLiteral("40"), &data));
    QStringList expected;
    for (char c : flash)
        expected << QStringLiteral("%1").arg(quint8(c), 2, 16, QLatin1Char('0')).toUpper();
    QCOMPARE(data, expected.join(','));
}

void TstRegisterGroups::memoryInputChecks()
{
    QString data = QStringLiteral("unchanged");
    // Empty address: nothing happens, success.
    QVERIFY(m_groups->ReadMM(QString(), true, QStringLiteral("2"), &data));
    // An empty value list is accepted in the same way as an empty address, and sends nothing.
    QVERIFY(m_groups->WriteMM(QStringLiteral("10"), true, QString()));
    QCOMPARE(data, QStringLiteral("unchanged"));
    // Not a number: refused before anything is written.
    QVERIFY(!m_groups->WriteMM(QStringLiteral("zz"), true, QStringLiteral("1")));
    // One bad entry refuses the whole list, so the valid 1 before it is not written either.
    QVERIFY(!m_groups->WriteMM(QStringLiteral("10"), false, QStringLiteral("1,x")));
    // 256 does not fit in a byte and is refused instead of being cut to 0.
    QVERIFY(!m_groups->WriteIndMM(QStringLiteral("10"), false, QStringLiteral("256")));
    // Holds for all the calls above, the accepted empty ones included.
    QVERIFY(m_sent.isEmpty());
}

void TstRegisterGroups::nonVolatileBlockAndAlpCompensation()
{
    const TRegisterAddressTable &adr = m_rig->adr;
    // 506 bytes from the ATI C adjustments on, in one long write, then the window closes.
    TKvnByteArray image = m_run->FAllNonVol;
    // The image starts at the first system control register, so a register's place in it is its
    // address less that start.
    const int offset = adr.adr_ATICAdjustStart - adr.adr_SystemControl0;
    for (int i = 0; i < TRegisterAddressTable::NonVolBlockLength; ++i)
        image[size_t(offset + i)] = quint8(i * 7);
    // The whole image is passed with its length, and the method picks out the block itself. The
    // bytes i * 7 wrap at 256, so i = 37 gives 259 - 256 = 3.
    QVERIFY(m_groups->WriteAllNonVol(image.data(), 676));
    QCOMPARE(commands(0x1D), 1);
    // The last report is the closing of the window and not the block, so the order matters here.
    QVERIFY(m_sent.last().mid(4, 4) == QByteArray("\xEE\xEE\x00\x01", 4));
    const QByteArray written = m_rig->registers(adr.adr_ATICAdjustStart, 150);
    for (int i = 0; i < 150; ++i)
        QCOMPARE(quint8(written[i]), quint8(i * 7));
    // This length ends ten bytes into the block, so the write is refused instead of reading past
    // the end.
    QVERIFY(!m_groups->WriteAllNonVol(image.data(), offset + 10)); // an image too short

    // These values are unsigned: 250 travels as 0xFA and must come back as 250, not as -6.
    const QList<int> comp{1, 2, 3, 4, 5, 6, 7, 8, 9, 250};
    QVERIFY(m_groups->WriteAllALPComp(comp));
    QList<int> back;
    QVERIFY(m_groups->ReadAllALPComp(&back));
    QCOMPARE(back, comp);
    QCOMPARE(m_rig->registers(adr.adr_LPATICompensationStart, 10), QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09\xFA", 10));
    // Exactly ten values are expected; a list of three is refused.
    QVERIFY(!m_groups->WriteAllALPComp({1, 2, 3}));
}

// ---- Reads while the stream runs ----

void TstRegisterGroups::pokePattern(TReadKind kind)
{
    const TRegisterAddressTable &adr = m_rig->adr;
    // Fills a range with values rising by one from the seed, so a chunk that is lost, doubled or
    // misplaced shows in the comparison. Each table gets its own seed, so reading the wrong table
    // shows too.
    auto poke = [this](int address, int length, int seed) {
        QString command = QStringLiteral("write registers 0x%1").arg(address, 0, 16);
        for (int i = 0; i < length; ++i)
            command += QStringLiteral(" 0x%1").arg(quint8(seed + i), 0, 16);
        // Inside the lambda a failed QVERIFY returns only from the lambda. The test is marked as
        // failed but goes on.
        QVERIFY(m_rig->sim().control(command).startsWith("OK"));
    };
    switch (kind) {
    case rkComp:
    case rkMM:
        poke(adr.adr_ATICompensationStart, 150, 0x41);
        break;
    case rkTThr:
        poke(adr.adr_TTAdjustStart, 150, 0x52);
        break;
    case rkAtiC:
        poke(adr.adr_ATICAdjustStart, 150, 0x63);
        poke(adr.adr_ATIC, 1, 0x2C);
        break;
    case rkALP:
        poke(adr.adr_LPATICompensationStart, 10, 0x74);
        break;
    case rkIndMM:
        break; // the flash as it is
    }
}

// What a read of this kind should yield, fetched through the simulator and so independent of the
// code under test.
QByteArray TstRegisterGroups::deviceBytes(TReadKind kind)
{
    const TRegisterAddressTable &adr = m_rig->adr;
    switch (kind) {
    case rkComp:
        return m_rig->registers(adr.adr_ATICompensationStart, 150);
    case rkTThr:
        return m_rig->registers(adr.adr_TTAdjustStart, 150);
    case rkAtiC:
        // The table comes first and the global value last, matching elements 0 to 149 and 150 of
        // the model.
        return m_rig->registers(adr.adr_ATICAdjustStart, 150) + m_rig->registers(adr.adr_ATIC, 1);
    case rkALP:
        return m_rig->registers(adr.adr_LPATICompensationStart, 10);
    case rkMM:
        return m_rig->registers(adr.adr_ATICompensationStart, 20);
    case rkIndMM:
        return m_rig->sim().read(QStringLiteral("flash"), 0x8000, 40);
    }
    return {};
}

// Brings every kind of read to plain bytes for comparison with deviceBytes. For the kinds that
// return data to the caller, the word "unchanged" stands for an output that the read did not
// touch.
bool TstRegisterGroups::readKind(TReadKind kind, QByteArray *got)
{
    // Takes the previous values, which hold the device's side, since the current ones may carry
    // edits. The cast turns signed entries back into register bytes, -5 into 251.
    auto fromModel = [this, got](TSettingsArray a) {
        got->clear();
        for (int v : m_model->Previous(a))
            got->append(char(v));
    };
    auto fromText = [got](const QString &text) {
        got->clear();
        for (const QString &part : text.split(QLatin1Char(',')))
            got->append(char(part.toInt(nullptr, 16)));
    };
    QString data = QStringLiteral("unchanged");
    bool ok = false;
    switch (kind) {
    case rkComp:
        ok = m_groups->ReadAllComp();
        fromModel(TSettingsArray::Comp);
        break;
    case rkTThr:
        ok = m_groups->ReadAllTThr();
        fromModel(TSettingsArray::TThr);
        break;
    case rkAtiC:
        ok = m_groups->ReadAllATIC();
        fromModel(TSettingsArray::AtiC);
        break;
    case rkALP: {
        // A lone -1 cannot come from a register byte, so it marks a list the read left alone.
        QList<int> values{-1};
        ok = m_groups->ReadAllALPComp(&values);
        got->clear();
        for (int v : values)
            got->append(char(v));
        if (values == QList<int>{-1})
            *got = "unchanged";
        break;
    }
    case rkMM:
        ok = m_groups->ReadMM(QString::number(m_rig->adr.adr_ATICompensationStart, 16), true, QStringLiteral("20"), &data);
        break;
    case rkIndMM:
        ok = m_groups->ReadIndMM(QStringLiteral("8000"), true, QStringLiteral("40"), &data);
        break;
    }
    if (kind == rkMM || kind == rkIndMM) {
        if (data == QLatin1String("unchanged"))
            *got = "unchanged";
        else
            fromText(data);
    }
    return ok;
}

// Succeeds only if the run reports a restart and the CT itself is streaming, so that a later check
// for a stopped stream means something.
bool TstRegisterGroups::startStream()
{
    m_run->FIsStreaming = true;
    return m_run->RestartStreaming() && m_rig->ctStreaming();
}

void TstRegisterGroups::readsWhileStreaming_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("failAt"); // the I2CRead the CT refuses; 0: none
    QTest::addColumn<int>("reads");  // I2CReads of the whole read
    // 150 bytes take five reads, and failAt counts these from 1.
    QTest::newRow("compensation") << int(rkComp) << 0 << 5;
    QTest::newRow("compensation, third chunk refused") << int(rkComp) << 3 << 5;
    QTest::newRow("touch thresholds, first chunk refused") << int(rkTThr) << 1 << 5;
    // One read for the global value and five for the table make six. The global value goes first,
    // so failAt 1 hits it and failAt 2 the first chunk of the table.
    QTest::newRow("ATI C: one pause around both reads") << int(rkAtiC) << 0 << 6;
    QTest::newRow("ATI C, global value refused") << int(rkAtiC) << 1 << 6;
    QTest::newRow("ATI C, table refused after the global value") << int(rkAtiC) << 2 << 6;
    QTest::newRow("ATI C, last chunk refused") << int(rkAtiC) << 6 << 6;
    QTest::newRow("ALP compensation refused") << int(rkALP) << 1 << 1;
    QTest::newRow("memory map") << int(rkMM) << 0 << 1;
    QTest::newRow("memory map refused") << int(rkMM) << 1 << 1;
    // Forty bytes need two reads, so the second can fail when the first has already delivered
    // data.
    QTest::newRow("indirect: one pause around pointer and data") << int(rkIndMM) << 0 << 2;
    QTest::newRow("indirect, second chunk refused") << int(rkIndMM) << 2 << 2;
}

void TstRegisterGroups::readsWhileStreaming()
{
    QFETCH(int, kind);
    QFETCH(int, failAt);
    QFETCH(int, reads);
    const auto k = TReadKind(kind);
    // Poked before the stream starts and before the log is cleared, so it affects neither.
    pokePattern(k);
    // Edits not yet applied.
    m_model->SetElement(TSettingsArray::Comp, 3, 0x11);
    // Pending edits make current and previous values differ, so a failed read that overwrote
    // either would be noticed.
    m_model->SetElement(TSettingsArray::TThr, 4, -3);
    m_model->SetElement(TSettingsArray::AtiC, 5, 9);
    m_model->SetElement(TSettingsArray::AtiC, 150, 7);
    const QList<TSettingsArray> tables{TSettingsArray::Comp, TSettingsArray::TThr, TSettingsArray::AtiC};
    QList<QVector<int>> before;
    for (TSettingsArray a : tables)
        before << m_model->Current(a) << m_model->Previous(a);
    QVERIFY(startStream());
    // The commands that started the stream must not count as a restart below.
    m_sent.clear();

    m_rig->refuseI2CRead(failAt);
    QByteArray got;
    const bool ok = readKind(k, &got);
    // Disarmed at once, so that the second read further down is not refused as well.
    m_rig->refuseI2CRead(0);
    // The refused read is in the log too, and nothing may follow it: failAt 3 means exactly three
    // reads.
    QCOMPARE(commands(0x12), failAt ? failAt : reads);
    if (!failAt) {
        QVERIFY(ok);
        QCOMPARE(got, deviceBytes(k));
        QCOMPARE(m_errors, QStringList());
        // Paused once, restarted once (the stream length goes first at every start).
        QCOMPARE(commands(0x0D), 1);
        QCOMPARE(commands(0x14), 1);
        QVERIFY(!m_run->FIsPaused);
        QVERIFY(m_rig->ctStreaming());
        return;
    }
    QVERIFY(!ok);
    // One failure gives one message, even when the read consists of several steps.
    QCOMPARE(m_errors.size(), 1);
    QList<QVector<int>> after;
    for (TSettingsArray a : tables)
        after << m_model->Current(a) << m_model->Previous(a);
    // A read takes effect as a whole or not at all. When the third chunk is refused, the two
    // already received must not reach the model, and neither may an ATI C global value whose table
    // failed.
    QCOMPARE(after, before);
    if (k == rkALP || k == rkMM || k == rkIndMM)
        QCOMPARE(got, QByteArray("unchanged"));
    // The stream is left stopped, and the run says so: Resume brings it back.
    QCOMPARE(commands(0x14), 0);
    QVERIFY(!m_rig->ctStreaming());
    // Both flags matter: streaming is still wanted, but it is paused. A later read uses this to
    // tell that the pause is not its own.
    QVERIFY(m_run->FIsStreaming && m_run->FIsPaused);

    // The next read reads, and leaves the pause to the engineer.
    m_sent.clear();
    m_errors.clear();
    QVERIFY(readKind(k, &got));
    QCOMPARE(got, deviceBytes(k));
    QCOMPARE(m_errors, QStringList());
    // The read found the stream paused, so it neither pauses nor restarts it.
    QCOMPARE(commands(0x0D) + commands(0x14), 0);
    // The pause has to be lifted by hand before the restart, as the read above left it in place.
    m_run->FIsPaused = false;
    QVERIFY(m_run->RestartStreaming());
    QVERIFY(m_rig->ctStreaming());
}

void TstRegisterGroups::failedBlockWriteRestartsTheStream()
{
    QVERIFY(startStream());
    m_model->SetElement(TSettingsArray::Comp, 5, (m_model->FCompValues()[5] + 1) % 256);
    // Command 0x1D commits the long write, so the failure comes after the stream has been paused.
    QVERIFY(m_rig->sim().control(QStringLiteral("fault error cmd=0x1D code=0x1D03 once")).startsWith("OK"));
    m_sent.clear();
    const TSettingsModel::TApplyResult r = m_model->Apply(*m_groups);
    QCOMPARE(int(r.Outcome), int(TSettingsModel::TApplyResult::Failed));
    QCOMPARE(commands(0x0D), 1);
    // Unlike a refused read, a failed block write starts the stream again and leaves no pause
    // behind.
    QCOMPARE(commands(0x14), 1);
    QVERIFY(m_rig->ctStreaming());
    QVERIFY(!m_run->FIsPaused);
}

// Creates an application without a user interface, which still provides the event loop that the
// wait in init needs.
QTEST_GUILESS_MAIN(TstRegisterGroups)
#include "tst_registergroups.moc"
