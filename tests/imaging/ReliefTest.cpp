/*
 * Runs the relief effects (bump mapping, rims, bevels, embossing and frames) on small generated
 * pictures and checks chosen pixels. The effects change a picture in place, so tests build a fresh
 * one or keep an untouched twin for comparison. Bump mapping also takes a height profile, which
 * Ramp makes larger than the picture by a margin. Most checks ask for a direction, such as lighter
 * or darker than mid grey, and only the frame tests work out exact blended values.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "EffectPictures.h"
#include "imaging/Relief.h"
#include "imaging/Resources.h"

using namespace pictures;

namespace {

// Mid grey leaves room both ways, so lightening and darkening are equally visible.
ARGB Mid(int, int) { return {255, 128, 128, 128}; }

// A profile with margin 10 over a w x h area: a ramp rising to the right.
void Ramp(PXMP& prof, int w, int h, bool flat = false) {
  // The margin lies on each side, so an 8 x 6 area gives a 28 x 26 profile with heights from 0 to
  // 27 * 4 = 108. Heights stay within a byte up to w = 44.
  ASSERT_TRUE(Gray(prof, w + 20, h + 20, [&](int x, int) { return flat ? 100 : x * 4; }));
  prof.margin = 10;
}

// Sums the colour differences and leaves alpha out. The loops follow a, so b must be at least as
// large.
long Difference(const PXMP& a, const PXMP& b) {
  long d = 0;
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) {
      ARGB p = At(a, x, y), q = At(b, x, y);
      d += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
    }
  return d;
}

TINT Tint(unsigned a, unsigned r, unsigned g, unsigned b) {
  TINT t;
  t.alpha = uint8_t(a), t.red = uint8_t(r), t.green = uint8_t(g), t.blue = uint8_t(b);
  return t;
}

}  // namespace

TEST(BumpmapImage, RefusalsAndFlatProfiles) {
  PXMP p, q, prof;
  ASSERT_TRUE(Rgb(p, 8, 6, Busy));
  ASSERT_TRUE(Rgb(q, 8, 6, Busy));
  Ramp(prof, 8, 6);
  // A profile without a margin is refused.
  prof.margin = 0;
  EXPECT_EQ(BumpmapImage(p, prof, 0, 0, 45, 50, nullptr, AREA()), 0);
  prof.margin = 10;
  // An unknown mode is no error: the call succeeds and leaves the picture alone.
  EXPECT_EQ(BumpmapImage(p, prof, 7, 0, 45, 50, nullptr, AREA()), 1);
  EXPECT_TRUE(Same(p, q));
  PXMP flat;
  Ramp(flat, 8, 6, true);
  TINT colours[2] = {Tint(255, 255, 255, 255), Tint(255, 0, 0, 0)};
  // A flat profile has no slopes to light. The same picture goes through all four modes, so a
  // change made by one of them would also show in the later rounds.
  for (int mode = 0; mode <= 3; mode++) {
    EXPECT_EQ(BumpmapImage(p, flat, mode, 30, 45, 50, colours, AREA()), 1);
    EXPECT_TRUE(Same(p, q)) << mode;
  }
}

TEST(BumpmapImage, ReliefLightsTheSideFacingTheLight) {
  // Heights rise to the right: light from the left (azimuth 180) meets the
  // slope, light from the right falls on its back.
  PXMP a, b, prof;
  ASSERT_TRUE(Rgb(a, 8, 6, Mid));
  ASSERT_TRUE(Rgb(b, 8, 6, Mid));
  Ramp(prof, 8, 6);
  ASSERT_EQ(BumpmapImage(a, prof, 0, 180, 45, 50, nullptr, AREA()), 1);
  ASSERT_EQ(BumpmapImage(b, prof, 0, 0, 45, 50, nullptr, AREA()), 1);
  EXPECT_GT(At(a, 3, 3).r, 128);
  EXPECT_LT(At(b, 3, 3).r, 128);
}

TEST(BumpmapImage, ElevationAndDepthLimits) {
  PXMP prof;
  Ramp(prof, 8, 6);
  // Draws on a new picture each time, because a second pass over the same one would add to the
  // first.
  auto shade = [&](int elevation, int depth) {
    PXMP p;
    Rgb(p, 8, 6, Mid);
    BumpmapImage(p, prof, 0, 180, elevation, depth, nullptr, AREA());
    return At(p, 3, 3).r;
  };
  // The elevation is held between 25 and 75, so values beyond give the same shade as the limit
  // itself.
  EXPECT_EQ(shade(90, 50), shade(75, 50));
  EXPECT_EQ(shade(0, 50), shade(25, 50));
  // Steeper normals at depth 100 shade more strongly than at depth 0.
  EXPECT_GT(shade(45, 100), shade(45, 0));
}

TEST(BumpmapImage, TintWithATransparentHighlightLeavesTheLitSide) {
  PXMP p, q, prof;
  ASSERT_TRUE(Rgb(p, 8, 6, Mid));
  ASSERT_TRUE(Rgb(q, 8, 6, Mid));
  Ramp(prof, 8, 6);
  // The first colour is the highlight, here with alpha 0, and the second the shadow, opaque blue.
  TINT colours[2] = {Tint(0, 255, 0, 0), Tint(255, 0, 0, 255)};
  ASSERT_EQ(BumpmapImage(p, prof, 1, 180, 45, 50, colours, AREA()), 1);
  EXPECT_TRUE(Same(p, q));
  // The first pass left p unchanged, so it can be used again. Light from the right puts the slope
  // in shadow, which pulls it towards blue: more blue, less red.
  ASSERT_EQ(BumpmapImage(p, prof, 1, 0, 45, 50, colours, AREA()), 1);
  EXPECT_GT(At(p, 3, 3).b, 128);
  EXPECT_LT(At(p, 3, 3).r, 128);
}

TEST(GroundImage, RimAroundTheShapeOnly) {
  PXMP opaque;
  ASSERT_TRUE(Rgb(opaque, 10, 10, Mid));
  // The effect needs transparency to find the shape; a picture without alpha is refused.
  EXPECT_EQ(GroundImage(opaque, 1, 45, 75, 100, 50, Tint(255, 255, 255, 255), Tint(255, 0, 0, 0), AREA()), 0);
  PXMP p;
  auto shape = [](int x, int y) {
    bool in = x >= 10 && x < 20 && y >= 10 && y < 20;
    return in ? ARGB{255, 200, 0, 0} : ARGB{0, 0, 0, 0};
  };
  ASSERT_TRUE(Full(p, 30, 30, shape));
  ASSERT_EQ(GroundImage(p, 1, 45, 75, 20, 100, Tint(255, 255, 255, 255), Tint(255, 0, 0, 255), AREA()), 1);
  int painted = 0;
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 30; x++) {
      ARGB c = At(p, x, y), s = shape(x, y);
      // Pixels of the shape must stay exactly as they were; outside it, whatever has gained alpha
      // counts as rim.
      if (s.a) {
        EXPECT_EQ(c, s) << x << "," << y;
      } else {
        painted += c.a > 0;
      }
    }
  // A closed outline one pixel wide around the 10 x 10 square would have 12 * 12 - 100 = 44
  // pixels, so 20 leaves room for a rim that is uneven.
  EXPECT_GT(painted, 20);
  EXPECT_EQ(At(p, 0, 0).a, 0);
}

TEST(BorderImage, BevelsTheOuterEdgesOfAnOpaqueImage) {
  PXMP p;
  ASSERT_TRUE(Full(p, 30, 30, Mid, true));
  ASSERT_EQ(BorderImage(p, 1, 135, 75, 20, 100, Tint(255, 255, 255, 255), Tint(255, 0, 0, 0), AREA()), 1);
  // The centre is too far from the edges to be reached, while the left and right edges must
  // change.
  EXPECT_EQ(At(p, 15, 15), Mid(0, 0));
  EXPECT_NE(At(p, 0, 15), Mid(0, 0));
  EXPECT_NE(At(p, 29, 15), Mid(0, 0));
}

TEST(ReliefImage, FromTheImageAndFromAPattern) {
  PXMP a, b;
  ASSERT_TRUE(Rgb(a, 20, 20, [](int x, int) { int v = x < 10 ? 60 : 200; return ARGB{255, v, v, v}; }));
  ASSERT_TRUE(b.Replicate(a));
  TILE none;
  ASSERT_EQ(ReliefImage(a, none, 0, 180, 45, 0, 100, AREA()), 1);
  EXPECT_GT(Difference(a, b), 0);
  // Column 2 is eight pixels from the step at column 10.
  EXPECT_EQ(At(a, 2, 10), At(b, 2, 10));  // flat far from the edge
  PXMP c;
  EXPECT_EQ(ReliefImage(c, none, 1, 0, 45, 0, 50, AREA()), 0);
  ASSERT_TRUE(Rgb(c, 20, 20, Mid));
  // The earlier call failed on an empty picture; now the picture is good and the empty pattern
  // alone causes the refusal.
  EXPECT_EQ(ReliefImage(c, none, 1, 0, 45, 0, 50, AREA()), 0);  // a pattern without pixels
}

TEST(FrameImage, RingCounts) {
  struct {
    // The ring count is held between 1 and half the shorter side, 60 / 2 = 30, so width 0 gives 1
    // and width 1000 gives 30.
    int width, rings;
  } cases[] = {{0, 1}, {1, 1}, {3, 3}, {1000, 30}};
  for (auto c : cases) {
    PXMP p;
    ASSERT_TRUE(Rgb(p, 100, 60, Mid));
    ASSERT_EQ(FrameImage(p, 0, -1, -1, c.width, 0), 1);
    for (int i = 0; i < 30; i++) {
      bool ring = i < c.rings;
      // Column 50 is far from both sides, so going down from the top, row i belongs to ring i.
      EXPECT_EQ(At(p, 50, i).r != 128, ring) << c.width << " ring " << i;
    }
  }
}

TEST(FrameImage, FadeAndStyles) {
  PXMP p;
  ASSERT_TRUE(Rgb(p, 60, 60, Mid));
  ASSERT_EQ(FrameImage(p, 0, -1, -1, 17, 100), 1);
  // Step 255 / 17 + 1 = 16: ring 16 would be -1 and is 0.
  EXPECT_EQ(At(p, 30, 16), Mid(0, 0));
  EXPECT_EQ(At(p, 30, 0).r, 255);
  // Ring 1 has opacity 255 - 16 = 239. Blending white over 128 gives (30353 + 127) / 255 = 119, so
  // 247; the added 127 rounds to nearest.
  EXPECT_EQ(At(p, 30, 1).r, 128 + (127 * 239 + 127) / 255);
  PXMP s;
  ASSERT_TRUE(Rgb(s, 20, 20, Mid));
  ASSERT_EQ(FrameImage(s, 3, -1, -1, 2, 0), 1);
  EXPECT_EQ(At(s, 10, 0).r, 0);    // top dark
  EXPECT_EQ(At(s, 0, 10).r, 0);    // left dark
  EXPECT_EQ(At(s, 10, 19).r, 255); // bottom light
  EXPECT_EQ(At(s, 19, 10).r, 255); // right light
  // A transparent pixel takes the frame colour at the ring's opacity.
  PXMP t;
  ASSERT_TRUE(Full(t, 10, 10, [](int, int) { return ARGB{0, 0, 0, 0}; }));
  ASSERT_EQ(FrameImage(t, 0, 0x102030, -1, 1, 0), 1);
  EXPECT_EQ(At(t, 5, 0), (ARGB{255, 0x10, 0x20, 0x30}));
}
