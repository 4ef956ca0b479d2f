#pragma once
// The web update checker of one program (TUpdaterClass): checks the maker's server, lists what
// can be updated in the "Korvan Web Updates" window, downloads, unpacks and verifies updates
// and starts their installers. Network transfers are asynchronous and unpacking runs on a
// worker thread, so the window never waits on either.

#include "WebTransfer.h"
#include "WebUpdateArchive.h"
#include "WebUpdateCore.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <memory>

class QNetworkAccessManager;
class QThread;
class QWidget;
class TUpdateItemClass;
class TWebUpdaterDialog;

class TWebUpdater : public QObject
{
    Q_OBJECT
public:
    // owner: the program's main window (parent of message boxes).
    TWebUpdater(const TWebUpdateProfile &profile, QWidget *owner);
    ~TWebUpdater() override;

    TWebUpdateProfile Profile;
    QList<TUpdateRecord> UpdateRecord;
    int UpdateRecordCount = 0;
    QList<TUpdateItemClass *> UpdateItems; // one per record, nullptr where nothing is offered
    bool ManualCheck = false;
    bool WebGuiUpdate = false;
    bool Error = false;
    TWebUpdaterDialog *Dialog = nullptr;
    // Where downloads go (ends with "/"); AppPaths::updatesFolder() unless a test says otherwise.
    QString UpdatesFolder;
    // The archive extractor; empty: 7za from the search path.
    QString Extractor;
    // Caps of unpacking a download.
    TUnpackLimits UnpackLimits;

    // A check is running (the Windows programs' non-zero ThreadID).
    bool Checking() const { return m_check != nullptr; }
    // The URL of the last check.
    QUrl CheckUrl() const { return m_checkUrl; }

    // The automatic check at start-up.
    void StartupCheck();
    // A check asked for by the engineer (menu, About box, a failed download).
    void MainCheckForUpdates();
    // Starts a check of the server.
    void CheckForUpdates();

    void RemoveItems();
    void StartAllDownloads();
    bool CheckAvailableDownload() const;
    bool CheckIsItemsBusy() const;
    bool CheckIsItemsError() const;
    bool CheckIsMainGUI() const;
    void ClearItemsError();
    void Terminate();
    void ReCheckUpdates();
    // Taskbar progress: there is no such facility on the Linux desktops we target.
    void UpdatesItemsProgess() {}
    void ClearTaskbar() {}

    // Closing the program: refused (with the warning and the window shown) while a row
    // downloads; a running check is ended. True when the program may close.
    bool CloseQuery();

    void ItemButtonClick(int index);
    void ShowWindow();

signals:
    // The "Updates Available" menu item: shown while some row is not completed.
    void updatesAvailableChanged(bool available);
    // A line for the program's message list (text, TKvnItemType).
    void message(const QString &text, int type);
    // The running program's installer was started: the program closes.
    void closeMainWindow();
    void checkFinished(bool success);
    void downloadEnded(int index);

private:
    void CheckEnded();
    void ResultsHandler(bool success);
    void StartDownload(int index);
    void TransferEnded(int index, TWebTransfer *transfer);
    void DownloadEnded(TUpdateItemClass *item, const TUnpackResult &result, bool cancelled);
    void RunInstaller(TUpdateItemClass *item);
    void OptionsClick(int index);
    void DescriptionClick();
    void OpenLocationClick();
    void UpdateDownloadAll();

    QWidget *m_owner;
    QNetworkAccessManager *m_manager;
    QPointer<TWebTransfer> m_check;
    QUrl m_checkUrl;
    QMap<TUpdateItemClass *, QPointer<TWebTransfer>> m_downloads;
    // Unpacking downloads, each on a thread of its own, stopped through its flag.
    struct TUnpackJob
    {
        QThread *Thread;
        std::shared_ptr<std::atomic_bool> Cancel;
        TUpdateItemClass *Item; // only compared, the row may be gone
    };
    QList<TUnpackJob> m_workers;
    void CancelUnpacking(TUpdateItemClass *item);
    // Drops the updates.ini entries of regName whose installer is gone.
    void ForgetMissingInstaller(const QString &regName);
};
