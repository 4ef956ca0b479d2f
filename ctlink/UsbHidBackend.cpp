/*
 * Finds HID devices through hidapi, opens them as handles that read and write whole reports, and
 * watches udev for changes. A device's path joins its hidraw node with the kernel's HID name;
 * enumerate() builds it and open() checks it again before opening the node. Report lengths come
 * from the descriptor in sysfs, with a default for CT vendors. Until activate() runs, devices()
 * enumerates on each call; afterwards it returns a list guarded by m_mutex, which rescan()
 * replaces when the monitor delivers events.
 */
#include "UsbHidBackend.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <hidapi/hidapi.h>
#include <libudev.h>

#include <cerrno>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <unistd.h>

namespace {

// hidapi keeps one global error string; enumeration and opening take turns.
std::mutex g_hidapiMutex;

void initHidapi()
{
    static std::once_flag once;
    std::call_once(once, [] { hid_init(); });
}

QString fromWide(const wchar_t *s)
{
    return s ? QString::fromWCharArray(s) : QString();
}

QString sysfsDir(const QString &devNode)
{
    return QStringLiteral("/sys/class/hidraw/") + QFileInfo(devNode).fileName()
        + QStringLiteral("/device");
}

// The kernel's name of the HID device behind a hidraw node ("0003:2150:0108.000A"); its
// sequence number grows with every device the kernel creates.
QString hidNameOf(const QString &devNode)
{
    return QFileInfo(QFileInfo(sysfsDir(devNode)).symLinkTarget()).fileName();
}

QByteArray readDescriptor(const QString &devNode)
{
    QFile f(sysfsDir(devNode) + QStringLiteral("/report_descriptor"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(4096); // HID_MAX_DESCRIPTOR_SIZE
}

// Owns the hid_device and closes it on destruction. A failed read sets m_gone for good; read() and
// write() then refuse at once, and going on needs a new handle.
class UsbHidHandle : public IHidHandle
{
public:
    UsbHidHandle(hid_device *dev, const HidDeviceInfo &info, bool numbered)
        : m_dev(dev), m_info(info), m_numbered(numbered), m_out(info.outputReportLength, '\0')
    {
    }
    ~UsbHidHandle() override { hid_close(m_dev); }

    const HidDeviceInfo &info() const override { return m_info; }

    bool write(const QByteArray &report) override
    {
        if (m_gone)
            return false;
        fitReport(report, m_out);
        char *out = m_out.data();
        for (;;) {
            const int w = hid_write(m_dev, reinterpret_cast<const unsigned char *>(out), size_t(m_out.size()));
            if (w >= 0)
                return true;
            // A signal means another try. Other failures end the call but leave m_gone alone,
            // since only read() decides that the device is gone.
            if (errno != EINTR)
                return false;
        }
    }

    ReadResult read(QByteArray &report, int timeoutMs) override
    {
        if (m_gone)
            return ReadGone;
        const int len = m_info.inputReportLength;
        if (report.size() != len)
            report.resize(len);
        auto *d = reinterpret_cast<unsigned char *>(report.data());
        // hidraw leaves the report ID out when the device has no numbered reports.
        const int offset = m_numbered ? 0 : 1;
        // One deadline spans all retries, so repeated signals cannot stretch the wait. A negative
        // timeout waits without limit.
        const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
        for (;;) {
            const int wait = deadline.isForever() ? -1 : int(deadline.remainingTime());
            errno = 0;
            const int n = hid_read_timeout(m_dev, d + offset, size_t(len - offset), wait);
            if (n > 0) {
                if (offset)
                    d[0] = 0;
                // The buffer may still hold an earlier report, so the rest is cleared. Unnumbered,
                // with len 65 and n 10, data fills bytes 1 to 10 and bytes 11 to 64 become 0.
                if (n + offset < len)
                    std::memset(d + offset + n, 0, size_t(len - offset - n));
                return ReadOk;
            }
            if (n < 0 && !interrupted(errno)) {
                m_gone = true;
                return ReadGone;
            }
            // A signal interrupted the wait: not a removal.
            if (deadline.hasExpired())
                return ReadTimeout;
        }
    }

    bool flush() override { return drainByReading(m_flushBuf); }

private:
    // hidapi may format its error text before we see errno: look at both.
    bool interrupted(int err) const
    {
        if (err == EINTR || err == EAGAIN)
            return true;
        const QString text = fromWide(hid_error(m_dev));
        return text.contains(QString::fromLocal8Bit(std::strerror(EINTR)));
    }

    hid_device *const m_dev;
    const HidDeviceInfo m_info;
    const bool m_numbered;
    QByteArray m_out;
    QByteArray m_flushBuf;
    bool m_gone = false;
};

} // namespace

UsbHidBackend::UsbHidBackend(QObject *parent) : IHidBackend(parent)
{
    initHidapi();
}

UsbHidBackend::~UsbHidBackend()
{
    // The notifier watches the monitor's descriptor, so it must go before the monitor closes it;
    // the udev context goes last.
    m_notifier.reset();
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

bool UsbHidBackend::isCtVendor(quint16 vendorId)
{
    return vendorId == 0x2150 || vendorId == 0x0483 || vendorId == 0x04D8;
}

// Adds up field bits per report ID, separately for input and output, and returns the longest of
// each in bytes plus one for the report ID. A report size of 8 and a count of 64 make 512 bits, 64
// bytes, length 65. An empty or unusable descriptor gives a default ReportLengths.
UsbHidBackend::ReportLengths UsbHidBackend::parseReportDescriptor(const QByteArray &descriptor)
{
    struct Globals
    {
        quint32 reportSize = 0;
        quint32 reportCount = 0;
        quint32 reportId = 0;
    };
    Globals g;
    QList<Globals> stack;
    std::map<quint32, quint64> inputBits, outputBits; // per report ID
    ReportLengths r;
    const auto *d = reinterpret_cast<const unsigned char *>(descriptor.constData());
    const qsizetype n = descriptor.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char prefix = d[i];
        if (prefix == 0xFE) { // long item: skipped
            if (i + 2 >= n)
                break;
            // Prefix, length byte and tag byte come before the data: a length byte of 4 moves on
            // by 7.
            i += 3 + d[i + 1];
            continue;
        }
        // Size code 3 stands for four bytes. Prefix 0x95 splits into size 1, type 1 and tag 9: a
        // report count with one data byte.
        const int size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        if (i + 1 + size > n)
            break; // truncated: keep what was complete
        quint32 value = 0;
        for (int b = 0; b < size; ++b)
            value |= quint32(d[i + 1 + b]) << (8 * b);
        i += 1 + size;
        if (type == 1) { // global
            switch (tag) {
            case 7: g.reportSize = value; break;
            case 8: g.reportId = value; r.numbered = true; break;
            case 9: g.reportCount = value; break;
            case 10: stack.append(g); break;
            case 11: if (!stack.isEmpty()) g = stack.takeLast(); break;
            default: break;
            }
        } else if (type == 0) { // main
            // Two 32-bit factors need the 64-bit product. The item's flags in value are not looked
            // at, so padding fields count towards the length too.
            const quint64 bits = quint64(g.reportSize) * g.reportCount;
            if (tag == 8)
                inputBits[g.reportId] += bits;
            else if (tag == 9)
                outputBits[g.reportId] += bits;
        }
    }
    auto longest = [](const std::map<quint32, quint64> &m) {
        quint64 best = 0;
        for (const auto &[id, bits] : m)
            best = std::max(best, (bits + 7) / 8);
        return best;
    };
    const quint64 in = longest(inputBits), out = longest(outputBits);
    // The upper bound keeps the int conversions below in range; one oversized direction rejects
    // both.
    r.valid = (in > 0 || out > 0) && in < 16384 && out < 16384;
    if (!r.valid)
        return ReportLengths{};
    r.input = in ? int(in) + 1 : 0;
    r.output = out ? int(out) + 1 : 0;
    return r;
}

// A valid descriptor is taken as it is, even with length 0 in one direction. The default lengths
// serve only CT vendors without a valid one; open() later fills in lengths that are not above 0.
UsbHidBackend::ReportLengths UsbHidBackend::lengthsFor(quint16 vendorId, const QByteArray &descriptor)
{
    ReportLengths r = parseReportDescriptor(descriptor);
    if (r.valid)
        return r;
    r = ReportLengths{};
    if (isCtVendor(vendorId)) {
        r.input = DefaultReportLength;
        r.output = DefaultReportLength;
    }
    return r;
}

QString UsbHidBackend::openErrorText(const QString &devNode, int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
        return QStringLiteral(
                   "No permission to open the configuration tool at %1. Install the udev rule "
                   "file %2 that comes with this program in /etc/udev/rules.d, run "
                   "\"udevadm control --reload && udevadm trigger\" as root and plug the "
                   "tool in again.")
            .arg(devNode, QLatin1String(UdevRuleFile));
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return QStringLiteral("The device at %1 is no longer present.").arg(devNode);
    default:
        return QStringLiteral("Cannot open the device at %1: %2.")
            .arg(devNode, err ? QString::fromLocal8Bit(std::strerror(err)) : QStringLiteral("unknown error"));
    }
}

// Gives, for example, /dev/hidraw3#0003:2150:0108.000A. A device plugged in again may get the same
// node but has a new sequence number, so an old path does not match it.
QString UsbHidBackend::makePath(const QString &devNode, const QString &hidName)
{
    return hidName.isEmpty() ? devNode : devNode + QLatin1Char('#') + hidName;
}

QString UsbHidBackend::devNodeOf(const QString &path)
{
    const qsizetype hash = path.indexOf(QLatin1Char('#'));
    return hash < 0 ? path : path.left(hash);
}

QList<HidDeviceInfo> UsbHidBackend::enumerate()
{
    initHidapi();
    QList<HidDeviceInfo> list;
    std::lock_guard lock(g_hidapiMutex);
    hid_device_info *all = hid_enumerate(0, 0);
    for (const hid_device_info *cur = all; cur; cur = cur->next) {
        if (!cur->path)
            continue;
        const QString devNode = QString::fromLocal8Bit(cur->path);
        // hidapi lists a node once per top-level collection; the device is one.
        bool seen = false;
        for (const HidDeviceInfo &d : list)
            seen = seen || devNodeOf(d.path) == devNode;
        if (seen)
            continue;
        HidDeviceInfo d;
        d.path = makePath(devNode, hidNameOf(devNode));
        d.vendorId = cur->vendor_id;
        d.productId = cur->product_id;
        d.serialNumber = fromWide(cur->serial_number);
        d.productString = fromWide(cur->product_string);
        const ReportLengths len = lengthsFor(d.vendorId, readDescriptor(devNode));
        d.inputReportLength = len.input;
        d.outputReportLength = len.output;
        list.append(d);
    }
    hid_free_enumeration(all);
    return list;
}

void UsbHidBackend::activate()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_active)
            return;
        m_active = true;
    }
    m_udev = udev_new();
    // The "udev" source reports events after the udev rules have run, so node permissions are
    // already set when the rescan follows.
    if (m_udev)
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (m_monitor && udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) >= 0
        && udev_monitor_enable_receiving(m_monitor) >= 0) {
        const int fd = udev_monitor_get_fd(m_monitor);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        // The notifier belongs to the thread calling activate(), whose event loop must run for
        // events to arrive.
        m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                         [this] { readUdev(); });
    } else {
        qWarning("UsbHidBackend: no udev monitor; configuration tools plugged in later are not seen");
    }
    // Scanning once the monitor is listening leaves no gap: a device that appears in between shows
    // up in the scan or raises an event.
    rescan();
}

// Empties the queue first, so a burst of events costs one rescan and one signal. The signal
// follows the new list, so a receiver calling devices() sees the change.
void UsbHidBackend::readUdev()
{
    bool any = false;
    while (udev_device *dev = udev_monitor_receive_device(m_monitor)) {
        udev_device_unref(dev);
        any = true;
    }
    if (any) {
        rescan();
        emit devicesChanged();
    }
}

void UsbHidBackend::rescan()
{
    // Enumerates before taking m_mutex, so devices() is not held up by the slow scan.
    QList<HidDeviceInfo> list = enumerate();
    std::lock_guard lock(m_mutex);
    m_devices = std::move(list);
}

QList<HidDeviceInfo> UsbHidBackend::devices() const
{
    {
        std::lock_guard lock(m_mutex);
        if (m_active)
            return m_devices;
    }
    return enumerate();
}

std::unique_ptr<IHidHandle> UsbHidBackend::open(const QString &path, QString *error)
{
    const QString devNode = devNodeOf(path);
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return nullptr;
    };
    HidDeviceInfo info;
    const bool known = findDevice(path, &info);
    // The node may now belong to a device plugged in since.
    if (!known || makePath(devNode, hidNameOf(devNode)) != path)
        return fail(openErrorText(devNode, ENODEV));

    hid_device *dev;
    int err;
    {
        std::lock_guard lock(g_hidapiMutex);
        errno = 0;
        dev = hid_open_path(devNode.toLocal8Bit().constData());
        err = errno;
    }
    if (!dev) {
        if (err != EACCES && err != EPERM) {
            // hidapi may have overwritten errno: ask the node itself.
            const int fd = ::open(devNode.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            else
                err = errno;
        }
        return fail(openErrorText(devNode, err));
    }
    // Read again for the numbered flag, which enumerate() does not keep; read() needs it to place
    // the report ID. An invalid descriptor counts as unnumbered.
    const ReportLengths len = parseReportDescriptor(readDescriptor(devNode));
    if (info.inputReportLength <= 0)
        info.inputReportLength = DefaultReportLength;
    if (info.outputReportLength <= 0)
        info.outputReportLength = DefaultReportLength;
    return std::make_unique<UsbHidHandle>(dev, info, len.valid && len.numbered);
}
