#pragma once
// The Channels page's editing surface: the 15 x 10 channel grid over TChannelMatrix (a table
// model, so keyboard navigation and per-cell accessibility come with the view), its mapping
// drop-downs, the context menu and the page's tabs (totals, display, Rx-to-Tx, reads).

#include "ChannelMatrix.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

#include <array>

class QAbstractButton;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TSettingsModel;

// Which Rx-to-Tx labelling the attached controller has.
enum class TRxToTxLayout : int {
    None,   // no Rx pin works as Tx: the tab is hidden
    Tx2To9, // TPX705 and the Ostrum variant: bit i is Tx 9 - i
    Tx9To14 // TPX722: bit i is Tx 16 - i, bits 0 and 1 unused
};

// The cells: DisplayRole is the drawn text, AccessibleTextRole value and state.
class TChannelGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    TChannelGridModel(TChannelMatrix &matrix, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    bool DisplayText() const { return m_displayText; }
    void SetDisplayText(bool on);
    bool ShowSnap() const { return m_showSnap; }
    void SetShowSnap(bool on);
    // "Tx3 Rx7: 42, active"
    QString CellDescription(int t, int r) const;
    void Refresh();

private:
    TChannelMatrix &m_matrix;
    bool m_displayText = true;
    bool m_showSnap = true;
};

class TChannelGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    TChannelGridDelegate(TChannelMatrix &matrix, TChannelGridModel &model, QObject *parent = nullptr);
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Vertical gradient, one line per pixel row, each channel a + ceil((b - a) / h * k).
    static void GradientFill(QPainter *p, const QRect &rect, const QColor &top, const QColor &bottom);

private:
    TChannelMatrix &m_matrix;
    TChannelGridModel &m_model;
};

// Solid header cells: silver inside the totals, light grey outside.
class TChannelGridHeader : public QHeaderView
{
    Q_OBJECT
public:
    TChannelGridHeader(Qt::Orientation o, TChannelMatrix &matrix, QWidget *parent = nullptr);

protected:
    void paintSection(QPainter *p, const QRect &rect, int section) const override;

private:
    TChannelMatrix &m_matrix;
};

class TChannelGridView : public QTableView
{
    Q_OBJECT
public:
    TChannelGridView(TChannelMatrix &matrix, QWidget *parent = nullptr);
    QMenu *ContextMenu() const { return m_menu; }
    void SetContextMenu(QMenu *menu) { m_menu = menu; }
    // Width of each of the 11 columns (headers included) and height of each of the 16 rows
    // for a grid of the given size: one pixel of each is left for the lines.
    static int ColumnWidthFor(int gridWidth) { return (gridWidth - 11) / 11; }
    static int RowHeightFor(int gridHeight) { return (gridHeight - 16) / 16; }

signals:
    // The cells took their sizes for a new grid size.
    void cellsResized();

protected:
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    // Grid coordinates (column 0 / row 0 headers) of a viewport point.
    QPoint gridCell(const QPoint &viewportPos) const;
    void headerPressed(Qt::Orientation o, int section);
    void headerReleased(Qt::Orientation o, int section);

    TChannelMatrix &m_matrix;
    QMenu *m_menu = nullptr;
};

class TChannelGridWidget : public QWidget
{
    Q_OBJECT
public:
    TChannelGridWidget(TSettingsModel &model, TChannelMatrix &matrix, QWidget *parent = nullptr);

    TChannelGridView *Grid() const { return m_view; }
    TChannelGridModel *GridModel() const { return m_gridModel; }
    QMenu *ContextMenu() const { return m_menu; }
    // The Rx-to-Tx tab for the identified controller.
    void SetRxToTxLayout(TRxToTxLayout layout);
    // Shows a view as its "Display" choice does (with "Display Text" ticked).
    void ShowGridView(TGridView v);
    // "Show Selected Channels" of the "Display" tab (the channel scene highlights them).
    bool ShowSelectedChannels() const;

signals:
    void showSelectedChannelsChanged(bool on);
    // The read buttons; the window runs the read and, on success, shows the matching view.
    void readCompensationRequested();
    void readAlpCompensationRequested();
    void readAtiCRequested();
    void readThresholdsRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildTrackpadTab();
    QWidget *buildDisplayTab();
    QWidget *buildAtiTab();
    QWidget *buildThresholdsTab();
    QWidget *buildSnapTab();
    QWidget *buildRxToTxTab();
    QWidget *buildAlpTab();
    void buildMenu();
    void placeMappingCombos();
    void syncFromModel();
    void syncViewChoice(TGridView v);
    void setDisplayText(bool on);
    void setShowSnap(bool on);
    void rxToTxClicked();
    void alpOptionClicked();
    void alpSelectClicked();

    TSettingsModel &m_model;
    TChannelMatrix &m_matrix;
    TChannelGridModel *m_gridModel = nullptr;
    TChannelGridView *m_view = nullptr;
    QMenu *m_menu = nullptr;
    QWidget *m_rxStrip = nullptr;
    QWidget *m_txStrip = nullptr;
    std::array<QComboBox *, GridRxCount> m_rxCombos{};
    std::array<QComboBox *, GridTxCount> m_txCombos{};
    QComboBox *m_totalRx = nullptr;
    QComboBox *m_totalTx = nullptr;
    QPushButton *m_manualSelection = nullptr;
    std::array<QRadioButton *, 5> m_viewRadios{};
    std::array<QAction *, 5> m_viewActions{};
    QCheckBox *m_displayTextCheck = nullptr;
    QCheckBox *m_showSnapCheck = nullptr;
    QCheckBox *m_showSelectedCheck = nullptr;
    QAction *m_displayTextAction = nullptr;
    QAction *m_showSnapAction = nullptr;
    QSpinBox *m_atiCNominal = nullptr;
    QTabWidget *m_tabs = nullptr;
    QWidget *m_rxToTxTab = nullptr;
    QLabel *m_rxToTxTxLabel = nullptr;
    std::array<QRadioButton *, 8> m_rxToTxTx{};
    std::array<QRadioButton *, 8> m_rxToTxRx{};
    TRxToTxLayout m_rxToTxLayout = TRxToTxLayout::None;
    // "ALP Channel" tab: the options of the channel setup byte and, per electrode, "Enable".
    QCheckBox *m_alpChannel = nullptr;
    QCheckBox *m_alpProxReverse = nullptr;
    QRadioButton *m_rxGroupB = nullptr;
    QRadioButton *m_rxGroupA = nullptr;
    QRadioButton *m_chargeSelf = nullptr;
    QRadioButton *m_chargeProjected = nullptr;
    std::array<QRadioButton *, GridRxCount> m_alpRxEnable{};
    std::array<QRadioButton *, GridRxCount> m_alpRxDisable{};
    std::array<QRadioButton *, GridTxCount> m_alpTxEnable{};
    std::array<QRadioButton *, GridTxCount> m_alpTxDisable{};
    bool m_syncing = false;
};
