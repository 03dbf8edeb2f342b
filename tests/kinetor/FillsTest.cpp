/*
 * Checks how fills turn stops or bitmaps into colours and how those colours land on pixels.
 * Gradient tests fill a FILL_DSCR with stops, then have BuildRamp expand them into the 256-entry
 * table that Entry reads. Gradient and bitmap painting goes through Prepare, which takes the
 * matrix and colour transform, and then FillStripe, which paints one row of a Canvas that is read
 * back pixel by pixel. Prepare must follow the setting of kind, stops, bitmap and matrix, since it
 * works from them. The integer square root and descriptor equality are checked without a canvas.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Plotter.h"

namespace {

TINT Colour(int r, int g, int b, int a = 255) {
  TINT t;
  t.SetColor(r, g, b);
  t.alpha = uint8_t(a);
  return t;
}

// Table entries are packed values; assigning one to a TINT lets a test read single channels.
TINT Entry(const FILL_DSCR& f, int i) {
  TINT t;
  t = f.table[i];
  return t;
}

// Sets only the kind and the stops, in the order given and without sorting. The table is not ready
// until the caller runs BuildRamp or Prepare.
FILL_DSCR Gradient(uint8_t kind, std::initializer_list<std::pair<int, TINT>> stops) {
  FILL_DSCR f;
  f.kind = kind;
  for (auto& s : stops) {
    // stopCount is raised only in the next statement, so a ratio and its colour share one index.
    f.ratios[f.stopCount] = uint8_t(s.first);
    f.stops[f.stopCount++] = s.second;
  }
  return f;
}

// A cleared surface whose untouched pixels read as 0, so a test can tell painted from unpainted.
// At does no bounds check: x and y must lie within the configured size.
struct Canvas {
  PLTT p;
  Canvas(int w, int h) {
    // An ASSERT would return from the function, which a constructor does not allow, so a failed
    // Configure is reported and the test goes on.
    EXPECT_EQ(p.Configure(PAIR(w, h)), 1);
    p.SetBackground(-1, 0);
    p.ClearCanvas(p.LaySurface());
  }
  TINT At(int x, int y) { return reinterpret_cast<TINT*>(p.Row(y))[x]; }
};

TEST(Fills, RedToBlueRamp) {
  FILL_DSCR f = Gradient(FillLinear, {{0, Colour(255, 0, 0)}, {255, Colour(0, 0, 255)}});
  f.BuildRamp(TNLZ());
  EXPECT_EQ(Entry(f, 0).LayValue(), Colour(255, 0, 0).LayValue());
  EXPECT_EQ(Entry(f, 255).LayValue(), Colour(0, 0, 255).LayValue());
  // Entry 51 is 51/255, a fifth of the way: red is 255 * 4/5 = 204 and blue 255 / 5 = 51.
  EXPECT_EQ(Entry(f, 51).red, 204);
  EXPECT_EQ(Entry(f, 51).blue, 51);
  EXPECT_EQ(f.rampOpaque, 1);
  // Every entry lies within one step of the exact mix.
  for (int i = 0; i < 256; i++) EXPECT_NEAR(Entry(f, i).red, 255 - i, 1);
}

TEST(Fills, RampEdgeCases) {
  // Two stops share ratio 128: green ends there and the later one, blue, owns the entry.
  FILL_DSCR equal = Gradient(FillLinear, {{0, Colour(255, 0, 0)}, {128, Colour(0, 255, 0)},
                                          {128, Colour(0, 0, 255)}, {255, Colour(9, 9, 9)}});
  equal.BuildRamp(TNLZ());
  EXPECT_EQ(Entry(equal, 128).LayValue(), Colour(0, 0, 255).LayValue());

  FILL_DSCR late = Gradient(FillLinear, {{64, Colour(10, 20, 30)}, {200, Colour(200, 0, 0, 100)}});
  late.BuildRamp(TNLZ());
  // Entries outside the stops repeat the nearest one: 0 to 63 copy entry 64, and 201 to 255 copy
  // entry 200.
  for (int i = 0; i < 64; i++) EXPECT_EQ(late.table[i], late.table[64]);
  for (int i = 201; i < 256; i++) EXPECT_EQ(late.table[i], late.table[200]);
  // One stop with alpha 100 is enough to make the whole ramp count as not opaque.
  EXPECT_EQ(late.rampOpaque, 0);

  // A stop before the one ahead of it stands at that one's ratio: cyan at 50
  // shows at 80, where green ends, and runs to magenta at 100; yellow at 150
  // shows at 200, where the ramp to blue ends, and holds to the end.
  FILL_DSCR falling = Gradient(FillLinear, {{31, Colour(255, 0, 0)}, {80, Colour(0, 255, 0)},
                                            {50, Colour(0, 255, 255)}, {100, Colour(255, 0, 255)},
                                            {200, Colour(0, 0, 255)}, {150, Colour(255, 255, 0)}});
  falling.BuildRamp(TNLZ());
  EXPECT_EQ(Entry(falling, 0).LayValue(), Colour(255, 0, 0).LayValue());
  // Mixes round down. Entry 79 is 48/49 of the way from red at 31 to green at 80, 249.8, so 249;
  // entry 90 is halfway, 127.5, so 127; entry 199 keeps 1/100 of 255, 2.55, so 2.
  EXPECT_EQ(Entry(falling, 79).green, 249);
  EXPECT_EQ(Entry(falling, 80).LayValue(), Colour(0, 255, 255).LayValue());
  EXPECT_EQ(Entry(falling, 90).red, 127);
  EXPECT_EQ(Entry(falling, 100).LayValue(), Colour(255, 0, 255).LayValue());
  EXPECT_EQ(Entry(falling, 199).red, 2);
  for (int i : {200, 230, 255}) EXPECT_EQ(Entry(falling, i).LayValue(), Colour(255, 255, 0).LayValue()) << i;

  FILL_DSCR single = Gradient(FillRadial, {{90, Colour(1, 2, 3)}});
  single.BuildRamp(TNLZ());
  for (int i : {0, 90, 255}) EXPECT_EQ(Entry(single, i).LayValue(), Colour(1, 2, 3).LayValue());

  TNLZ half;
  // 128 halves alpha, 255 to 127, so stops that are opaque themselves still give a ramp that is
  // not.
  half.mulAlpha = 128;
  FILL_DSCR faded = Gradient(FillLinear, {{0, Colour(255, 0, 0)}, {255, Colour(0, 0, 255)}});
  faded.BuildRamp(half);
  EXPECT_EQ(faded.rampOpaque, 0);
  EXPECT_EQ(Entry(faded, 0).alpha, 127);
}

TEST(Fills, LinearGradientAcrossARow) {
  // The gradient square spans pixels 0 to 256 across: pixel p takes entry p.
  Canvas k(256, 2);
  FILL_DSCR f = Gradient(FillLinear, {{0, Colour(0, 0, 0)}, {255, Colour(255, 255, 255)}});
  // The gradient square is 32768 units wide; a quarter of that is 8192, or 256 pixels of 32 units.
  // The shift of 4096 is 128 pixels and moves its centre to the middle of the row.
  f.styleMatrix.scaleX = f.styleMatrix.scaleY = 0.25f;
  f.styleMatrix.translateX = 4096;
  f.Prepare(MTRX(), TNLZ());
  // Stripe ends are in 1/4096 pixel and the right one is inclusive, hence the - 1. Only row 1 is
  // painted, so row 0 must stay 0.
  k.p.FillStripe(0, 256 * 4096 - 1, 1, &f, 256);
  for (int x : {0, 1, 51, 128, 254, 255}) EXPECT_EQ(k.At(x, 1).LayValue(), f.table[x]) << x;
  EXPECT_EQ(k.At(10, 0).LayValue(), 0u);
}

TEST(Fills, RadialGradientDistances) {
  Canvas k(40, 40);
  FILL_DSCR f = Gradient(FillRadial, {{0, Colour(255, 0, 0)}, {255, Colour(0, 0, 255)}});
  // Gradient radius 16384 over 16 pixels, centre at pixel (20, 20).
  f.styleMatrix.scaleX = f.styleMatrix.scaleY = 16.0f * 32 / 16384;
  f.styleMatrix.translateX = f.styleMatrix.translateY = 20 * 32;
  f.Prepare(MTRX(), TNLZ());
  for (int y = 0; y < 40; y++) k.p.FillStripe(0, 40 * 4096 - 1, y, &f, 256);
  // Computes the entry independently in floating point. (25, 20) is 5 pixels out, entry 80; (39,
  // 20) is 19 out, 304, held at 255.
  auto entryAt = [&](int x, int y) {
    double d = std::hypot(x - 20.0, y - 20.0) * 16;  // entries per pixel: 256 / 16
    return d >= 255 ? 255 : int(std::lround(d));
  };
  for (auto pt : {PAIR(20, 20), PAIR(25, 20), PAIR(20, 9), PAIR(30, 31), PAIR(0, 0), PAIR(39, 20)}) {
    int expected = entryAt(pt.x, pt.y);
    int got = 255 - k.At(pt.x, pt.y).red;  // red falls as the entry rises
    EXPECT_NEAR(got, expected, 2) << pt.x << "," << pt.y;
  }
  // The corner is about 28 pixels out, beyond the radius of 16, so it must match the last entry
  // exactly.
  EXPECT_EQ(k.At(0, 0).LayValue(), f.table[255]);
}

TEST(Fills, IntegerSquareRootRoundsToNearest) {
  // No whole number has a root ending in exactly .5, so ties cannot occur: 6 gives 2 and 7 gives
  // 3. The range passes 65536, so results above 255 are covered too.
  for (unsigned v = 0; v < 70000; v++) EXPECT_EQ(IntegerSquareRoot(v), unsigned(std::lround(std::sqrt(double(v))))) << v;
}

struct BitmapCase {
  uint8_t kind;
  int column;  // texel column sampled by the pixel left of the bitmap
};

TEST(Fills, BitmapSamplingOutsideTheImage) {
  // A 4x1 bitmap placed at pixel 1: pixel 0 samples column -1.
  PXMP bitmap;
  ASSERT_EQ(bitmap.Configure(4, 1, 32, 0, 0), 1);
  // Red is 10 * (column + 1), so a painted pixel tells which column it came from.
  for (int i = 0; i < 4; i++) reinterpret_cast<TINT*>(bitmap.Row(0))[i] = Colour(10 * (i + 1), 0, 0);
  bitmap.SetOpaque(1);
  // Column -1 wraps to column 3 when tiled, red 40, and is held at column 0 when clipped, red 10.
  for (BitmapCase c : {BitmapCase{FillTiled, 3}, BitmapCase{FillClipped, 0}}) {
    Canvas k(8, 1);
    FILL_DSCR f;
    f.kind = c.kind;
    f.bitmap = &bitmap;
    f.styleMatrix.scaleX = f.styleMatrix.scaleY = 32;  // one texel per pixel at 1/32 units
    f.styleMatrix.translateX = 32;
    f.Prepare(MTRX(), TNLZ());
    k.p.FillStripe(0, 8 * 4096 - 1, 0, &f, 256);
    EXPECT_EQ(k.At(0, 0).red, 10 * (c.column + 1)) << int(c.kind);
    EXPECT_EQ(k.At(1, 0).red, 10);
    EXPECT_EQ(k.At(4, 0).red, 40);
  }
}

TEST(Fills, OpaqueBitmapUnderAlphaMap) {
  // Texel alphas are ignored for an opaque bitmap; the map's entry 255 rules.
  PXMP bitmap;
  ASSERT_EQ(bitmap.Configure(2, 1, 32, 0, 0), 1);
  reinterpret_cast<TINT*>(bitmap.Row(0))[0] = Colour(200, 200, 200, 255);
  // An alpha of 3 would show at once in pixels 1 and 3 if texel alpha were used.
  reinterpret_cast<TINT*>(bitmap.Row(0))[1] = Colour(200, 200, 200, 3);
  bitmap.SetOpaque(1);
  TNLZ t;
  t.mulAlpha = 128;  // 255 -> 127
  for (int coverage : {256, 128}) {
    Canvas k(4, 1);
    FILL_DSCR f;
    f.kind = FillTiled;
    f.bitmap = &bitmap;
    f.styleMatrix.scaleX = f.styleMatrix.scaleY = 32;
    f.Prepare(MTRX(), t);
    EXPECT_EQ(f.tableFlag, 1);
    k.p.FillStripe(0, 4 * 4096 - 1, 0, &f, coverage);
    // Full coverage is 256, one more than a byte holds, so it is clamped before scaling the mapped
    // alpha of 127.
    int alpha = ByteScale(127, ByteClamp(coverage));
    for (int x = 0; x < 4; x++) EXPECT_EQ(k.At(x, 0).alpha, alpha) << x;
  }
}

TEST(Fills, UnpaintedKinds) {
  for (uint8_t kind : {uint8_t(FillFocal), uint8_t(FillAlias), uint8_t(0x7F)}) {
    Canvas k(4, 1);
    FILL_DSCR f;
    f.kind = kind;
    // White in the table would show up on the cleared canvas if one of these kinds painted from
    // it.
    f.table[0] = Colour(255, 255, 255).LayValue();
    k.p.FillStripe(0, 4 * 4096 - 1, 0, &f, 256);
    for (int x = 0; x < 4; x++) EXPECT_EQ(k.At(x, 0).LayValue(), 0u);
  }
  // A bitmap style without a bitmap paints nothing either.
  Canvas k(4, 1);
  FILL_DSCR f;
  f.kind = FillClipped;
  f.Prepare(MTRX(), TNLZ());
  k.p.FillStripe(0, 4 * 4096 - 1, 0, &f, 256);
  EXPECT_EQ(k.At(1, 0).LayValue(), 0u);
}

TEST(Fills, EqualityIgnoresTheMatrix) {
  FILL_DSCR a = Gradient(FillLinear, {{0, Colour(1, 2, 3)}, {255, Colour(4, 5, 6)}});
  FILL_DSCR b = Gradient(FillLinear, {{0, Colour(1, 2, 3)}, {255, Colour(4, 5, 6)}});
  b.styleMatrix.translateX = 99;
  EXPECT_EQ(a.Equals(b), 1);
  // One channel of one stop is enough to make the descriptors differ.
  b.stops[1].blue = 7;
  EXPECT_EQ(a.Equals(b), 0);
}

}  // namespace
