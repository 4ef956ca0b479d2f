/*
 * Lays out the filter enables, the beta settings for the IIR filter and the ALP betas, all bound
 * to their fields on creation. The static and dynamic kinds use different rows, so the page
 * remembers the widgets of each and enables one set at a time. That choice is made once at
 * construction and again whenever the binder has refreshed the Filter array.
 */
#include "SettingsPageFilter.h"

#include "SettingsBinding.h"
#include "SettingsModel.h"
#include "TuningSession.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

TSettingsPageFilter::TSettingsPageFilter(TSettingsPageContext context, QWidget *parent)
    : TSettingsPage(context, QStringLiteral("Filter Settings"), parent)
{
    auto *layout = new QVBoxLayout(this);

    QGroupBox *enables = group(QStringLiteral("Filters"));
    auto *enablesLayout = new QVBoxLayout(enables);
    enablesLayout->addWidget(check(QStringLiteral("IIR Filter"), u"Filter.IIR", enables));
    enablesLayout->addWidget(check(QStringLiteral("MAV Filter"), u"Filter.MAV", enables));
    enablesLayout->addWidget(check(QStringLiteral("ALP Count Filter"), u"Filter.ALPCount", enables));
    layout->addWidget(enables);

    QGroupBox *beta = group(QStringLiteral("IIR Filter Beta"));
    auto *betaLayout = new QVBoxLayout(beta);
    auto *kind = new QHBoxLayout;
    betaLayout->addLayout(kind);
    // Static Filter is the first button but stores 1; Dynamic Filter stores 0.
    radios(kind, {QStringLiteral("Static Filter"), QStringLiteral("Dynamic Filter")}, u"Filter.StaticBeta", {1, 0});
    auto *betaGrid = new QGridLayout;
    // Added to the outer layout before the rows are built, since spinRow needs a grid that already
    // has a parent widget.
    betaLayout->addLayout(betaGrid);
    const TSpinRow xy = spinRow(betaGrid, 0, QStringLiteral("XY Beta"), u"Filter.XYBeta", QStringLiteral("/ 256"));
    const TSpinRow bottomBeta =
        spinRow(betaGrid, 1, QStringLiteral("Bottom Beta"), u"Filter.BottomBeta", QStringLiteral("/ 256"));
    const TSpinRow bottomSpeed =
        spinRow(betaGrid, 2, QStringLiteral("Bottom Speed"), u"Filter.BottomSpeed", QStringLiteral("(Pixels / Cycle)"));
    const TSpinRow topSpeed =
        spinRow(betaGrid, 3, QStringLiteral("Top Speed"), u"Filter.TopSpeed", QStringLiteral("(Pixels / Cycle)"));
    betaGrid->addWidget(note(QStringLiteral("Note: Top Beta = 255 (no filtering)"), beta), 4, 0, 1, 3);
    // Caption, spin and unit are listed so that a whole row greys out together. These rows are
    // made without a slider and with a unit, so no listed pointer is null; a slider added later
    // would have to be listed as well.
    m_static = {xy.caption, xy.spin, xy.unit};
    m_dynamic = {bottomBeta.caption, bottomBeta.spin, bottomBeta.unit, bottomSpeed.caption, bottomSpeed.spin,
                 bottomSpeed.unit,   topSpeed.caption,  topSpeed.spin,   topSpeed.unit};
    layout->addWidget(beta);

    QGroupBox *alp = group(QStringLiteral("ALP"));
    auto *alpGrid = new QGridLayout(alp);
    spinRow(alpGrid, 0, QStringLiteral("ALP Count Beta"), u"Filter.ALPCountBeta", QStringLiteral("/ 256"));
    spinRow(alpGrid, 1, QStringLiteral("LTA Beta (ALP) LP1"), u"Filter.LTABetaLP1", QStringLiteral("1/2^"));
    spinRow(alpGrid, 2, QStringLiteral("LTA Beta (ALP) LP2"), u"Filter.LTABetaLP2", QStringLiteral("1/2^"));
    layout->addWidget(alp);
    layout->addStretch();

    connect(&m_binder, &TFieldBinder::refreshed, this, [this](TSettingsArray a) {
        if (a == TSettingsArray::Filter)
            showFilterKind();
    });
    // Needed because binding the controls above does not emit refreshed.
    showFilterKind();
}

void TSettingsPageFilter::showFilterKind()
{
    // Exactly 1 means static: XY Beta is enabled and the bottom and top rows are disabled. Any
    // other result, 0 included, does the reverse.
    const bool isStatic = m_session.Settings.Field(u"Filter.StaticBeta") == 1;
    for (QWidget *w : m_static)
        w->setEnabled(isStatic);
    for (QWidget *w : m_dynamic)
        w->setEnabled(!isStatic);
}
