// TIFF reading and writing.
#include <gtest/gtest.h>

#include <cstdio>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "TempDir.h"
#include "imaging/Tiff.h"

#include <tiffio.h>

namespace {

// Little-endian reads, fit for the files the writer makes. The caller has to keep at + 1, or at +
// 3 for U32, inside the buffer.
unsigned U16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
unsigned U32(const Bytes& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// Gives the same bytes on each call for a given size: groups of 7 alternate between noise and the
// row number. The loop runs over the full stride, so spare bits at the end of a row are filled
// too.
void Fill(PXMP& p) {
  unsigned seed = 99;
  for (int y = 0; y < p.height; y++)
    for (int i = 0; i < p.stride; i++) {
      seed = seed * 1103515245 + 12345;
      // Runs and noise, so PackBits and LZW meet both.
      p.Row(y)[i] = (i / 7) % 2 ? uint8_t(y) : uint8_t(seed >> 24);
    }
}

// Rows are compared in whole bytes: 123 pixels of 1 bit take (123 + 7) / 8 = 16, so the 5 spare
// bits of the last byte must match as well. A failed ASSERT leaves only this function; the calling
// test goes on.
void ExpectSameRows(const PXMP& a, const PXMP& b) {
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  ASSERT_EQ(a.depth, b.depth);
  long bytes = (long(a.width) * a.depth + 7) / 8;
  for (int y = 0; y < a.height; y++) ASSERT_EQ(memcmp(a.Row(y), b.Row(y), size_t(bytes)), 0) << "row " << y;
}

// A little-endian file with one directory: entries (tag, type, count, value)
// and data appended after the directory.
struct BUILD {
  std::vector<std::array<unsigned, 4>> entries;
  Bytes data;  // placed at 8 + directory size

  // Header 8, entry count 2, 12 per entry and 4 for the next directory: seven entries give 98.
  // Each added entry moves the data by 12, so offsets must be stored after the last entry is in.
  size_t DataAt() const { return 8 + 2 + 12 * entries.size() + 4; }
  Bytes File(bool big = false) const {
    Bytes b = big ? Bytes{'M', 'M', 0, 42, 0, 0, 0, 8} : Bytes{'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](unsigned v) {
      if (big) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
      } else {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
      }
    };
    auto put32 = [&](unsigned v) {
      if (big) {
        put16(v >> 16);
        put16(v & 0xFFFF);
      } else {
        put16(v & 0xFFFF);
        put16(v >> 16);
      }
    };
    put16(unsigned(entries.size()));
    for (auto& e : entries) {
      put16(e[0]);
      put16(e[1]);
      put32(e[2]);
      // A single SHORT sits in the first two bytes of the four-byte value field in either byte
      // order. Through put32 a big-endian width of 4 would become 0, 0, 0, 4 and read as 0.
      if (e[1] == 3 && e[2] == 1) {
        put16(e[3]);
        put16(0);
      } else {
        put32(e[3]);
      }
    }
    put32(0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
  }
};

// An 8-bit grey 4 x 2 image, uncompressed, one strip.
BUILD Grey(unsigned photometric) {
  BUILD t;
  // Tests change these entries by index: 2 is bits per sample, 4 the strip offset and 6 the
  // strip's byte count. The offset stays 0 until the list is complete, as DataAt depends on its
  // length.
  t.entries = {{256, 3, 1, 4}, {257, 3, 1, 2}, {258, 3, 1, 8}, {262, 3, 1, photometric}, {273, 4, 1, 0},
               {277, 3, 1, 1}, {279, 4, 1, 8}};
  t.entries[4][3] = unsigned(t.DataAt());
  t.data = {0, 10, 20, 30, 200, 210, 220, 255};
  return t;
}

// The pixels of a file as libtiff reads them: RGBA words, top row first.
bool ReadWithLibtiff(const std::string& path, int& width, int& height, std::vector<uint32_t>& pixels) {
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return false;
  uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  pixels.assign(size_t(w) * h, 0);
  // The last argument, 0, lets libtiff carry on after a decoding error, so callers compare the
  // pixels as well as the result.
  bool ok = w && h && TIFFReadRGBAImageOriented(t, w, h, pixels.data(), ORIENTATION_TOPLEFT, 0) == 1;
  TIFFClose(t);
  width = int(w);
  height = int(h);
  return ok;
}

// The colour of a pixel of ours as 0xRRGGBB.
unsigned ColourAt(const PXMP& p, int x, int y) {
  const uint8_t* row = p.Row(y);
  if (p.depth == 24) return unsigned(row[3 * x] << 16 | row[3 * x + 1] << 8 | row[3 * x + 2]);
  // The leftmost pixel lies in the high bits: at depth 4 an even x takes the upper half of its
  // byte, at depth 1 x = 0 takes bit 7. Plain shades are not stretched to 255, so depths 1 and 4
  // need a palette.
  unsigned v = p.depth == 8 ? row[x] : p.depth == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 15 : (row[x / 8] >> (7 - x % 8)) & 1;
  if (p.palette) return p.palette[v].LayRgb() & 0xFFFFFF;
  return v << 16 | v << 8 | v;
}


}  // namespace

TEST(TiffTest, RoundTripsEveryModelAndCompression) {
  TempDir dir;
  struct MODEL {
    int depth, colours;
    unsigned flags;
  } models[] = {{1, 2, 0}, {4, 16, 0}, {8, 256, 0}, {8, 0, 0}, {8, 0, 1}, {24, 0, 0}};
  for (const MODEL& m : models)
    for (unsigned compression : {0u, TiffPackBits, TiffLzw}) {
      PXMP p, q;
      ASSERT_TRUE(p.Configure(123, 211, m.depth, m.colours, m.flags));
      Fill(p);
      if (p.palette) {
        for (int i = 0; i < p.colours; i++) p.palette[i].SetColor(i * 3 % 256, 255 - i, i / 2);
        // Black and white keep the file at 1 bit. Other colour pairs are stored as 4 bits, as
        // IndexedOneBitPalettes shows, and ExpectSameRows would then stop at the depth.
        if (m.depth == 1) {
          p.palette[0].SetColor(0, 0, 0);
          p.palette[1].SetColor(255, 255, 255);
        }
      }
      ASSERT_EQ(WriteTiffFile(p, dir.file16("a.tif").c_str(), 0, compression), 1);
      ASSERT_EQ(ReadTiffFile(dir.file16("a.tif").c_str(), q, 0, nullptr, 0), 1) << m.depth << " " << compression;
      if (m.flags & 1) {
        // Alphacity is written WhiteIsZero: full alpha reads back as black.
        EXPECT_EQ(q.model, Grayscale);
        EXPECT_EQ(q.Row(3)[5], 255 - p.Row(3)[5]);
        continue;
      }
      ExpectSameRows(p, q);
      for (int i = 0; i < p.colours; i++) EXPECT_EQ(q.palette[i].LayRgb(), p.palette[i].LayRgb());
    }
}

// Every model and compression the writer makes, read by libtiff.
TEST(TiffTest, WrittenFilesReadBackThroughLibtiff) {
  TempDir dir;
  struct MODEL {
    int depth, colours;
  } models[] = {{1, 2}, {4, 16}, {8, 256}, {8, 0}, {24, 0}};
  for (const MODEL& m : models)
    for (unsigned compression : {0u, TiffPackBits, TiffLzw}) {
      PXMP p;
      ASSERT_TRUE(p.Configure(123, 211, m.depth, m.colours, 0));
      Fill(p);
      for (int i = 0; i < p.colours; i++) p.palette[i].SetColor(i * 3 % 256, 255 - i, i / 2);
      if (m.depth == 1) {  // written as black and white
        p.palette[0].SetColor(0, 0, 0);
        p.palette[1].SetColor(255, 255, 255);
      }
      // A second decoder finds mistakes that our writer and reader share and that a round trip
      // would hide.
      ASSERT_EQ(WriteTiffFile(p, dir.file16("a.tif").c_str(), 0, compression), 1);
      int w = 0, h = 0;
      std::vector<uint32_t> pixels;
      ASSERT_TRUE(ReadWithLibtiff(dir.file("a.tif"), w, h, pixels)) << m.depth << " " << compression;
      ASSERT_EQ(w, p.width);
      ASSERT_EQ(h, p.height);
      // Counted, because one broken strip could otherwise print up to 123 x 211 = 25,953 failures.
      int wrong = 0;
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
          uint32_t c = pixels[size_t(y) * w + x];
          unsigned rgb = TIFFGetR(c) << 16 | TIFFGetG(c) << 8 | TIFFGetB(c);
          wrong += rgb != ColourAt(p, x, y);
        }
      EXPECT_EQ(wrong, 0) << m.depth << " bits, compression " << compression;
    }
}

// LZW strips whose lengths end near each code-width change, and long noise
// that fills the table and clears it, read by libtiff.
TEST(TiffTest, LzwStripsAcrossWidthChangesReadBackThroughLibtiff) {
  TempDir dir;
  struct { int width, height; } sizes[] = {{1, 1}, {2, 1}, {300, 1}, {508, 1}, {509, 1}, {510, 1}, {511, 1},
                                           {512, 1}, {1020, 1}, {1021, 1}, {1022, 1}, {2046, 1}, {2047, 1},
                                           {5000, 1}, {7000, 10}};
  for (auto size : sizes)
    for (int kind = 0; kind < 2; kind++) {
      PXMP p;
      ASSERT_TRUE(p.Configure(size.width, size.height, 8, 0, 0));
      unsigned seed = unsigned(size.width);
      for (int y = 0; y < size.height; y++)
        for (int x = 0; x < size.width; x++) {
          seed = seed * 1103515245 + 12345;
          // Kind 0 repeats with period 3, so codes come to stand for longer and longer strings;
          // kind 1 is noise, where nearly every byte costs a code and the table fills fast.
          p.Row(y)[x] = kind ? uint8_t(seed >> 24) : uint8_t((x + y) % 3);
        }
      ASSERT_EQ(WriteTiffFile(p, dir.file16("a.tif").c_str(), 0, TiffLzw), 1);
      int w = 0, h = 0;
      std::vector<uint32_t> pixels;
      ASSERT_TRUE(ReadWithLibtiff(dir.file("a.tif"), w, h, pixels)) << size.width << " " << kind;
      ASSERT_EQ(w, size.width);
      ASSERT_EQ(h, size.height);
      int wrong = 0;
      // The three channels of a grey pixel are equal, so green alone will do.
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) wrong += TIFFGetG(pixels[size_t(y) * w + x]) != p.Row(y)[x];
      EXPECT_EQ(wrong, 0) << size.width << " x " << size.height << " " << kind;
    }
}

TEST(TiffTest, HundredByHundredRgbLayout) {
  TempDir dir;
  PXMP p;
  ASSERT_TRUE(p.Configure(100, 100, 24, 0, 0));
  Fill(p);
  ASSERT_EQ(WriteTiffFile(p, dir.file16("a.tif").c_str(), 0, 0), 1);
  Bytes b = Load(dir.file("a.tif"));
  ASSERT_GE(b.size(), 8u);
  EXPECT_EQ(b[0], 'I');
  EXPECT_EQ(U16(b, 2), 42u);
  // The directory follows the pixels: 8 header bytes and 100 x 100 x 3 = 30,000 bytes of unpadded
  // rows. Values too long for an entry come after it. The directory takes 2 + 16 x 12 + 4 = 198
  // bytes, three SHORTs of bit depth lead to 204, two strip offsets to 212, two byte counts to 220
  // and an 8-byte string to 228.
  size_t d = U32(b, 4);
  EXPECT_EQ(d, 8u + 30000u);
  EXPECT_EQ(U16(b, d), 16u);
  auto entry = [&](int i) { return d + 2 + 12 * size_t(i); };
  EXPECT_EQ(U16(b, entry(4)), 258u);
  EXPECT_EQ(U32(b, entry(4) + 4), 3u);
  EXPECT_EQ(U32(b, entry(4) + 8), d + 198);
  EXPECT_EQ(U32(b, entry(8) + 4), 2u);  // two strips
  EXPECT_EQ(U32(b, entry(8) + 8), d + 204);
  EXPECT_EQ(U16(b, entry(10) + 8), 54u);  // rows per strip
  EXPECT_EQ(U32(b, entry(11) + 8), d + 212);
  EXPECT_EQ(U32(b, entry(13) + 8), d + 220);
  EXPECT_EQ(U32(b, entry(14) + 8), d + 228);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[d + 220])), "Velunor");
  // The strips lie back to back: 54 rows make 16,200 bytes and the other 46 rows 13,800.
  EXPECT_EQ(U32(b, d + 204), 8u);
  EXPECT_EQ(U32(b, d + 208), 8u + 54 * 300);
  EXPECT_EQ(U32(b, d + 212), 54u * 300);
  EXPECT_EQ(U32(b, d + 216), 46u * 300);
  EXPECT_EQ(b[d + 228 + 2], '/');
  // The sixteenth entry is counted but blank, so the number of entries is the same with or without
  // a colour map.
  for (int i = 0; i < 12; i++) EXPECT_EQ(b[entry(15) + size_t(i)], 0) << i;  // no colour map
}

TEST(TiffTest, OneStripKeepsItsPlaceInTheEntries) {
  TempDir dir;
  PXMP p;
  ASSERT_TRUE(p.Configure(10, 10, 8, 0, 0));
  Fill(p);
  ASSERT_EQ(WriteTiffFile(p, dir.file16("a.tif").c_str(), 0, 0), 1);
  Bytes b = Load(dir.file("a.tif"));
  size_t d = U32(b, 4);
  // A lone strip has its offset and byte count in the entries themselves, where two strips need
  // arrays outside. The data starts at 8 and is 10 x 10 = 100 bytes long.
  EXPECT_EQ(U32(b, d + 2 + 12 * 8 + 8), 8u);
  EXPECT_EQ(U32(b, d + 2 + 12 * 11 + 8), 100u);
  EXPECT_EQ(U16(b, d + 2 + 12 * 6 + 8), 1u);  // BlackIsZero
}

// A bilevel TIFF can only say which bit is black, so the order of black and white in the palette
// decides between photometric 1 and 0. Red and blue need a colour map, so that picture is stored
// as 4 bits with 3 x 16 = 48 map values.
TEST(TiffTest, IndexedOneBitPalettes) {
  TempDir dir;
  struct CASE {
    int first, second;
    unsigned photometric, depth;
  } cases[] = {{0x000000, 0xFFFFFF, 1, 1}, {0xFFFFFF, 0x000000, 0, 1}, {0xFF0000, 0x0000FF, 3, 4}};
  for (const CASE& c : cases) {
    PXMP p, q;
    ASSERT_TRUE(p.Configure(9, 3, 1, 2, 0));
    p.palette[0].SetColor(c.first >> 16, c.first >> 8 & 255, c.first & 255);
    p.palette[1].SetColor(c.second >> 16, c.second >> 8 & 255, c.second & 255);
    Fill(p);
    ASSERT_EQ(WriteTiffFile(p, dir.file16("a.tif").c_str(), 0, 0), 1);
    Bytes b = Load(dir.file("a.tif"));
    size_t d = U32(b, 4);
    EXPECT_EQ(U16(b, d + 2 + 12 * 6 + 8), c.photometric);
    EXPECT_EQ(U16(b, d + 2 + 12 * 4 + 8), c.depth);
    EXPECT_EQ(U32(b, d + 2 + 12 * 15 + 4), c.depth == 4 ? 48u : 0u);
    ASSERT_EQ(ReadTiffFile(dir.file16("a.tif").c_str(), q, 0, nullptr, 0), 1);
    // Whatever the storage, each pixel keeps its colour.
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 9; x++) {
        int bit = p.Row(y)[x / 8] >> (7 - x % 8) & 1;
        int index = q.depth == 1 ? q.Row(y)[x / 8] >> (7 - x % 8) & 1 : q.Row(y)[x / 2] >> (x % 2 ? 0 : 4) & 15;
        EXPECT_EQ(q.palette[index].LayRgb(), p.palette[bit].LayRgb());
      }
  }
}

// The three files hold the same sample bytes. Byte order must make no difference, while
// WhiteIsZero turns 10 into 255 - 10 = 245 and 255 into 0.
TEST(TiffTest, BigEndianAndWhiteIsZero) {
  TempDir dir;
  PXMP little, big, white;
  Save(dir.file("l.tif"), Grey(1).File(false));
  Save(dir.file("b.tif"), Grey(1).File(true));
  Save(dir.file("w.tif"), Grey(0).File(false));
  ASSERT_EQ(ReadTiffFile(dir.file16("l.tif").c_str(), little, 0, nullptr, 0), 1);
  ASSERT_EQ(ReadTiffFile(dir.file16("b.tif").c_str(), big, 0, nullptr, 0), 1);
  ASSERT_EQ(ReadTiffFile(dir.file16("w.tif").c_str(), white, 0, nullptr, 0), 1);
  ExpectSameRows(little, big);
  EXPECT_EQ(little.model, Grayscale);
  EXPECT_EQ(little.Row(1)[3], 255);
  EXPECT_EQ(white.Row(1)[3], 0);
  EXPECT_EQ(white.Row(0)[1], 245);
  EXPECT_EQ(IsTiffFile(dir.file16("b.tif").c_str()), 1);
  // A WhiteIsZero 1-bit file: the palette becomes white, black.
  BUILD one = Grey(0);
  // Four pixels of 1 bit fit one byte per row, hence a strip of 2 bytes. No entry is added, so the
  // strip offset stays right.
  one.entries[2][3] = 1;
  one.entries[6][3] = 2;
  ASSERT_EQ(one.entries[0][0], 256u);
  one.data = {0x80, 0x40};
  Save(dir.file("o.tif"), one.File());
  PXMP q;
  ASSERT_EQ(ReadTiffFile(dir.file16("o.tif").c_str(), q, 0, nullptr, 0), 1);
  EXPECT_EQ(q.model, Indexed1);
  EXPECT_EQ(q.palette[0].LayRgb(), 0xFFFFFF);
  EXPECT_EQ(q.palette[1].LayRgb(), 0x000000);
}

TEST(TiffTest, UnsupportedLayoutsAreRefused) {
  TempDir dir;
  // Each entry joins a picture that reads well without it, so the refusal is due to that entry:
  // extra samples, separate planes, tiles, reversed bit order, CCITT Group 4, a floating-point
  // predictor, four samples per pixel. In the last case tag 277 is in the file twice, first as 1
  // and then as 4.
  struct CASE {
    unsigned tag, type, count, value;
  } cases[] = {{338, 3, 1, 1}, {284, 3, 1, 2}, {322, 3, 1, 16}, {266, 3, 1, 2}, {259, 3, 1, 4}, {317, 3, 1, 3},
               {277, 3, 1, 4}};
  for (const CASE& c : cases) {
    BUILD t = Grey(1);
    t.entries.push_back({c.tag, c.type, c.count, c.value});
    t.entries[4][3] = unsigned(t.DataAt());
    Save(dir.file("a.tif"), t.File());
    PXMP p;
    EXPECT_EQ(ReadTiffFile(dir.file16("a.tif").c_str(), p, 0, nullptr, 0), 0) << c.tag;
  }
  // A palette file with 1 bit per sample.
  BUILD t = Grey(3);
  t.entries[2][3] = 1;
  // A colour map for 1 bit has 3 x 2 = 6 SHORTs, 12 bytes. Map and strip both point at the start
  // of the data, and its 20 bytes are enough for either, so the file is not refused for being
  // short.
  t.entries.push_back({320, 3, 6, 0});
  t.entries[4][3] = unsigned(t.DataAt());
  t.entries.back()[3] = unsigned(t.DataAt());
  t.data.resize(20);
  Save(dir.file("p.tif"), t.File());
  PXMP p;
  EXPECT_EQ(ReadTiffFile(dir.file16("p.tif").c_str(), p, 0, nullptr, 0), 0);
}

// Predictor 2 stores each sample as its difference from the one to its left, and the sum starts
// afresh on each row: 10, 0, 0, 0 gives four tens, where a sum carried over from the 4 would begin
// at 14.
TEST(TiffTest, LzwWithPredictorUndoesTheDifferences) {
  // Rows 1, 2, 3, 4 and 10, 10, 10, 10 stored as differences.
  Bytes diff = {1, 1, 1, 1, 10, 0, 0, 0};
  // The encoder is not told the buffer's size. Eight bytes need at most ten 9-bit codes, clear and
  // end included, which is 12 bytes.
  Bytes lzw(64);
  long n = EncodeTiffLzw(diff.data(), long(diff.size()), lzw.data());
  ASSERT_GT(n, 0);
  lzw.resize(size_t(n));
  BUILD t = Grey(1);
  t.entries.push_back({259, 3, 1, 5});
  t.entries.push_back({317, 3, 1, 2});
  t.entries[4][3] = unsigned(t.DataAt());
  t.entries[6][3] = unsigned(n);
  t.data = lzw;
  TempDir dir;
  Save(dir.file("a.tif"), t.File());
  PXMP p;
  ASSERT_EQ(ReadTiffFile(dir.file16("a.tif").c_str(), p, 0, nullptr, 0), 1);
  const uint8_t expect[2][4] = {{1, 2, 3, 4}, {10, 10, 10, 10}};
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(p.Row(y)[x], expect[y][x]);
}

TEST(TiffTest, LzwCodesStayReadableAcrossWidthChangesAndClears) {
  // Lengths that end near each width change, and long noise that clears.
  std::vector<long> lengths = {1, 2, 300, 508, 509, 510, 511, 512, 1020, 1021, 1022, 2046, 2047, 5000, 70000};
  for (long length : lengths)
    for (int kind = 0; kind < 2; kind++) {
      Bytes in(static_cast<size_t>(length));
      unsigned seed = unsigned(length);
      for (long i = 0; i < length; i++) {
        seed = seed * 1103515245 + 12345;
        in[size_t(i)] = kind ? uint8_t(seed >> 24) : uint8_t(i % 3);
      }
      // Noise grows under LZW, as one byte can cost a code of 9 to 12 bits, so the input length
      // would be too small here.
      Bytes code(size_t(EncodedTiffBound(length)));
      long n = EncodeTiffLzw(in.data(), length, code.data());
      ASSERT_GT(n, 0);
      // With 16 bytes to spare, a decoder that runs too far can return more than length instead of
      // being stopped at the right count by the buffer.
      Bytes out(size_t(length) + 16);
      long got = DecodeTiffLzw(code.data(), n, out.data(), long(out.size()));
      ASSERT_EQ(got, length) << length << " " << kind;
      EXPECT_EQ(memcmp(in.data(), out.data(), size_t(length)), 0) << length << " " << kind;
    }
}

TEST(TiffTest, TruncatedAndDamagedFilesFail) {
  TempDir dir;
  PXMP p;
  ASSERT_TRUE(p.Configure(40, 30, 24, 0, 0));
  Fill(p);
  for (unsigned compression : {0u, TiffPackBits, TiffLzw}) {
    ASSERT_EQ(WriteTiffFile(p, dir.file16("a.tif").c_str(), 0, compression), 1);
    Bytes whole = Load(dir.file("a.tif"));
    // The directory comes after the pixels, so these cuts remove it; 0 and 7 do not even leave the
    // 8-byte header. The slice is not checked, so the file must be at least 2000 bytes long in all
    // three compressions.
    for (size_t n : {size_t(0), size_t(7), size_t(100), size_t(2000), whole.size() - 300}) {
      Save(dir.file("t.tif"), Bytes(whole.begin(), whole.begin() + long(n)));
      PXMP q;
      EXPECT_EQ(ReadTiffFile(dir.file16("t.tif").c_str(), q, 0, nullptr, 0), 0) << n;
    }
    // A strip that lies past the end, one that is shorter than its rows, and
    // a strip table that leaves rows unset.
    size_t d = U32(whole, 4);
    // Value fields of strip offset, byte count and rows per strip. A 40 x 30 picture makes one
    // strip, so the values lie in the entries and can be changed in place.
    size_t offsets = d + 2 + 12 * 8 + 8, counts = d + 2 + 12 * 11 + 8, rows = d + 2 + 12 * 10 + 8;
    for (int damage = 0; damage < 3; damage++) {
      Bytes bad = whole;
      // This is the top byte of the offset: 8 becomes 0x7F000008, about 2 GB into the file.
      if (damage == 0) bad[offsets + 3] = 0x7F;
      // Uncompressed, the count is 3600 or 0x0E10. Taking 40 from the low byte wraps it to 0xE8,
      // and 0x0EE8 would be 3816, more than before; clearing the second byte brings it down to
      // 232.
      if (damage == 1) bad[counts] = uint8_t(bad[counts] - 40), bad[counts + 1] = compression ? bad[counts + 1] : 0;
      // The one strip now stands for 10 of the 30 rows.
      if (damage == 2) bad[rows] = 10;
      Save(dir.file("t.tif"), bad);
      PXMP q;
      EXPECT_EQ(ReadTiffFile(dir.file16("t.tif").c_str(), q, 0, nullptr, 0), 0) << damage << " " << compression;
    }
  }
}
