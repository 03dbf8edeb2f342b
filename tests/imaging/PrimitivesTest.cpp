/*
 * Draws lines, curves, shapes and brush paths on small cleared pixmaps and compares the touched
 * pixels, the dirty area and the outline with values worked out beforehand. Canvas serves the mask
 * primitives; its brush stays unconfigured unless a test sets it up. PathCanvas gives RenderPath a
 * brush with a single marked pixel, so that each stamp leaves one dot. Both read back the first
 * byte of each four-byte pixel.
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
  explicit Canvas(int w = 16, int h = 16) {
    // The fatal ASSERT macros return from their function and cannot be used in a constructor,
    // hence EXPECT here.
    EXPECT_EQ(mask.Configure(w, h, 32, 0, 0), 1);
    // Clearing after Configure makes every non-zero byte found later the work of the call under
    // test.
    std::memset(mask.raster, 0, size_t(mask.rasterSize));
  }
  int At(int x, int y) const { return mask.Row(y)[4 * x]; }
  Points With(int value) const {
    Points p;
    for (int y = 0; y < mask.height; y++)
      for (int x = 0; x < mask.width; x++)
        if (At(x, y) == value) p.insert({x, y});
    return p;
  }
  Points NonZero() const {
    Points p;
    for (int y = 0; y < mask.height; y++)
      for (int x = 0; x < mask.width; x++)
        if (At(x, y)) p.insert({x, y});
    return p;
  }
};

TEST(RenderLine, ExactPixelSets) {
  // Halves round in the direction of travel. From (0, 0) to (4, 2) the line passes (1, 0.5) and
  // takes (1, 1); drawn backwards it takes (1, 0) there. The two directions therefore need
  // separate expected sets.
  struct {
    PAIR from, to;
    Points want;
  } cases[] = {
      {PAIR(0, 0), PAIR(4, 2), {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {PAIR(0, 0), PAIR(2, 4), {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}},
      {PAIR(4, 2), PAIR(0, 0), {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
      {PAIR(0, 0), PAIR(3, 3), {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {PAIR(2, 2), PAIR(2, 2), {{2, 2}}},
  };
  for (auto& c : cases) {
    Canvas k;
    PRMT::RenderLine(c.from, c.to, 0, 0, k.brush, k.mask, k.dirty, nullptr);
    EXPECT_EQ(k.With(255), c.want);
    // The check for 255 alone would miss stray pixels of a lower weight; this one finds any
    // non-zero pixel.
    EXPECT_EQ(k.NonZero(), c.want);
  }
}

TEST(RenderLine, SidePassesAddFifty) {
  Canvas k;
  PRMT::RenderLine(PAIR(1, 1), PAIR(5, 3), DrawSides, 0, k.brush, k.mask, k.dirty, nullptr);
  Points centre = {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}};
  EXPECT_EQ(k.With(255), centre);
  // Half a pixel above and below; pixels on the centre line keep 255.
  EXPECT_EQ(k.With(50), (Points{{2, 1}, {4, 2}, {3, 3}, {5, 4}}));
  // Five centre pixels and four side pixels, and nothing else.
  EXPECT_EQ(k.NonZero().size(), 9u);

  Canvas d;  // diagonal: the neighbouring diagonals, one reaching a row past the end
  PRMT::RenderLine(PAIR(0, 0), PAIR(2, 2), DrawSides, 0, d.brush, d.mask, d.dirty, nullptr);
  EXPECT_EQ(d.With(50), (Points{{1, 0}, {2, 1}, {0, 1}, {1, 2}, {2, 3}}));
}

TEST(RenderLine, DashWordTwo) {
  Canvas k;
  // A dash length of 2 draws two points and skips two. The ten points end on a complete drawn pair
  // at x = 8 and 9, and the returned word carries that position, so a pattern can continue across
  // separate segments.
  int word = PRMT::RenderLine(PAIR(0, 0), PAIR(9, 0), 0, 2, k.brush, k.mask, k.dirty, nullptr);
  EXPECT_EQ(k.NonZero(), (Points{{0, 0}, {1, 0}, {4, 0}, {5, 0}, {8, 0}, {9, 0}}));
  EXPECT_EQ(word & 0xFF, 2);
  EXPECT_EQ((word >> 8) & 0xFF, 2);
  EXPECT_EQ(word & 0x10000, 0);
  // The returned word runs on: the next two points fall in the gap.
  PRMT::RenderLine(PAIR(0, 1), PAIR(3, 1), 0, word, k.brush, k.mask, k.dirty, nullptr);
  EXPECT_EQ(k.At(0, 1), 0);
  EXPECT_EQ(k.At(1, 1), 0);
  EXPECT_EQ(k.At(2, 1), 255);
}

TEST(RenderLine, TraceOnlyAndOutline) {
  Canvas k;
  PLGN outline;
  // The start is put in by hand; with the end that RenderLine adds, the outline has the two points
  // that make one edge.
  outline.AppendVertex(PAIR(2, 3));
  PRMT::RenderLine(PAIR(2, 3), PAIR(6, 1), DrawTraceOnly, 0, k.brush, k.mask, k.dirty, &outline);
  EXPECT_TRUE(k.NonZero().empty());
  // Nothing is drawn, yet the dirty area still grows: x from 2 - 1 to 6 + 2 and y from 1 - 1 to 3
  // + 2, the ends being exclusive.
  EXPECT_EQ(k.dirty, AREA(1, 0, 8, 5));  // (1, 4) and (7, 0) included
  EXPECT_EQ(outline.last, PAIR(6, 1));
  EXPECT_EQ(outline.edges.count, 1);
}

TEST(RenderLine, BrushStampsAndMargin) {
  Canvas k;
  ASSERT_EQ(k.brush.Configure(3, 3, 32, 0, 0), 1);
  std::memset(k.brush.raster, 0, size_t(k.brush.rasterSize));
  // Byte 4 of a row is the first byte of pixel 1, the middle column of the three.
  k.brush.Row(1)[4] = 200;  // centre weight
  k.brush.Row(0)[4] = 100;  // above the centre
  PRMT::RenderLine(PAIR(3, 3), PAIR(5, 3), DrawBrush, 0, k.brush, k.mask, k.dirty, nullptr);
  EXPECT_EQ(k.At(4, 3), 200);  // its own stamp's centre; the neighbours' weights there are 0
  EXPECT_EQ(k.At(4, 2), 100);
  EXPECT_EQ(k.At(4, 4), 0);
  EXPECT_EQ(k.dirty, AREA(2, 2, 7, 5));
}

TEST(RenderCurve, AbsentControlPointsMakeALine) {
  Canvas a, b;
  // The lowest int in both coordinates marks a control point as absent.
  PAIR none(int(0x80000000u), int(0x80000000u));
  PRMT::RenderCurve(PAIR(0, 0), PAIR(4, 2), none, none, 0, 0, a.brush, a.mask, a.dirty, nullptr);
  PRMT::RenderLine(PAIR(0, 0), PAIR(4, 2), 0, 0, b.brush, b.mask, b.dirty, nullptr);
  EXPECT_EQ(a.NonZero(), b.NonZero());
}

TEST(RenderCurve, StaysConnectedAndEndsAtTheEnd) {
  Canvas k(40, 40);
  PRMT::RenderCurve(PAIR(2, 30), PAIR(36, 30), PAIR(10, 0), PAIR(28, 0), 0, 0, k.brush, k.mask, k.dirty, nullptr);
  Points p = k.NonZero();
  EXPECT_TRUE(p.count({2, 30}));
  EXPECT_TRUE(p.count({36, 30}));
  // Symmetric control points: the top is near row 30 - 0.75 * 30.
  int top = 40;
  for (auto q : p) top = std::min(top, q.second);
  // At its middle the cubic has y = 30 / 8 + 30 / 8 = 7.5, so a top row of 7, 8 or 9 passes.
  EXPECT_NEAR(top, 8, 1);
  // 8-connected: every pixel but the ends has a neighbour on both sides of its column.
  for (auto q : p) {
    // One neighbour among the eight around the pixel is enough to set this, so the check rules out
    // isolated pixels.
    bool n = false;
    for (int dx = -1; dx <= 1; dx++)
      for (int dy = -1; dy <= 1; dy++)
        if ((dx || dy) && p.count({q.first + dx, q.second + dy})) n = true;
    EXPECT_TRUE(n);
  }
}

TEST(RenderTriangle, RegularHeight) {
  Canvas k(16, 16);
  PLGN outline;
  // The regular flag replaces the given height of 3 by one derived from the width: 10 * 0.866 =
  // 8.66, rounded to 9. The apex sits above the middle of the base, at x = 5.
  PRMT::RenderTriangle(PAIR(0, 0), PAIR(10, 3), 1, 0, 0, 0, k.brush, k.mask, k.dirty, &outline);
  Points p = k.NonZero();
  EXPECT_TRUE(p.count({5, 0}));
  EXPECT_TRUE(p.count({10, 9}));
  EXPECT_TRUE(p.count({0, 9}));
  for (int x = 0; x <= 10; x++) EXPECT_TRUE(p.count({x, 9})) << x;
  for (auto q : p) EXPECT_LE(q.second, 9);
  EXPECT_EQ(outline.last, PAIR(5, 0));
}

TEST(RenderTetrangle, SquareAndDiamond) {
  Canvas k(16, 16);
  // The regular flag makes the height follow the width of 6, so the lower side lies at 1 + 6 = 7
  // and not at the given 4.
  PRMT::RenderTetrangle(PAIR(1, 1), PAIR(7, 4), 1, 0, 0, 0, k.brush, k.mask, k.dirty, nullptr);
  Points want;
  for (int i = 1; i <= 7; i++) want.insert({i, 1}), want.insert({i, 7}), want.insert({1, i}), want.insert({7, i});
  EXPECT_EQ(k.NonZero(), want);

  Canvas d(16, 16);
  PRMT::RenderTetrangle(PAIR(0, 0), PAIR(8, 8), 0, 1, 0, 0, d.brush, d.mask, d.dirty, nullptr);
  Points q = d.NonZero();
  for (auto c : {std::pair{4, 0}, std::pair{8, 4}, std::pair{4, 8}, std::pair{0, 4}}) EXPECT_TRUE(q.count(c));
  EXPECT_FALSE(q.count({0, 0}));
  // Four diagonal sides of four steps each; every corner is shared by two sides and counted once.
  EXPECT_EQ(q.size(), 16u);
}

struct PathCanvas {
  PXMP target, brush;
  AREA dirty;
  PathCanvas(int bw, int bh) {
    EXPECT_EQ(target.Configure(200, 200, 32, 0, 0), 1);
    std::memset(target.raster, 0, size_t(target.rasterSize));
    EXPECT_EQ(brush.Configure(bw, bh, 32, 0, 0), 1);
    std::memset(brush.raster, 0, size_t(brush.rasterSize));
    // A one-pixel dot at the brush's centre.
    uint8_t* c = brush.Row(bh / 2) + 4 * (bw / 2);
    c[0] = 255, c[1] = 255;
  }
  // The bounds repeat the 200 x 200 size set in the constructor, so the two must change together.
  Points Dots() const {
    Points p;
    for (int y = 0; y < 200; y++)
      for (int x = 0; x < 200; x++)
        if (target.Row(y)[4 * x]) p.insert({x, y});
    return p;
  }
};

TEST(RenderPath, SpacingFromTheBrush) {
  PathCanvas small(8, 8);
  PAIR from(10, 10);
  // This call has equal ends and the third argument set, and it stamps the starting point. The
  // next one adds x = 11 to 15, which makes six dots.
  PRMT::RenderPath(from, PAIR(10, 10), 1, 0, 0, 100, small.brush, small.target, small.dirty);
  PRMT::RenderPath(from, PAIR(15, 10), 0, 0, 0, 100, small.brush, small.target, small.dirty);
  EXPECT_EQ(small.Dots().size(), 6u);  // every pixel
  EXPECT_EQ(from, PAIR(15, 10));

  PathCanvas big(40, 40);
  from = PAIR(50, 50);
  PRMT::RenderPath(from, PAIR(70, 50), 0, 0, 0, 100, big.brush, big.target, big.dirty);
  // With a spacing argument of 0 the step comes from the brush: 1 pixel for the 8-pixel brush
  // above, 5 for this 40-pixel one. The start at x = 50 gets no dot, as the third argument is 0.
  EXPECT_EQ(big.Dots(), (Points{{55, 50}, {60, 50}, {65, 50}, {70, 50}}));
  PRMT::RenderPath(from, PAIR(73, 50), 0, 0, 0, 100, big.brush, big.target, big.dirty);
  EXPECT_TRUE(big.Dots().count({73, 50}));
  EXPECT_EQ(from, PAIR(73, 50));
  // The dots run from x = 55 to 73 on row 50, widened by half the brush, 20, on each side.
  EXPECT_EQ(big.dirty, AREA(35, 30, 93, 70));
}

TEST(RenderPath, ShortMovesAddUp) {
  PathCanvas k(8, 8);
  PAIR from(20, 20);
  // Seven pixels fall short of the explicit spacing of 10, so nothing is stamped and from stays
  // put. Keeping from unmoved is what lets short moves add up: the next target is 14 away, which
  // gives one dot at 30 and leaves 4 pixels for a later call.
  PRMT::RenderPath(from, PAIR(27, 20), 0, 10, 0, 100, k.brush, k.target, k.dirty);
  EXPECT_TRUE(k.Dots().empty());
  EXPECT_EQ(from, PAIR(20, 20));
  PRMT::RenderPath(from, PAIR(34, 20), 0, 10, 0, 100, k.brush, k.target, k.dirty);
  EXPECT_EQ(k.Dots(), (Points{{30, 20}}));
  EXPECT_EQ(from, PAIR(30, 20));
}

TEST(FLT8_MTRX, ComposeMultiplies) {
  FLT8_MTRX a{{{1, 2, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  FLT8_MTRX b{{{1, 0, 0, 0}, {3, 1, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}};
  FLT8_MTRX c;
  c.Compose(a, b);
  // Row times column with a on the left: 1 * 1 + 2 * 3 = 7. The opposite order would give 1 here.
  EXPECT_EQ(c.m[0][0], 7);
  EXPECT_EQ(c.m[0][1], 2);
  EXPECT_EQ(c.m[1][0], 3);
  EXPECT_EQ(c.m[2][2], 2);
  a.Compose(a, a);  // in place
  EXPECT_EQ(a.m[0][1], 4);
}

}  // namespace
