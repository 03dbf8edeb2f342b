// RSRC_ZOOM: the enlarged view of a paint resource that the drawing board and
// the resource picker show while the right button is held on a preview: a
// borderless window on the owner's window, white with a thin frame, the
// resource centred at its own size (a gradient at 200 x 200). The owner maps
// the window to itself so that it is painted again when exposed.
#pragma once
#include "core/Geometry.h"
#include "sys/Graphics.h"

class VIEW;
struct RAMP;
struct TILE;
struct MASK;

class RSRC_ZOOM {
public:
  enum : int { GradientSide = 200, Margin = 16, Smallest = 70 };
  enum : int32_t { Ground = 0xFFFFFF, FrameColour = 0x909000 };

  WNDW window;
  VIEW* owner = nullptr;
  RAMP* ramp = nullptr;
  TILE* tile = nullptr;
  MASK* mask = nullptr;
  int width = 0, height = 0;   // the resource's
  uint8_t shown = 0;

  RSRC_ZOOM() {}
  ~RSRC_ZOOM() { Hide(); }
  RSRC_ZOOM(const RSRC_ZOOM&) = delete;
  RSRC_ZOOM& operator=(const RSRC_ZOOM&) = delete;

  // Shows one resource (the others null) with the window's top-left at a
  // point of the owner's window; 0 when there is none or no window.
  int Show(VIEW& view, PAIR point, RAMP* gradient, TILE* pattern, MASK* filter);
  void Hide();
  void Paint();
  int Holds(PWND* w) const { return shown && w && w == window.window; }
};
