// Samples of paint resources drawn into a rectangle of a drawing context,
// for the drawing board's fields and the resource picker's cells. Each
// returns the drawing's result, or 0 when nothing could be drawn.
#pragma once

class GRPH;
struct RAMP;
struct TILE;
struct MASK;

// The gradient spread over the rectangle, its translucent parts over the
// preview background.
int ShowGradient(RAMP& ramp, GRPH& context, int x, int y, int width, int height);
// fill non-zero repeats the tile over the whole rectangle; 0 draws at most
// one tile, centred.
int ShowPattern(TILE& tile, GRPH& context, int x, int y, int width, int height, int fill);
// The weights as an opaque image over the colour 0xRRGGBB (negative: white),
// shrunk to fit and centred.
int ShowFilter(MASK& mask, GRPH& context, int x, int y, int width, int height, int background);
