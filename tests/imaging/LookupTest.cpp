/*
 * Pins exact entries of the imaging lookup tables and the colour conversions of TINT. The table
 * tests read the arrays directly, mostly at ends, caps and zero divisors, where a change of
 * rounding shows. The colour test fixes known values first, then sends colours through HSV and HLS
 * and back, so that the two directions check each other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "imaging/Lookup.h"
#include "imaging/Pixmap.h"

namespace {

TEST(Lookup, ByteTables) {
  for (int b = 0; b < 256; b++) {
    // ByteScaleLut[a][b] is a * b / 255, so 255 is neutral and 128 * 128 / 255 = 64.25 gives 64.
    // ByteRestoreLut[a][b] goes the other way, a * 255 / b capped at 255: 200 over 100 would be
    // 510.
    EXPECT_EQ(ByteScaleLut[255][b], b);
    EXPECT_EQ(ByteScaleLut[0][b], 0);
    EXPECT_EQ(ByteRestoreLut[b][255], b);
  }
  EXPECT_EQ(ByteScaleLut[128][128], 64);
  EXPECT_EQ(ByteRestoreLut[200][100], 255);
  EXPECT_EQ(ByteRestoreLut[0][0], 0);
  EXPECT_EQ(ByteRestoreLut[1][0], 255);
}

TEST(Lookup, ToneCurvesAndLevels) {
  EXPECT_EQ(LevelMapLut[1], 2);
  EXPECT_EQ(LevelMapLut[99], 252);
  EXPECT_EQ(LevelMapLut[100], 255);
  EXPECT_EQ(LevelMapLut[200], 255);
  const uint8_t curved[4] = {0, 7, 10, 14};
  EXPECT_EQ(std::memcmp(CurvedMapLut, curved, 4), 0);
  EXPECT_EQ(CurvedMapLut[253], 254);
  EXPECT_EQ(CurvedMapLut[254], 254);
  EXPECT_EQ(CurvedMapLut[255], 255);
  for (int i = 0; i < 8; i++) EXPECT_EQ(SinusoidalMapLut[i], 0) << i;
  EXPECT_EQ(SinusoidalMapLut[128], 128);
  EXPECT_EQ(ConcaveMapLut[254], 232);
  EXPECT_EQ(ConcaveMapLut[255], 255);
  EXPECT_EQ(LinearMapLut[77], 77);
}

TEST(Lookup, GetMappingTable) {
  uint8_t buf[300];
  std::memset(buf, 0xEE, sizeof buf);
  // The copy stops at the table's 256 entries although the buffer offers 300.
  GetMappingTable(buf, 300, 4);
  EXPECT_EQ(std::memcmp(buf, ConcaveMapLut, 256), 0);
  EXPECT_EQ(buf[256], 0xEE);
  std::memset(buf, 0xEE, sizeof buf);
  // Type 5, a size of 0 and a null target each write nothing, so the fill survives.
  GetMappingTable(buf, 256, 5);
  GetMappingTable(buf, 0, 1);
  GetMappingTable(nullptr, 256, 1);
  EXPECT_EQ(buf[0], 0xEE);
  GetMappingTable(buf, 2, 1);
  EXPECT_EQ(buf[1], 7);
  EXPECT_EQ(buf[2], 0xEE);
}

TEST(Lookup, SineCosineAndRoot) {
  EXPECT_EQ(FixedSinLut[30], 8192);
  EXPECT_EQ(FixedSinLut[90], 16384);
  EXPECT_EQ(FixedSinLut[270], -16384);
  EXPECT_EQ(FixedCosLut[0], 16384);
  EXPECT_EQ(FixedCosLut[1], 16382);
  EXPECT_EQ(FixedCosLut[2], 16374);
  EXPECT_EQ(SquareRootLut[0], 0);
  EXPECT_EQ(SquareRootLut[1], 0);
  // The entries fit 256 * (sqrt(m) - 1), with m from 1 to 2 in the first half and from 2 to 4 in
  // the second, so both halves meet at 106.
  EXPECT_EQ(SquareRootLut[255], 106);
  EXPECT_EQ(SquareRootLut[256], 106);
  EXPECT_EQ(SquareRootLut[511], 255);
  for (float x : {1.0f, 2.0f, 10.0f, 1000.0f, 0.01f}) EXPECT_NEAR(FastRoot(x), std::sqrt(x), std::sqrt(x) / 128);
  EXPECT_EQ(FastRoot(-4.0f), -4.0f);
}

TEST(Colour, HsvAndHls) {
  TINT t;
  // Half of 255 is 127.5: FromHsv rounds it up to 128, while FromHls below drops the fraction and
  // gives 127.
  t.FromHsv(123, 0, 0.5);
  EXPECT_EQ(t.red, 128);
  EXPECT_EQ(t.alpha, 255);
  t.FromHls(0, 0.5, 0);
  EXPECT_EQ(t.red, 127);
  EXPECT_EQ(t.blue, 127);
  TINT a, b;
  a.FromHsv(360, 1, 1);
  b.FromHsv(0, 1, 1);
  EXPECT_EQ(a.LayValue(), b.LayValue());
  EXPECT_EQ(a.LayRgb(), 0xFF0000);
  t.FromHls(200, 0, 1);
  EXPECT_EQ(t.LayRgb(), 0);
  t.FromHls(0, 0.5, 1);
  EXPECT_EQ(t.LayRgb(), 0xFF0000);

  double h, s, v, l;
  t.SetColor(0, 0, 255);
  t.alpha = 3;
  t.ToHsv(h, s, v);
  EXPECT_DOUBLE_EQ(h, 240);
  EXPECT_DOUBLE_EQ(s, 1);
  EXPECT_DOUBLE_EQ(v, 1);
  EXPECT_EQ(t.alpha, 3);
  t.SetColor(90, 90, 90);
  t.ToHls(h, l, s);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  // Round trips through both spaces stay within one step.
  for (unsigned c : {0x123456u, 0xFF8000u, 0x00FF7Fu, 0x7F00FFu, 0xC0C0C1u}) {
    TINT o;
    o.SetColor(int(c >> 16), int(c >> 8) & 255, int(c) & 255);
    o.ToHsv(h, s, v);
    TINT back;
    back.FromHsv(h, s, v);
    EXPECT_NEAR(back.red, o.red, 1);
    EXPECT_NEAR(back.green, o.green, 1);
    EXPECT_NEAR(back.blue, o.blue, 1);
    o.ToHls(h, l, s);
    back.FromHls(h, l, s);
    EXPECT_NEAR(back.red, o.red, 1);
    EXPECT_NEAR(back.green, o.green, 1);
    EXPECT_NEAR(back.blue, o.blue, 1);
  }
}

}  // namespace
