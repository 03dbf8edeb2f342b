// Binding, areas and passes: the modes a page binds with, the metrics of a
// full pass, horizons and resumed passes, and which part of the tree a
// change lays out again.
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ComposerKit.h"

namespace {

constexpr const char16_t* Reset = u"body{margin:0}";

TEST(Composer, TopLevelAndGuestModes) {
  ComposerPage parent;
  parent.Load(u"<iframe id=f></iframe>", Reset);
  HTML_ELMT* frame = parent.E("f");
  struct CASE {
    uint32_t documentFlags;
    unsigned display;
    unsigned mode;
  } cases[] = {
      {0, FRMT_DISPLAY_BLOCK, 0xA},
      {CMPS_DOCUMENT_NO_SCROLL, FRMT_DISPLAY_BLOCK, 0x2},
      {0, FRMT_DISPLAY_INLINE_BLOCK, 0xE},
      {CMPS_DOCUMENT_NO_SCROLL, FRMT_DISPLAY_INLINE, 0x6},
  };
  for (const CASE& c : cases) {
    ComposerPage g;
    g.guest = 1;
    g.frame = frame;
    g.parentComposer = &parent.cmps;
    g.documentFlags = c.documentFlags;
    frame->format->junction = uint8_t(c.display);
    ASSERT_EQ(g.cmps.Configure(&g), 1);
    EXPECT_EQ(g.cmps.mode, c.mode) << c.documentFlags << " " << c.display;
    EXPECT_EQ(g.cmps.hostElement, frame);
  }
  ComposerPage top;
  ASSERT_EQ(top.cmps.Configure(&top), 1);
  EXPECT_EQ(top.cmps.mode, 9u);
  EXPECT_EQ(top.cmps.outdated & 0x7FF, 0x4FCu);
  // Without a layer nothing binds.
  ComposerPage bare;
  bare.layerPresent = 0;
  EXPECT_EQ(bare.cmps.Configure(&bare), 0);
  EXPECT_EQ(bare.cmps.mode, 0u);
}

TEST(Composer, AGuestWhoseFrameIsInNoTreeIsNotUsable) {
  HTML_ELMT loose;
  ComposerPage g;
  g.guest = 1;
  g.frame = &loose;
  ASSERT_EQ(g.cmps.Configure(&g), 1);
  EXPECT_EQ(g.cmps.mode, 0u);
  EXPECT_EQ(g.cmps.SetArea(AREA(0, 0, 10, 10), AREA(), 0), 0);
  EXPECT_EQ(g.cmps.Rebuild(nullptr, 0), 0);
}

TEST(Composer, AnUnsizedGuestIs100By50) {
  ComposerPage parent;
  parent.Load(u"<div id=f style='display:none'></div>", Reset);
  ComposerPage g;
  g.guest = 1;
  g.frame = parent.E("f");
  g.parentComposer = &parent.cmps;
  ASSERT_EQ(g.cmps.Configure(&g), 1);
  ASSERT_EQ(g.cmps.Reubicate(CMPS_REFLECTION), 1);
  EXPECT_EQ(g.cmps.viewWidth, 100);
  EXPECT_EQ(g.cmps.viewHeight, 50);
  EXPECT_EQ(g.cmps.pageArea, AREA(0, 0, 100, 50));
}

TEST(Composer, FullPassMetrics) {
  struct CASE {
    int zoom, fontFactor, font, line;
  } cases[] = {{0x18000, 0, 24, 29}, {0, 72090, 18, 22}, {0, 0, 16, 19}, {0x20000, 0x8000, 16, 19}};
  for (const CASE& c : cases) {
    ComposerPage p;
    ASSERT_EQ(p.cmps.Configure(&p), 1);
    p.cmps.zoomFactor = c.zoom;
    p.cmps.fontFactor = c.fontFactor;
    p.doc.page.Parse(u"");
    ASSERT_EQ(p.cmps.Reubicate(0), 1);
    HTML_ELMT* html = p.doc.page.tree.LayBasicNode(HTML_TAG_HTML);
    ASSERT_TRUE(html);
    html->state |= HTML_STATE_HIDDEN;  // only the metrics are looked at
    ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
    EXPECT_EQ(p.cmps.metrics.root_font, c.font) << c.zoom << " " << c.fontFactor;
    EXPECT_EQ(p.cmps.metrics.root_line, c.line);
  }
}

TEST(Composer, SetAreaMarksWhatASizeChangeOwes) {
  ComposerPage p;
  p.Load(u"<p>x</p>", Reset);
  p.cmps.outdated = CMPS_OUT_AREA;
  ASSERT_EQ(p.cmps.SetArea(AREA(0, 0, 800, 600), AREA(1, 1, 5, 5), 0), 1);
  EXPECT_EQ(p.cmps.outdated, 0u);  // same size: only the stored areas change
  EXPECT_EQ(p.cmps.clipArea, AREA(1, 1, 5, 5));
  ASSERT_EQ(p.cmps.SetArea(AREA(0, 0, 700, 600), AREA(), 0), 1);
  EXPECT_EQ(p.cmps.outdated & CMPS_OUT_RELAYOUT, unsigned(CMPS_OUT_RELAYOUT));
  EXPECT_TRUE(p.reubications.empty());
  p.cmps.passFlags |= CMPS_RENDERED;
  ASSERT_EQ(p.cmps.SetArea(AREA(0, 0, 600, 0), AREA(), 0), 1);
  EXPECT_EQ(p.reubications, std::vector<unsigned>{1});
  // Erase keeps the areas and unbinds.
  p.cmps.Erase();
  EXPECT_EQ(p.cmps.pageArea, AREA(0, 0, 600, 0));
  EXPECT_EQ(p.cmps.mode, 0u);
  EXPECT_EQ(p.cmps.SetArea(AREA(0, 0, 10, 10), AREA(), 0), 0);
}

// A document of blocks 100 px high each.
std::u16string Tall(int blocks) {
  std::u16string html;
  for (int i = 0; i < blocks; ++i) html += u"<div id=b" + U16(i) + u" style='height:100px'>" + U16(i) + u"</div>";
  return html;
}

TEST(Passes, ALongDocumentStopsAtTheHorizonAndResumes) {
  ComposerPage p;
  p.Load(Tall(100).c_str(), Reset);
  HTML_ELMT* r = p.cmps.resumeElement;
  ASSERT_TRUE(r);
  // The first block whose top lies below 3000 px.
  EXPECT_EQ(r, p.E("b31"));
  EXPECT_TRUE(p.cmps.ShownPlot(p.E("b30")));
  EXPECT_FALSE(p.cmps.ShownPlot(p.E("b31")));
  EXPECT_EQ(p.cmps.layoutHorizon, 3000);
  ASSERT_EQ(p.cmps.Rebuild(nullptr, CMPS_RESUME), 1);
  EXPECT_EQ(p.cmps.layoutHorizon, 6000);
  EXPECT_EQ(p.cmps.resumeElement, p.E("b61"));
  EXPECT_EQ(p.BorderBox(p.P("b31")).top, 3100);
  EXPECT_EQ(p.BorderBox(p.P("b60")).top, 6000);
  EXPECT_TRUE(p.cmps.ShownPlot(p.E("b0")));
  while (p.cmps.resumeElement) ASSERT_EQ(p.cmps.Rebuild(nullptr, CMPS_RESUME), 1);
  EXPECT_EQ(p.BorderBox(p.P("b99")).top, 9900);
  EXPECT_EQ(p.cmps.contentHeight, 10000);
  // With nothing to resume a resumed pass is refused.
  EXPECT_EQ(p.cmps.Rebuild(nullptr, CMPS_RESUME), 0);
}

TEST(Passes, ReflectionPassesReachTheLongHorizon) {
  ComposerPage p;
  p.Load(Tall(200).c_str(), Reset);
  p.cmps.outdated |= CMPS_OUT_FULL;
  ASSERT_EQ(p.cmps.Rebuild(nullptr, CMPS_REFLECTION), 1);
  EXPECT_EQ(p.cmps.layoutHorizon, 15000);
  EXPECT_EQ(p.cmps.resumeElement, p.E("b151"));
  ASSERT_EQ(p.cmps.Rebuild(nullptr, CMPS_RESUME | CMPS_REFLECTION), 1);
  EXPECT_EQ(p.cmps.resumeElement, nullptr);
  EXPECT_EQ(p.BorderBox(p.P("b199")).top, 19900);
}

TEST(Passes, ARebuildDuringAPassIsRefusedAndChangesNothing) {
  ComposerPage p;
  p.Load(u"<p id=a>x</p>", Reset);
  uint8_t shown = p.cmps.shownSet;
  PLOT* before = p.P("a");
  p.cmps.passFlags |= CMPS_PASS_RUNNING;
  p.cmps.outdated |= CMPS_OUT_FULL;
  EXPECT_EQ(p.cmps.Rebuild(nullptr, 0), 0);
  EXPECT_EQ(p.cmps.shownSet, shown);
  EXPECT_EQ(p.P("a"), before);
  EXPECT_TRUE(p.cmps.outdated & CMPS_OUT_FULL);
  // A nested pass is let through.
  p.cmps.passFlags &= ~unsigned(CMPS_PASS_RUNNING);
}

// Every valid plot of the shown set.
size_t PlotCount(HTML_CMPS& c) {
  size_t n = 0;
  for (LIST<PLOT>::NODE* x = c.plots[c.shownSet].first; x; x = x->next) n += x->item.IsValid();
  return n;
}

std::u16string Paragraphs(int n) {
  std::u16string html;
  for (int i = 0; i < n; ++i) html += u"<p id=p" + U16(i) + u" style='margin:0'>paragraph " + U16(i) + u" text</p>";
  return html;
}

TEST(Passes, ChangingOneParagraphLaysOutOnlyThatParagraph) {
  ComposerPage p;
  p.Load(Paragraphs(20).c_str(), Reset);
  // A first change fills the second set; from then on records are recycled.
  static_cast<HTML_TEXT*>(p.E("p5")->branch)->text.Clear().Append(u"other words");
  p.cmps.SetOutdated(p.E("p5"), 0x100);
  ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
  PLOT* firstBefore = p.P("p0");
  long records = p.cmps.plots[0].LayItemCount() + p.cmps.plots[1].LayItemCount();
  AREA lastBox = p.DocumentBox(p.P("p19"));
  HTML_ELMT* e = p.E("p10");
  static_cast<HTML_TEXT*>(e->branch)->text.Clear().Append(u"changed words");
  p.cmps.SetOutdated(e, 0x100);
  p.cmps.insertions = 0;
  ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
  EXPECT_EQ(p.cmps.insertions, 2);  // the paragraph's box and its one run
  EXPECT_EQ(p.Runs(e).size(), 1u);
  EXPECT_EQ(ComposerPage::RunText(p.Runs(e)[0]), u"changed words");
  // Records are reused, not added; the others keep their places.
  EXPECT_EQ(p.cmps.plots[0].LayItemCount() + p.cmps.plots[1].LayItemCount(), records);
  EXPECT_NE(p.P("p0"), firstBefore);  // the other set, now shown
  EXPECT_EQ(p.DocumentBox(p.P("p19")), lastBox);
  EXPECT_EQ(ComposerPage::RunText(p.Runs(p.E("p9"))[0]), u"paragraph 9 text");
}

// The style layer's pointer states share the element's state word with the
// passes' own bits: passes keep them, and a hovered element lays out as any.
TEST(Passes, PointerStatesOutlastPassesAndChangeNoBox) {
  ComposerPage p;
  p.Load(Paragraphs(5).c_str(), Reset);
  const unsigned states = STYL_ELEMENT_FOCUSED | STYL_ELEMENT_HOVERED | STYL_ELEMENT_ACTIVE;
  auto before = p.Snapshot();
  AREA third = p.DocumentBox(p.P("p3"));
  for (const char* id : {"p1", "p3"}) p.E(id)->state |= states;
  p.LayOutAgain();
  EXPECT_EQ(p.Snapshot(), before);
  HTML_ELMT* e = p.E("p2");
  static_cast<HTML_TEXT*>(e->branch)->text.Clear().Append(u"changed words");
  p.cmps.SetOutdated(e, 0x100);
  ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
  EXPECT_EQ(ComposerPage::RunText(p.Runs(e)[0]), u"changed words");
  for (const char* id : {"p1", "p3"}) EXPECT_EQ(p.E(id)->state & states, states) << id;
  EXPECT_EQ(p.DocumentBox(p.P("p3")), third);
}

// Layout keeps its bits in a word of its own: the element's state word is
// left to configuration, the style layer and the page.
TEST(Passes, LayoutLeavesTheStateWordToItsOwners) {
  struct CASE {
    const char16_t* html;
    const char16_t* sheet;
    const char* marked;  // given the mark before the pass, by the page
    unsigned mark;
    const char* id;      // whose state word is read after the pass
    unsigned set, clear;
  } cases[] = {
      // A visited mark is its element's own, not its children's.
      {u"<p id=v><span id=s>under a visited link</span></p>", u"", "v", HTML_STATE_VISITED, "s", 0,
       HTML_STATE_VISITED},
      // A first letter's layout takes nothing of the document bits.
      {u"<p id=p>Letter</p>", u"p::first-letter{font-size:30px}", nullptr, 0, "p", 0, HTML_STATE_DOCUMENT_BITS},
  };
  for (const CASE& c : cases) {
    ComposerPage p;
    p.Load(c.html, (std::u16string(Reset) + c.sheet).c_str());
    if (c.marked) p.E(c.marked)->state |= c.mark;
    p.LayOutAgain();
    p.LayOutAgain();
    HTML_ELMT* e = p.E(c.id);
    if (c.sheet[0]) e = HTML_CMPS::FindLinePart(e, HTML_TAG_FIRST_LETTER);
    ASSERT_TRUE(e) << c.id;
    EXPECT_EQ(e->state & c.set, c.set) << c.id;
    EXPECT_EQ(e->state & c.clear, 0u) << c.id;
  }
}

// Counter text is measured as any text, and its generated element stays
// marked as showing a counter through the passes.
TEST(Passes, CounterTextInAShrinkingBoxIsMeasured) {
  for (const char16_t* box : {u"float:left", u"display:inline-block", u"position:absolute"}) {
    auto width = [&](const char16_t* content) {
      ComposerPage p;
      std::u16string sheet = std::u16string(Reset) + u"#b{" + box + u"} #b{counter-reset:n} #c{counter-increment:n}" +
                             u"#c::before{content:" + content + u"}";
      p.Load(u"<div id=b><p id=c>x</p></div>", sheet.c_str());
      p.LayOutAgain();
      HTML_ELMT* before = nullptr;
      for (HTML_NODE* n = p.E("c")->branch; n; n = n->peer)
        if (n->tag == HTML_TAG_BEFORE) before = n->AsElement();
      std::string named(content, content + std::char_traits<char16_t>::length(content));
      EXPECT_TRUE(before) << named;
      if (before) {
        EXPECT_EQ((before->state & HTML_STATE_COUNTER_TEXT) != 0, content[0] == u'c') << named;
      }
      return p.P("b")->box.right - p.P("b")->box.left;
    };
    int counted = width(u"counter(n)");
    EXPECT_EQ(counted, width(u"'1'")) << std::u16string(box).size();
    EXPECT_GT(counted, width(u"none"));
  }
}

TEST(Passes, ALocalPassThatChangesTheBoxIsRedoneFromTheRoot) {
  ComposerPage p;
  p.Load(Paragraphs(5).c_str(), Reset);
  size_t all = PlotCount(p.cmps);
  HTML_ELMT* e = p.E("p2");
  // Two lines now: the box grows, so the local pass is refused.
  static_cast<HTML_TEXT*>(e->branch)->text.Clear().Append(u"one\ntwo");
  e->format->white_space = FRMT_SPACE_PRE;
  p.cmps.SetOutdated(e, 0x100);
  p.cmps.insertions = 0;
  ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
  // The local pass (box and two runs), then the whole page again.
  EXPECT_EQ(p.cmps.insertions, 3 + long(all) + 1);
  EXPECT_EQ(p.BorderBox(p.P("p3")).top, 80);
  EXPECT_EQ(p.P("p2")->box.bottom - p.P("p2")->box.top, 40);
}

TEST(Passes, AChangeInsideAnAbsoluteBoxLaysOutOnlyThatBox) {
  ComposerPage p;
  p.Load((Paragraphs(6) + u"<div id=a style='position:absolute;top:300px;width:200px'><p id=in>x</p><p>y</p></div>").c_str(),
         Reset);
  HTML_ELMT* e = p.E("in");
  static_cast<HTML_TEXT*>(e->branch)->text.Clear().Append(u"first\nsecond");
  e->format->white_space = FRMT_SPACE_PRE;
  p.cmps.SetOutdated(e, 0x100);
  p.cmps.insertions = 0;
  ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
  // The refused local pass (3), then the absolute box's subtree: the box,
  // two paragraphs and three runs.
  EXPECT_EQ(p.cmps.insertions, 3 + 6);
  EXPECT_EQ(p.P("in")->box.bottom - p.P("in")->box.top, 40);
  EXPECT_EQ(p.BorderBox(p.P("a")).top, 300);
}

// The shown set's roamers by element, in list order (valid plots only).
std::vector<HTML_ELMT*> RoamerElements(HTML_CMPS& c) {
  std::vector<HTML_ELMT*> out;
  for (LIST<PLOT*>::NODE* n = c.roamers[c.shownSet].first; n; n = n->next)
    if (n->item->IsValid()) out.push_back(n->item->element);
  return out;
}

TEST(Passes, LocalPassesAmongManyAbsoluteBoxesKeepTheRoamersAndTheirNodes) {
  std::u16string html;
  for (int i = 0; i < 24; ++i)
    html += u"<div id=a" + U16(i) + u" style='position:absolute;top:" + U16(i * 20) + u"px;left:" + U16(i * 7) +
            u"px;z-index:" + U16(i % 3) + u"'><p id=in" + U16(i) + u">x</p></div>";
  ComposerPage p;
  p.Load((Paragraphs(3) + html).c_str(), Reset);
  std::vector<HTML_ELMT*> first = RoamerElements(p.cmps);
  ASSERT_GE(first.size(), 24u);  // the 24 absolute boxes among them
  // Both sets' roamer nodes: once both sets hold their lists, a local pass
  // makes a node only for the box it lays out again, not one for each roamer.
  auto nodes = [&] {
    std::set<const void*> out;
    for (int set = 0; set < 2; ++set)
      for (LIST<PLOT*>::NODE* n = p.cmps.roamers[set].first; n; n = n->next) out.insert(n);
    return out;
  };
  std::set<const void*> known;
  const int changed[] = {5, 0, 23, 5, 11, 17, 2, 20};
  for (int k = 0; k < int(std::size(changed)); ++k) {
    std::string id = "in" + std::to_string(changed[k]);
    HTML_ELMT* e = p.E(id.c_str());
    static_cast<HTML_TEXT*>(e->branch)->text.Clear().Append(k % 2 ? u"x" : u"y\nz");
    e->format->white_space = FRMT_SPACE_PRE;
    p.cmps.SetOutdated(e, 0x100);
    p.cmps.insertions = 0;
    ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1) << id;
    // Only the changed box's subtree was laid out again.
    EXPECT_LT(p.cmps.insertions, 10) << id;
    EXPECT_EQ(RoamerElements(p.cmps), first) << id;
    std::set<const void*> now = nodes();
    if (k >= 2) {
      size_t made = 0;
      for (const void* n : now) made += !known.count(n);
      EXPECT_LE(made, 1u) << id;
    }
    known.insert(now.begin(), now.end());
  }
  // A full pass over the changed tree gives what the local passes left.
  auto shown = p.Snapshot();
  p.LayOutAgain();
  EXPECT_EQ(RoamerElements(p.cmps), first);
  EXPECT_EQ(p.Snapshot(), shown);
}

TEST(Passes, AChangeToTheBodyMakesAFullPass) {
  ComposerPage p;
  p.Load(Paragraphs(4).c_str(), Reset);
  size_t all = PlotCount(p.cmps);
  p.cmps.SetOutdated(p.doc.page.tree.LayBasicNode(HTML_TAG_BODY), 0x100);
  EXPECT_TRUE(p.cmps.outdated & CMPS_OUT_FULL);
  p.cmps.insertions = 0;
  ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
  EXPECT_EQ(p.cmps.insertions, long(all));
}

TEST(Passes, ASecondPassOverAnUnchangedTreeGivesTheSamePlots) {
  ComposerPage p;
  p.Load(u"<div style='width:300px'><div style='float:left;width:80px;height:50px'></div>"
         u"<p>Some text that flows beside the float and <span>goes on</span> below it for a while.</p>"
         u"<div style='position:absolute;left:10px;top:20px'>abs</div></div>",
         Reset);
  auto first = p.Snapshot();
  p.LayOutAgain();
  EXPECT_EQ(p.Snapshot(), first);
}

TEST(Passes, ASubtreeLaidOutAgainInItsPassStaysBeforeTheNodesAfterIt) {
  // A grid lays its percentage-high item out again during the pass that made
  // nodes inside it (a flex container's anonymous item, generated boxes):
  // the item's subtree is numbered anew below the node after it, so that its
  // plots stay before that node's, as the next full pass keys them.
  struct CASE {
    const char16_t* html;
    const char16_t* sheet;
  } cases[] = {
      {u"<div style='display:grid'><div style='height:0%'><div style='display:flex'><div></div>x<span id=in></span>"
       u"</div></div><div id=after>e</div></div>",
       u""},
      {u"<div style='display:grid'><div style='height:50%'><div style='display:flex'>x<span id=in></span></div>"
       u"</div><div id=after>e</div></div>",
       u""},
      {u"<div style='display:grid'><div style='height:0%'><span id=in></span></div><div id=after>T</div></div>",
       u"div::first-letter{float:left}"},
      {u"<div style='display:grid'><div style='height:0%'><span id=in></span></div><div id=after>T</div></div>",
       u"div::before{content:'a'}"},
  };
  auto position = [](ComposerPage& p, const PLOT* plot) {
    int i = 0;
    for (LIST<PLOT>::NODE* x = p.cmps.plots[p.cmps.shownSet].first; x; x = x->next, ++i)
      if (&x->item == plot) return i;
    return -1;
  };
  for (const CASE& c : cases)
    for (bool styleFirst : {true, false}) {
      ComposerPage p;
      p.styleFirst = styleFirst;
      p.Load(c.html, c.sheet);
      int in = position(p, p.P("in")), after = position(p, p.P("after"));
      EXPECT_GE(in, 0);
      EXPECT_LT(in, after) << Utf8(c.html) << " " << Utf8(c.sheet) << " styled first " << styleFirst;
      auto first = p.Snapshot();
      for (int again = 0; again < 2; ++again) {
        p.LayOutAgain();
        EXPECT_EQ(p.Snapshot(), first) << Utf8(c.html) << " " << Utf8(c.sheet) << " styled first " << styleFirst
                                       << " pass " << again;
      }
    }
}

TEST(Passes, NodesAreNumberedInDocumentOrderAfterTheTreeChanges) {
  // A full pass over an unchanged tree keeps the numbers the last one gave;
  // one after an edit (made between passes, by any of the tree's calls)
  // numbers every node again. Checked against a count of the nodes in
  // document order made here.
  struct CASE {
    const char* name;
    std::function<void(HTML_TREE&, ComposerPage&)> edit;
  } cases[] = {
      {"none", [](HTML_TREE&, ComposerPage&) {}},
      {"element inserted", [](HTML_TREE& t, ComposerPage& p) { ASSERT_TRUE(t.InsertElement(p.E("b"), HTML_ATTACH_BEFORE)); }},
      {"text inserted", [](HTML_TREE& t, ComposerPage& p) { ASSERT_TRUE(t.InsertRecord(p.E("a"), HTML_ATTACH_FIRST)); }},
      {"node removed", [](HTML_TREE& t, ComposerPage& p) { t.RemoveNode(p.E("b")); }},
      {"node moved last", [](HTML_TREE& t, ComposerPage& p) { ASSERT_TRUE(t.MoveLastBranch(p.E("a"))); }},
      {"node moved first", [](HTML_TREE& t, ComposerPage& p) { ASSERT_TRUE(t.MoveFirstBranch(p.E("c"))); }},
  };
  for (const CASE& c : cases) {
    ComposerPage p;
    p.Load(u"<div id=a>one <span>two</span></div><div id=b>three</div><div id=c><p>four</p></div>");
    p.LayOutAgain();
    c.edit(p.doc.page.tree, p);
    p.LayOutAgain();
    HTML_ELMT* html = p.doc.page.tree.LayBasicNode(HTML_TAG_HTML);
    ASSERT_TRUE(html);
    int expected = CMPS_NUMBER_STEP, wrong = 0, count = 0;
    for (HTML_NODE* n = html; n; n = n->LayNextNode(), expected += CMPS_NUMBER_STEP, ++count)
      if (n->number != expected) ++wrong;
    EXPECT_GE(count, 10) << c.name;
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

// The element's own style attribute parsed again, as configuration does.
void SetStyle(ComposerPage& p, HTML_ELMT* e, const char16_t* style) {
  TEXT<char16_t> t(style);
  p.doc.manager.Analyze(t, nullptr, e, 0, nullptr, CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_STYLE_ATTRIBUTE);
}

int Height(ComposerPage& p, const char* id) {
  AREA a = p.BorderBox(p.P(id));
  return a.bottom - a.top;
}

TEST(Design, FollowingSiblingsAreRestyledOnlyWhenARuleMatchesBySiblings) {
  // "a" is changed; "c" carries the class too but its change was never
  // reported, so it shows whether the walk went past "a"'s subtree.
  struct CASE {
    const char16_t* rules;
    bool a, b, c;  // 50 px high afterwards
  } cases[] = {
      {u".on + div{height:50px}", false, true, false},
      {u".on ~ div{height:50px}", false, true, true},
      {u".on{height:50px}", true, false, false},
      {u".on{height:50px} h1 + h2{color:red}", true, false, true},
  };
  for (const CASE& c : cases) {
    ComposerPage p;
    std::u16string sheet = std::u16string(Reset) + c.rules;
    p.Load(u"<div id=a>a</div><div id=b>b</div><div id=c>c</div>", sheet.c_str());
    const int line = Height(p, "b");
    ASSERT_NE(line, 50);
    ATOM* on = p.doc.page.atoms(u"on");
    p.E("a")->slots[HTML_KEY_CLASS] = on;
    p.E("c")->slots[HTML_KEY_CLASS] = on;
    ASSERT_EQ(p.cmps.Design(p.E("a"), 1), 1);
    ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
    std::string rules(c.rules, c.rules + std::char_traits<char16_t>::length(c.rules));
    EXPECT_EQ(Height(p, "a"), c.a ? 50 : line) << rules;
    EXPECT_EQ(Height(p, "b"), c.b ? 50 : line) << rules;
    EXPECT_EQ(Height(p, "c"), c.c ? 50 : line) << rules;
  }
}

TEST(Passes, AChangePastTheHorizonWaitsForTheResumedPass) {
  ComposerPage p;
  p.Load(Tall(100).c_str(), Reset);
  ASSERT_EQ(p.cmps.resumeElement, p.E("b31"));
  HTML_ELMT* e = p.E("b50");
  SetStyle(p, e, u"height:150px");
  ASSERT_EQ(p.cmps.Design(e, 1), 1);
  // Nothing queued, no pass owed: the page above the horizon stays.
  EXPECT_FALSE(p.cmps.outdatedQueue.first);
  EXPECT_FALSE(p.cmps.outdated & CMPS_OUT_FULL);
  p.cmps.insertions = 0;
  ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
  EXPECT_EQ(p.cmps.insertions, 0);
  while (p.cmps.resumeElement) ASSERT_EQ(p.cmps.Rebuild(nullptr, CMPS_RESUME), 1);
  EXPECT_EQ(Height(p, "b50"), 150);
  EXPECT_EQ(p.BorderBox(p.P("b51")).top, 5150);
  EXPECT_EQ(p.cmps.contentHeight, 10050);
  // Once laid out it is queued as any other.
  SetStyle(p, e, u"height:100px");
  ASSERT_EQ(p.cmps.Design(e, 1), 1);
  EXPECT_TRUE(p.cmps.outdatedQueue.first);
  ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
  while (p.cmps.resumeElement) ASSERT_EQ(p.cmps.Rebuild(nullptr, CMPS_RESUME), 1);
  EXPECT_EQ(p.BorderBox(p.P("b51")).top, 5100);
}

TEST(Passes, WhatTheResumedPassStillReaches) {
  ComposerPage p;
  p.Load(u"<div id=o><div id=x></div><div id=r><p id=in>t</p></div><div id=y><p id=deep>t</p></div></div>"
         u"<div id=z></div>",
         Reset);
  HTML_ELMT* saved = p.cmps.resumeElement;
  p.cmps.resumeElement = p.E("r");
  struct CASE {
    const char* id;
    bool reached;
  } cases[] = {{"o", false}, {"x", false}, {"r", true}, {"in", true}, {"y", true}, {"deep", true}, {"z", true}};
  for (const CASE& c : cases) EXPECT_EQ(p.cmps.AwaitsResume(p.E(c.id)), c.reached) << c.id;
  p.cmps.resumeElement = nullptr;
  EXPECT_FALSE(p.cmps.AwaitsResume(p.E("z")));
  p.cmps.resumeElement = saved;
}

}  // namespace

namespace {

TEST(Passes, AWidthChangeGivesThePlotsOfAFullPass) {
  // The element "x" takes class "b" in place of "a"; after the drain the
  // plots must be those a full pass over the changed tree gives. "alone":
  // only the changed block is laid out again.
  struct CASE {
    const char16_t* name;
    const char16_t* html;
    const char16_t* rules;
    bool alone;
  } cases[] = {
      {u"narrower, same height", u"<p>one</p><div id=x class=a>short text</div><p>two</p>",
       u".a{width:400px}.b{width:300px}", true},
      {u"wider, same height", u"<p>one</p><div id=x class=a>short text</div><p>two</p>",
       u".a{width:300px}.b{width:400px}", true},
      {u"centred", u"<div style='width:600px'><div id=x class=a>t</div><p>two</p></div>",
       u".a{width:300px;margin:0 auto}.b{width:200px;margin:0 auto}", true},
      {u"taller", u"<p>one</p><div id=x class=a>several words that wrap once narrow</div><p>two</p>",
       u".a{width:400px}.b{width:60px}", false},
      {u"shorter", u"<p>one</p><div id=x class=a>several words that wrap once narrow</div><p>two</p>",
       u".a{width:60px}.b{width:400px}", false},
      {u"past its container", u"<div style='width:300px'><div id=x class=a>t</div></div><p>two</p>",
       u".a{width:200px}.b{width:500px}", false},
      {u"past the page", u"<p>one</p><div id=x class=a>t</div><p>two</p>", u".a{width:300px}.b{width:3000px}", false},
      {u"back from past the page", u"<p>one</p><div id=x class=a>t</div><p>two</p>",
       u".a{width:3000px}.b{width:300px}", false},
      {u"floats beside",
       u"<div style='float:left;width:50px;height:100px'></div><div id=x class=a>words beside a float</div><p>two</p>",
       u".a{width:400px}.b{width:120px}", false},
      {u"float inside", u"<div id=x class=a><div style='float:right;width:40px;height:60px'></div>t</div><p>two</p>",
       u".a{width:400px}.b{width:200px}", false},
      {u"inside a flex item",
       u"<div style='display:flex'><div><div id=x class=a>t</div></div><div>next</div></div><p>two</p>",
       u".a{width:100px}.b{width:200px}", false},
      {u"inside a table cell",
       u"<table><tr><td><div id=x class=a>t</div></td><td>next</td></tr></table><p>two</p>",
       u"table{display:table}tr{display:table-row}td{display:table-cell}.a{width:100px}.b{width:200px}", false},
  };
  for (const CASE& c : cases) {
    std::string name(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    ComposerPage p;
    std::u16string sheet = std::u16string(Reset) + c.rules;
    p.Load(c.html, sheet.c_str());
    const size_t all = PlotCount(p.cmps);
    p.E("x")->slots[HTML_KEY_CLASS] = p.doc.page.atoms(u"b");
    ASSERT_EQ(p.cmps.Design(p.E("x"), 1), 1) << name;
    p.cmps.insertions = 0;
    ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1) << name;
    const bool alone = p.cmps.insertions < long(all);
    auto drained = p.Snapshot();
    const AREA border = ComposerPage::BorderBox(p.P("x"));
    const int pageWidth = p.cmps.contentWidth, pageHeight = p.cmps.contentHeight;
    p.LayOutAgain();
    EXPECT_EQ(drained, p.Snapshot()) << name;
    EXPECT_EQ(pageWidth, p.cmps.contentWidth) << name;
    EXPECT_EQ(pageHeight, p.cmps.contentHeight) << name;
    EXPECT_EQ(border, ComposerPage::BorderBox(p.P("x"))) << name;
    if (c.alone) {
      EXPECT_TRUE(alone) << name;
    }
  }
}

// A pass due only to boxes whose pictures came (SetResized) paints again
// what it moved or resized, not the whole page: the paragraphs before the
// resized box stay, those after it are painted where they were and where
// they are; an absolute box's change stays in its own area, its border box
// painted whatever its margins. Any other change
// due meanwhile paints the whole page, as every other pass does.
TEST(Passes, APassDueToResizedBoxesPaintsOnlyWhatItMoved) {
  struct {
    const char* name;
    std::u16string html;
    const char* resized;
    const char* other;  // another element changed meanwhile, or null
    int top, bottom;    // the dirty area's reach down the page, at least
    int above, below;   // and at most
  } cases[] = {
      {"in the flow", Paragraphs(3) + u"<p id=r>x</p><p id=after>y</p>", "r", nullptr, 60, 120, 40, 140},
      {"absolute", Paragraphs(6) + u"<div style='position:absolute;top:300px;width:200px'><p id=r>x</p></div>", "r",
       nullptr, 300, 340, 280, 360},
      // Its negative margin leaves its margin box empty, above its border
      // box, whose ground reaches 30 pixels below its text.
      {"negative margin",
       Paragraphs(6) + u"<div style='position:absolute;top:300px;width:200px'>"
                       u"<p id=r style='margin:0 0 -100px;padding-bottom:30px;background:#00f'>x</p></div>",
       "r", nullptr, 300, 370, 280, 390},
      {"another change", Paragraphs(3) + u"<p id=r>x</p><p id=after>y</p>", "r", "p0", 0, 600, 0, 600},
  };
  for (auto& c : cases) {
    ComposerPage p;
    p.Load(c.html.c_str(), Reset);
    // As painted once: the dirty area starts empty.
    p.cmps.passFlags |= CMPS_RENDERED;
    p.cmps.outdated &= ~unsigned(CMPS_OUT_WHOLE_PAGE | CMPS_OUT_DIRTY);
    p.cmps.dirtyArea.Clear();
    HTML_ELMT* e = p.E(c.resized);
    // Two lines now: the box grows from 20 to 40 pixels.
    static_cast<HTML_TEXT*>(e->branch)->text.Clear().Append(u"one\ntwo");
    e->format->white_space = FRMT_SPACE_PRE;
    p.cmps.SetResized(e);
    if (c.other) p.cmps.SetOutdated(p.E(c.other), 0x100);
    ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1) << c.name;
    EXPECT_EQ(p.P(c.resized)->ContentHeight(), 40) << c.name;
    if (c.other) {
      EXPECT_TRUE(p.cmps.outdated & CMPS_OUT_WHOLE_PAGE) << c.name;
      continue;
    }
    EXPECT_FALSE(p.cmps.outdated & CMPS_OUT_WHOLE_PAGE) << c.name;
    ASSERT_TRUE(p.cmps.outdated & CMPS_OUT_DIRTY) << c.name;
    const AREA& d = p.cmps.dirtyArea;
    EXPECT_TRUE(d.top <= c.top && d.top >= c.above) << c.name << ": " << d.top;
    EXPECT_TRUE(d.bottom >= c.bottom && d.bottom <= c.below) << c.name << ": " << d.bottom;
  }
}

// A box whose lengths give its size keeps it whatever its picture's
// natural size: the picture's arrival paints the box again and lays nothing
// out. A box with an auto width or height is laid out again.
TEST(Passes, APictureInABoxOfGivenSizeOnlyPaintsIt) {
  struct {
    const char* name;
    const char16_t* style;
    bool laidOut;
  } cases[] = {
      {"width and height", u"width:30px;height:20px", false},
      {"in a cell", u"width:30px;height:20px", false},
      {"auto height", u"width:30px", true},
      {"auto width", u"height:20px", true},
      {"both auto", u"", true},
  };
  for (auto& c : cases) {
    ComposerPage p;
    const bool cell = std::string(c.name) == "in a cell";
    std::u16string box = u"<div id=r style='display:inline-block;" + std::u16string(c.style) + u"'></div>";
    std::u16string html = Paragraphs(3) + (cell ? u"<table><tr><td>" + box + u"</td></tr></table>" : box) + u"<p>y</p>";
    p.Load(html.c_str(), u"body{margin:0}table{display:table}tr{display:table-row}td{display:table-cell}");
    p.cmps.passFlags |= CMPS_RENDERED;
    p.cmps.outdated &= ~unsigned(CMPS_OUT_WHOLE_PAGE | CMPS_OUT_DIRTY);
    p.cmps.dirtyArea.Clear();
    p.cmps.SetResized(p.E("r"));
    EXPECT_EQ((p.cmps.outdated & CMPS_OUT_PASS_DUE) != 0, c.laidOut) << c.name;
    if (c.laidOut) continue;
    EXPECT_FALSE(p.cmps.outdated & CMPS_OUT_WHOLE_PAGE) << c.name;
    ASSERT_TRUE(p.cmps.outdated & CMPS_OUT_DIRTY) << c.name;
    // The box alone.
    EXPECT_EQ(p.cmps.dirtyArea.right - p.cmps.dirtyArea.left, 30) << c.name;
    EXPECT_EQ(p.cmps.dirtyArea.bottom - p.cmps.dirtyArea.top, 20) << c.name;
  }
}

}  // namespace
