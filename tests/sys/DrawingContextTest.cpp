// The drawing context over a shared image: coordinates, clips, fills,
// highlights, bitmaps and pixmaps.
#include "HeadlessWindows.h"
#include <atomic>
#include <thread>

#include "sys/Gadgets.h"

namespace {

struct Drawing : HeadlessTest {
  SIMG target;
  GRPH g;
  void SetUp() override {
    HeadlessTest::SetUp();
    ASSERT_EQ(target.Configure(20, 100, 32, 0, 0), 1);
    ASSERT_EQ(g.Configure(target), 1);
  }
  unsigned At(int x, int y) const {
    const uint8_t* p = target.Row(y) + x * 4;
    return unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | p[3];
  }
};

TEST_F(Drawing, LinesFollowThePixelRule) {
  struct { int width; int rows[2]; } cases[] = {{2, {4, 5}}, {1, {5, 5}}, {0, {5, 5}}};
  for (auto& c : cases) {
    AREA all(0, 0, 20, 100);
    g.Fill(&all, 1, 0);
    g.Line(0, 5, 19, 5, c.width, 0xFFFFFF);
    for (int y = 0; y < 10; ++y)
      EXPECT_EQ(At(10, y) == 0xFFFFFF, y == c.rows[0] || y == c.rows[1]) << "width " << c.width << " row " << y;
  }
}

TEST_F(Drawing, FillsClipToTheirAreasAndRestoreTheClip) {
  AREA all(0, 0, 20, 100);
  g.Fill(&all, 1, 0x000000);
  g.Clip(AREA(0, 0, 10, 100));
  AREA two[2] = {AREA(2, 2, 4, 4), AREA(12, 2, 14, 4)};
  g.Fill(two, 2, 0xFF0000);
  EXPECT_EQ(At(3, 3), 0xFF0000u);
  EXPECT_EQ(At(13, 3), 0u);  // outside the stored clip
  EXPECT_EQ(At(5, 3), 0u);
  g.Clip(AREA());  // all zero: no clip
  g.Fill(two, 2, 0x00FF00);
  EXPECT_EQ(At(13, 3), 0x00FF00u);
  g.Fill(two, 0, 0x0000FF);  // nothing for no areas
  EXPECT_EQ(At(3, 3), 0x00FF00u);
}

TEST_F(Drawing, HighlightIsAQuarterStrong) {
  AREA all(0, 0, 20, 100);
  g.Fill(&all, 1, 0x000000);
  g.Highlight(AREA(0, 0, 4, 4), 0xFFFFFF);
  unsigned c = At(1, 1) & 0xFF;
  EXPECT_NEAR(double(c), 255 * 0.25, 2);
  g.background = 0x123456;
  g.Clear(AREA(0, 0, 4, 4));
  EXPECT_EQ(At(1, 1), 0x123456u);
}

TEST_F(Drawing, PatternTilesAndDifferenceBlend) {
  BTMP sand;
  ASSERT_EQ(sand.FromStock(stock_pattern_sand, 24, 0xFFFFFF, 0x000000), 1);
  AREA all(0, 0, 20, 100);
  g.Fill(&all, 1, sand);
  EXPECT_NE(At(0, 0), At(1, 0));  // a checker
  EXPECT_EQ(At(0, 0), At(8, 0));  // repeats every 8
  g.Fill(&all, 1, 0xFFFFFF);
  g.Depict(sand, 0, 0, 8);  // difference: light bitmap pixels invert the white ground
  unsigned a = At(0, 0), b = At(1, 0);
  EXPECT_TRUE((a == 0 && b == 0xFFFFFF) || (a == 0xFFFFFF && b == 0)) << std::hex << a << " " << b;
}

TEST_F(Drawing, MatteFlattensACopyInTheWholeForm) {
  PXMP p;
  ASSERT_EQ(p.Configure(2, 2, 32, 0, 0), 1);
  ASSERT_TRUE(p.IsFullTinted());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      uint8_t* px = p.Row(y) + x * 4;
      px[0] = 0;  // transparent red
      px[1] = 255;
      px[2] = px[3] = 0;
    }
  g.Depict(p, 0, 0, 0x0000FF, 0);
  EXPECT_EQ(p.Row(0)[0], 0);   // the caller's pixels are untouched
  EXPECT_EQ(At(0, 0), 0x0000FFu);  // drawn over the matte
}

// A palette picture's transparent entry (a GIF's) shows the matte, not its
// own colour, through both forms of Depict, in place or on a copy.
TEST_F(Drawing, TransparentPaletteEntryShowsTheMatte) {
  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE(form);
    PXMP p;
    ASSERT_EQ(p.Configure(2, 1, 8, 2, 0), 1);
    p.palette[0] = TINT{255, 255, 0, 255};  // magenta, made transparent below
    p.palette[1] = TINT{255, 200, 0, 0};
    ASSERT_EQ(p.SetTranspIndex(0), 1);
    p.Row(0)[0] = 0;
    p.Row(0)[1] = 1;
    AREA all(0, 0, 20, 100);
    g.Fill(&all, 1, 0x00FF00);
    if (form == 0) g.Depict(p, 0, 0, 0x0000FF, 0);
    else if (form == 1) g.Depict(p, 0, 0, 0x0000FF, 0x2000000);
    else g.Depict(p, 0, 0, 2, 1, 0, 0, 2, 1, 0x0000FF, 0);
    EXPECT_EQ(At(0, 0), 0x0000FFu);
    EXPECT_EQ(At(1, 0), 0xC80000u);
  }
}

TEST_F(Drawing, RasterCopiesBetweenTargets) {
  SIMG other;
  ASSERT_EQ(other.Configure(4, 4, 32, 0, 0), 1);
  AREA all(0, 0, 20, 100);
  g.Fill(&all, 1, 0xABCDEF);
  EXPECT_EQ(g.Export(other, 0, 0, 1, 1, 2, 2), 1);
  const uint8_t* p = other.Row(1) + 4;
  EXPECT_EQ(unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | p[3], 0xABCDEFu);
  EXPECT_EQ(other.Row(0)[1], 0);
}

}  // namespace

// A worker drawing into a window (as the file previews do) while the window's
// own thread draws, clips and resizes it: each holds the window's content while
// it draws, so neither sees the other's clip freed or its content replaced.
TEST(WindowDrawing, AWorkerAndTheWindowThreadTakeTurns) {
  setenv("VELUNOR_PLATFORM", "headless", 1);
  if (!Platform) System.SYST_GRPH::Configure(0);
  ASSERT_NE(Platform, nullptr);
  PWND* native = Platform->CreateWindow(PRCT{0, 0, 120, 90}, StyleTitled, 0, nullptr, nullptr, 1);
  ASSERT_NE(native, nullptr);
  WNDW window;
  window.window = native;
  std::atomic<bool> stop{false};
  std::atomic<int> drawn{0};
  std::thread worker([&] {
    while (!stop) {
      GRPH g;
      if (!g.Configure(window)) continue;
      g.Hold();
      g.Clip(AREA(0, 0, g.width / 2, g.height));
      AREA a(2, 2, 40, 40);
      g.Fill(&a, 1, 0xFF0000);
      g.Release();
      ++drawn;
    }
  });
  GRPH port;
  ASSERT_EQ(port.Configure(window), 1);
  for (int i = 0; i < 400 || drawn < 50; ++i) {
    port.Hold();
    port.Clip(AREA(i % 30, 0, 100, 80));
    AREA b(0, 0, 60, 60);
    port.Fill(&b, 1, 0x00FF00);
    port.Release();
    if (i % 10 == 0) Platform->SetFrame(native, PRCT{0, 0, double(100 + i % 50), double(80 + i % 40)}, 0);
  }
  stop = true;
  worker.join();
  port.Free();
  Platform->Close(native);
  EXPECT_GE(drawn.load(), 50);
}
