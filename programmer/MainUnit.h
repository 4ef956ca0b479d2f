#pragma once
// Imprinter's main window: the CT list and its firmware check, mode, file choice, the buttons
// of the programming sequences, the address dialog, voltage selection, the INI file, closing
// rules and the unattended flow of a command-line start. The sequences themselves are
// TProgrammingEngine's; this window owns the objects and shows them.

#include "CtFirmwareCheck.h"
#include "ImprinterCommandLine.h"
#include "KorvanDevList.h"
#include "KorvanHIDTool.h"
#include "KorvanTPX310.h"
#include "ProgrammingEngine.h"

#include <QFile>
#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class TAddressDialog;
class TKvnListBox;

class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    // arguments: the command line without the program name.
    explicit TMainForm(const QStringList &arguments, QWidget *parent = nullptr, IHidBackend *backend = nullptr);
    ~TMainForm() override;

    // ---- Owned logic ----
    TKorvanDevList KorvanDevList1;
    TKorvanHidTool KorvanHidTool1;
    TTPX310Device TPX310Device1;
    TProgrammingEngine Engine;
    TUpliftInstall Uplift;

    // ---- Window state ----
    bool FAutoUpdate = false;
    QString FAutoUpdateFile;
    bool FCloseAutoUpdate = false;
    bool FLK300 = false;
    bool FLK250 = false;
    bool FDX400 = false;
    bool FUpdating = false;
    QString LocalDataPath;
    QString AppVersion;
    // The web-update dialog's two check boxes, kept in the INI file.
    bool FUpdatesDontShow = false;
    bool FUpdatesOnlyThis = false;

    // ---- Controls ----
    TKvnListBox *CtList = nullptr;
    QLabel *ModeCaption = nullptr;
    QLabel *ModeLabel = nullptr;
    QPushButton *ConnectButton = nullptr;
    QPushButton *CalcButton = nullptr;
    QPushButton *ProgramButton = nullptr;
    QGroupBox *ModeGroup = nullptr;
    QRadioButton *ImprinterRadio = nullptr;
    QRadioButton *BootloaderRadio = nullptr;
    QLineEdit *FileEdit = nullptr;
    QPushButton *LoadButton = nullptr;
    TKvnListBox *MessageBox = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QLabel *StatusLabel = nullptr;
    QAction *ExitItem = nullptr;
    QAction *AddressItem = nullptr;
    QAction *Voltage33Item = nullptr;
    QAction *Voltage18Item = nullptr;
    QAction *CheckUpdatesItem = nullptr;
    TAddressDialog *AddressDialog = nullptr;

    QTimer AutoUpdateTimer;
    QTimer AutoExitTimer;

    // Hook of the web update check (menu item and first activation); nothing by default.
    std::function<void(bool manual)> OnCheckForUpdates;

    // ---- Handlers (public so that tests drive them as the user would) ----
    void KorvanDevList1DeviceChange();
    void SelectMode(bool bootloader);
    void LoadButtonClick();
    void ConnectButtonClick();
    void CalcButtonClick();
    void ProgramButtonClick();
    void AddressItemClick();
    void CheckForUpdatesClick();

    // The message list as text lines (without the list's prefix) and kinds.
    QStringList MessageLines() const;

    // The process's exit code: 0 interactive; unattended, how the run ended
    // (TAutoUpdateExit), aeAborted until it has.
    int ExitCode() const { return FAutoUpdate ? FAutoUpdateExit : 0; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void BuildWindow();
    void WireEngine();
    void ApplyControls();
    void SetStatus(const QString &text, bool error);
    void AddMessage(const QString &text, TKvnItemType type);
    void ShowCtArrival();
    void StartUpdater();
    void FirstActivation();
    void AutoUpdateTimerTimer();
    void AutoExitTimerTimer();
    void StartAutoExit(int exitCode);
    void AddressDialogClosed(int result);
    bool ChooseFile();
    void ShowFile(const QString &path);
    void ClearFile();

    // The first end of the unattended run decides; a later one (an Abort press after a
    // time-out) does not change it.
    int FAutoUpdateExit = aeAborted;
    bool FAutoUpdateEnded = false;
    bool FActivated = false;
    bool FInDeviceChange = false;
    bool FDeviceChangePending = false;
    std::unique_ptr<QFile> FMessageLog;
};
