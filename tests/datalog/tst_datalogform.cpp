// The "Data Logging" window in the main window against the simulator, driven with the mouse
// and the keyboard: the menu item, the row, column and "ALL" checks, "Select Active Channels",
// the data options' interplay, the missing-stream question, start and stop, and what the
// window shows when a log cannot start or its writes fail. The lines themselves are tested
// in tst_datalogger.

#include "DataLogForm.h"
#include "Dialogs.h"
#include "FileSizeLimit.h"
#include "KvnListBox.h"
#include "MainUnit.h"
#include "TuningSession.h"
#include "WindowRig.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QtTest>


using Cells = QList<QPoint>; // (t, r)

// Drives the form's real controls with clicks and keys and reads the results from the checks and
// captions, the session's log and stream state, the main window's message box and the log file. A
// test calls makeWindow first, since that sets the m_form pointer the other helpers use, and then
// openForm to show the form through the menu. Answers and expected messages are queued in
// m_dialogs before the click that needs them. The rig's window is set up and torn down around each
// test, so no ticks or answers carry over on the form.
class TstDataLogForm : public QObject, public MainWindowRig
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menuShowsTopLevelWindow();
    void channelChecks_data();
    void channelChecks();
    void keyboardAndNames();
    void countsReferencesDeltas_data();
    void countsReferencesDeltas();
    void selectActiveChannels();
    void startAndStopWhileStreaming();
    void missingStreamsDeclined();
    void saveCancelled();
    void fileCannotBeCreated();
    void failingWritesStopTheLog();

private:
    void makeWindow(bool stream);
    void openForm();
    // Hits 8 pixels from the left edge at half height, where a check box has its indicator. A
    // check box stretched wider than its label does not react to a click in its empty part, so the
    // centre would not do.
    void click(QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2)); }
    // Looks a check up by its object name, such as "Tx3Check" for a row or "Tx14Rx0Check" for a
    // cell; null when there is none.
    QCheckBox *check(const QString &name) const { return m_form->findChild<QCheckBox *>(name); }
    Cells checkedCells() const;
    bool optionsEnabled() const;
    QStringList lines(TKvnItemType type) const;
    // Drops the mnemonic's ampersand, so that a caption compares as the user reads it.
    static QString caption(const QAbstractButton *b) { return b->text().remove(QLatin1Char('&')); }
    QByteArray readLog(const QString &file) const;

    // A child of the main window, which deletes it; null until makeWindow has found it.
    TDataLogForm *m_form = nullptr;
};

void TstDataLogForm::initTestCase()
{
    // Keeps whatever goes through QStandardPaths out of the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
}

void TstDataLogForm::init()
{
    setUp();
}

void TstDataLogForm::cleanup()
{
    // Cleared first, because the form does not outlive the window it belongs to.
    m_form = nullptr;
    tearDown();
}

// Hides the rig's function of the same name, so the call to that one has to be qualified. With
// stream set it also presses the start button and returns once the stream is running.
void TstDataLogForm::makeWindow(bool stream)
{
    MainWindowRig::makeWindow();
    // A failed check in the rig returns only from the rig's own function, so the failure is looked
    // up here before m_window is used.
    if (QTest::currentTestFailed())
        return;
    if (stream) {
        QTest::mouseClick(m_window->StartButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_window->session().Run.FIsStreaming && !m_window->session().Starting(), 15000);
    }
    m_form = m_window->findChild<TDataLogForm *>(QStringLiteral("DataLogForm"));
    QVERIFY(m_form);
}

// "Options", then a mouse click on "Data Logging" in the menu that opens.
void TstDataLogForm::openForm()
{
    m_window->activateWindow();
    // Shortcuts work only in the active window, so Alt+O has to wait for the activation.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(m_window.get(), Qt::Key_O, Qt::AltModifier);
    QMenu *menu = nullptr;
    // The assignment is the condition: the wait ends as soon as a popup menu is stored in menu,
    // and fails if it is still null after 5 seconds.
    QVERIFY(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }, 5000));
    QAction *item = m_window->findChild<QAction *>(QStringLiteral("DataLoggingItem"));
    QVERIFY(item);
    QCOMPARE(item->text().remove(QLatin1Char('&')), QStringLiteral("Data Logging"));
    // The click position comes from this rectangle, which is empty until the popup has been laid
    // out.
    QTRY_VERIFY(!menu->actionGeometry(item).isEmpty());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QTRY_VERIFY(m_form->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form));
}

// Walks the 15 x 10 cell checks by t and then by r. QList compares element by element, so an
// expected list has to be built in the same order: the same cells in another order would not
// match.
Cells TstDataLogForm::checkedCells() const
{
    Cells out;
    for (int t = 0; t < 15; ++t)
        for (int r = 0; r < 10; ++r)
            if (m_form->ChannelChecks[size_t(t)][size_t(r)]->isChecked())
                out << QPoint(t, r);
    return out;
}

// Samples twelve controls from the different groups of the form and is true only if all of them
// are enabled. A mixed state, say 11 of 12, gives false like a fully disabled form does, but
// leaves a warning with the count in the test output.
bool TstDataLogForm::optionsEnabled() const
{
    const QList<QWidget *> options{m_form->ChannelChecks[3][4], m_form->TxChecks[0], m_form->RxChecks[9],
                                   m_form->AllCheck,            m_form->SelectActiveButton, m_form->CountsCheck,
                                   m_form->SnapCheck,           m_form->XsCheck,            m_form->RelYCheck,
                                   m_form->ALPProxCheck,        m_form->LogModeCombo,       m_form->SampleRateSpin};
    const int enabled = int(std::count_if(options.begin(), options.end(), [](QWidget *w) { return w->isEnabled(); }));
    if (enabled != 0 && enabled != options.size())
        qWarning("only %d of %d option controls enabled", enabled, int(options.size()));
    return enabled == options.size();
}

// Collects the message box's entries of one type in the order of the box; the tests take last() as
// the latest message.
QStringList TstDataLogForm::lines(TKvnItemType type) const
{
    QStringList out;
    for (int i = 0; i < m_window->MessageBox->count(); ++i)
        if (m_window->MessageBox->itemType(i) == type)
            out << m_window->MessageBox->itemText(i).trimmed();
    return out;
}

// A file that cannot be opened reads as empty, so the caller's check on the contents fails.
// Without the text flag the "\r" before each "\n" stays in the data.
QByteArray TstDataLogForm::readLog(const QString &file) const
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TstDataLogForm::menuShowsTopLevelWindow()
{
    makeWindow(false);
    QVERIFY(!m_form->isVisible());
    openForm();
    QVERIFY(m_form->isWindow());
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Data Logging"));
    QCOMPARE(m_form->windowType(), Qt::Window); // not a dialog: a taskbar entry of its own
    // The defaults.
    QVERIFY(checkedCells().isEmpty());
    QVERIFY(m_form->XsCheck->isChecked() && m_form->YsCheck->isChecked());
    QVERIFY(!m_form->CountsCheck->isChecked() && !m_form->ALPCountsCheck->isChecked());
    QCOMPARE(m_form->LogModeCombo->currentText(), QStringLiteral("Log All Samples"));
    QCOMPARE(m_form->LogModeCombo->itemText(1), QStringLiteral("Log Every (Sample Rate) Samples"));
    QCOMPARE(m_form->SampleRateSpin->value(), 5);
    QCOMPARE(m_form->SampleRateSpin->minimum(), 1);
    QCOMPARE(m_form->SampleRateSpin->maximum(), 100);
    QCOMPARE(caption(m_form->StartLogButton), QStringLiteral("Start Log"));
    // Closing hides it; the main window still works.
    QVERIFY(m_form->close());
    QVERIFY(!m_form->isVisible());
    // The same pointer is still found, so closing has not deleted the form and m_form stays
    // usable.
    QVERIFY(m_window->findChild<TDataLogForm *>(QStringLiteral("DataLogForm")) == m_form);
    openForm();
}

// Each row names the checks to click, in order, and the cells that must be ticked at the end. The
// expected cells run by t and then by r, as checkedCells lists them.
void TstDataLogForm::channelChecks_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<Cells>("expected");

    Cells row3, column7, all, rowAndColumn;
    for (int r = 0; r < 10; ++r)
        row3 << QPoint(3, r);
    for (int t = 0; t < 15; ++t)
        column7 << QPoint(t, 7);
    for (int t = 0; t < 15; ++t)
        for (int r = 0; r < 10; ++r) {
            all << QPoint(t, r);
            // Cell (3, 7) belongs to both but is added once: 10 + 15 - 1 = 24 cells.
            if (t == 3 || r == 7)
                rowAndColumn << QPoint(t, r);
        }
    QTest::newRow("Tx row") << QStringList{"Tx3Check"} << row3;
    QTest::newRow("Rx column") << QStringList{"Rx7Check"} << column7;
    QTest::newRow("row and column") << QStringList{"Tx3Check", "Rx7Check"} << rowAndColumn;
    // Clearing row 3 also clears (3, 7), although the Rx7 check was clicked after the row. What
    // remains is column 7 without its entry at index 3: t = 0 to 2 and 4 to 14, 14 cells.
    QTest::newRow("row cleared again") << QStringList{"Tx3Check", "Rx7Check", "Tx3Check"}
                                       << (column7.mid(0, 3) + column7.mid(4));
    QTest::newRow("single cell") << QStringList{"Tx14Rx0Check"} << Cells{QPoint(14, 0)};
    // The cell ticked beforehand must stay ticked, so "ALL" sets the cells and does not flip them.
    QTest::newRow("ALL") << QStringList{"Tx14Rx0Check", "AllCheck"} << all;
    // Clearing one cell in between leaves 149 ticked. The second click can clear them only if
    // "ALL" itself stayed checked meanwhile, since a click flips its state.
    QTest::newRow("ALL cleared") << QStringList{"AllCheck", "Tx2Rx2Check", "AllCheck"} << Cells{};
}

void TstDataLogForm::channelChecks()
{
    QFETCH(QStringList, clicks);
    QFETCH(Cells, expected);
    makeWindow(false);
    openForm();
    for (const QString &name : clicks) {
        QCheckBox *c = check(name);
        QVERIFY2(c, qPrintable(name));
        click(c);
    }
    QCOMPARE(checkedCells(), expected);
    // "ALL" sets every row and column check to its own state.
    if (clicks.last() == QLatin1String("AllCheck")) {
        const bool on = m_form->AllCheck->isChecked();
        for (QCheckBox *c : m_form->TxChecks)
            QCOMPARE(c->isChecked(), on);
        for (QCheckBox *c : m_form->RxChecks)
            QCOMPARE(c->isChecked(), on);
    }
}

void TstDataLogForm::keyboardAndNames()
{
    makeWindow(false);
    openForm();
    // The name a screen reader gets; empty when the widget has no accessible interface.
    auto name = [](QObject *o) {
        QAccessibleInterface *i = QAccessible::queryAccessibleInterface(o);
        return i ? i->text(QAccessible::Name) : QString();
    };
    QCOMPARE(name(m_form->ChannelChecks[3][7]), QStringLiteral("Tx3 Rx7"));
    QCOMPARE(name(m_form->TxChecks[5]), QStringLiteral("Tx5 row"));
    QCOMPARE(name(m_form->SampleRateSpin), QStringLiteral("Sample Rate"));
    // Tab moves from the "ALL" check along the Rx checks; Space ticks what has the focus.
    m_form->AllCheck->setFocus();
    QTRY_VERIFY(m_form->AllCheck->hasFocus());
    // The key goes to whatever has the focus, not to a named control, so the real tab order is
    // tested.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(m_form->RxChecks[0]->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // The Rx0 check ticks its column, one cell for each of the 15 Tx rows.
    QCOMPARE(checkedCells().size(), 15);
    // The sample rate through its label's mnemonic, and typed.
    QTest::keyClick(m_form, Qt::Key_R, Qt::AltModifier);
    QVERIFY(m_form->SampleRateSpin->hasFocus());
    // Selects the old value, so that the typed 12 replaces it instead of being added to its
    // digits.
    QTest::keyClick(m_form->SampleRateSpin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(m_form->SampleRateSpin, QStringLiteral("12"));
    QTest::keyClick(m_form->SampleRateSpin, Qt::Key_Enter);
    QCOMPARE(m_form->Options().SampleRate, 12);
}

void TstDataLogForm::countsReferencesDeltas_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<bool>("counts");
    QTest::addColumn<bool>("references");
    QTest::addColumn<bool>("deltas");
    // Counts and references may be on together, but deltas exclude both. The rows below try this
    // from either side, and the last one shows that switching counts off does not bring deltas on.
    QTest::newRow("counts and references") << QStringList{"CountsCheck", "ReferenceCheck"} << true << true << false;
    QTest::newRow("deltas clear both") << QStringList{"CountsCheck", "ReferenceCheck", "DeltasCheck"} << false
                                       << false << true;
    QTest::newRow("counts clear deltas") << QStringList{"DeltasCheck", "CountsCheck"} << true << false << false;
    QTest::newRow("references clear deltas") << QStringList{"DeltasCheck", "ReferenceCheck"} << false << true << false;
    QTest::newRow("counts off leaves deltas off") << QStringList{"CountsCheck", "CountsCheck"} << false << false
                                                  << false;
}

void TstDataLogForm::countsReferencesDeltas()
{
    QFETCH(QStringList, clicks);
    makeWindow(false);
    openForm();
    for (const QString &name : clicks)
        click(check(name));
    // QTEST compares with the named column of the current data row, so these three need no QFETCH.
    QTEST(m_form->CountsCheck->isChecked(), "counts");
    QTEST(m_form->ReferenceCheck->isChecked(), "references");
    QTEST(m_form->DeltasCheck->isChecked(), "deltas");
}

void TstDataLogForm::selectActiveChannels()
{
    makeWindow(false);
    TTuningSession &s = m_window->session();
    // Set before the button is clicked: 4 x 6 channels with (1, 2) switched off leave 24 - 1 = 23
    // cells to tick.
    s.ChannelMatrix.SetTotals(4, 6);
    s.Settings.SetChannel(TSettingsArray::AcCh, 1, 2, false);
    openForm();
    click(check(QStringLiteral("Tx14Rx9Check"))); // outside: cleared by the button
    click(m_form->SelectActiveButton);
    Cells expected;
    for (int t = 0; t < 4; ++t)
        for (int r = 0; r < 6; ++r)
            if (!(t == 1 && r == 2))
                expected << QPoint(t, r);
    QCOMPARE(checkedCells(), expected);
}

void TstDataLogForm::startAndStopWhileStreaming()
{
    makeWindow(true);
    TTuningSession &s = m_window->session();
    // The default stream, without counts.
    QVERIFY(s.Groups.ApplyStreamSetup(31));
    QVERIFY(!s.Request.CSActive);
    openForm();
    click(check(QStringLiteral("Tx0Check")));
    click(m_form->CountsCheck);
    // Counts are not streamed: the question, then the stream follows the options.
    const QString file = m_sim->tempPath(QStringLiteral("TPX7XX"));
    // The Yes is for the missing-stream question and the name for the file dialog. Both are used
    // up within the click, so the checks can follow it directly.
    m_dialogs.answers << IDialogs::Yes;
    m_dialogs.fileAnswers << file;
    click(m_form->StartLogButton);
    QCOMPARE(m_dialogs.texts(QStringLiteral("ask")),
             QStringList{QStringLiteral("Some of the logging options are not currently enabled.\nDo you want to "
                                        "enable these streaming options?")});
    // The Yes has to change the stream itself: counts were not requested before the click, and are
    // now in both the request and the current setup.
    QVERIFY(s.Request.CSActive);
    QVERIFY(s.Settings.FCurSetup() & StreamSel::Counts);
    QVERIFY(!s.Settings.FStreamSetupChanged());
    QVERIFY(s.DataLog.DoLog());
    QCOMPARE(caption(m_form->StartLogButton), QStringLiteral("Stop Log"));
    QCOMPARE(lines(aInfo).last(), QStringLiteral("Data log started"));
    QVERIFY(!optionsEnabled());
    // It has to stay usable while the options are locked, since it is now the button that stops
    // the log.
    QVERIFY(m_form->StartLogButton->isEnabled());

    // Closing the window keeps the log going.
    QVERIFY(m_form->close());
    QTRY_VERIFY_WITH_TIMEOUT(s.DataLog.LinesLogged() >= 5, 15000);
    QVERIFY(s.DataLog.DoLog());
    openForm();
    click(m_form->StartLogButton);
    QVERIFY(!s.DataLog.DoLog());
    QCOMPARE(caption(m_form->StartLogButton), QStringLiteral("Start Log"));
    QCOMPARE(lines(aInfo).last(), QStringLiteral("Data log stopped"));
    QVERIFY(optionsEnabled());
    QVERIFY(lines(aError).isEmpty());

    // The name was given without an extension, and the log is found with ".txt" added.
    const QByteArray log = readLog(file + QStringLiteral(".txt"));
    QList<QByteArray> rows = log.split('\n');
    // Five or more logged lines, the header, and the empty piece that split leaves after the last
    // line break make at least 7.
    QVERIFY(rows.size() >= 7);
    QVERIFY(rows.first().startsWith("Time Stamp\tXY Max Touch Location\t"));
    // Only row Tx0 is ticked, so the ten count columns Rx0 to Rx9 close the header. The "\r" is
    // still there because split takes off only the "\n".
    QVERIFY(rows.first().endsWith("\tY5\tCount Tx0Rx0\tCount Tx0Rx1\tCount Tx0Rx2\tCount Tx0Rx3\tCount Tx0Rx4\tCount "
                                  "Tx0Rx5\tCount Tx0Rx6\tCount Tx0Rx7\tCount Tx0Rx8\tCount Tx0Rx9\r"));
    QCOMPARE(rows.size() - 2, int(s.DataLog.LinesLogged()));
    // Equal numbers of tabs mean that the first data line has a value or an empty field for each
    // header column.
    QCOMPARE(rows[1].count('\t'), rows[0].count('\t'));
}

void TstDataLogForm::missingStreamsDeclined()
{
    makeWindow(true);
    TTuningSession &s = m_window->session();
    openForm();
    QVERIFY(s.Groups.ApplyStreamSetup(31));
    click(m_form->DeltasCheck);
    m_form->LogModeCombo->setFocus();
    // One step down from "Log All Samples" at index 0 selects the entry that logs by sample rate.
    QTest::keyClick(m_form->LogModeCombo, Qt::Key_Down);
    QCOMPARE(m_form->LogModeCombo->currentIndex(), 1);
    const QString file = m_sim->tempPath(QStringLiteral("declined.txt"));
    m_dialogs.answers << IDialogs::No;
    m_dialogs.fileAnswers << file;
    // Taken before the click, to show afterwards that the No left the stream setup as it was.
    const quint16 before = s.Settings.FCurSetup();
    click(m_form->StartLogButton);
    // The No declines only the change to the stream; the log starts all the same, without deltas
    // being streamed.
    QVERIFY(s.DataLog.DoLog());
    QCOMPARE(s.Settings.FCurSetup(), before);
    QVERIFY(!s.Request.DeltaActive);
    QVERIFY(s.DataLog.Options().LogEvery);
    // The rate was not touched, so the form's default of 5 has to arrive in the logger's options.
    QCOMPARE(s.DataLog.Options().SampleRate, 5);
    QTRY_VERIFY_WITH_TIMEOUT(s.DataLog.LinesLogged() >= 2, 15000);
    click(m_form->StartLogButton);
    // This name already ended in ".txt" and is used as given, unlike the bare name in
    // startAndStopWhileStreaming.
    QVERIFY(readLog(file).startsWith("Time Stamp"));
}

void TstDataLogForm::saveCancelled()
{
    makeWindow(false);
    openForm();
    // Gestures alone: nothing the missing-stream question asks about.
    click(m_form->XsCheck);
    click(m_form->YsCheck);
    click(m_form->GesturesCheck);
    // An empty name stands for a cancelled file dialog.
    m_dialogs.fileAnswers << QString();
    // "Start Log" by its mnemonic.
    QTest::keyClick(m_form, Qt::Key_L, Qt::AltModifier);
    // Exactly one call: the file dialog, with no question before it and no error message after it.
    QTRY_COMPARE(m_dialogs.calls.size(), 1); // a mnemonic clicks after its animation
    QVERIFY(!m_window->session().DataLog.DoLog());
    QCOMPARE(caption(m_form->StartLogButton), QStringLiteral("Start Log"));
    QVERIFY(optionsEnabled());
    QVERIFY(!lines(aInfo).contains(QStringLiteral("Data log started")));
    QVERIFY(lines(aError).isEmpty());
}

void TstDataLogForm::fileCannotBeCreated()
{
    makeWindow(false);
    openForm();
    // Switched off for the same reason as in saveCancelled, so that the click goes straight to the
    // file dialog.
    click(m_form->XsCheck);
    click(m_form->YsCheck);
    // The folder does not exist, so creating the file in it fails.
    m_dialogs.fileAnswers << m_sim->tempPath(QStringLiteral("no-such-folder/log.txt"));
    m_dialogs.expectMessage(QStringLiteral("error"),
                            QStringLiteral("Unable to save log file!\nFile might be in use by another program."));
    click(m_form->StartLogButton);
    QVERIFY(!m_window->session().DataLog.DoLog());
    // The failure is reported twice, by the message box expected above and by this single error
    // line in the main window.
    QCOMPARE(lines(aError), QStringList{QStringLiteral("Unabled to start data log!")});
    QCOMPARE(caption(m_form->StartLogButton), QStringLiteral("Start Log"));
    QVERIFY(optionsEnabled());
}

void TstDataLogForm::failingWritesStopTheLog()
{
    makeWindow(true);
    TTuningSession &s = m_window->session();
    openForm();
    // All 150 channels and the proximity option are selected before the log starts, as the options
    // are locked while it runs.
    click(m_form->AllCheck);
    click(m_form->ProxCheck);
    const QString file = m_sim->tempPath(QStringLiteral("full.txt"));
    m_dialogs.fileAnswers << file;
    // Kept outside the block and checked after it: the limit holds for the whole process, so a
    // failing check inside could lose its own output if that goes to a file.
    bool started = false, stopped = false;
    {
        FileSizeLimit full(8000);
        // Without the limit in force no write would fail, and the wait below would only run into
        // its timeout.
        QVERIFY(full.ok());
        click(m_form->StartLogButton);
        started = s.DataLog.DoLog();
        // Nobody clicks here: the log has to stop by itself and give the button its "Start Log"
        // caption back. The wait belongs inside the block, because writes fail only while the
        // limit lasts.
        stopped = QTest::qWaitFor([&] { return caption(m_form->StartLogButton) == QLatin1String("Start Log"); }, 20000);
    }
    QVERIFY(started);
    QVERIFY(stopped);
    QVERIFY(!s.DataLog.DoLog());
    // One error for the whole failure, not one for each refused write.
    QCOMPARE(lines(aError).size(), 1);
    QVERIFY2(lines(aError).first().startsWith(QStringLiteral("Unable to write data log: ")), qPrintable(lines(aError).first()));
    QCOMPARE(lines(aInfo).last(), QStringLiteral("Data log stopped"));
    QVERIFY(optionsEnabled());
    // The stream goes on.
    QVERIFY(s.Run.FIsStreaming);
}

// Supplies main with a QApplication and runs the private slots as tests. The include after it is
// needed because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TstDataLogForm)
#include "tst_datalogform.moc"
