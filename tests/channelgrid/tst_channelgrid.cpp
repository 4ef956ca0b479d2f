// The channel grid driven with real mouse and key events: selection, typing into the value
// views, the context menu, keyboard navigation, the page's controls, accessibility of the
// cells and the drawing (with a picture of a grid filled from the simulated controller).

#include "ChannelGrid.h"
#include "MemoryMap.h"
#include "RegisterAddresses.h"
#include "SettingsImage.h"
#include "SettingsModel.h"
#include "SimController.h"
#include "TestPaths.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <memory>

using A = TSettingsArray;

// Builds a fresh settings model, channel matrix and grid widget for each test, feeds the widget
// input events, then checks the outcome in several places: the values and write bytes in the
// model, the selection in the matrix, and the text, accessible names or pixels of the view. Small
// helpers turn a (Tx, Rx) pair into viewport coordinates or find a control by its object name, so
// the tests go through the widgets instead of calling their handlers. Device data enters through
// SetFromDevice, which sets the baseline that the "changed" checks compare against. Per-cell
// arrays are flat with ten entries per Tx, so cell (t, r) sits at t * 10 + r.
class tst_ChannelGrid : public QObject
{
    Q_OBJECT

    std::unique_ptr<TSettingsModel> m_model;
    std::unique_ptr<TChannelMatrix> m_matrix;
    // The widget is built on the matrix and the model, and the matrix on the model. The
    // declaration order matches, so implicit destruction also runs from the widget back to the
    // model.
    std::unique_ptr<TChannelGridWidget> m_widget;

    TChannelGridView *grid() const { return m_widget->Grid(); }
    // Rows of the grid model are Tx and columns are Rx. The result is in viewport coordinates,
    // without the headers, so it has to be mapped before it is used on a picture of the whole
    // grid.
    QPoint cellPos(int t, int r) const
    {
        return grid()->visualRect(m_widget->GridModel()->index(t, r)).center();
    }
    // The event goes to the viewport because a scroll-area based view receives its mouse input
    // there and not on its outer frame.
    void clickCell(int t, int r, Qt::KeyboardModifiers mods = {}, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseClick(grid()->viewport(), b, mods, cellPos(t, r));
    }
    // A move with the left button held (QTest's move carries no buttons).
    void dragTo(int t, int r, Qt::KeyboardModifiers mods = {})
    {
        const QPoint p = cellPos(t, r);
        QMouseEvent move(QEvent::MouseMove, p, grid()->viewport()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, mods);
        QApplication::sendEvent(grid()->viewport(), &move);
    }
    // A move with no button held, as when the pointer passes over the grid. sendEvent delivers
    // synchronously, so the grid has already handled the move when this returns.
    void hover(int t, int r)
    {
        const QPoint p = cellPos(t, r);
        QMouseEvent move(QEvent::MouseMove, p, grid()->viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(grid()->viewport(), &move);
    }
    // Looks the control up by object name at any depth below the widget. Callers use the result
    // without a null check, so the warning is what tells which name did not match after a control
    // was renamed.
    template <typename T> T *child(const QString &name) const
    {
        T *w = m_widget->findChild<T *>(name);
        if (!w)
            qWarning("no child %s", qPrintable(name));
        return w;
    }
    // The radio buttons are numbered by the TGridView value, so reordering that enum changes which
    // button is clicked here.
    void chooseView(TGridView v)
    {
        QTest::mouseClick(child<QRadioButton>(QStringLiteral("ViewRadio%1").arg(int(v))), Qt::LeftButton);
    }
    // Asks the accessibility tree for the name, as a screen reader would, instead of reading the
    // model role. The bracketed texts make a missing interface show up as a readable comparison
    // failure.
    QString cellAccessibleName(int t, int r) const
    {
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid());
        if (!table || !table->tableInterface())
            return QStringLiteral("<no table interface>");
        QAccessibleInterface *cell = table->tableInterface()->cellAt(t, r);
        return cell ? cell->text(QAccessible::Name) : QStringLiteral("<no cell>");
    }

private slots:
    // Qt Test calls init and cleanup around each test function and again around each data row, so
    // no selection or edit carries over. A slot ending in _data fills the table for the slot of
    // the same name without that ending.
    void init();
    void cleanup();
    void typeIntoSelection_data();
    void typeIntoSelection();
    void dragAndCtrlClick();
    void contextMenuDisables();
    void contextMenuSwitchesView();
    void keyboardNavigation();
    void keyboardContextMenu();
    void totalsFromDropDowns();
    void manualSelectionWithMouse();
    void flipRxMappingButton();
    void mappingDropDownEdits();
    void accessibleCells();
    void rxToTxTab();
    void alpChannelTab();
    void cellsFollowTheGridSize_data();
    void cellsFollowTheGridSize();
    void alpChannelOffEndsAlpStreams();
    void drawingFromSimulator();
};

// The defaults are loaded before the matrix and the widget are built on the model. Waiting for
// exposure matters because the tests rely on laid-out cell rectangles, focus and painting.
void tst_ChannelGrid::init()
{
    m_model = std::make_unique<TSettingsModel>();
    m_model->LoadControlDefaults();
    m_matrix = std::make_unique<TChannelMatrix>(*m_model);
    m_widget = std::make_unique<TChannelGridWidget>(*m_model, *m_matrix);
    m_widget->resize(760, 720);
    m_widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_widget.get()));
}

// Tears down in the reverse order of init, so neither the widget nor the matrix outlives the
// objects it was built with.
void tst_ChannelGrid::cleanup()
{
    m_widget.reset();
    m_matrix.reset();
    m_model.reset();
}

// Each row gives the keys, the value the model should hold, the byte to be written and the text
// the cells show while typing is still in progress. The text and the value can differ, since the
// cells echo the digits and the model holds what fits the register.
void tst_ChannelGrid::typeIntoSelection_data()
{
    QTest::addColumn<int>("view");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("shown");
    const int thr = int(TGridView::Thresholds), atic = int(TGridView::AtiC), comp = int(TGridView::Compensation);
    // A negative threshold is written as two's complement: 256 - 5 = 251.
    QTest::newRow("thresholds -5") << thr << "-5" << -5 << 251 << "-5";
    QTest::newRow("compensation letter") << comp << "q" << 0 << 0 << "";
    QTest::newRow("compensation minus ignored") << comp << "4-" << 4 << 4 << "4";
    QTest::newRow("ATI C 12") << atic << "12" << 12 << 12 << "12";
    // The entry keeps all three digits on screen while the value is cut to its low byte: 999 - 3 *
    // 256 = 231.
    QTest::newRow("compensation 999") << comp << "999" << 231 << 231 << "999";
    // The entry stops growing after ten digits. 1234567890 is 0x499602D2, so the low byte 0xD2 is
    // what reaches the model.
    QTest::newRow("digits beyond an integer") << comp << "123456789012" << 0xD2 << 0xD2 << "1234567890";
}

void tst_ChannelGrid::typeIntoSelection()
{
    QFETCH(int, view);
    QFETCH(QString, keys);
    QFETCH(int, value);
    QFETCH(int, byte);
    QFETCH(QString, shown);
    const TGridView v = TGridView(view);
    // The array, the group and the view must name the same quantity. Compensation is the fallback
    // in both choices, so a data row for a further view needs its own branch here and below.
    const A array = v == TGridView::Thresholds ? A::TThr : v == TGridView::AtiC ? A::AtiC : A::Comp;
    const TSettingsGroup group = v == TGridView::Thresholds ? TSettingsGroup::TThr
                                 : v == TGridView::AtiC     ? TSettingsGroup::AtiC
                                                            : TSettingsGroup::Comp;
    chooseView(v);
    QCOMPARE(m_matrix->View(), v);
    // Three cells that do not form a block, to show that typing reaches the whole selection and
    // not just the current cell or a rectangle.
    clickCell(0, 0);
    clickCell(0, 1, Qt::ControlModifier);
    clickCell(4, 2, Qt::ControlModifier);
    QTest::keyClicks(grid(), keys);
    for (auto [t, r] : {std::pair{0, 0}, {0, 1}, {4, 2}}) {
        QCOMPARE(m_model->Current(array)[t * 10 + r], value);
        // Elements of a QByteArray are plain char, which may be signed. Casting both sides keeps
        // 251 from being compared with -5.
        QCOMPARE(quint8(m_model->WriteBytes(array)[t * 10 + r]), quint8(byte));
        QCOMPARE(m_widget->GridModel()->index(t, r).data().toString(), shown);
    }
    // Index 3 is Tx0 Rx3, in the same row as two selected cells but not selected itself, so it
    // must keep its old value.
    QCOMPARE(m_model->Current(array)[3], m_model->Previous(array)[3]);
    // The group counts as changed only if the low byte differs from the value before, so typing
    // what is already there must not raise the flag.
    QCOMPARE(m_model->IsChanged(group), (byte & 0xFF) != (m_model->Previous(array)[0] & 0xFF));
    // A new click ends the entry: the cells show what the register will hold.
    clickCell(9, 9);
    QCOMPARE(m_widget->GridModel()->index(4, 2).data().toString(), TChannelMatrix::ValueText(v, value));
}

void tst_ChannelGrid::dragAndCtrlClick()
{
    // Press, move and release are sent separately, because the selection has to grow while the
    // button is down.
    QTest::mousePress(grid()->viewport(), Qt::LeftButton, {}, cellPos(2, 1));
    dragTo(4, 3);
    QTest::mouseRelease(grid()->viewport(), Qt::LeftButton, {}, cellPos(4, 3));
    // Tx 2 to 4 by Rx 1 to 3 gives 3 * 3 = 9 cells. The Ctrl click below takes the middle one out
    // again and leaves 8.
    QCOMPARE(m_matrix->SelectedCount(), 9);
    QVERIFY(m_matrix->GridSelect()[2][1] && m_matrix->GridSelect()[4][3]);
    clickCell(3, 2, Qt::ControlModifier);
    QCOMPARE(m_matrix->SelectedCount(), 8);
    QVERIFY(!m_matrix->GridSelect()[3][2]);
    // Row header: the whole row.
    QHeaderView *vh = grid()->verticalHeader();
    QTest::mouseClick(vh->viewport(), Qt::LeftButton, {}, QPoint(vh->width() / 2, vh->sectionViewportPosition(7) + vh->sectionSize(7) / 2));
    // Clicking the header replaces the earlier selection: ten Rx cells, not 8 + 10.
    QCOMPARE(m_matrix->SelectedCount(), 10);
    QVERIFY(m_matrix->GridSelect()[7][9]);
    // Without this the description of the cell would also mention that it is selected.
    m_matrix->ClearSelection();
    QCOMPARE(m_widget->GridModel()->index(7, 9).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Tx7 Rx9: 7,9, active"));
}

void tst_ChannelGrid::contextMenuDisables()
{
    clickCell(5, 0);
    clickCell(5, 1, Qt::ControlModifier);
    // A right click without Ctrl on a cell that is already selected must keep the selection, since
    // both cells are expected to be disabled by the one menu action.
    clickCell(5, 1, Qt::NoModifier, Qt::RightButton);
    QMenu *menu = m_widget->ContextMenu();
    QTRY_VERIFY(menu->isVisible());
    QAction *disable = menu->findChild<QAction *>(QStringLiteral("DisableChannelsItem"));
    QVERIFY(disable);
    // Clicking at the action's own rectangle runs the menu's mouse handling, including its
    // closing, which a direct trigger() would bypass.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(disable).center());
    QTRY_VERIFY(!menu->isVisible());
    QVERIFY(!m_model->Channel(A::AcCh, 5, 0));
    QVERIFY(!m_model->Channel(A::AcCh, 5, 1));
    QVERIFY(m_model->Channel(A::AcCh, 5, 2));
    // Tx5 uses the byte pair 10 and 11, with Rx0 to Rx7 in the second byte. Clearing bits 0 and 1
    // of 0xFF leaves 0xFC.
    QCOMPARE(m_model->FAcChValues()[11], 0xFC);
    QVERIFY(m_model->FAcChSetupChanged());
    QCOMPARE(m_matrix->SelectedCount(), 0);
    // A disabled cell draws no text and says so.
    QCOMPARE(m_widget->GridModel()->index(5, 0).data().toString(), QString());
    QCOMPARE(cellAccessibleName(5, 0), QStringLiteral("Tx5 Rx0: 5,0, disabled"));
}

void tst_ChannelGrid::contextMenuSwitchesView()
{
    // Values that differ from cell to cell within five rows, so a mix-up of Tx and Rx would show.
    // Cell (3,7) is index 37 and holds 100 + 37 = 137.
    QVector<int> comp(150);
    for (int i = 0; i < 150; ++i)
        comp[i] = 100 + i % 50;
    m_model->SetFromDevice(A::Comp, comp);
    clickCell(1, 1, Qt::NoModifier, Qt::RightButton);
    QMenu *menu = m_widget->ContextMenu();
    QTRY_VERIFY(menu->isVisible());
    // Into the "Display" sub-menu with the keyboard.
    QMenu *display = menu->findChild<QMenu *>(QStringLiteral("DisplayMenu"));
    QVERIFY(display);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(display->menuAction()).center());
    QTRY_VERIFY(display->isVisible());
    QAction *compItem = display->findChild<QAction *>(QStringLiteral("ViewItem4"));
    QTest::mouseClick(display, Qt::LeftButton, {}, display->actionGeometry(compItem).center());
    // The view can be changed from the menu and from the radio buttons, so the checks that follow
    // make sure both show the same choice.
    QTRY_COMPARE(m_matrix->View(), TGridView::Compensation);
    QVERIFY(compItem->isChecked());
    QVERIFY(!display->findChild<QAction *>(QStringLiteral("ViewItem0"))->isChecked());
    QVERIFY(child<QRadioButton>(QStringLiteral("ViewRadio4"))->isChecked());
    QCOMPARE(m_widget->GridModel()->index(3, 7).data().toString(), QStringLiteral("137"));
}

void tst_ChannelGrid::keyboardNavigation()
{
    chooseView(TGridView::Compensation);
    clickCell(0, 0);
    QTest::keyClick(grid(), Qt::Key_Right);
    QTest::keyClick(grid(), Qt::Key_Right);
    QTest::keyClick(grid(), Qt::Key_Down);
    // From (0,0), two steps right and one down end at Tx1 Rx2. Plain arrow keys move the selection
    // along, so one cell stays selected.
    QCOMPARE(grid()->currentIndex(), m_widget->GridModel()->index(1, 2));
    QCOMPARE(m_matrix->SelectedCount(), 1);
    QVERIFY(m_matrix->GridSelect()[1][2]);
    QTest::keyClick(grid(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(grid(), Qt::Key_Down, Qt::ShiftModifier);
    // Shift extends from (1,2) to (2,3), which makes a block of 2 * 2 cells.
    QCOMPARE(m_matrix->SelectedCount(), 4);
    // Ctrl moves without selecting, Space adds the cell.
    QTest::keyClick(grid(), Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(grid(), Qt::Key_Space);
    QCOMPARE(m_matrix->SelectedCount(), 5);
    QVERIFY(m_matrix->GridSelect()[3][3]);
    // The entry goes 7, 77, back to 7 after Backspace, then 78. It is applied to the four block
    // cells and to the separate cell (3,3).
    QTest::keyClicks(grid(), QStringLiteral("77"));
    QTest::keyClick(grid(), Qt::Key_Backspace);
    QTest::keyClick(grid(), Qt::Key_8);
    for (auto [t, r] : {std::pair{1, 2}, {1, 3}, {2, 2}, {2, 3}, {3, 3}})
        QCOMPARE(m_model->FCompValues()[t * 10 + r], 78);
    QVERIFY(m_model->FCompSetupChanged());
    // Delete takes the last digit away, on release.
    QTest::keyClick(grid(), Qt::Key_Delete);
    // Index 13 is Tx1 Rx3, one of the selected cells: 78 without its last digit is 7. keyClick
    // sends both press and release, so the release handling runs too.
    QCOMPARE(m_model->FCompValues()[13], 7);
    // Tab leaves the grid.
    QTest::keyClick(grid(), Qt::Key_Tab);
    QVERIFY(!grid()->hasFocus());
}

// The menu opened from the keyboard must act on the current cell, without any mouse position to go
// by.
void tst_ChannelGrid::keyboardContextMenu()
{
    clickCell(2, 2);
    QTest::keyClick(grid(), Qt::Key_Menu);
    QMenu *menu = m_widget->ContextMenu();
    if (!menu->isVisible()) {
        // Platforms without a Menu key mapping: Shift+F10 raises the same event.
        const QPoint at = grid()->visualRect(grid()->currentIndex()).center();
        QContextMenuEvent e(QContextMenuEvent::Keyboard, at, grid()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid()->viewport(), &e);
    }
    QTRY_VERIFY(menu->isVisible());
    QAction *snap = menu->findChild<QAction *>(QStringLiteral("EnableSnapItem"));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(snap).center());
    // Polls because the action may take effect only after the menu has closed and events have been
    // processed.
    QTRY_VERIFY(m_model->Channel(A::SnapCh, 2, 2));
    QVERIFY(m_model->FSnapChSetupChanged());
    QCOMPARE(cellAccessibleName(2, 2), QStringLiteral("Tx2 Rx2: 2,2, active, snap"));
}

void tst_ChannelGrid::totalsFromDropDowns()
{
    QComboBox *rx = child<QComboBox>(QStringLiteral("RxChannelsComboBox"));
    QComboBox *tx = child<QComboBox>(QStringLiteral("TxChannelsComboBox"));
    QCOMPARE(rx->currentText(), QStringLiteral("10"));
    // Keys act on the drop-down that has focus. Up steps to the entry before, so two steps take Rx
    // from 10 to 8 and three take Tx to 12.
    rx->setFocus();
    QTest::keyClick(rx, Qt::Key_Up);
    QTest::keyClick(rx, Qt::Key_Up);
    tx->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(tx, Qt::Key_Up);
    // The first two entries of the Ch array are the Rx total and the Tx total, in that order.
    QCOMPARE(m_model->FChValues()[0], 8);
    QCOMPARE(m_model->FChValues()[1], 12);
    QVERIFY(m_model->FChSetupChanged());
    // With 12 Tx and 8 Rx, row 12 and column 8 are the first ones outside, because counting starts
    // at 0. This pins the boundary itself.
    QVERIFY(m_matrix->GridDisabled()[12][0] && m_matrix->GridDisabled()[0][8]);
    // Outside the totals: not selectable, drawn flat light grey without text.
    clickCell(0, 9);
    clickCell(13, 0);
    QCOMPARE(m_matrix->SelectedCount(), 0);
    QCOMPARE(cellAccessibleName(13, 0), QStringLiteral("Tx13 Rx0: 13,0, outside the totals"));
    const QImage img = grid()->grab().toImage();
    // The picture covers the whole grid with frame and headers, while cell positions are relative
    // to the viewport, so this offset is added before a pixel is read. Pixels are addressed
    // directly, which presumes one image pixel per widget pixel.
    const QPoint off = grid()->viewport()->mapTo(grid(), QPoint(0, 0));
    QCOMPARE(QColor(img.pixel(cellPos(13, 0) + off)), QColor(242, 242, 242));
    // Tx11 Rx7 is the last cell inside the totals and must still have the colour of an active
    // cell.
    QCOMPARE(QColor(img.pixel(cellPos(11, 7) + off + QPoint(12, 0))), QColor(0, 255, 128));
    QHeaderView *hh = grid()->horizontalHeader();
    const QPoint hOff = hh->mapTo(grid(), QPoint(0, 0));
    // The header follows the totals too: section 8 is lighter than section 7. The sample is taken
    // near the lower right corner of the section.
    QCOMPARE(QColor(img.pixel(hOff + QPoint(hh->sectionViewportPosition(8) + hh->sectionSize(8) - 4, hh->height() - 4))),
             QColor(228, 228, 228));
    QCOMPARE(QColor(img.pixel(hOff + QPoint(hh->sectionViewportPosition(7) + hh->sectionSize(7) - 4, hh->height() - 4))),
             QColor(192, 192, 192));
}

// In this mode the pointer marks the far corner of the area that starts at (0,0), and a click
// turns that corner into the new totals.
void tst_ChannelGrid::manualSelectionWithMouse()
{
    QPushButton *manual = child<QPushButton>(QStringLiteral("ManualSelectionButton"));
    QTest::mouseClick(manual, Qt::LeftButton);
    QVERIFY(m_matrix->TotalSelect());
    QVERIFY(manual->isChecked());
    hover(9, 6);
    // Hovering over Tx9 Rx6 covers 10 rows by 7 columns, so 70 cells are marked before anything is
    // written to the model.
    QCOMPARE(m_matrix->SelectedCount(), 70);
    clickCell(9, 6);
    // The click ends the mode, releases the button and drops the preview selection, as well as
    // setting both totals.
    QVERIFY(!m_matrix->TotalSelect());
    QVERIFY(!manual->isChecked());
    QCOMPARE(child<QComboBox>(QStringLiteral("RxChannelsComboBox"))->currentText(), QStringLiteral("7"));
    QCOMPARE(child<QComboBox>(QStringLiteral("TxChannelsComboBox"))->currentText(), QStringLiteral("10"));
    QCOMPARE(m_model->FChValues()[0], 7);
    QCOMPARE(m_model->FChValues()[1], 10);
    QCOMPARE(m_matrix->SelectedCount(), 0);
}

void tst_ChannelGrid::flipRxMappingButton()
{
    QTest::mouseClick(child<QPushButton>(QStringLiteral("FlipRxMappingButton")), Qt::LeftButton);
    for (int r = 0; r < GridRxCount; ++r) {
        QCOMPARE(child<QComboBox>(QStringLiteral("GridRxCombo%1").arg(r))->currentText(), QString::number(9 - r));
        // The Rx mapping starts at entry 2, after the two totals. Column 0 gets 9 and column 9
        // gets 0.
        QCOMPARE(m_model->FChValues()[2 + r], 9 - r);
    }
    QVERIFY(m_model->FChSetupChanged());
}

void tst_ChannelGrid::mappingDropDownEdits()
{
    QComboBox *c = child<QComboBox>(QStringLiteral("GridTxCombo4"));
    // Each drop-down stands beside its row.
    const QRect row = grid()->visualRect(m_widget->GridModel()->index(4, 0));
    // Row and drop-down have different parents, so both are mapped to the main widget before they
    // are compared.
    const int rowMid = grid()->viewport()->mapTo(m_widget.get(), row.center()).y();
    const QRect combo(c->mapTo(m_widget.get(), QPoint(0, 0)), c->size());
    QVERIFY2(combo.top() <= rowMid && combo.bottom() >= rowMid, "Tx drop-down not beside its row");
    c->setFocus();
    QTest::keyClick(c, Qt::Key_Down);
    // The Tx mapping starts at entry 12, after ten Rx entries. Down moves Tx row 4 from 4 to 5.
    QCOMPARE(m_model->FChValues()[12 + 4], 5);
    QVERIFY(m_model->FChSetupChanged());
    // The Tx/Rx labels follow once the group counts as applied.
    chooseView(TGridView::TxRx);
    QCOMPARE(m_widget->GridModel()->index(4, 1).data().toString(), QStringLiteral("4,1"));
    // Passing the edited values back as device data makes them the applied state. The label
    // changes from "4,1" to "5,1" only now, so an unapplied mapping never appears in the grid.
    m_model->SetFromDevice(A::Ch, m_model->FChValues());
    QCOMPARE(m_widget->GridModel()->index(4, 1).data().toString(), QStringLiteral("5,1"));
}

void tst_ChannelGrid::accessibleCells()
{
    QVector<int> comp(150, 0);
    // Index 37 is Tx3 Rx7, the cell whose name is read below. The name carries the text of the
    // current view, so it goes from "3,7" to "42" when the view changes.
    comp[37] = 42;
    m_model->SetFromDevice(A::Comp, comp);
    QCOMPARE(cellAccessibleName(3, 7), QStringLiteral("Tx3 Rx7: 3,7, active"));
    chooseView(TGridView::Compensation);
    clickCell(3, 7);
    QCOMPARE(cellAccessibleName(3, 7), QStringLiteral("Tx3 Rx7: 42, active, selected"));
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid());
    QVERIFY(table && table->tableInterface());
    QCOMPARE(table->tableInterface()->rowCount(), 15);
    QCOMPARE(table->tableInterface()->columnCount(), 10);
    QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Channel grid"));
}

// The tab is missing by default and must be there once the variant allows it and a layout is set.
void tst_ChannelGrid::rxToTxTab()
{
    QTabWidget *tabs = child<QTabWidget>(QStringLiteral("ChannelTabs"));
    const auto hasTab = [tabs] {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == QLatin1String("RX To TX"))
                return true;
        return false;
    };
    QVERIFY(!hasTab());
    TSettingsVariant v;
    v.RxToTx = true;
    m_model->SetVariant(v);
    m_widget->SetRxToTxLayout(TRxToTxLayout::Tx9To14);
    QVERIFY(hasTab());
    QVERIFY(child<QLabel>(QStringLiteral("RxToTxTxLabel"))->text().startsWith(QStringLiteral("Tx9")));
    QWidget *bit0 = child<QWidget>(QStringLiteral("RxTxBit0RadioGroup"));
    QWidget *bit1 = child<QWidget>(QStringLiteral("RxTxBit1RadioGroup"));
    // Tx9 to Tx14 are six lines for eight bits, so bits 0 and 1 have no partner and are disabled.
    // Tx2 to Tx9 fill all eight, which is why bit 0 is enabled again at the end.
    QVERIFY(!bit0->findChildren<QRadioButton *>().first()->isEnabled());
    QVERIFY(!bit1->findChildren<QRadioButton *>().first()->isEnabled());
    // Controls on a page that is not current are hidden, so the page is brought to the front
    // before clicking.
    tabs->setCurrentWidget(child<QWidget>(QStringLiteral("RxToTxTab")));
    QRadioButton *bit7Tx = child<QWidget>(QStringLiteral("RxTxBit7RadioGroup"))->findChildren<QRadioButton *>().first();
    QCOMPARE(bit7Tx->text(), QStringLiteral("Tx"));
    // On the indicator: a radio button takes clicks on its indicator and text only.
    QTest::mouseClick(bit7Tx, Qt::LeftButton, {}, QPoint(6, bit7Tx->height() / 2));
    // Entry 32 holds one bit per line. Choosing "Tx" for bit 7 alone gives 0x80.
    QCOMPARE(m_model->FChValues()[32], 0x80);
    QVERIFY(m_model->FChSetupChanged());
    m_widget->SetRxToTxLayout(TRxToTxLayout::Tx2To9);
    QVERIFY(child<QLabel>(QStringLiteral("RxToTxTxLabel"))->text().startsWith(QStringLiteral(" Tx2")));
    QVERIFY(bit0->findChildren<QRadioButton *>().first()->isEnabled());
}

void tst_ChannelGrid::alpChannelTab()
{
    // Shown from the model: options 0x50 (ALP channel, RxB), Rx 0 and 9, Tx 14 enabled.
    QVector<int> ch = m_model->FChValues();
    // After the mappings come the option byte at 27, the Rx enables at 28 and 29 and the Tx
    // enables at 30 and 31, high byte first. 0x02 and 0x01 are thus Rx 9 and Rx 0, and 0x40 in the
    // high byte is Tx 14.
    ch[27] = 0x50;
    ch[28] = 0x02;
    ch[29] = 0x01;
    ch[30] = 0x40;
    ch[31] = 0x00;
    m_model->SetFromDevice(A::Ch, ch);
    QTabWidget *tabs = child<QTabWidget>(QStringLiteral("ChannelTabs"));
    tabs->setCurrentWidget(child<QWidget>(QStringLiteral("AlpChannelTab")));
    auto *alp = child<QCheckBox>(QStringLiteral("Ch.ALPChannel"));
    auto *reverse = child<QCheckBox>(QStringLiteral("Ch.ALPProxReverse"));
    QVERIFY(alp->isChecked());
    QVERIFY(!reverse->isChecked());
    // Button 0 of a pair is "enabled" in the Rx and Tx bit groups, but stands for the cleared bit
    // in the RxGroupB and ChargeTypeSelf groups.
    const auto radios = [this](const QString &name) { return child<QWidget>(name)->findChildren<QRadioButton *>(); };
    QVERIFY(radios(QStringLiteral("Ch.RxGroupB")).at(1)->isChecked());
    QVERIFY(radios(QStringLiteral("Ch.ChargeTypeSelf")).at(0)->isChecked());
    QVERIFY(radios(QStringLiteral("RxBit9RadioGroup")).at(0)->isChecked());
    QVERIFY(radios(QStringLiteral("RxBit0RadioGroup")).at(0)->isChecked());
    QVERIFY(radios(QStringLiteral("RxBit5RadioGroup")).at(1)->isChecked());
    QVERIFY(radios(QStringLiteral("TxBit14RadioGroup")).at(0)->isChecked());
    QVERIFY(radios(QStringLiteral("TxBit0RadioGroup")).at(1)->isChecked());
    QVERIFY(!m_model->FChSetupChanged());

    // Edits with the mouse: reverse sensing, charge type "Self", Rx 5 enabled, Rx 0 and Tx 14
    // disabled, Tx 3 enabled.
    const auto press = [](QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); };
    press(reverse);
    press(radios(QStringLiteral("Ch.ChargeTypeSelf")).at(1));
    press(radios(QStringLiteral("RxBit5RadioGroup")).at(0));
    press(radios(QStringLiteral("RxBit0RadioGroup")).at(1));
    press(radios(QStringLiteral("TxBit14RadioGroup")).at(1));
    press(radios(QStringLiteral("TxBit3RadioGroup")).at(0));
    const QVector<int> &now = m_model->FChValues();
    // Reverse sensing and charge type "Self" add 0x20 and 0x80 to the 0x50 from before, giving
    // 0xF0 with the other options kept.
    QCOMPARE(now[27], 0x10 | 0x20 | 0x40 | 0x80);
    QCOMPARE(now[28] * 256 + now[29], (1 << 9) | (1 << 5));
    QCOMPARE(now[28], 0x02);
    QCOMPARE(now[29], 0x20);
    QCOMPARE(now[30], 0x00);
    QCOMPARE(now[31], 0x08);
    QVERIFY(m_model->FChSetupChanged());
    // The length is given explicitly because the data contains a zero byte, where a plain C string
    // would end.
    QCOMPARE(m_model->WriteBytes(A::Ch, 27, 5), QByteArray("\xF0\x02\x20\x00\x08", 5));

    // Back to RxA: bit 6 alone goes.
    press(radios(QStringLiteral("Ch.RxGroupB")).at(0));
    QCOMPARE(m_model->FChValues()[27], 0xB0);
}

void tst_ChannelGrid::cellsFollowTheGridSize_data()
{
    QTest::addColumn<QSize>("widgetSize");
    QTest::newRow("small") << QSize(680, 600);
    QTest::newRow("wide") << QSize(1180, 700);
    QTest::newRow("tall") << QSize(760, 980);
}

void tst_ChannelGrid::cellsFollowTheGridSize()
{
    QFETCH(QSize, widgetSize);
    m_widget->resize(widgetSize);
    QTRY_COMPARE(m_widget->size(), widgetSize);
    TChannelGridView *g = grid();
    // Eleven columns and sixteen rows, headers included, share the grid's size.
    const int w = (g->width() - 11) / 11, h = (g->height() - 16) / 16;
    // The layout may settle after the resize, so the first size is polled. The remaining checks
    // then look at the same finished layout.
    QTRY_COMPARE(g->verticalHeader()->width(), w);
    QCOMPARE(g->horizontalHeader()->height(), h);
    for (int r = 0; r < 10; ++r)
        QCOMPARE(g->columnWidth(r), w);
    for (int t = 0; t < 15; ++t)
        QCOMPARE(g->rowHeight(t), h);
    // The viewport starts after the headers, and bottomRight is the last pixel inside the cell,
    // hence the -1. This also shows that the grid is not scrolled.
    QCOMPARE(g->visualRect(m_widget->GridModel()->index(14, 9)).bottomRight(), QPoint(10 * w - 1, 15 * h - 1));
    // The mapping drop-downs stay over their columns and beside their rows.
    for (int r : {0, 5, 9}) {
        auto *combo = child<QComboBox>(QStringLiteral("GridRxCombo%1").arg(r));
        const int cellCentre = g->viewport()->mapTo(m_widget.get(), cellPos(0, r)).x();
        QCOMPARE(combo->mapTo(m_widget.get(), combo->rect().center()).x(), cellCentre);
    }
    for (int t : {0, 7, 14}) {
        auto *combo = child<QComboBox>(QStringLiteral("GridTxCombo%1").arg(t));
        const int cellCentre = g->viewport()->mapTo(m_widget.get(), cellPos(t, 0)).y();
        // One pixel of tolerance covers rounding when the heights of row and drop-down differ in
        // parity.
        QVERIFY(qAbs(combo->mapTo(m_widget.get(), combo->rect().center()).y() - cellCentre) <= 1);
    }
}

// Switching the ALP channel off also clears bits in the setup word, which belongs to another
// group. The coupling works in one direction: switching it on does not bring them back.
void tst_ChannelGrid::alpChannelOffEndsAlpStreams()
{
    QVector<int> ch = m_model->FChValues();
    ch[27] = 0x10;
    m_model->SetFromDevice(A::Ch, ch);
    m_model->SetFromDevice(A::Setup, {31 | 0x700});
    child<QTabWidget>(QStringLiteral("ChannelTabs"))->setCurrentWidget(child<QWidget>(QStringLiteral("AlpChannelTab")));
    auto *alp = child<QCheckBox>(QStringLiteral("Ch.ALPChannel"));
    QTest::mouseClick(alp, Qt::LeftButton, {}, QPoint(6, alp->height() / 2));
    QCOMPARE(m_model->FChValues()[27], 0);
    // 31 | 0x700 loses its 0x700 part and keeps the lower bits, so the other streams go on. Both
    // groups now count as changed.
    QCOMPARE(m_model->FCurSetup(), quint16(31));
    QVERIFY(m_model->FStreamSetupChanged());
    QVERIFY(m_model->FChSetupChanged());
    // Ticking it again leaves the streams as they are.
    QTest::mouseClick(alp, Qt::LeftButton, {}, QPoint(6, alp->height() / 2));
    QCOMPARE(m_model->FChValues()[27], 0x10);
    QCOMPARE(m_model->FCurSetup(), quint16(31));
}

void tst_ChannelGrid::drawingFromSimulator()
{
    // The registers of a simulated controller that has run for a while, as a full read gets them.
    SimController sim(shippedMemoryMapPath());
    QVERIFY2(!sim.loadError(), qPrintable(sim.errorText()));
    sim.setPowered(true, 3.3);
    sim.advance(2000);
    TMemoryMap map;
    TRegisterAddressTable adr;
    // The simulator and the address table load the same memory map, so the bytes read below are
    // decoded at the addresses where the simulator placed them.
    QVERIFY(map.LoadMemoryMap(shippedMemoryMapPath()));
    QVERIFY(adr.LookupRegisterAddresses(map));
    QByteArray image(SettingsImage::Length, '\0');
    sim.readRegisters(quint16(sim.addressOf(QStringLiteral("SystemControl0"))), reinterpret_cast<quint8 *>(image.data()),
                      SettingsImage::Length);
    QVERIFY(SettingsImage::UpdateAllVol(*m_model, reinterpret_cast<const quint8 *>(image.constData()), image.size(), adr));
    // Data from a full read is the baseline, so nothing may be reported as edited afterwards.
    QVERIFY(!m_model->AnyChanged());

    QVector<int> snap = m_model->FSnapChValues();
    // Works on a local copy, then hands it over as device data. Tx1 Rx8 lies outside the selection
    // made below, so its marker is checked on a normal background.
    FieldCodecs::PutChannel(snap.data(), 1, 8, true);
    m_model->SetFromDevice(A::SnapCh, snap);
    chooseView(TGridView::Compensation);
    QTest::mousePress(grid()->viewport(), Qt::LeftButton, {}, cellPos(3, 2));
    dragTo(6, 5);
    QTest::mouseRelease(grid()->viewport(), Qt::LeftButton, {}, cellPos(6, 5));
    // Tx 3 to 6 by Rx 2 to 5 is 4 * 4 = 16 cells. The cell sampled next, Tx4 Rx3, lies inside that
    // block.
    QCOMPARE(m_matrix->SelectedCount(), 16);
    const int t = 4, r = 3;
    QCOMPARE(m_widget->GridModel()->index(t, r).data().toString(), QString::number(m_model->FCompValues()[t * 10 + r]));

    const QImage img = grid()->grab().toImage();
    const QPoint off = grid()->viewport()->mapTo(grid(), QPoint(0, 0));
    const QRect sel = grid()->visualRect(m_widget->GridModel()->index(t, r)).translated(off);
    // Selected: the orange gradient, light at the top, full orange at the bottom.
    const QColor top(img.pixel(sel.left() + sel.width() - 4, sel.top() + 1));
    const QColor bottom(img.pixel(sel.left() + sel.width() - 4, sel.bottom() - 1));
    QCOMPARE(top.red(), 255);
    // Limits instead of exact colours, because the shade at a given pixel depends on the cell
    // height. A flat fill could not pass both.
    QVERIFY2(top.green() > 210 && bottom.green() < 160, qPrintable(QStringLiteral("%1 %2").arg(top.name(), bottom.name())));
    QCOMPARE(QColor(img.pixel(sel.left(), sel.top())), QColor(46, 46, 46));
    // Snap marker of an unselected active cell.
    const QRect sn = grid()->visualRect(m_widget->GridModel()->index(1, 8)).translated(off);
    QCOMPARE(QColor(img.pixel(sn.right() - 5, sn.center().y())), QColor(128, 128, 128));
    QCOMPARE(QColor(img.pixel(sn.left() + 2, sn.bottom() - 2)), QColor(0, 255, 128));

    const QString dir = qEnvironmentVariable("TPX_SCREENSHOT_DIR");
    // The picture is written only if the variable is set, so a normal run leaves no files behind.
    // A folder that cannot be created shows up as a failed save.
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        QVERIFY(m_widget->grab().save(dir + QStringLiteral("/channel-grid.png")));
    }
}

// Supplies main with the application object and runs the test slots. The class has Q_OBJECT inside
// a .cpp file, so the generated moc code must be included after it.
QTEST_MAIN(tst_ChannelGrid)
#include "tst_channelgrid.moc"
