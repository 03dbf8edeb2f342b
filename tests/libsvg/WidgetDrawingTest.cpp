// Vector drawing for widgets and styles: radio discs, rounded boxes and
// style-sheet gradients.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "VectorFixtures.h"
#include "agg_svg_gradient.h"
#include "libsvg.h"

namespace {

// Style value words: type in the top byte, value below.
uint32_t Word(unsigned type, int value) { return type << 24 | (unsigned(value) & 0xFFFFFF); }

// An opaque ramp from black at 0 to white at 100. The memset supplies the first position, a null
// lookup and zero centres; the tests then set only what they vary.
VGRD Record(uint8_t kind) {
  VGRD r;
  memset(&r, 0, sizeof r);
  r.kind = kind;
  r.angle = 180;
  r.stop_count = 2;
  r.positions[1] = 100;
  // Bytes run A, R, G, B, so the leading 255 makes black opaque.
  uint8_t black[4] = {255, 0, 0, 0}, white[4] = {255, 255, 255, 255};
  memcpy(r.colours[0], black, 4);
  memcpy(r.colours[1], white, 4);
  return r;
}

// Centre of a radial record's gradient in box fractions.
void CentreOf(GLUT* g, double& x, double& y) {
  // The handle is the gradient object itself under another type, so its centre can be read
  // directly.
  auto* grad = reinterpret_cast<agg::svg::gradient*>(g);
  x = grad->cx;
  y = grad->cy;
}

}  // namespace

TEST(WidgetDrawing, RadioIsADiscOfRadius6p5WithARingAndADot) {
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 16, 16));
  // Blue dot, red disc and green ring, so the strongest channel tells which part covers a pixel.
  // The 0 leaves the dot out.
  draw_svg_radio(0, 0, 16, 16, 0x0000FF, 0xFF0000, 0x00FF00, 0, p);
  Argb centre = PixelAt(p, 8, 8);
  EXPECT_EQ(centre.a, 255);
  EXPECT_EQ(centre.r, 255);
  // The ring of width 1 on the radius 6.5: x from 1 to 2 on row 7 and 8.
  Argb ring = PixelAt(p, 1, 8);
  // This pixel's centre (1.5, 8.5) lies about 6.52 from (8, 8), almost on the middle of the ring.
  EXPECT_GT(ring.g, 100);
  EXPECT_LE(PixelAt(p, 0, 8).a, 2);
  EXPECT_EQ(PixelAt(p, 0, 0).a, 0);
  EXPECT_EQ(PixelAt(p, 15, 15).a, 0);
  // Symmetric about (8, 8).
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_NEAR(PixelAt(p, x, y).a, PixelAt(p, 15 - x, y).a, 3) << x << "," << y;

  // Drawn over the first radio without clearing; now the dot is on.
  draw_svg_radio(0, 0, 16, 16, 0x0000FF, 0xFF0000, 0x00FF00, 1, p);
  EXPECT_EQ(PixelAt(p, 8, 8).b, 255);
  EXPECT_EQ(PixelAt(p, 8, 8).r, 0);
  // The dot's radius is 8 / 2.3, about 3.48: pixel centre 4.5 away is outside.
  EXPECT_EQ(PixelAt(p, 12, 7).r, 255);
  // Pixel centre (10.5, 7.5) is about 2.55 from the middle, inside the dot.
  EXPECT_EQ(PixelAt(p, 10, 7).b, 255);
}

TEST(WidgetDrawing, RoundedBoxMatchesSampledPixels) {
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 40, 30));
  draw_svg_squircle(0, 0, 40, 30, 10, 10, 10, 10, 0, 1, 0, 0x3366CC, nullptr, nullptr, 255, AREA(), p);
  EXPECT_EQ(PixelAt(p, 0, 0).a, 0);    // outside the corner arc
  // Pixel centre (1.5, 1.5) is about 12 from the arc's centre (10, 10), beyond the radius 10.
  EXPECT_EQ(PixelAt(p, 1, 1).a, 0);
  EXPECT_EQ(PixelAt(p, 20, 0).a, 255);  // straight edges are full
  EXPECT_EQ(PixelAt(p, 0, 15).a, 255);
  Argb c = PixelAt(p, 20, 15);
  EXPECT_EQ(c.r, 0x33);
  EXPECT_EQ(c.g, 0x66);
  EXPECT_EQ(c.b, 0xCC);
  // On the corner arc, about (10 - 10 / sqrt 2) from the corner: partly covered.
  int partial = PixelAt(p, 2, 3).a;
  // Pixel centre (2.5, 3.5) is about 9.92 from (10, 10), so the edge runs through the pixel.
  EXPECT_GT(partial, 20);
  EXPECT_LT(partial, 235);
  // The same pixel mirrored into the opposite corner: 39 - 2 = 37 and 29 - 3 = 26.
  EXPECT_NEAR(partial, PixelAt(p, 37, 26).a, 3);
}

TEST(WidgetDrawing, CapsuleAndStrokeInsideTheBox) {
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 100, 50));
  draw_svg_squircle(0, 0, 100, 40, 50, 50, 50, 50, 0, 1, 0, 0xFFFFFF, nullptr, nullptr, 255, AREA(), p);
  EXPECT_EQ(PixelAt(p, 50, 0).a, 255);  // radii shrink to 20: a capsule
  // The cap's outermost point is at y = 20, so the pixel beside it is nearly full.
  EXPECT_GT(PixelAt(p, 0, 19).a, 200);
  EXPECT_EQ(PixelAt(p, 1, 1).a, 0);

  PXMP q;
  ASSERT_TRUE(MakeCanvas(q, 100, 50));
  // The stroke of width 4 lies wholly inside the box and covers columns 0 to 3; with the fill off,
  // column 4 stays clear.
  draw_svg_squircle(0, 0, 100, 50, 0, 0, 0, 0, 4, 0, 0, 0xFFFFFF, nullptr, nullptr, 255, AREA(), q);
  EXPECT_EQ(PixelAt(q, 0, 25).a, 255);  // the outer edge touches the box
  EXPECT_EQ(PixelAt(q, 3, 25).a, 255);
  EXPECT_EQ(PixelAt(q, 4, 25).a, 0);
  EXPECT_EQ(PixelAt(q, 99, 25).a, 255);
  EXPECT_EQ(PixelAt(q, 50, 49).a, 255);
}

TEST(WidgetDrawing, ClipAreas) {
  struct Case {
    AREA clip;
    int inside, outside;
  } cases[] = {
      {AREA(), 255, 255},
      {AREA(0, 0, 10, 10), 255, 0},
      {AREA(10, 5, 10, 20), 0, 0},  // neither valid nor empty: nothing
  };
  for (const Case& c : cases) {
    PXMP p;
    ASSERT_TRUE(MakeCanvas(p, 20, 20));
    draw_svg_squircle(0, 0, 20, 20, 0, 0, 0, 0, 0, 1, 0, 0xFF0000, nullptr, nullptr, 255, c.clip, p);
    // The two pixels lie on either side of the clip edge at 10: right and bottom are exclusive,
    // and an empty area means no clipping.
    EXPECT_EQ(PixelAt(p, 9, 9).a, c.inside);
    EXPECT_EQ(PixelAt(p, 10, 10).a, c.outside);
  }
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 20, 20));
  draw_svg_squircle(0, 0, 20, 20, 0, 0, 0, 0, 0, 0, 0, 0xFF0000, nullptr, nullptr, 255, AREA(), p);
  EXPECT_EQ(PixelAt(p, 9, 9).a, 0);  // no stroke, no fill
}

TEST(WidgetDrawing, GradientRecordPaintsTheBoxAndIsKept) {
  VGRD r = Record(1);
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 10, 110));
  // The box is 100 high, so row 60, with its centre at 60.5, is 50.5 percent down the ramp: about
  // 128 of 255.
  draw_svg_squircle(0, 10, 10, 110, 0, 0, 0, 0, 0, 1, 0, 0, &r, nullptr, 255, AREA(), p);
  ASSERT_NE(r.lookup, nullptr);
  EXPECT_LE(PixelAt(p, 5, 10).r, 2);  // downwards from the box's top
  EXPECT_NEAR(PixelAt(p, 5, 60).r, 128, 2);
  EXPECT_GE(PixelAt(p, 5, 109).r, 252);
  EXPECT_EQ(PixelAt(p, 5, 5).a, 0);
  GLUT* kept = r.lookup;
  // Another box and opacity with the same record must reuse the gradient built by the first
  // drawing.
  draw_svg_squircle(0, 0, 10, 10, 0, 0, 0, 0, 0, 1, 0, 0, &r, nullptr, 128, AREA(), p);
  EXPECT_EQ(r.lookup, kept);
  // The gradient kept in the record is freed by the record's owner; null is accepted too.
  delete_svg_gradient(r.lookup);
  delete_svg_gradient(nullptr);
}

TEST(WidgetDrawing, RadialRecordCentres) {
  struct Case {
    uint32_t x, y;
    double fx, fy;
  } cases[] = {
      {Word(12, 2000), Word(12, 8000), 0.2, 0.8},
      {0, 0, 0.5, 0.5},
      {Word(35, 102), Word(35, 23), 0, 1},   // left, bottom
      {Word(35, 159), Word(35, 216), 1, 0},  // right, top
      {Word(4, 30), Word(4, -10), 0.5, -0.25},
  };
  for (const Case& c : cases) {
    VGRD r = Record(2);
    r.centre_x = c.x;
    r.centre_y = c.y;
    // The box is 60 by 40, so type 4 lengths give 30 / 60 = 0.5 and -10 / 40 = -0.25, whose sign
    // must survive the 24-bit value. Type 12 counts in ten-thousandths: 2000 is 0.2. A zero word
    // means the middle.
    GLUT* g = create_svg_gradient(r, 0, 0, 60, 40);
    ASSERT_NE(g, nullptr);
    double x, y;
    CentreOf(g, x, y);
    EXPECT_DOUBLE_EQ(x, c.fx);
    EXPECT_DOUBLE_EQ(y, c.fy);
    delete_svg_gradient(g);
  }
}

TEST(WidgetDrawing, PictureFillRepeatsFromTheBoxCorner) {
  PXMP tile;
  ASSERT_TRUE(MakeCanvas(tile, 2, 1));
  SetPixel(tile, 0, 0, {255, 255, 0, 0});
  SetPixel(tile, 1, 0, {255, 0, 0, 255});
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 10, 4));
  // The tiling starts at the box's left edge, so column 3 is red, 4 blue and 5 red again. Counted
  // from the canvas edge, column 3 would be blue.
  draw_svg_squircle(3, 0, 9, 4, 0, 0, 0, 0, 0, 1, 3, 0, nullptr, &tile, 255, AREA(), p);
  EXPECT_EQ(PixelAt(p, 3, 2).r, 255);
  EXPECT_EQ(PixelAt(p, 4, 2).b, 255);
  EXPECT_EQ(PixelAt(p, 5, 2).r, 255);
  EXPECT_EQ(PixelAt(p, 2, 2).a, 0);
}

TEST(WidgetDrawing, QuadFillStoresCountWords) {
  // The first and last words are guards: a count of 4 means words, not bytes, and must change only
  // indexes 1 to 4.
  uint32_t words[6] = {1, 1, 1, 1, 1, 1};
  QuadFill(words + 1, 0xAABBCCDDu, 4);
  EXPECT_EQ(words[0], 1u);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(words[i], 0xAABBCCDDu);
  EXPECT_EQ(words[5], 1u);
  // A count of 0 writes nothing, and a null target is ignored even with a count.
  QuadFill(words, 7, 0);
  QuadFill(nullptr, 7, 3);
  EXPECT_EQ(words[0], 1u);
}
