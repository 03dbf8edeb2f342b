// PRMT::RenderEllipse: the midpoint ellipse, as coverage or brush stamps,
// optionally filled.
#include "imaging/Lookup.h"
#include "imaging/Primitives.h"

namespace {

// Zero counts as positive, so a circle dragged straight along one axis still grows to the right or
// downwards on the other.
inline int Sign(int d) { return d < 0 ? -1 : 1; }
inline int Abs(int d) { return d < 0 ? -d : d; }

// Fills pixels x0..x1 (inclusive) of row y with the fill value.
void FillRow(PXMP& mask, int y, int x0, int x1, int fill) {
  if (y < 0 || y >= mask.height) return;
  if (x0 < 0) x0 = 0;
  if (x1 > mask.width - 1) x1 = mask.width - 1;
  uint8_t* p = mask.Row(y) + 4L * x0;
  for (int x = x0; x <= x1; x++, p += 4) {
    if (fill == FillCoverage) {
      p[0] = 255;
    } else if (p[0] <= 126) {
      // Pixels whose coverage is already 127 or more keep their colour, so an outline at 255
      // survives the fill, while the faint 50 of the side passes lies in the range that is
      // replaced.
      p[0] = 255, p[1] = uint8_t(fill >> 16), p[2] = uint8_t(fill >> 8), p[3] = uint8_t(fill);
    }
  }
}

// ORs the intensity into byte 0 of pixels x0..x1 of row y.
void MarkRow(PXMP& mask, int y, int x0, int x1, int intensity) {
  if (y < 0 || y >= mask.height) return;
  if (x0 < 0) x0 = 0;
  if (x1 > mask.width - 1) x1 = mask.width - 1;
  for (int x = x0; x <= x1; x++) mask.Row(y)[4L * x] |= uint8_t(intensity);
}

}  // namespace

int PRMT::RenderEllipse(PAIR a, PAIR b, int circle, int mode, int dash, int fill, PXMP& brush, PXMP& mask,
                        AREA& dirty) {
  if (circle) {
    // The longer extent wins and a stays fixed: a = (10,10), b = (30,5) gives s = 20 and moves b
    // to (30,-10).
    int ax = Abs(b.x - a.x), ay = Abs(b.y - a.y), s = ax > ay ? ax : ay;
    b = PAIR(a.x + Sign(b.x - a.x) * s, a.y + Sign(b.y - a.y) * s);
  }
  int x0 = a.x < b.x ? a.x : b.x, x1 = a.x < b.x ? b.x : a.x;
  int y0 = a.y < b.y ? a.y : b.y, y1 = a.y < b.y ? b.y : a.y;
  // Too thin for a curve. Past this test both half axes are at least 1, so the root below is not
  // taken of zero.
  if (x1 - x0 < 2 || y1 - y0 < 2)
    return RenderLine(PAIR(x0, y0), PAIR(x1, y1), mode, dash, brush, mask, dirty, nullptr);

  // Halving drops the odd pixel: x from 0 to 9 gives p = 4, centre 4 and a right edge at 8. The
  // terms are 64-bit because 2 * p2 * q reaches 2^31 at a radius of 1024.
  int64_t p = (int64_t(x1) - x0) / 2, q = (int64_t(y1) - y0) / 2;
  int cx = int(x0 + p), cy = int(y0 + q);
  int64_t p2 = p * p, q2 = q * q;
  // The x offset where the outline's slope reaches 45 degrees, about 7 for p = q = 10. Up to it
  // the trace steps in x, beyond it in y, so that no gaps open.
  int64_t s = int64_t(float(p2) / FastRoot(float(p2 + q2)) + 0.5f);
  // The four points of a step share one dash word; the counter starts at half a dash.
  int word0 = dash > 0 ? int((unsigned(dash) << 9 & ~0xFFu) | (dash > 63 ? 255u : 4u * unsigned(dash))) : 0;
  bool usable = mask.valid && mask.depth == 32;
  bool brushMode = mode & DrawBrush;
  bool filling = usable && (fill >= 0 || fill == FillCoverage);
  if (usable && fill >= 0) mask.tag = 1;

  if (usable && mode != DrawTraceOnly) {
    // With f(x,y) = q2*x*x + p2*y*y - p2*q2, d is the sum of f at the two candidate pixels (i+1,
    // j) and (i+1, j-1), and its sign picks the nearer. Shifting it by delta traces a curve about
    // half a pixel outside or inside: for p = q = 10 delta is 2000, giving radii near 10.5 and
    // 9.5.
    int64_t d0 = p2 + 2 * q2 - 2 * p2 * q, delta = 2 * (q2 * s + p2 * (p - s));
    for (int pass = (mode & DrawSides) ? 0 : 2; pass < 3; pass++) {
      int intensity = brushMode ? 0 : pass == 2 ? 255 : 50;
      int64_t d = pass == 0 ? d0 - delta : pass == 1 ? d0 + delta : d0;
      int word = word0;
      int64_t i = 0, j = q;
      while (j >= 0) {
        int l = int(cx - i), r = int(cx + i), t = int(cy - j), bo = int(cy + j);
        RenderPoint(l, t, word, intensity, brush, mask);
        RenderPoint(r, t, word, intensity, brush, mask);
        RenderPoint(l, bo, word, intensity, brush, mask);
        RenderPoint(r, bo, word, intensity, brush, mask);
        if (pass == 2 && filling) {
          FillRow(mask, t, l + 1, r - 1, fill);
          // At j = 0 both rows are the centre row, which needs one fill.
          if (bo != t) FillRow(mask, bo, l + 1, r - 1, fill);
        }
        if (i > s) {
          int64_t oj = j--;
          if (d < 0) d += 4 * q2 * (i++ + 1);
          d += 6 * p2 - 4 * p2 * oj;
        } else {
          int64_t oi = i++;
          if (d >= 0) d -= 4 * p2 * (j-- - 1);
          d += 6 * q2 + 4 * q2 * oi;
          // Leaving the flat part, d is rebased from a pair of pixels in the next column to a pair
          // in the next row, which the branch above expects.
          if (oi == s) d += -2 * p2 * j - 2 * q2 * (oi + 1);
        }
      }
      // A very flat ellipse runs out of rows before it reaches its tips. With p = 20 and q = 1 the
      // loop ends at i = 16, and the centre row is marked from 16 to 20 on both sides.
      if (pass == 2 && i < p && !brushMode) {
        MarkRow(mask, cy, x0 < 0 ? 0 : x0, int(cx - i), intensity);
        MarkRow(mask, cy, int(cx + i) < 0 ? 0 : int(cx + i), int(cx + p), intensity);
      }
    }
  }
  int m = 1, n = 1;
  if (brushMode) m = brush.width / 2, n = brush.height / 2;
  // The margin covers half the brush, or one pixel for the side passes. The right edge comes from
  // 2 * p, matching the halved axes.
  dirty.Include(x0 - m - 1, y0 - n - 1);
  dirty.Include(int(x0 + 2 * p + m + 1), int(cy + q + n + 1));
  return word0;
}
