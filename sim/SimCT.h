#pragma once
// One simulated configuration tool (CT): answers the CT's HID command set with the report
// layouts the programs expect, drives a simulated controller over I2C and SWIM, streams
// register blocks once per controller cycle, and can be told to misbehave.
//
// Reports are 65 bytes, byte 0 the report ID. Normal replies carry status 0x0 and echo the
// request's message ID; refusals carry status 0xE with the error code in bytes 4..5.
// Input reports leave through inputReport(): at once in fast mode, else paced at one report
// per millisecond like a full-speed USB interrupt endpoint.

#include "SimCTBus.h"
#include "SimCTSwim.h"
#include "SimController.h"
#include "SimRecording.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

class QTimer;

struct SimCTModel
{
    QString name;             // "LK250", "DX400", ...
    quint16 productId = 0;
    quint32 firmwareVersion = 0x0100;
    quint8 build = 1;
    quint8 release = 12;
    bool hasSwim = true;      // the DX400 has no SWIM programmer

    // Known names: DX400, LK300, LK250A, LK250, 0406, UNSUPPORTED (case-insensitive).
    static bool byName(const QString &name, SimCTModel *model);
    // Any product ID; unknown ones get a generic name.
    static SimCTModel byProductId(quint16 productId);
};

class SimCT : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 VendorId = 0x2150;
    static constexpr int ReportLength = 65;   // counting the report-ID byte
    static constexpr int MaxData = 61;        // data bytes after the 4-byte header
    static constexpr quint8 StatusOk = 0x0;
    static constexpr quint8 StatusEvent = 0xB;
    static constexpr quint8 StatusError = 0xE;
    static constexpr quint8 StatusStream = 0xF;

    SimCT(const SimCTModel &model, const QString &serial, const QString &memoryMapPath,
          QObject *parent = nullptr);
    ~SimCT() override;

    // Identity.
    const SimCTModel &model() const { return m_model; }
    quint16 productId() const { return m_model.productId; }
    QString serialNumber() const { return m_serial; }
    QString productString() const { return m_product; }
    void setProductString(const QString &product) { m_product = product; }
    void setFirmware(quint32 version, quint8 build, quint8 release);
    quint32 firmwareVersion() const { return m_model.firmwareVersion; }
    quint8 firmwareBuild() const { return m_model.build; }
    quint8 firmwareRelease() const { return m_model.release; }
    quint8 ctId() const { return m_ctId; }
    void setCtId(quint8 id) { m_ctId = quint8(id & 0x0F); }

    SimController *controller() const { return m_controller.get(); }
    // Fits another controller (or none, or a blank part); the DUT is switched off first.
    void configureController(const SimControllerConfig &config);

    // One output report from the host (byte 0 the report ID; shorter reports are padded).
    void handleOutputReport(const QByteArray &report);
    // Moves time on (ms on the owner's clock): runs the controller, produces stream frames.
    void tick(qint64 nowMs);

    void setFast(bool fast);
    bool isFast() const { return m_fast; }

    // Back to the state after plugging in (power off, no stream, queues dropped); keeps the
    // identity, the CT ID and the faults.
    void resetState();
    // Off the bus after an unplug fault or in firmware-update mode: reports are ignored.
    bool isOffBus() const { return m_offBus; }
    void plugBack() { m_offBus = false; }

    // State, for the control role and tests.
    bool dutPowered() const { return m_power.dutOn; }
    double dutVolts() const { return m_power.dutVolts; }
    double psuVolts() const { return m_power.psuVolts; }
    bool psuPowered() const { return m_power.psuOn; }
    bool isStreaming() const { return m_stream.streaming; }
    bool isLongStream() const { return m_stream.longStream; }
    // The running stream's request as received: payload bytes per frame and the set-up.
    int streamFrameLength() const { return m_stream.frameLength; }
    QByteArray streamSetup() const { return m_stream.setup; }
    bool eventMode() const { return m_bus.config().eventMode; }
    quint8 i2cAddress() const { return m_bus.config().address; }
    bool sixteenBitAddressing() const { return m_bus.config().addr16; }
    quint8 ledColour() const { return m_tool.led; }
    int queuedReports() const { return int(m_out.control.size() + m_out.stream.size()); }

    // Faults. `command` -1 matches every command.
    void injectError(int command, quint16 code, bool always);
    void injectSilence(int command, bool always);
    void dropNextStreamReports(int count);
    void dropEveryStreamReport(int k);        // every k-th stream report is lost; 0 = off
    void unplugAfterStreamReports(int count); // 0 = off
    void clearFaults();

    // Reply latency: every reply (and the event packets after it) leaves `ms` later; while the
    // controller is in a low-power mode (LP1, LP2) `lowPowerMs` instead when that is larger.
    // The reports wait in a timed queue: other CTs and the event loop go on meanwhile.
    void setReplyLatency(int ms, int lowPowerMs);
    int replyLatency() const { return m_latency.ms; }
    int lowPowerReplyLatency() const { return m_latency.lowPowerMs; }

    // Replay of a recorded stream (nullptr: the controller's own stream). A stream start with
    // the recorded request plays the recording from the seek position (its start unless
    // sought) at the recorded times scaled by the speed; another request is refused.
    void setRecording(SimRecordingPtr recording);
    const SimRecording *recording() const { return m_replay.rec.get(); }
    void setReplaySpeed(double speed); // 0.25 .. 8
    double replaySpeed() const { return m_replay.speed; }
    void setReplayLoop(bool on) { m_replay.loop = on; }
    bool replayLoop() const { return m_replay.loop; }
    void setReplayPaused(bool paused);
    bool replayPaused() const { return m_replay.paused; }
    // To the first frame at or after ms; a running replay goes on from there at once.
    void seekReplay(qint64 ms);
    // Time in the recording of the next report to go out (while streaming), else of the seek
    // position.
    qint64 replayPositionUs() const;
    // Why the last stream start was refused while replaying; empty when none was.
    QString replayRefusal() const { return m_replay.refusal; }

signals:
    void inputReport(const QByteArray &report);
    // A stream began (after the start command was taken) or ended, whatever ended it.
    void streamStarted();
    void streamStopped();
    // The data of a long read as the host gets them, with the register the host named.
    void longReadAnswered(quint16 address, const QByteArray &data);
    // The CT leaves the bus: a fault, a soft reset (comeBack true) or firmware-update mode.
    void unplugRequested(bool comeBack);
    void dfuEntered();
    // A stream start was refused because it does not match the replayed recording.
    void replayRefused(const QString &reason);

private:
    using Reply = SimCTProtocol::Reply;
    struct CommandFault
    {
        int command = -1;
        bool silence = false;
        quint16 code = 0;
        bool always = false;
    };
    struct Block
    {
        quint16 address = 0;
        quint16 length = 0;
    };
    enum class After { Nothing, Unplug, Replug, Dfu };

    // The DUT supplies.
    struct Power
    {
        int icType = 0;
        bool dutOn = false;
        bool psuOn = false;
        double dutVolts = 3.3;
        double psuVolts = 3.3;
        int lsFollow = 2;
        qint64 onAt = 0;           // owner's clock at power-up
    };
    // Stream set-ups being collected report by report.
    struct StreamSetup
    {
        int normalTotal = 0;
        QByteArray normal;
        int longLength = 0;
        int longSetupLength = 0;
        int longNext = 0;
        QByteArray longSetup;
    };
    // The running stream.
    struct Stream
    {
        bool streaming = false;
        bool longStream = false;
        int frameLength = 0;
        QByteArray setup;
        std::vector<Block> blocks;
        quint8 frameCounter = 0;
        quint64 lastCycle = 0;
    };
    // What the tool keeps for its IO lines, relays, LED and the tester commands.
    struct ToolState
    {
        quint8 led = 0;
        quint8 selectedDut = 0;
        quint8 relays[4][2] = {};
        quint8 ioState[16] = {};
        bool testerInit = false;
    };
    struct Delayed
    {
        qint64 due = 0;
        QByteArray report;
    };
    // Replies and event packets go before stream reports; delayed replies wait for their time.
    struct Outbox
    {
        std::deque<QByteArray> control;
        std::deque<QByteArray> stream;
        std::deque<Delayed> delayed;
        After after = After::Nothing;
    };
    struct Latency
    {
        int ms = 0;
        int lowPowerMs = 0;
    };
    struct Replay
    {
        SimRecordingPtr rec;
        size_t start = 0;     // seek position: a report index
        size_t next = 0;      // next report to send while streaming
        qint64 clockStart = 0; // m_now when `base` was due
        qint64 baseUs = 0;
        double speed = 1.0;
        bool loop = false;
        bool paused = false;
        qint64 pausedAt = 0;
        QString refusal;
    };
    struct Faults
    {
        std::vector<CommandFault> commands;
        int dropNext = 0;
        int dropEvery = 0;
        quint64 streamSerial = 0;
        int unplugAfter = 0;
    };

    Reply dispatch(quint8 cmd, quint8 len, const quint8 *p);
    Reply powerCommand(quint8 cmd, quint8 len, const quint8 *p);
    Reply streamCommand(quint8 cmd, quint8 len, const quint8 *p);
    Reply toolCommand(quint8 cmd, quint8 len, const quint8 *p);
    Reply ioCommand(quint8 cmd, quint8 len, const quint8 *p);
    Reply setIcType(quint8 len, const quint8 *p);
    Reply powerOn(quint8 len, const quint8 *p);
    Reply powerOff(quint8 len, const quint8 *p);
    Reply setDutVoltage(quint8 len, const quint8 *p);
    Reply versionReply() const;
    Reply startStreaming(quint8 len, const quint8 *p);
    Reply stopStreaming();
    Reply setLongLength(quint8 len, const quint8 *p);
    Reply startLongStreaming(quint8 index, const quint8 *p);
    bool takeFault(quint8 msgId, quint8 cmd);

    bool controllerAnswers() const;
    void switchDut(bool on);
    quint16 streamStartCheck() const;
    bool parseSetup(const QByteArray &setup, int frameLength, bool exact, std::vector<Block> *blocks) const;
    void beginStream(bool longStream, int frameLength, const QByteArray &setup, std::vector<Block> blocks);
    void endStream();
    void streamLost();
    void produceFrame();
    void replayFrames();
    bool refuseForReplay(const QByteArray &setup, int frameLength, bool longStream);
    qint64 replayDueUs() const;
    int currentLatency() const;
    void releaseDelayed();

    QByteArray makeReport(quint8 status, quint8 b2, quint8 b3, const QByteArray &data) const;
    void queueControl(const QByteArray &report) { m_out.control.push_back(report); }
    void queueStream(const QByteArray &report) { m_out.stream.push_back(report); }
    void pump();
    void sendOne();
    void sendStreamReport();
    void paceTick();
    void afterQueuesDrained();
    void leaveBus(After what);

    SimCTModel m_model;
    QString m_serial;
    QString m_product;
    quint8 m_ctId = 0;
    std::unique_ptr<SimController> m_controller;
    SimCTBus m_bus;
    SimCTSwim m_swim;
    QTimer *m_pacer = nullptr;
    QElapsedTimer m_paceClock;
    qint64 m_paceSent = 0;
    bool m_fast = false;
    qint64 m_now = 0;
    bool m_offBus = false;

    // Reset to their defaults by resetState().
    Power m_power;
    StreamSetup m_setup;
    Stream m_stream;
    ToolState m_tool;
    Outbox m_out;

    Faults m_faults;
    Replay m_replay;
    Latency m_latency;
    QTimer *m_delayTimer = nullptr;
    QElapsedTimer m_delayClock;
};
