// The compound fields: tree, combo field and picker field.
#include "WidgetKit.h"
#include "widgets/Combo.h"
#include "widgets/Picker.h"
#include "widgets/Tree.h"

namespace {

struct Compound : ::testing::Test {
  kit::HOLDER holder{400, 300};
  void SetUp() override {
    kit::GrantFonts();
    if (!Global.atoms.IsValid()) Global.atoms.Configure(8, 0);
  }
  static std::u16string Label(TREE_WDGT& t, int i) {
    TEXT<char16_t>& l = t.list.LayOptionLabel(i);
    return std::u16string(l.data, size_t(l.count));
  }
};

}  // namespace

TEST_F(Compound, TreeRows) {
  TREE_WDGT t;
  t.Configure(5, u"", VRNT(), &holder, 0);
  EXPECT_EQ(WdgtTree, t.kind);
  EXPECT_TRUE(t.MakeRootNode(u"root"));
  EXPECT_FALSE(t.MakeRootNode(u"again"));
  EXPECT_EQ(1, t.RowCount());
  VRNT v;
  v.SetInt4(1);
  EXPECT_FALSE(t.InsertLeave(u"x", v, 0, 0));
  EXPECT_FALSE(t.InsertLeave(u"x", v, 2, 0));
  EXPECT_TRUE(t.InsertLeave(u"a", v, 1, 0x4000));
  EXPECT_TRUE(t.InsertLeave(u"b", v, 2, 0));
  EXPECT_TRUE(t.InsertLeave(u"c", v, 3, 0));
  ASSERT_EQ(4, t.RowCount());
  EXPECT_EQ(u"root", Label(t, 0));
  EXPECT_EQ(u"c", Label(t, 3));
  EXPECT_EQ(0, t.DepthOf(0));
  EXPECT_EQ(1, t.DepthOf(1));
  EXPECT_EQ(1, t.DepthOf(3));
  EXPECT_TRUE(t.list.LayOptionFlag(0, LoExpanded));
  EXPECT_EQ(&t.branchIcon, t.list.LayOptionIcon(0));
  EXPECT_EQ(1, t.depth);
  TEXT<char16_t> b(u"b");
  EXPECT_EQ(2, t.LocateBranch(b, 0));
  EXPECT_EQ(-1, t.LocateBranch(b, -1));
  EXPECT_EQ(-1, t.LocateBranch(b, 7));
  EXPECT_FALSE(t.RemoveBranch(0, 0));
  t.RetractBranch(0);
  EXPECT_EQ(1, t.RowCount());
  EXPECT_EQ(&t.leafIcon, t.list.LayOptionIcon(0));
  EXPECT_FALSE(t.list.LayOptionFlag(0, LoExpanded));
  EXPECT_EQ(0, t.depth);
}

// The horizontal offset after selecting a row: the least that shows the
// row's icon and whole name, or its start when the name is wider than the
// tree; names nearer the root stay whole whenever the selection allows it.
TEST_F(Compound, TreeViewableOffset) {
  struct CASE {
    int width;            // the tree's visible width
    int row;              // the row made current
    const char16_t* leaf; // the deepest row's label
    bool atLeft;          // the offset stays 0
  } cases[] = {
      {138, 3, u"c", true},             // a deep selection in the file manager's 140 px tree
      {138, 1, u"c", true},             // a shallow one
      {100, 3, u"velunor data", false},  // the name reaches past the right edge
      {60, 3, u"a name wider than the whole tree", false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.width);
    TREE_WDGT t;
    t.Configure(5, u"", VRNT(), &holder, WhNoTab | 0x800000);
    t.SetFont(Global.fonts[0], 0);
    t.SetArea(AREA(0, 0, c.width + 2, 120), 0);  // the border takes one pixel each side
    VRNT v;
    t.MakeRootNode(u"/");
    t.InsertLeave(u"usr", v, 1, 0x4000);
    t.InsertLeave(u"local", v, 2, 0x4000);
    t.InsertLeave(c.leaf, v, 3, 0x4000);
    ASSERT_EQ(3, t.depth);
    t.SetViewable(c.row, 0);
    EXPECT_EQ(t.offset, t.bar.offset);
    int start = t.DepthOf(c.row) * TREE_WDGT::Indent, end = start + t.RowExtent(c.row);
    if (c.atLeft) {
      EXPECT_EQ(0, t.offset);
      continue;
    }
    EXPECT_GT(t.offset, 0);
    EXPECT_LE(t.offset, start);  // the row's icon is never cut
    if (end - start <= c.width) {
      EXPECT_EQ(end - c.width, t.offset);  // just enough for the whole name
    } else {
      EXPECT_EQ(start, t.offset);
    }
  }
}

// A row made current before the tree has a size is placed once it has one,
// not by the width it had then.
TEST_F(Compound, TreeViewableWaitsForItsSize) {
  TREE_WDGT t;
  t.Configure(5, u"", VRNT(), &holder, 0x800000);
  t.SetFont(Global.fonts[0], 0);
  VRNT v;
  t.MakeRootNode(u"/");
  t.InsertLeave(u"home", v, 1, 0x4000);
  t.InsertLeave(u"user", v, 2, 0x4000);
  t.InsertLeave(u".velunor", v, 3, 0x4000);
  t.SetCurrent(3, 0);
  EXPECT_EQ(0, t.offset);
  t.SetArea(AREA(0, 0, 140, 200), 0);
  t.Distribute();
  t.SetViewable(t.currentRow, 0);
  int need = 3 * TREE_WDGT::Indent + t.RowExtent(3) - 138;
  EXPECT_EQ(need > 0 ? need : 0, t.offset);
  EXPECT_GE(int(TREE_WDGT::Indent) + int(TREE_WDGT::RowLead) - t.offset, 0);  // "home" is whole
  t.SetViewable(0, 0);
  EXPECT_EQ(0, t.offset);
}

TEST_F(Compound, TreeRemovesABranch) {
  TREE_WDGT t;
  t.Configure(5, u"", VRNT(), &holder, 0);
  VRNT v;
  t.MakeRootNode(u"r");
  t.InsertLeave(u"a", v, 1, 0x4000);
  t.InsertLeave(u"a1", v, 2, 0x4000);
  t.InsertLeave(u"b", v, 3, 0);  // after a1, at its depth
  EXPECT_EQ(2, t.DepthOf(3));
  EXPECT_TRUE(t.RemoveBranch(1, 0));
  EXPECT_EQ(1, t.RowCount());
  EXPECT_EQ(0, t.depth);
}

TEST_F(Compound, ComboDropperWidth) {
  DESK_WDGT d;
  d.Configure(7, nullptr, VRNT(), &holder, 0);
  EXPECT_EQ(WdgtDesk, d.kind);
  EXPECT_EQ(&d.text, static_cast<TEXT_WDGT*>(d));
  d.SetArea(AREA(0, 0, 200, 22), 0);
  d.Distribute();
  EXPECT_EQ(200 - 17, d.text.Width());
  EXPECT_EQ(200 - d.text.captionWidth, d.list.Width());
}

TEST_F(Compound, ComboHistory) {
  DESK_WDGT d;
  d.Configure(7, nullptr, VRNT(), &holder, WhHistory);
  d.SetArea(AREA(0, 0, 200, 22), 0);
  d.Render(AREA());
  d.SetFocused(1, 0);
  for (char16_t c : std::u16string(u"abc")) {
    KYBD_EVNT k = kit::Key(c);
    d.OnKeyPress(k);
  }
  EXPECT_TRUE(d.text.text == u"abc");
  holder.notes.clear();
  KYBD_EVNT ret = kit::Key(0x8024);
  d.OnKeyPress(ret);
  std::vector<unsigned> codes = holder.Codes();
  ASSERT_GE(codes.size(), 2u);
  auto added = std::find(codes.begin(), codes.end(), 0x2000000u);
  auto activated = std::find(codes.begin(), codes.end(), 1024u);
  ASSERT_NE(codes.end(), added);
  ASSERT_NE(codes.end(), activated);
  EXPECT_LT(added - codes.begin(), activated - codes.begin());
  ASSERT_EQ(1, d.list.optionCount);
  EXPECT_TRUE(d.list.LayOptionLabel(0) == u"abc");
  EXPECT_EQ(0, d.list.current);
  // an empty commit removes the current entry
  holder.notes.clear();
  TEXT<char16_t> empty;
  d.IntegrateValue(empty);
  EXPECT_EQ(0, d.list.optionCount);
  ASSERT_FALSE(holder.notes.empty());
  EXPECT_EQ(0x4000000u, holder.notes[0].code);
  EXPECT_EQ(0, int(holder.notes[0].value));
}

TEST_F(Compound, PickerColourTexts) {
  SNAP_WDGT s;
  s.Configure(3, nullptr, VRNT(), &holder, 0);
  s.pickerKind = SNAP_WDGT::ColourKind;
  struct CASE {
    const char16_t* text;
    int colour, ink;
  } cases[] = {{u"#80ff00", 0x80FF00, 0x000000}, {u"80ff00", 0x80FF00, 0x000000}, {u"#  80ff00", 0x80FF00, 0x000000},
               {u" #80ff00", 0, 0xFFFFFF},        {u"#000080", 0x000080, 0xFFFFFF}};
  for (const CASE& c : cases) {
    VRNT v;
    v.SetUnits(c.text);
    s.SetValue(v, 0);
    EXPECT_EQ(c.colour, int(s.value)) << std::string(c.text, c.text + 3);
    EXPECT_EQ(c.ink, s.text.textColour);
    EXPECT_EQ(c.colour, s.text.groundColour);
  }
  VRNT v;
  v.SetUnits(u"#80ff00");
  s.SetValue(v, 0);
  EXPECT_TRUE(s.text.text == u"#80ff00");
  v.SetInt4(-5);
  s.SetValue(v, 0);
  EXPECT_EQ(-1, int(s.value));
  EXPECT_EQ(-6, s.text.groundColour);
  EXPECT_EQ(0, s.text.text.count);
}

TEST_F(Compound, PickerGeometry) {
  SNAP_WDGT s;
  s.Configure(3, nullptr, VRNT(), &holder, 0);
  s.button.SetBorder(0, 0, 0);
  s.SetArea(AREA(0, 0, 300, 22), 0);
  s.Distribute();
  EXPECT_EQ(22, s.button.Width());
  EXPECT_EQ(273, s.text.Width());
  EXPECT_EQ(278, s.button.area.left);
  EXPECT_EQ(&s.text, static_cast<TEXT_WDGT*>(s));
}
