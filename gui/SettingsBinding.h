#pragma once
// Binds the settings window's controls to fields of the settings model by name: an edit goes
// into the model as the field's value (clamped, the byte rebuilt, the group re-evaluated);
// a change of the model's arrays (Undo, a read, a load) is shown in every bound control
// without being taken for an edit.

#include "FieldCodecs.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QSlider;
class QSpinBox;
class QWidget;
class TSettingsModel;

class TFieldBinder : public QObject
{
    Q_OBJECT
public:
    explicit TFieldBinder(TSettingsModel &model, QObject *parent = nullptr);

    TSettingsModel &model() const { return m_model; }

    // A spin box, given the field's range (a page may narrow or widen it afterwards).
    void bindSpin(QSpinBox *spin, QStringView field);
    // A slider paired with a bound spin box. growing: the slider's maximum follows the spin
    // above base and falls back to base at or below it.
    void bindSlider(QSlider *slider, QSpinBox *spin, int base, bool growing);
    // A check box for a one-bit field (ticked = 1).
    void bindCheck(QCheckBox *check, QStringView field);
    // A drop-down whose item index is the field value.
    void bindCombo(QComboBox *combo, QStringView field);
    // Exclusive buttons; a button's id is the field value it stands for.
    void bindRadios(QButtonGroup *group, QStringView field);

    // A spin edit may be refused or replaced before it reaches the model (the Idle timeout's
    // 255): returns the value to store.
    using TSpinFilter = std::function<int(int value)>;
    void setSpinFilter(QSpinBox *spin, TSpinFilter filter);

    // Changes the base maximum of a growing slider (the snap threshold follows the ATI target).
    void setSliderBase(QSlider *slider, int base);

    // Shows the model's values in the controls of one array, or of all arrays.
    void refresh(TSettingsArray a);
    void refreshAll();

    // The field a control is bound to, or nullptr.
    const TFieldDef *fieldOf(const QObject *control) const;

signals:
    // The controls of the array show new values (derived texts follow).
    void refreshed(TSettingsArray a);

private:
    enum Kind { kSpin, kCheck, kCombo, kRadios };
    struct TBinding
    {
        Kind kind;
        QPointer<QObject> control;
        TFieldDef field;
        QPointer<QSlider> slider; // spins only
        int sliderBase = 0;
        bool growing = false;
        TSpinFilter filter;
    };

    TBinding *find(const QObject *control);
    void edited(TBinding &b, int value);
    void show(TBinding &b);
    static void followSlider(TBinding &b, int value);
    static TFieldDef fieldDef(QStringView field);

    TSettingsModel &m_model;
    std::vector<TBinding> m_bindings;
    bool m_showing = false;
};
