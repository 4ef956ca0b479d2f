#pragma once
// Evaluation of each decoded frame for the operator: power mode, report rate, reset, snap,
// ATI and event indications, gestures. Indications are plain data; the short-lived ones go
// off through their own timers. The window formats and shows them when it refreshes.

#include "FrameDecoder.h"

#include <QObject>
#include <QString>
#include <QTimer>

// Colours as the status displays name them: 0xBBGGRR; FaceColour = the window's own colour.
constexpr qint32 FaceColour = -1;

struct TModeStyle
{
    const char *Text;
    qint32 Panel;
    qint32 Font;
};

// The mode panel for power mode 0..4; nullptr for 5..7 (the panel stays as it is).
const TModeStyle *ModeStyle(int mode);

QString MaxTouchText(quint8 maxTouchLocation);
QString TotalCoordinatesText(int touches);
QString ReportRateText(bool achieved);
QString CycleText(int prevCycleTime);

enum TGestureVariant { gvStandard, gvMarlowe };

struct TGestureResult
{
    bool Matched = false;
    QString Text;          // the gesture label and the upper large text
    QString Lower;         // Marlowe: the lower large text (empty: cleared)
};

// Gesture events 0 and then 1 compared as whole bytes with the variant's table; a later match
// overwrites an earlier one.
TGestureResult EvaluateGestures(TGestureVariant variant, const TDecodedFrame &f);

struct TIndications
{
    int Mode = -1;                 // last power mode with a panel style (0..4), -1 none yet
    bool ReportRateAchieved = true;
    bool AckResetEnabled = false;  // the "Ack Reset" buttons
    bool SnapLit = false;
    bool AtiErrorLit = false;      // trackpad "ATI Error"
    bool AlpAtiErrorLit = false;   // ALP "ATI Error"
    bool ReATILit = false;         // trackpad "Re-ATI"
    bool AlpReATILit = false;      // ALP "Re-ATI"
    bool PalmReject = false;
    bool TooManyFingers = false;
    bool Movement = false;
    bool SwitchInput = false;
    bool GestureLit = false;
    QString GestureText = QStringLiteral("None");
    QString GestureLower;
};

class TFrameEvaluator : public QObject
{
    Q_OBJECT
public:
    explicit TFrameEvaluator(QObject *parent = nullptr);

    TGestureVariant Variant = gvStandard; // gvMarlowe when Proj_Marlowe
    // An acknowledge-reset request was sent / a software reset was requested.
    bool AckReset = false;
    bool FSWReset = false;
    bool FWasReATI = false;

    // Evaluates one decoded frame; gesturesActive: gestures are streamed.
    void ProcessFrame(const TDecodedFrame &f, bool gesturesActive);
    // The run state shown: "Ack Reset" is enabled when streaming is shown and disabled when it
    // stops, so the reset flag of a power-up finds it enabled and warns nobody.
    void FollowStreaming(bool streaming);

    const TIndications &indications() const { return m_ind; }

    QTimer GestureTimer;
    QTimer EventTimer;
    QTimer ReATIOccurredTimer;

signals:
    // A reset that nobody asked for after the operator had acknowledged one: the window warns.
    void unexpectedReset();
    // A timer turned an indication off.
    void indicationsChanged();

private:
    void GestureTimerTimer();
    void EventTimerTimer();
    void ReATIOccurredTimerTimer();
    void evaluateReset(bool resetShown);
    void evaluateAti(quint8 info0);

    TIndications m_ind;
    bool m_streaming = false;
};
