// The simulated TPX7XX controller, driven as the configuration tool drives it.
#include "TestPaths.h"
#include "Checksums.h"
#include "HexLoader.h"
#include "SimController.h"
#include "SimControllerMap.h"
#include "SimFirmware.h"
#include "SimNoiseModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <memory>

namespace {


// Sets the five fields the tests vary most and leaves the rest at the struct's own defaults; tests
// change fields such as g100Layout, seed, swimTarget, blank or present on the returned copy before
// handing it to make(). Project 0 does not mean a zero on the wire: the identification rows expect
// 0x000F for it.
SimControllerConfig makeConfig(const QString &model, int major, int minor, int generation = 1, int project = 0)
{
    SimControllerConfig c;
    c.model = model;
    c.major = major;
    c.minor = minor;
    c.bootloaderGeneration = generation;
    c.project = project;
    return c;
}

// Intel HEX text back into a flash image of 0x8000..0xBFFF; false on a bad record.
bool parseHex(const QByteArray &text, QByteArray &flash)
{
    // Starts from zeros, so an address no record covers reads back as 0. The round-trip test
    // depends on that when it compares regions that were left out of the text.
    flash = QByteArray(SimFirmware::FlashSize, '\0');
    for (QByteArray line : text.split('\n')) {
        // Trimming removes the carriage return that stays behind when CRLF text is split at the
        // line feed.
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // Eleven characters are the shortest possible record: the colon and ten digits for count,
        // two address bytes, type and checksum.
        if (!line.startsWith(':') || line.size() < 11)
            return false;
        const QByteArray bytes = QByteArray::fromHex(line.mid(1));
        // fromHex skips characters that are not hex digits instead of failing, so the length is
        // compared with the digit count. An odd count is caught too: 11 digits decode to 6 bytes,
        // while 11 / 2 gives 5.
        if (bytes.size() != (line.size() - 1) / 2 || bytes.size() < 5)
            return false;
        // The checksum byte is the two's complement of the bytes before it, so an intact record
        // adds up to 0 modulo 256 when the checksum itself is included.
        quint8 sum = 0;
        for (char b : bytes)
            sum = quint8(sum + quint8(b));
        if (sum != 0)
            return false;
        const int count = quint8(bytes.at(0));
        const int address = quint8(bytes.at(1)) << 8 | quint8(bytes.at(2));
        // The end record (type 1) is the one successful way out, and whatever follows it is
        // ignored. Other types go on to the data path, where a record with an address below 0x8000
        // is refused by the range test.
        if (bytes.at(3) == 1)
            return true;
        // The upper bound is exclusive: one byte at 0xBFFF gives 0xBFFF + 1 = 0xC000 and passes,
        // two bytes there fail. This check is what keeps the copy below inside the 0x4000-byte
        // array.
        if (bytes.size() != count + 5 || address < 0x8000 || address + count > 0xC000)
            return false;
        for (int i = 0; i < count; ++i)
            flash[address - 0x8000 + i] = bytes.at(4 + i);
    }
    // Reached when the text runs out without an end record, so a truncated file counts as bad even
    // if each of its records was fine.
    return false;
}

} // namespace

// Qt Test runs the private slots as tests and feeds each one that has a "_data" partner row by
// row; the helpers stand in the plain private section so that they are not taken for tests. The
// class has no data members: each test builds its own simulators, and time moves only when a test
// advances it.
class TestSimController : public QObject {
    Q_OBJECT

private:
    // Configures before switching the power on, so the part starts with the wanted model, firmware
    // and bootloader. Pass power = false to get a configured part that is still off.
    std::unique_ptr<SimController> make(const SimControllerConfig &c, bool power = true)
    {
        auto sim = std::make_unique<SimController>(shippedMemoryMapPath());
        sim->configure(c);
        if (power)
            sim->setPowered(true, 3.3);
        return sim;
    }
    // Looks a register up by its memory map name, so the tests hold no fixed register addresses. A
    // missing name aborts the whole run through qFatal, because QVERIFY expands to a plain return
    // and cannot be used in a function that returns int.
    int adr(const SimController &sim, const char *name)
    {
        const int a = sim.addressOf(QLatin1String(name));
        if (a < 0)
            qFatal("memory map lacks %s", name);
        return a;
    }
    // A write of just the two address bytes, high byte first, moves the register pointer without
    // storing anything; the next read starts there.
    static bool setPointer(SimController &sim, quint8 address, int reg)
    {
        const quint8 bytes[2] = {quint8(reg >> 8), quint8(reg)};
        return sim.i2cWrite(address, bytes, 2);
    }
    // Returns an empty array if either transfer is refused. A comparison with expected bytes then
    // fails by itself, but a caller that takes at(0) directly needs the read to have succeeded.
    static QByteArray readAt(SimController &sim, int reg, int length, quint8 address = 0x74)
    {
        QByteArray out(length, '\0');
        if (!setPointer(sim, address, reg) || !sim.i2cRead(address, reinterpret_cast<quint8 *>(out.data()), length))
            return QByteArray();
        return out;
    }
    // Address and data travel in one transfer, high address byte first. The result tells only
    // whether the transfer was acknowledged: writes to read-only places return true as well and
    // change nothing.
    static bool writeAt(SimController &sim, int reg, const QByteArray &data, quint8 address = 0x74)
    {
        QByteArray bytes;
        bytes.append(char(reg >> 8)).append(char(reg)).append(data);
        return sim.i2cWrite(address, reinterpret_cast<const quint8 *>(bytes.constData()), int(bytes.size()));
    }
    // Writes 0x00 0x01 to address 0xEEEE, which closes the open communication window;
    // communicationWindow() checks that RDY drops after it.
    static bool endWindow(SimController &sim)
    {
        const quint8 bytes[4] = {0xEE, 0xEE, 0x00, 0x01};
        return sim.i2cWrite(0x74, bytes, 4);
    }
    // Reads a register pair directly from the simulator, without an I2C transfer. The value is
    // unsigned, so "no touch" shows as 0xFFFF, and signed registers such as the deltas need a cast
    // to qint16 first.
    static int word(SimController &sim, int reg) { return sim.registerWord(quint16(reg)); }
    // Runs cycles until the controller's clock reaches ms.
    static void runTo(SimController &sim, qint64 ms) { sim.advance(ms); }

    // Programs an image through the bootloader as the programming tool does.
    bool programThroughBootloader(SimController &sim, const QByteArray &image, int generation, quint16 *deviceChecksum)
    {
        // The bootloader answers on its own address, not on the application's 0x74. It must be
        // claimed before anything addresses the application, since it lets go after that; no
        // helper may therefore read registers over I2C between power-on and this call.
        const quint8 boot = sim.bootloaderAddress();
        const quint8 identify = 0x00;
        quint8 version[4] = {};
        if (!sim.i2cWrite(boot, &identify, 1) || !sim.i2cRead(boot, version, 4))
            return false;
        // The identify reply is the version, high byte first, followed by two 0xEE bytes. Checking
        // them tells a real answer from bytes that merely happened to be read.
        if (version[2] != 0xEE || version[3] != 0xEE)
            return false;
        // Versions 5 to 511 count as first generation. The comparison of the two booleans fails in
        // both directions: version 0x0200 = 512 with generation 1 is refused, and so is version 5
        // with generation 2.
        const int v = version[0] * 256 + version[1];
        if ((generation == 1) != (v >= 5 && v <= 511))
            return false;
        // 240 blocks of 64 bytes are 0x3C00 bytes, from 0x8400 to 0xBFFF. The bootloader's own
        // area and the information block at 0x83C0 lie below and are not touched by this loop.
        for (int block = 0; block < 240; ++block) {
            const int address = 0x8400 + 64 * block;
            QByteArray bytes;
            // Each transfer is 66 bytes: the flash address, high byte first, and 64 data bytes.
            // The image begins at 0x8000, so block 0 at 0x8400 takes its data from offset 0x400.
            bytes.append(char(address >> 8)).append(char(address)).append(image.mid(address - 0x8000, 64));
            if (!sim.i2cWrite(boot, reinterpret_cast<const quint8 *>(bytes.constData()), int(bytes.size())))
                return false;
        }
        if (generation == 1) {
            // The first generation computes the CRC itself from what it has programmed. The host
            // fetches it here and hands it to the caller, who compares it with a CRC taken over
            // the image.
            const quint8 ask = 0x03;
            quint8 crc[2] = {};
            if (!sim.i2cWrite(boot, &ask, 1) || !sim.i2cRead(boot, crc, 2))
                return false;
            *deviceChecksum = quint16(crc[0] << 8 | crc[1]);
            // Here command 0x01 stores the checksum just read. In the second generation the same
            // command byte, followed by an address, reads flash instead, so the two branches
            // cannot share this code.
            const quint8 store[3] = {0x01, crc[0], crc[1]};
            if (!sim.i2cWrite(boot, store, 3))
                return false;
            // Reads the stored checksum back one byte at a time from 0x83FA and 0x83FB, high byte
            // first, to confirm that it reached the flash.
            for (int i = 0; i < 2; ++i) {
                const quint8 readStored[3] = {0x7A, 0x83, quint8(0xFA + i)};
                quint8 b = 0;
                if (!sim.i2cWrite(boot, readStored, 3) || !sim.i2cRead(boot, &b, 1) || b != crc[i])
                    return false;
            }
        } else {
            // The second generation is verified by reading everything back: 480 blocks of 32 bytes
            // are the same 0x3C00 bytes that were written in 240 blocks of 64.
            for (int block = 0; block < 480; ++block) {
                const int address = 0x8400 + 32 * block;
                const quint8 cmd[3] = {0x01, quint8(address >> 8), quint8(address)};
                QByteArray back(32, '\0');
                if (!sim.i2cWrite(boot, cmd, 3) || !sim.i2cRead(boot, reinterpret_cast<quint8 *>(back.data()), 32))
                    return false;
                if (back != image.mid(address - 0x8000, 32))
                    return false;
            }
            // The information block goes in last, after the read-back has matched, so a failed
            // verification never leaves a new block describing a bad application. It is 64 bytes
            // at 0x83C0, offset 0x3C0 in the image. The checksum handed back afterwards comes from
            // bytes 6 and 7 of this block in the image, not from a reply of the part.
            QByteArray info;
            info.append(char(0x83)).append(char(0xC0)).append(image.mid(0x3C0, 64));
            if (!sim.i2cWrite(boot, reinterpret_cast<const quint8 *>(info.constData()), int(info.size())))
                return false;
            *deviceChecksum = quint16(quint8(image.at(0x3C6)) << 8 | quint8(image.at(0x3C7)));
            // Asks the bootloader to judge the application against the information block; 0 means
            // accepted. The answer starts as 0xFF so that a reply that was never filled in cannot
            // pass for acceptance.
            const quint8 verdict = 0x03;
            quint8 answer = 0xFF;
            if (!sim.i2cWrite(boot, &verdict, 1) || !sim.i2cRead(boot, &answer, 1) || answer != 0)
                return false;
        }
        // The start command is sent only after all checks have passed. A failure further up
        // returns while the bootloader still has control, which secondGenerationRejectsABadImage()
        // relies on.
        const quint8 start = 0x02;
        return sim.i2cWrite(boot, &start, 1);
    }

    // Builds a complete 0x8000..0xBFFF image from raw product and project numbers: 40 and 15
    // appear in the identification block as 0x0028 and 0x000F. The map is loaded anew on each
    // call, and a load error ends the run.
    QByteArray buildImage(int product, int project, int major, int minor, int generation)
    {
        SimControllerMap map;
        QString error;
        if (!map.load(shippedMemoryMapPath(), &error))
            qFatal("%s", qPrintable(error));
        SimFirmware::ImageRecipe recipe;
        recipe.product = product;
        recipe.project = project;
        recipe.major = major;
        recipe.minor = minor;
        recipe.bootloaderGeneration = generation;
        return SimFirmware::buildFlash(map, recipe);
    }

private slots:
    void loadsTheShippedMemoryMap()
    {
        SimController sim(shippedMemoryMapPath());
        QVERIFY2(!sim.loadError(), qPrintable(sim.errorText()));
        // Without a memory map the object can still be created and powered, but it reports the
        // error and acknowledges nothing on the bus.
        SimController missing(QStringLiteral("/nonexistent/memorymapFinal.csv"));
        QVERIFY(missing.loadError());
        missing.setPowered(true, 3.3);
        const quint8 bytes[2] = {0, 0};
        QVERIFY(!missing.i2cWrite(0x74, bytes, 2));
    }

    void identification_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("project");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<bool>("g100");
        QTest::addColumn<int>("generation");
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<int>("marker");
        // The six expected bytes are product, project, major and minor, the first two as 16-bit
        // values with the high byte first: 0028 is 40, 000f is 15, then 2 and 2.
        QTest::newRow("TPX710 2.2") << "TPX710" << 0 << 2 << 2 << false << 1 << QByteArray::fromHex("0028000f0202") << 0xA5;
        QTest::newRow("TPX705 2.1") << "TPX705" << 0 << 2 << 1 << false << 2 << QByteArray::fromHex("0034000f0201") << 0xA5;
        QTest::newRow("TPX722 Marlowe 0.2") << "TPX722" << 17 << 0 << 2 << false << 2 << QByteArray::fromHex("003a00110002") << 0xA5;
        // Generation 0 means a part without a bootloader. Its marker register reads 0xEE, while
        // the parts with either generation read 0xA5.
        QTest::newRow("TPX722 Ostrum no bootloader") << "TPX722" << 18 << 0 << 1 << false << 0 << QByteArray::fromHex("003a00120001") << 0xEE;
        // The G100 layout packs the same facts differently: product 58 with the low byte first (3a
        // 00), a single project byte 0f, then version 1 and 3, and a zero in the sixth byte.
        QTest::newRow("TPX722 G100") << "TPX722" << 0 << 1 << 3 << true << 1 << QByteArray::fromHex("3a000f010300") << 0xA5;
    }
    void identification()
    {
        QFETCH(QString, model);
        QFETCH(int, project);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(bool, g100);
        QFETCH(int, generation);
        QFETCH(QByteArray, block);
        QFETCH(int, marker);
        SimControllerConfig c = makeConfig(model, major, minor, generation, project);
        // makeConfig() has no parameter for the layout, so it is set here, before make()
        // configures the part.
        c.g100Layout = g100;
        auto sim = make(c);
        QCOMPARE(readAt(*sim, adr(*sim, "adr_ProductNumber"), 6), block);
        QCOMPARE(quint8(readAt(*sim, adr(*sim, "adr_Bootloader"), 1).at(0)), quint8(marker));
    }

    void registerWriteAndRead()
    {
        auto sim = make(makeConfig("TPX710", 2, 2));
        const int thr = adr(*sim, "adr_SnapThreshold");
        QVERIFY(writeAt(*sim, thr, QByteArray::fromHex("02000a0b3c1e")));
        QCOMPARE(readAt(*sim, thr, 6), QByteArray::fromHex("02000a0b3c1e"));
        QCOMPARE(sim->registerByte(quint16(thr + 4)), quint8(0x3C));
        // The register pointer advances across reads.
        QVERIFY(setPointer(*sim, 0x74, thr));
        // The first read takes thr and thr + 1, so the second one starts at thr + 2 and its third
        // byte is thr + 4, where 0x3C was written. A pointer that went back to the start would
        // give 0x0A instead.
        quint8 a[2], b[4];
        QVERIFY(sim->i2cRead(0x74, a, 2) && sim->i2cRead(0x74, b, 4));
        QCOMPARE(b[2], quint8(0x3C));
        // The identification block cannot be overwritten.
        const int id = adr(*sim, "adr_ProductNumber");
        // The write is acknowledged but has no effect, so the test has to look at the contents as
        // well as the return value.
        QVERIFY(writeAt(*sim, id, QByteArray::fromHex("ffff")));
        QCOMPARE(readAt(*sim, id, 2), QByteArray::fromHex("0028"));
        // Nobody else on the bus.
        const quint8 bytes[2] = {0, 0};
        QVERIFY(!sim->i2cWrite(0x75, bytes, 2));
    }

    void communicationWindow()
    {
        auto sim = make(makeConfig("TPX710", 2, 2));
        // No window is open at power-on; the first one comes with the first completed cycle at 10
        // ms.
        QVERIFY(!sim->rdy());
        const int period = sim->cycleIntervalMs();
        QCOMPARE(period, 10);
        runTo(*sim, period);
        QCOMPARE(sim->cycleCount(), quint64(1));
        QVERIFY(sim->rdy());
        // The window has to be closed before the next cycle, otherwise RDY would simply still be
        // high at 20 ms and the second check would prove nothing.
        QVERIFY(endWindow(*sim));
        QVERIFY(!sim->rdy());
        runTo(*sim, 2 * period);
        QVERIFY(sim->rdy());
        // The stream's one-byte read at 0xEEEE ends it as well.
        quint8 b = 0xFF;
        sim->readRegisters(0xEEEE, &b, 1);
        QVERIFY(!sim->rdy());

        // Event mode: idle cycles open no window once the reset is acknowledged.
        const int sc0 = adr(*sim, "adr_SystemControl0");
        const int cfg = adr(*sim, "adr_ConfigSettings0");
        // Bit 7 of system control 0 acknowledges the reset. It has to come first, because a
        // pending reset would itself keep opening windows in event mode.
        QVERIFY(writeAt(*sim, sc0, QByteArray::fromHex("80")));
        QVERIFY(writeAt(*sim, cfg + 1, QByteArray::fromHex("41")));   // event mode, touch events
        // The count is taken after the set-up writes, so what follows measures only the windows
        // opened between 20 and 400 ms, where nothing touches the pad.
        const quint64 windows = sim->windowCount();
        runTo(*sim, 40 * period);
        QCOMPARE(sim->windowCount(), windows);
        QVERIFY(!sim->rdy());
        // A finger in the middle of the pad is a touch event, so exactly one more window must open
        // in the single cycle from 400 to 410 ms.
        sim->setFinger(0, 384, 512, 300);
        runTo(*sim, 41 * period);
        QVERIFY(sim->rdy());
        QCOMPARE(sim->windowCount(), windows + 1);
    }

    void indirectAccess()
    {
        auto sim = make(makeConfig("TPX710", 2, 2));
        const int thr = adr(*sim, "adr_SnapThreshold");
        // Register behind the indirect address register.
        QVERIFY(writeAt(*sim, 0xF100, QByteArray().append(char(thr >> 8)).append(char(thr))));
        QCOMPARE(quint8(readAt(*sim, 0xF102, 1).at(0)), sim->registerByte(quint16(thr)));
        // Single-byte indirect write.
        QVERIFY(writeAt(*sim, 0xF100, QByteArray().append(char(thr >> 8)).append(char(thr + 2)).append(char(0x21))));
        QCOMPARE(sim->registerByte(quint16(thr + 2)), quint8(0x21));
        // Flash through the same window: the application header.
        QVERIFY(writeAt(*sim, 0xF100, QByteArray::fromHex("8400")));
        QCOMPARE(readAt(*sim, 0xF102, 4), QByteArray("TPXA"));
        // Flash is read-only from I2C.
        QVERIFY(writeAt(*sim, 0xF100, QByteArray::fromHex("840055")));
        QCOMPARE(sim->flash().at(0x400), 'T');
    }

    void indirectReadPastTheFlash_data()
    {
        QTest::addColumn<int>("address");
        QTest::newRow("last flash bytes") << 0xBFF8;
        // Four bytes come from the flash, 0xBFFC to 0xBFFF, and four from the unmapped space
        // behind it.
        QTest::newRow("across the end of flash") << 0xBFFC;
        QTest::newRow("just past the flash") << 0xC000;
        // The third byte of this read is at 0xEEEE. Reached through the indirect window it is
        // ordinary unmapped space and reads 0xFF.
        QTest::newRow("the end-of-window address") << 0xEEEC;
        // 0xFFFC to 0xFFFF give 0xFF, then the address wraps and the last four bytes are registers
        // 0 to 3.
        QTest::newRow("top of the space, wrapping to registers") << 0xFFFC;
    }
    void indirectReadPastTheFlash()
    {
        // Eight bytes through the indirect window: flash up to 0xBFFF, the fixed unmapped value
        // 0xFF from 0xC000 to 0xFFFF, registers again after the address wraps.
        QFETCH(int, address);
        auto sim = make(makeConfig("TPX710", 2, 2));
        QVERIFY(writeAt(*sim, 0xF100, QByteArray().append(char(address >> 8)).append(char(address))));
        const QByteArray got = readAt(*sim, 0xF102, 8);
        QCOMPARE(got.size(), 8);
        const QByteArray flash = sim->flash();
        for (int i = 0; i < 8; ++i) {
            // The cast to 16 bits reproduces the controller's wrap: 0xFFFC + 4 becomes 0x0000, not
            // 0x10000.
            const quint16 a = quint16(address + i);
            // 0xFF is the answer for everything that is neither flash nor register; the two
            // branches below replace it. Time does not advance between the read and this
            // comparison, so the registers still hold what was read.
            quint8 want = 0xFF;
            if (a >= 0x8000 && a < 0xC000)
                want = quint8(flash.at(a - 0x8000));
            else if (a < 0x4000)
                want = sim->registerByte(a);
            QCOMPARE(quint8(got.at(i)), want);
        }
    }

    void resetFlagUntilAcknowledged()
    {
        auto sim = make(makeConfig("TPX710", 2, 2));
        // System info 0 lies four bytes behind the max-touch register. Its bit 7 is the reset
        // flag.
        const int info0 = adr(*sim, "adr_MaxTouchLocation") + 4;
        const int sc0 = adr(*sim, "adr_SystemControl0");
        runTo(*sim, 50);
        QVERIFY(sim->registerByte(quint16(info0)) & 0x80);
        // Many more cycles pass without an acknowledgement, which shows that the flag does not
        // expire by itself.
        runTo(*sim, 500);
        QVERIFY(sim->registerByte(quint16(info0)) & 0x80);
        QVERIFY(writeAt(*sim, sc0, QByteArray::fromHex("80")));
        QCOMPARE(sim->registerByte(quint16(sc0)), quint8(0));   // one-shot bit reads back clear
        // The cycles after the acknowledgement bring system info 0 up to date, so the flag is
        // checked after advancing and not directly after the write.
        runTo(*sim, 520);
        QVERIFY(!(sim->registerByte(quint16(info0)) & 0x80));
        // A power cycle sets it again.
        sim->setPowered(false, 0);
        sim->setPowered(true, 3.3);
        runTo(*sim, 20);
        QVERIFY(sim->registerByte(quint16(info0)) & 0x80);
    }

    void softwareResetReloadsFromFlash()
    {
        auto sim = make(makeConfig("TPX710", 2, 2));
        const int info0 = adr(*sim, "adr_MaxTouchLocation") + 4;
        const int sc0 = adr(*sim, "adr_SystemControl0");
        const int thr = adr(*sim, "adr_SnapThreshold");
        const int xy = adr(*sim, "adr_XYConfig0");
        // These values were loaded from flash at power-on. They are remembered so that the test
        // does not depend on what the shipped settings are.
        const quint8 touchSet = sim->registerByte(quint16(thr + 4));
        const quint8 maxTouches = sim->registerByte(quint16(xy + 1));
        // The reset flag is cleared first; otherwise finding it set at the end would say nothing
        // about the software reset.
        QVERIFY(writeAt(*sim, sc0, QByteArray::fromHex("80")));
        QVERIFY(writeAt(*sim, thr + 4, QByteArray::fromHex("63")));
        QVERIFY(writeAt(*sim, xy + 1, QByteArray::fromHex("02")));
        runTo(*sim, 100);
        QVERIFY(!(sim->registerByte(quint16(info0)) & 0x80));
        // Two registers are written in one transfer: 0x00 to system control 0 and 0x02, the
        // software reset bit, to system control 1.
        QVERIFY(writeAt(*sim, sc0, QByteArray::fromHex("0002")));
        // The settings are back as soon as the write returns, without a cycle in between. The
        // reset flag is checked only after the clock has moved on.
        QCOMPARE(sim->registerByte(quint16(thr + 4)), touchSet);
        QCOMPARE(sim->registerByte(quint16(xy + 1)), maxTouches);
        QCOMPARE(sim->registerByte(quint16(sc0 + 1)), quint8(0));
        runTo(*sim, 120);
        QVERIFY(sim->registerByte(quint16(info0)) & 0x80);
    }

    void redoAtiRaisesTheReAtiFlag()
    {
        auto sim = make(makeConfig("TPX710", 2, 2));
        const int info0 = adr(*sim, "adr_MaxTouchLocation") + 4;
        const int sc0 = adr(*sim, "adr_SystemControl0");
        const int ati = adr(*sim, "adr_LPATIC");
        const int counts = adr(*sim, "adr_CountStart");
        // By 100 ms the tuning done at start-up is over and its flag has gone, so a flag seen
        // later belongs to the command sent here.
        runTo(*sim, 100);
        QVERIFY(!(sim->registerByte(quint16(info0)) & 0x10));
        // New target 800, then Redo ATI: counts follow and system info 0 shows it once.
        QVERIFY(writeAt(*sim, ati + 1, QByteArray::fromHex("0320")));
        // Bit 5 of system control 0 is Redo ATI. It is a one-shot bit and reads back as 0 right
        // after the write.
        QVERIFY(writeAt(*sim, sc0, QByteArray::fromHex("20")));
        QCOMPARE(sim->registerByte(quint16(sc0)), quint8(0));
        runTo(*sim, 110);
        QVERIFY(sim->registerByte(quint16(info0)) & 0x10);
        // 150 channels (15 Tx by 10 Rx), two bytes each. The tolerance of 12 counts leaves room
        // for the simulated noise around the target of 800.
        for (int k = 0; k < 150; ++k)
            QVERIFY(qAbs(word(*sim, counts + 2 * k) - 800) <= 12);
        // The re-ATI flag is visible for one cycle, set at 110 ms and gone at 120 ms. The ATI
        // error bit 0x08 stays clear because 800 could be reached.
        runTo(*sim, 120);
        QVERIFY(!(sim->registerByte(quint16(info0)) & 0x10));
        QVERIFY(!(sim->registerByte(quint16(info0)) & 0x08));
        // A target of 0 cannot be reached: ATI error.
        QVERIFY(writeAt(*sim, ati + 1, QByteArray::fromHex("0000")));
        QVERIFY(writeAt(*sim, sc0, QByteArray::fromHex("20")));
        runTo(*sim, 130);
        QVERIFY(sim->registerByte(quint16(info0)) & 0x08);
    }

    void idleStreamIsQuiet()
    {
        auto sim = make(makeConfig("TPX710", 2, 2));
        runTo(*sim, 1000);
        const int counts = adr(*sim, "adr_CountStart");
        const int refs = adr(*sim, "adr_ReferenceStart");
        const int deltas = adr(*sim, "adr_DeltaStart");
        const int touch = adr(*sim, "adr_TouchStatusStart");
        const int xy = adr(*sim, "adr_MaxTouchLocation");
        for (int k = 0; k < 150; ++k) {
            // 500 is the target the shipped settings tune to; counts and references both settle
            // around it when nothing touches the pad.
            QVERIFY(qAbs(word(*sim, counts + 2 * k) - 500) <= 12);
            QVERIFY(qAbs(word(*sim, refs + 2 * k) - 500) <= 12);
            // Deltas are signed. Without the cast a delta of -3 would be read as 65533 and fail.
            QVERIFY(qAbs(qint16(word(*sim, deltas + 2 * k))) <= 8);
        }
        for (int t = 0; t < 15; ++t)
            QCOMPARE(word(*sim, touch + 2 * t), 0);
        // With no touch the max-touch register reads 0xFF, the finger count at xy + 6 is 0, and
        // the X position of the first finger at xy + 11 is 0xFFFF.
        QCOMPARE(sim->registerByte(quint16(xy)), quint8(0xFF));
        QCOMPARE(sim->registerByte(quint16(xy + 6)), quint8(0));
        QCOMPARE(word(*sim, xy + 11), 0xFFFF);
    }

    void fingerGivesTouchAndPosition()
    {
        auto sim = make(makeConfig("TPX710", 2, 2));
        runTo(*sim, 100);
        const int touch = adr(*sim, "adr_TouchStatusStart");
        const int xy = adr(*sim, "adr_MaxTouchLocation");
        // Between Rx 5 and Tx 7 (10 x 15 channels over 768 x 1024).
        sim->setFinger(0, 422, 512, 260);
        runTo(*sim, 110);
        // Each Tx has a 16-bit status word in which bit r stands for Rx r.
        QVERIFY(word(*sim, touch + 2 * 7) & (1 << 5));
        QCOMPARE(sim->registerByte(quint16(xy + 6)), quint8(1));
        // The max-touch register has the Rx number in the high half and the Tx number in the low
        // half: Rx 5 and Tx 7 give 0x57.
        QCOMPARE(sim->registerByte(quint16(xy)), quint8(0x57));
        // Each finger has a record of seven bytes from xy + 11: X, Y and strength as words, then
        // one byte for the area.
        QCOMPARE(word(*sim, xy + 11), 422);
        QCOMPARE(word(*sim, xy + 13), 512);
        QVERIFY(word(*sim, xy + 15) > 150);   // strength
        QVERIFY(sim->registerByte(quint16(xy + 17)) >= 1);
        // Flip X mirrors the coordinate.
        QVERIFY(writeAt(*sim, adr(*sim, "adr_XYConfig0"), QByteArray::fromHex("01")));
        runTo(*sim, 120);
        QCOMPARE(word(*sim, xy + 11), 768 - 422);
        // An inactive channel under the finger reports nothing.
        QVERIFY(writeAt(*sim, adr(*sim, "adr_ActiveChannelStart") + 2 * 7, QByteArray::fromHex("0000")));
        runTo(*sim, 130);
        QCOMPARE(word(*sim, touch + 2 * 7), 0);
        QCOMPARE(sim->registerByte(quint16(xy + 6)), quint8(0));
    }

    // Per-channel noise: a Gaussian channel's spread follows its sigma, a dead channel reads 0
    // and a stuck one a fixed count; neither sees a finger.
    void noiseModelChannels()
    {
        auto sim = make(makeConfig("TPX710", 2, 2));
        QString why;
        // Channels are numbered 10 * Tx + Rx, so tx3rx7 is channel 37 and tx4rx5 is channel 45.
        // The special keys override "all" for their own channel.
        QVERIFY2(sim->noiseModel().apply({}, {{"all", "2"}, {"tx3rx7", "20"}, {"dead", "88"}, {"stuck", "tx4rx5"}}, &why),
                 qPrintable(why));
        const int counts = adr(*sim, "adr_CountStart");
        const int refs = adr(*sim, "adr_ReferenceStart");
        const int touch = adr(*sim, "adr_TouchStatusStart");
        const int period = sim->cycleIntervalMs();
        // Sums of the counts and of their squares are enough for the spread: the variance is the
        // mean of the squares less the square of the mean. Index 0 is channel 37 with sigma 20,
        // index 1 is channel 12, which follows "all" with sigma 2.
        double sum[2] = {0, 0}, sum2[2] = {0, 0};
        int stuckCount = -1;
        constexpr int n = 4000;
        for (int i = 1; i <= n; ++i) {
            // Advances by exactly one cycle, so each pass adds one new sample per channel.
            runTo(*sim, i * period);
            for (int j = 0; j < 2; ++j) {
                const double c = word(*sim, counts + 2 * (j == 0 ? 37 : 12));
                sum[j] += c;
                sum2[j] += c * c;
            }
            QCOMPARE(word(*sim, counts + 2 * 88), 0);
            QCOMPARE(word(*sim, refs + 2 * 88), 0);
            // The stuck value is not known beforehand: the first cycle supplies it and each later
            // one has to repeat it.
            if (stuckCount < 0)
                stuckCount = word(*sim, counts + 2 * 45);
            QCOMPARE(word(*sim, counts + 2 * 45), stuckCount);
        }
        const double sigma[2] = {20, 2};
        for (int j = 0; j < 2; ++j) {
            const double sd = std::sqrt(sum2[j] / n - (sum[j] / n) * (sum[j] / n));
            // For 4000 independent samples the standard deviation itself scatters by about 1 /
            // sqrt(8000), or 1.1 percent. A limit of 6 percent therefore leaves ample margin while
            // still telling a wrong sigma apart.
            QVERIFY2(std::abs(sd - sigma[j]) < 0.06 * sigma[j], qPrintable(QString::number(sd)));
        }
        // Fingers over the dead and the stuck channel (10 x 15 channels over 768 x 1024).
        for (int k : {88, 45}) {
            const int t = k / 10, r = k % 10;
            // Puts the finger on the centre of channel k. For k = 88, Tx 8 and Rx 8, this is x =
            // int(652.8) = 652 and y = int(580.27) = 580.
            sim->setFinger(0, int((r + 0.5) * 76.8), int((t + 0.5) * 1024 / 15), 400);
            runTo(*sim, (n + 10) * period + k);
            QCOMPARE(word(*sim, touch + 2 * t) & (1 << r), 0);
        }
    }

    void noiseCommand_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("described"); // empty: refused; "all" and "default" replace channel 7
        // Setting "all" also replaces the dead channel 7 that the test prepares, so the
        // description has no entry for it. The seed is always part of the description and is 1
        // unless given.
        QTest::newRow("all") << QStringList() << "all=3" << "all=gauss:3 seed=1";
        QTest::newRow("channel over all") << QStringList() << "all=1 37=8 seed=5" << "all=gauss:1 37=gauss:8 seed=5";
        // Tx 14 and Rx 9 make 14 * 10 + 9 = 149, the last channel. Channel 7 keeps its earlier
        // state because only a single channel was named.
        QTest::newRow("tx rx name") << QStringList() << "TX14RX9=4" << "all=builtin 7=dead 149=gauss:4 seed=1";
        // A list may mix both ways of naming a channel; tx0rx0 is channel 0. The description lists
        // channels in ascending order, whatever the order of the command.
        QTest::newRow("dead and stuck lists") << QStringList() << "dead=tx0rx0,1 stuck=149" << "all=builtin 0=dead 1=dead 7=dead 149=stuck seed=1";
        QTest::newRow("back to default") << QStringList{"default"} << "" << "all=builtin seed=1";
        // 150 is the first number past the last channel, 149.
        QTest::newRow("channel out of range") << QStringList() << "150=2" << "";
        QTest::newRow("tx out of range") << QStringList() << "tx15rx0=2" << "";
        QTest::newRow("negative amplitude") << QStringList() << "all=-1" << "";
        QTest::newRow("bad dead channel") << QStringList() << "dead=rx1" << "";
        QTest::newRow("unknown word") << QStringList{"loud"} << "" << "";
    }

    void noiseCommand()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, keys);
        QFETCH(QString, described);
        SimNoiseModel m;
        m.setDead(7); // a refused command leaves this as it is; "default" clears it
        QList<QPair<QString, QString>> kv;
        // Splits "key=value" at the first equals sign and lowers the case of the key only. An
        // empty string gives no pairs, which is what the rows with words alone need.
        for (const QString &w : keys.split(' ', Qt::SkipEmptyParts))
            kv.append({w.section('=', 0, 0).toLower(), w.section('=', 1)});
        QString why;
        const bool ok = m.apply(words, kv, &why);
        QCOMPARE(ok, !described.isEmpty());
        // A refused command has to give a reason and leave the model untouched, so channel 7 must
        // still be dead.
        if (!ok) {
            QVERIFY(!why.isEmpty());
            QCOMPARE(m.kind(7), SimNoiseModel::Kind::Dead);
            return;
        }
        QCOMPARE(m.describe(), described);
    }

    void tooManyFingersAndPalm()
    {
        auto sim = make(makeConfig("TPX710", 2, 2));
        const int xy = adr(*sim, "adr_MaxTouchLocation");
        const int xyConfig = adr(*sim, "adr_XYConfig0");
        // Limits the controller to two touches, so the third finger placed below exceeds the
        // limit.
        QVERIFY(writeAt(*sim, xyConfig + 1, QByteArray::fromHex("02")));
        sim->setFinger(0, 100, 100, 260);
        sim->setFinger(1, 400, 500, 260);
        sim->setFinger(2, 650, 900, 260);
        runTo(*sim, 50);
        // The count stops at the limit of 2 while bit 2 of xy + 5 reports too many fingers. The
        // third record, at xy + 11 + 2 * 7, stays empty with X = 0xFFFF.
        QCOMPARE(sim->registerByte(quint16(xy + 6)), quint8(2));
        QVERIFY(sim->registerByte(quint16(xy + 5)) & 0x04);
        QCOMPARE(word(*sim, xy + 11 + 14), 0xFFFF);
        // Palm rejection on with a threshold of 3 channels: the three touches vanish.
        QVERIFY(writeAt(*sim, xyConfig, QByteArray::fromHex("08050a03")));
        runTo(*sim, 60);
        QVERIFY(sim->registerByte(quint16(xy + 5)) & 0x02);
        QCOMPARE(sim->registerByte(quint16(xy + 6)), quint8(0));
    }

    void demoMotionTouchesAndGestures()
    {
        auto sim = make(makeConfig("TPX710", 2, 2));
        sim->setDemoMotion(true);
        const int xy = adr(*sim, "adr_MaxTouchLocation");
        int touched = 0;
        quint8 events0 = 0, events1 = 0;
        bool scrollOrZoomWithMovement = false;
        // Steps of 5 ms are finer than the 10 ms cycle, so no cycle is stepped over. A step in
        // which no cycle was completed is skipped below, which keeps the touch count a count of
        // cycles.
        for (qint64 t = 10; t <= 16000; t += 5) {
            const quint64 before = sim->cycleCount();
            runTo(*sim, t);
            if (sim->cycleCount() == before)
                continue;
            const int n = sim->registerByte(quint16(xy + 6));
            // Checks the records of the reported fingers only. An empty record would read 0xFFFF
            // and fail, so this also proves that the count agrees with the positions.
            for (int i = 0; i < n; ++i) {
                QVERIFY(word(*sim, xy + 11 + 7 * i) < 768);
                QVERIFY(word(*sim, xy + 13 + 7 * i) < 1024);
            }
            touched += n > 0;
            // Gesture bits come and go from cycle to cycle, so they are collected with OR over the
            // whole run and judged at the end.
            events0 |= sim->registerByte(quint16(xy + 2));
            const quint8 e1 = sim->registerByte(quint16(xy + 3));
            events1 |= e1;
            // Bits 1 and 2 are scroll and zoom. The words at xy + 7 and xy + 9 carry the relative
            // movement; one cycle with a gesture and a non-zero movement is enough.
            if (e1 & 0x06)
                scrollOrZoomWithMovement = scrollOrZoomWithMovement || word(*sim, xy + 7) || word(*sim, xy + 9);
        }
        QVERIFY(touched > 100);
        // 0x2B is 0x01 + 0x02 + 0x08 + 0x20, one bit for each of the four gestures named here; all
        // must have occurred within the 16 seconds.
        QCOMPARE(events0 & 0x2B, 0x2B);   // tap, hold, swipe X+, swipe Y-
        QCOMPARE(events1 & 0x07, 0x07);                                  // two-finger tap, scroll, zoom
        QVERIFY(scrollOrZoomWithMovement);
    }

    void deterministicWithTheSameSeed()
    {
        // Takes 25 snapshots, one each 250 ms from 0 to 6000, of the first 0x500 register bytes.
        // Comparing whole dumps catches a difference in any of these registers, not just in the
        // counts.
        auto run = [this](quint32 seed) {
            SimControllerConfig c = makeConfig("TPX722", 2, 2);
            c.seed = seed;
            auto sim = make(c);
            sim->setDemoMotion(true);
            QByteArray dump;
            for (qint64 t = 0; t <= 6000; t += 250) {
                sim->advance(t);
                QByteArray block(0x500, '\0');
                sim->readRegisters(0, reinterpret_cast<quint8 *>(block.data()), int(block.size()));
                dump += block;
            }
            return dump;
        };
        // Each call builds a new simulator, so equal dumps show that the seed alone decides the
        // course. Seed 8 makes sure that the seed is really used.
        QCOMPARE(run(7), run(7));
        QVERIFY(run(7) != run(8));
    }

    void bootloaderProgramming_data()
    {
        QTest::addColumn<int>("generation");
        QTest::newRow("first generation") << 1;
        QTest::newRow("second generation") << 2;
    }
    void bootloaderProgramming()
    {
        QFETCH(int, generation);
        // The part starts with version 2.1 and gets an image of 2.2, so reading 0202 afterwards
        // proves that the new firmware is running.
        auto sim = make(makeConfig("TPX710", 2, 1, generation));
        QCOMPARE(sim->bootloaderAddress(), quint8(0x34));
        QByteArray image = buildImage(40, 15, 2, 2, generation);
        // Merged settings: touch set threshold 77 in the settings area.
        const int thr = adr(*sim, "adr_SnapThreshold");
        // The settings area at 0xBE00 mirrors the registers from adr_ATICAdjustStart on. If thr +
        // 4 lay 0x20 bytes behind that register, the byte would be at image offset 0x3E00 + 0x20 =
        // 0x3E20.
        const int area = 0xBE00 - 0x8000 + thr + 4 - adr(*sim, "adr_ATICAdjustStart");
        // Changing this byte does not upset the second generation's checksum, whose range ends at
        // 0xBE00.
        image[area] = char(77);
        quint16 deviceChecksum = 0;
        QVERIFY(programThroughBootloader(*sim, image, generation, &deviceChecksum));
        QVERIFY(sim->applicationRunning());
        QCOMPARE(readAt(*sim, adr(*sim, "adr_ProductNumber"), 6), QByteArray::fromHex("0028000f0202"));
        QCOMPARE(sim->registerByte(quint16(thr + 4)), quint8(77));
        quint16 expected = 0;
        if (generation == 1) {
            // The first generation's CRC covers 0x3BC0 bytes from 0x8400, up to 0xBFBF. This
            // includes the settings area, so it has to be computed after the threshold was merged
            // in.
            QVERIFY(WordCRC16(reinterpret_cast<const quint8 *>(image.constData()) + 0x400, 0x3C00, 0x3BC0, expected));
        } else {
            // The second generation keeps the sum the host shows for the block's range.
            expected = RotateXorChecksum(reinterpret_cast<const quint8 *>(image.constData()) + 0x400, 0xBE00 - 0x8400);
            QCOMPARE(quint16(quint8(image.at(0x3C6)) << 8 | quint8(image.at(0x3C7))), expected);
        }
        QCOMPARE(deviceChecksum, expected);
        // The new settings survive a power cycle.
        sim->setPowered(false, 0);
        sim->setPowered(true, 3.3);
        QCOMPARE(sim->registerByte(quint16(thr + 4)), quint8(77));
    }

    void secondGenerationRejectsABadImage()
    {
        auto sim = make(makeConfig("TPX710", 2, 1, 2));
        QByteArray image = buildImage(40, 15, 2, 2, 2);
        // XOR with a non-zero value is certain to change the byte. Offset 0x1000 is address
        // 0x9000, inside the summed range. The read-back compares with the same damaged image and
        // cannot notice, so it is the bootloader's verdict that refuses.
        image[0x1000] = char(image.at(0x1000) ^ 0x5A);   // damaged after the checksum was taken
        quint16 crc = 0;
        QVERIFY(!programThroughBootloader(*sim, image, 2, &crc));
        // The bootloader keeps control; the application does not start.
        QVERIFY(sim->bootloaderRunning());
        const quint8 bytes[2] = {0, 0};
        QVERIFY(!sim->i2cWrite(0x74, bytes, 2));
    }

    void bootloaderProtectsItself()
    {
        auto sim = make(makeConfig("TPX710", 2, 2, 1));
        // Two address bytes for 0x8000 and 64 zeros, the same form as a normal programming block
        // but aimed at the bootloader's own area. The refusal must leave its header "TPXB" in
        // place.
        QByteArray block(66, '\0');
        block[0] = char(0x80);
        block[1] = char(0x00);
        QVERIFY(!sim->i2cWrite(0x34, reinterpret_cast<const quint8 *>(block.constData()), 66));
        QCOMPARE(sim->flash().left(4), QByteArray("TPXB"));
    }

    void bootloaderCanOnlyBeClaimedAfterAStart()
    {
        auto sim = make(makeConfig("TPX710", 2, 2, 2));
        const quint8 identify = 0x00;
        // The application was addressed first: the bootloader has let go.
        QVERIFY(setPointer(*sim, 0x74, 0));
        QVERIFY(!sim->i2cWrite(0x34, &identify, 1));
        // Nor can it be claimed long after the start.
        sim->setPowered(false, 0);
        sim->setPowered(true, 3.3);
        // Here nothing addressed the application; the time since power-on is what ends the chance
        // to claim the bootloader.
        sim->advance(5000);
        QVERIFY(!sim->i2cWrite(0x34, &identify, 1));
        QVERIFY(sim->applicationRunning());
    }

    void swimProgramming_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("programLength");
        // The device column is the code the part gives on connecting; it also decides which unlock
        // sequence is used further down. The lengths are 16 KB and 8 KB of flash.
        QTest::newRow("TPX7XX") << "TPX7XX" << 2 << 0x4000;
        QTest::newRow("STM8S103K3") << "STM8S103K3" << 1 << 0x2000;
    }
    void swimProgramming()
    {
        QFETCH(QString, target);
        QFETCH(int, device);
        QFETCH(int, programLength);
        SimControllerConfig c = makeConfig("TPX705", 2, 1, 2);
        c.swimTarget = target;
        auto sim = make(c);
        quint8 code = 0;
        QVERIFY(sim->swimConnect(&code));
        QCOMPARE(int(code), device);
        // Connecting over SWIM stops the application, so nothing runs while its flash is
        // rewritten.
        QVERIFY(!sim->applicationRunning());

        QByteArray image = buildImage(52, 15, 2, 2, 2);
        // Cuts the image to the flash size of the target; for the 8 KB part the upper half is
        // dropped.
        image.resize(programLength);
        for (int i = 0; i < programLength; i += 16)
            QVERIFY(sim->swimWrite(0x8000 + quint32(i), reinterpret_cast<const quint8 *>(image.constData()) + i, 16));
        QByteArray eeprom(640, '\0');
        // The product is cut to eight bits, so the bytes step by 7 and wrap: index 37 gives 259,
        // stored as 3. Since 7 is odd, no value repeats within 256 bytes, and blocks written to a
        // wrong place show up in the checksum.
        for (int i = 0; i < 640; ++i)
            eeprom[i] = char(i * 7);
        for (int i = 0; i < 640; i += 16)
            QVERIFY(sim->swimWrite(0x4000 + quint32(i), reinterpret_cast<const quint8 *>(eeprom.constData()) + i, 16));
        // The first address behind the flash, 0xC000 or 0xA000 depending on the target, must be
        // refused.
        QVERIFY(!sim->swimWrite(0x8000 + quint32(programLength), reinterpret_cast<const quint8 *>(image.constData()), 16));

        quint16 program = 0, data = 0;
        QVERIFY(WordCRC16(reinterpret_cast<const quint8 *>(image.constData()), image.size(), programLength, program));
        QVERIFY(WordCRC16(reinterpret_cast<const quint8 *>(eeprom.constData()), eeprom.size(), 640, data));
        QCOMPARE(sim->programChecksum(), program);
        QCOMPARE(sim->eepromChecksum(), data);
        quint8 first[20];
        QVERIFY(sim->swimRead(0x8000, first, 20));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(first), 20), image.left(20));

        // Option bytes change only after the unlock keys and the option enable.
        const quint8 options[9] = {0xAA, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02};
        const QByteArray before = sim->optionBytes().left(9);
        // While locked, the write is acknowledged but ignored, so the contents are compared and
        // not the return value.
        QVERIFY(sim->swimWrite(0x4800, options, 9));
        QCOMPARE(sim->optionBytes().left(9), before);
        // The two keys go one after the other to the same register, and their order is part of the
        // unlock sequence.
        const quint8 key1 = 0xAE, key2 = 0x56;
        QVERIFY(sim->swimWrite(0x5064, &key1, 1) && sim->swimWrite(0x5064, &key2, 1));
        // Device 2 has a single enable register. The other part wants the enable bit and its
        // complement in two neighbouring registers: 0x80 and 0x7F.
        if (device == 2) {
            const quint8 enable = 0x80;
            QVERIFY(sim->swimWrite(0x5051, &enable, 1));
        } else {
            const quint8 enable[2] = {0x80, 0x7F};
            QVERIFY(sim->swimWrite(0x505B, enable, 2));
        }
        QVERIFY(sim->swimWrite(0x4800, options, 9));
        QCOMPARE(sim->optionBytes().left(9), QByteArray(reinterpret_cast<const char *>(options), 9));

        sim->swimExit();
        // The other target got a shortened image without the settings area and the address byte,
        // so there is no complete firmware whose identity could be checked.
        if (device == 2) {
            // The part now runs the programmed firmware.
            QVERIFY(sim->applicationRunning());
            QCOMPARE(readAt(*sim, adr(*sim, "adr_ProductNumber"), 6), QByteArray::fromHex("0034000f0202"));
        }
    }

    void blankPartAnswersOnlySwim()
    {
        SimControllerConfig c = makeConfig("TPX710", 2, 2);
        c.blank = true;
        auto sim = make(c);
        const quint8 bytes[2] = {0, 0};
        quint8 in[4];
        QVERIFY(!sim->i2cWrite(0x74, bytes, 2));
        QVERIFY(!sim->i2cRead(0x74, in, 4));
        QVERIFY(!sim->i2cWrite(0x34, bytes, 1));
        // A blank part has no firmware to run, so a whole second passes without a single cycle and
        // RDY stays low.
        sim->advance(1000);
        QCOMPARE(sim->cycleCount(), quint64(0));
        QVERIFY(!sim->rdy());
        quint8 code = 0;
        QVERIFY(sim->swimConnect(&code));
        quint8 first[20];
        QVERIFY(sim->swimRead(0x8000, first, 20));
        // Blank flash reads as 0x00 here, not as the 0xFF known from many other memories.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(first), 20), QByteArray(20, '\0'));

        // Absent or unpowered parts answer nothing at all.
        SimControllerConfig absent = makeConfig("TPX710", 2, 2);
        absent.present = false;
        auto none = make(absent);
        QVERIFY(!none->i2cWrite(0x74, bytes, 2));
        QVERIFY(!none->swimConnect(&code));
        // Powered off differs from absent: the part is there and configured, but make() was told
        // not to switch it on.
        auto off = make(makeConfig("TPX710", 2, 2), false);
        QVERIFY(!off->i2cWrite(0x74, bytes, 2));
    }

    void shippedImagesCarryTheirIdentity_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("bootloaderForm");
        // The expected block repeats the numbers in the file name: 40, 15, 2 and 2 become 0028,
        // 000f, 02 and 02.
        QTest::newRow("TPX710 BL") << "TPX710_G200_Trackpad_40_15_2_2_BL.hex" << QByteArray::fromHex("0028000f0202") << true;
        QTest::newRow("TPX705 FL") << "TPX705_G200_Trackpad_52_15_2_2_FL.hex" << QByteArray::fromHex("0034000f0202") << false;
        QTest::newRow("PD80") << "TPX710_40_15_1_0_PD80 Defaults_BL.hex" << QByteArray::fromHex("0028000f0100") << true;
        QTest::newRow("PDS20") << "TPX722_58_15_1_0_PDS20 Defaults_BL.hex" << QByteArray::fromHex("003a000f0100") << true;
        QTest::newRow("Marlowe BL") << "TPX722_G200_58_17_0_2_Marlowe_BL.hex" << QByteArray::fromHex("003a00110002") << true;
        QTest::newRow("Ostrum FL") << "TPX722_G200_58_18_0_1_Ostrum TP_FL.hex" << QByteArray::fromHex("003a00120001") << false;
    }
    void shippedImagesCarryTheirIdentity()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, block);
        QFETCH(bool, bootloaderForm);
        // The folder comes from the TPX_BIN_DIR environment variable, which must be set for the
        // run. The count of 12 guards against images that went missing or were added unnoticed.
        const QString folder = qEnvironmentVariable("TPX_BIN_DIR") + QStringLiteral("/TPX7XX Firmware/");
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.hex")}, QDir::Files).size(), 12);
        QFile file(folder + fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray image;
        QVERIFY(parseHex(file.readAll(), image));
        // Bootloader form: nothing below the information block; flash form: bootloader included.
        QCOMPARE(image.left(4) == QByteArray("TPXB"), !bootloaderForm);
        QCOMPARE(quint8(image.at(0x3C0)), quint8(0x5A));
        QVERIFY(SimFirmware::infoBlockValid(image));
        // Bytes 6..7 are the rotate-xor sum over the range bytes 1..4 name, as Imprinter
        // shows it for the file and for the programmed part.
        const int start = quint8(image.at(0x3C1)) << 8 | quint8(image.at(0x3C2));
        const int end = quint8(image.at(0x3C3)) << 8 | quint8(image.at(0x3C4));
        QCOMPARE(start, 0x8400);
        QCOMPARE(end, 0xBE00);
        QCOMPARE(quint16(quint8(image.at(0x3C6)) << 8 | quint8(image.at(0x3C7))),
                 RotateXorChecksum(reinterpret_cast<const quint8 *>(image.constData()) + (start - 0x8000), end - start));
        // The last flash byte, at 0xBFFF, holds the I2C address the application answers on.
        QCOMPARE(image.at(0x3FFF), char(0x74));

        // Programmed through a second-generation bootloader, it is what the part reports.
        auto sim = make(makeConfig("TPX710", 2, 1, 2));
        quint16 crc = 0;
        // Both file forms can be used here, since the bootloader is sent nothing from below
        // 0x83C0. The second generation also judges the information block, so success confirms the
        // stored sum once more.
        QVERIFY(programThroughBootloader(*sim, image, 2, &crc));
        QCOMPARE(readAt(*sim, adr(*sim, "adr_ProductNumber"), 6), block);
    }

    void shippedImagesPassTheProgrammersChecks_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("bootloaderForm");
        // The rows come from the simulator's own list of shipped images, so an image added there
        // is tested without a change here.
        for (const SimFirmware::ShippedImage &image : SimFirmware::shippedImages())
            QTest::newRow(qPrintable(image.fileName)) << image.fileName << image.bootloaderForm;
    }
    void shippedImagesPassTheProgrammersChecks()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, bootloaderForm);
        const QString path = qEnvironmentVariable("TPX_BIN_DIR") + QStringLiteral("/TPX7XX Firmware/") + fileName;
        // The loader is constructed on this image and fills it, so the image is declared first and
        // outlives it.
        TFirmwareImage image;
        THexLoader loader(image);
        if (bootloaderForm) {
            QVERIFY2(loader.CheckFile(path, hmBootloaderV2), qPrintable(loader.Errors.join(QLatin1Char(' '))));
            QVERIFY(!loader.FileCrcLine.isEmpty());
            // The same file must be refused for the first generation, with incompatibility as the
            // first reason. value(0) gives an empty string on an empty list, so a missing message
            // fails the comparison instead of asserting.
            QVERIFY(!loader.CheckFile(path, hmBootloaderV1));
            QCOMPARE(loader.Errors.value(0), HexText::NotCompatible);
            return;
        }
        QVERIFY2(loader.CheckFile(path, hmSwim), qPrintable(loader.Errors.join(QLatin1Char(' '))));
        QVERIFY(loader.LoadForRun(hmSwim, true));
        // Loaded over SWIM, the part's checksum is the programmer's.
        auto sim = make(makeConfig("TPX710", 2, 1, 2));
        quint8 code = 0;
        QVERIFY(sim->swimConnect(&code));
        // Writes go out in blocks of 16, so the program length has to be a multiple of 16 for the
        // last block to stay within the image.
        for (int i = 0; i < image.ProgramLength; i += 16)
            QVERIFY(sim->swimWrite(0x8000 + quint32(i), image.ProgramImage.data() + i, 16));
        QCOMPARE(sim->programChecksum(), image.ProgramChecksum);
        sim->swimExit();
        QVERIFY(sim->applicationRunning());
    }

    void hexOutputRoundTrips()
    {
        const QByteArray image = buildImage(58, 17, 0, 2, 2);
        QByteArray back;
        // Works for the full form because parseHex() fills uncovered addresses with zeros, so
        // nothing is lost if zero bytes have no record of their own.
        QVERIFY(parseHex(SimFirmware::intelHex(image, false), back));
        QCOMPARE(back, image);
        QVERIFY(parseHex(SimFirmware::intelHex(image, true), back));
        // The bootloader form agrees from the information block at offset 0x3C0 on; everything
        // below it is left out and comes back as zeros.
        QCOMPARE(back.mid(0x3C0), image.mid(0x3C0));
        QCOMPARE(back.left(0x3C0), QByteArray(0x3C0, '\0'));
        // The settings area and the address byte are always present as records.
        const QByteArray text = SimFirmware::intelHex(image, true);
        // The prefixes are count, address and type: 16 bytes at 0xBE00, then 0x0B = 11 bytes from
        // 0xBFF0 to 0xBFFA. The last text is a complete record with the single byte 0x74 at
        // 0xBFFF.
        QVERIFY(text.contains(":10BE0000"));
        QVERIFY(text.contains(":0BBFF000"));
        QVERIFY(text.contains(":01BFFF0074"));
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSimController)
#include "tst_simcontroller.moc"
