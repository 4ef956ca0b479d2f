/*
 * Keeps 15 by 10 matrices of cell state and text in step with the settings model, and turns
 * pointer and key input into model edits. An edit copies the current array, changes it and hands
 * it back to the model; groupChanged then leads through onGroupChanged to the sync method that
 * rebuilds the matrices concerned. Two pairs of totals run side by side: the chosen ones
 * (m_tempMaxTx, m_tempMaxRx) follow each change of the channel group, the applied ones (m_maxTxs,
 * m_maxRxs) wait until the model reports no pending change. A left release arms m_mightEdit, key
 * presses store the value as it grows, and FinishEntry swaps the typed texts for the stored
 * values.
 */
#include "ChannelMatrix.h"

#include "SettingsModel.h"

#include <algorithm>
#include <limits>

using A = TSettingsArray;
using G = TSettingsGroup;
using namespace FieldCodecs;

namespace {

// Layout of the Ch array: element 0 is the Rx total, 1 the Tx total, 2 to 11 map the ten columns
// and 12 to 26 the fifteen rows. TxMapFirst must stay equal to RxMapFirst + GridRxCount.
constexpr int RxMapFirst = 2;
constexpr int TxMapFirst = 12;

QString pairText(int a, int b)
{
    return QString::number(a) + QLatin1Char(',') + QString::number(b);
}

// The two label views have no array of their own and also fall to Comp, so callers check
// ViewEditable first.
A tableArray(TGridView v)
{
    switch (v) {
    case TGridView::Thresholds:
        return A::TThr;
    case TGridView::AtiC:
        return A::AtiC;
    default:
        return A::Comp;
    }
}

// The integer a cell text stands for: empty and a lone "-" are 0.
int textValue(const QString &text)
{
    if (text.isEmpty() || text == QLatin1String("-"))
        return 0;
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : 0;
}

// Whether the digit string still fits an int (the entry refuses a digit that would overflow).
bool fitsInt(const QString &text)
{
    // With a 32-bit int, "2147483647" passes and "2147483648" fails. The lone minus passes
    // although it is no number yet.
    bool ok = false;
    text.toInt(&ok);
    return ok || text == QLatin1String("-");
}

} // namespace

// Fills the matrices with an identity mapping and full totals first, so the grid can be drawn
// while the model is still empty.
TChannelMatrix::TChannelMatrix(TSettingsModel &model, QObject *parent) : QObject(parent), m_model(model)
{
    for (int t = 0; t < GridTxCount; ++t) {
        m_gridTx[t] = t;
        for (int r = 0; r < GridRxCount; ++r) {
            m_total[t][r] = true;
            m_rowCol[t][r] = pairText(t, r);
            m_colRow[t][r] = pairText(r, t);
            m_txRx[t][r] = m_rowCol[t][r];
            m_thr[t][r] = QStringLiteral("24");
            m_atiC[t][r] = QStringLiteral("0");
            // Placeholder until the first read.
            m_comp[t][r] = QString::number(t) + QString::number(r);
            // Matches the initial m_view, RowCol.
            m_text[t][r] = m_rowCol[t][r];
        }
    }
    for (int r = 0; r < GridRxCount; ++r)
        m_gridRx[r] = r;

    m_flash.setInterval(FlashIntervalMs);
    connect(&m_flash, &QTimer::timeout, this, &TChannelMatrix::flashTick);
    connect(&m_model, &TSettingsModel::groupChanged, this, &TChannelMatrix::onGroupChanged);

    // A model that already holds channel settings (defaults or a read) is shown at once; an
    // all-zero model leaves the initial matrices until it is filled.
    if (m_model.FChValues()[0] > 0 && m_model.FChValues()[1] > 0) {
        // Channels come first: applyTotals sets m_disabled, which syncActive then combines into
        // m_finalDisabled.
        syncChannels();
        syncActive();
        syncSnap();
        syncTable(A::Comp);
        syncTable(A::TThr);
        syncTable(A::AtiC);
    }
}

// ---- Following the model ----

void TChannelMatrix::onGroupChanged(TSettingsGroup g)
{
    switch (g) {
    case G::Ch:
        syncChannels();
        break;
    case G::AcCh:
        syncActive();
        break;
    case G::SnapCh:
        syncSnap();
        break;
    case G::Comp:
    case G::TThr:
    case G::AtiC:
        // While storeViewTable writes, the model's signal comes back here. Rebuilding the table
        // then would turn a typed "300" into the stored "44" in the middle of the entry.
        if (!m_storing)
            syncTable(SettingsLayout::arrayOf(g));
        break;
    default:
        // Groups without a matrix return here and cause no repaint.
        return;
    }
    emit cellsChanged();
}

void TChannelMatrix::syncChannels()
{
    const QVector<int> &ch = m_model.FChValues();
    // The clamp keeps later loops and the flip ranges inside the grid, whatever counts the model
    // holds. A 0 is kept and puts every cell outside the totals.
    m_tempMaxRx = std::clamp(ch[0], 0, GridRxCount);
    m_tempMaxTx = std::clamp(ch[1], 0, GridTxCount);
    applyTotals();
    // Current equal to previous: the group was just shown, read, applied or undone, so the
    // totals and mapping count as applied.
    if (!m_model.FChSetupChanged()) {
        m_maxRxs = m_tempMaxRx;
        m_maxTxs = m_tempMaxTx;
        UpdateRxTxSelection();
        UpdateFinalDisabled();
        SetView();
    }
}

void TChannelMatrix::syncActive()
{
    // A set bit means the channel is active, so the matrix holds the inverse.
    const int *bits = m_model.FAcChValues().constData();
    for (int t = 0; t < GridTxCount; ++t)
        for (int r = 0; r < GridRxCount; ++r)
            m_acChDisabled[t][r] = !TestChannel(bits, t, r);
    // With a change pending, m_finalDisabled keeps its last state. CellDisabled reads the two
    // source matrices instead and shows the change at once.
    if (!m_model.FAcChSetupChanged())
        UpdateFinalDisabled();
}

void TChannelMatrix::syncSnap()
{
    const int *bits = m_model.FSnapChValues().constData();
    for (int t = 0; t < GridTxCount; ++t)
        for (int r = 0; r < GridRxCount; ++r)
            m_snap[t][r] = TestChannel(bits, t, r);
}

void TChannelMatrix::syncTable(TSettingsArray a)
{
    const TGridView v = a == A::TThr ? TGridView::Thresholds : a == A::AtiC ? TGridView::AtiC : TGridView::Compensation;
    TTextMatrix &table = a == A::TThr ? m_thr : a == A::AtiC ? m_atiC : m_comp;
    const QVector<int> &values = m_model.Current(a);
    for (int t = 0; t < GridTxCount; ++t)
        for (int r = 0; r < GridRxCount; ++r)
            table[t][r] = ValueText(v, values[ChannelIndex(t, r)]);
    // m_text is a copy, so it needs refreshing when the rebuilt table is the one on show.
    if (m_view == v)
        copyViewToText();
}

void TChannelMatrix::applyTotals()
{
    for (int t = 0; t < GridTxCount; ++t)
        for (int r = 0; r < GridRxCount; ++r) {
            const bool in = InsideTotals(t, r);
            m_total[t][r] = in;
            m_disabled[t][r] = !in;
        }
}

// ---- Views ----

bool TChannelMatrix::ViewEditable() const
{
    return m_view == TGridView::Thresholds || m_view == TGridView::AtiC || m_view == TGridView::Compensation;
}

// A stored 200 reads "200" as compensation and "-56" (200 - 256) in the other two tables.
QString TChannelMatrix::ValueText(TGridView table, int value)
{
    if (table == TGridView::Compensation)
        return QString::number(value);
    return QString::number(SignedByte(value));
}

TTextMatrix *TChannelMatrix::viewTable()
{
    switch (m_view) {
    case TGridView::RowCol:
        return &m_rowCol;
    case TGridView::TxRx:
        return &m_txRx;
    case TGridView::Thresholds:
        return &m_thr;
    case TGridView::AtiC:
        return &m_atiC;
    case TGridView::Compensation:
        return &m_comp;
    }
    return &m_rowCol;
}

void TChannelMatrix::copyViewToText()
{
    m_text = *viewTable();
}

void TChannelMatrix::SelectGridView(TGridView v)
{
    // Must run before m_view changes, because it restores the table of the view being left.
    FinishEntry();
    m_view = v;
    copyViewToText();
    emit viewChanged(v);
    emit cellsChanged();
}

// Writes nothing to the model, since each key press has already stored its value. It only rebuilds
// the texts, so an entry typed as "300" for compensation now shows "44".
void TChannelMatrix::FinishEntry()
{
    m_mightEdit = false;
    if (!ViewEditable())
        return;
    syncTable(tableArray(m_view));
    emit cellsChanged();
}

// ---- Matrix operations ----

void TChannelMatrix::UpdateRxTxSelection()
{
    // Works from the model's mapping. Row 0 on electrode 14 and column 0 on electrode 9 give the
    // label "14,9".
    const QVector<int> &ch = m_model.FChValues();
    for (int r = 0; r < GridRxCount; ++r)
        m_gridRx[r] = ch[RxMapFirst + r];
    for (int t = 0; t < GridTxCount; ++t)
        m_gridTx[t] = ch[TxMapFirst + t];
    for (int t = 0; t < GridTxCount; ++t)
        for (int r = 0; r < GridRxCount; ++r)
            m_txRx[t][r] = pairText(m_gridTx[t], m_gridRx[r]);
    if (m_view == TGridView::TxRx)
        copyViewToText();
    emit cellsChanged();
}

void TChannelMatrix::UpdateFinalDisabled()
{
    for (int t = 0; t < GridTxCount; ++t)
        for (int r = 0; r < GridRxCount; ++r)
            m_finalDisabled[t][r] = m_disabled[t][r] || m_acChDisabled[t][r];
}

// Counts from the last row up to the first row with an enabled cell: totals of 3 Tx by 4 Rx give
// 12. It looks at m_disabled alone, so channels switched off by their active bit don't shrink the
// extent.
int TChannelMatrix::TrailingDisabledTxs() const
{
    int n = 0;
    for (int t = GridTxCount - 1; t >= 0; --t) {
        if (!std::all_of(m_disabled[t].begin(), m_disabled[t].end(), [](bool d) { return d; }))
            break;
        ++n;
    }
    return n;
}

// The same count over columns; 4 Rx give 6.
int TChannelMatrix::TrailingDisabledRxs() const
{
    int n = 0;
    for (int r = GridRxCount - 1; r >= 0; --r) {
        bool all = true;
        for (int t = 0; t < GridTxCount && all; ++t)
            all = m_disabled[t][r];
        if (!all)
            break;
        ++n;
    }
    return n;
}

// For 4 Rx six columns trail, so the Rx extent is 10 - 6 = 4 in landscape and 10 + 6 = 16 in
// portrait. m_disabled must be up to date, which is why syncChannels calls applyTotals first.
void TChannelMatrix::SetView(bool landscape)
{
    m_landscape = landscape;
    m_maxTxsView = GridTxCount - TrailingDisabledTxs();
    // The scene's Z axis runs the other way in portrait.
    m_maxRxsView = landscape ? GridRxCount - TrailingDisabledRxs() : GridRxCount + TrailingDisabledRxs();
    emit viewExtentChanged(m_maxTxsView, m_maxRxsView);
}

// The returned y component is the scene's Z. With 15 rows and scale 1, x is 13; from 97 dpi it
// becomes 13.05 in landscape or 12.8 in portrait, while Z is not shifted.
QPointF TChannelMatrix::CameraTarget(int maxTxsView, int maxRxsView, double scale, bool landscape, int dpi)
{
    double x = maxTxsView * scale - 2 * scale;
    const double z = maxRxsView * scale - 2 * scale;
    if (dpi >= 97)
        x += landscape ? 0.05 : -0.2;
    return {x, z};
}

// ---- Channel group edits ----

void TChannelMatrix::SetTotals(int txs, int rxs)
{
    // The arguments come Tx first but the array holds Rx first. An edit can't go below 1, although
    // syncChannels accepts a 0 from the model.
    QVector<int> ch = m_model.FChValues();
    ch[0] = std::clamp(rxs, 1, GridRxCount);
    ch[1] = std::clamp(txs, 1, GridTxCount);
    m_model.SetArray(A::Ch, ch);
}

void TChannelMatrix::setMapping(int element, int electrode)
{
    m_model.SetElement(A::Ch, element, electrode);
}

void TChannelMatrix::SetRxMapping(int r, int electrode)
{
    // A column outside the grid is ignored, whereas an electrode out of range is clamped, so 12
    // becomes 9.
    if (r >= 0 && r < GridRxCount)
        setMapping(RxMapFirst + r, std::clamp(electrode, 0, GridRxCount - 1));
}

void TChannelMatrix::SetTxMapping(int t, int electrode)
{
    if (t >= 0 && t < GridTxCount)
        setMapping(TxMapFirst + t, std::clamp(electrode, 0, GridTxCount - 1));
}

void TChannelMatrix::FlipRxMapping()
{
    QVector<int> ch = m_model.FChValues();
    // With 3 applied columns, 0,1,2,3,4 becomes 2,1,0,3,4. m_maxRxs is at most 10, so the range
    // ends before the Tx mapping.
    std::reverse(ch.begin() + RxMapFirst, ch.begin() + RxMapFirst + m_maxRxs);
    m_model.SetArray(A::Ch, ch);
}

void TChannelMatrix::FlipTxMapping()
{
    QVector<int> ch = m_model.FChValues();
    // At most 15 rows are reversed, so the range ends with element 26.
    std::reverse(ch.begin() + TxMapFirst, ch.begin() + TxMapFirst + m_maxTxs);
    m_model.SetArray(A::Ch, ch);
}

// Starts from the current bitmap, so channels that are not selected, or lie outside the totals,
// keep their bits. The selection is emptied before SetArray, so slots run by the model's signal
// already see it cleared.
void TChannelMatrix::setBits(TSettingsArray bitmap, bool on)
{
    QVector<int> bits = m_model.Current(bitmap);
    for (int t = 0; t < GridTxCount; ++t)
        for (int r = 0; r < GridRxCount; ++r)
            if (m_select[t][r] && InsideTotals(t, r))
                PutChannel(bits.data(), t, r, on);
    m_select = {};
    m_model.SetArray(bitmap, bits);
    emit cellsChanged();
    emit redrawRequested();
}

void TChannelMatrix::EnableChannels(bool snap)
{
    setBits(snap ? A::SnapCh : A::AcCh, true);
}

void TChannelMatrix::DisableChannels(bool snap)
{
    setBits(snap ? A::SnapCh : A::AcCh, false);
}

// ---- Selection ----

int TChannelMatrix::SelectedCount() const
{
    int n = 0;
    for (const auto &row : m_select)
        n += int(std::count(row.begin(), row.end(), true));
    return n;
}

void TChannelMatrix::ClearSelection()
{
    FinishEntry();
    m_select = {};
    emit cellsChanged();
    emit redrawRequested();
}

// Accepts any cell of the grid, even outside the totals; setBits and ProcessKeyPress leave such
// cells out themselves.
void TChannelMatrix::SetSelected(int t, int r, bool on)
{
    if (t < 0 || t >= GridTxCount || r < 0 || r >= GridRxCount)
        return;
    m_select[t][r] = on;
    emit cellsChanged();
    emit redrawRequested();
}

void TChannelMatrix::ToggleSelected(int t, int r)
{
    // The range is tested here as well because m_select is read before SetSelected can check it.
    if (t >= 0 && t < GridTxCount && r >= 0 && r < GridRxCount)
        SetSelected(t, r, !m_select[t][r]);
}

void TChannelMatrix::InvertSelection()
{
    for (int t = 0; t < GridTxCount; ++t)
        for (int r = 0; r < GridRxCount; ++r)
            if (InsideApplied(t, r))
                m_select[t][r] = !m_select[t][r];
    emit cellsChanged();
    emit redrawRequested();
}

void TChannelMatrix::SelectRange(bool additive)
{
    // A negative x means no cell: MouseDown resets m_endPos to (-1, -1).
    if (m_startPos.x() < 0 || m_endPos.x() < 0)
        return;
    // Points are (column, row) = (r, t).
    const int r0 = std::min(m_startPos.x(), m_endPos.x()), r1 = std::max(m_startPos.x(), m_endPos.x());
    // A drag may run in any direction. From (5, 2) to (3, 4) it covers columns 3 to 5 and rows 2
    // to 4, nine cells.
    const int t0 = std::min(m_startPos.y(), m_endPos.y()), t1 = std::max(m_startPos.y(), m_endPos.y());
    const int txs = m_totalSelect ? GridTxCount : m_maxTxs;
    const int rxs = m_totalSelect ? GridRxCount : m_maxRxs;
    for (int t = 0; t < txs; ++t)
        for (int r = 0; r < rxs; ++r) {
            const bool inside = t >= t0 && t <= t1 && r >= r0 && r <= r1;
            // Outside total selection the loop limits enforce the applied totals and this test the
            // chosen ones, so a cell has to lie inside both.
            const bool allowed = m_totalSelect || InsideTotals(t, r);
            if (inside && allowed)
                m_select[t][r] = true;
            else if (!additive)
                m_select[t][r] = false;
        }
    emit cellsChanged();
    emit redrawRequested();
}

bool TChannelMatrix::dataCell(int col, int row) const
{
    // Rejects the headers and the off-grid (-1, -1), so callers can subtract 1 and index the
    // matrices directly.
    return col >= 1 && col <= GridRxCount && row >= 1 && row <= GridTxCount;
}

void TChannelMatrix::MouseDown(int col, int row, bool ctrl, bool rightButton)
{
    m_doMoveSelect = false;
    // Returns before the selection is touched, because the context menu acts on the cells selected
    // so far.
    if (rightButton) {
        m_wasRightClick = true;
        return;
    }
    m_wasRightClick = false;
    FinishEntry();
    // A plain press starts a new selection and Ctrl adds to the old one. Total selection keeps its
    // cells, since the release turns them into totals.
    if (!ctrl && !m_totalSelect)
        m_select = {};
    if (dataCell(col, row)) {
        const int t = row - 1, r = col - 1;
        const bool selectable = !m_totalSelect && InsideTotals(t, r);
        // Ctrl can take any selected cell out, but a cell is added only inside the totals and
        // outside total selection.
        if (ctrl && m_select[t][r])
            m_select[t][r] = false;
        else if (selectable)
            m_select[t][r] = true;
        m_startPos = QPoint(r, t);
        // No end cell yet, so the first drag step always differs from it and selects.
        m_endPos = QPoint(-1, -1);
    } else if (!m_totalSelect && col == 0 && row >= 1 && row <= GridTxCount) {
        for (int r = 0; r < GridRxCount; ++r)
            if (InsideTotals(row - 1, r))
                m_select[row - 1][r] = true;
    } else if (!m_totalSelect && row == 0 && col >= 1 && col <= GridRxCount) {
        for (int t = 0; t < GridTxCount; ++t)
            if (InsideTotals(t, col - 1))
                m_select[t][col - 1] = true;
    }
    emit cellsChanged();
}

void TChannelMatrix::MouseMove(int col, int row, bool ctrl, bool leftHeld)
{
    // The pointer takes over from the flash, which would otherwise overwrite the selection on its
    // next tick.
    StopFlash();
    if (!dataCell(col, row))
        return;
    const int t = row - 1, r = col - 1;
    // No button needs to be held. The pointer on column 4, row 3 selects rows 0 to 2 and columns 0
    // to 3, twelve cells.
    if (m_totalSelect) {
        // The rectangle from the first cell to the pointer, whatever the totals.
        for (int tt = 0; tt < GridTxCount; ++tt)
            for (int rr = 0; rr < GridRxCount; ++rr)
                m_select[tt][rr] = tt <= t && rr <= r;
        emit cellsChanged();
        return;
    }
    if (!leftHeld || !InsideApplied(t, r))
        return;
    const QPoint cell(r, t);
    // The flag stays set until the next press, so dragging back to the start cell shrinks the
    // rectangle to that cell. Further moves within one cell do no work.
    if (cell != m_startPos)
        m_doMoveSelect = true;
    if (m_doMoveSelect && cell != m_endPos) {
        m_endPos = cell;
        SelectRange(ctrl);
    }
}

bool TChannelMatrix::MouseUp(int col, int row, bool ctrl)
{
    if (m_wasRightClick) {
        m_wasRightClick = false;
        return !m_totalSelect;
    }
    // The first left release ends the mode and commits, wherever the pointer is.
    if (m_totalSelect) {
        commitTotalSelect();
        emit redrawRequested();
        return false;
    }
    // The next key will replace the cell text instead of extending it.
    m_mightEdit = true;
    if (dataCell(col, row) && InsideApplied(row - 1, col - 1)) {
        m_endPos = QPoint(col - 1, row - 1);
        // A release on the start cell keeps what MouseDown did. SelectRange would select again a
        // cell that Ctrl has just taken out.
        if (m_endPos != m_startPos)
            SelectRange(ctrl);
    }
    emit redrawRequested();
    return false;
}

// ---- Manual total selection ----

void TChannelMatrix::ToggleTotalSelect()
{
    if (!m_totalSelect) {
        m_totalSelect = true;
        m_showCount = 0;
        m_flash.start();
    } else {
        m_totalSelect = false;
        StopFlash();
        // Leaving through the toggle drops the selection and leaves the totals alone, unlike
        // commitTotalSelect.
        m_select = {};
        emit cellsChanged();
        emit redrawRequested();
    }
    emit totalSelectChanged(m_totalSelect);
}

void TChannelMatrix::StopFlash()
{
    m_flash.stop();
}

void TChannelMatrix::flashTick()
{
    if (m_totalSelect) {
        // Even counts fill the grid and odd ones empty it. Six ticks of 150 ms make three flashes
        // in 900 ms and end with nothing selected.
        const bool on = m_showCount % 2 == 0;
        for (auto &row : m_select)
            row.fill(on);
        ++m_showCount;
        emit cellsChanged();
    }
    if (m_showCount >= FlashPhases || !m_totalSelect)
        m_flash.stop();
}

void TChannelMatrix::commitTotalSelect()
{
    m_totalSelect = false;
    StopFlash();
    // The scan goes row by row, so the last hit is the lower right corner of the rectangle
    // MouseMove selects. A corner at t = 2, r = 3 becomes SetTotals(3, 4).
    int lastT = -1, lastR = -1;
    for (int t = 0; t < GridTxCount; ++t)
        for (int r = 0; r < GridRxCount; ++r)
            if (m_select[t][r]) {
                lastT = t;
                lastR = r;
            }
    m_select = {};
    // Nothing selected: the totals stay as they were.
    if (lastT >= 0)
        SetTotals(lastT + 1, lastR + 1);
    emit cellsChanged();
    emit totalSelectChanged(false);
}

// ---- Keyboard entry ----

void TChannelMatrix::storeViewTable()
{
    // Converts the whole table, not just the selected cells. A typed 300 is stored as 44 for
    // compensation, and 200 as -56 for an adjustment, while the text stays as typed.
    const A a = tableArray(m_view);
    const TTextMatrix &table = *viewTable();
    QVector<int> values = m_model.Current(a);
    for (int t = 0; t < GridTxCount; ++t)
        for (int r = 0; r < GridRxCount; ++r) {
            const int v = textValue(table[t][r]);
            // What the register will hold: the low byte (the adjustments as signed bytes).
            values[ChannelIndex(t, r)] = a == A::Comp ? (v & 0xFF) : SignedByte(v);
        }
    // Set only around SetArray: the model's signal is handled inside that call, and later changes
    // must rebuild the table again.
    m_storing = true;
    m_model.SetArray(a, values);
    m_storing = false;
}

// m_text holds the raw entry and the view's table its completed form. Typing "-" and then "5"
// leaves "-" in m_text while 0 is stored, then "-5" and -5. In an editable view a key that changes
// nothing, such as a letter, is still taken and returns true.
bool TChannelMatrix::ProcessKeyPress(QChar key)
{
    if (!ViewEditable())
        return false;
    const bool signedView = m_view != TGridView::Compensation;
    const auto editable = [this](int t, int r) { return m_select[t][r] && InsideTotals(t, r); };

    // The first key after a left release empties the selected cells; later keys extend the text
    // until the next release.
    if (m_mightEdit) {
        m_mightEdit = false;
        for (int t = 0; t < GridTxCount; ++t)
            for (int r = 0; r < GridRxCount; ++r)
                if (editable(t, r))
                    m_text[t][r].clear();
    }
    for (int t = 0; t < GridTxCount; ++t)
        for (int r = 0; r < GridRxCount; ++r) {
            if (!editable(t, r))
                continue;
            QString &text = m_text[t][r];
            if (key == Backspace) {
                text.chop(1);
            } else if (key == QLatin1Char('-')) {
                // A minus counts only as the first character, and never for the unsigned
                // compensation.
                if (text.isEmpty() && signedView)
                    text = QStringLiteral("-");
            } else if (key >= QLatin1Char('0') && key <= QLatin1Char('9')) {
                const QString longer = text + key;
                // A digit that would overflow an integer is refused.
                if (fitsInt(longer))
                    text = longer;
            }
        }

    TTextMatrix &table = *viewTable();
    for (int t = 0; t < GridTxCount; ++t)
        for (int r = 0; r < GridRxCount; ++r) {
            const QString &text = m_text[t][r];
            // The 0 goes into the table alone. m_text keeps the empty text or lone minus, so the
            // next digit continues from there.
            table[t][r] = (text.isEmpty() || text == QLatin1String("-")) ? QStringLiteral("0") : text;
        }
    storeViewTable();
    emit cellsChanged();
    return true;
}
