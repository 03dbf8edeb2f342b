/*
 * Checks the tone operations on pixmaps of a few known pixels, comparing the results with values
 * worked out by hand. The helpers build a one-row RgbColor pixmap and read a pixel back as three
 * numbers, so a test reads as input, call, expected colour. The operations change the pixmap in
 * place and return 1, or 0 for a pixmap or colour they refuse. Several tests call a second
 * operation on the result of the first, so the order of calls within a test matters.
 */
#include "imaging/Tone.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "imaging/Lookup.h"

namespace {

// A w x 1 RgbColor pixmap of the given pixels.
PXMP Rgb(std::initializer_list<TINT> pixels) {
  PXMP p;
  p.Configure(int(pixels.size()), 1, 24, 0, 0);
  int x = 0;
  for (TINT c : pixels) {
    // Red comes first in a 24-bit row and the alpha of the TINT is dropped, so pixel 1 fills bytes
    // 3 to 5.
    p.Row(0)[3 * x] = c.red;
    p.Row(0)[3 * x + 1] = c.green;
    p.Row(0)[3 * x + 2] = c.blue;
    x++;
  }
  return p;
}

TINT C(int r, int g, int b, int a = 255) {
  TINT t;
  t.SetColor(r, g, b);
  t.alpha = uint8_t(a);
  return t;
}

std::array<int, 3> At(const PXMP& p, int x, int y = 0) {
  // A FullTint pixel is four bytes with alpha first, hence the + 1. Other models are read as three
  // bytes per pixel, so a Grayscale result has to be read through Row instead.
  const uint8_t* q = p.Row(y) + (p.model == FullTint ? 4 * x + 1 : 3 * x);
  return {q[0], q[1], q[2]};
}

}  // namespace

TEST(Tone, BrightImageMovesAndAdds) {
  PXMP p = Rgb({C(0, 100, 255), C(30, 60, 90)});
  ASSERT_EQ(BrightImage(p, 0, 100, 100, 100), 1);
  EXPECT_EQ(At(p, 0), (std::array<int, 3>{255, 255, 255}));
  p = Rgb({C(0, 100, 255)});
  ASSERT_EQ(BrightImage(p, 0, -100, -100, -100), 1);
  EXPECT_EQ(At(p, 0), (std::array<int, 3>{0, 0, 0}));
  p = Rgb({C(0, 100, 200)});
  ASSERT_EQ(BrightImage(p, 1, 50, 50, 50), 1);
  // In mode 1 the amount is a percentage of 255 that is added: 50 gives 127, so 0 becomes 127, 100
  // becomes 227, and 200 + 127 is clipped to 255.
  EXPECT_EQ(At(p, 0), (std::array<int, 3>{127, 227, 255}));
}

TEST(Tone, BrightImageWithNoAmountKeepsGrayscale) {
  PXMP p;
  ASSERT_TRUE(p.Configure(2, 2, 8, 0, 0));
  std::memset(p.raster, 90, size_t(p.rasterSize));
  EXPECT_EQ(BrightImage(p, 0, 0, 0, 0), 1);
  EXPECT_EQ(p.model, Grayscale);
  // A tint needs three channels, so the first real amount turns the grey pixmap into RgbColor,
  // while the zero call above left its model alone.
  EXPECT_EQ(BrightImage(p, 0, 10, 0, 0), 1);
  EXPECT_EQ(p.model, RgbColor);
  PXMP bad;
  EXPECT_EQ(BrightImage(bad, 0, 10, 0, 0), 0);
}

TEST(Tone, BrightImageChangesPaletteNotIndices) {
  PXMP p;
  ASSERT_TRUE(p.Configure(4, 1, 8, 2, 0));
  p.palette[0] = C(0, 0, 0, 7).LayValue();
  p.palette[1] = C(10, 20, 30).LayValue();
  std::memset(p.raster, 1, 4);
  ASSERT_EQ(BrightImage(p, 1, 100, 100, 100), 1);
  EXPECT_EQ(p.model, Indexed8);
  EXPECT_EQ(p.palette[0].red, 255);
  // The alpha of a palette entry must survive the change of its colour.
  EXPECT_EQ(p.palette[0].alpha, 7);
  EXPECT_EQ(p.Row(0)[2], 1);
}

TEST(Tone, ContrastImageMapsTheWorkedValues) {
  PXMP p = Rgb({C(0, 64, 127), C(190, 255, 0)});
  ASSERT_EQ(ContrastImage(p, 100), 1);
  // The middle value 127 stays, while 64, which lies 63 below it, is pushed to 126 below it.
  EXPECT_EQ(At(p, 0), (std::array<int, 3>{0, 1, 127}));
  EXPECT_EQ(At(p, 1), (std::array<int, 3>{252, 255, 0}));
}

TEST(Tone, GrayImageConvertsOrGreysInPlace) {
  PXMP p = Rgb({C(255, 0, 0), C(0, 255, 0)});
  ASSERT_EQ(GrayImage(p, 0), 1);
  EXPECT_EQ(p.model, Grayscale);
  // Pure red has a grey of 77 * 255 >> 8 = 76.
  EXPECT_EQ(p.Row(0)[0], 76);
  PXMP q = Rgb({C(255, 0, 0)});
  ASSERT_EQ(GrayImage(q, GrayInPlace), 1);
  EXPECT_EQ(q.model, RgbColor);
  EXPECT_EQ(At(q, 0), (std::array<int, 3>{76, 76, 76}));
}

TEST(Tone, MonotoneImageKeepsTheSilhouette) {
  PXMP p;
  ASSERT_TRUE(p.Configure(2, 1, 32, 0, 0));
  uint8_t px[8] = {200, 1, 2, 3, 0, 9, 9, 9};
  std::memcpy(p.raster, px, 8);
  ASSERT_EQ(MonotoneImage(p, 0x6F6F6F, 255), 1);
  EXPECT_EQ(p.Row(0)[0], 200);
  EXPECT_EQ(p.Row(0)[1], 0x6F);
  EXPECT_EQ(p.Row(0)[4], 0);
  // The first call left alpha at 200, so the strength of 128 scales that value and not a fresh
  // one.
  ASSERT_EQ(MonotoneImage(p, 0x6F6F6F, 128), 1);
  EXPECT_EQ(p.Row(0)[0], ByteScale(200, 128));
  EXPECT_EQ(MonotoneImage(p, -1, 255), 0);
}

TEST(Tone, ForegroundImageSparesTheKey) {
  PXMP p = Rgb({C(255, 255, 255), C(10, 20, 30)});
  ASSERT_EQ(ForegroundImage(p, 0xFF0000, 0xFFFFFF), 1);
  EXPECT_EQ(At(p, 0), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(At(p, 1), (std::array<int, 3>{255, 0, 0}));
  // A key of -1 spares no pixel, so the white one that was kept before is painted too.
  ASSERT_EQ(ForegroundImage(p, 0x00FF00, -1), 1);
  EXPECT_EQ(At(p, 0), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(ForegroundImage(p, -2, -1), 0);
}

TEST(Tone, ConvergeImage) {
  PXMP p = Rgb({C(200, 40, 90)});
  ASSERT_EQ(ConvergeImage(p, 0x808080, 0, 0), 1);
  EXPECT_EQ(At(p, 0), (std::array<int, 3>{200, 40, 90}));
  // The weights add up to 256, so the shift by 8 divides by their sum: 24010 >> 8 = 93.
  int y = (77 * 200 + 150 * 40 + 29 * 90) >> 8;
  ASSERT_EQ(ConvergeImage(p, 0x808080, 100, 0), 1);
  EXPECT_EQ(At(p, 0), (std::array<int, 3>{y, y, y}));
}

TEST(Tone, TemperateImageWarmsBlue) {
  PXMP p = Rgb({C(0, 0, 255)});
  ASSERT_EQ(TemperateImage(p, 100, 0), 1);
  EXPECT_EQ(At(p, 0), (std::array<int, 3>{25, 0, 224}));
}

TEST(Tone, InvertColorsTwiceRestores) {
  PXMP p;
  ASSERT_TRUE(p.Configure(3, 2, 32, 0, 0));
  for (long i = 0; i < p.rasterSize; i++) p.raster[i] = uint8_t(i * 37);
  PXMP before(p);
  ASSERT_EQ(InvertColors(p, 0), 1);
  EXPECT_EQ(p.Row(0)[0], before.Row(0)[0]);  // alpha stays
  EXPECT_EQ(p.Row(0)[1], 255 - before.Row(0)[1]);
  ASSERT_EQ(InvertColors(p, 0), 1);
  EXPECT_EQ(std::memcmp(p.raster, before.raster, size_t(p.rasterSize)), 0);
  PXMP mask;
  ASSERT_TRUE(mask.Configure(1, 1, 8, 0, 1));
  mask.matte = 0x102030;
  ASSERT_EQ(InvertColors(mask, 0), 1);
  EXPECT_EQ(mask.matte, 0xEFDFCFu);
}

TEST(Tone, LightImageSpotAroundTheCentre) {
  PXMP p;
  ASSERT_TRUE(p.Configure(40, 40, 24, 0, 0));
  std::memset(p.raster, 128, size_t(p.rasterSize));
  ASSERT_EQ(LightImage(p, 100, 0, 0, 20, 20, 50, 50), 1);
  // The centre (20, 20) is the corner where these four pixels meet, so they must be lit alike.
  for (auto [x, y] : {std::pair{19, 19}, {20, 19}, {19, 20}, {20, 20}})
    EXPECT_EQ(At(p, x, y), (std::array<int, 3>{255, 128, 128})) << x << "," << y;
  EXPECT_LT(At(p, 0, 0)[0], 255);  // the gain falls off away from the centre
  PXMP q;
  ASSERT_TRUE(q.Configure(4, 4, 24, 0, 0));
  std::memset(q.raster, 50, size_t(q.rasterSize));
  EXPECT_EQ(LightImage(q, 100, 0, 0, 1, 1, 0, 50), 1);  // no spread: nothing
  EXPECT_EQ(q.Row(1)[3], 50);
  EXPECT_EQ(LightImage(q, 100, 0, 0, 1, 1, 1, 1), 1);  // reach below a pixel: no division by zero
}
