// MAIN_CANVAS: the browsing window's canvas (widget 1801). It is the editing
// canvas itself (pointer, keys, caret and selection of the page layers, the
// scroll bars, the operations), with the layer commands of the browsing
// window addressed by layer: activating one by number, moving one in the
// stack.
#pragma once
#include "workspace/EditCanvas.h"

class ZLYR;

class MAIN_CANVAS : public EDIT_CANVAS {
public:
  using EDIT_CANVAS::ChangeLayerDepth;

  // Moves a layer by a depth code (-1 .. -5).
  int ChangeLayerDepth(ZLYR* layer, int code, unsigned flags);
  // Activates the layer of that number (none when absent).
  int ActivateLayer(int number, unsigned flags);
  ZLYR* ActiveLayer() const { return activeLayer; }
};

// The value of a layer ("ZLYR" object) and back.
VRNT LayerValue(ZLYR* layer);
ZLYR* ValueLayer(const VRNT& value);
