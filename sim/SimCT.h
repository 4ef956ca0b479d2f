#pragma once
// One simulated configuration tool (CT): answers the CT's HID command set with the report
// layouts the programs expect, drives a simulated controller over I2C and SWIM, streams
// register blocks once per controller cycle, and can be told to misbehave.
//
// Reports are 65 bytes, byte 0 the report ID. Normal replies carry status 0x0 and echo the
// request's message ID; refusals carry status 0xE with the error code in bytes 4..5.
// Input reports leave through inputReport(): at once in fast mode, else paced at one report
// per millisecond like a full-speed USB interrupt endpoint.

#include "SimController.h"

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
    bool dutPowered() const { return m_dutOn; }
    double dutVolts() const { return m_dutVolts; }
    double psuVolts() const { return m_psuVolts; }
    bool psuPowered() const { return m_psuOn; }
    bool isStreaming() const { return m_streaming; }
    bool isLongStream() const { return m_longStream; }
    bool eventMode() const { return m_eventMode; }
    quint8 i2cAddress() const { return m_i2cAddress; }
    bool sixteenBitAddressing() const { return m_addr16; }
    quint8 ledColour() const { return m_led; }
    int queuedReports() const { return int(m_controlQueue.size() + m_streamQueue.size()); }

    // Faults. `command` -1 matches every command.
    void injectError(int command, quint16 code, bool always);
    void injectSilence(int command, bool always);
    void dropNextStreamReports(int count);
    void dropEveryStreamReport(int k);        // every k-th stream report is lost; 0 = off
    void unplugAfterStreamReports(int count); // 0 = off
    void clearFaults();

signals:
    void inputReport(const QByteArray &report);
    // The CT leaves the bus: a fault, a soft reset (comeBack true) or firmware-update mode.
    void unplugRequested(bool comeBack);
    void dfuEntered();

private:
    struct Reply
    {
        quint16 error = 0;
        QByteArray data;
        bool silent = false;
    };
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

    Reply dispatch(quint8 cmd, quint8 len, const quint8 *p);
    Reply setIcType(quint8 len, const quint8 *p);
    Reply powerOn(quint8 len, const quint8 *p);
    Reply powerOff(quint8 len, const quint8 *p);
    Reply setupComms(quint8 len, const quint8 *p);
    Reply setDutVoltage(quint8 len, const quint8 *p);
    Reply versionReply() const;
    Reply commsRead(quint8 len, const quint8 *p);
    Reply commsWrite(quint8 len, const quint8 *p);
    Reply startStreaming(quint8 len, const quint8 *p);
    Reply stopStreaming();
    Reply configI2C(quint8 len, const quint8 *p);
    Reply i2cReadCmd(quint8 len, const quint8 *p);
    Reply setLongLength(quint8 len, const quint8 *p);
    Reply startLongStreaming(quint8 index, const quint8 *p);
    Reply inStreamingWrite(quint8 len, const quint8 *p);
    Reply writeLongData(quint8 index, const quint8 *p);
    Reply writeLongCommit(quint8 len, const quint8 *p);
    Reply readLongBuffer(quint8 len, const quint8 *p);
    Reply swimCommand(quint8 cmd, quint8 len, const quint8 *p);

    static Reply ok(const QByteArray &data = {});
    static Reply err(quint16 code);
    static Reply err(quint8 cmd, quint8 reason) { return err(quint16((cmd << 8) | reason)); }

    bool commsSelected() const { return m_commsType != 0; }
    bool i2cWrite(const QByteArray &bytes);
    bool i2cRead(quint8 *out, int length);
    bool controllerAnswers() const;
    void switchDut(bool on);
    quint16 streamStartCheck() const;
    bool parseSetup(const QByteArray &setup, int frameLength, bool exact);
    void beginStream(bool longStream, int frameLength);
    void endStream();
    void produceFrame();

    QByteArray makeReport(quint8 status, quint8 b2, quint8 b3, const QByteArray &data) const;
    void queueControl(const QByteArray &report);
    void queueStream(const QByteArray &report);
    void pump();
    void sendOne();
    void paceTick();
    void afterQueuesDrained();
    void leaveBus(After what);

    SimCTModel m_model;
    QString m_serial;
    QString m_product;
    quint8 m_ctId = 0;
    std::unique_ptr<SimController> m_controller;
    QTimer *m_pacer = nullptr;
    QElapsedTimer m_paceClock;
    qint64 m_paceSent = 0;
    bool m_fast = false;
    qint64 m_now = 0;

    // Queues: replies and event packets go before stream reports.
    std::deque<QByteArray> m_controlQueue;
    std::deque<QByteArray> m_streamQueue;
    After m_after = After::Nothing;
    bool m_offBus = false;

    // Power and bus configuration.
    int m_icType = 0;
    bool m_dutOn = false;
    bool m_psuOn = false;
    double m_dutVolts = 3.3;
    double m_psuVolts = 3.3;
    int m_lsFollow = 2;
    int m_commsType = 0;
    int m_commsSpeed = 1;
    quint32 m_customSpeedHz = 0;
    int m_i2cType = 2;
    int m_pullUps = 2;
    quint8 m_i2cAddress = 0x74;
    int m_readyPin = 3;
    int m_stopCommand = 2;
    int m_polling = 1;
    bool m_addr16 = false;
    bool m_stopSuppressed = false;
    QByteArray m_pendingWrite;
    bool m_eventMode = false;
    bool m_waitForRdy = true;
    qint64 m_powerOnAt = 0;
    quint8 m_ioState[16] = {};

    // Streaming.
    bool m_streaming = false;
    bool m_longStream = false;
    int m_frameLength = 0;
    std::vector<Block> m_blocks;
    quint8 m_frameCounter = 0;
    quint64 m_lastCycle = 0;
    QByteArray m_longReadData;
    int m_normalSetupTotal = 0;
    QByteArray m_normalSetup;
    int m_longLength = 0;
    int m_longSetupLength = 0;
    int m_longSetupNext = 0;
    QByteArray m_longSetup;

    // Long write collection.
    QByteArray m_longWrite;
    int m_longWriteNext = 0;

    // SWIM session.
    bool m_swimConnected = false;
    quint8 m_swimDevice = 0;
    QByteArray m_programBuffer;
    QByteArray m_eepromBuffer;

    // Odds and ends the tester commands and relays keep.
    quint8 m_led = 0;
    quint8 m_selectedDut = 0;
    quint8 m_relays[4][2] = {};
    bool m_testerInit = false;

    // Faults.
    std::vector<CommandFault> m_faults;
    int m_dropNext = 0;
    int m_dropEvery = 0;
    quint64 m_streamSerial = 0;
    int m_unplugAfter = 0;
};
