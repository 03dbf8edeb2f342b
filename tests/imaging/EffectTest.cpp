/*
 * Checks how ApplyEffects selects effects from a bit mask, in which order it runs them and which
 * record fields it hands on. Several tests make two equal pictures, send one through ApplyEffects
 * and the other through direct calls, and compare the bytes. The last test compares each result
 * with a stored file, or rewrites those files when UpdatingReferences returns true. Picture and
 * Settings are the input behind the files, so a change to either calls for new references.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EffectPictures.h"
#include "References.h"
#include "imaging/Blur.h"
#include "imaging/Effects.h"
#include "imaging/Filters.h"
#include "imaging/Resources.h"
#include "imaging/Transform.h"

using namespace pictures;

namespace {

// A fixed picture: a busy opaque middle on a half-transparent ring.
void Picture(PXMP& p) {
  // The opaque flag stays off, so the alpha bytes count. On the ring alpha rises from 96 at column
  // 0 to 96 + 4 * 23 = 188 at column 23.
  Full(p, 24, 16, [](int x, int y) {
    ARGB c = Busy(x, y);
    if (x < 3 || y < 2 || x > 20 || y > 13) c.a = 96 + 4 * x;
    return c;
  });
}

// Zeroing first gives the reserved and unset fields a known value. Filling in the fields of many
// effects at once switches none of them on, because the bits passed to ApplyEffects decide that; a
// test changes just the fields it is about.
TUNE_CASE Settings() {
  TUNE_CASE t;
  std::memset(&t, 0, sizeof t);
  t.skewX = 20, t.skewY = -15;
  t.rotationKind = 0, t.rotationAngle = 30;
  t.frameStyle = 1, t.frameLight = 0xF0E0D0, t.frameDark = 0x102030, t.frameWidth = 3, t.frameFade = 60;
  t.brightMode = 0, t.brightRed = 30, t.brightGreen = -20, t.brightBlue = 10;
  t.lightRed = 60, t.lightGreen = 30, t.lightBlue = 0, t.lightX = 10, t.lightY = 8, t.lightSpreadX = 80,
  t.lightSpreadY = 80;
  t.contrast = 40;
  t.monotoneColour = 0x336699, t.monotoneStrength = 200;
  t.foregroundColour = 0xFF0000, t.foregroundKey = -1;
  t.convergeAmount = 50, t.convergeColour = 0x808000;
  t.temperature = 60;
  t.sharpen = 70;
  t.emboss = 40;
  t.sketchMode = 0, t.sketchGain = 30, t.sketchThreshold = 10;
  t.dissolve = 40;
  t.blurKind = 0, t.blurX = 3, t.blurY = 2;
  t.dither = 60;
  return t;
}

// The directory comes from the path the compiler was given, so a relative one is resolved against
// the working directory of the run. EffectReferences must already exist, as fopen creates no
// directories.
std::string ReferencePath(const std::string& name) {
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/EffectReferences/" + name + ".ref";
}

// "VREF", width, height, depth, then the pixel bytes of each row.
bool WriteReference(const std::string& path, const PXMP& p) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  int32_t head[3] = {p.width, p.height, p.depth};
  std::fwrite("VREF", 1, 4, f);
  std::fwrite(head, 4, 3, f);
  // Rows are stored without their padding, so the file does not depend on the stride: 24 pixels of
  // 32 bits take 96 bytes.
  long bytes = long(p.width) * p.depth / 8;
  for (int y = 0; y < p.height; y++) std::fwrite(p.Row(y), 1, size_t(bytes), f);
  // Closing flushes the buffer, so a failed write may show up only here.
  return std::fclose(f) == 0;
}

bool ReadReference(const std::string& path, int32_t head[3], std::vector<uint8_t>& pixels) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char stamp[4];
  // The sizes are checked before they are used for the allocation. With both sides below 4096 and
  // at most 32 bits, the product stays under 2^29 and fits even a 32-bit long. After a failure
  // head may be partly or not at all filled.
  bool ok = std::fread(stamp, 1, 4, f) == 4 && !std::memcmp(stamp, "VREF", 4) && std::fread(head, 4, 3, f) == 3 &&
            head[0] > 0 && head[1] > 0 && head[0] < 4096 && head[1] < 4096 && head[2] > 0 && head[2] <= 32;
  if (ok) {
    pixels.resize(size_t(long(head[0]) * head[1] * head[2] / 8));
    ok = std::fread(pixels.data(), 1, pixels.size(), f) == pixels.size();
  }
  std::fclose(f);
  return ok;
}

}  // namespace

// A null record fails, while an empty mask succeeds with nothing to do. A mask holding just the
// modifier or bits that select no effect returns 0, and none of the four calls may touch the
// picture.
TEST(ApplyEffects, NullRecordZeroBitsAndModifierAlone) {
  PXMP p;
  Picture(p);
  TILE none;
  TUNE_CASE t = Settings();
  EXPECT_EQ(ApplyEffects(p, nullptr, none, EffectMirrorX), 0);
  EXPECT_EQ(ApplyEffects(p, &t, none, 0), 1);
  EXPECT_EQ(ApplyEffects(p, &t, none, EffectKeepModel), 0);
  EXPECT_EQ(ApplyEffects(p, &t, none, 0x20 | 0x40 | 0x80), 0);
  PXMP q;
  Picture(q);
  EXPECT_TRUE(Same(p, q));
}

TEST(ApplyEffects, RotationKinds) {
  TILE none;
  TUNE_CASE t = Settings();
  PXMP p, q;
  Picture(p);
  Picture(q);
  t.rotationAngle = 0;
  EXPECT_EQ(ApplyEffects(p, &t, none, EffectRotate), 1);
  EXPECT_TRUE(Same(p, q));
  t.rotationAngle = 90;
  // The zero turn left p as it was, so q is still an equal source for the direct quarter turn.
  ASSERT_EQ(ApplyEffects(p, &t, none, EffectRotate), 1);
  ASSERT_EQ(RotateQuadrant(q, 90, nullptr, 0), 1);
  EXPECT_TRUE(Same(p, q));
  PXMP f;
  ASSERT_TRUE(Full(f, 100, 50, Busy, true));
  t.rotationAngle = 45, t.rotationKind = 1;
  ASSERT_EQ(ApplyEffects(f, &t, none, EffectRotate), 1);
  // Kind 1 at 45 degrees grows the 100 x 50 picture to a square canvas.
  EXPECT_EQ(f.width, 114);
  EXPECT_EQ(f.height, 114);
}

TEST(ApplyEffects, SkewsBeforeItRotates) {
  TILE none;
  TUNE_CASE t = Settings();
  PXMP p, q;
  Picture(p);
  Picture(q);
  // The two operations do not commute, so equality with the direct calls below pins the order as
  // well as the arguments.
  ASSERT_EQ(ApplyEffects(p, &t, none, EffectSkew | EffectRotate), 1);
  ASSERT_EQ(SkewImage(q, t.skewX, t.skewY, 0), 1);
  ASSERT_EQ(RotateSmooth(q, t.rotationAngle, nullptr, 0), 1);
  EXPECT_TRUE(Same(p, q));
}

TEST(ApplyEffects, MonotoneWithoutAColourFailsAfterConverting) {
  TILE none;
  TUNE_CASE t = Settings();
  t.monotoneColour = -1;
  PXMP p;
  ASSERT_TRUE(Rgb(p, 5, 5, Busy));
  EXPECT_EQ(ApplyEffects(p, &t, none, EffectMonotone), 0);
  // The conversion to FullTint remains although the effect returned 0, so a zero result does not
  // mean an untouched pixmap.
  EXPECT_EQ(p.model, FullTint);
  // A failure does not stop the chain: the last effect's result counts.
  EXPECT_EQ(ApplyEffects(p, &t, none, EffectMonotone | EffectSharpen), 1);
}

TEST(ApplyEffects, BlurKinds) {
  TILE none;
  TUNE_CASE t = Settings();
  t.blurX = t.blurY = 3;
  // The kind picks the routine: 1 is a single DiffuseImage pass, 0 is GaussianBlur. Both take the
  // radii from blurX and blurY.
  for (int kind : {1, 0}) {
    t.blurKind = kind;
    PXMP p, q;
    Picture(p);
    Picture(q);
    ASSERT_EQ(ApplyEffects(p, &t, none, EffectBlur), 1);
    if (kind == 1)
      ASSERT_EQ(DiffuseImage(q, 3, 3, 1, AREA()), 1);
    else
      ASSERT_EQ(GaussianBlur(q, 3, 3, 1, AREA()), 1);
    EXPECT_TRUE(Same(p, q)) << kind;
  }
}

TEST(ApplyEffects, ReservedBytesAreNotRead) {
  TILE none;
  TUNE_CASE a = Settings(), b = Settings();
  // The two records differ only in these fields, so equal pictures show that the selected effects
  // ignore them.
  std::memset(b.reserved1, 0x5A, sizeof b.reserved1);
  b.reliefAmount = 77, b.basementAmount = -3;
  std::memset(b.reserved2, 0xFF, sizeof b.reserved2);
  PXMP p, q;
  Picture(p);
  Picture(q);
  unsigned bits = EffectMirrorY | EffectFrame | EffectSharpen | EffectEmboss | EffectBlur;
  ASSERT_EQ(ApplyEffects(p, &a, none, bits), 1);
  ASSERT_EQ(ApplyEffects(q, &b, none, bits), 1);
  EXPECT_TRUE(Same(p, q));
}

TEST(ApplyEffects, EveryEffectMatchesItsReference) {
  struct {
    const char* name;
    unsigned bits;
  } cases[] = {
      {"mirror", EffectMirrorX | EffectMirrorY}, {"skew", EffectSkew}, {"rotate", EffectRotate},
      {"frame", EffectFrame}, {"bright", EffectBright}, {"light", EffectLight}, {"contrast", EffectContrast},
      {"gray", EffectGray}, {"gray-in-place", EffectGray | EffectKeepModel}, {"monotone", EffectMonotone},
      {"foreground", EffectForeground}, {"converge", EffectConverge}, {"temperature", EffectTemperature},
      {"invert", EffectInvert}, {"sharpen", EffectSharpen}, {"emboss", EffectEmboss}, {"sketch", EffectSketch},
      {"dissolve", EffectDissolve}, {"blur", EffectBlur}, {"dither", EffectDither},
      {"chain", EffectMirrorX | EffectSkew | EffectRotate | EffectFrame | EffectContrast | EffectSharpen |
                    EffectBlur},
  };
  bool update = UpdatingReferences();
  TILE none;
  for (auto c : cases) {
    // Record and picture are built afresh for each case, so no effect sees the output of the one
    // before.
    TUNE_CASE t = Settings();
    PXMP p;
    Picture(p);
    EXPECT_EQ(ApplyEffects(p, &t, none, c.bits), 1) << c.name;
    std::string path = ReferencePath(c.name);
    // In update mode the results are written and not compared, so such a run proves nothing about
    // the pixels.
    if (update) {
      ASSERT_TRUE(WriteReference(path, p)) << path;
      continue;
    }
    int32_t head[3];
    std::vector<uint8_t> want;
    ASSERT_TRUE(ReadReference(path, head, want)) << path;
    ASSERT_EQ(head[0], p.width) << c.name;
    ASSERT_EQ(head[1], p.height) << c.name;
    ASSERT_EQ(head[2], p.depth) << c.name;
    long bytes = long(p.width) * p.depth / 8;
    int worst = 0;
    for (int y = 0; y < p.height; y++)
      for (long i = 0; i < bytes; i++) {
        // The file has no padding, so row y starts at y * bytes, whereas Row(y) follows the stride
        // of the pixmap.
        int d = std::abs(int(p.Row(y)[i]) - int(want[size_t(y * bytes + i)]));
        if (d > worst) worst = d;
      }
    // One step per byte is allowed for rounding differences; the sizes and depth above must match
    // exactly.
    EXPECT_LE(worst, 1) << c.name;
  }
}
