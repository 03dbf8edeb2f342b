// Fills and ordered dithering, and the ready fill FILL_CORE.
#include "imaging/Fills.h"

#include <cmath>
#include <cstring>

#include "imaging/Alpha.h"
#include "imaging/Lookup.h"
#include "imaging/ImageFile.h"
#include "imaging/PixelRows.h"
#include "imaging/Raster.h"

namespace {

// A fill that can leave translucent pixels needs FullTint; an opaque one
// makes shallow targets RgbColor when they are opaque, else FullTint.
bool ChooseModel(PXMP& t, bool translucent) {
  // Targets of 24 bits or more stay as they are for an opaque fill, so a FullTint pixmap is not
  // reduced to RgbColor.
  if (translucent) return t.model == FullTint || t.ConvertModel(FullTint);
  if (t.depth >= 24) return true;
  return t.ConvertModel(t.opaque ? RgbColor : FullTint) != 0;
}

// Content flags, completion and the opaque byte after a fill of area a.
void Bookkeep(PXMP& t, const AREA& a, uint8_t content, bool translucent) {
  // Assigned, not ORed: the fill replaces earlier content flags, StateDithered included. Dithering
  // therefore has to follow the fill, as in FILL_CORE::Paint.
  t.state = content;
  NoteWritten(t, a, translucent);
}

// Writes one colour over the area of an RgbColor or FullTint target.
void PaintArea(PXMP& t, const AREA& a, TINT c) {
  if (t.model == FullTint) {
    // Relies on TINT lying in memory as alpha, red, green, blue, the byte order of a FullTint
    // pixel.
    PixelRows::StoreArea(t, a, reinterpret_cast<const uint8_t*>(&c), 4);
  } else if (t.model == RgbColor) {
    const uint8_t rgb[3] = {c.red, c.green, c.blue};
    PixelRows::StoreArea(t, a, rgb, 3);
  }
}

inline void PutPixel(uint8_t* q, bool full, TINT c) {
  if (full) {
    std::memcpy(q, &c, 4);
  } else {
    q[0] = c.red;
    q[1] = c.green;
    q[2] = c.blue;
  }
}

TINT Tint(int colour, unsigned alpha) {
  TINT c;
  c.SetColor((colour >> 16) & 255, (colour >> 8) & 255, colour & 255);
  c.alpha = uint8_t(alpha);
  return c;
}

// Entry of ramp k (1 or 2) at position p; transparent black without table.
TINT RampEntry(const RAMP& g, int k, double p) {
  const TINT* table = k == 1 ? g.table1 : g.table2;
  int count = k == 1 ? g.count1 : g.count2;
  TINT none;
  none = 0u;
  // A table shorter than 256 entries counts as missing, so the computed index is used on full
  // tables alone.
  if (!table || count < 256) return none;
  return table[g.LayFactorAt(p, k == 1 ? g.midpoint1 : g.midpoint2)];
}

// Mix of a column colour and a row colour (the combined gradient).
TINT MixEntries(TINT c, TINT r) {
  TINT o;
  // With equal alphas a plain average is enough: red 200 and 101 give 150.
  if (c.alpha == r.alpha) {
    o.alpha = c.alpha;
    o.red = uint8_t((c.red + r.red) >> 1);
    o.green = uint8_t((c.green + r.green) >> 1);
    o.blue = uint8_t((c.blue + r.blue) >> 1);
    return o;
  }
  // With unequal alphas the more opaque entry must dominate. w weighs the row colour by half its
  // alpha relative to the mean alpha: for a column alpha of 255 and a row alpha of 101 it relates
  // 50 to 178.
  unsigned a = (unsigned(c.alpha) + r.alpha) >> 1, w = ByteRestore(r.alpha >> 1, a);
  o.alpha = uint8_t(a);
  o.red = uint8_t(ByteScale(c.red, 255 - w) + ByteScale(r.red, w));
  o.green = uint8_t(ByteScale(c.green, 255 - w) + ByteScale(r.green, w));
  o.blue = uint8_t(ByteScale(c.blue, 255 - w) + ByteScale(r.blue, w));
  return o;
}

int RadiusOf(int w, int h) {
  // Half the diagonal, rounded, so that a radial gradient ends at the corners: 8 x 6 gives 16 + 9
  // = 25 and radius 5. The table holds the rounded roots of 0 to 12. A 1 x 1 frame yields 0, which
  // the caller must not divide by.
  static const int small[13] = {0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3};
  long sq = long(w / 2) * (w / 2) + long(h / 2) * (h / 2);
  return sq <= 12 ? small[sq] : int(std::lround(std::sqrt(double(sq))));
}

}  // namespace

int FillTransparent(PXMP& t, AREA a) {
  // The model is converted before the area is clipped, so even an area wholly outside the pixmap
  // leaves it FullTint.
  if (!t.IsValid() || (t.model != FullTint && !t.ConvertModel(FullTint))) return 0;
  if (!t.ClipArea(a)) return 1;
  const uint8_t none[4] = {0, 0, 0, 0};
  PixelRows::StoreArea(t, a, none, 4);
  Bookkeep(t, a, StateBlank, true);
  return 1;
}

int FillColor(PXMP& t, int colour, unsigned char opacity, AREA a, unsigned flags) {
  // The two special colours are sent on before the flags are looked at, so FillKeepModel has no
  // effect on them, and opacity is dropped for -1.
  if (colour == -6) return FillTexture(t, 0xF9ECEC, 0x9F9F9F, opacity, a, PAIR(0, 0));
  if (colour == -1) return FillTransparent(t, a);
  if (!t.IsValid()) return 0;
  bool translucent = opacity < 255;
  if (!(flags & FillKeepModel) && !ChooseModel(t, translucent)) return 0;
  if (!t.ClipArea(a)) return 1;
  // Tint masks each byte, so any other negative colour is painted from its low 24 bits: -2 becomes
  // 0xFFFFFE.
  PaintArea(t, a, Tint(colour, opacity));
  // Without an alpha byte the opacity cannot be stored, so a kept RgbColor target is noted as
  // opaque.
  Bookkeep(t, a, StateColour, translucent && t.model == FullTint);
  return 1;
}

int FillTexture(PXMP& t, int c1, int c2, unsigned char opacity, AREA a, PAIR phase) {
  if (!t.IsValid()) return 0;
  bool translucent = opacity < 255;
  if (!ChooseModel(t, translucent)) return 0;
  if (!t.ClipArea(a)) return 1;
  bool full = t.model == FullTint;
  int step = full ? 4 : 3;
  TINT first = Tint(c1, opacity), second = Tint(c2, opacity);
  for (int y = a.top; y < a.bottom; y++) {
    uint8_t* q = t.Row(y) + long(a.left) * step;
    // The parity uses pixmap coordinates rather than offsets in the area, so neighbouring areas
    // filled with the same phase join without a seam.
    for (int x = a.left; x < a.right; x++, q += step)
      PutPixel(q, full, ((x + y + phase.x + phase.y) & 1) ? second : first);
  }
  Bookkeep(t, a, StateColour, translucent);
  return 1;
}

int FillGradient(PXMP& t, RAMP& g, unsigned char opacity, AREA a, unsigned flags) {
  if (!t.IsValid() || !g.valid) return 0;
  bool translucent = opacity < 255 || !g.opaque;
  if (!ChooseModel(t, translucent)) return 0;
  if (!t.ClipArea(a)) return 1;
  int fw, fh, ex = 0, ey = 0;
  // With FillWholeFrame the ramp spans the pixmap and ex, ey place the area within it, so a
  // partial repaint matches a full one. Otherwise the ramp starts and ends with the area.
  if (flags & FillWholeFrame) {
    fw = t.width;
    fh = t.height;
    ex = a.left;
    ey = a.top;
  } else {
    fw = a.right - a.left;
    fh = a.bottom - a.top;
  }
  // Dividing by size - 1 puts the last pixel exactly at position 1: a width of 5 gives 0, 0.25,
  // 0.5, 0.75 and 1. A single pixel sits at position 0.
  double sx = fw > 1 ? 1.0 / (fw - 1) : 1, sy = fh > 1 ? 1.0 / (fh - 1) : 1;
  bool full = t.model == FullTint;
  int step = full ? 4 : 3, w = a.right - a.left;
  // Opacity is applied after the colours are mixed, because MixEntries weighs them by their own
  // alphas.
  auto finish = [&](TINT e) {
    e.alpha = ByteScale(e.alpha, opacity);
    return e;
  };
  switch (g.card.shape) {
    case 1: {
      uint8_t* row = t.Row(a.top) + long(a.left) * step;
      for (int i = 0; i < w; i++) PutPixel(row + long(i) * step, full, finish(RampEntry(g, 1, (ex + i) * sx)));
      // The colour depends on x alone, so the first row is computed and copied to the rest.
      for (int y = a.top + 1; y < a.bottom; y++) std::memcpy(t.Row(y) + long(a.left) * step, row, size_t(w) * step);
      break;
    }
    case 2:
      for (int y = a.top; y < a.bottom; y++) {
        TINT e = finish(RampEntry(g, 2, (ey + y - a.top) * sy));
        uint8_t* q = t.Row(y) + long(a.left) * step;
        for (int i = 0; i < w; i++, q += step) PutPixel(q, full, e);
      }
      break;
    case 3: {
      TINT* columns = new TINT[size_t(w)];
      if (!columns) return 0;
      // Column colours are looked up once and kept unscaled, leaving one ramp lookup per row and a
      // mix per pixel.
      for (int i = 0; i < w; i++) columns[i] = RampEntry(g, 1, (ex + i) * sx);
      for (int y = a.top; y < a.bottom; y++) {
        TINT r = RampEntry(g, 2, (ey + y - a.top) * sy);
        uint8_t* q = t.Row(y) + long(a.left) * step;
        for (int i = 0; i < w; i++, q += step) PutPixel(q, full, finish(MixEntries(columns[i], r)));
      }
      delete[] columns;
      break;
    }
    case 4: {
      int radius = RadiusOf(fw, fh);
      for (int y = a.top; y < a.bottom; y++) {
        int dy = ey + y - a.top - fh / 2;
        uint8_t* q = t.Row(y) + long(a.left) * step;
        for (int i = 0; i < w; i++, q += step) {
          int dx = ex + i - fw / 2;
          long sq = long(dx) * dx + long(dy) * dy;
          // Distance is measured from the middle of the frame; in an 8 x 6 frame the top left
          // corner is 5 away, which over radius 5 gives position 1.
          double dist = sq ? FastRoot(float(sq)) : 0;
          PutPixel(q, full, finish(RampEntry(g, 1, radius ? dist / radius : 0)));
        }
      }
      break;
    }
    default: break;
  }
  Bookkeep(t, a, StateGradient, translucent);
  return 1;
}

int FillPattern(PXMP& t, TILE& tile, PAIR origin, PAIR limit, int colour, unsigned char opacity, AREA a,
                unsigned flags) {
  if (!t.IsValid()) return 0;
  // The loops below read four bytes per tile pixel without further checks, so a buffer too small
  // for width x height is refused here.
  if (!tile.HasContent() || tile.pixels.count < long(tile.width) * tile.height * 4) return 0;
  bool translucent = opacity < 255 || !tile.opaque;
  if (!ChooseModel(t, translucent)) return 0;
  if (!t.ClipArea(a)) return 1;
  // A limit inside the tile repeats just its top left part; zero, negative or oversized limits
  // mean the whole tile.
  int tw = limit.x > 0 && limit.x < tile.width ? limit.x : tile.width;
  int th = limit.y > 0 && limit.y < tile.height ? limit.y : tile.height;
  long ox = origin.x, oy = origin.y;
  // The remainder of a negative number is negative in C++ and would index before the tile, so
  // whole tile widths are added first: -5 with width 8 becomes 3.
  if (ox < 0) ox += (-ox + tile.width - 1) / tile.width * tile.width;
  if (oy < 0) oy += (-oy + tile.height - 1) / tile.height * tile.height;
  int u = int((ox + a.left) % tw), o = int((oy + a.top) % th);
  int width = a.right - a.left, rows = a.bottom - a.top;
  // Without the repeat flag the run is capped so that it does not wrap to the tile's start. The
  // result can be negative; the loops then do nothing, and the value is raised to 0 further down.
  if (!(flags & FillRepeatX) && width > tw - u - a.left) width = tw - u - a.left;
  if (!(flags & FillRepeatY) && rows > th - o - a.top) rows = th - o - a.top;
  bool full = t.model == FullTint;
  int step = full ? 4 : 3;
  const uint8_t* pixels = reinterpret_cast<const uint8_t*>(tile.pixels.data);
  long tileRow = long(tile.width) * 4;
  int v = o;
  for (int j = 0; j < rows; j++) {
    const uint8_t* src = pixels + v * tileRow;
    uint8_t* q = t.Row(a.top + j) + long(a.left) * step;
    int c = u;
    for (int i = 0; i < width; i++, q += step) {
      const uint8_t* s = src + 4L * c;
      if (full) {
        std::memcpy(q, s, 4);
      } else {
        // Dropping the tile's alpha loses nothing here: a translucent tile or opacity has already
        // made ChooseModel turn the target into FullTint.
        q[0] = s[1];
        q[1] = s[2];
        q[2] = s[3];
      }
      if (++c == tw) c = 0;
    }
    if (++v == th) v = 0;
  }
  width = width < 0 ? 0 : width;
  rows = rows < 0 ? 0 : rows;
  bool stillTranslucent = translucent;
  if (full) {
    bool partial = width < a.right - a.left || rows < a.bottom - a.top;
    // Flattening is needed when the tile has translucent pixels or leaves part of the area
    // uncovered. It must precede the opacity step, whose lowered alphas would otherwise be
    // flattened away too. SaturateAlpha is given no area.
    if (colour >= 0 && (flags & FillWithColor) && (!tile.opaque || partial)) {
      SaturateAlpha(t, colour, 0);
      stillTranslucent = false;
    }
    if (opacity < 255) {
      for (int j = 0; j < rows; j++) {
        uint8_t* q = t.Row(a.top + j) + long(a.left) * 4;
        // Scales the alpha of the pixels the tile covered and leaves the rest of the area as it
        // was.
        for (int i = 0; i < width; i++, q += 4) q[0] = ByteScale(q[0], opacity);
      }
      stillTranslucent = true;
    }
  }
  Bookkeep(t, a, StatePattern, stillTranslucent);
  return 1;
}

int DitherImage(PXMP& t, int amount, AREA a, int phaseX, int phaseY, unsigned) {
  if (!t.IsValid()) return 0;
  if (t.depth < 24 && !t.ConvertModel(t.opaque ? RgbColor : FullTint)) return 0;
  if (!t.ClipArea(a)) return 1;
  // Gives a level from 0 to 5. Below 20 the level is 0 and the pixels stay untouched, though the
  // dithered flag is still set.
  int level = (amount < 0 ? 0 : (amount > 100 ? 100 : amount)) / 20;
  if (level) {
    // Each level doubles the strength. Amount 40 is level 2, so k = 3 and s = 5, and thresholds of
    // 0 to 63 add 0 to 7.
    int k = 5 - level, s = 7 - level;
    bool full = t.model == FullTint;
    int step = full ? 4 : 3;
    for (int j = 0; j < a.bottom - a.top; j++) {
      // The double remainder keeps negative phases in range. Counting starts at the area's corner,
      // so a caller dithering in pieces must pass matching phases for the pattern to continue.
      const uint8_t* d = DitherTable[((phaseY + j) % 128 + 128) % 128];
      uint8_t* q = t.Row(a.top + j) + long(a.left) * step + (full ? 1 : 0);
      for (int i = 0; i < a.right - a.left; i++, q += step) {
        int th = d[((phaseX + i) % 128 + 128) % 128];
        // Green gets the inverted threshold, so it rises where red and blue do not, which evens
        // out the brightness.
        int r = q[0] + (th >> k), g = q[1] + ((252 - 4 * th) >> s), b = q[2] + (th >> k);
        // Taking off r >> s makes room for the added threshold, so no clamp is needed: at level 5
        // the largest sum, 255 + 63 = 318, becomes 318 - 79 = 239.
        q[0] = uint8_t(r - (r >> s));
        q[1] = uint8_t(g - (g >> s));
        q[2] = uint8_t(b - (b >> s));
      }
    }
  }
  t.state |= StateDithered;
  return 1;
}

// ---- FILL_CORE ----------------------------------------------------------------

FILL_CORE::FILL_CORE()
    : colour(-1), opacity(255), kind(0), depth(32), dither(0), flags(0), changed(0) {}

int FILL_CORE::Configure(FILL_CASE& fc, TILE* tile, const char16_t* picture) {
  // Each part below is compared with the stored state before it is overwritten, and any difference
  // raises the flag. Moving an assignment ahead of its comparison would hide a change.
  changed = 0;
  uint8_t op = (fc.flags & FillUseOpacity) ? fc.opacity : 255;
  if (colour != fc.colour || opacity != op) changed = 1;
  colour = fc.colour;
  opacity = op;

  if (fc.gradient.shape) {
    // The ramp is rebuilt when its card differs byte for byte or it is not valid, so repeated
    // calls with the same settings skip that work.
    if (std::memcmp(&fc.gradient, &gradient.card, sizeof(RAMP_CARD)) != 0 || !gradient.valid) {
      gradient.Configure(&fc.gradient);
      changed = 1;
    }
  } else if (gradient.valid) {
    gradient.Clear();
    changed = 1;
  }

  // A given tile takes precedence over any picture and counts as a change each time, as its pixels
  // are not compared.
  if (tile) {
    pattern = *tile;
    changed = 1;
  } else {
    PXMP image;
    // The file is tried first; the stock picture serves when there is no file or it cannot be
    // read.
    bool read = (picture && ReadImageFile(picture, image, nullptr, AREA(), nullptr, 0)) ||
                (fc.stockPicture > 0 && fc.stockPicture < stock_count &&
                 ReadStockImage(STCK_INDX(fc.stockPicture), image));
    if (read) {
      // Flattening happens before the tile is made, so the tile, and the depth chosen from it, are
      // those of the composed picture.
      if ((fc.flags & FillWithColor) && fc.colour >= 0 && !image.opaque) SaturateAlpha(image, fc.colour, 0);
      TILE made;
      // The tile is built aside, so when Replicate fails the former pattern stays in use.
      if (made.Replicate(image, nullptr)) {
        // A stock picture read again gives the same tile: no change then.
        if (picture || made.signature != pattern.signature || made.width != pattern.width ||
            made.height != pattern.height || made.opaque != pattern.opaque)
          changed = 1;
        pattern = made;
      }
    } else if (pattern.HasContent()) {
      pattern.Clear();
      changed = 1;
    }
  }

  if (origin != fc.origin || limit != fc.limit || flags != fc.flags) changed = 1;
  origin = fc.origin;
  limit = fc.limit;
  flags = fc.flags;

  uint32_t k;
  bool translucent;
  // Pattern goes before gradient and gradient before colour. A kind whose flag is set but whose
  // content is missing falls through: flags 0xD with an empty pattern and a valid gradient give
  // kind 4. Negative colours end as kind 0.
  if ((flags & FillWithPattern) && pattern.HasContent()) {
    k = 8;
    translucent = !pattern.opaque;
  } else if ((flags & FillWithGradient) && gradient.valid) {
    k = 4;
    translucent = !gradient.opaque;
  } else if ((flags & FillWithColor) && colour >= 0) {
    k = 1;
    translucent = false;
  } else {
    k = 0;
    translucent = true;
  }
  if (k != kind) changed = 1;
  kind = k;
  depth = translucent || opacity < 255 ? 32 : 24;
  static const uint8_t amounts[8] = {0, 20, 40, 60, 80, 100, 100, 100};
  // Three bits select the amount: flags 0x30000 give index 3 and 60, and choices 5 to 7 all mean
  // 100. A new choice has already raised changed through the comparison of flags.
  dither = amounts[(flags >> FillDitherShift) & 7];
  return 1;
}

int FILL_CORE::Paint(PXMP& target, AREA area) {
  int r;
  switch (kind) {
    case 1: r = FillColor(target, colour, opacity, area, 0); break;
    // Passing 0 instead of the stored flags makes the gradient span the painted area; the pattern
    // fill does need them, for repeating and flattening.
    case 4: r = FillGradient(target, gradient, opacity, area, 0); break;
    case 8: r = FillPattern(target, pattern, origin, limit, colour, opacity, area, flags); break;
    default: r = FillTransparent(target, area); break;
  }
  int amount = int(dither);
  // The depth is read after the fill, which may have converted a shallow target to 24 or 32 bits,
  // where no automatic dithering is applied. An amount set in the flags is used at any depth.
  if (!amount) amount = target.depth >= 24 ? 0 : (target.depth < 16 ? 80 : 40);
  if (amount && target.IsValid()) DitherImage(target, amount, area, 0, 0, 0);
  return r;
}
