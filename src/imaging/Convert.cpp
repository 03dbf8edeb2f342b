// Colour-model conversion through sixteen direct converters. Each converter
// writes the new raster row by row with a row kernel below; the kernels work
// on whole 32-bit words where they can, so that the compiler vectorises them.
#include "imaging/Convert.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "imaging/Alpha.h"
#include "imaging/Lookup.h"
#include "imaging/PixelRows.h"
#include "imaging/Quantize.h"

using namespace PixelRows;

// The word kernels read a FullTint pixel as the word 0xBBGGRRAA.
static_assert(std::endian::native == std::endian::little);

namespace {

// The old raster and palette, kept while the pixmap is reconfigured. Take
// notes the palette and geometry; Hold then keeps the raster itself: the
// pixmap's own block when a raster of another size replaces it anyway (no
// copy, and it goes back when the reconfiguring fails), else a copy.
struct Saved {
  uint8_t* raster = nullptr;
  TINT palette[256];
  int width = 0, height = 0, stride = 0, depth = 0;
  int64_t size = 0;
  bool adopted = false;
  ~Saved() { std::free(raster); }

  bool Take(const PXMP& p, bool withPalette) {
    width = p.width;
    height = p.height;
    stride = p.stride;
    depth = p.depth;
    size = p.rasterSize;
    std::memset(palette, 0, sizeof palette);
    if (withPalette && p.palette) {
      long n = p.colours < p.paletteSize / 4 ? p.colours : long(p.paletteSize / 4);
      if (n > 256) n = 256;
      if (n > 0) std::memcpy(palette, p.palette, size_t(n) * 4);
    }
    return p.raster != nullptr;
  }
  bool Hold(PXMP& p, int newDepth) {
    const int64_t newSize = int64_t(((long(p.width) * newDepth + 31) >> 3) & ~3L) * p.height;
    if (newSize != size) {
      raster = p.raster;
      adopted = true;
      p.raster = nullptr;
      p.rasterSize = 0;
      return true;
    }
    raster = static_cast<uint8_t*>(std::malloc(size_t(size)));
    if (!raster) return false;
    if (size >= HugeRasterBytes) AdviseHugePages(raster, size_t(size));
    std::memcpy(raster, p.raster, size_t(size));
    return true;
  }
  void GiveBack(PXMP& p) {
    if (!adopted || p.raster) return;
    p.raster = raster;
    p.rasterSize = size;
    raster = nullptr;
  }
  const uint8_t* Row(int y) const { return raster + long(y) * stride; }
};

bool Is(const PXMP& p, uint8_t model, bool palette = false) {
  return p.valid && p.model == model && (!palette || p.palette);
}

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// ---- Row kernels: n pixels from in to out ----

// 0xRRGGBB-ordered triples (byte 0 red) to opaque FullTint words.
void RgbToFull(const uint8_t* in, uint8_t* out, int n) {
  int x = 0;
  for (; x + 4 <= n; x += 4, in += 12, out += 16) {
    const uint32_t a = Load32(in), b = Load32(in + 4), c = Load32(in + 8);
    Store32(out, 0xFF | a << 8);
    Store32(out + 4, 0xFF | (a >> 24) << 8 | b << 16);
    Store32(out + 8, 0xFF | ((b >> 8) & 0xFFFF00) | c << 24);
    Store32(out + 12, 0xFF | (c & 0xFFFFFF00));
  }
  for (; x < n; x++, in += 3, out += 4) {
    out[0] = 255;
    out[1] = in[0];
    out[2] = in[1];
    out[3] = in[2];
  }
}

// FullTint words to their colour triples.
void FullToRgb(const uint8_t* in, uint8_t* out, int n) {
  int x = 0;
  for (; x + 4 <= n; x += 4, in += 16, out += 12) {
    const uint32_t a = Load32(in), b = Load32(in + 4), c = Load32(in + 8), d = Load32(in + 12);
    Store32(out, a >> 8 | (b & 0xFF00) << 16);
    Store32(out + 4, b >> 16 | (c & 0xFFFF00) << 8);
    Store32(out + 8, c >> 24 | (d & 0xFFFFFF00));
  }
  for (; x < n; x++, in += 4, out += 3) {
    out[0] = in[1];
    out[1] = in[2];
    out[2] = in[3];
  }
}

// Grey bytes to grey triples.
void GreyToRgb(const uint8_t* in, uint8_t* out, int n) {
  int x = 0;
  for (; x + 4 <= n; x += 4, in += 4, out += 12) {
    const uint32_t g0 = in[0], g1 = in[1], g2 = in[2], g3 = in[3];
    Store32(out, g0 * 0x010101u | g1 << 24);
    Store32(out + 4, g1 * 0x0101u | g2 * 0x01010000u);
    Store32(out + 8, g2 | g3 * 0x01010100u);
  }
  for (; x < n; x++, in++, out += 3) out[0] = out[1] = out[2] = in[0];
}

// Grey bytes to opaque grey FullTint words.
void GreyToFull(const uint8_t* in, uint8_t* out, int n) {
  for (int x = 0; x < n; x++) Store32(out + x * 4, 0xFFu | uint32_t(in[x]) * 0x01010100u);
}

// Index bytes to the FullTint words of a 256-entry table.
void TableToFull(const uint8_t* in, uint8_t* out, int n, const uint32_t* table) {
  for (int x = 0; x < n; x++) Store32(out + x * 4, table[in[x]]);
}

// Index bytes to the triples of a 256-entry table of words R | G << 8 | B << 16.
void TableToRgb(const uint8_t* in, uint8_t* out, int n, const uint32_t* table) {
  int x = 0;
  for (; x + 4 <= n; x += 4, in += 4, out += 12) {
    const uint32_t a = table[in[0]], b = table[in[1]], c = table[in[2]], d = table[in[3]];
    Store32(out, a | b << 24);
    Store32(out + 4, b >> 8 | c << 16);
    Store32(out + 8, c >> 16 | d << 8);
  }
  for (; x < n; x++, in++, out += 3) {
    const uint32_t v = table[in[0]];
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    out[2] = uint8_t(v >> 16);
  }
}

// Index bytes to the bytes of a 256-entry table.
void TableToByte(const uint8_t* in, uint8_t* out, int n, const uint8_t* table) {
  for (int x = 0; x < n; x++) out[x] = table[in[x]];
}

void RgbToGrey(const uint8_t* in, uint8_t* out, int n) {
  for (int x = 0; x < n; x++) out[x] = Luminance(in[x * 3], in[x * 3 + 1], in[x * 3 + 2]);
}

void FullToGrey(const uint8_t* in, uint8_t* out, int n) {
  for (int x = 0; x < n; x++) out[x] = Luminance(in[x * 4 + 1], in[x * 4 + 2], in[x * 4 + 3]);
}

// Bits, most significant first, to 255 (set) or 0.
void BitsToMask(const uint8_t* in, uint8_t* out, int n) {
  for (int x = 0; x < n; x++) out[x] = uint8_t(0 - ((in[x >> 3] >> (7 - (x & 7))) & 1));
}

// Bits to 4-bit indices of the same value; a last odd nibble is 0.
void BitsToNibbles(const uint8_t* in, uint8_t* out, int n) {
  for (int x = 0; x < n; x += 2) {
    unsigned hi = (in[x >> 3] >> (7 - (x & 7))) & 1;
    unsigned lo = x + 1 < n ? (in[(x + 1) >> 3] >> (6 - (x & 7))) & 1 : 0;
    out[x >> 1] = uint8_t(hi << 4 | lo);
  }
}

// 4-bit indices to index bytes.
void NibblesToBytes(const uint8_t* in, uint8_t* out, int n) {
  int x = 0;
  for (; x + 2 <= n; x += 2) {
    out[x] = in[x >> 1] >> 4;
    out[x + 1] = in[x >> 1] & 15;
  }
  if (x < n) out[x] = in[x >> 1] >> 4;
}

// The step shared by the converters that write a whole new raster: the
// pixmap is reconfigured at the new depth and row(in, out, width) writes each
// new row from the saved one; the padding after the pixels is zeroed.
template<class R> int Redraw(PXMP& p, Saved& s, int depth, R row, int colours = 0,
                             unsigned flags = PXMP::KeepFlags) {
  if (!s.Hold(p, depth)) return 0;
  if (!p.Configure(p.width, p.height, depth, colours, flags)) {
    s.GiveBack(p);
    return 0;
  }
  const long used = RowBytes(p.width, depth);
  for (int y = 0; y < p.height; y++) {
    uint8_t* out = p.Row(y);
    row(s.Row(y), out, p.width);
    if (p.stride > used) std::memset(out + used, 0, size_t(p.stride - used));
  }
  return 1;
}

// Converts a 1- or 4-bit pixmap to the next depth, indices unchanged.
int Widen(PXMP& p, uint8_t from, int depth) {
  if (!Is(p, from, true)) return 0;
  Saved s;
  if (!s.Take(p, true)) return 0;
  uint8_t opaque = p.opaque;
  int n = p.colours;
  if (!Redraw(p, s, depth, depth == 4 ? BitsToNibbles : NibblesToBytes, -1)) return 0;
  if (p.palette) std::memcpy(p.palette, s.palette, size_t(n < p.paletteSize / 4 ? n : p.paletteSize / 4) * 4);
  p.opaque = opaque;
  return 1;
}

TINT Matte(uint32_t m) {
  TINT t;
  t.SetColor(int(m >> 16) & 255, int(m >> 8) & 255, int(m) & 255);
  return t;
}

// Word R | G << 8 | B << 16 of a colour, the triple order of RgbColor.
uint32_t Triple(const TINT& c) { return uint32_t(c.red) | uint32_t(c.green) << 8 | uint32_t(c.blue) << 16; }

uint32_t Word(const TINT& c) {
  uint32_t v;
  std::memcpy(&v, &c, 4);
  return v;
}

// Flattens a FullTint pixmap onto its matte colour when it is not opaque.
void FlattenOnMatte(PXMP& p) {
  if (!p.opaque) SaturateAlpha(p, int(p.matte & 0xFFFFFF), 0);
}

// What a FullTint raster filled with 255 and then fully overwritten leaves.
void MarkFilledOpaque(PXMP& p) {
  p.state = StateColour;
  p.opaque = 1;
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
  uint8_t grey[256];
  for (int i = 0; i < 256; i++) grey[i] = Luminance(s.palette[i].red, s.palette[i].green, s.palette[i].blue);
  if (!Redraw(p, s, 8, [&](const uint8_t* in, uint8_t* out, int n) { TableToByte(in, out, n, grey); })) return 0;
  p.opaque = opaque;
  return 1;
}

int RgbColorToGrayscale(PXMP& p) {
  Saved s;
  if (!Is(p, RgbColor) || !s.Take(p, false)) return 0;
  return Redraw(p, s, 8, RgbToGrey);
}

int FullTintToGrayscale(PXMP& p) {
  if (!Is(p, FullTint)) return 0;
  FlattenOnMatte(p);
  Saved s;
  if (!s.Take(p, false)) return 0;
  return Redraw(p, s, 8, FullToGrey);
}

int Indexed1ToAlphacity(PXMP& p) {
  Saved s;
  if (!Is(p, Indexed1) || !s.Take(p, false)) return 0;
  return Redraw(p, s, 8, BitsToMask, 0, 5);
}

int Indexed8ToRgbColor(PXMP& p) {
  Saved s;
  if (!Is(p, Indexed8, true) || !s.Take(p, true)) return 0;
  uint32_t table[256];
  for (int i = 0; i < 256; i++) table[i] = Triple(s.palette[i]);
  return Redraw(p, s, 24, [&](const uint8_t* in, uint8_t* out, int n) { TableToRgb(in, out, n, table); });
}

int GrayscaleToRgbColor(PXMP& p) {
  Saved s;
  if (!Is(p, Grayscale) || !s.Take(p, false)) return 0;
  return Redraw(p, s, 24, GreyToRgb);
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
  uint32_t table[256];
  for (unsigned a = 0; a < 256; a++) table[a] = Triple(InkOverWhite(ink, a));
  p.matte = 0xFFFFFF;
  return Redraw(p, s, 24, [&](const uint8_t* in, uint8_t* out, int n) { TableToRgb(in, out, n, table); });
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
  for (int y = 0; y < p.height; y++) TableToByte(p.Row(y), p.Row(y), p.width, grey);
  p.opaque = 1;
  return 1;
}

int FullTintToRgbColor(PXMP& p) {
  if (!Is(p, FullTint)) return 0;
  FlattenOnMatte(p);
  Saved s;
  if (!s.Take(p, false)) return 0;
  return Redraw(p, s, 24, FullToRgb);
}

int Indexed8ToFullTint(PXMP& p) {
  Saved s;
  if (!Is(p, Indexed8, true) || !s.Take(p, true)) return 0;
  uint8_t opaque = p.opaque;
  uint32_t table[256];
  for (int i = 0; i < 256; i++) table[i] = Word(s.palette[i]);
  if (!Redraw(p, s, 32, [&](const uint8_t* in, uint8_t* out, int n) { TableToFull(in, out, n, table); }))
    return 0;
  p.opaque = opaque;
  return 1;
}

int GrayscaleToFullTint(PXMP& p) {
  Saved s;
  if (!Is(p, Grayscale) || !s.Take(p, false)) return 0;
  if (!Redraw(p, s, 32, GreyToFull)) return 0;
  MarkFilledOpaque(p);
  return 1;
}

int AlphacityToFullTint(PXMP& p) {
  if (!Is(p, Alphacity)) return 0;
  TINT ink = Matte(p.matte);
  Saved s;
  if (!s.Take(p, false)) return 0;
  uint32_t table[256];
  for (unsigned a = 0; a < 256; a++) {
    ink.alpha = uint8_t(a);
    table[a] = Word(ink);
  }
  p.matte = 0xFFFFFF;
  if (!Redraw(p, s, 32, [&](const uint8_t* in, uint8_t* out, int n) { TableToFull(in, out, n, table); }))
    return 0;
  p.opaque = 0;
  return 1;
}

int RgbColorToFullTint(PXMP& p) {
  Saved s;
  if (!Is(p, RgbColor) || !s.Take(p, false)) return 0;
  if (!Redraw(p, s, 32, RgbToFull)) return 0;
  MarkFilledOpaque(p);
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
