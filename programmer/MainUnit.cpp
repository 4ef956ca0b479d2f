/*
 * Runs the main window: it shows the state of the programming engine, passes user commands to it
 * and reacts to CTs coming and going. The engine owns the control states; handlers copy them,
 * change the copy and hand it back with SetControls, and ApplyControls brings them to the widgets.
 * A CT change is judged by TCtArrivalCheck and carried out in ShowCtArrival. With a file on the
 * command line the window works unattended: one timer starts the run, another closes the window
 * after it.
 */
#include "MainUnit.h"

#include "AddressDialog.h"
#include "AppPaths.h"
#include "AppVersion.h"
#include "CtArrivalCheck.h"
#include "Dialogs.h"
#include "IniFile.h"
#include "KvnListBox.h"
#include "ProgramStarter.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {
const QString MessageLogEnv = QStringLiteral("IMPRINTER_MESSAGE_LOG");
const QString ErrorTitle = QStringLiteral("Korvan Imprinter");

// Button captions carry a mnemonic; the visible text is the program's text.
QString WithMnemonic(const QString &caption)
{
    // Only these exact captions get a shortcut; another text comes back unchanged. Callers pass
    // the plain caption, without an ampersand.
    if (caption == QLatin1String("Program"))
        return QStringLiteral("&Program");
    if (caption == QLatin1String("Abort"))
        return QStringLiteral("&Abort");
    if (caption == QLatin1String("Enter Bootloader"))
        return QStringLiteral("&Enter Bootloader");
    if (caption == QLatin1String("Connect To Device"))
        return QStringLiteral("&Connect To Device");
    return caption;
}
} // namespace

// The order matters: BuildWindow creates the widgets that SelectMode and the engine's signals
// write to, and the updater table must be read before the CT list is activated, because judging a
// CT uses it.
TMainForm::TMainForm(const QStringList &arguments, QWidget *parent, IHidBackend *backend)
    : QMainWindow(parent),
      KorvanDevList1(nullptr, backend),
      Engine(KorvanHidTool1, TPX310Device1)
{
    // Step 1: addresses and the command line.
    const TImprinterCommandLine commandLine = TImprinterCommandLine::Parse(arguments);
    FAutoUpdate = commandLine.AutoUpdate;
    FAutoUpdateFile = commandLine.File;
    if (commandLine.HasAddress && commandLine.AddressValid) {
        Engine.FAddress = Engine.FCurAddress = commandLine.Address;
        // The bootloader address is the normal one with bit 6 flipped: 0x74 becomes 0x34, and 0x20
        // becomes 0x60.
        Engine.FBootloaderAddress = commandLine.Address ^ 0x40;
    }
    Engine.FAutoUpdate = FAutoUpdate;
    Engine.DialogParent = this;
    // Lets the engine ask for a file; true comes back only when one was chosen and passed its
    // check.
    Engine.RequestFile = [this] { return ChooseFile(); };

    const QString logPath = qEnvironmentVariable(MessageLogEnv.toLatin1().constData());
    if (!logPath.isEmpty()) {
        FMessageLog = std::make_unique<QFile>(logPath);
        // Appends to an existing log. If the file cannot be opened the pointer is dropped, and
        // AddMessage then writes to the list only.
        if (!FMessageLog->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            FMessageLog.reset();
    }

    // Step 2: wiring; the component takes Imprinter's settings.
    KorvanHidTool1.setKorvanDevList(&KorvanDevList1);
    KorvanHidTool1.ReplyReadLimit = 25;
    TPX310Device1.setHIDTool(&KorvanHidTool1);
    TPX310Device1.applyImprinterDefaults();
    LocalDataPath = AppPaths::localDataPath();
    AppVersion = ::AppVersion::text();

    BuildWindow();
    WireEngine();

    // Step 3: caption.
    const QString caption = QStringLiteral("Korvan Imprinter V") + ::AppVersion::fileVersion();
    setWindowTitle(caption);

    // Step 4: bootloader mode.
    SelectMode(true);

    // Step 5: the CT firmware updater and its minimum table.
    Uplift.Read();

    // Both timers fire once per start: the run begins half a second after construction, the window
    // closes three seconds after the run's end.
    AutoUpdateTimer.setSingleShot(true);
    AutoUpdateTimer.setInterval(500);
    connect(&AutoUpdateTimer, &QTimer::timeout, this, &TMainForm::AutoUpdateTimerTimer);
    AutoExitTimer.setSingleShot(true);
    AutoExitTimer.setInterval(3000);
    connect(&AutoExitTimer, &QTimer::timeout, this, &TMainForm::AutoExitTimerTimer);

    // Both callbacks must be in place before Activate, or the first device change would find no
    // receiver.
    KorvanDevList1.OnDeviceChange = [this](QObject *, bool) { KorvanDevList1DeviceChange(); };
    KorvanDevList1.OnDeviceOpenError = [this](const QString &message) { AddMessage(message, aError); };
    // The list raises the first device change itself, once its first enumeration is in.
    KorvanDevList1.Activate();

    // Step 6: unattended.
    if (FAutoUpdate) {
        // In an unattended run the address, voltage and mode come from the command line and the
        // defaults, so the user cannot change them.
        TProgrammerControls c = Engine.Controls();
        c.AddressItemEnabled = false;
        Engine.SetControls(c);
        Voltage33Item->setEnabled(false);
        Voltage18Item->setEnabled(false);
        ModeGroup->setEnabled(false);
        // A bad address never starts the run: the timer stays off and the window closes with
        // aeInvalidAddress as its exit code.
        if (commandLine.HasAddress && !commandLine.AddressValid) {
            AddMessage(QStringLiteral("Invalid device address : ") + commandLine.AddressText, aError);
            AddMessage(QString(), aInfo);
            AddMessage(QStringLiteral("Closing..."), aInfo);
            StartAutoExit(aeInvalidAddress);
        } else {
            AutoUpdateTimer.start();
        }
    }
}

TMainForm::~TMainForm()
{
    // Both callbacks capture this window. They are cleared while its members still exist, so that
    // the list cannot call into a window that is being taken apart.
    KorvanDevList1.OnDeviceChange = nullptr;
    KorvanDevList1.OnDeviceOpenError = nullptr;
}

// ------------------------------------------------------------------ window

void TMainForm::BuildWindow()
{
    // Creates the widgets first and the connections last, so that setting initial values does not
    // reach the handlers.
    setObjectName(QStringLiteral("MainForm"));
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);

    // Top panel: CT list, mode, buttons, mode group.
    auto *panel = new QHBoxLayout;
    CtList = new TKvnListBox(central);
    configureImprinterCtList(*CtList);
    CtList->setAccessibleName(QStringLiteral("Configuration tools"));
    CtList->setMinimumWidth(220);
    CtList->setFixedHeight(90);
    panel->addWidget(CtList, 1);

    auto *modeBox = new QVBoxLayout;
    ModeCaption = new QLabel(QStringLiteral("Mode"), central);
    ModeLabel = new QLabel(QStringLiteral("Imprinter"), central);
    ModeLabel->setStyleSheet(QStringLiteral("color: green; font-weight: bold;"));
    ModeLabel->setAccessibleDescription(QStringLiteral("Mode name"));
    modeBox->addWidget(ModeCaption);
    modeBox->addWidget(ModeLabel);
    modeBox->addStretch();
    panel->addLayout(modeBox);

    auto *buttons = new QVBoxLayout;
    ConnectButton = new QPushButton(WithMnemonic(QStringLiteral("Connect To Device")), central);
    CalcButton = new QPushButton(QStringLiteral("Ca&lculate Checksum"), central);
    ProgramButton = new QPushButton(WithMnemonic(QStringLiteral("Program")), central);
    ProgramButton->setObjectName(QStringLiteral("ProgramButton"));
    // All three stay disabled until the engine's control states enable them through ApplyControls.
    ConnectButton->setEnabled(false);
    CalcButton->setEnabled(false);
    ProgramButton->setEnabled(false);
    buttons->addWidget(ConnectButton);
    buttons->addWidget(CalcButton);
    buttons->addWidget(ProgramButton);
    panel->addLayout(buttons);

    ModeGroup = new QGroupBox(QStringLiteral("Mode"), central);
    auto *modeLayout = new QVBoxLayout(ModeGroup);
    ImprinterRadio = new QRadioButton(QStringLiteral("&Imprinter"), ModeGroup);
    BootloaderRadio = new QRadioButton(QStringLiteral("&Bootloader"), ModeGroup);
    modeLayout->addWidget(ImprinterRadio);
    modeLayout->addWidget(BootloaderRadio);
    panel->addWidget(ModeGroup);
    layout->addLayout(panel);

    // File row.
    auto *fileRow = new QHBoxLayout;
    auto *fileLabel = new QLabel(QStringLiteral("HE&X File :"), central);
    FileEdit = new QLineEdit(central);
    FileEdit->setReadOnly(true);
    FileEdit->setAccessibleName(QStringLiteral("HEX File"));
    fileLabel->setBuddy(FileEdit);
    LoadButton = new QPushButton(QStringLiteral("..."), central);
    LoadButton->setToolTip(QStringLiteral("Load HEX file for programming"));
    LoadButton->setAccessibleName(QStringLiteral("Load HEX file for programming"));
    LoadButton->setFixedWidth(LoadButton->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 24);
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(FileEdit, 1);
    fileRow->addWidget(LoadButton);
    layout->addLayout(fileRow);

    MessageBox = new TKvnListBox(central);
    configureImprinterMessageList(*MessageBox);
    MessageBox->setAccessibleName(QStringLiteral("Messages"));
    layout->addWidget(MessageBox, 1);

    ProgressBar = new QProgressBar(central);
    ProgressBar->setTextVisible(false);
    ProgressBar->setAccessibleName(QStringLiteral("Progress"));
    ProgressBar->setValue(0);
    layout->addWidget(ProgressBar);
    setCentralWidget(central);

    StatusLabel = new QLabel(this);
    // Its text is what a screen reader reads; the caption only says what it is.
    StatusLabel->setAccessibleDescription(QStringLiteral("Status"));
    statusBar()->addWidget(StatusLabel, 1);
    SetStatus(QString(), false);

    // Menu.
    QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    ExitItem = fileMenu->addAction(QStringLiteral("E&xit"));
    QMenu *optionsMenu = menuBar()->addMenu(QStringLiteral("&Options"));
    AddressItem = optionsMenu->addAction(QStringLiteral("&Set \\ Change device address"));
    QMenu *voltageMenu = optionsMenu->addMenu(QStringLiteral("&Voltage Select"));
    auto *voltageGroup = new QActionGroup(this);
    voltageGroup->setExclusive(true);
    Voltage33Item = voltageMenu->addAction(QStringLiteral("&3.3V"));
    Voltage18Item = voltageMenu->addAction(QStringLiteral("&1.8V"));
    for (QAction *a : {Voltage33Item, Voltage18Item}) {
        a->setCheckable(true);
        voltageGroup->addAction(a);
    }
    // Checked before the connection to toggled is made, so the engine keeps its own starting
    // value.
    Voltage33Item->setChecked(true);
    QMenu *helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    CheckUpdatesItem = helpMenu->addAction(QStringLiteral("&Check For Updates"));

    // One dialog serves the window's whole life, so an accepted entry is still there at the next
    // opening.
    AddressDialog = new TAddressDialog(this);
    AddressDialog->setWindowModality(Qt::WindowModal);
    connect(AddressDialog, &QDialog::finished, this, &TMainForm::AddressDialogClosed);

    connect(ExitItem, &QAction::triggered, this, &QWidget::close);
    connect(AddressItem, &QAction::triggered, this, &TMainForm::AddressItemClick);
    // One connection covers both items: the group is exclusive, so choosing 3.3V switches the 1.8V
    // item off and sends false.
    connect(Voltage18Item, &QAction::toggled, this, [this](bool on) { Engine.FVoltage18 = on; });
    connect(CheckUpdatesItem, &QAction::triggered, this, &TMainForm::CheckForUpdatesClick);
    connect(ConnectButton, &QPushButton::clicked, this, &TMainForm::ConnectButtonClick);
    connect(CalcButton, &QPushButton::clicked, this, &TMainForm::CalcButtonClick);
    connect(ProgramButton, &QPushButton::clicked, this, &TMainForm::ProgramButtonClick);
    connect(LoadButton, &QPushButton::clicked, this, &TMainForm::LoadButtonClick);
    // clicked comes from the user only. The setChecked calls in SelectMode do not emit it, so
    // SelectMode is not entered again.
    connect(ImprinterRadio, &QRadioButton::clicked, this, [this] { SelectMode(false); });
    connect(BootloaderRadio, &QRadioButton::clicked, this, [this] { SelectMode(true); });

    setTabOrder(CtList, ConnectButton);
    setTabOrder(ConnectButton, CalcButton);
    setTabOrder(CalcButton, ProgramButton);
    setTabOrder(ProgramButton, ImprinterRadio);
    setTabOrder(ImprinterRadio, BootloaderRadio);
    setTabOrder(BootloaderRadio, LoadButton);
    setTabOrder(LoadButton, FileEdit);
    setTabOrder(FileEdit, MessageBox);
    resize(640, 520);
}

// Routes the engine's signals to the widgets. Must run after BuildWindow, since the slots use the
// progress bar, the lists and the buttons without testing for null.
void TMainForm::WireEngine()
{
    connect(&Engine, &TProgrammingEngine::Message, this, &TMainForm::AddMessage);
    connect(&Engine, &TProgrammingEngine::StatusChanged, this, &TMainForm::SetStatus);
    connect(&Engine, &TProgrammingEngine::ControlsChanged, this, &TMainForm::ApplyControls);
    connect(&Engine, &TProgrammingEngine::ProgressSetup, this, [this](int maximum, int) {
        ProgressBar->setRange(0, maximum);
        ProgressBar->setValue(0);
    });
    // Stops at the maximum, so surplus steps leave a full bar.
    connect(&Engine, &TProgrammingEngine::ProgressStep, this,
            [this] { ProgressBar->setValue(std::min(ProgressBar->value() + 1, ProgressBar->maximum())); });
    connect(&Engine, &TProgrammingEngine::ProgressFill, this, [this] { ProgressBar->setValue(ProgressBar->maximum()); });
    connect(&Engine, &TProgrammingEngine::AutoUpdateEnded, this, &TMainForm::StartAutoExit);
    connect(&Engine, &TProgrammingEngine::UnattendedFileAccepted, this, &TMainForm::ShowFile);
    // A run that could not use the file forgets it; the field must not keep showing its name.
    connect(&Engine, &TProgrammingEngine::RunEnded, this, [this] {
        // A file that is still loaded stays shown, ready for another run.
        if (!Engine.FFileLoaded)
            ClearFile();
    });
}

void TMainForm::ApplyControls()
{
    // The connect button's caption is not part of these states; SelectMode sets it. The load
    // button and the mode group follow IsProgramming, but are refreshed only when the engine
    // reports a change of its controls.
    const TProgrammerControls &c = Engine.Controls();
    ProgramButton->setText(WithMnemonic(c.ProgramCaption));
    ProgramButton->setEnabled(c.ProgramEnabled);
    ConnectButton->setEnabled(c.ConnectEnabled);
    CalcButton->setEnabled(c.CalcEnabled);
    AddressItem->setEnabled(c.AddressItemEnabled);
    // A run reads the file's images and uses the CT: neither changes under it.
    LoadButton->setEnabled(!Engine.IsProgramming());
    ModeGroup->setEnabled(!FAutoUpdate && !Engine.IsProgramming());
}

void TMainForm::SetStatus(const QString &text, bool error)
{
    StatusLabel->setText(text);
    StatusLabel->setStyleSheet(error ? QStringLiteral("color: red; font-weight: bold;")
                                     : QStringLiteral("color: green; font-weight: bold;"));
}

// Adds a line to the list and, when a log is open, the same text as UTF-8 behind "E " for errors
// or "I " for other types. Each line is flushed at once, so the log is complete up to the last
// message even if the program ends abruptly.
void TMainForm::AddMessage(const QString &text, TKvnItemType type)
{
    MessageBox->KvnAddItem(text, type);
    if (FMessageLog) {
        FMessageLog->write((type == aError ? QByteArrayLiteral("E ") : QByteArrayLiteral("I ")) + text.toUtf8() + '\n');
        FMessageLog->flush();
    }
}

// Returns the list's lines in the same form as the log. The prefix that the list puts in front of
// its items is taken off first, so a line reads "E " or "I " and then the text.
QStringList TMainForm::MessageLines() const
{
    QStringList lines;
    const QString prefix = MessageBox->ItemsPrefix();
    for (int i = 0; i < MessageBox->count(); ++i) {
        QString line = MessageBox->itemText(i);
        if (line.startsWith(prefix))
            line.remove(0, prefix.size());
        lines.append((MessageBox->itemType(i) == aError ? QStringLiteral("E ") : QStringLiteral("I ")) + line);
    }
    return lines;
}

// ------------------------------------------------------------------ CT change

void TMainForm::KorvanDevList1DeviceChange()
{
    // A change that arrives while a dialog of this handler is open (its event loop runs) is
    // judged after it, never as a second stack of lines and questions on top of it.
    if (FInDeviceChange) {
        // Several changes during one open dialog set the same flag and lead to a single further
        // pass, which reads the list as it is then.
        FDeviceChangePending = true;
        return;
    }
    FInDeviceChange = true;
    do {
        // Cleared before the call, not after it: a change that arrives during ShowCtArrival sets
        // the flag again and must not be lost.
        FDeviceChangePending = false;
        ShowCtArrival();
    } while (FDeviceChangePending);
    FInDeviceChange = false;
}

// Collects the inputs, has them judged and carries out the verdict. Lists, speed, messages,
// controls and status are all set before a dialog opens, because a dialog runs its own event loop
// and the window behind it must already show the new state.
void TMainForm::ShowCtArrival()
{
    CtList->KvnClear();
    Engine.StopTimeoutTimer();

    const TCTData &cts = KorvanDevList1.HidDevices();
    TCtArrivalInput input;
    input.Names = cts.Name;
    // During a run the programming thread owns the CT: nothing is asked of it.
    input.Busy = Engine.IsProgramming() || Engine.ThreadBusy();
    input.AutoUpdate = FAutoUpdate;
    input.Updating = FUpdating;
    // Selecting the CT and reading its product id would interfere with a run, so both are left out
    // when it is busy; ProductId then stays 0.
    if (!input.Names.isEmpty() && !input.Busy) {
        KorvanHidTool1.SetCurrentDevice(0);
        input.ProductId = KorvanHidTool1.ProductID();
    }
    // GetCTFWVersion returns 0 on success, which the reader turns into true. It is called only
    // when Judge gets as far as the version test.
    const TCtArrival a = TCtArrivalCheck::Judge(input, Uplift, [this](quint32 &version) {
        return KorvanHidTool1.GetCTFWVersion(version) == 0;
    });

    for (const QString &line : a.CtLines)
        CtList->KvnAddItem(line, aInfo);
    if (!a.CtLines.isEmpty())
        CtList->KvnSetItemIndex(0);
    // With no CT or a busy one the model is not known, and the flags keep their former values.
    if (a.ModelKnown) {
        FDX400 = a.Model == cmDX400;
        FLK300 = a.Model == cmLK300;
        FLK250 = a.Model == cmLK250;
        Engine.FDX400 = FDX400;
    }
    if (a.SetSpeed)
        TPX310Device1.setCommsSpeed(a.Speed);
    for (const TCtMessage &m : a.Messages)
        AddMessage(m.Text, m.Error ? aError : aInfo);
    if (a.Controls != ccUnchanged) {
        TProgrammerControls c = Engine.Controls();
        // A verdict that touches the controls always disables "Program"; "Connect To Device" is
        // enabled only for a CT that is ready.
        c.ProgramEnabled = false;
        c.ConnectEnabled = a.Controls == ccReady;
        if (a.Controls == ccLocked)
            c.AddressItemEnabled = false;
        Engine.SetControls(c);
    }
    // Ended before the dialogs, so that a further change is judged with the updating state already
    // over.
    if (a.UpdateCompleted)
        FUpdating = false;
    if (a.SetStatus)
        Engine.SetStatus(a.Status, a.StatusError);

    if (!a.ErrorDialog.isEmpty())
        IDialogs::current().error(this, ErrorTitle, a.ErrorDialog);
    if (!a.WarningDialog.isEmpty())
        IDialogs::current().warn(this, ErrorTitle, a.WarningDialog);
    // Asked last, after the other dialogs; an answer other than Yes leaves the CT listed and the
    // controls locked.
    if (!a.Question.isEmpty()
        && IDialogs::current().ask(this, ErrorTitle, a.Question, IDialogs::Yes | IDialogs::No) == IDialogs::Yes)
        StartUpdater();
}

// Starts the external updater and enters the updating state. While it lasts, a missing CT does not
// change the status, and a CT with recent enough firmware ends it.
void TMainForm::StartUpdater()
{
    AddMessage(QStringLiteral("Attempting to update firmware..."), aInfo);
    QString error;
    // A failed start only reports its error; FUpdating stays off, so a returning CT is not taken
    // for a finished update.
    if (!ProgramStarter::start(Uplift.UpdaterProgram(), {}, &error)) {
        AddMessage(error, aError);
        return;
    }
    FUpdating = true;
    TProgrammerControls c = Engine.Controls();
    // "Connect To Device" needs no change here: the outdated verdict that led to the question has
    // already locked it.
    c.ProgramEnabled = false;
    c.AddressItemEnabled = false;
    Engine.SetControls(c);
    Engine.SetStatus(QStringLiteral("Updating Firmware..."), false);
}

// ------------------------------------------------------------------ user commands

void TMainForm::SelectMode(bool bootloader)
{
    // The mode cannot change under a run, whoever calls.
    if (Engine.IsProgramming())
        return;
    BootloaderRadio->setChecked(bootloader);
    ImprinterRadio->setChecked(!bootloader);
    Engine.FBootloaderMode = bootloader;
    TProgrammerControls c = Engine.Controls();
    c.ProgramEnabled = false;
    if (bootloader) {
        ModeLabel->setText(QStringLiteral("Bootloader"));
        ConnectButton->setText(WithMnemonic(QStringLiteral("Enter Bootloader")));
    } else {
        ModeLabel->setText(QStringLiteral("Imprinter"));
        ConnectButton->setText(WithMnemonic(QStringLiteral("Connect To Device")));
        // The checksum button is only switched off here; in bootloader mode ConnectButtonClick
        // enables it once a bootloader is found.
        c.CalcEnabled = false;
    }
    Engine.SetControls(c);
    // Power is switched off only when a CT is listed to do it. The bootloader flags are cleared in
    // either case, since what was found in the former mode no longer counts.
    if (KorvanDevList1.Count() > 0)
        Engine.PowerOffBoth();
    Engine.ClearBootloaderFlags();
}

// Resets the engine's file state and the field together, so that the name shown and the file to be
// programmed do not drift apart.
void TMainForm::ClearFile()
{
    Engine.FFileLoaded = false;
    Engine.FFileName.clear();
    FileEdit->clear();
}

// The field shows the bare name while the engine keeps the full path: "/data/a.hex" appears as
// "a.hex". FFileLoaded is not set here; that needs a passed check.
void TMainForm::ShowFile(const QString &path)
{
    FileEdit->setText(QFileInfo(path).fileName());
    Engine.FFileName = path;
}

// Forgets the former file before asking, so a cancelled dialog or a file that fails its check
// leaves none loaded. Returns true only when the new file is ready for programming.
bool TMainForm::ChooseFile()
{
    ClearFile();
    const QString path = IDialogs::current().openFile(this, QStringLiteral("Load HEX file for programming"), QString(),
                                                      QStringLiteral("HEX Files (*.hex)"));
    if (path.isEmpty())
        return false;
    ShowFile(path);
    // The path is shown before the check, so the name is visible while CheckFile works; a failure
    // clears it again.
    if (Engine.CheckFile(path)) {
        Engine.FFileLoaded = true;
        Engine.SetStatus(QString(), false);
        return true;
    }
    ClearFile();
    return false;
}

void TMainForm::LoadButtonClick()
{
    if (!Engine.IsProgramming())
        ChooseFile();
}

void TMainForm::ConnectButtonClick()
{
    if (Engine.IsProgramming())
        return;
    // One button serves both modes: it connects to the device in Imprinter mode and enters the
    // bootloader otherwise.
    if (!Engine.FBootloaderMode) {
        Engine.ConnectToDevice();
        return;
    }
    // The outcome arrives in the callback, so the control states are fetched there and not before
    // the call, when they could be out of date by the time they are set.
    Engine.EnterBootloader(true, [this](bool found) {
        TProgrammerControls c = Engine.Controls();
        if (found) {
            // An unattended run goes on by itself after a bootloader is found; its controls are
            // left alone.
            if (FAutoUpdate)
                return;
            c.CalcEnabled = true;
        } else {
            c.CalcEnabled = false;
            Engine.SetStatus(QStringLiteral("ERROR!"), true);
        }
        Engine.SetControls(c);
    });
}

void TMainForm::CalcButtonClick()
{
    if (Engine.IsProgramming())
        return;
    // Power goes off in the callback, which keeps it on while the checksum is being worked out.
    Engine.CalculateChecksum([this] { Engine.PowerOffBoth(); });
}

// Not guarded by IsProgramming like its neighbours: the same button can read "Abort", and that
// click has to reach the engine during a run.
void TMainForm::ProgramButtonClick() { Engine.ProgramClick(); }

void TMainForm::AddressItemClick() { AddressDialog->open(); }

void TMainForm::AddressDialogClosed(int result)
{
    if (result == QDialog::Accepted) {
        if (AddressDialog->ChangeTicked()) {
            Engine.FAddressChange = true;
            Engine.FAddress = AddressDialog->NewAddress();
            Engine.FAddressError = false;
        }
        Engine.FCurAddress = AddressDialog->CurrentAddress();
        // Follows the current address, not the new one: with 0x74 as current and 0x20 as new
        // address it becomes 0x34.
        Engine.FBootloaderAddress = Engine.FCurAddress ^ 0x40;
    } else {
        Engine.FAddressChange = false;
    }
}

void TMainForm::CheckForUpdatesClick()
{
    if (OnCheckForUpdates)
        OnCheckForUpdates(true);
}

// ------------------------------------------------------------------ activation, closing

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Show events come again, for example after the window was minimized, but the settings are
    // read and the update check is started only once.
    if (!FActivated) {
        FActivated = true;
        FirstActivation();
    }
}

void TMainForm::FirstActivation()
{
    QString error;
    bool ok = AppPaths::ensureFolder(AppPaths::imprinterDataFolder(), &error);
    if (ok) {
        const QString path = AppPaths::imprinterIniFile();
        IniFile ini(path);
        // Three cases: an unreadable file is an error, an existing one supplies the two
        // preferences, and a missing one is created with the window's width as its first entry.
        if (ini.hasReadError()) {
            ok = false;
        } else if (QFileInfo::exists(path)) {
            // A non-zero value counts as set, which matches the -1 that closeEvent writes.
            FUpdatesDontShow = ini.readInteger(QStringLiteral("MainForm"), QStringLiteral("Updates"), 0) != 0;
            FUpdatesOnlyThis = ini.readInteger(QStringLiteral("MainForm"), QStringLiteral("Updates1"), 0) != 0;
        } else {
            ini.writeInteger(QStringLiteral("MainForm"), QStringLiteral("Width"), width());
            ok = ini.updateFile();
        }
    }
    if (!ok)
        AddMessage(QStringLiteral("Error loading saved settings!"), aError);
    // Comes after the settings, because the hook copies both preferences into the updater's
    // dialog. An unattended run makes no check.
    if (!FAutoUpdate && OnCheckForUpdates)
        OnCheckForUpdates(false);
}

// Refuses to close during a run, and in unattended mode until the exit timer has given leave. Only
// an accepted close writes the preferences.
void TMainForm::closeEvent(QCloseEvent *event)
{
    if (Engine.IsProgramming()) {
        AddMessage(QString(), aError);
        AddMessage(QStringLiteral("Cannot exit while programming!"), aError);
        AddMessage(QString(), aError);
        event->ignore();
        return;
    }
    if (FAutoUpdate && !FCloseAutoUpdate) {
        event->ignore();
        return;
    }
    IniFile ini(AppPaths::imprinterIniFile());
    // A file that could not be read is not written, so its contents are not replaced by these two
    // entries alone.
    if (!ini.hasReadError()) {
        ini.writeString(QStringLiteral("MainForm"), QStringLiteral("Updates"),
                        FUpdatesDontShow ? QStringLiteral("-1") : QStringLiteral("0"));
        ini.writeString(QStringLiteral("MainForm"), QStringLiteral("Updates1"),
                        FUpdatesOnlyThis ? QStringLiteral("-1") : QStringLiteral("0"));
        ini.updateFile();
    }
    event->accept();
}

// ------------------------------------------------------------------ unattended flow

void TMainForm::AutoUpdateTimerTimer()
{
    // Sets bootloader mode once more, which also switches power off and clears the bootloader
    // flags, so the run starts from a known state.
    SelectMode(true);
    Engine.RunUnattended(FAutoUpdateFile);
}

void TMainForm::StartAutoExit(int exitCode)
{
    // The first exit code wins: a later call keeps it but starts the three seconds anew.
    if (!FAutoUpdateEnded) {
        FAutoUpdateEnded = true;
        FAutoUpdateExit = exitCode;
    }
    AutoExitTimer.start();
}

void TMainForm::AutoExitTimerTimer()
{
    // Must be set before close, as closeEvent otherwise ignores the request in unattended mode.
    FCloseAutoUpdate = true;
    close();
}
