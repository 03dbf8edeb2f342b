/*
 * Checks the plotter PLTT at pixel level: blending, run and polygon filling, fitting a movie to
 * the canvas, clip masks, block transfers and frames. Polygon tests call InitPolygon, then
 * AddSegment for the edges, then FillPolygon, and read the pixels back; run tests call FillStripe
 * directly. Units differ by call: segments are in 1/32 pixel, the ends of a stripe in 1/4096
 * pixel, its row and the clip areas in whole pixels. SetClipping steers where fills go: a nonzero
 * third argument sends them into the mask with that id, while zero sends them to the canvas
 * through the masks chosen by the second argument.
 */
#include <gtest/gtest.h>

#include <vector>

#include <cmath>

#include "Plotter.h"

namespace {

TINT Colour(int r, int g, int b, int a = 255) {
  TINT t;
  t.SetColor(r, g, b);
  // Set after SetColor, so the caller's alpha holds whatever SetColor leaves there.
  t.alpha = uint8_t(a);
  return t;
}

FILL_DSCR Solid(TINT c) {
  FILL_DSCR f;
  f.kind = FillSolid;
  f.colour = c;
  // The colour is kept twice, as a TINT and as a packed word in the table, and both must agree.
  f.table[0] = c.LayValue();
  return f;
}

struct Canvas {
  PLTT p;
  explicit Canvas(int w, int h, int background = -1) {
    // A fatal ASSERT cannot be used in a constructor because it expands to a return, so a failed
    // Configure is only recorded here.
    EXPECT_EQ(p.Configure(PAIR(w, h)), 1);
    // The background has to be set first because ClearCanvas paints with it. The default of -1
    // gives transparent pixels, which is why many tests can expect alpha 0 where nothing was
    // drawn.
    p.SetBackground(background, 0);
    p.ClearCanvas(p.LaySurface());
  }
  // Returns a copy of the pixel. The column is not checked, so x must lie inside the canvas.
  TINT At(int x, int y) { return reinterpret_cast<TINT*>(p.Row(y))[x]; }
  // A rectangle in 1/32 pixel, style on its inside.
  void Rect(int x0, int y0, int x1, int y1, FILL_DSCR* s) {
    // For an edge running downward, the first style lies toward greater x and the second toward
    // smaller x. The left edge therefore carries the style first and the right edge carries it
    // second.
    p.AddSegment(x0, y0, x0, y1, s, nullptr);
    p.AddSegment(x1, y0, x1, y1, nullptr, s);
  }
};

TEST(Plotter, BlendRoundsTowardTheSource) {
  // Alike toward a darker and a brighter source: opaque gives the source.
  struct Case { int d, s, a, out; } cases[] = {{200, 0, 255, 0},   {0, 200, 255, 200}, {200, 200, 255, 200},
                                               {77, 13, 0, 77},    {0, 255, 128, 128}, {255, 0, 128, 127},
                                               {255, 51, 255, 51}, {255, 51, 127, 153}, {51, 255, 127, 153}};
  for (auto c : cases) {
    TINT d = Colour(c.d, c.d, c.d, 10);
    BlendTint(d, Colour(c.s, c.s, c.s), c.a);
    // Example: 255 toward 51 at 127 moves by -204 * 127 / 255 = -101.6, which rounds to -102 and
    // gives 153. The mirrored case 51 toward 255 moves by +102 and gives 153 as well.
    EXPECT_EQ(d.red, c.out) << c.d << " " << c.s << " " << c.a;
    // The target's own alpha is scaled by what the blend leaves over. A weight of 0 must leave the
    // old alpha of 10 untouched.
    EXPECT_EQ(d.alpha, c.a ? c.a + ByteScale(10, 255 - c.a) : 10);
  }
  // Every blend is the exact mix rounded to the nearest.
  for (int d = 0; d < 256; d += 5)
    for (int s = 0; s < 256; s += 7)
      for (int a = 0; a < 256; a += 3) {
        TINT t = Colour(d, d, d);
        BlendTint(t, Colour(s, s, s), a);
        EXPECT_NEAR(t.red, d + (s - d) * a / 255.0, 0.5) << d << " " << s << " " << a;
      }
}

TEST(Plotter, SubScanlineSampling) {
  // y from 0 to 8 (1/32 px) holds sub-scanline 0; from 1 to 8 none.
  struct Case { int y0, y1, alpha; } cases[] = {{0, 8, 64}, {1, 8, 0}, {0, 9, 128}, {0, 32, 255}, {8, 16, 64}, {5, 5, 0}};
  // A pixel has four sub-scanlines, at 0, 8, 16 and 24, each worth 64. The lower end is excluded,
  // so 0 to 8 meets one and 0 to 9 meets two; all four would sum to 256 and are held at 255.
  for (auto c : cases) {
    Canvas k(8, 2);
    FILL_DSCR white = Solid(Colour(255, 255, 255));
    k.p.InitPolygon();
    k.Rect(0, c.y0, 4 * 32, c.y1, &white);
    k.p.FillPolygon();
    EXPECT_EQ(k.At(1, 0).alpha, c.alpha) << c.y0 << ".." << c.y1;
    // The rectangle ends at x = 4 pixels and never reaches row 1, so neither the column beyond it
    // nor the next row may pick up coverage.
    EXPECT_EQ(k.At(5, 0).alpha, 0);
    EXPECT_EQ(k.At(1, 1).alpha, 0);
  }
}

TEST(Plotter, SpanEndWeights) {
  Canvas k(16, 1);
  FILL_DSCR white = Solid(Colour(255, 255, 255));
  // The run starts halfway into pixel 10, so that pixel gets half weight. It ends one unit short
  // of pixel 12, which leaves pixel 11 whole and pixel 12 untouched.
  k.p.FillStripe(10 * 4096 + 2048, 12 * 4096 - 1, 0, &white, 256);
  EXPECT_EQ(k.At(9, 0).red, 0);
  EXPECT_EQ(k.At(10, 0).red, 127);
  EXPECT_EQ(k.At(11, 0).red, 255);
  EXPECT_EQ(k.At(12, 0).red, 0);
  // Inside one pixel the weight is e - h.
  k.p.FillStripe(3 * 4096 + 16 * 10, 3 * 4096 + 16 * 70, 0, &white, 255);
  // Run ends are weighed in 1/256 pixel, which is 16 units of 1/4096. The ends are 10 and 70, so
  // the weight is 60, and white over black gives red 60.
  EXPECT_EQ(k.At(3, 0).red, 60);
}

TEST(Plotter, OpaqueRunsStoreTheColourWord) {
  Canvas k(8, 1, 0x123456);
  TINT c = Colour(9, 8, 7);
  FILL_DSCR s = Solid(c);
  // The end falls exactly on the border of pixel 6, so that pixel has no coverage and must keep
  // the background.
  k.p.FillStripe(1 * 4096, 6 * 4096, 0, &s, 256);
  for (int x = 1; x < 6; x++) EXPECT_EQ(k.At(x, 0).LayValue(), c.LayValue());
  EXPECT_EQ(k.At(0, 0).red, 0x12);
  EXPECT_EQ(k.At(6, 0).red, 0x12);
}

TEST(Plotter, FittingCentresTheMovie) {
  PLTT p;
  ASSERT_EQ(p.Configure(PAIR(400, 300)), 1);
  p.SetSourceSizes(PAIR(11000, 8000));
  // The canvas is 12800 by 9600 in 1/32 pixel. The ratios are 12800 / 11000 = 1.164 and 9600 /
  // 8000 = 1.2, and the smaller one wins so that the whole movie fits.
  EXPECT_FLOAT_EQ(p.LayMatrix().scaleX, 12800.0f / 11000.0f);
  EXPECT_EQ(p.LayMatrix().translateX, 0);
  // The scaled height is about 9309, leaving 291 units, or about 145 on each side. The expected
  // offset is a whole number of pixels: 160 is 5 * 32.
  EXPECT_EQ(p.LayMatrix().translateY, 160);
  EXPECT_EQ(p.IsModified(), 1);
  // A tall movie is centred across.
  p.SetSourceSizes(PAIR(2000, 6000));
  EXPECT_FLOAT_EQ(p.LayMatrix().scaleY, 300.0f * 32 / 6000);
  EXPECT_EQ(p.LayMatrix().translateY, 0);
  // The scale is 1.6, so the width is 2000 * 1.6 = 3200. Division binds tighter than &, so the
  // half margin of 4800 is computed first and then cut to whole pixels; it already is 150 of them.
  EXPECT_EQ(p.LayMatrix().translateX, (400 * 32 - 3200) / 2 & ~31);
}

TEST(Plotter, ConfigureRefusesBadSizes) {
  PLTT p;
  // 20001 is just past the largest accepted side; the last line of the test shows that 20000
  // passes, and that earlier refusals do not spoil the object.
  for (PAIR size : {PAIR(0, 10), PAIR(10, 0), PAIR(20001, 5), PAIR(-4, -4)}) EXPECT_EQ(p.Configure(size), 0);
  EXPECT_EQ(p.IsValid(), 0);
  FILL_DSCR s = Solid(Colour(1, 2, 3));
  p.InitPolygon();
  p.AddSegment(0, 0, 0, 320, &s, nullptr);
  p.FillPolygon();  // nothing to draw on, nothing happens
  EXPECT_EQ(p.Configure(PAIR(20000, 1)), 1);
}

TEST(Plotter, ToPixel) {
  AREA a(33, 0, 65, 32);
  PLTT::ToPixel(a);
  // Areas grow outward: left and top round down, right and bottom round up. Here 33 / 32 becomes 1
  // and 65 / 32 becomes 3, while an exact 32 stays 1.
  EXPECT_EQ(a, AREA(1, 0, 3, 1));
  AREA b(-33, -1, -32, 0);
  PLTT::ToPixel(b);
  // Negative values must round by floor and ceiling too. Plain integer division would turn -33 /
  // 32 into -1 and lose the leftmost pixel.
  EXPECT_EQ(b, AREA(-2, -1, -1, 0));
}

TEST(Plotter, SameStyleOnBothSidesLeavesNoSeam) {
  // Two rectangles of one style meeting at an edge that carries the style on
  // both sides, at fractions of a pixel: the pixel holding the shared edge
  // is painted whole by the second run, so no lighter column shows.
  for (int fraction : {0, 1, 5, 16, 17, 31}) {
    Canvas k(40, 6, 0xFFFFFF);
    FILL_DSCR black = Solid(Colour(0, 0, 0));
    int shared = 20 * 32 + fraction;
    k.p.InitPolygon();
    k.p.AddSegment(5 * 32, 0, 5 * 32, 6 * 32, &black, nullptr);
    k.p.AddSegment(shared, 0, shared, 6 * 32, &black, &black);
    k.p.AddSegment(35 * 32, 0, 35 * 32, 6 * 32, nullptr, &black);
    k.p.FillPolygon();
    for (int y = 0; y < 6; y++)
      for (int x = 5; x < 35; x++) {
        // Black on white makes a gap visible: were the two partial coverages at the shared edge
        // blended one after the other, some white would remain in pixel 20.
        ASSERT_EQ(k.At(x, y).LayValue(), Colour(0, 0, 0).LayValue()) << fraction << " at " << x << "," << y;
      }
    EXPECT_EQ(k.At(4, 2).red, 255);
    EXPECT_EQ(k.At(35, 2).red, 255);
  }
}

TEST(Plotter, DiscCoverageMatchesItsArea) {
  // A polygonal disc: the summed coverage equals its exact area, interior
  // pixels are whole and far pixels untouched.
  Canvas k(64, 64);
  FILL_DSCR white = Solid(Colour(255, 255, 255));
  const int n = 90;
  const double cx = 32.3, cy = 31.7, r = 20.2;
  double area = 0;
  k.p.InitPolygon();
  for (int i = 0; i < n; i++) {
    double a0 = 2 * M_PI * i / n, a1 = 2 * M_PI * (i + 1) / n;
    int x0 = int(std::lround((cx + r * std::cos(a0)) * 32)), y0 = int(std::lround((cy + r * std::sin(a0)) * 32));
    int x1 = int(std::lround((cx + r * std::cos(a1)) * 32)), y1 = int(std::lround((cy + r * std::sin(a1)) * 32));
    // Shoelace formula: half the sum of the cross products, divided by 32 * 32 = 1024 to get
    // square pixels. It uses the rounded vertices, so it is the area of the polygon really drawn,
    // not of the ideal circle.
    area += (double(x0) * y1 - double(x1) * y0) / 2 / 1024;
    // Clockwise on the canvas: the inside is style 1 of every edge, whichever way it runs.
    k.p.AddSegment(x0, y0, x1, y1, nullptr, &white);
  }
  k.p.FillPolygon();
  double sum = 0;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      sum += k.At(x, y).alpha / 255.0;
      double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      // The margin of 1.5 pixels leaves out the rim, where partial coverage is expected; the rim
      // is judged only through the sum.
      if (d < r - 1.5) {
        ASSERT_EQ(k.At(x, y).alpha, 255) << x << "," << y;
      }
      if (d > r + 1.5) {
        ASSERT_EQ(k.At(x, y).alpha, 0) << x << "," << y;
      }
    }
  EXPECT_NEAR(sum, std::fabs(area), std::fabs(area) * 0.01);
}

TEST(Plotter, SegmentPoolLimit) {
  // 8192 edges fill; the 8193rd and later are dropped.
  Canvas k(4, 4097);
  FILL_DSCR white = Solid(Colour(255, 255, 255));
  k.p.InitPolygon();
  // Each rectangle adds two edges, so 4096 of them make exactly 8192. The next one, on row 4096,
  // finds the pool full and that row stays empty.
  for (int i = 0; i < 4096; i++) k.Rect(32, i * 32, 64, i * 32 + 32, &white);
  k.Rect(32, 4096 * 32, 64, 4097 * 32, &white);
  k.p.FillPolygon();
  EXPECT_EQ(k.p.segmentCount, 8192);
  EXPECT_EQ(k.At(1, 0).alpha, 255);
  EXPECT_EQ(k.At(1, 4095).alpha, 255);
  EXPECT_EQ(k.At(1, 4096).alpha, 0);
}

TEST(Plotter, HostileCoordinatesStayInside) {
  Canvas k(16, 16);
  FILL_DSCR white = Solid(Colour(255, 255, 255));
  k.p.InitPolygon();
  k.p.AddSegment(INT_MIN, INT_MIN, INT_MAX, INT_MAX, &white, nullptr);
  k.p.AddSegment(INT_MAX, INT_MIN, INT_MIN, INT_MAX, nullptr, &white);
  // The ends are 4000000000 apart in x, more than an int can hold, over a height of just 1 unit,
  // so both the difference and the slope are extreme.
  k.p.AddSegment(-2000000000, 0, 2000000000, 1, &white, &white);
  k.p.FillPolygon();
  SUCCEED();  // the sanitizers watch every access
}

TEST(Plotter, StyleStacks) {
  PLOT_STCK s;
  s.Clear();
  FILL_DSCR a, b, c;
  EXPECT_EQ(s.Pop(0), nullptr);
  s.Push(1, &a);
  s.Push(1, &b);
  s.Push(1, &a);
  // Throw takes out the topmost match only: a, b, a becomes a, b, as the two Pops then show. It
  // returns 0 when the style is not on that stack.
  EXPECT_EQ(s.Throw(1, &a), 1);
  EXPECT_EQ(s.Throw(1, &c), 0);
  EXPECT_EQ(s.Pop(1), &b);
  EXPECT_EQ(s.Pop(1), &a);
  for (int i = 0; i < 10; i++) s.Push(2, &c);
  // A stack holds 8 entries, and pushes beyond that leave the count at 8.
  EXPECT_EQ(s.count[2], 8);
}

// Fills `area` (pixels) through the current clip with an opaque white run.
void Paint(PLTT& p, AREA area) {
  FILL_DSCR white = Solid(Colour(255, 255, 255));
  for (int y = area.top; y < area.bottom; y++) p.FillStripe(int64_t(area.left) << 12, int64_t(area.right) << 12, y, &white, 256);
}

// Builds mask `id` over `area` with coverage `value` everywhere.
void BuildMask(PLTT& p, AREA area, unsigned id, int value) {
  // A failed ASSERT leaves only this helper, not the calling test. The area must not be empty,
  // since SetClipping then returns 0. The mask keeps receiving fills until the next SetClipping
  // call.
  ASSERT_EQ(p.SetClipping(area, 0, id, 0, 0), 1);
  // Coverage travels in the alpha of the fill; the colour channels are left black.
  FILL_DSCR grey = Solid(Colour(0, 0, 0, value));
  for (int y = area.top; y < area.bottom; y++) p.FillStripe(int64_t(area.left) << 12, int64_t(area.right) << 12, y, &grey, 256);
}

TEST(PlotterMasks, OverlappingMasksTakeTheMinimumOnTheIntersection) {
  Canvas k(20, 20);
  BuildMask(k.p, AREA(0, 0, 10, 10), 1, 200);
  BuildMask(k.p, AREA(5, 5, 15, 15), 2, 100);
  for (int x = 0; x < 20; x++) EXPECT_EQ(k.At(x, 7).alpha, 0);  // masks do not touch the canvas
  // Bit id - 1 selects a mask, so 0b11 means masks 1 and 2. Where both apply, the result is
  // min(200, 100) = 100, and outside their shared area nothing passes.
  ASSERT_EQ(k.p.SetClipping(k.p.LaySurface(), 0b11, 0, 0, 0), 1);
  EXPECT_EQ(k.p.clipArea, AREA(5, 5, 10, 10));
  Paint(k.p, k.p.LaySurface());
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 20; x++) {
      int expected = AREA(5, 5, 10, 10).Contains(x, y) ? 100 : 0;
      EXPECT_EQ(k.At(x, y).alpha, expected) << x << "," << y;
    }
  // Back to no mask: the surface is the mask area again.
  ASSERT_EQ(k.p.SetClipping(k.p.LaySurface(), 0, 0, 0, 0), 1);
  EXPECT_EQ(k.p.currentMask, nullptr);
  EXPECT_EQ(k.p.maskArea, k.p.LaySurface());
}

TEST(PlotterMasks, AnOpaqueColourThroughAFullMaskKeepsItsColour) {
  // Through a mask the run is blended, not stored: it must give the same colour.
  for (int background : {0xFFFFFF, 0x000000, 0x808080}) {
    Canvas k(8, 4, background);
    BuildMask(k.p, AREA(0, 0, 8, 4), 1, 255);
    ASSERT_EQ(k.p.SetClipping(k.p.LaySurface(), 1, 0, 0, 0), 1);
    FILL_DSCR blue = Solid(Colour(0x33, 0xCC, 0xFF));
    for (int y = 0; y < 4; y++) k.p.FillStripe(0, (int64_t(8) << 12) - 1, y, &blue, 256);
    // At full coverage the blend moves each channel by the whole difference, so no trace of the
    // background may remain, be it darker or brighter than the blue.
    for (int x = 0; x < 8; x++) EXPECT_EQ(k.At(x, 1).LayValue(), Colour(0x33, 0xCC, 0xFF).LayValue()) << background;
  }
}

TEST(PlotterMasks, MaskOfAnEmptyAreaHidesWhatItClips) {
  Canvas k(8, 8);
  // The area has zero width, so no mask can be filled and the call returns 0. Clipping by id 4
  // afterwards must hide everything, not act as if no mask were chosen.
  EXPECT_EQ(k.p.SetClipping(AREA(3, 3, 3, 9), 0, 4, 0, 0), 0);
  EXPECT_EQ(k.p.SetClipping(k.p.LaySurface(), uint64_t(1) << 3, 0, 0, 0), 0);
  Paint(k.p, k.p.LaySurface());
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) EXPECT_EQ(k.At(x, y).alpha, 0);
}

TEST(PlotterMasks, ComposeRaisesByLaterHigherIds) {
  Canvas k(10, 1);
  BuildMask(k.p, AREA(0, 0, 10, 1), 3, 10);
  BuildMask(k.p, AREA(0, 0, 2, 1), 5, 50);
  BuildMask(k.p, AREA(8, 0, 10, 1), 4, 40);
  BuildMask(k.p, AREA(4, 0, 6, 1), 2, 90);  // after mask 3 but a lower id: left alone
  k.p.ComposeFilter(3);
  PLOT_MASK* m3 = k.p.masks;
  ASSERT_EQ(m3->id, 3u);
  // Mask 3 starts at 10. Mask 5 raises pixels 0 and 1 to 50, mask 4 raises 8 and 9 to 40, and
  // pixels 4 and 5 stay at 10 despite the 90 in mask 2.
  const int expected[10] = {50, 50, 10, 10, 10, 10, 10, 10, 40, 40};
  for (int x = 0; x < 10; x++) EXPECT_EQ(m3->pixels.Row(0)[x], expected[x]) << x;
  // Purging removes the ids from 4 upward, so the bit set built from the remaining list holds only
  // 2 and 3.
  k.p.PurgeFilters(4);
  int left = 0;
  for (PLOT_MASK* m = k.p.masks; m; m = m->next) left |= 1 << m->id;
  EXPECT_EQ(left, (1 << 2) | (1 << 3));
}

TEST(PlotterMasks, BackgroundLock) {
  Canvas k(4, 4);
  EXPECT_EQ(k.p.SetBackground(-1, 0), 1);
  EXPECT_EQ(k.p.background.LayValue(), 0u);
  k.p.SetOpaque(1);
  k.p.ClearCanvas(AREA(0, 0, 2, 2));
  // Clearing with a transparent background takes the opaque flag back, even when only part of the
  // canvas is cleared.
  EXPECT_EQ(k.p.opaque, 0);
  k.p.SetModified(0);
  EXPECT_EQ(k.p.SetBackground(0xFF0000, 1), 1);
  EXPECT_EQ(k.p.IsModified(), 1);
  // The previous call passed 1 and locked the colour, so this one returns 0 and red stays.
  EXPECT_EQ(k.p.SetBackground(0x00FF00, 0), 0);
  EXPECT_EQ(k.p.background.LayValue(), Colour(255, 0, 0).LayValue());
  // The area reaches past the top left corner and is cut to the canvas: pixel (1, 1) turns red and
  // (2, 2) stays clear.
  k.p.ClearCanvas(AREA(-5, -5, 2, 2));
  EXPECT_EQ(k.At(1, 1).LayValue(), Colour(255, 0, 0).LayValue());
  EXPECT_EQ(k.At(2, 2).LayValue(), 0u);
  EXPECT_EQ(k.p.opaque, 1);
}

TEST(PlotterMasks, TransferParcel) {
  Canvas k(8, 8, 0x102030);
  PXMP deep;
  ASSERT_EQ(deep.Configure(4, 4, 24, 0, 0), 1);
  // Only 32-bit parcels are accepted here; one of 24 bits is refused with 0.
  EXPECT_EQ(k.p.TransferParcel(deep, AREA(0, 0, 4, 4), nullptr, 2), 0);
  PXMP parcel;
  ASSERT_EQ(parcel.Configure(4, 4, 32, 0, 0), 1);
  TINT colour = Colour(255, 255, 255, 128);
  // Mode 2 reads the canvas into the parcel and mode 1 writes the parcel back. A colour passed
  // along is mixed with the background: red becomes about 16 + 239 * 128 / 255 = 136.
  ASSERT_EQ(k.p.TransferParcel(parcel, AREA(2, 2, 6, 6), &colour, 2), 1);
  EXPECT_EQ(reinterpret_cast<TINT*>(parcel.Row(0))[0].LayValue(), Colour(0x10, 0x20, 0x30).LayValue());
  EXPECT_NEAR(colour.red, 0x10 + (255 - 0x10) * 128 / 255.0, 1.5);  // toward the background by 127
  reinterpret_cast<TINT*>(parcel.Row(1))[1] = Colour(1, 2, 3);
  ASSERT_EQ(k.p.TransferParcel(parcel, AREA(2, 2, 6, 6), nullptr, 1), 1);
  EXPECT_EQ(k.At(3, 3).LayValue(), Colour(1, 2, 3).LayValue());
  // While a mask is built, writing raises it by the red channel only.
  ASSERT_EQ(k.p.SetClipping(AREA(2, 2, 6, 6), 0, 1, 0, 0), 1);
  TINT c = Colour(9, 9, 9, 77);
  ASSERT_EQ(k.p.TransferParcel(parcel, AREA(2, 2, 6, 6), &c, 2), 1);
  // With a mask under construction, a colour counts only by its alpha, so 77 comes back as an
  // opaque grey of 77.
  EXPECT_EQ(c.LayValue(), Colour(77, 77, 77).LayValue());
  EXPECT_EQ(reinterpret_cast<TINT*>(parcel.Row(1))[1].LayValue(), 0u);
  reinterpret_cast<TINT*>(parcel.Row(1))[1] = Colour(99, 0, 0);
  ASSERT_EQ(k.p.TransferParcel(parcel, AREA(2, 2, 6, 6), nullptr, 1), 1);
  // Mask rows and columns count from the corner of the mask area. With the corner at (2, 2), entry
  // (1, 1) belongs to canvas pixel (3, 3), which must not change.
  EXPECT_EQ(k.p.buildingMask->pixels.Row(1)[1], 99);
  EXPECT_EQ(k.At(3, 3).LayValue(), Colour(1, 2, 3).LayValue());
}

TEST(PlotterMasks, Frames) {
  // Width 0 draws a line one pixel wide at half strength just inside the right side, in column 9.
  // Width 3 straddles that side and covers columns 8 to 10.
  struct Case { int width, alpha; AREA right; } cases[] = {{0, 127, AREA(9, 2, 10, 8)}, {3, 255, AREA(8, 2, 11, 8)}};
  for (auto c : cases) {
    Canvas k(12, 12);
    k.p.DrawFrame(AREA(2, 2, 10, 8), c.width, 0xFFFFFF);
    for (int y = 5; y < 6; y++)  // between the top and bottom bands of either width
      for (int x = 5; x < 12; x++) {
        bool in = c.right.Contains(x, y);
        EXPECT_EQ(k.At(x, y).alpha != 0, in) << c.width << " " << x << "," << y;
        if (in && c.width == 0) {
          EXPECT_EQ(k.At(x, y).alpha, c.alpha);
        }
      }
    if (c.width == 0) {
      EXPECT_EQ(k.At(2, 5).alpha, 127);
      EXPECT_EQ(k.At(5, 7).alpha, 127);
      EXPECT_EQ(k.At(5, 8).alpha, 0);
    }
  }
}

// Blending against the formula written out with plain division, for every
// target value and alpha, over runs that end between vector widths.
TEST(Plotter, BlendingMatchesTheFormula) {
  auto reference = [](TINT d, TINT s, int a) {
    if (!a) return d;
    // Rounds to the nearest by magnitude, then keeps the low byte; the later addition wraps to the
    // right result. For v = -204 and w = 127 this gives -102, kept as 154, and 255 + 154 = 409
    // wraps to 153.
    auto scale = [](int v, int w) { return (v < 0 ? -((127 - v * w) / 255) : (v * w + 127) / 255) & 0xFF; };
    d.red = uint8_t(d.red + scale(int(s.red) - d.red, a));
    d.green = uint8_t(d.green + scale(int(s.green) - d.green, a));
    d.blue = uint8_t(d.blue + scale(int(s.blue) - d.blue, a));
    // The result takes its alpha from the weight a, not from the source's alpha, which is random
    // here so that a mix-up would show.
    d.alpha = uint8_t(a + scale(d.alpha, 255 - a));
    return d;
  };
  uint32_t seed = 12345;
  // Unsigned arithmetic wraps by definition, so the fixed seed gives the same sequence on each run
  // and a failure can be repeated.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, uint8_t(seed >> 16); };
  const int n = 259;
  for (int sample = 0; sample < 6; sample++) {
    TINT source;
    source.alpha = next();
    source.red = sample == 0 ? 0 : sample == 1 ? 255 : next();
    source.green = next();
    source.blue = sample == 1 ? 0 : next();
    for (int a = 0; a <= 255; a++) {
      std::vector<TINT> run(n), single(n), expected(n), original(n);
      for (int x = 0; x < n; x++) {
        // With 259 pixels the byte passes through all 256 values, and red does the same in
        // reverse.
        run[x].alpha = uint8_t(x);
        run[x].red = uint8_t(255 - x);
        run[x].green = uint8_t(x * 7);
        run[x].blue = next();
        single[x] = original[x] = run[x];
        expected[x] = reference(run[x], source, a);
        BlendTint(single[x], source, a);
      }
      // The sample number shortens the run, so lengths 259 down to 254 are tried and the leftover
      // after whole vectors varies.
      BlendRun(run.data(), n - sample, source, a);
      for (int x = 0; x < n; x++) {
        ASSERT_EQ(single[x].LayValue(), expected[x].LayValue()) << "a " << a << " x " << x;
        // Pixels past the run stay as they were.
        TINT want = x < n - sample ? expected[x] : original[x];
        ASSERT_EQ(run[x].LayValue(), want.LayValue()) << "a " << a << " x " << x;
      }
    }
  }
}

}  // namespace
