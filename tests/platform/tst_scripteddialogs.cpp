// The scripted dialogs of the GUI tests: answers come from the script, and everything that
// goes against it (a dialog nobody scripted, an answer the dialog cannot give, a script left
// over) is reported as a violation.

#include "Dialogs.h"

#include <QTest>

// Each test scripts a local ScriptedDialogs, calls it as the program would and then compares
// violations(), which reports both wrong calls and script entries left unused.
class TestScriptedDialogs : public QObject
{
    Q_OBJECT
private slots:
    void scriptFollowed();
    void violations_data();
    void violations();
    void clearForgetsEverything();
    void whileShownRunsBeforeTheAnswer();
    void installedWhileGuarded();
};

void TestScriptedDialogs::scriptFollowed()
{
    ScriptedDialogs d;
    // Answers are handed out in the order they were added, and each must be among the buttons its
    // question offers: Yes fits Yes|No, Cancel fits Ok|Cancel.
    d.answers << IDialogs::Yes << IDialogs::Cancel;
    // The null string is an answer like any other and plays a cancelled file dialog; it is used up
    // by the saveFile() call below.
    d.fileAnswers << QStringLiteral("/tmp/a.hex") << QString();
    d.expectMessage(QStringLiteral("warn"), QStringLiteral("careful"));
    d.expectMessage(QStringLiteral("error"), QStringLiteral("broken"));

    QCOMPARE(d.ask(nullptr, QStringLiteral("t"), QStringLiteral("first?"), IDialogs::Yes | IDialogs::No), IDialogs::Yes);
    d.warn(nullptr, QStringLiteral("t"), QStringLiteral("careful"));
    QCOMPARE(d.openFile(nullptr, QStringLiteral("Open"), QString(), QString()), QStringLiteral("/tmp/a.hex"));
    QCOMPARE(d.ask(nullptr, QStringLiteral("t"), QStringLiteral("second?"), IDialogs::Ok | IDialogs::Cancel), IDialogs::Cancel);
    d.error(nullptr, QStringLiteral("t"), QStringLiteral("broken"));
    QCOMPARE(d.saveFile(nullptr, QStringLiteral("Save"), QString(), QString()), QString());

    QCOMPARE(d.violations(), QStringList());
    QCOMPARE(d.texts(QStringLiteral("ask")), QStringList({QStringLiteral("first?"), QStringLiteral("second?")}));
    // Two questions, two messages and two file dialogs were recorded.
    QCOMPARE(d.calls.size(), 6);
}

void TestScriptedDialogs::violations_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<QString>("violation");
    QTest::addColumn<int>("answer"); // what the program got, -1 when nothing was asked
    // An unscripted question still returns a button, here No, so the program under test can go on
    // and the violation is reported afterwards.
    QTest::newRow("question nobody scripted") << 0 << QStringLiteral("unexpected question: \"update?\"") << int(IDialogs::No);
    // Yes is not among Ok|Cancel, so the program gets Cancel instead of a button the dialog never
    // showed.
    QTest::newRow("answer the dialog cannot give") << 1 << QStringLiteral("scripted answer Yes cannot be given to: \"update?\"")
                                                   << int(IDialogs::Cancel);
    QTest::newRow("answer never asked for") << 2 << QStringLiteral("answer Yes scripted but never asked for") << -1;
    QTest::newRow("file dialog nobody scripted") << 3 << QStringLiteral("unexpected openFile dialog: \"Open\"") << -1;
    QTest::newRow("file answer left over") << 4 << QStringLiteral("file answer \"/x.hex\" scripted but no file dialog shown") << -1;
    QTest::newRow("message nobody expected") << 5 << QStringLiteral("unexpected error: \"broken\"") << -1;
    // The wrong message uses up the expected one: this is a single violation, not an unexpected
    // warn plus a missing error.
    QTest::newRow("other message than expected") << 6 << QStringLiteral("warn \"careful\" shown where error \"broken\" was expected") << -1;
    QTest::newRow("expected message not shown") << 7 << QStringLiteral("inform \"done\" expected but not shown") << -1;
}

void TestScriptedDialogs::violations()
{
    QFETCH(int, scenario);
    QFETCH(QString, violation);
    QFETCH(int, answer);
    ScriptedDialogs d;
    // Stays -1 in the scenarios that ask no question, matching the answer column there.
    int got = -1;
    switch (scenario) {
    case 0: got = d.ask(nullptr, QString(), QStringLiteral("update?"), IDialogs::Yes | IDialogs::No); break;
    case 1:
        d.answers << IDialogs::Yes;
        got = d.ask(nullptr, QString(), QStringLiteral("update?"), IDialogs::Ok | IDialogs::Cancel);
        break;
    case 2: d.answers << IDialogs::Yes; break;
    case 3: QCOMPARE(d.openFile(nullptr, QStringLiteral("Open"), QString(), QString()), QString()); break;
    case 4: d.fileAnswers << QStringLiteral("/x.hex"); break;
    case 5: d.error(nullptr, QString(), QStringLiteral("broken")); break;
    case 6:
        d.expectMessage(QStringLiteral("error"), QStringLiteral("broken"));
        d.warn(nullptr, QString(), QStringLiteral("careful"));
        break;
    case 7: d.expectMessage(QStringLiteral("inform"), QStringLiteral("done")); break;
    }
    // The whole list is compared, so a second violation reported for the same mistake would fail
    // too.
    QCOMPARE(d.violations(), QStringList{violation});
    QCOMPARE(got, answer);
}

void TestScriptedDialogs::clearForgetsEverything()
{
    ScriptedDialogs d;
    d.answers << IDialogs::No;
    d.fileAnswers << QStringLiteral("f");
    d.expectMessage(QStringLiteral("inform"), QStringLiteral("x"));
    d.warn(nullptr, QString(), QStringLiteral("y"));
    QCOMPARE(d.violations().size(), 3); // unused answer, unused file, warn instead of inform
    // Clearing must drop the recorded calls as well as the unused script; otherwise an earlier
    // test's leftovers would count against the next one.
    d.clear();
    QCOMPARE(d.violations(), QStringList());
    QVERIFY(d.calls.isEmpty());
}

void TestScriptedDialogs::whileShownRunsBeforeTheAnswer()
{
    // A question asked again while the first is open (as from an event loop) takes the first
    // answer; the outer one then finds none left.
    ScriptedDialogs d;
    d.answers << IDialogs::Yes;
    int depth = 0;
    IDialogs::Button inner = IDialogs::Cancel;
    // The hook runs for the inner question too. The depth check lets just the first run ask again;
    // without it the questions would nest without end.
    d.whileShown = [&] {
        if (depth++ == 0)
            inner = d.ask(nullptr, QString(), QStringLiteral("again?"), IDialogs::Yes | IDialogs::No);
    };
    const IDialogs::Button outer = d.ask(nullptr, QString(), QStringLiteral("first?"), IDialogs::Yes | IDialogs::No);
    QCOMPARE(inner, IDialogs::Yes);
    // The inner question took the single Yes, so the outer one falls back to No and is the one
    // reported as unexpected.
    QCOMPARE(outer, IDialogs::No);
    QCOMPARE(d.violations(), QStringList{QStringLiteral("unexpected question: \"first?\"")});
    // One run of the hook for each of the two questions.
    QCOMPARE(depth, 2);
}

void TestScriptedDialogs::installedWhileGuarded()
{
    ScriptedDialogs d;
    {
        // The guard makes d the current dialogs for this block; its end must take d out again,
        // since d is a local object that current() must not outlive.
        ScopedDialogs guard(&d);
        QCOMPARE(&IDialogs::current(), static_cast<IDialogs *>(&d));
        IDialogs::current().ask(nullptr, QString(), QStringLiteral("q"), IDialogs::Yes | IDialogs::No);
    }
    QVERIFY(&IDialogs::current() != static_cast<IDialogs *>(&d));
    // The default implementation answers without asking anyone.
    QCOMPARE(IDialogs::current().ask(nullptr, QString(), QStringLiteral("q"), IDialogs::Yes | IDialogs::No), IDialogs::No);
    // Just the question asked inside the block reached d; the later one has the same text, so a
    // second entry here would show that d was still installed.
    QCOMPARE(d.texts(QStringLiteral("ask")), QStringList{QStringLiteral("q")});
}

QTEST_GUILESS_MAIN(TestScriptedDialogs)
#include "tst_scripteddialogs.moc"
