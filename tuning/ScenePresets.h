#pragma once
// The seven one-click display setups of the presets panel. Applying one changes only the
// choices that differ, each through its own handler, and then names the preset in the caption.

#include "SceneModel.h"

#include <array>

enum class TScenePreset : int { Minimum2D, Basic2D, Advanced2D, XYDrawing2D, Minimum3D, Basic3D, Advanced3D };

struct TPresetRow
{
    bool in2DDrawOnly;
    TDisplayMode display;
    TTextDisplay text;
    // Drawing: Disabled, Indicators (always), or LineDraw meaning "Indicators or Line Draw by
    // the panel's Indicators check".
    TDrawMode drawing;
    bool followsIndicatorsCheck;
    bool diamondGrid, activeArea, hideChannels, fullCanvas;
    const char *caption;
};

extern const std::array<TPresetRow, 7> ScenePresets;

// The drawing mode a preset selects with the panel's "Indicators" check as given.
TDrawMode PresetDrawMode(TScenePreset preset, bool indicatorsCheck);
void ApplyPreset(TSceneModel &scene, TScenePreset preset, bool indicatorsCheck);
