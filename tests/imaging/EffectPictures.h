// Small pictures and pixel access for the effect tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>

#include "imaging/Pixmap.h"

namespace pictures {

struct ARGB {
  int a, r, g, b;
  bool operator==(const ARGB& o) const { return a == o.a && r == o.r && g == o.g && b == o.b; }
};

// A FullTint picture whose pixel (x, y) is f(x, y); opaque byte as given.
inline bool Full(PXMP& p, int w, int h, const std::function<ARGB(int, int)>& f, bool opaque = false) {
  if (!p.Configure(w, h, 32, 0, 0)) return false;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      ARGB c = f(x, y);
      uint8_t* q = p.Row(y) + 4 * x;
      q[0] = uint8_t(c.a), q[1] = uint8_t(c.r), q[2] = uint8_t(c.g), q[3] = uint8_t(c.b);
    }
  p.opaque = opaque;
  return true;
}

inline bool Rgb(PXMP& p, int w, int h, const std::function<ARGB(int, int)>& f) {
  if (!p.Configure(w, h, 24, 0, 0)) return false;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      ARGB c = f(x, y);
      uint8_t* q = p.Row(y) + 3 * x;
      q[0] = uint8_t(c.r), q[1] = uint8_t(c.g), q[2] = uint8_t(c.b);
    }
  return true;
}

inline bool Gray(PXMP& p, int w, int h, const std::function<int(int, int)>& f) {
  if (!p.Configure(w, h, 8, 0, 0)) return false;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) p.Row(y)[x] = uint8_t(f(x, y));
  return true;
}

// Pixel of a FullTint, RgbColor (alpha 255) or one-byte (grey in r, g, b) pixmap.
inline ARGB At(const PXMP& p, int x, int y) {
  const uint8_t* q = p.Row(y);
  switch (p.depth) {
    case 32: q += 4 * x; return {q[0], q[1], q[2], q[3]};
    case 24: q += 3 * x; return {255, q[0], q[1], q[2]};
    default: return {255, q[x], q[x], q[x]};
  }
}

// Same size, depth and pixel bytes.
inline bool Same(const PXMP& a, const PXMP& b) {
  if (a.width != b.width || a.height != b.height || a.depth != b.depth) return false;
  long bytes = (long(a.width) * a.depth + 7) / 8;
  for (int y = 0; y < a.height; y++)
    if (std::memcmp(a.Row(y), b.Row(y), size_t(bytes))) return false;
  return true;
}

// A busy opaque test picture.
inline ARGB Busy(int x, int y) {
  return {255, (x * 37 + y * 11) & 255, (x * x + 3 * y * y) & 255, (x * 5 ^ y * 29) & 255};
}

}  // namespace pictures
