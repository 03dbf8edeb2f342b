// Fills: one colour, the two-colour check texture, gradients, repeated
// patterns and transparency, with ordered dithering; FILL_CASE, the stored
// fill settings, and FILL_CORE, the ready fill that paints with one call.
// Areas are in pixmap coordinates (all zero: the whole pixmap) and clipped
// first; an empty clipped area returns 1. Colours are 0xRRGGBB, -1
// transparent, -6 the grey check texture; opacity 0..255.
#pragma once
#include <cstdint>

#include "imaging/Pixmap.h"
#include "imaging/Resources.h"

// Fill flags (FILL_CASE, FILL_CORE, FillPattern).
enum : unsigned {
  FillWithColor = 0x1,       // colour fill; for patterns: flatten onto the colour
  FillWithGradient = 0x4,
  FillWithPattern = 0x8,
  FillRepeatX = 0x100,
  FillRepeatY = 0x200,
  FillUseOpacity = 0x1000,
  FillDitherShift = 16,      // bits 16-18: dither choice
  FillKeepModel = 0x1000000,       // FillColor: keep the pixmap's model
  FillWholeFrame = 0x20000000,     // FillGradient: spread over the whole pixmap
};

// Fill settings as stored inside layer and panel records (108 bytes).
struct FILL_CASE {
  int32_t colour;        // 0xRRGGBB, -1 transparent, -6 check texture
  uint8_t opacity;       // used with FillUseOpacity
  uint8_t reserved1[3];
  RAMP_CARD gradient;    // shape 0: no gradient
  int32_t stockPicture;  // pattern picture from the stock table, 0 none
  uint8_t reserved2[4];
  PAIR origin;           // pattern origin
  PAIR limit;            // repeated part of the pattern, 0 for the whole tile
  uint8_t reserved3[28];
  uint32_t flags;
};
static_assert(sizeof(FILL_CASE) == 108 && offsetof(FILL_CASE, gradient) == 8 &&
              offsetof(FILL_CASE, stockPicture) == 52 && offsetof(FILL_CASE, origin) == 60 &&
              offsetof(FILL_CASE, limit) == 68 && offsetof(FILL_CASE, flags) == 104);

struct FILL_CORE {
  int32_t colour;
  uint8_t opacity;
  RAMP gradient;
  TILE pattern;
  uint32_t kind;    // 1 colour, 4 gradient, 8 pattern, 0 transparent
  int32_t depth;    // 32 when the fill can leave translucent pixels, else 24
  PAIR origin;
  PAIR limit;
  uint32_t dither;  // 0..100, 0: by the target's depth
  uint32_t flags;
  uint32_t changed; // 1 when the last Configure changed anything

  FILL_CORE();

  // Brings the core up to date with the case; a given tile or picture file
  // replaces the pattern. Always 1.
  int Configure(FILL_CASE& fill, TILE* tile, const char16_t* picture);
  int Paint(PXMP& target, AREA area);
};

int FillTransparent(PXMP& target, AREA area);
int FillColor(PXMP& target, int colour, unsigned char opacity, AREA area, unsigned flags);
int FillTexture(PXMP& target, int colour1, int colour2, unsigned char opacity, AREA area, PAIR phase);
int FillGradient(PXMP& target, RAMP& gradient, unsigned char opacity, AREA area, unsigned flags);
int FillPattern(PXMP& target, TILE& tile, PAIR origin, PAIR limit, int colour, unsigned char opacity,
                AREA area, unsigned flags);
int DitherImage(PXMP& target, int amount, AREA area, int phaseX, int phaseY, unsigned reserved);

// 128 x 128 ordered dither thresholds 0..63.
extern const uint8_t DitherTable[128][128];
