/*
 * Turns a capture file into the recording that the simulator plays back. The metadata is read
 * first and becomes the CT's identity, the controller's option text and the stream request; a
 * capture without a usable request is refused before its reports are read. The reports are then
 * filtered down to those that belong to the stream itself.
 */
#include "CaptureReplay.h"

#include "CaptureReader.h"

#include <QFileInfo>

namespace {

// Products other than 52 and 58, including the 40 used as the fallback below, come out as TPX710.
QString controllerModel(qint64 product)
{
    switch (product) {
    case 52:
        return QStringLiteral("TPX705");
    case 58:
        return QStringLiteral("TPX722");
    default:
        return QStringLiteral("TPX710");
    }
}

} // namespace

SimRecordingPtr LoadCaptureRecording(const QString &path, QString *error, QStringList *warnings)
{
    namespace K = CaptureFormat::Key;
    // Lets a refusal be a single return statement: it stores the reason if the caller wants one
    // and yields the null pointer.
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return SimRecordingPtr();
    };
    TCaptureReader reader;
    if (!reader.Open(path))
        return fail(reader.ErrorString());
    const TCaptureMetadata &m = reader.Metadata();
    auto rec = std::make_shared<SimRecording>();
    rec->Source = QFileInfo(path).fileName();
    rec->Product = m.text(K::CtModel);
    rec->ProductId = quint16(m.number(K::CtProductId, 0x0108));
    // Makes the serial one word: " AB  12 " becomes "AB_12".
    rec->Serial = m.text(K::CtSerial).simplified().replace(QLatin1Char(' '), QLatin1Char('_'));
    if (rec->Serial.isEmpty())
        rec->Serial = QStringLiteral("CAPTURE");
    // Expects three words: "0x0204 12 0x03" gives version 0x0204, build 12 and release 3. They are
    // taken together or not at all, so one bad word leaves the recording's defaults for the three.
    const QStringList fw = m.text(K::CtFirmware).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fw.size() == 3) {
        bool ok1 = false, ok2 = false, ok3 = false;
        const quint32 version = fw[0].mid(2).toUInt(&ok1, 16);
        const uint build = fw[1].toUInt(&ok2);
        const uint release = fw[2].mid(2).toUInt(&ok3, 16);
        if (ok1 && ok2 && ok3 && build < 256 && release < 256) {
            rec->FirmwareVersion = version;
            rec->Build = quint8(build);
            rec->Release = quint8(release);
        }
    }
    rec->CtId = quint8(m.number(K::CtId, 0) & 0x0F);
    // A missing part counts as 0: "2.3" gives 2 and 3, "2" gives 2 and 0.
    const QStringList version = m.text(K::ControllerVersion).split(QLatin1Char('.'));
    const int major = version.value(0).toInt(), minor = version.value(1).toInt();
    // Gives for instance "model=TPX710 project=15 version=2.2 address=0x74". The mask keeps the
    // address within seven bits.
    rec->ControllerOptions = QStringLiteral("model=%1 project=%2 version=%3.%4 address=0x%5")
                                 .arg(controllerModel(m.number(K::ControllerProduct, 40)))
                                 .arg(m.number(K::ControllerProject, 15))
                                 .arg(major)
                                 .arg(minor)
                                 .arg(m.number(K::I2cAddress, 0x74) & 0x7F, 2, 16, QLatin1Char('0'));
    rec->SettingsAddress = quint16(m.number(K::SettingsAddress, 0));
    rec->SettingsImage = m.bytes(K::SettingsImage);
    rec->Selection = quint16(m.number(K::StreamSelection, 0));
    rec->StreamLength = int(m.number(K::StreamLength, 0));
    rec->StreamSetup = m.bytes(K::StreamSetup);
    // The setup must be whole groups of four bytes: 8 bytes pass, 10 are refused.
    if (rec->StreamSetup.isEmpty() || rec->StreamSetup.size() % 4 != 0 || rec->StreamLength <= 0)
        return fail(QStringLiteral("The capture holds no stream request to replay"));
    if (rec->SettingsImage.size() > 4096)
        return fail(QStringLiteral("The capture's settings image is too long (%1 bytes)").arg(rec->SettingsImage.size()));

    std::vector<TCaptureReport> reports;
    if (!reader.ReadReports(reports))
        return fail(reader.ErrorString());
    rec->Reports.reserve(reports.size());
    for (const TCaptureReport &r : reports) {
        // Captures hold no report ID, so byte 0 is the status byte. 0x3F has status 0x0F and is
        // kept; status 0x0E is kept when byte 1 is 0 and dropped when it is, say, 5.
        const quint8 status = r.Data[0] & 0x0F;
        // Stream reports and the CT's own stream-ending error; replies and data packets belong
        // to the commands of the recording host, not to this one.
        const bool streamEnd = status == 0x0E && r.Data[1] == 0;
        if (status != 0x0F && !streamEnd)
            continue;
        // The bytes are copied, as the local list they come from ends with this function.
        rec->Reports.push_back({r.TimeUs, QByteArray(reinterpret_cast<const char *>(r.Data.data()), int(r.Data.size()))});
    }
    // Asked for last, so that warnings from reading the reports are included. A refused file
    // leaves the caller's list untouched.
    if (warnings)
        *warnings = reader.Warnings();
    return rec;
}
