#pragma once
// A recorded stream for a simulated CT to play back: the identity it takes, the controller
// behind it, the stream request it accepts and the reports it sends. Filled from a capture
// file by the program (the simulator itself reads no capture format).

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

struct SimRecording
{
    struct Report
    {
        qint64 TimeUs = 0;
        QByteArray Data; // 64 bytes, without the report ID
    };

    QString Source;       // file name, for messages
    // The CT.
    QString Product;      // USB product string
    quint16 ProductId = 0x0108;
    QString Serial;
    quint32 FirmwareVersion = 0x0106;
    quint8 Build = 19;
    quint8 Release = 0x0C;
    quint8 CtId = 0;
    // The controller.
    QString ControllerOptions; // as the control command "controller" takes them
    quint16 SettingsAddress = 0;
    QByteArray SettingsImage;
    // The stream it was recorded with.
    quint16 Selection = 0;
    int StreamLength = 0;
    QByteArray StreamSetup;
    // Stream reports and the CT's unsolicited error reports, in order, times from the start.
    std::vector<Report> Reports;

    qint64 DurationUs() const { return Reports.empty() ? 0 : Reports.back().TimeUs; }
    // The first report of a frame at or after time us (a long stream's report index 0).
    size_t FrameAt(qint64 us) const;
    // The start of the last whole frame; Reports.size() when there is none.
    size_t LastFrame() const;
};

using SimRecordingPtr = std::shared_ptr<const SimRecording>;
