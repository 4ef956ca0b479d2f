/*
 * Runs the update window: it fetches the version list, builds a row for each update on offer,
 * downloads and unpacks installers and starts them. A check goes from CheckForUpdates through
 * CheckEnded to ResultsHandler; a download goes from StartDownload through TransferEnded and a
 * worker thread to DownloadEnded, which also takes refusals, failures and cancellations.
 * UpdateRecord and UpdateItems share one index, and a record that offers nothing has a null row.
 * Rows can be deleted while work for them is still running, so late results are matched to their
 * row before use.
 */
#include "WebUpdater.h"

#include "AppPaths.h"
#include "Dialogs.h"
#include "FileManager.h"
#include "IniFile.h"
#include "KvnTypes.h"
#include "ProgramStarter.h"
#include "WebTransfer.h"
#include "WebUpdaterDialog.h"

#include <QCheckBox>
#include <QCursor>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>

#include <memory>
#include <utility>

namespace {
const QColor FailedColour(255, 125, 125);
// The caption of a row's button doubles as its state: "Completed" and "Cancel" are compared as
// text in several methods, so changing a caption changes the logic.
const QString Completed = QStringLiteral("Completed");
} // namespace

TWebUpdater::TWebUpdater(const TWebUpdateProfile &profile, QWidget *owner)
    : QObject(owner), Profile(profile), UpdatesFolder(AppPaths::updatesFolder()), m_owner(owner),
      m_manager(new QNetworkAccessManager(this))
{
    // Its own top-level window (own taskbar entry), not a child of the main window.
    Dialog = new TWebUpdaterDialog(Profile, nullptr);
    connect(Dialog->DownloadAllButton, &QPushButton::clicked, this, &TWebUpdater::StartAllDownloads);
    connect(Dialog->HideButton, &QPushButton::clicked, this, [this] {
        if (Profile.Imprinter)
            Dialog->close();
        else
            Dialog->showMinimized();
    });
    connect(Dialog->DescriptionItem, &QAction::triggered, this, &TWebUpdater::DescriptionClick);
    connect(Dialog->OpenLocationItem, &QAction::triggered, this, &TWebUpdater::OpenLocationClick);
    if (!Profile.Imprinter) {
        // While a download is running, closing the window leaves the rows as they are; otherwise
        // the error marks go, so that the next manual check starts afresh instead of showing the
        // old rows.
        auto closed = [this] {
            if (!CheckIsItemsBusy()) {
                ClearTaskbar();
                ClearItemsError();
            }
        };
        connect(Dialog, &TWebUpdaterDialog::closing, this, closed);
        connect(Dialog, &QDialog::rejected, this, closed);
        // With a vertical scroll bar the rows would no longer fit: widen by what is missing.
        // Queued, because the scroll bar is only settled once the shown window is laid out.
        connect(Dialog, &TWebUpdaterDialog::shown, this, [this] {
            QScrollBar *bar = Dialog->ScrollBox->verticalScrollBar();
            // If the rows need 620 pixels and the viewport has 603 left beside the scroll bar, the
            // window grows by 17.
            const int missing = Dialog->RowParent()->minimumSizeHint().width() - Dialog->ScrollBox->viewport()->width();
            if (bar->isVisible() && missing > 0)
                Dialog->resize(Dialog->width() + missing, Dialog->height());
        }, Qt::QueuedConnection);
    }
}

// Transfers are disconnected before they are cancelled, so no handler runs on a half-destroyed
// object. Emptying m_downloads first keeps the loop independent of the member.
TWebUpdater::~TWebUpdater()
{
    Terminate();
    const auto downloads = std::exchange(m_downloads, {});
    for (const auto &t : downloads) {
        if (t) {
            t->disconnect(this);
            t->Cancel();
        }
    }
    // Its result is of no use any more: the extractor is stopped, not waited for.
    for (const TUnpackJob &job : std::as_const(m_workers))
        job.Cancel->store(true);
    // The stop flags were all set in a loop of their own, so the extractors wind down side by side
    // and the waits do not add up. With its finished handler disconnected, the thread has to be
    // deleted here.
    for (const TUnpackJob &job : std::as_const(m_workers)) {
        job.Thread->disconnect(this);
        job.Thread->wait();
        delete job.Thread;
    }
    // The dialog was created without a parent, so nothing else would delete it.
    delete Dialog;
}

// ---- Checks ----

void TWebUpdater::StartupCheck()
{
    WebGuiUpdate = true;
    ManualCheck = false;
    Error = false;
    CheckForUpdates();
}

// While a row is downloading or shows an error, no new check is made and the existing rows are
// just shown again. DownloadEnded relies on this when it calls here with a failed row that it
// still uses afterwards.
void TWebUpdater::MainCheckForUpdates()
{
    if (Checking())
        return;
    if (CheckIsItemsBusy() || CheckIsItemsError()) {
        UpdateDownloadAll();
        ReCheckUpdates();
        ShowWindow();
        return;
    }
    RemoveItems();
    WebGuiUpdate = true;
    ManualCheck = true;
    CheckForUpdates();
}

void TWebUpdater::CheckForUpdates()
{
    if (Checking())
        return;
    // The address is kept, because StartDownload later decides by it whether a plain http link may
    // be followed.
    m_checkUrl = WebUpdate::CheckUrl(Profile);
    Dialog->InsecureLabel->setVisible(WebUpdate::IsPlainHttp(m_checkUrl));
    Error = false;
    m_check = new TWebTransfer(m_manager, m_checkUrl, WebUpdate::MaxVersionTextBytes, this);
    connect(m_check, &TWebTransfer::finished, this, &TWebUpdater::CheckEnded);
}

// There are three outcomes: a readable text gives new records, a failed transfer gives the single
// offline record, and a malformed text gives none. The last two both report failure, although an
// installer on disk may still be offered.
void TWebUpdater::CheckEnded()
{
    TWebTransfer *t = m_check;
    if (!t)
        return;
    bool success = t->Success;
    std::optional<QList<TUpdateRecord>> records;
    if (success) {
        const QString content = WebUpdate::ExtractContent(QString::fromUtf8(t->Body), Profile.StripCarriageReturns);
        records = WebUpdate::ParseRecords(content, Profile.OwnRegName);
        // A malformed text keeps the records of the previous check.
        success = records.has_value();
    } else {
        records = QList<TUpdateRecord>{WebUpdate::OfflineRecord(Profile)};
    }
    if (records) {
        WebUpdate::DecideUpdates(*records, UpdatesFolder);
        UpdateRecord = *records;
        UpdateRecordCount = int(UpdateRecord.size());
    }
    // Cleared before the results are handled, so that a Terminate from there on does not touch a
    // transfer already due for deletion.
    m_check = nullptr;
    t->deleteLater();
    ResultsHandler(success);
}

void TWebUpdater::ResultsHandler(bool success)
{
    RemoveItems();
    // One slot per record, null where nothing is offered, so that a row's index also finds its
    // record. The methods that walk the list test for null for this reason.
    UpdateItems = QList<TUpdateItemClass *>(UpdateRecordCount, nullptr);
    bool rows = false;
    for (int i = 0; i < UpdateRecordCount; ++i) {
        const TUpdateRecord &r = UpdateRecord.at(i);
        if (!r.UpdateRequired || r.NotAvailable)
            continue;
        const bool mainGui = r.RegName == Profile.OwnRegName;
        // An install-only row carries the local version and file path, other rows the web version
        // and link. FLink is therefore a path or a URL depending on FInstallOnly.
        auto *item = r.InstallOnly
                         ? new TUpdateItemClass(r.AppName, r.RegName, r.LocalVersion, r.LocalLink, true, mainGui, i,
                                                Dialog->RowParent())
                         : new TUpdateItemClass(r.AppName, r.RegName, r.WebVersion, r.WebLink, false, mainGui, i,
                                                Dialog->RowParent());
        connect(item, &TUpdateItemClass::actionClicked, this, &TWebUpdater::ItemButtonClick);
        connect(item, &TUpdateItemClass::optionsClicked, this, &TWebUpdater::OptionsClick);
        Dialog->AddRow(item);
        UpdateItems[i] = item;
        rows = true;
    }
    UpdateDownloadAll();
    ReCheckUpdates();

    if (rows) {
        // After a startup check, a row for another program alone does not open the window when
        // OnlyMainCheck is ticked. CheckIsMainGUI reads UpdateItems, so this has to follow the
        // loop.
        if (ManualCheck
            || (!Dialog->DontShowCheck->isChecked() && (!Dialog->OnlyMainCheck->isChecked() || CheckIsMainGUI())))
            ShowWindow();
    } else if (ManualCheck) {
        ShowWindow();
        if (success) {
            IDialogs::current().inform(Dialog, QStringLiteral("Information"), Profile.UpToDateText);
        } else {
            Error = true;
            IDialogs::current().warn(Dialog, QStringLiteral("Warning"),
                                     QStringLiteral("Oops! Something went wrong while trying to check for updates on the internet..."));
        }
    }
    UpdatesItemsProgess();
    emit checkFinished(success);
}

// Drops a running check without a result: the transfer is disconnected before Cancel, so
// CheckEnded is not reached and checkFinished is not emitted. Does nothing when no check is
// running.
void TWebUpdater::Terminate()
{
    if (m_check) {
        TWebTransfer *t = m_check;
        m_check = nullptr;
        t->disconnect(this);
        t->Cancel();
        t->deleteLater();
    }
}

// ---- Rows ----

void TWebUpdater::RemoveItems()
{
    for (TUpdateItemClass *item : std::as_const(UpdateItems)) {
        if (!item)
            continue;
        // The transfer leaves the map before its row is deleted, as the row's pointer is the key.
        if (auto t = m_downloads.take(item)) {
            t->disconnect(this);
            t->Cancel();
            t->deleteLater();
        }
        // The worker is just told to stop, not waited for. Its finished handler later finds the
        // guard pointer null, drops the result and cleans up the thread.
        CancelUnpacking(item);
        delete item;
    }
    UpdateItems.clear();
    ReCheckUpdates();
}

bool TWebUpdater::CheckAvailableDownload() const
{
    for (const TUpdateItemClass *item : UpdateItems) {
        if (item && !item->FInstallOnly && item->ItemButton->text() != Completed)
            return true;
    }
    return false;
}

bool TWebUpdater::CheckIsItemsBusy() const
{
    for (const TUpdateItemClass *item : UpdateItems) {
        if (item && item->FDownloading)
            return true;
    }
    return false;
}

bool TWebUpdater::CheckIsItemsError() const
{
    for (const TUpdateItemClass *item : UpdateItems) {
        if (item && item->ItemError)
            return true;
    }
    return false;
}

bool TWebUpdater::CheckIsMainGUI() const
{
    for (const TUpdateItemClass *item : UpdateItems) {
        if (item && item->FMainGui)
            return true;
    }
    return false;
}

void TWebUpdater::ClearItemsError()
{
    for (TUpdateItemClass *item : std::as_const(UpdateItems)) {
        if (item && item->ItemError)
            item->ClearError();
    }
}

void TWebUpdater::UpdateDownloadAll()
{
    // One running download disables the button for all rows, so a batch cannot be started on top
    // of another.
    Dialog->DownloadAllButton->setEnabled(CheckAvailableDownload() && !CheckIsItemsBusy());
}

void TWebUpdater::ReCheckUpdates()
{
    bool available = false;
    for (const TUpdateItemClass *item : std::as_const(UpdateItems)) {
        if (item && item->ItemButton->text() != Completed)
            available = true;
    }
    emit updatesAvailableChanged(available);
}

void TWebUpdater::ShowWindow()
{
    if (Dialog->isMinimized())
        Dialog->showNormal();
    else
        Dialog->show();
    Dialog->raise();
    Dialog->activateWindow();
}

// False keeps the program open. Unpacking counts as busy too, because FDownloading stays set until
// DownloadEnded unless the user cancels. When nothing is busy, a running check is dropped.
bool TWebUpdater::CloseQuery()
{
    if (CheckIsItemsBusy()) {
        IDialogs::current().warn(m_owner, QStringLiteral("Warning"), Profile.BusyClosingText);
        ShowWindow();
        return false;
    }
    Terminate();
    return true;
}

void TWebUpdater::StartAllDownloads()
{
    // Loops over a copy of the list, because a refused link runs DownloadEnded, with its signals
    // and message boxes, inside this loop. Install-only rows are passed over: installers are
    // started by their own button.
    for (TUpdateItemClass *item : QList<TUpdateItemClass *>(UpdateItems)) {
        if (item && !item->FInstallOnly && !item->FDownloading && item->ItemButton->text() != Completed)
            StartDownload(item->FItemIndex);
    }
}

// ---- Row actions ----

void TWebUpdater::ItemButtonClick(int index)
{
    TUpdateItemClass *item = UpdateItems.value(index);
    if (!item)
        return;
    IDialogs &dialogs = IDialogs::current();
    if (item->ItemButton->text() == QLatin1String("Cancel")) {
        // Set before the transfer is cancelled, because TransferEnded and the progress handler
        // read it. A download is either in m_downloads or already unpacking, so both are told to
        // stop; the caption changes back once DownloadEnded runs.
        item->CancelDownload = true;
        item->FDownloading = false;
        item->ProgressBar->setValue(0);
        if (auto t = m_downloads.value(item))
            t->Cancel();
        CancelUnpacking(item);
        UpdatesItemsProgess();
        return;
    }
    if (item->FInstallOnly) {
        if (!item->FMainGui) {
            if (dialogs.ask(Dialog, QStringLiteral("Confirm"),
                            QStringLiteral("Please make sure the ") + item->FDisplayName
                                + QStringLiteral(" is not running before you continue.") + QStringLiteral("\n\n")
                                + QStringLiteral("Click 'Ok' to continue."),
                            IDialogs::Ok | IDialogs::Cancel)
                != IDialogs::Ok)
                return;
        } else {
            // Installing the own program closes it, which would break off the other downloads.
            if (CheckIsItemsBusy()) {
                dialogs.warn(Dialog, QStringLiteral("Warning"),
                             QStringLiteral("Some items are still busy downloading, please wait before updating this applcation."));
                return;
            }
            if (dialogs.ask(Dialog, QStringLiteral("Confirm"),
                            QStringLiteral("Update\n\nThis process will close to install the update.\n\nDo you want to install the update now?"),
                            IDialogs::Yes | IDialogs::No)
                != IDialogs::Yes)
                return;
        }
        RunInstaller(item);
        return;
    }
    StartDownload(index);
}

void TWebUpdater::RunInstaller(TUpdateItemClass *item)
{
    const QString folder = UpdatesFolder + item->FRegName;
    QString error;
    // Only a file the updater unpacked into the program's own download folder is ever run,
    // and only while it is still the file whose digest was verified then.
    const bool ours = WebUpdate::PlainFolderName(item->FRegName) && TWebUpdateArchive::InsideFolder(item->FLink, folder);
    // A missing record yields an empty LocalMD5, which never matches, so the installer is then
    // refused.
    const bool verified = ours && TWebUpdateArchive::DigestMatches(item->FLink, UpdateRecord.value(item->FItemIndex).LocalMD5);
    if (ours && !verified)
        emit message(item->FDisplayName + QStringLiteral(": the installer is not the one that was verified"), aError);
    // The order of the condition matters: start is not reached unless the digest matched.
    if (!verified || !ProgramStarter::start(QFileInfo(item->FLink).absoluteFilePath(), {}, &error, folder)) {
        IDialogs::current().error(Dialog, QStringLiteral("Error"), QStringLiteral("Error opening the update file!"));
        return;
    }
    emit message(QStringLiteral("Running update..."), aInfo);
    item->DisableItem();
    ReCheckUpdates();
    UpdatesItemsProgess();
    // Comes last, so that the row and the signals are up to date before the program is asked to
    // close.
    if (item->FMainGui)
        emit closeMainWindow();
}

void TWebUpdater::StartDownload(int index)
{
    TUpdateItemClass *item = UpdateItems.value(index);
    if (!item || item->FDownloading)
        return;
    item->SetColour(Qt::white);
    item->SetErrorBar(false);
    item->ProgressBar->setValue(0);
    item->CancelDownload = false;
    item->ItemError = false;
    // Marked as downloading before the link is judged, so that a refused link can take the same
    // way through DownloadEnded as a failed transfer.
    item->FDownloading = true;
    item->ItemButton->setText(QStringLiteral("Cancel"));

    const QUrl link(item->FLink, QUrl::StrictMode);
    if (!WebUpdate::LinkAllowed(link, m_checkUrl)) {
        TUnpackResult refused;
        refused.Error = QStringLiteral("Refused download link %1").arg(item->FLink);
        DownloadEnded(item, refused, false);
        return;
    }
    auto *t = new TWebTransfer(m_manager, link, WebUpdate::MaxDownloadBytes, this);
    m_downloads.insert(item, t);
    QPointer<TUpdateItemClass> guard(item);
    connect(t, &TWebTransfer::progress, this, [this, guard](int percent) {
        // Percentages that arrive after a cancel are ignored; they would move the bar away from
        // the 0 it was just set to. The guard covers a row deleted in the meantime.
        if (guard && !guard->CancelDownload) {
            guard->ProgressBar->setValue(percent);
            UpdatesItemsProgess();
        }
    });
    connect(t, &TWebTransfer::finished, this, [this, index, t] { TransferEnded(index, t); });
    UpdateDownloadAll();
    ReCheckUpdates();
}

void TWebUpdater::TransferEnded(int index, TWebTransfer *t)
{
    t->deleteLater();
    TUpdateItemClass *item = UpdateItems.value(index);
    // After a new check the same index may belong to another row. The result counts only if this
    // very transfer is still registered for the row.
    if (!item || m_downloads.value(item) != t)
        return;
    m_downloads.remove(item);
    if (t->Cancelled || item->CancelDownload) {
        DownloadEnded(item, {}, true);
        return;
    }
    if (!t->Success) {
        TUnpackResult failed;
        failed.Error = t->Error;
        DownloadEnded(item, failed, false);
        return;
    }
    // Writing, listing, unpacking and hashing may take a while: off the GUI thread.
    auto result = std::make_shared<TUnpackResult>();
    // The worker gets copies of everything it needs, because the transfer, the row and the record
    // may be gone before it ends. The result and the flag are shared pointers for the same reason.
    const QByteArray body = t->Body;
    const QString folder = UpdatesFolder;
    const QString regName = item->FRegName;
    const QString md5 = UpdateRecord.value(index).Exstra2;
    const QString extractor = Extractor.isEmpty() ? AppPaths::archiveExtractor() : Extractor;
    const TUnpackLimits limits = UnpackLimits;
    auto cancel = std::make_shared<std::atomic_bool>(false);
    QThread *worker = QThread::create([=] {
        *result = TWebUpdateArchive::Unpack(body, folder, regName, md5, extractor, limits, cancel.get());
    });
    // Registered before the thread starts, so that cancelling and the destructor can find it.
    m_workers << TUnpackJob{worker, cancel, item};
    QPointer<TUpdateItemClass> guard(item);
    // With this object as context, the handler runs in its thread, not in the worker, and may
    // touch widgets. By then the worker has finished writing *result.
    connect(worker, &QThread::finished, this, [this, worker, result, guard] {
        m_workers.removeIf([worker](const TUnpackJob &job) { return job.Thread == worker; });
        worker->deleteLater();
        if (guard)
            DownloadEnded(guard, *result, guard->CancelDownload || result->Cancelled);
    });
    worker->start();
}

// Sets the flag and returns at once; the row is updated when the worker has finished. The pointer
// is merely compared, so the row itself is not accessed.
void TWebUpdater::CancelUnpacking(TUpdateItemClass *item)
{
    for (const TUnpackJob &job : std::as_const(m_workers)) {
        if (job.Item == item)
            job.Cancel->store(true);
    }
}

// An entry whose file still exists is kept, so a refused link or a failed transfer does not lose
// an earlier installer. Otherwise the three values go together, leaving no half entry for
// DecideUpdates.
void TWebUpdater::ForgetMissingInstaller(const QString &regName)
{
    const QString file = UpdatesFolder + QStringLiteral("updates.ini");
    if (!QFileInfo::exists(file))
        return;
    IniFile ini(file);
    const QString path = ini.readString(QStringLiteral("Path"), regName);
    if (!path.isEmpty() && QFileInfo(path).isFile())
        return;
    for (const QString &section : {QStringLiteral("Version"), QStringLiteral("Path"), QStringLiteral("MD5")})
        ini.deleteKey(section, regName);
    if (ini.isModified())
        ini.updateFile();
}

// Common end of a download, whether refused, failed, cancelled or done. FDownloading is cleared
// first, because the busy tests further down would otherwise still count this row.
void TWebUpdater::DownloadEnded(TUpdateItemClass *item, const TUnpackResult &result, bool cancelled)
{
    item->FDownloading = false;
    // A failed or stopped unpacking took the earlier installer with it.
    if (!result.Success)
        ForgetMissingInstaller(item->FRegName);
    if (cancelled) {
        item->ItemButton->setText(QStringLiteral("Download"));
        item->ProgressBar->setValue(0);
    } else if (result.Success) {
        if (QFileInfo(UpdatesFolder).isDir()) {
            IniFile ini(UpdatesFolder + QStringLiteral("updates.ini"));
            ini.writeString(QStringLiteral("Version"), item->FRegName, item->FVersion);
            ini.writeString(QStringLiteral("Path"), item->FRegName, result.InstallFile);
            // The digest it was verified with, checked again before it is started.
            ini.writeString(QStringLiteral("MD5"), item->FRegName, UpdateRecord.value(item->FItemIndex).Exstra2);
            ini.updateFile();
        }
        item->MakeInstallOnly(result.InstallFile);
        // The record gets the same values as updates.ini, so that RunInstaller and
        // OpenLocationClick work at once, without another check.
        if (item->FItemIndex < UpdateRecord.size()) {
            UpdateRecord[item->FItemIndex].LocalLink = result.InstallFile;
            UpdateRecord[item->FItemIndex].LocalMD5 = UpdateRecord[item->FItemIndex].Exstra2;
        }
    } else {
        item->SetErrorBar(true);
        item->ItemButton->setText(QStringLiteral("Download"));
        item->SetColour(FailedColour);
        // Must be set before MainCheckForUpdates below: with an error present that method keeps
        // the rows. Without it, the rows could be removed and item, used again below, would be a
        // dangling pointer.
        item->ItemError = true;
        // A digest failure is assumed only when an installer was found; with no file name, the
        // failure came earlier and the general message is shown.
        item->MD5Error = !result.MD5Check && !result.InstallFile.isEmpty();
        emit message(item->FDisplayName + QStringLiteral(": ") + result.Error, aError);
        if (!Profile.Imprinter) {
            MainCheckForUpdates();
            if (item->MD5Error)
                IDialogs::current().error(Dialog, QStringLiteral("Error"),
                                          QLatin1Char('"') + QFileInfo(result.InstallFile).fileName()
                                              + QStringLiteral("\" MD5 Checksum failed!"));
            else
                IDialogs::current().error(Dialog, QStringLiteral("Error"),
                                          QStringLiteral("Error locating update, please try again later."));
        }
    }
    UpdateDownloadAll();
    ReCheckUpdates();
    UpdatesItemsProgess();
    emit downloadEnded(item->FItemIndex);
}

// ---- Options menu ----

void TWebUpdater::OptionsClick(int index)
{
    TUpdateItemClass *item = UpdateItems.value(index);
    if (!item)
        return;
    // The menu actions carry no row of their own, so the index is left in the dialog for
    // DescriptionClick and OpenLocationClick.
    Dialog->ItemIndex = index;
    Dialog->OpenLocationItem->setEnabled(item->FInstallOnly);
    Dialog->OptionsMenu->popup(QCursor::pos());
}

void TWebUpdater::DescriptionClick()
{
    // An index without a record gives a default one, whose empty text leads to the "No description
    // available" message.
    const QString text = UpdateRecord.value(Dialog->ItemIndex).Exstra1;
    IDialogs::current().inform(Dialog, QStringLiteral("Description"),
                               text.isEmpty() ? QStringLiteral("No description available")
                                              : QString(text).replace(QStringLiteral("#10"), QStringLiteral("\n")));
}

void TWebUpdater::OpenLocationClick()
{
    const TUpdateItemClass *item = UpdateItems.value(Dialog->ItemIndex);
    // Taken from the record, not from FLink, which holds a web address until the row is
    // install-only.
    const QString path = UpdateRecord.value(Dialog->ItemIndex).LocalLink;
    if (item && !path.isEmpty())
        FileManager::showItem(path);
}
