// The list widget: the option store, selection, layout, the drop-down
// panel, keys and pointer.
#include "widgets/List.h"

#include "ListsHarness.h"

namespace {

// Runs a list widget against a recording holder and checks its option store, selection, layout,
// panel, keys, pointer and painting. Make configures the list, fills it and lays it out; tests
// then call the widget directly or feed it events, and compare its fields with the notes, deploy
// flags, update codes and pixels the holder kept. Labels and Selected turn the list's state into
// values that compare in one step.
struct List : ::testing::Test {
  TEST_HLDR holder;
  LIST_WDGT list;
  void SetUp() override { PrepareToolkit(); }
  // Option i gets i as both value and key, and a two-character label: 0 is a0, 25 is z0, 26 is a1.
  // Options go in before SetArea and Distribute, so the layout already counts them.
  void Make(unsigned flags, int options, AREA a = AREA(10, 10, 210, 110)) {
    list.Configure(5, nullptr, VRNT(), &holder, flags);
    for (int i = 0; i < options; ++i) {
      char16_t label[3] = {char16_t('a' + i % 26), char16_t('0' + i / 26), 0};
      VRNT v;
      v.SetInt4(i);
      list.InsertOption(label, v, nullptr, -1, i, 0);
    }
    list.SetArea(a, 0);
    list.Distribute();
  }
  // Walks the linked store itself rather than the index accessors, so it shows the true stored
  // order.
  std::u16string Labels() {
    std::u16string s;
    for (auto* n = list.options.first; n; n = n->next) s += Str(n->item.label) + u",";
    return s;
  }
  // LaySelected(k) gives the index of the k-th selected option; a negative answer ends the loop.
  std::vector<int> Selected() {
    std::vector<int> r;
    for (int k = 0, i; (i = list.LaySelected(k)) >= 0; ++k) r.push_back(i);
    return r;
  }
  // Returns the handler's answer: 1 when the list used the key, 0 when it is left to the holder.
  int Press(unsigned key, unsigned mods = 0) {
    KYBD_EVNT k = Key(key, mods);
    return list.OnKeyPress(k);
  }
};

}  // namespace

TEST_F(List, InsertionPositions) {
  list.Configure(5, nullptr, VRNT(), &holder, 0);
  struct CASE {
    const char16_t* label;
    int position;
    const char16_t* after;
  } cases[] = {
      {u"a", 0, u"a,"},            // front of an empty store
      {u"b", 7, u"a,b,"},          // past the end: appended
      {u"c", -1, u"a,b,c,"},       // appended
      {u"d", 1, u"a,d,b,c,"},      // gets index 1
      {u"e", -3, u"a,e,d,b,c,"},   // before the cursor (d, just inserted)
      {u"f", -4, u"a,e,f,d,b,c,"}, // after the cursor (e)
      {u"g", -7, u"a,e,f,d,b,c,g,"},
  };
  // The cases share one list and build on each other, so their order matters: every insertion also
  // moves the cursor that -3 and -4 refer to.
  for (const CASE& c : cases) {
    EXPECT_EQ(list.InsertOption(c.label, VRNT(), nullptr, c.position, 0, 0), 1);
    EXPECT_EQ(Labels(), c.after) << c.position;
  }
  EXPECT_EQ(list.optionCount, 7);
  EXPECT_EQ(list.options.first->uid, 1u);
  list.ClearOptions();
  EXPECT_EQ(list.InsertOption(u"x", VRNT(), nullptr, -3, 0, 0), 1);  // no cursor: appended
  EXPECT_EQ(list.InsertOption(u"y", VRNT(), nullptr, 0, 0, 0), 1);
  EXPECT_EQ(Labels(), u"y,x,");
  EXPECT_EQ(list.options.first->uid, 2u);  // the id counter restarted
}

TEST_F(List, KeyedMoveKeepsTheOption) {
  Make(0, 4);  // a0 b0 c0 d0 with keys 0..3
  VRNT other;
  other.SetInt4(99);
  // Key 2 belongs to c0, so that option moves to the front with its own label and value; "new" and
  // 99 are ignored.
  EXPECT_EQ(list.InsertOption(u"new", other, nullptr, 0, 2, LoMoveByKey), 1);
  EXPECT_EQ(Labels(), u"c0,a0,b0,d0,");
  EXPECT_EQ(int(list.LayOptionValue(0)), 2);
  list.InsertOption(u"new", other, nullptr, 40, 2, LoMoveByKey);
  EXPECT_EQ(Labels(), u"a0,b0,d0,c0,");
  list.InsertOption(u"new", other, nullptr, -1, 2, LoMoveByKey);
  EXPECT_EQ(Labels(), u"a0,b0,d0,c0,");
  list.InsertOption(u"new", other, nullptr, 0, 7, LoMoveByKey);  // no such key: inserted
  EXPECT_EQ(Labels(), u"new,a0,b0,d0,c0,");
  EXPECT_TRUE(list.LayOptionFlag(0, LoMoveByKey));
}

TEST_F(List, ValuesAndAccessorsOutOfRange) {
  list.Configure(5, nullptr, VRNT(), &holder, 0);
  VRNT reset;
  reset.SetInt4(-7);
  list.SetValue(reset, WfReset);
  list.InsertOption(u"label", VRNT(), nullptr, -1, 0, LoValueFromLabel);
  TEXT<char16_t>* copy = list.LayOptionValue(0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Str(*copy), u"label");
  // Past the end, the value accessor falls back to the reset value and the label accessor to the
  // field text, so callers get no error for a bad index.
  EXPECT_EQ(int(list.LayOptionValue(1)), -7);
  list.fieldText = u"field";
  EXPECT_EQ(Str(list.LayOptionLabel(3)), u"field");
  EXPECT_EQ(list.LayOptionFlag(-1, 0xFFFFFFFF), 0);
  EXPECT_EQ(list.RemoveOption(1), 0);
  EXPECT_EQ(list.RemoveOption(0), 1);
  EXPECT_EQ(list.optionCount, 0);
  EXPECT_EQ(list.IsValid(), 0);
}

TEST_F(List, SelectionRules) {
  Make(0, 4);
  VRNT v;
  v.SetInt4(50);
  list.InsertOption(u"picked", v, nullptr, -1, 4, LoSelected);
  EXPECT_EQ(Selected(), std::vector<int>{4});
  EXPECT_EQ(int(list.value), 50);
  EXPECT_TRUE(list.LayOptionFlag(4, LoSavedSelected));
  list.InsertOption(u"other", VRNT(), nullptr, -1, 5, LoSelected);
  EXPECT_EQ(Selected(), std::vector<int>{5});  // single selection
  list.InsertOption(u"off", VRNT(), nullptr, -1, 6, LoDisabled);
  // Disabled and branch options refuse selection with 0, and the refusal leaves the existing
  // selection on option 5 alone.
  EXPECT_EQ(list.SetSelected(6, 0), 0);
  list.InsertOption(u"branch", VRNT(), nullptr, -1, 7, LoBranch);
  EXPECT_EQ(list.SetSelected(7, 0), 0);
  EXPECT_EQ(Selected(), std::vector<int>{5});
  // Restoring the inserted state.
  list.SetSelected(0, 0);
  // Option 0 was selected after insertion, so the reset drops it and brings back 5, the last one
  // inserted as selected.
  list.ResetOptions();
  EXPECT_EQ(Selected(), std::vector<int>{5});
  EXPECT_TRUE(list.LayOptionFlag(6, LoDisabled));
}

TEST_F(List, MultipleSelectionTogglesAndRanges) {
  Make(LfMultiple, 8);
  // Toggling returns the option's new selected state: LoSelected when switched on, 0 when switched
  // off. Only the second call carries WfTell, hence a single note.
  EXPECT_EQ(list.SetSelected(3, LmAdd | LmToggle), int(LoSelected));
  EXPECT_EQ(list.SetSelected(3, LmAdd | LmToggle | WfTell), 0);
  EXPECT_TRUE(list.value.IsNothing());
  EXPECT_EQ(holder.Count(WnValue), 1);
  // Moves the current option to 2 without selecting it, which also sets the anchor; the range to 5
  // then covers 2, 3, 4 and 5.
  list.SetCurrent(2, LmNoSelect);
  list.SetCurrent(5, LmRange);
  EXPECT_EQ(Selected(), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(list.anchor, 2);
  list.SetCurrent(-1, LmRange);
  EXPECT_EQ(list.anchor, 2);  // kept with mode 8
  list.SetCurrent(-1, 0);
  list.SetCurrent(1, 0);
  list.SetCurrent(-1, 0);
  EXPECT_EQ(list.anchor, -1);
  MSSG_EVNT all = Message(328, 1056);
  EXPECT_EQ(list.OnMessage(all), 1);
  EXPECT_EQ(Selected().size(), 8u);
}

TEST_F(List, FrozenListKeepsEverything) {
  Make(LfFrozen, 3);
  // A frozen list still stores the selected flag given at insertion but does not record it as
  // saved state, so the two flags differ here.
  list.InsertOption(u"x", VRNT(), nullptr, -1, 3, LoSelected);
  EXPECT_TRUE(list.LayOptionFlag(3, LoSelected));
  EXPECT_FALSE(list.LayOptionFlag(3, LoSavedSelected));
  EXPECT_EQ(list.SetCurrent(1, 0), 0);
  EXPECT_EQ(list.current, -1);
  EXPECT_EQ(Press(0x807D), 0);
}

TEST_F(List, TypeAheadWrapsAround) {
  list.Configure(5, nullptr, VRNT(), &holder, 0);
  for (const char16_t* l : {u"apple", u"Banana", u"cherry", u"berry", u""}) list.InsertOption(l, VRNT(), nullptr, -1, 0, 0);
  // The search ignores case, starts after the current option and tries that option last. From 1,
  // 'B' passes cherry and finds berry at 3; from 3 it passes the empty label and apple, then
  // reaches Banana at 1.
  EXPECT_EQ(list.LetterToRange('b'), 1);  // from the top without a current option
  list.current = 1;
  EXPECT_EQ(list.LetterToRange('B'), 3);
  list.current = 3;
  EXPECT_EQ(list.LetterToRange('b'), 1);  // wrapped
  list.current = 0;
  EXPECT_EQ(list.LetterToRange('a'), 0);  // the current option is the only match
  EXPECT_EQ(list.LetterToRange('z'), -1);
  EXPECT_EQ(list.LetterToRange(0), 4);    // an empty label starts with its terminator
}

TEST_F(List, ArrowKeysInAListBox) {
  Make(0, 5);
  EXPECT_EQ(Press(0x807E), 1);  // Up without a current option: nothing
  EXPECT_EQ(list.current, -1);
  EXPECT_EQ(Press(0x807D), 1);
  EXPECT_EQ(list.current, 0);
  EXPECT_EQ(Selected(), std::vector<int>{0});
  EXPECT_EQ(holder.Count(WnValue), 1);
  Press(0x8077);  // End
  EXPECT_EQ(list.current, 4);
  EXPECT_EQ(Press(0x807D), 1);  // no wrap without flag 0x40
  EXPECT_EQ(list.current, 4);
  // Return on the selected current option is left to the holder and activates.
  EXPECT_EQ(Press(0x8024), 0);
  EXPECT_EQ(holder.Count(0x400), 1);
  EXPECT_EQ(Press('q'), 0);  // a letter without match
  // From the last option the letter search wraps round to b0 at index 1, although the arrow keys
  // do not wrap in this list.
  EXPECT_EQ(Press('b'), 1);
  EXPECT_EQ(list.current, 1);
}

TEST_F(List, WrappingFollowsFlag40ButNotWithShift) {
  Make(LfWrap | LfMultiple, 4);
  EXPECT_EQ(Press(0x807E), 1);
  EXPECT_EQ(list.current, 3);  // Up without a current option: the last one
  Press(0x807D);
  EXPECT_EQ(list.current, 0);
  list.SetCurrent(3, 0);
  // With Shift held, Down stops at the last option even though the wrap flag is set; the same key
  // without Shift goes on to 0.
  Press(0x807D, ModShift);
  EXPECT_EQ(list.current, 3);
  Press(0x807D);
  EXPECT_EQ(list.current, 0);
}

TEST_F(List, FirstStepSelectsTheCurrentOption) {
  Make(0, 4);
  list.SetCurrent(2, LmNoSelect);
  // The current option is not selected yet, so the first Down only selects it; the second one
  // moves to 3.
  Press(0x807D);
  EXPECT_EQ(list.current, 2);
  EXPECT_EQ(Selected(), std::vector<int>{2});
  Press(0x807D);
  EXPECT_EQ(list.current, 3);
}

TEST_F(List, EscapeClearsTheSelectionOnlyWhenThereIsOne) {
  Make(0, 3);
  EXPECT_EQ(Press(0x8035), 0);
  list.SetSelected(1, 0);
  EXPECT_EQ(Press(0x8035), 1);
  EXPECT_TRUE(Selected().empty());
  // SetSelected was called without WfTell, so the one note comes from Escape clearing the
  // selection.
  EXPECT_EQ(holder.Count(WnValue), 1);
}

TEST_F(List, DropDownPanelHeights) {
  // The panel shows at least 3 and at most 25 rows: 1 and 2 options give 3, 5 give 5, and 30 give
  // 25 with a scroll bar. The height adds 2 pixels to the rows.
  struct CASE {
    int options, rows;
    bool bar;
  } cases[] = {{1, 3, false}, {2, 3, false}, {5, 5, false}, {30, 25, true}};
  for (const CASE& c : cases) {
    // Erased before each case, so that options from the previous one do not add to the count.
    list.Erase();
    Make(LfDropDown, c.options, AREA(10, 10, 160, 34));
    ASSERT_EQ(list.DeployPanel(1, 0), 1);
    EXPECT_EQ(list.visibleRows, c.rows) << c.options;
    AREA panel = holder.lastDeploy;
    EXPECT_EQ(panel.top, list.fieldBox.bottom);
    EXPECT_EQ(panel.left, list.fieldBox.left);
    EXPECT_EQ(panel.bottom - panel.top, c.rows * list.rowHeight + 2) << c.options;
    EXPECT_EQ(list.bar.IsVisible() != 0, c.bar) << c.options;
    EXPECT_EQ(list.DeployPanel(1, 0), 0);  // already open
    EXPECT_EQ(list.DeployPanel(0, 2), 1);
    EXPECT_EQ(list.visibleRows, 0);
  }
  EXPECT_EQ(holder.updates.front(), 1u);
}

TEST_F(List, BorderlessPanelIsWiderAndLower) {
  Make(LfDropDown, 4, AREA(10, 10, 160, 30));
  list.SetBorder(0, 0, 0);
  list.Distribute();
  ASSERT_EQ(list.DeployPanel(1, 0), 1);
  AREA panel = holder.lastDeploy;
  // Without a border the panel reaches 7 pixels past the field on both sides and leaves a gap of
  // rowSpacing + 1 below it, 3 pixels for a spacing of 2.
  EXPECT_EQ(panel.left, list.fieldBox.left - 7);
  EXPECT_EQ(panel.right, list.fieldBox.right + 7);
  EXPECT_EQ(panel.top, list.fieldBox.bottom + list.rowSpacing + 1);
}

TEST_F(List, EscapeRestoresTheOptionCurrentAtOpening) {
  Make(LfDropDown, 6, AREA(10, 10, 160, 34));
  list.SetCurrent(1, 0);
  // Cleared so that the later counts cover only what happens from opening the panel onwards.
  holder.notes.clear();
  EXPECT_EQ(Press(0x8024), 1);  // Return opens
  ASSERT_TRUE(list.IsPanelOpen());
  Press(0x807D);
  Press(0x807D);
  EXPECT_EQ(list.current, 3);
  EXPECT_EQ(Selected(), std::vector<int>{1});  // moving in the panel selects nothing
  EXPECT_EQ(Press(0x8035), 1);
  EXPECT_FALSE(list.IsPanelOpen());
  EXPECT_EQ(list.current, 1);
  EXPECT_EQ(holder.deploys.back(), 0x82u);
  EXPECT_EQ(holder.Count(WnValue), 0);
  // Return in the open panel commits.
  Press(0x8024);
  // Escape put the current option back to 1, so one Down reaches 2; Return then selects it, tells
  // the holder once and copies its label into the field.
  Press(0x807D);
  EXPECT_EQ(Press(0x8024), 1);
  EXPECT_FALSE(list.IsPanelOpen());
  EXPECT_EQ(Selected(), std::vector<int>{2});
  EXPECT_EQ(holder.Count(WnValue), 1);
  EXPECT_EQ(Str(list.fieldText), u"c0");
}

TEST_F(List, ScrollingIntoViewAndCentring) {
  Make(0, 30, AREA(0, 0, 200, 100));
  int view = list.rowArea.bottom - list.rowArea.top, total = 30 * list.rowHeight;
  ASSERT_GT(total, view);
  list.SetViewable(29, LmCentre);
  // Option 29 is the last, so centring it would scroll past the content; the offset is held at
  // total - view.
  EXPECT_EQ(list.scroll.y, total - view);
  list.SetViewable(0, 0);
  EXPECT_EQ(list.scroll.y, 0);
  list.SetViewable(10, 0);
  // Scrolls no further than needed: the bottom edge of row 10, at 11 row heights, meets the bottom
  // of the view.
  EXPECT_EQ(list.scroll.y, 11 * list.rowHeight - view);
  // The wheel stops at the end of the content.
  list.SetViewport(0x80000000, total - view - 10, 0);
  CRSR_EVNT wheel = Pointer(EvntPress, 50, 50, 5);
  list.OnButtonPress(wheel);
  EXPECT_EQ(list.scroll.y, total - view);
}

TEST_F(List, WheelDoesNothingWhenTheContentFits) {
  Make(0, 2, AREA(0, 0, 200, 100));
  CRSR_EVNT wheel = Pointer(EvntPress, 50, 20, 5);
  list.OnButtonPress(wheel);
  EXPECT_EQ(list.scroll.y, 0);
  EXPECT_FALSE(list.bar.IsVisible());
}

TEST_F(List, ClickSelectsAndDoubleClickActivates) {
  Make(0, 4, AREA(0, 0, 200, 100));
  PAIR row2 = list.RangeToPixel(2);
  // RangeToPixel gives the row's origin; 2 more pixels down puts the pointer inside the row.
  CRSR_EVNT press = Pointer(EvntPress, row2.x, row2.y + 2);
  list.OnButtonPress(press);
  CRSR_EVNT release = Pointer(EvntRelease, row2.x, row2.y + 2);
  list.OnButtonRelease(release);
  EXPECT_EQ(list.current, 2);
  EXPECT_EQ(Selected(), std::vector<int>{2});
  CRSR_EVNT twice = Pointer(EvntPress, row2.x, row2.y + 2, 1, 0, 1);
  list.OnButtonPress(twice);
  EXPECT_EQ(holder.Count(0x400), 1);
  // The right button reports the row under the pointer, 3, as the note's value, not the current
  // option, which is 2.
  CRSR_EVNT right = Pointer(EvntPress, row2.x, list.RangeToPixel(3).y + 2, 3);
  list.OnButtonPress(right);
  const NOTE* n = holder.Last(0x2000);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(int(n->value), 3);
}

TEST_F(List, PaintsSelectedRows) {
  Make(0, 4, AREA(0, 0, 200, 100));
  list.SetSelected(1, 0);
  list.Render(AREA());
  PAIR row1 = list.RangeToPixel(1), row0 = list.RangeToPixel(0);
  // Sampled near the right end of the 200-wide rows, away from the short labels, so the pixel
  // shows the row's ground and not text.
  EXPECT_EQ(holder.Pixel(190, row1.y + 2), 0xCFDCF5u);
  EXPECT_EQ(holder.Pixel(190, row0.y + 2), 0xF4F2F8u);
  FCLZ_EVNT in = Focus(1, FcClick);
  // No Render follows, so the new selection colour also proves that the list repaints itself on
  // gaining focus.
  list.OnFocusIn(in);
  EXPECT_EQ(holder.Pixel(190, row1.y + 2), 0xBADEFCu);
}

TEST_F(List, EraseClosesTheOpenPanelFirst) {
  Make(LfDropDown, 4, AREA(10, 10, 160, 34));
  ASSERT_EQ(list.DeployPanel(1, 0), 1);
  list.Erase();
  // The last deploy must be a closing one: the holder has to be told while the panel is still
  // open, before the list resets its fields.
  EXPECT_EQ(holder.deploys.back() & 2, 2u);
  EXPECT_FALSE(list.IsPanelOpen());
  EXPECT_EQ(list.optionCount, 0);
  EXPECT_EQ(list.options.first, nullptr);
  EXPECT_EQ(list.current, -1);
  EXPECT_EQ(list.anchor, -1);
  EXPECT_EQ(list.kind, WdgtList);
  EXPECT_EQ(list.groundColour, 0xF4F2F8);
  EXPECT_EQ(list.rowSpacing, 2);
  // Erasing an already empty, closed list must work as well.
  list.Erase();
  EXPECT_EQ(list.hoverRow, -1);
}

TEST_F(List, SuppliedContentIsAskedBeforeEveryPaint) {
  Make(LfSupplied, 3, AREA(0, 0, 200, 100));
  // Drops the requests made while the list was being set up; after that two paints ask twice, as
  // nothing is remembered between them.
  holder.updates.clear();
  list.Render(AREA());
  list.Render(AREA());
  EXPECT_EQ(holder.updates, (std::vector<unsigned>{8, 8}));
  EXPECT_EQ(list.SetPoster(STCK_INDX(0), 0, 0), 0);
}

TEST_F(List, CopyWithoutCurrentOptionIsConsumed) {
  Make(0, 3);
  // The list takes the copy key even with nothing to copy, while Control+X and F5 stay with the
  // holder.
  EXPECT_EQ(Press('c', ModCommand), 1);
  EXPECT_EQ(Press('x', ModControl), 0);
  EXPECT_EQ(Press(0x8060), 0);  // F5
}
