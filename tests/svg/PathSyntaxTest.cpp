// Path data, transform lists, numbers, sizes and references, checked by the
// vertices and matrices they produce.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "svg/SvgReader.h"

using namespace agg::svg;

namespace {

// Feeds short strings to the SVG parser and checks the vertices, matrices and numbers that come
// back. The fixture holds one path builder and one parser that writes into it. Its helper opens a
// figure, parses path data, copies out the vertices that were added and closes the figure, so one
// test can run many rows against the same storage. Transforms, sizes, view boxes and references
// are read through the parser directly, and the last test calls the number reader without the
// fixture.
struct Vertex {
  unsigned cmd;
  double x, y;
};

struct Syntax : ::testing::Test {
  SVG_ENVR env;
  builder b;
  // Built from b and env, so both must stay declared above it: members are constructed in
  // declaration order.
  parser p{b, env.LayPage()};

  std::vector<Vertex> Path(const char16_t* d) {
    b.begin_figure();
    // Counting from here leaves out whatever the storage already holds, so the result has only
    // this path's vertices even when a loop calls Path again.
    unsigned first = b.storage().total_vertices();
    p.parse_path_points(d);
    std::vector<Vertex> out;
    for (unsigned i = first; i < b.storage().total_vertices(); ++i) {
      Vertex v;
      v.cmd = b.storage().vertex(i, &v.x, &v.y);
      out.push_back(v);
    }
    b.end_figure();
    return out;
  }
};

// The first control point of a smooth curve: the reflection of the last
// control point of a curve of its own kind, else the current point. Each
// case gives the control points expected (x, y pairs) of the last curve.
TEST_F(Syntax, SmoothCurvesReflectOnlyTheirOwnKind) {
  // The reflected point is twice the current point minus the last control point: after C 10 0 20
  // 10 30 10 it is (60 - 20, 20 - 10) = (40, 10), and after Q 10 20 30 10 it is (60 - 10, 20 - 20)
  // = (50, 0).
  struct Case {
    const char16_t* d;
    std::vector<double> controls;
  } cases[] = {
      {u"M 0 0 C 10 0 20 10 30 10 S 50 30 60 30", {40, 10, 50, 30}},
      {u"M 0 0 c 10 0 20 10 30 10 s 20 20 30 20", {40, 10, 50, 30}},
      {u"M 0 0 L 30 10 S 50 30 60 30", {30, 10, 50, 30}},
      {u"M 0 0 L 30 10 s 20 20 30 20", {30, 10, 50, 30}},
      {u"M 0 0 Q 10 20 30 10 S 50 30 60 30", {30, 10, 50, 30}},
      {u"M 0 0 Q 10 20 30 10 T 60 30", {50, 0}},
      {u"M 0 0 C 10 0 20 10 30 10 T 60 30", {30, 10}},
      {u"M 0 0 T 40 20", {0, 0}},
      {u"M 0 0 t 40 20", {0, 0}},
      // An arc is drawn as cubic curves, but is no curve command.
      {u"M 0 0 A 10 10 0 0 1 20 0 S 40 20 50 20", {20, 0, 40, 20}},
  };
  for (const Case& c : cases) {
    std::vector<Vertex> v = Path(c.d);
    // Two numbers make a point, so n is 2 for a cubic row and 1 for a quadratic one.
    size_t n = c.controls.size() / 2;
    ASSERT_GE(v.size(), n + 1) << std::u16string(c.d).size();
    for (size_t i = 0; i < n; ++i) {
      // The last vertex is the curve's end point and the n control points stand just before it.
      // With 7 vertices and n = 2 these are indices 4 and 5.
      const Vertex& control = v[v.size() - 1 - n + i];
      EXPECT_NEAR(control.x, c.controls[2 * i], 1e-9) << "case " << (&c - cases) << " point " << i;
      EXPECT_NEAR(control.y, c.controls[2 * i + 1], 1e-9) << "case " << (&c - cases) << " point " << i;
    }
  }
}

// An arc flag other than 0 or 1 ends the path before the arc.
TEST_F(Syntax, ArcFlagsAreZeroOrOne) {
  struct Case {
    const char16_t* d;
    size_t vertices;
  } cases[] = {
      {u"M 10 10 h -5 a 5 5 0 1 -1 5 5 z", 2},
      {u"M 10 10 h -5 a 5 5 0 2 1 5 5 z", 2},
      {u"M 10 10 h -5 a 5 5 0 1 x 5 5", 2},
  };
  // The two vertices are the move and the h line. Nothing of the refused arc is kept, and the z
  // after it is not carried out either.
  for (const Case& c : cases) EXPECT_EQ(Path(c.d).size(), c.vertices) << (&c - cases);
  // Flags may stand without separators.
  EXPECT_GT(Path(u"M 10 10 h -5 a5 5 0 1110 5").size(), 3u);
}

TEST_F(Syntax, PathCommandsAndImplicitRepeats) {
  auto v = Path(u"M 10 10 20 20 30 10");
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].cmd, unsigned(agg::path_cmd_move_to));
  EXPECT_EQ(v[1].cmd, unsigned(agg::path_cmd_line_to));
  EXPECT_EQ(v[2].cmd, unsigned(agg::path_cmd_line_to));
  EXPECT_DOUBLE_EQ(v[2].x, 30);
  EXPECT_DOUBLE_EQ(v[2].y, 10);

  // A leading relative move counts from the origin, and the pair after it is a relative line: 10 +
  // 20 gives 30 on both axes.
  v = Path(u"m 10 10 20 20");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_DOUBLE_EQ(v[1].x, 30);
  EXPECT_DOUBLE_EQ(v[1].y, 30);

  // A minus sign starts a new number without any separator, so 10-5 reads as 10 and -5.
  v = Path(u"M0,0L10-5");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_DOUBLE_EQ(v[1].x, 10);
  EXPECT_DOUBLE_EQ(v[1].y, -5);

  v = Path(u"M1e2 .5");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_DOUBLE_EQ(v[0].x, 100);
  EXPECT_DOUBLE_EQ(v[0].y, 0.5);
}

TEST_F(Syntax, ArcFlagsWrittenTogether) {
  auto apart = Path(u"M 0 0 A 5 5 0 1 1 10 0");
  // Each flag takes a single digit, so 1110 reads as flag 1, flag 1 and then x = 10.
  auto together = Path(u"M0 0A5 5 0 1110 0");
  ASSERT_GT(apart.size(), 2u);
  ASSERT_EQ(apart.size(), together.size());
  for (size_t i = 0; i < apart.size(); ++i) {
    EXPECT_NEAR(apart[i].x, together[i].x, 1e-9);
    EXPECT_NEAR(apart[i].y, together[i].y, 1e-9);
  }
  EXPECT_NEAR(apart.back().x, 10, 1e-9);
  // A large sweep arc of radius 5 over a chord of 10 is a half circle.
  double lowest = 0, highest = 0;
  for (const Vertex& v : apart) lowest = std::min(lowest, v.y), highest = std::max(highest, v.y);
  // The chord equals the diameter, so the centre is (5, 0) and the arc reaches 5 away from the
  // axis. Taking the larger side accepts a bulge either way.
  EXPECT_NEAR(std::max(-lowest, highest), 5, 0.2);
}

TEST_F(Syntax, RotatedEllipticArc) {
  // In the order the checks below bear out: centre (50, 50), radii 40 and 20, turn of 0.5, start
  // angle 0, end near pi.
  auto v = Path(u"M 90 50 E 50 50 40 20 0.5 0 3.14159 0");
  ASSERT_GT(v.size(), 3u);
  // Every point lies on the ellipse of radii 40 and 20 turned by 0.5 rad.
  for (size_t i = 1; i < v.size(); ++i) {
    if (!agg::is_vertex(v[i].cmd)) continue;
    double dx = v[i].x - 50, dy = v[i].y - 50;
    // Turns the offset back by 0.5 rad into the ellipse's own axes, where the equation is u²/40² +
    // w²/20² = 1.
    double u = dx * std::cos(0.5) + dy * std::sin(0.5), w = -dx * std::sin(0.5) + dy * std::cos(0.5);
    EXPECT_NEAR(u * u / 1600 + w * w / 400, 1, 0.02) << i;
  }
  // It starts at angle 0 (turned) and ends near angle pi.
  EXPECT_NEAR(v.back().x, 50 - 40 * std::cos(0.5), 0.5);
}

TEST_F(Syntax, MalformedPathsEndWithoutLooping) {
  // A line with only one readable coordinate adds nothing, so "L 5 -" leaves the move alone. An
  // unknown letter ends the whole path: the L 9 9 after x is not drawn.
  struct CASE {
    const char16_t* d;
    size_t vertices;
  } cases[] = {{u"M 0 0 L 5 -", 1}, {u"M 0 0 L 5 5 .", 2}, {u"M 0 0 L 1 1 x L 9 9", 2},
               {u"M +", 0},         {u"L", 0},             {u"M 0 0 L 5 5 Z 5", 3}};
  for (const CASE& c : cases) {
    auto v = Path(c.d);
    size_t n = 0;
    // Counts only drawing commands, since a close is stored as a command without a point of its
    // own.
    for (const Vertex& x : v) n += agg::is_vertex(x.cmd);
    EXPECT_EQ(n, c.vertices) << std::string(c.d, c.d + std::char_traits<char16_t>::length(c.d));
  }
}

TEST_F(Syntax, TransformLists) {
  // A function with a wrong number of arguments, such as rotate(90, 50) or a five-number matrix,
  // leaves the identity, while an unknown name is passed over and the next function still applies.
  // Turning by 90 degrees about (50, 50) maps (x, y) to (100 - y, x), hence the offset 100, 0.
  struct CASE {
    const char16_t* text;
    double m[6];  // sx shy shx sy tx ty
  } cases[] = {
      {u"translate(10)", {1, 0, 0, 1, 10, 0}},
      {u"scale(2)", {2, 0, 0, 2, 0, 0}},
      {u"rotate(90, 50)", {1, 0, 0, 1, 0, 0}},
      {u"matrix(1 2 3 4 5)", {1, 0, 0, 1, 0, 0}},
      {u"matrix(1,2,3,4,5,6)", {1, 2, 3, 4, 5, 6}},
      {u"rotate(90 50 50)", {0, 1, -1, 0, 100, 0}},
      {u"translate(10,20) scale(2)", {2, 0, 0, 2, 10, 20}},
      {u"bogus(3) translate(1 2)", {1, 0, 0, 1, 1, 2}},
      {u"rotate(45deg)", {std::cos(M_PI / 4), std::sin(M_PI / 4), -std::sin(M_PI / 4), std::cos(M_PI / 4), 0, 0}},
      {u"skewX(45)", {1, 0, 1, 1, 0, 0}},
  };
  for (const CASE& c : cases) {
    agg::trans_affine m = p.parse_transform(c.text);
    double got[6] = {m.sx, m.shy, m.shx, m.sy, m.tx, m.ty};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], c.m[i], 1e-9) << i;
  }
  // Order: translate then rotate turns a point first, then moves it.
  agg::trans_affine m = p.parse_transform(u"translate(10 0) rotate(90)");
  // The point (1, 0) turns to (0, 1) and moves to (10, 1). The opposite order would give (0, 11).
  double x = 1, y = 0;
  m.transform(&x, &y);
  EXPECT_NEAR(x, 10, 1e-9);
  EXPECT_NEAR(y, 1, 1e-9);
}

TEST_F(Syntax, SizesViewBoxesAndReferences) {
  // The expected values fix 35 units to a centimetre, so 2in is 2 * 2.54 * 35 = 177.8, and 1.3
  // units to a point. A percentage comes back negated, which sets it apart from a length.
  EXPECT_DOUBLE_EQ(parser::parse_image_size(u"10cm"), 350);
  EXPECT_DOUBLE_EQ(parser::parse_image_size(u"100%"), -100);
  EXPECT_DOUBLE_EQ(parser::parse_image_size(u"12"), 12);
  EXPECT_DOUBLE_EQ(parser::parse_image_size(u"10pt"), 13);
  EXPECT_DOUBLE_EQ(parser::parse_image_size(u"2in"), 177.8);
  EXPECT_DOUBLE_EQ(parser::parse_image_size(u"1m"), 3500);
  EXPECT_DOUBLE_EQ(parser::parse_image_size(u"1mm"), 3.5);

  double box[4];
  EXPECT_TRUE(p.parse_view_box(u"0 0 100 50", box));
  EXPECT_DOUBLE_EQ(box[2], 100);
  EXPECT_FALSE(p.parse_view_box(u"0,0,100,50", box));
  EXPECT_FALSE(p.parse_view_box(u"0 0 -1 5", box));

  // Must come before the percentages below: x takes its share of 200 and y of 80, while a plain
  // number becomes a fraction. The 10% in the list further down gives 20, a share of the
  // horizontal base.
  p.set_percent_base(200, 80);
  EXPECT_DOUBLE_EQ(p.parse_number(u"50%", axis_x), 100);
  EXPECT_DOUBLE_EQ(p.parse_number(u"50%", axis_y), 40);
  EXPECT_DOUBLE_EQ(p.parse_number(u"50%", axis_plain), 0.5);
  EXPECT_DOUBLE_EQ(p.parse_number(u"10px", axis_x), 10);

  double v[4];
  EXPECT_EQ(p.parse_number_list(u"1, 2 ,3 10%", v, 4), 4);
  EXPECT_DOUBLE_EQ(v[3], 20);
  // Reading stops at the capacity passed in, so a result of 4 does not tell whether more numbers
  // followed.
  EXPECT_EQ(p.parse_number_list(u"1 2 3 4 5", v, 4), 4);

  int length;
  const char16_t* id = parser::parse_reference(u" ('#abc') x", length);
  // Stops the test on null, because building a string from a null pointer is undefined.
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(std::u16string(id, size_t(length)), u"abc");
  EXPECT_EQ(parser::parse_reference(u"(\"#a\")", length), nullptr);
}

TEST(Numbers, ReadWithoutLocaleAndBounded) {
  double v;
  // The result is the count of characters read, 0 when no number starts there. An exponent without
  // digits is left unread, so "1e" consumes only the 1, and a value too large for a double is
  // consumed whole yet stays finite.
  EXPECT_EQ(read_number(u"-1.5e3x", v), 6);
  EXPECT_DOUBLE_EQ(v, -1500);
  EXPECT_EQ(read_number(u"1e", v), 1);
  EXPECT_DOUBLE_EQ(v, 1);
  EXPECT_EQ(read_number(u"-", v), 0);
  EXPECT_EQ(read_number(u".", v), 0);
  EXPECT_EQ(read_number(u"inf", v), 0);
  EXPECT_EQ(read_number(u"-nan", v), 0);
  EXPECT_EQ(read_number("1e999", v), 5);
  EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
