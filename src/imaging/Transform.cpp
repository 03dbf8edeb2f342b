/*
 * Mirrors, shears and rotates whole pixmaps. Where pixels move to a canvas of another shape, they
 * are first brought into a buffer of their own, because the destination may be the source itself.
 * Shears and the smooth rotation move one row or column at a time through a shared run shifter,
 * which splits each pixel between two neighbouring slots by the fraction of the shift. The smooth
 * rotation does whole quarter turns first and leaves less than 90 degrees to three shears.
 */
#include "imaging/Transform.h"

#include <cmath>
#include <cstring>
#include <algorithm>

#include "imaging/Lookup.h"
#include "imaging/Scratch.h"

namespace {

constexpr double DegToRad = 3.14159265358979323846 / 180.0;

inline uint32_t ScalePixel(uint32_t p, unsigned w) {
  const uint8_t* row = ByteScaleLut[w];
  return uint32_t(row[p & 255]) | uint32_t(row[(p >> 8) & 255]) << 8 |
         uint32_t(row[(p >> 16) & 255]) << 16 | uint32_t(row[p >> 24]) << 24;
}

// Weight of the fraction of d, 0..255.
inline unsigned FractionWeight(double d) { return unsigned(int((d - std::floor(d)) * 255 + 0.5)); }

// Where the shifted run lands: length slots spaced step apart from base.
struct LANE {
  uint32_t* base;
  long step;
  long length;
  void Put(long i, uint32_t v) const {
    // Positions outside the lane are dropped, so ShiftRun may be given a negative start or a run
    // that sticks out at the end.
    if (i >= 0 && i < length) base[i * step] = v;
  }
};

// Moves the run src[0], src[step], ... (n pixels) to start at lane position
// `at`, spilling the part w of each pixel into the next position. With
// trailing set (the smooth rotation) the first pixel keeps its colour and
// only its alpha (the low byte) fades, and one more pixel carries the alpha
// spilled out of the last; otherwise the first pixel fades on all bytes and
// the last spill is dropped.
void ShiftRun(const uint32_t* src, long srcStep, long n, long at, unsigned w, const LANE& lane,
              bool trailing) {
  if (n <= 0) return;
  uint32_t p = src[0];
  uint32_t spill = ScalePixel(p, w);
  uint32_t last;
  if (trailing)
    last = (p & ~0xFFu) | ((p & 255) - (spill & 255));
  else
    last = p - spill;
  lane.Put(at, last);
  for (long j = 1; j < n; j++) {
    p = src[j * srcStep];
    uint32_t s = ScalePixel(p, w);
    // The slot gets what its own pixel keeps plus what the pixel before spilled. Whole words are
    // subtracted, so a scaled byte must not exceed the byte it came from, or a borrow would reach
    // the next channel. Byte 200 after byte 100, with a quarter spilled, gives 200 - 50 + 25 =
    // 175.
    last = p - s + spill;
    spill = s;
    lane.Put(at + j, last);
  }
  if (trailing) lane.Put(at + n, (last & ~0xFFu) | (spill & 255));
}

// Reconfigures to a zeroed w x h FullTint canvas with nothing opaque.
int BlankCanvas(PXMP& p, int w, int h) {
  if (!p.Configure(w, h, 32, -1, PXMP::KeepFlags)) return 0;
  // Old pixels are wiped here, so callers copy what they need first. Slots that no run reaches
  // stay at alpha 0.
  std::memset(p.raster, 0, size_t(p.rasterSize));
  p.state = 0;
  p.opaque = 0;
  return 1;
}

inline uint32_t* Pixel32(const PXMP& p, long x, long y) {
  return reinterpret_cast<uint32_t*>(p.raster + y * p.stride) + x;
}

// A copy of the raster as packed 32-bit pixels (FullTint rows are already packed).
uint32_t* CopyPixels(const PXMP& p) {
  // The caller owns the buffer and has to free it with std::free on each way out.
  auto* copy = static_cast<uint32_t*>(std::malloc(size_t(p.rasterSize)));
  if (copy) std::memcpy(copy, p.raster, size_t(p.rasterSize));
  return copy;
}

}  // namespace

int ReflectImage(PXMP& p, unsigned flags) {
  if (!p.valid) return 0;
  if (flags & 1) {
    // Below 8 bits several pixels share a byte, and the swap moves whole bytes.
    if (p.depth < 8 && !p.ConvertModel(Indexed8)) return 0;
    int bpp = p.depth >> 3;
    uint8_t tmp[4];
    for (int y = 0; y < p.height; y++) {
      uint8_t* row = p.Row(y);
      for (long a = 0, b = p.width - 1; a < b; a++, b--) {
        std::memcpy(tmp, row + a * bpp, size_t(bpp));
        std::memmove(row + a * bpp, row + b * bpp, size_t(bpp));
        std::memcpy(row + b * bpp, tmp, size_t(bpp));
      }
    }
  }
  if (flags & 2) {
    if (p.stride < 0) return 0;
    SCRATCH<uint8_t> line(p.stride);
    if (!line) return 0;
    for (int y = 0; y < p.height / 2; y++) {
      uint8_t* a = p.Row(y);
      uint8_t* b = p.Row(p.height - 1 - y);
      std::memcpy(line.Get(), a, size_t(p.stride));
      std::memcpy(a, b, size_t(p.stride));
      std::memcpy(b, line.Get(), size_t(p.stride));
    }
  }
  return 1;
}

int SkewImage(PXMP& p, int horizontal, int vertical, unsigned) {
  if (!p.valid) return 0;
  if (p.model != FullTint && !p.ConvertModel(FullTint)) return 0;
  auto sheared = [](int a, double& t) {
    // INT32_MIN has no positive counterpart, so it is taken as 0 instead of being negated. An
    // angle of 30 becomes -30, is reduced to 330 and gives t = -0.577.
    int d = ReduceAngle(a == INT32_MIN ? 0 : -a);
    if (d == 0 || (d > 60 && d < 300)) return false;
    t = std::tan(d * DegToRad);
    return true;
  };
  double t;
  if (sheared(horizontal, t)) {
    int W = p.width, H = p.height;
    uint32_t* copy = CopyPixels(p);
    if (!copy) return 0;
    // Half the new width: half the image, the largest shift of a row, and a margin of 4. For 100 x
    // 50 and |t| = 0.577 this is 50 + 14 + 4 = 68, so the canvas is 136 wide.
    long m = W / 2 + long((H / 2) * std::fabs(t) + 0.5) + 4;
    if (2 * m > PXMP::MaxSide || !BlankCanvas(p, int(2 * m), H)) {
      std::free(copy);
      return 0;
    }
    for (int i = 0; i < H; i++) {
      double D = (i - H / 2) * t;
      LANE lane{Pixel32(p, 0, i), 1, p.width};
      ShiftRun(copy + long(i) * W, 1, W, long(std::floor(D)) + m - W / 2, FractionWeight(D), lane, false);
    }
    std::free(copy);
  }
  if (sheared(vertical, t)) {
    // Sizes are read again, since the horizontal shear may have widened the image.
    int W = p.width, H = p.height;
    uint32_t* copy = CopyPixels(p);
    if (!copy) return 0;
    long n = H / 2 + long((W / 2) * std::fabs(t) + 0.5) + 4;
    if (2 * n > PXMP::MaxSide || !BlankCanvas(p, W, int(2 * n))) {
      std::free(copy);
      return 0;
    }
    for (int i = 0; i < W; i++) {
      double D = -(i - W / 2) * t;
      // Slots of a column lie one row apart: stride / 4 pixels on the canvas, W in the packed
      // copy.
      LANE lane{Pixel32(p, i, 0), p.stride / 4, p.height};
      ShiftRun(copy + i, W, H, long(std::floor(D)) + n - H / 2, FractionWeight(D), lane, false);
    }
    std::free(copy);
  }
  p.opaque = 0;
  return 1;
}

int RotateQuadrant(PXMP& src, int angle, PXMP* target, unsigned) {
  if (!src.valid) return 0;
  if (src.depth < 8 && !src.ConvertModel(Indexed8)) return 0;
  int a = ReduceAngle(angle);
  if (a % 90) return 0;
  if (!src.raster || src.rasterSize < 0) return 0;
  PXMP& dst = target ? *target : src;
  int W = src.width, H = src.height, depth = src.depth, bpp = depth >> 3;
  long srcStride = src.stride;
  // Stride, size and this value are taken before Configure, as dst may be the same pixmap.
  uint8_t opaque = src.opaque;
  int dw = (a == 90 || a == 270) ? H : W, dh = (a == 90 || a == 270) ? W : H;
  SCRATCH<uint8_t> copy(src.rasterSize);
  if (!copy) return 0;
  std::memcpy(copy.Get(), src.raster, size_t(src.rasterSize));
  // In place, an unchanged width means an unchanged size: a half turn, or a quarter turn of a
  // square.
  if (&dst != &src || dw != W) {
    if (!dst.Configure(dw, dh, -1, -1, PXMP::KeepFlags)) return 0;
  }
  // Pixels of another size cannot be moved one for one.
  if (dst.depth != depth) return 0;
  const uint8_t* c = copy.Get();
  for (int y = 0; y < H; y++) {
    const uint8_t* s = c + y * srcStride;
    if (a == 0) {
      std::memcpy(dst.Row(y), s, size_t(long(W) * bpp));
      continue;
    }
    for (int x = 0; x < W; x++, s += bpp) {
      int tx, ty;
      // With W = 3 and H = 2, a turn by 90 sends the top left pixel to tx = 1, ty = 0, the top
      // right of a 2 x 3 image.
      switch (a) {
        case 90: tx = H - 1 - y; ty = x; break;
        case 180: tx = W - 1 - x; ty = H - 1 - y; break;
        default: tx = y; ty = W - 1 - x;
      }
      std::memcpy(dst.Row(ty) + long(tx) * bpp, s, size_t(bpp));
    }
  }
  dst.opaque = opaque;
  return 1;
}

int RotateFast(PXMP& p, int angle, unsigned) {
  if (!p.valid) return 0;
  if (p.model != FullTint && !p.ConvertModel(FullTint)) return 0;
  int a = ReduceAngle(angle);
  if (!a) return 1;
  int W = p.width, H = p.height, x0 = W / 2, y0 = H / 2;
  double phi = std::atan2(double(y0), double(x0)), theta = a * DegToRad;
  double r = FastRoot(float(x0) * float(x0) + float(y0) * float(y0));
  // The corners lie at distance r and angles phi and -phi from the middle; the larger projection
  // after the turn gives half the canvas, plus a margin of 4.
  long tx = std::max(long(std::fabs(std::cos(theta - phi)) * r + 0.5), long(std::fabs(std::cos(theta + phi)) * r + 0.5)) + 4;
  long ty = std::max(long(std::fabs(std::sin(theta - phi)) * r + 0.5), long(std::fabs(std::sin(theta + phi)) * r + 0.5)) + 4;
  if (2 * tx > PXMP::MaxSide || 2 * ty > PXMP::MaxSide) return 0;
  uint32_t* copy = CopyPixels(p);
  if (!copy) return 0;
  long srcStride = p.stride / 4;
  if (!BlankCanvas(p, int(2 * tx), int(2 * ty))) {
    std::free(copy);
    return 0;
  }
  long c = FixedCosLut[a], s = FixedSinLut[a];
  long OW = p.width, OH = p.height;
  for (long i = 0; i < H; i++) {
    const uint32_t* row = copy + i * srcStride;
    long dy = i - y0;
    // The table factors carry 14 fraction bits, and adding 8192, half a unit, rounds the product.
    // A distance of 10 with factor 8192 gives 90112 >> 14 = 5.
    long ys = (dy * s + 8192) >> 14, yc = (dy * c + 8192) >> 14;
    for (long j = 0; j < W; j++) {
      long dx = j - x0;
      long X = ((dx * c + 8192) >> 14) - ys + tx;
      long Y = ((dx * s + 8192) >> 14) + yc + ty;
      if (Y < 0 || Y >= OH) continue;
      uint32_t* out = Pixel32(p, 0, Y);
      if (X >= 0 && X < OW) out[X] = row[j];
      // Rounded targets can leave gaps between neighbours, so each pixel also fills the slot to
      // its right; a later pixel may overwrite it.
      if (X + 1 >= 0 && X + 1 < OW) out[X + 1] = row[j];
    }
  }
  std::free(copy);
  p.opaque = 0;
  return 1;
}

int RotateSmooth(PXMP& source, double angle, PXMP* target, unsigned) {
  if (!source.valid) return 0;
  if (source.model != FullTint && !source.ConvertModel(FullTint)) return 0;
  if (!std::isfinite(angle)) return 0;
  PXMP& dst = target ? *target : source;
  PXMP* src = &source;
  angle = std::fmod(angle, 360.0);
  if (angle < 0) angle += 360;
  // Adding 360 to a tiny negative angle can round to exactly 360.
  if (angle >= 360) angle -= 360;
  double b = 360 - angle;
  if (b >= 90) {
    double c = std::fmod(b, 90.0);
    // The quarter turns overshoot clockwise and the shears turn back by the rest. For angle 30, b
    // is 330 and c is 60: a turn by 90, then 60 back.
    RotateQuadrant(source, 360 - int(b - c + 0.5), &dst, 0);
    if (c == 0) return dst.valid ? 1 : 0;
    if (!dst.valid || dst.depth != 32) return 0;
    src = &dst;
    b = c;
  }
  long W = src->width, H = src->height;
  double theta = b * DegToRad, s = std::sin(theta), t = std::tan(theta / 2);
  double x0 = W / 2.0, y0 = H / 2.0, phi = std::atan2(y0, x0), r = std::sqrt(x0 * x0 + y0 * y0);
  double m = t * H + W;
  long Wb = long(m) + 4, Hb = long(s * m + H) + 4;
  long Ho = long(2 * std::max(std::fabs(std::sin(theta + phi)), std::fabs(std::sin(theta - phi))) * r) + 4;
  long Wo = long(2 * std::max(std::fabs(std::cos(theta + phi)), std::fabs(std::cos(theta - phi))) * r) + 4;
  long Wc = long(m) + 8 + long(Ho * t);
  if (Wo > PXMP::MaxSide || Ho > PXMP::MaxSide) return 0;
  SCRATCH<uint32_t> one(Wb * H), two(Wb * Hb), three(Wc * Ho);
  SCRATCH<long> first(H), lo(Wb), hi(Wb);
  if (!one || !two || !three || !first || !lo || !hi) return 0;

  // Rows right by i * t.
  for (long i = 0; i < H; i++) {
    double D = i * t;
    first[i] = long(std::floor(D));
    LANE lane{one.Get() + i * Wb, 1, Wb};
    ShiftRun(Pixel32(*src, 0, i), 1, W, first[i], FractionWeight(D), lane, true);
  }
  // Columns down by (m - i - 1) * s, over the rows whose run covers them.
  long G0 = long((m - W - 1) * s);
  long j0 = 0;
  for (long i = 0; i < Wb; i++) {
    while (j0 < H && first[j0] + W < i) j0++;
    // first never decreases with the row, so the rows covering column i are the unbroken range j0
    // to j1 - 1, and j0 need not go back for the next column.
    long j1 = j0;
    while (j1 < H && first[j1] <= i) j1++;
    if (j1 <= j0) {
      // lo above hi marks an empty column, which no k can match below.
      lo[i] = 1;
      hi[i] = 0;
      continue;
    }
    double G = std::max(0.0, (m - i - 1) * s);
    long g = long(std::floor(G));
    LANE lane{two.Get() + i, Wb, Hb};
    ShiftRun(one.Get() + j0 * Wb + i, Wb, j1 - j0, g + j0, FractionWeight(G), lane, true);
    lo[i] = g + j0 - G0;
    // hi is inclusive, because the trailing alpha pixel takes one slot past the run.
    hi[i] = g + j1 - G0;
  }
  // Rows again, right by k * t.
  for (long k = 0; k < Ho; k++) {
    long row = G0 + k;
    if (row < 0 || row >= Hb) continue;
    long i1 = 0;
    while (i1 < Wb && !(lo[i1] <= k && k <= hi[i1])) i1++;
    if (i1 == Wb) continue;
    long i2 = i1;
    while (i2 + 1 < Wb && lo[i2 + 1] <= k && k <= hi[i2 + 1]) i2++;
    double D = k * t;
    LANE lane{three.Get() + k * Wc, 1, Wc};
    ShiftRun(two.Get() + row * Wb + i1, 1, i2 - i1 + 1, i1 + long(std::floor(D)), FractionWeight(D), lane, true);
  }
  // Only now may dst be reshaped: src can be the same pixmap, and its pixels were read by the
  // first shear.
  if (!BlankCanvas(dst, int(Wo), int(Ho))) return 0;
  // The three shears leave the picture this far to the right; s * t equals 1 - cos(theta), so 60
  // degrees and W = 100 skip about 50 columns.
  long from = long(s * t * W);
  for (long k = 0; k < Ho; k++) {
    uint32_t* out = Pixel32(dst, 0, k);
    for (long x = 0; x < Wo; x++) {
      long c = from + x;
      if (c >= 0 && c < Wc) out[x] = three[k * Wc + c];
    }
  }
  dst.opaque = 0;
  return 1;
}
