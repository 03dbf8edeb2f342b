// The scene builder: figures, attribute stack and path commands.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "VectorFixtures.h"
#include "agg_svg_builder.h"

using agg::svg::builder;
using agg::svg::frame_attributes;

namespace {

// One entry of the path storage: the point, and the command that uses it.
struct Vertex {
  double x, y;
  unsigned cmd;
};

// Reads from the given index to the end of the storage, not to the end of one figure, so it suits
// a builder that holds a single shape.
std::vector<Vertex> FigureVertices(builder& b, unsigned first) {
  std::vector<Vertex> out;
  agg::path_storage& s = b.storage();
  for (unsigned i = first; i < s.total_vertices(); ++i) {
    Vertex v;
    v.cmd = s.vertex(i, &v.x, &v.y);
    out.push_back(v);
  }
  return out;
}

}  // namespace

TEST(SceneBuilder, RectangleFrameIsTwoCornersNotASize) {
  builder b;
  b.begin_figure();
  b.rectangle(10, 10, 30, 20);
  b.end_figure();
  ASSERT_EQ(b.figure_count(), 1u);
  const frame_attributes& f = b.figure_at(0);
  // The corners (10, 10) and (30, 20) give a width of 30 - 10 = 20 and a height of 20 - 10 = 10.
  EXPECT_EQ(f.frame_x, 10);
  EXPECT_EQ(f.frame_y, 10);
  EXPECT_EQ(f.frame_width, 20);
  EXPECT_EQ(f.frame_height, 10);
}

TEST(SceneBuilder, TwoVertexFigureIsNotFilledButStroked) {
  builder b;
  b.begin_figure();
  b.cur_attr().fill_kind = agg::svg::paint_color;
  b.cur_attr().fill_color = agg::rgba8(255, 0, 0, 255);
  b.cur_attr().stroke_kind = agg::svg::paint_color;
  b.cur_attr().stroke_color = agg::rgba8(0, 0, 255, 255);
  b.cur_attr().stroke_width = 4;
  b.move_to(2, 10);
  b.line_to(28, 10);
  b.end_figure();
  ASSERT_EQ(b.figure_count(), 1u);
  // Two vertices enclose no area, so end_figure drops the fill although it was asked for; the
  // stroke stays.
  EXPECT_EQ(b.figure_at(0).fill_kind, agg::svg::paint_none);
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 30, 20));
  b.render(p, agg::trans_affine());
  // The stroke of width 4 about y = 10 covers y from 8 to 12, so this pixel is fully inside it and
  // any red would come from the fill.
  Argb c = PixelAt(p, 15, 10);
  EXPECT_EQ(c.a, 255);
  EXPECT_EQ(c.b, 255);
  EXPECT_EQ(c.r, 0);
}

TEST(SceneBuilder, SeparateSegmentsFilledOnlyWithExplicitFill) {
  for (unsigned kind : {unsigned(agg::svg::paint_default), unsigned(agg::svg::paint_color)}) {
    builder b;
    b.begin_figure();
    b.cur_attr().fill_kind = uint8_t(kind);
    for (int i = 0; i < 10; ++i) {
      // Each pass starts a new subpath, (0, 0) to (2, 5), then (3, 0) to (5, 5) and so on. The
      // figure has 20 vertices, yet no subpath encloses an area.
      b.move_to(i * 3, 0);
      b.line_to(i * 3 + 2, 5);
    }
    b.end_figure();
    ASSERT_EQ(b.figure_count(), 1u);
    // A default fill is recorded as 0, while a colour set explicitly survives.
    EXPECT_EQ(b.figure_at(0).fill_kind, kind == agg::svg::paint_default ? 0u : kind);
  }
}

TEST(SceneBuilder, FigureWithoutVerticesIsNotRecordedAndAttributesPop) {
  builder b;
  b.begin_figure();
  b.cur_attr().stroke_width = 9;
  // The pop must happen even when no figure is recorded, or the width 9 would leak into whatever
  // comes next.
  b.end_figure();
  EXPECT_EQ(b.figure_count(), 0u);
  EXPECT_EQ(b.cur_attr().stroke_width, 1.0);
}

TEST(SceneBuilder, RelativeLineAfterCloseStartsAtSubpathStart) {
  builder b;
  b.begin_figure();
  b.move_to(5, 5);
  b.line_to(50, 5);
  b.line_to(50, 40);
  b.close_subpath();
  // Closing moves the current point back to (5, 5), so the line ends at (5 + 10, 5 + 0). Counting
  // from the last drawn corner would give (60, 40).
  b.line_to(10, 0, true);
  double x, y;
  b.storage().last_vertex(&x, &y);
  EXPECT_EQ(x, 15);
  EXPECT_EQ(y, 5);
  b.end_figure();
}

TEST(SceneBuilder, CommandsNeedingACurrentPointOnEmptyStorage) {
  builder b;
  // With no current point there is no other coordinate to keep, so neither command adds a vertex.
  b.hline_to(10);
  b.vline_to(10);
  EXPECT_EQ(b.storage().total_vertices(), 0u);
  b.line_to(3, 4, true);  // taken as absolute
  double x, y;
  b.storage().last_vertex(&x, &y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
  // From (3, 4) the relative step gives (5, 4); the absolute vertical line then keeps x and gives
  // (5, 6).
  b.hline_to(2, true);
  b.vline_to(6);
  b.storage().last_vertex(&x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
}

TEST(SceneBuilder, ArcWithZeroRadiiIsALineAndArcToItselfAddsNothing) {
  builder b;
  b.move_to(0, 0);
  // An ellipse without radii cannot be drawn, so the end point is joined by a straight line: one
  // move and one line make two vertices.
  b.arc_to(0, 0, 0, false, true, 10, 10);
  unsigned n = b.storage().total_vertices();
  double x, y;
  b.storage().last_vertex(&x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 10);
  EXPECT_EQ(n, 2u);
  // The end is already the current point, so not even a vertex of zero length is added.
  b.arc_to(5, 5, 0, false, true, 10, 10);
  EXPECT_EQ(b.storage().total_vertices(), n);
}

TEST(SceneBuilder, PopOnEmptyStackKeepsAttributes) {
  builder b;
  b.cur_attr().stroke_width = 7;
  // Nothing was pushed, so there is no saved set to go back to and the 7 must stay.
  b.pop_attr();
  EXPECT_EQ(b.cur_attr().stroke_width, 7);
}

TEST(SceneBuilder, PushMakesOpacitiesInherited) {
  builder b;
  b.cur_attr().opacity = 100;
  b.cur_attr().fill_opacity = 50;
  b.cur_attr().stroke_opacity = 20;
  // The new level takes the three current opacities as its inherited ones; the level below, seen
  // through prev_attr, keeps 255 and comes back with the pop.
  b.push_attr();
  EXPECT_EQ(b.cur_attr().inherited_opacity, 100);
  EXPECT_EQ(b.cur_attr().inherited_fill_opacity, 50);
  EXPECT_EQ(b.cur_attr().inherited_stroke_opacity, 20);
  EXPECT_EQ(b.prev_attr().inherited_opacity, 255);
  b.pop_attr();
  EXPECT_EQ(b.cur_attr().inherited_opacity, 255);
}

TEST(SceneBuilder, ComputedBoxIncludesCubicControlPoints) {
  builder b;
  b.begin_figure();
  b.move_to(0, 0);
  b.curve4(10, -30, 20, 40, 30, 0);
  b.end_figure();
  const frame_attributes& f = b.figure_at(0);
  // The control points span y from -30 to 40, hence the height 70. The curve itself stays well
  // inside that, so the box is an outer bound, not a tight fit.
  EXPECT_EQ(f.frame_y, -30);
  EXPECT_EQ(f.frame_height, 70);
  EXPECT_EQ(f.frame_width, 30);
}

TEST(SceneBuilder, EllipsoidDirectionsAndRotation) {
  const double pi = std::acos(-1.0);
  builder plain, turned, back;
  plain.ellipsoid(50, 50, 20, 10, 0, 0, pi / 2, false);
  // A rotation that is not zero but moves points at most 20 away by no more than 2e-8, so the
  // turned arc must agree with the plain one within 1e-6.
  turned.ellipsoid(50, 50, 20, 10, 1e-9, 0, pi / 2, false);
  back.ellipsoid(50, 50, 20, 10, 0, 0, pi / 2, true);
  std::vector<Vertex> a = FigureVertices(plain, 0), t = FigureVertices(turned, 0), c = FigureVertices(back, 0);
  ASSERT_EQ(a.size(), t.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i].x, t[i].x, 1e-6);
    EXPECT_NEAR(a[i].y, t[i].y, 1e-6);
  }
  // A quarter through increasing angles: every point lies right of and below the centre.
  EXPECT_EQ(a.front().cmd, unsigned(agg::path_cmd_move_to));
  for (const Vertex& v : a) {
    EXPECT_GE(v.x, 50 - 1e-9);
    EXPECT_GE(v.y, 50 - 1e-9);
  }
  // The end angle pi / 2 lies straight below the centre, at 50 + 10 = 60, since y grows downwards.
  EXPECT_NEAR(a.back().x, 50, 1e-9);
  EXPECT_NEAR(a.back().y, 60, 1e-9);
  // The other way round: three quarters, passing left of the centre.
  double least = 1e9;
  for (const Vertex& v : c) least = std::min(least, v.x);
  // The long way passes angle pi, where x is 50 - 20 = 30.
  EXPECT_NEAR(least, 30, 0.5);
  EXPECT_GT(c.size(), a.size());
}

TEST(SceneBuilder, EllipsoidWithHugeAnglesEnds) {
  builder b;
  // Near 1e20 neighbouring doubles are 16384 apart, so adding 2 pi changes nothing and a loop
  // wrapping the angle turn by turn would never end.
  b.ellipsoid(0, 0, 10, 10, 0, 0, -1e20, false);
  b.ellipsoid(0, 0, 10, 10, 0.5, 1e18, 0, true);
  EXPECT_GT(b.storage().total_vertices(), 0u);
  // The upper bound shows that the huge sweep is not walked turn after turn.
  EXPECT_LT(b.storage().total_vertices(), 1000u);
}

TEST(SceneBuilder, SquircleRadiiShrinkToFit) {
  builder b;
  b.begin_figure();
  // Radii of 50 just fit the width of 100, but two of them would need 100 of the 40 units of
  // height. They must shrink, and the frame must stay that of the box.
  b.squircle(0, 0, 100, 40, 50, 50);
  b.end_figure();
  const frame_attributes& f = b.figure_at(0);
  EXPECT_NEAR(f.frame_width, 100, 1e-6);
  EXPECT_NEAR(f.frame_height, 40, 1e-6);
}

TEST(SceneBuilder, ShiftFiguresMovesABlock) {
  builder b;
  for (int i = 0; i < 6; ++i) {
    b.begin_figure();
    // The font size serves as a label that shows where each figure ends up; a rectangle doesn't
    // use it.
    b.cur_attr().font_size = i;
    b.rectangle(0, 0, 1, 1);
    b.end_figure();
  }
  auto order = [&b]() {
    std::vector<int> v;
    for (unsigned i = 0; i < b.figure_count(); ++i) v.push_back(b.figure_at(i).font_size);
    return v;
  };
  // Arguments are the block's first index, its new index and its length: 4 and 5 move to index 1
  // and the rest close up behind them.
  b.shift_figures(4, 1, 2);
  EXPECT_EQ(order(), (std::vector<int>{0, 4, 5, 1, 2, 3}));
  // The target index counts in the finished order: the block 4, 5 ends up starting at index 3,
  // after 1 and 2 have moved down.
  b.shift_figures(1, 3, 2);
  EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 4, 5, 3}));
  b.shift_figures(5, 3, 1);
  EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  b.shift_figures(5, 0, 3);  // out of range: unchanged
  EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}
