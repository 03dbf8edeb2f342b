// Raster copy between colour models.
#include "imaging/Raster.h"

#include <cstring>

#include "imaging/PixelRows.h"

using namespace PixelRows;

namespace {

// Converts one row of w pixels from s (first pixel sx) to d (first pixel
// already offset). Returns nothing: pairs without a rule leave d alone.
void CopyRow(const PXMP& src, const uint8_t* s, int sx, PXMP& dst, uint8_t* d, int w, uint32_t ink) {
  const int sm = src.model, dm = dst.model;
  const TINT* pal = src.palette;
  // paletteSize is in bytes, four to an entry. An index past the end yields the zero tint instead
  // of a read beyond the palette.
  const long entries = src.palette ? src.paletteSize / 4 : 0;
  auto entry = [&](int x) -> TINT {
    unsigned i = IndexAt(s, sx + x, src.depth);
    TINT t;
    t = 0u;
    if (long(i) < entries) t = pal[i];
    return t;
  };
  const bool indexed = sm == Indexed1 || sm == Indexed4 || sm == Indexed8;
  if (dm == sm) {
    if (dm == Alphacity) return;  // nothing reaches an alpha mask
    int bpp = dst.depth / 8;
    // Source and target may be overlapping parts of the same row, which memcpy does not allow.
    std::memmove(d, s + long(sx) * bpp, size_t(long(w) * bpp));
    return;
  }
  switch (dm) {
    case Indexed8:
      // Indices are only widened to bytes; the colours behind them are not compared with the
      // target's palette.
      if (sm == Indexed1 || sm == Indexed4)
        for (int x = 0; x < w; x++) d[x] = uint8_t(IndexAt(s, sx + x, src.depth));
      return;
    case Grayscale:
      if (indexed) {
        for (int x = 0; x < w; x++) {
          TINT t = entry(x);
          d[x] = Luminance(t.red, t.green, t.blue);
        }
      } else if (sm == RgbColor) {
        const uint8_t* p = s + long(sx) * 3;
        for (int x = 0; x < w; x++, p += 3) d[x] = Luminance(p[0], p[1], p[2]);
      }
      return;
    case RgbColor:
      if (indexed) {
        for (int x = 0; x < w; x++, d += 3) {
          TINT t = entry(x);
          d[0] = t.red;
          d[1] = t.green;
          d[2] = t.blue;
        }
      } else if (sm == Grayscale) {
        for (int x = 0; x < w; x++, d += 3) d[0] = d[1] = d[2] = s[sx + x];
      } else if (sm == FullTint) {
        const uint8_t* p = s + long(sx) * 4;
        // There is no blending: a pixel with alpha below 127 leaves the target pixel as it was.
        for (int x = 0; x < w; x++, p += 4, d += 3)
          if (p[0] >= 127) {
            d[0] = p[1];
            d[1] = p[2];
            d[2] = p[3];
          }
      }
      return;
    case FullTint:
      if (indexed) {
        for (int x = 0; x < w; x++, d += 4) {
          TINT t = entry(x);
          std::memcpy(d, &t, 4);
        }
      } else if (sm == Grayscale) {
        for (int x = 0; x < w; x++, d += 4) {
          d[0] = 255;
          d[1] = d[2] = d[3] = s[sx + x];
        }
      } else if (sm == Alphacity) {
        // The low byte of the word is the alpha byte, stored first. The mask value goes there and
        // the ink supplies the colour.
        uint32_t base = ink & ~0xFFu;
        for (int x = 0; x < w; x++, d += 4) {
          uint32_t v = base | s[sx + x];
          std::memcpy(d, &v, 4);
        }
      } else if (sm == RgbColor) {
        const uint8_t* p = s + long(sx) * 3;
        for (int x = 0; x < w; x++, p += 3, d += 4) {
          d[0] = 255;
          d[1] = p[0];
          d[2] = p[1];
          d[3] = p[2];
        }
      }
      return;
    default:
      return;  // Alphacity, or a 1- or 4-bit destination
  }
}

}  // namespace

int CopyRaster(PXMP& src, int sx, int sy, PXMP& dst, int dx, int dy, int w, int h, unsigned flags) {
  // With RasterChecked the caller answers for valid pixmaps, a destination of at least 8 bits and
  // a rectangle inside both.
  if (!(flags & RasterChecked)) {
    if (!src.valid) return 0;
    if (!dst.valid) {
      // An unconfigured destination is made just large enough to reach the far corner, in the
      // source's depth. The sums are taken as long so they cannot overflow.
      long cw = long(dx) + w, ch = long(dy) + h;
      if (w == int(0x80000000u) || h == int(0x80000000u) || cw < 1 || ch < 1 || cw > PXMP::MaxSide ||
          ch > PXMP::MaxSide)
        return 0;
      if (!dst.Configure(int(cw), int(ch), src.depth, -1, PXMP::KeepFlags)) return 0;
    }
    if (dst.depth < 8 && !dst.ConvertModel(Indexed8)) return 0;
    // Only rows that have arrived are copied: with completion 40, sy 30 and h 50, ten rows remain.
    // If none do, the call still returns 1.
    if (src.completion > 0) {
      long rows = long(src.completion) - sy;
      if (h == int(0x80000000u) || rows < h) h = int(rows < 0 ? 0 : rows);
    }
    if (!dst.ClipArea(src, sx, sy, dx, dy, w, h)) return 1;
  }
  if (w <= 0 || h <= 0) return 1;
  // The Alphacity ink as a FullTint word with alpha 0.
  TINT ink;
  ink.SetColor(int(src.matte >> 16) & 255, int(src.matte >> 8) & 255, int(src.matte) & 255);
  ink.alpha = 0;
  const uint32_t inkWord = ink.LayValue();
  const int bpp = dst.depth >= 8 ? dst.depth / 8 : 0;
  if (bpp) {
    // Moving rows down within one raster must start at the bottom. Copying rows 0..9 to 5..14 from
    // the top would overwrite row 5 before it was read.
    const bool upward = src.raster == dst.raster && sy < dy;
    for (int i = 0; i < h; i++) {
      int r = upward ? h - 1 - i : i;
      CopyRow(src, src.Row(sy + r), sx, dst, dst.Row(dy + r) + long(dx) * bpp, w, inkWord);
    }
  }
  dst.state |= StateCopied;
  NoteWritten(dst, AREA(dx, dy, dx + w, dy + h), !src.opaque);
  return 1;
}

// Only the bottom edge of the area counts for completion: at height 100, completion 10 becomes 40
// for an area ending at 40, and 0 for one ending at 100. An opaque area covering just part of the
// pixmap leaves the opaque flag alone.
void NoteWritten(PXMP& t, const AREA& a, bool translucent) {
  // Only a target still being filled counts its rows: 0 already means all.
  if (t.completion && t.completion < a.bottom) t.completion = a.bottom >= t.height ? 0 : a.bottom;
  if (translucent)
    t.opaque = 0;
  else if (a == AREA(0, 0, t.width, t.height))
    t.opaque = 1;
}

int TileRaster(PXMP& p, int tw, int th) {
  if (!p.valid || tw < 1 || th < 1) return 0;
  // The first row starts at tw, so the block is not copied onto itself and stays intact as the
  // source. For a 100 x 50 pixmap and a 40 x 30 block the targets are (40, 0), (80, 0), (0, 30),
  // (40, 30) and (80, 30), clipped at the edges.
  for (int y = 0; y < p.height; y += th)
    for (int x = y ? 0 : tw; x < p.width; x += tw) CopyRaster(p, 0, 0, p, x, y, tw, th, 0);
  return 1;
}
