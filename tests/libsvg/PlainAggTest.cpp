// Figures the scene builder paints checked against Anti-Grain Geometry's own
// renderer: the same path drawn with plain AGG calls (rasterizer, scanline,
// solid renderer, its curve, dash and stroke converters) on the same ground.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <agg_conv_curve.h>
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_ellipse.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>

#include "VectorFixtures.h"

using agg::rgba8;

namespace {

// Worst compares exactly this area, so both the pixmap and the plain buffer are made at this size.
constexpr int Width = 120, Height = 100;
// Opaque, and laid under both pictures, so uncovered pixels agree and a translucent colour blends
// with the same ground.
const rgba8 Ground(250, 248, 240, 255);

// The scene builder's picture of one figure.
void Builder(PXMP& p, const std::function<void(agg::svg::builder&)>& figure) {
  // ASSERT_TRUE needs a function returning void, hence the pixmap handed back through a reference.
  ASSERT_TRUE(MakeCanvas(p, Width, Height));
  agg::svg::builder b;
  b.set_background(Ground);
  b.begin_figure();
  // Runs between begin and end, so the attributes the callback sets belong to this figure alone.
  figure(b);
  b.end_figure();
  b.render(p, agg::trans_affine());
}

// Plain AGG's picture of one figure, in the pixmap's byte order (A, R, G, B).
struct PLAIN {
  // The next three members each point at the one before, so the declaration order matters, and a
  // copied PLAIN would still draw into the first one's bytes. A row is 120 * 4 = 480 bytes.
  std::vector<agg::int8u> bytes = std::vector<agg::int8u>(size_t(Width) * Height * 4);
  agg::rendering_buffer buffer{bytes.data(), Width, Height, Width * 4};
  agg::pixfmt_argb32 pixels{buffer};
  agg::renderer_base<agg::pixfmt_argb32> base{pixels};
  agg::rasterizer_scanline_aa<> raster;
  agg::scanline_u8 line;

  PLAIN() { base.clear(Ground); }
  template <class Source>
  void Fill(Source& source, rgba8 colour, bool evenOdd = false) {
    // Drops the cells of an earlier fill, which would otherwise be painted again.
    raster.reset();
    raster.filling_rule(evenOdd ? agg::fill_even_odd : agg::fill_non_zero);
    // Pulls the vertices through the whole converter chain, so curves, dashes and strokes are
    // worked out here.
    raster.add_path(source);
    agg::render_scanlines_aa_solid(raster, line, base, colour);
  }
  Argb At(int x, int y) const {
    // Pixel (2, 1) starts at byte (120 + 2) * 4 = 488.
    const agg::int8u* q = &bytes[(size_t(y) * Width + x) * 4];
    return {q[0], q[1], q[2], q[3]};
  }
};

// The largest channel difference between the two pictures.
int Worst(const PXMP& p, const PLAIN& plain, std::string& where) {
  int worst = 0;
  for (int y = 0; y < Height; y++)
    for (int x = 0; x < Width; x++) {
      Argb a = PixelAt(p, x, y), b = plain.At(x, y);
      int d = std::max({std::abs(a.a - b.a), std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      // Strictly greater, so the first of several equally bad pixels is reported; where stays
      // empty if the pictures are equal.
      if (d > worst) {
        worst = d;
        where = std::to_string(x) + ", " + std::to_string(y);
      }
    }
  return worst;
}

}  // namespace

TEST(PlainAgg, HalfTransparentEvenOddStar) {
  const rgba8 colour(120, 60, 200, 160);
  // The order of the points makes the edges cross. The middle is wound twice, so even-odd leaves
  // it open where non-zero would fill it.
  const double star[5][2] = {{60, 5}, {85, 90}, {15, 35}, {105, 35}, {35, 90}};
  PXMP p;
  Builder(p, [&](agg::svg::builder& b) {
    b.cur_attr().fill_kind = agg::svg::paint_color;
    b.cur_attr().fill_color = colour;
    b.cur_attr().even_odd = 1;
    b.move_to(star[0][0], star[0][1]);
    for (int i = 1; i < 5; i++) b.line_to(star[i][0], star[i][1]);
    b.close_subpath();
  });
  PLAIN plain;
  agg::path_storage path;
  path.move_to(star[0][0], star[0][1]);
  for (int i = 1; i < 5; i++) path.line_to(star[i][0], star[i][1]);
  path.close_polygon();
  plain.Fill(path, colour, true);
  std::string where;
  EXPECT_LE(Worst(p, plain, where), 1) << "at " << where;
}

TEST(PlainAgg, OpaqueEllipse) {
  const rgba8 colour(30, 140, 90, 255);
  PXMP p;
  Builder(p, [&](agg::svg::builder& b) {
    b.cur_attr().fill_kind = agg::svg::paint_color;
    b.cur_attr().fill_color = colour;
    b.ellipse(60, 50, 45, 30);
  });
  PLAIN plain;
  // Centre and radii, as in the builder's call: x from 15 to 105 and y from 20 to 80.
  agg::ellipse e(60, 50, 45, 30);
  plain.Fill(e, colour);
  std::string where;
  EXPECT_LE(Worst(p, plain, where), 1) << "at " << where;
}

TEST(PlainAgg, DashedRoundCappedCurve) {
  const rgba8 colour(0, 90, 60, 255);
  PXMP p;
  Builder(p, [&](agg::svg::builder& b) {
    // Without a fill, only the dashes are compared.
    b.cur_attr().fill_kind = agg::svg::paint_none;
    b.cur_attr().stroke_kind = agg::svg::paint_color;
    b.cur_attr().stroke_color = colour;
    b.cur_attr().stroke_width = 3;
    b.cur_attr().line_cap = 2;  // round
    b.cur_attr().dashes[0] = 9;
    b.cur_attr().dashes[1] = 5;
    b.cur_attr().dash_count = 2;
    b.cur_attr().dash_offset = 3;
    b.move_to(10, 90);
    b.curve4(30, 10, 80, 110, 110, 30);
  });
  PLAIN plain;
  agg::path_storage path;
  path.move_to(10, 90);
  path.curve4(30, 10, 80, 110, 110, 30);
  // Flattening comes first because dashes are measured along straight segments, and the stroke
  // comes last so that each dash gets its own outline and caps.
  agg::conv_curve<agg::path_storage> curve(path);
  curve.angle_tolerance(0.2);  // the painter's setting for strokes wider than a pixel
  agg::conv_dash<agg::conv_curve<agg::path_storage>> dash(curve);
  dash.add_dash(9, 5);
  // Starts 3 units into the pattern: the first dash is 6 long, then come gaps of 5 and dashes of
  // 9. Round caps add 1.5 at both ends, so a gap shows as about 2.
  dash.dash_start(3);
  agg::conv_stroke<decltype(dash)> stroke(dash);
  stroke.width(3);
  stroke.line_cap(agg::round_cap);
  // The path has no corners, but the flattened curve bends at its points, so the join settings
  // still shape the outline.
  stroke.line_join(agg::miter_join);
  stroke.miter_limit(4);
  stroke.inner_join(agg::inner_round);
  plain.Fill(stroke, colour);
  std::string where;
  EXPECT_LE(Worst(p, plain, where), 1) << "at " << where;
}
