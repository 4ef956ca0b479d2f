#pragma once
// Settings into a firmware image: the export address check, the proposed output name and
// how a typed name is reworked, the line-by-line merge of the settings block into an Intel
// HEX image (settings area, I2C address byte, fresh record checksums), the read-back check
// of the result with the programming tool's own loader, and the atomic write. THexExporter
// runs "Export Hex" and its follow-ups for a session, and the merge of a firmware update
// that keeps the controller's settings. Widget-free.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

struct TFirmwareFiles;
class TRegisterAddressTable;
class TTuningSession;
struct TVersionDecision;

namespace HexExport {

constexpr int SettingsStart = 0xBE00;
constexpr int SettingsLast = 0xBFFA; // inclusive
constexpr int SettingsLength = SettingsLast - SettingsStart + 1; // 507
constexpr int AddressByte = 0xBFFF;
constexpr int DefaultAddress = 0x74;

enum TExportType { etBootloader = 0, etFlash = 1 };

// Two hex digits naming a 7-bit address the controller can have (0x08..0x77).
bool ValidAddress(const QString &text, int *value = nullptr);

// "TPX710_G200_40_15_2_2_Settings_V1.3_BL" and its variants.
QString ProposedName(const TVersionDecision &version, bool customInput, bool appendNumber, int major, int minor,
                     TExportType type);

// Whether a file name ends in an extension the engineer typed (".txt", ".HEX"), as opposed to
// a name without one whose last point belongs to a version part ("Line4_V1.2").
bool HasExtension(const QString &fileName);

// The path the engineer chose, with the default extension ".hex" when it has none, and, when
// it is not the proposed name and numbering is asked for, with its version part ("_V1.2")
// replaced by the export numbers before its extension ("mine.txt" -> "mine_V1.4.txt").
QString ReworkName(const QString &chosen, const QString &proposed, bool appendNumber, int major, int minor);

// The shipped image for the identified controller and the export type.
QString ShippedInput(const TVersionDecision &version, const TFirmwareFiles &files, TExportType type);

// The merged image of a firmware update that keeps the settings, in the per-user folder.
QString CombineFile(const QString &inputFile);

// The 507 bytes of the settings area from a settings image of `length` bytes starting at
// adr_SystemControl0; empty when the area does not lie inside the image.
QByteArray SettingsArea(const quint8 *image, int length, const TRegisterAddressTable &adr);

// One line of the input transformed: settings-area bytes from `area`, the byte at 0xBFFF
// set to `address` (negative: left alone), checksum recomputed; what follows the record's
// checksum on the line (a "CRC#" marker, say) is kept. Anything that is not a well-formed
// record, and every record touching neither, is returned unchanged.
QByteArray TransformLine(const QByteArray &line, const QByteArray &area, int address);

// The whole input merged: every line but the last transformed, each line ended by CR LF.
QByteArray Merge(const QByteArray &input, const QByteArray &area, int address);

// Reads the input and the merged text with the programming tool's loader (in the export
// type's form, else in the other one, the same for both) and checks that the merged image
// holds `area` in the settings area and, when asked for, `address` at 0xBFFF, and that
// everything else the tool loads from it (program, EEPROM, information block, option bytes)
// is exactly what it loads from the input. False with a reason in *error.
bool CheckReadBack(const QByteArray &input, const QByteArray &hex, const QByteArray &area, int address,
                   TExportType type, QString *error);

// Input read, merged, checked and written to output atomically (the old output stays
// whole on any failure). False with a reason in *error.
bool WriteMerged(const QString &input, const QString &output, const QByteArray &area, int address,
                 TExportType type, QString *error);

// The settings block as text: a header line "Address", TAB, "Data", then one line per
// register ("0x0500", TAB, "0x1F"), CR LF line ends.
QByteArray RegisterListing(const quint8 *image, int length, quint16 firstAddress);

} // namespace HexExport

namespace HexExportText {
inline const QString InvalidAddress = QStringLiteral("Invalid address entered!");
inline const QString ReadFailed = QStringLiteral("Unable to read from device!");
inline const QString Successful = QStringLiteral("Hex file export successful");
inline const QString StatusSuccessful = QStringLiteral("Hex Export successful");
inline const QString ErrorOccurred = QStringLiteral("Error occurred!");
inline const QString OpenLocation =
    QStringLiteral("Export was successful.\n\nDo you want to open the file location?");
inline const QString ProgramDevice =
    QStringLiteral("Export was successful.\n\nDo you want to program the connnected device with these settings?");
inline const QString UpdatingFirmware = QStringLiteral("Updating Firmware...");
inline const QString NonVolExported = QStringLiteral("Non-volatile settings exported");
inline QString ReplaceFile(const QString &name)
{
    return QStringLiteral("Are you sure you want to replace the file ") + name + QStringLiteral("?");
}
} // namespace HexExportText

// "Export Hex" of the settings window and the merge of an update, for one session.
class THexExporter : public QObject
{
    Q_OBJECT
public:
    explicit THexExporter(TTuningSession &session, QObject *parent = nullptr);

    // ---- The "Export Hex File" controls ----
    QString AddressText = QStringLiteral("74");
    HexExport::TExportType ExportType = HexExport::etBootloader;
    int ExportMajor = 0;
    int ExportMinor = 0;
    bool AppendNumber = true;
    bool CustomInput = false;
    // Shows a file in the desktop's file manager ("Flash" follow-up); tests record it instead.
    std::function<void(const QString &path)> ShowFileLocation;

    enum TClickResult { crInvalidAddress, crCancelled, crReadStarted, crReadFailed };
    // Address check, input and output chosen, then the full read with the export pending.
    TClickResult ExportHexClick();

    // When the full read has completed: merge, write, follow-up. Combine mode when the
    // read was asked for by a firmware update that keeps the settings. True when the export
    // finished or the engineer declined to replace the file.
    bool ExportAllNonVolHex(bool combine);

    // "Export All Non-Volatile": asks for a text file, then the full read with the text
    // export pending. False when cancelled or the read could not start.
    bool ExportAllNonVolClick();
    // When that read has completed: the block written as a register listing.
    bool ExportAllNonVolText();

    // The files of the last export (for the engineer and tests).
    QString CustomInputFile() const { return m_customFile; }
    QString OutputFile() const { return m_outputFile; }
    QString ProposedName() const { return m_proposed; }

signals:
    // The settings window's status and error lines are hidden before the read.
    void hideStatus();
    void statusText(const QString &text);
    // The controller was given a new address by an exported image.
    void addressChanged(const QString &text);

private:
    bool fail(const QString &reason, bool combine);
    void putVersionBack();
    void followUp(bool combine);
    void programDevice(bool combine);

    TTuningSession &m_session;
    QString m_customFile;
    QString m_outputFile;
    QString m_proposed;
    QString m_textFile;
    quint8 m_savedVersion[2] = {0, 0};
    int m_versionIndex = -1;
};
