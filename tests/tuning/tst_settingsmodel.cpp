// The settings model: change flags, Apply order and its stop at the first failure, Undo,
// the re-baseline after a read, WriteAllSettings and the settings image mapping.

#include "Dialogs.h"
#include "RegisterAddresses.h"
#include "SettingsImage.h"
#include "SettingsModel.h"
#include "StreamRequest.h"

#include <QSignalSpy>
#include <QtTest>

using A = TSettingsArray;
using G = TSettingsGroup;

// Lets a QVariant carry the group, which changeFlags needs to read it back from a recorded signal
// with value<G>(). The macro has to stand at global scope, before the first use of the type in a
// QVariant.
Q_DECLARE_METATYPE(TSettingsGroup)

namespace {

// Records every call; the write of one named group fails.
class FakeWriter : public ISettingsWriter
{
public:
    // Names in call order. Tests that run Apply twice clear it in between, so the second list
    // shows only the second run.
    QStringList calls;
    // Compared with the whole recorded name, so failing the system control write takes
    // "WriteSysControl(true)", argument included. While it is empty every write succeeds, because
    // no recorded name is empty.
    QString failing;
    bool powered = true;
    quint16 streamWord = 0;
    // Stays at -1 until VoltageComboChange is called, so choice 0 can be told from no call.
    int voltage = -1;
    QList<G> applied;
    int channelGroupsDone = 0;

    bool PowerOn() const override { return powered; }
    // The word is stored before the result is decided, so it is there even when the call is set to
    // fail.
    bool ApplyStreamSetup(quint16 s) override
    {
        streamWord = s;
        return call("ApplyStreamSetup");
    }
    // Returns nothing, so it cannot fail; it logs its name directly instead of going through
    // call().
    void VoltageComboChange(int choice) override
    {
        voltage = choice;
        calls << "VoltageComboChange";
    }
    bool WriteAllATI() override { return call("WriteAllATI"); }
    bool WriteAllFilters() override { return call("WriteAllFilters"); }
    bool WriteAllXY() override { return call("WriteAllXY"); }
    bool WriteAllCh() override { return call("WriteAllCh"); }
    bool WriteAllAcCh() override { return call("WriteAllAcCh"); }
    bool WriteAllSnapCh() override { return call("WriteAllSnapCh"); }
    bool WriteAllComp() override { return call("WriteAllComp"); }
    bool WriteAllTThr() override { return call("WriteAllTThr"); }
    bool WriteAllATIC() override { return call("WriteAllATIC"); }
    bool WriteAllHW() override { return call("WriteAllHW"); }
    bool WriteAllThr() override { return call("WriteAllThr"); }
    bool WriteAllTim() override { return call("WriteAllTim"); }
    bool WriteAllGestures() override { return call("WriteAllGestures"); }
    // The argument becomes part of the logged name, so the expected lists also check which mode
    // was asked for.
    bool WriteSysControl(bool mode) override { return call(mode ? "WriteSysControl(true)" : "WriteSysControl(false)"); }
    bool WriteConfSettings() override { return call("WriteConfSettings"); }
    // Kept out of calls, so that list holds writes alone and applied can be compared separately.
    // SetupChecks shows up here although it has no write.
    void GroupApplied(G g) override { applied << g; }
    void ChannelGroupsApplied() override { ++channelGroupsDone; }

private:
    // Logs first and decides the result afterwards, so a failing write is still the last entry of
    // calls. applyStopsAtFirstFailure relies on this to show that nothing was tried after it.
    bool call(const QString &name)
    {
        calls << name;
        return name != failing;
    }
};

// One element per group whose change marks it, and the write Apply calls for it.
struct GroupCase
{
    const char *tag;
    G group;
    // SysControl and ConfControl both name the Control array; elements 0 and 3 tell them apart.
    A array;
    int element;
    // Must differ from 0, the baseline of a new model, or setting it would not mark the group.
    int value;
    // Null for the setup checks, which have no controller write. It must match the name FakeWriter
    // logs, as it is also used as the failing name.
    const char *write;
};

// One row for each group, in the order Apply writes them. A new group needs a row here: applyOrder
// expects as many changed groups as SettingsGroupCount after going through this table. Elements
// such as Comp 149 and AtiC 150 are the last of their arrays, so the far end is covered as well.
const GroupCase Cases[] = {
    {"stream", G::StreamSetup, A::Setup, 0, 63, "ApplyStreamSetup"},
    {"setup checks", G::SetupChecks, A::SetupChecks, 5, 1, nullptr},
    {"ATI", G::ATI, A::ATI, 12, 9, "WriteAllATI"},
    {"filters", G::Filters, A::Filter, 6, 4, "WriteAllFilters"},
    {"XY", G::XY, A::XY, 2, 17, "WriteAllXY"},
    {"channel setup", G::Ch, A::Ch, 3, 5, "WriteAllCh"},
    {"active channels", G::AcCh, A::AcCh, 7, 0x10, "WriteAllAcCh"},
    {"snap channels", G::SnapCh, A::SnapCh, 0, 0x02, "WriteAllSnapCh"},
    {"compensation", G::Comp, A::Comp, 149, 77, "WriteAllComp"},
    {"touch thresholds", G::TThr, A::TThr, 0, -5, "WriteAllTThr"},
    {"ATI C", G::AtiC, A::AtiC, 150, 12, "WriteAllATIC"},
    {"hardware", G::HW, A::HW, 3, 0xC0, "WriteAllHW"},
    {"thresholds", G::Thr, A::Thr, 4, 30, "WriteAllThr"},
    {"timings", G::Tim, A::Tim, 16, 20, "WriteAllTim"},
    {"gestures", G::Gestures, A::Gesture, 16, 23, "WriteAllGestures"},
    {"system control", G::SysControl, A::Control, 0, 2, "WriteSysControl(true)"},
    {"configuration", G::ConfControl, A::Control, 3, 0x81, "WriteConfSettings"},
};

// Linear search by group; the reference points into the static table, so it stays valid for the
// whole run.
const GroupCase &caseOf(G g)
{
    for (const GroupCase &c : Cases)
        if (c.group == g)
            return c;
    // Gives the function a return on every path. A group without a row would be treated as the
    // stream setup.
    return Cases[0];
}

// Marks one group by setting its table element. This works on a model whose baseline for that
// element differs from the table value, such as a new, zeroed one.
void change(TSettingsModel &m, G g)
{
    const GroupCase &c = caseOf(g);
    m.SetElement(c.array, c.element, c.value);
}

// Walks the groups by number, so the result is in enum order whatever the order of the edits.
// Expected lists have to be written in that order: undo() edits Thr, Filter, Comp and expects
// Filters, Comp, Thr.
QList<G> changedGroups(const TSettingsModel &m)
{
    QList<G> out;
    for (int g = 0; g < SettingsGroupCount; ++g)
        if (m.IsChanged(G(g)))
            out << G(g);
    return out;
}

// A compact layout inside the 676-byte image; 0x10C1..0x10C7 belong to no group.
TRegisterAddressTable addresses()
{
    TRegisterAddressTable a;
    // The four control bytes come from two registers: elements 0 and 1 from here, 2 and 3 from
    // adr_ConfigSettings0.
    a.adr_SystemControl0 = 0x1000;
    a.adr_ConfigSettings0 = 0x1002;
    // Thresholds are split too: elements 0 to 5 start here and end at 0x1009, elements 6 and 7
    // start at adr_ProxDebounce.
    a.adr_SnapThreshold = 0x1004;
    a.adr_ProxDebounce = 0x100A;
    // ATI element 11 falls on 0x1017 and element 12 has its own register, adr_SuspectDecrThreshold
    // at 0x1018.
    a.adr_LPATIC = 0x100C;
    a.adr_SuspectDecrThreshold = 0x1018;
    a.adr_ActiveModeReportRate = 0x1019;
    a.adr_FilterSettings0 = 0x102A;
    a.adr_XYConfig0 = 0x1033;
    a.adr_HardwareSettings0 = 0x1040;
    a.adr_GestureParameterStart = 0x1047;
    a.adr_TotalRxs = 0x1060;
    a.adr_ActiveChannelStart = 0x1082;
    a.adr_SnapEnabledChannelStart = 0x10A0;
    // Supplies element 150 of the AtiC array; elements 0 to 149 come from adr_ATICAdjustStart,
    // after the gap.
    a.adr_ATIC = 0x10BE;
    a.adr_CustomerSettingsVersion = 0x10BF;
    a.adr_ATICAdjustStart = 0x10C8;
    a.adr_ATICompensationStart = 0x115E;
    // The last block: 150 bytes from 0x11F4 end at 0x1289, offset 649, which is inside the 676
    // bytes.
    a.adr_TTAdjustStart = 0x11F4;
    return a;
}

} // namespace

// Each test builds its own model and writer, so the scripted dialogs are the only state the tests
// share. Qt Test runs a _data slot first and then the slot of the same name once per row.
class TestSettingsModel : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void startsZeroedAndUnchanged();
    void changeFlags_data();
    void changeFlags();
    void pendingSignal();
    void fieldEditsRebuildTheByte();
    void signedTablesCompareTheWrittenByte();
    void deviceValuesAreNotEdits();
    void commandBits();
    void applyOrder();
    void applyWritesOnlyChangedGroups();
    void applyStopsAtFirstFailure_data();
    void applyStopsAtFirstFailure();
    void applyRetriesTheRest();
    void applyWithoutPower();
    void applyTrackpadTarget();
    void writeAllSettings();
    void baselineQuestionOnStream_data();
    void baselineQuestionOnStream();
    void baselineQuestionOnSetupChecks_data();
    void baselineQuestionOnSetupChecks();
    void barGraphLimits_data();
    void barGraphLimits();
    void voltageChange();
    void undo();
    void undoControlBytesTogether();
    void resetDefault();
    void controlDefaults();
    void gestureDemoSets_data();
    void gestureDemoSets();
    void imageToGroups();
    void imageRoundTrip();
    void imageOutsideIsRefused();

private:
    // Answers are queued here before Apply, and the questions asked are read back afterwards. A
    // ScopedDialogs object puts it in use for the length of one test.
    ScriptedDialogs m_dialogs;
};

// Qt Test calls this after each test and each data row, so a dialog violation is reported against
// the row that caused it. The clearing matters because the baseline tests compare the complete
// list of questions asked, and one left from an earlier row would break that.
void TestSettingsModel::cleanup()
{
    QVERIFY2(m_dialogs.violations().isEmpty(), qPrintable(m_dialogs.violations().join('\n')));
    m_dialogs.clear();
}

void TestSettingsModel::startsZeroedAndUnchanged()
{
    TSettingsModel m;
    for (int a = 0; a < SettingsArrayCount; ++a) {
        QCOMPARE(m.Current(A(a)).size(), SettingsLayout::length(A(a)));
        QVERIFY(std::all_of(m.Current(A(a)).begin(), m.Current(A(a)).end(), [](int v) { return v == 0; }));
        // Equal arrays are what makes a new model count as unchanged.
        QCOMPARE(m.Previous(A(a)), m.Current(A(a)));
    }
    QVERIFY(!m.AnyChanged());
    // The target in force starts at 500 although the ATI array holds zeros, so at this point it
    // does not follow from the array.
    QCOMPARE(m.FTrackpadTarget, 500);
}

void TestSettingsModel::changeFlags_data()
{
    QTest::addColumn<int>("index");
    // The row carries an index into Cases rather than the struct, since int needs no metatype
    // declaration.
    for (int i = 0; i < int(std::size(Cases)); ++i)
        QTest::newRow(Cases[i].tag) << i;
}

void TestSettingsModel::changeFlags()
{
    QFETCH(int, index);
    const GroupCase &c = Cases[index];
    TSettingsModel m;
    QSignalSpy spy(&m, &TSettingsModel::groupChanged);
    m.SetElement(c.array, c.element, c.value);
    // Exactly this group may be marked. For the two control rows this also shows that an edit of
    // one half of the shared array leaves the other half unmarked.
    QCOMPARE(changedGroups(m), QList<G>{c.group});
    // A lower bound, not an exact count: one edit may announce more than one group when groups
    // share an array.
    QVERIFY(spy.count() >= 1);
    // For the shared Control array the last signal names ConfControl even when element 0, a
    // SysControl byte, was edited.
    QCOMPARE(spy.last().at(0).value<G>(), SettingsLayout::arrayOf(c.group) == A::Control ? G::ConfControl : c.group);

    // Changing it back clears the flag.
    m.SetElement(c.array, c.element, 0);
    // The flag follows from comparing the value with the baseline; it is not latched by the first
    // edit.
    QVERIFY(!m.AnyChanged());
}

// The signal reports the change between nothing pending and something pending, not each edit. The
// second edit is therefore silent, and so is taking back one of two changes.
void TestSettingsModel::pendingSignal()
{
    TSettingsModel m;
    QSignalSpy spy(&m, &TSettingsModel::pendingChanged);
    m.SetField(u"Thr.TouchSet", 40);
    m.SetField(u"Tim.RDYTimeout", 10);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    m.SetField(u"Thr.TouchSet", 0); // clamped to 1, still changed
    QCOMPARE(m.Field(u"Thr.TouchSet"), 1);
    m.SetField(u"Tim.RDYTimeout", 0);
    // Tim is back at its baseline but Thr is not, so something is still pending and no second
    // signal is due.
    QCOMPARE(spy.count(), 1);
    QVERIFY(m.FThrSetupChanged());
    QVERIFY(!m.FTimSetupChanged());
}

void TestSettingsModel::fieldEditsRebuildTheByte()
{
    TSettingsModel m;
    QVector<int> hw(7, 0);
    hw[1] = 0x80 | 0x10; // bit 7 has no control
    QVector<int> xy(13, 0);
    xy[12] = 0x5A; // no control at all
    // Sets current and previous values alike, so bits without a control are present and still
    // nothing counts as changed.
    m.SetFromDevice(A::HW, hw);
    m.SetFromDevice(A::XY, xy);
    QVERIFY(!m.AnyChanged());

    m.SetField(u"HW.DeadTime", 1);
    // The byte was 0x90. Rebuilding it from its controls keeps 0x10, adds 0x02 for the dead time
    // and drops 0x80, which no control represents.
    QCOMPARE(m.FHWValues()[1], 0x12);
    QCOMPARE(m.WriteBytes(A::HW).at(1), char(0x12));
    QVERIFY(m.FHWSetupChanged());

    m.SetField(u"XY.FlipY", 1);
    // FlipY sits in byte 0. Byte 12 has no control to rebuild it from, so it keeps the value read.
    QCOMPARE(m.FXYValues()[12], 0x5A);
    QCOMPARE(m.FXYValues()[0], 0x02);

    // A field the variant does not have is refused.
    QCOMPARE(m.SetField(u"Gesture.HoldScrollXNeg", 1), -1);
    QVERIFY(!m.FGestureSetupChanged());
    TSettingsVariant marlowe;
    marlowe.Marlowe = true;
    // The variant decides which fields exist, so the same call succeeds from here on and sets bit
    // 0x04 of byte 24.
    m.SetVariant(marlowe);
    QCOMPARE(m.SetField(u"Gesture.HoldScrollXNeg", 1), 1);
    QCOMPARE(m.FGestureValues()[24], 0x04);
}

void TestSettingsModel::signedTablesCompareTheWrittenByte()
{
    TSettingsModel m;
    QVector<int> thr(150, 24);
    thr[3] = 200;
    m.SetFromDevice(A::TThr, thr);
    // The byte 200 is held as 200 - 256 = -56, in the current and the previous array alike. If
    // only one were converted, the cell would look edited straight after a read.
    QCOMPARE(m.FTThrValues()[3], -56);
    QCOMPARE(m.FPrevTThrValues()[3], -56);
    QCOMPARE(quint8(m.WriteBytes(A::TThr).at(3)), quint8(200));

    // Another cell changed and back: the read value does not count as a change.
    m.SetElement(A::TThr, 10, 5);
    m.SetElement(A::TThr, 10, 24);
    QVERIFY(!m.FTThrSetupChanged());

    // A value typed as 200 is the same byte as -56.
    m.SetElement(A::TThr, 3, 200);
    // Both forms are reduced to the same signed value before comparing, so no change is reported.
    QVERIFY(!m.FTThrSetupChanged());

    // "-5" in three cells is written as 251.
    for (int i : {0, 1, 2})
        m.SetElement(A::TThr, i, -5);
    QVERIFY(m.FTThrSetupChanged());
    for (int i : {0, 1, 2})
        QCOMPARE(quint8(m.WriteBytes(A::TThr).at(i)), quint8(251));
}

void TestSettingsModel::deviceValuesAreNotEdits()
{
    TSettingsModel m;
    // An unsaved edit that the following read must replace, along with its change flag.
    m.SetField(u"ATI.TargetTrackpad", 700);
    QVERIFY(m.FATISetupChanged());
    QVector<int> ati(13, 0);
    ati[1] = 3;
    // The target spans two bytes, high byte first: 3 * 256 + 32 = 800.
    ati[2] = 32; // 800
    QSignalSpy target(&m, &TSettingsModel::trackpadTargetChanged);
    m.SetFromDevice(A::ATI, ati);
    QVERIFY(!m.AnyChanged());
    QCOMPARE(m.FATIValues(), ati);
    QCOMPARE(m.FPrevATIValues(), ati);
    // A read puts the target in force at once, whereas an edit has to wait for a successful Apply.
    QCOMPARE(m.FTrackpadTarget, 800);
    QCOMPARE(target.count(), 1);

    // Showing an array (the Set operation) marks it when it differs from the device's.
    ati[12] = 1;
    // Replaces the current values only. The baseline keeps 0 in element 12, so the group is
    // marked.
    m.SetArray(A::ATI, ati);
    QVERIFY(m.FATISetupChanged());
}

void TestSettingsModel::commandBits()
{
    TSettingsModel m;
    m.SetField(u"Control.Mode", 3);
    const TFieldDef &redo = *FieldCodecs::FindField(u"Control.RedoATI");
    const TFieldDef &suspend = *FieldCodecs::FindField(u"Control.Suspend");
    const TFieldDef &reset = *FieldCodecs::FindField(u"Control.SoftwareReset");
    // Command fields are refused by SetField and go through SetCommandBit, which keeps a command
    // from being treated as a pending setting.
    QCOMPARE(m.SetField(redo, 1), -1); // not an edit
    m.SetCommandBit(redo, true);
    m.SetCommandBit(suspend, true);
    m.SetCommandBit(reset, true);
    // Redo ATI is bit 0x20, next to mode 3 in the low bits of the same byte.
    QCOMPARE(m.FCurControlStates()[0], 0x20 | 3);
    // Suspend is bit 0x01 and software reset bit 0x02, which is why 0x01 is left after the
    // one-shot bits are cleared.
    QCOMPARE(m.FCurControlStates()[1], 0x03);
    QVERIFY(m.FSysControlChecksChanged()); // the mode edit only
    QVERIFY(!m.FCofControlChecksChanged());

    m.ClearOneShotBits();
    QCOMPARE(m.FCurControlStates()[0], 3);
    QCOMPARE(m.FCurControlStates()[1], 0x01); // suspend stays until wake
    // Clearing the one-shot bits does not move the baseline. The mode edit has not been applied,
    // so the previous byte is still 0.
    QCOMPARE(m.FPrevControlStates()[0], 0);

    // A later edit of the control group keeps the suspend bit.
    m.SetField(u"Control.EventProx", 1);
    QCOMPARE(m.FCurControlStates()[1], 0x01);
    QCOMPARE(m.FCurControlStates()[3], 0x80);
}

void TestSettingsModel::applyOrder()
{
    TSettingsModel m;
    for (const GroupCase &c : Cases)
        change(m, c.group);
    // Proves that the table covers every group, without which the order check below would be
    // incomplete.
    QCOMPARE(changedGroups(m).size(), SettingsGroupCount);
    FakeWriter w;
    QSignalSpy changeText(&m, &TSettingsModel::changeText);
    QSignalSpy pending(&m, &TSettingsModel::pendingChanged);
    const auto r = m.Apply(w);
    QCOMPARE(r.Outcome, TSettingsModel::TApplyResult::Done);
    // Sixteen writes for seventeen groups: the setup checks are applied on the host and add no
    // call.
    const QStringList expected{
        "ApplyStreamSetup", "WriteAllATI",    "WriteAllFilters", "WriteAllXY",       "WriteAllCh",
        "WriteAllAcCh",     "WriteAllSnapCh", "WriteAllComp",    "WriteAllTThr",     "WriteAllATIC",
        "WriteAllHW",       "WriteAllThr",    "WriteAllTim",     "WriteAllGestures", "WriteSysControl(true)",
        "WriteConfSettings"};
    QCOMPARE(w.calls, expected);
    QCOMPARE(w.streamWord, quint16(63));
    // Called once per Apply, not once for each channel group.
    QCOMPARE(w.channelGroupsDone, 1);
    QCOMPARE(w.applied.size(), SettingsGroupCount);
    QVERIFY(!m.AnyChanged());
    // Every group succeeded, so each array has become its own baseline.
    for (int a = 0; a < SettingsArrayCount; ++a)
        QCOMPARE(m.Previous(A(a)), m.Current(A(a)));
    QCOMPARE(changeText.count(), 1);
    QCOMPARE(changeText.at(0).at(0).toString(), QString("Settings updated to device"));
    // Re-baselining group by group must not signal each step; one false at the end is enough.
    QCOMPARE(pending.count(), 1);
    QCOMPARE(pending.at(0).at(0).toBool(), false);
}

void TestSettingsModel::applyWritesOnlyChangedGroups()
{
    TSettingsModel m;
    // Edited in reverse on purpose: the writes still come out in the fixed order, filters before
    // gestures.
    change(m, G::Gestures);
    change(m, G::Filters);
    FakeWriter w;
    m.Apply(w);
    QCOMPARE(w.calls, (QStringList{"WriteAllFilters", "WriteAllGestures"}));
    QCOMPARE(w.applied, (QList<G>{G::Filters, G::Gestures}));
    QCOMPARE(w.channelGroupsDone, 1); // the grid selection is cleared in any case

    // Nothing changed: nothing written.
    w.calls.clear();
    m.Apply(w);
    QVERIFY(w.calls.isEmpty());
}

void TestSettingsModel::applyStopsAtFirstFailure_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("error");
    for (const GroupCase &c : Cases) {
        // Leaves out the setup checks, which have no write that could fail, and the stream setup.
        // The remaining groups run from ATI onward.
        if (!c.write || c.group == G::StreamSetup)
            continue;
        QTest::newRow(c.tag) << int(c.group) << SettingsLayout::applyErrorText(c.group);
    }
}

void TestSettingsModel::applyStopsAtFirstFailure()
{
    QFETCH(int, group);
    QFETCH(QString, error);
    const G failing = G(group);
    TSettingsModel m;
    // The stream setup and setup checks stay unmarked, so ATI is the first group Apply reaches in
    // each row.
    for (const GroupCase &c : Cases)
        if (c.group != G::StreamSetup && c.group != G::SetupChecks)
            change(m, c.group);
    FakeWriter w;
    w.failing = caseOf(failing).write;
    QSignalSpy errorText(&m, &TSettingsModel::errorText);
    QSignalSpy changeText(&m, &TSettingsModel::changeText);
    const auto r = m.Apply(w);
    QCOMPARE(r.Outcome, TSettingsModel::TApplyResult::Failed);
    QCOMPARE(r.FailedGroup, failing);
    QCOMPARE(r.Error, error);
    QCOMPARE(errorText.count(), 1);
    QCOMPARE(errorText.at(0).at(0).toString(), error);
    QCOMPARE(changeText.count(), 0);
    // A later group's write would have been logged after the failing one, so this shows that Apply
    // stopped there.
    QCOMPARE(w.calls.last(), QString(caseOf(failing).write));

    // Groups before it are written and re-baselined; it and every later group stay changed.
    for (int g = int(G::ATI); g < SettingsGroupCount; ++g) {
        // SysControl and ConfControl share one array and are re-baselined together. When the
        // configuration write fails, SysControl stays marked although its own write succeeded.
        const bool later = g >= group || (failing == G::ConfControl && g == int(G::SysControl));
        QVERIFY2(m.IsChanged(G(g)) == later, caseOf(G(g)).tag);
    }
    QVERIFY(m.AnyChanged());
}

void TestSettingsModel::applyRetriesTheRest()
{
    TSettingsModel m;
    change(m, G::ATI);
    change(m, G::Ch);
    change(m, G::Tim);
    FakeWriter w;
    w.failing = "WriteAllCh";
    m.Apply(w);
    // Tim is marked too but is not tried, because Ch fails before it.
    QCOMPARE(w.calls, (QStringList{"WriteAllATI", "WriteAllCh"}));
    QCOMPARE(changedGroups(m), (QList<G>{G::Ch, G::Tim}));

    w.calls.clear();
    w.failing.clear();
    QCOMPARE(m.Apply(w).Outcome, TSettingsModel::TApplyResult::Done);
    // ATI was re-baselined by the first run, so the retry resumes at the group that failed and
    // does not write it again.
    QCOMPARE(w.calls, (QStringList{"WriteAllCh", "WriteAllTim"}));
    QVERIFY(!m.AnyChanged());
}

// Without power Apply returns before any write and leaves the edit and its baseline alone, so the
// same edit can be applied later.
void TestSettingsModel::applyWithoutPower()
{
    TSettingsModel m;
    change(m, G::HW);
    FakeWriter w;
    w.powered = false;
    QCOMPARE(m.Apply(w).Outcome, TSettingsModel::TApplyResult::NotPowered);
    QVERIFY(w.calls.isEmpty());
    QVERIFY(m.FHWSetupChanged());
    QCOMPARE(m.FPrevHWValues()[3], 0);
}

void TestSettingsModel::applyTrackpadTarget()
{
    TSettingsModel m;
    QSignalSpy edits(&m, &TSettingsModel::trackpadTargetChanged);
    m.SetField(u"ATI.TargetTrackpad", 900);
    // An edit is not applied yet: the scene keeps scaling by the target in force.
    QCOMPARE(m.FTrackpadTarget, 500);
    QCOMPARE(edits.count(), 0);
    FakeWriter w;
    // The target may change only once the ATI write has succeeded; after this failure 500 remains
    // in force.
    w.failing = "WriteAllATI";
    m.Apply(w);
    QVERIFY(m.FATISetupChanged());
    QCOMPARE(m.FTrackpadTarget, 500);
    m.Undo();
    // Undo takes the target from the baseline ATI array, which is all zeros here, and not from the
    // initial 500.
    QCOMPARE(m.FTrackpadTarget, 0); // the target of the undone values

    m.SetField(u"ATI.TargetTrackpad", 1200);
    w.failing.clear();
    QSignalSpy spy(&m, &TSettingsModel::trackpadTargetChanged);
    m.Apply(w);
    QCOMPARE(m.FTrackpadTarget, 1200);
    // 1200 is stored high byte first: 4 * 256 + 176.
    QCOMPARE(m.FPrevATIValues()[1], 4);
    QCOMPARE(m.FPrevATIValues()[2], 176);
}

// Writes every group whether it is marked or not, in the same order as Apply. Nothing is changed
// after loading the defaults, yet all sixteen writes are expected.
void TestSettingsModel::writeAllSettings()
{
    TSettingsModel m;
    m.LoadControlDefaults();
    QVERIFY(!m.AnyChanged());
    FakeWriter w;
    QCOMPARE(m.WriteAllSettings(w).Outcome, TSettingsModel::TApplyResult::Done);
    const QStringList expected{
        "ApplyStreamSetup", "WriteAllATI",    "WriteAllFilters", "WriteAllXY",       "WriteAllCh",
        "WriteAllAcCh",     "WriteAllSnapCh", "WriteAllComp",    "WriteAllTThr",     "WriteAllATIC",
        "WriteAllHW",       "WriteAllThr",    "WriteAllTim",     "WriteAllGestures", "WriteSysControl(true)",
        "WriteConfSettings"};
    QCOMPARE(w.calls, expected);
    QCOMPARE(w.streamWord, quint16(31));
    QVERIFY(!m.AnyChanged());

    // A failure leaves that group and the later ones marked.
    w.calls.clear();
    w.failing = "WriteAllHW";
    m.WriteAllSettings(w);
    // None of these groups was edited. They are marked because the device may not hold their
    // values, so a later Apply will write them.
    QCOMPARE(changedGroups(m), (QList<G>{G::HW, G::Thr, G::Tim, G::Gestures, G::SysControl, G::ConfControl}));
}

void TestSettingsModel::baselineQuestionOnStream_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("baseline");
    // Addition binds tighter than the shift, so the column gets 31 + 0x60 = 127. The delta values
    // bit is added in the test, which makes the word 255 for No and 31 + 128 = 159 for Yes.
    QTest::newRow("No ticks counts and references") << int(IDialogs::No) << 31 + 0x60 << 1;
    QTest::newRow("Yes unticks Baseline View") << int(IDialogs::Yes) << 31 << 0;
}

// Streams are changed while Baseline View is on and counts and references are off, so Apply asks.
// The answer either adds both streams to the word being written or switches the view off.
void TestSettingsModel::baselineQuestionOnStream()
{
    QFETCH(int, answer);
    QFETCH(int, word);
    QFETCH(int, baseline);
    ScopedDialogs scoped(&m_dialogs);
    TSettingsModel m;
    m.LoadControlDefaults();
    m.SetFromDevice(A::SetupChecks, {0, 1, 0, 1300, 10, 1}); // Baseline View ticked earlier
    // Ticking and unticking leaves no net change. The delta values edit further down is what makes
    // the stream group differ.
    m.SetField(u"Stream.ALPCounts", 1);
    m.SetField(u"Stream.ALPCounts", 0);
    m.SetField(u"Stream.CountValues", 1); // references still off
    m.SetField(u"Stream.CountValues", 0);
    m.SetField(u"Stream.DeltaValues", 1);
    // Has to be queued before Apply, because the question is asked during that call.
    m_dialogs.answers << IDialogs::Button(answer);
    FakeWriter w;
    m.Apply(w);
    // Compares the whole list, so a second question would fail the test as well.
    QCOMPARE(m_dialogs.texts("ask"), QStringList{SettingsText::BaselineDisable});
    QCOMPARE(int(w.streamWord), word | 0x80);
    QCOMPARE(m.FCurSetupCheckStates()[1], baseline);
    QCOMPARE(m.FPrevSetupCheckStates()[1], baseline); // the setup checks were applied as well
    QVERIFY(!m.AnyChanged());
}

void TestSettingsModel::baselineQuestionOnSetupChecks_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("baseline");
    QTest::addColumn<bool>("streamPending");
    QTest::newRow("Yes: streams pending for the next Apply") << int(IDialogs::Yes) << 1 << true;
    QTest::newRow("No: Baseline View unticked") << int(IDialogs::No) << 0 << false;
}

// The opposite direction: Baseline View is ticked while the default streams lack counts and
// references. Yes keeps the view and ticks both streams; No takes the view back.
void TestSettingsModel::baselineQuestionOnSetupChecks()
{
    QFETCH(int, answer);
    QFETCH(int, baseline);
    QFETCH(bool, streamPending);
    ScopedDialogs scoped(&m_dialogs);
    TSettingsModel m;
    m.LoadControlDefaults();
    m.SetField(u"Setup.BaselineView", 1);
    m_dialogs.answers << IDialogs::Button(answer);
    FakeWriter w;
    QCOMPARE(m.Apply(w).Outcome, TSettingsModel::TApplyResult::Done);
    QCOMPARE(m_dialogs.texts("ask"), QStringList{SettingsText::BaselineEnable});
    QVERIFY(w.calls.isEmpty()); // nothing of the setup checks goes to the controller
    QCOMPARE(m.FPrevSetupCheckStates()[1], baseline);
    // The stream group comes before the setup checks in Apply. Bits ticked while handling the
    // setup checks are too late for this run and stay pending.
    QCOMPARE(m.FStreamSetupChanged(), streamPending);
    QCOMPARE(m.FCurSetup() & 0x60, streamPending ? 0x60 : 0);
}

void TestSettingsModel::barGraphLimits_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<bool>("accepted");
    // The minimum must be strictly smaller than the maximum, so equal limits are refused; 0 and 1
    // is the closest accepted pair here.
    QTest::newRow("500 500 refused") << 500 << 500 << false;
    QTest::newRow("600 500 refused") << 600 << 500 << false;
    QTest::newRow("0 1 accepted") << 0 << 1 << true;
    QTest::newRow("0 10000 accepted") << 0 << 10000 << true;
}

void TestSettingsModel::barGraphLimits()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(bool, accepted);
    TSettingsModel m;
    m.LoadControlDefaults();
    m.SetField(u"Setup.YAxisMinimum", minimum);
    m.SetField(u"Setup.YAxisMaximum", maximum);
    // A second pending group shows whether a refusal of the limits also holds back the controller
    // writes that follow.
    change(m, G::Gestures);
    FakeWriter w;
    QSignalSpy message(&m, &TSettingsModel::barGraphMessageChanged);
    const auto r = m.Apply(w);
    if (accepted) {
        QCOMPARE(r.Outcome, TSettingsModel::TApplyResult::Done);
        QVERIFY(m.BarGraphMessage().isEmpty());
        QCOMPARE(w.calls, QStringList{"WriteAllGestures"});
        QVERIFY(!m.AnyChanged());
    } else {
        QCOMPARE(r.Outcome, TSettingsModel::TApplyResult::Failed);
        QCOMPARE(r.Error, QString("Could not update settings"));
        QCOMPARE(m.BarGraphMessage(), QString("Min value must be smaller than Max value!"));
        QCOMPARE(message.count(), 1);
        QVERIFY(w.calls.isEmpty());
        // The refused group and the untouched later one both stay marked, as with a failed write.
        QCOMPARE(changedGroups(m), (QList<G>{G::SetupChecks, G::Gestures}));
        // Undo clears the message.
        m.Undo();
        QVERIFY(m.BarGraphMessage().isEmpty());
    }
}

void TestSettingsModel::voltageChange()
{
    TSettingsModel m;
    m.SetField(u"Setup.Voltage", 1);
    FakeWriter w;
    m.Apply(w);
    // The voltage goes through its own call; the setup checks add no other.
    QCOMPARE(w.calls, QStringList{"VoltageComboChange"});
    QCOMPARE(w.voltage, 1);
    QVERIFY(!m.AnyChanged());
    // Another setup check alone does not touch the voltage.
    w.calls.clear();
    // Same group, voltage unchanged: the call depends on the voltage value itself and not on the
    // group's flag.
    m.SetField(u"Setup.AutoAdjustYAxis", 1);
    m.Apply(w);
    QVERIFY(w.calls.isEmpty());
}

void TestSettingsModel::undo()
{
    TSettingsModel m;
    // A baseline other than zero, so restoring the device's values can be told from simply
    // clearing the array.
    QVector<int> thr{0, 50, 20, 20, 30, 15, 0x11, 0};
    m.SetFromDevice(A::Thr, thr);
    m.SetField(u"Thr.TouchSet", 99);
    m.SetField(u"Filter.MAV", 1);
    m.SetElement(A::Comp, 5, 40);
    QCOMPARE(changedGroups(m), (QList<G>{G::Filters, G::Comp, G::Thr}));
    QSignalSpy cleared(&m, &TSettingsModel::errorCleared);
    QSignalSpy pending(&m, &TSettingsModel::pendingChanged);
    m.Undo();
    QVERIFY(!m.AnyChanged());
    QCOMPARE(m.FThrValues(), thr);
    QCOMPARE(m.FFilterValues()[0], 0);
    QCOMPARE(m.FCompValues()[5], 0);
    // Undo announces this even though no error was shown before.
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(pending.count(), 1);
    QCOMPARE(pending.at(0).at(0).toBool(), false);
}

// Mode belongs to the system control group and ManualControl to the configuration group, yet both
// live in one array. Undo has to restore all four bytes and clear both flags.
void TestSettingsModel::undoControlBytesTogether()
{
    TSettingsModel m;
    m.SetFromDevice(A::Control, {1, 0, 0x40, 0x01});
    m.SetField(u"Control.Mode", 4);
    m.SetField(u"Control.ManualControl", 1);
    QVERIFY(m.FSysControlChecksChanged());
    QVERIFY(m.FCofControlChecksChanged());
    m.Undo();
    QCOMPARE(m.FCurControlStates(), (QVector<int>{1, 0, 0x40, 0x01}));
    QVERIFY(!m.AnyChanged());
}

// Does not bring back earlier values: what the controls show now becomes the baseline. The edits 8
// and 100 therefore survive and merely stop counting as changes.
void TestSettingsModel::resetDefault()
{
    TSettingsModel m;
    QVector<int> hw(7, 0);
    hw[1] = 0x80 | 0x01;
    m.SetFromDevice(A::HW, hw);
    m.SetField(u"Tim.ReportRateActive", 8);
    m.SetField(u"Gesture.TapTime", 100);
    QVERIFY(m.AnyChanged());
    QSignalSpy cleared(&m, &TSettingsModel::errorCleared);
    m.ResetDefault();
    QVERIFY(!m.AnyChanged());
    QCOMPARE(cleared.count(), 1);
    for (int a = 0; a < SettingsArrayCount; ++a)
        QCOMPARE(m.Previous(A(a)), m.Current(A(a)));
    QCOMPARE(m.FTimValues()[1], 8);
    QCOMPARE(m.FGestureValues()[3], 100);
    // Rebuilt from the controls: the unrepresented bit is gone from both arrays.
    QCOMPARE(m.FHWValues()[1], 0x01);
}

// Loads the default values as current and previous at once, so the groups it covers end up
// unchanged.
void TestSettingsModel::controlDefaults()
{
    TSettingsModel m;
    m.SetField(u"XY.SplitFactor", 3);
    m.LoadControlDefaults();
    QCOMPARE(m.FCurSetup(), quint16(31));
    QCOMPARE(m.FPrevSetup(), quint16(31));
    QCOMPARE(m.FCurSetupCheckStates(), (QVector<int>{0, 0, 0, 1300, 10, 1}));
    QCOMPARE(m.Field(u"Ch.TotalRx"), 10);
    QCOMPARE(m.Field(u"Ch.TotalTx"), 15);
    for (int r = 0; r < 10; ++r)
        QCOMPARE(m.Field(QStringLiteral("Ch.RxMap%1").arg(r)), r);
    for (int t = 0; t < 15; ++t)
        QCOMPARE(m.Field(QStringLiteral("Ch.TxMap%1").arg(t)), t);
    // Two bytes per Tx, high byte first: 0x03 and 0xFF give ten set bits, one for each of the 10
    // Rx channels.
    for (int t = 0; t < 15; ++t) {
        QCOMPARE(m.FAcChValues()[2 * t], 0x03);
        QCOMPARE(m.FAcChValues()[2 * t + 1], 0xFF);
    }
    QCOMPARE(m.FTThrValues()[149], 24);
    QCOMPARE(m.FTrackpadTarget, 500);
    QVERIFY(m.FXYSetupChanged()); // an edit of a group the defaults do not cover stays
    QCOMPARE(changedGroups(m), QList<G>{G::XY});
}

void TestSettingsModel::gestureDemoSets_data()
{
    QTest::addColumn<bool>("marlowe");
    QTest::addColumn<QList<int>>("expected"); // field values in the order of the names below
    // The first two numbers are bytes 0 and 1, the next twelve are decoded fields and the last is
    // byte 24. The order has to match the names array in the test.
    QTest::newRow("default") << false << QList<int>{63, 7, 100, 25, 300, 200, 25, 150, 25, 23, 50, 37, 50, 5, 0};
    QTest::newRow("Marlowe") << true << QList<int>{63, 15, 100, 25, 1000, 200, 25, 0, 2000, 23, 50, 37, 50, 5, 60};
}

void TestSettingsModel::gestureDemoSets()
{
    QFETCH(bool, marlowe);
    QFETCH(QList<int>, expected);
    const QVector<int> g = TSettingsModel::GestureValuesDemo(marlowe);
    QCOMPARE(g.size(), 25);
    const char *names[] = {"Gesture.TapTime",
                           "Gesture.TapDistance",
                           "Gesture.HoldTime",
                           "Gesture.SwipeInitialTime",
                           "Gesture.SwipeInitialDistance",
                           "Gesture.SwipeConsecutiveTime",
                           "Gesture.SwipeConsecutiveDistance",
                           "Gesture.SwipeAngle",
                           "Gesture.ScrollInitialDistance",
                           "Gesture.ScrollAngle",
                           "Gesture.ZoomInitialDistance",
                           "Gesture.ZoomConsecutiveDistance"};
    QList<int> actual{g[0], g[1]};
    // Read through the field definitions, because values such as 300 or 2000 do not fit in one
    // byte.
    for (const char *n : names)
        actual << FieldCodecs::ReadField(g.constData(), *FieldCodecs::FindField(QString::fromLatin1(n)));
    actual << g[24];
    QCOMPARE(actual, expected);

    // Showing the set and restoring the engineer's leaves the group as it was.
    TSettingsModel m;
    QVector<int> own(25, 0);
    own[16] = 40;
    m.SetFromDevice(A::Gesture, own);
    const QVector<int> temp = m.FGestureValues();
    // SetArray leaves the baseline alone, so putting the saved values back is enough to clear the
    // flag.
    m.SetArray(A::Gesture, g);
    QVERIFY(m.FGestureSetupChanged());
    m.SetArray(A::Gesture, temp);
    QCOMPARE(m.FGestureValues(), own);
    QVERIFY(!m.FGestureSetupChanged());
}

void TestSettingsModel::imageToGroups()
{
    const TRegisterAddressTable adr = addresses();
    // Each byte holds the low byte of its own offset, so a value names where it came from.
    QByteArray image(SettingsImage::Length, '\0');
    // Offsets wrap at 256: address 0x115D is offset 0x15D and holds 0x5D.
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i & 0xFF);
    const auto *bytes = reinterpret_cast<const quint8 *>(image.constData());
    TSettingsModel m;
    // An edit made before the load, to show that the image replaces pending values and leaves no
    // flag behind.
    m.SetField(u"Thr.TouchSet", 77);
    int major = -1, minor = -1;
    QVERIFY(SettingsImage::UpdateAllVol(m, bytes, image.size(), adr, &major, &minor));
    QVERIFY(!m.AnyChanged());

    // Turns a register address into the byte the image holds there, using the image base 0x1000.
    const auto at = [](int address) { return (address - 0x1000) & 0xFF; };
    QCOMPARE(m.FCurControlStates(), (QVector<int>{at(0x1000), at(0x1001), at(0x1002), at(0x1003)}));
    QCOMPARE(m.FThrValues()[0], at(0x1004));
    QCOMPARE(m.FThrValues()[5], at(0x1009));
    QCOMPARE(m.FThrValues()[6], at(0x100A));
    QCOMPARE(m.FThrValues()[7], at(0x100B));
    QCOMPARE(m.FATIValues()[11], at(0x1017));
    QCOMPARE(m.FATIValues()[12], at(0x1018));
    QCOMPARE(m.FTimValues()[16], at(0x1029));
    QCOMPARE(m.FFilterValues()[8], at(0x1032));
    QCOMPARE(m.FXYValues()[12], at(0x103F));
    QCOMPARE(m.FHWValues()[6], at(0x1046));
    QCOMPARE(m.FGestureValues()[24], at(0x105F));
    QCOMPARE(m.FChValues()[33], at(0x1081));
    QCOMPARE(m.FAcChValues()[29], at(0x109F));
    QCOMPARE(m.FSnapChValues()[0], at(0x10A0));
    // The adjustment cells are signed: offset 0xC8 holds 200 and reads as -56. Element 150, from
    // its own register, stays unsigned at 190.
    QCOMPARE(m.FAtiCValues()[0], FieldCodecs::SignedByte(at(0x10C8)));
    QCOMPARE(m.FAtiCValues()[149], FieldCodecs::SignedByte(at(0x115D)));
    QCOMPARE(m.FAtiCValues()[150], at(0x10BE));
    QCOMPARE(m.FCompValues()[149], at(0x11F3));
    QCOMPARE(m.FTThrValues()[149], FieldCodecs::SignedByte(at(0x1289)));
    QCOMPARE(major, at(0x10BF));
    QCOMPARE(minor, at(0x10C0));
    // Host-only groups are not in the image.
    QCOMPARE(m.FCurSetup(), quint16(0));
}

void TestSettingsModel::imageRoundTrip()
{
    const TRegisterAddressTable adr = addresses();
    QByteArray image(SettingsImage::Length, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 7 + 3) & 0xFF);
    auto *bytes = reinterpret_cast<quint8 *>(image.data());
    TSettingsModel m;
    QVERIFY(SettingsImage::UpdateAllVol(m, bytes, image.size(), adr));

    // Unchanged arrays give back the same image; an edit lands at its register only.
    QByteArray out(SettingsImage::Length, '\x55');
    auto *outBytes = reinterpret_cast<quint8 *>(out.data());
    QVERIFY(SettingsImage::FromModel(m, outBytes, out.size(), adr));
    for (quint16 a : SettingsImage::ElementAddresses(A::Tim, adr))
        QCOMPARE(out[a - 0x1000], image[a - 0x1000]);
    m.SetField(u"XY.XResolution", 768);
    m.SetElement(A::TThr, 0, -5);
    QVERIFY(SettingsImage::FromModel(m, bytes, image.size(), adr));
    // 768 is 3 * 256, stored high byte first at 0x1038 and 0x1039.
    QCOMPARE(quint8(image[0x1038 - 0x1000]), quint8(3));
    QCOMPARE(quint8(image[0x1039 - 0x1000]), quint8(0));
    QCOMPARE(quint8(image[0x11F4 - 0x1000]), quint8(251));
    // A byte of no group is left alone.
    QCOMPARE(quint8(image[0x10C1 - 0x1000]), quint8((0xC1 * 7 + 3) & 0xFF));
    QCOMPARE(quint8(out[0x10C1 - 0x1000]), quint8(0x55));
}

void TestSettingsModel::imageOutsideIsRefused()
{
    TRegisterAddressTable adr = addresses();
    // 600 + 150 is 750, beyond the 676 bytes of the image.
    adr.adr_TTAdjustStart = 0x1000 + 600; // 150 bytes run past the image
    QByteArray image(SettingsImage::Length, '\x11');
    TSettingsModel m;
    QVERIFY(!SettingsImage::UpdateAllVol(m, reinterpret_cast<const quint8 *>(image.constData()), image.size(), adr));
    // The image is filled with 0x11, so a partial load would have left 17 here. The addresses must
    // be checked before anything is copied.
    QCOMPARE(m.FCurControlStates()[0], 0); // nothing filled
    adr = addresses();
    adr.adr_ATIC = TRegisterAddressTable::InvalidAddress;
    QVERIFY(!SettingsImage::FromModel(m, reinterpret_cast<quint8 *>(image.data()), image.size(), adr));
    // The model's first control byte is 0, so a partial write would have replaced the 0x11. One
    // invalid address refuses the whole image.
    QCOMPARE(image[0], '\x11');
}

// Runs on QCoreApplication without a GUI; questions are answered by the scripted dialogs. The moc
// include that follows is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSettingsModel)
#include "tst_settingsmodel.moc"
