#pragma once
// The capture file: one SQLite 3 database (.tpxcap). Schema and keys: docs/capture-format.md.

#include <QByteArray>
#include <QMap>
#include <QString>

#include <array>
#include <cstdint>

namespace CaptureFormat {

// PRAGMA application_id: "TPXC".
constexpr qint32 ApplicationId = 0x54505843;
// PRAGMA user_version: the format version this program writes and the newest it reads.
constexpr int Version = 1;
// One raw input report as read from the CT, without the report-ID byte.
constexpr int ReportSize = 64;
// Longest metadata value or event text a reader takes in; longer ones are skipped.
constexpr int MaxValueBytes = 1 << 20;
// File name suffix.
inline QString Suffix() { return QStringLiteral("tpxcap"); }

// Metadata keys.
namespace Key {
inline constexpr char FormatVersion[] = "format_version";
inline constexpr char Created[] = "created_utc";
inline constexpr char Program[] = "program";
inline constexpr char ProgramVersion[] = "program_version";
inline constexpr char CtModel[] = "ct_model";            // product string
inline constexpr char CtProductId[] = "ct_product_id";   // "0x0108"
inline constexpr char CtSerial[] = "ct_serial";
inline constexpr char CtFirmware[] = "ct_firmware";      // "0x00000106 19 0x0C": version, build, release
inline constexpr char CtId[] = "ct_id";
inline constexpr char Controller[] = "controller";       // as the message list shows it
inline constexpr char ControllerProduct[] = "controller_product";
inline constexpr char ControllerProject[] = "controller_project";
inline constexpr char ControllerVersion[] = "controller_version"; // "MAJOR.MINOR"
inline constexpr char I2cAddress[] = "i2c_address";      // "0x74"
inline constexpr char StreamSelection[] = "stream_selection"; // "0x00FF"
inline constexpr char StreamLength[] = "stream_length";  // frame bytes
inline constexpr char StreamSetup[] = "stream_setup";    // BLOB: the set-up blocks as sent
inline constexpr char SettingsAddress[] = "settings_address"; // register of the image's first byte
inline constexpr char SettingsImage[] = "settings_image"; // BLOB: 676 bytes read at Start
inline constexpr char MemoryMapMd5[] = "memory_map_md5";
inline constexpr char Note[] = "note";
} // namespace Key

// Event kinds.
inline QString MessageEvent() { return QStringLiteral("message"); }
inline QString SettingEvent() { return QStringLiteral("setting"); }

} // namespace CaptureFormat

// Metadata as key and value; a value is text or bytes (stored as TEXT or BLOB).
struct TCaptureMetadata
{
    QMap<QString, QByteArray> Values;
    QMap<QString, bool> Binary; // keys stored as BLOB

    void setText(const char *key, const QString &text)
    {
        Values.insert(QLatin1String(key), text.toUtf8());
        Binary.remove(QLatin1String(key));
    }
    void setBytes(const char *key, const QByteArray &bytes)
    {
        Values.insert(QLatin1String(key), bytes);
        Binary.insert(QLatin1String(key), true);
    }
    QString text(const char *key) const { return QString::fromUtf8(Values.value(QLatin1String(key))); }
    QByteArray bytes(const char *key) const { return Values.value(QLatin1String(key)); }
    bool has(const char *key) const { return Values.contains(QLatin1String(key)); }
    // A number written as decimal or 0x hexadecimal; fallback when absent or not a number.
    qint64 number(const char *key, qint64 fallback = -1) const;
};

struct TCaptureReport
{
    quint64 Seq = 0;
    qint64 TimeUs = 0;
    std::array<quint8, CaptureFormat::ReportSize> Data{};
};

struct TCaptureEvent
{
    qint64 TimeUs = 0;
    QString Kind; // CaptureFormat::MessageEvent() or SettingEvent()
    QString Text; // the line, or the settings group
    QByteArray Bytes; // the group's bytes
};
