#include <gtest/gtest.h>

#include "Actor.h"
#include "Morph.h"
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

// A square traced from its top-left corner, clockwise or not on the canvas;
// open, it stops before its last edge.
void Square(FSHP& s, int x0, int y0, int size, bool clockwise, FILL_DSCR* f0, FILL_DSCR* f1, bool open = false) {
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
  if (!open) s.TraceLine(x0, y0, f0, f1, nullptr);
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

// One black fill style on side 0 or 1 of the edges to come, in 320 twips.
void OneSided(FSHP& s, int side, FILL_DSCR*& f0, FILL_DSCR*& f1) {
  FILL_DSCR* f = SolidGroup(s, {Colour(0, 0, 0)});
  f0 = side ? nullptr : f;
  f1 = side ? f : nullptr;
  s.bounds = AREA(0, 0, 320, 320);
}

// The shape normalized and drawn at one pixel per 20 twips on 16 x 16 pixels.
std::string Picture16(FSHP& s) {
  s.Normalize();
  Canvas k(16, 16);
  MTRX m;
  m.scaleX = m.scaleY = 1.6f;  // 20 twips to 32 units: one pixel
  TNLZ t;
  s.Render(k.p, m, t, nullptr);
  return k.Picture();
}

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
      FILL_DSCR *f0, *f1;
      OneSided(s, side, f0, f1);
      Square(s, 20, 20, 280, ways & 1, f0, f1);
      Square(s, 60, 60, 200, ways & 2, f0, f1);
      Square(s, 100, 100, 120, ways & 4, f0, f1);
      EXPECT_EQ(Picture16(s), expected) << "side " << side << " ways " << ways;
    }
}

// Two overlapping squares of one style: a movie's shape fills their overlap
// by the even-odd rule unless its flags ask for the non-zero one; a script's
// drawing (no tag version) keeps the nesting rule and fills it.
TEST(Shape, OverlappingOutlinesOfOneStyleFollowTheFillRule) {
  struct Case {
    int version, nonZero;
    bool overlapFilled;
  } cases[] = {{1, 0, false}, {3, 0, false}, {4, 0, false}, {4, 1, true}, {0, 0, true}};
  for (const Case& c : cases)
    for (int ways = 0; ways < 4; ways++) {
      FSHP s;
      FILL_DSCR *f0, *f1;
      OneSided(s, 1, f0, f1);
      s.version = uint8_t(c.version);
      s.nonZero = uint8_t(c.nonZero);
      Square(s, 20, 20, 180, ways & 1, f0, f1);
      Square(s, 100, 100, 180, ways & 2, f0, f1);
      std::string expected;
      for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
          bool a = x >= 1 && x < 10 && y >= 1 && y < 10, b = x >= 5 && x < 14 && y >= 5 && y < 14;
          expected += (a && b ? c.overlapFilled : a || b) ? '#' : '.';
        }
        expected += '\n';
      }
      EXPECT_EQ(Picture16(s), expected) << "version " << c.version << " non-zero " << c.nonZero << " ways " << ways;
    }
}

// A figure that does not come back to its start is filled as if a straight
// edge closed it: an open square fills as the closed one, with either side's
// style and traced either way round.
TEST(Shape, OpenFiguresFillAsIfClosed) {
  for (int side = 0; side < 2; side++)
    for (int ways = 0; ways < 2; ways++) {
      std::string pictures[2];
      for (int open = 0; open < 2; open++) {
        FSHP s;
        FILL_DSCR *f0, *f1;
        OneSided(s, side, f0, f1);
        Square(s, 40, 40, 220, ways, f0, f1, open);
        pictures[open] = Picture16(s);
      }
      EXPECT_NE(pictures[0].find("##########"), std::string::npos);
      EXPECT_EQ(pictures[1], pictures[0]) << "side " << side << " ways " << ways << "\n" << pictures[1];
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

// A morph from a square at (0, 0) of side 200 to one at (400, 0) of side
// 200 (twips), solid black to white, with a line of width 20 to 60.
void SquareMorph(MRPH& m) {
  m.startBounds = AREA(0, 0, 200, 200);
  m.endBounds = AREA(400, 0, 600, 200);
  m.fills.Allocate(1, 0);
  m.fills.data[0] = MRPH_FILL();
  m.fills.data[0].startColour = Colour(0, 0, 0);
  m.fills.data[0].endColour = Colour(255, 255, 255);
  m.lines.Allocate(1, 0);
  m.lines.data[0] = MRPH_LINE();
  m.lines.data[0].startWidth = 20;
  m.lines.data[0].endWidth = 60;
  int corners[5][2] = {{0, 0}, {200, 0}, {200, 200}, {0, 200}, {0, 0}};
  for (int outline = 0; outline < 2; outline++)
    for (int i = 0; i < 5; i++) {
      int x = corners[i][0] + outline * 400, y = corners[i][1];
      m.AppendVertex(x, y, x, y, 0, 1, i ? 1 : 0, outline, i ? 0 : VERTEX_MOVE);  // clockwise: inside on the right
    }
}

std::string Edges(FSHP& s) {
  std::string out;
  for (FSHP::SGMT* e = s.firstEdge; e; e = e->next)
    out += std::to_string(e->x0) + "," + std::to_string(e->y0) + ">" + std::to_string(e->x1) + "," +
           std::to_string(e->y1) + " ";
  return out;
}

TEST(Morph, ShapesBetweenStartAndEnd) {
  MRPH m;
  SquareMorph(m);
  struct Case { unsigned ratio; const char* edges; int width; uint8_t grey; } cases[] = {
      {0, "0,0>200,0 200,0>200,200 200,200>0,200 0,200>0,0 ", 20, 0},
      {65535, "400,0>600,0 600,0>600,200 600,200>400,200 400,200>400,0 ", 60, 255},
      // 32768 weighs 32769: coordinates round down, colours to nearest.
      {32768, "200,0>400,0 400,0>400,200 400,200>200,200 200,200>200,0 ", 40, 128},
      {16384, "100,0>300,0 300,0>300,200 300,200>100,200 100,200>100,0 ", 30, 64},
  };
  for (auto& c : cases) {
    FSHP s;
    m.BuildShape(s, c.ratio);
    EXPECT_EQ(Edges(s), c.edges) << c.ratio;
    ASSERT_NE(s.lineGroups, nullptr);
    EXPECT_EQ(s.lineGroups->styles[0].width, c.width) << c.ratio;
    EXPECT_EQ(s.fillGroups->styles[0].colour.red, c.grey) << c.ratio;
    EXPECT_EQ(s.firstEdge->fill1, &s.fillGroups->styles[0]);
    EXPECT_EQ(s.firstEdge->line, &s.lineGroups->styles[0]);
  }
  AREA a;
  EXPECT_EQ(m.LayArea(a, 65535), 1);
  EXPECT_EQ(a, AREA(400, 0, 600, 200));
}

TEST(Morph, StraightToCurvedAndShorterEnd) {
  MRPH m;
  m.fills.Allocate(1, 0);
  m.fills.data[0] = MRPH_FILL();
  // Start: a straight edge (0,0)-(0,800), its midpoint kept as control.
  m.AppendVertex(0, 0, 0, 0, 0, 0, 0, 0, VERTEX_MOVE);
  m.AppendVertex(0, 800, 0, 400, 1, 0, 0, 0, 0);
  m.AppendVertex(400, 800, 200, 800, 1, 0, 0, 0, 0);
  // End: the same ends, curved through (800, 400); no third point.
  m.AppendVertex(0, 0, 0, 0, 0, 0, 0, 1, VERTEX_MOVE);
  m.AppendVertex(0, 800, 800, 400, 1, 0, 0, 1, VERTEX_CURVE);
  FSHP start, half;
  m.BuildShape(start, 0);
  m.BuildShape(half, 65535);
  // At ratio 0 the curve has its control on the straight line: every edge lies on x = 0.
  for (FSHP::SGMT* e = start.firstEdge; e; e = e->next) EXPECT_EQ(e->x1, 0);
  // At the end it bulges to the control's side: its middle at x 400, ending on the anchor.
  int widest = 0;
  for (FSHP::SGMT* e = half.firstEdge; e; e = e->next) widest = std::max(widest, e->x1);
  EXPECT_EQ(widest, 400);
  EXPECT_EQ(half.lastEdge->x1, 0);
  EXPECT_EQ(half.lastEdge->y1, 800);
  EXPECT_GT(half.edgeCount, 1);
  // The end outline has no third point: the start's third edge is not drawn.
  EXPECT_EQ(start.lastEdge->y1, 800);
  EXPECT_EQ(start.lastEdge->x1, 0);
}

TEST(Morph, GradientStopsAndStyleIndexes) {
  MRPH m;
  m.fills.Allocate(1, 0);
  MRPH_FILL& f = m.fills.data[0];
  f = MRPH_FILL();
  f.kind = FillLinear;
  f.stopCount = 3;
  uint8_t sr[3] = {0, 100, 255}, er[3] = {10, 201, 255};
  for (int k = 0; k < 3; k++) {
    f.startRatios[k] = sr[k];
    f.endRatios[k] = er[k];
    f.startStops[k] = Colour(0, 10 * k, 0);
    f.endStops[k] = Colour(255, 10 * k + 1, 0);
  }
  f.endMatrix.translateX = 1000;
  // Index 0 and an index past the styles give no style.
  m.AppendVertex(0, 0, 0, 0, 0, 0, 0, 0, VERTEX_MOVE);
  m.AppendVertex(10, 0, 5, 0, 2, 1, 3, 0, 0);
  m.AppendVertex(0, 0, 0, 0, 0, 0, 0, 1, VERTEX_MOVE);
  m.AppendVertex(10, 0, 5, 0, 2, 1, 3, 1, 0);
  FSHP s;
  m.BuildShape(s, 32768);
  const FILL_DSCR& d = s.fillGroups->styles[0];
  EXPECT_EQ(d.kind, FillLinear);
  EXPECT_EQ(d.stopCount, 3);
  EXPECT_EQ(d.ratios[0], 5);    // 10 * 32769 >> 16 = 5.0002
  EXPECT_EQ(d.ratios[1], 150);  // 100 + (101 * 32769 >> 16) = 150.5 down
  EXPECT_EQ(d.stops[0].red, 128);
  EXPECT_EQ(d.stops[2].green, 21);  // 20 to 21 at just over a half rounds up
  EXPECT_EQ(d.styleMatrix.translateX, 500);
  EXPECT_EQ(s.lineGroups, nullptr);
  EXPECT_EQ(s.firstEdge->fill0, nullptr);
  EXPECT_EQ(s.firstEdge->fill1, &s.fillGroups->styles[0]);
  EXPECT_EQ(s.firstEdge->line, nullptr);
}

TEST(Morph, DrawsAtTheRolesRatio) {
  MRPH m;
  SquareMorph(m);
  m.lines.data[0].startWidth = m.lines.data[0].endWidth = 0;
  ROLE role;
  role.character = &m;
  for (unsigned ratio : {0u, 65535u}) {
    Canvas k(32, 12);
    MTRX mx;
    mx.scaleX = mx.scaleY = 1.6f;  // a pixel per 20 twips
    TNLZ t;
    role.ratio = uint16_t(ratio);
    m.Render(k.p, mx, t, &role);
    // The start square covers pixels 0..9 in black, the end one 20..29 in white.
    TINT start = k.At(5, 5), end = k.At(25, 5);
    EXPECT_EQ(start.alpha, ratio ? 0 : 255) << ratio;
    EXPECT_EQ(end.alpha, ratio ? 255 : 0) << ratio;
    if (ratio) {
      EXPECT_EQ(end.red, 255);
    }
    EXPECT_EQ(k.At(15, 5).alpha, 0) << ratio;
  }
}

TEST(Shape, PrintDumpsFiguresEdgesAndStyles) {
  FSHP s;
  FILL_DSCR* solid = SolidGroup(s, {Colour(0x12, 0x34, 0x56)});
  STYLE_GROUP<FILL_DSCR>* g = s.AddFillGroup(1);
  g->styles[0].kind = FillLinear;
  g->styles[0].stopCount = 2;
  g->styles[0].stops[0] = Colour(255, 0, 0);
  g->styles[0].stops[1] = Colour(0, 0, 255);
  STYLE_GROUP<LINE_DSCR>* l = s.AddLineGroup(1);
  l->styles[0].colour = Colour(0, 0xAA, 0);
  s.StartFigure(0, 0);
  s.TraceLine(10, 0, solid, &g->styles[0], &l->styles[0]);
  s.StartFigure(-3, 4);
  s.TraceLine(-3, 40, nullptr, nullptr, nullptr);
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  unsigned flags[1] = {0x1B};
  int parents[1] = {-1};
  AREA boxes[1] = {AREA(0, 0, 11, 1)};
  EXPECT_EQ(s.Print(out, flags, parents, boxes, 1), 1);
  std::fclose(out);
  std::string dump(text, length);
  free(text);
  EXPECT_EQ(dump,
            "Figure: 0  Mdl: 1B  Scp: -1  Ubc: 0 0 11 1\n"
            "(    0,    0) - (   10,    0)   f0: #123456         f1: #FF0000-0000FF  l0: #00AA00\n"
            "(   -3,    4) - (   -3,   40)                                           \n");
  EXPECT_EQ(s.Print(nullptr, flags, parents, boxes, 1), 0);
}

}  // namespace
