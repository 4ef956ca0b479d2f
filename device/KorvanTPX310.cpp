/*
 * Holds the component's own settings in the FTPX fields and translates them into the fields that
 * the TKVR61Class base works from. Each setter stores one value and then runs copyToBase, which
 * rewrites the whole set, so the order of setter calls does not matter. SetupCT copies once more
 * before handing over to the base, while GetVersion and StartStreaming build on the base's
 * register read and stream start.
 */
#include "KorvanTPX310.h"

namespace {
constexpr double kMaxAdjustableVoltage = 5.5;
}

TTPX310Device::TTPX310Device(QObject *parent) : TKVR61Class(parent)
{
    // The base constructor runs before the FTPX initialisers, so the defaults can only be passed
    // down from this body.
    copyToBase();
}

void TTPX310Device::copyToBase()
{
    switch (FTPXDUTVoltage) {
    case v3_3V:
        FDUTVoltage = dv3_3V;
        FUseAdjustableVoltage = false;
        break;
    case v5V:
        FDUTVoltage = dv5V;
        FUseAdjustableVoltage = false;
        break;
    case vAdjustable:
        // The adjustable value reaches the base only in this case. A voltage set while v3_3V or
        // v5V is selected waits in FTPXAdjustableVoltage, and here FDUTVoltage keeps its earlier
        // value.
        FAdjustableVoltage = FTPXAdjustableVoltage;
        FUseAdjustableVoltage = true;
        break;
    }
    FCommsSpeed = FTPXCommsSpeed;
    FLSVoltage = FTPXLSVoltage;
    FCommsType = FTPXCommsType == c310_I2C ? ctI2C : ctSPI;
    FI2CType = FTPXI2CType;
    FPullUpResistors = FTPXPullUps;
    FReadyPin = FTPXReadyPin;
    FStopCommand = FTPXStopCommand;
    FPolling = FTPXPolling;
    FI2CAddress = FTPXI2CAddress;
}

void TTPX310Device::setDUTVoltage(TPXDUTVoltage value)
{
    FTPXDUTVoltage = value;
    copyToBase();
}

void TTPX310Device::setAdjustableDUTVoltage(double value)
{
    // Only the upper end is limited: 6.2 is stored as 5.5, while 5 is stored unchanged.
    FTPXAdjustableVoltage = value > kMaxAdjustableVoltage ? kMaxAdjustableVoltage : value;
    copyToBase();
}

void TTPX310Device::setCommsSpeed(TCommsSpeed value) { FTPXCommsSpeed = value; copyToBase(); }
void TTPX310Device::setLSVoltage(TVoltageFollow value) { FTPXLSVoltage = value; copyToBase(); }
void TTPX310Device::setCommsType(TTPX310CommsType value) { FTPXCommsType = value; copyToBase(); }
void TTPX310Device::setI2CType(TI2CType value) { FTPXI2CType = value; copyToBase(); }
void TTPX310Device::setI2CPullUpResistors(TPullUpResistors value) { FTPXPullUps = value; copyToBase(); }
void TTPX310Device::setI2CReadyPin(TReadyPin value) { FTPXReadyPin = value; copyToBase(); }
void TTPX310Device::setI2CStopCommand(TI2CStopCommand value) { FTPXStopCommand = value; copyToBase(); }
void TTPX310Device::setI2CPolling(TI2CPolling value) { FTPXPolling = value; copyToBase(); }

QString TTPX310Device::I2CAddress() const
{
    return QStringLiteral("%1").arg(FTPXI2CAddress, 2, 16, QLatin1Char('0')).toUpper();
}

void TTPX310Device::setI2CAddress(const QString &value)
{
    bool ok = false;
    // Parsing fails on empty text, on non-hex characters and on values over 32 bits, and all of
    // these store 0. "74" gives 0x74.
    const uint parsed = value.trimmed().toUInt(&ok, 16);
    if (!ok) {
        FTPXI2CAddress = 0; // the CT then rejects it in ConfigI2C
    } else {
        // Seven-bit addresses only.
        FTPXI2CAddress = quint8(parsed >= 0x80 ? 0x7F : parsed);
    }
    copyToBase();
}

void TTPX310Device::applyGuiDefaults()
{
    setDUTVoltage(v3_3V);
    setAdjustableDUTVoltage(5);
    setCommsSpeed(csFast);
    setLSVoltage(vfVDDHI);
    setCommsType(c310_I2C);
    setI2CType(RDY_ActiveHigh);
    setI2CPullUpResistors(prConnected);
    setI2CReadyPin(rpPin10);
    setI2CStopCommand(scUseStop);
    setI2CPolling(ipNoPolling);
    setI2CAddress(QStringLiteral("74"));
}

void TTPX310Device::applyImprinterDefaults()
{
    setDUTVoltage(v3_3V);
    setAdjustableDUTVoltage(5);
    setCommsSpeed(csFast);
    setLSVoltage(vfVDDHI);
    setCommsType(c310_I2C);
    // Unlike the GUI set, this one pairs noRDY with polling by address, so change the two
    // together.
    setI2CType(noRDY);
    setI2CPullUpResistors(prConnected);
    setI2CReadyPin(rpPin10);
    setI2CStopCommand(scUseStop);
    setI2CPolling(ipPollingByAddress);
    setI2CAddress(QStringLiteral("34"));
}

TKvnResult TTPX310Device::SetupCT()
{
    copyToBase();
    return TKVR61Class::SetupCT();
}

TKvnResult TTPX310Device::SetupCT(double &SelectedAdjustableVoltage)
{
    copyToBase();
    return TKVR61Class::SetupCT(SelectedAdjustableVoltage);
}

TKvnResult TTPX310Device::GetVersion(quint16 &ICVersion)
{
    ICVersion = 0;
    quint8 high = 0, low = 0;
    if (TKvnResult r = ReadReg(182, high))
        return r;
    if (TKvnResult r = ReadReg(183, low)) {
        ICVersion = 0;
        return r;
    }
    // The first register read is the high byte: 2 and 5 give 2 * 256 + 5 = 517.
    ICVersion = quint16(high * 256 + low);
    return kvnOK;
}

TKvnResult TTPX310Device::StartStreaming()
{
    TKvnByteArray setup{};
    setup[0] = 1;
    for (int i = 1; i <= 28; ++i)
        setup[size_t(i)] = 0xFE;
    setup[29] = 0xFF;
    setup[30] = 0x00;
    setup[31] = 0xFE;
    // The length must stay one more than the last index filled above, 31.
    return TKVR61Class::StartStreaming(32, setup);
}
