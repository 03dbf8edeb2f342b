/*
 * Checks how image files are matched to codecs: by suffix and then by content for reading, by
 * requested format or suffix for writing. The dispatch tests pass in a codec table whose replaced
 * entries only log their name and path into a Calls object, reached through a thread-local pointer
 * that the test must set first. Later tests use the default codecs on real files in a temporary
 * directory, then look up built-in pictures in StockTable, allowing for rows that hold no data.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/Spawner.h"
#include "imaging/ImageFile.h"

namespace {

// Codecs that record the calls they get.
struct Calls {
  std::vector<std::string> log;
  std::u16string lastPath;
  // Returned by the read stubs only; the write stubs return 1 whatever it holds. With 0 a read
  // goes on to its second pass.
  int result = 0;
};
// The stubs capture nothing, so this pointer is their only way to the running test's log. Note
// dereferences it unchecked, and it points at a local of the test, so each test that uses the
// stubs sets it anew.
thread_local Calls* calls;

void Note(const char* what, const char16_t* path) {
  calls->log.push_back(what);
  calls->lastPath = path ? path : u"";
}

// Starts from a copy of the default table, so an entry that is not replaced below still runs the
// real codec.
IMAGE_CODECS Recording() {
  IMAGE_CODECS c = DefaultImageCodecs;
  c.readJpeg = [](const char16_t* p, PXMP&, JPEG_READ*, int, unsigned) { return Note("jpeg", p), calls->result; };
  c.readPng = [](const char16_t* p, PXMP&, const uint8_t*, int, unsigned) { return Note("png", p), calls->result; };
  c.readGif = [](const char16_t* p, PXMP&, ANMT*, const uint8_t*, int, unsigned) {
    return Note("gif", p), calls->result;
  };
  // The size arrives as plain arguments, so the stub puts it in the logged name, where the test
  // can compare it.
  c.readSvg = [](const char16_t* p, PXMP&, const uint8_t*, int, HTML_ELMT*, int w, int h, double, PAGE*, SPWN*,
                 unsigned) { return Note(w == 30 && h == 20 ? "svg 30x20" : "svg", p), calls->result; };
  c.writeJpeg = [](PXMP&, const char16_t* p, int, unsigned) { return Note("write jpeg", p), 1; };
  c.writePng = [](PXMP&, const char16_t* p, int, unsigned) { return Note("write png", p), 1; };
  c.writeTiff = [](PXMP&, const char16_t* p, int, unsigned) { return Note("write tiff", p), 1; };
  c.writeBmp = [](PXMP&, const char16_t* p, unsigned) { return Note("write bmp", p), 1; };
  return c;
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so the bytes
// can be read as soon as this returns.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The length is given because the literal holds zero bytes; without it the string would end at the
// first of them.
const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06", 26);

// The result is the index just after the last dot of the file name, or -1. In "photo.JPG" the dot
// is at 5, so the answer is 6. A dot that begins the name does not count, nor does one in a
// directory, and the search ends at a question mark.
TEST(ImageFile, SuffixOfAPath) {
  EXPECT_EQ(FindSuffix(u"photo.JPG"), 6);
  EXPECT_EQ(FindSuffix(u"/home/x/.profile"), -1);
  EXPECT_EQ(FindSuffix(u"dir.d/file"), -1);
  EXPECT_EQ(FindSuffix(u"pic.png?x=1"), 4);
  EXPECT_EQ(FindSuffix(u"a/b.c?d/e.f"), 4);
  EXPECT_EQ(FindSuffix(u".a.b"), 3);
  EXPECT_EQ(FindSuffix(nullptr), -1);
}

TEST(ImageFile, ReadsBySuffixThenByContent) {
  Calls c;
  calls = &c;
  IMAGE_CODECS codecs = Recording();
  TempDir dir;
  std::string gif = dir.file("pic.gif");
  WriteFile(gif, kPngBytes);
  std::u16string path(gif.begin(), gif.end());
  PXMP p;
  // The gif stub returns 0, so the content is tried next and the PNG bytes lead to the png stub.
  // It returns 0 too, which becomes the overall result.
  EXPECT_EQ(ReadImageFile(codecs, path.c_str(), p, nullptr, AREA(), nullptr, 0), 0);
  EXPECT_EQ(c.log, (std::vector<std::string>{"gif", "png"}));

  // Success on the first pass stops there; letters of the suffix in any case.
  c.log.clear();
  c.result = 1;
  EXPECT_EQ(ReadImageFile(codecs, u"photo.JPG", p, nullptr, AREA(), nullptr, 0), 1);
  EXPECT_EQ(c.log, (std::vector<std::string>{"jpeg"}));

  // The same format by suffix and content is not read twice.
  c.log.clear();
  // Back to failure, or the first pass would end the read and prove nothing about a second one.
  c.result = 0;
  std::string png = dir.file("real.png");
  WriteFile(png, kPngBytes);
  std::u16string pngPath(png.begin(), png.end());
  EXPECT_EQ(ReadImageFile(codecs, pngPath.c_str(), p, nullptr, AREA(), nullptr, 0), 0);
  EXPECT_EQ(c.log, (std::vector<std::string>{"png"}));

  // Unknown suffix and unrecognised content: no reader at all.
  c.log.clear();
  std::string xyz = dir.file("pic.xyz");
  WriteFile(xyz, "nothing to see");
  std::u16string xyzPath(xyz.begin(), xyz.end());
  EXPECT_EQ(ReadImageFile(codecs, xyzPath.c_str(), p, nullptr, AREA(), nullptr, 0), 0);
  EXPECT_TRUE(c.log.empty());

  // The area gives an SVG picture its size.
  c.log.clear();
  // 35 - 5 gives the width 30 and 25 - 5 the height 20. The file does not exist, so the suffix
  // alone picks the reader.
  EXPECT_EQ(ReadImageFile(codecs, u"missing.svg", p, nullptr, AREA(5, 5, 35, 25), nullptr, 0), 0);
  EXPECT_EQ(c.log, (std::vector<std::string>{"svg 30x20"}));
  EXPECT_EQ(ReadImageFile(codecs, u"", p, nullptr, AREA(), nullptr, 0), 0);
  EXPECT_EQ(ReadImageFile(codecs, nullptr, p, nullptr, AREA(), nullptr, 0), 0);
}

TEST(ImageFile, WritesByFormatOrSuffix) {
  Calls c;
  calls = &c;
  IMAGE_CODECS codecs = Recording();
  PXMP p;
  // A name without a suffix gets that of the format.
  EXPECT_EQ(WriteImageFile(codecs, p, u"out", FormatJpeg, 90, 0), 1);
  EXPECT_EQ(c.log.back(), "write jpeg");
  EXPECT_EQ(c.lastPath, u"out.jpeg");
  // With format 0 the suffix decides, and an unknown one falls back to PNG with the path
  // unchanged.
  EXPECT_EQ(WriteImageFile(codecs, p, u"out.dat", 0, 90, 0), 1);
  EXPECT_EQ(c.log.back(), "write png");
  EXPECT_EQ(c.lastPath, u"out.dat");
  // The dot belongs to the directory, so the name still counts as having no suffix.
  EXPECT_EQ(WriteImageFile(codecs, p, u"dir.x/out", FormatTiff, 90, 0), 1);
  EXPECT_EQ(c.lastPath, u"dir.x/out.tif");
  // An explicit format wins over the suffix, and a suffix already there is kept even when it names
  // another format.
  EXPECT_EQ(WriteImageFile(codecs, p, u"keep.png", FormatBmp, 90, 0), 1);
  EXPECT_EQ(c.log.back(), "write bmp");
  EXPECT_EQ(c.lastPath, u"keep.png");
  EXPECT_EQ(WriteImageFile(codecs, p, u"", 0, 90, 0), 0);
}

TEST(ImageFile, PngThroughTheDispatch) {
  TempDir dir;
  PXMP p;
  ASSERT_TRUE(p.Configure(3, 2, 24, 0, 0));
  for (long i = 0; i < p.rasterSize; i++) p.raster[i] = uint8_t(i * 11);
  // "out.dat" with format 0 is written as PNG under its own name.
  std::u16string dat = dir.file16("out.dat");
  ASSERT_EQ(WriteImageFile(p, dat.c_str(), 0, 0, 0), 1);
  std::ifstream written(dir.file("out.dat"), std::ios::binary);
  char head[4] = {};
  written.read(head, 4);
  // The first byte of the signature is not a letter, so the comparison starts at the second.
  EXPECT_EQ(std::string(head + 1, 3), "PNG");
  // A PNG named "pic.gif" is read on the second pass, by its content.
  std::filesystem::rename(dir.file("out.dat"), dir.file("pic.gif"));
  std::u16string gif = dir.file16("pic.gif");
  PXMP q;
  ASSERT_EQ(ReadImageFile(gif.c_str(), q, nullptr, AREA(), nullptr, 0), 1);
  EXPECT_EQ(q.width, 3);
  EXPECT_EQ(q.height, 2);
  // Brings the pixels to the three-byte layout of p, so rows compare byte by byte. Only 3 x 3 = 9
  // bytes a row are picture; any padding after them is left out.
  ASSERT_TRUE(q.ConvertModel(RgbColor));
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 9; x++) EXPECT_EQ(q.Row(y)[x], p.Row(y)[x]) << x << "," << y;
  // A worker asked to stop ends the read with 0.
  SPWN worker;
  worker.state = SPWN::Cancelled;
  PXMP r;
  EXPECT_EQ(ReadImageFile(gif.c_str(), r, nullptr, AREA(), &worker, 0), 0);
}

TEST(ImageFile, CodecsNotInThisBuildFailCleanly) {
  PXMP p;
  // The paths do not exist, so 0 is the expected answer whichever codecs the build has.
  EXPECT_EQ(ReadImageFile(u"/nonexistent/a.jpg", p, nullptr, AREA(), nullptr, 0), 0);
  EXPECT_EQ(p.valid, 0);
  EXPECT_EQ(WriteImageFile(p, u"/nonexistent/a.jpg", 0, 90, 0), 0);
  EXPECT_EQ(ReadPatternFile(u"/nonexistent/a.tls", p, 0), 0);
  EXPECT_EQ(ReadFilterFile(u"/nonexistent/a.msk", p, 0), 0);
  // stock_count is one past the last row, the first index that must be refused.
  EXPECT_EQ(ReadStockImage(stock_count, p), 0);
  EXPECT_EQ(ReadStockImage(stock_icon_active, p), StockTable[stock_icon_active].data ? 1 : 0);
}

TEST(ImageFile, StockAddresses) {
  long length = -1;
  unsigned format = 0;
  // Turns an address into a row number by comparing data pointers: -1 means nothing was found, -2
  // means data that belongs to no row.
  auto row = [&](const char* address) -> long {
    const unsigned char* data = FindStockData(address, length, format);
    for (long i = 0; i < stock_count; i++)
      if (StockTable[i].data == data && data) return i;
    return data ? -2 : -1;
  };
  EXPECT_EQ(row(nullptr), -1);
  EXPECT_EQ(row("ico/x"), -1);
  // Rows without artwork in this build hold no data; compare where they do.
  if (StockTable[89].data) {
    EXPECT_EQ(row("ICON/Folder"), 89);
  }
  if (StockTable[92].data) {
    EXPECT_EQ(row("icon/.txt"), 92);
  }
  if (StockTable[94].data) {
    EXPECT_EQ(row("icon/.zip"), 94);
  }
  if (StockTable[101].data) {
    // Row 101 also answers for names without a row of their own. "icon/folders" lands here and not
    // on row 89, so a name must match as a whole, not by its beginning.
    EXPECT_EQ(row("icon/.pdf"), 101);
    EXPECT_EQ(row("icon/xyz"), 101);
    EXPECT_EQ(row("icon/folders"), 101);
  }
  FindStockData("icon/.png", length, format);
  EXPECT_EQ(format, FormatPng);
  EXPECT_EQ(length, StockTable[90].size);
}

}  // namespace
