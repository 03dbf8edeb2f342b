// Framesets: size lists resolved and fitted, cells given to frames and
// nested framesets, resize edges and border dragging.
#include "ComposerKit.h"

namespace {

// Parses a size list and resolves it against a dimension, returning one pixel size per track. The
// item buffer holds twice FRAME_TRACK_LIMIT, so a list with too many entries still reaches
// ResolveFrameSizes, whose output array has room for the limit alone.
std::vector<int> Sizes(const char16_t* list, int total) {
  FRAME_SIZE items[FRAME_TRACK_LIMIT * 2];
  int sizes[FRAME_TRACK_LIMIT];
  std::u16string t(list);
  int n = ResolveFrameSizes(items, ParseFrameSizes(t.data(), long(t.size()), items, FRAME_TRACK_LIMIT * 2), total, sizes);
  return std::vector<int>(sizes, sizes + n);
}

// In each case the sizes add up to the total. With u"100,1*,2*" over 400, the fixed 100 leaves
// 300, shared 1:2 as 100 and 200. A negative entry counts as zero, and a list of zeros is split
// evenly.
TEST(Frameset, SizeListsFillTheirDimensionExactly) {
  struct CASE {
    const char16_t* list;
    int total;
    std::vector<int> sizes;
  } cases[] = {
      {u"100,1*,2*", 400, {100, 100, 200}},
      {u"50%,50%", 101, {50, 51}},           // each 51 first, fitted, the last takes the rest
      {u"300, 300", 400, {200, 200}},        // pixels over the width scale down
      {u"100,100,100", 400, {133, 133, 134}},
      {u"*,*,*", 2, {0, 0, 2}},              // weights above the free pixels still fill it
      {u"3*,*", 100, {75, 25}},
      {u"", 120, {120}},
      {u"0,0", 90, {45, 45}},
      {u"-20,50", 100, {0, 100}},
      {u"12.5%,*", 400, {50, 350}},
  };
  for (const CASE& c : cases) EXPECT_EQ(Sizes(c.list, c.total), c.sizes) << c.total;
}

TEST(Frameset, LongListsKeepTheirTrackLimit) {
  std::u16string list;
  for (int i = 0; i < 2 * FRAME_TRACK_LIMIT; ++i) list += u"1,";
  std::vector<int> sizes = Sizes(list.c_str(), 1000);
  ASSERT_EQ(int(sizes.size()), int(FRAME_TRACK_LIMIT));
  int sum = 0;
  for (int s : sizes) sum += s;
  // The tracks that are kept still share the whole 1000 px; the dropped entries leave no gap.
  EXPECT_EQ(sum, 1000);
}

struct FramePage : ComposerPage {
  void Load(const char16_t* html) {
    // The sheet makes both elements blocks and clears the body margin, so expected coordinates
    // count from 0,0.
    ComposerPage::Load(html, u"frameset,frame{display:block} body{margin:0}");
  }
  AREA Box(const char* id) { return DocumentBox(P(id)); }
};

TEST(Frameset, FramesTakeTheCellsRowByRow) {
  FramePage p;
  // The area is set before Load, which already lays the page out against it.
  p.layerArea = AREA(0, 0, 400, 101);
  p.Load(u"<frameset id=f cols='100,1*,2*' rows='50%,50%'><frame id=a><frame id=b><frame id=c>"
         u"<frame id=d><frame id=e></frameset>");
  EXPECT_EQ(p.Box("f"), AREA(0, 0, 400, 101));
  EXPECT_EQ(p.Box("a"), AREA(0, 0, 100, 50));
  EXPECT_EQ(p.Box("b"), AREA(100, 0, 200, 50));
  EXPECT_EQ(p.Box("c"), AREA(200, 0, 400, 50));
  EXPECT_EQ(p.Box("d"), AREA(0, 50, 100, 101));
  EXPECT_EQ(p.Box("e"), AREA(100, 50, 200, 101));
  ELMT_LYOT* f = HTML_CMPS::Peek(p.E("f"));
  // On a frameset this field reads 3, the number of columns, not a width in pixels. itemCount is 3
  // columns by 2 rows, though there are five frames.
  EXPECT_EQ(f->preferredWidth, 3);
  EXPECT_EQ(f->itemCount, 6);
  EXPECT_EQ(f->tracks[5].element, nullptr);  // no frame left for the last cell
  struct EDGES {
    const char* id;
    bool left, top;
  } edges[] = {{"a", false, false}, {"b", true, false}, {"d", false, true}, {"e", true, true}};
  // A frame has a resize edge only where another cell adjoins it on the left or above, so the
  // outer border can't be dragged.
  for (const EDGES& e : edges) {
    ELMT_LYOT* l = HTML_CMPS::Peek(p.E(e.id));
    EXPECT_EQ(bool(l->resizeLeft), e.left) << e.id;
    EXPECT_EQ(bool(l->resizeTop), e.top) << e.id;
  }
}

TEST(Frameset, AFrameBeyondTheCellsGetsNoBox) {
  FramePage p;
  p.layerArea = AREA(0, 0, 200, 100);
  p.Load(u"<frameset cols='50%,50%'><frame id=a><frame id=b><frame id=c></frameset>");
  EXPECT_EQ(p.Box("b"), AREA(100, 0, 200, 100));
  EXPECT_EQ(p.cmps.ShownPlot(p.E("c")), nullptr);
}

TEST(Frameset, NoResizeOnTheLeftNeighbourBlocksTheDrag) {
  FramePage p;
  p.layerArea = AREA(0, 0, 300, 200);
  p.Load(u"<frameset cols='100,*'><frame id=a noresize><frame id=b></frameset>");
  ELMT_LYOT* b = HTML_CMPS::Peek(p.E("b"));
  // The border belongs to both frames: noresize on a also fixes b's left edge. The top edge is off
  // because there is one row.
  EXPECT_FALSE(b->resizeLeft);
  EXPECT_FALSE(b->resizeTop);
}

TEST(Frameset, DraggingABorderMovesTheNeighboursAndIsKept) {
  FramePage p;
  p.layerArea = AREA(0, 0, 300, 200);
  p.Load(u"<frameset cols='100,*'><frame id=a><frame id=b></frameset>");
  HTML_ELMT* b = p.E("b");
  struct CASE {
    AREA to;
    int done;
  } refused[] = {
      {AREA(2, 0, 300, 200), 0},      // within 3 px of the left edge
      {AREA(100, 3, 300, 200), 0},    // within 3 px of the top edge
      {AREA(100, 0, 103, 200), 0},    // 3 px wide
      {AREA(100, 0, 300, 200), 0},    // unchanged
  };
  // Refused calls must leave the layout as it was, since the last case relies on b still starting
  // at 100.
  for (const CASE& c : refused) EXPECT_EQ(p.cmps.ResizeFrame(b, c.to), c.done);
  ASSERT_EQ(p.cmps.ResizeFrame(b, AREA(140, 0, 300, 200)), 1);
  // An accepted drag only marks the layout outdated; the boxes move at the next Rebuild.
  EXPECT_TRUE(p.cmps.outdated & CMPS_OUT_FULL);
  ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
  // Only b was passed to ResizeFrame, yet a widens from 100 to 140 to meet it.
  EXPECT_EQ(p.Box("a"), AREA(0, 0, 140, 200));
  EXPECT_EQ(p.Box("b"), AREA(140, 0, 300, 200));
  // A new area lays the list out again.
  p.layerArea = AREA(0, 0, 400, 200);
  ASSERT_EQ(p.cmps.Reubicate(0), 1);
  ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
  // The dragged 140 is dropped: a returns to its listed 100 and b takes the other 300.
  EXPECT_EQ(p.Box("a"), AREA(0, 0, 100, 200));
  EXPECT_EQ(p.Box("b"), AREA(100, 0, 400, 200));
}

}  // namespace
