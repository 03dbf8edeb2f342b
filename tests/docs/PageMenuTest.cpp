// A page's messages, context menu and saved structure: the item groups of
// the menu by what was clicked, the place the menu key opens it, unknown
// messages, commands, and the structure file written under a safe name.
#include "PageKit.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "TempDir.h"
#include "WindowingKit.h"
#include "sys/Events.h"
#include "sys/System.h"
#include "widgets/MenuWidget.h"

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

}  // namespace
