#include <gtest/gtest.h>

#include "Plotter.h"
#include "Shape.h"

namespace {

TINT Colour(int r, int g, int b, int a = 255) {
  TINT t;
  t.SetColor(r, g, b);
  t.alpha = uint8_t(a);
  return t;
}

FILL_DSCR* SolidGroup(FSHP& s, std::initializer_list<TINT> colours) {
  STYLE_GROUP<FILL_DSCR>* g = s.AddFillGroup(int(colours.size()));
  int i = 0;
  for (TINT c : colours) {
    g->styles[i].kind = FillSolid;
    g->styles[i].colour = c;
    i++;
  }
  s.CheckStyles(g->styles, g->count);
  return g->styles;
}

// A square traced from its top-left corner, clockwise or not on the canvas.
void Square(FSHP& s, int x0, int y0, int size, bool clockwise, FILL_DSCR* f0, FILL_DSCR* f1) {
  s.StartFigure(x0, y0);
  int x1 = x0 + size, y1 = y0 + size;
  if (clockwise) {
    s.TraceLine(x1, y0, f0, f1, nullptr);
    s.TraceLine(x1, y1, f0, f1, nullptr);
    s.TraceLine(x0, y1, f0, f1, nullptr);
  } else {
    s.TraceLine(x0, y1, f0, f1, nullptr);
    s.TraceLine(x1, y1, f0, f1, nullptr);
    s.TraceLine(x1, y0, f0, f1, nullptr);
  }
  s.TraceLine(x0, y0, f0, f1, nullptr);
}

struct Canvas {
  PLTT p;
  Canvas(int w, int h) {
    EXPECT_EQ(p.Configure(PAIR(w, h)), 1);
    p.SetBackground(-1, 0);
    p.ClearCanvas(p.LaySurface());
    p.SetClipping(p.LaySurface(), 0, 0, 0, 0);
  }
  TINT At(int x, int y) { return reinterpret_cast<TINT*>(p.Row(y))[x]; }
  // The pixels that are at least half covered, as text rows.
  std::string Picture() {
    std::string out;
    for (int y = 0; y < p.height; y++) {
      for (int x = 0; x < p.width; x++) out += At(x, y).alpha >= 128 ? '#' : '.';
      out += '\n';
    }
    return out;
  }
};

int CountEdges(const FSHP& s) {
  int n = 0;
  for (FSHP::SGMT* e = s.firstEdge; e; e = e->next) n++;
  return n;
}

TEST(Shape, CurvesFlattenByTheirSize) {
  struct Case { int cx, cy, x, y, edges; } cases[] = {
      {32, 0, 32, 32, 1},       // the control triangle spans 64 twips
      {33, 0, 33, 32, 2},       // just over: split once
      {2000, 0, 2000, 2000, 16}, {-3000, 500, 10, 4000, 16}};
  for (auto c : cases) {
    FSHP s;
    s.StartFigure(0, 0);
    s.TraceCurve(c.cx, c.cy, c.x, c.y, nullptr, nullptr, nullptr);
    EXPECT_EQ(CountEdges(s), c.edges) << c.cx;
    ASSERT_NE(s.lastEdge, nullptr);
    EXPECT_EQ(s.lastEdge->x1, c.x);
    EXPECT_EQ(s.lastEdge->y1, c.y);
    EXPECT_EQ(s.firstEdge->flags & EdgeStartsFigure, 1u);
    // The edges form one chain from the pen to the anchor.
    for (FSHP::SGMT* e = s.firstEdge; e->next; e = e->next) {
      EXPECT_EQ(e->x1, e->next->x0);
      EXPECT_EQ(e->y1, e->next->y0);
    }
  }
}

TEST(Shape, TraceToThePenAddsNothing) {
  FSHP s;
  s.StartFigure(5, 5);
  s.TraceLine(5, 5, nullptr, nullptr, nullptr);
  EXPECT_EQ(s.edgeCount, 0);
  s.TraceLine(9, 5, nullptr, nullptr, nullptr);
  ASSERT_EQ(s.edgeCount, 1);
  EXPECT_EQ(s.firstEdge->flags, unsigned(EdgeStartsFigure));
}

TEST(Shape, EqualStylesBecomeAliases) {
  FSHP s;
  FILL_DSCR* a = SolidGroup(s, {Colour(1, 2, 3), Colour(1, 2, 3), Colour(4, 5, 6)});
  EXPECT_EQ(a[1].alias, &a[0]);
  EXPECT_EQ(a[1].kind, FillAlias);
  EXPECT_EQ(a[2].alias, nullptr);
  FILL_DSCR* b = SolidGroup(s, {Colour(4, 5, 6)});
  EXPECT_EQ(b[0].alias, &a[2]);
  s.StartFigure(0, 0);
  s.TraceLine(10, 0, &a[1], nullptr, nullptr);
  EXPECT_EQ(s.firstEdge->fill0, &a[0]);
}

TEST(Shape, OneSidedNestedSquaresLeaveAHole) {
  // Three nested squares, each with style 0 only (or style 1 only), traced
  // either way round: the ring between the outer two is filled, the middle
  // square is empty and the innermost is filled again.
  const char* expected =
      "................\n"
      ".##############.\n"
      ".##############.\n"
      ".##..........##.\n"
      ".##..........##.\n"
      ".##..######..##.\n"
      ".##..######..##.\n"
      ".##..######..##.\n"
      ".##..######..##.\n"
      ".##..######..##.\n"
      ".##..######..##.\n"
      ".##..........##.\n"
      ".##..........##.\n"
      ".##############.\n"
      ".##############.\n"
      "................\n";
  for (int side = 0; side < 2; side++)
    for (int ways = 0; ways < 8; ways++) {
      FSHP s;
      FILL_DSCR* f = SolidGroup(s, {Colour(0, 0, 0)});
      FILL_DSCR* f0 = side ? nullptr : f;
      FILL_DSCR* f1 = side ? f : nullptr;
      s.bounds = AREA(0, 0, 320, 320);
      Square(s, 20, 20, 280, ways & 1, f0, f1);
      Square(s, 60, 60, 200, ways & 2, f0, f1);
      Square(s, 100, 100, 120, ways & 4, f0, f1);
      s.Normalize();
      Canvas k(16, 16);
      MTRX m;
      m.scaleX = m.scaleY = 1.6f;  // 20 twips to 32 units: one pixel
      TNLZ t;
      s.Render(k.p, m, t, nullptr);
      EXPECT_EQ(k.Picture(), expected) << "side " << side << " ways " << ways;
    }
}

TEST(Shape, MirroredMatrixFillsTheSamePixels) {
  FSHP s;
  FILL_DSCR* f = SolidGroup(s, {Colour(0, 0, 0)});
  s.StartFigure(0, 0);
  s.TraceLine(200, 0, nullptr, f, nullptr);
  s.TraceLine(100, 180, nullptr, f, nullptr);
  s.TraceLine(0, 0, nullptr, f, nullptr);
  Canvas plain(24, 12), mirror(24, 12);
  MTRX m;
  m.scaleX = m.scaleY = 1.6f;
  m.translateX = 8 * 32;
  TNLZ t;
  s.Render(plain.p, m, t, nullptr);
  MTRX r = m;
  r.scaleX = -1.6f;
  r.translateX = 8 * 32 + 320;  // the triangle is symmetric about x = 100 twips
  s.Render(mirror.p, r, t, nullptr);
  EXPECT_NE(plain.Picture().find('#'), std::string::npos);
  EXPECT_EQ(plain.Picture(), mirror.Picture());
}

TEST(Shape, LineWidthFollowsTheScale) {
  // A 20-twip line at 1.6 units per twip is 2 x 16 units: one pixel high,
  // with half-pixel square ends.
  FSHP s;
  STYLE_GROUP<LINE_DSCR>* lines = s.AddLineGroup(1);
  lines->styles[0].width = 20;
  lines->styles[0].colour = Colour(255, 255, 255);
  s.bounds = AREA(0, 0, 201, 101);
  s.StartFigure(100, 100);
  s.TraceLine(300, 100, nullptr, nullptr, &lines->styles[0]);
  s.Normalize();
  EXPECT_EQ(s.halfLineWidth, 10);
  Canvas k(24, 10);
  MTRX m;
  m.scaleX = m.scaleY = 1.6f;
  m.translateY = 16;  // the line's centre on a pixel boundary: 160 + 16 = 176 units
  TNLZ t;
  s.Render(k.p, m, t, nullptr);
  for (int x = 5; x < 15; x++) {
    EXPECT_EQ(k.At(x, 4).alpha, 0) << x;
    EXPECT_EQ(k.At(x, 5).alpha, 255) << x;
    EXPECT_EQ(k.At(x, 6).alpha, 0) << x;
  }
  // Square ends: half a pixel beyond the end points at pixels 5 and 15.
  EXPECT_NEAR(k.At(4, 5).alpha, 128, 1);
  EXPECT_EQ(k.At(3, 5).alpha, 0);
  EXPECT_NEAR(k.At(15, 5).alpha, 128, 1);
  EXPECT_EQ(k.At(16, 5).alpha, 0);
}

TEST(Shape, AreaAndLineCleanup) {
  FSHP s;
  FILL_DSCR* f = SolidGroup(s, {Colour(9, 9, 9)});
  STYLE_GROUP<LINE_DSCR>* lines = s.AddLineGroup(2);
  lines->styles[0].width = 6;
  lines->styles[0].colour = Colour(9, 9, 9);
  lines->styles[1].width = 4;
  lines->styles[1].colour = Colour(1, 1, 1);
  s.bounds = AREA(0, 0, 100, 100);
  s.StartFigure(0, 0);
  s.TraceLine(50, 0, f, f, &lines->styles[0]);  // same colour both sides: not stroked
  s.TraceLine(50, 50, f, f, &lines->styles[1]);
  s.TraceLine(0, 50, f, nullptr, &lines->styles[0]);
  s.Normalize();
  EXPECT_EQ(s.firstEdge->line, nullptr);
  EXPECT_NE(s.firstEdge->next->line, nullptr);
  EXPECT_NE(s.lastEdge->line, nullptr);
  AREA a;
  EXPECT_EQ(s.LayArea(a, 0), 1);
  EXPECT_EQ(a, AREA(-5, -5, 105, 105));
}

}  // namespace
