/*
 * Checks the alpha operations on pictures of a few pixels: blending onto a colour, thresholding,
 * premultiplying and back, repainting, and keying out a colour. Pixel and Rgb write and read
 * 32-bit pixels, while 24-bit and palette pictures are filled directly. Several tests call again
 * on the picture the previous call changed, so the order of their statements matters.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/Alpha.h"

namespace {

// The bytes stand as alpha, red, green, blue, so raster[0] and raster[4] below are the alphas of
// the first two pixels.
void Pixel(PXMP& p, int x, int y, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* q = p.Row(y) + x * 4;
  q[0] = a, q[1] = r, q[2] = g, q[3] = b;
}

unsigned Rgb(const PXMP& p, int x, int y) {
  const uint8_t* q = p.Row(y) + x * 4;
  return unsigned(q[1]) << 16 | unsigned(q[2]) << 8 | q[3];
}

TEST(Alpha, SaturateOntoColourAndChecks) {
  PXMP p;
  ASSERT_TRUE(p.Configure(2, 1, 32, 0, 0));
  Pixel(p, 0, 0, 128, 0, 0, 0);
  Pixel(p, 1, 0, 255, 1, 2, 3);
  ASSERT_EQ(SaturateAlpha(p, 0xFFFFFF, 0), 1);
  EXPECT_EQ(p.raster[0], 255);
  // Black at alpha 128 lets 127 of 255 parts of the white through, which is 0x7F.
  EXPECT_EQ(Rgb(p, 0, 0), 0x7F7F7Fu);
  EXPECT_EQ(Rgb(p, 1, 0), 0x010203u);
  EXPECT_EQ(p.opaque, 1);
  EXPECT_EQ(SaturateAlpha(p, -2, 0), 0);

  PXMP c;
  ASSERT_TRUE(c.Configure(2, 2, 32, 0, 0));
  c.Fill(0);
  ASSERT_EQ(SaturateAlpha(c, CheckPattern, 0), 1);
  // Fill(0) left each pixel clear, so the bare pattern shows, alternating pixel by pixel.
  EXPECT_EQ(Rgb(c, 0, 0), 0xF9ECECu);
  EXPECT_EQ(Rgb(c, 1, 1), 0xF9ECECu);
  EXPECT_EQ(Rgb(c, 1, 0), 0x9F9F9Fu);
  EXPECT_EQ(Rgb(c, 0, 1), 0x9F9F9Fu);

  PXMP i;
  ASSERT_TRUE(i.Configure(2, 2, 8, 2, 0));
  i.palette[0] = 0u;
  i.palette[1] = 0xFFFFFFFFu;
  std::memset(i.raster, 0, size_t(i.rasterSize));
  // One palette entry serves pixels at many positions, so a pattern that varies by position gives
  // 0. A plain colour goes into the entry, stored blue first, and the indexes stay.
  EXPECT_EQ(SaturateAlpha(i, CheckPattern, 0), 0);
  ASSERT_EQ(SaturateAlpha(i, 0x102030, 0), 1);
  EXPECT_EQ(i.palette[0].LayValue(), 0x302010FFu);
  EXPECT_EQ(i.raster[0], 0);
}

TEST(Alpha, BilevelKeepsClearPixels) {
  PXMP p;
  ASSERT_TRUE(p.Configure(2, 1, 32, 0, 0));
  Pixel(p, 0, 0, 0, 9, 9, 9);
  Pixel(p, 1, 0, 128, 0, 0, 0);
  ASSERT_EQ(BilevelAlpha(p, 0xFFFFFF, 0), 1);
  // Alpha 128 goes up to 255 while 0 stays with its colour, so opaque remains 0 until no clear
  // pixel is left.
  EXPECT_EQ(p.raster[0], 0);
  EXPECT_EQ(Rgb(p, 0, 0), 0x090909u);
  EXPECT_EQ(p.raster[4], 255);
  EXPECT_EQ(p.opaque, 0);
  Pixel(p, 0, 0, 255, 9, 9, 9);
  ASSERT_EQ(BilevelAlpha(p, 0, 0), 1);
  EXPECT_EQ(p.opaque, 1);
}

TEST(Alpha, PremultiplyRoundTrip) {
  PXMP p;
  ASSERT_TRUE(p.Configure(3, 1, 32, 0, 0));
  Pixel(p, 0, 0, 250, 200, 100, 50);
  Pixel(p, 1, 0, 3, 200, 100, 50);
  Pixel(p, 2, 0, 0, 200, 0, 50);
  ASSERT_EQ(ModulateIntensity(p, AREA(), 0), 1);
  // 200 * 250 / 255 is 196. At alpha 3 the same red shrinks to about 2 and comes back near 170.
  EXPECT_EQ(p.Row(0)[1], 196);
  ASSERT_EQ(RestoreIntensity(p, AREA(), 0), 1);
  EXPECT_NEAR(p.Row(0)[1], 200, 2);
  EXPECT_NEAR(p.Row(0)[3], 50, 2);
  EXPECT_NE(p.Row(0)[5], 200);  // small alpha loses precision
  EXPECT_EQ(Rgb(p, 2, 0), 0u);  // alpha 0 ends black
  PXMP g;
  ASSERT_TRUE(g.Configure(3, 1, 24, 0, 0));
  EXPECT_EQ(RestoreIntensity(g, AREA(), 0), 0);
  // Over alpha 0 without premultiplying first, non-zero bytes saturate.
  Pixel(p, 2, 0, 0, 7, 0, 1);
  RestoreIntensity(p, AREA(2, 0, 3, 1), 0);
  EXPECT_EQ(Rgb(p, 2, 0), 0xFF00FFu);
}

TEST(Alpha, Repaint) {
  PXMP p;
  ASSERT_TRUE(p.Configure(2, 1, 32, 0, 0));
  Pixel(p, 0, 0, 0, 1, 2, 3);
  Pixel(p, 1, 0, 200, 1, 2, 3);
  p.opaque = 0;
  ASSERT_EQ(RepaintImage(p, 0x405060, 100, AREA()), 1);
  EXPECT_EQ(p.raster[0], 100);
  EXPECT_EQ(Rgb(p, 0, 0), 0x405060u);
  EXPECT_EQ(p.raster[4], 100 + 122);  // 100 + scale(200, 155)

  PXMP r;
  ASSERT_TRUE(r.Configure(1, 1, 24, 0, 0));
  r.raster[0] = 10, r.raster[1] = 20, r.raster[2] = 30;
  ASSERT_EQ(RepaintImage(r, 0xFFFFFF, 0, AREA()), 1);
  EXPECT_EQ(r.raster[0], 10);
  ASSERT_EQ(RepaintImage(r, 0x010203, 255, AREA()), 1);
  EXPECT_EQ(r.raster[2], 3);
  EXPECT_EQ(RepaintImage(r, -1, 255, AREA()), 0);
}

TEST(Alpha, MakeTransparentAndExtend) {
  PXMP i;
  ASSERT_TRUE(i.Configure(4, 4, 8, 3, 0));
  i.palette[0] = 0x000000FFu;
  i.palette[1] = 0x0A0B0CFFu;  // (0x0C, 0x0B, 0x0A)
  i.palette[2] = 0xFFFFFFFFu;
  std::memset(i.raster, 0, size_t(i.rasterSize));
  ASSERT_EQ(MakeTransparent(i, 0x0C0B0A, 0, 0, 0, 1, 1), 1);
  EXPECT_EQ(i.palette[1].alpha, 0);  // whatever the rectangle
  // No pixel uses entry 1, yet clearing it is enough to drop the flag.
  EXPECT_EQ(i.opaque, 0);

  PXMP p;
  ASSERT_TRUE(p.Configure(3, 1, 24, 0, 0));
  uint8_t px[9] = {100, 100, 100, 125, 125, 125, 126, 125, 125};
  std::memcpy(p.raster, px, 9);
  // LevelMapLut[10] is 25: within 3 * 25 * 25 = 1875 of the colour.
  ASSERT_EQ(MakeTransparent(p, 0x646464, 10, 0, 0, int(0x80000000u), int(0x80000000u)), 1);
  EXPECT_EQ(p.model, FullTint);
  EXPECT_EQ(p.raster[0], 0);
  EXPECT_EQ(p.raster[4], 0);
  // Off by 26, 25 and 25: 676 + 625 + 625 = 1926, just past the limit that pixel 1 meets exactly.
  EXPECT_EQ(p.raster[8], 255);
  EXPECT_EQ(Rgb(p, 1, 0), 0x646464u);
  EXPECT_EQ(ExtendColor(p, -1, 10), 0);
}

}  // namespace
