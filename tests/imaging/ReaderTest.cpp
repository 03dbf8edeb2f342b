// WebP, SWF and PDF readers: libwebp and pagloom loaded from "lib/".
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FileBytes.h"
#include "TempDir.h"
#include "imaging/FontSystem.h"
#include "imaging/GifAnimation.h"
#include "imaging/Readers.h"

namespace {

// Shared by the whole file: LayOut sets it and LayTestProgramFolder hands it out, so the most
// recent LayOut call decides which "lib/" folder is reported.
std::string ProgramFolder;  // ends in '/'

std::string ExecutableFolder() {
  char self[4096];
  // readlink writes no terminator, so one byte of the buffer is kept back for it. On failure n is
  // -1 and the path becomes empty.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = 0;
  std::string s = self;
  // Keeps the trailing '/'. For an empty path rfind gives npos, npos + 1 wraps to 0 and the result
  // is an empty string.
  return s.substr(0, s.rfind('/') + 1);
}

// The PDF library as the build lays it out beside the program.
std::string PagloomPath() { return ExecutableFolder() + "../../src/lib/pagloom.so"; }
bool HavePagloom() { return access(PagloomPath().c_str(), R_OK) == 0; }  // built before this test

// A program folder with "lib/" holding the given links.
void LayOut(TempDir& dir, bool webp, bool pagloom) {
  ProgramFolder = dir.path() + "/";
  // The result is ignored because a test may lay out the same folder twice; the second mkdir then
  // fails on the existing folder, which is fine.
  mkdir((ProgramFolder + "lib").c_str(), 0755);
  if (webp) {
    // Asks first for a copy that is already in the process, and loads one from the system path
    // only when there is none.
    void* h = dlopen("libwebp.so.7", RTLD_LAZY | RTLD_NOLOAD);
    if (!h) h = dlopen("libwebp.so.7", RTLD_LAZY);
    Dl_info info;
    void* sym = h ? dlsym(h, "WebPGetDecoderVersion") : nullptr;
    // dladdr turns the address of a known symbol into the path of the library that holds it, which
    // spares the test a fixed install path. A failed ASSERT leaves LayOut only; the calling test
    // goes on.
    ASSERT_TRUE(sym && dladdr(sym, &info));
    ASSERT_EQ(symlink(info.dli_fname, (ProgramFolder + "lib/libwebp.so").c_str()), 0);
  }
  if (pagloom) {
    ASSERT_EQ(symlink(PagloomPath().c_str(), (ProgramFolder + "lib/pagloom.so").c_str()), 0);
  }
}

// The program folder as the system layer would report it.
int LayTestProgramFolder(TEXT<char16_t>& folder) {
  // Widens byte by byte, which is right for ASCII paths. The return value is 0 as long as no
  // LayOut call has set a folder.
  folder = std::u16string(ProgramFolder.begin(), ProgramFolder.end()).c_str();
  return !ProgramFolder.empty();
}

const FONT_SYSTEM TestFontSystem = {nullptr, LayTestProgramFolder, nullptr};
// Registers during static initialisation, before any test body runs. TestFontSystem lives as long
// as the program, so the registered pointer stays valid.
[[maybe_unused]] const bool FontSystemSet = (RegisterFontSystem(&TestFontSystem), true);

}  // namespace

// A stand-in animation host for the SWF hand-over.
struct ANMT {
  // This struct and the three functions after it sit outside the anonymous namespace to have
  // external linkage: nothing in this file calls the functions, yet the SWF test expects their
  // effects in the host.
  unsigned format = 0;
  std::string address;
  Bytes source;
  int last = 0;
};
int ConfigureAnimation(ANMT* host, unsigned format) {
  host->format = format;
  return 1;
}
int SetAnimationAddress(ANMT* host, const char* address, const char* second, int flags) {
  host->address = address;
  // The address is stored even when the arguments are refused; the return value tells whether they
  // were the expected ones.
  return second == nullptr && flags == 1;
}
int TakeAnimationSource(ANMT* host, const unsigned char* bytes, int length, unsigned kind, const char* target,
                        int last) {
  // A refusal leaves source and last as they were, so a wrong kind or an unexpected target also
  // shows up in the fields the test compares.
  if (!bytes || kind != 0x20020002 || target) return 0;
  // The bytes are copied, so the test can compare them after the reader has returned and whatever
  // the reader does with its buffer.
  host->source.assign(bytes, bytes + length);
  host->last = last;
  return 1;
}

namespace {

// Encodes with the installed libwebp: lossy or lossless, with or without alpha.
Bytes EncodeWebp(int width, int height, bool alpha, bool lossless) {
  void* h = dlopen("libwebp.so.7", RTLD_LAZY);
  // Without the library the result is empty, which callers check before they use the data.
  if (!h) return {};
  using ENCODE = size_t (*)(const uint8_t*, int, int, int, float, uint8_t**);
  using LOSSLESS = size_t (*)(const uint8_t*, int, int, int, uint8_t**);
  // Sized for four bytes per pixel in both layouts; without alpha the pixels are packed at three
  // bytes and the tail stays unused.
  std::vector<uint8_t> pixels(size_t(width * height * 4));
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint8_t* p = &pixels[size_t((y * width + x) * (alpha ? 4 : 3))];
      // Red tells left from right and blue tells top from bottom, so a flipped or mirrored decode
      // is noticed. With alpha the right half is fully transparent.
      p[0] = x < width / 2 ? 220 : 20;
      p[1] = 30;
      p[2] = y < height / 2 ? 40 : 230;
      if (alpha) p[3] = x < width / 2 ? 255 : 0;
    }
  uint8_t* out = nullptr;
  size_t n;
  int stride = width * (alpha ? 4 : 3);
  // The lossless entry points take no quality argument, so the two families need separate function
  // types; calling through the wrong one would be undefined.
  if (lossless)
    n = reinterpret_cast<LOSSLESS>(dlsym(h, alpha ? "WebPEncodeLosslessRGBA" : "WebPEncodeLosslessRGB"))(
        pixels.data(), width, height, stride, &out);
  else
    n = reinterpret_cast<ENCODE>(dlsym(h, alpha ? "WebPEncodeRGBA" : "WebPEncodeRGB"))(pixels.data(), width, height,
                                                                                         stride, 90.0f, &out);
  // The output buffer belongs to libwebp: it is copied first and then released with the library's
  // own WebPFree, not with free or delete.
  Bytes b(out, out + n);
  reinterpret_cast<void (*)(void*)>(dlsym(h, "WebPFree"))(out);
  return b;
}

// A one-page PDF of 200 x 100 points: left half red, right half blue.
Bytes MakePdf() {
  std::string content = "1 0 0 rg 0 0 100 100 re f 0 0 1 rg 100 0 100 100 re f";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); i++) {
    // The cross-reference table needs the byte offset of each object, so the offset is noted just
    // before the object is appended.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    // An entry has to be exactly 20 bytes: 10 digits, a space, 5 digits, a space, 'n', a space and
    // a newline. Readers may jump to entry k by multiplying, so the space before the newline
    // matters.
    snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  // Size counts the four objects plus the free entry 0, hence 5. The number after startxref is the
  // offset of the word "xref".
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return Bytes(pdf.begin(), pdf.end());
}

// For pixmaps with three bytes per pixel, red first; the result compares directly with 0xRRGGBB.
// It does not suit FullTint, which has four bytes with alpha in front.
int PixelAt(const PXMP& p, int x, int y) {
  const uint8_t* q = p.Row(y) + 3 * x;
  return q[0] << 16 | q[1] << 8 | q[2];
}

}  // namespace

TEST(ReaderTest, WebpWithoutTheLibraryFailsAndIsTriedAgain) {
  TempDir dir;
  LayOut(dir, false, false);
  // This loads libwebp into the process, so the failure expected next shows that a copy loaded
  // elsewhere is not enough: the reader wants the link in "lib/".
  Bytes data = EncodeWebp(8, 8, false, true);
  ASSERT_FALSE(data.empty());
  PXMP p;
  EXPECT_EQ(ReadWebpFile(nullptr, p, data.data(), int(data.size()), nullptr, 0), 0);
  EXPECT_EQ(AttachModule(), 0);
  // The same folder now gets the link. The earlier failure must not have been remembered, or
  // AttachModule would keep returning 0.
  LayOut(dir, true, false);
  EXPECT_EQ(AttachModule(), 1);
  EXPECT_EQ(ReadWebpFile(nullptr, p, data.data(), int(data.size()), nullptr, 0), 1);
}

TEST(ReaderTest, WebpLossyLosslessAndAlpha) {
  TempDir dir;
  LayOut(dir, true, false);
  struct CASE {
    bool alpha, lossless;
    // The tolerance is the allowed difference per channel: lossless data must come back exactly,
    // lossy data may be off by up to 24.
    int model, tolerance;
  } cases[] = {{false, false, RgbColor, 24}, {false, true, RgbColor, 0}, {true, true, FullTint, 0},
               {true, false, FullTint, 24}};
  for (const CASE& c : cases) {
    Bytes data = EncodeWebp(32, 16, c.alpha, c.lossless);
    // More than 24 bytes are needed so that the 24-byte call further down really passes a
    // shortened block.
    ASSERT_GT(data.size(), 24u);
    PXMP p;
    ASSERT_EQ(ReadWebpFile(nullptr, p, data.data(), int(data.size()), nullptr, 0), 1);
    EXPECT_EQ(p.model, c.model);
    EXPECT_EQ(p.completion, 16);
    // Pixel (4, 12) of the 32 x 16 picture lies left of column 16 and below row 8, so EncodeWebp
    // gave it red 220 and blue 230.
    const uint8_t* q = p.Row(12) + (c.alpha ? 4 : 3) * 4;  // left, lower half
    int at = c.alpha ? 1 : 0;
    EXPECT_NEAR(q[at], 220, c.tolerance);
    EXPECT_NEAR(q[at + 2], 230, c.tolerance);
    if (c.alpha) {
      EXPECT_EQ(q[0], 255);
      // Pixel 28 is in the right half, where the alpha was written as 0.
      EXPECT_EQ(p.Row(3)[4 * 28], 0);
    }
    // From a file, and a block of 24 bytes or less.
    Save(dir.file("a.webp"), data);
    PXMP f;
    EXPECT_EQ(ReadWebpFile(dir.file16("a.webp").c_str(), f, nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(ReadWebpFile(nullptr, f, data.data(), 24, nullptr, 0), 0);
    // Half the data has an intact start but lacks picture data; the reader must report failure
    // rather than a partly decoded picture.
    Bytes cut(data.begin(), data.begin() + long(data.size() / 2));
    EXPECT_EQ(ReadWebpFile(nullptr, f, cut.data(), int(cut.size()), nullptr, 0), 0);
  }
}

// A 2 x 1 lossless file that does not announce alpha, with a palette of one
// opaque red and its second pixel indexing past it; written bit by bit with
// one-symbol prefix codes. libwebp's own RGBA decode gives red, then
// transparent black.
TEST(ReaderTest, WebpPaletteIndexPastTheEndIsTransparentBlack) {
  TempDir dir;
  LayOut(dir, true, false);
  const Bytes data = {0x52, 0x49, 0x46, 0x46, 0x22, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50, 0x56, 0x50,
                      0x38, 0x4c, 0x15, 0x00, 0x00, 0x00, 0x2f, 0x01, 0x00, 0x00, 0x00, 0x07, 0x50, 0x80,
                      0xfe, 0x17, 0xa0, 0xff, 0x05, 0x40, 0x05, 0x0a, 0x50, 0x80, 0x02, 0x14, 0x00, 0x00};
  PXMP p;
  ASSERT_EQ(ReadWebpFile(nullptr, p, data.data(), int(data.size()), nullptr, 0), 1);
  // The result carries alpha although the file does not announce it; three bytes per pixel could
  // not hold the transparent second pixel.
  ASSERT_EQ(p.model, FullTint);
  ASSERT_EQ(p.width, 2);
  const uint8_t* q = p.Row(0);
  const uint8_t expect[8] = {255, 255, 0, 0, 0, 0, 0, 0};  // alpha, red, green, blue
  for (int i = 0; i < 8; i++) EXPECT_EQ(q[i], expect[i]) << i;
}

TEST(ReaderTest, SwfGoesToTheAnimationHost) {
  TempDir dir;
  // Signature and version 10 are the only meaningful bytes; the rest is zero padding. The reader
  // hands the file over whole and does not parse the movie.
  Bytes movie = {'F', 'W', 'S', 10};
  movie.resize(40, 0);
  Save(dir.file("m.swf"), movie);
  PXMP p;
  ANMT host;
  ASSERT_EQ(ReadSwfFile(dir.file16("m.swf").c_str(), p, &host, nullptr, 0), 1);
  EXPECT_EQ(host.format, 0x20020002u);
  EXPECT_EQ(host.address, dir.file("m.swf"));
  EXPECT_EQ(host.source, movie);
  EXPECT_EQ(host.last, 1);
  // With no host there is nobody to take the movie, so the same file now fails.
  EXPECT_EQ(ReadSwfFile(dir.file16("m.swf").c_str(), p, nullptr, nullptr, 0), 0);
  EXPECT_EQ(IsSwfFile(dir.file16("m.swf").c_str()), 1);
  // Both versions are refused while 10 passed above; the signature stays valid, so the version
  // byte alone decides here.
  for (uint8_t version : {uint8_t(0), uint8_t(64)}) {
    movie[3] = version;
    Save(dir.file("v.swf"), movie);
    EXPECT_EQ(IsSwfFile(dir.file16("v.swf").c_str()), 0);
  }
  Save(dir.file("x.swf"), Bytes{'G', 'W', 'S', 1, 0, 0});
  EXPECT_EQ(ReadSwfFile(dir.file16("x.swf").c_str(), p, &host, nullptr, 0), 0);
  EXPECT_EQ(IsSwfFile(dir.file16("x.swf").c_str()), 0);
}

TEST(ReaderTest, SvgFailsCleanlyUntilTheRendererIsThere) {
  PXMP p;
  AREA extents;
  const uint8_t svg[] = "<svg width='10' height='10'/>";
  EXPECT_EQ(ReadSvgFile(nullptr, p, svg, int(sizeof svg), nullptr, 10, 10, 0, nullptr, nullptr, 0), 0);
  EXPECT_EQ(ScanSvgFile(nullptr, svg, int(sizeof svg), nullptr, nullptr, extents), 0);
}

TEST(ReaderTest, PdfFirstPageThroughPagloom) {
  ASSERT_TRUE(HavePagloom()) << "pagloom.so is not built";
  TempDir dir;
  LayOut(dir, false, true);
  Save(dir.file("a.pdf"), MakePdf());
  PXMP p;
  // The page is drawn at one pixel per point from the top left corner, so it covers 200 x 100 of
  // the 300 x 150 area. x = 250 and y = 120 fall outside it and show the white ground.
  ASSERT_EQ(ReadPdfFile(dir.file16("a.pdf").c_str(), p, AREA(0, 0, 300, 150), nullptr, 0), 1);
  EXPECT_EQ(p.model, RgbColor);
  EXPECT_EQ(p.completion, 150);
  EXPECT_EQ(PixelAt(p, 50, 50), 0xFF0000);
  EXPECT_EQ(PixelAt(p, 150, 50), 0x0000FF);
  EXPECT_EQ(PixelAt(p, 250, 50), 0xFFFFFF);
  EXPECT_EQ(PixelAt(p, 50, 120), 0xFFFFFF);
  // The thumbnail variant: a 300-wide view at 50 percent on its own ground.
  PXMP t;
  ASSERT_EQ(ReadPdfFile(dir.file16("a.pdf").c_str(), t, AREA(0, 0, 300, 150), nullptr, 2), 1);
  // At 50 percent the page covers 100 x 50 pixels: x = 25 is in the red half, x = 75 in the blue
  // half, while x = 150 and y = 100 lie on the ground.
  EXPECT_EQ(PixelAt(t, 25, 25), 0xFF0000);
  EXPECT_EQ(PixelAt(t, 75, 25), 0x0000FF);
  EXPECT_EQ(PixelAt(t, 150, 25), 0xFCFCF2);
  EXPECT_EQ(PixelAt(t, 25, 100), 0xFCFCF2);
  // Not a PDF, and no path.
  Save(dir.file("b.pdf"), Bytes{'%', 'P', 'D', 'F'});
  EXPECT_EQ(ReadPdfFile(dir.file16("b.pdf").c_str(), p, AREA(0, 0, 30, 30), nullptr, 0), 0);
  EXPECT_EQ(ReadPdfFile(u"", p, AREA(0, 0, 30, 30), nullptr, 0), 0);
}

TEST(ReaderTest, PdfLibraryFindsAndExportsText) {
  ASSERT_TRUE(HavePagloom()) << "pagloom.so is not built";
  TempDir dir;
  LayOut(dir, false, true);
  // Unlike MakePdf, the page shows text, so it also needs a font object, which its resources name
  // as object 5. The positions in the objects list must match these numbers.
  std::string content = "BT /F1 12 Tf 20 50 Td (Hello pagloom) Tj ET";
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); i++) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 6\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  Save(dir.file("t.pdf"), Bytes(pdf.begin(), pdf.end()));
  // Loading comes before the binding is used: the functions behind LayPdfBinding come from the
  // library.
  ASSERT_EQ(LoadPdfLibrary(), 1);
  const PDFL_BINDING& pdfl = LayPdfBinding();
  PDFL_AGNT agent;
  int document = pdfl.open(dir.file16("t.pdf").c_str(), 0xFFFFFF, 50, &agent);
  ASSERT_GT(document, 0);
  EXPECT_NE(pdfl.find(document, u"pagloom", 0), 0);
  EXPECT_EQ(pdfl.find(document, u"absent", 0), 0);
  // Read after the search that found nothing, so a miss must still leave a selection that is not
  // empty.
  TEXT<char16_t> selection;
  EXPECT_GT(pdfl.selection(document, selection), 0);
  EXPECT_GT(selection.count, 0);
  EXPECT_GT(pdfl.text(document, dir.file16("t.txt").c_str(), 0, 0, 1), 0);
  PDFL_INFO info;
  EXPECT_EQ(pdfl.properties(document, info), 1);
  EXPECT_EQ(info.pages, 1);
  EXPECT_EQ(info.width, 200);
  pdfl.close(document);
}

// An agent that closes its own document from inside the first rendered piece.
struct ClosingAgent : PDFL_AGNT {
  // Both pointer and handle must be filled in before show runs, because ShowPage closes through
  // them.
  const PDFL_BINDING* pdfl = nullptr;
  int document = 0;
  int pieces = 0, closed = 0;
  int ShowPage(const unsigned char*, int, int, int, int, int, int, int, int) override {
    // Closes on the first piece only but counts each one, and returns 1 so that rendering goes on.
    if (pieces++ == 0) closed = pdfl->close(document);
    return 1;
  }
};

TEST(ReaderTest, PdfDocumentClosedDuringItsOwnCallStaysAliveUntilTheCallEnds) {
  ASSERT_TRUE(HavePagloom()) << "pagloom.so is not built";
  TempDir dir;
  LayOut(dir, false, true);
  Save(dir.file("a.pdf"), MakePdf());
  ASSERT_EQ(LoadPdfLibrary(), 1);
  const PDFL_BINDING& pdfl = LayPdfBinding();
  ClosingAgent agent;
  agent.pdfl = &pdfl;
  // The agent has to outlive the document, since open receives its address and show calls back
  // into it.
  agent.document = pdfl.open(dir.file16("a.pdf").c_str(), 0xFFFFFF, 0, &agent);
  ASSERT_GT(agent.document, 0);
  // The view is larger than the 200 x 100 page in both directions, which is what creates the two
  // background pieces.
  ASSERT_EQ(pdfl.dimensions(agent.document, 300, 150, 0), 1);
  // The page and the background beside and below it: three pieces, all
  // delivered although the first one closed the document.
  EXPECT_EQ(pdfl.show(agent.document, 0), 1);
  EXPECT_EQ(agent.closed, 1);
  EXPECT_EQ(agent.pieces, 3);
  PDFL_INFO info;
  EXPECT_EQ(pdfl.properties(agent.document, info), 0);  // closed now
  // The handle is spent after the close inside ShowPage; a second close reports 0.
  EXPECT_EQ(pdfl.close(agent.document), 0);
}

TEST(ReaderTest, PdfDocumentsOpenedFoundAndClosedFromManyThreads) {
  ASSERT_TRUE(HavePagloom()) << "pagloom.so is not built";
  TempDir dir;
  LayOut(dir, false, true);
  Save(dir.file("a.pdf"), MakePdf());
  ASSERT_EQ(LoadPdfLibrary(), 1);
  const PDFL_BINDING& pdfl = LayPdfBinding();
  std::u16string path = dir.file16("a.pdf");
  // Atomic because five threads count at once. Failures are counted and checked after the join
  // instead of being asserted inside the threads.
  std::atomic<int> opened{0}, failures{0};
  // Openers close what they opened; a closer closes any handle it meets, so
  // documents vanish while other threads are working on them.
  auto opener = [&] {
    PDFL_AGNT agent;
    for (int i = 0; i < 40; i++) {
      int d = pdfl.open(path.c_str(), 0xFFFFFF, 0, &agent);
      // A failed open is skipped and not counted as a failure; the test only asks that at least
      // one open succeeds.
      if (d <= 0) continue;
      ++opened;
      PDFL_INFO info;
      // Losing the document to another thread is fine, so a result other than 1 is ignored. What
      // counts as a failure is success with wrong data.
      if (pdfl.properties(d, info) == 1 && (info.pages != 1 || info.width != 200)) ++failures;
      pdfl.find(d, u"x", 0);
      pdfl.close(d);
    }
  };
  auto prober = [&] {
    for (int i = 0; i < 400; i++) {
      // Cycles through handles 1 to 8. As 3 and 8 share no factor, the close on each third round
      // reaches all eight over time.
      int d = 1 + i % 8;
      PDFL_INFO info;
      if (pdfl.properties(d, info) == 1 && (info.pages != 1 || info.width != 200)) ++failures;
      TEXT<char16_t> selection;
      pdfl.selection(d, selection);
      pdfl.find(d, u"x", 0);
      if (i % 3 == 0) pdfl.close(d);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; t++) threads.emplace_back(opener);
  for (int t = 0; t < 2; t++) threads.emplace_back(prober);
  for (std::thread& t : threads) t.join();
  EXPECT_GT(opened.load(), 0);
  EXPECT_EQ(failures.load(), 0);
  // Sweeps up what may still be open; closing an unused handle just returns 0, and the results are
  // not checked.
  for (int d = 1; d <= 64; d++) pdfl.close(d);
}

TEST(ReaderTest, WithoutPagloomPdfReadsFail) {
  TempDir dir;
  LayOut(dir, false, false);
  Save(dir.file("a.pdf"), MakePdf());
  PXMP p;
  // "lib/" exists but is empty, so loading fails, and a well-formed PDF cannot be read either.
  EXPECT_EQ(LoadPdfLibrary(), 0);
  EXPECT_EQ(ReadPdfFile(dir.file16("a.pdf").c_str(), p, AREA(0, 0, 30, 30), nullptr, 0), 0);
}

TEST(ReaderTest, RenderedPiecesAreClipped) {
  PXMP p;
  ASSERT_TRUE(p.Configure(10, 10, 24, 0, 0));
  // Zeroed so that a pixel the agent did not touch reads as 0 and can be told from a painted one.
  memset(p.raster, 0, size_t(p.rasterSize));
  p.SetCompletion(0);
  SNAP_AGNT agent;
  agent.target = &p;
  agent.background = 0x0A0B0C;
  // A 6 x 6 piece whose pixel (i, j) is (i, j, 7), placed at (-2, -3).
  std::vector<uint8_t> piece(6 * 6 * 3);
  for (int j = 0; j < 6; j++)
    for (int i = 0; i < 6; i++) {
      piece[size_t((j * 6 + i) * 3)] = uint8_t(i);
      piece[size_t((j * 6 + i) * 3 + 1)] = uint8_t(j);
      piece[size_t((j * 6 + i) * 3 + 2)] = 7;
    }
  // Stride 18 is 6 pixels of 3 bytes. Pixmap (0, 0) takes piece pixel (2, 3) and (3, 2) takes (5,
  // 5), while (4, 0) would need column 6 and stays untouched. The piece ends above row 3, hence
  // completion 3.
  ASSERT_EQ(agent.ShowPage(piece.data(), 24, 18, 0, 0, -2, -3, 6, 6), 1);
  EXPECT_EQ(PixelAt(p, 0, 0), 2 << 16 | 3 << 8 | 7);
  EXPECT_EQ(PixelAt(p, 3, 2), 5 << 16 | 5 << 8 | 7);
  EXPECT_EQ(PixelAt(p, 4, 0), 0);
  EXPECT_EQ(p.completion, 3);
  // Without a raster: the background; off the pixmap: nothing.
  ASSERT_EQ(agent.ShowPage(nullptr, 24, 0, 0, 0, 8, 8, 5, 5), 1);
  EXPECT_EQ(PixelAt(p, 9, 9), 0x0A0B0C);
  EXPECT_EQ(PixelAt(p, 7, 9), 0);
  EXPECT_EQ(p.completion, 10);
  EXPECT_EQ(agent.ShowPage(nullptr, 24, 0, 0, 0, 10, 0, 5, 5), 0);
  // A raster of 32 bits per pixel is refused even though its position is fine.
  EXPECT_EQ(agent.ShowPage(piece.data(), 32, 18, 0, 0, 0, 0, 5, 5), 0);
}

TEST(ReaderTest, FontServicesAlwaysTerminate) {
  // Filled with ones so that a zero found later must have been written by the call.
  char16_t buffer[4] = {1, 1, 1, 1};
  EXPECT_EQ(PdfFileServer.UserFontPath(buffer, 4), 1);
  EXPECT_EQ(buffer[3] == 0 || buffer[0] == 0 || buffer[1] == 0 || buffer[2] == 0, true);
  // One unit has room for the terminator and nothing else: UserFontPath still reports 1, while
  // FindFontFile reports 0.
  char16_t one[1] = {9};
  EXPECT_EQ(PdfFileServer.UserFontPath(one, 1), 1);
  EXPECT_EQ(one[0], 0);
  EXPECT_EQ(PdfFileServer.FindFontFile("Helvetica", one, 1), 0);
  EXPECT_EQ(one[0], 0);
}
