// Text in figures: measuring, anchoring, shrinking, positions and fonts.
#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "VectorFixtures.h"
#include "agg_bounding_rect.h"
#include "agg_svg_builder.h"
#include "agg_svg_text.h"
#include "imaging/FreeType.h"

using agg::svg::builder;

namespace {

// Lays out text with a builder and checks the measured sizes, the pen and the outlines left in the
// vertex storage. The fixture installs a test font finder for each test and removes it afterwards,
// since that setting is global. Place sets the pen, then draw_text either measures, when given a
// metrics struct, or adds outlines to the figure open between begin_figure and end_figure. Extent
// reads those outlines back from the figure's first vertex on.
class FigureText : public ::testing::Test {
protected:
  void SetUp() override { agg::svg::set_font_finder(TestFontFinder); }
  void TearDown() override { agg::svg::set_font_finder(nullptr); }

  // One x and one y, both absolute: the two last flags would make them relative to the pen.
  static void Place(builder& b, double x, double y) { b.prepare_text(&x, &y, 1, 1, false, false); }

  // Horizontal extent of the outlines added since vertex first.
  static void Extent(builder& b, unsigned first, double& x1, double& x2) {
    double y1, y2;
    agg::bounding_rect_single(b.storage(), first, &x1, &y1, &x2, &y2);
  }
};

}  // namespace

TEST_F(FigureText, MeasuringAddsNoVertices) {
  builder b;
  b.set_font_face(u"DejaVu Sans", nullptr);
  Place(b, 10, 50);
  SVGT_MTRC m = {};
  ASSERT_EQ(b.draw_text(u"Hg", nullptr, 0, &m), 1);
  EXPECT_EQ(b.storage().total_vertices(), 0u);
  EXPECT_GT(m.width, 15);
  EXPECT_LT(m.width, 30);
  EXPECT_GT(m.ascent, 9);
  EXPECT_GT(m.descent, 2);
  // The pen stands at 10, yet left is 0: the metrics count from the start of the text.
  EXPECT_EQ(m.left, 0);
  EXPECT_EQ(m.right, m.width);
}

TEST_F(FigureText, EndAnchorEndsTheTextAtX) {
  builder b;
  Place(b, 100, 50);
  SVGT_MTRC m = {};
  // Measured with the default anchor, and without moving the pen, which must still be at 100 for
  // the drawing below.
  ASSERT_EQ(b.draw_text(u"Wave", nullptr, 0, &m), 1);
  b.cur_attr().text_anchor = 2;
  b.begin_figure();
  ASSERT_EQ(b.draw_text(u"Wave", nullptr, 0, nullptr), 1);
  unsigned first = b.cur_attr().first_vertex;
  double x1, x2;
  Extent(b, first, x1, x2);
  b.end_figure();
  EXPECT_NEAR(x2, 100, 2);
  EXPECT_NEAR(x1, 100 - m.width, 2);
  // The text starts at 100 less its width and advances by that width, so the pen returns to 100.
  EXPECT_NEAR(b.text_x(), 100, 0.5);
}

TEST_F(FigureText, TooWideTextShrinks) {
  builder b;
  Place(b, 0, 40);
  SVGT_MTRC wide = {};
  ASSERT_EQ(b.draw_text(u"Shrinking text", nullptr, 0, &wide), 1);
  SVGT_MTRC fit = {};
  ASSERT_EQ(b.draw_text(u"Shrinking text", nullptr, wide.width * 0.75, &fit), 1);
  EXPECT_LE(fit.width, wide.width * 0.75 + 0.5);
  // The lower bound catches text shrunk much further than the limit asks.
  EXPECT_GT(fit.width, wide.width * 0.5);
  // Nothing fits in one pixel: the size falls to 4 and nothing is drawn.
  b.begin_figure();
  ASSERT_EQ(b.draw_text(u"Shrinking text", nullptr, 1, nullptr), 1);
  b.end_figure();
  // The call succeeds with 1 even so, unlike the missing font below, which gives 0. A figure left
  // without vertices is not kept.
  EXPECT_EQ(b.figure_count(), 0u);
}

TEST_F(FigureText, SmallUnstrokedTextIsOutlined) {
  builder b;
  double x = 0, y = 0;
  // Set before prepare_text, which takes the scale into account when it chooses outlines.
  b.cur_attr().transform = agg::trans_affine_scaling(0.5);
  b.prepare_text(&x, &y, 1, 1, false, false);
  EXPECT_EQ(b.cur_attr().text_outline, 1);
  EXPECT_EQ(b.cur_attr().even_odd, 1);
  builder c;
  c.prepare_text(&x, &y, 1, 1, false, false);
  EXPECT_EQ(c.cur_attr().text_outline, 0);
}

TEST_F(FigureText, RelativePositionsRunOnFromThePen) {
  builder b;
  Place(b, 10, 20);
  b.begin_figure();
  ASSERT_EQ(b.draw_text(u"ab", nullptr, 0, nullptr), 1);
  b.end_figure();
  double pen = b.text_x();
  EXPECT_GT(pen, 10);
  // The text has one character, so the 5 is used and the 7 is left over.
  double dx[2] = {5, 7}, dy[1] = {3};
  b.prepare_text(dx, dy, 2, 1, true, true);
  b.begin_figure();
  // The outlines of "ab" are in the same storage, so the extent must begin after them.
  unsigned first = b.cur_attr().first_vertex;
  ASSERT_EQ(b.draw_text(u"l", nullptr, 0, nullptr), 1);
  double x1, x2;
  Extent(b, first, x1, x2);
  b.end_figure();
  EXPECT_NEAR(x1, pen + 5, 3);
}

TEST_F(FigureText, NoFontAddsNothing) {
  agg::svg::set_font_finder(nullptr);  // the font engine, which is not configured here
  builder b;
  Place(b, 0, 10);
  b.begin_figure();
  EXPECT_EQ(b.draw_text(u"x", nullptr, 0, nullptr), 0);
  b.end_figure();
  EXPECT_EQ(b.figure_count(), 0u);
}

TEST_F(FigureText, FamilyListsAreKeptPerBuilder) {
  builder b;
  b.set_font_face(u"Lato, DejaVu Sans", nullptr);
  unsigned first = b.cur_attr().font_face;
  b.set_font_face(u"serif", nullptr);
  unsigned second = b.cur_attr().font_face;
  b.set_font_face(u"Lato, DejaVu Sans", nullptr);
  EXPECT_NE(first, 0u);
  EXPECT_NE(first, second);
  // The same list gets its first number back, even with another one set in between.
  EXPECT_EQ(b.cur_attr().font_face, first);
  b.set_font_face(nullptr, nullptr);
  // A null family leaves the current face as it was.
  EXPECT_EQ(b.cur_attr().font_face, first);
}

TEST_F(FigureText, FontsThroughTheProgramsFontEngine) {
  // A "fnt/" folder of our own whose sans face is the packaged DejaVu Sans.
  TempDir dir;
  std::filesystem::create_directories(dir.file("fnt/dejavu"));
  std::filesystem::create_symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                  dir.file("fnt/dejavu/DejaVuLGCSans.ttf"));
  FREE_TYPE engine;
  engine.shippedFolder.Load(dir.file16("fnt/").c_str());
  ASSERT_TRUE(engine.Configure());
  // SetUp installed the test finder, which has to go for the engine to be asked.
  agg::svg::set_font_finder(nullptr);
  agg::svg::set_font_engine(&engine);
  builder b;
  b.set_font_face(u"DejaVu Sans", nullptr);
  Place(b, 0, 20);
  SVGT_MTRC m = {};
  int drawn = b.draw_text(u"Hg", nullptr, 0, &m);
  // The engine is a local, so it is detached before the assertion, which leaves the test at once
  // if it fails.
  agg::svg::set_font_engine(nullptr);
  ASSERT_EQ(drawn, 1);
  EXPECT_GT(m.width, 15);
}
