// The file manager's context menus (their items under each condition, the
// trace and climb menus, placement) and the row pop-ups: the folder preview,
// the tag palette and the application chooser.
#include <algorithm>
#include <fstream>

#include "FileManagerKit.h"
#include "core/Literals.h"
#include "sys/Opener.h"

namespace {

using fm::Narrow;
using fm::U16;

// A holder whose view lets pop-ups open where they ask to.
class POPUP_HOLDER : public fm::HOLDER {
public:
  // Bit 0 of the flags decides: with it set the pop-up is let open, without it the answer is 0.
  // The area is left as the widget asked for it, so the tests below can check exact positions.
  int OnWidgetDeploy(WDGT*, AREA&, AREA, PAIR, WDGT*, unsigned flags) override { return (flags & 1) ? 1 : 0; }
};

// Each test builds its own PATH_SLCT as a local, so the window is destroyed before the fixture's
// holder that it was configured with.
class Menus : public fm::WINDOW_TEST {
protected:
  POPUP_HOLDER popups;
  // Every test starts here: the window is bound to the holder, given a 1000 by 600 area, laid out,
  // and only then loaded. A failed assertion leaves this function but not the calling test.
  void Show(PATH_SLCT& w, const std::string& start) {
    VRNT value;
    TEXT<char16_t> text(U16(start).c_str());
    value.Assign(text);
    ASSERT_EQ(w.Configure(0, u"Velunor", value, &popups, 0x400002), 1);
    w.SetArea(AREA(0, 0, 1000, 600), 0);
    w.Distribute();
    w.LoadFields(0x30000000);
  }
  // Rows depend on the sort order, so tests look them up by name. A missing name is reported as a
  // failure but returns -1, which the entry menu takes as an empty part of the listing.
  int Row(PATH_SLCT& w, const std::string& name) {
    for (int r = 0; r < w.drct.LayRowCount(); ++r)
      if (Narrow(w.drct.FindItemAt(r)->LayName()) == name) return r;
    ADD_FAILURE() << name;
    return -1;
  }
  // The ids come in the order shown, so a comparison checks the order as well as the choice of
  // items.
  static std::vector<unsigned> Ids(MENU_WDGT& m) {
    std::vector<unsigned> out;
    for (int i = 0; i < m.count; ++i) out.push_back(m.items[i].id);
    return out;
  }
  // An id that is not in the menu gives a text no real label is compared with, so the test fails
  // with a readable message.
  static std::u16string Label(MENU_WDGT& m, unsigned id) {
    for (int i = 0; i < m.count; ++i)
      if (m.items[i].id == id) return m.items[i].label->data;
    return u"<missing>";
  }
  // Adds to whatever the clipboard already holds; a test that needs it empty has to erase it
  // first.
  static void Clip(PATH_SLCT& w, const std::string& path) {
    TEXT<char16_t> t(U16(path).c_str());
    w.drct.clipboard.AppendItem(&t);
  }
};

// Ids that open and close every entry menu. What varies goes between them (1048 or 1051, then
// 1050) or after them (1073).
const std::vector<unsigned> EntryHead = {1031, 1024, 1025, 1046, 1047};
const std::vector<unsigned> EntryTail = {1058, 1041, 1042, 1043, 1044, 1060, 1061};

std::vector<unsigned> Join(std::vector<unsigned> a, const std::vector<unsigned>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(Menus, EntryMenuByEntryAndState) {
  // The link has to exist before Show, which loads the listing.
  ASSERT_EQ(symlink((root + "a/report").c_str(), (root + "a/pointer").c_str()), 0);
  PATH_SLCT w;
  Show(w, root + "a/");
  MENU_WDGT& m = w.context_menu;
  // A link gets 1051 where files and folders get 1048. A filled clipboard adds 1050 for the folder
  // b but not for the file report, and a remembered deletion puts 1073 at the very end.
  struct CASE {
    const char* name;
    bool clipboard, deleted;
    std::vector<unsigned> middle, end;
  } cases[] = {
      {"report", false, false, {1048}, {}},
      {"pointer", false, false, {1051}, {}},
      {"b", false, false, {1048}, {}},
      {"b", true, false, {1048, 1050}, {}},
      {"report", true, true, {1048}, {1073}},
  };
  for (const CASE& c : cases) {
    // One window serves all cases, so both lists are emptied first; otherwise the items of one
    // case would leak into the next.
    w.drct.clipboard.Erase();
    w.last_deleted.Erase();
    if (c.clipboard) Clip(w, root + "a/report");
    if (c.deleted) Clip(w, root + "gone"), w.last_deleted.AppendItem(w.drct.clipboard.FirstItem());
    int row = Row(w, c.name);
    ASSERT_EQ(w.OpenMenu(MkEntry, row, 0), 1) << c.name;
    EXPECT_EQ(Ids(m), Join(Join(Join(EntryHead, c.middle), EntryTail), c.end)) << c.name;
    // The menu carries the row it was opened for as its value and the menu kind as its id.
    EXPECT_EQ(int(m.value), row);
    EXPECT_EQ(m.id, unsigned(MkEntry));
    EXPECT_EQ(w.OpenPopup(), unsigned(MkEntry));
    EXPECT_EQ(w.row_expanded, 1);
  }
  // Paste into names the folder; the undo item names the deletion.
  TEXT<char16_t> expected;
  // The menu is still that of the last case, the only one with 1073, so its label can be read
  // without opening it again.
  expected.Format(Literals[49], Literals[37]);
  EXPECT_EQ(Label(m, 1073), std::u16string(expected.data));
  Clip(w, root + "a/report");
  ASSERT_EQ(w.OpenMenu(MkEntry, Row(w, "b"), 0), 1);
  expected.Format(Literals[26], u"  : :  ", u"b");
  EXPECT_EQ(Label(m, 1050), std::u16string(expected.data));
  EXPECT_EQ(m.items[0].hack, 0x100069u);  // command+I
  // Below the row, right of the name column's start.
  int r = Row(w, "b");
  // Rows are 22 high, and the menu starts 11 below the top of its row, less the scroll offset. For
  // row 2 of an unscrolled listing that is 11 + 44 = 55 below the content's top.
  EXPECT_EQ(m.area.left, w.leaf_grid.area.left + 137);
  EXPECT_EQ(m.area.top, w.leaf_grid.content.top + 11 + r * 22 - w.leaf_grid.offsetY);
  w.CloseRowExpansion();
  EXPECT_EQ(w.OpenPopup(), 0u);
}

TEST_F(Menus, GeneralMenuFollowsTheState) {
  PATH_SLCT w;
  Show(w, root + "a/");
  MENU_WDGT& m = w.context_menu;
  const std::vector<unsigned> before = {1337, 1381, 1382};
  const std::vector<unsigned> after = {1386, 1387, 1388, 1389, 1390, 1391, 1031, 1392, 1393, 1394, 1395, 1349, 1346, 1074};
  ASSERT_EQ(w.OpenMenu(MkEntry, -1, 0), 1);  // an empty part of the listing
  EXPECT_EQ(Ids(m), Join(Join(before, {1384}), after));
  // With no row under it the menu carries an empty value, where an entry menu carries the row.
  EXPECT_EQ(m.value.tag, 0u);
  Clip(w, root + "a/report");
  // With the clipboard, the last deletion and the last results all filled, 1383, 1049 and 1073
  // come in before 1384, and 1385 after it. The rest of the menu stays as it was.
  w.last_deleted.AppendItem(w.drct.clipboard.FirstItem());
  w.last_results.AppendItem(w.drct.clipboard.FirstItem());
  ASSERT_EQ(w.OpenMenu(MkGeneral, -1, 0), 1);
  EXPECT_EQ(Ids(m), Join(Join(before, {1383, 1049, 1073, 1384, 1385}), after));
  // "About " and the program's name (the look adds the ellipsis).
  std::u16string about = std::u16string(Literals[114]) + Global.productName.data;
  EXPECT_EQ(Label(m, 1349).substr(0, about.size()), about);
}

TEST_F(Menus, PlacesMenuByPlace) {
  PATH_SLCT w;
  Show(w, root + "a/");
  MENU_WDGT& m = w.context_menu;
  ASSERT_GE(w.pivot_list.optionCount, 2);
  // The key tells the places apart: with 9, place 1 gets 1378 and 1379, while place 0 keeps its
  // own key and gets 1380 instead.
  w.pivot_list.LayOption(1)->key = 9;  // a place of the user's
  ASSERT_EQ(w.OpenMenu(MkPlaces, 0, 0), 1);
  EXPECT_EQ(Ids(m), (std::vector<unsigned>{1377, 1380}));
  ASSERT_EQ(w.OpenMenu(MkPlaces, 1, 0), 1);
  EXPECT_EQ(Ids(m), (std::vector<unsigned>{1377, 1378, 1379}));
  EXPECT_EQ(int(m.value), 1);
  // A row past the end gets the items of the user's place, but -1 gets those of place 0.
  ASSERT_EQ(w.OpenMenu(MkPlaces, w.pivot_list.optionCount + 3, 0), 1);  // below the last place
  EXPECT_EQ(Ids(m), (std::vector<unsigned>{1377, 1378, 1379}));
  ASSERT_EQ(w.OpenMenu(MkPlaces, -1, 0), 1);
  EXPECT_EQ(Ids(m), (std::vector<unsigned>{1377, 1380}));
}

TEST_F(Menus, TraceMenuShowsTheNearestSteps) {
  PATH_SLCT w;
  Show(w, root + "a/");
  MENU_WDGT& m = w.context_menu;
  // Erasing the trace leaves no current step to count from, and the menu is refused instead of
  // opening empty.
  w.trace.Erase();
  EXPECT_EQ(w.OpenMenu(MkTrace, -1, 0), 0);  // no current step
  // Steps /s0/ to /s30/, 31 in all, so more lie behind the last one than the menu takes.
  for (int i = 0; i <= 30; ++i) {
    PATH_SLCT::STEP s;
    s.folder.Load(U16("/s" + std::to_string(i) + "/").c_str());
    w.trace.AppendItem(&s);
  }
  // The cursor marks the current step. The second argument of OpenMenu gives the direction from
  // it: -1 for older steps, 1 for newer ones.
  w.trace.cursor = w.trace.GetLastNode();
  ASSERT_EQ(w.OpenMenu(MkTrace, -1, 0), 1);
  ASSERT_EQ(m.count, 24);
  // Item k is k steps back and has the id 1483 + k. The first is 1484 for /s29, the last 1507 for
  // /s6, and /s5 to /s0 are left out. Labels drop the closing slash.
  for (int k = 1; k <= 24; ++k) {
    EXPECT_EQ(m.items[k - 1].id, unsigned(1483 + k));
    EXPECT_EQ(Narrow(m.items[k - 1].label->data), "/s" + std::to_string(30 - k));
  }
  EXPECT_EQ(w.OpenMenu(MkTrace, 1, 0), 0);  // nothing newer
  // From /s28 only /s29 and /s30 are newer. Newer steps count from 1585, so their ids stay apart
  // from those of the older ones.
  w.trace.cursor = w.trace.GetNodeAt(28);
  ASSERT_EQ(w.OpenMenu(MkTrace, 1, 0), 1);
  EXPECT_EQ(Ids(m), (std::vector<unsigned>{1585, 1586}));
  EXPECT_EQ(Narrow(m.items[1].label->data), "/s30");
}

TEST_F(Menus, ClimbMenuListsTheAncestorsAboveThePointer) {
  PATH_SLCT w;
  Show(w, root + "a/b/c/");
  MENU_WDGT& m = w.context_menu;
  // OmAtPointer takes the place from this field, so it is set before the menu opens. The menu
  // grows upwards: its bottom ends at 398, two above the pointer.
  w.lastPointer = PAIR(300, 400);
  ASSERT_EQ(w.OpenMenu(MkClimb, 0, OmAtPointer), 1);
  // The nearest three come last: the parent (1686), then up; the menu
  // shows at most 50 units of a label.
  int n = m.count;
  // This has to stop the test when it fails, because the checks below index back from n to n - 3.
  ASSERT_GE(n, 4);
  // The temporary folder's path can be longer than a label may be, so the expected text is cut at
  // the same limit.
  auto shown = [](const std::string& path) { return path.substr(0, MENU_WDGT::LabelLimit); };
  EXPECT_EQ(m.items[n - 1].id, 1686u);
  EXPECT_EQ(Narrow(m.items[n - 1].label->data), shown(root + "a/b"));
  EXPECT_EQ(m.items[n - 2].id, 1687u);
  EXPECT_EQ(Narrow(m.items[n - 2].label->data), shown(root + "a"));
  EXPECT_EQ(m.items[n - 3].id, 1688u);
  EXPECT_EQ(Narrow(m.items[n - 3].label->data), shown(root.substr(0, root.size() - 1)));
  EXPECT_EQ(Narrow(m.items[0].label->data), "/");
  // Ids rise from the bottom item upwards, so the top one has 1685 + n. With five items they run
  // from 1686 for the parent to 1690 for the root.
  EXPECT_EQ(m.items[0].id, unsigned(1685 + n));
  // The root folder's slashes count its ancestors and itself, and a and a/b add two. For a root of
  // /tmp/x/ that is 3 + 2 = 5: a/b, a, /tmp/x, /tmp and /.
  EXPECT_EQ(n, int(std::count(root.begin(), root.end(), '/')) + 2);
  EXPECT_EQ(m.area.left, 300);
  EXPECT_EQ(m.area.bottom, 400 - 2);
  // The root has no ancestor: no menu.
  PATH_SLCT top;
  Show(top, "/");
  EXPECT_EQ(top.OpenMenu(MkClimb, 0, OmAtPointer), 0);
  EXPECT_EQ(top.OpenPopup(), 0u);
}

// ---- row pop-ups

class Popups : public Menus {
protected:
  // The preview setting is switched on after the base set-up, so nothing done there can undo it.
  void SetUp() override {
    Menus::SetUp();
    Global.settings.showSubfolderPreview = 1;
  }
};

TEST_F(Popups, FolderPreviewRowsAndPlace) {
  mkdir((root + "a/many").c_str(), 0755);
  for (int i = 0; i < 100; ++i) fm::MakeFile(root + "a/many/f" + std::to_string(i));
  fm::MakeFile(root + "a/b/one");  // b holds c, x and one
  mkdir((root + "a/two").c_str(), 0755);
  fm::MakeFile(root + "a/two/p");
  fm::MakeFile(root + "a/two/q");
  PATH_SLCT w;
  Show(w, root + "a/");
  LIST_WDGT& list = w.telescan_list;
  // The row count follows the entries but stays between 3 and 15: 2 entries still give 3 rows, and
  // 100 give 15. The scroll bar appears only when entries are left over.
  const struct {
    const char* name;
    int entries, rows;
  } cases[] = {{"two", 2, 3}, {"b", 3, 3}, {"many", 100, 15}};
  for (const auto& c : cases) {
    int row = Row(w, c.name);
    ASSERT_EQ(w.OpenTelescan(row), 1) << c.name;
    EXPECT_EQ(list.optionCount, c.entries);
    EXPECT_EQ(list.rowsSetting, c.rows);
    EXPECT_EQ(list.visibleRows, c.rows);
    EXPECT_GE(list.Width(), 200);
    EXPECT_EQ(list.bar.IsVisible() != 0, c.entries > 15) << c.name;
    EXPECT_EQ(list.area.left, w.leaf_grid.area.left + 40);
    // The preview starts 19 below the top of its row, so for row 2 of an unscrolled listing it is
    // 19 + 44 = 63 below the content's top.
    EXPECT_EQ(list.area.top, w.leaf_grid.content.top + 19 + row * 22 - w.leaf_grid.offsetY);
    EXPECT_EQ(w.row_expanded, 1);
    EXPECT_EQ(w.OpenTelescan(row), 1);  // already open for the row: stays
  }
  // Folders are marked with the subfolder icon.
  ASSERT_EQ(w.OpenTelescan(Row(w, "b")), 1);
  EXPECT_NE(list.LayOptionIcon(0), nullptr);  // c
  EXPECT_EQ(list.LayOptionIcon(2), nullptr);  // one
  // A file row, or an empty folder: no preview, the open one closes.
  mkdir((root + "a/void").c_str(), 0755);
  // The folder was made after the listing was loaded, so without this reload Row would not find
  // it.
  w.LoadFields(0x30000000);
  // The preview is opened again first, so that the refusal on the file row has something to close.
  ASSERT_EQ(w.OpenTelescan(Row(w, "b")), 1);
  EXPECT_EQ(w.OpenTelescan(Row(w, "report")), 0);
  EXPECT_FALSE(list.IsDeployed());
  EXPECT_EQ(w.telescan_row, -1);
  EXPECT_EQ(w.OpenTelescan(Row(w, "void")), 0);
}

TEST_F(Popups, TagPaletteShowsTheRowsTag) {
  PATH_SLCT w;
  Show(w, root + "a/");
  int row = Row(w, "report");
  FILE_DSCR* e = w.drct.FindItemAt(row);
  // The tag is written after the listing was loaded, and the palette must still show 4 without a
  // reload.
  ASSERT_TRUE(DRCT::WriteMetadata(*e, -1, 4, nullptr, nullptr));
  w.lastPointer = PAIR(210, 120);
  ASSERT_EQ(w.OpenTagPalette(row), 1);
  EXPECT_EQ(w.tag_palette.Chosen(), 4);
  EXPECT_EQ(w.tag_palette.area.left, 210);
  EXPECT_EQ(w.tag_palette.area.top, 120);
  // Opening for another row while the palette is up moves it to that row; 0 stands for no tag.
  EXPECT_EQ(w.OpenTagPalette(Row(w, "Readme")), 1);
  EXPECT_EQ(w.tag_palette.Chosen(), 0);
  EXPECT_EQ(w.OpenTagPalette(99), 0);
  // Choosing a tag writes it and closes the pop-ups.
  VRNT tag;
  tag.SetInt4(2);
  // The palette has since been opened for another row, so the row that is to take the tag is named
  // again before the choice is sent.
  w.leaf_row = row;
  w.OnWidgetNotify(&w.tag_palette, PmTagPalette, tag, nullptr, WnActivate);
  EXPECT_FALSE(w.tag_palette.IsDeployed());
  // A fresh descriptor with nothing but the path, so the 2 can only come from the stored metadata
  // and not from the listed entry.
  FILE_DSCR check;
  check.path = e->path;
  ASSERT_TRUE(DRCT::ReadMetadata(check));
  EXPECT_EQ(check.label, 2);
}

TEST_F(Popups, ChooserListsApplicationsCapitalsFirst) {
  for (const char* d : {"share", "share/applications"}) mkdir((root + d).c_str(), 0755);
  // The user's data folder points to a path that does not exist and the shared one into the test's
  // own folder, so applications installed on the machine cannot enter the list.
  setenv("XDG_DATA_HOME", (root + "nohome").c_str(), 1);
  setenv("XDG_DATA_DIRS", (root + "share").c_str(), 1);
  PATH_SLCT w;
  Show(w, root + "a/");
  EXPECT_FALSE(w.OpenCandidates(0));  // no applications: nothing opens
  EXPECT_EQ(w.row_expanded, 0);
  for (const char* name : {"beta", "Zulu", "alpha", "Echo"})
    std::ofstream(root + "share/applications/" + name + ".desktop")
        << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=/bin/true %f\n";
  // The same window refused a moment ago and now finds the new files, so an empty result must not
  // be remembered.
  ASSERT_TRUE(w.OpenCandidates(1));
  std::vector<std::string> names;
  for (int i = 0; i < w.opener_desk.list.optionCount; ++i)
    names.push_back(Narrow(w.opener_desk.list.LayOptionLabel(i).data));
  // The order goes by character code, which puts all capitals before small letters: Zulu comes
  // before alpha. The files were made in another order.
  EXPECT_EQ(names, (std::vector<std::string>{"Echo", "Zulu", "alpha", "beta"}));
  TEXT<char16_t>* program = w.opener_desk.list.LayOptionValue(0);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(Narrow(program->data), root + "share/applications/Echo.desktop");  // its whole Exec line runs
  EXPECT_EQ(w.opener_desk.area.left, w.leaf_grid.area.left + 250);
  EXPECT_EQ(w.opener_desk.Width(), 250);
  EXPECT_EQ(w.row_expanded, 1);
  w.CloseRowExpansion();
  EXPECT_FALSE(w.opener_desk.IsDeployed());
}

// The preview waits for the pointer to rest: three posted steps, and any
// pointer move between them cancels it.
TEST_F(Popups, PreviewOpensOnlyWhenThePointerRests) {
  fm::MakeFile(root + "a/b/one");
  for (bool moved : {false, true}) {
    fm::FILE_MANAGER_RUN run;
    bool shown = false;
    int row = -1;
    // Step 0 schedules the preview and, in the second run, moves the pointer. The next step reads
    // whether the preview opened, and returning false ends the run.
    run.step = [&](FORM*, PATH_SLCT* w, int n) {
      if (n == 0) {
        row = Row(*w, "b");
        w->view->state |= WNDW_LSTN::Focused;
        EXPECT_NE(w->ScheduleTelescan(row), row);
        if (moved) {
          CRSR_EVNT e;
          // The event is cleared first, so fields not set here do not hold stray values.
          memset(&e, 0, sizeof e);
          e.kind = EvntMove;
          // The point lies just inside the window's area, so the window takes the move as its own.
          e.x = w->area.left + 5;
          e.y = w->area.top + 5;
          w->OnCursorMove(e);
        }
        return true;
      }
      shown = w->telescan_list.IsDeployed();
      return false;
    };
    EXPECT_EQ(run.Go(Path("a/")), 1);
    EXPECT_EQ(shown, !moved);
  }
}

}  // namespace
