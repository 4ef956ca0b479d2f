/*
 * Turns plain values into the metadata texts and bytes of a capture and stores them under the
 * CaptureFormat::Key names. The setters share no state and work only on the TCaptureMetadata
 * passed in, so a recorder can call them in whatever order suits it and leave out a group it has
 * no values for. Hex() gives registers, ids and versions one common form.
 */
#include "CaptureMetadata.h"

#include "AppVersion.h"
#include "VersionCheck.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>

namespace CaptureMetadata {

namespace K = CaptureFormat::Key;

QString Hex(qint64 value, int digits)
{
    // Only the digits go through toUpper(), so the prefix keeps its small x: Hex(255, 4) gives
    // 0x00FF. A value with more digits than asked for is not cut. The cast makes a negative value
    // print as its 64-bit two's complement, 16 digits long.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(quint64(value), digits, 16, QLatin1Char('0')).toUpper();
}

QString FileMd5(const QString &path)
{
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

void SetProgram(TCaptureMetadata &m, const QString &note)
{
    // UTC, so that captures from different time zones compare directly.
    m.setText(K::Created, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    m.setText(K::Program, QCoreApplication::applicationName());
    m.setText(K::ProgramVersion, AppVersion::fileVersion());
    m.setText(K::Note, note);
}

void SetCt(TCaptureMetadata &m, const QString &model, quint16 productId, const QString &serial, quint8 ctId)
{
    m.setText(K::CtModel, model);
    m.setText(K::CtProductId, Hex(productId, 4));
    m.setText(K::CtSerial, serial);
    m.setText(K::CtId, QString::number(ctId));
}

void SetCtFirmware(TCaptureMetadata &m, quint32 version, quint8 build, quint8 release)
{
    m.setText(K::CtFirmware, QStringLiteral("%1 %2 %3").arg(Hex(version, 8)).arg(build).arg(Hex(release, 2)));
}

void SetController(TCaptureMetadata &m, const TVersionDecision &version, quint8 i2cAddress)
{
    m.setText(K::Controller, version.InfoLine());
    m.setText(K::ControllerProduct, QString::number(version.ProductNumber));
    m.setText(K::ControllerProject, QString::number(version.ProjectNumber));
    m.setText(K::ControllerVersion, QStringLiteral("%1.%2").arg(version.MajorVersion).arg(version.MinorVersion));
    m.setText(K::I2cAddress, Hex(i2cAddress, 2));
}

void SetStream(TCaptureMetadata &m, quint16 selection, int streamLength, const QByteArray &setup)
{
    m.setText(K::StreamSelection, Hex(selection, 4));
    m.setText(K::StreamLength, QString::number(streamLength));
    m.setBytes(K::StreamSetup, setup);
}

void SetSettings(TCaptureMetadata &m, quint16 address, const QByteArray &image)
{
    m.setText(K::SettingsAddress, Hex(address, 4));
    m.setBytes(K::SettingsImage, image);
}

} // namespace CaptureMetadata
