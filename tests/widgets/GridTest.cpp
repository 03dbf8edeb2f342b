// The grid widget: columns, selection, editing, layout, painting, keys,
// pointer and messages, against a client that counts what it is asked.
#include "widgets/Grid.h"

#include <utility>

#include "ListsHarness.h"

namespace {

// Tests the grid widget against a client that makes up its rows and logs the cells it is asked
// for. The fixture puts the grid into a TEST_HLDR, which keeps the notes the grid sends and the
// pixels it draws. Make configures two columns and lays the grid out; a test then selects, edits,
// presses keys or moves the pointer and compares the grid's fields, the notes and the client's
// log. Distribute works off the pending update bits and Render asks the client for cell values, so
// tests that change rows or count questions call them in between.
struct COUNTING : GRID_DATA {
  int rows = 0;
  std::vector<std::pair<int, unsigned>> asked;
  // The names repeat after 8 rows. They cover the cases of the name part: several dots, a leading
  // dot, a dot before a slash, a question mark, no dot, and no text at all in row 5.
  std::u16string names[8] = {u"a.b.c", u".bashrc", u"a.b/c", u"x?y.z", u"plain", u"", u"two", u"three"};
  unsigned locked = 0;  // cell flags of every cell
  // The section sign divides the label of the column from the guide text that is shown for its
  // header.
  const char16_t* LayColumnLabel(unsigned key) override { return key == 1 ? u"Name\u00A7The file name" : u"Size"; }
  int LaySortMode() override { return 1 << 16; }
  int LayCellValue(int row, unsigned key, CELL& cell) override {
    asked.push_back({row, key});
    // The question is logged before this check, so rows outside the range appear in asked as well.
    if (row < 0 || row >= rows) return 0;
    cell.flags = locked;
    if (key == 1) cell.text.Load(names[row % 8].c_str());
    else cell.text.Format(u"%d", row);
    return 1;
  }
  int LayRowCount() override { return rows; }
};

struct Grid : ::testing::Test {
  TEST_HLDR holder{400, 400};
  GRID_WDGT grid;
  COUNTING client;
  void SetUp() override { PrepareToolkit(); }
  // A grid of the given rows in a 200 x (2 + 22 * fit) area with two columns.
  void Make(unsigned flags, int rows, int fit = 5, int width = 202) {
    grid.Configure(9, nullptr, VRNT(), &holder, flags);
    grid.AddColumn(1, 80, nullptr, GcPrimary | GcImplode | GcEditable | GcNamePart | GcGuide);
    grid.AddColumn(2, 60, nullptr, GcEditable | GcRight);
    client.rows = rows;
    grid.client = &client;
    // Sets the pending bits by hand, so that the Distribute below takes the row count from the
    // client just attached.
    grid.update |= 0x700;
    // Two pixels of width and height go to the frame: the usual 202 leave 200 for the content, and
    // a fit of 5 gives 112 with 110 for the rows.
    grid.SetArea(AREA(10, 10, 10 + width, 10 + 2 + 22 * fit), 0);
    grid.Distribute();
  }
  std::vector<int> Selected() {
    std::vector<int> r;
    for (int i = 0; i < grid.rowCount; ++i)
      if (grid.IsSelected(i)) r.push_back(i);
    return r;
  }
  int Press(unsigned key, unsigned mods = 0) {
    KYBD_EVNT k = Key(key, mods);
    return grid.OnKeyPress(k);
  }
  // A point 5 pixels down in the row, with the scroll offset taken off: row 3 of an unscrolled
  // grid gives top + 71. The row need not exist, so this also reaches the empty places below the
  // last one.
  PAIR RowPoint(int row, int x = 20) { return PAIR(grid.content.left + x, grid.content.top + row * 22 - grid.offsetY + 5); }
};

}  // namespace

TEST_F(Grid, SingleVersusSeveralRows) {
  Make(0, 10);
  grid.SetSelected(2, 0);
  EXPECT_EQ(grid.SetSelected(4, GsAdd), 1);
  EXPECT_EQ(Selected(), std::vector<int>{4});  // single selection ignores 0x1
  EXPECT_EQ(int(grid.value), 4);
  grid.Erase();
  Make(GhMultiple, 10);
  grid.SetSelected(2, 0);
  grid.SetSelected(4, GsAdd);
  EXPECT_EQ(Selected(), (std::vector<int>{2, 4}));
  // The toggle takes row 4 out again, and the 0 tells that the row is not selected now. WfTell
  // makes this the one call that sends note 0x80; the selections before it were silent.
  EXPECT_EQ(grid.SetSelected(4, GsAdd | GsToggle | WfTell), 0);
  EXPECT_EQ(Selected(), std::vector<int>{2});
  EXPECT_EQ(int(grid.value), -1);
  EXPECT_EQ(holder.Count(0x80), 1);
  EXPECT_EQ(grid.SetSelected(10, 0), 0);  // outside the rows
  EXPECT_EQ(grid.SetSelected(2, GsRemove), 0);
  EXPECT_TRUE(Selected().empty());
}

TEST_F(Grid, RangeFromTheAnchor) {
  Make(GhMultiple, 10);
  grid.SetCurrent(2, 0, 0);
  grid.Render(AREA());
  grid.SetCurrent(5, GsRange, 0);
  EXPECT_EQ(Selected(), (std::vector<int>{2, 3, 4, 5}));
  grid.Render(AREA());
  // The range is taken again from the anchor at 2 and not from the current row at 5, so going back
  // to 3 drops rows 4 and 5.
  grid.SetCurrent(3, GsRange, 0);
  EXPECT_EQ(Selected(), (std::vector<int>{2, 3}));
  EXPECT_EQ(grid.anchor, 2);
}

TEST_F(Grid, CurrentRowWithoutSelecting) {
  Make(GhMultiple, 10);
  grid.SetSelected(1, 0);
  EXPECT_EQ(grid.SetCurrent(6, GsNoSelect, 0), 1);
  EXPECT_EQ(Selected(), std::vector<int>{1});
  // Row 12 does not exist in a grid of 10. The call fails and also leaves the grid without a
  // current row.
  EXPECT_EQ(grid.SetCurrent(12, 0, 0), 0);
  EXPECT_EQ(grid.current, -1);
  grid.Erase();
  // With GhFollow the current row moves without becoming selected, even when no GsNoSelect is
  // given.
  Make(GhFollow, 10);
  grid.SetCurrent(3, 0, 0);
  EXPECT_TRUE(Selected().empty());
}

TEST_F(Grid, PendingSingleSelectionIsToldOnRelease) {
  Make(GhMultiple, 10);
  grid.SetSelected(2, 0);
  grid.SetSelected(3, GsAdd);
  PAIR p = RowPoint(3);
  CRSR_EVNT press = Pointer(EvntPress, p.x, p.y);
  grid.OnButtonPress(press);
  EXPECT_EQ(Selected(), (std::vector<int>{2, 3}));  // kept while the press may start a drag
  // Four pixels are still within a click, so the release settles the selection and tells it with
  // 0x80000.
  CRSR_EVNT move = Pointer(EvntMove, p.x, p.y + 4);
  grid.OnCursorMove(move);
  EXPECT_EQ(grid.dragging, 0);
  CRSR_EVNT release = Pointer(EvntRelease, p.x, p.y + 4);
  grid.OnButtonRelease(release);
  EXPECT_EQ(holder.Count(0x80000), 1);
  // Five pixels start a drag instead.
  grid.OnButtonPress(press);
  CRSR_EVNT far = Pointer(EvntMove, p.x, p.y + 5);
  grid.OnCursorMove(far);
  EXPECT_EQ(grid.dragging, 1);
  // This release ends a drag and not a click, so the count of the note stays at 1.
  grid.OnButtonRelease(release);
  EXPECT_EQ(holder.Count(0x80000), 1);
}

TEST_F(Grid, EscapeClearsOnlyAnExistingSelection) {
  Make(0, 10);
  // With nothing selected the key is not taken and no note is sent. With a selection it is taken,
  // clears the current row too and tells once.
  EXPECT_EQ(Press(0x8035), 0);
  EXPECT_EQ(holder.Count(0x80), 0);
  grid.SetCurrent(3, 0, 0);
  EXPECT_EQ(Press(0x8035), 1);
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(grid.current, -1);
  EXPECT_EQ(holder.Count(0x80), 1);
}

TEST_F(Grid, ColumnsAreLimitedAndNeverNarrowerThanFive) {
  Make(GhCaptions, 3);
  // Make has added two columns, so 22 of these 30 find room under the limit of 24. They have the
  // keys 10 to 31, and the rest are dropped without harm to the columns in place.
  for (int i = 0; i < 30; ++i) grid.AddColumn(10 + i, 20, nullptr, 0);
  EXPECT_EQ(grid.columnCount, 24);
  EXPECT_EQ(grid.columns[23].key, 31);
  // The position names the right border. Column 1 starts at 80, so a border at 40 would make it 40
  // pixels less than nothing, and the lower limit of 5 applies.
  grid.ResizeColumn(1, grid.content.left + 40);  // left of the column's own left edge
  EXPECT_EQ(grid.columns[1].width, 5);
  grid.ResizeColumn(0, grid.content.left + 50);
  EXPECT_EQ(grid.columns[0].width, 50);
  grid.ResizeColumn(0, grid.content.left + 4);
  EXPECT_EQ(grid.columns[0].width, 5);
  // By the pointer: a press on the border in the header, then a move.
  grid.ResizeColumn(0, grid.content.left + 80);
  grid.ResizeColumn(1, grid.content.left + 84);  // 4 wide: its border is the last one near x
  // The borders now lie at 80 and 85, as the 4 pixels asked for became 5. The pointer at 82 is
  // near both, and the later column wins, so a column squeezed to its minimum can be widened
  // again.
  CRSR_EVNT near = Pointer(EvntMove, grid.content.left + 82, grid.area.top + 5);
  grid.OnCursorMove(near);
  EXPECT_EQ(grid.borderUnderPointer, 1);
  // Moves the border of column 1 away to 140, so the same place at 82 now belongs to column 0.
  grid.ResizeColumn(1, grid.content.left + 140);
  PAIR border(grid.content.left + 80, grid.area.top + 5);
  CRSR_EVNT over = Pointer(EvntMove, border.x + 2, border.y);
  grid.OnCursorMove(over);
  EXPECT_EQ(grid.borderUnderPointer, 0);
  CRSR_EVNT press = Pointer(EvntPress, border.x + 2, border.y);
  grid.OnButtonPress(press);
  EXPECT_EQ(grid.resizedColumn, 0);
  // The pointer may leave the grid during the drag; 30 pixels left of the content the width still
  // stops at 5.
  CRSR_EVNT drag = Pointer(EvntMove, grid.content.left - 30, border.y);
  grid.OnCursorMove(drag);
  EXPECT_EQ(grid.columns[0].width, 5);
}

// The name part ends at the last dot, so "a.b.c" gives 3. The whole length is returned when that
// dot begins the name, as in ".bashrc" and "dir.d/.x", when a slash follows it, as in "a.b/c", and
// when the text contains a question mark, as in "x?y.z".
TEST_F(Grid, NamePartOfTheEditor) {
  struct CASE {
    const char16_t* text;
    long end;
  } cases[] = {{u"a.b.c", 3}, {u".bashrc", 7}, {u"a.b/c", 5}, {u"x?y.z", 5}, {u"dir.d/.x", 8}, {u"", 0}};
  for (const CASE& c : cases) {
    std::u16string t(c.text);
    EXPECT_EQ(GRID_WDGT::NamePartEnd(t.data(), long(t.size())), c.end) << c.end;
  }
}

TEST_F(Grid, EditingOpensOnlyWhereAllowed) {
  Make(0, 8);
  grid.SetSelected(0, 0);
  // EditField takes the row and the key of the column, while editColumn holds the index: key 1 is
  // column 0.
  ASSERT_EQ(grid.EditField(0, 1), 1);
  EXPECT_EQ(grid.editRow, 0);
  EXPECT_EQ(grid.editColumn, 0);
  EXPECT_TRUE(grid.editor.IsVisible());
  EXPECT_EQ(grid.editor.anchor, 0);
  EXPECT_EQ(grid.editor.caret, 3);  // "a.b" of "a.b.c"
  EXPECT_EQ(grid.EditField(1, 1), 0);  // already open
  // Closing answers 1 for an open editor and 0 when there is none, so a second close does no harm.
  EXPECT_EQ(grid.CloseEdition(0), 1);
  EXPECT_EQ(grid.CloseEdition(0), 0);
  EXPECT_EQ(grid.EditField(1, 3), 0);  // no editable column with that key
  // The lock comes from the client with the cell, so it counts even where the column itself is
  // editable.
  client.locked = CfLocked;
  EXPECT_EQ(grid.EditField(1, 1), 0);
  client.locked = 0;
  ASSERT_EQ(grid.EditField(2, 2), 1);   // a column without 0x400 selects everything
  EXPECT_EQ(grid.editor.caret, 1);      // "2"
  // Keys go to the editor; Return commits with the notes.
  KYBD_EVNT k = Key('9');
  EXPECT_EQ(grid.OnKeyPress(k), 1);
  KYBD_EVNT r = Key(0x8024);
  grid.OnKeyPress(r);
  ASSERT_FALSE(holder.notes.empty());
  const NOTE& n = holder.notes.back();
  // The commit arrives as one note with the three bits 0x40000, 0x400 and 0x80 together, and its
  // value leads to the edited text.
  EXPECT_EQ(n.code & 0x40480, 0x40480u);  // committed, with the editor's notes
  TEXT<char16_t>* edited = n.value;
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(Str(*edited), u"9");  // the typed key replaced the selected text
  EXPECT_FALSE(grid.editing);
  EXPECT_EQ(grid.editRow, -1);
}

TEST_F(Grid, TheEditorSelectsTheNamePart) {
  Make(GhMultiple, 8);
  const int carets[4] = {3, 7, 5, 5};  // "a.b.c", ".bashrc", "a.b/c", "x?y.z"
  for (int row = 0; row < 4; ++row) {
    ASSERT_EQ(grid.EditField(row, 1), 1) << row;
    EXPECT_EQ(grid.editor.anchor, 0) << row;
    EXPECT_EQ(grid.editor.caret, carets[row]) << row;
    EXPECT_EQ(grid.CloseEdition(0), 1);
  }
  // Row 5 has no name, so the selection has no length. The editor still opens.
  ASSERT_EQ(grid.EditField(5, 1), 1);  // an empty name: nothing selected
  EXPECT_EQ(grid.editor.anchor, grid.editor.caret);
  EXPECT_EQ(grid.SetPoster(STCK_INDX(0), 0, 0), 0);
}

TEST_F(Grid, ShiftEditionWrapsOverEditableColumns) {
  Make(0, 8);
  grid.AddColumn(3, 40, nullptr, 0);
  // The search begins beside the given column. From 1 forwards it meets column 2, which is not
  // editable, and wraps to 0; from 0 backwards it wraps to 2 and goes on to 1. A start outside the
  // columns, such as -5, leads to the first one.
  EXPECT_EQ(grid.ShiftEdition(4, 1, 1), 1);
  EXPECT_EQ(grid.editColumn, 0);  // wrapped over column 2
  grid.CloseEdition(0);
  EXPECT_EQ(grid.ShiftEdition(4, 0, -1), 1);
  EXPECT_EQ(grid.editColumn, 1);
  grid.CloseEdition(0);
  EXPECT_EQ(grid.ShiftEdition(4, -5, 1), 1);
  EXPECT_EQ(grid.editColumn, 0);
}

TEST_F(Grid, SelectionQueries) {
  Make(GhMultiple, 8);
  POOL<int> rows;
  EXPECT_EQ(grid.LaySelection(rows), 0);
  // An empty selection answers 0 and allocates nothing, so the pointer must not be read.
  EXPECT_EQ(rows.data, nullptr);
  grid.SetSelected(6, GsAdd);
  grid.SetSelected(4, GsAdd);
  grid.SetSelected(5, GsAdd);  // an empty name: skipped by the join
  // The rows come back in ascending order, whatever the order in which they were selected.
  EXPECT_EQ(grid.LaySelection(rows), 3);
  EXPECT_EQ(std::vector<int>(rows.data, rows.data + rows.count), (std::vector<int>{4, 5, 6}));
  // The join appends to the text it is given and ends every name with a line break. It returns the
  // number of names written, 2 here, although three rows are selected.
  TEXT<char16_t> text(u"x");
  EXPECT_EQ(grid.ImplodeSelection(text), 2);
  EXPECT_EQ(Str(text), u"xplain\ntwo\n");
  MSSG_EVNT all = Message(328, 1056);
  EXPECT_EQ(grid.OnMessage(all), 1);
  EXPECT_EQ(Selected().size(), 8u);
}

TEST_F(Grid, ReloadAlwaysClearsTheSelection) {
  Make(GhMultiple, 8);
  grid.SetSelected(3, GsAdd);
  grid.SetSelected(7, GsAdd);
  grid.SetCurrent(7, GsNoSelect, 0);
  client.rows = 3000000;  // beyond what the bit set is rebuilt for
  grid.update |= GRID_WDGT::Reload;
  grid.Distribute();
  EXPECT_EQ(grid.rowCount, 3000000);
  EXPECT_TRUE(Selected().empty() || Selected().size() == 0);
  // Rows 3 and 7 are asked for by number, because bits that outlived the reload would show up
  // exactly there.
  for (int r : {3, 7}) EXPECT_FALSE(grid.IsSelected(r)) << r;
  EXPECT_EQ(grid.current, -1);
  EXPECT_EQ(int(grid.value), -1);
  // The same with a small row count: a row selected just before the reload is no longer selected
  // after it.
  client.rows = 5;
  grid.SetSelected(1, GsAdd);
  grid.update |= GRID_WDGT::Reload;
  grid.Distribute();
  EXPECT_FALSE(grid.IsSelected(1));
}

TEST_F(Grid, ScrollBarsAppearExactlyWhenRowsNoLongerFit) {
  Make(0, 5, 5, 202);  // 5 rows fill the height exactly
  EXPECT_FALSE(grid.vertical.IsVisible());
  EXPECT_FALSE(grid.horizontal.IsVisible());
  EXPECT_EQ(grid.content.right - grid.content.left, 200);
  grid.Erase();
  // One row more than fits brings the vertical bar. It takes 8 pixels off the width, 200 to 192,
  // and lies right beside the content.
  Make(0, 6, 5, 202);
  EXPECT_TRUE(grid.vertical.IsVisible());
  EXPECT_FALSE(grid.horizontal.IsVisible());
  EXPECT_EQ(grid.content.right - grid.content.left, 192);
  EXPECT_EQ(grid.vertical.area, AREA(grid.content.right, grid.content.top, grid.content.right + 8, grid.content.bottom));
  // Columns of 145 fit 146 pixels but not 138: the vertical bar forces the horizontal one.
  grid.Erase();
  Make(0, 5, 5, 147);
  EXPECT_FALSE(grid.horizontal.IsVisible());
  grid.Erase();
  Make(0, 6, 5, 147);
  EXPECT_TRUE(grid.vertical.IsVisible());
  EXPECT_TRUE(grid.horizontal.IsVisible());
  // The horizontal bar takes 8 of the 110 pixels in height, and the 102 left hold 4 whole rows.
  EXPECT_EQ(grid.visibleRows, (22 * 5 - 8) / 22);
  // A disabled grid shows no bars.
  grid.SetEnabled(0, 0);
  grid.update |= WuGeometry;
  grid.Distribute();
  EXPECT_FALSE(grid.vertical.IsVisible());
}

TEST_F(Grid, OnlyVisibleCellsAreAskedInRowOrder) {
  Make(0, 1000, 5);
  // Scrolls to the middle of row 500. The 110 visible pixels then end in the middle of row 505, so
  // six rows are touched, two of them in part.
  grid.SetViewport(0x80000000, 22 * 500 + 11, 0);
  client.asked.clear();
  grid.Render(AREA());
  ASSERT_FALSE(client.asked.empty());
  EXPECT_EQ(client.asked.front().first, 500);
  EXPECT_EQ(client.asked.back().first, 505);
  EXPECT_EQ(client.asked.size(), 12u);  // rows 500 to 505, two columns each
  for (size_t i = 1; i < client.asked.size(); ++i) EXPECT_LE(client.asked[i - 1].first, client.asked[i].first);
  // Moving the current row repaints two rows.
  grid.SetCurrent(502, 0, 0);
  grid.Render(AREA());
  client.asked.clear();
  grid.SetCurrent(503, 0, 0);
  grid.Render(AREA());
  // A row is asked about once for each column, so neighbouring repeats are folded into one.
  std::vector<int> rows;
  for (auto& a : client.asked)
    if (rows.empty() || rows.back() != a.first) rows.push_back(a.first);
  EXPECT_EQ(rows, (std::vector<int>{502, 503}));
}

TEST_F(Grid, PaintsRowsSelectionAndTheLastColumnToTheEdge) {
  Make(0, 3, 5);
  grid.SetSelected(1, 0);
  grid.Render(AREA());
  // The pixels are taken at half the height of rows 0, 1 and 4. The columns end at 140 of 200, so
  // a pixel 2 from the right edge shows that the last one is painted on to the border.
  int y0 = grid.content.top + 11, y1 = grid.content.top + 22 + 11, y4 = grid.content.top + 4 * 22 + 11;
  EXPECT_EQ(holder.Pixel(grid.content.right - 2, y0), 0xF4F2F8u);
  EXPECT_EQ(holder.Pixel(grid.content.right - 2, y1), 0xCFDCF5u);
  EXPECT_EQ(holder.Pixel(grid.content.right - 2, y4), 0xF4F2F8u);  // empty places below the rows
  grid.SetEnabled(0, WfRender);
  grid.Render(AREA());
  EXPECT_EQ(holder.Pixel(grid.content.right - 2, y0), 0xCFC6C6u);
}

TEST_F(Grid, KeysMoveTheCurrentRow) {
  Make(0, 20, 5);
  EXPECT_EQ(Press(0x807D), 1);  // no current row: the first visible one
  EXPECT_EQ(grid.current, 0);
  Press(0x807D);
  EXPECT_EQ(grid.current, 1);
  EXPECT_EQ(Selected(), std::vector<int>{1});
  Press(0x8079);  // Page Down: to the last visible row
  EXPECT_EQ(grid.current, 4);
  // Five rows are visible, so the step is 4, from row 4 to row 8, and one row stays in view
  // between two pages.
  Press(0x8079);  // then by visible rows - 1
  EXPECT_EQ(grid.current, 8);
  Press(0x8077);
  EXPECT_EQ(grid.current, 19);
  Press(0x8079);
  EXPECT_EQ(grid.current, 19);  // never past the last row
  Press(0x8073);
  EXPECT_EQ(grid.current, 0);
  EXPECT_EQ(grid.offsetY, 0);
  // Return on the selected current row activates.
  holder.notes.clear();
  Press(0x8024);
  EXPECT_EQ(holder.Count(0x400), 1);
  // This key is not taken by the grid, which leaves it to others.
  EXPECT_EQ(Press(0x8030), 0);
  KYBD_EVNT menu = Key(0x806D, ModShift | ModControl);
  EXPECT_EQ(grid.OnKeyPress(menu), 1);
  EXPECT_EQ(int(holder.Last(0x1000)->value), 0);
}

TEST_F(Grid, RightPressBelowTheRows) {
  Make(0, 3, 5);
  // Place 4 is inside the grid but below its 3 rows. The note still reports 4, so a receiver has
  // to compare it with the row count; outside the grid the value is -1.
  PAIR p = RowPoint(4);
  CRSR_EVNT right = Pointer(EvntPress, p.x, p.y, 3);
  grid.OnButtonPress(right);
  const NOTE* n = holder.Last(0x2000);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(int(n->value), 4);
  EXPECT_EQ(grid.current, -1);
  CRSR_EVNT outside = Pointer(EvntPress, 5, 5, 3);
  grid.OnButtonPress(outside);
  EXPECT_EQ(int(holder.Last(0x2000)->value), -1);
}

TEST_F(Grid, WheelOverAHoverColumnTellsInsteadOfScrolling) {
  Make(0, 30, 5);
  grid.columns[0].flags |= GcHover;
  PAIR p = RowPoint(1);
  CRSR_EVNT wheel = Pointer(EvntPress, p.x, p.y, 5);
  grid.OnButtonPress(wheel);
  EXPECT_EQ(holder.Count(0x10000), 1);
  EXPECT_EQ(grid.offsetY, 0);
  // At x 100 the pointer is over the second column, which lacks GcHover, so the same wheel step
  // scrolls by 50 and tells the new offset.
  PAIR q = RowPoint(1, 100);
  CRSR_EVNT scroll = Pointer(EvntPress, q.x, q.y, 5);
  grid.OnButtonPress(scroll);
  EXPECT_EQ(grid.offsetY, 50);
  EXPECT_EQ(int(holder.Last(0x20000)->value), 50);
}

TEST_F(Grid, TopButtonScrollsToRowZero) {
  Make(GhMargin, 30, 5);
  grid.SetCurrent(10, GsNoSelect, 0);
  // Once the grid is scrolled away from the top, the button changes to emblem 0; back at offset 0
  // it shows emblem 1.
  grid.SetViewport(0x80000000, 150, 0);
  EXPECT_EQ(grid.top.selectedEmblem, 0);
  grid.SetSelected(12, 0);
  // The click is passed in directly. It moves the current row and the view to the top but leaves
  // row 12 selected.
  grid.OnWidgetNotify(&grid.top, GRID_WDGT::TopId, VRNT(), nullptr, WnClick);
  EXPECT_EQ(grid.current, 0);
  EXPECT_EQ(grid.offsetY, 0);
  EXPECT_EQ(Selected(), std::vector<int>{12});
  EXPECT_EQ(grid.top.selectedEmblem, 1);
  EXPECT_NE(holder.Last(0x20000), nullptr);
}

TEST_F(Grid, HeaderClicksAndGuides) {
  Make(GhCaptions, 3, 5);
  CRSR_EVNT press = Pointer(EvntPress, grid.content.left + 20, grid.area.top + 5);
  grid.OnButtonPress(press);
  const NOTE* n = holder.Last(0x10);
  ASSERT_NE(n, nullptr);
  // The note carries the key of the column in its data pointer, as a number and not as an address.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(n->data), 1u);
  EXPECT_EQ(int(n->value), -131072);
  CRSR_EVNT over = Pointer(EvntMove, grid.content.left + 20, grid.area.top + 5);
  // The move comes before the question for a guide, which answers for the place under the pointer:
  // the part after the section sign over the header, the text of the cell over a row.
  grid.OnCursorMove(over);
  TEXT<char16_t> guide;
  EXPECT_EQ(grid.LayGuide(PAIR(over.x, over.y), guide), 1);
  EXPECT_EQ(Str(guide), u"The file name");
  PAIR p = RowPoint(1);
  CRSR_EVNT row = Pointer(EvntMove, p.x, p.y);
  grid.OnCursorMove(row);
  EXPECT_EQ(grid.LayGuide(p, guide), 1);
  EXPECT_EQ(Str(guide), u".bashrc");
}
