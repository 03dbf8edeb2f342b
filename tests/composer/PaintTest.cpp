// Painting parsed, styled documents into a layer pixmap: backgrounds,
// borders of each style (solid ones against rsvg-convert's drawing of the
// same trapezoids), shadows, outlines, text and its selection, markers,
// opacity overlays and rotations, checked by pixel probes at hand-computed
// places.
#include <vector>
#include "PaintKit.h"

namespace {

constexpr const char16_t* Reset = u"body{margin:0}";
constexpr int White = 0xFFFFFF;

TEST(Paint, CanvasElementAndContentBoxBackgrounds) {
  PaintPage p;
  p.Load(u"<div id=a style='height:50px;background:#ff0000'></div>"
         u"<div id=b style='height:20px;padding:10px;background:#0000ff;background-clip:content-box'></div>",
         Reset);
  p.Paint();
  EXPECT_EQ(p.At(10, 10), 0xFF0000);
  // No root or body background: the canvas colour over the whole page.
  EXPECT_EQ(p.At(10, 300), White);
  EXPECT_EQ(p.At(799, 599), White);
  // Content-box clip: the paddings stay unpainted.
  EXPECT_EQ(p.At(5, 55), White);
  EXPECT_EQ(p.At(15, 65), 0x0000FF);
  EXPECT_EQ(p.surface.starts, 1);
  EXPECT_EQ(p.surface.stops, 1);
  EXPECT_EQ(p.surface.handedBack, AREA(0, 0, 800, 600));
  EXPECT_EQ(p.posts, 1);
}

TEST(Paint, ARootWithoutABoxStillColoursTheCanvas) {
  // The root's own background covers the page; nothing inside it shows.
  PaintPage p;
  p.Load(u"<p>FAIL</p><div id=d style='height:100px;background:#ff0000'></div>",
         u"html{display:none;background:#008000;color:#ff0000} body{background:#ff0000}");
  p.Paint();
  for (PAIR at : {PAIR{5, 5}, PAIR{30, 50}, PAIR{400, 300}, PAIR{799, 599}})
    EXPECT_EQ(p.At(at.x, at.y), 0x008000) << at.x << "," << at.y;
  EXPECT_EQ(p.cmps.ShownPlot(p.E("d")), nullptr);
}

TEST(Paint, BodyBackgroundCoversThePageOnce) {
  PaintPage p;
  p.Load(u"<div id=a style='height:30px;margin:20px'></div>", u"body{margin:0;background:rgba(0,128,0,0.5)}");
  p.Paint();
  // Half green over the canvas once (0x80 of 0x008000 over white), not twice.
  int expected = 0x7FBF7F;
  EXPECT_LE(Distance(p.At(400, 500), expected), 1) << std::hex << p.At(400, 500);
  EXPECT_LE(Distance(p.At(30, 30), expected), 1) << std::hex << p.At(30, 30);
}

// A background picture is placed in the padding box (a corner position
// sits inside the borders) and shows only over its own box, also when it is
// fixed to the page.
TEST(Paint, BackgroundPictureIsPlacedInThePaddingBoxAndStaysInItsBox) {
  PaintPage p;
  p.Load(u"<div id=a></div><div id=b></div>",
         u"body{margin:0} div{width:100px;height:100px;border:10px solid #000000;background-size:10px 10px}"
         u"#a{background-repeat:no-repeat;background-position:right bottom}"
         u"#b{margin-left:200px;background-attachment:fixed}");
  p.GiveBlueTile({"a", "b"});
  p.surface.Fill(White);
  p.Paint();
  const struct {
    int x, y, colour;
  } probes[] = {
      {105, 105, 0x0000FF},  // a: the last tile of the padding box
      {95, 95, White},       // a: no repeat
      {115, 115, 0},         // a: its border over nothing
      {250, 150, 0x0000FF},  // b: tiles from the page's corner, in its box
      {150, 150, White},     // b's tiles stop at its box: left of it
      {250, 250, White},     // and below it
      {400, 50, White},      // and right of it
  };
  for (const auto& c : probes) EXPECT_EQ(p.At(c.x, c.y), c.colour) << c.x << "," << c.y;
}

// A background size of nothing on either axis draws no picture; one of a
// few pixels still draws its tiles.
TEST(Paint, APictureSizedToNothingIsNotDrawn) {
  const struct {
    const char16_t* size;
    int colour;  // at the box's first pixel
  } cases[] = {
      {u"0%", White}, {u"0px 10px", White}, {u"10px 0", White}, {u"2px", 0x0000FF}, {u"10%", 0x0000FF},
  };
  for (const auto& c : cases) {
    PaintPage p;
    p.Load(u"<div id=a></div>", Markup{u"body{margin:0} div{width:100px;height:100px;background-size:", c.size, u"}"});
    p.GiveBlueTile({"a"});
    p.LayOutAgain();
    p.surface.Fill(White);
    p.Paint();
    EXPECT_EQ(p.At(0, 0), c.colour) << Utf8(c.size);
  }
}

// A repeated picture covers the whole border box under borders that let it
// through; one that does not repeat stays where it is placed.
TEST(Paint, ARepeatedPictureShowsUnderItsBorders) {
  constexpr int B = 0x0000FF;
  const struct {
    const char16_t* style;
    int x, y, colour;
  } cases[] = {
      {u"border:10px solid transparent", 5, 5, B},
      {u"border:10px solid transparent", 114, 114, B},
      {u"border:10px solid transparent;background-repeat:no-repeat", 5, 5, White},
      {u"border:10px solid transparent;background-repeat:no-repeat", 15, 15, B},
      {u"border:10px solid #000000", 5, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.style));
    PaintPage p;
    std::u16string css = u"body{margin:0} div{width:100px;height:100px;background-size:10px 10px;";
    css += c.style;
    css += u"}";
    p.Load(u"<div id=a></div>", css.c_str());
    p.GiveBlueTile({"a"});
    p.surface.Fill(White);
    p.Paint();
    EXPECT_EQ(p.At(c.x, c.y), c.colour) << c.x << "," << c.y;
  }
}

// A local picture is placed over a scrolling box's whole content and moves
// as the box scrolls: at the content's bottom right corner it shows only
// once the box has scrolled there.
TEST(Paint, ALocalPictureIsPlacedOverTheScrolledContent) {
  struct CASE {
    int scroll;         // across and down
    int inside, clear;  // a probe on the diagonal that shows the picture, one that does not
  } cases[] = {
      {0, -1, 95},     // the corner is 200 px beyond the box
      {200, 95, 85},   // scrolled to the end: the box's own corner
      {195, 97, 93},   // 5 px short of it
  };
  for (const CASE& c : cases) {
    PaintPage p;
    p.Load(u"<div id=a><div style='width:300px;height:300px'></div></div>",
           u"body{margin:0} #a{width:100px;height:100px;overflow:hidden;background-size:10px 10px;"
           u"background-repeat:no-repeat;background-position:right bottom;background-attachment:local}");
    p.GiveBlueTile({"a"});
    ELMT_LYOT* lay = HTML_CMPS::Peek(p.E("a"));
    ASSERT_TRUE(lay);
    lay->scrollX = lay->scrollY = c.scroll;
    p.surface.Fill(White);
    p.Paint();
    if (c.inside >= 0) {
      EXPECT_EQ(p.At(c.inside, c.inside), 0x0000FF) << c.scroll;
    }
    EXPECT_EQ(p.At(c.clear, c.clear), White) << c.scroll;
  }
}

TEST(Paint, EmptyDirtyAreaDrawsNothingAndHandsBackNothing) {
  PaintPage p;
  p.Load(u"<div style='height:50px;background:#ff0000'></div>", Reset);
  p.Paint();
  p.surface.Fill(0x123456);
  int posts = p.posts;
  p.cmps.Render(nullptr, 0);
  EXPECT_EQ(p.At(10, 10), 0x123456);
  EXPECT_TRUE(p.surface.handedBack.IsEmpty());
  EXPECT_EQ(p.posts, posts);
  // A marked repaint area is painted and only it.
  p.cmps.dirtyArea = AREA(0, 0, 20, 20);
  p.cmps.Render(nullptr, 0);
  EXPECT_EQ(p.At(10, 10), 0xFF0000);
  EXPECT_EQ(p.At(30, 10), 0x123456);
  EXPECT_EQ(p.surface.handedBack, AREA(0, 0, 20, 20));
}

TEST(Paint, NothingWithoutALayerContextOrWhenDiscarded) {
  PaintPage p;
  p.Load(u"<div style='height:50px;background:#ff0000'></div>", Reset);
  p.surface.present = 0;
  p.Paint();
  EXPECT_EQ(p.surface.stops, 0);
  EXPECT_EQ(p.posts, 0);
  p.surface.present = 1;
  p.documentFlags = CMPS_DOCUMENT_DISCARDED;
  p.Paint();
  EXPECT_EQ(p.At(10, 10), 0x123456);
}

}  // namespace

namespace {

// Mismatches only on the corners' diagonals, where the reference blends.
TEST(Paint, SolidBordersMeetInMitredCornersLikeRsvgDrawsThem) {
  PaintPage p;
  p.Load(u"<div id=a style='margin:20px;width:80px;height:40px;border:10px solid;"
         u"border-color:#00ff00 #0000ff #000000 #ff0000'></div>",
         Reset);
  p.Paint();
  PXMP ref;
  std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='140' height='100'>"
      "<rect width='140' height='100' fill='#ffffff'/>"
      "<polygon points='20,20 30,30 30,70 20,80' fill='#ff0000'/>"
      "<polygon points='20,20 120,20 110,30 30,30' fill='#00ff00'/>"
      "<polygon points='120,20 120,80 110,70 110,30' fill='#0000ff'/>"
      "<polygon points='20,80 30,70 110,70 120,80' fill='#000000'/></svg>";
  if (!DrawWithRsvg(svg, ref)) GTEST_SKIP() << "rsvg-convert is not available";
  int off = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 140; ++x) {
      if (Distance(p.At(x, y), PixelOf(ref, x, y)) <= 1) continue;
      // Distance from the nearest corner's diagonal.
      int cx = x < 70 ? x - 20 : 119 - x, cy = y < 50 ? y - 20 : 79 - y;
      bool diagonal = cx >= 0 && cy >= 0 && cx < 10 && cy < 10 && std::abs(cx - cy) <= 1;
      EXPECT_TRUE(diagonal) << x << "," << y << " ours " << std::hex << p.At(x, y) << " ref " << PixelOf(ref, x, y);
      ++off;
    }
  EXPECT_LE(off, 4 * 10 * 2);
}

struct STYLE_CASE {
  const char16_t* style;
  bool drawn, gaps;  // paints in the left band; leaves unpainted pixels along the top band
};

TEST(Paint, EachBorderStyleDrawsItsPattern) {
  const STYLE_CASE cases[] = {
      {u"solid", true, false},  {u"dotted", true, true}, {u"dashed", true, true},
      {u"double", true, true},  {u"inset", true, false}, {u"outset", true, false},
      {u"groove", true, false}, {u"ridge", true, false}, {u"hidden", false, true},
      {u"none", false, true},
  };
  for (const STYLE_CASE& c : cases) {
    PaintPage p;
    std::u16string sheet = std::u16string(Reset) + u"#a{margin:10px;width:200px;height:40px;border:6px " + c.style +
                           u" #ff0000}";
    p.Load(u"<div id=a></div>", sheet.c_str());
    p.Paint();
    std::string name(c.style, c.style + std::char_traits<char16_t>::length(c.style));
    int painted = 0, blank = 0;
    for (int x = 10; x < 16; ++x)
      for (int y = 20; y < 50; ++y) painted += p.At(x, y) != White;
    for (int x = 20; x < 200; ++x)
      for (int y = 11; y < 15; ++y) blank += p.At(x, y) == White;
    EXPECT_EQ(painted > 0, c.drawn) << name;
    EXPECT_EQ(blank > 0, c.gaps) << name;
    // Nothing outside the border box (the toolkit's 3D edges reach one
    // pixel out), nothing inside the padding box.
    EXPECT_EQ(p.At(8, 30), White) << name;
    EXPECT_EQ(p.At(100, 35), White) << name;
  }
}

TEST(Paint, RoundedDottedAndDashedBordersKeepTheirGapsAllRound) {
  // A 4 px border round a 200 x 100 box with 20 px corners: the ink of each
  // style against the solid one's, inside the border band only.
  struct CASE {
    const char16_t* style;
    double low, high;  // share of the solid border's ink
  } cases[] = {{u"solid", 1.0, 1.0}, {u"dashed", 0.6, 0.9}, {u"dotted", 0.35, 0.65}};
  auto ink = [](const PaintPage& p, AREA a) {
    int n = 0;
    for (int y = a.top; y < a.bottom; ++y)
      for (int x = a.left; x < a.right; ++x) n += p.At(x, y) != White;
    return n;
  };
  int solid = 0;
  for (const CASE& c : cases) {
    PaintPage p;
    std::u16string sheet = std::u16string(Reset) + u"#a{margin:10px;width:192px;height:92px;border-radius:20px;"
                                                     u"border:4px " + c.style + u" #ff0000}";
    p.Load(u"<div id=a></div>", sheet.c_str());
    p.Paint();
    std::string name(c.style, c.style + std::char_traits<char16_t>::length(c.style));
    int all = ink(p, AREA(0, 0, 300, 200));
    if (!solid) solid = all;
    EXPECT_GE(all, int(solid * c.low)) << name;
    EXPECT_LE(all, int(solid * c.high) + 1) << name;
    // Nothing inside the padding box, nothing outside the border box.
    EXPECT_EQ(ink(p, AREA(34, 34, 176, 76)), 0) << name;
    EXPECT_EQ(all, ink(p, AREA(10, 10, 210, 110))) << name;
    // Gaps on a straight side and round a corner, but for solid.
    int topBand = ink(p, AREA(40, 10, 180, 14)), cornerBand = ink(p, AREA(10, 10, 24, 24));
    EXPECT_EQ(topBand < 140 * 4 - 8, c.low < 1) << name << " " << topBand;
    EXPECT_GT(cornerBand, 0) << name;
  }
}

TEST(Paint, OutsetShadowClampsBlurAndSpreadAndInsetDrawsNothing) {
  auto shade = [](const char16_t* shadow, std::vector<std::pair<PAIR, int>> probes) {
    PaintPage p;
    std::u16string sheet = std::u16string(Reset) + u"#a{margin:200px;width:100px;height:50px;box-shadow:" + shadow + u"}";
    p.Load(u"<div id=a></div>", sheet.c_str());
    p.Paint();
    std::string name(shadow, shadow + std::char_traits<char16_t>::length(shadow));
    for (auto& [at, darkest] : probes) {
      int v = p.At(at.x, at.y) & 0xFF;
      if (darkest >= 0) EXPECT_LE(v, darkest) << name << " at " << at.x << "," << at.y;
      else EXPECT_EQ(p.At(at.x, at.y), White) << name << " at " << at.x << "," << at.y;
    }
    // The border box itself is never shaded.
    EXPECT_EQ(p.At(250, 225), White) << name;
  };
  // Blur 0 is drawn as 3: dark 5 px inside the moved edge, light 5 px out.
  shade(u"10px 10px 0 0 #000", {{PAIR(305, 235), 0x30}, {PAIR(315, 235), -1}, {PAIR(250, 255), 0x30}, {PAIR(250, 265), -1}});
  {
    PaintPage p;
    p.Load(u"<div id=a style='margin:200px;width:100px;height:50px;box-shadow:10px 10px 0 0 #000'></div>", Reset);
    p.Paint();
    int edge = p.At(310, 235) & 0xFF;  // on the moved edge: about half
    EXPECT_GT(edge, 0x40);
    EXPECT_LT(edge, 0xC0);
  }
  // Spread 150 is drawn as 100.
  shade(u"0 0 0 150px #000", {{PAIR(395, 225), 0x30}, {PAIR(410, 225), -1}});
  shade(u"inset 10px 10px 0 0 #000", {{PAIR(305, 235), -1}, {PAIR(295, 235), -1}});
}

TEST(Paint, AutoOutlineIsDotted2PxOnePixelOutside) {
  PaintPage p;
  p.Load(u"<div id=a style='margin:50px;width:100px;height:50px;outline:auto'></div>", Reset);
  p.Paint();
  auto count = [&](int x) {
    int n = 0;
    for (int y = 47; y < 103; ++y) n += p.At(x, y) != White;
    return n;
  };
  EXPECT_EQ(count(46), 0);
  EXPECT_GT(count(47), 0);
  EXPECT_GT(count(48), 0);
  EXPECT_LT(count(47), 103 - 47);  // dotted: gaps
  EXPECT_EQ(count(49), 0);
  EXPECT_EQ(count(50), 0);
}

// Columns and column groups lend their cells a background but draw no
// outline; a cell's outline is drawn.
TEST(Paint, ColumnsDrawNoOutline) {
  const char16_t* parts[] = {u"<div style='display:table-column;outline:10px solid #ff0000'></div>",
                             u"<div style='display:table-column-group;outline:10px solid #ff0000'>"
                             u"<div style='display:table-column'></div></div>"};
  for (const char16_t* part : parts) {
    PaintPage p;
    std::u16string html = u"<div style='display:table;margin:50px'>";
    html += part;
    html += u"<div style='display:table-row'><div style='display:table-cell;width:60px;height:40px'></div></div></div>";
    p.Load(html.c_str(), Reset);
    p.Paint();
    int red = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) red += p.At(x, y) == 0xFF0000;
    EXPECT_EQ(red, 0);
  }
  PaintPage p;
  p.Load(u"<div style='display:table;margin:50px'><div style='display:table-row'>"
         u"<div style='display:table-cell;width:60px;height:40px;outline:10px solid #ff0000'></div></div></div>",
         Reset);
  p.Paint();
  EXPECT_EQ(p.At(45, 60), 0xFF0000);
}

// Overflow hidden cuts a block's content but not a row's or a row group's:
// their cells' content overflows the table as it would without it.
TEST(Paint, RowsAndRowGroupsDoNotCutTheirCells) {
  struct CASE {
    const char16_t* group;
    const char16_t* row;
    int beyond;  // the colour at x 150, past the table's right edge
  } cases[] = {
      {u"", u"overflow:hidden", 0x0000FF},
      {u"overflow:hidden", u"", 0x0000FF},
      {u"", u"overflow:auto", 0x0000FF},
      {u"", u"", 0x0000FF},
  };
  for (const CASE& c : cases) {
    PaintPage p;
    p.Load(Markup{u"<div style='display:table;table-layout:fixed;width:50px'><div style='display:table-row-group;",
                  c.group, u"'><div style='display:table-row;", c.row,
                  u"'><div style='display:table-cell'><div style='width:200px;height:20px;background:#0000ff'></div>"
                  u"</div></div></div></div>"},
           Reset);
    p.Paint();
    EXPECT_EQ(p.At(150, 10), c.beyond) << std::hex << p.At(150, 10);
    EXPECT_EQ(p.At(20, 10), 0x0000FF);
  }
  // A block still cuts.
  PaintPage p;
  p.Load(u"<div style='width:50px;overflow:hidden'><div style='width:200px;height:20px;background:#0000ff'></div></div>",
         Reset);
  p.Paint();
  EXPECT_EQ(p.At(150, 10), White);
}

// Content pulled above a cell by a negative margin shows there: the cell
// does not cut it; a cell or a table that hides its overflow cuts it at its
// edge.
TEST(Paint, ContentPulledAboveACellShowsUnlessAHidingBoxCutsIt) {
  struct CASE {
    const char16_t* table;  // the table's style and the cell's
    const char16_t* cell;
    int above;  // the colour 10 px above the table
  } cases[] = {
      {u"", u"", 0x0000FF},
      {u"overflow:hidden", u"", White},
      {u"", u"overflow:hidden", White},
  };
  for (const CASE& c : cases) {
    PaintPage p;
    std::u16string html = u"<div style='height:40px'></div><table style='border-spacing:0;" + std::u16string(c.table) +
                          u"'><tr><td style='padding:0;" + c.cell +
                          u"'><div style='width:20px;height:20px;margin-top:-15px;background:#0000ff'></div></table>";
    p.Load(html.c_str(), u"body{margin:0} table{display:table} tbody{display:table-row-group} tr{display:table-row}"
                         u" td{display:table-cell}");
    p.Paint();
    SCOPED_TRACE(Utf8(html.c_str()));
    EXPECT_EQ(p.At(10, 30), c.above) << std::hex << p.At(10, 30);
    EXPECT_EQ(p.At(10, 42), 0x0000FF);
    EXPECT_EQ(p.At(10, 47), White);
  }
}

// In a table whose borders collapse a cell's background reaches the grid
// line on a side it paints itself, not the outer half of that border, which
// lies over its neighbour; a line its neighbour paints it leaves whole.
TEST(Paint, ACollapsedCellsBackgroundStopsAtTheGridLine) {
  constexpr int R = 0xFF0000, W = White;
  struct CASE {
    const char16_t* a;  // the first cell's style
    const char16_t* b;  // the second's
    int colours[4];     // at x line - 2 .. line + 1
  } cases[] = {
      {u"background:#ff0000;border-right:4px solid transparent", u"", {R, R, W, W}},
      {u"background:#ff0000;border-right:5px solid transparent", u"", {R, R, W, W}},
      {u"", u"background:#ff0000;border-left:4px solid transparent", {W, W, R, R}},
      {u"background:#ff0000", u"", {R, R, W, W}},
      // A line the neighbour wins but that draws nothing leaves the ground
      // under it to both cells, each up to the grid line.
      {u"background:#ff0000", u"border-left:6px solid transparent", {R, R, W, W}},
      {u"background:#ff0000", u"border-left:6px hidden #0000ff", {R, R, W, W}},
      {u"border-right:6px solid transparent", u"background:#ff0000", {W, W, R, R}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(Utf8(c.a) + " | " + Utf8(c.b));
    PaintPage p;
    std::u16string html = u"<div style='display:table;border-collapse:collapse'><div style='display:table-row'>"
                          u"<div id=a style='display:table-cell;";
    html += c.a;
    html += u"'><div style='width:40px;height:20px'></div></div><div id=b style='display:table-cell;";
    html += c.b;
    html += u"'><div style='width:40px;height:20px'></div></div></div></div>";
    p.Load(html.c_str(), Reset);
    p.Paint();
    int line = p.DocumentBox(p.P("a")).right;
    ASSERT_EQ(line, p.DocumentBox(p.P("b")).left);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p.At(line - 2 + k, 10), c.colours[k]) << "x line" << k - 2;
  }
  // The second cell's wider left side wins the line: the first cell leaves
  // its own half of it to the second cell's border.
  PaintPage p;
  p.Load(u"<div style='display:table;border-collapse:collapse'><div style='display:table-row'>"
         u"<div id=a style='display:table-cell;background:#ff0000'><div style='width:40px;height:20px'></div></div>"
         u"<div id=b style='display:table-cell;border-left:6px solid #0000ff'><div style='width:40px;height:20px'></div>"
         u"</div></div></div>",
         Reset);
  p.Paint();
  int line = p.DocumentBox(p.P("a")).right;
  EXPECT_EQ(p.At(line - 4, 10), 0xFF0000);
  for (int x = line - 3; x < line + 3; ++x) EXPECT_EQ(p.At(x, 10), 0x0000FF) << x;
}

// A column group's picture is lent to the cells of its columns, placed in
// the group's box: a picture at the group's bottom right corner shows in the
// last cell only, over the colour the cells take from the group.
TEST(Paint, ColumnGroupPictureIsPlacedInTheGroupsBox) {
  PaintPage p;
  p.Load(u"<div style='display:table;table-layout:fixed'>"
         u"<div id=g style='display:table-column-group;background-color:#ff0000;background-repeat:no-repeat;"
         u"background-position:right bottom;background-size:10px 10px'><div style='display:table-column'></div>"
         u"<div style='display:table-column'></div></div>"
         u"<div style='display:table-row'><div style='display:table-cell;width:50px;height:50px'></div>"
         u"<div style='display:table-cell;width:50px;height:50px'></div></div></div>",
         Reset);
  p.GiveBlueTile({"g"});
  p.LayOutAgain();
  p.surface.Fill(White);
  p.Paint();
  EXPECT_EQ(p.At(95, 45), 0x0000FF);  // the group's corner, in the second cell
  EXPECT_EQ(p.At(45, 45), 0xFF0000);  // the first cell's corner: the colour only
  EXPECT_EQ(p.At(85, 35), 0xFF0000);  // no repeat
}

// A column group's picture shows under its cells only: the spacing between
// and around them stays clear, as under the group's colour. Its box starts
// at the first cell's border edge, past the spacing round it.
TEST(Paint, AColumnGroupsPictureLeavesTheSpacingClear) {
  const struct {
    const char16_t* repeat;
    struct {
      int x, y, colour;
    } probes[4];
  } cases[] = {
      {u"repeat", {{30, 30, 0x0000FF}, {80, 30, 0x0000FF}, {55, 30, White}, {30, 5, White}}},
      {u"no-repeat", {{16, 16, 0x0000FF}, {21, 21, White}, {21, 12, White}, {8, 8, White}}},
      // At the bottom right corner: the last cell's.
      {u"no-repeat;background-position:right bottom",
       {{95, 45, 0x0000FF}, {89, 45, White}, {95, 39, White}, {102, 52, White}}},
  };
  for (const auto& c : cases) {
    PaintPage p;
    std::u16string html = u"<div style='display:table;border-collapse:separate;border-spacing:10px'>"
                          u"<div id=g style='display:table-column-group;background-size:10px 10px;background-repeat:";
    html += c.repeat;
    html += u"'><div style='display:table-column'></div><div style='display:table-column'></div></div>"
            u"<div style='display:table-row'><div style='display:table-cell;width:40px;height:40px'></div>"
            u"<div style='display:table-cell;width:40px;height:40px'></div></div></div>";
    p.Load(html.c_str(), Reset);
    p.GiveBlueTile({"g"});
    p.LayOutAgain();
    p.surface.Fill(White);
    p.Paint();
    for (const auto& q : c.probes) EXPECT_EQ(p.At(q.x, q.y), q.colour) << Utf8(c.repeat) << " " << q.x << "," << q.y;
  }
}

// Pixels of the area darker than mid grey.
int Dark(const PaintPage& p, AREA a) {
  a.Clip(AREA(800, 600));
  int n = 0;
  for (int y = a.top; y < a.bottom; ++y)
    for (int x = a.left; x < a.right; ++x) n += (p.At(x, y) & 0xFF) < 0x80 && (p.At(x, y) >> 16) < 0x80;
  return n;
}

TEST(Paint, TextIsDrawnInsideItsRunAndSelectionOnFFCC99) {
  PaintPage p;
  p.Load(u"<p id=t style='margin:0'>Hello there</p>", Reset);
  std::vector<PLOT*> runs = p.Runs(p.E("t"));
  ASSERT_EQ(runs.size(), 1u);
  AREA box = p.DocumentBox(runs[0]);
  p.Paint();
  EXPECT_GT(Dark(p, box), 30);
  AREA around = box;
  around.Expand(2);
  EXPECT_EQ(Dark(p, AREA(0, 0, 800, 200)), Dark(p, around));
  // Characters 1 and 2 selected: their background, and only theirs.
  runs[0]->selectFrom = 1;
  runs[0]->selectTo = 3;
  p.Paint();
  int from = box.left + ComposerPage::Width(p.E("t"), u"H"), to = box.left + ComposerPage::Width(p.E("t"), u"Hel");
  int ground = 0, stray = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = 0; x < 300; ++x) {
      bool in = x >= from && x < to;
      if (p.At(x, y) == 0xFFCC99) (in ? ground : stray)++;
    }
  EXPECT_GT(ground, (to - from) * (box.bottom - box.top) / 2);
  EXPECT_EQ(stray, 0);
}

TEST(Paint, TranslucentBoxPaintsItsTextOpaqueIntoOneOverlay) {
  PaintPage p;
  p.Load(u"<div id=a style='opacity:0.5;background:#ff0000;height:40px'>Text</div>", Reset);
  p.Paint();
  EXPECT_LE(Distance(p.At(700, 10), 0xFF7F7F), 1) << std::hex << p.At(700, 10);
  // The darkest text pixel is black at half over white (0x7F), not black at
  // half over red and then halved again (0xBF in red).
  AREA box = p.DocumentBox(p.Runs(p.E("a"))[0]);
  int darkest = 255;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) darkest = std::min(darkest, p.At(x, y) >> 16);
  EXPECT_LE(darkest, 0x88);
  EXPECT_GE(darkest, 0x7C);
}

TEST(Paint, OpacityZeroSwallowsTheSubtree) {
  PaintPage p;
  p.Load(u"<div style='opacity:0;background:#ff0000;height:40px'><div style='background:#00f;height:10px'>x</div></div>",
         Reset);
  p.Paint();
  EXPECT_EQ(p.At(700, 5), White);
  EXPECT_EQ(p.At(700, 30), White);
}

TEST(Paint, RotatedBoxIsCompositedTurnedAboutItsCentre) {
  PaintPage p;
  p.Load(u"<div style='margin:100px;width:100px;height:20px;background:#0000ff;transform:rotate(90deg)'></div>", Reset);
  p.Paint();
  // The 100 x 20 box about (150, 110) stands upright: 140..160 by 60..160.
  EXPECT_EQ(p.At(150, 65), 0x0000FF);
  EXPECT_EQ(p.At(150, 155), 0x0000FF);
  EXPECT_EQ(p.At(110, 110), White);
  EXPECT_EQ(p.At(190, 110), White);
}

// An absolutely positioned box's clip rectangle cuts it and its content:
// right and bottom are measured from the border box's left and top, auto
// sides reach the border box's edge, a zero rectangle shows nothing.
TEST(Paint, ClipRectangleCutsTheBoxAndItsContent) {
  struct CASE {
    const char16_t* clip;
    int x0, y0, x1, y1;  // the blue part left, inside the 100 x 100 box at (50, 50)
  };
  const CASE cases[] = {
      {u"rect(10px, 60px, 40px, 20px)", 70, 60, 110, 90},
      {u"rect(auto, 30px, auto, auto)", 50, 50, 80, 150},
      {u"rect(-20px, auto, 50px, 90px)", 140, 50, 150, 100},
      {u"rect(0, 0, 0, 0)", 0, 0, 0, 0},
      {u"auto", 50, 50, 150, 150},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const CASE& c = cases[i];
    PaintPage p;
    std::u16string page = u"<div style='position:absolute;left:50px;top:50px;width:100px;height:100px;clip:";
    page += c.clip;
    page += u"'><div style='height:100px;background:#0000ff'></div></div>";
    p.Load(page.c_str(), Reset);
    p.Paint();
    for (int y = 40; y < 160; y += 5)
      for (int x = 40; x < 160; x += 5) {
        bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        ASSERT_EQ(p.At(x, y), inside ? 0x0000FF : White) << "case " << i << " at " << x << "," << y;
      }
  }
  // A static parent's rectangle does not cut it, yet a child inherits it.
  PaintPage p;
  p.Load(u"<div style='clip:rect(0,10px,10px,0);height:40px;background:#00ff00'>"
         u"<div style='position:absolute;left:50px;top:50px;width:100px;height:100px;background:#0000ff;"
         u"clip:inherit'></div></div>",
         Reset);
  p.Paint();
  EXPECT_EQ(p.At(30, 30), 0x00FF00);
  EXPECT_EQ(p.At(55, 55), 0x0000FF);
  EXPECT_EQ(p.At(65, 65), White);
}

// The one walk through the containers that painting and the compared pass
// share places a box where painting draws it, the page scrolled down 100
// pixels: a fixed box leaves the page's scroll out, a scrolled box moves its
// content up, a relative one shifts it; a transform is applied only when
// asked for, and the pass learns it was met.
TEST(Paint, TheContainersWalkPlacesABoxWherePaintingDrawsIt) {
  const std::u16string target = u"<div id=t style='width:20px;height:20px;background:#ff0000'></div>";
  const std::u16string above = u"<div style='height:300px'></div>";
  const struct {
    const char* name;
    std::u16string html;
    AREA drawn;      // the red pixels on the layer
    AREA untouched;  // the box without transforms
    bool transformed;
  } cases[] = {
      {"in the flow", above + target, AREA(0, 200, 20, 220), AREA(0, 200, 20, 220), false},
      {"relative", above + u"<div style='position:relative;left:25px;top:15px'>" + target + u"</div>",
       AREA(25, 215, 45, 235), AREA(25, 215, 45, 235), false},
      {"fixed", above + u"<div style='position:fixed;left:60px;top:50px;width:100px'>" + target + u"</div>",
       AREA(60, 50, 80, 70), AREA(60, 50, 80, 70), false},
      {"scrolled", above + u"<div id=s style='overflow:hidden;height:200px'><div style='height:100px'></div>" +
                       target + u"<div style='height:500px'></div></div>",
       AREA(0, 270, 20, 290), AREA(0, 270, 20, 290), false},
      {"transformed", above + u"<div style='transform:translate(30px,40px)'>" + target + u"</div>",
       AREA(30, 240, 50, 260), AREA(0, 200, 20, 220), true},
  };
  for (const auto& c : cases) {
    PaintPage p;
    p.Load((c.html + u"<div style='height:2000px'></div>").c_str(), Reset);
    if (c.html.find(u"id=s") != std::u16string::npos) p.cmps.Lay(p.E("s"))->scrollY = 30;
    p.cmps.SetViewport(0, 100, 0);
    p.Paint();
    AREA red;
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 800; ++x)
        if (p.At(x, y) == 0xFF0000) red.Include(AREA(x, y, x + 1, y + 1));
    EXPECT_EQ(red, c.drawn) << c.name;
    const PLOT* t = p.P("t");
    const PAIR origin(p.cmps.pageArea.left, p.cmps.pageArea.top);
    EXPECT_EQ(HTML_CMPS::PlaceInContainers(t, PLACE_TRANSFORMS, origin).box, c.drawn) << c.name;
    bool transformed = false;
    EXPECT_EQ(p.cmps.PlacedBox(t, transformed), c.untouched) << c.name;
    EXPECT_EQ(transformed, c.transformed) << c.name;
  }
}

struct MARKER_CASE {
  unsigned code;
  int number;
  const char16_t* text;
};

TEST(Paint, MarkerTexts) {
  const MARKER_CASE cases[] = {
      {FRMT_MARKER_UPPER_ALPHA, 26, u"Z. "},       {FRMT_MARKER_UPPER_ALPHA, 27, u"AA. "},
      {FRMT_MARKER_UPPER_ALPHA, 52, u"AZ. "},      {FRMT_MARKER_LOWER_ALPHA, 1, u"a. "},
      {FRMT_MARKER_LOWER_ALPHA, 0, u""},           {FRMT_MARKER_LOWER_ROMAN, 4, u"iv. "},
      {FRMT_MARKER_LOWER_ROMAN, 9, u"ix. "},       {FRMT_MARKER_LOWER_ROMAN, 14, u"xiv. "},
      {FRMT_MARKER_LOWER_ROMAN, 3999, u"mmmcmxcix. "}, {FRMT_MARKER_UPPER_ROMAN, 4000, u"MQ. "},
      {FRMT_MARKER_UPPER_ROMAN, 5000, u"Q. "},     {FRMT_MARKER_UPPER_ROMAN, 8000, u"QMMM. "},
      {FRMT_MARKER_UPPER_ROMAN, 9000, u""},        {FRMT_MARKER_UPPER_ROMAN, 0, u""},
      {FRMT_MARKER_DECIMAL, 7, u"7. "},            {FRMT_MARKER_DECIMAL, -42, u"-42. "},
      {FRMT_MARKER_DECIMAL, 12345678, u"345678. "}, {FRMT_MARKER_DECIMAL, -12345678, u"-45678. "},
      {FRMT_MARKER_DISC, 3, u""},
  };
  for (const MARKER_CASE& c : cases) {
    char16_t out[16];
    int n = MarkerText(c.code, c.number, out);
    EXPECT_EQ(std::u16string(out, size_t(n)), std::u16string(c.text)) << c.code << " " << c.number;
  }
}

TEST(Paint, ListItemMarkerBesideItsFirstLineAndNoneWhenScrolledAway) {
  PaintPage p;
  p.Load(u"<ol style='margin:0;padding-left:60px'><li id=a>one<div style='height:2000px'></div></li></ol>",
         u"body{margin:0} li{display:list-item}");
  p.Paint();
  AREA first = p.DocumentBox(p.Runs(p.E("a"))[0]);
  // "1. " right-aligned against the content's left edge, outside the item.
  EXPECT_GT(Dark(p, AREA(20, first.top, 60, first.bottom)), 5);
  EXPECT_EQ(Dark(p, AREA(0, first.top, 20, first.bottom)), 0);
  // Scrolled so that the item shows but its first line does not.
  ASSERT_EQ(p.cmps.SetViewport(0, 100, 0), 1);
  p.surface.Fill(0xFFFFFF);
  p.Paint();
  EXPECT_EQ(Dark(p, AREA(0, 0, 60, 600)), 0);
}

TEST(Paint, EllipsisTwoPixelsAfterTheLastWholeCharacterThatFits) {
  PaintPage p;
  p.Load(u"<p id=t style='margin:0;width:100px;overflow:hidden;text-overflow:ellipsis;white-space:nowrap'>"
         u"overflowing text here</p>",
         Reset);
  p.surface.Fill(White);
  p.Paint();
  PLOT* run = p.Runs(p.E("t"))[0];
  FREE_FONT* font = p.E("t")->format->font.font;
  std::u16string text = ComposerPage::RunText(run);
  int room = run->drawnArea.right - run->drawnArea.left, dots = font->Measure(u"...", 3, 0);
  int kept = int(text.size());
  while (kept > 0 && font->Measure(text.data(), kept, 0) > room - dots - 4) --kept;
  ASSERT_GT(kept, 0);
  ASSERT_LT(kept, int(text.size()));
  // The same picture drawn by hand: the kept characters, then "..." 2 px on.
  PXMP expected;
  SolidPicture(expected, 800, 40, 0xFFFFFF);
  AREA clip(0, 0, 100, 40);
  int ink = int(p.E("t")->format->color & 0xFFFFFF);
  font->Render(text.data(), kept, expected, 0, 0, ink, 255, 0, clip);
  font->Render(u"...", 3, expected, font->Measure(text.data(), kept, 0) + 2, 0, ink, 255, 0, clip);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 120; ++x) ASSERT_EQ(p.At(x, y), PixelOf(expected, x, y)) << x << "," << y;
}

TEST(Paint, ReplacedPictureContainedInItsBoxAndCentred) {
  PaintPage p;
  p.Load(u"<div id=i style='margin:0;width:100px;height:100px;object-fit:contain'></div>", Reset);
  PXMP picture;
  SolidPicture(picture, 40, 20, 0xFF0000);
  p.ShowPicture("i", picture);
  p.surface.Fill(White);
  p.Paint();
  // 2:1 in a square: the full width, half the height, centred.
  EXPECT_EQ(p.At(50, 20), White);
  EXPECT_EQ(p.At(50, 30), 0xFF0000);
  EXPECT_EQ(p.At(2, 50), 0xFF0000);
  EXPECT_EQ(p.At(50, 70), 0xFF0000);
  EXPECT_EQ(p.At(50, 80), White);
  EXPECT_EQ(p.At(150, 50), White);
  // Without a picture there is nothing to draw for a plain element.
  p.pictures.clear();
  p.surface.Fill(White);
  p.Paint();
  EXPECT_EQ(p.At(50, 50), White);
}


// Replaced content (a movie) keeps playing only while it is painted: a full
// repaint tells the content of a hidden element to pause, every paint of a
// shown one to go on; a partial repaint pauses nothing.
TEST(Paint, ContentPausesWhileItsElementIsHiddenAndGoesOnWhenPainted) {
  struct PausePage : PaintPage {
    std::vector<std::pair<DCMT*, int>> told;
    void PauseContent(DCMT* d, int pause) override { told.push_back({d, pause}); }
  } p;
  p.Load(u"<div id=shown style='margin:0;width:50px;height:50px'></div>"
         u"<div id=hidden style='visibility:hidden;width:50px;height:50px'></div>",
         Reset);
  static int tokens[2];
  const char* ids[] = {"shown", "hidden"};
  DCMT* documents[2];
  for (int i = 0; i < 2; ++i) {
    HTML_ELMT* e = p.E(ids[i]);
    e->elementFlags |= HTML_ELMT_REPLACED;
    e->document = documents[i] = reinterpret_cast<DCMT*>(&tokens[i]);
  }
  p.Paint();
  auto toldFor = [&](DCMT* d) {
    std::vector<int> said;
    for (auto& t : p.told)
      if (t.first == d) said.push_back(t.second);
    return said;
  };
  EXPECT_EQ(toldFor(documents[0]), std::vector<int>{0}) << "painted: goes on";
  EXPECT_EQ(toldFor(documents[1]), std::vector<int>{1}) << "hidden: pauses";
  p.told.clear();
  p.cmps.dirtyArea.Include(AREA(0, 0, 800, 600));
  p.cmps.Render(nullptr, 0);
  EXPECT_EQ(toldFor(documents[1]), std::vector<int>{}) << "a partial repaint pauses nothing";
}

// Content scrolled out of view pauses and goes on when scrolled back: the
// page's own scroll repaints it whole, a scrolling box only that box.
TEST(Paint, ContentScrolledOutOfViewPausesAndGoesOnWhenScrolledBack) {
  struct PausePage : PaintPage {
    std::vector<int> told;
    void PauseContent(DCMT*, int pause) override { told.push_back(pause); }
  };
  const struct {
    const char16_t* html;
    const char* box;  // the scrolling box; null: the page itself
  } cases[] = {
      {u"<div style='height:100px'></div><div id=m style='width:50px;height:50px'></div>"
       u"<div style='height:3000px'></div>",
       nullptr},
      {u"<div id=s style='width:300px;height:200px;overflow:auto'><div style='height:100px'></div>"
       u"<div id=m style='width:50px;height:50px'></div><div style='height:2000px'></div></div>",
       "s"},
  };
  static int token;
  for (const auto& c : cases) {
    PausePage p;
    p.Load(c.html, Reset);
    HTML_ELMT* m = p.E("m");
    m->elementFlags |= HTML_ELMT_REPLACED;
    m->document = reinterpret_cast<DCMT*>(&token);
    auto scrollTo = [&](int y) {
      p.told.clear();
      if (c.box) {
        HTML_CMPS::Peek(p.E(c.box))->scrollY = y;
        p.cmps.dirtyArea.Include(p.P(c.box)->box);  // the box alone, as the page repaints it
        p.cmps.Render(nullptr, 0);
      } else {
        p.cmps.SetViewport(0, y, 0);
        p.Paint();
      }
      return p.told;
    };
    p.Paint();
    EXPECT_EQ(scrollTo(0), std::vector<int>{0}) << (c.box ? c.box : "page") << ": shown";
    EXPECT_EQ(scrollTo(1000), std::vector<int>{1}) << (c.box ? c.box : "page") << ": scrolled out";
    EXPECT_EQ(scrollTo(80), std::vector<int>{0}) << (c.box ? c.box : "page") << ": scrolled back";
  }
}

TEST(Paint, AColumnColourShowsUnderItsCellsNotInTheSpacing) {
  PaintPage p;
  p.Load(u"<table id=t><col id=c><col><tr><td id=a><div style='height:40px'></div><td>x</tr></table>",
         u"body{margin:0} table{display:table;border-collapse:separate;border-spacing:10px;table-layout:fixed;"
         u"width:200px} col{display:table-column} tbody{display:table-row-group} tr{display:table-row} td{display:table-cell;padding:0}"
         u"#c{background:#00ff00;width:100px}");
  p.Paint();
  // The column is its cell's border box plus the spacing beside it.
  PLOT* cell = p.P("a");
  AREA a = p.DocumentBox(cell);
  a.Expand(-cell->margins[0], -cell->margins[1], -cell->margins[2], -cell->margins[3]);
  EXPECT_EQ(a.right - a.left, 100);
  EXPECT_EQ(p.At(a.left + 50, a.top + 20), 0x00FF00);
  EXPECT_EQ(p.At(a.right + 5, a.top + 20), White);
  EXPECT_EQ(p.At(a.left + 50, a.top - 3), White);
}

// A row's or row group's colour and picture show under its cells' border
// boxes; with separate borders the spacing between and around them stays
// clear, with collapsed ones the cells meet and the colour is unbroken.
TEST(Paint, ARowsBackgroundShowsUnderItsCellsNotInTheSpacing) {
  const struct {
    const char* name;
    const char16_t* table;  // the table's border model
    const char16_t* row;    // style of the row
    const char16_t* group;  // style of the row group
    bool picture;           // the blue tile on the row instead of a colour
    int spacing;            // the colour between the two cells
  } cases[] = {
      {"row colour", u"border-collapse:separate;border-spacing:10px", u"background:#00ff00", u"", false, White},
      {"group colour", u"border-collapse:separate;border-spacing:10px", u"", u"background:#00ff00", false, White},
      {"row picture", u"border-collapse:separate;border-spacing:10px", u"", u"", true, White},
      {"collapsed row colour", u"border-collapse:collapse", u"background:#00ff00", u"", false, 0x00FF00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PaintPage p;
    p.Load(Markup{u"<div style='display:table;table-layout:fixed;", c.table, u"'><div style='display:table-row-group;",
                  c.group, u"'><div id=r style='display:table-row;", c.row,
                  u"'><div id=a style='display:table-cell;width:40px;height:40px'></div>"
                  u"<div id=b style='display:table-cell;width:40px;height:40px'></div></div></div></div>"},
           Reset);
    if (c.picture) {
      p.GiveBlueTile({"r"});
      p.LayOutAgain();
    }
    p.surface.Fill(White);
    p.Paint();
    const int under = c.picture ? 0x0000FF : 0x00FF00;
    // The cells' border boxes, without the spacing their margins hold.
    PLOT* first = p.P("a");
    PLOT* second = p.P("b");
    AREA a = p.DocumentBox(first), b = p.DocumentBox(second);
    a.Expand(-std::max(0, int(first->margins[0])), -std::max(0, int(first->margins[1])),
             -std::max(0, int(first->margins[2])), -std::max(0, int(first->margins[3])));
    b.Expand(-std::max(0, int(second->margins[0])), -std::max(0, int(second->margins[1])),
             -std::max(0, int(second->margins[2])), -std::max(0, int(second->margins[3])));
    ASSERT_EQ(a.right - a.left, 40);
    EXPECT_EQ(p.At(a.left + 20, a.top + 20), under);
    EXPECT_EQ(p.At(b.left + 20, b.top + 20), under);
    if (b.left - a.right >= 2) {
      EXPECT_EQ(p.At((a.right + b.left) / 2, a.top + 20), c.spacing);
    } else {
      EXPECT_EQ(c.spacing, under);
    }
    // Above the cells, in the spacing over the row, nothing shows.
    if (a.top >= 3) {
      EXPECT_EQ(p.At(a.left + 20, a.top - 3), White);
    }
  }
}

TEST(Paint, ACollapsedBorderWonByTheCellBeforeShowsOverTheNextCell) {
  PaintPage p;
  p.Load(u"<table><tr><td id=a><div style='height:40px;width:40px'></div><td id=b>"
         u"<div style='height:40px;width:40px'></div></tr></table>",
         u"body{margin:0} table{display:table;border-collapse:collapse} tbody{display:table-row-group}"
         u"tr{display:table-row} td{display:table-cell;padding:0}"
         u"#a{border:4px solid #0000ff} #b{border:4px solid #00ff00;background:#ff0000}");
  p.Paint();
  // a's right border wins the shared line: b's background and top stop short of it.
  int line = 10;
  while (line < 200 && p.At(line, 20) != 0x0000FF) ++line;
  int top = 0;
  while (top < 20 && p.At(line + 10, top) == White) ++top;
  for (int x = line; x < line + 4; ++x) {
    EXPECT_EQ(p.At(x, 20), 0x0000FF) << x;
    EXPECT_EQ(p.At(x, top + 1), 0x0000FF) << x;
  }
  EXPECT_EQ(p.At(line + 4, 20), 0xFF0000);
  EXPECT_EQ(p.At(line + 10, top + 1), 0x00FF00);
}

}  // namespace



// Pixels of the area in the pure red of the test's text (smoothed edges
// included).
int Reddish(const PaintPage& p, AREA a) {
  a.Clip(AREA(800, 600));
  int n = 0;
  for (int y = a.top; y < a.bottom; ++y)
    for (int x = a.left; x < a.right; ++x) {
      int c = p.At(x, y);
      n += (c >> 16) > 0xC0 && ((c >> 8) & 0xFF) < 0x60;
    }
  return n;
}

// In-line content paints line by line: an in-line box's background covers
// the text of the lines before it and lies under its own line's text and the
// lines after it.
TEST(Paint, InlineBackgroundsPaintInTheOrderOfTheirLines) {
  PaintPage p;
  p.Load(u"<div id=d>WWWWWWWWWWWW<br><span id=s>WW</span> WWWW<br><span id=t>W</span><br>WWWWWWWWWWWW</div>",
         u"body{margin:0} div{font:20px/20px 'DejaVu Sans';color:#ff0000}"
         u"#s{background:#00ff00;padding-top:20px} #t{background:#0000ff;padding-bottom:20px}");
  std::vector<PLOT*> runs = p.Runs(p.E("d"));
  ASSERT_EQ(runs.size(), 5u);
  p.Paint();
  AREA first = ComposerPage::DocumentBox(runs[0]), last = ComposerPage::DocumentBox(runs[4]);
  AREA s = ComposerPage::BorderBox(p.P("s")), t = ComposerPage::BorderBox(p.P("t"));
  // The padding reaches the neighbouring lines' text.
  ASSERT_LT(s.top, first.bottom - 4);
  ASSERT_GT(t.bottom, last.top + 4);
  // Line one's text: hidden under the next line's background, shown beyond it.
  AREA under(s.left, first.top, s.right, first.bottom);
  AREA beyond(s.right + 20, first.top, first.right, first.bottom);
  EXPECT_EQ(Reddish(p, under), 0);
  EXPECT_GT(Reddish(p, beyond), 20);
  // The last line's text lies over the background of the line before it.
  AREA over(t.left, last.top, t.right, t.bottom);
  EXPECT_GT(Reddish(p, over), 5);
  // A box's own text lies over its background.
  AREA own = ComposerPage::DocumentBox(runs[1]);
  EXPECT_GT(Reddish(p, own), 5);
}

// An outline lies over everything else of its stacking context (a later
// box's background too), under a later context stacked higher, and inside
// a translucent box it is composited with that box.
TEST(Paint, AnOutlineLiesOverTheRestOfItsStackingContext) {
  const char16_t* outlined = u"<div style='margin:20px 20px 0;width:100px;height:40px;outline:10px solid #ff0000'></div>";
  const char16_t* after = u"<div style='margin-top:-15px;height:40px;background:#0000ff;";
  struct OUTLINE_CASE {
    const char16_t* open;
    const char16_t* close;
    const char16_t* later;
    PAIR at;
    int want;
  };
  const OUTLINE_CASE cases[] = {
      {u"", u"", u"'></div>", {70, 65}, 0xFF0000},
      {u"", u"", u"'></div>", {70, 75}, 0x0000FF},
      {u"", u"", u"'></div>", {15, 30}, 0xFF0000},
      {u"<div style='position:relative;z-index:1'>", u"</div>", u"position:relative;z-index:2'></div>", {70, 65}, 0x0000FF},
      {u"<div style='position:relative;z-index:1'>", u"</div>", u"position:relative;z-index:2'></div>", {15, 30}, 0xFF0000},
      {u"<div style='position:relative;z-index:2'>", u"</div>", u"position:relative;z-index:1'></div>", {70, 65}, 0xFF0000},
      {u"<div style='position:relative;z-index:1'>", u"", u"'></div></div>", {70, 65}, 0xFF0000},
      {u"<div style='position:absolute;z-index:0;width:200px'>", u"", u"'></div></div>", {70, 65}, 0xFF0000},
      {u"<div style='opacity:0.5'>", u"</div>", u"'></div>", {15, 30}, 0xFF7F7F},
  };
  for (const OUTLINE_CASE& c : cases) {
    std::u16string html = std::u16string(c.open) + outlined + c.close + after + c.later;
    PaintPage p;
    p.Load(html.c_str(), Reset);
    p.Paint();
    EXPECT_LE(Distance(p.At(c.at.x, c.at.y), c.want), 1)
        << Utf8(html.c_str()) << " at " << c.at.x << "," << c.at.y << ": " << std::hex << p.At(c.at.x, c.at.y);
  }
}

// An inline SVG without a picture of its own size is drawn by the picture
// source at its content box's size, inside its borders and paddings.
PXMP* placedGreen = nullptr;
int placedWidth = 0, placedHeight = 0;
PXMP* PlaceGreen(DCMT*, int width, int height) {
  placedWidth = width, placedHeight = height;
  return placedGreen && SolidPicture(*placedGreen, width, height, 0x008000) ? placedGreen : nullptr;
}

TEST(Paint, AnInlineSvgWithoutItsOwnSizeIsDrawnAtItsBoxSize) {
  PXMP green;
  placedGreen = &green;
  RegisterPlacedPictures(PlaceGreen);
  PaintPage p;
  p.Load(u"<svg id=s viewBox='0 0 100 100'></svg>",
         u"body{margin:0} svg{display:block;width:60px;height:40px;margin:10px;padding:5px;border:5px solid #0000ff}");
  static int token;
  p.E("s")->document = reinterpret_cast<DCMT*>(&token);
  p.E("s")->elementFlags |= HTML_ELMT_REPLACED;
  p.Paint();
  p.E("s")->document = nullptr;
  RegisterPlacedPictures(nullptr);
  placedGreen = nullptr;
  EXPECT_EQ(placedWidth, 60);
  EXPECT_EQ(placedHeight, 40);
  const struct {
    int x, y, colour;
  } probes[] = {{12, 12, 0x0000FF}, {17, 17, White}, {20, 20, 0x008000}, {79, 59, 0x008000}, {80, 60, White}};
  for (const auto& c : probes) EXPECT_EQ(p.At(c.x, c.y), c.colour) << c.x << "," << c.y;
}

namespace {

// Overflow does not apply to an in-line box: what it holds is not cut at
// its edges, a picture or an in-line block taller than its line included.
TEST(Paint, AnInlineBoxCutsNothingItHolds) {
  for (bool picture : {false, true}) {
    PaintPage p;
    p.Load(u"<div style='line-height:10px'>a<span style='overflow:hidden'>"
           u"<span id=i style='display:inline-block;width:40px;height:40px;background:#ff0000'></span></span></div>",
           Reset);
    PXMP red;
    if (picture) {
      SolidPicture(red, 40, 40, 0xFF0000);
      p.ShowPicture("i", red);
    }
    p.surface.Fill(White);
    p.Paint();
    AREA i = p.DocumentBox(p.P("i"));
    ASSERT_EQ(i.bottom - i.top, 40);
    for (int y : {i.top + 1, i.top + 20, i.bottom - 2}) EXPECT_EQ(p.At(i.left + 20, y), 0xFF0000) << picture << " " << y;
  }
}

// Within a stacking context the backgrounds of in-flow blocks come first,
// then floats, each whole as if it stacked on its own, then in-line content,
// then positioned boxes by their z-index; a float, an in-line block and a
// positioned box keep that order among what they hold.
TEST(Paint, AStackingContextPaintsBlocksThenFloatsThenLinesThenPositionedBoxes) {
  // A float inside an earlier block reaching over a later block.
  const std::u16string floatOverBlock =
      u"<div style='height:50px'><div style='float:left;width:100px;height:100px;background:#008000'></div></div>"
      u"<div style='height:100px;background:#ff0000'></div>";
  auto inside = [&](const char16_t* open) { return std::u16string(open) + floatOverBlock + u"</div>"; };
  struct ORDER_CASE {
    const char* what;
    std::u16string html;
    PAIR at;
    int want;
  };
  const ORDER_CASE cases[] = {
      {"a float over a later block", floatOverBlock, {50, 75}, 0x008000},
      {"the same inside a float", inside(u"<div style='float:left;width:300px'>"), {50, 75}, 0x008000},
      {"the same inside an in-line block", inside(u"<div style='display:inline-block;width:300px;vertical-align:top'>"),
       {50, 75}, 0x008000},
      {"the same inside a positioned box", inside(u"<div style='position:relative'>"), {50, 75}, 0x008000},
      {"the same inside a stacking context", inside(u"<div style='position:absolute;z-index:1;top:0;left:0;width:300px'>"),
       {50, 75}, 0x008000},
      {"the same inside a flex item", inside(u"<div style='display:flex'><div style='width:300px'>") + u"</div>",
       {50, 75}, 0x008000},
      // A float is painted whole: a later float covers what an earlier one holds.
      {"a float over an earlier float's content",
       u"<div style='float:left;width:100px;height:100px'>"
       u"<span style='display:inline-block;width:100px;height:100px;background:#ff0000'></span></div>"
       u"<div style='float:left;width:100px;height:100px;margin-left:-100px;background:#008000'></div>",
       {50, 50}, 0x008000},
      // In-line content lies over floats.
      {"an in-line block over a float",
       u"<div style='float:left;width:100px;height:100px;background:#ff0000'></div>"
       u"<span style='display:inline-block;width:100px;height:100px;margin-left:-100px;background:#008000'></span>",
       {50, 50}, 0x008000},
      // A positioned box lies over in-line content and floats after it.
      {"a positioned box over later floats",
       u"<div style='height:50px'><div style='position:relative;width:100px;height:100px;background:#008000'></div></div>"
       u"<div style='float:left;width:100px;height:100px;background:#ff0000'></div>",
       {50, 75}, 0x008000},
      // Positioned boxes inside floats and in-line blocks paint with those of
      // the context around them.
      {"a positioned box in a float over later in-line content",
       u"<div style='float:left;width:100px;height:100px'>"
       u"<div style='position:relative;height:100px;background:#008000'></div></div>"
       u"<span style='display:inline-block;width:100px;height:100px;margin-left:-100px;background:#ff0000'></span>",
       {50, 50}, 0x008000},
      {"a positioned box in an in-line block over a later one",
       u"<span style='display:inline-block;width:100px;height:100px'>"
       u"<span style='display:block;position:relative;height:100px;background:#008000'></span></span>"
       u"<span style='display:inline-block;width:100px;height:100px;margin-left:-100px;background:#ff0000'></span>",
       {50, 50}, 0x008000},
      {"a positioned box in a float over a later float",
       u"<div style='float:left;width:100px;height:100px'>"
       u"<div style='position:relative;height:100px;background:#008000'></div></div>"
       u"<div style='float:left;width:100px;height:100px;margin-left:-100px;background:#ff0000'></div>",
       {50, 50}, 0x008000},
      // Negative z-indices lie under the context's blocks, over its own ground.
      {"a negative z-index under the blocks",
       u"<div style='position:relative;z-index:0;height:100px;background:#ff0000'>"
       u"<div style='position:absolute;z-index:-1;top:0;left:0;width:100px;height:100px;background:#008000'></div>"
       u"<div style='height:50px;background:#0000ff'></div></div>",
       {50, 25}, 0x0000FF},
      {"a negative z-index over the context's ground",
       u"<div style='position:relative;z-index:0;height:100px;background:#ff0000'>"
       u"<div style='position:absolute;z-index:-1;top:0;left:0;width:100px;height:100px;background:#008000'></div>"
       u"<div style='height:50px;background:#0000ff'></div></div>",
       {50, 75}, 0x008000},
  };
  for (const ORDER_CASE& c : cases) {
    PaintPage p;
    p.Load(c.html.c_str(), Reset);
    p.Paint();
    EXPECT_EQ(p.At(c.at.x, c.at.y), c.want) << c.what << ": " << std::hex << p.At(c.at.x, c.at.y);
  }
}

// The text of a box that opens a level of its own (a positioned box, a
// float) lies over the backgrounds of the blocks it holds.
TEST(Paint, ABoxsOwnTextLiesOverTheBlocksItHolds) {
  const char16_t* opens[] = {u"position:relative", u"position:relative;z-index:1", u"float:left;width:400px", u""};
  for (const char16_t* open : opens) {
    std::u16string html = std::u16string(u"<div id=d style='") + open +
                          u"'>WWWWWW<div style='margin-top:-40px;height:40px;background:#0000ff'></div></div>";
    PaintPage p;
    p.Load(html.c_str(), u"body{margin:0} #d{font:40px/40px 'DejaVu Sans';color:#ff0000}");
    p.Paint();
    EXPECT_GT(Reddish(p, AREA(0, 0, 200, 40)), 200) << Utf8(open);
  }
}

}  // namespace
