// Plot records: paint keys and their order, the roamer list, offsets of
// relatively positioned boxes, in-line boxes continued across lines, and
// counter text.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ComposerKit.h"
#include "core/Memory.h"
#include "style/Categories.h"

namespace {

constexpr const char16_t* Reset = u"body{margin:0}";

// Builds plots by hand in the set being built, under the body's plot.
struct Inserted : ComposerPage {
  PLOT* body = nullptr;
  HTML_ELMT* bodyElement = nullptr;
  void Prepare(const char16_t* html) {
    Load(html, Reset);
    bodyElement = doc.page.tree.LayBasicNode(HTML_TAG_BODY);
    cmps.ReplicatePlots();
    body = cmps.BuildPlot(bodyElement);
    ASSERT_TRUE(body);
  }
  PLOT* Insert(HTML_ELMT* e, HTML_ELMT* c, unsigned layoutFlags) {
    AREA a(0, 0, 10, 10);
    short m[4] = {};
    return cmps.InsertPlot(e, c, nullptr, a, m, layoutFlags, 0);
  }
  std::vector<PLOT*> Order() {
    std::vector<PLOT*> out;
    for (LIST<PLOT>::NODE* n = cmps.plots[cmps.buildSet].first; n; n = n->next)
      if (n->item.IsValid()) out.push_back(&n->item);
    return out;
  }
  size_t IndexOf(PLOT* p) {
    std::vector<PLOT*> o = Order();
    for (size_t i = 0; i < o.size(); ++i)
      if (o[i] == p) return i;
    return size_t(-1);
  }
};

TEST(Plots, EqualKeysKeepInsertionOrderAndRoamersReverseIt) {
  Inserted t;
  t.Prepare(u"<div id=a></div><div id=b></div>");
  HTML_ELMT *a = t.E("a"), *b = t.E("b");
  b->number = a->number;  // the same key
  PLOT* pa = t.Insert(a, t.bodyElement, LAYOUT_FLOAT);
  PLOT* pb = t.Insert(b, t.bodyElement, LAYOUT_FLOAT);
  ASSERT_TRUE(pa && pb);
  EXPECT_EQ(std::memcmp(pa->paintKey, pb->paintKey, PLOT_KEY_BYTES), 0);
  EXPECT_EQ(t.IndexOf(pb), t.IndexOf(pa) + 1);
  std::vector<PLOT*> roam;
  for (LIST<PLOT*>::NODE* n = t.cmps.roamers[t.cmps.buildSet].first; n; n = n->next) roam.push_back(n->item);
  ASSERT_GE(roam.size(), 2u);
  EXPECT_EQ(roam[0], pb);
  EXPECT_EQ(roam[1], pa);
  EXPECT_TRUE(pa->plotFlags & PLOT_ROAMER);
}

TEST(Plots, PaintOrderFollowsCategoriesAndZIndex) {
  ComposerPage p;
  p.Load(u"<div id=pos style='position:relative;height:10px'></div>"
         u"<div id=top style='position:relative;z-index:5;height:10px'></div>"
         u"<div id=low style='position:relative;z-index:-1;height:10px'></div>"
         u"<div id=flt style='float:left;width:10px;height:10px'></div>"
         u"<div id=blk style='height:10px'></div>",
         Reset);
  std::vector<HTML_ELMT*> painted;
  for (LIST<PLOT>::NODE* n = p.cmps.plots[p.cmps.shownSet].first; n; n = n->next)
    if (n->item.IsValid() && n->item.element && n->item.element->slots[HTML_KEY_ID] && !n->item.IsRun())
      painted.push_back(n->item.element);
  std::vector<HTML_ELMT*> want = {p.E("low"), p.E("blk"), p.E("flt"), p.E("pos"), p.E("top")};
  EXPECT_EQ(painted, want);
}

// A z-index of 0 keeps document order among the positioned boxes of its
// context, also inside a positioned box without one; other z-indices leave
// it for their stacking root's level.
TEST(Plots, ZIndexZeroKeepsDocumentOrderBesideAutoBoxes) {
  ComposerPage p;
  p.Load(u"<div id=w style='position:relative'>"
         u"<div id=zero style='position:absolute;z-index:+0;width:10px;height:10px'></div>"
         u"<div id=auto style='position:absolute;width:10px;height:10px'></div>"
         u"<div id=one style='position:absolute;z-index:1;width:10px;height:10px'>"
         u"<div id=in style='position:absolute;z-index:0'></div></div>"
         u"<div id=neg style='position:absolute;z-index:-1;width:10px;height:10px'></div>"
         u"</div><div id=after style='position:relative;height:10px'></div>",
         Reset);
  std::vector<HTML_ELMT*> painted;
  for (LIST<PLOT>::NODE* n = p.cmps.plots[p.cmps.shownSet].first; n; n = n->next)
    if (n->item.IsValid() && n->item.element && n->item.element->slots[HTML_KEY_ID] && !n->item.IsRun())
      painted.push_back(n->item.element);
  std::vector<HTML_ELMT*> want = {p.E("neg"), p.E("w"),   p.E("zero"), p.E("auto"),
                                  p.E("after"), p.E("one"), p.E("in")};
  EXPECT_EQ(painted, want);
}

// A box that hides its overflow keeps its content's extent and moves its
// content by the offsets a script gives it, held within that extent; a box
// without overflow takes none.
TEST(Plots, HiddenOverflowScrollsByItsOffsetsOnly) {
  ComposerPage p;
  p.Load(u"<div id=h style='overflow:hidden;height:50px'><div id=in style='height:200px'></div></div>"
         u"<div id=v style='height:50px'><div id=in2 style='height:200px'></div></div>",
         Reset);
  PLOT_RSLT r;
  p.cmps.TransformPlot(p.P("in"), r, PLACE_NO_ORIGIN);
  int top = r.box.top;
  EXPECT_EQ(p.P("h")->selectTo, 200);
  p.cmps.Lay(p.E("h"))->scrollY = 30;
  p.cmps.Lay(p.E("v"))->scrollY = 30;
  p.cmps.TransformPlot(p.P("in"), r, PLACE_NO_ORIGIN);
  EXPECT_EQ(r.box.top, top - 30);
  p.cmps.Lay(p.E("h"))->scrollY = 500;
  p.LayOutAgain();
  EXPECT_EQ(p.cmps.Lay(p.E("h"))->scrollY, 150);
  EXPECT_EQ(p.cmps.Lay(p.E("v"))->scrollY, 0);
  p.cmps.TransformPlot(p.P("in"), r, PLACE_NO_ORIGIN);
  EXPECT_EQ(r.box.top, top - 150);
}

TEST(Plots, KeysNeverExceedSixLevels) {
  ComposerPage p;
  std::u16string html;
  for (int i = 0; i < 9; ++i) html += u"<div id=d" + U16(i) + u" style='position:relative;z-index:1'>";
  html += u"x";
  for (int i = 0; i < 9; ++i) html += u"</div>";
  p.Load(html.c_str(), Reset);
  for (int i = 0; i < 9; ++i) {
    PLOT* q = p.P(("d" + std::to_string(i)).c_str());
    ASSERT_TRUE(q);
    EXPECT_LE(q->Levels(), 6u);
  }
  // Below the sixth level a box shares its container's key.
  PLOT* deep = p.P("d8");
  EXPECT_EQ(std::memcmp(deep->paintKey, deep->container->paintKey, PLOT_KEY_BYTES), 0);
}

TEST(Plots, RelativeOffsets) {
  struct CASE {
    const char16_t* style;
    int x, y;
  } cases[] = {
      {u"", 0, 0},
      {u"left:7px;top:3px", 7, 3},
      {u"right:7px;bottom:3px", -7, -3},
      {u"left:7px;right:100px", 7, 0},
  };
  for (const auto& c : cases) {
    ComposerPage p;
    p.Load((u"<div id=r style='position:relative;height:10px;" + std::u16string(c.style) + u"'></div>").c_str(), Reset);
    PLOT* r = p.P("r");
    EXPECT_EQ(r->offsetX, c.x) << Utf8(c.style);
    EXPECT_EQ(r->offsetY, c.y) << Utf8(c.style);
    EXPECT_TRUE(r->Layout() & LAYOUT_RELATIVE);
  }
}

// A static element keeps its offsets for its children: a positioned child
// that inherits them is moved by them, the static element is not.
TEST(Plots, AnInheritedOffsetComesFromAStaticParent) {
  struct CASE {
    const char16_t* parent;
    const char16_t* child;
    int x, y;  // the child's border box from the containing box's corner
  } cases[] = {
      {u"top:30px", u"position:relative;top:inherit", 0, 30},
      {u"left:25px;right:9px", u"position:relative;left:inherit", 25, 0},
      {u"bottom:12px", u"position:relative;bottom:inherit", 0, -12},
      {u"top:30px;left:25px", u"position:absolute;top:inherit;left:inherit", 25, 30},
      {u"top:30px", u"position:relative", 0, 0},
  };
  for (const auto& c : cases) {
    ComposerPage p;
    p.Load((u"<div id=c style='position:relative;width:300px;height:200px'><div id=m style='height:100px;" +
            std::u16string(c.parent) + u"'><div id=r style='width:10px;height:10px;" + c.child +
            u"'></div></div></div>")
               .c_str(),
           Reset);
    AREA box = ComposerPage::BorderBox(p.P("c")), m = ComposerPage::BorderBox(p.P("m"));
    EXPECT_EQ(m.left, box.left) << Utf8(c.parent);
    EXPECT_EQ(m.top, box.top) << Utf8(c.parent);
    EXPECT_EQ(p.P("m")->offsetX | p.P("m")->offsetY, 0) << Utf8(c.parent);
    PLOT* r = p.P("r");
    AREA b = ComposerPage::BorderBox(r);
    EXPECT_EQ(b.left + r->offsetX - box.left, c.x) << Utf8(c.child);
    EXPECT_EQ(b.top + r->offsetY - box.top, c.y) << Utf8(c.child);
  }
}

TEST(Plots, AnInlineBoxContinuesOnTheNextLine) {
  ComposerPage p;
  p.Load(u"<p id=p style='width:150px'>start <span id=s style='padding:0 3px'>one two three four five six</span> end</p>",
         Reset);
  HTML_ELMT* s = p.E("s");
  std::vector<PLOT*> boxes;
  for (PLOT* q = FirstPlot(s, p.cmps.shownSet); q && q->IsValid(); q = q->NextPlot()) boxes.push_back(q);
  ASSERT_GE(boxes.size(), 2u);
  // Only the first piece has the left padding, only the last the right.
  EXPECT_EQ(boxes.front()->paddings[0], 3);
  EXPECT_EQ(boxes.front()->paddings[2], 0);
  EXPECT_EQ(boxes.back()->paddings[0], 0);
  EXPECT_EQ(boxes.back()->paddings[2], 3);
  for (size_t i = 1; i < boxes.size(); ++i) EXPECT_GT(p.DocumentBox(boxes[i]).top, p.DocumentBox(boxes[i - 1]).top);
  for (PLOT* q : boxes) EXPECT_LE(p.DocumentBox(q).right, 151);
  // Every word once, in order (spaces at line ends are dropped).
  std::u16string all;
  for (PLOT* r : p.Runs(p.E("p")))
    for (char16_t c : ComposerPage::RunText(r))
      if (c != ' ') all += c;
  EXPECT_EQ(all, u"startonetwothreefourfivesixend");
}

// An in-line box broken over many lines: each line adds a piece to the box's
// chain and a run to its text's, and finding a chain's end to add to it
// must not walk the chain (a box of a thousand pieces took a million steps).
TEST(Plots, AddingToALongChainDoesNotWalkIt) {
  for (int lines : {10, 100, 1000}) {
    ComposerPage p;
    p.Load(u"<pre id=p><span id=s style='padding:0 3px'>x</span></pre><p id=after>y</p>", Reset);
    std::u16string many;
    for (int i = 0; i < lines; ++i) many += u"l\n";
    static_cast<HTML_TEXT*>(p.E("s")->branch)->text.Clear().Append(many.c_str());
    // The text's element laid out again, a full pass that builds every
    // chain anew, and a local pass that starts from copies of the shown
    // set's records.
    for (bool full : {false, true, false}) {
      if (full) p.cmps.outdated |= CMPS_OUT_FULL;
      else p.cmps.SetOutdated(p.E("p"), CHANGE_LAYOUT | 0x100);
      p.cmps.chainSteps = 0;
      ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
      for (int i = 0; i < 10 && p.cmps.resumeElement; ++i) ASSERT_EQ(p.cmps.Rebuild(nullptr, CMPS_RESUME), 1);
      std::vector<PLOT*> runs = p.Runs(p.E("s"));
      std::vector<PLOT*> pieces;
      for (PLOT* q = FirstPlot(p.E("s"), p.cmps.shownSet); q && q->IsValid(); q = q->NextPlot()) pieces.push_back(q);
      // A run per line, and a piece per line and for the empty line after
      // the last line feed; piece i holds run i, one line below another.
      ASSERT_EQ(runs.size(), size_t(lines)) << lines;
      ASSERT_EQ(pieces.size(), runs.size() + 1) << lines;
      for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i]->container, pieces[i]) << lines << " line " << i;
        if (i > 0) {
          EXPECT_EQ(p.DocumentBox(runs[i]).top - p.DocumentBox(runs[i - 1]).top, 20) << lines << " line " << i;
        }
      }
      EXPECT_LE(p.cmps.chainSteps, 4 * long(pieces.size())) << lines << (full ? " full" : " local");
    }
    std::vector<std::pair<AREA, std::u16string>> before = p.Snapshot();
    p.LayOutAgain();
    for (int i = 0; i < 10 && p.cmps.resumeElement; ++i) ASSERT_EQ(p.cmps.Rebuild(nullptr, CMPS_RESUME), 1);
    EXPECT_EQ(p.Snapshot(), before) << lines;
  }
}

// A full pass inserts its plots in document order: each one's place in
// paint order is found next to the one before, never by a walk over the
// records the set's last pass left (the first item of a pass walked back
// over every item's record from where the last pass ended).
TEST(Plots, AFullPassFindsEachPlaceNextToTheLast) {
  for (int items : {10, 100, 1000}) {
    ComposerPage p;
    std::u16string html = u"<div id=f class=f>";
    for (int i = 0; i < items; ++i) html += u"<div>w" + std::u16string(1, char16_t(u'a' + i % 26)) + u"</div>";
    html += u"</div>";
    p.Load(html.c_str(), u"body{margin:0} .f{display:flex;flex-wrap:wrap} .f>div{width:30px;height:20px}");
    std::vector<std::pair<AREA, std::u16string>> first = p.Snapshot();
    // Each set built again twice, from the records its last pass left.
    for (int pass = 0; pass < 4; ++pass) {
      p.cmps.keySteps = 0;
      p.cmps.insertions = 0;
      // Every element laid out again, as after a change of the page's width.
      p.cmps.outdated |= unsigned(CMPS_OUT_FULL) | CHANGE_PENDING_BELOW;
      ASSERT_EQ(p.cmps.Rebuild(nullptr, CMPS_KEEP_VIEWPORT), 1);
      for (int i = 0; i < 10 && p.cmps.resumeElement; ++i) ASSERT_EQ(p.cmps.Rebuild(nullptr, CMPS_RESUME), 1);
      ASSERT_GE(p.cmps.insertions, items) << items;
      // A few steps per item, over the plots just inserted before it (the
      // walks back from the last pass's ends took more than twice as many).
      EXPECT_LE(p.cmps.keySteps, 3 * items + 4) << items << " pass " << pass;
      EXPECT_EQ(p.Snapshot(), first) << items << " pass " << pass;
    }
    // Paint order: the items' plots in document order.
    std::vector<const HTML_NODE*> order;
    for (LIST<PLOT>::NODE* x = p.cmps.plots[p.cmps.shownSet].first; x; x = x->next)
      if (x->item.IsValid() && x->item.node && x->item.node->stem == p.E("f")) order.push_back(x->item.node);
    std::vector<const HTML_NODE*> expected;
    for (const HTML_NODE* c = p.E("f")->branch; c; c = c->peer) expected.push_back(c);
    EXPECT_EQ(order, expected) << items;
  }
}

// Counters set by hand: increments and resets in the elements' slots, and
// generated text records that show a counter.
TEST(Plots, CounterText) {
  ComposerPage p;
  p.Load(u"<div id=scope><p id=a>x</p><p id=b>x</p><p id=c>x</p></div>", Reset);
  const unsigned N = 7;
  auto set = [&](const char* id, int slot, unsigned property) {
    HTML_ELMT* e = p.E(id);
    e->counterNames[slot] = uint16_t(N);
    e->counterProperties[slot] = uint8_t(property);
  };
  set("scope", 0, CSS_CATEGORY_COUNTER_RESET);
  set("a", 0, CSS_CATEGORY_COUNTER_INCREMENT);
  set("b", 0, CSS_CATEGORY_COUNTER_INCREMENT);
  set("b", 1, CSS_CATEGORY_COUNTER_INCREMENT);  // named twice: counts 2
  set("c", 0, CSS_CATEGORY_COUNTER_RESET);      // its own reset comes before its content
  set("c", 1, CSS_CATEGORY_COUNTER_INCREMENT);  // and so does its own increment
  struct CASE {
    const char* id;
    std::u16string text;
  } cases[] = {{"a", u"1"}, {"b", u"3"}, {"c", u"1"}};
  for (const auto& c : cases) {
    HTML_TEXT* t = static_cast<HTML_TEXT*>(p.E(c.id)->branch);
    t->counter = N;
    p.cmps.ResolveCounters(p.E(c.id));
    EXPECT_EQ(std::u16string(t->text.data, size_t(t->text.count)), c.text) << c.id;
  }
}

// Counters from style sheets: nested and sibling scopes, amounts and start
// values, and a ::before's own increment, read from the generated text.
TEST(Plots, CounterScopesAmountsAndStartValues) {
  struct CASE {
    const char16_t* html;
    const char16_t* sheet;
    std::vector<std::pair<const char*, std::u16string> > shown;
  } cases[] = {
      {u"<div class=o><p id=a>x</p><div class=o><p id=b>x</p></div><p id=c>x</p></div>",
       u".o{counter-reset:i} p{counter-increment:i}",
       {{"a", u"1"}, {"b", u"1"}, {"c", u"2"}}},
      {u"<div><p id=a>x</p><p id=b>x</p></div>", u"div{counter-reset:i 5} p{counter-increment:i -2}",
       {{"a", u"3"}, {"b", u"1"}}},
      {u"<div><p id=a>x</p><h1>y</h1><p id=b>x</p></div>", u"h1{counter-reset:i 10} p{counter-increment:i}",
       {{"a", u"1"}, {"b", u"11"}}},
      {u"<p id=a>x</p>", u"p{counter-reset:j}", {{"a", u"0"}}},
      {u"<p id=a>x</p><p id=b>x</p>", u"p::before{counter-increment:i 2}", {{"a", u"2"}, {"b", u"4"}}},
      {u"<p id=a>x</p><p id=b style='display:none'>x</p><p id=c>x</p>", u"p{counter-increment:i}",
       {{"a", u"1"}, {"c", u"2"}}},
      // A style attribute's reset beside the sheet's increment.
      {u"<div><p id=a>x</p><p id=b style='counter-reset:i 48'>x</p><p id=c>x</p></div>",
       u"div{counter-reset:i} p{counter-increment:i}", {{"a", u"1"}, {"b", u"49"}, {"c", u"50"}}},
  };
  // A counter named with a keyword's spelling counts as any other.
  {
    ComposerPage p;
    std::u16string sheet = std::u16string(Reset) +
                           u"div{counter-reset:list-item -4} p::before{counter-increment:list-item;"
                           u"content:counter(list-item)}";
    p.Load(u"<div><p id=a>x</p><p id=b>x</p></div>", sheet.c_str());
    p.LayOutAgain();
    for (const auto& [id, text] : {std::pair<const char*, std::u16string>{"a", u"-3"}, {"b", u"-2"}}) {
      HTML_NODE* before = p.E(id)->branch;
      ASSERT_TRUE(before && before->tag == HTML_TAG_BEFORE && before->branch && before->branch->IsRecord());
      const HTML_TEXT* t = static_cast<const HTML_TEXT*>(before->branch);
      EXPECT_EQ(std::u16string(t->text.data, size_t(t->text.count)), text) << id;
    }
  }
  for (const CASE& c : cases) {
    ComposerPage p;
    std::u16string sheet = std::u16string(Reset) + c.sheet + u" p::before{content:counter(i)}";
    p.Load(c.html, sheet.c_str());
    p.LayOutAgain();
    for (const auto& [id, text] : c.shown) {
      const HTML_TEXT* t = nullptr;
      for (HTML_NODE* n = p.E(id)->branch; n; n = n->peer)
        if (n->tag == HTML_TAG_BEFORE && n->branch && n->branch->IsRecord()) t = static_cast<const HTML_TEXT*>(n->branch);
      ASSERT_TRUE(t) << std::u16string(c.sheet).size() << " " << id;
      EXPECT_EQ(std::u16string(t->text.data, size_t(t->text.count)), text)
          << std::string(c.sheet, c.sheet + std::char_traits<char16_t>::length(c.sheet)) << " " << id;
    }
  }
}

// counters(): every instance in scope, outermost first, each in the style
// given, between separators (a reset's instance reaches the element's later
// siblings: e sits in the second div's); with no instance in scope, 0.
TEST(Plots, NestedCounterText) {
  const char16_t* html = u"<div><p id=a>x</p><div><p id=b>x</p><div><p id=c>x</p><p id=d>x</p></div></div>"
                         u"<p id=e>x</p></div>";
  struct CASE {
    const char16_t* content;
    std::vector<std::pair<const char*, std::u16string> > shown;
  } cases[] = {
      {u"counters(i, \".\")", {{"a", u"1"}, {"b", u"1.1"}, {"c", u"1.1.1"}, {"d", u"1.1.2"}, {"e", u"1.2"}}},
      {u"counters(i, \" - \", lower-roman) '|'", {{"c", u"i - i - i|"}, {"d", u"i - i - ii|"}, {"e", u"i - ii|"}}},
      {u"counters(i, '\\2014 ', upper-alpha)", {{"d", u"A\u2014A\u2014B"}}},
      {u"counters(i, \"\")", {{"d", u"112"}}},
      {u"counters(j, \".\")", {{"a", u"0"}, {"d", u"0"}}},
  };
  for (const CASE& c : cases) {
    ComposerPage p;
    std::u16string sheet =
        std::u16string(Reset) + u"div{counter-reset:i} p{counter-increment:i} p::before{content:" + c.content + u"}";
    p.Load(html, sheet.c_str());
    p.LayOutAgain();
    for (const auto& [id, text] : c.shown) {
      std::u16string shown;
      for (HTML_NODE* n = p.E(id)->branch; n; n = n->peer)
        if (n->tag == HTML_TAG_BEFORE)
          for (HTML_NODE* r = n->branch; r; r = r->peer)
            if (r->IsRecord())
              shown += std::u16string(static_cast<const HTML_TEXT*>(r)->text.data,
                                      size_t(static_cast<const HTML_TEXT*>(r)->text.count));
      EXPECT_EQ(shown, text) << std::string(c.content, c.content + std::char_traits<char16_t>::length(c.content))
                             << " " << id;
    }
  }
}

// A counter written in a list style: letters, roman numerals, a shape or
// nothing; letters and numerals fall back to digits where they have none.
TEST(Plots, CounterTextInAListStyle) {
  struct CASE {
    const char16_t* style;
    int value;
    std::u16string text;
  } cases[] = {{u"upper-roman", 14, u"XIV"}, {u"lower-roman", 4, u"iv"},   {u"lower-roman", 0, u"0"},
               {u"upper-alpha", 27, u"AA"},  {u"lower-alpha", -2, u"-2"}, {u"disc", 3, u"\u2022"},
               {u"square", 1, u"\u25AA"},    {u"none", 5, u""},          {u"decimal", -12, u"-12"}};
  for (const CASE& c : cases) {
    ComposerPage p;
    std::u16string sheet = std::u16string(Reset) + u"div{counter-reset:i " + U16(c.value) +
                           u"} p::before{content:counter(i, " + c.style + u")}";
    p.Load(u"<div><p id=a>x</p></div>", sheet.c_str());
    p.LayOutAgain();
    HTML_NODE* before = p.E("a")->branch;
    ASSERT_TRUE(before && before->tag == HTML_TAG_BEFORE && before->branch && before->branch->IsRecord());
    const HTML_TEXT* t = static_cast<const HTML_TEXT*>(before->branch);
    EXPECT_EQ(std::u16string(t->text.data, size_t(t->text.count)), c.text) << c.value;
  }
}

}  // namespace

// The store hands out nodes of one list from growing blocks (small ones,
// then 2 MiB ones on huge-page boundaries): every node aligned, none
// overlapping another, numbered and counted as the list's own nodes are;
// a failed block allocation gives null and the nodes already made stay.
TEST(Plots, StoreHandsOutSeparateAlignedNodesAcrossItsBlocks) {
  using NODE = LIST<PLOT>::NODE;
  constexpr int Made = 20000;  // past the small blocks into two huge ones
  PLOT_STORE store;
  LIST<PLOT> list;
  PLOT item;
  std::memset(static_cast<void*>(&item), 0, sizeof item);
  std::vector<uintptr_t> at;
  NODE* last = nullptr;
  for (int i = 0; i < Made; ++i) {
    item.box.left = i;
    NODE* n = store.MakeNode(list, &item);
    ASSERT_TRUE(n) << i;
    EXPECT_EQ(n->uid, unsigned(i + 1));
    list.Chain(last, n);
    last = n;
    at.push_back(reinterpret_cast<uintptr_t>(n));
  }
  EXPECT_EQ(list.count, Made);
  int i = 0;
  for (NODE* n = list.first; n; n = n->next, ++i) EXPECT_EQ(n->item.box.left, i);
  EXPECT_EQ(i, Made);
  std::sort(at.begin(), at.end());
  for (size_t k = 0; k < at.size(); ++k) {
    EXPECT_EQ(at[k] % 16, 0u) << k;
    if (k) {
      EXPECT_GE(at[k] - at[k - 1], sizeof(NODE)) << k;
    }
  }
  // Huge blocks start on 2 MiB boundaries: their first nodes sit just after one.
  constexpr uintptr_t Huge = uintptr_t(1) << 21;
  int blockStarts = 0;
  for (uintptr_t a : at) blockStarts += (a & (Huge - 1)) < 64;
  EXPECT_GE(blockStarts, 2);
  // Out of memory at the next block (a block holds fewer than 8,000 nodes):
  // null, the nodes made before kept.
  FailAllocationAfter(1);
  bool refused = false;
  for (int k = 0; k < 8000 && !refused; ++k) {
    NODE* n = store.MakeNode(list, &item);
    refused = !n;
    if (n) list.Chain(last, n), last = n;
  }
  EXPECT_TRUE(refused);
  EXPECT_TRUE(AllocationFailed());
  FailAllocationAfter(0);
  int count = 0;
  for (NODE* n = list.first; n; n = n->next) ++count;
  EXPECT_EQ(count, list.count);
  PLOT_STORE::Release(list);
  EXPECT_EQ(list.first, nullptr);
  store.Free();
}
