// Drawing a pixmap straight into a window.
#pragma once
#include "imaging/Display.h"

class WNDW;

// Flags of DisplayImage.
enum : unsigned {
  DisplayNoDither = 0x4000000u,
  DisplayBasement = 0x20000000u,
};

// Draws the image at (x, y) of the window; 0 for an invalid image or a window
// without a drawing context.
int DisplayImage(PXMP& image, WNDW& window, int x, int y);
// Draws the image scaled and placed, dithered for shallow screens, with the
// background colour (or the basement) under transparent pixels and around it.
int DisplayImage(PXMP& image, WNDW& window, int x, int y, int scale, int background, unsigned flags);
