/*
 * Records what one simulated CT sends its host. The constructor loads the register addresses and
 * binds to the first CT on the bus; from then on the CT's signals drive everything. A stream start
 * opens the writer with the metadata known at that moment, input reports and events are appended
 * with times from one shared clock, and finish() closes the file. Whether a writer exists marks a
 * running capture, while m_done marks that no further one may begin; a changed stream request is
 * the case where m_done is cleared again.
 */
#include "CaptureRecord.h"

#include "CaptureMetadata.h"
#include "MemoryMap.h"
#include "SimHub.h"
#include "StreamRequest.h"
#include "VersionCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cstring>

namespace K = CaptureFormat::Key;

SimCaptureRecorder::SimCaptureRecorder(SimHub &hub, const QString &path, QObject *parent)
    : QObject(parent), m_hub(hub), m_path(path)
{
    // An incomplete address table does not stop recording: Metadata() then leaves out the
    // controller's identification and settings, and SelectionOf() gives -1.
    TMemoryMap map;
    if (map.LoadMemoryMap(hub.memoryMapPath()))
        m_adr.LookupRegisterAddresses(map);
    if (!hub.numbers().isEmpty())
        bind(hub.numbers().first());
    // Since m_number is not reset when the CT leaves, a CT plugged later is not taken up in its
    // place.
    connect(&hub, &SimHub::plugged, this, [this](int number) {
        if (!m_number)
            bind(number);
    });
    connect(&hub, &SimHub::unplugged, this, [this](int number) {
        // Before its first stream the CT may leave and come back (a soft reset at start).
        if (number == m_number && m_writer)
            finish(QStringLiteral("the CT left the bus"));
    });
}

SimCaptureRecorder::~SimCaptureRecorder() { close(); }

// Gives the reason in *error, or an empty string when the path will do. An existing file must
// itself be writable; for a new one the folder must be.
bool SimCaptureRecorder::CheckPath(const QString &path, QString *error)
{
    const QFileInfo file(path);
    QString reason;
    if (path.isEmpty() || file.fileName().isEmpty())
        reason = QStringLiteral("no file name given");
    else if (!file.absoluteDir().exists())
        reason = QStringLiteral("folder not found: ") + QDir::toNativeSeparators(file.absolutePath());
    else if (file.isDir())
        reason = QStringLiteral("a folder, not a file: ") + QDir::toNativeSeparators(path);
    else if (file.exists() ? !file.isWritable() : !QFileInfo(file.absolutePath()).isWritable())
        reason = QStringLiteral("cannot write ") + QDir::toNativeSeparators(path);
    if (error)
        *error = reason;
    return reason.isEmpty();
}

// Works backwards by trial: it builds the request for each selection word and touch count and
// compares it with the one the CT received.
int SimCaptureRecorder::SelectionOf(const TRegisterAddressTable &adr, int frameLength, const QByteArray &setup)
{
    if (!adr.isComplete())
        return -1;
    auto request = std::make_unique<TStreamRequest>();
    constexpr quint16 words = StreamSel::ALPProxStatus << 1;
    // Higher touch counts are tried first, and the first match wins. The count itself is not
    // returned, just the word.
    for (int touches = MaxTouches; touches >= 0; --touches) {
        // Words with the gestures bit are skipped and the bit is added to the result when XYData
        // is set, so the answer is the same whether or not the host asked for gestures.
        for (quint16 word = 0; word < words; ++word) {
            if (word & StreamSel::Gestures)
                continue;
            // The sizes are compared before the bytes, so memcmp runs over a setup of equal length
            // and a mere prefix does not count as a match.
            request->SetupStreaming(word, touches, adr);
            if (request->StreamLength == frameLength && request->SetupLength() == setup.size()
                && std::memcmp(request->StreamBytes.data(), setup.constData(), size_t(setup.size())) == 0)
                return (word & StreamSel::XYData) ? word | StreamSel::Gestures : word;
        }
    }
    return -1;
}

TCaptureMetadata SimCaptureRecorder::Metadata(const SimHub &hub, const SimCT &ct, const TRegisterAddressTable &adr,
                                              const QByteArray &settingsImage)
{
    TCaptureMetadata m;
    CaptureMetadata::SetProgram(m, QStringLiteral("recorded by ct-sim"));
    CaptureMetadata::SetCt(m, ct.productString(), ct.productId(), ct.serialNumber(), ct.ctId());
    CaptureMetadata::SetCtFirmware(m, ct.firmwareVersion(), ct.firmwareBuild(), ct.firmwareRelease());
    if (adr.isComplete()) {
        // What the host reads at Start: the identification, then the whole settings image
        // (which it may change before it streams).
        quint8 id[6] = {};
        ct.controller()->readRegisters(adr.adr_ProductNumber, id, 6);
        CaptureMetadata::SetController(m, DecideVersion(id, TFirmwareFiles{}), ct.i2cAddress());
        QByteArray image = settingsImage;
        // An image of another length, such as the empty default when the host has read none, is
        // replaced by the registers as they are now.
        if (image.size() != TRegisterAddressTable::SettingsImageLength) {
            image = QByteArray(TRegisterAddressTable::SettingsImageLength, 0);
            ct.controller()->readRegisters(adr.adr_SystemControl0, reinterpret_cast<quint8 *>(image.data()), int(image.size()));
        }
        CaptureMetadata::SetSettings(m, adr.adr_SystemControl0, image);
    } else {
        m.setText(K::I2cAddress, CaptureMetadata::Hex(ct.i2cAddress(), 2));
    }
    const int selection = SelectionOf(adr, ct.streamFrameLength(), ct.streamSetup());
    CaptureMetadata::SetStream(m, quint16(std::max(selection, 0)), ct.streamFrameLength(), ct.streamSetup());
    // SetStream() takes an unsigned word, so -1 goes in as 0; the key is then removed, or the
    // capture would claim that word 0 had been selected.
    if (selection < 0)
        m.Values.remove(QLatin1String(K::StreamSelection));
    m.setText(K::MemoryMapMd5, CaptureMetadata::FileMd5(hub.memoryMapPath()));
    return m;
}

// Runs once in a recorder's life, as both callers need m_number to be still 0; a second run would
// connect the signals twice and record reports double.
void SimCaptureRecorder::bind(int number)
{
    m_number = number;
    m_ct = m_hub.ct(number);
    connect(m_ct, &SimCT::streamStarted, this, &SimCaptureRecorder::onStreamStarted);
    connect(m_ct, &SimCT::streamStopped, this, &SimCaptureRecorder::onStreamStopped);
    connect(m_ct, &SimCT::inputReport, this, &SimCaptureRecorder::onInputReport);
    // Just a read of the whole image from its first register counts; partial reads are ignored.
    // The image goes into the metadata when a capture is opened, so a later read does not change
    // one already open.
    connect(m_ct, &SimCT::longReadAnswered, this, [this](quint16 address, const QByteArray &data) {
        if (address == m_adr.adr_SystemControl0 && data.size() == TRegisterAddressTable::SettingsImageLength)
            m_settingsImage = data;
    });
    // The pointer is cleared before finish(), which works with the writer and the clock alone and
    // does not need the CT.
    connect(m_ct, &QObject::destroyed, this, [this] {
        m_ct = nullptr;
        finish(QStringLiteral("the CT was removed"));
    });
}

void SimCaptureRecorder::onStreamStarted()
{
    if (m_done)
        return;
    // An error report that arrives from here on belongs to the new stream, not to the end of the
    // one before.
    m_endPending = false;
    if (m_writer
        && (m_ct->isLongStream() != m_long || m_ct->streamFrameLength() != m_frameLength || m_ct->streamSetup() != m_setup)) {
        // A capture replays with one request: the streams so far are kept beside it.
        event(QStringLiteral("Stream request changed"));
        // The free name is chosen while the capture still has its own name, and the event above
        // must come before finish(), which drops the writer.
        const QString kept = keptName();
        finish({});
        if (!QFile::rename(m_path, kept)) {
            emit message(QStringLiteral("cannot rename %1 to %2: recording ends").arg(QDir::toNativeSeparators(m_path),
                                                                                       QDir::toNativeSeparators(kept)),
                         true);
            // finish() has set m_done, so leaving here keeps the recording ended and the capture
            // stays under its first name.
            return;
        }
        // Undoes what finish() set, so that the block below opens a new capture at m_path.
        m_done = false;
        emit message(QStringLiteral("the stream request changed: the capture so far is kept as ") + QDir::toNativeSeparators(kept),
                     false);
    }
    if (!m_writer) {
        auto writer = std::make_unique<TCaptureWriter>();
        QString error;
        if (!writer->Open(m_path, Metadata(m_hub, *m_ct, m_adr, m_settingsImage), &error)) {
            // Later stream starts return at the top, so the file is not tried again and the user
            // sees the message once.
            m_done = true;
            emit message(QStringLiteral("cannot record to %1: %2").arg(QDir::toNativeSeparators(m_path), error), true);
            return;
        }
        QPointer<SimCaptureRecorder> self(this);
        // Queued, because finish() destroys the writer and must not do so from inside the writer's
        // own callback. By the time it runs the recorder may be gone or the capture closed, hence
        // both tests.
        writer->OnFailure = [self] {
            QMetaObject::invokeMethod(self.data(), [self] {
                if (self && self->m_writer)
                    self->finish(QStringLiteral("cannot write: ") + self->m_writer->ErrorString());
            }, Qt::QueuedConnection);
        };
        m_writer = std::move(writer);
        m_long = m_ct->isLongStream();
        m_frameLength = m_ct->streamFrameLength();
        m_setup = m_ct->streamSetup();
        m_reports = 0;
        // Times count from here in microseconds. A later stream with the same request does not
        // restart the clock, so the pause between the two stays in the capture.
        m_clock.start();
        emit message(QStringLiteral("recording CT %1 (%2) to %3")
                         .arg(m_number)
                         .arg(m_ct->serialNumber(), QDir::toNativeSeparators(m_path)),
                     false);
    }
    event(QStringLiteral("Stream started"));
}

// With suffix tpxcap, "run.tpxcap" gives "run-1.tpxcap", or "run-2.tpxcap" when the first exists.
// A name without the suffix keeps its whole text as the stem: "run" also gives "run-1.tpxcap".
QString SimCaptureRecorder::keptName() const
{
    const QString suffix = QLatin1Char('.') + CaptureFormat::Suffix();
    const QString stem = m_path.endsWith(suffix, Qt::CaseInsensitive) ? m_path.chopped(suffix.size()) : m_path;
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(suffix);
        if (!QFileInfo::exists(name))
            return name;
    }
}

// Leaves the writer open, as a further stream with the same request is appended.
void SimCaptureRecorder::onStreamStopped()
{
    if (!m_writer)
        return;
    m_endPending = true;
    event(QStringLiteral("Stream stopped"));
}

void SimCaptureRecorder::onInputReport(const QByteArray &report)
{
    if (!m_writer || report.size() < 2)
        return;
    // Byte 0 is the report ID. A lost stream ends with an unsolicited error (message ID 0).
    const bool streamEnd = m_endPending && (quint8(report[1]) & 0x0F) == SimCT::StatusError && report.size() > 2
                           && report[2] == 0;
    // While streaming, replies to commands are recorded along with stream reports; after the stop
    // just the one ending error gets in.
    if (!m_ct->isStreaming() && !streamEnd)
        return;
    if (streamEnd)
        m_endPending = false;
    // The report ID is left out, so the capture's byte 0 is report[1]; anything beyond ReportSize
    // is cut off.
    const int size = std::min<int>(int(report.size()) - 1, CaptureFormat::ReportSize);
    if (m_writer->AddReport(reinterpret_cast<const quint8 *>(report.constData()) + 1, size, m_clock.nsecsElapsed() / 1000))
        ++m_reports;
}

void SimCaptureRecorder::event(const QString &text)
{
    if (m_writer)
        m_writer->AddEvent({m_clock.nsecsElapsed() / 1000, CaptureFormat::MessageEvent(), text, {}});
}

void SimCaptureRecorder::close() { finish({}); }

// An empty reason means an ordinary close. A second call finds no writer and does nothing more, so
// the destructor may follow an explicit close().
void SimCaptureRecorder::finish(const QString &why)
{
    // Set even with no writer: a recorder closed before its first stream must not open a file
    // afterwards.
    m_done = true;
    if (!m_writer)
        return;
    if (!why.isEmpty())
        event(QStringLiteral("Recording ended: ") + why);
    // Read before Close(), to tell a failure that came while recording from one that closing
    // brings up.
    const bool failedBefore = m_writer->Failed();
    QString error;
    const bool ok = m_writer->Close(&error);
    m_writer.reset();
    if (!ok || failedBefore)
        emit message(QStringLiteral("capture %1: %2").arg(QDir::toNativeSeparators(m_path), why.isEmpty() ? error : why), true);
    // Sent after an error as well, so the user learns the report count. The reason is left off
    // when the error line has already given it.
    emit message(QStringLiteral("capture %1 closed (%2 reports)%3")
                     .arg(QDir::toNativeSeparators(m_path))
                     .arg(m_reports)
                     .arg(why.isEmpty() || failedBefore ? QString() : QStringLiteral(": ") + why),
                 false);
}
