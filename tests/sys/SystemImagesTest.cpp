// System bitmaps, cursors and application icons.
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <vector>
#include "HeadlessWindows.h"
#include "ScopedEnv.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Appends the low 32 bits with the highest byte first: 776 (0x308) becomes 00 00 03 08.
void Put32(Bytes& b, unsigned long v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back((unsigned char)(v >> s));
}

void Element(Bytes& file, const char* type, const Bytes& data) {
  file.insert(file.end(), type, type + 4);
  // The stored length counts the four type bytes and the length field itself, so 768 data bytes
  // are written as 776.
  Put32(file, data.size() + 8);
  file.insert(file.end(), data.begin(), data.end());
}

Bytes Icns(const std::vector<std::pair<const char*, Bytes>>& elements) {
  Bytes body;
  for (auto& e : elements) Element(body, e.first, e.second);
  Bytes file{'i', 'c', 'n', 's'};
  Put32(file, body.size() + 8);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// Runs of one byte value producing count bytes.
Bytes Runs(int count, unsigned char value) {
  Bytes out;
  while (count > 0) {
    // A run's control byte is its length plus 125, so lengths 3 to 130 map to 128 to 255. A tail
    // of one or two bytes becomes a literal, whose control byte is its length minus one. For 768
    // this gives five runs of 130 and one of 118, twelve bytes in all.
    int n = count > 130 ? 130 : count;
    if (n < 3) {  // short tails as literals
      out.push_back((unsigned char)(n - 1));
      for (int i = 0; i < n; ++i) out.push_back(value);
    } else {
      out.push_back((unsigned char)(n + 125));
      out.push_back(value);
    }
    count -= n;
  }
  return out;
}

struct Images : HeadlessTest {
  // Writes an icon file where an application at tmp/App/Contents/MacOS/app finds it.
  std::u16string App(const Bytes& icns) {
    std::filesystem::create_directories(tmp.file("App/Contents/Resources"));
    std::ofstream(tmp.file("App/Contents/Resources/app.icns"), std::ios::binary)
        .write((const char*)icns.data(), std::streamsize(icns.size()));
    // Only the Resources folder is created. The application path is just a string from which the
    // icon's place is derived.
    return tmp.file16("App/Contents/MacOS/app");
  }
  int Make(const std::u16string& path, PIMG*& image) {
    PIMG* second = nullptr;
    short w = 0, h = 0;
    // Cleared first, so that a failing test can check that no image was handed out.
    image = nullptr;
    int made = SYST_GRPH::MakeIcon(path.c_str(), image, second, w, h);
    if (made) {
      EXPECT_EQ(w, 16);
    }
    return made;
  }
};

TEST_F(Images, EmptyBitmaps) {
  EXPECT_EQ(SYST_GRPH::MakeBitmap(0, 0, 0), nullptr);
  EXPECT_EQ(SYST_GRPH::MakeBitmap(1, 1, 4), nullptr);
  // Depth 0 gives 32 bits per pixel: two pixels of four bytes make a row of 8, and two rows make
  // the 16 bytes checked.
  PIMG* b = SYST_GRPH::MakeBitmap(2, 2, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->bpp, 32);
  EXPECT_EQ(b->rowBytes, 8);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b->data[i], 0);
  PIMG::Release(b);
  PIMG* rgb = SYST_GRPH::MakeBitmap(3, 1, 24);
  ASSERT_NE(rgb, nullptr);
  // Three pixels of three bytes make 9, so rows are not padded to a multiple of four.
  EXPECT_EQ(rgb->rowBytes, 9);
  EXPECT_EQ(rgb->alpha, 0);
  PIMG::Release(rgb);
}

TEST_F(Images, CursorRowsAndMask) {
  // One bit per pixel: 16 rows of two bytes take 32 bytes for the image, and the mask takes the
  // other 32.
  unsigned char data[64] = {};
  data[0] = data[1] = 0xFF;           // image: first data row white
  for (int i = 32; i < 64; ++i) data[i] = 0;  // mask: all opaque
  PCUR* c = SYST_GRPH::MakeCursor(data, 64, 16, 16, 3, 4);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->hotX, 3);
  EXPECT_EQ(c->image->Pixel(5, 15), 0xFFFFFFFFu);  // the first data row is the bottom one
  EXPECT_EQ(c->image->Pixel(5, 0), 0xFF000000u);
  Platform->ReleaseCursor(c);
  for (int i = 32; i < 64; ++i) data[i] = 0xFF;  // mask: all transparent
  c = SYST_GRPH::MakeCursor(data, 64, 16, 16, 0, 0);
  ASSERT_NE(c, nullptr);
  for (int y = 0; y < 16; ++y) EXPECT_EQ(c->image->Pixel(7, y) >> 24, 0u);
  Platform->ReleaseCursor(c);
  EXPECT_EQ(SYST_GRPH::MakeCursor(data, 64, 0, 16, 0, 0), nullptr);
}

TEST_F(Images, RawIconWithMask) {
  Bytes raw(768, 0);
  // Exactly 768 data bytes are read as 256 interleaved colour triples, not as packed planes. Red
  // 200 is 0xC8 and stays unscaled by the 0x80 alpha in the expected pixel.
  for (int i = 0; i < 256; ++i) raw[size_t(i) * 3] = 200;  // red
  Bytes mask(256, 0x80);
  PIMG* image;
  ASSERT_EQ(Make(App(Icns({{"is32", raw}, {"s8mk", mask}})), image), 1);
  EXPECT_EQ(image->Pixel(3, 3), 0x80C80000u);
  PIMG::Release(image);
}

TEST_F(Images, MaskBeforeColoursGivesNothing) {
  PIMG* image;
  EXPECT_EQ(Make(App(Icns({{"s8mk", Bytes(256, 255)}, {"is32", Bytes(768, 1)}})), image), 0);
  EXPECT_EQ(image, nullptr);
}

TEST_F(Images, RunLengthPlanesMustGiveExactly768) {
  struct { int count; int made; } cases[] = {{768, 1}, {767, 0}, {769, 0}};
  for (auto& c : cases) {
    // The three planes hold 256 bytes each, but the second run covers bytes 130 to 259, so a run
    // must be able to cross from one plane into the next.
    Bytes planes = Runs(c.count, 0x40);
    PIMG* image;
    EXPECT_EQ(Make(App(Icns({{"is32", planes}, {"s8mk", Bytes(256, 255)}})), image), c.made) << c.count;
    if (image) {
      EXPECT_EQ(image->Pixel(0, 0), 0xFF404040u);
      PIMG::Release(image);
    }
  }
}

TEST_F(Images, PathWithoutTwoSlashesIsTheFolderItself) {
  // With no slash to cut at, "Resources" is joined straight onto "ab", which gives the folder
  // abResources.
  std::filesystem::create_directories(tmp.file("abResources"));
  Bytes file = Icns({{"is32", Bytes(768, 9)}, {"s8mk", Bytes(256, 255)}});
  std::ofstream(tmp.file("abResources/x.icns"), std::ios::binary).write((const char*)file.data(), std::streamsize(file.size()));
  ScopedWorkingFolder folder(tmp.path());
  // The path is relative, so the icon can be found only if the working folder really changed.
  ASSERT_TRUE(folder.changed());
  PIMG* image;
  EXPECT_EQ(Make(u"ab", image), 1);
  PIMG::Release(image);
}

}  // namespace
