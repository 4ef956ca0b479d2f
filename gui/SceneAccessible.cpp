/*
 * Presents the painted scene to assistive technology as a canvas with one child per grid cell,
 * although the cells are no widgets. The installed factory makes a TSceneViewAccessible for a
 * TSceneView; that object creates cell objects on demand and keeps them. A cell stores just its
 * view and coordinates and reads the scene anew on each query, so nothing has to be updated here
 * when the scene changes.
 */
#include "SceneAccessible.h"

#include "SceneView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

namespace {

const char *stateText(TCellState s)
{
    switch (s) {
    case TCellState::Selected: return "selected";
    case TCellState::Touch: return "touch";
    case TCellState::Prox: return "prox";
    case TCellState::Snap: return "snap";
    // Base gives an empty description, so an ordinary cell has no state to read out.
    case TCellState::Base: break;
    }
    return "";
}

// A cell has no QObject of its own; it is reached through its parent interface. The view is held
// by a QPointer because a client may still ask after the view is gone, and the queries then give
// empty answers.
class TSceneCellAccessible : public QAccessibleInterface
{
public:
    TSceneCellAccessible(TSceneView *view, int t, int r) : m_view(view), m_t(t), m_r(r) {}
    bool isValid() const override { return m_view; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !m_view || !m_view->Scene().Cell(m_t, m_r).boxVisible;
        s.selected = m_view && m_view->Scene().Cell(m_t, m_r).state == TCellState::Selected;
        return s;
    }
    QRect rect() const override
    {
        if (!m_view)
            return {};
        // Rounds outwards to whole pixels, so the rectangle covers the cell fully. Accessibility
        // rectangles are in screen coordinates, hence the mapping.
        const QRect local = m_view->CellRect(m_t, m_r).toAlignedRect();
        return QRect(m_view->mapToGlobal(local.topLeft()), local.size());
    }
    void setText(QAccessible::Text, const QString &) override {}
    QString text(QAccessible::Text t) const override
    {
        if (!m_view)
            return {};
        const TSceneCell &c = m_view->Scene().Cell(m_t, m_r);
        switch (t) {
        case QAccessible::Name:
            return QStringLiteral("Tx %1 Rx %2").arg(m_t).arg(m_r);
        case QAccessible::Value:
            // The length is passed along, so the label needs no terminating zero. Carriage returns
            // are dropped and line feeds stay.
            return c.labelVisible ? QString::fromLatin1(c.Text().data(), qsizetype(c.Text().size())).remove(QLatin1Char('\r'))
                                  : QString();
        case QAccessible::Description:
            return QString::fromLatin1(stateText(c.state));
        default:
            return {};
        }
    }

private:
    QPointer<TSceneView> m_view;
    int m_t, m_r;
};

class TSceneViewAccessible : public QAccessibleWidget
{
public:
    explicit TSceneViewAccessible(TSceneView *view) : QAccessibleWidget(view, QAccessible::Canvas, QStringLiteral("Channel scene"))
    {
    }
    ~TSceneViewAccessible() override
    {
        // Registered interfaces belong to Qt's accessibility cache. They are deleted through their
        // id, so the cache entry goes with the object.
        for (QAccessibleInterface *c : m_cells)
            if (c)
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(c));
    }
    int childCount() const override { return int(m_cells.size()); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // The slot is filled on first use, and the same index then gives the same object. Cells
        // are numbered row by row: with ten Rx columns, index 23 is Tx 2 Rx 3.
        QAccessibleInterface *&c = m_cells[size_t(index)];
        if (!c) {
            c = new TSceneCellAccessible(static_cast<TSceneView *>(widget()), index / GridRxCount, index % GridRxCount);
            QAccessible::registerAccessibleInterface(c);
        }
        return c;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (size_t i = 0; i < m_cells.size(); ++i)
            if (m_cells[i] == child)
                return int(i);
        return -1;
    }
    // x and y are screen coordinates, like those from rect(). Hidden cells are passed over, and
    // where rectangles overlap the lower index wins.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface *c = child(i);
            if (!c->state().invisible && c->rect().contains(x, y))
                return c;
        }
        return nullptr;
    }

private:
    mutable std::array<QAccessibleInterface *, ChannelCount> m_cells{};
};


QAccessibleInterface *sceneAccessibleFactory(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<TSceneView *>(object))
        return new TSceneViewAccessible(view);
    // Null tells Qt to go on to its other factories for this object.
    return nullptr;
}

} // namespace

void InstallSceneAccessibility()
{
    // The initialiser of a static local runs once, so repeated calls install the factory a single
    // time.
    static const bool installed = [] {
        QAccessible::installFactory(sceneAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
