// Figure rendering: opacity, composition, strokes and dashes, clip masks,
// shadows and effects.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "VectorFixtures.h"
#include "agg_pixfmt_rgba.h"
#include "agg_svg_builder.h"
#include "agg_svg_composition.h"
#include "agg_svg_render.h"

using agg::rgba8;
using agg::trans_affine;
using agg::trans_affine_scaling;
using agg::trans_affine_translation;
using agg::svg::builder;
using agg::svg::clipper;

// Builds small figures with a builder, renders them onto pixmaps a few dozen pixels wide at most,
// and compares pixels, rows or whole canvases with values worked out by hand or made by the
// library's own rasterizer and blender. FillRect appends a finished figure, so opacity,
// composition, clips and shadow are set afterwards through figure_at, while strokes, dashes and
// pictures go into cur_attr between begin_figure and end_figure. Both must be in place before
// render reads them. The picture test at the end shares file-level variables with its callbacks.
TEST(FigureRender, OpacityArithmetic) {
  EXPECT_EQ(agg::svg::combine_opacity(255, 255), 255u);
  EXPECT_EQ(agg::svg::combine_opacity(128, 255), 128u);
  EXPECT_EQ(agg::svg::combine_opacity(0, 255), 1u);
  EXPECT_EQ(agg::svg::combine_opacity(255, 0), 1u);
}

TEST(FigureRender, FigureOpacityReachesThePixels) {
  builder b;
  FillRect(b, 0, 0, 4, 4, rgba8(0, 255, 0, 255));
  b.figure_at(0).opacity = 128;
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 4, 4));
  b.render(p, trans_affine());
  EXPECT_EQ(PixelAt(p, 1, 1).a, 128);
  p.Clear();
  // Combining with 255 lifts so small a value by one at a time: (1 * 255 + 383) >> 8 is 2, and (2
  // * 255 + 383) >> 8 is 3. The canvas was cleared first, so none of the earlier 128 is left in
  // the sum.
  b.render(p, trans_affine(), 0);  // opacity 0 still leaves a trace: 1, then 2, then 3
  EXPECT_EQ(PixelAt(p, 1, 1).a, 3);
}

TEST(FigureRender, AllCompositionNamesMapToTheLibrarysOperators) {
  struct Case {
    const char* name;
    unsigned stored;
    int op;
  } cases[] = {
      {"source-over", 3, agg::comp_op_src_over},      {"source-in", 5, agg::comp_op_src_in},
      {"source-out", 7, agg::comp_op_src_out},        {"source-atop", 9, agg::comp_op_src_atop},
      {"destination-over", 4, agg::comp_op_dst_over}, {"destination-in", 6, agg::comp_op_dst_in},
      {"destination-out", 8, agg::comp_op_dst_out},   {"destination-atop", 10, agg::comp_op_dst_atop},
      {"lighter", 12, agg::comp_op_plus},             {"copy", 1, agg::comp_op_src},
      {"xor", 11, agg::comp_op_xor},                  {"multiply", 14, agg::comp_op_multiply},
      {"screen", 15, agg::comp_op_screen},            {"overlay", 16, agg::comp_op_overlay},
      {"darken", 17, agg::comp_op_darken},            {"lighten", 18, agg::comp_op_lighten},
      {"color-dodge", 19, agg::comp_op_color_dodge},  {"color-burn", 20, agg::comp_op_color_burn},
      {"hard-light", 21, agg::comp_op_hard_light},    {"soft-light", 22, agg::comp_op_soft_light},
      {"difference", 23, agg::comp_op_difference},    {"exclusion", 24, agg::comp_op_exclusion},
  };
  // Ties the table to the library's count of modes, so a mode added there does not compile here
  // until it has a row of its own.
  static_assert(sizeof(cases) / sizeof(cases[0]) == agg::svg::composition_mode_count);
  // Checks the whole round trip: name to stored number, stored number to operator, and stored
  // number back to the same name.
  for (const Case& c : cases) {
    EXPECT_EQ(agg::svg::find_composition(c.name), int(c.stored)) << c.name;
    EXPECT_EQ(agg::svg::composition_operator(c.stored), c.op) << c.name;
    EXPECT_STREQ(agg::svg::composition_name(c.stored), c.name);
  }
  // Names are matched by case. The stored numbers have a gap at 2 and end at 24, and numbers
  // without a mode give -1 rather than some default operator.
  EXPECT_EQ(agg::svg::find_composition("Copy"), -1);
  EXPECT_EQ(agg::svg::composition_operator(2), -1);
  EXPECT_EQ(agg::svg::composition_operator(25), -1);
}

TEST(FigureRender, DestinationOutPunchesAndCopyReplaces) {
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 10, 10));
  builder b;
  FillRect(b, 0, 0, 10, 10, rgba8(255, 0, 0, 255));
  FillRect(b, 2, 2, 5, 5, rgba8(0, 0, 255, 255));
  // Figures are numbered in the order they were added, so 1 is the blue square just appended and 0
  // the red ground.
  b.figure_at(1).composition = unsigned(agg::svg::find_composition("destination-out"));
  FillRect(b, 6, 6, 9, 9, rgba8(0, 0, 255, 100));
  b.figure_at(2).composition = unsigned(agg::svg::find_composition("copy"));
  b.render(p, trans_affine());
  // An opaque source under destination-out removes all of what lies beneath. Pixel (0, 0) is
  // outside both later squares and must keep the red, so the operators act within their figure's
  // area.
  EXPECT_EQ(PixelAt(p, 3, 3).a, 0);
  Argb kept = PixelAt(p, 0, 0);
  EXPECT_EQ(kept.a, 255);
  EXPECT_EQ(kept.r, 255);
  Argb copied = PixelAt(p, 7, 7);
  EXPECT_EQ(copied.a, 101);  // (100 * 255 + 383) >> 8
  // Blending over the red would have left some of it and an alpha of 255; copy drops the old pixel
  // altogether.
  EXPECT_EQ(copied.r, 0);
}

namespace {

// Alpha along row y of a stroked horizontal line from x = 0 to x = 40.
std::string DashRow(int dashes_a, int dashes_b, int offset, int count = 2) {
  builder b;
  b.begin_figure();
  b.cur_attr().stroke_kind = agg::svg::paint_color;
  // A width of 2 about y = 5 covers rows 4 and 5 in full, so row 5, read below, has no
  // half-covered pixels across the line.
  b.cur_attr().stroke_width = 2;
  b.cur_attr().dashes[0] = dashes_a;
  b.cur_attr().dashes[1] = dashes_b;
  // With a count of 1 the second length is stored but is not part of the list.
  b.cur_attr().dash_count = unsigned(count);
  b.cur_attr().dash_offset = offset;
  b.move_to(0, 5);
  b.line_to(40, 5);
  b.end_figure();
  PXMP p;
  // ASSERT_TRUE cannot stand in a function that returns a value, so a failed canvas shows up as an
  // empty row instead of one of 40 characters.
  if (!MakeCanvas(p, 40, 10)) return "";
  b.render(p, trans_affine());
  std::string row;
  for (int x = 0; x < 40; ++x) row += PixelAt(p, x, 5).a > 128 ? '#' : '.';
  return row;
}

}  // namespace

TEST(FigureRender, DashOffsetShortensTheFirstDash) {
  EXPECT_EQ(DashRow(5, 3, 2), "###...#####...#####...#####...#####...##");
  EXPECT_EQ(DashRow(5, 3, 0), "#####...#####...#####...#####...#####...");
  // A negative offset wraps by the period: -3 + 8 = 5, which is where the gap begins.
  EXPECT_EQ(DashRow(5, 3, -3), DashRow(5, 3, 5));
}

TEST(FigureRender, DegenerateDashListsDrawSolidAndEnd) {
  std::string solid(40, '#');
  // The lengths add up to 0, -2 and 0 in these three cases. A dash walk over such a list would
  // never advance along the line, so it has to be drawn undashed.
  EXPECT_EQ(DashRow(0, 0, 0), solid);
  EXPECT_EQ(DashRow(-4, 2, 0), solid);
  EXPECT_EQ(DashRow(5, -5, 0), solid);
  // The period is 5 + 3 = 8 and divides 2000000000 evenly, so this row equals the one with offset
  // 0.
  EXPECT_EQ(DashRow(5, 3, 2000000000), DashRow(5, 3, 2000000000 % 8));
  // An odd list repeats: [4] is 4 on, 4 off.
  EXPECT_EQ(DashRow(4, 2, 0, 1), "####....####....####....####....####....");
}

TEST(FigureRender, StrokedFillGrowsThroughTheContour) {
  // With a stroke (drawn transparent) the fill outline is widened by 1.0.
  auto coverage = [](bool stroked) {
    builder b;
    b.begin_figure();
    b.cur_attr().fill_kind = agg::svg::paint_color;
    b.cur_attr().fill_color = rgba8(255, 0, 0, 255);
    if (stroked) {
      b.cur_attr().stroke_kind = agg::svg::paint_color;
      // The stroke itself leaves no colour, so whatever alpha is found outside the rectangle comes
      // from the widened fill.
      b.cur_attr().stroke_color = rgba8(0, 0, 0, 0);
    }
    b.rectangle(5, 5, 15, 15);
    b.end_figure();
    PXMP p;
    MakeCanvas(p, 20, 20);
    b.render(p, trans_affine());
    // Column 4 lies just left of the edge at x = 5: the plain fill misses it, and an outline moved
    // out by 1.0 reaches it.
    return PixelAt(p, 4, 10).a;
  };
  EXPECT_EQ(coverage(false), 0);
  EXPECT_GT(coverage(true), 0);
}

TEST(FigureRender, TwoClipsIntersect) {
  builder b;
  for (uint64_t id : {11u, 12u}) {
    // The kind is set before begin_clipper because the clipper is opened with the current
    // attributes.
    b.cur_attr().clip_kind = agg::svg::clip_path;
    b.begin_clipper(id, true, 0, 0, 0, 0, 0, 20, 20);
    FillRect(b, 0, 0, 20, 20, rgba8(0, 0, 0, 128));
    // The rectangle defines the clip and is not to be painted. It was appended last, hence the
    // index figure_count() - 1.
    b.figure_at(b.figure_count() - 1).hidden = 1;
    b.end_clipper();
  }
  // Clip paths count coverage only: make both masks 128 by alpha masks.
  b.cur_attr().clip_kind = agg::svg::clip_alpha;
  b.begin_clipper(21, true, 0, 0, 0, 0, 0, 20, 20);
  FillRect(b, 0, 0, 20, 20, rgba8(0, 0, 0, 128));
  b.figure_at(b.figure_count() - 1).hidden = 1;
  b.end_clipper();
  b.begin_clipper(22, true, 0, 0, 0, 0, 0, 20, 20);
  FillRect(b, 0, 0, 20, 20, rgba8(0, 0, 0, 128));
  b.figure_at(b.figure_count() - 1).hidden = 1;
  b.end_clipper();
  b.cur_attr().clip_kind = agg::svg::clip_path;

  FillRect(b, 0, 0, 10, 10, rgba8(255, 255, 255, 255));
  agg::svg::frame_attributes& f = b.figure_at(b.figure_count() - 1);
  f.clip_ids[0] = 21;
  f.clip_ids[1] = 22;
  f.clip_ids[2] = 99;  // no such clip: ignored
  f.clip_count = 3;
  FillRect(b, 10, 10, 20, 20, rgba8(255, 255, 255, 255));
  agg::svg::frame_attributes& g = b.figure_at(b.figure_count() - 1);
  g.clip_ids[0] = 11;
  g.clip_count = 1;
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 20, 20));
  b.render(p, trans_affine());
  // Two masks of 128 multiply: 255 * 128 / 255 * 128 / 255 is about 64. Using just one of them
  // would leave 128.
  EXPECT_EQ(PixelAt(p, 5, 5).a, 64);
  // Clip 11 was drawn with alpha 128 too, but as a clip path it counts as fully covered, so the
  // white square keeps 255.
  EXPECT_EQ(PixelAt(p, 15, 15).a, 255);
  EXPECT_EQ(PixelAt(p, 5, 15).a, 0);  // hidden definitions are not drawn
}

TEST(FigureRender, LuminanceMaskRegion) {
  struct Case {
    rgba8 own;
    int kept;
  // The mask element's own fill colour does not dim its region: only the
  // content's luminance counts.
  } cases[] = {{rgba8(255, 255, 255, 255), 255}, {rgba8(0, 0, 0, 255), 255}};
  for (const Case& c : cases) {
    builder b;
    b.cur_attr().clip_kind = agg::svg::clip_luminance;
    b.cur_attr().fill_color = c.own;
    // The region is given as fractions of the box: 0.5 of 100 wide and 1 of 100 high, so columns 0
    // to 49 of all 100 rows.
    clipper* m = b.begin_clipper(5, true, 1, 0, 0, 0.5, 1, 100, 100);
    FillRect(b, 0, 0, 100, 100, rgba8(255, 255, 255, 255));
    b.figure_at(0).hidden = 1;
    b.end_clipper();
    ASSERT_EQ(b.realize_clipper(5, 0, 0, 100, 100, trans_affine(), 100, 100), m);
    // The content fills the whole box, so the cut between columns 49 and 50 can come from the
    // region alone. The last row shows that the height is not cut.
    EXPECT_EQ(m->mask.Row(10)[49], c.kept);
    EXPECT_EQ(m->mask.Row(10)[50], 0);
    EXPECT_EQ(m->mask.Row(99)[0], c.kept);
  }
}

TEST(FigureRender, ShadowLeavesAHalfAlphaSilhouette) {
  builder b;
  FillRect(b, 2, 2, 8, 8, rgba8(255, 0, 0, 255));
  agg::svg::frame_attributes& f = b.figure_at(0);
  f.shadow_dx = 4;
  f.shadow_dy = 4;
  f.shadow_color = rgba8(0, 0, 255, 128);
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 16, 16));
  b.render(p, trans_affine());
  // The square from 2 to 8 casts its shadow from 6 to 12. Pixel (10, 10) is in the shadow alone,
  // (7, 7) in both, and (13, 13) beyond both.
  Argb shade = PixelAt(p, 10, 10);
  EXPECT_NEAR(shade.a, 128, 1);
  EXPECT_EQ(shade.b, 255);
  Argb over = PixelAt(p, 7, 7);  // the figure lies over its shadow
  EXPECT_EQ(over.a, 255);
  EXPECT_EQ(over.r, 255);
  EXPECT_EQ(PixelAt(p, 13, 13).a, 0);
}

TEST(FigureRender, BackgroundAndEffectsOfTheWholePicture) {
  builder b;
  b.set_background(rgba8(10, 20, 30, 255));
  b.effects().grayscale = 100;
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 4, 4));
  // There are no figures: the background alone must be painted, and the effect applied after it,
  // for (10, 20, 30) to end with three equal channels.
  b.render(p, trans_affine());
  Argb c = PixelAt(p, 1, 1);
  EXPECT_EQ(c.a, 255);
  EXPECT_EQ(c.r, c.g);
  EXPECT_EQ(c.g, c.b);
  PXMP empty;
  builder::apply_effects(b.effects(), empty);  // an invalid pixmap is left alone
  EXPECT_FALSE(empty.IsValid());
}

TEST(FigureRender, CoordinatesFarOutsideTheTarget) {
  builder b;
  b.begin_figure();
  b.cur_attr().stroke_kind = agg::svg::paint_color;
  // These values do not fit a 32-bit integer, so they must be clipped before they become
  // fixed-point coordinates. The clipped diagonal still has to pass through (4, 4).
  b.move_to(-1e12, -1e12);
  b.line_to(1e12, 1e12);
  b.line_to(3, 1e15);
  b.end_figure();
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 8, 8));
  b.render(p, trans_affine());
  EXPECT_GT(PixelAt(p, 4, 4).a, 0);
}

// Level rectangles are filled row by row: every pixel must be what the
// rasterizer makes of the same outline given with a fifth, closing vertex
// (which it draws the usual way), over a translucent background.
TEST(FigureRender, LevelRectanglesMatchTheRasterizer) {
  struct Rect {
    double x1, y1, x2, y2;
  };
  std::vector<Rect> rects = {
      {2, 3, 10, 12},        {2.25, 3.5, 10.75, 12.125}, {10.75, 12.125, 2.25, 3.5},  // whole, fractional, reversed
      {5.2, 5.1, 5.7, 9.9},  {5.2, 5.1, 9.9, 5.4},       {5.5, 5, 5.5, 9},            // in one column, one row, empty
      {-3.3, -2.6, 7.1, 4.4}, {30.6, 20.2, 45.5, 33.3},  {-1e7, -1e7, 1e7, 1e7},      // past the edges, huge
      {-9, 2, -1, 8},        {41, 2, 50, 8},             {0, 0, 40, 30},              // outside, the whole target
  };
  // A fixed seed gives the same rectangles on each run of a given library, so a reported failure
  // can be repeated.
  std::mt19937 rng(60);
  // The range goes 6 beyond the 40 x 30 target on every side, and corners come in any order, so
  // many rectangles are clipped or reversed.
  std::uniform_real_distribution<double> x(-6, 46), y(-6, 36);
  for (int i = 0; i < 200; ++i) rects.push_back({x(rng), y(rng), x(rng), y(rng)});
  const trans_affine transforms[] = {
      trans_affine(),
      trans_affine_scaling(1.5, 0.75) * trans_affine_translation(0.3, -0.7),
      trans_affine_scaling(-1, 1) * trans_affine_translation(40, 0),  // mirrored: sides run the other way
      trans_affine_scaling(1, -1) * trans_affine_translation(0, 30),
  };
  // Opaque, translucent and nearly invisible: alpha 1 brings out differences in rounding.
  const rgba8 colours[] = {rgba8(200, 40, 90, 255), rgba8(20, 180, 250, 100), rgba8(255, 255, 255, 1)};
  auto draw = [&](const Rect& r, const trans_affine& m, rgba8 colour, bool closing, PXMP& p) {
    builder b;
    b.begin_figure();
    b.cur_attr().fill_kind = agg::svg::paint_color;
    b.cur_attr().fill_color = colour;
    if (closing) {
      b.move_to(r.x1, r.y1);
      b.line_to(r.x2, r.y1);
      b.line_to(r.x2, r.y2);
      b.line_to(r.x1, r.y2);
      b.line_to(r.x1, r.y1);
    } else {
      b.rectangle(r.x1, r.y1, r.x2, r.y2);
    }
    b.end_figure();
    ASSERT_TRUE(MakeCanvas(p, 40, 30));
    // The first component is the alpha, so opacity changes from pixel to pixel too. It wraps at
    // 256: at (39, 29) it is 360 - 256 = 104.
    for (int j = 0; j < 30; ++j)
      for (int i = 0; i < 40; ++i) SetPixel(p, i, j, {(i * 7 + j * 3) % 256, i * 6, j * 8, 90});
    b.render(p, m);
  };
  // Counts all differing rows, though just the first four are reported, which keeps a broken fill
  // from flooding the log.
  int differing = 0;
  for (const Rect& r : rects)
    for (const trans_affine& m : transforms)
      for (rgba8 colour : colours) {
        PXMP fast, reference;
        draw(r, m, colour, false, fast);
        draw(r, m, colour, true, reference);
        for (int j = 0; j < 30; ++j)
          if (std::memcmp(fast.Row(j), reference.Row(j), 40 * 4) != 0 && ++differing < 5)
            ADD_FAILURE() << "row " << j << " of (" << r.x1 << ", " << r.y1 << ", " << r.x2 << ", " << r.y2
                          << ") alpha " << int(colour.a);
      }
  EXPECT_EQ(differing, 0);
}

TEST(FigureRender, PlainBlenderMatchesTheLibrarys) {
  typedef agg::blender_rgba_plain<rgba8, agg::order_argb> library;
  typedef agg::svg::blender_argb_plain ours;
  // Tries all 65536 pairs, including alpha 0 and values greater than their alpha.
  for (unsigned a = 0; a < 256; ++a)
    for (unsigned v = 0; v < 256; ++v) ASSERT_EQ(ours::demultiply(v, a), rgba8::demultiply(agg::int8u(v), agg::int8u(a)));
  std::mt19937 rng(7);
  auto byte = [&rng]() {
    // The 44 results from 256 to 299 become 255 when odd and 0 when even, so each of these two has
    // a chance of 23 in 300.
    unsigned r = rng() % 300;
    return agg::int8u(r < 256 ? r : (r & 1 ? 255 : 0));  // edge values more often
  };
  for (int i = 0; i < 300000; ++i) {
    agg::int8u p[4] = {byte(), byte(), byte(), byte()}, q[4];
    // Both blenders work in place, so each needs its own copy of the same destination pixel.
    std::memcpy(q, p, 4);
    unsigned cr = byte(), cg = byte(), cb = byte(), alpha = byte(), cover = byte();
    library::blend_pix(p, agg::int8u(cr), agg::int8u(cg), agg::int8u(cb), agg::int8u(alpha), agg::int8u(cover));
    ours::blend_pix(q, cr, cg, cb, alpha, agg::int8u(cover));
    ASSERT_EQ(std::memcmp(p, q, 4), 0) << i;
  }
}

namespace {

// The callbacks have no parameter for test data, so the picture and the recorded size are kept
// here.
PXMP* test_picture = nullptr;
int placed_w = 0, placed_h = 0;

int PlanTestPicture(DCMT*, int& w, int& h) {
  w = test_picture->LayWidth();
  h = test_picture->LayHeight();
  return 1;
}
// Keeps the size asked for, which the test compares with the fitted size.
void PlaceTestPicture(DCMT*, int w, int h) {
  placed_w = w;
  placed_h = h;
}
PXMP* TestPicture(DCMT*) { return test_picture; }

}  // namespace

TEST(FigureRender, PicturesArePastedAtTheFiguresPlace) {
  PXMP picture;
  ASSERT_TRUE(MakeCanvas(picture, 4, 2));
  picture.Fill(255);
  test_picture = &picture;
  agg::svg::picture_source source = {PlanTestPicture, PlaceTestPicture, TestPicture};
  // The source and the picture are locals of this test, so the global setting is taken back below
  // once rendering is done.
  agg::svg::set_picture_source(&source);
  // Meet: 2:1 inside 8 x 8, at the box's top left, then centred (the default): 2 lower.
  PXMP p[2];
  for (int i = 0; i < 2; ++i) {
    builder b;
    b.begin_figure();
    b.cur_attr().fill_kind = agg::svg::paint_none;
    b.cur_attr().image = reinterpret_cast<DCMT*>(&picture);  // any handle: the source knows it
    b.cur_attr().image_fit = 1;
    // The second pass leaves the alignment at its default, which centres the picture.
    if (i == 0) b.cur_attr().image_align = 0;
    b.rectangle(0, 0, 8, 8);
    b.end_figure();
    ASSERT_TRUE(MakeCanvas(p[i], 20, 20));
    b.render(p[i], agg::trans_affine_translation(5, 6));
  }
  agg::svg::set_picture_source(nullptr);
  EXPECT_EQ(placed_w, 8);
  EXPECT_EQ(placed_h, 4);
  for (int i = 0; i < 2; ++i) {
    // The 4 x 2 picture grows to 8 x 4 and is moved by (5, 6), so it covers columns 5 to 12 and
    // rows 6 to 9. Centring shares the 4 spare rows, 2 above, giving rows 8 to 11. The checks take
    // two opposite corners and the pixels just past the edges.
    int top = 6 + 2 * i;
    EXPECT_EQ(PixelAt(p[i], 5, top).a, 255) << i;
    EXPECT_EQ(PixelAt(p[i], 12, top + 3).a, 255) << i;
    EXPECT_EQ(PixelAt(p[i], 13, top).a, 0) << i;
    EXPECT_EQ(PixelAt(p[i], 5, top + 4).a, 0) << i;
    EXPECT_EQ(PixelAt(p[i], 5, top - 1).a, 0) << i;
    EXPECT_EQ(PixelAt(p[i], 4, top).a, 0) << i;
  }
}
