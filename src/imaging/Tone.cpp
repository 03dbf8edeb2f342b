// Tone and colour adjustments: every operation changes each colour from its
// own value, on the palette of an indexed pixmap, on the matte colour of an
// alpha mask, or on the red, green and blue bytes of every pixel.
#include "imaging/Tone.h"

#include <cmath>

#include "imaging/Lookup.h"

namespace {

// Applies colour changes written as small functions that take red, green and blue by reference and
// overwrite them. PaletteOrPixels and PaletteMatteOrPixels choose what such a function runs on;
// with a palette, changing its entries recolours the image without touching a pixel. The first
// converts pixmaps of low depth so that there are colour bytes to change, while the second keeps
// the model. LightImage and MonotoneImage walk the pixels themselves, because one depends on
// position and the other also changes alpha.
inline int ClampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The weights add up to 256, so a grey keeps its value: 255 * 256 >> 8 is 255 again.
inline int Luma(int r, int g, int b) { return (77 * r + 150 * g + 29 * b) >> 8; }

// Moves c toward 255 (k > 0) or toward 0 (k < 0) by |k| / 255 of the way.
inline int Move(int c, int k) { return k >= 0 ? c + ByteScale(255 - c, k) : ByteScale(c, 255 + k); }

bool HasPalette(const PXMP& p) { return p.palette && p.colours > 0; }

// paletteSize counts bytes at 4 per entry. The smaller of the two limits keeps the walk inside the
// palette even when colours is larger.
int PaletteEntries(const PXMP& p) {
  long room = p.paletteSize / 4;
  return int(p.colours < room ? p.colours : room);
}

// Calls f(r, g, b) with references to every colour of the palette.
template<class F> void EachEntry(PXMP& p, F f) {
  int n = PaletteEntries(p);
  for (int i = 0; i < n; i++) {
    TINT& e = p.palette[i];
    f(e.red, e.green, e.blue);
  }
}

// Calls f(r, g, b) on the colour bytes of every RgbColor or FullTint pixel.
template<class F> void EachPixel(PXMP& p, F f) {
  if (p.model != RgbColor && p.model != FullTint) return;
  // FullTint pixels start with their alpha byte, which is stepped over and stays as it is.
  int step = p.model == FullTint ? 4 : 3, first = p.model == FullTint ? 1 : 0;
  for (int y = 0; y < p.height; y++) {
    uint8_t* s = p.Row(y) + first;
    for (int x = 0; x < p.width; x++, s += step) f(s[0], s[1], s[2]);
  }
}

// The matte is one 0xRRGGBB number, so its channels are unpacked into locals that f can refer to
// and then packed again.
template<class F> void OnMatte(PXMP& p, F f) {
  uint8_t r = uint8_t(p.matte >> 16), g = uint8_t(p.matte >> 8), b = uint8_t(p.matte);
  f(r, g, b);
  p.matte = unsigned(r) << 16 | unsigned(g) << 8 | b;
}

// Depths below 24 become RgbColor when opaque, else FullTint.
bool ConvertFirst(PXMP& p) {
  if (p.depth > 23) return true;
  return p.ConvertModel(p.opaque ? RgbColor : FullTint) != 0;
}

// Palette when there is one, else the pixels after ConvertFirst.
template<class F> int PaletteOrPixels(PXMP& p, F f) {
  if (HasPalette(p)) {
    EachEntry(p, f);
    return 1;
  }
  if (!ConvertFirst(p)) return 0;
  EachPixel(p, f);
  return 1;
}

// Palette, matte colour of an alpha mask, grey pixmaps unchanged, pixels.
template<class F> int PaletteMatteOrPixels(PXMP& p, F f) {
  if (HasPalette(p))
    EachEntry(p, f);
  else if (p.model == Alphacity)
    OnMatte(p, f);
  else
    EachPixel(p, f);
  return 1;
}

}  // namespace

// The mask keeps the table index within 0..255, and the sign is put back afterwards: -300 gives
// the negated entry 44.
int LevelAmount(int x) { return x >= 0 ? LevelMapLut[x & 255] : -int(LevelMapLut[(-x) & 255]); }

int BrightImage(PXMP& p, int mode, int red, int green, int blue) {
  if (!p.IsValid()) return 0;
  // Leaving before PaletteOrPixels matters, since that could convert the model for no change in
  // colour.
  if (!red && !green && !blue) return 1;
  int kr = LevelAmount(red), kg = LevelAmount(green), kb = LevelAmount(blue);
  if (mode == 1)
    return PaletteOrPixels(p, [=](uint8_t& r, uint8_t& g, uint8_t& b) {
      r = uint8_t(ClampByte(r + kr));
      g = uint8_t(ClampByte(g + kg));
      b = uint8_t(ClampByte(b + kb));
    });
  return PaletteOrPixels(p, [=](uint8_t& r, uint8_t& g, uint8_t& b) {
    r = uint8_t(Move(r, kr));
    g = uint8_t(Move(g, kg));
    b = uint8_t(Move(b, kb));
  });
}

// Lights a spot around (x, y), which is first moved inside the image. Intensity starts at 1, falls
// from row to row away from the centre, and then falls again along each row from that row's own
// value. The amounts may be negative, which darkens.
int LightImage(PXMP& p, int red, int green, int blue, int x, int y, int spreadX, int spreadY) {
  if (!p.IsValid() || !ConvertFirst(p)) return 0;
  if (p.model != RgbColor && p.model != FullTint) return 1;
  int k[3] = {LevelAmount(red), LevelAmount(green), LevelAmount(blue)};
  int w = p.width, h = p.height;
  int cx = x < 0 ? 0 : (x >= w ? w - 1 : x), cy = y < 0 ? 0 : (y >= h ? h - 1 : y);
  spreadX = spreadX < 0 ? 0 : (spreadX > 200 ? 200 : spreadX);
  spreadY = spreadY < 0 ? 0 : (spreadY > 200 ? 200 : spreadY);
  if (!spreadX || !spreadY) return 1;
  int m = w > h ? w : h;
  // A reach below one pixel falls off as fast as a reach of one.
  int reachY = spreadY * m / 100, reachX = spreadX * m / 100;
  double fallY = 1.0 / (reachY > 0 ? reachY : 1), fallX = 1.0 / (reachX > 0 ? reachX : 1);
  int step = p.model == FullTint ? 4 : 3, first = p.model == FullTint ? 1 : 0;
  constexpr double Radian = 3.14159265358979323846 / 180.0;

  auto lightPixel = [&](uint8_t* s, double intensity) {
    // The mean is taken before a channel changes, so the three gains rest on the same value.
    int v = (s[0] + s[1] + s[2]) / 3;
    for (int i = 0; i < 3; i++) {
      int c = s[i];
      // Channels above the mean gain more than those below it, which strengthens the colour. With
      // k 100 and intensity 1, the pixel 200, 100, 60 has mean 120 and becomes 255, 155, 83.
      int gain = int(1.5 * k[i] * intensity * (c + (c - v) / 3) / 255);
      s[i] = uint8_t(ClampByte(c + gain));
    }
  };
  auto lightRow = [&](int row, double c) {
    uint8_t* base = p.Row(row) + first;
    double in = c;
    for (int n = 0;; n++) {
      in += fallX * std::sin(-n * 90.0 / w * Radian);
      if (in < 0) break;
      // Two pixels share each intensity. The right one starts at cx + 1, so the centre column is
      // not lit twice.
      int left = cx - n, right = cx + 1 + n;
      if (left < 0 && right >= w) break;
      if (left >= 0) lightPixel(base + long(left) * step, in);
      if (right < w) lightPixel(base + long(right) * step, in);
    }
  };
  double c = 1;
  for (int n = 0;; n++) {
    c += fallY * std::sin(-n * 90.0 / h * Radian);
    if (c < 0) break;
    int up = cy - n, down = cy + 1 + n;
    if (up < 0 && down >= h) break;
    if (up >= 0) lightRow(up, c);
    if (down < h) lightRow(down, c);
  }
  return 1;
}

// Spreads values away from 127, or draws them towards it when k is negative. With k 128, 200
// becomes 236 and 50 becomes 11.
int ContrastImage(PXMP& p, int amount) {
  if (!p.IsValid()) return 0;
  int k = LevelAmount(amount);
  if (!amount) return 1;
  auto f = [k](uint8_t& r, uint8_t& g, uint8_t& b) {
    r = uint8_t(ClampByte(r + ((k * (r - 127)) >> 8)));
    g = uint8_t(ClampByte(g + ((k * (g - 127)) >> 8)));
    b = uint8_t(ClampByte(b + ((k * (b - 127)) >> 8)));
  };
  return PaletteOrPixels(p, f);
}

// Palettes, mattes and, with GrayInPlace, colour pixels are greyed without a change of model;
// otherwise the pixmap is converted to Grayscale.
int GrayImage(PXMP& p, unsigned flags) {
  if (!p.IsValid()) return 0;
  auto grey = [](uint8_t& r, uint8_t& g, uint8_t& b) { r = g = b = uint8_t(Luma(r, g, b)); };
  if (HasPalette(p)) {
    EachEntry(p, grey);
    return 1;
  }
  if (p.model == Alphacity) {
    OnMatte(p, grey);
    return 1;
  }
  if ((flags & GrayInPlace) && (p.model == RgbColor || p.model == FullTint)) {
    EachPixel(p, grey);
    return 1;
  }
  if (p.model == Grayscale) return 1;
  return p.ConvertModel(Grayscale);
}

// Gives the pixels one single colour, so that the picture survives only in the alpha, scaled by
// the low byte of strength.
int MonotoneImage(PXMP& p, int colour, unsigned strength) {
  if (!p.IsValid() || !p.ConvertModel(FullTint)) return 0;
  if (colour < 0) return 0;
  uint8_t r = uint8_t(colour >> 16), g = uint8_t(colour >> 8), b = uint8_t(colour);
  unsigned s = strength & 255;
  for (int y = 0; y < p.height; y++) {
    uint8_t* q = p.Row(y);
    for (int x = 0; x < p.width; x++, q += 4) {
      q[0] = ByteScale(q[0], s);
      q[1] = r;
      q[2] = g;
      q[3] = b;
    }
  }
  // Alpha may now be below 255. Were opaque left set, ConvertFirst and its like would choose
  // RgbColor, which has no alpha, when they convert later.
  if (s < 255) p.opaque = 0;
  return 1;
}

// Colours equal to key are left alone. Nothing is converted, so a Grayscale or Alphacity pixmap
// without a palette stays unchanged and still returns 1.
int ForegroundImage(PXMP& p, int colour, int key) {
  if (!p.IsValid()) return 0;
  if (colour < 0) return 0;
  uint8_t r0 = uint8_t(colour >> 16), g0 = uint8_t(colour >> 8), b0 = uint8_t(colour);
  uint8_t rk = uint8_t(key >> 16), gk = uint8_t(key >> 8), bk = uint8_t(key);
  auto f = [=](uint8_t& r, uint8_t& g, uint8_t& b) {
    if (key >= 0 && r == rk && g == gk && b == bk) return;
    r = r0;
    g = g0;
    b = b0;
  };
  if (HasPalette(p))
    EachEntry(p, f);
  else
    EachPixel(p, f);
  return 1;
}

int ConvergeImage(PXMP& p, int colour, int amount, unsigned) {
  if (!p.IsValid()) return 0;
  if (colour < 0) return 0;
  // Scales 0..100 percent to a weight of 0..256, so that the blend can shift by 8: 50 gives 3200 /
  // 25 = 128.
  int w = ((amount < 0 ? 0 : (amount > 100 ? 100 : amount)) * 256 >> 2) / 25;
  int r0 = (colour >> 16) & 255, g0 = (colour >> 8) & 255, b0 = colour & 255;
  // The tint is kept as distances from its own luma. Added to the luma of a pixel, they give the
  // target colour: 0xFF0000 has luma 76 and distances 179, -76, -76, so at full weight a grey of
  // 100 becomes 255, 24, 24.
  int y0 = Luma(r0, g0, b0), dr = r0 - y0, dg = g0 - y0, db = b0 - y0;
  return PaletteMatteOrPixels(p, [=](uint8_t& r, uint8_t& g, uint8_t& b) {
    int y = Luma(r, g, b);
    int nr = ClampByte(r + ((w * (dr + y - r)) >> 8));
    int ng = ClampByte(g + ((w * (dg + y - g)) >> 8));
    int nb = ClampByte(b + ((w * (db + y - b)) >> 8));
    r = uint8_t(nr);
    g = uint8_t(ng);
    b = uint8_t(nb);
  });
}

int TemperateImage(PXMP& p, int amount, unsigned) {
  if (!p.IsValid()) return 0;
  if (!amount) return 1;
  int q = LevelMapLut[(amount < 0 ? -amount : amount) & 255];
  // Red and blue move in opposite directions and green stays. A table value of 80 gives steps of 8
  // and 10; a positive amount raises red and lowers blue.
  int kr = q / 10, kb = q / 8;
  if (amount < 0)
    kr = -kr;
  else
    kb = -kb;
  return PaletteMatteOrPixels(p, [=](uint8_t& r, uint8_t&, uint8_t& b) {
    r = uint8_t(Move(r, kr));
    b = uint8_t(Move(b, kb));
  });
}

int InvertColors(PXMP& p, unsigned) {
  if (!p.IsValid()) return 0;
  auto f = [](uint8_t& r, uint8_t& g, uint8_t& b) {
    r = uint8_t(255 - r);
    g = uint8_t(255 - g);
    b = uint8_t(255 - b);
  };
  // Grey pixels are inverted here because PaletteMatteOrPixels would leave them unchanged. For an
  // Alphacity pixmap without a palette it inverts the matte colour and not the mask.
  if (p.model == Grayscale) {
    for (int y = 0; y < p.height; y++) {
      uint8_t* q = p.Row(y);
      for (int x = 0; x < p.width; x++) q[x] = uint8_t(255 - q[x]);
    }
    return 1;
  }
  return PaletteMatteOrPixels(p, f);
}
