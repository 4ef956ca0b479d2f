/*
 * Builds a page with one grid of report rates and mode time-outs, a column per power mode, and a
 * second group of single timings. The spins are tied to the model by field name, while the texts
 * computed from them are plain labels that showDerived fills. That happens once at the end of the
 * constructor and again after each refresh of the Tim array. The idle time-out also has a filter
 * that turns the value 255 away with an error message.
 */
#include "SettingsPageTimings.h"

#include "Dialogs.h"
#include "SettingsBinding.h"
#include "SettingsModel.h"
#include "TuningSession.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Columns, RateFields and RateLabels share one index, so a mode added or moved here must change in
// all of them, and in the loops that count to 5.
const char *const Columns[] = {"Active", "Idle Touch", "Idle", "LP1", "LP2"};
const char16_t *const RateFields[] = {u"Tim.ReportRateActive", u"Tim.ReportRateIdleTouch", u"Tim.ReportRateIdle",
                                      u"Tim.ReportRateLP1", u"Tim.ReportRateLP2"};
// LP2 has no time-out field, so this table is one shorter than the others and its loop stops at 4.
const char16_t *const TimeoutFields[] = {u"Tim.TimeoutActive", u"Tim.TimeoutIdleTouch", u"Tim.TimeoutIdle",
                                         u"Tim.TimeoutLP1"};

} // namespace

TSettingsPageTimings::TSettingsPageTimings(TSettingsPageContext context, QWidget *parent)
    : TSettingsPage(context, QStringLiteral("Timings & Report Rates"), parent)
{
    auto *layout = new QVBoxLayout(this);

    QGroupBox *rates = group(QStringLiteral("Report Rates"));
    auto *grid = new QGridLayout(rates);
    // The grid rows are 0 for mode names, 1 for rates, 2 for the computed rate texts, 3 for
    // time-outs and 4 for their units.
    grid->addWidget(new QLabel(QStringLiteral("Report Rate (ms)"), rates), 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Mode Timeout"), rates), 3, 0);
    for (int c = 0; c < 5; ++c) {
        const QString column = QString::fromLatin1(Columns[c]);
        grid->addWidget(new QLabel(column, rates), 0, c + 1, Qt::AlignHCenter);
        grid->addWidget(spin(RateFields[c], QStringLiteral("Report Rate (ms) ") + column, rates), 1, c + 1);
        // The label stays empty until showDerived sets its text, so all five must exist before
        // that call.
        RateLabels[c] = new QLabel(rates);
        RateLabels[c]->setObjectName(QStringLiteral("RateLabel%1").arg(c));
        grid->addWidget(RateLabels[c], 2, c + 1, Qt::AlignHCenter);
    }
    // Created after the whole rate row, so that Tab runs along each row.
    for (int c = 0; c < 4; ++c)
        grid->addWidget(
            spin(TimeoutFields[c], QStringLiteral("Mode Timeout ") + QString::fromLatin1(Columns[c]), rates), 3, c + 1);
    grid->addWidget(new QLabel(QStringLiteral("Sec"), rates), 4, 1, Qt::AlignHCenter);
    grid->addWidget(new QLabel(QStringLiteral("Sec"), rates), 4, 2, Qt::AlignHCenter);
    grid->addWidget(new QLabel(QStringLiteral("Sec"), rates), 4, 3, Qt::AlignHCenter);
    // The LP1 unit is a computed text, so this label stands where the first three modes have a
    // fixed "Sec".
    LP1TimeoutLabel = new QLabel(rates);
    LP1TimeoutLabel->setObjectName(QStringLiteral("LP1TimeoutLabel"));
    grid->addWidget(LP1TimeoutLabel, 4, 4, Qt::AlignHCenter);
    // Column 5 belongs to LP2, whose cell in the time-out row is free for this note.
    grid->addWidget(new QLabel(QStringLiteral("(255 = never)"), rates), 3, 5);
    layout->addWidget(rates);

    // 255 would keep Idle mode for ever; the spin offers it so that the reason can be shown.
    auto *idle = findChild<QSpinBox *>(QStringLiteral("Tim.TimeoutIdle"));
    // The spin is looked up by its field name as object name, so this must stay after the loop
    // that creates the time-out spins.
    idle->setMaximum(255);
    // Values up to 254 pass unchanged; 255 brings up the error box and the filter then answers
    // 254.
    m_binder.setSpinFilter(idle, [this](int v) {
        if (v < 255)
            return v;
        IDialogs::current().error(this, QStringLiteral("Error"), SettingsText::IdleNoTimeout);
        return 254;
    });

    QGroupBox *timings = group(QStringLiteral("Timings"));
    auto *timingsGrid = new QGridLayout(timings);
    spinRow(timingsGrid, 0, QStringLiteral("Reference Update Time"), u"Tim.ReferenceUpdateTime",
            QStringLiteral("s"), 255);
    timingsGrid->addWidget(new QLabel(QStringLiteral("(0 = never)"), timings), 0, 4);
    spinRow(timingsGrid, 1, QStringLiteral("Snap Timeout"), u"Tim.SnapTimeout", QStringLiteral("s"), 255);
    timingsGrid->addWidget(new QLabel(QStringLiteral("(0 = never)"), timings), 1, 4);
    spinRow(timingsGrid, 2, QStringLiteral("RDY Timeout"), u"Tim.RDYTimeout", QStringLiteral("ms"), 255);
    layout->addWidget(timings);
    layout->addStretch();

    connect(&m_binder, &TFieldBinder::refreshed, this, [this](TSettingsArray a) {
        if (a == TSettingsArray::Tim)
            showDerived();
    });
    // The labels are filled once here, since the connection above acts only on later refreshes.
    showDerived();
}

// Works from the model's fields and not from the spins, so the texts match what the model holds
// after a refresh.
void TSettingsPageTimings::showDerived()
{
    const TSettingsModel &s = m_session.Settings;
    for (int c = 0; c < 5; ++c)
        RateLabels[c]->setText(FieldCodecs::ReportRateText(s.Field(RateFields[c])));
    LP1TimeoutLabel->setText(FieldCodecs::LP1TimeoutText(s.Field(u"Tim.TimeoutLP1")));
}
