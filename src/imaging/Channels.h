// Pixel-level services over a pixmap: reading a pixel or the mean colour of a
// disc, replacing colours and palette indices, counting and remapping indices,
// and working on one byte channel of the pixels of a rectangle.
#pragma once
#include <cstdint>

#include "imaging/Pixmap.h"

// One record per palette index, for CumulateIndexes and RemapIndexes.
struct TINT_GRID {
  TINT colour;
  uint32_t count;       // pixels of this index
  uint8_t reserved[7];
  uint8_t index;        // new index
};
static_assert(sizeof(TINT_GRID) == 16);

// Flag of GetPixelValue: palette pixmaps give the entry's colour.
constexpr unsigned PixelAsColour = 0x8000000u;

// The pixel's value (index, grey as 0xgggggg or 0xRRGGBB); -1 outside or for
// an invalid pixmap.
int GetPixelValue(PXMP& pxmp, int x, int y, unsigned flags);
// Mean colour of the disc of the radius around the centre; -1 on failure, 0
// when no pixel counted. Pixmaps below 8 bits become Indexed8 for good.
int GetRegionMean(PXMP& pxmp, PAIR centre, int radius);

int ReplaceColor(PXMP& pxmp, int from1, int to1, int from2, int to2);
int ReplaceIndex(PXMP& pxmp, int from, int to);
int CumulateIndexes(PXMP& pxmp, TINT_GRID* grid);
int RemapIndexes(PXMP& pxmp, TINT_GRID* grid);

// Channel operations: a channel is a byte of the pixel (FullTint: 0 alpha,
// 1..3 red, green, blue). w or h 0x80000000 means the full size. 1 also when
// the clipped rectangle is empty; 0 for an invalid pixmap or channel and (all
// but CopyChannel) for palette pixmaps.
int CopyChannel(PXMP& src, int sch, int sx, int sy, PXMP& dst, int dch, int dx, int dy, int w, int h);
int AssignChannel(PXMP& pxmp, int ch, unsigned char value, int x, int y, int w, int h);
// amount 1..100 strengthens, -1..-100 weakens.
int AmplifyChannel(PXMP& pxmp, int ch, int amount, int x, int y, int w, int h);
// Shifts the bytes right by pseudo-random amounts (amount 0..100); the noise
// is the same for the same arguments.
int DiluteChannel(PXMP& pxmp, int ch, int amount, int x, int y, int w, int h);

// Integer square root rounded to nearest: the floor root, plus one when the
// remainder exceeds it. 0 for v <= 0.
int RoundedRoot(int64_t v);
