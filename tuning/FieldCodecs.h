#pragma once
// What each element of the settings value arrays means: the arrays and groups, the fields
// inside them (16-bit pairs high byte first, bit fields, ranges), the bitmaps of active and
// snap channels, and the texts derived from field values. Pure functions over plain arrays;
// the settings window binds its controls to the fields by name.

#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

// The value arrays; a current and a previous copy of each is kept by TSettingsModel.
enum class TSettingsArray : int {
    Setup,       // FCurSetup: the stream selection word (one element)
    SetupChecks, // FCurSetupCheckStates: host options, never written to the controller
    ATI,         // FATIValues
    Filter,      // FFilterValues
    XY,          // FXYValues
    Ch,          // FChValues
    AcCh,        // FAcChValues
    SnapCh,      // FSnapChValues
    Comp,        // FCompValues
    TThr,        // FTThrValues (signed)
    AtiC,        // FAtiCValues (signed; element 150 is the global value)
    HW,          // FHWValues
    Thr,         // FThrValues
    Tim,         // FTimValues
    Gesture,     // FGestureValues
    Control,     // FCurControlStates: system control 0, 1, configuration 0, 1
};
constexpr int SettingsArrayCount = 16;

// The change-tracked groups, in the order Apply writes them.
enum class TSettingsGroup : int {
    StreamSetup,
    SetupChecks,
    ATI,
    Filters,
    XY,
    Ch,
    AcCh,
    SnapCh,
    Comp,
    TThr,
    AtiC,
    HW,
    Thr,
    Tim,
    Gestures,
    SysControl,  // element 0 of the control array
    ConfControl, // elements 1 to 3 of the control array
};
constexpr int SettingsGroupCount = 17;

// Which controller a field or rule depends on.
struct TSettingsVariant
{
    bool Marlowe = false; // the Marlowe firmware variant (hold scroll, other multi-finger bits)
    bool RxToTx = false;  // TPX705, TPX722 or the Ostrum variant: Rx pins usable as Tx
};

namespace SettingsLayout {
int length(TSettingsArray a);
TSettingsArray arrayOf(TSettingsGroup g);
// Elements [first, first + count) of the group's array.
int firstElement(TSettingsGroup g);
int elementCount(TSettingsGroup g);
// Whether the group's elements are register bytes (compared and written as their low byte);
// the stream word and the setup checks are compared as whole values.
bool isRegisterGroup(TSettingsGroup g);
// Texts Apply shows when the group's write fails (empty for the stream selection).
QString applyErrorText(TSettingsGroup g);
} // namespace SettingsLayout

// One field of an array: a whole element, a 16-bit pair, a bit field or a single bit.
struct TFieldDef
{
    enum Width : int { Pair = 16, Whole = 32 };
    enum Condition : int {
        Always,
        MarloweOnly, // other firmware: the elements are rebuilt as 0
        DefaultOnly, // the default variant's meaning of the element
        RxToTxOnly,  // other models: the element keeps its value
    };
    enum Kind : int {
        Control, // edited through a control
        OneShot, // a command bit set for one write; never part of a rebuilt byte
        State,   // set by a device action and kept until undone (suspend)
    };

    QString Name;
    TSettingsArray Array;
    int Element;
    int Shift; // lowest bit of a bit field
    int Bits;  // width of a bit field (1..8); Pair and Whole use Width
    int Min;
    int Max;
    Condition When = Always;
    Kind Role = Control;

    bool isPair() const { return Bits == Pair; }
    bool isWhole() const { return Bits == Whole; }
    bool appliesTo(const TSettingsVariant &v) const;
};

namespace FieldCodecs {
// ---- Element-level codecs ----
// A 16-bit setting in elements n (high) and n + 1 (low).
int Get16(const int *values, int n);
void Put16(int *values, int n, int value);
// Bits [shift, shift + bits) of a byte.
int GetBits(int byte, int shift, int bits);
int PutBits(int byte, int shift, int bits, int value);
// The low byte of a per-channel adjustment as the grid shows it: -128..127.
int SignedByte(int value);

// ---- Fields ----
// Every field of one array (all variants), in element order.
QList<TFieldDef> Fields(TSettingsArray a);
// A field by its name, or nullptr.
const TFieldDef *FindField(QStringView name);
int ReadField(const int *values, const TFieldDef &f);
// Writes the field, clamped to its range; returns the value stored.
int WriteField(int *values, const TFieldDef &f, int value);

// Bits of element i that a rebuild of the array from its controls keeps; the others become
// 0. An element no control represents keeps all its bits.
int RebuildMask(TSettingsArray a, int element, const TSettingsVariant &v);
// Applies RebuildMask to every element.
void Rebuild(TSettingsArray a, int *values, const TSettingsVariant &v);

// ---- Channel bitmaps (active and snap channels) ----
// Tx row t (0..14), Rx column r (0..9): element 2t holds Rx 9 and 8 in bits 1 and 0,
// element 2t + 1 holds Rx 7..0 in bits 7..0.
int ChannelBitElement(int t, int r);
int ChannelBit(int r);
bool TestChannel(const int *bitmap, int t, int r);
void PutChannel(int *bitmap, int t, int r, bool on);
// Index of a channel in the 150-element tables.
constexpr int ChannelIndex(int t, int r)
{
    return t * 10 + r;
}

// ---- Derived values and texts ----
// Nearest integer, halves to even.
qint64 RoundHalfEven(double v);
// Report rate of a period in ms: "125 Hz"; "- Hz" for 0 ms.
QString ReportRateText(int periodMs);
// LP1 timeout in units of 20 s: "10min 0s".
QString LP1TimeoutText(int value);
// Palm rejection timeout in units of 32 ms: "= 64ms".
QString PalmTimeoutText(int value);
// Angle stored as 64 x tan(angle): " = 19.77°".
QString AngleText(int value);
// Touch-strength full scale: round(2 x 1.2 x target x set / clear); 0 when clear is 0.
int TouchStrengthMax(int target, int touchSet, int touchClear);
// The customer settings version proposed after (major, minor).
void NextCustomerVersion(int major, int minor, int *nextMajor, int *nextMinor);
} // namespace FieldCodecs

// Fixed texts of the settings editor.
namespace SettingsText {
inline const QString CouldNotUpdate = QStringLiteral("Could not update settings");
inline const QString ChangesPending = QStringLiteral("Changes not yet applied...");
inline const QString Updated = QStringLiteral("Settings updated to device");
inline const QString MinMax = QStringLiteral("Min value must be smaller than Max value!");
inline const QString BaselineDisable =
    QStringLiteral("Baseline View will be disable if these settings are applied.\nDo you want to continue?");
inline const QString BaselineEnable = QStringLiteral(
    "Counts and LTAs are required to calculate Baseline View deltas.\nDo you want to enable these options?");
inline const QString IdleNoTimeout = QStringLiteral(
    "Please note, setting \"no timeout\" (255) for Idle mode is not allowed.  The system must transition to LP1 "
    "for the reference values to be updated correctly.  Rather set LP1 and LP2 report rates the same as Idle "
    "mode if you dont want to lose response time.");
inline const QString SetBelowClear =
    QStringLiteral("The set threshold must be bigger or equal to the clear threshold.");
} // namespace SettingsText
