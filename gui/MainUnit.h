#pragma once
// tpx7xx-gui's main window: shows one debug-tool session (CT, Start/Stop, Pause/Resume,
// message list, status bar and the right-hand panels) and hands the engineer's commands to
// it. The decisions are the session's; the window decides only what is on screen and when.

#include "EngineeringChord.h"
#include "KvnTypes.h"
#include "RefreshThrottle.h"
#include "SidePanel.h"

#include <QMainWindow>

#include <memory>

class IHidBackend;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class TKvnListBox;
class TSceneView;
class TSendCommands;
class TSettingsForm;
class TCaptureRecording;
class TCaptureViewer;
class TTuningSession;
namespace Widgets {
class TAddressDialog;
}
class TCtSetupForm;

class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    // programDir: where the memory map and firmware folders lie; empty: beside the program.
    // backend nullptr: the process's HID backend.
    explicit TMainForm(IHidBackend *backend = nullptr, const QString &programDir = QString(),
                       QWidget *parent = nullptr);
    ~TMainForm() override;

    TTuningSession &session() { return *m_session; }

    // ---- Controls ----
    QFrame *CTPanel = nullptr;
    QLabel *CTLabel = nullptr;
    QPushButton *CTSetupButton = nullptr;
    QPushButton *StartButton = nullptr;
    QPushButton *PauseButton = nullptr;
    QPushButton *SettingsButton = nullptr;
    TKvnListBox *MessageBox = nullptr;
    QFrame *ViewArea = nullptr;       // the scene's area
    TSceneView *SceneView = nullptr;  // placed in the area, keeping the scene's aspect
    QLabel *GestureLabelTop = nullptr;
    QLabel *GestureLabelBot = nullptr;
    TSidePanel *Side = nullptr;
    QLabel *ModePanel = nullptr;
    QLabel *ReportRateLabel = nullptr;
    QLabel *MaxTouchLabel = nullptr;
    QLabel *CycleLabel = nullptr;
    QLabel *ProcessingModeLabel = nullptr;
    QLabel *TimeLabel = nullptr;
    QLabel *PresetPanel = nullptr;
    Widgets::TAddressDialog *AddressDialog = nullptr;
    TSendCommands *SendCommands = nullptr; // the command log ("Send Commands")
    TSettingsForm *SettingsForm = nullptr;  // its own window, created once, hidden when closed
    TCtSetupForm *CtSetupForm = nullptr;    // "Configuration Tool Setup", created once
    TCaptureRecording *Recording = nullptr; // "Record..." (MainCapture.cpp)
    TCaptureViewer *Viewer = nullptr;       // "Open Capture..." and its panel

    // ---- Menus and menu items ----
    QMenu *FileMenu = nullptr;
    QMenu *OptionsMenu = nullptr;
    QMenu *HelpMenu = nullptr;
    QAction *OpenImprinterItem = nullptr;
    QAction *ExitItem = nullptr;
    QAction *SlaveAddressItem = nullptr;
    QAction *Slow1 = nullptr;
    QAction *Slowtomedium1 = nullptr;
    QAction *Medium1 = nullptr;
    QAction *Mediumtofast1 = nullptr;
    QAction *Realtime1 = nullptr;
    QAction *GuideItem = nullptr;
    QAction *AboutItem = nullptr;

    // Engineering mode, switched by both Ctrl keys; nothing keeps it.
    bool FEngineering = false;
    TEngineeringChord Chord;

    void StartButtonClick();
    void PauseButtonClick();
    void SlaveAddressClick();
    // Shows the command log and logs every command report from now until it is closed.
    void ShowSendCommands();
    void SettingsButtonClick();
    void ProcessingOptionClick(TProcessingOption option);
    void ControlSpeedButtonClick(TSidePanel::Page page);
    void EnALPButtonClick();
    void ToggleEngineering();
    // Shows a capture instead of the device (command line, drag and drop).
    void OpenCaptureFile(const QString &path);
    // The program's arguments as it got them, its name first: a file named after it is
    // opened as a capture once the event loop runs ("tpx7xx-gui FILE.tpxcap").
    void OpenFromCommandLine(const QStringList &arguments);

signals:
    void engineeringChanged(bool on);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildControls();
    void buildMenus();
    void buildStatusBar();
    void buildScene();
    void placeScene();
    void wireSession();
    // Area wiring, each defined in its own gui/Main<Area>.cpp.
    void buildPresets();       // presets panel, rotation, demo (MainPresets.cpp)
    void buildSettingsFiles(); // settings files, application INI, placement (MainSettingsFiles.cpp)
    void buildHexExport();     // export into Intel HEX (MainHexExport.cpp)
    void buildDataLogging();   // "Data Logging" window (MainDataLogging.cpp)
    void buildNoiseSnr();      // "Noise and SNR" window (MainNoiseSnr.cpp)
    void buildCtSetup();       // CT setup window and CT verdicts (MainCtSetup.cpp)
    void buildWebUpdates();    // web update checker and About (MainWebUpdates.cpp)
    void buildCapture();       // recording and opening captures (MainCapture.cpp)
    void addMessage(const QString &text, TKvnItemType type);
    void removeLastMessage();
    void showState();
    void refresh(qint64 elapsedMs);
    void showIndications();
    void showMode(int mode);
    void showReportRate(bool achieved);
    void unexpectedReset();
    void showAckReset();

    std::unique_ptr<TTuningSession> m_session;
    int m_mode = -2;
    int m_reportRate = -1;
    bool m_startFocus = false;
};
