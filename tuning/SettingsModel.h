#pragma once
// The settings the engineer edits, apart from any window: per group a current array (what
// the controls say) and a previous array (what the controller holds as last read or
// written), the changed flags, Apply in its fixed order through a writer, Undo, the
// re-baseline after a read or a load, and WriteAllSettings.

#include "FieldCodecs.h"

#include <QObject>
#include <QVector>

#include <array>

// The register-group transfers Apply needs; each returns true on success. The writes read
// the model's current arrays themselves.
class ISettingsWriter
{
public:
    virtual ~ISettingsWriter() = default;

    virtual bool PowerOn() const = 0;
    // Stops streaming, rebuilds the stream request from the word, restarts streaming.
    virtual bool ApplyStreamSetup(quint16 selection) = 0;
    // Applies the "Voltage Select:" choice (0: 3.3 V, 1: 1.8 V) to the CT.
    virtual void VoltageComboChange(int choice) = 0;
    virtual bool WriteAllATI() = 0;
    virtual bool WriteAllFilters() = 0;
    virtual bool WriteAllXY() = 0;
    virtual bool WriteAllCh() = 0;
    virtual bool WriteAllAcCh() = 0;
    virtual bool WriteAllSnapCh() = 0;
    virtual bool WriteAllComp() = 0;
    virtual bool WriteAllTThr() = 0;
    virtual bool WriteAllATIC() = 0;
    virtual bool WriteAllHW() = 0;
    virtual bool WriteAllThr() = 0;
    virtual bool WriteAllTim() = 0;
    virtual bool WriteAllGestures() = 0;
    virtual bool WriteSysControl(bool mode) = 0;
    virtual bool WriteConfSettings() = 0;

    // Follow-ups of the host after a group was written and re-baselined (clearing the XY
    // drawing, new channel totals, ...).
    virtual void GroupApplied(TSettingsGroup) {}
    // After the channel groups' turn, whether or not one was written (clear the grid selection).
    virtual void ChannelGroupsApplied() {}
};

class TSettingsModel : public QObject
{
    Q_OBJECT
public:
    explicit TSettingsModel(QObject *parent = nullptr);

    // ---- Controller variant (which fields exist) ----
    TSettingsVariant Variant() const { return m_variant; }
    void SetVariant(const TSettingsVariant &v) { m_variant = v; }

    // ---- Arrays ----
    const QVector<int> &Current(TSettingsArray a) const { return m_cur[int(a)]; }
    const QVector<int> &Previous(TSettingsArray a) const { return m_prev[int(a)]; }
    int Value(TSettingsArray a, int element) const { return m_cur[int(a)][element]; }

    // The arrays under the names the engineers know them by.
    quint16 FCurSetup() const { return quint16(m_cur[int(TSettingsArray::Setup)][0]); }
    quint16 FPrevSetup() const { return quint16(m_prev[int(TSettingsArray::Setup)][0]); }
    const QVector<int> &FCurSetupCheckStates() const { return Current(TSettingsArray::SetupChecks); }
    const QVector<int> &FPrevSetupCheckStates() const { return Previous(TSettingsArray::SetupChecks); }
    const QVector<int> &FATIValues() const { return Current(TSettingsArray::ATI); }
    const QVector<int> &FPrevATIValues() const { return Previous(TSettingsArray::ATI); }
    const QVector<int> &FFilterValues() const { return Current(TSettingsArray::Filter); }
    const QVector<int> &FPrevFilterValues() const { return Previous(TSettingsArray::Filter); }
    const QVector<int> &FXYValues() const { return Current(TSettingsArray::XY); }
    const QVector<int> &FPrevXYValues() const { return Previous(TSettingsArray::XY); }
    const QVector<int> &FChValues() const { return Current(TSettingsArray::Ch); }
    const QVector<int> &FPrevChValues() const { return Previous(TSettingsArray::Ch); }
    const QVector<int> &FAcChValues() const { return Current(TSettingsArray::AcCh); }
    const QVector<int> &FPrevAcChValues() const { return Previous(TSettingsArray::AcCh); }
    const QVector<int> &FSnapChValues() const { return Current(TSettingsArray::SnapCh); }
    const QVector<int> &FPrevSnapChValues() const { return Previous(TSettingsArray::SnapCh); }
    const QVector<int> &FCompValues() const { return Current(TSettingsArray::Comp); }
    const QVector<int> &FPrevCompValues() const { return Previous(TSettingsArray::Comp); }
    const QVector<int> &FTThrValues() const { return Current(TSettingsArray::TThr); }
    const QVector<int> &FPrevTThrValues() const { return Previous(TSettingsArray::TThr); }
    const QVector<int> &FAtiCValues() const { return Current(TSettingsArray::AtiC); }
    const QVector<int> &FPrevAtiCValues() const { return Previous(TSettingsArray::AtiC); }
    const QVector<int> &FHWValues() const { return Current(TSettingsArray::HW); }
    const QVector<int> &FPrevHWValues() const { return Previous(TSettingsArray::HW); }
    const QVector<int> &FThrValues() const { return Current(TSettingsArray::Thr); }
    const QVector<int> &FPrevThrValues() const { return Previous(TSettingsArray::Thr); }
    const QVector<int> &FTimValues() const { return Current(TSettingsArray::Tim); }
    const QVector<int> &FPrevTimValues() const { return Previous(TSettingsArray::Tim); }
    const QVector<int> &FGestureValues() const { return Current(TSettingsArray::Gesture); }
    const QVector<int> &FPrevGestureValues() const { return Previous(TSettingsArray::Gesture); }
    const QVector<int> &FCurControlStates() const { return Current(TSettingsArray::Control); }
    const QVector<int> &FPrevControlStates() const { return Previous(TSettingsArray::Control); }

    // The bytes a write sends: the low byte of each current element.
    QByteArray WriteBytes(TSettingsArray a, int first = 0, int count = -1) const;

    // ---- Editing (what a control does) ----
    // Sets one field of the current array, clamped to its range, rebuilds the array as its
    // controls would (bits no control represents become 0) and re-evaluates the group.
    // Returns the value stored; a field that does not exist for the variant is refused (-1).
    int SetField(const TFieldDef &f, int value);
    int SetField(QStringView name, int value);
    int Field(const TFieldDef &f) const;
    int Field(QStringView name) const;
    // One element of an array (channel tables, bitmaps); rebuilt and re-evaluated the same way.
    void SetElement(TSettingsArray a, int element, int value);
    // Active and snap channels of cell (t, r).
    bool Channel(TSettingsArray bitmap, int t, int r) const;
    void SetChannel(TSettingsArray bitmap, int t, int r, bool on);
    // Shows a whole array (the groups' Set operation): copied as given, then re-evaluated.
    void SetArray(TSettingsArray a, const QVector<int> &values);

    // ---- Values from the controller (never marked as edits) ----
    // current := previous := values, flags of the array's groups cleared.
    void SetFromDevice(TSettingsArray a, const QVector<int> &values);
    // Sets or clears command bits of the control bytes in both arrays, for a write that sends
    // them at once (reseed, redo ATI, acknowledge reset, suspend, software reset).
    void SetCommandBit(const TFieldDef &f, bool on);
    // After every system control write, whatever its result: the one-shot bits are cleared.
    void ClearOneShotBits();

    // ---- Change tracking ----
    bool IsChanged(TSettingsGroup g) const { return m_changed[size_t(g)]; }
    bool AnyChanged() const;
    // Re-evaluates the group's flag from its arrays.
    void Evaluate(TSettingsGroup g);
    bool FStreamSetupChanged() const { return IsChanged(TSettingsGroup::StreamSetup); }
    bool FSetupChecksChanged() const { return IsChanged(TSettingsGroup::SetupChecks); }
    bool FATISetupChanged() const { return IsChanged(TSettingsGroup::ATI); }
    bool FFilterSetupChanged() const { return IsChanged(TSettingsGroup::Filters); }
    bool FXYSetupChanged() const { return IsChanged(TSettingsGroup::XY); }
    bool FChSetupChanged() const { return IsChanged(TSettingsGroup::Ch); }
    bool FAcChSetupChanged() const { return IsChanged(TSettingsGroup::AcCh); }
    bool FSnapChSetupChanged() const { return IsChanged(TSettingsGroup::SnapCh); }
    bool FCompSetupChanged() const { return IsChanged(TSettingsGroup::Comp); }
    bool FTThrSetupChanged() const { return IsChanged(TSettingsGroup::TThr); }
    bool FAtiCSetupChanged() const { return IsChanged(TSettingsGroup::AtiC); }
    bool FHWSetupChanged() const { return IsChanged(TSettingsGroup::HW); }
    bool FThrSetupChanged() const { return IsChanged(TSettingsGroup::Thr); }
    bool FTimSetupChanged() const { return IsChanged(TSettingsGroup::Tim); }
    bool FGestureSetupChanged() const { return IsChanged(TSettingsGroup::Gestures); }
    bool FSysControlChecksChanged() const { return IsChanged(TSettingsGroup::SysControl); }
    bool FCofControlChecksChanged() const { return IsChanged(TSettingsGroup::ConfControl); }

    // ---- Apply, Undo, re-baseline ----
    struct TApplyResult
    {
        enum Outcome { Done, NotPowered, Failed } Outcome = Done;
        TSettingsGroup FailedGroup = TSettingsGroup::StreamSetup;
        QString Error;
    };
    // Writes every changed group in order, re-baselining each; stops at the first failure
    // with that group's error text, leaving it and every later group changed.
    TApplyResult Apply(ISettingsWriter &writer);
    // Marks all seventeen groups changed and runs Apply.
    TApplyResult WriteAllSettings(ISettingsWriter &writer);
    // Puts the previous values back into every changed group; writes nothing.
    void Undo();
    // Rebuilds every current array, copies it over its previous array and clears all flags.
    void ResetDefault();
    // Initial values of the controls (stream word 31, bar-graph limits 0/1300/10 with auto
    // adjust, identity Rx/Tx mapping and full totals) as current and previous; flags cleared.
    void LoadControlDefaults();

    // ATI target of the trackpad as last shown or applied (scale of the channel scene).
    int FTrackpadTarget = 500;
    // Text beside the bar-graph values; empty when they are valid.
    QString BarGraphMessage() const { return m_barGraphMessage; }

    // Built-in gesture sets of the demonstration.
    static QVector<int> GestureValuesDemo(bool marlowe);
    // The demonstration's switch: keeps the current gesture values, shows the built-in set of
    // the variant and writes it; ResetGestureValues shows and writes the kept values again.
    // On success the gesture group is re-baselined. On failure errorText says so and the
    // values shown stay, marked changed.
    bool SetGestureValuesDemo(ISettingsWriter &writer);
    bool ResetGestureValues(ISettingsWriter &writer);
    // The engineer's gesture values while a built-in set is shown (zero before the first).
    const QVector<int> &FGestureValuesTemp() const { return m_gestureTemp; }

signals:
    // The group's current array or flag changed.
    void groupChanged(TSettingsGroup group);
    // Whether any group is changed flipped.
    void pendingChanged(bool any);
    // Texts for the window's status labels (UpdateErrorLabel / UpdateChangeLabel); the error
    // label is hidden by errorCleared.
    void errorText(const QString &text);
    void changeText(const QString &text);
    void errorCleared();
    void barGraphMessageChanged(const QString &text);
    void trackpadTargetChanged(int target);

private:
    QVector<int> &cur(TSettingsArray a) { return m_cur[int(a)]; }
    QVector<int> &prev(TSettingsArray a) { return m_prev[int(a)]; }
    void normalise(TSettingsArray a, QVector<int> &values) const;
    void evaluateArray(TSettingsArray a);
    void setFlag(TSettingsGroup g, bool on);
    void commitPending();
    // Rebuild the group's array from the controls, copy current to previous, clear the flag.
    void rebaseline(TSettingsGroup g);
    void setTrackpadTarget(int target);
    void setBarGraphMessage(const QString &text);
    bool applyStream(ISettingsWriter &w);
    bool applySetupChecks(ISettingsWriter &w);
    bool writeGroup(ISettingsWriter &w, TSettingsGroup g);
    TApplyResult fail(TSettingsGroup g, const QString &text);
    bool writeGestureSet(ISettingsWriter &w, const QVector<int> &values);

    TSettingsVariant m_variant;
    std::array<QVector<int>, SettingsArrayCount> m_cur;
    std::array<QVector<int>, SettingsArrayCount> m_prev;
    std::array<bool, SettingsGroupCount> m_changed{};
    bool m_pending = false;
    QString m_barGraphMessage;
    QVector<int> m_gestureTemp;
};
