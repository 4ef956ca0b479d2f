/*
 * Describes the device settings as one table of named fields and converts between those fields and
 * the integer arrays that hold them. buildFields makes the table once; lookup, reading, writing
 * and the rebuild masks all work from it, so a change to an entry there changes them together.
 * SettingsLayout maps the settings groups onto arrays and element ranges. The remaining functions
 * handle the channel bitmaps, which have no table entries, and calculate display texts and derived
 * numbers.
 */
#include "FieldCodecs.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using A = TSettingsArray;
using F = TFieldDef;

// Indexed by the numeric value of TSettingsArray, so the order must follow that enum. A length may
// exceed what the fields cover: XY has 13 elements, but its last field ends at element 11.
constexpr int Lengths[SettingsArrayCount] = {1, 6, 13, 9, 13, 34, 30, 30, 150, 150, 151, 7, 8, 17, 25, 4};

F bit(const char *name, A a, int element, int shift, F::Condition when = F::Always, F::Kind role = F::Control)
{
    return F{QString::fromLatin1(name), a, element, shift, 1, 0, 1, when, role};
}
// max may be lower than the width allows: Control.Mode has 3 bits but stops at 4. WriteField
// relies on it, as the bit mask alone would let 5 to 7 through.
F bits(const char *name, A a, int element, int shift, int width, int max)
{
    return F{QString::fromLatin1(name), a, element, shift, width, 0, max};
}
// F::Whole stands in the place of a bit width and marks a field that owns its element completely.
F whole(const char *name, A a, int element, int min, int max, F::Condition when = F::Always)
{
    return F{QString::fromLatin1(name), a, element, 0, F::Whole, min, max, when};
}
// element is the high half; the low half follows at element + 1, so no other field may be placed
// there.
F pair(const char *name, A a, int element, int min = 0, int max = 65535, F::Condition when = F::Always)
{
    return F{QString::fromLatin1(name), a, element, 0, F::Pair, min, max, when};
}

QList<F> buildFields()
{
    // Position in the list matters: FindField stores list indices, and Fields keeps this order for
    // fields that share an element.
    QList<F> l;
    // Stream selection word.
    const char *streams[] = {"Stream.XYData",    "Stream.ProxStatus",  "Stream.TouchStatus",     "Stream.SnapStatus",
                             "Stream.Gesture",   "Stream.CountValues", "Stream.ReferenceValues", "Stream.DeltaValues",
                             "Stream.ALPCounts", "Stream.ALPLTA",      "Stream.ALPProxStatus"};
    // Eleven flags share one element, which therefore holds more than a byte; code that treats
    // elements as bytes would lose the last three.
    for (int i = 0; i < 11; ++i)
        l << bit(streams[i], A::Setup, 0, i);

    l << whole("Setup.Voltage", A::SetupChecks, 0, 0, 1) << whole("Setup.BaselineView", A::SetupChecks, 1, 0, 1)
      << whole("Setup.YAxisMinimum", A::SetupChecks, 2, 0, 10000)
      << whole("Setup.YAxisMaximum", A::SetupChecks, 3, 1, 10000)
      << whole("Setup.YAxisIncrement", A::SetupChecks, 4, 1, 10000)
      << whole("Setup.AutoAdjustYAxis", A::SetupChecks, 5, 0, 1);

    l << whole("ATI.AtiCALP", A::ATI, 0, 0, 31) << pair("ATI.TargetTrackpad", A::ATI, 1)
      << pair("ATI.TargetALP", A::ATI, 3) << whole("ATI.ReATIDeltaTrackpad", A::ATI, 5, 0, 255)
      << whole("ATI.ReATIDeltaALP", A::ATI, 6, 0, 255) << whole("ATI.CompLowerLimit", A::ATI, 7, 0, 255)
      << whole("ATI.CompUpperLimit", A::ATI, 8, 0, 255) << pair("ATI.MaxCounts", A::ATI, 9)
      << whole("ATI.ReATIRetryTime", A::ATI, 11, 0, 255) << whole("ATI.MinCountsBelowReference", A::ATI, 12, 0, 255);

    l << bit("Filter.IIR", A::Filter, 0, 0) << bit("Filter.MAV", A::Filter, 0, 1)
      << bit("Filter.StaticBeta", A::Filter, 0, 2) << bit("Filter.ALPCount", A::Filter, 0, 3)
      << whole("Filter.XYBeta", A::Filter, 1, 0, 255) << whole("Filter.ALPCountBeta", A::Filter, 2, 0, 255)
      << whole("Filter.LTABetaLP1", A::Filter, 3, 0, 255) << whole("Filter.LTABetaLP2", A::Filter, 4, 0, 255)
      << whole("Filter.BottomBeta", A::Filter, 5, 0, 255) << whole("Filter.BottomSpeed", A::Filter, 6, 0, 255)
      << pair("Filter.TopSpeed", A::Filter, 7);

    l << bit("XY.FlipX", A::XY, 0, 0) << bit("XY.FlipY", A::XY, 0, 1) << bit("XY.SwitchXY", A::XY, 0, 2)
      << bit("XY.PalmReject", A::XY, 0, 3) << whole("XY.TotalMultitouches", A::XY, 1, 0, 5)
      << whole("XY.SplitFactor", A::XY, 2, 0, 255) << whole("XY.PalmThreshold", A::XY, 3, 0, 255)
      << whole("XY.PalmTimeout", A::XY, 4, 0, 255) << pair("XY.XResolution", A::XY, 5)
      << pair("XY.YResolution", A::XY, 7) << whole("XY.StationaryThreshold", A::XY, 9, 0, 255)
      << pair("XY.HoldScrollTime", A::XY, 10, 0, 65535, F::MarloweOnly);

    l << bit("HW.SyncEdgeRising", A::HW, 0, 0) << bit("HW.SyncEnable", A::HW, 0, 1) << bit("HW.RxFloat", A::HW, 0, 2)
      << bit("HW.NoiseDetect", A::HW, 0, 5);
    // Trackpad and ALP settings have the same bit layout in neighbouring elements: 1 and 2 here, 3
    // and 4, then 5 and 6 in the next loops.
    for (int alp = 0; alp < 2; ++alp) {
        const int e = 1 + alp;
        l << bit(alp ? "HW.ALPIncrementUpPass" : "HW.IncrementUpPass", A::HW, e, 0)
          << bit(alp ? "HW.ALPDeadTime" : "HW.DeadTime", A::HW, e, 1)
          << bits(alp ? "HW.ALPProxClock" : "HW.ProxClock", A::HW, e, 4, 3, 7);
    }
    for (int alp = 0; alp < 2; ++alp) {
        const int e = 3 + alp;
        // Two bits could hold 3, but the highest value accepted is 2.
        l << bits(alp ? "HW.ALPStabiliseTime" : "HW.StabiliseTime", A::HW, e, 6, 2, 2)
          << bits(alp ? "HW.ALPOpampBias" : "HW.OpampBias", A::HW, e, 4, 2, 3)
          << bits(alp ? "HW.ALPVTrip" : "HW.VTrip", A::HW, e, 0, 4, 15);
    }
    for (int alp = 0; alp < 2; ++alp) {
        const int e = 5 + alp;
        l << bits(alp ? "HW.ALPUpLength" : "HW.UpLength", A::HW, e, 4, 3, 7)
          << bits(alp ? "HW.ALPPassLength" : "HW.PassLength", A::HW, e, 0, 3, 7);
    }

    // Elements 6 and 7 pack the debounce counts: two of four bits in the first, four of two bits
    // in the second, with the set and clear limits as separate fields.
    l << pair("Thr.SnapThreshold", A::Thr, 0, 1) << whole("Thr.ProxTrackpad", A::Thr, 2, 1, 255)
      << whole("Thr.ProxALP", A::Thr, 3, 1, 255) << whole("Thr.TouchSet", A::Thr, 4, 1, 255)
      << whole("Thr.TouchClear", A::Thr, 5, 1, 255) << bits("Thr.ProxDebounceSet", A::Thr, 6, 4, 4, 15)
      << bits("Thr.ProxDebounceClear", A::Thr, 6, 0, 4, 15) << bits("Thr.SnapDebounceSet", A::Thr, 7, 6, 2, 3)
      << bits("Thr.TouchDebounceSet", A::Thr, 7, 4, 2, 3) << bits("Thr.SnapDebounceClear", A::Thr, 7, 2, 2, 3)
      << bits("Thr.TouchDebounceClear", A::Thr, 7, 0, 2, 3);

    l << pair("Tim.ReportRateActive", A::Tim, 0, 0, 9999) << pair("Tim.ReportRateIdleTouch", A::Tim, 2, 0, 9999)
      << pair("Tim.ReportRateIdle", A::Tim, 4, 0, 9999) << pair("Tim.ReportRateLP1", A::Tim, 6, 0, 9999)
      << pair("Tim.ReportRateLP2", A::Tim, 8, 0, 9999) << whole("Tim.TimeoutActive", A::Tim, 10, 0, 255)
      << whole("Tim.TimeoutIdleTouch", A::Tim, 11, 0, 255) << whole("Tim.TimeoutIdle", A::Tim, 12, 0, 254)
      << whole("Tim.TimeoutLP1", A::Tim, 13, 0, 255) << whole("Tim.ReferenceUpdateTime", A::Tim, 14, 0, 255)
      << whole("Tim.SnapTimeout", A::Tim, 15, 0, 255) << whole("Tim.RDYTimeout", A::Tim, 16, 0, 255);

    const char *single[] = {"Gesture.SingleTap", "Gesture.PressAndHold", "Gesture.SwipeXNeg",
                            "Gesture.SwipeXPos", "Gesture.SwipeYPos",    "Gesture.SwipeYNeg"};
    for (int i = 0; i < 6; ++i)
        l << bit(single[i], A::Gesture, 0, i);
    // The two variants give the same bits different meanings: bit 1 is scroll by default and zoom
    // for Marlowe. Both sets stay in the table, so code that walks it has to ask appliesTo before
    // using an entry.
    l << bit("Gesture.TwoFingerTap", A::Gesture, 1, 0, F::DefaultOnly)
      << bit("Gesture.TwoFingerScroll", A::Gesture, 1, 1, F::DefaultOnly)
      << bit("Gesture.Zoom", A::Gesture, 1, 2, F::DefaultOnly)
      << bit("Gesture.MarloweTwoFingerTap", A::Gesture, 1, 0, F::MarloweOnly)
      << bit("Gesture.MarloweZoom", A::Gesture, 1, 1, F::MarloweOnly)
      << bit("Gesture.MarloweVerticalScroll", A::Gesture, 1, 2, F::MarloweOnly)
      << bit("Gesture.MarloweHorizontalScroll", A::Gesture, 1, 3, F::MarloweOnly)
      << pair("Gesture.TapTime", A::Gesture, 2) << pair("Gesture.TapDistance", A::Gesture, 4)
      << pair("Gesture.HoldTime", A::Gesture, 6) << pair("Gesture.SwipeInitialTime", A::Gesture, 8)
      << pair("Gesture.SwipeInitialDistance", A::Gesture, 10) << pair("Gesture.SwipeConsecutiveTime", A::Gesture, 12)
      << pair("Gesture.SwipeConsecutiveDistance", A::Gesture, 14) << whole("Gesture.SwipeAngle", A::Gesture, 16, 0, 255)
      << pair("Gesture.ScrollInitialDistance", A::Gesture, 17) << whole("Gesture.ScrollAngle", A::Gesture, 19, 0, 255)
      << pair("Gesture.ZoomInitialDistance", A::Gesture, 20) << pair("Gesture.ZoomConsecutiveDistance", A::Gesture, 22)
      << bit("Gesture.HoldScrollXNeg", A::Gesture, 24, 2, F::MarloweOnly)
      << bit("Gesture.HoldScrollXPos", A::Gesture, 24, 3, F::MarloweOnly)
      << bit("Gesture.HoldScrollYPos", A::Gesture, 24, 4, F::MarloweOnly)
      << bit("Gesture.HoldScrollYNeg", A::Gesture, 24, 5, F::MarloweOnly);

    // The one-shot bits are commands that RebuildMask leaves out, so a rebuild drops them; Mode
    // and Suspend are kept.
    l << bits("Control.Mode", A::Control, 0, 0, 3, 4) << bit("Control.Reseed", A::Control, 0, 3, F::Always, F::OneShot)
      << bit("Control.RedoATI", A::Control, 0, 5, F::Always, F::OneShot)
      << bit("Control.AckReset", A::Control, 0, 7, F::Always, F::OneShot)
      << bit("Control.Suspend", A::Control, 1, 0, F::Always, F::State)
      << bit("Control.SoftwareReset", A::Control, 1, 1, F::Always, F::OneShot);
    // In both name lists the position is the bit number, so reordering the names would move the
    // settings to other bits.
    const char *conf0[] = {"Control.EnableSwitchInput", "Control.SwitchActiveHigh", "Control.ReATITrackpad",
                           "Control.ReATIALP",          "Control.EventSwitchInput", "Control.WatchdogTimer",
                           "Control.SetupComplete",     "Control.ManualControl"};
    const char *conf1[] = {"Control.EventModeComms", "Control.EventGestures", "Control.EventTracking",
                           "Control.EventReATI",     "Control.EventALPProx",  "Control.EventSnap",
                           "Control.EventTouch",     "Control.EventProx"};
    for (int i = 0; i < 8; ++i)
        l << bit(conf0[i], A::Control, 2, i);
    for (int i = 0; i < 8; ++i)
        l << bit(conf1[i], A::Control, 3, i);

    // The maps follow the two totals without a gap: Rx in elements 2 to 11, Tx in 12 to 26, which
    // puts the flags at 27.
    l << whole("Ch.TotalRx", A::Ch, 0, 1, 10) << whole("Ch.TotalTx", A::Ch, 1, 1, 15);
    for (int r = 0; r < 10; ++r)
        l << F{QStringLiteral("Ch.RxMap%1").arg(r), A::Ch, 2 + r, 0, F::Whole, 0, 9};
    for (int t = 0; t < 15; ++t)
        l << F{QStringLiteral("Ch.TxMap%1").arg(t), A::Ch, 12 + t, 0, F::Whole, 0, 14};
    l << bit("Ch.ALPChannel", A::Ch, 27, 4) << bit("Ch.ALPProxReverse", A::Ch, 27, 5)
      << bit("Ch.RxGroupB", A::Ch, 27, 6) << bit("Ch.ChargeTypeSelf", A::Ch, 27, 7)
      << pair("Ch.PMRxSelect", A::Ch, 28, 0, 0x03FF) << pair("Ch.PMTxSelect", A::Ch, 30, 0, 0x7FFF)
      << whole("Ch.RxToTx", A::Ch, 32, 0, 255, F::RxToTxOnly);

    // Sits behind the 150 elements before it, which have no table entries and so pass through
    // Rebuild unchanged.
    l << whole("AtiC.Global", A::AtiC, 150, 0, 31);
    return l;
}

const QList<F> &allFields()
{
    // Built on the first call and constant afterwards, which is why FindField may hand out
    // pointers into it.
    static const QList<F> fields = buildFields();
    return fields;
}

int fieldMask(const F &f)
{
    // All bits set, so that masking with it leaves a whole element unchanged. For bit fields, 3
    // bits at shift 4 give 0x70.
    if (f.isPair() || f.isWhole())
        return -1;
    return ((1 << f.Bits) - 1) << f.Shift;
}

} // namespace

bool TFieldDef::appliesTo(const TSettingsVariant &v) const
{
    switch (When) {
    case MarloweOnly:
        return v.Marlowe;
    case DefaultOnly:
        return !v.Marlowe;
    case RxToTxOnly:
        return v.RxToTx;
    case Always:
        break;
    }
    return true;
}

// ---- Layout ----

int SettingsLayout::length(TSettingsArray a)
{
    return Lengths[int(a)];
}

TSettingsArray SettingsLayout::arrayOf(TSettingsGroup g)
{
    // Indexed by the numeric value of the group, so the order must follow that enum. The two last
    // groups share the Control array; firstElement and elementCount divide it into element 0 and
    // elements 1 to 3.
    static constexpr A arrays[SettingsGroupCount] = {A::Setup, A::SetupChecks, A::ATI,     A::Filter,  A::XY,     A::Ch,
                                                     A::AcCh,  A::SnapCh,      A::Comp,    A::TThr,    A::AtiC,   A::HW,
                                                     A::Thr,   A::Tim,         A::Gesture, A::Control, A::Control};
    return arrays[int(g)];
}

int SettingsLayout::firstElement(TSettingsGroup g)
{
    return g == TSettingsGroup::ConfControl ? 1 : 0;
}

int SettingsLayout::elementCount(TSettingsGroup g)
{
    switch (g) {
    case TSettingsGroup::SysControl:
        return 1;
    case TSettingsGroup::ConfControl:
        return 3;
    default:
        return length(arrayOf(g));
    }
}

bool SettingsLayout::isRegisterGroup(TSettingsGroup g)
{
    return g != TSettingsGroup::StreamSetup && g != TSettingsGroup::SetupChecks;
}

QString SettingsLayout::applyErrorText(TSettingsGroup g)
{
    // There is no default label, so a compiler can warn when a new group has no text; the return
    // after the switch covers values outside the enum. The stream setup yields an empty string.
    switch (g) {
    case TSettingsGroup::StreamSetup:
        return {};
    case TSettingsGroup::SetupChecks:
    case TSettingsGroup::SysControl:
    case TSettingsGroup::ConfControl:
        return SettingsText::CouldNotUpdate;
    case TSettingsGroup::ATI:
        return QStringLiteral("Error updating ATI Settings");
    case TSettingsGroup::Filters:
        return QStringLiteral("Error updating Filter Settings");
    case TSettingsGroup::XY:
        return QStringLiteral("Error updating XY Settings");
    case TSettingsGroup::Ch:
        return QStringLiteral("Error updating Channel Settings");
    case TSettingsGroup::AcCh:
        return QStringLiteral("Error updating Active Channels");
    case TSettingsGroup::SnapCh:
        return QStringLiteral("Error updating Snap Channels");
    case TSettingsGroup::Comp:
        return QStringLiteral("Error updating Compensation");
    case TSettingsGroup::TThr:
        return QStringLiteral("Error updating Touch Thresholds");
    case TSettingsGroup::AtiC:
        return QStringLiteral("Error updating ATI C Values");
    case TSettingsGroup::HW:
        return QStringLiteral("Error updating Hardware Settings");
    case TSettingsGroup::Thr:
        return QStringLiteral("Error updating Thresholds");
    case TSettingsGroup::Tim:
        // Shown in a label, so the ampersand is not doubled.
        return QStringLiteral("Error updating Timings & Report Rates");
    case TSettingsGroup::Gestures:
        return QStringLiteral("Error updating Gestures");
    }
    return SettingsText::CouldNotUpdate;
}

// ---- Element codecs ----

int FieldCodecs::Get16(const int *values, int n)
{
    // High byte first: 0x03 and 0xE8 give 1000. Bits above the low eight are ignored in both
    // elements, and element n + 1 must exist.
    return (values[n] & 0xFF) * 256 + (values[n + 1] & 0xFF);
}

void FieldCodecs::Put16(int *values, int n, int value)
{
    // Bits above the low sixteen are lost, so a range check has to come before; WriteField clamps
    // first.
    values[n] = (value >> 8) & 0xFF;
    values[n + 1] = value & 0xFF;
}

int FieldCodecs::GetBits(int byte, int shift, int bits)
{
    // For example, 0x53 with shift 4 and 3 bits gives 5.
    return (byte >> shift) & ((1 << bits) - 1);
}

int FieldCodecs::PutBits(int byte, int shift, int bits, int value)
{
    // The mask protects the neighbouring bits on both sides: the old field is cleared, and a value
    // too wide for it is cut off. Putting 2 into 0x53 at shift 4 with 3 bits gives 0x23.
    const int mask = ((1 << bits) - 1) << shift;
    return (byte & ~mask) | ((value << shift) & mask);
}

int FieldCodecs::SignedByte(int value)
{
    // Reads the low byte as two's complement: 127 stays 127, 128 becomes -128 and 254 becomes -2.
    return int(qint8(quint8(value & 0xFF)));
}

// ---- Fields ----

QList<TFieldDef> FieldCodecs::Fields(TSettingsArray a)
{
    QList<F> out;
    for (const F &f : allFields())
        if (f.Array == a)
            out << f;
    // The sort must be stable, so that fields sharing an element stay in table order.
    std::stable_sort(out.begin(), out.end(), [](const F &x, const F &y) { return x.Element < y.Element; });
    return out;
}

const TFieldDef *FieldCodecs::FindField(QStringView name)
{
    // The index is made once from the constant table. Names must be unique, because a repeated
    // name would replace the earlier entry in the hash.
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        for (int i = 0; i < allFields().size(); ++i)
            h.insert(allFields()[i].Name, i);
        return h;
    }();
    const auto it = index.constFind(name.toString());
    // An unknown name gives a null pointer, which the caller must check; a valid one stays usable
    // for the life of the table.
    return it == index.constEnd() ? nullptr : &allFields()[*it];
}

int FieldCodecs::ReadField(const int *values, const TFieldDef &f)
{
    if (f.isPair())
        return Get16(values, f.Element);
    // Returned as stored, without masking or clamping, so a value that did not come through
    // WriteField can lie outside Min..Max.
    if (f.isWhole())
        return values[f.Element];
    return GetBits(values[f.Element], f.Shift, f.Bits);
}

int FieldCodecs::WriteField(int *values, const TFieldDef &f, int value)
{
    // Clamps before encoding and returns what was really stored, so a caller can show the
    // corrected value: 3 written to HW.StabiliseTime is stored and returned as 2.
    value = std::clamp(value, f.Min, f.Max);
    if (f.isPair())
        Put16(values, f.Element, value);
    else if (f.isWhole())
        values[f.Element] = value;
    else
        values[f.Element] = PutBits(values[f.Element], f.Shift, f.Bits, value);
    return value;
}

int FieldCodecs::RebuildMask(TSettingsArray a, int element, const TSettingsVariant &v)
{
    // Channel bitmaps have no table entries. The even element holds channels 8 and 9 and so uses
    // just two bits; the odd one holds channels 0 to 7.
    if (a == A::AcCh || a == A::SnapCh)
        return element % 2 == 0 ? 0x03 : 0xFF;
    // Three outcomes are possible: the bits of the fields in effect, 0 for an element that belongs
    // only to Marlowe fields on another variant, or -1 to leave the element as it is. Gesture
    // element 1 gives 0x07 by default and 0x0F for Marlowe; element 24 gives 0 by default.
    int mask = 0;
    bool active = false;
    bool zeroWhenAbsent = false;
    for (const F &f : allFields()) {
        if (f.Array != a)
            continue;
        // A pair also covers the element after its own, which would otherwise look unowned and
        // keep its old value.
        const bool covers = f.Element == element || (f.isPair() && f.Element + 1 == element);
        if (!covers)
            continue;
        if (!f.appliesTo(v)) {
            // Only absent Marlowe fields force a zero. Ch.RxToTx, when it doesn't apply, leaves
            // its element untouched.
            zeroWhenAbsent = zeroWhenAbsent || f.When == F::MarloweOnly;
            continue;
        }
        // Skipped before the element is marked active, so a command bit adds nothing to the mask
        // and doesn't by itself claim the element.
        if (f.Role == F::OneShot)
            continue;
        active = true;
        mask |= fieldMask(f);
    }
    if (active)
        return mask;
    return zeroWhenAbsent ? 0 : -1;
}

void FieldCodecs::Rebuild(TSettingsArray a, int *values, const TSettingsVariant &v)
{
    // Works in place and needs the array's full length. In Control element 0 the mask is 0x07, so
    // 0xA9 becomes 0x01: the mode stays, while the reseed, ATI and reset-acknowledge bits go.
    for (int i = 0; i < SettingsLayout::length(a); ++i)
        values[i] &= RebuildMask(a, i, v);
}

// ---- Channel bitmaps ----

int FieldCodecs::ChannelBitElement(int t, int r)
{
    // Two elements per t, with the high channels first. For t = 3, channel 9 is bit 1 of element 6
    // and channel 2 is bit 2 of element 7. ChannelBit has to split at the same channel, 8.
    return 2 * t + (r >= 8 ? 0 : 1);
}

int FieldCodecs::ChannelBit(int r)
{
    return r >= 8 ? r - 8 : r;
}

bool FieldCodecs::TestChannel(const int *bitmap, int t, int r)
{
    return (bitmap[ChannelBitElement(t, r)] >> ChannelBit(r)) & 1;
}

void FieldCodecs::PutChannel(int *bitmap, int t, int r, bool on)
{
    // Changes a single bit by reference; the other channels in the element keep their state.
    int &e = bitmap[ChannelBitElement(t, r)];
    if (on)
        e |= 1 << ChannelBit(r);
    else
        e &= ~(1 << ChannelBit(r));
}

// ---- Derived values ----

qint64 FieldCodecs::RoundHalfEven(double v)
{
    return qint64(std::nearbyint(v)); // the default rounding mode rounds halves to even
}

QString FieldCodecs::ReportRateText(int periodMs)
{
    // Zero has no rate and would divide by zero, so a placeholder is shown. Halves go to the even
    // number: 16 ms is 62.5 and shows as 62 Hz.
    if (periodMs <= 0)
        return QStringLiteral("- Hz");
    return QString::number(RoundHalfEven(1000.0 / periodMs)) + QStringLiteral(" Hz");
}

QString FieldCodecs::LP1TimeoutText(int value)
{
    // One step is 20 seconds: 10 gives 200 s, shown as 3min 20s.
    const int s = value * 20;
    return QStringLiteral("%1min %2s").arg(s / 60).arg(s % 60);
}

QString FieldCodecs::PalmTimeoutText(int value)
{
    return QStringLiteral("= %1ms").arg(value * 32);
}

QString FieldCodecs::AngleText(int value)
{
    // The value is the tangent of the angle in 64ths, so 64 shows as 45 degrees and 37 as 30.03,
    // with four significant digits.
    const double deg = std::atan(value / 64.0) * 180.0 / std::numbers::pi;
    return QStringLiteral(" = ") + QString::number(deg, 'g', 4) + QChar(0x00B0);
}

int FieldCodecs::TouchStrengthMax(int target, int touchSet, int touchClear)
{
    // A clear threshold of 0 can't be divided by, so the result is 0, a full scale that LineWidth
    // and MarkerSize answer with their fixed size.
    if (touchClear == 0)
        return 0;
    // The leading 1.2 makes the whole product floating point, so nothing is truncated before the
    // final rounding. Target 500 with set 10 and clear 8 gives 1500.
    return int(RoundHalfEven(2 * 1.2 * target * touchSet / touchClear));
}

void FieldCodecs::NextCustomerVersion(int major, int minor, int *nextMajor, int *nextMinor)
{
    // Counts like two base-256 digits: 1.7 becomes 1.8, 1.255 becomes 2.0, and 255.255 starts
    // again at 0.0.
    if (minor < 255) {
        *nextMajor = major;
        *nextMinor = minor + 1;
    } else if (major < 255) {
        *nextMajor = major + 1;
        *nextMinor = 0;
    } else {
        *nextMajor = 0;
        *nextMinor = 0;
    }
}
