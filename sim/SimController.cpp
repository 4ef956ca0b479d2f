/*
 * Simulates a touch controller that is reached over I2C and SWIM. configure() fills flash, EEPROM
 * and option bytes, and powerUp() decides from the flash whether the application, the bootloader
 * or nothing runs. advance() moves the clock and runs the sensing cycles that fall due; a cycle
 * may open a communication window, which rdy() reports and the host closes through a register
 * address. I2C and sensing share one register array. A SWIM session stops the controller and edits
 * the memories directly, and leaving it goes through powerUp() again, so new contents take effect
 * then. Times passed to advance() must rise, and count from power-up.
 */
#include "SimController.h"

#include "Checksums.h"
#include "SimBootloader.h"
#include "SimControllerMap.h"
#include "SimFirmware.h"
#include "SimNoiseModel.h"
#include "SimSensing.h"
#include "SimSwim.h"

namespace {

// Reading or writing this address closes the communication window; no register is stored there.
constexpr quint16 EndOfWindow = 0xEEEE;
// Takes the target address in two bytes, high byte first, the low one at the next address. The
// data port then moves through memory from there, one byte per access.
constexpr quint16 IndirectAddress = 0xF100;
constexpr quint16 IndirectData = 0xF102;
constexpr qint64 BootloaderListenMs = 2000;  // after a start the bootloader can still be claimed
// With a 10 ms period this limits one call of advance() to about ten seconds of simulated cycles.
constexpr qint64 MaxCatchUpCycles = 1000;    // longer gaps are skipped, not simulated
constexpr quint8 UnmappedByte = 0xFF;        // indirect reads of addresses nothing answers

// Dead means supplied but with nothing to run, Halted means stopped by a SWIM session. Both stay
// silent on I2C until powerUp() decides anew.
enum class Run { Off, Application, Bootloader, Halted, Dead };

} // namespace

struct SimController::Impl {
    SimControllerMap map;
    QString error;
    SimControllerConfig config;
    QByteArray flash = QByteArray(SimFirmware::FlashSize, '\0');
    // Registers laid over the others at each application start. Neither configure() nor a power
    // cycle clears them.
    quint16 overrideAddress = 0;
    QByteArray overrideImage;
    QByteArray eeprom = QByteArray(SimSwim::EepromSize, '\0');
    QByteArray options = QByteArray(SimSwim::OptionSize, '\0');
    SimSensing::Registers regs {};
    // Created at the first application start and kept from then on, so it is null before that, and
    // code that can run earlier has to test it.
    std::unique_ptr<SimSensing> sensing;
    SimNoiseModel noise;
    SimBootloader boot;
    SimSwim swim;

    bool powered = false;
    double volts = 0;
    Run run = Run::Off;
    // True while a running application can still be displaced by the bootloader: until the time
    // limit passes or the application is addressed over I2C.
    bool bootListening = false;
    qint64 listenSince = 0;
    bool swimActive = false;
    bool demo = false;
    qint64 now = 0;
    qint64 nextCycle = 0;
    quint64 cycles = 0;
    quint64 windows = 0;
    bool window = false;
    // Tells whether the host touched the application during the open window; the next cycle uses
    // it to detect a host that is too slow.
    bool windowAccessed = false;
    // Set at each application start and held until the host acknowledges it. While set, it opens a
    // window after each cycle, even in event mode.
    bool resetFlag = false;
    bool suspended = false;
    // Register address where the next I2C read begins. Writes set it and reads move it on.
    quint16 pointer = 0;
    quint16 indirect = 0;
    // The bootloader answers at this address with bit 6 flipped, so 0x74 pairs with 0x34.
    quint8 appAddress = 0x74;
    int addressBytes = 2;

    // Any name other than STM8S103K3, in upper or lower case, counts as a TPX part.
    bool tpxTarget() const { return config.swimTarget.compare(QLatin1String("STM8S103K3"), Qt::CaseInsensitive) != 0; }
    // The part's own size. The flash array may be larger than the 8192 bytes of the smaller part,
    // so this limit applies when reading and summing.
    int flashSize() const { return tpxTarget() ? SimFirmware::FlashSize : 0x2000; }
    bool canTalk() const { return config.present && powered && !swimActive && map.loaded(); }

    // Whether the bootloader answers at this address; the first access after a start keeps
    // the part in the bootloader instead of starting the application.
    bool claimBootloader(quint8 address)
    {
        if (address != quint8(appAddress ^ 0x40) || boot.generation() <= 0
            || !(run == Run::Bootloader || (run == Run::Application && bootListening)))
            return false;
        // Leaves the application for good: it runs again after a start request to the bootloader
        // or a new power-up, not by waiting.
        if (run == Run::Application) {
            run = Run::Bootloader;
            window = false;
            bootListening = false;
        }
        return true;
    }

    void powerUp();
    void startApplication();
    void endWindow() { window = false; }
    void runCycle(qint64 at);
    void storeRegister(quint16 address, quint8 value, bool *control);
    void writeRegister(quint16 address, quint8 value, bool *control);
    quint8 readRegister(quint16 address);
    quint8 readIndirect(quint16 address) const;
    void processSystemControl();
    bool tryStartApplication();
};

// Start from cold, also used after a SWIM session and a new configuration. Registers are cleared,
// then the flash contents decide what runs.
void SimController::Impl::powerUp()
{
    regs.fill(0);
    window = false;
    windowAccessed = false;
    nextCycle = now;
    suspended = false;
    if (!config.present || !map.loaded()) {
        run = Run::Dead;
        return;
    }
    const int generation = SimFirmware::bootloaderGeneration(flash);
    boot.reset(generation);
    appAddress = SimFirmware::i2cAddress(flash, config.i2cAddress);
    if (SimFirmware::applicationPresent(flash)) {
        startApplication();
        // Has to follow startApplication(), which clears the flag.
        bootListening = generation > 0;
        listenSince = now;
    } else {
        // Without an application the bootloader stays reachable with no time limit; without either
        // the part is dead.
        run = generation > 0 ? Run::Bootloader : Run::Dead;
        bootListening = false;
    }
}

// Fills the registers in layers, where a later one overwrites an earlier one: identity, defaults,
// saved settings, override. Other registers keep their contents, so a software reset does not
// clear them while powerUp() does.
void SimController::Impl::startApplication()
{
    run = Run::Application;
    bootListening = false;
    window = false;
    windowAccessed = false;
    pointer = 0;
    indirect = 0;
    suspended = false;

    const SimFirmware::Identity id = SimFirmware::identity(flash);
    const int p = map.productNumber;
    auto set = [&](int address, quint8 value) { regs[size_t(address & 0xFFFF)] = value; };
    // For product 40, project 17 and version 2.1 the old layout holds 40, 0, 17, 2, 1, 0 and the
    // newer one 0, 40, 0, 17, 2, 1.
    if (id.g100) {
        // Old edition: one-byte product number, then project, major, minor.
        set(p, quint8(id.product));
        set(p + 1, quint8(id.project >> 8));
        set(p + 2, quint8(id.project));
        set(p + 3, quint8(id.major));
        set(p + 4, quint8(id.minor));
        set(p + 5, 0);
    } else {
        set(p, quint8(id.product >> 8));
        set(p + 1, quint8(id.product));
        set(p + 2, quint8(id.project >> 8));
        set(p + 3, quint8(id.project));
        set(p + 4, quint8(id.major));
        set(p + 5, quint8(id.minor));
    }
    set(map.bootloader, SimFirmware::bootloaderGeneration(flash) > 0 ? 0xA5 : 0xEE);

    // Firmware defaults, then the settings kept in the flash settings area.
    const int base = int(SimFirmware::DefaultsBlock - SimFirmware::FlashBase);
    for (int i = 0; i < SimControllerMap::SettingsImageLength; ++i)
        set(map.systemControl0 + i, quint8(flash.at(base + i)));
    // The same range that saveSettingsToFlash() writes, so saved values come back here.
    const int area = int(SimFirmware::SettingsArea - SimFirmware::FlashBase);
    for (int k = 0; k < SimFirmware::SettingsLength; ++k)
        set(map.atiCAdjustStart + k, quint8(flash.at(area + k)));
    set(map.systemControl0, regs[size_t(map.systemControl0)] & 0x07);
    set(map.systemControl0 + 1, 0);
    // Comes last so that a recorded image wins over the values above, including the masked system
    // control bytes.
    for (int i = 0; i < overrideImage.size(); ++i)
        set(overrideAddress + i, quint8(overrideImage.at(i)));

    if (!sensing)
        sensing = std::make_unique<SimSensing>(map, regs, &noise);
    sensing->start(config.seed, SimFirmware::isMarlowe(id.product, id.project), now);
    // Repeated after start() so that the chosen demo setting holds across restarts.
    sensing->setDemoMotion(demo, now);
    resetFlag = true;
    sensing->setResetFlag(true);
    nextCycle = now + sensing->periodMs();
}

// Used when the bootloader is asked to start the application. The address is read again because
// the flash may just have been rewritten. Unlike after powerUp(), the bootloader cannot be claimed
// back afterwards.
bool SimController::Impl::tryStartApplication()
{
    if (!SimFirmware::applicationPresent(flash))
        return false;
    appAddress = SimFirmware::i2cAddress(flash, config.i2cAddress);
    startApplication();
    return true;
}

void SimController::Impl::runCycle(qint64 at)
{
    now = at;
    // Must be evaluated before the window is renewed below: a window still open and already
    // accessed means the host had not finished when the next cycle came.
    sensing->setReportRateMissed(window && windowAccessed);
    sensing->setResetFlag(resetFlag);
    sensing->runCycle(at);
    ++cycles;
    const quint8 config1 = regs[size_t(map.configSettings0 + 1)];
    const bool eventMode = config1 & 0x01;
    // Bit 0 selects event mode and the other bits enable events. With 0x05, event 0x04 opens a
    // window and event 0x08 does not. Outside event mode each cycle opens one.
    if (!eventMode || (sensing->lastEvents() & config1 & 0xFE) || resetFlag) {
        window = true;
        windowAccessed = false;
        ++windows;
    } else {
        // A cycle without a wanted event also closes a window left over from the cycle before.
        window = false;
    }
    // Counted from the due time rather than the caller's clock, so late calls do not shift the
    // rhythm. The period is asked for again because it can differ between cycles.
    nextCycle = at + sensing->periodMs();
}

void SimController::Impl::storeRegister(quint16 address, quint8 value, bool *control)
{
    // The identification block and the bootloader marker are read-only.
    if ((address >= map.productNumber && address < map.productNumber + 6) || address == map.bootloader)
        return;
    regs[address] = value;
    // Only notes that a control byte was written. Callers act on it after the write, so a burst is
    // stored completely before a reset or suspend takes effect.
    if (address == map.systemControl0 || address == map.systemControl0 + 1)
        *control = true;
}

void SimController::Impl::writeRegister(quint16 address, quint8 value, bool *control)
{
    if (address == EndOfWindow) {
        endWindow();
    } else if (address == IndirectAddress) {
        // Each half replaces its own byte: 0x12 here and 0x34 at the next address give 0x1234.
        indirect = quint16((indirect & 0x00FF) | value << 8);
    } else if (address == IndirectAddress + 1) {
        indirect = quint16((indirect & 0xFF00) | value);
    } else if (address == IndirectData) {
        // Moves on even if the byte is then refused, which keeps the rest of a burst at its right
        // addresses.
        const quint16 target = indirect++;
        if (target >= SimSwim::EepromBase && target < SimSwim::EepromBase + SimSwim::EepromSize)
            eeprom[target - SimSwim::EepromBase] = char(value);
        else if (target < SimFirmware::FlashBase && !(target >= SimSwim::OptionBase && target < SimSwim::OptionBase + SimSwim::OptionSize))
            storeRegister(target, value, control);
        // flash and option bytes are not writable over I2C
    } else {
        storeRegister(address, value, control);
    }
}

quint8 SimController::Impl::readIndirect(quint16 address) const
{
    if (address >= SimFirmware::FlashBase) {
        // Past the part's flash nothing is decoded: the read gives the fixed unmapped value.
        const int offset = address - int(SimFirmware::FlashBase);
        return offset < std::min<int>(flashSize(), int(flash.size())) ? quint8(flash.at(offset)) : UnmappedByte;
    }
    // EEPROM and option bytes hide the registers of the same number here. A direct read of such an
    // address returns the register instead.
    if (address >= SimSwim::EepromBase && address < SimSwim::EepromBase + SimSwim::EepromSize)
        return quint8(eeprom.at(address - SimSwim::EepromBase));
    if (address >= SimSwim::OptionBase && address < SimSwim::OptionBase + SimSwim::OptionSize)
        return quint8(options.at(address - SimSwim::OptionBase));
    return regs[address];
}

// Reading can change state: one address closes the window, and the data port advances the indirect
// address.
quint8 SimController::Impl::readRegister(quint16 address)
{
    if (address == EndOfWindow) {
        endWindow();
        return 0;
    }
    if (address == IndirectAddress)
        return quint8(indirect >> 8);
    if (address == IndirectAddress + 1)
        return quint8(indirect);
    if (address == IndirectData)
        return readIndirect(indirect++);
    return regs[address];
}

void SimController::Impl::processSystemControl()
{
    const int sc0 = map.systemControl0;
    const quint8 control0 = regs[size_t(sc0)];
    const quint8 control1 = regs[size_t(sc0 + 1)];
    // Bit 7 is the host's acknowledgement of the reset; until it arrives the flag keeps being
    // reported.
    if (control0 & 0x80) {
        resetFlag = false;
        sensing->setResetFlag(false);
    }
    if (control0 & 0x08)
        sensing->reseed();
    if (control0 & 0x30)
        sensing->redoAti(control0 & 0x20, control0 & 0x10);
    // 0xB8 covers the command bits 7, 5, 4 and 3. They act once and read back as 0 while the
    // others stay, so 0x81 becomes 0x01.
    regs[size_t(sc0)] = control0 & quint8(~0xB8);

    if (control1 & 0x02) {
        // Software reset: the firmware restarts from what its flash holds.
        regs[size_t(sc0 + 1)] = control1 & quint8(~0x02);
        startApplication();
        // The suspend bit written along with a reset is not looked at, since the restart has
        // already cleared the suspended state.
        return;
    }
    const bool suspend = control1 & 0x01;
    // On resuming, the next cycle lies one full period ahead, so the time spent suspended is not
    // made up.
    if (suspended && !suspend)
        nextCycle = now + sensing->periodMs();
    if (suspend)
        window = false;
    suspended = suspend;
}

// ---------------------------------------------------------------------------

SimController::SimController(const QString &memoryMapPath) : d(std::make_unique<Impl>())
{
    // loadError() tests for a non-empty text, so a failure without a reason needs this one to be
    // noticed.
    if (!d->map.load(memoryMapPath, &d->error) && d->error.isEmpty())
        d->error = QStringLiteral("Cannot read the memory map %1").arg(memoryMapPath);
    configure(SimControllerConfig());
}

SimController::~SimController() = default;

bool SimController::loadError() const { return !d->error.isEmpty(); }

QString SimController::errorText() const { return d->error; }

// Replaces the part: flash, EEPROM and option bytes are rebuilt, and saved settings are lost. A
// powered controller restarts at once from the new contents.
void SimController::configure(const SimControllerConfig &c)
{
    d->config = c;
    d->flash.fill('\0');
    d->eeprom.fill('\0');
    d->options.fill('\0');
    const bool tpx = d->tpxTarget();
    if (tpx) {
        d->options[0] = char(0xAA);   // read-out protection as shipped
    } else {
        // Sets bytes 2, 4, 6, 8 and 10 to 0xFF and leaves bytes 3, 5, 7, 9 and 11 at 0x00, which
        // gives five complementary pairs.
        for (int i = 0; i < 5; ++i)
            d->options[2 + 2 * i] = char(0xFF);   // option bytes and their complements
    }
    // A blank part and the STM8S103K3 keep their zero-filled flash.
    if (!c.blank && tpx) {
        SimFirmware::ImageRecipe recipe;
        recipe.product = SimFirmware::productForModel(c.model);
        // A model name without a product number falls back to product 40.
        if (recipe.product == 0)
            recipe.product = 40;
        recipe.project = c.project > 0 ? c.project : SimFirmware::defaultProject(recipe.product);
        recipe.major = c.major;
        recipe.minor = c.minor;
        recipe.g100 = c.g100Layout;
        recipe.bootloaderGeneration = qBound(0, c.bootloaderGeneration, 2);
        recipe.i2cAddress = c.i2cAddress;
        d->flash = SimFirmware::buildFlash(d->map, recipe);
    }
    d->swim.reset(tpx, d->flashSize());
    d->swimActive = false;
    if (d->powered)
        d->powerUp();
    else
        d->run = Run::Off;
}

const SimControllerConfig &SimController::config() const { return d->config; }

void SimController::setPowered(bool on, double volts)
{
    // Updated before the early return, so a voltage change on a supplied part is recorded without
    // restarting it.
    d->volts = on ? volts : 0;
    if (on == d->powered)
        return;
    d->powered = on;
    d->swimActive = false;
    if (on) {
        // Has to precede powerUp(), which copies the time into the cycle schedule and the start of
        // the bootloader's listening period.
        d->now = 0;   // the controller's clock counts from power-up
        d->powerUp();
    } else {
        d->run = Run::Off;
        d->window = false;
        d->regs.fill(0);
    }
}

bool SimController::powered() const { return d->powered; }

double SimController::volts() const { return d->volts; }

// The result says whether a device accepted the transfer. The application and the bootloader have
// different addresses, and the one that is not running does not answer.
bool SimController::i2cWrite(quint8 address, const quint8 *data, int length)
{
    if (!d->canTalk() || length < 0 || (length > 0 && !data))
        return false;
    if (d->run == Run::Application && address == d->appAddress) {
        d->bootListening = false;
        if (d->window)
            d->windowAccessed = true;
        const int n = d->addressBytes;
        // Too short to hold a register address: the transfer is accepted, but neither registers
        // nor pointer change.
        if (length < n)
            return true;
        quint16 a = n == 2 ? quint16(data[0] << 8 | data[1]) : data[0];
        bool control = false;
        for (int i = n; i < length; ++i) {
            d->writeRegister(a, data[i], &control);
            // Bytes after the one that closed the window are dropped.
            if (a == EndOfWindow)
                break;
            // The data port stays put so that a whole burst flows through it to rising indirect
            // addresses.
            if (a != IndirectData)
                ++a;
        }
        // An address-only write to 0xEEEE closes the window too. The length test matters: one byte
        // written to 0xEEED also ends with this address, yet leaves the window open.
        if (length == n && a == EndOfWindow)
            d->endWindow();
        d->pointer = a;
        // Runs after the pointer is stored, because a software reset sets the pointer back to 0.
        if (control)
            d->processSystemControl();
        return true;
    }
    if (d->claimBootloader(address)) {
        const bool ok = d->boot.write(d->flash, data, length);
        // If the flash holds no application, the request is dropped and the bootloader goes on
        // running.
        if (d->boot.takeStartRequest())
            d->tryStartApplication();
        return ok;
    }
    return false;
}

void SimController::setRegisterAddressBytes(int bytes) { d->addressBytes = bytes == 1 ? 1 : 2; }

int SimController::registerAddressBytes() const { return d->addressBytes; }

// Starts where the last write or read left the pointer, so a second read continues the first. The
// pointer wraps from 0xFFFF to 0 and stands still on the data port.
bool SimController::i2cRead(quint8 address, quint8 *data, int length)
{
    if (!d->canTalk() || length < 0 || (length > 0 && !data))
        return false;
    if (d->run == Run::Application && address == d->appAddress) {
        d->bootListening = false;
        if (d->window)
            d->windowAccessed = true;
        for (int i = 0; i < length; ++i) {
            const quint16 a = d->pointer;
            data[i] = d->readRegister(a);
            if (a != IndirectData)
                d->pointer = quint16(a + 1);
        }
        return true;
    }
    if (d->claimBootloader(address)) {
        return d->boot.read(d->flash, data, length);
    }
    return false;
}

// A view beside the I2C path: it leaves the read pointer and the accessed mark alone and gives
// zeros when no application runs. Passing 0xEEEE still closes the window, which a const method can
// do because the state sits behind a pointer.
void SimController::readRegisters(quint16 address, quint8 *out, int length) const
{
    if (!out || length <= 0)
        return;
    const bool running = d->powered && d->run == Run::Application;
    for (int i = 0; i < length; ++i) {
        const quint16 a = quint16(address + i);
        out[i] = running ? d->regs[a] : 0;
        if (a == EndOfWindow && running) {
            out[i] = 0;
            d->endWindow();
        }
    }
}

void SimController::advance(qint64 nowMs)
{
    if (nowMs <= d->now)
        return;
    if (d->bootListening && nowMs - d->listenSince >= BootloaderListenMs)
        d->bootListening = false;
    // While nothing runs the clock still moves. For a suspended part the next cycle is pushed
    // ahead as well, so that resuming does not set off a burst of overdue cycles.
    if (!d->powered || d->run != Run::Application || d->suspended || d->swimActive || !d->sensing) {
        d->now = nowMs;
        if (d->suspended && d->sensing)
            d->nextCycle = nowMs + d->sensing->periodMs();
        return;
    }
    // For a 10 ms period, a gap of 60 s is about 6000 cycles. The schedule then jumps to 10 s
    // before now and the earlier cycles are skipped. qMax() prevents a division by zero.
    const qint64 behind = (nowMs - d->nextCycle) / qMax(1, d->sensing->periodMs());
    if (behind > MaxCatchUpCycles)
        d->nextCycle = nowMs - MaxCatchUpCycles * d->sensing->periodMs();
    while (d->nextCycle <= nowMs && d->run == Run::Application)
        d->runCycle(d->nextCycle);
    // Needed after the loop, since runCycle() leaves the clock at the time of the last cycle.
    d->now = nowMs;
}

quint64 SimController::cycleCount() const { return d->cycles; }

int SimController::cycleIntervalMs() const
{
    if (d->run == Run::Application && d->sensing)
        return d->sensing->periodMs();
    // Gives callers a usable interval when there is no sensing to ask.
    return 10;
}

bool SimController::rdy() const { return d->powered && d->run == Run::Application && !d->swimActive && d->window; }

int SimController::powerMode() const
{
    return applicationRunning() && d->sensing ? d->sensing->mode() : SimSensing::Active;
}

void SimController::setDemoMotion(bool on)
{
    d->demo = on;
    if (d->sensing)
        d->sensing->setDemoMotion(on, d->now);
}

bool SimController::demoMotion() const { return d->demo; }

// Needs a present part but no supply of its own accord. It stops the application or bootloader and
// silences I2C until swimExit(). The codes 2 and 1 are the device numbers that SimCTSwim keeps in
// its session.
bool SimController::swimConnect(quint8 *deviceCode)
{
    if (!d->config.present)
        return false;
    d->swimActive = true;
    d->window = false;
    if (d->run == Run::Application || d->run == Run::Bootloader)
        d->run = Run::Halted;
    d->swim.reset(d->tpxTarget(), d->flashSize());
    if (deviceCode)
        *deviceCode = d->tpxTarget() ? 2 : 1;
    return true;
}

bool SimController::swimRead(quint32 address, quint8 *out, int length)
{
    if (!d->swimActive || !d->config.present || (length > 0 && !out))
        return false;
    return d->swim.read(address, out, length, d->flash, d->eeprom, d->options);
}

// Changes the memory arrays in place. The controller is stopped meanwhile, so new firmware or
// settings show after swimExit().
bool SimController::swimWrite(quint32 address, const quint8 *data, int length)
{
    if (!d->swimActive || !d->config.present || (length > 0 && !data))
        return false;
    return d->swim.write(address, data, length, d->flash, d->eeprom, d->options);
}

void SimController::swimExit()
{
    if (!d->swimActive)
        return;
    d->swimActive = false;
    if (d->powered)
        d->powerUp();
    else
        d->run = Run::Off;
}

bool SimController::swimActive() const { return d->swimActive; }

quint16 SimController::programChecksum() const
{
    quint16 crc = 0;
    // Sums only as many bytes as the selected part has, so the unused rest of the larger array
    // does not count.
    WordCRC16(reinterpret_cast<const quint8 *>(d->flash.constData()), d->flash.size(), d->flashSize(), crc);
    return crc;
}

quint16 SimController::eepromChecksum() const
{
    quint16 crc = 0;
    WordCRC16(reinterpret_cast<const quint8 *>(d->eeprom.constData()), d->eeprom.size(), SimSwim::EepromSize, crc);
    return crc;
}

QByteArray SimController::flash() const { return d->flash; }

QByteArray SimController::eeprom() const { return d->eeprom; }

QByteArray SimController::optionBytes() const { return d->options; }

quint8 SimController::registerByte(quint16 address) const { return d->regs[address]; }

quint16 SimController::registerWord(quint16 address) const
{
    // High byte first; the second address wraps, so 0xFFFF pairs with 0.
    return quint16(d->regs[address] << 8 | d->regs[quint16(address + 1)]);
}

// Takes effect at the next application start; registers of a running application do not change. An
// empty image turns the overlay off.
void SimController::setSettingsOverride(quint16 address, const QByteArray &image)
{
    d->overrideAddress = address;
    d->overrideImage = image;
}

// Follows the same rules as an I2C write, with a read-only identity block and working control
// bits, but does not count as host access to the window. Ignored unless the application runs.
void SimController::setRegisterByte(quint16 address, quint8 value)
{
    if (d->run != Run::Application)
        return;
    bool control = false;
    d->writeRegister(address, value, &control);
    if (control)
        d->processSystemControl();
}

int SimController::addressOf(const QString &name) const { return d->map.address(name); }

bool SimController::applicationRunning() const { return d->powered && d->run == Run::Application; }

bool SimController::bootloaderRunning() const { return d->powered && d->run == Run::Bootloader; }

quint8 SimController::applicationAddress() const { return d->appAddress; }

quint8 SimController::bootloaderAddress() const { return quint8(d->appAddress ^ 0x40); }

quint64 SimController::windowCount() const { return d->windows; }

// Copies the current register values into the flash settings area, where the next application
// start picks them up. configure() rebuilds the flash and discards them.
void SimController::saveSettingsToFlash()
{
    if (!d->map.loaded())
        return;
    const int area = int(SimFirmware::SettingsArea - SimFirmware::FlashBase);
    for (int k = 0; k < SimFirmware::SettingsLength; ++k)
        d->flash[area + k] = char(d->regs[quint16(d->map.atiCAdjustStart + k)]);
}

void SimController::setFinger(int index, int x, int y, int strength)
{
    // A finger set before the first application start is not remembered, unlike the demo setting.
    if (d->sensing)
        d->sensing->setFinger(index, x, y, strength);
}

// This is the object whose address is given to the sensing, and it exists before the first start,
// so noise can be set up ahead of power-up.
SimNoiseModel &SimController::noiseModel() { return d->noise; }
