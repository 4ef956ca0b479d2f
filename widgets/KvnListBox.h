#pragma once
// The coloured message list of both main windows: information and error lines, each drawn
// in its kind's colours, with optional auto-scroll, auto-clear and mouse-over highlight.

#include "KvnTypes.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

class TKvnListBox : public QAbstractScrollArea
{
    Q_OBJECT
    Q_PROPERTY(bool AutoScroll READ AutoScroll WRITE setAutoScroll)
    Q_PROPERTY(QString ItemsPrefix READ ItemsPrefix WRITE setItemsPrefix)
    Q_PROPERTY(int AutoClear READ AutoClear WRITE setAutoClear)
    Q_PROPERTY(bool MouseHighlight READ MouseHighlight WRITE setMouseHighlight)
    Q_PROPERTY(QColor InfoBackgroundColor READ InfoBackgroundColor WRITE setInfoBackgroundColor)
    Q_PROPERTY(QColor InfoTextColor READ InfoTextColor WRITE setInfoTextColor)
    Q_PROPERTY(QColor ErrorBackgroundColor READ ErrorBackgroundColor WRITE setErrorBackgroundColor)
    Q_PROPERTY(QColor ErrorTextColor READ ErrorTextColor WRITE setErrorTextColor)
    Q_PROPERTY(QColor SelectedColor READ SelectedColor WRITE setSelectedColor)
    Q_PROPERTY(QColor MouseOverColor READ MouseOverColor WRITE setMouseOverColor)

public:
    explicit TKvnListBox(QWidget *parent = nullptr);
    ~TKvnListBox() override;

    // Adds one line (ItemsPrefix + Item) of the given kind; returns its index.
    int KvnAddItem(const QString &Item, TKvnItemType ItemType);
    // Adds every string as a line of one kind; false if adding failed.
    bool KvnAddStrings(const QStringList &List, TKvnItemType ItemType);
    void KvnClear();
    void KvnDelete(int Index);
    // Selects a line, -1 for none; false when Index is below -1 or past the last line.
    bool KvnSetItemIndex(int Index);

    bool AutoScroll() const { return FAutoScroll; }
    void setAutoScroll(bool on) { FAutoScroll = on; }
    QString ItemsPrefix() const { return FItemsPrefix; }
    void setItemsPrefix(const QString &prefix) { FItemsPrefix = prefix; }
    int AutoClear() const { return FAutoClear; }
    void setAutoClear(int lines) { FAutoClear = lines; }
    bool MouseHighlight() const { return FMouseHighlight; }
    void setMouseHighlight(bool on);
    QColor InfoBackgroundColor() const { return FInfoBackgroundColor; }
    void setInfoBackgroundColor(const QColor &c) { setColor(FInfoBackgroundColor, c); }
    QColor InfoTextColor() const { return FInfoTextColor; }
    void setInfoTextColor(const QColor &c) { setColor(FInfoTextColor, c); }
    QColor ErrorBackgroundColor() const { return FErrorBackgroundColor; }
    void setErrorBackgroundColor(const QColor &c) { setColor(FErrorBackgroundColor, c); }
    QColor ErrorTextColor() const { return FErrorTextColor; }
    void setErrorTextColor(const QColor &c) { setColor(FErrorTextColor, c); }
    QColor SelectedColor() const { return FSelectedColor; }
    void setSelectedColor(const QColor &c) { setColor(FSelectedColor, c); }
    QColor MouseOverColor() const { return FMouseOverColor; }
    void setMouseOverColor(const QColor &c) { setColor(FMouseOverColor, c); }

    // The variant built into Imprinter: the mouse entering does not clear the highlighted
    // line, and the area below the lines takes the list's own background colour.
    bool clearsHighlightOnEnter() const { return FClearOnEnter; }
    void setClearsHighlightOnEnter(bool on) { FClearOnEnter = on; }
    bool paintsOutsideWhite() const { return FOutsideWhite; }
    void setPaintsOutsideWhite(bool on);

    // Read access.
    int count() const { return int(FLines.size()); }
    const QStringList &items() const { return FLines; }
    QString itemText(int index) const;
    TKvnItemType itemType(int index) const;
    // The parallel list of kinds, "0" for information and "1" for error lines.
    QStringList kinds() const;
    int itemIndex() const { return FItemIndex; }
    int topIndex() const;
    // Scrolls so that index is the top line, as far as the scroll range allows.
    void setTopIndex(int index);
    int horizontalExtent() const { return FHorizontalExtent; }
    int lineHeight() const { return FLineHeight; }
    // Lines that fit entirely into the visible area (at least 1).
    int visibleLines() const;
    // The line under the mouse (-1 for none) and the line last drawn with the focus.
    int mouseOverIndex() const { return FMouseOver; }
    int lastFocusedIndex() const { return FLastFocused; }
    // The line at a point of the viewport, -1 below the lines.
    int indexAt(const QPoint &viewportPos) const;
    // The rectangle of a line in viewport coordinates.
    QRect itemRect(int index) const;
    // Copies the selected line to the clipboard.
    void copySelection() const;

signals:
    void OnInfoItem();
    void OnErrorItem();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void setColor(QColor &field, const QColor &c);
    void removeLine(int index);
    void fireItemEvent(TKvnItemType type);
    void updateHorizontalExtent();
    void updateLineHeight();
    void updateScrollBars();
    void setMouseOver(int index);
    void moveSelection(int index);
    void notifyAccessibleAdded(int first, int last);
    void notifyAccessibleReordered();
    void notifyAccessibleSelection();

    QStringList FLines;
    QList<TKvnItemType> FKinds;

    bool FAutoScroll = true;
    QString FItemsPrefix;
    int FAutoClear = -1;
    bool FMouseHighlight = true;
    QColor FInfoBackgroundColor{0xF0, 0xFF, 0xF0};
    QColor FInfoTextColor{0x00, 0x80, 0x00};
    QColor FErrorBackgroundColor{0xFF, 0xF0, 0xF0};
    QColor FErrorTextColor{0xFF, 0x00, 0x00};
    QColor FSelectedColor{0xC0, 0xE0, 0xFF};
    QColor FMouseOverColor{0xFF, 0x00, 0x00};
    bool FClearOnEnter = true;
    bool FOutsideWhite = true;

    int FItemIndex = -1;
    int FMouseOver = -1;
    int FLastFocused = -1;
    int FHorizontalExtent = 0;
    int FLineHeight = 1;
};

// The three lists of the two programs.
// tpx7xx-gui's message list.
void configureGuiMessageList(TKvnListBox &list);
// Imprinter's message list.
void configureImprinterMessageList(TKvnListBox &list);
// Imprinter's list of attached configuration tools.
void configureImprinterCtList(TKvnListBox &list);
