// Colour quantisation: palette choice (fixed, popularity, median cut,
// octree), the inverse colour map over the 5-6-5 cube and the mapping of
// pixels with or without dithering.
#include "imaging/Quantize.h"

#include <cstdlib>
#include <cstring>

#include "core/Octree.h"
#include "imaging/Alpha.h"

namespace {

// Packs an 8-bit colour into the 16-bit cell number shared by the histograms and the inverse
// table. The channels must already lie in 0..255, or their bits spill into the neighbouring field.
// (255, 128, 8) gives 31 << 11 | 32 << 5 | 1 = 64513.
inline unsigned Key(unsigned r, unsigned g, unsigned b) { return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3); }

inline int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The weights 4, 9 and 1 are the squares of 2, 3 and 1. BuildTable and the box extents in
// MedianSplit rest on the same ratio, so a change here has to be made there too.
inline long Distance(int dr, int dg, int db) { return 4L * dr * dr + 9L * dg * dg + long(db) * db; }

int Nearest(const TINT* pal, int n, int r, int g, int b) {
  int best = 0;
  long bestD = 0x7FFFFFFFFFFFL;
  for (int i = 0; i < n; i++) {
    long d = Distance(r - pal[i].red, g - pal[i].green, b - pal[i].blue);
    // The strict comparison keeps the lowest index among equally near entries. With n = 0 the
    // result is 0.
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

// Frees its blocks on every path.
struct Scratch {
  // QuantizeColors takes at most five blocks on one path: table, indices, histogram, distances and
  // error row.
  void* blocks[6] = {};
  int used = 0;
  ~Scratch() {
    for (int i = 0; i < used; i++) std::free(blocks[i]);
  }
  template<class T> T* Get(long n) {
    if (used >= 6 || n <= 0) return nullptr;
    // The zeroing matters: the median cut histogram and the Floyd-Steinberg error row start from
    // it, and a table for which no entry was made stays all 0.
    void* p = std::calloc(size_t(n), sizeof(T));
    if (p) blocks[used++] = p;
    return static_cast<T*>(p);
  }
};

// Steps four bytes a pixel and tests byte 0, so the pixmap must be FullTint. A pixel with alpha 0
// has no influence on the palette.
template<class F> void EachOpaque(PXMP& p, F f) {
  for (int y = 0; y < p.height; y++) {
    const uint8_t* q = p.Row(y);
    for (int x = 0; x < p.width; x++, q += 4)
      if (q[0]) f(q);
  }
}

// Popularity: the most frequent coarse cells; returns the entries made and
// the final coarsening.
int Popularity(PXMP& p, TINT* pal, int n, unsigned* hist, int& c) {
  // c is the number of low bits dropped from each channel of the cell number. With c = 1 a cell
  // spans 16 values of red and blue and 8 of green; with c = 3 it spans 64 and 32.
  c = n < 16 ? 3 : n < 64 ? 2 : 1;
  for (;;) {
    unsigned low = (1u << c) - 1;
    unsigned mask = ~(low << 11 | low << 5 | low) & 0xFFFF;
    std::memset(hist, 0, 65536 * sizeof(unsigned));
    EachOpaque(p, [&](const uint8_t* q) { hist[Key(q[1], q[2], q[3]) & mask]++; });
    int made = 0;
    while (made < n) {
      unsigned best = 0, bestKey = 0;
      for (unsigned k = 0; k < 65536; k++)
        if (hist[k] > best) {
          best = hist[k];
          bestKey = k;
        }
      if (!best) break;
      // Emptying the chosen cell lets the next scan find the next most frequent one. Equal counts
      // go to the lower cell number.
      hist[bestKey] = 0;
      // The entry is the centre of the coarse cell: with c = 3, cell 0 covers red 0..63 and green
      // 0..31 and gives red 32, green 16.
      pal[made].red = uint8_t((bestKey >> 11) * 8 + (4u << c));
      pal[made].green = uint8_t(((bestKey >> 5) & 63) * 4 + (2u << c));
      pal[made].blue = uint8_t((bestKey & 31) * 8 + (4u << c));
      made++;
    }
    // Too few occupied cells for n entries means the cells were too coarse, so the count is
    // repeated one bit finer. At c = 0 there is nothing finer, and fewer than n entries are
    // returned.
    if (made == n || c == 0) return made;
    c--;
    std::memset(pal, 0, sizeof(TINT) * size_t(n));
  }
}

int Octree(PXMP& p, TINT* pal, int n) {
  TREE<8, 8, 3> tree;
  tree.limit = n;
  EachOpaque(p, [&](const uint8_t* q) {
    uint8_t values[3] = {q[1], q[2], q[3]};
    uint8_t path[8];
    // Each level takes one bit of every channel, highest first, as the digit 4 * green + 2 * red +
    // blue. (128, 64, 0) begins with the digits 2, 4, 0.
    for (int k = 0; k < 8; k++) {
      int bit = 7 - k;
      path[k] = uint8_t(4 * ((q[2] >> bit) & 1) + 2 * ((q[1] >> bit) & 1) + ((q[3] >> bit) & 1));
    }
    tree.InsertItem(values, path);
  });
  if (tree.leaves > n) tree.PurgeTree(2);
  // The counter restarts because its value after SynthesizeLeaves is returned as the number of
  // entries made. The step of 4 takes the output from one TINT to the next.
  tree.leaves = 0;
  tree.SynthesizeLeaves(tree.root, &pal[0].red, 4);
  return tree.leaves;
}

// The inverse colour map: every cell's nearest entry to its centre.
void BuildTable(uint8_t* table, const TINT* pal, int n, int* dist) {
  for (int i = 0; i < 65536; i++) dist[i] = 0x7FFFFFFF;
  for (int e = 0; e < n; e++) {
    // Distance splits into one term per channel, so each entry needs 128 products here and only
    // additions in the 65536 cells.
    int dr[32], dg[64], db[32];
    for (int r = 0; r < 32; r++) dr[r] = 4 * (8 * r + 4 - pal[e].red) * (8 * r + 4 - pal[e].red);
    for (int g = 0; g < 64; g++) dg[g] = 9 * (4 * g + 2 - pal[e].green) * (4 * g + 2 - pal[e].green);
    for (int b = 0; b < 32; b++) db[b] = (8 * b + 4 - pal[e].blue) * (8 * b + 4 - pal[e].blue);
    // d and t advance with blue innermost and red outermost, which is the order of Key, so no cell
    // number has to be computed.
    int* d = dist;
    uint8_t* t = table;
    for (int r = 0; r < 32; r++)
      for (int g = 0; g < 64; g++) {
        int rg = dr[r] + dg[g];
        for (int b = 0; b < 32; b++, d++, t++) {
          int v = rg + db[b];
          if (v < *d) {
            *d = v;
            *t = uint8_t(e);
          }
        }
      }
  }
}

// c must be the value Popularity ended with. The cell centres are then the same, and a chosen cell
// finds its own entry at distance 0.
void BuildPopularTable(uint8_t* table, const TINT* pal, int n, int c) {
  if (!n) return;
  unsigned low = (1u << c) - 1;
  unsigned cleared = low << 11 | low << 5 | low;
  for (unsigned k = 0; k < 65536; k++) {
    // A cell with dropped bits set copies the cell with those bits cleared. That one has a smaller
    // number and is already filled, as k ascends: with c = 1, cell 0x0821 copies cell 0.
    if (k & cleared) {
      table[k] = table[k & ~cleared];
      continue;
    }
    int r = int((k >> 11) * 8 + (4u << c)), g = int(((k >> 5) & 63) * 4 + (2u << c)), b = int((k & 31) * 8 + (4u << c));
    table[k] = uint8_t(Nearest(pal, n, r, g, b));
  }
}

uint8_t Replicate(unsigned v, int keep) {
  // A step of 0 would keep the loop below from ending.
  if (keep <= 0) return 0;
  unsigned top = (v >> (8 - keep)) << (8 - keep), out = 0;
  // Repeating the kept bits downwards stretches them over the full range, so all ones become 255.
  // For v = 180 and keep = 5, top is 176 and the result 176 | 5 = 181.
  for (int s = 0; s < 8; s += keep) out |= top >> s;
  return uint8_t(out);
}

// Errors up to 15 pass unchanged, those up to 47 count half beyond that, and larger ones stop at
// 32: 31 gives 24, 47 gives 32. The sign is kept.
int ErrorLimit(int e) {
  int a = e < 0 ? -e : e;
  int v = a <= 15 ? a : a <= 47 ? 16 + (a - 15) / 2 : 32;
  return e < 0 ? -v : v;
}

void FloydSteinberg(PXMP& p, uint8_t* idx, const uint8_t* table, const TINT* pal, int* err) {
  const int w = p.width;
  for (int y = 0; y < p.height; y++) {
    // The direction alternates from row to row, counted from the bottom, so the last row runs
    // right to left.
    const bool backwards = (p.height - y) & 1;
    const int dir = backwards ? -1 : 1;
    int run[3] = {0, 0, 0};
    for (int n = 0; n < w; n++) {
      int x = backwards ? w - 1 - n : n;
      // One row of sums serves two rows: a column holds what came from above until its pixel is
      // visited, then what goes below. The extra column at each end takes the share that falls
      // outside the image.
      int* col = err + (x + 1) * 3;
      int* behind = err + (x + 1 - dir) * 3;
      const uint8_t* q = p.Row(y) + long(x) * 4;
      // Error does not travel across a transparent pixel, and its index keeps the value filled in
      // beforehand.
      if (!q[0]) {
        col[0] = col[1] = col[2] = 0;
        run[0] = run[1] = run[2] = 0;
        continue;
      }
      int c[3];
      for (int k = 0; k < 3; k++) {
        // Sums are kept in sixteenths. 7 * run is the share of the pixel just visited in this row,
        // and the 8 rounds.
        int e = (col[k] + 7 * run[k] + 8) >> 4;
        c[k] = Clamp255(q[k + 1] + ErrorLimit(e < -255 ? -255 : e > 255 ? 255 : e));
      }
      uint8_t i = table[Key(unsigned(c[0]), unsigned(c[1]), unsigned(c[2]))];
      idx[long(y) * w + x] = i;
      const uint8_t* ent = &pal[i].red;
      for (int k = 0; k < 3; k++) {
        int e = c[k] - ent[k];
        // The shares below are 3 behind, 5 straight down and 1 ahead. The 1 is run, the previous
        // pixel's error, for which this column lies ahead; run may therefore be replaced only
        // after col is set.
        behind[k] += 3 * e;
        col[k] = 5 * e + run[k];
        run[k] = e;
      }
    }
  }
}

// Called with the longer side minus 1, it gives an order whose square covers the image: 99 gives
// 7, a square of 128. A side of 1 gives 0.
int OrderOf(int n) {
  int bits = 0;
  while (n > 0) {
    bits++;
    n >>= 1;
  }
  return bits;
}

}  // namespace

// Handles the current pixel first and moves afterwards. The curve fills a power-of-two square, so
// positions outside the image are only walked through.
void RiemerSetPixel(int move, RMRV* s) {
  if (s->x >= 0 && s->y >= 0 && s->x < s->width && s->y < s->height) {
    const uint8_t* q = s->raster + long(s->y) * s->stride + long(s->x) * 4;
    if (q[0]) {
      int c[3];
      for (int k = 0; k < 3; k++) {
        int sum = 0;
        // Slot 15 holds the newest error, with weight 16 and so in full after the division; the
        // oldest counts one sixteenth.
        for (int i = 0; i < 16; i++) sum += s->weights[i] * s->errors[i][k];
        c[k] = Clamp255(q[k + 1] + sum / 16);
      }
      uint8_t i = s->table[Key(unsigned(c[0]), unsigned(c[1]), unsigned(c[2]))];
      s->indices[long(s->y) * s->width + s->x] = i;
      std::memmove(s->errors[0], s->errors[1], sizeof(int) * 3 * 15);
      const uint8_t* ent = &s->palette[i].red;
      // The error is taken from the source pixel, not from the corrected colour c as in
      // FloydSteinberg.
      for (int k = 0; k < 3; k++) s->errors[15][k] = q[k + 1] - ent[k];
    }
  }
  switch (move) {
    case 0: s->y--; break;
    case 1: s->x--; break;
    case 2: s->y++; break;
    case 3: s->x++; break;
    default: break;
  }
}

// Each order visits a square by four smaller curves joined by three moves. The last pixel of the
// square stays unhandled until the caller's next RiemerSetPixel: order 1 with d = 0 goes down,
// right, up and handles three of four pixels.
void RiemerCurve(int order, int d, RMRV* s) {
  static const int first[4][3] = {{2, 3, 0}, {3, 2, 1}, {0, 1, 2}, {1, 0, 3}};
  static const int steps[4][5] = {{1, 2, 0, 3, 3}, {0, 3, 1, 2, 2}, {3, 0, 2, 1, 1}, {2, 1, 3, 0, 0}};
  if (order < 1 || d < 0 || d > 3) return;
  if (order == 1) {
    for (int m : first[d]) RiemerSetPixel(m, s);
    return;
  }
  const int* t = steps[d];
  RiemerCurve(order - 1, t[0], s);
  RiemerSetPixel(t[1], s);
  RiemerCurve(order - 1, t[2], s);
  RiemerSetPixel(t[3], s);
  RiemerCurve(order - 1, t[2], s);
  RiemerSetPixel(t[2], s);
  RiemerCurve(order - 1, t[4], s);
}

void MedianSplit(unsigned* hist, TINT* pal, int* count, int r0, int r1, int g0, int g1, int b0, int b1, int b,
                 int p) {
  for (;;) {
    // A share of 0 colours or 0 pixels adds no entry; pixels in such a part later map to the
    // nearest entry of another box.
    if (b <= 0 || p <= 0) return;
    int lo[3] = {r0, g0, b0}, hi[3] = {r1, g1, b1};
    auto cell = [&](int r, int g, int bl) { return hist[r << 11 | g << 5 | bl]; };
    // Extent in cells times cell width (8, 4, 8) times the channel's weight (2, 3, 1).
    int er = (r1 - r0) * 16, eg = (g1 - g0) * 12, eb = (b1 - b0) * 8;
    // One colour, one pixel or a single cell cannot be divided, so the box becomes an entry: the
    // mean of its cell centres weighted by pixel count, rounded by K / 2. A box without pixels
    // adds none.
    if (b < 2 || p < 2 || (!er && !eg && !eb)) {
      unsigned long K = 0, sr = 0, sg = 0, sb = 0;
      for (int r = r0; r <= r1; r++)
        for (int g = g0; g <= g1; g++)
          for (int bl = b0; bl <= b1; bl++) {
            unsigned long k = cell(r, g, bl);
            K += k;
            sr += k * unsigned(8 * r + 4);
            sg += k * unsigned(4 * g + 2);
            sb += k * unsigned(8 * bl + 4);
          }
      if (K && *count < 256) {
        TINT& e = pal[(*count)++];
        e.red = uint8_t((sr + K / 2) / K);
        e.green = uint8_t((sg + K / 2) / K);
        e.blue = uint8_t((sb + K / 2) / K);
      }
      return;
    }
    int axis = eg >= er && eg >= eb ? 1 : er >= eb ? 0 : 2;
    // Pixels in one slice of the box along the axis.
    auto slice = [&](int s) {
      unsigned long n = 0;
      int a[3] = {lo[0], lo[1], lo[2]}, z[3] = {hi[0], hi[1], hi[2]};
      a[axis] = z[axis] = s;
      for (int r = a[0]; r <= z[0]; r++)
        for (int g = a[1]; g <= z[1]; g++)
          for (int bl = a[2]; bl <= z[2]; bl++) n += cell(r, g, bl);
      return n;
    };
    // Slices go to the lower part until it has half the pixels. Stopping before the last slice
    // keeps the upper box from being empty of cells.
    long o = 0;
    int s = lo[axis];
    while (o < p / 2 && s < hi[axis]) o += long(slice(s++));
    // Colours are shared in proportion to pixels: of 16 colours and 1000 pixels, a lower part with
    // 600 pixels gets 9 and the upper 7.
    int r = int(long(b) * o / p);
    int lowHi[3] = {hi[0], hi[1], hi[2]};
    lowHi[axis] = s - 1;
    MedianSplit(hist, pal, count, lo[0], lowHi[0], lo[1], lowHi[1], lo[2], lowHi[2], r, int(o));
    if (axis == 0) r0 = s;
    else if (axis == 1) g0 = s;
    else b0 = s;
    b -= r;
    p -= int(o);
  }
}

int QuantizeColors(PXMP& px, int colours, int* entries, int* paletteOut, unsigned flags) {
  if (colours < 1 || colours > 256 || !px.valid) return 0;
  // Nothing is done here, so paletteOut is not written either.
  if ((px.colours && px.palette && px.colours <= colours) || (colours == 256 && px.depth == 8)) return 1;
  if (px.model != FullTint && !px.ConvertModel(FullTint)) return 0;
  const bool keep = flags & QuantKeepModel;
  if (!keep && !px.opaque) BilevelAlpha(px, int(px.matte & 0xFFFFFF), 0);

  TINT pal[256];
  std::memset(pal, 0, sizeof pal);
  // n counts the entries open to choice. A transparent slot takes the last of the colours, so with
  // colours = 1 nothing is left to choose and every pixel becomes transparent.
  int transparent = -1, n = colours;
  if (!keep && !px.opaque) {
    transparent = colours - 1;
    pal[transparent].SetColor(int(px.matte >> 16) & 255, int(px.matte >> 8) & 255, int(px.matte) & 255);
    n = colours - 1;
  }
  // Of several method flags the first in this order wins.
  unsigned method = flags & QuantFixed      ? QuantFixed
                    : flags & QuantPopularity ? QuantPopularity
                    : flags & QuantMedianCut  ? QuantMedianCut
                    : flags & QuantOctree     ? QuantOctree
                    : n < 64                  ? QuantMedianCut
                                              : QuantPopularity;
  unsigned dither = flags & QuantPlain       ? QuantPlain
                    : flags & QuantFloyd     ? QuantFloyd
                    : flags & QuantRiemersma ? QuantRiemersma
                    : n < 32                 ? QuantRiemersma
                                             : QuantFloyd;

  TINT given[256];
  std::memset(given, 0, sizeof given);
  const bool haveGiven = entries && (flags & (QuantFixed | QuantSnapTable));
  if (haveGiven) {
    // With QuantSnapTable the caller must supply 256 words. Negative ones are skipped and the rest
    // move up, leaving unused slots at the end black.
    int slots = flags & QuantSnapTable ? 256 : colours, k = 0;
    for (int i = 0; i < slots; i++)
      if (entries[i] >= 0) given[k++].SetColor(entries[i] >> 16 & 255, entries[i] >> 8 & 255, entries[i] & 255);
  }

  Scratch scratch;
  uint8_t* table = scratch.Get<uint8_t>(65536);
  uint8_t* idx = scratch.Get<uint8_t>(long(px.width) * px.height);
  // From here on a failure returns with the pixmap already converted to FullTint.
  if (!table || !idx) return 0;
  int made = 0, c = 0;
  if (n > 0) {
    if (method == QuantFixed) {
      for (int k = 0; k < n; k++) {
        // Without given entries, red steps fastest, then green, then blue: k = 75 gives (96, 32,
        // 64).
        if (haveGiven) pal[k] = given[k];
        else pal[k].SetColor(32 * (k % 8), 32 * ((k / 8) % 8), 64 * (k / 64));
        pal[k].alpha = 0;
      }
      made = n;
    } else if (method == QuantOctree) {
      made = Octree(px, pal, n);
    } else {
      unsigned* hist = scratch.Get<unsigned>(65536);
      if (!hist) return 0;
      if (method == QuantPopularity) {
        made = Popularity(px, pal, n, hist, c);
      } else {
        long opaque = 0;
        EachOpaque(px, [&](const uint8_t* q) {
          hist[Key(q[1], q[2], q[3])]++;
          opaque++;
        });
        MedianSplit(hist, pal, &made, 0, 31, 0, 63, 0, 31, n, int(opaque > 0x7FFFFFFF ? 0x7FFFFFFF : opaque));
        if (made > n) made = n;
      }
    }
    if (method == QuantPopularity) BuildPopularTable(table, pal, made, c);
    else if (made) {
      int* dist = scratch.Get<int>(65536);
      if (!dist) return 0;
      BuildTable(table, pal, made, dist);
    }
  }
  // Cutting and snapping change the colours in place after the table was built, so the table's
  // indices stay as they are. The ditherers run later and measure their errors against the final
  // colours.
  if ((flags & (QuantPopularity | QuantMedianCut)) && (flags & QuantCutBits)) {
    int cut = method == QuantPopularity ? c : 0;
    for (int i = 0; i < made; i++) {
      pal[i].red = Replicate(pal[i].red, 5 - cut);
      pal[i].green = Replicate(pal[i].green, 6 - cut);
      pal[i].blue = Replicate(pal[i].blue, 5 - cut);
    }
  }
  if ((flags & QuantSnapTable) && haveGiven)
    for (int i = 0; i < made; i++) {
      int k = Nearest(given, 256, pal[i].red, pal[i].green, pal[i].blue);
      pal[i].red = given[k].red;
      pal[i].green = given[k].green;
      pal[i].blue = given[k].blue;
    }

  // The passes below skip pixels with alpha 0, so this fill decides their index.
  std::memset(idx, transparent < 0 ? 0 : transparent, size_t(long(px.width) * px.height));
  if (n > 0) {
    if (dither == QuantPlain) {
      for (int y = 0; y < px.height; y++) {
        const uint8_t* q = px.Row(y);
        for (int x = 0; x < px.width; x++, q += 4)
          if (q[0]) idx[long(y) * px.width + x] = table[Key(q[1], q[2], q[3])];
      }
    } else if (dither == QuantFloyd) {
      int* err = scratch.Get<int>(long(px.width + 2) * 3);
      if (!err) return 0;
      FloydSteinberg(px, idx, table, pal, err);
    } else {
      static const int weights[16] = {1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 8, 9, 11, 13, 16};
      RMRV s;
      std::memset(&s, 0, sizeof s);
      s.raster = px.raster;
      s.stride = px.stride;
      s.width = px.width;
      s.height = px.height;
      s.indices = idx;
      s.table = table;
      s.palette = pal;
      std::memcpy(s.weights, weights, sizeof weights);
      int order = OrderOf((px.width > px.height ? px.width : px.height) - 1);
      RiemerCurve(order, 0, &s);
      // The curve leaves its last pixel to the caller; move -1 handles it without moving. For a 1
      // x 1 image this is the only pixel handled.
      RiemerSetPixel(-1, &s);
    }
  }

  if (!keep) {
    int depth = colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
    if (!px.Configure(px.width, px.height, depth, colours, PXMP::KeepFlags)) return 0;
    px.ImportPalette(pal, colours, transparent);
    for (int y = 0; y < px.height; y++) {
      uint8_t* row = px.Row(y);
      const uint8_t* in = idx + long(y) * px.width;
      if (depth == 8) {
        std::memcpy(row, in, size_t(px.width));
      } else {
        // Pixels are ORed in, so the row has to start at 0. The first pixel takes the highest
        // bits: at depth 4, pixel 5 goes to the low half of byte 2.
        std::memset(row, 0, size_t(px.stride));
        int per = 8 / depth;
        for (int x = 0; x < px.width; x++)
          row[x / per] = uint8_t(row[x / per] | in[x] << ((per - 1 - x % per) * depth));
      }
    }
  } else {
    for (int y = 0; y < px.height; y++) {
      uint8_t* q = px.Row(y);
      const uint8_t* in = idx + long(y) * px.width;
      for (int x = 0; x < px.width; x++, q += 4) {
        // Alpha stays as it was. Pixels with alpha 0 get entry 0, so their hidden colour comes
        // from the palette as well.
        const TINT& e = pal[q[0] ? in[x] : 0];
        q[1] = e.red;
        q[2] = e.green;
        q[3] = e.blue;
      }
    }
  }
  if (paletteOut) {
    for (int i = 0; i < colours; i++) paletteOut[i] = -1;
    // The transparent slot lies beyond the made entries and so stays -1.
    for (int i = 0; i < made && i < colours; i++) paletteOut[i] = pal[i].LayRgb();
  }
  return 1;
}
