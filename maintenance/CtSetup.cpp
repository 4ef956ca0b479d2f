/*
 * Holds the state behind the CT setup window and runs firmware updates. The tool object talks to
 * one current device at a time, so code that addresses the shown CT switches to it and then back
 * to the one in use. An update passes from a button handler through the confirmation and the stop
 * of streaming to StartUplift, which sets FUpdating; FinishUpdate clears it once the CT's serial
 * number is listed again. FindUpdater has to run first, because the updater's path and the
 * minimums come from it.
 */
#include "CtSetup.h"

#include "AppPaths.h"
#include "Dialogs.h"
#include "KorvanDevList.h"
#include "KorvanHIDTool.h"
#include "ProgramStarter.h"

#include <QDir>

namespace {
const QString Busy = QStringLiteral("A Firmware update is busy, please wait untill the process has completed.");
const QString Question = QStringLiteral("This will update the Configuration tool to the latest firmware available.\n"
                                        "Are you sure you want to continue?");
} // namespace

TCtSetup::TCtSetup(TKorvanHidTool &tool, QObject *parent)
    : QObject(parent), m_tool(tool)
{
}

void TCtSetup::FindUpdater()
{
    Uplift.Read();
    FUpdaterPath = Uplift.FUpdaterPath;
    FUpdaterInstalled = Uplift.FUpdaterInstalled;
}

// The table may have been read although the updater program is missing, so both flags are needed;
// otherwise zero minimums apply.
TMinVer TCtSetup::MinVer() const { return FUpdaterInstalled && Uplift.FCheckVer ? Uplift.FMinVer : TMinVer(); }

bool TCtSetup::BlocksStart() const
{
    // InUseJudged has to be tested as well, because ClearList leaves the last InUseVerdict in
    // place. A CT that was not judged does not block.
    return InUseJudged && !Engineering && (InUseVerdict == svOutdated || InUseVerdict == svUnsupported);
}

// ---- List and details ----

void TCtSetup::UpdateList()
{
    const TKorvanDevList *list = m_tool.KorvanDevList();
    if (!list || list->Count() == 0) {
        ClearList();
        return;
    }
    Names = list->HidDevices().Name;
    // The tool's index may not match the new list, so it is clamped: with two names, -1 becomes 0
    // and 5 becomes 1.
    FCheckedItem = m_inUse = qBound(0, m_tool.CurrentDeviceIndex, Names.size() - 1);
    UpdateDetails(FCheckedItem);
}

void TCtSetup::UpdateDetails(int index)
{
    const TKorvanDevList *list = m_tool.KorvanDevList();
    if (!list || index < 0 || index >= list->Count())
        return;
    const TCTData &cts = list->HidDevices();
    FSelectedItem = index;
    // The version query below goes to the current device, so the shown CT must be selected first.
    m_tool.SetCurrentDevice(index);
    ShownName = cts.Name.value(index);
    ShownSerial = cts.SerialNumber.value(index);
    Prod = quint16(cts.ProductID.value(index).toUInt());
    TCtFirmware fw;
    const TKvnResult res = m_tool.GetCTFWVersion(fw.Version, fw.Build, fw.Release);
    ShownCtId = m_tool.LastDevID();
    if (res != 0) {
        // Without an answer there is no version to judge: a CT that did not answer is neither
        // outdated nor up to date.
        emit message(TKorvanHidTool::ErrorCodeToText(res), aError);
        Details = TCtDetails();
    } else {
        Details = CtSetupVerdict::Judge(CtModelOf(Prod), fw, MinVer());
    }
    FLocalPref = Details.LocalPref;
    UpdatePref = Details.UpdatePref;
    // Looking at another CT must not change whether Start is blocked, so only the CT in use
    // updates these fields. If it did not answer, InUseJudged turns false and the block is lifted.
    if (index == m_inUse) {
        if (Details.Judged)
            emit inUseCtId(ShownCtId);
        FOutdated = Details.Judged && Details.Verdict == svOutdated;
        InUseJudged = Details.Judged;
        InUseVerdict = Details.Verdict;
    }
    UpdateAreaVisible = true;
    // Switches back before changed() is emitted, so receivers that query the tool reach the CT in
    // use.
    SelectInUse();
    emit changed();
}

void TCtSetup::ClearList()
{
    Names.clear();
    // With -1 here the button handlers, SetCtId and SelectInUse do nothing. FUpdating is left
    // alone, since a CT may vanish from the list during its update and FinishUpdate still has to
    // wait for it.
    FCheckedItem = FSelectedItem = m_inUse = -1;
    ShownName = QStringLiteral("N/A");
    ShownSerial.clear();
    ShownCtId = 0;
    Details = TCtDetails();
    Details.Verdict = svUnsupported;
    Prod = 0;
    UpdateAreaVisible = false;
    InUseJudged = false;
    FOutdated = false;
    emit changed();
}

bool TCtSetup::CheckItem(int index)
{
    // The device is switched before any field changes, so a refusal by the tool leaves the old
    // choice intact.
    if (index < 0 || index >= Names.size() || !m_tool.SetCurrentDevice(index))
        return false;
    // m_inUse must be set before UpdateDetails, which stores the verdict as that of the CT in use
    // only when the index matches.
    FCheckedItem = m_inUse = index;
    UpdateDetails(index);
    return true;
}

void TCtSetup::UncheckAll()
{
    // m_inUse is kept, so SelectInUse still works and Closed can restore the check mark.
    FCheckedItem = -1;
    emit changed();
}

void TCtSetup::SetCtId(int id)
{
    if (FSelectedItem < 0 || id < 0 || id > 15)
        return;
    // The shown CT may differ from the one in use, so it is made current for this command and
    // SelectInUse undoes that at the end.
    m_tool.SetCurrentDevice(FSelectedItem);
    const TKvnResult res = m_tool.SetCTID(quint8(id));
    if (res != 0)
        emit message(TKorvanHidTool::ErrorCodeToText(res), aError);
    else
        ShownCtId = id;
    if (res == 0 && FSelectedItem == m_inUse)
        emit inUseCtId(id);
    SelectInUse();
}

void TCtSetup::SelectInUse()
{
    if (m_inUse >= 0)
        m_tool.SetCurrentDevice(m_inUse);
}

// ---- Updates ----

QString TCtSetup::ChooseDfuFile(const QStringList &files, TCtModel model)
{
    const QString name = CtSetupVerdict::ModelName(model);
    // contains() is true for an empty string, so without this test a model with no name would get
    // the first file in the list.
    if (name.isEmpty())
        return {};
    for (const QString &f : files) {
        if (f.contains(name))
            return f;
    }
    return {};
}

bool TCtSetup::RefuseWhileUpdating()
{
    if (!FUpdating)
        return false;
    IDialogs::current().warn(DialogParent, QStringLiteral("Warning"), Busy);
    return true;
}

void TCtSetup::stopStreaming()
{
    // The callback is optional, and calling an empty std::function throws.
    if (StopStreaming)
        StopStreaming();
}

void TCtSetup::UpdateButtonClick()
{
    if (FSelectedItem < 0)
        return;
    IDialogs &dialogs = IDialogs::current();
    DeviceSerial = ShownSerial;
    if (RefuseWhileUpdating())
        return;
    // Without local preference the updater is started with "Override" alone: no file is chosen
    // here and no DFU command is sent. Otherwise a *.dfu file from the data folder is used.
    if (!FLocalPref) {
        if (dialogs.ask(DialogParent, QStringLiteral("Confirm"), Question, IDialogs::Yes | IDialogs::No) != IDialogs::Yes)
            return;
        stopStreaming();
        StartUplift({QStringLiteral("Override")});
        return;
    }
    const QDir dir(AppPaths::dataDir());
    // Sorting by name makes the pick repeatable when several files match, as ChooseDfuFile takes
    // the first.
    const QStringList files = dir.entryList({QStringLiteral("*.dfu")}, QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        dialogs.error(DialogParent, QStringLiteral("Error"),
                      QStringLiteral("Unable to find update file. Please run the installation setup for this "
                                     "application to rectify this problem."));
        return;
    }
    const QString file = ChooseDfuFile(files, CtModelOf(Prod));
    if (file.isEmpty()) {
        dialogs.error(DialogParent, QStringLiteral("Error"),
                      QStringLiteral("The update file could not be located, please try reinstalling this program "
                                     "or contact Korvan for support."));
        return;
    }
    if (dialogs.ask(DialogParent, QStringLiteral("Confirm"), Question, IDialogs::Yes | IDialogs::No) != IDialogs::Yes)
        return;
    // Streaming stops only after the user agreed, so declining leaves it running.
    stopStreaming();
    StartWithFile(dir.filePath(file));
}

void TCtSetup::CustomButtonClick()
{
    if (FSelectedItem < 0 || RefuseWhileUpdating())
        return;
    IDialogs &dialogs = IDialogs::current();
    const QString file = dialogs.openFile(DialogParent, QStringLiteral("Load custom firmware file"), AppPaths::dataDir(),
                                          QStringLiteral("DFU Files (*.dfu)"));
    if (file.isEmpty())
        return;
    const QString text = QStringLiteral("Are you sure you want to continue and update the Configuration tool with "
                                        "the following firmware file? :\n\n")
                         + file;
    if (dialogs.ask(DialogParent, QStringLiteral("Confirm"), text, IDialogs::Yes | IDialogs::No) != IDialogs::Yes)
        return;
    // FinishUpdate recognises the CT by this serial number, so it has to be stored before the
    // updater starts.
    DeviceSerial = ShownSerial;
    stopStreaming();
    StartWithFile(file);
}

void TCtSetup::StartWithFile(const QString &file)
{
    // Without the updater the CT would stay in its update mode with nobody to feed it.
    if (!FUpdaterInstalled) {
        emit message(QStringLiteral("Unable to start %1: not installed").arg(AppPaths::upliftProgram(FUpdaterPath)), aError);
        return;
    }
    // EnterDFU acts on the current device. The CT in use is selected again whether or not the
    // command worked, and on an error the updater is not started.
    m_tool.SetCurrentDevice(FSelectedItem);
    const TKvnResult res = m_tool.EnterDFU();
    SelectInUse();
    if (res != 0) {
        emit message(TKorvanHidTool::ErrorCodeToText(res), aError);
        return;
    }
    StartUplift({file, QStringLiteral("Y")});
}

bool TCtSetup::StartUplift(const QStringList &arguments)
{
    QString error;
    if (!ProgramStarter::start(AppPaths::upliftProgram(FUpdaterPath), arguments, &error)) {
        emit message(error, aError);
        return false;
    }
    // Set only after the program has started, so a failed start does not leave the buttons
    // refusing further updates.
    FUpdating = true;
    emit message(QStringLiteral("Updating Firmware..."), aInfo);
    emit changed();
    return true;
}

bool TCtSetup::FinishUpdate()
{
    const TKorvanDevList *list = m_tool.KorvanDevList();
    if (!FUpdating || !list)
        return false;
    // Searches by serial number because the CT may come back at a different index. If it is not
    // listed yet, the update stays open and a later call tries again.
    const int index = list->HidDevices().SerialNumber.indexOf(DeviceSerial);
    if (index < 0)
        return false;
    FUpdating = false;
    // The updated CT is in use again, as it was when the update started.
    m_tool.SetCurrentDevice(index);
    emit message(QStringLiteral("Firmware update completed"), aInfo);
    return true;
}

// ---- Closing ----

bool TCtSetup::CloseQuery()
{
    if (!FUpdating)
        return true;
    const QString text = QStringLiteral("A Firmware update is busy, please wait until the process has completed.\n\n"
                                        "If something when wrong during the update click 'Cancel' to close this window.");
    // Cancel closes the window and OK keeps it open, so the answer is compared with Cancel.
    // FUpdating stays set either way.
    return IDialogs::current().ask(DialogParent, QStringLiteral("Warning"), text, IDialogs::Ok | IDialogs::Cancel)
           == IDialogs::Cancel;
}

void TCtSetup::Closed()
{
    if (Names.isEmpty() || m_inUse < 0)
        return;
    // After UncheckAll no entry is checked, but m_inUse still names the CT to restore.
    FCheckedItem = m_inUse;
    SelectInUse();
    emit changed();
}
