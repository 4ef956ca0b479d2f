/*
 * Records a streaming tuning session into a capture file. Start() takes a snapshot of the session
 * as metadata, opens a writer and hooks itself into the device list's input reports; session
 * messages and settings writes arrive by signals connected in the constructor. All entries are
 * stamped from the same clock, so reports and events share one time line. Every recording ends in
 * finish(), whether by Stop(), the end of the stream, a write error or destruction.
 */
#include "CaptureRecorder.h"

#include "CaptureMetadata.h"
#include "TuningSession.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

using CaptureMetadata::Hex;

TCaptureRecorder::TCaptureRecorder(TTuningSession &session, QObject *parent) : QObject(parent), m_session(session)
{
    // These connections last as long as the recorder, so each handler checks m_writer and does
    // nothing between recordings.
    connect(&session, &TTuningSession::stateChanged, this, &TCaptureRecorder::onSessionState);
    connect(&session, &TTuningSession::message, this, [this](const QString &text, TKvnItemType) {
        // Event times are microseconds since the start of the recording: 2500000 ns become 2500.
        if (m_writer)
            m_writer->AddEvent({m_clock.nsecsElapsed() / 1000, CaptureFormat::MessageEvent(), text, {}});
    });
    connect(&session.Groups, &TRegisterGroups::groupWritten, this,
            [this](TSettingsArray array, quint16 address, const QByteArray &bytes) {
                if (m_writer)
                    m_writer->AddEvent({m_clock.nsecsElapsed() / 1000, CaptureFormat::SettingEvent(),
                                        QStringLiteral("%1 at %2").arg(GroupName(array), Hex(address, 4)), bytes});
            });
}

TCaptureRecorder::~TCaptureRecorder()
{
    // Quiet: the file is closed properly, but no signals go out from an object being destroyed.
    finish(true);
}

QString TCaptureRecorder::GroupName(TSettingsArray array)
{
    // Indexed by the numeric value of TSettingsArray, so the order here must follow that enum. A
    // value past the end is shown as its number: 16 gives "16".
    static const char *const names[] = {"Stream Setup", "Setup Checks", "ATI",   "Filters",    "XY",
                                        "Channels",     "Active Channels", "Snap Channels", "Compensation",
                                        "Touch Thresholds", "ATI Compensation", "Hardware", "Thresholds",
                                        "Timings",      "Gestures",     "Control"};
    const int i = int(array);
    return i >= 0 && i < int(std::size(names)) ? QString::fromLatin1(names[i]) : QString::number(i);
}

TCaptureMetadata TCaptureRecorder::SessionMetadata(TTuningSession &s, const QString &note)
{
    TCaptureMetadata m;
    CaptureMetadata::SetProgram(m, note);
    const int index = s.KorvanHidTool1.CurrentDeviceIndex;
    CaptureMetadata::SetCt(m, s.KorvanDevList1.HidDevices().Name.value(index), quint16(s.KorvanHidTool1.ProductID()),
                           s.KorvanHidTool1.SerialNumber(), quint8(s.Run.FCTID));
    quint32 version = 0;
    quint8 build = 0, release = 0;
    // The second call is made only when the first has no version, and it reports success by 0. If
    // both fail, the firmware entry is left out instead of being written as zeros.
    if (s.KorvanHidTool1.LastCTFWVersion(version, build, release)
        || s.KorvanHidTool1.GetCTFWVersion(version, build, release) == 0)
        CaptureMetadata::SetCtFirmware(m, version, build, release);
    CaptureMetadata::SetController(m, s.Version, s.TPX310Device1.I2CAddressValue());
    CaptureMetadata::SetStream(m, s.Request.Selection, s.Request.StreamLength,
                               QByteArray(reinterpret_cast<const char *>(s.Request.StreamBytes.data()), s.Request.SetupLength()));
    // The image is the full long-read length, and its first byte belongs to the register
    // adr_SystemControl0.
    CaptureMetadata::SetSettings(m, s.Adr.adr_SystemControl0,
                                 QByteArray(reinterpret_cast<const char *>(s.Run.FAllNonVol.data()), TDeviceRun::FLongReadLength));
    m.setText(CaptureFormat::Key::MemoryMapMd5, CaptureMetadata::FileMd5(s.MemoryMap.fileName()));
    return m;
}

bool TCaptureRecorder::Start(const QString &path, const QString &note, QString *error)
{
    auto refuse = [&](const QString &reason) {
        emit message(QStringLiteral("Unable to record: ") + reason, aError);
        if (error)
            *error = reason;
        return false;
    };
    if (m_writer)
        return refuse(QStringLiteral("already recording"));
    if (!m_session.Run.FIsStreaming || m_session.Starting())
        return refuse(QStringLiteral("the device is not streaming"));
    TKorvanHidDevice *device = m_session.KorvanHidTool1.CurrentDevice();
    if (!device)
        return refuse(QStringLiteral("no device"));
    const TCaptureMetadata metadata = SessionMetadata(m_session, note);
    // Kept local until the file is open. Until then m_writer stays null, so the handlers ignore
    // what arrives, and a failed open leaves the recorder idle.
    auto writer = std::make_unique<TCaptureWriter>();
    QString reason;
    if (!writer->Open(path, metadata, &reason))
        return refuse(reason);
    QPointer<TCaptureRecorder> self(this);
    // The call is queued because onWriterFailed() ends in finish(), which destroys the writer and
    // so must not run inside the writer's own callback. The guarded pointer covers a recorder that
    // is gone by then.
    writer->OnFailure = [self] {
        QMetaObject::invokeMethod(self.data(), [self] {
            if (self)
                self->onWriterFailed();
        }, Qt::QueuedConnection);
    };
    m_writer = std::move(writer);
    m_device = device;
    m_path = path;
    m_reports = 0;
    // Runs before the hook below is set, so the first report already gets a valid time.
    m_clock.start();
    m_session.KorvanDevList1.OnInputReport = [this](TKorvanHidDevice *d, const quint8 *data, int size) {
        onReport(d, data, size);
    };
    emit message(QStringLiteral("Recording to ") + QFileInfo(path).fileName(), aInfo);
    emit recordingChanged(true);
    return true;
}

void TCaptureRecorder::onReport(TKorvanHidDevice *device, const quint8 *data, int size)
{
    // The hook passes on reports from other devices too; only those of the device current at
    // Start() are recorded.
    if (!m_writer || device != m_device)
        return;
    // Counts only what the writer accepted, which is the number shown when the recording stops.
    if (m_writer->AddReport(data, size, m_clock.nsecsElapsed() / 1000))
        ++m_reports;
}

void TCaptureRecorder::onSessionState()
{
    // State changes during streaming are ignored; only the end of the stream ends the recording.
    if (m_writer && !m_session.Run.FIsStreaming)
        Stop();
}

void TCaptureRecorder::onWriterFailed()
{
    if (!m_writer)
        return;
    // The error text must be read before finish(), which destroys the writer.
    emit message(QStringLiteral("Unable to write capture: ") + m_writer->ErrorString(), aError);
    finish(false);
}

void TCaptureRecorder::Stop()
{
    finish(false);
}

void TCaptureRecorder::finish(bool quiet)
{
    if (!m_writer)
        return;
    // Unhooked first, so no report reaches the writer while it is closing. The duration is taken
    // before Close() too, to leave out the time that takes.
    m_session.KorvanDevList1.OnInputReport = nullptr;
    m_lastElapsedMs = m_clock.elapsed();
    // Asked before Close(), so that the message below covers only a failure that closing itself
    // brings up.
    const bool failedBefore = m_writer->Failed();
    QString error;
    const bool ok = m_writer->Close(&error);
    // Released before the signals, so a slot on recordingChanged() finds the recorder idle.
    m_writer.reset();
    m_device = nullptr;
    if (quiet)
        return;
    if (!ok && !failedBefore)
        emit message(QStringLiteral("Unable to write capture: ") + error, aError);
    emit message(QStringLiteral("Recording stopped (%1 reports)").arg(m_reports), aInfo);
    emit recordingChanged(false);
}

qint64 TCaptureRecorder::FileSize() const
{
    if (m_path.isEmpty())
        return 0;
    // SQLite puts new data into the write-ahead log first, so the main file alone would seem to
    // stand still during a recording. A missing log counts as 0. The path is kept after the stop,
    // so the size remains available.
    return QFileInfo(m_path).size() + QFileInfo(m_path + QStringLiteral("-wal")).size();
}
