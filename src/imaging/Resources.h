// Paint resources: the gradient RAMP (two colour ramps with midpoints and a
// response curve, expanded into 256-entry tables), the pattern TILE and the
// filter MASK, their records and their files (".rmp", ".tls", ".msk").
// Every file is an archive: "FRGF", the descriptor 01 00 01 01, then the
// record (stamp first), little-endian.
#pragma once
#include <cstdint>

#include "core/Nodes.h"
#include "core/Signature.h"
#include "core/Text.h"
#include "imaging/Pixmap.h"

class SRLZ;

// Gradient settings as stored (44 bytes, raw in files and fill settings).
struct RAMP_CARD {
  uint16_t shape;      // 0 none, 1 horizontal, 2 vertical, 3 both, 4 radial
  uint16_t curve;      // 0 bias, 1 linear, 2 sinusoidal, 3 convex, 4 concave
  int32_t midpoint1;   // percent
  int32_t midpoint2;
  uint32_t start1;     // 0xRRGGBB
  uint32_t opacity1;   // percent, low byte used
  uint32_t end1;
  uint32_t endOpacity1;
  uint32_t start2;
  uint32_t opacity2;
  uint32_t end2;
  uint32_t endOpacity2;
};
static_assert(sizeof(RAMP_CARD) == 44);

struct RAMP {
  TEXT<char16_t> name;
  RAMP_CARD card;
  TINT* table1;  // first ramp (horizontal, radial)
  int count1;    // 256 once built
  TINT* table2;  // second ramp (vertical)
  int count2;
  double midpoint1;  // 0..1
  double midpoint2;
  uint8_t opaque;
  uint8_t valid;

  RAMP();
  ~RAMP();
  RAMP(const RAMP& o);
  RAMP& operator=(const RAMP& o);

  // Copies the card when given and rebuilds the tables; 0 for shape 0.
  int Configure(const RAMP_CARD* card);
  // Drops the tables and returns to the empty gradient.
  void Clear();
  // The response curve: the table index for a position and a midpoint.
  int LayFactorAt(double position, double midpoint) const;
  void ClearAlpha();
  int Serialize(SRLZ& s);
  int FromFile(const char16_t* path);
  int ToFile(const char16_t* path);
};

struct TILE {
  TEXT<char16_t> name;
  SGNT signature;     // of the pixel bytes
  uint32_t settings;  // 0x1000000: made from a pixmap
  int32_t width;
  int32_t height;
  uint8_t reserved[2];
  uint8_t reversed;   // 1: pixels stored blue, green, red, alpha
  uint8_t opaque;
  POOL<char> pixels;  // width * height TINT pixels, rows packed

  TILE() : settings(0), width(0), height(0), reserved{0, 0}, reversed(0), opaque(0) {}

  int HasContent() const { return width >= 1 && height >= 1 && pixels.count > 0; }
  void Clear();
  int Replicate(const PXMP& picture, const char16_t* name);
  int Serialize(SRLZ& s);
  int FromFile(const char16_t* path);
  int ToFile(const char16_t* path);
  void SwapChannels();
  void ClearAlpha();
};

struct MASK {
  TEXT<char16_t> name;
  SGNT signature;     // of the weight bytes
  uint32_t settings;  // 0x1000000: made from a pixmap
  int32_t width;
  int32_t height;
  int32_t step;       // tool size suggested by the mask
  POOL<char> weights;  // width * height bytes, rows packed

  MASK() : settings(0), width(0), height(0), step(1) {}

  int HasContent() const { return width >= 1 && height >= 1 && weights.count > 0; }
  // Flag 0x20000000 keeps the grey levels (else dark gives strong weights).
  int Replicate(const PXMP& picture, const char16_t* name, int step, unsigned flags);
  int Serialize(SRLZ& s);
  int FromFile(const char16_t* path);
  int ToFile(const char16_t* path);
};

// Flag of MASK::Replicate: keep the grey levels.
constexpr unsigned MaskKeepLevels = 0x20000000u;

// Whether a path's file name has a suffix: a '.' after the last '/' that is
// not the name's first character; the scan stops at '?'.
int HasFileSuffix(const char16_t* path);
