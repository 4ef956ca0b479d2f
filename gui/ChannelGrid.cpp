/*
 * Draws the grid of Tx rows and Rx columns with the controls around it, and turns mouse, keyboard
 * and button input into calls on TChannelMatrix and TSettingsModel. The item model and the
 * delegate keep no cell data: they read text, selection, snap and disabled state from the matrix
 * at each request, and its cellsChanged signal makes them read again. The page widget writes
 * settings with SetField and takes them back through groupChanged into syncFromModel, so its
 * controls follow the settings model. Matrix mouse calls count columns and rows from 1, with 0 for
 * the header and -1 for outside, while model indexes and state arrays count from 0.
 */
#include "AccessibleCaption.h"
#include "ChannelGrid.h"

#include <QAbstractButton>

#include "SettingsModel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Colours of cells and headers. Those named Top and Bottom are pairs for GradientFill, which
// starts at the first and runs towards the second down the height of the cell.
const QColor HeaderText(46, 46, 46);
const QColor HeaderInside(192, 192, 192);
const QColor HeaderOutside(228, 228, 228);
const QColor CellActive(0, 255, 128);
const QColor CellDisabled(242, 242, 242);
const QColor SelectedTop(255, 222, 176);
const QColor SelectedBottom(255, 147, 0);
const QColor DisabledSelectedTop(168, 242, 255);
const QColor DisabledSelectedBottom(66, 226, 255);
const QColor SnapMarker(128, 128, 128);
const QColor Silver(192, 192, 192);
const QColor SelectedFrame(46, 46, 46);

// The index is the numeric value of TGridView: buildDisplayTab uses it as the button id and casts
// it back, so the order here must follow the enum. ViewMenuTexts has the same order with its own
// wording.
const char *const ViewTexts[5] = {"Show Channel Row/Col", "Show Channel Tx/Rx ", "Show Channel Thresholds",
                                  "Show Channel ATI C Values", "Show Channel Compensation"};
const char *const ViewMenuTexts[5] = {"Show Channel Row\\Column", "Show Channel Tx/Rx", "Show Channel Thresholds",
                                      "Show Channel ATI C Values", "Show Channel Compensation"};

// Keys that QTableView turns into a move of the current cell. keyPressEvent lets the base class
// make the move first and then brings the selection into line.
bool isNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- Model ----

TChannelGridModel::TChannelGridModel(TChannelMatrix &matrix, QObject *parent)
    : QAbstractTableModel(parent), m_matrix(matrix)
{
    // The model holds no copy of the cells, so one signal from the matrix is enough to have views
    // fetch text and descriptions again.
    connect(&m_matrix, &TChannelMatrix::cellsChanged, this, &TChannelGridModel::Refresh);
}

// A cell of a table has no children, so a valid parent must give 0; otherwise views and
// accessibility tools could descend into cells as if they were a tree.
int TChannelGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : GridTxCount;
}

int TChannelGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : GridRxCount;
}

// Builds the sentence for tool tips and screen readers, for example "Tx3 Rx1: 12, active,
// selected". It carries the state that the grid otherwise shows only by colour, and it keeps the
// text even where the cell itself draws none.
QString TChannelGridModel::CellDescription(int t, int r) const
{
    // The cell text is filled in last, because an earlier arg() would let a percent sign with a
    // digit inside it be taken for a place marker. Matrix arrays are indexed Tx first, then Rx.
    QString s = QStringLiteral("Tx%1 Rx%2: %3").arg(t).arg(r).arg(m_matrix.GridText()[t][r]);
    // The totals are tested before the channel's own disabled flag, so a cell with both is
    // described only as outside the totals.
    if (m_matrix.GridDisabled()[t][r])
        s += QStringLiteral(", outside the totals");
    else if (m_matrix.GridAcChDisabled()[t][r])
        s += QStringLiteral(", disabled");
    else
        s += QStringLiteral(", active");
    if (m_matrix.GridSelect()[t][r])
        s += QStringLiteral(", selected");
    if (m_matrix.GridSnap()[t][r])
        s += QStringLiteral(", snap");
    return s;
}

// Row is Tx and column is Rx. Roles not handled here return an empty variant, since colours and
// frames are the work of the delegate, not of the model.
QVariant TChannelGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int t = index.row(), r = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // An empty string makes the delegate skip drawing text. Only the drawn text is suppressed;
        // the accessible text and the tool tip below still describe the cell.
        if (!m_displayText || m_matrix.CellDisabled(t, r))
            return QString();
        return m_matrix.GridText()[t][r];
    case Qt::AccessibleTextRole:
        return CellDescription(t, r);
    case Qt::ToolTipRole:
        return CellDescription(t, r);
    default:
        return {};
    }
}

// The plain number counts from 0, as the pins do here. The accessible text adds Rx or Tx, because
// a bare number would not tell a listener whether a row or a column is meant.
QVariant TChannelGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole)
        return QString::number(section);
    if (role == Qt::AccessibleTextRole)
        return orientation == Qt::Horizontal ? QStringLiteral("Rx%1").arg(section) : QStringLiteral("Tx%1").arg(section);
    return {};
}

// Affects only the display role. The flag lives in the model, so Refresh is needed to make the
// view ask for the texts again.
void TChannelGridModel::SetDisplayText(bool on)
{
    m_displayText = on;
    Refresh();
}

// The flag changes no data role; the delegate reads it through ShowSnap() while painting, and
// Refresh causes that repaint.
void TChannelGridModel::SetShowSnap(bool on)
{
    m_showSnap = on;
    Refresh();
}

// Reports the whole table as changed without naming roles, which Qt takes as a change of any role.
// The corner indexes are inclusive, hence the minus 1.
void TChannelGridModel::Refresh()
{
    emit dataChanged(index(0, 0), index(GridTxCount - 1, GridRxCount - 1));
    emit headerDataChanged(Qt::Horizontal, 0, GridRxCount - 1);
    emit headerDataChanged(Qt::Vertical, 0, GridTxCount - 1);
}

// ---- Delegate ----

TChannelGridDelegate::TChannelGridDelegate(TChannelMatrix &matrix, TChannelGridModel &model, QObject *parent)
    : QStyledItemDelegate(parent), m_matrix(matrix), m_model(model)
{
}

// Paints the rectangle as one horizontal line per pixel row, each with its own colour. A height of
// 0 skips the loop, so the division by the height is never reached.
void TChannelGridDelegate::GradientFill(QPainter *p, const QRect &rect, const QColor &top, const QColor &bottom)
{
    const int h = rect.height();
    // Moves from a towards b by k parts of h. With green from 222 to 147 and a height of 25 each
    // row changes by -3, so row 0 gives 222 and row 24 gives 150: the last row stops one step
    // short of the end colour. The division is done in double, because integer division would lose
    // small steps.
    const auto step = [h](int a, int b, int k) { return a + int(std::ceil(double(b - a) / h * k)); };
    for (int k = 0; k < h; ++k) {
        const QColor c(step(top.red(), bottom.red(), k), step(top.green(), bottom.green(), k),
                       step(top.blue(), bottom.blue(), k));
        p->setPen(c);
        p->drawLine(rect.left(), rect.top() + k, rect.right(), rect.top() + k);
    }
}

// Paints one cell from the matrix: background, snap marker, frame, text, then the focus frame, so
// that later parts lie on top. It does not call the base class, so Qt adds no selection or hover
// drawing of its own.
void TChannelGridDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int t = index.row(), r = index.column();
    const QRect rc = option.rect;
    const bool selected = m_matrix.GridSelect()[t][r];
    p->save();
    QColor frame;
    bool content = true;
    // Disabled is decided before selected, so a disabled cell that is selected gets the blue
    // gradient and a silver frame instead of the orange gradient. It also loses the snap marker,
    // because content is cleared.
    if (m_matrix.CellDisabled(t, r)) {
        if (selected)
            GradientFill(p, rc, DisabledSelectedTop, DisabledSelectedBottom);
        else
            p->fillRect(rc, CellDisabled);
        frame = Silver;
        content = false;
    } else if (selected) {
        GradientFill(p, rc, SelectedTop, SelectedBottom);
        frame = SelectedFrame;
    } else {
        p->fillRect(rc, CellActive);
        frame = Qt::black;
    }
    // The rectangle is given by two inclusive corners, so the marker is 6 pixels wide at the right
    // edge. In a cell 22 pixels high it runs from 6 below the top to 6 above the bottom, which is
    // 10 pixels.
    if (content && m_model.ShowSnap() && m_matrix.GridSnap()[t][r])
        p->fillRect(QRect(QPoint(rc.right() - 8, rc.top() + 6), QPoint(rc.right() - 3, rc.bottom() - 6)), SnapMarker);
    p->setPen(frame);
    // A one pixel pen draws a rectangle one pixel wider and higher than its size, so the size is
    // reduced by 1 to keep the right and bottom lines inside the cell.
    p->drawRect(rc.adjusted(0, 0, -1, -1));
    // The text is taken through the model rather than from the matrix, so the Display Text switch
    // and the rule for disabled cells apply here as well.
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty()) {
        p->setPen(Qt::black);
        p->drawText(rc.adjusted(3, 3, -1, -1), Qt::AlignLeft | Qt::AlignTop, text);
    }
    // Where the keyboard is: a dotted frame inside the cell.
    if (option.state & QStyle::State_HasFocus) {
        p->setPen(QPen(Qt::black, 1, Qt::DotLine));
        p->drawRect(rc.adjusted(2, 2, -3, -3));
    }
    p->restore();
}

// ---- Header ----

TChannelGridHeader::TChannelGridHeader(Qt::Orientation o, TChannelMatrix &matrix, QWidget *parent)
    : QHeaderView(o, parent), m_matrix(matrix)
{
    // The grid sizes its cells itself when it is resized.
    setSectionResizeMode(QHeaderView::Fixed);
    // A header view created by hand is not clickable by default. Without this the sectionPressed
    // and sectionClicked signals, on which row and column selection rests, would not come.
    setSectionsClickable(true);
    setHighlightSections(false);
}

// Draws the section number on a background that tells whether the section lies within the totals.
// The limit is read from the matrix at each paint, so the view must repaint the headers when the
// matrix changes.
void TChannelGridHeader::paintSection(QPainter *p, const QRect &rect, int section) const
{
    const int total = orientation() == Qt::Horizontal ? m_matrix.TempMaxRx() : m_matrix.TempMaxTx();
    p->save();
    // section counts from 0 and total is a count: with a total of 4, sections 0 to 3 are inside
    // and section 4 is the first one outside.
    p->fillRect(rect, section + 1 > total ? HeaderOutside : HeaderInside);
    p->setPen(Qt::black);
    p->drawRect(rect.adjusted(0, 0, -1, -1));
    p->setPen(HeaderText);
    p->drawText(rect.adjusted(6, 4, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::number(section));
    p->restore();
}

// ---- View ----

TChannelGridView::TChannelGridView(TChannelMatrix &matrix, QWidget *parent) : QTableView(parent), m_matrix(matrix)
{
    setObjectName(QStringLiteral("ChannelGrid"));
    setAccessibleName(QStringLiteral("Channel grid"));
    // Both headers are replaced before their signals are connected further down; connections made
    // to the default headers would be lost with them.
    setHorizontalHeader(new TChannelGridHeader(Qt::Horizontal, matrix, this));
    setVerticalHeader(new TChannelGridHeader(Qt::Vertical, matrix, this));
    // The selection is kept in the matrix and painted by the delegate. Qt's own selection is
    // switched off so that there are not two; the current index still works and marks the keyboard
    // position.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab then leaves the grid for the next control instead of stepping from cell to cell, so
    // keyboard users are not held in it.
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    // The (disabled) corner button still shows to a screen reader: give it a name.
    for (QAbstractButton *corner : findChildren<QAbstractButton *>()) {
        if (qstrcmp(corner->metaObject()->className(), "QTableCornerButton") == 0)
            corner->setAccessibleName(QStringLiteral("Channel grid corner"));
    }
    setShowGrid(false);
    // The pixels the cell sizes leave over (one per column and row) are plain background.
    setFrameShape(QFrame::NoFrame);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Window));
    setPalette(pal);
    // Moves are reported with no button held too, which is why mouseMoveEvent passes the state of
    // the left button along with the cell.
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for 11 columns of 40 pixels and 16 rows of 22, with the header column and header row
    // counted in: 440 by 352.
    setMinimumSize(11 * 40, 16 * 22);
    // The style's own minimum section size could be larger than the share worked out in
    // resizeEvent, and the header would then override it and push cells out of view, where no
    // scroll bar can reach them.
    horizontalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setMinimumSectionSize(1);
    // One pair of handlers serves both headers. The orientation is captured by value, since the
    // loop variable is gone when a click arrives.
    for (QHeaderView *h : {horizontalHeader(), verticalHeader()}) {
        const Qt::Orientation o = h->orientation();
        connect(h, &QHeaderView::sectionPressed, this, [this, o](int s) { headerPressed(o, s); });
        connect(h, &QHeaderView::sectionClicked, this, [this, o](int s) { headerReleased(o, s); });
    }
    // The headers are repainted as well as the cells, because their colour depends on the totals
    // held by the matrix.
    connect(&m_matrix, &TChannelMatrix::cellsChanged, this, [this] {
        horizontalHeader()->viewport()->update();
        verticalHeader()->viewport()->update();
        viewport()->update();
    });
}

// Divides the widget evenly among the cells plus one header row and column. The sizes are set
// before the base class handles the event, and cellsResized comes last so that placeMappingCombos
// reads finished section positions.
void TChannelGridView::resizeEvent(QResizeEvent *e)
{
    // Header column and row take the same share as the cells.
    const int w = ColumnWidthFor(width()), h = RowHeightFor(height());
    verticalHeader()->setFixedWidth(w);
    horizontalHeader()->setFixedHeight(h);
    horizontalHeader()->setDefaultSectionSize(w);
    verticalHeader()->setDefaultSectionSize(h);
    for (int r = 0; r < GridRxCount; ++r)
        horizontalHeader()->resizeSection(r, w);
    for (int t = 0; t < GridTxCount; ++t)
        verticalHeader()->resizeSection(t, h);
    QTableView::resizeEvent(e);
    emit cellsResized();
}

// Converts a position to matrix coordinates, x for the Rx column and y for the Tx row. Model
// column 0, row 3 gives (1, 4); a point that hits no cell gives (-1, -1).
QPoint TChannelGridView::gridCell(const QPoint &viewportPos) const
{
    const QModelIndex i = indexAt(viewportPos);
    if (!i.isValid())
        return {-1, -1};
    return {i.column() + 1, i.row() + 1};
}

// Passes a header press on as a press at row 0 or column 0: the header of Rx3 becomes (4, 0) and
// that of Tx3 becomes (0, 4).
void TChannelGridView::headerPressed(Qt::Orientation o, int section)
{
    // The header signals carry no mouse event, so the Ctrl state is taken from the application.
    const bool ctrl = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    if (o == Qt::Horizontal)
        m_matrix.MouseDown(section + 1, 0, ctrl, false);
    else
        m_matrix.MouseDown(0, section + 1, ctrl, false);
}

// Completes the press sent by headerPressed, with the same coordinates. The matrix expects a
// MouseUp after a MouseDown from the cells too.
void TChannelGridView::headerReleased(Qt::Orientation o, int section)
{
    const bool ctrl = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    if (o == Qt::Horizontal)
        m_matrix.MouseUp(section + 1, 0, ctrl);
    else
        m_matrix.MouseUp(0, section + 1, ctrl);
}

// Hands the press to the matrix and leaves out the base class, so Qt's own press handling does not
// act on the cell as well. Presses outside the cells are passed on too, as (-1, -1).
void TChannelGridView::mousePressEvent(QMouseEvent *e)
{
    setFocus(Qt::MouseFocusReason);
    const QPoint c = gridCell(e->position().toPoint());
    // Only a left press on a real cell moves the keyboard position, so a right click for the menu
    // leaves it where it was. The index counts from 0 again, hence the minus 1.
    if (c.x() > 0 && e->button() == Qt::LeftButton)
        setCurrentIndex(model()->index(c.y() - 1, c.x() - 1));
    m_matrix.MouseDown(c.x(), c.y(), e->modifiers() & Qt::ControlModifier, e->button() == Qt::RightButton);
    e->accept();
}

// Passes each move on, with the left button state that tells a drag from plain hovering. buttons()
// is needed here, since button() names no button in a move event.
void TChannelGridView::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint c = gridCell(e->position().toPoint());
    m_matrix.MouseMove(c.x(), c.y(), e->modifiers() & Qt::ControlModifier, e->buttons() & Qt::LeftButton);
    e->accept();
}

void TChannelGridView::mouseReleaseEvent(QMouseEvent *e)
{
    const QPoint c = gridCell(e->position().toPoint());
    // MouseUp stands first in the condition so that it runs even when no menu is set. Its result
    // decides whether the menu opens, at the screen position of the mouse.
    if (m_matrix.MouseUp(c.x(), c.y(), e->modifiers() & Qt::ControlModifier) && m_menu)
        m_menu->popup(e->globalPosition().toPoint());
    e->accept();
}

void TChannelGridView::contextMenuEvent(QContextMenuEvent *e)
{
    // The mouse opens the menu on release of the right button; here only the keyboard.
    if (e->reason() != QContextMenuEvent::Keyboard || !m_menu || m_matrix.TotalSelect()) {
        e->accept();
        return;
    }
    // Without a current cell the menu opens over the first cell. The centre of the cell is in
    // viewport coordinates and must be mapped to the screen for popup().
    const QModelIndex i = currentIndex().isValid() ? currentIndex() : model()->index(0, 0);
    m_menu->popup(viewport()->mapToGlobal(visualRect(i).center()));
    e->accept();
}

// Handles keys in a fixed order: navigation, Space, then text for an editable view; what is left
// goes to the base class. Keyboard selection is expressed as the same MouseDown, MouseMove and
// MouseUp calls that the mouse makes, so the matrix has one set of selection rules.
void TChannelGridView::keyPressEvent(QKeyEvent *e)
{
    // The keypad flag is dropped so that arrows and digits on the numeric pad are not treated as
    // keys with a modifier.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (isNavigationKey(e->key())) {
        const QModelIndex before = currentIndex();
        // The base class works out the target, including page and end moves. Comparing the index
        // before and after shows whether it moved; at the border of the grid it does not, and the
        // selection stays as it is.
        QTableView::keyPressEvent(e);
        const QModelIndex now = currentIndex();
        // With Ctrl held only the keyboard position moves. Together with Space this lets separate
        // cells be picked without a mouse.
        if (!now.isValid() || now == before || (mods & Qt::ControlModifier))
            return;
        const int col = now.column() + 1, row = now.row() + 1;
        // Shift extends from the anchor, as a drag does; otherwise the cell alone is selected.
        if (mods & Qt::ShiftModifier)
            m_matrix.MouseMove(col, row, false, true);
        else
            m_matrix.MouseDown(col, row, false, false);
        m_matrix.MouseUp(col, row, false);
        return;
    }
    if (e->key() == Qt::Key_Space && !(mods & ~Qt::ControlModifier)) {
        const QModelIndex i = currentIndex();
        if (i.isValid()) {
            // Adds or removes the cell, as a Ctrl click does.
            m_matrix.MouseDown(i.column() + 1, i.row() + 1, true, false);
            m_matrix.MouseUp(i.column() + 1, i.row() + 1, true);
        }
        e->accept();
        return;
    }
    // Shift is allowed, since it may be needed to type a character, while combinations with Ctrl,
    // Alt or Meta are left for shortcuts. Plain Space never gets here because it was taken above.
    if (m_matrix.ViewEditable() && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        if (e->key() == Qt::Key_Backspace) {
            m_matrix.ProcessKeyPress(TChannelMatrix::Backspace);
            e->accept();
            return;
        }
        if (e->key() == Qt::Key_Delete) {
            e->accept(); // taken on release
            return;
        }
        // Enter, Tab and Escape also carry a one character text, but not a printable one, so they
        // pass on to the base class.
        const QString text = e->text();
        if (text.size() == 1 && text[0].isPrint()) {
            m_matrix.ProcessKeyPress(text[0]);
            e->accept();
            return;
        }
    }
    QTableView::keyPressEvent(e);
}

// Delete edits like Backspace, but on release. keyPressEvent only accepts the press in an editable
// view, so the two methods must be changed together.
void TChannelGridView::keyReleaseEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Delete && m_matrix.ViewEditable()) {
        m_matrix.ProcessKeyPress(TChannelMatrix::Backspace);
        e->accept();
        return;
    }
    QTableView::keyReleaseEvent(e);
}

// ---- Page widget ----

TChannelGridWidget::TChannelGridWidget(TSettingsModel &model, TChannelMatrix &matrix, QWidget *parent)
    : QWidget(parent), m_model(model), m_matrix(matrix)
{
    setObjectName(QStringLiteral("ChannelGridWidget"));
    m_gridModel = new TChannelGridModel(matrix, this);
    m_view = new TChannelGridView(matrix, this);
    m_view->setModel(m_gridModel);
    m_view->setItemDelegate(new TChannelGridDelegate(matrix, *m_gridModel, m_view));
    m_view->installEventFilter(this);
    // The drop-downs lie in strips outside the view and follow its sections by hand, so they are
    // placed again once the new section sizes are set.
    connect(m_view, &TChannelGridView::cellsResized, this, &TChannelGridWidget::placeMappingCombos);

    // The strips have no layout, because the drop-downs get their geometry from
    // placeMappingCombos. They therefore need a fixed height or width here, or the page layout
    // would have no size to give them.
    m_rxStrip = new QWidget(this);
    m_rxStrip->setObjectName(QStringLiteral("RxMappingStrip"));
    m_rxStrip->setFixedHeight(26);
    m_txStrip = new QWidget(this);
    m_txStrip->setObjectName(QStringLiteral("TxMappingStrip"));
    m_txStrip->setFixedWidth(52);
    m_rxStrip->installEventFilter(this);
    m_txStrip->installEventFilter(this);
    for (int r = 0; r < GridRxCount; ++r) {
        auto *c = new QComboBox(m_rxStrip);
        c->setObjectName(QStringLiteral("GridRxCombo%1").arg(r));
        Widgets::SetComboCaption(c, QStringLiteral("Rx pin of column %1").arg(r));
        for (int i = 0; i < GridRxCount; ++i)
            c->addItem(QString::number(i));
        // activated comes only from a choice by the user, not from setCurrentIndex, so
        // syncFromModel can set these drop-downs without writing the mapping back.
        connect(c, &QComboBox::activated, this, [this, r](int i) { m_matrix.SetRxMapping(r, i); });
        m_rxCombos[r] = c;
    }
    for (int t = 0; t < GridTxCount; ++t) {
        auto *c = new QComboBox(m_txStrip);
        c->setObjectName(QStringLiteral("GridTxCombo%1").arg(t));
        Widgets::SetComboCaption(c, QStringLiteral("Tx pin of row %1").arg(t));
        for (int i = 0; i < GridTxCount; ++i)
            c->addItem(QString::number(i));
        connect(c, &QComboBox::activated, this, [this, t](int i) { m_matrix.SetTxMapping(t, i); });
        m_txCombos[t] = c;
    }

    auto *rxLabel = new QLabel(QStringLiteral("RX"), this);
    rxLabel->setAlignment(Qt::AlignCenter);
    auto *txLabel = new QLabel(QStringLiteral("TX"), this);
    txLabel->setAlignment(Qt::AlignCenter);

    buildMenu();
    m_view->SetContextMenu(m_menu);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("ChannelTabs"));
    m_tabs->addTab(buildTrackpadTab(), QStringLiteral("Trackpad"));
    m_tabs->addTab(buildAtiTab(), QStringLiteral("ATI Values"));
    m_tabs->addTab(buildThresholdsTab(), QStringLiteral("Touch Thresholds"));
    m_tabs->addTab(buildSnapTab(), QStringLiteral("Snap"));
    m_tabs->addTab(buildAlpTab(), QStringLiteral("ALP Channel"));
    m_tabs->addTab(buildDisplayTab(), QStringLiteral("Display"));
    m_rxToTxTab = buildRxToTxTab();
    // The tab has just been built and is not among the tabs, so this only records the layout and
    // returns before the sync, which the constructor makes at its end.
    SetRxToTxLayout(TRxToTxLayout::None);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    grid->addWidget(rxLabel, 0, 2);
    grid->addWidget(m_rxStrip, 1, 2);
    grid->addWidget(txLabel, 2, 0);
    grid->addWidget(m_txStrip, 2, 1);
    // The view shares its column with the Rx strip and its row with the Tx strip, and only this
    // cell stretches. This keeps the strips alongside the grid at any window size.
    grid->addWidget(m_view, 2, 2);
    grid->addWidget(m_tabs, 3, 0, 1, 3);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(2, 1);

    setTabOrder(m_view, m_tabs);

    // Edits made here come back by this path too, so the controls show what the model holds after
    // an edit and not merely what was clicked.
    connect(&m_model, &TSettingsModel::groupChanged, this, [this](TSettingsGroup g) {
        if (g == TSettingsGroup::Ch || g == TSettingsGroup::AtiC)
            syncFromModel();
    });
    connect(&m_matrix, &TChannelMatrix::viewChanged, this, &TChannelGridWidget::syncViewChoice);
    connect(&m_matrix, &TChannelMatrix::totalSelectChanged, this, [this](bool on) {
        const QSignalBlocker b(m_manualSelection);
        m_manualSelection->setChecked(on);
    });
    // The signals report only later changes, so the present settings and the present view are
    // fetched once by hand.
    syncFromModel();
    syncViewChoice(m_matrix.View());
}

// Places the drop-downs again when the view or a strip moves, resizes or appears, and lets the
// event continue. A filter runs before the widget's own handler, so on a resize of the view the
// sections still have their old sizes; cellsResized covers that case.
bool TChannelGridWidget::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    if (t == QEvent::Resize || t == QEvent::Show || t == QEvent::Move || t == QEvent::LayoutRequest)
        placeMappingCombos();
    return QWidget::eventFilter(watched, event);
}

void TChannelGridWidget::placeMappingCombos()
{
    // Each drop-down stands over its column / beside its row of the grid.
    QHeaderView *hh = m_view->horizontalHeader();
    QHeaderView *vh = m_view->verticalHeader();
    // The viewport starts right of and below the headers, so its origin, not that of the view, is
    // the zero point of section positions.
    const QPoint origin = m_view->viewport()->mapTo(this, QPoint(0, 0));
    for (int r = 0; r < GridRxCount; ++r) {
        // Turns a section position into strip coordinates. With the viewport at 100, the column at
        // 80 and the strip at 56, x is 124; the drop-down starts at 125 and a 40 pixel column
        // gives it a width of 38.
        const int x = origin.x() + hh->sectionViewportPosition(r) - m_rxStrip->x();
        m_rxCombos[r]->setGeometry(x + 1, 0, hh->sectionSize(r) - 2, m_rxStrip->height());
    }
    for (int t = 0; t < GridTxCount; ++t) {
        const int y = origin.y() + vh->sectionViewportPosition(t) - m_txStrip->y();
        // The height is capped at 26 and the drop-down centred in its row. A row of 40 gives a
        // height of 26 with 7 pixels above; a row of 22 gives 20 with 1 above.
        const int h = std::min(vh->sectionSize(t) - 2, 26);
        m_txCombos[t]->setGeometry(0, y + (vh->sectionSize(t) - h) / 2, m_txStrip->width(), h);
    }
}

QWidget *TChannelGridWidget::buildTrackpadTab()
{
    auto *w = new QWidget;
    auto *totals = new QGroupBox(QStringLiteral("Total Number of Channels"), w);
    auto *tl = new QHBoxLayout(totals);
    m_totalRx = new QComboBox(totals);
    m_totalRx->setObjectName(QStringLiteral("RxChannelsComboBox"));
    m_totalTx = new QComboBox(totals);
    m_totalTx->setObjectName(QStringLiteral("TxChannelsComboBox"));
    Widgets::SetComboCaption(m_totalRx, QStringLiteral("Total Rx channels"));
    Widgets::SetComboCaption(m_totalTx, QStringLiteral("Total Tx channels"));
    // The lists start at 1, so a total is the list index plus 1, both in the handler below and in
    // syncFromModel.
    for (int i = 1; i <= GridRxCount; ++i)
        m_totalRx->addItem(QString::number(i));
    for (int i = 1; i <= GridTxCount; ++i)
        m_totalTx->addItem(QString::number(i));
    auto *rxL = new QLabel(QStringLiteral("Rx:"), totals);
    rxL->setBuddy(m_totalRx);
    auto *txL = new QLabel(QStringLiteral("Tx:"), totals);
    txL->setBuddy(m_totalTx);
    tl->addWidget(rxL);
    tl->addWidget(m_totalRx);
    tl->addWidget(txL);
    tl->addWidget(m_totalTx);
    // Both totals are sent together, Tx first and then Rx, whichever drop-down was used. Indexes 4
    // for Tx and 2 for Rx give totals of 5 and 3.
    const auto totalsChanged = [this] { m_matrix.SetTotals(m_totalTx->currentIndex() + 1, m_totalRx->currentIndex() + 1); };
    connect(m_totalRx, &QComboBox::activated, this, totalsChanged);
    connect(m_totalTx, &QComboBox::activated, this, totalsChanged);

    m_manualSelection = new QPushButton(QStringLiteral("Manua&l Selection"), w);
    m_manualSelection->setObjectName(QStringLiteral("ManualSelectionButton"));
    m_manualSelection->setCheckable(true);
    // The button flips its own check mark when clicked, but the matrix decides: totalSelectChanged
    // sets the mark from the actual mode, with signals blocked.
    connect(m_manualSelection, &QPushButton::clicked, this, [this] { m_matrix.ToggleTotalSelect(); });

    auto *flipRx = new QPushButton(QStringLiteral("Fli&p Rx Mapping"), w);
    flipRx->setObjectName(QStringLiteral("FlipRxMappingButton"));
    connect(flipRx, &QPushButton::clicked, this, [this] { m_matrix.FlipRxMapping(); });
    auto *flipTx = new QPushButton(QStringLiteral("Flip Tx Mapping"), w);
    flipTx->setObjectName(QStringLiteral("FlipTxMappingButton"));
    connect(flipTx, &QPushButton::clicked, this, [this] { m_matrix.FlipTxMapping(); });

    auto *l = new QGridLayout(w);
    l->addWidget(totals, 0, 0);
    l->addWidget(m_manualSelection, 0, 1);
    l->addWidget(flipRx, 0, 2);
    l->addWidget(flipTx, 0, 3);
    l->addWidget(new QLabel(QStringLiteral("* Note : Right click on the channel grid above for additional options"), w),
                 1, 0, 1, 4);
    return w;
}

QWidget *TChannelGridWidget::buildDisplayTab()
{
    auto *w = new QWidget;
    auto *l = new QGridLayout(w);
    auto *group = new QButtonGroup(w);
    for (int i = 0; i < 5; ++i) {
        auto *b = new QRadioButton(QString::fromLatin1(ViewTexts[i]), w);
        b->setObjectName(QStringLiteral("ViewRadio%1").arg(i));
        group->addButton(b, i);
        // Fills columns of three: ids 0 to 2 stand in the first column and 3 and 4 in the second,
        // which leaves the third column free for the check boxes.
        l->addWidget(b, i % 3, i / 3);
        m_viewRadios[size_t(i)] = b;
    }
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { ShowGridView(TGridView(id)); });
    m_displayTextCheck = new QCheckBox(QStringLiteral("Display Text"), w);
    m_displayTextCheck->setObjectName(QStringLiteral("DisplayTextCheck"));
    // Checked before the connection is made, so the starting state does not call setDisplayText
    // during construction.
    m_displayTextCheck->setChecked(true);
    connect(m_displayTextCheck, &QCheckBox::toggled, this, &TChannelGridWidget::setDisplayText);
    m_showSnapCheck = new QCheckBox(QStringLiteral("Show Snap Channels"), w);
    m_showSnapCheck->setObjectName(QStringLiteral("ShowSnapCheck"));
    m_showSnapCheck->setChecked(true);
    connect(m_showSnapCheck, &QCheckBox::toggled, this, &TChannelGridWidget::setShowSnap);
    m_showSelectedCheck = new QCheckBox(QStringLiteral("Show Selected Channels"), w);
    m_showSelectedCheck->setObjectName(QStringLiteral("ShowSelectedCheck"));
    m_showSelectedCheck->setChecked(true);
    connect(m_showSelectedCheck, &QCheckBox::toggled, this, &TChannelGridWidget::showSelectedChannelsChanged);
    l->addWidget(m_displayTextCheck, 0, 2);
    l->addWidget(m_showSnapCheck, 1, 2);
    l->addWidget(m_showSelectedCheck, 2, 2);
    return w;
}

QWidget *TChannelGridWidget::buildAtiTab()
{
    auto *w = new QWidget;
    auto *l = new QGridLayout(w);
    // Makes a button that emits the given signal of this widget; the member pointer lets one
    // handler serve the three read requests. The reading itself is left to whoever is connected.
    // clearFirst drops the grid selection before the request goes out, which the ALP button does
    // not do.
    const auto button = [this, w](const QString &text, const QString &name, void (TChannelGridWidget::*sig)(),
                                  bool clearFirst) {
        auto *b = new QPushButton(text, w);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this, [this, sig, clearFirst] {
            if (clearFirst)
                m_matrix.ClearSelection();
            emit(this->*sig)();
        });
        return b;
    };
    l->addWidget(button(QStringLiteral("Read ATI Com&pensation"), QStringLiteral("ReadCompButton"),
                        &TChannelGridWidget::readCompensationRequested, true),
                 0, 0);
    l->addWidget(button(QStringLiteral("Read A&LP ATI Compensation"), QStringLiteral("ReadALPCompButton"),
                        &TChannelGridWidget::readAlpCompensationRequested, false),
                 1, 0);
    l->addWidget(button(QStringLiteral("Read ATI C"), QStringLiteral("ReadAtiCButton"),
                        &TChannelGridWidget::readAtiCRequested, true),
                 2, 0);
    m_atiCNominal = new QSpinBox(w);
    m_atiCNominal->setObjectName(QStringLiteral("AtiCNominalSpin"));
    m_atiCNominal->setRange(0, 31);
    auto *nl = new QLabel(QStringLiteral("ATI C (nominal)"), w);
    nl->setBuddy(m_atiCNominal);
    // valueChanged also fires when syncFromModel sets the value, so m_syncing has to keep that
    // from being written back as an edit.
    connect(m_atiCNominal, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_syncing)
            m_model.SetField(u"AtiC.Global", v);
    });
    l->addWidget(nl, 0, 1);
    l->addWidget(m_atiCNominal, 0, 2);
    l->addWidget(new QLabel(QStringLiteral("* All read values are displayed in the Channels Grid above"), w), 1, 1, 1, 2);
    l->addWidget(new QLabel(QStringLiteral("* Edit individual ATI C values and Compensation in the Channels Grid above"), w),
                 2, 1, 1, 2);
    return w;
}

QWidget *TChannelGridWidget::buildThresholdsTab()
{
    auto *w = new QWidget;
    auto *l = new QVBoxLayout(w);
    auto *b = new QPushButton(QStringLiteral("Read Touch Thresholds"), w);
    b->setObjectName(QStringLiteral("ReadTThrButton"));
    connect(b, &QPushButton::clicked, this, [this] {
        // The selection is dropped before the request is sent, so the read does not begin with
        // cells still selected.
        m_matrix.ClearSelection();
        emit readThresholdsRequested();
    });
    l->addWidget(b, 0, Qt::AlignLeft);
    l->addWidget(new QLabel(QStringLiteral("* Edit individual Touch Thresholds in the Channels Grid above"), w));
    l->addStretch();
    return w;
}

QWidget *TChannelGridWidget::buildSnapTab()
{
    auto *w = new QWidget;
    auto *l = new QVBoxLayout(w);
    auto *hint = new QLabel(QStringLiteral("When you have selected the channels that you want to enable 'Snap', right "
                                           "click on the channel grid above for the Snap options."),
                            w);
    hint->setWordWrap(true);
    l->addWidget(hint);
    l->addStretch();
    return w;
}

QWidget *TChannelGridWidget::buildRxToTxTab()
{
    // Kept as a hidden child until a controller with Rx-to-Tx pins puts it among the tabs.
    auto *w = new QWidget(this);
    w->hide();
    w->setObjectName(QStringLiteral("RxToTxTab"));
    auto *l = new QGridLayout(w);
    m_rxToTxTxLabel = new QLabel(w);
    m_rxToTxTxLabel->setObjectName(QStringLiteral("RxToTxTxLabel"));
    l->addWidget(m_rxToTxTxLabel, 0, 0, 1, 8);
    for (int col = 0; col < 8; ++col) {
        const int bit = 7 - col; // Rx7 on the left
        auto *g = new QWidget(w);
        g->setObjectName(QStringLiteral("RxTxBit%1RadioGroup").arg(bit));
        auto *gl = new QVBoxLayout(g);
        gl->setContentsMargins(0, 0, 0, 0);
        auto *tx = new QRadioButton(QStringLiteral("Tx"), g);
        auto *rx = new QRadioButton(QStringLiteral("Rx"), g);
        tx->setAccessibleName(QStringLiteral("Rx%1 works as Tx").arg(bit));
        rx->setAccessibleName(QStringLiteral("Rx%1 stays Rx").arg(bit));
        // Each pin has its own button group, so the choice for one pin does not clear that of
        // another. The ids are not used; rxToTxClicked looks at the buttons themselves.
        auto *bg = new QButtonGroup(g);
        bg->addButton(tx, 0);
        bg->addButton(rx, 1);
        gl->addWidget(tx);
        gl->addWidget(rx);
        connect(bg, &QButtonGroup::idClicked, this, [this] { rxToTxClicked(); });
        // Stored by bit, not by column: the leftmost pair goes to index 7. The click handler and
        // syncFromModel can then use the index directly as a bit number.
        m_rxToTxTx[size_t(bit)] = tx;
        m_rxToTxRx[size_t(bit)] = rx;
        l->addWidget(g, 1, col);
    }
    l->addWidget(new QLabel(QStringLiteral("Rx7    Rx6    Rx5    Rx4    Rx3   Rx2    Rx1   Rx0"), w), 2, 0, 1, 8);
    return w;
}

QWidget *TChannelGridWidget::buildAlpTab()
{
    // Scrolls rather than widening the page: the electrode rows need the room of 25 columns.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("AlpChannelTab"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *w = new QWidget(scroll);
    scroll->setWidget(w);
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(4, 4, 4, 4);
    l->setSpacing(2);

    auto *options = new QGroupBox(QStringLiteral("Options"), w);
    auto *ol = new QHBoxLayout(options);
    ol->setContentsMargins(6, 2, 6, 2);
    m_alpChannel = new QCheckBox(QStringLiteral("ALP Channel"), options);
    m_alpChannel->setObjectName(QStringLiteral("Ch.ALPChannel"));
    m_alpProxReverse = new QCheckBox(QStringLiteral("ALP Prox Reverse Sensing"), options);
    m_alpProxReverse->setObjectName(QStringLiteral("Ch.ALPProxReverse"));
    ol->addWidget(m_alpChannel);
    ol->addWidget(m_alpProxReverse);
    // A two-item choice; the second item sets the bit.
    const auto choice = [this, options, ol](const QString &caption, const QString &name, const QString &clear,
                                            const QString &set, QRadioButton *&clearButton, QRadioButton *&setButton) {
        // Each choice gets its own group box, because radio buttons exclude one another among
        // those with the same parent. The two buttons are handed back through the reference
        // parameters for later reading and syncing.
        auto *g = new QGroupBox(caption, options);
        g->setObjectName(name);
        auto *gl = new QHBoxLayout(g);
        gl->setContentsMargins(6, 0, 6, 0);
        clearButton = new QRadioButton(clear, g);
        setButton = new QRadioButton(set, g);
        clearButton->setAccessibleName(caption + QLatin1Char(' ') + clear);
        setButton->setAccessibleName(caption + QLatin1Char(' ') + set);
        gl->addWidget(clearButton);
        gl->addWidget(setButton);
        ol->addWidget(g);
        // Both buttons are connected to clicked, which setChecked does not emit, so filling them
        // from the model does not count as an edit.
        connect(setButton, &QRadioButton::clicked, this, &TChannelGridWidget::alpOptionClicked);
        connect(clearButton, &QRadioButton::clicked, this, &TChannelGridWidget::alpOptionClicked);
    };
    choice(QStringLiteral("Rx Group"), QStringLiteral("Ch.RxGroupB"), QStringLiteral("RxA"), QStringLiteral("RxB"),
           m_rxGroupA, m_rxGroupB);
    choice(QStringLiteral("Charge Type"), QStringLiteral("Ch.ChargeTypeSelf"), QStringLiteral("Projected"),
           QStringLiteral("Self"), m_chargeProjected, m_chargeSelf);
    ol->addStretch();
    connect(m_alpChannel, &QCheckBox::clicked, this, &TChannelGridWidget::alpOptionClicked);
    connect(m_alpProxReverse, &QCheckBox::clicked, this, &TChannelGridWidget::alpOptionClicked);
    l->addWidget(options);

    auto *select = new QGroupBox(QStringLiteral("Rx/Tx Select"), w);
    auto *sl = new QHBoxLayout(select);
    sl->setContentsMargins(6, 2, 6, 2);
    // One Enable/Disable pair per electrode, the highest on the left, its number below.
    const auto row = [this, select, sl](const QString &caption, const QString &kind, int count, bool rowLabels,
                                        QRadioButton **enable, QRadioButton **disable) {
        auto *g = new QGroupBox(caption, select);
        auto *gl = new QGridLayout(g);
        gl->setContentsMargins(4, 0, 4, 0);
        gl->setHorizontalSpacing(2);
        gl->setVerticalSpacing(0);
        if (rowLabels) {
            gl->addWidget(new QLabel(QStringLiteral("Enable"), g), 0, 0);
            gl->addWidget(new QLabel(QStringLiteral("Disable"), g), 1, 0);
        }
        for (int col = 0; col < count; ++col) {
            // With 10 electrodes column 0 holds bit 9 and column 9 holds bit 0. The enable and
            // disable arrays are filled by bit and must have room for count entries.
            const int bit = count - 1 - col;
            auto *pair = new QWidget(g);
            pair->setObjectName(QStringLiteral("%1Bit%2RadioGroup").arg(kind).arg(bit));
            auto *pl = new QVBoxLayout(pair);
            pl->setContentsMargins(0, 0, 0, 0);
            pl->setSpacing(0);
            auto *on = new QRadioButton(pair);
            auto *off = new QRadioButton(pair);
            on->setAccessibleName(QStringLiteral("%1%2 enabled for the ALP channel").arg(kind).arg(bit));
            off->setAccessibleName(QStringLiteral("%1%2 disabled for the ALP channel").arg(kind).arg(bit));
            auto *bg = new QButtonGroup(pair);
            bg->addButton(on, 0);
            bg->addButton(off, 1);
            pl->addWidget(on);
            pl->addWidget(off);
            connect(bg, &QButtonGroup::idClicked, this, [this] { alpSelectClicked(); });
            enable[bit] = on;
            disable[bit] = off;
            // The pair spans both label rows so that its buttons line up with Enable and Disable.
            // Grid column 0 is kept for those labels, also in the group that has none.
            gl->addWidget(pair, 0, 1 + col, 2, 1, Qt::AlignHCenter);
            gl->addWidget(new QLabel(QString::number(bit), g), 2, 1 + col, Qt::AlignHCenter);
        }
        sl->addWidget(g);
    };
    row(QStringLiteral("Enabled Rxs"), QStringLiteral("Rx"), GridRxCount, true, m_alpRxEnable.data(), m_alpRxDisable.data());
    row(QStringLiteral("Enabled Txs"), QStringLiteral("Tx"), GridTxCount, false, m_alpTxEnable.data(),
        m_alpTxDisable.data());
    sl->addStretch();
    l->addWidget(select);
    l->addStretch();
    return scroll;
}

// Writes the four ALP options together after a click on one of them. The three stream fields are
// cleared first if the ALP channel is off; turning it on again does not restore them.
void TChannelGridWidget::alpOptionClicked()
{
    if (m_syncing)
        return;
    const bool alp = m_alpChannel->isChecked();
    // Without the ALP channel its three streams have nothing to carry.
    if (!alp) {
        for (const char16_t *f : {u"Stream.ALPCounts", u"Stream.ALPLTA", u"Stream.ALPProxStatus"})
            m_model.SetField(f, 0);
    }
    // The remaining options are read before the first Ch edit. That edit can run syncFromModel,
    // which would put a freshly clicked RxB back to RxA before it was read, and the click would be
    // lost.
    const bool reverse = m_alpProxReverse->isChecked();
    const bool groupB = m_rxGroupB->isChecked();
    const bool self = m_chargeSelf->isChecked();
    m_model.SetField(u"Ch.ALPChannel", alp);
    m_model.SetField(u"Ch.ALPProxReverse", reverse);
    m_model.SetField(u"Ch.RxGroupB", groupB);
    m_model.SetField(u"Ch.ChargeTypeSelf", self);
}

// Collects the Enable buttons into one bit mask for Rx and one for Tx. With only Rx0 and Rx3
// enabled the Rx mask is 1 + 8 = 9.
void TChannelGridWidget::alpSelectClicked()
{
    if (m_syncing)
        return;
    int rx = 0, tx = 0;
    for (int r = 0; r < GridRxCount; ++r)
        rx |= m_alpRxEnable[size_t(r)]->isChecked() ? 1 << r : 0;
    for (int t = 0; t < GridTxCount; ++t)
        tx |= m_alpTxEnable[size_t(t)]->isChecked() ? 1 << t : 0;
    // Both read before either edit: the model's change signal shows the model in the radios.
    m_model.SetField(u"Ch.PMRxSelect", rx);
    m_model.SetField(u"Ch.PMTxSelect", tx);
}

void TChannelGridWidget::rxToTxClicked()
{
    if (m_syncing)
        return;
    // Starts from the stored byte rather than 0, so bits whose buttons are disabled keep their
    // value. With 0x01 stored and bits 0 and 1 disabled, setting Rx2 to Tx gives 0x05.
    int byte = m_model.FChValues()[32];
    for (int i = 0; i < 8; ++i) {
        if (!m_rxToTxTx[size_t(i)]->isEnabled())
            continue;
        byte = m_rxToTxTx[size_t(i)]->isChecked() ? (byte | (1 << i)) : (byte & ~(1 << i));
    }
    m_model.SetField(u"Ch.RxToTx", byte);
}

// Shows, relabels or removes the Rx-to-Tx tab. It can be called repeatedly: the tab is added only
// if it is not there, and removed only if it is.
void TChannelGridWidget::SetRxToTxLayout(TRxToTxLayout layout)
{
    m_rxToTxLayout = layout;
    const int at = m_tabs->indexOf(m_rxToTxTab);
    if (layout == TRxToTxLayout::None) {
        if (at >= 0) {
            // removeTab does not delete the page, so the same widget and its buttons can be added
            // again later. It is hidden so that it does not remain visible outside the tabs.
            m_tabs->removeTab(at);
            m_rxToTxTab->hide();
        }
        return;
    }
    if (at < 0)
        m_tabs->addTab(m_rxToTxTab, QStringLiteral("RX To TX"));
    const bool tpx722 = layout == TRxToTxLayout::Tx9To14;
    m_rxToTxTxLabel->setText(tpx722 ? QStringLiteral("Tx9    Tx10  Tx11  Tx12  Tx13  Tx14     -       -")
                                    : QStringLiteral(" Tx2    Tx3    Tx4    Tx5    Tx6    Tx7    Tx8    Tx9"));
    // In the Tx9To14 layout the columns for Rx1 and Rx0 have no Tx, shown by the dashes in the
    // label. Disabling their buttons also makes rxToTxClicked leave those two bits alone.
    for (int i = 0; i < 2; ++i) {
        m_rxToTxTx[size_t(i)]->setEnabled(!tpx722);
        m_rxToTxRx[size_t(i)]->setEnabled(!tpx722);
    }
    syncFromModel();
}

bool TChannelGridWidget::ShowSelectedChannels() const
{
    return m_showSelectedCheck->isChecked();
}

void TChannelGridWidget::buildMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("ChannelGridMenu"));
    // Creates an entry whose object name stays fixed whatever its visible text. fn is a template
    // parameter because each lambda has its own type.
    const auto item = [this](const QString &text, const QString &name, auto fn) {
        QAction *a = m_menu->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    // The argument chooses what is changed: false for the channels themselves, true for their snap
    // setting, as the two entries after the separator use it.
    item(QStringLiteral("Enable Selected Channels"), QStringLiteral("EnableChannelsItem"),
         [this] { m_matrix.EnableChannels(false); });
    item(QStringLiteral("Disable Selected Channels"), QStringLiteral("DisableChannelsItem"),
         [this] { m_matrix.DisableChannels(false); });
    m_menu->addSeparator();
    item(QStringLiteral("Enable Snap On Selected Channels"), QStringLiteral("EnableSnapItem"),
         [this] { m_matrix.EnableChannels(true); });
    item(QStringLiteral("Disable Snap On Selected Channels"), QStringLiteral("DisableSnapItem"),
         [this] { m_matrix.DisableChannels(true); });
    m_menu->addSeparator();
    item(QStringLiteral("Invert Selection"), QStringLiteral("InvertSelectionItem"), [this] { m_matrix.InvertSelection(); });
    QMenu *display = m_menu->addMenu(QStringLiteral("Display"));
    display->setObjectName(QStringLiteral("DisplayMenu"));
    m_displayTextAction = display->addAction(QStringLiteral("Display Text"));
    m_displayTextAction->setObjectName(QStringLiteral("DisplayTextItem"));
    m_displayTextAction->setCheckable(true);
    // Must come before the connection: setDisplayText also sets the check box of the Display tab,
    // which the constructor builds only after this menu.
    m_displayTextAction->setChecked(true);
    connect(m_displayTextAction, &QAction::toggled, this, &TChannelGridWidget::setDisplayText);
    m_showSnapAction = display->addAction(QStringLiteral("Display Snap Channels"));
    m_showSnapAction->setObjectName(QStringLiteral("DisplaySnapItem"));
    m_showSnapAction->setCheckable(true);
    m_showSnapAction->setChecked(true);
    connect(m_showSnapAction, &QAction::toggled, this, &TChannelGridWidget::setShowSnap);
    display->addSeparator();
    // These actions are checkable but belong to no exclusive group, so syncViewChoice has to clear
    // the marks of the views not shown.
    for (int i = 0; i < 5; ++i) {
        QAction *a = display->addAction(QString::fromLatin1(ViewMenuTexts[i]));
        a->setObjectName(QStringLiteral("ViewItem%1").arg(i));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, i] { ShowGridView(TGridView(i)); });
        m_viewActions[size_t(i)] = a;
    }
}

// Common path for the radio buttons and the menu. Text is switched on afterwards, so a view chosen
// while the text was hidden shows its values at once.
void TChannelGridWidget::ShowGridView(TGridView v)
{
    m_matrix.SelectGridView(v);
    setDisplayText(true);
}

// Keeps the check box, the menu entry and the model on the same value, whichever of them was used.
void TChannelGridWidget::setDisplayText(bool on)
{
    // Both controls are connected to this method through toggled, so without the blockers setting
    // one would call it again.
    const QSignalBlocker b1(m_displayTextCheck), b2(m_displayTextAction);
    m_displayTextCheck->setChecked(on);
    m_displayTextAction->setChecked(on);
    m_gridModel->SetDisplayText(on);
}

// Same arrangement as setDisplayText: both controls are set with their signals blocked, then the
// model is told once.
void TChannelGridWidget::setShowSnap(bool on)
{
    const QSignalBlocker b1(m_showSnapCheck), b2(m_showSnapAction);
    m_showSnapCheck->setChecked(on);
    m_showSnapAction->setChecked(on);
    m_gridModel->SetShowSnap(on);
}

// Marks the current view in the menu and on the Display tab. The value of v serves as an index
// into both arrays, so it must lie between 0 and 4.
void TChannelGridWidget::syncViewChoice(TGridView v)
{
    for (int i = 0; i < 5; ++i) {
        const QSignalBlocker b(m_viewActions[size_t(i)]);
        m_viewActions[size_t(i)]->setChecked(i == int(v));
    }
    // Checking one radio button clears the others through their group. It emits no idClicked, so
    // the view is not selected a second time.
    m_viewRadios[size_t(int(v))]->setChecked(true);
}

// Copies the settings into the controls. ch is a reference into the model, so nothing in here may
// edit the model while the copy runs.
void TChannelGridWidget::syncFromModel()
{
    // Stays set while the controls are filled. It matters most for the spin box, whose
    // valueChanged also fires on a set from code; an early return before the flag is cleared would
    // leave the edit handlers dead.
    m_syncing = true;
    const QVector<int> &ch = m_model.FChValues();
    {
        const QSignalBlocker b1(m_totalRx), b2(m_totalTx);
        // Index 0 holds the Rx total and 1 the Tx total. A stored 0 is shown as 1, which is list
        // index 0; the clamp affects only the display and the model keeps its value.
        m_totalRx->setCurrentIndex(std::clamp(ch[0], 1, GridRxCount) - 1);
        m_totalTx->setCurrentIndex(std::clamp(ch[1], 1, GridTxCount) - 1);
    }
    // Rx pins start at index 2 and Tx pins at index 12. A pin number beyond the list is shown as
    // the last one, since an index out of range would leave the drop-down empty.
    for (int r = 0; r < GridRxCount; ++r)
        m_rxCombos[size_t(r)]->setCurrentIndex(std::clamp(ch[2 + r], 0, GridRxCount - 1));
    for (int t = 0; t < GridTxCount; ++t)
        m_txCombos[size_t(t)]->setCurrentIndex(std::clamp(ch[12 + t], 0, GridTxCount - 1));
    for (int i = 0; i < 8; ++i) {
        const bool tx = ch[32] & (1 << i);
        // Both calls are needed: the checked button of an exclusive group ignores
        // setChecked(false), so a change from Tx to Rx takes effect only when the Rx button is
        // checked on the next line.
        m_rxToTxTx[size_t(i)]->setChecked(tx);
        m_rxToTxRx[size_t(i)]->setChecked(!tx);
    }
    m_atiCNominal->setValue(m_model.FAtiCValues()[150]);
    // Four option bits in one value. 0x50, for example, is 0x10 + 0x40: ALP channel on, reverse
    // sensing off, RxB, and Projected because 0x80 is clear.
    const int options = ch[27];
    m_alpChannel->setChecked(options & 0x10);
    m_alpProxReverse->setChecked(options & 0x20);
    (options & 0x40 ? m_rxGroupB : m_rxGroupA)->setChecked(true);
    (options & 0x80 ? m_chargeSelf : m_chargeProjected)->setChecked(true);
    // Each mask is stored as two values, high part first. 2 and 1 give 2 * 256 + 1 = 513, which
    // enables Rx9 and Rx0, with the bit numbering alpSelectClicked uses.
    const int rx = ch[28] * 256 + ch[29], tx = ch[30] * 256 + ch[31];
    for (int r = 0; r < GridRxCount; ++r)
        (rx & (1 << r) ? m_alpRxEnable : m_alpRxDisable)[size_t(r)]->setChecked(true);
    for (int t = 0; t < GridTxCount; ++t)
        (tx & (1 << t) ? m_alpTxEnable : m_alpTxDisable)[size_t(t)]->setChecked(true);
    m_syncing = false;
}
