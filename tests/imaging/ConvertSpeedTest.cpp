// The row-wise converters against a plain per-pixel reference, on random
// pictures of odd sizes (so every word loop has a tail and rows have padding).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "imaging/Alpha.h"
#include "imaging/Convert.h"
#include "imaging/Lookup.h"

namespace {

// The leftmost pixel sits in the highest bits. At depth 1, x = 10 is bit 5 of byte 1; at depth 4
// an even x is the high nibble.
unsigned Index(const PXMP& p, int x, int y) {
  const uint8_t* row = p.Row(y);
  switch (p.depth) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
    default: return row[x];
  }
}

// A pixel as one number: the index or byte for 1 to 8 bits, R | G << 8 |
// B << 16 for RgbColor, alpha | R << 8 | G << 16 | B << 24 for FullTint.
uint32_t Pixel(const PXMP& p, int x, int y) {
  // Below 8 bits the step is 0 and q is not used; Index finds the pixel itself.
  const uint8_t* q = p.Row(y) + x * (p.depth / 8);
  if (p.depth == 24) return q[0] | q[1] << 8 | q[2] << 16;
  // The cast comes before the shift because a byte promotes to int, where a shift by 24 would
  // reach the sign bit.
  if (p.depth == 32) return q[0] | q[1] << 8 | q[2] << 16 | uint32_t(q[3]) << 24;
  return Index(p, x, y);
}

// Rgb and Full pack their arguments in the order Pixel reads them, so that expected and actual
// numbers compare directly.
uint32_t Rgb(unsigned r, unsigned g, unsigned b) { return r | g << 8 | b << 16; }
uint32_t Full(unsigned a, unsigned r, unsigned g, unsigned b) { return a | r << 8 | g << 16 | b << 24; }
// The weights add up to 256, so the shift by 8 keeps a grey as it is: 255 in all three gives 255.
unsigned Lum(unsigned r, unsigned g, unsigned b) { return (77 * r + 150 * g + 29 * b) >> 8; }
// The matte has red at shift 16 and blue at 0, the reverse of the order Pixel uses for 24 bits.
unsigned Channel(uint32_t matte, int shift) { return (matte >> shift) & 255; }
// Ink c at coverage a over white. The two shares are scaled one by one and then added, and the
// converters must match that rounding exactly.
unsigned InkOver(unsigned c, unsigned a) { return ByteScale(255, 255 - a) + ByteScale(c, a); }

// One conversion: how the source is configured and marked, the model asked for, and the rule for a
// result pixel. The rule is a plain function pointer, so the lambdas capture nothing and see just
// the source and the position.
struct Case {
  const char* name;
  int depth, colours;
  unsigned flags;
  uint8_t opaque;
  unsigned target;
  // Expected pixel of the result from the source (flattened first for FullTint).
  uint32_t (*expect)(const PXMP& src, int x, int y);
};

// The palette value with alpha in the low byte, so a shift by 8 leaves the number Pixel gives for
// 24 bits. Random bytes in the 200-colour cases also hit 200 to 255, which have no entry and must
// convert to 0.
uint32_t Entry(const PXMP& s, int x, int y) {
  unsigned i = Index(s, x, y);
  return i < unsigned(s.colours) ? s.palette[i].LayValue() : 0;
}

// Eight bits with no colours is a grey picture, or a mask when flag 1 is set.
const Case kCases[] = {
    {"RgbToFull", 24, 0, 0, 1, FullTint,
     [](const PXMP& s, int x, int y) {
       uint32_t v = Pixel(s, x, y);
       return Full(255, v & 255, (v >> 8) & 255, v >> 16);
     }},
    {"FullToRgb", 32, 0, 0, 1, RgbColor,
     [](const PXMP& s, int x, int y) { return Pixel(s, x, y) >> 8; }},
    {"FullToRgbFlattened", 32, 0, 0, 0, RgbColor,
     [](const PXMP& s, int x, int y) { return Pixel(s, x, y) >> 8; }},
    {"FullToGrey", 32, 0, 0, 1, Grayscale,
     [](const PXMP& s, int x, int y) {
       // The low byte is alpha, so red starts at bit 8 here and at bit 0 in the 24-bit cases.
       uint32_t v = Pixel(s, x, y);
       return uint32_t(Lum((v >> 8) & 255, (v >> 16) & 255, v >> 24));
     }},
    {"RgbToGrey", 24, 0, 0, 1, Grayscale,
     [](const PXMP& s, int x, int y) {
       uint32_t v = Pixel(s, x, y);
       return uint32_t(Lum(v & 255, (v >> 8) & 255, v >> 16));
     }},
    {"GreyToRgb", 8, 0, 0, 1, RgbColor,
     [](const PXMP& s, int x, int y) { return Pixel(s, x, y) * 0x010101u; }},
    {"GreyToFull", 8, 0, 0, 1, FullTint,
     [](const PXMP& s, int x, int y) { return 0xFFu | Pixel(s, x, y) * 0x01010100u; }},
    {"Indexed8ToRgb", 8, 200, 0, 1, RgbColor, [](const PXMP& s, int x, int y) { return Entry(s, x, y) >> 8; }},
    {"Indexed8ToFull", 8, 200, 0, 0, FullTint, [](const PXMP& s, int x, int y) { return Entry(s, x, y); }},
    {"Indexed8ToGrey", 8, 256, 0, 1, Grayscale,
     [](const PXMP& s, int x, int y) {
       uint32_t v = Entry(s, x, y);
       return uint32_t(Lum((v >> 8) & 255, (v >> 16) & 255, v >> 24));
     }},
    {"Indexed4ToFull", 4, 16, 0, 1, FullTint, [](const PXMP& s, int x, int y) { return Entry(s, x, y); }},
    {"Indexed1ToRgb", 1, 2, 0, 1, RgbColor, [](const PXMP& s, int x, int y) { return Entry(s, x, y) >> 8; }},
    {"Indexed1ToIndexed4", 1, 2, 0, 1, Indexed4, [](const PXMP& s, int x, int y) { return Index(s, x, y); }},
    {"Indexed4ToIndexed8", 4, 16, 0, 1, Indexed8, [](const PXMP& s, int x, int y) { return Index(s, x, y); }},
    {"Indexed1ToMask", 1, 2, 0, 1, Alphacity,
     [](const PXMP& s, int x, int y) { return Index(s, x, y) ? 255u : 0u; }},
    {"MaskToRgb", 8, 0, 1, 0, RgbColor,
     [](const PXMP& s, int x, int y) {
       unsigned a = Pixel(s, x, y);
       return Rgb(InkOver(Channel(s.matte, 16), a), InkOver(Channel(s.matte, 8), a), InkOver(Channel(s.matte, 0), a));
     }},
    {"MaskToFull", 8, 0, 1, 0, FullTint,
     [](const PXMP& s, int x, int y) {
       return Full(Pixel(s, x, y), Channel(s.matte, 16), Channel(s.matte, 8), Channel(s.matte, 0));
     }},
};

// Fields of the result that the per-pixel conversion gave before.
struct After {
  unsigned model;
  uint8_t opaque, state;
  uint32_t matte;
};

TEST(ConvertSpeed, RowKernelsMatchPerPixelReference) {
  const int sizes[][2] = {{1, 1}, {2, 3}, {3, 2}, {4, 1}, {5, 7}, {7, 5}, {13, 3}, {17, 4}, {31, 2}, {101, 9}};
  // A fixed seed gives the same pictures on each run, so a failure can be repeated.
  std::mt19937 random(2024);
  for (const Case& c : kCases) {
    for (const auto& size : sizes) {
      SCOPED_TRACE(testing::Message() << c.name << " " << size[0] << "x" << size[1]);
      PXMP p;
      ASSERT_TRUE(p.Configure(size[0], size[1], c.depth, c.colours, c.flags));
      // The padding gets random bytes too, so zeros found there later were written by the
      // converter.
      for (int64_t i = 0; i < p.rasterSize; i++) p.raster[i] = uint8_t(random());
      for (int i = 0; p.palette && i < p.colours; i++) p.palette[i] = unsigned(random());
      p.matte = random() & 0xFFFFFF;
      p.opaque = c.opaque;
      // Set to something other than StateColour, so that the check of the state below can tell
      // that the converter changed it.
      p.state = StatePattern;

      PXMP source(p);  // the reference reads the source as the converter sees it
      // ConvertModel works in place and first blends a 32-bit picture not marked opaque onto its
      // matte. The copy gets the same blending, so the expected pixel merely drops the alpha.
      if (source.model == FullTint && !source.opaque) SaturateAlpha(source, int(source.matte), 0);
      ASSERT_EQ(p.ConvertModel(c.target), 1);
      ASSERT_EQ(p.model, c.target);
      ASSERT_EQ(p.width, size[0]);
      ASSERT_EQ(p.height, size[1]);
      for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) ASSERT_EQ(Pixel(p, x, y), c.expect(source, x, y)) << x << "," << y;
      // Padding after the pixels is zero.
      const long used = (long(p.width) * p.depth + 7) >> 3;
      for (int y = 0; y < p.height; y++)
        for (long i = used; i < p.stride; i++) ASSERT_EQ(p.Row(y)[i], 0) << "padding " << i << " of row " << y;
      if (c.target == FullTint && (c.depth == 24 || (c.depth == 8 && !c.colours && !c.flags))) {
        EXPECT_EQ(p.state, StateColour);  // as if filled with 255 first
        EXPECT_EQ(p.opaque, 1);
      }
      if (c.depth <= 8 && c.colours && c.target == FullTint) {
        // Here alpha comes from the palette, so the source's own mark must carry over, be it 0 or
        // 1.
        EXPECT_EQ(p.opaque, c.opaque);
      }
      if (c.flags & 1) {
        // The ink has moved from the matte into the pixels, so the matte goes back to white.
        EXPECT_EQ(p.matte, 0xFFFFFFu);
      }
    }
  }
}

// A big picture through every word loop, both ways: RgbColor to FullTint and
// back gives the same bytes.
TEST(ConvertSpeed, RgbRoundTripIsExact) {
  PXMP p;
  ASSERT_TRUE(p.Configure(1023, 37, 24, 0, 0));
  std::mt19937 random(7);
  for (int64_t i = 0; i < p.rasterSize; i++) p.raster[i] = uint8_t(random());
  // The converter writes zeros as padding, so the random padding is cleared first; the comparison
  // at the end covers whole rows.
  for (int y = 0; y < p.height; y++) std::memset(p.Row(y) + 3 * 1023, 0, size_t(p.stride - 3 * 1023));
  PXMP before(p);
  ASSERT_EQ(p.ConvertModel(FullTint), 1);
  ASSERT_EQ(p.ConvertModel(RgbColor), 1);
  ASSERT_EQ(p.rasterSize, before.rasterSize);
  EXPECT_EQ(std::memcmp(p.raster, before.raster, size_t(p.rasterSize)), 0);
}

}  // namespace
