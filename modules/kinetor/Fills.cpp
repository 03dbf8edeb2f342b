/*
 * Turns a fill style into lookup data for one rendering, then paints horizontal spans from it.
 * Prepare must run first: it derives plotMatrix and fills table with a colour, a gradient ramp or
 * a per-channel colour map. The FillStripe methods then walk a span pixel by pixel with 16.16
 * style coordinates and read that table or the bitmap. They share one loop, PaintSpan, which
 * handles partly covered ends, the current mask and drawing into a mask instead of the canvas.
 */
#include "Fills.h"

#include <cstddef>
#include <cstring>

#include "Plotter.h"

namespace {
// Adds 0.5 and truncates toward zero, saturating.
int Round(float v) { return SaturateInt(double(v) + 0.5); }

// Multiplies in 64 bits and saturates: 40000 shifted by 16 would be 2621440000 and comes out as
// 2147483647.
int Shifted(int value, int bits) { return SaturateInt((long long)value * (1LL << bits)); }

// The inverse takes 1/32 pixels to style space. For a bitmap termScale is therefore 2097152, which
// is 32 * 65536: 32 units to a pixel, in 16.16. The translation is already in style units and
// takes only the shift, 16 there.
MTRX PlotMatrix(const MTRX& style, const MTRX& rendering, float termScale, int shift) {
  MTRX m;
  m.Combine(style, rendering);
  m.Invert();
  m.scaleX *= termScale;
  m.skewX *= termScale;
  m.skewY *= termScale;
  m.scaleY *= termScale;
  m.translateX = Shifted(m.translateX, shift);
  m.translateY = Shifted(m.translateY, shift);
  return m;
}
}  // namespace

unsigned IntegerSquareRoot(unsigned v) {
  unsigned root = 0, bit = 1u << 30;
  unsigned rest = v;
  while (bit > rest) bit >>= 2;
  while (bit) {
    if (rest >= root + bit) {
      rest -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  // Here rest is what v exceeds the square of root by. Above root, the next integer is nearer: 7
  // leaves root 2 and rest 3 and gives 3, while 6 leaves rest 2 and gives 2.
  return rest > root ? root + 1 : root;
}

void FILL_DSCR::Init() {
  std::memset(static_cast<void*>(this), 0, offsetof(FILL_DSCR, styleMatrix));
  styleMatrix.Init();
  plotMatrix.Init();
  std::memset(table, 0, sizeof table);
}

// Bitmaps match only as the same object. Prepare changes tableFlag and rampOpaque, which are among
// the compared bytes, so compare records in the same state of preparation.
int FILL_DSCR::Equals(const FILL_DSCR& other) const {
  return !std::memcmp(this, &other, offsetof(FILL_DSCR, styleMatrix));
}

// Applies the transform to the stops before interpolating, so drawing needs only a lookup. Two
// opaque stops have an alpha step of zero, so checking the stops is enough to know that the whole
// ramp is opaque.
void FILL_DSCR::BuildRamp(const TNLZ& transform) {
  rampOpaque = 1;
  int count = stopCount > MaxGradientStops ? MaxGradientStops : stopCount;
  if (count == 0) {
    std::memset(table, 0, sizeof table);
    rampOpaque = 0;
    return;
  }
  // A stop whose ratio falls below the one before it stands at that one's.
  int at[MaxGradientStops];
  // Ratios 0, 200, 100 become 0, 200, 200, so no range runs backwards.
  for (int i = 0; i < count; i++) at[i] = i && ratios[i] < at[i - 1] ? at[i - 1] : ratios[i];
  int low = 256, high = -1;
  for (int i = 0; i + 1 < count; i++) {
    int r0 = at[i], r1 = at[i + 1];
    if (r1 <= r0) {
      // Equal ratios make no ramp; a stop moved up to the one before shows at that entry.
      if (ratios[i + 1] < r0) {
        // With ratios 0, 200, 100 the third stop overwrites entry 200, and the last loop below
        // spreads its colour up to 255.
        TINT d = transform.LayTransform(stops[i + 1]);
        if (d.alpha != 255) rampOpaque = 0;
        table[r1] = d.LayValue();
        low = r1 < low ? r1 : low;
        high = r1 > high ? r1 : high;
      }
      continue;
    }
    TINT c = transform.LayTransform(stops[i]), d = transform.LayTransform(stops[i + 1]);
    if (c.alpha != 255 || d.alpha != 255) rampOpaque = 0;
    const uint8_t cb[4] = {c.alpha, c.red, c.green, c.blue};
    const uint8_t db[4] = {d.alpha, d.red, d.green, d.blue};
    int step[4];
    // Signed 16.16 steps: 0 to 255 over 51 entries is 327680, or 5 per entry.
    for (int b = 0; b < 4; b++) step[b] = ((int(db[b]) - int(cb[b])) * 65536) / (r1 - r0);
    // Both ends are written. The next spanning pair rewrites the shared entry; after two equal
    // ratios it starts with the later stop's colour, which makes a hard edge.
    for (int k = 0; k <= r1 - r0; k++) {
      TINT t;
      t.alpha = uint8_t(((cb[0] << 16) + k * step[0]) >> 16);
      t.red = uint8_t(((cb[1] << 16) + k * step[1]) >> 16);
      t.green = uint8_t(((cb[2] << 16) + k * step[2]) >> 16);
      t.blue = uint8_t(((cb[3] << 16) + k * step[3]) >> 16);
      table[r0 + k] = t.LayValue();
    }
    if (r0 < low) low = r0;
    if (r1 > high) high = r1;
  }
  if (high < 0) {
    // No pair spans a range: the last stop's colour everywhere.
    TINT only = transform.LayTransform(stops[count - 1]);
    if (only.alpha != 255) rampOpaque = 0;
    for (auto& entry : table) entry = only.LayValue();
    return;
  }
  // Stops at 64 and 192 leave 0 to 63 and 193 to 255 unset; these repeat the nearest end.
  for (int i = 0; i < low; i++) table[i] = table[low];
  for (int i = high + 1; i < 256; i++) table[i] = table[high];
}

void FILL_DSCR::Prepare(const MTRX& rendering, const TNLZ& transform) {
  switch (kind) {
    case FillSolid:
      table[0] = transform.LayTransform(colour).LayValue();
      break;
    case FillLinear:
      plotMatrix = PlotMatrix(styleMatrix, rendering, 1, 0);
      // 16384 is 32 * 512, and the shift by 9 is the same 512. Adding 0x4000 first moves
      // -16384..16384 to 0..32768, which becomes 0 to 256 in 16.16, with the centre on entry 128.
      // The other row stays unscaled because a linear gradient reads only u.
      plotMatrix.scaleX *= 16384;
      plotMatrix.skewX *= 16384;
      plotMatrix.translateX = Shifted(SaturateInt((long long)plotMatrix.translateX + 0x4000), 9);
      BuildRamp(transform);
      break;
    case FillRadial:
      // 32768 is 32 * 1024 and the shift by 10 matches it, so a distance of 16384 from the centre
      // becomes 256 in 16.16, just past the last entry.
      plotMatrix = PlotMatrix(styleMatrix, rendering, 32768, 10);
      BuildRamp(transform);
      break;
    case FillTiled:
    case FillClipped:
      plotMatrix = PlotMatrix(styleMatrix, rendering, 2097152, 16);
      // IsValid is true when the transform changes something; otherwise texels are used unmapped
      // and the table is left alone.
      tableFlag = transform.IsValid() ? 1 : 0;
      if (tableFlag) {
        // One table serves as four maps: each byte of entry v is one channel's result for the
        // value v, and FillBitmap picks the byte it needs.
        for (int v = 0; v < 256; v++) {
          TINT t;
          t.alpha = uint8_t(transform.LayAlpha(v));
          t.red = uint8_t(transform.LayRed(v));
          t.green = uint8_t(transform.LayGreen(v));
          t.blue = uint8_t(transform.LayBlue(v));
          table[v] = t.LayValue();
        }
      }
      break;
    default:
      break;
  }
}

// The skeleton every gradient and bitmap filler shares: per-pixel weights at
// the span ends, coverage, mask, and the stored-unchanged fast path.
// `sample(u, v)` gives the colour word; `opaque` says every sample is opaque,
// in which case full unmasked pixels take `opaqueAlpha` instead.
template <class Sample>
static void PaintSpan(PLTT& p, int x0, int x1, int row, const MTRX& plot, bool stepV, int coverage,
                      bool opaque, int opaqueAlpha, Sample sample) {
  // x0 and x1 count 1/4096 pixel; h and e are the positions of the ends within their pixels, in
  // 1/256.
  int p0 = x0 >> 12, p1 = x1 >> 12, n = p1 - p0;
  int h = (x0 >> 4) & 0xFF, e = (x1 >> 4) & 0xFF;
  int gamma = ByteClamp(coverage);
  int64_t u = plot.LayX(p0, row), v = plot.LayY(p0, row);
  int64_t du = Round(plot.scaleX), dv = stepV ? Round(plot.skewY) : 0;
  TINT* pixels = reinterpret_cast<TINT*>(p.Row(row));
  PLOT_MASK* mask = p.currentMask;
  PLOT_MASK* building = p.buildingMask;
  auto maskAt = [&](PLOT_MASK* m, int x) { return m->pixels.Row(row - m->area.top) + (x - m->area.left); };
  auto put = [&](int x, TINT colour, int a, bool whole) {
    // While a mask is being built no canvas pixel changes. Keeping the larger value stops
    // overlapping spans from adding up or lowering coverage.
    if (building) {
      uint8_t* b = maskAt(building, x);
      if (a > *b) *b = uint8_t(a);
    } else if (whole) {
      pixels[x] = colour;
    } else {
      BlendTint(pixels[x], colour, a);
    }
  };
  for (int x = p0; x <= p1; x++, u += du, v += dv) {
    // A weight of -1 marks a fully covered pixel. Within a single pixel it is the difference of
    // the ends: 0x1400 to 0x1C00 gives 192 - 64 = 128.
    int weight;
    if (n == 0) {
      weight = e - h;
    } else if (x == p0) {
      weight = h > 0 ? 255 - h : -1;
    } else if (x == p1) {
      // The span ends on this pixel's left edge; going on could touch a pixel beyond the row.
      if (e == 0) break;
      weight = e;
    } else {
      weight = -1;
    }
    TINT s;
    s = sample(u, v);
    int a;
    bool whole = false;
    if (weight >= 0) {
      a = ByteScale(s.alpha, ByteScale(gamma, weight));
      if (mask) a = ByteScale(a, *maskAt(mask, x));
    } else if (mask) {
      int q = *maskAt(mask, x);
      a = gamma == 255 ? ByteScale(s.alpha, q) : ByteScale(s.alpha, ByteScale(gamma, q));
    } else if (opaque) {
      a = opaqueAlpha;
      whole = a == 255;
    } else {
      a = gamma == 255 ? s.alpha : ByteScale(s.alpha, gamma);
    }
    put(x, s, a, whole);
  }
}

static int Wrap(int64_t t, int size) {
  // A remainder takes the sign of t: -1 % 8 is -1 and becomes 7, so tiles continue left of the
  // origin.
  int64_t r = t % size;
  return int(r < 0 ? r + size : r);
}

static int Limit(int64_t t, int size) { return t < 0 ? 0 : t >= size ? size - 1 : int(t); }

template <bool Tiled>
static void FillBitmap(PLTT& p, int x0, int x1, int row, FILL_DSCR* style, int coverage) {
  PXMP* bitmap = style->bitmap;
  // A size of at least 1 keeps Wrap from dividing by zero and Limit from returning -1; rows are
  // read as TINT, hence 32 bits.
  if (!bitmap || !bitmap->IsValid() || bitmap->LayDepth() != 32 || bitmap->width < 1 || bitmap->height < 1)
    return;
  int w = bitmap->width, h = bitmap->height;
  const uint32_t* table = style->table;
  bool mapped = style->tableFlag;
  int gamma = ByteClamp(coverage);
  TINT top;
  top = table[255];
  // Opaque texels all count as alpha 255, so the mapped alpha of entry 255 serves the whole span.
  int opaqueAlpha = mapped ? ByteScale(top.alpha, gamma) : gamma;
  bool opaque = bitmap->opaque;
  PaintSpan(p, x0, x1, row, style->plotMatrix, true, coverage, opaque, opaqueAlpha,
            [&](int64_t u, int64_t v) {
              int col = Tiled ? Wrap(u >> 16, w) : Limit(u >> 16, w);
              int line = Tiled ? Wrap(v >> 16, h) : Limit(v >> 16, h);
              TINT t = reinterpret_cast<const TINT*>(bitmap->Row(line))[col];
              // An opaque bitmap's texel alphas are not data: treat them as 255 at
              // every pixel, partial ones included.
              if (opaque) t.alpha = 255;
              if (mapped) {
                TINT r;
                r.alpha = uint8_t(table[t.alpha]);
                r.red = uint8_t(table[t.red] >> 8);
                r.green = uint8_t(table[t.green] >> 16);
                r.blue = uint8_t(table[t.blue] >> 24);
                t = r;
              }
              return t;
            });
}

void PLTT::FillStripeTiled(int x0, int x1, int row, FILL_DSCR* style, int coverage) {
  FillBitmap<true>(*this, x0, x1, row, style, coverage);
}

void PLTT::FillStripeClipped(int x0, int x1, int row, FILL_DSCR* style, int coverage) {
  FillBitmap<false>(*this, x0, x1, row, style, coverage);
}

void PLTT::FillStripeLinear(int x0, int x1, int row, FILL_DSCR* style, int coverage) {
  const uint32_t* table = style->table;
  PaintSpan(*this, x0, x1, row, style->plotMatrix, false, coverage, style->rampOpaque, ByteClamp(coverage),
            [&](int64_t u, int64_t) {
              int64_t i = u >> 16;
              TINT t;
              t = table[i < 0 ? 0 : i > 255 ? 255 : i];
              return t;
            });
}

void PLTT::FillStripeRadial(int x0, int x1, int row, FILL_DSCR* style, int coverage) {
  const uint32_t* table = style->table;
  PaintSpan(*this, x0, x1, row, style->plotMatrix, true, coverage, style->rampOpaque, ByteClamp(coverage),
            [&](int64_t u, int64_t v) {
              int64_t a = u >> 16, b = v >> 16;
              TINT t;
              // Far points would overflow the squares: they take the outer entry anyway.
              if (a > 255 || a < -255 || b > 255 || b < -255) {
                t = table[255];
                return t;
              }
              // 65025 is 255 * 255. For a = b = 100, d2 is 20000 and the entry is 141.
              int64_t d2 = a * a + b * b;
              t = table[d2 < 65025 ? IntegerSquareRoot(unsigned(d2)) : 255];
              return t;
            });
}
