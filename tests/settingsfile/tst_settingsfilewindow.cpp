// The settings-file controls of the settings window's Setup page and the main window's
// placement from the application INI file, driven with the mouse and the keyboard against the
// simulator; file dialogs and questions answered by a script.

#include "AppPaths.h"
#include "Dialogs.h"
#include "HexExportGroup.h"
#include "IniFile.h"
#include "MainUnit.h"
#include "SettingsFile.h"
#include "SettingsPageSetup.h"
#include "SettingsUnit.h"
#include "SidePanel.h"
#include "TuningSession.h"
#include "WindowRig.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QToolButton>
#include <QtTest>

namespace {

// The recent-list keys are written and read back in this one section, so writeRecent and recentKey
// cannot drift apart.
const QString Section = QStringLiteral("SettingsForm");

// Opens the INI file anew on each call, so a test sees what was written to disk and not what the
// form holds in memory. The tests take an empty result to mean that entry i has no key.
QString recentKey(int i) { return IniFile(AppPaths::guiIniFile()).readString(Section, IniFile::numberedKey(QStringLiteral("Recent"), i)); }

} // namespace

// Each test seeds the INI file first, then builds a window, because the window takes its recent
// list and placement from that file. Dialog answers are queued in m_dialogs before the click that
// needs them. The settings tests go through makeWindow and m_page; the others build their own
// TMainForm on m_backend. QObject must stay the first base class, as moc requires.
class TstSettingsFileWindow : public QObject, public SettingsFormRig
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void saveAddsToRecentListOnce();
    void chooseAndApply();
    // QtTest pairs a slot with the one of the same name plus _data and runs it once per row, with
    // init and cleanup around each row.
    void missingFileQuestion_data();
    void missingFileQuestion();
    void clearList_data();
    void clearList();
    void loadOnStartWithoutFileChooses_data();
    void loadOnStartWithoutFileChooses();
    void clickOnEmptyFieldChooses();
    void applyLeavesMainWindowLive_data();
    void applyLeavesMainWindowLive();

    void mainPlacement_data();
    void mainPlacement();
    void mainFirstStartAndClose();
    void mainUnreadableIniRetried();

private:
    void makeWindow(bool stream);
    void writeRecent(const QStringList &paths);
    QString makeFile(const QString &name);
    void selectByKeyboard(int index);

    // Set by makeWindow from the rig's form. Tests that build their own TMainForm do not set it
    // and must take the page from that window's SettingsForm.
    TSettingsPageSetup *m_page = nullptr;
};

void TstSettingsFileWindow::init()
{
    // The per-user files go to the temporary XDG_DATA_HOME, not ~/.qttest.
    QStandardPaths::setTestModeEnabled(false);
    setUp();
    // A failed check inside setUp returns only from setUp, so the failure has to be tested here
    // before its simulator is used.
    if (QTest::currentTestFailed())
        return;
    // The tests write to this path and one of them deletes it recursively. A failure in init makes
    // QtTest skip the test function, so nothing below runs against a path outside the simulator's
    // temporary folder.
    QVERIFY(AppPaths::guiIniFile().startsWith(m_sim->tempPath(QStringLiteral("data"))));
}

void TstSettingsFileWindow::cleanup()
{
    // Undoes init in reverse order: the rig is torn down while the standard paths still point
    // where the test used them.
    tearDown();
    QStandardPaths::setTestModeEnabled(true);
}

// With stream false the form is shown on an idle session, where Apply and Save stay disabled. With
// true it returns once the stream is up and settled, or earlier with the test marked failed.
void TstSettingsFileWindow::makeWindow(bool stream)
{
    // The qualifier is needed: this overload hides the base class function of the same name.
    SettingsFormRig::makeWindow();
    m_page = m_form->Setup;
    if (!stream || QTest::currentTestFailed())
        return;
    m_session->StartButtonClick();
    // StartButtonClick only begins the start. The long read must be over too, since tests copy the
    // controller's memory from Run.FAllNonVol right after this.
    QTRY_VERIFY_WITH_TIMEOUT(m_session->Run.FIsStreaming && !m_session->Starting() && !m_session->Run.FLongRead, 15000);
    // A restart still under way would overlap with the test's first clicks, so it is waited out
    // separately.
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->Run.FStreamingRestart, 10000);
}

// Call it before makeWindow, as the form fills its list from the file when it is built. Entry i of
// paths lands under the key that recentKey(i) reads.
void TstSettingsFileWindow::writeRecent(const QStringList &paths)
{
    QVERIFY(AppPaths::ensureFolder(AppPaths::guiDataFolder()));
    IniFile ini(AppPaths::guiIniFile());
    QVERIFY(ini.writeNumberedList(Section, QStringLiteral("Recent"), paths));
    // Checking the result here makes a failed write show up as such and not later as a wrong list
    // in the window.
    QVERIFY(ini.updateFile());
}

// Gives a test a settings file that exists under the given name. The tests only select these files
// and never apply them, so the same fixture serves for each.
QString TstSettingsFileWindow::makeFile(const QString &name)
{
    const QString path = m_sim->tempPath(name);
    // QFile::copy does not overwrite, so a leftover of the same name has to go first.
    QFile::remove(path);
    QFile::copy(qEnvironmentVariable("TPX_TEST_DATA") + QStringLiteral("/settingsfile/missing-mm-keys.ini"), path);
    return path;
}

// Home selects entry 0 and each Down moves one further, so every entry on the way is selected in
// passing. Index 1 from an empty selection goes through 0 and then 1; a missing file on the way
// would raise its question too.
void TstSettingsFileWindow::selectByKeyboard(int index)
{
    QComboBox *combo = m_page->SettingsFileCombo;
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
}

void TstSettingsFileWindow::saveAddsToRecentListOnce()
{
    makeWindow(true);
    QVERIFY(m_page->SaveSettingsButton->isEnabled());
    // Streaming alone is not enough for Apply; a file must be selected as well.
    QVERIFY(!m_page->ApplySettingsButton->isEnabled());
    const QString path = m_sim->tempPath(QStringLiteral("pad A.ini"));
    m_dialogs.fileAnswers << path;
    QTest::mouseClick(m_page->SaveSettingsButton, Qt::LeftButton);
    // The save is still running when the click returns, and the entry appears only later, so the
    // count is polled.
    QTRY_COMPARE_WITH_TIMEOUT(m_page->SettingsFileCombo->count(), 1, 10000);
    QCOMPARE(m_page->SettingsFileCombo->currentText(), QStringLiteral("pad A.ini"));
    QCOMPARE(m_session->Files.SettingsFile, path);
    QCOMPARE(m_form->RecentSettingsList, QStringList{path});
    QCOMPARE(recentKey(0), path);
    QVERIFY(m_page->ApplySettingsButton->isEnabled());
    // Reads the file back for its result code alone; fcOk shows that the save wrote a file the
    // reader accepts.
    QCOMPARE(TSettingsFile::Read(path, nullptr), TSettingsFile::fcOk);

    // The same file again: no second entry.
    m_dialogs.fileAnswers << path;
    QTest::mouseClick(m_page->SaveSettingsButton, Qt::LeftButton);
    // The count is 1 before and after this save, so it cannot tell when the save is done. A
    // used-up dialog answer, the end of the long read and then the label text are waited for
    // instead.
    QTRY_VERIFY_WITH_TIMEOUT(m_dialogs.fileAnswers.isEmpty() && !m_session->Run.FLongRead, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_form->ChangeLabel->text() == QStringLiteral("Saving settings | Please wait..."), 10000);
    QCOMPARE(m_page->SettingsFileCombo->count(), 1);
    QCOMPARE(m_form->RecentSettingsList, QStringList{path});
    QVERIFY(recentKey(1).isEmpty());
}

void TstSettingsFileWindow::chooseAndApply()
{
    const QString first = makeFile(QStringLiteral("first.ini"));
    writeRecent({first});
    makeWindow(true);
    QCOMPARE(m_page->SettingsFileCombo->count(), 1);
    QCOMPARE(m_page->SettingsFileCombo->currentIndex(), -1); // read from the INI file: nothing selected
    QVERIFY(!m_page->ApplySettingsButton->isEnabled());

    // A file saved from this controller, chosen with "...".
    QString saved;
    {
        TSettingsFile::TContents c;
        c.Gui = m_session->Settings.FCurSetupCheckStates();
        // Starts from the memory the session has read, so the one byte changed below is the only
        // difference from the running controller.
        c.MemoryMap = QByteArray(reinterpret_cast<const char *>(m_session->Run.FAllNonVol.data()),
                                 TSettingsFile::MemoryMapBytes);
        // The image begins at adr_SystemControl0, so a register's index is its address less that
        // start. If the gesture block began at 40 and the image at 10, the byte would be at 40 + 3
        // - 10 = 33.
        const int tapTime = m_session->Adr.adr_GestureParameterStart + 3 - m_session->Adr.adr_SystemControl0;
        c.MemoryMap[tapTime] = char(0x77);
        saved = m_sim->tempPath(QStringLiteral("chosen.ini"));
        QVERIFY(TSettingsFile::Write(saved, c));
    }
    m_dialogs.fileAnswers << saved;
    QTest::mouseClick(m_page->ChooseFileButton, Qt::LeftButton);
    QCOMPARE(m_dialogs.calls.last().kind, QStringLiteral("openFile"));
    QCOMPARE(m_page->SettingsFileCombo->count(), 2);
    QCOMPARE(m_page->SettingsFileCombo->currentText(), QStringLiteral("chosen.ini"));
    QCOMPARE(m_session->Files.SettingsFile, saved);
    // A new file is appended: the seeded entry keeps key 0 and the chosen one gets key 1.
    QCOMPARE(recentKey(0), first);
    QCOMPARE(recentKey(1), saved);
    QVERIFY(m_page->ApplySettingsButton->isEnabled());

    // Choosing a file already in the list selects it.
    m_dialogs.fileAnswers << first;
    QTest::mouseClick(m_page->ChooseFileButton, Qt::LeftButton);
    QCOMPARE(m_page->SettingsFileCombo->count(), 2);
    QCOMPARE(m_page->SettingsFileCombo->currentIndex(), 0);
    m_dialogs.fileAnswers << saved;
    QTest::mouseClick(m_page->ChooseFileButton, Qt::LeftButton);
    QCOMPARE(m_page->SettingsFileCombo->currentIndex(), 1);

    QTest::mouseClick(m_page->ApplySettingsButton, Qt::LeftButton);
    QCOMPARE(m_form->ChangeLabel->text(), QStringLiteral("Custom settings loaded"));
    QVERIFY(m_form->ChangeLabel->isVisible());
    // Reads the simulator's own registers, not the session's copy, so the test fails unless the
    // changed byte reached the device. Here the full address is used, without the image offset.
    QCOMPARE(quint8(m_sim->read(QStringLiteral("registers"), m_session->Adr.adr_GestureParameterStart + 3, 1)[0]),
             quint8(0x77));
    QVERIFY(!m_form->ApplyButton->isEnabled()); // nothing pending after the load
}

void TstSettingsFileWindow::missingFileQuestion_data()
{
    QTest::addColumn<bool>("remove");
    QTest::newRow("Yes removes the entry") << true;
    QTest::newRow("No keeps it") << false;
}

void TstSettingsFileWindow::missingFileQuestion()
{
    QFETCH(bool, remove);
    const QString a = makeFile(QStringLiteral("a.ini"));
    // This path is put in the list but no file is made for it.
    const QString gone = m_sim->tempPath(QStringLiteral("gone.ini"));
    const QString c = makeFile(QStringLiteral("c.ini"));
    writeRecent({a, gone, c});
    makeWindow(true);
    // Starting from a valid selection shows that the missing file later clears it and does not
    // merely leave it empty.
    selectByKeyboard(0);
    QCOMPARE(m_session->Files.SettingsFile, a);
    QVERIFY(m_page->ApplySettingsButton->isEnabled());

    m_dialogs.answers << (remove ? IDialogs::Yes : IDialogs::No);
    // Entry 0 is already current, so Home changes nothing and the single Down lands on the missing
    // file. The list of questions below must therefore hold exactly one.
    selectByKeyboard(1);
    QCOMPARE(m_dialogs.texts(QStringLiteral("ask")),
             QStringList{QStringLiteral("The selected file could not be loacated!\n\nDo you want to remove this file from the list?")});
    // Both answers drop the selection and the active file; they differ only in what happens to the
    // list.
    QCOMPARE(m_page->SettingsFileCombo->currentIndex(), -1);
    QVERIFY(m_session->Files.SettingsFile.isEmpty());
    QVERIFY(!m_page->ApplySettingsButton->isEnabled());
    if (remove) {
        QCOMPARE(m_form->RecentSettingsList, (QStringList{a, c}));
        QCOMPARE(m_page->SettingsFileCombo->count(), 2);
        // Only the removed entry's key goes: the file now has a gap, and the next start reads
        // the list up to it.
        QCOMPARE(recentKey(0), a);
        QVERIFY(recentKey(1).isEmpty());
        QCOMPARE(recentKey(2), c);
        QCOMPARE(IniFile(AppPaths::guiIniFile()).readNumberedList(Section, QStringLiteral("Recent")), QStringList{a});
    } else {
        QCOMPARE(m_form->RecentSettingsList, (QStringList{a, gone, c}));
        QCOMPARE(recentKey(1), gone);
    }
}

void TstSettingsFileWindow::clearList_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
}

void TstSettingsFileWindow::clearList()
{
    QFETCH(bool, yes);
    const QString a = makeFile(QStringLiteral("a.ini"));
    const QString b = makeFile(QStringLiteral("b.ini"));
    writeRecent({a, b});
    makeWindow(true);
    // With a file selected, ticking the check box below needs no file dialog, so none is scripted.
    selectByKeyboard(1);
    QCheckBox *load = m_page->LoadSettingsCheck;
    QTest::mouseClick(load, Qt::LeftButton, {}, QPoint(8, load->height() / 2)); // on its box
    QVERIFY(m_session->Files.LoadSettings);
    QVERIFY(m_page->LoadSettingsCheck->font().bold());

    m_dialogs.answers << (yes ? IDialogs::Yes : IDialogs::No);
    QTest::mouseClick(m_page->ClearListButton, Qt::LeftButton);
    QCOMPARE(m_dialogs.texts(QStringLiteral("ask")),
             QStringList{QStringLiteral("Are you sure you want to clear the saved settings list?")});
    if (yes) {
        QCOMPARE(m_page->SettingsFileCombo->count(), 0);
        // The form keeps paths and display names in two lists, and both have to be emptied
        // together.
        QVERIFY(m_form->RecentSettingsList.isEmpty() && m_form->RecentSettingsListNames.isEmpty());
        QVERIFY(m_session->Files.SettingsFile.isEmpty());
        // Loading on start needs a file, so clearing the list switches it off, along with the tick
        // and the bold font.
        QVERIFY(!m_session->Files.LoadSettings);
        QVERIFY(!m_page->LoadSettingsCheck->isChecked());
        QVERIFY(!m_page->LoadSettingsCheck->font().bold());
        QVERIFY(!m_page->ApplySettingsButton->isEnabled());
        QVERIFY(recentKey(0).isEmpty() && recentKey(1).isEmpty());
    } else {
        QCOMPARE(m_page->SettingsFileCombo->count(), 2);
        // After No the selection, the tick and the keys are as they were before the click.
        QCOMPARE(m_session->Files.SettingsFile, b);
        QVERIFY(m_page->LoadSettingsCheck->isChecked());
        QCOMPARE(recentKey(1), b);
    }
}

void TstSettingsFileWindow::loadOnStartWithoutFileChooses_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("dialog cancelled") << true;
    QTest::newRow("file chosen") << false;
}

void TstSettingsFileWindow::loadOnStartWithoutFileChooses()
{
    QFETCH(bool, cancel);
    makeWindow(false);
    const QString path = makeFile(QStringLiteral("start.ini"));
    // An empty answer stands for a cancelled dialog.
    m_dialogs.fileAnswers << (cancel ? QString() : path);
    // Space on the focused check ticks it.
    m_page->LoadSettingsCheck->setFocus();
    QTest::keyClick(m_page->LoadSettingsCheck, Qt::Key_Space);
    QCOMPARE(m_dialogs.calls.size(), 1);
    QCOMPARE(m_dialogs.calls.first().kind, QStringLiteral("openFile"));
    // Cancelling takes the tick back, since there would be no file to load. With cancel true the
    // check, the session flag and the bold font must all be false; with a chosen file all are
    // true.
    QCOMPARE(m_page->LoadSettingsCheck->isChecked(), !cancel);
    QCOMPARE(m_session->Files.LoadSettings, !cancel);
    QCOMPARE(m_page->LoadSettingsCheck->font().bold(), !cancel);
    QCOMPARE(m_session->Files.SettingsFile, cancel ? QString() : path);
    // Not streaming: nothing to apply to.
    QVERIFY(!m_page->ApplySettingsButton->isEnabled());
    QVERIFY(!m_page->SaveSettingsButton->isEnabled());
}

void TstSettingsFileWindow::clickOnEmptyFieldChooses()
{
    makeWindow(false);
    QCOMPARE(m_page->SettingsFileCombo->count(), 0);
    const QString path = makeFile(QStringLiteral("clicked.ini"));
    m_dialogs.fileAnswers << path;
    // With no entries to drop down, a click on the field opens the file dialog instead.
    QTest::mouseClick(m_page->SettingsFileCombo, Qt::LeftButton);
    QCOMPARE(m_page->SettingsFileCombo->count(), 1);
    QCOMPARE(m_page->SettingsFileCombo->currentText(), QStringLiteral("clicked.ini"));
    QCOMPARE(recentKey(0), path);
}

void TstSettingsFileWindow::applyLeavesMainWindowLive_data()
{
    QTest::addColumn<QString>("fixture"); // empty: a file saved from the running controller
    QTest::newRow("refused: no Memory Map") << "no-memory-map.ini";
    QTest::newRow("loaded") << "";
}

void TstSettingsFileWindow::applyLeavesMainWindowLive()
{
    QFETCH(QString, fixture);
    // The window holds a plain pointer to the backend. As a member, the backend outlives the local
    // window.
    m_backend = std::make_unique<VirtualHidBackend>(m_sim->socketPath());
    TMainForm window(m_backend.get(), qEnvironmentVariable("TPX_BIN_DIR"));
    // A failing QVERIFY returns from the middle of the test; the guard closes the window then too,
    // and runs before the window is destroyed because it is declared after it.
    auto closeWindow = qScopeGuard([&] { window.close(); });
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY_WITH_TIMEOUT(window.StartButton->isEnabled(), 10000);
    TTuningSession &s = window.session();
    QTest::mouseClick(window.StartButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(s.Run.FIsStreaming && !s.Starting() && !s.Run.FLongRead, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!s.Run.FStreamingRestart, 10000);

    QTest::mouseClick(window.SettingsButton, Qt::LeftButton);
    TSettingsForm *form = window.SettingsForm;
    QVERIFY(QTest::qWaitForWindowExposed(form));
    form->ShowPage(TSettingsForm::SetupPage);
    TSettingsPageSetup *page = form->Setup;
    auto *hex = form->findChild<THexExportGroup *>();
    QVERIFY(hex);
    QAction *exportAll = window.findChild<QAction *>(QStringLiteral("ExportAllNonVolItem"));
    QVERIFY(exportAll);
    // True only when every preset button, both export controls and Update All are enabled. It is
    // checked before the load as well, so the later check proves that they came back.
    auto live = [&] {
        for (QToolButton *b : window.Side->PresetButtons) {
            if (!b->isEnabled())
                return false;
        }
        return hex->ExportHexButton->isEnabled() && exportAll->isEnabled()
               && form->UpdateAllSettingsButton->isEnabled();
    };
    QTRY_VERIFY(live());

    QString path;
    if (fixture.isEmpty()) {
        TSettingsFile::TContents c;
        c.StreamSetup = s.Settings.FCurSetup();
        c.Gui = s.Settings.FCurSetupCheckStates();
        c.MemoryMap = QByteArray(reinterpret_cast<const char *>(s.Run.FAllNonVol.data()), TSettingsFile::MemoryMapBytes);
        path = m_sim->tempPath(QStringLiteral("complete.ini"));
        QVERIFY(TSettingsFile::Write(path, c));
    } else {
        path = m_sim->tempPath(fixture);
        QFile::remove(path);
        QVERIFY(QFile::copy(qEnvironmentVariable("TPX_TEST_DATA") + QStringLiteral("/settingsfile/") + fixture, path));
        QString reason;
        // The reader is asked directly for its reason, so the message expected below follows its
        // wording and is not fixed here.
        QVERIFY(TSettingsFile::Read(path, nullptr, &reason) != TSettingsFile::fcOk);
        m_dialogs.expectMessage(QStringLiteral("error"), reason + QStringLiteral("\n\nNothing was written to the device."));
    }
    m_dialogs.fileAnswers << path;
    QTest::mouseClick(page->ChooseFileButton, Qt::LeftButton);
    QCOMPARE(s.Files.SettingsFile, path);
    QVERIFY(page->ApplySettingsButton->isEnabled());

    QSignalSpy frames(&s, &TTuningSession::frameDecoded);
    QTest::mouseClick(page->ApplySettingsButton, Qt::LeftButton);
    // Reports a dialog that was not scripted, so the refused row must show its expected error and
    // the loaded row must show none.
    QVERIFY(m_dialogs.violations().isEmpty());
    QCOMPARE(form->ChangeLabel->text(), fixture.isEmpty() ? QStringLiteral("Custom settings loaded")
                                                           : QStringLiteral("Loading settings | Please wait..."));
    // The stream goes on, and everything that needs it is usable again.
    const int before = int(frames.count());
    // Counted from after the load, so earlier frames do not help: with 12 frames so far, the wait
    // ends at 18.
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > before + 5, 10000);
    // Neither a refused nor a finished load may leave a loading flag set.
    QVERIFY(s.Run.FIsStreaming && s.Run.FPowerOn && !s.Run.DoLoadSettings && !s.Run.FLoadingSettings);
    QVERIFY(live());
    QVERIFY(page->ApplySettingsButton->isEnabled() && page->SaveSettingsButton->isEnabled());
}

// ---- Main window ----

void TstSettingsFileWindow::mainPlacement_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QPoint>("saved");
    // Whether the saved position should take effect; maximised tells whether the window should end
    // up maximised.
    QTest::addColumn<bool>("placed");
    QTest::addColumn<bool>("maximised");
    QTest::newRow("normal on the screen") << "Nor" << QPoint(120, 70) << true << false;
    QTest::newRow("normal off every screen") << "Nor" << QPoint(5000, 4000) << false << false;
    QTest::newRow("normal left of every screen") << "Nor" << QPoint(-3000, 50) << false << false;
    // The saved corner itself lies just off the display, yet this position must still count as on
    // the screen.
    QTest::newRow("maximised on the screen") << "Max" << QPoint(-8, -8) << true << true;
    // The display ends at 1600, so a corner at 1700 belongs to no screen and the saved "Max" must
    // be ignored as well.
    QTest::newRow("maximised on a monitor that is gone") << "Max" << QPoint(1700, 0) << false << false;
}

void TstSettingsFileWindow::mainPlacement()
{
    QFETCH(QString, state);
    QFETCH(QPoint, saved);
    QFETCH(bool, placed);
    QFETCH(bool, maximised);
    QVERIFY(AppPaths::ensureFolder(AppPaths::guiDataFolder()));
    {
        IniFile ini(AppPaths::guiIniFile());
        ini.writeString(QStringLiteral("MainForm"), QStringLiteral("State"), state);
        ini.writeInteger(QStringLiteral("MainForm"), QStringLiteral("Left"), saved.x());
        ini.writeInteger(QStringLiteral("MainForm"), QStringLiteral("Top"), saved.y());
        ini.writeInteger(QStringLiteral("MainForm"), QStringLiteral("Width"), 900);
        ini.writeInteger(QStringLiteral("MainForm"), QStringLiteral("Height"), 820);
        QVERIFY(ini.updateFile());
    }
    // The last data row depends on this: the point is 10 pixels inside the corner of its window at
    // (1700, 0). On a wider display that row would test nothing.
    QVERIFY(!QGuiApplication::screenAt(QPoint(1710, 10))); // the test display is 1600 wide
    m_backend = std::make_unique<VirtualHidBackend>(m_sim->socketPath());
    TMainForm window(m_backend.get(), qEnvironmentVariable("TPX_BIN_DIR"));
    // A known start position, different from each saved one, lets the unplaced rows prove that
    // nothing moved the window.
    window.move(200, 150);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize design = window.size();
    if (placed && !maximised) {
        QTRY_COMPARE(window.pos(), saved);
        QTRY_COMPARE(window.size(), QSize(900, 820));
    } else if (maximised) {
        // Only the state is checked; a maximised window's position and size come from the window
        // manager.
        QTRY_VERIFY(window.isMaximized());
    } else {
        // Placement has run (its timer is 100 ms) without moving the window anywhere.
        QTest::qWait(300);
        QCOMPARE(window.pos(), QPoint(200, 150));
        QCOMPARE(window.size(), design);
        QVERIFY(!window.isMaximized());
        QVERIFY(window.screen()->geometry().contains(window.geometry().topLeft()));
    }
    // Placed or not, the scene starts in 2D "Basic".
    QTRY_COMPARE(window.PresetPanel->text(), QStringLiteral("Preset : 2D - Basic"));
    window.close();
}

void TstSettingsFileWindow::mainFirstStartAndClose()
{
    QVERIFY(!QFileInfo::exists(AppPaths::guiIniFile()));
    m_backend = std::make_unique<VirtualHidBackend>(m_sim->socketPath());
    {
        // The block destroys the window before the file is read and before another window uses the
        // same backend.
        TMainForm window(m_backend.get(), qEnvironmentVariable("TPX_BIN_DIR"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // First start: the file is made with the width only.
        QTRY_VERIFY(QFileInfo::exists(AppPaths::guiIniFile()));
        const IniFile first(AppPaths::guiIniFile());
        // The first key in the section must be the width, and the missing Left below shows that no
        // position is stored until the window closes.
        QCOMPARE(first.readSection(QStringLiteral("MainForm")).value(0), QStringLiteral("Width"));
        QCOMPARE(first.readInteger(QStringLiteral("MainForm"), QStringLiteral("Width"), -1), window.width());
        QVERIFY(!first.valueExists(QStringLiteral("MainForm"), QStringLiteral("Left")));

        window.move(140, 90);
        window.resize(1000, 800);
        // The window system may carry out a move later than the call, and closing saves the
        // position, so the move has to arrive first.
        QTRY_COMPARE(window.pos(), QPoint(140, 90));
        window.close();
    }
    IniFile ini(AppPaths::guiIniFile());
    // The default of -1 differs from every expected number, so a missing key cannot pass.
    QCOMPARE(ini.readInteger(QStringLiteral("MainForm"), QStringLiteral("Left"), -1), 140);
    QCOMPARE(ini.readInteger(QStringLiteral("MainForm"), QStringLiteral("Top"), -1), 90);
    QCOMPARE(ini.readInteger(QStringLiteral("MainForm"), QStringLiteral("Width"), -1), 1000);
    QCOMPARE(ini.readInteger(QStringLiteral("MainForm"), QStringLiteral("Height"), -1), 800);
    QCOMPARE(ini.readString(QStringLiteral("MainForm"), QStringLiteral("State")), QStringLiteral("Nor"));

    // Closed maximised: "Max", and the next start maximises again.
    {
        TMainForm window(m_backend.get(), qEnvironmentVariable("TPX_BIN_DIR"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Waiting for the saved placement first keeps it from arriving after showMaximized and
        // undoing it.
        QTRY_COMPARE(window.pos(), QPoint(140, 90));
        window.showMaximized();
        QTRY_VERIFY(window.isMaximized());
        window.close();
    }
    QCOMPARE(IniFile(AppPaths::guiIniFile()).readString(QStringLiteral("MainForm"), QStringLiteral("State")),
             QStringLiteral("Max"));
    TMainForm again(m_backend.get(), qEnvironmentVariable("TPX_BIN_DIR"));
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QTRY_VERIFY(again.isMaximized());
    again.close();
}

void TstSettingsFileWindow::mainUnreadableIniRetried()
{
    // A folder where the file should be cannot be read.
    QVERIFY(QDir().mkpath(AppPaths::guiIniFile()));
    m_backend = std::make_unique<VirtualHidBackend>(m_sim->socketPath());
    TMainForm window(m_backend.get(), qEnvironmentVariable("TPX_BIN_DIR"));
    QStringList errors;
    // Collects only messages of type aError; others are dropped, so the comparison below counts
    // errors alone.
    connect(&window.session(), &TTuningSession::message, this, [&](const QString &text, TKvnItemType type) {
        if (type == aError)
            errors << text;
    });
    window.move(200, 150);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Comparing the whole list requires exactly one error, and the window must stay where the test
    // put it.
    QTRY_COMPARE(errors, QStringList{QStringLiteral("Error loading saved settings!")});
    QCOMPARE(window.pos(), QPoint(200, 150));

    // Readable again: the next activation places the window.
    QVERIFY(QDir(AppPaths::guiIniFile()).removeRecursively());
    {
        IniFile ini(AppPaths::guiIniFile());
        // Only the position is stored. Size and state have no keys, and the window must still be
        // placed.
        ini.writeInteger(QStringLiteral("MainForm"), QStringLiteral("Left"), 60);
        ini.writeInteger(QStringLiteral("MainForm"), QStringLiteral("Top"), 40);
        QVERIFY(ini.updateFile());
    }
    // The retry hangs on activation, and a window that is already active gets no new one. Another
    // window takes the focus first, and each change is waited for.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_COMPARE(window.pos(), QPoint(60, 40));
    // Still one error in total: the second attempt read the file without reporting again.
    QCOMPARE(errors.size(), 1);
    window.close();
}

// Supplies main with a QApplication, which the widgets need. The class is declared in this source
// file, so the moc output has to be included after it.
QTEST_MAIN(TstSettingsFileWindow)
#include "tst_settingsfilewindow.moc"
