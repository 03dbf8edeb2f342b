// Colour-model conversion through sixteen direct converters.
#include "imaging/Convert.h"

#include <cstdlib>
#include <cstring>

#include "imaging/Alpha.h"
#include "imaging/Lookup.h"
#include "imaging/PixelRows.h"
#include "imaging/Quantize.h"

using namespace PixelRows;

namespace {

// The old raster and palette, kept while the pixmap is reconfigured.
struct Saved {
  uint8_t* raster = nullptr;
  TINT palette[256];
  int width = 0, height = 0, stride = 0, depth = 0;
  ~Saved() { std::free(raster); }

  bool Take(const PXMP& p, bool withPalette) {
    raster = static_cast<uint8_t*>(std::malloc(size_t(p.rasterSize)));
    if (!raster) return false;
    std::memcpy(raster, p.raster, size_t(p.rasterSize));
    width = p.width;
    height = p.height;
    stride = p.stride;
    depth = p.depth;
    std::memset(palette, 0, sizeof palette);
    if (withPalette && p.palette) {
      long n = p.colours < p.paletteSize / 4 ? p.colours : long(p.paletteSize / 4);
      if (n > 256) n = 256;
      if (n > 0) std::memcpy(palette, p.palette, size_t(n) * 4);
    }
    return true;
  }
  const uint8_t* Row(int y) const { return raster + long(y) * stride; }
};

bool Is(const PXMP& p, uint8_t model, bool palette = false) {
  return p.valid && p.model == model && (!palette || p.palette);
}

// Converts a 1- or 4-bit pixmap to the next depth, indices unchanged.
int Widen(PXMP& p, uint8_t from, int depth) {
  if (!Is(p, from, true)) return 0;
  Saved s;
  if (!s.Take(p, true)) return 0;
  uint8_t opaque = p.opaque;
  int n = p.colours;
  if (!p.Configure(p.width, p.height, depth, -1, PXMP::KeepFlags)) return 0;
  for (int y = 0; y < p.height; y++) {
    const uint8_t* in = s.Row(y);
    uint8_t* out = p.Row(y);
    if (depth == 4) std::memset(out, 0, size_t(p.stride));
    for (int x = 0; x < p.width; x++) SetIndex(out, x, depth, IndexAt(in, x, s.depth));
  }
  if (p.palette) std::memcpy(p.palette, s.palette, size_t(n < p.paletteSize / 4 ? n : p.paletteSize / 4) * 4);
  p.opaque = opaque;
  return 1;
}

// The step shared by the converters that write a whole new raster: the
// pixmap is reconfigured at the new depth (filled with the byte fill first
// unless it is -1) and f writes each new pixel from the saved row.
template<class F> int Redraw(PXMP& p, const Saved& s, int depth, F f, int fill = -1,
                             unsigned flags = PXMP::KeepFlags) {
  if (!p.Configure(p.width, p.height, depth, 0, flags)) return 0;
  if (fill >= 0) p.Fill(fill);
  const int outBytes = depth / 8;
  for (int y = 0; y < p.height; y++) {
    const uint8_t* in = s.Row(y);
    uint8_t* out = p.Row(y);
    for (int x = 0; x < p.width; x++, out += outBytes) f(in, x, out);
  }
  return 1;
}

TINT Matte(uint32_t m) {
  TINT t;
  t.SetColor(int(m >> 16) & 255, int(m >> 8) & 255, int(m) & 255);
  return t;
}

// Flattens a FullTint pixmap onto its matte colour when it is not opaque.
void FlattenOnMatte(PXMP& p) {
  if (!p.opaque) SaturateAlpha(p, int(p.matte & 0xFFFFFF), 0);
}

}  // namespace

int Indexed1ToIndexed4(PXMP& p) { return Widen(p, Indexed1, 4); }
int Indexed4ToIndexed8(PXMP& p) { return Widen(p, Indexed4, 8); }

int GrayscaleToIndexed8(PXMP& p) {
  if (!Is(p, Grayscale)) return 0;
  if (!p.Configure(p.width, p.height, 8, 256, PXMP::KeepFlags)) return 0;
  for (int i = 0; i < 256; i++) p.palette[i].SetColor(i, i, i);
  p.opaque = 1;
  return 1;
}

int AlphacityToIndexed8(PXMP& p) {
  if (!Is(p, Alphacity)) return 0;
  TINT ink = Matte(p.matte);
  p.matte = 0xFFFFFF;
  if (!p.Configure(p.width, p.height, 8, 256, PXMP::KeepFlags)) return 0;
  for (int i = 0; i < 256; i++) {
    p.palette[i] = ink;
    p.palette[i].alpha = uint8_t(i);
  }
  p.opaque = 0;
  return 1;
}

int Indexed8ToGrayscale(PXMP& p) {
  Saved s;
  if (!Is(p, Indexed8, true) || !s.Take(p, true)) return 0;
  uint8_t opaque = p.opaque;
  if (!Redraw(p, s, 8, [&](const uint8_t* in, int x, uint8_t* out) {
        const TINT& e = s.palette[in[x]];
        *out = Luminance(e.red, e.green, e.blue);
      }))
    return 0;
  p.opaque = opaque;
  return 1;
}

int RgbColorToGrayscale(PXMP& p) {
  Saved s;
  if (!Is(p, RgbColor) || !s.Take(p, false)) return 0;
  return Redraw(p, s, 8, [](const uint8_t* in, int x, uint8_t* out) {
    const uint8_t* q = in + x * 3;
    *out = Luminance(q[0], q[1], q[2]);
  });
}

int FullTintToGrayscale(PXMP& p) {
  if (!Is(p, FullTint)) return 0;
  FlattenOnMatte(p);
  Saved s;
  if (!s.Take(p, false)) return 0;
  return Redraw(p, s, 8, [](const uint8_t* in, int x, uint8_t* out) {
    const uint8_t* q = in + x * 4;
    *out = Luminance(q[1], q[2], q[3]);
  });
}

int Indexed1ToAlphacity(PXMP& p) {
  Saved s;
  if (!Is(p, Indexed1) || !s.Take(p, false)) return 0;
  return Redraw(
      p, s, 8, [](const uint8_t* in, int x, uint8_t* out) { *out = IndexAt(in, x, 1) ? 255 : 0; }, -1, 5);
}

int Indexed8ToRgbColor(PXMP& p) {
  Saved s;
  if (!Is(p, Indexed8, true) || !s.Take(p, true)) return 0;
  return Redraw(p, s, 24, [&](const uint8_t* in, int x, uint8_t* out) {
    const TINT& e = s.palette[in[x]];
    out[0] = e.red;
    out[1] = e.green;
    out[2] = e.blue;
  });
}

int GrayscaleToRgbColor(PXMP& p) {
  Saved s;
  if (!Is(p, Grayscale) || !s.Take(p, false)) return 0;
  return Redraw(p, s, 24, [](const uint8_t* in, int x, uint8_t* out) { out[0] = out[1] = out[2] = in[x]; });
}

namespace {

// The colour of a mask pixel: the ink at coverage a over white.
TINT InkOverWhite(TINT ink, unsigned a) {
  const unsigned white = ByteScale(255, 255 - a);
  TINT c;
  c.SetColor(int(white + ByteScale(ink.red, a)), int(white + ByteScale(ink.green, a)),
             int(white + ByteScale(ink.blue, a)));
  return c;
}

}  // namespace

int AlphacityToRgbColor(PXMP& p) {
  if (!Is(p, Alphacity)) return 0;
  TINT ink = Matte(p.matte);
  Saved s;
  if (!s.Take(p, false)) return 0;
  p.matte = 0xFFFFFF;
  return Redraw(p, s, 24, [&](const uint8_t* in, int x, uint8_t* out) {
    const TINT c = InkOverWhite(ink, in[x]);
    out[0] = c.red;
    out[1] = c.green;
    out[2] = c.blue;
  });
}

// Only a mask marked opaque has a grey picture (a transparent one is
// refused, unchanged): each pixel becomes the luminance of its colour, the
// ink at its coverage over white. The bytes are mapped in place.
int AlphacityToGrayscale(PXMP& p) {
  if (!Is(p, Alphacity) || !p.opaque) return 0;
  const TINT ink = Matte(p.matte);
  uint8_t grey[256];
  for (unsigned a = 0; a < 256; a++) {
    const TINT c = InkOverWhite(ink, a);
    grey[a] = Luminance(c.red, c.green, c.blue);
  }
  p.matte = 0xFFFFFF;
  if (!p.Configure(p.width, p.height, 8, 0, p.flags & ~1u)) return 0;
  for (int y = 0; y < p.height; y++) {
    uint8_t* row = p.Row(y);
    for (int x = 0; x < p.width; x++) row[x] = grey[row[x]];
  }
  p.opaque = 1;
  return 1;
}

int FullTintToRgbColor(PXMP& p) {
  if (!Is(p, FullTint)) return 0;
  FlattenOnMatte(p);
  Saved s;
  if (!s.Take(p, false)) return 0;
  return Redraw(p, s, 24, [](const uint8_t* in, int x, uint8_t* out) { std::memcpy(out, in + x * 4 + 1, 3); });
}

int Indexed8ToFullTint(PXMP& p) {
  Saved s;
  if (!Is(p, Indexed8, true) || !s.Take(p, true)) return 0;
  uint8_t opaque = p.opaque;
  if (!Redraw(p, s, 32, [&](const uint8_t* in, int x, uint8_t* out) { std::memcpy(out, &s.palette[in[x]], 4); }))
    return 0;
  p.opaque = opaque;
  return 1;
}

int GrayscaleToFullTint(PXMP& p) {
  Saved s;
  if (!Is(p, Grayscale) || !s.Take(p, false)) return 0;
  if (!Redraw(
          p, s, 32,
          [](const uint8_t* in, int x, uint8_t* out) {
            out[0] = 255;
            out[1] = out[2] = out[3] = in[x];
          },
          255))
    return 0;
  p.opaque = 1;
  return 1;
}

int AlphacityToFullTint(PXMP& p) {
  if (!Is(p, Alphacity)) return 0;
  TINT ink = Matte(p.matte);
  Saved s;
  if (!s.Take(p, false)) return 0;
  p.matte = 0xFFFFFF;
  if (!Redraw(p, s, 32, [&](const uint8_t* in, int x, uint8_t* out) {
        TINT t = ink;
        t.alpha = in[x];
        std::memcpy(out, &t, 4);
      }))
    return 0;
  p.opaque = 0;
  return 1;
}

int RgbColorToFullTint(PXMP& p) {
  Saved s;
  if (!Is(p, RgbColor) || !s.Take(p, false)) return 0;
  if (!Redraw(
          p, s, 32,
          [](const uint8_t* in, int x, uint8_t* out) {
            out[0] = 255;
            std::memcpy(out + 1, in + x * 3, 3);
          },
          255))
    return 0;
  p.opaque = 1;
  return 1;
}

int PXMP::ConvertModel(unsigned target) {
  if (!valid || target < Indexed1 || target > FullTint) return 0;
  unsigned from = model;
  if (from == target) return 1;
  auto quantise = [&](int n) { return QuantizeColors(*this, n, nullptr, nullptr, 0); };
  // Widening chains for the palette sources.
  auto to8 = [&]() {
    if (model == Indexed1) Indexed1ToIndexed4(*this);
    if (model == Indexed4) return Indexed4ToIndexed8(*this);
    return int(model == Indexed8);
  };
  switch (target) {
    case Indexed1: return quantise(2);
    case Indexed4: return from == Indexed1 ? Indexed1ToIndexed4(*this) : quantise(16);
    case Indexed8:
      if (from == Indexed1 || from == Indexed4) return to8();
      if (from == Grayscale) return GrayscaleToIndexed8(*this);
      if (from == Alphacity) return AlphacityToIndexed8(*this);
      return quantise(256);
    case Grayscale:
      if (from <= Indexed8) return to8() ? Indexed8ToGrayscale(*this) : 0;
      if (from == RgbColor) return RgbColorToGrayscale(*this);
      if (from == FullTint) return FullTintToGrayscale(*this);
      if (from == Alphacity) return AlphacityToGrayscale(*this);
      return 0;
    case Alphacity: return from == Indexed1 ? Indexed1ToAlphacity(*this) : 0;
    case RgbColor:
      if (from <= Indexed8) return to8() ? Indexed8ToRgbColor(*this) : 0;
      if (from == Grayscale) return GrayscaleToRgbColor(*this);
      if (from == Alphacity) return AlphacityToRgbColor(*this);
      return FullTintToRgbColor(*this);
    default:
      if (from <= Indexed8) return to8() ? Indexed8ToFullTint(*this) : 0;
      if (from == Grayscale) return GrayscaleToFullTint(*this);
      if (from == Alphacity) return AlphacityToFullTint(*this);
      return RgbColorToFullTint(*this);
  }
}
