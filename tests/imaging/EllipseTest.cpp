/*
 * Draws ellipses with PRMT::RenderEllipse into small cleared masks and checks which pixels receive
 * coverage. Each test makes its own Canvas, renders, then reads single values through At or the
 * set of touched points through NonZero. Sets make it easy to test shape, symmetry and inclusion
 * without listing each pixel.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>

#include "imaging/Primitives.h"

namespace {

using Points = std::set<std::pair<int, int>>;

struct Canvas {
  PXMP mask, brush;
  AREA dirty;
  Canvas(int w, int h) {
    // EXPECT is used because a gtest ASSERT returns from the function, which a constructor does
    // not allow.
    EXPECT_EQ(mask.Configure(w, h, 32, 0, 0), 1);
    // NonZero treats any nonzero first byte as drawn, so the mask has to start out all zero.
    std::memset(mask.raster, 0, size_t(mask.rasterSize));
  }
  // Coverage is the first of the four bytes of a pixel.
  int At(int x, int y) const { return mask.Row(y)[4 * x]; }
  Points NonZero() const {
    Points p;
    for (int y = 0; y < mask.height; y++)
      for (int x = 0; x < mask.width; x++)
        if (At(x, y)) p.insert({x, y});
    return p;
  }
};

// Both corners belong to the box, so (0,0)-(4,4) spans five pixels each way and the four corner
// pixels stay empty. The dirty area has exclusive ends and a margin of two: 0 - 2 = -2 and 4 + 1 +
// 2 = 7.
TEST(RenderEllipse, TwelvePixelsOfTheSmallCircle) {
  Canvas k(8, 8);
  PRMT::RenderEllipse(PAIR(0, 0), PAIR(4, 4), 0, 0, 0, -1, k.brush, k.mask, k.dirty);
  Points want = {{1, 0}, {2, 0}, {3, 0}, {0, 1}, {4, 1}, {0, 2}, {4, 2}, {0, 3}, {4, 3}, {1, 4}, {2, 4}, {3, 4}};
  EXPECT_EQ(k.NonZero(), want);
  for (auto p : want) EXPECT_EQ(k.At(p.first, p.second), 255);
  EXPECT_EQ(k.dirty, AREA(-2, -2, 7, 7));
}

TEST(RenderEllipse, ThinBoxIsALine) {
  Canvas a(12, 12), b(12, 12);
  PRMT::RenderEllipse(PAIR(0, 0), PAIR(1, 10), 0, 0, 0, -1, a.brush, a.mask, a.dirty);
  PRMT::RenderLine(PAIR(0, 0), PAIR(1, 10), 0, 0, b.brush, b.mask, b.dirty, nullptr);
  // Only the positions are compared, not the coverage values.
  EXPECT_EQ(a.NonZero(), b.NonZero());
}

TEST(RenderEllipse, AxesAroundTheCentre) {
  Canvas k(12, 8);
  PRMT::RenderEllipse(PAIR(0, 0), PAIR(10, 6), 0, 0, 0, -1, k.brush, k.mask, k.dirty);
  Points p = k.NonZero();
  for (auto q : {std::pair{5, 0}, std::pair{5, 6}, std::pair{0, 3}, std::pair{10, 3}}) EXPECT_TRUE(p.count(q));
  for (auto q : p) {
    EXPECT_GE(q.first, 0);
    EXPECT_LE(q.first, 10);
    EXPECT_LE(q.second, 6);
    // The centre is (5,3), so x mirrors to 10 - x and y to 6 - y.
    EXPECT_TRUE(p.count({10 - q.first, q.second}));  // symmetric about the centre
    EXPECT_TRUE(p.count({q.first, 6 - q.second}));
  }
  EXPECT_FALSE(p.count({5, 3}));
}

TEST(RenderEllipse, FilledDiscWithSides) {
  Canvas k(24, 24);
  PRMT::RenderEllipse(PAIR(2, 2), PAIR(20, 20), 0, DrawSides, 0, FillCoverage, k.brush, k.mask, k.dirty);
  EXPECT_EQ(k.At(11, 11), 255);
  EXPECT_EQ(k.At(11, 2), 255);
  EXPECT_EQ(k.At(2, 11), 255);
  int sides = 0;
  for (auto q : k.NonZero()) {
    int v = k.At(q.first, q.second);
    // The side pixels have coverage 50, the lowest value allowed anywhere in the filled disc.
    EXPECT_GE(v, 50);
    sides += v == 50;
  }
  EXPECT_GT(sides, 0);
  // Every row between the poles is one solid run.
  for (int y = 3; y < 20; y++) {
    // The minus one marks that no drawn pixel has been met in this row yet; first then keeps the
    // leftmost and last the rightmost.
    int first = -1, last = -1;
    for (int x = 0; x < 24; x++)
      if (k.At(x, y)) last = x, first = first < 0 ? x : first;
    for (int x = first; x <= last; x++) EXPECT_GT(k.At(x, y), 0) << x << "," << y;
  }
}

TEST(RenderEllipse, ColourFillKeepsStrongCoverage) {
  Canvas k(12, 12);
  uint8_t* kept = k.mask.Row(5) + 4 * 5;
  // Coverage 127 is the lowest that survives the fill, and its colour byte survives with it. The
  // neighbour at 126 is overwritten with full coverage and green, which is byte 2 of the pixel.
  kept[0] = 127, kept[1] = 9;
  uint8_t* weak = k.mask.Row(5) + 4 * 4;
  weak[0] = 126;
  PRMT::RenderEllipse(PAIR(0, 0), PAIR(10, 10), 0, 0, 0, 0x00FF00, k.brush, k.mask, k.dirty);
  EXPECT_EQ(kept[0], 127);
  EXPECT_EQ(kept[1], 9);
  EXPECT_EQ(weak[0], 255);
  EXPECT_EQ(weak[2], 255);
  EXPECT_EQ(k.mask.tag, 1);
}

TEST(RenderEllipse, CircleSquaresTheBox) {
  Canvas k(14, 14);
  // The box is 10 wide but 4 high and runs upwards from y = 12. The circle keeps the first corner
  // and takes the width for both sides, so it ends at 12 - 10 = 2.
  PRMT::RenderEllipse(PAIR(0, 12), PAIR(10, 8), 1, 0, 0, -1, k.brush, k.mask, k.dirty);
  Points p = k.NonZero();
  int top = 99, bottom = -1, left = 99, right = -1;
  for (auto q : p) {
    top = std::min(top, q.second), bottom = std::max(bottom, q.second);
    left = std::min(left, q.first), right = std::max(right, q.first);
  }
  EXPECT_EQ(top, 2);
  EXPECT_EQ(bottom, 12);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 10);
}

TEST(RenderEllipse, DashedOutlineSkipsPoints) {
  Canvas solid(24, 24), dashed(24, 24);
  PRMT::RenderEllipse(PAIR(1, 1), PAIR(21, 21), 0, 0, 0, -1, solid.brush, solid.mask, solid.dirty);
  PRMT::RenderEllipse(PAIR(1, 1), PAIR(21, 21), 0, 0, 2, -1, dashed.brush, dashed.mask, dashed.dirty);
  Points s = solid.NonZero(), d = dashed.NonZero();
  EXPECT_LT(d.size(), s.size());
  // The lower bound keeps a nearly empty outline from passing as dashed.
  EXPECT_GT(d.size(), s.size() / 4);
  for (auto q : d) EXPECT_TRUE(s.count(q));
}

}  // namespace
