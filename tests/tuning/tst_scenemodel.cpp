// The channel scene without a window: geometry, colours, labels, heights, camera, view
// directions, mouse navigation, layout and the display-option handlers.

#include "SceneModel.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

// Qt Test stores table columns as QVariant values, so these types must be declared as metatypes
// before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(TViewDirection)
Q_DECLARE_METATYPE(TTextDisplay)
Q_DECLARE_METATYPE(TDisplayMode)
Q_DECLARE_METATYPE(TCellState)

namespace {

// The scene reads the frame and matrices through pointers, so tests can change them after
// construction. They are declared before the scene, which means they are built first and destroyed
// last and outlive every use by it.
struct Rig
{
    TDecodedFrame frame;
    TCellMatrix select{};
    TCellMatrix disabled{};
    TSceneModel scene;

    Rig()
    {
        // The two null pointers are the optional label texts. Without them the scene writes its
        // own "(3,7)" style text.
        scene.SetSources({&frame, &select, &disabled, nullptr, nullptr});
    }
    // Channel arrays in the frame are flat, with ten Rx per Tx: (3, 7) is 37 and (14, 9) is 149.
    // The select and disabled matrices take the two indices separately.
    size_t k(int t, int r) const { return size_t(t * 10 + r); }
    // This only sets the flags. The cells change at the next Redraw or when a display handler
    // runs.
    void streamAll(bool on = true)
    {
        scene.Streams = {on, on, on, on, on, on};
    }
};

// The conversion passes the length explicitly, so the text needs no terminating zero.
QString text(const TSceneCell &c) { return QString::fromLatin1(c.Text().data(), qsizetype(c.Text().size())); }

} // namespace

// Each test makes its own scene, so none inherits a camera, orientation or label choice from
// another. Slots ending in _data supply the rows for the test of that name.
class TestSceneModel : public QObject
{
    Q_OBJECT
private slots:
    void cellGeometry_data();
    void cellGeometry();
    void cubeName();
    void colours_data();
    void colours();
    void disabledChannelHidden();
    void countsEmptyWhileNotStreaming();
    void labelTexts_data();
    void labelTexts();
    void heights_data();
    void heights();
    void placeGridTexts_data();
    void placeGridTexts();
    void cameraPositions_data();
    void cameraPositions();
    void viewTopSetsOnlyHorizontalOffset();
    void direction_data();
    void direction();
    void orbitReorientsLabels();
    void orbitBelowLimitKeepsDirection();
    void zoom_data();
    void zoom();
    void firstMoveAfterResizeIgnored();
    void mouseIgnoredIn2D();
    void rotation_data();
    void rotation();
    void hideChannelsSurvivesRotation();
    void displayChangeKeepsOrientation_data();
    void displayChangeKeepsOrientation();
    void followSwitchXY_data();
    void followSwitchXY();
    void layout_data();
    void layout();
    void streamChecks_data();
    void streamChecks();
    void twoDimensionalViewFillsViewer_data();
    void twoDimensionalViewFillsViewer();
    void textDisplayHandler();
    void customCaption_data();
    void customCaption();
    void createdAsPortrait2DFromTheWest();
    void resetView();
    void indicatorsCheck_data();
    void indicatorsCheck();
    void updateBracket();
};

// Cells are 2 units apart and x is always 2t - 1. In portrait z = 17 - 2r, so Rx 0 has the largest
// z; in landscape z = 2r - 1 and the order is reversed. Portrait (3, 7) gives x = 5 and z = 3.
void TestSceneModel::cellGeometry_data()
{
    QTest::addColumn<int>("t");
    QTest::addColumn<int>("r");
    QTest::addColumn<bool>("flip");
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("z");
    QTest::newRow("portrait first") << 0 << 0 << false << -1.0f << 17.0f;
    QTest::newRow("portrait last") << 14 << 9 << false << 27.0f << -1.0f;
    QTest::newRow("portrait 3,7") << 3 << 7 << false << 5.0f << 3.0f;
    QTest::newRow("landscape first") << 0 << 0 << true << -1.0f << -1.0f;
    QTest::newRow("landscape last") << 14 << 9 << true << 27.0f << 17.0f;
}

void TestSceneModel::cellGeometry()
{
    QFETCH(int, t);
    QFETCH(int, r);
    QFETCH(bool, flip);
    QFETCH(float, x);
    QFETCH(float, z);
    Rig rig;
    // The touch flag is set beforehand so that the last check can show that the rebuild cleared
    // it.
    rig.frame.FTouchBools[rig.k(t, r)] = true;
    rig.scene.BuildChannelGrid(flip);
    const TSceneCell &c = rig.scene.Cell(t, r);
    QCOMPARE(c.x, x);
    QCOMPARE(c.z, z);
    QCOMPARE(c.height, 0.0f);
    // The floor is at y = -1, and a box of height 0 has its centre there.
    QCOMPARE(c.centreY, -1.0f);
    QVERIFY(c.boxVisible);
    QVERIFY(!c.labelVisible);
    // The label sits 0.1 above the floor, so that it isn't level with the flat box, and half a
    // unit towards smaller z.
    QCOMPARE(c.label, (TVec3{x, -0.9f, z - 0.5f}));
    // Until a text display is applied, a freshly built cell carries its Tx number.
    QCOMPARE(text(c), QString::number(t));
    QCOMPARE(c.colour, TSceneModel::BaseColour(t, r));
    // A rebuild clears the status of the cell.
    QVERIFY(!rig.frame.FTouchBools[rig.k(t, r)]);
}

// The two numbers are joined without a separator. Names stay unique because r is a single digit, 0
// to 9: in "Cube140" the last digit is the Rx and the rest is the Tx.
void TestSceneModel::cubeName()
{
    QCOMPARE(TSceneModel::CubeName(3, 7), QStringLiteral("Cube37"));
    QCOMPARE(TSceneModel::CubeName(14, 0), QStringLiteral("Cube140"));
}

// Touch wins over all other states, and snap wins over prox and selection. The shade depends on
// whether t + r is odd or even, which gives a chequered pattern; snap has the same colour for
// both.
void TestSceneModel::colours_data()
{
    QTest::addColumn<int>("t");
    QTest::addColumn<int>("r");
    QTest::addColumn<bool>("sel");
    QTest::addColumn<bool>("touch");
    QTest::addColumn<bool>("prox");
    QTest::addColumn<bool>("snap");
    QTest::addColumn<bool>("showSelected");
    QTest::addColumn<bool>("touchStreamed");
    QTest::addColumn<TCellState>("state");
    QTest::addColumn<float>("red");
    QTest::addColumn<float>("green");
    QTest::addColumn<float>("blue");
    using S = TCellState;
    QTest::newRow("base odd") << 0 << 1 << false << false << false << false << true << true << S::Base << 0.25f << 0.25f << 0.25f;
    QTest::newRow("base even") << 1 << 1 << false << false << false << false << true << true << S::Base << 0.2f << 0.2f << 0.2f;
    QTest::newRow("selected odd") << 2 << 3 << true << false << false << false << true << true << S::Selected << 0.95f << 0.6f << 0.3f;
    QTest::newRow("selected even") << 2 << 2 << true << false << false << false << true << true << S::Selected << 0.95f << 0.5f << 0.1f;
    // The channel is selected, but with ShowSelectedChannels off it must look like any other base
    // cell.
    QTest::newRow("selection not shown") << 2 << 2 << true << false << false << false << false << true << S::Base << 0.2f << 0.2f << 0.2f;
    QTest::newRow("touch wins over all, odd") << 4 << 5 << true << true << true << true << true << true << S::Touch << 0.7f << 0.0f << 0.0f;
    QTest::newRow("touch wins over all, even") << 4 << 4 << true << true << true << true << true << true << S::Touch << 0.6f << 0.0f << 0.0f;
    QTest::newRow("prox odd") << 0 << 3 << false << false << true << false << true << true << S::Prox << 0.0f << 0.4f << 0.8f;
    QTest::newRow("prox even") << 0 << 2 << false << false << true << false << true << true << S::Prox << 0.0f << 0.3f << 0.7f;
    QTest::newRow("snap wins over prox") << 6 << 1 << false << false << true << true << true << true << S::Snap << 0.0f << 0.8f << 0.2f;
    QTest::newRow("snap over selection") << 6 << 2 << true << false << false << true << true << true << S::Snap << 0.0f << 0.8f << 0.2f;
    // The touch flag is set in the frame, but its stream is off, so the state falls through to
    // prox. 7 + 2 is odd, hence the lighter shade.
    QTest::newRow("touch not streamed: prox") << 7 << 2 << false << true << true << false << true << false << S::Prox << 0.0f << 0.4f << 0.8f;
}

void TestSceneModel::colours()
{
    QFETCH(int, t);
    QFETCH(int, r);
    QFETCH(bool, sel);
    QFETCH(bool, touch);
    QFETCH(bool, prox);
    QFETCH(bool, snap);
    QFETCH(bool, showSelected);
    QFETCH(bool, touchStreamed);
    QFETCH(TCellState, state);
    QFETCH(float, red);
    QFETCH(float, green);
    QFETCH(float, blue);
    Rig rig;
    rig.streamAll();
    // This must follow streamAll, which would turn the flag on again.
    rig.scene.Streams.TouchActive = touchStreamed;
    rig.scene.ShowSelectedChannels = showSelected;
    rig.select[size_t(t)][size_t(r)] = sel;
    rig.frame.FTouchBools[rig.k(t, r)] = touch;
    rig.frame.FProxBools[rig.k(t, r)] = prox;
    rig.frame.FSnapBools[rig.k(t, r)] = snap;
    // The flags were written straight into the sources, which does not notify the scene, so the
    // cells are stale until this call.
    rig.scene.Redraw();
    const TSceneCell &c = rig.scene.Cell(t, r);
    QCOMPARE(c.state, state);
    QCOMPARE(c.colour, (TRgb{red, green, blue}));
}

// A disabled channel disappears whatever its data says: touch and a count of 900 are set, yet
// neither box nor label may show. Its neighbour (5, 6) proves that the rest of the grid is
// unaffected.
void TestSceneModel::disabledChannelHidden()
{
    Rig rig;
    rig.streamAll();
    // A text choice is needed here; with None all labels are hidden and the label checks would
    // prove nothing about the disabled channel.
    rig.scene.SetTextDisplay(TTextDisplay::Counts);
    rig.disabled[5][5] = true;
    rig.frame.FTouchBools[rig.k(5, 5)] = true;
    rig.frame.FCurrentChs[rig.k(5, 5)] = 900;
    rig.scene.Redraw();
    QVERIFY(!rig.scene.Cell(5, 5).boxVisible);
    QVERIFY(!rig.scene.Cell(5, 5).labelVisible);
    QVERIFY(rig.scene.Cell(5, 6).boxVisible);
    QVERIFY(rig.scene.Cell(5, 6).labelVisible);
}

// An empty label means no data, while "0" is a measured zero. The count is 0 throughout, and only
// the streaming flag makes the difference; having CSActive on is not enough.
void TestSceneModel::countsEmptyWhileNotStreaming()
{
    Rig rig;
    rig.streamAll(false);
    rig.scene.Streams.CSActive = true;
    rig.frame.FCurrentChs.fill(0);
    rig.scene.SetTextDisplay(TTextDisplay::Counts);
    QCOMPARE(text(rig.scene.Cell(0, 0)), QString());
    rig.scene.Streams.streaming = true;
    rig.scene.Redraw();
    QCOMPARE(text(rig.scene.Cell(0, 0)), QStringLiteral("0"));
}

// Counts and references share one label on two lines, with "\n\r" between them. The channel pair
// reads Tx first in portrait and Rx first in landscape, so (3, 7) becomes "(7,3)".
void TestSceneModel::labelTexts_data()
{
    QTest::addColumn<TTextDisplay>("choice");
    QTest::addColumn<bool>("flip");
    QTest::addColumn<QString>("expected");
    QTest::newRow("counts") << TTextDisplay::Counts << false << "1234";
    QTest::newRow("references") << TTextDisplay::References << false << "567";
    QTest::newRow("counts and references") << TTextDisplay::CountsAndReferences << false << "1234\n\r567";
    QTest::newRow("col row portrait") << TTextDisplay::ColRow << false << "(3,7)";
    QTest::newRow("col row landscape") << TTextDisplay::ColRow << true << "(7,3)";
    QTest::newRow("deltas") << TTextDisplay::Deltas << false << "-42";
}

void TestSceneModel::labelTexts()
{
    QFETCH(TTextDisplay, choice);
    QFETCH(bool, flip);
    QFETCH(QString, expected);
    Rig rig;
    rig.streamAll();
    rig.frame.FCurrentChs[rig.k(3, 7)] = 1234;
    rig.frame.FCurrentLTAs[rig.k(3, 7)] = 567;
    rig.frame.FCurrentDeltas[rig.k(3, 7)] = -42;
    // FFlip is set without rebuilding the grid, which is enough here because the text reads the
    // flag and the positions are not checked.
    rig.scene.FFlip = flip;
    rig.scene.SetTextDisplay(choice);
    QCOMPARE(text(rig.scene.Cell(3, 7)), expected);

    // The settings window's own texts when it gives them.
    if (choice == TTextDisplay::ColRow) {
        // With these matrices set, portrait uses the first one and landscape the second. The scene
        // adds the parentheses itself, so the entries must come without them.
        TTextMatrix rowCol, colRow;
        rowCol[3][7] = QStringLiteral("a,b");
        colRow[3][7] = QStringLiteral("b,a");
        rig.scene.SetSources({&rig.frame, &rig.select, &rig.disabled, &rowCol, &colRow});
        rig.scene.Redraw();
        QCOMPARE(text(rig.scene.Cell(3, 7)), flip ? QStringLiteral("(b,a)") : QStringLiteral("(a,b)"));
    }
}

// The centre is at height / 2 - 1 and the label 0.1 above the box's far end, at height - 0.9. A
// height of 2.5 gives 0.25 and 1.6.
void TestSceneModel::heights_data()
{
    QTest::addColumn<TDisplayMode>("display");
    QTest::addColumn<TTextDisplay>("choice");
    QTest::addColumn<bool>("countsStreamed");
    QTest::addColumn<float>("height");
    QTest::addColumn<float>("centreY");
    QTest::addColumn<float>("labelY");
    // Counts 2.5 tall, deltas -2 (below the floor).
    QTest::newRow("3D counts") << TDisplayMode::Display3D << TTextDisplay::Counts << true << 2.5f << 0.25f << 1.6f;
    // A negative value makes the box hang below the floor: the centre is -2 / 2 - 1 = -2 and the
    // label -2 - 0.9 = -2.9. Counts are streamed as well, but the Deltas choice takes the heights
    // from the deltas.
    QTest::newRow("3D negative delta") << TDisplayMode::Display3D << TTextDisplay::Deltas << true << -2.0f << -2.0f << -2.9f;
    QTest::newRow("2D flat") << TDisplayMode::Display2D << TTextDisplay::Counts << true << 0.0f << -1.0f << -0.9f;
    // The label shows no measured value here, so the heights fall back to the counts.
    QTest::newRow("3D col row from counts") << TDisplayMode::Display3D << TTextDisplay::ColRow << true << 2.5f << 0.25f << 1.6f;
    QTest::newRow("3D without counts or deltas") << TDisplayMode::Display3D << TTextDisplay::ColRow << false << 0.0f << -1.0f << -0.9f;
}

void TestSceneModel::heights()
{
    QFETCH(TDisplayMode, display);
    QFETCH(TTextDisplay, choice);
    QFETCH(bool, countsStreamed);
    QFETCH(float, height);
    QFETCH(float, centreY);
    QFETCH(float, labelY);
    Rig rig;
    rig.streamAll();
    rig.scene.Streams.CSActive = countsStreamed;
    rig.scene.Streams.DeltaActive = countsStreamed;
    // Heights come from the Calc arrays, which are separate from the integer arrays behind the
    // label texts.
    rig.frame.FCurrentChsCalc[rig.k(2, 2)] = 2.5f;
    rig.frame.FCurrentDeltasCalc[rig.k(2, 2)] = -2.0f;
    rig.scene.SetDisplay(display);
    rig.scene.SetTextDisplay(choice);
    const TSceneCell &c = rig.scene.Cell(2, 2);
    QCOMPARE(c.height, height);
    QCOMPARE(c.centreY, centreY);
    QVERIFY(c.labelVisible);
    QVERIFY(qAbs(c.label.y - labelY) < 1e-5f);
    // The box's base stays on the floor.
    QCOMPARE(c.centreY - c.height / 2, -1.0f);
}

// Each direction turns the text to face the viewer and shifts it from the anchor towards smaller
// or larger z (north, south) or x (west, east). The shift is 0.5 for one line and, for south and
// west, 0.9 for two: west moves 5.1 to 4.6 or 4.2.
void TestSceneModel::placeGridTexts_data()
{
    QTest::addColumn<TViewDirection>("dir");
    QTest::addColumn<bool>("twoLine");
    QTest::addColumn<bool>("flip");
    QTest::addColumn<float>("roll");
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("z");
    // Cell (3, 7): portrait anchor (5.1, 3), landscape (5, 13.1).
    QTest::newRow("north") << TViewDirection::vdNorth << false << true << 0.0f << 5.0f << 12.6f;
    QTest::newRow("south") << TViewDirection::vdSouth << false << true << 180.0f << 5.0f << 13.6f;
    QTest::newRow("south two lines") << TViewDirection::vdSouth << true << true << 180.0f << 5.0f << 14.0f;
    QTest::newRow("east") << TViewDirection::vdEast << false << false << -90.0f << 5.6f << 3.0f;
    QTest::newRow("west") << TViewDirection::vdWest << false << false << 90.0f << 4.6f << 3.0f;
    QTest::newRow("west two lines") << TViewDirection::vdWest << true << false << 90.0f << 4.2f << 3.0f;
}

void TestSceneModel::placeGridTexts()
{
    QFETCH(TViewDirection, dir);
    QFETCH(bool, twoLine);
    QFETCH(bool, flip);
    QFETCH(float, roll);
    QFETCH(float, x);
    QFETCH(float, z);
    Rig rig;
    rig.scene.FFlip = flip;
    // The grid is built with the same orientation as FFlip, since the anchors being shifted come
    // from it.
    rig.scene.BuildChannelGrid(flip);
    // The height is saved first because placing the text may move it only in x and z.
    const float y = rig.scene.Cell(3, 7).label.y;
    rig.scene.PlaceGridTexts(dir, twoLine);
    const TSceneCell &c = rig.scene.Cell(3, 7);
    QCOMPARE(c.labelRoll, roll);
    QVERIFY(qAbs(c.label.x - x) < 1e-5f);
    QVERIFY(qAbs(c.label.z - z) < 1e-5f);
    QCOMPARE(c.label.y, y);
}

// The values are offsets from the target, not positions. West lies on +X and north on +Z. In 2D
// the camera is almost straight above, but a remainder of 0.0001 keeps the side it looks from.
// Hiding the channels raises it to 2000 and leaves the horizontal part alone.
void TestSceneModel::cameraPositions_data()
{
    QTest::addColumn<TViewDirection>("dir");
    QTest::addColumn<TDisplayMode>("display");
    QTest::addColumn<bool>("hide");
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");
    QTest::addColumn<float>("z");
    using V = TViewDirection;
    const auto d3 = TDisplayMode::Display3D, d2 = TDisplayMode::Display2D;
    QTest::newRow("north 3D") << V::vdNorth << d3 << false << 0.0f << 25.0f << 36.0f;
    QTest::newRow("south 3D") << V::vdSouth << d3 << false << 0.0f << 25.0f << -36.0f;
    QTest::newRow("east 3D") << V::vdEast << d3 << false << -35.0f << 26.0f << 0.0f;
    QTest::newRow("west 3D") << V::vdWest << d3 << false << 19.0f << 26.0f << 0.0f;
    QTest::newRow("north 2D") << V::vdNorth << d2 << false << 0.0f << 28.2f << 0.0001f;
    QTest::newRow("south 2D") << V::vdSouth << d2 << false << 0.0f << 28.2f << -0.0001f;
    QTest::newRow("east 2D") << V::vdEast << d2 << false << -0.0001f << 18.2f << 0.0f;
    QTest::newRow("west 2D") << V::vdWest << d2 << false << 0.0001f << 18.2f << 0.0f;
    QTest::newRow("west 2D hidden") << V::vdWest << d2 << true << 0.0001f << 2000.0f << 0.0f;
    QTest::newRow("north 3D hidden") << V::vdNorth << d3 << true << 0.0f << 2000.0f << 36.0f;
}

void TestSceneModel::cameraPositions()
{
    QFETCH(TViewDirection, dir);
    QFETCH(TDisplayMode, display);
    QFETCH(bool, hide);
    QFETCH(float, x);
    QFETCH(float, y);
    QFETCH(float, z);
    Rig rig;
    rig.scene.SetDisplay(display);
    if (hide)
        rig.scene.SetHideChannels(true);
    // Writing the field does not move the camera; ApplyViewDirection does.
    rig.scene.FViewDir = dir;
    rig.scene.ApplyViewDirection();
    QCOMPARE(rig.scene.CameraOffset(), (TVec3{x, y, z}));
    // The target is the middle of the grid: x runs from -1 to 27 and z from -1 to 17, which gives
    // 13 and 8 in both orientations.
    QCOMPARE(rig.scene.Target(), (TVec3{13, 1, 8}));
}

// FViewTop brings the camera above the target, on the side of the chosen direction, at the height
// it already has: y is 26 before and after.
void TestSceneModel::viewTopSetsOnlyHorizontalOffset()
{
    Rig rig;
    rig.scene.SetDisplay(TDisplayMode::Display3D); // west: (19, 26, 0)
    rig.scene.FViewDir = TViewDirection::vdEast;
    rig.scene.FViewTop = true;
    rig.scene.ApplyViewDirection();
    QCOMPARE(rig.scene.CameraOffset(), (TVec3{-0.0001f, 26, 0}));
    // The flag works once and is cleared, so the next call places the camera normally again.
    QVERIFY(!rig.scene.FViewTop);
}

// West covers the angles within 36 degrees of +X, north those from 36 to 144, south those below
// -36, and east lies on the far side. Exactly on a limit the previous direction stays, so the
// labels do not flicker between two orientations there.
void TestSceneModel::direction_data()
{
    QTest::addColumn<double>("angle"); // of the camera around the target, from +X towards +Z
    QTest::addColumn<TViewDirection>("previous");
    QTest::addColumn<TViewDirection>("expected");
    using V = TViewDirection;
    QTest::newRow("exactly 36 keeps") << 36.0 << V::vdWest << V::vdWest;
    QTest::newRow("exactly -36 keeps") << -36.0 << V::vdWest << V::vdWest;
    QTest::newRow("exactly 144 keeps") << 144.0 << V::vdNorth << V::vdNorth;
    QTest::newRow("just above 36: north") << 36.01 << V::vdWest << V::vdNorth;
    QTest::newRow("just below 36: west") << 35.99 << V::vdNorth << V::vdWest;
    QTest::newRow("behind: east") << 180.0 << V::vdWest << V::vdEast;
    QTest::newRow("just under -36: south") << -36.01 << V::vdWest << V::vdSouth;
    QTest::newRow("straight on x: west") << 0.0 << V::vdSouth << V::vdWest;
}

void TestSceneModel::direction()
{
    QFETCH(double, angle);
    QFETCH(TViewDirection, previous);
    QFETCH(TViewDirection, expected);
    const double a = angle * 3.14159265358979323846 / 180.0;
    QCOMPARE(TSceneModel::DirectionFromOffset(float(10 * std::cos(a)), float(10 * std::sin(a)), previous), expected);
}

// One pixel of horizontal movement turns the camera by one degree. Going from x = 100 to 40 turns
// it 60 degrees, past the limit of 36, so MouseMove returns true and the labels lose their roll of
// 90.
void TestSceneModel::orbitReorientsLabels()
{
    Rig rig;
    rig.scene.SetDisplay(TDisplayMode::Display3D); // west, camera on +X
    QCOMPARE(rig.scene.Cell(0, 0).labelRoll, 90.0f);
    rig.scene.MouseDown(100, 100);
    // Turn 60 degrees: the camera comes round towards +Z.
    QVERIFY(rig.scene.MouseMove(40, 100, TSceneModel::TButtons::One, true));
    QCOMPARE(rig.scene.FViewDir, TViewDirection::vdNorth);
    QCOMPARE(rig.scene.Cell(0, 0).labelRoll, 0.0f);
    const TVec3 c = rig.scene.CameraOffset();
    // An orbit moves the camera on a sphere around the target, so its distance stays at hypot(19,
    // 26), about 32.2.
    QVERIFY(qAbs(std::hypot(c.x, std::hypot(c.y, c.z)) - std::hypot(19.0f, 26.0f)) < 1e-3f);
}

// 30 degrees is still within the 36 of the west sector, so MouseMove returns false and the labels
// keep their roll, although the camera has moved.
void TestSceneModel::orbitBelowLimitKeepsDirection()
{
    Rig rig;
    rig.scene.SetDisplay(TDisplayMode::Display3D);
    rig.scene.MouseDown(100, 100);
    QVERIFY(!rig.scene.MouseMove(70, 100, TSceneModel::TButtons::One, true)); // 30 degrees
    QCOMPARE(rig.scene.FViewDir, TViewDirection::vdWest);
    QCOMPARE(rig.scene.Cell(0, 0).labelRoll, 90.0f);
    // Pitch up 10 degrees from the stored position of the last move.
    const TVec3 before = rig.scene.CameraOffset();
    // Only y differs from the previous move, so this is a pure pitch; moving the mouse up raises
    // the camera.
    rig.scene.MouseMove(70, 90, TSceneModel::TButtons::One, true);
    QVERIFY(rig.scene.CameraOffset().y > before.y);
}

// Only the sign of the vertical movement counts, not its size: 1 and 300 pixels both multiply the
// distance by 1.05^0.8, about 1.04. Zero counts as upward and moves the camera nearer by about
// 0.96.
void TestSceneModel::zoom_data()
{
    QTest::addColumn<int>("dy");
    QTest::addColumn<double>("factor");
    QTest::newRow("down: farther") << 1 << std::pow(1.05, 0.8);
    QTest::newRow("far down: the same step") << 300 << std::pow(1.05, 0.8);
    QTest::newRow("up: nearer") << -5 << std::pow(1.05, -0.8);
    QTest::newRow("level: nearer") << 0 << std::pow(1.05, -0.8);
}

void TestSceneModel::zoom()
{
    QFETCH(int, dy);
    QFETCH(double, factor);
    Rig rig;
    rig.scene.SetDisplay(TDisplayMode::Display3D);
    rig.scene.MouseDown(50, 50);
    // Holding both buttons selects the zoom; with button one the same movement would turn the
    // camera.
    rig.scene.MouseMove(50, 50 + dy, TSceneModel::TButtons::Both, true);
    const TVec3 c = rig.scene.CameraOffset();
    // x and y must grow by the same factor, so that the camera keeps its angle. One step farther
    // takes 19 to about 19.76 and 26 to about 27.03.
    QVERIFY(qAbs(c.x - float(19 * factor)) < 1e-4f);
    QVERIFY(qAbs(c.y - float(26 * factor)) < 1e-4f);
}

// A resize blocks exactly one move. That move leaves the camera untouched and lifts the block.
void TestSceneModel::firstMoveAfterResizeIgnored()
{
    Rig rig;
    rig.scene.SetDisplay(TDisplayMode::Display3D);
    rig.scene.MouseDown(100, 100);
    rig.scene.WindowResized();
    QVERIFY(!rig.scene.MouseMove(0, 100, TSceneModel::TButtons::One, true));
    QCOMPARE(rig.scene.CameraOffset(), (TVec3{19, 26, 0}));
    QVERIFY(!rig.scene.FBlockMove);
    // The stored position stayed: the next move turns by the whole way from there.
    QVERIFY(rig.scene.MouseMove(40, 100, TSceneModel::TButtons::One, true));
}

// Two conditions stop the mouse: the 2D display, and in 3D a window that is not active. Each is
// tested with a movement that would otherwise turn the camera.
void TestSceneModel::mouseIgnoredIn2D()
{
    Rig rig;
    rig.scene.SetDisplay(TDisplayMode::Display2D);
    rig.scene.MouseDown(100, 100);
    rig.scene.MouseMove(0, 0, TSceneModel::TButtons::One, true);
    QCOMPARE(rig.scene.CameraOffset(), (TVec3{0.0001f, 18.2f, 0}));
    rig.scene.SetDisplay(TDisplayMode::Display3D);
    rig.scene.MouseMove(0, 0, TSceneModel::TButtons::One, false); // window not active
    QCOMPARE(rig.scene.CameraOffset(), (TVec3{19, 26, 0}));
}

// Starting from west, four turns lead back to west, in opposite orders for left and right. Each
// turn also swaps portrait and landscape, so north and south always go with landscape and east and
// west with portrait.
void TestSceneModel::rotation_data()
{
    QTest::addColumn<bool>("right");
    QTest::addColumn<QList<int>>("cycle");
    using V = TViewDirection;
    QTest::newRow("right") << true << QList<int>{int(V::vdSouth), int(V::vdEast), int(V::vdNorth), int(V::vdWest)};
    QTest::newRow("left") << false << QList<int>{int(V::vdNorth), int(V::vdEast), int(V::vdSouth), int(V::vdWest)};
}

void TestSceneModel::rotation()
{
    QFETCH(bool, right);
    QFETCH(QList<int>, cycle);
    Rig rig;
    // The spy counts every handler, so the final check also shows that a turn runs one handler and
    // no second one.
    QSignalSpy texts(&rig.scene, &TSceneModel::handlerRan);
    bool flip = false;
    for (int expected : cycle) {
        right ? rig.scene.RotateRight() : rig.scene.RotateLeft();
        flip = !flip;
        QCOMPARE(int(rig.scene.FViewDir), expected);
        QCOMPARE(rig.scene.FFlip, flip);
        // The rebuilt grid follows the orientation.
        QCOMPARE(rig.scene.Cell(0, 0).z, flip ? -1.0f : 17.0f);
    }
    QCOMPARE(texts.count(), cycle.size()); // the text display handler after each turn
}

// Changing the display keeps the orientation but resets the direction to its standard side, north
// for landscape and west for portrait. A right turn from west leads to south, yet the row
// "landscape by a turn" expects north after the change.
void TestSceneModel::displayChangeKeepsOrientation_data()
{
    QTest::addColumn<bool>("rotateFirst");
    QTest::addColumn<bool>("switchXY");
    QTest::addColumn<TDisplayMode>("display");
    QTest::addColumn<bool>("flip");
    QTest::addColumn<TViewDirection>("direction");
    using enum TViewDirection;
    for (TDisplayMode d : {TDisplayMode::Display2D, TDisplayMode::Display3D}) {
        const char *n = d == TDisplayMode::Display2D ? "2D" : "3D";
        QTest::addRow("%s portrait", n) << false << false << d << false << vdWest;
        QTest::addRow("%s landscape by Switch XY", n) << false << true << d << true << vdNorth;
        QTest::addRow("%s landscape by a turn", n) << true << false << d << true << vdNorth;
        // Switch XY gives landscape and the turn goes back to portrait. The display change must
        // keep that portrait and not return to what Switch XY asks for.
        QTest::addRow("%s portrait by a turn against Switch XY", n) << true << true << d << false << vdWest;
    }
}

void TestSceneModel::displayChangeKeepsOrientation()
{
    QFETCH(bool, rotateFirst);
    QFETCH(bool, switchXY);
    QFETCH(TDisplayMode, display);
    QFETCH(bool, flip);
    QFETCH(TViewDirection, direction);
    Rig rig;
    rig.scene.FollowSwitchXY(switchXY);
    if (rotateFirst)
        rig.scene.RotateRight();
    // The orientation is checked before the display changes too, so that a failure shows which of
    // the two steps caused it.
    QCOMPARE(rig.scene.FFlip, flip);
    rig.scene.SetDisplay(display);
    QCOMPARE(rig.scene.FFlip, flip);
    QCOMPARE(rig.scene.FViewDir, direction);
    // In 2D the camera looks straight down with the grid's long side along the viewer's.
    if (display == TDisplayMode::Display2D) {
        const TVec3 c = rig.scene.CameraOffset();
        // Landscape needs the larger height, 28.2 against 18.2; these are the heights of the north
        // and west cameras in 2D.
        QCOMPARE(c.y, flip ? 28.2f : 18.2f);
    }
    // "Reset View" runs the same handler.
    rig.scene.ResetView();
    QCOMPARE(rig.scene.FFlip, flip);
    QCOMPARE(rig.scene.FViewDir, direction);
}

// The option stands for landscape, and only a call that changes the orientation returns true.
// Repeating the current setting changes nothing.
void TestSceneModel::followSwitchXY_data()
{
    QTest::addColumn<bool>("startLandscape");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<TViewDirection>("direction");
    using enum TViewDirection;
    QTest::newRow("portrait, ticked") << false << true << true << vdNorth;
    QTest::newRow("portrait, clear") << false << false << false << vdWest;
    QTest::newRow("landscape, clear") << true << false << true << vdWest;
    QTest::newRow("landscape, ticked") << true << true << false << vdNorth;
}

void TestSceneModel::followSwitchXY()
{
    QFETCH(bool, startLandscape);
    QFETCH(bool, on);
    QFETCH(bool, changed);
    QFETCH(TViewDirection, direction);
    Rig rig;
    if (startLandscape)
        rig.scene.FollowSwitchXY(true);
    // The spy is created after the starting orientation is set, so that the handler run of that
    // first call is not counted.
    QSignalSpy handlers(&rig.scene, &TSceneModel::handlerRan);
    QCOMPARE(rig.scene.FollowSwitchXY(on), changed);
    QCOMPARE(rig.scene.FFlip, on);
    QCOMPARE(rig.scene.SwitchXY, on);
    QCOMPARE(rig.scene.FViewDir, direction);
    // The rebuilt grid has the new orientation and, like a turn, the text display handler ran.
    QCOMPARE(rig.scene.Cell(0, 0).z, on ? -1.0f : 17.0f);
    QCOMPARE(handlers.count(), changed ? 1 : 0);
    if (changed)
        QCOMPARE(handlers.first().at(0).value<TSceneHandler>(), TSceneHandler::TextDisplay);
}

// Hiding is a state of its own that outlives a turn: the camera stays at 2000. Showing the
// channels again gives 28.2 and not the 18.2 from the start, because the left turn has made the
// grid landscape.
void TestSceneModel::hideChannelsSurvivesRotation()
{
    Rig rig;
    QSignalSpy streams(&rig.scene, &TSceneModel::streamSelectionChanged);
    rig.scene.SetHideChannels(true);
    QVERIFY(rig.scene.FIn2DDrawOnly);
    QCOMPARE(rig.scene.CameraOffset().y, 2000.0f);
    QCOMPARE(streams.count(), 1);
    // With nothing but the drawing on view, the status streams are switched off.
    QVERIFY(!streams.last().at(0).value<TStreamChecks>().prox);
    rig.scene.RotateLeft();
    QCOMPARE(rig.scene.CameraOffset().y, 2000.0f);
    rig.scene.SetHideChannels(false);
    QCOMPARE(rig.scene.CameraOffset().y, 28.2f);
    QVERIFY(!rig.scene.FIn2DDrawOnly);
}

// The viewer keeps a side ratio of 2:3 or 3:2 inside margins of 20 left and right, 30 above and 10
// below, and is centred in the rest. For 600 x 800 the space is 560 x 760: the height of 760
// limits it, the width is 760 * 2 / 3, rounded to 507, and x = 20 + 53 / 2 = 46 in whole numbers.
void TestSceneModel::layout_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("portrait by height") << QSize(600, 800) << false << QRect(46, 30, 507, 760);
    QTest::newRow("portrait by width") << QSize(400, 900) << false << QRect(20, 190, 360, 540);
    // Here the width is the limit: 1000 - 40 = 960 gives a height of 640. The 20 units left over
    // are split, so y = 30 + 10 = 40.
    QTest::newRow("landscape by width") << QSize(1000, 700) << true << QRect(20, 40, 960, 640);
    QTest::newRow("landscape by height") << QSize(1000, 500) << true << QRect(155, 30, 690, 460);
    QTest::newRow("design size") << QSize(790, 540) << true << QRect(20, 30, 750, 500);
}

void TestSceneModel::layout()
{
    QFETCH(QSize, area);
    QFETCH(bool, landscape);
    QFETCH(QRect, expected);
    QCOMPARE(TSceneModel::ViewerRect(area.width(), area.height(), landscape), expected);
    TSceneModel scene;
    // The member version takes the orientation from the scene; GestureDemo makes it landscape and
    // must lead to the same rectangle.
    scene.GestureDemo = landscape;
    QCOMPARE(scene.ViewerRect(area.width(), area.height()), expected);
}

// The text choice decides which values are streamed, and the display may add to them. Box heights
// in 3D need data, so counts are requested even when no label shows them.
void TestSceneModel::streamChecks_data()
{
    QTest::addColumn<TDisplayMode>("display");
    QTest::addColumn<TTextDisplay>("choice");
    QTest::addColumn<bool>("drawOnly");
    QTest::addColumn<QList<bool>>("checks"); // counts, references, deltas, status
    const auto d3 = TDisplayMode::Display3D, d2 = TDisplayMode::Display2D;
    using T = TTextDisplay;
    QTest::newRow("2D none") << d2 << T::None << false << QList<bool>{false, false, false, true};
    QTest::newRow("2D col row") << d2 << T::ColRow << false << QList<bool>{false, false, false, true};
    QTest::newRow("2D counts") << d2 << T::Counts << false << QList<bool>{true, false, false, true};
    QTest::newRow("2D references") << d2 << T::References << false << QList<bool>{false, true, false, true};
    QTest::newRow("2D both") << d2 << T::CountsAndReferences << false << QList<bool>{true, true, false, true};
    QTest::newRow("2D deltas") << d2 << T::Deltas << false << QList<bool>{false, false, true, true};
    QTest::newRow("3D none: counts forced") << d3 << T::None << false << QList<bool>{true, false, false, true};
    QTest::newRow("3D references: counts too") << d3 << T::References << false << QList<bool>{true, true, false, true};
    // Deltas already supply the heights in 3D, so counts are not added.
    QTest::newRow("3D deltas: no counts") << d3 << T::Deltas << false << QList<bool>{false, false, true, true};
    QTest::newRow("draw only: no status") << d2 << T::None << true << QList<bool>{false, false, false, false};
}

void TestSceneModel::streamChecks()
{
    QFETCH(TDisplayMode, display);
    QFETCH(TTextDisplay, choice);
    QFETCH(bool, drawOnly);
    QFETCH(QList<bool>, checks);
    Rig rig;
    rig.scene.SetDisplay(display);
    rig.scene.FIn2DDrawOnly = drawOnly;
    // The spy starts after SetDisplay, leaving the signal of the text choice as the only one to be
    // counted.
    QSignalSpy spy(&rig.scene, &TSceneModel::streamSelectionChanged);
    rig.scene.SetTextDisplay(choice);
    QCOMPARE(spy.count(), 1);
    const TStreamChecks s = spy.at(0).at(0).value<TStreamChecks>();
    // The signal and the getter must agree, so that a receiver may use either.
    QCOMPARE(s, rig.scene.StreamChecks());
    QCOMPARE(s.counts, checks[0]);
    QCOMPARE(s.references, checks[1]);
    QCOMPARE(s.deltas, checks[2]);
    QCOMPARE(s.prox, checks[3]);
    QCOMPARE(s.touch, checks[3]);
    QCOMPARE(s.snap, checks[3]);
}

// With cells 2 units apart, 15 Tx span 30 units and 10 Rx span 20. The viewer's height must show
// exactly the side that runs down it.
void TestSceneModel::twoDimensionalViewFillsViewer_data()
{
    QTest::addColumn<bool>("switchXY");
    QTest::addColumn<double>("aspect");
    QTest::addColumn<double>("heightSeen");
    QTest::newRow("portrait: 15 Tx down the viewer") << false << 500.0 / 750.0 << 30.0;
    QTest::newRow("landscape: 10 Rx down the viewer") << true << 750.0 / 500.0 << 20.0;
}

void TestSceneModel::twoDimensionalViewFillsViewer()
{
    QFETCH(bool, switchXY);
    QFETCH(double, aspect);
    QFETCH(double, heightSeen);
    Rig rig;
    // Both fields are set directly, so the orientation is in place before the display handler
    // positions the camera.
    rig.scene.SwitchXY = switchXY;
    rig.scene.FFlip = switchXY;
    rig.scene.SetDisplay(TDisplayMode::Display2D);
    const double distance = rig.scene.CameraPosition().y + 1.0; // to the floor at -1
    const double fov = rig.scene.FieldOfViewY(aspect) * 3.14159265358979323846 / 180.0;
    // A camera at distance d with vertical angle fov sees a height of 2 * d * tan(fov / 2) on the
    // floor.
    QVERIFY(qAbs(2 * distance * std::tan(fov / 2) - heightSeen) < 1e-3);
    // The two sides add up to 30 + 20 = 50, so the width must be the other one: in portrait 30 * 2
    // / 3 = 20, in landscape 20 * 1.5 = 30.
    QVERIFY(qAbs(2 * distance * std::tan(fov / 2) * aspect - (50.0 - heightSeen)) < 1e-3);
}

// The combined choice turns on both the text and the reference flag. None must clear both again,
// and hide the label of each of the 150 cells.
void TestSceneModel::textDisplayHandler()
{
    Rig rig;
    rig.streamAll();
    rig.scene.SetTextDisplay(TTextDisplay::CountsAndReferences);
    QVERIFY(rig.scene.FDoText);
    QVERIFY(rig.scene.FDoLTA);
    QVERIFY(rig.scene.Cell(1, 1).labelVisible);
    rig.scene.SetTextDisplay(TTextDisplay::None);
    QVERIFY(!rig.scene.FDoText);
    QVERIFY(!rig.scene.FDoLTA);
    for (int t = 0; t < 15; ++t)
        for (int r = 0; r < 10; ++r)
            QVERIFY(!rig.scene.Cell(t, r).labelVisible);
}

// Changing any one of six options turns a named preset into a custom one. The caption follows the
// current display, so in 3D even "Preset : 2D - Basic" becomes "Preset : 3D - Custom".
void TestSceneModel::customCaption_data()
{
    QTest::addColumn<TDisplayMode>("display");
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("caption");
    for (int option = 0; option < 6; ++option) {
        QTest::addRow("2D option %d", option) << TDisplayMode::Display2D << option << "Preset : 2D - Custom";
        QTest::addRow("3D option %d", option) << TDisplayMode::Display3D << option << "Preset : 3D - Custom";
    }
}

void TestSceneModel::customCaption()
{
    QFETCH(TDisplayMode, display);
    QFETCH(int, option);
    QFETCH(QString, caption);
    Rig rig;
    rig.scene.SetDisplay(display);
    // The caption is set after SetDisplay, so the option chosen below is the only call that can
    // replace it.
    rig.scene.SetPresetCaption(QStringLiteral("Preset : 2D - Basic"));
    QSignalSpy spy(&rig.scene, &TSceneModel::presetCaptionChanged);
    switch (option) {
    case 0: rig.scene.SetTextDisplay(TTextDisplay::Deltas); break;
    case 1: rig.scene.SetDrawMode(TDrawMode::LineDraw); break;
    case 2: rig.scene.SetShowDiamondGrid(true); break;
    case 3: rig.scene.SetShowActiveArea(true); break;
    case 4: rig.scene.SetHideChannels(true); break;
    case 5: rig.scene.SetUseFullCanvas(true); break;
    }
    QCOMPARE(rig.scene.PresetCaption(), caption);
    // An option may report the caption more than once; only its final text is fixed.
    QVERIFY(spy.count() >= 1);
}

// The scene must be complete after construction alone, with its grid, camera and label direction
// in place before any sources are set.
void TestSceneModel::createdAsPortrait2DFromTheWest()
{
    TSceneModel scene;
    QCOMPARE(scene.FViewDir, TViewDirection::vdWest);
    QVERIFY(!scene.FFlip);
    QCOMPARE(scene.Display(), TDisplayMode::Display2D);
    QCOMPARE(scene.TextDisplay(), TTextDisplay::None);
    QCOMPARE(scene.CameraOffset(), (TVec3{0.0001f, 18.2f, 0}));
    QCOMPARE(scene.Cell(0, 0).labelRoll, 90.0f);
}

// Resetting restores the camera but keeps the choices of display and text: the view stays 3D, with
// the counts still visible.
void TestSceneModel::resetView()
{
    Rig rig;
    rig.scene.SetDisplay(TDisplayMode::Display3D);
    rig.scene.SetTextDisplay(TTextDisplay::Counts);
    rig.scene.MouseDown(0, 0);
    rig.scene.MouseMove(30, 40, TSceneModel::TButtons::One, true);
    // This confirms that the mouse really moved the camera; otherwise the reset would have nothing
    // to undo.
    QVERIFY(!(rig.scene.CameraOffset() == TVec3{19, 26, 0}));
    QSignalSpy clears(&rig.scene, &TSceneModel::clearDrawingRequested);
    QSignalSpy handlers(&rig.scene, &TSceneModel::handlerRan);
    QSignalSpy streams(&rig.scene, &TSceneModel::streamSelectionChanged);
    rig.scene.ResetView();
    QCOMPARE(clears.count(), 1);
    QCOMPARE(rig.scene.CameraOffset(), (TVec3{19, 26, 0}));
    QCOMPARE(handlers.count(), 2);
    // The order matters to receivers: the display handler runs first and the text display handler
    // second, and each announces the stream selection once, which makes two signals.
    QCOMPARE(handlers.at(0).at(0).value<TSceneHandler>(), TSceneHandler::Display);
    QCOMPARE(handlers.at(1).at(0).value<TSceneHandler>(), TSceneHandler::TextDisplay);
    QCOMPARE(streams.count(), 2);
    QVERIFY(rig.scene.Cell(4, 4).labelVisible);
}

// The check box knows two of the modes: ticked means Indicators and clear means LineDraw. From
// Relative a tick also leads to Indicators, but Disabled stays as it is either way. When the mode
// does not change, no handler runs.
void TestSceneModel::indicatorsCheck_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("check");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("handlers");
    using M = TDrawMode;
    QTest::newRow("line draw, ticked") << int(M::LineDraw) << true << int(M::Indicators) << 1;
    QTest::newRow("indicators, cleared") << int(M::Indicators) << false << int(M::LineDraw) << 1;
    QTest::newRow("indicators, ticked") << int(M::Indicators) << true << int(M::Indicators) << 0;
    QTest::newRow("relative, ticked") << int(M::Relative) << true << int(M::Indicators) << 1;
    QTest::newRow("disabled, ticked") << int(M::Disabled) << true << int(M::Disabled) << 0;
    QTest::newRow("disabled, cleared") << int(M::Disabled) << false << int(M::Disabled) << 0;
}

void TestSceneModel::indicatorsCheck()
{
    QFETCH(int, mode);
    QFETCH(bool, check);
    QFETCH(int, expected);
    QFETCH(int, handlers);
    TSceneModel scene;
    scene.SetDrawMode(TDrawMode(mode));
    // Both spies start after the initial SetDrawMode, which could otherwise add its own handler
    // and clear to the counts.
    QSignalSpy spy(&scene, &TSceneModel::handlerRan);
    QSignalSpy clears(&scene, &TSceneModel::clearDrawingRequested);
    scene.SetIndicatorsCheck(check);
    QCOMPARE(int(scene.DrawMode()), expected);
    QCOMPARE(spy.count(), handlers);
    // The canvas is cleared exactly as often as a handler runs, so a box that changes nothing also
    // keeps the drawing.
    QCOMPARE(clears.count(), handlers); // choosing a drawing mode empties the canvas
}

// One EndUpdate closes one BeginUpdate. A surplus EndUpdate must leave the scene outside an update
// and not push it into some other state.
void TestSceneModel::updateBracket()
{
    TSceneModel scene;
    QVERIFY(!scene.InUpdate());
    scene.BeginUpdate();
    QVERIFY(scene.InUpdate());
    scene.EndUpdate();
    QVERIFY(!scene.InUpdate());
    scene.EndUpdate();
    QVERIFY(!scene.InUpdate());
}

// The scene model is tested without a window system, on a core application only. The .moc file
// follows because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestSceneModel)
#include "tst_scenemodel.moc"
