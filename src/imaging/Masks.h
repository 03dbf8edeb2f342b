// Operations that shape alpha or build 8-bit companions of a picture: filter
// masks and sifters, rounded corners, blurred height profiles and shadows.
#pragma once
#include "imaging/Pixmap.h"

struct MASK;

// Multiplies the alpha of a FullTint pixmap by the mask's weights, the mask's
// top-left at (x, y). 0 for an invalid or non-FullTint pixmap or an empty
// mask.
int ApplyFilter(MASK& mask, PXMP& pxmp, int x, int y);
// Multiplies the alpha of a FullTint pixmap by byte 0 of an Alphacity or
// FullTint sifter placed at (x, y).
int ApplySifter(PXMP& sifter, PXMP& pxmp, int x, int y);
// Cuts rounded corners (transparent black) out of the rectangle.
int ApplyDropMask(PXMP& pxmp, int x, int y, int w, int h);

// The margin around the source of a profile or shadow for a blur radius.
int MaskMargin(int blur);
// Blurred, tone-mapped grey profile of the area (all zero: the whole source),
// larger by the margin on every side; curve 0..4, blur 0..300, amplify 0..100.
int BuildProfile(PXMP& src, PXMP& profile, int curve, int blur, int amplify, AREA area);
// Blurred Alphacity shadow of the source in the colour, scaled in percent
// (5..2000; anything else keeps the size).
int BuildShadow(PXMP& src, PXMP& shadow, int colour, int scale, int blur, int amplify);
