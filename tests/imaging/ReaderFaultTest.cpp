// The image readers with each allocation failing in turn: every run fails
// cleanly or gives exactly the picture a run without faults gives, and
// nothing leaks (LeakSanitizer checks at exit).
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

#include "AllocationFaults.h"
#include "FileBytes.h"
#include "TempDir.h"
#include "imaging/Bmp.h"
#include "imaging/Gif.h"
#include "imaging/ImageFile.h"
#include "imaging/Jpeg.h"
#include "imaging/Png.h"
#include "imaging/Tiff.h"

namespace {

// A picture of colour ramps, or of palette indexes for GIF.
void Paint(PXMP& p, int depth) {
  ASSERT_TRUE(p.Configure(37, 23, depth, depth == 8 ? 256 : 0, 0));
  if (depth == 8)
    for (int i = 0; i < 256; ++i) p.palette[i].SetColor(i * 7 % 256, i * 13 % 256, 255 - i);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.stride; ++x) p.Row(y)[x] = uint8_t(x * 5 + y * 11 + (x ^ y));
}

bool SamePicture(const PXMP& a, const PXMP& b) {
  if (a.width != b.width || a.height != b.height || a.depth != b.depth || a.rasterSize != b.rasterSize) return false;
  if (a.rasterSize && memcmp(a.raster, b.raster, size_t(a.rasterSize))) return false;
  if ((a.palette == nullptr) != (b.palette == nullptr)) return false;
  return !a.palette || !memcmp(a.palette, b.palette, sizeof(TINT) << (a.depth <= 8 ? a.depth : 0));
}

struct READER {
  const char* name;
  int depth;
  int (*write)(PXMP&, const char16_t*);
  int (*read)(const char16_t* path, const Bytes& bytes, PXMP& out);  // bytes: the file in memory
};

const READER Readers[] = {
    {"PNG from a file", 24, [](PXMP& p, const char16_t* f) { return WritePngFile(p, f, 0, 0); },
     [](const char16_t* f, const Bytes&, PXMP& q) { return ReadPngFile(f, q, nullptr, 0, 0); }},
    {"PNG from memory", 24, [](PXMP& p, const char16_t* f) { return WritePngFile(p, f, 0, 0); },
     [](const char16_t*, const Bytes& b, PXMP& q) { return ReadPngFile(nullptr, q, b.data(), int(b.size()), 0); }},
    {"GIF from a file", 8, [](PXMP& p, const char16_t* f) { return WriteGifFile(p, nullptr, f, 0); },
     [](const char16_t* f, const Bytes&, PXMP& q) { return ReadGifFile(f, q, nullptr, nullptr, 0, 0); }},
    {"GIF from memory", 8, [](PXMP& p, const char16_t* f) { return WriteGifFile(p, nullptr, f, 0); },
     [](const char16_t*, const Bytes& b, PXMP& q) {
       return ReadGifFile(nullptr, q, nullptr, b.data(), int(b.size()), 0);
     }},
    {"JPEG", 24, [](PXMP& p, const char16_t* f) { return WriteJpegFile(p, f, 90, 0); },
     [](const char16_t* f, const Bytes&, PXMP& q) { return ReadJpegFile(f, q, nullptr, 0, 0); }},
    {"BMP", 24, [](PXMP& p, const char16_t* f) { return WriteBmpFile(p, f, 0); },
     [](const char16_t* f, const Bytes&, PXMP& q) { return ReadBmpFile(f, q, 0); }},
    {"TIFF, LZW", 24, [](PXMP& p, const char16_t* f) { return WriteTiffFile(p, f, 0, TiffLzw); },
     [](const char16_t* f, const Bytes&, PXMP& q) { return ReadTiffFile(f, q, 0, nullptr, 0); }},
    {"TIFF, PackBits", 24, [](PXMP& p, const char16_t* f) { return WriteTiffFile(p, f, 0, TiffPackBits); },
     [](const char16_t* f, const Bytes&, PXMP& q) { return ReadTiffFile(f, q, 0, nullptr, 0); }},
};

}  // namespace

TEST(ReaderFaults, EachFailingAllocationEndsCleanly) {
  TempDir dir;
  for (const READER& r : Readers) {
    SCOPED_TRACE(r.name);
    PXMP picture;
    Paint(picture, r.depth);
    std::u16string file = dir.file16("picture");
    ASSERT_EQ(1, r.write(picture, file.c_str()));
    Bytes bytes = Load(dir.file("picture"));
    PXMP clean;
    ASSERT_EQ(1, r.read(file.c_str(), bytes, clean));
    int same = 0;
    long runs = RunWithEachAllocationFailing(
        [&] {
          PXMP q;
          int ok = r.read(file.c_str(), bytes, q);
          same = ok && SamePicture(clean, q);
          return ok != 0;
        },
        [&](long n, bool ok) {
          if (ok) {
            EXPECT_TRUE(same) << "allocation " << n << " failed, yet the reader gave another picture";
          }
        });
    EXPECT_GT(runs, 1);
  }
}
