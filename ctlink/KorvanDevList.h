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

struct TStreamingPacket
{
    TKvnByteArray Packet{};
    int PacketSize = 0;
    int PacketPos = 0;
    bool InProgress = false;
    bool FireEvent = false;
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
    bool DoLongStream() const { return m_doLongStream; }
    quint16 LongStreamingLength() const { return m_longStreamingLength; }
    int LongStreamingSetupLength() const { return m_longStreamingSetupLength; }
    int LongStreamingSetupPackets() const { return m_longStreamingSetupPackets; }
    int LongStreamingPackets() const { return m_longStreamingPackets; }
    const TStreamingDevices &StreamingNumberOfDevices() const { return m_streamingDevices; }
    const TStreamingCounter &StreamingCounter() const { return m_streamingCounter; }
    bool isDeviceStreaming(const TKorvanHidDevice *device) const;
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

private:
    friend class TKorvanHidTool;

    struct Entry
    {
        QString name;
        TKorvanHidDevice *device = nullptr;
    };

    void rescan();
    void enumerate();
    void rebuildHidDevices();
    void removeFromStreaming(TKorvanHidDevice *device);
    void startReader(TKorvanHidDevice *device);
    void stopReader(TKorvanHidDevice *device);
    void syncReaders();
    void onReaderReport(TKorvanHidDevice *device, const QByteArray &report);
    void handleInput(const quint8 *data, int size);

    // Used by the tool's stream commands.
    int freeSlotIndex() const;
    void addStreamingDevice(TKorvanHidDevice *device, quint8 ctId);
    bool freeStreamingSlot(TKorvanHidDevice *device);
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
    bool m_doLongStream = false;
    quint16 m_longStreamingLength = 0;
    int m_longStreamingSetupLength = 0;
    int m_longStreamingSetupPackets = 0;
    int m_longStreamingPackets = 0;
    int m_expectedPacket = 0;
    TStreamingDevices m_streamingDevices;
    TStreamingCounter m_streamingCounter;
    TStreamingPacket m_packet;
};
