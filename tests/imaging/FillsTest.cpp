/*
 * Exercises the colour, gradient, pattern, transparent and dither fills, and FILL_CORE, which
 * turns a FILL_CASE into one of them. Card and Tile build the inputs, and Full and Rgb read back
 * pixels of four and three bytes; the caller must pick the one that fits the depth, which a fill
 * may have changed. The larger tests fill a raster with a known pattern, build the expected raster
 * by simple loops and compare all bytes, so stray writes count as failures.
 */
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
  // Two different ramps are set up, black to white and red to blue, so a gradient that uses both
  // shows which one drives the columns and which the rows. Opacities are full at 100, not 255.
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
  // Rows are packed without padding, so pixel (x, y) lies at 4 * (y * w + x).
  t.pixels.Allocate(long(w) * h * 4, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      char* q = t.pixels.data + 4L * (y * w + x);
      // A tile that is not opaque gets alpha 100. The column and row in the colour bytes let a
      // test tell which tile pixel landed where.
      q[0] = char(opaque ? 255 : 100), q[1] = char(x), q[2] = char(y), q[3] = 7;
    }
  return t;
}

}  // namespace

TEST(Fills, DitherTableHoldsEveryThresholdEqually) {
  std::map<int, int> count;
  for (auto& row : DitherTable)
    for (uint8_t v : row) count[v]++;
  // With 64 values occurring 256 times each, the table has 16384 entries and each threshold is
  // equally likely. Counts say nothing about order, so the first bytes of two rows are compared as
  // well.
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
  // An opacity below 255 needs an alpha byte, so the 24-bit pixmap is converted to FullTint. The
  // right and bottom edges of an area are exclusive.
  ASSERT_EQ(FillColor(p, 0x102030, 128, AREA(1, 1, 3, 3), 0), 1);
  EXPECT_EQ(p.model, FullTint);
  EXPECT_EQ(p.opaque, 0);
  EXPECT_EQ(Full(p, 1, 1), (std::array<int, 4>{128, 0x10, 0x20, 0x30}));
  EXPECT_EQ(p.state, 1);
  PXMP q;
  ASSERT_TRUE(q.Configure(4, 4, 32, 0, 0));
  q.opaque = 0;
  ASSERT_EQ(FillColor(q, 0xABCDEF, 255, AREA(0, 0, 2, 2), 0), 1);
  // A fill of part of the pixmap leaves the opaque flag as it was. The default AREA stands for the
  // whole pixmap, and only that solid fill may set the flag.
  EXPECT_EQ(q.opaque, 0);
  ASSERT_EQ(FillColor(q, 0xABCDEF, 255, AREA(), 0), 1);
  EXPECT_EQ(q.opaque, 1);
  EXPECT_EQ(Full(q, 3, 3), (std::array<int, 4>{255, 0xAB, 0xCD, 0xEF}));
  EXPECT_EQ(FillColor(q, 0, 255, AREA(10, 10, 20, 20), 0), 1);  // clipped away
  PXMP invalid;
  EXPECT_EQ(FillColor(invalid, 0, 255, AREA(), 0), 0);
}

// Every byte of the raster (padding too) set to a pattern.
void Pattern(PXMP& p) {
  // Neighbouring bytes differ and the sequence repeats only after 256 bytes, so a misplaced or
  // missing write is unlikely to match by chance.
  for (int64_t i = 0; i < p.rasterSize; i++) p.raster[i] = uint8_t(i * 7 + 3);
}

// A colour fill against the plain per-pixel result: each pixel of the area
// clipped to the pixmap holds the colour, every other byte is as it was.
// Targets of 24 and 32 bits, widths whose rows end in padding or run on
// without it, colours whose bytes are all equal or not, runs short and long.
TEST(Fills, ColorFillMatchesEveryPixelWritten) {
  struct SHAPE {
    int width, height, depth;
  };
  // Rows of 3, 9 and 903 bytes are not multiples of four, while 1920 and the 32-bit rows are,
  // which covers rows with and without padding.
  const SHAPE shapes[] = {{1, 3, 24}, {3, 4, 24}, {301, 5, 24}, {640, 4, 24},
                          {1, 3, 32}, {3, 4, 32}, {301, 5, 32}, {640, 4, 32}};
  const int colours[] = {0xFFFFFF, 0x000000, 0x808080, 0x123456, 0xFF00FF};
  const unsigned opacities[] = {255, 128, 0};
  for (const SHAPE& s : shapes) {
    // The list includes areas that reach over the edges and one wholly to the right. For a width
    // of 1, AREA(1, 1, s.width - 1, 3) even has its right edge left of its left edge, and nothing
    // may be painted.
    const AREA areas[] = {AREA(),
                          AREA(0, 1, s.width, s.height),
                          AREA(0, 0, 1, 1),
                          AREA(s.width - 1, s.height - 1, s.width, s.height),
                          AREA(1, 1, s.width - 1, 3),
                          AREA(s.width / 3, 1, s.width / 3 + 3, 2),
                          AREA(-5, -2, s.width + 7, 2),
                          AREA(s.width / 2, 2, s.width + 9, s.height + 4),
                          AREA(s.width, 0, s.width + 4, 2)};
    for (int colour : colours)
      for (unsigned opacity : opacities)
        for (const AREA& area : areas) {
          PXMP p;
          ASSERT_TRUE(p.Configure(s.width, s.height, s.depth, 0, 0));
          Pattern(p);
          PXMP expected(p);
          // The same conversion is applied to the expected picture before painting, so pixels
          // outside the area also get the bytes that a converted pixmap holds.
          if (opacity < 255) {
            ASSERT_TRUE(expected.ConvertModel(FullTint));
          }
          ASSERT_EQ(FillColor(p, colour, uint8_t(opacity), area, 0), 1);
          ASSERT_EQ(p.model, expected.model);
          ASSERT_EQ(p.rasterSize, expected.rasterSize);
          AREA shown = area;
          // ClipArea narrows shown in place and returns zero when nothing is left, in which case
          // the loops must not run.
          const bool painted = expected.ClipArea(shown) != 0;
          const int unit = expected.model == FullTint ? 4 : 3;
          // The bytes are in memory order: alpha, red, green, blue. A 24-bit target starts at the
          // second one and takes three.
          const uint8_t pixel[4] = {uint8_t(opacity), uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
          for (int y = shown.top; painted && y < shown.bottom; y++)
            for (int x = shown.left; x < shown.right; x++)
              std::memcpy(expected.Row(y) + long(x) * unit, unit == 4 ? pixel : pixel + 1, size_t(unit));
          // The whole raster is compared, not just the pixels, so a write into the row padding
          // fails too.
          EXPECT_EQ(std::memcmp(p.raster, expected.raster, size_t(p.rasterSize)), 0)
              << s.width << "x" << s.height << "x" << s.depth << " colour " << std::hex << colour << std::dec
              << " opacity " << opacity << " area " << area.left << "," << area.top << "," << area.right << ","
              << area.bottom;
        }
  }
}

// The whole-pixmap fill and the transparent fill write every pixel and
// leave nothing else.
TEST(Fills, WholeFillsMatchEveryPixelWritten) {
  // The first two words have four equal bytes and the others do not, so a fill that repeats a
  // single byte would be noticed.
  const unsigned words[] = {0xFFFFFFFFu, 0u, 0x80FF00FFu, 0x12345678u};
  for (int width : {1, 5, 300}) {
    for (unsigned word : words) {
      PXMP p;
      ASSERT_TRUE(p.Configure(width, 3, 32, 0, 0));
      Pattern(p);
      TINT c;
      c = word;
      p.Fill(c);
      for (int y = 0; y < 3; y++)
        for (int x = 0; x < width; x++) ASSERT_EQ(std::memcmp(p.Row(y) + 4L * x, &c, 4), 0) << width << " " << x;
    }
    PXMP q;
    ASSERT_TRUE(q.Configure(width, 4, 32, 0, 0));
    Pattern(q);
    PXMP expected(q);
    ASSERT_EQ(FillTransparent(q, AREA(0, 1, width, 3)), 1);
    // The area covers rows 1 and 2 in full, hence two strides of zeros; rows 0 and 3 must keep the
    // pattern.
    std::memset(expected.Row(1), 0, size_t(expected.stride) * 2);
    EXPECT_EQ(std::memcmp(q.raster, expected.raster, size_t(q.rasterSize)), 0) << width;
  }
}

TEST(Fills, CheckTextureAndTransparent) {
  PXMP p;
  ASSERT_TRUE(p.Configure(3, 2, 24, 0, 0));
  // Colour -6 selects a two-colour check: pixels differ along the row and agree along the
  // diagonal.
  ASSERT_EQ(FillColor(p, -6, 255, AREA(), 0), 1);
  EXPECT_EQ(Rgb(p, 0, 0), (std::array<int, 3>{0xF9, 0xEC, 0xEC}));
  EXPECT_EQ(Rgb(p, 1, 0), (std::array<int, 3>{0x9F, 0x9F, 0x9F}));
  EXPECT_EQ(Rgb(p, 1, 1), (std::array<int, 3>{0xF9, 0xEC, 0xEC}));
  // Colour -1 means transparent, so the pixmap gains an alpha channel even at opacity 255 and each
  // pixel becomes four zero bytes.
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
  // The ramp is stretched over the area, not the pixmap, so white is reached at column 255 of 300.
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
  // The opacity of 200 becomes the alpha of the pixel and forces the conversion to FullTint.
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
  // Each pixel is the mean of the column ramp and the row ramp, rounded down: black with red gives
  // 255 / 2 = 127 in red.
  EXPECT_EQ(Rgb(p, 0, 0), (std::array<int, 3>{127, 0, 0}));    // black and red
  EXPECT_EQ(Rgb(p, 1, 1), (std::array<int, 3>{127, 127, 255}));  // white and blue
}

TEST(Fills, PatternOriginAndRepeat) {
  TILE t = Tile(10, 4);
  PXMP p;
  ASSERT_TRUE(p.Configure(25, 6, 24, 0, 0));
  std::memset(p.raster, 99, size_t(p.rasterSize));
  // Origin -3 moves the tile right by three, so column x shows tile column (x + 7) % 10, and row 5
  // shows 5 % 4 = 1. The value 99 marks pixels that no fill has reached.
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
  // With a colour given, the tile's alpha 100 is blended onto white and the result is opaque.
  ASSERT_EQ(FillPattern(p, t, PAIR(0, 0), PAIR(0, 0), 0xFFFFFF, 255, AREA(), 0x301), 1);
  EXPECT_EQ(Full(p, 1, 1)[0], 255);
  EXPECT_EQ(p.opaque, 1);
  // Without a colour the tile's alpha is scaled by the opacity and replaces the 255 from the fill
  // before, which also clears the opaque flag.
  ASSERT_EQ(FillPattern(p, t, PAIR(0, 0), PAIR(0, 0), -1, 128, AREA(), 0x300), 1);
  EXPECT_EQ(Full(p, 0, 0)[0], ByteScale(100, 128));
  EXPECT_EQ(p.opaque, 0);
}

TEST(Fills, Dither) {
  PXMP p;
  ASSERT_TRUE(p.Configure(16, 16, 24, 0, 0));
  std::memset(p.raster, 255, size_t(p.rasterSize));
  p.state = 0;
  // At 19 the white pixel checked here is unchanged, yet the state bit is still set.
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
  // One core is configured repeatedly, because changed reports the difference from its previous
  // setup and the order of these calls matters.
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
  // The 3 x 3 tile repeats both ways, so pixel (4, 4) shows tile pixel (1, 1).
  EXPECT_EQ(Rgb(p, 4, 4), (std::array<int, 3>{1, 1, 7}));
  fc.gradient.shape = 0;
  fc.flags = FillUseOpacity | FillWithColor;
  fc.opacity = 100;
  ASSERT_EQ(core.Configure(fc, nullptr, nullptr), 1);
  EXPECT_EQ(core.kind, 1u);
  // Opacity 100 is below 255, so the core asks for 32 bits. The gradient and pattern of earlier
  // setups must be gone as well.
  EXPECT_EQ(core.depth, 32);
  EXPECT_EQ(core.gradient.valid, 0);
  EXPECT_EQ(core.pattern.HasContent(), 0);
}
