// Integer points and rectangles, 16.16 fixed-point helpers and the
// whole-degree sine and cosine tables.
#pragma once
#include <cstdint>

// 16.16 fixed-point product and quotient, rounded to the nearest value
// (halves away from zero). A result that does not fit in 32 bits gives
// 0x7FFFFFFF or 0x80000000; FixDiv by 0 gives the one that matches a's sign.
int FixMul(int a, int b);
int FixDiv(int a, int b);

// Sine and cosine of the whole degrees 0..511 in 2.14 fixed point
// (16384 = 1.0). Filled once by InitGeometricTables (also run by a static
// initialiser, so they are ready before main). The cosines lie directly
// after the sines in one block of 1024 values.
extern int16_t FixedSinLut[1024];
extern int16_t* const FixedCosLut;
void InitGeometricTables();

struct PAIR {
  int x;
  int y;

  PAIR() : x(0), y(0) {}
  PAIR(int v) : x(v), y(v) {}
  PAIR(int x0, int y0) : x(x0), y(y0) {}

  PAIR& Set(int x0, int y0) { x = x0; y = y0; return *this; }
  PAIR& operator=(int v) { x = y = v; return *this; }
  bool operator==(const PAIR& o) const { return x == o.x && y == o.y; }
  bool operator!=(const PAIR& o) const { return x != o.x || y != o.y; }

  PAIR& Scale(int fx, int fy);    // FixMul per axis; a factor of 0 leaves its axis
  PAIR& Unscale(int fx, int fy);  // FixDiv per axis; a factor of 0 leaves its axis
  PAIR& Rotate(int degrees);      // about the origin, through the 2.14 tables
};

// Rectangle with exclusive right and bottom edges. All four edges 0 means
// no rectangle at all (IsEmpty), which is not the same as an invalid one.
struct AREA {
  int left;
  int top;
  int right;
  int bottom;

  AREA() : left(0), top(0), right(0), bottom(0) {}
  AREA(int v) : left(v), top(v), right(v), bottom(v) {}
  AREA(int w, int h) : left(0), top(0), right(w), bottom(h) {}
  AREA(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}

  AREA& operator=(int v) { left = top = right = bottom = v; return *this; }
  AREA& Copy(AREA a) { *this = a; return *this; }
  AREA& Clear() { left = top = right = bottom = 0; return *this; }
  AREA& SetSizes(int w, int h) { left = 0; top = 0; right = w; bottom = h; return *this; }
  AREA& SetSizes(int x, int y, int w, int h);

  int LayWidth() const;
  int LayHeight() const;
  int LayCenterX() const;
  int LayCenterY() const;

  bool IsValid() const { return left < right && top < bottom; }
  bool IsEmpty() const { return !left && !top && !right && !bottom; }
  bool operator==(const AREA& a) const {
    return left == a.left && top == a.top && right == a.right && bottom == a.bottom;
  }
  bool operator!=(const AREA& a) const { return !(*this == a); }

  bool Contains(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
  bool Contains(AREA a) const {
    return a.left >= left && a.top >= top && a.right <= right && a.bottom <= bottom;
  }
  bool Intersects(AREA a) const {
    return left < a.right && top < a.bottom && a.left < right && a.top < bottom;
  }

  AREA& Include(int x, int y);
  AREA& Include(AREA a);
  AREA& Include(AREA a, AREA b);
  AREA& Clip(AREA a);
  AREA& Extract(AREA cut, AREA& rest);
  AREA& Expand(int l, int t, int r, int b);
  AREA& Expand(int d) { return Expand(d, d, d, d); }
  AREA& Maximize() { left = top = -32768; right = bottom = 32767; return *this; }
  AREA& Transpose();
  AREA& Normalize();
  AREA& Reflect(int a, int b);
  AREA& Multiply(int fx, int fy);
  AREA& Scale(int fx, int fy);
  AREA& Unscale(int fx, int fy);
  AREA& Scale(AREA to, AREA from);
  AREA& Interpolate(AREA a, AREA b, int t);
  AREA& Proportionate(int ratio, unsigned flags);
  AREA& Rotate(double degrees, PAIR centre);
};
