#pragma once
// The register address table: every register access of the debug tool takes its address
// from one of these fields, looked up by name in the memory-map file.

#include <QString>
#include <QStringList>
#include <QtGlobal>

class TMemoryMap;

class TRegisterAddressTable
{
public:
    // Value of a field whose name was not found. Never used for a transfer: callers check
    // isComplete() / isIdentificationComplete() first.
    static constexpr quint16 InvalidAddress = 0xFFFF;

    // Size of the settings image from adr_SystemControl0, and of the block written back
    // from adr_ATICAdjustStart.
    static constexpr int SettingsImageLength = 676;
    static constexpr int NonVolBlockLength = 506;

    // Fills every address field from list FMapIndex and sets the record lengths. Returns
    // isComplete(): false when a name is missing (missingNames()) or a settings group
    // lies outside the settings image (layoutErrors()).
    bool LookupRegisterAddresses(const TMemoryMap &map);

    // Fills only adr_ProductNumber, adr_ProjectNumber, adr_MajorVersion, adr_MinorVersion
    // and adr_Bootloader; returns isIdentificationComplete().
    bool LookupIdentification(const TMemoryMap &map);

    // True after a LookupRegisterAddresses that found every name in a valid layout.
    bool isComplete() const { return FComplete; }
    // True when the five identification addresses were found by the last lookup.
    bool isIdentificationComplete() const { return FIdentificationComplete; }

    // Names the last lookup did not find, in table order.
    QStringList missingNames() const { return FMissing; }
    QStringList layoutErrors() const { return FLayoutErrors; }
    // Error lines for the message list; empty when the last lookup succeeded.
    QStringList errorMessages() const;

    // Whether the last lookup found this field's name.
    bool isValid(const QString &name) const;

    static QStringList RequiredNames();
    static QStringList IdentificationNames();

    // Identification and bootloader marker.
    quint16 adr_ProductNumber = InvalidAddress;
    quint16 adr_ProjectNumber = InvalidAddress;
    quint16 adr_MajorVersion = InvalidAddress;
    quint16 adr_MinorVersion = InvalidAddress;
    quint16 adr_Bootloader = InvalidAddress;

    // Streamed blocks.
    quint16 adr_MaxTouchLocation = InvalidAddress;
    quint16 adr_ProxStatusStart = InvalidAddress;
    quint16 adr_TouchStatusStart = InvalidAddress;
    quint16 adr_SnapStatusStart = InvalidAddress;
    quint16 adr_CountStart = InvalidAddress;
    quint16 adr_ReferenceStart = InvalidAddress;
    quint16 adr_DeltaStart = InvalidAddress;
    quint16 adr_LP_ProxStatus = InvalidAddress;
    quint16 adr_LPIntegratedCount = InvalidAddress;
    quint16 adr_LPLTAStart = InvalidAddress;

    // Settings groups.
    quint16 adr_SystemControl0 = InvalidAddress;
    quint16 adr_ConfigSettings0 = InvalidAddress;
    quint16 adr_SnapThreshold = InvalidAddress;
    quint16 adr_ProxDebounce = InvalidAddress;
    quint16 adr_LPATIC = InvalidAddress;
    quint16 adr_SuspectDecrThreshold = InvalidAddress;
    quint16 adr_ActiveModeReportRate = InvalidAddress;
    quint16 adr_FilterSettings0 = InvalidAddress;
    quint16 adr_XYConfig0 = InvalidAddress;
    quint16 adr_HardwareSettings0 = InvalidAddress;
    quint16 adr_GestureParameterStart = InvalidAddress;
    quint16 adr_TotalRxs = InvalidAddress;
    quint16 adr_TotalTx = InvalidAddress;
    quint16 adr_RxMappingStart = InvalidAddress;
    quint16 adr_TxMappingStart = InvalidAddress;
    quint16 adr_ChannelSetup0 = InvalidAddress;
    quint16 adr_LPRxSelect = InvalidAddress;
    quint16 adr_LPTxSelect = InvalidAddress;
    quint16 adr_ActiveChannelStart = InvalidAddress;
    quint16 adr_SnapEnabledChannelStart = InvalidAddress;
    quint16 adr_ATICAdjustStart = InvalidAddress;
    quint16 adr_ATICompensationStart = InvalidAddress;
    quint16 adr_TTAdjustStart = InvalidAddress;
    quint16 adr_ATIC = InvalidAddress;
    quint16 adr_LPATICompensationStart = InvalidAddress;
    quint16 adr_CustomerSettingsVersion = InvalidAddress;

    // Fixed stream record lengths.
    int const_len_XYDadta = 11; // XY block bytes before the touch records
    int len_XYData = 7;         // bytes per touch record
    int len_ProxData = 2;       // bytes per prox status word
    int len_TouchData = 2;      // bytes per touch status word

private:
    void lookup(const TMemoryMap &map, bool identificationOnly);
    void checkLayout();

    bool FComplete = false;
    bool FIdentificationComplete = false;
    QStringList FMissing;
    QStringList FLayoutErrors;
};
