/*
 * Connects the main window to the web updater and the About box. Checks start from the menu, the
 * About box or the window's first activation, and the updater's messages go to the window's list.
 * An event filter ties closing to the updater. InstallWebUpdates has to run before the window is
 * first shown, because the activation hook is called only once.
 */
#include "ImprinterWebUpdates.h"

#include "AboutDialog.h"
#include "AppVersion.h"
#include "KvnListBox.h"
#include "MainUnit.h"
#include "WebUpdater.h"
#include "WebUpdaterDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QMenu>
#include <QPushButton>

namespace {

const QString MakerLink = QStringLiteral("https://www.korvan.example/support");

class TImprinterCloseHook : public QObject
{
public:
    TImprinterCloseHook(TMainForm &form, TWebUpdater *updater) : QObject(&form), m_form(form), m_updater(updater) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sees the close before the window's closeEvent does. A refusal swallows the
        // event; otherwise the two fields are updated in time for closeEvent to write them.
        if (event->type() == QEvent::Close) {
            if (!m_updater->CloseQuery()) {
                event->ignore();
                return true;
            }
            // The window writes these to its INI file when it closes.
            m_form.FUpdatesDontShow = m_updater->Dialog->DontShowCheck->isChecked();
            m_form.FUpdatesOnlyThis = m_updater->Dialog->OnlyMainCheck->isChecked();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TMainForm &m_form;
    TWebUpdater *m_updater;
};

} // namespace

TWebUpdater *InstallWebUpdates(TMainForm &form)
{
    auto *updater = new TWebUpdater(TWebUpdateProfile::ImprinterCopy(), &form);
    updater->setObjectName(QStringLiteral("WebUpdater"));
    auto *about = new TAboutDialog(QStringLiteral("Korvan Imprinter"), AppVersion::text(), MakerLink, &form);

    // The Help menu is found as the parent of the update item; if that is no menu, no About item
    // is added.
    if (auto *help = qobject_cast<QMenu *>(form.CheckUpdatesItem->parent())) {
        QAction *aboutItem = help->addAction(QStringLiteral("&About"));
        aboutItem->setObjectName(QStringLiteral("AboutItem"));
        QObject::connect(aboutItem, &QAction::triggered, about, &QDialog::open);
    }
    QObject::connect(about, &TAboutDialog::checkForUpdates, updater, &TWebUpdater::MainCheckForUpdates);
    QObject::connect(updater, &TWebUpdater::message, &form, [f = &form](const QString &text, int type) {
        f->MessageBox->KvnAddItem(text, TKvnItemType(type));
    });
    // Queued, so the updater's code that emits the signal has returned before the window starts to
    // close.
    QObject::connect(updater, &TWebUpdater::closeMainWindow, &form, &QWidget::close, Qt::QueuedConnection);

    TMainForm *f = &form;
    form.OnCheckForUpdates = [f, updater, about](bool manual) {
        if (manual) {
            updater->MainCheckForUpdates();
            return;
        }
        // The boxes must carry the saved preferences before the startup check begins. A manual
        // check skips this.
        updater->Dialog->DontShowCheck->setChecked(f->FUpdatesDontShow);
        updater->Dialog->OnlyMainCheck->setChecked(f->FUpdatesOnlyThis);
        about->CheckUpdatesButton->show();
        updater->StartupCheck();
    };
    form.installEventFilter(new TImprinterCloseHook(form, updater));
    return updater;
}
