// The "Export Hex File" group of the settings window against the simulator, driven with the
// mouse and the keyboard; the export itself is tested in tst_hexexportsession.

#include "Dialogs.h"
#include "HexExport.h"
#include "HexExportGroup.h"
#include "KvnListBox.h"
#include "MainUnit.h"
#include "SettingsUnit.h"
#include "TuningSession.h"
#include "WindowRig.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QtTest>

// Works through the real widgets: clicks and keys go in, and labels, files and dialog calls are
// checked. A test makes the window first, then opens the settings group or starts the stream as it
// needs. Dialog answers are queued before the click that uses them.
class TstHexExportWindow : public QObject, public MainWindowRig
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exportByMouseAndKeyboard();
    void engineeringModeShowsCustomInput();
    void exportAllNonVolatileFromTheMenu();
    void readCannotStart();

private:
    bool startStreaming();
    THexExportGroup *openGroup();

};

void TstHexExportWindow::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TstHexExportWindow::init()
{
    setUp();
}

void TstHexExportWindow::cleanup()
{
    tearDown();
}

// Clicks Start and returns false if the stream is not up within 15 seconds, so callers wrap it in
// QVERIFY.
bool TstHexExportWindow::startStreaming()
{
    QTest::mouseClick(m_window->StartButton, Qt::LeftButton);
    // Streaming alone is not enough: the start sequence also has to be over before a test acts on
    // the window.
    return QTest::qWaitFor([this] { return m_window->session().Run.FIsStreaming && !m_window->session().Starting(); },
                           15000);
}

// Returns null when the window is not exposed in time or has no such group; callers check this
// before using the pointer.
THexExportGroup *TstHexExportWindow::openGroup()
{
    QTest::mouseClick(m_window->SettingsButton, Qt::LeftButton);
    if (!QTest::qWaitForWindowExposed(m_window->SettingsForm))
        return nullptr;
    // The group sits on this page, and its widgets have to be visible to take mouse clicks.
    m_window->SettingsForm->ShowPage(TSettingsForm::SetupPage);
    return m_window->SettingsForm->findChild<THexExportGroup *>();
}

void TstHexExportWindow::exportByMouseAndKeyboard()
{
    makeWindow();
    THexExportGroup *g = openGroup();
    QVERIFY(g);
    // Only a running controller can be exported.
    QVERIFY(!g->ExportHexButton->isEnabled());
    QVERIFY(g->BootloaderRadio->isChecked());
    QVERIFY(g->AppendNumberCheck->isChecked());
    QCOMPARE(g->AddressEdit->text(), QStringLiteral("74"));
    QVERIFY(startStreaming());
    QTRY_VERIFY(g->ExportHexButton->isEnabled());
    TTuningSession &s = m_window->session();
    // The start proposed the version after the controller's.
    QCOMPARE(g->MajorSpin->value(), s.NextCustomerVer1);
    QCOMPARE(g->MinorSpin->value(), s.NextCustomerVer2);
    QCOMPARE(g->CurrentVersionLabel->text(), QStringLiteral("%1.%2").arg(s.CustomerVer1).arg(s.CustomerVer2));

    // A typed address outside the bus range is refused and set back.
    g->AddressEdit->selectAll();
    // The selected text is replaced by the typing. The small letter comes out as a capital, and 7A
    // is above the highest accepted address, 77.
    QTest::keyClicks(g->AddressEdit, QStringLiteral("7a"));
    QCOMPARE(g->AddressEdit->text(), QStringLiteral("7A"));
    // Has to be announced before the click, because the refusal is shown while the click is
    // handled.
    m_dialogs.expectMessage(QStringLiteral("error"), HexExportText::InvalidAddress);
    QTest::mouseClick(g->ExportHexButton, Qt::LeftButton);
    QCOMPARE(g->AddressEdit->text(), QStringLiteral("74"));
    QVERIFY(m_dialogs.violations().isEmpty());

    // A flash export with version 4.2 into a name of the engineer's.
    QTest::mouseClick(g->FlashRadio, Qt::LeftButton);
    QVERIFY(g->FlashRadio->isChecked());
    g->MajorSpin->setFocus();
    // Selecting first makes the typed digit replace the proposed number; otherwise it would be
    // added to the digits already there.
    g->MajorSpin->selectAll();
    QTest::keyClicks(g->MajorSpin, QStringLiteral("4"));
    g->MinorSpin->selectAll();
    QTest::keyClicks(g->MinorSpin, QStringLiteral("2"));
    m_dialogs.fileAnswers << m_sim->tempPath(QStringLiteral("line 4_V1.1.hex"));
    m_dialogs.answers << IDialogs::No; // do not open the file location
    QTest::mouseClick(g->ExportHexButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->SettingsForm->ChangeLabel->text(), HexExportText::StatusSuccessful, 10000);
    QVERIFY(m_window->SettingsForm->ChangeLabel->isVisible());
    QCOMPARE(m_dialogs.texts(QStringLiteral("ask")), QStringList{HexExportText::OpenLocation});
    const QString written = m_sim->tempPath(QStringLiteral("line 4_V4.2.hex"));
    QVERIFY(QFile::exists(written));
    // The proposal is built from the controller, the firmware and the chosen numbers; the name
    // typed in the dialog does not change it.
    QCOMPARE(s.HexExporter.ProposedName(), QStringLiteral("TPX710_G200_40_15_2_2_Settings_V4.2_FL"));
    // Searches the whole list, since other messages may come before or after the success line.
    bool listed = false;
    for (int i = 0; i < m_window->MessageBox->count(); ++i)
        listed = listed || m_window->MessageBox->itemText(i).contains(HexExportText::Successful);
    QVERIFY(listed);
    // Waits until the export's long read is over and the normal stream runs again.
    QTRY_VERIFY_WITH_TIMEOUT(s.Run.FIsStreaming && !s.Run.FLongRead, 5000);
}

void TstHexExportWindow::engineeringModeShowsCustomInput()
{
    makeWindow();
    THexExportGroup *g = openGroup();
    QVERIFY(g);
    QVERIFY(!g->CustomInputCheck->isVisible());
    m_window->ToggleEngineering();
    m_window->SettingsForm->ShowPage(TSettingsForm::SetupPage);
    QTRY_VERIFY(g->CustomInputCheck->isVisible());
    // On the box itself: the row is wider than box and caption.
    QTest::mouseClick(g->CustomInputCheck, Qt::LeftButton, {}, QPoint(6, g->CustomInputCheck->height() / 2));
    QVERIFY(g->CustomInputCheck->isChecked());
    // Leaving engineering mode unticks it as well as hiding it.
    m_window->ToggleEngineering();
    QVERIFY(!g->CustomInputCheck->isVisible());
    // A tick left on the hidden box would make a later export ask for an input file with no
    // visible reason.
    QVERIFY(!g->CustomInputCheck->isChecked());
}

void TstHexExportWindow::exportAllNonVolatileFromTheMenu()
{
    makeWindow();
    auto *item = m_window->findChild<QAction *>(QStringLiteral("ExportAllNonVolItem"));
    QVERIFY(item);
    QVERIFY(m_window->FileMenu->actions().contains(item));
    // The item stays disabled until a controller is streaming, because the values are read from
    // it.
    QVERIFY(!item->isEnabled());
    QVERIFY(startStreaming());
    QTRY_VERIFY(item->isEnabled());
    const QString out = m_sim->tempPath(QStringLiteral("nonvol.txt"));
    m_dialogs.fileAnswers << out;
    // Alt+F opens the File menu, N is the item's mnemonic.
    QTest::keyClick(m_window.get(), Qt::Key_F, Qt::AltModifier);
    // The key after this goes to the popup, not to the window, so the menu has to be open first.
    QVERIFY(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_N);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The header line is enough here; the register lines are checked in the session test.
    // readLine() keeps the line ending.
    QCOMPARE(f.readLine(), QByteArray("Address\tData\r\n"));
}

void TstHexExportWindow::readCannotStart()
{
    makeWindow();
    THexExportGroup *g = openGroup();
    QVERIFY(g);
    QVERIFY(startStreaming());
    // Puts a text on the label first, so that its hiding after the error can be seen.
    m_window->SettingsForm->UpdateChangeLabel(QStringLiteral("Changes not yet applied..."));
    // Set only after the stream is up, so that the start itself is not disturbed by the fault.
    QVERIFY(m_sim->control(QStringLiteral("fault error cmd=0x1E code=0x000E always")).startsWith(QLatin1String("OK")));
    m_dialogs.fileAnswers << m_sim->tempPath(QStringLiteral("never.hex"));
    QTRY_VERIFY(g->ExportHexButton->isEnabled());
    QTest::mouseClick(g->ExportHexButton, Qt::LeftButton);
    // Checked without waiting: the read fails while the click is still being handled.
    QCOMPARE(m_window->SettingsForm->ErrorLabel->text(), HexExportText::ReadFailed);
    QVERIFY(m_window->SettingsForm->ErrorLabel->isVisible());
    QVERIFY(!m_window->SettingsForm->ChangeLabel->isVisible());
    // If the flag stayed set, a later read could be taken for this export.
    QVERIFY(!m_window->session().Run.FExportNonVolHex);
    QVERIFY(!QFile::exists(m_sim->tempPath(QStringLiteral("never.hex"))));
}

// Real widgets need a full QApplication, unlike the session test.
QTEST_MAIN(TstHexExportWindow)
#include "tst_hexexportwindow.moc"
