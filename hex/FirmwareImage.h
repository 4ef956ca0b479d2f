#pragma once
// The memory images a programming run writes into the controller, as plain data.
// The GUI thread fills them before a run; the programming thread only reads them
// (apart from OptionImage byte 0 and the device checksums, which belong to the run).

#include "KvnTypes.h"

#include <QString>
#include <QtGlobal>

// Target address layout.
constexpr int SwimProgramBase = 0x8000;        // SWIM: ProgramImage[i] is 0x8000 + i
constexpr int BootProgramBase = 0x8400;        // bootloader: ProgramImage[i] is 0x8400 + i
constexpr int BootloaderCodeStart = 0x8000;    // 0x8000..0x83BF: the bootloader's own code
constexpr int BootInfoBlockStart = 0x83C0;     // 0x83C0..0x83FF: information block
constexpr int BootInfoBlockSize = 64;
constexpr int EepromBase = 0x4000;
constexpr int OptionBase = 0x4800;
constexpr int OptionByteCount = 9;
constexpr int AddressByteTarget = 0xBFFF;      // application I2C address byte

// ProgramLength by mode and target.
constexpr int ProgramLengthSTM8 = 0x2000;
constexpr int ProgramLengthTPX = 0x4000;
constexpr int ProgramLengthBootloader = 0x3C00;
// The first-generation bootloader leaves the last 64 bytes of the application out.
constexpr int BootloaderV1ChecksumLength = 0x3BC0;
constexpr int EepromProgramLength = 640;

// How a file is read and judged.
enum THexCheckMode {
    hmSwim,           // SWIM programming
    hmBootloaderV1,   // first-generation bootloader: the file must not carry an information block
    hmBootloaderV2,   // second-generation bootloader: the file must carry one
    hmBootloaderAuto  // bootloader of unknown generation: the file's information block decides
};

inline bool IsBootloaderMode(THexCheckMode mode) { return mode != hmSwim; }

// The check mode for a file picked in the window: a bootloader already found decides the
// generation; before that the file itself does.
THexCheckMode CheckModeFor(bool bootloaderMode, bool bootloaderFound, bool bootloaderV2);

class TFirmwareImage
{
public:
    TFirmwareImage();

    TKvnByteArray ProgramImage;
    TKvnByteArray EepromImage;
    TKvnByteArray BootInfoBlock;   // first 64 bytes used
    TKvnByteArray OptionImage;     // first 9 bytes used

    bool OptionsPresent = false;
    quint8 OptionCount = 0;
    int OptionAddress = 0;

    int ProgramLength = ProgramLengthTPX;
    int EepromLength = EepromProgramLength;
    quint16 ProgramChecksum = 0;
    quint16 EepromChecksum = 0;

    // All four images to 0x00, as before every programming run.
    void Clear();
    // Default option bytes, marked present (start of every programming run).
    void ResetOptions();
    // ProgramLength for the mode and, in SWIM mode, the identified target.
    void SetLengths(THexCheckMode mode, bool targetIsTPX);

    // Host checksums of a run. SWIM: program (and for an STM8S103K3 the EEPROM);
    // first generation: program over 0x3BC0 bytes; second generation: none.
    // On failure errorText holds the message line.
    bool ComputeChecksums(THexCheckMode mode, bool targetIsTPX, QString &errorText);

    // Range described by the information block: start (bytes 1..2), end (bytes 3..4).
    int InfoStartAddress() const;
    int InfoEndAddress() const;
    // RotateXorChecksum over the range the information block names. False when that
    // range does not lie inside ProgramImage.
    bool InfoRangeChecksum(quint16 &checksum) const;
};
