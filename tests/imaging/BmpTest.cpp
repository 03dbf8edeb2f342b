// BMP reading and writing, ICO reading.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "TempDir.h"
#include "imaging/Bmp.h"

namespace {

// The low byte goes first, and Le32 writes its low half first in the same way: 0x00AB0014 becomes
// 14 00 AB 00.
void Le16(Bytes& b, unsigned v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Le32(Bytes& b, unsigned v) {
  Le16(b, v & 0xFFFF);
  Le16(b, v >> 16);
}

// A BMP with a 40-byte header; palette and pixel data appended by the caller.
Bytes Header(int width, int height, int bits, unsigned compression, unsigned used, unsigned paletteBytes,
             unsigned dataSize) {
  Bytes b = {'B', 'M'};
  // 54 is the 14-byte file header plus the 40-byte info header. The two sizes passed in must match
  // what the caller appends, or the pixel offset below points to the wrong place.
  Le32(b, 54 + paletteBytes + dataSize);
  Le32(b, 0);
  Le32(b, 54 + paletteBytes);
  Le32(b, 40);
  Le32(b, unsigned(width));
  // A negative height wraps to its two's complement form, which is how the file marks rows stored
  // top first.
  Le32(b, unsigned(height));
  Le16(b, 1);
  Le16(b, unsigned(bits));
  Le32(b, compression);
  Le32(b, dataSize);
  Le32(b, 2835);
  Le32(b, 2835);
  // For palette images 0 stands for the full table of the bit depth.
  Le32(b, used);
  Le32(b, 0);
  return b;
}

// Built from the path the compiler was given, so the source tree must still be there when the test
// runs, and a relative path resolves only from the matching directory.
std::string FixtureFolder() {
  std::string f = __FILE__;
  return f.substr(0, f.rfind('/')) + "/bmp/";
}

}  // namespace

// Files written by ImageMagick (the V4 and info-header forms cut down from
// its V5 ones), against its own decode as RGBA: palettes after V4 and V5
// headers, plain and run-length, and 16-bit pixels widened to full range.
TEST(BmpTest, LaterHeadersAndSixteenBitFilesMatchAnotherDecoder) {
  const struct {
    const char* name;
    unsigned model;
  } cases[] = {{"pal8v4", Indexed8},    {"pal8v5", Indexed8},      {"pal8v5rle", Indexed8},   {"rgb16-555", RgbColor},
               {"rgb16-555v3", RgbColor}, {"rgb16-555v4", RgbColor}, {"rgb16-565", RgbColor}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string base = FixtureFolder() + c.name;
    // Widens byte by byte, which is right for ASCII paths only.
    std::u16string path(base.begin(), base.end());
    path += u".bmp";
    EXPECT_EQ(IsBmpFile(path.c_str()), 1);
    PXMP p;
    ASSERT_EQ(ReadBmpFile(path.c_str(), p, 0), 1);
    EXPECT_EQ(p.model, c.model);
    ASSERT_EQ(p.width, 12);
    ASSERT_EQ(p.height, 7);
    std::ifstream f(base + ".rgba", std::ios::binary);
    std::vector<unsigned char> want{std::istreambuf_iterator<char>(f), {}};
    // A missing fixture reads as 0 bytes and stops here, before the loop indexes into the vector.
    ASSERT_EQ(want.size(), size_t(12 * 7 * 4));
    PXMP flat;
    // The conversion works on a copy, giving each model the same four bytes per pixel to compare.
    ASSERT_TRUE(flat.Replicate(p));
    ASSERT_TRUE(flat.ConvertModel(FullTint));
    for (int y = 0; y < 7; y++)
      for (int x = 0; x < 12; x++) {
        const uint8_t* got = flat.Row(y) + 4 * x;
        const unsigned char* w = &want[size_t(4 * (y * 12 + x))];
        // The fixture holds red, green, blue, alpha; the raster holds alpha first.
        int expect[4] = {w[3], w[0], w[1], w[2]};
        for (int k = 0; k < 4; k++) ASSERT_EQ(got[k], expect[k]) << x << "," << y << " channel " << k;
      }
  }
}

TEST(BmpTest, SixteenBitDefaultMasksAndFiveSixFiveFields) {
  TempDir dir;
  // 5-5-5: 0x7FFF is white, each channel's bits repeated down to 255.
  Bytes b = Header(1, 1, 16, 0, 0, 0, 4);
  Le16(b, 0x7FFF);
  // Rows are padded to four bytes, so one 16-bit pixel needs two more.
  Le16(b, 0);
  Save(dir.file("a.bmp"), b);
  PXMP p;
  ASSERT_EQ(ReadBmpFile(dir.file16("a.bmp").c_str(), p, 0), 1);
  EXPECT_EQ(p.model, RgbColor);
  EXPECT_EQ(p.Row(0)[0], 255);
  EXPECT_EQ(p.Row(0)[1], 255);
  EXPECT_EQ(p.Row(0)[2], 255);
  // 5-6-5 bit fields: green 1 of 63 gives 4, red 31 gives 255, blue 1 gives 8.
  Bytes c = Header(2, 1, 16, 3, 0, 12, 4);
  // Compression 3 puts three channel masks after the header. They are counted as 12 palette bytes,
  // which moves the pixel offset to 66.
  Le32(c, 0xF800);
  Le32(c, 0x07E0);
  Le32(c, 0x001F);
  Le16(c, 1 << 5);
  // Red 31 in the top five bits and blue 1 in the lowest.
  Le16(c, 0xF801);
  Save(dir.file("b.bmp"), c);
  ASSERT_EQ(ReadBmpFile(dir.file16("b.bmp").c_str(), p, 0), 1);
  const uint8_t* r = p.Row(0);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 4);
  EXPECT_EQ(r[2], 0);
  EXPECT_EQ(r[3], 255);
  EXPECT_EQ(r[4], 0);
  EXPECT_EQ(r[5], 8);
  // 32-bit fields, one taking the whole pixel: its top eight bits.
  Bytes d = Header(1, 1, 32, 3, 0, 12, 4);
  // The masks overlap: red covers all 32 bits and so yields 0xAB, the top byte, while green and
  // blue pick out 0xCD and 0x12.
  Le32(d, 0xFFFFFFFFu);
  Le32(d, 0x0000FF00u);
  Le32(d, 0x000000FFu);
  Le32(d, 0xAB00CD12u);
  Save(dir.file("c.bmp"), d);
  ASSERT_EQ(ReadBmpFile(dir.file16("c.bmp").c_str(), p, 0), 1);
  EXPECT_EQ(p.Row(0)[0], 0xAB);
  EXPECT_EQ(p.Row(0)[1], 0xCD);
  EXPECT_EQ(p.Row(0)[2], 0x12);
}

TEST(BmpTest, ThirtyTwoBitRowsHaveNoSlantAndNegativeHeightIsTopDown) {
  TempDir dir;
  // 3 x 2, bottom row first: bottom pixels blue 10+x, top pixels blue 20+x.
  Bytes b = Header(3, 2, 32, 0, 0, 0, 24);
  // Blue is the low byte and red the third, always 0xAB. Blue differs in each pixel, so a wrong
  // row length or row order would show up.
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) Le32(b, unsigned((y ? 20 : 10) + x) | 0x00AB0000u);
  Save(dir.file("a.bmp"), b);
  PXMP p;
  ASSERT_EQ(ReadBmpFile(dir.file16("a.bmp").c_str(), p, 0), 1);
  ASSERT_EQ(p.model, RgbColor);
  for (int x = 0; x < 3; x++) {
    EXPECT_EQ(p.Row(0)[3 * x + 2], 20 + x);
    EXPECT_EQ(p.Row(0)[3 * x], 0xAB);
    EXPECT_EQ(p.Row(1)[3 * x + 2], 10 + x);
  }
  // The same rows with a negative height are read as they stand.
  Bytes t = Header(3, -2, 32, 0, 0, 0, 24);
  // Skips the 54 header bytes and reuses the pixel bytes as they are.
  t.insert(t.end(), b.begin() + 54, b.end());
  Save(dir.file("t.bmp"), t);
  ASSERT_EQ(ReadBmpFile(dir.file16("t.bmp").c_str(), p, 0), 1);
  EXPECT_EQ(p.height, 2);
  // The row stored first, with blue 10, is now the top one.
  EXPECT_EQ(p.Row(0)[2], 10);
  EXPECT_EQ(p.Row(1)[2], 20);
}

TEST(BmpTest, CoreHeaderWithThreeBytePalette) {
  TempDir dir;
  Bytes b = {'B', 'M'};
  // The file size is left at 0 and the reader must still accept the file.
  Le32(b, 0);
  Le32(b, 0);
  Le32(b, 14 + 12 + 6);
  // The 12-byte header has 16-bit fields: width 2, height 1, one plane, one bit per pixel.
  Le32(b, 12);
  Le16(b, 2);
  Le16(b, 1);
  Le16(b, 1);
  Le16(b, 1);
  b.insert(b.end(), {0, 0, 255, 255, 0, 0});  // red, blue
  b.insert(b.end(), {0x40, 0, 0, 0});         // pixels 0, 1
  b.resize(b.size() + 40);                    // room for the 40-byte read
  Save(dir.file("a.bmp"), b);
  PXMP p;
  ASSERT_EQ(ReadBmpFile(dir.file16("a.bmp").c_str(), p, 0), 1);
  ASSERT_EQ(p.model, Indexed1);
  EXPECT_EQ(p.palette[0].LayRgb(), 0xFF0000);
  EXPECT_EQ(p.palette[1].LayRgb(), 0x0000FF);
  // 0x40 is 01000000 in binary, so the top two bits hold pixel 0 as 0 and pixel 1 as 1.
  EXPECT_EQ(p.Row(0)[0] >> 6, 1);
}

TEST(BmpTest, RleEightEndOfBitmapLeavesTheRestUnwritten) {
  TempDir dir;
  // 4 x 2: bottom row a run of 4 x 7; top row 2 x 9, then the end code.
  Bytes data = {4, 7, 0, 0, 2, 9, 0, 1};
  Bytes b = Header(4, 2, 8, 1, 2, 8, unsigned(data.size()));
  b.insert(b.end(), {0, 0, 0, 0, 255, 255, 255, 0});
  b.insert(b.end(), data.begin(), data.end());
  Save(dir.file("a.bmp"), b);
  PXMP p;
  ASSERT_EQ(ReadBmpFile(dir.file16("a.bmp").c_str(), p, 0), 1);
  EXPECT_EQ(p.model, Indexed8);
  EXPECT_EQ(p.colours, 2);
  // The two pixels after the end code read as 0. The values 7 and 9 lie beyond the two palette
  // entries and still come back unchanged.
  const uint8_t expectTop[4] = {9, 9, 0, 0}, expectBottom[4] = {7, 7, 7, 7};
  for (int x = 0; x < 4; x++) {
    EXPECT_EQ(p.Row(0)[x], expectTop[x]) << x;
    EXPECT_EQ(p.Row(1)[x], expectBottom[x]) << x;
  }
}

TEST(BmpTest, RunsPastTheRowOrTheDataStayInside) {
  TempDir dir;
  // A run of 200 in a 4 x 1 image, an absolute run that claims more bytes
  // than remain, a move far outside.
  Bytes cases[] = {{200, 3, 0, 1}, {0, 40, 1, 2}, {0, 2, 255, 255, 5, 5}, {0, 0, 0, 0, 0, 0, 9, 9}};
  for (const Bytes& data : cases) {
    Bytes b = Header(4, 1, 8, 1, 0, 1024, unsigned(data.size()));
    b.resize(b.size() + 1024);
    b.insert(b.end(), data.begin(), data.end());
    Save(dir.file("a.bmp"), b);
    PXMP p;
    // Bad run-length data is not an error: the read returns 1, and what the pixels hold is left
    // unchecked.
    EXPECT_EQ(ReadBmpFile(dir.file16("a.bmp").c_str(), p, 0), 1);
  }
}

TEST(BmpTest, WritesIndexedWithTheWholePaletteTable) {
  TempDir dir;
  PXMP p;
  ASSERT_TRUE(p.Configure(3, 2, 4, 5, 0));
  for (int i = 0; i < 5; i++) p.palette[i].SetColor(10 * i, 20 * i, 30 * i);
  // Three 4-bit pixels take two bytes, high half first, so the 3 in 0x23 is spare.
  p.Row(0)[0] = 0x01;
  p.Row(0)[1] = 0x23;
  p.Row(1)[0] = 0x44;
  p.Row(1)[1] = 0x10;
  ASSERT_EQ(WriteBmpFile(p, dir.file16("a.bmp").c_str(), 0), 1);
  Bytes b = Load(dir.file("a.bmp"));
  // The table has all 16 entries of four bytes although only 5 are in use, and each two-byte row
  // is padded to four. Pixels therefore start at 54 + 64 = 118.
  ASSERT_EQ(b.size(), 54u + 64u + 8u);
  EXPECT_EQ(b[10], 118);
  EXPECT_EQ(b[28], 4);
  EXPECT_EQ(b[46], 5);                // colours used
  EXPECT_EQ(b[54 + 4 * 2], 60);       // entry 2: blue 60, green 40, red 20, 0
  EXPECT_EQ(b[54 + 4 * 2 + 1], 40);
  EXPECT_EQ(b[54 + 4 * 2 + 2], 20);
  EXPECT_EQ(b[54 + 4 * 2 + 3], 0);
  EXPECT_EQ(b[118], 0x44);            // bottom row first
  EXPECT_EQ(p.Row(0)[0], 0x01);       // the caller's pixmap is untouched
  PXMP q;
  ASSERT_EQ(ReadBmpFile(dir.file16("a.bmp").c_str(), q, 0), 1);
  EXPECT_EQ(q.model, Indexed4);
  // The count comes from the colours-used field, not from the size of the table.
  EXPECT_EQ(q.colours, 5);
  EXPECT_EQ(q.Row(0)[1], 0x23);
  EXPECT_EQ(q.Row(1)[0], 0x44);
  EXPECT_EQ(q.palette[4].LayRgb(), 40 << 16 | 80 << 8 | 120);
}

TEST(BmpTest, WritesRgbBlueFirstAndInPlaceLeavesTheCallersPixmapFlipped) {
  TempDir dir;
  PXMP p;
  ASSERT_TRUE(p.Configure(1, 2, 24, 0, 0));
  uint8_t top[3] = {1, 2, 3}, bottom[3] = {4, 5, 6};
  memcpy(p.Row(0), top, 3);
  memcpy(p.Row(1), bottom, 3);
  // With this flag the writer reorders the caller's own raster instead of a copy, so the pixmap no
  // longer shows the same picture afterwards.
  ASSERT_EQ(WriteBmpFile(p, dir.file16("a.bmp").c_str(), 0x2000000), 1);
  Bytes b = Load(dir.file("a.bmp"));
  EXPECT_EQ(b[10], 54);
  // The file holds 6, 5, 4 and a padding byte for the bottom row, then 3, 2, 1 for the top row
  // from offset 58.
  EXPECT_EQ(b[54], 6);
  EXPECT_EQ(b[56], 4);
  EXPECT_EQ(b[58], 3);
  EXPECT_EQ(p.Row(0)[0], 6);  // flipped and swapped in place
  EXPECT_EQ(p.Row(1)[2], 1);
}

namespace {

// An icon file; each image a colour count and a mask callback.
struct ICON {
  // The builder packs 24 bits as three bytes per pixel and treats any other depth as 4 bits.
  int width, height, bits;
  std::vector<uint32_t> pixels;  // 0xRRGGBB (indexes for 4 bits)
  std::vector<int> masked;       // 1 where the mask bit is set
};

// Directory and images grow in separate buffers and are joined at the end, because each directory
// entry needs the size and position of its image.
Bytes IconFile(const std::vector<ICON>& icons) {
  Bytes dir = {0, 0, 1, 0};
  Le16(dir, unsigned(icons.size()));
  Bytes images;
  // Images start after the 6-byte header and one 16-byte entry per icon: at 22 for one icon, at 54
  // for three.
  size_t offset = 6 + 16 * icons.size();
  for (const ICON& icon : icons) {
    Bytes img;
    Le32(img, 40);
    Le32(img, unsigned(icon.width));
    // The stored height counts the colour rows and the mask rows together, so it is twice the
    // visible one.
    Le32(img, unsigned(2 * icon.height));
    Le16(img, 1);
    Le16(img, unsigned(icon.bits));
    Le32(img, 0);
    Le32(img, 0);
    Le32(img, 0);
    Le32(img, 0);
    Le32(img, 0);
    Le32(img, 0);
    if (icon.bits == 4) {
      Le32(img, 0);              // black
      Le32(img, 0x00FF0000);     // red: blue, green, red, 0
      for (int i = 2; i < 16; i++) Le32(img, 0x00808080);
    }
    for (int y = icon.height - 1; y >= 0; y--) {
      Bytes row;
      for (int x = 0; x < icon.width; x++) {
        uint32_t v = icon.pixels[size_t(y * icon.width + x)];
        if (icon.bits == 24) {
          row.push_back(uint8_t(v));
          row.push_back(uint8_t(v >> 8));
          row.push_back(uint8_t(v >> 16));
        } else if (x & 1) {
          // An odd pixel fills the low half of the byte that the even pixel before it opened.
          row.back() = uint8_t(row.back() | v);
        } else {
          row.push_back(uint8_t(v << 4));
        }
      }
      while (row.size() % 4) row.push_back(0);
      img.insert(img.end(), row.begin(), row.end());
    }
    for (int y = icon.height - 1; y >= 0; y--) {
      // The mask has one bit per pixel, highest bit leftmost, with rows padded to 32 bits: a width
      // of 2 takes 4 bytes.
      Bytes row(size_t((icon.width + 31) / 32 * 4), 0);
      for (int x = 0; x < icon.width; x++)
        if (icon.masked[size_t(y * icon.width + x)]) row[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
      img.insert(img.end(), row.begin(), row.end());
    }
    dir.push_back(uint8_t(icon.width));
    dir.push_back(uint8_t(icon.height));
    dir.push_back(0);
    dir.push_back(0);
    Le16(dir, 1);
    Le16(dir, unsigned(icon.bits));
    Le32(dir, unsigned(img.size()));
    // Must be worked out before this image is appended, while the size of images is still the
    // distance to its start.
    Le32(dir, unsigned(offset + images.size()));
    images.insert(images.end(), img.begin(), img.end());
  }
  dir.insert(dir.end(), images.begin(), images.end());
  return dir;
}

// No mask bit is set, so the icon is opaque throughout.
ICON Solid(int side, uint32_t colour) {
  ICON i{side, side, 24, std::vector<uint32_t>(size_t(side * side), colour), std::vector<int>(size_t(side * side), 0)};
  return i;
}

}  // namespace

TEST(BmpTest, IconChoosesTheLastEntryOfTheWantedSize) {
  TempDir dir;
  Save(dir.file("a.ico"), IconFile({Solid(16, 0x111111), Solid(32, 0x222222), Solid(32, 0x333333)}));
  PXMP p;
  // Two entries are 32 wide; red 0x33 below shows that the later one was taken. An empty area,
  // used next, takes the first entry.
  ASSERT_EQ(ReadIcoFile(dir.file16("a.ico").c_str(), p, AREA(0, 0, 32, 32), nullptr, 0), 1);
  EXPECT_EQ(p.width, 32);
  EXPECT_EQ(p.model, FullTint);
  EXPECT_EQ(p.Row(5)[1], 0x33);
  ASSERT_EQ(ReadIcoFile(dir.file16("a.ico").c_str(), p, AREA(), nullptr, 0), 1);
  EXPECT_EQ(p.width, 16);
  EXPECT_EQ(p.Row(0)[1], 0x11);
  // No entry of 48 x 48: the first.
  ASSERT_EQ(ReadIcoFile(dir.file16("a.ico").c_str(), p, AREA(0, 0, 48, 48), nullptr, 0), 1);
  EXPECT_EQ(p.width, 16);
}

TEST(BmpTest, IconMaskGivesAlpha) {
  TempDir dir;
  // 4-bit 2 x 2: (0,0) black masked, (1,0) red masked, (0,1) black, (1,1) red.
  ICON icon{2, 2, 4, {0, 1, 0, 1}, {1, 1, 0, 0}};
  Save(dir.file("a.ico"), IconFile({icon}));
  PXMP p;
  ASSERT_EQ(ReadIcoFile(dir.file16("a.ico").c_str(), p, AREA(), nullptr, 0), 1);
  ASSERT_EQ(p.model, FullTint);
  EXPECT_EQ(p.Row(0)[0], 0);
  // Under a set mask bit black turns fully clear, but a coloured pixel keeps its colour at half
  // alpha. Outside the mask both are opaque.
  EXPECT_EQ(p.Row(0)[4], 128);
  EXPECT_EQ(p.Row(0)[5], 255);
  EXPECT_EQ(p.Row(1)[0], 255);
  EXPECT_EQ(p.Row(1)[4], 255);
  EXPECT_EQ(p.opaque, 0);
}

TEST(BmpTest, TruncatedAndDamagedFilesFail) {
  TempDir dir;
  PXMP p;
  ASSERT_TRUE(p.Configure(5, 3, 24, 0, 0));
  p.Fill(0x123456);
  ASSERT_EQ(WriteBmpFile(p, dir.file16("a.bmp").c_str(), 0), 1);
  Bytes whole = Load(dir.file("a.bmp"));
  // The cuts fall at nothing, after the signature, inside each header, inside the pixels and one
  // byte short of the end. Rows are 15 bytes padded to 16, so that last byte is mere padding and
  // its loss still fails the read.
  for (size_t n : {size_t(0), size_t(2), size_t(13), size_t(30), size_t(53), size_t(60), whole.size() - 1}) {
    Save(dir.file("t.bmp"), Bytes(whole.begin(), whole.begin() + long(n)));
    PXMP q;
    EXPECT_EQ(ReadBmpFile(dir.file16("t.bmp").c_str(), q, 0), 0) << n;
  }
  Bytes bad = whole;
  // IsBmpFile fails as well, so it looks past the two signature letters to the header size.
  bad[14] = 64;  // header size
  Save(dir.file("t.bmp"), bad);
  EXPECT_EQ(ReadBmpFile(dir.file16("t.bmp").c_str(), p, 0), 0);
  EXPECT_EQ(IsBmpFile(dir.file16("t.bmp").c_str()), 0);
  EXPECT_EQ(IsBmpFile(dir.file16("a.bmp").c_str()), 1);
  Bytes icon = IconFile({Solid(8, 0x445566)});
  // 5 cuts the file header, 21 is one short of the end of the directory, 40 falls inside the image
  // header, and the last cut removes a padding byte of the mask.
  for (size_t n : {size_t(5), size_t(21), size_t(40), icon.size() - 1}) {
    Save(dir.file("t.ico"), Bytes(icon.begin(), icon.begin() + long(n)));
    PXMP q;
    EXPECT_EQ(ReadIcoFile(dir.file16("t.ico").c_str(), q, AREA(), nullptr, 0), 0) << n;
  }
}
