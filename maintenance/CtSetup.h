#pragma once
// The configuration tools (CTs) as tpx7xx-gui's setup window sees them: which CT is in use
// and which one is shown, the shown CT's firmware and verdict, the CT firmware updater and
// the update it starts. It asks through the dialog interface and reports lines through
// message(); the setup window and the main window show its state.

#include "CtFirmwareCheck.h"
#include "CtSetupVerdict.h"
#include "KvnTypes.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class TKorvanHidTool;

class TCtSetup : public QObject
{
    Q_OBJECT
public:
    explicit TCtSetup(TKorvanHidTool &tool, QObject *parent = nullptr);

    // ---- The updater ----
    TUpliftInstall Uplift;
    QString FUpdaterPath;
    bool FUpdaterInstalled = false;
    // Finds the updater through the registry stand-in and reads its minimum table.
    void FindUpdater();
    // The minimums in force: the table only when the updater is installed and it was read.
    TMinVer MinVer() const;

    // ---- State ----
    int FCheckedItem = -1;  // the CT in use; -1: none checked
    int FSelectedItem = -1; // the CT whose details are shown
    bool FOutdated = false; // the CT in use is below its minimum
    bool FLocalPref = false;
    quint16 Prod = 0;       // product ID of the shown CT
    bool UpdatePref = false;
    bool Engineering = false;
    bool FUpdating = false; // the updater was started and the CT has not come back yet
    QString DeviceSerial;   // serial number of the CT being updated

    // What the window shows of the shown CT.
    QStringList Names;
    QString ShownName = QStringLiteral("N/A");
    QString ShownSerial;
    int ShownCtId = 0;
    TCtDetails Details;
    bool UpdateAreaVisible = false;
    // The verdict of the CT in use; false when no CT in use was judged.
    bool InUseJudged = false;
    TCtSetupVerdict InUseVerdict = svUnsupported;
    // Start and Pause are held back by the CT in use (outdated or unsupported, not in
    // engineering mode).
    bool BlocksStart() const;

    // Where the dialogs belong (not owned); nullptr: no parent.
    QWidget *DialogParent = nullptr;
    // Stops the controller when it is streaming (the main window's Start toggle).
    std::function<void()> StopStreaming;

    // ---- Operations ----
    void UpdateList();
    void UpdateDetails(int index);
    void ClearList();
    // Makes the CT at index the one in use; false when there is no such CT.
    bool CheckItem(int index);
    void UncheckAll();
    // Sends a new CT ID to the shown CT.
    void SetCtId(int id);
    void UpdateButtonClick();
    void CustomButtonClick();
    // Whether the window may close; asks while an update is running.
    bool CloseQuery();
    // The window closes: a CT is in use again and is the current device.
    void Closed();
    // The CT list changed while an update runs: when the updated CT is back, selects it and
    // ends the update. True when the update ended.
    bool FinishUpdate();

    // The file the shipped-firmware update takes from these *.dfu names: the first that
    // contains the model's name; empty when none does.
    static QString ChooseDfuFile(const QStringList &files, TCtModel model);

signals:
    void message(const QString &text, TKvnItemType type);
    // The list, the shown details or the verdict of the CT in use changed.
    void changed();
    // The CT ID of the CT in use, as read from it or as just set: its stream carries it.
    void inUseCtId(int id);

private:
    bool RefuseWhileUpdating();
    // Sends the DFU command to the shown CT and starts the updater with the file.
    void StartWithFile(const QString &file);
    bool StartUplift(const QStringList &arguments);
    void stopStreaming();

    // Restores the CT in use as the current device after a query of another one.
    void SelectInUse();

    TKorvanHidTool &m_tool;
    int m_inUse = -1; // the CT in use, also while no entry is checked
};
