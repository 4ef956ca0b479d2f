/*
 * Draws a scrolling list of coloured text lines and presents them to screen readers as separate
 * child objects. Lines and their kinds live in two parallel lists, and the vertical scroll bar
 * counts in lines, so its value is the index of the top line. Content changes follow one pattern:
 * alter both lists, refresh the scroll ranges, repaint, notify accessibility and measure the
 * widest line again. Clicks and navigation keys end in KvnSetItemIndex, which stores the selection
 * and scrolls it into view. The accessible classes keep no text and ask the list by row number.
 */
#include "KvnListBox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <new>

namespace {

// One line of the list as a screen reader sees it. Looks its text up by row, so it stays
// right while lines come and go.
class KvnListItemAccessible : public QAccessibleInterface
{
public:
    KvnListItemAccessible(TKvnListBox *list, int row) : FList(list), FRow(row) {}

    // The guarded pointer turns null when the list is destroyed, and the row can fall past the end
    // after deletions, so text, rect and state ask this first.
    bool isValid() const override { return FList && FRow < FList->count(); }
    // A line is no QObject of its own; parent() is what ties it to the list.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        return FList ? FList->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return FList ? QAccessible::queryAccessibleInterface(FList.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name:
            return FList->itemText(FRow);
        // On screen the kind shows as colour alone, so it is given here as a word.
        case QAccessible::Description:
        case QAccessible::Value:
            return FList->itemType(FRow) == aError ? QStringLiteral("Error")
                                                   : QStringLiteral("Information");
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // itemRect works in viewport coordinates while accessibility wants screen coordinates, so
        // the corner is mapped and the size kept.
        const QRect r = FList->itemRect(FRow);
        return QRect(FList->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.readOnly = true;
        if (FList->itemIndex() == FRow) {
            s.selected = true;
            s.focused = FList->hasFocus();
        }
        const int top = FList->topIndex();
        if (FRow < top || FRow >= top + FList->visibleLines() + 1) {
            s.offscreen = true;
            s.invisible = true;
        }
        return s;
    }

    int row() const { return FRow; }

private:
    QPointer<TKvnListBox> FList;
    int FRow;
};

// The list itself: one child per line and nothing else.
class KvnListBoxAccessible : public QAccessibleWidget
{
public:
    explicit KvnListBoxAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::List) {}
    // The row interfaces have no QObject whose destruction would remove them from Qt's registry,
    // so they are deleted along with the list's interface.
    ~KvnListBoxAccessible() override
    {
        for (QAccessible::Id id : std::as_const(FChildIds))
            QAccessible::deleteAccessibleInterface(id);
    }

    TKvnListBox *list() const { return static_cast<TKvnListBox *>(object()); }

    int childCount() const override { return list()->count(); }

    // Creates a row's interface on first request and finds it again through its registered id. If
    // Qt no longer knows the id, a new interface replaces the entry. The cache is keyed by row
    // number, not by line, so it needs no update when lines are removed.
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= list()->count())
            return nullptr;
        const auto it = FChildIds.constFind(index);
        if (it != FChildIds.constEnd()) {
            if (QAccessibleInterface *iface = QAccessible::accessibleInterface(*it))
                return iface;
        }
        auto *iface = new KvnListItemAccessible(list(), index);
        FChildIds.insert(index, QAccessible::registerAccessibleInterface(iface));
        return iface;
    }

    int indexOfChild(const QAccessibleInterface *iface) const override
    {
        // These tests must precede the cast below: they establish that the interface is a row of
        // this very list.
        if (!iface || iface->role() != QAccessible::ListItem || iface->parent() != this)
            return -1;
        const int row = static_cast<const KvnListItemAccessible *>(iface)->row();
        return row < list()->count() ? row : -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint p = list()->viewport()->mapFromGlobal(QPoint(x, y));
        const int row = list()->indexAt(p);
        return row >= 0 ? child(row) : nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        if (list()->hasFocus() && list()->itemIndex() >= 0)
            return child(list()->itemIndex());
        return nullptr;
    }

private:
    mutable QHash<int, QAccessible::Id> FChildIds;
};

QAccessibleInterface *kvnListBoxAccessibleFactory(const QString &className, QObject *object)
{
    // Qt offers the class names up the inheritance chain, so a subclass of the list is served too.
    // The name check is also what justifies the cast in list().
    if (className == QLatin1String("TKvnListBox") && object && object->isWidgetType())
        return new KvnListBoxAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

TKvnListBox::TKvnListBox(QWidget *parent) : QAbstractScrollArea(parent)
{
    // The flag is shared by all instances, so the first list created installs the factory for the
    // later ones.
    static bool factoryInstalled = false;
    if (!factoryInstalled) {
        QAccessible::installFactory(kvnListBoxAccessibleFactory);
        factoryInstalled = true;
    }

    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::TypeWriter);
    f.setBold(true);
    setFont(f);

    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent); // every pixel is painted
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setSingleStep(8);
    verticalScrollBar()->setSingleStep(1);
    // The line height comes first because the scroll page is computed from it.
    updateLineHeight();
    updateScrollBars();
}

TKvnListBox::~TKvnListBox() = default;

// Old lines are trimmed before the new one is appended, so the limit applies to what was there
// already: with AutoClear 20 and 21 lines present, one is dropped and the new line makes 21 again.
// Zero or a negative value turns trimming off. Trimming also shifts indexes returned by earlier
// calls.
int TKvnListBox::KvnAddItem(const QString &Item, TKvnItemType ItemType)
{
    bool removed = false;
    if (FAutoClear > 0) {
        while (count() > FAutoClear) {
            removeLine(0);
            removed = true;
        }
    }
    FKinds.append(ItemType);
    FLines.append(FItemsPrefix + Item);
    const int index = count() - 1;
    // The range has to grow before setTopIndex, otherwise the scroll bar would clamp to the old
    // last position and the new line could stay out of view.
    updateScrollBars();
    if (FAutoScroll)
        setTopIndex(index);
    viewport()->update();
    // Dropping lines from the top renumbers the rest, so the reorder is announced before the new
    // row.
    if (removed)
        notifyAccessibleReordered();
    notifyAccessibleAdded(index, index);

    fireItemEvent(ItemType);
    updateHorizontalExtent();
    return index;
}

// The whole batch costs one repaint and emits one signal, which is sent even for an empty List.
// Unlike KvnAddItem, this neither trims old lines nor scrolls to the new ones.
bool TKvnListBox::KvnAddStrings(const QStringList &List, TKvnItemType ItemType)
{
    const int first = count();
    try {
        FKinds.reserve(first + List.size());
        FLines.reserve(first + List.size());
        for (const QString &s : List) {
            FKinds.append(ItemType);
            FLines.append(FItemsPrefix + s);
        }
    } catch (const std::bad_alloc &) {
        // keep lines and kinds parallel
        const int n = int(std::min(FLines.size(), FKinds.size()));
        // A kind is appended before its line, so a failure between the two leaves the kinds one
        // longer. Cutting both to the shorter length drops the half-added entry and keeps the
        // complete ones.
        FLines.resize(n);
        FKinds.resize(n);
        updateScrollBars();
        viewport()->update();
        return false;
    }
    updateScrollBars();
    viewport()->update();
    if (count() > first)
        notifyAccessibleAdded(first, count() - 1);
    fireItemEvent(ItemType);
    updateHorizontalExtent();
    return true;
}

void TKvnListBox::KvnClear()
{
    FLines.clear();
    FKinds.clear();
    // These indexes would otherwise point at lines that no longer exist, or at unrelated lines
    // added later.
    FItemIndex = -1;
    FMouseOver = -1;
    FLastFocused = -1;
    updateScrollBars();
    viewport()->update();
    notifyAccessibleReordered();
    updateHorizontalExtent();
}

void TKvnListBox::KvnDelete(int Index)
{
    if (Index < 0 || Index >= count())
        return;
    removeLine(Index);
    updateScrollBars();
    viewport()->update();
    notifyAccessibleReordered();
    updateHorizontalExtent();
}

bool TKvnListBox::KvnSetItemIndex(int Index)
{
    if (Index < -1 || Index >= count())
        return false;
    FItemIndex = Index;
    if (Index >= 0) {
        const int top = topIndex();
        if (Index < top)
            setTopIndex(Index);
        else if (Index >= top + visibleLines())
            setTopIndex(Index - visibleLines() + 1);
    }
    viewport()->update();
    notifyAccessibleSelection();
    return true;
}

void TKvnListBox::setMouseHighlight(bool on)
{
    FMouseHighlight = on;
    viewport()->update();
}

void TKvnListBox::setPaintsOutsideWhite(bool on)
{
    FOutsideWhite = on;
    viewport()->update();
}

QString TKvnListBox::itemText(int index) const
{
    return index >= 0 && index < count() ? FLines.at(index) : QString();
}

TKvnItemType TKvnListBox::itemType(int index) const
{
    return index >= 0 && index < FKinds.size() ? FKinds.at(index) : aInfo;
}

QStringList TKvnListBox::kinds() const
{
    QStringList out;
    out.reserve(FKinds.size());
    for (TKvnItemType k : FKinds)
        out << (k == aError ? QStringLiteral("1") : QStringLiteral("0"));
    return out;
}

int TKvnListBox::topIndex() const { return verticalScrollBar()->value(); }

void TKvnListBox::setTopIndex(int index)
{
    verticalScrollBar()->setValue(index); // the scroll bar clamps to its range
}

int TKvnListBox::visibleLines() const
{
    return std::max(1, viewport()->height() / FLineHeight);
}

int TKvnListBox::indexAt(const QPoint &viewportPos) const
{
    if (viewportPos.y() < 0 || viewportPos.x() < 0 || viewportPos.x() >= viewport()->width())
        return -1;
    const int row = topIndex() + viewportPos.y() / FLineHeight;
    return row < count() ? row : -1;
}

// The index is not checked. Rows above the top line get a negative y, and rows below the view get
// one past its height.
QRect TKvnListBox::itemRect(int index) const
{
    return QRect(0, (index - topIndex()) * FLineHeight, viewport()->width(), FLineHeight);
}

void TKvnListBox::copySelection() const
{
    if (FItemIndex >= 0 && FItemIndex < count())
        QGuiApplication::clipboard()->setText(FLines.at(FItemIndex));
}

// Fills the whole viewport first, which the opaque-paint attribute set in the constructor relies
// on, then draws rows from the top line until the height is used up, including a last row that
// fits only in part.
void TKvnListBox::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const QRect area = viewport()->rect();
    p.fillRect(area, FOutsideWhite ? QColor(Qt::white) : palette().color(QPalette::Base));
    p.setFont(font());

    const int dx = horizontalScrollBar()->value();
    const bool listFocused = hasFocus();
    for (int row = topIndex(), y = 0; row < count() && y < area.height(); ++row, y += FLineHeight) {
        const QRect r(0, y, area.width(), FLineHeight);
        const bool isError = FKinds.at(row) == aError;
        QColor back = isError ? FErrorBackgroundColor : FInfoBackgroundColor;
        const QColor text = isError ? FErrorTextColor : FInfoTextColor;
        if (row == FItemIndex)
            back = FSelectedColor;
        const bool focused = listFocused && row == FItemIndex;
        bool drawFocus = false;
        // The hover colour overrides the kind and selection colours, but not on the focused row,
        // nor on the row last drawn with focus. That row therefore keeps its colour under the
        // mouse even after the list loses focus.
        if (FMouseHighlight && row == FMouseOver && !focused && row != FLastFocused) {
            back = FMouseOverColor;
        } else if (focused) {
            drawFocus = true;
            FLastFocused = row;
        }
        p.fillRect(r, back);
        p.setPen(text);
        // Horizontal scrolling moves the text, not the row background. Scrolled by 30 with an
        // extent of 260 in a 200 wide view, the text rectangle starts at -30 and is 290 wide, so
        // it still reaches the end of the widest line.
        p.drawText(QRect(r.left() - dx, r.top(), std::max(FHorizontalExtent, area.width()) + dx,
                         FLineHeight),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                   FLines.at(row));
        if (drawFocus) {
            p.save();
            QPen pen(text, 1, Qt::DotLine);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // A one-pixel outline extends one pixel beyond the given width and height, so the
            // rectangle is shrunk to stay inside the row.
            p.drawRect(r.adjusted(0, 0, -1, -1));
            p.restore();
        }
    }
}

void TKvnListBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

// Vertical steps are lines rather than pixels, so the deltas are ignored and the view is drawn
// anew from the scroll bar values.
void TKvnListBox::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TKvnListBox::mousePressEvent(QMouseEvent *event)
{
    const int row = indexAt(event->position().toPoint());
    // A click below the last line gives row -1 and leaves the selection as it was.
    if (row >= 0 && (event->button() == Qt::LeftButton || event->button() == Qt::RightButton))
        KvnSetItemIndex(row);
    viewport()->update();
    event->accept();
}

void TKvnListBox::mouseMoveEvent(QMouseEvent *event)
{
    if (FMouseHighlight)
        setMouseOver(indexAt(event->position().toPoint()));
    event->accept();
}

void TKvnListBox::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void TKvnListBox::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    const int last = count() - 1;
    // Paging moves one line less than a full view, so a line of the previous page stays visible.
    // With no selection, the arrow and page keys start at the first line.
    const int page = std::max(1, visibleLines() - 1);
    const int cur = FItemIndex;
    switch (event->key()) {
    case Qt::Key_Up:
        moveSelection(cur < 0 ? 0 : cur - 1);
        return;
    case Qt::Key_Down:
        moveSelection(cur < 0 ? 0 : cur + 1);
        return;
    case Qt::Key_PageUp:
        moveSelection(cur < 0 ? 0 : cur - page);
        return;
    case Qt::Key_PageDown:
        moveSelection(cur < 0 ? 0 : cur + page);
        return;
    case Qt::Key_Home:
        moveSelection(0);
        return;
    case Qt::Key_End:
        moveSelection(last);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TKvnListBox::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
    notifyAccessibleSelection();
}

void TKvnListBox::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TKvnListBox::changeEvent(QEvent *event)
{
    // A new font changes both row height and text width. The height goes first, as the visible
    // line count depends on it.
    if (event->type() == QEvent::FontChange) {
        updateLineHeight();
        updateScrollBars();
        updateHorizontalExtent();
    }
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        viewport()->update();
    QAbstractScrollArea::changeEvent(event);
}

bool TKvnListBox::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
        // Only clearing on entry is optional; leaving the viewport always clears the hover.
        if (FClearOnEnter)
            setMouseOver(-1);
        break;
    case QEvent::Leave:
        setMouseOver(-1);
        break;
    default:
        break;
    }
    // The base class must still see the event, since it forwards painting, mouse and resize events
    // to the handlers above.
    return QAbstractScrollArea::viewportEvent(event);
}

void TKvnListBox::setColor(QColor &field, const QColor &c)
{
    field = c;
    viewport()->update();
}

void TKvnListBox::removeLine(int index)
{
    FLines.removeAt(index);
    FKinds.removeAt(index);
    // indices that point at lines keep pointing at the same lines
    auto shift = [index](int &i) {
        if (i == index)
            i = -1;
        else if (i > index)
            --i;
    };
    shift(FItemIndex);
    shift(FMouseOver);
    shift(FLastFocused);
}

void TKvnListBox::fireItemEvent(TKvnItemType type)
{
    if (type == aError)
        emit OnErrorItem();
    else
        emit OnInfoItem();
}

// Measures all lines anew, so the extent also shrinks when the widest line goes, at a cost that
// grows with the line count. The 5 adds a small margin after the text.
void TKvnListBox::updateHorizontalExtent()
{
    const QFontMetrics fm(font());
    int widest = 0;
    for (const QString &s : std::as_const(FLines))
        widest = std::max(widest, fm.horizontalAdvance(s));
    FHorizontalExtent = widest + 5;
    updateScrollBars();
}

void TKvnListBox::updateLineHeight()
{
    // The minimum of 1 matters because visibleLines and indexAt divide by this value.
    FLineHeight = std::max(1, QFontMetrics(font()).height());
}

void TKvnListBox::updateScrollBars()
{
    const int page = visibleLines();
    QScrollBar *v = verticalScrollBar();
    v->setPageStep(page);
    v->setRange(0, std::max(0, count() - page));
    QScrollBar *h = horizontalScrollBar();
    h->setPageStep(std::max(1, viewport()->width()));
    h->setRange(0, std::max(0, FHorizontalExtent - viewport()->width()));
}

void TKvnListBox::setMouseOver(int index)
{
    if (FMouseOver == index)
        return;
    FMouseOver = index;
    viewport()->update();
}

void TKvnListBox::moveSelection(int index)
{
    // With no lines the upper bound would be -1, below the lower bound, which std::clamp does not
    // allow.
    if (count() == 0)
        return;
    KvnSetItemIndex(std::clamp(index, 0, count() - 1));
}

// Sends one event per new row, with the row number as child index. Without an active accessibility
// client the loop is skipped.
void TKvnListBox::notifyAccessibleAdded(int first, int last)
{
    if (!QAccessible::isActive())
        return;
    for (int i = first; i <= last; ++i) {
        QAccessibleEvent ev(this, QAccessible::ObjectCreated);
        ev.setChild(i);
        QAccessible::updateAccessibility(&ev);
    }
}

void TKvnListBox::notifyAccessibleReordered()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent ev(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&ev);
}

void TKvnListBox::notifyAccessibleSelection()
{
    if (!QAccessible::isActive() || FItemIndex < 0)
        return;
    QAccessibleEvent sel(this, QAccessible::Selection);
    sel.setChild(FItemIndex);
    QAccessible::updateAccessibility(&sel);
    // Selection is reported in either case, but a focus event is sent only while the list has the
    // keyboard focus.
    if (hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(FItemIndex);
        QAccessible::updateAccessibility(&focus);
    }
}

void configureGuiMessageList(TKvnListBox &list)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setStyleHint(QFont::SansSerif);
    list.setFont(f);
    list.setInfoBackgroundColor(QColor(0xC0, 0xDC, 0xC0));
    list.setSelectedColor(QColor(0xD7, 0xEB, 0xFF));
    list.setMouseOverColor(QColor(0xE9, 0xE9, 0xE9));
    list.setItemsPrefix(QStringLiteral(" "));
    // A positive limit makes KvnAddItem drop the oldest lines, so this list stays short however
    // long the program runs.
    list.setAutoClear(20);
}

void configureImprinterMessageList(TKvnListBox &list)
{
    list.setInfoBackgroundColor(QColor(0xF0, 0xFF, 0xF0));
    list.setSelectedColor(QColor(0xD7, 0xEB, 0xFF));
    list.setMouseOverColor(QColor(0xE9, 0xE9, 0xE9));
    list.setItemsPrefix(QStringLiteral(" "));
    // Any value below 1 disables trimming, so lines stay until they are deleted or cleared.
    list.setAutoClear(-1);
    list.setClearsHighlightOnEnter(false);
    list.setPaintsOutsideWhite(false);
}

void configureImprinterCtList(TKvnListBox &list)
{
    // The colour is read from the palette once, at this call, and then kept as a fixed colour.
    list.setInfoBackgroundColor(list.palette().color(QPalette::Base));
    list.setInfoTextColor(QColor(Qt::black));
    list.setSelectedColor(QColor(0xD3, 0xD3, 0xD3));
    list.setAutoClear(-1);
    list.setClearsHighlightOnEnter(false);
    list.setPaintsOutsideWhite(false);
}
