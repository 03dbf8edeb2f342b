/*
 * Pins down the behaviour of PXMP: how a requested size, depth and colour count become a stride,
 * palette and model, and how fills, clipping, alpha edits, copies and the binary record act on
 * that storage. Most tests call Configure first, because it allocates the raster and palette that
 * the later calls change, and then read the public fields directly. The record tests go through
 * Write, which serializes a pixmap into a byte vector; they alter or shorten those bytes and read
 * them into a second pixmap. Refused calls are checked twice, for the 0 they return and for fields
 * left as they were.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Serial.h"
#include "imaging/Pixmap.h"
#include "imaging/Resources.h"

namespace {

// The first five fields are the arguments to Configure and the rest are the results expected from
// it. The expected depth and colour count are kept apart from the requested ones because Configure
// may change both.
struct ConfigureCase {
  int w, h, depth, colours;
  unsigned flags;
  int stride, outDepth, outColours;
  long paletteSize;
  uint8_t model, opaque;
};

// GoogleTest finds this overload by argument-dependent lookup when it names a failing case.
// Without it the report would show the struct as raw bytes.
void PrintTo(const ConfigureCase& c, std::ostream* os) {
  *os << c.w << "x" << c.h << " depth " << c.depth << " colours " << c.colours << " flags " << c.flags;
}

class ConfigureTable : public ::testing::TestWithParam<ConfigureCase> {};

TEST_P(ConfigureTable, SizesAndModel) {
  const ConfigureCase& c = GetParam();
  PXMP p;
  ASSERT_EQ(p.Configure(c.w, c.h, c.depth, c.colours, c.flags), 1);
  EXPECT_EQ(p.stride, c.stride);
  EXPECT_EQ(p.depth, c.outDepth);
  EXPECT_EQ(p.storage, c.outDepth);
  EXPECT_EQ(p.colours, c.outColours);
  EXPECT_EQ(p.paletteSize, c.paletteSize);
  EXPECT_EQ(p.palette != nullptr, c.paletteSize != 0);
  // The product is widened to long before multiplying, so a case with a large stride and height
  // cannot overflow int on platforms where long is wider.
  EXPECT_EQ(p.rasterSize, long(c.stride) * c.h);
  EXPECT_EQ(p.model, c.model);
  EXPECT_EQ(p.opaque, c.opaque);
  EXPECT_EQ(p.valid, 1);
}

// Rows are padded to four bytes: 3 pixels of 24 bits take 9 bytes and give a stride of 12, and 33
// pixels of 1 bit take 5 and give 8. Depths 16 and 0 both become 32. The palette is sized by depth
// and not by colours, so 1 bit with one colour still gets 8 bytes, and 300 colours are cut to 256.
INSTANTIATE_TEST_SUITE_P(
    Pixmap, ConfigureTable,
    ::testing::Values(ConfigureCase{3, 1, 24, 0, 0, 12, 24, 0, 0, RgbColor, 1},
                      ConfigureCase{7, 2, 4, 0, 0, 4, 4, 16, 64, Indexed4, 1},
                      ConfigureCase{10, 10, 16, 5, 0, 40, 32, 0, 0, FullTint, 0},
                      ConfigureCase{10, 10, 8, 0, 1, 12, 8, 0, 0, Alphacity, 0},
                      ConfigureCase{10, 10, 8, 0, 0, 12, 8, 0, 0, Grayscale, 1},
                      ConfigureCase{10, 10, 8, 300, 0, 12, 8, 256, 1024, Indexed8, 1},
                      ConfigureCase{33, 1, 1, 0, 0, 8, 1, 2, 8, Indexed1, 1},
                      ConfigureCase{5, 1, 1, 1, 0, 4, 1, 1, 8, Indexed1, 1},
                      ConfigureCase{20000, 1, 0, 0, 0, 80000, 32, 0, 0, FullTint, 0}));

TEST(Pixmap, RefusedSizesAndLockChangeNothing) {
  PXMP p;
  ASSERT_TRUE(p.Configure(4, 4, 24, 0, 0));
  uint8_t* raster = p.raster;
  // Both dimensions must lie from 1 to 20000, so each pair steps just outside one end of one of
  // them while the other stays valid.
  for (auto [w, h] : {std::pair{0, 5}, std::pair{20001, 5}, std::pair{5, 0}, std::pair{5, 20001}}) {
    EXPECT_EQ(p.Configure(w, h, 8, 0, 0), 0);
    EXPECT_EQ(p.width, 4);
    EXPECT_EQ(p.depth, 24);
    EXPECT_EQ(p.raster, raster);
  }
  // The 8 x 8 request would be accepted on an unlocked pixmap, so a 0 here can only come from the
  // lock. Erase obeys the same lock.
  p.locked = 1;
  EXPECT_EQ(p.Configure(8, 8, 8, 0, 0), 0);
  EXPECT_EQ(p.Erase(), 0);
  EXPECT_EQ(p.width, 4);
  EXPECT_EQ(p.raster, raster);
  p.locked = 0;
  EXPECT_EQ(p.Erase(), 1);
  EXPECT_EQ(p.valid, 0);
  EXPECT_EQ(p.raster, nullptr);
  EXPECT_EQ(p.matte, 0xFFFFFFu);
}

// Width, height and depth match the earlier call, so the raster, opaque and state survive although
// the colour count changes. Only the palette goes, which turns the model from indexed to grey.
TEST(Pixmap, ReconfigureSameSizeKeepsRasterAndOpaque) {
  PXMP p;
  ASSERT_TRUE(p.Configure(8, 2, 8, 16, 0));
  std::memset(p.raster, 7, size_t(p.rasterSize));
  p.opaque = 0;
  p.state = 4;
  ASSERT_TRUE(p.Configure(8, 2, 8, 0, 0));
  EXPECT_EQ(p.model, Grayscale);
  EXPECT_EQ(p.palette, nullptr);
  EXPECT_EQ(p.raster[5], 7);
  EXPECT_EQ(p.opaque, 0);
  EXPECT_EQ(p.state, 4);
  // Negative depth and colours keep the current ones; KeepFlags the flags.
  p.flags = 1;
  ASSERT_TRUE(p.Configure(3, 3, -1, -1, PXMP::KeepFlags));
  // Depth stays 8 and colours stay 0, and 8 bits without a palette is a mask only when flag 1 is
  // set. The model therefore shows that the flag was kept.
  EXPECT_EQ(p.model, Alphacity);
}

TEST(Pixmap, FillAndClear) {
  PXMP p;
  ASSERT_TRUE(p.Configure(3, 2, 32, 0, 0));
  TINT t;
  t = 0x332211FFu;
  p.Fill(t);
  EXPECT_EQ(p.state, 1);
  EXPECT_EQ(p.opaque, 1);
  // Pixels are stored as alpha, red, green, blue, while the packed value has alpha in its lowest
  // byte and red above it. Skipping one row, one pixel and one byte lands on red, which is 0x11 in
  // 0x332211FF.
  EXPECT_EQ(p.raster[p.stride + 4 + 1], 0x11);
  p.Fill(0);
  EXPECT_EQ(p.state, 0);
  EXPECT_EQ(p.opaque, 0);
  p.Fill(255);
  EXPECT_EQ(p.opaque, 1);
  p.Clear();
  EXPECT_EQ(p.opaque, 0);
  EXPECT_EQ(p.raster[0], 0);
}

TEST(Pixmap, ClipAreas) {
  PXMP p;
  ASSERT_TRUE(p.Configure(10, 10, 8, 0, 0));
  AREA a(-5, -5, 3, 3);
  EXPECT_EQ(p.ClipArea(a), 1);
  EXPECT_EQ(a, AREA(0, 0, 3, 3));
  AREA b(12, 0, 20, 5);
  EXPECT_EQ(p.ClipArea(b), 0);
  // A default AREA stands for the whole pixmap, so clipping replaces it with the full 10 x 10
  // bounds and does not report it as empty.
  AREA z;
  EXPECT_EQ(p.ClipArea(z), 1);
  EXPECT_EQ(z, AREA(0, 0, 10, 10));

  // The smallest int as a width stands for the full width of 10. Moving x from -2 to 0 then takes
  // 2 off, leaving 8, and a height of 20 from y = 3 is cut to 7.
  int x = -2, y = 3, w = int(0x80000000u), h = 20;
  EXPECT_EQ(p.ClipArea(x, y, w, h), 1);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 7);

  PXMP src;
  ASSERT_TRUE(src.Configure(6, 6, 8, 0, 0));
  // Clipping against the source moves the destination by the same amount, so the pixels still line
  // up. Raising sx by 3 to 0 raises dx from 1 to 4 and cuts the width from 5 to 2.
  int sx = -3, sy = 0, dx = 1, dy = 0;
  w = 5;
  h = 5;
  EXPECT_EQ(p.ClipArea(src, sx, sy, dx, dy, w, h), 1);
  EXPECT_EQ(sx, 0);
  EXPECT_EQ(dx, 4);
  EXPECT_EQ(w, 2);
  // Extreme values clip to nothing without overflowing.
  sx = 0x7FFFFFF0, sy = 0, dx = -0x7FFFFFF0, dy = 0, w = 0x7FFFFFFF, h = 1;
  EXPECT_EQ(p.ClipArea(src, sx, sy, dx, dy, w, h), 0);
}

// The third argument names the transparent entry, or -1 for none. Alpha in the supplied entries is
// ignored: the 9 set here becomes 255, or 0 for the chosen index, and opaque follows from that
// choice.
TEST(Pixmap, ImportPaletteEntries) {
  PXMP p;
  ASSERT_TRUE(p.Configure(4, 4, 4, 4, 0));
  TINT e[4];
  for (int i = 0; i < 4; i++) e[i].SetColor(i, i, i), e[i].alpha = 9;
  ASSERT_EQ(p.ImportPalette(e, 0, -1), 1);
  EXPECT_EQ(p.opaque, 1);
  for (int i = 0; i < 4; i++) EXPECT_EQ(p.palette[i].alpha, 255);
  ASSERT_EQ(p.ImportPalette(e, 0, 2), 1);
  EXPECT_EQ(p.palette[2].alpha, 0);
  EXPECT_EQ(p.opaque, 0);
  EXPECT_EQ(p.LayTranspIndex(), 2);
  PXMP none;
  EXPECT_EQ(none.ImportPalette(e, 0, -1), 0);
}

// The lowest transparent index wins. Pixels using 7 are rewritten to 3 and the opaque index 1 is
// untouched, while entry 7 itself keeps its zero alpha.
TEST(Pixmap, UnifyTranspIndexRepointsLaterEntries) {
  PXMP p;
  ASSERT_TRUE(p.Configure(4, 1, 8, 8, 0));
  for (int i = 0; i < 8; i++) p.palette[i] = 0xFFu;
  p.palette[3].alpha = 0;
  p.palette[7].alpha = 0;
  uint8_t px[4] = {7, 1, 7, 3};
  std::memcpy(p.raster, px, 4);
  EXPECT_EQ(p.UnifyTranspIndex(), 3);
  EXPECT_EQ(p.raster[0], 3);
  EXPECT_EQ(p.raster[1], 1);
  EXPECT_EQ(p.raster[2], 3);
  EXPECT_EQ(p.palette[7].alpha, 0);
}

TEST(Pixmap, AlphaOperations) {
  PXMP p;
  ASSERT_TRUE(p.Configure(4, 4, 32, 0, 0));
  p.Fill(0);
  // Right and bottom edges are exclusive, so this area is the single pixel (1, 1), whose alpha
  // sits at byte 4 of row 1. The other pixels are still transparent, hence opaque stays 0.
  EXPECT_EQ(p.RaiseAlpha(AREA(1, 1, 2, 2)), 1);
  EXPECT_EQ(p.opaque, 0);
  EXPECT_EQ(p.Row(1)[4], 255);
  EXPECT_EQ(p.RaiseAlpha(AREA()), 1);
  EXPECT_EQ(p.opaque, 1);
  // RaiseAlpha takes a default AREA as the whole pixmap, but ClearAlpha refuses it and needs an
  // explicit area.
  EXPECT_EQ(p.ClearAlpha(AREA()), 0);
  EXPECT_EQ(p.ClearAlpha(AREA(0, 0, 1, 1)), 1);
  EXPECT_EQ(p.opaque, 0);
  EXPECT_EQ(p.raster[0], 0);
  EXPECT_EQ(p.raster[4], 255);
}

TEST(Pixmap, MonotoneAndFlips) {
  PXMP p;
  ASSERT_TRUE(p.Configure(3, 2, 24, 0, 0));
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) p.Row(y)[x * 3] = 10, p.Row(y)[x * 3 + 1] = 20, p.Row(y)[x * 3 + 2] = 30;
  TINT t;
  EXPECT_EQ(p.IsMonotone(t), 1);
  // Red 10, green 20 and blue 30 pack with blue highest and alpha lowest, giving 0x1E140AFF. When
  // the pixels differ, the output colour is reset to 0 and not left at its last value.
  EXPECT_EQ(t.LayValue(), 0x1E140AFFu);
  p.SwapChannels();
  EXPECT_EQ(p.raster[0], 30);
  p.Row(1)[0] = 99;
  EXPECT_EQ(p.IsMonotone(t), 0);
  EXPECT_EQ(t.LayValue(), 0u);
  // Row order is reversed, so the 99 written to the start of row 1 turns up at raster[0].
  p.InvertStorage();
  EXPECT_EQ(p.raster[0], 99);

  PXMP g;
  ASSERT_TRUE(g.Configure(2, 2, 8, 0, 0));
  g.Fill(3);
  EXPECT_EQ(g.IsMonotone(t), 0);  // grey and alpha masks never count
}

TEST(Pixmap, ReplicateCopiesFields) {
  PXMP a;
  ASSERT_TRUE(a.Configure(5, 3, 8, 4, 1));
  for (int i = 0; i < 4; i++) a.palette[i] = unsigned(0x01020304 * (i + 1));
  std::memset(a.raster, 2, size_t(a.rasterSize));
  a.matte = 0x123456;
  a.tag = 77;
  a.state = 8;
  a.marks = 8;
  PXMP b;
  ASSERT_EQ(b.Replicate(a), 1);
  EXPECT_EQ(b.width, 5);
  EXPECT_EQ(b.flags, 1u);
  // Four entries of four bytes each are compared, which covers the colours in use and not the
  // whole 1024-byte palette.
  EXPECT_EQ(std::memcmp(b.palette, a.palette, 16), 0);
  // With 5 pixels padded to a stride of 8, byte 7 is row padding, so whole rows are copied and not
  // just the visible pixels.
  EXPECT_EQ(b.raster[7], 2);
  EXPECT_EQ(b.matte, 0x123456u);
  EXPECT_EQ(b.tag, 77);
  EXPECT_EQ(b.state, 8);
  // Unlike tag, matte and state, marks does not travel with a copy.
  EXPECT_EQ(b.marks, 0);
  PXMP empty;
  EXPECT_EQ(b.Replicate(empty), 0);
}

TEST(Pixmap, AdoptTakesStorage) {
  PXMP a;
  ASSERT_TRUE(a.Configure(5, 3, 8, 4, 1));
  for (int i = 0; i < 4; i++) a.palette[i] = unsigned(0x01020304 * (i + 1));
  std::memset(a.raster, 2, size_t(a.rasterSize));
  a.matte = 0x123456;
  a.tag = 77;
  a.state = StateCopied;
  uint8_t* raster = a.raster;
  TINT* palette = a.palette;
  PXMP b;
  ASSERT_TRUE(b.Configure(40, 40, 32, 0, 0));  // its own storage goes (the leak check sees it)

  // Refused while either side is locked, or from an empty pixmap: nothing moves.
  for (int side = 0; side < 2; side++) {
    (side ? b : a).locked = 1;
    EXPECT_EQ(b.Adopt(a), 0);
    EXPECT_EQ(a.raster, raster);
    EXPECT_EQ(b.width, 40);
    (side ? b : a).locked = 0;
  }
  PXMP empty;
  EXPECT_EQ(b.Adopt(empty), 0);
  EXPECT_EQ(b.width, 40);
  // Adopting itself succeeds and must not release its own storage.
  EXPECT_EQ(b.Adopt(b), 1);
  EXPECT_EQ(b.width, 40);

  ASSERT_EQ(b.Adopt(a), 1);
  // Equal pointers show that the blocks changed hands and were not copied, so from here on b owns
  // them.
  EXPECT_EQ(b.raster, raster);
  EXPECT_EQ(b.palette, palette);
  EXPECT_EQ(b.width, 5);
  EXPECT_EQ(b.height, 3);
  EXPECT_EQ(b.depth, 8);
  EXPECT_EQ(b.colours, 4);
  EXPECT_EQ(b.model, Indexed8);
  EXPECT_EQ(b.stride, 8);
  EXPECT_EQ(b.rasterSize, 24);
  EXPECT_EQ(b.paletteSize, 1024);
  EXPECT_EQ(b.matte, 0x123456u);
  EXPECT_EQ(b.tag, 77);
  EXPECT_EQ(b.state, StateCopied);
  EXPECT_EQ(b.palette[2].LayValue(), 0x0306090Cu);
  EXPECT_EQ(b.valid, 1);
  // The source is left empty and usable.
  EXPECT_EQ(a.valid, 0);
  EXPECT_EQ(a.raster, nullptr);
  EXPECT_EQ(a.palette, nullptr);
  EXPECT_EQ(a.width, 0);
  ASSERT_TRUE(a.Configure(2, 2, 32, 0, 0));
  // The old block is still held by b, so a new allocation in a cannot share its address.
  EXPECT_NE(a.raster, raster);
}

TEST(Pixmap, ReplicateTileAndMask) {
  TILE tile;
  tile.width = 2;
  tile.height = 2;
  tile.opaque = 1;
  // Two rows of two pixels at four bytes each need exactly 16 bytes, which is why 15 is refused
  // below.
  ASSERT_TRUE(tile.pixels.Allocate(16, 0x55));
  PXMP p;
  ASSERT_EQ(p.Replicate(tile), 1);
  EXPECT_EQ(p.model, FullTint);
  EXPECT_EQ(p.opaque, 1);
  EXPECT_EQ(p.Row(1)[7], 0x55);
  tile.pixels.Allocate(15, 0);  // too short for 2 x 2
  EXPECT_EQ(p.Replicate(tile), 0);

  MASK mask;
  mask.width = 3;
  mask.height = 1;
  ASSERT_TRUE(mask.weights.Allocate(3, 200));
  ASSERT_EQ(p.Replicate(mask), 1);
  EXPECT_EQ(p.model, Alphacity);
  EXPECT_EQ(p.matte, 0u);
  EXPECT_EQ(p.raster[2], 200);
}

// The buffer is larger than any record made here and is trimmed to the bytes written, so callers
// can rely on size() as the record length.
std::vector<uint8_t> Write(PXMP& p) {
  std::vector<uint8_t> buf(1 << 16);
  SRLZ s(buf.data(), buf.size(), SRLZ::Writing);
  EXPECT_EQ(p.Serialize(s), 1);
  buf.resize(size_t(s.LayOffset()));
  return buf;
}

TEST(PixmapRecord, EmptyPixmapIsStampAndZero) {
  PXMP p;
  std::vector<uint8_t> rec = Write(p);
  ASSERT_EQ(rec.size(), 8u);
  EXPECT_EQ(rec[4] | rec[5] | rec[6] | rec[7], 0);
  PXMP q;
  ASSERT_TRUE(q.Configure(2, 2, 24, 0, 0));
  SRLZ r(rec.data(), rec.size(), SRLZ::Reading);
  // Reading an empty record succeeds but does not empty the target, which keeps its 2 x 2 size.
  EXPECT_EQ(q.Serialize(r), 1);
  EXPECT_EQ(q.width, 2);
  EXPECT_EQ(q.depth, 24);
}

TEST(PixmapRecord, RoundTripIsByteExact) {
  PXMP p;
  ASSERT_TRUE(p.Configure(5, 3, 4, 5, 0x10));
  for (long i = 0; i < p.paletteSize; i++) reinterpret_cast<uint8_t*>(p.palette)[i] = uint8_t(i * 3);
  for (long i = 0; i < p.rasterSize; i++) p.raster[i] = uint8_t(i * 7 + 1);
  p.matte = 0xABCDEF;
  p.completion = 2;
  p.tag = -5;
  p.margin = 12;
  p.state = 0x48;
  p.opaque = 0;
  std::vector<uint8_t> rec = Write(p);
  // The 64 is the palette, 16 entries although only 5 colours were asked for. The 12 is the
  // raster, three rows of stride 4, and the last 4 is the channel order word.
  EXPECT_EQ(rec.size(), 4 + 4 + 20 + 12 + 3 + 64 + 12 + 4u);
  PXMP q;
  SRLZ r(rec.data(), rec.size(), SRLZ::Reading);
  ASSERT_EQ(q.Serialize(r), 1);
  EXPECT_EQ(q.model, Indexed4);
  EXPECT_EQ(q.completion, 2);
  EXPECT_EQ(q.state, 0x48);
  EXPECT_EQ(Write(q), rec);
}

// Sizes a record claims are taken only when its rows are there: a record
// far too short for them fails before anything is allocated and keeps the
// pixmap as it was; one a few rows short fails too.
TEST(PixmapRecord, ClaimedSizesBeyondTheBytesFail) {
  PXMP p;
  ASSERT_TRUE(p.Configure(4, 4, 32, 0, 0));
  std::vector<uint8_t> rec = Write(p);
  // Kept marks claims so large that they must fail before the target is touched. The others need
  // 80 raster bytes where 64 were written, and for those only the failure is required.
  struct {
    int32_t width, height, depth;
    bool kept;
  } cases[] = {{20000, 20000, 32, true}, {20000, 1, 1, true}, {64, 64, 8, true}, {5, 4, 32, false}, {4, 5, 32, false}};
  for (auto& c : cases) {
    std::vector<uint8_t> bad = rec;
    // Width, height and depth are stored as 32-bit values at offsets 8, 12 and 16, after the stamp
    // and the word that follows it.
    std::memcpy(bad.data() + 8, &c.width, 4);
    std::memcpy(bad.data() + 12, &c.height, 4);
    std::memcpy(bad.data() + 16, &c.depth, 4);
    PXMP q;
    ASSERT_TRUE(q.Configure(3, 3, 24, 0, 0));
    SRLZ r(bad.data(), bad.size(), SRLZ::Reading);
    EXPECT_EQ(q.Serialize(r), 0) << c.width << "x" << c.height;
    if (c.kept) {
      EXPECT_EQ(q.width, 3) << c.width << "x" << c.height;
      EXPECT_EQ(q.depth, 24) << c.width << "x" << c.height;
    }
  }
}

TEST(PixmapRecord, ChannelOrderWordReversesPixels) {
  PXMP p;
  ASSERT_TRUE(p.Configure(2, 1, 32, 0, 0));
  uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(p.raster, px, 8);
  std::vector<uint8_t> rec = Write(p);
  // The order word is the last four bytes of the record, and setting it makes the reader reverse
  // the bytes within each 32-bit pixel.
  rec[rec.size() - 4] = 1;
  PXMP q;
  SRLZ r(rec.data(), rec.size(), SRLZ::Reading);
  ASSERT_EQ(q.Serialize(r), 1);
  uint8_t want[8] = {4, 3, 2, 1, 8, 7, 6, 5};
  EXPECT_EQ(std::memcmp(q.raster, want, 8), 0);
}

TEST(PixmapRecord, TruncatedOrCraftedRecordsFail) {
  PXMP p;
  ASSERT_TRUE(p.Configure(6, 4, 24, 0, 0));
  // A fill other than zero makes leftovers visible: if a failed read left part of the rows in the
  // raster, the zero check below would find 0xAB.
  std::memset(p.raster, 0xAB, size_t(p.rasterSize));
  std::vector<uint8_t> rec = Write(p);
  // Every truncation fails, and what was configured holds no stale bytes.
  for (size_t n = 0; n < rec.size(); n++) {
    PXMP q;
    SRLZ r(rec.data(), n, SRLZ::Reading);
    EXPECT_EQ(q.Serialize(r), 0) << n;
    if (q.raster) {
      for (long i = 0; i < q.rasterSize; i++) {
        ASSERT_EQ(q.raster[i], 0) << n;
      }
    }
  }
  // A size out of range is refused and leaves the target as it was.
  std::vector<uint8_t> bad = rec;
  int32_t huge = 20001;
  std::memcpy(&bad[8], &huge, 4);
  PXMP q;
  ASSERT_TRUE(q.Configure(1, 1, 8, 0, 0));
  SRLZ r(bad.data(), bad.size(), SRLZ::Reading);
  EXPECT_EQ(q.Serialize(r), 0);
  EXPECT_EQ(q.width, 1);
  EXPECT_EQ(q.depth, 8);
  // A wrong stamp.
  bad = rec;
  bad[0] ^= 1;
  SRLZ r2(bad.data(), bad.size(), SRLZ::Reading);
  EXPECT_EQ(q.Serialize(r2), 0);
}

TEST(PixmapLayout, FieldOffsetsAndVirtualSlots) {
  // The movie player calls Configure and Erase through slots 2 and 3.
  struct Probe : PXMP {
    int calls = 0;
    int Configure(int w, int h, int d, int c, unsigned f) override {
      calls++;
      return PXMP::Configure(w, h, d, c, f);
    }
  } probe;
  using Slot = int (*)(PXMP*, int, int, int, int, unsigned);
  // Reads the table pointer from the start of the object and calls its entries as plain functions,
  // which relies on the platform's C++ ABI. Adding or moving a virtual function ahead of Configure
  // would shift these slots.
  void** vtable = *reinterpret_cast<void***>(static_cast<PXMP*>(&probe));
  Slot configure = reinterpret_cast<Slot>(vtable[2]);
  EXPECT_EQ(configure(&probe, 4, 4, 8, 0, 0), 1);
  // The counter shows that the slot led to the override and not to some other function with a
  // compatible signature.
  EXPECT_EQ(probe.calls, 1);
  using Erase = int (*)(PXMP*);
  EXPECT_EQ(reinterpret_cast<Erase>(vtable[3])(&probe), 1);
  EXPECT_EQ(probe.valid, 0);
}

}  // namespace
