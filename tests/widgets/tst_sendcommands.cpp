// The command log window and the slave-address dialog, driven through their widgets.

#include "AddressUnit.h"
#include "Dialogs.h"
#include "SendCommandsUnit.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

// Test windows are created inside each test and driven by simulated clicks and keys, while message
// and file dialogs go through m_dialogs. A test queues file answers and expected messages there
// before the input that triggers them, because the dialog call happens inside that click or key
// press. Qt Test runs init and cleanup around every test function and data row, so a mismatch
// noted in m_dialogs fails the test that caused it.
class TstSendCommands : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void lineFormat();
    void logKeepsLinesAcrossClose();
    void saveClearSave();
    void saveFailureKeepsList();

    void keyFilter();
    void addressEdges_data();
    void addressEdges();
    void escapeTwiceRestores();
    void cancelRestores();

private:
    ScriptedDialogs m_dialogs;
};

void TstSendCommands::init()
{
    // Cleared before installing, so answers and expectations left by one test can't satisfy the
    // next.
    m_dialogs.clear();
    IDialogs::install(&m_dialogs);
}

void TstSendCommands::cleanup()
{
    // Uninstalled before the check: a failing QVERIFY2 returns from the function at once, and the
    // pointer would stay installed.
    IDialogs::install(nullptr);
    QVERIFY2(m_dialogs.violations().isEmpty(), qPrintable(m_dialogs.violations().join('\n')));
}

void TstSendCommands::lineFormat()
{
    TKvnByteArray report{};
    report[0] = 0x00;
    report[1] = 0x01;
    report[2] = 0x0A;
    report[3] = 0x03;
    report[4] = 0xAB;
    report[36] = 0x7F;
    report[37] = 0xEE; // beyond the logged bytes
    const QString line = CommandLogLine(report);
    // Each byte takes two hex digits and a space, so 111 characters are 37 bytes, index 0 to 36.
    // The 7F at index 36 is therefore the last one printed and the EE at 37 must not appear.
    QCOMPARE(line.size(), 111);
    QVERIFY(line.startsWith(QStringLiteral("00 01 0A 03 AB 00 ")));
    QVERIFY(line.endsWith(QStringLiteral("00 7F ")));
    QVERIFY(!line.contains(QStringLiteral("EE")));
}

void TstSendCommands::logKeepsLinesAcrossClose()
{
    TSendCommands log;
    bool listening = true;
    connect(&log, &TSendCommands::closed, this, [&listening] { listening = false; });
    log.show();
    QVERIFY(QTest::qWaitForWindowExposed(&log));
    TKvnByteArray report{};
    log.AddCommand(report);
    report[1] = 0x42;
    log.AddCommand(report);
    QCOMPARE(log.CommandList->count(), 2);
    QCOMPARE(log.CommandList->currentRow(), 1);

    log.move(120, 90);
    // The position is read back instead of assuming 120, 90, since the window system may place the
    // window elsewhere.
    const QPoint where = log.pos();
    QTest::mouseClick(log.CloseButton, Qt::LeftButton);
    QVERIFY(!log.isVisible());
    QVERIFY(!listening);
    // Closing sets the flag and showing the window again clears it, as checked further down.
    QVERIFY(log.FRunLTApply);

    log.show();
    QVERIFY(QTest::qWaitForWindowExposed(&log));
    QCOMPARE(log.pos(), where);
    QVERIFY(!log.FRunLTApply);
    QCOMPARE(log.lines().size(), 2);
    // The second report differs from the first in byte 1 only, so this also proves the order of
    // the lines.
    QVERIFY(log.lines().at(1).startsWith(QStringLiteral("00 42 ")));
}

void TstSendCommands::saveClearSave()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    TSendCommands log;
    log.show();
    TKvnByteArray report{};
    report[2] = 0x0C;
    log.AddCommand(report);

    // One answer for each save. Both name the same file, so the second save has to replace the
    // first one's content.
    m_dialogs.fileAnswers << path << path;
    QTest::mouseClick(log.SaveButton, Qt::LeftButton);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file holds just the report: the success line is added to the list after writing, which
    // makes it row 1.
    QCOMPARE(file.readAll(), (CommandLogLine(report) + QLatin1Char('\n')).toLatin1());
    file.close();
    QCOMPARE(log.lines().last(), QStringLiteral("File saved successfully"));
    QCOMPARE(log.CommandList->currentRow(), 1);

    QTest::mouseClick(log.ClearButton, Qt::LeftButton);
    QCOMPARE(log.CommandList->count(), 0);
    QTest::mouseClick(log.SaveButton, Qt::LeftButton);
    // Saving an empty list must truncate the file, not leave the earlier report in it.
    QCOMPARE(QFileInfo(path).size(), 0);
    QCOMPARE(m_dialogs.texts(QStringLiteral("saveFile")).size(), 2);
}

void TstSendCommands::saveFailureKeepsList()
{
    QTemporaryDir dir;
    TSendCommands log;
    log.AddCommand(TKvnByteArray{});
    const QString path = dir.filePath(QStringLiteral("no/such/folder/log.txt"));
    QSaveFile probe(path); // the system's reason, as the window shows it
    QVERIFY(!probe.open(QIODevice::WriteOnly));
    QVERIFY(!probe.errorString().isEmpty());
    // Answers are used in click order: the bad path for the first save, the cancelled dialog for
    // the second. Only the first is matched by an expected message.
    m_dialogs.fileAnswers << path << QString();
    m_dialogs.expectMessage(QStringLiteral("error"), probe.errorString());
    QTest::mouseClick(log.SaveButton, Qt::LeftButton);
    // A failed save keeps the report and, unlike a successful one, adds no status line, so the
    // count stays 1.
    QCOMPARE(log.CommandList->count(), 1);
    // A cancelled save dialog does nothing.
    QTest::mouseClick(log.SaveButton, Qt::LeftButton);
    QCOMPARE(log.CommandList->count(), 1);
}

void TstSendCommands::keyFilter()
{
    Widgets::TAddressDialog dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QLineEdit *edit = dlg.AddressEdit;
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("g x-4"));
    // Of the five typed characters the filter drops g, the space, x and the minus.
    QCOMPARE(edit->text(), QStringLiteral("4"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QStringLiteral("a"));
    QTest::keyClicks(edit, QStringLiteral("b"));
    QTest::keyClicks(edit, QStringLiteral("c")); // at most two characters
    QCOMPARE(edit->text(), QStringLiteral("AB"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->text(), QStringLiteral("AB"));
    dlg.AddressEdit->setText(QStringLiteral("74"));
}

void TstSendCommands::addressEdges_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");

    // Entries are hex. 08 and 77 are accepted edge values, 78 is one past the upper one, and 4a
    // also covers the change to upper case.
    QTest::newRow("7") << "7" << false;
    QTest::newRow("78") << "78" << false;
    QTest::newRow("08") << "08" << true;
    QTest::newRow("77") << "77" << true;
    QTest::newRow("4A") << "4a" << true;
    QTest::newRow("empty") << "" << false;
}

void TstSendCommands::addressEdges()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);

    Widgets::TAddressDialog dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.Adress, QStringLiteral("74"));
    dlg.AddressEdit->clear();
    QTest::keyClicks(dlg.AddressEdit, typed);
    if (!accepted)
        m_dialogs.expectMessage(QStringLiteral("error"), QStringLiteral("Invalid address entered!"));
    QTest::keyClick(dlg.AddressEdit, Qt::Key_Return);
    // A refused entry leaves the dialog open with its starting address back in the field. That is
    // why the result code is checked for accepted rows only.
    QCOMPARE(dlg.isVisible(), !accepted);
    QCOMPARE(dlg.text(), accepted ? typed.toUpper() : QStringLiteral("74"));
    if (accepted)
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
}

void TstSendCommands::escapeTwiceRestores()
{
    Widgets::TAddressDialog dlg;
    // Set before show, so 20 and not the default 74 is the value to be restored.
    dlg.AddressEdit->setText(QStringLiteral("20"));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.AddressEdit->clear();
    QTest::keyClicks(dlg.AddressEdit, QStringLiteral("7"));
    m_dialogs.expectMessage(QStringLiteral("error"), QStringLiteral("Invalid address entered!"));
    // The first Escape meets an invalid entry: it reports the error, restores 20 and keeps the
    // dialog open. The second finds a valid address and closes the dialog as rejected.
    QTest::keyClick(dlg.AddressEdit, Qt::Key_Escape);
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.text(), QStringLiteral("20"));
    QTest::keyClick(dlg.AddressEdit, Qt::Key_Escape);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(dlg.text(), QStringLiteral("20"));
}

void TstSendCommands::cancelRestores()
{
    Widgets::TAddressDialog dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.AddressEdit->clear();
    // 30 is a valid address, so no message is expected and a single click closes the dialog, yet
    // the entry is still discarded.
    QTest::keyClicks(dlg.AddressEdit, QStringLiteral("30"));
    QTest::mouseClick(dlg.CancelButton, Qt::LeftButton);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.text(), QStringLiteral("74"));
}

// Supplies main with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstSendCommands)
#include "tst_sendcommands.moc"
