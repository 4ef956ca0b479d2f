/*
 * Offers a button that asks for the command log and a red notice about missed data. The page only
 * emits showSendCommands; whoever is connected opens the log. The notice starts hidden and is
 * switched by showDataMissed().
 */
#include "SettingsPageEngineering.h"

#include <QPushButton>
#include <QVBoxLayout>

TSettingsPageEngineering::TSettingsPageEngineering(TSettingsPageContext context, QWidget *parent)
    : TSettingsPage(context, QStringLiteral("Engineering"), parent)
{
    auto *layout = new QVBoxLayout(this);
    ShowSendCommandsButton = new QPushButton(QStringLiteral("Show Send Commands"), this);
    ShowSendCommandsButton->setObjectName(QStringLiteral("ShowSendCommandsButton"));
    ShowSendCommandsButton->setAutoDefault(false);
    layout->addWidget(ShowSendCommandsButton, 0, Qt::AlignLeft);

    DataMissLabel = new QPushButton(QStringLiteral("Some Data Missed"), this);
    DataMissLabel->setObjectName(QStringLiteral("DataMissLabel"));
    DataMissLabel->setFlat(true);
    DataMissLabel->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    DataMissLabel->setVisible(false);
    layout->addWidget(DataMissLabel, 0, Qt::AlignLeft);
    layout->addStretch();

    connect(ShowSendCommandsButton, &QPushButton::clicked, this, &TSettingsPageEngineering::showSendCommands);
    // A click hides the notice and resets nothing else, so the next showDataMissed(true) brings it
    // back.
    connect(DataMissLabel, &QPushButton::clicked, DataMissLabel, &QWidget::hide);
}

void TSettingsPageEngineering::showDataMissed(bool missed) { DataMissLabel->setVisible(missed); }
