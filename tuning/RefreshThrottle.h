#pragma once
// How often the display follows the stream: on every frame (realtime) or at most once per
// processing interval, whatever the frame rate.

#include <QtGlobal>

enum TProcessingOption { poSlow, poSlowToMedium, poMedium, poMediumToFast, poRealtime };

// The interval of an option in ms; 0 for realtime.
constexpr int ProcessingIntervalMs(TProcessingOption option)
{
    switch (option) {
    case poSlow:
        return 55;
    case poSlowToMedium:
        return 40;
    case poMedium:
        return 30;
    case poMediumToFast:
        return 20;
    case poRealtime:
        return 0;
    }
    return 30;
}

class TRefreshThrottle
{
public:
    void setOption(TProcessingOption option, qint64 nowMs)
    {
        m_option = option;
        m_last = nowMs;
    }
    TProcessingOption option() const { return m_option; }
    bool realtime() const { return m_option == poRealtime; }

    // True when this frame refreshes the display; elapsedMs then holds the time since the
    // previous refresh (the processing label shows it).
    bool frame(qint64 nowMs, qint64 *elapsedMs = nullptr)
    {
        const qint64 elapsed = nowMs - m_last;
        if (!realtime() && elapsed < ProcessingIntervalMs(m_option))
            return false;
        if (elapsedMs)
            *elapsedMs = elapsed;
        m_last = nowMs;
        return true;
    }

private:
    TProcessingOption m_option = poMedium; // "Medium (Recommended)" at start-up
    qint64 m_last = 0;
};
