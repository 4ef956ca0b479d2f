/*
 * Runs a simulated hub on its own thread and lets tests steer it with text commands, build
 * firmware files for it and fake the registry and updater around it. Calls to the hub are queued
 * to its thread and block until they are done, so results can be used at once and the hub's state
 * is touched by one thread. Files go to the fixture's temporary folder, and the registry file is
 * announced through TPX_REGISTRY. A separate backend wrapper passes HID traffic through and lets a
 * test alter reports as they are written.
 */
#include "SimFixture.h"

#include "Dialogs.h"
#include "IntelHexWriter.h"
#include "SimControllerMap.h"
#include "SimFirmware.h"
#include "SimHub.h"
#include "VhidServer.h"

#include <QDir>
#include <QFile>
#include <QTest>

SimFixture::SimFixture()
{
    const QString map = qEnvironmentVariable("TPX_BIN_DIR") + QStringLiteral("/Memory Map/memorymapFinal.csv");
    m_thread.start();
    m_hub = new SimHub(map);
    // From here on the hub belongs to m_thread. It is created without a parent, since an object
    // with a parent cannot be moved.
    m_hub->moveToThread(&m_thread);
    const QString path = socketPath();
    // The call blocks until listen() has returned, so m_ok is settled before it is read below.
    QMetaObject::invokeMethod(
        m_hub, [this, path] { m_ok = m_hub->listen(path); }, Qt::BlockingQueuedConnection);
    if (m_ok)
        control(QStringLiteral("fast on"));
}

SimFixture::~SimFixture()
{
    // The hub is deleted on its own thread while that thread's event loop still runs. After quit()
    // the blocking call would find nobody to run it and would not return.
    QMetaObject::invokeMethod(m_hub, [h = m_hub] { delete h; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QObject *SimFixture::hubObject() const { return m_hub; }

// Must not be called from the hub's own thread: a blocking queued call to the same thread
// deadlocks.
QString SimFixture::control(const QString &command)
{
    QString reply;
    QMetaObject::invokeMethod(
        m_hub, [&] { reply = m_hub->control(command); }, Qt::BlockingQueuedConnection);
    return reply;
}

bool SimFixture::reset(const QString &model, const QString &controllerArgs, const QString &serial)
{
    // The numbers are copied first, because each removal changes what the hub holds.
    QList<int> numbers;
    QMetaObject::invokeMethod(
        m_hub, [&] { numbers = m_hub->numbers(); }, Qt::BlockingQueuedConnection);
    for (int n : numbers)
        control(QStringLiteral("remove ct=%1").arg(n));
    const QString plug = QStringLiteral("plug ") + model + (serial.isEmpty() ? QString() : QStringLiteral(" serial=") + serial);
    if (!control(plug).startsWith(QLatin1String("OK")))
        return false;
    return control(QStringLiteral("controller default ") + controllerArgs).startsWith(QLatin1String("OK"));
}

bool SimFixture::waitUntilListed(IHidBackend &backend)
{
    backend.activate();
    QStringList served;
    QMetaObject::invokeMethod(
        m_hub, [&] { served = m_hub->server()->devicePaths(); }, Qt::BlockingQueuedConnection);
    // Both lists are sorted, so only their content counts. A CT that was removed but is still
    // listed keeps the wait going just as a missing one does.
    served.sort();
    return QTest::qWaitFor(
        [&] {
            QStringList listed;
            for (const HidDeviceInfo &d : backend.devices())
                listed << d.path;
            listed.sort();
            return listed == served;
        },
        5000);
}

QByteArray SimFixture::read(const QString &memory, int address, int length)
{
    // The address is sent in hexadecimal and the length in decimal: address 32768 and length 16
    // for "flash" give "read flash 0x8000 16".
    const QString reply = control(QStringLiteral("read %1 0x%2 %3").arg(memory).arg(address, 0, 16).arg(length));
    if (!reply.startsWith(QLatin1String("OK ")))
        return {};
    // Skips the three characters "OK " and decodes the hex digits after them; an error reply gives
    // an empty array instead.
    return QByteArray::fromHex(reply.mid(3).toLatin1());
}

QByteArray SimFixture::buildFlash(int bootloaderGeneration, int major, int minor, quint8 address)
{
    SimControllerMap map;
    SimFirmware::ImageRecipe recipe;
    recipe.major = major;
    recipe.minor = minor;
    recipe.bootloaderGeneration = bootloaderGeneration;
    recipe.i2cAddress = address;
    return SimFirmware::buildFlash(map, recipe);
}

QString SimFixture::writeBootloaderFile(const QString &name, const QByteArray &flash)
{
    const QString path = tempPath(name);
    // The flash image begins at 0x8000, so address 0x8400 is offset 0x400 in it.
    if (SimFirmware::bootloaderGeneration(flash) == 1) {
        // A first-generation image carries no information block: the application area only
        // (the simulator's own HEX form also writes the stored checksum at 0x83FA).
        return writeIntelHexFile(path, {{0x8400, flash.mid(0x400)}}) ? path : QString();
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(SimFirmware::intelHex(flash, true));
    return path;
}

QString SimFixture::writeSwimFile(const QString &name, const QByteArray &flash, int length, const QByteArray &eeprom)
{
    // The ranges are added in rising address order, EEPROM at 0x4000 before program memory at
    // 0x8000. An empty EEPROM adds no range at all.
    QList<THexRange> ranges;
    if (!eeprom.isEmpty())
        ranges.append({0x4000, eeprom});
    ranges.append({0x8000, flash.left(length)});
    const QString path = tempPath(name);
    return writeIntelHexFile(path, ranges) ? path : QString();
}

// ------------------------------------------------------------------ registry, updater, dialogs

namespace {
QString StartsLog(const QString &folder) { return folder + QStringLiteral("/starts.log"); }
} // namespace

bool SimFixture::writeRegistry(const QByteArray &content)
{
    QFile reg(registryPath());
    // A short write counts as a failure, and then TPX_REGISTRY keeps its earlier value.
    if (!reg.open(QIODevice::WriteOnly) || reg.write(content) != content.size())
        return false;
    qputenv("TPX_REGISTRY", registryPath().toLocal8Bit());
    return true;
}

bool SimFixture::writeUplift(quint32 lk250Minimum, bool updaterInstalled, bool withMinVer)
{
    const QString dir = upliftFolder();
    QDir().mkpath(dir);
    const QString program = dir + QStringLiteral("/Korvan Uplift");
    // Leftovers of an earlier call must go: an old updater or minver.ini would defeat the "not
    // installed" cases, and an old log would spoil the start count.
    for (const QString &f : {dir + QStringLiteral("/minver.ini"), program, StartsLog(dir)})
        QFile::remove(f);
    if (withMinVer) {
        QFile minver(dir + QStringLiteral("/minver.ini"));
        if (!minver.open(QIODevice::WriteOnly))
            return false;
        // The minimum is written as four hex digits with leading zeros: 0x0120 becomes "0120".
        minver.write(QStringLiteral("[CT]\r\nLK100=0100\r\nDX400=0100\r\nRX400=0100\r\nLK300=0100\r\nLK250=%1\r\n")
                         .arg(lk250Minimum, 4, 16, QLatin1Char('0'))
                         .toLatin1());
    }
    if (updaterInstalled) {
        QFile updater(program);
        if (!updater.open(QIODevice::WriteOnly))
            return false;
        // The script finds the log through its own path, so the count works whatever working
        // directory it is started in.
        updater.write("#!/bin/sh\necho started >> \"$(dirname \"$0\")/starts.log\"\n");
        // Without the execute permission the file could not be started as a program.
        updater.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return writeRegistry((QStringLiteral("[Korvan_Uplift]\r\nInstall_Dir=") + dir + QStringLiteral("\r\n")).toUtf8());
}

bool SimFixture::writeRegistryWithoutUplift()
{
    const QString bin = qEnvironmentVariable("TPX_BIN_DIR");
    return writeRegistry((QStringLiteral("[Korvan_Imprinter]\r\nInstall_Dir=%1\r\n\r\n[Korvan_TPX7XX-G200]\r\nInstall_Dir=%1\r\n")
                              .arg(bin))
                             .toUtf8());
}

int SimFixture::upliftStarts() const
{
    QFile log(StartsLog(upliftFolder()));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    // Each start appends one line, so newlines are counted; no log means no start yet.
    return int(log.readAll().count('\n'));
}

void SimFixture::verifyDialogs(ScriptedDialogs &dialogs)
{
    const QStringList violations = dialogs.violations();
    // Cleared before the check, because QVERIFY2 returns at a failure and the violations would
    // otherwise carry over.
    dialogs.clear();
    QVERIFY2(violations.isEmpty(), qPrintable(violations.join(QLatin1Char('\n'))));
}

// ------------------------------------------------------------------ tampering

namespace {
// Passes everything to the inner handle and changes only writes. The hook is held by reference to
// the backend's OnWrite, so one set after opening still takes effect, but the backend must outlive
// its handles.
class TamperingHandle : public IHidHandle
{
public:
    TamperingHandle(std::unique_ptr<IHidHandle> inner, TamperingBackend &owner,
                    std::function<void(QByteArray &)> &hook)
        : m_inner(std::move(inner)), m_hook(hook)
    {
        Q_UNUSED(owner);
    }
    const HidDeviceInfo &info() const override { return m_inner->info(); }
    bool write(const QByteArray &report) override
    {
        // The caller's report is const, so the hook works on a copy and the caller never sees the
        // change.
        QByteArray r = report;
        if (m_hook)
            m_hook(r);
        return m_inner->write(r);
    }
    ReadResult read(QByteArray &report, int timeoutMs) override { return m_inner->read(report, timeoutMs); }
    bool flush() override { return m_inner->flush(); }

private:
    std::unique_ptr<IHidHandle> m_inner;
    std::function<void(QByteArray &)> &m_hook;
};
} // namespace

TamperingBackend::TamperingBackend(IHidBackend &inner)
    : m_inner(inner)
{
    // Relays the inner backend's signal, so listeners on the wrapper learn of plugs and removals
    // too.
    connect(&m_inner, &IHidBackend::devicesChanged, this, &IHidBackend::devicesChanged);
}

std::unique_ptr<IHidHandle> TamperingBackend::open(const QString &path, QString *error)
{
    std::unique_ptr<IHidHandle> inner = m_inner.open(path, error);
    // A failed open is passed on as null, with the error text left to the inner backend.
    if (!inner)
        return nullptr;
    return std::make_unique<TamperingHandle>(std::move(inner), *this, OnWrite);
}
