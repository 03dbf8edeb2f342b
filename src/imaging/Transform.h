// Geometric transforms of whole pixmaps: mirrors, shears and rotations.
// Angles are in degrees, clockwise as seen on the screen. All return 1 on
// success and 0 for an invalid pixmap, a failed conversion or allocation.
#pragma once
#include "imaging/Pixmap.h"

// Bit 1 mirrors left to right, bit 2 top to bottom.
int ReflectImage(PXMP& pixmap, unsigned flags);
// Shears rows by the first angle, then columns by the second, on an enlarged
// FullTint canvas; angles more than 60 degrees away from 0 are ignored.
int SkewImage(PXMP& pixmap, int horizontal, int vertical, unsigned flags);
// Quarter turns only (0, 90, 180, 270 after reduction); null target: in place.
int RotateQuadrant(PXMP& source, int angle, PXMP* target, unsigned flags);
// Whole degrees, nearest pixel, onto an enlarged transparent canvas.
int RotateFast(PXMP& pixmap, int angle, unsigned flags);
// Any angle, anti-aliased by three shears; null target: in place.
int RotateSmooth(PXMP& source, double angle, PXMP* target, unsigned flags);
