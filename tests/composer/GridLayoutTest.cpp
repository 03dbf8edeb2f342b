// Grid layout: the template with its named lines and areas, auto-fill
// repeats, line resolution and automatic placement (dense), column sizing
// with fractions, limits and content distribution, row sizing with empty
// rows, and the items aligned in their areas; from parsed documents with
// sheets. Expected positions are worked out by hand from the grid rules.
#include <algorithm>
#include <string>

#include "ComposerKit.h"

namespace {

struct GridPage : ComposerPage {
  void Load(const char16_t* html, const char16_t* sheet = u"") {
    std::u16string css = u"body{margin:0} .g{display:grid} .g>div{height:10px}";
    css += sheet;
    ComposerPage::Load(html, css.c_str());
  }
  AREA Box(const char* id) { return DocumentBox(P(id)); }
  GRID_TMPL& Grid(const char* id) { return HTML_CMPS::Peek(E(id))->grid; }
  int32_t Name(const char16_t* text) {
    std::u16string s(text);
    return int32_t(doc.manager.MakeCustomCategory(s.data(), long(s.size())));
  }
};

std::u16string Items(int n) {
  std::u16string s;
  for (int i = 1; i <= n; ++i) s += u"<div id=i" + U16(i) + u"></div>";
  return s;
}

TEST(GridLayout, AutoPlacedItemsFillRowsInTurn) {
  GridPage p;
  p.Load((u"<div class=g id=g style='grid-template-columns:100px 100px'>" + Items(5) + u"</div>").c_str());
  EXPECT_EQ(p.Box("i1"), AREA(0, 0, 100, 10));
  EXPECT_EQ(p.Box("i2"), AREA(100, 0, 200, 10));
  EXPECT_EQ(p.Box("i4"), AREA(100, 10, 200, 20));
  EXPECT_EQ(p.Box("i5"), AREA(0, 20, 100, 30));  // row 3, column 1
  EXPECT_EQ(p.Grid("g").rows, 3);
  EXPECT_EQ(p.Box("g").bottom, 30);
}

TEST(GridLayout, LineNumbersCountFromBothEnds) {
  struct CASE {
    const char16_t* column;
    int left, right;
  } cases[] = {
      // An empty fixed column takes no room: only the occupied ones count.
      {u"1 / -1", 0, 180}, {u"2 / 3", 0, 60}, {u"-2 / -1", 0, 70},
      {u"span 2", 0, 110}, {u"2 / span 2", 0, 130}, {u"3 / 1", 0, 110},  // reversed lines are swapped
  };
  for (const CASE& c : cases) {
    GridPage p;
    std::u16string html = u"<div class=g style='grid-template-columns:50px 60px 70px'><div id=a style='grid-column:";
    html += c.column;
    html += u"'></div></div>";
    p.Load(html.c_str());
    AREA a = p.Box("a");
    EXPECT_EQ(a.left, c.left) << c.right;
    EXPECT_EQ(a.right, c.right) << c.right;
  }
}

TEST(GridLayout, AreasNameTheirLines) {
  GridPage p;
  p.Load(u"<div class=g id=g style='grid-template-areas:\"a a b\" \"a a b\"'><div id=x style='grid-area:b'></div></div>");
  GRID_TMPL& g = p.Grid("g");
  ASSERT_EQ(g.columns, 4);
  ASSERT_EQ(g.rows, 3);  // two rows of areas and the trailing one
  auto has = [](const int32_t* names, int32_t n) {
    for (int i = 0; i < GRID_LINE_NAMES; ++i)
      if (names[i] == n) return true;
    return false;
  };
  EXPECT_TRUE(has(g.At(0, 0).columnLineNames, p.Name(u"a-start")));
  EXPECT_TRUE(has(g.At(2, 0).columnLineNames, p.Name(u"a-end")));
  EXPECT_TRUE(has(g.At(2, 0).columnLineNames, p.Name(u"b-start")));
  EXPECT_TRUE(has(g.At(3, 0).columnLineNames, p.Name(u"b-end")));
  EXPECT_TRUE(has(g.At(0, 0).rowLineNames, p.Name(u"a-start")));
  EXPECT_TRUE(has(g.At(0, 2).rowLineNames, p.Name(u"a-end")));
  EXPECT_EQ(HTML_CMPS::FindGridOffset(unsigned(p.Name(u"b-end")), g, 0, 0), 3);
  EXPECT_EQ(HTML_CMPS::FindGridOffset(unsigned(p.Name(u"b")), g, 0, 0), 2 | GRID_AREA_MATCH);
  EXPECT_EQ(HTML_CMPS::FindGridOffset(unsigned(p.Name(u"b")), g, GRID_SEARCH_ROWS, GRID_SEARCH_AREA_END), 2);
  EXPECT_EQ(HTML_CMPS::FindGridOffset(unsigned(p.Name(u"nothing")), g, 0, 0), int(GRID_AUTO_LINE));
  // The item named b takes column 3 of both rows.
  ELMT_LYOT* x = HTML_CMPS::Peek(p.E("x"));
  EXPECT_EQ(x->gridLines[0], 2);
  EXPECT_EQ(x->gridLines[1], 3);
  EXPECT_EQ(x->gridLines[2], 0);
  EXPECT_EQ(x->gridLines[3], 2);
}

TEST(GridLayout, ADotDefinesItsCellWithTheEmptyName) {
  GridPage p;
  p.Load(u"<div class=g id=g style='grid-template-areas:\"a .\"'><div></div></div>");
  GRID_TMPL& g = p.Grid("g");
  ASSERT_EQ(g.columns, 3);
  ASSERT_EQ(g.rows, 2);
  EXPECT_TRUE(g.At(1, 0).trackFlags & GRID_COLUMN_DEFINED);
  EXPECT_FALSE(g.At(2, 0).trackFlags & GRID_COLUMN_DEFINED);
  EXPECT_EQ(g.At(1, 0).areaName, p.Name(u""));
  EXPECT_EQ(g.At(1, 0).columnLineNames[0] == p.Name(u"-start") || g.At(1, 0).columnLineNames[1] == p.Name(u"-start"),
            true);
  EXPECT_EQ(HTML_CMPS::FindGridOffset(unsigned(p.Name(u"-end")), g, 0, 0), 2);
}

TEST(GridLayout, AutoFillRepeatsWhatFits) {
  struct CASE {
    const char16_t* columns;
    int width, count;
  } cases[] = {
      {u"repeat(auto-fill, 100px)", 350, 3}, {u"repeat(auto-fill, 1fr)", 350, 1},
      {u"50px repeat(auto-fill, 100px)", 350, 4}, {u"repeat(auto-fill, 100px)", 99, 1},
      {u"repeat(auto-fill, 1px)", 30000, GRID_LINE_LIMIT},  // capped
  };
  for (const CASE& c : cases) {
    GridPage p;
    std::u16string html = u"<div class=g id=g style='width:" + U16(c.width) + u"px;grid-template-columns:";
    html += c.columns;
    html += u"'><div></div></div>";
    p.Load(html.c_str());
    EXPECT_EQ(p.Grid("g").columns, c.count) << c.width;
  }
}

TEST(GridLayout, LaterItemsFillHolesLeftBefore) {
  GridPage p;
  p.Load(u"<div class=g style='grid-template-columns:100px 100px'><div id=a style='grid-column-start:2'></div>"
         u"<div id=b style='grid-column:span 2'></div><div id=c></div></div>");
  EXPECT_EQ(p.Box("a"), AREA(100, 0, 200, 10));
  EXPECT_EQ(p.Box("b"), AREA(0, 10, 200, 20));
  EXPECT_EQ(p.Box("c"), AREA(0, 0, 100, 10));
}

TEST(GridLayout, ColumnFlowStartsANewColumn) {
  GridPage p;
  p.Load(u"<div class=g style='grid-auto-flow:column;grid-template-rows:10px 10px;grid-auto-columns:40px'>"
         u"<div id=a></div><div id=b></div><div id=c></div></div>");
  EXPECT_EQ(p.Box("b"), AREA(0, 10, 40, 20));
  EXPECT_EQ(p.Box("c"), AREA(40, 0, 80, 10));
}

TEST(GridLayout, ItemsPlacedOnOneCellOverlap) {
  GridPage p;
  p.Load(u"<div class=g style='grid-template-columns:100px 100px'><div id=a style='grid-area:1/2'></div>"
         u"<div id=b style='grid-area:1/2'></div><div id=c style='grid-area:1/1'></div></div>");
  EXPECT_EQ(p.Box("a"), p.Box("b"));
  EXPECT_EQ(p.Box("a").left, 100);
}

TEST(GridLayout, FractionsShareTheWidthAfterGaps) {
  struct CASE {
    const char16_t* style;
    int a0, a1, b0, b1;  // the two items' left and right edges
  } cases[] = {
      {u"grid-template-columns:1fr 2fr", 0, 100, 100, 300},
      {u"grid-template-columns:1fr 2fr;column-gap:30px", 0, 90, 120, 300},
      {u"grid-template-columns:1fr 2fr;gap:30px", 0, 90, 120, 300},
      {u"grid-template-columns:100px 1fr", 0, 100, 100, 300},
  };
  for (const CASE& c : cases) {
    GridPage p;
    std::u16string html = u"<div class=g style='width:300px;";
    html += c.style;
    html += u"'><div id=a></div><div id=b></div></div>";
    p.Load(html.c_str());
    AREA a = p.Box("a"), b = p.Box("b");
    EXPECT_EQ(a.left, c.a0);
    EXPECT_EQ(a.right, c.a1);
    EXPECT_EQ(b.left, c.b0);
    EXPECT_EQ(b.right, c.b1);
  }
}

TEST(GridLayout, AFractionBelowItsItemsMinimumIsSetAside) {
  GridPage p;
  p.Load(u"<div class=g style='width:300px;grid-template-columns:1fr 1fr'><div id=a><div style='width:200px'></div>"
         u"</div><div id=b></div></div>");
  EXPECT_EQ(p.Box("a").right, 200);
  EXPECT_EQ(p.Box("b"), AREA(200, 0, 300, 10));
}

TEST(GridLayout, LimitsOfMinmaxAndFitContent) {
  const char16_t* content = u"<span style='display:inline-block;width:30px'></span>"
                            u"<span style='display:inline-block;width:30px'></span>"
                            u"<span style='display:inline-block;width:20px'></span>";
  struct CASE {
    const char16_t* columns;
    int width;  // of the container
    int column;
  } cases[] = {
      {u"minmax(100px, 50px) 10px", 300, 100},  // the minimum wins over the maximum
      {u"fit-content(50px) 10px", 300, 50},     // grows from the minimum 30 up to 50
      {u"fit-content(50px) 10px", 50, 40},      // 10 px of room left for 20 px of growth
      {u"fit-content(100px) 10px", 300, 80},    // the preferred width comes first
  };
  for (const CASE& c : cases) {
    GridPage p;
    std::u16string html = u"<div class=g style='width:" + U16(c.width) + u"px;grid-template-columns:";
    html += c.columns;
    html += u"'><div id=a>";
    html += content;
    html += u"</div><div id=b></div></div>";
    p.Load(html.c_str());
    EXPECT_EQ(p.Box("b").left, c.column) << c.width;
  }
}

TEST(GridLayout, EmptyRowsTakeNoRoomAndNoGap) {
  GridPage p;
  p.Load(u"<div class=g id=g style='grid-template-rows:50px 50px 50px;row-gap:10px'>"
         u"<div id=a style='grid-row:1;height:auto'></div><div id=b style='grid-row:3;height:auto'></div></div>"
         u"<div id=n style='height:5px'></div>");
  // The implicit column is auto: it stretches over the grid's width.
  EXPECT_EQ(p.Box("a"), AREA(0, 0, 800, 50));
  EXPECT_EQ(p.Box("b"), AREA(0, 60, 800, 110));
  EXPECT_EQ(p.Box("g").bottom, 110);
  EXPECT_EQ(p.Box("n").top, 110);
}

TEST(GridLayout, AutoRowsTakeTheirTallestItem) {
  GridPage p;
  p.Load(u"<div class=g id=g style='grid-template-columns:50px 50px'><div id=a style='height:40px'></div>"
         u"<div id=b style='height:60px'></div><div id=c style='height:20px'></div></div>");
  EXPECT_EQ(p.Box("c").top, 60);
  EXPECT_EQ(p.Box("g").bottom, 80);
}

TEST(GridLayout, JustifyContentSharesTheFreeWidth) {
  struct CASE {
    const char16_t* style;
    int b, c;  // left edges of the second and third items
  } cases[] = {
      {u"grid-template-columns:50px 50px 50px;justify-content:space-between", 100, 200},
      {u"grid-template-columns:50px 50px 50px;justify-content:center", 100, 150},
      {u"grid-template-columns:50px 50px 50px;justify-content:end", 150, 200},
      {u"grid-template-columns:50px 50px 50px;justify-content:space-evenly", 100, 175},
      {u"grid-template-columns:auto auto 50px;justify-content:stretch", 100, 200},  // 100 px over two auto columns
  };
  for (const CASE& c : cases) {
    GridPage p;
    std::u16string html = u"<div class=g style='width:250px;";
    html += c.style;
    html += u"'><div style='width:50px'></div><div id=b style='width:50px'></div><div id=c style='width:50px'></div>"
            u"</div>";
    p.Load(html.c_str());
    EXPECT_EQ(p.Box("b").left, c.b) << c.b;
    EXPECT_EQ(p.Box("c").left, c.c) << c.c;
  }
}

TEST(GridLayout, StretchGivesWholePixelsToAutoColumns) {
  GridPage p;
  // 11 px left over two auto columns: 5 each, the last pixel stays.
  p.Load(u"<div class=g style='width:51px;grid-template-columns:auto auto'><div id=a style='width:20px'></div>"
         u"<div id=b style='width:20px'></div></div>");
  EXPECT_EQ(p.Box("b").left, 25);
  CMLT tracks[2] = {{20, 20, 0, 0, 0, GRID_COLUMN_AUTO}, {20, 20, 0, 0, 0, GRID_COLUMN_AUTO}};
  HTML_CMPS::ResolveGridSpacing(11, tracks, 2, FRMT_ALIGN_STRETCH, 0);
  EXPECT_EQ(tracks[0].base, 25);
  EXPECT_EQ(tracks[1].base, 25);
}

TEST(GridLayout, ItemsAlignInTheirAreas) {
  struct CASE {
    const char16_t* style;
    int left, right;
  } cases[] = {
      {u"justify-self:center", 20, 80},   {u"justify-self:end", 40, 100},
      {u"justify-self:start", 0, 60},     {u"margin-left:auto", 40, 100},
      {u"margin:0 auto", 20, 80},
  };
  for (const CASE& c : cases) {
    GridPage p;
    std::u16string html = u"<div class=g style='grid-template-columns:100px'><div id=a style='width:60px;";
    html += c.style;
    html += u"'></div></div>";
    p.Load(html.c_str());
    AREA a = ComposerPage::BorderBox(p.P("a"));
    EXPECT_EQ(a.left, c.left) << c.left;
    EXPECT_EQ(a.right, c.right) << c.right;
  }
  GridPage p;
  // A box wider than its area starts at the area's left edge.
  p.Load(u"<div class=g style='grid-template-columns:100px 100px'><div style='width:150px;justify-self:center'></div>"
         u"<div id=b style='width:150px;justify-self:end'></div></div>");
  EXPECT_EQ(p.Box("b").left, 100);
  // Vertical alignment in a taller row.
  GridPage q;
  q.Load(u"<div class=g style='grid-template-rows:40px;grid-template-columns:50px 50px'>"
         u"<div id=a style='height:10px;align-self:center'></div><div id=b style='height:auto'></div></div>");
  EXPECT_EQ(q.Box("a").top, 15);
  EXPECT_EQ(q.Box("b").bottom - q.Box("b").top, 40);  // stretched
}

// A stretched item takes its area's size also when its content is larger,
// where the area is of fixed tracks: the content overflows it; other
// alignments keep the size the content gives, from the area's start.
TEST(GridLayout, AStretchedItemTakesItsFixedAreaWhateverItsContent) {
  const struct {
    const char16_t* style;  // of the item
    AREA box;               // its border box
  } cases[] = {
      {u"", AREA(0, 0, 100, 100)},
      {u"align-self:stretch", AREA(0, 0, 100, 100)},
      {u"align-self:start", AREA(0, 0, 100, 200)},
      {u"align-self:center", AREA(0, 0, 100, 200)},
      {u"margin-top:auto", AREA(0, 0, 100, 200)},
      {u"margin:auto 0", AREA(0, 0, 100, 200)},
      {u"height:150px", AREA(0, 0, 100, 150)},
  };
  for (const auto& c : cases) {
    GridPage p;
    p.Load(Markup{u"<div class=g style='grid:100px / 100px'><div id=a style='height:auto;", c.style,
                  u"'><div style='width:200px;height:200px'></div></div></div>"});
    EXPECT_EQ(ComposerPage::BorderBox(p.P("a")), c.box) << Utf8(c.style);
  }
  // In an automatic row, or a row of a small container's implicit ones, the
  // row grows to the content instead.
  for (const char16_t* grid : {u"grid-template-columns:100px", u"width:10px;height:10px"}) {
    GridPage p;
    p.Load(Markup{u"<div class=g style='", grid,
                  u"'><div id=a style='height:auto'><div style='width:100px;height:200px'></div></div></div>"});
    AREA a = ComposerPage::BorderBox(p.P("a"));
    EXPECT_EQ(a.bottom - a.top, 200) << Utf8(grid);
  }
}

TEST(GridLayout, ShrinkToFitGridsTakeTheirColumns) {
  GridPage p;
  p.Load(u"<div class=g id=g style='float:left;grid-template-columns:auto auto'><div style='width:40px'></div>"
         u"<div style='width:70px'></div></div>");
  AREA g = p.Box("g");
  EXPECT_EQ(g.right - g.left, 110);
}

TEST(GridLayout, TrackOperations) {
  // Fraction tracks with free space: shares of 100 per fraction.
  CMLT a[2] = {{0, 0, 0, 100, 0, 0}, {0, 0, 0, 200, 0, 0}};
  EXPECT_EQ(HTML_CMPS::ResolveGridPortions(300, a, 2), 0);
  EXPECT_EQ(a[0].base, 100);
  EXPECT_EQ(a[1].base, 200);
  // Without free space the fractions are evened out to the largest base.
  CMLT b[2] = {{50, 0, 0, 100, 0, 0}, {20, 0, 0, 200, 0, 0}};
  EXPECT_EQ(HTML_CMPS::ResolveGridPortions(-5, b, 2), -5);
  EXPECT_EQ(b[0].base, 50);
  EXPECT_EQ(b[1].base, 100);
  // No fractions: the free space is left for distribution.
  CMLT c[1] = {{10, 0, 0, 0, 0, 0}};
  EXPECT_EQ(HTML_CMPS::ResolveGridPortions(40, c, 1), 40);
  // Limits: px limits lower base and growth unless the base is a minimum;
  // fraction limits become a share of the growth.
  CMLT d[3] = {{80, 90, 50, 0, 0, GRID_LIMIT_PX},
               {80, 90, 50, 0, 0, GRID_LIMIT_PX | GRID_TRACK_MINIMUM},
               {10, 60, 100, 0, 0, GRID_LIMIT_FRACTION}};
  HTML_CMPS::ApplyGridLimits(d, 3);
  EXPECT_EQ(d[0].base, 50);
  EXPECT_EQ(d[0].growth, 50);
  EXPECT_EQ(d[1].base, 80);
  EXPECT_EQ(d[1].growth, 50);
  EXPECT_EQ(d[2].limit, 60);
  EXPECT_TRUE(d[2].flags & GRID_LIMIT_PX);
  // Content distribution codes.
  struct CASE {
    unsigned code;
    int o0, o1, o2;
  } cases[] = {{FRMT_ALIGN_END, 30, 0, 0},           {FRMT_ALIGN_CENTER, 15, 0, 0},
               {FRMT_ALIGN_SPACE_AROUND, 5, 10, 10}, {FRMT_ALIGN_SPACE_BETWEEN, 0, 15, 15},
               {FRMT_ALIGN_SPACE_EVENLY, 7, 7, 7},   {FRMT_ALIGN_START, 0, 0, 0}};
  for (const CASE& k : cases) {
    CMLT t[3] = {};
    HTML_CMPS::ResolveGridSpacing(30, t, 3, k.code, 0);
    EXPECT_EQ(t[0].offset, k.o0) << k.code;
    EXPECT_EQ(t[1].offset, k.o1) << k.code;
    EXPECT_EQ(t[2].offset, k.o2) << k.code;
  }
}

TEST(GridLayout, HugeLinesAndSpansStayWithinTheCaps) {
  const char16_t* styles[] = {
      u"grid-column:30000 / span 30000;grid-row:30000",
      u"grid-row:span 100000",
      u"grid-column:-100000 / 100000",
      u"grid-area:9999 / 9999 / 10000 / 10000",
  };
  for (const char16_t* s : styles) {
    GridPage p;
    std::u16string html = u"<div class=g id=g style='grid-template-columns:10px'><div id=a style='";
    html += s;
    html += u"'></div><div id=b></div></div>";
    p.Load(html.c_str());
    GRID_TMPL& g = p.Grid("g");
    EXPECT_LE(g.columns, int(GRID_LINE_LIMIT));
    EXPECT_LE(g.rows, int(GRID_LINE_LIMIT));
    EXPECT_LE(int64_t(g.columns) * g.rows, int64_t(GRID_CELL_LIMIT));
    ELMT_LYOT* a = HTML_CMPS::Peek(p.E("a"));
    EXPECT_LE(a->gridLines[1], g.columns);
    EXPECT_LE(a->gridLines[3], g.rows);
    EXPECT_TRUE(p.P("b"));
  }
}

TEST(GridLayout, LooseTextBecomesAnItem) {
  GridPage p;
  p.Load(u"<div class=g id=g style='grid-template-columns:100px 100px'>  <div id=a></div> loose <div id=b></div></div>");
  EXPECT_EQ(p.Box("a").left, 0);
  EXPECT_EQ(p.Box("b").left, 0);  // the text took the second column
  EXPECT_GE(p.Box("b").top, p.Box("a").bottom);
  EXPECT_EQ(p.Grid("g").rows, 2);
}

TEST(GridLayout, PercentageAndSpanningItemsTakeTheirSizedRows) {
  struct CASE {
    const char16_t* item;  // style of a in column 2; column 1 holds rows of 30 and 50 px
    int top, height;
  } cases[] = {
      {u"grid-row:1;height:50%", 0, 15},
      {u"grid-row:2;height:100%", 40, 50},
      {u"grid-row:1 / span 2;height:50%", 0, 45},                 // rows 30 + gap 10 + 50
      {u"grid-row:1 / span 2;height:50%;align-self:end", 45, 45},
      {u"grid-row:1 / span 2;height:auto", 0, 90},                // stretched over both rows
  };
  for (const CASE& c : cases) {
    GridPage p;
    std::u16string html = u"<div class=g style='grid-template-columns:100px 100px;row-gap:10px'>"
                          u"<div style='grid-area:1/1;height:30px'></div><div style='grid-area:2/1;height:50px'></div>"
                          u"<div id=a style='grid-column:2;";
    html += c.item;
    html += u"'></div></div>";
    p.Load(html.c_str());
    AREA a = p.Box("a");
    EXPECT_EQ(a.top, c.top) << int(c.height);
    EXPECT_EQ(a.bottom - a.top, c.height) << int(c.height);
  }
  // A percentage below a spanning item resolves against the item's area.
  GridPage q;
  q.Load(u"<div class=g style='grid-template-columns:100px 100px'><div style='grid-area:1/1;height:30px'></div>"
         u"<div style='grid-area:2/1;height:50px'></div><div id=s style='grid-area:1/2/3/3;height:auto'>"
         u"<div id=in style='height:50%'></div></div></div>");
  EXPECT_EQ(q.Box("s").bottom - q.Box("s").top, 80);
  EXPECT_EQ(q.Box("in").bottom - q.Box("in").top, 40);
}

TEST(GridLayout, AbsoluteChildrenTakeTheirAreas) {
  struct CASE {
    const char16_t* style;
    AREA box;
  } cases[] = {
      {u"grid-area:2/2", AREA(100, 50, 120, 70)},
      {u"grid-area:2/2;justify-self:center;align-self:end", AREA(140, 80, 160, 100)},
      {u"grid-area:1/1/3/3;left:5px;top:6px", AREA(5, 6, 25, 26)},
      {u"grid-area:1/2;right:10px;bottom:10px", AREA(170, 20, 190, 40)},
      {u"grid-area:1/2;margin-left:auto", AREA(180, 0, 200, 20)},
  };
  for (const CASE& c : cases) {
    GridPage p;
    p.Load(
        Markup{u"<div style='height:7px'></div><div class=g style='position:relative;"
               u"grid-template-columns:100px 100px;grid-template-rows:50px 50px;padding:3px'>" +
                   Items(4) + u"<div id=a style='position:absolute;width:20px;height:20px;",
               c.style, u"'></div></div>"});
    AREA want(c.box.left + 3, c.box.top + 10, c.box.right + 3, c.box.bottom + 10);
    EXPECT_EQ(p.Box("a"), want) << int(c.box.left) << "," << int(c.box.top);
  }
  // Without a first cell the box stays where its containing block put it.
  GridPage q;
  q.Load((u"<div class=g style='position:relative;grid-template-columns:100px 100px'>" + Items(2) +
          u"<div id=a style='position:absolute;grid-column:2;left:4px;top:5px;width:20px;height:20px'></div></div>")
             .c_str());
  EXPECT_EQ(q.Box("a"), AREA(4, 5, 24, 25));
}

TEST(GridLayout, ItemsLaidOutAgainInTheirAreasStartAfreshAtTheNextPass) {
  // A re-laid item's lengths were fixed against its final area; the next
  // pass must meet it as the first did.
  const char16_t* cases[] = {
      u"<div style='display:grid'><div style='height:5%'>}</div></div>",
      u"<div style='display:grid;grid-template-columns:50px 50px'><div style='grid-row:span 2;height:50%'>a b c</div>"
      u"<div>x</div><div>y</div></div>",
      u"<div style='display:grid'><div><div style='height:50%'>p</div></div><div style='height:60px'></div></div>",
      u"<div style='display:flex'><div><div style='height:50%'>p</div></div><div style='height:60px'>q</div></div>",
      u"<div style='display:flex;flex-direction:column;height:90px'><div style='flex-grow:1'><div style='height:50%'>"
      u"p</div></div><div style='height:30px'></div></div>",
  };
  for (const char16_t* html : cases) {
    ComposerPage p;
    p.Load(html, u"body{margin:0}");
    auto first = p.Snapshot();
    for (int again = 0; again < 2; ++again) {
      p.LayOutAgain();
      EXPECT_EQ(p.Snapshot(), first) << again;
    }
  }
}

}  // namespace

TEST(GridZones, OccupantsMarkTheirCells) {
  GRID_TMPL g;
  ASSERT_TRUE(g.Reserve(3, 1));
  g.columns = 3, g.rows = 1;
  for (int c = 0; c < 3; ++c) g.At(c, 0) = GRID_CELL{};
  ASSERT_TRUE(g.ExtendRows(GRID_IMPLICIT));
  ASSERT_TRUE(g.ExtendColumns(GRID_IMPLICIT));
  EXPECT_EQ(g.columns, 4);
  EXPECT_EQ(g.rows, 2);
  EXPECT_TRUE(g.At(3, 1).trackFlags & GRID_IMPLICIT);
  int token = 0;
  HTML_ELMT* item = reinterpret_cast<HTML_ELMT*>(&token);
  EXPECT_EQ(HTML_CMPS::CheckGridZone(g, 0, 0, 4, 2), 1);
  HTML_CMPS::AssignGridZone(item, g, 1, 1, 3, 2);
  EXPECT_EQ(g.At(2, 1).occupant, item);
  EXPECT_TRUE((g.At(1, 1).trackFlags & (GRID_COLUMN_DEFINED | GRID_ROW_DEFINED)) == 3u);
  EXPECT_EQ(HTML_CMPS::CheckGridZone(g, 0, 0, 4, 1), 1);
  EXPECT_EQ(HTML_CMPS::CheckGridZone(g, 2, 0, 3, 2), 0);
  // Past the limits nothing grows.
  EXPECT_FALSE(g.Reserve(GRID_LINE_LIMIT + 1, 1));
  EXPECT_FALSE(g.Reserve(GRID_LINE_LIMIT, GRID_LINE_LIMIT));
  ASSERT_TRUE(g.RepeatColumns(1, 2, 3));
  EXPECT_EQ(g.columns, 10);
  EXPECT_EQ(g.At(4, 1).occupant, item);  // a copy of column 2
  EXPECT_TRUE(g.At(4, 1).trackFlags & GRID_IMPLICIT);
}

// A cleared template builds again in its kept storage: rows moved apart
// when the columns grow keep their cells, and new cells read zero.
TEST(GridZones, AClearedTemplateGrowsInItsKeptStorage) {
  GRID_TMPL g;
  ASSERT_TRUE(g.Reserve(8, 8));
  const GRID_CELL* storage = g.cells;
  g.Clear();
  EXPECT_EQ(g.columns, 0);
  ASSERT_TRUE(g.Reserve(2, 1));
  g.columns = 2, g.rows = 1;
  for (int c = 0; c < 2; ++c) g.At(c, 0) = GRID_CELL{}, g.At(c, 0).x = 10 + c;
  for (int r = 1; r < 3; ++r) {
    ASSERT_TRUE(g.ExtendRows(0));
    for (int c = 0; c < 2; ++c) g.At(c, r).x = 10 * (r + 1) + c;
  }
  ASSERT_TRUE(g.ExtendColumns(GRID_IMPLICIT));
  ASSERT_TRUE(g.ExtendColumns(GRID_IMPLICIT));
  ASSERT_TRUE(g.ExtendColumns(GRID_IMPLICIT));
  EXPECT_EQ(g.cells, storage);
  EXPECT_EQ(g.columns, 5);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 2; ++c) EXPECT_EQ(g.At(c, r).x, 10 * (r + 1) + c) << c << "," << r;
    for (int c = 2; c < 5; ++c) EXPECT_EQ(g.At(c, r).x, 0) << c << "," << r;
  }
  // Past the kept storage it moves to a larger one, content kept.
  ASSERT_TRUE(g.Reserve(5, 40));
  EXPECT_EQ(g.At(1, 2).x, 31);
  EXPECT_EQ(g.At(4, 39).occupant, nullptr);
}

TEST(GridLayout, SpanningItemsSkipPastOccupiedCells) {
  GridPage p;
  std::u16string html = u"<div class=g style='grid-template-columns:repeat(8, 10px)'>";
  // Items on every other cell of row 1 leave no room for a span of 2 there.
  for (int c = 1; c <= 8; c += 2) html += u"<div style='grid-area:1/" + U16(c) + u"'></div>";
  html += u"<div id=w style='grid-column:span 2'></div><div id=s></div></div>";
  p.Load(html.c_str());
  EXPECT_EQ(p.Box("w"), AREA(0, 10, 20, 20));
  EXPECT_EQ(p.Box("s"), AREA(10, 0, 20, 10));  // the first hole of row 1
}

TEST(GridLayout, FloatsAreItemsAndAbsoluteGridsLayOutTheirItems) {
  GridPage p;
  p.Load(u"<div class=g style='grid-template-columns:100px 100px'><div id=a></div><div id=b style='float:right'></div>"
         u"</div><div class=g style='position:absolute;left:10px;top:300px;width:200px;grid-template-columns:1fr 1fr'>"
         u"<div id=c></div><div id=d></div></div>");
  EXPECT_EQ(p.Box("b"), AREA(100, 0, 200, 10));
  EXPECT_EQ(p.Box("c"), AREA(10, 300, 110, 310));
  EXPECT_EQ(p.Box("d"), AREA(110, 300, 210, 310));
}

TEST(GridLayout, AllGridsShareOneBudgetOfCells) {
  GridPage p;
  std::u16string html;
  for (int i = 0; i < 6; ++i)
    html += u"<div class=g><div style='grid-area:9999 / 9999'></div><div id=i" + U16(i) + u"></div></div>";
  p.Load(html.c_str());
  EXPECT_LE(p.cmps.gridCells.cells, long(GRID_CELL_BUDGET));
  EXPECT_GT(p.cmps.gridCells.cells, 0);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(p.P(("i" + std::to_string(i)).c_str()));
  // A second full pass shares the budget out alike.
  std::vector<AREA> first;
  for (int i = 0; i < 6; ++i) first.push_back(p.Box(("i" + std::to_string(i)).c_str()));
  p.cmps.outdated |= CMPS_OUT_FULL;
  ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p.Box(("i" + std::to_string(i)).c_str()), first[size_t(i)]) << i;
  EXPECT_LE(p.cmps.gridCells.cells, long(GRID_CELL_BUDGET));
}

TEST(GridLayout, ImplicitTracksTakeTheAutoSizes) {
  GridPage p;
  // Column 3 and row 2 exist only for b; they take grid-auto-columns and the default row.
  p.Load(u"<div class=g id=g style='grid-template-columns:50px 50px;grid-auto-columns:30px'><div id=a></div>"
         u"<div id=b style='grid-area:2 / 3'></div></div>");
  EXPECT_EQ(p.Box("b"), AREA(50, 10, 80, 20));  // the empty second column takes no room
  GridPage q;
  q.Load(u"<div class=g style='grid-template-columns:50px'><div id=a></div><div id=b style='grid-area:2 / 2'></div></div>");
  EXPECT_EQ(q.Box("b"), AREA(50, 10, 800, 20));  // auto without grid-auto-columns: the free width
  // With no width to spare an auto column is as wide as its item's content.
  GridPage r;
  r.Load(u"<div class=g style='width:100px;grid-template-columns:100px'><div id=a style='grid-column:1'></div>"
         u"<div id=b style='grid-column:2'><div style='width:50px;height:5px'></div></div>"
         u"<div id=c style='grid-row:2;grid-column:1'></div></div>");
  EXPECT_EQ(r.Box("b"), AREA(100, 0, 150, 10));
  EXPECT_EQ(r.Box("c"), AREA(0, 10, 100, 20));
}

TEST(GridLayout, NamedLinesPlaceItems) {
  GridPage p;
  p.Load(u"<div class=g style='grid-template-columns:[full-start] 100px [main-start] 200px [main-end] 100px [full-end]'>"
         u"<div id=a style='grid-column:main-start / main-end'></div><div id=b style='grid-column:full'></div>"
         u"<div id=c style='grid-column:main-end'></div><div id=d style='grid-column:nowhere / span 2'></div></div>");
  EXPECT_EQ(p.Box("a"), AREA(100, 0, 300, 10));
  EXPECT_EQ(p.Box("b"), AREA(0, 10, 400, 20));  // the area "full-start" opens
  EXPECT_EQ(p.Box("c"), AREA(300, 0, 400, 10));
  EXPECT_EQ(p.Box("d"), AREA(0, 20, 300, 30));  // an unknown name leaves the start auto
}

TEST(GridLayout, AFloatedGridTakesItsColumnsMeasuredWidths) {
  // Auto columns: a holds two 30 px blocks side by side (preferred 60,
  // minimum 30), b is 20 px, c lands on an implicit second row under a and
  // d spans both columns there. The grid's widths: preferred 60 + 20, minimum
  // 30 + 20; the float takes its minimum, the room or its preferred width.
  struct CASE {
    int room, width;
  } cases[] = {{40, 50}, {70, 70}, {200, 80}};
  for (const CASE& c : cases) {
    GridPage p;
    std::u16string html = u"<div style='width:" + U16(c.room) + u"px'><div class=g id=g style='float:left;"
                          u"grid-template-columns:auto auto'><div id=a>"
                          u"<span style='display:inline-block;width:30px'></span>"
                          u"<span style='display:inline-block;width:30px'></span></div>"
                          u"<div id=b style='width:20px'></div><div id=c style='width:10px'></div>"
                          u"<div id=d style='grid-column:span 2;width:15px'></div></div></div>";
    p.Load(html.c_str());
    AREA g = p.Box("g");
    EXPECT_EQ(g.right - g.left, c.width) << c.room;
    EXPECT_EQ(p.Box("c").top, 10) << c.room;
    EXPECT_EQ(p.Box("d").top, 20) << c.room;
  }
}

TEST(GridLayout, ChildrenWithoutABoxLeaveTheOthersRowsAndAlignment) {
  // Between the first row and the second: nothing, a few children without
  // a box, more of them than items are looked ahead for as they close, and
  // a placed-out child. The rows and the aligned item are the same each
  // time, and laid out again, so are the plots.
  std::u16string hidden, many;
  for (int i = 0; i < 3; ++i) hidden += u"<div style='display:none'></div>";
  for (int i = 0; i < 12; ++i) many += u"<div style='display:none'></div>";
  const std::u16string between[] = {u"", hidden, many, u"<div style='position:absolute'></div>" + hidden};
  for (const std::u16string& gap : between) {
    GridPage p;
    std::u16string html = u"<div class=g id=g style='grid-template-columns:50px 50px'><div style='height:40px'></div>"
                          u"<div style='height:60px'></div>";
    html += gap;
    html += u"<div id=c style='width:20px;justify-self:end'></div><div id=d style='height:30px'></div></div>";
    p.Load(html.c_str());
    SCOPED_TRACE(int(gap.size()));
    EXPECT_EQ(p.Box("c").top, 60);
    EXPECT_EQ(p.Box("c").left, 30);
    EXPECT_EQ(p.Box("d").left, 50);
    EXPECT_EQ(p.Box("g").bottom, 90);
    auto first = p.Snapshot();
    p.LayOutAgain();
    EXPECT_EQ(p.Snapshot(), first);
  }
}

TEST(GridLayout, ItemsTakeTheLinesOfTheirPlacement) {
  // Each item's box lies in the cell its place in document order gives it
  // (three 100 px columns, 50 px rows): items laid out in the pass that
  // placed them, items after more placed-out children than are looked ahead
  // for, and items of a grid cut at the horizon and laid out by the resumed
  // passes (placed, but not laid out, in the pass that was cut).
  struct CASE {
    const char* name;
    int before, items;
  } cases[] = {{"plain", 0, 9}, {"after placed-out children", 10, 9}, {"cut at the horizon", 0, 210}};
  for (const CASE& c : cases) {
    GridPage p;
    std::u16string html = u"<div class=g id=g style='grid-template-columns:100px 100px 100px;grid-auto-rows:50px'>";
    for (int i = 0; i < c.before; ++i) html += u"<div style='position:absolute'></div>";
    html += Items(c.items) + u"</div>";
    p.Load(html.c_str());
    EXPECT_EQ(p.cmps.resumeElement != nullptr, c.items > 200) << c.name;
    for (int guard = 0; p.cmps.resumeElement && guard < 100; ++guard) ASSERT_EQ(p.cmps.Rebuild(nullptr, CMPS_RESUME), 1);
    for (int k : {1, 2, 5, 9, 100, 210}) {
      if (k > c.items) continue;
      std::string id = "i" + std::to_string(k);
      int x = (k - 1) % 3 * 100, y = (k - 1) / 3 * 50;
      AREA box = p.Box(id.c_str());
      EXPECT_EQ(box.left, x) << c.name << " item " << k;
      EXPECT_EQ(box.right, x + 100) << c.name << " item " << k;
      EXPECT_EQ(box.top, y) << c.name << " item " << k;
    }
  }
}

TEST(GridLayout, AGridCutAtTheHorizonEndsWithTheRowsOfOnePass) {
  // Ten 30 px columns of auto rows, a hundred items as high as their content
  // after a spacer: each row is as high as its highest item and every item
  // stretches to it, whether the grid is laid out in one pass or cut at the
  // horizon (3000 px) inside its first item and finished by resumed passes;
  // the block after the grid follows its rows.
  struct CASE {
    int spacer;
    bool cut;
  } cases[] = {{0, false}, {2990, true}};
  auto height = [](int k) { return k == 1 ? 30 : 10 + k % 7 * 3; };
  for (const CASE& c : cases) {
    GridPage p;
    std::u16string html = u"<div style='height:" + U16(c.spacer) + u"px'></div>";
    html += u"<div class=g id=g style='grid-template-columns:";
    for (int i = 0; i < 10; ++i) html += u"30px ";
    html += u"'><div id=i1><div style='height:15px'></div><div id=late style='height:15px'></div></div>";
    for (int k = 2; k <= 100; ++k)
      html += u"<div id=i" + U16(k) + u"><p style='height:" + U16(height(k)) + u"px'></div>";
    html += u"</div><div id=after style='height:5px'></div>";
    p.Load(html.c_str(), u".g>div{height:auto}");
    std::string name = "spacer " + std::to_string(c.spacer);
    EXPECT_EQ(p.cmps.resumeElement, c.cut ? p.E("late") : nullptr) << name;
    for (int guard = 0; p.cmps.resumeElement && guard < 100; ++guard) ASSERT_EQ(p.cmps.Rebuild(nullptr, CMPS_RESUME), 1);
    int top = c.spacer;
    for (int row = 0; row < 10; ++row) {
      int tallest = 0;
      for (int column = 0; column < 10; ++column) tallest = std::max(tallest, height(row * 10 + column + 1));
      for (int column = 0; column < 10; ++column) {
        std::string id = "i" + std::to_string(row * 10 + column + 1);
        EXPECT_EQ(p.Box(id.c_str()), AREA(column * 30, top, column * 30 + 30, top + tallest)) << name << " " << id;
      }
      top += tallest;
    }
    EXPECT_EQ(p.Box("late").top, c.spacer + 15) << name;
    EXPECT_EQ(p.Box("g").bottom, top) << name;
    EXPECT_EQ(p.Box("after").top, top) << name;
  }
}

TEST(GridLayout, TheMinimumPassIsSettledFromThePreferredOneWhereTheItemsAllow) {
  // A grid too narrow for its min-content columns: the first column takes
  // its item's minimum width, which the second item's left edge shows. The
  // minimum pass is settled from the preferred one only when every item's
  // content measures alike in both (a width of its own, or one text without
  // a break); the widths expected are the font's own measures.
  struct CASE {
    const char16_t* item;
    const char16_t* widest;  // the widest unbreakable piece, or null for the set width
    int width;
    bool settled;
  } cases[] = {
      {u"<div id=a>word</div>", u"word", 0, true},
      {u"<div id=a></div>", u"", 0, true},
      {u"<div id=a style='width:50px'>two words</div>", nullptr, 50, true},
      {u"<div id=a>words ab</div>", u"words", 0, false},
      {u"<div id=a>ab words</div>", u"words", 0, false},
      {u"<div id=a>a-b</div>", u"a-b", 0, false},
      {u"<div id=a><span>ab</span></div>", u"ab", 0, false},
      {u"<div id=a style='width:50%'>ab</div>", nullptr, -1, false},
      {u"<div id=a style='overflow:auto'>ab</div>", u"", 0, false},
  };
  for (const CASE& c : cases) {
    GridPage p;
    std::u16string html = u"<div class=g id=g style='width:1px;grid-template-columns:min-content min-content'>";
    html += c.item;
    html += u"<div id=b>x</div></div>";
    long before = p.cmps.gridMinimumsSettled;
    p.Load(html.c_str());
    std::string name = Utf8(c.item);
    EXPECT_EQ(p.cmps.gridMinimumsSettled - before > 0, c.settled) << name;
    if (c.width < 0) continue;
    int expected = c.widest ? ComposerPage::Width(p.E("a"), c.widest) : c.width;
    EXPECT_EQ(p.Box("b").left, expected) << name;
    auto first = p.Snapshot();
    p.LayOutAgain();
    EXPECT_EQ(p.Snapshot(), first) << name;
  }
}

namespace {

// A measured pass gathers the items as they close, and the opening after
// the measuring passes places them from those records when its template has
// the shape they were placed in; the children are walked again only when
// it does not (auto-fill copies made only at the laid-out width, columns an
// item added) or when a child did not close in order.
TEST(GridLayout, ChildrenAreWalkedOnlyWhenTheGatheredRecordsCannotStandForThem) {
  struct CASE {
    const char16_t* html;
    long walks;  // per pass
    std::vector<std::pair<const char*, AREA>> boxes;
  } cases[] = {
      {u"<div class=g style='grid-template-columns:100px 100px'><div id=a></div><div id=b></div>"
       u"<div id=c style='grid-column:span 2'></div><div id=d></div><div id=e style='grid-area:3/2'></div></div>",
       0, {{"a", AREA(0, 0, 100, 10)}, {"b", AREA(100, 0, 200, 10)}, {"c", AREA(0, 10, 200, 20)},
           {"d", AREA(0, 20, 100, 30)}, {"e", AREA(100, 20, 200, 30)}}},
      {u"<div class=g style='width:350px;grid-template-columns:repeat(auto-fill, 100px)'><div id=a></div>"
       u"<div id=b></div><div id=c></div><div id=d></div><div id=e></div></div>",
       1, {{"a", AREA(0, 0, 100, 10)}, {"c", AREA(200, 0, 300, 10)}, {"d", AREA(0, 10, 100, 20)}}},
      {u"<div class=g style='grid-template-columns:100px 100px'><div id=a style='grid-column-start:4'></div>"
       u"<div id=b></div><div id=c></div></div>",
       1, {{"b", AREA(0, 0, 100, 10)}, {"c", AREA(100, 0, 200, 10)}}},
      {u"<div class=g style='grid-template-columns:100px 100px'><div id=a></div>"
       u"<div id=x style='position:absolute;top:0;left:0;grid-column:2'></div><div id=b></div>loose<div id=c></div></div>",
       1, {{"a", AREA(0, 0, 100, 10)}, {"b", AREA(100, 0, 200, 10)}}},
  };
  for (const CASE& c : cases) {
    GridPage p;
    p.Load(c.html, u"body{width:600px}");
    long before = p.cmps.gridChildWalks;
    auto first = p.Snapshot();
    // A pass that measures the grid again, as a changed grid does.
    p.cmps.outdated |= unsigned(CMPS_OUT_FULL) | CHANGE_PENDING_BELOW;
    ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
    EXPECT_EQ(p.cmps.gridChildWalks - before, c.walks) << c.boxes.front().first;
    EXPECT_EQ(p.Snapshot(), first);
    for (const auto& [id, box] : c.boxes) EXPECT_EQ(p.Box(id), box) << id;
  }
}

// A grid whose rows are each sized by their own items (height from content,
// items on one row each, no percentage heights, no fraction or limited rows)
// concludes each row as the last item covering it closes, and the close
// concludes the rest. Pages laid out both ways give the same plots on every
// pass, also through a pass cut at the horizon; the count tells which grids
// concluded rows early.
TEST(GridLayout, ARowIsConcludedAsItsLastItemCloses) {
  struct CASE {
    const char16_t* html;
    long live;         // rows concluded before the close, in one pass
    bool cut = false;  // the first pass is cut at the horizon inside the grid
  } cases[] = {
      // items of their content's heights stretched to their rows, with a row gap
      {u"<div class=g style='grid-template-columns:50px 50px 50px;row-gap:4px'><div>a</div>"
       u"<div><p style='height:30px'></div><div>c</div><div><p style='height:5px'></div><div>e</div></div>",
       2},
      // a spanning item leaves a hole a later item fills: the first row ends with that one
      {u"<div class=g style='grid-template-columns:50px 50px 50px'><div>a</div><div>b</div>"
       u"<div style='grid-column:span 2'>c</div><div>d</div><div>e</div><div>f</div></div>",
       3},
      // alignments and automatic margins, an empty row between two explicit ones
      {u"<div class=g style='grid-template-columns:60px 60px;align-items:center;justify-items:end;row-gap:3px'>"
       u"<div style='width:20px'>a</div><div style='height:25px'>b</div><div style='grid-row:3;margin:auto'>c</div>"
       u"<div style='grid-row:3;align-self:end;justify-self:start;width:10px'>d</div></div>",
       3},
      // column flow: the rows are all concluded as the last column closes
      {u"<div class=g style='grid-auto-flow:column;grid-template-rows:auto auto'><div>a</div><div>b</div>"
       u"<div><p style='height:20px'></div></div>",
       2},
      // a nested grid in an item, items laid out in their own passes
      {u"<div class=g style='grid-template-columns:80px 80px'><div class=g style='grid-template-columns:20px 20px'>"
       u"<div>a</div><div>b</div><div>c</div></div><div>d</div><div>e</div></div>",
       2 + 2},
      // a fraction row stops it there
      {u"<div class=g style='grid-template-columns:50px;grid-template-rows:20px 1fr 10px'><div>a</div><div>b</div>"
       u"<div>c</div></div>",
       1},
      // items spanning rows, percentage heights, absolute children, a set
      // height, limited rows: all at the close
      {u"<div class=g style='grid-template-columns:50px 50px'><div style='grid-row:span 2'>a</div><div>b</div>"
       u"<div>c</div></div>",
       0},
      {u"<div class=g style='grid-template-columns:50px 50px'><div style='height:50%'>a</div><div>b</div></div>", 0},
      {u"<div class=g style='grid-template-columns:50px 50px;position:relative'><div>a</div>"
       u"<div style='position:absolute;grid-column:2'>x</div><div>b</div></div>",
       0},
      {u"<div class=g style='grid-template-columns:50px 50px;height:100px'><div>a</div><div>b</div><div>c</div></div>",
       0},
      {u"<div class=g style='grid-template-columns:50px 50px;grid-auto-rows:minmax(5px, 30px)'><div>a</div>"
       u"<div><p style='height:40px'></div><div>c</div></div>",
       0},
      // cut at the horizon inside the fourth row's first item: three rows
      // concluded before the cut, whose stretches wait for the finished grid
      {u"<div style='height:2990px'></div><div class=g style='grid-template-columns:repeat(10, 30px)'>"
       u"<div>a</div><div><p style='height:8px'></div><div>c</div><div>d</div><div>e</div><div>f</div>"
       u"<div>g</div><div>h</div><div>i</div><div>j</div><div>k</div><div>l</div><div>m</div><div>n</div>"
       u"<div>o</div><div>p</div><div>q</div><div>r</div><div>s</div><div>t</div><div>u</div><div>v</div>"
       u"<div>w</div><div>x</div><div>y</div><div>z</div><div>A</div><div>B</div><div>C</div><div>D</div>"
       u"<div><div style='height:15px'></div><div style='height:15px'>late</div></div><div>E</div></div>"
       u"<div style='height:5px'></div>",
       4, true},
  };
  for (const CASE& c : cases) {
    const std::string at = Utf8(c.html);
    GridPage p, closed;
    closed.cmps.liveGridRows = false;
    const char16_t* sheet = u".g>div{height:auto} p{margin:0}";
    p.Load(c.html, sheet);
    closed.Load(c.html, sheet);
    EXPECT_EQ(p.cmps.resumeElement != nullptr, c.cut) << at;
    if (c.cut) {
      EXPECT_EQ(p.cmps.liveGridRowsConcluded, 3) << at;
    }
    EXPECT_EQ(p.Snapshot(), closed.Snapshot()) << at;
    for (int guard = 0; p.cmps.resumeElement && guard < 100; ++guard) {
      ASSERT_EQ(p.cmps.Rebuild(nullptr, CMPS_RESUME), 1);
      ASSERT_EQ(closed.cmps.Rebuild(nullptr, CMPS_RESUME), 1);
      EXPECT_EQ(p.Snapshot(), closed.Snapshot()) << at;
    }
    EXPECT_EQ(closed.cmps.resumeElement, nullptr) << at;
    EXPECT_EQ(closed.cmps.liveGridRowsConcluded, 0) << at;
    for (unsigned reasons : {0u, unsigned(CHANGE_PENDING_BELOW)}) {
      long before = p.cmps.liveGridRowsConcluded;
      for (GridPage* q : {&p, &closed}) {
        q->cmps.outdated |= CMPS_OUT_FULL | reasons;
        ASSERT_EQ(q->cmps.Rebuild(nullptr, CMPS_KEEP_VIEWPORT), 1);
      }
      EXPECT_EQ(p.cmps.liveGridRowsConcluded - before, c.live) << at;
      EXPECT_EQ(p.Snapshot(), closed.Snapshot()) << at;
    }
  }
}

// By hand: each row as high as its tallest item, the shorter items
// stretched to it, the next row after the gap.
TEST(GridLayout, ARowConcludedEarlyStretchesItsItems) {
  GridPage p;
  p.Load(u"<div class=g id=g style='grid-template-columns:50px 50px;row-gap:4px'><div id=a></div>"
         u"<div id=b><p style='height:30px'></div><div id=c><p style='height:20px'></div><div id=d></div>"
         u"<div id=e><p style='height:7px'></div></div>",
         u".g>div{height:auto} p{margin:0}");
  EXPECT_GT(p.cmps.liveGridRowsConcluded, 0);
  EXPECT_EQ(p.Box("a"), AREA(0, 0, 50, 30));
  EXPECT_EQ(p.Box("b"), AREA(50, 0, 100, 30));
  EXPECT_EQ(p.Box("c"), AREA(0, 34, 50, 54));
  EXPECT_EQ(p.Box("d"), AREA(50, 34, 100, 54));
  EXPECT_EQ(p.Box("e"), AREA(0, 58, 50, 65));
  EXPECT_EQ(p.Box("g").bottom, 65);
}

}  // namespace

// A 0 % high item alone in its auto row, holding a grid whose 0fr column
// holds an in-line box with text around a block taller than the horizon:
// the first pass is cut inside it. By hand: the row is as high as the item's
// content (the percentage counts as auto there), the item is 0 high, the
// inner column is the in-line box's widest word, "e f" fits on its first
// line, the block follows and "wide:" ends on a line after it. Each full
// pass, resumed to the end, and each that measures everything again gives
// the same plots. (The outer grid's implicit column is auto and takes its whole width.)
TEST(GridLayout, APercentItemInAPassCutAtTheHorizonSizesItsRowByItsContent) {
  GridPage p;
  const char16_t* html =
      u"<div id=g style='display:grid'><div id=v style='height:0%'>"
      u"<div id=n style='display:grid;grid-template-columns:0fr'><i id=i>e f<div id=d style='height:10000px'></div>"
      u"<span id=s>wide:</span></i></div></div></div>";
  p.Load(html, u".g>div{height:auto}");
  ASSERT_NE(p.cmps.resumeElement, nullptr);
  auto finish = [&] {
    for (int guard = 0; p.cmps.resumeElement && guard < 100; ++guard) ASSERT_EQ(p.cmps.Rebuild(nullptr, CMPS_RESUME), 1);
    ASSERT_EQ(p.cmps.resumeElement, nullptr);
  };
  finish();
  // The column is the in-line box's measured minimum, at least its widest word.
  const int column = HTML_CMPS::Peek(p.E("i"))->minimumWidth;
  ASSERT_GE(column, ComposerPage::Width(p.E("i"), u"wide:"));
  ASSERT_LE(ComposerPage::Width(p.E("i"), u"e f"), column);
  EXPECT_EQ(p.Box("g"), AREA(0, 0, 800, 10040));
  EXPECT_EQ(p.Box("v"), AREA(0, 0, 800, 0));
  EXPECT_EQ(p.Box("n"), AREA(0, 0, 800, 10040));
  EXPECT_EQ(p.Box("i"), AREA(0, 0, column, 10040));
  EXPECT_EQ(p.Box("d"), AREA(0, 20, column, 10020));
  std::vector<PLOT*> runs = p.Runs(p.E("i"));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(ComposerPage::RunText(runs[0]), u"e f");
  EXPECT_EQ(ComposerPage::RunText(runs[1]), u"wide:");
  EXPECT_GE(ComposerPage::DocumentBox(runs[1]).top, 10020);
  EXPECT_LE(ComposerPage::DocumentBox(runs[1]).bottom, 10040);
  const auto first = p.Snapshot();
  for (unsigned reasons : {0u, 0u, unsigned(CHANGE_PENDING_BELOW), unsigned(CHANGE_PENDING_BELOW)}) {
    p.cmps.outdated |= CMPS_OUT_FULL | reasons;
    ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
    finish();
    EXPECT_EQ(p.Snapshot(), first) << reasons;
  }
}
