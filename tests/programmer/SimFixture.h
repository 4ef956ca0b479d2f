#pragma once
// A simulator on a thread of its own for the programmer tests, reached by the programs
// through the virtual HID socket (TPX_CT_SIM), plus HEX images built from the simulator's
// firmware layout.

#include "HidLayer.h"

#include <QByteArray>
#include <QSemaphore>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>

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
    // Memory of the first CT's controller ("flash", "eeprom", "options").
    QByteArray read(const QString &memory, int address, int length);

    // A whole flash image (0x8000..0xBFFF) with application version major.minor.
    static QByteArray buildFlash(int bootloaderGeneration, int major, int minor, quint8 address = 0x74);
    // Writes the bootloader form (information block when generation 2, application area).
    QString writeBootloaderFile(const QString &name, const QByteArray &flash);
    // Writes the SWIM form: program memory from 0x8000 (length bytes) and optional EEPROM.
    QString writeSwimFile(const QString &name, const QByteArray &flash, int length, const QByteArray &eeprom = {});

private:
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
