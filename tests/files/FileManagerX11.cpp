// The file manager end to end on a virtual X server of its own (label x11):
// its menu bar opens, View > Size sorts the listing, a file's properties
// dialog opens from its context menu, a new tag is chosen and OK writes it,
// and the metadata file on disk holds the tag. Skipped when Xvfb is not
// installed.
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "FileManagerKit.h"
#include "files/MenuBar.h"
#include "files/PropertiesForm.h"
#include "FilesWindowX11.h"

namespace {

using namespace fm;

// A view that hands its messages to the window it shows.
struct FORWARD_VIEW : VIEW {
  PATH_SLCT* shown = nullptr;
  std::vector<long> menus;  // the menus the bar announced (276)
  int OnMessage(MSSG_EVNT& e) override {
    if (e.code == MsgMenuOpening) menus.push_back(e.data1);
    return shown && shown->OnMessage(e) ? 1 : VIEW::OnMessage(e);
  }
};

struct VIEW_HOLDER : WDGT_HLDR {
  VIEW* view = nullptr;
  VIEW* LayWidgetView(WDGT*) override { return view; }
};

struct FileManagerX11 : FilesWindowX11<FORWARD_VIEW> {
  Display* peer = nullptr;
  std::vector<long> opened;    // the menus the bar announced (276)
  std::vector<long> commands;  // the commands it posted (328)

  FileManagerX11() { windowArea = AREA(100, 100, 900, 700); }
  void SetUp() override {
    FilesWindowX11::SetUp();
    if (!Ready()) return;
    peer = XOpenDisplay(nullptr);
    ASSERT_NE(peer, nullptr);
  }
  void TearDown() override {
    if (peer) XCloseDisplay(peer);
    FilesWindowX11::TearDown();
  }
  // Pumps the platform's events, handing posted commands to the window.
  template <class F> bool PumpUntil(const char* what, PATH_SLCT& w, F done) {
    return WaitFor(what, done, [&] {
      PEVT e;
      if (!Platform->NextEvent(e, 20, 1) || e.kind != EvApplication) return;
      if (e.subtype == MsgMenuCommand) {
        commands.push_back(e.data1);
        MSSG_EVNT m;
        memset(&m, 0, sizeof m);
        m.kind = EvntMessage;
        m.code = MsgMenuCommand;
        m.data1 = e.data1;
        w.OnMessage(m);
      }
    });
  }
};

TEST_F(FileManagerX11, SortFromTheBarThenTagAFileInItsProperties) {
  std::string root = tmp.path() + "/";
  mkdir((root + "f").c_str(), 0755);
  const struct {
    const char* name;
    long size;
  } files[] = {{"alpha", 300}, {"beta", 10}, {"gamma", 5000}};
  for (const auto& f : files) MakeFile(root + "f/" + f.name, f.size);
  VIEW_HOLDER holder;
  holder.view = &view;
  PATH_SLCT w;
  view.shown = &w;
  VRNT start;
  TEXT<char16_t> folder(U16(root + "f/").c_str());
  start.Assign(folder);
  ASSERT_EQ(w.Configure(0, u"Velunor", start, &holder, PsManager | 2), 1);
  w.SetArea(AREA(0, 0, 800, 600), 0);
  w.Distribute();
  w.LoadFields(LoadBothPhases);
  ASSERT_NE(w.app_menu, nullptr);
  view.window.Show(0);  // the bar appears with a window it belongs to

  // The bar: its first menu opens by the pointer, then the keys move along
  // to View (File Manager, Edit, View) and down to Size.
  Window bar = 0;
  PumpUntil("the menu bar", w, [&] { return (bar = FindWindow(peer, "Velunor menu", 0)) != 0; });
  ASSERT_NE(bar, 0u);
  SendButton(peer, bar, ButtonPress, 14, 10);
  ASSERT_TRUE(PumpUntil("the first menu opening", w, [&] { return view.menus.size() == 1; }));
  EXPECT_EQ(view.menus[0], long(MenuManager));
  for (size_t n = 2; n <= 3; ++n) {
    Window pull = 0;
    PumpUntil("a pull-down", w, [&] { return (pull = FindWindow(peer, nullptr, 200)) != 0; });
    ASSERT_NE(pull, 0u);
    SendKey(peer, pull, XK_Right);
    ASSERT_TRUE(PumpUntil("the next menu opening", w, [&] { return view.menus.size() == n; }));
  }
  EXPECT_EQ(view.menus, (std::vector<long>{MenuManager, MenuEdit, MenuView}));
  Window pull = 0;
  PumpUntil("the View pull-down", w, [&] { return (pull = FindWindow(peer, nullptr, 200)) != 0; });
  ASSERT_NE(pull, 0u);
  SendKey(peer, pull, XK_Down);  // from Name to Size
  SendKey(peer, pull, XK_Return);
  ASSERT_TRUE(PumpUntil("the command of the bar", w, [&] { return !commands.empty(); }));
  EXPECT_EQ(commands, std::vector<long>{long(PcSortBySize)});
  std::vector<std::string> order;
  for (int r = 0; r < w.drct.LayRowCount(); ++r) order.push_back(Narrow(w.drct.FindItemAt(r)->LayName()));
  EXPECT_EQ(order, (std::vector<std::string>{"beta", "alpha", "gamma"}));  // by size

  // The entry menu of beta holds Properties; choosing it opens form 18.
  int row = -1;
  for (int r = 0; r < w.drct.LayRowCount(); ++r)
    if (Narrow(w.drct.FindItemAt(r)->LayName()) == "beta") row = r;
  ASSERT_GE(row, 0);
  w.context_menu.Free();
  w.AddLeafOptions(w.context_menu, row);
  ASSERT_GT(w.context_menu.count, 0);
  EXPECT_EQ(w.context_menu.items[0].id, unsigned(PcProperties));
  w.OnWidgetNotify(&w.context_menu, PcProperties, w.context_menu.value, nullptr, WnClick);
  FORM* form = static_cast<FORM*>(w.FindConsultant(PrFileProperties));
  ASSERT_NE(form, nullptr);
  ASSERT_NE(form->content, nullptr);
  FILE_FORM* properties = static_cast<FILE_FORM*>(form->content);
  EXPECT_EQ(Narrow(properties->name_field.text.data), "beta");
  PumpUntil("the properties window shown", w, [&] {
    return Viewable(peer, Window(Platform->NativeHandle(form->window.window)));
  });
  // The tag button opens the palette; the fifth tag is chosen; OK.
  properties->OnWidgetNotify(&properties->tag_button, FfTagButton, properties->tag_button.value, nullptr, WnClick);
  ASSERT_NE(properties->tag_palette.strip, nullptr);
  VRNT tag;
  tag.SetInt4(5);
  properties->OnWidgetNotify(properties->tag_palette.strip, FfTagPalette, tag, nullptr, WnActivate);
  properties->OnWidgetNotify(&properties->ok_button, GateOk, VRNT(), nullptr, WnClick);
  PumpUntil("the properties window closed", w, [&] { return w.FindConsultant(PrFileProperties) == nullptr; });

  // The metadata file: UTF-16 units 0xFB6F, version 1, the value's two
  // halves, then the tag.
  std::ifstream in(meta.path() + "/" + root + "f/beta.md", std::ios::binary);
  ASSERT_TRUE(in.good());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 10u);
  auto unit = [&](int i) { return unsigned((unsigned char)bytes[2 * i]) | unsigned((unsigned char)bytes[2 * i + 1]) << 8; };
  EXPECT_EQ(unit(0), 0xFB6Fu);
  EXPECT_EQ(unit(1), 1u);
  EXPECT_EQ(unit(4), 5u);
  w.Conclude(CbCancelled);
}

}  // namespace
