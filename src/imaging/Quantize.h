// Colour quantisation: reduces a pixmap to at most 1..256 colours.
#pragma once
#include "imaging/Pixmap.h"

enum : unsigned {
  QuantFixed = 0x1,          // given entries, or the standard palette
  QuantPopularity = 0x2,
  QuantMedianCut = 0x4,
  QuantOctree = 0x10,
  QuantFloyd = 0x100,        // Floyd-Steinberg error diffusion
  QuantRiemersma = 0x400,    // error diffusion along a Hilbert curve
  QuantPlain = 0x800,        // no dithering
  QuantSnapTable = 0x10000,  // entries are 256 colours; snap chosen entries to them
  QuantCutBits = 0x4000000,  // cut entries to the bits their cells resolve
  QuantKeepModel = 0x8000000,
};

// entries: 0xRRGGBB colours (negative skipped), read with QuantFixed or
// QuantSnapTable; paletteOut receives `colours` words, -1 for unused slots.
int QuantizeColors(PXMP& pixmap, int colours, int* entries, int* paletteOut, unsigned flags);

// Median cut over a 32 x 64 x 32 histogram (inclusive bounds).
void MedianSplit(unsigned* histogram, TINT* palette, int* count, int rLow, int rHigh, int gLow, int gHigh,
                 int bLow, int bHigh, int colours, int pixels);

// Riemersma dithering state.
struct RMRV {
  const uint8_t* raster;
  long stride;
  int width;
  int height;
  uint8_t* indices;
  const uint8_t* table;
  const TINT* palette;
  int weights[16];
  int errors[16][3];
  int x;
  int y;
};

void RiemerCurve(int order, int direction, RMRV* state);
void RiemerSetPixel(int move, RMRV* state);
