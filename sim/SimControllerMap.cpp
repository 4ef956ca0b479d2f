#include "SimControllerMap.h"

#include <QFile>

bool SimControllerMap::load(const QString &path, QString *error)
{
    m_loaded = false;
    m_names.clear();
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
    bool header = true;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (header) {
            header = false;
            continue;
        }
        const QList<QByteArray> fields = line.split(';');
        m_names.append(fields.size() > 1 ? QString::fromLatin1(fields.at(1)) : QString());
    }
    // A trailing line end leaves one empty row that is not an address.
    if (data.endsWith('\n') && !m_names.isEmpty() && m_names.constLast().isEmpty())
        m_names.removeLast();

    struct Field { int *target; const char *name; };
    const Field fields[] = {
        {&productNumber, "adr_ProductNumber"},
        {&bootloader, "adr_Bootloader"},
        {&maxTouchLocation, "adr_MaxTouchLocation"},
        {&proxStatusStart, "adr_ProxStatusStart"},
        {&touchStatusStart, "adr_TouchStatusStart"},
        {&snapStatusStart, "adr_SnapStatusStart"},
        {&countStart, "adr_CountStart"},
        {&referenceStart, "adr_ReferenceStart"},
        {&deltaStart, "adr_DeltaStart"},
        {&lpProxStatus, "adr_LP_ProxStatus"},
        {&lpIntegratedCount, "adr_LPIntegratedCount"},
        {&lpLtaStart, "adr_LPLTAStart"},
        {&systemControl0, "adr_SystemControl0"},
        {&configSettings0, "adr_ConfigSettings0"},
        {&snapThreshold, "adr_SnapThreshold"},
        {&proxDebounce, "adr_ProxDebounce"},
        {&lpAtic, "adr_LPATIC"},
        {&suspectDecrThreshold, "adr_SuspectDecrThreshold"},
        {&activeModeReportRate, "adr_ActiveModeReportRate"},
        {&filterSettings0, "adr_FilterSettings0"},
        {&xyConfig0, "adr_XYConfig0"},
        {&hardwareSettings0, "adr_HardwareSettings0"},
        {&gestureParameterStart, "adr_GestureParameterStart"},
        {&totalRxs, "adr_TotalRxs"},
        {&activeChannelStart, "adr_ActiveChannelStart"},
        {&snapEnabledChannelStart, "adr_SnapEnabledChannelStart"},
        {&atiCAdjustStart, "adr_ATICAdjustStart"},
        {&atiCompensationStart, "adr_ATICompensationStart"},
        {&ttAdjustStart, "adr_TTAdjustStart"},
        {&atic, "adr_ATIC"},
        {&lpAtiCompensationStart, "adr_LPATICompensationStart"},
        {&customerSettingsVersion, "adr_CustomerSettingsVersion"},
    };
    QStringList missing;
    for (const Field &f : fields) {
        *f.target = address(QLatin1String(f.name));
        if (*f.target < 0)
            missing.append(QLatin1String(f.name));
    }
    if (!missing.isEmpty()) {
        if (error)
            *error = QStringLiteral("The memory map %1 lacks %2").arg(path, missing.join(QLatin1String(", ")));
        return false;
    }
    // The settings image and the table writes assume these blocks lie
    // inside the 676 registers from adr_SystemControl0.
    if (atiCAdjustStart < systemControl0 || atiCAdjustStart + 507 > systemControl0 + SettingsImageLength + 1
        || systemControl0 + SettingsImageLength > 0x10000) {
        if (error)
            *error = QStringLiteral("The memory map %1 places the settings outside the settings image").arg(path);
        return false;
    }
    m_loaded = true;
    return true;
}

int SimControllerMap::address(const QString &name) const
{
    const QString full = name.startsWith(QLatin1String("adr_"), Qt::CaseInsensitive) ? name : QLatin1String("adr_") + name;
    for (int i = 0; i < m_names.size(); ++i) {
        if (m_names.at(i).compare(full, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}
