// Flex layout: free space shared along a line (grow and shrink runs), item
// order, line breaking with its slack, justify-content, auto margins, cross
// alignment and anonymous items, from parsed documents with sheets.
#include "ComposerKit.h"

namespace {

struct FlexPage : ComposerPage {
  void Load(const char16_t* html, const char16_t* sheet = u"") {
    std::u16string css = u"body{margin:0} .f{display:flex} .f>div{height:10px}";
    css += sheet;
    ComposerPage::Load(html, css.c_str());
  }
  AREA Box(const char* id) { return DocumentBox(P(id)); }
  // An item's size along the main axis: its height in a column, else its width.
  int MainSize(const char* id, bool column) {
    AREA a = BorderBox(P(id));
    return column ? a.bottom - a.top : a.right - a.left;
  }
  // The start and end of an item along the main axis.
  int MainStart(const char* id, bool column) { return column ? BorderBox(P(id)).top : BorderBox(P(id)).left; }
  int MainEnd(const char* id, bool column) { return column ? BorderBox(P(id)).bottom : BorderBox(P(id)).right; }
};

FLEX_ITEM Item(int size, int grow, int shrink, int minimum, int basis = 10, int percentual = 0, unsigned flags = 0) {
  FLEX_ITEM c{};
  c.size = size, c.grow = uint8_t(grow), c.shrink = uint8_t(shrink), c.minimumSize = minimum, c.preferredSize = size;
  c.basis = basis, c.itemFlags = uint8_t(flags | (percentual ? int(FLEX_ITEM_PERCENTUAL) : 0));
  return c;
}

TEST(FlexLayout, GrowingSharesTheFreeSpaceByWholePixels) {
  FLEX_ITEM items[] = {Item(20, 1, 1, 0), Item(30, 1, 1, 0), Item(40, 1, 1, 0)};
  // 10 px free over grow 1, 1, 1: 3 each, the last pixel goes nowhere.
  EXPECT_EQ(HTML_CMPS::AdjustFlexColumns(100, -1, 90, 0, 3, 3, 0, 0, items, items + 3), 100);
  EXPECT_EQ(items[0].size, 23);
  EXPECT_EQ(items[1].size, 33);
  EXPECT_EQ(items[2].size, 43);
  FLEX_ITEM weighted[] = {Item(10, 2, 1, 0), Item(10, 0, 1, 0)};
  EXPECT_EQ(HTML_CMPS::AdjustFlexColumns(31, -1, 20, 0, 2, 2, 0, 0, weighted, weighted + 2), 31);
  EXPECT_EQ(weighted[0].size, 20);
  EXPECT_EQ(weighted[1].size, 10);
}

TEST(FlexLayout, GrowingStopsAnItemAtItsMaximum) {
  struct CASE {
    const char16_t* html;
    int a, b;  // main sizes after
  } cases[] = {
      // What a leaves at its maximum goes to b.
      {u"<div class=f style='width:300px'><div id=a style='flex-grow:1;max-width:50px'></div>"
       u"<div id=b style='flex-grow:1'></div></div>", 50, 250},
      {u"<div class=f style='flex-direction:column;height:300px'><div id=a style='flex-grow:1;max-height:50px;"
       u"height:auto'></div><div id=b style='flex-grow:1;height:auto'></div></div>", 50, 250},
      // Both at their maxima: the rest stays free, justify-content places it.
      {u"<div class=f style='width:300px;justify-content:flex-end'><div id=a style='flex-grow:1;max-width:50px'>"
       u"</div><div id=b style='flex-grow:2;max-width:100px'></div></div>", 50, 100},
  };
  for (const CASE& c : cases) {
    FlexPage p;
    p.Load(c.html);
    AREA a = ComposerPage::BorderBox(p.P("a")), b = ComposerPage::BorderBox(p.P("b"));
    bool column = a.left == b.left;
    EXPECT_EQ(column ? a.bottom - a.top : a.right - a.left, c.a) << c.b;
    EXPECT_EQ(column ? b.bottom - b.top : b.right - b.left, c.b) << c.b;
    EXPECT_EQ(column ? b.top : b.left, column ? a.bottom : c.b == 100 ? 200 : a.right) << c.b;
  }
}

TEST(FlexLayout, ShrinkingStopsAnItemAtItsMinimumWidth) {
  // An even cut would take a to 150; it stops at 180 and b gives the rest.
  FlexPage p;
  p.Load(u"<div class=f style='width:300px'><div id=a style='width:200px;min-width:180px'></div>"
         u"<div id=b style='width:200px'></div></div>");
  AREA a = ComposerPage::BorderBox(p.P("a")), b = ComposerPage::BorderBox(p.P("b"));
  EXPECT_EQ(a.right - a.left, 180);
  EXPECT_EQ(b.left, 180);
  EXPECT_EQ(b.right - b.left, 120);
}

// A replaced item's automatic minimum is its own size: it shrinks no
// further in a container too small for it, unless a minimum of its own lets
// it; an empty block's content is nothing, so it does.
TEST(FlexLayout, AReplacedItemShrinksNoFurtherThanItsOwnSize) {
  const struct {
    const char16_t* container;
    const char16_t* item;
    int main;  // the item's main size after
  } cases[] = {
      {u"flex-direction:column;height:10px", u"<img id=a style='width:100px;height:100px'>", 100},
      {u"width:10px", u"<img id=a style='width:100px;height:100px'>", 100},
      {u"flex-direction:column;height:10px", u"<img id=a style='width:100px;height:100px;min-height:0'>", 10},
      {u"flex-direction:column;height:10px", u"<div id=a style='width:100px;height:100px'></div>", 10},
  };
  for (const auto& c : cases) {
    FlexPage p;
    p.configure = true;
    p.Load(Markup{u"<div class=f style='", c.container, u"'>", c.item, u"</div>"});
    AREA a = ComposerPage::BorderBox(p.P("a"));
    bool column = c.container[0] == u'f';
    EXPECT_EQ(column ? a.bottom - a.top : a.right - a.left, c.main) << Utf8(c.item);
  }
}

TEST(FlexLayout, BaselinesOfBoxesWithoutLinesAreTheirBottoms) {
  // b has no line: its baseline is its bottom, 50 px down; a's text line
  // sits on it, and the line holds a's part below its baseline too.
  FlexPage p;
  p.Load(u"<div class=f id=f style='align-items:baseline;width:300px'><div id=a style='height:auto;width:50px'>x</div>"
         u"<div id=b style='height:50px;width:50px;margin-bottom:4px'></div><div id=c style='height:auto;width:50px;"
         u"align-self:flex-start'>y</div></div>");
  PLOT* a = p.P("a");
  ASSERT_GT(a->ascent, 0);
  const int below = (a->box.bottom - a->box.top) - a->ascent;
  EXPECT_EQ(p.Box("b").top, 0);
  EXPECT_EQ(p.Box("a").top, 50 - a->ascent);
  EXPECT_EQ(p.Box("c").top, 0);  // not aligned by its baseline: takes no part
  EXPECT_EQ(p.Box("f").bottom, std::max(54, 50 + below));
}

TEST(FlexLayout, ShrinkingEndsAtTheLimitExactly) {
  FLEX_ITEM items[] = {Item(40, 0, 1, 0), Item(40, 0, 1, 0), Item(40, 0, 1, 0)};
  // Deficit 10 in thirds: the running sum gives 3, 3 and 4; no run overshoots.
  EXPECT_EQ(HTML_CMPS::AdjustFlexColumns(0, 110, 120, 0, 0, 3, 0, 0, items, items + 3), 110);
  EXPECT_EQ(items[0].size, 37);
  EXPECT_EQ(items[1].size, 37);
  EXPECT_EQ(items[2].size, 36);
}

TEST(FlexLayout, ShrinkingWeighsEachFactorByTheItemsSize) {
  struct CASE {
    int size[3], shrink[3], minimum[3];
    int limit;
    int after[3];
    int result;
  } cases[] = {
      // 300 x 2 against 200 x 1: a deficit of 200 is taken 150 and 50.
      {{300, 200, 0}, {2, 1, 0}, {0, 0, 0}, 300, {150, 150, 0}, 300},
      // Equal factors: the larger item gives more (200 of 300 vs 100).
      {{400, 200, 0}, {1, 1, 0}, {0, 0, 0}, 300, {200, 100, 0}, 300},
      // The first stops at its minimum; the rest falls to the second.
      {{100, 100, 0}, {1, 1, 0}, {90, 0, 0}, 150, {90, 60, 0}, 150},
      // An item without a factor keeps its size; one below its minimum grows to it.
      {{100, 100, 50}, {0, 1, 1}, {0, 0, 60}, 200, {100, 40, 60}, 200},
  };
  for (const CASE& c : cases) {
    FLEX_ITEM items[3];
    int total = 0, shrinks = 0;
    for (int i = 0; i < 3; ++i) {
      items[i] = Item(c.size[i], 0, c.shrink[i], c.minimum[i]);
      total += c.size[i], shrinks += c.shrink[i];
    }
    EXPECT_EQ(HTML_CMPS::AdjustFlexColumns(0, c.limit, total, 0, 0, shrinks, 0, 0, items, items + 3), c.result);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(items[i].size, c.after[i]) << c.limit << " " << i;
  }
}

TEST(FlexLayout, ARowShrinksItsItemsByFactorAndWidth) {
  FlexPage p;
  p.Load(u"<div class=f style='width:300px'><div id=a style='flex:0 2 auto;width:300px'></div>"
         u"<div id=b style='width:200px'></div></div>");
  AREA a = ComposerPage::BorderBox(p.P("a")), b = ComposerPage::BorderBox(p.P("b"));
  EXPECT_EQ(a.left, 0);
  EXPECT_EQ(a.right - a.left, 150);
  EXPECT_EQ(b.left, 150);
  EXPECT_EQ(b.right - b.left, 150);
}

TEST(FlexLayout, ShrinkingStopsAtTheMinimumUntilTheLastPasses) {
  struct CASE {
    int basis, percentual, minimum;
    int limit;
    int size;    // the item's size after
    int result;
  } cases[] = {
      {10, 0, 30, 10, 30, 30},   // a fixed basis never goes below its minimum
      {-1, 0, 30, 10, 10, 10},   // an auto basis may go below it in the later passes
      {10, 1, 30, 0, 0, 0},      // a percentual one down to 0
      {-1, 0, 30, 35, 35, 35},
  };
  for (const CASE& c : cases) {
    FLEX_ITEM item = Item(50, 0, 1, c.minimum, c.basis, c.percentual);
    EXPECT_EQ(HTML_CMPS::AdjustFlexColumns(0, c.limit, 50, 0, 0, 1, c.basis < 0 ? 1 : 0, c.percentual, &item, &item + 1),
              c.result);
    EXPECT_EQ(item.size, c.size);
  }
}

TEST(FlexLayout, AnItemWithoutAShrinkFactorNeverShrinks) {
  // Both of auto basis: the later passes, which take auto items below their
  // minimum, take from the one that may shrink only.
  FLEX_ITEM items[] = {Item(100, 0, 0, 30, -1), Item(100, 0, 1, 30, -1)};
  EXPECT_EQ(HTML_CMPS::AdjustFlexColumns(0, 100, 200, 0, 0, 1, 2, 0, items, items + 2), 100);
  EXPECT_EQ(items[0].size, 100);
  EXPECT_EQ(items[1].size, 0);
  FlexPage p;
  // Its content could break to 150 px; it keeps its line of 300 px and a space.
  p.Load(u"<div class=f style='width:100px'><div id=a style='flex:none'><span style='display:inline-block;"
         u"width:150px;height:5px'></span> <span style='display:inline-block;width:150px;height:5px'></span></div>"
         u"<div id=b style='width:50px'></div></div>");
  const int a = p.Box("a").right - p.Box("a").left;
  EXPECT_GT(a, 300);
  EXPECT_LT(a, 320);
  EXPECT_EQ(p.Box("b").left, a);
}

// The shrinking runs as written, every run taken, to check the bounded version.
int ShrinkAsWritten(int limit, int total, int anonymous, int shrinkSum, int autos, int percents, FLEX_ITEM* first, FLEX_ITEM* end) {
  int64_t d = int64_t(total) - limit;
  for (int kind = 0; kind < 8; ++kind) {
    int which = kind < 4 ? kind : 2 + (kind & 1);
    int k = which == 0 ? anonymous : which == 1 ? shrinkSum : which == 2 ? autos : percents;
    if (which == 1) {
      // Shares of factor x starting size, by their running sum, until every
      // item left is at its minimum.
      if (k == 0 || d <= 0) continue;
      std::vector<int64_t> base;
      for (FLEX_ITEM* c = first; c != end; ++c) {
        base.push_back(c->size > 0 ? c->size : 0);
        if (c->shrink > 0 && c->size < c->minimumSize) d += c->minimumSize - c->size, c->size = c->minimumSize;
      }
      while (d > 0) {
        int64_t w = 0;
        for (FLEX_ITEM* c = first; c != end; ++c)
          if (c->shrink > 0 && c->size > c->minimumSize) w += c->shrink * base[size_t(c - first)];
        if (w == 0) break;
        int64_t run = 0, given = 0, cut = 0;
        for (FLEX_ITEM* c = first; c != end; ++c) {
          if (c->shrink <= 0 || c->size <= c->minimumSize) continue;
          run += c->shrink * base[size_t(c - first)];
          int64_t want = d * run / w - given;
          given += want;
          int64_t take = want < c->size - c->minimumSize ? want : c->size - c->minimumSize;
          c->size = int(c->size - take);
          cut += take;
        }
        d -= cut;
        if (cut == 0) break;
      }
      continue;
    }
    for (int runs = k; runs >= 1 && d > 0; --runs) {
      int64_t per = d / runs;
      for (FLEX_ITEM* c = first; c != end; ++c) {
        bool q = which == 0 ? (c->itemFlags & FLEX_ITEM_ANONYMOUS) != 0 : which == 1 ? c->shrink > 0
                 : which == 2 ? c->basis < 0 : (c->itemFlags & FLEX_ITEM_PERCENTUAL) != 0;
        if (!q || c->shrink == 0 || (kind >= 4 && kind < 6 && c->minimumSize >= c->preferredSize)) continue;
        int64_t want = which == 1 ? c->shrink * per : per;
        int64_t room = kind < 4 ? int64_t(c->size) - c->minimumSize : c->size;
        int64_t cut = room < want ? room : want;
        c->size = int(c->size - cut);
        d -= cut;
      }
    }
  }
  return int(limit + d);
}

TEST(FlexLayout, ShrinkingMatchesTheRunsAsWritten) {
  unsigned seed = 5;
  auto next = [&](unsigned n) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 400; ++round) {
    int n = 1 + int(next(12));
    std::vector<FLEX_ITEM> a(static_cast<size_t>(n)), b;
    int total = 0, anonymous = 0, shrinks = 0, autos = 0, percents = 0;
    for (FLEX_ITEM& c : a) {
      c = Item(int(next(200)), 0, int(next(4)), int(next(120)), next(3) ? 10 : -1, int(next(4) == 0),
               next(5) == 0 ? int(FLEX_ITEM_ANONYMOUS) : 0);
      c.preferredSize = c.size + int(next(50)) - 25;
      total += c.size;
      anonymous += (c.itemFlags & FLEX_ITEM_ANONYMOUS) != 0, shrinks += c.shrink, autos += c.basis < 0;
      percents += (c.itemFlags & FLEX_ITEM_PERCENTUAL) != 0;
    }
    b = a;
    int limit = int(next(unsigned(total + 1)));
    int got = HTML_CMPS::AdjustFlexColumns(0, limit, total, anonymous, 0, shrinks, autos, percents, a.data(),
                                           a.data() + n);
    EXPECT_EQ(got, ShrinkAsWritten(limit, total, anonymous, shrinks, autos, percents, b.data(), b.data() + n));
    for (int i = 0; i < n; ++i) EXPECT_EQ(a[size_t(i)].size, b[size_t(i)].size) << round;
  }
  // A long line with a small deficit stays cheap: 100,000 parts of one pixel,
  // the one pixel taken from the last.
  std::vector<FLEX_ITEM> line(100000, Item(10, 0, 1, 0));
  EXPECT_EQ(HTML_CMPS::AdjustFlexColumns(0, 999999, 1000000, 0, 0, 100000, 0, 0, line.data(), line.data() + line.size()),
            999999);
  EXPECT_EQ(line.back().size, 9);
  EXPECT_EQ(line.front().size, 10);
}

TEST(FlexLayout, ItemsFollowTheirOrderValues) {
  FlexPage p;
  p.Load(u"<div class=f id=f style='width:300px'><div id=a style='order:1;width:50px'></div>"
         u"<div id=b style='order:-1;width:50px'></div><div id=c style='width:50px'></div></div>");
  EXPECT_EQ(p.E("a")->format->flex_range, 65);
  EXPECT_EQ(p.E("b")->format->flex_range, 63);
  EXPECT_EQ(p.E("c")->format->flex_range, 64);
  EXPECT_EQ(p.Box("b").left, 0);
  EXPECT_EQ(p.Box("c").left, 50);
  EXPECT_EQ(p.Box("a").left, 100);
}

TEST(FlexLayout, GrowingItemsLeaveThePixelJustifyContentPlaces) {
  struct CASE {
    const char16_t* justify;
    int first;  // left of the first item
  } cases[] = {{u"normal", 0}, {u"flex-end", 1}, {u"center", 1}};
  for (const CASE& c : cases) {
    FlexPage p;
    std::u16string html = u"<div class=f style='width:310px;justify-content:";
    html += c.justify;
    html += u"'><div id=a style='width:100px;flex-grow:1'></div><div id=b style='width:100px;flex-grow:1'></div>"
            u"<div id=c style='width:100px;flex-grow:1'></div></div>";
    p.Load(html.c_str());
    AREA a = ComposerPage::BorderBox(p.P("a")), z = ComposerPage::BorderBox(p.P("c"));
    EXPECT_EQ(a.left, c.first);
    EXPECT_EQ(a.right - a.left, 103);
    EXPECT_EQ(z.right - z.left, 103);
    EXPECT_EQ(z.right, 309 + c.first);
  }
}

TEST(FlexLayout, JustifyContentPlacesTheFreeSpace) {
  struct CASE {
    const char16_t* justify;
    int a, b;  // item lefts (item borders, margins included), container 301, items 100 wide
  } cases[] = {
      {u"flex-start", 0, 100},   {u"flex-end", 0, 201},      {u"center", 0, 151},
      {u"space-between", 0, 201}, {u"space-evenly", 0, 166}, {u"space-around", 0, 175},
  };
  for (const CASE& c : cases) {
    FlexPage p;
    std::u16string html = u"<div class=f style='width:301px;justify-content:";
    html += c.justify;
    html += u"'><div id=a style='width:100px'></div><div id=b style='width:100px'></div></div>";
    p.Load(html.c_str());
    PLOT* b = p.P("b");
    // The box carries the added margin; its border box is where the item shows.
    EXPECT_EQ(ComposerPage::BorderBox(b).left, c.b) << int(c.b);
  }
}

TEST(FlexLayout, AnOverflowingLineIsPlacedByJustifyContent) {
  struct CASE {
    const char16_t* justify;
    int a;  // border-box left of the first of two 80 px items in 100 px
  } cases[] = {
      {u"flex-start", 0},   {u"space-between", 0}, {u"center", -30},
      {u"space-around", -30}, {u"space-evenly", -30}, {u"flex-end", -60},
  };
  for (const CASE& c : cases) {
    FlexPage p;
    std::u16string html = u"<div class=f id=f style='width:100px;justify-content:";
    html += c.justify;
    html += u"'><div id=a style='width:80px;flex-shrink:0'></div><div id=b style='width:80px;flex-shrink:0'></div></div>";
    p.Load(html.c_str());
    EXPECT_EQ(ComposerPage::BorderBox(p.P("a")).left, c.a) << int(c.a);
    EXPECT_EQ(ComposerPage::BorderBox(p.P("b")).left, c.a + 80) << int(c.a);
  }
  // Reversed, a packs at the right: flex-start overflows the left side.
  struct REVERSED {
    const char16_t* justify;
    int a, b;
  } reversed[] = {{u"normal", 20, -60}, {u"flex-end", 80, 0}, {u"center", 50, -30}, {u"right", 20, -60}};
  for (const REVERSED& c : reversed) {
    FlexPage p;
    std::u16string html = u"<div class=f style='flex-direction:row-reverse;width:100px;justify-content:";
    html += c.justify;
    html += u"'><div id=a style='width:80px;flex-shrink:0'></div><div id=b style='width:80px;flex-shrink:0'></div></div>";
    p.Load(html.c_str());
    EXPECT_EQ(ComposerPage::BorderBox(p.P("a")).left, c.a) << int(c.a);
    EXPECT_EQ(ComposerPage::BorderBox(p.P("b")).left, c.b) << int(c.a);
  }
  // A container as wide as its items has nothing to overflow.
  FlexPage q;
  q.Load(u"<div class=f style='float:left;min-width:0;justify-content:center'><div id=a style='width:80px'></div>"
         u"<div id=b style='width:80px'></div></div>");
  EXPECT_EQ(ComposerPage::BorderBox(q.P("a")).left, 0);
  EXPECT_EQ(ComposerPage::BorderBox(q.P("b")).left, 80);
}

TEST(FlexLayout, WrappingColumnsShareTheWidthAmongTheirLines) {
  // Each item fills its own line (60 + 60 > 100); the lines are as wide as
  // their 20 px items and stretch over the 300 px, their items with them.
  FlexPage p;
  std::u16string html = u"<div class=f style='flex-flow:column wrap;width:300px;height:100px'>";
  for (const char16_t* id : {u"a", u"b", u"c"})
    html += std::u16string(u"<div id=") + id +
            u" style='height:60px'><span style='display:inline-block;width:20px;height:5px'></span></div>";
  p.Load((html + u"</div>").c_str());
  EXPECT_EQ(p.Box("a"), AREA(0, 0, 100, 60));
  EXPECT_EQ(p.Box("b"), AREA(100, 0, 200, 60));
  EXPECT_EQ(p.Box("c"), AREA(200, 0, 300, 60));
  // A single line stays as wide as its container.
  FlexPage q;
  q.Load(u"<div class=f style='flex-flow:column wrap;width:300px'><div id=a style='height:60px'></div></div>");
  EXPECT_EQ(q.Box("a"), AREA(0, 0, 300, 60));
}

TEST(FlexLayout, CentringAnOddFreeSpacePutsTheExtraPixelFirst) {
  FlexPage p;
  p.Load(u"<div class=f style='width:301px;justify-content:center'><div id=a style='width:100px'></div>"
         u"<div id=b style='width:100px'></div></div>");
  EXPECT_EQ(ComposerPage::BorderBox(p.P("a")).left, 51);
  EXPECT_EQ(ComposerPage::BorderBox(p.P("b")).right, 251);
}

TEST(FlexLayout, AnAutoMarginTakesAllTheFreeSpace) {
  struct CASE {
    int width;  // of the container; items 100 + 100
    int b;      // b's border-box left
  } cases[] = {{300, 200}, {202, 102}, {201, 100}};  // free space 1 goes to justify-content instead
  for (const CASE& c : cases) {
    FlexPage p;
    std::u16string html = u"<div class=f style='justify-content:flex-start;width:" + U16(c.width) +
                          u"px'><div id=a style='width:100px'></div><div id=b style='width:100px;margin-left:auto'>"
                          u"</div></div>";
    p.Load(html.c_str());
    EXPECT_EQ(ComposerPage::BorderBox(p.P("b")).left, c.b) << c.width;
  }
}

TEST(FlexLayout, WrappingKeepsItemsWithinTheSlack) {
  struct CASE {
    int second;  // width of the second item in a 512 px container after a 300 px one
    bool wraps;
  } cases[] = {{212, false}, {215, false}, {216, true}};  // the limit is 512 + 512/512 + 2
  for (const CASE& c : cases) {
    FlexPage p;
    std::u16string html = u"<div class=f style='flex-wrap:wrap;width:512px'><div id=a style='width:300px;flex-shrink:0'>"
                          u"</div><div id=b style='flex-shrink:0;width:" +
                          U16(c.second) + u"px'></div></div>";
    p.Load(html.c_str());
    AREA b = p.Box("b");
    EXPECT_EQ(b.top, c.wraps ? 10 : 0) << c.second;
    EXPECT_EQ(b.left, c.wraps ? 0 : 300) << c.second;
  }
}

TEST(FlexLayout, ItemsAlignAcrossTheLine) {
  struct CASE {
    const char16_t* align;
    int top, height;  // of the short item in a line 40 high
  } cases[] = {{u"flex-start", 0, 10}, {u"flex-end", 30, 10}, {u"center", 15, 10}, {u"stretch", 0, 40}};
  for (const CASE& c : cases) {
    FlexPage p;
    std::u16string html = u"<div class=f style='align-items:";
    html += c.align;
    html += u"'><div id=a style='width:10px;height:40px'></div><div id=b style='width:10px;height:auto'>"
            u"<div style='height:10px'></div></div></div>";
    p.Load(html.c_str());
    AREA b = p.Box("b");
    EXPECT_EQ(b.top, c.top) << int(c.top);
    EXPECT_EQ(b.bottom - b.top, c.height) << int(c.top);
  }
}

TEST(FlexLayout, AlignContentPlacesTheLinesOfAWrappingContainer) {
  struct CASE {
    const char16_t* style;  // of a 100 px high container with two lines of items 60 wide, 10 high
    int first, second;      // tops of the first item of each line
    int secondHeight;       // height of the item of the second line (its line stretched or not)
  } cases[] = {
      {u"flex-wrap:wrap;align-content:flex-end", 80, 90, 10},
      {u"flex-wrap:wrap;align-content:center", 40, 50, 10},
      {u"flex-wrap:wrap;align-content:flex-start", 0, 10, 10},
      {u"flex-wrap:wrap;align-content:space-between", 0, 90, 10},
      {u"flex-wrap:wrap;align-content:space-around", 20, 70, 10},
      {u"flex-wrap:wrap", 0, 50, 50},  // normal: the lines share the space left, 40 each
      {u"flex-wrap:wrap;align-content:stretch", 0, 50, 50},
      {u"flex-wrap:wrap;align-items:flex-end", 40, 90, 10},
      {u"align-content:flex-end", 0, 0, 100},  // one line: the line is the container's height
  };
  for (const CASE& c : cases) {
    FlexPage p;
    std::u16string html = u"<div class=f style='width:100px;height:100px;";
    html += c.style;
    html += u"'><div id=a style='width:60px;flex-shrink:0'></div><div id=b style='width:60px;flex-shrink:0;"
            u"height:auto'><div style='height:10px'></div></div></div>";
    p.Load(html.c_str());
    AREA a = p.Box("a"), b = p.Box("b");
    EXPECT_EQ(a.top, c.first) << int(&c - cases);
    EXPECT_EQ(b.top, c.second) << int(&c - cases);
    EXPECT_EQ(b.bottom - b.top, c.secondHeight) << int(&c - cases);
  }
}

TEST(FlexLayout, TheLastItemKeepsItsEndMargin) {
  // A column as high as its items with their bottom margins; a growing row
  // shares only what the items with their right margins leave.
  FlexPage p;
  p.Load(u"<div class=f id=c style='flex-direction:column;width:100px'><div style='height:30px;margin-bottom:10px'>"
         u"</div><div style='height:30px;margin-bottom:10px'></div></div>"
         u"<div class=f style='width:300px'><div id=a style='width:100px;margin-right:10px;flex-grow:1'></div>"
         u"<div id=b style='width:100px;margin-right:10px;flex-grow:1'></div></div>");
  AREA c = p.Box("c");
  EXPECT_EQ(c.bottom - c.top, 80);
  EXPECT_EQ(ComposerPage::BorderBox(p.P("a")).right, 140);
  EXPECT_EQ(ComposerPage::BorderBox(p.P("b")).right, 290);
}

TEST(FlexLayout, ColumnsStackTheirItems) {
  FlexPage p;
  p.Load(u"<div class=f id=f style='flex-direction:column;width:200px'><div id=a style='height:30px'></div>"
         u"<div id=b style='height:20px'></div></div><div id=n style='height:5px'></div>");
  EXPECT_EQ(p.Box("a"), AREA(0, 0, 200, 30));
  EXPECT_EQ(p.Box("b"), AREA(0, 30, 200, 50));
  EXPECT_EQ(p.Box("n").top, 50);
}

TEST(FlexLayout, ShrinkToFitContainersTakeTheirItemsWidths) {
  struct CASE {
    const char16_t* direction;
    int width;  // of the floated container holding items of 40 and 70 px
  } cases[] = {{u"row", 110}, {u"column", 70}};
  for (const CASE& c : cases) {
    FlexPage p;
    std::u16string html = u"<div class=f id=f style='float:left;flex-direction:";
    html += c.direction;
    html += u"'><div style='width:40px'></div><div style='width:70px'></div></div>";
    p.Load(html.c_str());
    AREA f = p.Box("f");
    EXPECT_EQ(f.right - f.left, c.width) << c.width;
  }
}

TEST(FlexLayout, ATooNarrowFloatedContainerTakesItsMinimumWidth) {
  // Items of 40 and 70 px with 5 px side margins in a 50 px room: the float
  // takes its minimum, settled from the items' own widths without measuring
  // them again (the same as a walk of the minimum pass gives): the widest
  // item (wrapping) or the whole row, every margin included; a column is
  // as wide as its widest item.
  struct CASE {
    const char16_t* style;
    int width;
  } cases[] = {
      {u"flex-wrap:wrap", 80},
      {u"flex-wrap:nowrap", 130},
      {u"flex-direction:column", 80},
  };
  for (const CASE& c : cases) {
    FlexPage p;
    std::u16string html = u"<div style='width:50px'><div class=f id=f style='float:left;";
    html += c.style;
    html += u"'><div style='width:40px'></div><div style='width:70px'></div></div></div>";
    p.Load(html.c_str(), u" .f>div{margin:0 5px}");
    AREA f = p.Box("f");
    EXPECT_EQ(f.right - f.left, c.width) << c.width;
  }
}

TEST(FlexLayout, LooseTextBecomesOneAnonymousItemAndBlankTextNone) {
  FlexPage p;
  p.Load(u"<div class=f id=f style='width:400px'>  <div id=a style='width:50px'></div>  </div>"
         u"<div class=f id=g style='width:400px'><div style='width:50px'></div>loose text<div style='width:50px'></div></div>"
         u"<div class=f id=h style='width:400px'>   </div>");
  ELMT_LYOT* f = HTML_CMPS::Peek(p.E("f"));
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->items);
  EXPECT_EQ(f->items->flex.count, 1);
  ELMT_LYOT* g = HTML_CMPS::Peek(p.E("g"));
  ASSERT_TRUE(g && g->items);
  ASSERT_EQ(g->items->flex.count, 3);
  HTML_ELMT* anonymous = g->items->flex[1].element;
  EXPECT_EQ(anonymous->tag, unsigned(FLEX_ANONYMOUS_TAG));
  EXPECT_TRUE(g->items->flex[1].itemFlags & FLEX_ITEM_ANONYMOUS);
  ASSERT_TRUE(anonymous->branch && anonymous->branch->IsRecord());
  EXPECT_EQ(ComposerPage::RunText(p.Runs(anonymous).at(0)), u"loose text");
  // Only blank text: no items, no width along the main axis.
  ELMT_LYOT* h = HTML_CMPS::Peek(p.E("h"));
  EXPECT_TRUE(!h->items || h->items->flex.count == 0);
  EXPECT_EQ(p.E("h")->branch, nullptr);
}

TEST(FlexLayout, ItemsThatAreContainersLayOutTheirOwnChildren) {
  // A flex item that is a flex container shares the main size its line gave it.
  FlexPage p;
  p.Load(u"<div class=f style='width:300px'><div id=n style='display:flex;flex-grow:1'>"
         u"<div id=a style='width:50px;height:10px'></div><div id=b style='width:10px;height:10px;flex-grow:1'></div>"
         u"</div><div id=z style='width:100px'></div></div>");
  EXPECT_EQ(p.Box("n"), AREA(0, 0, 200, 10));
  EXPECT_EQ(p.Box("a"), AREA(0, 0, 50, 10));
  EXPECT_EQ(p.Box("b"), AREA(50, 0, 200, 10));
  EXPECT_EQ(p.Box("z").left, 200);

  // A grid item of a column container places its own items in its tracks.
  FlexPage g;
  g.Load(u"<div class=f style='flex-direction:column;width:300px'><div id=g style='display:grid;height:auto;"
         u"grid-template-columns:100px 1fr'><div id=c style='height:10px'></div><div id=d style='height:20px'>"
         u"</div></div><div id=after></div></div>");
  EXPECT_EQ(g.Box("c"), AREA(0, 0, 100, 10));
  EXPECT_EQ(g.Box("d"), AREA(100, 0, 300, 20));
  EXPECT_EQ(g.Box("g"), AREA(0, 0, 300, 20));
  EXPECT_EQ(g.Box("after").top, 20);

  // A table item sizes its columns from its cells.
  FlexPage t;
  t.Load(u"<div class=f style='width:300px'><table id=t><tr><td id=c1><div style='width:40px;height:10px'></div></td>"
         u"<td id=c2><div style='width:60px;height:10px'></div></td></tr></table></div>",
         u"table{display:table;border-spacing:0} tbody{display:table-row-group} tr{display:table-row}"
         u"td{display:table-cell;padding:0}");
  EXPECT_EQ(t.Box("c1"), AREA(0, 0, 40, 10));
  EXPECT_EQ(t.Box("c2"), AREA(40, 0, 100, 10));
  EXPECT_EQ(t.Box("t").right, 100);
}

TEST(FlexLayout, ContainersLaidOutAgainGiveTheSamePlots) {
  const char16_t* cases[] = {
      // nested flex, grid and table items
      u"<div class=f style='width:300px'><div style='display:flex;flex-grow:1'><div style='width:50px'></div>"
      u"<div style='width:10px;flex-grow:1'>text</div></div><div style='width:100px'>more text</div></div>",
      u"<div class=f style='flex-wrap:wrap;width:120px'><div style='display:grid;grid-template-columns:1fr 1fr'>"
      u"<div>one</div><div>two words</div></div><div style='display:table'><div style='display:table-cell'>cell"
      u"</div></div></div>",
      // absolutely placed flex and table containers
      u"<div style='position:relative'><div class=f style='position:absolute'><div>a b</div><div>c d e</div></div>"
      u"<div style='display:table;position:absolute;top:40px'><div style='display:table-cell'>x y</div></div></div>",
  };
  for (const char16_t* html : cases) {
    FlexPage p;
    p.Load(html);
    auto first = p.Snapshot();
    for (int again = 0; again < 2; ++again) {
      p.LayOutAgain();
      EXPECT_EQ(p.Snapshot(), first) << again;
    }
  }
}

TEST(FlexLayout, AStretchedItemHoldingAPercentHeightKeepsItsHeightLaidOutAgain) {
  // The stretch lays the short item out again at the line's height, against
  // which its child's percentage resolves; the next pass measures the item
  // anew, with the percentage of a height its content sets.
  const char16_t* cases[] = {
      u"<div id=c style='display:flex'><div id=s>a<div style='height:50%'></div>b</div>"
      u"<div style='height:60px'></div></div>",
      u"<div id=c style=\"display:flex\"><d id=s>><div style=\"height:50%\"></>t</<a>l<div>F<div>F",
  };
  for (const char16_t* html : cases) {
    FlexPage p;
    p.Load(html);
    AREA line = p.Box("c"), box = p.Box("s");
    EXPECT_EQ(box.bottom - box.top, line.bottom - line.top) << Utf8(html);
    auto first = p.Snapshot();
    for (int again = 0; again < 2; ++again) {
      p.LayOutAgain();
      EXPECT_EQ(p.Snapshot(), first) << Utf8(html) << " pass " << again;
    }
  }
}

TEST(FlexLayout, LooseTextPastTheRunLimitIsKeptInAnotherItem) {
  FlexPage p;
  p.Load(u"<div class=f id=f style='display:none'></div>");
  HTML_TREE& tree = p.doc.page.tree;
  HTML_ELMT* f = p.E("f");
  // Three loose texts (and an empty one) that together pass the limit of
  // one run: the first two join, the third starts an item of its own.
  const long third = RUN_BUFFER_LIMIT / 3;
  long sizes[] = {third, 0, third, third + 10};
  long total = 0;
  for (size_t i = 0; i < sizeof sizes / sizeof *sizes; ++i) {
    HTML_TEXT* t = tree.InsertRecord(f, HTML_ATTACH_LAST);
    ASSERT_TRUE(t);
    std::u16string s(size_t(sizes[i]), char16_t(u'a' + i));
    t->text.Load(s.data(), long(s.size()));
    total += sizes[i];
  }
  p.cmps.NormalizeFlex(f);
  std::vector<long> items;
  long kept = 0;
  for (HTML_NODE* n = f->branch; n; n = n->peer) {
    HTML_ELMT* w = n->AsElement();
    ASSERT_TRUE(w && w->tag == unsigned(FLEX_ANONYMOUS_TAG));
    ASSERT_TRUE(w->branch && w->branch->IsRecord() && !w->branch->peer);
    const TEXT<char16_t>& t = static_cast<HTML_TEXT*>(w->branch)->text;
    items.push_back(t.count);
    kept += t.count;
    EXPECT_EQ(t.data[t.count - 1], n->peer ? u'c' : u'd');
  }
  EXPECT_EQ(items, (std::vector<long>{2 * third, third + 10}));
  EXPECT_EQ(kept, total);
}

TEST(FlexLayout, AWrappingContainerBreaksLinesAtItsOwnWidth) {
  // Items of text whose preferred widths do not fit side by side in the
  // container wrap there, also when the page offers more room.
  struct CASE {
    const char16_t* container;
    int lines;
  } cases[] = {{u"width:400px", 2}, {u"width:auto;max-width:400px", 2}, {u"width:auto", 1}};
  for (const CASE& c : cases) {
    FlexPage p;
    std::u16string html = u"<div class=f id=f style='flex-wrap:wrap;";
    html += c.container;
    html += u"'><div id=a style='height:auto'>alpha beta gamma</div><div id=b style='height:auto'>alpha beta gamma"
            u"</div><div id=c style='height:auto'>alpha beta gamma</div></div>";
    p.Load(html.c_str());
    int w = ComposerPage::Width(p.E("a"), u"alpha beta gamma");
    ASSERT_GT(w, 134);  // two fit in 400 px, three do not
    ASSERT_LE(w, 200);
    AREA a = p.Box("a"), b = p.Box("b"), z = p.Box("c");
    EXPECT_EQ(a.right - a.left, w) << c.lines;
    EXPECT_EQ(b.right - b.left, w) << c.lines;
    EXPECT_EQ(z.top, c.lines == 2 ? a.bottom : a.top) << c.lines;
    EXPECT_EQ(z.left, c.lines == 2 ? 0 : 2 * w) << c.lines;
  }
}

TEST(FlexLayout, ABoxNeverKeepsTheTextOfTheRunItsRecordHeld) {
  // Plot records move between runs and boxes from pass to pass: a later
  // pass gives a box the record of a run of the pass before, inserted anew
  // or copied over from the shown set (a pass resumed below the horizon).
  const char16_t* cases[] = {
      u"<div style=display:flex>b<>d<>%<table/><<>h i",
      u":<div style='display:flex;height:10000px'>e</<d>",
  };
  for (const char16_t* html : cases) {
    ComposerPage p;
    p.styleFirst = false;
    p.layerArea = AREA(0, 0, 400, 600);
    p.Load(html,
           u"table{display:table} tbody{display:table-row-group} tr{display:table-row} td{display:table-cell}");
    while (p.cmps.resumeElement) ASSERT_EQ(p.cmps.Rebuild(nullptr, CMPS_RESUME), 1);
    auto first = p.Snapshot();
    for (int pass = 0; pass < 3; ++pass) {
      int boxes = 0;
      for (LIST<PLOT>::NODE* x = p.cmps.plots[p.cmps.shownSet].first; x; x = x->next)
        if (x->item.IsValid() && (x->item.kindBits & PLOT_KIND_MASK) == PLOT_KIND_BOX) {
          ++boxes;
          EXPECT_EQ(ComposerPage::RunText(&x->item), u"") << pass;
        }
      EXPECT_GT(boxes, 3);
      EXPECT_EQ(p.Snapshot(), first) << pass;
      p.LayOutAgain();
      while (p.cmps.resumeElement) ASSERT_EQ(p.cmps.Rebuild(nullptr, CMPS_RESUME), 1);
    }
  }
}

TEST(FlexLayout, AnAnonymousItemInheritsFromItsContainerOnEveryPass) {
  // The item made around loose text during a pass takes its container's
  // line height at once; a grid laying its percentage-high item out again
  // restyles what the pass made, which must change nothing.
  struct CASE {
    const char16_t* html;
    int lineHeight;
  } cases[] = {
      {u"<div id=f style='display:flex;line-height:30px'>loose text</div>", 30},
      {u"<div style='display:grid'><div style='height:0%'><div id=f style='display:flex;line-height:30px'>x</div>"
       u"</div></div>",
       30},
      {u"<div style=display:grid><v style=\"height:0%\"><v id=f style=display:flex>x", 20},
  };
  for (const CASE& c : cases)
    for (bool styleFirst : {true, false}) {
      ComposerPage p;
      p.styleFirst = styleFirst;
      p.Load(c.html);
      HTML_NODE* item = p.E("f")->branch;
      ASSERT_TRUE(item && item->IsElement() && item->AsElement()->tag == unsigned(FLEX_ANONYMOUS_TAG));
      AREA box = ComposerPage::DocumentBox(p.P("f"));
      EXPECT_EQ(box.bottom - box.top, c.lineHeight) << Utf8(c.html) << " styled first " << styleFirst;
      auto first = p.Snapshot();
      for (int again = 0; again < 2; ++again) {
        p.LayOutAgain();
        EXPECT_EQ(p.Snapshot(), first) << Utf8(c.html) << " styled first " << styleFirst << " pass " << again;
      }
    }
}

TEST(FlexLayout, AnAnonymousItemTakesNoRuleOfItsOwn) {
  // Rules that match any element pass the item made around loose text by:
  // it only inherits from its container, on the first pass and the later
  // ones; the container's element children take them.
  const char16_t* sheets[] = {u".c > * { border: 5px solid; padding: 3px }", u"* { border: 5px solid; padding: 3px }",
                              u"div.c * { border: 5px solid; padding: 3px }"};
  const char16_t* displays[] = {u"flex", u"grid"};
  for (const char16_t* sheet : sheets)
    for (const char16_t* display : displays)
      for (bool styleFirst : {true, false}) {
        std::string label = Utf8(sheet) + " " + Utf8(display) + (styleFirst ? " styled first" : " styled in the pass");
        ComposerPage p;
        p.styleFirst = styleFirst;
        std::u16string css = u"body{margin:0} .c{display:";
        css += display;
        css += u"; color: rgb(1, 2, 3)} ";
        css += sheet;
        p.Load(u"<div class=c id=c><div id=a>item</div>loose text<div id=b>item</div></div>", css.c_str());
        HTML_ELMT* a = p.E("a");
        ASSERT_TRUE(a && a->peer && a->peer->IsElement()) << label;
        HTML_ELMT* item = a->peer->AsElement();
        ASSERT_EQ(item->tag, unsigned(FLEX_ANONYMOUS_TAG)) << label;
        for (int pass = 0; pass < 2; ++pass) {
          for (int side = 0; side < 4; ++side) {
            EXPECT_EQ(a->format->border_width[side], 5) << label;
            EXPECT_EQ(p.E("b")->format->padding[side], 3) << label;
            EXPECT_EQ(item->format->border_width[side], 0) << label << " pass " << pass;
            EXPECT_EQ(item->format->padding[side], 0) << label << " pass " << pass;
          }
          EXPECT_EQ(item->format->color, p.E("c")->format->color) << label;
          // Nothing between the item's edge and its text.
          PLOT* box = p.cmps.ShownPlot(item);
          std::vector<PLOT*> runs = p.Runs(item);
          ASSERT_TRUE(box && !runs.empty()) << label;
          EXPECT_EQ(ComposerPage::DocumentBox(runs[0]).left, ComposerPage::BorderBox(box).left) << label;
          EXPECT_EQ(ComposerPage::DocumentBox(runs[0]).top, ComposerPage::BorderBox(box).top) << label;
          p.LayOutAgain();
        }
      }
}

}  // namespace

TEST(FlexLayout, AChildMeasuredByTheMinimumPassLeavesNoTraceOfTheItemsBeforeIt) {
  // The same items in the same order (by `order`), written with the item of
  // auto width last or first: the walk that would settle the minimum pass
  // meets it after the sized items or before them, and both run the pass.
  struct CASE {
    const char16_t* style;
    int least;  // the auto item's outer width at least (a row that does not wrap shrinks it)
  } cases[] = {{u"flex-wrap:wrap", 40}, {u"flex-wrap:nowrap", 0}, {u"flex-direction:column", 40}};
  const char16_t* sized = u"<div id=a style='width:40px;order:1'></div><div id=b style='width:70px;order:2'></div>";
  const char16_t* text = u"<div id=t style='order:3'><div style='width:30px'></div></div>";
  for (const CASE& c : cases) {
    AREA boxes[2][4];
    for (int first = 0; first < 2; ++first) {
      FlexPage p;
      std::u16string html = u"<div style='width:50px'><div class=f id=f style='float:left;";
      html += c.style;
      html += u"'>";
      html += first ? std::u16string(text) + sized : std::u16string(sized) + text;
      html += u"</div></div>";
      p.Load(html.c_str(), u" .f>div{margin:0 5px}");
      const char* ids[] = {"f", "a", "b", "t"};
      for (int i = 0; i < 4; ++i) boxes[first][i] = p.Box(ids[i]);
    }
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(boxes[0][i].left, boxes[1][i].left) << i;
      EXPECT_EQ(boxes[0][i].right, boxes[1][i].right) << i;
      EXPECT_EQ(boxes[0][i].top, boxes[1][i].top) << i;
      EXPECT_EQ(boxes[0][i].bottom, boxes[1][i].bottom) << i;
    }
    // The item of auto width holds its content: the pass measured it.
    EXPECT_GE(boxes[0][3].right - boxes[0][3].left, c.least) << c.least;
  }
}

TEST(FlexLayout, ChildrenThatNeverCloseLeaveTheMeasuredWidthsAlone) {
  // Items of 40 and 70 px with 5 px side margins in a 50 px room, with
  // children that a measuring pass does not close between them (a hidden
  // one, a comment) or an item ordered first: the floated container takes
  // the same minimum (the widest item or the whole row, every margin
  // included), and laid out again, the same plots.
  struct CASE {
    const char16_t* between;
    int wrapped, row;  // the container's width wrapping and not
  } cases[] = {
      {u"", 80, 130},
      {u"<div style='display:none'></div>", 80, 130},
      {u"<!-- a comment -->", 80, 130},
      {u"<div style='width:20px;order:-1'></div>", 80, 160},
      {u"<div style='display:none'></div><div style='width:20px;order:-1'></div><!-- x -->", 80, 160},
  };
  for (const CASE& c : cases)
    for (int wrap = 0; wrap < 2; ++wrap) {
      FlexPage p;
      std::u16string html = u"<div style='width:50px'><div class=f id=f style='float:left;flex-wrap:";
      html += wrap ? u"wrap" : u"nowrap";
      html += u"'><div id=a style='width:40px'></div>";
      html += c.between;
      html += u"<div id=b style='width:70px'></div></div></div>";
      p.Load(html.c_str(), u" .f>div{margin:0 5px}");
      AREA f = p.Box("f");
      EXPECT_EQ(f.right - f.left, wrap ? c.wrapped : c.row) << wrap << " " << c.row;
      auto first = p.Snapshot();
      p.LayOutAgain();
      EXPECT_EQ(p.Snapshot(), first) << wrap << " " << c.row;
    }
}

TEST(FlexLayout, ContentPassesOverAContainerOrAnItemKeepItsLines) {
  // Five items of 40 px in 100 px wrap two to a line; laying the container
  // or the item starting the second line out in place (the conclusion then
  // runs without the container opening again) keeps every box, and so does
  // a full pass after it.
  const char* targets[] = {"f", "c"};
  for (const char* target : targets) {
    FlexPage p;
    p.Load(u"<div class=f id=f style='flex-wrap:wrap;width:100px;align-items:center'><div id=a style='width:40px'></div>"
           u"<div style='width:40px;height:30px'></div><div id=c style='width:40px'></div><div style='width:40px'></div>"
           u"<div id=e style='width:40px'></div></div>");
    auto first = p.Snapshot();
    EXPECT_EQ(p.Box("c").left, 0);
    EXPECT_EQ(p.Box("c").top, 30);
    EXPECT_EQ(p.Box("a").top, 10);  // centred in the 30 px line
    EXPECT_EQ(p.Box("e").top, 40);
    ASSERT_EQ(p.cmps.Rebuild(p.E(target), CMPS_CONTENT), 1);
    EXPECT_EQ(p.Snapshot(), first) << target;
    p.LayOutAgain();
    EXPECT_EQ(p.Snapshot(), first) << target;
  }
}

namespace {

// From its second pass on, a row whose children are all items of widths of
// their own is measured in the walk that opens it, each item once; every
// other container keeps its measuring walks. Either way the plots and the
// container's measured widths are what the measuring walks gave.
TEST(FlexLayout, ARowOfItemsOfTheirOwnWidthsIsMeasuredWhereItIsOpened) {
  struct CASE {
    const char16_t* html;
    long walks;  // measuring walks over the container's children in a later pass
  } cases[] = {
      {u"<div class=f id=f style='flex-wrap:wrap;width:120px'><div style='width:50px;margin:2px'>a</div>"
       u"<div style='width:50px;margin:2px'>b c</div><div style='width:50px;margin:2px'>d</div></div>",
       0},
      {u"<div class=f id=f><div style='width:50px;padding:0 3px'>a</div><!-- note --><div style='width:40px'>b</div>"
       u"<div style='width:30px;visibility:hidden'>c</div></div>",
       0},
      // an item of the width of its content
      {u"<div class=f id=f><div style='width:50px'>a</div><div>b c</div></div>", 2},
      // a width of the container, an edge of a percentage, an automatic margin
      {u"<div class=f id=f><div style='width:50%'>a</div><div style='width:50px'>b</div></div>", 2},
      {u"<div class=f id=f><div style='width:50px;margin-left:10%'>a</div></div>", 1},
      {u"<div class=f id=f><div style='width:50px;margin-left:auto'>a</div></div>", 1},
      // a container whose width its items set, or one in another container's line
      {u"<div class=f id=f style='float:left'><div style='width:50px'>a</div><div style='width:60px'>b</div></div>", 1},
      {u"<div class=f id=f style='width:10%'><div style='width:50px'>a</div></div>", 1},
      // columns, and items out of document order
      {u"<div class=f id=f style='flex-direction:column'><div style='width:50px'>a</div></div>", 1},
      {u"<div class=f id=f><div style='width:50px'>a</div><div style='width:50px;order:-1'>b</div></div>", 1},
  };
  for (const CASE& c : cases) {
    // The same page measured by the walks every time, for reference.
    FlexPage p, walked;
    walked.cmps.foldFlexMeasures = false;
    p.Load(c.html);
    walked.Load(c.html);
    const ELMT_LYOT* f = HTML_CMPS::Peek(p.E("f"));
    const ELMT_LYOT* w = HTML_CMPS::Peek(walked.E("f"));
    ASSERT_TRUE(f && w);
    for (int again = 0; again < 2; ++again) {
      const std::string at = std::to_string(&c - cases) + "/" + std::to_string(again);
      long before = p.cmps.flexMeasureWalks;
      const long normalizing = p.cmps.flexNormalizeWalks;
      for (FlexPage* q : {&p, &walked}) {
        q->cmps.outdated |= unsigned(CMPS_OUT_FULL) | CHANGE_PENDING_BELOW;
        ASSERT_EQ(q->cmps.Rebuild(nullptr, 0), 1);
      }
      EXPECT_EQ(p.cmps.flexMeasureWalks - before, c.walks) << at;
      // With no link changed in any tree since its last pass (the other
      // page's load changed some), loose text is not looked for again.
      if (again) {
        EXPECT_EQ(p.cmps.flexNormalizeWalks, normalizing) << at;
      }
      EXPECT_EQ(p.Snapshot(), walked.Snapshot()) << at;
      EXPECT_EQ(f->preferredWidth, w->preferredWidth) << at;
      EXPECT_EQ(f->minimumWidth, w->minimumWidth) << at;
    }
  }
}

// By hand: 54 px an item with its margins, 162 px the three on one line,
// the widest 54 when the row wraps.
TEST(FlexLayout, AFoldedRowKeepsTheWidthsItsItemsGive) {
  FlexPage p;
  p.Load(u"<div class=f id=f style='flex-wrap:wrap'><div id=a style='width:50px;margin:2px'>a</div>"
         u"<div style='width:50px;margin:2px'>b</div><div id=c style='width:50px;margin:2px'>c</div></div>");
  long before = p.cmps.flexMeasureWalks;
  p.cmps.outdated |= unsigned(CMPS_OUT_FULL) | CHANGE_PENDING_BELOW;
  ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
  EXPECT_EQ(p.cmps.flexMeasureWalks, before);
  const ELMT_LYOT* f = HTML_CMPS::Peek(p.E("f"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->preferredWidth, 162);
  EXPECT_EQ(f->minimumWidth, 54);
  EXPECT_EQ(p.Box("a"), AREA(0, 0, 54, 14));
  EXPECT_EQ(p.Box("c"), AREA(108, 0, 162, 14));
}

// A child that stopped being an item of its own width after a folded pass
// (loose text now wrapped in an anonymous item) sends the container through
// its measuring walks from its opening: the pass lays it out as a fresh page
// with the same tree does.
TEST(FlexLayout, AFoldedRowWithANewChildIsMeasuredAfterAll) {
  const char16_t* html = u"<div class=f id=f style='flex-wrap:wrap;width:150px'><div style='width:50px'>a</div>"
                         u"<div style='width:60px'>b</div></div>";
  FlexPage p;
  p.Load(html);
  p.cmps.outdated |= unsigned(CMPS_OUT_FULL) | CHANGE_PENDING_BELOW;
  ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
  HTML_TEXT* t = p.doc.page.tree.InsertRecord(p.E("f"), HTML_ATTACH_LAST);
  ASSERT_TRUE(t);
  t->text.Append(u"loose words here");
  long before = p.cmps.flexMeasureWalks;
  const long normalizing = p.cmps.flexNormalizeWalks;
  p.cmps.outdated |= unsigned(CMPS_OUT_FULL) | CHANGE_PENDING_BELOW;
  ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
  EXPECT_EQ(p.cmps.flexMeasureWalks - before, 2);
  EXPECT_GT(p.cmps.flexNormalizeWalks, normalizing);
  FlexPage fresh;
  fresh.Load(u"<div class=f id=f style='flex-wrap:wrap;width:150px'><div style='width:50px'>a</div>"
             u"<div style='width:60px'>b</div>loose words here</div>");
  EXPECT_EQ(p.Snapshot(), fresh.Snapshot());
  EXPECT_EQ(HTML_CMPS::Peek(p.E("f"))->preferredWidth, HTML_CMPS::Peek(fresh.E("f"))->preferredWidth);
  EXPECT_EQ(HTML_CMPS::Peek(p.E("f"))->minimumWidth, HTML_CMPS::Peek(fresh.E("f"))->minimumWidth);
  // And the pass after folds no more.
  before = p.cmps.flexMeasureWalks;
  p.cmps.outdated |= unsigned(CMPS_OUT_FULL) | CHANGE_PENDING_BELOW;
  ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
  EXPECT_EQ(p.cmps.flexMeasureWalks - before, 2);
  EXPECT_EQ(p.Snapshot(), fresh.Snapshot());
}

// A percentage item measured again sizes against no room, as on the first
// pass, not against the width the container took last: the plots and the
// measured widths stay those of the first layout and of a fresh page.
TEST(FlexLayout, APercentItemMeasuresTheSameOnEveryPass) {
  const char16_t* cases[] = {
      u"<div class=f id=f style='float:left'><div style='width:20%'>aa bb</div><div>c d e</div></div>",
      u"<div class=f id=f style='float:left;flex-wrap:wrap'><div style='width:50%;margin:2px'>a</div>"
      u"<div style='width:60px'>b</div></div>",
      u"<div class=f id=f style='width:300px'><div style='width:20%'>aa bb</div><div>c d e</div></div>",
      u"<div class=f id=f style='flex-direction:column;float:left'><div style='width:30%'>aa bb</div>"
      u"<div>c</div></div>",
  };
  for (bool folded : {false, true})
    for (const char16_t* html : cases) {
      const std::string at = Utf8(html) + (folded ? " folded" : " walked");
      FlexPage p, fresh;
      p.cmps.foldFlexMeasures = fresh.cmps.foldFlexMeasures = folded;
      p.Load(html);
      fresh.Load(html);
      p.ExpectSameMeasuredAgain(p.Snapshot(), fresh, at, [&] {
        EXPECT_EQ(HTML_CMPS::Peek(p.E("f"))->preferredWidth, HTML_CMPS::Peek(fresh.E("f"))->preferredWidth) << at;
        EXPECT_EQ(HTML_CMPS::Peek(p.E("f"))->minimumWidth, HTML_CMPS::Peek(fresh.E("f"))->minimumWidth) << at;
      });
    }
}

// A wrapping row concludes each line as the item after it closes, while the
// line's boxes are at hand; the close concludes the last line. Pages laid
// out both ways give the same plots on every pass, and the count tells which
// rows concluded lines early.
TEST(FlexLayout, AWrappingRowConcludesEachLineAsTheNextItemCloses) {
  struct CASE {
    const char16_t* html;
    long live;  // lines concluded before the close, in one pass
  } cases[] = {
      // two lines of two and one
      {u"<div class=f id=f style='flex-wrap:wrap;width:120px'><div id=a style='width:50px;margin:2px'>a</div>"
       u"<div style='width:50px;margin:2px'>b</div><div id=c style='width:50px;margin:2px'>c</div></div>",
       1},
      // stretched items of different heights on early lines, laid out again at the close
      {u"<div class=f id=f style='flex-wrap:wrap;width:120px'><div id=a style='width:50px;height:auto'>a</div>"
       u"<div id=b style='width:50px;height:auto'>b<br>c<br>d</div><div style='width:50px;height:auto'>e</div>"
       u"<div style='width:50px;height:auto'>f<br>g</div><div style='width:50px;height:auto'>h</div></div>",
       2},
      // sharing free space, the other alignments, reversed rows, automatic margins
      {u"<div class=f id=f style='flex-wrap:wrap;width:125px;justify-content:center;align-items:center'>"
       u"<div style='width:50px;height:auto'>a<br>b</div><div style='width:50px'>c</div><div style='width:40px'>d</div>"
       u"<div style='width:90px'>e</div></div>",
       2},
      {u"<div class=f id=f style='flex-wrap:wrap;width:125px;justify-content:space-between;align-items:baseline'>"
       u"<div style='width:30px;height:auto;padding-top:3px'>a</div><div style='width:30px'>b</div>"
       u"<div style='width:70px'>c</div><div style='width:30px;height:auto'>d<br>e</div></div>",
       1},
      {u"<div class=f id=f style='flex-wrap:wrap;width:125px;flex-direction:row-reverse;justify-content:space-evenly'>"
       u"<div style='width:40px'>a</div><div style='width:40px;margin-left:auto'>b</div><div style='width:70px'>c</div>"
       u"<div style='width:70px;align-self:flex-end'>d</div></div>",
       2},
      // free cross space shared between the lines at the close
      {u"<div class=f id=f style='flex-wrap:wrap;width:100px;height:100px;align-content:space-around'>"
       u"<div style='width:60px'>a</div><div style='width:60px'>b</div><div style='width:60px'>c</div></div>",
       2},
      // a nested wrapping row in an item
      {u"<div class=f id=f style='flex-wrap:wrap;width:120px'><div class=f style='flex-wrap:wrap;width:60px;height:auto'>"
       u"<div style='width:40px'>a</div><div style='width:40px'>b</div></div><div style='width:70px'>c</div></div>",
       2},
      // items out of document order: the close concludes them all
      {u"<div class=f id=f style='flex-wrap:wrap;width:120px'><div style='width:50px'>a</div>"
       u"<div style='width:50px;order:-1'>b</div><div style='width:50px'>c</div></div>",
       0},
      // a row whose width its items set, a row that does not wrap, a column
      {u"<div class=f id=f style='flex-wrap:wrap;float:left'><div style='width:50px'>a</div><div>b c</div></div>", 0},
      {u"<div class=f id=f style='width:60px'><div style='width:50px'>a</div><div style='width:50px'>b</div></div>", 0},
      {u"<div class=f id=f style='flex-wrap:wrap;flex-direction:column;height:30px'><div>a</div><div>b</div>"
       u"<div>c</div><div>d</div></div>",
       0},
  };
  for (const CASE& c : cases) {
    const std::string at = Utf8(c.html);
    FlexPage p, closed;
    closed.cmps.liveFlexLines = false;
    p.Load(c.html);
    closed.Load(c.html);
    EXPECT_EQ(p.Snapshot(), closed.Snapshot()) << at;
    EXPECT_EQ(closed.cmps.liveFlexLinesConcluded, 0) << at;
    for (unsigned reasons : {0u, unsigned(CHANGE_PENDING_BELOW)}) {
      long before = p.cmps.liveFlexLinesConcluded;
      for (FlexPage* q : {&p, &closed}) {
        q->cmps.outdated |= CMPS_OUT_FULL | reasons;
        ASSERT_EQ(q->cmps.Rebuild(nullptr, 0), 1);
      }
      EXPECT_EQ(p.cmps.liveFlexLinesConcluded - before, c.live) << at;
      EXPECT_EQ(p.Snapshot(), closed.Snapshot()) << at;
    }
  }
}

// By hand: the first line's items stretched to its tallest (three lines of
// text), the second line below it.
TEST(FlexLayout, ALineConcludedEarlyStretchesItsItems) {
  FlexPage p;
  p.Load(u"<div class=f id=f style='flex-wrap:wrap;width:120px'><div id=a style='width:50px;height:auto'>a</div>"
         u"<div id=b style='width:50px;height:auto'>b<br>c<br>d</div><div id=c style='width:50px;height:auto'>e</div>"
         u"</div>");
  EXPECT_GT(p.cmps.liveFlexLinesConcluded, 0);
  const AREA b = p.Box("b");
  EXPECT_EQ(p.Box("a"), AREA(0, 0, 50, b.bottom));
  EXPECT_EQ(b.left, 50);
  EXPECT_GT(b.bottom, p.Box("c").bottom - p.Box("c").top);
  EXPECT_EQ(p.Box("c").top, b.bottom);
  EXPECT_EQ(p.Box("c").left, 0);
}

TEST(FlexLayout, ContainersKeepOutOfTheFloatsBesideThem) {
  // After a float 100 px wide and 30 px high in a 400 px body: a container
  // of auto width narrows to the room beside it, one too wide for that room
  // goes below it; a cleared item inside stays within its container.
  struct CASE {
    const char16_t* style;
    AREA box;  // of the container
  } cases[] = {
      {u"display:flex", AREA(100, 0, 400, 10)},
      {u"display:grid", AREA(100, 0, 400, 10)},
      {u"display:flex;width:250px", AREA(100, 0, 350, 10)},
      {u"display:flex;width:350px", AREA(0, 30, 350, 40)},
      // A negative margin that takes the border box out to the left of the
      // container keeps it clear of the float where it stands.
      {u"display:flex;width:100px;margin-left:-100px", AREA(-100, 0, 0, 10)},
      {u"display:grid;width:60px;margin-left:-80px", AREA(-80, 0, -20, 10)},
      // One that would still overlap it goes beside it as before.
      {u"display:flex;width:100px;margin-left:-50px", AREA(50, 0, 150, 10)},
  };
  for (const CASE& c : cases) {
    FlexPage p;
    std::u16string html = u"<div style='width:400px'><div style='float:left;width:100px;height:30px'></div>"
                          u"<div id=f style='";
    html += c.style;
    html += u"'><div id=a style='height:10px;clear:both'></div></div></div>";
    p.Load(html.c_str());
    EXPECT_EQ(ComposerPage::BorderBox(p.P("f")), c.box) << Utf8(c.style);
    AREA a = ComposerPage::BorderBox(p.P("a"));
    EXPECT_EQ(a.top, c.box.top) << Utf8(c.style);
    EXPECT_EQ(a.left, c.box.left) << Utf8(c.style);
  }
}

TEST(FlexLayout, AutoMarginsShareTheFreeSpace) {
  struct CASE {
    int width;  // of the container; items 100 + 100, each with both side margins auto
    int a, b;   // their border-box lefts
  } cases[] = {{400, 50, 250}, {401, 51, 251}, {403, 51, 253}};  // 203: 51, 51, 51 and 50
  for (const CASE& c : cases) {
    FlexPage p;
    std::u16string html = u"<div class=f style='width:" + U16(c.width) +
                          u"px'><div id=a style='width:100px;margin:0 auto'></div>"
                          u"<div id=b style='width:100px;margin:0 auto'></div></div>";
    p.Load(html.c_str());
    EXPECT_EQ(ComposerPage::BorderBox(p.P("a")).left, c.a) << c.width;
    EXPECT_EQ(ComposerPage::BorderBox(p.P("b")).left, c.b) << c.width;
  }
}

TEST(FlexLayout, AnItemAlignedAutoTakesItsContainersAlignment) {
  FlexPage p;
  p.Load(u"<div class=f style='height:40px;align-items:flex-end'><div id=a style='width:10px;align-self:auto'></div>"
         u"<div id=b style='width:10px;align-self:center'></div></div>");
  EXPECT_EQ(p.E("a")->format->special_align, FRMT_ALIGN_UNSET);
  EXPECT_EQ(p.Box("a").top, 30);
  EXPECT_EQ(p.Box("b").top, 15);
}

TEST(FlexLayout, ItemsShrinkBelowTheirWidthsToWhatTheirContentNeeds) {
  // Four items 50 px wide in a 100 px row: each may go down to the least
  // its content needs, or to its own minimum width when it has one.
  struct CASE {
    const char16_t* item;     // style of each item
    const char16_t* content;  // of each item
    int width;                // of each item after
  } cases[] = {
      {u"width:50px", u"", 25},
      {u"width:50px", u"<div style='width:20px'></div>", 25},
      {u"width:50px", u"<div style='width:40px'></div>", 40},
      {u"width:50px;min-width:45px", u"", 45},
      {u"width:50px;min-width:10px", u"<div style='width:40px'></div>", 25},
      {u"width:50px;overflow:hidden", u"<div style='width:40px'></div>", 25},
      {u"width:50px;flex-shrink:0", u"", 50},
  };
  for (const CASE& c : cases) {
    for (const char16_t* container : {u"width:100px", u"float:left;width:100px"}) {
      FlexPage p;
      const std::u16string item = Markup{u"<div style='", c.item, u"'>", c.content, u"</div>"}.text;
      p.Load(Markup{u"<div class=f id=f style='", container, u"'><div id=a style='", c.item, u"'>", c.content,
                    u"</div>" + item + item + item + u"</div>"});
      AREA a = p.Box("a");
      EXPECT_EQ(a.right - a.left, c.width) << Utf8(c.item) << " " << Utf8(c.content) << " " << Utf8(container);
      // Laid out again, the row keeps its sizes.
      p.cmps.outdated |= unsigned(CMPS_OUT_FULL) | CHANGE_PENDING_BELOW;
      ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
      a = p.Box("a");
      EXPECT_EQ(a.right - a.left, c.width) << Utf8(c.item) << " again";
    }
  }
}

}  // namespace

namespace {

// An item's automatic minimum is what its content needs at least (at most
// its own size and maximum): no pass of shrinking takes it below that, and a
// basis below it is raised to it. Its own minimum replaces it, and an item
// that hides what overflows has none.
TEST(FlexLayout, AnItemKeepsItsAutomaticMinimum) {
  struct CASE {
    const char16_t* container;
    const char16_t* item;
    const char16_t* content;  // of item a
    int main;                 // a's main size after
  } cases[] = {
      // Rows of 100 px, a's content a box 150 px wide.
      {u"width:100px", u"", u"<div style='width:150px'></div>", 150},
      {u"width:100px", u"overflow:hidden", u"<div style='width:150px'></div>", 100},
      {u"width:100px", u"min-width:0", u"<div style='width:150px'></div>", 100},
      {u"width:100px", u"min-width:120px", u"<div style='width:150px'></div>", 120},
      {u"width:100px", u"max-width:80px", u"<div style='width:150px'></div>", 80},
      {u"width:100px", u"width:130px", u"<div style='width:150px'></div>", 130},
      {u"width:100px", u"flex:0 1 0px", u"<div style='width:150px'></div>", 150},
      {u"width:100px", u"flex:0 1 0px;min-width:0", u"<div style='width:150px'></div>", 0},
      // A basis below the item's own width: the width bounds what its content needs.
      {u"width:200px", u"width:80px;flex:0 0 60px", u"", 60},
      {u"width:200px", u"width:80px;flex:0 0 60px", u"<div style='width:70px'></div>", 70},
      {u"width:200px", u"width:80px;flex:0 0 60px", u"<div style='width:150px'></div>", 80},
      // Columns 50 px tall, a's content 100 px tall.
      {u"flex-direction:column;height:50px", u"height:auto", u"<div style='height:100px'></div>", 100},
      {u"flex-direction:column;height:50px", u"height:auto;overflow:hidden", u"<div style='height:100px'></div>", 50},
      {u"flex-direction:column;height:50px", u"height:auto;min-height:0", u"<div style='height:100px'></div>", 50},
      {u"flex-direction:column;height:50px", u"height:80px", u"<div style='height:100px'></div>", 80},
      {u"flex-direction:column;height:150px", u"height:auto;flex:0 0 0px", u"<div style='height:100px'></div>", 100},
      {u"flex-direction:column;height:150px", u"height:auto;flex:0 0 0px;min-height:0", u"<div style='height:100px'></div>", 0},
  };
  for (const CASE& c : cases) {
    FlexPage p;
    p.Load((u"<div class=f style='" + std::u16string(c.container) + u"'><div id=a style='" + c.item + u"'>" +
            c.content + u"</div></div>")
               .c_str());
    bool column = c.container[0] == u'f';
    EXPECT_EQ(p.MainSize("a", column), c.main) << Utf8(c.container) << " " << Utf8(c.item);
  }
}

// Growing items start from their bases; one the shares leave below its
// automatic minimum is held there and the others share what is left.
TEST(FlexLayout, GrowingHoldsAnItemAtItsAutomaticMinimum) {
  struct CASE {
    const char16_t* container;
    const char16_t* content;  // of item a
    int a, b;                 // main sizes after
  } cases[] = {
      {u"width:400px", u"<div style='width:300px'></div>", 300, 100},
      {u"width:400px", u"<div style='width:150px'></div>", 200, 200},
      {u"width:400px", u"", 200, 200},
      {u"flex-direction:column;height:400px", u"<div style='height:300px'></div>", 300, 100},
      {u"flex-direction:column;height:400px", u"<div style='height:150px'></div>", 200, 200},
  };
  for (const CASE& c : cases) {
    FlexPage p;
    p.Load((u"<div class=f style='" + std::u16string(c.container) + u"'><div id=a style='flex:1 1 0px;height:auto'>" +
            c.content + u"</div><div id=b style='flex:1 1 0px;height:auto'></div></div>")
               .c_str());
    bool column = c.container[0] == u'f';
    EXPECT_EQ(p.MainSize("a", column), c.a) << Utf8(c.container) << " " << Utf8(c.content);
    EXPECT_EQ(p.MainSize("b", column), c.b) << Utf8(c.container) << " " << Utf8(c.content);
    EXPECT_EQ(p.MainStart("b", column), p.MainEnd("a", column));
  }
}

}  // namespace
