// Fill and line style records as shapes hold them, and their preparation
// for one rendering: solid colours, gradient ramps and bitmap sampling.
#pragma once
#include <cstdint>

#include "Matrix.h"

enum : uint8_t {
  FillSolid = 0,
  FillLinear = 0x10,
  FillRadial = 0x12,
  FillFocal = 0x13,
  FillTiled = 0x40,
  FillClipped = 0x41,
  FillAlias = 0x80,  // an earlier equal style is drawn instead
};

constexpr int MaxGradientStops = 8;
// A gradient's count byte holds the spread and interpolation modes in its
// high four bits and the number of stops in the low four.
constexpr int GradientCountMask = 0x0F;

struct FILL_DSCR {
  // Everything before styleMatrix is compared byte for byte to find equal
  // styles, so a new record is zeroed padding and all.
  uint8_t kind;
  uint8_t tableFlag;  // bitmap kinds: table holds a colour-transform map
  TINT colour;
  uint8_t stopCount;
  uint8_t rampOpaque;
  uint8_t ratios[MaxGradientStops];
  TINT stops[MaxGradientStops];
  PXMP* bitmap;       // not owned
  FILL_DSCR* alias;
  MTRX styleMatrix;   // gradient square or bitmap pixels to twips
  MTRX plotMatrix;    // canvas pixel to style space, 16.16
  uint32_t table[256];

  FILL_DSCR() { Init(); }
  void Init();

  // Prepares for one rendering: `rendering` maps twips to 1/32 pixel.
  void Prepare(const MTRX& rendering, const TNLZ& transform);
  void BuildRamp(const TNLZ& transform);
  // The leading fields (kind to alias) are byte for byte the same.
  int Equals(const FILL_DSCR& other) const;
};

struct LINE_DSCR {
  int16_t width = 0;  // twips
  TINT colour{};
  TINT transformed{};
};

// The integer nearest to the square root of v.
unsigned IntegerSquareRoot(unsigned v);
