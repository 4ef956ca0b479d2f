#pragma once
// The HID layer on USB: hidapi (hidraw) for enumeration and report I/O, a libudev monitor on
// the "hidraw" subsystem for arrival and removal. Kept thin: decisions live above it.

#include "HidLayer.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>

class QSocketNotifier;
struct udev;
struct udev_monitor;

class UsbHidBackend : public IHidBackend
{
    Q_OBJECT
public:
    explicit UsbHidBackend(QObject *parent = nullptr);
    ~UsbHidBackend() override;

    void activate() override;
    QList<HidDeviceInfo> devices() const override;
    std::unique_ptr<IHidHandle> open(const QString &path, QString *error) override;
    QString lockScope() const override { return QStringLiteral("usb"); }

    // Report lengths in bytes, counting the report-ID byte (which hidraw leaves out of the
    // reports of a device without numbered reports).
    struct ReportLengths
    {
        int input = 0;
        int output = 0;
        bool numbered = false; // the device's reports carry report IDs
        bool valid = false;    // the descriptor declared at least one input or output report
    };
    // The largest input and output report of a HID report descriptor.
    static ReportLengths parseReportDescriptor(const QByteArray &descriptor);
    // From the descriptor when it could be read and parsed; else 64 data bytes and the report
    // ID for the vendors of configuration tools, nothing for other devices.
    static ReportLengths lengthsFor(quint16 vendorId, const QByteArray &descriptor);
    static constexpr int DefaultReportLength = 65;
    static bool isCtVendor(quint16 vendorId);

    // The message for a device that could not be opened; err is the errno of opening devNode.
    static QString openErrorText(const QString &devNode, int err);
    static constexpr const char *UdevRuleFile = "70-korvan-ct.rules";

    // "/dev/hidrawN" and the kernel's name of the HID device behind it, which a re-plugged
    // device does not share: together the opaque path of one device.
    static QString makePath(const QString &devNode, const QString &hidName);
    static QString devNodeOf(const QString &path);

private:
    void rescan();
    void readUdev();
    static QList<HidDeviceInfo> enumerate();

    mutable std::mutex m_mutex;
    QList<HidDeviceInfo> m_devices;
    bool m_active = false;
    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
