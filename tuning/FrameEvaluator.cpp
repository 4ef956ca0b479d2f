/*
 * Derives what the operator sees from decoded frames. ProcessFrame writes the status bits and
 * gesture texts into one TIndications object, which callers read through indications(). Snap,
 * gesture and ATI lamps are only lit there; three timers switch them off again and emit
 * indicationsChanged, which ProcessFrame itself does not emit. FollowStreaming has to report the
 * start of streaming before the first frame is processed, since the reset logic uses the button
 * state it sets.
 */
#include "FrameEvaluator.h"

#include "KvnTypes.h"

namespace {

constexpr TModeStyle Modes[] = {
    {"Active Mode", 0x0000FF, FaceColour},
    {"Idle-Touch Mode", 0x4040FF, FaceColour},
    {"Idle Mode", FaceColour, 0xFF0000},
    {"LP1 Mode", 0x00BF00, 0xFFFFA8},
    {"LP2 Mode", 0x008000, 0xFFFF80},
};

struct TGestureRow
{
    int Register; // 0 or 1: gesture events 0 or 1
    quint8 Value;
    const char *Text;
};

// Each value is a single bit but is compared with the whole byte, so a combination such as 3
// matches no row.
constexpr TGestureRow StandardEvents0[] = {
    {0, 1, "Single Tap"}, {0, 2, "Press and Hold"}, {0, 4, "Swipe X-"},
    {0, 8, "Swipe X+"},   {0, 16, "Swipe Y+"},      {0, 32, "Swipe Y-"},
};

// The default format drops trailing zeros and keeps six digits, enough for any 16-bit coordinate:
// 1200.0f becomes "1200".
QString number(float v) { return QString::number(double(v)); }

void standard(const TDecodedFrame &f, TGestureResult &r)
{
    auto match = [&r](const char *text) {
        r.Matched = true;
        r.Text = QString::fromLatin1(text);
    };
    for (const TGestureRow &row : StandardEvents0) {
        if (f.GestureEvents0 == row.Value)
            match(row.Text);
    }
    // Runs after the table so that a match here replaces the text found there. A scroll or zoom
    // without movement matches nothing and leaves the earlier text.
    switch (f.GestureEvents1) {
    case 1:
        match("2 Finger Tap");
        break;
    case 2:
        // Vertical movement wins: RelXPos 5 with RelYPos -1 still reads "Vertical Scroll".
        if (f.RelYPos != 0)
            match("Vertical Scroll");
        else if (f.RelXPos != 0)
            match("Horizontal Scroll");
        break;
    case 4:
        if (f.RelXPos < 0)
            match("Zoom Out");
        else if (f.RelXPos > 0)
            match("Zoom In");
        break;
    default:
        break;
    }
}

void marlowe(const TDecodedFrame &f, TGestureResult &r)
{
    // The default for lower matters: events 0 of 6 followed by events 1 of 1 ends as "2 Finger
    // Tap" with the hold scroll distance cleared.
    auto match = [&r](const char *text, const QString &lower = QString()) {
        r.Matched = true;
        r.Text = QString::fromLatin1(text);
        r.Lower = lower;
    };
    switch (f.GestureEvents0) {
    case 1:
        match("Single Tap", QLatin1Char('(') + number(f.XPos[0]) + QLatin1Char(',') + number(f.YPos[0]) + QLatin1Char(')'));
        break;
    case 2:
        match("Press and Hold");
        break;
    case 4:
        match("Swipe X-");
        break;
    // The hold scroll values are a swipe bit plus 2: 6 is 4 + 2, 10 is 8 + 2, 18 is 16 + 2 and 34
    // is 32 + 2.
    case 6:
        match("Hold Scroll X-", QString::number(f.RelXPos));
        break;
    case 8:
        match("Swipe X+");
        break;
    case 10:
        match("Hold Scroll X+", QString::number(f.RelXPos));
        break;
    case 16:
        match("Swipe Y+");
        break;
    case 18:
        match("Hold Scroll Y+", QString::number(f.RelYPos));
        break;
    case 32:
        match("Swipe Y-");
        break;
    case 34:
        match("Hold Scroll Y-", QString::number(f.RelYPos));
        break;
    default:
        break;
    }
    switch (f.GestureEvents1) {
    case 1:
        match("2 Finger Tap");
        break;
    case 2:
        if (f.RelXPos < 0)
            match("Zoom Out");
        else if (f.RelXPos > 0)
            match("Zoom In");
        break;
    case 4:
        if (f.RelYPos != 0)
            match("Vertical Scroll");
        break;
    case 8:
        if (f.RelXPos != 0)
            match("Horizontal Scroll");
        break;
    default:
        break;
    }
}

} // namespace

const TModeStyle *ModeStyle(int mode)
{
    return mode >= 0 && mode < int(std::size(Modes)) ? &Modes[mode] : nullptr;
}

QString MaxTouchText(quint8 loc)
{
    // 0xFF means no position. Otherwise the high nibble is the column and the low one the row:
    // 0x3A gives Col3 / Row10.
    if (loc == 0xFF)
        return QStringLiteral("Max Touch @ Col- / Row-");
    return QStringLiteral("Max Touch @ Col%1 / Row%2").arg(loc >> 4).arg(loc & 0x0F);
}

QString TotalCoordinatesText(int touches) { return QStringLiteral("Total Co-ordinates = ") + QString::number(touches); }

QString ReportRateText(bool achieved)
{
    return achieved ? QStringLiteral("Report rate achieved") : QStringLiteral("Report rate not achieved");
}

QString CycleText(int prevCycleTime)
{
    return QStringLiteral("Current Report Rate: ") + QString::number(prevCycleTime) + QStringLiteral("ms");
}

TGestureResult EvaluateGestures(TGestureVariant variant, const TDecodedFrame &f)
{
    TGestureResult r;
    if (variant == gvMarlowe)
        marlowe(f, r);
    else
        standard(f, r);
    return r;
}

TFrameEvaluator::TFrameEvaluator(QObject *parent)
    : QObject(parent)
{
    // The intervals are in milliseconds. These timers repeat by default, so each handler stops its
    // own timer first.
    GestureTimer.setInterval(1000);
    EventTimer.setInterval(300);
    ReATIOccurredTimer.setInterval(500);
    connect(&GestureTimer, &QTimer::timeout, this, &TFrameEvaluator::GestureTimerTimer);
    connect(&EventTimer, &QTimer::timeout, this, &TFrameEvaluator::EventTimerTimer);
    connect(&ReATIOccurredTimer, &QTimer::timeout, this, &TFrameEvaluator::ReATIOccurredTimerTimer);
}

void TFrameEvaluator::ProcessFrame(const TDecodedFrame &f, bool gesturesActive)
{
    const int mode = f.InfoByte0 & 0x07;
    // Modes 5 to 7 have no style; skipping them keeps the last known mode on display.
    if (ModeStyle(mode))
        m_ind.Mode = mode;
    m_ind.ReportRateAchieved = !TestBit(f.InfoByte1, 3);
    evaluateReset(TestBit(f.InfoByte0, 7));

    if (TestBit(f.InfoByte1, 4)) {
        if (!EventTimer.isActive())
            m_ind.SnapLit = true;
        // Starting a running timer restarts it, so the lamp goes off 300 ms after the last snap
        // event, not the first.
        EventTimer.start();
    }
    evaluateAti(f.InfoByte0);

    m_ind.PalmReject = TestBit(f.InfoByte1, 1);
    m_ind.TooManyFingers = TestBit(f.InfoByte1, 2);
    m_ind.Movement = TestBit(f.InfoByte1, 0);
    m_ind.SwitchInput = TestBit(f.InfoByte1, 5);

    if (gesturesActive) {
        // Texts are built only when a gesture event arrives, not for every frame.
        if (f.GestureEvents0 != 0 || f.GestureEvents1 != 0) {
            const TGestureResult g = EvaluateGestures(Variant, f);
            if (g.Matched) {
                m_ind.GestureText = g.Text;
                m_ind.GestureLower = g.Lower;
                // An active timer means the lamp is already lit; the start below then just extends
                // it to a full second from this gesture.
                if (!GestureTimer.isActive())
                    m_ind.GestureLit = true;
                GestureTimer.start();
            }
        }
    }
}

void TFrameEvaluator::FollowStreaming(bool streaming)
{
    // Only the change counts: later state changes while streaming leave the button alone.
    if (streaming == m_streaming)
        return;
    m_streaming = streaming;
    m_ind.AckResetEnabled = streaming;
}

// AckResetEnabled doubles as the memory of the previous frame, so a reset flag that stays set is
// handled once. Streaming start presets it to true, hence a flag already set in the first frame
// returns early without a warning. A frame with the flag clear arms the check again.
void TFrameEvaluator::evaluateReset(bool resetShown)
{
    if (!resetShown) {
        m_ind.AckResetEnabled = false;
        return;
    }
    if (m_ind.AckResetEnabled)
        return;
    m_ind.AckResetEnabled = true;
    // The first reset after power-up is always flagged; only one after an acknowledge that
    // nobody asked for is a surprise.
    if (AckReset && !FSWReset) {
        // Cleared before the signal, so another warning needs a new acknowledge first.
        AckReset = false;
        emit unexpectedReset();
    }
}

void TFrameEvaluator::evaluateAti(quint8 info0)
{
    struct Bit
    {
        int bit;
        bool TIndications::*lit;
    };
    static constexpr Bit bits[] = {{3, &TIndications::AtiErrorLit},
                                   {5, &TIndications::AlpAtiErrorLit},
                                   {4, &TIndications::ReATILit},
                                   {6, &TIndications::AlpReATILit}};
    // All four bits share FWasReATI. With only bit 3 set, its lamp is lit, then the clear bit 5
    // starts the timer and drops the flag, so each such frame restarts the 500 ms. With all four
    // set, the countdown begins at the first clear bit of a later frame.
    for (const Bit &b : bits) {
        if (TestBit(info0, b.bit)) {
            m_ind.*(b.lit) = true;
            FWasReATI = true;
        } else if (FWasReATI) {
            ReATIOccurredTimer.start();
            FWasReATI = false;
        }
    }
}

void TFrameEvaluator::GestureTimerTimer()
{
    GestureTimer.stop();
    m_ind.GestureText = QStringLiteral("None");
    m_ind.GestureLower.clear();
    m_ind.GestureLit = false;
    emit indicationsChanged();
}

void TFrameEvaluator::EventTimerTimer()
{
    EventTimer.stop();
    if (m_ind.SnapLit) {
        m_ind.SnapLit = false;
        emit indicationsChanged();
    }
}

void TFrameEvaluator::ReATIOccurredTimerTimer()
{
    ReATIOccurredTimer.stop();
    // One timeout clears all four lamps; a bit that is still set lights its lamp again with the
    // next frame.
    m_ind.AtiErrorLit = m_ind.AlpAtiErrorLit = m_ind.ReATILit = m_ind.AlpReATILit = false;
    emit indicationsChanged();
}
