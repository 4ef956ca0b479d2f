/*
 * Builds a settings page whose spin boxes are tied by field name to the threshold and debounce
 * settings. The helpers group, spinRow and spin make the controls, so the constructor mainly
 * decides captions and placement. Two parts follow the model while the page lives: the warning
 * panel, checked again when the binder reports a refresh of the Thr array, and the range of the
 * snap slider, which follows the trackpad's target.
 */
#include "SettingsPageThr.h"

#include "SettingsBinding.h"
#include "SettingsModel.h"
#include "TuningSession.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

TSettingsPageThr::TSettingsPageThr(TSettingsPageContext context, QWidget *parent)
    : TSettingsPage(context, QStringLiteral("Thresholds & Debounce"), parent)
{
    auto *layout = new QVBoxLayout(this);

    QGroupBox *snap = group(QStringLiteral("Snap Threshold"));
    auto *snapGrid = new QGridLayout(snap);
    // This row's slider is kept in a member because its range is changed later, when the model
    // reports a new trackpad target.
    SnapSlider = spinRow(snapGrid, 0, QStringLiteral("Delta"), u"Thr.SnapThreshold", {}, 3000, true,
                         QStringLiteral("Snap Threshold Delta"))
                     .slider;
    layout->addWidget(snap);

    QGroupBox *prox = group(QStringLiteral("Prox Threshold"));
    auto *proxGrid = new QGridLayout(prox);
    spinRow(proxGrid, 0, QStringLiteral("Trackpad"), u"Thr.ProxTrackpad", {}, 255, false,
            QStringLiteral("Prox Threshold Trackpad"));
    spinRow(proxGrid, 1, QStringLiteral("ALP Channel"), u"Thr.ProxALP", {}, 255, false,
            QStringLiteral("Prox Threshold ALP Channel"));
    layout->addWidget(prox);

    QGroupBox *touch = group(QStringLiteral("Touch Threshold"));
    auto *touchGrid = new QGridLayout(touch);
    spinRow(touchGrid, 0, QStringLiteral("Set"), u"Thr.TouchSet", {}, 255, false, QStringLiteral("Touch Threshold Set"));
    spinRow(touchGrid, 1, QStringLiteral("Clear"), u"Thr.TouchClear", {}, 255, false,
            QStringLiteral("Touch Threshold Clear"));
    layout->addWidget(touch);

    WarningPanel = new QFrame(this);
    WarningPanel->setObjectName(QStringLiteral("WarningPanel"));
    WarningPanel->setFrameShape(QFrame::StyledPanel);
    // QLabel derives from QFrame, so the selector names the panel; a plain QFrame rule would style
    // the labels inside it too.
    WarningPanel->setStyleSheet(QStringLiteral("QFrame#WarningPanel { background: #fff3c4; }"));
    auto *warning = new QVBoxLayout(WarningPanel);
    auto *first = new QLabel(SettingsText::SetBelowClear, WarningPanel);
    QFont bold = first->font();
    bold.setBold(true);
    first->setFont(bold);
    warning->addWidget(first);
    warning->addWidget(new QLabel(QStringLiteral("It is recommended that the set threshold is larger than the clear "
                                                 "threshold so that noise cannot set and clear the touch output when "
                                                 "close to the threshold point."),
                                  WarningPanel));
    // This reaches the labels that exist by now; one added to the panel further down would not
    // wrap.
    for (QLabel *l : WarningPanel->findChildren<QLabel *>())
        l->setWordWrap(true);
    WarningPanel->setAccessibleName(SettingsText::SetBelowClear);
    layout->addWidget(WarningPanel);

    QGroupBox *debounce = group(QStringLiteral("Debounce"));
    auto *debounceGrid = new QGridLayout(debounce);
    debounceGrid->addWidget(new QLabel(QStringLiteral("Set"), debounce), 0, 1);
    debounceGrid->addWidget(new QLabel(QStringLiteral("Clear"), debounce), 0, 2);
    const struct
    {
        const char *caption;
        const char16_t *set;
        const char16_t *clear;
    } rows[] = {{"Proximity", u"Thr.ProxDebounceSet", u"Thr.ProxDebounceClear"},
                {"Touch", u"Thr.TouchDebounceSet", u"Thr.TouchDebounceClear"},
                {"Snap", u"Thr.SnapDebounceSet", u"Thr.SnapDebounceClear"}};
    // Row 0 holds the Set and Clear headings, so the three data rows are 1 to 3.
    int row = 1;
    for (const auto &r : rows) {
        const QString caption = QString::fromLatin1(r.caption);
        debounceGrid->addWidget(new QLabel(caption, debounce), row, 0);
        // The headings are separate labels, so each spin gets its full meaning as text, for
        // example "Debounce Touch Set".
        debounceGrid->addWidget(spin(r.set, QStringLiteral("Debounce %1 Set").arg(caption), debounce), row, 1);
        debounceGrid->addWidget(spin(r.clear, QStringLiteral("Debounce %1 Clear").arg(caption), debounce), row, 2);
        ++row;
    }
    // The empty column 3 takes the spare width and keeps the spins next to their captions.
    debounceGrid->setColumnStretch(3, 1);
    layout->addWidget(debounce);
    layout->addStretch();

    connect(&m_binder, &TFieldBinder::refreshed, this, [this](TSettingsArray a) {
        if (a == TSettingsArray::Thr)
            showWarning();
    });
    // The snap slider spans the trackpad's ATI target until the snap spin is changed again.
    connect(&m_session.Settings, &TSettingsModel::trackpadTargetChanged, SnapSlider, [this](int target) {
        // Lowering the maximum below the slider's value makes Qt clamp it and emit valueChanged.
        // The blocker keeps that clamp from passing as a move by the user.
        const QSignalBlocker block(SnapSlider);
        SnapSlider->setMaximum(target);
    });
    // The panel needs its first state here, as the connection above acts only on later refreshes.
    showWarning();
}

// The comparison is strict: set 10 with clear 20 shows the panel, while 20 with 20 hides it.
void TSettingsPageThr::showWarning()
{
    const TSettingsModel &s = m_session.Settings;
    WarningPanel->setVisible(s.Field(u"Thr.TouchSet") < s.Field(u"Thr.TouchClear"));
}
