/*
 * Converts pictures of a few pixels from one model to another and checks the exact bytes, palette
 * entries and flags that come out. ConvertModel changes the picture in place and returns 1, or
 * returns 0 and leaves it as it was. Each test sets the bytes and the marks that steer the
 * conversion, such as the matte and opaque, before the call. Some tests chain several conversions
 * on one picture, so the later checks depend on the earlier ones.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/Convert.h"

namespace {

TEST(Convert, FullTintToRgbFlattensOnMatte) {
  PXMP p;
  ASSERT_TRUE(p.Configure(2, 1, 32, 0, 0));
  uint8_t px[8] = {0, 1, 2, 3, 255, 10, 20, 30};
  std::memcpy(p.raster, px, 8);
  // With opaque at 0 the alpha counts: the first pixel has alpha 0 and turns into the white matte,
  // the second has 255 and keeps its colour.
  p.opaque = 0;
  ASSERT_EQ(p.ConvertModel(RgbColor), 1);
  EXPECT_EQ(p.model, RgbColor);
  uint8_t want[6] = {255, 255, 255, 10, 20, 30};
  EXPECT_EQ(std::memcmp(p.raster, want, 6), 0);
}

TEST(Convert, AlphacityToRgbAndIndexed8) {
  PXMP p;
  ASSERT_TRUE(p.Configure(2, 1, 8, 0, 1));
  p.matte = 0xFF0000;
  p.raster[0] = 0;
  p.raster[1] = 255;
  // Taken before p is converted in place, so both conversions start from the same mask.
  PXMP q;
  ASSERT_TRUE(q.Replicate(p));
  ASSERT_EQ(p.ConvertModel(RgbColor), 1);
  uint8_t want[6] = {255, 255, 255, 255, 0, 0};
  EXPECT_EQ(std::memcmp(p.raster, want, 6), 0);
  EXPECT_EQ(p.matte, 0xFFFFFFu);

  ASSERT_EQ(q.ConvertModel(Indexed8), 1);
  EXPECT_EQ(q.colours, 256);
  EXPECT_EQ(q.raster[1], 255);
  // The bytes stay as they are and become indexes: entry i is the ink with alpha i. The coverage
  // now lives in the palette, so the picture is not opaque.
  EXPECT_EQ(q.palette[77].alpha, 77);
  EXPECT_EQ(q.palette[77].red, 255);
  EXPECT_EQ(q.palette[77].green, 0);
  EXPECT_EQ(q.opaque, 0);
}

TEST(Convert, RefusedPairsChangeNothing) {
  PXMP p;
  ASSERT_TRUE(p.Configure(3, 1, 8, 0, 1));
  p.raster[0] = 7;
  EXPECT_EQ(p.ConvertModel(Grayscale), 0);
  EXPECT_EQ(p.model, Alphacity);
  EXPECT_EQ(p.raster[0], 7);
  PXMP q;
  ASSERT_TRUE(q.Configure(3, 1, 8, 16, 0));
  // A palette of 16 colours cannot become a mask, while Indexed1ToAlphacity shows that two colours
  // can.
  EXPECT_EQ(q.ConvertModel(Alphacity), 0);
  EXPECT_EQ(q.ConvertModel(0), 0);
  EXPECT_EQ(q.ConvertModel(8), 0);
  PXMP invalid;
  EXPECT_EQ(invalid.ConvertModel(FullTint), 0);
}

TEST(Convert, Indexed1ChainsToFullTintKeepingOpaque) {
  PXMP p;
  // Nine pixels need a second byte, so the step from one byte to the next is covered as well.
  ASSERT_TRUE(p.Configure(9, 1, 1, 2, 0));
  p.palette[0] = 0x000000FFu;
  p.palette[1] = 0x0000FF80u;  // alpha 0x80, red 0xFF
  // Pixels 0 and 7 are set here and pixel 8 in the next byte; the others take entry 0.
  p.raster[0] = 0x81;
  p.raster[1] = 0x80;
  p.opaque = 0;
  ASSERT_EQ(p.ConvertModel(FullTint), 1);
  EXPECT_EQ(p.model, FullTint);
  EXPECT_EQ(p.opaque, 0);
  EXPECT_EQ(p.raster[0], 0x80);
  EXPECT_EQ(p.raster[1], 0xFF);
  EXPECT_EQ(p.raster[4], 0xFF);  // pixel 1: entry 0
  EXPECT_EQ(p.raster[5], 0);
  EXPECT_EQ(p.raster[7 * 4], 0x80);  // pixel 7: bit set
  EXPECT_EQ(p.raster[8 * 4], 0x80);  // pixel 8, next byte
}

TEST(Convert, Indexed1ToAlphacity) {
  PXMP p;
  ASSERT_TRUE(p.Configure(3, 1, 1, 2, 0));
  // The top three bits are 1, 0, 1, and a set bit becomes full coverage.
  p.raster[0] = 0xA0;
  ASSERT_EQ(p.ConvertModel(Alphacity), 1);
  EXPECT_EQ(p.model, Alphacity);
  EXPECT_EQ(p.raster[0], 255);
  EXPECT_EQ(p.raster[1], 0);
  EXPECT_EQ(p.raster[2], 255);
}

TEST(Convert, GreyRgbAndBack) {
  PXMP p;
  ASSERT_TRUE(p.Configure(2, 2, 8, 0, 0));
  std::memset(p.raster, 0, size_t(p.rasterSize));
  p.raster[0] = 40;
  ASSERT_EQ(p.ConvertModel(FullTint), 1);
  EXPECT_EQ(p.opaque, 1);
  EXPECT_EQ(p.state, 1);
  EXPECT_EQ(p.raster[0], 255);
  // Byte 0 is alpha and bytes 1 to 3 the colour, so this is the blue of the first pixel.
  EXPECT_EQ(p.raster[3], 40);
  ASSERT_EQ(p.ConvertModel(Grayscale), 1);
  EXPECT_EQ(p.raster[0], 40);  // (77 + 150 + 29) * 40 >> 8
  ASSERT_EQ(p.ConvertModel(Indexed8), 1);
  EXPECT_EQ(p.colours, 256);
  // The palette is a grey ramp, so a byte keeps its meaning when it becomes an index.
  EXPECT_EQ(p.palette[40].green, 40);
  ASSERT_EQ(p.ConvertModel(RgbColor), 1);
  EXPECT_EQ(p.raster[2], 40);
}

// A mask marked opaque becomes the grey of its picture: the ink at each
// pixel's coverage over white; the matte colour becomes white. A mask not
// so marked stays refused (RefusedPairsChangeNothing).
TEST(Convert, OpaqueMaskToGrayscale) {
  PXMP p;
  // The second flag shows that just the mask flag is dropped and the rest is kept.
  ASSERT_TRUE(p.Configure(3, 2, 8, 0, 1 | 0x40));
  const uint8_t bytes[3] = {255, 0, 128};
  for (int y = 0; y < 2; y++) std::memcpy(p.Row(y), bytes, 3);
  p.matte = 0xFF0000;  // red ink
  p.opaque = 1;
  ASSERT_EQ(p.ConvertModel(Grayscale), 1);
  EXPECT_EQ(p.model, Grayscale);
  EXPECT_EQ(p.flags, 0x40u);
  EXPECT_EQ(p.matte, 0xFFFFFFu);
  EXPECT_EQ(p.opaque, 1);
  for (int y = 0; y < 2; y++) {
    EXPECT_EQ(p.Row(y)[0], 76);   // pure red: 77 * 255 >> 8
    EXPECT_EQ(p.Row(y)[1], 255);  // white
    EXPECT_EQ(p.Row(y)[2], 165);  // (255, 127, 127): (77 * 255 + 179 * 127) >> 8
  }
  PXMP locked;
  ASSERT_TRUE(locked.Configure(1, 1, 8, 0, 1));
  locked.opaque = 1;
  // The lock wins: an opaque mask would otherwise convert, as above.
  locked.locked = 1;
  EXPECT_EQ(locked.ConvertModel(Grayscale), 0);
  EXPECT_EQ(locked.model, Alphacity);
}

TEST(Convert, PaletteRequestsThatNeedNoWork) {
  PXMP p;
  ASSERT_TRUE(p.Configure(4, 4, 8, 2, 0));
  p.palette[0] = 0x000000FFu;
  p.palette[1] = 0xFFFFFFFFu;
  std::memset(p.raster, 1, size_t(p.rasterSize));
  // Two colours already meet the request, so the call succeeds without repacking and the picture
  // stays at 8 bits.
  ASSERT_EQ(p.ConvertModel(Indexed1), 1);
  EXPECT_EQ(p.model, Indexed8);
  EXPECT_EQ(p.colours, 2);
  PXMP q;
  ASSERT_TRUE(q.Configure(4, 4, 4, 16, 0));
  ASSERT_EQ(q.ConvertModel(Indexed4), 1);
}

}  // namespace
