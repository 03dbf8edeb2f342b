// Alpha flattening, premultiplication, tinting and colour transparency.
#include "imaging/Alpha.h"

#include "imaging/Convert.h"
#include "imaging/Lookup.h"

namespace {

// Lays a 4-byte pixel or palette entry (A, R, G, B) over colour (r, g, b).
inline void Flatten(uint8_t* p, unsigned r, unsigned g, unsigned b) {
  // The two weights a and na add up to 255. Both are taken before p[0] is overwritten with 255 on
  // the last line.
  unsigned a = p[0], na = 255 - a;
  p[1] = uint8_t(ByteScale(r, na) + ByteScale(p[1], a));
  p[2] = uint8_t(ByteScale(g, na) + ByteScale(p[2], a));
  p[3] = uint8_t(ByteScale(b, na) + ByteScale(p[3], a));
  p[0] = 255;
}

// Colours are packed as 0xRRGGBB, so 0xF9ECEC gives 0xF9, 0xEC and 0xEC. Bits above the low 24 are
// dropped.
inline unsigned R(int c) { return unsigned(c >> 16) & 255; }
inline unsigned G(int c) { return unsigned(c >> 8) & 255; }
inline unsigned B(int c) { return unsigned(c) & 255; }

// The smaller of the declared count and the 4-byte entries that fit in the palette: 256 colours in
// 64 bytes give 16. A result of 0 sends the callers on to the pixels.
long PaletteEntries(const PXMP& p) {
  if (!p.palette || p.colours < 1) return 0;
  return p.colours < p.paletteSize / 4 ? p.colours : long(p.paletteSize / 4);
}

// Flattens entries or FullTint pixels; keepClear leaves alpha 0 alone.
// Returns whether a pixel or entry of alpha 0 was met.
bool FlattenAll(PXMP& p, int colour, bool keepClear) {
  bool clear = false;
  long n = PaletteEntries(p);
  auto one = [&](uint8_t* q) {
    if (q[0] == 255) return;
    // Only with keepClear is an entry of alpha 0 recorded. Without it the entry is flattened like
    // the others and the result stays false.
    if (!q[0] && keepClear) {
      clear = true;
      return;
    }
    Flatten(q, R(colour), G(colour), B(colour));
  };
  // A palette takes precedence. A pixmap with neither palette nor FullTint pixels holds no alpha
  // here and is left alone.
  if (n) {
    for (long i = 0; i < n; i++) one(reinterpret_cast<uint8_t*>(p.palette + i));
  } else if (p.model == FullTint) {
    for (int y = 0; y < p.height; y++) {
      uint8_t* q = p.Row(y);
      for (int x = 0; x < p.width; x++, q += 4) one(q);
    }
  }
  return clear;
}

// Premultiplies (restore false) or un-premultiplies the area's colour.
int Intensity(PXMP& p, AREA area, unsigned flags, bool restore) {
  // With this flag the area is used exactly as given, so the caller must have checked the model
  // and clipped the area. GaussianBlur does so before it sets the flag.
  if (!(flags & 0x1000000)) {
    if (!p.valid || p.model != FullTint) return 0;
    if (!p.ClipArea(area)) return 1;
  }
  // Both tables are indexed by colour value first and alpha second, which lets one loop serve both
  // directions.
  const uint8_t(*lut)[256] = restore ? ByteRestoreLut : ByteScaleLut;
  for (int y = area.top; y < area.bottom; y++) {
    uint8_t* q = p.Row(y) + long(area.left) * 4;
    for (int x = area.left; x < area.right; x++, q += 4) {
      unsigned a = q[0];
      if (a == 255) continue;
      q[1] = lut[q[1]][a];
      q[2] = lut[q[2]][a];
      q[3] = lut[q[3]][a];
    }
  }
  return 1;
}

}  // namespace

int SaturateAlpha(PXMP& p, int colour, unsigned flags) {
  if (!p.valid) return 0;
  // CheckPattern is itself negative, so it must be caught before negative colours are refused. The
  // two-colour overload takes FullTint only and returns 0 for other models.
  if (colour == CheckPattern) return SaturateAlpha(p, 0xF9ECEC, 0x9F9F9F, 0);
  if (colour < 0) return 0;
  FlattenAll(p, colour, false);
  p.opaque = 1;
  return 1;
}

int SaturateAlpha(PXMP& p, int c1, int c2, unsigned flags) {
  if (!p.valid || p.model != FullTint) return 0;
  for (int y = 0; y < p.height; y++) {
    uint8_t* q = p.Row(y);
    for (int x = 0; x < p.width; x++, q += 4) {
      if (q[0] == 255) continue;
      // Neighbours alternate, counted from the pixmap's corner: (0, 0) gets c1, (1, 0) gets c2 and
      // (1, 1) gets c1 again.
      int c = (x + y) & 1 ? c2 : c1;
      Flatten(q, R(c), G(c), B(c));
    }
  }
  p.opaque = 1;
  return 1;
}

int BilevelAlpha(PXMP& p, int colour, unsigned flags) {
  if (!p.valid) return 0;
  bool touched = PaletteEntries(p) || p.model == FullTint;
  bool clear = FlattenAll(p, colour, true);
  // If alpha was examined, the pixmap is opaque only when no alpha 0 was kept. If there was none
  // to examine, it counts as opaque.
  p.opaque = touched ? !clear : 1;
  return 1;
}

int ModulateIntensity(PXMP& p, AREA area, unsigned flags) { return Intensity(p, area, flags, false); }

int RestoreIntensity(PXMP& p, AREA area, unsigned flags) { return Intensity(p, area, flags, true); }

int RepaintImage(PXMP& p, int colour, unsigned opacity, AREA area) {
  if (!p.valid) return 0;
  // An opaque pixmap needs just three colour bytes, while any other goes to FullTint so that its
  // alpha survives.
  if (p.depth < 24 && !p.ConvertModel(p.opaque ? RgbColor : FullTint)) return 0;
  if (colour < 0) return 0;
  if (!p.ClipArea(area)) return 1;
  unsigned o = opacity & 255, no = 255 - o;
  // The paint's share is the same for the whole area, so it is scaled once, outside the loops.
  unsigned cr = ByteScale(R(colour), o), cg = ByteScale(G(colour), o), cb = ByteScale(B(colour), o);
  bool full = p.model == FullTint;
  // A FullTint pixmap marked opaque keeps its alpha bytes, and only its colours are blended.
  bool alphaPath = full && !p.opaque;
  int bpp = full ? 4 : 3;
  for (int y = area.top; y < area.bottom; y++) {
    uint8_t* q = p.Row(y) + long(area.left) * bpp;
    for (int x = area.left; x < area.right; x++, q += bpp) {
      uint8_t* c = full ? q + 1 : q;
      if (alphaPath) {
        unsigned k = ByteScale(q[0], no);
        // k is what remains of the old alpha under the paint. At 0 nothing of the old pixel shows,
        // so its colour bytes must not be mixed in. Opacity 255 makes no 0 and brings every pixel
        // here.
        if (!k) {
          q[0] = uint8_t(o);
          c[0] = uint8_t(R(colour));
          c[1] = uint8_t(G(colour));
          c[2] = uint8_t(B(colour));
          continue;
        }
        q[0] = uint8_t(o + k);
      }
      c[0] = uint8_t(ByteScale(c[0], no) + cr);
      c[1] = uint8_t(ByteScale(c[1], no) + cg);
      c[2] = uint8_t(ByteScale(c[2], no) + cb);
    }
  }
  return 1;
}

int ExtendColor(PXMP& p, int colour, int amount) {
  if (!p.valid || colour < 0) return 0;
  // The limit is the squared distance of a colour that is off by t in each channel. With t = 10 it
  // is 300: a difference of (17, 0, 0) gives 289 and snaps, (18, 0, 0) gives 324 and stays.
  long t = LevelMapLut[amount & 255], limit = 3 * t * t;
  int r = int(R(colour)), g = int(G(colour)), b = int(B(colour));
  auto snap = [&](uint8_t* c) {
    long dr = c[0] - r, dg = c[1] - g, db = c[2] - b;
    if (dr * dr + dg * dg + db * db <= limit) {
      c[0] = uint8_t(r);
      c[1] = uint8_t(g);
      c[2] = uint8_t(b);
    }
  };
  long n = PaletteEntries(p);
  if (n) {
    for (long i = 0; i < n; i++) snap(&p.palette[i].red);
  } else if (p.depth == 24 || p.depth == 32) {
    // Four-byte pixels begin with alpha, so snap starts one byte in and leaves alpha untouched.
    int bpp = p.depth / 8, off = bpp == 4 ? 1 : 0;
    for (int y = 0; y < p.height; y++) {
      uint8_t* q = p.Row(y) + off;
      for (int x = 0; x < p.width; x++, q += bpp) snap(q);
    }
  }
  return 1;
}

int MakeTransparent(PXMP& p, int colour, int extend, int x, int y, int w, int h) {
  if (colour < 0 || !p.valid) return 0;
  if (!p.ClipArea(x, y, w, h)) return 1;
  // Near colours become the exact colour first, because the tests below look for equality. This
  // recolours the whole pixmap, not only the area.
  if (extend > 0) ExtendColor(p, colour, extend);
  uint8_t r = uint8_t(R(colour)), g = uint8_t(G(colour)), b = uint8_t(B(colour));
  long n = PaletteEntries(p);
  // Pixels share palette entries, so here the change reaches beyond the area, which matters only
  // in being non-empty.
  if (n) {
    for (long i = 0; i < n; i++) {
      TINT& e = p.palette[i];
      if (e.red == r && e.green == g && e.blue == b) {
        e.alpha = 0;
        p.opaque = 0;
      }
    }
    return 1;
  }
  if (p.model != FullTint && !p.ConvertModel(FullTint)) return 0;
  for (int j = y; j < y + h; j++) {
    uint8_t* q = p.Row(j) + long(x) * 4;
    for (int i = 0; i < w; i++, q += 4)
      if (q[1] == r && q[2] == g && q[3] == b) {
        q[0] = 0;
        p.opaque = 0;
      }
  }
  return 1;
}
