// The file-manager window: sorting with the folder's stored order, going to
// paths and link targets, selecting lists of paths, the properties of the
// folder shown, and the magnifier.
#include "FileManagerKit.h"
#include "core/Services.h"
#include "files/Magnifier.h"

namespace {

using fm::Narrow;
using fm::U16;

// Drives the PATH_SLCT window over a temporary tree and checks its rows, selection, current folder
// and stored sort order. Most tests call Show and then the window's methods directly, so a folder
// load that is still pending must be run by hand with LoadFields before the rows are read. The
// helpers read results back from the window's drct and from the folder's metadata on disk. Tests
// that open further windows mostly run the whole manager through FILE_MANAGER_RUN, whose step
// callback acts while it runs. For the properties dialog a recording form takes the place of the
// real one and leaves what it received in shown.
class Sorting : public fm::WINDOW_TEST {
protected:
  void Show(PATH_SLCT& w, const std::string& start) {
    Open(w, start, 0x400002);
    Present(w);
  }
  // The value stored in the folder's own metadata file, or -1 without one.
  long StoredOrder(const std::string& folder) {
    FILE_DSCR self;
    self.path.Load(U16(folder).c_str());
    // Three outcomes matter to the tests: -1 for no metadata, 0 for metadata that leaves the
    // window's default in force, and otherwise the sort mode itself.
    return DRCT::ReadMetadata(self) ? long(self.value) : -1;
  }
  std::vector<std::string> Names(PATH_SLCT& w) {
    std::vector<std::string> out;
    for (int r = 0; r < w.drct.LayRowCount(); ++r) out.push_back(Narrow(w.drct.FindItemAt(r)->LayName()));
    return out;
  }
  std::vector<std::string> Selected(PATH_SLCT& w) {
    LIST<TEXT<char16_t> > list;
    // The names come in row order, so tests that compare them after a reversing sort put them in
    // order first.
    w.TakeLeafSelection(list, 0);
    std::vector<std::string> out;
    for (TEXT<char16_t>* t = list.FirstItem(); t; t = list.NextItem()) out.push_back(Narrow(t->data));
    return out;
  }
  std::string Current(PATH_SLCT& w) {
    // A leaf_row without an entry gives an empty name.
    FILE_DSCR* e = w.drct.FindItemAt(w.leaf_row);
    return e ? Narrow(e->LayName()) : std::string();
  }
};

TEST_F(Sorting, NameTwiceTogglesAndStoresTheOrder) {
  PATH_SLCT w;
  Show(w, root + "a/");
  std::string folder = root + "a/";
  ASSERT_EQ(StoredOrder(folder), -1);
  std::vector<std::string> before = Names(w);
  ASSERT_TRUE(w.SortLeaves(ColumnName));
  // The window already sorts by name, so choosing that column again flips only the SortAscending
  // bit of sort_word.
  unsigned reversed = w.sort_word ^ SortAscending;
  EXPECT_EQ(unsigned(w.drct.LaySortMode()), reversed);
  EXPECT_EQ(StoredOrder(folder), long(reversed));
  std::vector<std::string> after = Names(w);
  EXPECT_NE(after, before);
  // Folders first both ways, names reversed inside each group.
  EXPECT_EQ(after, (std::vector<std::string>{"c", "b", "report", "Readme"}));
  // Back to the window's default: the existing file gets 0.
  ASSERT_TRUE(w.SortLeaves(ColumnName));
  EXPECT_EQ(unsigned(w.drct.LaySortMode()), w.sort_word);
  EXPECT_EQ(StoredOrder(folder), 0);
  EXPECT_EQ(Names(w), before);
}

// Going back to the default has to record 0 only where metadata already exists, as in the test
// above. Here Sort on drct changes the order without storing it, so the return by SortLeaves must
// not create a file.
TEST_F(Sorting, DefaultOrderWritesNothingWithoutAFile) {
  PATH_SLCT w;
  Show(w, root + "a/");
  ASSERT_TRUE(w.drct.Sort(SortBySize));  // out of the default, not through the window
  ASSERT_TRUE(w.SortLeaves(ColumnName));
  EXPECT_EQ(unsigned(w.drct.LaySortMode()), w.sort_word);
  EXPECT_EQ(StoredOrder(root + "a/"), -1);
  // A column without a sort mode changes nothing and stores nothing.
  EXPECT_FALSE(w.SortLeaves(ColumnOwner));
  EXPECT_EQ(StoredOrder(root + "a/"), -1);
}

TEST_F(Sorting, StoredOrderIsTakenWhenTheFolderIsShownAgain) {
  fm::MakeFile(root + "a/b/big", 5000);
  fm::MakeFile(root + "a/b/small", 10);
  {
    // The inner scope destroys this window before the next one opens, so the second can learn the
    // order only from the folder's metadata.
    PATH_SLCT w;
    Show(w, root + "a/b/");
    ASSERT_TRUE(w.SortLeaves(ColumnSize));
    EXPECT_EQ(StoredOrder(root + "a/b/"), long(SortBySize | SortAscending));
  }
  PATH_SLCT again;
  Show(again, root + "a/b/");
  EXPECT_EQ(unsigned(again.drct.LaySortMode()), SortBySize | SortAscending);
}

TEST_F(Sorting, SelectionAndCurrentRowFollowTheSort) {
  PATH_SLCT w;
  Show(w, root + "a/");
  TEXT<char16_t> report(u"report"), readme(u"Readme");
  w.LocateLeaf(readme, GsOffset);
  // GsAdd keeps Readme selected while report joins it; report, located last, is the current row.
  w.LocateLeaf(report, GsOffset | GsAdd);
  ASSERT_EQ(Selected(w), (std::vector<std::string>{"Readme", "report"}));
  ASSERT_TRUE(w.SortLeaves(ColumnName));
  std::vector<std::string> selected = Selected(w);
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<std::string>{"Readme", "report"}));
  // Reversing gives c, b, report, Readme, so report moves from row 3 to row 2. leaf_row has to
  // follow the name kept in leaf, and the grid's current row has to agree with it.
  EXPECT_EQ(Current(w), Narrow(w.leaf.data));
  EXPECT_EQ(w.leaf_grid.current, w.leaf_row);
}

TEST_F(Sorting, ChangeCurrentInPlaceElsewhereAndByName) {
  mkdir((root + "var").c_str(), 0755);
  mkdir((root + "var/log").c_str(), 0755);
  fm::MakeFile(root + "var/log/x");
  PATH_SLCT w;
  Show(w, root + "a/");
  // The same folder: selected at once.
  TEXT<char16_t> here(Path("a/report").c_str());
  ASSERT_EQ(w.ChangeCurrent(here, 0), 1);
  EXPECT_EQ(Current(w), "report");
  EXPECT_EQ(w.leaf_grid.current, w.leaf_row);
  // Another folder: it becomes current and the load selects the name.
  TEXT<char16_t> there(Path("var/log/x").c_str());
  ASSERT_EQ(w.ChangeCurrent(there, 0), 1);
  EXPECT_EQ(Folder(w), root + "var/log/");
  EXPECT_EQ(Narrow(w.leaf.data), "x");
  // ChangeCurrent may leave the load of the new folder pending, marked by PsFields. No event loop
  // runs here, so the load is done by hand; x is selected only once the rows exist.
  if (w.update & PsFields) w.LoadFields(0x30000000);
  EXPECT_EQ(Current(w), "x");
  // A bare name keeps the folder.
  fm::MakeFile(root + "var/log/y");
  // Reloads so that the file just made has a row for the bare name to find.
  w.LoadFields(0x30000000);
  TEXT<char16_t> bare(u"y");
  ASSERT_EQ(w.ChangeCurrent(bare, 0), 1);
  EXPECT_EQ(Folder(w), root + "var/log/");
  EXPECT_EQ(Current(w), "y");
  TEXT<char16_t> empty;
  EXPECT_EQ(w.ChangeCurrent(empty, 0), 0);
}

TEST_F(Sorting, ReachTargetOfRelativeAndAbsoluteLinks) {
  for (const char* d : {"usr", "usr/local", "usr/local/bin", "usr/local/lib"}) mkdir((root + d).c_str(), 0755);
  fm::MakeFile(root + "usr/local/lib/x");
  // A relative target counts from the link's own folder: usr/local/bin/../lib/x is
  // usr/local/lib/x.
  ASSERT_EQ(symlink("../lib/x", (root + "usr/local/bin/rel").c_str()), 0);
  ASSERT_EQ(symlink((root + "a/b").c_str(), (root + "usr/local/bin/abs").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (root + "usr/local/bin/dangling").c_str()), 0);
  fm::MakeFile(root + "usr/local/bin/plain");
  struct CASE {
    const char* name;
    int result;
    std::string folder;
    const char* selected;
  } cases[] = {
      {"rel", 1, root + "usr/local/lib/", "x"},
      {"abs", 1, root + "a/", "b"},  // a folder without its '/' opens the parent with it selected
      {"plain", 0, root + "usr/local/bin/", ""},
  };
  for (const CASE& c : cases) {
    // Each case gets its own window, because a followed link leaves the window in another folder.
    PATH_SLCT w;
    Show(w, root + "usr/local/bin/");
    TEXT<char16_t> name(U16(c.name).c_str());
    int row = -1;
    for (int r = 0; r < w.drct.LayRowCount(); ++r)
      if (Narrow(w.drct.FindItemAt(r)->LayName()) == c.name) row = r;
    ASSERT_GE(row, 0) << c.name;
    EXPECT_EQ(w.ReachTarget(row), c.result) << c.name;
    if (w.update & PsFields) w.LoadFields(0x30000000);
    EXPECT_EQ(Folder(w), c.folder) << c.name;
    if (c.result) {
      EXPECT_EQ(Current(w), c.selected) << c.name;
    }
  }
  PATH_SLCT w;
  Show(w, root + "usr/local/bin/");
  // Rows before the first and past the last are refused with 0.
  EXPECT_EQ(w.ReachTarget(-1), 0);
  EXPECT_EQ(w.ReachTarget(99), 0);
}

TEST_F(Sorting, SelectLeavesAddsEachPath) {
  PATH_SLCT w;
  Show(w, root + "a/");
  LIST<TEXT<char16_t> > paths;
  for (const char* p : {"a/Readme", "a/report"}) {
    TEXT<char16_t> t(Path(p).c_str());
    paths.AppendItem(&t);
  }
  ASSERT_TRUE(w.SelectLeaves(paths));
  std::vector<std::string> selected = Selected(w);
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<std::string>{"Readme", "report"}));
  LIST<TEXT<char16_t> > none;
  // An empty list selects nothing and reports false.
  EXPECT_FALSE(w.SelectLeaves(none));
}

// The square of 275 is centred on the given point, with 275 / 2 = 137 taken off each coordinate.
// For (300, 400) that gives 163 and 263, and adding 275 gives 438 and 538. For (100, 50) the start
// would be -37 and -87, so it is held at 0 with the size unchanged; 137 is the last value that
// starts at 0 without that limit.
TEST_F(Sorting, MagnifierPlacement) {
  const struct {
    PAIR window;
    AREA expected;
  } cases[] = {
      {PAIR(100, 50), AREA(0, 0, 275, 275)},
      {PAIR(300, 400), AREA(163, 263, 438, 538)},
      {PAIR(137, 137), AREA(0, 0, 275, 275)},
  };
  for (const auto& c : cases) {
    AREA a = PATH_SLCT::LUPE::Placement(c.window);
    EXPECT_EQ(a.left, c.expected.left);
    EXPECT_EQ(a.top, c.expected.top);
    EXPECT_EQ(a.right, c.expected.right);
    EXPECT_EQ(a.bottom, c.expected.bottom);
  }
}

// Form 18 stands in: it records the entry it was given.
struct SHOWN_ENTRY {
  std::string path;
  // Stays -2 until an entry arrives, which differs from the -1 of an unknown size and from any
  // real count.
  int64_t size = -2;
  int opened = 0;
};
// Global because the factory function takes no arguments through which a test could pass its own
// record. Tests that read it reset it first.
SHOWN_ENTRY shown;

class RECORDING_PROPERTIES : public WDGT_MNGR {
public:
  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override {
    if (auto* e = static_cast<FILE_DSCR*>(ServiceObject(value, Tag4("FDSC")))) {
      shown.path = Narrow(e->path.data);
      shown.size = LayEntrySize(*e);
    }
    // Counted even when no entry came with the request, so opened tells whether the form was asked
    // for at all.
    ++shown.opened;
    // The entry has been recorded by now, so the base class is given an empty value instead.
    return WDGT_MNGR::Configure(id, caption, VRNT(), holder, flags);
  }
};
WDGT_MNGR* MakeRecordingProperties() { return new RECORDING_PROPERTIES; }

TEST_F(Sorting, InspectLocationShowsTheFolderAndComesBack) {
  shown = SHOWN_ENTRY();
  fm::FILE_MANAGER_RUN run;
  std::string folderAfter;
  std::vector<std::string> selectedAfter;
  bool inDialog = false;
  // InspectLocation doesn't return until its dialog closes, so the callback is entered again while
  // step 0 is still inside it. inDialog marks those nested calls, which close the dialog and so
  // let step 0 continue. After that a call with inDialog false ends the run.
  run.step = [&](FORM*, PATH_SLCT* w, int n) {
    if (n == 0) {
      // After the window registered the real dialog.
      EXPECT_TRUE(RegisterFormContent(FormFileProperties, MakeRecordingProperties));
      TEXT<char16_t> x(u"x");
      // Selected beforehand so that the check at the end shows the selection survived the visit to
      // the dialog.
      w->LocateLeaf(x, GsOffset);
      inDialog = true;
      w->InspectLocation();  // returns when the dialog has closed
      inDialog = false;
      folderAfter = Folder(*w);
      selectedAfter = Selected(*w);
      return true;
    }
    if (inDialog) {
      // The dialog may not be listed yet; the step then returns true and a later one tries again.
      if (VIEW* dialog = w->FindConsultant(PrFileProperties)) dialog->Close();
      return true;
    }
    return false;
  };
  EXPECT_EQ(run.Go(Path("a/b/")), 1);
  EXPECT_EQ(shown.opened, 1);
  // The folder is passed as an entry, without the '/' that the window keeps at the end of its
  // current folder.
  EXPECT_EQ(shown.path, root + "a/b");
  EXPECT_EQ(shown.size, 2);  // c and x
  EXPECT_EQ(folderAfter, root + "a/b/");
  EXPECT_EQ(selectedAfter, (std::vector<std::string>{"x"}));
}

// The root has no parent folder in which it could be listed as an entry, so no form is opened and
// the window stays where it is.
TEST_F(Sorting, InspectLocationInTheRootShowsNothing) {
  shown = SHOWN_ENTRY();
  PATH_SLCT w;
  Open(w, "/", 0x400002);
  w.InspectLocation();
  EXPECT_EQ(shown.opened, 0);
  EXPECT_EQ(Folder(w), "/");
}

TEST_F(Sorting, MagnifierOpensOnce) {
  fm::FILE_MANAGER_RUN run;
  // Both start at -1, so a run in which step 0 never happened fails the checks below.
  int opened = -1, consultants = -1;
  AREA asked;
  run.step = [&](FORM* form, PATH_SLCT* w, int n) {
    if (n == 0) {
      opened = w->OpenViewer() >= 0 && w->FindConsultant(PrMagnifier) ? 1 : 0;
      // The second call must find the magnifier already open, which is why the count of
      // consultants with its key has to stay at 1.
      w->OpenViewer();
      consultants = 0;
      for (LIST<VIEW*>::ITER it = w->consultants.Top(); it; ++it)
        if ((*it)->key == PrMagnifier) ++consultants;
      // The area is copied while the magnifier is open; the checks run after Go has returned.
      if (VIEW* lupe = w->FindConsultant(PrMagnifier)) asked = lupe->area;
      (void)form;
    }
    return false;
  };
  EXPECT_EQ(run.Go(Path("a/")), 1);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(consultants, 1);
  EXPECT_EQ(asked.right - asked.left, LupeSize);
  EXPECT_EQ(asked.bottom - asked.top, LupeSize);
}

}  // namespace
