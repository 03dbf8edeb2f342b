/*
 * Applies seven effects to the pixels of a PXMP in place. Each function rejects an invalid pixmap,
 * brings the colour model to one it can handle, and gets its scratch memory, where it needs some,
 * before the effect writes a pixel. Convolution, blur, sketch and scatter read from a copy,
 * because they need neighbours that would already be overwritten; sharpening and embossing look
 * only down and right and need none. Convolution and blur work on a clipped area and share the
 * pair ModulateIntensity and RestoreIntensity around their loops.
 */
#include "imaging/Filters.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "imaging/Alpha.h"
#include "imaging/Lookup.h"
#include "imaging/Scratch.h"

// The weights are applied as written, top row first and without mirroring. With divisor 0 their
// sum divides: Soft2 sums to 16 and Sharp1 to 1, so both keep flat areas as they are, while Pencil
// sums to 0 and needs an explicit divisor to have an effect.
const int FilterKernels[31][9] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0},
    {10, 9, -4, 9, 10, -9, 4, -9, 10},      // Soft1Matrix
    {1, 2, 1, 2, 4, 2, 1, 2, 1},            // Soft2Matrix
    {2, 5, 2, 5, -28, 5, 2, 5, 2},          // LiningMatrix
    {-1, -1, -1, -1, 8, -1, -1, -1, -1},    // PencilMatrix
    {5, 5, -5, 10, 0, -20, 5, 5, -5},       // CarbonMatrix
    {1, 1, 0, 1, 0, -1, 0, -1, -1},         // Burn1Matrix
    {2, 2, 2, 2, 0, -2, -2, -2, -2},        // Burn2Matrix
    {4, 4, 4, 4, 0, -4, -4, -4, -4},        // Burn3Matrix
    {1, 0, 0, 0, -1, 0, 0, 0, 1},           // Focus1Matrix
    {-1, -1, 2, -1, 3, -1, 2, -1, -1},      // Focus2Matrix
    {2, -1, -1, -1, 3, -1, -1, -1, 2},      // Focus3Matrix
    {6, 1, -1, 1, -4, 1, -1, 1, -6},        // Rise1Matrix
    {2, 1, 0, 1, 1, -1, 0, -1, -2},         // Rise2Matrix
    {1, 1, 0, 1, 1, -1, 0, -1, -1},         // Rise3Matrix
    {10, 9, -4, 9, 10, -9, 4, -9, -10},     // Rise4Matrix
    {1, 1, 1, 1, -1, 1, -1, -1, -1},        // NorthMatrix
    {-1, -1, -1, 1, -1, 1, 1, 1, 1},        // SouthMatrix
    {-1, 1, 1, -1, -1, 1, -1, 1, 1},        // EastMatrix
    {1, 1, -1, 1, -1, -1, 1, 1, -1},        // WestMatrix
    {1, 1, 1, -1, -1, 1, -1, -1, 1},        // NorthEastMatrix
    {1, 1, 1, 1, -1, -1, 1, -1, -1},        // NorthWestMatrix
    {-1, -1, 1, -1, -1, 1, 1, 1, 1},        // SouthEastMatrix
    {1, -1, -1, 1, -1, -1, 1, 1, 1},        // SouthWestMatrix
    {-1, -1, -1, 2, 3, 2, -1, -1, -1},      // HorizontalMatrix
    {-1, 2, -1, -1, 3, -1, -1, 2, -1},      // VerticalMatrix
    {0, -1, 0, -1, 5, -1, 0, -1, 0},        // Sharp1Matrix
    {-1, -1, -1, -1, 9, -1, -1, -1, -1},    // Sharp2Matrix
    {-1, -2, -1, -2, 16, -2, -1, -2, -1},   // Sharp3Matrix
    {1, -2, 1, -2, 5, -2, 1, -2, 1},        // Sharp4Matrix
    {-2, 0, 0, 0, 5, 0, 0, 0, -2},          // Sharp5Matrix
};

// Every entry gives a maximal-length register, so a walk visits every
// non-zero state once: entry 0 (one bit) is 0x01, entry 22 is the 23-bit
// mask 0x420000 (x^23 + x^18 + 1).
const uint8_t ShiftRandomMask[32] = {0x01, 0x03, 0x06, 0x0C, 0x14, 0x30, 0x60, 0xB8, 0x11, 0x24, 0x50,
                                     0xCA, 0x1B, 0x35, 0x60, 0xB4, 0x12, 0x81, 0x72, 0x90, 0x14, 0x30,
                                     0x84, 0xD8, 0x12, 0xE2, 0x72, 0x90, 0x14, 0xCA, 0x48, 0xA3};

namespace {

inline long Clamp(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }

// Replaces n values spaced step bytes apart by their moving average over
// 2r + 1 positions, the ends repeated; copy holds room for n values.
void BoxLine(uint8_t* line, long step, long n, int bpp, int r, uint8_t* copy) {
  // The values are packed into copy first, because line is overwritten while the window still
  // needs the old ones. For r = 1 the values 10, 20, 60 become 13, 30, 46: the first window is 10
  // + 10 + 20 = 40, and 40 / 3 rounds down.
  for (long i = 0; i < n; i++) std::memcpy(copy + i * bpp, line + i * step, size_t(bpp));
  long span = 2L * r + 1;
  for (int ch = 0; ch < bpp; ch++) {
    auto v = [&](long i) { return long(copy[Clamp(i, 0, n - 1) * bpp + ch]); };
    long sum = 0;
    for (long k = -r; k <= r; k++) sum += v(k);
    for (long i = 0; i < n; i++) {
      line[i * step + ch] = uint8_t(sum / span);
      // Sliding adds the value that enters and drops the one that leaves, so the cost per value
      // does not grow with r.
      sum += v(i + r + 1) - v(i - r);
    }
  }
}

// The C library's sample generator, private to one call.
struct DRAWS {
  uint32_t next;
  explicit DRAWS(uint32_t seed) : next(seed) {}
  int Draw() {
    next = next * 1103515245u + 12345u;
    return int((next >> 16) & 0x7FFF);
  }
};

// The number of bits needed to write v: 0 for 0, 3 for 5, 10 for 639.
int Bits(long v) {
  int n = 0;
  while (v > 0) {
    n++;
    v >>= 1;
  }
  return n;
}

}  // namespace

// Filters from a copy of the area padded by half a kernel on each side, so the inner loops need no
// border tests. Every channel is filtered, the alpha of four-byte pixels included.
int ConvolveImage(PXMP& p, int index, const int* kernel, int hw, int hh, int divisor, int bias, TINT* edge,
                  AREA area) {
  if (!p.valid || !PrepareFilterModel(p, true)) return 0;
  if (!p.ClipArea(area)) return 1;
  // A built-in index overrides the kernel and half sizes passed by the caller.
  if (index >= 1 && index <= 30) {
    kernel = FilterKernels[index];
    hw = hh = 1;
  }
  if (hw > PXMP::MaxSide || hh > PXMP::MaxSide) return 0;
  bool work = kernel && hw > 0 && hh > 0;
  long kw = 2L * hw + 1, kh = 2L * hh + 1;
  int64_t div = divisor;
  if (work && !div) {
    for (long i = 0; i < kw * kh; i++) div += kernel[i];
    work = div != 0;
  }
  int bpp = PixelBytes(p);
  long w = area.right - area.left, h = area.bottom - area.top, pw = w + 2 * hw, ph = h + 2 * hh;
  // A 10 x 10 area with a 3 x 3 kernel takes a 12 x 12 pad. It is allocated before
  // ModulateIntensity, so a failure cannot leave the area without its matching RestoreIntensity.
  SCRATCH<uint8_t> pad(work ? pw * ph * bpp : 0);
  if (work && !pad) return 0;
  bool trip = NeedsAlphaTrip(p);
  if (trip) ModulateIntensity(p, area, 0x1000000);
  if (work) {
    uint8_t fill[4] = {0, 0, 0, 0};
    if (edge) {
      if (bpp == 4) std::memcpy(fill, edge, 4);
      else if (bpp == 3) fill[0] = edge->red, fill[1] = edge->green, fill[2] = edge->blue;
      else fill[0] = edge->red;
    }
    for (long py = 0; py < ph; py++) {
      long sy = py - hh;
      bool outY = sy < 0 || sy >= h;
      const uint8_t* row = p.Row(int(area.top + Clamp(sy, 0, h - 1))) + long(area.left) * bpp;
      uint8_t* out = pad.Get() + py * pw * bpp;
      for (long px = 0; px < pw; px++, out += bpp) {
        long sx = px - hw;
        // Beyond the area comes the edge colour or the nearest pixel of the area; pixmap pixels
        // just outside the area are not read.
        if (edge && (outY || sx < 0 || sx >= w))
          std::memcpy(out, fill, size_t(bpp));
        else
          std::memcpy(out, row + Clamp(sx, 0, w - 1) * bpp, size_t(bpp));
      }
    }
    for (long y = 0; y < h; y++) {
      uint8_t* q = p.Row(int(area.top + y)) + long(area.left) * bpp;
      for (long x = 0; x < w; x++) {
        for (int ch = 0; ch < bpp; ch++) {
          int64_t sum = 0;
          const int* k = kernel;
          for (long r = 0; r < kh; r++) {
            // The pad starts hw columns and hh rows before the area, so pad position (x, y) is the
            // top left of the window centred on area pixel (x, y).
            const uint8_t* s = pad.Get() + ((y + r) * pw + x) * bpp + ch;
            for (long c = 0; c < kw; c++, s += bpp) sum += int64_t(*k++) * *s;
          }
          // The bias is added before the division: a sum of 1600 with bias 160 and divisor 16
          // gives 110.
          int64_t v = (sum + bias) / div;
          *q++ = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
      }
    }
  }
  if (trip) RestoreIntensity(p, area, 0x1000000);
  return 1;
}

int DiffuseImage(PXMP& p, int radiusX, int radiusY, int passes, AREA area) {
  if (!p.valid || !PrepareFilterModel(p, true)) return 0;
  if (!p.ClipArea(area)) return 1;
  long w = area.right - area.left, h = area.bottom - area.top;
  // For a width of 10 a radius of 20 is cut to 4. A side below 4 gives 0 or less, which skips the
  // blur in that direction.
  int rx = int(radiusX < w / 2 - 1 ? radiusX : w / 2 - 1);
  int ry = int(radiusY < h / 2 - 1 ? radiusY : h / 2 - 1);
  int bpp = PixelBytes(p);
  // One buffer serves rows and columns, so it is sized for the longer side.
  SCRATCH<uint8_t> copy((w > h ? w : h) * bpp);
  if (!copy) return 0;
  bool trip = NeedsAlphaTrip(p);
  if (trip) ModulateIntensity(p, area, 0x1000000);
  for (int pass = 0; pass < passes; pass++) {
    if (rx >= 1)
      for (long y = 0; y < h; y++)
        BoxLine(p.Row(int(area.top + y)) + long(area.left) * bpp, bpp, w, bpp, rx, copy.Get());
    if (ry >= 1)
      for (long x = 0; x < w; x++)
        BoxLine(p.Row(area.top) + (area.left + x) * bpp, p.stride, h, bpp, ry, copy.Get());
  }
  if (trip) RestoreIntensity(p, area, 0x1000000);
  return 1;
}

// Pushes each colour channel away from the pixel one down and one right. Amount 50 gives k = 5, so
// 100 against 90 becomes 100 + 10 * 5 = 150; amounts below 10 give k = 0 and sharpen nothing.
int SharpenImage(PXMP& p, int amount) {
  if (!p.valid || !PrepareFilterModel(p, false)) return 0;
  long k = Clamp(amount, 0, 100) / 10;
  if (!k) return 1;
  int bpp = PixelBytes(p), co = bpp == 4 ? 1 : 0;
  // The last row and column have no such neighbour and keep their values. The neighbour read has
  // not been rewritten yet in this order, so no copy is needed.
  for (int y = 0; y + 1 < p.height; y++) {
    uint8_t* q = p.Row(y) + co;
    const uint8_t* d = p.Row(y + 1) + bpp + co;
    for (int x = 0; x + 1 < p.width; x++, q += bpp, d += bpp)
      for (int c = 0; c < 3; c++) q[c] = uint8_t(ClampByte(q[c] + (long(q[c]) - d[c]) * k));
  }
  return 1;
}

int EmbossImage(PXMP& p, int level, unsigned) {
  if (!p.valid || !PrepareFilterModel(p, true)) return 0;
  if (p.model == Alphacity) return 1;
  int L = LevelMapLut[level & 255];
  int bpp = PixelBytes(p), co = bpp == 4 ? 1 : 0, n = bpp == 1 ? 1 : 3;
  for (int y = 0; y < p.height; y++) {
    uint8_t* q = p.Row(y) + co;
    const uint8_t* d = y + 1 < p.height ? p.Row(y + 1) + bpp + co : nullptr;
    for (int x = 0; x < p.width; x++, q += bpp) {
      bool inner = d && x + 1 < p.width;
      for (int c = 0; c < n; c++) {
        if (!inner) {
          q[c] = uint8_t(L);
          continue;
        }
        // Flat areas come out as L, like the last row and column. A negative result is mirrored,
        // not cut off: with L = 128, 10 against 200 gives -62 and then 62.
        long v = long(q[c]) - d[c] + L;
        if (v < 0) v = -v;
        q[c] = uint8_t(v > 255 ? 255 : v);
      }
      if (d) d += bpp;
    }
  }
  return 1;
}

int SketchImage(PXMP& p, int mode, int gain, int threshold, unsigned) {
  if (!p.valid || !PrepareFilterModel(p, false)) return 0;
  if (!p.raster) return 0;
  SCRATCH<uint8_t> copy(p.rasterSize);
  if (!copy) return 0;
  std::memcpy(copy.Get(), p.raster, size_t(p.rasterSize));
  int T = LevelMapLut[threshold & 255], g = LevelMapLut[gain & 255];
  int bpp = PixelBytes(p), co = bpp == 4 ? 1 : 0;
  long W = p.width, H = p.height, stride = p.stride;
  for (long y = 0; y < H; y++) {
    const uint8_t* up = copy.Get() + (y ? y - 1 : y) * stride + co;
    const uint8_t* mid = copy.Get() + y * stride + co;
    const uint8_t* low = copy.Get() + (y + 1 < H ? y + 1 : y) * stride + co;
    uint8_t* q = p.Row(int(y)) + co;
    for (long x = 0; x < W; x++, q += bpp) {
      long l = (x ? x - 1 : x) * bpp, c = x * bpp, r = (x + 1 < W ? x + 1 : x) * bpp;
      int mag[3];
      for (int k = 0; k < 3; k++) {
        // Sobel differences per channel, left against right here and lower against upper below; at
        // the picture's border the centre row or column stands in for the missing one.
        long gx = (up[l + k] + 2L * mid[l + k] + low[l + k]) - (up[r + k] + 2L * mid[r + k] + low[r + k]);
        long gy = (low[l + k] + 2L * low[c + k] + low[r + k]) - (up[l + k] + 2L * up[c + k] + up[r + k]);
        mag[k] = int(FastRoot(float(gx * gx + gy * gy)) + 0.5f) & 255;
      }
      // The weights add up to 256, which the shift divides out: 100, 50, 0 becomes 15200 >> 8 =
      // 59.
      if (mode == 1) mag[0] = mag[1] = mag[2] = (77 * mag[0] + 150 * mag[1] + 29 * mag[2]) >> 8;
      for (int k = 0; k < 3; k++) q[k] = mag[k] < T ? 0 : ByteRestore(unsigned(mag[k]), unsigned(255 - g));
    }
  }
  return 1;
}

int DissolveImage(PXMP& p, int amount) {
  if (!p.valid) return 0;
  if (p.model != FullTint && !p.ConvertModel(FullTint)) return 0;
  unsigned fade = 255u - LevelMapLut[amount & 255];
  int64_t want = int64_t(p.width) * p.height * Clamp(amount, 0, 100) / 100, done = 0;
  // The register state is a pixel position, x in the low bw bits and y above them. A 640 x 480
  // picture takes 10 + 9 bits; a single pixel takes none and skips the register.
  int bw = Bits(p.width - 1), bh = Bits(p.height - 1), n = bw + bh;
  auto dissolve = [&](long x, long y) {
    uint8_t* a = p.Row(int(y)) + x * 4;
    *a = ByteScale(*a, fade);
    done++;
  };
  bool corner = false;
  if (n > 0 && want > 0) {
    int top = (n - 1) & 31;
    uint32_t mask = ShiftRandomMask[top];
    // Moves the stored byte up until its highest bit is bit n - 1: for 19 bits, 0x72 becomes
    // 0x72000.
    for (int i = 0; mask && !(mask & (1u << top)) && i < 32; i++) mask <<= 1;
    uint32_t state = 1, xmask = (1u << bw) - 1;
    // One full period of the register at most.
    for (uint64_t step = 0, period = (uint64_t(1) << n) - 1; step < period && done < want; step++) {
      // A 3 x 2 picture has n = 3 and mask 6, so the states run 6, 3, 7, 5, 4, 2, 1. States 3 and
      // 7 mean x = 3, outside the picture, and are skipped; the other five hit every pixel but the
      // top-left one.
      state = (state >> 1) ^ ((state & 1) ? mask : 0);
      long x = long(state & xmask), y = long(state >> bw);
      if (x < p.width && y < p.height) {
        corner |= !x && !y;
        dissolve(x, y);
      }
      if (!state) break;
    }
  }
  // The register never yields the state 0, the top-left pixel.
  if (done < want && !corner) dissolve(0, 0);
  p.opaque = 0;
  return 1;
}

int DisperseImage(PXMP& p, int amount) {
  if (!p.valid) return 0;
  // Below 8 bits a pixel is not a whole byte and could not be moved with memcpy.
  if (p.depth < 8 && !p.ConvertModel(Indexed8)) return 0;
  if (!p.raster) return 0;
  SCRATCH<uint8_t> copy(p.rasterSize);
  if (!copy) return 0;
  std::memcpy(copy.Get(), p.raster, size_t(p.rasterSize));
  DRAWS draws(uint32_t(std::time(nullptr)));
  // f is odd, so the offsets lie evenly around 0: amount 50 gives r = 10, f = 11, half = 5 and
  // offsets from -5 to 5. Amounts below 10 give only 0.
  int r = int(Clamp(amount, 0, 100) / 5), f = r | 1, half = r >> 1;
  int bpp = PixelBytes(p);
  for (long y = 0; y < p.height; y++) {
    uint8_t* q = p.Row(int(y));
    for (long x = 0; x < p.width; x++, q += bpp) {
      long dx = draws.Draw() % f - half, dy = draws.Draw() % f - half;
      // An offset that would leave the picture is dropped for its own axis only. Pixels pull their
      // value from the copy, so a source pixel may show up several times or not at all.
      if (x + dx < 0 || x + dx >= p.width) dx = 0;
      if (y + dy < 0 || y + dy >= p.height) dy = 0;
      std::memcpy(q, copy.Get() + (y + dy) * p.stride + (x + dx) * bpp, size_t(bpp));
    }
  }
  return 1;
}
