// Simulated TPX7XX controller: registers, sensing, I2C application and
// bootloader, SWIM access. Plain C++ (no event loop); time moves only
// through advance(), and all randomness comes from config().seed.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <array>
#include <memory>
#include <vector>

struct SimControllerConfig {
    QString model = "TPX710";
    int project = 0;            // 0: the product's standard project (15)
    int major = 2, minor = 2;
    bool g100Layout = false;    // old identification layout
    bool present = true;        // false: nothing fitted on the bus
    bool blank = false;         // empty flash: no bootloader, no application (SWIM still works)
    int bootloaderGeneration = 2; // 0 none, 1, 2; 2 like the parts the shipped images make
    QString swimTarget = "TPX7XX"; // or "STM8S103K3"
    quint8 i2cAddress = 0x74;   // 7-bit application address; bootloader at ^ 0x40
    quint32 seed = 1;
};

class SimNoiseModel;

class SimController {
public:
    // Target memory sizes (STM8-style part).
    static constexpr quint32 FlashBase = 0x8000;
    static constexpr int FlashSize = 0x4000;        // 0x8000..0xBFFF
    static constexpr quint32 EepromBase = 0x4000;
    static constexpr int EepromSize = 0x280;
    static constexpr quint32 OptionBase = 0x4800;
    static constexpr int OptionSize = 0x80;
    static constexpr int RegisterSpace = 0x10000;

    explicit SimController(const QString &memoryMapPath);
    ~SimController();
    SimController(const SimController &) = delete;
    SimController &operator=(const SimController &) = delete;

    bool loadError() const;
    QString errorText() const;

    // Rebuilds flash/identity as if a part with that firmware were fitted.
    void configure(const SimControllerConfig &c);
    const SimControllerConfig &config() const;

    // Power-up loads settings from flash and sets the reset flag.
    void setPowered(bool on, double volts);
    bool powered() const;
    double volts() const;

    // I2C, 7-bit address. false = NACK.
    // The application takes the first `registerAddressBytes()` bytes of a write as the register
    // address: 2 (high first), or 1 when the bus runs 8-bit addressing (registers 0x00..0xFF).
    void setRegisterAddressBytes(int bytes);
    int registerAddressBytes() const;
    bool i2cWrite(quint8 address, const quint8 *data, int length);
    bool i2cRead(quint8 address, quint8 *data, int length);

    // Direct register access for the stream reads.
    void readRegisters(quint16 address, quint8 *out, int length) const;

    // Time in ms since power-up.
    void advance(qint64 nowMs);
    quint64 cycleCount() const;
    int cycleIntervalMs() const;

    bool rdy() const;
    // Power mode of the running application: 0 Active, 1 Idle-Touch, 2 Idle, 3 LP1, 4 LP2.
    int powerMode() const;
    void setDemoMotion(bool on);
    bool demoMotion() const;

    // SWIM. Flash from 0x8000, EEPROM 0x4000, option bytes 0x4800.
    bool swimConnect(quint8 *deviceCode);
    bool swimRead(quint32 address, quint8 *out, int length);
    bool swimWrite(quint32 address, const quint8 *data, int length);
    void swimExit();
    bool swimActive() const;
    quint16 programChecksum() const;
    quint16 eepromChecksum() const;

    // Read-back for tests and the control role.
    QByteArray flash() const;
    QByteArray eeprom() const;
    QByteArray optionBytes() const;
    quint8 registerByte(quint16 address) const;
    quint16 registerWord(quint16 address) const;     // big-endian pair
    void setRegisterByte(quint16 address, quint8 value); // test/control poke
    // Settings registers the application takes at every start instead of the flash's (a replayed
    // capture's image); empty: none.
    void setSettingsOverride(quint16 address, const QByteArray &image);

    // Memory-map lookup: address of an "adr_" field (without prefix or with), -1 when unknown.
    int addressOf(const QString &name) const;

    // True while an application is running (not blank, not in bootloader).
    bool applicationRunning() const;
    bool bootloaderRunning() const;
    // Addresses the part answers at now: the application's (from flash
    // 0xBFFF, else config().i2cAddress) and the bootloader's (that ^ 0x40).
    quint8 applicationAddress() const;
    quint8 bootloaderAddress() const;
    // Communication windows opened so far (every cycle, or only cycles with
    // an enabled event in event mode).
    quint64 windowCount() const;
    // Copies the settings registers into the flash settings area, as an
    // image with merged settings would hold them.
    void saveSettingsToFlash();

    // Places a finger (0..4) at a position in resolution units; strength 0 lifts it.
    void setFinger(int index, int x, int y, int strength);
    // Per-channel noise (built-in, Gaussian, stuck, dead); kept across power cycles.
    SimNoiseModel &noiseModel();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
