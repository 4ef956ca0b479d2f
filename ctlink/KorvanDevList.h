#pragma once
// The list of configuration tools (CTs) plugged into the host, and the receiver of their
// input reports: stream frames (counter check, reassembly) and long-read event packets.

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <array>
#include <functional>

#include "KorvanHidDevice.h"
#include "KorvanTypes.h"
#include "KvnTypes.h"
#include "StreamAssembler.h"

class HidStreamReader;
class TKorvanHidTool;

// The CTs, as parallel lists: entry i of each describes the same CT.
struct TCTData
{
    QStringList Name;                 // display name
    QList<TKorvanHidDevice *> Object; // the device object of the entry
    QStringList Index;                // position in the list of all HID devices (decimal)
    QStringList VendorID;             // decimal
    QStringList ProductID;            // decimal
    QStringList SerialNumber;
    int Count = 0;
};

constexpr int MaxStreamingDevices = 16;

struct TStreamingSlot
{
    TKorvanHidDevice *Device = nullptr;
    quint8 CTID = 0;
};

struct TStreamingDevices
{
    int Count = 0;
    std::array<TStreamingSlot, MaxStreamingDevices> Slots{};
};

// Per streaming CT: its CT ID and the next expected frame counter.
struct TStreamingCounter
{
    QList<quint8> DevID;
    QList<quint8> Counter;
};

using TCTChangeEvent = std::function<void(QObject *Sender, bool Arrived)>;
using TMultipleCTsEvent = std::function<void(QObject *Sender, const QStringList &Devices)>;
using TDeviceOpenErrorEvent = std::function<void(const QString &Message)>;

class TKorvanDevList : public QObject
{
    Q_OBJECT
public:
    // backend nullptr: the process backend (IHidBackend::instance()).
    explicit TKorvanDevList(QObject *parent = nullptr, IHidBackend *backend = nullptr);
    ~TKorvanDevList() override;

    QString Version() const { return QStringLiteral("2.1.2.265"); }
    IHidBackend *backend() const { return m_backend; }
    // Lists the CTs of another backend from now on (nullptr: the process backend): every CT of
    // the previous one goes as if unplugged, then the new ones arrive. Stop streams first.
    void SetBackend(IHidBackend *backend);

    // Accepted vendor/product identifiers of a CT.
    static bool IsAcceptedDevice(quint16 vendorId, quint16 productId);
    // The name shown for a device: its product string, or "Device VID=xxxx PID=xxxx".
    static QString DisplayName(const HidDeviceInfo &info);

    const TCTData &HidDevices() const { return m_ctData; }
    int Count() const { return m_ctData.Count; }
    bool Connected() const { return m_connected; }
    bool Activated() const { return m_activated; }

    // Starts reporting changes and receiving input reports of every listed CT.
    void Activate();
    void Deactivate();
    // Rescans now, as if the HID layer had reported a change.
    void HidDeviceChange();

    // Every HID device present, in enumeration order (names parallel to objects).
    QStringList AllDeviceNames() const;
    int AllDeviceCount() const { return m_all.size(); }

    bool FreeDevices = true;
    TKorvanHidDevice *CurrentDevice = nullptr;

    // Stream state.
    bool IsStreaming() const { return m_isStreaming; }
    void ForceStreaming() { m_isStreaming = true; }
    bool RawStream() const { return m_rawStream; }
    void setRawStream(bool on) { m_rawStream = on; }
    bool JustStopped() const { return m_justStopped; }
    bool JustFixed() const { return m_justFixed; }
    bool DoLongStream() const { return m_assembler.isLong(); }
    quint16 LongStreamingLength() const { return m_assembler.longLength(); }
    int LongStreamingSetupLength() const { return m_assembler.setupLength(); }
    int LongStreamingSetupPackets() const { return m_assembler.setupPackets(); }
    int LongStreamingPackets() const { return m_assembler.lastIndex(); }
    const TStreamingDevices &StreamingNumberOfDevices() const { return m_streamingDevices; }
    const TStreamingCounter &StreamingCounter() const { return m_streamingCounter; }
    bool isDeviceStreaming(const TKorvanHidDevice *device) const;

    // Stream bookkeeping, driven by the tool's stream commands.
    bool hasFreeStreamingSlot() const { return freeSlotIndex() >= 0; }
    // The CT was told the length of a long-stream frame and, when not 0, of its set-up.
    void announceLongStream(quint16 frameLength, quint16 setupLength) { m_assembler.announceLong(frameLength, setupLength); }
    // Set-up bytes the next long stream's start sends.
    int longStreamSetupBytes() const { return m_assembler.longSetupBytes(); }
    // The device started streaming; ctId as its last firmware-version reply gave it.
    void beginStream(TKorvanHidDevice *device, quint8 ctId, TStreamKind kind, int setupReports);
    // Stopping frees the device's slot before the stop command goes out, whatever its result ...
    void releaseStreamingSlot(TKorvanHidDevice *device);
    // ... and ends the rest once the CT has confirmed it.
    void endStream(quint8 ctId);
    // Whether a stream reader is running for the device (after Activate).
    bool hasReader(const TKorvanHidDevice *device) const;

    // Runs the input handler on a report supplied by the caller (data without report ID).
    void CallOnDataEvent(TKorvanHidDevice *device, quint8 reportId, const quint8 *data, quint16 size);

    TCTChangeEvent OnDeviceChange;
    TMultipleCTsEvent OnMultipleDevices;
    // A listed CT cannot be opened (for instance no permission); once per CT, with the reason.
    TDeviceOpenErrorEvent OnDeviceOpenError;
    TStreamingEvent OnDeviceData;
    TStreamingEvent OnStreaming;
    TStreamingErrorEvent OnStreamingError;
    TStreamingDataMissedEvent OnStreamingDataMissed;
    // Every input report a reader delivers, before it is handled: the report as read, without
    // its report ID (a capture records them).
    std::function<void(TKorvanHidDevice *Device, const quint8 *Data, int Size)> OnInputReport;

private:
    struct Entry
    {
        QString name;
        TKorvanHidDevice *device = nullptr;
    };

    void rescan();
    void enumerate();
    void removeMarked();
    void rebuildHidDevices();
    void removeFromStreaming(TKorvanHidDevice *device);
    void startReader(TKorvanHidDevice *device);
    void stopReader(TKorvanHidDevice *device);
    void syncReaders();
    void onReaderReport(TKorvanHidDevice *device, const QByteArray &report);
    void handleInput(const quint8 *data, int size);
    bool handleStreamReport(const quint8 *data, int size, int counterIndex, quint8 &toolId);
    bool counterJumped(int counterIndex, quint8 counter);

    int freeSlotIndex() const;
    void removeCounterEntry(quint8 ctId);

    IHidBackend *m_backend;
    QList<Entry> m_all;
    QStringList m_marks;
    TCTData m_ctData;
    bool m_connected = false;
    bool m_activated = false;
    bool m_arrived = false;
    QHash<TKorvanHidDevice *, HidStreamReader *> m_readers;
    static constexpr int OpenRetryMs = 1000;
    QElapsedTimer m_clock;
    QHash<QString, qint64> m_openFailedAt; // HID paths that could not be opened: since when
    QSet<QString> m_openErrorsReported;  // ... and a second time: reported

    bool m_isStreaming = false;
    bool m_rawStream = false;
    bool m_justStopped = false;
    bool m_justFixed = false;
    TStreamingDevices m_streamingDevices;
    TStreamingCounter m_streamingCounter;
    TStreamAssembler m_assembler;
};
