#pragma once
// Enumerations of the CT command set. Members are declared in ordinal order; wireValue()
// gives the byte each member puts into a report (not always its ordinal).

#include <QtGlobal>

#include <functional>

enum TICType : quint8 { it401, it402, it403, it404, it405 };
enum TCommsType : quint8 { ct401, ct403, ctSPI, ctI2C, ct406, ctUART_1WIRE, ct407, ct1WIRE_Bus, ctI2CPolling };
enum TCommsSpeed : quint8 { csFast, csMedium, csSlow };
enum TVoltageFollow : quint8 { vfVDD, vfVDDHI };
enum TDUTVoltage : quint8 { dv3_3V, dv5V };
enum TI2CType : quint8 { noRDY, RDY_ActiveHigh, RDY_ActiveLow, SDA_Sync };
enum TPullUpResistors : quint8 { prNotConnected, prConnected };
enum TReadyPin : quint8 { rpPin6, rpPin8, rpPin10 };
enum TI2CStopCommand : quint8 { scNoStop, scUseStop };
enum TI2CPolling : quint8 { ipNoPolling, ipPollingByAddress };
enum TI2CAddressSize : quint8 { as8Bit, as16Bit };
enum TLedColor : quint8 { lcOff, lcRed, lcGreen, lc250Red, lc250Green, lcAmber };
enum TStopBitControl : quint8 { sbOff, sbRestore };
enum TLogicType : quint8 { ltNegative, ltPositive };

constexpr quint8 wireValue(TICType v)
{
    constexpr quint8 codes[] = {1, 3, 2, 4, 5};
    return v < 5 ? codes[v] : 0;
}
constexpr quint8 wireValue(TCommsType v) { return quint8(v + 1); }
constexpr quint8 wireValue(TCommsSpeed v) { return quint8(v + 1); }
constexpr quint8 wireValue(TVoltageFollow v) { return quint8(v + 1); }
constexpr quint8 wireValue(TDUTVoltage v) { return quint8(v + 1); }
constexpr quint8 wireValue(TI2CType v) { return quint8(v + 1); }
constexpr quint8 wireValue(TPullUpResistors v) { return quint8(v + 1); }
constexpr quint8 wireValue(TReadyPin v) { return quint8(v + 1); }
constexpr quint8 wireValue(TI2CStopCommand v) { return quint8(v + 1); }
constexpr quint8 wireValue(TI2CPolling v) { return quint8(v + 1); }
constexpr quint8 wireValue(TI2CAddressSize v) { return quint8(v); }
constexpr quint8 wireValue(TLedColor v)
{
    // The LK250 has its LED colours swapped, hence the two 250 members.
    switch (v) {
    case lcRed: return 1;
    case lcGreen: return 2;
    case lc250Red: return 2;
    case lc250Green: return 1;
    case lcAmber: return 3;
    default: return 0;
    }
}
constexpr quint8 wireValue(TStopBitControl v) { return quint8(v); }
constexpr quint8 wireValue(TLogicType v) { return quint8(v); }
constexpr quint8 wireValue(bool v) { return v ? 1 : 0; }

// Stream events. Data points into a buffer that is reused: copy what you keep.
using TStreamingEvent = std::function<void(quint16 Size, quint8 HIDToolID, const quint8 *Data)>;
using TStreamingErrorEvent = std::function<void(quint16 StreamingErrorCode)>;
using TStreamingDataMissedEvent = std::function<void(quint8 HidToolID)>;
