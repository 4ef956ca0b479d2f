// The CT setup window on the main window: its button and the CT name open it, the verdict on
// the CT in use colours the name and may hold Start and Pause back, a CT arriving or leaving
// refreshes it, may offer an update, and ends a running CT firmware update.

#include "MainUnit.h"

#include "CtSetupForm.h"
#include "Dialogs.h"
#include "IndicatorLabel.h"
#include "TuningSession.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {
// Opens the setup window on a click on the CT name or its panel.
class TClickFilter : public QObject
{
public:
    TClickFilter(QObject *parent, std::function<void()> onClick)
        : QObject(parent), m_onClick(std::move(onClick))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease)
            m_onClick();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClick;
};

const QString OutdatedPrompt = QStringLiteral(
    "The connected Configuration Tool's firmware is outdated and requires and update.\n\n"
    "Click 'Ok' to open the Configuration Tool Setup window.");
const QString MinorUpdatePrompt = QStringLiteral(
    "The connected Configuration Tool's firmware has got some minor updates.  It is recommended that you update to "
    "the latest version.\n\nClick 'Ok' to open the Configuration Tool Setup window.");
} // namespace

void TMainForm::buildCtSetup()
{
    TTuningSession &s = *m_session;
    CtSetupForm = new TCtSetupForm(s.KorvanHidTool1, this);
    TCtSetup &setup = CtSetupForm->Setup();
    setup.FindUpdater();
    setup.StopStreaming = [this] {
        if (m_session->StartCaptionStop)
            m_session->StartButtonClick();
    };
    connect(&setup, &TCtSetup::message, this, &TMainForm::addMessage);
    // Stream and long-read packets are taken only with the CT ID of the CT in use.
    connect(&setup, &TCtSetup::inUseCtId, this, [this](int id) { m_session->Run.FCTID = quint8(id); });

    CTSetupButton->setToolTip(QStringLiteral("Setup Configuration Tool"));
    CTSetupButton->setAccessibleDescription(QStringLiteral("Setup Configuration Tool"));
    auto open = [this] {
        if (CTSetupButton->isEnabled())
            CtSetupForm->Open();
    };
    connect(CTSetupButton, &QPushButton::clicked, this, open);
    auto *clicks = new TClickFilter(this, open);
    CTPanel->installEventFilter(clicks);
    CTLabel->installEventFilter(clicks);

    // The name of the CT being updated stays on show while it is away.
    auto shownName = std::make_shared<QString>();
    // Runs after showState: what the verdict adds to the CT name, Start and Pause.
    auto showVerdict = [this, shownName] {
        TTuningSession &s = *m_session;
        const TCtSetup &c = CtSetupForm->Setup();
        const bool listed = s.KorvanDevList1.Count() > 0;
        if (!listed && !c.FUpdating) {
            CTSetupButton->setEnabled(false);
            QFont f = CTLabel->font();
            f.setStrikeOut(false);
            CTLabel->setFont(f);
            CTPanel->setToolTip(QString());
            return;
        }
        CTSetupButton->setEnabled(true);
        if (listed) {
            // The checked CT is the one in use.
            if (c.FCheckedItem >= 0 && c.FCheckedItem < c.Names.size())
                s.CTLabel = c.Names.at(c.FCheckedItem);
            *shownName = s.CTLabel;
        }
        CTLabel->setText(*shownName);
        if (c.InUseJudged) {
            const TCtVerdictStyle &style = CtSetupVerdict::Style(c.InUseVerdict);
            QFont f = CTLabel->font();
            f.setBold(true);
            f.setStrikeOut(style.StruckOut);
            CTLabel->setFont(f);
            PaintWidget(CTLabel, QPalette().color(QPalette::Window), style.NameText);
            PaintWidget(CTPanel, style.NamePanel);
            CTLabel->setToolTip(style.Hint);
            CTPanel->setToolTip(style.Hint);
            CTLabel->setAccessibleDescription(style.Hint.isEmpty() ? QStringLiteral("Configuration tool")
                                                                   : QStringLiteral("Configuration tool: ") + style.Hint);
        }
        const bool blocked = c.BlocksStart();
        StartButton->setEnabled(s.StartEnabled && !blocked);
        PauseButton->setEnabled(s.PauseEnabled && !blocked);
    };
    connect(&s, &TTuningSession::stateChanged, this, showVerdict);
    connect(&setup, &TCtSetup::changed, this, showVerdict);
    connect(this, &TMainForm::engineeringChanged, this, [this, showVerdict](bool on) {
        CtSetupForm->SetEngineering(on);
        showVerdict();
    });

    auto offerUpdate = [this] {
        const TCtSetup &c = CtSetupForm->Setup();
        if (m_session->FClosing || m_session->KorvanDevList1.Count() == 0)
            return;
        IDialogs::Button answer;
        if (c.FOutdated)
            answer = IDialogs::current().ask(this, QStringLiteral("Warning"), OutdatedPrompt, IDialogs::Ok | IDialogs::Cancel);
        else if (c.UpdatePref)
            answer = IDialogs::current().ask(this, QStringLiteral("Information"), MinorUpdatePrompt,
                                             IDialogs::Ok | IDialogs::Cancel);
        else
            return;
        if (answer == IDialogs::Ok && CTSetupButton->isEnabled())
            CtSetupForm->Open();
    };

    // The session handles the change first (selection, run state); then the setup window.
    auto sessionHandler = s.KorvanDevList1.OnDeviceChange;
    s.KorvanDevList1.OnDeviceChange = [this, sessionHandler, offerUpdate, showVerdict](QObject *sender, bool arrived) {
        TTuningSession &s = *m_session;
        TKorvanHidTool &tool = s.KorvanHidTool1;
        const bool reselected = tool.DeviceSelected() && s.KorvanDevList1.HidDevices().Object.contains(tool.SelectedDevice());
        if (sessionHandler)
            sessionHandler(sender, arrived);
        TCtSetup &c = CtSetupForm->Setup();
        if (s.KorvanDevList1.Count() == 0) {
            if (!c.FUpdating)
                c.ClearList();
            showState();
            showVerdict();
            return;
        }
        if (c.FinishUpdate())
            s.CTLabel = s.KorvanDevList1.HidDevices().Name.value(tool.CurrentDeviceIndex);
        c.UpdateList();
        showState();
        showVerdict();
        // Asked once the list's own handling is over, not from inside it.
        if (!reselected)
            QTimer::singleShot(0, this, offerUpdate);
    };
}
