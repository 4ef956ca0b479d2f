/*
 * Builds the hardware page: a group of global options above two set-up groups placed side by side.
 * The trackpad and ALP groups come from the same setupGroup code, which differs between them only
 * in the field prefix and the spoken or displayed names. The page keeps no state of its own; its
 * controls are tied to the settings through the field names handed to the base class helpers.
 */
#include "SettingsPageHW.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TSettingsPageHW::TSettingsPageHW(TSettingsPageContext context, QWidget *parent)
    : TSettingsPage(context, QStringLiteral("Prox Hardware Settings"), parent)
{
    auto *layout = new QVBoxLayout(this);
    QGroupBox *global = group(QStringLiteral("Global"));
    auto *globalLayout = new QHBoxLayout(global);
    // Sync edge and enable stay hidden; their bits keep the value last shown.
    globalLayout->addWidget(check(QStringLiteral("Rx float when inactive"), u"HW.RxFloat", global));
    globalLayout->addWidget(check(QStringLiteral("Noise Detect Enable"), u"HW.NoiseDetect", global));
    layout->addWidget(global);

    auto *setups = new QHBoxLayout;
    setups->addWidget(setupGroup(QStringLiteral("Trackpad Hardware Setup"), false));
    setups->addWidget(setupGroup(QStringLiteral("ALP Hardware Setup"), true));
    layout->addLayout(setups);
    layout->addStretch();
}

// Field names are put together from a prefix and a short name: ProxClock becomes HW.ProxClock for
// the trackpad and HW.ALPProxClock for ALP. A row added here therefore needs a field under both
// names.
QGroupBox *TSettingsPageHW::setupGroup(const QString &caption, bool alp)
{
    QGroupBox *g = group(caption);
    auto *grid = new QGridLayout(g);
    const QString prefix = alp ? QStringLiteral("HW.ALP") : QStringLiteral("HW.");
    const QString who = alp ? QStringLiteral("ALP ") : QStringLiteral("Trackpad ");
    auto field = [&](const char *name) { return prefix + QString::fromLatin1(name); };

    // The visible captions are the same in both groups, so the text with the Trackpad or ALP
    // prefix is what tells the two controls apart.
    grid->addWidget(check(QStringLiteral("Increment Up/Pass"), field("IncrementUpPass"), g,
                          who + QStringLiteral("Increment Up/Pass")),
                    0, 0, 1, 2);
    grid->addWidget(
        check(QStringLiteral("Analogue Dead-time"), field("DeadTime"), g, who + QStringLiteral("Analogue Dead-time")),
        1, 0, 1, 2);
    const struct
    {
        const char *caption;
        const char *field;
        QStringList items;
    } rows[] = {
        {"Prox Clock",
         "ProxClock",
         {QStringLiteral("125kHz"), QStringLiteral("250kHz"), QStringLiteral("500kHz"), QStringLiteral("1MHz"),
          QStringLiteral("2MHz"), QStringLiteral("4MHz"), QStringLiteral("8MHz"), QStringLiteral("16MHz")}},
        {"Stabilise Time ", "StabiliseTime", {QStringLiteral("1.7ms"), QStringLiteral("500us"), QStringLiteral("120us")}},
        {"Opamp Bias",
         "OpampBias",
         {QStringLiteral("2.5 uA"), QStringLiteral("5.0 uA"), QStringLiteral("7.5 uA"), QStringLiteral("10 uA")}},
        {"VTrip", "VTrip", bitPatterns(4)},
        {"UpLength", "UpLength", bitPatterns(3)},
        {"Pass Length", "PassLength", bitPatterns(3)},
    };
    // Rows 0 and 1 are taken by the two check boxes, which span both columns.
    int row = 2;
    for (const auto &r : rows) {
        const QString label = QString::fromLatin1(r.caption);
        // One caption ends in a space; trimming keeps it out of the combined name, while the
        // visible label shows the caption as written.
        QComboBox *c = combo(r.items, field(r.field), who + label.trimmed(), g);
        auto *l = new QLabel(label, g);
        l->setBuddy(c);
        grid->addWidget(l, row, 0);
        grid->addWidget(c, row++, 1);
    }
    return g;
}
