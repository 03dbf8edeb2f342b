/*
 * Checks the integer point mapping, composition, inversion and blending of MTRX, and the
 * per-channel colour arithmetic of TNLZ. Make fills a matrix field by field, so a test does not
 * depend on the setters it is checking, and ExpectSame compares two matrices. Expected values are
 * mostly worked by hand, while the inverse and combine tests map points through LayX and LayY and
 * compare the results. Each test builds its own values, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "Matrix.h"

namespace {

// Arguments go row by row: x' = a*x + b*y + tx and y' = c*x + d*y + ty.
MTRX Make(float a, float b, float c, float d, int tx, int ty) {
  MTRX m;
  m.scaleX = a;
  m.skewX = b;
  m.skewY = c;
  m.scaleY = d;
  m.translateX = tx;
  m.translateY = ty;
  return m;
}

// Scales and skews may differ by float rounding (4 units in the last place), but translations must
// match exactly.
void ExpectSame(const MTRX& a, const MTRX& b) {
  EXPECT_FLOAT_EQ(a.scaleX, b.scaleX);
  EXPECT_FLOAT_EQ(a.skewX, b.skewX);
  EXPECT_FLOAT_EQ(a.skewY, b.skewY);
  EXPECT_FLOAT_EQ(a.scaleY, b.scaleY);
  EXPECT_EQ(a.translateX, b.translateX);
  EXPECT_EQ(a.translateY, b.translateY);
}

// The sum is truncated before the translation is added: at (-3, -1), -1.75 becomes -1 and gives 9,
// where truncating 10 - 1.75 would give 8.
TEST(Matrix, MapsTruncatingTowardZero) {
  MTRX m = Make(0.5f, 0.25f, -0.5f, 1.5f, 10, -3);
  // 0.5*3 + 0.25*1 = 1.75 -> 1; -0.5*3 + 1.5*1 = 0 -> 0
  EXPECT_EQ(m.LayX(3, 1), 11);
  EXPECT_EQ(m.LayY(3, 1), -3);
  // -1.75 truncates to -1, not -2
  EXPECT_EQ(m.LayX(-3, -1), 9);
}

TEST(Matrix, ComposeNinetyDegrees) {
  MTRX m = Make(1, 0, 0, 1, 7, 8);
  m.Compose(1, 1, 90, 0);
  EXPECT_NEAR(m.scaleX, 0, 1e-6);
  EXPECT_FLOAT_EQ(m.skewX, -1);
  EXPECT_FLOAT_EQ(m.skewY, 1);
  EXPECT_NEAR(m.scaleY, 0, 1e-6);
  EXPECT_EQ(m.translateX, 7);
  EXPECT_EQ(m.translateY, 8);
}

// The scales stay positive because the split is otherwise ambiguous: scales -1, -1 at 0 degrees
// make the same matrix as 1, 1 at 180.
TEST(Matrix, ComposeThenDecomposeRoundTrips) {
  struct Case { double sx, sy, deg, skew; } cases[] = {
      {1, 1, 0, 0}, {2, 0.5, 30, 0}, {1.5, 3, -120, 0.25}, {0.1, 0.2, 179, -0.5}};
  for (auto c : cases) {
    MTRX m;
    m.Compose(c.sx, c.sy, c.deg, c.skew);
    double sx, sy, deg, skew;
    m.Decompose(sx, sy, deg, skew);
    EXPECT_NEAR(sx, c.sx, 1e-5);
    EXPECT_NEAR(sy, c.sy, 1e-5);
    EXPECT_NEAR(deg, c.deg, 1e-4);
    EXPECT_NEAR(skew, c.skew, 1e-5);
  }
}

TEST(Matrix, DecomposeCollapsedAxisHasNoSkew) {
  double sx, sy, deg, skew;
  Make(0, 3, 0, 2, 0, 0).Decompose(sx, sy, deg, skew);
  EXPECT_EQ(sx, 0);
  EXPECT_EQ(skew, 0);
  EXPECT_FALSE(std::isnan(sy));
  // Both axes land on the x axis, (2, 0) and (4, 0), so the second has no perpendicular part left
  // to scale.
  Make(2, 4, 0, 0, 0, 0).Decompose(sx, sy, deg, skew);
  EXPECT_EQ(sy, 0);
  EXPECT_EQ(skew, 0);
}

TEST(Matrix, InvertSingularLeavesMatrix) {
  // determinant 1e-9
  MTRX m = Make(1e-9f, 0, 0, 1, 5, 6);
  MTRX before = m;
  m.Invert();
  ExpectSame(m, before);
}

TEST(Matrix, InvertMapsPointsBack) {
  MTRX m = Make(2, 0.5f, -0.25f, 4, 100, -40);
  MTRX inv = m;
  inv.Invert();
  for (int x : {-400, 0, 333}) {
    for (int y : {-20, 0, 777}) {
      int px = m.LayX(x * 8, y * 8), py = m.LayY(x * 8, y * 8);
      // The forward mapping drops fractions and the inverse truncates again, so a point may return
      // slightly off.
      EXPECT_NEAR(inv.LayX(px, py), x * 8, 2);
      EXPECT_NEAR(inv.LayY(px, py), y * 8, 2);
    }
  }
}

TEST(Matrix, InvertSaturatesFarTranslations) {
  // Translations whose inverse lies beyond an int on either side.
  struct {
    float scale;
    int tx;
    int wantX;
  } cases[] = {{1e-3f, INT_MAX, INT_MIN + 1}, {1e-3f, INT_MIN, INT_MAX}, {-1e-3f, INT_MAX, INT_MAX},
               {-1e-3f, INT_MIN, INT_MIN + 1}};
  for (auto c : cases) {
    // The inverse x translation is -tx / scale, about -2.1e12 for the first case. The low limit is
    // INT_MIN + 1, the negative of INT_MAX.
    MTRX m = Make(c.scale, 0, 0, 1, c.tx, c.tx);
    m.Invert();
    EXPECT_EQ(m.translateX, c.wantX) << c.scale << " " << c.tx;
    EXPECT_EQ(m.translateY, c.tx == INT_MIN ? INT_MAX : INT_MIN + 1) << c.scale << " " << c.tx;
  }
}

TEST(Matrix, CombineWithIdentityEitherSide) {
  MTRX m = Make(2, 0.5f, -0.25f, 4, 100, -40), id, out;
  out.Combine(m, id);
  ExpectSame(out, m);
  out.Combine(id, m);
  ExpectSame(out, m);
}

TEST(Matrix, CombineAppliesFirstThenSecond) {
  MTRX scale = Make(2, 0, 0, 3, 10, 20), shift = Make(1, 0, 0, 1, 5, 7), rot = Make(0, -1, 1, 0, 0, 0);
  MTRX out;
  // The first argument applies first: (3, 4) scales to (16, 32), then turns to (-32, 16).
  out.Combine(scale, rot);
  for (auto p : {PAIR(3, 4), PAIR(-5, 9)}) {
    int x = scale.LayX(p.x, p.y), y = scale.LayY(p.x, p.y);
    EXPECT_EQ(out.LayX(p.x, p.y), rot.LayX(x, y));
    EXPECT_EQ(out.LayY(p.x, p.y), rot.LayY(x, y));
  }
  out.Combine(rot, shift);
  EXPECT_EQ(out.LayX(3, 4), -4 + 5);
  EXPECT_EQ(out.LayY(3, 4), 3 + 7);
}

TEST(Matrix, InterpolateTranslations) {
  MTRX from = Make(1, 0, 0, 1, 0, -100), to = Make(3, 1, -1, 5, 100, 100), m;
  // The ratio is in 65536ths, so 32768 is halfway: -100 to 100 gives 0.
  m.Interpolate(from, to, 32768);
  EXPECT_EQ(m.translateX, 50);
  EXPECT_EQ(m.translateY, 0);
  EXPECT_FLOAT_EQ(m.scaleX, 2);
  m.Interpolate(from, to, 65536);
  ExpectSame(m, to);
  m.Interpolate(from, to, 0);
  ExpectSame(m, from);
  // Differences beyond 16 bits do not overflow the product.
  MTRX far = Make(1, 0, 0, 1, 2000000000, -2000000000), near;
  m.Interpolate(near, far, 32768);
  EXPECT_EQ(m.translateX, 1000000000);
  EXPECT_EQ(m.translateY, -1000000000);
}

TEST(Matrix, ScalingAndRotationSetters) {
  MTRX m;
  m.Compose(3, 1, 0, 0);
  // A negative scale keeps that axis, so x stays 3. The setters return 1 when they change the
  // matrix, else 0.
  EXPECT_EQ(m.SetScaling(-1, 2), 1);
  EXPECT_NEAR(m.LayScaleX(), 3, 1e-6);
  EXPECT_NEAR(m.LayScaleY(), 2, 1e-6);
  EXPECT_EQ(m.SetScaling(3, 2), 0);
  EXPECT_EQ(m.SetRotation(30), 1);
  EXPECT_NEAR(m.LayRotation(), 30, 1e-4);
  EXPECT_EQ(m.SetRotation(m.LayRotation() + 1e-6), 0);
}

TEST(Matrix, NanAndHugeValuesSaturate) {
  MTRX m = Make(std::numeric_limits<float>::quiet_NaN(), 0, 0, 1e30f, 0, INT_MAX);
  // IsValid answers 1 here for scales unlike the identity's, and 0 below for a matrix that only
  // translates.
  EXPECT_EQ(m.IsValid(), 1);
  EXPECT_EQ(m.LayX(10, 10), 0);
  EXPECT_EQ(m.LayY(10, 10), INT_MAX);
  EXPECT_EQ(Make(1, 0, 0, -1e30f, 0, 0).LayY(10, 10), INT_MIN);
  EXPECT_EQ(Make(1, 0, 0, 1, INT_MIN, 0).LayX(-5, 0), INT_MIN);
  EXPECT_EQ(Make(1, 0, 0, 1, 9, 9).IsValid(), 0);
}

TEST(Matrix, CumulateArea) {
  MTRX id;
  AREA area;
  id.CumulateArea(AREA(0, 0, 20, 20), area);
  EXPECT_EQ(area, AREA(0, 0, 20, 20));
  MTRX rot = Make(0, -1, 1, 0, 0, 0);
  AREA r;
  // Right and bottom edges are exclusive: y 0..3 becomes x -3..0 and x 0..9 becomes y 0..9, hence
  // -3, 0, 1, 10.
  rot.CumulateArea(AREA(0, 0, 10, 4), r);
  EXPECT_EQ(r, AREA(-3, 0, 1, 10));
  AREA untouched(1, 2, 3, 4);
  // An empty source leaves the target as it was.
  id.CumulateArea(AREA(), untouched);
  EXPECT_EQ(untouched, AREA(1, 2, 3, 4));
}

TEST(ColourTransform, ChannelMaps) {
  struct Case { int mul, add, in, out; } cases[] = {
      {128, 10, 200, 110}, {256, -300, 0, 0},   {256, -300, 255, 0}, {-256, 255, 0, 255},
      {-256, 255, 200, 55}, {-256, 0, 77, 0},   {256, 0, 99, 99},   {512, 0, 200, 255},
      {-1, 0, 255, 0},      {32767, 255, 255, 255}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.mul << " " << c.add << " " << c.in);
    // Multipliers are in 256ths and the sum is clamped to 0..255: 200 * 128 / 256 + 10 = 110.
    EXPECT_EQ(TNLZ::Map(c.in, c.mul, c.add), c.out);
  }
  for (int v = 0; v < 256; v++) EXPECT_EQ(TNLZ::Map(v, -256, 255), 255 - v);
}

TEST(ColourTransform, TransformAndCombine) {
  TNLZ t;
  EXPECT_EQ(t.IsValid(), 0);
  t.mulRed = 128;
  t.addBlue = 20;
  t.mulAlpha = 0;
  t.addAlpha = 127;
  EXPECT_EQ(t.IsValid(), 1);
  TINT c;
  c.SetColor(200, 100, 250);
  TINT o = t.LayTransform(c);
  EXPECT_EQ(o.red, 100);
  EXPECT_EQ(o.green, 100);
  EXPECT_EQ(o.blue, 255);
  EXPECT_EQ(o.alpha, 127);
  TNLZ u, both;
  u.mulRed = -256;
  u.addRed = 5;
  // Multipliers combine as 128 * -256 / 256 = -128. The first transform's offset is scaled by the
  // second's multiplier before the second's offset is added.
  both.Combine(t, u);
  EXPECT_EQ(both.mulRed, -128);
  EXPECT_EQ(both.addRed, 5);
  EXPECT_EQ(both.addBlue, 20);
  TNLZ huge;
  huge.mulRed = INT_MAX;
  both.Combine(huge, huge);
  EXPECT_EQ(both.mulRed, INT_MAX);
}

}  // namespace
