/*
 * Reads and edits pixels in place, row by row, taking the layout from the depth: an index or grey
 * byte at 8 bits, red, green, blue at 24, alpha first at 32. The index operations share EachIndex
 * and need a palette, while the channel operations other than CopyChannel go through
 * EachChannelByte, which refuses one. CumulateIndexes and RemapIndexes use the same grid: count,
 * fill in the new indices, then remap.
 */
#include "imaging/Channels.h"

#include <cmath>

#include "imaging/Lookup.h"
#include "imaging/PixelRows.h"

using PixelRows::IndexAt;
using PixelRows::RowBytes;
using PixelRows::SetIndex;

int RoundedRoot(int64_t v) {
  if (v <= 0) return 0;
  int64_t r = int64_t(std::sqrt(double(v)));
  while (r * r > v) r--;
  while ((r + 1) * (r + 1) <= v) r++;
  // (r + 0.5)² is r² + r + 0.25, so a remainder above r rounds up: 6 leaves 2 over 2² and gives 2,
  // 7 leaves 3 and gives 3.
  return int(v - r * r > r ? r + 1 : r);
}

int GetPixelValue(PXMP& pxmp, int x, int y, unsigned flags) {
  if (!pxmp.valid || x < 0 || y < 0 || x >= pxmp.width || y >= pxmp.height) return -1;
  const uint8_t* row = pxmp.Row(y);
  if (pxmp.depth <= 8) {
    unsigned v = IndexAt(row, x, pxmp.depth);
    if (pxmp.colours > 0) {
      if (!(flags & PixelAsColour)) return int(v);
      if (int(v) >= pxmp.colours || !pxmp.palette) return -1;
      return pxmp.palette[v].LayRgb();
    }
    return int(v * 0x10101u);
  }
  const uint8_t* p = row + long(x) * (pxmp.depth >> 3);
  if (pxmp.depth == 24) return p[0] << 16 | p[1] << 8 | p[2];
  return p[1] << 16 | p[2] << 8 | p[3];
}

int GetRegionMean(PXMP& pxmp, PAIR centre, int radius) {
  if (!pxmp.valid) return -1;
  if (pxmp.depth < 8 && !pxmp.ConvertModel(Indexed8)) return -1;
  AREA box(centre.x - radius, centre.y - radius, centre.x + radius + 1, centre.y + radius + 1);
  if (radius < 0 || !pxmp.ClipArea(box)) return -1;
  int64_t sum[3] = {0, 0, 0}, n = 0;
  bool indexed = pxmp.colours > 0 && pxmp.palette;
  int bpp = pxmp.depth >> 3;
  for (int y = box.top; y < box.bottom; y++) {
    const uint8_t* row = pxmp.Row(y);
    int64_t dy = int64_t(y) - centre.y;
    for (int x = box.left; x < box.right; x++) {
      int64_t dx = int64_t(x) - centre.x;
      // The rounded distance decides, so radius 1 keeps its corners (the root of 2 gives 1) and
      // covers 3 by 3 pixels, while radius 2 drops them (the root of 8 gives 3).
      if (RoundedRoot(dx * dx + dy * dy) > radius) continue;
      const uint8_t* p = row + long(x) * bpp;
      unsigned r, g, b;
      if (indexed) {
        const TINT& t = pxmp.palette[p[0]];
        r = t.red, g = t.green, b = t.blue;
      } else if (bpp == 1) {
        r = g = b = p[0];
      } else if (bpp == 3) {
        r = p[0], g = p[1], b = p[2];
      } else {
        // Fully transparent pixels stay out of both sum and count, so their hidden colour doesn't
        // shift the mean; partly transparent ones count in full.
        if (!p[0]) continue;
        r = p[1], g = p[2], b = p[3];
      }
      sum[0] += r, sum[1] += g, sum[2] += b, n++;
    }
  }
  if (!n) return 0;
  return int(sum[0] / n) << 16 | int(sum[1] / n) << 8 | int(sum[2] / n);
}

namespace {

// The replacement of a colour under ReplaceColor's two pairs, or -1.
inline int Replacement(int c, int from1, int to1, int from2, int to2) {
  if (c == from1) return to1;
  // The result isn't tested again, so the pairs A to B and B to A swap two colours in one pass.
  if (from2 >= 0 && to2 >= 0 && c == from2) return to2;
  return -1;
}

}  // namespace

int ReplaceColor(PXMP& pxmp, int from1, int to1, int from2, int to2) {
  if (from1 < 0 || to1 < 0 || !pxmp.valid) return 0;
  // With a palette only its entries change, keeping their alpha, and the pixels stay as they are.
  if (pxmp.colours > 0 && pxmp.palette) {
    for (int i = 0; i < pxmp.colours && i < pxmp.paletteSize / 4; i++) {
      TINT& t = pxmp.palette[i];
      int to = Replacement(t.LayRgb(), from1, to1, from2, to2);
      if (to >= 0) t.red = uint8_t(to >> 16), t.green = uint8_t(to >> 8), t.blue = uint8_t(to);
    }
    return 1;
  }
  if (pxmp.depth != 24 && pxmp.depth != 32) return 1;
  int bpp = pxmp.depth >> 3, co = bpp - 3;
  for (int y = 0; y < pxmp.height; y++) {
    uint8_t* p = pxmp.Row(y) + co;
    for (int x = 0; x < pxmp.width; x++, p += bpp) {
      int to = Replacement(p[0] << 16 | p[1] << 8 | p[2], from1, to1, from2, to2);
      if (to >= 0) p[0] = uint8_t(to >> 16), p[1] = uint8_t(to >> 8), p[2] = uint8_t(to);
    }
  }
  return 1;
}

namespace {

bool HasPalette(const PXMP& p) { return p.colours > 0 && p.palette; }

// Calls f(row, x) for every index position of the whole row bytes, spare
// positions at the row's end included.
template <class F>
void EachIndex(PXMP& p, F f) {
  if (p.depth != 1 && p.depth != 4 && p.depth != 8) return;
  long cells = RowBytes(p.width, p.depth) * (8 / p.depth);
  for (int y = 0; y < p.height; y++) {
    uint8_t* row = p.Row(y);
    for (long x = 0; x < cells; x++) f(row, int(x));
  }
}

}  // namespace

int ReplaceIndex(PXMP& pxmp, int from, int to) {
  if (!pxmp.valid || !HasPalette(pxmp) || to < 0 || to >= pxmp.colours) return 0;
  if (from == to) return 1;
  int d = pxmp.depth;
  EachIndex(pxmp, [&](uint8_t* row, int x) {
    if (int(IndexAt(row, x, d)) == from) SetIndex(row, x, d, unsigned(to));
  });
  return 1;
}

int CumulateIndexes(PXMP& pxmp, TINT_GRID* grid) {
  if (!pxmp.valid || !HasPalette(pxmp) || !grid) return 0;
  int d = pxmp.depth;
  // Counts are added to what the grid holds, so they must start at zero. Indices aren't checked
  // against the colour count: the grid needs a record for every value the depth can hold, 256 at 8
  // bits.
  EachIndex(pxmp, [&](uint8_t* row, int x) { grid[IndexAt(row, x, d)].count++; });
  return 1;
}

int RemapIndexes(PXMP& pxmp, TINT_GRID* grid) {
  if (!pxmp.valid || !HasPalette(pxmp) || !grid) return 0;
  int d = pxmp.depth;
  EachIndex(pxmp, [&](uint8_t* row, int x) { SetIndex(row, x, d, grid[IndexAt(row, x, d)].index); });
  return 1;
}

namespace {

bool ValidChannel(const PXMP& p, int ch) { return ch >= 0 && ch < (p.depth >> 3); }

// A write to channel 0 drops the opaque mark without looking at the bytes, even if they are all
// 255.
void ChannelWritten(PXMP& p, int ch) {
  if (ch == 0 && (p.model == Alphacity || p.model == FullTint)) p.opaque = 0;
}

// Checks, clips and runs f on every byte of the channel in the rectangle.
template <class F>
int EachChannelByte(PXMP& p, int ch, int x, int y, int w, int h, F f) {
  if (!p.valid || HasPalette(p)) return 0;
  // An empty rectangle returns 1 before the channel is checked. Clipping narrows the copies held
  // here, so f gets r and c counted from the clipped corner.
  if (!p.ClipArea(x, y, w, h)) return 1;
  if (!ValidChannel(p, ch)) return 0;
  int bpp = p.depth >> 3;
  for (int r = 0; r < h; r++) {
    uint8_t* b = p.Row(y + r) + long(x) * bpp + ch;
    for (int c = 0; c < w; c++, b += bpp) f(*b, r, c);
  }
  ChannelWritten(p, ch);
  return 1;
}

// The C library's classic generator, one state per call.
struct NOISE {
  uint32_t next;
  int Draw() {
    next = next * 1103515245u + 12345u;
    return int((next / 65536u) % 32768u);
  }
};

}  // namespace

int CopyChannel(PXMP& src, int sch, int sx, int sy, PXMP& dst, int dch, int dx, int dy, int w, int h) {
  if (!src.valid || !dst.valid) return 0;
  if (!dst.ClipArea(src, sx, sy, dx, dy, w, h)) return 1;
  // Depths under 8 bits have no valid channel, but an 8-bit palette pixmap passes: its channel 0
  // is the index byte.
  if (!ValidChannel(src, sch) || !ValidChannel(dst, dch)) return 0;
  int sb = src.depth >> 3, db = dst.depth >> 3;
  for (int r = 0; r < h; r++) {
    const uint8_t* s = src.Row(sy + r) + long(sx) * sb + sch;
    uint8_t* d = dst.Row(dy + r) + long(dx) * db + dch;
    for (int c = 0; c < w; c++, s += sb, d += db) *d = *s;
  }
  ChannelWritten(dst, dch);
  return 1;
}

int AssignChannel(PXMP& pxmp, int ch, unsigned char value, int x, int y, int w, int h) {
  return EachChannelByte(pxmp, ch, x, y, w, h, [value](uint8_t& b, int, int) { b = value; });
}

int AmplifyChannel(PXMP& pxmp, int ch, int amount, int x, int y, int w, int h) {
  if (amount > 0) {
    unsigned k = 255u - LevelMapLut[amount & 255];
    return EachChannelByte(pxmp, ch, x, y, w, h, [k](uint8_t& b, int, int) { b = ByteRestore(b, k); });
  }
  if (amount < 0) {
    unsigned k = 255u - LevelMapLut[unsigned(-long(amount)) & 255];
    return EachChannelByte(pxmp, ch, x, y, w, h, [k](uint8_t& b, int, int) { b = ByteScale(b, k); });
  }
  // Zero changes no byte but gives the same checks and results, and still clears the opaque mark
  // for channel 0.
  return EachChannelByte(pxmp, ch, x, y, w, h, [](uint8_t&, int, int) {});
}

int DiluteChannel(PXMP& pxmp, int ch, int amount, int x, int y, int w, int h) {
  int a = amount < 0 ? 0 : amount > 100 ? 100 : amount;
  // s is 1 for amounts up to 12, which shifts nothing, 5 for 50 and 9 for 100, where a shift of 8
  // clears the byte. It also seeds the noise.
  unsigned s = unsigned(a * 2 / 25 + 1);
  NOISE noise{s};
  // Rows count down from h to 1 and pixels from w to 1 over the clipped rectangle.
  int cx = x, cy = y, clippedW = w, clippedH = h;
  // EachChannelByte clips its own copies, so the clip is repeated here to learn the size the
  // countdowns start from.
  pxmp.ClipArea(cx, cy, clippedW, clippedH);
  unsigned m = 0;
  int lastRow = -1;
  return EachChannelByte(pxmp, ch, x, y, w, h, [&](uint8_t& b, int r, int c) {
    // One draw serves a whole row, as rows arrive in order. With m 6, n 3, k 2 and s 5 the shift
    // is 7 % 5 = 2, so 200 becomes 50.
    if (r != lastRow) m = unsigned(noise.Draw()), lastRow = r;
    unsigned n = unsigned(clippedH - r), k = unsigned(clippedW - c);
    b = uint8_t(b >> ((n ^ m ^ k) % s));
  });
}
