/*
 * Tests QtDialogs, which shows questions and messages as Qt message boxes. A dialog call blocks
 * until its box closes, so a test first creates a BoxAnswerer, whose timer fires inside the box's
 * own event loop, notes what the box shows and closes it. The call then returns and the test
 * compares the results. Without an answerer made beforehand the call would wait for a user.
 */
#include "QtDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace {

// Answers the next message box that opens by pressing one of its buttons (or Escape), and
// reports what the box showed.
class BoxAnswerer : public QObject
{
public:
    BoxAnswerer(QMessageBox::StandardButton press) : FPress(press)
    {
        // Looks for a box every 10 ms from construction on.
        FTimer.setInterval(10);
        connect(&FTimer, &QTimer::timeout, this, &BoxAnswerer::poll);
        FTimer.start();
    }

    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons offered;

private:
    void poll()
    {
        // Until a message box is open the cast gives null, and the next tick tries again.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopping first limits the object to one answer. The values are copied before the press
        // because the box may be gone afterwards.
        FTimer.stop();
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        offered = box->standardButtons();
        // NoButton stands for Escape. Other values must be buttons the box offers, as button()
        // returns null for one it lacks.
        if (FPress == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(FPress)->click();
    }

    QMessageBox::StandardButton FPress;
    QTimer FTimer;
};

} // namespace

class TestQtDialogs : public QObject
{
    Q_OBJECT
private slots:
    void installMakesQtDialogsCurrent()
    {
        QtDialogs::installQtDialogs();
        QVERIFY(dynamic_cast<QtDialogs *>(&IDialogs::current()));
        // After null is installed, current() still refers to an object, but no longer to a
        // QtDialogs, so the next install has a visible effect.
        IDialogs::install(nullptr);
        QVERIFY(!dynamic_cast<QtDialogs *>(&IDialogs::current()));
        installQtDialogs();
        QVERIFY(dynamic_cast<QtDialogs *>(&IDialogs::current()));
        // The installed dialogs are shared state that outlives this slot, so they are taken out
        // again.
        IDialogs::install(nullptr);
    }

    void ask_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("press"); // QMessageBox button, NoButton = Escape
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << int(IDialogs::Yes | IDialogs::No) << int(QMessageBox::Yes)
                             << int(IDialogs::Yes);
        QTest::newRow("no") << int(IDialogs::Yes | IDialogs::No) << int(QMessageBox::No)
                            << int(IDialogs::No);
        QTest::newRow("cancel of three")
            << int(IDialogs::Yes | IDialogs::No | IDialogs::Cancel) << int(QMessageBox::Cancel)
            << int(IDialogs::Cancel);
        QTest::newRow("ok") << int(IDialogs::Ok | IDialogs::Cancel) << int(QMessageBox::Ok)
                            << int(IDialogs::Ok);
        // QMessageBox maps Escape to Cancel if there is one, otherwise to a sole button with the
        // No role. So Yes/No answers No, and the next row answers Cancel.
        QTest::newRow("escape on yes/no") << int(IDialogs::Yes | IDialogs::No)
                                          << int(QMessageBox::NoButton) << int(IDialogs::No);
        QTest::newRow("escape on yes/no/cancel")
            << int(IDialogs::Yes | IDialogs::No | IDialogs::Cancel) << int(QMessageBox::NoButton)
            << int(IDialogs::Cancel);
    }
    void ask()
    {
        QFETCH(int, buttons);
        QFETCH(int, press);
        QFETCH(int, answer);
        QtDialogs dialogs;
        BoxAnswerer answerer{QMessageBox::StandardButton(press)};
        const auto got = dialogs.ask(nullptr, QStringLiteral("Question"),
                                     QStringLiteral("Save the settings?"), buttons);
        QCOMPARE(int(got), answer);
        QCOMPARE(answerer.title, QStringLiteral("Question"));
        QCOMPARE(answerer.text, QStringLiteral("Save the settings?"));
        QCOMPARE(answerer.icon, QMessageBox::Question);
        QCOMPARE(bool(answerer.offered & QMessageBox::Cancel), bool(buttons & IDialogs::Cancel));
        QCOMPARE(bool(answerer.offered & QMessageBox::Yes), bool(buttons & IDialogs::Yes));
    }

    void messages_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("icon");
        QTest::newRow("inform") << 0 << int(QMessageBox::Information);
        QTest::newRow("warn") << 1 << int(QMessageBox::Warning);
        QTest::newRow("error") << 2 << int(QMessageBox::Critical);
    }
    void messages()
    {
        QFETCH(int, kind);
        QFETCH(int, icon);
        QtDialogs dialogs;
        // Must exist before the call below, which returns once Ok has been pressed.
        BoxAnswerer answerer{QMessageBox::Ok};
        const QString title = QStringLiteral("Title");
        const QString text = QStringLiteral("Something happened");
        if (kind == 0)
            dialogs.inform(nullptr, title, text);
        else if (kind == 1)
            dialogs.warn(nullptr, title, text);
        else
            dialogs.error(nullptr, title, text);
        QCOMPARE(answerer.text, text);
        QCOMPARE(int(answerer.icon), icon);
    }
};

QTEST_MAIN(TestQtDialogs)
#include "tst_qtdialogs.moc"
