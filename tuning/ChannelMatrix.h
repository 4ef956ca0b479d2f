#pragma once
// The channel matrix editor without widgets: the per-cell state matrices the grid draws and
// the channel scene and data log read, the cell texts of each grid view, the selection with
// its mouse rules, manual total selection with its flash, direct keyboard entry into the
// per-channel tables, and the channel-group edits (totals, mapping, active and snap bits).
// The settings model stays the owner of the values: every edit goes into the model, and the
// matrices follow the model's groupChanged signal.

#include "FieldCodecs.h"

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QTimer>

#include <array>

class TSettingsModel;

constexpr int GridTxCount = 15;
constexpr int GridRxCount = 10;

using TCellMatrix = std::array<std::array<bool, GridRxCount>, GridTxCount>;
using TTextMatrix = std::array<std::array<QString, GridRxCount>, GridTxCount>;

// What the cells show ("Display" tab).
enum class TGridView : int {
    RowCol,       // "Show Channel Row/Col"
    TxRx,         // "Show Channel Tx/Rx "
    Thresholds,   // "Show Channel Thresholds"
    AtiC,         // "Show Channel ATI C Values"
    Compensation, // "Show Channel Compensation"
};

class TChannelMatrix : public QObject
{
    Q_OBJECT
public:
    static constexpr QChar Backspace = QChar(8);
    // Flash period and number of phases of manual total selection.
    static constexpr int FlashIntervalMs = 150;
    static constexpr int FlashPhases = 6;

    explicit TChannelMatrix(TSettingsModel &model, QObject *parent = nullptr);

    TSettingsModel &Model() const { return m_model; }

    // ---- Cell state ----
    const TCellMatrix &GridTotal() const { return m_total; }
    const TCellMatrix &GridDisabled() const { return m_disabled; }
    const TCellMatrix &GridAcChDisabled() const { return m_acChDisabled; }
    const TCellMatrix &GridFinalDisabled() const { return m_finalDisabled; }
    const TCellMatrix &GridSnap() const { return m_snap; }
    const TCellMatrix &GridSelect() const { return m_select; }
    const TTextMatrix &GridText() const { return m_text; }
    const TTextMatrix &GridRowCol() const { return m_rowCol; }
    const TTextMatrix &GridColRow() const { return m_colRow; }
    const TTextMatrix &GridTxRx() const { return m_txRx; }
    const TTextMatrix &GridThr() const { return m_thr; }
    const TTextMatrix &GridAtiC() const { return m_atiC; }
    const TTextMatrix &GridComp() const { return m_comp; }
    // The physical electrode of row t / column r as last applied or shown.
    const std::array<int, GridTxCount> &GridTx() const { return m_gridTx; }
    const std::array<int, GridRxCount> &GridRx() const { return m_gridRx; }

    // Totals chosen in the window (current channel group) and applied (last shown or written).
    int TempMaxTx() const { return m_tempMaxTx; }
    int TempMaxRx() const { return m_tempMaxRx; }
    int FMaxTxs() const { return m_maxTxs; }
    int FMaxRxs() const { return m_maxRxs; }
    bool InsideTotals(int t, int r) const { return t < m_tempMaxTx && r < m_tempMaxRx; }
    bool InsideApplied(int t, int r) const { return t < m_maxTxs && r < m_maxRxs; }
    // Cell drawn greyed and without text: outside the totals or switched off.
    bool CellDisabled(int t, int r) const { return m_disabled[t][r] || m_acChDisabled[t][r]; }

    // ---- Views ----
    TGridView View() const { return m_view; }
    bool ViewEditable() const;
    // Selects what the cells show; an entry in progress ends.
    void SelectGridView(TGridView v);
    // The value-table text of a cell for a stored value: compensation unsigned, the two
    // adjustments as the signed low byte.
    static QString ValueText(TGridView table, int value);

    // ---- Matrix operations used by the window and the scene ----
    // GridTx/GridRx from the mapping and the Tx/Rx labels from them.
    void UpdateRxTxSelection();
    // GridFinalDisabled = GridDisabled or GridAcChDisabled.
    void UpdateFinalDisabled();
    // The extent of the channels in use: rows and columns at the end that are wholly outside
    // the totals are not shown. Portrait counts the Rx side the other way. The orientation is
    // kept for the automatic refresh after the channel group was shown or applied.
    void SetView(bool landscape);
    void SetView() { SetView(m_landscape); }
    int MaxTxsView() const { return m_maxTxsView; }
    int MaxRxsView() const { return m_maxRxsView; }
    int TrailingDisabledTxs() const;
    int TrailingDisabledRxs() const;
    // Camera target over the centre of the channels in use (X, Z); scale is the scene's
    // factor, dpi the logical resolution of the settings window.
    static QPointF CameraTarget(int maxTxsView, int maxRxsView, double scale, bool landscape, int dpi);

    // ---- Channel group edits ----
    // The totals drop-downs (1..15 Tx, 1..10 Rx).
    void SetTotals(int txs, int rxs);
    void SetRxMapping(int r, int electrode);
    void SetTxMapping(int t, int electrode);
    // Reverses the mapping of the first FMaxRxs columns / FMaxTxs rows.
    void FlipRxMapping();
    void FlipTxMapping();
    // Context menu: active (snap false) or snap bits of every selected cell inside the totals;
    // the selection is cleared afterwards.
    void EnableChannels(bool snap);
    void DisableChannels(bool snap);

    // ---- Selection ----
    void ClearSelection();
    void SetSelected(int t, int r, bool on);
    // Toggles one cell, as a pick in the channel scene does.
    void ToggleSelected(int t, int r);
    void InvertSelection();
    // Every cell inside the rectangle StartPos..EndPos (in any order) that lies inside the
    // applied totals (any cell during total selection); not additive: all others deselected.
    void SelectRange(bool additive);
    QPoint StartPos() const { return m_startPos; }
    QPoint EndPos() const { return m_endPos; }
    bool MightEdit() const { return m_mightEdit; }
    int SelectedCount() const;

    // Pointer on the grid in grid coordinates: column 0 and row 0 are headers, column c >= 1
    // is Rx c - 1, row t >= 1 is Tx t - 1; (-1, -1) is off the grid.
    void MouseDown(int col, int row, bool ctrl, bool rightButton);
    void MouseMove(int col, int row, bool ctrl, bool leftHeld);
    // Returns true when the context menu is to open.
    bool MouseUp(int col, int row, bool ctrl);

    // ---- Manual total selection ----
    bool TotalSelect() const { return m_totalSelect; }
    // The "Manual Selection" toggle: on starts the flash, off clears the selection.
    void ToggleTotalSelect();
    bool Flashing() const { return m_flash.isActive(); }
    int ShowCount() const { return m_showCount; }
    void StopFlash();

    // ---- Keyboard entry ----
    // One typed character (Backspace for Backspace and Delete) into the selected cells of an
    // editable view; returns whether the key was taken.
    bool ProcessKeyPress(QChar key);
    // Ends an entry: the cells show the stored (register-sized) values again.
    void FinishEntry();

signals:
    // Any cell's state or text changed: repaint.
    void cellsChanged();
    void viewChanged(TGridView view);
    void totalSelectChanged(bool on);
    // The extent of the channels in use changed (SetView).
    void viewExtentChanged(int maxTxsView, int maxRxsView);
    // The selection changed; the channel scene redraws.
    void redrawRequested();

private:
    void onGroupChanged(TSettingsGroup g);
    void syncChannels();
    void syncActive();
    void syncSnap();
    void syncTable(TSettingsArray a);
    void applyTotals();
    void copyViewToText();
    TTextMatrix *viewTable();
    void storeViewTable();
    void flashTick();
    void commitTotalSelect();
    void setMapping(int element, int electrode);
    void setBits(TSettingsArray bitmap, bool on);
    bool dataCell(int col, int row) const;

    TSettingsModel &m_model;
    TCellMatrix m_total{};
    TCellMatrix m_disabled{};
    TCellMatrix m_acChDisabled{};
    TCellMatrix m_finalDisabled{};
    TCellMatrix m_snap{};
    TCellMatrix m_select{};
    TTextMatrix m_text, m_rowCol, m_colRow, m_txRx, m_thr, m_atiC, m_comp;
    std::array<int, GridTxCount> m_gridTx{};
    std::array<int, GridRxCount> m_gridRx{};
    int m_tempMaxTx = GridTxCount;
    int m_tempMaxRx = GridRxCount;
    int m_maxTxs = GridTxCount;
    int m_maxRxs = GridRxCount;
    int m_maxTxsView = GridTxCount;
    int m_maxRxsView = GridRxCount;
    bool m_landscape = false;
    TGridView m_view = TGridView::RowCol;
    QPoint m_startPos{-1, -1};
    QPoint m_endPos{-1, -1};
    bool m_doMoveSelect = false;
    bool m_wasRightClick = false;
    bool m_totalSelect = false;
    bool m_mightEdit = false;
    int m_showCount = 0;
    QTimer m_flash;
    // Set while this class writes a table into the model, so its own texts stay as typed.
    bool m_storing = false;
};
