#include "MainUnit.h"

#include "AddressUnit.h"
#include "HexExportGroup.h"
#include "SettingsUnit.h"
#include "TuningSession.h"

#include <QLabel>
#include <QLineEdit>

void TMainForm::buildHexExport()
{
    THexExporter &exporter = m_session->HexExporter;
    connect(&exporter, &THexExporter::hideStatus, SettingsForm, [this] {
        SettingsForm->ErrorLabel->hide();
        SettingsForm->ChangeLabel->hide();
    });
    connect(&exporter, &THexExporter::statusText, SettingsForm, &TSettingsForm::UpdateChangeLabel);
    // The exported image answers at its own address: the address dialog follows.
    connect(&exporter, &THexExporter::addressChanged, AddressDialog,
            [this](const QString &text) { AddressDialog->AddressEdit->setText(text); });
    if (auto *group = SettingsForm->findChild<THexExportGroup *>()) {
        connect(group, &THexExportGroup::readFailed, SettingsForm, &TSettingsForm::UpdateErrorLabel);
        connect(this, &TMainForm::engineeringChanged, group, &THexExportGroup::setEngineeringMode);
    }
}
