// The file manager's menu bar and messages: the bar's menus, options enabled
// when a menu opens, commands of the bar, folder-change notices after the
// window's own changes, the guides of its buttons, and the session of
// opened files restarted one second apart on the test clock.
#include <dirent.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "FileManagerKit.h"
#include "core/Clock.h"
#include "files/MenuBar.h"
#include "sys/Opener.h"

namespace {

using fm::Narrow;
using fm::U16;

class MenuBar : public fm::WINDOW_TEST {
protected:
  void SetUp() override {
    fm::WINDOW_TEST::SetUp();
    // The slots folder watches take, as the system's start makes them.
    System.lock.On();
    if (System.rack.count == 0 && System.rack.Configure(2)) System.rack.MarkSlot(0);
    System.lock.Off();
  }
  void Show(PATH_SLCT& w, const std::string& start) {
    Open(w, start, 0x400002);
    Present(w);
  }
  static MSSG_EVNT Message(unsigned code, long data1) {
    MSSG_EVNT e;
    memset(&e, 0, sizeof e);
    e.kind = EvntMessage;
    e.code = code;
    e.data1 = data1;
    return e;
  }
  static bool Enabled(APPL_MENU* menu, unsigned id) {
    for (int i = 0; i < menu->count; ++i)
      if (menu->options[i].id == id) return menu->options[i].item->enabled != 0;
    ADD_FAILURE() << id;
    return false;
  }
};

TEST_F(MenuBar, SixMenusWithTheirOptions) {
  {
    PATH_SLCT w;
    Show(w, root + "a/");
    ASSERT_NE(w.app_menu, nullptr);
    EXPECT_EQ(System.mainMenuOwner, w.app_menu);
    const struct {
      unsigned id;
      std::vector<unsigned> options;
      int separators;
    } menus[] = {
        {1336, {1337, 1381, 1382, 1349, 1346, 1074}, 2},
        {1027, {1046, 1047, 1048, 1383, 1049}, 1},
        {1338, {1341, 1342, 1343}, 0},
        {1052, {1384, 1385}, 0},
        {1028, {1386, 1387, 1388, 1389, 1390, 1391, 1031}, 0},
        {1339, {1392, 1393, 1394, 1395}, 2},
    };
    ASSERT_EQ(w.app_menu->count, 6);
    for (const auto& m : menus) {
      APPL_MENU* branch = w.app_menu->FindBranch(m.id);
      ASSERT_NE(branch, nullptr) << m.id;
      std::vector<unsigned> ids;
      for (int i = 0; i < branch->count; ++i) ids.push_back(branch->options[i].id);
      EXPECT_EQ(ids, m.options) << m.id;
      int separators = 0;
      for (int i = 0; i < branch->menu->count; ++i) separators += branch->menu->items[i]->separator != 0;
      EXPECT_EQ(separators, m.separators) << m.id;
    }
    // Labels stop at their guide; shortcuts become key equivalents.
    APPL_MENU* edit = w.app_menu->FindBranch(1027);
    EXPECT_EQ(std::u16string(edit->options[0].item->title.data), u"Copy ");
    EXPECT_EQ(edit->options[0].item->key, u'c');
    // A wing and a file dialog have no bar.
    PATH_SLCT dialog;
    Open(dialog, root + "a/", 0x4000);
    EXPECT_EQ(dialog.app_menu, nullptr);
  }
  // The closed window's bar is no longer the program's.
  EXPECT_EQ(System.mainMenuOwner, nullptr);
  EXPECT_EQ(System.mainMenu, nullptr);
}

TEST_F(MenuBar, OpeningAMenuEnablesByState) {
  PATH_SLCT w;
  Show(w, root + "a/");
  APPL_MENU* edit = w.app_menu->FindBranch(MenuEdit);
  APPL_MENU* find = w.app_menu->FindBranch(MenuFind);
  MSSG_EVNT opening = Message(MsgMenuOpening, MenuEdit);
  ASSERT_EQ(w.OnMessage(opening), 1);
  EXPECT_FALSE(Enabled(edit, 1383));
  EXPECT_FALSE(Enabled(edit, 1049));
  EXPECT_TRUE(Enabled(edit, 1046));
  opening.data1 = MenuFind;
  w.OnMessage(opening);
  EXPECT_FALSE(Enabled(find, 1385));
  TEXT<char16_t> path(U16(root + "a/report").c_str());
  w.drct.clipboard.AppendItem(&path);
  w.last_results.AppendItem(&path);
  opening.data1 = MenuEdit;
  w.OnMessage(opening);
  EXPECT_TRUE(Enabled(edit, 1383));
  EXPECT_TRUE(Enabled(edit, 1049));
  EXPECT_FALSE(Enabled(find, 1385));  // only the menu that opens changes
  opening.data1 = MenuFind;
  w.OnMessage(opening);
  EXPECT_TRUE(Enabled(find, 1385));
}

TEST_F(MenuBar, CommandsOfTheBarReachTheDispatcher) {
  Global.settings.panelLayout = 0;
  PATH_SLCT w;
  Show(w, root + "a/b/");
  MSSG_EVNT command = Message(MsgMenuCommand, PcTreeStructure);
  ASSERT_EQ(w.OnMessage(command), 1);
  EXPECT_EQ(w.panel_setting, 1);
  EXPECT_EQ(Global.settings.panelLayout, 1);
  Global.settings.panelLayout = 0;
  // View > Size sorts as the Size header does, descending first.
  command.data1 = PcSortBySize;
  ASSERT_EQ(w.OnMessage(command), 1);
  EXPECT_EQ(unsigned(w.drct.LaySortMode()) >> 16, unsigned(ColumnSize));
}

TEST_F(MenuBar, OwnChangesAreNotReloadedTwice) {
  PATH_SLCT w;
  Show(w, root + "a/");
  ASSERT_GE(w.watch_id, 0);
  int rows = w.drct.LayRowCount();
  fm::MakeFile(root + "a/new-one");
  w.ignored_changes = 1;
  MSSG_EVNT changed = Message(MsgFolderChanged, w.watch_id);
  ASSERT_EQ(w.OnMessage(changed), 1);
  EXPECT_EQ(w.drct.LayRowCount(), rows);
  EXPECT_EQ(w.ignored_changes, 0);
  // Another folder's watch: not this window's listing.
  MSSG_EVNT other = Message(MsgFolderChanged, w.watch_id + 100);
  ASSERT_EQ(w.OnMessage(other), 1);
  EXPECT_EQ(w.drct.LayRowCount(), rows);
  changed.data1 = w.watch_id;
  ASSERT_EQ(w.OnMessage(changed), 1);
  EXPECT_EQ(w.drct.LayRowCount(), rows + 1);
  // The end of a drag reloads as well.
  fm::MakeFile(root + "a/dropped");
  MSSG_EVNT dragEnd = Message(MsgFolderChanged, -1);
  ASSERT_EQ(w.OnMessage(dragEnd), 1);
  EXPECT_EQ(w.drct.LayRowCount(), rows + 2);
}

TEST_F(MenuBar, GuidesOfTheButtons) {
  PATH_SLCT top;
  Show(top, "/");
  TEXT<char16_t> guide(u"kept");
  EXPECT_EQ(top.LayWidgetGuide(&top.up_gate, guide), 0);  // no parent
  PATH_SLCT w;
  Show(w, root + "a/b/");
  ASSERT_EQ(w.LayWidgetGuide(&w.up_gate, guide), 1);
  EXPECT_EQ(Narrow(guide.data), root + "a/");
  EXPECT_EQ(w.LayWidgetGuide(&w.forward_gate, guide), 0);
  const struct {
    unsigned operation;
    int literal;
  } carriers[] = {{0, 22}, {1046, 22}, {1047, 23}, {1048, 24}};
  for (const auto& c : carriers) {
    w.drct.operation = c.operation;
    ASSERT_EQ(w.LayWidgetGuide(&w.second_gate, guide), 1);
    std::u16string whole = Literals[c.literal];
    EXPECT_EQ(std::u16string(guide.data), whole.substr(whole.find(u'\u00A7') + 1)) << c.operation;
  }
  EXPECT_EQ(w.LayWidgetGuide(&w.leaf_grid, guide), 0);
}

// Each saved file restarts with its type's application, one second apart.
TEST_F(MenuBar, SessionRestartsOneSecondApart) {
  UseTestClock();
  std::string records = root + "records/", recorder = root + "record";
  mkdir(records.c_str(), 0755);
  // A record is written aside and renamed when whole: one seen is complete.
  std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + records + ".$$\" && mv \"" + records + ".$$\" \"" +
                                 records + "$$\"\n";
  chmod(recorder.c_str(), 0755);
  Global.FreeOpeners();
  OPNR o;
  o.type.Load(u"txt");
  o.application.Load(U16(recorder).c_str());
  Global.openers.AppendItem(&o);
  Global.openFolders.Erase();
  for (const char* name : {"one.txt", "two words.txt", "unknown.zzz", "it's.txt"}) {
    fm::MakeFile(root + "a/" + name);
    TEXT<char16_t> path(U16(root + "a/" + name).c_str());
    Global.openFolders.AppendItem(&path);
  }
  auto started = [&]() {
    int n = 0;
    DIR* d = opendir(records.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) n += e->d_name[0] != '.';
    if (d) closedir(d);
    return n;
  };
  // Waits for the started programs' complete records (at most 60 s): their count.
  auto settle = [&](int want) {
    int status;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         started() < want && std::chrono::steady_clock::now() < end;)
      if (waitpid(-1, &status, WNOHANG) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return started();
  };
  PATH_SLCT w;
  Show(w, root + "a/");
  std::thread session([&] { w.RestoreSession(); });
  EXPECT_EQ(settle(1), 1);
  AdvanceClock(999);
  EXPECT_EQ(started(), 1);
  AdvanceClock(1);
  EXPECT_EQ(settle(2), 2);
  AdvanceClock(1000);
  session.join();
  EXPECT_EQ(settle(3), 3);
  EXPECT_EQ(w.session.count, 4);  // the saved list, also what could not start
  std::multiset<std::string> argv;
  DIR* d = opendir(records.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(records + e->d_name);
    std::string line, all;
    while (std::getline(in, line)) all += line + "|";
    argv.insert(all);
  }
  if (d) closedir(d);
  EXPECT_EQ(argv, (std::multiset<std::string>{root + "a/one.txt|", root + "a/two words.txt|", root + "a/it's.txt|"}));
  Global.FreeOpeners();
  Global.openFolders.Erase();
}

}  // namespace
