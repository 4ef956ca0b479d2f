// The "Noise and SNR" window over the simulator with a known noise per channel: opened from
// the Options menu, driven by mouse and keys, the heat map read as a screen reader reads it,
// the exports. The measurement's figures themselves are tested in tests/tuning.

#include "AccessibilitySweep.h"
#include "NoiseSnrForm.h"
#include "WindowRig.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QToolTip>

namespace {
// A channel number is Tx * 10 + Rx, so 37 is row 3, column 7, and 88 is row 8, column 8. The
// simulator command in measureReadAndExport() names the same two channels and has to change along
// with these.
constexpr int Noisy = 37; // Tx3 Rx7
constexpr int Dead = 88;  // Tx8 Rx8
} // namespace

// One long scenario rather than many small tests: the exports need the signal run, which needs the
// noise run, which needs streaming. A step moved or removed takes away the state that later checks
// read.
class tst_NoiseSnrWindow : public QObject, public MainWindowRig
{
    Q_OBJECT
private slots:
    // Switches accessibility on by hand, because no screen reader is attached during a test run to
    // do it.
    void initTestCase() { QAccessible::setActive(true); }
    void init() { setUp(); }
    void cleanup()
    {
        // The form is found among the main window's children and not owned here, so the pointer is
        // dropped before the rig is taken down.
        m_form = nullptr;
        tearDown();
    }
    void measureReadAndExport();

private:
    void openForm();
    // Sends a press and release to the widget's centre instead of calling a slot, so the test
    // takes the same path as a mouse.
    void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2)); }
    TNoiseSnrForm *m_form = nullptr;
};

// "Options", then a mouse click on "Noise and SNR" in the menu that opens.
void tst_NoiseSnrWindow::openForm()
{
    // Alt+O is a shortcut, and shortcuts reach only the active window, so activation is awaited
    // before the key is sent.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(m_window.get(), Qt::Key_O, Qt::AltModifier);
    QMenu *menu = nullptr;
    // The lambda both tests and stores the popup: the wait ends once the active popup is a QMenu,
    // and menu then points to it. After 5 seconds without one the check fails.
    QVERIFY(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }, 5000));
    QAction *item = m_window->findChild<QAction *>(QStringLiteral("NoiseSnrItem"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("&Noise and SNR"));
    // The item's rectangle is empty until the menu is laid out, and a click on the centre of an
    // empty rectangle would miss the item.
    QTRY_VERIFY(!menu->actionGeometry(item).isEmpty());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    m_form = m_window->findChild<TNoiseSnrForm *>(QStringLiteral("NoiseSnrForm"));
    QVERIFY(m_form);
    QTRY_VERIFY(m_form->isVisible());
    // The form is a child of the main window in the object tree, which is how findChild() reaches
    // it, and still a top-level window of its own.
    QVERIFY(m_form->isWindow());
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Noise and SNR"));
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form));
}

void tst_NoiseSnrWindow::measureReadAndExport()
{
    // The noisy channel gets 15 against 1.5 elsewhere, ten times as much, so it alone should fall
    // below the SNR limit. The fixed seed keeps the noise the same from run to run.
    QVERIFY(m_sim->control(QStringLiteral("noise all=1.5 tx3rx7=15 dead=tx8rx8 seed=3")).startsWith(QLatin1String("OK")));
    makeWindow();
    openForm();
    // A failed QVERIFY inside openForm() returns from that helper alone. Without this check the
    // test would go on with a null m_form.
    if (QTest::currentTestFailed())
        return;
    // Nothing streams yet: nothing to start.
    QVERIFY(!m_form->StartNoiseButton->isEnabled());
    QVERIFY(!m_form->StopButton->isEnabled());
    QVERIFY(!m_form->ExportCsvButton->isEnabled());
    // Comparing with an empty list, rather than testing for emptiness, prints the list sizes or
    // the differing entry on failure.
    QCOMPARE(AccessibilitySweep::problems(m_form), QStringList());
    QCOMPARE(AccessibilitySweep::mnemonicClashes(m_form), QStringList());

    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    click(m_window->StartButton);
    TTuningSession &s = m_window->session();
    // Both conditions count: streaming may be flagged while the session is still starting, and the
    // writes below should wait until that is over.
    QTRY_VERIFY_WITH_TIMEOUT(s.Run.FIsStreaming && !s.Starting(), 15000);
    // The part stays in Active mode; the proximity threshold sits above the noisy channel.
    s.Settings.SetField(u"Tim.TimeoutActive", 255);
    QVERIFY(s.Groups.WriteAllTim());
    s.Settings.SetField(u"Thr.ProxTrackpad", 120);
    QVERIFY(s.Groups.WriteAllThr());

    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form));
    QTRY_VERIFY(m_form->StartNoiseButton->isEnabled());
    // Alt+F reaches the frame count; typed over.
    QTest::keyClick(m_form, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(m_form->FramesSpin->hasFocus());
    // Selects the number already in the box, so that the typed digits replace it instead of being
    // added to it.
    QTest::keyClick(m_form->FramesSpin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(m_form->FramesSpin, QStringLiteral("100"));
    QCOMPARE(m_form->FramesSpin->value(), 100);
    // The answer has to be queued before the click that may ask for it, and only when streams are
    // missing, or it would be left over for a later question.
    if (m_form->Run().MissingStreams())
        m_dialogs.answers << IDialogs::Yes;
    click(m_form->StartNoiseButton);
    QVERIFY(m_form->StopButton->isEnabled());
    QVERIFY(!m_form->StartSignalButton->isEnabled());
    // The noise run ends by itself at the frame count, here 100. The signal run further down goes
    // on until Stop is clicked.
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->Run().Running(), 20000);
    QTRY_COMPARE(m_form->FramesLabel->text(), QStringLiteral("Noise: 100 of 100 frames, 0 left out"));
    QCOMPARE(m_form->Progress->value(), 100);
    QCOMPARE(m_form->StatusLabel->text(), QStringLiteral("Noise measured over 100 frames"));

    // Signal: Alt+S, then a finger on three channels, then Stop.
    QTest::keyClick(m_form, Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(m_form->Run().Running());
    const int xRes = s.Settings.Field(u"XY.XResolution"), yRes = s.Settings.Field(u"XY.YResolution");
    const int nTx = s.ChannelMatrix.FMaxTxs(), nRx = s.ChannelMatrix.FMaxRxs();
    // Channel 52 is Tx5 Rx2. The dead channel is touched as well, to show that a finger there
    // still yields no SNR.
    for (int k : {Noisy, 0, 52, Dead}) {
        const int t = k / 10, r = k % 10;
        const int before = m_form->Run().Measurement.SignalFrames();
        // The half steps aim at the middle of a cell. With 10 receivers, channel 37 lies at 7.5 /
        // 10, three quarters of the X resolution.
        QVERIFY(m_sim->control(QStringLiteral("finger 0 %1 %2 300").arg(int((r + 0.5) * xRes / nRx)).arg(int((t + 0.5) * yRes / nTx)))
                    .startsWith(QLatin1String("OK")));
        // Holds the finger until at least three more signal frames have been counted, so no
        // position is passed over between two frames.
        QTRY_VERIFY(m_form->Run().Measurement.SignalFrames() >= before + 3);
    }
    m_sim->control(QStringLiteral("finger 0 0 0 0"));
    click(m_form->StopButton);
    QVERIFY(!m_form->Run().Running());
    QVERIFY(m_form->ExportCsvButton->isEnabled());
    // Four channels were touched but three are counted: 37, 0 and 52. Channel 88 has no SNR and
    // drops out of the total.
    QVERIFY2(m_form->SummaryLabel->text().contains(QLatin1String("below the limit: 1 of 3 channels")),
             qPrintable(m_form->SummaryLabel->text()));
    QVERIFY(m_form->SummaryLabel->text().contains(QLatin1String("worst: Tx3 Rx7 (")));

    // The SNR tab is shown; the flagged cell reads as such.
    TNoiseHeatMap *map = m_form->HeatMap;
    QCOMPARE(map->Figure(), TNoiseHeatMap::TFigure::Snr);
    QVERIFY(map->CellMarked(Noisy));
    QVERIFY(!map->CellMarked(0));
    const QString noisyName = map->CellName(Noisy);
    QVERIFY2(noisyName.startsWith(QLatin1String("Tx3 Rx7: SNR ")) && noisyName.endsWith(QLatin1String(", below the limit")),
             qPrintable(noisyName));
    QCOMPARE(map->CellName(Dead), QStringLiteral("Tx8 Rx8: no SNR (no touch), noise 0"));

    // A click on Tx0 Rx0, then the arrow keys to Tx3 Rx7; the reader follows the current cell.
    QTest::mouseClick(map, Qt::LeftButton, {}, map->CellRect(0, 0).center());
    QVERIFY(map->hasFocus());
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(map, Qt::Key_Down);
    for (int i = 0; i < 7; ++i)
        QTest::keyClick(map, Qt::Key_Right);
    QCOMPARE(map->CurrentTx(), 3);
    QCOMPARE(map->CurrentRx(), 7);
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(map);
    QVERIFY(table);
    QCOMPARE(table->role(), QAccessible::Table);
    QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Heat map"));
    QVERIFY(table->tableInterface());
    // The 10 columns are what the k / 10 and k % 10 split above relies on.
    QCOMPARE(table->tableInterface()->rowCount(), 15);
    QCOMPARE(table->tableInterface()->columnCount(), 10);
    QAccessibleInterface *focused = table->focusChild();
    QVERIFY(focused);
    QCOMPARE(focused->role(), QAccessible::Cell);
    QCOMPARE(focused->text(QAccessible::Name), noisyName);
    QCOMPARE(focused->text(QAccessible::Value), TNoiseSnr::SnrText(m_form->Run().Measurement.Channel(Noisy).SnrPP));
    QVERIFY(focused->state().focused);
    QCOMPARE(focused->tableCellInterface()->rowIndex(), 3);
    QCOMPARE(focused->tableCellInterface()->columnIndex(), 7);
    QCOMPARE(table->tableInterface()->cellAt(0, 0)->text(QAccessible::Name), map->CellName(0));
    // childAt() takes screen coordinates, hence the mapping. Pointers are compared, so both ways
    // to a cell must hand out the same interface object.
    QCOMPARE(table->childAt(map->mapToGlobal(map->CellRect(8, 8).center()).x(), map->mapToGlobal(map->CellRect(8, 8).center()).y()),
             table->tableInterface()->cellAt(8, 8));
    // The tab bar reads as its current tab.
    QCOMPARE(QAccessible::queryAccessibleInterface(m_form->FigureTabs)->text(QAccessible::Name), QStringLiteral("SNR"));

    // The "Noise p-p" tab, by mouse: cells show the peak-to-peak counts.
    QTest::mouseClick(m_form->FigureTabs, Qt::LeftButton, {}, m_form->FigureTabs->tabRect(0).center());
    QCOMPARE(map->Figure(), TNoiseHeatMap::TFigure::NoisePP);
    // The interface was fetched before the tab changed, so it must look its value up afresh and
    // not keep the SNR text.
    QCOMPARE(focused->text(QAccessible::Value), QString::number(m_form->Run().Measurement.Channel(Noisy).CountPP));
    QCOMPARE(focused->text(QAccessible::Description), QStringLiteral("Noise p-p"));

    // Exports: the CSV with its header, the heat map as PNG (suffix added).
    const QString csv = m_sim->tempPath(QStringLiteral("snr.csv"));
    const QString png = m_sim->tempPath(QStringLiteral("snr"));
    // The answers are used in order, so the CSV path comes first, as the CSV button is clicked
    // first.
    m_dialogs.fileAnswers << csv << png;
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form));
    click(m_form->ExportCsvButton);
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QVERIFY(text.startsWith(QLatin1String("# Noise and SNR\n# Controller: TPX710\n")));
    QVERIFY(text.contains(QLatin1String("\n37,3,7,yes,100,")));
    QCOMPARE(m_form->StatusLabel->text(), QStringLiteral("Saved snr.csv"));
    click(m_form->ExportPngButton);
    QImage image(png + QStringLiteral(".png"));
    QVERIFY(!image.isNull());
    // The image is in device pixels: at a ratio of 2, a 300 by 200 map gives 600 by 400.
    QCOMPARE(image.size(), map->size() * map->devicePixelRatio());
    QCOMPARE(m_dialogs.texts(QStringLiteral("saveFile")).size(), 2);
    // Hovering: the figures in a tool tip.
    const QPoint at = map->CellRect(3, 7).center();
    // The help event is sent directly, so the test does not depend on the hover delay.
    QHelpEvent help(QEvent::ToolTip, at, map->mapToGlobal(at));
    QApplication::sendEvent(map, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().startsWith(noisyName + QLatin1String("\nelectrodes Tx")), qPrintable(QToolTip::text()));
    QVERIFY(QToolTip::text().contains(QLatin1String("noise sd ")));
    QToolTip::hideText();

    // Swept again now that buttons are enabled and the map holds figures, states the first sweep
    // could not see.
    QCOMPARE(AccessibilitySweep::problems(m_form), QStringList());
}

QTEST_MAIN(tst_NoiseSnrWindow)
#include "tst_noisesnrwindow.moc"
