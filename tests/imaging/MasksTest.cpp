/*
 * Checks how masks change the alpha of a FullTint pixmap in place, and how profiles and shadows
 * are built into a second pixmap. MakeFull and MakeMask supply known pixels and weights, so each
 * expected byte can be worked out by hand. The functions under test return 1 when done and 0 when
 * they refuse their input. Built profiles and unscaled shadows carry a margin around the source,
 * so a source pixel is looked up at its position plus that margin.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/Masks.h"
#include "imaging/Resources.h"

namespace {

void MakeFull(PXMP& p, int w, int h, uint8_t alpha) {
  // A failed ASSERT leaves only this helper; the calling test would go on with an unfilled pixmap.
  ASSERT_EQ(p.Configure(w, h, 32, 0, 0), 1);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* q = p.Row(y) + 4 * x;
      q[0] = alpha, q[1] = 10, q[2] = 20, q[3] = 30;
    }
  // The flag has to agree with the alpha bytes just written.
  p.opaque = alpha == 255;
}

void MakeMask(MASK& m, int w, int h) {
  m.width = w, m.height = h;
  char* data = new char[size_t(w * h)];
  // In a 4 x 4 mask the weights run from 0 to 240. Those above 127 turn negative where char is
  // signed, yet 160 is expected back below, so the filter has to read them as unsigned bytes.
  for (int i = 0; i < w * h; i++) data[i] = char(i * 16);
  m.weights.data = data;
  // The count must cover width * height, or ApplyFilter refuses the mask.
  m.weights.count = w * h;
}

TEST(ApplyFilter, CornersTakeTheMaskPartsThatOverlap) {
  MASK m;
  MakeMask(m, 4, 4);  // weight at (u, v) = 16 * (4v + u)
  PXMP p;
  MakeFull(p, 6, 6, 255);
  p.opaque = 1;
  // Placed at (-2, -2), the mask's first two rows and columns fall outside, so pixel (0, 0) meets
  // weight (2, 2): 16 * (4 * 2 + 2) = 160.
  EXPECT_EQ(ApplyFilter(m, p, -2, -2), 1);
  EXPECT_EQ(p.Row(0)[0], 16 * 10);       // mask (2, 2)
  EXPECT_EQ(p.Row(1)[4 * 1], 16 * 15);   // mask (3, 3)
  EXPECT_EQ(p.Row(0)[4 * 2], 255);       // not covered
  EXPECT_EQ(p.Row(0)[1], 10);            // colour untouched
  EXPECT_EQ(p.opaque, 0);

  PXMP q;
  MakeFull(q, 6, 6, 255);
  EXPECT_EQ(ApplyFilter(m, q, 4, 4), 1);
  EXPECT_EQ(q.Row(4)[4 * 4], 0);         // mask (0, 0): weight 0 clears
  EXPECT_EQ(q.Row(5)[4 * 5], 16 * 5);    // mask (1, 1)
  EXPECT_EQ(q.Row(3)[4 * 5], 255);
}

TEST(ApplyFilter, Refusals) {
  MASK empty, shortData;
  PXMP p, rgb;
  MakeFull(p, 2, 2, 255);
  EXPECT_EQ(ApplyFilter(empty, p, 0, 0), 0);
  MakeMask(shortData, 4, 4);
  shortData.weights.count = 5;  // fewer weights than the size asks for
  EXPECT_EQ(ApplyFilter(shortData, p, 0, 0), 0);
  ASSERT_EQ(rgb.Configure(2, 2, 24, 0, 0), 1);
  MASK m;
  MakeMask(m, 2, 2);
  // A 24-bit pixmap has no alpha byte to scale, so it is refused.
  EXPECT_EQ(ApplyFilter(m, rgb, 0, 0), 0);
}

TEST(ApplySifter, HalvesAlpha) {
  PXMP sifter, p;
  // The last argument makes this an alpha mask. The grey pixmap below has the same depth without
  // it and is refused.
  ASSERT_EQ(sifter.Configure(2, 2, 8, 0, 1), 1);
  std::memset(sifter.raster, 128, size_t(sifter.rasterSize));
  MakeFull(p, 3, 3, 200);
  EXPECT_EQ(ApplySifter(sifter, p, 1, 1), 1);
  EXPECT_EQ(p.Row(1)[4], 100);  // (200 * 128 + 127) / 255
  EXPECT_EQ(p.Row(0)[0], 200);
  PXMP grey;
  ASSERT_EQ(grey.Configure(2, 2, 8, 0, 0), 1);
  EXPECT_EQ(ApplySifter(grey, p, 0, 0), 0);
}

// Counts the pixels at the start of a row whose four bytes are all zero, so colour must be cleared
// along with alpha.
int ClearedAtStart(PXMP& p, int y) {
  int n = 0;
  while (n < p.width && !std::memcmp(p.Row(y) + 4 * n, "\0\0\0\0", 4)) n++;
  return n;
}

TEST(ApplyDropMask, RoundsTheCorners) {
  PXMP p;
  MakeFull(p, 100, 100, 255);
  EXPECT_EQ(ApplyDropMask(p, 0, 0, 100, 100), 1);
  // Row y and row 99 - y must match. In row 0, 39 pixels go at either end, which leaves 39 to 60.
  EXPECT_EQ(ClearedAtStart(p, 0), 39);
  EXPECT_EQ(ClearedAtStart(p, 99), 39);
  EXPECT_EQ(ClearedAtStart(p, 1), 35);
  EXPECT_EQ(ClearedAtStart(p, 98), 35);
  EXPECT_EQ(ClearedAtStart(p, 49), 0);
  EXPECT_EQ(ClearedAtStart(p, 50), 0);
  EXPECT_EQ(p.Row(0)[4 * 60], 255);
  EXPECT_EQ(p.Row(0)[4 * 61], 0);  // the last 39 of the row
  EXPECT_EQ(p.opaque, 0);
  // Row widths shrink monotonically towards the middle.
  for (int y = 1; y < 50; y++) EXPECT_LE(ClearedAtStart(p, y), ClearedAtStart(p, y - 1));

  PXMP q;
  MakeFull(q, 3, 10, 255);
  // At this size the call succeeds but clears no row start, and the opaque flag stays set.
  EXPECT_EQ(ApplyDropMask(q, 0, 0, 3, 10), 1);
  for (int y = 0; y < 10; y++) EXPECT_EQ(ClearedAtStart(q, y), 0);
  EXPECT_EQ(q.opaque, 1);
}

TEST(BuildProfile, MarginToneAndState) {
  PXMP src, profile;
  ASSERT_EQ(src.Configure(4, 3, 24, 0, 0), 1);
  std::memset(src.raster, 0, size_t(src.rasterSize));
  src.Row(1)[3] = 255, src.Row(1)[4] = 255, src.Row(1)[5] = 255;  // white at (1, 1)
  EXPECT_EQ(BuildProfile(src, profile, 0, 0, 0, AREA()), 1);
  // The margin of 10 on either side makes 4 x 3 into 24 x 23 and moves the white pixel from (1, 1)
  // to (11, 11). The empty AREA stands for the whole source.
  EXPECT_EQ(profile.width, 24);
  EXPECT_EQ(profile.height, 23);
  EXPECT_EQ(profile.model, Grayscale);
  EXPECT_EQ(profile.state, 64);
  EXPECT_EQ(profile.margin, 10);
  EXPECT_EQ(profile.Row(11)[11], 255);
  EXPECT_EQ(profile.Row(10)[10], 0);

  // Concave curve on a grey of 128, over a sub-area.
  std::memset(src.raster, 128, size_t(src.rasterSize));
  // Right and bottom are exclusive: 1 to 3 is two pixels, plus 20 of margin gives 22.
  EXPECT_EQ(BuildProfile(src, profile, 4, 0, 0, AREA(1, 1, 3, 3)), 1);
  EXPECT_EQ(profile.width, 22);
  EXPECT_EQ(profile.height, 22);
  EXPECT_LT(profile.Row(10)[10], 64);
  EXPECT_EQ(BuildProfile(src, profile, 0, 0, 0, AREA(10, 10, 20, 20)), 0);
}

TEST(BuildShadow, MarginsColourAndCoverage) {
  PXMP src, shadow;
  ASSERT_EQ(src.Configure(8, 6, 24, 0, 0), 1);
  std::memset(src.raster, 50, size_t(src.rasterSize));
  src.opaque = 1;
  // A source without alpha counts as fully covered, so with no blur the shadow is a hard 8 x 6
  // block of 255 inside the margin.
  EXPECT_EQ(BuildShadow(src, shadow, -1, 100, 0, 0), 1);
  EXPECT_EQ(shadow.model, Alphacity);
  EXPECT_EQ(shadow.width, 28);
  EXPECT_EQ(shadow.height, 26);
  EXPECT_EQ(shadow.margin, 10);
  EXPECT_EQ(shadow.state, 128);
  EXPECT_EQ(shadow.matte, 0u);
  for (int y = 0; y < 26; y++)
    for (int x = 0; x < 28; x++)
      ASSERT_EQ(shadow.Row(y)[x], (x >= 10 && x < 18 && y >= 10 && y < 16) ? 255 : 0) << x << "," << y;

  EXPECT_EQ(BuildShadow(src, shadow, 0x336699, 100, 400, 0), 1);
  EXPECT_EQ(shadow.margin, 225);
  EXPECT_EQ(shadow.width, 8 + 450);
  EXPECT_EQ(shadow.matte, 0x336699u);
  EXPECT_EQ(BuildShadow(src, shadow, 0x336699, 100, 12, 0), 1);
  EXPECT_EQ(shadow.margin, 10);
  EXPECT_GT(shadow.Row(13)[14], 0);   // blurred, not cleared
  EXPECT_LT(shadow.Row(13)[14], 255);
  EXPECT_GT(shadow.Row(13)[8], 0);    // spread into the margin
}

TEST(BuildShadow, AlphaSourceAndScale) {
  PXMP src, shadow;
  MakeFull(src, 20, 10, 90);
  EXPECT_EQ(BuildShadow(src, shadow, 0x123456, 100, 0, 0), 1);
  EXPECT_EQ(shadow.Row(12)[12], 90);
  // Scales of 3 and 3000 are out of range and give the same width as 100: 20 + 2 * 10.
  for (int scale : {3, 3000, 100}) {
    EXPECT_EQ(BuildShadow(src, shadow, 0, scale, 0, 0), 1);
    EXPECT_EQ(shadow.width, 40) << scale;
  }
  EXPECT_EQ(BuildShadow(src, shadow, 0x123456, 50, 0, 0), 1);
  // Scaling takes in the margins: 40 x 30 at 50 percent becomes 20 x 15.
  EXPECT_EQ(shadow.width, 20);
  EXPECT_EQ(shadow.height, 15);
  EXPECT_EQ(shadow.matte, 0x123456u);
  EXPECT_EQ(shadow.margin, 0);  // reconfigured by the scaling
}

TEST(BuildShadow, AmplifyStrengthens) {
  PXMP src, shadow;
  MakeFull(src, 4, 4, 100);
  EXPECT_EQ(BuildShadow(src, shadow, 0, 100, 0, 50), 1);
  EXPECT_EQ(shadow.Row(10)[10], 199);
  PXMP invalid;
  EXPECT_EQ(BuildShadow(invalid, shadow, 0, 100, 0, 0), 0);
}

}  // namespace
