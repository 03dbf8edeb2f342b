// GIF reading and writing: round trips, extensions, animations, damage.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "TempDir.h"
#include "core/Memory.h"
#include "core/Serial.h"
#include "imaging/Gif.h"

// A stand-in animation host: the bridge functions the document layer
// provides in the program.
struct ANMT {
  AGIF player;
  bool configured = false;
  bool refuses = false;
};
int ConfigureAnimation(ANMT* host, unsigned format) {
  if (host->refuses || format != 0x20020001) return 0;
  host->configured = true;
  return 1;
}
AGIF* LayGifPlayer(ANMT* host) { return host->configured ? &host->player : nullptr; }

namespace {

// A pixmap of `colours` entries with a varied pattern of indexes.
void Pattern(PXMP& p, int width, int height, int depth, int colours) {
  ASSERT_TRUE(p.Configure(width, height, depth, colours, 0));
  for (int i = 0; i < colours; i++) p.palette[i].SetColor(i * 7 % 256, i * 13 % 256, 255 - i);
  std::vector<uint8_t> row(static_cast<size_t>(width));
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) row[size_t(x)] = uint8_t((x * x + 3 * y + (x ^ y)) % colours);
    CompactGifRaster(row.data(), p.Row(y), width, depth);
  }
}

void ExpectSamePixels(const PXMP& a, const PXMP& b) {
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  ASSERT_EQ(a.depth, b.depth);
  std::vector<uint8_t> ra(size_t(a.width)), rb(size_t(a.width));
  for (int y = 0; y < a.height; y++) {
    ExpandGifRaster(a.Row(y), ra.data(), a.width, a.depth);
    ExpandGifRaster(b.Row(y), rb.data(), b.width, b.depth);
    ASSERT_EQ(ra, rb) << "row " << y;
  }
  for (int i = 0; i < a.colours; i++) EXPECT_EQ(a.palette[i].LayValue(), b.palette[i].LayValue()) << i;
}

// A minimal GIF: screen, global table of 2^bits entries, and the given
// blocks, then the trailer.
Bytes Gif(int width, int height, int bits, const Bytes& blocks) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a', uint8_t(width), uint8_t(width >> 8), uint8_t(height),
             uint8_t(height >> 8), uint8_t(0x80 | (bits - 1)), 0, 0};
  for (int i = 0; i < (1 << bits); i++) b.insert(b.end(), {uint8_t(i * 40), uint8_t(i), uint8_t(255 - i)});
  b.insert(b.end(), blocks.begin(), blocks.end());
  b.push_back(0x3B);
  return b;
}

// An image descriptor and data for a 1 x 1 image of index 1 (min code size 2).
Bytes OnePixel(uint8_t minimum = 2) {
  // Codes (3 bits): clear 4, 1, end 5 -> 100 001 101 -> bytes 0x4C 0x01.
  return {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, minimum, 2, 0x4C, 0x01, 0};
}

// LZW codes packed least significant bit first into one data sub-block
// each 255 bytes, with the decoder's code-size growth; the minimum code
// size byte first and the terminating zero last.
Bytes PackLzw(int minimum, const std::vector<int>& codes) {
  const int clear = 1 << minimum;
  int size = minimum + 1, next = clear + 2;
  bool first = true;
  Bytes data;
  unsigned bits = 0;
  int have = 0;
  for (int code : codes) {
    bits |= unsigned(code) << have;
    have += size;
    while (have >= 8) {
      data.push_back(uint8_t(bits));
      bits >>= 8;
      have -= 8;
    }
    if (code == clear) {
      size = minimum + 1;
      next = clear + 2;
      first = true;
    } else if (first) {
      first = false;
    } else if (next < 4096 && ++next == (1 << size) && size < 12) {
      size++;
    }
  }
  if (have) data.push_back(uint8_t(bits));
  Bytes out = {uint8_t(minimum)};
  for (size_t i = 0; i < data.size(); i += 255) {
    const size_t n = std::min<size_t>(255, data.size() - i);
    out.push_back(uint8_t(n));
    out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + n));
  }
  out.push_back(0);
  return out;
}

// An image descriptor of width x height (no local table) and its data.
Bytes Image(int width, int height, bool interlaced, const Bytes& data) {
  Bytes b = {0x2C, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8),
             uint8_t(interlaced ? 0x40 : 0)};
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes Netscape(int loops) {
  return {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, uint8_t(loops),
          uint8_t(loops >> 8), 0};
}

// The first frame of a file as ImageMagick decodes it: 8-bit RGB rows.
bool ReadWithImageMagick(const std::string& path, int width, int height, std::vector<uint8_t>& rgb) {
  // The real convert: another one earlier on PATH may stand in for it.
  std::string tool = access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
  std::string command = tool + " '" + path + "[0]' -depth 8 rgb:- 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  rgb.assign(size_t(width) * height * 3 + 1, 0);
  size_t n = fread(rgb.data(), 1, rgb.size(), pipe);
  int status = pclose(pipe);
  if (status != 0 || n != rgb.size() - 1) return false;
  rgb.pop_back();
  return true;
}

}  // namespace

TEST(GifTest, RoundTripsPlainInterlacedAndAcrossDepths) {
  TempDir dir;
  struct CASE {
    int width, height, depth, colours;
    unsigned flags;
  } cases[] = {{37, 23, 8, 200, 0}, {37, 23, 8, 200, 1}, {9, 17, 4, 11, 1}, {13, 5, 1, 2, 0}, {300, 200, 8, 256, 0}};
  for (const CASE& c : cases) {
    PXMP p, q;
    Pattern(p, c.width, c.height, c.depth, c.colours);
    ASSERT_EQ(WriteGifFile(p, nullptr, dir.file16("a.gif").c_str(), c.flags), 1);
    ASSERT_EQ(ReadGifFile(dir.file16("a.gif").c_str(), q, nullptr, nullptr, 0, 0), 1);
    EXPECT_EQ(q.completion, c.height);
    ExpectSamePixels(p, q);
    Bytes b = Load(dir.file("a.gif"));
    EXPECT_EQ(b[10] & 7, c.depth == 1 ? 0 : c.depth == 4 ? 3 : 7);
  }
}

// What the writer makes, read by ImageMagick: every depth, interlaced rows,
// long streams that clear the table and a full table without a clear.
TEST(GifTest, WrittenFilesReadBackThroughImageMagick) {
  TempDir dir;
  auto random = [](PXMP& p) {
    ASSERT_TRUE(p.Configure(400, 300, 8, 256, 0));
    for (int i = 0; i < 256; i++) p.palette[i].SetColor(i, i, i);
    unsigned seed = 12345;
    for (int y = 0; y < 300; y++)
      for (int x = 0; x < 400; x++) {
        seed = seed * 1103515245 + 12345;
        p.Row(y)[x] = uint8_t(seed >> 24);
      }
  };
  auto fullTable = [](PXMP& p) {
    ASSERT_TRUE(p.Configure(3000, 40, 4, 4, 0));
    for (int i = 0; i < 4; i++) p.palette[i].SetColor(i * 60, 0, 0);
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < 3000; x += 2) p.Row(y)[x / 2] = uint8_t(((x * 7 + y) % 4) << 4 | ((x * 3 + y) % 4));
  };
  struct CASE {
    const char* name;
    std::function<void(PXMP&)> make;
    unsigned flags;
  } cases[] = {
      {"8 bits", [](PXMP& p) { Pattern(p, 37, 23, 8, 200); }, 0},
      {"8 bits interlaced", [](PXMP& p) { Pattern(p, 37, 23, 8, 200); }, 1},
      {"4 bits interlaced", [](PXMP& p) { Pattern(p, 9, 17, 4, 11); }, 1},
      {"1 bit", [](PXMP& p) { Pattern(p, 13, 5, 1, 2); }, 0},
      {"256 colours", [](PXMP& p) { Pattern(p, 300, 200, 8, 256); }, 0},
      {"noise that clears the table", random, 0},
      {"full table without a clear", fullTable, 0},
  };
  for (const CASE& c : cases) {
    PXMP p;
    c.make(p);
    ASSERT_EQ(WriteGifFile(p, nullptr, dir.file16("a.gif").c_str(), c.flags), 1) << c.name;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(ReadWithImageMagick(dir.file("a.gif"), p.width, p.height, rgb)) << c.name;
    std::vector<uint8_t> row(size_t(p.width));
    int wrong = 0;
    for (int y = 0; y < p.height; y++) {
      ExpandGifRaster(p.Row(y), row.data(), p.width, p.depth);
      for (int x = 0; x < p.width; x++) {
        const TINT& t = p.palette[row[size_t(x)]];
        const uint8_t* q = &rgb[(size_t(y) * p.width + x) * 3];
        wrong += q[0] != t.red || q[1] != t.green || q[2] != t.blue;
      }
    }
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

TEST(GifTest, TwoColoursWriteOneBitAndMinimumCodeSizeTwo) {
  TempDir dir;
  PXMP p;
  Pattern(p, 8, 2, 1, 2);
  ASSERT_EQ(WriteGifFile(p, nullptr, dir.file16("a.gif").c_str(), 0), 1);
  Bytes b = Load(dir.file("a.gif"));
  EXPECT_EQ(b[10], 0x80);
  // Header, screen, 2-entry table, descriptor: the code size follows.
  EXPECT_EQ(b[13 + 6 + 10], 2);
}

TEST(GifTest, TransparentEntryGetsOneControlExtensionAndRoundTrips) {
  TempDir dir;
  PXMP p, q;
  Pattern(p, 20, 10, 4, 16);
  p.palette[5].alpha = 0;
  p.palette[9].alpha = 0;
  p.palette[3].alpha = 128;  // partial: blended over the matte colour
  p.opaque = 0;
  ASSERT_EQ(WriteGifFile(p, nullptr, dir.file16("a.gif").c_str(), 1), 1);
  Bytes b = Load(dir.file("a.gif"));
  int controls = 0;
  size_t at = 13 + 48;
  ASSERT_EQ(b[at], 0x21);
  EXPECT_EQ(b[at + 1], 0xF9);
  EXPECT_EQ(b[at + 3], 0x05);
  EXPECT_EQ(b[at + 6], 5);
  for (size_t i = 0; i + 1 < b.size(); i++) controls += b[i] == 0x21 && b[i + 1] == 0xF9;
  EXPECT_EQ(controls, 1);
  ASSERT_EQ(ReadGifFile(dir.file16("a.gif").c_str(), q, nullptr, nullptr, 0, 0), 1);
  EXPECT_EQ(q.palette[5].alpha, 0);
  EXPECT_EQ(q.palette[3].alpha, 255);
  EXPECT_EQ(q.palette[9].alpha, 255);  // its pixels now use entry 5
  std::vector<uint8_t> ra(20), rb(20);
  for (int y = 0; y < 10; y++) {
    ExpandGifRaster(p.Row(y), ra.data(), 20, 4);
    ExpandGifRaster(q.Row(y), rb.data(), 20, 4);
    for (int x = 0; x < 20; x++) EXPECT_EQ(rb[size_t(x)], ra[size_t(x)] == 9 ? 5 : ra[size_t(x)]);
  }
}

TEST(GifTest, LongStreamsClearTheTableAndDecodeTheSame) {
  TempDir dir;
  PXMP p, q;
  ASSERT_TRUE(p.Configure(400, 300, 8, 256, 0));
  for (int i = 0; i < 256; i++) p.palette[i].SetColor(i, i, i);
  unsigned seed = 12345;
  for (int y = 0; y < 300; y++)
    for (int x = 0; x < 400; x++) {
      seed = seed * 1103515245 + 12345;
      p.Row(y)[x] = uint8_t(seed >> 24);
    }
  ASSERT_EQ(WriteGifFile(p, nullptr, dir.file16("a.gif").c_str(), 0), 1);
  ASSERT_EQ(ReadGifFile(dir.file16("a.gif").c_str(), q, nullptr, nullptr, 0, 0), 1);
  ExpectSamePixels(p, q);
}

TEST(GifTest, LoopCounts) {
  struct CASE {
    Bytes extension;
    int loops;
  } cases[] = {{Netscape(0), 0}, {{}, 1}, {Netscape(40000), 1}, {Netscape(7), 7}};
  for (const CASE& c : cases) {
    Bytes blocks = c.extension;
    Bytes one = OnePixel();
    blocks.insert(blocks.end(), one.begin(), one.end());
    blocks.insert(blocks.end(), one.begin(), one.end());
    Bytes file = Gif(1, 1, 2, blocks);
    ANMT host;
    PXMP p;
    ASSERT_EQ(ReadGifFile(nullptr, p, &host, file.data(), int(file.size()), 0), 1);
    EXPECT_EQ(host.player.count, 2);
    EXPECT_EQ(host.player.loops, c.loops);
  }
}

TEST(GifTest, TwoImagesWithAndWithoutAHost) {
  Bytes delayed = {0x21, 0xF9, 4, 0x08 | 0x01, 25, 0, 3, 0};  // disposal method 2, delay 25, transparent 3
  Bytes blocks = delayed;
  Bytes one = OnePixel();
  blocks.insert(blocks.end(), one.begin(), one.end());
  Bytes second = {0x21, 0xF9, 4, 0x0C, 50, 0, 0, 0};  // method 3
  blocks.insert(blocks.end(), second.begin(), second.end());
  blocks.insert(blocks.end(), one.begin(), one.end());
  Bytes file = Gif(3, 2, 2, blocks);

  PXMP alone;
  ASSERT_EQ(ReadGifFile(nullptr, alone, nullptr, file.data(), int(file.size()), 0), 1);
  EXPECT_TRUE(alone.IsValid());
  EXPECT_EQ(alone.marks & 0x08, 0x08);
  EXPECT_EQ(alone.palette[3].alpha, 0);

  ANMT refusing;
  refusing.refuses = true;
  PXMP p;
  ASSERT_EQ(ReadGifFile(nullptr, p, &refusing, file.data(), int(file.size()), 0), 1);
  EXPECT_EQ(p.marks & 0x08, 0x08);

  ANMT host;
  PXMP q;
  ASSERT_EQ(ReadGifFile(nullptr, q, &host, file.data(), int(file.size()), 0), 1);
  EXPECT_FALSE(q.IsValid());
  ASSERT_EQ(host.player.count, 2);
  AGIF_FRAME* f = host.player.first;
  EXPECT_EQ(f->number, 1);
  EXPECT_EQ(f->word, 25 << 16 | 1);
  EXPECT_EQ(f->pixmap.palette[3].alpha, 0);
  EXPECT_EQ(f->next->number, 2);
  EXPECT_EQ(f->next->word, 50 << 16 | 2);
  EXPECT_EQ(host.player.screenWidth, 3);
  EXPECT_EQ(host.player.colours, 4);
  EXPECT_EQ(host.player.palette[2].red, 80);

  // A host that already has a player gets every frame; the writer writes them back.
  ANMT ready;
  ready.configured = true;
  PXMP r;
  ASSERT_EQ(ReadGifFile(nullptr, r, &ready, file.data(), int(file.size()), 0), 1);
  EXPECT_EQ(ready.player.count, 2);
  TempDir dir;
  ready.player.transparent = -1;
  ASSERT_EQ(WriteGifFile(r, &ready.player, dir.file16("anim.gif").c_str(), 0), 1);
  ANMT again;
  PXMP s;
  ASSERT_EQ(ReadGifFile(dir.file16("anim.gif").c_str(), s, &again, nullptr, 0, 0), 1);
  ASSERT_EQ(again.player.count, 2);
  EXPECT_EQ(again.player.first->word, 25 << 16 | 1);
  EXPECT_EQ(again.player.last->word, 50 << 16 | 2);
  EXPECT_EQ(again.player.loops, 1);
}

TEST(GifTest, CodeSizesAboveElevenAndCutDataFail) {
  Bytes good = Gif(1, 1, 2, OnePixel());
  PXMP p;
  ASSERT_EQ(ReadGifFile(nullptr, p, nullptr, good.data(), int(good.size()), 0), 1);
  EXPECT_EQ(p.Row(0)[0] >> 4, 1);  // Indexed4: four colours
  for (uint8_t m : {uint8_t(12), uint8_t(0), uint8_t(200)}) {
    Bytes bad = Gif(1, 1, 2, OnePixel(m));
    PXMP q;
    EXPECT_EQ(ReadGifFile(nullptr, q, nullptr, bad.data(), int(bad.size()), 0), 0) << int(m);
  }
  for (size_t n = 17; n + 1 < good.size(); n++) {
    PXMP q;
    Bytes cut(good.begin(), good.begin() + long(n));
    // Cut before the first data byte: a failure; from there on the one pixel
    // is complete (its code lies in the first byte).
    int r = ReadGifFile(nullptr, q, nullptr, cut.data(), int(cut.size()), 0);
    EXPECT_EQ(r, n < good.size() - 3 ? 0 : 1) << n;
  }
}

TEST(GifTest, DataWithoutEndCodeThatFillsTheFrameIsAccepted) {
  // Codes: clear 4, 1, 1 (no end code) for a 2 x 1 image: 100 001 001 -> 0x4C 0x00.
  Bytes image = {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x4C, 0x00, 0};
  Bytes file = Gif(2, 1, 2, image);
  PXMP p;
  ASSERT_EQ(ReadGifFile(nullptr, p, nullptr, file.data(), int(file.size()), 0), 1);
  EXPECT_EQ(p.Row(0)[0], 0x11);  // Indexed4: 1, 1
}

// One colour over width x height pixels in the fewest codes: after the
// first pixel each code is the longest run so far (code c runs c - 4
// pixels), then the full table's longest run repeats, and a shorter run ends it.
Bytes OneColourImage(int width, int height) {
  std::vector<int> codes = {4, 0};
  long left = long(width) * height - 1;
  for (int c = 6; c <= 4095 && left >= c - 4; c++) {
    codes.push_back(c);
    left -= c - 4;
  }
  for (; left >= 4091; left -= 4091) codes.push_back(4095);
  if (left) codes.push_back(left == 1 ? 0 : int(left) + 4);
  codes.push_back(5);
  return Image(width, height, false, PackLzw(2, codes));
}

// With the limit flag a frame past 2^24 pixels is refused from its
// descriptor; without it the same data reads.
TEST(GifTest, FramesPastThePixelLimit) {
  struct Case { int width, height; unsigned flags; int result; } cases[] = {
      {4096, 4096, ReadLimitedPixels, 1},
      {4097, 4096, ReadLimitedPixels, 0},
      {4097, 4096, 0, 1},
  };
  for (auto& c : cases) {
    Bytes file = Gif(1, 1, 2, OneColourImage(c.width, c.height));
    PXMP p;
    EXPECT_EQ(ReadGifFile(nullptr, p, nullptr, file.data(), int(file.size()), c.flags), c.result) << c.width;
    if (!c.result) continue;
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.completion, c.height);  // every row decoded
    EXPECT_EQ(p.Row(c.height - 1)[0], 0);
  }
}

TEST(GifTest, FullTableWithoutClearKeepsDecoding) {
  // A long run with code size 2 fills the table to 4096 codes, then more codes
  // follow without a clear.
  TempDir dir;
  PXMP p, q;
  ASSERT_TRUE(p.Configure(3000, 40, 4, 4, 0));
  for (int i = 0; i < 4; i++) p.palette[i].SetColor(i * 60, 0, 0);
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 3000; x += 2) p.Row(y)[x / 2] = uint8_t(((x * 7 + y) % 4) << 4 | ((x * 3 + y) % 4));
  ASSERT_EQ(WriteGifFile(p, nullptr, dir.file16("a.gif").c_str(), 0), 1);
  ASSERT_EQ(ReadGifFile(dir.file16("a.gif").c_str(), q, nullptr, nullptr, 0, 0), 1);
  ExpectSamePixels(p, q);
  EXPECT_EQ(IsGifFile(dir.file16("a.gif").c_str()), 1);
}

TEST(GifTest, ColourPixmapsAreQuantisedToAPalette) {
  TempDir dir;
  PXMP p, q;
  ASSERT_TRUE(p.Configure(40, 30, 24, 0, 0));
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) {
      uint8_t* c = p.Row(y) + 3 * x;
      c[0] = uint8_t(x * 6);
      c[1] = uint8_t(y * 8);
      c[2] = 128;
    }
  ASSERT_EQ(WriteGifFile(p, nullptr, dir.file16("a.gif").c_str(), 0), 1);
  EXPECT_EQ(p.model, RgbColor);  // the caller's pixmap stays as it was
  ASSERT_EQ(ReadGifFile(dir.file16("a.gif").c_str(), q, nullptr, nullptr, 0, 0), 1);
  EXPECT_EQ(q.model, Indexed8);
  EXPECT_LE(q.colours, 256);
  // Each pixel comes back near its colour.
  for (int y = 0; y < 30; y += 7)
    for (int x = 0; x < 40; x += 9) {
      const TINT& t = q.palette[q.Row(y)[x]];
      EXPECT_NEAR(t.red, x * 6, 64);  // dithered
      EXPECT_NEAR(t.green, y * 8, 64);
    }
}

TEST(GifTest, InterlacedDataEndingEarlyLeavesTheRowsItNeverReachedZero) {
  // Six indexes fill stream rows 0, 1 and 2 of a 2 x 10 frame: pixmap rows
  // 0, 8 and 4 in the interlaced order; the end code comes early.
  Bytes file = Gif(2, 10, 2, Image(2, 10, true, PackLzw(2, {4, 1, 2, 3, 1, 2, 3, 5})));
  PXMP p;
  ASSERT_EQ(ReadGifFile(nullptr, p, nullptr, file.data(), int(file.size()), 0), 1);
  ASSERT_EQ(p.depth, 4);
  EXPECT_EQ(p.completion, 10);
  for (int y = 0; y < 10; y++) {
    const int expected = y == 0 ? 0x12 : y == 8 ? 0x31 : y == 4 ? 0x23 : 0;
    EXPECT_EQ(p.Row(y)[0], expected) << "row " << y;
  }
}

TEST(GifTest, FrameWhoseDataStopsShortIsZeroedAndFails) {
  // Three of six indexes, then the data ends without an end code.
  Bytes image = Image(2, 3, false, PackLzw(2, {4, 1, 2, 3}));
  Bytes file = Gif(2, 3, 2, image);
  PXMP p;
  GEXT state = {0, 0, -1, -1};
  EXPECT_EQ(ReadGifFrame(file.data() + 26, file.data() + file.size(), p, nullptr, 0, state), nullptr);
  ASSERT_TRUE(p.valid);
  for (long i = 0; i < p.rasterSize; i++) ASSERT_EQ(p.raster[i], 0) << i;
}

// A few bytes that declare a huge frame cost little: the frame cannot be
// filled from them, so it fails before anything of its size is made.
TEST(GifTest, HugeFrameFromAFewBytesFailsWithLittleMemory) {
  struct CASE {
    const char* name;
    bool interlaced;
    std::vector<int> codes;
  } cases[] = {
      {"data running out", false, {4, 1, 2, 3, 6, 7, 8, 1, 2}},
      {"early end code", false, {4, 1, 2, 3, 5}},
      {"interlaced, early end code", true, {4, 1, 2, 3, 5}},
      {"interlaced, data running out", true, {4, 1, 2, 3, 6, 7, 8}},
  };
  for (const CASE& c : cases) {
    Bytes data = PackLzw(2, c.codes);
    data.pop_back();
    while (data.size() < 134) data.push_back(0);  // the 170-byte file of the report
    Bytes file = Gif(18712, 14406, 2, Image(18712, 14406, c.interlaced, data));
    ASSERT_EQ(file.size(), 170u);
    PXMP p;
    CountAllocatedBytes(1);
    EXPECT_EQ(ReadGifFile(nullptr, p, nullptr, file.data(), int(file.size()), 0), 0) << c.name;
    EXPECT_LT(AllocatedBytes(), 1u << 20) << c.name;
    CountAllocatedBytes(0);
  }
}

// A frame is bounded by its own data, not by the rest of the file: else each
// of many small frames of a long file could claim a raster as large as the
// whole file's data could fill, and be cleared in full.
TEST(GifTest, FrameBoundedByItsOwnDataNotTheRestOfTheFile) {
  Bytes comment = {0x21, 0xFE};
  for (int i = 0; i < 20; i++) {
    comment.push_back(250);
    comment.insert(comment.end(), 250, uint8_t('x'));
  }
  comment.push_back(0);
  for (bool host : {false, true}) {
    Bytes blocks = Image(1000, 1000, true, PackLzw(2, {4, 1, 5}));
    Bytes one = OnePixel();
    blocks.insert(blocks.end(), one.begin(), one.end());
    blocks.insert(blocks.end(), comment.begin(), comment.end());
    Bytes file = Gif(1000, 1000, 2, blocks);
    PXMP p;
    ANMT animation;
    CountAllocatedBytes(1);
    EXPECT_EQ(ReadGifFile(nullptr, p, host ? &animation : nullptr, file.data(), int(file.size()), 0), 0);
    EXPECT_LT(AllocatedBytes(), 1u << 18);
    CountAllocatedBytes(0);
  }
}

// An image of no width or height draws nothing: the file still reads, as
// the transparent screen when it is all there is, and as an empty frame
// among others in an animation.
TEST(GifTest, ImagesOfNoSizeDrawNothing) {
  struct CASE {
    const char* name;
    int width, height;
    bool thenOnePixel, host;
  } cases[] = {
      {"zero by zero, alone", 0, 0, false, false},
      {"zero wide, alone", 0, 3, false, false},
      {"zero high, then a pixel", 5, 0, true, false},
      {"zero by zero, then a pixel, animated", 0, 0, true, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes blocks = Image(c.width, c.height, false, PackLzw(2, {4, 5}));
    if (c.thenOnePixel) {
      Bytes one = OnePixel();
      blocks.insert(blocks.end(), one.begin(), one.end());
    }
    Bytes file = Gif(4, 3, 2, blocks);
    PXMP p;
    ANMT animation;
    ASSERT_EQ(ReadGifFile(nullptr, p, c.host ? &animation : nullptr, file.data(), int(file.size()), 0), 1);
    if (c.host) {
      ASSERT_EQ(animation.player.count, 2);
      EXPECT_FALSE(animation.player.first->pixmap.IsValid());
      EXPECT_EQ(animation.player.last->pixmap.width, 1);
      continue;
    }
    ASSERT_TRUE(p.IsValid());
    ASSERT_EQ(p.width, 4);
    ASSERT_EQ(p.height, 3);
    EXPECT_EQ(p.LayTranspIndex(), 0);
    for (long i = 0; i < p.rasterSize; i++) ASSERT_EQ(p.raster[i], 0) << i;
  }
}

TEST(GifTest, UniformPicturesCompressedToTheLimitStillRead) {
  // One colour over a large frame: the strings grow by one byte a code, as
  // long as LZW allows, so the data is as small as such a frame can be.
  TempDir dir;
  PXMP p, q;
  ASSERT_TRUE(p.Configure(4000, 2000, 1, 2, 0));
  p.palette[0].SetColor(10, 20, 30);
  p.palette[1].SetColor(200, 100, 0);
  std::memset(p.raster, 0xFF, size_t(p.rasterSize));
  ASSERT_EQ(WriteGifFile(p, nullptr, dir.file16("flat.gif").c_str(), 0), 1);
  Bytes file = Load(dir.file("flat.gif"));
  EXPECT_LT(file.size(), 30000u);
  ASSERT_EQ(ReadGifFile(nullptr, q, nullptr, file.data(), int(file.size()), 0), 1);
  ExpectSamePixels(p, q);
}

// Indexes past the colour table name entries the file never gave: they read
// as transparent black, whatever the depth the table alone would ask for.
TEST(GifTest, IndexesPastTheColourTableAreTransparentBlack) {
  struct CASE {
    const char* name;
    int bits;             // global table of 2^bits entries
    int minimum;          // LZW minimum code size
    bool interlaced;
    std::vector<int> indexes;  // 4 x 2 pixels
    int depth;            // of the frame read
  } cases[] = {
      {"two colours, indexes to 7", 1, 3, false, {0, 1, 2, 3, 7, 6, 1, 0}, 8},
      {"two colours, interlaced", 1, 3, true, {1, 0, 1, 0, 5, 4, 0, 1}, 8},
      {"four colours, indexes within the nibble", 2, 4, false, {3, 2, 9, 15, 0, 1, 12, 4}, 4},
      {"sixteen colours, indexes to 255", 4, 8, false, {15, 16, 200, 255, 0, 1, 2, 3}, 8},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const int clear = 1 << c.minimum;
    std::vector<int> codes = {clear};
    for (int i : c.indexes) codes.insert(codes.end(), {i, clear});
    codes.back() = clear + 1;
    Bytes file = Gif(4, 2, c.bits, Image(4, 2, c.interlaced, PackLzw(c.minimum, codes)));
    PXMP p;
    ASSERT_EQ(ReadGifFile(nullptr, p, nullptr, file.data(), int(file.size()), 0), 1);
    EXPECT_EQ(p.depth, c.depth);
    EXPECT_EQ(p.colours, 1 << c.bits);
    ASSERT_TRUE(p.ConvertModel(FullTint));
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 4; x++) {
        // Stream rows 0, 1 are display rows 0, 1 either way for two rows.
        const int index = c.indexes[size_t(y * 4 + x)];
        const TINT t = reinterpret_cast<const TINT*>(p.Row(y))[x];
        if (index < (1 << c.bits)) {
          EXPECT_EQ(t.alpha, 255) << x << "," << y;
          EXPECT_EQ(t.red, uint8_t(index * 40)) << x << "," << y;
          EXPECT_EQ(t.blue, uint8_t(255 - index)) << x << "," << y;
        } else {
          EXPECT_EQ(t.LayValue(), 0u) << x << "," << y << " index " << index;
        }
      }
  }
}

// The plain-text extension and unknown extensions are passed over; the
// image after them reads as without them.
TEST(GifTest, PlainTextAndUnknownExtensionsAreSkipped) {
  Bytes plain = {0x21, 0x01, 12, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0, 5, 'H', 'e', 'l', 'l', 'o', 0};
  Bytes unknown = {0x21, 0x99, 3, 1, 2, 3, 0};
  Bytes comment = {0x21, 0xFE, 2, 'h', 'i', 0};
  Bytes blocks;
  for (const Bytes* b : {&plain, &unknown, &comment}) blocks.insert(blocks.end(), b->begin(), b->end());
  Bytes one = OnePixel();
  blocks.insert(blocks.end(), one.begin(), one.end());
  blocks.insert(blocks.end(), plain.begin(), plain.end());
  Bytes file = Gif(3, 2, 2, blocks);
  for (bool host : {false, true}) {
    SCOPED_TRACE(host ? "with a player" : "alone");
    PXMP p;
    ANMT animation;
    animation.configured = host;
    ASSERT_EQ(ReadGifFile(nullptr, p, host ? &animation : nullptr, file.data(), int(file.size()), 0), 1);
    if (host) {
      ASSERT_EQ(animation.player.count, 1);
    }
    const PXMP& image = host ? animation.player.first->pixmap : p;
    EXPECT_EQ(p.marks & 0x08, 0);
    ASSERT_EQ(image.width, 1);
    std::vector<uint8_t> row(1);
    ExpandGifRaster(image.Row(0), row.data(), 1, image.depth);
    EXPECT_EQ(row[0], 1);
  }
}

// The screen descriptor's size alone refuses nothing: the largest screen the
// format can declare holds a small image; only a picture of that size that
// would have to be made is refused, cleanly.
TEST(GifTest, TheLargestScreenIsNotRefusedByItsDescriptor) {
  Bytes file = Gif(65535, 65535, 2, OnePixel());
  PXMP p;
  ASSERT_EQ(ReadGifFile(nullptr, p, nullptr, file.data(), int(file.size()), 0), 1);
  EXPECT_EQ(p.width, 1);
  EXPECT_EQ(p.height, 1);
  ANMT host;
  host.configured = true;
  PXMP q;
  ASSERT_EQ(ReadGifFile(nullptr, q, &host, file.data(), int(file.size()), 0), 1);
  ASSERT_EQ(host.player.count, 1);
  EXPECT_EQ(host.player.screenWidth, 65535);
  EXPECT_EQ(host.player.screenHeight, 65535);
  // A screen of nothing but an image of no size would be a transparent
  // picture of 65535 x 65535: over the pixmap's sides, so refused.
  Bytes empty = Gif(65535, 65535, 2, Image(0, 0, false, PackLzw(2, {4, 5})));
  PXMP r;
  EXPECT_EQ(ReadGifFile(nullptr, r, nullptr, empty.data(), int(empty.size()), 0), 0);
  EXPECT_FALSE(r.IsValid());
  // So is an image of the largest size with data enough to fill it, before
  // any of its pixels are made.
  std::vector<int> codes = {256, 0};
  for (int c = 258; c < 4096; c++) codes.push_back(c);
  while (codes.size() < 1100000) codes.push_back(4095);
  codes.push_back(257);
  Bytes largest = Gif(65535, 65535, 8, Image(65535, 65535, false, PackLzw(8, codes)));
  PXMP s;
  CountAllocatedBytes(1);
  EXPECT_EQ(ReadGifFile(nullptr, s, nullptr, largest.data(), int(largest.size()), 0), 0);
  EXPECT_LT(AllocatedBytes(), 1u << 20);
  CountAllocatedBytes(0);
  EXPECT_FALSE(s.IsValid());
}

// Pages of a pixmap's raster that are in memory.
long ResidentPages(const PXMP& p, long& total) {
  const long page = sysconf(_SC_PAGESIZE);
  const uintptr_t from = uintptr_t(p.raster) & ~uintptr_t(page - 1), to = uintptr_t(p.raster) + uintptr_t(p.rasterSize);
  std::vector<unsigned char> pages((to - from + uintptr_t(page) - 1) / uintptr_t(page));
  total = long(pages.size());
  if (mincore(reinterpret_cast<void*>(from), to - from, pages.data())) return -1;
  long resident = 0;
  for (unsigned char v : pages) resident += v & 1;
  return resident;
}

// An interlaced frame whose data ends after a few pixels reads with its
// other rows zero; the reader's work follows what the data gives, not the
// frame's size: a file of 5 KB may declare a frame of tens of millions of
// pixels. Counted as the raster's pages ever written.
TEST(GifTest, AFrameItsDataBarelyStartsCostsWhatTheDataGives) {
  struct CASE {
    const char* name;
    int bits;
    std::vector<int> codes;
    int depth;
  } cases[] = {
      {"two pixels, then the end code", 2, {4, 1, 2, 5}, 4},
      {"an index past a two-colour table", 1, {4, 1, 3, 5}, 8},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = PackLzw(2, c.codes);
    data.pop_back();
    // Sub-blocks after the end code: data the decoder never needs, which
    // lets the frame be as large as that much data could fill.
    while (data.size() < 5000) {
      data.push_back(250);
      data.insert(data.end(), 250, uint8_t(0x55));
    }
    data.push_back(0);
    const int side = 6000;
    Bytes file = Gif(side, side, c.bits, Image(side, side, true, data));
    ASSERT_LT(file.size(), 5200u);
    PXMP p;
    ASSERT_EQ(ReadGifFile(nullptr, p, nullptr, file.data(), int(file.size()), 0), 1);
    ASSERT_EQ(p.depth, c.depth);
    EXPECT_EQ(p.completion, side);
    std::vector<uint8_t> row(size_t(side) + 1);
    ExpandGifRaster(p.Row(0), row.data(), side, p.depth);
    EXPECT_EQ(row[0], c.codes[1]);
    EXPECT_EQ(row[1], c.codes[2]);
    EXPECT_EQ(row[2], 0);
    long total = 0;
    const long resident = ResidentPages(p, total);
    ASSERT_GE(resident, 0);
    EXPECT_LT(resident, total / 4) << "of " << total;
    for (int y : {1, side / 2, side - 1}) {
      ExpandGifRaster(p.Row(y), row.data(), side, p.depth);
      EXPECT_EQ(*std::max_element(row.begin(), row.begin() + side), 0) << "row " << y;
    }
  }
}
