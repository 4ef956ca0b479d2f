#include "MainUnit.h"

#include "AppIni.h"
#include "AppPaths.h"
#include "IniFile.h"
#include "SceneView.h"
#include "ScenePresets.h"
#include "SidePanel.h"
#include "TuningSession.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {

// The main window's placement from the application INI file, once, shortly after the window
// first shows (again at the next activation when the file could not be read), and written
// back when the window closes.
class TMainPlacement : public QObject
{
public:
    static constexpr int StartDelayMs = 100;

    explicit TMainPlacement(TMainForm *form) : QObject(form), m_form(form)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(StartDelayMs);
        connect(&m_timer, &QTimer::timeout, this, &TMainPlacement::restore);
        form->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_form) {
            const QEvent::Type t = event->type();
            if ((t == QEvent::Show || t == QEvent::WindowActivate) && m_setupFormIni && !m_timer.isActive())
                m_timer.start();
            else if (t == QEvent::Close)
                write();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void restore()
    {
        const QString path = AppPaths::guiIniFile();
        const bool exists = QFileInfo::exists(path);
        IniFile ini(path);
        bool ok = AppPaths::ensureFolder(AppPaths::guiDataFolder()) && !ini.hasReadError();
        if (ok && exists) {
            place(ini);
        } else if (ok) {
            // First start: the file is made, with the width only.
            ini.writeInteger(AppIni::MainForm, AppIni::Width, m_form->width());
            ok = ini.updateFile();
        }
        if (!ok)
            emit m_form->session().message(QStringLiteral("Error loading saved settings!"), aError);
        // Whether or not the file could be read, the scene starts in 2D "Basic" (once).
        if (!m_presetApplied) {
            m_presetApplied = true;
            ApplyPreset(m_form->SceneView->Scene(), TScenePreset::Basic2D,
                        m_form->Side->IndicatorsCheck->isChecked());
        }
        if (ok)
            m_setupFormIni = false; // otherwise tried again at the next activation
    }

    void place(const IniFile &ini)
    {
        using namespace AppIni;
        const QString state = ini.readString(MainForm, State, Normal);
        const int left = ini.readInteger(MainForm, Left, m_form->x());
        const int top = ini.readInteger(MainForm, Top, m_form->y());
        // A place on no connected screen (a monitor that is gone) is not taken: the window
        // stays where it was put, on a screen.
        if (state == Maximised) {
            if (QGuiApplication::screenAt(QPoint(left + 10, top + 10))) {
                m_form->move(left, top);
                m_form->setWindowState(m_form->windowState() | Qt::WindowMaximized);
            }
        } else if (QGuiApplication::screenAt(QPoint(left, top))) {
            m_form->move(left, top);
            m_form->resize(ini.readInteger(MainForm, Width, m_form->width()),
                           ini.readInteger(MainForm, Height, m_form->height()));
        }
    }

    void write()
    {
        using namespace AppIni;
        IniFile ini(AppPaths::guiIniFile());
        const bool maximised = m_form->isMaximized();
        const QSize size = maximised ? m_form->normalGeometry().size() : m_form->size();
        ini.writeInteger(MainForm, Width, size.width());
        ini.writeInteger(MainForm, Height, size.height());
        ini.writeInteger(MainForm, Left, m_form->x());
        ini.writeInteger(MainForm, Top, m_form->y());
        ini.writeString(MainForm, State, maximised ? Maximised : Normal);
        // Errors are ignored: the next start keeps the last placement that was written.
        if (AppPaths::ensureFolder(AppPaths::guiDataFolder()))
            ini.updateFile();
    }

    TMainForm *m_form;
    QTimer m_timer;
    bool m_setupFormIni = true; // placement not yet restored
    bool m_presetApplied = false;
};

} // namespace

void TMainForm::buildSettingsFiles()
{
    new TMainPlacement(this);
}
