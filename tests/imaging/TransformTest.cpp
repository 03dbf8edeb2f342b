/*
 * Checks rotation, reflection and skewing of pixmaps by the size of the resulting canvas, its
 * model and the place where known pixels land. The source is either one flat opaque colour, which
 * shows coverage and any change of colour, or a picture whose pixels are compared by position.
 * Free-angle operations give a FullTint canvas with transparent surroundings. Quarter turns are
 * exact, so they also serve as the reference for the smooth rotation at right angles and for the
 * reflection both ways.
 */
#include <gtest/gtest.h>

#include "EffectPictures.h"
#include "imaging/Transform.h"

using namespace pictures;

namespace {

ARGB Flat(int, int) { return {255, 200, 100, 50}; }

}  // namespace

TEST(RotateFast, CanvasSizesUseTheApproximateRoot) {
  struct {
    int angle, w, h;
  } cases[] = {{90, 58, 108}, {45, 114, 114}, {-270, 58, 108}};
  // A quarter turn of 100 x 50 would fit in 50 x 100, but the canvas is 8 larger each way. An
  // angle of -270 must give the same size as 90.
  for (auto c : cases) {
    PXMP p;
    ASSERT_TRUE(Full(p, 100, 50, Flat, true));
    EXPECT_EQ(RotateFast(p, c.angle, 0), 1);
    EXPECT_EQ(p.width, c.w) << c.angle;
    EXPECT_EQ(p.height, c.h) << c.angle;
    EXPECT_EQ(p.opaque, 0);
  }
}

TEST(RotateFast, QuarterTurnPlacesTheImageAndLeavesTheRestTransparent) {
  PXMP p;
  ASSERT_TRUE(Full(p, 100, 50, Flat, true));
  ASSERT_EQ(RotateFast(p, 90, 0), 1);
  // tx = 29, ty = 54: source (j, i) lands at (29 - (i - 25), 54 + (j - 50)) and one to its right.
  int painted = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      ARGB c = At(p, x, y);
      // With i from 0 to 49 the columns run from 54 down to 5, and the extra pixel to the right
      // reaches 55, which makes 51 columns. With j from 0 to 99 the rows run from 4 to 103.
      bool inside = x >= 29 - 24 && x <= 29 + 25 + 1 && y >= 4 && y <= 103;
      if (inside) {
        EXPECT_EQ(c, Flat(0, 0)) << x << "," << y;
        painted++;
      } else {
        EXPECT_EQ(c.a, 0) << x << "," << y;
      }
    }
  EXPECT_EQ(painted, 51 * 100);
}

TEST(RotateFast, ZeroConvertsWithoutResizing) {
  // Whole turns of either sign count as no rotation, so the canvas gets no margin, yet the model
  // still changes.
  for (int angle : {0, 360, -720}) {
    PXMP p;
    ASSERT_TRUE(Rgb(p, 7, 5, Busy));
    EXPECT_EQ(RotateFast(p, angle, 0), 1);
    EXPECT_EQ(p.model, FullTint);
    EXPECT_EQ(p.width, 7);
    EXPECT_EQ(p.height, 5);
    EXPECT_EQ(At(p, 3, 2), Busy(3, 2));
  }
}

TEST(RotateSmooth, ThirtyDegreesKeepsColourAndFadesOnlyAlpha) {
  struct {
    int w, h, ow, oh;
  } cases[] = {{100, 50, 115, 97}, {10, 10, 17, 17}};
  for (auto c : cases) {
    PXMP p;
    ASSERT_TRUE(Full(p, c.w, c.h, Flat, true));
    ASSERT_EQ(RotateSmooth(p, 30, nullptr, 0), 1);
    EXPECT_EQ(p.width, c.ow);
    EXPECT_EQ(p.height, c.oh);
    EXPECT_EQ(p.model, FullTint);
    EXPECT_EQ(p.opaque, 0);
    EXPECT_EQ(At(p, 0, 0).a, 0);
    EXPECT_EQ(At(p, p.width - 1, 0).a, 0);
    EXPECT_EQ(At(p, 0, p.height - 1).a, 0);
    EXPECT_EQ(At(p, p.width - 1, p.height - 1).a, 0);
    long opaque = 0, partial = 0;
    for (int y = 0; y < p.height; y++)
      for (int x = 0; x < p.width; x++) {
        ARGB px = At(p, x, y);
        // The colour of a fully transparent pixel shows nowhere, so it is left unchecked.
        if (!px.a) continue;
        (px.a == 255 ? opaque : partial)++;
        // Edge pixels must carry the full source colour and fade by alpha alone. Averaging them
        // with transparent black would darken them, for example 200 to 100 at half coverage.
        ASSERT_EQ(px.r, 200) << x << "," << y;
        ASSERT_EQ(px.g, 100) << x << "," << y;
        ASSERT_EQ(px.b, 50) << x << "," << y;
      }
    EXPECT_GT(partial, 0);
    // The area is kept: the summed coverage is close to the source's.
    EXPECT_GT(opaque, long(c.w) * c.h * 6 / 10);
  }
}

TEST(RotateSmooth, RightAnglesAreQuarterTurns) {
  // The sides 9 and 4 differ, so a swapped width and height or a turn the wrong way would show in
  // the comparison.
  for (int angle : {90, 180, 270, -90}) {
    PXMP a, b;
    ASSERT_TRUE(Full(a, 9, 4, Busy));
    ASSERT_TRUE(Full(b, 9, 4, Busy));
    ASSERT_EQ(RotateSmooth(a, angle, nullptr, 0), 1);
    ASSERT_EQ(RotateQuadrant(b, angle, nullptr, 0), 1);
    EXPECT_TRUE(Same(a, b)) << angle;
  }
}

TEST(RotateSmooth, ZeroCopiesIntoTheTarget) {
  PXMP src, dst;
  ASSERT_TRUE(Full(src, 6, 3, Busy));
  ASSERT_EQ(RotateSmooth(src, 0, &dst, 0), 1);
  EXPECT_TRUE(Same(src, dst));
}

TEST(RotateSmooth, NonFiniteAngleFails) {
  PXMP p;
  ASSERT_TRUE(Full(p, 6, 3, Busy));
  EXPECT_EQ(RotateSmooth(p, 1.0 / 0.0, nullptr, 0), 0);
  EXPECT_EQ(p.width, 6);
  // Huge angles are reduced without looping.
  EXPECT_EQ(RotateSmooth(p, 1e300, nullptr, 0), 1);
}

TEST(RotateQuadrant, MapsCornersClockwise) {
  // Source 3 x 2; where the pixel (0, 0) and (2, 0) go.
  struct {
    int angle, w, h, x0, y0, x2, y2;
  } cases[] = {
      {0, 3, 2, 0, 0, 2, 0}, {90, 2, 3, 1, 0, 1, 2}, {180, 3, 2, 2, 1, 0, 1},
      {270, 2, 3, 0, 2, 0, 0}, {-90, 2, 3, 0, 2, 0, 0}, {450, 2, 3, 1, 0, 1, 2},
  };
  // In a clockwise quarter turn (x, y) goes to (h - 1 - y, x). With h = 2, (0, 0) lands at (1, 0)
  // and (2, 0) at (1, 2). The angles -90 and 450 repeat the rows of 270 and 90.
  for (auto c : cases) {
    PXMP p;
    ASSERT_TRUE(Rgb(p, 3, 2, Busy));
    ASSERT_EQ(RotateQuadrant(p, c.angle, nullptr, 0), 1) << c.angle;
    EXPECT_EQ(p.width, c.w);
    EXPECT_EQ(p.height, c.h);
    EXPECT_EQ(At(p, c.x0, c.y0), Busy(0, 0)) << c.angle;
    EXPECT_EQ(At(p, c.x2, c.y2), Busy(2, 0)) << c.angle;
  }
}

TEST(RotateQuadrant, OtherAnglesFailAndChangeNothing) {
  PXMP p, q;
  ASSERT_TRUE(Rgb(p, 3, 2, Busy));
  ASSERT_TRUE(Rgb(q, 3, 2, Busy));
  EXPECT_EQ(RotateQuadrant(p, 45, nullptr, 0), 0);
  EXPECT_TRUE(Same(p, q));
}

TEST(RotateQuadrant, IntoAnUnconfiguredTarget) {
  PXMP src, dst;
  ASSERT_TRUE(Full(src, 5, 2, Busy));
  ASSERT_EQ(RotateQuadrant(src, 90, &dst, 0), 1);
  // The target takes its size and depth from the turned source, and the source itself stays as it
  // was.
  EXPECT_EQ(dst.depth, 32);
  EXPECT_EQ(dst.width, 2);
  EXPECT_EQ(dst.height, 5);
  EXPECT_EQ(At(dst, 1, 4), Busy(4, 0));
  EXPECT_EQ(src.width, 5);
}

TEST(ReflectImage, BothWaysOnRgbIsAHalfTurn) {
  PXMP a, b;
  ASSERT_TRUE(Rgb(a, 5, 4, Busy));
  ASSERT_TRUE(Rgb(b, 5, 4, Busy));
  // The value 3 joins the two mirror directions, and mirroring both ways equals a turn by 180
  // degrees. The value 0 mirrors nothing and still succeeds.
  ASSERT_EQ(ReflectImage(a, 3), 1);
  ASSERT_EQ(RotateQuadrant(b, 180, nullptr, 0), 1);
  EXPECT_TRUE(Same(a, b));
  PXMP c;
  ASSERT_TRUE(Rgb(c, 5, 4, Busy));
  EXPECT_EQ(ReflectImage(c, 0), 1);
  EXPECT_EQ(At(c, 0, 0), Busy(0, 0));
}

TEST(ReflectImage, LeftToRightOnFourBitsGivesIndexed8) {
  PXMP p;
  ASSERT_TRUE(p.Configure(5, 1, 4, 16, 0));
  for (int i = 0; i < 16; i++) p.palette[i].SetColor(i * 16, 0, 0);
  // The high half of a byte is the left pixel, so the row holds 1, 2, 3, 4, 5 and the last low
  // half is padding. With an odd width, reversing whole bytes would bring that padding into the
  // picture.
  p.Row(0)[0] = 0x12, p.Row(0)[1] = 0x34, p.Row(0)[2] = 0x50;
  ASSERT_EQ(ReflectImage(p, 1), 1);
  EXPECT_EQ(p.model, Indexed8);
  const uint8_t want[] = {5, 4, 3, 2, 1};
  for (int x = 0; x < 5; x++) EXPECT_EQ(p.Row(0)[x], want[x]);
}

TEST(SkewImage, OutOfRangeAnglesOnlyConvert) {
  for (int a : {0, 70, -61, 240}) {
    PXMP p;
    ASSERT_TRUE(Rgb(p, 6, 4, Busy));
    ASSERT_EQ(SkewImage(p, a, 0, 0), 1);
    EXPECT_EQ(p.model, FullTint);
    // The result counts as not opaque even though no pixel became transparent.
    EXPECT_EQ(p.opaque, 0);
    EXPECT_EQ(p.width, 6);
    EXPECT_EQ(At(p, 2, 3), Busy(2, 3));
  }
}

TEST(SkewImage, RowsBelowTheMiddleMoveLeftForAPositiveAngle) {
  PXMP p;
  ASSERT_TRUE(Full(p, 20, 10, Flat, true));
  ASSERT_EQ(SkewImage(p, 30, 0, 0), 1);
  // m = 10 + trunc(5 * tan 30 + 0.5) + 4 = 17.
  EXPECT_EQ(p.width, 34);
  EXPECT_EQ(p.height, 10);
  auto firstPainted = [&](int y) {
    for (int x = 0; x < p.width; x++)
      if (At(p, x, y).a) return x;
    return -1;
  };
  // The middle row is not moved and not resampled.
  EXPECT_EQ(firstPainted(5), 7);
  for (int x = 7; x < 27; x++) EXPECT_EQ(At(p, x, 5), Flat(0, 0));
  EXPECT_EQ(At(p, 27, 5).a, 0);
  // Row 9 lies 4 below the middle and moves about 4 * tan 30 = 2.3 to the left, while row 0 moves
  // to the right.
  EXPECT_LT(firstPainted(9), 7);
  EXPECT_GT(firstPainted(0), 7);
}

TEST(SkewImage, ColumnsRightOfTheMiddleMoveDown) {
  PXMP p;
  ASSERT_TRUE(Full(p, 10, 20, Flat, true));
  ASSERT_EQ(SkewImage(p, 0, 30, 0), 1);
  EXPECT_EQ(p.width, 10);
  // This is the previous case with the axes exchanged, so the same sum gives 34 for the height.
  EXPECT_EQ(p.height, 34);
  auto firstPainted = [&](int x) {
    for (int y = 0; y < p.height; y++)
      if (At(p, x, y).a) return y;
    return -1;
  };
  EXPECT_EQ(firstPainted(5), 7);
  EXPECT_GT(firstPainted(9), 7);
  EXPECT_LT(firstPainted(0), 7);
}
