/*
 * Draws one figure of the noise and SNR results (noise p-p, noise sd, signal or SNR) as a coloured
 * table with a Tx row and an Rx column for each channel, and offers the same table to screen
 * readers. Channels are numbered row by row, k = t * GridRxCount + r, and painting, hit testing,
 * tooltips and accessibility all rely on that number. Refresh() sets the colour range from the
 * results, and painting then places each value in it. Keys and mouse both move the current cell
 * through SetCurrent(), which repaints, tells accessibility and emits currentChanged. The matrix
 * and the results are held by reference and must outlive the widget.
 */
#include "NoiseHeatMap.h"

#include "ChannelMatrix.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace {

// The channel grid's colours for headers and cells out of use.
const QColor HeaderInside(192, 192, 192);
const QColor HeaderOutside(228, 228, 228);
const QColor HeaderText(46, 46, 46);
const QColor CellOff(242, 242, 242);
const QColor NoFigure(255, 255, 255);
const QColor Marked(200, 0, 0);

// Low to high: for noise green (quiet) to red; for signal and SNR red (weak) to green.
QColor ramp(double f, bool highIsGood)
{
    // With highIsGood false the scale is turned round, so a noise of f = 0.25 becomes 0.75 and
    // gives (182, 225, 125), a light green. Both halves meet at f = 0.5 in (255, 230, 120), so
    // there is no jump in colour.
    f = std::clamp(f, 0.0, 1.0);
    if (!highIsGood)
        f = 1.0 - f;
    // red (255, 120, 100) .. yellow (255, 230, 120) .. green (110, 220, 130)
    if (f < 0.5) {
        const double g = f * 2;
        return QColor(255, int(120 + 110 * g), int(100 + 20 * g));
    }
    const double g = (f - 0.5) * 2;
    return QColor(int(255 - 145 * g), int(230 - 10 * g), int(120 + 10 * g));
}

// ---- Accessibility: the map is a table, each channel a cell ----

class THeatCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    // A cell stores only its position and asks the map for everything else at each call, so it
    // cannot show outdated values.
    THeatCellAccessible(TNoiseHeatMap *map, int t, int r) : m_map(map), m_t(t), m_r(r) {}
    // The QPointer turns null when the map is destroyed, which makes the cell invalid. The other
    // methods use m_map unchecked, so isValid() has to be asked first.
    bool isValid() const override { return m_map; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_map->window()->windowHandle(); }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_map); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        const int k = m_t * GridRxCount + m_r;
        switch (t) {
        case QAccessible::Name:
            return m_map->CellName(k);
        case QAccessible::Value:
            return m_map->CellValue(k);
        case QAccessible::Description:
            return TNoiseHeatMap::FigureName(m_map->Figure());
        default:
            return QString();
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        // Accessibility expects screen coordinates, while CellRect() answers in those of the
        // widget.
        const QRect r = m_map->CellRect(m_t, m_r);
        return QRect(m_map->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.focusable = true;
        s.selectable = true;
        s.readOnly = true;
        const bool current = m_map->CurrentTx() == m_t && m_map->CurrentRx() == m_r;
        // The current cell stays selected when the map loses the keyboard focus, but it is focused
        // only while the map has it.
        s.focused = current && m_map->hasFocus();
        s.selected = current;
        s.disabled = m_map->CellDisabled(m_t, m_r);
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The caller gets a void pointer and casts it back to the table cell interface. With two
        // base classes that is a different address from the first base, so the static_cast is
        // needed.
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface *>(this) : nullptr;
    }
    // Table cell
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_r; }
    int rowIndex() const override { return m_t; }
    bool isSelected() const override { return m_map->CurrentTx() == m_t && m_map->CurrentRx() == m_r; }
    QAccessibleInterface *table() const override { return parent(); }

private:
    QPointer<TNoiseHeatMap> m_map;
    int m_t, m_r;
};

// Presents the map as a table whose children are the channels alone; the painted headers are not
// cells but reach a screen reader through rowDescription() and columnDescription().
class THeatMapAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit THeatMapAccessible(TNoiseHeatMap *map) : QAccessibleWidget(map, QAccessible::Table) {}
    // Cells are registered with QAccessible, so they are removed through it by their id and not
    // with a plain delete, which would leave a dangling entry in its cache.
    ~THeatMapAccessible() override
    {
        for (QAccessibleInterface *c : m_cells)
            if (c)
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(c));
    }
    TNoiseHeatMap *map() const { return static_cast<TNoiseHeatMap *>(widget()); }
    int childCount() const override { return ChannelCount; }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= ChannelCount)
            return nullptr;
        // A cell is created when first asked for and then kept, so a client gets the same
        // interface and id for a channel each time. The reference writes the new cell straight
        // into the mutable array.
        QAccessibleInterface *&c = m_cells[size_t(index)];
        if (!c) {
            c = new THeatCellAccessible(map(), index / GridRxCount, index % GridRxCount);
            QAccessible::registerAccessibleInterface(c);
        }
        return c;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Compares pointers only, so it creates no cells; a channel nobody has asked for yet
        // cannot be found.
        for (int i = 0; i < ChannelCount; ++i)
            if (m_cells[size_t(i)] == child)
                return i;
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point comes in screen coordinates; over a header or outside the grid CellAt() gives
        // -1 and there is no child.
        const int k = map()->CellAt(map()->mapFromGlobal(QPoint(x, y)));
        return k >= 0 ? child(k) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        return map()->hasFocus() ? child(map()->CurrentTx() * GridRxCount + map()->CurrentRx()) : nullptr;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    // Table
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        if (row < 0 || row >= GridTxCount || column < 0 || column >= GridRxCount)
            return nullptr;
        return child(row * GridRxCount + column);
    }
    int columnCount() const override { return GridRxCount; }
    int rowCount() const override { return GridTxCount; }
    // Exactly one cell, the current one, counts as selected. Rows and columns cannot be selected,
    // hence the refusals below.
    int selectedCellCount() const override { return 1; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QString columnDescription(int column) const override { return QStringLiteral("Rx%1").arg(column); }
    QString rowDescription(int row) const override { return QStringLiteral("Tx%1").arg(row); }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        return {cellAt(map()->CurrentTx(), map()->CurrentRx())};
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *) override {}

private:
    mutable std::array<QAccessibleInterface *, ChannelCount> m_cells{};
};

// Qt asks the installed factories in turn for an object's interface; null for other objects lets
// it go on to the next one.
QAccessibleInterface *heatMapAccessibleFactory(const QString &, QObject *object)
{
    if (auto *map = qobject_cast<TNoiseHeatMap *>(object))
        return new THeatMapAccessible(map);
    return nullptr;
}

} // namespace

TNoiseHeatMap::TNoiseHeatMap(TChannelMatrix &matrix, const TNoiseSnr &results, QWidget *parent)
    : QWidget(parent), m_matrix(matrix), m_results(results)
{
    // The static's initialiser runs once in the process, so further heat maps do not install the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(heatMapAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setObjectName(QStringLiteral("HeatMap"));
    setAccessibleName(QStringLiteral("Heat map"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A change in the matrix only repaints. The colour range stays as it was until Refresh() runs,
    // which is also what new results need.
    connect(&m_matrix, &TChannelMatrix::cellsChanged, this, qOverload<>(&QWidget::update));
    Refresh();
}

QString TNoiseHeatMap::FigureName(TFigure f)
{
    switch (f) {
    case TFigure::NoisePP:
        return QStringLiteral("Noise p-p");
    case TFigure::NoiseSd:
        return QStringLiteral("Noise sd");
    case TFigure::Signal:
        return QStringLiteral("Signal");
    case TFigure::Snr:
        return QStringLiteral("SNR");
    }
    return QString();
}

void TNoiseHeatMap::SetFigure(TFigure f)
{
    m_figure = f;
    Refresh();
}

bool TNoiseHeatMap::CellDisabled(int t, int r) const
{
    // A channel is off if either the matrix or the results exclude it. Colour, text, marking and
    // the range all ask here, so they agree on which channels count.
    return m_matrix.CellDisabled(t, r) || !m_results.InUse(t * GridRxCount + r);
}

// Returns whether the channel has the chosen figure at all. *v is written in either case, so
// callers must check the result before using it.
bool TNoiseHeatMap::figureOf(int k, double *v) const
{
    const TChannelNoiseSnr c = m_results.Channel(k);
    switch (m_figure) {
    case TFigure::NoisePP:
        *v = c.CountPP;
        return c.NoiseFrames > 0;
    case TFigure::NoiseSd:
        *v = c.CountSd;
        return c.NoiseFrames > 0;
    case TFigure::Signal:
        *v = c.Signal;
        return c.Touched;
    case TFigure::Snr:
        *v = c.SnrPP;
        return c.HasSnr;
    }
    return false;
}

QString TNoiseHeatMap::CellValue(int k) const
{
    // An empty text means the channel is off, while the dash below means it is in use but has no
    // figure yet.
    if (CellDisabled(k / GridRxCount, k % GridRxCount))
        return QString();
    double v = 0;
    if (!figureOf(k, &v))
        return QStringLiteral("–");
    switch (m_figure) {
    case TFigure::NoisePP:
    case TFigure::Signal:
        // The fraction is cut off, not rounded: 12.9 would show as 12.
        return QString::number(int(v));
    case TFigure::NoiseSd:
        return QString::number(v, 'f', 2);
    case TFigure::Snr:
        return TNoiseSnr::SnrText(v);
    }
    return QString();
}

// The mark depends on the SNR verdict and not on the figure shown, so a failing channel stays
// marked in the noise views too.
bool TNoiseHeatMap::CellMarked(int k) const
{
    const TChannelNoiseSnr c = m_results.Channel(k);
    return c.HasSnr && !c.Pass && !CellDisabled(k / GridRxCount, k % GridRxCount);
}

void TNoiseHeatMap::Refresh()
{
    // The colour scale spans the finite figures of the channels in use.
    bool any = false;
    for (int k = 0; k < ChannelCount; ++k) {
        double v = 0;
        // An infinite value would make the range infinite and leave the finite cells without
        // distinct colours, so it is left out here and cellColour() handles it.
        if (CellDisabled(k / GridRxCount, k % GridRxCount) || !figureOf(k, &v) || std::isinf(v))
            continue;
        // The first usable value starts the range anew, so nothing of the previous figure remains
        // in it. If no channel has a value, the old range stays, but then no cell divides by it.
        m_lo = any ? std::min(m_lo, v) : v;
        m_hi = any ? std::max(m_hi, v) : v;
        any = true;
    }
    update();
    if (QAccessible::isActive()) {
        QAccessibleEvent e(this, QAccessible::NameChanged);
        // The event names the current channel by its child index, which is the same number that
        // THeatMapAccessible::child() takes.
        e.setChild(m_t * GridRxCount + m_r);
        QAccessible::updateAccessibility(&e);
    }
}

QColor TNoiseHeatMap::cellColour(int k) const
{
    if (CellDisabled(k / GridRxCount, k % GridRxCount))
        return CellOff;
    double v = 0;
    if (!figureOf(k, &v))
        return NoFigure;
    const bool highIsGood = m_figure == TFigure::Signal || m_figure == TFigure::Snr;
    // Infinite values take the top end of the scale: green for signal and SNR, red for noise.
    if (std::isinf(v))
        return ramp(1.0, highIsGood);
    // With a range of 10 to 50, a value of 20 gives 0.25. If all values are equal the range is
    // empty, and 0.5 avoids a division by zero and gives the middle yellow.
    const double f = m_hi > m_lo ? (v - m_lo) / (m_hi - m_lo) : 0.5;
    return ramp(f, highIsGood);
}

// Like the channel grid: 11 columns (Tx header first) and 16 rows (Rx header first).
QRect TNoiseHeatMap::CellRect(int t, int r) const
{
    // One pixel per column and row is kept as a gap. At a width of 561, w is 50 and columns start
    // every 51 pixels; index -1 gives the header at 0 and Rx 0 starts at 51.
    const int w = (width() - 11) / 11, h = (height() - 16) / 16;
    return QRect((r + 1) * (w + 1), (t + 1) * (h + 1), w, h);
}

int TNoiseHeatMap::CellAt(const QPoint &pos) const
{
    // Inverse of CellRect() and must use the same spacing. At a width of 561 and a height of 336
    // the steps are 51 and 21, so the point (120, 50) gives r = 1 and t = 1. The gap pixel belongs
    // to the cell before it.
    const int w = (width() - 11) / 11 + 1, h = (height() - 16) / 16 + 1;
    const int r = pos.x() / w - 1, t = pos.y() / h - 1;
    if (pos.x() < 0 || pos.y() < 0 || r < 0 || r >= GridRxCount || t < 0 || t >= GridTxCount)
        return -1;
    return t * GridRxCount + r;
}

void TNoiseHeatMap::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const QRect corner = CellRect(-1, -1);
    p.setPen(HeaderText);
    p.drawText(corner, Qt::AlignCenter, QStringLiteral("Tx\\Rx"));
    for (int r = 0; r < GridRxCount; ++r) {
        const QRect rc = CellRect(-1, r);
        // Headers count from 0 and TempMaxRx() is a count: with 8, headers 0 to 7 are inside and 8
        // onwards outside.
        p.fillRect(rc, r + 1 > m_matrix.TempMaxRx() ? HeaderOutside : HeaderInside);
        p.setPen(Qt::black);
        p.drawRect(rc.adjusted(0, 0, -1, -1));
        p.setPen(HeaderText);
        p.drawText(rc, Qt::AlignCenter, QString::number(r));
    }
    for (int t = 0; t < GridTxCount; ++t) {
        const QRect rc = CellRect(t, -1);
        p.fillRect(rc, t + 1 > m_matrix.TempMaxTx() ? HeaderOutside : HeaderInside);
        p.setPen(Qt::black);
        p.drawRect(rc.adjusted(0, 0, -1, -1));
        p.setPen(HeaderText);
        p.drawText(rc, Qt::AlignCenter, QString::number(t));
    }
    for (int t = 0; t < GridTxCount; ++t) {
        for (int r = 0; r < GridRxCount; ++r) {
            const int k = t * GridRxCount + r;
            const QRect rc = CellRect(t, r);
            p.fillRect(rc, cellColour(k));
            const bool marked = CellMarked(k);
            p.setPen(marked ? QPen(Marked, 3) : QPen(CellDisabled(t, r) ? HeaderInside : Qt::black));
            // drawRect() reaches one pixel past the rectangle's width, and a 3 pixel pen one more
            // on each side. The insets keep both frames inside the cell: for a width of 50, the
            // thick one covers exactly pixels 0 to 49.
            p.drawRect(marked ? rc.adjusted(1, 1, -2, -2) : rc.adjusted(0, 0, -1, -1));
            const QString text = CellValue(k);
            if (!text.isEmpty()) {
                p.setPen(marked ? Marked : Qt::black);
                QFont f = font();
                f.setBold(marked);
                p.setFont(f);
                p.drawText(rc, Qt::AlignCenter, marked ? text + QStringLiteral(" !") : text);
                p.setFont(font());
            }
        }
    }
    // Drawn last so that no cell paints over it, and inset by 3 pixels to lie just within the
    // thick frame of a marked cell.
    if (hasFocus()) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.drawRect(CellRect(m_t, m_r).adjusted(3, 3, -4, -4));
    }
}

void TNoiseHeatMap::SetCurrent(int t, int r)
{
    // Clamping here lets callers pass positions beyond the edge. A move that ends on the same cell
    // returns below without a repaint or signal.
    t = std::clamp(t, 0, GridTxCount - 1);
    r = std::clamp(r, 0, GridRxCount - 1);
    if (t == m_t && r == m_r)
        return;
    // The position must be stored before announceCurrent() and the signal, since the announcement
    // reads it from these fields.
    m_t = t;
    m_r = r;
    update();
    announceCurrent();
    emit currentChanged(t, r);
}

void TNoiseHeatMap::announceCurrent()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent e(this, QAccessible::Focus);
    e.setChild(m_t * GridRxCount + m_r);
    QAccessible::updateAccessibility(&e);
}

void TNoiseHeatMap::focusInEvent(QFocusEvent *e)
{
    // When focus comes back, the current cell is announced although it has not changed, since
    // SetCurrent() would stay silent.
    QWidget::focusInEvent(e);
    announceCurrent();
}

void TNoiseHeatMap::keyPressEvent(QKeyEvent *e)
{
    // The steps below may leave the grid, as with Up in row 0, which gives -1; SetCurrent() brings
    // them back.
    int t = m_t, r = m_r;
    switch (e->key()) {
    case Qt::Key_Up:
        --t;
        break;
    case Qt::Key_Down:
        ++t;
        break;
    case Qt::Key_Left:
        --r;
        break;
    case Qt::Key_Right:
        ++r;
        break;
    case Qt::Key_Home:
        // Home and End move along the row, and with Ctrl to the grid's first or last cell; Page Up
        // and Page Down stay in the column.
        r = 0;
        if (e->modifiers() & Qt::ControlModifier)
            t = 0;
        break;
    case Qt::Key_End:
        r = GridRxCount - 1;
        if (e->modifiers() & Qt::ControlModifier)
            t = GridTxCount - 1;
        break;
    case Qt::Key_PageUp:
        t = 0;
        break;
    case Qt::Key_PageDown:
        t = GridTxCount - 1;
        break;
    default:
        // Keys not used here go to the base class, which leaves them unaccepted so that the parent
        // can have them.
        QWidget::keyPressEvent(e);
        return;
    }
    SetCurrent(t, r);
    e->accept();
}

void TNoiseHeatMap::mousePressEvent(QMouseEvent *e)
{
    setFocus(Qt::MouseFocusReason);
    const int k = CellAt(e->position().toPoint());
    // A click on a header or outside the grid takes the focus but leaves the current cell alone.
    if (k >= 0)
        SetCurrent(k / GridRxCount, k % GridRxCount);
    e->accept();
}

bool TNoiseHeatMap::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(e);
        const int k = CellAt(help->pos());
        if (k < 0) {
            // Hides a tip still open from a cell, as there is nothing to tell about a header.
            QToolTip::hideText();
            e->ignore();
            return true;
        }
        const TChannelNoiseSnr c = m_results.Channel(k);
        const int t = k / GridRxCount, r = k % GridRxCount;
        QString tip = CellName(k);
        // The grid position and the electrode number can differ, so the tip looks up the
        // electrodes in the matrix's tables.
        tip += QStringLiteral("\nelectrodes Tx%1 Rx%2").arg(m_matrix.GridTx()[size_t(t)]).arg(m_matrix.GridRx()[size_t(r)]);
        if (c.InUse && c.NoiseFrames > 0)
            tip += QStringLiteral("\nnoise sd %1, mean %2").arg(c.CountSd, 0, 'f', 2).arg(c.CountMean, 0, 'f', 1);
        if (c.HasSnr)
            tip += QStringLiteral("\nSNR (sd) %1").arg(TNoiseSnr::SnrText(c.SnrSd));
        if (c.Touched)
            tip += QStringLiteral("\nsignal in frame %1").arg(c.SignalFrame);
        // Passing the cell's rectangle makes Qt hide the tip once the mouse leaves that cell, so
        // it does not linger over a neighbour.
        QToolTip::showText(help->globalPos(), tip, this, CellRect(t, r));
        return true;
    }
    return QWidget::event(e);
}
