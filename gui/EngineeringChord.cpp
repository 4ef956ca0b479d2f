#include "EngineeringChord.h"

#include <QEvent>
#include <QKeyEvent>

TEngineeringChord::TEngineeringChord(QObject *parent)
    : QObject(parent)
{
}

bool TEngineeringChord::key(const QKeyEvent &event)
{
    const bool down = event.type() == QEvent::KeyPress;
    if (!down && event.type() != QEvent::KeyRelease)
        return false;
    const quint32 sym = event.nativeVirtualKey();
    const quint32 code = event.nativeScanCode();
    if (sym == KeysymControlL || (sym == 0 && code == KeycodeControlL))
        m_left = down;
    else if (sym == KeysymControlR || (sym == 0 && code == KeycodeControlR))
        m_right = down;
    // Holding the keys repeats the key-down; one press of the chord is one switch.
    return down && !event.isAutoRepeat() && m_left && m_right;
}

bool TEngineeringChord::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // An unhandled key event is offered to each parent in turn, and the application's
        // filters see every offer: take it once.
        auto *k = static_cast<QKeyEvent *>(event);
        const Seen seen{k, k->type(), k->nativeVirtualKey(), k->nativeScanCode(), k->timestamp()};
        if (seen == m_last)
            break;
        m_last = seen;
        if (key(*k))
            emit chord();
        break;
    }
    case QEvent::ApplicationDeactivate:
        reset();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
