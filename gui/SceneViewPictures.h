#pragma once
// Pictures the scene's controls use, drawn by code: the preset buttons' 70 x 70 pictures
// (normal, with indicator markers, and a greyed disabled variant) and the gesture demo's three
// 550 x 400 textures.

#include "ScenePresets.h"

#include <QIcon>
#include <QImage>

namespace ScenePictures {

constexpr int PresetSize = 70;
constexpr int TextureWidth = 550;
constexpr int TextureHeight = 400;
constexpr int TextureCount = 3;

// indicators: the 2D presets draw finger markers instead of traces.
QImage PresetPicture(TScenePreset preset, bool indicators);
QImage DisabledPicture(const QImage &normal);
// Normal and disabled pictures in one icon.
QIcon PresetIcon(TScenePreset preset, bool indicators);
// Texture of material "Lib<index>".
QImage DemoTexture(int index);

} // namespace ScenePictures
