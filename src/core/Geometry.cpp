// Points and rectangles. Intermediate results are computed in 64 bits and
// brought back to 32 bits by wrapping, so extreme coordinates never overflow.
#include "core/Geometry.h"
#include <cmath>

// Does point and rectangle arithmetic in 64 bits or in double and stores 32-bit results, either by
// cutting off the high bits (Wrap) or by clamping (Saturate, RoundAway). Factors are 16.16 fixed
// point, so 0x10000 is 1.0. PAIR::Rotate reads the shared sine and cosine tables, while
// AREA::Rotate computes in double without them. The editing methods change the object in place and
// return it for chaining; the rectangles they read come in by value, so an object may be passed to
// its own method.
int16_t FixedSinLut[1024];
int16_t* const FixedCosLut = FixedSinLut + 512;

namespace {

constexpr double kPi = 3.1415926535898;

// Keeps the low 32 bits, so 2147483648 becomes -2147483648.
inline int Wrap(long v) { return int(v); }

// Rounds half away from zero; values beyond the 32-bit range are clamped.
int RoundAway(double v) {
  // NaN is the one value unequal to itself; it gives 0, since converting it to int is undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return int(0x80000000u);
  // The cast drops the fraction, so the half is added away from zero: -2.5 becomes -3.0 and then
  // -3.
  return v >= 0 ? int(v + 0.5) : int(v - 0.5);
}

int Saturate(long v) {
  if (v > 0x7FFFFFFFL) return 0x7FFFFFFF;
  if (v < -0x80000000L) return int(0x80000000u);
  return int(v);
}

// Quotient n / d rounded half away from zero; d is not 0.
long DivRound(long n, long d) {
  // Magnitudes are taken in unsigned arithmetic because the most negative long has no positive
  // counterpart.
  unsigned long un = n < 0 ? 0UL - (unsigned long)n : (unsigned long)n;
  unsigned long ud = d < 0 ? 0UL - (unsigned long)d : (unsigned long)d;
  // Adding half the divisor rounds the quotient: -5 / 2 gives (5 + 1) / 2 = 3, and the sign makes
  // it -3.
  unsigned long q = (un + ud / 2) / ud;
  if (q > 0x7FFFFFFFFFFFFFFFUL) q = 0x7FFFFFFFFFFFFFFFUL;
  return (n < 0) != (d < 0) ? -(long)q : (long)q;
}

struct TablesAtStart {
  TablesAtStart() { InitGeometricTables(); }
} tablesAtStart;

}  // namespace

void InitGeometricTables() {
  for (int i = 0; i < 512; i++) {
    double angle = i * kPi / 180;
    FixedSinLut[i] = int16_t(RoundAway(std::sin(angle) * 16384));
    FixedCosLut[i] = int16_t(RoundAway(std::cos(angle) * 16384));
  }
}

int FixMul(int a, int b) {
  long p = long(a) * long(b);  // exact: at most 2^62 in magnitude
  // 1.5 times 2.0 is 0x18000 * 0x20000 = 0x300000000; dividing by 0x10000 gives 0x30000, which is
  // 3.0.
  return Saturate(DivRound(p, 0x10000));
}

int FixDiv(int a, int b) {
  if (!b) return a < 0 ? int(0x80000000u) : 0x7FFFFFFF;
  return Saturate(DivRound(long(a) * 0x10000, b));
}

// ---------------------------------------------------------------- PAIR

PAIR& PAIR::Scale(int fx, int fy) {
  if (fx) x = FixMul(x, fx);
  if (fy) y = FixMul(y, fy);
  return *this;
}

PAIR& PAIR::Unscale(int fx, int fy) {
  if (fx) x = FixDiv(x, fx);
  if (fy) y = FixDiv(y, fy);
  return *this;
}

PAIR& PAIR::Rotate(int degrees) {
  // The remainder keeps the sign of degrees, so -90 must be lifted to 270 before it can index the
  // tables.
  int d = degrees % 360;
  if (d < 0) d += 360;
  if (!d) return *this;
  // Covers a call from another file's static initialiser that runs before tablesAtStart; once
  // filled, this entry is 16384.
  if (!FixedCosLut[0]) InitGeometricTables();
  long c = FixedCosLut[d], s = FixedSinLut[d];
  // The old coordinates are kept because x is overwritten before y is computed. Adding 8192, half
  // of 16384, rounds each product: (10, 0) turned by 90 degrees gives (0, 10).
  long x0 = x, y0 = y;
  x = Wrap(((x0 * c + 8192) >> 14) - ((y0 * s + 8192) >> 14));
  y = Wrap(((x0 * s + 8192) >> 14) + ((y0 * c + 8192) >> 14));
  return *this;
}

// ---------------------------------------------------------------- AREA

AREA& AREA::SetSizes(int x, int y, int w, int h) {
  left = x;
  top = y;
  right = Wrap(long(x) + w);
  bottom = Wrap(long(y) + h);
  return *this;
}

int AREA::LayWidth() const { return Wrap(long(right) - left); }
int AREA::LayHeight() const { return Wrap(long(bottom) - top); }
// The division truncates toward zero, so edges -3 and 0 give -1.
int AREA::LayCenterX() const { return int((long(left) + right) / 2); }
int AREA::LayCenterY() const { return int((long(top) + bottom) / 2); }

// Each axis is treated on its own. An axis without extent starts afresh as one unit wide;
// otherwise the nearer edge moves just far enough. As right is exclusive, including x = 10 in
// 0..10 sets right to 11.
AREA& AREA::Include(int x, int y) {
  if (right <= left) {
    left = x;
    right = Wrap(long(x) + 1);
  } else if (x < left) {
    left = x;
  } else if (x >= right) {
    right = Wrap(long(x) + 1);
  }
  if (bottom <= top) {
    top = y;
    bottom = Wrap(long(y) + 1);
  } else if (y < top) {
    top = y;
  } else if (y >= bottom) {
    bottom = Wrap(long(y) + 1);
  }
  return *this;
}

AREA& AREA::Include(AREA a) {
  if (!a.IsValid()) return *this;
  if (right <= left) {
    left = a.left;
    right = a.right;
  } else {
    if (a.left < left) left = a.left;
    if (a.right > right) right = a.right;
  }
  if (bottom <= top) {
    top = a.top;
    bottom = a.bottom;
  } else {
    if (a.top < top) top = a.top;
    if (a.bottom > bottom) bottom = a.bottom;
  }
  return *this;
}

AREA& AREA::Include(AREA a, AREA b) {
  Include(a);
  return Include(b);
}

// An all-zero rectangle means no limit. Disjoint rectangles leave an invalid result rather than an
// empty one: 0..10 clipped to 20..30 has left 20 and right 10, so test it with IsValid.
AREA& AREA::Clip(AREA a) {
  if (a.IsEmpty()) return *this;
  if (a.left > left) left = a.left;
  if (a.top > top) top = a.top;
  if (a.right < right) right = a.right;
  if (a.bottom < bottom) bottom = a.bottom;
  return *this;
}

// Splits off one strip that lies outside cut and keeps it here; rest gets the remainder, which
// still holds the overlap. Calling it again on rest with the same cut yields the next strip, at
// most four in all, until rest is empty. For 0,0,10,10 and cut 2,3,5,6 the first strip is 0,0,2,10
// and rest is 2,0,10,10. rest must be a different object from this one.
AREA& AREA::Extract(AREA cut, AREA& rest) {
  if (!IsValid() || cut.IsEmpty()) {
    rest.Clear();
    return *this;
  }
  AREA inner(left > cut.left ? left : cut.left, top > cut.top ? top : cut.top,
             right < cut.right ? right : cut.right, bottom < cut.bottom ? bottom : cut.bottom);
  if (!inner.IsValid()) {
    rest.Clear();
    return *this;
  }
  rest = *this;
  if (left < inner.left) {
    right = inner.left;
    rest.left = inner.left;
  } else if (top < inner.top) {
    bottom = inner.top;
    rest.top = inner.top;
  } else if (right > inner.right) {
    left = inner.right;
    rest.right = inner.right;
  } else if (bottom > inner.bottom) {
    top = inner.bottom;
    rest.bottom = inner.bottom;
  } else {
    Clear();
  }
  // Once only the overlap remains there is nothing more to hand out, so rest is emptied to end the
  // sequence.
  if (rest == inner) rest.Clear();
  return *this;
}

AREA& AREA::Expand(int l, int t, int r, int b) {
  left = Wrap(long(left) - l);
  top = Wrap(long(top) - t);
  right = Wrap(long(right) + r);
  bottom = Wrap(long(bottom) + b);
  return *this;
}

AREA& AREA::Transpose() {
  int v = left;
  left = top;
  top = v;
  v = right;
  right = bottom;
  bottom = v;
  return *this;
}

AREA& AREA::Normalize() {
  if (right < left) {
    int v = left;
    left = right;
    right = v;
  }
  if (bottom < top) {
    int v = top;
    top = bottom;
    bottom = v;
  }
  return *this;
}

// Mirrors an axis by taking each edge from a or b; 0 leaves that axis alone. The edges trade
// places to stay in order: with a = 100, 10..30 becomes 70..90.
AREA& AREA::Reflect(int a, int b) {
  if (a) {
    int l = left;
    left = Wrap(long(a) - right);
    right = Wrap(long(a) - l);
  }
  if (b) {
    int t = top;
    top = Wrap(long(b) - bottom);
    bottom = Wrap(long(b) - t);
  }
  return *this;
}

// Unlike Scale, a factor of 0 collapses the axis to 0, and results are clamped instead of wrapped.
AREA& AREA::Multiply(int fx, int fy) {
  left = FixMul(left, fx);
  right = FixMul(right, fx);
  top = FixMul(top, fy);
  bottom = FixMul(bottom, fy);
  return *this;
}

namespace {

inline int ScaleEdge(int e, long f) {
  // The product needs 128 bits because Scale(to, from) can pass factors beyond 32 bits. Halves go
  // up, not away from zero: -1 times 0.5 gives 0 here but -1 in FixMul.
  __int128 p = (__int128)e * f + 0x8000;
  return int(long(p >> 16));
}

inline int UnscaleEdge(int e, int f) {
  long n = long(e) * 0x10000 + (f >> 1);
  return Wrap(n / f);
}

}  // namespace

AREA& AREA::Scale(int fx, int fy) {
  if (fx) {
    left = ScaleEdge(left, fx);
    right = ScaleEdge(right, fx);
  }
  if (fy) {
    top = ScaleEdge(top, fy);
    bottom = ScaleEdge(bottom, fy);
  }
  return *this;
}

AREA& AREA::Unscale(int fx, int fy) {
  if (fx) {
    left = UnscaleEdge(left, fx);
    right = UnscaleEdge(right, fx);
  }
  if (fy) {
    top = UnscaleEdge(top, fy);
    bottom = UnscaleEdge(bottom, fy);
  }
  return *this;
}

AREA& AREA::Scale(AREA to, AREA from) {
  int* edges[4] = {&left, &top, &right, &bottom};
  const int t[4] = {to.left, to.top, to.right, to.bottom};
  const int s[4] = {from.left, from.top, from.right, from.bottom};
  for (int i = 0; i < 4; i++) {
    if (!s[i] || s[i] == t[i]) continue;
    // Each edge gets its own factor. With from.right 200 and to.right 300 it is 98304, or 1.5, and
    // a right edge of 50 becomes 75. A factor of 0 leaves the edge as it is.
    long factor = (long(t[i]) * 0x10000 + (s[i] >> 1)) / s[i];
    if (factor) *edges[i] = ScaleEdge(*edges[i], factor);
  }
  return *this;
}

AREA& AREA::Interpolate(AREA a, AREA b, int t) {
  auto mix = [t](int ea, int eb) {
    // t = 0 gives a and 0x10000 gives b; halfway between 10 and 20 is 15.
    return Wrap(ea + (((long(eb) - ea) * t + 0x8000) >> 16));
  };
  left = mix(a.left, b.left);
  top = mix(a.top, b.top);
  right = mix(a.right, b.right);
  bottom = mix(a.bottom, b.bottom);
  return *this;
}

// Changes one side so that width / height becomes ratio, where 0 stands for a square. Flag 8
// forces the width and 4 the height. Otherwise the side that has to shrink is chosen, or with flag
// 2 the one that has to grow: 200x100 made square becomes 100x100, or 200x200 with flag 2.
AREA& AREA::Proportionate(int ratio, unsigned flags) {
  long w = long(right) - left, h = long(bottom) - top;
  long g = 0;
  if (h && h != w) g = (w * 0x10000 + (h >> 1)) / h;
  if (!g) g = 0x10000;
  long r = ratio ? ratio : 0x10000;
  if (r == g) return *this;
  bool width;
  if (flags & 8) width = true;
  else if (flags & 4) width = false;
  else if (!(flags & 2)) width = r < g;
  else width = r >= g;
  if (width) {
    int nw = Wrap((r * h + 0x8000) >> 16);
    // Flags 0x10 and 0x20 hold the right or bottom edge in place instead of the left or top.
    if (flags & 0x10) left = Wrap(long(right) - nw);
    else right = Wrap(long(left) + nw);
  } else {
    int nh = Wrap((w * 0x10000 + (r >> 1)) / r);
    if (flags & 0x20) top = Wrap(long(bottom) - nh);
    else bottom = Wrap(long(top) + nh);
  }
  return *this;
}

AREA& AREA::Rotate(double degrees, PAIR centre) {
  if (!std::isfinite(degrees)) degrees = 0;
  degrees = std::fmod(degrees, 360.0);
  if (degrees < 0) degrees += 360;
  // A tiny negative angle plus 360 can round to exactly 360.
  if (degrees >= 360) degrees -= 360;
  double theta = degrees * kPi / 180;
  double w2 = (double(right) - left) / 2, h2 = (double(bottom) - top) / 2;
  double cx = left + w2, cy = top + h2;
  double r = std::sqrt(w2 * w2 + h2 * h2);
  double a = std::atan2(h2, w2);
  // Opposite corners mirror each other, so two corners and absolute values give the half extents
  // of the enclosing box. 40x20 turned by 90 degrees has half extents 10 and 20.
  double hw = std::fmax(std::fabs(std::cos(a + theta) * r), std::fabs(std::cos(theta - a) * r));
  double hh = std::fmax(std::fabs(std::sin(a + theta) * r), std::fabs(std::sin(theta - a) * r));
  const int none = int(0x80000000u);
  // The smallest int in either coordinate selects the rectangle's own middle. The truncated
  // LayCenter values count as the middle too, so a box 0..5 turned about 2 keeps its true middle
  // of 2.5 on that axis.
  bool own = centre.x == none || centre.y == none ||
             (centre.x == LayCenterX() && centre.y == LayCenterY());
  if (!own) {
    double c = std::cos(theta), s = std::sin(theta);
    double dx = cx - centre.x, dy = cy - centre.y;
    cx = centre.x + c * dx - s * dy;
    cy = centre.y + s * dx + c * dy;
  }
  left = RoundAway(cx - hw);
  right = RoundAway(cx + hw);
  top = RoundAway(cy - hh);
  bottom = RoundAway(cy + hh);
  return *this;
}
