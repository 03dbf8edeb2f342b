// Row helpers shared by the raster operations (internal to the imaging library).
#pragma once
#include <cstddef>
#include <cstdint>

#include "imaging/Pixmap.h"

namespace PixelRows {

// Palette index of pixel x in a row of 1, 4 or 8 bits, most significant first.
inline unsigned IndexAt(const uint8_t* row, int x, int depth) {
  switch (depth) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
    default: return row[x];
  }
}

inline void SetIndex(uint8_t* row, int x, int depth, unsigned v) {
  switch (depth) {
    case 1: {
      uint8_t bit = uint8_t(0x80 >> (x & 7));
      row[x >> 3] = uint8_t(v & 1 ? row[x >> 3] | bit : row[x >> 3] & ~bit);
      break;
    }
    case 4:
      row[x >> 1] = uint8_t((x & 1) ? (row[x >> 1] & 0xF0) | (v & 15) : (row[x >> 1] & 15) | (v << 4));
      break;
    default: row[x] = uint8_t(v);
  }
}

inline uint8_t Luminance(unsigned r, unsigned g, unsigned b) {
  return uint8_t((77 * r + 150 * g + 29 * b) >> 8);
}

// Bytes that hold the pixels of a row (padding excluded).
inline long RowBytes(int width, int depth) { return (long(width) * depth + 7) >> 3; }

// Stores count copies of the pixel of unit bytes (3 or 4) from p on, in one
// pass of wide stores: a pixel whose bytes are all equal is one memset.
void StorePixels(uint8_t* p, const uint8_t* pixel, int unit, size_t count);

// Stores one pixel of unit bytes (3 or 4) over an area of the rows of t,
// clipped by the caller; rows that follow each other without padding are
// one run.
void StoreArea(PXMP& t, const AREA& a, const uint8_t* pixel, int unit);

// Whole-pixmap area test: all zero.
inline bool IsWhole(const AREA& a) { return a.IsEmpty(); }

}  // namespace PixelRows
