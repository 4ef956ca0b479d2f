#pragma once
// The shared fixture of the programmer and window suites: a simulator on a thread of its own,
// reached by the programs through the virtual HID socket (TPX_CT_SIM); HEX images built from
// the simulator's firmware layout; the registry stand-in (TPX_REGISTRY) with or without the
// CT firmware updater, its minimum-version file and a stand-in updater that counts its starts;
// and the end-of-test check of the scripted dialogs.

#include "HidLayer.h"

#include <QByteArray>
#include <QSemaphore>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>

class ScriptedDialogs;
class SimHub;

class SimFixture
{
public:
    SimFixture();
    ~SimFixture();

    bool ok() const { return m_ok; }
    // The hub, for calls on its thread.
    QObject *hubObject() const;
    QString socketPath() const { return m_dir.filePath(QStringLiteral("ct.sock")); }
    QString tempPath(const QString &name) const { return m_dir.filePath(name); }

    // One control command; the reply ("OK ..." / "ERR ...").
    QString control(const QString &command);
    // Removes every CT, plugs one of the model and sets its controller ("bootloader=1 ...").
    bool reset(const QString &model, const QString &controllerArgs, const QString &serial = {});
    // Waits until the backend lists exactly the simulator's CTs, so that the notifications of
    // earlier plugs and removals have been handled before a window is created.
    bool waitUntilListed(IHidBackend &backend = IHidBackend::instance());
    // Memory of the first CT's controller ("flash", "eeprom", "options").
    QByteArray read(const QString &memory, int address, int length);

    // A whole flash image (0x8000..0xBFFF) with application version major.minor.
    static QByteArray buildFlash(int bootloaderGeneration, int major, int minor, quint8 address = 0x74);
    // Writes the bootloader form (information block when generation 2, application area).
    QString writeBootloaderFile(const QString &name, const QByteArray &flash);
    // Writes the SWIM form: program memory from 0x8000 (length bytes) and optional EEPROM.
    QString writeSwimFile(const QString &name, const QByteArray &flash, int length, const QByteArray &eeprom = {});

    // The registry stand-in of this fixture; TPX_REGISTRY names it once one was written.
    QString registryPath() const { return tempPath(QStringLiteral("registry.ini")); }
    QString upliftFolder() const { return tempPath(QStringLiteral("uplift")); }
    // Writes the registry stand-in with the updater's entry. Its folder holds "minver.ini"
    // (unless withMinVer is false) with lk250Minimum for LK250 and 0100 for the other models,
    // and, when updaterInstalled, an updater program that records each start. Resets the
    // start count.
    bool writeUplift(quint32 lk250Minimum = 0x0100, bool updaterInstalled = false, bool withMinVer = true);
    // Writes the registry stand-in a default install has: the programs' own keys, no updater.
    bool writeRegistryWithoutUplift();
    // How often the stand-in updater was started since the last writeUplift().
    int upliftStarts() const;

    // Fails the running test for every violation of the dialog script, then clears the script.
    static void verifyDialogs(ScriptedDialogs &dialogs);

private:
    bool writeRegistry(const QByteArray &content);

    QTemporaryDir m_dir;
    QThread m_thread;
    SimHub *m_hub = nullptr;
    bool m_ok = false;
};

// Wraps the process's HID backend to disturb the traffic on the way to the CT.
class TamperingBackend : public IHidBackend
{
    Q_OBJECT
public:
    explicit TamperingBackend(IHidBackend &inner);
    void activate() override { m_inner.activate(); }
    QList<HidDeviceInfo> devices() const override { return m_inner.devices(); }
    std::unique_ptr<IHidHandle> open(const QString &path, QString *error) override;

    // Called for every output report before it leaves (on the writing thread); may change it.
    std::function<void(QByteArray &report)> OnWrite;

private:
    IHidBackend &m_inner;
};
