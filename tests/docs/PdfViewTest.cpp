// The PDF view over pagloom: a generated three-page document (its size,
// named destinations, stored positions, captions, text), the view's clamps,
// keys, wheel, messages and menu against a recording library, and pieces of
// any depth copied safely into the layer's pixmap.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "InputEvents.h"
#include "PdfKit.h"
#include "TempDir.h"
#include "WindowingKit.h"
#include "composer/TextFind.h"
#include "core/Literals.h"
#include "docs/ContentHandlers.h"
#include "docs/PdfView.h"
#include "imaging/Readers.h"
#include "forms/Form.h"
#include "forms/Prompt.h"
#include "sys/Events.h"
#include "widgets/MenuWidget.h"

// poppler's font lookup leaves fontconfig's own one-time allocations behind.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

std::string MakePdf(const std::string& title, int pages = 3) {
  static const char* words[] = {"one", "two", "three", "four", "five"};
  std::vector<std::string> lines;
  for (int i = 0; i < pages; i++) lines.push_back("Page " + std::string(words[i % 5]));
  return MakePdfOf(title, lines);
}

// A PDF document shown in a layer.
struct Shown {
  DCMT document;
  BOOK* book = nullptr;
  RecordingLayer layer;

  Shown(const std::string& address, const std::u16string& path, int depth = 32) : layer(depth) {
    WURI uri;
    uri.Configure(address.c_str(), nullptr, 0);
    document.Configure(uri, FormatPdf, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
    document.storagePath.Load(path.c_str());
    FGRT* made = document.Specialize(nullptr, 0);
    book = made ? static_cast<BOOK*>(*made) : nullptr;
    if (book) {
      book->layer = &layer;
      book->area = AREA(0, 0, 400, 300);
      book->library = Pagloom();
    }
  }
};

// ---- a recording library ----

struct CALL {
  unsigned mode;
  int a, b;
  std::string text;
  bool operator==(const CALL& o) const { return mode == o.mode && a == o.a && b == o.b && text == o.text; }
};
std::vector<CALL> Calls;
PDFL_AGNT* Agent;
PAIR Surface(1000, 3000);

PDFL_BINDING Recording() {
  PDFL_BINDING b{};
  b.open = [](const char16_t*, int, int, PDFL_AGNT* agent) {
    Agent = agent;
    return 1;
  };
  b.dimensions = [](int, int, int, unsigned) { return 1; };
  b.viewport = [](int, unsigned mode, int a, int b2, const char* text, unsigned) {
    Calls.push_back({mode, a, b2, text ? text : ""});
    return 1;
  };
  b.show = [](int, unsigned) {
    Agent->ResolveSurface(Surface.x, Surface.y);
    return 1;
  };
  b.event = [](int, unsigned, unsigned, int, int, unsigned) { return 1; };
  b.selection = [](int, TEXT<char16_t>&) { return 0; };
  b.close = [](int) { return 1; };
  return b;
}

KYBD_EVNT Key(unsigned combined) {
  KYBD_EVNT k{};
  k.kind = EvntKeyPress;
  k.combined = combined;
  return k;
}

CRSR_EVNT Button(unsigned button, int x = 10, int y = 10) { return PointerEvent(EvntPress, x, y, button); }

MSSG_EVNT Message(unsigned code, long data1, uint32_t word = 0) {
  MSSG_EVNT m{};
  m.kind = EvntMessage;
  m.code = code;
  m.data1 = data1;
  m.words[0] = word;
  return m;
}

}  // namespace

// ---- over pagloom ----

TEST(PdfView, AThreePageDocumentIsLaidOutAndShown) {
  TempDir dir;
  std::ofstream(dir.file("a.pdf"), std::ios::binary) << MakePdf("Report");
  Shown shown("file://" + dir.file("a.pdf"), dir.file16("a.pdf"));
  ASSERT_NE(shown.book, nullptr);
  EXPECT_EQ(shown.document.presentation & ShowBook, unsigned(ShowBook));
  ASSERT_EQ(shown.book->OpenSession(), 1);
  EXPECT_EQ(shown.book->IsValid(), 1);
  // Three pages of 400 points at 100 % with two gaps between them.
  EXPECT_EQ(shown.book->sourceSizes.x, 300);
  EXPECT_GT(shown.book->sourceSizes.y, 3 * 400);
  EXPECT_LT(shown.book->sourceSizes.y, 3 * 400 + 40);
  EXPECT_EQ(shown.book->viewport, PAIR(0, 0));
  // The first page's text is drawn, the rest of the page is paper.
  int dark = 0;
  for (int y = 40; y < 90; y++)
    for (int x = 20; x < 200; x++) dark += shown.layer.Pixel(x, y) < 0x404040;
  EXPECT_GT(dark, 100);
  EXPECT_EQ(shown.layer.Pixel(250, 250), 0xFFFFFFu);
  EXPECT_EQ(shown.layer.Pixel(350, 10), 0xFFFFFFu);  // beside the page: background
  ASSERT_FALSE(shown.layer.posted.empty());
  EXPECT_EQ(shown.layer.posted.back()[0], long(MsgRepaint));
  EXPECT_EQ(shown.layer.captions, std::vector<std::u16string>{u"Report"});
  EXPECT_EQ(std::u16string(shown.book->title.data, size_t(shown.book->title.count)), u"Report");
  // Its text: found on the third page, which the view then shows.
  EXPECT_EQ(shown.book->library->find(shown.book->handle, u"Page three", 0), 1);
  TEXT<char16_t> found;
  EXPECT_EQ(shown.book->library->selection(shown.book->handle, found), 1);
  EXPECT_EQ(std::u16string(found.data, size_t(found.count)), u"Page three");
  shown.book->displayFlags |= BOOK::RenderWanted;
  shown.book->Show(0);
  EXPECT_GT(shown.book->viewport.y, 2 * 400);
}

TEST(PdfView, ANamedDestinationOpensThereAndAStoredPositionWins) {
  TempDir dir;
  std::ofstream(dir.file("a.pdf"), std::ios::binary) << MakePdf("UNTITLED");
  {
    Shown shown("file://" + dir.file("a.pdf") + "#chapter2", dir.file16("a.pdf"));
    ASSERT_EQ(shown.book->OpenSession(), 1);
    EXPECT_EQ(shown.book->viewport.x, 0);
    EXPECT_GE(shown.book->viewport.y, 400);
    EXPECT_LE(shown.book->viewport.y, 420);
    // "UNTITLED" is no caption; the publication keeps it as its title.
    EXPECT_TRUE(shown.layer.captions.empty());
    EXPECT_EQ(std::u16string(shown.book->title.data, size_t(shown.book->title.count)), u"UNTITLED");
  }
  {
    Shown shown("file://" + dir.file("a.pdf") + "#chapter2", dir.file16("a.pdf"));
    shown.book->viewport = PAIR(0, 123);
    ASSERT_EQ(shown.book->OpenSession(), 1);
    EXPECT_EQ(shown.book->viewport, PAIR(0, 123));
  }
}

TEST(PdfView, ADocumentWithoutAFileOrLibraryDoesNotOpen) {
  TempDir dir;
  Shown missing("file://" + dir.file("none.pdf"), dir.file16("none.pdf"));
  EXPECT_EQ(missing.book->OpenSession(), 0);
  EXPECT_EQ(missing.book->IsValid(), 0);
  Shown noPath("http://example.com/a.pdf", u"");
  EXPECT_EQ(noPath.book->OpenSession(), 0);
}

// ---- against a recording library ----

class PdfInput : public ::testing::Test {
protected:
  PDFL_BINDING binding = Recording();
  TempDir dir;
  std::unique_ptr<Shown> shown;

  void Open(const std::string& address = "http://example.com/a.pdf") {
    Calls.clear();
    Surface = PAIR(1000, 3000);
    shown = std::make_unique<Shown>(address, u"/stored/a.pdf");
    shown->book->library = &binding;
    ASSERT_EQ(shown->book->OpenSession(), 1);
    Calls.clear();
  }
};

TEST_F(PdfInput, TheViewportIsClampedToTheDocument) {
  Open();
  struct CASE {
    int x, y;
    PAIR expected;
  } cases[] = {{50, 60, {50, 60}}, {5000, 9000, {600, 2700}}, {-5, -70, {0, 0}}, {599, 2701, {599, 2700}}};
  for (const CASE& c : cases) {
    shown->book->SetViewport(c.x, c.y, 0);
    EXPECT_EQ(shown->book->viewport, c.expected) << c.x << "," << c.y;
  }
  // A document narrower than the area: the limit below 0 counts as 0.
  Surface = PAIR(100, 100);
  shown->book->displayFlags |= BOOK::RenderWanted;
  shown->book->Show(0);
  shown->book->SetViewport(40, 40, 0);
  EXPECT_EQ(shown->book->viewport, PAIR(0, 0));
}

TEST_F(PdfInput, KeysWheelAndMessagesDriveTheLibrary) {
  Open();
  shown->book->SetViewport(0, 0, 0x100000);
  Calls.clear();
  // The wheel at the top sends nothing; down moves by 50.
  CRSR_EVNT up = Button(4), down = Button(5);
  EXPECT_EQ(shown->book->OnButtonPress(up), 1);
  EXPECT_TRUE(Calls.empty());
  EXPECT_EQ(shown->book->OnButtonPress(down), 1);
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0], (CALL{PdfViewMove, 0, 50, ""}));
  struct CASE {
    unsigned key;
    CALL call;
  } keys[] = {
      {KeyWith(ModControl, '1'), {PdfViewZoom, -100, 0, ""}},
      {KeyWith(ModControl, '2'), {PdfViewZoom, -200, 0, ""}},
      {'+', {PdfViewZoomStep, 5, 0, ""}},
      {KeyWith(ModControl, '-'), {PdfViewZoomStep, -25, 0, ""}},
      {KeyPageDown, {PdfViewPageDown, 0, 0, ""}},
      {KeyUp, {PdfViewScroll, 0, -5, ""}},
      {KeyWith(ModOption, KeyLeft), {12, 0, 0, ""}},
  };
  for (const CASE& c : keys) {
    Calls.clear();
    KYBD_EVNT k = Key(c.key);
    EXPECT_EQ(shown->book->OnKeyPress(k), 1);
    ASSERT_EQ(Calls.size(), 1u) << std::hex << c.key;
    EXPECT_EQ(Calls[0], c.call) << std::hex << c.key;
  }
  Calls.clear();
  KYBD_EVNT other = Key('q');
  EXPECT_EQ(shown->book->OnKeyPress(other), 1);  // consumed, nothing sent
  EXPECT_TRUE(Calls.empty());
  struct MESSAGE {
    MSSG_EVNT message;
    int consumed;
    std::vector<CALL> calls;
  } messages[] = {
      {Message(MsgPdfZoom, 0, 0), 1, {{PdfViewZoom, 100, 0, ""}}},
      {Message(MsgPdfZoom, 0, 0x18000), 1, {{PdfViewZoom, 150, 0, ""}}},
      {Message(MsgPdfPosition, 30, 40), 1, {{PdfViewMove, 30, 40, ""}}},
      {Message(MsgMenuCommand, CommandFitPage), 0, {{PdfViewZoom, -200, 0, ""}}},
      {Message(MsgMenuCommand, 4242), 0, {}},
      {Message(4242, 0), 0, {}},
  };
  for (MESSAGE& m : messages) {
    Calls.clear();
    EXPECT_EQ(shown->book->OnMessage(m.message), m.consumed) << m.message.code;
    EXPECT_EQ(Calls, m.calls) << m.message.code;
  }
  MSSG_EVNT close = Message(MsgMenuCommand, CommandClose);
  shown->book->OnMessage(close);
  EXPECT_EQ(shown->layer.posted.back(), (std::vector<long>{long(MsgCloseLayer), 3, 0x10000000}));
  // A cancelled document takes no more input.
  shown->document.SetStateFlags(StateInactive);
  KYBD_EVNT k = Key(KeyWith(ModControl, '1'));
  EXPECT_EQ(shown->book->OnKeyPress(k), 0);
  CRSR_EVNT press = Button(1);
  EXPECT_EQ(shown->book->OnButtonPress(press), 0);
}

// A right press opens the menu in the layer at the pointer; its release
// chooses nothing; keys move in the open menu and Return chooses, by a
// command posted to the view's own thread; so does a click on a row.
TEST_F(PdfInput, TheMenuOpensInTheLayerAndItsChoiceRunsOnTheViewsThread) {
  // The menu measures its labels with the standard font.
  ASSERT_TRUE(GrantShippedFonts());
  Open();
  BOOK& book = *shown->book;
  VIEW view;
  book.view = &view;
  book.SetFlags(PBLC::InputEnabled);  // as its layer takes input
  auto key = [&](unsigned value) {
    KYBD_EVNT k = Key(value);
    k.keyValue = value;
    book.OnKeyPress(k);
  };
  auto pointer = [&](unsigned kind, int x, int y, unsigned button) {
    CRSR_EVNT e = PointerEvent(kind, x, y, button);
    if (kind == EvntPress) book.OnButtonPress(e);
    else book.OnButtonRelease(e);
  };
  struct WAY {
    const char* name;
    bool byKeys;
  } ways[] = {{"by keys", true}, {"by a click on the row", false}};
  for (const WAY& way : ways) {
    SCOPED_TRACE(way.name);
    shown->layer.deploys.clear();
    shown->layer.registered.clear();
    pointer(EvntPress, 40, 50, 3);
    pointer(EvntRelease, 40, 50, 3);
    ASSERT_TRUE(book.menu);
    ASSERT_TRUE(book.menu->IsOpen());
    ASSERT_EQ(shown->layer.deploys.size(), 1u);
    EXPECT_EQ(shown->layer.deploys[0].widget, book.menu);
    EXPECT_TRUE(shown->layer.deploys[0].flags & 1);
    EXPECT_EQ(shown->layer.deploys[0].area.left, 40);
    EXPECT_EQ(shown->layer.deploys[0].area.top, 50);
    // Acquire, after Properties, View Source, Save Source and Copy Address.
    const int acquire = 4;
    ASSERT_EQ(book.menu->items[acquire].id, CommandAcquire);
    if (way.byKeys) {
      for (int k = 0; k <= acquire; ++k) key(KeyDown);
      key(KeyReturn);
    } else {
      const AREA row = book.menu->items[acquire].area;
      const PAIR at(book.menu->area.left + 10, book.menu->area.top + (row.top + row.bottom) / 2);
      pointer(EvntPress, at.x, at.y, 1);
      pointer(EvntRelease, at.x, at.y, 1);
    }
    EXPECT_FALSE(book.menu->IsOpen());
    ASSERT_EQ(shown->layer.deploys.size(), 2u);
    EXPECT_TRUE(shown->layer.deploys[1].flags & 2) << "closed through the layer";
    EXPECT_TRUE(shown->layer.registered.empty()) << "not run before the view's thread takes it";
    book.DispatchEvents(0);
    EXPECT_EQ(shown->layer.registered, (std::vector<int>{-1}));
  }
  book.view = nullptr;
}

// The open menu draws in its window's port; the view taking that window
// away on its own closes it in the view, and the next right press opens it
// again.
TEST_F(PdfInput, TheMenuDrawsInItsWindowAndAMenuTheViewClosesOpensAgain) {
  ASSERT_TRUE(GrantShippedFonts());
  Open();
  BOOK& book = *shown->book;
  VIEW view;
  book.view = &view;
  shown->layer.Lend();
  auto rightPress = [&] {
    CRSR_EVNT e = PointerEvent(EvntPress, 40, 50, 3);
    book.OnButtonPress(e);
  };
  constexpr unsigned MenuGround = 0xCFC6C6;
  rightPress();
  ASSERT_TRUE(book.menu && book.menu->IsOpen());
  EXPECT_EQ(shown->layer.PopupPixel(book.menu->Width() / 2, book.menu->Height() - 3), MenuGround);
  MSSG_EVNT closed{};
  closed.kind = EvntMessage;
  closed.code = MsgSatelliteClosed;
  book.OnMessage(closed);
  EXPECT_FALSE(book.menu->IsOpen());
  EXPECT_TRUE(shown->layer.deploys.back().flags & 2);
  rightPress();
  EXPECT_TRUE(book.menu->IsOpen());
  EXPECT_TRUE(shown->layer.deploys.back().flags & 1);
  book.menu->Deploy(0, 0, 0, 0);
  book.view = nullptr;
}

TEST_F(PdfInput, TheMenuOfASpecialSchemeHasNoReload) {
  auto ids = [](MENU_WDGT* menu) {
    std::vector<unsigned> out;
    for (int i = 0; i < menu->count; i++) out.push_back(menu->items[i].id);
    return out;
  };
  Open("http://example.com/a.pdf");
  ASSERT_EQ(shown->book->OpenFlyMenu(-1, -1, 0), 1);
  std::vector<unsigned> normal = ids(shown->book->menu);
  EXPECT_EQ(normal, (std::vector<unsigned>{CommandProperties, CommandViewSource, CommandSaveSource, CommandCopyAddress,
                                           CommandAcquire, CommandReload, CommandRenew, CommandPrint, CommandFind,
                                           CommandFindNext, CommandOpenLink, CommandOpenLinkPage, CommandOpenLinkPanel,
                                           CommandCopyLink, CommandAnchorLink}));
  // Opened again: fresh items, not twice as many.
  ASSERT_EQ(shown->book->OpenFlyMenu(5, 5, 0), 1);
  EXPECT_EQ(ids(shown->book->menu), normal);
  Open("data:application/pdf;base64,JVBERg==");
  ASSERT_EQ(shown->book->OpenFlyMenu(-1, -1, 0), 1);
  std::vector<unsigned> special = ids(shown->book->menu);
  for (unsigned id : {CommandAcquire, CommandReload, CommandRenew})
    EXPECT_EQ(std::count(special.begin(), special.end(), id), 0) << id;
}

// Pieces of 32 bits into a 24-bit pixmap and pieces reaching outside it:
// converted pixel by pixel and clipped, nothing written past the rows.
TEST(PdfPieces, PiecesOfAnyDepthAreConvertedAndClipped) {
  for (int depth : {24, 32}) {
    Shown shown("http://example.com/a.pdf", u"", depth);
    BOOK& book = *shown.book;
    book.area = AREA(100, 50, 400, 300);
    std::vector<uint8_t> piece(size_t(60) * 40 * 4);
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < 60; x++) {
        uint8_t* p = &piece[(size_t(y) * 60 + x) * 4];
        p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 200, p[3] = 255;
      }
    // Starting 10 left of the area and reaching past the pixmap's right edge.
    EXPECT_EQ(book.ShowPage(piece.data(), 32, 60 * 4, 0, 0, -10, 0, 60, 40), 1);
    auto rgb = [&](int x, int y) {
      const uint8_t* row = shown.layer.pixmap.Row(y);
      const uint8_t* p = row + x * (depth / 8);
      return depth == 32 ? unsigned(p[1] << 16 | p[2] << 8 | p[3]) : unsigned(p[0] << 16 | p[1] << 8 | p[2]);
    };
    EXPECT_EQ(rgb(100, 50), unsigned(10 << 16 | 0 << 8 | 200)) << depth;   // column 10 of the piece
    EXPECT_EQ(rgb(149, 89), unsigned(59 << 16 | 39 << 8 | 200)) << depth;
    EXPECT_EQ(book.ShowPage(piece.data(), 32, 60 * 4, 0, 0, 280, 230, 60, 40), 1);
    EXPECT_EQ(rgb(399, 299), unsigned(19 << 16 | 19 << 8 | 200)) << depth;
    EXPECT_EQ(book.ShowPage(piece.data(), 32, 60 * 4, 0, 0, 300, 0, 60, 40), 0);  // wholly outside
    EXPECT_EQ(book.ShowPage(nullptr, 24, 0, 0, 0, 0, 0, 10, 10), 1);
    EXPECT_EQ(rgb(105, 55), 0xFFFFFFu);
    EXPECT_EQ(book.displayFlags & BOOK::PixelsChanged, unsigned(BOOK::PixelsChanged));
    book.layer = nullptr;
    EXPECT_EQ(book.ShowPage(piece.data(), 32, 60 * 4, 0, 0, 0, 0, 10, 10), 0);
  }
}

// The document's text written in each character set, and as an HTML page.
TEST(PdfView, TextIsExportedInTheChosenCharacterSet) {
  TempDir dir;
  std::ofstream(dir.file("a.pdf"), std::ios::binary) << MakePdf("Report", 2);
  Shown shown("file://" + dir.file("a.pdf"), dir.file16("a.pdf"));
  ASSERT_EQ(shown.book->OpenSession(), 1);
  auto read = [&](const char* name) {
    std::ifstream in(dir.file(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  ASSERT_EQ(shown.book->ExportText(dir.file16("u.txt").c_str(), 0x10), 1);
  std::string utf8 = read("u.txt");
  EXPECT_NE(utf8.find("Page one"), std::string::npos);
  EXPECT_NE(utf8.find("Page two"), std::string::npos);
  EXPECT_LT(utf8.find("Page one"), utf8.find("Page two"));
  ASSERT_EQ(shown.book->ExportText(dir.file16("l.txt").c_str(), 0x8), 1);
  EXPECT_EQ(read("l.txt"), utf8);  // ASCII text: the same bytes
  ASSERT_EQ(shown.book->ExportText(dir.file16("w.txt").c_str(), 0), 1);
  std::string wide = read("w.txt");
  ASSERT_GE(wide.size(), 2u);
  char16_t mark;
  std::memcpy(&mark, wide.data(), 2);
  EXPECT_EQ(mark, 0xFEFF);  // in the machine's byte order
  EXPECT_EQ(wide.size(), 2 + 2 * utf8.size());
  ASSERT_EQ(shown.book->ExportText(dir.file16("h.html").c_str(), 0x10 | 2), 1);
  std::string html = read("h.html");
  EXPECT_EQ(html.rfind("<html>\n<head>\n<meta http-equiv=\"content-type\" content=\"text/html;charset=utf-8\">\n"
                       "</head>\n<body>\n<pre>\n", 0),
            0u);
  EXPECT_NE(html.find("Page two"), std::string::npos);
  const std::string ending = "\n</pre>\n</body>\n</html>\n";
  ASSERT_GT(html.size(), ending.size());
  EXPECT_EQ(html.substr(html.size() - ending.size()), ending);
  Shown closed("file://" + dir.file("a.pdf"), dir.file16("a.pdf"));
  EXPECT_EQ(closed.book->ExportText(dir.file16("x.txt").c_str(), 0x10), 0);  // not opened
}

// ---- find and the dialogs ----

namespace {

// Pages of 400 points and the gap of 8 between them at 100 %: the page a
// position lies on.
int PageAt(const BOOK& book) { return book.viewport.y / 408; }

std::u16string Selected(BOOK& book) {
  TEXT<char16_t> text;
  if (book.library->selection(book.handle, text) < 1) return u"";
  return std::u16string(text.data, size_t(text.count));
}

// The find result the layer's window was told after its first `from`
// messages; -1 when none was.
long FindResultSince(const RecordingLayer& layer, size_t from) {
  long found = -1;
  for (size_t i = from; i < layer.posted.size(); i++)
    if (layer.posted[i][0] == long(MsgFindResult)) found = layer.posted[i][1];
  return found;
}

const std::vector<std::string> FindPages = {"alpha beta", "Alphabet soup", "beta ALPHA", "gamma"};

// The find pages written as f.pdf in the folder and shown from there.
std::unique_ptr<Shown> ShowFindPages(const TempDir& dir) {
  std::ofstream(dir.file("f.pdf"), std::ios::binary) << MakePdfOf("Find", FindPages);
  return std::make_unique<Shown>("file://" + dir.file("f.pdf"), dir.file16("f.pdf"));
}

}  // namespace

// The find pages shown and opened.
class PdfFind : public ::testing::Test {
protected:
  TempDir dir;
  std::unique_ptr<Shown> shown = ShowFindPages(dir);

  void SetUp() override { ASSERT_EQ(shown->book->OpenSession(), 1); }
};

// Each search from where the last one matched: the page shown and the text
// selected, forward and back, with whole words, case and wrapping round.
TEST_F(PdfFind, MatchesAreShownOnTheirPagesOnwardsAndBack) {
  BOOK& book = *shown->book;
  const unsigned next = PdfFindNext, back = PdfFindNext | PdfFindBackward;
  struct STEP {
    const char16_t* term;
    unsigned flags;
    int page;  // -1: not found
    const char16_t* selected;
  } steps[] = {
      {u"alpha", 0, 0, u"alpha"},
      {u"alpha", next, 1, u"Alpha"},
      {u"alpha", next, 2, u"ALPHA"},
      {u"alpha", next, -1, nullptr},  // the last one, without wrapping
      {u"alpha", next | PdfFindWrap, 0, u"alpha"},
      {u"alpha", next | PdfFindWords, 2, u"ALPHA"},  // "Alphabet" is no whole word
      {u"alpha", back, 1, u"Alpha"},
      {u"alpha", back, 0, u"alpha"},
      {u"alpha", back, -1, nullptr},
      {u"alpha", back | PdfFindWrap, 2, u"ALPHA"},
      {u"ALPHA", PdfFindCase, 2, u"ALPHA"},
      {u"alphabet", PdfFindCase, -1, nullptr},
      {u"beta alpha", 0, 2, u"beta ALPHA"},  // across two words
      {u"gamma", 0, 3, u"gamma"},
      {u"delta", PdfFindWrap, -1, nullptr},
  };
  for (const STEP& s : steps) {
    PAIR before = book.viewport;
    int found = book.library->find(book.handle, s.term, s.flags);
    book.displayFlags |= BOOK::RenderWanted;
    book.Show(0);
    std::string label = std::string(s.term, s.term + std::u16string(s.term).size()) + " " + std::to_string(s.flags);
    if (s.page < 0) {
      EXPECT_EQ(found, 0) << label;
      EXPECT_EQ(book.viewport, before) << label;
      continue;
    }
    EXPECT_EQ(found, 1) << label;
    EXPECT_EQ(PageAt(book), s.page) << label;
    EXPECT_EQ(Selected(book), s.selected) << label;
  }
}

// A drag over the first page's words chooses them: the selection is their
// text and they show inverted in the layer; a click lets the choice go and
// the page shows as before. A drag that starts beyond the words chooses from
// the nearest one.
TEST_F(PdfFind, ADragChoosesWordsAndAClickLetsThemGo) {
  BOOK& book = *shown->book;
  book.displayFlags |= BOOK::RenderWanted;
  book.Show(0);
  auto changed = [&](const PXMP& before) {
    int n = 0;
    for (int y = 0; y < 300; y++)
      n += std::memcmp(before.Row(y), shown->layer.pixmap.Row(y), size_t(4 * 400)) != 0;
    return n;
  };
  PXMP plain;
  ASSERT_EQ(plain.Replicate(shown->layer.pixmap), 1);
  auto drag = [&](PAIR from, PAIR to) {
    CRSR_EVNT press = PointerEvent(EvntPress, from.x, from.y, 1, ModLeft);
    book.OnButtonPress(press);
    CRSR_EVNT move = PointerEvent(EvntMove, (from.x + to.x) / 2, to.y, 0, ModLeft);
    book.OnCursorMove(move);
    move = PointerEvent(EvntMove, to.x, to.y, 0, ModLeft);
    book.OnCursorMove(move);
    CRSR_EVNT release = PointerEvent(EvntRelease, to.x, to.y, 1, 0);
    book.OnButtonRelease(release);
  };
  struct {
    PAIR from, to;
    const char16_t* chosen;
  } drags[] = {
      {PAIR(22, 60), PAIR(390, 60), u"alpha beta"},
      {PAIR(5, 5), PAIR(60, 60), u"alpha"},      // from above and left of the words
      {PAIR(390, 60), PAIR(140, 60), u"beta"},  // backwards, from beyond the end
  };
  for (auto& d : drags) {
    drag(d.from, d.to);
    EXPECT_EQ(Selected(book), d.chosen);
    EXPECT_GT(changed(plain), 10) << "the chosen words show inverted";
  }
  CRSR_EVNT press = PointerEvent(EvntPress, 200, 200, 1, ModLeft), release = PointerEvent(EvntRelease, 200, 200, 1);
  book.OnButtonPress(press);
  book.OnButtonRelease(release);
  EXPECT_EQ(Selected(book), u"");
  EXPECT_EQ(changed(plain), 0) << "the page as it was";
}

// The find commands search with the program's card: its options become the
// library's flags, a match names this layer and document, and the view's
// window hears 271 with the result either way.
TEST_F(PdfFind, TheFindCommandsUseTheProgramsCard) {
  BOOK& book = *shown->book;
  FIND_CARD& card = ProgramFindCard();
  auto command = [&](unsigned number) {
    MSSG_EVNT m = Message(MsgMenuCommand, number);
    size_t before = shown->layer.posted.size();
    EXPECT_EQ(book.OnMessage(m), 0) << number;  // commands are never consumed
    return FindResultSince(shown->layer, before);
  };
  card.term.Clear();
  EXPECT_EQ(command(CommandFindNext), 0);  // no text: nothing found
  card.term = u"alpha";
  card.wholeWord = 1;
  card.matchCase = card.wrapAround = card.panelWide = 0;
  card.matchLayer = 0;
  card.matchAddress = ADDR();
  struct STEP {
    unsigned command;
    uint8_t wrap, panelWide;
    long found;
    int page;
  } steps[] = {
      {CommandFindAgain, 0, 0, 1, 0}, {CommandFindNext, 0, 0, 1, 2}, {CommandFindNext, 0, 0, 0, 2},
      {CommandFindNext, 1, 1, 0, 2},  // panel-wide: no wrapping within the document
      {CommandFindNext, 1, 0, 1, 0},
  };
  for (const STEP& s : steps) {
    card.wrapAround = s.wrap;
    card.panelWide = s.panelWide;
    EXPECT_EQ(command(s.command), s.found) << s.command;
    EXPECT_EQ(PageAt(book), s.page) << s.command;
  }
  EXPECT_EQ(card.matchLayer, 3u);
  EXPECT_EQ(card.matchAddress, shown->document.address.entry);
  EXPECT_EQ(card.matched, 1);
  card.term.Clear();
  card.wholeWord = card.wrapAround = 0;
}

namespace {

// A stand-in for the file chooser (form 35, which the file manager gives the
// program): the prompt, its field holding the proposed path.
struct CHOOSER : EXPR_FORM {
  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override {
    TEXT<char16_t> path;
    path.Load(value);
    VRNT units;
    return EXPR_FORM::Configure(id, caption, units.SetUnits(path.data ? path.data : u""), holder, flags);
  }
};
WDGT_MNGR* MakeChooser() { return new CHOOSER; }


EXPR_FORM* Dialog(BOOK& book, unsigned resultCode) {
  FORM* form = static_cast<FORM*>(book.FindConsultant(resultCode));
  return form ? dynamic_cast<EXPR_FORM*>(form->content) : nullptr;
}

void Answer(EXPR_FORM* dialog, const std::u16string& text) {
  VRNT v;
  v.Assign(TEXT<char16_t>(text.c_str()));
  dialog->fields[0].SetValue(v, 0);
  dialog->Accept();
}

std::u16string FieldText(EXPR_FORM* dialog) {
  const TEXT<char16_t>& t = dialog->fields[0].text;
  return std::u16string(t.data ? t.data : u"", size_t(t.count));
}

}  // namespace

// The dialogs open through the forms layer (headless) and answer through
// the view's loop: the find prompt, saving the document and exporting its
// text; a cancelled dialog changes nothing.
TEST(PdfDialogs, FindSaveAndExportAnswerThroughTheView) {
  PrepareWindowing(true);
  ASSERT_TRUE(Platform);
  Literals.SetLanguage(31);
  ASSERT_TRUE(GrantShippedFonts());
  static const bool registered = RegisterFormContent(FormPdfSaving, MakeChooser) != 0;
  ASSERT_TRUE(registered);
  TempDir dir;
  Global.folderSettings[GLBL_DATA::SaveFolder] = TEXT<char16_t>(dir.file16("").c_str());
  std::unique_ptr<Shown> shown = ShowFindPages(dir);
  BOOK& book = *shown->book;
  ASSERT_EQ(book.OpenSession(), 1);
  auto command = [&](unsigned number) {
    MSSG_EVNT m = Message(MsgMenuCommand, number);
    book.OnMessage(m);
  };

  // Find: the prompt shows the last text; its answer becomes the card's text
  // and is looked for from the document's start.
  FIND_CARD& card = ProgramFindCard();
  card.term = u"soup";
  card.matched = 1;
  card.matchLayer = 3;
  command(CommandFind);
  EXPECT_EQ(card.matched, 0);  // the progress starts again
  EXPECT_EQ(card.matchLayer, 0u);
  EXPECT_EQ(card.matchAddress, ADDR());
  ASSERT_NE(Dialog(book, ResultFindText), nullptr);
  EXPECT_EQ(FieldText(Dialog(book, ResultFindText)), u"soup");
  Answer(Dialog(book, ResultFindText), u"gamma");
  EXPECT_EQ(Dialog(book, ResultFindText), nullptr);  // closed
  size_t before = shown->layer.posted.size();
  book.DispatchEvents(0);
  EXPECT_EQ(std::u16string(card.term.data, size_t(card.term.count)), u"gamma");
  EXPECT_EQ(PageAt(book), 3);
  EXPECT_EQ(FindResultSince(shown->layer, before), 1);
  // A cancelled prompt changes nothing.
  command(CommandFind);
  EXPR_FORM* prompt = Dialog(book, ResultFindText);
  ASSERT_NE(prompt, nullptr);
  prompt->fields[0].SetValue(VRNT().SetUnits(u"alpha"), 0);
  prompt->OnWidgetNotify(&prompt->cancel, GateCancel, VRNT(), nullptr, WnClick);
  EXPECT_EQ(Dialog(book, ResultFindText), nullptr);
  size_t posted = shown->layer.posted.size();
  book.DispatchEvents(0);
  EXPECT_EQ(std::u16string(card.term.data, size_t(card.term.count)), u"gamma");
  EXPECT_EQ(shown->layer.posted.size(), posted);
  card.term.Clear();

  // Save: the chooser proposes the download folder and the document's name;
  // the file chosen gets the document's bytes.
  command(CommandSave);
  EXPR_FORM* chooser = Dialog(book, ResultSaveDocument);
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(FieldText(chooser), dir.file16("f.pdf"));
  Answer(chooser, dir.file16("copy.pdf"));
  book.DispatchEvents(0);
  auto read = [&](const char* name) {
    std::ifstream in(dir.file(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(read("copy.pdf"), MakePdfOf("Find", FindPages));

  // Text export: the options dialog has no content, so nothing opens; its
  // confirmed options open the chooser for a ".txt" file, which is written
  // in the chosen character set; options not confirmed are forgotten.
  command(CommandExportText);
  EXPECT_EQ(book.FindConsultant(ResultExportOptions), nullptr);
  VRNT options;
  book.OnFormResult(ResultExportOptions, options.SetQuad(0x10), 1);
  book.DispatchEvents(0);
  EXPECT_EQ(book.exportOptions, 0x10);
  chooser = Dialog(book, ResultExportText);
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(FieldText(chooser), dir.file16("f.pdf.txt"));
  Answer(chooser, dir.file16("f.txt"));
  book.DispatchEvents(0);
  EXPECT_NE(read("f.txt").find("Alphabet soup"), std::string::npos);
  EXPECT_EQ(read("f.txt").find("\xFF\xFE"), std::string::npos);  // UTF-8: no byte-order mark
  book.OnFormResult(ResultExportOptions, options.SetQuad(0x10), 0);
  book.DispatchEvents(0);
  EXPECT_EQ(book.exportOptions, BOOK::Unset);
  EXPECT_EQ(Dialog(book, ResultExportText), nullptr);

  // Acquire: registered while the handler is active, the layer repainted.
  command(CommandAcquire);
  EXPECT_EQ(shown->layer.registered, std::vector<int>{-1});
  EXPECT_EQ(shown->layer.posted.back()[0], long(MsgRepaint));
  book.CloseConsultants();
}
