/*
 * Builds a firmware HEX file that carries the settings read from the connected device, and a text
 * listing of the registers read. An export runs in two halves: a click method asks for the files,
 * sets a flag on the session's run and starts a long read, and a second method works on the bytes
 * in FAllNonVol once that block is complete. For HEX output, the settings area is cut out of the
 * block, merged into an input image record by record, loaded back for comparison and only then
 * written. Names, version bytes and the output path pass between the halves in members of
 * THexExporter.
 */
#include "HexExport.h"

#include "AppPaths.h"
#include "Dialogs.h"
#include "FileManager.h"
#include "FirmwareImage.h"
#include "HexLoader.h"
#include "RegisterAddresses.h"
#include "TuningSession.h"
#include "VersionCheck.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

// Larger than any image of a 16 KB part many times over; anything bigger is not ours.
constexpr qint64 MaxInputSize = 16 * 1024 * 1024;

const QString HexFilter = QStringLiteral("Hex Files (*.hex)");

// The byte at character position pos, or -1 when the two characters are not hex digits.
int hexByte(const QByteArray &line, int pos)
{
    // The length test comes first, so a position past the end of a short line gives -1 instead of
    // an out-of-range access. The uchar cast is needed because isxdigit is undefined for negative
    // char values, which bytes above 0x7F can be.
    if (pos + 1 >= line.size() || !std::isxdigit(uchar(line[pos])) || !std::isxdigit(uchar(line[pos + 1])))
        return -1;
    return line.mid(pos, 2).toInt(nullptr, 16);
}

// Writes exactly two upper-case digits and masks off everything above the low eight bits, so
// callers may pass a wider value: 0x1A5 is written as A5.
void appendHex(QByteArray &out, int value)
{
    static const char digits[] = "0123456789ABCDEF";
    out.append(digits[(value >> 4) & 0xF]);
    out.append(digits[value & 0xF]);
}

QString numbered(int major, int minor)
{
    return QStringLiteral("_V%1.%2").arg(major).arg(minor);
}

} // namespace

// ---- Names and inputs ----

bool HexExport::ValidAddress(const QString &text, int *value)
{
    // The text is read as hexadecimal with or without a 0x prefix, so "74" means 0x74. Accepted
    // are 0x08 to 0x77, the 7-bit I²C addresses outside the reserved ranges. The output value is
    // written only on success, so a caller's preset default survives a rejected text.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 16);
    if (text.trimmed().isEmpty() || !ok || v < 0x08 || v >= 0x78)
        return false;
    if (value)
        *value = v;
    return true;
}

QString HexExport::ProposedName(const TVersionDecision &version, bool customInput, bool appendNumber, int major,
                                int minor, TExportType type)
{
    // The first flag that is set wins, in the same order for these two as in ShippedInput. With
    // shipped input, version 1.3 and the bootloader type, the name ends in "_Settings_V1.3_BL";
    // with custom input it ends in "Custom_Settings_V1.3", without a type suffix.
    QString name = version.TPX710 ? QStringLiteral("TPX710_G200_")
                   : version.TPX705 ? QStringLiteral("TPX705_G200_")
                                    : QStringLiteral("TPX722_G200_");
    if (customInput)
        name += QStringLiteral("Custom_Settings");
    else
        name += QStringLiteral("%1_15_2_2_Settings").arg(version.ProductNumber);
    if (appendNumber)
        name += numbered(major, minor);
    if (!customInput)
        name += type == etFlash ? QStringLiteral("_FL") : QStringLiteral("_BL");
    return name;
}

bool HexExport::HasExtension(const QString &fileName)
{
    // "1.3" of a version part or "3_BL" of a proposed name typed without its extension is
    // no extension: one is letters and digits, at least one letter, after the last point.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A point at the very start does not begin an extension, nor does one with nothing after it or
    // with more than eight characters after it.
    if (dot <= 0 || dot + 1 >= fileName.size() || fileName.size() - dot - 1 > 8)
        return false;
    bool letter = false;
    for (const QChar c : QStringView(fileName).mid(dot + 1)) {
        if (c.unicode() > 0x7F || !c.isLetterOrNumber())
            return false;
        letter = letter || c.isLetter();
    }
    return letter;
}

QString HexExport::ReworkName(const QString &chosen, const QString &proposed, bool appendNumber, int major, int minor)
{
    QFileInfo info(chosen);
    QString name = info.fileName();
    // The save dialog's default extension, for a name typed without one; a typed extension
    // (".txt") stays.
    if (!HasExtension(name))
        name += QStringLiteral(".hex");
    // A name left as proposed already contains the number. Reworking it would cut at "_V" and so
    // lose the "_FL" or "_BL" that follows the number.
    const bool asProposed = name == proposed + QStringLiteral(".hex") || name == proposed + QStringLiteral(".HEX")
                            || name == proposed + QStringLiteral(".Hex");
    if (appendNumber && !asProposed) {
        // From here the name is known to contain a point, since ".hex" was added where no
        // extension was found. Cutting at the last point keeps the one inside the number:
        // "Foo_V1.2.hex" splits into "Foo_V1.2" and ".hex", is cut to "Foo", and with 3.4 becomes
        // "Foo_V3.4.hex".
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        const QString extension = name.mid(dot);
        QString base = name.left(dot);
        int cut = base.indexOf(QLatin1String("_V"));
        if (cut < 0)
            cut = base.indexOf(QLatin1String("_v"));
        if (cut >= 0)
            base.truncate(cut);
        name = base + numbered(major, minor) + extension;
    }
    return info.dir().filePath(name);
}

QString HexExport::ShippedInput(const TVersionDecision &version, const TFirmwareFiles &files, TExportType type)
{
    // The flags are tested in a fixed order and the first one set decides; with none set, the last
    // pair is the fallback.
    const bool flash = type == etFlash;
    if (version.TPX710)
        return flash ? files.TPX710FL : files.TPX710BL;
    if (version.TPX705)
        return flash ? files.TPX705FL : files.TPX705BL;
    if (version.Proj_Marlowe)
        return flash ? files.MarloweFL : files.MarloweBL;
    if (version.Proj_Ostrum)
        return flash ? files.OstrumFL : files.OstrumBL;
    return flash ? files.TPX722FL : files.TPX722BL;
}

QString HexExport::CombineFile(const QString &inputFile)
{
    // The suffix is added to the full file name, extension included: "update.hex" gives
    // "update.hex-Temp.hex". The same input therefore gives the same path each time, and a later
    // update replaces the earlier file.
    return AppPaths::guiDataFolder() + QFileInfo(inputFile).fileName() + QStringLiteral("-Temp.hex");
}

QByteArray HexExport::SettingsArea(const quint8 *image, int length, const TRegisterAddressTable &adr)
{
    // The image starts at the register adr_SystemControl0, so an address becomes an index by
    // subtracting it: with a start of 0x100, register 0x120 is at index 0x20. An empty result
    // means that the area is unknown or does not fit in the image, and callers must treat it as a
    // failure.
    const int first = int(adr.adr_ATICAdjustStart) - int(adr.adr_SystemControl0);
    if (adr.adr_ATICAdjustStart == TRegisterAddressTable::InvalidAddress || first < 0 || first + SettingsLength > length)
        return {};
    return QByteArray(reinterpret_cast<const char *>(image) + first, SettingsLength);
}

// ---- Merge ----

QByteArray HexExport::TransformLine(const QByteArray &line, const QByteArray &area, int address)
{
    // Returns the line unchanged whenever it is not a complete record or touches none of the bytes
    // to replace. An area of the wrong size also changes nothing, which keeps the indexing into it
    // below within bounds.
    if (line.isEmpty() || line[0] != ':' || area.size() != SettingsLength)
        return line;
    const int n = hexByte(line, 1);
    const int hi = hexByte(line, 3);
    const int lo = hexByte(line, 5);
    const int type = hexByte(line, 7);
    // A record has nine characters before its data (colon, count, address, type), two per data
    // byte and two for the checksum. A count of zero carries no data to replace, so such a record
    // passes through.
    if (n <= 0 || hi < 0 || lo < 0 || type < 0 || line.size() < 9 + 2 * n + 2)
        return line;
    const int a = hi * 256 + lo;
    const int e = a + n - 1;
    // Both ranges include their ends, and an overlap of one byte is enough. A negative address
    // means that the address byte is to stay as the input has it.
    const bool inArea = a <= SettingsLast && e >= SettingsStart;
    const bool atAddress = address >= 0 && a <= AddressByte && e >= AddressByte;
    if (!inArea && !atAddress)
        return line;

    QByteArray out = line.left(9);
    int sum = n + hi + lo + type;
    // A record may straddle the edge of the area, so each byte is decided on its own. For a
    // 16-byte record starting four bytes before SettingsStart, i = 0 to 3 copy the input digits
    // and i = 4 takes area[0]. The sum follows the values written, not those replaced.
    for (int i = 0; i < n; ++i) {
        const int at = a + i;
        int value;
        if (at >= SettingsStart && at <= SettingsLast) {
            value = quint8(area[at - SettingsStart]);
            appendHex(out, value);
        } else if (at == AddressByte && address >= 0) {
            value = address & 0xFF;
            appendHex(out, value);
        } else {
            value = hexByte(line, 9 + 2 * i);
            // Bad digits in the data give up the whole record and return the original, so a
            // half-changed line is never produced.
            if (value < 0)
                return line;
            out.append(line.mid(9 + 2 * i, 2));
        }
        sum += value;
    }
    // The checksum makes all bytes of the record add up to zero modulo 256. For count 02, address
    // 0010, type 00 and data AB CD, the sum is 0x18A and the checksum 0x76.
    appendHex(out, (-sum) & 0xFF);
    // Whatever follows the record on its line stays, above all a "CRC#" end marker: the
    // loader stops at that line, and so it must in the output.
    out += line.mid(9 + 2 * n + 2);
    return out;
}

QByteArray HexExport::Merge(const QByteArray &input, const QByteArray &area, int address)
{
    // Splitting at the line feed and dropping a carriage return accepts both kinds of line end,
    // while the output uses CR LF throughout. An empty input gives an empty output.
    QList<QByteArray> lines = input.split('\n');
    // A line end after the last line does not make another line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QByteArray out;
    // The extra eighth leaves room for the carriage returns added when the input has bare line
    // feeds.
    out.reserve(input.size() + input.size() / 8);
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        // The last line, normally the end record, is copied as it is.
        out += i + 1 < lines.size() ? TransformLine(line, area, address) : line;
        out += "\r\n";
    }
    return out;
}

namespace {

// The images the programming tool loads from a HEX text in one mode.
struct TLoaded
{
    // Held through a pointer so that returning or assigning a TLoaded moves the pointer instead of
    // copying the image buffers.
    std::unique_ptr<TFirmwareImage> Image = std::make_unique<TFirmwareImage>();
    bool Ok = false;
    bool V2 = false;
    QString Error;
};

TLoaded LoadText(const QByteArray &hex, THexCheckMode mode)
{
    TLoaded loaded;
    // Both texts are loaded into images cleared in the same way, so bytes that neither text
    // mentions cannot cause a difference in the comparison.
    loaded.Image->Clear();
    THexLoader loader(*loaded.Image);
    QByteArray copy = hex;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    loaded.Ok = loader.ParseDevice(buffer, mode);
    loaded.V2 = loader.FV2File;
    loaded.Error = loader.Errors.value(0, HexText::LoadError);
    return loaded;
}

// Both arrays must hold at least `length` bytes; nothing here checks it.
bool SameBytes(const TKvnByteArray &a, const TKvnByteArray &b, int length)
{
    return std::equal(a.begin(), a.begin() + length, b.begin());
}

} // namespace

bool HexExport::CheckReadBack(const QByteArray &input, const QByteArray &hex, const QByteArray &area, int address,
                              TExportType type, QString *error)
{
    // The type's form first; a custom image of the other form is still an image the
    // programming tool can take, in the other mode. The input decides the mode, and the
    // output must be read in that same mode.
    const THexCheckMode first = type == etFlash ? hmSwim : hmBootloaderAuto;
    // Only the input gets a second try. When it loads in neither mode, the error reported is the
    // one from the second.
    const THexCheckMode second = type == etFlash ? hmBootloaderAuto : hmSwim;
    THexCheckMode mode = first;
    TLoaded before = LoadText(input, first);
    if (!before.Ok) {
        mode = second;
        before = LoadText(input, second);
        if (!before.Ok) {
            *error = before.Error;
            return false;
        }
    }
    const TLoaded after = LoadText(hex, mode);
    if (!after.Ok) {
        *error = after.Error;
        return false;
    }

    // Program images are indexed from the base address of their mode, so a device address must
    // have this base subtracted before it is used as an index. The wrong base would compare
    // unrelated bytes.
    const int base = mode == hmSwim ? SwimProgramBase : BootProgramBase;
    const TFirmwareImage &got = *after.Image;
    const QByteArray gotArea(reinterpret_cast<const char *>(got.ProgramImage.data()) + (SettingsStart - base),
                             SettingsLength);
    if (gotArea != area) {
        *error = QStringLiteral("The exported image does not hold the device's settings.");
        return false;
    }
    if (address >= 0 && got.ProgramImage[AddressByte - base] != quint8(address)) {
        *error = QStringLiteral("The exported image does not hold the I²C address.");
        return false;
    }
    // Everything else the programming tool will load must be the input's, byte for byte:
    // the settings area and an asked-for address are the only changes an export makes.
    TFirmwareImage &expected = *before.Image;
    // The input's image is turned into the expected result by patching it directly, independently
    // of Merge. A mistake in the text handling therefore shows up as a difference.
    std::copy(area.begin(), area.end(), expected.ProgramImage.begin() + (SettingsStart - base));
    if (address >= 0)
        expected.ProgramImage[AddressByte - base] = quint8(address);
    const bool same = SameBytes(expected.ProgramImage, got.ProgramImage, KvnByteArraySize)
                      && SameBytes(expected.EepromImage, got.EepromImage, KvnByteArraySize)
                      && SameBytes(expected.BootInfoBlock, got.BootInfoBlock, BootInfoBlockSize)
                      && SameBytes(expected.OptionImage, got.OptionImage, KvnByteArraySize)
                      && expected.OptionsPresent == got.OptionsPresent && before.V2 == after.V2;
    if (!same) {
        *error = QStringLiteral("The exported image differs from its input outside the settings.");
        return false;
    }
    return true;
}

bool HexExport::WriteMerged(const QString &input, const QString &output, const QByteArray &area, int address,
                            TExportType type, QString *error)
{
    QFile in(input);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = input + QStringLiteral(": ") + in.errorString();
        return false;
    }
    if (in.size() > MaxInputSize) {
        *error = input + QStringLiteral(": not a firmware image");
        return false;
    }
    const QByteArray text = in.readAll();
    if (in.error() != QFile::NoError) {
        *error = input + QStringLiteral(": ") + in.errorString();
        return false;
    }
    const QByteArray merged = Merge(text, area, address);
    // The check runs on the text in memory before the output is opened, so a failed check leaves a
    // file already at that path untouched.
    if (!CheckReadBack(text, merged, area, address, type, error))
        return false;
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // or short write does not leave a truncated image behind.
    QSaveFile out(output);
    if (!out.open(QIODevice::WriteOnly) || out.write(merged) != merged.size() || !out.commit()) {
        *error = output + QStringLiteral(": ") + out.errorString();
        return false;
    }
    return true;
}

QByteArray HexExport::RegisterListing(const quint8 *image, int length, quint16 firstAddress)
{
    // Each row takes 13 characters, for example "0x0100", a tab, "0x5A" and the line end, so the
    // 16 reserved per row are enough. The header's 14 fit into the 16 set aside for it.
    QByteArray out("Address\tData\r\n");
    out.reserve(16 + length * 16);
    for (int i = 0; i < length; ++i) {
        const int address = int(firstAddress) + i;
        out += "0x";
        appendHex(out, address >> 8);
        appendHex(out, address);
        out += "\t0x";
        appendHex(out, image[i]);
        out += "\r\n";
    }
    return out;
}

// ---- The export for a session ----

THexExporter::THexExporter(TTuningSession &session, QObject *parent)
    : QObject(parent), ShowFileLocation([](const QString &path) { FileManager::showItem(path); }), m_session(session)
{
}

// Asks everything that can be cancelled before it touches the device. On success only the read has
// been started; the file is written later by ExportAllNonVolHex, which uses the names remembered
// here.
THexExporter::TClickResult THexExporter::ExportHexClick()
{
    IDialogs &dialogs = IDialogs::current();
    if (!HexExport::ValidAddress(AddressText)) {
        AddressText = QStringLiteral("74");
        dialogs.error(nullptr, QStringLiteral("Error"), HexExportText::InvalidAddress);
        return crInvalidAddress;
    }
    if (CustomInput) {
        const QString file = dialogs.openFile(nullptr, QStringLiteral("Open"), QString(), HexFilter);
        if (file.isEmpty())
            return crCancelled;
        m_customFile = file;
    }
    m_proposed = HexExport::ProposedName(m_session.Version, CustomInput, AppendNumber, ExportMajor, ExportMinor,
                                         ExportType);
    const QString dir = m_outputFile.isEmpty() ? QDir::homePath() : QFileInfo(m_outputFile).absolutePath();
    const QString chosen = dialogs.saveFile(nullptr, QStringLiteral("Save As"),
                                            QDir(dir).filePath(m_proposed + QStringLiteral(".hex")), HexFilter,
                                            IDialogs::Overwrite::Silent); // the export asks its own question
    if (chosen.isEmpty())
        return crCancelled;
    m_outputFile = chosen;

    emit hideStatus();
    // The flag is set before the read starts so that it is already in place while the read runs. A
    // read that fails to start clears it again, or a later read for another purpose would still
    // carry it.
    m_session.Run.FExportNonVolHex = true;
    if (!m_session.Run.ReadAllVol(false)) {
        m_session.Run.FExportNonVolHex = false;
        return crReadFailed;
    }
    return crReadStarted;
}

// Second half of an export, also used with `combine` for a firmware update, which takes the update
// image as input, writes to the data folder without asking and then programs the device. False
// means failure; declining to replace a file returns true.
bool THexExporter::ExportAllNonVolHex(bool combine)
{
    TDeviceRun &run = m_session.Run;
    const TRegisterAddressTable &adr = m_session.Adr;
    // The block is complete; the questions below run an event loop, in which no late packet
    // may count as read data again.
    run.FLongRead = false;
    // Index of the first of two version bytes in the block read. If the pair does not fit, -1
    // switches off both stamping and restoring.
    m_versionIndex = int(adr.adr_CustomerSettingsVersion) - int(adr.adr_SystemControl0);
    if (m_versionIndex < 0 || m_versionIndex + 1 >= TDeviceRun::FLongReadLength)
        m_versionIndex = -1;
    // An update keeps the controller's settings as they are, version included.
    if (m_versionIndex >= 0) {
        // The original bytes are saved because FAllNonVol belongs to the run and must show the
        // device's real content again afterwards. Stamping has to come before SettingsArea copies
        // from the block.
        m_savedVersion[0] = run.FAllNonVol[m_versionIndex];
        m_savedVersion[1] = run.FAllNonVol[m_versionIndex + 1];
        if (!combine) {
            run.FAllNonVol[m_versionIndex] = quint8(ExportMajor);
            run.FAllNonVol[m_versionIndex + 1] = quint8(ExportMinor);
        }
    }

    QString input;
    if (combine)
        input = m_session.Version.UpdateImage;
    else if (CustomInput)
        input = m_customFile;
    else
        input = HexExport::ShippedInput(m_session.Version, m_session.Firmware, ExportType);

    QString output;
    if (combine) {
        QString error;
        if (!AppPaths::ensureFolder(AppPaths::guiDataFolder(), &error))
            return fail(error, combine);
        output = HexExport::CombineFile(input);
    } else {
        output = HexExport::ReworkName(m_outputFile, m_proposed, AppendNumber, ExportMajor, ExportMinor);
        // The question is asked here, not in the save dialog, because ReworkName may have changed
        // the name since then and only the final path matters.
        if (QFileInfo::exists(output)
            && IDialogs::current().ask(nullptr, QStringLiteral("Confirm"), HexExportText::ReplaceFile(output),
                                       IDialogs::Yes | IDialogs::No)
                   != IDialogs::Yes) {
            putVersionBack();
            run.RestartStreaming();
            return true;
        }
    }
    m_outputFile = output;

    // -1 leaves the input's address byte alone. It is replaced only when the text is valid and
    // differs from DefaultAddress.
    int address = -1;
    int value = HexExport::DefaultAddress;
    // An update leaves the controller at the address it answers at now.
    if (HexExport::ValidAddress(combine ? m_session.AddressText : AddressText, &value) && value != HexExport::DefaultAddress)
        address = value;
    const QByteArray area = HexExport::SettingsArea(run.FAllNonVol.data(), TDeviceRun::FLongReadLength, adr);
    if (area.isEmpty())
        return fail(QStringLiteral("The settings area lies outside the settings read."), combine);
    const HexExport::TExportType type = combine ? HexExport::etBootloader : ExportType;
    QString error;
    if (!HexExport::WriteMerged(input, output, area, address, type, &error))
        return fail(error, combine);

    emit m_session.message(HexExportText::Successful, aInfo);
    emit statusText(HexExportText::StatusSuccessful);
    // Restored before followUp, which may open a dialog, restart the stream or begin programming;
    // none of these should meet the stamped version.
    putVersionBack();
    followUp(combine);
    return true;
}

// Shared way out for errors: reports the reason and a general message, restores the version bytes
// and returns false, so callers can end with `return fail(...)`.
bool THexExporter::fail(const QString &reason, bool combine)
{
    emit m_session.message(reason, aError);
    emit m_session.message(HexExportText::ErrorOccurred, aError);
    putVersionBack();
    // The export paused the stream for its read; the engineer goes on where he was.
    if (!combine)
        m_session.Run.RestartStreaming();
    return false;
}

void THexExporter::putVersionBack()
{
    if (m_versionIndex < 0)
        return;
    m_session.Run.FAllNonVol[m_versionIndex] = m_savedVersion[0];
    m_session.Run.FAllNonVol[m_versionIndex + 1] = m_savedVersion[1];
}

// Every path that does not go on to programDevice restarts the stream paused for the read. A flash
// image is only shown in its folder, while a bootloader image can be programmed straight away.
void THexExporter::followUp(bool combine)
{
    if (combine) {
        programDevice(true);
        return;
    }
    IDialogs &dialogs = IDialogs::current();
    const bool flash = ExportType == HexExport::etFlash;
    const QString question = flash ? HexExportText::OpenLocation : HexExportText::ProgramDevice;
    if (dialogs.ask(nullptr, QStringLiteral("Confirm"), question, IDialogs::Yes | IDialogs::No) != IDialogs::Yes) {
        m_session.Run.RestartStreaming();
        return;
    }
    if (flash) {
        m_session.Run.RestartStreaming();
        if (ShowFileLocation)
            ShowFileLocation(m_outputFile);
        return;
    }
    programDevice(false);
}

void THexExporter::programDevice(bool combine)
{
    TDeviceRun &run = m_session.Run;
    // A running stream is ended and the session's display state brought in line before
    // StartImprinter takes over the device.
    if (run.FIsStreaming) {
        run.LeaveEventMode();
        run.StopDevice();
        run.ShowStoppedState();
        m_session.StartCaptionStop = false;
        m_session.PauseEnabled = false;
    }
    if (!m_session.StartImprinter(m_outputFile, combine ? m_session.Version.UpdatingLine() : HexExportText::UpdatingFirmware))
        return;
    if (combine)
        return;
    // The new image answers at the exported address.
    m_session.AddressText = AddressText.toUpper();
    // Reached only once programming has started and not for an update, whose image keeps the
    // current address. Session text, device object and listeners have to change together.
    m_session.TPX310Device1.setI2CAddress(m_session.AddressText);
    emit addressChanged(m_session.AddressText);
}

bool THexExporter::ExportAllNonVolClick()
{
    const QString dir = m_textFile.isEmpty() ? QDir::homePath() : QFileInfo(m_textFile).absolutePath();
    const QString chosen = IDialogs::current().saveFile(nullptr, QStringLiteral("Export All Non-Volatile"),
                                                        QDir(dir).filePath(QStringLiteral("NonVolatile.txt")),
                                                        QStringLiteral("Text Files (*.txt)"));
    if (chosen.isEmpty())
        return false;
    m_textFile = chosen;
    // Same pattern as in ExportHexClick with its own flag, except that a failed start is reported
    // here instead of through the result.
    m_session.Run.FExportNonVol = true;
    if (!m_session.Run.ReadAllVol(false)) {
        m_session.Run.FExportNonVol = false;
        emit m_session.message(HexExportText::ReadFailed, aError);
        return false;
    }
    return true;
}

bool THexExporter::ExportAllNonVolText()
{
    // Cleared first, as in ExportAllNonVolHex, so that late packets do not alter the block while
    // it is being listed.
    m_session.Run.FLongRead = false;
    const QByteArray text = HexExport::RegisterListing(m_session.Run.FAllNonVol.data(), TDeviceRun::FLongReadLength,
                                                       m_session.Adr.adr_SystemControl0);
    QSaveFile out(m_textFile);
    const bool ok = out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit();
    if (ok) {
        emit m_session.message(HexExportText::NonVolExported, aInfo);
    } else {
        emit m_session.message(m_textFile + QStringLiteral(": ") + out.errorString(), aError);
        emit m_session.message(HexExportText::ErrorOccurred, aError);
    }
    // The stream resumes whether or not the file could be written.
    m_session.Run.RestartStreaming();
    return ok;
}
