// Hit testing and character positions on painted pages, the geometry that
// scripts read, and the viewport: scrolling by flags, zoom and text size
// factors, and the scroll bar zones.
#include "PaintKit.h"
#include "core/Memory.h"

namespace {

// Dropping the body margin puts the first box at page position (0, 0), so the pixel positions in
// these tests follow from the inline styles alone.
constexpr const char16_t* Reset = u"body{margin:0}";

TEST(Pointing, LaterOfOverlappingSiblingsWinsWithoutAllocating) {
  PaintPage p;
  // The boxes span a 0..40, b 20..60 because of its negative margin, and c 60..100. Only y = 30
  // lies in two boxes at once, and the later sibling b must win there.
  p.Load(u"<div id=a style='height:40px'></div><div id=b style='height:40px;margin-top:-20px'></div>"
         u"<div id=c style='height:40px'></div>",
         Reset);
  p.Paint();
  // Counting covers the hit tests alone. The byte difference is read before counting stops, and
  // the expected plots are looked up only afterwards, so their cost cannot enter the sum.
  CountAllocatedBytes(1);
  unsigned long long before = AllocatedBytes();
  PLOT* top = p.cmps.PixelToPlot(PAIR(10, 30), 0);
  PLOT* upper = p.cmps.PixelToPlot(PAIR(10, 10), 0);
  PLOT* lower = p.cmps.PixelToPlot(PAIR(10, 70), 0);
  EXPECT_EQ(AllocatedBytes() - before, 0u);
  CountAllocatedBytes(0);
  EXPECT_EQ(top, p.P("b"));
  EXPECT_EQ(upper, p.P("a"));
  EXPECT_EQ(lower, p.P("c"));
}

TEST(Pointing, PointerEventsNoneFallsThroughToTheHitTargetBelow) {
  PaintPage p;
  p.Load(u"<div id=o style='height:60px'><div id=i style='height:40px;pointer-events:none'></div></div>", Reset);
  p.Paint();
  // The point lies inside both boxes. The inner one refuses pointer events, so the answer is its
  // parent and not null.
  EXPECT_EQ(p.cmps.PixelToPlot(PAIR(10, 10), 0), p.P("o"));
}

TEST(Pointing, RotatedBoxIsMissedOutsideItsTurnedContent) {
  PaintPage p;
  // Before turning, the box covers 100..200 by 100..120. A quarter turn about its centre (150,
  // 110) makes it cover 140..160 by 60..160, so y = 70 and y = 150 hit only if the test follows
  // the transform.
  p.Load(u"<div id=r style='margin:100px;width:100px;height:20px;background:#00f;transform:rotate(90deg)'></div>",
         Reset);
  p.Paint();
  PLOT* r = p.P("r");
  EXPECT_EQ(p.cmps.PixelToPlot(PAIR(150, 70), 0), r);
  EXPECT_EQ(p.cmps.PixelToPlot(PAIR(150, 150), 0), r);
  // Inside the painted bounds, outside the upright 20 px wide content.
  ASSERT_TRUE(r->drawnArea.Contains(139, 110));
  EXPECT_NE(p.cmps.PixelToPlot(PAIR(139, 110), 0), r);
  // This point is inside the box as laid out but outside it as turned, so testing against the
  // untransformed box would wrongly hit.
  EXPECT_NE(p.cmps.PixelToPlot(PAIR(110, 110), 0), r);
}

TEST(Pointing, NearestRunOnTheRowRightOfALine) {
  PaintPage p;
  p.Load(u"<p id=t style='margin:0'>short</p>", Reset);
  p.Paint();
  PLOT* run = p.Runs(p.E("t"))[0];
  // The last argument chooses the mode: 1 takes the nearest run on the row although the pixel is
  // far right of the text, 0 takes what is really under the pixel, here the paragraph's block.
  EXPECT_EQ(p.cmps.PixelToPlot(PAIR(700, 10), 1), run);
  EXPECT_EQ(p.cmps.PixelToPlot(PAIR(700, 10), 0), p.P("t"));
}

TEST(Pointing, CharactersAndPixels) {
  PaintPage p;
  p.Load(u"<p id=t style='margin:0 0 0 40px'>mix</p>", Reset);
  p.Paint();
  PLOT* run = p.Runs(p.E("t"))[0];
  HTML_ELMT* e = p.E("t");
  // Widths are measured with the element's own font, so the expected positions hold whatever font
  // the test machine supplies.
  int w = ComposerPage::Width(e, u"m"), wi = ComposerPage::Width(e, u"i");
  ASSERT_EQ(w % 2, 0) << "the probe needs an even-width unit";
  CountAllocatedBytes(1);
  unsigned long long before = AllocatedBytes();
  // The middle of an even-width unit is its right half.
  EXPECT_EQ(p.cmps.PixelToCharacter(run, 40 + w / 2, 0), 1);
  // One pixel left of the middle still belongs to the left half and gives the position before "m".
  EXPECT_EQ(p.cmps.PixelToCharacter(run, 40 + w / 2 - 1, 0), 0);
  // The last pixel of "i" is in its right half, so the answer is the position after it, 2.
  EXPECT_EQ(p.cmps.PixelToCharacter(run, 40 + w + wi - 1, 0), 2);
  // The text starts at x = 40. Outside it the strict mode (0) answers -1, while mode 1 clamps to
  // the nearest end: 0 on the left, 3, the length of "mix", on the right.
  EXPECT_EQ(p.cmps.PixelToCharacter(run, 39, 0), -1);
  EXPECT_EQ(p.cmps.PixelToCharacter(run, 39, 1), 0);
  EXPECT_EQ(p.cmps.PixelToCharacter(run, 700, 0), -1);
  EXPECT_EQ(p.cmps.PixelToCharacter(run, 700, 1), 3);
  PAIR at;
  EXPECT_TRUE(p.cmps.CharacterToPixel(run, 0, at));
  EXPECT_EQ(at.x, 40);
  EXPECT_TRUE(p.cmps.CharacterToPixel(run, 2, at));
  EXPECT_EQ(at.x, 40 + w + wi);
  // Position 3 is the end of the text, so 4 is out of range. The call must fail and leave the
  // caller's point as it was, which the odd starting value makes visible.
  PAIR kept(-7, -7);
  EXPECT_FALSE(p.cmps.CharacterToPixel(run, 4, kept));
  EXPECT_EQ(kept, PAIR(-7, -7));
  EXPECT_EQ(AllocatedBytes() - before, 0u);
  CountAllocatedBytes(0);
  EXPECT_EQ(p.cmps.PixelToCharacter(p.P("t"), 45, 1), -1);  // not a run
}

TEST(Pointing, NodeGeometry) {
  PaintPage p;
  p.Load(u"<div id=o style='margin:10px;padding:5px;border:3px solid'><div id=i style='margin:7px;height:10px'></div>"
         u"</div><div id=h style='display:none'>x</div>",
         Reset);
  p.Paint();
  LIST<AREA> areas;
  // A node that is not displayed still succeeds and yields one empty area at the origin, so
  // callers always find an item here. NodeToOffset below fails for the same node instead.
  EXPECT_EQ(p.cmps.NodeToPageArea(p.E("h"), areas), 1);
  ASSERT_EQ(areas.count, 1);
  EXPECT_EQ(areas.first->item, AREA(0, 0, 0, 0));
  // The list is emptied so that the count checked next comes from the second call alone.
  areas.Erase();
  p.cmps.NodeToPageArea(p.E("i"), areas);
  ASSERT_EQ(areas.count, 1);
  // Border box of the inner box: 10 + 3 + 5 + 7 from the left and the top.
  EXPECT_EQ(areas.first->item.left, 25);
  EXPECT_EQ(areas.first->item.top, 25);
  PAIR at;
  HTML_NODE* parent = nullptr;
  ASSERT_TRUE(p.cmps.NodeToOffset(p.E("i"), at, &parent, 0));
  EXPECT_EQ(at, PAIR(12, 12));  // padding 5 plus margin 7 from the padding edge
  EXPECT_EQ(parent, p.E("o"));
  EXPECT_FALSE(p.cmps.NodeToOffset(p.E("h"), at, &parent, 0));
  // Measured from the page and not from the parent, the position equals the corner of the border
  // box found above.
  EXPECT_TRUE(p.cmps.NodeToPixel(p.E("i"), at, 0x1 | 0x4));
  EXPECT_EQ(at, PAIR(25, 25));
}

TEST(Pointing, DecorationAreaGrowsByMarginsShadowAndOutline) {
  PaintPage p;
  p.Load(u"<div id=a style='margin:4px;height:10px'></div><div id=b style='box-shadow:3px 4px 5px 2px #000;height:10px'>"
         u"</div><div id=c style='outline:2px solid red;outline-offset:3px;height:10px'></div>",
         Reset);
  // Each side gets 5 px on top of what the style adds. For a: 100 - 4 - 5 = 91. For b the shadow
  // reaches blur plus spread, 7 px, shifted by (3, 4): left 100 + 3 - 7 - 5 = 91, top 100 + 4 - 7
  // - 5 = 92, right 200 + 3 + 7 + 5 = 215, bottom 216. For c: 100 - 2 - 3 - 5 = 90.
  struct CASE {
    const char* id;
    AREA grown;  // from (100, 100, 200, 200)
  } cases[] = {{"a", AREA(91, 91, 209, 209)}, {"b", AREA(91, 92, 215, 216)}, {"c", AREA(90, 90, 210, 210)}};
  for (const CASE& c : cases) {
    PLOT_RSLT r;
    p.cmps.TransformPlot(p.P(c.id), r, 0);
    AREA a(100, 100, 200, 200);
    p.cmps.AddDecorationArea(p.P(c.id), r, a);
    EXPECT_EQ(a, c.grown) << c.id;
  }
}

TEST(Viewport, TextSizeSteps) {
  // Factors are 16.16 fixed point, 65536 being 1.0, and a start of 0 counts as 1.0. Each step is a
  // tenth: 65536 * 1.1 rounds to 72090, and 72090 * 0.9 is 64881. Ten steps down would give zero,
  // so the old factor is kept, even when it is the unset 0.
  struct CASE {
    int start, steps, factor;
  } cases[] = {{0, 1, 72090}, {0, -1, 58982}, {72090, -1, 64881}, {0, -10, 0}, {72090, -10, 72090}, {0, 0, 65536}};
  for (const CASE& c : cases) {
    HTML_CMPS cmps;
    cmps.fontFactor = c.start;
    cmps.outdated = 0;
    cmps.IncrementFont(c.steps);
    EXPECT_EQ(cmps.fontFactor, c.factor) << c.start << " " << c.steps;
    // The update bits are owed in every case, including those where the factor did not change.
    EXPECT_EQ(cmps.outdated & 0x4E0u, 0x4E0u);
  }
  HTML_CMPS cmps;
  cmps.zoomFactor = 0x18000;
  cmps.outdated = 0;
  // Unlike IncrementFont, setting the zoom it already has marks nothing as outdated; only a real
  // change does.
  cmps.SetFactor(0x18000);
  EXPECT_EQ(cmps.outdated, 0u);
  cmps.SetFactor(0x20000);
  EXPECT_EQ(cmps.zoomFactor, 0x20000);
  EXPECT_EQ(cmps.outdated, 0x4E0u);
}

struct VIEW_CASE {
  int x, y;
  unsigned flags;
  // The expected scroll position, and whether the call reports a move from the starting position
  // (100, 1000).
  int scrollX, scrollY, moved;
};

TEST(Viewport, ScrollingByFlags) {
  PaintPage p;
  p.Load(u"<div style='width:3000px;height:5000px'></div>", Reset);
  // The limits in the table depend on this view size: the furthest scroll is 3000 - 800 = 2200
  // across and 5000 - 600 = 4400 down.
  ASSERT_EQ(p.cmps.viewWidth, 800);
  ASSERT_EQ(p.cmps.viewHeight, 600);
  const int K = VIEW_KEEP;
  // VIEW_LEFT_WHEN_NEAR sends any x below the view width to 0, so 799 gives 0 and 800 stays.
  // VIEW_KEEP_IF_SHOWN leaves the view alone while the target is at least 16 px above its bottom
  // edge: 1584 stays, 1585 scrolls. VIEW_BELOW_TOP stops 15 px short of the target, 1585 becoming
  // 1570, and 10 is clamped to 0.
  const VIEW_CASE cases[] = {
      {K, K, 0, 100, 1000, 0},
      {799, K, VIEW_LEFT_WHEN_NEAR, 0, 1000, 1},
      {800, K, VIEW_LEFT_WHEN_NEAR, 800, 1000, 1},
      {K, 1000 + 600 - 15, VIEW_KEEP_IF_SHOWN, 100, 1585, 1},
      {K, 1000 + 600 - 16, VIEW_KEEP_IF_SHOWN, 100, 1000, 0},
      {K, 1000 + 600 - 15, VIEW_KEEP_IF_SHOWN | VIEW_BELOW_TOP, 100, 1570, 1},
      {K, 10, VIEW_BELOW_TOP, 100, 0, 1},
      {5000, 9000, 0, 2200, 4400, 1},
      {-5, -5, 0, 0, 0, 1},
      {-5, -5, VIEW_UNCLAMPED, -5, -5, 1},
      {300, 300, VIEW_KEEP_X, 100, 300, 1},
  };
  for (const VIEW_CASE& c : cases) {
    p.cmps.SetViewport(100, 1000, 0);
    // The target is set after the reset call, which would itself have dropped it.
    p.cmps.fragmentTarget = p.doc.page.tree.root;
    int moved = p.cmps.SetViewport(c.x, c.y, c.flags);
    EXPECT_EQ(moved, c.moved) << c.x << "," << c.y << " " << std::hex << c.flags;
    EXPECT_EQ(p.cmps.scrollX, c.scrollX) << c.x << "," << c.y << " " << std::hex << c.flags;
    EXPECT_EQ(p.cmps.scrollY, c.scrollY) << c.x << "," << c.y << " " << std::hex << c.flags;
    // Every call drops a pending jump to the fragment.
    EXPECT_EQ(p.cmps.fragmentTarget, nullptr);
  }
  // The root element mirrors the viewport, which painting reads.
  p.cmps.SetViewport(0, 250, 0);
  PLOT* root = &p.cmps.plots[p.cmps.shownSet].first->item;
  EXPECT_EQ(HTML_CMPS::Peek(root->element)->scrollY, 250);
}

TEST(Viewport, ShortDocumentStaysAtTheTopAndNodesScrollIntoView) {
  PaintPage p;
  p.Load(u"<div style='height:100px'></div>", Reset);
  // A document shorter than the view has no scroll range, so the request is clamped to 0 and no
  // move is reported.
  EXPECT_EQ(p.cmps.SetViewport(0, 400, 0), 0);
  EXPECT_EQ(p.cmps.scrollY, 0);
  PaintPage q;
  q.Load(u"<div style='height:1000px'></div><div id=t style='height:10px'></div><div style='height:2000px'></div>",
         Reset);
  EXPECT_EQ(q.cmps.SetViewport(q.E("t"), 0), 1);
  EXPECT_EQ(q.cmps.scrollY, 1000);
  // The cast picks the overload that takes a node; a null node moves nothing.
  EXPECT_EQ(q.cmps.SetViewport(static_cast<HTML_NODE*>(nullptr), 0), 0);
  // A scroll after painting repaints the whole page.
  q.Paint();
  // Cleared after painting, so that the bit seen below can only come from the scroll.
  q.cmps.outdated = 0;
  EXPECT_EQ(q.cmps.SetViewport(0, 20, 0), 1);
  EXPECT_TRUE(q.cmps.outdated & CMPS_OUT_WHOLE_PAGE);
  ASSERT_FALSE(q.reubications.empty());
  EXPECT_EQ(q.reubications.back(), 2u);
}

TEST(Viewport, ScrollBarZones) {
  PaintPage p;
  // The content overflows both ways, so the box scrolls on both axes, which the zone checks below
  // rely on.
  p.Load(u"<div id=s style='margin:50px;width:300px;height:200px;overflow:auto'>"
         u"<div style='width:900px;height:900px'></div></div>",
         Reset);
  PLOT* s = p.P("s");
  ASSERT_TRUE(s->plotFlags & PLOT_SCROLLS_X);
  ASSERT_TRUE(s->plotFlags & PLOT_SCROLLS_Y);
  // Padding box 50..350 by 50..250.
  EXPECT_EQ(p.cmps.SetScrollVisibility(s, PAIR(100, 250 - 48)), 1);
  EXPECT_EQ(p.cmps.scrollElement, p.E("s"));
  EXPECT_EQ(p.cmps.SetScrollVisibility(s, PAIR(100, 250 - 49)), 0);
  EXPECT_EQ(p.cmps.scrollElement, nullptr);
  EXPECT_EQ(p.cmps.SetScrollVisibility(s, PAIR(350 - 48, 100)), 1);
  EXPECT_EQ(p.cmps.SetScrollVisibility(s, PAIR(350 - 49, 100)), 0);
  EXPECT_EQ(p.cmps.SetVerticalScrollability(s), SCROLL_VERTICAL);
  EXPECT_EQ(p.cmps.scrollElement, p.E("s"));
  // No bar widgets are shown: nothing to start scrolling on.
  EXPECT_EQ(p.cmps.StartScrolling(s, PAIR(345, 100)), 0);
}

// Where an inner and an outer scrolling box share a bar zone, the inner one
// takes the bars unless the page has focused the outer one.
TEST(Viewport, AFocusedOuterBoxTakesTheSharedBarZone) {
  struct CASE {
    unsigned outerState;
    const char* expected;
  } cases[] = {
      {0, "i"},
      {STYL_ELEMENT_FOCUSED, "o"},
      {STYL_ELEMENT_DEFINED, "i"},  // a defined custom element is not focused
  };
  for (const CASE& c : cases) {
    PaintPage p;
    // Both boxes are 300 px wide and end at x = 350, so the point (345, 100) used below is in the
    // vertical bar zone of each.
    p.Load(u"<div id=o style='margin:50px;width:300px;height:200px;overflow:auto'>"
           u"<div id=i style='width:300px;height:150px;overflow:auto'><div style='width:900px;height:900px'></div></div>"
           u"<div style='height:900px'></div></div>",
           Reset);
    // The state is set after layout with no new pass, so the choice between the boxes depends on
    // the state at the time of the call.
    p.E("o")->state |= c.outerState;
    PLOT* inner = p.P("i");
    ASSERT_TRUE(inner->plotFlags & PLOT_SCROLLS_Y);
    ASSERT_TRUE(p.P("o")->plotFlags & PLOT_SCROLLS_Y);
    // The inner plot is passed in every case; finding the outer box is up to the call.
    EXPECT_EQ(p.cmps.SetScrollVisibility(inner, PAIR(350 - 5, 100)), 1);
    EXPECT_EQ(p.cmps.scrollElement, p.E(c.expected)) << std::hex << c.outerState;
  }
}

}  // namespace
