/*
 * Keeps the settings as two sets of arrays, the edited values and the values last exchanged with
 * the controller, and derives a changed flag per group by comparing them. Edits touch the current
 * array alone, device values go into both, and evaluateArray then refreshes flags and signals.
 * Apply sends changed groups through an ISettingsWriter, which reads the current arrays back from
 * the model, so values must be in place before a write starts. After a successful write rebaseline
 * copies current over previous; Undo copies the other way.
 */
#include "SettingsModel.h"

#include "Dialogs.h"
#include "StreamRequest.h"

using A = TSettingsArray;
using G = TSettingsGroup;
using namespace FieldCodecs;

namespace {

constexpr quint16 CountAndReference = StreamSel::Counts | StreamSel::References;

// True when either stream is missing, so a selection with counts but no references counts as
// missing too.
bool baselineStreamsMissing(quint16 selection)
{
    return (selection & CountAndReference) != CountAndReference;
}

bool isSignedTable(A a)
{
    return a == A::TThr || a == A::AtiC;
}

} // namespace

// Both arrays start equal and at full length. Equal matches the cleared flags; full length matters
// because most accessors index without a check.
TSettingsModel::TSettingsModel(QObject *parent) : QObject(parent)
{
    for (int i = 0; i < SettingsArrayCount; ++i) {
        m_cur[size_t(i)] = QVector<int>(SettingsLayout::length(A(i)), 0);
        m_prev[size_t(i)] = m_cur[size_t(i)];
    }
}

QByteArray TSettingsModel::WriteBytes(TSettingsArray a, int first, int count) const
{
    const QVector<int> &v = Current(a);
    // A negative count means up to the end of the array: first 2 of 5 elements gives 3 bytes.
    if (count < 0)
        count = int(v.size()) - first;
    QByteArray out(count, '\0');
    for (int i = 0; i < count; ++i)
        out[i] = char(quint8(v[first + i] & 0xFF));
    return out;
}

// ---- Editing ----

int TSettingsModel::SetField(const TFieldDef &f, int value)
{
    // One-shot bits are commands, not settings. They go through SetCommandBit, which keeps them
    // from showing up as a pending edit.
    if (!f.appliesTo(m_variant) || f.Role == TFieldDef::OneShot)
        return -1;
    QVector<int> &v = cur(f.Array);
    const int stored = WriteField(v.data(), f, value);
    Rebuild(f.Array, v.data(), m_variant);
    // An edit alone does not rescale the scene: the target follows Apply, reads and loads.
    evaluateArray(f.Array);
    return stored;
}

// Returns -1 for an unknown name as well as for a refused field.
int TSettingsModel::SetField(QStringView name, int value)
{
    const TFieldDef *f = FindField(name);
    return f ? SetField(*f, value) : -1;
}

int TSettingsModel::Field(const TFieldDef &f) const
{
    return ReadField(Current(f.Array).constData(), f);
}

int TSettingsModel::Field(QStringView name) const
{
    const TFieldDef *f = FindField(name);
    return f ? Field(*f) : -1;
}

// Unlike SetField, this does not clamp the value; an element out of range is ignored without a
// signal.
void TSettingsModel::SetElement(TSettingsArray a, int element, int value)
{
    QVector<int> &v = cur(a);
    if (element < 0 || element >= v.size())
        return;
    v[element] = value;
    Rebuild(a, v.data(), m_variant);
    evaluateArray(a);
}

bool TSettingsModel::Channel(TSettingsArray bitmap, int t, int r) const
{
    return TestChannel(Current(bitmap).constData(), t, r);
}

void TSettingsModel::SetChannel(TSettingsArray bitmap, int t, int r, bool on)
{
    QVector<int> &v = cur(bitmap);
    PutChannel(v.data(), t, r, on);
    Rebuild(bitmap, v.data(), m_variant);
    evaluateArray(bitmap);
}

void TSettingsModel::normalise(TSettingsArray a, QVector<int> &values) const
{
    // Short input is padded with zeros and long input cut, so later indexing by layout stays in
    // bounds. Only the first 150 entries are signed; an element after the table, such as AtiC's
    // 150, keeps its unsigned value.
    values.resize(SettingsLayout::length(a));
    if (isSignedTable(a))
        for (int i = 0; i < 150; ++i)
            values[i] = SignedByte(values[i]);
}

// Leaves the previous array alone, so values that differ from it show as an edit. The array is not
// rebuilt here.
void TSettingsModel::SetArray(TSettingsArray a, const QVector<int> &values)
{
    QVector<int> v = values;
    normalise(a, v);
    cur(a) = v;
    if (a == A::ATI)
        setTrackpadTarget(Get16(v.constData(), 1));
    evaluateArray(a);
}

// ---- Values from the controller ----

void TSettingsModel::SetFromDevice(TSettingsArray a, const QVector<int> &values)
{
    QVector<int> v = values;
    normalise(a, v);
    // Stored without Rebuild, so bits that no control represents survive in both arrays. A later
    // edit would clear them in the current array alone and could flag the group; ResetDefault
    // after a read brings both arrays into the rebuilt form.
    cur(a) = v;
    prev(a) = v;
    if (a == A::ATI)
        setTrackpadTarget(Get16(v.constData(), 1));
    evaluateArray(a);
}

void TSettingsModel::SetCommandBit(const TFieldDef &f, bool on)
{
    if (f.Array != A::Control || f.Bits != 1)
        return;
    // Writing the bit to both arrays keeps it out of the comparison, so it neither marks the group
    // changed nor gets reverted by Undo.
    for (QVector<int> *v : {&cur(A::Control), &prev(A::Control)})
        (*v)[f.Element] = PutBits((*v)[f.Element], f.Shift, 1, on ? 1 : 0);
    evaluateArray(A::Control);
}

void TSettingsModel::ClearOneShotBits()
{
    // Clears bits 3, 4, 5 and 7 of the first control byte and bit 1 of the second: 0xFF becomes
    // 0x47 in the first. Doing it in both arrays leaves the pending edits of other bits as they
    // are.
    for (QVector<int> *v : {&cur(A::Control), &prev(A::Control)}) {
        (*v)[0] &= ~((1 << 3) | (1 << 4) | (1 << 5) | (1 << 7));
        (*v)[1] &= ~(1 << 1);
    }
    evaluateArray(A::Control);
}

// ---- Change tracking ----

bool TSettingsModel::AnyChanged() const
{
    for (bool c : m_changed)
        if (c)
            return true;
    return false;
}

// Updates the flag only; pendingChanged is left to evaluateArray.
void TSettingsModel::Evaluate(TSettingsGroup g)
{
    const A a = SettingsLayout::arrayOf(g);
    const QVector<int> &c = Current(a);
    const QVector<int> &p = Previous(a);
    const int first = SettingsLayout::firstElement(g);
    const int end = first + SettingsLayout::elementCount(g);
    // Register groups differ only where the byte to be written differs.
    const int mask = SettingsLayout::isRegisterGroup(g) ? 0xFF : -1;
    bool diff = false;
    for (int i = first; i < end && !diff; ++i)
        diff = (c[i] & mask) != (p[i] & mask);
    setFlag(g, diff);
}

void TSettingsModel::evaluateArray(TSettingsArray a)
{
    // One array can serve several groups, as Control does for SysControl and ConfControl. The
    // signal goes out even if the flag stays the same, because the values may have changed; the
    // pending state is settled once, after the loop.
    for (int g = 0; g < SettingsGroupCount; ++g) {
        if (SettingsLayout::arrayOf(G(g)) != a)
            continue;
        Evaluate(G(g));
        emit groupChanged(G(g));
    }
    commitPending();
}

void TSettingsModel::setFlag(TSettingsGroup g, bool on)
{
    m_changed[size_t(g)] = on;
}

void TSettingsModel::commitPending()
{
    const bool any = AnyChanged();
    if (any == m_pending)
        return;
    m_pending = any;
    emit pendingChanged(any);
}

// Rebuilds the whole array but copies only this group's elements, so an edit of another group in
// the same array stays marked.
void TSettingsModel::rebaseline(TSettingsGroup g)
{
    const A a = SettingsLayout::arrayOf(g);
    QVector<int> &c = cur(a);
    Rebuild(a, c.data(), m_variant);
    const int first = SettingsLayout::firstElement(g);
    const int end = first + SettingsLayout::elementCount(g);
    QVector<int> &p = prev(a);
    for (int i = first; i < end; ++i)
        p[i] = c[i];
    evaluateArray(a);
}

void TSettingsModel::setTrackpadTarget(int target)
{
    if (target == FTrackpadTarget)
        return;
    FTrackpadTarget = target;
    emit trackpadTargetChanged(target);
}

void TSettingsModel::setBarGraphMessage(const QString &text)
{
    if (text == m_barGraphMessage)
        return;
    m_barGraphMessage = text;
    emit barGraphMessageChanged(text);
}

// ---- Apply ----

TSettingsModel::TApplyResult TSettingsModel::fail(TSettingsGroup g, const QString &text)
{
    // Nothing is rolled back: groups written before the failure keep their new baseline, and a
    // repeated Apply resumes with those still marked.
    emit errorText(text);
    commitPending();
    TApplyResult r;
    r.Outcome = TApplyResult::Failed;
    r.FailedGroup = g;
    r.Error = text;
    return r;
}

bool TSettingsModel::applyStream(ISettingsWriter &w)
{
    // Element 1 of the setup checks needs both counts and references in the stream. Yes switches
    // the check off; any other answer adds the streams. Apply tests the SetupChecks flag after
    // this, so a check switched off here is handled in the same run.
    if (Value(A::SetupChecks, 1) == 1 && baselineStreamsMissing(FCurSetup())) {
        const auto answer = IDialogs::current().ask(nullptr, QStringLiteral("Confirmation"),
                                                    SettingsText::BaselineDisable, IDialogs::Yes | IDialogs::No);
        if (answer == IDialogs::Yes) {
            cur(A::SetupChecks)[1] = 0;
            evaluateArray(A::SetupChecks);
        } else {
            cur(A::Setup)[0] = FCurSetup() | CountAndReference;
            evaluateArray(A::Setup);
        }
    }
    if (!w.ApplyStreamSetup(FCurSetup()))
        return false;
    rebaseline(G::StreamSetup);
    w.GroupApplied(G::StreamSetup);
    return true;
}

bool TSettingsModel::applySetupChecks(ISettingsWriter &w)
{
    QVector<int> &c = cur(A::SetupChecks);
    const QVector<int> &p = Previous(A::SetupChecks);
    if (c[0] != p[0])
        w.VoltageComboChange(c[0]);
    // Asks only when the check is newly switched on. Here Yes adds the streams and any other
    // answer drops the check, the reverse of applyStream.
    if (c[1] == 1 && p[1] != 1 && baselineStreamsMissing(FCurSetup())) {
        const auto answer = IDialogs::current().ask(nullptr, QStringLiteral("Confirmation"),
                                                    SettingsText::BaselineEnable, IDialogs::Yes | IDialogs::No);
        if (answer == IDialogs::Yes) {
            // Pending for the next Apply: the stream selection had its turn already.
            cur(A::Setup)[0] = FCurSetup() | CountAndReference;
            evaluateArray(A::Setup);
        } else {
            c[1] = 0;
        }
    }
    if (c[2] != p[2] || c[3] != p[3] || c[4] != p[4]) {
        // Element 3 must be greater than element 2; equal limits such as 100 and 100 are refused.
        // The refusal makes Apply stop before any register group is written.
        if (c[3] <= c[2]) {
            setBarGraphMessage(SettingsText::MinMax);
            evaluateArray(A::SetupChecks);
            return false;
        }
        setBarGraphMessage({});
    }
    rebaseline(G::SetupChecks);
    w.GroupApplied(G::SetupChecks);
    return true;
}

bool TSettingsModel::writeGroup(ISettingsWriter &w, TSettingsGroup g)
{
    bool ok = false;
    switch (g) {
    case G::ATI:
        ok = w.WriteAllATI();
        break;
    case G::Filters:
        ok = w.WriteAllFilters();
        break;
    case G::XY:
        ok = w.WriteAllXY();
        break;
    case G::Ch:
        ok = w.WriteAllCh();
        break;
    case G::AcCh:
        ok = w.WriteAllAcCh();
        break;
    case G::SnapCh:
        ok = w.WriteAllSnapCh();
        break;
    case G::Comp:
        ok = w.WriteAllComp();
        break;
    case G::TThr:
        ok = w.WriteAllTThr();
        break;
    case G::AtiC:
        ok = w.WriteAllATIC();
        break;
    case G::HW:
        ok = w.WriteAllHW();
        break;
    case G::Thr:
        ok = w.WriteAllThr();
        break;
    case G::Tim:
        ok = w.WriteAllTim();
        break;
    case G::Gestures:
        ok = w.WriteAllGestures();
        break;
    // The stream, setup check and control groups have their own steps in Apply, so nothing is
    // written or re-baselined for them here.
    default:
        return true;
    }
    if (!ok)
        return false;
    // The scene's scale follows once the controller has accepted the value, not while it is being
    // edited.
    if (g == G::ATI)
        setTrackpadTarget(Get16(FATIValues().constData(), 1));
    // Re-baselining comes first so that the follow-up in GroupApplied finds the group unchanged.
    rebaseline(g);
    w.GroupApplied(g);
    return true;
}

TSettingsModel::TApplyResult TSettingsModel::Apply(ISettingsWriter &w)
{
    if (!w.PowerOn()) {
        TApplyResult r;
        r.Outcome = TApplyResult::NotPowered;
        return r;
    }
    if (IsChanged(G::StreamSetup) && !applyStream(w))
        return fail(G::StreamSetup, SettingsText::CouldNotUpdate);
    if (IsChanged(G::SetupChecks) && !applySetupChecks(w))
        return fail(G::SetupChecks, SettingsText::CouldNotUpdate);

    const G middle[] = {G::ATI,  G::Filters, G::XY, G::Ch,  G::AcCh, G::SnapCh,  G::Comp,
                        G::TThr, G::AtiC,    G::HW, G::Thr, G::Tim,  G::Gestures};
    for (G g : middle) {
        if (IsChanged(g) && !writeGroup(w, g))
            return fail(g, SettingsLayout::applyErrorText(g));
        // AtiC closes the run of channel groups, so this position in the list matters. The call is
        // made even if none of them was changed.
        if (g == G::AtiC)
            w.ChannelGroupsApplied();
    }

    // Both flags are taken before writing because the groups share one array, and re-baselining
    // clears the flags that GroupApplied depends on. The baseline moves only after both writes: if
    // the configuration write fails, a system control change stays pending and is sent again.
    const bool sys = IsChanged(G::SysControl);
    const bool conf = IsChanged(G::ConfControl);
    if (sys || conf) {
        if (sys && !w.WriteSysControl(true))
            return fail(G::SysControl, SettingsText::CouldNotUpdate);
        if (conf && !w.WriteConfSettings())
            return fail(G::ConfControl, SettingsText::CouldNotUpdate);
        rebaseline(G::SysControl);
        rebaseline(G::ConfControl);
        if (sys)
            w.GroupApplied(G::SysControl);
        if (conf)
            w.GroupApplied(G::ConfControl);
    }
    commitPending();
    emit changeText(SettingsText::Updated);
    return {};
}

TSettingsModel::TApplyResult TSettingsModel::WriteAllSettings(ISettingsWriter &w)
{
    // These marks are forced, not derived from a difference. Evaluating an array recomputes its
    // flags, so nothing may do that between here and Apply.
    m_changed.fill(true);
    commitPending();
    return Apply(w);
}

// ---- Undo and re-baseline ----

void TSettingsModel::Undo()
{
    for (int i = 0; i < SettingsGroupCount; ++i) {
        const G g = G(i);
        if (!IsChanged(g))
            continue;
        // Restoring Control whole also reverts its other group, whose flag evaluateArray then
        // clears. The element loop starts at 0 instead of firstElement, so it relies on the
        // remaining groups starting at the head of their arrays.
        const A a = SettingsLayout::arrayOf(g);
        if (a == A::Control)
            cur(a) = Previous(a); // one show for both control flags
        else
            for (int e = 0; e < SettingsLayout::elementCount(g); ++e)
                cur(a)[e] = Previous(a)[e];
        if (g == G::SetupChecks)
            setBarGraphMessage({});
        if (a == A::ATI)
            setTrackpadTarget(Get16(FATIValues().constData(), 1));
        evaluateArray(a);
    }
    emit errorCleared();
    commitPending();
}

// Writes nothing to the controller: an edit still pending becomes the baseline unsent, so this
// belongs after a read or load.
void TSettingsModel::ResetDefault()
{
    const G order[] = {G::StreamSetup, G::SetupChecks, G::SysControl, G::ConfControl, G::ATI,     G::Filters,
                       G::XY,          G::Ch,          G::AcCh,       G::SnapCh,      G::Comp,    G::TThr,
                       G::AtiC,        G::HW,          G::Thr,        G::Tim,         G::Gestures};
    for (G g : order)
        rebaseline(g);
    emit errorCleared();
}

void TSettingsModel::LoadControlDefaults()
{
    QVector<int> v(1, StreamSel::XYData | StreamSel::ProxStatus | StreamSel::TouchStatus | StreamSel::SnapStatus |
                          StreamSel::Gestures);
    SetFromDevice(A::Setup, v);
    SetFromDevice(A::SetupChecks, {0, 0, 0, 1300, 10, 1});

    // Elements 0 and 1 are the Rx and Tx totals, 2 to 11 the Rx mapping and 12 to 26 the Tx
    // mapping; the rest stay zero.
    QVector<int> ch(SettingsLayout::length(A::Ch), 0);
    ch[0] = 10;
    ch[1] = 15;
    for (int r = 0; r < 10; ++r)
        ch[2 + r] = r;
    for (int t = 0; t < 15; ++t)
        ch[12 + t] = t;
    SetFromDevice(A::Ch, ch);

    QVector<int> active(SettingsLayout::length(A::AcCh), 0);
    for (int t = 0; t < 15; ++t)
        for (int r = 0; r < 10; ++r)
            PutChannel(active.data(), t, r, true);
    SetFromDevice(A::AcCh, active);
    SetFromDevice(A::TThr, QVector<int>(150, 24));
    // Set directly because the ATI array is not loaded here and keeps what it held.
    setTrackpadTarget(500);
}

bool TSettingsModel::SetGestureValuesDemo(ISettingsWriter &writer)
{
    // Kept before the built-in set replaces the values. A second call without ResetGestureValues
    // in between would keep the built-in set instead of the engineer's.
    m_gestureTemp = FGestureValues();
    return writeGestureSet(writer, GestureValuesDemo(m_variant.Marlowe));
}

bool TSettingsModel::ResetGestureValues(ISettingsWriter &writer)
{
    // With nothing kept yet, a set of zeros is shown and written.
    if (m_gestureTemp.size() != FGestureValues().size())
        m_gestureTemp = QVector<int>(FGestureValues().size(), 0);
    return writeGestureSet(writer, m_gestureTemp);
}

bool TSettingsModel::writeGestureSet(ISettingsWriter &w, const QVector<int> &values)
{
    // Must precede the write, since the writer sends the model's current array. On failure the
    // previous array still holds the old values, so Undo can bring them back.
    SetArray(A::Gesture, values);
    if (!w.WriteAllGestures()) {
        emit errorText(SettingsLayout::applyErrorText(G::Gestures));
        return false;
    }
    rebaseline(G::Gestures);
    return true;
}

QVector<int> TSettingsModel::GestureValuesDemo(bool marlowe)
{
    // The 16-bit values take two elements each. Single bytes at 16 and 19 shift the pairs, which
    // is why they start at 17 and then at 20.
    QVector<int> g(25, 0);
    g[0] = 63;
    g[1] = marlowe ? 15 : 7;
    Put16(g.data(), 2, 100);
    Put16(g.data(), 4, 25);
    Put16(g.data(), 6, marlowe ? 1000 : 300);
    Put16(g.data(), 8, 200);
    Put16(g.data(), 10, 25);
    Put16(g.data(), 12, marlowe ? 0 : 150);
    Put16(g.data(), 14, marlowe ? 2000 : 25);
    g[16] = 23;
    Put16(g.data(), 17, 50);
    g[19] = 37;
    Put16(g.data(), 20, 50);
    Put16(g.data(), 22, 5);
    g[24] = marlowe ? 60 : 0;
    return g;
}
