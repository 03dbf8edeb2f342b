/*
 * Reduces small pictures to a few colours with QuantizeColors and checks the model, palette,
 * indices and returned entry table; MedianSplit, RiemerCurve and RiemerSetPixel are also called
 * directly. Many tests paint the same picture with Gradient, quantize it in place and read the
 * packed indices back through Index. Dump turns a result into text, which is compared with a
 * stored file or, in the thread test, with a run made alone.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "References.h"
#include "imaging/Quantize.h"

namespace {

// The bytes of a 32-bit pixel are ordered alpha, red, green, blue.
void Set(PXMP& p, int x, int y, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* q = p.Row(y) + x * 4;
  q[0] = a, q[1] = r, q[2] = g, q[3] = b;
}

// A 16 x 16 picture: a red-green gradient with a blue diagonal band.
void Gradient(PXMP& p) {
  ASSERT_TRUE(p.Configure(16, 16, 32, 0, 0));
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      Set(p, x, y, 255, uint8_t(x * 17), uint8_t(y * 15 + 8), uint8_t(abs(x - y) < 3 ? 200 : 40));
  p.opaque = 1;
}

unsigned Index(const PXMP& p, int x, int y) {
  const uint8_t* row = p.Row(y);
  // Packed pixels start at the high end of the byte. At depth 1, x = 10 is bit 5 of byte 1; at
  // depth 4 an even x takes the high half and an odd x the low half.
  switch (p.depth) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return x & 1 ? row[x >> 1] & 15 : row[x >> 1] >> 4;
    default: return row[x];
  }
}

// The palette and the indices as text: one line of palette words, then one line per row.
std::string Dump(const PXMP& p) {
  std::ostringstream out;
  char buf[16];
  for (int i = 0; i < p.colours; i++) {
    std::snprintf(buf, sizeof buf, "%08X ", p.palette[i].LayValue());
    out << buf;
  }
  out << "\n";
  for (int y = 0; y < p.height; y++) {
    for (int x = 0; x < p.width; x++) {
      // The index is written without padding, so one pixel is one digit only up to index 15. The
      // pictures dumped here have 8 or 12 colours.
      std::snprintf(buf, sizeof buf, "%X", Index(p, x, y));
      out << buf;
    }
    out << "\n";
  }
  return out.str();
}

// The expected output; with the reference switch on, rewritten from `actual`.
std::string Golden(const char* name, const std::string& actual) {
  // The golden directory is found beside this source file through the path the compiler puts into
  // __FILE__.
  std::string dir = __FILE__;
  dir = dir.substr(0, dir.rfind('/'));
  std::string path = dir + "/golden/" + name;
  // The temporary stream closes at the end of this statement, so the whole text is on disk before
  // it is read back below. Without the switch, a file that cannot be opened reads as an empty
  // string and the comparison fails.
  if (UpdatingReferences()) std::ofstream(path) << actual;
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Quantize, TwoColoursAt256) {
  PXMP p;
  ASSERT_TRUE(p.Configure(5, 3, 32, 0, 0));
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++)
      if (x < 3) Set(p, x, y, 255, 200, 100, 50);
      else Set(p, x, y, 255, 10, 20, 30);
  p.opaque = 1;
  ASSERT_EQ(QuantizeColors(p, 256, nullptr, nullptr, 0), 1);
  EXPECT_EQ(p.model, Indexed8);
  EXPECT_EQ(p.colours, 256);
  TINT a, b;
  // Colours are gathered in cells of 5, 6 and 5 bits and come back as the cell's centre: 200 >> 3
  // = 25 and 25 * 8 + 4 = 204 for red, 100 >> 2 = 25 and 25 * 4 + 2 = 102 for green.
  a.SetColor(204, 102, 52);
  b.SetColor(12, 22, 28);
  EXPECT_EQ(p.palette[0].LayValue(), a.LayValue());
  EXPECT_EQ(p.palette[1].LayValue(), b.LayValue());
  // The palette has all 256 entries asked for; those not needed are opaque black, as alpha is the
  // low byte of the value.
  EXPECT_EQ(p.palette[2].LayValue(), 0x000000FFu);
  EXPECT_EQ(p.palette[255].LayValue(), 0x000000FFu);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) EXPECT_EQ(Index(p, x, y), x < 3 ? 0u : 1u);
  EXPECT_EQ(p.opaque, 1);
}

TEST(Quantize, TransparencyReservesTheLastSlot) {
  PXMP p;
  Gradient(p);
  for (int x = 0; x < 16; x++) Set(p, x, 3, 0, 0, 0, 0);
  Set(p, 5, 5, 100, 0, 0, 0);  // partial alpha is flattened onto the matte colour
  p.opaque = 0;
  p.matte = 0x112233;
  int out[16];
  ASSERT_EQ(QuantizeColors(p, 16, nullptr, out, 0), 1);
  EXPECT_EQ(p.depth, 4);
  EXPECT_EQ(p.colours, 16);
  EXPECT_EQ(p.opaque, 0);
  // The last of the 16 entries stands for transparency and holds the matte colour. The table
  // handed back marks it with -1, which no real colour can equal.
  EXPECT_EQ(p.LayTranspIndex(), 15);
  EXPECT_EQ(p.palette[15].LayRgb(), 0x112233);
  for (int x = 0; x < 16; x++) EXPECT_EQ(Index(p, x, 3), 15u);
  EXPECT_NE(Index(p, 5, 5), 15u);
  EXPECT_EQ(out[15], -1);
  EXPECT_GE(out[0], 0);
}

TEST(Quantize, StandardPalette) {
  PXMP p;
  Gradient(p);
  int out[256];
  ASSERT_EQ(QuantizeColors(p, 256, nullptr, out, QuantFixed | QuantPlain), 1);
  // Red takes the low three bits of the entry number in steps of 0x20, green the next three, and
  // blue the top two in steps of 0x40. Entry 255 is thus 7 * 0x20, 7 * 0x20, 3 * 0x40.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0x200000);
  EXPECT_EQ(out[7], 0xE00000);
  EXPECT_EQ(out[8], 0x002000);
  EXPECT_EQ(out[255], 0xE0E0C0);
  EXPECT_EQ(p.palette[255].LayRgb(), 0xE0E0C0);
  // Without dithering each pixel takes its cell's nearest entry: (255, 8, 40)
  // is nearest to (224, 0, 64), entry 7 + 64.
  EXPECT_EQ(Index(p, 15, 0), 71u);
}

TEST(Quantize, DepthFollowsTheCount) {
  // The depth is the smallest of 1, 4 and 8 bits that can hold n indices, while the colour count
  // stays exactly n. Every index must then be below n, or it would point past the palette.
  for (auto [n, depth] : {std::pair{2, 1}, std::pair{3, 4}, std::pair{16, 4}, std::pair{17, 8}}) {
    PXMP p;
    Gradient(p);
    ASSERT_EQ(QuantizeColors(p, n, nullptr, nullptr, 0), 1) << n;
    EXPECT_EQ(p.depth, depth) << n;
    EXPECT_EQ(p.colours, n) << n;
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) ASSERT_LT(Index(p, x, y), unsigned(n));
  }
}

TEST(Quantize, RequestsThatNeedNoWork) {
  PXMP p;
  ASSERT_TRUE(p.Configure(4, 4, 8, 200, 0));
  EXPECT_EQ(QuantizeColors(p, 256, nullptr, nullptr, 0), 1);
  // The 200 colours already fit into 256, so the count is not raised to the number asked for.
  EXPECT_EQ(p.colours, 200);
  PXMP g;
  ASSERT_TRUE(g.Configure(4, 4, 8, 0, 0));
  EXPECT_EQ(QuantizeColors(g, 256, nullptr, nullptr, 0), 1);
  EXPECT_EQ(g.model, Grayscale);
  // Counts of 0 and 257 are refused even for a picture that needs no work at 256.
  EXPECT_EQ(QuantizeColors(g, 0, nullptr, nullptr, 0), 0);
  EXPECT_EQ(QuantizeColors(g, 257, nullptr, nullptr, 0), 0);
}

TEST(Quantize, KeepModelChangesOnlyColours) {
  PXMP p;
  Gradient(p);
  Set(p, 0, 0, 7, 1, 2, 3);
  p.opaque = 0;
  ASSERT_EQ(QuantizeColors(p, 4, nullptr, nullptr, QuantKeepModel | QuantOctree | QuantPlain), 1);
  EXPECT_EQ(p.model, FullTint);
  // The alpha byte set above survives, as only the colour bytes are replaced.
  EXPECT_EQ(p.raster[0], 7);
  int seen = 0;
  unsigned colours[8];
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      unsigned c = (p.Row(y)[x * 4 + 1] << 16) | (p.Row(y)[x * 4 + 2] << 8) | p.Row(y)[x * 4 + 3];
      bool known = false;
      for (int i = 0; i < seen; i++) known |= colours[i] == c;
      if (!known) {
        // Stopping at the fifth colour also keeps the write below within the array.
        ASSERT_LT(seen, 4);
        colours[seen++] = c;
      }
    }
}

TEST(Quantize, GivenEntriesAndSnapping) {
  PXMP p;
  Gradient(p);
  // The -1 is skipped and later entries close the gap, so green moves from place 2 to 1 and the
  // last palette entry is left black.
  int entries[4] = {0xFF0000, -1, 0x00FF00, 0x0000FF};
  ASSERT_EQ(QuantizeColors(p, 4, entries, nullptr, QuantFixed | QuantPlain), 1);
  EXPECT_EQ(p.palette[0].LayRgb(), 0xFF0000);
  EXPECT_EQ(p.palette[1].LayRgb(), 0x00FF00);
  EXPECT_EQ(p.palette[2].LayRgb(), 0x0000FF);
  EXPECT_EQ(p.palette[3].LayRgb(), 0);

  PXMP q;
  Gradient(q);
  int table[256];
  // Only black and white are usable in the table. Each of the eight entries must snap to one of
  // them, so duplicates in the palette are expected.
  for (int i = 0; i < 256; i++) table[i] = i < 2 ? (i ? 0xFFFFFF : 0x000000) : -1;
  ASSERT_EQ(QuantizeColors(q, 8, table, nullptr, QuantMedianCut | QuantSnapTable | QuantPlain), 1);
  for (int i = 0; i < 8; i++) {
    int c = q.palette[i].LayRgb();
    EXPECT_TRUE(c == 0 || c == 0xFFFFFF) << i;
  }
}

TEST(Quantize, MedianSplitOfTwoCells) {
  std::vector<unsigned> hist(65536, 0);
  // A histogram cell is numbered red << 11 | green << 5 | blue. Red 3 gives the centre 3 * 8 + 4 =
  // 28, green 10 gives 42 and blue 4 gives 36; the counts 5 and 3 add up to the 8 passed below.
  hist[(3 << 11) | (10 << 5) | 4] = 5;
  hist[(20 << 11) | (10 << 5) | 4] = 3;
  TINT pal[4] = {};
  int count = 0;
  MedianSplit(hist.data(), pal, &count, 0, 31, 0, 63, 0, 31, 2, 8);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(pal[0].red, 28);
  EXPECT_EQ(pal[0].green, 42);
  EXPECT_EQ(pal[0].blue, 36);
  EXPECT_EQ(pal[1].red, 164);
  count = 0;
  MedianSplit(hist.data(), pal, &count, 0, 31, 0, 63, 0, 31, 1, 8);
  ASSERT_EQ(count, 1);
  // With one colour allowed both cells share a box, and the entry is their mean weighted by pixel
  // count: 636 / 8 = 79.
  EXPECT_EQ(pal[0].red, (5 * 28 + 3 * 164 + 4) / 8);
}

TEST(Quantize, CutBitsReplicatesKeptBits) {
  PXMP p;
  Gradient(p);
  ASSERT_EQ(QuantizeColors(p, 8, nullptr, nullptr, QuantMedianCut | QuantCutBits | QuantPlain), 1);
  for (int i = 0; i < 8; i++) {
    unsigned r = p.palette[i].red, g = p.palette[i].green;
    // Five bits of red are kept and their top three repeated below them: 25 is 11001 and becomes
    // 11001110, or 206. Green keeps six bits and repeats two.
    EXPECT_EQ(r & 7, r >> 5) << i;
    EXPECT_EQ(g & 3, g >> 6) << i;
  }
}

TEST(Quantize, GoldenFloydSteinberg) {
  PXMP p;
  Gradient(p);
  ASSERT_EQ(QuantizeColors(p, 8, nullptr, nullptr, QuantMedianCut | QuantFloyd), 1);
  std::string dump = Dump(p);
  EXPECT_EQ(dump, Golden("quantize_floyd.txt", dump));
}

TEST(Quantize, GoldenRiemersma) {
  PXMP p;
  Gradient(p);
  ASSERT_EQ(QuantizeColors(p, 8, nullptr, nullptr, QuantMedianCut | QuantRiemersma), 1);
  std::string dump = Dump(p);
  EXPECT_EQ(dump, Golden("quantize_riemersma.txt", dump));
}

TEST(Quantize, ConcurrentCallsGiveTheSameResult) {
  const unsigned methods[] = {QuantPopularity | QuantFloyd, QuantMedianCut | QuantRiemersma, QuantOctree | QuantPlain,
                              QuantFixed | QuantFloyd};
  for (unsigned flags : methods) {
    PXMP alone;
    Gradient(alone);
    ASSERT_EQ(QuantizeColors(alone, 12, nullptr, nullptr, flags), 1);
    const std::string want = Dump(alone);
    std::vector<std::string> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 5; i++) {
          PXMP p;
          Gradient(p);
          QuantizeColors(p, 12, nullptr, nullptr, flags);
          if (i == 4) got[size_t(t)] = Dump(p);
        }
      });
    for (std::thread& t : threads) t.join();
    for (const std::string& g : got) EXPECT_EQ(g, want) << flags;
  }
}

TEST(Quantize, RiemersmaCurveVisitsEveryCellOnce) {
  for (int order = 1; order <= 4; order++) {
    int side = 1 << order;
    std::vector<uint8_t> raster(size_t(side * side * 4), 0);
    std::vector<uint8_t> idx(size_t(side * side), 0);
    for (size_t i = 0; i < raster.size(); i += 4) raster[i] = 255;
    uint8_t table[65536] = {};
    // Every colour maps to index 1 while the indices start at 0, so a cell the curve missed would
    // still read 0.
    std::fill(table, table + 65536, uint8_t(1));
    TINT pal[2] = {};
    RMRV s{};
    s.raster = raster.data();
    s.stride = side * 4;
    s.width = side;
    s.height = side;
    s.indices = idx.data();
    s.table = table;
    s.palette = pal;
    RiemerCurve(order, 0, &s);
    EXPECT_EQ(s.x, side - 1);
    EXPECT_EQ(s.y, 0);
    // A walk over side * side cells makes one move fewer than there are cells, so the cell it
    // stops on gets a call of its own.
    RiemerSetPixel(-1, &s);
    for (uint8_t v : idx) ASSERT_EQ(v, 1);
  }
}

}  // namespace
