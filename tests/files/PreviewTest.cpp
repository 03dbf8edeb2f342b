// Previews drawn into a headless window and read back pixel by pixel: image
// placement at each scale, text and hexadecimal pages, the seams of later
// layers answering 0, cancellation by a newer request, and the service's
// request checks.
#include <atomic>
#include <thread>

#include "FileManagerKit.h"
#include "core/Services.h"
#include "core/Tag.h"
#include "files/Previews.h"
#include "imaging/Channels.h"
#include "imaging/Fills.h"
#include "imaging/ImageFile.h"

namespace {

using fm::U16;

constexpr unsigned Red = 0xFF0000, Green = 0x00FF00, Blue = 0x0000FF;

class Preview : public ::testing::Test {
protected:
  TempDir tmp;
  std::string root;
  VIEW view;

  void SetUp() override {
    fm::Prepare();
    root = tmp.path() + "/";
    ASSERT_EQ(1, view.Open(u"Preview", AREA(100, 100, 500, 400), nullptr, 0, nullptr, 0, nullptr, nullptr));
  }
  void TearDown() override { view.Close(); }
  PWND* Window() { return view.window.window; }
  unsigned Pixel(int x, int y) { return Headless::ReadPixel(Window(), x, y) & 0xFFFFFF; }
  // A solid picture written as PNG.
  std::u16string Picture(const std::string& name, int w, int h, int colour) {
    PXMP p;
    EXPECT_TRUE(p.Configure(w, h, 24, -1, 0));
    FillColor(p, colour, 255, AREA(), 0);
    std::u16string path = U16(root + name);
    EXPECT_TRUE(WritePngFile(p, path.c_str(), 0, 0));
    return path;
  }
  std::u16string File(const std::string& name, const std::string& bytes) {
    std::string path = root + name;
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
    return U16(path);
  }
  // Paints the whole window blue first, so what the preview leaves shows.
  void Blank(AREA) {
    GRPH g;
    ASSERT_TRUE(g.Configure(view.window));
    AREA all(0, 0, 400, 300);
    g.Fill(&all, 1, int(Blue));
  }
};

TEST(PreviewSuffixes, LastDotOfTheLastNameBeforeTheQuery) {
  const struct {
    const char16_t* path;
    const char16_t* suffix;
  } cases[] = {
      {u"/a/.profile", u""}, {u"/a/b.c/d", u""},   {u"x.tar.gz?y", u"gz"},
      {u"/a/b.PNG", u"PNG"}, {u"/a/b.", u""},      {u"/a.b/c.txt", u"txt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::u16string(PreviewSuffix(c.path).data), std::u16string(c.suffix)) << fm::Narrow(c.path);
}

TEST_F(Preview, ImagePlacementByScale) {
  std::u16string wide = Picture("wide.png", 3000, 1000, Red);
  std::u16string small = Picture("small.png", 40, 20, Red);
  const AREA area(50, 40, 350, 240);  // 300 x 200
  const struct {
    const std::u16string* path;
    int scale;
    AREA drawn;
  } cases[] = {
      {&wide, PreviewFit, AREA(50, 90, 350, 190)},     // 300 x 100, bands above and below
      {&small, 4, AREA(180, 130, 220, 150)},           // out of range: natural size
      {&small, 2001, AREA(180, 130, 220, 150)},
      {&small, 100, AREA(180, 130, 220, 150)},
      {&small, PreviewFit, AREA(180, 130, 220, 150)},  // smaller than the area: not enlarged
      {&small, 200, AREA(160, 120, 240, 160)},
      {&small, PreviewStretch, AREA(50, 40, 350, 240)},
  };
  for (const auto& c : cases) {
    Blank(area);
    EXPECT_NE(PreviewFile(c.path->c_str(), view.window, area, c.scale, int(Green), nullptr), 0) << c.scale;
    const AREA& d = c.drawn;
    // Inside the picture at its corners, the background just outside it,
    // and nothing outside the area.
    EXPECT_EQ(Pixel(d.left, d.top), Red) << c.scale;
    EXPECT_EQ(Pixel(d.right - 1, d.bottom - 1), Red) << c.scale;
    if (d.top > area.top) {
      EXPECT_EQ(Pixel(d.left, d.top - 1), Green) << c.scale;
    }
    if (d.bottom < area.bottom) {
      EXPECT_EQ(Pixel(d.right - 1, d.bottom), Green) << c.scale;
    }
    if (d.left > area.left) {
      EXPECT_EQ(Pixel(d.left - 1, d.top), Green) << c.scale;
    }
    if (d.right < area.right) {
      EXPECT_EQ(Pixel(d.right, d.top), Green) << c.scale;
    }
    EXPECT_EQ(Pixel(area.left - 1, area.top), Blue) << c.scale;
    EXPECT_EQ(Pixel(area.right, area.bottom - 1), Blue) << c.scale;
  }
}

// Rows of the page holding anything but paper.
std::vector<int> InkedRows(PXMP& page) {
  std::vector<int> rows;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      if ((unsigned(GetPixelValue(page, x, y, 0)) & 0xFFFFFF) != unsigned(PreviewPaper)) {
        rows.push_back(y);
        break;
      }
    }
  return rows;
}

// Groups of consecutive rows: the drawn lines.
int Bands(const std::vector<int>& rows) {
  int bands = 0;
  for (size_t i = 0; i < rows.size(); ++i)
    if (i == 0 || rows[i] != rows[i - 1] + 1) ++bands;
  return bands;
}

TEST_F(Preview, TextPages) {
  PXMP page;
  std::u16string empty = File("empty.txt", "");
  ASSERT_EQ(PreviewTextualFile(empty.c_str(), page, AREA(0, 0, 120, 80), 0, nullptr), 1);
  EXPECT_EQ(page.width, 120);
  EXPECT_EQ(page.height, 80);
  EXPECT_TRUE(InkedRows(page).empty());
  // Where the last line lands tells how many breaks came before it.
  auto lastRow = [&](const char* bytes) {
    std::u16string path = File("t.txt", bytes);
    PXMP p;
    EXPECT_EQ(PreviewTextualFile(path.c_str(), p, AREA(), 0, nullptr), 1);
    EXPECT_EQ(p.width, PreviewDefaultSide);
    std::vector<int> rows = InkedRows(p);
    EXPECT_EQ(Bands(rows), 2) << bytes;
    return rows.empty() ? -1 : rows.back();
  };
  int second = lastRow("a\nb"), third = lastRow("a\n\nb");
  ASSERT_GT(third, second);
  const struct {
    const char* bytes;
    bool onSecondLine;
  } cases[] = {{"a\r\nb", true}, {"a\f\nb", true}, {"a\rb", true},     {"a\fb", true},
               {"a\n\rb", false}, {"a\r\rb", false}, {"a\r\n\nb", false}};
  for (const auto& c : cases) EXPECT_EQ(lastRow(c.bytes), c.onSecondLine ? second : third) << c.bytes;
  EXPECT_EQ(PreviewTextualFile(U16(root + "missing").c_str(), page, AREA(), 0, nullptr), 0);
}

TEST_F(Preview, HexadecimalDumpOfNonText) {
  unsigned char bytes[100];
  for (int i = 0; i < 100; ++i) bytes[i] = (unsigned char)(i * 7 + 1) | 0x80;
  bytes[5] = 0;
  TEXT<char16_t> text;
  PreviewText(bytes, 100, 0, text);
  ASSERT_EQ(text.count, 2 * 100 + 100 / 32);
  std::u16string dump(text.data);
  // Lines of 64 digits, the last one shorter and without a break.
  size_t start = 0;
  int full = 0;
  for (size_t lf; (lf = dump.find(u'\n', start)) != std::u16string::npos; start = lf + 1, ++full)
    EXPECT_EQ(lf - start, 64u);
  EXPECT_EQ(full, 3);
  EXPECT_EQ(dump.size() - start, 8u);
  char expected[3];
  snprintf(expected, sizeof expected, "%02X", bytes[33]);
  EXPECT_EQ(char(dump[65 + 2]), expected[0]);
  EXPECT_EQ(char(dump[65 + 3]), expected[1]);
  // A textual format with text bytes keeps the text; a non-textual one dumps.
  const unsigned char plain[] = "ab";
  PreviewText(plain, 2, 0, text);
  EXPECT_EQ(std::u16string(text.data), u"ab");
  PreviewText(plain, 2, 0x20010001, text);
  EXPECT_EQ(std::u16string(text.data), u"6162");
}

TEST_F(Preview, FilesNothingCanShowLeaveTheBackground) {
  const AREA area(10, 10, 210, 160);
  // A page and a subject file: their builders are not in this build.
  for (const char* name : {"page.html", "PAGE.HTML"}) {
    std::u16string path = File(name, "<html><body style='background:red'>x</body></html>");
    Blank(area);
    EXPECT_EQ(PreviewFile(path.c_str(), view.window, area, PreviewFit, int(Green), nullptr), 0) << name;
    EXPECT_EQ(Pixel(10, 10), Green) << name;
    EXPECT_EQ(Pixel(110, 85), Green) << name;
    EXPECT_EQ(Pixel(209, 159), Green) << name;
  }
  Blank(area);
  EXPECT_EQ(PreviewFile(U16(root + "missing.txt").c_str(), view.window, area, PreviewFit, int(Green), nullptr), 0);
  EXPECT_EQ(Pixel(110, 85), Green);
  PXMP out;
  EXPECT_EQ(PreviewProjectFile(U16(root + "x").c_str(), out, 0), 0);
  // A text file fills the whole area with its page.
  std::u16string text = File("notes", "");
  Blank(area);
  EXPECT_NE(PreviewFile(text.c_str(), view.window, area, PreviewFit, int(Green), nullptr), 0);
  EXPECT_EQ(Pixel(10, 10), unsigned(PreviewPaper));
  EXPECT_EQ(Pixel(209, 159), unsigned(PreviewPaper));
}

// A reader that blocks until the worker is cancelled, as a slow decoder that
// checks its worker does.
std::atomic<int> slowStarted{0}, slowSawCancel{0};
int SlowRead(const char16_t*, PXMP& p, int, SPWN* worker, unsigned) {
  slowStarted = 1;
  while (worker && __atomic_load_n(&worker->state, __ATOMIC_ACQUIRE) >= 0) std::this_thread::yield();
  slowSawCancel = 1;
  p.Configure(10, 10, 24, -1, 0);  // a picture it must not draw after the cancel
  return 1;
}

TEST_F(Preview, CancelStopsARunningPreview) {
  IMAGE_CODECS slow = DefaultImageCodecs;
  slow.readTiff = SlowRead;
  std::u16string path = File("slow.tif", "II*");
  const AREA area(0, 0, 100, 100);
  Blank(area);
  SPWN worker;
  worker.state = SPWN::Running;
  long result = -1;
  std::thread run([&] { result = PreviewFile(slow, path.c_str(), view.window, area, PreviewFit, int(Green), &worker); });
  while (!slowStarted) std::this_thread::yield();
  __atomic_store_n(&worker.state, int(SPWN::Cancelled), __ATOMIC_RELEASE);  // what Cancel does to a running worker
  run.join();
  EXPECT_EQ(slowSawCancel, 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Pixel(50, 50), Blue);  // nothing drawn
}

TEST_F(Preview, ServiceChecksItsRequest) {
  SPWN worker;
  std::u16string path = Picture("p.png", 10, 10, Red);
  SPWN::RQST job;
  job.text.Load(path.c_str());
  job.a = 100;
  job.b = int(Green);
  EXPECT_EQ(ServePreviewFile(worker, job), ServiceMalformed);  // no window, no area
  job.first = VRNT(&view.window, Tag4("WNDW"), VRNT::Record);
  EXPECT_EQ(ServePreviewFile(worker, job), ServiceMalformed);  // no area
  job.second.Own(AREA(0, 0, 30, 30));
  Blank(AREA(0, 0, 30, 30));
  EXPECT_EQ(ServePreviewFile(worker, job), 1);
  EXPECT_EQ(Pixel(15, 15), Red);
  EXPECT_EQ(Pixel(5, 5), Green);
  job.first = VRNT(&view.window, Tag4("AREA"), VRNT::Record);
  EXPECT_EQ(ServePreviewFile(worker, job), ServiceMalformed);  // not a window
}

}  // namespace
