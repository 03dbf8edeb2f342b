/*
 * Checks MergeRaster, which combines a rectangle of a source pixmap with a destination under a mix
 * mode and an opacity. Small tests build one or a few pixels with Full or MergeOne and compare
 * them with hand-worked results; others cover source formats, clipping and partly loaded sources.
 * The last two tests recompute Over from the byte tables for large pixmaps and demand equal bytes
 * from each kernel level. MergeRaster may convert the destination, and in some modes the source,
 * in place, so a test that needs the old pixels must keep a copy.
 */
#include "imaging/Merge.h"

#include "imaging/Lookup.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Passed as width and height, this asks for the full extent instead of a count of pixels.
constexpr int Whole = int(0x80000000u);

// The channels are ints so that failures print as numbers and a wanted value above 255 shows up
// instead of wrapping.
struct Px {
  int a, r, g, b;
  bool operator==(const Px& o) const { return a == o.a && r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const Px& p) {
  return os << "(" << p.a << "," << p.r << "," << p.g << "," << p.b << ")";
}

PXMP Full(int w, int h, Px c) {
  PXMP p;
  p.Configure(w, h, 32, 0, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* q = p.Row(y) + 4 * x;
      q[0] = uint8_t(c.a), q[1] = uint8_t(c.r), q[2] = uint8_t(c.g), q[3] = uint8_t(c.b);
    }
  // MergeRaster may take a shortcut on this flag, so it has to follow the alpha just written.
  p.opaque = c.a == 255;
  return p;
}

Px At(const PXMP& p, int x, int y = 0) {
  const uint8_t* q = p.Row(y) + 4 * x;
  return {q[0], q[1], q[2], q[3]};
}

Px Grey(int a, int v) { return {a, v, v, v}; }

// One FullTint source pixel merged onto one destination pixel.
Px MergeOne(unsigned mode, Px src, Px dst, unsigned opacity = 255) {
  PXMP s = Full(1, 1, src), d = Full(1, 1, dst);
  s.opaque = 0;  // keep the pixel formulas (an opaque source is copied)
  d.opaque = 0;
  // EXPECT is used because ASSERT works only in functions that return void.
  EXPECT_EQ(MergeRaster(s, 0, 0, d, 0, 0, 1, 1, mode, opacity, 0), 1);
  return At(d, 0);
}

// Over limited to some kernels for a scope.
struct KERNELS {
  // The limit is global state, so it must be lifted again before another test runs.
  explicit KERNELS(int level) { LimitMergeKernels(level); }
  // This restores the full set, not the previous level, so an inner KERNELS would also end the
  // limit of an outer one.
  ~KERNELS() { LimitMergeKernels(MergeKernelsAll); }
};

}  // namespace

TEST(Merge, WorkedValues) {
  // Second case traced: source alpha 128 over alpha 128 leaves the destination 128 * 127 / 255 =
  // 64, so the result alpha is 192. The source's weight is 128 * 255 / 192 = 170, and white over
  // black at that weight gives 170.
  struct Case {
    unsigned mode;
    // MixConverge, MixDiverge and MixSupplement are bitwise and, exclusive or, and or: 0xF0 with
    // 0x3C gives 0x30, 0xCC and 0xFC. Where MixOutside or MixErase brings alpha down to 0, the
    // destination's colour bytes still stay.
    Px src, dst, want;
  } cases[] = {
      {MixOver, Grey(128, 255), Grey(255, 0), Grey(255, 128)},
      {MixOver, Grey(128, 255), Grey(128, 0), Grey(192, 170)},
      {MixUnder, Grey(255, 255), Grey(128, 0), Grey(255, 127)},
      {MixOutside, Grey(255, 255), Grey(255, 40), Grey(0, 40)},
      {MixOutside, Grey(255, 255), Grey(0, 40), Grey(255, 255)},
      {MixIntersect, Grey(255, 255), Grey(100, 0), Grey(200, 127)},
      {MixIntersect, Grey(255, 255), Grey(200, 0), Grey(255, 200)},
      {MixAdd, Grey(100, 200), Grey(100, 100), Grey(200, 150)},
      {MixDivide, Grey(128, 64), Grey(255, 200), Grey(255, 100)},
      {MixReveal, Grey(100, 9), Grey(200, 50), Grey(255, 50)},
      {MixClip, Grey(128, 9), Grey(200, 50), Grey(100, 50)},
      {MixErase, Grey(255, 9), Grey(200, 50), Grey(0, 50)},
      {MixReplace, Grey(100, 9), Grey(200, 50), Grey(100, 9)},
      {MixConverge, {255, 0xF0, 0x0F, 0xFF}, {255, 0x3C, 0x3C, 0x00}, {255, 0x30, 0x0C, 0x00}},
      {MixDiverge, {255, 0xF0, 0x0F, 0xFF}, {255, 0x3C, 0x3C, 0x00}, {255, 0xCC, 0x33, 0xFF}},
      {MixSupplement, {255, 0xF0, 0x0F, 0xFF}, {255, 0x3C, 0x3C, 0x00}, {255, 0xFC, 0x3F, 0xFF}},
      {MixOver, Grey(0, 255), Grey(77, 33), Grey(77, 33)},
      {MixOver, {90, 1, 2, 3}, Grey(0, 200), {90, 1, 2, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(MergeOne(c.mode, c.src, c.dst), c.want) << "mode " << c.mode;
}

TEST(Merge, OpacityZero) {
  for (unsigned mode : {MixOver, MixUnder, MixInside, MixOutside, MixAdd, MixConverge})
    EXPECT_EQ(MergeOne(mode, Grey(255, 10), Grey(128, 200), 0), Grey(128, 200)) << mode;
  // These two scale the destination by the source's alpha, so opacity 0 empties it instead of
  // leaving it alone.
  for (unsigned mode : {MixIntersect, MixClip}) EXPECT_EQ(MergeOne(mode, Grey(255, 10), Grey(128, 200), 0).a, 0);
  // Replace writes the source's colour even when the alpha it writes is 0.
  EXPECT_EQ(MergeOne(MixReplace, Grey(255, 10), Grey(128, 200), 0), Grey(0, 10));
  // A grey source at opacity 0 still combines bit by bit; the alpha stays.
  PXMP s, d = Full(1, 1, {200, 0x3C, 0x3C, 0x3C});
  s.Configure(1, 1, 8, 0, 0);
  s.Row(0)[0] = 0xF0;
  ASSERT_EQ(MergeRaster(s, 0, 0, d, 0, 0, 1, 1, MixDiverge, 0, 0), 1);
  EXPECT_EQ(At(d, 0), (Px{200, 0xCC, 0xCC, 0xCC}));
}

TEST(Merge, OpaqueCopyAndFlags) {
  PXMP s;
  s.Configure(2, 2, 24, 0, 0);
  // The bytes of a row are 1, 11, 21, 31, 41, 51, so its second pixel is (31, 41, 51).
  for (int i = 0; i < 6; i++) s.Row(0)[i] = s.Row(1)[i] = uint8_t(10 * i + 1);
  PXMP d;
  d.Configure(2, 2, 8, 0, 0);
  std::memset(d.raster, 0, size_t(d.rasterSize));
  ASSERT_EQ(MergeRaster(s, 0, 0, d, 0, 0, Whole, Whole, MixOver, 255, 0), 1);
  EXPECT_EQ(d.model, FullTint);
  EXPECT_EQ(At(d, 1, 1), (Px{255, 31, 41, 51}));
  EXPECT_EQ(d.opaque, 1);
  EXPECT_TRUE(d.state & 8);
}

TEST(Merge, ModeAboveFifteenChangesNoPixel) {
  PXMP s = Full(2, 2, Grey(255, 9)), d;
  d.Configure(2, 2, 24, 0, 0);
  std::memset(d.raster, 77, size_t(d.rasterSize));
  // Cleared first, so that bit 8 found afterwards can only come from the merge.
  d.state = 0;
  ASSERT_EQ(MergeRaster(s, 0, 0, d, 0, 0, 2, 2, 16, 255, 0), 1);
  EXPECT_EQ(d.model, FullTint);
  EXPECT_TRUE(d.state & 8);
  EXPECT_EQ(At(d, 1, 1), Grey(255, 77));
}

TEST(Merge, Indexed1OverStartsAtItsBit) {
  PXMP s;
  ASSERT_TRUE(s.Configure(8, 1, 1, 2, 0));
  s.palette[0] = 0u;
  s.palette[0].SetColor(0, 0, 0);
  s.palette[1].SetColor(255, 255, 255);
  // The highest bit is the leftmost pixel: 0x80 >> 3 = 0x10.
  s.Row(0)[0] = 0x10;  // only pixel 3 is set
  s.opaque = 1;
  PXMP d = Full(2, 1, Grey(255, 100));
  // Reading starts at source pixel 3, in the middle of a byte. The first target pixel therefore
  // gets the set bit (white) and the second gets pixel 4 (black).
  ASSERT_EQ(MergeRaster(s, 3, 0, d, 0, 0, 2, 1, MixOver, 255, 0), 1);
  EXPECT_EQ(s.depth, 1);  // Over reads it as it is
  EXPECT_EQ(At(d, 0), Grey(255, 255));
  EXPECT_EQ(At(d, 1), Grey(255, 0));
  PXMP d2 = Full(1, 1, Grey(255, 100));
  // The conversion is made in the source pixmap itself, so the caller finds it changed after the
  // call.
  ASSERT_EQ(MergeRaster(s, 3, 0, d2, 0, 0, 1, 1, MixAdd, 255, 0), 1);
  EXPECT_EQ(s.depth, 8);  // other modes convert a low-depth source
}

TEST(Merge, IndexPastTheColourCountReadsNothingOutside) {
  PXMP s;
  ASSERT_TRUE(s.Configure(2, 1, 8, 2, 0));
  s.palette[0].SetColor(1, 2, 3);
  s.palette[1].SetColor(4, 5, 6);
  s.Row(0)[0] = 1;
  s.Row(0)[1] = 250;
  PXMP d = Full(2, 1, Grey(255, 100));
  ASSERT_EQ(MergeRaster(s, 0, 0, d, 0, 0, 2, 1, MixOver, 128, 0), 1);
  EXPECT_EQ(At(d, 1), Grey(255, 100));  // no colour: transparent
}

TEST(Merge, RowsPastTheCompletionAreNeverRead) {
  PXMP s = Full(3, 20, Grey(255, 50));
  // Only rows 0 to 9 count as loaded. Starting at source row 4, they fill target rows 0 to 5, and
  // row 6 keeps its 200.
  s.completion = 10;
  PXMP d = Full(3, 20, Grey(255, 200));
  ASSERT_EQ(MergeRaster(s, 0, 4, d, 0, 0, Whole, Whole, MixOver, 255, 0), 1);
  EXPECT_EQ(At(d, 0, 5), Grey(255, 50));
  EXPECT_EQ(At(d, 0, 6), Grey(255, 200));
  // Now the start row lies past the loaded ones: nothing is drawn, but the call still returns 1.
  s.completion = 3;
  PXMP d2 = Full(3, 3, Grey(255, 200));
  ASSERT_EQ(MergeRaster(s, 0, 4, d2, 0, 0, Whole, Whole, MixOver, 255, 0), 1);
  EXPECT_EQ(At(d2, 0, 0), Grey(255, 200));
}

TEST(Merge, ClippingAndSources) {
  PXMP s = Full(4, 4, Grey(255, 9));
  PXMP d = Full(4, 4, Grey(255, 200));
  // A negative source x shifts the picture right: target column 2 shows source column 0, and
  // columns 0 and 1 have no source.
  ASSERT_EQ(MergeRaster(s, -2, 0, d, 0, 0, 4, 4, MixOver, 255, 0), 1);
  EXPECT_EQ(At(d, 1, 0), Grey(255, 200));
  EXPECT_EQ(At(d, 2, 0), Grey(255, 9));
  PXMP invalid;
  EXPECT_EQ(MergeRaster(invalid, 0, 0, d, 0, 0, 1, 1, MixOver, 255, 0), 0);
  // An alpha mask paints its matte colour.
  PXMP m;
  ASSERT_TRUE(m.Configure(1, 1, 8, 0, 1));
  m.matte = 0xFF0000;
  m.Row(0)[0] = 255;
  PXMP d3 = Full(1, 1, Grey(0, 0));
  ASSERT_EQ(MergeRaster(m, 0, 0, d3, 0, 0, 1, 1, MixOver, 255, 0), 1);
  EXPECT_EQ(At(d3, 0), (Px{255, 255, 0, 0}));
}

TEST(Merge, LightKeepingOver) {
  PXMP s = Full(1, 1, Grey(128, 0)), d = Full(1, 1, Grey(255, 200));
  s.opaque = 0;
  // Bit 32 of the source's state selects the light-keeping variant; without it, the same pixels
  // give 200 * 127 / 255 = 100.
  s.state = 32;
  ASSERT_EQ(MergeRaster(s, 0, 0, d, 0, 0, 1, 1, MixOver, 255, 0), 1);
  // plain Over gives 100; the destination's weight keeps more of its light
  Px plain = MergeOne(MixOver, Grey(128, 0), Grey(255, 200));
  EXPECT_EQ(plain, Grey(255, 100));
  EXPECT_GT(At(d, 0).r, 100);
}

TEST(Merge, OverOfVariedPixelsMatchesTheTableFormula) {
  // Every alpha pair with a few colours, against the formula on the byte tables.
  PXMP s, d;
  ASSERT_TRUE(s.Configure(256, 256, 32, 0, 0));
  ASSERT_TRUE(d.Configure(256, 256, 32, 0, 0));
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      uint8_t* p = s.Row(y) + 4 * x;
      uint8_t* q = d.Row(y) + 4 * x;
      // Source alpha follows x and target alpha follows y, so 256 x 256 pixels hold each pair of
      // alphas once.
      p[0] = uint8_t(x), p[1] = uint8_t(y * 3), p[2] = uint8_t(x ^ y), p[3] = 255;
      q[0] = uint8_t(y), q[1] = uint8_t(x * 5), q[2] = 0, q[3] = uint8_t(x + y);
    }
  s.opaque = d.opaque = 0;
  for (int kernels : {MergeKernelsAll, MergeKernelsAvx2, MergeKernelsPlain}) {
    for (unsigned opacity : {255u, 77u}) {
      // The merge overwrites its target, while d must keep the original pixels for the formula
      // below.
      PXMP target(d);
      KERNELS limit(kernels);
      ASSERT_EQ(MergeRaster(s, 0, 0, target, 0, 0, 256, 256, MixOver, opacity, 0), 1);
      for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
          const uint8_t* p = s.Row(y) + 4 * x;
          const uint8_t* q = d.Row(y) + 4 * x;
          // Opacity scales the source's alpha first. If that gives 0, the target pixel must stay
          // untouched, colour included.
          unsigned as = ByteScaleLut[p[0]][opacity], ad = q[0];
          Px want = {q[0], q[1], q[2], q[3]};
          if (as) {
            // t is what the target's alpha keeps beneath the source, ao the result alpha and w the
            // source's share of the colour. With as = 77 and ad = 200: t = 200 * 178 / 255 = 140,
            // ao = 217, w = 77 * 255 / 217 = 90.
            unsigned t = ByteScaleLut[ad][255 - as], ao = as + t, w = ByteRestoreLut[as][ao];
            // With t at 0 nothing of the target shows through, so the source's colour is taken as
            // it is.
            auto mix = [&](int k) { return t ? ByteScaleLut[q[k]][255 - w] + ByteScaleLut[p[k]][w] : p[k]; };
            want = {int(ao), int(mix(1)), int(mix(2)), int(mix(3))};
          }
          ASSERT_EQ(At(target, x, y), want) << x << "," << y << " opacity " << opacity << " kernels " << kernels;
        }
    }
  }
}

// Rows built of runs (transparent, opaque and varied source; opaque and
// varied target) at every offset, so that the steps of eight and sixteen
// pixels meet whole runs, broken runs and tails: each pixel against the
// table formula, with each processor-specific kernel and without.
TEST(Merge, OverOfRunsMatchesTheTableFormula) {
  // The width is no multiple of eight. Offsets 0, 3 and 5 leave 203, 200 and 198 pixels, so steps
  // of eight end with tails of 3, 0 and 6.
  constexpr int W = 203, H = 24;
  PXMP s, d;
  ASSERT_TRUE(s.Configure(W, H, 32, 0, 0));
  ASSERT_TRUE(d.Configure(W, H, 32, 0, 0));
  unsigned seed = 1;
  // A fixed seed repeats the same pixels in each run. The upper bits are used because the low bits
  // of such a generator repeat after short cycles.
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int y = 0; y < H; y++) {
    int x = 0;
    while (x < W) {
      // Runs of 1 to 20 pixels fall both short of and beyond a step of eight or sixteen. Kinds 2
      // and 3 both mean varied alpha, which makes it as frequent as the two uniform kinds
      // together.
      const int run = 1 + int(next() % 20), kind = int(next() % 4), target = int(next() % 2);
      for (int i = 0; i < run && x < W; i++, x++) {
        uint8_t* p = s.Row(y) + 4 * x;
        uint8_t* q = d.Row(y) + 4 * x;
        p[0] = uint8_t(kind == 0 ? 0 : kind == 1 ? 255 : next());
        q[0] = uint8_t(target ? 255 : next());
        for (int k = 1; k < 4; k++) p[k] = uint8_t(next()), q[k] = uint8_t(next());
      }
    }
  }
  // Both flags are off so that the pixel formula is used, not a plain copy.
  s.opaque = d.opaque = 0;
  for (int kernels : {MergeKernelsAll, MergeKernelsAvx2, MergeKernelsPlain}) {
    for (unsigned opacity : {255u, 200u}) {
      for (int offset : {0, 3, 5}) {
        PXMP target(d);
        KERNELS limit(kernels);
        // Narrowed by the offset so that the rectangle ends at the source's last column and is not
        // clipped.
        const int w = W - offset;
        ASSERT_EQ(MergeRaster(s, offset, 0, target, 0, 0, w, H, MixOver, opacity, 0), 1);
        for (int y = 0; y < H; y++)
          for (int x = 0; x < w; x++) {
            // The source is read at x + offset but the target at x, just as the merge was placed.
            const uint8_t* p = s.Row(y) + 4 * (x + offset);
            const uint8_t* q = d.Row(y) + 4 * x;
            unsigned as = ByteScaleLut[p[0]][opacity], ad = q[0];
            Px want = {q[0], q[1], q[2], q[3]};
            if (as) {
              unsigned t = ByteScaleLut[ad][255 - as], ao = as + t, wt = ByteRestoreLut[as][ao];
              auto mix = [&](int k) { return t ? ByteScaleLut[q[k]][255 - wt] + ByteScaleLut[p[k]][wt] : p[k]; };
              want = {int(ao), int(mix(1)), int(mix(2)), int(mix(3))};
            }
            ASSERT_EQ(At(target, x, y), want) << x << "," << y << " offset " << offset << " opacity " << opacity
                                           << " kernels " << kernels;
          }
      }
    }
  }
}
