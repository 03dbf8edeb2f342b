/*
 * Checks reading, averaging, recolouring, index counting and single-channel edits on tiny pictures
 * built in memory. Make lays out and zeroes a picture, the test writes a few bytes through Row,
 * calls one of the functions and compares exact results. The expected values rest on the byte
 * order: red, green, blue at 24 bits and alpha, red, green, blue at 32. Pictures are local to
 * their test, so tests share no state and may run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/Channels.h"

namespace {

// The lowest int, passed as width and height where a test wants the whole extent. The callee clips
// it to the picture.
constexpr int Full = int(0x80000000u);

// Returns void because ASSERT_EQ needs that. Rows may carry spare bits or bytes, so the whole
// raster is zeroed; the depth 4 count of four zeros in CumulateAndRemap depends on it.
void Make(PXMP& p, int w, int h, int depth, int colours = 0, unsigned flags = 0) {
  ASSERT_EQ(p.Configure(w, h, depth, colours, flags), 1);
  std::memset(p.raster, 0, size_t(p.rasterSize));
}

void SetArgb(PXMP& p, int x, int y, int a, int r, int g, int b) {
  // Four bytes a pixel, so this fits depth 32 alone.
  uint8_t* q = p.Row(y) + 4 * x;
  q[0] = uint8_t(a), q[1] = uint8_t(r), q[2] = uint8_t(g), q[3] = uint8_t(b);
}

TEST(GetPixelValue, OutsideAndModels) {
  PXMP rgb;
  Make(rgb, 4, 3, 24);
  rgb.Row(1)[3] = 0x12, rgb.Row(1)[4] = 0x34, rgb.Row(1)[5] = 0x56;
  EXPECT_EQ(GetPixelValue(rgb, -1, 0, 0), -1);
  // x = 4 equals the width and y = 3 the height: the first positions outside. The answer -1 cannot
  // be mistaken for a colour, which fills 24 bits at most.
  EXPECT_EQ(GetPixelValue(rgb, 4, 0, 0), -1);
  EXPECT_EQ(GetPixelValue(rgb, 0, 3, 0), -1);
  EXPECT_EQ(GetPixelValue(rgb, 1, 1, 0), 0x123456);

  PXMP full;
  Make(full, 2, 2, 32);
  // The alpha 0x80 must not show in the result.
  SetArgb(full, 1, 0, 0x80, 0xAB, 0xCD, 0xEF);
  EXPECT_EQ(GetPixelValue(full, 1, 0, 0), 0xABCDEF);

  PXMP grey;
  Make(grey, 2, 2, 8);
  grey.Row(0)[1] = 0x7F;
  EXPECT_EQ(GetPixelValue(grey, 1, 0, 0), 0x7F7F7F);

  PXMP invalid;
  EXPECT_EQ(GetPixelValue(invalid, 0, 0, 0), -1);
}

TEST(GetPixelValue, PaletteIndexAndColour) {
  PXMP i4;
  Make(i4, 4, 1, 4, 16);
  // The high nibble is the left pixel, so 0x3C reads as 3, then 12.
  i4.Row(0)[0] = 0x3C;
  EXPECT_EQ(GetPixelValue(i4, 0, 0, 0), 3);
  EXPECT_EQ(GetPixelValue(i4, 1, 0, 0), 0xC);

  PXMP i8;
  Make(i8, 2, 1, 8, 8);
  i8.palette[5] = 0u;
  i8.palette[5].alpha = 255, i8.palette[5].red = 0x12, i8.palette[5].green = 0x34, i8.palette[5].blue = 0x56;
  i8.Row(0)[0] = 5;
  i8.Row(0)[1] = 9;  // beyond the 8 entries in use
  EXPECT_EQ(GetPixelValue(i8, 0, 0, 0), 5);
  // Without PixelAsColour the index itself comes back; with it the palette entry, and -1 for an
  // index that has no entry.
  EXPECT_EQ(GetPixelValue(i8, 0, 0, PixelAsColour), 0x123456);
  EXPECT_EQ(GetPixelValue(i8, 1, 0, PixelAsColour), -1);
}

TEST(GetRegionMean, DiscAndTransparency) {
  PXMP rgb;
  Make(rgb, 5, 5, 24);
  // Red is 10 * (5y + x), at most 240, so it fits a byte. Green and blue stay 0, hence the
  // expected means are shifted by 16. The centre holds 10 * 12 = 120.
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 5; x++) rgb.Row(y)[3 * x] = uint8_t(10 * (y * 5 + x));
  EXPECT_EQ(GetRegionMean(rgb, PAIR(2, 2), 0), (120 << 16));
  // Radius 1: all nine pixels of the box (the diagonals round to 1).
  int sum = 0;
  for (int y = 1; y <= 3; y++)
    for (int x = 1; x <= 3; x++) sum += 10 * (y * 5 + x);
  EXPECT_EQ(GetRegionMean(rgb, PAIR(2, 2), 1), (sum / 9) << 16);
  // Radius 2 leaves out the four corners of the 5 x 5 box (distance 2.83 rounds to 3).
  sum = 0;
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 5; x++)
      if (!((x == 0 || x == 4) && (y == 0 || y == 4))) sum += 10 * (y * 5 + x);
  // All 25 reds add up to 3000 and the corners to 480, so the mean is 2520 / 21 = 120.
  EXPECT_EQ(GetRegionMean(rgb, PAIR(2, 2), 2), (sum / 21) << 16);
  // The disc lies wholly outside the picture, so there is nothing to average.
  EXPECT_EQ(GetRegionMean(rgb, PAIR(20, 20), 1), -1);

  PXMP full;
  Make(full, 3, 3, 32);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 3; x++) SetArgb(full, x, y, 0, 255, 255, 255);
  // White pixels with alpha 0 add nothing. Once one pixel has alpha 1, its colour alone is the
  // mean.
  EXPECT_EQ(GetRegionMean(full, PAIR(1, 1), 1), 0);
  SetArgb(full, 1, 1, 1, 0x10, 0x20, 0x30);
  EXPECT_EQ(GetRegionMean(full, PAIR(1, 1), 1), 0x102030);
}

TEST(ReplaceColor, SwapsPixelsAndPaletteEntries) {
  PXMP rgb;
  Make(rgb, 3, 1, 24);
  uint8_t row[9] = {255, 0, 0, 0, 0, 255, 1, 2, 3};
  std::memcpy(rgb.Row(0), row, 9);
  // Red and blue trade places in one call, so a pixel just turned blue must not be turned back to
  // red. The third pixel matches neither colour and stays.
  EXPECT_EQ(ReplaceColor(rgb, 0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000), 1);
  uint8_t want[9] = {0, 0, 255, 255, 0, 0, 1, 2, 3};
  EXPECT_EQ(std::memcmp(rgb.Row(0), want, 9), 0);

  PXMP i8;
  Make(i8, 1, 1, 8, 2);
  // The odd alpha of 7 shows that recolouring an entry leaves its alpha alone.
  i8.palette[0] = 0u, i8.palette[0].alpha = 7, i8.palette[0].red = 255;
  i8.palette[1] = 0u, i8.palette[1].blue = 255;
  EXPECT_EQ(ReplaceColor(i8, 0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000), 1);
  EXPECT_EQ(i8.palette[0].LayRgb(), 0x0000FF);
  EXPECT_EQ(i8.palette[0].alpha, 7);
  EXPECT_EQ(i8.palette[1].LayRgb(), 0xFF0000);

  EXPECT_EQ(ReplaceColor(rgb, -1, 0, -1, -1), 0);
  EXPECT_EQ(ReplaceColor(rgb, 0, -1, -1, -1), 0);
}

TEST(ReplaceIndex, NibblesBitsAndLimits) {
  PXMP i4;
  Make(i4, 3, 1, 4, 16);
  // Three pixels, 3, 5, 5, and a spare nibble. Both halves of a byte must be matched separately.
  i4.Row(0)[0] = 0x35, i4.Row(0)[1] = 0x50;
  EXPECT_EQ(ReplaceIndex(i4, 5, 9), 1);
  EXPECT_EQ(i4.Row(0)[0], 0x39);
  EXPECT_EQ(i4.Row(0)[1], 0x90);
  // Four bits hold 0 to 15, so 16 and -1 are refused.
  EXPECT_EQ(ReplaceIndex(i4, 3, 16), 0);
  EXPECT_EQ(ReplaceIndex(i4, 3, -1), 0);

  PXMP i1;
  Make(i1, 8, 1, 1, 2);
  i1.Row(0)[0] = 0xA5;
  EXPECT_EQ(ReplaceIndex(i1, 1, 0), 1);
  EXPECT_EQ(i1.Row(0)[0], 0);

  PXMP grey;
  Make(grey, 2, 2, 8);
  // Eight bits without a palette hold greys, not indexes, so even a change of 0 to 0 is refused.
  EXPECT_EQ(ReplaceIndex(grey, 0, 0), 0);
}

TEST(Indexes, CumulateAndRemap) {
  PXMP i8;
  Make(i8, 3, 2, 8, 4);
  uint8_t px[2][3] = {{0, 1, 1}, {3, 3, 3}};
  for (int y = 0; y < 2; y++) std::memcpy(i8.Row(y), px[y], 3);
  TINT_GRID grid[256] = {};
  EXPECT_EQ(CumulateIndexes(i8, grid), 1);
  EXPECT_EQ(grid[0].count, 1u);
  EXPECT_EQ(grid[1].count, 2u);
  EXPECT_EQ(grid[3].count, 3u);
  // Reverses the four indexes: 0 becomes 3, 1 becomes 2 and 3 becomes 0.
  for (int i = 0; i < 256; i++) grid[i].index = uint8_t(3 - (i & 3));
  EXPECT_EQ(RemapIndexes(i8, grid), 1);
  EXPECT_EQ(i8.Row(0)[0], 3);
  EXPECT_EQ(i8.Row(0)[1], 2);
  EXPECT_EQ(i8.Row(1)[2], 0);
  EXPECT_EQ(CumulateIndexes(i8, nullptr), 0);

  // Depth 4 walks whole row bytes: the spare nibble of a 3-pixel row counts.
  PXMP i4;
  Make(i4, 3, 1, 4, 16);
  TINT_GRID g4[16] = {};
  EXPECT_EQ(CumulateIndexes(i4, g4), 1);
  EXPECT_EQ(g4[0].count, 4u);
}

TEST(Channels, CopyIntoAlphacityClearsOpaque) {
  PXMP src, dst;
  Make(src, 4, 4, 32);
  SetArgb(src, 1, 1, 77, 1, 2, 3);
  Make(dst, 6, 6, 8, 0, 1);
  dst.opaque = 1;
  // Channel 0 of the source is alpha. Placed at (2, 2), source pixel (1, 1) lands on (3, 3), and
  // the mask can no longer count as opaque.
  EXPECT_EQ(CopyChannel(src, 0, 0, 0, dst, 0, 2, 2, Full, Full), 1);
  EXPECT_EQ(dst.Row(3)[3], 77);
  EXPECT_EQ(dst.opaque, 0);
  // Clipped to the destination; red of the source into channel 0.
  EXPECT_EQ(CopyChannel(src, 1, 1, 1, dst, 0, 5, 5, 4, 4), 1);
  EXPECT_EQ(dst.Row(5)[5], 1);
  // A 32-bit picture has channels 0 to 3 and a mask just channel 0, so 4 and 1 are refused.
  EXPECT_EQ(CopyChannel(src, 4, 0, 0, dst, 0, 0, 0, 2, 2), 0);
  EXPECT_EQ(CopyChannel(src, 0, 0, 0, dst, 1, 0, 0, 2, 2), 0);
}

TEST(Channels, AssignChecks) {
  PXMP i8, rgb;
  Make(i8, 2, 2, 8, 4);
  EXPECT_EQ(AssignChannel(i8, 0, 9, 0, 0, Full, Full), 0);
  Make(rgb, 4, 4, 24);
  rgb.opaque = 1;
  EXPECT_EQ(AssignChannel(rgb, 3, 9, 0, 0, Full, Full), 0);
  EXPECT_EQ(AssignChannel(rgb, -1, 9, 0, 0, Full, Full), 0);
  // Channel 3 was refused above, yet here the result is 1: an empty area is settled before the
  // channel number.
  EXPECT_EQ(AssignChannel(rgb, 3, 9, 10, 10, 2, 2), 1);  // empty after clipping
  // Of the 2 x 2 area at (-1, -1) just pixel (0, 0) is inside, so the blue bytes of its neighbours
  // must stay 0.
  EXPECT_EQ(AssignChannel(rgb, 2, 9, -1, -1, 2, 2), 1);
  EXPECT_EQ(rgb.Row(0)[2], 9);
  EXPECT_EQ(rgb.Row(0)[5], 0);
  EXPECT_EQ(rgb.Row(1)[2], 0);
  EXPECT_EQ(rgb.opaque, 1);
}

TEST(Channels, AmplifyTable) {
  struct {
    // 0 changes nothing, -50 halves 200 and -100 gives black. 50 nearly doubles: 100 becomes 199,
    // not 200, which pins the rounding. 100 drives 1 to 255 but leaves 0 at 0.
    int amount, in, out;
  } cases[] = {{50, 100, 199}, {100, 1, 255}, {100, 0, 0}, {-100, 200, 0}, {-50, 200, 100}, {0, 123, 123}};
  for (auto c : cases) {
    PXMP g;
    Make(g, 2, 1, 8);
    g.Row(0)[0] = uint8_t(c.in);
    EXPECT_EQ(AmplifyChannel(g, 0, c.amount, 0, 0, Full, Full), 1);
    EXPECT_EQ(g.Row(0)[0], c.out) << "amount " << c.amount << " byte " << c.in;
  }
}

TEST(Channels, DiluteIsRepeatableNoise) {
  PXMP a, b;
  Make(a, 16, 16, 8);
  Make(b, 16, 16, 8);
  std::memset(a.raster, 200, size_t(a.rasterSize));
  std::memset(b.raster, 200, size_t(b.rasterSize));
  EXPECT_EQ(DiluteChannel(a, 0, 0, 0, 0, Full, Full), 1);
  for (long i = 0; i < a.rasterSize; i++) ASSERT_EQ(a.raster[i], 200);
  // Picture a has already been through a call with amount 0, yet the noise must come out the same
  // as in b.
  EXPECT_EQ(DiluteChannel(a, 0, 100, 0, 0, Full, Full), 1);
  EXPECT_EQ(DiluteChannel(b, 0, 100, 0, 0, Full, Full), 1);
  EXPECT_EQ(std::memcmp(a.raster, b.raster, size_t(a.rasterSize)), 0);
  int changed = 0;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      int v = a.Row(y)[x];
      // The noise halves a byte 0 to 8 times: 200, 100, 50, 25, 12, 6, 3, 1, 0.
      EXPECT_TRUE(v == 200 >> 0 || v == 200 >> 1 || v == 200 >> 2 || v == 200 >> 3 || v == 200 >> 4 ||
                  v == 200 >> 5 || v == 200 >> 6 || v == 200 >> 7 || v == 200 >> 8);
      changed += v != 200;
    }
  EXPECT_GT(changed, 100);
}

TEST(RoundedRoot, NearestValues) {
  // The result steps up between n * (n + 1) and the next number: the root of 6 is 2.45 and gives
  // 2, the root of 7 is 2.65 and gives 3.
  int want[13] = {0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3};
  for (int i = 0; i < 13; i++) EXPECT_EQ(RoundedRoot(i), want[i]) << i;
  EXPECT_EQ(RoundedRoot(int64_t(40000) * 40000), 40000);
}

}  // namespace
