// Pixmaps and fonts for the vector painting tests.
#pragma once
#include <cstdint>

#include "agg_svg_builder.h"
#include "imaging/Pixmap.h"

// A cleared 32-bit pixmap (bytes A, R, G, B).
inline bool MakeCanvas(PXMP& p, int w, int h) {
  if (!p.Configure(w, h, 32, -1, 0x80000000u)) return false;
  p.Clear();
  return true;
}

struct Argb {
  int a, r, g, b;
};

inline Argb PixelAt(const PXMP& p, int x, int y) {
  const uint8_t* q = p.Row(y) + x * 4;
  return {q[0], q[1], q[2], q[3]};
}

inline void SetPixel(PXMP& p, int x, int y, Argb c) {
  uint8_t* q = p.Row(y) + x * 4;
  q[0] = uint8_t(c.a);
  q[1] = uint8_t(c.r);
  q[2] = uint8_t(c.g);
  q[3] = uint8_t(c.b);
}

// DejaVu Sans from the Debian font package, whatever family is asked for.
inline int TestFontFinder(const char16_t*, unsigned, TEXT<char>& path, unsigned& style) {
  path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  style = 0x1014;
  return 1;
}

// A figure of the given paint on a fresh builder figure.
inline void FillRect(agg::svg::builder& b, double x1, double y1, double x2, double y2, agg::rgba8 colour) {
  b.begin_figure();
  b.cur_attr().fill_kind = agg::svg::paint_color;
  b.cur_attr().fill_color = colour;
  b.rectangle(x1, y1, x2, y2);
  b.end_figure();
}
