/*
 * Turns the memory-map text file into register addresses: a register's address is the position of
 * its row below the header. load() fills a case-folded name-to-row index, then uses address() on
 * it to set each member listed in the table below, so the index must be complete before the table
 * is walked. The same index later answers free lookups by name. load() must return true before the
 * address members are relied on, because a failed call can leave them at -1 or at values from an
 * earlier load.
 */
#include "SimControllerMap.h"

#include <QFile>

namespace {

// Every address the simulator needs, with its name in the memory map.
struct NamedRegister
{
    // Pointer to member, so one constant table serves every map object; load() applies it to its
    // own instance with this->*r.field.
    int SimControllerMap::*field;
    const char *name;
};

// Each entry is mandatory: a name the file lacks makes the whole load fail. A new address member
// needs an entry here or it keeps its initial -1. The order matters only for the order of names in
// the error message.
constexpr NamedRegister Registers[] = {
    {&SimControllerMap::productNumber, "adr_ProductNumber"},
    {&SimControllerMap::bootloader, "adr_Bootloader"},
    {&SimControllerMap::maxTouchLocation, "adr_MaxTouchLocation"},
    {&SimControllerMap::proxStatusStart, "adr_ProxStatusStart"},
    {&SimControllerMap::touchStatusStart, "adr_TouchStatusStart"},
    {&SimControllerMap::snapStatusStart, "adr_SnapStatusStart"},
    {&SimControllerMap::countStart, "adr_CountStart"},
    {&SimControllerMap::referenceStart, "adr_ReferenceStart"},
    {&SimControllerMap::deltaStart, "adr_DeltaStart"},
    {&SimControllerMap::lpProxStatus, "adr_LP_ProxStatus"},
    {&SimControllerMap::lpIntegratedCount, "adr_LPIntegratedCount"},
    {&SimControllerMap::lpLtaStart, "adr_LPLTAStart"},
    {&SimControllerMap::systemControl0, "adr_SystemControl0"},
    {&SimControllerMap::configSettings0, "adr_ConfigSettings0"},
    {&SimControllerMap::snapThreshold, "adr_SnapThreshold"},
    {&SimControllerMap::proxDebounce, "adr_ProxDebounce"},
    {&SimControllerMap::lpAtic, "adr_LPATIC"},
    {&SimControllerMap::suspectDecrThreshold, "adr_SuspectDecrThreshold"},
    {&SimControllerMap::activeModeReportRate, "adr_ActiveModeReportRate"},
    {&SimControllerMap::filterSettings0, "adr_FilterSettings0"},
    {&SimControllerMap::xyConfig0, "adr_XYConfig0"},
    {&SimControllerMap::hardwareSettings0, "adr_HardwareSettings0"},
    {&SimControllerMap::gestureParameterStart, "adr_GestureParameterStart"},
    {&SimControllerMap::totalRxs, "adr_TotalRxs"},
    {&SimControllerMap::activeChannelStart, "adr_ActiveChannelStart"},
    {&SimControllerMap::snapEnabledChannelStart, "adr_SnapEnabledChannelStart"},
    {&SimControllerMap::atiCAdjustStart, "adr_ATICAdjustStart"},
    {&SimControllerMap::atiCompensationStart, "adr_ATICompensationStart"},
    {&SimControllerMap::ttAdjustStart, "adr_TTAdjustStart"},
    {&SimControllerMap::atic, "adr_ATIC"},
    {&SimControllerMap::lpAtiCompensationStart, "adr_LPATICompensationStart"},
    {&SimControllerMap::customerSettingsVersion, "adr_CustomerSettingsVersion"},
    {&SimControllerMap::proxThreshold, "adr_ProxThreshold"},
    {&SimControllerMap::lpProxThreshold, "adr_LPProxThreshold"},
    {&SimControllerMap::touchSetThreshold, "adr_TouchSetThreshold"},
    {&SimControllerMap::touchClearThreshold, "adr_TouchClearThreshold"},
    {&SimControllerMap::atiTarget, "adr_ATITarget"},
    {&SimControllerMap::lpAtiTarget, "adr_LPATITarget"},
    {&SimControllerMap::referenceReAtiDelta, "adr_ReferenceReATIDelta"},
    {&SimControllerMap::maxCountLimit, "adr_MaxCountLimit"},
    {&SimControllerMap::reAtiRetryTime, "adr_ReATIRetryTime"},
    {&SimControllerMap::activeModeTimeout, "adr_ActiveModeTimeout"},
    {&SimControllerMap::referenceUpdateTime, "adr_ReferenceUpdateTime"},
    {&SimControllerMap::maxMultiTouches, "adr_MaxMultiTouches"},
    {&SimControllerMap::palmRejectThreshold, "adr_PalmRejectThreshold"},
    {&SimControllerMap::xResolution, "adr_XResolution"},
    {&SimControllerMap::yResolution, "adr_YResolution"},
    {&SimControllerMap::stationaryTouchThreshold, "adr_StationaryTouchThreshold"},
    {&SimControllerMap::lpIndividualCount0, "adr_LPIndividualCount0"},
    {&SimControllerMap::totalTx, "adr_TotalTx"},
    {&SimControllerMap::channelSetup0, "adr_ChannelSetup0"},
    {&SimControllerMap::lpRxSelect, "adr_LPRxSelect"},
    {&SimControllerMap::prevCycleTime, "adr_PrevCycleTime"},
    {&SimControllerMap::gestureEvents0, "adr_GestureEvents0"},
    {&SimControllerMap::gestureEvents1, "adr_GestureEvents1"},
    {&SimControllerMap::systemInfo0, "adr_SystemInfo0"},
    {&SimControllerMap::systemInfo1, "adr_SystemInfo1"},
    {&SimControllerMap::noOfTouches, "adr_NoOfTouches"},
    {&SimControllerMap::relativeX, "adr_RelativeX"},
    {&SimControllerMap::relativeY, "adr_RelativeY"},
    {&SimControllerMap::touch1X, "adr_Touch1X"},
    {&SimControllerMap::touch1Y, "adr_Touch1Y"},
    {&SimControllerMap::touch1Strength, "adr_Touch1Strength"},
    {&SimControllerMap::touch1Area, "adr_Touch1Area"},
    {&SimControllerMap::touch2X, "adr_Touch2X"},
    {&SimControllerMap::multiFingerGestureEnable, "adr_MultiFingerGestureEnable"},
    {&SimControllerMap::tapTime, "adr_TapTime"},
    {&SimControllerMap::tapDistance, "adr_TapDistance"},
    {&SimControllerMap::holdTime, "adr_HoldTime"},
    {&SimControllerMap::swipeInitialTime, "adr_SwipeInitialTime"},
    {&SimControllerMap::swipeInitialDistance, "adr_SwipeInitialDistance"},
    {&SimControllerMap::swipeConsecutiveTime, "adr_SwipeConsecutiveTime"},
    {&SimControllerMap::swipeConsecutiveDistance, "adr_SwipeConsecutiveDistance"},
    {&SimControllerMap::swipeAngle, "adr_SwipeAngle"},
    {&SimControllerMap::scrollInitialDistance, "adr_ScrollInitialDistance"},
    {&SimControllerMap::scrollAngle, "adr_ScrollAngle"},
    {&SimControllerMap::zoomInitialDistance, "adr_ZoomInitialDistance"},
    {&SimControllerMap::zoomConsecutiveDistance, "adr_ZoomConsecutiveDistance"},
    {&SimControllerMap::holdScrollEnable, "adr_HoldScrollEnable"},
};

} // namespace

// Can be called again on the same object. The error pointer may be null, and its string is left
// untouched on success.
bool SimControllerMap::load(const QString &path, QString *error)
{
    // Cleared first, so each early return leaves loaded() false even if a previous load succeeded.
    // If the file cannot be opened, the lookup index is empty but the address members still hold
    // their earlier values.
    m_loaded = false;
    m_names.clear();
    m_rows.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot read the memory map %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray data = file.readAll();
    // One row per register address after the header; the names are the
    // second field. Line feeds alone are accepted too.
    const QList<QByteArray> lines = data.split('\n');
    // The header must not take a place in m_names, or every address would be one too high. A name
    // on the fourth line of the file thus gets index 2, its register address.
    bool header = true;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (header) {
            header = false;
            continue;
        }
        // A plain split with no quoting or trimming: a semicolon inside a field would shift the
        // columns, and spaces around a name stay part of it. A row without a second field still
        // appends an empty name, since dropping it would move all later addresses down by one.
        const QList<QByteArray> fields = line.split(';');
        m_names.append(fields.size() > 1 ? QString::fromLatin1(fields.at(1)) : QString());
    }
    // A trailing line end leaves one empty row that is not an address.
    if (data.endsWith('\n') && !m_names.isEmpty() && m_names.constLast().isEmpty())
        m_names.removeLast();
    // Runs after the trailing row is removed, so indexes here are final addresses. A name on rows
    // 10 and 11 resolves to 10. Blank names share one empty key, which address() cannot hit
    // because it always searches with the prefix.
    for (int i = 0; i < m_names.size(); ++i) {
        const QString key = m_names.at(i).toCaseFolded();
        if (!m_rows.contains(key)) // the first row of a name wins
            m_rows.insert(key, i);
    }

    // Gathers all absent names before failing, so one message reports the lot.
    QStringList missing;
    for (const NamedRegister &r : Registers) {
        // Assigned even when the lookup fails, so a member whose name is gone becomes -1 instead
        // of keeping an address from an earlier file.
        this->*r.field = address(QLatin1String(r.name));
        if (this->*r.field < 0)
            missing.append(QLatin1String(r.name));
    }
    // Has to come before the range check below, which does arithmetic on these addresses and would
    // be meaningless with a -1 among them.
    if (!missing.isEmpty()) {
        if (error)
            *error = QStringLiteral("The memory map %1 lacks %2").arg(path, missing.join(QLatin1String(", ")));
        return false;
    }
    // The settings image and the table writes assume these blocks lie
    // inside the 676 registers from adr_SystemControl0.
    if (atiCAdjustStart < systemControl0 || atiCAdjustStart + 507 > systemControl0 + SettingsImageLength + 1
        || systemControl0 + SettingsImageLength > 0x10000) {
        // The last condition keeps the image within 16-bit addresses: the highest start accepted
        // is 64860, as 64860 + 676 = 65536. On this path the members and the index are already
        // filled from the rejected file, and only loaded() and the return value tell.
        if (error)
            *error = QStringLiteral("The memory map %1 places the settings outside the settings image").arg(path);
        return false;
    }
    // Set only once names and layout have both passed.
    m_loaded = true;
    return true;
}

// Depends on the index alone, not on loaded(), which is what lets load() call it before it has
// finished.
int SimControllerMap::address(const QString &name) const
{
    // The prefix test ignores case as well, so "ATITarget", "adr_ATITarget" and "ADR_atitarget"
    // all become the key "adr_atitarget". Folding must match the one used when the index was
    // built.
    const QString full = name.startsWith(QLatin1String("adr_"), Qt::CaseInsensitive) ? name : QLatin1String("adr_") + name;
    return m_rows.value(full.toCaseFolded(), -1);
}
