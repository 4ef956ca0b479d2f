/*
 * Keeps Qt controls and settings fields in step through a list of bindings. Each bind call for a
 * field appends an entry, connects the control's change signal to edited() and shows the current
 * value. edited() writes to the model; refresh() runs when the model reports a changed group and
 * shows the bindings of that array. Two guards keep shown values from counting as edits: show()
 * blocks the signals of the control and its slider, and m_showing makes edited() return.
 */
#include "SettingsBinding.h"

#include "SettingsModel.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

TFieldBinder::TFieldBinder(TSettingsModel &model, QObject *parent) : QObject(parent), m_model(model)
{
    connect(&m_model, &TSettingsModel::groupChanged, this,
            [this](TSettingsGroup g) { refresh(SettingsLayout::arrayOf(g)); });
}

TFieldDef TFieldBinder::fieldDef(QStringView field)
{
    const TFieldDef *f = FieldCodecs::FindField(field);
    Q_ASSERT_X(f, "TFieldBinder", "unknown settings field");
    return *f;
}

void TFieldBinder::bindSpin(QSpinBox *spin, QStringView field)
{
    const TFieldDef f = fieldDef(field);
    spin->setRange(f.Min, f.Max);
    m_bindings.push_back({kSpin, spin, f, {}, 0, false, {}});
    const size_t i = m_bindings.size() - 1;
    // The lambda captures the index, not a reference: a later push_back may move the entries,
    // while indexes hold because bindings are only appended.
    connect(spin, &QSpinBox::valueChanged, this, [this, i](int v) { edited(m_bindings[i], v); });
    show(m_bindings[i]);
}

// The spin must be bound first, since its binding carries the slider. Dragging the slider only
// sets the spin, whose change then takes the usual path to the model.
void TFieldBinder::bindSlider(QSlider *slider, QSpinBox *spin, int base, bool growing)
{
    TBinding *b = find(spin);
    Q_ASSERT(b);
    b->slider = slider;
    b->sliderBase = base;
    b->growing = growing;
    slider->setRange(spin->minimum(), base);
    connect(slider, &QSlider::valueChanged, spin, [spin](int v) { spin->setValue(v); });
    followSlider(*b, spin->value());
}

void TFieldBinder::setSliderBase(QSlider *slider, int base)
{
    for (TBinding &b : m_bindings) {
        if (b.slider == slider) {
            b.sliderBase = base;
            // Blocked so that a slider pulled in by its new maximum does not write that value into
            // the spin.
            const QSignalBlocker block(slider);
            followSlider(b, static_cast<QSpinBox *>(b.control.data())->value());
        }
    }
}

void TFieldBinder::bindCheck(QCheckBox *check, QStringView field)
{
    m_bindings.push_back({kCheck, check, fieldDef(field), {}, 0, false, {}});
    const size_t i = m_bindings.size() - 1;
    connect(check, &QCheckBox::toggled, this, [this, i](bool on) { edited(m_bindings[i], on ? 1 : 0); });
    show(m_bindings[i]);
}

void TFieldBinder::bindCombo(QComboBox *combo, QStringView field)
{
    m_bindings.push_back({kCombo, combo, fieldDef(field), {}, 0, false, {}});
    const size_t i = m_bindings.size() - 1;
    connect(combo, &QComboBox::currentIndexChanged, this, [this, i](int index) {
        if (index >= 0)
            edited(m_bindings[i], index);
    });
    show(m_bindings[i]);
}

void TFieldBinder::bindRadios(QButtonGroup *group, QStringView field)
{
    m_bindings.push_back({kRadios, group, fieldDef(field), {}, 0, false, {}});
    const size_t i = m_bindings.size() - 1;
    connect(group, &QButtonGroup::idToggled, this, [this, i](int id, bool on) {
        // Switching buttons reports the old one off and the new one on; only the second carries
        // the new value.
        if (on)
            edited(m_bindings[i], id);
    });
    show(m_bindings[i]);
}

void TFieldBinder::setSpinFilter(QSpinBox *spin, TSpinFilter filter)
{
    if (TBinding *b = find(spin))
        b->filter = std::move(filter);
}

TFieldBinder::TBinding *TFieldBinder::find(const QObject *control)
{
    for (TBinding &b : m_bindings) {
        if (b.control == control)
            return &b;
    }
    return nullptr;
}

// The pointer leads into m_bindings, so a later bind call can invalidate it.
const TFieldDef *TFieldBinder::fieldOf(const QObject *control) const
{
    for (const TBinding &b : m_bindings) {
        if (b.control == control)
            return &b.field;
    }
    return nullptr;
}

void TFieldBinder::followSlider(TBinding &b, int value)
{
    if (!b.slider)
        return;
    // The maximum goes first because a slider clamps its value to its range. With a growing base
    // of 3000, value 3500 gives maximum 3500; a following 2000 first lowers the maximum to 3000,
    // pulling the slider there, and then sets 2000. Blocking the slider's signals keeps that
    // middle step from the spin.
    if (b.growing)
        b.slider->setMaximum(value > b.sliderBase ? value : b.sliderBase);
    b.slider->setValue(value);
}

void TFieldBinder::edited(TBinding &b, int value)
{
    if (m_showing)
        return;
    if (b.kind == kSpin) {
        if (b.filter) {
            // A filter must accept its own result: if 255 becomes 254, setValue re-enters here
            // with 254, the filter leaves it alone, and that inner call stores it.
            const int wanted = b.filter(value);
            if (wanted != value) {
                // The spin's own change then stores the replacement.
                static_cast<QSpinBox *>(b.control.data())->setValue(wanted);
                return;
            }
        }
        const QSignalBlocker block(b.slider.data());
        followSlider(b, value);
    }
    m_model.SetField(b.field, value);
}

void TFieldBinder::show(TBinding &b)
{
    if (!b.control || !b.field.appliesTo(m_model.Variant()))
        return;
    const int v = m_model.Field(b.field);
    // A negative result is not shown; the control keeps what it had.
    if (v < 0)
        return;
    const QSignalBlocker block(b.control.data());
    switch (b.kind) {
    case kSpin: {
        auto *spin = static_cast<QSpinBox *>(b.control.data());
        // A value from the device outside the control's range is shown at the range's edge.
        spin->setValue(v);
        const QSignalBlocker blockSlider(b.slider.data());
        followSlider(b, spin->value());
        break;
    }
    case kCheck:
        static_cast<QCheckBox *>(b.control.data())->setChecked(v != 0);
        break;
    case kCombo: {
        auto *combo = static_cast<QComboBox *>(b.control.data());
        // A value without an item clears the selection: with 4 items, 5 gives -1.
        combo->setCurrentIndex(v < combo->count() ? v : -1);
        break;
    }
    case kRadios:
        if (QAbstractButton *button = static_cast<QButtonGroup *>(b.control.data())->button(v))
            button->setChecked(true);
        break;
    }
}

void TFieldBinder::refresh(TSettingsArray a)
{
    m_showing = true;
    for (TBinding &b : m_bindings) {
        if (b.field.Array == a)
            show(b);
    }
    m_showing = false;
    // Sent after m_showing is cleared, so an edit made by a receiver still reaches the model.
    emit refreshed(a);
}

void TFieldBinder::refreshAll()
{
    for (int i = 0; i < SettingsArrayCount; ++i)
        refresh(TSettingsArray(i));
}
