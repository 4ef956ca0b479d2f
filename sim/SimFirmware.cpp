/*
 * Builds 16 KiB flash images for the simulated controller, reads facts back out of them and writes
 * them as Intel HEX text. buildFlash() turns an ImageRecipe into header, register defaults, filler
 * code, settings copy and address byte, then the bootloader area, and last the checksum, which
 * must follow all the bytes it covers. The readers, such as identity() and infoBlockValid(), work
 * from the flash bytes alone, so they also fit an image changed after it was built. The filler is
 * pseudo-random but repeatable: the same recipe and register map give the same image.
 */
#include "SimFirmware.h"

#include "Checksums.h"
#include "IntelHexWriter.h"
#include "SimControllerMap.h"

namespace SimFirmware {

namespace {

// An address below FlashBase wraps in the unsigned subtraction and turns negative as an int
// (0x7FFF gives -1), so callers have to test both ends.
int index(quint32 address) { return int(address - FlashBase); }

// Addresses outside the image read as 0, so a short or empty array looks like cleared flash and
// the marker checks below simply fail on it.
quint8 at(const QByteArray &flash, quint32 address)
{
    const int i = index(address);
    return (i >= 0 && i < flash.size()) ? quint8(flash.at(i)) : 0;
}

void put(QByteArray &flash, quint32 address, quint8 value)
{
    const int i = index(address);
    if (i >= 0 && i < flash.size())
        flash[i] = char(value);
}

// Small deterministic generator for filler code.
quint32 nextRandom(quint32 &state)
{
    // Xorshift step: a state of 0 would stay 0 for good, so callers must seed with a nonzero
    // value.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Writes bytes at a register address when it lies inside the image.
class RegisterImage {
public:
    RegisterImage(QByteArray &image, int base) : m_image(image), m_base(base) {}
    void set(int address, std::initializer_list<int> bytes)
    {
        if (address < 0)
            return;
        int a = address - m_base;
        for (int b : bytes) {
            if (a >= 0 && a < m_image.size())
                m_image[a] = char(quint8(b));
            ++a;
        }
    }
    void word(int address, int value) { set(address, {(value >> 8) & 0xFF, value & 0xFF}); }

private:
    QByteArray &m_image;
    int m_base;
};

} // namespace

int productForModel(const QString &model)
{
    // Matching is by prefix after trimming and upper-casing, so " tpx722-a" gives 58.
    const QString m = model.trimmed().toUpper();
    if (m.startsWith(QLatin1String("TPX710")))
        return 40;
    if (m.startsWith(QLatin1String("TPX705")))
        return 52;
    if (m.startsWith(QLatin1String("TPX722")))
        return 58;
    return 0;
}

int defaultProject(int) { return 15; }

bool isMarlowe(int product, int project) { return product == 58 && project == 17; }

QByteArray defaultRegisters(const SimControllerMap &map, const ImageRecipe &recipe)
{
    QByteArray image(SimControllerMap::SettingsImageLength, '\0');
    // Without a loaded map there are no register addresses to write to, so the image keeps its
    // full length and stays zero.
    if (!map.loaded())
        return image;
    RegisterImage r(image, map.systemControl0);
    const bool marlowe = isMarlowe(recipe.product, recipe.project);

    int rxs = 10, txs = 15, xRes = 768, yRes = 1024;
    if (recipe.defaults == Defaults::PD80) {
        rxs = 8; txs = 10; xRes = 512; yRes = 640;
    } else if (recipe.defaults == Defaults::PDS20) {
        rxs = 10; txs = 12; xRes = 768; yRes = 896;
    }

    r.set(map.systemControl0, {0x00, 0x00});
    // Automatic re-ATI of trackpad and ALP; every event enabled, event mode off.
    r.set(map.configSettings0, {0x0C, 0xFE});
    // ALP ATI C, trackpad target 500, ALP target 500, re-ATI drifts, limits, max counts 2000, retry 5 s.
    r.set(map.lpAtic, {8, 0x01, 0xF4, 0x01, 0xF4, 40, 40, 20, 220, 0x07, 0xD0, 5});
    r.set(map.suspectDecrThreshold, {100});
    // Report periods 10/40/40/80/160 ms, timeouts, reference update, snap, RDY.
    r.set(map.activeModeReportRate, {0, 10, 0, 40, 0, 40, 0, 80, 0, 160, 5, 30, 20, 15, 8, 10, 10});
    r.set(map.filterSettings0, {0x0B, 128, 64, 7, 8, 40, 6, 0x00, 0x7C});
    // Values wider than a byte go in high byte first: 768 becomes 0x03, 0x00, and the Marlowe pair
    // 0x03, 0xE8 is 1000.
    r.set(map.xyConfig0, {0x00, 5, 10, 80, 10, (xRes >> 8) & 0xFF, xRes & 0xFF, (yRes >> 8) & 0xFF, yRes & 0xFF, 4,
                          marlowe ? 0x03 : 0, marlowe ? 0xE8 : 0, 0});
    r.set(map.hardwareSettings0, {0x04, 0x31, 0x31, 0x4A, 0x4A, 0x33, 0x33});
    if (marlowe)
        r.set(map.gestureParameterStart, {63, 15, 0, 100, 0, 25, 0x03, 0xE8, 0, 200, 0, 25, 0, 0, 0x07, 0xD0, 23, 0, 50, 37, 0, 50, 0, 5, 60});
    else
        r.set(map.gestureParameterStart, {63, 7, 0, 100, 0, 25, 0x01, 0x2C, 0, 200, 0, 25, 0, 150, 0, 25, 23, 0, 50, 37, 0, 50, 0, 5, 0});

    // Layout from totalRxs: two counts, ten Rx numbers at +2, fifteen Tx numbers at +12, then the
    // ALP bytes at +27. The number lists are written in full even for PD80 and PDS20; just the
    // counts shrink.
    r.set(map.totalRxs, {rxs, txs});
    for (int c = 0; c < 10; ++c)
        r.set(map.totalRxs + 2 + c, {c});
    for (int t = 0; t < 15; ++t)
        r.set(map.totalRxs + 12 + t, {t});
    // ALP channel on, all Rx taking part, no Tx.
    r.set(map.totalRxs + 27, {0x10, 0x03, 0xFF, 0x00, 0x00, 0x00, 0x00});
    // One 16-bit mask per Tx, hence the step of 2; 0x03FF sets bits 0 to 9, one for each of the
    // ten Rx.
    for (int t = 0; t < 15; ++t) {
        r.set(map.activeChannelStart + 2 * t, {0x03, 0xFF});
        r.set(map.snapEnabledChannelStart + 2 * t, {0x03, 0xFF});
    }
    for (int k = 0; k < 150; ++k) {
        r.set(map.atiCAdjustStart + k, {0});
        // Spreads the values over 100 to 159 by channel and product: for product 40, channel 0
        // gets 100 + 40 = 140 and channel 1 gets 100 + 77 % 60 = 117.
        r.set(map.atiCompensationStart + k, {100 + (k * 37 + recipe.product) % 60});
        r.set(map.ttAdjustStart + k, {0});
    }
    r.set(map.atic, {10});
    for (int i = 0; i < 10; ++i)
        r.set(map.lpAtiCompensationStart + i, {110 + 3 * i});
    // Snap 400, prox 12 (trackpad and ALP), touch set 40 and clear 25 (of 128ths of the reference).
    r.set(map.snapThreshold, {0x01, 0x90, 12, 12, 40, 25});
    r.set(map.proxDebounce, {0x22, 0x55});
    r.set(map.customerSettingsVersion, {1, 0});
    return image;
}

void bootloaderVersion(int generation, quint8 *major, quint8 *minor)
{
    // First generation reports 1.0 (256), second 2.5 (517).
    *major = generation >= 2 ? 2 : 1;
    *minor = generation >= 2 ? 5 : 0;
}

void writeBootloader(QByteArray &flash, int generation)
{
    // The clearing runs up to AppBase, so it also wipes the information block and the stored
    // first-generation checksum. A caller has to write those afterwards, as buildFlash() does.
    for (quint32 a = BootHeader; a < AppBase; ++a)
        put(flash, a, 0);
    if (generation <= 0)
        return;
    quint8 major = 0, minor = 0;
    bootloaderVersion(generation, &major, &minor);
    const quint8 header[] = {'T', 'P', 'X', 'B', quint8(generation), major, minor};
    for (int i = 0; i < int(sizeof header); ++i)
        put(flash, BootHeader + quint32(i), header[i]);
    // The generation is part of the seed, so the two generations get different code bytes. The
    // filler ends at 0x82FF, short of the information block.
    quint32 state = 0xB007u + quint32(generation);
    for (quint32 a = BootHeader + 0x10; a < BootHeader + 0x300; ++a)
        put(flash, a, quint8(nextRandom(state)));
}

int bootloaderGeneration(const QByteArray &flash)
{
    if (at(flash, BootHeader) != 'T' || at(flash, BootHeader + 1) != 'P' || at(flash, BootHeader + 2) != 'X'
        || at(flash, BootHeader + 3) != 'B')
        return 0;
    const int g = at(flash, BootHeader + 4);
    return (g == 1 || g == 2) ? g : 0;
}

// Returns the start value 0xFFFF when the range is empty or begins outside the image.
quint16 rangeChecksum(const QByteArray &flash, quint32 start, quint32 end)
{
    quint16 crc = 0xFFFF;
    const int from = index(start);
    if (end <= start || from < 0 || from >= flash.size())
        return crc;
    const int length = int(end - start);
    WordCRC16(reinterpret_cast<const quint8 *>(flash.constData()) + from, flash.size() - from, length, crc);
    return crc;
}

// The range reaches into the settings area and takes in its first 448 bytes, so changing those
// settings changes this checksum. The address byte at 0xBFFF has no influence on it.
quint16 gen1Checksum(const QByteArray &flash) { return rangeChecksum(flash, AppBase, Gen1ChecksumEnd); }

quint16 infoChecksum(const QByteArray &flash, quint32 start, quint32 end)
{
    const int from = index(start);
    // Unlike in rangeChecksum(), the whole range has to lie inside the image; otherwise the result
    // is the sum over no bytes.
    if (end <= start || from < 0 || int(end - FlashBase) > flash.size())
        return RotateXorChecksum(nullptr, 0);
    return RotateXorChecksum(reinterpret_cast<const quint8 *>(flash.constData()) + from, int(end - start));
}

void writeInfoBlock(QByteArray &flash)
{
    for (int i = 0; i < InfoBlockLength; ++i)
        put(flash, InfoBlock + quint32(i), 0);
    // The sum covers addresses from AppBase up, above this block, so writing the block does not
    // change its own checksum.
    const quint16 crc = infoChecksum(flash, AppBase, Gen2ChecksumEnd);
    const quint8 block[] = {0x5A, quint8(AppBase >> 8), quint8(AppBase), quint8(Gen2ChecksumEnd >> 8),
                            quint8(Gen2ChecksumEnd), 0, quint8(crc >> 8), quint8(crc)};
    for (int i = 0; i < int(sizeof block); ++i)
        put(flash, InfoBlock + quint32(i), block[i]);
}

bool infoBlockValid(const QByteArray &flash)
{
    const quint32 start = quint32(at(flash, InfoBlock + 1)) << 8 | at(flash, InfoBlock + 2);
    const quint32 end = quint32(at(flash, InfoBlock + 3)) << 8 | at(flash, InfoBlock + 4);
    const quint16 stored = quint16(at(flash, InfoBlock + 6) << 8 | at(flash, InfoBlock + 7));
    // Tested before the sum is taken, because infoChecksum() also returns a value for a range it
    // cannot read. A cleared block has start 0, which is below AppBase, and fails here.
    if (start < AppBase || end > FlashBase + FlashSize || end <= start)
        return false;
    return infoChecksum(flash, start, end) == stored;
}

bool applicationPresent(const QByteArray &flash)
{
    return at(flash, AppHeader) == 'T' && at(flash, AppHeader + 1) == 'P' && at(flash, AppHeader + 2) == 'X'
        && at(flash, AppHeader + 3) == 'A';
}

Identity identity(const QByteArray &flash)
{
    Identity id;
    if (!applicationPresent(flash))
        return id;
    id.g100 = at(flash, AppHeader + 4) == 1;
    id.product = at(flash, AppHeader + 5) << 8 | at(flash, AppHeader + 6);
    id.project = at(flash, AppHeader + 7) << 8 | at(flash, AppHeader + 8);
    id.major = at(flash, AppHeader + 9);
    id.minor = at(flash, AppHeader + 10);
    return id;
}

quint8 i2cAddress(const QByteArray &flash, quint8 fallback)
{
    const quint8 a = at(flash, AddressByte);
    // 0x08 to 0x77 are the 7-bit addresses that I2C leaves open for devices; a 0 from cleared
    // flash therefore selects the fallback.
    return (a >= 0x08 && a <= 0x77) ? a : fallback;
}

QByteArray buildFlash(const SimControllerMap &map, const ImageRecipe &recipe)
{
    QByteArray flash(FlashSize, '\0');
    const quint8 header[] = {'T', 'P', 'X', 'A', quint8(recipe.g100 ? 1 : 0), quint8(recipe.product >> 8),
                             quint8(recipe.product), quint8(recipe.project >> 8), quint8(recipe.project),
                             quint8(recipe.major), quint8(recipe.minor)};
    for (int i = 0; i < int(sizeof header); ++i)
        put(flash, AppHeader + quint32(i), header[i]);

    const QByteArray defaults = defaultRegisters(map, recipe);
    for (int i = 0; i < defaults.size(); ++i)
        put(flash, DefaultsBlock + quint32(i), quint8(defaults.at(i)));

    // Filler code, different for every product, project and version.
    quint32 state = 0x1234567u ^ quint32(recipe.product << 24 | recipe.project << 16 | recipe.major << 8 | recipe.minor);
    // Zero would lock nextRandom() at zero and leave the code area blank.
    if (state == 0)
        state = 1;
    // The code length depends on the product: for 40 it ends at 0x8700 + 0x1C00 + 640 = 0xA580.
    // The loop's second limit keeps a large product number from running into the settings.
    const quint32 codeEnd = CodeStart + 0x1C00 + quint32(recipe.product) * 16;
    for (quint32 a = CodeStart; a < codeEnd && a < SettingsArea; ++a)
        put(flash, a, quint8(nextRandom(state)));

    if (map.loaded()) {
        const int offset = map.atiCAdjustStart - map.systemControl0;
        for (int k = 0; k < SettingsLength && offset + k < defaults.size(); ++k)
            put(flash, SettingsArea + quint32(k), quint8(defaults.at(offset + k)));
    }
    put(flash, AddressByte, recipe.i2cAddress);

    writeBootloader(flash, recipe.bootloaderGeneration);
    if (recipe.bootloaderGeneration == 2) {
        writeInfoBlock(flash);
    } else if (recipe.bootloaderGeneration == 1) {
        const quint16 crc = gen1Checksum(flash);
        put(flash, StoredChecksum, quint8(crc >> 8));
        put(flash, StoredChecksum + 1, quint8(crc));
    }
    return flash;
}

namespace {

void appendRecord(QByteArray &out, quint32 address, const QByteArray &flash, int length)
{
    quint8 data[16] = {};
    for (int i = 0; i < length && i < 16; ++i)
        data[i] = at(flash, address + quint32(i));
    out += IntelHexRecord(quint16(address), 0x00, data, qMin(length, 16)) + "\r\n";
}

// Cuts the range into records of 16 bytes with a shorter last one: the 507 settings bytes become
// 31 full records and one of 11. With skipZero, a gap in the addresses stands for zeros.
void appendRange(QByteArray &out, const QByteArray &flash, quint32 from, quint32 to, bool skipZero)
{
    for (quint32 a = from; a < to; a += 16) {
        const int length = int(qMin<quint32>(16, to - a));
        bool zero = true;
        for (int i = 0; i < length && zero; ++i)
            zero = at(flash, a + quint32(i)) == 0;
        if (!(skipZero && zero))
            appendRecord(out, a, flash, length);
    }
}

} // namespace

QByteArray intelHex(const QByteArray &flash, bool bootloaderForm)
{
    QByteArray out;
    if (bootloaderForm) {
        bool info = false;
        // One nonzero byte is enough. The first-generation checksum at 0x83FA lies in the same 64
        // bytes, so a nonzero one gets this block written as well.
        for (int i = 0; i < InfoBlockLength && !info; ++i)
            info = at(flash, InfoBlock + quint32(i)) != 0;
        if (info)
            appendRange(out, flash, InfoBlock, AppBase, false);
    } else {
        appendRange(out, flash, FlashBase, AppBase, false);
    }
    appendRange(out, flash, AppBase, SettingsArea, true);
    appendRange(out, flash, SettingsArea, SettingsArea + SettingsLength, false);
    appendRange(out, flash, SettingsArea + SettingsLength, AddressByte, false);
    appendRecord(out, AddressByte, flash, 1);
    out += IntelHexEndRecord() + "\r\n";
    return out;
}

QList<ShippedImage> shippedImages()
{
    // g100 and the I2C address keep their ImageRecipe defaults. The bl flag changes just the HEX
    // form, so a _BL and _FL pair with the same numbers comes from identical flash.
    auto image = [](const char *name, int product, int project, int major, int minor, bool bl,
                    Defaults defaults = Defaults::Standard) {
        ShippedImage s;
        s.fileName = QString::fromLatin1(name);
        s.recipe.product = product;
        s.recipe.project = project;
        s.recipe.major = major;
        s.recipe.minor = minor;
        s.recipe.bootloaderGeneration = 2;
        s.recipe.defaults = defaults;
        s.bootloaderForm = bl;
        return s;
    };
    return {
        image("TPX710_G200_Trackpad_40_15_2_2_BL.hex", 40, 15, 2, 2, true),
        image("TPX705_G200_Trackpad_52_15_2_2_BL.hex", 52, 15, 2, 2, true),
        image("TPX722_G200_Trackpad_58_15_2_2_BL.hex", 58, 15, 2, 2, true),
        image("TPX710_G200_Trackpad_40_15_2_2_FL.hex", 40, 15, 2, 2, false),
        image("TPX705_G200_Trackpad_52_15_2_2_FL.hex", 52, 15, 2, 2, false),
        image("TPX722_G200_Trackpad_58_15_2_2_FL.hex", 58, 15, 2, 2, false),
        image("TPX710_40_15_1_0_PD80 Defaults_BL.hex", 40, 15, 1, 0, true, Defaults::PD80),
        image("TPX722_58_15_1_0_PDS20 Defaults_BL.hex", 58, 15, 1, 0, true, Defaults::PDS20),
        image("TPX722_G200_58_17_0_2_Marlowe_FL.hex", 58, 17, 0, 2, false),
        image("TPX722_G200_58_17_0_2_Marlowe_BL.hex", 58, 17, 0, 2, true),
        image("TPX722_G200_58_18_0_1_Ostrum TP_FL.hex", 58, 18, 0, 1, false),
        image("TPX722_G200_58_18_0_1_Ostrum TP_BL.hex", 58, 18, 0, 1, true),
    };
}

} // namespace SimFirmware
