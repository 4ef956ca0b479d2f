// Firmware images of the simulated controller: the flash layout the
// simulator runs from, the defaults it carries, and Intel HEX output.
//
// Flash (0x8000..0xBFFF, byte i of an image is address 0x8000 + i):
//   0x8000  bootloader header "TPXB", generation, version major, minor; code to 0x83BF
//   0x83C0  information block (second generation): [1..2] start, [3..4] end,
//           [6..7] RotateXorChecksum of the application from start up to end
//           (exclusive), the same sum the host shows for that range
//   0x83FA  stored application checksum (first generation), high byte first
//   0x8400  application header "TPXA", layout (0 current, 1 old G100),
//           product (2, high first), project (2), major, minor
//   0x8420  default register image: 676 bytes from adr_SystemControl0
//   0x8700  application code (filler)
//   0xBE00  settings area: 507 bytes mirroring the registers from adr_ATICAdjustStart
//   0xBFFF  7-bit I2C address of the application
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

class SimControllerMap;

namespace SimFirmware {

constexpr quint32 FlashBase = 0x8000;
constexpr int FlashSize = 0x4000;
constexpr quint32 BootHeader = 0x8000;
constexpr quint32 InfoBlock = 0x83C0;
constexpr int InfoBlockLength = 64;
constexpr quint32 StoredChecksum = 0x83FA;
constexpr quint32 AppBase = 0x8400;
constexpr quint32 AppHeader = 0x8400;
constexpr quint32 DefaultsBlock = 0x8420;
constexpr quint32 CodeStart = 0x8700;
constexpr quint32 SettingsArea = 0xBE00;
constexpr int SettingsLength = 507;
constexpr quint32 AddressByte = 0xBFFF;
constexpr quint32 Gen1ChecksumEnd = 0xBFC0;   // exclusive
constexpr quint32 Gen2ChecksumEnd = 0xBE00;   // exclusive: settings stay outside

enum class Defaults { Standard, PD80, PDS20 };

struct Identity {
    int product = 0;
    int project = 0;
    int major = 0;
    int minor = 0;
    bool g100 = false;
};

struct ImageRecipe {
    int product = 40;
    int project = 15;
    int major = 2;
    int minor = 2;
    bool g100 = false;
    int bootloaderGeneration = 2;   // 0 none, 1, 2
    quint8 i2cAddress = 0x74;
    Defaults defaults = Defaults::Standard;
};

struct ShippedImage {
    QString fileName;
    ImageRecipe recipe;
    bool bootloaderForm = true;     // true "_BL" (application only), false "_FL" (whole flash)
};

int productForModel(const QString &model);     // 40, 52, 58; 0 when unknown
int defaultProject(int product);               // 15
bool isMarlowe(int product, int project);      // gesture encoding of that variant

// The 676 register bytes from adr_SystemControl0 that the firmware starts with.
QByteArray defaultRegisters(const SimControllerMap &map, const ImageRecipe &recipe);

// A whole flash image (FlashSize bytes) for the recipe; map may be unloaded
// (then the register defaults are zero).
QByteArray buildFlash(const SimControllerMap &map, const ImageRecipe &recipe);

// Bootloader area only: header and code of that generation (0 clears it).
void writeBootloader(QByteArray &flash, int generation);
int bootloaderGeneration(const QByteArray &flash);
void bootloaderVersion(int generation, quint8 *major, quint8 *minor);

// Checksums as the two bootloader generations compute them: the first keeps WordCRC16 of
// 0x8400..0xBFBF, the second RotateXorChecksum of the range its information block names.
quint16 gen1Checksum(const QByteArray &flash);
quint16 rangeChecksum(const QByteArray &flash, quint32 start, quint32 end);  // WordCRC16
quint16 infoChecksum(const QByteArray &flash, quint32 start, quint32 end);   // RotateXorChecksum
void writeInfoBlock(QByteArray &flash);        // start 0x8400, end 0xBE00, checksum
bool infoBlockValid(const QByteArray &flash);  // stored checksum matches the flash

bool applicationPresent(const QByteArray &flash);
Identity identity(const QByteArray &flash);
quint8 i2cAddress(const QByteArray &flash, quint8 fallback);

// Intel HEX text of the image: "_BL" form = information block (when the
// image has one) and 0x8400..0xBFFF; "_FL" form = 0x8000..0xBFFF. All-zero
// code records are left out; the settings area, 0xBFFB..0xBFFE and the
// one-byte address record are always written.
QByteArray intelHex(const QByteArray &flash, bool bootloaderForm);

QList<ShippedImage> shippedImages();

} // namespace SimFirmware
