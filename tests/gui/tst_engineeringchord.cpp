// Both Ctrl keys told apart by their native keys, one switch per press of the chord.

#include "EngineeringChord.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QtTest>

class TstEngineeringChord : public QObject
{
    Q_OBJECT
private slots:
    void chord_data();
    void chord();
    void autoRepeatIsOnePress();
    void propagatedEventCountsOnce();
};

namespace {
QKeyEvent ctrl(QEvent::Type type, quint32 sym, quint32 code, bool repeat = false)
{
    return QKeyEvent(type, Qt::Key_Control, type == QEvent::KeyPress ? Qt::ControlModifier : Qt::NoModifier, code, sym,
                     0, QString(), repeat);
}
} // namespace

void TstEngineeringChord::chord_data()
{
    // Key presses and releases in order: "L" / "R" press, "l" / "r" release; the native
    // values as xcb gives them (keysym) or only the key code.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("byKeycode");
    QTest::addColumn<int>("chords");
    QTest::newRow("left then right") << "LR" << false << 1;
    QTest::newRow("right then left") << "RL" << false << 1;
    QTest::newRow("by key code") << "LR" << true << 1;
    QTest::newRow("left alone") << "LlL" << false << 0;
    QTest::newRow("right released first") << "LrR" << false << 1;
    QTest::newRow("twice") << "LRrlRL" << false << 2;
    QTest::newRow("released in between") << "LlR" << false << 0;
}

void TstEngineeringChord::chord()
{
    QFETCH(QString, keys);
    QFETCH(bool, byKeycode);
    QFETCH(int, chords);
    TEngineeringChord c;
    int seen = 0;
    for (QChar k : keys) {
        const bool left = k.toLower() == QLatin1Char('l');
        const QEvent::Type type = k.isUpper() ? QEvent::KeyPress : QEvent::KeyRelease;
        const quint32 sym = byKeycode ? 0 : (left ? TEngineeringChord::KeysymControlL : TEngineeringChord::KeysymControlR);
        const quint32 code = left ? TEngineeringChord::KeycodeControlL : TEngineeringChord::KeycodeControlR;
        const QKeyEvent e = ctrl(type, sym, byKeycode ? code : 0);
        seen += c.key(e) ? 1 : 0;
    }
    QCOMPARE(seen, chords);
}

void TstEngineeringChord::autoRepeatIsOnePress()
{
    TEngineeringChord c;
    QVERIFY(!c.key(ctrl(QEvent::KeyPress, TEngineeringChord::KeysymControlL, 0)));
    QVERIFY(c.key(ctrl(QEvent::KeyPress, TEngineeringChord::KeysymControlR, 0)));
    QVERIFY(!c.key(ctrl(QEvent::KeyPress, TEngineeringChord::KeysymControlR, 0, true)));
    QVERIFY(c.leftHeld() && c.rightHeld());
}

void TstEngineeringChord::propagatedEventCountsOnce()
{
    // A key event nobody takes travels from the focus widget up to the window, and an
    // application filter sees each step.
    QWidget window;
    auto *child = new QWidget(&window);
    TEngineeringChord c;
    qApp->installEventFilter(&c);
    QSignalSpy spy(&c, &TEngineeringChord::chord);
    QKeyEvent left = ctrl(QEvent::KeyPress, TEngineeringChord::KeysymControlL, 0);
    QKeyEvent right = ctrl(QEvent::KeyPress, TEngineeringChord::KeysymControlR, 0);
    QApplication::sendEvent(child, &left);
    QApplication::sendEvent(child, &right);
    qApp->removeEventFilter(&c);
    QCOMPARE(spy.count(), 1);
}

QTEST_MAIN(TstEngineeringChord)
#include "tst_engineeringchord.moc"
