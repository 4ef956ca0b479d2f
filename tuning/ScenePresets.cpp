/*
 * Keeps the presets as a table and applies a row by comparing it with the scene's current choices
 * and calling the setters for those that differ.
 */
#include "ScenePresets.h"

namespace {
using D = TDisplayMode;
using T = TTextDisplay;
using M = TDrawMode;
} // namespace

// Rows are looked up by the numeric value of TScenePreset, so their order must match the enum; the
// flags after the drawing mode are positional too.
const std::array<TPresetRow, 7> ScenePresets = {{
    {false, D::Display2D, T::None, M::Disabled, false, false, false, false, false, "Preset : 2D - Default"},
    {false, D::Display2D, T::Counts, M::LineDraw, true, false, false, false, false, "Preset : 2D - Basic"},
    {false, D::Display2D, T::CountsAndReferences, M::LineDraw, true, true, true, false, false, "Preset : 2D - Advanced"},
    {true, D::Display2D, T::None, M::LineDraw, true, true, true, true, false, "Preset : 2D - XY Drawing"},
    {false, D::Display3D, T::None, M::Disabled, false, false, false, false, false, "Preset : 3D - Default"},
    {false, D::Display3D, T::Counts, M::Disabled, false, false, false, false, false, "Preset : 3D - Basic"},
    {false, D::Display3D, T::Counts, M::Indicators, false, false, true, false, false, "Preset : 3D - Advanced"},
}};

TDrawMode PresetDrawMode(TScenePreset preset, bool indicatorsCheck)
{
    const TPresetRow &p = ScenePresets[size_t(preset)];
    // Basic2D stores LineDraw but yields Indicators when the check is ticked; Advanced3D yields
    // Indicators either way.
    if (p.followsIndicatorsCheck)
        return indicatorsCheck ? M::Indicators : M::LineDraw;
    return p.drawing;
}

void ApplyPreset(TSceneModel &scene, TScenePreset preset, bool indicatorsCheck)
{
    const TPresetRow &p = ScenePresets[size_t(preset)];
    // Has no setter, so it is assigned unconditionally, and before the handlers run.
    scene.FIn2DDrawOnly = p.in2DDrawOnly;
    if (scene.Display() != p.display)
        scene.SetDisplay(p.display);
    // Each comparison reads the scene afresh, so it also sees what an earlier handler changed.
    if (scene.TextDisplay() != p.text)
        scene.SetTextDisplay(p.text);
    const TDrawMode draw = PresetDrawMode(preset, indicatorsCheck);
    if (scene.DrawMode() != draw)
        scene.SetDrawMode(draw);
    if (scene.ShowDiamondGrid() != p.diamondGrid)
        scene.SetShowDiamondGrid(p.diamondGrid);
    if (scene.ShowActiveArea() != p.activeArea)
        scene.SetShowActiveArea(p.activeArea);
    if (scene.HideChannels() != p.hideChannels)
        scene.SetHideChannels(p.hideChannels);
    if (scene.UseFullCanvas() != p.fullCanvas)
        scene.SetUseFullCanvas(p.fullCanvas);
    // Comes last so that this caption replaces one set while the handlers ran.
    scene.SetPresetCaption(QString::fromLatin1(p.caption));
}
