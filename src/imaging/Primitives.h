// PRMT: the integer drawing primitives of the drawing tools. They write
// coverage into byte 0 of a FullTint mask (fixed intensities, or by stamping
// a brush whose byte 0 holds its weights) and grow the caller's dirty area;
// lines, curves, triangles and four-sided figures can record their outline in
// a polygon. The fills write whole pixels (255, R, G, B).
#pragma once
#include "imaging/Pixmap.h"

struct RAMP;
struct TILE;

// Mode bits.
enum : int {
  DrawTraceOnly = 128,  // the whole value: nothing drawn, dirty area and outline kept
  DrawBrush = 0x20,     // stamp the brush at every point
  DrawSides = 0x10,     // two side passes half a pixel off, then the centre
};

// Fill value: full coverage (byte 0 = 255, colour kept).
constexpr int FillCoverage = -5;

// A 4 x 4 matrix of doubles, row by row.
struct FLT8_MTRX {
  double m[4][4];
  // This = a * b (either may be this matrix).
  FLT8_MTRX& Compose(FLT8_MTRX& a, FLT8_MTRX& b);
};

// One point: advances the dash word (bits 0-7 length, 8-15 counter, 16 gap
// phase); outside the gap ORs the intensity into the mask, or with intensity
// 0 adds the brush centred on the point.
void RenderPoint(int x, int y, int& dash, int intensity, PXMP& brush, PXMP& mask);

class PRMT {
public:
  // Each returns the dash word as the last point left it.
  static int RenderLine(PAIR from, PAIR to, int mode, int dash, PXMP& brush, PXMP& mask, AREA& dirty,
                        PLGN* outline);
  // A control point with a coordinate of 0x80000000 is absent.
  static int RenderCurve(PAIR from, PAIR to, PAIR c1, PAIR c2, int mode, int dash, PXMP& brush, PXMP& mask,
                         AREA& dirty, PLGN* outline);
  static int RenderTriangle(PAIR a, PAIR b, int regular, int right, int mode, int dash, PXMP& brush,
                            PXMP& mask, AREA& dirty, PLGN* outline);
  static int RenderTetrangle(PAIR a, PAIR b, int square, int diamond, int mode, int dash, PXMP& brush,
                             PXMP& mask, AREA& dirty, PLGN* outline);
  // Stamps the brush along a freehand path with MergeRaster (mode its mix
  // mode, opacity in percent); short moves add up; from is advanced.
  static void RenderPath(PAIR& from, PAIR to, int first, int spacing, int mode, int opacity, PXMP& brush,
                         PXMP& target, AREA& dirty);
  // a and b opposite corners of the box; dash a dash length; fill a colour,
  // FillCoverage or negative for the outline only.
  static int RenderEllipse(PAIR a, PAIR b, int circle, int mode, int dash, int fill, PXMP& brush, PXMP& mask,
                           AREA& dirty);

  // Solid fills: a box (corners inclusive) or the inside of a polygon (the
  // polygon is closed and normalised) with a colour, FillCoverage, a gradient
  // or a pattern.
  static void RenderSolid(PAIR from, PAIR to, int fill, PXMP& target, AREA& dirty);
  static void RenderSolid(PLGN& polygon, int fill, PXMP& target, AREA& dirty);
  static void RenderSolid(PLGN& polygon, RAMP& ramp, PXMP& target, AREA& dirty);
  static void RenderSolid(PLGN& polygon, TILE& tile, PXMP& target, AREA& dirty);

  // Flood fill into the mask from the seed: kind 0 the region like the seed
  // pixel, kind 1 the region up to pixels like the colour; tolerance 0..100.
  static void RenderFilling(PAIR seed, int kind, int tolerance, int colour, PXMP& source, PXMP& mask,
                            AREA& dirty);
};
