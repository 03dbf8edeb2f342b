// The canvas painter: its settings by number, the current path, clips and
// the one saved state, rendering at the canvas's scale, the bounded drawing
// of an animating script, and scenes compared with cairo's pictures of the
// same operations (cairo's C API drawing the same list into an ARGB32 image).
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../libsvg/VectorFixtures.h"
#include "svg/CanvasPainter.h"

namespace {

// Drives the SVGP painter through its free functions and checks the settings it reads back, the
// figures its builder holds and the pixels it renders. The fixture registers owner callbacks
// before each test, and painters are made over a FakeCanvas passed as an opaque owner pointer.
// Small helpers carry settings in and out through VRNT. The scene test runs one list of operations
// twice through the abstract Canvas interface, onto the painter and onto cairo, and compares the
// two images within a tolerance.
constexpr double Pi = 3.14159265358979323846;

// A canvas element of a given size standing for the painter's owner.
struct FakeCanvas {
  int width, height;
};
// The owner is a FakeCanvas that Make cast to PCTR, and this casts it back. An owner pointer of
// another kind, made while these callbacks are registered, would be misread here.
bool CanvasSizeOf(PCTR* owner, int& w, int& h) {
  auto* c = reinterpret_cast<FakeCanvas*>(owner);
  w = c->width;
  h = c->height;
  return true;
}
// The Text test measures and draws although its owner reports no page; the font finder comes from
// the fixture.
PAGE* NoPage(PCTR*) { return nullptr; }
const SVGP_OWNER TestOwner = {NoPage, CanvasSizeOf};

// Painters come from create_svg_painter, so they must go back through delete_svg_painter and not
// plain delete. Held by unique_ptr, they are released even when an ASSERT leaves the test early.
struct PainterDeleter {
  void operator()(SVGP* p) const { delete_svg_painter(p); }
};
using Painter = std::unique_ptr<SVGP, PainterDeleter>;

// The registrations outlast a single painter, so TearDown clears them for whatever test runs next.
// The painters are locals of the test bodies and are gone by then.
class CanvasPainterTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterSvgPainterOwner(&TestOwner);
    agg::svg::set_font_finder(TestFontFinder);
  }
  void TearDown() override {
    RegisterSvgPainterOwner(nullptr);
    agg::svg::set_font_finder(nullptr);
  }
  // Declare the canvas before its painter, as the tests do: locals are destroyed in reverse order,
  // so the owner pointer stays valid until the painter is deleted.
  Painter Make(FakeCanvas* canvas) { return Painter(create_svg_painter(reinterpret_cast<PCTR*>(canvas))); }
};

std::u16string ReadText(SVGP* p, unsigned id) {
  VRNT v;
  EXPECT_EQ(read_svg_setting(p, id, v), 1) << id;
  TEXT<char16_t>* t = v;
  return t && t->data ? std::u16string(t->data, size_t(t->count)) : std::u16string(u"<none>");
}

double ReadNumber(SVGP* p, unsigned id) {
  VRNT v;
  EXPECT_EQ(read_svg_setting(p, id, v), 1) << id;
  return double(v);
}

// The result 1 does not show that the value was taken. An unknown composite mode or a negative
// line width also passes this check and leaves the old value, so the tests read the setting back
// afterwards.
void WriteText(SVGP* p, unsigned id, const char16_t* text) {
  TEXT<char16_t> t(text);
  VRNT v;
  v = t;
  EXPECT_EQ(write_svg_setting(p, id, v, 0), 1) << id;
}

void WriteNumber(SVGP* p, unsigned id, double n) {
  VRNT v;
  v = n;
  EXPECT_EQ(write_svg_setting(p, id, v, 0), 1) << id;
}

// The variant carries the address of the pool, which the read fills. The result is handed on
// instead of checked here, because for arrays it is the number of values, such as 6 for a
// transform, and 0 for an empty list.
std::vector<double> ReadArray(SVGP* p, unsigned id, int* result = nullptr) {
  POOL<double> pool;
  VRNT v;
  v = &pool;
  int r = read_svg_setting(p, id, v);
  if (result) *result = r;
  // A pool that received nothing may have null data; the range is then empty.
  return std::vector<double>(pool.data, pool.data + (pool.data ? pool.count : 0));
}

// The pool has to live until the write returns, since the variant holds its address. As with the
// other writers, 1 is expected even for a list that the painter ignores, such as a transform of
// five numbers.
void WriteArray(SVGP* p, unsigned id, std::vector<double> values, unsigned flags = 0) {
  POOL<double> pool;
  pool.Load(values.data(), long(values.size()));
  VRNT v;
  v = &pool;
  EXPECT_EQ(write_svg_setting(p, id, v, flags), 1);
}

// Each unit is cut to one byte, so the result is meaningful for ASCII texts alone, which is what
// the tests compare.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// ---- settings

TEST_F(CanvasPainterTest, NewPainterDefaultsAndTheirTexts) {
  FakeCanvas canvas{300, 150};
  Painter p = Make(&canvas);
  ASSERT_TRUE(p);
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_FILL_STYLE)), "#000000");
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_STROKE_STYLE)), "#000000");
  EXPECT_EQ(ReadNumber(p.get(), SVGP_LINE_WIDTH), 1);
  EXPECT_EQ(ReadNumber(p.get(), SVGP_MITER_LIMIT), 4);
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_LINE_JOIN)), "miter");
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_LINE_CAP)), "butt");
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_TEXT_ALIGN)), "left");
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_FONT_KERNING)), "auto");
  EXPECT_EQ(ReadNumber(p.get(), SVGP_GLOBAL_ALPHA), 1);
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_SHADOW_COLOR)), "rgba(0,0,0,0.000000)");
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_COMPOSITE_OPERATION)), "");
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_FILTER)), "");
  // With no font written, the parts before and after the size are empty but their separating
  // spaces remain.
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_FONT)), " 16px ");
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_FONT_STRETCH)), "");
  int r = 0;
  EXPECT_EQ(ReadArray(p.get(), SVGP_TRANSFORM, &r), (std::vector<double>{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(r, 6);
  VRNT v;
  // 22 names no setting: both directions answer 0 and do not fail in another way. A null painter
  // gives the same answer.
  EXPECT_EQ(read_svg_setting(p.get(), 22, v), 0);
  EXPECT_EQ(write_svg_setting(p.get(), 22, v, 0), 0);
  EXPECT_EQ(read_svg_setting(nullptr, 0, v), 0);
  EXPECT_EQ(write_svg_setting(nullptr, 0, v, 0), 0);
}

TEST_F(CanvasPainterTest, WritingSettings) {
  FakeCanvas canvas{300, 150};
  Painter p = Make(&canvas);
  WriteText(p.get(), SVGP_FILL_STYLE, u"#f00");
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_FILL_STYLE)), "#ff0000");
  WriteText(p.get(), SVGP_FILL_STYLE, u"rgba(255,0,0,0.5)");
  // The alpha is held in eight bits and cut, not rounded: 0.5 * 255 = 127.5 becomes 127, and 127 /
  // 255 prints as 0.498039.
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_FILL_STYLE)), "rgba(255,0,0,0.498039)");
  WriteText(p.get(), SVGP_STROKE_STYLE, u"none");
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_STROKE_STYLE)), "transparent");
  // A paint identifier with the gradient and pattern flags.
  VRNT id;
  id = long(0x1234);
  EXPECT_EQ(write_svg_setting(p.get(), SVGP_FILL_STYLE, id, SVGP_WRITE_PATTERN), 1);
  VRNT back;
  read_svg_setting(p.get(), SVGP_FILL_STYLE, back);
  EXPECT_EQ(long(back), 0x1234);
  // The flag passed with the write decides the kind of paint. No pattern 0x1234 has been made, so
  // the write stores an identifier without needing its server to exist.
  EXPECT_EQ(p->builder.cur_attr().fill_kind, agg::svg::paint_pattern);

  WriteNumber(p.get(), SVGP_LINE_WIDTH, 3.5);
  WriteNumber(p.get(), SVGP_LINE_WIDTH, -1);
  // A negative width is ignored, not clamped, so the 3.5 before it stays. The miter limit below
  // keeps its default of 4 in the same way.
  EXPECT_EQ(ReadNumber(p.get(), SVGP_LINE_WIDTH), 3.5);
  WriteNumber(p.get(), SVGP_MITER_LIMIT, -2);
  EXPECT_EQ(ReadNumber(p.get(), SVGP_MITER_LIMIT), 4);
  WriteNumber(p.get(), SVGP_GLOBAL_ALPHA, 0.5);
  // Unlike the alpha of a colour text, the global alpha is rounded: 127.5 becomes 128, and reading
  // it back gives 128 / 255 and not 0.5.
  EXPECT_EQ(p->builder.cur_attr().opacity, 128);
  EXPECT_DOUBLE_EQ(ReadNumber(p.get(), SVGP_GLOBAL_ALPHA), 128 / 255.0);
  WriteNumber(p.get(), SVGP_GLOBAL_ALPHA, 1.5);
  // 1.5 lies outside the range and is refused; clamping it to 1 would have given 255 here.
  EXPECT_EQ(p->builder.cur_attr().opacity, 128);

  WriteText(p.get(), SVGP_COMPOSITE_OPERATION, u"multiply");
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_COMPOSITE_OPERATION)), "multiply");
  WriteText(p.get(), SVGP_COMPOSITE_OPERATION, u"no-such-mode");
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_COMPOSITE_OPERATION)), "multiply");

  WriteText(p.get(), SVGP_TEXT_ALIGN, u"end");
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_TEXT_ALIGN)), "right");
  WriteText(p.get(), SVGP_TEXT_ALIGN, u"START");
  // Names are matched with their case, so START changes nothing. "end" was stored as "right"
  // above, which shows that the text read back need not be the one written.
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_TEXT_ALIGN)), "right");
  WriteText(p.get(), SVGP_LINE_JOIN, u"round");
  WriteText(p.get(), SVGP_LINE_CAP, u"square");
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_LINE_JOIN)), "round");
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_LINE_CAP)), "square");
  WriteText(p.get(), SVGP_FONT_KERNING, u"none");
  WriteText(p.get(), SVGP_FONT_KERNING, u"NORMAL");
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_FONT_KERNING)), "none");

  WriteText(p.get(), SVGP_FONT, u"italic bold 12px 'Times New Roman'");
  EXPECT_EQ(p->builder.cur_attr().font_size, 12);
  // The font reads back in the painter's own order and with its defaults spelled out, not as the
  // text that was written.
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_FONT)), "normal bold italic 12px 'Times New Roman'");
  WriteText(p.get(), SVGP_FONT_STRETCH, u"condensed");
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_FONT_STRETCH)), "condensed");

  // Spacing is kept within 1000 pixels; the shadow blur is never negative.
  WriteNumber(p.get(), SVGP_WORD_SPACING, 1e12);
  // Too large a spacing is clamped to the limit, where too large an alpha was refused.
  EXPECT_EQ(ReadNumber(p.get(), SVGP_WORD_SPACING), 1000);
  WriteNumber(p.get(), SVGP_LETTER_SPACING, -2.7);
  // The fraction is cut toward zero: -2.7 gives -2, where rounding down would give -3. The dash
  // offset below is cut likewise, from 2.9 to 2.
  EXPECT_EQ(ReadNumber(p.get(), SVGP_LETTER_SPACING), -2);
  WriteNumber(p.get(), SVGP_SHADOW_BLUR, -5);
  EXPECT_EQ(ReadNumber(p.get(), SVGP_SHADOW_BLUR), 0);
  WriteNumber(p.get(), SVGP_LINE_DASH_OFFSET, 2.9);
  EXPECT_EQ(ReadNumber(p.get(), SVGP_LINE_DASH_OFFSET), 2);

  WriteText(p.get(), SVGP_FILTER, u"brightness(120%) blur(3px)");
  // Each filter function is written back with a space after it, so the text ends in one.
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_FILTER)), "brightness(120%) blur(3px) ");
  WriteText(p.get(), SVGP_FILTER, u"none");
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_FILTER)), "");
}

// The cases show that at most eight whole numbers are stored. Three numbers are doubled to six, as
// an odd dash list repeats, but five stay five, since ten would exceed eight, and nine are cut to
// eight. Fractions are rounded, 2.5 to 3 and 0.4 to 0, and a negative number is kept.
TEST_F(CanvasPainterTest, DashLists) {
  FakeCanvas canvas{300, 150};
  Painter p = Make(&canvas);
  const struct {
    std::vector<double> written, stored;
  } cases[] = {
      {{5}, {5, 5}},
      {{1, 2, 3}, {1, 2, 3, 1, 2, 3}},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {{2.5}, {3, 3}},
      {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
      {{0.4, 0.4}, {0, 0}},
      {{-3, 4}, {-3, 4}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    WriteArray(p.get(), SVGP_LINE_DASH, c.written);
    int r = -1;
    EXPECT_EQ(ReadArray(p.get(), SVGP_LINE_DASH, &r), c.stored);
    // The read answers with the count, so the empty list gives 0, the same answer as an unknown
    // setting.
    EXPECT_EQ(r, int(c.stored.size()));
  }
  // A list with a value that is not a number changes nothing.
  WriteArray(p.get(), SVGP_LINE_DASH, {4, 6});
  WriteArray(p.get(), SVGP_LINE_DASH, {1, NAN});
  EXPECT_EQ(ReadArray(p.get(), SVGP_LINE_DASH), (std::vector<double>{4, 6}));
}

TEST_F(CanvasPainterTest, TransformsApplyBeforeTheCurrentOne) {
  FakeCanvas canvas{100, 100};
  Painter p = Make(&canvas);
  WriteArray(p.get(), SVGP_TRANSFORM, {2, 0, 0, 2, 10, 20});
  EXPECT_EQ(ReadArray(p.get(), SVGP_TRANSFORM), (std::vector<double>{2, 0, 0, 2, 10, 20}));
  WriteArray(p.get(), SVGP_TRANSFORM, {1, 0, 0, 1, 0});  // five numbers: nothing
  EXPECT_EQ(ReadArray(p.get(), SVGP_TRANSFORM), (std::vector<double>{2, 0, 0, 2, 10, 20}));
  WriteArray(p.get(), SVGP_TRANSFORM, {1, 0, 0, 1, 5, 0}, SVGP_WRITE_COMPOSE);
  // Composing applies the new matrix to a point first and the current one after it: the shift of 5
  // is doubled to 10 and added to the 10 already there, giving 20. The other order would give 15.
  EXPECT_EQ(ReadArray(p.get(), SVGP_TRANSFORM), (std::vector<double>{2, 0, 0, 2, 20, 20}));
  // Without the compose flag a write replaces the matrix, so this returns to the identity before
  // the pixel check.
  WriteArray(p.get(), SVGP_TRANSFORM, {1, 0, 0, 1, 0, 0});

  // translate(10, 0) then scale(2, 2) puts the user point (1, 0) at (12, 0).
  add_svg_translation(p.get(), 10, 0);
  add_svg_scaling(p.get(), 2, 2);
  // The half-unit square becomes exactly one pixel, from 12 to 13: 1 * 2 + 10 = 12. With the two
  // steps swapped it would begin at (1 + 10) * 2 = 22. The empty neighbours on both sides confirm
  // its place and size.
  fill_svg_rectangle(p.get(), 1, 0, 0.5, 0.5);
  PXMP out;
  ASSERT_TRUE(MakeCanvas(out, 100, 100));
  ASSERT_EQ(render_svg_drawing(p.get(), out), 1);
  EXPECT_EQ(PixelAt(out, 12, 0).a, 255);
  EXPECT_EQ(PixelAt(out, 11, 0).a, 0);
  EXPECT_EQ(PixelAt(out, 13, 0).a, 0);
}

// ---- state

TEST_F(CanvasPainterTest, OneSavedState) {
  FakeCanvas canvas{300, 150};
  Painter p = Make(&canvas);
  // Restore without a save: the constructor's defaults, whose stroke is off.
  EXPECT_TRUE(manage_svg_state(p.get(), SVGP_RESTORE));
  EXPECT_EQ(Narrow(ReadText(p.get(), SVGP_STROKE_STYLE)), "transparent");
  EXPECT_EQ(manage_svg_state(p.get(), 7), nullptr);
  EXPECT_EQ(manage_svg_state(nullptr, SVGP_SAVE), nullptr);

  WriteNumber(p.get(), SVGP_LINE_WIDTH, 2);
  manage_svg_state(p.get(), SVGP_SAVE);
  WriteNumber(p.get(), SVGP_LINE_WIDTH, 3);
  // The second save overwrites the first, as there is one slot and no stack. Restoring does not
  // empty the slot either, so both restores below give 3, where a stack would give 3 and then 2.
  manage_svg_state(p.get(), SVGP_SAVE);
  WriteNumber(p.get(), SVGP_LINE_WIDTH, 4);
  manage_svg_state(p.get(), SVGP_RESTORE);
  EXPECT_EQ(ReadNumber(p.get(), SVGP_LINE_WIDTH), 3);
  manage_svg_state(p.get(), SVGP_RESTORE);
  EXPECT_EQ(ReadNumber(p.get(), SVGP_LINE_WIDTH), 3);
}

TEST_F(CanvasPainterTest, ClipsNestSixDeepAndRestoreRemovesThem) {
  FakeCanvas canvas{100, 100};
  Painter p = Make(&canvas);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(add_svg_clipping(p.get(), u"M0 0 H50 V100 H0 Z", nullptr), 1) << i;
  unsigned figures = p->builder.figure_count();
  // The seventh clip is refused, and the figure count must not move: a refused clip may leave
  // nothing behind in the builder.
  EXPECT_EQ(add_svg_clipping(p.get(), u"M0 0 H50 V100 H0 Z", nullptr), 0);
  EXPECT_EQ(p->builder.figure_count(), figures);

  Painter q = Make(&canvas);
  manage_svg_state(q.get(), SVGP_SAVE);
  // The save comes before the clip, so the restore takes the clip away again. The left half is
  // open here and the right half in the second round, and each fill spans the full width to show
  // where it is cut.
  add_svg_clipping(q.get(), u"M0 0 H50 V100 H0 Z", nullptr);
  fill_svg_rectangle(q.get(), 0, 0, 100, 50);
  manage_svg_state(q.get(), SVGP_RESTORE);
  // A clip made after the restore at the same depth stands for itself.
  manage_svg_state(q.get(), SVGP_SAVE);
  add_svg_clipping(q.get(), u"M50 0 H100 V100 H50 Z", nullptr);
  fill_svg_rectangle(q.get(), 0, 50, 100, 50);
  manage_svg_state(q.get(), SVGP_RESTORE);
  fill_svg_rectangle(q.get(), 0, 90, 100, 10);
  PXMP out;
  ASSERT_TRUE(MakeCanvas(out, 100, 100));
  render_svg_drawing(q.get(), out);
  EXPECT_EQ(PixelAt(out, 10, 10).a, 255);
  EXPECT_EQ(PixelAt(out, 90, 10).a, 0);
  EXPECT_EQ(PixelAt(out, 10, 60).a, 0);
  EXPECT_EQ(PixelAt(out, 90, 60).a, 255);
  // This pixel proves that the last restore lifted the clip: the right-hand clip had kept it
  // empty. The one at (90, 95) was already painted under that clip.
  EXPECT_EQ(PixelAt(out, 10, 95).a, 255);
  EXPECT_EQ(PixelAt(out, 90, 95).a, 255);

  // Even-odd clip: a ring.
  Painter r = Make(&canvas);
  // Both squares run in the same direction, so the centre has winding number 2 and a nonzero rule
  // would fill it. Only the even-odd rule leaves the hole that is checked below.
  add_svg_clipping(r.get(), u"M0 0 H100 V100 H0 Z M25 25 H75 V75 H25 Z", u"evenodd");
  fill_svg_rectangle(r.get(), 0, 0, 100, 100);
  render_svg_drawing(r.get(), out);
  EXPECT_EQ(PixelAt(out, 10, 10).a, 255);
  EXPECT_EQ(PixelAt(out, 50, 50).a, 0);
}

// ---- the current path

TEST_F(CanvasPainterTest, CurrentPath) {
  FakeCanvas canvas{100, 100};
  Painter p = Make(&canvas);
  // Without a current point, a line and a close have nothing to extend and answer 0. Beginning a
  // path answers 0 as well when the path was already empty, and 1 further down where it had
  // vertices to drop.
  EXPECT_EQ(trace_svg_line(p.get(), 10, 10), 0);
  EXPECT_EQ(close_svg_path(p.get()), 0);
  EXPECT_EQ(begin_svg_path(p.get()), 0);
  EXPECT_EQ(p->path.total_vertices(), 0u);
  // The arc begins a subpath of its own: no line from (0, 0) to (60, 50).
  move_svg_position(p.get(), 0, 0);
  EXPECT_EQ(trace_svg_line(p.get(), 0, 0), 1);
  trace_svg_arc(p.get(), 50, 50, 10, 0, Pi, false);
  // Width 2 puts the stroke between radius 9 and 11, so the pixel at (50, 60), just below the
  // circle's lowest point, is well covered.
  WriteNumber(p.get(), SVGP_LINE_WIDTH, 2);
  perform_svg_stroke(p.get(), nullptr);
  PXMP out;
  ASSERT_TRUE(MakeCanvas(out, 100, 100));
  render_svg_drawing(p.get(), out);
  EXPECT_EQ(PixelAt(out, 30, 25).a, 0);   // on the line a connection would draw
  EXPECT_GT(PixelAt(out, 50, 60).a, 100);  // the bottom of the arc
  EXPECT_EQ(PixelAt(out, 50, 40).a, 0);    // the top half is not drawn
  // The path stays for another figure; begin_svg_path empties it.
  EXPECT_GT(p->path.total_vertices(), 0u);
  EXPECT_EQ(begin_svg_path(p.get()), 1);
  EXPECT_EQ(p->path.total_vertices(), 0u);
}

TEST_F(CanvasPainterTest, HugeArcsReturnAtOnce) {
  FakeCanvas canvas{100, 100};
  Painter p = Make(&canvas);
  // Near 1e20 neighbouring doubles lie thousands apart, so adding 1 is lost and both angles are
  // equal. Code that steps an angle in small amounts would make no progress at this size.
  EXPECT_EQ(trace_svg_arc(p.get(), 50, 50, 10, 1e20, 1e20 + 1, false), 1);
  EXPECT_EQ(trace_svg_arc(p.get(), 50, 50, 1e9, 0, 1e15, true), 1);
  EXPECT_EQ(trace_svg_ellipsoid(p.get(), 50, 50, 1e12, 5, 1e30, -1e20, 1e20, false), 1);
  // An argument that is not a number is refused with 0, while the huge but finite ones above are
  // accepted.
  EXPECT_EQ(trace_svg_arc(p.get(), 50, 50, NAN, 0, 1, false), 0);
  // However large the sweep or the radius, the number of vertices must stay below the path's
  // limit, which bounds both memory and the rendering time after it.
  EXPECT_LT(p->path.total_vertices(), unsigned(SVGP_MAX_PATH_VERTICES));
  perform_svg_fill(p.get(), nullptr);
  PXMP out;
  ASSERT_TRUE(MakeCanvas(out, 100, 100));
  EXPECT_EQ(render_svg_drawing(p.get(), out), 1);

  // Curves under a flat or enormous transform finish (nothing to draw).
  for (std::vector<double> m : {std::vector<double>{7.7e228, 0, 0, 0, 0, 0}, {1e200, 0, 0, 1e200, 0, 0},
                                {1e9, 0, 0, 1e9, 0, 0}}) {
    // The first matrix flattens every point onto y = 0. The second is so large that a squared
    // length, about 1e400, exceeds what a double can hold. The third stays finite but reaches far
    // beyond the canvas. Splitting a curve until it is flat enough needs a limit of its own to end
    // in such cases.
    Painter q = Make(&canvas);
    WriteArray(q.get(), SVGP_TRANSFORM, m);
    move_svg_position(q.get(), 0.5, -12);
    trace_svg_curve(q.get(), 134, 3, 20, -5);
    trace_svg_curve(q.get(), 10, 90, 40, 40, 3, 3);
    perform_svg_fill(q.get(), nullptr);
    perform_svg_stroke(q.get(), nullptr);
    EXPECT_EQ(render_svg_drawing(q.get(), out), 1);
  }
}

// A gradient too short for the interpolator's integers paints its last
// colour (the gradient coordinates would overflow).
TEST_F(CanvasPainterTest, AVanishingGradient) {
  FakeCanvas canvas{100, 20};
  Painter p = Make(&canvas);
  // The gradient line is 2e-9 long, so pixel 50 lies about 2.5e10 gradient lengths past its start,
  // more than a 32-bit integer can hold. Everything to the right of the start must still show the
  // last stop, blue.
  ASSERT_EQ(make_svg_gradient(p.get(), 77, 0, 100, 20, 0, 0, 2e-9, 0), 1);
  add_svg_color_step(p.get(), 77, 0, u"#ff0000");
  add_svg_color_step(p.get(), 77, 1, u"#0000ff");
  VRNT id;
  id = long(77);
  write_svg_setting(p.get(), SVGP_FILL_STYLE, id, SVGP_WRITE_GRADIENT);
  fill_svg_rectangle(p.get(), 0, 0, 100, 20);
  PXMP out;
  ASSERT_TRUE(MakeCanvas(out, 100, 20));
  render_svg_drawing(p.get(), out);
  EXPECT_GE(PixelAt(out, 50, 5).b, 250);
  EXPECT_LE(PixelAt(out, 50, 5).r, 5);
  EXPECT_EQ(PixelAt(out, 50, 5).a, 255);
}

TEST_F(CanvasPainterTest, RoundedRectanglesAndCurves) {
  FakeCanvas canvas{100, 100};
  Painter p = Make(&canvas);
  trace_svg_squircle(p.get(), 10, 10, 80, 80, 20, 20, 20, 20);
  perform_svg_fill(p.get(), nullptr);
  PXMP out;
  ASSERT_TRUE(MakeCanvas(out, 100, 100));
  render_svg_drawing(p.get(), out);
  EXPECT_EQ(PixelAt(out, 11, 11).a, 0);  // the corner is cut
  EXPECT_EQ(PixelAt(out, 50, 11).a, 255);
  EXPECT_EQ(PixelAt(out, 11, 50).a, 255);
  // A width of the other sign draws the same box.
  Painter q = Make(&canvas);
  // Starting at x = 90 with a width of -80 spans 10 to 90, the same box as above.
  trace_svg_squircle(q.get(), 90, 10, -80, 80, 20, 20, 20, 20);
  perform_svg_fill(q.get(), nullptr);
  PXMP other;
  ASSERT_TRUE(MakeCanvas(other, 100, 100));
  render_svg_drawing(q.get(), other);
  // Counts pixels whose alpha differs by more than 1. A difference of one step is allowed, since
  // the outline is not built from the same numbers and its edges may round differently.
  int off = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) off += std::abs(PixelAt(out, x, y).a - PixelAt(other, x, y).a) > 1;
  EXPECT_EQ(off, 0);
}

// ---- rendering

TEST_F(CanvasPainterTest, RendersAtTheCanvasScaleAndClearsFirst) {
  FakeCanvas canvas{300, 150};
  Painter p = Make(&canvas);
  WriteText(p.get(), SVGP_FILL_STYLE, u"#0000ff");
  fill_svg_rectangle(p.get(), 10, 10, 20, 20);
  PXMP big;
  // The pixmap is twice the canvas in each direction, so the square from 10 to 30 lands on 20 to
  // 60. Pixels 21 and 58 lie inside that range, 19 and 61 just outside.
  ASSERT_TRUE(MakeCanvas(big, 600, 300));
  ASSERT_EQ(render_svg_drawing(p.get(), big), 1);
  EXPECT_EQ(PixelAt(big, 21, 21).a, 255);
  EXPECT_EQ(PixelAt(big, 21, 21).b, 255);
  EXPECT_EQ(PixelAt(big, 58, 58).a, 255);
  EXPECT_EQ(PixelAt(big, 61, 61).a, 0);
  EXPECT_EQ(PixelAt(big, 19, 19).a, 0);
  // The completion follows the target's 300 rows, not the canvas's 150.
  EXPECT_EQ(big.completion, 300);
  // Twice: the same pixels (the target is cleared first).
  PXMP again;
  again.Replicate(big);
  render_svg_drawing(p.get(), again);
  EXPECT_EQ(std::memcmp(again.LayRaster(), big.LayRaster(), size_t(big.rasterSize)), 0);
  PXMP empty;
  // A pixmap that was not configured has no pixels to draw on, so rendering answers 0.
  EXPECT_EQ(render_svg_drawing(p.get(), empty), 0);
  EXPECT_EQ(render_svg_drawing(nullptr, big), 0);
}

TEST_F(CanvasPainterTest, FiguresKeepTheirOwnSettings) {
  FakeCanvas canvas{100, 100};
  Painter p = Make(&canvas);
  // Fill twice without a new path: two figures.
  trace_svg_rectangle(p.get(), 0, 0, 50, 50);
  perform_svg_fill(p.get(), nullptr);
  WriteText(p.get(), SVGP_FILL_STYLE, u"#ff0000");
  perform_svg_fill(p.get(), nullptr);
  // Filling does not use up the path. The second fill makes a figure of its own with the colour
  // set in between, and it lies on top, so the square comes out red.
  EXPECT_EQ(p->builder.figure_count(), 2u);
  // A stroke figure has no fill; a fill figure no stroke.
  EXPECT_EQ(p->builder.figure_at(0).stroke_kind, agg::svg::paint_none);
  stroke_svg_rectangle(p.get(), 60, 60, 20, 20);
  EXPECT_EQ(p->builder.figure_at(2).fill_kind, agg::svg::paint_none);
  PXMP out;
  ASSERT_TRUE(MakeCanvas(out, 100, 100));
  render_svg_drawing(p.get(), out);
  EXPECT_EQ(PixelAt(out, 25, 25).r, 255);
  EXPECT_EQ(PixelAt(out, 70, 70).a, 0);
  // A stroke of width 1 centred on x = 60 covers half of this pixel, so its alpha is above 0 but
  // not full. The middle of the rectangle stays empty.
  EXPECT_GT(PixelAt(out, 60, 70).a, 0);
  // A fill to the left of x with a negative width.
  Painter q = Make(&canvas);
  // The rectangle runs left from 50 to 30, so 40 is painted and 55 is not.
  fill_svg_rectangle(q.get(), 50, 0, -20, 10);
  render_svg_drawing(q.get(), out);
  EXPECT_EQ(PixelAt(out, 40, 5).a, 255);
  EXPECT_EQ(PixelAt(out, 55, 5).a, 0);
}

TEST_F(CanvasPainterTest, Text) {
  FakeCanvas canvas{200, 100};
  Painter p = Make(&canvas);
  WriteText(p.get(), SVGP_FONT, u"20px sans-serif");
  SVGT_MTRC m = {};
  ASSERT_EQ(measure_svg_text(p.get(), u"Hello", m), 1);
  // The bounds are wide on purpose, since the exact width depends on the font that was found.
  EXPECT_GT(m.width, 30);
  EXPECT_LT(m.width, 80);
  // Left and right are distances from the anchor point. Left-aligned text lies wholly to the right
  // of it; centred text, below, reaches half its width to either side, within one pixel of
  // rounding.
  EXPECT_EQ(m.left, 0);
  EXPECT_EQ(m.right, m.width);
  EXPECT_GT(m.ascent, 10);
  EXPECT_GE(m.descent, 0);
  EXPECT_EQ(p->builder.storage().total_vertices(), 0u);  // measuring adds nothing
  WriteText(p.get(), SVGP_TEXT_ALIGN, u"center");
  SVGT_MTRC c = {};
  ASSERT_EQ(measure_svg_text(p.get(), u"Hello", c), 1);
  EXPECT_NEAR(c.left, c.width / 2.0, 1);
  EXPECT_NEAR(c.right, c.width / 2.0, 1);
  WriteText(p.get(), SVGP_FONT, u"4px sans-serif");
  // At this size measuring answers 0 instead of giving a width.
  EXPECT_EQ(measure_svg_text(p.get(), u"Hello", c), 0);

  // Drawn right-aligned at x = 150 the text ends there.
  WriteText(p.get(), SVGP_FONT, u"20px sans-serif");
  WriteText(p.get(), SVGP_TEXT_ALIGN, u"right");
  ASSERT_EQ(fill_svg_text(p.get(), u"Hello", 150, 50, 0), 1);
  PXMP out;
  ASSERT_TRUE(MakeCanvas(out, 200, 100));
  render_svg_drawing(p.get(), out);
  // These starting values make the checks below fail when nothing was drawn, because right would
  // stay at -1. The alpha threshold in the loop leaves out the faint edges of the glyphs.
  int left = 200, right = -1;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
      if (PixelAt(out, x, y).a > 128) left = std::min(left, x), right = std::max(right, x);
  EXPECT_LE(right, 150);
  EXPECT_GE(right, 140);
  // m was measured at the same 20 pixels, so the text should start about its width before 150. The
  // slack covers the empty space beside the glyphs.
  EXPECT_NEAR(left, 150 - m.width, 4);
  // Nothing without an owner (no page to take fonts from).
  Painter orphan(create_svg_painter(nullptr));
  EXPECT_EQ(fill_svg_text(orphan.get(), u"Hello", 10, 10, 0), 0);
  EXPECT_EQ(measure_svg_text(orphan.get(), u"Hello", m), 0);
}

// ---- the bounded drawing

TEST_F(CanvasPainterTest, AFullCanvasFillDropsTheFiguresBeforeIt) {
  FakeCanvas canvas{300, 150};
  Painter p = Make(&canvas);
  // Under a clip a full fill drops nothing: the painter flattens instead.
  add_svg_clipping(p.get(), u"M0 0 H300 V150 H0 Z", nullptr);
  Painter plain = Make(&canvas);
  // Without any bound the frames would pile up 1000 * 51 = 51,000 figures in each painter. The
  // unclipped one drops the old figures at each frame's white fill; the clipped one has to flatten
  // them into pixels instead.
  for (int frame = 0; frame < 1000; ++frame) {
    for (SVGP* q : {p.get(), plain.get()}) {
      WriteText(q, SVGP_FILL_STYLE, u"#ffffff");
      fill_svg_rectangle(q, 0, 0, 300, 150);
      WriteText(q, SVGP_FILL_STYLE, frame % 2 ? u"#ff0000" : u"#0000ff");
      for (int i = 0; i < 50; ++i) fill_svg_rectangle(q, (i * 7 + frame) % 290, (i * 3) % 140, 10, 10);
    }
  }
  // One white fill and the 50 boxes of the last frame are all that may remain.
  EXPECT_LE(plain->builder.figure_count(), 51u);
  EXPECT_LE(plain->builder.storage().total_vertices(), 51u * 8);
  EXPECT_LE(p->builder.figure_count(), unsigned(SVGP_MAX_FIGURES) + 1);
  // The last frame alone gives the same pixels.
  Painter last = Make(&canvas);
  WriteText(last.get(), SVGP_FILL_STYLE, u"#ffffff");
  fill_svg_rectangle(last.get(), 0, 0, 300, 150);
  WriteText(last.get(), SVGP_FILL_STYLE, u"#ff0000");
  // 999 is the last frame's number; it is odd, hence the red fill. This painter draws that frame
  // alone, as the reference for the other two.
  for (int i = 0; i < 50; ++i) fill_svg_rectangle(last.get(), (i * 7 + 999) % 290, (i * 3) % 140, 10, 10);
  PXMP a, b, c;
  ASSERT_TRUE(MakeCanvas(a, 300, 150) && MakeCanvas(b, 300, 150) && MakeCanvas(c, 300, 150));
  render_svg_drawing(plain.get(), a);
  render_svg_drawing(last.get(), b);
  render_svg_drawing(p.get(), c);
  EXPECT_EQ(std::memcmp(a.LayRaster(), b.LayRaster(), size_t(a.rasterSize)), 0);
  // The clip covers the whole canvas, so it must not show in the pixels even though this painter
  // took the flattening path.
  EXPECT_EQ(std::memcmp(c.LayRaster(), b.LayRaster(), size_t(a.rasterSize)), 0);
  // A translucent or partial fill drops nothing.
  Painter t = Make(&canvas);
  fill_svg_rectangle(t.get(), 5, 5, 5, 5);
  WriteNumber(t.get(), SVGP_GLOBAL_ALPHA, 0.5);
  fill_svg_rectangle(t.get(), 0, 0, 300, 150);
  WriteNumber(t.get(), SVGP_GLOBAL_ALPHA, 1);
  // Starting at x = 1 leaves the first column uncovered, so this opaque fill must not drop
  // anything. With the small square and the translucent fill that makes three figures.
  fill_svg_rectangle(t.get(), 1, 0, 300, 150);
  EXPECT_EQ(t->builder.figure_count(), 3u);
  // A transformed fill that still covers the canvas drops them.
  add_svg_scaling(t.get(), 2, 2);
  // Doubled by the transform, 150 by 75 covers the whole 300 by 150 canvas. The cover is thus
  // judged after the transform, and only this figure is left.
  fill_svg_rectangle(t.get(), 0, 0, 150, 75);
  EXPECT_EQ(t->builder.figure_count(), 1u);
}

TEST_F(CanvasPainterTest, ManyFiguresAreFlattenedWithTheSamePixels) {
  FakeCanvas canvas{300, 150};
  Painter p = Make(&canvas);
  // The reference collects every rectangle in a plain builder that has no limit and is rendered in
  // one go at the end.
  agg::svg::builder all;
  const char16_t* colours[] = {u"rgba(255,0,0,0.5)", u"rgba(0,128,255,0.7)", u"#20a040"};
  // The alphas follow the cutting seen when a colour text is parsed: 0.5 * 255 = 127.5 gives 127,
  // and 0.7 * 255 = 178.5 gives 178.
  agg::rgba8 rgba[] = {agg::rgba8(255, 0, 0, 127), agg::rgba8(0, 128, 255, 178), agg::rgba8(0x20, 0xa0, 0x40, 255)};
  // A clip in force before the flattening keeps clipping after it.
  add_svg_clipping(p.get(), u"M0 0 H200 V150 H0 Z", nullptr);
  for (int i = 0; i < 100000; ++i) {
    WriteText(p.get(), SVGP_FILL_STYLE, colours[i % 3]);
    // The fractions put edges between pixels, so partly covered pixels are blended across a
    // flattening too, where errors would show first.
    double x = (i * 37) % 297 + (i % 7) * 0.3, y = (i * 11) % 147 + (i % 5) * 0.2;
    fill_svg_rectangle(p.get(), x, y, 3, 3);
    // The reference has no clip, so the clip at x = 200 is imitated by hand: a rectangle reaching
    // past it is cut there, and one starting beyond it is left out.
    if (x < 200) FillRect(all, x, y, std::min(x + 3, 200.0), y + 3, rgba[i % 3]);
  }
  EXPECT_LE(p->builder.figure_count(), unsigned(SVGP_MAX_FIGURES) + 1);
  EXPECT_LE(p->builder.storage().total_vertices(), 8u * (SVGP_MAX_FIGURES + 2));
  WriteText(p.get(), SVGP_FILL_STYLE, colours[2]);
  // Drawn after the flattenings and across all 300 columns, this strip must still be cut at 200.
  // The reference therefore gets a strip only 200 wide.
  fill_svg_rectangle(p.get(), 0, 0, 300, 2);
  FillRect(all, 0, 0, 200, 2, agg::rgba8(0x20, 0xa0, 0x40, 255));
  PXMP got, want;
  ASSERT_TRUE(MakeCanvas(got, 300, 150) && MakeCanvas(want, 300, 150));
  render_svg_drawing(p.get(), got);
  all.render(want, agg::trans_affine(), 255);
  int off = 0, painted = 0;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 300; ++x) {
      Argb g = PixelAt(got, x, y), w = PixelAt(want, x, y);
      // One step per channel is allowed for rounding, because the flattened picture is composed
      // from 8-bit pixels in several passes.
      bool differs = std::abs(g.a - w.a) > 1 || std::abs(g.r - w.r) > 1 || std::abs(g.g - w.g) > 1 || std::abs(g.b - w.b) > 1;
      off += differs;
      painted += g.a > 0;
    }
  EXPECT_EQ(off, 0);
  // Two blank pictures would agree perfectly. The open area has 200 * 150 = 30,000 pixels, of
  // which more than two thirds must be painted.
  EXPECT_GT(painted, 20000);
  EXPECT_EQ(PixelAt(got, 250, 75).a, 0);
}

// ---- scenes against cairo

struct Rgba {
  // The colour channels run from 0 to 255 and the alpha from 0 to 1, both unpremultiplied.
  int r, g, b;
  double a;
};

// The canvas operations a scene uses, on the painter or on cairo.
class Canvas {
public:
  virtual ~Canvas() = default;
  virtual void FillStyle(Rgba c) = 0;
  virtual void StrokeStyle(Rgba c) = 0;
  virtual void LineWidth(double w) = 0;
  virtual void Join(const char* name) = 0;
  virtual void Cap(const char* name) = 0;
  virtual void Dash(std::vector<double> d, double offset) = 0;
  virtual void Alpha(double a) = 0;
  virtual void Composite(const char* name) = 0;
  virtual void Begin() = 0;
  virtual void Move(double x, double y) = 0;
  virtual void Line(double x, double y) = 0;
  virtual void Close() = 0;
  virtual void Arc(double x, double y, double r, double a1, double a2, bool anticlockwise) = 0;
  virtual void Cubic(double a, double b, double c, double d, double x, double y) = 0;
  virtual void Rect(double x, double y, double w, double h) = 0;
  virtual void Fill() = 0;
  virtual void Stroke() = 0;
  virtual void FillRect(double x, double y, double w, double h) = 0;
  virtual void StrokeRect(double x, double y, double w, double h) = 0;
  virtual void Clip() = 0;
  virtual void Save() = 0;
  virtual void Restore() = 0;
  virtual void Translate(double x, double y) = 0;
  virtual void Scale(double x, double y) = 0;
  virtual void Rotate(double a) = 0;
  // Gradients and patterns replace the fill style and leave the stroke alone.
  virtual void LinearGradient(double x0, double y0, double x1, double y1, std::vector<std::pair<double, Rgba>> stops) = 0;
  virtual void Pattern(int w, int h, std::function<Rgba(int, int)> pixel) = 0;
};

std::u16string ColourText(Rgba c) {
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "rgba(%d,%d,%d,%g)", c.r, c.g, c.b, c.a);
  std::string s = buffer;
  return std::u16string(s.begin(), s.end());
}

// Turns each operation into the painter's own calls, with settings written as the texts and
// numbers a script would give. It borrows the painter but owns the pattern pictures, so it must
// live until the drawing has been rendered.
class PainterCanvas : public Canvas {
public:
  explicit PainterCanvas(SVGP* p) : p(p) {}
  void FillStyle(Rgba c) override { WriteText(p, SVGP_FILL_STYLE, ColourText(c).c_str()); }
  void StrokeStyle(Rgba c) override { WriteText(p, SVGP_STROKE_STYLE, ColourText(c).c_str()); }
  void LineWidth(double w) override { WriteNumber(p, SVGP_LINE_WIDTH, w); }
  void Join(const char* name) override { WriteText(p, SVGP_LINE_JOIN, Wide(name).c_str()); }
  void Cap(const char* name) override { WriteText(p, SVGP_LINE_CAP, Wide(name).c_str()); }
  void Dash(std::vector<double> d, double offset) override {
    WriteArray(p, SVGP_LINE_DASH, d);
    WriteNumber(p, SVGP_LINE_DASH_OFFSET, offset);
  }
  void Alpha(double a) override { WriteNumber(p, SVGP_GLOBAL_ALPHA, a); }
  void Composite(const char* name) override { WriteText(p, SVGP_COMPOSITE_OPERATION, Wide(name).c_str()); }
  void Begin() override { begin_svg_path(p); }
  void Move(double x, double y) override { move_svg_position(p, x, y); }
  void Line(double x, double y) override { trace_svg_line(p, x, y); }
  void Close() override { close_svg_path(p); }
  void Arc(double x, double y, double r, double a1, double a2, bool ccw) override {
    trace_svg_arc(p, x, y, r, a1, a2, ccw);
  }
  void Cubic(double a, double b, double c, double d, double x, double y) override {
    trace_svg_curve(p, a, b, c, d, x, y);
  }
  void Rect(double x, double y, double w, double h) override { trace_svg_rectangle(p, x, y, w, h); }
  void Fill() override { perform_svg_fill(p, nullptr); }
  void Stroke() override { perform_svg_stroke(p, nullptr); }
  void FillRect(double x, double y, double w, double h) override { fill_svg_rectangle(p, x, y, w, h); }
  void StrokeRect(double x, double y, double w, double h) override { stroke_svg_rectangle(p, x, y, w, h); }
  // With a null path the clip takes the current path.
  void Clip() override { add_svg_clipping(p, nullptr, nullptr); }
  void Save() override { manage_svg_state(p, SVGP_SAVE); }
  void Restore() override { manage_svg_state(p, SVGP_RESTORE); }
  void Translate(double x, double y) override { add_svg_translation(p, x, y); }
  void Scale(double x, double y) override { add_svg_scaling(p, x, y); }
  void Rotate(double a) override { add_svg_rotation(p, a); }
  void LinearGradient(double x0, double y0, double x1, double y1,
                      std::vector<std::pair<double, Rgba>> stops) override {
    // Gradients and patterns draw their identifiers from one counter, so no two servers of a scene
    // share one.
    uint64_t id = ++serial;
    make_svg_gradient(p, id, 0, 200, 150, x0, y0, x1, y1);
    for (auto& s : stops) add_svg_color_step(p, id, s.first, ColourText(s.second).c_str());
    VRNT v;
    v = long(id);
    write_svg_setting(p, SVGP_FILL_STYLE, v, SVGP_WRITE_GRADIENT);
  }
  void Pattern(int w, int h, std::function<Rgba(int, int)> pixel) override {
    // Each picture is held by pointer, so its address stays the same when the vector grows for a
    // later pattern.
    images.emplace_back(new PXMP);
    PXMP& img = *images.back();
    ASSERT_TRUE(MakeCanvas(img, w, h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        Rgba c = pixel(x, y);
        // The painter's pixels take the colour unpremultiplied; the cairo side multiplies it by
        // the alpha itself.
        SetPixel(img, x, y, {int(std::lround(c.a * 255)), c.r, c.g, c.b});
      }
    uint64_t id = ++serial;
    make_svg_pattern(p, id, img, 3);
    VRNT v;
    v = long(id);
    write_svg_setting(p, SVGP_FILL_STYLE, v, SVGP_WRITE_PATTERN);
  }

private:
  static std::u16string Wide(const char* s) { return std::u16string(s, s + std::strlen(s)); }
  SVGP* p;
  uint64_t serial = 0x1000;
  std::vector<std::unique_ptr<PXMP>> images;
};

// cairo keeps the path after painting it, as a canvas does.
class CairoCanvas : public Canvas {
public:
  // cairo's own miter limit is 10. The painter starts at 4, and without this sharp joins would be
  // cut at different angles.
  explicit CairoCanvas(cairo_t* cr) : cr(cr) { cairo_set_miter_limit(cr, 4); }
  ~CairoCanvas() override {
    if (fill) cairo_pattern_destroy(fill);
    for (cairo_surface_t* s : surfaces) cairo_surface_destroy(s);
  }
  void FillStyle(Rgba c) override { SetFill(cairo_pattern_create_rgba(c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a)); }
  // cairo has a single source for filling and stroking, so the stroke colour is kept here and set
  // in Stroke.
  void StrokeStyle(Rgba c) override { stroke = c; }
  void LineWidth(double w) override { cairo_set_line_width(cr, w); }
  void Join(const char* name) override {
    std::string n = name;
    cairo_set_line_join(cr, n == "round" ? CAIRO_LINE_JOIN_ROUND : n == "bevel" ? CAIRO_LINE_JOIN_BEVEL
                                                                                 : CAIRO_LINE_JOIN_MITER);
  }
  void Cap(const char* name) override {
    std::string n = name;
    cairo_set_line_cap(cr, n == "round" ? CAIRO_LINE_CAP_ROUND : n == "square" ? CAIRO_LINE_CAP_SQUARE
                                                                                : CAIRO_LINE_CAP_BUTT);
  }
  void Dash(std::vector<double> d, double offset) override {
    // An empty list passes a count of 0, which turns dashing off in cairo.
    cairo_set_dash(cr, d.data(), int(d.size()), offset);
  }
  void Alpha(double a) override { alpha = a; }
  void Composite(const char* name) override {
    std::string n = name;
    cairo_set_operator(cr, n == "multiply" ? CAIRO_OPERATOR_MULTIPLY
                           : n == "destination-over" ? CAIRO_OPERATOR_DEST_OVER
                           : n == "xor" ? CAIRO_OPERATOR_XOR
                                        : CAIRO_OPERATOR_OVER);
  }
  void Begin() override { cairo_new_path(cr); }
  void Move(double x, double y) override { cairo_move_to(cr, x, y); }
  void Line(double x, double y) override { cairo_line_to(cr, x, y); }
  void Close() override { cairo_close_path(cr); }
  void Arc(double x, double y, double r, double a1, double a2, bool ccw) override {
    // cairo would otherwise draw a line from the current point to the start of the arc. The new
    // subpath matches the painter, whose arcs start on their own.
    cairo_new_sub_path(cr);
    if (ccw) cairo_arc_negative(cr, x, y, r, a1, a2);
    else cairo_arc(cr, x, y, r, a1, a2);
  }
  void Cubic(double a, double b, double c, double d, double x, double y) override {
    cairo_curve_to(cr, a, b, c, d, x, y);
  }
  void Rect(double x, double y, double w, double h) override { cairo_rectangle(cr, x, y, w, h); }
  void Fill() override {
    // cairo ties a pattern to the user space in force when it becomes the source. Setting it at
    // the fill makes gradients and patterns follow the transform of that moment.
    cairo_set_source(cr, fill);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    if (alpha < 1) {
      // cairo's fill takes no global alpha, so the path becomes a clip and the source is painted
      // through it with the alpha. The save and restore keep that clip from limiting later
      // drawing; the path is not part of the saved state and survives.
      cairo_save(cr);
      cairo_clip_preserve(cr);
      cairo_paint_with_alpha(cr, alpha);
      cairo_restore(cr);
    } else {
      cairo_fill_preserve(cr);
    }
  }
  void Stroke() override {
    cairo_set_source_rgba(cr, stroke.r / 255.0, stroke.g / 255.0, stroke.b / 255.0, stroke.a * alpha);
    cairo_stroke_preserve(cr);
  }
  void FillRect(double x, double y, double w, double h) override {
    // A canvas rectangle must not touch the current path. Fill works on the current path and
    // preserves it, so the old path is set aside first, the rectangle is cleared afterwards and
    // the copy is put back.
    cairo_path_t* kept = cairo_copy_path(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, w, h);
    Fill();
    cairo_new_path(cr);
    cairo_append_path(cr, kept);
    cairo_path_destroy(kept);
  }
  void StrokeRect(double x, double y, double w, double h) override {
    cairo_path_t* kept = cairo_copy_path(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, w, h);
    Stroke();
    cairo_new_path(cr);
    cairo_append_path(cr, kept);
    cairo_path_destroy(kept);
  }
  // The new clip is intersected with the one in force, which is how the scenes nest clips.
  void Clip() override { cairo_clip_preserve(cr); }
  void Save() override {
    cairo_save(cr);
    // cairo knows nothing of this alpha, so it is saved beside it. The single slot is enough for
    // one level, as in the painter. The fill and stroke colours are not saved, so scenes set them
    // again after a restore.
    saved_alpha = alpha;
  }
  void Restore() override {
    cairo_restore(cr);
    alpha = saved_alpha;
  }
  void Translate(double x, double y) override { cairo_translate(cr, x, y); }
  void Scale(double x, double y) override { cairo_scale(cr, x, y); }
  void Rotate(double a) override { cairo_rotate(cr, a); }
  void LinearGradient(double x0, double y0, double x1, double y1,
                      std::vector<std::pair<double, Rgba>> stops) override {
    cairo_pattern_t* g = cairo_pattern_create_linear(x0, y0, x1, y1);
    for (auto& s : stops)
      cairo_pattern_add_color_stop_rgba(g, s.first, s.second.r / 255.0, s.second.g / 255.0, s.second.b / 255.0,
                                        s.second.a);
    cairo_pattern_set_extend(g, CAIRO_EXTEND_PAD);
    SetFill(g);
  }
  void Pattern(int w, int h, std::function<Rgba(int, int)> pixel) override {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        Rgba c = pixel(x, y);
        uint32_t a = uint32_t(std::lround(c.a * 255));
        // cairo's ARGB32 words hold premultiplied colour. For the pattern's {30, 30, 200, 0.5} the
        // alpha is 128, blue becomes 200 * 128 / 255 = 100 and red and green 15.
        uint32_t word = a << 24 | (c.r * a / 255) << 16 | (c.g * a / 255) << 8 | (c.b * a / 255);
        std::memcpy(data + y * stride + 4 * x, &word, 4);
      }
    // The pixels were written behind cairo's back, so it has to be told before the surface is used
    // as a source.
    cairo_surface_mark_dirty(s);
    surfaces.push_back(s);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(s);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
    // Nearest sampling keeps the tile's edges hard, with no blending between neighbouring pixels.
    cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
    SetFill(pat);
  }

private:
  // Takes over the caller's reference to the pattern and releases the one before it, so callers
  // must not destroy what they pass.
  void SetFill(cairo_pattern_t* p) {
    if (fill) cairo_pattern_destroy(fill);
    fill = p;
  }
  cairo_t* cr;
  // Opaque black, for fill and stroke alike, is also what a new painter reports.
  cairo_pattern_t* fill = cairo_pattern_create_rgba(0, 0, 0, 1);
  Rgba stroke = {0, 0, 0, 1};
  double alpha = 1, saved_alpha = 1;
  std::vector<cairo_surface_t*> surfaces;
};

struct Scene {
  const char* name;
  std::function<void(Canvas&)> draw;
};

// All scenes are laid out for a 200 by 150 canvas, and each starts on a fresh painter and a fresh
// cairo context, so nothing set in one reaches the next.
const Scene Scenes[] = {
    {"paths and fills",
     [](Canvas& c) {
       c.FillStyle({200, 40, 40, 1});
       c.Move(20, 20);
       c.Line(120, 30);
       c.Line(60, 110);
       c.Close();
       c.Fill();
       c.Begin();
       c.FillStyle({30, 90, 220, 0.6});
       c.Arc(130, 80, 45, 0, 2 * Pi, false);
       c.Fill();
       c.Begin();
       c.FillStyle({20, 160, 60, 1});
       c.Move(10, 140);
       c.Cubic(40, 90, 120, 170, 190, 120);
       c.Line(190, 145);
       c.Close();
       c.Fill();
     }},
    {"strokes, joins, caps and dashes",
     [](Canvas& c) {
       const char* joins[] = {"miter", "round", "bevel"};
       const char* caps[] = {"butt", "round", "square"};
       c.LineWidth(9);
       for (int i = 0; i < 3; ++i) {
         c.Begin();
         c.StrokeStyle({40 + 80 * i, 40, 160, 1});
         c.Join(joins[i]);
         c.Cap(caps[i]);
         c.Move(20 + 60 * i, 60);
         c.Line(45 + 60 * i, 20);
         c.Line(70 + 60 * i, 60);
         c.Stroke();
       }
       c.Begin();
       c.LineWidth(4);
       c.Cap("butt");
       c.StrokeStyle({0, 0, 0, 1});
       c.Dash({12, 6}, 3);
       c.Move(15, 100);
       c.Line(185, 100);
       c.Stroke();
       c.Begin();
       c.Dash({10, 4, 2, 4}, 0);
       c.Arc(100, 120, 20, 0, Pi, false);
       c.Stroke();
       c.Dash({}, 0);
       c.LineWidth(3);
       // With a width of 3, the edge centred on 150.5 spans 149 to 152, whole pixels, so the solid
       // rectangle has sharp sides.
       c.StrokeRect(150.5, 110.5, 40, 30);
     }},
    {"transforms and the saved state",
     [](Canvas& c) {
       c.Save();
       c.Translate(100, 75);
       c.Rotate(Pi / 6);
       c.Scale(1.5, 0.8);
       c.FillStyle({250, 160, 0, 1});
       c.FillRect(-40, -30, 80, 60);
       // The uneven scale stretches the stroke too: the width of 4 becomes 6 across the upright
       // edges and 3.2 across the others.
       c.LineWidth(4);
       c.StrokeStyle({0, 0, 120, 1});
       c.StrokeRect(-40, -30, 80, 60);
       c.Restore();
       c.FillStyle({0, 120, 120, 1});
       c.FillRect(5, 5, 30, 30);
     }},
    {"clips",
     [](Canvas& c) {
       c.Save();
       c.Arc(100, 75, 55, 0, 2 * Pi, false);
       c.Clip();
       c.Begin();
       c.Rect(60, 0, 200, 150);
       // The second clip narrows the circle, which spans x from 45 to 155, to its part right of
       // 60. The full fill after it shows exactly that shape.
       c.Clip();
       c.Begin();
       c.FillStyle({180, 0, 180, 1});
       c.FillRect(0, 0, 200, 150);
       c.Restore();
       c.Begin();
       c.FillStyle({0, 0, 0, 0.5});
       c.FillRect(10, 100, 60, 40);
     }},
    {"global alpha and composition",
     [](Canvas& c) {
       c.FillStyle({255, 200, 0, 1});
       c.FillRect(10, 10, 120, 100);
       c.Alpha(0.5);
       c.FillStyle({0, 80, 255, 1});
       c.FillRect(60, 40, 120, 100);
       c.Alpha(1);
       c.Composite("multiply");
       c.FillStyle({255, 0, 128, 0.8});
       c.FillRect(90, 20, 60, 120);
       c.Composite("source-over");
     }},
    {"linear gradient",
     [](Canvas& c) {
       // The gradient runs from 20 to 180 but the rectangle from 0 to 200, so 20 pixels at each
       // end show the end colours carried on.
       c.LinearGradient(20, 0, 180, 0, {{0, {255, 0, 0, 1}}, {1, {0, 0, 255, 1}}});
       c.FillRect(0, 20, 200, 60);
       c.LinearGradient(0, 90, 0, 140, {{0, {0, 160, 0, 1}}, {1, {255, 255, 255, 0.5}}});
       c.FillRect(20, 90, 160, 50);
     }},
    {"pattern",
     [](Canvas& c) {
       // The shift comes before the pattern and the fill, so the tile's origin must move with the
       // transform instead of staying at the canvas corner.
       c.Translate(7, 3);
       c.Pattern(8, 8, [](int x, int y) {
         // Makes a checkerboard of 4 by 4 squares: (0, 0) is opaque red, (5, 0) half-transparent
         // blue.
         return (x < 4) == (y < 4) ? Rgba{200, 30, 30, 1} : Rgba{30, 30, 200, 0.5};
       });
       c.FillRect(10, 10, 150, 100);
     }},
};

// Share of pixels whose premultiplied channels lie within 8 of cairo's.
double Agreement(const PXMP& ours, cairo_surface_t* theirs, double& mean) {
  const unsigned char* data = cairo_image_surface_get_data(theirs);
  int stride = cairo_image_surface_get_stride(theirs);
  long close = 0, total = 0;
  double sum = 0;
  for (int y = 0; y < ours.LayHeight(); ++y)
    for (int x = 0; x < ours.LayWidth(); ++x) {
      Argb a = PixelAt(ours, x, y);
      uint32_t word;
      std::memcpy(&word, data + y * stride + 4 * x, 4);
      int want[4] = {int(word >> 24), int(word >> 16 & 255), int(word >> 8 & 255), int(word & 255)};
      // The painter's pixels are unpremultiplied and cairo's premultiplied, so ours are multiplied
      // by their alpha first. Colours that hardly show because of a low alpha then hardly count
      // either.
      int got[4] = {a.a, a.r * a.a / 255, a.g * a.a / 255, a.b * a.a / 255};
      int worst = 0;
      for (int k = 0; k < 4; ++k) {
        // The worst channel decides for the pixel: one channel that is 9 off keeps it out of the
        // share, even if the other three agree.
        worst = std::max(worst, std::abs(got[k] - want[k]));
        sum += std::abs(got[k] - want[k]);
      }
      close += worst <= 8;
      ++total;
    }
  // Each pixel adds four channel differences, hence the 4; the mean is in steps of 0 to 255.
  mean = sum / (4.0 * total);
  return double(close) / total;
}

TEST_F(CanvasPainterTest, ScenesMatchCairo) {
  for (const Scene& scene : Scenes) {
    FakeCanvas canvas{200, 150};
    Painter p = Make(&canvas);
    PainterCanvas ours(p.get());  // holds the pattern pictures while drawing
    scene.draw(ours);
    PXMP got;
    ASSERT_TRUE(MakeCanvas(got, 200, 150));
    ASSERT_EQ(render_svg_drawing(p.get(), got), 1);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 150);
    cairo_t* cr = cairo_create(surface);
    {
      CairoCanvas theirs(cr);
      scene.draw(theirs);
    }
    // cairo may still hold drawing back, so it must be flushed before the pixels are read
    // directly.
    cairo_surface_flush(surface);
    double mean = 0;
    double share = Agreement(got, surface, mean);
    // Of the 30,000 pixels, 300 may differ by more than 8, which leaves room for two rasterizers
    // that smooth edges differently. The mean below catches a small shift spread over the whole
    // picture.
    EXPECT_GE(share, 0.99) << scene.name;
    EXPECT_LT(mean, 1.0) << scene.name;
    // Two empty pictures would match, so the scene must also have painted something.
    long painted = 0;
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 200; ++x) painted += PixelAt(got, x, y).a > 0;
    EXPECT_GT(painted, 1000) << scene.name;
    std::printf("%-36s %.2f%% within 8, mean difference %.3f\n", scene.name, 100 * share, mean);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
}

}  // namespace

namespace {

// Both stops have the same colour, so any pixel tells which server painted it, wherever it lies.
// The gradient is left as the fill style when this returns.
void SolidGradient(SVGP* p, uint64_t id, const char16_t* colour) {
  ASSERT_EQ(make_svg_gradient(p, id, 0, 100, 20, 0, 0, 100, 0), 1);
  add_svg_color_step(p, id, 0, colour);
  add_svg_color_step(p, id, 1, colour);
  VRNT v;
  v = long(id);
  write_svg_setting(p, SVGP_FILL_STYLE, v, SVGP_WRITE_GRADIENT);
}

}  // namespace

// A server leaves when its object is gone and neither a figure nor the
// state names it; an identifier made again paints with its new server.
TEST_F(CanvasPainterTest, PaintServersLeaveWhenNothingUsesThem) {
  FakeCanvas canvas{100, 20};
  Painter p = Make(&canvas);
  SolidGradient(p.get(), 7, u"#0000ff");
  fill_svg_rectangle(p.get(), 0, 0, 10, 10);
  EXPECT_EQ(keep_svg_paints(p.get(), nullptr, 0), 1);  // the state and a figure
  EXPECT_EQ(svg_paint_in_use(p.get(), 7), 1);
  WriteText(p.get(), SVGP_FILL_STYLE, u"#00ff00");
  // This asks about the painter's state alone: the colour has replaced the gradient there,
  // although the figure drawn earlier still holds the server, as the count below shows.
  EXPECT_EQ(svg_paint_in_use(p.get(), 7), 0);
  EXPECT_EQ(keep_svg_paints(p.get(), nullptr, 0), 1);  // a figure
  // Made again under the same identifier while the old one's figure stays.
  SolidGradient(p.get(), 7, u"#ff0000");
  fill_svg_rectangle(p.get(), 10, 0, 10, 10);
  // Both servers carry the identifier 7. The first box keeps the old blue one and the second box
  // the new red one, which the pixels confirm.
  EXPECT_EQ(count_svg_paints(p.get()), 2);
  PXMP out;
  ASSERT_TRUE(MakeCanvas(out, 100, 20));
  render_svg_drawing(p.get(), out);
  EXPECT_EQ(PixelAt(out, 5, 5).b, 255);
  EXPECT_EQ(PixelAt(out, 15, 5).r, 255);
  EXPECT_EQ(PixelAt(out, 15, 5).b, 0);
  const uint64_t live[] = {7};
  // The live list keeps the newest server with this identifier, and the first box keeps the older
  // one.
  EXPECT_EQ(keep_svg_paints(p.get(), live, 1), 2);
  // An opaque fill of the whole canvas drops the figures before it.
  WriteText(p.get(), SVGP_FILL_STYLE, u"#ffffff");
  fill_svg_rectangle(p.get(), 0, 0, 100, 20);
  // The white fill dropped both boxes and the state holds a plain colour, so only the live list
  // still keeps a server. Without that list, the next call leaves none.
  EXPECT_EQ(keep_svg_paints(p.get(), live, 1), 1);
  EXPECT_EQ(keep_svg_paints(p.get(), nullptr, 0), 0);
}
