// Register addresses of the simulated controller, taken from the shipped
// memory-map file so that the simulator and the programs agree on the layout.
#pragma once

#include <QString>
#include <QStringList>

class SimControllerMap {
public:
    // Length of the settings image that starts at adr_SystemControl0.
    static constexpr int SettingsImageLength = 676;

    // Reads the file; false (and a reason) when it cannot be read or a
    // required name is missing.
    bool load(const QString &path, QString *error);
    bool loaded() const { return m_loaded; }

    // Row of the first cell that equals the name (letter case ignored);
    // -1 when absent. "adr_" may be omitted.
    int address(const QString &name) const;

    // Block starts the controller needs; valid after a successful load.
    int productNumber = -1;
    int bootloader = -1;
    int maxTouchLocation = -1;
    int proxStatusStart = -1;
    int touchStatusStart = -1;
    int snapStatusStart = -1;
    int countStart = -1;
    int referenceStart = -1;
    int deltaStart = -1;
    int lpProxStatus = -1;
    int lpIntegratedCount = -1;
    int lpLtaStart = -1;
    int systemControl0 = -1;
    int configSettings0 = -1;
    int snapThreshold = -1;
    int proxDebounce = -1;
    int lpAtic = -1;
    int suspectDecrThreshold = -1;
    int activeModeReportRate = -1;
    int filterSettings0 = -1;
    int xyConfig0 = -1;
    int hardwareSettings0 = -1;
    int gestureParameterStart = -1;
    int totalRxs = -1;
    int activeChannelStart = -1;
    int snapEnabledChannelStart = -1;
    int atiCAdjustStart = -1;
    int atiCompensationStart = -1;
    int ttAdjustStart = -1;
    int atic = -1;
    int lpAtiCompensationStart = -1;
    int customerSettingsVersion = -1;

private:
    QStringList m_names;
    bool m_loaded = false;
};
