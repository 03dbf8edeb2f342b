// Numbered list items: each item of an ordered list takes the list's next
// number (from its start attribute, or an item's value), and its marker is
// painted beside its first line. Every marker is compared, pixel for pixel,
// with its expected text drawn on its own by the font engine at the place
// the marker rule gives; the same numbering written with value attributes
// paints the same page.
#include <vector>

#include "PaintKit.h"

namespace {

constexpr const char16_t* Sheet = u"body{margin:0} ol{margin:0;padding-left:80px} li{display:list-item}";

struct LIST_CASE {
  const char* name;
  const char16_t* html;
  std::vector<const char16_t*> markers;  // per item with an id i0, i1, ...; empty: none
};

// The marker text of item e painted alone on white, where the marker rule
// puts it: right-aligned against the content box, centred on the first run.
void DrawExpected(ComposerPage& page, HTML_ELMT* e, const std::u16string& text, PaintLayer& out) {
  FREE_FONT* font = e->format->font.font;
  ASSERT_TRUE(font);
  PLOT* item = page.cmps.ShownPlot(e);
  ASSERT_TRUE(item);
  AREA content = ComposerPage::BorderBox(item);
  content.left += item->borders[0] + item->paddings[0];
  std::vector<PLOT*> runs = page.Runs(e);
  ASSERT_FALSE(runs.empty());
  AREA band = ComposerPage::DocumentBox(runs[0]);
  int w = font->Measure(text.data(), int(text.size()), 0);
  font->Render(text.data(), int(text.size()), out.pixmap, content.left - w,
               band.top + (band.bottom - band.top - font->lineHeight) / 2, 0, 255, 0, AREA(0, 0, 800, 600));
}

TEST(ListMarkers, OrderedItemsAreNumberedFromTheListsStart) {
  const LIST_CASE cases[] = {
      {"plain", u"<ol><li id=i0>a<li id=i1>b<li id=i2>c</ol>", {u"1. ", u"2. ", u"3. "}},
      {"start and upper-roman",
       u"<ol start=4 style='list-style-type:upper-roman'><li id=i0>a<li id=i1>b<li id=i2>c</ol>",
       {u"IV. ", u"V. ", u"VI. "}},
      {"type attribute", u"<ol start=4 type=I><li id=i0>a<li id=i1>b</ol>", {u"IV. ", u"V. "}},
      {"lower-alpha past z", u"<ol start=26 style='list-style-type:lower-alpha'><li id=i0>a<li id=i1>b</ol>",
       {u"z. ", u"aa. "}},
      {"value goes on from there", u"<ol><li id=i0>a<li id=i1 value=10>b<li id=i2>c</ol>", {u"1. ", u"10. ", u"11. "}},
      {"negative start", u"<ol start=-2><li id=i0>a<li id=i1>b<li id=i2>c</ol>", {u"-2. ", u"-1. ", u"0. "}},
      {"hidden item takes no number",
       u"<ol><li id=i0>a<li style='display:none'>b<li id=i1>c</ol>", {u"1. ", u"2. "}},
      {"nested lists count apart",
       u"<ol><li id=i0>a<ol><li id=i1>x<li id=i2>y</ol><li id=i3>b</ol>", {u"1. ", u"1. ", u"2. ", u"2. "}},
      {"other children between items", u"<ol><li id=i0>a<div>text</div><li id=i1>b</ol>", {u"1. ", u"2. "}},
      {"items by display in a plain block",
       u"<div style='padding-left:80px;list-style-type:decimal'><div id=i0 style='display:list-item'>a</div>"
       u"<div>text</div><p id=i1 style='display:list-item'>b</p></div>",
       {u"1. ", u"2. "}},
      {"items by display beside list elements",
       u"<ul style='margin:0;padding-left:80px;list-style-type:lower-roman'><li id=i0>a</li>"
       u"<div id=i1 style='display:list-item'>b</div><li id=i2>c</ul>",
       {u"i. ", u"ii. ", u"iii. "}},
      {"an item inside an item counts apart",
       u"<ul style='margin:0;padding-left:80px;list-style-type:lower-roman'><li id=i0>a"
       u"<div id=i1 style='display:list-item'>b</div><li id=i2>c</ul>",
       {u"i. ", u"i. ", u"ii. "}},
  };
  for (const LIST_CASE& c : cases) {
    PaintPage p;
    p.configure = true;
    p.Load(c.html, Sheet);
    p.Paint();
    PaintLayer expected(800, 600);
    expected.Fill(0xFFFFFF);
    std::vector<HTML_ELMT*> items;
    for (size_t i = 0; i < c.markers.size(); ++i) {
      std::string id = "i" + std::to_string(i);
      items.push_back(p.E(id.c_str()));
      DrawExpected(p, items.back(), c.markers[i], expected);
    }
    // The marker column, left of the items' content, across the whole list;
    // the page's glyphs blend a shade apart from the engine's own.
    int differing = 0, inked = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 80; ++x) {
        inked += PixelOf(expected.pixmap, x, y) != 0xFFFFFF;
        differing += Distance(p.At(x, y), PixelOf(expected.pixmap, x, y)) > 24;
      }
    EXPECT_GT(inked, 20) << c.name;
    EXPECT_EQ(differing, 0) << c.name;
  }
}

TEST(ListMarkers, StartAndTypeAttributesPaintAsValuesAndAStyleDo) {
  PaintPage a, b;
  a.configure = b.configure = true;
  a.Load(u"<ol start=7 type=a><li>one<li>two<li>three</ol>", Sheet);
  b.Load(u"<ol style='list-style-type:lower-alpha'><li value=7>one<li value=8>two<li value=9>three</ol>", Sheet);
  a.Paint();
  b.Paint();
  int differing = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 300; ++x) differing += a.At(x, y) != b.At(x, y);
  EXPECT_EQ(differing, 0);
}

TEST(ListMarkers, NumbersHoldWhenOnlyThePartsOfTheListAreLaidOutAgain) {
  PaintPage p;
  p.configure = true;
  p.Load(u"<ol id=list start=3><li id=i0>a<li id=i1>b<li id=i2>c</ol>", Sheet);
  p.Paint();
  PaintLayer first(800, 600);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) memcpy(first.pixmap.Row(y) + 4 * x, p.surface.pixmap.Row(y) + 4 * x, 4);
  // Content passes over the list and over its second item, a local pass
  // over that item.
  const std::pair<const char*, unsigned> passes[] = {
      {"list", CMPS_CONTENT}, {"i1", CMPS_CONTENT}, {"i1", CMPS_ROOT_SEARCH | CMPS_LOCAL}};
  for (auto [id, flags] : passes) {
    ASSERT_EQ(p.cmps.Rebuild(p.E(id), flags), 1) << id;
    p.surface.Fill(0xFFFFFF);
    p.Paint();
    int differing = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 80; ++x) differing += p.At(x, y) != PixelOf(first.pixmap, x, y);
    EXPECT_EQ(differing, 0) << id;
  }
}

// The marker text of item e painted alone on white at x, centred in the band
// [top, bottom).
void DrawMarkerAt(HTML_ELMT* e, const std::u16string& text, int x, int top, int bottom, PaintLayer& out) {
  FREE_FONT* font = e->format->font.font;
  ASSERT_TRUE(font);
  font->Render(text.data(), int(text.size()), out.pixmap, x, top + (bottom - top - font->lineHeight) / 2, 0, 255, 0,
               AREA(0, 0, 800, 600));
}

AREA ContentBox(PLOT* item) {
  AREA a = ComposerPage::BorderBox(item);
  a.left += item->borders[0] + item->paddings[0];
  a.top += item->borders[1] + item->paddings[1];
  return a;
}

// Pixels of the page that differ from the expected picture in the area, and
// the expected picture's inked pixels there.
std::pair<int, int> Compare(PaintPage& p, PaintLayer& expected, AREA a) {
  int differing = 0, inked = 0;
  for (int y = a.top; y < a.bottom; ++y)
    for (int x = a.left; x < a.right; ++x) {
      inked += PixelOf(expected.pixmap, x, y) != 0xFFFFFF;
      differing += Distance(p.At(x, y), PixelOf(expected.pixmap, x, y)) > 24;
    }
  return {differing, inked};
}

// A list item with an inside marker, laid out and painted.
struct MARKER_CASE {
  const char* name;
  const char16_t* html;
  const char16_t* marker;  // its text; null: a shape, one em wide
};

// The room the case's marker takes at the start of its item's first line.
int MarkerRoom(HTML_ELMT* e, const MARKER_CASE& c) {
  return c.marker ? ComposerPage::Width(e, c.marker) : e->format->font.font->pixelsPerEm;
}

TEST(ListMarkers, InsideMarkerTakesItsRoomAtTheStartOfTheFirstLine) {
  const MARKER_CASE cases[] = {
      {"decimal", u"<ol><li id=i0>alpha beta gamma delta epsilon zeta eta theta iota</ol>", u"1. "},
      {"upper roman from a start", u"<ol start=8 type=I><li id=i0>alpha beta gamma delta epsilon zeta eta theta</ol>",
       u"VIII. "},
      {"disc", u"<ul><li id=i0>alpha beta gamma delta epsilon zeta eta theta iota</ul>", nullptr},
      {"square in an in-line box", u"<ul style='list-style-type:square'><li id=i0><b>alpha beta gamma delta</b> "
                                   u"epsilon zeta eta theta</ul>", nullptr},
  };
  const char16_t* sheet = u"body{margin:0} ol,ul{margin:0;padding-left:30px;list-style-position:inside} "
                          u"li{display:list-item;width:160px}";
  for (const MARKER_CASE& c : cases) {
    PaintPage p;
    p.configure = true;
    p.Load(c.html, sheet);
    p.Paint();
    HTML_ELMT* e = p.E("i0");
    PLOT* item = p.P("i0");
    ASSERT_TRUE(item) << c.name;
    const AREA content = ContentBox(item);
    const int room = MarkerRoom(e, c);
    std::vector<PLOT*> runs = p.Runs(e);
    ASSERT_GE(runs.size(), 2u) << c.name;
    // The first line starts past the marker; the lines below it at the edge.
    const AREA first = ComposerPage::DocumentBox(runs[0]);
    EXPECT_EQ(first.left, content.left + room) << c.name;
    bool wrapped = false;
    for (PLOT* r : runs) {
      AREA b = ComposerPage::DocumentBox(r);
      if (b.top < first.bottom) continue;
      wrapped = true;
      EXPECT_EQ(b.left, content.left) << c.name;
      break;
    }
    EXPECT_TRUE(wrapped) << c.name;
    // The marker stands in that room, beside the first run, nothing of it
    // left of the content box.
    const AREA column(content.left - 30, first.top, content.left + room, first.bottom);
    if (c.marker) {
      PaintLayer expected(800, 600);
      expected.Fill(0xFFFFFF);
      DrawMarkerAt(e, c.marker, content.left, first.top, first.bottom, expected);
      auto [differing, inked] = Compare(p, expected, column);
      EXPECT_GT(inked, 10) << c.name;
      EXPECT_EQ(differing, 0) << c.name;
    } else {
      int inside = 0, outside = 0;
      for (int y = column.top; y < column.bottom; ++y)
        for (int x = column.left; x < column.right; ++x) (x < content.left ? outside : inside) += p.At(x, y) != 0xFFFFFF;
      EXPECT_GT(inside, 10) << c.name;
      EXPECT_EQ(outside, 0) << c.name;
    }
  }
}

TEST(ListMarkers, InsideMarkerBeforeABlockTakesALineOfItsOwn) {
  const char16_t* sheet = u"body{margin:0} ol{margin:0;padding:0 0 0 30px;list-style-position:inside} "
                          u"li{display:list-item} div{margin:10px 0}";
  PaintPage p;
  p.configure = true;
  p.Load(u"<ol><li id=i0><ol><li id=i1><div id=d>text</div></ol></ol><p id=after>after</p>", sheet);
  p.Paint();
  // Each item's marker line comes before the block that starts the item,
  // and the block's top margin no longer joins the item's.
  PLOT* outer = p.P("i0");
  PLOT* inner = p.P("i1");
  PLOT* d = p.P("d");
  ASSERT_TRUE(outer && inner && d);
  HTML_ELMT* e0 = p.E("i0");
  HTML_ELMT* e1 = p.E("i1");
  const int line = e0->format->line_height;
  ASSERT_GT(line, 0);
  const AREA c0 = ContentBox(outer), c1 = ContentBox(inner);
  EXPECT_EQ(c0.top, 0);
  EXPECT_EQ(ComposerPage::BorderBox(inner).top, c0.top + line);
  EXPECT_EQ(ComposerPage::BorderBox(d).top, c1.top + e1->format->line_height + 10);
  EXPECT_EQ(ComposerPage::BorderBox(d).left, c1.left);
  // Both markers paint at their item's content edge in their own line.
  PaintLayer expected(800, 600);
  expected.Fill(0xFFFFFF);
  DrawMarkerAt(e0, u"1. ", c0.left, c0.top, c0.top + line, expected);
  DrawMarkerAt(e1, u"1. ", c1.left, c1.top, c1.top + e1->format->line_height, expected);
  auto [differing, inked] = Compare(p, expected, AREA(0, 0, 200, c1.top + e1->format->line_height));
  EXPECT_GT(inked, 20);
  EXPECT_EQ(differing, 0);
}

}  // namespace

TEST(ListMarkers, ShrinkToFitBoxesMakeRoomForTheirInsideMarker) {
  const MARKER_CASE cases[] = {
      {"floated decimal", u"<ol><li id=i0 style='float:left'>alpha beta</ol>", u"1. "},
      {"in-line block disc", u"<ul><li id=i0 style='display:inline-block'>alpha beta</ul>", nullptr},
      {"positioned roman", u"<ol start=3 type=i><li id=i0 style='position:absolute'>alpha beta</ol>", u"iii. "},
      {"list item by display in a float",
       u"<div id=i0 style='float:left;display:list-item;list-style:square inside'>alpha beta</div>", nullptr},
  };
  const char16_t* sheet = u"body{margin:0} ol,ul{margin:0;padding:0;list-style-position:inside} div{margin:0}";
  for (const MARKER_CASE& c : cases) {
    PaintPage p;
    p.configure = true;
    p.Load(c.html, sheet);
    p.Paint();
    HTML_ELMT* e = p.E("i0");
    PLOT* item = p.P("i0");
    ASSERT_TRUE(item) << c.name;
    const int room = MarkerRoom(e, c);
    const int text = ComposerPage::Width(e, u"alpha beta");
    const AREA content = ContentBox(item);
    EXPECT_NEAR(content.right - content.left, room + text, 1) << c.name;
    // The text stays on the marker's line.
    std::vector<PLOT*> runs = p.Runs(e);
    ASSERT_FALSE(runs.empty()) << c.name;
    for (PLOT* r : runs) EXPECT_EQ(ComposerPage::DocumentBox(r).top, ComposerPage::DocumentBox(runs[0]).top) << c.name;
  }
}

namespace {

// An item without content still shows its marker, on a line of its own as
// if it held a blank: it paints as the same item holding a no-break space,
// wherever it stands.
TEST(ListMarkers, AnEmptyItemShowsItsMarkerOnALineOfItsOwn) {
  const struct {
    const char* name;
    const char16_t* before;  // markup around the item
    const char16_t* after;
    const char16_t* style;   // the item's list style
  } cases[] = {
      {"in a block", u"<div>", u"</div>", u"square"},
      {"decimal", u"<div>", u"</div>", u"decimal"},
      {"inside", u"<div>", u"</div>", u"square inside"},
      {"in a table cell", u"<div style='display:table'><div style='display:table-row'><div style='display:table-cell'>",
       u"</div></div></div>", u"square"},
      {"after a paragraph", u"<p>words</p>", u"", u"circle"},
      // The item and its cell are of no width: the marker stands left of them.
      {"in a cell of no width", u"<div style='display:table;margin-left:96px'><div style='display:table-cell'>",
       u"</div></div>", u"square;margin-left:0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PaintPage pages[2];
    for (int k = 0; k < 2; ++k) {
      PaintPage& p = pages[k];
      p.configure = true;
      p.Load(Markup{c.before, u"<div style='display:list-item;margin-left:96px;list-style:", c.style,
                    k ? u"'>&nbsp;</div>" : u"'></div>", c.after},
             u"body{margin:8px} p{margin:0}");
      p.Paint();
    }
    long differing = 0, marked = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 400; ++x) {
        differing += pages[0].At(x, y) != pages[1].At(x, y);
        marked += (pages[1].At(x, y) & 0xFF) < 0x80;
      }
    EXPECT_GT(marked, 0);
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
