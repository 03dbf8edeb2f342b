/*
 * Tests the convolution, blur, sharpen, emboss, sketch, dissolve and disperse filters on pictures
 * small enough to work out by hand. Flat input shows what a filter does without edges, and Busy
 * input shows whether anything changed at all. The filters work in place, so comparisons need a
 * second picture made the same way or a replica taken beforehand.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "EffectPictures.h"
#include "imaging/Filters.h"

using namespace pictures;

namespace {

// The three colour channels differ, so mixing them up would show.
ARGB Flat(int, int) { return {255, 90, 140, 30}; }

}  // namespace

TEST(ConvolveImage, BuiltInKernelsAndDivisors) {
  struct {
    int index, divisor, bias;
    bool changes;
  } cases[] = {
      {2, 0, 0, true},    // Soft2Matrix divides by its sum 16
      {4, 0, 0, false},   // PencilMatrix sums to 0: nothing without a divisor
      {26, 0, 0, true},   // Sharp1Matrix
  };
  for (auto c : cases) {
    PXMP p, q;
    ASSERT_TRUE(Rgb(p, 8, 6, Busy));
    ASSERT_TRUE(Rgb(q, 8, 6, Busy));
    // A divisor of 0 stands for the sum of the kernel, and a kernel whose sum is also 0 leaves the
    // picture alone.
    ASSERT_EQ(ConvolveImage(p, c.index, nullptr, 0, 0, c.divisor, c.bias, nullptr, AREA()), 1);
    EXPECT_EQ(!Same(p, q), c.changes) << c.index;
  }
  // Soft2 at an inner pixel is the weighted mean of its neighbours.
  PXMP p;
  ASSERT_TRUE(Rgb(p, 8, 6, Busy));
  ASSERT_EQ(ConvolveImage(p, 2, nullptr, 0, 0, 0, 0, nullptr, AREA()), 1);
  static const int w[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
  long sum = 0;
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) sum += w[j][i] * Busy(2 + i, 2 + j).r;
  // The weighted reds around (3, 3) add up to 2304, and 2304 / 16 = 144. The neighbours come from
  // Busy, so the filter must read unfiltered pixels and not its own output.
  EXPECT_EQ(At(p, 3, 3).r, sum / 16);
}

TEST(ConvolveImage, PencilWithBiasSetsEveryChannelOfAFlatArea) {
  PXMP p;
  ASSERT_TRUE(Full(p, 5, 5, Flat, true));
  ASSERT_EQ(ConvolveImage(p, 4, nullptr, 0, 0, 1, 128, nullptr, AREA()), 1);
  // On flat input the kernel gives 0, so each channel becomes 0 / 1 + 128, alpha included.
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 5; x++) EXPECT_EQ(At(p, x, y), (ARGB{128, 128, 128, 128}));
}

TEST(ConvolveImage, FlatAreaStaysFlatToItsBordersAndNothingOutsideIsRead) {
  // Flat inside the area, a different colour around it.
  PXMP p;
  ASSERT_TRUE(Rgb(p, 10, 8, [](int x, int y) {
    // This is the same rectangle as the AREA passed below. If a kernel at its border read the
    // magenta outside, the flat pixels would change.
    bool in = x >= 2 && x < 7 && y >= 1 && y < 6;
    return in ? Flat(x, y) : ARGB{255, 255, 0, 255};
  }));
  PXMP q;
  ASSERT_TRUE(q.Replicate(p));
  for (int index : {2, 26, 11}) {
    // The kernels run one after another on the same picture, which works because each must leave
    // it unchanged.
    ASSERT_EQ(ConvolveImage(p, index, nullptr, 0, 0, 0, 0, nullptr, AREA(2, 1, 7, 6)), 1);
    EXPECT_TRUE(Same(p, q)) << index;
  }
}

TEST(ConvolveImage, EdgeColourDarkensTheBorder) {
  PXMP p;
  ASSERT_TRUE(Full(p, 6, 6, Flat, true));
  TINT black;
  black = 0xFFu;  // alpha 255, colour 0
  ASSERT_EQ(ConvolveImage(p, 2, nullptr, 0, 0, 0, 0, &black, AREA()), 1);
  // The edge colour stands in for neighbours beyond the border. At a corner 9 of the 16 weights
  // fall inside, so red drops from 90 to about 90 * 9 / 16 = 50; an inner pixel sees no edge and
  // stays as it is.
  EXPECT_LT(At(p, 0, 0).r, 90);
  EXPECT_LT(At(p, 3, 0).g, 140);
  EXPECT_LT(At(p, 5, 3).r, 90);
  EXPECT_EQ(At(p, 3, 3), Flat(0, 0));
}

TEST(ConvolveImage, CallersKernelAndZeroSizes) {
  // A 1 x 3 kernel (half width 1, half height 0) is skipped: a zero half size.
  int k[3] = {1, 1, 1};
  PXMP p, q;
  ASSERT_TRUE(Rgb(p, 6, 4, Busy));
  ASSERT_TRUE(Rgb(q, 6, 4, Busy));
  EXPECT_EQ(ConvolveImage(p, 0, k, 1, 0, 3, 0, nullptr, AREA()), 1);
  EXPECT_TRUE(Same(p, q));
  // Index 0 asks for the caller's kernel, and a null one is skipped with success rather than
  // failing.
  EXPECT_EQ(ConvolveImage(p, 0, nullptr, 1, 1, 3, 0, nullptr, AREA()), 1);
  EXPECT_TRUE(Same(p, q));
  // A 5 x 5 box with a negative divisor clamps to 0.
  int box[25];
  for (int& v : box) v = 1;
  // The sum of 25 positive samples divided by -25 is negative, and the result is held at 0 instead
  // of wrapping.
  ASSERT_EQ(ConvolveImage(p, 0, box, 2, 2, -25, 0, nullptr, AREA()), 1);
  EXPECT_EQ(At(p, 2, 2).g, 0);
}

TEST(DiffuseImage, OnePassOfRadiusOne) {
  PXMP p;
  const int row[] = {0, 0, 255, 0, 0};
  ASSERT_TRUE(Gray(p, 5, 1, [&](int x, int) { return row[x]; }));
  ASSERT_EQ(DiffuseImage(p, 1, 1, 1, AREA()), 1);
  // Radius 1 averages three pixels, so 255 spreads as 255 / 3 = 85. The picture has a single row,
  // so the vertical radius can have no effect.
  const int want[] = {0, 85, 85, 85, 0};
  for (int x = 0; x < 5; x++) EXPECT_EQ(p.Row(0)[x], want[x]);
}

TEST(DiffuseImage, RadiiAreLimitedBelowHalfTheArea) {
  PXMP a, b;
  ASSERT_TRUE(Rgb(a, 9, 7, Busy));
  ASSERT_TRUE(Rgb(b, 9, 7, Busy));
  ASSERT_EQ(DiffuseImage(a, 100, 100, 2, AREA()), 1);
  // Radius 100 acts as 3 across nine columns and as 2 across seven rows.
  ASSERT_EQ(DiffuseImage(b, 3, 2, 2, AREA()), 1);
  EXPECT_TRUE(Same(a, b));
  // No passes, no change.
  PXMP c, d;
  ASSERT_TRUE(Rgb(c, 9, 7, Busy));
  ASSERT_TRUE(Rgb(d, 9, 7, Busy));
  ASSERT_EQ(DiffuseImage(c, 2, 2, 0, AREA()), 1);
  EXPECT_TRUE(Same(c, d));
}

TEST(DiffuseImage, TransparentPixelsDoNotDarkenTheirNeighbours) {
  PXMP p;
  ASSERT_TRUE(Full(p, 12, 12, [](int x, int y) {
    // A third of the pixels are transparent black. A plain mean would pull red to about 250 * 2 /
    // 3 = 167, so staying near 250 requires weighting the colours by alpha.
    return (x + y) % 3 ? ARGB{255, 250, 40, 0} : ARGB{0, 0, 0, 0};
  }));
  ASSERT_EQ(DiffuseImage(p, 2, 2, 1, AREA()), 1);
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 12; x++) {
      ARGB c = At(p, x, y);
      ASSERT_GT(c.a, 0);
      EXPECT_NEAR(c.r, 250, 3) << x << "," << y;
      EXPECT_NEAR(c.g, 40, 3) << x << "," << y;
    }
}

TEST(SharpenImage, StrengthFromTheDiagonalNeighbour) {
  // Amounts below 10, negative ones included, return success without a change.
  for (int amount : {0, 9, -5}) {
    PXMP p, q;
    ASSERT_TRUE(Rgb(p, 5, 5, Busy));
    ASSERT_TRUE(Rgb(q, 5, 5, Busy));
    ASSERT_EQ(SharpenImage(p, amount), 1);
    EXPECT_TRUE(Same(p, q)) << amount;
  }
  PXMP p;
  ASSERT_TRUE(Rgb(p, 2, 2, [](int x, int y) { return x == 1 && y == 1 ? ARGB{255, 90, 90, 90} : ARGB{255, 100, 100, 100}; }));
  ASSERT_EQ(SharpenImage(p, 100), 1);
  // The pixel differs from its lower right neighbour by 100 - 90 = 10, and at full strength ten
  // times that is added: 100 + 100 = 200. Pixels in the last column or row have no such neighbour
  // and are kept.
  EXPECT_EQ(At(p, 0, 0), (ARGB{255, 200, 200, 200}));
  EXPECT_EQ(At(p, 1, 0), (ARGB{255, 100, 100, 100}));  // last column stays
  EXPECT_EQ(At(p, 1, 1), (ARGB{255, 90, 90, 90}));
}

TEST(EmbossImage, FlatImageBecomesTheLevel) {
  PXMP p;
  ASSERT_TRUE(Full(p, 4, 3, Flat, true));
  ASSERT_EQ(EmbossImage(p, 50, 0), 1);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(At(p, x, y), (ARGB{255, 127, 127, 127}));
  PXMP g;
  ASSERT_TRUE(Gray(g, 3, 3, [](int x, int) { return x * 100; }));
  ASSERT_EQ(EmbossImage(g, 0, 0), 1);
  // A one-byte grey picture is embossed as it is, without conversion to colour.
  EXPECT_EQ(g.model, Grayscale);
  EXPECT_EQ(g.Row(0)[0], 100);  // |0 - 100 + 0|
}

TEST(SketchImage, FlatIsBlackAndStrongEdgesWrap) {
  PXMP p;
  ASSERT_TRUE(Rgb(p, 4, 4, Flat));
  ASSERT_EQ(SketchImage(p, 0, 0, 0, 0), 1);
  EXPECT_EQ(At(p, 2, 2), (ARGB{255, 0, 0, 0}));
  // A vertical edge 0 | 255: |gx| = 1020, of which the low eight bits (252) count.
  PXMP e;
  ASSERT_TRUE(Rgb(e, 4, 3, [](int x, int) { int v = x < 2 ? 0 : 255; return ARGB{255, v, v, v}; }));
  ASSERT_EQ(SketchImage(e, 0, 0, 0, 0), 1);
  // The result keeps just the low byte, so 1020 comes out as 252. Column 0 has equal values on
  // both sides and stays black.
  EXPECT_EQ(At(e, 1, 1).r, 1020 & 255);
  EXPECT_EQ(At(e, 0, 1).r, 0);
  // A threshold above the magnitude blackens it; full gain saturates it.
  PXMP t;
  // A step of 10 gives a magnitude of 4 * 10 = 40, which is below the threshold used for u.
  ASSERT_TRUE(Rgb(t, 4, 3, [](int x, int) { int v = x < 2 ? 0 : 10; return ARGB{255, v, v, v}; }));
  PXMP u;
  ASSERT_TRUE(u.Replicate(t));
  ASSERT_EQ(SketchImage(t, 1, 100, 0, 0), 1);
  EXPECT_EQ(At(t, 1, 1).r, 255);
  ASSERT_EQ(SketchImage(u, 1, 0, 50, 0), 1);
  EXPECT_EQ(At(u, 1, 1).r, 0);
}

TEST(DissolveImage, HalfOfASmallImageInFixedPositions) {
  std::set<int> first;
  // The second round must fade the same positions as the first, so the choice may not depend on
  // state left over from an earlier call.
  for (int round = 0; round < 2; round++) {
    PXMP p;
    ASSERT_TRUE(Full(p, 4, 4, Flat, true));
    ASSERT_EQ(DissolveImage(p, 50), 1);
    EXPECT_EQ(p.opaque, 0);
    std::set<int> faded;
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) {
        int a = At(p, x, y).a;
        // The amount sets both how many pixels fade and how far: at 50, half of the 16 pixels go
        // from alpha 255 to 128.
        ASSERT_TRUE(a == 255 || a == 128) << a;
        if (a == 128) faded.insert(y * 4 + x);
      }
    EXPECT_EQ(faded.size(), 8u);
    if (round) {
      EXPECT_EQ(faded, first);
    }
    first = faded;
  }
}

TEST(DissolveImage, FullAmountEndsAndReachesEveryPixel) {
  struct {
    // Single pixels, thin strips, odd sizes and five million pixels are covered, since a scheme
    // that picks scattered positions must both finish and miss none of them at any size.
    int w, h;
  } cases[] = {{1, 1}, {2, 1}, {1, 7}, {5, 3}, {64, 64}, {2048, 3}, {5000, 1000}};
  for (auto c : cases) {
    PXMP p;
    ASSERT_TRUE(Full(p, c.w, c.h, Flat, true));
    ASSERT_EQ(DissolveImage(p, 100), 1);
    long left = 0;
    for (int y = 0; y < c.h; y++)
      for (int x = 0; x < c.w; x++) left += At(p, x, y).a != 0;
    EXPECT_EQ(left, 0) << c.w << "x" << c.h;
  }
}

TEST(DisperseImage, SmallAmountsChangeNothing) {
  for (int amount : {0, 9, -40}) {
    PXMP p, q;
    ASSERT_TRUE(Rgb(p, 6, 6, Busy));
    ASSERT_TRUE(Rgb(q, 6, 6, Busy));
    ASSERT_EQ(DisperseImage(p, amount), 1);
    EXPECT_TRUE(Same(p, q));
  }
}

TEST(DisperseImage, MovesPixelsWithinTheRangeAndLeavesTheProcessGeneratorAlone) {
  // Each pixel's colour names where it came from.
  PXMP p;
  // Red holds the source column and green the source row. Both stay below 256, so they fit a byte
  // and the distance moved can be read off directly.
  ASSERT_TRUE(Rgb(p, 40, 30, [](int x, int y) { return ARGB{255, x, y, 7}; }));
  std::srand(1234);
  int expected = std::rand();
  // Seeding again restarts the sequence, so the next rand call returns expected only if
  // DisperseImage has neither drawn from it nor reseeded it.
  std::srand(1234);
  ASSERT_EQ(DisperseImage(p, 100), 1);
  EXPECT_EQ(std::rand(), expected);
  int moved = 0;
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) {
      ARGB c = At(p, x, y);
      // At amount 100 a pixel comes from at most ten columns and ten rows away.
      EXPECT_LE(std::abs(c.r - x), 10);
      EXPECT_LE(std::abs(c.g - y), 10);
      moved += c.r != x || c.g != y;
    }
  // More than half of the 1200 pixels must have moved, so a filter that barely acts does not pass.
  EXPECT_GT(moved, 600);
}
