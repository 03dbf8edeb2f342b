/*
 * Checks scaling at three levels: raw byte kernels, whole pictures scaled in place, and one
 * picture drawn or cut into another. The blend kernels are held against plain loops and against an
 * average computed from the definition, and all must agree to the last byte. The picture tests
 * then follow what travels with the pixels: size, palette, alpha, state and completed rows. Random
 * input comes from fixed seeds, so a failing case fails again on the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/Fills.h"
#include "imaging/Scale.h"

namespace {

// Each target row covers 9/7 source rows. Counted in sevenths, target 0 takes 7 parts of row 0 and
// 2 of row 1: (10 x 7 + 20 x 2) / 9 = 12.2, so 12. Target 2 takes 3 parts of row 2 and 6 of row 3:
// 330 / 9 = 36.7, so 37.
TEST(Scale, BlendColumnOfNineToSeven) {
  uint8_t src[9], dst[7];
  for (int i = 0; i < 9; i++) src[i] = uint8_t(10 * (i + 1));
  ScaleBlend(src, 1, 9, 1, dst, 1, 7, 1, 1);
  const uint8_t want[7] = {12, 24, 37, 50, 63, 76, 88};
  EXPECT_EQ(std::memcmp(dst, want, 7), 0);
}

// The mean of 0, 255, 255 and 0 is 127.5, so the expected 128 settles that halves round up.
TEST(Scale, BlendHalvesTwoByTwo) {
  PXMP p;
  ASSERT_TRUE(p.Configure(2, 2, 8, 0, 0));
  p.Row(0)[0] = 0, p.Row(0)[1] = 255, p.Row(1)[0] = 255, p.Row(1)[1] = 0;
  ASSERT_EQ(ScaleImage(p, 1, 1, 0), 1);
  EXPECT_EQ(p.width, 1);
  EXPECT_EQ(p.raster[0], 128);
}

TEST(Scale, BlendEnlargesAndAveragesAlpha) {
  uint8_t src[2] = {0, 200}, dst[4];
  ScaleBlend(src, 2, 1, 2, dst, 4, 1, 4, 1);
  const uint8_t want[4] = {0, 0, 200, 200};
  EXPECT_EQ(std::memcmp(dst, want, 4), 0);
  // Target 0 covers all of the 0 and half of the 90: (0 x 2 + 90) / 3 = 30. Target 1 gets (90 +
  // 180 x 2) / 3 = 150.
  uint8_t three[3] = {0, 90, 180}, two[2];
  ScaleBlend(three, 3, 1, 3, two, 2, 1, 2, 1);  // footprints of 1.5 pixels
  EXPECT_EQ(two[0], 30);
  EXPECT_EQ(two[1], 150);
  PXMP f;
  ASSERT_TRUE(f.Configure(2, 1, 32, 0, 0));
  // Byte 0 of a pixel is alpha. Each byte is averaged on its own: alpha 127.5 rounds to 128 and
  // the colours give 15, where weighting by alpha would give 20.
  uint8_t px[8] = {0, 10, 10, 10, 255, 20, 20, 20};
  std::memcpy(f.raster, px, 8);
  ASSERT_EQ(ScaleImage(f, 1, 1, ScaleAsGiven), 1);
  EXPECT_EQ(f.raster[0], 128);
  EXPECT_EQ(f.raster[1], 15);
}

// The exact box average of one destination byte, from the definition:
// overlaps in units of 1/dw and 1/dh, rounded half up.
uint8_t ExactAverage(const uint8_t* src, int sw, int sh, int bpp, int dw, int dh, int j, int k, int c) {
  // Length shared by source pixel i and target pixel t when n pixels become m. On a scale of n x m
  // units a source pixel is m long and a target pixel n long, so all ends are whole numbers. With
  // n = 9 and m = 7, source 1 spans 7 to 14 and target 0 spans 0 to 9, which leaves 2.
  auto overlap = [](long i, long t, long n, long m) {
    long lo = i * m > t * n ? i * m : t * n, hi = (i + 1) * m < (t + 1) * n ? (i + 1) * m : (t + 1) * n;
    return hi > lo ? hi - lo : 0;
  };
  unsigned __int128 sum = 0;
  // Visits just the source rows that the target row touches. For 9 rows onto 7, target row 1
  // starts at 9 / 7 = 1 and goes on while y x 7 < 18, so it reads rows 1 and 2.
  for (long y = long(k) * sh / dh; y < sh && y * dh < long(k + 1) * sh; y++)
    for (long x = long(j) * sw / dw; x < sw && x * dw < long(j + 1) * sw; x++)
      sum += static_cast<unsigned __int128>(overlap(x, j, sw, dw) * overlap(y, k, sh, dh)) *
             src[(y * sw + x) * bpp + c];
  // The overlaps across a target pixel add up to sw and those down it to sh, so the total weight
  // is sw x sh at every position. Doubling both sides allows half a divisor to be added in whole
  // numbers.
  const unsigned __int128 d = static_cast<unsigned __int128>(sw) * sh;
  return uint8_t((2 * sum + d) / (2 * d));
}

// The fast kernels against the plain loops and the exact average: random
// sizes (whole and broken factors, enlarging and reducing), all three pixel
// sizes, noise and two-level pictures (whose averages often end in .5).
TEST(Scale, BlendKernelsAreExact) {
  std::mt19937 g(11);
  for (int it = 0; it < 400; it++) {
    const int bpp = (int[]){1, 3, 4, 4}[g() % 4];
    int sw = 1 + int(g() % 48), sh = 1 + int(g() % 48), dw = 1 + int(g() % 24), dh = 1 + int(g() % 24);
    // Every fourth run makes the source 1 to 6 times the target on each axis, so footprints end on
    // pixel edges; a factor of 1 also covers unchanged sizes.
    if (it % 4 == 0) sw = dw * (1 + int(g() % 6)), sh = dh * (1 + int(g() % 6));
    std::vector<uint8_t> src(size_t(sw) * sh * bpp), fast(size_t(dw) * dh * bpp), plain(fast.size());
    const bool twoLevel = it % 2;
    for (auto& v : src) v = twoLevel ? uint8_t((g() & 1) * 255) : uint8_t(g());
    ScaleBlend(src.data(), sw, sh, long(sw) * bpp, fast.data(), dw, dh, long(dw) * bpp, bpp);
    ScaleBlendPlain(src.data(), sw, sh, long(sw) * bpp, plain.data(), dw, dh, long(dw) * bpp, bpp);
    // The plain loops can share an error with the fast kernels, so the exact average below is a
    // check of its own.
    ASSERT_EQ(fast, plain) << sw << "x" << sh << " to " << dw << "x" << dh << " bpp " << bpp;
    for (int k = 0; k < dh; k++)
      for (int j = 0; j < dw; j++)
        for (int c = 0; c < bpp; c++)
          ASSERT_EQ(fast[(size_t(k) * dw + j) * bpp + c], ExactAverage(src.data(), sw, sh, bpp, dw, dh, j, k, c))
              << sw << "x" << sh << " to " << dw << "x" << dh << " at " << j << "," << k;
  }
}

// Sums past 16 bits (300 rows into one) and footprint weights whose
// product passes the 32-bit divider (2999 x 2999 onto 2998 x 2998).
TEST(Scale, BlendWideSums) {
  std::mt19937 g(5);
  // 300 rows of 255 add up to 76,500, above the 65,535 of 16 bits. For 2999 x 2999 the total
  // weight is 8,994,001, and 255 times that is 2,293,470,255, which fits 32 unsigned bits but no
  // longer does once doubled for rounding.
  struct Case {
    int sw, sh, dw, dh, bpp;
  } cases[] = {{40, 300, 7, 1, 4}, {5, 600, 3, 2, 1}, {2999, 2999, 2998, 2998, 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> src(size_t(c.sw) * c.sh * c.bpp), fast(size_t(c.dw) * c.dh * c.bpp), plain(fast.size());
    for (auto& v : src) v = uint8_t(g());
    ScaleBlend(src.data(), c.sw, c.sh, long(c.sw) * c.bpp, fast.data(), c.dw, c.dh, long(c.dw) * c.bpp, c.bpp);
    ScaleBlendPlain(src.data(), c.sw, c.sh, long(c.sw) * c.bpp, plain.data(), c.dw, c.dh, long(c.dw) * c.bpp,
                    c.bpp);
    ASSERT_TRUE(fast == plain) << c.sw << "x" << c.sh;
    for (int s = 0; s < 64; s++) {
      const int j = int(g() % unsigned(c.dw)), k = int(g() % unsigned(c.dh)), ch = int(g() % unsigned(c.bpp));
      const uint8_t want = ExactAverage(src.data(), c.sw, c.sh, c.bpp, c.dw, c.dh, j, k, ch);
      ASSERT_EQ(fast[(size_t(k) * c.dw + j) * c.bpp + ch], want) << c.sw << "x" << c.sh << " at " << j << "," << k;
    }
  }
}

// The values follow from taking the source pixel under each target centre, (2j + 1) x sw / (2 x
// dw) rounded down. Three onto two gives 3 / 4 = 0 and 9 / 4 = 2, hence 1 and 3; going by the left
// edge would give 1 and 2.
TEST(Scale, DraftPicksCentres) {
  uint8_t one[1] = {7}, two[2];
  ScaleDraft(one, 1, 1, 1, two, 2, 1, 2, 1);
  EXPECT_EQ(two[0], 7);
  EXPECT_EQ(two[1], 7);
  uint8_t three[3] = {1, 2, 3}, out[2];
  ScaleDraft(three, 3, 1, 3, out, 2, 1, 2, 1);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 3);
  uint8_t row[2] = {4, 5}, dbl[8];
  ScaleDraft(row, 2, 1, 2, dbl, 4, 2, 4, 1);
  const uint8_t want[8] = {4, 4, 5, 5, 4, 4, 5, 5};
  EXPECT_EQ(std::memcmp(dbl, want, 8), 0);
}

struct SizeCase {
  int w, h;
  unsigned flags;
  int ow, oh;
};

// A zero side is worked out from the other by the 100 x 50 ratio. Flag 1 fits the picture into the
// box, 1 | 2 covers it, and no flags take both sides as asked. The limit of 20000 then applies to
// each side alone: height 30000 gives 60000 x 30000, cut to 20000 x 20000, so the ratio is lost.
TEST(Scale, TargetSizes) {
  const SizeCase cases[] = {{0, 25, 0, 50, 25},       {40, 40, 1, 40, 20},    {40, 40, 1 | 2, 80, 40},
                            {40, 40, 1 | 8, 80, 40},  {40, 40, 1 | 4, 40, 20}, {40, 40, 0, 40, 40},
                            {30000, 0, 0, 20000, 15000}, {0, 30000, 0, 20000, 20000}};
  for (const SizeCase& c : cases) {
    int nw = c.w, nh = c.h;
    ASSERT_EQ(AdjustScaling(100, 50, nw, nh, c.flags), 1);
    EXPECT_EQ(nw, c.ow) << c.w << "x" << c.h << " " << c.flags;
    EXPECT_EQ(nh, c.oh) << c.w << "x" << c.h << " " << c.flags;
  }
  int nw = 0, nh = 0;
  EXPECT_EQ(AdjustScaling(100, 50, nw, nh, 0), 0);
  // The assignments reset both variables and still pass them by reference.
  EXPECT_EQ(AdjustScaling(0, 50, nw = 5, nh = 5, 0), 0);
}

TEST(Scale, ImageFitsABox) {
  PXMP p;
  ASSERT_TRUE(p.Configure(100, 50, 24, 0, 0));
  std::memset(p.raster, 60, size_t(p.rasterSize));
  ASSERT_EQ(ScaleImage(p, 40, 40, 1), 1);
  EXPECT_EQ(p.width, 40);
  EXPECT_EQ(p.height, 20);
  EXPECT_EQ(p.Row(19)[119], 60);
  // Starts from the 40 x 20 result of the first call, not from the 100 x 50 picture.
  ASSERT_EQ(ScaleImage(p, 40, 40, 1 | 2), 1);
  EXPECT_EQ(p.width, 80);
  EXPECT_EQ(p.height, 40);
}

TEST(Scale, SameSizeLeavesTheRaster) {
  PXMP p;
  ASSERT_TRUE(p.Configure(4, 4, 8, 0, 0));
  uint8_t* raster = p.raster;
  ASSERT_EQ(ScaleImage(p, 4, 4, 0), 1);
  EXPECT_EQ(p.raster, raster);
}

// Raster bytes here are palette indices, not shades: blending 1 and 3 into 2 would name an
// unrelated colour. The doubled row repeats the indices, and the palette has to come through
// unchanged.
TEST(Scale, PaletteScalesByNearestPixel) {
  PXMP p;
  ASSERT_TRUE(p.Configure(2, 1, 8, 4, 0));
  for (int i = 0; i < 4; i++) p.palette[i] = unsigned(i * 0x11111111);
  p.raster[0] = 1, p.raster[1] = 3;
  ASSERT_EQ(ScaleImage(p, 4, 1, 0), 1);
  const uint8_t want[4] = {1, 1, 3, 3};
  EXPECT_EQ(std::memcmp(p.raster, want, 4), 0);
  EXPECT_EQ(p.palette[3].LayValue(), 0x33333333u);
}

TEST(Scale, CompletionRowsScale) {
  PXMP p;
  ASSERT_TRUE(p.Configure(10, 100, 8, 0, 0));
  std::memset(p.raster, 0, size_t(p.rasterSize));
  p.completion = 40;
  ASSERT_EQ(ScaleImage(p, 20, 200, 0), 1);
  EXPECT_EQ(p.completion, 80);
}

// With ScaleNearest a grey value goes into alpha as well as colour: bytes 12 and 13, alpha and
// first colour of the fourth pixel, are both 90. Area averaging makes opaque grey instead, as a
// later test expects.
TEST(Scale, RasterGreyIntoFullTintNearest) {
  PXMP src, dst;
  ASSERT_TRUE(src.Configure(2, 1, 8, 0, 0));
  src.raster[0] = 0, src.raster[1] = 90;
  ASSERT_TRUE(dst.Configure(4, 2, 32, 0, 0));
  ASSERT_EQ(ScaleRaster(src, 0, 0, 2, 1, dst, 0, 0, 4, 2, ScaleNearest), 1);
  EXPECT_EQ(dst.raster[0], 0);  // black becomes fully transparent
  EXPECT_EQ(dst.Row(1)[12], 90);
  EXPECT_EQ(dst.Row(1)[13], 90);
}

TEST(Scale, RasterRespectsCompletionRows) {
  PXMP src, dst;
  ASSERT_TRUE(src.Configure(10, 100, 8, 0, 0));
  std::memset(src.raster, 50, size_t(src.rasterSize));
  src.completion = 40;
  ASSERT_TRUE(dst.Configure(10, 200, 8, 0, 0));
  std::memset(dst.raster, 0, size_t(dst.rasterSize));
  ASSERT_EQ(ScaleRaster(src, 0, 0, 10, 100, dst, 0, 0, 10, 200, 0), 1);
  // Forty completed rows doubled in height end at row 79; row 80 keeps the zero set beforehand.
  EXPECT_EQ(dst.Row(79)[0], 50);
  EXPECT_EQ(dst.Row(80)[0], 0);
}

TEST(Scale, RasterEqualSizesCopy) {
  PXMP src, dst;
  ASSERT_TRUE(src.Configure(3, 3, 24, 0, 0));
  std::memset(src.raster, 5, size_t(src.rasterSize));
  ASSERT_TRUE(dst.Configure(3, 3, 32, 0, 0));
  ASSERT_EQ(ScaleRaster(src, 0, 0, 3, 3, dst, 0, 0, 3, 3, 0), 1);
  EXPECT_EQ(dst.raster[0], 255);
  EXPECT_EQ(dst.state & StateCopied, StateCopied);
}

TEST(Scale, RasterClipsTheDestination) {
  PXMP src, dst;
  ASSERT_TRUE(src.Configure(4, 4, 8, 0, 0));
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) src.Row(y)[x] = uint8_t(x * 10 + y);
  ASSERT_TRUE(dst.Configure(4, 4, 8, 0, 0));
  std::memset(dst.raster, 0, size_t(dst.rasterSize));
  // 4 x 4 doubled to 8 x 8 at (-4, -4): the visible part is the source's lower right quarter.
  ASSERT_EQ(ScaleRaster(src, 0, 0, 4, 4, dst, -4, -4, 8, 8, ScaleNearest), 1);
  // Target (0, 0) is scaled pixel (4, 4), which comes from source (2, 2) with the value 2 x 10 + 2
  // = 22. Target (3, 3) is scaled (7, 7), from source (3, 3).
  EXPECT_EQ(dst.Row(0)[0], 22);
  EXPECT_EQ(dst.Row(3)[3], 33);
}

TEST(Scale, FieldImageCentres) {
  PXMP p;
  ASSERT_TRUE(p.Configure(100, 100, 8, 0, 0));
  for (int y = 0; y < 100; y++) std::memset(p.Row(y), y, 100);
  int ox = 0, oy = 0;
  // The field is centred, so its origin is (100 - 50) / 2 = 25. Rows hold their own number, which
  // makes the first byte 25 as well.
  ASSERT_EQ(FieldImage(p, 0, 0, 50, 50, nullptr, &ox, &oy, 0x2 | 0x20), 1);
  EXPECT_EQ(p.width, 50);
  EXPECT_EQ(ox, 25);
  EXPECT_EQ(oy, 25);
  EXPECT_EQ(p.Row(0)[0], 25);

  PXMP q;
  ASSERT_TRUE(q.Configure(100, 100, 8, 0, 0));
  std::memset(q.raster, 9, size_t(q.rasterSize));
  // A field larger than the picture has a negative origin, (100 - 200) / 2 = -50. The old pixels
  // fill 50 to 149, and without a fill the border is 0.
  ASSERT_EQ(FieldImage(q, 0, 0, 200, 200, nullptr, &ox, &oy, 0x2 | 0x20), 1);
  EXPECT_EQ(ox, -50);
  EXPECT_EQ(oy, -50);
  EXPECT_EQ(q.Row(49)[49], 0);
  EXPECT_EQ(q.Row(50)[50], 9);
  EXPECT_EQ(q.Row(149)[149], 9);
  EXPECT_EQ(q.Row(150)[150], 0);

  PXMP empty;
  ASSERT_EQ(FieldImage(empty, 0, 0, 8, 4, nullptr, nullptr, nullptr, 0), 1);
  EXPECT_EQ(empty.model, FullTint);
  EXPECT_EQ(empty.raster[0], 0);
}

// Grey cannot hold the fill's colour, so the result moves to 24 bits. The picture stays at the top
// left, and bytes 9 to 11 of row 3 are pixel 3, outside it.
TEST(Scale, FieldImageWithAFill) {
  FILL_CORE fill;
  fill.kind = 1;
  fill.colour = 0x102030;
  fill.opacity = 255;
  fill.depth = 24;
  PXMP p;
  ASSERT_TRUE(p.Configure(2, 2, 8, 0, 0));
  std::memset(p.raster, 200, size_t(p.rasterSize));
  ASSERT_EQ(FieldImage(p, 0, 0, 4, 4, &fill, nullptr, nullptr, 0x1 | 0x10), 1);
  EXPECT_EQ(p.depth, 24);
  EXPECT_EQ(p.Row(0)[0], 200);
  EXPECT_EQ(p.Row(3)[9], 0x10);
  EXPECT_EQ(p.Row(3)[11], 0x30);

  PXMP empty;
  ASSERT_EQ(FieldImage(empty, 0, 0, 3, 3, &fill, nullptr, nullptr, 0), 1);
  EXPECT_EQ(empty.depth, 32);
  EXPECT_EQ(empty.Row(2)[9], 0x10);
}

TEST(Scale, RasterRgbIntoFullTintByAreaAverage) {
  PXMP src, dst;
  ASSERT_TRUE(src.Configure(2, 1, 24, 0, 0));
  const uint8_t px[6] = {0, 100, 200, 100, 200, 0};
  std::memcpy(src.raster, px, 6);
  ASSERT_TRUE(dst.Configure(1, 1, 32, 0, 0));
  ASSERT_EQ(ScaleRaster(src, 0, 0, 2, 1, dst, 0, 0, 1, 1, 0), 1);
  const uint8_t want[4] = {255, 50, 150, 100};
  EXPECT_EQ(std::memcmp(dst.raster, want, 4), 0);
  EXPECT_EQ(dst.opaque, 1);
}

TEST(Scale, RasterGreyIntoFullTintByAreaAverageIsOpaque) {
  // A grey picture drawn smoothly at another size: each shade stays an
  // opaque grey, white included, and a two-pixel edge averages.
  struct CASE {
    uint8_t left, right;
    int width, height;
    uint8_t at0, atLast;
  } cases[] = {{255, 255, 24, 10, 255, 255}, {0, 0, 3, 5, 0, 0}, {0, 200, 1, 1, 100, 100}, {40, 40, 7, 2, 40, 40}};
  for (const auto& c : cases) {
    PXMP src, dst;
    ASSERT_TRUE(src.Configure(2, 2, 8, 0, 0));
    ASSERT_EQ(src.model, Grayscale);
    for (int y = 0; y < 2; y++) src.Row(y)[0] = c.left, src.Row(y)[1] = c.right;
    ASSERT_TRUE(dst.Configure(c.width, c.height, 32, 0, 0));
    // A pixel left undrawn keeps 0x11 in its alpha and so fails the comparison with 255.
    std::memset(dst.raster, 0x11, size_t(dst.stride) * size_t(c.height));
    ASSERT_EQ(ScaleRaster(src, 0, 0, 2, 2, dst, 0, 0, c.width, c.height, 0), 1);
    const uint8_t* first = dst.Row(0);
    const uint8_t* last = dst.Row(c.height - 1) + 4 * (c.width - 1);
    const uint8_t want0[4] = {255, c.at0, c.at0, c.at0}, wantLast[4] = {255, c.atLast, c.atLast, c.atLast};
    EXPECT_EQ(std::memcmp(first, want0, 4), 0) << int(c.left) << " " << c.width;
    EXPECT_EQ(std::memcmp(last, wantLast, 4), 0) << int(c.right) << " " << c.width;
  }
}

}  // namespace

// A reduction shrinks the picture inside its own raster: the pixels are
// those of the plain loops on a copy of the source, and the fields those of
// a fresh raster (a state or mark of the old one does not carry over).
TEST(Scale, ImageReducesInItsOwnRaster) {
  std::mt19937 g(23);
  struct Case {
    int depth, w, h, nw, nh;
  } cases[] = {{32, 40, 30, 8, 6}, {32, 41, 29, 7, 6}, {32, 40, 30, 40, 7}, {32, 40, 30, 9, 30},
               {24, 33, 20, 10, 9}, {8, 50, 5, 3, 1},  {32, 300, 4, 1, 1}, {32, 17, 17, 16, 16}};
  for (const Case& c : cases) {
    PXMP p;
    ASSERT_TRUE(p.Configure(c.w, c.h, c.depth, 0, 0));
    for (int64_t i = 0; i < p.rasterSize; i++) p.raster[i] = uint8_t(g());
    // Values unlike those of a fresh raster, so the checks below can tell what is reset (state,
    // marks), kept (opaque) and scaled (completion).
    p.state = StateCopied;
    p.marks = 8;
    p.completion = c.h / 2;
    p.opaque = 1;
    // The copy and the old stride are taken now, because scaling overwrites the raster and changes
    // p.stride.
    const std::vector<uint8_t> source(p.raster, p.raster + p.rasterSize);
    const int bpp = c.depth / 8, stride = p.stride;
    ASSERT_EQ(ScaleImage(p, c.nw, c.nh, ScaleAsGiven), 1);
    ASSERT_EQ(p.width, c.nw);
    ASSERT_EQ(p.height, c.nh);
    EXPECT_EQ(p.rasterSize, int64_t(p.stride) * c.nh);
    EXPECT_EQ(p.state, 0);
    EXPECT_EQ(p.marks, 0);
    EXPECT_EQ(p.opaque, 1);
    // Rounded down: 14 of 29 rows onto a height of 6 give 6 x 14 / 29 = 2.
    EXPECT_EQ(p.completion, c.nh * (c.h / 2) / c.h);
    std::vector<uint8_t> want(size_t(p.stride) * c.nh);
    ScaleBlendPlain(source.data(), c.w, c.h, stride, want.data(), c.nw, c.nh, p.stride, bpp);
    for (int y = 0; y < c.nh; y++)
      ASSERT_EQ(std::memcmp(p.Row(y), want.data() + size_t(y) * p.stride, size_t(c.nw) * bpp), 0)
          << c.w << "x" << c.h << " to " << c.nw << "x" << c.nh << " row " << y;
  }
}

// A part scaled alone is the same part of the whole scaled picture: far
// enlarged, reduced, broken factors, parts at an edge and a single pixel.
TEST(Scale, PartsAreCutsOfTheWhole) {
  std::mt19937 g(31);
  struct Case {
    // The part is in pixels of the scaled picture, right and bottom exclusive: AREA(28, 16, 29,
    // 17) is the last pixel of 29 x 17.
    int sw, sh, dw, dh, bpp;
    AREA part;
  } cases[] = {{2, 32, 768, 12288, 4, AREA(0, 0, 768, 256)},  {2, 32, 768, 12288, 4, AREA(5, 6001, 700, 6150)},
               {40, 30, 7, 5, 3, AREA(2, 1, 6, 5)},           {13, 11, 29, 17, 1, AREA(28, 16, 29, 17)},
               {300, 4, 17, 9, 4, AREA(3, 0, 17, 9)},         {9, 9, 9, 9, 4, AREA(1, 2, 8, 7)},
               {5, 600, 3, 41, 1, AREA(0, 13, 3, 14)},        {15, 15, 20, 20, 4, AREA(7, 0, 19, 20)}};
  for (const Case& c : cases) {
    std::vector<uint8_t> src(size_t(c.sw) * c.sh * c.bpp);
    for (auto& v : src) v = uint8_t(g());
    const long stride = long(c.dw) * c.bpp;
    std::vector<uint8_t> blend(size_t(stride) * c.dh), draft(blend.size());
    ScaleBlendPlain(src.data(), c.sw, c.sh, long(c.sw) * c.bpp, blend.data(), c.dw, c.dh, stride, c.bpp);
    ScaleDraft(src.data(), c.sw, c.sh, long(c.sw) * c.bpp, draft.data(), c.dw, c.dh, stride, c.bpp);
    const int pw = c.part.right - c.part.left, ph = c.part.bottom - c.part.top;
    const long pstride = long(pw) * c.bpp + 3;  // a stride of its own
    std::vector<uint8_t> blendPart(size_t(pstride) * ph), draftPart(blendPart.size());
    // The full target size goes in beside the part because it sets the footprints; scaling to the
    // part's own size would shift them.
    ScaleBlendPart(src.data(), c.sw, c.sh, long(c.sw) * c.bpp, c.dw, c.dh, c.part, blendPart.data(), pstride, c.bpp);
    ScaleDraftPart(src.data(), c.sw, c.sh, long(c.sw) * c.bpp, c.dw, c.dh, c.part, draftPart.data(), pstride, c.bpp);
    for (int y = 0; y < ph; y++) {
      // Where the part's row begins in the whole picture: for 7 x 5 at 3 bytes and a part from (2,
      // 1), row 0 starts at 21 + 6 = 27 and is 12 bytes long.
      const size_t at = size_t(c.part.top + y) * stride + size_t(c.part.left) * c.bpp, n = size_t(pw) * c.bpp;
      ASSERT_EQ(std::memcmp(blendPart.data() + size_t(y) * pstride, blend.data() + at, n), 0)
          << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh << " row " << y;
      ASSERT_EQ(std::memcmp(draftPart.data() + size_t(y) * pstride, draft.data() + at, n), 0)
          << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh << " row " << y;
    }
  }
}

// ScaleImagePart gives the part of a scaled copy, pixels and description:
// colour, grey, palette (nearest pixels) and two-colour pictures, one part
// of rows not read yet, one of a raster the same size (whose marks stay).
TEST(Scale, ImagePartIsThePartOfAScaledCopy) {
  std::mt19937 g(37);
  struct Case {
    // made is the result wanted from ScaleImagePart. With 5 of 10 rows completed and a height of
    // 40, only rows below 20 exist, so a part starting at 20 has nothing to show. In the last case
    // 8 x 2 and 4 x 4 both hold 16 pixels, so the raster keeps its size while the shape changes.
    int depth, colours, w, h, nw, nh, completion;
    AREA part;
    bool made;
  } cases[] = {{32, 0, 2, 32, 768, 12288, 0, AREA(0, 0, 768, 256), true},
               {32, 0, 40, 30, 8, 6, 0, AREA(1, 1, 7, 6), true},
               {24, 0, 5, 7, 33, 21, 0, AREA(10, 3, 33, 21), true},
               {8, 0, 6, 6, 13, 13, 0, AREA(0, 0, 13, 13), true},
               {8, 16, 15, 15, 20, 20, 0, AREA(3, 5, 20, 19), true},
               {1, 2, 15, 15, 20, 20, 0, AREA(0, 0, 20, 20), true},
               {32, 0, 10, 10, 40, 40, 5, AREA(0, 10, 40, 40), true},
               {32, 0, 10, 10, 40, 40, 5, AREA(0, 20, 40, 40), false},
               {32, 0, 8, 2, 4, 4, 0, AREA(1, 1, 3, 3), true}};
  for (const Case& c : cases) {
    PXMP p;
    ASSERT_TRUE(p.Configure(c.w, c.h, c.depth, c.colours, 0));
    for (int64_t i = 0; i < p.rasterSize; i++) p.raster[i] = uint8_t(g());
    for (int64_t i = 0; p.palette && i < p.paletteSize / 4; i++) p.palette[i] = uint32_t(g());
    p.state = StateCopied;
    p.marks = 8;
    p.matte = 0x123456;
    p.completion = c.completion;
    p.opaque = 0;
    PXMP whole, part;
    // ScaleImage works in place, so it gets a replica; p must stay unscaled as the source of the
    // part.
    ASSERT_TRUE(whole.Replicate(p));
    ASSERT_EQ(ScaleImage(whole, c.nw, c.nh, 0), 1);
    ASSERT_EQ(ScaleImagePart(p, c.nw, c.nh, 0, c.part, part), int(c.made)) << c.w << "x" << c.h;
    if (!c.made) continue;
    // A completion of 0 sets no limit. Otherwise the part ends with the completed rows: rows 10 to
    // 40 with a completion of 20 leave 10, all of them filled, which is why the part's own
    // completion is 0.
    const int rows = whole.completion ? std::min(c.part.bottom, whole.completion) - c.part.top
                                      : c.part.bottom - c.part.top;
    ASSERT_EQ(part.width, c.part.right - c.part.left);
    ASSERT_EQ(part.height, rows);
    EXPECT_EQ(part.depth, whole.depth);
    EXPECT_EQ(part.model, whole.model);
    EXPECT_EQ(part.state, whole.state);
    EXPECT_EQ(part.marks, whole.marks);
    EXPECT_EQ(part.opaque, whole.opaque);
    EXPECT_EQ(part.matte, whole.matte);
    EXPECT_EQ(part.completion, 0);
    if (whole.palette) {
      EXPECT_EQ(std::memcmp(part.palette, whole.palette, size_t(whole.paletteSize)), 0);
    }
    // Taken from the scaled copy, as c.depth / 8 is 0 for the 1-bit case and would compare
    // nothing.
    const int bpp = whole.depth / 8;
    for (int y = 0; y < rows; y++)
      ASSERT_EQ(std::memcmp(part.Row(y), whole.Row(c.part.top + y) + long(c.part.left) * bpp,
                            size_t(part.width) * bpp),
                0)
          << c.w << "x" << c.h << " depth " << c.depth << " row " << y;
  }
}
