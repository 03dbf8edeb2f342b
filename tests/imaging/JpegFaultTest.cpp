// The JPEG reader and writer with each allocation failing in turn, libjpeg's
// own allocations included: every run fails cleanly or gives exactly what a
// run without faults gives, and nothing leaks (LeakSanitizer checks at exit).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jerror.h>

#include "AllocationFaults.h"
#include "FileBytes.h"
#include "TempDir.h"
#include "imaging/Jpeg.h"

namespace {

// Colour ramps, 61 by 45 (not a multiple of the block size).
void Paint(PXMP& p) {
  ASSERT_TRUE(p.Configure(61, 45, 24, 0, 0));
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      uint8_t* q = p.Row(y) + 3 * x;
      q[0] = uint8_t(x * 4);
      q[1] = uint8_t(y * 5);
      q[2] = uint8_t((x ^ y) * 3);
    }
}

// The picture encoded by libjpeg itself into memory, baseline or progressive.
Bytes Encode(const PXMP& p, bool progressive) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(p.width);
  c.image_height = JDIMENSION(p.height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = p.Row(int(c.next_scanline));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes b(out, out + size);
  free(out);
  return b;
}

bool SamePicture(const PXMP& a, const PXMP& b) {
  if (a.width != b.width || a.height != b.height || a.depth != b.depth || a.rasterSize != b.rasterSize) return false;
  if (a.completion != b.completion) return false;
  if (a.rasterSize && memcmp(a.raster, b.raster, size_t(a.rasterSize))) return false;
  if ((a.palette == nullptr) != (b.palette == nullptr)) return false;
  return !a.palette || !memcmp(a.palette, b.palette, size_t(a.paletteSize));
}

struct DECODE {
  const char* name;
  bool progressive;
  int colours;     // 256: the two-pass quantiser
  unsigned flags;
  bool fullTint;
};

const DECODE Decodes[] = {
    {"baseline", false, 0, 0, false},
    {"progressive", true, 0, 0, false},
    {"baseline, 256 colours", false, 256, 0, false},
    {"progressive, 256 colours", true, 256, 0, false},
    {"baseline, fast", false, 0, JpegFastDecoding, false},
    {"progressive, four bytes a pixel", true, 0, 0, true},
};

int Read(const DECODE& d, JPEG_READ& reader, PXMP& out) {
  return d.fullTint ? ReadJpegFullTint(nullptr, out, &reader, d.colours, d.flags)
                    : ReadJpegFile(nullptr, out, &reader, d.colours, d.flags);
}

}  // namespace

// A lasting reader over data in memory: with the fault struck inside the
// library, the reader's error manager holds the library's out-of-memory
// error, which shows that the fault reached it.
TEST(JpegFaults, EachFailingLibraryAllocationEndsTheDecodeCleanly) {
  PXMP picture;
  Paint(picture);
  for (const DECODE& d : Decodes) {
    SCOPED_TRACE(d.name);
    Bytes data = Encode(picture, d.progressive);
    PXMP clean;
    {
      JPEG_READ reader;
      reader.pump.data = data.data();
      reader.pump.length = long(data.size());
      ASSERT_EQ(1, Read(d, reader, clean));
      ASSERT_TRUE(clean.IsValid());
    }
    int same = 0, code = 0, insideLibrary = 0, failed = 0;
    long runs = RunWithEachAllocationFailing(
        [&] {
          JPEG_READ reader;
          reader.pump.data = data.data();
          reader.pump.length = long(data.size());
          PXMP q;
          int ok = Read(d, reader, q);
          same = ok && SamePicture(clean, q);
          code = reader.exception.manager.msg_code;
          return ok != 0;
        },
        [&](long n, bool ok) {
          if (ok) {
            EXPECT_TRUE(same) << "allocation " << n << " failed, yet the reader gave another picture";
          } else {
            ++failed;
            insideLibrary += code == JERR_OUT_OF_MEMORY;
          }
        });
    EXPECT_GT(runs, 1);
    // Nearly every allocation of a decode is the library's.
    EXPECT_GT(insideLibrary, 0);
    EXPECT_GT(2 * insideLibrary, failed) << insideLibrary << " of " << failed << " failures inside the library";
  }
}

// The writer: a run that reports success wrote the same bytes as a run
// without faults; one that fails says so.
TEST(JpegFaults, EachFailingAllocationEndsTheWriteCleanly) {
  TempDir dir;
  PXMP picture;
  Paint(picture);
  std::u16string cleanFile = dir.file16("clean.jpg"), file = dir.file16("run.jpg");
  ASSERT_EQ(1, WriteJpegFile(picture, cleanFile.c_str(), 85, 0));
  Bytes clean = Load(dir.file("clean.jpg"));
  ASSERT_GT(clean.size(), 100u);
  int failed = 0;
  long runs = RunWithEachAllocationFailing([&] { return WriteJpegFile(picture, file.c_str(), 85, 0) == 1; },
                                           [&](long n, bool ok) {
                                             if (ok) {
                                               EXPECT_TRUE(Load(dir.file("run.jpg")) == clean)
                                                   << "allocation " << n << " failed, yet another file was written";
                                             } else {
                                               ++failed;
                                             }
                                           });
  // The copy of the picture, then the library's allocations.
  EXPECT_GT(runs, 10);
  EXPECT_GT(failed, 0);
  EXPECT_TRUE(Load(dir.file("run.jpg")) == clean);
  // The last run's file reads back whole.
  PXMP back;
  ASSERT_EQ(1, ReadJpegFile(file.c_str(), back, nullptr, 0, 0));
  EXPECT_EQ(back.width, picture.width);
  EXPECT_EQ(back.height, picture.height);
}
