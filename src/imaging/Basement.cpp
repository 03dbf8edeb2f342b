// The basement tables and composition, and the placement of displayed images.
#include <cstdlib>

#include "core/Geometry.h"
#include "imaging/Display.h"
#include "imaging/Lookup.h"

namespace {

const uint8_t BasementGray[4] = {192, 160, 128, 32};
const uint8_t BasementMask[8] = {0xF7, 0xE3, 0xC1, 0x80, 0x80, 0xC1, 0xE3, 0xF7};
// Indexed by type - 2 for the types 2 to 15. A negative shift selects BasementMask instead of
// squares.
const int8_t BasementShifts[14] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, -1, -1, -1, -1};

// One 256 x 256 table per grey level g: entry a * 256 + v is
// scale(g, 255 - a) + scale(v, a). Each is filled before it is published and
// never written again.
uint8_t* BasementLut[256];

const uint8_t* BasementTable(int grey) {
  // The acquire load pairs with the releasing exchange below, so a thread that sees the pointer
  // also sees the filled table.
  uint8_t* t = __atomic_load_n(&BasementLut[grey], __ATOMIC_ACQUIRE);
  if (t) return t;
  uint8_t* made = static_cast<uint8_t*>(std::malloc(65536));
  if (!made) return nullptr;
  for (int a = 0; a < 256; a++)
    for (int v = 0; v < 256; v++) made[a * 256 + v] = uint8_t(ByteScale(unsigned(grey), 255u - a) + ByteScale(unsigned(v), unsigned(a)));
  uint8_t* expected = nullptr;
  // If the exchange fails, expected receives the pointer already stored, and that one is returned.
  if (__atomic_compare_exchange_n(&BasementLut[grey], &expected, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
    return made;
  std::free(made);  // another thread published the same table first
  return expected;
}

struct BASEMENT {
  int grey[2];
  int shift;
};

BASEMENT BasementOf(int type) {
  BASEMENT b;
  // Types above 15 are one solid grey taken from the low byte. Both greys are equal, so the shift
  // has no effect.
  if (type > 15) {
    b.grey[0] = b.grey[1] = type & 0xFF;
    b.shift = 0;
    return b;
  }
  // Odd types use the second pair of greys. Type 5 gives 128 and 32 with shift 2, hence squares of
  // four pixels.
  int dark = (type & 1) ? 2 : 0;
  b.grey[0] = BasementGray[dark];
  b.grey[1] = BasementGray[dark + 1];
  b.shift = type >= 2 ? BasementShifts[type - 2] : 0;
  return b;
}

}  // namespace

// Builds both tables ahead of drawing and returns 0 if either cannot be allocated.
int ConfigureBasement(int type) {
  BASEMENT b = BasementOf(type);
  return BasementTable(b.grey[0]) && BasementTable(b.grey[1]);
}

void SupplyBasement(PXMP& pixmap, int type, int x, int y, int w, int h, int xphase, int yphase) {
  if (!pixmap.valid || pixmap.model != FullTint) return;
  // Parts outside the pixmap are left out; the pattern keeps its place.
  int cx = x, cy = y;
  if (pixmap.ClipArea(cx, cy, w, h)) {
    // The phase moves with the clipped corner: if x goes from -3 to 0, xphase grows by 3.
    xphase += cx - x, yphase += cy - y, x = cx, y = cy;
  } else {
    w = h = 0;
  }
  BASEMENT b = BasementOf(type);
  const uint8_t* tables[2] = {BasementTable(b.grey[0]), BasementTable(b.grey[1])};
  for (int r = 0; r < h; r++) {
    uint8_t* p = pixmap.Row(y + r) + 4L * x;
    // Unsigned arithmetic keeps the low bits periodic for negative phases, so -1 & 7 is 7.
    unsigned Y = unsigned(yphase + r);
    for (int c = 0; c < w; c++, p += 4) {
      unsigned a = p[0];
      if (a == 255) continue;
      unsigned X = unsigned(xphase + c);
      // With shift 2, (4, 0) gives 1 and (4, 4) gives 0, which makes a check of 4 x 4 squares.
      int bit = b.shift >= 0 ? int(((X ^ Y) >> b.shift) & 1) : (BasementMask[Y & 7] >> (X & 7)) & 1;
      if (const uint8_t* t = tables[bit]) {
        const uint8_t* row = t + a * 256;
        p[1] = row[p[1]], p[2] = row[p[2]], p[3] = row[p[3]];
      } else {
        // Without a table the same blend is computed directly, so a failed allocation costs time
        // but not the result.
        unsigned g = ByteScale(unsigned(b.grey[bit]), 255 - a);
        for (int i = 1; i < 4; i++) p[i] = uint8_t(g + ByteScale(p[i], a));
      }
      p[0] = 255;
    }
  }
  pixmap.opaque = 1;
}

AREA PlanDisplay(int w, int h, int ww, int wh, int x, int y, int scale) {
  int tw = w, th = h;
  // Percentages outside 5 to 2000 that match no special value keep the natural size. The 64-bit
  // product avoids overflow before the division.
  if (scale >= 5 && scale <= 2000 && scale != 100) {
    tw = int(int64_t(w) * scale / 100);
    th = int(int64_t(h) * scale / 100);
  } else if (scale == -100) {
    tw = ww, th = wh;
  } else if (scale == -200 && (w > ww || h > wh)) {
    // The ratio is width over height in 16.16 fixed point, rounded: 300 x 200 gives 98304, or 1.5.
    // Square images and a zero height pass 0.
    int ratio = (h && w != h) ? int(((int64_t(w) << 16) + h / 2) / h) : 0;
    AREA fit(0, 0, ww, wh);
    fit.Proportionate(ratio, 0);
    tw = fit.right - fit.left, th = fit.bottom - fit.top;
  }
  // An image wider than the window gets a negative x and overhangs both sides: 140 in 100 starts
  // at -20.
  if (x == DisplayCentre) x = (ww - tw) / 2;
  if (y == DisplayCentre) y = (wh - th) / 2;
  return AREA(x, y, x + tw, y + th);
}
