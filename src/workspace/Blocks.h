// The blocks every layer and panel keeps whole and stores unchanged: the
// geometry block SIZE_CASE, the font block FONT_CASE, and named access to the
// fields of the fill block (FILL_CASE, imaging/Fills.h) that the imaging
// layer leaves reserved.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/Geometry.h"
#include "imaging/Effects.h"
#include "imaging/Fills.h"

// Five rectangles (x, y, width, height) and the sizes and flags that go with
// them; 112 bytes of little-endian words.
struct SIZE_CASE {
  int32_t sourceX, sourceY, sourceWidth, sourceHeight;
  int32_t viewDx, viewDy, viewWidth, viewHeight;
  int32_t frameX, frameY, frameWidth, frameHeight;
  int32_t actualX, actualY, actualWidth, actualHeight;
  int32_t shadowX, shadowY, shadowWidth, shadowHeight;
  int32_t anchorX, anchorY;
  int32_t contentWidth, contentHeight;
  int32_t naturalWidth, naturalHeight;
  uint32_t placement;
  uint32_t scaling;
};
static_assert(sizeof(SIZE_CASE) == 112 && offsetof(SIZE_CASE, frameX) == 32 &&
              offsetof(SIZE_CASE, anchorX) == 80 && offsetof(SIZE_CASE, placement) == 104);

// Placement flags (SIZE_CASE::placement).
enum : uint32_t {
  PlaceLeft = 0x1,
  PlaceCentre = 0x2,
  PlaceRight = 0x4,
  PlaceTop = 0x10,
  PlaceMiddle = 0x20,
  PlaceBottom = 0x40,
  PlaceEnlarge = 0x100,
  PlaceReduce = 0x200,
  PlaceNatural = 0x1000,
  PlaceKeepFlags = 0x80000000u,  // SetMetrics: keep placement and scaling
};

// Scaling flags (SIZE_CASE::scaling).
enum : uint32_t { ScalingKeepProportions = 0x1, ScalingCover = 0x2 };

// The rectangles by number (LayArea, LayPosition).
enum : unsigned { AreaSource = 1, AreaView = 2, AreaFrame = 3, AreaActual = 4, AreaShadow = 5 };

// Sizing modes of SetArea, also the bits of a kind's accepted modes.
enum : unsigned { SizeField = 1, SizeStretch = 2, SizeMargin = 4 };

// Merge flags (TUNE_CASE::mergeFlags).
enum : uint32_t { MergeDensitySet = 0x1, MergeShadow = 0x4 };

// Merge flags handed to the raster merge for a shadow and for an overlay.
constexpr unsigned ShadowMergeFlags = 1;

// Font block of a text layer: 96 bytes.
struct FONT_CASE {
  char16_t family[32];
  int32_t familyClass;  // 1 serif, 3 monospace, otherwise sans-serif
  uint32_t style;
  int32_t width;        // in the size unit; stands in for a size of 0
  int32_t size;         // character height in the size unit
  int32_t characterSpacing;
  int32_t lineSpacing;
  int32_t angle;
  uint32_t flags;
};
static_assert(sizeof(FONT_CASE) == 96 && offsetof(FONT_CASE, familyClass) == 64 &&
              offsetof(FONT_CASE, flags) == 92);

// FONT_CASE flags.
enum : uint32_t {
  TextInverted = 0x1,
  TextOpaque = 0x2,
  TextInPoints = 0x10000,
  TextInTwips = 0x20000,
  TextStoreFitted = 0x1000000,
};

// Fill-block fields by byte offset.
enum : size_t {
  FillPatternKeyAt = 56,
  FillKeyColourAt = 76,
  FillToleranceAt = 80,
  FillColourCountAt = 84,
  FillMatteAt = 88,
  FillReductionAt = 100,
};

// Reduction flag: the key colour is made transparent.
constexpr uint32_t ReduceKeyColour = 0x100000;

inline int32_t FillWord(const FILL_CASE& fill, size_t at) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&fill) + at, 4);
  return v;
}
inline void SetFillWord(FILL_CASE& fill, size_t at, int32_t v) {
  std::memcpy(reinterpret_cast<uint8_t*>(&fill) + at, &v, 4);
}

// Angles in whole degrees brought into 0..359.
inline int NormalizeAngle(int a) {
  a %= 360;
  return a < 0 ? a + 360 : a;
}

// A rectangle as corners from a block's x, y, width and height.
inline AREA CornersOf(int x, int y, int w, int h) { return AREA(x, y, x + w, y + h); }
