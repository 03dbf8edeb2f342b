// The basement: the grey
// checkerboard, diamond pattern or plain grey that transparent pixels are
// composed over so that transparency stays visible.
#pragma once
#include "imaging/Pixmap.h"

// Basement types: 0 light and 1 dark checkerboard of 1-pixel squares, 2..11
// squares of 2, 4, 8, 16 and 32 pixels (even light, odd dark), 12..15 the
// diamond pattern, 16 and above one plain grey of the type's low byte.
// Negative types are taken by their lowest bit, with 1-pixel squares.

// Makes the type's tables ready. Tables are built once per grey level and
// only read afterwards, so any thread may compose with any type. 0 when a
// table could not be allocated (composition then computes each value).
int ConfigureBasement(int type);
// Composes the basement under the non-opaque pixels of the w x h rectangle
// at (x, y) of a FullTint pixmap (clipped to it); the pattern starts at the
// phase. Sets the opaque flag.
void SupplyBasement(PXMP& pixmap, int type, int x, int y, int w, int h, int xphase, int yphase);

// Centres the image in that direction.
constexpr int DisplayCentre = int(0x80000000u);

// Where a w x h image goes in a ww x wh window at the scale (5..2000 but
// 100 percent, -200 fit when larger, -100 the window's size, otherwise the
// image's size): the area from the position (DisplayCentre centres).
AREA PlanDisplay(int w, int h, int ww, int wh, int x, int y, int scale);
