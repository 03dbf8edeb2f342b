// The image writers over a picture already there, with the n-th file call
// (create, write, sync, rename) failing in turn, as an I/O error or a full
// disk: each failure leaves the old picture byte for byte and no new file
// beside it, and the last run writes exactly what a run without faults writes.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "TempDir.h"
#include "core/Replace.h"
#include "imaging/ImageFile.h"
#include "imaging/Resources.h"
#include "imaging/Tiff.h"

namespace {

// The seed changes the pixels, so two pictures of one depth differ: at x = 3, y = 1 the byte is 28
// for seed 1 and 32 for seed 3. The loop runs to the stride, so padding bytes are set as well.
void Paint(PXMP& p, int depth, int seed) {
  ASSERT_TRUE(p.Configure(61, 47, depth, depth == 8 ? 256 : 0, 0));
  if (depth == 8)
    for (int i = 0; i < 256; ++i) p.palette[i].SetColor(i * 7 % 256, (i * 13 + seed) % 256, 255 - i);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.stride; ++x) p.Row(y)[x] = uint8_t(x * 5 + y * 11 + (x ^ y) * seed);
}

// One row per writer: the depth its picture is painted in and a plain function pointer that hides
// the differing argument lists. It returns 1 on success, and the lambdas capture nothing, so they
// convert to it.
struct WRITER {
  const char* name;
  int depth;
  int (*write)(PXMP&, const char16_t*);
};

const WRITER Writers[] = {
    {"PNG", 24, [](PXMP& p, const char16_t* f) { return WritePngFile(p, f, 0, 0); }},
    {"GIF", 8, [](PXMP& p, const char16_t* f) { return WriteGifFile(p, nullptr, f, 0); }},
    {"JPEG", 24, [](PXMP& p, const char16_t* f) { return WriteJpegFile(p, f, 90, 0); }},
    {"BMP", 24, [](PXMP& p, const char16_t* f) { return WriteBmpFile(p, f, 0); }},
    {"TIFF, LZW", 24, [](PXMP& p, const char16_t* f) { return WriteTiffFile(p, f, 0, TiffLzw); }},
    {"TIFF, plain", 8, [](PXMP& p, const char16_t* f) { return WriteTiffFile(p, f, 0, 0); }},
    {"tile", 24,
     [](PXMP& p, const char16_t* f) {
       TILE t;
       return t.Replicate(p, u"tile") ? t.ToFile(f) : 0;
     }},
};

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  // The directory iterator promises no order, so the names are sorted before they are compared.
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(WriterFaults, EachFailingFileCallLeavesTheOldPicture) {
  for (const WRITER& w : Writers) {
    for (int kind : {FileFaultIo, FileFaultDiskFull}) {
      SCOPED_TRACE(std::string(w.name) + (kind == FileFaultIo ? ", I/O error" : ", disk full"));
      TempDir dir;
      std::u16string target = dir.file16("picture.x"), expected = dir.file16("expected.x");
      PXMP before, after;
      Paint(before, w.depth, 1);
      Paint(after, w.depth, 3);
      ASSERT_EQ(1, w.write(after, expected.c_str()));
      Bytes want = Load(dir.file("expected.x"));
      // The reference file has to go before the faults start, because the folder check below
      // allows picture.x alone.
      std::filesystem::remove(dir.file("expected.x"));
      ASSERT_EQ(1, w.write(before, target.c_str()));
      Bytes old = Load(dir.file("picture.x"));
      // If both pictures gave the same bytes, an overwritten file could not be told from a kept
      // one.
      ASSERT_NE(old, want);
      long n = 1;
      // A writer that makes k file calls is struck in runs 1 to k. Run k + 1 meets no fault,
      // writes the new picture and ends the loop, so n is then k + 1. The bound of 2000 stops a
      // writer that never finishes.
      for (; n < 2000; ++n) {
        FailFileCallAfter(n, kind);
        int ok = w.write(after, target.c_str());
        bool struck = FileCallFailed();
        // The fault is disarmed once its outcome has been read, so it can't carry over into a
        // later write.
        FailFileCallAfter(0, 0);
        ASSERT_EQ(std::vector<std::string>{"picture.x"}, Names(dir.path())) << "call " << n;
        if (!struck) {
          EXPECT_EQ(1, ok);
          break;
        }
        EXPECT_EQ(0, ok) << "call " << n;
        ASSERT_EQ(old, Load(dir.file("picture.x"))) << "call " << n;
      }
      EXPECT_GE(n, 5);  // at least the create, a write, the sync and the rename failed
      EXPECT_EQ(want, Load(dir.file("picture.x")));
    }
  }
}

TEST(WriterFaults, APictureThatCannotBeWrittenLeavesTheOldOne) {
  for (const WRITER& w : Writers) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    std::u16string target = dir.file16("picture.x");
    PXMP before, empty;
    Paint(before, w.depth, 1);
    ASSERT_EQ(1, w.write(before, target.c_str()));
    Bytes old = Load(dir.file("picture.x"));
    // The pixmap was never configured, so the writer has nothing to write and must refuse without
    // touching the target.
    EXPECT_EQ(0, w.write(empty, target.c_str()));
    EXPECT_EQ(old, Load(dir.file("picture.x")));
    EXPECT_EQ(std::vector<std::string>{"picture.x"}, Names(dir.path()));
  }
}
