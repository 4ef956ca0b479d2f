/*
 * Tests TKvnListBox, a list whose lines carry a kind, aInfo or aError, by driving it with calls,
 * events and key strokes and then reading back its state or the pixels it paints. Free helpers
 * fill a list, send mouse events to its viewport and sample a grabbed image; the test slots
 * combine them. A slot ending in _data supplies rows for the slot of the same name, which Qt Test
 * runs once per row. The slots build their own lists, so no widget state passes between them.
 * Painting tests size the list in whole lines and wait for the window before they grab it.
 */
#include "KvnListBox.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

// Records which object raised a notification, and what the list held at that moment.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // Both lists grow by one entry per signal, so their length also tells how often the list
    // notified.
    QList<QObject *> senders;
    QList<int> countsSeen;
public slots:
    void record()
    {
        // sender() is set only while a slot runs on behalf of a signal, and the cast below is
        // valid only if that object is a TKvnListBox, so nothing else may be connected here.
        senders << sender();
        countsSeen << static_cast<TKvnListBox *>(sender())->count();
    }
};

namespace {

void fill(TKvnListBox &list, int n, const QString &stem = QStringLiteral("line "))
{
    for (int i = 0; i < n; ++i)
        list.KvnAddItem(stem + QString::number(i), i % 3 == 2 ? aError : aInfo);
}

// QColor's own comparison also looks at how a colour was specified, so the tests compare the
// packed value, the same form that qRgb() and QImage::pixel() give.
QRgb rgb(const QColor &c) { return c.rgb(); }

// Colour of a line's background, sampled at its right end where no text reaches.
QRgb lineBackground(const QImage &img, const TKvnListBox &list, int row)
{
    const QRect r = list.itemRect(row);
    // Four pixels in from the right stays off the line's border, and the vertical centre stays off
    // the top row where the focus frame runs. The caller's text must end before this point.
    return img.pixel(r.right() - 4, r.center().y());
}

// Looks for an exact match of c inside a line. Columns are scanned from the left, so the first hit
// has the smallest x and firstX receives the left edge of that colour. Without a hit firstX keeps
// its old value.
bool lineHasPixel(const QImage &img, const TKvnListBox &list, int row, const QColor &c,
                  int *firstX = nullptr)
{
    const QRect r = list.itemRect(row);
    for (int x = 0; x < r.width(); ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (img.pixel(x, y) == c.rgb()) {
                if (firstX)
                    *firstX = x;
                return true;
            }
    return false;
}

// The dotted focus frame runs along the line's top edge, right of any text.
bool hasFocusFrame(const QImage &img, const TKvnListBox &list, int row)
{
    const QRect r = list.itemRect(row);
    const QRgb text = (list.itemType(row) == aError ? list.ErrorTextColor() : list.InfoTextColor()).rgb();
    // Starting at half the width skips the text, so the line must be shorter than that. The frame
    // is dotted, hence one pixel in the line's text colour is enough.
    for (int x = r.width() / 2; x < r.width() - 1; ++x)
        if (img.pixel(x, r.top()) == text)
            return true;
    return false;
}

// Delivers a move directly to the viewport and leaves the real pointer where it is. sendEvent()
// returns after the event is handled, so mouseOverIndex() can be checked right away.
void moveMouse(TKvnListBox &list, const QPoint &viewportPos)
{
    QMouseEvent ev(QEvent::MouseMove, viewportPos, list.viewport()->mapToGlobal(viewportPos),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &ev);
}

void sendToViewport(TKvnListBox &list, QEvent::Type type)
{
    // Qt 6 passes a QEnterEvent with positions to enterEvent(), so a plain QEvent of type Enter
    // would be read as the wrong class. Leave carries no such data.
    if (type == QEvent::Enter) {
        const QPointF p(2, 2);
        QEnterEvent ev(p, p, list.viewport()->mapToGlobal(p));
        QApplication::sendEvent(list.viewport(), &ev);
    } else {
        QEvent ev(type);
        QApplication::sendEvent(list.viewport(), &ev);
    }
}

} // namespace

// Qt Test runs the private slots as tests. A failing QCOMPARE or QVERIFY returns from its slot at
// once, so later lines may rely on the earlier checks.
class TestKvnListBox : public QObject
{
    Q_OBJECT
private slots:
    void initialValues()
    {
        TKvnListBox list;
        QCOMPARE(list.AutoScroll(), true);
        QCOMPARE(list.ItemsPrefix(), QString());
        QCOMPARE(list.AutoClear(), -1);
        QCOMPARE(list.MouseHighlight(), true);
        QCOMPARE(rgb(list.InfoBackgroundColor()), qRgb(0xF0, 0xFF, 0xF0));
        QCOMPARE(rgb(list.InfoTextColor()), qRgb(0x00, 0x80, 0x00));
        QCOMPARE(rgb(list.ErrorBackgroundColor()), qRgb(0xFF, 0xF0, 0xF0));
        QCOMPARE(rgb(list.ErrorTextColor()), qRgb(0xFF, 0x00, 0x00));
        QCOMPARE(rgb(list.SelectedColor()), qRgb(0xC0, 0xE0, 0xFF));
        QCOMPARE(rgb(list.MouseOverColor()), qRgb(0xFF, 0x00, 0x00));
        QCOMPARE(list.font().family(), QStringLiteral("Courier New"));
        QVERIFY(list.font().bold());
        QCOMPARE(list.count(), 0);
        // -1 stands for no selected line.
        QCOMPARE(list.itemIndex(), -1);
        // the same values through the property system, as a form loader would set them
        QCOMPARE(list.property("AutoClear").toInt(), -1);
        // setProperty() returns true only for a declared property; an unknown name would create a
        // dynamic one and return false.
        QVERIFY(list.setProperty("ItemsPrefix", QStringLiteral(">")));
        QCOMPARE(list.ItemsPrefix(), QStringLiteral(">"));
    }

    void autoClear_data()
    {
        QTest::addColumn<int>("autoClear");
        QTest::addColumn<int>("present");
        QTest::addColumn<int>("countAfter");
        QTest::addColumn<QString>("firstAfter");
        QTest::newRow("20 with 21 drops oldest") << 20 << 21 << 21 << "line 1";
        QTest::newRow("20 with 25 trims to 21") << 20 << 25 << 21 << "line 5";
        QTest::newRow("20 with 20 drops nothing") << 20 << 20 << 21 << "line 0";
        QTest::newRow("20 with 5") << 20 << 5 << 6 << "line 0";
        QTest::newRow("1 keeps two") << 1 << 3 << 2 << "line 2";
        QTest::newRow("0 is off") << 0 << 30 << 31 << "line 0";
        QTest::newRow("-1 is off") << -1 << 30 << 31 << "line 0";
    }
    void autoClear()
    {
        QFETCH(int, autoClear);
        QFETCH(int, present);
        QFETCH(int, countAfter);
        QFETCH(QString, firstAfter);

        TKvnListBox list;
        fill(list, present); // added before AutoClear is set, so all are kept
        QCOMPARE(list.count(), present);
        list.setAutoClear(autoClear);
        // The returned index counts after trimming, so it is the last position of the shortened
        // list, not the number of lines before the call.
        const int index = list.KvnAddItem(QStringLiteral("newest"), aError);
        QCOMPARE(list.count(), countAfter);
        QCOMPARE(index, countAfter - 1);
        QCOMPARE(list.itemText(0), firstAfter);
        QCOMPARE(list.itemText(index), QStringLiteral("newest"));
        // kinds move with their lines
        QCOMPARE(list.kinds().size(), list.count());
        for (int i = 0; i < index; ++i) {
            const int n = list.itemText(i).mid(5).toInt();
            QCOMPARE(list.itemType(i), n % 3 == 2 ? aError : aInfo);
        }
        QCOMPARE(list.itemType(index), aError);
    }

    void autoClearKeepsSelectionOnItsLine()
    {
        TKvnListBox list;
        list.setAutoClear(3);
        // The fourth add finds three lines, which is not over the limit, so all four stay.
        fill(list, 4);
        QVERIFY(list.KvnSetItemIndex(2)); // "line 2"
        list.KvnAddItem(QStringLiteral("x"), aInfo);
        QCOMPARE(list.itemText(list.itemIndex()), QStringLiteral("line 2"));
        QVERIFY(list.KvnSetItemIndex(0)); // "line 1"
        // This time the selected line is the oldest and is dropped. The selection must not pass to
        // the line that takes its place.
        list.KvnAddItem(QStringLiteral("y"), aInfo);
        QCOMPARE(list.itemIndex(), -1); // its line is gone
    }

    void prefixOnAdd()
    {
        TKvnListBox list;
        list.setItemsPrefix(QStringLiteral(" "));
        QCOMPARE(list.KvnAddItem(QStringLiteral("text"), aError), 0);
        QCOMPARE(list.itemText(0), QStringLiteral(" text"));
        // The prefix becomes part of the text when a line is added, so a change here affects later
        // lines and leaves the first as it was.
        list.setItemsPrefix(QStringLiteral("> "));
        QCOMPARE(list.KvnAddItem(QStringLiteral("more"), aInfo), 1);
        QCOMPARE(list.items(), QStringList({" text", "> more"}));
    }

    void addStringsLeavesExistingLines()
    {
        TKvnListBox list;
        list.setItemsPrefix(QStringLiteral(" "));
        list.KvnAddItem(QStringLiteral("first"), aInfo);
        list.KvnAddItem(QStringLiteral("second"), aError);
        // The prefix goes in front of each new string but not a second time in front of the two
        // lines already there. The kind is entered once per string, which keeps kinds() as long as
        // items().
        QVERIFY(list.KvnAddStrings({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                                   aError));
        QCOMPARE(list.items(), QStringList({" first", " second", " a", " b", " c"}));
        // kinds() gives text, "0" for aInfo and "1" for aError.
        QCOMPARE(list.kinds(), QStringList({"0", "1", "1", "1", "1"}));
        QVERIFY(list.KvnAddStrings({QStringLiteral("d")}, aInfo));
        QCOMPARE(list.kinds().last(), QStringLiteral("0"));
        QCOMPARE(list.itemText(5), QStringLiteral(" d"));
    }

    void kindsParallelAfterDeleteAndClear()
    {
        TKvnListBox list;
        list.KvnAddItem(QStringLiteral("i0"), aInfo);
        list.KvnAddItem(QStringLiteral("e1"), aError);
        list.KvnAddItem(QStringLiteral("i2"), aInfo);
        list.KvnAddItem(QStringLiteral("e3"), aError);
        // The kind has to go together with its line. If just the text were removed, "i2" would
        // inherit the "1" of "e1" and show as an error.
        list.KvnDelete(1);
        QCOMPARE(list.items(), QStringList({"i0", "i2", "e3"}));
        QCOMPARE(list.kinds(), QStringList({"0", "0", "1"}));
        list.KvnDelete(2);
        QCOMPARE(list.kinds(), QStringList({"0", "0"}));
        // out of range deletes change nothing
        list.KvnDelete(5);
        list.KvnDelete(-1);
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.kinds().size(), 2);
        list.KvnClear();
        QCOMPARE(list.count(), 0);
        QVERIFY(list.kinds().isEmpty());
        // A kind left over from before the clear would sit in front of this one and shift the
        // kinds of later lines.
        list.KvnAddItem(QStringLiteral("after"), aError);
        QCOMPARE(list.kinds(), QStringList({"1"}));
    }

    void setItemIndex_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("selectedAfter");
        // the list holds three lines and line 1 is selected before each call
        QTest::newRow("-1 clears") << -1 << true << -1;
        QTest::newRow("first") << 0 << true << 0;
        QTest::newRow("last") << 2 << true << 2;
        QTest::newRow("count") << 3 << false << 1;
        QTest::newRow("beyond") << 10 << false << 1;
        QTest::newRow("-2") << -2 << false << 1;
    }
    void setItemIndex()
    {
        QFETCH(int, index);
        QFETCH(bool, result);
        QFETCH(int, selectedAfter);
        TKvnListBox list;
        fill(list, 3);
        QVERIFY(list.KvnSetItemIndex(1));
        QCOMPARE(list.KvnSetItemIndex(index), result);
        QCOMPARE(list.itemIndex(), selectedAfter);
    }

    void setItemIndexOnEmptyList()
    {
        TKvnListBox list;
        // Clearing the selection succeeds even without lines, while 0 equals the count and is out
        // of range.
        QVERIFY(list.KvnSetItemIndex(-1));
        QVERIFY(!list.KvnSetItemIndex(0));
    }

    void events_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("asStrings");
        QTest::newRow("info item") << int(aInfo) << false;
        QTest::newRow("error item") << int(aError) << false;
        QTest::newRow("info strings") << int(aInfo) << true;
        QTest::newRow("error strings") << int(aError) << true;
    }
    void events()
    {
        QFETCH(int, kind);
        QFETCH(bool, asStrings);
        const auto type = TKvnItemType(kind);
        TKvnListBox list;
        fill(list, 2);
        // The spies and the recorder are attached after fill(), so the notifications for its two
        // lines are not counted.
        Recorder rec;
        QSignalSpy info(&list, &TKvnListBox::OnInfoItem);
        QSignalSpy error(&list, &TKvnListBox::OnErrorItem);
        connect(&list, &TKvnListBox::OnInfoItem, &rec, &Recorder::record);
        connect(&list, &TKvnListBox::OnErrorItem, &rec, &Recorder::record);

        if (asStrings)
            QVERIFY(list.KvnAddStrings({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                                       type));
        else
            list.KvnAddItem(QStringLiteral("a"), type);

        const int added = asStrings ? 3 : 1;
        QCOMPARE(info.count(), type == aInfo ? 1 : 0); // once, also for several strings
        QCOMPARE(error.count(), type == aError ? 1 : 0);
        // Both signals lead to the same slot, so a single entry also shows that the other signal
        // stayed silent.
        QCOMPARE(rec.senders, QList<QObject *>({&list}));
        // Two lines from fill() plus the new ones: 3 for a single item, 5 for three strings. A
        // signal raised halfway through the insertion would have recorded a smaller number.
        QCOMPARE(rec.countsSeen, QList<int>({2 + added})); // raised after the lines are in
    }

    void autoScroll()
    {
        TKvnListBox list;
        // A horizontal scroll bar would take height from the viewport, and fewer than five whole
        // lines would fit.
        list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list.resize(200, 5 * list.lineHeight() + 2 * list.frameWidth());
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const int visible = list.visibleLines();
        QCOMPARE(visible, 5);

        for (int i = 0; i < 12; ++i) {
            // With 5 visible lines the top stays at 0 up to index 4, is 1 at index 5 and reaches 7
            // at index 11.
            const int index = list.KvnAddItem(QString::number(i), aInfo);
            // the new line goes to the top as far as the list can scroll, so it is always shown
            QCOMPARE(list.topIndex(), std::max(0, index - visible + 1));
            QVERIFY(index >= list.topIndex() && index < list.topIndex() + visible);
        }

        // Moves away from the end first; otherwise a list that still scrolled could not be told
        // from one that stayed put.
        list.setTopIndex(0);
        list.setAutoScroll(false);
        list.KvnAddItem(QStringLiteral("quiet"), aInfo);
        QCOMPARE(list.topIndex(), 0);
    }

    void autoScrollOneLineView()
    {
        TKvnListBox list;
        list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The smallest view, one line high: index - visible + 1 becomes index itself, so the top
        // has to follow each new line.
        list.resize(200, list.lineHeight() + 2 * list.frameWidth());
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.visibleLines(), 1);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(list.topIndex(), list.KvnAddItem(QString::number(i), aError));
    }

    void horizontalExtent()
    {
        TKvnListBox list;
        list.resize(120, 200);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QFontMetrics fm(list.font());
        const QString shortText = QStringLiteral("short");
        const QString longText = QStringLiteral("a considerably longer line of text");
        const QString midText = QStringLiteral("a middling line");

        list.KvnAddItem(shortText, aInfo);
        // The extent is the text width of the widest line plus a fixed 5 pixels.
        QCOMPARE(list.horizontalExtent(), fm.horizontalAdvance(shortText) + 5);
        list.KvnAddItem(longText, aError);
        // A shorter line added after the longest must not shrink the extent.
        list.KvnAddStrings({midText}, aInfo);
        QCOMPARE(list.horizontalExtent(), fm.horizontalAdvance(longText) + 5);
        // the scroll range lets the longest line be read to its end
        QCOMPARE(list.horizontalScrollBar()->maximum(),
                 std::max(0, list.horizontalExtent() - list.viewport()->width()));
        QVERIFY(list.horizontalScrollBar()->maximum() > 0);

        // Removing the widest line makes midText the widest one left, so the extent has to be
        // worked out again from the remaining lines. Keeping the old maximum would let the user
        // scroll into empty space.
        list.KvnDelete(1);
        QCOMPARE(list.horizontalExtent(), fm.horizontalAdvance(midText) + 5);
        list.KvnClear();
        // Without lines just the 5 pixels remain, which fit the viewport, so the scroll range is
        // 0.
        QCOMPARE(list.horizontalExtent(), 5);
        QCOMPARE(list.horizontalScrollBar()->maximum(), 0);
    }

    void horizontalExtentFollowsFont()
    {
        TKvnListBox list;
        list.KvnAddItem(QStringLiteral("some text"), aInfo);
        QFont big = list.font();
        big.setPointSize(big.pointSize() * 3);
        // The line is already in the list when the font changes, so existing lines have to be
        // measured again; measuring on add alone would leave the old extent.
        list.setFont(big);
        QCOMPARE(list.horizontalExtent(),
                 QFontMetrics(big).horizontalAdvance(QStringLiteral("some text")) + 5);
        QCOMPARE(list.lineHeight(), QFontMetrics(big).height());
    }

    void drawing()
    {
        TKvnListBox list;
        list.setItemsPrefix(QStringLiteral(" "));
        // Height for ten lines with four filled, which leaves an empty area below to sample.
        list.resize(300, 10 * list.lineHeight() + 2 * list.frameWidth());
        list.KvnAddItem(QStringLiteral("HHHH info"), aInfo);
        list.KvnAddItem(QStringLiteral("HHHH error"), aError);
        list.KvnAddItem(QStringLiteral("HHHH selected"), aInfo);
        list.KvnAddItem(QStringLiteral("HHHH hovered"), aError);
        list.KvnSetItemIndex(2);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        moveMouse(list, list.itemRect(3).center());
        QCOMPARE(list.mouseOverIndex(), 3);

        const QImage img = list.viewport()->grab().toImage();
        QCOMPARE(lineBackground(img, list, 0), rgb(list.InfoBackgroundColor()));
        QCOMPARE(lineBackground(img, list, 1), qRgb(0xFF, 0xF0, 0xF0));
        QCOMPARE(lineBackground(img, list, 2), rgb(list.SelectedColor()));
        QCOMPARE(lineBackground(img, list, 3), rgb(list.MouseOverColor()));
        // below the lines
        QCOMPARE(img.pixel(img.width() / 2, list.itemRect(4).top() + 2), qRgb(0xFF, 0xFF, 0xFF));
        QCOMPARE(img.pixel(img.width() / 2, img.height() - 2), qRgb(0xFF, 0xFF, 0xFF));

        // text in the kind's colour, also on the selected line, starting at the left edge
        int x = -1;
        QVERIFY(lineHasPixel(img, list, 1, QColor(0xFF, 0, 0), &x));
        const QFontMetrics fm(list.font());
        // The prefix is one blank, so the first coloured pixel has to lie within the width of that
        // blank and the first H.
        QVERIFY2(x <= fm.horizontalAdvance(QStringLiteral(" H")), qPrintable(QString::number(x)));
        QVERIFY(lineHasPixel(img, list, 0, QColor(0, 0x80, 0)));
        QVERIFY(lineHasPixel(img, list, 2, QColor(0, 0x80, 0)));
    }

    void drawingOutsideInOwnColour()
    {
        TKvnListBox list;
        // This configuration does not paint the area below the lines white, so the palette's Base
        // colour has to show there. The palette is set afterwards, with a colour that differs from
        // white and from the line backgrounds.
        configureImprinterMessageList(list);
        QPalette pal = list.palette();
        pal.setColor(QPalette::Base, QColor(0x12, 0x34, 0x56));
        list.setPalette(pal);
        list.resize(200, 6 * list.lineHeight() + 2 * list.frameWidth());
        list.KvnAddItem(QStringLiteral("one"), aInfo);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QImage img = list.viewport()->grab().toImage();
        QCOMPARE(lineBackground(img, list, 0), qRgb(0xF0, 0xFF, 0xF0));
        QCOMPARE(img.pixel(img.width() / 2, img.height() - 2), qRgb(0x12, 0x34, 0x56));
    }

    void mouseHighlightOff()
    {
        TKvnListBox list;
        list.setMouseHighlight(false);
        list.resize(200, 6 * list.lineHeight() + 2 * list.frameWidth());
        fill(list, 3);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        moveMouse(list, list.itemRect(1).center());
        QCOMPARE(list.mouseOverIndex(), -1);
        const QImage img = list.viewport()->grab().toImage();
        QCOMPARE(lineBackground(img, list, 1), rgb(list.InfoBackgroundColor()));
    }

    void mouseOverTracking()
    {
        TKvnListBox list;
        list.resize(200, 6 * list.lineHeight() + 2 * list.frameWidth());
        fill(list, 3);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        moveMouse(list, list.itemRect(1).center());
        QCOMPARE(list.mouseOverIndex(), 1);
        moveMouse(list, QPoint(10, list.itemRect(4).center().y())); // below the lines
        QCOMPARE(list.mouseOverIndex(), -1);
        moveMouse(list, list.itemRect(2).center());
        sendToViewport(list, QEvent::Leave);
        QCOMPARE(list.mouseOverIndex(), -1);
        // Leave has already set the index to -1, so the list must be hovered again or the Enter
        // check would prove nothing.
        moveMouse(list, list.itemRect(2).center());
        sendToViewport(list, QEvent::Enter);
        QCOMPARE(list.mouseOverIndex(), -1);

        // the list built into Imprinter ignores the mouse entering, but not leaving
        configureImprinterMessageList(list);
        moveMouse(list, list.itemRect(2).center());
        sendToViewport(list, QEvent::Enter);
        QCOMPARE(list.mouseOverIndex(), 2);
        sendToViewport(list, QEvent::Leave);
        QCOMPARE(list.mouseOverIndex(), -1);
    }

    void focusedLineIsNotHighlighted()
    {
        QWidget window;
        // Both widgets are children of window, which deletes them when it goes out of scope. The
        // second one exists to take the focus later.
        auto *list = new TKvnListBox(&window);
        auto *other = new QWidget(&window);
        other->setFocusPolicy(Qt::StrongFocus);
        list->setGeometry(0, 0, 300, 8 * list->lineHeight() + 2 * list->frameWidth());
        other->setGeometry(0, 300, 10, 10);
        window.resize(300, 320);
        fill(*list, 4);
        list->KvnSetItemIndex(1);
        window.show();
        window.activateWindow();
        // Whether a window becomes active depends on the desktop, so a lack of focus skips the
        // test and does not count as a failure.
        if (!QTest::qWaitForWindowActive(&window))
            QSKIP("window manager gives no focus");
        list->setFocus();
        if (!QTest::qWaitFor([&] { return list->hasFocus(); }))
            QSKIP("another window holds the focus");

        // focused and hovered: the focus wins
        moveMouse(*list, list->itemRect(1).center());
        QImage img = list->viewport()->grab().toImage();
        // Focus may have moved away while events were handled, and the frame check below would
        // then fail for a reason outside the list.
        if (!list->hasFocus())
            QSKIP("another window took the focus");
        QCOMPARE(lineBackground(img, *list, 1), rgb(list->SelectedColor()));
        QVERIFY(hasFocusFrame(img, *list, 1));
        // This index outlives the loss of focus; the second half of the test depends on it.
        QCOMPARE(list->lastFocusedIndex(), 1);

        // after the focus has gone, the line that had it is still not highlighted
        other->setFocus();
        QTRY_VERIFY(!list->hasFocus());
        moveMouse(*list, list->itemRect(1).center());
        img = list->viewport()->grab().toImage();
        QCOMPARE(lineBackground(img, *list, 1), rgb(list->SelectedColor()));
        QVERIFY(!hasFocusFrame(img, *list, 1));
        moveMouse(*list, list->itemRect(3).center());
        img = list->viewport()->grab().toImage();
        QCOMPARE(lineBackground(img, *list, 3), rgb(list->MouseOverColor()));
    }

    void keyboardAndCopy()
    {
        TKvnListBox list;
        list.resize(200, 4 * list.lineHeight() + 2 * list.frameWidth());
        fill(list, 10);
        // Adding the lines has scrolled the list towards its end, so the view is put back to the
        // top.
        list.setTopIndex(0);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Nothing is selected yet, so the first Down leads from -1 to 0.
        QTest::keyClick(&list, Qt::Key_Down);
        QCOMPARE(list.itemIndex(), 0);
        QTest::keyClick(&list, Qt::Key_Down);
        QTest::keyClick(&list, Qt::Key_Down);
        QCOMPARE(list.itemIndex(), 2);
        QTest::keyClick(&list, Qt::Key_Up);
        QCOMPARE(list.itemIndex(), 1);
        QTest::keyClick(&list, Qt::Key_End);
        QCOMPARE(list.itemIndex(), 9);
        // Selecting by key also has to scroll: the list is sized for four of its ten lines, so the
        // last one starts out of view.
        QVERIFY(list.topIndex() <= 9 && 9 < list.topIndex() + list.visibleLines());
        QTest::keyClick(&list, Qt::Key_Down); // stays on the last line
        QCOMPARE(list.itemIndex(), 9);
        QTest::keyClick(&list, Qt::Key_Home);
        QCOMPARE(list.itemIndex(), 0);
        QCOMPARE(list.topIndex(), 0);

        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.itemRect(2).center());
        QCOMPARE(list.itemIndex(), 2);
        QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("line 2"));
    }

    void accessibility()
    {
        TKvnListBox list;
        list.resize(200, 6 * list.lineHeight() + 2 * list.frameWidth());
        list.KvnAddItem(QStringLiteral("ready"), aInfo);
        list.KvnAddItem(QStringLiteral("failed"), aError);
        list.KvnAddItem(QStringLiteral("done"), aInfo);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));

        // Qt keeps and owns this interface, so the test must not delete it.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&list);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::List);
        QCOMPARE(iface->childCount(), 3);
        const QStringList names{"ready", "failed", "done"};
        // The kind is given as the description, which makes an error recognisable without its
        // colour.
        const QStringList kinds{"Information", "Error", "Information"};
        for (int i = 0; i < 3; ++i) {
            QAccessibleInterface *c = iface->child(i);
            QVERIFY(c);
            QCOMPARE(c->role(), QAccessible::ListItem);
            QCOMPARE(c->text(QAccessible::Name), names.at(i));
            QCOMPARE(c->text(QAccessible::Description), kinds.at(i));
            // Parent and index have to lead back to the same place, since accessibility clients
            // walk the tree in both directions.
            QCOMPARE(c->parent(), iface);
            QCOMPARE(iface->indexOfChild(c), i);
        }
        QVERIFY(!iface->child(3));

        list.KvnSetItemIndex(1);
        QVERIFY(iface->child(1)->state().selected);
        QVERIFY(!iface->child(0)->state().selected);
        // rect() and childAt() both work in screen coordinates, so the centre of a line has to
        // lead back to that line. Comparing the pointers also demands that repeated calls return
        // the same interface object for a line.
        const QRect r = iface->child(2)->rect();
        QCOMPARE(iface->childAt(r.center().x(), r.center().y()), iface->child(2));

        // lines come and go: the interface follows
        list.KvnDelete(0);
        QCOMPARE(iface->childCount(), 2);
        QCOMPARE(iface->child(0)->text(QAccessible::Name), QStringLiteral("failed"));
        QCOMPARE(iface->child(0)->text(QAccessible::Description), QStringLiteral("Error"));
        list.KvnClear();
        QCOMPARE(iface->childCount(), 0);
        list.KvnAddStrings({QStringLiteral("x")}, aError);
        QCOMPARE(iface->childCount(), 1);
        QCOMPARE(iface->child(0)->text(QAccessible::Name), QStringLiteral("x"));
    }

    void configurations_data()
    {
        // Selects the configure function in configurations(): 0, 1 and 2 in the order of the rows
        // below.
        QTest::addColumn<int>("which");
        QTest::addColumn<QColor>("infoBack");
        QTest::addColumn<QColor>("infoText");
        QTest::addColumn<QColor>("selected");
        QTest::addColumn<QColor>("mouseOver");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("autoClear");
        QTest::addColumn<bool>("clearsOnEnter");
        QTest::addColumn<bool>("outsideWhite");
        QTest::addColumn<QString>("fontFamily");
        // The third configuration has the palette's Base as its info background. That colour
        // varies with platform and style, so the expected value is read from a fresh list.
        const QColor base = TKvnListBox().palette().color(QPalette::Base);
        QTest::newRow("debug tool messages")
            << 0 << QColor(0xC0, 0xDC, 0xC0) << QColor(0, 0x80, 0) << QColor(0xD7, 0xEB, 0xFF)
            << QColor(0xE9, 0xE9, 0xE9) << " " << 20 << true << true << "Tahoma";
        QTest::newRow("Imprinter messages")
            << 1 << QColor(0xF0, 0xFF, 0xF0) << QColor(0, 0x80, 0) << QColor(0xD7, 0xEB, 0xFF)
            << QColor(0xE9, 0xE9, 0xE9) << " " << -1 << false << false << "Courier New";
        QTest::newRow("Imprinter CT list")
            << 2 << base << QColor(0, 0, 0) << QColor(0xD3, 0xD3, 0xD3) << QColor(0xFF, 0, 0)
            << "" << -1 << false << false << "Courier New";
    }
    void configurations()
    {
        QFETCH(int, which);
        QFETCH(QColor, infoBack);
        QFETCH(QColor, infoText);
        QFETCH(QColor, selected);
        QFETCH(QColor, mouseOver);
        QFETCH(QString, prefix);
        QFETCH(int, autoClear);
        QFETCH(bool, clearsOnEnter);
        QFETCH(bool, outsideWhite);
        QFETCH(QString, fontFamily);
        TKvnListBox list;
        if (which == 0)
            configureGuiMessageList(list);
        else if (which == 1)
            configureImprinterMessageList(list);
        else
            configureImprinterCtList(list);
        QCOMPARE(rgb(list.InfoBackgroundColor()), rgb(infoBack));
        QCOMPARE(rgb(list.InfoTextColor()), rgb(infoText));
        QCOMPARE(rgb(list.SelectedColor()), rgb(selected));
        QCOMPARE(rgb(list.MouseOverColor()), rgb(mouseOver));
        QCOMPARE(list.ItemsPrefix(), prefix);
        QCOMPARE(list.AutoClear(), autoClear);
        QCOMPARE(list.clearsHighlightOnEnter(), clearsOnEnter);
        QCOMPARE(list.paintsOutsideWhite(), outsideWhite);
        QCOMPARE(list.font().family(), fontFamily);
        // the error colours are never overridden
        QCOMPARE(rgb(list.ErrorBackgroundColor()), qRgb(0xFF, 0xF0, 0xF0));
        QCOMPARE(rgb(list.ErrorTextColor()), qRgb(0xFF, 0, 0));
    }

    void debugToolListHoldsAtMost21()
    {
        TKvnListBox list;
        configureGuiMessageList(list);
        // Goes well past the limit of 20. From the 21st line on the count stays at 21, so the
        // numbers 29 to 49 remain, with the configured blank in front.
        for (int i = 0; i < 50; ++i) {
            list.KvnAddItem(QString::number(i), aInfo);
            QVERIFY(list.count() <= 21);
        }
        QCOMPARE(list.itemText(0), QStringLiteral(" 29"));
        QCOMPARE(list.itemText(20), QStringLiteral(" 49"));
    }
};

// The Q_OBJECT classes are defined in this source file, so their moc output has to be included
// after them.
QTEST_MAIN(TestKvnListBox)
#include "tst_kvnlistbox.moc"
