/*
 * Keeps one entry per HID device the backend reports, picks the accepted ones out as CTs, and
 * sends their input reports to the owner's handlers. A change notice runs rescan(), which updates
 * the entries, rebuilds the CT lists and, once activated, gives each CT without a reader a new
 * one. Reports then pass through onReaderReport() and handleInput(), and those of a streaming CT
 * go on to the counter check and the assembler. For a stream, beginStream() comes first, then
 * releaseStreamingSlot(), then endStream(). Devices are held as raw pointers in several lists, so
 * their readers and slots must go before they do.
 */
#include "KorvanDevList.h"

#include "CtReport.h"
#include "HidStreamReader.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {
const QString kStay = QStringLiteral("Stay");
const QString kRemove = QStringLiteral("Remove");
} // namespace

TKorvanDevList::TKorvanDevList(QObject *parent, IHidBackend *backend)
    : QObject(parent), m_backend(backend ? backend : &IHidBackend::instance())
{
    m_clock.start();
    connect(m_backend, &IHidBackend::devicesChanged, this, &TKorvanDevList::rescan);
    m_backend->activate();
    // Fills the list, but starts no reader and calls no change handler while m_activated is false.
    // m_arrived stays set, so the first rescan after Activate() still reports the arrival.
    rescan();
    // The HID layer reports once when it starts; owners activate the list right after
    // creating it and expect that first change to reach them.
    QMetaObject::invokeMethod(this, &TKorvanDevList::rescan, Qt::QueuedConnection);
}

TKorvanDevList::~TKorvanDevList()
{
    OnStreaming = nullptr;
    OnStreamingError = nullptr;
    OnStreamingDataMissed = nullptr;
    OnDeviceData = nullptr;
    OnInputReport = nullptr;
    // Works on a copy of the hash. Readers go before the devices because their connections carry
    // raw device pointers.
    const auto readers = m_readers;
    for (HidStreamReader *reader : readers) {
        reader->stop();
        delete reader;
    }
    m_readers.clear();
    for (const Entry &e : std::as_const(m_all)) {
        // With FreeDevices off, the device objects outlive the list and belong to whoever holds
        // them.
        if (FreeDevices)
            delete e.device;
    }
    m_all.clear();
}

bool TKorvanDevList::IsAcceptedDevice(quint16 vendorId, quint16 productId)
{
    if (vendorId == 0x2150) {
        // The high byte alone admits 0x0100 to 0x01FF and 0x0400 to 0x04FF: 0x0417 >> 8 is 0x04,
        // so it is accepted.
        const quint8 high = quint8(productId >> 8);
        if (high == 0x01 || high == 0x04)
            return true;
        if (productId == 0x0201)
            return true;
        return productId >= 0x0301 && productId <= 0x0308 && productId != 0x0305;
    }
    if (vendorId == 0x0483)
        return productId == 0x5751;
    if (vendorId == 0x04D8)
        return productId == 0xFE04;
    return false;
}

QString TKorvanDevList::DisplayName(const HidDeviceInfo &info)
{
    if (!info.productString.isEmpty())
        return info.productString;
    // Pads to four lower-case hex digits: 0x0483 and 0xFE04 give "Device VID=0483 PID=fe04".
    return QString::asprintf("Device VID=%.4x PID=%.4x", unsigned(info.vendorId), unsigned(info.productId));
}

void TKorvanDevList::Activate()
{
    // Must be set before syncReaders(), which does nothing while the list is inactive.
    m_activated = true;
    syncReaders();
}

void TKorvanDevList::Deactivate()
{
    m_activated = false;
    // A copy of the keys, since stopReader() removes entries from m_readers. Stream slots and
    // counters stay as they are.
    const auto devices = m_readers.keys();
    for (TKorvanHidDevice *device : devices)
        stopReader(device);
}

void TKorvanDevList::HidDeviceChange()
{
    rescan();
}

QStringList TKorvanDevList::AllDeviceNames() const
{
    QStringList names;
    for (const Entry &e : m_all)
        names << e.name;
    return names;
}

// Needs one mark per entry of m_all on entry, since a position in m_all also indexes m_marks. New
// devices are appended to both lists, so a path the backend lists twice finds its first entry and
// yields a single device.
void TKorvanDevList::enumerate()
{
    const QList<HidDeviceInfo> present = m_backend->devices();
    for (const HidDeviceInfo &info : present) {
        auto it = std::find_if(m_all.begin(), m_all.end(),
                               [&](const Entry &e) { return e.device->info().path == info.path; });
        if (it != m_all.end()) {
            m_marks[int(it - m_all.begin())] = kStay;
            continue;
        }
        auto *device = new TKorvanHidDevice(info, m_backend);
        m_all.append(Entry{DisplayName(info), device});
        m_marks.append(kStay);
        m_arrived = true;
    }
}

// Mark and sweep: with A and B listed and B and C present, the marks go from Remove, Remove to
// Remove, Stay, Stay, and only A is dropped.
void TKorvanDevList::rescan()
{
    m_marks.clear();
    for (int i = 0; i < m_all.size(); ++i)
        m_marks.append(kRemove);

    enumerate();
    removeMarked();

    // Has to come before syncReaders(), which walks m_ctData.Object: until rebuilt, that list may
    // still point to devices removeMarked() has deleted.
    rebuildHidDevices();
    m_connected = m_ctData.Count > 0;
    syncReaders();

    if (m_activated) {
        // Called on every rescan while active, even if nothing changed. m_arrived is set by any
        // new HID device, not just by an accepted CT.
        if (OnDeviceChange)
            OnDeviceChange(this, m_arrived);
        m_arrived = false;
        if (m_ctData.Count > 1 && OnMultipleDevices)
            OnMultipleDevices(this, m_ctData.Name);
    }
}

void TKorvanDevList::SetBackend(IHidBackend *backend)
{
    if (!backend)
        backend = &IHidBackend::instance();
    if (backend == m_backend)
        return;
    disconnect(m_backend, &IHidBackend::devicesChanged, this, &TKorvanDevList::rescan);
    // Paths of two backends may be equal: nothing of the old one is kept.
    m_marks.clear();
    for (int i = 0; i < m_all.size(); ++i)
        m_marks.append(kRemove);
    // Marked entries are all released while the old backend is still current. m_ctData keeps
    // listing them until the closing rescan() rebuilds it.
    removeMarked();
    m_backend = backend;
    connect(m_backend, &IHidBackend::devicesChanged, this, &TKorvanDevList::rescan);
    m_backend->activate();
    rescan();
}

// Two passes: the first lets go of everything that refers to a device and then deletes it, the
// second shortens the lists.
void TKorvanDevList::removeMarked()
{
    for (int i = 0; i < m_all.size(); ++i) {
        if (m_marks[i] != kRemove)
            continue;
        TKorvanHidDevice *device = m_all[i].device;
        if (isDeviceStreaming(device)) {
            device->Tag = 255;
            removeFromStreaming(device);
        }
        stopReader(device);
        if (CurrentDevice == device)
            CurrentDevice = nullptr;
        if (FreeDevices)
            delete device;
        m_all[i].device = nullptr;
    }
    // Runs backwards so that a removal does not shift entries still to be visited. Going forwards,
    // removing entry 0 would move entry 1 to 0 and skip it.
    for (int i = m_all.size() - 1; i >= 0; --i) {
        if (m_marks[i] == kRemove) {
            m_all.removeAt(i);
            m_marks.removeAt(i);
        }
    }
}

void TKorvanDevList::rebuildHidDevices()
{
    m_ctData = TCTData();
    for (int i = 0; i < m_all.size(); ++i) {
        const TKorvanHidDevice *device = m_all[i].device;
        if (!IsAcceptedDevice(device->vendorId(), device->productId()))
            continue;
        m_ctData.Name << m_all[i].name;
        m_ctData.Object << m_all[i].device;
        // The position in m_all, not among the CTs: a CT listed behind one other HID device gets
        // "1" although it is entry 0 here.
        m_ctData.Index << QString::number(i);
        m_ctData.VendorID << QString::number(device->vendorId());
        m_ctData.ProductID << QString::number(device->productId());
        m_ctData.SerialNumber << device->serialNumber();
        ++m_ctData.Count;
    }
}

// A CT that went while streaming: free its slot and counter so that nothing waits for it.
void TKorvanDevList::removeFromStreaming(TKorvanHidDevice *device)
{
    for (TStreamingSlot &slot : m_streamingDevices.Slots) {
        if (slot.Device != device)
            continue;
        // Reads the CT ID before the slot is cleared on the next step.
        removeCounterEntry(slot.CTID);
        slot = TStreamingSlot();
        --m_streamingDevices.Count;
        m_justStopped = true;
    }
    if (m_isStreaming && m_streamingDevices.Count == 0) {
        m_isStreaming = false;
        // Nothing streams any more: a half-assembled frame can never complete.
        m_assembler.reset();
    }
}

bool TKorvanDevList::isDeviceStreaming(const TKorvanHidDevice *device) const
{
    if (!device)
        return false;
    return std::any_of(m_streamingDevices.Slots.begin(), m_streamingDevices.Slots.end(),
                       [device](const TStreamingSlot &s) { return s.Device == device; });
}

bool TKorvanDevList::hasReader(const TKorvanHidDevice *device) const
{
    return m_readers.contains(const_cast<TKorvanHidDevice *>(device));
}

int TKorvanDevList::freeSlotIndex() const
{
    for (int i = 0; i < MaxStreamingDevices; ++i) {
        if (!m_streamingDevices.Slots[i].Device)
            return i;
    }
    return -1;
}

// Check hasFreeStreamingSlot() first: with every slot taken, the assembler and m_isStreaming are
// set, but the CT gets no slot and no counter entry. The first frame counter expected is 0.
void TKorvanDevList::beginStream(TKorvanHidDevice *device, quint8 ctId, TStreamKind kind, int setupReports)
{
    m_assembler.begin(kind, setupReports);
    m_isStreaming = true;
    const int slot = freeSlotIndex();
    if (slot < 0)
        return;
    m_streamingDevices.Slots[slot] = TStreamingSlot{device, ctId};
    ++m_streamingDevices.Count;
    m_streamingCounter.DevID.append(ctId);
    m_streamingCounter.Counter.append(0);
}

// Leaves the counter entry and m_isStreaming alone, so reports arriving before the stop is
// confirmed are still handled as stream data.
void TKorvanDevList::releaseStreamingSlot(TKorvanHidDevice *device)
{
    for (TStreamingSlot &slot : m_streamingDevices.Slots) {
        if (slot.Device == device) {
            slot = TStreamingSlot();
            --m_streamingDevices.Count;
            return;
        }
    }
}

void TKorvanDevList::endStream(quint8 ctId)
{
    // Relies on releaseStreamingSlot() having lowered the count already; otherwise m_isStreaming
    // would stay set after the last stream.
    if (m_streamingDevices.Count == 0)
        m_isStreaming = false;
    m_assembler.end();
    if (m_streamingCounter.DevID.contains(ctId)) {
        removeCounterEntry(ctId);
        m_justStopped = true;
    }
}

// Removes the same index from both lists to keep them parallel. Later entries move down one, so an
// index held across this call may then mean another CT. An unknown ID changes nothing.
void TKorvanDevList::removeCounterEntry(quint8 ctId)
{
    const int i = int(m_streamingCounter.DevID.indexOf(ctId));
    if (i >= 0) {
        m_streamingCounter.DevID.removeAt(i);
        m_streamingCounter.Counter.removeAt(i);
    }
}

void TKorvanDevList::syncReaders()
{
    if (!m_activated)
        return;
    for (TKorvanHidDevice *device : std::as_const(m_ctData.Object)) {
        if (!m_readers.contains(device))
            startReader(device);
    }
}

void TKorvanDevList::startReader(TKorvanHidDevice *device)
{
    QString error;
    std::unique_ptr<IHidHandle> handle = m_backend->open(device->info().path, &error);
    if (!handle) {
        // Not readable: gone already (its removal notice may still be on the way), or no
        // permission. A CT that is still listed on a second try a moment later is reported,
        // once; later rescans retry quietly.
        const QString path = device->info().path;
        // A first failure at 2000 ms is noted and a retry set for about 3000 ms. A rescan at 2050
        // ms fails quietly, as 50 is below the 500 required; the retry, some 1000 ms on, reports
        // the error.
        if (!m_openFailedAt.contains(path)) {
            m_openFailedAt.insert(path, m_clock.elapsed());
            QTimer::singleShot(OpenRetryMs, this, [this] { syncReaders(); });
        } else if (m_clock.elapsed() - m_openFailedAt.value(path) >= OpenRetryMs / 2
                   && !m_openErrorsReported.contains(path)) {
            m_openErrorsReported.insert(path);
            if (OnDeviceOpenError)
                OnDeviceOpenError(error);
        }
        return;
    }
    // Whatever waits in the CT's queue goes over to this thread in one wake-up.
    auto *reader = new HidStreamReader(std::move(handle), this, HidStreamReader::MaxBatch, HidStreamReader::GatherMs);
    connect(reader, &HidStreamReader::reportReceived, this,
            [this, device](const QByteArray &report) { onReaderReport(device, report); });
    // Taking the reader out of m_readers lets a later syncReaders() try the path again. Deletion
    // is deferred because the reader is still emitting this signal.
    connect(reader, &HidStreamReader::deviceGone, this, [this, device] {
        // The removal notice follows; until then this CT delivers nothing more.
        if (HidStreamReader *r = m_readers.take(device))
            r->deleteLater();
    });
    m_readers.insert(device, reader);
    reader->start();
}

void TKorvanDevList::stopReader(TKorvanHidDevice *device)
{
    if (HidStreamReader *reader = m_readers.take(device)) {
        // A handler may get here from within a report of this very reader. stop() joins the
        // thread, and the deferred deletion keeps the reader and its report buffer alive until the
        // calls in progress have returned.
        reader->disconnect(this); // nothing more from a device that is gone
        reader->stop();
        reader->deleteLater();
    }
}

void TKorvanDevList::onReaderReport(TKorvanHidDevice *device, const QByteArray &report)
{
    if (report.isEmpty())
        return;
    // Byte 0 is the report ID and is skipped: a 65-byte report hands on 64 bytes.
    if (OnInputReport)
        OnInputReport(device, reinterpret_cast<const quint8 *>(report.constData()) + 1, int(report.size()) - 1);
    handleInput(reinterpret_cast<const quint8 *>(report.constData()) + 1, int(report.size()) - 1);
}

void TKorvanDevList::CallOnDataEvent(TKorvanHidDevice *device, quint8 reportId, const quint8 *data, quint16 size)
{
    Q_UNUSED(device);
    Q_UNUSED(reportId);
    if (data)
        handleInput(data, size);
}

// One input report, without its report ID. Allocates nothing.
void TKorvanDevList::handleInput(const quint8 *data, int size)
{
    if (size <= 0)
        return;
    // Bytes past the end read as 0, so a two-byte error report passes the at(3) test and reports
    // error 0.
    const auto at = [data, size](int i) -> quint8 { return i < size ? data[i] : 0; };
    const quint8 status = ctStatus(data[0]);
    quint8 toolId = 0;

    // Raw mode passes stream reports on with tool ID 0, without counter check or reassembly,
    // whether or not a stream was begun.
    if (m_rawStream && m_activated && status == CT_STATUS_STREAM) {
        if (OnStreaming)
            OnStreaming(quint16(size), 0, data);
    } else if (!(OnStreaming && m_ctData.Count > 0 && m_isStreaming)) {
        if (status == CT_STATUS_EVENT && at(1) == CT_EVENT_MARK && OnStreaming)
            OnStreaming(quint16(size), 0, data);
    } else {
        // Gives -1 for a CT ID without a counter entry; its stream reports then reach only
        // OnDeviceData, with tool ID 0.
        const int idx = int(m_streamingCounter.DevID.indexOf(ctIdOf(data[0])));
        if (status != CT_STATUS_STREAM || idx < 0) {
            if (status == CT_STATUS_ERROR && at(3) == 0 && OnStreamingError)
                OnStreamingError(at(4));
        } else if (!handleStreamReport(data, size, idx, toolId)) {
            return;
        }
    }

    if (OnDeviceData)
        OnDeviceData(quint16(size), toolId, data);
}

// A stream report of a streaming CT: counter check, reassembly, delivery. toolId becomes the
// CT ID when the report was taken into the stream. False: the report is swallowed whole (a lost
// long-stream report), not even OnDeviceData sees it.
bool TKorvanDevList::handleStreamReport(const quint8 *data, int size, int counterIndex, quint8 &toolId)
{
    const quint8 ctId = ctIdOf(data[0]);
    // counterJumped() stands first because it must run even without a handler: it also takes the
    // received counter over.
    if (counterJumped(counterIndex, size > 1 ? data[1] : 0) && OnStreamingDataMissed) {
        OnStreamingDataMissed(ctId);
        // The handler may have removed counter entries, so the index is checked again before it is
        // used.
        if (!m_isStreaming || m_streamingCounter.DevID.indexOf(ctId) != counterIndex)
            return true; // the handler stopped the stream
    }

    const TStreamAssembler::Outcome outcome = m_assembler.feed(data, size);
    if (outcome == TStreamAssembler::Dropped)
        return false;
    toolId = ctId;
    // The expected counter does not advance here, so the next report of an unfinished frame must
    // carry the same one. After a completed frame 255 it wraps to 0.
    if (outcome == TStreamAssembler::Pending)
        return true;
    quint8 &expected = m_streamingCounter.Counter[counterIndex];
    expected = quint8(expected + 1);
    if (!OnStreaming) // a data-missed handler may have detached it
        return true;
    if (outcome == TStreamAssembler::Frame)
        OnStreaming(quint16(m_assembler.packet().PacketSize), ctId, m_assembler.packet().Packet.data());
    else
        OnStreaming(quint16(size), ctId, data);
    return true;
}

// Compares the frame counter with the one expected and takes it over. True for a jump that is
// not the resynchronisation after a restart.
bool TKorvanDevList::counterJumped(int counterIndex, quint8 counter)
{
    quint8 &expected = m_streamingCounter.Counter[counterIndex];
    if (expected == counter)
        return false;
    bool jumped = false;
    // After a stop, up to two mismatches pass silently. Expecting 0 and getting 5 sets
    // m_justFixed; a later mismatch clears it; the one after that counts as a jump.
    if (m_justStopped && (expected == 0 || expected == 1)) {
        m_justStopped = false;
        m_justFixed = true;
    } else if (m_justFixed) {
        m_justFixed = false;
    } else {
        jumped = true;
    }
    // Taken over on a jump too, so one gap is reported once: expecting 5 and getting 8 returns
    // true, and once that report is delivered 9 is expected.
    expected = counter;
    return jumped;
}
