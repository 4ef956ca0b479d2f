#pragma once
// The device under test behind a configuration tool: its supply, level-shifter, bus and I2C
// settings, the CT set-up sequence built from them, power switching, stream-event relay and
// the register operations of the older SPI test-chip family.

#include <QList>
#include <QObject>
#include <QPointer>

#include "KorvanHIDTool.h"
#include "KorvanTypes.h"
#include "KvnTypes.h"

using TWordArray = QList<quint16>;

class TKVR61Class : public QObject
{
    Q_OBJECT
public:
    explicit TKVR61Class(QObject *parent = nullptr);
    ~TKVR61Class() override;

    TKorvanHidTool *HIDTool() const { return FHIDTool.data(); }
    void setHIDTool(TKorvanHidTool *tool);

    TKvnResult SetupCT();
    TKvnResult SetupCT(double &SelectedAdjustableVoltage);
    TKvnResult PowerOn();
    TKvnResult PowerOff();
    TKvnResult StartStreaming(quint8 NoBytesToStream, const TKvnByteArray &BytesToStream);
    TKvnResult StopStreaming();
    TKvnResult LastSetupResult() const { return FLastSetupResult; }

    // Register operations (each frame is one CommsWrite).
    TKvnResult WriteReg(quint8 Address, quint8 Data);
    TKvnResult ReadReg(quint8 Address, quint8 &Data);
    TKvnResult EnterTestMode();
    TKvnResult ExitTestMode(quint16 Offset);
    TKvnResult ReadFuses(quint8 &FuseBank0, quint8 &FuseBank1);
    TKvnResult VerifyFuses(quint8 &FuseBank0, quint8 &FuseBank1);
    TKvnResult WriteFuses(quint8 Bank0Value, quint8 Bank1Value, quint8 Burn1, quint8 Burn2, quint8 Burn3,
                          quint8 Burn4);
    TKvnResult ReadPRAM(int Address, int &Data);
    TKvnResult WritePRAM(int Address, int Data);
    TKvnResult FastWritePRAM(quint16 Address, int Count, const TWordArray &Data);
    TKvnResult GetVersionMM(quint16 &ICVersion);
    TKvnResult I2CRead(int Address, quint8 &Data);
    TKvnResult I2CWrite(int Address, quint8 Data);

    // Pause of EnterTestMode after powering on, milliseconds.
    int TestModePowerDelayMs = 500;

    TStreamingEvent OnStreaming;
    TStreamingErrorEvent OnStreamingError;
    TStreamingDataMissedEvent OnStreamingDataMissed;

protected:
    TKvnResult runSetup(double *selected);
    // One CommsWrite of the given frame; the returned bytes land in FFrame.
    TKvnResult frame(std::initializer_list<quint8> bytes);
    TKvnResult frameFromBuffer(int size);

    QPointer<TKorvanHidTool> FHIDTool;
    TDUTVoltage FDUTVoltage = dv5V;
    double FAdjustableVoltage = 5.0;
    bool FUseAdjustableVoltage = false;
    TVoltageFollow FLSVoltage = vfVDDHI;
    TCommsSpeed FCommsSpeed = csFast;
    TCommsType FCommsType = ctSPI;
    TI2CType FI2CType = RDY_ActiveHigh;
    TPullUpResistors FPullUpResistors = prConnected;
    TReadyPin FReadyPin = rpPin10;
    TI2CStopCommand FStopCommand = scUseStop;
    TI2CPolling FPolling = ipNoPolling;
    quint8 FI2CAddress = 0x20;
    TKvnResult FLastSetupResult = 0;
    TKvnByteArray FFrame{};

private:
    void detachTool();
};
