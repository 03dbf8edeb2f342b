// The browsing window's menu bar: the ten menus and their options, options
// enabled and checked by the window's state when a menu opens, the lists of
// recent subjects and of panels, and commands chosen in the platform menu.
#include "BrowserKit.h"
#include "sys/Platform.h"

namespace {

using brw::BROWSER_TEST;

class MainMenu : public BROWSER_TEST {
protected:
  APPL_MENU* Menu(unsigned id) { return w->menu.FindMenu(id); }
  // Opens the menu as the platform does (its delegate tells the window).
  APPL_MENU* Opened(unsigned id) {
    APPL_MENU* m = Menu(id);
    EXPECT_NE(m, nullptr) << id;
    if (m) Headless::OpenMenu(m->menu);
    return m;
  }
  static int Find(APPL_MENU* m, unsigned id) {
    for (int i = 0; i < m->count; ++i)
      if (m->options[i].id == id) return i;
    return -1;
  }
  static bool Enabled(APPL_MENU* m, unsigned id) {
    int i = Find(m, id);
    EXPECT_GE(i, 0) << id;
    return i >= 0 && m->options[i].item->enabled;
  }
  static bool Checked(APPL_MENU* m, unsigned id) {
    int i = Find(m, id);
    return i >= 0 && m->options[i].item->state;
  }
  static std::vector<unsigned> Ids(APPL_MENU* m) {
    std::vector<unsigned> out;
    for (int i = 0; i < m->count; ++i) out.push_back(m->options[i].submenu ? m->options[i].submenu->id : m->options[i].id);
    return out;
  }
};

TEST_F(MainMenu, TenMenusWithTheirOptions) {
  Open();
  EXPECT_EQ(System.mainMenuOwner, &w->menu);
  const struct {
    unsigned id;
    std::vector<unsigned> options;
    int separators;
  } menus[] = {
      {MenuSubject, {1076, 1077, 1086, 1078, 1079, 1080, 1081, 1082, 1083, 1084, 1085, 1074}, 4},
      {MenuPanel, {1189, 1190, 1191, 1192, 1193, 1194, 1195}, 2},
      {MenuDocument, {1298, 1299, 1300, 1302, 1303, 1304, 1308, 1309, 1038, 1046, 1047, 1049, 1052, 1054}, 5},
      {MenuPage, {1350, 1351, 1352, 1355, 1356, 1357, 1358, 1359, 1360, 1312, 1313, 1314, 1315, 1316, 1317, 1318, 1320},
       5},
      {MenuSearch, {1322, 1323, 1324}, 1},
      {MenuAnchor, {1326, 1327, 1328, 1329, 1330}, 3},
      {MenuHistory, {1332, 1333, 1334, 1335}, 2},
      {MenuSettings, {1337, 1338}, 1},
      {MenuTools, {1340, 1341, 1342, 1343, 1344}, 2},
      {MenuHelp, {1349, 1346}, 2},
  };
  ASSERT_EQ(w->menu.count, 10);
  for (const auto& m : menus) {
    APPL_MENU* branch = w->menu.FindBranch(m.id);
    ASSERT_NE(branch, nullptr) << m.id;
    EXPECT_EQ(Ids(branch), m.options) << m.id;
    int separators = 0;
    for (int i = 0; i < branch->menu->count; ++i) separators += branch->menu->items[i]->separator != 0;
    EXPECT_EQ(separators, m.separators) << m.id;
  }
  // Labels and key equivalents as the platform shows them.
  APPL_MENU* help = w->menu.FindBranch(MenuHelp);
  EXPECT_EQ(brw::Narrow(help->options[0].item->title), "About Velunor");
  APPL_MENU* document = w->menu.FindBranch(MenuDocument);
  PMIT* copy = document->options[Find(document, CmdCopyText)].item;
  EXPECT_EQ(brw::Narrow(copy->title), "Copy ");  // the label stops at its tip
  EXPECT_EQ(copy->key, u'c');
  EXPECT_EQ(copy->mask, 0x100000u);
  // Open Recent sits inside Subject.
  EXPECT_NE(Menu(MenuOpenRecent), nullptr);
}

// Where Ctrl is the command key (every keymap but the Mac one), the options'
// control keys are bound to Ctrl; Ctrl+A stays the fields' Select All, so
// Manage Anchors takes Shift too. Keys without a character of their own are
// held as the ones the menu names.
TEST_F(MainMenu, ShortcutsAreCtrlWhereCtrlIsTheCommandKey) {
  const struct {
    bool mac;
    unsigned menu, id;
    char16_t key;
    unsigned mask;
  } cases[] = {
      {false, MenuSubject, CmdSubjectNew, u'n', FlagCommand},
      {false, MenuSubject, CmdSubjectSave, u's', FlagCommand},
      {false, MenuSubject, CmdSubjectSaveAs, u's', FlagCommand | FlagShift},
      {false, MenuAnchor, CmdAnchorManage, u'a', FlagCommand | FlagShift},
      {false, MenuAnchor, CmdAnchorAdd, char16_t(0xF727), FlagCommand},
      {false, MenuPage, CmdPreviousPage, char16_t(0xF72C), FlagCommand},
      {false, MenuPage, CmdFontLarger, u'+', FlagCommand | FlagOption},
      {false, MenuPage, CmdOpacity, u'+', FlagOption},
      {true, MenuSubject, CmdSubjectNew, u'n', FlagControl},
      {true, MenuAnchor, CmdAnchorManage, u'a', FlagControl},
      {true, MenuSubject, CmdSubjectSave, u's', FlagCommand},
  };
  for (bool mac : {false, true}) {
    const int kept = Platform->superIsCommand;
    Platform->superIsCommand = mac;
    Open();
    for (const auto& c : cases) {
      if (c.mac != mac) continue;
      APPL_MENU* m = Menu(c.menu);
      ASSERT_NE(m, nullptr);
      int i = Find(m, c.id);
      ASSERT_GE(i, 0) << c.id;
      EXPECT_EQ(unsigned(m->options[i].item->key), unsigned(c.key)) << c.id << (mac ? " mac" : "");
      EXPECT_EQ(m->options[i].item->mask, c.mask) << c.id << (mac ? " mac" : "");
    }
    Shut();
    Platform->superIsCommand = kept;
  }
}

TEST_F(MainMenu, SubjectOptionsFollowTheSubject) {
  Open();
  APPL_MENU* m = Menu(MenuSubject);
  // Without a subject only New, Open, the modes, Homepage rules and Quit stay.
  MAIN_SUBJECT* s = w->subject;
  w->menu.Update(m, MenuSubject, nullptr, nullptr, 0);
  for (unsigned id = CmdLastVersion; id <= CmdSubjectClose; ++id) EXPECT_FALSE(Enabled(m, id)) << id;
  for (unsigned id : {1076u, 1077u, 1083u, 1084u, 1074u}) EXPECT_TRUE(Enabled(m, id)) << id;
  EXPECT_FALSE(Enabled(m, CmdHomepage));
  // A described, named, changed subject read from a file, with a panel shown.
  s->filePath.Load(u"/s/trip.prj");
  s->header = 1;
  s->name.Load(u"Trip");
  s->changes = 0;
  Global.homePage.Load("http://example.org/");
  link.online = false;
  Opened(MenuSubject);
  EXPECT_TRUE(Enabled(m, CmdLastVersion));
  EXPECT_TRUE(Enabled(m, CmdSubjectProperties));
  EXPECT_FALSE(Enabled(m, CmdSubjectSave));  // nothing changed since
  EXPECT_TRUE(Enabled(m, CmdSubjectSaveAs));
  EXPECT_TRUE(Enabled(m, CmdSubjectClose));
  EXPECT_TRUE(Enabled(m, CmdHomepage));
  EXPECT_FALSE(Checked(m, CmdOnlineMode));
  // Online Mode is checked exactly while online; the command toggles it.
  Command(CmdOnlineMode);
  EXPECT_TRUE(link.online);
  EXPECT_TRUE(w->status.ledShown);  // and the light takes its online look
  Opened(MenuSubject);
  EXPECT_TRUE(Checked(m, CmdOnlineMode));
  Command(CmdOnlineMode);
  EXPECT_FALSE(w->status.ledShown);
  Opened(MenuSubject);
  EXPECT_FALSE(Checked(m, CmdOnlineMode));
  EXPECT_EQ(link.log, (std::vector<std::string>{"online", "profile", "offline", "profile"}));
}

TEST_F(MainMenu, OpenRecentListsTheSubjectsInOrder) {
  Open();
  for (const char16_t* p : {u"/s/last.prj", u"/s/before.prj"}) {
    TEXT<char16_t> t(p);
    Global.lastSubjects.AppendItem(&t);
  }
  APPL_MENU* recent = Opened(MenuOpenRecent);
  ASSERT_EQ(recent->count, 2);
  EXPECT_EQ(recent->options[0].id, 1087u);
  EXPECT_EQ(brw::Narrow(recent->options[0].item->title), "/s/last.prj");
  EXPECT_EQ(recent->options[1].id, 1088u);
  // A subject read just now comes first at the next opening.
  TEXT<char16_t> read(u"/s/now.prj");
  Global.lastSubjects.InsertItem(&read, 0);
  Opened(MenuOpenRecent);
  ASSERT_EQ(recent->count, 3);
  EXPECT_EQ(brw::Narrow(recent->options[0].item->title), "/s/now.prj");
  // 30 subjects: 25 listed, ids 1087 to 1111.
  for (int i = 0; i < 30; ++i) {
    TEXT<char16_t> t(u"/s/x.prj");
    Global.lastSubjects.AppendItem(&t);
  }
  Opened(MenuOpenRecent);
  ASSERT_EQ(recent->count, 25);
  EXPECT_EQ(recent->options[24].id, 1111u);
}

TEST_F(MainMenu, ThePanelListShowsComposedPanelsOnly) {
  Open();
  MAIN_SUBJECT* s = w->subject;
  XPNL* first = s->firstPanel;
  XPNL* second = s->AddPanel(PanelWeb);
  XPNL* third = s->AddPanel(PanelWeb);
  first->state |= PanelOpened;
  first->name.Load(u"News");
  third->state |= PanelOpened;  // unnamed
  (void)second;                 // never composed
  APPL_MENU* m = Opened(MenuPanel);
  std::vector<unsigned> ids = Ids(m);
  ASSERT_EQ(ids.size(), 9u);
  EXPECT_EQ(ids[7], 1196u);
  EXPECT_EQ(ids[8], 1198u);
  EXPECT_EQ(brw::Narrow(m->options[7].item->title), "News");
  EXPECT_EQ(brw::Narrow(m->options[8].item->title), "Panel   3");
  // A separator before the first entry only, and none left over by a second opening.
  auto separators = [&] {
    int n = 0;
    for (int i = 0; i < m->menu->count; ++i) n += m->menu->items[i]->separator != 0;
    return n;
  };
  EXPECT_EQ(separators(), 3);
  Opened(MenuPanel);
  EXPECT_EQ(m->count, 9);
  EXPECT_EQ(separators(), 3);
  // Choosing an entry shows that panel.
  Headless::Choose(m->options[8].item);
  Pump();
  EXPECT_EQ(w->activePanel, third);
}

TEST_F(MainMenu, DocumentAndPageOptionsFollowTheActiveLayer) {
  Open();
  APPL_MENU* document = Menu(MenuDocument);
  APPL_MENU* page = Menu(MenuPage);
  XPNL* p = w->activePanel;
  // A picture layer in a panel of two layers.
  ZLYR* picture = p->AddLayer(LayerImage);
  ZLYR* other = p->AddLayer(LayerImage);
  ASSERT_TRUE(picture && other);
  p->SetActiveLayer(picture, 0);
  Opened(MenuPage);
  for (unsigned id : {1350u, 1351u, 1352u, 1355u, 1358u, 1359u, 1360u}) EXPECT_FALSE(Enabled(page, id)) << id;
  for (unsigned id = CmdPageUp; id <= CmdNextPage; ++id) EXPECT_TRUE(Enabled(page, id)) << id;
  EXPECT_TRUE(Enabled(page, CmdPageClose));
  Opened(MenuDocument);
  EXPECT_FALSE(Enabled(document, CmdReload));
  EXPECT_TRUE(Enabled(document, CmdOpenLocal));
  // A complete page with a stored file.
  LAYER_FACTS f;
  f.page = f.publication = f.storedFile = true;
  f.documentState = 3;
  link.layers[picture] = f;
  Opened(MenuPage);
  EXPECT_TRUE(Enabled(page, CmdZoomIn));
  EXPECT_TRUE(Enabled(page, CmdTransparency));
  Opened(MenuDocument);
  for (unsigned id : {1302u, 1303u, 1304u, 1308u, 1309u, 1038u, 1046u, 1047u, 1049u, 1052u, 1054u})
    EXPECT_TRUE(Enabled(document, id)) << id;
  EXPECT_FALSE(Enabled(document, CmdOpenInternal));
  // Without a panel, all off but the two open commands.
  w->ClosePanel(0);
  Opened(MenuDocument);
  EXPECT_FALSE(Enabled(document, CmdPrint));
  EXPECT_TRUE(Enabled(document, CmdOpenRemote));
  Opened(MenuPage);
  EXPECT_FALSE(Enabled(page, CmdPageUp));
  EXPECT_FALSE(Enabled(page, CmdPageClose));
}

TEST_F(MainMenu, AnchorAndHistoryFollowTheStore) {
  Open();
  APPL_MENU* anchor = Opened(MenuAnchor);
  EXPECT_FALSE(Enabled(anchor, CmdAnchorManage));
  EXPECT_TRUE(Enabled(anchor, CmdAnchorImport));
  APPL_MENU* history = Opened(MenuHistory);
  EXPECT_FALSE(Enabled(history, CmdHistoryOpen));
  link.store.GrantDemand(u"http://a/");
  link.store.RegisterHistory("http://a/", u"A", nullptr);
  ANCH mark;
  mark.name.Load(u"A");
  mark.address.Load(u"http://a/");
  link.store.anchors.AppendItem(&mark);
  Opened(MenuAnchor);
  EXPECT_TRUE(Enabled(anchor, CmdAnchorClear));
  Opened(MenuHistory);
  EXPECT_TRUE(Enabled(history, CmdHistoryClear));
  // Clearing asks first; no keeps them, yes empties the lists.
  link.confirmAnswer = 0;
  Command(CmdAnchorClear);
  EXPECT_EQ(link.store.anchors.LayItemCount(), 1);
  link.confirmAnswer = 1;
  Command(CmdAnchorClear);
  Command(CmdHistoryClear);
  EXPECT_EQ(link.store.anchors.LayItemCount(), 0);
  EXPECT_EQ(link.store.history.LayItemCount(), 0);
  EXPECT_EQ(link.questions, (std::vector<int>{LitClearAnchors, LitClearAnchors, LitClearHistory}));
}

TEST_F(MainMenu, ChosenOptionsReachTheWindowAsCommands) {
  Open();
  struct {
    unsigned menu, option;
    std::string logged;
  } cases[] = {
      {MenuTools, CmdScriptConsole, "script console"},
      {MenuTools, CmdNetworkConsole, "network console"},
      {MenuTools, CmdCookieConsole, "cookie console"},
      {MenuTools, CmdGraphicEditor, "editor 1417"},
  };
  for (const auto& c : cases) {
    APPL_MENU* m = Menu(c.menu);
    Headless::Choose(m->options[Find(m, c.option)].item);
    Pump();
    EXPECT_TRUE(link.Logged(c.logged)) << c.logged;
  }
}

}  // namespace
