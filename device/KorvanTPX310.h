#pragma once
// The controller component both windows place: published settings (copied into the base
// fields when written and again before every set-up), the I2C address as a hex string, and
// the identification and stream helpers of the TPX310 generation.

#include "KorvanKVR61.h"

enum TPXDUTVoltage : quint8 { v3_3V, v5V, vAdjustable };
enum TTPX310CommsType : quint8 { c310_SPI, c310_I2C };

class TTPX310Device : public TKVR61Class
{
    Q_OBJECT
public:
    explicit TTPX310Device(QObject *parent = nullptr);

    QString Version() const { return QStringLiteral("2.1.2.265"); }

    TPXDUTVoltage DUTVoltage() const { return FTPXDUTVoltage; }
    void setDUTVoltage(TPXDUTVoltage value);
    double AdjustableDUTVoltage() const { return FTPXAdjustableVoltage; }
    void setAdjustableDUTVoltage(double value);
    TCommsSpeed CommsSpeed() const { return FTPXCommsSpeed; }
    void setCommsSpeed(TCommsSpeed value);
    TVoltageFollow LSVoltage() const { return FTPXLSVoltage; }
    void setLSVoltage(TVoltageFollow value);
    TTPX310CommsType CommsType() const { return FTPXCommsType; }
    void setCommsType(TTPX310CommsType value);
    TI2CType I2CType() const { return FTPXI2CType; }
    void setI2CType(TI2CType value);
    TPullUpResistors I2CPullUpResistors() const { return FTPXPullUps; }
    void setI2CPullUpResistors(TPullUpResistors value);
    TReadyPin I2CReadyPin() const { return FTPXReadyPin; }
    void setI2CReadyPin(TReadyPin value);
    TI2CStopCommand I2CStopCommand() const { return FTPXStopCommand; }
    void setI2CStopCommand(TI2CStopCommand value);
    TI2CPolling I2CPolling() const { return FTPXPolling; }
    void setI2CPolling(TI2CPolling value);
    QString I2CAddress() const;
    void setI2CAddress(const QString &value);
    // The address byte as the set-up sends it.
    quint8 I2CAddressValue() const { return FTPXI2CAddress; }

    // The property values each program gives the component.
    void applyGuiDefaults();
    void applyImprinterDefaults();

    TKvnResult SetupCT();
    TKvnResult SetupCT(double &SelectedAdjustableVoltage);
    TKvnResult GetVersion(quint16 &ICVersion);
    using TKVR61Class::StartStreaming;
    TKvnResult StartStreaming();

private:
    void copyToBase();

    TPXDUTVoltage FTPXDUTVoltage = v5V;
    double FTPXAdjustableVoltage = 5.0;
    TCommsSpeed FTPXCommsSpeed = csFast;
    TVoltageFollow FTPXLSVoltage = vfVDDHI;
    TTPX310CommsType FTPXCommsType = c310_SPI;
    TI2CType FTPXI2CType = RDY_ActiveHigh;
    TPullUpResistors FTPXPullUps = prConnected;
    TReadyPin FTPXReadyPin = rpPin10;
    TI2CStopCommand FTPXStopCommand = scUseStop;
    TI2CPolling FTPXPolling = ipNoPolling;
    quint8 FTPXI2CAddress = 0x20;
};
