#pragma once
// The hidden engineering switch: both Ctrl keys held at once. Qt reports both Ctrl keys as
// Qt::Key_Control, so the two sides are told apart by the native key the platform sends:
// on xcb the keysyms Control_L / Control_R (nativeVirtualKey), or failing that the X key
// codes of the two keys on a PC keyboard (nativeScanCode).

#include <QObject>

class QKeyEvent;

class TEngineeringChord : public QObject
{
    Q_OBJECT
public:
    explicit TEngineeringChord(QObject *parent = nullptr);

    // Native values of the two keys on xcb.
    static constexpr quint32 KeysymControlL = 0xFFE3;
    static constexpr quint32 KeysymControlR = 0xFFE4;
    static constexpr quint32 KeycodeControlL = 37;
    static constexpr quint32 KeycodeControlR = 105;

    // Feeds one key press or release; true when it is the key-down that completes the chord.
    bool key(const QKeyEvent &event);
    // Forgets what is held (the window lost the keyboard, so releases may never arrive).
    void reset()
    {
        m_left = m_right = false;
        m_last = {};
    }

    bool leftHeld() const { return m_left; }
    bool rightHeld() const { return m_right; }

signals:
    void chord();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Seen
    {
        const void *event = nullptr;
        int type = 0;
        quint32 sym = 0;
        quint32 code = 0;
        quint64 time = 0;
        bool operator==(const Seen &) const = default;
    };
    Seen m_last;
    bool m_left = false;
    bool m_right = false;
};
