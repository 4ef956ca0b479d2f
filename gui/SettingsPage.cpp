/*
 * Builds the rows and controls that settings pages are made of, names the bound ones after their
 * fields and hands them to the binder. A page calls these helpers while it lays itself out; from
 * then on the binder carries values both ways, so a page needs no loading or storing code for
 * them. Binding shows the current value at once, which is why items, buttons and names are set up
 * before it.
 */
#include "AccessibleCaption.h"
#include "SettingsPage.h"

#include "SettingsBinding.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

// The references in the context are kept, so session, binder and actions must outlive the page's
// use of them.
TSettingsPage::TSettingsPage(TSettingsPageContext context, const QString &header, QWidget *parent)
    : QWidget(parent), m_session(context.session), m_binder(context.binder), m_actions(context.actions),
      m_header(header)
{
}

QGroupBox *TSettingsPage::group(const QString &caption, QWidget *parent)
{
    auto *g = new QGroupBox(caption, parent ? parent : this);
    g->setAccessibleName(caption);
    return g;
}

QSpinBox *TSettingsPage::spin(QStringView field, const QString &accessible, QWidget *parent)
{
    auto *s = new QSpinBox(parent ? parent : this);
    s->setObjectName(field.toString());
    s->setAccessibleName(accessible);
    s->setAlignment(Qt::AlignRight);
    m_binder.bindSpin(s, field);
    return s;
}

TSettingsPage::TSpinRow TSettingsPage::spinRow(QGridLayout *grid, int row, const QString &caption, QStringView field,
                                               const QString &unit, int sliderBase, bool growing,
                                               const QString &accessible)
{
    // The grid must already belong to a widget, directly or through an outer layout, because that
    // widget becomes the parent of the row's controls.
    QWidget *owner = grid->parentWidget();
    TSpinRow r;
    r.caption = new QLabel(caption, owner);
    r.spin = spin(field, accessible.isEmpty() ? caption : accessible, owner);
    r.caption->setBuddy(r.spin);
    grid->addWidget(r.caption, row, 0);
    grid->addWidget(r.spin, row, 1);
    int column = 2;
    if (!unit.isEmpty()) {
        r.unit = new QLabel(unit, owner);
        grid->addWidget(r.unit, row, column);
    }
    // The column advances with or without a unit, so a slider always stands in column 3 and rows
    // line up.
    ++column;
    if (sliderBase >= 0) {
        r.slider = new QSlider(Qt::Horizontal, owner);
        r.slider->setObjectName(field.toString() + QStringLiteral(".Slider"));
        r.slider->setAccessibleName(r.spin->accessibleName() + QStringLiteral(" slider"));
        r.slider->setMinimumWidth(160);
        m_binder.bindSlider(r.slider, r.spin, sliderBase, growing);
        grid->addWidget(r.slider, row, column);
    }
    return r;
}

QCheckBox *TSettingsPage::check(const QString &caption, QStringView field, QWidget *parent, const QString &accessible)
{
    auto *c = new QCheckBox(caption, parent ? parent : this);
    c->setObjectName(field.toString());
    c->setAccessibleName(accessible.isEmpty() ? caption : accessible);
    m_binder.bindCheck(c, field);
    return c;
}

QComboBox *TSettingsPage::combo(const QStringList &items, QStringView field, const QString &accessible, QWidget *parent)
{
    auto *c = new QComboBox(parent ? parent : this);
    c->setObjectName(field.toString());
    // Filled before binding: the first item added to an empty combo becomes current, and a bound
    // combo would take that for an edit to 0.
    c->addItems(items);
    Widgets::SetComboCaption(c, accessible);
    m_binder.bindCombo(c, field);
    return c;
}

QButtonGroup *TSettingsPage::radios(QBoxLayout *layout, const QStringList &captions, QStringView field,
                                    const QList<int> &values)
{
    auto *g = new QButtonGroup(this);
    g->setObjectName(field.toString());
    for (int i = 0; i < captions.size(); ++i) {
        auto *b = new QRadioButton(captions[i], layout->parentWidget());
        // The object name counts positions while the id is the field value: with values {1, 0},
        // the button ending in .0 stands for 1.
        b->setObjectName(field.toString() + QLatin1Char('.') + QString::number(i));
        b->setAccessibleName(captions[i]);
        g->addButton(b, values.isEmpty() ? i : values[i]);
        layout->addWidget(b);
    }
    // Bound last because the binder finds the button to check by its id.
    m_binder.bindRadios(g, field);
    return g;
}

QLabel *TSettingsPage::note(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent ? parent : this);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setItalic(true);
    l->setFont(f);
    return l;
}

QStringList TSettingsPage::bitPatterns(int bits)
{
    QStringList out;
    // Entry v is v in binary, padded to the full width, so the list index equals the field value:
    // with 3 bits, v = 5 gives "101" at index 5.
    for (int v = 0; v < (1 << bits); ++v)
        out << QStringLiteral("%1").arg(v, bits, 2, QLatin1Char('0'));
    return out;
}
