// Gradients and patterns: geometry, colour tables, links, tiles.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "VectorFixtures.h"
#include "agg_svg_builder.h"

using agg::rgba8;
using agg::trans_affine;
using agg::svg::builder;
using agg::svg::gradient;
using agg::svg::pattern;

namespace {

// Gradient value at a user-space point, as the span generator computes it
// (without the pixel-centre half step).
int ValueAt(gradient& g, double x, double y) {
  trans_affine m = g.matrix;
  m.invert();
  m.transform(&x, &y);
  return g.calculate(int(std::lround(x * 16)), int(std::lround(y * 16))) / 16;
}

// A figure filled with a paint server over the box.
void PaintedRect(builder& b, uint64_t id, double x1, double y1, double x2, double y2, uint8_t fill_opacity = 255) {
  b.begin_figure();
  b.cur_attr().fill_kind = agg::svg::paint_server;
  b.cur_attr().fill_paint = id;
  b.cur_attr().fill_opacity = fill_opacity;
  b.rectangle(x1, y1, x2, y2);
  b.end_figure();
}

}  // namespace

TEST(Gradients, HorizontalCanvasGradientIgnoresY) {
  builder b;
  gradient* g = b.begin_gradient(1, 0, true, 0, 0, 0, 100, 0, 0, 0, 0, trans_affine(), 200, 50);
  ASSERT_NE(g, nullptr);
  g->add_step(0, rgba8(0, 0, 0, 255));
  g->add_step(1, rgba8(255, 255, 255, 255));
  b.end_gradient();
  PaintedRect(b, 1, 0, 0, 200, 50);
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 200, 50));
  b.render(p, trans_affine());
  EXPECT_LE(PixelAt(p, 0, 0).r, 2);
  for (int y : {0, 25, 49}) {
    EXPECT_EQ(PixelAt(p, 100, y).r, g->colors[255].r);
    EXPECT_EQ(PixelAt(p, 150, y).r, g->colors[255].r);
    EXPECT_EQ(PixelAt(p, 40, y).r, PixelAt(p, 40, 0).r);
  }
  EXPECT_NEAR(PixelAt(p, 50, 10).r, 128, 2);
}

TEST(Gradients, DiagonalGradientTakesTheMeanOfBothAxes) {
  builder b;
  gradient* g = b.begin_gradient(1, 0, true, 0, 0, 0, 100, 100, 0, 0, 0, trans_affine(), 100, 100);
  g->add_step(0, rgba8(0, 0, 0, 255));
  g->add_step(1, rgba8(255, 255, 255, 255));
  g->realize(0, 0, 100, 100);
  EXPECT_EQ(ValueAt(*g, 100, 0), 128);
  EXPECT_EQ(ValueAt(*g, 0, 100), 128);
  EXPECT_EQ(ValueAt(*g, 50, 50), 128);
  EXPECT_EQ(ValueAt(*g, 0, 0), 0);
  // Pixel (100, 0) is sampled at its centre, a little past the value 128.
  PaintedRect(b, 1, 0, 0, 101, 101);
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 101, 101));
  b.render(p, trans_affine());
  EXPECT_NEAR(PixelAt(p, 100, 0).r, 128, 2);
}

TEST(Gradients, TwoStopsAtOneOffsetMakeAHardEdge) {
  gradient g;
  g.add_step(0.5, rgba8(255, 0, 0, 255));
  g.add_step(0.5, rgba8(0, 0, 255, 255));
  g.build_table();
  EXPECT_EQ(g.colors[0].r, 255);
  EXPECT_EQ(g.colors[127].r, 255);
  EXPECT_EQ(g.colors[127].b, 0);
  EXPECT_EQ(g.colors[128].b, 255);
  EXPECT_EQ(g.colors[128].r, 0);
  EXPECT_EQ(g.colors[255].b, 255);
}

TEST(Gradients, FewerThanTwoDistinctStopsPaintADefinedColour) {
  gradient one;
  one.add_step(0.3, rgba8(10, 20, 30, 200));
  one.build_table();
  gradient alike;
  alike.add_step(0.2, rgba8(1, 2, 3, 255));
  alike.add_step(0.7, rgba8(1, 2, 3, 255));
  alike.build_table();
  gradient none;
  none.build_table();
  for (unsigned i : {0u, 100u, 255u}) {
    EXPECT_EQ(one.colors[i].r, 10);
    EXPECT_EQ(one.colors[i].a, 200);
    EXPECT_EQ(alike.colors[i].r, 1);
    EXPECT_EQ(none.colors[i].a, 0);
  }
}

TEST(Gradients, StopsOfOneOffsetMakeAHardEdge) {
  // Of stops at one offset the first ends the ramp before it and the last
  // starts the one after; those between are not seen. Stops come in offset
  // order, those of one offset as given.
  struct Case {
    std::vector<std::pair<double, int>> stops;  // offset, red
    std::vector<std::pair<unsigned, int>> entries;  // table entry, red
  } cases[] = {
      {{{0.5, 10}, {0.5, 20}, {0.5, 30}, {0.5, 40}}, {{0, 10}, {127, 10}, {128, 40}, {255, 40}}},
      {{{0, 10}, {0, 20}, {0, 30}, {1, 230}}, {{0, 10}, {1, 30}, {255, 229}}},
      {{{0, 10}, {1, 200}, {1, 250}}, {{0, 10}, {128, 105}, {254, 199}, {255, 250}}},  // beyond 1: the last
      {{{1, 200}, {0, 10}}, {{0, 10}, {255, 199}}},  // given out of order
      {{{0, 10}, {0.5, 100}, {0.5, 100}, {1, 250}}, {{64, 55}, {128, 100}, {192, 175}}},
  };
  for (const Case& c : cases) {
    gradient g;
    for (const auto& [offset, red] : c.stops) g.add_step(offset, rgba8(red, 0, 0, 255));
    g.build_table();
    for (const auto& [entry, red] : c.entries) EXPECT_NEAR(g.colors[entry].r, red, 1) << entry;
  }
}

TEST(Gradients, AnObliqueVectorIsFollowedExactly) {
  // From (0, 0) to (100, 50): the value is the projection onto the vector,
  // so points across it share a value and its end lies at 256.
  gradient g;
  g.set_projected(true);
  g.set_global(true);
  g.set_dimensions(0, 0, 100, 50, agg::svg::gradient_angle_code(0, 0, 100, 50), 0, 0, 0, 200, 200);
  g.realize(0, 0, 200, 200);
  trans_affine inverse = g.matrix;
  inverse.invert();
  auto value = [&](double x, double y) {
    inverse.transform(&x, &y);
    return g.calculate(int(std::lround(x * 16)), int(std::lround(y * 16))) / 16.0;
  };
  EXPECT_NEAR(value(0, 0), 0, 0.1);
  EXPECT_NEAR(value(100, 50), 256, 0.1);
  EXPECT_NEAR(value(50, 25), 128, 0.1);
  EXPECT_NEAR(value(40, 45), value(50, 25), 0.1);  // (−10, 20) is across the vector
  // The mean of the coordinates, which the style sheets' angles use, would
  // give (100, 0) the value 128; along this vector it lies at 204.8.
  EXPECT_NEAR(value(100, 0), 204.8, 0.1);
}

TEST(Gradients, RadialRadiusByCoverage) {
  struct Case {
    unsigned coverage;
    double radius;
  } cases[] = {{1, 25}, {2, 50}, {0, std::sqrt(50.0 * 50 + 25 * 25)}};
  for (const Case& c : cases) {
    gradient g;
    g.set_shape(1);
    g.set_coverage(c.coverage);
    g.set_dimensions(0, 0, 0, 0, 0, 0.5, 0.5, 0, 100, 50);
    g.realize(0, 0, 100, 50);
    EXPECT_NEAR(g.matrix.sx * 256, c.radius, 1e-9) << c.coverage;
    EXPECT_NEAR(g.matrix.tx, 50, 1e-9);
    EXPECT_NEAR(g.matrix.ty, 25, 1e-9);
  }
}

TEST(Gradients, GlobalRadialWithoutRadiusCoversTheViewport) {
  builder b;
  gradient* g = b.begin_gradient(1, 0, true, 1, 0, 0, 0, 0, 0, 0, 0, trans_affine(), 80, 40);
  EXPECT_EQ(g->cx, 40);
  EXPECT_EQ(g->cy, 20);
  EXPECT_EQ(g->r, 40);
}

TEST(Gradients, BoxUnitsWithoutCoordinatesRunAcrossTheBox) {
  builder b;
  gradient* g = b.begin_gradient(1, 0, false, 0, 0, 0, 0, 0, 0, 0, 0, trans_affine(), 500, 500);
  g->add_step(0, rgba8(0, 0, 0, 255));
  g->add_step(1, rgba8(255, 255, 255, 255));
  g->realize(20, 0, 40, 10);
  EXPECT_EQ(ValueAt(*g, 20, 5), 0);
  EXPECT_EQ(ValueAt(*g, 40, 5), 128);
  EXPECT_EQ(ValueAt(*g, 60, 5), 256);
}

TEST(Gradients, AngleThirtyIsAStretchedTurnedVerticalGradient) {
  gradient g;
  g.set_dimensions(0, 0, 1, 1, 30, 0, 0, 0, 1, 1);
  EXPECT_EQ(g.x_mask, 0u);
  EXPECT_EQ(g.y_mask, 0xFFFFFFFFu);
  double k = 0.5 * std::sin(30 * std::acos(-1.0) / 180);
  EXPECT_NEAR(g.y1, 1 + k, 1e-12);
  EXPECT_NEAR(g.y2, 0 - k, 1e-12);
  EXPECT_NEAR(g.angle, 30 * std::acos(-1.0) / 180, 1e-12);
  g.add_step(0, rgba8(0, 0, 0, 255));
  g.add_step(1, rgba8(255, 255, 255, 255));
  // The box centre keeps the middle value; the turn moves the ends.
  g.realize(0, 0, 100, 100);
  EXPECT_EQ(ValueAt(g, 50, 50), 128);
  double dir = 30 * std::acos(-1.0) / 180;  // towards the top, turned clockwise by 30 degrees
  int up = ValueAt(g, 50 + 40 * std::sin(dir), 50 - 40 * std::cos(dir));
  int down = ValueAt(g, 50 - 40 * std::sin(dir), 50 + 40 * std::cos(dir));
  // The box is stretched to 1.5 times its height: 40 px are 40 * 256 / 150 units.
  EXPECT_NEAR(up, 128 + 40 * 256 / 150.0, 1.5);
  EXPECT_NEAR(down, 128 - 40 * 256 / 150.0, 1.5);
}

TEST(Gradients, SetDimensionsByAngleCode) {
  struct Case {
    int code;
    bool x, y;
    double x1, y1, x2, y2;
  } cases[] = {
      {0, false, true, 0, 1, 1, 0},   {45, true, true, 0, 1, 1, 0},  {90, true, false, 0, 0, 1, 1},
      {135, true, true, 0, 0, 1, 1},  {180, false, true, 0, 0, 1, 1}, {225, true, true, 1, 0, 0, 1},
      {270, true, false, 1, 0, 0, 1}, {315, true, true, 1, 1, 0, 0},  {181, false, true, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    gradient g;
    g.set_dimensions(0, 0, 1, 1, c.code, 0, 0, 0, 1, 1);
    EXPECT_EQ(g.x_mask != 0, c.x) << c.code;
    EXPECT_EQ(g.y_mask != 0, c.y) << c.code;
    EXPECT_EQ(g.x1, c.x1) << c.code;
    EXPECT_EQ(g.y1, c.y1) << c.code;
    EXPECT_EQ(g.x2, c.x2) << c.code;
    EXPECT_EQ(g.y2, c.y2) << c.code;
    EXPECT_EQ(g.angle, 0) << c.code;
  }
}

TEST(Gradients, FillOpacityHalvesTableAlpha) {
  builder b;
  gradient* g = b.begin_gradient(1, 0, true, 0, 0, 0, 10, 0, 0, 0, 0, trans_affine(), 10, 10);
  g->add_step(0, rgba8(200, 0, 0, 255));
  g->add_step(1, rgba8(200, 0, 0, 255));
  PaintedRect(b, 1, 0, 0, 10, 10, 128);
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 10, 10));
  b.render(p, trans_affine());
  EXPECT_EQ(PixelAt(p, 5, 5).a, 128);
  EXPECT_NEAR(PixelAt(p, 5, 5).r, 200, 1);
}

TEST(Gradients, LinkLeadsToTheLinkedGradientAndLoopsEnd) {
  builder b;
  gradient* first = b.begin_gradient(1, 2, true, 0, 0, 0, 1, 0, 0, 0, 0, trans_affine(), 1, 1);
  gradient* second = b.begin_gradient(2, 0, true, 0, 0, 0, 1, 0, 0, 0, 0, trans_affine(), 1, 1);
  b.begin_gradient(3, 4, true, 0, 0, 0, 1, 0, 0, 0, 0, trans_affine(), 1, 1);
  b.begin_gradient(4, 3, true, 0, 0, 0, 1, 0, 0, 0, 0, trans_affine(), 1, 1);
  b.begin_gradient(5, 5, true, 0, 0, 0, 1, 0, 0, 0, 0, trans_affine(), 1, 1);
  b.end_gradient();
  EXPECT_NE(first, second);
  EXPECT_EQ(b.find_gradient(1), second);
  EXPECT_EQ(b.find_gradient(3), nullptr);
  EXPECT_NE(b.find_gradient(5), nullptr);
  EXPECT_EQ(b.find_gradient(9), nullptr);
  // A figure painted by the loop draws nothing and ends.
  PaintedRect(b, 3, 0, 0, 5, 5);
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 5, 5));
  b.render(p, trans_affine());
  EXPECT_EQ(PixelAt(p, 2, 2).a, 0);
}

TEST(Patterns, TileFromFiguresRepeats) {
  builder b;
  b.begin_pattern(7, 0, true, 3, 2, 0, 0, 4, 4, trans_affine(), 100, 100);
  b.begin_figure();
  b.cur_attr().hidden = 1;
  b.cur_attr().fill_kind = agg::svg::paint_color;
  b.cur_attr().fill_color = rgba8(255, 0, 0, 255);
  b.rectangle(0, 0, 2, 4);
  b.end_figure();
  b.end_pattern();
  PaintedRect(b, 7, 0, 0, 16, 8);
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 16, 8));
  b.render(p, trans_affine());
  for (int x = 0; x < 16; ++x) EXPECT_EQ(PixelAt(p, x, 3).a, (x % 4) < 2 ? 255 : 0) << x;
}

// Tiles in user space start at the tile's own origin, not at the box of the
// figure they fill; contents are laid out from that origin; a tile in box
// units starts at its fraction of the box.
TEST(Patterns, TilesStartAtTheirOrigin) {
  struct Case {
    unsigned units;
    double left, top, width, height;  // tile
    double x1, x2;                    // filled figure, rows 0 to 20
    trans_affine figure;
    int marked[2], empty[2];          // device columns on row 1
  } cases[] = {
      {2, 0, 0, 10, 10, 3, 30, trans_affine(), {12, 21}, {6, 17}},
      {2, 4, 0, 10, 10, 3, 30, trans_affine(), {5, 15}, {9, 19}},
      {2, 0, 0, 10, 10, 3, 30, agg::trans_affine_translation(7, 0), {19, 28}, {14, 25}},
      {1, 0.5, 0, 0.25, 1, 10, 50, trans_affine(), {21, 31}, {26, 36}},
  };
  for (const Case& c : cases) {
    builder b;
    b.begin_pattern(9, 0, true, 3, c.units, c.left, c.top, c.width, c.height, trans_affine(), 100, 100);
    b.begin_figure();
    b.cur_attr().hidden = 1;
    b.cur_attr().fill_kind = agg::svg::paint_color;
    b.rectangle(0, 0, 5, 20);  // the left half of a 10-wide tile
    b.end_figure();
    b.end_pattern();
    b.begin_figure();
    b.cur_attr().transform = c.figure;
    b.cur_attr().fill_kind = agg::svg::paint_server;
    b.cur_attr().fill_paint = 9;
    b.rectangle(c.x1, 0, c.x2, 20);
    b.end_figure();
    PXMP p;
    ASSERT_TRUE(MakeCanvas(p, 60, 20));
    b.render(p, trans_affine());
    for (int x : c.marked) EXPECT_EQ(PixelAt(p, x, 1).a, 255) << c.left << " " << x;
    for (int x : c.empty) EXPECT_EQ(PixelAt(p, x, 1).a, 0) << c.left << " " << x;
  }
}

TEST(Patterns, LinkedPatternDrawsTheSecondsFiguresWithItsOwnSettings) {
  builder b;
  pattern* first = b.begin_pattern(1, 2, true, 3, 2, 0, 0, 2, 2, trans_affine(), 10, 10);
  b.end_pattern();
  b.begin_pattern(2, 0, true, 3, 2, 0, 0, 4, 4, trans_affine(), 10, 10);
  b.begin_figure();
  b.cur_attr().hidden = 1;
  b.cur_attr().fill_kind = agg::svg::paint_color;
  b.rectangle(0, 0, 1, 1);
  b.end_figure();
  b.end_pattern();
  EXPECT_EQ(b.find_pattern(1), first);
  PaintedRect(b, 1, 0, 0, 4, 4);
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 4, 4));
  b.render(p, trans_affine());
  // Tiles of 2 (the first's), not of 4 (the second's).
  EXPECT_EQ(PixelAt(p, 0, 0).a, 255);
  EXPECT_EQ(PixelAt(p, 1, 0).a, 0);
  EXPECT_EQ(PixelAt(p, 2, 2).a, 255);
}

TEST(Patterns, SameBoxDrawsTheTileOnce) {
  builder b;
  pattern* pat = b.begin_pattern(1, 0, true, 3, 2, 0, 0, 2, 2, trans_affine(), 10, 10);
  b.begin_figure();
  b.cur_attr().hidden = 1;
  b.cur_attr().fill_kind = agg::svg::paint_color;
  b.rectangle(0, 0, 2, 2);
  b.end_figure();
  b.end_pattern();
  PaintedRect(b, 1, 0, 0, 4, 4);
  PaintedRect(b, 1, 0, 0, 4, 4);
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 4, 4));
  b.render(p, trans_affine());
  ASSERT_TRUE(pat->tile.IsValid());
  // A mark in the tile survives a second rendering with the same box.
  SetPixel(pat->tile, 0, 0, {255, 0, 255, 0});
  b.render(p, trans_affine());
  EXPECT_EQ(PixelAt(pat->tile, 0, 0).g, 255);
  EXPECT_EQ(PixelAt(p, 2, 2).g, 255);
}

TEST(Patterns, PatternsFillingTheirOwnFiguresEnd) {
  // Box units make the inner tile another size than the one being drawn.
  for (unsigned units : {1u, 2u}) {
    builder b;
    b.begin_pattern(1, 0, true, 3, units, 0, 0, units == 1 ? 0.5 : 4, units == 1 ? 0.5 : 4, trans_affine(), 10, 10);
    PaintedRect(b, 1, 0, 0, 3, 3);
    PaintedRect(b, 2, 0, 0, 2, 2);
    b.end_pattern();
    b.begin_pattern(2, 0, true, 3, units, 0, 0, 3, 3, trans_affine(), 10, 10);
    PaintedRect(b, 1, 0, 0, 3, 3);
    b.end_pattern();
    for (unsigned i = 0; i < b.figure_count(); ++i) b.figure_at(i).hidden = 1;
    PaintedRect(b, 1, 0, 0, 8, 8);
    PaintedRect(b, 2, 0, 0, 7, 7);
    PaintedRect(b, 1, 0, 0, 1, 1);  // a tile smaller than the inner ones
    PXMP p;
    ASSERT_TRUE(MakeCanvas(p, 8, 8));
    b.render(p, trans_affine());
    b.render(p, trans_affine());
  }
}

// A tile past the size limits is refused before anything is allocated; a
// mirrored one is drawn at the size of its sides and mirrored as it is laid.
TEST(Patterns, OversizedTilesAreRefusedMirroredOnesDrawn) {
  builder b;
  pattern* pat = b.begin_pattern(1, 0, true, 3, 2, 0, 0, 4, 4, trans_affine(), 10, 10);
  b.end_pattern();
  EXPECT_EQ(pat->realize(0, 0, 1, 1, trans_affine(1e6, 0, 0, 1e6, 0, 0)), nullptr);
  EXPECT_FALSE(pat->tile.IsValid());
  PXMP* mirrored = pat->realize(0, 0, 1, 1, trans_affine(-1, 0, 0, 1, 0, 0));
  ASSERT_NE(mirrored, nullptr);
  EXPECT_EQ(mirrored->LayWidth(), 4);
  EXPECT_EQ(mirrored->LayHeight(), 4);
  EXPECT_DOUBLE_EQ(pat->tile_matrix.sx, -1);
  EXPECT_NE(pat->realize(0, 0, 1, 1, trans_affine()), nullptr);
}

TEST(Patterns, ClippedAxisOutsideTheImage) {
  // 24-bit images read opaque black outside, 32-bit images nothing.
  for (int depth : {24, 32}) {
    PXMP image;
    ASSERT_TRUE(image.Configure(2, 2, depth, depth == 32 ? -1 : 0, depth == 32 ? 0x80000000u : 0));
    image.Fill(200);
    builder b;
    pattern* pat = b.begin_pattern(1, 0, true, 0, 0, 0, 0, 0, 0, trans_affine(), 6, 6);
    pat->set_image(&image);
    b.end_pattern();
    PaintedRect(b, 1, 0, 0, 6, 6);
    PXMP p;
    ASSERT_TRUE(MakeCanvas(p, 6, 6));
    b.render(p, trans_affine());
    Argb in = PixelAt(p, 1, 1), out = PixelAt(p, 4, 4);
    EXPECT_EQ(in.r, 200) << depth;
    EXPECT_EQ(in.a, depth == 32 ? 200 : 255) << depth;
    EXPECT_EQ(out.a, depth == 32 ? 0 : 255) << depth;
    EXPECT_EQ(out.r, 0) << depth;
  }
}
