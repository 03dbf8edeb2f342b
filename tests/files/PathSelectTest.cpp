// The file-manager window: start, layout, folder changes, the trace, the
// ancestor panels and concluding.
#include "FileManagerKit.h"

namespace {

using fm::Narrow;
using fm::U16;

// Drives PATH_SLCT windows directly, without running a form: the tests open them on a fixture
// tree, call their methods or hand them events, and compare the window's fields, the global
// settings or the disk with what is expected. Where positions or rows matter, the window first
// gets an area, then Distribute, then LoadFields; OpenLaidOut bundles that sequence. The settings
// in Global outlive a window, so a test that depends on one, such as the panel count, sets it
// before opening. The second fixture covers ancestor panels, the second wing, the folder tree, the
// places and new entries.
class PathSelect : public fm::WINDOW_TEST {
protected:
  // The window open on a folder, laid out 1000 x 600 and its fields loaded.
  void OpenLaidOut(PATH_SLCT& w, const std::string& folder) {
    Open(w, folder, 0x400002);
    w.SetArea(AREA(0, 0, 1000, 600), 0);
    w.Distribute();
    w.LoadFields(0x30000000);
  }
};

// Widget areas share the window's coordinates, so subtracting the window's left edge gives an
// offset that holds wherever the window stands.
int LeftOf(PATH_SLCT& w, WDGT& m) { return m.area.left - w.area.left; }

// The start value names a file, so it is split: the part up to the last slash becomes the folder
// and the rest the current name. The caption shows the folder without the trailing slash that the
// folder field keeps.
TEST_F(PathSelect, OpensInStartFolderWithCaption) {
  PATH_SLCT w;
  Open(w, root + "a/Readme", 0x400002);
  EXPECT_EQ(Folder(w), root + "a/");
  EXPECT_EQ(Narrow(w.leaf.data), "Readme");
  w.SetArea(AREA(0, 0, 1000, 600), 0);
  w.Distribute();
  w.LoadFields(0x30000000);
  EXPECT_EQ(holder.view.shown, u"Velunor  : :  " + U16(root + "a"));
  EXPECT_EQ(w.drct.LayRowCount(), 4);  // b, c, Readme, report
  // Rows count from zero with folders first: b is 0, c is 1, Readme is 2.
  EXPECT_EQ(w.leaf_row, 2);
  EXPECT_EQ(w.leaf_type, 0x8000u);
}

// A last part with a wildcard becomes the pattern and leaves the name empty, so "*.png" is not
// taken for a file to select.
TEST_F(PathSelect, StartValueWithPatternAndSuffixFilter) {
  PATH_SLCT w;
  Open(w, root + "a/*.png", 0x44000);
  EXPECT_EQ(Folder(w), root + "a/");
  EXPECT_TRUE(w.leaf.IsEmpty());
  EXPECT_EQ(Narrow(w.pattern.data), "*.png");
  PATH_SLCT missing;
  // Must be set before Open, which falls back on it because "nowhere" does not exist.
  Global.folderSettings[GLBL_DATA::SaveFolder].Load(Path("a/b/").c_str());
  Open(missing, root + "nowhere/x.txt", 0x8000, nullptr);
  EXPECT_EQ(Folder(missing), root + "a/b/");  // the remembered folder, which clears the name
  EXPECT_TRUE(missing.leaf.IsEmpty());
  EXPECT_EQ(Narrow(missing.label.data), "Save File");
}

// At 1000 wide the location gets 1000 - 130 - 135 - 42 = 693. At 600 the filter shrinks to nothing
// and its 135 go back to the location, giving 600 - 130 - 42 = 428.
TEST_F(PathSelect, LayoutByWidth) {
  PATH_SLCT w;
  Open(w, root + "a/", 0x400002);
  w.SetArea(AREA(0, 0, 1000, 600), 0);
  w.Distribute();
  EXPECT_EQ(w.filter_text.Width(), 125);
  EXPECT_EQ(w.location_desk.Width(), 1000 - 130 - 135 - 42);
  EXPECT_EQ(LeftOf(w, w.leaf_grid), 150);
  w.SetArea(AREA(0, 0, 600, 600), 0);
  w.Distribute();
  EXPECT_EQ(w.filter_text.Width(), 0);
  EXPECT_EQ(w.location_desk.Width(), 600 - 130 - 42);
  w.SetArea(AREA(0, 0, 200, 100), 0);
  w.Distribute();
  // The area is only 200 x 100, yet the layout behaves as if it were 300 x 250: the accept button
  // starts at 185 and the second one at 209, beyond the given area instead of overlapping other
  // fields.
  EXPECT_EQ(w.accept_gate.area.left - w.area.left, 300 - 115);
  EXPECT_EQ(w.second_gate.area.top - w.area.top, 250 - 41);
}

TEST_F(PathSelect, TwoAncestorPanels) {
  Global.settings.panelLayout = 2;
  PATH_SLCT w;
  Open(w, root + "a/b/c/", 0x400002);
  w.SetArea(AREA(0, 0, 1000, 600), 0);
  w.Distribute();
  w.LoadFields(0x30000000);
  ASSERT_EQ(w.panels_shown, 2);
  // Laid out again now that both panels are shown. The listing moves from 150, its place in
  // LayoutByWidth, to 370, which is 220 further right, and keeps a width of 620.
  w.Distribute();
  EXPECT_EQ(LeftOf(w, w.leaf_grid), 370);
  EXPECT_EQ(w.leaf_grid.Width(), 1000 - 160 - 220);
  // Panel 0 lists a/ with b selected, panel 1 lists a/b/ with c selected.
  LIST_WDGT& p0 = w.ancestor_lists[0];
  LIST_WDGT& p1 = w.ancestor_lists[1];
  EXPECT_EQ(Narrow(p0.fieldText.data), "/a");
  EXPECT_EQ(Narrow(p1.fieldText.data), "/b");
  // The selected row is checked before its label is read, since a negative result means that
  // nothing is selected.
  int selected = p1.LaySelected(0);
  ASSERT_GE(selected, 0);
  EXPECT_EQ(Narrow(p1.LayOptionLabel(selected).data), "c");
  EXPECT_EQ(Narrow(p0.LayOptionLabel(p0.LaySelected(0)).data), "b");
}

// The root has no parent to list, so even the wanted count drops to 0 although the setting asks
// for two panels.
TEST_F(PathSelect, AncestorsStopAtTheRoot) {
  Global.settings.panelLayout = 2;
  PATH_SLCT w;
  Open(w, "/", 0x400002);
  w.SetArea(AREA(0, 0, 1000, 600), 0);
  w.Distribute();
  w.LoadFields(0x30000000);
  EXPECT_EQ(w.panels_shown, 0);
  EXPECT_EQ(w.panels_wanted, 0);
}

// The cases run in order on one window, each starting where the one before ended. "./b" is
// resolved from a/ and gives a/b/, then "../c" from a/b/ gives a/c/. Two neighbouring cases must
// not end in the same folder, because a change to the current folder returns 0. Reordering the
// table changes what the relative paths mean.
TEST_F(PathSelect, ChangeFolderPaths) {
  PATH_SLCT w;
  Open(w, root + "a/b/", 0x400002);
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"~/x", root + "home/x/"},       {root + "a/b/../c", root + "a/c/"}, {root + "a/./b/.", root + "a/b/"},
      {"file://" + root + "a", root + "a/"}, {"./b", root + "a/b/"},        {"../c", root + "a/c/"},
  };
  for (const auto& c : cases) {
    std::u16string p = U16(c.path);
    EXPECT_EQ(w.ChangeFolder(p.c_str(), -1, 0, 1), 1) << c.path;
    EXPECT_EQ(Folder(w), c.expected) << c.path;
  }
  // The same folder again: nothing, no step.
  int steps = w.trace.count;
  std::u16string same = U16(root + "a/c");
  EXPECT_EQ(w.ChangeFolder(same.c_str(), -1, 0, 1), 0);
  EXPECT_EQ(w.trace.count, steps);
  // A file is not a folder; a missing folder with flag 1 fails silently.
  std::u16string missing = U16(root + "none");
  EXPECT_EQ(w.ChangeFolder(missing.c_str(), -1, 0, 1), 0);
  EXPECT_EQ(Folder(w), root + "a/c/");
}

// Opening on a/ and 101 changes make 102 steps, so the cap drops the two oldest, a/ and t0. The
// trace then runs from t1 to t100, and from its end 99 steps back are possible.
TEST_F(PathSelect, TraceKeepsOneHundredSteps) {
  PATH_SLCT w;
  Open(w, root + "a/", 0x400002);
  w.SetVisible(0, 0);  // no painting between the steps
  for (int i = 0; i < 101; ++i) {
    std::string d = root + "t" + std::to_string(i);
    mkdir(d.c_str(), 0755);
    std::u16string p = U16(d);
    ASSERT_EQ(w.ChangeFolder(p.c_str(), -1, 0, 1), 1);
  }
  EXPECT_EQ(w.trace.count, 100);
  int back = 0;
  while (w.ReachTrace(-1)) ++back;
  EXPECT_EQ(back, 99);
  EXPECT_EQ(Folder(w), root + "t1/");
  // Two steps forward, a new folder: the newer steps go.
  ASSERT_EQ(w.ReachTrace(2), 1);
  EXPECT_EQ(Folder(w), root + "t3/");
  std::u16string b = Path("a/b");
  ASSERT_EQ(w.ChangeFolder(b.c_str(), -1, 0, 1), 1);
  // What remains is t1, t2, t3 and the new a/b; t4 to t100 were cut off, so there is nothing ahead
  // to step to.
  EXPECT_EQ(w.trace.count, 4);
  EXPECT_EQ(w.ReachTrace(1), 0);
}

// The trace is a/, a/b/, a/b/x/, a/b/c/. x is removed only after the window has entered it, which
// leaves a dead step in the middle. Dropping that step must keep the position on a/b/c/, or the
// second step back would miss a/b/.
TEST_F(PathSelect, BackOverADeletedFolder) {
  PATH_SLCT w;
  Open(w, root + "a/", 0x400002);
  std::u16string b = Path("a/b"), x = Path("a/b/x");
  ASSERT_EQ(w.ChangeFolder(b.c_str(), -1, 0, 1), 1);
  ASSERT_EQ(w.ChangeFolder(x.c_str(), -1, 0, 1), 1);
  ASSERT_EQ(rmdir((root + "a/b/x").c_str()), 0);
  std::u16string c = Path("a/b/c");
  ASSERT_EQ(w.ChangeFolder(c.c_str(), -1, 0, 1), 1);
  ASSERT_EQ(w.trace.count, 4);
  // One back is x (gone): dropped, the window stays; back again reaches b.
  EXPECT_EQ(w.ReachTrace(-1), 0);
  EXPECT_EQ(Folder(w), root + "a/b/c/");
  EXPECT_EQ(w.trace.count, 3);
  EXPECT_EQ(w.ReachTrace(-1), 1);
  EXPECT_EQ(Folder(w), root + "a/b/");
}

TEST_F(PathSelect, RaiseSelectsTheFolderWeCameFrom) {
  PATH_SLCT w;
  Open(w, root + "a/b/c/", 0x400002);
  w.SetArea(AREA(0, 0, 1000, 600), 0);
  w.Distribute();
  w.LoadFields(0x30000000);
  ASSERT_EQ(w.RaiseFolder(1), 1);
  EXPECT_EQ(Folder(w), root + "a/b/");
  // The name is set by the climb itself, while the row is looked up only after the fields are
  // loaded again.
  EXPECT_EQ(Narrow(w.leaf.data), "c");
  w.LoadFields(0x30000000);
  ASSERT_GE(w.leaf_row, 0);
  EXPECT_EQ(Narrow(w.drct.FindItemAt(w.leaf_row)->LayName()), "c");
  PATH_SLCT top;
  Open(top, "/", 0x400002);
  EXPECT_EQ(top.RaiseFolder(1), 0);
}

TEST_F(PathSelect, TypeAheadCompletes) {
  PATH_SLCT w;
  OpenLaidOut(w, root + "a/");
  TEXT<char16_t> typed(u"re");
  w.leaf_text.SetValue(VRNT(), 0);
  w.LocateLeaf(typed, 0x40);
  EXPECT_EQ(Narrow(w.leaf.data), "Readme");
  EXPECT_EQ(Narrow(w.leaf_text.text.data), "Readme");
  // The field holds the completed "Readme", but only the two typed characters count, so the next
  // key continues "re" and not the whole name.
  EXPECT_EQ(w.typed_length, 2);
}

KYBD_EVNT Typed(char16_t c) {
  KYBD_EVNT k;
  // Cleared first so that the fields not set below, such as modifiers, do not hold stray values.
  memset(&k, 0, sizeof k);
  k.kind = EvntKeyPress;
  k.keyValue = k.combined = c;
  k.characters[0] = c;
  k.count = 1;
  return k;
}

// The first letter moves the focus from the listing to the name field, and the next keys go on
// from there. "r" and "re" both give Readme; "rep" fits only report, which shows that the
// completed tail does not count as typed.
TEST_F(PathSelect, TypingInTheListingLocates) {
  PATH_SLCT w;
  OpenLaidOut(w, root + "a/");
  ASSERT_EQ(w.Focalize(&w.leaf_grid, 0), 1);
  KYBD_EVNT digit = Typed(u'7');
  w.OnKeyPress(digit);  // digits do not start the type-ahead
  EXPECT_EQ(w.focused, &w.leaf_grid);
  KYBD_EVNT r = Typed(u'r');
  EXPECT_EQ(w.OnKeyPress(r), 1);
  EXPECT_EQ(w.focused, &w.leaf_text);
  EXPECT_EQ(Narrow(w.leaf.data), "Readme");
  ASSERT_GE(w.leaf_row, 0);
  EXPECT_EQ(w.leaf_grid.current, w.leaf_row);
  KYBD_EVNT e = Typed(u'e');
  KYBD_EVNT p = Typed(u'p');
  w.OnKeyPress(e);
  w.OnKeyPress(p);
  EXPECT_EQ(Narrow(w.leaf.data), "report");
}

// A folder and a file whose names are not UTF-8: the name field shows the name
// (its stray bytes held as escapes), and entering the folder reaches it.
TEST_F(PathSelect, NamesThatAreNotUtf8AreShownAndEntered) {
  // A byte that is not valid UTF-8 is held as 0xDC00 plus its value: 0xFF becomes 0xDCFF, and 0xE9
  // below becomes 0xDCE9. Valid UTF-8 cannot produce such a lone surrogate, so the original byte
  // can be recovered to reach the entry on disk.
  ASSERT_EQ(mkdir((root + "a/odd\xFF").c_str(), 0755), 0);
  fm::MakeFile(root + "a/odd\xFF/caf\xE9.txt");
  PATH_SLCT w;
  OpenLaidOut(w, root + "a/");
  TEXT<char16_t> typed(u"od");
  w.LocateLeaf(typed, 0x40);
  EXPECT_EQ(std::u16string(w.leaf.data), u"odd\xDCFF");
  EXPECT_EQ(std::u16string(w.leaf_text.text.data), u"odd\xDCFF");
  ASSERT_EQ(w.EnterFolder(), 1);
  EXPECT_EQ(std::u16string(w.folder.data), Path("a/odd") + u"\xDCFF/");
  w.LoadFields(0x30000000);
  ASSERT_EQ(w.drct.LayRowCount(), 1);
  FILE_DSCR* e = w.drct.FindItemAt(0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::u16string(e->LayName()), u"caf\xDCE9.txt");
  TEXT<char16_t> start(u"caf");
  w.LocateLeaf(start, 0x40);
  EXPECT_EQ(std::u16string(w.leaf.data), u"caf\xDCE9.txt");
  EXPECT_EQ(std::u16string(w.leaf_text.text.data), u"caf\xDCE9.txt");
}

// A second click on the selected folder row keeps it selected; the double
// click (the grid's activation) is what enters it.
TEST_F(PathSelect, OnlyActivationEntersASelectedFolder) {
  ASSERT_EQ(mkdir((root + "a/inner").c_str(), 0755), 0);
  PATH_SLCT w;
  OpenLaidOut(w, root + "a/");
  TEXT<char16_t> typed(u"inner");
  w.LocateLeaf(typed, 0x40);
  ASSERT_EQ(std::u16string(w.leaf.data), u"inner");
  VRNT row;
  // Both notifications carry this same row, so only their codes can account for the different
  // outcome.
  row.SetInt4(w.leaf_row);
  w.OnWidgetNotify(&w.leaf_grid, PmLeafGrid, row, nullptr, GnReselect);
  EXPECT_EQ(std::u16string(w.folder.data), Path("a/"));
  EXPECT_EQ(std::u16string(w.leaf.data), u"inner");
  w.OnWidgetNotify(&w.leaf_grid, PmLeafGrid, row, nullptr, WnActivate);
  EXPECT_EQ(std::u16string(w.folder.data), Path("a/inner/"));
}

TEST_F(PathSelect, ConcludeByMode) {
  {  // select-folder returns the folder
    PATH_SLCT w;
    Open(w, root + "a/b/", 0x10000, nullptr);
    ASSERT_EQ(w.Conclude(1), 1);
    ASSERT_FALSE(holder.concluded.empty());
    // Bit 0 of the reported value marks an accepted conclusion.
    EXPECT_EQ(holder.concluded.back() & 1, 1u);
    TEXT<char16_t>* result = holder.lastValue;
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Narrow(result->data), root + "a/b/");
  }
  {  // a file in a select-folder dialog refuses silently
    PATH_SLCT w;
    Open(w, root + "a/Readme", 0x10000, nullptr);
    // Set by hand because no fields are loaded in this block; 0x8000 is the type Readme gets from
    // a loaded listing in the first test.
    w.leaf_type = w.target_type = 0x8000;
    size_t before = holder.concluded.size();
    EXPECT_EQ(w.Conclude(1), 0);
    EXPECT_EQ(holder.concluded.size(), before);
  }
  {  // a refused accept stops nothing: the window keeps watching
    if (!System.rack.count) System.rack.Configure(8);
    PATH_SLCT w;
    Open(w, root + "a/", 0x4000, nullptr);
    w.SetArea(AREA(0, 0, 1000, 600), 0);
    w.LoadFields(0x30000000);
    // Counts only the listeners tied to this holder's view, so others cannot disturb the
    // comparison. The count must be above zero at first, or finding it unchanged after the refusal
    // would prove nothing.
    auto listening = [&] {
      int n = 0;
      for (LSTN* l = System.listeners.FirstItem(); l; l = System.listeners.NextItem()) n += l->view == &holder.view;
      return n;
    };
    int before = listening();
    ASSERT_GT(before, 0);
    EXPECT_EQ(w.Conclude(1), 0);  // no file name
    EXPECT_EQ(listening(), before);
    EXPECT_EQ(w.Conclude(2), 1);
    EXPECT_EQ(listening(), 0);
  }
  {  // a save dialog told not to ask accepts an existing file
    PATH_SLCT w;
    Open(w, root + "a/Readme", 0x8000 | 0x20000, nullptr);
    w.mode |= 0x20000;
    w.leaf_type = w.target_type = 0x8000;
    EXPECT_EQ(w.Conclude(1), 1);
    TEXT<char16_t>* result = holder.lastValue;
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Narrow(result->data), root + "a/Readme");
  }
}

TEST_F(PathSelect, RecentFoldersCappedAtFifty) {
  Global.startFolders.Erase();
  // Filled to exactly fifty, so the folder added on concluding forces one entry out. The new one
  // must be at the front with the count still fifty.
  for (int i = 0; i < 50; ++i) {
    TEXT<char16_t> t((u"/recent/" + U16(std::to_string(i))).c_str());
    Global.startFolders.AppendItem(&t);
  }
  PATH_SLCT v;
  Open(v, root + "a/b/", 0x400002);
  ASSERT_EQ(v.Conclude(0), 1);
  EXPECT_EQ(Narrow(Global.folderSettings[GLBL_DATA::StartFolder].data), root + "a/b/");
  EXPECT_EQ(Global.startFolders.count, 50);
  EXPECT_EQ(Narrow(Global.startFolders.first->item.data), root + "a/b/");
}

}  // namespace

namespace {

using fm::Narrow;
using fm::U16;

class PathSides : public fm::WINDOW_TEST {};

TEST_F(PathSides, PanelCountCyclesAndIsSaved) {
  Global.settings.panelLayout = 1;
  PATH_SLCT w;
  // Three levels below the fixture's root, the folder has enough ancestors for two panels, so the
  // number shown is limited by the setting alone. The cycle goes 1, 2, 0 and back to 1.
  Open(w, root + "a/b/c/", 0x400002);
  w.SetVisible(0, 0);
  for (int expected : {2, 0, 1}) {
    w.CyclePanelCount();
    EXPECT_EQ(Global.settings.panelLayout, expected);
    EXPECT_EQ(w.panel_setting, expected);
    w.LoadFields(0x10000000);
    EXPECT_EQ(w.panels_shown, expected);
  }
}

TEST_F(PathSides, TwoWingsOpenAndClose) {
  Global.settings.panelLayout = 2;
  PATH_SLCT w;
  Open(w, root + "a/b/", 0x400002);
  w.SetVisible(0, 0);
  // Returns 1 when the wing opens and 0 when it closes. While it is open no ancestor panels are
  // shown, but the setting of 2 is kept for afterwards. Closing resets the wing pointer to null,
  // so a copy of it must not be used after that.
  ASSERT_EQ(w.SwitchOriental(), 1);
  ASSERT_NE(w.wing, nullptr);
  EXPECT_EQ(w.panels_shown, 0);
  EXPECT_EQ(Folder(*w.wing), root + "a/b/");
  EXPECT_NE(w.wing->mode & PsWing, 0u);
  w.SetArea(AREA(0, 0, 1200, 600), 0);
  w.Distribute();
  EXPECT_EQ(w.wing->area.left - w.area.left, 600);
  // The wing navigates on its own.
  std::u16string c = Path("a/b/c");
  ASSERT_EQ(w.wing->ChangeFolder(c.c_str(), -1, 0, 1), 1);
  EXPECT_EQ(Folder(w), root + "a/b/");
  EXPECT_EQ(w.SwitchOriental(), 0);
  EXPECT_EQ(w.wing, nullptr);
  EXPECT_EQ(w.panel_setting, 2);
}

// The branch is outlined with a trailing slash and removed without one, so both spellings must
// reach the same row. Removal is refused for the root and for a branch that is already gone.
TEST_F(PathSides, FolderTreeFollowsThePath) {
  PATH_SLCT w;
  Open(w, root + "a/", 0x400002);
  w.SetVisible(0, 0);
  TEXT<char16_t> path(Path("a/b/").c_str());
  EXPECT_NE(w.OutlineBranch(path), 0);
  int row = w.branch_tree.list.current;
  ASSERT_GE(row, 0);
  EXPECT_EQ(Narrow(w.branch_tree.list.LayOptionLabel(row).data), "b");
  TEXT<char16_t> top(u"/");
  EXPECT_FALSE(w.RemoveBranch(top));
  int rows = w.branch_tree.RowCount();
  TEXT<char16_t> b(Path("a/b").c_str());
  EXPECT_TRUE(w.RemoveBranch(b));
  EXPECT_LT(w.branch_tree.RowCount(), rows);
  TEXT<char16_t> gone(Path("a/b").c_str());
  EXPECT_FALSE(w.RemoveBranch(gone));
}

TEST_F(PathSides, PlacesListTheStandardFolders) {
  PATH_SLCT w;
  Open(w, root + "a/", 0x400002);
  ASSERT_GE(w.pivot_list.optionCount, 2);
  TEXT<char16_t>* first = w.pivot_list.LayOptionValue(0);
  TEXT<char16_t>* home = w.pivot_list.LayOptionValue(1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(Narrow(first->data), "/");
  EXPECT_EQ(Narrow(home->data), root + "home");  // no trailing '/'
  EXPECT_EQ(Narrow(w.pivot_list.LayOptionLabel(0).data), "Filesystem");
  std::u16string h = Path("home");
  ASSERT_EQ(w.ChangeFolder(h.c_str(), -1, 0, 1), 1);
  // The folder field ends in a slash and the stored place does not, so the match has to disregard
  // it to find row 1.
  EXPECT_EQ(w.OutlinePivot(w.folder), 1);
  EXPECT_EQ(w.pivot_list.current, 1);
}

TEST_F(PathSides, NewFolderAndDocument) {
  PATH_SLCT w;
  Open(w, root + "a/", 0x400002);
  w.SetVisible(0, 0);
  TEXT<char16_t> name(u"fresh.txt");
  VRNT answer;
  answer.Assign(name);
  // Result 1815 creates a document and 1814 a folder. Bit 0 of the last argument tells whether the
  // prompt was accepted, so 0x80000000 creates nothing.
  w.OnFormResult(1815, answer, 0x80000001);
  struct stat st;
  ASSERT_EQ(stat((root + "a/fresh.txt").c_str(), &st), 0);
  // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
  // expected mode is 0644.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
  EXPECT_EQ(Narrow(w.leaf.data), "fresh.txt");
  TEXT<char16_t> folderName(u"newdir");
  answer.Assign(folderName);
  w.OnFormResult(1814, answer, 0x80000001);
  ASSERT_EQ(stat((root + "a/newdir").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Not accepted: nothing.
  TEXT<char16_t> other(u"other");
  answer.Assign(other);
  w.OnFormResult(1814, answer, 0x80000000);
  EXPECT_NE(stat((root + "a/other").c_str(), &st), 0);
}

}  // namespace
