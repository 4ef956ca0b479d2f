/*
 * Adds the update check and the About dialog to the main window. The Help menu item, the menu bar
 * item and the dialog's button lead to one updater slot, and the updater's signals come back as a
 * visible menu item, a line in the message list or a request to close. An event filter on the
 * window ties this to its life: the first show loads the preferences and starts the check, and a
 * close asks the updater first.
 */
#include "MainUnit.h"

#include "AboutDialog.h"
#include "SceneGLRenderer.h"
#include "AppPaths.h"
#include "AppVersion.h"
#include "IniFile.h"
#include "TuningSession.h"
#include "WebUpdater.h"
#include "WebUpdaterDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

namespace {

const QString Section = QStringLiteral("MainForm");

// Starts the automatic check shortly after the window first shows, refuses closing while a
// download runs, and keeps the window's two preferences in the application INI file.
class TWebUpdatesHooks : public QObject
{
public:
    TWebUpdatesHooks(TWebUpdater *updater, TAboutDialog *about, QObject *parent)
        : QObject(parent), m_updater(updater), m_about(about)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A window gets a show event each time it is shown again, so m_started limits the startup
        // to the first one.
        if (event->type() == QEvent::Show && !m_started) {
            m_started = true;
            QTimer::singleShot(100, this, [this] { Startup(); });
        } else if (event->type() == QEvent::Close) {
            // The filter runs before the window's own closeEvent; returning true keeps a refused
            // close from reaching it.
            if (!m_updater->CloseQuery()) {
                event->ignore();
                return true;
            }
            SavePreferences();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Startup()
    {
        IniFile ini(AppPaths::guiIniFile());
        // Anything but "0" counts as checked, so a missing Updates key leaves its box clear and a
        // missing Updates1 key ticks its box.
        m_updater->Dialog->DontShowCheck->setChecked(ini.readString(Section, QStringLiteral("Updates"), QStringLiteral("0")) != QLatin1String("0"));
        m_updater->Dialog->OnlyMainCheck->setChecked(ini.readString(Section, QStringLiteral("Updates1"), QStringLiteral("-1")) != QLatin1String("0"));
        m_about->CheckUpdatesButton->show();
        m_updater->StartupCheck();
    }

    void SavePreferences()
    {
        IniFile ini(AppPaths::guiIniFile());
        if (ini.hasReadError())
            return;
        auto flag = [](const QCheckBox *c) { return c->isChecked() ? QStringLiteral("-1") : QStringLiteral("0"); };
        ini.writeString(Section, QStringLiteral("Updates"), flag(m_updater->Dialog->DontShowCheck));
        ini.writeString(Section, QStringLiteral("Updates1"), flag(m_updater->Dialog->OnlyMainCheck));
        ini.updateFile();
    }

    TWebUpdater *m_updater;
    TAboutDialog *m_about;
    bool m_started = false;
};

} // namespace

// Needs m_session, HelpMenu and AboutItem to exist already, as it reads all three.
void TMainForm::buildWebUpdates()
{
    auto *updater = new TWebUpdater(TWebUpdateProfile::Gui(), this);
    updater->setObjectName(QStringLiteral("WebUpdater"));

    auto *about = new TAboutDialog(QStringLiteral("Korvan TPX7XX-G200"), AppVersion::text(), m_session->WebAddress, this);

    QAction *checkItem = new QAction(QStringLiteral("&Check for updates"), this);
    checkItem->setObjectName(QStringLiteral("CheckUpdatesItem"));
    HelpMenu->insertAction(AboutItem, checkItem);
    QAction *availableItem = menuBar()->addAction(QStringLiteral("Updates A&vailable"));
    availableItem->setObjectName(QStringLiteral("UpdatesAvailableItem"));
    availableItem->setVisible(false);

    connect(checkItem, &QAction::triggered, updater, &TWebUpdater::MainCheckForUpdates);
    connect(availableItem, &QAction::triggered, updater, &TWebUpdater::MainCheckForUpdates);
    connect(about, &TAboutDialog::checkForUpdates, updater, &TWebUpdater::MainCheckForUpdates);
    connect(updater, &TWebUpdater::updatesAvailableChanged, availableItem, &QAction::setVisible);
    connect(updater, &TWebUpdater::message, this,
            [this](const QString &text, int type) { addMessage(text, TKvnItemType(type)); });
    // The zero timer closes the window from the event loop, after the updater has returned from
    // emitting the signal.
    connect(updater, &TWebUpdater::closeMainWindow, this, [this] { QTimer::singleShot(0, this, &QWidget::close); });

    // The renderer is read at each opening, so the dialog shows its present state and not that of
    // startup.
    connect(AboutItem, &QAction::triggered, about, [about] {
        about->SetRenderer(TSceneGLRenderer::RendererString(), TSceneGLRenderer::SoftwareRendering());
        about->open();
    });

    installEventFilter(new TWebUpdatesHooks(updater, about, this));
}
