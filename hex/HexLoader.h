#pragma once
// Reads a firmware file in Intel HEX text form into a TFirmwareImage and judges whether
// it suits the programming path. Every failure leaves one message line in Errors;
// the images keep what was filled up to the failing line.

#include "FirmwareImage.h"

#include <QString>
#include <QStringList>

class QIODevice;

class THexLoader
{
public:
    explicit THexLoader(TFirmwareImage &image);

    TFirmwareImage &Image;

    QString FFileName;

    // Address change asked for by the user (7-bit I2C address), and whether it landed
    // in the image.
    bool FAddressChange = false;
    quint8 FAddress = 0x74;
    bool FAddressChanged = false;

    // Parser state of the last read.
    int FBytesLength = 0;
    bool FValidLine = false;
    bool FValidFile = true;
    bool FV2File = false;          // the file carries an information block
    bool FValidFlashFile = false;  // SWIM: a record starts at 0x8000..0x83BF
    bool FProgramData = false;     // some data went into ProgramImage

    // Error lines of the last read, in order (normally one).
    QStringList Errors;
    // "File CRC : 0x...." after an accepted file check of a file with an information
    // block; empty otherwise.
    QString FileCrcLine;

    // Reads FFileName into the images (not cleared first) and judges it for the mode.
    // In SWIM mode an asked-for address change is applied by the record ending at 0xBFFF.
    bool ParseFile(THexCheckMode mode);
    bool ParseDevice(QIODevice &device, THexCheckMode mode);

    // Bootloader mode, after the file was read: the address byte at 0xBFFF takes FAddress.
    void SubstituteAddress(THexCheckMode mode);

    // File check when the user picks a file: cleared images, read, and in bootloader
    // mode the checksum line of the range the information block names.
    bool CheckFile(const QString &fileName, THexCheckMode mode);

    // Everything a programming run needs before its thread starts: clear the images,
    // default option bytes, lengths, read, address substitution, host checksums.
    bool LoadForRun(THexCheckMode mode, bool targetIsTPX);

    // Generation the accepted file asks for in hmBootloaderAuto: an information block
    // means second generation.
    bool FileIsSecondGeneration() const { return FV2File; }

private:
    enum LineResult { lrInvalid, lrData, lrEnd };

    LineResult InterpretLine(const QByteArray &line, THexCheckMode mode);
    void ResetState();
    bool Fail(const QString &text);
};

// Message texts of the loader.
namespace HexText {
inline const QString LoadError = QStringLiteral("Error loading HEX file!");
inline const QString InvalidForBootloader = QStringLiteral("Invalid HEX file for bootloader!");
inline const QString NotCompatible = QStringLiteral("HEX file not compatible with this version of the Bootloader!");
inline const QString InvalidForFlash = QStringLiteral("Invalid HEX file for flash programming!");
inline const QString AddressNotChanged = QStringLiteral(
    "Device address could not be changed! This version of the firmware does not support this function.");
}
