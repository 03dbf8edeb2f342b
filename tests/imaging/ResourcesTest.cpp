/*
 * Exercises gradients, patterns and masks through the same cycle: fill one from a card or a
 * pixmap, write it out, read it back and compare. Card supplies gradient settings, while Bytes and
 * Store let a test alter single bytes of a written file and check that the reader converts or
 * refuses it. The byte offsets used for this depend on the length of the stored name, so changing
 * a name means changing the offsets. Further tests cover the curve arithmetic, the file suffix
 * rule and empty records.
 */
#include "imaging/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/Serial.h"
#include "imaging/Lookup.h"

namespace {

RAMP_CARD Card(unsigned shape, unsigned curve, unsigned endOpacity = 100) {
  RAMP_CARD c;
  // Clears padding and unset fields too, so that cards can be compared with memcmp after a round
  // trip.
  std::memset(&c, 0, sizeof c);
  c.shape = uint16_t(shape);
  c.curve = uint16_t(curve);
  c.midpoint1 = c.midpoint2 = 50;
  c.start1 = 0xFF0000;
  c.end1 = 0x0000FF;
  c.opacity1 = 100;
  // The parameter changes the first ramp only; the second stays fully opaque.
  c.endOpacity1 = endOpacity;
  c.start2 = 0x00FF00;
  c.end2 = 0xFFFFFF;
  c.opacity2 = c.endOpacity2 = 100;
  return c;
}

// A file that cannot be opened gives an empty vector, which the size checks in the tests then
// catch.
std::vector<unsigned char> Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

void Store(const std::string& path, const std::vector<unsigned char>& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), long(b.size()));
}

}  // namespace

TEST(Resources, RampTables) {
  RAMP r;
  RAMP_CARD c = Card(1, 1);
  ASSERT_EQ(r.Configure(&c), 1);
  EXPECT_EQ(r.count1, 256);
  EXPECT_EQ(r.table1[0].alpha, 255);
  EXPECT_EQ(r.table1[0].red, 255);
  EXPECT_EQ(r.table1[0].blue, 0);
  EXPECT_EQ(r.table1[255].red, 0);
  EXPECT_EQ(r.table1[255].blue, 255);
  // Halfway the straight blend has gone 128 of 255 steps from red to blue: 255 - 128 = 127 red and
  // 128 blue.
  EXPECT_EQ(r.table1[128].red, 127);
  EXPECT_EQ(r.table1[128].blue, 128);
  EXPECT_EQ(r.opaque, 1);
  c = Card(1, 1, 50);
  ASSERT_EQ(r.Configure(&c), 1);
  // Opacity is given in percent and mapped to a byte through LevelMapLut. One ramp that is not
  // fully opaque clears the opaque flag.
  EXPECT_EQ(r.table1[255].alpha, LevelMapLut[50]);
  EXPECT_EQ(r.opaque, 0);
  c.shape = 0;
  EXPECT_EQ(r.Configure(&c), 0);
  EXPECT_EQ(r.valid, 0);
  // The refused card left the earlier tables in place, so the copy still finds them; it must own
  // its table and not share the pointer.
  RAMP copy(r);
  EXPECT_EQ(copy.table1[255].alpha, LevelMapLut[50]);
  EXPECT_NE(copy.table1, r.table1);
}

TEST(Resources, LayFactorAt) {
  RAMP r;
  struct Case {
    unsigned curve;
    double t, m;
    int want;
  } cases[] = {
      {0, 0.5, 0.5, 128}, {1, 0.5, 0.5, 128}, {2, 0.5, 0.5, 128}, {3, 0.5, 0.5, 221}, {4, 0.5, 0.5, 34},
      {0, 0.25, 0.5, 64}, {1, 0.25, 0.5, 64}, {2, 0.25, 0.5, 37}, {0, 0.3, 0.3, 128}, {2, 0.7, 0.7, 128},
      {1, 0, 0, 128},     {2, 0, 0, 128},     {0, 0, 0, 128},
  };
  for (const Case& c : cases) {
    // Setting the curve is enough here; the factor is computed without a call to Configure.
    r.card.curve = uint16_t(c.curve);
    EXPECT_EQ(r.LayFactorAt(c.t, c.m), c.want) << c.curve << " " << c.t << " " << c.m;
  }
  for (unsigned curve = 0; curve < 5; curve++) {
    r.card.curve = uint16_t(curve);
    EXPECT_EQ(r.LayFactorAt(0, 0.5), 0) << curve;
    EXPECT_EQ(r.LayFactorAt(1, 0.5), 255) << curve;
  }
}

TEST(Resources, GradientFileIs74BytesAndReadsBack) {
  TempDir dir;
  RAMP r;
  r.name = u"abc";
  RAMP_CARD c = Card(3, 2);
  ASSERT_EQ(r.Configure(&c), 1);
  // The name has no suffix, so ToFile adds ".rmp", and that is the file read next.
  ASSERT_EQ(r.ToFile(dir.file16("grad").c_str()), 1);
  std::vector<unsigned char> b = Bytes(dir.file("grad.rmp"));
  ASSERT_EQ(b.size(), 74u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "FRGF");
  EXPECT_EQ(std::vector<unsigned char>(b.begin() + 4, b.begin() + 12),
            (std::vector<unsigned char>{1, 0, 1, 1, 'P', 'M', 'A', 'R'}));
  RAMP back;
  ASSERT_EQ(back.FromFile(dir.file16("grad.rmp").c_str()), 1);
  EXPECT_TRUE(back.name == u"abc");
  EXPECT_EQ(std::memcmp(&back.card, &r.card, sizeof c), 0);
  // 256 entries of four bytes each.
  EXPECT_EQ(std::memcmp(back.table2, r.table2, 1024), 0);
  // A gradient of shape 0 reads but does not configure; a bad head is refused.
  RAMP none;
  none.card.shape = 0;
  ASSERT_EQ(none.ToFile(dir.file16("none.rmp").c_str()), 1);
  EXPECT_EQ(back.FromFile(dir.file16("none.rmp").c_str()), 0);
  b[0] = 'X';
  Store(dir.file("bad.rmp"), b);
  EXPECT_EQ(back.FromFile(dir.file16("bad.rmp").c_str()), 0);
}

TEST(Resources, SuffixRule) {
  // A dot counts only in the last part of the path, and not as its first character. So the folder
  // "a.b" gives "c" no suffix, and ToFile below still appends one.
  EXPECT_EQ(HasFileSuffix(u"a.b/c"), 0);
  EXPECT_EQ(HasFileSuffix(u"/x/.rmp"), 0);
  EXPECT_EQ(HasFileSuffix(u"/x/a.rmp"), 1);
  EXPECT_EQ(HasFileSuffix(u"/x/a?b.c"), 0);
  TempDir dir;
  std::filesystem::create_directory(dir.file("a.b"));
  RAMP r;
  RAMP_CARD c = Card(1, 1);
  r.Configure(&c);
  ASSERT_EQ(r.ToFile(dir.file16("a.b/c").c_str()), 1);
  EXPECT_TRUE(std::filesystem::exists(dir.file("a.b/c.rmp")));
}

TEST(Resources, TileFromPixmapAndFile) {
  PXMP p;
  ASSERT_TRUE(p.Configure(3, 2, 24, 0, 0));
  for (long i = 0; i < p.rasterSize; i++) p.raster[i] = uint8_t(i + 1);
  TILE t;
  ASSERT_EQ(t.Replicate(p, u"pat"), 1);
  EXPECT_EQ(t.width, 3);
  EXPECT_EQ(t.settings, 0x1000000u);
  EXPECT_EQ(t.opaque, 1);
  // 3 x 2 pixels of four bytes. The pixmap has no alpha, so each pixel gets 255 in front, followed
  // by its own three bytes starting with 1.
  ASSERT_EQ(t.pixels.count, 24);
  EXPECT_EQ((unsigned char)t.pixels.data[0], 255);
  EXPECT_EQ((unsigned char)t.pixels.data[1], 1);
  TempDir dir;
  ASSERT_EQ(t.ToFile(dir.file16("p").c_str()), 1);
  // Store the pixels reversed with the byte-order flag: read back once reversed.
  std::vector<unsigned char> b = Bytes(dir.file("p.tls"));
  // The name "pat" takes 2 * 3 = 6 bytes, which puts the flags at 78 and the pixels at 94; the
  // file is therefore 94 + 24 = 118 bytes long.
  size_t flags = 72 + 2 * 3, pool = 76 + 2 * 3 + 12;
  ASSERT_EQ(b.size(), pool + 24);
  b[flags + 2] = 1;
  for (size_t i = pool; i < b.size(); i += 4) {
    std::swap(b[i], b[i + 3]);
    std::swap(b[i + 1], b[i + 2]);
  }
  Store(dir.file("r.tls"), b);
  TILE back;
  ASSERT_EQ(back.FromFile(dir.file16("r.tls").c_str()), 1);
  // Reading puts the bytes back in normal order and clears the mark, so later users of the tile
  // need not look at the order.
  EXPECT_EQ(back.reversed, 0);
  EXPECT_EQ(std::memcmp(back.pixels.data, t.pixels.data, 24), 0);
  EXPECT_TRUE(back.signature == t.signature);
  // A pool shorter than the picture is refused.
  std::vector<unsigned char> s = Bytes(dir.file("p.tls"));
  // 4 * 2 * 4 = 32 bytes would be needed while the pool still holds 24; accepting it would let
  // later code read past the end.
  s[64 + 6] = 4;  // width 4: needs 32 bytes
  Store(dir.file("s.tls"), s);
  TILE shortTile;
  EXPECT_EQ(shortTile.FromFile(dir.file16("s.tls").c_str()), 0);
}

TEST(Resources, EmptyRecordsAndMemoryStreams) {
  TILE empty;
  unsigned char buffer[64];
  SRLZ w(buffer, sizeof buffer, SRLZ::Writing);
  ASSERT_EQ(empty.Serialize(w), 1);
  // An empty tile is written as 8 bytes. The reading stream below is given exactly those, so
  // reading further would run out of data.
  EXPECT_EQ(w.LayOffset(), 8);
  TILE t;
  t.width = 5;
  SRLZ r(buffer, 8, SRLZ::Reading);
  ASSERT_EQ(t.Serialize(r), 1);
  EXPECT_EQ(t.width, 5);  // flag 0: unchanged
}

TEST(Resources, MaskWeights) {
  PXMP white;
  ASSERT_TRUE(white.Configure(20, 12, 24, 0, 0));
  std::memset(white.raster, 255, size_t(white.rasterSize));
  MASK m;
  // A step of 0 asks for one derived from the picture: 2 for 20 x 12 and 1 for 5 x 5. A given step
  // such as 7 is kept.
  ASSERT_EQ(m.Replicate(white, u"m", 0, 0), 1);
  EXPECT_EQ(m.step, 2);
  // By default white gives weight 0 and black 255; MaskKeepLevels keeps white at 255. Index 239 is
  // the last of 20 * 12 weights.
  EXPECT_EQ((unsigned char)m.weights.data[0], 0);
  ASSERT_EQ(m.Replicate(white, u"m", 0, MaskKeepLevels), 1);
  EXPECT_EQ((unsigned char)m.weights.data[239], 255);
  PXMP black;
  ASSERT_TRUE(black.Configure(5, 5, 24, 0, 0));
  std::memset(black.raster, 0, size_t(black.rasterSize));
  ASSERT_EQ(m.Replicate(black, u"b", 0, 0), 1);
  EXPECT_EQ(m.step, 1);
  EXPECT_EQ((unsigned char)m.weights.data[24], 255);
  ASSERT_EQ(m.Replicate(black, u"b", 7, 0), 1);
  EXPECT_EQ(m.step, 7);
  TempDir dir;
  ASSERT_EQ(m.ToFile(dir.file16("m").c_str()), 1);
  MASK back;
  ASSERT_EQ(back.FromFile(dir.file16("m.msk").c_str()), 1);
  EXPECT_EQ(back.step, 7);
  EXPECT_EQ(back.weights.count, 25);
  EXPECT_TRUE(back.name == u"b");
  std::vector<unsigned char> b = Bytes(dir.file("m.msk"));
  b.resize(b.size() - 3);
  // The name "b" takes 2 bytes, so this index is 82.
  b[76 + 2 + 4] = 25;  // count kept, bytes missing
  Store(dir.file("cut.msk"), b);
  EXPECT_EQ(back.FromFile(dir.file16("cut.msk").c_str()), 0);
}
