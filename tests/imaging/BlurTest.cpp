/*
 * Checks GaussianBlur through properties that hold for a blur, such as flat areas staying flat and
 * steps staying monotone, and by exact weights for the smallest kernel. Pictures are built from
 * functions of x and y, blurred in place, then compared with expected values, with an untouched
 * copy or with the result of another method. The method argument is 1, 2 or 3 to force one
 * algorithm and 0 to let the blur choose. The last test looks at the filter coefficients alone.
 */
#include <gtest/gtest.h>

#include "EffectPictures.h"
#include "imaging/Blur.h"

using namespace pictures;

namespace {

ARGB Flat(int, int) { return {255, 90, 140, 30}; }

}  // namespace

TEST(GaussianBlur, UniformAreaStaysUniform) {
  struct {
    int method, radius, slack;
  } cases[] = {{1, 3, 0}, {1, 9, 0}, {3, 3, 0}, {3, 40, 0}, {2, 3, 1}, {2, 40, 1}};
  // Method 2 may end one level low, and red is also checked never to rise above its source value.
  for (auto c : cases) {
    PXMP p;
    ASSERT_TRUE(Full(p, 30, 20, Flat, true));
    ASSERT_EQ(GaussianBlur(p, c.radius, c.radius, c.method, AREA()), 1);
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 30; x++) {
        ARGB v = At(p, x, y);
        ASSERT_LE(90 - v.r, c.slack) << c.method << " r" << c.radius;
        ASSERT_GE(90 - v.r, 0);
        ASSERT_LE(30 - v.b, c.slack);
        ASSERT_LE(255 - v.a, c.slack);
      }
  }
}

TEST(GaussianBlur, NothingToDo) {
  struct {
    int rx, ry, method;
  } cases[] = {{0, 0, 0}, {10, 10, 1}, {3, 3, 7}, {-4, -4, 2}};
  // These calls succeed without changing a pixel, so a return of 1 does not mean that a blur took
  // place. Method 1 at radius 10 is among them.
  for (auto c : cases) {
    PXMP p, q;
    ASSERT_TRUE(Rgb(p, 12, 9, Busy));
    ASSERT_TRUE(Rgb(q, 12, 9, Busy));
    EXPECT_EQ(GaussianBlur(p, c.rx, c.ry, c.method, AREA()), 1);
    EXPECT_TRUE(Same(p, q)) << c.rx << " " << c.method;
  }
}

TEST(GaussianBlur, RowsOnlyWithoutAVerticalRadius) {
  // A horizontal line stays a line; a vertical one spreads.
  PXMP h, v;
  ASSERT_TRUE(Gray(h, 15, 15, [](int, int y) { return y == 7 ? 255 : 0; }));
  ASSERT_TRUE(Gray(v, 15, 15, [](int x, int) { return x == 7 ? 255 : 0; }));
  ASSERT_EQ(GaussianBlur(h, 5, 0, 0, AREA()), 1);
  ASSERT_EQ(GaussianBlur(v, 5, 0, 0, AREA()), 1);
  EXPECT_EQ(h.Row(7)[3], 255);
  EXPECT_EQ(h.Row(6)[3], 0);
  EXPECT_GT(v.Row(3)[6], 0);
  EXPECT_LT(v.Row(3)[7], 255);
  // The spread is symmetric: columns 6 and 8 are equally far from the line at 7.
  EXPECT_EQ(v.Row(3)[6], v.Row(3)[8]);
}

TEST(GaussianBlur, DirectKernelWeights) {
  // Radius 1: 683, 2730, 683 out of 4096 on an impulse of 255.
  PXMP p;
  ASSERT_TRUE(Gray(p, 5, 1, [](int x, int) { return x == 2 ? 255 : 0; }));
  ASSERT_EQ(GaussianBlur(p, 1, 0, 1, AREA()), 1);
  // The products are cut, not rounded: 174165 / 4096 gives 42 and 696150 / 4096 gives 169.
  EXPECT_EQ(p.Row(0)[1], 683 * 255 >> 12);
  EXPECT_EQ(p.Row(0)[2], 2730 * 255 >> 12);
  EXPECT_EQ(p.Row(0)[3], 683 * 255 >> 12);
  EXPECT_EQ(p.Row(0)[0], 0);
}

TEST(GaussianBlur, AutomaticChoiceAboveRadiusSix) {
  for (bool shadow : {false, true}) {
    PXMP a, b;
    ASSERT_TRUE(Gray(a, 40, 30, [](int x, int y) { return (x / 8 + y / 6) % 2 ? 255 : 0; }));
    ASSERT_TRUE(b.Replicate(a));
    // The state alone decides here: a shadow picture gets method 3, another one method 2.
    a.state = b.state = shadow ? StateShadow : 0;
    ASSERT_EQ(GaussianBlur(a, 10, 10, 0, AREA()), 1);
    ASSERT_EQ(GaussianBlur(b, 10, 10, shadow ? 3 : 2, AREA()), 1);
    EXPECT_TRUE(Same(a, b)) << shadow;
  }
}

TEST(GaussianBlur, RecursiveAndRunLengthAgreeRoughly) {
  PXMP a, b;
  ASSERT_TRUE(Gray(a, 60, 1, [](int x, int) { return x < 30 ? 0 : 255; }));
  ASSERT_TRUE(b.Replicate(a));
  ASSERT_EQ(GaussianBlur(a, 8, 0, 2, AREA()), 1);
  ASSERT_EQ(GaussianBlur(b, 8, 0, 3, AREA()), 1);
  for (int x = 0; x < 60; x++) EXPECT_NEAR(a.Row(0)[x], b.Row(0)[x], 12) << x;
  // A monotone step stays monotone.
  for (int x = 1; x < 60; x++) EXPECT_GE(b.Row(0)[x], b.Row(0)[x - 1]);
}

TEST(GaussianBlur, LoneOpaquePixelSpreadsUndarkened) {
  for (int method : {1, 2, 3}) {
    PXMP p;
    ASSERT_TRUE(Full(p, 21, 21, [](int x, int y) { return x == 10 && y == 10 ? ARGB{255, 200, 60, 10} : ARGB{0, 0, 0, 0}; }));
    ASSERT_EQ(GaussianBlur(p, 4, 4, method, AREA()), 1);
    ARGB c = At(p, 10, 10), n = At(p, 11, 10);
    EXPECT_LT(c.a, 255);
    // The colour of a pixel with alpha 0 means nothing, so the neighbour must have gained some
    // alpha first. Its red stays near 200 only if colours are weighted by alpha; a plain average
    // with the clear black around it would darken it.
    ASSERT_GT(n.a, 0) << method;
    EXPECT_NEAR(n.r, 200, 8) << method;
    EXPECT_NEAR(n.g, 60, 8) << method;
  }
}

TEST(GaussianBlur, StopsAtTheAreaEdges) {
  for (int method : {1, 2, 3}) {
    PXMP p;
    ASSERT_TRUE(Rgb(p, 20, 12, [](int x, int y) {
      // The same bounds as AREA(4, 2, 14, 9), whose right and bottom edges are exclusive.
      bool in = x >= 4 && x < 14 && y >= 2 && y < 9;
      return in ? Flat(x, y) : ARGB{255, 255, 255, 255};
    }));
    PXMP q;
    ASSERT_TRUE(q.Replicate(p));
    // Flat inside: nothing outside may leak in, and the outside stays.
    ASSERT_EQ(GaussianBlur(p, 5, 5, method, AREA(4, 2, 14, 9)), 1);
    EXPECT_TRUE(Same(p, q)) << method;
  }
}

TEST(GaussianBlur, LargeRadiusOnANarrowArea) {
  PXMP a, b;
  ASSERT_TRUE(Gray(a, 10, 3, [](int x, int) { return x * 25; }));
  ASSERT_TRUE(b.Replicate(a));
  ASSERT_EQ(GaussianBlur(a, 50, 0, 2, AREA()), 1);
  ASSERT_EQ(GaussianBlur(b, 40, 0, 2, AREA()), 1);
  // Both radii far exceed the width of 10 and must act alike.
  EXPECT_TRUE(Same(a, b));
}

TEST(SetIirConstants, ShapeOfTheCoefficients) {
  double np[5], nm[5], dp[5], dm[5], bdp[5], bdm[5];
  SetIirConstants(np, nm, dp, dm, bdp, bdm, 1.0);
  EXPECT_EQ(dp[0], 0);
  EXPECT_EQ(nm[0], 0);
  EXPECT_EQ(np[4], 0);
  for (int k = 0; k < 5; k++) EXPECT_EQ(dm[k], dp[k]);
  // The causal and anti-causal halves together pass a constant unchanged.
  double sp = 0, sm = 0, sd = 0;
  for (int k = 0; k < 5; k++) sp += np[k], sm += nm[k], sd += dp[k];
  // On a constant input x the output settles at y = (sp + sm) * x - sd * y, hence the 1 + sd.
  EXPECT_NEAR((sp + sm) / (1 + sd), 1.0, 0.01);
}
