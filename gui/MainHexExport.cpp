/*
 * Links the session's hex exporter to the windows around it: its signals hide or set the status
 * texts of the settings window and fill in the address dialog, while a File menu item starts its
 * register listing. The settings window, the address dialog and the File menu must exist before
 * buildHexExport() runs.
 */
#include "MainUnit.h"

#include "AddressUnit.h"
#include "HexExportGroup.h"
#include "SettingsUnit.h"
#include "TuningSession.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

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
    // The settings block as a register listing; like "Export Hex", only from a running controller.
    auto *exportAll = new QAction(QStringLiteral("Export All &Non-Volatile"), FileMenu);
    exportAll->setObjectName(QStringLiteral("ExportAllNonVolItem"));
    // Both insertions go directly before Exit, so the item comes first, then the separator, then
    // Exit.
    FileMenu->insertAction(ExitItem, exportAll);
    FileMenu->insertSeparator(ExitItem);
    connect(exportAll, &QAction::triggered, &exporter, &THexExporter::ExportAllNonVolClick);
    auto follow = [this, exportAll] {
        const TTuningSession &s = *m_session;
        exportAll->setEnabled(s.Run.FIsStreaming && s.Run.FPowerOn && !s.FAutoUpdate);
    };
    connect(m_session.get(), &TTuningSession::stateChanged, exportAll, follow);
    follow();

    // The group is found by its type; without one in the settings window these two links are left
    // out.
    if (auto *group = SettingsForm->findChild<THexExportGroup *>()) {
        connect(group, &THexExportGroup::readFailed, SettingsForm, &TSettingsForm::UpdateErrorLabel);
        connect(this, &TMainForm::engineeringChanged, group, &THexExportGroup::setEngineeringMode);
    }
}
