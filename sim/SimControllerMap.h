// Register addresses of the simulated controller, taken from the shipped
// memory-map file so that the simulator and the programs agree on the layout.
#pragma once

#include <QHash>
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

    // Registers inside those blocks that the sensing model reads or writes.
    // Thresholds (after the snap threshold word).
    int proxThreshold = -1;
    int lpProxThreshold = -1;
    int touchSetThreshold = -1;
    int touchClearThreshold = -1;
    // ATI (after adr_LPATIC).
    int atiTarget = -1;
    int lpAtiTarget = -1;
    int referenceReAtiDelta = -1;
    int maxCountLimit = -1;
    int reAtiRetryTime = -1;
    // Timing: report rates are one word per mode from adr_ActiveModeReportRate; the mode
    // time-outs one byte per mode (Active, Idle-Touch, Idle, LP1) from adr_ActiveModeTimeout.
    int activeModeTimeout = -1;
    int referenceUpdateTime = -1;
    // XY configuration.
    int maxMultiTouches = -1;
    int palmRejectThreshold = -1;
    int xResolution = -1;
    int yResolution = -1;
    int stationaryTouchThreshold = -1;
    // ALP counts: one word per Rx column from here.
    int lpIndividualCount0 = -1;
    // Channel set-up.
    int totalTx = -1;
    int channelSetup0 = -1;
    int lpRxSelect = -1;
    // XY block (from adr_MaxTouchLocation); one touch record per finger, touchStride apart.
    int prevCycleTime = -1;
    int gestureEvents0 = -1;
    int gestureEvents1 = -1;
    int systemInfo0 = -1;
    int systemInfo1 = -1;
    int noOfTouches = -1;
    int relativeX = -1;
    int relativeY = -1;
    int touch1X = -1;
    int touch1Y = -1;
    int touch1Strength = -1;
    int touch1Area = -1;
    int touch2X = -1;
    int touchStride() const { return touch2X - touch1X; }
    // Gesture parameters; adr_GestureParameterStart is the single-finger gesture enable.
    int multiFingerGestureEnable = -1;
    int tapTime = -1;
    int tapDistance = -1;
    int holdTime = -1;
    int swipeInitialTime = -1;
    int swipeInitialDistance = -1;
    int swipeConsecutiveTime = -1;
    int swipeConsecutiveDistance = -1;
    int swipeAngle = -1;
    int scrollInitialDistance = -1;
    int scrollAngle = -1;
    int zoomInitialDistance = -1;
    int zoomConsecutiveDistance = -1;
    int holdScrollEnable = -1;

private:
    QStringList m_names;
    QHash<QString, int> m_rows; // case-folded name to its first row
    bool m_loaded = false;
};
