// The image entry points: intrinsic sizes, fitting, rotation and gamma, read
// back from the pixels; SVG files through the image readers; readings on
// several threads while another thread changes the process locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <thread>
#include <atomic>
#include <vector>

#include "../libsvg/VectorFixtures.h"
#include "SvgKit.h"
#include "imaging/ImageFile.h"
#include "imaging/Readers.h"
#include "core/Spawner.h"
#include "svg/SvgEntryPoints.h"

namespace {

bool Extents(const std::string& text, AREA& e) {
  return find_svg_extents(nullptr, reinterpret_cast<const unsigned char*>(text.data()), long(text.size()), nullptr,
                          nullptr, e);
}

bool Render(const std::string& text, PXMP& p, int w, int h, double rotation = 0, double gamma = 1) {
  return render_svg_image(nullptr, reinterpret_cast<const unsigned char*>(text.data()), long(text.size()), nullptr, w,
                          h, rotation, gamma, nullptr, p);
}

TEST(SvgEntryPoints, Extents) {
  const int none = SVG_NO_VALUE;
  struct CASE {
    const char* root;
    bool ok;
    int e[4];
  } cases[] = {
      {"width='200' height='100'", true, {200, 100, 200, 100}},
      {"viewBox='0 0 300 150'", true, {none, none, 30000, 15000}},
      {"width='100' viewBox='0 0 300 150'", true, {100, 50, 30000, 15000}},
      {"height='50' viewBox='0 0 300 150'", true, {100, 50, 30000, 15000}},
      {"width='50%' viewBox='0 0 300 150'", true, {-50, none, 30000, 15000}},
      {"width='10cm' height='1in'", true, {350, 89, 350, 89}},
      {"width='60'", true, {60, none, 0, 0}},
      {"height='40' width='50%'", true, {-50, 40, 0, 0}},
      {"width='50%'", false, {0, 0, 0, 0}},
      {"", false, {0, 0, 0, 0}},
  };
  for (const CASE& c : cases) {
    AREA e(7);
    std::string doc = std::string("<svg xmlns='http://www.w3.org/2000/svg' ") + c.root + "/>";
    EXPECT_EQ(Extents(doc, e), c.ok) << c.root;
    EXPECT_EQ(e.left, c.e[0]) << c.root;
    EXPECT_EQ(e.top, c.e[1]) << c.root;
    EXPECT_EQ(e.right, c.e[2]) << c.root;
    EXPECT_EQ(e.bottom, c.e[3]) << c.root;
  }
  AREA e(7);
  EXPECT_FALSE(Extents("<svg", e));
  EXPECT_EQ(e.left, 0);
}

TEST(SvgEntryPoints, FittedIntoTheTarget) {
  // viewBox 0 0 100 50 into 200 x 200: scale 2, centred from y 50 to 150.
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 200, 200));
  ASSERT_TRUE(Render("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 50'>"
                     "<rect width='100' height='50' fill='#ff0000'/></svg>",
                     p, 200, 200));
  EXPECT_EQ(PixelAt(p, 100, 49).a, 0);
  EXPECT_EQ(PixelAt(p, 100, 50).r, 255);
  EXPECT_EQ(PixelAt(p, 100, 50).a, 255);
  EXPECT_EQ(PixelAt(p, 100, 149).a, 255);
  EXPECT_EQ(PixelAt(p, 100, 150).a, 0);
  EXPECT_EQ(PixelAt(p, 0, 100).a, 255);
  EXPECT_EQ(PixelAt(p, 199, 100).a, 255);

  // A root without a size is fitted by its figures' box plus one.
  PXMP q;
  ASSERT_TRUE(MakeCanvas(q, 20, 20));
  ASSERT_TRUE(Render("<svg xmlns='http://www.w3.org/2000/svg'><rect x='10' y='10' width='9' height='9' "
                     "fill='#0000ff'/></svg>",
                     q, 20, 20));
  EXPECT_EQ(PixelAt(q, 0, 0).b, 255);
  EXPECT_EQ(PixelAt(q, 17, 17).a, 255);
  EXPECT_LT(PixelAt(q, 19, 19).a, 255);

  // Unreadable: false and the pixmap untouched.
  PXMP r;
  ASSERT_TRUE(MakeCanvas(r, 4, 4));
  SetPixel(r, 1, 1, {9, 8, 7, 6});
  EXPECT_FALSE(Render("<svg><g></svg>", r, 4, 4));
  EXPECT_EQ(PixelAt(r, 1, 1).a, 9);
}

TEST(SvgEntryPoints, PercentageSizesAreOfTheBoxDrawnInto) {
  // Without a view box the user units are the box's pixels: the figures
  // left and right of the frame stay outside, the one filling it fills it.
  const char* figures =
      "<rect x='-50%' width='50%' height='100%' fill='#ff0000'/><rect width='100%' height='100%' fill='#008000'/>"
      "<rect x='100%' width='50%' height='100%' fill='#ff0000'/></svg>";
  struct CASE {
    const char* root;
    int inside;  // alpha at the probes
  } cases[] = {
      {"width='100%' height='100%'", 255},
      {"width='100%' height='100%' viewBox='0 0 60 30'", 255},
      {"width='0%' height='100%'", 0},
  };
  for (const CASE& c : cases) {
    PXMP p;
    ASSERT_TRUE(MakeCanvas(p, 60, 60));
    std::string doc = std::string("<svg xmlns='http://www.w3.org/2000/svg' ") + c.root + ">" + figures;
    ASSERT_TRUE(Render(doc, p, 60, 60)) << c.root;
    const int probes[][2] = {{0, 20}, {59, 20}, {30, 30}};
    for (const auto& at : probes) {
      EXPECT_EQ(PixelAt(p, at[0], at[1]).a, c.inside) << c.root << " at " << at[0] << "," << at[1];
      if (c.inside) {
        EXPECT_EQ(PixelAt(p, at[0], at[1]).r, 0) << c.root << " at " << at[0] << "," << at[1];
      }
    }
  }
}

TEST(SvgEntryPoints, RotationAndGamma) {
  // A 40 x 20 picture, left half red and right half blue, turned by 90
  // degrees into a 20 x 40 pixmap: red on top, blue below.
  const std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>"
                          "<rect width='20' height='20' fill='#ff0000'/><rect x='20' width='20' height='20' "
                          "fill='#0000ff'/></svg>";
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 20, 40));
  ASSERT_TRUE(Render(doc, p, 40, 20, 90));
  EXPECT_EQ(PixelAt(p, 10, 10).r, 255);
  EXPECT_EQ(PixelAt(p, 10, 30).b, 255);
  for (int y = 0; y < 40; y += 13)
    for (int x = 0; x < 20; x += 6) EXPECT_EQ(PixelAt(p, x, y).a, 255) << x << "," << y;

  // Gamma 0 renders like gamma 1; another gamma changes the edges.
  const std::string circle = "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='30'>"
                             "<circle cx='15' cy='15' r='11.3'/></svg>";
  PXMP a, b, c;
  ASSERT_TRUE(MakeCanvas(a, 30, 30) && MakeCanvas(b, 30, 30) && MakeCanvas(c, 30, 30));
  ASSERT_TRUE(Render(circle, a, 30, 30, 0, 0));
  ASSERT_TRUE(Render(circle, b, 30, 30, 0, 1));
  ASSERT_TRUE(Render(circle, c, 30, 30, 0, 2.2));
  int same = 0, differ = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      same += PixelAt(a, x, y).a == PixelAt(b, x, y).a;
      differ += PixelAt(b, x, y).a != PixelAt(c, x, y).a;
    }
  EXPECT_EQ(same, 900);
  EXPECT_GT(differ, 0);
}

TEST(SvgEntryPoints, ThroughTheImageReaders) {
  RegisterSvgImages();
  TempFolder folder;
  const std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' width='60' height='30'>"
                          "<rect width='30' height='30' fill='#00ff00'/><circle cx='45' cy='15' r='10' "
                          "fill='#0000ff'/></svg>";
  std::string named = folder.Write("picture.svg", doc);
  std::string disguised = folder.Write("picture.png", doc);
  for (const std::string& file : {named, disguised}) {
    PXMP p;
    ASSERT_TRUE(ReadImageFile(Wide(file).c_str(), p, nullptr, AREA(), nullptr, 0)) << file;
    ASSERT_EQ(p.LayWidth(), 60);
    ASSERT_EQ(p.LayHeight(), 30);
    EXPECT_EQ(PixelAt(p, 10, 10).g, 255);
    EXPECT_EQ(PixelAt(p, 10, 10).a, 255);
    EXPECT_EQ(PixelAt(p, 45, 15).b, 255);
    EXPECT_EQ(PixelAt(p, 58, 2).a, 0);
  }
  // A wanted size scales the picture.
  PXMP big;
  ASSERT_TRUE(ReadImageFile(Wide(named).c_str(), big, nullptr, AREA(0, 0, 120, 60), nullptr, 0));
  EXPECT_EQ(big.LayWidth(), 120);
  EXPECT_EQ(PixelAt(big, 90, 30).b, 255);

  AREA e;
  EXPECT_EQ(ScanSvgFile(Wide(named).c_str(), nullptr, 0, nullptr, nullptr, e), 1);
  EXPECT_EQ(e.left, 60);
  EXPECT_EQ(e.top, 30);
  // Only a ratio: the fallback width at that ratio.
  std::string ratio = folder.Write("ratio.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 30 15'/>");
  PXMP r;
  ASSERT_TRUE(ReadSvgFile(Wide(ratio).c_str(), r, nullptr, 0, nullptr, 0, 0, 0, nullptr, nullptr, 0));
  EXPECT_EQ(r.LayWidth(), SvgFallbackWidth);
  EXPECT_EQ(r.LayHeight(), SvgFallbackWidth / 2);
  // A huge own size is held to the pixel bound.
  std::string huge = folder.Write("huge.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='20000' height='20000'/>");
  PXMP h;
  ASSERT_TRUE(ReadSvgFile(Wide(huge).c_str(), h, nullptr, 0, nullptr, 0, 0, 0, nullptr, nullptr, 0));
  EXPECT_LE(long(h.LayWidth()) * h.LayHeight(), SvgOwnSizeLimit);
}

// Six levels of ten uses: a million copies, past the bound on uses.
std::string MillionCopies() {
  std::string levels = "<rect id='a0' width='1' height='1'/>";
  for (int i = 1; i <= 6; ++i) {
    levels += "<g id='a" + std::to_string(i) + "'>";
    for (int k = 0; k < 10; ++k) levels += "<use href='#a" + std::to_string(i - 1) + "'/>";
    levels += "</g>";
  }
  return "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'><defs>" + levels +
         "</defs><use href='#a6'/></svg>";
}

// A file refused for its work tells the reader why; the next reading starts
// without a reason.
TEST(SvgEntryPoints, ARefusedFileTellsWhy) {
  RegisterSvgImages();
  TempFolder folder;
  std::string refused = folder.Write("copies.svg", MillionCopies());
  std::string fine = folder.Write("fine.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>");
  PXMP p;
  EXPECT_FALSE(ReadImageFile(Wide(refused).c_str(), p, nullptr, AREA(), nullptr, 0));
  ASSERT_NE(LayImageReadFailure(), nullptr);
  EXPECT_EQ(std::string(LayImageReadFailure()), "too many elements drawn through use references");
  EXPECT_TRUE(ReadImageFile(Wide(fine).c_str(), p, nullptr, AREA(), nullptr, 0));
  EXPECT_EQ(LayImageReadFailure(), nullptr);
  // An unreadable file is no refusal.
  std::string broken = folder.Write("broken.svg", "<svg><rect></svg>");
  EXPECT_FALSE(ReadImageFile(Wide(broken).c_str(), p, nullptr, AREA(), nullptr, 0));
  EXPECT_EQ(LayImageReadFailure(), nullptr);
}

// A cancelled worker stops the drawing between figures.
TEST(SvgEntryPoints, ACancelledWorkerStopsTheDrawing) {
  RegisterSvgImages();
  const std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>"
                          "<rect width='20' height='20' fill='#ff0000'/></svg>";
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(doc.data());
  SPWN worker;
  worker.state = SPWN::Running;
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 20, 20));
  EXPECT_TRUE(render_svg_image(nullptr, bytes, long(doc.size()), nullptr, 20, 20, 0, 1, nullptr, p, &worker));
  EXPECT_EQ(PixelAt(p, 10, 10).r, 255);
  worker.state = SPWN::Cancelled;
  PXMP q;
  ASSERT_TRUE(MakeCanvas(q, 20, 20));
  EXPECT_FALSE(render_svg_image(nullptr, bytes, long(doc.size()), nullptr, 20, 20, 0, 1, nullptr, q, &worker));
  EXPECT_EQ(PixelAt(q, 10, 10).a, 0);
  EXPECT_FALSE(ReadSvgFile(nullptr, q, reinterpret_cast<const uint8_t*>(doc.data()), int(doc.size()), nullptr, 20, 20,
                           0, nullptr, &worker, 0));
  worker.state = SPWN::Idle;
}

// The builder asks before each figure: a stop after the second leaves the
// third undrawn.
TEST(SvgEntryPoints, TheBuilderStopsBetweenFigures) {
  ReadDocument d("<svg xmlns='http://www.w3.org/2000/svg' width='30' height='10'>"
                 "<rect width='10' height='10' fill='#ff0000'/><rect x='10' width='10' height='10' fill='#ff0000'/>"
                 "<rect x='20' width='10' height='10' fill='#ff0000'/></svg>");
  ASSERT_TRUE(d.ok);
  int asked = 0;
  d.b.set_stop([](void* n) { return ++*static_cast<int*>(n) > 2; }, &asked);
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 30, 10));
  d.b.render(p, agg::trans_affine());
  EXPECT_TRUE(d.b.stopped());
  EXPECT_EQ(PixelAt(p, 5, 5).a, 255);
  EXPECT_EQ(PixelAt(p, 15, 5).a, 255);
  EXPECT_EQ(PixelAt(p, 25, 5).a, 0);
}

// Puts a German number locale in force (made with localedef when the
// system has none); the folder made is returned for removal.
bool SetGermanLocale(std::string& folder) {
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
  char scratch[] = "/tmp/svg-locale-XXXXXX";
  if (!mkdtemp(scratch)) return false;
  folder = scratch;
  std::string command = "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (system(command.c_str()) != 0) return false;
  setenv("LOCPATH", folder.c_str(), 1);
  return setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST(SvgEntryPoints, ParallelReadingsIgnoreTheLocale) {
  std::string folder;
  bool german = SetGermanLocale(folder);
  if (german) {
    EXPECT_EQ(strtod("1.5", nullptr), 1.0);  // the decimal comma is really in force
  }
  const std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' width='10.5' height='20.25' viewBox='0 0 1.5 2.5'>"
                          "<path d='M 0.5 0.5 L 1.25 0.5 L 1.25 2.25 Z' transform='scale(1.5)'/></svg>";
  // The German locale is switched on and off while the readers run; a
  // decimal comma would read 10.5 as 10.
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop.load()) {
      setlocale(LC_NUMERIC, german ? "de_DE.UTF-8" : "C.UTF-8");
      setlocale(LC_NUMERIC, "C");
    }
  });
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        ReadDocument d(doc);
        if (!d.ok || d.p.image_width() != 10.5 || d.p.image_height() != 20.25 || d.p.view_box()[2] != 1.5 ||
            d.b.figure_count() != 1 || d.b.figure_at(0).transform.sx != 1.5)
          ++wrong;
      }
    });
  for (std::thread& r : readers) r.join();
  stop = true;
  churn.join();
  setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
  if (!folder.empty()) (void)!system(("rm -rf '" + folder + "'").c_str());
  EXPECT_EQ(wrong.load(), 0);
  if (!german) GTEST_SKIP() << "no German locale can be made here; the readings ran beside locale changes only";
}

}  // namespace
