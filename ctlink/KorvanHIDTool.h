#pragma once
// The host's side of the configuration tool (CT): one command transaction per call (write a
// report, read until its reply arrives, reduce to a 16-bit result), CT selection, and the
// CT command set. Commands on one tool never overlap; the tool may live on any one thread.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "CtLock.h"
#include "ErrorTable.h"
#include "KorvanDevList.h"
#include "KorvanHidDevice.h"
#include "KorvanTypes.h"
#include "KvnTypes.h"

using TSendCommandsEvent = std::function<void(const TKvnByteArray &Command)>;

class TKorvanHidTool : public QObject
{
    Q_OBJECT
public:
    explicit TKorvanHidTool(QObject *parent = nullptr);
    ~TKorvanHidTool() override;

    QString Version() const { return QStringLiteral("2.1.2.265"); }

    // ---- Wiring ----
    TKorvanDevList *KorvanDevList() const { return m_devList.data(); }
    void setKorvanDevList(TKorvanDevList *list);
    // Makes this tool the receiver of the list's stream events; false without a list.
    bool AssignDevListEvent();

    // ---- Transaction ----
    TKvnResult SendReceive(const TKvnByteArray &Send, TKvnByteArray &Receive);
    TKvnResult SendReceive(const TKvnByteArray &Send, TKvnByteArray &Receive, int Timeout);
    static QString ErrorCodeToText(TKvnResult code) { return ::ErrorCodeToText(code); }

    bool MatchMsgIDs = true;
    // Longest wait for a reply, milliseconds; a silent CT gives result 3 after it.
    int ReadThreadTimeout = 1500;
    // Non-stream reports read while waiting for a reply (Imprinter uses 25).
    int ReplyReadLimit = 90;
    quint8 MessageID() const { return m_messageId; }
    const TKvnByteArray &SendBuffer() const { return m_send; }
    const TKvnByteArray &ReceiveBuffer() const { return m_receive; }

    bool IsPowerOn() const { return m_isPowerOn; }
    int LastDevID() const { return m_lastDevId; }
    // The firmware version the current CT gave last (every stream start asks for it), without
    // asking again: a command while streaming holds the caller until the reply arrives, behind
    // the stream. False when the current CT has not answered one yet.
    bool LastCTFWVersion(quint32 &CTFWVersion, quint8 &Build, quint8 &Release) const;
    // Why the last command could not open its CT (result 2), e.g. missing permission; else empty.
    QString LastOpenError() const { return m_lastOpenError; }
    bool EventModeEnabled() const { return m_eventMode; }

    bool Connected() const;
    bool IsStreaming() const;
    bool RawStream() const;

    TSendCommandsEvent OnSendCommands;
    TStreamingEvent OnStreaming;
    TStreamingErrorEvent OnStreamingError;
    TStreamingDataMissedEvent OnStreamingDataMissed;

    // ---- Selection (indices into the list's HidDevices) ----
    int CurrentDeviceIndex = 0;
    bool DeviceSelected() const { return m_deviceSelected; }
    TKorvanHidDevice *SelectedDevice() const { return m_selectedDevice.data(); }
    bool SetCurrentDevice(int DeviceIndex);
    bool SetCurrentSerial(const QString &SerialNumber);
    bool ReselectDevice();
    QString SelectedSerialNumber() const;
    void setSelectedSerialNumber(const QString &serial);
    TKorvanHidDevice *CurrentDevice() const;
    quint16 VendorID() const;
    quint16 ProductID() const;
    QString SerialNumber() const;
    // Blinks the current CT's LED red/green so that the user can find it.
    void ShowSelectedDevice();
    // Claims the current CT for this program (TCtLock): false, with the reason, while another
    // program has claimed it. Claims are held until released, another CT is claimed or the
    // process ends.
    bool ClaimCurrentDevice(QString *error = nullptr);
    void ReleaseClaim() { m_claim.release(); }
    bool HoldsClaim() const { return m_claim.held(); }
    // Who else holds the current CT ("program (pid N)"), empty when nobody else does.
    QString ClaimHolder() const;

    // ---- Command set ----
    TKvnResult SetICType(TICType ICType);
    TKvnResult SetICType(quint16 ICType);
    TKvnResult LogicType(TLogicType NewType);
    TKvnResult PowerOnDUT();
    TKvnResult PowerOnPSU();
    TKvnResult GetStart(bool &Start);
    TKvnResult PowerOffDUT();
    TKvnResult PowerOffPSU();
    TKvnResult SendBins(quint8 &Bin1, quint8 &Bin2, quint8 &Bin3, quint8 &Bin4);
    TKvnResult EnterTM(quint8 StartupPulseTimeMSB, quint8 StartupPulseTimeLSB, quint8 PulseWidthMSB,
                       quint8 PulseWidthLSB, quint8 StartState, quint8 PulseCount, quint8 MCLR_LowTime,
                       quint8 RDY_WaitTime);
    TKvnResult EnterTM(quint8 Address, quint8 Data);
    TKvnResult SetupComms(TCommsType CommsType, TCommsSpeed CommsSpeed);
    TKvnResult Comms_I2C_Custom_Speed(quint16 Speed);
    TKvnResult SetLSVoltage(TVoltageFollow VoltageFollow);
    TKvnResult SetDUTVoltage(TDUTVoltage DUTVoltage);
    TKvnResult SetDUTVoltage(double DUTVoltage, double &SelectedVoltage);
    TKvnResult SetDUTVoltage(double DUTVoltage);
    TKvnResult SetPSUVoltage(double DUTVoltage);
    TKvnResult SetCTID(quint8 CTID);
    TKvnResult GetCTFWVersion(quint32 &CTFWVersion);
    TKvnResult GetCTFWVersion(quint32 &CTFWVersion, quint8 &Build);
    TKvnResult GetCTFWVersion(quint32 &CTFWVersion, quint8 &Build, quint8 &Release);
    TKvnResult GetTesterFWVersion(quint32 &CTFWVersion, quint8 &Build, quint8 &AlphaBeta,
                                  quint16 &ProductNumber, quint16 &TesterNumber);
    TKvnResult IsTesterInit(bool &Init);
    TKvnResult CommsRead(quint8 Size, TKvnByteArray &ReturnData);
    TKvnResult CommsWrite(quint8 Size, TKvnByteArray &Data);
    TKvnResult CommsWrite(quint16 Size, TKvnByteArray &Data);
    TKvnResult CommsWrite(int Size, TKvnByteArray &Data); // picks the 16-bit form for literals
    TKvnResult StartStreaming(quint8 NoBytesToStream, const TKvnByteArray &BytesToStream);
    TKvnResult StopStreaming();
    TKvnResult FuseBurnConnect(quint8 BurnVoltage, quint8 BurnTime, quint8 BurnPin, quint8 VDDState);
    TKvnResult ConfigI2C(TI2CType I2CType, TPullUpResistors PullUpResistors, quint8 I2CDeviceAddress,
                         TReadyPin ReadyPin, TI2CStopCommand I2CStopCommand, TI2CPolling I2CPolling);
    TKvnResult ConfigI2C(TI2CType I2CType, TPullUpResistors PullUpResistors, quint8 I2CDeviceAddress,
                         TReadyPin ReadyPin, TI2CStopCommand I2CStopCommand, TI2CPolling I2CPolling,
                         TI2CAddressSize I2CAddressSize);
    TKvnResult IORead(quint8 IONumber, quint8 &State);
    TKvnResult IOWrite(quint8 IONumber, quint8 State);
    TKvnResult I2CRead(quint16 Address, quint8 SizeToRead, TKvnByteArray &ReturnData);
    TKvnResult I2CRead(quint8 Address, quint8 SizeToRead, TKvnByteArray &ReturnData);
    TKvnResult I2CRead(quint8 AddressSize, const TKvnByteArray &Address, quint8 SizeToRead,
                       TKvnByteArray &ReturnData);
    TKvnResult StopBitControl(TStopBitControl Control);
    TKvnResult SetLongStreamingLength(quint16 Size);
    TKvnResult SetLongStreamingLength(quint16 Size, quint16 SetupSize);
    TKvnResult StartLongStreaming(const TKvnByteArray &BytesToStream);
    TKvnResult DetectRFModule(bool &Detected);
    TKvnResult EventMode(bool Enabled);
    TKvnResult EventMode(bool Enabled, quint16 WaitTime);
    TKvnResult EventMode(quint8 Mode, quint16 Value1, quint16 Value2, quint16 Value3);
    TKvnResult EventMode(quint8 Mode, quint16 Value1, quint16 Value2, quint16 Value3, quint8 Final);
    TKvnResult InStreamingWrite(quint8 DataLeng, quint8 ChanNum, quint8 ChanIndex, quint8 Address,
                                const TKvnByteArray &Data);
    TKvnResult WriteLongBuffer(quint8 AddrSize, quint16 Address, quint16 WriteSize,
                               const TKvnByteArray &BytesToWrite);
    TKvnResult ReadLongBuffer(quint8 Address, quint16 ReadLength);
    TKvnResult ReadLongBuffer(quint16 Address, quint16 ReadLength);
    TKvnResult Config1WireBus(quint8 SyncTime, TPullUpResistors PullUps, quint8 Address, quint8 BaseTime,
                              quint8 Event, quint8 PollTime, quint8 DeadTime, quint16 Fet,
                              quint8 ResetCount, quint8 Pulse, quint8 Option1, quint8 Option2);
    TKvnResult TesterStamp(quint16 Year, quint8 Month, quint8 Day, quint8 Hour, quint8 Minute, quint8 Second);
    TKvnResult InitTester(quint32 Version, quint8 Build, quint8 AlphaBeta, quint16 ProductNumber);
    TKvnResult DeInitTester();
    TKvnResult WaitForRdy(bool Enabled);
    TKvnResult PassReply(bool Retest);
    TKvnResult GetChecksums(quint16 &ProgramChecksum, quint16 &EepromChecksum);
    TKvnResult LoadBuffer(quint16 Address, quint8 DataLength, const TKvnByteArray &Data);
    TKvnResult SwimProgram(quint16 Address);
    TKvnResult SwimEnterTM();
    TKvnResult WOTF(quint8 DataLength, quint32 Address, const TKvnByteArray &Data);
    TKvnResult ROTF(quint8 DataLength, quint32 Address, TKvnByteArray &Data);
    TKvnResult SwimEntry();
    TKvnResult SwimExit(quint16 &ProgramChecksum, quint16 &EepromChecksum);
    TKvnResult ConnectDevice(quint8 &Device);
    TKvnResult Swim_GetCRC(quint16 &CRC);
    TKvnResult SelectDUT(quint8 DUTNumber);
    TKvnResult SetRelaySelection(quint8 RelayMSB, quint8 RelayLSB);
    TKvnResult SetSelectedRelays(quint8 RelayBank, quint8 RelayMSB, quint8 RelayLSB);
    TKvnResult GetSelectedRelays(quint8 RelayBank, quint8 &RelayMSB, quint8 &RelayLSB);
    TKvnResult SetLED(TLedColor LedColor);
    TKvnResult LK100HwCheck();
    TKvnResult AddOnCheck(quint8 &AddOnBoard);
    TKvnResult SetDataTime(quint16 Year, quint8 Month, quint8 Day, quint8 Hour, quint8 Min, quint8 Sec);
    TKvnResult SetHaltCharge(bool Enabled);
    TKvnResult SoftReset();
    TKvnResult EnterDFU();

    // Pause of ShowSelectedDevice between colours, milliseconds.
    int BlinkIntervalMs = 100;

private:
    // Clears the first 80 bytes of both buffers and sets bytes 0, 2 and 3.
    void begin(quint8 code, quint8 byte3);
    void put(int offset, quint8 value) { m_send[size_t(offset)] = value; }
    void put16(int offset, quint16 value);
    TKvnResult run() { return SendReceive(m_send, m_receive); }
    TKvnResult simple(quint8 code, quint8 byte3, std::initializer_list<quint8> payload);
    quint16 reply16(int offset) const;
    TKorvanHidDevice *chooseDevice();
    TKvnResult transact(const TKvnByteArray &Send, TKvnByteArray &Receive, quint8 msgId);
    TKvnResult commsWrite(int Size, TKvnByteArray &Data);
    TKvnResult startStreamCommon(bool longStream, quint8 NoBytesToStream, const TKvnByteArray &BytesToStream);
    TKvnResult sendStreamSetup(quint8 NoBytesToStream, const TKvnByteArray &BytesToStream);
    TKvnResult sendLongStreamSetup(const TKvnByteArray &BytesToStream, int &reports);
    void detachList();

    QPointer<TKorvanDevList> m_devList;
    bool m_deviceSelected = false;
    QPointer<TKorvanHidDevice> m_selectedDevice;
    QString m_serialFilter;
    TKvnByteArray m_send{};
    TKvnByteArray m_receive{};
    TKvnByteArray m_sent{};     // the report as written, for OnSendCommands
    struct
    {
        QString path; // of the CT that answered; paths are never reused
        quint32 version = 0;
        quint8 build = 0;
        quint8 release = 0;
    } m_lastFirmware;
    TKvnByteArray m_transfer{}; // bytes clocked in by CommsWrite
    quint8 m_messageId = 1;
    bool m_eventMode = false;
    bool m_isPowerOn = false;
    int m_lastDevId = 0;
    QString m_lastOpenError;
    TCtLock m_claim;
};
