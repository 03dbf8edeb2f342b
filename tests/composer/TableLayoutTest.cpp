// Table layout from parsed documents with sheets: the measuring scans,
// column widths for auto and fixed tables, spans, row heights, cell
// alignment, empty cells, captions and collapsed borders, against figures
// worked out by hand from widths the font engine gives.
#include "ComposerKit.h"
#include "composer/TableParts.h"
#include "style/ElementConfigure.h"

namespace {

constexpr const char16_t* TableSheet =
    u"body{margin:0} table{display:table} caption{display:table-caption} col{display:table-column}"
    u"colgroup{display:table-column-group} tr{display:table-row} thead{display:table-header-group}"
    u"tbody{display:table-row-group} tfoot{display:table-footer-group} td,th{display:table-cell;padding:0}"
    u"table{border-spacing:0} caption{margin:0}";

// What configuration would read from the span attributes.
void Spans(HTML_TREE& tree) {
  for (HTML_NODE* n = tree.root; n; n = n->LayNextNode()) {
    HTML_ELMT* e = n->AsElement();
    if (!e) continue;
    auto number = [&](const char16_t* name) {
      ATOM* a = ElementAttribute(e, name);
      if (!a) return -1;
      int v = 0;
      for (long i = 0; i < a->item.count; ++i) v = v * 10 + (a->item.data[i] - u'0');
      return v;
    };
    if (number(u"colspan") > 0) e->across = short(number(u"colspan"));
    if (number(u"span") > 0) e->across = short(number(u"span"));
    if (number(u"rowspan") > 0) e->down = short(number(u"rowspan"));
  }
}

struct TablePage : ComposerPage {
  void Load(const char16_t* html, const std::u16string& sheet = u"") {
    std::u16string css = TableSheet;
    css += sheet;
    ComposerPage::Load(html, css.c_str(), Spans);
  }
  int Wide(const char* id) {
    AREA a = DocumentBox(P(id));
    return a.right - a.left;
  }
  int Left(const char* id) { return DocumentBox(P(id)).left; }
  int Top(const char* id) { return DocumentBox(P(id)).top; }
  int High(const char* id) {
    AREA a = DocumentBox(P(id));
    return a.bottom - a.top;
  }
  ELMT_LYOT* L(const char* id) { return HTML_CMPS::Peek(E(id)); }
};

TEST(TableLayout, FixedTableGivesTheAutoColumnWhatIsLeft) {
  TablePage p;
  p.Load(u"<table id=t style='table-layout:fixed;width:300px;border-collapse:separate'>"
         u"<col style='width:50px'><col style='width:100px'><col>"
         u"<tr><td id=a>x<td id=b>y<td id=c>z</table>");
  ELMT_LYOT* t = p.L("t");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->tracks.count, 3);
  EXPECT_EQ(t->tracks[0].width, 50);
  EXPECT_EQ(t->tracks[1].width, 100);
  EXPECT_EQ(t->tracks[2].width, 150);
  EXPECT_EQ(t->preferredWidth, 300);
  EXPECT_EQ(t->minimumWidth, 300);
  EXPECT_EQ(p.Left("a"), 0);
  EXPECT_EQ(p.Wide("a"), 50);
  EXPECT_EQ(p.Left("b"), 50);
  EXPECT_EQ(p.Wide("b"), 100);
  EXPECT_EQ(p.Left("c"), 150);
  EXPECT_EQ(p.Wide("c"), 150);
  EXPECT_EQ(p.Wide("t"), 300);
  // The nominal scan settles the fixed table alone; an auto one must measure.
  t->scanPass = SCAN_TABLE;
  EXPECT_EQ(p.cmps.ScanTableNominal(p.E("t")), int(SCAN_MEASURED));
  p.E("t")->format->table_model = 0;
  t->scanPass = SCAN_TABLE;
  EXPECT_EQ(p.cmps.ScanTableNominal(p.E("t")), int(SCAN_PREFERRED));
}

TEST(TableLayout, FirstRowCellsSizeTheAutoColumnsOfAFixedTable) {
  struct CASE {
    const char16_t* table;   // the table's style besides its fixed layout and 400 px
    const char16_t* column;  // the second column element's style
    const char16_t* rows;    // the rows; the cell of width 80 px stands in the second column
    int width;               // the second column's width
  } cases[] = {
      // Paddings and borders count with the width, and the spacing too when separate.
      {u"", u"", u"<tr><td><td style='width:80px;padding:0 60px'><td>", 200},
      {u"border-spacing:10px", u"", u"<tr><td><td style='width:80px;padding:0 10px;border:5px solid'><td>", 120},
      {u"border-collapse:collapse", u"", u"<tr><td><td style='width:80px;padding:0 10px;border:6px solid'><td>",
       106},
      // A column's own width wins over its cell's.
      {u"", u"width:50px", u"<tr><td><td style='width:80px'><td>", 50},
      // A set cell may leave the other columns nothing; the table keeps its width.
      {u"", u"", u"<tr><td><td style='width:350px;padding:0 25px'><td>", 400},
      // Only the first row sizes columns: a later one leaves them to share.
      {u"", u"", u"<tr><td><td><td><tr><td><td style='width:80px'><td>", 133},
      // Percentages are of the table's width, less its spacing when separate.
      {u"", u"", u"<tr><td><td style='width:50%'><td>", 200},
      {u"border-spacing:20px", u"", u"<tr><td><td style='width:25%;padding:0 10px'><td>", 120},
      {u"border-collapse:collapse", u"width:25%", u"<tr><td><td style='width:80px'><td>", 100},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.rows, c.rows + std::char_traits<char16_t>::length(c.rows)));
    TablePage p;
    p.Load(Markup{u"<table id=t style='table-layout:fixed;width:400px;", c.table, u"'><col><col style='", c.column,
                  u"'><col>", c.rows, u"</table>"});
    ELMT_LYOT* t = p.L("t");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->tracks.count, 3);
    EXPECT_EQ(t->tracks[1].width, c.width);
    // The columns left auto share the rest of the table's width, less the
    // spacing at its edges when separate.
    const ELMT_FRMT& f = *p.E("t")->format;
    int edges = f.cell_type == 1 && f.cell_spacing[0] > 0 ? f.cell_spacing[0] : 0;
    EXPECT_EQ(t->tracks[0].width + t->tracks[1].width + t->tracks[2].width, 400 - edges);
    EXPECT_EQ(p.Wide("t"), 400);
  }
}

TEST(TableLayout, ColumnsOfATableWithoutRowsHaveNoBox) {
  const char16_t* pages[] = {
      u"<div id=t style='display:table'><div id=c style='display:table-column;width:50px;height:50px'></div></div>",
      u"<div id=t style='display:table'><div id=c style='display:table-column-group;width:50px;height:50px'>"
      u"</div></div>",
      u"<div id=c style='display:table-column;width:50px;height:50px'></div>",
  };
  for (const char16_t* page : pages) {
    TablePage p;
    p.Load(page);
    EXPECT_EQ(p.cmps.ShownPlot(p.E("c")), nullptr);
  }
  // Beside rows they still colour their cells.
  TablePage p;
  p.Load(u"<table><col style='background:#00ff00'><tr><td id=a>x<tr><td id=b style='background:#00ff00'>y</table>");
  EXPECT_NE(p.E("a")->format->background_color >> 24, 0u);
  EXPECT_EQ(p.E("a")->format->background_color, p.E("b")->format->background_color);
}

TEST(TableLayout, AnEmptyInlineTableIsABoxOfItsOwnSize) {
  const char16_t* pages[] = {
      u"<div id=t style='display:inline-table;width:50px;height:50px;border:25px solid'></div>",
      u"<p>a <span id=t style='display:inline-table;width:50px;height:50px;border:25px solid'></span> b",
  };
  for (const char16_t* page : pages) {
    TablePage p;
    p.Load(page);
    EXPECT_EQ(p.Wide("t"), 100);
    EXPECT_EQ(p.High("t"), 100);
  }
}

TEST(TableLayout, NominalScanLeavesATableOutsideItsPassAlone) {
  TablePage p;
  p.Load(u"<table id=t><tr><td>x</table>");
  ELMT_LYOT* t = p.L("t");
  t->scanPass = SCAN_PREFERRED;
  t->preferredWidth = t->minimumWidth = 77;
  EXPECT_EQ(p.cmps.ScanTableNominal(p.E("t")), int(SCAN_MEASURED));
  EXPECT_EQ(t->preferredWidth, 0);
  EXPECT_EQ(t->minimumWidth, 0);
  EXPECT_EQ(p.cmps.ScanTableNominal(nullptr), int(SCAN_MEASURED));
  EXPECT_EQ(p.cmps.ScanTableEmpirical(nullptr), int(SCAN_MEASURED));
}

// A column stands over its cells whether or not a group holds it: inside a
// later group it starts at its own column, not that far past the group.
TEST(TableLayout, AColumnInALaterGroupStandsOverItsCells) {
  TablePage p;
  p.Load(u"<table id=t style='table-layout:fixed;width:180px'>"
         u"<colgroup id=g1><col id=k1 style='width:50px'></colgroup>"
         u"<colgroup id=g2><col id=k2 style='width:60px'><col id=k3 style='width:70px'></colgroup>"
         u"<tr><td id=a>a<td id=b>b<td id=c>c</table>");
  const struct {
    const char* column;
    const char* cell;
  } pairs[] = {{"k1", "a"}, {"k2", "b"}, {"k3", "c"}};
  for (const auto& q : pairs) {
    ASSERT_TRUE(p.P(q.column) && p.P(q.cell)) << q.column;
    EXPECT_EQ(p.Left(q.column), p.Left(q.cell)) << q.column;
    EXPECT_EQ(p.Wide(q.column), p.Wide(q.cell)) << q.column;
  }
  EXPECT_EQ(p.Left("g2"), p.Left("b"));
  EXPECT_EQ(p.Wide("g2"), 130);
}

TEST(TableLayout, AnAutoTableMeasuresEvenWhenEveryColumnHasAWidth) {
  TablePage p;
  p.Load(u"<table id=t style='border-collapse:separate'><col style='width:20px'><col style='width:20px'>"
         u"<tr><td id=a>abcdefghij<td id=b>k</table>");
  int word = ComposerPage::Width(p.E("a"), u"abcdefghij");
  ASSERT_GT(word, 20);
  // The measured minimum beats the column's 20 px.
  EXPECT_EQ(p.Wide("a"), word);
  EXPECT_EQ(p.L("t")->tracks[0].minimumWidth, word);
  EXPECT_EQ(p.L("t")->tracks[1].minimumWidth, ComposerPage::Width(p.E("b"), u"k"));
}

TEST(TableLayout, AutoColumnsShareTheRoomBetweenMinimumAndPreferred) {
  struct CASE {
    int room;  // the containing width, as a share: 0 minimum, 1 between, 2 preferred and more
  } cases[] = {{0}, {1}, {2}};
  for (const CASE& c : cases) {
    TablePage measure;
    measure.Load(u"<div id=d><table id=t style='border-collapse:separate'><tr><td id=a>aa aa aa<td id=b>bbbb</table></div>");
    HTML_ELMT* a = measure.E("a");
    int prefA = ComposerPage::Width(a, u"aa aa aa"), minA = ComposerPage::Width(a, u"aa");
    int prefB = ComposerPage::Width(a, u"bbbb"), minB = prefB;
    int room = c.room == 0 ? minA + minB : c.room == 1 ? (minA + prefA) / 2 + prefB : prefA + prefB + 100;
    TablePage p;
    std::u16string html = u"<div id=d style='width:" + U16(room) +
                          u"px'><table id=t style='border-collapse:separate'><tr><td id=a>aa aa aa<td id=b>bbbb</table></div>";
    p.Load(html.c_str());
    int wa = p.Wide("a"), wb = p.Wide("b");
    if (c.room == 0) {
      EXPECT_EQ(wa, minA);
      EXPECT_EQ(wb, minB);
    } else if (c.room == 1) {
      // Only the first column lacks its preferred width; it takes the rest.
      EXPECT_EQ(wb, prefB);
      EXPECT_EQ(wa, room - prefB);
    } else {
      EXPECT_EQ(wa, prefA);
      EXPECT_EQ(wb, prefB);
      EXPECT_EQ(p.Wide("t"), prefA + prefB);
    }
    EXPECT_EQ(p.Left("b"), p.Left("a") + wa) << c.room;
  }
}

TEST(TableLayout, PercentColumnsResolveAgainstTheTableWidth) {
  TablePage p;
  p.Load(u"<table id=t style='width:400px;border-collapse:separate'><tr><td id=a style='width:25%'>x<td id=b>y</table>");
  EXPECT_EQ(p.Wide("a"), 100);
  EXPECT_EQ(p.Wide("b"), 300);
}

TEST(TableLayout, ACellSpanningIntoAnOccupiedColumnIsCutShort) {
  for (const char16_t* layout : {u"table-layout:fixed;width:300px", u"table-layout:auto"}) {
    TablePage p;
    p.Load(Markup{u"<table id=t style='border-collapse:separate;", layout,
                  u"'><tr><td id=a>A<td id=b>B<td id=c rowspan=2>C<tr><td id=d colspan=3>D</table>"});
    EXPECT_EQ(p.E("d")->across, 2);
    EXPECT_EQ(p.Left("d"), 0);
    EXPECT_EQ(p.Wide("d"), p.Wide("a") + p.Wide("b"));
    // The spanning cell covers both rows.
    AREA c = ComposerPage::DocumentBox(p.P("c")), d = ComposerPage::DocumentBox(p.P("d"));
    EXPECT_EQ(c.top, ComposerPage::DocumentBox(p.P("a")).top);
    EXPECT_EQ(c.bottom, d.bottom);
    EXPECT_EQ(p.Left("c"), p.Left("b") + p.Wide("b"));
  }
}

TEST(TableLayout, RowsStackAndTakeTheirTallestCell) {
  TablePage p;
  p.Load(u"<table id=t style='border-collapse:separate;border-spacing:4px 6px'>"
         u"<tr id=r1><td id=a style='height:30px'>a<td id=b>b<tr id=r2><td id=c>c<td id=d style='height:50px'>d</table>");
  // Each cell's box carries half the spacing on each side.
  EXPECT_EQ(p.High("r1"), 30 + 6);
  EXPECT_EQ(p.High("b"), 30 + 6);
  EXPECT_EQ(p.Top("r2"), p.Top("r1") + 36);
  EXPECT_EQ(p.High("r2"), 50 + 6);
  // Half the spacing lives in the cells' margins, the other half of the
  // outer spacing in the table's padding.
  EXPECT_EQ(p.High("t"), 3 + 36 + 56 + 3);
  EXPECT_EQ(p.Left("b") - p.Left("a"), p.Wide("a"));
}

TEST(TableLayout, CellsAlignTheirContentInTheRowHeight) {
  struct CASE {
    const char16_t* align;
    int shift;  // of the content from the top of a 60 px row with 20 px of text
  } cases[] = {{u"top", 0}, {u"middle", 20}, {u"bottom", 40}};
  for (const CASE& c : cases) {
    TablePage p;
    std::u16string html = u"<table style='border-collapse:separate'><tr><td id=a style='vertical-align:";
    html += c.align;
    html += u"'><div id=x>text</div><td style='height:60px'>y</table>";
    p.Load(html.c_str());
    EXPECT_EQ(p.Top("x") - p.Top("a"), c.shift) << c.shift;
  }
}

TEST(TableLayout, EmptyCellsHiddenInAnEmptyRowGiveItNoHeight) {
  TablePage p;
  p.Load(u"<table id=t style='border-collapse:separate;empty-cells:hide'>"
         u"<tr id=r><td id=a style='padding:5px'></td><td></td><tr id=s><td>x<td>y</table>");
  EXPECT_EQ(p.High("r"), 0);
  EXPECT_TRUE(p.P("a")->plotFlags & PLOT_HIDDEN);
  EXPECT_EQ(p.Top("s"), p.Top("r"));
}

// A part positioned out of flow or floated leaves the grid: it is a block
// box of its own, sized by its content, and the rows left lay out alone.
TEST(TableLayout, APartOutOfFlowOrFloatedIsABlockOutsideTheGrid) {
  struct CASE {
    const char16_t* tag;
    const char16_t* style;
  } cases[] = {
      {u"thead", u"position:absolute;left:300px;top:200px"}, {u"tbody", u"position:absolute;left:300px;top:200px"},
      {u"tfoot", u"position:fixed;left:300px;top:200px"},    {u"tr", u"position:absolute;left:300px;top:200px"},
      {u"td", u"position:absolute;left:300px;top:200px"},    {u"caption", u"position:absolute;left:300px;top:200px"},
      {u"thead", u"float:left"},                             {u"tr", u"float:right"},
  };
  for (const CASE& c : cases) {
    TablePage p;
    std::u16string html = u"<div style='height:400px'><table id=t style='border-collapse:separate'>";
    std::u16string tag = c.tag;
    html += u"<" + tag + u" id=x style='" + c.style + u";width:70px;height:40px;background:green'>";
    html += tag == u"caption" || tag == u"td" ? u"" : tag == u"tr" ? u"<td>a" : u"<tr><td>a";
    html += u"</" + tag + u"><tr id=r><td id=c style='width:30px;height:20px'></table></div>";
    p.Load(html.c_str());
    std::string what = Utf8(c.tag) + " " + Utf8(c.style);
    ASSERT_TRUE(p.P("x")) << what;
    EXPECT_EQ(p.P("x")->element->layoutWord & unsigned(ROLE_TABLE_PARTS), 0u) << what;
    EXPECT_EQ(p.Wide("x"), 70) << what;
    EXPECT_EQ(p.High("x"), 40) << what;
    if (c.style[0] == u'p') {
      EXPECT_EQ(p.Left("x"), 300) << what;
      EXPECT_EQ(p.Top("x"), 200) << what;
    }
    // The remaining row alone makes the table.
    ASSERT_TRUE(p.L("t")) << what;
    EXPECT_EQ(p.L("t")->tracks.count, 1) << what;
    EXPECT_EQ(p.Wide("c"), 30) << what;
    EXPECT_EQ(p.High("r"), 20) << what;
  }
}

TEST(TableLayout, TheFooterGroupGoesBelowTheBody) {
  TablePage p;
  p.Load(u"<table id=t style='border-collapse:separate'><tfoot id=g><tr><td id=f>F</tfoot>"
         u"<tbody><tr><td id=b>B</tbody></table>");
  EXPECT_EQ(p.Top("b"), 0);
  EXPECT_EQ(p.Top("f"), p.High("b"));
  // Serial numbers follow the new order.
  EXPECT_GT(p.E("f")->number, p.E("b")->number);
  EXPECT_EQ(p.E("t")->LayNextNodeWithin(p.E("t")) != p.E("g"), true);
}

TEST(TableLayout, AFooterMovedBelowTheBodyStaysBeforeWhatFollowsTheTable) {
  // The move numbers the table's nodes anew, among them boxes generated
  // during the pass: they stay below the number of the node after the table,
  // so that the footer paints before it as on the next pass.
  const char16_t* sheets[] = {u"td::before{content:'-'}", u"tr::before{content:'-'}"};
  auto position = [](ComposerPage& p, const PLOT* plot) {
    int i = 0;
    for (LIST<PLOT>::NODE* x = p.cmps.plots[p.cmps.shownSet].first; x; x = x->next, ++i)
      if (&x->item == plot) return i;
    return -1;
  };
  for (const char16_t* sheet : sheets)
    for (bool styleFirst : {true, false}) {
      TablePage p;
      p.styleFirst = styleFirst;
      p.Load(u"<table><tfoot><tr><td id=f>F</tfoot><tbody><tr><td id=b>B</tbody></table><p id=after>x</p>", sheet);
      int b = position(p, p.P("b")), f = position(p, p.P("f")), after = position(p, p.P("after"));
      EXPECT_GE(b, 0);
      EXPECT_LT(b, f) << Utf8(sheet) << " styled first " << styleFirst;
      EXPECT_LT(f, after) << Utf8(sheet) << " styled first " << styleFirst;
      auto first = p.Snapshot();
      for (int again = 0; again < 2; ++again) {
        p.LayOutAgain();
        EXPECT_EQ(p.Snapshot(), first) << Utf8(sheet) << " styled first " << styleFirst << " pass " << again;
      }
    }
}

// A table without columns is still a table of auto width: it narrows to
// what its caption measured.
TEST(TableLayout, ATableWithoutColumnsIsAsWideAsItsContent) {
  struct Case {
    const char16_t* page;
    int extra;  // beyond the width of the words in span w, -1 for none
    int wide;
  } cases[] = {
      {u"<table id=t><caption>Some caption words</caption></table><span id=w>Some caption words</span>", 0, 0},
      {u"<table id=t style='border-collapse:separate;border:2px solid;padding:3px'><caption>Some caption "
       u"words</caption></table><span id=w>Some caption words</span>",
       10, 0},
      {u"<table id=t style='width:300px'><caption>Some caption words</caption></table>", -1, 300},
  };
  for (const Case& c : cases) {
    TablePage p;
    p.Load(c.page);
    const int expected = c.extra >= 0 ? p.Wide("w") + c.extra : c.wide;
    EXPECT_GT(expected, 5);
    EXPECT_EQ(p.Wide("t"), expected) << "case " << (&c - cases);
  }
}

TEST(TableLayout, ATopCaptionSitsAboveTheRows) {
  TablePage p;
  p.Load(u"<table id=t style='border-collapse:separate'><caption id=c>Title</caption><tr><td id=a>x</table>");
  int h = p.High("c");
  EXPECT_EQ(h, 20);
  EXPECT_EQ(p.Top("c"), 0);
  EXPECT_EQ(p.Top("a"), h);
  EXPECT_EQ(p.High("t"), h + p.High("a"));
}

// A set height is the least a table takes: rows taller than it make the
// table as tall as they are, and what follows stands below them.
TEST(TableLayout, ATableIsAtLeastAsTallAsItsRows) {
  struct CASE {
    const char16_t* style;  // the table's
    int high;               // its box
  } cases[] = {
      {u"border-collapse:separate;height:10px", 50},
      {u"border-collapse:separate;height:10px;border:5px solid;padding:3px", 66},
      {u"border-collapse:separate;height:80px", 80},
      {u"border-collapse:collapse;height:0", 50},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(Utf8(c.style));
    TablePage p;
    std::u16string html = u"<table id=t style='";
    html += c.style;
    html += u"'><tr><td><div style='height:50px;width:10px'></div></td></tr></table><div id=after></div>";
    p.Load(html.c_str());
    EXPECT_EQ(p.High("t"), c.high);
    EXPECT_EQ(p.Top("after"), p.Top("t") + c.high);
    auto first = p.Snapshot();
    p.LayOutAgain();
    EXPECT_EQ(p.Snapshot(), first);
  }
}

TEST(TableLayout, ASetTableHeightIsSharedByTheRows) {
  TablePage p;
  p.Load(u"<table id=t style='border-collapse:separate;height:120px'>"
         u"<tr id=r1><td style='height:20px'>a<tr id=r2><td style='height:40px'>b</table>");
  EXPECT_EQ(p.High("r1"), 20 + 20);
  EXPECT_EQ(p.High("r2"), 40 + 40);
  EXPECT_EQ(p.Top("r2"), p.Top("r1") + 40);
}

TEST(TableLayout, CollapsedBordersChooseTheStrongest) {
  struct CASE {
    std::vector<CELL_SIDE> offers;
    CELL_SIDE winner;
  } cases[] = {
      {{{1, FRMT_BORDER_SOLID}, {3, FRMT_BORDER_DOTTED}}, {3, FRMT_BORDER_DOTTED}},
      {{{2, FRMT_BORDER_SOLID}, {2, FRMT_BORDER_DOUBLE}}, {2, FRMT_BORDER_DOUBLE}},
      {{{2, FRMT_BORDER_DOUBLE}, {2, FRMT_BORDER_SOLID}}, {2, FRMT_BORDER_DOUBLE}},
      {{{2, FRMT_BORDER_SOLID}, {2, FRMT_BORDER_SOLID}}, {2, FRMT_BORDER_SOLID}},
      // Hidden beats a wider solid border, and a later wider one only widens it.
      {{{5, FRMT_BORDER_SOLID}, {1, FRMT_BORDER_HIDDEN}}, {1, FRMT_BORDER_HIDDEN}},
      {{{0, FRMT_BORDER_NONE}, {1, FRMT_BORDER_HIDDEN}, {7, FRMT_BORDER_DOUBLE}}, {7, FRMT_BORDER_HIDDEN}},
      {{{0, FRMT_BORDER_NONE}, {3, FRMT_BORDER_HIDDEN}, {2, FRMT_BORDER_DOUBLE}}, {3, FRMT_BORDER_HIDDEN}},
      {{{0, FRMT_BORDER_NONE}, {1, FRMT_BORDER_INSET}, {1, FRMT_BORDER_GROOVE}, {1, FRMT_BORDER_RIDGE}},
       {1, FRMT_BORDER_RIDGE}},
  };
  for (const CASE& c : cases) {
    CELL_SIDE w = c.offers[0];
    for (size_t i = 1; i < c.offers.size(); ++i) OfferBorder(w, c.offers[i]);
    EXPECT_EQ(w.width, c.winner.width);
    EXPECT_EQ(w.style, c.winner.style);
  }
}

TEST(TableLayout, NeighbouringCellsShareTheWiderCollapsedBorder) {
  TablePage p;
  p.Load(u"<table id=t style='border-collapse:collapse;width:200px;table-layout:fixed'>"
         u"<tr><td id=a style='border:2px solid'>a<td id=b style='border:6px solid'>b</table>");
  PLOT* a = p.P("a");
  PLOT* b = p.P("b");
  // b's left border wins the shared line: a's right side gives it up.
  EXPECT_EQ(b->borders[0], 6);
  EXPECT_EQ(b->borderStyles[0], FRMT_BORDER_SOLID);
  EXPECT_EQ(a->borders[2], 6);
  EXPECT_EQ(a->borderStyles[2], 0);
  EXPECT_EQ(a->margins[2], -3);
}

// An auto column holds its cells' content and paddings and its shares of
// the collapsed borders on its two lines, however wide the cell's own sides:
// a neighbour's wider facing side (in its row or spanning from above) widens
// the line.
TEST(TableLayout, ACollapsedLineIsAsWideAsTheWiderOfItsTwoCellSides) {
  struct CASE {
    const char16_t* rows;
    int widths[3];  // the columns
  } cases[] = {
      // Each cell's left side 2, right side 0: every inner line is 2 wide.
      {u"<tr><td class=l><div></div><td class=l><div></div><td class=l><div></div>", {52, 52, 51}},
      // Right sides 4, left sides 0: the first line shares 2 and 2.
      {u"<tr><td class=r><div></div><td class=r><div></div><td><div></div>", {52, 54, 52}},
      // A cell spanning two rows stands left of the second row's first cell.
      {u"<tr><td rowspan=2 class=r><div></div><td><div></div><td><div></div>"
       u"<tr><td><div class=w></div><td><div></div>",
       {52, 62, 50}},
      // A column's right side lies on the line its next column starts at.
      {u"<col class=r><col><col><tr><td><div></div><td><div></div><td><div></div>", {52, 52, 50}},
      // A column group's sides lie only on the lines at its edges.
      {u"<colgroup class=r><col><col><col></colgroup><tr><td><div></div><td><div></div><td><div></div>",
       {50, 50, 52}},
      {u"<colgroup class=l><col><col><col></colgroup><tr><td><div></div><td><div></div><td><div></div>",
       {51, 50, 50}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(Utf8(c.rows));
    TablePage p;
    std::u16string html = u"<table id=t style='border-collapse:collapse'>";
    html += c.rows;
    html += u"</table>";
    p.Load(html.c_str(), u"td{padding:0} div{width:50px;height:10px} .l{border-left:2px solid} .r{border-right:4px solid}"
                       u" .w{width:60px}");
    ELMT_LYOT* t = p.L("t");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->tracks.count, 3);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(t->tracks[j].width, c.widths[j]) << "column " << j;
  }
}

// A column's border on the line it shares with the next column is the next
// column's cells' left side too: they give it up, and their content starts
// past it.
TEST(TableLayout, AColumnsSideCollapsesOnBothCellsOfItsLine) {
  TablePage p;
  p.Load(u"<table style='border-collapse:collapse;table-layout:fixed;width:200px'>"
         u"<col style='border-right:6px solid'><col style='border-left:2px solid'>"
         u"<tr><td id=a>a<td id=b>b</table>");
  PLOT* a = p.P("a");
  PLOT* b = p.P("b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->borders[2], 6);
  EXPECT_EQ(a->borderStyles[2], 0);
  EXPECT_EQ(b->borders[0], 6);
  EXPECT_EQ(b->borderStyles[0], 0);
  EXPECT_EQ(p.DocumentBox(a).right, p.DocumentBox(b).left);
  EXPECT_EQ(p.DocumentBox(a).right - a->margins[2], p.DocumentBox(b).left + b->margins[0] + 6);
}

TEST(TableLayout, AnEqualBorderOfTheCellLeftOrAboveWins) {
  // Two cells whose shared borders differ only in colour: the cell to the
  // left paints the line between them, and so does the cell above, also
  // when it ends the row group before.
  TablePage p;
  p.Load(u"<table id=t style='border-collapse:collapse'>"
         u"<tbody><tr><td id=a style='border:4px solid red'>a<td id=b style='border:4px solid blue'>b</tbody>"
         u"<tbody><tr><td id=c style='border:4px solid green'>c<td id=d>d</tbody></table>");
  PLOT* a = p.P("a");
  PLOT* b = p.P("b");
  PLOT* c = p.P("c");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->borderStyles[2], FRMT_BORDER_SOLID);
  EXPECT_EQ(b->borderStyles[0], 0);
  EXPECT_EQ(b->borders[0], 4);
  EXPECT_EQ(b->margins[0], -2);
  EXPECT_EQ(a->borderStyles[3], FRMT_BORDER_SOLID);
  EXPECT_EQ(c->borderStyles[1], 0);
  EXPECT_EQ(c->borders[1], 4);
  // A stronger border below still wins over the one above.
  TablePage q;
  q.Load(u"<table style='border-collapse:collapse'>"
         u"<tbody><tr><td id=a style='border:4px solid red'>a</tbody>"
         u"<tbody><tr><td id=c style='border:4px double green'>c</tbody></table>");
  EXPECT_EQ(q.P("c")->borderStyles[1], FRMT_BORDER_DOUBLE);
  EXPECT_EQ(q.P("a")->borderStyles[3], 0);
}

TEST(TableLayout, ATableWhoseBordersCollapseHasNoPadding) {
  TablePage p;
  p.Load(u"<table id=t style='border-collapse:collapse;padding:9px 7px'><tr><td id=a>a</table>");
  PLOT* t = p.P("t");
  ASSERT_TRUE(t);
  for (int side = 0; side < 4; ++side) EXPECT_EQ(t->paddings[side], 0) << side;
  EXPECT_EQ(p.Left("a"), p.Left("t"));
  EXPECT_EQ(p.Top("a"), p.Top("t"));
}

TEST(TableLayout, PartsStyledOnlyWhenReachedLayOutTheSameAgain) {
  // Column and row parts below a box the measuring passes do not enter are
  // read before the pass reaches them; each later pass must agree.
  const char16_t* cases[] = {
      u"<table><div style='width:0'><colgroup><col></div><td>x</table>",
      u"<table><div style='width:0'><colgroup><col><col></colgroup><tr><td>a<td>b</div></table>",
      u"<table><div style='width:10px'><tr><td>a</td></tr><tr><td>b</td></tr></div><tr><td>c</table>",
  };
  for (const char16_t* html : cases) {
    TablePage p;
    p.styleFirst = false;
    p.Load(html);
    auto first = p.Snapshot();
    for (int again = 0; again < 2; ++again) {
      p.LayOutAgain();
      EXPECT_EQ(p.Snapshot(), first) << again;
    }
  }
}

// Texts broken into several runs take the same records again at every pass:
// the plot lists stop growing once both sets have been built, and the runs
// stay the same.
TEST(TableLayout, PassesOverWrappedCellsReuseTheirRecords) {
  TablePage p;
  p.Load(u"<table><tr><td style='width:60px'>one two three four five six</td>"
         u"<td>a b</td></tr><tr><td colspan=2>seven eight nine ten eleven twelve thirteen</td></tr></table>"
         u"<div style='width:50px'>wrapped text in a block of its own</div>");
  auto first = p.Snapshot();
  ASSERT_GT(p.Runs(p.doc.page.tree.root).size(), 8u);
  p.LayOutAgain();
  p.LayOutAgain();
  const int counts[2] = {p.cmps.plots[0].count, p.cmps.plots[1].count};
  for (int again = 0; again < 6; ++again) {
    p.LayOutAgain();
    EXPECT_EQ(p.Snapshot(), first) << again;
  }
  EXPECT_EQ(p.cmps.plots[0].count, counts[0]);
  EXPECT_EQ(p.cmps.plots[1].count, counts[1]);
}

// A pass that measures the table again must not size a percentage cell
// against the width the last pass gave the table: each remeasure then
// matches the first layout and a freshly loaded page.
TEST(TableLayout, MeasuringAgainGivesTheSameColumns) {
  const char16_t* rows[] = {
      // the spanning cell above, the percentage below
      u"<tr><td colspan=3 style='border:3px solid'>aa bb cc dd</td></tr>"
      u"<tr><td style='width:20%;border:5px solid'>a</td><td>b</td><td style='border:1px solid'>c</td></tr>",
      // spanning beside the percentage, both ways round
      u"<tr><td colspan=2 style='border:3px solid'>aa bb cc</td><td style='width:20%;border:1px solid'>x</td></tr>"
      u"<tr><td style='border:5px solid'>a</td><td>b</td><td>c</td></tr>",
      u"<tr><td style='width:20%;border:4px solid'>x y</td><td colspan=2 style='border:2px double'>aa bb</td></tr>"
      u"<tr><td>a</td><td style='border:7px solid'>b</td><td>c</td></tr>",
      // the spanning cell is the percentage one; spanning rows too
      u"<tr><td style='border:3px solid'>aa</td><td colspan=2 style='width:20%;border:6px solid'>x</td></tr>"
      u"<tr><td>a</td><td>b</td><td>c</td></tr>",
      u"<tr><td rowspan=2 colspan=2 style='border:3px solid'>aa bb</td><td style='width:20%;border:1px solid'>x</td></tr>"
      u"<tr><td style='border:9px solid'>c</td></tr>",
  };
  const char16_t* tables[] = {u"<table id=t style='border-collapse:collapse;border:2px solid'>",
                              u"<table id=t style='border-collapse:collapse;border:2px solid;width:300px'>",
                              u"<table id=t style='border-collapse:collapse'>"};
  for (const char16_t* t : tables)
    for (const char16_t* r : rows) {
      const std::u16string html = std::u16string(t) + r + u"</table>";
      const std::string at = Utf8(html.c_str());
      TablePage p, fresh;
      p.Load(html.c_str());
      fresh.Load(html.c_str());
      p.ExpectSameMeasuredAgain(p.Snapshot(), fresh, at, [&] {
        EXPECT_EQ(p.L("t")->minimumWidth, fresh.L("t")->minimumWidth) << at;
        EXPECT_EQ(p.L("t")->preferredWidth, fresh.L("t")->preferredWidth) << at;
      });
    }
}

// A row out of flow is skipped by the measuring passes: its cell, laid out
// by the pass before, must not lend the table the width it kept.
TEST(TableLayout, ACellOfARowOutOfFlowGivesNoWidthMeasuredAgain) {
  const char16_t* cases[] = {
      u"<table id=t style='border-spacing:2px'><tr style='position:absolute'><td></td></tr></table>",
      u"<table id=t style='border-spacing:2px'><tr style='position:absolute'><td>abc def</td></tr>"
      u"<tr><td>x</td></tr></table>",
      u"<table id=t><tr style='position:fixed'><td style='padding:5px'>abc</td></tr></table>",
  };
  for (const char16_t* html : cases) {
    TablePage p, fresh;
    p.Load(html);
    fresh.Load(html);
    p.ExpectSameMeasuredAgain(p.Snapshot(), fresh, Utf8(html),
                              [&] { EXPECT_EQ(p.L("t")->preferredWidth, fresh.L("t")->preferredWidth) << Utf8(html); });
  }
}

// Rows and row groups span their table's columns: a minimum or maximum
// width they set changes nothing, in a fixed or an auto table.
TEST(TableLayout, RowsAndRowGroupsSpanTheTableWhateverWidthLimitsTheySet) {
  struct CASE {
    const char* name;
    const char16_t* limit;  // on the part named p
    const char16_t* html;
  } cases[] = {
      {"header group, no wider than 0", u"max-width:0", u"<thead id=p><tr><td>a<td>b</thead>"},
      {"footer group, no wider than 10px", u"max-width:10px", u"<tfoot id=p><tr><td>a<td>b</tfoot>"},
      {"body group, at least 300px", u"min-width:300px", u"<tbody id=p><tr><td>a<td>b</tbody>"},
      {"row, at least 300px", u"min-width:300px", u"<tr id=p><td>a<td>b"},
      {"row, no wider than 0", u"max-width:0", u"<tr id=p><td>a<td>b"},
  };
  for (const char16_t* layout : {u"fixed", u"auto"})
    for (const CASE& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (layout[0] == u'f' ? ", fixed" : ", auto"));
      TablePage p;
      std::u16string html = u"<table id=t style='width:96px;table-layout:";
      html += layout;
      html += u"'>";
      html += c.html;
      html += u"</table>";
      std::u16string sheet = u"#p{";
      sheet += c.limit;
      sheet += u"}";
      p.Load(html.c_str(), sheet);
      EXPECT_EQ(p.Wide("t"), 96);
      EXPECT_EQ(p.Wide("p"), 96);
      EXPECT_EQ(p.Left("p"), p.Left("t"));
    }
}

}  // namespace

// Columns and cells below a box of set width are not entered by the
// measuring passes: the scan reads their widths itself, fixed as a pass
// would fix them, not left unfixed on the first layout and taken from the
// last layout on the next.
TEST(TableLayout, APartBelowABoxThePassesSkipGivesItsWidthEveryPass) {
  struct CASE {
    const char16_t* html;
    int a, b;  // the widths of the two columns, by hand; -1: the width of the text "y"
  } cases[] = {
      // a group of two columns 40 px wide in all: 20 each
      {u"<table id=t><thead><div style='width:0'><colgroup span=2 style='width:40px'></colgroup></div></thead>"
       u"<tr><td id=a>x</td><td id=b>y</td></tr></table>",
       20, 20},
      // one column of 30 px below an unknown element, the second from the cells
      {u"<table id=t><thead><e style='width:0'><colgroup style='width:30px'></colgroup></e></thead>"
       u"<tr><td id=a>x</td><td id=b>y</td></tr></table>",
       30, -1},
      // a cell of 50 px that opens the first column
      {u"<table id=t><tr><div style='width:10px'><td style='width:50px'>z</td></div></tr>"
       u"<tr><td id=a>x</td><td id=b>y</td></tr></table>",
       50, -1},
  };
  for (const CASE& c : cases) {
    const std::string at = Utf8(c.html);
    TablePage p, fresh;
    p.Load(c.html);
    fresh.Load(c.html);
    const int y = TablePage::Width(p.E("b"), u"y");
    ASSERT_GT(y, 0);
    const int a = c.a, b = c.b < 0 ? y : c.b;
    EXPECT_EQ(p.Wide("a"), a) << at;
    EXPECT_EQ(p.Left("b"), a) << at;
    EXPECT_EQ(p.Wide("b"), b) << at;
    EXPECT_EQ(p.Wide("t"), a + b) << at;
    p.ExpectSameMeasuredAgain(p.Snapshot(), fresh, at);
  }
}

// A caption beside the table below a box of set width is not measured, as a
// cell there: it gives no width, on the first layout and measured again
// alike, however wide the last layout left it.
TEST(TableLayout, ACaptionNoPassReachedGivesNoWidthMeasuredAgain) {
  for (const char* side : {"left", "right"}) {
    const std::string html8 = std::string("<table id=t><thead><div style='width:0'>") +
                              "<caption id=c style='caption-side:" + side + "'>long words here</caption></div>" +
                              "</thead><tr><td id=a>x</td></tr></table>";
    const std::u16string html(html8.begin(), html8.end());
    TablePage p, fresh;
    p.Load(html.c_str());
    fresh.Load(html.c_str());
    const int x = TablePage::Width(p.E("a"), u"x");
    ASSERT_GT(x, 0);
    EXPECT_EQ(p.Wide("t"), x) << html8;
    EXPECT_EQ(p.Wide("c"), 0) << html8;
    p.ExpectSameMeasuredAgain(p.Snapshot(), fresh, html8,
                              [&] { EXPECT_EQ(p.L("t")->outerExtraX, fresh.L("t")->outerExtraX) << html8; });
  }
}

TEST(TableLayout, ATableMadeByDisplayStartsSeparateWithoutSpacingOrCellPadding) {
  // Cell c holds a 40 px block and has a 3 px border. A TABLE element keeps
  // what its attributes give: collapsed borders unless a frame or a spacing
  // is set, its cellpadding on its cells, its cellspacing split into the
  // cells' margins and the table's padding (a whole spacing at its edges);
  // collapsed, its box holds the outer half of its cells' borders. A box made a table by its display alone takes the initial
  // values, separate borders without spacing or cell padding, also inside
  // or around a TABLE element.
  struct CASE {
    const char16_t* html;
    int separate;  // the table's cell_type
    int padding;   // the cell's padding
    int left;      // the cell's border box, from the table's left
    int width;
  } cases[] = {
      {u"<div id=t style='display:table'><div style='display:table-row'><div id=c style='display:table-cell'>",
       1, 0, 0, 46},
      {u"<div id=t style='display:table'><div id=c style='display:table-cell'>", 1, 0, 0, 46},
      // Collapsed, the 3 px borders lie 1 px outside on the left, 2 px on
      // the right: the cell keeps its 40 px of content.
      {u"<table id=t><tr><td id=c>", 0, 0, 0, 46},
      {u"<table id=t cellpadding=5 cellspacing=4><tr><td id=c>", 1, 5, 4, 56},
      {u"<table cellpadding=5><tr><td><div id=t style='display:table'><div id=c style='display:table-cell'>",
       1, 0, 0, 46},
      {u"<div style='display:table'><div style='display:table-cell'><table id=t cellpadding=7><tr><td id=c>",
       0, 7, 0, 60},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.html, c.html + std::char_traits<char16_t>::length(c.html)));
    ComposerPage p;
    p.configure = true;
    std::u16string html = c.html;
    html += u"<div style='width:40px;height:10px'></div>";
    p.Load(html.c_str(),
           u"body{margin:0} table{display:table} tr{display:table-row} td{display:table-cell}"
           u"#c{border:3px solid}");
    EXPECT_EQ(p.E("t")->format->cell_type, c.separate);
    EXPECT_EQ(p.E("c")->format->padding[0], c.padding);
    EXPECT_EQ(p.E("c")->format->padding[1], c.padding);
    AREA table = ComposerPage::BorderBox(p.P("t")), cell = ComposerPage::BorderBox(p.P("c"));
    EXPECT_EQ(cell.left - table.left, c.left);
    EXPECT_EQ(cell.right - cell.left, c.width);
  }
}

// A border of a row group, row or column collapses into the cells' edges:
// it straddles the grid line, the part's own box stays on the grid, the
// cells take their inner halves in their heights, and the table's box holds
// the outer half of the borders on its edges.
TEST(TableLayout, PartBordersCollapseOntoTheGridAndInsideTheTable) {
  struct CASE {
    const char* part;       // the element carrying the border
    const char16_t* style;  // its border
    int side;               // the side: 0 left, 1 top, 2 right, 3 bottom
    int width, height;      // the table's box
  } cases[] = {
      {"g", u"border-left:3px solid", 0, 97, 96},
      {"g", u"border-top:96px solid", 1, 96, 192},
      {"r", u"border-right:10px solid", 2, 101, 96},
      {"g", u"border-bottom:5px solid", 3, 96, 101},
      {"k", u"border-bottom:20px solid", 3, 96, 116},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.part);
    std::u16string style[3];
    int at = c.part[0] == 'g' ? 0 : c.part[0] == 'r' ? 1 : 2;
    style[at] = c.style;
    TablePage p;
    std::u16string html = u"<div id=t style='display:table;border-collapse:collapse;table-layout:fixed;width:96px'>"
                          u"<div id=k style='display:table-column;";
    html += style[2] + u"'></div><div style='display:table-column'></div><div id=g style='display:table-row-group;";
    html += style[0] + u"'><div id=r style='display:table-row;" + style[1] + u"'>";
    html += u"<div id=a class=c></div><div class=c></div></div>"
            u"<div style='display:table-row'><div class=c></div><div class=c></div></div></div></div>";
    p.Load(html.c_str(), u".c{display:table-cell;padding:0;height:48px}");
    EXPECT_EQ(p.Wide("t"), c.width);
    EXPECT_EQ(p.High("t"), c.height);
    // The border lies inside the table's box, at its edge.
    PLOT* q = p.P(c.part);
    ASSERT_TRUE(q);
    AREA box = p.DocumentBox(q), table = p.DocumentBox(p.P("t"));
    int edge[4] = {box.left + q->margins[0], box.top + q->margins[1], box.right - q->margins[2],
                   box.bottom - q->margins[3]};
    int tableEdge[4] = {table.left, table.top, table.right, table.bottom};
    EXPECT_EQ(edge[c.side], tableEdge[c.side]);
  }
  // Empty auto columns are as wide as the cells' shares of such borders.
  TablePage p;
  p.Load(u"<div id=t style='display:table;border-collapse:collapse'><div style='display:table-row;"
         u"border-left:3px solid;border-right:5px solid'><div class=c></div><div class=c></div></div></div>",
         u".c{display:table-cell;padding:0}");
  EXPECT_EQ(p.Wide("t"), 8);
}


// A table's opening settles its edge paddings (the spacing at its edges, the
// outer halves of collapsed borders): a table of a set height takes them at
// the first pass as at every later one.
TEST(TableLayout, ASizedTableTakesItsEdgePaddingsAtEveryPass) {
  struct {
    const char16_t* html;
    int high;  // the table's box
  } cases[] = {
      // A height below the rows' gives way to them: a 20 px line with the
      // borders or the spacing round it.
      {u"<table id=t style='height:0;border-collapse:collapse'><tr><td style='border:2px solid'>x</table>", 24},
      {u"<table id=t style='height:0;border-collapse:separate;border-spacing:4px'><tr><td>x</table>", 28},
      {u"<table id=t style='height:40px;border-collapse:separate;border-spacing:6px'><tr><td>x</table>", 40},
      // Its own paddings keep the spacing inside them, pass after pass.
      {u"<table id=t style='height:60px;border-collapse:separate;border-spacing:6px;padding:5px'><tr><td>x</table>",
       60},
  };
  for (const auto& c : cases) {
    TablePage p;
    p.Load(c.html);
    auto first = p.Snapshot();
    EXPECT_EQ(p.High("t"), c.high) << Utf8(c.html);
    for (int again = 0; again < 2; ++again) {
      p.LayOutAgain();
      EXPECT_EQ(p.Snapshot(), first) << Utf8(c.html) << " pass " << again;
    }
  }
}

namespace {

// The sizes of table "t" of two columns and its row "r": its border box
// (a height of -1 and rows of 0 are not checked) and its columns' sum.
void ExpectSetSize(TablePage& p, int width, int height, int columns, int rows) {
  ELMT_LYOT* t = p.L("t");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->tracks.count, 2);
  EXPECT_EQ(t->tracks[0].width + t->tracks[1].width, columns);
  EXPECT_EQ(p.Wide("t"), width);
  if (height >= 0) {
    EXPECT_EQ(p.High("t"), height);
  }
  if (rows) {
    EXPECT_EQ(p.High("r"), rows);
  }
}

}  // namespace

// A separated table's set width and height are of its border box: its
// borders, paddings and the spacing at its edges come out of them and the
// columns and rows share the rest; a collapsed table's are of its grid. A
// width given by the TABLE element's attribute counts alike.
TEST(TableLayout, ASetTableSizeHoldsItsBordersAndPaddings) {
  struct CASE {
    const char16_t* table;  // the table element, its one row and cells follow
    int width, height;      // the table's border box
    int columns;            // the sum of the column widths
    int rows;               // the row's height; 0 when not checked
  } cases[] = {
      {u"<table id=t style='border-collapse:separate;width:300px;border:10px solid;padding:5px'>", 300, -1, 270, 0},
      {u"<table id=t style='border-collapse:separate;border-spacing:4px;width:300px;border:10px solid'>", 300, -1,
       276, 0},
      {u"<table id=t style='border-collapse:separate;border-spacing:4px;width:300px;border:10px solid;"
       u"padding:0 20px 0 6px;table-layout:fixed'>",
       300, -1, 250, 0},
      {u"<table id=t style='border-collapse:separate;width:50%;border:10px solid;padding:0 5px'>", 200, -1, 170, 0},
      {u"<table id=t style='border-collapse:separate;width:500px;max-width:300px;border:10px solid'>", 300, -1, 280,
       0},
      {u"<table id=t style='border-collapse:separate;width:300px;height:100px;border:10px solid;padding:5px'>", 300,
       100, 270, 70},
      {u"<table id=t style='border-collapse:separate;min-width:300px;min-height:100px;border:10px solid;"
       u"padding:5px'>",
       300, 100, 270, 0},
      // Collapsed: the size is the grid's; the outer halves of the borders
      // on the table's edges lie outside it.
      {u"<table id=t style='border-collapse:collapse;width:300px;border:10px solid'>", 310, -1, 300, 0},
      {u"<table id=t style='border-collapse:collapse;width:300px;border:10px solid;table-layout:fixed'>", 310, -1,
       300, 0},
      {u"<table id=t style='border-collapse:collapse;width:300px;height:100px;border:10px solid'>", 310, 110, 300,
       100},
      // The attribute is the CSS width.
      {u"<table id=t width=300 border=4>", 300, -1, 292, 0},
      {u"<table id=t width=50% border=4 style='padding:0 3px'>", 200, -1, 186, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.table, c.table + std::char_traits<char16_t>::length(c.table)));
    TablePage p;
    p.configure = true;
    std::u16string html = u"<div style='width:400px'>";
    html += c.table;
    html += u"<tr id=r><td>x<td>y</table></div>";
    p.Load(html.c_str());
    ExpectSetSize(p, c.width, c.height, c.columns, c.rows);
  }
}

// A table made by display on another element takes its set width and height
// as its content box, the spacing at its edges inside it; box sizing can make
// them its border box.
TEST(TableLayout, ATableMadeByDisplayHasASetSizeOfItsContentBox) {
  struct CASE {
    const char16_t* style;  // of the table
    int width, height;      // the table's border box
    int columns;            // the sum of the column widths
    int rows;               // the row's height; 0 when not checked
  } cases[] = {
      {u"width:300px;border:10px solid;padding:5px", 330, -1, 300, 0},
      {u"width:300px;border:10px solid;border-spacing:4px", 320, -1, 296, 0},
      {u"width:300px;border:10px solid;border-spacing:4px;table-layout:fixed", 320, -1, 296, 0},
      {u"width:300px;height:100px;border:10px solid;border-spacing:4px 6px", 320, 120, 296, 94},
      {u"width:300px;border:10px solid;padding:5px;box-sizing:border-box", 300, -1, 270, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.style, c.style + std::char_traits<char16_t>::length(c.style)));
    TablePage p;
    std::u16string html = u"<div style='width:400px'><div id=t style='display:table;";
    html += c.style;
    html += u"'><div id=r style='display:table-row'><div style='display:table-cell'>x</div>"
            u"<div style='display:table-cell'>y</div></div></div></div>";
    p.Load(html.c_str());
    ExpectSetSize(p, c.width, c.height, c.columns, c.rows);
  }
}

// A column stands in its table or in a column group of it; one inside a row
// or a cell defines no column: the cells below it take none of its values.
TEST(TableLayout, AColumnInsideARowGivesTheTableNoColumn) {
  const struct {
    const char16_t* html;
    int columns;   // of the table
    bool lent;     // whether cell c takes the column's background
  } cases[] = {
      {u"<div id=t style='display:table'><div id=k style='display:table-column;background:#ff0000'></div>"
       u"<div style='display:table-row'><div style='display:table-cell'>a</div><div style='display:table-cell'>b</div></div>"
       u"<div style='display:table-row'><div id=c style='display:table-cell'>c</div><div style='display:table-cell'>d</div></div></div>",
       2, true},
      {u"<div id=t style='display:table'><div style='display:table-row'>"
       u"<div id=k style='display:table-column;background:#ff0000'></div><div style='display:table-cell'>b</div></div>"
       u"<div style='display:table-row'><div id=c style='display:table-cell'>c</div><div style='display:table-cell'>d</div></div></div>",
       2, false},
      {u"<div id=t style='display:table'><div style='display:table-row'><div style='display:table-cell'>"
       u"<div id=k style='display:table-column;background:#ff0000'></div>a</div><div style='display:table-cell'>b</div></div>"
       u"<div style='display:table-row'><div id=c style='display:table-cell'>c</div><div style='display:table-cell'>d</div></div></div>",
       2, false},
  };
  for (const auto& c : cases) {
    TablePage p;
    p.Load(c.html);
    ELMT_LYOT* t = p.L("t");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->tracks.count, c.columns);
    bool defined = false;
    for (int i = 0; i < t->tracks.count; ++i) defined |= t->tracks[i].element == p.E("k");
    EXPECT_EQ(defined, c.lent);
    EXPECT_EQ(p.E("c")->format->background_color == 0xFFFF0000u, c.lent);
  }
}

// A row group inside a row or a cell holds none of the table's rows: its box
// takes no room and the row's cells keep their columns.
TEST(TableLayout, ARowGroupInsideARowTakesNoRoom) {
  for (const char* group : {"table-row-group", "table-footer-group", "table-header-group"}) {
    SCOPED_TRACE(group);
    std::string html8 = std::string("<div id=t style='display:table'><div style='display:table-row'>") +
                        "<div id=g style='display:" + group + ";height:20px;border:5px solid'></div>" +
                        "<div id=a style='display:table-cell'>a</div><div id=b style='display:table-cell'>b</div></div>"
                        "<div style='display:table-row'><div id=c style='display:table-cell'>c</div>"
                        "<div id=d style='display:table-cell'>d</div></div></div>";
    const std::u16string html(html8.begin(), html8.end());
    TablePage p;
    p.Load(html.c_str());
    ELMT_LYOT* t = p.L("t");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->tracks.count, 2);
    EXPECT_EQ(p.Wide("g") * p.High("g"), 0);
    EXPECT_EQ(p.Left("a"), p.Left("c"));
    EXPECT_EQ(p.Left("b"), p.Left("d"));
    EXPECT_LT(p.Top("a"), p.Top("c"));
  }
}

// What rounding leaves of a fixed table's width goes to its later columns,
// right of the lines, where the odd pixel of a collapsed border lies: a
// border centred on a line then covers a column of half its width.
TEST(TableLayout, FixedColumnsLeaveTheRoundedPixelsToTheLaterColumns) {
  TablePage p;
  p.Load(u"<table id=t style='border-collapse:collapse;table-layout:fixed;width:100px'><tr>"
         u"<td style='border-right:24px solid'><td id=m style='width:50%;border:solid;border-width:0 25px'>"
         u"<td style='border-left:25px solid'></table>");
  ELMT_LYOT* t = p.L("t");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->tracks.count, 3);
  EXPECT_EQ(t->tracks[0].width, 12);
  EXPECT_EQ(t->tracks[1].width, 75);
  EXPECT_EQ(t->tracks[2].width, 13);
  EXPECT_EQ(p.Wide("t"), 100);
  // The middle cell's borders reach the table's two edges.
  PLOT* m = p.P("m");
  ASSERT_TRUE(m);
  AREA box = p.DocumentBox(m), table = p.DocumentBox(p.P("t"));
  EXPECT_EQ(box.left + m->margins[0], table.left);
  EXPECT_EQ(box.right - m->margins[2], table.right);
  // Even shares of what set columns leave end at the lines rounded down.
  TablePage q;
  q.Load(u"<table id=t style='table-layout:fixed;width:102px;border-collapse:separate'><col style='width:1px'>"
         u"<col><col><col><tr><td><td><td><td></table>");
  t = q.L("t");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->tracks.count, 4);
  EXPECT_EQ(t->tracks[0].width, 1);
  EXPECT_EQ(t->tracks[1].width, 33);
  EXPECT_EQ(t->tracks[2].width, 34);
  EXPECT_EQ(t->tracks[3].width, 34);
}

// A box that shrinks to fit and is given less room than its content wants
// keeps the whole room, however narrow its wrapped lines are.
TEST(TableLayout, AShrinkingBoxGivenTheWholeRoomKeepsIt) {
  const char16_t* kinds[] = {u"display:inline-table", u"display:inline-block", u"position:absolute"};
  for (const char16_t* kind : kinds) {
    std::u16string page = u"<div style='width:100px;position:relative'>x <div id=t style='";
    page += kind;
    page += u"'><span style='display:inline-block;width:60px'></span> <span style='display:inline-block;width:60px'>"
            u"</span></div> z</div>";
    TablePage p;
    p.Load(page.c_str());
    EXPECT_EQ(p.Wide("t"), 100) << std::string(page.begin(), page.end());
  }
  // Room to spare: the box is as wide as its content.
  TablePage q;
  q.Load(u"<div style='width:300px'><div id=t style='display:inline-table'>"
         u"<span style='display:inline-block;width:60px'></span></div></div>");
  EXPECT_EQ(q.Wide("t"), 60);
}

TEST(TableLayout, AFloatInOneCellLeavesTheOtherCellsAlone) {
  // Each cell holds a left float with a block after it; the floats of the
  // earlier cells, above or beside, never push a later cell's float or
  // lines aside.
  const char16_t* sheet =
      u".f{float:left;width:40px;height:40px} .c{clear:left;margin-top:10px;border-bottom:20px solid} .e{margin:10px}"
      u"td{width:100px;vertical-align:top}";
  struct CASE {
    const char16_t* html;
    const char* what;
    bool words;
  } cases[] = {
      {u"<table><tr><td><div><div class=f id=f1> </div><div class=c> <div class=e> </div> </div></div></td></tr>"
       u"<tr><td id=c2><div><div class=f id=f2> </div><div class=c> <div class=e> </div> </div></div></td></tr></table>",
       "rows, a cleared block holding a block", false},
      {u"<table><tr><td><div class=f id=f1></div><div class=c></div></td>"
       u"<td id=c2><div class=f id=f2></div><div class=c></div></td></tr></table>",
       "cells of one row", false},
      {u"<table><tr><td><div class=f id=f1></div>x</td></tr>"
       u"<tr><td id=c2><div class=f id=f2></div><span id=w>words</span></td></tr></table>",
       "rows, text beside the float", true},
  };
  for (const auto& c : cases) {
    TablePage p;
    p.Load(c.html, sheet);
    EXPECT_EQ(p.Left("f1"), 0) << c.what;
    EXPECT_EQ(p.Left("f2"), p.Left("c2")) << c.what;
    EXPECT_EQ(p.Top("f2"), p.Top("c2")) << c.what;
    if (c.words) {
      EXPECT_EQ(p.Left("w"), p.Left("c2") + 40) << c.what;
      EXPECT_EQ(p.Top("w"), p.Top("c2")) << c.what;
    }
  }
}

TEST(TableLayout, WhiteSpaceBetweenTablePartsMakesNoLine) {
  // White space right inside a table, before its rows (as an XHTML page
  // keeps it), is no content: it lays out no run, so in-line tables after
  // words keep the baseline of their rows and line up.
  const char16_t* table = u"<table style='display:inline-table;border:2px solid'><tr><td style='width:40px;height:30px'>"
                          u"</td></tr><tr><td style='height:30px'></td></tr></table>";
  ComposerPage p;
  p.Load((u"<div id=d>a" + std::u16string(table) + table + u"</div>").c_str(), TableSheet, [](HTML_TREE& tree) {
    std::vector<HTML_ELMT*> tables;
    for (HTML_NODE* n = tree.root; n; n = n->LayNextNode())
      if (HTML_ELMT* e = n->AsElement(); e && e->tag == HTML_TAG_TABLE) tables.push_back(e);
    for (HTML_ELMT* e : tables) tree.InsertRecord(e, HTML_ATTACH_FIRST)->text.Append(u"\n ");
  });
  std::vector<PLOT*> tables;
  for (HTML_NODE* n = p.E("d")->branch; n; n = n->peer)
    if (HTML_ELMT* e = n->AsElement(); e && e->tag == HTML_TAG_TABLE) tables.push_back(p.cmps.ShownPlot(e));
  ASSERT_EQ(tables.size(), 2u);
  std::vector<PLOT*> runs = p.Runs(p.E("d"));
  ASSERT_EQ(runs.size(), 1u);  // the word alone
  for (PLOT* t : tables) {
    ASSERT_TRUE(t);
    EXPECT_TRUE(p.Runs(t->element).empty());
    // Cells without text: the table's baseline is the bottom of its first
    // row's cells (inside the 2 px border), on the word's.
    EXPECT_EQ(p.BorderBox(t).top + 2 + 30, p.DocumentBox(runs[0]).top + runs[0]->ascent);
  }
  EXPECT_EQ(p.DocumentBox(tables[0]).top, p.DocumentBox(tables[1]).top);
}

// A table without rows or cells opens as a block: a column or column group
// inside it (below a flex box) has no box in the measuring passes as in the
// real one, so the flex row lays its items out alike at every pass, as it
// does inside a block.
TEST(TableLayout, AColumnOfATableWithoutColumnsHasNoBoxInAnyPass) {
  const char16_t* pages[] = {
      u"<table style='width:3px'><d style=display:flex><colgroup id=g style='width:4px'></colgroup>"
      u"<div id=i>:</div></d></table>",
      u"<table style='width:3px'><div style=display:flex><col id=g style='width:4px'><div id=i>:</div></div></table>",
      u"<table style='width:3px'><div><div style=display:flex><colgroup id=g style='width:4px'></colgroup>"
      u"<div id=i>:</div></div></div></table>",
      // As in a block: the item keeps the width its text needs.
      u"<div style='width:3px'><d style=display:flex><colgroup id=g style='width:4px'></colgroup>"
      u"<div id=i>:</div></d></div>",
  };
  for (const char16_t* page : pages) {
    TablePage p;
    p.Load(page);
    auto first = p.Snapshot();
    // The colon is 5 px wide: the item shrinks no further in its 3 px row.
    EXPECT_EQ(p.Wide("i"), 5) << Utf8(page);
    EXPECT_FALSE(p.cmps.ShownPlot(p.E("g"))) << Utf8(page);
    for (int again = 0; again < 2; ++again) {
      p.LayOutAgain();
      EXPECT_EQ(p.Snapshot(), first) << Utf8(page) << " pass " << again;
    }
  }
}

TEST(TableLayout, ATableStandsOnItsFirstRowsBaseline) {
  // The text of an in-line table's first row shares the baseline of the
  // text beside the table, whatever rows or caption come after or before it.
  const char16_t* pages[] = {
      u"<div><span id=a>a</span><span style='display:inline-table;border:3px solid;padding:5px'>"
      u"<span style='display:table-row'><span style='display:table-cell;padding:7px'><span id=b>b</span>"
      u"</span></span><span style='display:table-row'><span style='display:table-cell'>"
      u"<div>c</div><div>c</div><div>c</div></span></span></span>e",
      u"<div><span id=a>a</span><table style='display:inline-table;border-collapse:separate;border-spacing:0 9px'>"
      u"<caption>caption<br>caption</caption><tbody><tr><td><span id=b>b</span><div>more</div><div>more</div>"
      u"</td><td style='vertical-align:top'><div style='height:90px'></div></td></tr></tbody></table>",
  };
  for (const char16_t* page : pages) {
    TablePage p;
    p.Load(page);
    std::vector<PLOT*> a = p.Runs(p.E("a")), b = p.Runs(p.E("b"));
    ASSERT_EQ(a.size(), 1u) << Utf8(page);
    ASSERT_EQ(b.size(), 1u) << Utf8(page);
    EXPECT_EQ(p.DocumentBox(b[0]).top, p.DocumentBox(a[0]).top) << Utf8(page);
  }
}

TEST(TableLayout, ARowWithoutBaselineCellsStandsOnItsLowestCellsBottom) {
  // Beside an in-line block of no lines (its bottom on the baseline), the
  // first row's cells, none on the baseline, end on the baseline too.
  TablePage p;
  p.Load(u"<div>x<span id=i style='display:inline-block;width:5px;height:12px'></span>"
         u"<span id=t style='display:inline-table;border-spacing:0'><span style='display:table-row'>"
         u"<span id=c style='display:table-cell;vertical-align:top'><div style='height:40px'></div></span>"
         u"<span id=d style='display:table-cell;vertical-align:middle;padding-bottom:4px'>"
         u"<div style='height:10px'></div></span></span><span style='display:table-row'>"
         u"<span style='display:table-cell'><div style='height:30px'></div></span></span></span>");
  EXPECT_EQ(p.Top("c") + 40, p.Top("i") + 12);
  EXPECT_EQ(p.Top("t") + 40, p.Top("i") + 12);
}

// A box that shrinks to its content around a table measures the table at
// its set width, or at what its columns need when that is more.
TEST(TableLayout, AShrinkingBoxMeasuresATableAtItsSetWidth) {
  struct CASE {
    const char16_t* page;
    int wide;  // the shrinking box's
  } cases[] = {
      {u"<div id=w style='position:absolute'><table style='width:320px'><tr><td></table></div>", 320},
      {u"<div id=w style='float:left'><table style='width:320px'><caption style='margin:50px'></caption>"
       u"<tr><td></table></div>",
       320},
      {u"<div id=w style='float:left'><table style='width:2px'><tr><td><div style='width:40px'></div></table></div>",
       40},
      // Without a set width the columns decide.
      {u"<div id=w style='float:left'><table><tr><td><div style='width:30px'></div></table></div>", 30},
  };
  for (const CASE& c : cases) {
    TablePage p;
    p.Load(c.page);
    EXPECT_EQ(p.Wide("w"), c.wide) << Utf8(c.page);
  }
}

// A table of auto width beside a float takes the room left, down to what
// its columns need; a table that cannot fit there goes below the float.
TEST(TableLayout, AnAutoWidthTableNarrowsBesideAFloat) {
  struct CASE {
    const char16_t* table;    // its style
    const char16_t* content;  // of its cell
    AREA box;
  } cases[] = {
      {u"", u"<span style='display:inline-block;width:150px'></span> <span style='display:inline-block;width:150px'></span>",
       AREA(100, 0, 300, 40)},
      {u"", u"<div style='width:120px'></div>", AREA(100, 0, 220, 0)},  // narrower than the room: as it is
      {u"", u"<div style='width:250px'></div>", AREA(0, 60, 250, 60)},  // its columns need more: below
      {u"width:150px", u"", AREA(100, 0, 250, 0)},
      {u"width:250px", u"", AREA(0, 60, 250, 60)},  // a set width never narrows
  };
  for (const auto& c : cases) {
    TablePage p;
    p.Load((u"<div style='width:300px'><div style='float:left;width:100px;height:60px'></div>"
            u"<table id=t style='border-collapse:separate;" + std::u16string(c.table) + u"'><tr><td>" + c.content +
            u"</table></div>").c_str(),
           u"span{height:20px;vertical-align:top}");
    EXPECT_EQ(p.DocumentBox(p.P("t")), c.box) << Utf8(c.table) << " " << Utf8(c.content);
  }
}

// A caption above or below the rows is as wide as the table, and the table
// is never narrower than the caption's content and edges need.
TEST(TableLayout, ATableIsAtLeastAsWideAsItsCaptionNeeds) {
  struct CASE {
    const char16_t* caption;  // its style
    const char16_t* content;  // of the caption
    const char16_t* cell;     // content of the one cell
    int table, caption_;      // their boxes' widths, margins in
  } cases[] = {
      {u"padding-right:50px;border-right:10px solid", u"<div style='border-right:10px solid'></div>", u"", 70, 70},
      {u"", u"<div style='width:120px'></div>", u"<div style='width:40px'></div>", 120, 120},
      {u"caption-side:bottom;margin:0 5px", u"<div style='width:20px'></div>", u"", 30, 30},  // margins count
      // The columns need more than the caption: the caption takes the table's width.
      {u"", u"<div style='width:20px'></div>", u"<div style='width:90px'></div>", 90, 90},
  };
  for (const auto& c : cases) {
    TablePage p;
    p.Load((u"<div style='width:300px'><table id=t style='border-collapse:separate'><caption id=c style='" +
            std::u16string(c.caption) + u"'>" + c.content + u"</caption><tr><td>" + c.cell + u"</table></div>")
               .c_str());
    EXPECT_EQ(p.Wide("t"), c.table) << Utf8(c.caption) << " " << Utf8(c.content);
    EXPECT_EQ(p.Wide("c"), c.caption_) << Utf8(c.caption) << " " << Utf8(c.content);
  }
}

// The line between two rows takes the stronger of the upper row's bottom
// and the lower row's top: each row holds its half of it.
TEST(TableLayout, ARowsTopBorderCollapsesOnTheLineAboveIt) {
  const char16_t* rows[] = {
      u"<div class=r><div id=a class=c></div></div><div class=r style='border-top:4px solid'><div id=b class=c></div></div>",
      u"<div class=r style='border-bottom:4px solid'><div id=a class=c></div></div><div class=r><div id=b class=c></div></div>",
  };
  for (const char16_t* row : rows) {
    SCOPED_TRACE(Utf8(row));
    TablePage p;
    std::u16string html = u"<div id=t style='display:table;border-collapse:collapse'>";
    html += row;
    html += u"</div>";
    p.Load(html.c_str(), u".r{display:table-row} .c{display:table-cell;height:30px}");
    EXPECT_EQ(p.High("a"), 32);
    EXPECT_EQ(p.Top("b"), 32);
    EXPECT_EQ(p.High("b"), 32);
    EXPECT_EQ(p.High("t"), 64);
  }
}

// A table in a block's flow gives the box holding it its first row's
// baseline too: a cell it begins, an in-line block it fills.
TEST(TableLayout, ABlockTableGivesItsHolderItsFirstRowsBaseline) {
  const char16_t* inner =
      u"<table style='border:3px solid;border-collapse:separate'><tr><td style='padding-top:9px'><span id=b>b</span>"
      u"</td></tr><tr><td>c<br>c<br>c</td></tr></table>";
  const std::u16string pages[] = {
      u"<table><tr><td><span id=a>a</span></td><td>" + std::u16string(inner) + u"</td></tr></table>",
      u"<div><span id=a>a</span><span style='display:inline-block'>" + std::u16string(inner) + u"</span></div>",
  };
  for (const std::u16string& page : pages) {
    TablePage p;
    p.Load(page.c_str());
    std::vector<PLOT*> a = p.Runs(p.E("a")), b = p.Runs(p.E("b"));
    ASSERT_EQ(a.size(), 1u) << Utf8(page.c_str());
    ASSERT_EQ(b.size(), 1u) << Utf8(page.c_str());
    EXPECT_EQ(p.DocumentBox(b[0]).top, p.DocumentBox(a[0]).top) << Utf8(page.c_str());
    EXPECT_GT(p.DocumentBox(b[0]).top, 9) << Utf8(page.c_str());
  }
}

// A cell whose blocks hold no line has no baseline: beside a cell beginning
// with a table of empty cells, both stay at the top of their row.
TEST(TableLayout, ACellOfEmptyBlocksHasNoBaseline) {
  const char16_t* holders[] = {
      u"<div><div style='float:left;width:10px;height:40px'></div><div style='clear:left;border:10px solid'></div></div>",
      u"<div style='height:50px'></div><div></div>",
  };
  for (const char16_t* holder : holders) {
    TablePage p;
    p.Load((u"<table><tr><td id=e>" + std::u16string(holder) +
            u"</td><td id=c><table><tr><td style='width:30px;height:30px'></td></tr>"
            u"<tr><td style='height:30px'></td></tr></table></td></tr></table>")
               .c_str());
    EXPECT_EQ(p.Top("e"), 0) << Utf8(holder);
    EXPECT_EQ(p.Top("c"), 0) << Utf8(holder);
    EXPECT_EQ(p.High("c"), 60) << Utf8(holder);
  }
}

// A cell stands on its first line, wherever in its flow that line is: in
// a first block of several lines, below an empty block, deep in nested
// blocks. An in-line block stands on its last line instead.
TEST(TableLayout, ACellStandsOnItsFirstLineAnInlineBlockOnItsLast) {
  const struct {
    const char16_t* holder;  // holds the run b, beside the run a
    bool table;              // in a cell beside a's; else in a line after a
    int shift;               // how far a's line goes down; -1: by lines
  } cases[] = {
      {u"<div><span id=b>b</span><br>c<br>c</div>", true, 0},
      {u"<div style='height:20px'></div><span id=b>b</span><br>c", true, 20},
      {u"<div style='padding-top:7px'><div></div><div><div><span id=b>b</span><br>c</div>c</div></div>", true, 7},
      {u"<div style='height:20px;border-top:3px solid'></div><div><span id=b>b</span></div>c<br>c", true, 23},
      // Boxes out of the flow hold no line of it.
      {u"<div style='position:absolute;top:40px'>q<br>q</div><div style='height:9px'></div><span id=b>b</span><br>c",
       true, 9},
      {u"<div style='width:200px'><div style='float:left'>q<br>q</div><div style='height:9px'></div>"
       u"<span id=b>b</span><br>c</div>",
       true, 9},
      {u"<span style='display:inline-block'><div>c<br>c</div><div>c<br><span id=b>b</span></div></span>", false, -1},
  };
  for (const auto& c : cases) {
    TablePage p;
    const std::u16string page =
        c.table ? u"<table><tr><td><span id=a>a</span></td><td>" + std::u16string(c.holder) + u"</td></tr></table>"
                : u"<div><span id=a>a</span>" + std::u16string(c.holder) + u"</div>";
    p.Load(page.c_str());
    std::vector<PLOT*> a = p.Runs(p.E("a")), b = p.Runs(p.E("b"));
    ASSERT_EQ(a.size(), 1u) << Utf8(c.holder);
    ASSERT_EQ(b.size(), 1u) << Utf8(c.holder);
    EXPECT_EQ(p.DocumentBox(a[0]).top, p.DocumentBox(b[0]).top) << Utf8(c.holder);
    if (c.shift >= 0)
      EXPECT_EQ(p.DocumentBox(a[0]).top, c.shift) << Utf8(c.holder);
    else
      EXPECT_GT(p.DocumentBox(a[0]).top, 40) << Utf8(c.holder);
  }
}

// Where one row group ends and the next part begins, the line takes the
// strongest of the borders meeting there: the groups', their rows' and a
// row's directly in the table, as between two rows.
TEST(TableLayout, TheLineBetweenRowGroupsTakesTheStrongerBorder) {
  struct CASE {
    const char16_t* upper;  // the style of the upper group, of its row
    const char16_t* upperRow;
    const char16_t* lower;  // of the lower group (none: a row in the table), of its row
    const char16_t* lowerRow;
    int line;  // the collapsed line's width
  } cases[] = {
      {u"", u"", u"border-top:4px solid", u"", 4},
      {u"border-bottom:4px solid", u"", u"", u"", 4},
      {u"", u"", u"", u"border-top:4px solid", 4},
      {u"", u"border-bottom:4px solid", u"", u"", 4},
      {u"border-bottom:2px solid", u"", u"border-top:6px solid", u"", 6},
      {u"border-bottom:6px solid", u"", u"", u"border-top:2px solid", 6},
      {u"", u"border-bottom:6px solid", nullptr, u"border-top:2px solid", 6},
      {u"border-bottom:2px solid", u"", nullptr, u"border-top:6px solid", 6},
  };
  for (const CASE& c : cases) {
    std::u16string html = u"<div id=t style='display:table;border-collapse:collapse'><div class=g style='" +
                          std::u16string(c.upper) + u"'><div class=r style='" + c.upperRow +
                          u"'><div id=a class=c></div></div></div>";
    std::u16string lowerRow = u"<div class=r style='" + std::u16string(c.lowerRow) + u"'><div id=b class=c></div></div>";
    html += c.lower ? u"<div class=g style='" + std::u16string(c.lower) + u"'>" + lowerRow + u"</div>" : lowerRow;
    html += u"</div>";
    SCOPED_TRACE(Utf8(html.c_str()));
    TablePage p;
    p.Load(html.c_str(), u".g{display:table-row-group} .r{display:table-row} .c{display:table-cell;height:30px}");
    const int up = c.line - c.line / 2, down = c.line / 2;
    EXPECT_EQ(p.High("a"), 30 + up);
    EXPECT_EQ(p.Top("b"), 30 + up);
    EXPECT_EQ(p.High("b"), 30 + down);
    EXPECT_EQ(p.High("t"), 60 + c.line);
  }
}

// A table without children is an empty table, not a block: as wide as its
// edges (or its set width), never wider, and clear of the floats beside it.
TEST(TableLayout, ATableWithoutChildrenIsAnEmptyTable) {
  struct CASE {
    const char16_t* page;
    AREA box;  // the table's, in the document
  } cases[] = {
      {u"<div id=t style='display:table;border:5px solid;padding:3px'></div>", AREA(0, 0, 16, 16)},
      {u"<div id=t style='display:table;width:50px;height:40px;border:5px solid'></div>", AREA(0, 0, 60, 50)},
      {u"<table id=t style='border-collapse:separate;border:4px solid'></table>", AREA(0, 0, 8, 8)},
      {u"<table id=t style='border-collapse:separate;width:60px;border:4px solid'></table>", AREA(0, 0, 60, 8)},
      {u"<div style='float:left;width:100px;height:50px'></div><div id=t style='display:table;border:5px solid'></div>",
       AREA(100, 0, 110, 10)},
      {u"<div style='width:300px'><div style='float:left;width:100px;height:50px'></div>"
       u"<div id=t style='display:table;width:250px;height:10px'></div></div>",
       AREA(0, 50, 250, 60)},
  };
  for (const CASE& c : cases) {
    TablePage p;
    p.Load(c.page);
    EXPECT_EQ(p.DocumentBox(p.P("t")), c.box) << Utf8(c.page);
  }
  // Text alone makes no part: the table is as wide as its words.
  TablePage p;
  p.Load(u"<div id=t style='display:table'>Some table words</div><span id=w>Some table words</span>");
  EXPECT_GT(p.Wide("w"), 20);
  EXPECT_EQ(p.Wide("t"), p.Wide("w"));
}
