#pragma once
// The scene for screen readers: a canvas "Channel scene" with 150 cells "Tx t Rx r" whose value is
// the label shown and whose description is the cell's state.

void InstallSceneAccessibility();
