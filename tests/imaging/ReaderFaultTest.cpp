// The image readers with each allocation failing in turn: every run fails
// cleanly or gives exactly the picture a run without faults gives, and
// nothing leaks (LeakSanitizer checks at exit).
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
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
  // A row of 37 pixels at 24 bits takes 111 bytes, so the stride may include padding. The loop
  // below runs to the stride and gives those bytes a value too.
  ASSERT_TRUE(p.Configure(37, 23, depth, depth == 8 ? 256 : 0, 0));
  if (depth == 8)
    for (int i = 0; i < 256; ++i) p.palette[i].SetColor(i * 7 % 256, i * 13 % 256, 255 - i);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.stride; ++x) p.Row(y)[x] = uint8_t(x * 5 + y * 11 + (x ^ y));
}

bool SamePicture(const PXMP& a, const PXMP& b) {
  // Equal raster sizes must be established first, since the comparison below reads that many bytes
  // from both sides.
  if (a.width != b.width || a.height != b.height || a.depth != b.depth || a.rasterSize != b.rasterSize) return false;
  if (a.rasterSize && memcmp(a.raster, b.raster, size_t(a.rasterSize))) return false;
  if ((a.palette == nullptr) != (b.palette == nullptr)) return false;
  // The palette is taken to hold 2 to the power of depth entries, so depth 8 compares 256 of them.
  return !a.palette || !memcmp(a.palette, b.palette, sizeof(TINT) << (a.depth <= 8 ? a.depth : 0));
}

// An interlaced 8 x 6 GIF of a two-colour table whose indexes run to 7:
// its frame widens to byte indexes while it is read. Literal codes of 4
// bits, a clear code before every six.
int WriteWideIndexGif(PXMP&, const char16_t* path) {
  const int width = 8, height = 6;
  std::vector<int> codes;
  for (int i = 0; i < width * height; i++) {
    // A decoder adds a table entry for each literal after the first following a clear code. Six
    // literals create entries 10 to 14, which still fit into 4 bits, so the code width never
    // grows.
    if (i % 6 == 0) codes.push_back(8);
    // The indexes run from 0 to 7 although the colour table below has two entries.
    codes.push_back((i % width + i / width) % 8);
  }
  codes.push_back(9);
  Bytes data;
  unsigned bits = 0;
  int have = 0;
  for (int code : codes) {
    // Codes are packed from the low bit up: the clear code 8 followed by index 0 makes the byte
    // 0x08. The 57 codes take 228 bits, so half a byte is left over for the line after the loop.
    bits |= unsigned(code) << have;
    for (have += 4; have >= 8; have -= 8, bits >>= 8) data.push_back(uint8_t(bits));
  }
  if (have) data.push_back(uint8_t(bits));
  // The flag byte 0x80 announces a global table of two colours, which are the last six bytes.
  Bytes file = {'G', 'I', 'F', '8', '9', 'a', width, 0, height, 0, 0x80, 0, 0, 10, 20, 30, 200, 100, 0};
  // 0x40 marks the frame as interlaced. The minimum code size of 3 makes 8 the clear code and 9
  // the end code. All 29 data bytes fit into one sub-block, whose length field could hold at most
  // 255.
  file.insert(file.end(), {0x2C, 0, 0, 0, 0, width, 0, height, 0, 0x40, 3, uint8_t(data.size())});
  file.insert(file.end(), data.begin(), data.end());
  file.insert(file.end(), {0, 0x3B});
  std::string name;
  // Only the low byte of each unit is kept, which is enough for a path in plain ASCII.
  for (const char16_t* c = path; *c; c++) name.push_back(char(*c));
  FILE* out = std::fopen(name.c_str(), "wb");
  if (!out) return 0;
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  // The close comes first in the expression, so the file is closed even after a failed write.
  return std::fclose(out) == 0 && written;
}

// One row of the table below: how to produce a file and how to read it back. Both functions are
// plain pointers, so the lambdas assigned to them must not capture anything.
struct READER {
  const char* name;
  int depth;
  int (*write)(PXMP&, const char16_t*);
  // Each reader gets both the path and the bytes and uses one of them; those working from memory
  // pass a null path on.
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
    {"GIF with indexes past its table", 8, WriteWideIndexGif,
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
    // The file is written, loaded and read once before any allocation is made to fail. The picture
    // from that read is the reference for all later runs.
    ASSERT_EQ(1, r.write(picture, file.c_str()));
    Bytes bytes = Load(dir.file("picture"));
    PXMP clean;
    ASSERT_EQ(1, r.read(file.c_str(), bytes, clean));
    // Carries the verdict from the first lambda to the second; it is set anew in every run.
    int same = 0;
    long runs = RunWithEachAllocationFailing(
        [&] {
          // Declared inside the run so that a picture left half built by a failure is destroyed
          // before the next run starts.
          PXMP q;
          int ok = r.read(file.c_str(), bytes, q);
          same = ok && SamePicture(clean, q);
          return ok != 0;
        },
        [&](long n, bool ok) {
          // A failed read is an acceptable end. Only a read that reports success has to match the
          // reference.
          if (ok) {
            EXPECT_TRUE(same) << "allocation " << n << " failed, yet the reader gave another picture";
          }
        });
    EXPECT_GT(runs, 1);
  }
}
