/*
 * Checks the background drawn behind translucent pictures and the placing of a picture in a
 * window. The SupplyBasement tests fill a 32-bit picture with one colour, lay the background under
 * a rectangle of it and read bytes back at chosen pixels. The PlanDisplay test needs no pixels: it
 * compares the planned rectangle with values worked out by hand.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "imaging/Display.h"

namespace {

// A picture filled with one colour given as 0xAARRGGBB. At points to the alpha byte, so [1] is red
// and [3] blue. The constructor uses EXPECT_EQ because ASSERT_EQ, which returns, is not allowed
// there.
struct Picture {
  PXMP px;
  Picture(int w, int h, uint32_t argb) {
    EXPECT_EQ(px.Configure(w, h, 32, 0, 0), 1);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        uint8_t* p = px.Row(y) + 4 * x;
        p[0] = uint8_t(argb >> 24), p[1] = uint8_t(argb >> 16), p[2] = uint8_t(argb >> 8), p[3] = uint8_t(argb);
      }
  }
  const uint8_t* At(int x, int y) const { return px.Row(y) + 4 * x; }
};

TEST(SupplyBasement, CheckerboardGreys) {
  struct {
    int type, even, odd;
  } cases[] = {{0, 192, 160}, {1, 128, 32}, {2, 192, 160}, {300, 44, 44}, {16, 16, 16}};
  for (auto c : cases) {
    Picture p(4, 4, 0);
    SupplyBasement(p.px, c.type, 0, 0, 4, 4, 0, 0);
    EXPECT_EQ(p.At(0, 0)[1], c.even) << c.type;
    EXPECT_EQ(p.At(0, 0)[3], c.even) << c.type;
    EXPECT_EQ(p.At(0, 0)[0], 255);
    // The squares of type 2 are wider than one pixel, so the other grey is read at x = 2 instead
    // of 1.
    int odd = c.type >= 2 && c.type < 16 ? p.At(2, 0)[1] : p.At(1, 0)[1];
    if (c.type < 12 || c.type > 15) {
      EXPECT_EQ(odd, c.odd) << c.type;
    }
    EXPECT_EQ(p.px.opaque, 1);
  }
}

TEST(SupplyBasement, ComposesTranslucentPixels) {
  Picture p(2, 1, 0x80FF0000u);  // alpha 128, red 255
  p.px.Row(0)[4] = 255;          // the second pixel is opaque
  p.px.Row(0)[5] = 7;
  SupplyBasement(p.px, 0, 0, 0, 2, 1, 0, 0);
  // The background of 192 shows through by half, 96, and red adds its own 128. Green has just the
  // 96, and the opaque second pixel keeps its 7.
  EXPECT_EQ(p.At(0, 0)[1], 224);  // 96 + 128
  EXPECT_EQ(p.At(0, 0)[2], 96);
  EXPECT_EQ(p.At(1, 0)[1], 7);
}

TEST(SupplyBasement, PatternSizeAndPhase) {
  Picture p(20, 1, 0), q(20, 1, 0);
  SupplyBasement(p.px, 6, 0, 0, 20, 1, 0, 0);  // 8-pixel squares
  for (int x = 0; x < 20; x++) EXPECT_EQ(p.At(x, 0)[1], (x / 8) & 1 ? 160 : 192) << x;
  // A phase of 8 starts the pattern 8 pixels further on, so pixel x equals pixel x + 8 of the
  // first picture.
  SupplyBasement(q.px, 6, 0, 0, 12, 1, 8, 0);
  for (int x = 0; x < 12; x++) EXPECT_EQ(q.At(x, 0)[1], p.At(x + 8, 0)[1]) << x;
  EXPECT_EQ(q.At(12, 0)[0], 0);  // outside the rectangle
  // A rectangle reaching past the pixmap is clipped; the pattern keeps its place.
  Picture r(20, 1, 0);
  SupplyBasement(r.px, 6, -4, 0, 40, 3, 0, 0);
  for (int x = 0; x < 20; x++) EXPECT_EQ(r.At(x, 0)[1], ((x + 4) / 8) & 1 ? 160 : 192) << x;
}

TEST(SupplyBasement, DiamondMask) {
  Picture p(8, 8, 0);
  SupplyBasement(p.px, 12, 0, 0, 8, 8, 0, 0);
  // Bit x of a row, lowest bit leftmost, says where the darker grey of 160 goes.
  const uint8_t rows[8] = {0xF7, 0xE3, 0xC1, 0x80, 0x80, 0xC1, 0xE3, 0xF7};
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) EXPECT_EQ(p.At(x, y)[1], (rows[y] >> x) & 1 ? 160 : 192) << x << "," << y;
}

TEST(SupplyBasement, OnlyFullTint) {
  PXMP rgb;
  ASSERT_EQ(rgb.Configure(2, 2, 24, 0, 0), 1);
  rgb.opaque = 0;
  rgb.raster[0] = 5;
  SupplyBasement(rgb, 0, 0, 0, 2, 2, 0, 0);
  EXPECT_EQ(rgb.raster[0], 5);
  EXPECT_EQ(rgb.opaque, 0);
}

// Threads composing with different types at once each get their own greys.
TEST(SupplyBasement, TypesFromSeveralThreads) {
  std::vector<std::thread> threads;
  int bad[6] = {};
  for (int t = 0; t < 6; t++)
    threads.emplace_back([t, &bad] {
      // The types are 0, 1, 80, 110, 140 and 170, so the threads expect six different greys and
      // one taken from another thread is noticed.
      int type = t < 2 ? t : 20 + t * 30;
      int grey = t == 0 ? 192 : t == 1 ? 128 : type;
      for (int round = 0; round < 40; round++) {
        Picture p(16, 16, 0);
        SupplyBasement(p.px, type, 0, 0, 16, 16, 0, 0);
        // Each thread writes its own element, and they are read after the joins, so no lock is
        // needed.
        if (p.At(0, 0)[1] != grey) bad[t]++;
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 6; t++) EXPECT_EQ(bad[t], 0) << t;
  EXPECT_EQ(ConfigureBasement(5), 1);
}

TEST(PlanDisplay, ScalesAndCentres) {
  constexpr int C = DisplayCentre;
  // At scale 50 the picture is 50 x 25 and is centred at (200 - 25) / 2 = 87. At -100 it fills the
  // window whatever its shape; at -200 it shrinks to fit in proportion, 600 x 300 to 300 x 150,
  // but is never enlarged. A scale of 4 counts as 100. At 2000 it is wider than the window, so
  // centring gives a negative left edge: (300 - 2000) / 2 = -850.
  struct {
    int w, h, ww, wh, x, y, scale;
    AREA want;
  } cases[] = {
      {100, 50, 300, 200, C, C, 100, AREA(100, 75, 200, 125)},
      {100, 50, 300, 200, 5, C, 50, AREA(5, 87, 55, 112)},
      {100, 50, 300, 200, 0, 0, -100, AREA(0, 0, 300, 200)},
      {600, 300, 300, 200, C, C, -200, AREA(0, 25, 300, 175)},
      {100, 50, 300, 200, C, C, -200, AREA(100, 75, 200, 125)},
      {100, 50, 300, 200, 0, 0, 4, AREA(0, 0, 100, 50)},
      {100, 50, 300, 200, C, 0, 2000, AREA(-850, 0, 1150, 1000)},
  };
  for (auto& c : cases)
    EXPECT_EQ(PlanDisplay(c.w, c.h, c.ww, c.wh, c.x, c.y, c.scale), c.want) << c.w << "x" << c.h << " scale " << c.scale;
}

}  // namespace
