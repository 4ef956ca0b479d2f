#pragma once
// The settings window ("Settings"): one page per settings area in a stack, a navigation
// column, a header, and the bottom bar with the status labels and the pending-change frames
// around Undo and Apply. The values live in the session's settings model; the pages' controls
// are bound to its fields. Closing only hides the window.

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <array>

class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;
class TALPCompDlg;
class TChannelGridWidget;
class TFieldBinder;
class TSettingsActions;
class TSettingsPage;
class TSettingsPageATI;
class TSettingsPageChannels;
class TSettingsPageControl;
class TSettingsPageEngineering;
class TSettingsPageGestures;
class TSettingsPageSetup;
class TSettingsPageThr;
class TSettingsPageTimings;
class TSettingsPageXY;
class TTuningSession;
class TVersionDlg;

class TSettingsForm : public QWidget
{
    Q_OBJECT
public:
    // Page indices (the order of the page stack).
    enum TPage {
        SetupPage,
        ATIPage,
        FilterPage,
        XYSettingsPage,
        ChannelsPage,
        HWPage,
        ThrPage,
        TimingsPage,
        GesturesPage,
        EngineeringPage,
        ControlPage,
        DataLogPage,
        PageCount
    };
    static constexpr int HideDelayMs = 3000;

    explicit TSettingsForm(TTuningSession &session, QWidget *parent = nullptr);
    ~TSettingsForm() override;

    // ---- Controls ----
    QLabel *SetupPageHeader = nullptr;
    QStackedWidget *Pages = nullptr;
    std::array<QPushButton *, PageCount> NavButtons{};
    QPushButton *UpdateAllSettingsButton = nullptr;
    QLabel *ErrorLabel = nullptr;
    QLabel *ChangeLabel = nullptr;
    QPushButton *ClearSelectionButton = nullptr;
    QFrame *CancelPanel = nullptr;
    QFrame *ApplyPanel = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *ApplyButton = nullptr;
    QPushButton *CloseButton = nullptr;
    QTimer HideTimer;

    TSettingsPageSetup *Setup = nullptr;
    TSettingsPageATI *ATI = nullptr;
    TSettingsPageXY *XY = nullptr;
    TSettingsPageChannels *Channels = nullptr;
    TSettingsPageThr *Thr = nullptr;
    TSettingsPageTimings *Timings = nullptr;
    TSettingsPageGestures *Gestures = nullptr;
    TSettingsPageEngineering *Engineering = nullptr;
    TSettingsPageControl *Control = nullptr;
    TVersionDlg *VersionDlg = nullptr;
    TALPCompDlg *ALPCompDlg = nullptr;
    TChannelGridWidget *ChannelGrid = nullptr; // on the Channels page

    // The container the channel matrix editor goes into.
    QWidget *ChannelsPageGrid() const;
    TSettingsActions &actions() const { return *m_actions; }
    TFieldBinder &binder() const { return *m_binder; }

    // ---- Window state ----
    bool FChanged = false;
    // Placement and recent files not yet read from the application INI file.
    bool FSetupFormIni = true;
    // Shown at least once: its placement is saved.
    bool FFormActivated = false;
    // Recently used settings files: full paths and file names, in the same order.
    QStringList RecentSettingsList;
    QStringList RecentSettingsListNames;
    // Position when last closed, restored at the next show.
    int FRunLeft = 0;
    int FRunTop = 0;
    bool FRunLTApply = false;
    int ActivePage() const { return m_activePage; }
    void ShowPage(int index);
    bool EngineeringMode() const { return m_engineering; }
    void setEngineeringMode(bool on);

    // ---- Operations other windows use ----
    void CheckChanges();
    void UpdateChangeLabel(const QString &text);
    void UpdateErrorLabel(const QString &text);
    void ResetDefault();
    void WriteAllSettings();
    void ApplyButtonClick();
    void CancelButtonClick();
    void UpdateAllSettingsClick();
    void RedoATIButtonClick();
    void ReseedButtonClick();
    void AckResetButtonClick();
    // The gesture demonstration: the built-in gesture set of the running firmware variant is
    // shown and written, and later the engineer's values again.
    bool SetGestureValuesDemo();
    bool ResetGestureValues();

    // ---- Application INI file, section "SettingsForm" ----
    // Recent files and position (maximised when so saved), once, before the first show.
    void RestorePlacement();
    // Size and position; nothing before the first show. Errors are ignored.
    void SavePlacement();
    // Appends a file not yet in the list and writes its "Recent" key (rewriteAll: the keys of
    // the whole list); false when it was there.
    bool AddRecentSettingsFile(const QString &path, bool rewriteAll = false);
    // Removes one entry and only its key (the INI file may then hold a gap).
    void RemoveRecentSettingsFile(int index);
    // Empties the list and deletes its keys.
    void ClearRecentSettingsFiles();

    // Colours of the frames around Undo and Apply.
    static QColor idleFrame() { return QColor(206, 206, 206); }
    static QColor undoPendingFrame() { return QColor(255, 0, 0); }
    static QColor applyPendingFrame() { return QColor(0, 128, 0); }

signals:
    void showSendCommands();
    // The recent settings files changed (a file drop-down refills itself).
    void recentSettingsChanged();
    void clearSelectionClicked();
    // The window closed or lost the focus: the grid's selection ends and the scene redraws.
    void channelSelectionEnded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildNavigation();
    QWidget *buildBottomBar();
    void addPage(TPage index, TSettingsPage *page, const char *name);
    void showPending(bool pending);
    void runApply(bool all);
    void settingsImageRead();
    void controllerIdentified();
    void buildChannelGrid();
    void sessionState();

    TTuningSession &m_session;
    TFieldBinder *m_binder = nullptr;
    TSettingsActions *m_actions = nullptr;
    std::array<TSettingsPage *, PageCount> m_pages{};
    int m_activePage = -1;
    bool m_engineering = false;
    bool m_applying = false;
    QString m_appliedText;
};
