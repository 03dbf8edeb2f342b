/*
 * Exercises CopyRaster, TileRaster and ImportRaster on small pixmaps: pairs of colour models,
 * overlapping copies within one pixmap, partly finished sources and destinations not yet set up. A
 * table of model pairs drives one parameterized test, which builds both sides with Make and looks
 * at the first destination pixel. Other tests follow the state, completion and opaque fields that
 * a copy updates along with the pixels.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/Raster.h"

namespace {

// A 1 x 1 pixmap of the model with a known pixel.
void Make(PXMP& p, uint8_t model) {
  // Looked up by the model's value, so the order must match the enumerators. Three models share
  // depth 8; the colour count and the last argument of Configure tell them apart.
  static const int depth[] = {0, 1, 4, 8, 8, 8, 24, 32};
  ASSERT_TRUE(p.Configure(2, 1, depth[model], model <= Indexed8 ? 4 : 0, model == Alphacity ? 1 : 0));
  ASSERT_EQ(p.model, model);
  if (p.palette) {
    for (long i = 0; i < p.paletteSize / 4; i++) p.palette[i] = 0u;
    p.palette[1] = 0x30201080u;  // alpha 0x80, red 0x10, green 0x20, blue 0x30
  }
  std::memset(p.raster, 0, size_t(p.rasterSize));
  // The indexed models store index 1 in the first pixel: the top bit, the high half or the whole
  // byte. That selects the one palette entry that is not zero.
  switch (model) {
    case Indexed1: p.raster[0] = 0x80; break;
    case Indexed4: p.raster[0] = 0x10; break;
    case Indexed8: p.raster[0] = 1; break;
    case Grayscale: p.raster[0] = 100; break;
    // This model holds only alpha in its raster; a copy to FullTint takes the colour from matte
    // and gives 77, 0x0A, 0x0B, 0x0C.
    case Alphacity: p.raster[0] = 77; p.matte = 0x0A0B0C; break;
    case RgbColor: p.raster[0] = 1, p.raster[1] = 2, p.raster[2] = 3; break;
    case FullTint: p.raster[0] = 200, p.raster[1] = 4, p.raster[2] = 5, p.raster[3] = 6; break;
  }
}

struct PairCase {
  uint8_t dst, src;
  std::vector<int> pixel;  // expected first pixel of the destination, empty: untouched
};

class CopyPairs : public ::testing::TestWithParam<PairCase> {};

TEST_P(CopyPairs, CellByCell) {
  const PairCase& c = GetParam();
  PXMP src, dst;
  Make(src, c.src);
  Make(dst, c.dst);
  // This is 0 for depths below 8, which would leave nothing to compare; the table lists only
  // destinations of 8 bits or more.
  int bpp = dst.depth / 8;
  // A filler that none of the expected pixels contains, so an untouched destination can be told
  // from a written one.
  std::memset(dst.raster, 0xEE, size_t(bpp));
  ASSERT_EQ(CopyRaster(src, 0, 0, dst, 0, 0, 1, 1, 0), 1);
  // A pair that leaves the pixels alone still returns 1 and sets this flag.
  EXPECT_TRUE(dst.state & StateCopied);
  if (c.pixel.empty()) {
    for (int i = 0; i < bpp; i++) EXPECT_EQ(dst.raster[i], 0xEE);
  } else {
    for (int i = 0; i < bpp; i++) EXPECT_EQ(dst.raster[i], c.pixel[size_t(i)]) << i;
  }
}

// Luminance of the palette entry (0x10, 0x20, 0x30) is 29; of (1, 2, 3) 1.
INSTANTIATE_TEST_SUITE_P(
    Raster, CopyPairs,
    ::testing::Values(PairCase{Indexed8, Indexed1, {1}}, PairCase{Indexed8, Indexed4, {1}},
                      PairCase{Indexed8, Indexed8, {1}}, PairCase{Indexed8, Grayscale, {}},
                      PairCase{Indexed8, Alphacity, {}}, PairCase{Indexed8, RgbColor, {}},
                      PairCase{Indexed8, FullTint, {}}, PairCase{Grayscale, Indexed1, {29}},
                      PairCase{Grayscale, Indexed8, {29}}, PairCase{Grayscale, Grayscale, {100}},
                      PairCase{Grayscale, Alphacity, {}}, PairCase{Grayscale, RgbColor, {1}},
                      PairCase{Grayscale, FullTint, {}}, PairCase{Alphacity, Grayscale, {}},
                      PairCase{Alphacity, Alphacity, {}}, PairCase{Alphacity, FullTint, {}},
                      PairCase{RgbColor, Indexed4, {0x10, 0x20, 0x30}},
                      PairCase{RgbColor, Grayscale, {100, 100, 100}}, PairCase{RgbColor, Alphacity, {}},
                      PairCase{RgbColor, RgbColor, {1, 2, 3}}, PairCase{RgbColor, FullTint, {4, 5, 6}},
                      PairCase{FullTint, Indexed1, {0x80, 0x10, 0x20, 0x30}},
                      PairCase{FullTint, Indexed8, {0x80, 0x10, 0x20, 0x30}},
                      PairCase{FullTint, Grayscale, {255, 100, 100, 100}},
                      PairCase{FullTint, Alphacity, {77, 0x0A, 0x0B, 0x0C}},
                      PairCase{FullTint, RgbColor, {255, 1, 2, 3}}, PairCase{FullTint, FullTint, {200, 4, 5, 6}}));

TEST(Raster, FullTintIntoRgbThreshold) {
  PXMP src, dst;
  Make(src, FullTint);
  Make(dst, RgbColor);
  // Alpha 126 leaves the destination as it was and 127 replaces it with the source colour. Nothing
  // is blended in between.
  src.raster[0] = 126;
  std::memset(dst.raster, 9, 3);
  CopyRaster(src, 0, 0, dst, 0, 0, 1, 1, 0);
  EXPECT_EQ(dst.raster[0], 9);
  src.raster[0] = 127;
  CopyRaster(src, 0, 0, dst, 0, 0, 1, 1, 0);
  EXPECT_EQ(dst.raster[0], 4);
}

TEST(Raster, CopyWithinOnePixmapRunsBottomUp) {
  PXMP p;
  ASSERT_TRUE(p.Configure(3, 20, 8, 0, 0));
  for (int y = 0; y < 20; y++) std::memset(p.Row(y), y, 3);
  // Source and destination overlap with the destination lower down. Going from the top, row 5
  // would be overwritten with row 0 before it was read as the source of row 10, so the rows must
  // be taken from the bottom.
  ASSERT_EQ(CopyRaster(p, 0, 0, p, 0, 5, 3, 15, 0), 1);
  for (int y = 0; y < 5; y++) EXPECT_EQ(p.Row(y)[1], y);
  for (int y = 5; y < 20; y++) EXPECT_EQ(p.Row(y)[2], y - 5) << y;
  // Upwards, and sideways within rows, overlapping.
  ASSERT_EQ(CopyRaster(p, 1, 5, p, 0, 0, 2, 15, 0), 1);
  for (int y = 0; y < 15; y++) EXPECT_EQ(p.Row(y)[0], y);
}

TEST(Raster, CompletionRowsLimitTheCopy) {
  PXMP src, dst;
  ASSERT_TRUE(src.Configure(4, 30, 8, 0, 0));
  std::memset(src.raster, 5, size_t(src.rasterSize));
  ASSERT_TRUE(dst.Configure(4, 30, 8, 0, 0));
  std::memset(dst.raster, 0, size_t(dst.rasterSize));
  // Only rows 0 to 9 count as finished. A copy starting at row 4 therefore gets 10 - 4 = 6 rows of
  // the 20 asked for, and one starting at row 12 gets none.
  src.completion = 10;
  ASSERT_EQ(CopyRaster(src, 0, 4, dst, 0, 0, 4, 20, 0), 1);
  for (int y = 0; y < 30; y++) EXPECT_EQ(dst.Row(y)[0], y < 6 ? 5 : 0) << y;
  dst.state = 0;
  ASSERT_EQ(CopyRaster(src, 0, 12, dst, 0, 0, 4, 20, 0), 1);
  EXPECT_EQ(dst.state, 0);  // nothing to copy: nothing changes
}

// The target's own count of finished rows: a whole target stays whole, so
// copies out of it are never cut short; one being filled counts up to whole.
TEST(Raster, CompletionRowsOfTheTarget) {
  PXMP src, dst, out;
  ASSERT_TRUE(src.Configure(4, 30, 8, 0, 0));
  std::memset(src.raster, 5, size_t(src.rasterSize));
  ASSERT_TRUE(dst.Configure(4, 30, 8, 0, 0));
  ASSERT_EQ(CopyRaster(src, 0, 0, dst, 0, 0, 4, 6, 0), 1);
  // A completion of 0 means that the whole pixmap is valid, so copying six rows into it must not
  // lower it to 6.
  EXPECT_EQ(dst.completion, 0);
  ASSERT_TRUE(out.Configure(4, 30, 8, 0, 0));
  std::memset(out.raster, 0, size_t(out.rasterSize));
  ASSERT_EQ(CopyRaster(dst, 0, 0, out, 0, 0, 4, 30, 0), 1);
  // Compared with dst and not with a constant, because the test never gives the rows from 6 on a
  // value of their own.
  EXPECT_EQ(out.Row(29)[0], dst.Row(29)[0]);
  // The count becomes the larger of the old value and the last row copied, and turns to 0 once all
  // 30 rows are there.
  const struct {
    int before, rows, after;
  } cases[] = {{3, 6, 6}, {8, 6, 8}, {3, 30, 0}};
  for (const auto& c : cases) {
    dst.completion = c.before;
    ASSERT_EQ(CopyRaster(src, 0, 0, dst, 0, 0, 4, c.rows, 0), 1);
    EXPECT_EQ(dst.completion, c.after) << c.before << " + " << c.rows;
  }
}

TEST(Raster, OpaqueFlagAndOutside) {
  PXMP src, dst;
  ASSERT_TRUE(src.Configure(4, 4, 24, 0, 0));
  ASSERT_TRUE(dst.Configure(4, 4, 32, 0, 0));
  EXPECT_EQ(dst.opaque, 0);
  CopyRaster(src, 0, 0, dst, 0, 0, 2, 2, 0);
  // An opaque source covering only part of the destination cannot vouch for the rest, so the flag
  // waits for a full copy. In the other direction a single pixel from a source that is not opaque
  // clears it.
  EXPECT_EQ(dst.opaque, 0);
  CopyRaster(src, 0, 0, dst, 0, 0, 4, 4, 0);
  EXPECT_EQ(dst.opaque, 1);
  src.opaque = 0;
  CopyRaster(src, 0, 0, dst, 0, 0, 1, 1, 0);
  EXPECT_EQ(dst.opaque, 0);
  dst.state = 0;
  dst.completion = 0;
  EXPECT_EQ(CopyRaster(src, 0, 0, dst, 10, 10, 2, 2, 0), 1);
  EXPECT_EQ(dst.state, 0);
  EXPECT_EQ(dst.completion, 0);
}

TEST(Raster, DestinationSetUp) {
  PXMP src, dst;
  Make(src, Indexed8);
  // An unconfigured destination is made just large enough for the block: 1 + 2 columns and 2 + 1
  // rows. The indexed source arrives as luminance.
  ASSERT_EQ(CopyRaster(src, 0, 0, dst, 1, 2, 2, 1, 0), 1);
  EXPECT_EQ(dst.width, 3);
  EXPECT_EQ(dst.height, 3);
  EXPECT_EQ(dst.model, Grayscale);
  EXPECT_EQ(dst.Row(2)[1], 29);
  PXMP none;
  EXPECT_EQ(CopyRaster(src, 0, 0, none, 0, 0, int(0x80000000u), 1, 0), 0);
  PXMP four;
  Make(four, Indexed4);
  ASSERT_EQ(CopyRaster(src, 0, 0, four, 0, 0, 1, 1, 0), 1);
  // The 4-bit destination is changed to 8-bit indices by the copy.
  EXPECT_EQ(four.model, Indexed8);
  PXMP invalid;
  EXPECT_EQ(CopyRaster(invalid, 0, 0, four, 0, 0, 1, 1, 0), 0);
}

TEST(Raster, TileRasterRepeatsTheBlock) {
  PXMP p;
  ASSERT_TRUE(p.Configure(10, 5, 8, 0, 0));
  std::memset(p.raster, 0, size_t(p.rasterSize));
  // The block in the top left corner holds 1 to 6, so no cell of it matches the cleared
  // background. The width of 10 is no multiple of 3, so the last repeat is cut: column 9 shows
  // block column 0.
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) p.Row(y)[x] = uint8_t(1 + y * 3 + x);
  ASSERT_EQ(TileRaster(p, 3, 2), 1);
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 10; x++) EXPECT_EQ(p.Row(y)[x], 1 + (y % 2) * 3 + x % 3) << x << "," << y;
  EXPECT_EQ(TileRaster(p, 0, 2), 0);
}

TEST(Raster, ImportRasterByArea) {
  PXMP a, b;
  ASSERT_TRUE(a.Configure(8, 4, 8, 0, 0));
  ASSERT_TRUE(b.Configure(6, 6, 8, 0, 0));
  std::memset(a.raster, 1, size_t(a.rasterSize));
  std::memset(b.raster, 2, size_t(b.rasterSize));
  EXPECT_EQ(b.ImportRaster(a, AREA()), 0);
  ASSERT_EQ(b.ImportRaster(a, AREA(4, 2, 20, 20)), 1);
  EXPECT_EQ(b.Row(2)[4], 1);
  EXPECT_EQ(b.Row(2)[3], 2);
  // The area means the same coordinates in both pixmaps. The source ends after row 3, so row 4
  // keeps its old value although the area reaches further.
  EXPECT_EQ(b.Row(4)[4], 2);
  PXMP c;
  ASSERT_TRUE(c.Configure(6, 6, 24, 0, 0));
  ASSERT_EQ(c.ImportRaster(a), 1);  // other depth: through CopyRaster
  EXPECT_EQ(c.Row(3)[5 * 3 + 2], 1);
}

}  // namespace
