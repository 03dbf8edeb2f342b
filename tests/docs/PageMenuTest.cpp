// A page's messages, context menu and saved structure: the item groups of
// the menu by what was clicked, the place the menu key opens it, unknown
// messages, commands, and the structure file written under a safe name.
#include "PageKit.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "TempDir.h"
#include "WindowingKit.h"
#include "sys/Events.h"
#include "sys/System.h"
#include "docs/PictureHandler.h"
#include "docs/PageComposer.h"
#include "sys/Headless.h"
#include "sys/Platform.h"
#include "widgets/MenuWidget.h"
#include "widgets/TextField.h"
#include "widgets/View.h"

namespace {

using ITEMS = std::vector<std::pair<unsigned, bool>>;  // command, separator above

class PageMenu : public PageKit {
protected:
  ITEMS Items() {
    ITEMS out;
    MENU_WDGT* m = page->menu;
    for (int i = 0; m && i < m->count; ++i) out.push_back({m->items[i].id, (m->items[i].flags & MiSeparator) != 0});
    return out;
  }
  // A page with a picture inside a link, its document complete.
  void LoadPictureLink() {
    Load("<body><a id=l href=next.html>go <img id=i src=p.png width=40 height=40></a><p id=p>text</p></body>");
    document->state = DocumentComplete;
    DCMT* picture = E("i")->document;
    ASSERT_TRUE(picture);
    picture->state = DocumentComplete;
    picture->format = FormatStillGif;
  }
};

TEST_F(PageMenu, ARightClickOnAPictureInALinkGivesTheLinkPagePictureAndCloseGroups) {
  LoadPictureLink();
  page->OpenFlyMenu(E("i"), 30, 40, 0);
  const ITEMS expected = {
      {1362, true},  {1363, false}, {1364, false}, {1365, true},  {1366, false},                 // link
      {1302, true},  {1305, false}, {1301, true},  {1308, true},  {1309, false},                 // page
      {1367, true},  {1368, false}, {1369, true},  {1370, false}, {1371, false}, {1372, false},  // picture
      {1310, true},                                                                              // last
  };
  EXPECT_EQ(Items(), expected);
  EXPECT_EQ(page->menuPoint.x, 30);
  EXPECT_EQ(page->menuDocument, E("i")->document);
  // On text outside the link: the page items with find, then Close.
  page->OpenFlyMenu(E("p"), 5, 5, 0);
  const ITEMS text = {{1302, true}, {1305, false}, {1301, true}, {1308, true},
                      {1309, false}, {1052, true}, {1054, false}, {1310, true}};
  EXPECT_EQ(Items(), text);
  // Control held: no page items.
  page->OpenFlyMenu(E("p"), 5, 5, PAGE::MenuNoPageItems);
  EXPECT_EQ(Items(), (ITEMS{{1310, true}}));
}

TEST_F(PageMenu, TheMenuKeyOpensTheMenuAt15And15AndARightPressOpensItAtThePointer) {
  LoadPictureLink();
  KYBD_EVNT key{};
  key.keyValue = KeyF10;
  key.modifiers = 6;
  key.combined = KeyF10 | (6u << 16);
  page->OnKeyPress(key);
  ASSERT_TRUE(page->menu);
  EXPECT_EQ(page->menuPoint.x, 15);
  EXPECT_EQ(page->menuPoint.y, 15);
  AREA link = Box("l");
  CRSR_EVNT press{};
  press.button = 3;
  press.x = link.left + 3;
  press.y = link.bottom - 3;
  press.modifiers = 4;  // control: the page items are left out
  page->OnButtonPress(press);
  EXPECT_EQ(page->menuPoint.x, press.x);
  EXPECT_EQ(page->menuPoint.y, press.y);
  EXPECT_EQ(Items().front().first, 1362u) << "the press was on the link";
  for (auto& item : Items()) EXPECT_NE(item.first, 1302u);
}

TEST_F(PageMenu, MessagesAndCommands) {
  LoadPictureLink();
  MSSG_EVNT unknown{};
  unknown.kind = 15;
  unknown.code = 999;
  EXPECT_EQ(page->OnMessage(unknown), 0);
  unknown.code = PAGE::MsgCommand;
  unknown.data1 = 4242;
  EXPECT_EQ(page->OnMessage(unknown), 0) << "an unknown command";
  // The menu's link.
  page->OpenFlyMenu(E("i"), 1, 1, 0);
  page->PostMessage(PAGE::MsgCommand, 0, PAGE::CmdOpenLinkInPage, 0);
  page->DispatchEvents(0);
  ASSERT_EQ(KitFollows().size(), 1u);
  EXPECT_EQ(KitFollows()[0].address, "http://example.org/dir/next.html");
  EXPECT_TRUE(KitFollows()[0].fetchFlags & PAGE::FollowNewLayer);
  // A visited mark for an address no link has changes nothing.
  page->PostMessage(PAGE::MsgVisited, 0, 12345, 0);
  page->DispatchEvents(0);
  EXPECT_FALSE(E("l")->state & HTML_STATE_VISITED);
  // Close posts 274 to the view.
  page->PostMessage(PAGE::MsgCommand, 0, PAGE::CmdClose, 0);
  page->DispatchEvents(0);
  ASSERT_FALSE(holder.posted.empty());
  EXPECT_EQ(holder.posted.back().code, 274u);
  // Reload cancels the page's work and fetches its document again.
  page->PostMessage(PAGE::MsgCommand, 0, PAGE::CmdReload, 0);
  page->DispatchEvents(0);
  ASSERT_EQ(KitFollows().size(), 2u);
  EXPECT_EQ(KitFollows()[1].fetchFlags, unsigned(PAGE::FollowByUser | PAGE::FollowReplaceStep));
}

// The page's layer opening every pop-up and lending it a white pixmap as
// its window's port, the pop-up's area at the port's origin.
class PORT_HOLDER : public KIT_HOLDER {
public:
  PXMP pixmap;
  GRPH port;
  PAIR origin;
  std::vector<unsigned> deploys;
  PORT_HOLDER() {
    pixmap.Configure(400, 700, 32, 0, 0);
    Clear();
    port.Configure(pixmap);
  }
  void Clear() { std::memset(pixmap.raster, 0xFF, size_t(pixmap.rasterSize)); }
  GRPH* LayWidgetPort(WDGT*, PAIR& offset, AREA& clip, unsigned flags) override {
    if (!(flags & 1)) return nullptr;
    offset = PAIR(offset.x - origin.x, offset.y - origin.y);
    clip.Clear();
    return &port;
  }
  int OnWidgetDeploy(WDGT*, AREA& area, AREA, PAIR, WDGT*, unsigned flags) override {
    deploys.push_back(flags);
    if (flags & 1) origin = PAIR(area.left, area.top);
    return 1;
  }
  // The share of the pixels of a band of the port near a colour.
  double Share(uint32_t colour, AREA band, int channel = 8) const {
    long near = 0, all = 0;
    for (int y = band.top; y < band.bottom; ++y)
      for (int x = band.left; x < band.right; ++x, ++all) {
        const uint8_t* q = pixmap.Row(y) + 4 * x;  // alpha, red, green, blue
        uint32_t c = uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
        bool close = true;
        for (int shift : {16, 8, 0}) close = close && std::abs(int((c >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) <= channel;
        near += close;
      }
    return all ? double(near) / double(all) : 0;
  }
};

// The menu's colours: its ground and a lit row's ground (the items' texts
// are the interface's literals, not loaded here).
constexpr uint32_t MenuGround = 0xCFC6C6, MenuLit = 0x7567FC;

class PageMenuDrawn : public PageMenu {
protected:
  void SetUp() override {
    ASSERT_TRUE(GrantShippedFonts());
    PageMenu::SetUp();
    LoadPictureLink();
    page->layer = &ports;
    page->view = &view;  // only asked whether there is one
  }
  void TearDown() override {
    if (page) {
      page->ClosePopups();
      page->layer = &holder;
      page->view = nullptr;
    }
    PageMenu::TearDown();
  }
  AREA Whole() const { return AREA(page->menu->Width(), page->menu->Height()); }
  // The band of a row of the open menu in its port.
  AREA RowBand(int row) const {
    const AREA a = page->menu->items[row].area;
    return AREA(a.left, a.top + 4, a.right, a.bottom - 4);
  }
  // The pointer over the middle of a row of the open menu (page pixels).
  void Hover(int row) {
    const AREA a = page->menu->items[row].area;
    CRSR_EVNT move = Pointer(page->menu->area.left + (a.left + a.right) / 2, page->menu->area.top + (a.top + a.bottom) / 2);
    page->OnCursorMove(move);
  }
  void Tell(unsigned code) {
    MSSG_EVNT m{};
    m.kind = EvntMessage;
    m.code = code;
    page->OnMessage(m);
  }
  PORT_HOLDER ports;
  VIEW view;
};

// The menu draws in its pop-up's port: its ground and, as the pointer goes
// over a row, that row lit.
TEST_F(PageMenuDrawn, TheMenuDrawsItsRowsInItsPopUpsPort) {
  ASSERT_EQ(page->OpenFlyMenu(E("l"), 30, 40, 0), 1);
  ASSERT_TRUE(page->menu->IsOpen());
  EXPECT_EQ(ports.deploys, std::vector<unsigned>{9});
  EXPECT_GT(ports.Share(MenuGround, Whole()), 0.6);
  EXPECT_LT(ports.Share(MenuLit, Whole()), 0.01);
  Hover(1);
  EXPECT_GT(ports.Share(MenuLit, RowBand(1)), 0.5);
  EXPECT_LT(ports.Share(MenuLit, RowBand(0)), 0.01);
  // The window was exposed: drawn again whole.
  ports.Clear();
  Tell(MsgSatelliteRepaint);
  EXPECT_GT(ports.Share(MenuGround, Whole()), 0.5);
  EXPECT_GT(ports.Share(MenuLit, RowBand(1)), 0.5);
}

// The view takes the menu's window away on its own (the window moved or
// lost the focus): the menu is told before the port goes and draws there
// no more; the view's word closes it in the page, and the next right click
// opens and draws it again.
TEST_F(PageMenuDrawn, AMenuTheViewClosesDrawsNoMoreAndOpensAgain) {
  ASSERT_EQ(page->OpenFlyMenu(E("l"), 30, 40, 0), 1);
  page->menu->LosePort();
  ports.Clear();
  Hover(2);
  EXPECT_EQ(ports.Share(0xFFFFFF, AREA(ports.pixmap.width, ports.pixmap.height)), 1.0) << "drawn after the port went";
  Tell(PAGE::MsgLoseFocus);
  EXPECT_FALSE(page->menu->IsOpen());
  EXPECT_FALSE(page->pressInMenu);
  ASSERT_FALSE(ports.deploys.empty());
  EXPECT_TRUE(ports.deploys.back() & 2);
  AREA link = Box("l");
  CRSR_EVNT press = Pointer(link.left + 3, link.bottom - 3, 3, 0);
  page->OnButtonPress(press);
  ASSERT_TRUE(page->menu->IsOpen());
  EXPECT_EQ(ports.deploys.back(), 9u);
  EXPECT_GT(ports.Share(MenuGround, Whole()), 0.6);
}

// The view's thread taking the window away waits for a drawing in the
// pop-up's port on the page's thread to end: the port stays lent until the
// page's loop goes on.
TEST_F(PageMenuDrawn, ThePortGoesOnlyOnceThePagesDrawingThereEnded) {
  ASSERT_EQ(page->OpenFlyMenu(E("l"), 30, 40, 0), 1);
  PAIR offset;
  AREA clip;
  ASSERT_EQ(Layout().LayWidgetPort(page->menu, offset, clip, 1), &ports.port);
  std::atomic<bool> started{false}, told{false};
  std::thread viewThread([&] {
    started = true;
    page->menu->LosePort();
    told = true;
  });
  while (!started) std::this_thread::yield();
  EXPECT_FALSE(told) << "the port went while lent";
  page->ReleasePopupPorts();
  viewThread.join();
  EXPECT_TRUE(told);
  EXPECT_EQ(Layout().LayWidgetPort(page->menu, offset, clip, 1), nullptr);
}

struct STORE_FETCH {
  std::string address;
  unsigned mode, flags;
  PAGE* page;
};
std::vector<STORE_FETCH> StoreFetches;
std::vector<std::pair<DCMT*, unsigned>> Galleries;

// A movie's handler: records the commands its event entry gets.
struct RECORDING_MOVIE : FGRT {
  explicit RECORDING_MOVIE(DCMT& d) : FGRT(d) {}
  int HandleEvent(EVNT& event) override {
    if (event.kind == EvntMessage) {
      MSSG_EVNT& m = reinterpret_cast<MSSG_EVNT&>(event);
      commands.push_back({m.code, unsigned(m.data1)});
    }
    return 1;
  }
  std::vector<std::pair<unsigned, unsigned>> commands;
};

class PageMenuOwners : public PageMenu {
protected:
  void SetUp() override {
    PageMenu::SetUp();
    StoreFetches.clear();
    Galleries.clear();
    PageStoreFetch = [](PAGE* p, const char* address, unsigned mode, unsigned flags) {
      StoreFetches.push_back({address, mode, flags, p});
      return 1;
    };
    HandlerNavigation.launchGallery = [](NVGT*, DCMT* d, unsigned flags) {
      Galleries.push_back({d, flags});
      return 1;
    };
  }
  void TearDown() override {
    PageStoreFetch = nullptr;
    HandlerNavigation.launchGallery = nullptr;
    PageSubjectFolder = nullptr;
    PageMenu::TearDown();
  }
  int Command(unsigned code) {
    MSSG_EVNT m{};
    m.kind = EvntMessage;
    m.code = PAGE::MsgCommand;
    m.data1 = long(code);
    return page->OnMessage(m);
  }
  size_t Posted(unsigned code) const {
    size_t n = 0;
    for (auto& p : holder.posted) n += p.code == code && p.data1 == 0 && p.data2 == long(PAGE::RepaintWholeLayer);
    return n;
  }
};

TEST_F(PageMenuOwners, LinkPictureAndPageCommandsReachTheirOwners) {
  LoadPictureLink();
  DCMT* picture = E("i")->document;
  // Nothing chosen yet: the commands find nothing to act on and still answer 1.
  for (unsigned c : {PAGE::CmdOpenLinkInPanel, PAGE::CmdViewPicture, PAGE::CmdCopyPicture, PAGE::CmdPanelBackground,
                     PAGE::CmdPause, PAGE::CmdRestart})
    EXPECT_EQ(Command(c), 1) << c;
  EXPECT_TRUE(StoreFetches.empty());
  EXPECT_TRUE(Galleries.empty());
  EXPECT_TRUE(holder.patterns.empty());

  page->OpenFlyMenu(E("i"), 3, 3, 0);
  EXPECT_EQ(Command(PAGE::CmdOpenLinkInPanel), 1);
  ASSERT_EQ(StoreFetches.size(), 1u);
  EXPECT_EQ(StoreFetches[0].address, "http://example.org/dir/next.html") << "resolved against the page";
  EXPECT_EQ(StoreFetches[0].mode, 0u);
  EXPECT_EQ(StoreFetches[0].flags, 0x10010000u);
  EXPECT_EQ(StoreFetches[0].page, page.get());
  EXPECT_TRUE(KitFollows().empty()) << "not followed in this page";

  EXPECT_EQ(Command(PAGE::CmdViewPicture), 1);
  ASSERT_EQ(Galleries.size(), 1u);
  EXPECT_EQ(Galleries[0].first, picture);
  EXPECT_EQ(Galleries[0].second, 0x20000000u);

  const size_t repaints = Posted(PAGE::ViewRepaintLayer);
  EXPECT_EQ(Command(PAGE::CmdAcquire), 1);
  EXPECT_EQ(holder.registered, std::vector<int>{-1});
  EXPECT_EQ(Posted(PAGE::ViewRepaintLayer), repaints + 1);
}

TEST_F(PageMenuOwners, APictureGoesToTheClipboardAsPng) {
  PrepareWindowing(true);
  ASSERT_TRUE(Platform);
  LoadPictureLink();
  DCMT* picture = E("i")->document;
  auto* handler = new PCTR(*picture);
  picture->handler = handler;
  ASSERT_EQ(handler->image.Configure(7, 5, 32, -1, 0), 1);
  page->OpenFlyMenu(E("i"), 3, 3, 0);
  EXPECT_EQ(Command(PAGE::CmdCopyPicture), 1);
  const PBRD& board = Headless::PasteboardItems();
  ASSERT_EQ(board.count, 1);
  ASSERT_TRUE(board.items[0].has[TypePng]);
  const TEXT<char>& png = board.items[0].data[TypePng];
  ASSERT_GE(png.count, 24);
  EXPECT_EQ(std::string(png.data + 1, 3), "PNG");
  // The header's width and height, big-endian at bytes 16 and 20.
  auto word = [&](int at) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(png.data) + at;
    return unsigned(b[0]) << 24 | unsigned(b[1]) << 16 | unsigned(b[2]) << 8 | b[3];
  };
  EXPECT_EQ(word(16), 7u);
  EXPECT_EQ(word(20), 5u);
}

std::string GroundFolder;

TEST_F(PageMenuOwners, APanelGroundIsCopiedIntoTheSubjectUnderAPlainName) {
  TempDir dir;
  GroundFolder = dir.path();
  PageSubjectFolder = [](PAGE*, TEXT<char>& folder) {
    folder.Load(GroundFolder.c_str());
    return 1;
  };
  LoadPictureLink();
  DCMT* picture = E("i")->document;
  const std::string source = dir.file("source.bin");
  std::ofstream(source, std::ios::binary) << "picture bytes";
  picture->storagePath.Decode(source.c_str(), int(source.size()));
  page->OpenFlyMenu(E("i"), 3, 3, 0);
  const size_t repaints = Posted(PAGE::ViewRepaintLayer);
  EXPECT_EQ(Command(PAGE::CmdPanelBackground), 1);
  const std::string copy = dir.file("doc/p.png");
  std::ifstream in(copy, std::ios::binary);
  ASSERT_TRUE(in) << copy;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "picture bytes");
  ASSERT_EQ(holder.patterns.size(), 1u);
  EXPECT_EQ(KitUtf8(TEXT<char16_t>(holder.patterns[0].c_str())), copy);
  EXPECT_EQ(Posted(PAGE::ViewRepaintLayer), repaints + 1);
  // A file that is gone leaves the panel as it is.
  std::remove(source.c_str());
  EXPECT_EQ(Command(PAGE::CmdPanelBackground), 1);
  EXPECT_EQ(holder.patterns.size(), 1u);
  EXPECT_EQ(Posted(PAGE::ViewRepaintLayer), repaints + 1);
}

TEST(PictureFile, OnlyAPlainNameOfTheAddressIsUsed) {
  struct ROW {
    const char* name;
    const char* extension;
    const char* expected;
  };
  const ROW rows[] = {
      {"p", "png", "p.png"}, {"p", "", "p"},   {"", "gif", "@.gif"}, {"..", "", "@"},
      {".", "png", "@.png"}, {"a/b", "png", "@.png"}, {"x", "p/g", "@"},
  };
  for (const ROW& r : rows) {
    WURI u;
    u.name.Load(r.name);
    u.extension.Load(r.extension);
    TEXT<char> out;
    PAGE::PictureFileName(u, out);
    EXPECT_EQ(std::string(out.data, size_t(out.count)), r.expected) << r.name << "." << r.extension;
  }
}

TEST_F(PageMenuOwners, MovieCommandsGoToTheMoviesEventEntry) {
  Load("<body><embed id=m src=film.mov width=40 height=40></body>");
  document->state = DocumentComplete;
  DCMT* film = E("m")->document;
  ASSERT_TRUE(film);
  film->state = DocumentComplete;
  film->format = FormatAnimatedGif;
  auto* movie = new RECORDING_MOVIE(*film);
  film->handler = movie;
  page->OpenFlyMenu(E("m"), 3, 3, 0);
  ASSERT_EQ(page->menuDocument, film);
  for (unsigned c : {PAGE::CmdPause, PAGE::CmdContinue, PAGE::CmdStep, PAGE::CmdRestart}) EXPECT_EQ(Command(c), 1);
  const std::vector<std::pair<unsigned, unsigned>> expected = {
      {328, 1373}, {328, 1374}, {328, 1375}, {328, 1376}};
  EXPECT_EQ(movie->commands, expected);
}

TEST(StructureFile, OnlyAPlainNameOfTheAddressIsUsed) {
  struct ROW {
    const char* name;
    const char* extension;
    const char* expected;
  };
  const ROW rows[] = {
      {"page", "php", "page.php"}, {"index", "", "index.html"}, {"", "", "@.html"},  {".", "", "@.html"},
      {"..", "", "@.html"},       {"a/b", "html", "@.html"},   {"x", "h/t", "@.html"},
  };
  for (const ROW& r : rows) {
    WURI u;
    u.name.Load(r.name);
    u.extension.Load(r.extension);
    TEXT<char> out;
    PAGE::StructureFileName(u, out);
    EXPECT_EQ(std::string(out.data, size_t(out.count)), r.expected) << r.name;
  }
  WURI nul;
  nul.name.Load("a\0b", 3);
  TEXT<char> out;
  EXPECT_FALSE(PAGE::StructureFileName(nul, out));
}

std::string SubjectFolder;

TEST_F(PageMenu, ShiftControlF4OnAFolderAddressWritesTheSubjectsAtFileWithAByteOrderMark) {
  TempDir dir;
  SubjectFolder = dir.path();
  PageSubjectFolder = [](PAGE*, TEXT<char>& folder) {
    folder.Load(SubjectFolder.c_str());
    return 1;
  };
  Load("<body><p>saved</p></body>", "http://example.org/dir/");
  KYBD_EVNT key{};
  key.keyValue = KeyF4;
  key.modifiers = 6;
  key.combined = 0x68076;
  page->OnKeyPress(key);
  const std::string path = dir.file("nav/tmp/@.html");
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 2u);
  char16_t first;
  memcpy(&first, bytes.data(), 2);
  EXPECT_EQ(first, 0xFEFF);
  std::u16string text(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  EXPECT_NE(text.find(u"saved"), std::u16string::npos);
  EXPECT_NE(text.find(u"<html"), std::u16string::npos);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u) << "not executable";
  // Without a subject nothing is written.
  PageSubjectFolder = nullptr;
  TEXT<char16_t> none;
  EXPECT_EQ(page->WriteStructure(none), 0);
}

}  // namespace

namespace {

// The clipboard of the headless window layer, as text.
std::u16string ClipboardText() {
  TEXT<char16_t> text;
  System.ReadClipboard(nullptr, nullptr, 1, text, 0);
  std::u16string read(text.data ? text.data : u"", text.count);
  if (!read.empty() && read.back() == u'\n') read.pop_back();  // the reader ends each item with a line
  return read;
}

TEST_F(PageMenu, CopyCutAndTheAddressesGoToTheClipboard) {
  PrepareWindowing(true);
  ASSERT_TRUE(Platform);
  Load("<body style='margin:0'><p id=t style='margin:0;font:20px/30px sans-serif'>fixed words</p>"
       "<p id=e contenteditable style='margin:0;font:20px/30px sans-serif'>edit me</p>"
       "<a id=l href='next.html'>link</a></body>");
  HTML_CMPS& c = Layout().cmps;
  auto select = [&](const char* id, int first, int last) {
    c.ClearSelection();
    PLOT* run = c.ShownPlot(E(id)->branch);
    ASSERT_TRUE(run);
    c.StartSelection(run, first);
    c.ExpandSelection(run, last);
  };
  auto command = [&](unsigned code) {
    MSSG_EVNT m{};
    m.kind = EvntMessage;
    m.code = PAGE::MsgCommand;
    m.data1 = long(code);
    EXPECT_EQ(page->OnMessage(m), 1) << code;
  };
  struct ROW {
    const char* id;
    unsigned command;
    const char16_t* clipboard;
    const char16_t* left;  // the text left in the element (trailing spaces aside)
  };
  const ROW rows[] = {
      {"t", PAGE::CmdCopy, u"fixed", u"fixed words"},
      {"t", PAGE::CmdCut, u"words", u"fixed words"},  // fixed text is only copied
      {"e", PAGE::CmdCut, u"edit", u" me"},
  };
  for (const ROW& r : rows) {
    const int first = r.clipboard[0] == u'w' ? 6 : 0;
    select(r.id, first, first + int(std::u16string(r.clipboard).size()) - 1);
    command(r.command);
    EXPECT_EQ(ClipboardText(), r.clipboard) << r.id;
    const TEXT<char16_t>& t = static_cast<HTML_TEXT*>(E(r.id)->branch)->text;
    std::u16string left(t.data, t.count);
    while (!left.empty() && left.back() == u' ') left.pop_back();
    EXPECT_EQ(left, r.left) << r.id;
  }
  command(PAGE::CmdCopyAddress);
  EXPECT_EQ(ClipboardText(), u"http://example.org/dir/index.html");
  page->menuLink = E("l");
  command(PAGE::CmdCopyLink);
  EXPECT_EQ(ClipboardText(), u"http://example.org/dir/next.html");
}

TEST_F(PageMenu, CopyCutAndPasteGoToTheFocusedFieldsWidget) {
  PrepareWindowing(true);
  ASSERT_TRUE(Platform);
  Load("<body><p id=t>page words</p><input id=f value='hello world'><textarea id=a>area</textarea></body>");
  HTML_CMPS& c = Layout().cmps;
  auto command = [&](unsigned code) {
    MSSG_EVNT m{};
    m.kind = EvntMessage;
    m.code = PAGE::MsgCommand;
    m.data1 = long(code);
    EXPECT_EQ(page->OnMessage(m), 1) << code;
  };
  auto field = [&](const char* id) {
    TEXT_WDGT* w = E(id)->widget ? static_cast<TEXT_WDGT*>(*E(id)->widget) : nullptr;
    EXPECT_TRUE(w) << id;
    return w;
  };
  auto value = [&](const char* id) {
    TEXT_WDGT* w = field(id);
    return w ? std::u16string(w->text.data ? w->text.data : u"", size_t(w->text.count)) : std::u16string();
  };
  // A selection in the page's text besides.
  PLOT* run = c.ShownPlot(E("t")->branch);
  ASSERT_TRUE(run);
  c.StartSelection(run, 0);
  c.ExpandSelection(run, 3);
  FCLZ_EVNT in{};
  page->OnFocusIn(in);
  page->FocalizeElement(E("f"), 0);
  ASSERT_EQ(page->activeWidget, E("f")->widget);
  EXPECT_TRUE(E("f")->widget->IsFocused());
  ASSERT_TRUE(field("f"));
  field("f")->SetSelection(6, 5, 0);
  command(PAGE::CmdCopy);
  EXPECT_EQ(ClipboardText(), u"world") << "the field's selection, not the page's";
  command(PAGE::CmdCut);
  EXPECT_EQ(value("f"), u"hello ");
  System.WriteClipboard(TEXT<char16_t>(u"there"), 1, 1046, nullptr);
  command(PAGE::CmdPaste);
  EXPECT_EQ(value("f"), u"hello there");
  // Tab order aside, focusing the text area moves the widget focus there.
  page->FocalizeElement(E("a"), 0);
  EXPECT_FALSE(E("f")->widget->IsFocused());
  EXPECT_EQ(page->activeWidget, E("a")->widget);
  command(PAGE::CmdPaste);
  EXPECT_EQ(value("a").find(u"areathere"), 0u);  // after its own text, where its caret is
  // Without a focused field the page's selection is copied again and paste does nothing.
  page->FocalizeElement(nullptr, 0x800);
  EXPECT_EQ(page->activeWidget, nullptr);
  EXPECT_FALSE(E("a")->widget->IsFocused());
  command(PAGE::CmdCopy);
  EXPECT_EQ(ClipboardText(), u"page");
  const std::u16string before = value("a");
  command(PAGE::CmdPaste);
  EXPECT_EQ(value("a"), before);
  // A window without the focus gives no widget focus; losing it takes the focus back.
  page->FocalizeElement(E("f"), 0);
  FCLZ_EVNT out{};
  page->OnFocusOut(out);
  EXPECT_EQ(page->activeWidget, nullptr);
  EXPECT_FALSE(E("f")->widget->IsFocused());
  page->FocalizeElement(E("f"), 0);
  EXPECT_EQ(page->activeWidget, nullptr);
  // A field that leaves the tree is no longer spoken to.
  page->OnFocusIn(in);
  page->FocalizeElement(E("a"), 0);
  ASSERT_EQ(page->activeOwner, E("a"));
  page->ForgetElement(E("a"));
  EXPECT_EQ(page->activeWidget, nullptr);
}

}  // namespace
