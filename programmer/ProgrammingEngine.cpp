/*
 * Runs the programming and checksum sequences of the configuration tool (CT) as callbacks on the
 * event loop: pauses are single-shot timers, and the long transfers run in one TDevThread per
 * phase. A run goes from StartRun through device entry to PrepareAndLoad, StartPhase and
 * PhaseEnded, and closes in EndRun, EndAborted or ProgrammingTimeout; SWIM runs have two phases,
 * bootloader runs one. A failed attempt goes back to StartRun through m_retryTimer, with
 * FRetryCounter kept across attempts. m_isProgramming marks a run; m_waiting marks a bootloader
 * lookup or checksum read, during which new commands are queued. The CT has to be claimed before
 * use, and PowerOffBoth gives the claim back.
 */
#include "ProgrammingEngine.h"

#include "Dialogs.h"
#include "KorvanHIDTool.h"
#include "KorvanTPX310.h"
#include "Checksums.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <utility>

namespace {
// Counts whole attempts, the first included. FailedAttempt and the checksum comparison in
// FinishEnded share the one counter, so different kinds of failure add up to this limit.
constexpr int MaxAttempts = 5;
constexpr int OptionCheckReads = 4;
constexpr int OptionCheckBytes = 11;
// Must stay non-zero, because OptionByteCheck returns it in place of a tool error and the caller
// takes 0 as success.
constexpr TKvnResult OptionsNotSet = 5;
constexpr int BootReadBlock = 32;
constexpr int BootReadBlocks = 480;
constexpr int StoreAttempts = 4;

// OptionByteCheck both compares with these bytes and writes them, so an edit here changes what
// ends up in the device.
constexpr std::array<quint8, OptionCheckBytes> TPX710DefaultOptions = {0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<quint8, OptionCheckBytes> STM8DefaultOptions = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                                                                     0xFF, 0x00, 0xFF, 0x00, 0xFF};

const QString DialogTitle = QStringLiteral("Korvan Imprinter");
// Doubles as state: Abort compares the status text with this string, so any error status it should
// recognise must have exactly this wording.
const QString ErrorStatus = QStringLiteral("ERROR!");
} // namespace

// Only the low byte is shown, padded to two digits: 5 gives "05" and 0x1A5 gives "A5".
QString Hex2(int value) { return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); }
QString Hex4(int value) { return QStringLiteral("%1").arg(value & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper(); }

TProgrammingEngine::TProgrammingEngine(TKorvanHidTool &tool, TTPX310Device &device, QObject *parent)
    : QObject(parent), Loader(Image), m_tool(tool), m_device(device)
{
    m_timeoutTimer.setSingleShot(true);
    connect(&m_timeoutTimer, &QTimer::timeout, this, &TProgrammingEngine::ProgrammingTimeout);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { StartRun(true); });
    m_stepTimer.setSingleShot(true);
    connect(&m_stepTimer, &QTimer::timeout, this, [this] {
        // The stored step is taken out before it runs, so that the step can call After again for
        // the next one, as StoreChecksum does, without its new step being cleared.
        if (std::function<void()> step = std::exchange(m_nextStep, nullptr))
            step();
    });
}

TProgrammingEngine::~TProgrammingEngine()
{
    // A thread still talking to the CT is stopped at its next check and waited for: it reads
    // the images this object owns.
    m_abort = true;
    QList<QPointer<TDevThread>> threads = m_stale;
    threads.append(m_thread);
    for (const QPointer<TDevThread> &t : threads) {
        if (!t)
            continue;
        t->Kill = true;
        // Cuts the queued finished and progress signals first, so that no handler of this
        // half-destroyed object is called for a thread deleted here.
        t->disconnect(this);
        // A QThread must not be deleted while it is still running, hence the wait before the
        // delete.
        t->wait();
        delete t.data();
    }
}

void TProgrammingEngine::SetControls(const TProgrammerControls &controls)
{
    m_controls = controls;
    emit ControlsChanged();
}

// Applies a group of edits and emits a single signal afterwards, so listeners do not see a
// half-made change.
void TProgrammingEngine::ChangeControls(const std::function<void(TProgrammerControls &)> &change)
{
    change(m_controls);
    emit ControlsChanged();
}

void TProgrammingEngine::SetStatus(const QString &text, bool error)
{
    m_statusText = text;
    m_statusError = error;
    emit StatusChanged(text, error);
}

bool TProgrammingEngine::ThreadBusy() const
{
    // A bootloader lookup or checksum read has no thread of its own, so m_waiting is counted as
    // busy too.
    if (m_thread || m_waiting)
        return true;
    // A thread given up after a time-out still holds the CT until it finishes, and keeps the
    // engine busy until PhaseEnded has taken it off the list.
    return std::any_of(m_stale.begin(), m_stale.end(), [](const QPointer<TDevThread> &t) { return !t.isNull(); });
}

void TProgrammingEngine::ClearBootloaderFlags()
{
    FBootloader = false;
    FBootloaderV2 = false;
}

// Blocks the calling thread until the given-up threads have finished. The entries stay in m_stale;
// PhaseEnded removes them when their queued finished signal arrives.
void TProgrammingEngine::WaitForStaleThreads()
{
    for (const QPointer<TDevThread> &t : std::as_const(m_stale))
        if (t)
            t->wait();
}

// Since the claim goes with the power, whatever talks to the CT next has to pass ClaimCT again.
void TProgrammingEngine::PowerOffBoth()
{
    m_tool.PowerOffDUT();
    m_tool.PowerOffPSU();
    // Unpowered, the CT is free for other programs again.
    m_tool.ReleaseClaim();
}

bool TProgrammingEngine::ClaimCT()
{
    QString error;
    if (m_tool.ClaimCurrentDevice(&error))
        return true;
    AddError(error);
    return false;
}

TKvnResult TProgrammingEngine::SetVoltage()
{
    if (FVoltage18)
        return m_tool.SetDUTVoltage(1.8);
    return m_tool.SetDUTVoltage(dv3_3V);
}

// Holds one pending step only: a second call before the first has fired would replace it, and the
// first sequence would never continue. The assertion guards this, and DeferWhileWaiting keeps
// outside commands from causing it during a lookup. A negative delay counts as 0.
void TProgrammingEngine::After(int ms, std::function<void()> step)
{
    Q_ASSERT(!m_stepTimer.isActive());
    m_nextStep = std::move(step);
    m_stepTimer.start(std::max(ms, 0));
}

// Returns true when the command was queued, and the caller must then return at once; RunDeferred
// calls the command again from its beginning later.
bool TProgrammingEngine::DeferWhileWaiting(std::function<void()> command)
{
    if (!m_waiting)
        return false;
    m_deferred.append(std::move(command));
    return true;
}

void TProgrammingEngine::RunDeferred()
{
    // A command may itself start a new wait, which stops the loop; the rest then follow when that
    // wait ends. Each one is taken off the list before it runs, so a nested call cannot run it
    // twice.
    while (!m_waiting && !m_deferred.isEmpty())
        m_deferred.takeFirst()();
}

// In bootloader mode the answer is valid only after BootloaderEntry has succeeded, because that is
// where FBootloaderV2 is set.
THexCheckMode TProgrammingEngine::RunMode() const
{
    if (!FBootloaderMode)
        return hmSwim;
    return FBootloaderV2 ? hmBootloaderV2 : hmBootloaderV1;
}

// ------------------------------------------------------------------ identification and entry

void TProgrammingEngine::ConnectToDevice()
{
    if (DeferWhileWaiting([this] { ConnectToDevice(); }))
        return;
    SwimIdentify();
}

bool TProgrammingEngine::SwimIdentify()
{
    WaitForStaleThreads();
    if (!ClaimCT())
        return false;
    if (FDX400) {
        SetStatus(QStringLiteral("Incompatible device"), true);
        AddError(QStringLiteral("LK250 or LK300 required for Flash Programming"));
        return false;
    }
    // Powering a 1.8 V part at the wrong voltage could damage it: a failed setting stops here.
    if (TKvnResult r = SetVoltage()) {
        AddError(TKorvanHidTool::ErrorCodeToText(r));
        return false;
    }
    // Starts at 0, which matches neither known device. A connect error is reported below, but it
    // is this number that decides whether identification succeeded.
    quint8 device = 0;
    if (TKvnResult r = m_tool.ConnectDevice(device))
        AddError(TKorvanHidTool::ErrorCodeToText(r));
    if (device == 1) {
        Add(QStringLiteral("Connected to device : STM8S103K3"));
        TargetIsTPX = false;
    } else if (device == 2) {
        Add(QStringLiteral("Connected to device : TPX7XX Series"));
        TargetIsTPX = true;
    } else {
        return false;
    }
    // Also within a run: there the button reads "Abort" and must stay usable.
    ChangeControls([this](TProgrammerControls &c) {
        if (!FAutoUpdate)
            c.ProgramEnabled = true;
        c.AddressItemEnabled = true;
    });
    return true;
}

void TProgrammingEngine::EnterBootloader(bool verbose, std::function<void(bool found)> done)
{
    if (DeferWhileWaiting([this, verbose, done] { EnterBootloader(verbose, done); }))
        return;
    // Set before the entry starts, because BootloaderEntry can call back before it returns when
    // the CT cannot be claimed.
    m_waiting = true;
    BootloaderEntry(verbose, [this, done](bool found) {
        // Cleared before the callback, so that a command issued from it, such as ProgramClick in
        // RunUnattended, starts at once and ahead of the deferred ones.
        m_waiting = false;
        if (done)
            done(found);
        RunDeferred();
    });
}

// Reports through the callback: immediately if the claim fails, otherwise after the power wait.
// Callers must therefore have their own state ready before the call. It does not set m_waiting
// itself, as a programming run uses it too and is guarded by m_isProgramming.
void TProgrammingEngine::BootloaderEntry(bool verbose, std::function<void(bool found)> then)
{
    WaitForStaleThreads();
    if (!ClaimCT()) {
        then(false);
        return;
    }
    m_device.setI2CAddress(Hex2(FBootloaderAddress));
    m_device.PowerOff();
    m_tool.PowerOffPSU();
    // The supplies settle before the CT is set up again.
    After(EntryPowerWaitMs, [this, verbose, then = std::move(then)] { then(BootloaderEntryPowered(verbose)); });
}

bool TProgrammingEngine::BootloaderEntryPowered(bool verbose)
{
    if (TKvnResult r = m_device.SetupCT()) {
        AddError(TKorvanHidTool::ErrorCodeToText(r));
        return false;
    }
    // The voltage is set before the power is switched on, and a failure skips PowerOnDUT, so the
    // part is never powered here at an unconfirmed voltage.
    TKvnResult r = SetVoltage();
    if (r == 0)
        r = m_tool.PowerOnDUT();
    if (r) {
        AddError(TKorvanHidTool::ErrorCodeToText(r));
        PowerOffBoth();
        return false;
    }

    TKvnByteArray answer{};
    r = m_tool.I2CRead(quint8(0x00), 4, answer);
    // The first two bytes are the version, high byte first, and the next two must both be EE. An
    // answer of 02 01 EE EE gives 513, shown as V02.01 and treated as second generation since it
    // reaches 512; 01 05 EE EE gives 261 and is first generation; 00 04 EE EE gives 4 and is
    // refused.
    const int version = answer[0] * 256 + answer[1];
    if (r || answer[2] != 0xEE || answer[3] != 0xEE || version <= 4) {
        AddError(QStringLiteral("No bootloader!"));
        AddError(QStringLiteral("Make sure the correct I²C address is set under Options"));
        PowerOffBoth();
        return false;
    }
    FBootloader = true;
    FBootloaderV2 = version >= 512;
    if (!FAutoUpdate)
        ChangeControls([](TProgrammerControls &c) { c.ProgramEnabled = true; });
    // The verbose form is a lookup only and switches the supplies off again. With false the device
    // stays powered in its bootloader, and the caller has to end with PowerOffBoth.
    if (verbose) {
        Add(QString());
        Add(QStringLiteral("Bootloader present : V") + Hex2(answer[0]) + QLatin1Char('.') + Hex2(answer[1]));
        PowerOffBoth();
    }
    return true;
}

// ------------------------------------------------------------------ unattended run

void TProgrammingEngine::RunUnattended(const QString &fileName)
{
    // The bootloader is looked up before the file is read, because its generation decides how
    // CheckFile judges the file. Every early exit reports one AutoUpdateEnded code; after
    // ProgramClick the end of the run reports it.
    EnterBootloader(true, [this, fileName](bool found) {
        if (!found) {
            SetStatus(QStringLiteral("ERROR!"), true);
            Add(QString());
            Add(QStringLiteral("Closing..."));
            emit AutoUpdateEnded(aeNoBootloader);
            return;
        }
        if (!QFileInfo(fileName).isFile()) {
            Add(QString());
            AddError(QStringLiteral("Invalid firmware file!"));
            Add(QStringLiteral("Closing..."));
            emit AutoUpdateEnded(aeFileFailed);
            return;
        }
        FFileName = fileName;
        if (!CheckFile(fileName)) {
            FFileLoaded = false;
            FFileName.clear();
            Add(QString());
            Add(QStringLiteral("Closing..."));
            emit AutoUpdateEnded(aeFileFailed);
            return;
        }
        FFileLoaded = true;
        emit UnattendedFileAccepted(fileName);
        SetStatus(QString(), false);
        ProgramClick();
    });
}

// ------------------------------------------------------------------ file check

bool TProgrammingEngine::CheckFile(const QString &fileName)
{
    // A bootloader already found decides the generation; before that the file does, so that
    // first-generation images stay programmable (the run checks again after entry).
    const THexCheckMode mode = CheckModeFor(FBootloaderMode, FBootloader, FBootloaderV2);
    // The file is checked as it stands, without the address change; PrepareAndLoad sets the flag
    // again from the engine's own FAddressChange.
    Loader.FAddressChange = false;
    if (!Loader.CheckFile(fileName, mode)) {
        for (const QString &e : Loader.Errors)
            AddError(e);
        SetStatus(ErrorStatus, true);
        return false;
    }
    if (!Loader.FileCrcLine.isEmpty()) {
        Add(QString());
        Add(Loader.FileCrcLine);
    }
    return true;
}

// ------------------------------------------------------------------ programming run

void TProgrammingEngine::ProgramClick()
{
    // The same button starts and aborts. This test comes before the deferral so that an abort is
    // not queued behind a wait.
    if (m_isProgramming) {
        Abort();
        return;
    }
    if (DeferWhileWaiting([this] { ProgramClick(); }))
        return;
    StartRun(false);
}

void TProgrammingEngine::Abort()
{
    if (m_statusText == ErrorStatus) {
        ChangeControls([this](TProgrammerControls &c) {
            c.ProgramCaption = QStringLiteral("Program");
            if (!FAutoUpdate)
                c.ConnectEnabled = true;
        });
        m_abort = false;
        if (FAutoUpdate)
            emit AutoUpdateEnded(aeProgrammingFailed);
        return;
    }
    // Only a request: the running thread, or the callback after a power wait, sees the flag and
    // leads to EndAborted.
    m_abort = true;
    // Between two attempts no thread polls the flag.
    if (m_isProgramming && !m_thread && m_retryTimer.isActive()) {
        m_retryTimer.stop();
        EndAborted();
    }
}

void TProgrammingEngine::StartRun(bool retry)
{
    FIsRetry = retry;
    // A fresh run resets the counter and the abort flag, while a retry keeps both. The file and
    // the claim are checked before m_isProgramming is set, so a refusal here leaves buttons and
    // status as they were.
    if (!retry) {
        if (!FFileLoaded && !(RequestFile && RequestFile()))
            return;
        if (!FFileLoaded)
            return;
        if (!ClaimCT())
            return;
        FRetryCounter = 0;
        m_abort = false;
        // Only one programming thread at a time: one given up after a time-out ends first.
        WaitForStaleThreads();
    } else if (m_abort) {
        EndAborted();
        return;
    }
    m_isProgramming = true;
    Image.ResetOptions();
    if (FAddressChange) {
        Add(QString());
        Add(QStringLiteral("DEVICE ADDRESS WIL BE CHANGED TO 0x") + Hex2(FAddress));
    }
    if (!retry) {
        Add(QString());
        Add(QStringLiteral("Selected File : ") + QFileInfo(FFileName).fileName());
    }
    // On a first attempt the button still reads "Program" and is disabled until there is something
    // to abort. On a retry after loading it already reads "Abort" and stays enabled.
    ChangeControls([](TProgrammerControls &c) {
        if (c.ProgramCaption == QLatin1String("Program"))
            c.ProgramEnabled = false;
        c.AddressItemEnabled = false;
        c.ConnectEnabled = false;
    });
    SetStatus(QStringLiteral("Programming..."), false);

    // Device preparation: a failure here ends the run without retry. Abort, possible while a
    // retry waits here, is seen once the wait is over.
    if (FBootloaderMode) {
        ChangeControls([](TProgrammerControls &c) { c.CalcEnabled = false; });
        BootloaderEntry(false, [this](bool found) {
            if (m_abort)
                EndAborted();
            else if (!found)
                EndRun(reFailure);
            else
                PrepareAndLoad();
        });
    } else {
        // SWIM identification starts from an unpowered device, so both supplies go off and the
        // wait comes before SwimIdentify.
        m_tool.PowerOffDUT();
        m_tool.PowerOffPSU();
        After(SwimPowerWaitMs, [this] {
            if (m_abort)
                EndAborted();
            else if (!SwimIdentify())
                EndRun(reFailure);
            else
                PrepareAndLoad();
        });
    }
}

// Called only after a successful entry, which has just settled FBootloaderV2 or TargetIsTPX; the
// mode and image lengths depend on them. The image is cleared and loaded from the file again on
// each attempt.
void TProgrammingEngine::PrepareAndLoad()
{
    const THexCheckMode mode = RunMode();
    Image.Clear();
    if (FBootloaderMode)
        emit ProgressSetup(FBootloaderV2 ? 720 : 240, 1);
    else
        emit ProgressSetup(100, 10);
    Image.SetLengths(mode, TargetIsTPX);

    if (!FBootloaderMode) {
        // The option bytes are put right before the file is loaded. A failure counts as an attempt
        // and is retried, unlike a file that does not load.
        if (TKvnResult r = OptionByteCheck()) {
            FailedAttempt(r, true);
            return;
        }
    }

    Loader.FFileName = FFileName;
    Loader.FAddressChange = FAddressChange;
    Loader.FAddress = quint8(FAddress);
    if (!Loader.LoadForRun(mode, TargetIsTPX)) {
        bool checksumFailure = false;
        for (const QString &e : Loader.Errors) {
            AddError(e);
            // The kind of failure is told by the start of the message alone. If the loader's
            // wording changed, a checksum failure would be handled as a bad file: the file would
            // be forgotten and the run would end with reFileFailure.
            checksumFailure = checksumFailure || e.startsWith(QLatin1String("Error calculating"));
        }
        if (!checksumFailure) {
            // The window forgets a file it cannot program.
            FFileLoaded = false;
        }
        EndRun(checksumFailure ? reFailure : reFileFailure);
        return;
    }
    if (FAddressChange) {
        FAddressChanged = Loader.FAddressChanged;
        if (FAddressChanged) {
            FAddressChanged = false; // done for this run; the next run places it again
        } else if (!FAddressError) {
            // FAddressError is set with the warning, so retries and later runs do not open the
            // dialog again while it stays set.
            IDialogs::current().warn(DialogParent, DialogTitle, HexText::AddressNotChanged);
            FAddressError = true;
        }
    }

    ChangeControls([](TProgrammerControls &c) { c.ProgramCaption = QStringLiteral("Abort"); });
    if (!FIsRetry) {
        Add(QString());
        Add(QStringLiteral("Programming..."));
    }
    // A bootloader run has no separate load phase. A SWIM run first fills the buffers of the CT,
    // which SwimLoadEnded compares with the image before the finish phase starts.
    if (FBootloaderMode) {
        StartPhase(ppFinish);
    } else {
        emit ProgressSetup(Image.ProgramLength / 16, 1);
        StartPhase(ppSwimLoad);
    }
}

// Reads the option bytes and, if they differ from the defaults, unlocks, writes the defaults and
// reads again. With four reads there are at most three writes: a mismatch on the fourth read
// returns OptionsNotSet without another write. Any tool error ends the loop at once.
TKvnResult TProgrammingEngine::OptionByteCheck()
{
    if (TKvnResult r = m_tool.SwimEnterTM())
        return r;
    const auto &defaults = TargetIsTPX ? TPX710DefaultOptions : STM8DefaultOptions;
    for (int read = 1;; ++read) {
        TKvnByteArray options{};
        if (TKvnResult r = m_tool.ROTF(OptionCheckBytes, OptionBase, options))
            return r;
        if (std::equal(defaults.begin(), defaults.end(), options.begin()))
            return 0;
        if (read == OptionCheckReads)
            return OptionsNotSet;
        if (TKvnResult r = Swim::UnlockDataMemory(m_tool))
            return r;
        if (TKvnResult r = Swim::EnableOptionWrite(m_tool, TargetIsTPX))
            return r;
        TKvnByteArray write{};
        std::copy(defaults.begin(), defaults.end(), write.begin());
        if (TKvnResult r = m_tool.WOTF(OptionCheckBytes, OptionBase, write))
            return r;
    }
}

void TProgrammingEngine::StartPhase(TProgrammingPhase phase)
{
    m_phase = phase;
    TDevThreadSetup setup;
    // The thread lists the CTs itself; it is told which one by path and serial number, since
    // a CT plugged in meanwhile may move the current one in the list.
    setup.Backend = m_tool.KorvanDevList() ? m_tool.KorvanDevList()->backend() : nullptr;
    if (const TKorvanHidDevice *device = m_tool.CurrentDevice())
        setup.DevicePath = device->info().path;
    setup.CurrentDeviceIndex = m_tool.CurrentDeviceIndex;
    setup.SerialNumber = m_tool.SerialNumber();
    setup.ReadThreadTimeout = m_tool.ReadThreadTimeout;
    setup.ReplyReadLimit = m_tool.ReplyReadLimit;
    setup.Phase = phase;
    setup.FBootloader = FBootloaderMode;
    setup.FBootloaderV2 = FBootloaderV2;
    setup.TargetIsTPX = TargetIsTPX;
    setup.ReadOutProtection = true;

    auto *thread = new TDevThread(setup, Image, m_abort);
    // Stored before the thread starts, since PhaseEnded recognises the current thread by this
    // pointer and treats any other as given up.
    m_thread = thread;
    connect(thread, &TDevThread::ProgressStep, this, &TProgrammingEngine::ProgressStep, Qt::QueuedConnection);
    // The queued connection brings the end of the thread back to the engine's own thread, where
    // the results are read and the next phase or retry is started.
    connect(thread, &QThread::finished, this, [this, thread] { PhaseEnded(thread); }, Qt::QueuedConnection);
    thread->start();
    // The limit applies to each phase separately, as every start sets the timer anew.
    m_timeoutTimer.start(ProgrammingTimeoutMs);
}

void TProgrammingEngine::PhaseEnded(TDevThread *thread)
{
    if (thread != m_thread) {
        // Given up after a time-out: its results no longer count.
        m_stale.removeAll(thread);
        thread->deleteLater();
        return;
    }
    m_timeoutTimer.stop();
    m_thread = nullptr;
    thread->deleteLater();
    // Tested before the result code, so that an abort ends the run and is not counted as a failed
    // attempt and retried.
    if (thread->Aborted) {
        EndAborted();
        return;
    }
    if (m_phase == ppSwimLoad)
        SwimLoadEnded(thread);
    else
        FinishEnded(thread);
}

void TProgrammingEngine::SwimLoadEnded(TDevThread *thread)
{
    if (thread->ThreadRes) {
        FailedAttempt(thread->ThreadRes, false);
        return;
    }
    quint16 program = 0, eeprom = 0;
    // Compares what the CT holds in its buffers with the image before anything is finished from
    // them. A mismatch ends the run without a retry. A failed read is only reported, and
    // FinishEnded still compares the checksum taken from the device. The EEPROM part is skipped
    // for TPX targets.
    if (TKvnResult r = m_tool.GetChecksums(program, eeprom)) {
        AddError(TKorvanHidTool::ErrorCodeToText(r));
    } else {
        bool differs = false;
        if (program != Image.ProgramChecksum) {
            AddError(QStringLiteral("Program buffer checksum failed!"));
            differs = true;
        }
        if (!TargetIsTPX && eeprom != Image.EepromChecksum) {
            AddError(QStringLiteral("Eeprom buffer checksum failed!"));
            differs = true;
        }
        if (differs) {
            EndRun(reFailure);
            return;
        }
    }
    Add(QStringLiteral("Enabling read-out protection..."));
    StartPhase(ppFinish);
}

void TProgrammingEngine::FinishEnded(TDevThread *thread)
{
    if (thread->ThreadRes) {
        FailedAttempt(thread->ThreadRes, false);
        return;
    }
    const quint16 deviceChecksum = thread->DeviceChecksum;
    const bool swim = !FBootloaderMode;

    // SWIM and first-generation runs compare checksums here. A second-generation bootloader gives
    // its own verdict, read further down.
    if (swim || !FBootloaderV2) {
        bool passed = Image.ProgramChecksum == deviceChecksum;
        if (passed) {
            Add(QString());
            Add(QStringLiteral("Program checksum verification passed : 0x") + Hex4(deviceChecksum));
        } else {
            AddError(QStringLiteral("Program checksum verification failed!"));
        }
        if (swim && !TargetIsTPX && Image.EepromChecksum != thread->DeviceEepromChecksum) {
            AddError(QStringLiteral("Eeprom checksum verification failed!"));
            passed = false;
        }
        if (!passed) {
            ++FRetryCounter;
            // The counter is raised first, so failures one to four schedule a retry and the fifth
            // ends the run. m_isProgramming stays set meanwhile, which lets Abort cancel the
            // pending retry.
            if (FRetryCounter < MaxAttempts) {
                AddError(QStringLiteral("Error occurred, retrying..."));
                m_retryTimer.start(RetryDelayMs);
            } else {
                AddError(QStringLiteral("Programming failed!"));
                EndRun(reFailure);
            }
            return;
        }
    }

    // Comes after the comparison, so it catches a blank device whose checksum matches; this ends
    // the run at once, without a retry.
    if (swim && thread->BlankChip) {
        AddError(QStringLiteral("Programming failed!"));
        AddError(QStringLiteral("Device is blank."));
        EndRun(reFailure);
        return;
    }

    TKvnByteArray buffer{};
    if (!swim && FBootloaderV2) {
        TKvnByteArray verdict{};
        const TKvnResult r = m_tool.I2CRead(quint8(0x03), 1, verdict);
        if (r)
            AddError(TKorvanHidTool::ErrorCodeToText(r));
        // Success needs both a readable verdict and the value 0. The closing 0x02 byte is sent
        // only after that, as in the first generation, where it follows a confirmed store.
        if (r || verdict[0] != 0) {
            AddError(QStringLiteral("Program checksum verification failed!"));
            EndRun(reFailure);
            return;
        }
        buffer[0] = 0x02;
        m_tool.CommsWrite(quint8(1), buffer);
        emit ProgressFill();
        Add(QStringLiteral("Programming successful : 0x") + Hex4(deviceChecksum));
        EndRun(reSuccess);
        return;
    }

    // The first generation is not finished yet: StoreChecksum takes over and ends the run from its
    // own callback.
    if (!swim) {
        StoreChecksum(0, deviceChecksum);
        return;
    }

    emit ProgressFill();
    Add(QStringLiteral("Programming successful!"));
    EndRun(reSuccess);
}

// First generation: the bootloader stores the checksum in its flash and is given time to do
// so before the two stored bytes are read back; up to four attempts.
void TProgrammingEngine::StoreChecksum(int attempt, quint16 deviceChecksum)
{
    TKvnByteArray buffer{};
    buffer[0] = 0x01;
    buffer[1] = quint8(deviceChecksum >> 8);
    buffer[2] = quint8(deviceChecksum);
    // The result of this write is not looked at, because the read-back below shows whether the
    // checksum arrived. For 0x12AB the bytes sent are 01 12 AB.
    m_tool.CommsWrite(quint8(3), buffer);
    After(StoreWaitMs, [this, attempt, deviceChecksum] {
        TKvnByteArray buffer{};
        quint8 bytes[2] = {0, 0};
        bool readOk = true;
        for (int b = 0; b < 2 && readOk; ++b) {
            buffer.fill(0);
            buffer[0] = 0x7A;
            buffer[1] = 0x83;
            // The two bytes are read one by one, the last request byte being FA for the high and
            // FB for the low one. With 0x12AB stored they return 12 and AB, which join to the same
            // value again.
            buffer[2] = quint8(0xFA + b);
            TKvnByteArray answer{};
            readOk = m_tool.CommsWrite(quint8(3), buffer) == 0 && m_tool.CommsRead(1, answer) == 0;
            bytes[b] = answer[0];
        }
        if (!readOk || quint16((bytes[0] << 8) | bytes[1]) != deviceChecksum) {
            // Attempts are numbered from 0, so numbers 0 to 2 may start another and number 3 is
            // the last. These repeats do not touch FRetryCounter.
            if (attempt + 1 < StoreAttempts) {
                StoreChecksum(attempt + 1, deviceChecksum);
                return;
            }
            AddError(QStringLiteral("Programming failed!"));
            AddError(QStringLiteral("CRC write failed!"));
            EndRun(reFailure);
            return;
        }
        buffer.fill(0);
        buffer[0] = 0x02;
        m_tool.CommsWrite(quint8(1), buffer);
        emit ProgressFill();
        Add(QStringLiteral("Programming successful!"));
        EndRun(reSuccess);
    });
}

// The first four failures schedule a retry without a message; only the fifth is reported and ends
// the run. With optionCause the error code is left out of the report.
void TProgrammingEngine::FailedAttempt(TKvnResult result, bool optionCause)
{
    ++FRetryCounter;
    if (FRetryCounter < MaxAttempts) {
        m_retryTimer.start(RetryDelayMs);
        return;
    }
    AddError(QStringLiteral("Error occured while programming device!"));
    if (!optionCause)
        AddError(QStringLiteral("Error code : ") + Hex4(result) + QStringLiteral(" : ")
                 + TKorvanHidTool::ErrorCodeToText(result));
    EndRun(reFailure);
}

void TProgrammingEngine::RestoreButtons()
{
    ChangeControls([this](TProgrammerControls &c) {
        c.ProgramCaption = QStringLiteral("Program");
        // In an unattended run the buttons keep the state they had and only the caption goes back,
        // so nothing is offered to the user while the program closes.
        if (!FAutoUpdate) {
            c.ProgramEnabled = true;
            c.ConnectEnabled = true;
            c.CalcEnabled = FBootloaderMode && FBootloader;
        }
        c.AddressItemEnabled = !FAutoUpdate;
    });
}

// Flags, buttons, supplies and claim are put back before RunEnded is emitted, so a listener finds
// the engine idle. AutoUpdateEnded comes last, after the closing messages are in the list.
void TProgrammingEngine::EndRun(TRunEnd end)
{
    const bool success = end == reSuccess;
    m_isProgramming = false;
    m_abort = false;
    SetStatus(success ? QStringLiteral("Completed") : ErrorStatus, !success);
    RestoreButtons();
    PowerOffBoth();
    if (FAutoUpdate) {
        Add(QString());
        if (success)
            Add(QStringLiteral("Auto Update Completed"));
        else
            AddError(end == reFileFailure ? QStringLiteral("Error during auto update...")
                                          : QStringLiteral("Error during auto update!"));
        Add(QStringLiteral("Closing..."));
    }
    emit RunEnded(success);
    if (FAutoUpdate)
        emit AutoUpdateEnded(success ? aeCompleted : end == reFileFailure ? aeFileFailed : aeProgrammingFailed);
}

void TProgrammingEngine::EndAborted()
{
    m_isProgramming = false;
    // Cleared here because the flag is shared with later runs, which would otherwise stop at their
    // first check.
    m_abort = false;
    AddError(QStringLiteral("Programming aborted!"));
    SetStatus(QStringLiteral("ABORTED!"), true);
    RestoreButtons();
    PowerOffBoth();
    emit RunEnded(false);
    if (FAutoUpdate)
        emit AutoUpdateEnded(aeAborted);
}

void TProgrammingEngine::ProgrammingTimeout()
{
    AddError(QString());
    AddError(QStringLiteral("Timeout during programming!"));
    // The thread cannot be killed safely in the middle of a transfer: it is told to stop and
    // its results are ignored. The supplies go off once it has let go of the CT.
    if (TDevThread *thread = m_thread) {
        thread->Kill = true;
        // Kept in m_stale so that ThreadBusy stays true and the next sequence waits for it.
        // Clearing m_thread makes PhaseEnded ignore its results.
        m_stale.append(thread);
        m_thread = nullptr;
        connect(thread, &QThread::finished, this, [this] { PowerOffBoth(); }, Qt::QueuedConnection);
    } else {
        PowerOffBoth();
    }
    AddError(QStringLiteral("Please disconnect and reconnect the Configuration Tool!"));
    m_isProgramming = false;
    // The given-up thread is stopped through its own Kill flag, so the shared abort flag can be
    // reset at once for the next run.
    m_abort = false;
    SetStatus(ErrorStatus, true);
    RestoreButtons();
    // RestoreButtons leaves the address item disabled in an unattended run; after a time-out it is
    // enabled in either case.
    ChangeControls([](TProgrammerControls &c) { c.AddressItemEnabled = true; });
    emit RunEnded(false);
    if (FAutoUpdate) {
        AddError(QStringLiteral("Error during auto update!"));
        Add(QStringLiteral("Closing..."));
        emit AutoUpdateEnded(aeProgrammingFailed);
    }
}

// ------------------------------------------------------------------ checksum of the device

void TProgrammingEngine::CalculateChecksum(std::function<void()> done)
{
    if (DeferWhileWaiting([this, done] { CalculateChecksum(done); }))
        return;
    m_waiting = true;
    BootloaderEntry(false, [this, done](bool found) {
        // ReadApplicationChecksum runs to its end here and switches the supplies off before
        // m_waiting is cleared, so a deferred command starts from an unpowered device.
        if (found)
            ReadApplicationChecksum();
        m_waiting = false;
        if (done)
            done();
        RunDeferred();
    });
}

void TProgrammingEngine::ReadApplicationChecksum()
{
    // 480 blocks of 32 bytes, 15360 bytes in all; a program range reaching beyond this is not
    // summed.
    static constexpr int appLength = BootReadBlock * BootReadBlocks;
    QByteArray application(appLength, 0);
    QByteArray info(BootInfoBlockSize, 0);
    TKvnByteArray address{};
    TKvnByteArray answer{};
    // Sends 0x01 and the target address, high byte first, and copies one block to out, which must
    // have room for 32 bytes. The tool returns non-zero on failure, so the result is turned round:
    // true means read.
    auto readBlock = [&](int target, char *out) {
        address[0] = 0x01;
        address[1] = quint8(target >> 8);
        address[2] = quint8(target);
        if (m_tool.I2CRead(quint8(3), address, BootReadBlock, answer))
            return false;
        std::copy_n(answer.begin(), BootReadBlock, out);
        return true;
    };
    // The first failed block stops both loops, and no checksum is then printed, so a partly read
    // program never yields a number.
    bool ok = true;
    for (int i = 0; i < BootReadBlocks && ok; ++i)
        ok = readBlock(BootProgramBase + BootReadBlock * i, application.data() + BootReadBlock * i);
    for (int i = 0; i < 2 && ok; ++i)
        ok = readBlock(BootInfoBlockStart + BootReadBlock * i, info.data() + BootReadBlock * i);
    if (ok) {
        // The casts to quint8 matter: a plain char above 0x7F could be negative and spoil the
        // combined value. The end address is exclusive: bytes 90 00 91 00 give a start of 0x9000,
        // an end of 0x9100 and a length of 256.
        const int s = (quint8(info[1]) << 8) | quint8(info[2]);
        const int e = (quint8(info[3]) << 8) | quint8(info[4]);
        const int length = e > s ? e - s : 0;
        const int index = s - BootProgramBase;
        // The block comes from the device: a range outside what was read is not summed.
        if (length == 0 || (index >= 0 && index + length <= appLength)) {
            // For an empty range the index may be negative; limiting it to 0 keeps the pointer
            // inside the buffer, and with length 0 no application bytes are summed.
            const quint16 crc = RotateXorChecksum(reinterpret_cast<const quint8 *>(application.constData())
                                                      + std::max(index, 0),
                                                  length);
            Add(QString());
            Add(QStringLiteral("Calculated Program CRC : 0x") + Hex4(crc));
        }
    }
    PowerOffBoth();
}
