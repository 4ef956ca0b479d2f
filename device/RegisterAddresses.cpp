/*
 * Ties each register name to the field of the same name through a table of member pointers, and
 * fills those fields from a TMemoryMap. The full lookup resolves every entry and then checks that
 * the settings groups fit the settings image. The identification lookup resolves only the flagged
 * entries and leaves the other addresses as they were. Both share FMissing and the completeness
 * flags, so the error and validity queries reflect the latest call.
 */
#include "RegisterAddresses.h"

#include "MemoryMap.h"

namespace {

using Field = quint16 TRegisterAddressTable::*;

// One row of the lookup table. The member pointer lets a single loop write whichever field belongs
// to the name.
struct Entry
{
    const char *name;
    Field field;
    bool identification;
};

// The name text is made from the field's identifier, so renaming a field also changes the name
// searched for in the map file.
#define TPX_ENTRY(n, ident) Entry{#n, &TRegisterAddressTable::n, ident}
// A field must be listed here to be filled, otherwise it stays at InvalidAddress. The order also
// sets the order of missing names in messages.
const Entry kEntries[] = {
    TPX_ENTRY(adr_ProductNumber, true),
    TPX_ENTRY(adr_ProjectNumber, true),
    TPX_ENTRY(adr_MajorVersion, true),
    TPX_ENTRY(adr_MinorVersion, true),
    TPX_ENTRY(adr_Bootloader, true),
    TPX_ENTRY(adr_MaxTouchLocation, false),
    TPX_ENTRY(adr_ProxStatusStart, false),
    TPX_ENTRY(adr_TouchStatusStart, false),
    TPX_ENTRY(adr_SnapStatusStart, false),
    TPX_ENTRY(adr_CountStart, false),
    TPX_ENTRY(adr_ReferenceStart, false),
    TPX_ENTRY(adr_DeltaStart, false),
    TPX_ENTRY(adr_LP_ProxStatus, false),
    TPX_ENTRY(adr_LPIntegratedCount, false),
    TPX_ENTRY(adr_LPLTAStart, false),
    TPX_ENTRY(adr_SystemControl0, false),
    TPX_ENTRY(adr_ConfigSettings0, false),
    TPX_ENTRY(adr_SnapThreshold, false),
    TPX_ENTRY(adr_ProxDebounce, false),
    TPX_ENTRY(adr_LPATIC, false),
    TPX_ENTRY(adr_SuspectDecrThreshold, false),
    TPX_ENTRY(adr_ActiveModeReportRate, false),
    TPX_ENTRY(adr_FilterSettings0, false),
    TPX_ENTRY(adr_XYConfig0, false),
    TPX_ENTRY(adr_HardwareSettings0, false),
    TPX_ENTRY(adr_GestureParameterStart, false),
    TPX_ENTRY(adr_TotalRxs, false),
    TPX_ENTRY(adr_TotalTx, false),
    TPX_ENTRY(adr_RxMappingStart, false),
    TPX_ENTRY(adr_TxMappingStart, false),
    TPX_ENTRY(adr_ChannelSetup0, false),
    TPX_ENTRY(adr_LPRxSelect, false),
    TPX_ENTRY(adr_LPTxSelect, false),
    TPX_ENTRY(adr_ActiveChannelStart, false),
    TPX_ENTRY(adr_SnapEnabledChannelStart, false),
    TPX_ENTRY(adr_ATICAdjustStart, false),
    TPX_ENTRY(adr_ATICompensationStart, false),
    TPX_ENTRY(adr_TTAdjustStart, false),
    TPX_ENTRY(adr_ATIC, false),
    TPX_ENTRY(adr_LPATICompensationStart, false),
    TPX_ENTRY(adr_CustomerSettingsVersion, false),
};
#undef TPX_ENTRY

// Settings groups whose registers are read out of, and indexed into, the settings image.
struct Group
{
    const char *name;
    Field field;
    // Number of consecutive registers, counted from the field's address, that must lie inside the
    // image.
    int length;
};
// The names here serve only the error texts. A group that grows needs its length raised here, or
// checkLayout will pass a map that is too short for it.
const Group kSettingsGroups[] = {
    {"adr_SystemControl0", &TRegisterAddressTable::adr_SystemControl0, 2},
    {"adr_ConfigSettings0", &TRegisterAddressTable::adr_ConfigSettings0, 2},
    {"adr_SnapThreshold", &TRegisterAddressTable::adr_SnapThreshold, 6},
    {"adr_ProxDebounce", &TRegisterAddressTable::adr_ProxDebounce, 2},
    {"adr_LPATIC", &TRegisterAddressTable::adr_LPATIC, 12},
    {"adr_SuspectDecrThreshold", &TRegisterAddressTable::adr_SuspectDecrThreshold, 1},
    {"adr_ActiveModeReportRate", &TRegisterAddressTable::adr_ActiveModeReportRate, 17},
    {"adr_FilterSettings0", &TRegisterAddressTable::adr_FilterSettings0, 9},
    {"adr_XYConfig0", &TRegisterAddressTable::adr_XYConfig0, 13},
    {"adr_HardwareSettings0", &TRegisterAddressTable::adr_HardwareSettings0, 7},
    {"adr_GestureParameterStart", &TRegisterAddressTable::adr_GestureParameterStart, 25},
    {"adr_TotalRxs", &TRegisterAddressTable::adr_TotalRxs, 34},
    {"adr_ActiveChannelStart", &TRegisterAddressTable::adr_ActiveChannelStart, 30},
    {"adr_SnapEnabledChannelStart", &TRegisterAddressTable::adr_SnapEnabledChannelStart, 30},
    {"adr_ATICAdjustStart", &TRegisterAddressTable::adr_ATICAdjustStart, 150},
    {"adr_ATICompensationStart", &TRegisterAddressTable::adr_ATICompensationStart, 150},
    {"adr_TTAdjustStart", &TRegisterAddressTable::adr_TTAdjustStart, 150},
    {"adr_ATIC", &TRegisterAddressTable::adr_ATIC, 1},
    {"adr_CustomerSettingsVersion", &TRegisterAddressTable::adr_CustomerSettingsVersion, 2},
};

} // namespace

QStringList TRegisterAddressTable::RequiredNames()
{
    QStringList names;
    for (const Entry &e : kEntries)
        names << QString::fromLatin1(e.name);
    return names;
}

QStringList TRegisterAddressTable::IdentificationNames()
{
    QStringList names;
    for (const Entry &e : kEntries) {
        if (e.identification)
            names << QString::fromLatin1(e.name);
    }
    return names;
}

bool TRegisterAddressTable::LookupRegisterAddresses(const TMemoryMap &map)
{
    lookup(map, false);
    const_len_XYDadta = 11;
    len_XYData = 7;
    len_ProxData = 2;
    len_TouchData = 2;
    // Cleared even when the check below is skipped, so errors from an earlier map do not linger.
    FLayoutErrors.clear();
    // A missing name leaves 0xFFFF in its field, which would produce meaningless offsets, so the
    // layout is checked only when every name was found.
    if (FMissing.isEmpty())
        checkLayout();
    FComplete = FMissing.isEmpty() && FLayoutErrors.isEmpty();
    return FComplete;
}

// This can take FComplete away but not give it back: once it is false, only a successful
// LookupRegisterAddresses sets it again. FMissing afterwards covers the identification names
// alone.
bool TRegisterAddressTable::LookupIdentification(const TMemoryMap &map)
{
    lookup(map, true);
    // The five fields may have moved: a table that was complete stays so only if all
    // five were found again.
    FComplete = FComplete && FIdentificationComplete;
    return FIdentificationComplete;
}

void TRegisterAddressTable::lookup(const TMemoryMap &map, bool identificationOnly)
{
    FMissing.clear();
    // Starts true and is cleared by the first flagged entry that is not found, so both kinds of
    // lookup refresh it.
    FIdentificationComplete = true;
    for (const Entry &e : kEntries) {
        if (identificationOnly && !e.identification)
            continue;
        const int index = map.IndexOf(QString::fromLatin1(e.name));
        // A name on a row beyond the 16-bit address range cannot be a register address.
        if (index < 0 || index >= InvalidAddress) {
            // Overwrites any address from an earlier lookup, so a name that has vanished from the
            // map cannot leave its old address behind.
            this->*e.field = InvalidAddress;
            FMissing << QString::fromLatin1(e.name);
            if (e.identification)
                FIdentificationComplete = false;
        } else {
            // The cast loses nothing, because the largest index that gets here is 65534.
            this->*e.field = quint16(index);
        }
    }
}

void TRegisterAddressTable::checkLayout()
{
    // The settings image is indexed by (address - adr_SystemControl0); a group outside it
    // would index past the image.
    const int base = adr_SystemControl0;
    for (const Group &g : kSettingsGroups) {
        // Computed as int so that a group lying before the base gives a negative offset instead of
        // wrapping to a large one.
        const int offset = int(this->*g.field) - base;
        // A group may end exactly at the image's end: 150 registers fit at offset 526, since 526 +
        // 150 = 676, but not at 527. The loop carries on after an error, so one pass reports every
        // misplaced group.
        if (offset < 0 || offset + g.length > SettingsImageLength) {
            FLayoutErrors << QStringLiteral("Memory map layout error: %1 (%2 registers) is not inside the "
                                            "%3 registers from adr_SystemControl0")
                                 .arg(QString::fromLatin1(g.name))
                                 .arg(g.length)
                                 .arg(SettingsImageLength);
        }
    }
    // A stricter limit on the same address than its group entry above: the 506 registers fit only
    // up to offset 170, since 170 + 506 = 676.
    const int nonVol = int(adr_ATICAdjustStart) - base;
    if (nonVol < 0 || nonVol + NonVolBlockLength > SettingsImageLength) {
        FLayoutErrors << QStringLiteral("Memory map layout error: the %1 registers from adr_ATICAdjustStart are "
                                        "not inside the %2 registers from adr_SystemControl0")
                             .arg(NonVolBlockLength)
                             .arg(SettingsImageLength);
    }
}

// Missing names share one line, while each layout error has its own. A full lookup yields only one
// of the two kinds, because the layout is not checked when names are missing.
QStringList TRegisterAddressTable::errorMessages() const
{
    QStringList lines;
    if (!FMissing.isEmpty())
        lines << QStringLiteral("Register names not found in the memory map file: %1").arg(FMissing.join(QStringLiteral(", ")));
    lines << FLayoutErrors;
    return lines;
}

// Matches the exact letter case, unlike the search in the map, and returns false for names outside
// the table. The InvalidAddress test is needed before any lookup has run, when FMissing is still
// empty, and for fields that an identification lookup skipped.
bool TRegisterAddressTable::isValid(const QString &name) const
{
    for (const Entry &e : kEntries) {
        if (name == QLatin1String(e.name))
            return !FMissing.contains(name) && this->*e.field != InvalidAddress;
    }
    return false;
}
