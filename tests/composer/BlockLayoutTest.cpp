// Block layout from parsed documents with style sheets: boxes, margins and
// their collapsing, auto margins, sizes from content and overflow, checked
// against figures worked out by hand.
#include <pthread.h>

#include "ComposerKit.h"

namespace {

constexpr const char16_t* Reset = u"body{margin:0}";

TEST(BlockLayout, BlocksStackAndFillTheirContainer) {
  ComposerPage p;
  p.Load(u"<div id=a style='height:30px'></div><div id=b style='height:40px;padding:5px;border:2px solid'></div>",
         Reset);
  AREA a = p.DocumentBox(p.P("a")), b = p.DocumentBox(p.P("b"));
  EXPECT_EQ(a, AREA(0, 0, 800, 30));
  EXPECT_EQ(b, AREA(0, 30, 800, 30 + 40 + 14));
  // The root box is the viewport, and the page's extent is its content.
  EXPECT_EQ(p.cmps.contentHeight, 84);
  EXPECT_TRUE(p.cmps.plots[p.cmps.shownSet].first->item.plotFlags & PLOT_ROOT);
}

struct MARGIN_CASE {
  const char16_t* first;
  const char16_t* second;
  int gap;  // between the first's border bottom and the second's border top
};

TEST(BlockLayout, SiblingMarginsCollapseToTheLarger) {
  const MARGIN_CASE cases[] = {
      {u"margin-bottom:20px", u"margin-top:30px", 30},
      {u"margin-bottom:30px", u"margin-top:20px", 30},
      {u"margin-bottom:0", u"margin-top:12px", 12},
      {u"margin-bottom:25px", u"margin-top:0", 25},
  };
  for (const MARGIN_CASE& c : cases) {
    ComposerPage p;
    p.Load(Markup{u"<div id=a style='height:10px;", c.first, u"'></div><div id=b style='height:10px;", c.second,
                  u"'></div>"},
           Reset);
    EXPECT_EQ(p.BorderBox(p.P("b")).top - p.BorderBox(p.P("a")).bottom, c.gap)
        << c.gap;
  }
}

TEST(BlockLayout, PaddingOrBorderStopsCollapseThroughTheTop) {
  struct CASE {
    const char16_t* parent;
    int childTop;  // child's border top in the document
  } cases[] = {
      {u"margin-top:20px", 20},                              // collapsed: one 20 px gap
      {u"margin-top:20px;padding-top:1px", 20 + 1 + 10},     // parent margin, padding, child margin
      {u"margin-top:20px;border-top:3px solid", 20 + 3 + 10},
  };
  for (const auto& c : cases) {
    ComposerPage p;
    p.Load(Markup{u"<div id=o style='", c.parent, u"'><div id=i style='margin-top:10px;height:5px'></div></div>"},
           Reset);
    EXPECT_EQ(p.BorderBox(p.P("i")).top, c.childTop);
  }
}

TEST(BlockLayout, LastChildBottomMarginCollapsesWithItsParents) {
  ComposerPage p;
  p.Load(u"<div id=o style='margin-bottom:10px'><div style='height:5px;margin-bottom:20px'></div></div>"
         u"<div id=n style='height:5px'></div>",
         Reset);
  // 20 (child) and 10 (parent) give one 20 px gap below the child.
  EXPECT_EQ(p.BorderBox(p.P("n")).top, 25);
}

// Adjoining margins collapse to the largest positive one plus the most
// negative one; a first or last child's margin goes through its
// container's open edge, outside the container's border box, and an empty
// box lets its margins through both ways.
TEST(BlockLayout, CollapsedMarginsLieOutsideTheBoxesTheyPassThrough) {
  struct CASE {
    const char16_t* html;
    const char* id;
    int top, bottom;  // the element's border box in the document
  } cases[] = {
      {u"<div style='height:10px;margin-bottom:-30px'></div><div id=b style='height:10px;margin-top:20px'></div>",
       "b", 0, 10},
      {u"<div style='height:10px;margin-bottom:-10px'></div><div id=b style='height:10px;margin-top:-20px'></div>",
       "b", -10, 0},
      {u"<div style='height:40px;margin-bottom:-10px'></div><div id=b style='height:10px;margin-top:30px'></div>",
       "b", 60, 70},
      {u"<div id=o><div style='margin-top:20px;height:5px'></div></div>", "o", 20, 25},
      {u"<div id=o style='margin-top:5px'><div><div style='margin-top:20px;height:5px'></div></div></div>", "o", 20,
       25},
      {u"<div id=o><div style='height:5px;margin-bottom:20px'></div></div><div id=n style='height:5px'></div>", "o",
       0, 5},
      {u"<div><div style='height:5px;margin-bottom:20px'></div></div><div id=n style='height:5px'></div>", "n", 25,
       30},
      {u"<div style='height:30px;margin-bottom:10px'><div style='height:5px;margin-bottom:20px'></div></div>"
       u"<div id=n style='height:5px'></div>",
       "n", 40, 45},
      {u"<div id=o><div style='margin:15px 0 25px'></div><div style='height:5px;margin-top:10px'></div></div>", "o",
       25, 30},
      {u"<div style='height:5px'></div><div style='margin:15px 0 -5px'></div><div id=n style='height:5px'></div>",
       "n", 15, 20},
      {u"<div id=o style='border-top:5px solid;border-bottom:5px solid'><div style='margin-bottom:-50px'></div></div>",
       "o", 0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    ComposerPage p;
    p.Load(c.html, Reset);
    AREA b = p.BorderBox(p.P(c.id));
    EXPECT_EQ(b.top, c.top);
    EXPECT_EQ(b.bottom, c.bottom);
  }
}

// A line with height stands between a block's top and bottom margins: the
// margin handed down from the sibling above does not swallow the block's
// own bottom margin, whatever the line holds.
TEST(BlockLayout, ALineKeepsTheBottomMarginFromCollapsing) {
  struct CASE {
    const char16_t* content;
    int gap;  // between the block's border bottom and the next block's border top
  } cases[] = {
      {u"<img style='width:20px;height:20px;vertical-align:top'>", 4},
      {u"<span style='display:inline-block;width:20px;height:20px'></span>", 4},
      {u"x", 4},
      {u"<br>", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    ComposerPage p;
    p.configure = true;
    std::u16string html = u"<div style='height:10px;margin-bottom:16px'></div><div id=o style='margin-bottom:4px'>";
    html += c.content;
    html += u"</div><div id=n style='height:5px'></div>";
    p.Load(html.c_str(), Reset);
    EXPECT_GT(p.BorderBox(p.P("o")).bottom, 26) << "the block holds its line";
    EXPECT_EQ(p.BorderBox(p.P("n")).top - p.BorderBox(p.P("o")).bottom, c.gap);
  }
}

// An object without data shows its content in its place, its own text too.
TEST(BlockLayout, AnObjectWithoutDataShowsItsFallbackText) {
  const char16_t* cases[] = {u"<object>fallback</object>", u"<object><span>fallback</span></object>",
                             u"a<object>fallback</object>b"};
  for (const char16_t* content : cases) {
    SCOPED_TRACE(std::string(content, content + std::char_traits<char16_t>::length(content)));
    ComposerPage p;
    p.configure = true;
    std::u16string html = u"<div id=o>" + std::u16string(content) + u"</div>";
    p.Load(html.c_str(), Reset);
    std::u16string shown;
    for (const auto& [box, text] : p.Snapshot()) shown += text;
    EXPECT_NE(shown.find(u"fallback"), std::u16string::npos);
    EXPECT_EQ(p.BorderBox(p.P("o")).bottom - p.BorderBox(p.P("o")).top, 20) << "one line";
  }
}

TEST(BlockLayout, AutoMarginsCentreAndRoundTheBoxDownToEven) {
  struct CASE {
    int width, left, right;
  } cases[] = {{600, 100, 700}, {601, 99, 700}, {599, 100, 699}};
  for (const auto& c : cases) {
    ComposerPage p;
    std::u16string html = u"<div id=c style='margin:0 auto;height:10px;width:" + U16(c.width) + u"px'></div>";
    p.Load(html.c_str(), Reset);
    PLOT* b = p.P("c");
    int free = 800 - c.width;
    EXPECT_EQ(b->margins[0], free / 2);
    EXPECT_EQ(b->margins[2], free / 2);
    EXPECT_EQ(b->box.right - b->box.left, c.width + 2 * (free / 2));
    EXPECT_EQ(p.BorderBox(b).left, c.left);
    EXPECT_EQ(p.BorderBox(b).right, c.right);
  }
}

TEST(BlockLayout, OverflowOfAtMostFourPixelsNeverScrolls) {
  struct CASE {
    int inner;
    bool scrolls;
  } cases[] = {{100, false}, {104, false}, {105, true}, {300, true}};
  for (const auto& c : cases) {
    ComposerPage p;
    std::u16string html =
        u"<div id=s style='height:100px;overflow:auto'><div style='height:" + U16(c.inner) + u"px'></div></div>";
    p.Load(html.c_str(), Reset);
    EXPECT_EQ((p.P("s")->plotFlags & PLOT_SCROLLS_Y) != 0, c.scrolls) << c.inner;
    EXPECT_EQ(p.P("s")->box.bottom - p.P("s")->box.top, 100);
  }
}

TEST(BlockLayout, MaxWidthClampsAndDisplayNoneHasNoBox) {
  ComposerPage p;
  p.Load(u"<div id=m style='max-width:300px;height:10px'></div><div id=n style='display:none'><p id=q>x</p></div>",
         Reset);
  EXPECT_EQ(p.P("m")->box.right - p.P("m")->box.left, 300);
  EXPECT_EQ(p.cmps.ShownPlot(p.E("n")), nullptr);
  EXPECT_EQ(p.cmps.ShownPlot(p.E("q")), nullptr);
}

TEST(BlockLayout, AbsoluteBoxesByTheirOffsets) {
  ComposerPage p;
  p.Load(u"<div id=c style='position:relative;width:400px;height:300px;padding:10px'>"
         u"<div id=s style='height:20px'></div>"
         u"<div id=a style='position:absolute;left:5px;top:7px;width:50px;height:60px'></div>"
         u"<div id=r style='position:absolute;right:5px;bottom:7px;width:50px;height:60px'></div>"
         u"<div id=t style='position:absolute;width:30px;height:30px'></div></div>",
         Reset);
  AREA c = p.BorderBox(p.P("c"));
  EXPECT_EQ(p.BorderBox(p.P("a")), AREA(c.left + 5, c.top + 7, c.left + 55, c.top + 67));
  // Anchored by right and bottom: the padding box's edges less the offsets.
  EXPECT_EQ(p.BorderBox(p.P("r")), AREA(c.right - 55, c.bottom - 67, c.right - 5, c.bottom - 7));
  // Both offsets auto: its static position, below the 20 px block.
  EXPECT_EQ(p.BorderBox(p.P("t")).left, c.left + 10);
  EXPECT_EQ(p.BorderBox(p.P("t")).top, c.top + 10 + 20);
}

struct ABSOLUTE_MARGIN_CASE {
  const char16_t* style;  // the absolute box's own, inside a 400 x 300 padding box
  AREA border;            // its border box, from the containing padding box's corner
};

TEST(BlockLayout, AbsoluteBoxesShareTheRoomTheirOffsetsLeaveWithAutoMargins) {
  const ABSOLUTE_MARGIN_CASE cases[] = {
      // Both offsets and the size set: the auto margins centre the box.
      {u"left:0;right:0;width:100px;margin:0 auto;top:0;height:10px", AREA(150, 0, 250, 10)},
      {u"left:20px;right:80px;width:100px;margin:0 auto;top:0;height:10px", AREA(120, 0, 220, 10)},
      {u"left:0;right:0;width:100px;margin-left:auto;top:0;height:10px", AREA(300, 0, 400, 10)},
      {u"left:0;right:0;width:100px;margin-right:auto;top:0;height:10px", AREA(0, 0, 100, 10)},
      {u"top:0;bottom:0;height:100px;margin:auto 0;left:0;width:10px", AREA(0, 100, 10, 200)},
      {u"top:0;bottom:0;height:100px;margin-top:auto;left:0;width:10px", AREA(0, 200, 10, 300)},
      // A width its limit narrowed counts as given.
      {u"left:0;right:0;max-width:100px;margin-left:auto;top:0;height:10px", AREA(300, 0, 400, 10)},
      // Too wide for the room: the left margin stays 0; vertically the two share the overflow.
      {u"left:0;right:0;width:500px;margin:0 auto;top:0;height:10px", AREA(0, 0, 500, 10)},
      {u"top:0;bottom:0;height:400px;margin:auto 0;left:0;width:10px", AREA(0, -50, 10, 350)},
      // An offset or the size auto: the auto margins are 0.
      {u"left:100px;margin:0 auto;width:50px;top:0;height:10px", AREA(100, 0, 150, 10)},
      {u"right:100px;margin:0 auto;width:50px;top:0;height:10px", AREA(250, 0, 300, 10)},
      {u"left:0;right:0;margin:0 auto;top:0;height:10px", AREA(0, 0, 400, 10)},
      {u"top:30px;margin:auto 0;height:50px;left:0;width:10px", AREA(0, 30, 10, 80)},
  };
  for (const ABSOLUTE_MARGIN_CASE& c : cases) {
    ComposerPage p;
    std::u16string html = u"<div id=c style='position:relative;width:380px;height:280px;padding:10px;margin:0 40px'>"
                          u"<div id=a style='position:absolute;";
    html += c.style;
    html += u"'></div></div>";
    p.Load(html.c_str(), Reset);
    std::string at(c.style, c.style + std::char_traits<char16_t>::length(c.style));
    PLOT* a = p.P("a");
    ASSERT_TRUE(a) << at;
    AREA box = p.BorderBox(a), cb = p.BorderBox(p.P("c"));
    EXPECT_EQ(AREA(box.left - cb.left, box.top - cb.top, box.right - cb.left, box.bottom - cb.top), c.border) << at;
  }
}

struct SHRINK_CASE {
  const char16_t* style;  // the absolute box's own
  const char16_t* text;
  int left, width;        // its border box, from the containing padding box's left; -1: the text's width
};

TEST(BlockLayout, AbsoluteBoxesWithoutAWidthShrinkToFitTheirContainingBox) {
  // The containing padding box is 220 px wide, 50 px from the page's edge.
  const char16_t* many = u"one two three four five six seven eight nine ten eleven twelve thirteen fourteen";
  const SHRINK_CASE cases[] = {
      {u"left:0", many, 0, 220},
      {u"left:30px", many, 30, 190},
      {u"right:30px", many, 0, 190},  // placed against the right offset
      {u"", many, 10, 210},           // at its static place, the container's content edge
      {u"left:0;padding:5px;border:2px solid", many, 0, 220},
      {u"left:0", u"ab", 0, -1},
      {u"left:100px", u"Pneumonoultramicroscopicsilicovolcanoconiosis", 100, -1},
  };
  for (const SHRINK_CASE& c : cases) {
    ComposerPage p;
    std::u16string html = u"<div id=c style='position:relative;margin-left:50px;width:200px;padding:0 10px'>"
                          u"<div id=a style='position:absolute;";
    html += c.style;
    html += u"'>";
    html += c.text;
    html += u"</div></div>";
    p.Load(html.c_str(), Reset);
    std::string at(c.style, c.style + std::char_traits<char16_t>::length(c.style));
    PLOT* a = p.P("a");
    ASSERT_TRUE(a) << at;
    AREA box = p.BorderBox(a);
    int width = c.width >= 0 ? c.width : ComposerPage::Width(p.E("a"), c.text);
    if (c.width < 0) width += box.right - box.left - a->ContentWidth();
    EXPECT_EQ(box.right - box.left, width) << at;
    int left = c.style == std::u16string(u"right:30px") ? 50 + 220 - 30 - width : 50 + c.left;
    EXPECT_EQ(box.left, left) << at;
    // Every run within the box's content, on as many lines as that takes.
    std::vector<PLOT*> runs = p.Runs(p.E("a"));
    ASSERT_FALSE(runs.empty()) << at;
    int lines = 0, lastTop = -1;
    for (PLOT* r : runs) {
      AREA rb = ComposerPage::DocumentBox(r);
      EXPECT_LE(rb.right - r->translateX, box.right - a->borders[2] - a->paddings[2]) << at;
      if (rb.top != lastTop) ++lines, lastTop = rb.top;
    }
    if (c.text == many) EXPECT_GT(lines, 1) << at;
    else EXPECT_EQ(lines, 1) << at;
  }
}

// White space ending a line does not widen a box sized by its content,
// wherever the space lies; within the line it counts.
TEST(BlockLayout, SpaceEndingALineDoesNotWidenABoxSizedByItsContent) {
  struct CASE {
    const char16_t* content;
    const char16_t* measured;  // the text whose width the box takes
  } cases[] = {
      {u"ab ", u"ab"},
      {u"<span>ab </span>", u"ab"},
      {u"<span>ab </span> ", u"ab"},
      {u"<span>ab </span>cd", u"ab cd"},
      {u"<span>ab</span> <span>cd </span> <br>ef ", u"ab cd"},
      {u"ab <span style='display:inline-block;width:30px;height:5px'></span>", u"ab "},
  };
  for (const CASE& c : cases) {
    ComposerPage p;
    std::u16string html = u"<div id=f style='float:left'>";
    html += c.content;
    html += u"</div><p>after</p>";
    p.Load(html.c_str(), Reset);
    std::string at(c.content, c.content + std::char_traits<char16_t>::length(c.content));
    PLOT* f = p.P("f");
    ASSERT_TRUE(f) << at;
    int width = ComposerPage::Width(p.E("f"), c.measured);
    if (std::u16string(c.content).find(u"inline-block") != std::u16string::npos) width += 30;
    EXPECT_EQ(f->ContentWidth(), width) << at;
  }
}

TEST(BlockLayout, AbsoluteBoxesWaitForAContainingBoxSizedByItsContent) {
  ComposerPage p;
  p.Load(u"<div id=f style='float:left;position:relative;padding:5px'><div style='width:300px;height:120px'></div>"
         u"<div id=pc style='position:absolute;left:0;top:0;width:50%;height:20%'></div>"
         u"<div id=fill style='position:absolute;left:10px;right:20px;top:30px;bottom:10px'></div></div>",
         Reset);
  // The float is 300 x 120 inside its padding once its content is in; the
  // boxes take their sizes from that, not from the float's first guess.
  AREA f = p.BorderBox(p.P("f"));
  ASSERT_EQ(f, AREA(0, 0, 310, 130));
  EXPECT_EQ(p.BorderBox(p.P("pc")), AREA(0, 0, 155, 26));
  EXPECT_EQ(p.BorderBox(p.P("fill")), AREA(10, 30, 290, 120));
  auto first = p.Snapshot();
  p.LayOutAgain();
  EXPECT_EQ(p.Snapshot(), first);
}

TEST(BlockLayout, AnAbsoluteBoxInALineTakesItsStaticPlaceOnceTheLineIsAligned) {
  ComposerPage p;
  p.Load(u"<div id=c style='position:relative;width:400px;text-align:center'>ab <span id=s>cd<b id=a "
         u"style='position:absolute;width:5px;height:5px'></b></span></div>",
         Reset);
  std::vector<PLOT*> runs = p.Runs(p.E("s"));
  ASSERT_EQ(runs.size(), 1u);
  AREA cd = ComposerPage::DocumentBox(runs[0]);
  // The centred line moved the span; the box sits right after "cd".
  EXPECT_GT(cd.left, 100);
  AREA a = p.BorderBox(p.P("a"));
  EXPECT_EQ(a.left, cd.right);
  EXPECT_EQ(a.top, cd.top);
  EXPECT_EQ(a.right - a.left, 5);
}

TEST(BlockLayout, AnEmptyInlineElementTakesOnlyItsOwnEdges) {
  ComposerPage p;
  p.Load(u"<p id=p style='width:300px'>a<span id=s></span>b <span id=t style='padding:0 4px'></span>c</p>", Reset);
  std::vector<PLOT*> runs = p.Runs(p.E("p"));
  ASSERT_EQ(runs.size(), 3u);
  for (PLOT* r : runs) EXPECT_EQ(r->lineTop, 0) << Utf8(ComposerPage::RunText(r).c_str());
  AREA a = ComposerPage::DocumentBox(runs[0]), b = ComposerPage::DocumentBox(runs[1]);
  AREA s = ComposerPage::DocumentBox(p.P("s")), t = ComposerPage::DocumentBox(p.P("t"));
  EXPECT_EQ(s.left, a.right);
  EXPECT_EQ(s.right, a.right);
  EXPECT_EQ(b.left, a.right);
  EXPECT_EQ(t.left, b.right);
  EXPECT_EQ(t.right - t.left, 8);
  EXPECT_EQ(ComposerPage::DocumentBox(runs[2]).left, t.right);
}

TEST(BlockLayout, NestingAtTheTreesDepthLimit) {
  // Built through the tree, which accepts nodes down to its depth limit.
  ComposerPage p;
  HTML_ELMT* deepest = nullptr;
  p.Load(u"<div id=top></div>", u"body{margin:0} div{padding-left:1px}", [&](HTML_TREE& tree) {
    HTML_NODE* at = tree.root;
    for (HTML_NODE* n = tree.root; n; n = n->LayNextNode())
      if (n->IsElement() && n->AsElement()->slots[HTML_KEY_ID]) at = n;
    while (at->depth < HTML_DEPTH_LIMIT - 1) {
      HTML_ELMT* e = tree.InsertElement(at, HTML_ATTACH_LAST);
      ASSERT_TRUE(e);
      e->SetTag(HTML_TAG_DIV);
      at = deepest = e;
    }
    HTML_TEXT* t = tree.InsertRecord(at, HTML_ATTACH_LAST);
    ASSERT_TRUE(t);
    t->text.Append(u"x");
  });
  ASSERT_TRUE(deepest);
  EXPECT_EQ(deepest->depth, HTML_DEPTH_LIMIT - 1);
  PLOT* r = p.cmps.ShownPlot(deepest);
  ASSERT_TRUE(r);
  // One pixel of padding per level.
  EXPECT_EQ(p.BorderBox(r).left, deepest->depth - 3);
  EXPECT_EQ(p.Runs(deepest).size(), 1u);
}

// Runs work on a thread with a small stack, as a pool worker would have.
void OnSmallStack(const std::function<void()>& work, size_t bytes) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  auto run = [](void* w) -> void* {
    (*static_cast<const std::function<void()>*>(w))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(BlockLayout, InlineBoxesNestedToTheDepthLimitWrapOnASmallStack) {
  ComposerPage p;
  HTML_ELMT* deepest = nullptr;
  p.Load(u"<div id=top style='width:60px'></div>", Reset, [&](HTML_TREE& tree) {
    HTML_NODE* at = tree.root;
    for (HTML_NODE* n = tree.root; n; n = n->LayNextNode())
      if (n->IsElement() && n->AsElement()->slots[HTML_KEY_ID]) at = n;
    while (at->depth < HTML_DEPTH_LIMIT - 1) {
      HTML_ELMT* e = tree.InsertElement(at, HTML_ATTACH_LAST);
      ASSERT_TRUE(e);
      e->SetTag(HTML_TAG_SPAN);
      at = deepest = e;
    }
    HTML_TEXT* t = tree.InsertRecord(at, HTML_ATTACH_LAST);
    ASSERT_TRUE(t);
    t->text.Append(u"aaa bbb ccc ddd eee fff ggg hhh");
  });
  ASSERT_TRUE(deepest);
  p.cmps.outdated |= CMPS_OUT_FULL;
  int result = 0;
  OnSmallStack([&] { result = p.cmps.Rebuild(nullptr, 0); }, 1 << 20);
  EXPECT_EQ(result, 1);
  // The words wrap: several lines, each piece of the innermost box below the last.
  std::vector<PLOT*> runs = p.Runs(deepest);
  EXPECT_GE(runs.size(), 4u);
  int pieces = 0;
  for (PLOT* q = FirstPlot(deepest, p.cmps.shownSet); q && q->IsValid(); q = q->NextPlot()) ++pieces;
  EXPECT_EQ(pieces, int(runs.size()));
}

// A percentage height needs a containing box whose height is known: the
// root's box is the viewport (800 x 600 here), or its own height when it has
// one; below it every box on the way down must have a height of its own,
// else the percentage counts as auto.
TEST(BlockLayout, PercentageHeightsFollowDefiniteAncestorsFromTheViewport) {
  struct CASE {
    const char16_t* sheet;
    const char16_t* html;
    const char* id;
    int height;  // border-box height
  } cases[] = {
      {u"html{height:100%}", u"<div id=a></div>", "a", 0},
      {u"html{height:100%} body{height:100%}", u"<div id=a style='height:50%'></div>", "a", 300},
      {u"html{height:50%} body{height:100%}", u"<div id=a style='height:100%'></div>", "a", 300},
      {u"html{height:200px} body{height:50%}", u"<div id=a style='height:50%'></div>", "a", 50},
      // Nested percentages multiply down.
      {u"html,body{height:100%}", u"<div style='height:50%'><div id=a style='height:50%'></div></div>", "a", 150},
      {u"html,body{height:100%}", u"<div style='height:120px;padding:10px'><div id=a style='height:25%'></div></div>",
       "a", 30},
      // The body's own height: the root's room less nothing (margins 0).
      {u"html,body{height:100%}", u"<div id=a style='height:100%'></div>", "a", 600},
      // Without a height of its own the root is the viewport's height, also under taller content.
      {u"body{height:100%}", u"<div id=a style='height:50%'><div style='height:40px'></div></div>", "a", 300},
      {u"body{height:100%}", u"<div style='height:900px'></div><div id=a style='height:50%'></div>", "a", 300},
      {u"", u"<div id=a style='height:100%'><div style='height:25px'></div></div>", "a", 25},
      // An auto-height ancestor in between makes the percentage auto.
      {u"html,body{height:100%}", u"<div><div id=a style='height:50%'><div style='height:7px'></div></div></div>", "a",
       7},
      {u"html,body{height:100%}", u"<div style='min-height:100px'><div id=a style='height:50%'></div></div>", "a", 0},
  };
  for (const CASE& c : cases) {
    ComposerPage p;
    std::u16string sheet = std::u16string(Reset) + c.sheet;
    p.Load(c.html, sheet.c_str());
    AREA a = p.BorderBox(p.P(c.id));
    EXPECT_EQ(a.bottom - a.top, c.height) << Utf8(c.sheet) << " " << Utf8(c.html);
  }
}

// A table of the whole page centres its cell's content both ways, as the
// picture viewer's page does.
TEST(BlockLayout, AWholePageTableCentresItsCellBothWays) {
  ComposerPage p;
  p.Load(u"<table id=t style='width:100%;height:100%'><tr><td style='vertical-align:middle'>"
         u"<div id=a style='width:60px;height:40px;margin:0 auto'></div></td></tr></table>",
         u"body{margin:0;height:100%} table{display:table;border-spacing:0} tr{display:table-row}"
         u"tbody{display:table-row-group} td{display:table-cell;padding:0}");
  EXPECT_EQ(p.BorderBox(p.P("t")), AREA(0, 0, 800, 600));
  AREA a = p.BorderBox(p.P("a"));
  EXPECT_EQ(a.right - a.left, 60);
  EXPECT_EQ(a.bottom - a.top, 40);
  EXPECT_EQ(a.left, 370);
  EXPECT_EQ(a.top, 280);
}

TEST(BlockLayout, ABoxOfItsOwnLinesDropsTheWhiteSpaceItStartsWith) {
  // White space at the start of a box that starts its own lines collapses
  // away, whatever stood before the box in its container's line: each box
  // lays out as it does without that white space.
  struct CASE {
    const char* name;
    const char16_t* before;  // the page up to the box, which opens with white space
    const char16_t* after;
  } cases[] = {
      {"in-line block after an in-line block", u"<div><span style='display:inline-block'>a</span><div id=t style='display:inline-block'>",
       u"<div>b</div></div></div>"},
      {"in-line block after a word", u"<div>word<span id=t style='display:inline-block'>", u"b</span></div>"},
      {"float after a word", u"<div>word<div id=t style='float:left'>", u"<div>b</div></div></div>"},
      {"block inside an in-line box after a word", u"<div><span>word<div id=t>", u"<b>b</b></div></span></div>"},
  };
  for (const CASE& c : cases) {
    AREA boxes[2];
    for (int spaced = 0; spaced < 2; ++spaced) {
      ComposerPage p;
      p.Load((std::u16string(c.before) + (spaced ? u"\n   " : u"") + c.after).c_str(), u"body{margin:0}");
      ASSERT_TRUE(p.P("t")) << c.name;
      boxes[spaced] = p.DocumentBox(p.P("t"));
    }
    EXPECT_EQ(boxes[1], boxes[0]) << c.name;
  }
}

}  // namespace

namespace {

// An inherited margin or padding is the parent's as computed, in pixels:
// em and ex of the parent's font, not the child's.
TEST(BlockLayout, InheritedLengthsAreTheParentsInPixels) {
  const struct {
    const char16_t* parent;
    const char16_t* child;
    int left;  // the child's content box left
  } cases[] = {
      {u"font-size:20px;margin-left:1em", u"margin-left:inherit", 40},
      {u"font-size:20px;margin-left:1em", u"font-size:10px;margin-left:inherit", 40},
      {u"font-size:20px;padding-left:1em", u"padding-left:inherit;border:0 solid", 40},
      {u"font-size:20px;margin-left:2em", u"margin-left:1em", 60},
      {u"font-size:20px;margin:1em", u"font-size:10px;margin:inherit", 40},
  };
  for (const auto& c : cases) {
    ComposerPage p;
    p.Load(Markup{u"<div style='", c.parent, u"'><div id=c style='", c.child, u"'></div></div>"}, u"body{margin:0}");
    PLOT* box = p.P("c");
    EXPECT_EQ(ComposerPage::BorderBox(box).left + box->borders[0] + box->paddings[0], c.left) << Utf8(c.child);
  }
}

}  // namespace

namespace {

// Without a positioned ancestor an absolute or fixed box is placed in the
// viewport the root covers: the root's border and padding do not move it.
TEST(BlockLayout, AbsoluteBoxesWithoutAPositionedAncestorTakeTheViewport) {
  const char16_t* boxes[] = {u"position:absolute", u"position:fixed"};
  for (const char16_t* box : boxes) {
    ComposerPage p;
    std::u16string html = u"<div id=a style='";
    html += box;
    html += u";left:0;top:0;width:100%;height:100%'></div><div id=b style='";
    html += box;
    html += u";right:10px;bottom:20px;width:30px;height:40px'></div>";
    p.Load(html.c_str(), u"html{border:100px solid red;padding:7px} body{margin:0}");
    EXPECT_EQ(p.BorderBox(p.P("a")), AREA(0, 0, 800, 600)) << Utf8(box);
    EXPECT_EQ(p.BorderBox(p.P("b")), AREA(800 - 40, 600 - 60, 800 - 10, 600 - 20)) << Utf8(box);
  }
  // A positioned root contains them by its padding box.
  ComposerPage p;
  p.Load(u"<div id=a style='position:absolute;left:0;top:0;width:30px;height:40px'></div>",
         u"html{position:relative;border:100px solid red;padding:7px} body{margin:0}");
  AREA a = p.BorderBox(p.P("a"));
  EXPECT_EQ(a.left, 100);
  EXPECT_EQ(a.top, 100);
}

}  // namespace
