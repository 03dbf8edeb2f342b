#include "imaging/Fills.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "imaging/Lookup.h"

namespace {

std::array<int, 4> Full(const PXMP& p, int x, int y) {
  const uint8_t* q = p.Row(y) + 4 * x;
  return {q[0], q[1], q[2], q[3]};
}

std::array<int, 3> Rgb(const PXMP& p, int x, int y) {
  const uint8_t* q = p.Row(y) + 3 * x;
  return {q[0], q[1], q[2]};
}

RAMP_CARD Card(unsigned shape) {
  RAMP_CARD c;
  std::memset(&c, 0, sizeof c);
  c.shape = uint16_t(shape);
  c.curve = 1;
  c.midpoint1 = c.midpoint2 = 50;
  c.start1 = 0x000000;
  c.end1 = 0xFFFFFF;
  c.start2 = 0xFF0000;
  c.end2 = 0x0000FF;
  c.opacity1 = c.endOpacity1 = c.opacity2 = c.endOpacity2 = 100;
  return c;
}

// A tile w x h whose pixel (x, y) is alpha 255 and colour (x, y, 7).
TILE Tile(int w, int h, bool opaque = true) {
  TILE t;
  t.width = w;
  t.height = h;
  t.opaque = opaque;
  t.pixels.Allocate(long(w) * h * 4, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      char* q = t.pixels.data + 4L * (y * w + x);
      q[0] = char(opaque ? 255 : 100), q[1] = char(x), q[2] = char(y), q[3] = 7;
    }
  return t;
}

}  // namespace

TEST(Fills, DitherTableHoldsEveryThresholdEqually) {
  std::map<int, int> count;
  for (auto& row : DitherTable)
    for (uint8_t v : row) count[v]++;
  ASSERT_EQ(count.size(), 64u);
  for (auto [v, n] : count) EXPECT_EQ(n, 256) << v;
  const uint8_t first[16] = {0, 41, 23, 5, 17, 39, 7, 15, 62, 23, 40, 51, 31, 47, 9, 32};
  const uint8_t second[16] = {30, 57, 36, 54, 47, 34, 52, 27, 43, 4, 28, 7, 17, 36, 62, 13};
  EXPECT_EQ(std::memcmp(DitherTable[0], first, 16), 0);
  EXPECT_EQ(std::memcmp(DitherTable[1], second, 16), 0);
}

TEST(Fills, ColorFill) {
  PXMP p;
  ASSERT_TRUE(p.Configure(4, 4, 24, 0, 0));
  ASSERT_EQ(FillColor(p, 0x102030, 128, AREA(1, 1, 3, 3), 0), 1);
  EXPECT_EQ(p.model, FullTint);
  EXPECT_EQ(p.opaque, 0);
  EXPECT_EQ(Full(p, 1, 1), (std::array<int, 4>{128, 0x10, 0x20, 0x30}));
  EXPECT_EQ(p.state, 1);
  PXMP q;
  ASSERT_TRUE(q.Configure(4, 4, 32, 0, 0));
  q.opaque = 0;
  ASSERT_EQ(FillColor(q, 0xABCDEF, 255, AREA(0, 0, 2, 2), 0), 1);
  EXPECT_EQ(q.opaque, 0);
  ASSERT_EQ(FillColor(q, 0xABCDEF, 255, AREA(), 0), 1);
  EXPECT_EQ(q.opaque, 1);
  EXPECT_EQ(Full(q, 3, 3), (std::array<int, 4>{255, 0xAB, 0xCD, 0xEF}));
  EXPECT_EQ(FillColor(q, 0, 255, AREA(10, 10, 20, 20), 0), 1);  // clipped away
  PXMP invalid;
  EXPECT_EQ(FillColor(invalid, 0, 255, AREA(), 0), 0);
}

TEST(Fills, CheckTextureAndTransparent) {
  PXMP p;
  ASSERT_TRUE(p.Configure(3, 2, 24, 0, 0));
  ASSERT_EQ(FillColor(p, -6, 255, AREA(), 0), 1);
  EXPECT_EQ(Rgb(p, 0, 0), (std::array<int, 3>{0xF9, 0xEC, 0xEC}));
  EXPECT_EQ(Rgb(p, 1, 0), (std::array<int, 3>{0x9F, 0x9F, 0x9F}));
  EXPECT_EQ(Rgb(p, 1, 1), (std::array<int, 3>{0xF9, 0xEC, 0xEC}));
  ASSERT_EQ(FillColor(p, -1, 255, AREA(), 0), 1);
  EXPECT_EQ(p.model, FullTint);
  EXPECT_EQ(Full(p, 2, 1), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(p.opaque, 0);
}

TEST(Fills, HorizontalGradientEnds) {
  RAMP g;
  RAMP_CARD c = Card(1);
  ASSERT_EQ(g.Configure(&c), 1);
  PXMP p;
  ASSERT_TRUE(p.Configure(300, 2, 24, 0, 0));
  ASSERT_EQ(FillGradient(p, g, 255, AREA(0, 0, 256, 2), 0), 1);
  EXPECT_EQ(Rgb(p, 0, 1)[0], g.table1[g.LayFactorAt(0, 0.5)].red);
  EXPECT_EQ(Rgb(p, 255, 1)[0], 255);
  EXPECT_EQ(p.state, 2);
  ASSERT_EQ(FillGradient(p, g, 255, AREA(290, 0, 291, 2), 0), 1);
  EXPECT_EQ(Rgb(p, 290, 0)[0], 0);  // one column: the start colour
}

TEST(Fills, RadialGradientCentre) {
  RAMP g;
  RAMP_CARD c = Card(4);
  ASSERT_EQ(g.Configure(&c), 1);
  PXMP p;
  ASSERT_TRUE(p.Configure(3, 3, 24, 0, 0));
  ASSERT_EQ(FillGradient(p, g, 255, AREA(), 0), 1);
  EXPECT_EQ(Rgb(p, 1, 1)[0], 0);      // distance 0
  EXPECT_EQ(Rgb(p, 2, 1)[0], 255);    // distance 1 = radius
  PXMP q;
  ASSERT_TRUE(q.Configure(4, 4, 24, 0, 0));
  ASSERT_EQ(FillGradient(q, g, 200, AREA(), 0), 1);
  EXPECT_EQ(q.model, FullTint);
  EXPECT_EQ(Full(q, 2, 2)[0], 200);
}

TEST(Fills, CombinedGradientMixesColumnAndRow) {
  RAMP g;
  RAMP_CARD c = Card(3);
  ASSERT_EQ(g.Configure(&c), 1);
  PXMP p;
  ASSERT_TRUE(p.Configure(2, 2, 24, 0, 0));
  ASSERT_EQ(FillGradient(p, g, 255, AREA(), 0), 1);
  EXPECT_EQ(Rgb(p, 0, 0), (std::array<int, 3>{127, 0, 0}));    // black and red
  EXPECT_EQ(Rgb(p, 1, 1), (std::array<int, 3>{127, 127, 255}));  // white and blue
}

TEST(Fills, PatternOriginAndRepeat) {
  TILE t = Tile(10, 4);
  PXMP p;
  ASSERT_TRUE(p.Configure(25, 6, 24, 0, 0));
  std::memset(p.raster, 99, size_t(p.rasterSize));
  ASSERT_EQ(FillPattern(p, t, PAIR(-3, 0), PAIR(0, 0), -1, 255, AREA(), 0x300), 1);
  EXPECT_EQ(Rgb(p, 0, 0)[0], 7);  // tile column 7
  EXPECT_EQ(Rgb(p, 3, 0)[0], 0);
  EXPECT_EQ(Rgb(p, 24, 5), (std::array<int, 3>{(24 + 7) % 10, 1, 7}));
  EXPECT_EQ(p.state, 4);
  PXMP q;
  ASSERT_TRUE(q.Configure(25, 6, 24, 0, 0));
  std::memset(q.raster, 99, size_t(q.rasterSize));
  ASSERT_EQ(FillPattern(q, t, PAIR(0, 0), PAIR(0, 0), -1, 255, AREA(), 0), 1);
  EXPECT_EQ(Rgb(q, 9, 3)[0], 9);
  EXPECT_EQ(Rgb(q, 10, 0)[0], 99);  // one tile width without repetition
  EXPECT_EQ(Rgb(q, 0, 4)[0], 99);
  TILE none;
  EXPECT_EQ(FillPattern(q, none, PAIR(0, 0), PAIR(0, 0), -1, 255, AREA(), 0), 0);
}

TEST(Fills, TranslucentPatternFlattenedOntoTheColour) {
  TILE t = Tile(2, 2, false);
  PXMP p;
  ASSERT_TRUE(p.Configure(2, 2, 32, 0, 0));
  ASSERT_EQ(FillPattern(p, t, PAIR(0, 0), PAIR(0, 0), 0xFFFFFF, 255, AREA(), 0x301), 1);
  EXPECT_EQ(Full(p, 1, 1)[0], 255);
  EXPECT_EQ(p.opaque, 1);
  ASSERT_EQ(FillPattern(p, t, PAIR(0, 0), PAIR(0, 0), -1, 128, AREA(), 0x300), 1);
  EXPECT_EQ(Full(p, 0, 0)[0], ByteScale(100, 128));
  EXPECT_EQ(p.opaque, 0);
}

TEST(Fills, Dither) {
  PXMP p;
  ASSERT_TRUE(p.Configure(16, 16, 24, 0, 0));
  std::memset(p.raster, 255, size_t(p.rasterSize));
  p.state = 0;
  ASSERT_EQ(DitherImage(p, 19, AREA(), 0, 0, 0), 1);
  EXPECT_EQ(p.state, 0x10);
  EXPECT_EQ(Rgb(p, 3, 3), (std::array<int, 3>{255, 255, 255}));
  ASSERT_EQ(DitherImage(p, 100, AREA(), 0, 0, 0), 1);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      for (int v : Rgb(p, x, y)) ASSERT_LE(v, 239);
}

TEST(Fills, CoreConfigureReportsChanges) {
  FILL_CASE fc;
  std::memset(static_cast<void*>(&fc), 0, sizeof fc);
  fc.colour = 0x336699;
  fc.gradient = Card(1);
  fc.flags = FillWithGradient | (2u << FillDitherShift);
  FILL_CORE core;
  ASSERT_EQ(core.Configure(fc, nullptr, nullptr), 1);
  EXPECT_EQ(core.changed, 1u);
  EXPECT_EQ(core.kind, 4u);
  EXPECT_EQ(core.depth, 24);
  EXPECT_EQ(core.dither, 40u);
  ASSERT_EQ(core.Configure(fc, nullptr, nullptr), 1);
  EXPECT_EQ(core.changed, 0u);
  TILE t = Tile(3, 3);
  fc.flags = FillWithPattern | FillRepeatX | FillRepeatY;
  ASSERT_EQ(core.Configure(fc, &t, nullptr), 1);
  EXPECT_EQ(core.changed, 1u);
  EXPECT_EQ(core.kind, 8u);
  PXMP p;
  ASSERT_TRUE(p.Configure(5, 5, 24, 0, 0));
  ASSERT_EQ(core.Paint(p, AREA()), 1);
  EXPECT_EQ(Rgb(p, 4, 4), (std::array<int, 3>{1, 1, 7}));
  fc.gradient.shape = 0;
  fc.flags = FillUseOpacity | FillWithColor;
  fc.opacity = 100;
  ASSERT_EQ(core.Configure(fc, nullptr, nullptr), 1);
  EXPECT_EQ(core.kind, 1u);
  EXPECT_EQ(core.depth, 32);
  EXPECT_EQ(core.gradient.valid, 0);
  EXPECT_EQ(core.pattern.HasContent(), 0);
}
