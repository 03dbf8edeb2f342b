/*
 * Pins down integer geometry: the sine and cosine tables, fixed-point multiplication and division,
 * the point type PAIR and the rectangle type AREA. Factors and ratios are 16.16 numbers, with
 * 0x10000 as one. Right and bottom edges lie outside the rectangle, and an empty AREA is a
 * different state from an invalid one, which has edges but no width or height. Same compares an
 * AREA with four expected edges and prints both when they differ.
 */
#include "core/Geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace {

::testing::AssertionResult Same(const AREA& got, int l, int t, int r, int b) {
  if (got == AREA(l, t, r, b)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.left << ", " << got.top << ", "
                                       << got.right << ", " << got.bottom << "), want (" << l
                                       << ", " << t << ", " << r << ", " << b << ")";
}

TEST(GeometryTest, TablesFollowTheFormula) {
  // The tables go on past a full turn, so an index such as 450 can be used without reducing it
  // first and equals 90.
  for (int i : {0, 1, 30, 45, 89, 90, 135, 180, 181, 270, 300, 359, 360, 450, 511}) {
    double a = i * 3.1415926535898 / 180;
    double s = std::sin(a) * 16384, c = std::cos(a) * 16384;
    // int() cuts towards zero, so the half has to follow the sign: sin 181 gives about -285.94,
    // then -286.44, then -286. Adding 0.5 would give -285.
    int ws = int(s < 0 ? s - 0.5 : s + 0.5), wc = int(c < 0 ? c - 0.5 : c + 0.5);
    EXPECT_EQ(FixedSinLut[i], ws) << "sin " << i;
    EXPECT_EQ(FixedCosLut[i], wc) << "cos " << i;
  }
  EXPECT_EQ(FixedCosLut[0], 16384);
  EXPECT_EQ(FixedSinLut[90], 16384);
  EXPECT_EQ(FixedSinLut[30], 8192);
  EXPECT_EQ(FixedCosLut[180], -16384);
  EXPECT_EQ(FixedSinLut[270], -16384);
  // Filling again changes nothing.
  short before = FixedSinLut[123];
  InitGeometricTables();
  EXPECT_EQ(FixedSinLut[123], before);
}

TEST(GeometryTest, FixedPointArithmetic) {
  EXPECT_EQ(FixMul(3, 0x8000), 2);    // 1.5 rounds away from zero
  EXPECT_EQ(FixMul(-3, 0x8000), -2);
  EXPECT_EQ(FixMul(100, 0x10000), 100);
  EXPECT_EQ(FixMul(0x20000, 0x30000), 0x60000);
  // Results out of range stop at the limits; a wrapped value would turn a huge size into a
  // negative one.
  EXPECT_EQ(FixMul(INT_MAX, 0x20000), INT_MAX);  // saturates
  EXPECT_EQ(FixMul(INT_MAX, -0x20000), INT_MIN);
  EXPECT_EQ(FixDiv(100, 0x20000), 50);
  EXPECT_EQ(FixDiv(3, 0x20000), 2);
  EXPECT_EQ(FixDiv(-3, 0x20000), -2);
  // The quotient is a * 65536 / b, here 65536 / 3 = 21845.33, cut to 0x5555.
  EXPECT_EQ(FixDiv(0x10000, 0x30000), 0x5555);
  // 2^20 * 2^16 = 2^36 does not fit an int.
  EXPECT_EQ(FixDiv(1 << 20, 1), INT_MAX);
  EXPECT_EQ(FixDiv(-(1 << 20), 1), INT_MIN);
  // Division by zero gives the limit with the sign of the dividend instead of a trap.
  EXPECT_EQ(FixDiv(5, 0), INT_MAX);
  EXPECT_EQ(FixDiv(-5, 0), INT_MIN);
  EXPECT_EQ(FixDiv(INT_MIN, -1), INT_MAX);
}

TEST(GeometryTest, PairScaleAndRotate) {
  PAIR p(10, 20);
  // A factor of 0 leaves that coordinate alone; it does not multiply by zero.
  p.Scale(0x8000, 0);
  EXPECT_EQ(p, PAIR(5, 20));
  p.Unscale(0, 0x40000);
  EXPECT_EQ(p, PAIR(5, 5));
  EXPECT_NE(PAIR(1, 2), PAIR(1, 3));
  p = 7;
  EXPECT_EQ(p, PAIR(7, 7));

  struct Case { int x, y, deg, wx, wy; };
  // Positive angles turn the x axis towards the y axis, and whole turns drop out, so -90 equals
  // 270. Results are rounded: at 30 degrees 100 gives 86.6 and 50, hence 87 and 50.
  const Case cases[] = {
      {100, 0, 90, 0, 100},  {100, 0, -90, 0, -100}, {100, 0, 270, 0, -100},
      {100, 0, 180, -100, 0}, {100, 0, 0, 100, 0},   {100, 0, 720, 100, 0},
      {0, 100, 90, -100, 0},  {100, 0, 30, 87, 50},  {-7, 3, 360, -7, 3},
  };
  for (const Case& c : cases) {
    PAIR q(c.x, c.y);
    q.Rotate(c.deg);
    EXPECT_EQ(q, PAIR(c.wx, c.wy)) << c.x << "," << c.y << " by " << c.deg;
  }
  // INT_MIN has no positive counterpart, so neither the angle nor the coordinate can simply be
  // negated.
  PAIR huge(INT_MAX, INT_MIN);
  huge.Rotate(INT_MIN);  // no overflow trap for extreme input
}

TEST(GeometryTest, EmptyAndValid) {
  EXPECT_TRUE(AREA().IsEmpty());
  EXPECT_FALSE(AREA().IsValid());
  EXPECT_FALSE(AREA(5, 5, 5, 9).IsEmpty());   // invalid but still a rectangle
  EXPECT_FALSE(AREA(5, 5, 5, 9).IsValid());
  EXPECT_TRUE(AREA(3, 4).IsValid());
  EXPECT_TRUE(Same(AREA(3, 4), 0, 0, 3, 4));
  EXPECT_TRUE(Same(AREA(-2), -2, -2, -2, -2));
  AREA a;
  a.SetSizes(10, 20, 5, 6);
  EXPECT_TRUE(Same(a, 10, 20, 15, 26));
  EXPECT_EQ(a.LayWidth(), 5);
  EXPECT_EQ(a.LayHeight(), 6);
  EXPECT_EQ(AREA(-5, -5, 2, 2).LayCenterX(), -1);  // truncates towards zero
  // The sum of the two edges is beyond int, so the centre must not be formed by a plain int
  // addition.
  EXPECT_EQ(AREA(INT_MAX - 1, 0, INT_MAX, 0).LayCenterX(), INT_MAX - 1);
}

TEST(GeometryTest, ContainsAndIntersects) {
  AREA a(0, 0, 10, 10);
  EXPECT_TRUE(a.Contains(0, 0));
  EXPECT_TRUE(a.Contains(9, 9));
  EXPECT_FALSE(a.Contains(10, 5));
  EXPECT_FALSE(a.Contains(5, -1));
  EXPECT_TRUE(a.Contains(AREA(0, 0, 10, 10)));
  EXPECT_FALSE(a.Contains(AREA(1, 1, 11, 5)));
  EXPECT_TRUE(a.Intersects(AREA(9, 9, 20, 20)));
  EXPECT_FALSE(a.Intersects(AREA(10, 0, 20, 10)));  // touching edges only
  EXPECT_FALSE(a.Intersects(AREA(0, -5, 10, 0)));
}

TEST(GeometryTest, IncludePointsAndRectangles) {
  AREA a(0, 0, 4, 3);
  // A point counts as a cell of one by one, so including 10 moves the right edge to 11.
  a.Include(10, 10);
  EXPECT_TRUE(Same(a, 0, 0, 11, 11));
  a.Include(-1, 5);
  EXPECT_TRUE(Same(a, -1, 0, 11, 11));
  AREA e;
  // An empty AREA takes over the cell alone; otherwise its own zero edges would stretch the result
  // to the origin.
  e.Include(5, 7);
  EXPECT_TRUE(Same(e, 5, 7, 6, 8));

  AREA b(1, 1, 5, 5);
  b.Include(AREA(10, 10, 8, 20));  // invalid: nothing happens
  EXPECT_TRUE(Same(b, 1, 1, 5, 5));
  b.Include(AREA(-2, 3, 2, 9));
  EXPECT_TRUE(Same(b, -2, 1, 5, 9));

  // Each axis is handled by itself: without a width the horizontal edges are taken over as 10 and
  // 12, while vertically 0..4 and 2..8 unite to 0..8.
  AREA flat(3, 0, 3, 4);  // empty only horizontally
  flat.Include(AREA(10, 2, 12, 8));
  EXPECT_TRUE(Same(flat, 10, 0, 12, 8));

  AREA none;
  none.Include(AREA(1, 2, 3, 4), AREA(5, 6, 7, 8));
  EXPECT_TRUE(Same(none, 1, 2, 7, 8));
}

TEST(GeometryTest, ClipKeepsInvalidResultsAndIgnoresEmpty) {
  AREA a(0, 0, 10, 10);
  // An empty clip means no clipping, not that nothing remains.
  a.Clip(AREA());
  EXPECT_TRUE(Same(a, 0, 0, 10, 10));
  a.Clip(AREA(5, -5, 20, 8));
  EXPECT_TRUE(Same(a, 5, 0, 10, 8));
  // The larger left and top and the smaller right and bottom are kept even when they cross, so a
  // caller has to ask IsValid afterwards.
  a.Clip(AREA(20, 20, 30, 30));
  EXPECT_TRUE(Same(a, 20, 20, 10, 8));
  EXPECT_FALSE(a.IsValid());
}

TEST(GeometryTest, ExtractStrips) {
  AREA a(0, 0, 10, 10), rest;
  // Extract keeps in the object one strip lying outside the given rectangle and puts what is still
  // to be cut into the second argument.
  a.Extract(AREA(5, 0, 20, 10), rest);
  EXPECT_TRUE(Same(a, 0, 0, 5, 10));
  EXPECT_TRUE(rest.IsEmpty());

  std::vector<AREA> strips;
  AREA cur(0, 0, 10, 10);
  // Each round cuts the same hole from what the last one left: left, top, right, then bottom.
  // Their areas 20 + 16 + 16 + 12 = 64 match 100 - 36, so nothing is lost or covered twice. The
  // guard ends the loop should the remainder never run out.
  for (int guard = 0; guard < 10 && cur.IsValid(); guard++) {
    AREA r;
    cur.Extract(AREA(2, 2, 8, 8), r);
    if (!cur.IsEmpty()) strips.push_back(cur);
    cur = r;
  }
  ASSERT_EQ(strips.size(), 4u);
  EXPECT_TRUE(Same(strips[0], 0, 0, 2, 10));
  EXPECT_TRUE(Same(strips[1], 2, 0, 10, 2));
  EXPECT_TRUE(Same(strips[2], 8, 2, 10, 10));
  EXPECT_TRUE(Same(strips[3], 2, 8, 8, 10));
  EXPECT_TRUE(cur.IsEmpty());

  // r2 starts with edges of its own to show that Extract resets it even when nothing is cut.
  AREA outside(0, 0, 4, 4), r2(1, 1, 1, 1);
  outside.Extract(AREA(5, 5, 9, 9), r2);
  EXPECT_TRUE(Same(outside, 0, 0, 4, 4));
  EXPECT_TRUE(r2.IsEmpty());

  AREA inside(3, 3, 4, 4), r3;
  inside.Extract(AREA(0, 0, 9, 9), r3);
  EXPECT_TRUE(inside.IsEmpty());
  EXPECT_TRUE(r3.IsEmpty());

  AREA invalid(5, 5, 1, 1), r4(1, 2, 3, 4);
  invalid.Extract(AREA(0, 0, 9, 9), r4);
  EXPECT_TRUE(Same(invalid, 5, 5, 1, 1));
  EXPECT_TRUE(r4.IsEmpty());
}

TEST(GeometryTest, SimpleEdgeOperations) {
  AREA a(1, 2, 3, 4);
  // These operations change the object they are called on, so each line works on a copy of a.
  EXPECT_TRUE(Same(AREA(a).Expand(1, 2, 3, 4), 0, 0, 6, 8));
  EXPECT_TRUE(Same(AREA(a).Expand(-1), 2, 3, 2, 3));
  EXPECT_TRUE(Same(AREA(a).Transpose(), 2, 1, 4, 3));
  EXPECT_TRUE(Same(AREA(5, 6, 1, 2).Normalize(), 1, 2, 5, 6));
  // Edges are subtracted from the given sum and change sides: 10 - 3 = 7 and 10 - 1 = 9. A 0
  // leaves that axis alone.
  EXPECT_TRUE(Same(AREA(a).Reflect(10, 0), 7, 2, 9, 4));
  EXPECT_TRUE(Same(AREA(a).Reflect(0, 10), 1, 6, 3, 8));
  EXPECT_TRUE(Same(AREA().Maximize(), -32768, -32768, 32767, 32767));
  // Here 0 is a real factor and flattens the axis, unlike in Scale.
  EXPECT_TRUE(Same(AREA(a).Multiply(0x20000, 0), 2, 0, 6, 0));
  AREA big(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  big.Expand(5);  // wraps instead of trapping
  // The true width is 2^32 + 9, which leaves 9 in 32 bits.
  EXPECT_EQ(big.LayWidth(), 9);
}

TEST(GeometryTest, ScaleAndUnscale) {
  EXPECT_TRUE(Same(AREA(1, 1, 3, 3).Scale(0x8000, 0), 1, 1, 2, 3));
  // Halves go up here, so -1.5 becomes -1 and 1.5 becomes 2, while FixMul would give -2 for the
  // first.
  EXPECT_TRUE(Same(AREA(-3, -3, 3, 3).Scale(0x8000, 0x8000), -1, -1, 2, 2));
  EXPECT_TRUE(Same(AREA(-3, -3, 3, 3).Unscale(0x20000, 0x20000), -1, -1, 2, 2));
  EXPECT_TRUE(Same(AREA(2, 4, 6, 8).Unscale(0, 0x40000), 2, 1, 6, 2));
  // The arguments are the target and the source frame, and each edge is scaled by its own pair:
  // right 20 * 40 / 20 = 40, bottom 20 * 10 / 20 = 10.
  EXPECT_TRUE(Same(AREA(10, 10, 20, 20).Scale(AREA(0, 0, 40, 10), AREA(0, 0, 20, 20)),
                   10, 10, 40, 10));
  // A from-edge of 0 or equal to the target leaves the edge alone.
  EXPECT_TRUE(Same(AREA(7, 7, 7, 7).Scale(AREA(5, 5, 5, 5), AREA(0, 5, 0, 5)), 7, 7, 7, 7));
  AREA m;
  // Halfway between the two, edge by edge: 10 to 30 gives 20 and 10 to 40 gives 25.
  m.Interpolate(AREA(0, 0, 10, 10), AREA(10, 20, 30, 40), 0x8000);
  EXPECT_TRUE(Same(m, 5, 10, 20, 25));
  m.Interpolate(AREA(0, 0, 10, 10), AREA(10, 20, 30, 40), 0);
  EXPECT_TRUE(Same(m, 0, 0, 10, 10));
  m.Interpolate(AREA(0, 0, 10, 10), AREA(10, 20, 30, 40), 0x10000);
  EXPECT_TRUE(Same(m, 10, 20, 30, 40));
}

TEST(GeometryTest, Proportionate) {
  struct Case { int ratio; unsigned flags; AREA want; };
  // The ratio is width to height, and 0 counts as 1:1. Flag 4 adjusts the height, so 200 wide at
  // 1:1 becomes 200 high; flag 8 adjusts the width, so 100 high at 4:1 becomes 400 wide.
  const Case cases[] = {
      {0, 0, AREA(0, 0, 100, 100)},          // the long side shrinks
      {0, 2, AREA(0, 0, 200, 200)},          // the short side grows
      {0, 0x10, AREA(100, 0, 200, 100)},     // right edge kept
      {0, 2 | 0x20, AREA(0, -100, 200, 100)},  // bottom edge kept
      {0x20000, 0, AREA(0, 0, 200, 100)},    // already 2:1
      {0x10000, 4, AREA(0, 0, 200, 200)},    // always the height
      {0x40000, 8, AREA(0, 0, 400, 100)},    // always the width
  };
  for (const Case& c : cases) {
    AREA a(0, 0, 200, 100);
    a.Proportionate(c.ratio, c.flags);
    EXPECT_TRUE(Same(a, c.want.left, c.want.top, c.want.right, c.want.bottom))
        << "ratio " << c.ratio << " flags " << c.flags;
  }
  AREA zero(0, 0, 10, 0);  // no height: treated as square
  zero.Proportionate(0x20000, 4);
  // The height follows from the width, 10 / 2 = 5.
  EXPECT_TRUE(Same(zero, 0, 0, 10, 5));
}

TEST(GeometryTest, RotateRectangle) {
  // INT_MIN as the x of the pivot asks for a turn about the rectangle's own centre, here (20, 10),
  // so the first two calls agree. The 40 by 20 area becomes 20 by 40 around that point: 10..30 and
  // -10..30.
  const int none = INT_MIN;
  EXPECT_TRUE(Same(AREA(0, 0, 40, 20).Rotate(90, PAIR(none, 0)), 10, -10, 30, 30));
  EXPECT_TRUE(Same(AREA(0, 0, 40, 20).Rotate(90, PAIR(20, 10)), 10, -10, 30, 30));
  EXPECT_TRUE(Same(AREA(0, 0, 40, 20).Rotate(-270, PAIR(none)), 10, -10, 30, 30));
  EXPECT_TRUE(Same(AREA(0, 0, 40, 20).Rotate(360, PAIR(none)), 0, 0, 40, 20));
  // About the origin: the centre (20, 10) turns to (-10, 20).
  EXPECT_TRUE(Same(AREA(0, 0, 40, 20).Rotate(90, PAIR(0, 0)), -20, 0, 0, 40));
  // Odd inputs give some rectangle rather than a hang or a trap.
  AREA(0, 0, 10, 10).Rotate(1e300, PAIR(none));
  AREA(0, 0, 10, 10).Rotate(NAN, PAIR(none));
  AREA(INT_MIN, INT_MIN, INT_MAX, INT_MAX).Rotate(45, PAIR(none));
}

}  // namespace
