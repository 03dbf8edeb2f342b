// The flood fill of the drawing tools: four rules for the pixels a fill may
// enter, and the scanline fill from one seed. The mask's byte 0 becomes 255
// on every pixel 4-connected to the seed through pixels that pass the rule
// and whose mask byte was 0. Pending spans are kept on a heap stack, so any
// picture size is fine.
#pragma once
#include <cstdint>

#include "imaging/Pixmap.h"

// Reference pixels are the 4 bytes (alpha, red, green, blue) of a FullTint
// pixel; limits are squared four-channel distances.
struct LIKE_RULE {  // within the limit of the reference
  uint8_t reference[4];
  int64_t limit;
};
struct SAME_RULE {  // equal to the reference
  uint8_t reference[4];
};
struct AWAY_RULE {  // farther than the limit from the reference
  uint8_t reference[4];
  int64_t limit;
};
struct SAFE_RULE {  // different from the reference
  uint8_t reference[4];
};

// Source and mask are FullTint; the source at least as large as the mask.
void Flooding(int x, int y, LIKE_RULE& rule, PXMP& source, PXMP& mask, AREA& dirty);
void Flooding(int x, int y, SAME_RULE& rule, PXMP& source, PXMP& mask, AREA& dirty);
void Flooding(int x, int y, AWAY_RULE& rule, PXMP& source, PXMP& mask, AREA& dirty);
void Flooding(int x, int y, SAFE_RULE& rule, PXMP& source, PXMP& mask, AREA& dirty);
