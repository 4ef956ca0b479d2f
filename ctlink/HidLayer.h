#pragma once
// The HID layer: enumeration, arrival/removal and report I/O for configuration tools.
// Two backends implement it: USB (hidapi/hidraw + libudev) and the virtual HID socket
// (TPX_CT_SIM). Everything above this header is shared by both.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstring>
#include <memory>

struct HidDeviceInfo
{
    QString path;               // opaque; never reused for another device
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString serialNumber;       // empty when the device has none
    QString productString;      // may be empty
    int inputReportLength = 0;  // bytes, counting the report-ID byte (65 for a CT)
    int outputReportLength = 0; // bytes, counting the report-ID byte
};

// Copies a report into out, whose size is the report length: cut, or padded with zeros.
inline void fitReport(const QByteArray &report, QByteArray &out)
{
    const qsizetype n = qMin(report.size(), out.size());
    char *dst = out.data();
    std::memcpy(dst, report.constData(), size_t(n));
    std::memset(dst + n, 0, size_t(out.size() - n));
}

// One open handle on a device. Used from one thread at a time; a handle receives every
// input report the device produces from the moment it was opened.
class IHidHandle
{
public:
    enum ReadResult { ReadOk, ReadTimeout, ReadGone };

    virtual ~IHidHandle() = default;
    virtual const HidDeviceInfo &info() const = 0;
    // Writes one whole output report; byte 0 is the report ID. Shorter data is padded with
    // zeros, longer data cut, to the output-report length. False when the device is gone.
    virtual bool write(const QByteArray &report) = 0;
    // Reads one input report (report-ID byte first, input-report length bytes).
    // ReadGone when the device was removed or the handle failed.
    virtual ReadResult read(QByteArray &report, int timeoutMs) = 0;
    // Drops every queued input report. False when the device is gone.
    virtual bool flush() = 0;

protected:
    // flush() for backends whose queue empties by reading it without waiting.
    bool drainByReading(QByteArray &scratch)
    {
        for (;;) {
            switch (read(scratch, 0)) {
            case ReadOk:
                break;
            case ReadTimeout:
                return true;
            case ReadGone:
                return false;
            }
        }
    }
};

class IHidBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~IHidBackend() override = default;

    // Starts watching for arrival and removal (idempotent). Call it on the GUI thread: change
    // notifications are handled there. devices() is complete when it returns; that initial
    // list is not announced through devicesChanged.
    virtual void activate() = 0;
    // The HID devices present now (every device, not only CTs). Thread-safe.
    virtual QList<HidDeviceInfo> devices() const = 0;
    // The present device with this path; false when there is none.
    bool findDevice(const QString &path, HidDeviceInfo *info) const
    {
        for (const HidDeviceInfo &d : devices()) {
            if (d.path == path) {
                *info = d;
                return true;
            }
        }
        return false;
    }
    // Opens a new handle; on failure returns nullptr and a message for the user in *error.
    // Thread-safe; the handle may then be used on any one thread at a time.
    virtual std::unique_ptr<IHidHandle> open(const QString &path, QString *error) = 0;
    // Which devices the CT lock (TCtLock) keys are shared with: other processes reach the
    // same USB devices, or the same simulator socket; a backend of its own (tests) is private
    // to this object.
    virtual QString lockScope() const
    {
        return QStringLiteral("private-%1").arg(quintptr(this), 0, 16) + QLatin1Char('-') + processTag();
    }
    static QString processTag();

    // The backend of this process: the virtual one when TPX_CT_SIM is set, else USB.
    static IHidBackend &instance();
    // Replaces the process backend (tests); not owned. nullptr restores the default choice.
    static void setInstance(IHidBackend *backend);

signals:
    // A device arrived or went; the device list rescans.
    void devicesChanged();
};
