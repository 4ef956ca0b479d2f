// The seven display presets: what each sets, that only differing choices run their handlers,
// and the caption.

#include "ScenePresets.h"

#include <QSignalSpy>
#include <QTest>

// Checks ApplyPreset against a TSceneModel with no window. One table gives, for each preset, the
// state the scene must end in, and a second loops over the ScenePresets array by index. The
// remaining tests count the scene's signals or change one setting by hand and read the caption
// again. Each test builds its own scene, so nothing is shared between rows. The metatype
// declarations let the enums travel through QVariant, which QtTest uses for the data columns.
Q_DECLARE_METATYPE(TScenePreset)
Q_DECLARE_METATYPE(TDisplayMode)
Q_DECLARE_METATYPE(TTextDisplay)
Q_DECLARE_METATYPE(TDrawMode)

class TestScenePresets : public QObject
{
    Q_OBJECT
private slots:
    void applies_data();
    void applies();
    void secondClickRunsNoHandler_data();
    void secondClickRunsNoHandler();
    void onlyDifferingChoicesRunHandlers();
    void handChangeAfterPresetIsCustom();
};

void TestScenePresets::applies_data()
{
    QTest::addColumn<TScenePreset>("preset");
    QTest::addColumn<bool>("indicators");
    QTest::addColumn<bool>("drawOnly");
    QTest::addColumn<TDisplayMode>("display");
    QTest::addColumn<TTextDisplay>("text");
    QTest::addColumn<TDrawMode>("draw");
    QTest::addColumn<QList<bool>>("checks"); // diamond grid, active area, hide, full canvas
    QTest::addColumn<QString>("caption");
    using P = TScenePreset;
    using T = TTextDisplay;
    using M = TDrawMode;
    const auto d2 = TDisplayMode::Display2D, d3 = TDisplayMode::Display3D;
    const QList<bool> none{false, false, false, false};
    QTest::newRow("2D minimum") << P::Minimum2D << true << false << d2 << T::None << M::Disabled << none << "Preset : 2D - Default";
    // This row and the next apply the same preset. Only the indicators argument differs, and it
    // alone decides between LineDraw and Indicators; the caption stays the same.
    QTest::newRow("2D basic, line draw") << P::Basic2D << false << false << d2 << T::Counts << M::LineDraw << none << "Preset : 2D - Basic";
    QTest::newRow("2D basic, indicators") << P::Basic2D << true << false << d2 << T::Counts << M::Indicators << none << "Preset : 2D - Basic";
    QTest::newRow("2D advanced") << P::Advanced2D << false << false << d2 << T::CountsAndReferences << M::LineDraw
                                 << QList<bool>{true, true, false, false} << "Preset : 2D - Advanced";
    QTest::newRow("2D XY drawing") << P::XYDrawing2D << true << true << d2 << T::None << M::Indicators
                                   << QList<bool>{true, true, true, false} << "Preset : 2D - XY Drawing";
    QTest::newRow("3D minimum") << P::Minimum3D << true << false << d3 << T::None << M::Disabled << none << "Preset : 3D - Default";
    QTest::newRow("3D basic") << P::Basic3D << true << false << d3 << T::Counts << M::Disabled << none << "Preset : 3D - Basic";
    QTest::newRow("3D advanced, check clear") << P::Advanced3D << false << false << d3 << T::Counts << M::Indicators
                                              << QList<bool>{false, true, false, false} << "Preset : 3D - Advanced";
}

void TestScenePresets::applies()
{
    QFETCH(TScenePreset, preset);
    QFETCH(bool, indicators);
    QFETCH(bool, drawOnly);
    QFETCH(TDisplayMode, display);
    QFETCH(TTextDisplay, text);
    QFETCH(TDrawMode, draw);
    QFETCH(QList<bool>, checks);
    QFETCH(QString, caption);
    TSceneModel scene;
    // Start from the opposite of everything.
    ApplyPreset(scene, TScenePreset::XYDrawing2D, !indicators);
    // Leaves the scene in 3D with counts, indicators and the active area on, so a 2D row must
    // really switch these back instead of finding them at their defaults.
    ApplyPreset(scene, TScenePreset::Advanced3D, false);
    ApplyPreset(scene, preset, indicators);
    QCOMPARE(scene.FIn2DDrawOnly, drawOnly);
    QCOMPARE(scene.Display(), display);
    QCOMPARE(scene.TextDisplay(), text);
    QCOMPARE(scene.DrawMode(), draw);
    QCOMPARE(scene.ShowDiamondGrid(), checks[0]);
    QCOMPARE(scene.ShowActiveArea(), checks[1]);
    QCOMPARE(scene.HideChannels(), checks[2]);
    QCOMPARE(scene.UseFullCanvas(), checks[3]);
    QCOMPARE(scene.PresetCaption(), caption);
    // Height drawing has to follow the display mode: on for the three 3D presets, off for all 2D
    // ones.
    QCOMPARE(scene.FDoHeight, display == TDisplayMode::Display3D);
    // The camera sits at HiddenHeight exactly when the channels are hidden, which in this table is
    // the XY Drawing row alone.
    QCOMPARE(scene.CameraOffset().y == TSceneModel::HiddenHeight, checks[2]);
}

void TestScenePresets::secondClickRunsNoHandler_data()
{
    QTest::addColumn<TScenePreset>("preset");
    // The enum value doubles as the index into ScenePresets, so both must keep the same order. The
    // bound is written out: an eighth preset needs it raised to be covered.
    for (int p = 0; p < 7; ++p)
        QTest::addRow("%s", ScenePresets[size_t(p)].caption) << TScenePreset(p);
}

void TestScenePresets::secondClickRunsNoHandler()
{
    QFETCH(TScenePreset, preset);
    TSceneModel scene;
    ApplyPreset(scene, preset, true);
    // The spies are attached after the first apply, so they count only what the second one emits.
    QSignalSpy handlers(&scene, &TSceneModel::handlerRan);
    QSignalSpy streams(&scene, &TSceneModel::streamSelectionChanged);
    QSignalSpy captions(&scene, &TSceneModel::presetCaptionChanged);
    ApplyPreset(scene, preset, true);
    QCOMPARE(handlers.count(), 0);
    QCOMPARE(streams.count(), 0);
    // The caption is announced again even though nothing changed, once per apply.
    QCOMPARE(captions.count(), 1);
    QCOMPARE(captions.at(0).at(0).toString(), QString::fromLatin1(ScenePresets[size_t(preset)].caption));
}

void TestScenePresets::onlyDifferingChoicesRunHandlers()
{
    TSceneModel scene;
    ApplyPreset(scene, TScenePreset::Basic2D, false);
    QSignalSpy handlers(&scene, &TSceneModel::handlerRan);
    ApplyPreset(scene, TScenePreset::Advanced2D, false);
    QList<TSceneHandler> ran;
    for (const QList<QVariant> &args : handlers)
        ran << args.at(0).value<TSceneHandler>();
    // Basic2D and Advanced2D share the 2D display and, with indicators false, LineDraw. What
    // differs is the text (Counts to CountsAndReferences), the grid and the active area, hence
    // three handlers. The list is compared in order, so the sequence in which they run is fixed
    // too.
    QCOMPARE(ran, (QList<TSceneHandler>{TSceneHandler::TextDisplay, TSceneHandler::DiamondGrid, TSceneHandler::ActiveArea}));
}

void TestScenePresets::handChangeAfterPresetIsCustom()
{
    TSceneModel scene;
    ApplyPreset(scene, TScenePreset::Basic3D, false);
    // Basic 3D leaves the grid off, so this is a real change. The caption keeps the 3D part and
    // only the preset's name gives way to Custom.
    scene.SetShowDiamondGrid(true);
    QCOMPARE(scene.PresetCaption(), QStringLiteral("Preset : 3D - Custom"));
    ApplyPreset(scene, TScenePreset::Basic2D, false);
    // No row in the table above uses Deltas, so the scene no longer matches the preset.
    scene.SetTextDisplay(TTextDisplay::Deltas);
    QCOMPARE(scene.PresetCaption(), QStringLiteral("Preset : 2D - Custom"));
}

QTEST_GUILESS_MAIN(TestScenePresets)
#include "tst_scenepresets.moc"
