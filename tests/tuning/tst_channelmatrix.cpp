// The channel matrix editor without widgets: matrices derived from the channel groups, the
// selection rules, manual total selection, keyboard entry and what reaches the model.

#include "ChannelMatrix.h"
#include "SettingsModel.h"

#include <QSignalSpy>
#include <QTest>

using A = TSettingsArray;

// Qt Test runs the private slots as tests; a slot ending in _data only supplies the rows for the
// test of the same name. Tests build their own model and matrix, so no selection or edit carries
// over from one to the next.
class tst_ChannelMatrix : public QObject
{
    Q_OBJECT

    struct Rig
    {
        // The matrix is constructed from a reference to the model, so the model has to be declared
        // first and outlive it.
        TSettingsModel model;
        TChannelMatrix matrix{model};
        Rig() { model.LoadControlDefaults(); }
    };

    // Grid coordinates of cell (t, r): column r + 1, row t + 1.
    static void click(TChannelMatrix &m, int t, int r, bool ctrl = false)
    {
        // Column 0 and row 0 of the grid are headers, hence the offset of 1. The last argument of
        // MouseDown is false for a left press; true stands for the right button.
        m.MouseDown(r + 1, t + 1, ctrl, false);
        m.MouseUp(r + 1, t + 1, ctrl);
    }
    static void typeKeys(TChannelMatrix &m, const QString &keys)
    {
        // '<' stands for Backspace so that a data row can hold a whole key sequence in one string:
        // "12<" types 1, 2 and then removes the 2.
        for (QChar k : keys)
            m.ProcessKeyPress(k == QLatin1Char('<') ? TChannelMatrix::Backspace : k);
    }

private slots:
    void initialMatrices();
    void totals_data();
    void totals();
    void outsideTotalsNotSelectable();
    void entry_data();
    void entry();
    void entryNeedsEditableView();
    void signedByteFromDevice();
    void bothTablesStayChanged();
    void activeBitmap_data();
    void activeBitmap();
    void contextMenuBits();
    void mappingLabelsFollowApplied();
    void flipRxMapping();
    void manualTotalSelection();
    void flashEndsUnselected();
    void dragSelectsRange();
    void ctrlTogglesAndHeaders();
    void setView_data();
    void setView();
};

// The matrix must start with usable tables of its own, since the all-zero model would otherwise
// give totals of 0 x 0. Cell [14][9] is the last of the 15 x 10 grid.
void tst_ChannelMatrix::initialMatrices()
{
    TSettingsModel blank; // all zero: nothing shown from it yet
    TChannelMatrix m(blank);
    QVERIFY(m.GridTotal()[14][9]);
    QVERIFY(!m.GridDisabled()[0][0]);
    QCOMPARE(m.GridRowCol()[3][7], QStringLiteral("3,7"));
    QCOMPARE(m.GridColRow()[3][7], QStringLiteral("7,3"));
    QCOMPARE(m.GridTxRx()[3][7], QStringLiteral("3,7"));
    QCOMPARE(m.GridThr()[3][7], QStringLiteral("24"));
    QCOMPARE(m.GridAtiC()[3][7], QStringLiteral("0"));
    QCOMPARE(m.GridComp()[3][7], QStringLiteral("37"));
    QCOMPARE(m.GridText()[12][4], QStringLiteral("12,4"));
}

void tst_ChannelMatrix::totals_data()
{
    QTest::addColumn<int>("txs");
    QTest::addColumn<int>("rxs");
    // Only the full row equals the defaults, so it is the one where SetTotals must leave the
    // channel group unchanged.
    QTest::newRow("12 x 8") << 12 << 8;
    QTest::newRow("full") << 15 << 10;
    QTest::newRow("one channel") << 1 << 1;
}

void tst_ChannelMatrix::totals()
{
    QFETCH(int, txs);
    QFETCH(int, rxs);
    Rig rig;
    rig.matrix.SetTotals(txs, rxs);
    // The channel group stores the Rx count in element 0 and the Tx count in element 1, the
    // reverse of the argument order of SetTotals.
    QCOMPARE(rig.model.FChValues()[0], rxs);
    QCOMPARE(rig.model.FChValues()[1], txs);
    QCOMPARE(rig.matrix.TempMaxTx(), txs);
    QCOMPARE(rig.matrix.TempMaxRx(), rxs);
    QCOMPARE(rig.model.FChSetupChanged(), txs != 15 || rxs != 10);
    for (int t = 0; t < GridTxCount; ++t)
        for (int r = 0; r < GridRxCount; ++r) {
            // Totals count from 1 and indices from 0, so 12 x 8 covers Tx 0 to 11 and Rx 0 to 7:
            // 96 cells inside and 54 outside.
            const bool in = t < txs && r < rxs;
            QCOMPARE(rig.matrix.GridTotal()[t][r], in);
            QCOMPARE(rig.matrix.GridDisabled()[t][r], !in);
            // Not applied yet: the scene still shows every channel.
            QVERIFY(!rig.matrix.GridFinalDisabled()[t][r]);
        }
}

void tst_ChannelMatrix::outsideTotalsNotSelectable()
{
    Rig rig;
    TChannelMatrix &m = rig.matrix;
    QVector<int> ch = rig.model.FChValues();
    ch[0] = 8;
    ch[1] = 12;
    // Unlike SetTotals, which only edits, SetFromDevice makes the values the applied ones, so
    // GridFinalDisabled follows at once.
    rig.model.SetFromDevice(A::Ch, ch); // shown and applied
    QCOMPARE(m.FMaxRxs(), 8);
    QCOMPARE(m.FMaxTxs(), 12);
    QVERIFY(m.GridFinalDisabled()[12][0] && m.GridFinalDisabled()[0][8]);
    // One click lies outside by its Tx, the other by its Rx; either alone must be enough to refuse
    // the cell.
    click(m, 13, 2);
    click(m, 3, 9);
    QCOMPARE(m.SelectedCount(), 0);
    // A drag across the border selects only the cells inside.
    m.MouseDown(1 + 6, 1 + 10, false, false);
    m.MouseMove(1 + 9, 1 + 14, false, true); // outside the applied totals: ignored
    m.MouseMove(1 + 7, 1 + 11, false, true);
    m.MouseUp(1 + 7, 1 + 11, false);
    // The drag runs from Tx 10, Rx 6 to Tx 11, Rx 7, which is 2 x 2 cells. Had the ignored move
    // counted, the range would have reached past the border.
    QCOMPARE(m.SelectedCount(), 4);
    QVERIFY(m.GridSelect()[11][7] && m.GridSelect()[10][6]);
    // Header clicks take only the cells inside the totals.
    m.MouseDown(0, 1 + 2, false, false); // row header Tx 2
    // Without Ctrl the header press replaces the four dragged cells with the eight of the row that
    // lie inside the totals.
    QCOMPARE(m.SelectedCount(), 8);
    m.MouseDown(1 + 9, 0, false, false); // column header Rx 9: outside
    // A header outside the totals selects nothing, yet it still drops the earlier selection.
    QCOMPARE(m.SelectedCount(), 0);
}

// A register element is one byte, so an entry keeps its low 8 bits. The adjustment views read that
// byte as signed, compensation as unsigned, which is why the stored number and the written byte
// can differ: -5 is stored as -5 and written as 251.
void tst_ChannelMatrix::entry_data()
{
    QTest::addColumn<int>("view");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("typed");    // the value table's text while editing
    QTest::addColumn<int>("stored");       // the model's element
    QTest::addColumn<int>("written");      // the byte the register gets
    QTest::addColumn<QString>("finished"); // the text once the entry ends

    const int thr = int(TGridView::Thresholds), atic = int(TGridView::AtiC), comp = int(TGridView::Compensation);
    QTest::newRow("thresholds -5") << thr << "-5" << "-5" << -5 << 251 << "-5";
    QTest::newRow("ATI C -3") << atic << "-3" << "-3" << -3 << 253 << "-3";
    QTest::newRow("compensation letter") << comp << "x" << "0" << 0 << 0 << "0";
    QTest::newRow("lone minus") << thr << "-" << "0" << 0 << 0 << "0";
    QTest::newRow("minus after digit") << thr << "5-" << "5" << 5 << 5 << "5";
    QTest::newRow("minus in compensation") << comp << "7-" << "7" << 7 << 7 << "7";
    QTest::newRow("backspace") << comp << "12<" << "1" << 1 << 1 << "1";
    QTest::newRow("backspace to empty") << thr << "-<" << "0" << 0 << 0 << "0";
    // The typed text stays as entered until the entry ends, while the model already holds the
    // reduced value: 300 - 256 = 44.
    QTest::newRow("compensation above 255") << comp << "300" << "300" << 44 << 44 << "44";
    // -129 + 256 = 127, so going below the signed range comes out at its upper end. In the next
    // row 200 - 256 = -56.
    QTest::newRow("adjustment below -128") << thr << "-129" << "-129" << 127 << 127 << "127";
    QTest::newRow("adjustment above 127") << atic << "200" << "200" << -56 << 200 << "-56";
    // The text stops growing at nine digits, which still fit an int. 999999999 is 0x3B9AC9FF, so
    // its low byte is 255; the negated number in the next row ends in 0x01.
    QTest::newRow("too long for an integer") << comp << "99999999999" << "999999999" << 0xFF << 0xFF << "255";
    QTest::newRow("too long, negative") << thr << "-99999999999" << "-999999999" << 1 << 1 << "1";
}

void tst_ChannelMatrix::entry()
{
    QFETCH(int, view);
    QFETCH(QString, keys);
    QFETCH(QString, typed);
    QFETCH(int, stored);
    QFETCH(int, written);
    QFETCH(QString, finished);

    Rig rig;
    TChannelMatrix &m = rig.matrix;
    const TGridView v = TGridView(view);
    // The same test serves three views; array and group must name the model data that belongs to
    // the view under test.
    const A array = v == TGridView::Thresholds ? A::TThr : v == TGridView::AtiC ? A::AtiC : A::Comp;
    const TSettingsGroup group = v == TGridView::Thresholds ? TSettingsGroup::TThr
                                 : v == TGridView::AtiC     ? TSettingsGroup::AtiC
                                                            : TSettingsGroup::Comp;
    // The view decides which table the keys go to, so it is selected before any typing.
    m.SelectGridView(v);
    // Three cells: (0, 0), (0, 1), (4, 2).
    click(m, 0, 0);
    click(m, 0, 1, true);
    click(m, 4, 2, true);
    QVERIFY(m.MightEdit());
    // No FinishEntry follows yet: the checks below cover the state while the entry is still open.
    typeKeys(m, keys);

    const TTextMatrix &table = v == TGridView::Thresholds ? m.GridThr() : v == TGridView::AtiC ? m.GridAtiC() : m.GridComp();
    for (auto [t, r] : {std::pair{0, 0}, {0, 1}, {4, 2}}) {
        QCOMPARE(table[t][r], typed);
        // Values are stored row by row with ten Rx per Tx, so cell (4, 2) is element 42.
        QCOMPARE(rig.model.Current(array)[t * 10 + r], stored);
        // Both sides are cut to a byte, as a plain comparison could see -5 and 251 as different.
        QCOMPARE(quint8(rig.model.WriteBytes(array)[t * 10 + r]), quint8(written));
    }
    // An unselected cell keeps its value.
    QCOMPARE(rig.model.Current(array)[2], rig.model.Previous(array)[2]);
    // An entry that happens to match the previous value is no change, so the expectation is worked
    // out from the low bytes instead of being fixed to true.
    QCOMPARE(rig.model.IsChanged(group), (written & 0xFF) != (rig.model.Previous(array)[0] & 0xFF));

    // Ending the entry rewrites the text from the stored value, in the view's table and in the
    // text shown: "300" becomes "44".
    m.FinishEntry();
    QCOMPARE(table[4][2], finished);
    QCOMPARE(m.GridText()[4][2], finished);
}

void tst_ChannelMatrix::entryNeedsEditableView()
{
    Rig rig;
    TChannelMatrix &m = rig.matrix;
    click(m, 2, 2);
    // No editable view has been selected, so the cell shows a label. The key must be reported as
    // not handled and must leave both label and model alone.
    QVERIFY(!m.ProcessKeyPress(QLatin1Char('5')));
    QCOMPARE(m.GridText()[2][2], QStringLiteral("2,2"));
    QVERIFY(!rig.model.AnyChanged());
}

void tst_ChannelMatrix::signedByteFromDevice()
{
    Rig rig;
    QVector<int> thr(150, 24);
    // Element 17 is Tx 1, Rx 7. The byte 200 must be shown as -56 but go back to the register as
    // 200.
    thr[17] = 200;
    rig.model.SetFromDevice(A::TThr, thr);
    rig.matrix.SelectGridView(TGridView::Thresholds);
    QCOMPARE(rig.matrix.GridThr()[1][7], QStringLiteral("-56"));
    QCOMPARE(rig.matrix.GridText()[1][7], QStringLiteral("-56"));
    QCOMPARE(quint8(rig.model.WriteBytes(A::TThr)[17]), quint8(200));
    QVERIFY(!rig.model.FTThrSetupChanged());
    // Entering the same value again is no change.
    click(rig.matrix, 1, 7);
    // The model is updated while typing, so it passes through other values on the way to -56; the
    // changed state has to come from comparing with the value read, not from the fact that keys
    // were pressed.
    typeKeys(rig.matrix, QStringLiteral("-56"));
    QVERIFY(!rig.model.FTThrSetupChanged());
}

void tst_ChannelMatrix::bothTablesStayChanged()
{
    Rig rig;
    TChannelMatrix &m = rig.matrix;
    m.SelectGridView(TGridView::AtiC);
    click(m, 2, 3);
    typeKeys(m, QStringLiteral("9"));
    // The view changes while the first entry is still open, with no FinishEntry in between. The 9
    // must survive that, and editing the second table must not reset the changed state of the
    // first.
    m.SelectGridView(TGridView::Compensation);
    click(m, 5, 5);
    typeKeys(m, QStringLiteral("77"));
    QVERIFY(rig.model.FAtiCSetupChanged());
    QVERIFY(rig.model.FCompSetupChanged());
    QCOMPARE(rig.model.FAtiCValues()[23], 9);
    QCOMPARE(rig.model.FCompValues()[55], 77);
    QCOMPARE(m.GridAtiC()[2][3], QStringLiteral("9"));
}

// The high byte carries Rx 9 and 8 in bits 1 and 0, the low byte Rx 7 to 0. The text runs the
// other way, from Rx 0 on the left: 0x01, 0x80 sets Rx 8 and 7 and reads "0000000110".
void tst_ChannelMatrix::activeBitmap_data()
{
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::addColumn<QString>("active"); // Rx 0..9 of the row
    QTest::newRow("all ten") << 0x03 << 0xFF << "1111111111";
    QTest::newRow("none") << 0x00 << 0x00 << "0000000000";
    QTest::newRow("Rx 9 and 0") << 0x02 << 0x01 << "1000000001";
    QTest::newRow("Rx 8, 7") << 0x01 << 0x80 << "0000000110";
}

void tst_ChannelMatrix::activeBitmap()
{
    QFETCH(int, high);
    QFETCH(int, low);
    QFETCH(QString, active);
    Rig rig;
    QVector<int> bits = rig.model.FAcChValues();
    // Each Tx takes two elements, high byte first, so Tx 6 is held in elements 12 and 13.
    bits[2 * 6] = high;
    bits[2 * 6 + 1] = low;
    rig.model.SetFromDevice(A::AcCh, bits);
    for (int r = 0; r < GridRxCount; ++r) {
        const bool on = active[r] == QLatin1Char('1');
        QCOMPARE(rig.matrix.GridAcChDisabled()[6][r], !on);
        QCOMPARE(rig.matrix.GridFinalDisabled()[6][r], !on);
        // Channel() is true for an active channel, the opposite sense of the two disabled grids
        // above.
        QCOMPARE(rig.model.Channel(A::AcCh, 6, r), on);
    }
    // The neighbouring row must keep its bits, which would fail if the pair of bytes were placed
    // one Tx too early.
    QVERIFY(!rig.matrix.GridAcChDisabled()[5][0]);
}

void tst_ChannelMatrix::contextMenuBits()
{
    Rig rig;
    TChannelMatrix &m = rig.matrix;
    // These totals are edited but not applied, and they already limit what can be selected.
    rig.matrix.SetTotals(15, 8);
    click(m, 3, 1);
    click(m, 3, 2, true);
    click(m, 3, 9, true); // outside the totals: not selectable
    QCOMPARE(m.SelectedCount(), 2);
    // The argument picks the group: false acts on the active channels, true on the snap channels.
    // The command also clears the selection, so the cells are clicked again before the next one.
    m.DisableChannels(false);
    QCOMPARE(m.SelectedCount(), 0);
    QVERIFY(m.GridAcChDisabled()[3][1] && m.GridAcChDisabled()[3][2]);
    QVERIFY(!m.GridAcChDisabled()[3][3]);
    QVERIFY(rig.model.FAcChSetupChanged());
    // Element 7 is the low byte of Tx 3. Clearing bits 1 and 2 of 0xFF leaves 0xFF - 0x02 - 0x04 =
    // 0xF9.
    QCOMPARE(rig.model.FAcChValues()[7], 0xF9);
    // The scene shows the change only once applied.
    QVERIFY(!m.GridFinalDisabled()[3][1]);

    click(m, 3, 1);
    m.EnableChannels(true);
    QVERIFY(m.GridSnap()[3][1]);
    QVERIFY(rig.model.Channel(A::SnapCh, 3, 1));
    QVERIFY(rig.model.FSnapChSetupChanged());

    // Re-enabling makes the active group unchanged again.
    click(m, 3, 1);
    click(m, 3, 2, true);
    m.EnableChannels(false);
    // The byte is back at 0xFF. The changed state compares with the previous values, so undoing an
    // edit by hand clears it.
    QVERIFY(!rig.model.FAcChSetupChanged());
    QVERIFY(!m.GridFinalDisabled()[3][1]);
}

void tst_ChannelMatrix::mappingLabelsFollowApplied()
{
    Rig rig;
    TChannelMatrix &m = rig.matrix;
    m.SelectGridView(TGridView::TxRx);
    // The first argument is the position in the grid and the second the number assigned to it:
    // column 7 gets Rx 2, and below, row 3 gets Tx 11.
    m.SetRxMapping(7, 2);
    m.SetTxMapping(3, 11);
    // Edited, not applied: the labels stay.
    QCOMPARE(m.GridTxRx()[3][7], QStringLiteral("3,7"));
    // Shown as the group's values (a read, Undo or Apply): the labels follow.
    rig.model.SetFromDevice(A::Ch, rig.model.FChValues());
    // The label gives the Tx number first, so row 3, column 7 now reads "11,2".
    QCOMPARE(m.GridTxRx()[3][7], QStringLiteral("11,2"));
    QCOMPARE(m.GridText()[3][7], QStringLiteral("11,2"));
    QCOMPARE(m.GridTx()[3], 11);
    QCOMPARE(m.GridRx()[7], 2);
}

void tst_ChannelMatrix::flipRxMapping()
{
    Rig rig;
    // The ten Rx entries start at element 2 and the Tx entries at element 12, after the two
    // totals.
    rig.matrix.FlipRxMapping();
    for (int r = 0; r < GridRxCount; ++r)
        QCOMPARE(rig.model.FChValues()[2 + r], 9 - r);
    QVERIFY(rig.model.FChSetupChanged());
    // With 4 applied Tx only the first four rows are reversed.
    QVector<int> ch = rig.model.FChValues();
    // Element 1 is the Tx count. It has to be applied through SetFromDevice, since the flip covers
    // only the applied rows: 0, 1, 2, 3 turn into 3, 2, 1, 0 while 4 and 5 stay.
    ch[1] = 4;
    rig.model.SetFromDevice(A::Ch, ch);
    rig.matrix.FlipTxMapping();
    QCOMPARE(rig.model.FChValues().mid(12, 6), (QVector<int>{3, 2, 1, 0, 4, 5}));
}

void tst_ChannelMatrix::manualTotalSelection()
{
    Rig rig;
    TChannelMatrix &m = rig.matrix;
    QSignalSpy toggled(&m, &TChannelMatrix::totalSelectChanged);
    m.ToggleTotalSelect();
    QVERIFY(m.TotalSelect());
    // In this mode the pointer selects without a button held, from cell (0, 0) to the cell under
    // it: Tx 0 to 12 and Rx 0 to 8 make 13 x 9. Moving back shrinks the range.
    m.MouseMove(1 + 8, 1 + 12, false, false);
    QCOMPARE(m.SelectedCount(), 13 * 9);
    m.MouseMove(1 + 6, 1 + 9, false, false);
    QCOMPARE(m.SelectedCount(), 10 * 7);
    QVERIFY(!m.Flashing()); // any movement stops the flash
    m.MouseDown(1 + 6, 1 + 9, false, false);
    // The release takes the totals over and leaves the mode, with false meaning that no context
    // menu is due. Pointing at Tx 9, Rx 6 gives 10 Tx and 7 Rx, one more than each index.
    QVERIFY(!m.MouseUp(1 + 6, 1 + 9, false));
    QVERIFY(!m.TotalSelect());
    // One signal came from switching the mode on, the other from the release that ended it.
    QCOMPARE(toggled.count(), 2);
    QCOMPARE(m.SelectedCount(), 0);
    QCOMPARE(rig.model.FChValues()[0], 7);
    QCOMPARE(rig.model.FChValues()[1], 10);
    QVERIFY(m.GridTotal()[9][6] && !m.GridTotal()[9][7] && !m.GridTotal()[10][0]);
    QVERIFY(rig.model.FChSetupChanged());
}

void tst_ChannelMatrix::flashEndsUnselected()
{
    Rig rig;
    TChannelMatrix &m = rig.matrix;
    m.ToggleTotalSelect();
    QVERIFY(m.Flashing());
    // The flash advances only while events are processed, which the QTRY macros do as they wait.
    // 150 is the whole 15 x 10 grid in a lit phase.
    QTRY_COMPARE(m.SelectedCount(), 150);
    QTRY_VERIFY(!m.Flashing());
    QCOMPARE(m.ShowCount(), TChannelMatrix::FlashPhases);
    // The flash must finish on a dark phase, or the full grid would stay selected.
    QCOMPARE(m.SelectedCount(), 0);
    // Pressing the button again ends the mode without touching the totals.
    m.ToggleTotalSelect();
    QVERIFY(!m.TotalSelect());
    QVERIFY(!rig.model.AnyChanged());
}

void tst_ChannelMatrix::dragSelectsRange()
{
    Rig rig;
    TChannelMatrix &m = rig.matrix;
    QSignalSpy redraw(&m, &TChannelMatrix::redrawRequested);
    m.MouseDown(1 + 5, 1 + 6, false, false);
    m.MouseMove(1 + 3, 1 + 2, false, true);
    // The drag goes up and to the left, so the range has to be ordered first: Rx 3 to 5 by Tx 2 to
    // 6.
    QCOMPARE(m.SelectedCount(), 3 * 5);
    m.MouseMove(1 + 4, 1 + 4, false, true); // shrinking, not additive
    QCOMPARE(m.SelectedCount(), 2 * 3);
    m.MouseUp(1 + 4, 1 + 4, false);
    // Positions are kept as (Rx, Tx) without the header offset, while GridSelect is indexed
    // [Tx][Rx].
    QCOMPARE(m.StartPos(), QPoint(5, 6));
    QCOMPARE(m.EndPos(), QPoint(4, 4));
    QVERIFY(m.GridSelect()[4][4] && m.GridSelect()[6][5] && !m.GridSelect()[3][4]);
    QVERIFY(redraw.count() > 0);
    // A Ctrl drag adds to it.
    m.MouseDown(1 + 0, 1 + 0, true, false);
    m.MouseMove(1 + 1, 1 + 0, true, true);
    m.MouseUp(1 + 1, 1 + 0, true);
    QCOMPARE(m.SelectedCount(), 6 + 2);
    m.InvertSelection();
    // The inversion covers the full grid because the default totals leave no cell outside: 150 - 8
    // = 142.
    QCOMPARE(m.SelectedCount(), 150 - 8);
    m.ClearSelection();
    QCOMPARE(m.SelectedCount(), 0);
}

void tst_ChannelMatrix::ctrlTogglesAndHeaders()
{
    Rig rig;
    TChannelMatrix &m = rig.matrix;
    click(m, 1, 1);
    // A Ctrl click on a selected cell takes it out again.
    click(m, 1, 1, true);
    QCOMPARE(m.SelectedCount(), 0);
    m.MouseDown(1 + 4, 0, true, false); // column header Rx 4
    m.MouseDown(0, 1 + 2, true, false); // row header Tx 2
    // Column 4 and row 2 share cell (2, 4), which counts once: 15 + 10 - 1 = 24. Ctrl on a header
    // adds cells; toggling would have dropped the shared one and left 23.
    QCOMPARE(m.SelectedCount(), 15 + 10 - 1);
    m.MouseDown(0, 0, false, false); // corner: clears, selects nothing
    QCOMPARE(m.SelectedCount(), 0);
    // A right click opens the menu on release, but not during total selection.
    m.MouseDown(2, 2, false, true);
    QVERIFY(m.MouseUp(2, 2, false));
    m.ToggleTotalSelect();
    m.MouseDown(2, 2, false, true);
    QVERIFY(!m.MouseUp(2, 2, false));
}

void tst_ChannelMatrix::setView_data()
{
    QTest::addColumn<int>("txs");
    QTest::addColumn<int>("rxs");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<int>("maxTxsView");
    QTest::addColumn<int>("maxRxsView");
    QTest::newRow("full, landscape") << 15 << 10 << true << 15 << 10;
    QTest::newRow("12 x 8, landscape") << 12 << 8 << true << 12 << 8;
    // In portrait the Rx extent is raised to the Tx extent, from 8 to 12; in landscape both stay
    // as set.
    QTest::newRow("12 x 8, portrait") << 12 << 8 << false << 12 << 12;
}

void tst_ChannelMatrix::setView()
{
    QFETCH(int, txs);
    QFETCH(int, rxs);
    QFETCH(bool, landscape);
    QFETCH(int, maxTxsView);
    QFETCH(int, maxRxsView);
    Rig rig;
    rig.matrix.SetTotals(txs, rxs);
    // The spy is attached after SetTotals, so that the count of 1 belongs to SetView alone.
    QSignalSpy extent(&rig.matrix, &TChannelMatrix::viewExtentChanged);
    rig.matrix.SetView(landscape);
    QCOMPARE(rig.matrix.MaxTxsView(), maxTxsView);
    QCOMPARE(rig.matrix.MaxRxsView(), maxRxsView);
    QCOMPARE(extent.count(), 1);
    const QPointF target = TChannelMatrix::CameraTarget(maxTxsView, maxRxsView, 1.0, landscape, 96);
    // At scale 1.0 and 96 dpi the target lies 2 below each extent: 12 x 8 in landscape gives (10,
    // 6). At 120 dpi the x value for 15 moves from 13 to 13.05.
    QCOMPARE(target, QPointF(maxTxsView - 2, maxRxsView - 2));
    QCOMPARE(TChannelMatrix::CameraTarget(15, 10, 1.0, true, 120).x(), 13.05);

    // Applying the totals refreshes the extent in the orientation last used.
    rig.model.SetFromDevice(A::Ch, rig.model.FChValues());
    QCOMPARE(extent.count(), 2);
    // Argument 1 of the signal is the Rx extent. The portrait row still expects 12 here, which
    // holds only if the orientation was remembered.
    QCOMPARE(extent.last().at(1).toInt(), maxRxsView);
}

// The guiless main creates a QCoreApplication, enough for the event loop the flash needs and
// usable without a display.
QTEST_GUILESS_MAIN(tst_ChannelMatrix)
#include "tst_channelmatrix.moc"
