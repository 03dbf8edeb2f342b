// The page properties dialog over real pages, and the page's commands that
// open its dialogs: properties of the top page and of a frame, the find
// dialog driving searches in the page, the bubble, the anchor dialog for a
// link and the saving of a picture.
#include "../docs/PageKit.h"
#include "DialogKit.h"
#include "StoreKit.h"

#include <sys/stat.h>

#include "bindings/PageScriptHost.h"
#include "composer/TextFind.h"
#include "dialogs/AnchorDialog.h"
#include "dialogs/ElementBubble.h"
#include "dialogs/FindInPage.h"
#include "dialogs/HeadersDialog.h"
#include "dialogs/PageProperties.h"
#include "sys/Events.h"

namespace {

using namespace dlg;

// The page layer as the composer paints it, with a number of its own.
struct NUMBERED_SURFACE : KIT_SURFACE {
  unsigned LayId() override { return 7; }
};

// The kit's navigation, with the worker script "w.js" arriving whole at once.
const char* const WorkerScript = "onmessage = function (e) { postMessage(e.data) }";
DCMT* ServeWorkerScript(NVGT* navigator, WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent,
                        PAGE* page, HTML_ELMT* element, unsigned size, unsigned presentation) {
  DCMT* d = KitFetch(navigator, address, format, fetchFlags, parent, page, element, size, presentation);
  const std::string text = address.entry.LayData() ? address.entry.LayData() : "";
  if (text.size() >= 5 && text.compare(text.size() - 5, 5, "/w.js") == 0) {
    d->AppendBytes(reinterpret_cast<const unsigned char*>(WorkerScript), long(strlen(WorkerScript)));
    d->state = DocumentComplete;
  }
  return d;
}

class PageProperties : public PageKit {
protected:
  CLIENT client;
  NUMBERED_SURFACE numbered;

  void SetUp() override {
    PageKit::SetUp();
    formkit::Prepare();
    static const bool registered = (RegisterBrowsingDialogs(), true);
    (void)registered;
  }
  void TearDown() override {
    if (page) page->CloseConsultants();
    client.CloseConsultants();
    PageKit::TearDown();
  }
  void LoadPage(const std::string& html, const char* address = "http://example.org/dir/index.html?q=1") {
    Load(html, address);
    // The kit's navigator only records fetches: the dialog must not ask it.
    document->navigator = nullptr;
    document->state = DocumentComplete;
  }
  PAGE_FORM* Open(PAGE* shown) {
    FORM* form = LaunchForm(FormPageProperties, nullptr, VRNT(shown, Tag4("PAGE"), VRNT::Record), nullptr, 0,
                            &client, 1, 0);
    if (!form) return nullptr;
    form->content->Distribute();
    return dynamic_cast<PAGE_FORM*>(form->content);
  }
  // Marks an element's document complete with a format code.
  void Complete(const char* id, unsigned format) {
    DCMT* d = E(id)->document;
    ASSERT_TRUE(d) << id;
    d->state = DocumentComplete;
    d->format = format;
  }
  // The form a page (as client) opened under a result code, as T.
  template<class T> T* Opened(PAGE* by, unsigned code) {
    FORM* f = static_cast<FORM*>(by->FindConsultant(code));
    return f ? dynamic_cast<T*>(f->content) : nullptr;
  }
  // The properties window of shown among those by keeps: a frame page's
  // windows belong to the page that asked for the frame.
  PAGE_FORM* PropertiesOf(PAGE* by, PAGE* shown) {
    for (auto it = by->consultants.Top(); it; ++it) {
      PAGE_FORM* f = dynamic_cast<PAGE_FORM*>(static_cast<FORM*>(*it)->content);
      if (f && f->page == shown) return f;
    }
    return nullptr;
  }
  void Command(PAGE* p, unsigned command) {
    p->PostMessage(PAGE::MsgCommand, 0, long(command), 0);
    p->DispatchEvents(0);
  }
  static bool Placed(PAGE_FORM* f, WDGT& w) {
    for (int i = 0; i < f->memberCount; ++i)
      if (f->members[i].widget == &w) return true;
    return false;
  }
};

TEST_F(PageProperties, WithOnlyTheAddressTheListsStartAt159AndTheCaptionHasNoQuery) {
  LoadPage("<body><p>plain</p></body>");
  PAGE_FORM* f = Open(page.get());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(*f), u"Properties of example.org/dir/index.html");
  EXPECT_EQ(Str(f->row_values[2].text), u"http://example.org/dir/index.html?q=1");
  EXPECT_EQ(f->row_values[2].area.top, 27);
  for (int row : {0, 1, 3, 4, 5, 6, 7, 8}) EXPECT_FALSE(Placed(f, f->row_values[row])) << row;
  EXPECT_EQ(f->lists_top, 159);
  // Only Images is placed, down to 625.
  for (int i = 0; i < PAGE_FORM::Images; ++i) EXPECT_FALSE(Placed(f, f->lists[i])) << i;
  ASSERT_TRUE(Placed(f, f->lists[PAGE_FORM::Images]));
  EXPECT_EQ(f->lists[PAGE_FORM::Images].area.left, 140);
  EXPECT_EQ(f->lists[PAGE_FORM::Images].area.top, 159);
  EXPECT_EQ(f->lists[PAGE_FORM::Images].area.bottom, 625);
  // No stored source, no headers: Structure and Close only.
  EXPECT_FALSE(Placed(f, f->buttons[0]));
  EXPECT_TRUE(Placed(f, f->buttons[1]));
  EXPECT_FALSE(Placed(f, f->buttons[2]));
  EXPECT_EQ(f->buttons[4].area.left, 668);
  EXPECT_EQ(f->buttons[4].area.top, 658);
}

TEST_F(PageProperties, EveryRowShowsUnderItsConditionInOrderAndAddressesLoseTheirPassword) {
  LoadPage(
      "<head><title>Kit page</title><meta name=description content='About it'><meta name=author content='Ann'>"
      "</head><body>x</body>",
      "http://user:secret@example.org/a.html");
  page->SetTitle(u"Kit page");
  document->received = 86400 * 365;
  document->modified = 86400 * 366;
  WURI from;
  from.Configure("http://example.org/from.html", nullptr, 0);
  document->referrer = from.entry;
  WURI first;
  first.Configure("http://example.org/old.html", nullptr, 0);
  document->first = first.entry;
  PAGE_FORM* f = Open(page.get());
  ASSERT_NE(f, nullptr);
  const struct {
    int row;
    std::u16string text;  // empty: only placed
  } rows[] = {{0, u"Kit page"}, {1, u"About it"}, {2, u"http://example.org/a.html"}, {3, u"Ann"},
              {4, u""}, {5, u""}, {7, u"http://example.org/from.html"}, {8, u"http://example.org/old.html"}};
  int y = 27;
  for (const auto& r : rows) {
    ASSERT_TRUE(Placed(f, f->row_values[r.row])) << r.row;
    EXPECT_EQ(f->row_values[r.row].area.top, y) << r.row;
    if (!r.text.empty()) EXPECT_EQ(Str(f->row_values[r.row].text), r.text) << r.row;
    else EXPECT_GT(f->row_values[r.row].text.count, 0) << r.row;
    y += 21;
  }
  EXPECT_FALSE(Placed(f, f->row_values[6])) << "no expiry";
  EXPECT_EQ(f->lists_top, y + 19);
}

TEST_F(PageProperties, DocumentsAreListedOncePerAddressByTheirFormatWhenComplete) {
  LoadPage(
      "<body><img id=a src=one.png><img id=b src=one.png><img id=c src=two.png?x=1><img id=d src=late.png>"
      "<iframe id=f src=inner.html></iframe></body>");
  Complete("a", 0x20010003);
  Complete("b", 0x20010003);
  Complete("c", 0x20010003);
  E("d")->document->format = 0x20010003;  // still loading: not listed
  Complete("f", 0x10002001);
  PAGE_FORM* f = Open(page.get());
  ASSERT_NE(f, nullptr);
  LIST_WDGT& images = f->lists[PAGE_FORM::Images];
  ASSERT_EQ(images.optionCount, 2);
  EXPECT_EQ(Str(images.LayOptionLabel(0)), u"example.org/dir/one.png");
  EXPECT_EQ(Str(images.LayOptionLabel(1)), u"example.org/dir/two.png?x=1");
  LIST_WDGT& subpages = f->lists[PAGE_FORM::Subpages];
  ASSERT_EQ(subpages.optionCount, 1);
  EXPECT_TRUE(Placed(f, subpages));
  EXPECT_EQ(subpages.area.top, 159);
  EXPECT_EQ(subpages.area.bottom, 159 + 70);
  EXPECT_EQ(images.area.top, 159 + 85);
  EXPECT_EQ(images.area.bottom, 625);
}

TEST_F(PageProperties, TheScriptsOfThePageWorkersAreListedWhenCompleteOncePerAddress) {
  LoadPage("<body><img id=a src=one.png></body>");
  Complete("a", 0x20010003);
  const struct {
    const char* address;
    bool complete;
    unsigned format;
    unsigned presentation;
    bool listed;
  } cases[] = {
      {"http://example.org/dir/worker.js", true, 0x10004003, 0, true},
      {"http://example.org/dir/worker.js", true, 0x10004003, 0, false},  // a second worker on the same script
      {"http://example.org/dir/loading.js", false, 0x10004003, 0, false},
      {"http://example.org/dir/sheet.css", true, 0x10008001, 0, false},
      {"http://example.org/dir/page.html", true, 0x10002001, 0, false},
      {"http://example.org/dir/held.js?v=2", true, 0x10004001, ShowFromElement, true},  // no internal test here
  };
  std::vector<std::unique_ptr<DCMT>> scripts;
  for (const auto& c : cases) {
    scripts.emplace_back(new DCMT());
    WURI u;
    u.Configure(c.address, nullptr, 0);
    scripts.back()->Configure(u, c.format, 0, document.get(), page.get(), nullptr, nullptr, 0, c.presentation);
    scripts.back()->format = c.format;
    scripts.back()->state = c.complete ? DocumentComplete : DocumentRequested;
    Scripts().workerDocuments.push_back(scripts.back().get());
  }
  PAGE_FORM* f = Open(page.get());
  ASSERT_NE(f, nullptr);
  LIST_WDGT& listed = f->lists[PAGE_FORM::Scripts];
  std::vector<std::u16string> expected;
  for (const auto& c : cases)
    if (c.listed) expected.push_back(std::u16string(c.address + strlen("http://"), c.address + strlen(c.address)));
  ASSERT_EQ(listed.optionCount, int(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Str(listed.LayOptionLabel(int(i))), expected[i]) << i;
    listed.SetCurrent(int(i), 0);
    EXPECT_EQ(listed.value.tag, Tag4("DCMT")) << i;
  }
  EXPECT_EQ(listed.value.pointer, scripts.back().get());
  // Only Scripts and Images show; the page's own lists are untouched.
  EXPECT_TRUE(Placed(f, listed));
  EXPECT_EQ(listed.area.top, 159);
  EXPECT_EQ(f->lists[PAGE_FORM::Images].area.top, 159 + 85);
  EXPECT_EQ(f->lists[PAGE_FORM::Images].optionCount, 1);
  for (int i : {PAGE_FORM::Subpages, PAGE_FORM::Styles, PAGE_FORM::Fonts}) EXPECT_FALSE(Placed(f, f->lists[i])) << i;
  page->CloseConsultants();
  client.CloseConsultants();
  Scripts().workerDocuments.clear();
}

TEST_F(PageProperties, ARealPageListsItsWorkerScriptWhileTheWorkerLives) {
  RegisterPageScripts();
  static const PAGE_NAVIGATION serving = {ServeWorkerScript, nullptr, nullptr};
  RegisterPageNavigation(&serving);
  LoadPage("<body><script>var w = new Worker('w.js')</script></body>");
  DCMT* script = nullptr;
  for (const KIT_FETCH& fetch : KitFetches())
    if (fetch.address == "http://example.org/dir/w.js") script = fetch.document;
  ASSERT_NE(script, nullptr);
  ASSERT_EQ(script->state, DocumentComplete);
  PAGE_FORM* f = Open(page.get());
  ASSERT_NE(f, nullptr);
  LIST_WDGT& listed = f->lists[PAGE_FORM::Scripts];
  ASSERT_EQ(listed.optionCount, 1);
  EXPECT_EQ(Str(listed.LayOptionLabel(0)), u"example.org/dir/w.js");
  listed.SetCurrent(0, 0);
  EXPECT_EQ(listed.value.pointer, script);
  EXPECT_TRUE(Placed(f, listed));
  client.CloseConsultants();
  // Once the worker has ended, its script is no longer the page's.
  TEXT<char16_t> end(u"w.terminate()");
  ASSERT_NE(PAGE_SCRIPT_HOST::Of(page.get())->Evaluate(end, nullptr, 0), 0);
  f = Open(page.get());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->lists[PAGE_FORM::Scripts].optionCount, 0);
  EXPECT_FALSE(Placed(f, f->lists[PAGE_FORM::Scripts]));
}

TEST_F(PageProperties, FormatCodesChooseTheList) {
  const struct {
    unsigned format;
    bool detached;
    int list;
  } cases[] = {
      {0x10002001, false, PAGE_FORM::Subpages}, {0x10002001, true, -1},
      {0x10004001, false, PAGE_FORM::Scripts},  {0x10004001, true, PAGE_FORM::Scripts},
      {0x10008001, false, PAGE_FORM::Styles},   {0x20010003, true, PAGE_FORM::Images},
      {0x20020001, false, PAGE_FORM::Images},   {0x10000001, false, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(PAGE_FORM::ListOf(c.format, c.detached), c.list) << std::hex << c.format;
}

TEST_F(PageProperties, RefusesAnythingButAPageAndItsButtonsAndEntriesOpenTheirDialogs) {
  FORM* none = LaunchForm(FormPageProperties, nullptr, VRNT(), nullptr, 0, &client, 1, 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(LaunchForm(FormPageProperties, nullptr, VRNT(nullptr, Tag4("PAGE"), VRNT::Record), nullptr, 0, &client,
                       1, 0),
            nullptr);
  LoadPage("<body><img id=a src=one.png></body>");
  Complete("a", 0x20010003);
  BTKV line;
  line.key = "Content-Type";
  line.value = "text/html";
  document->headers.AppendItem(&line);
  PAGE_FORM* f = Open(page.get());
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(Placed(f, f->buttons[2]));
  ASSERT_TRUE(Placed(f, f->buttons[3]));
  EXPECT_EQ(f->buttons[3].area.left, f->buttons[2].area.right + 12);
  // Headers: form 15 for this page, the page's own.
  f->OnWidgetNotify(&f->buttons[2], PropertiesHeaders, VRNT(), nullptr, WnClick);
  EXPECT_NE(Opened<HTTP_FORM>(page.get(), 0), nullptr);
  page->CloseConsultants();
  // Activating the image opens its bubble.
  LIST_WDGT& images = f->lists[PAGE_FORM::Images];
  images.SetCurrent(0, 0);
  f->OnWidgetNotify(&images, PropertiesImages, images.value, nullptr, WnActivate);
  BBBL_FORM* bubble = Opened<BBBL_FORM>(page.get(), 0);
  ASSERT_NE(bubble, nullptr);
  EXPECT_EQ(bubble->document, E("a")->document);
  page->CloseConsultants();
  // Close concludes with OK; the page's end closes what it opened.
  f->OnWidgetNotify(&f->buttons[4], PropertiesClose, VRNT(), nullptr, WnClick);
  ASSERT_FALSE(client.results.empty());
  EXPECT_EQ(client.results.back().bits & 1u, 1u);
}

TEST_F(PageProperties, PropertiesShowTheTopPageAndFramePropertiesTheFrame) {
  LoadPage("<body><iframe id=f src=inner.html></iframe></body>");
  PAGE* guest = Guest(page.get(), E("f"), "<body><p>inside</p></body>");
  ASSERT_NE(guest, nullptr);
  Command(guest, PAGE::CmdProperties);
  PAGE_FORM* top = Opened<PAGE_FORM>(page.get(), 0);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->page, page.get());
  Command(guest, PAGE::CmdFrameProperties);
  PAGE_FORM* frame = PropertiesOf(page.get(), guest);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(!guest->consultants.Top());
  // A second command opens another window.
  Command(page.get(), PAGE::CmdProperties);
  int windows = 0;
  for (auto it = page->consultants.Top(); it; ++it) ++windows;
  EXPECT_EQ(windows, 3);
  page->CloseConsultants();
  // The top page lists the frame as a subpage; activating it shows the frame's
  // properties, a window of the frame page's own.
  PAGE_FORM* again = Open(page.get());
  ASSERT_NE(again, nullptr);
  LIST_WDGT& listed = again->lists[PAGE_FORM::Subpages];
  ASSERT_EQ(listed.optionCount, 1);
  EXPECT_EQ(Str(listed.LayOptionLabel(0)), u"example.org/dir/inner.html");
  listed.SetCurrent(0, 0);
  again->OnWidgetNotify(&listed, PropertiesSubpages, listed.value, nullptr, WnActivate);
  PAGE_FORM* inner = PropertiesOf(page.get(), guest);
  ASSERT_NE(inner, nullptr);
  page->CloseConsultants();
}

TEST_F(PageProperties, TheFindDialogSearchesThePageFirstThenNext) {
  LoadPage("<body><p id=p>alpha beta alpha gamma</p></body>");
  Layout().surface = &numbered;
  FIND_CARD& card = ProgramFindCard();
  Global.lock.On();
  card.term = u"old";
  card.originLayer = 3;
  Global.lock.Off();
  Command(page.get(), PAGE::CmdFind);
  FIND_FORM* find = Opened<FIND_FORM>(page.get(), PAGE::ResultFind);
  ASSERT_NE(find, nullptr);
  find->LoadFields(LoadBothPhases);
  EXPECT_EQ(Str(find->term.text), u"old") << "the last term shows";
  Global.lock.On();
  EXPECT_EQ(card.originLayer, 0u) << "the progress was cleared";
  Global.lock.Off();
  // Typed term, Find: a new search in layer 7, then the next hit.
  find->term.SetValue(Wide(u"alpha"), 0);
  size_t posted = holder.posted.size();
  find->OnWidgetNotify(&find->find_button, DialogOk, VRNT(), nullptr, WnClick);
  page->DispatchEvents(0);
  Global.lock.On();
  EXPECT_EQ(card.originLayer, 7u);
  EXPECT_EQ(card.matchLayer, 7u);
  Global.lock.Off();
  ASSERT_GT(holder.posted.size(), posted);
  EXPECT_EQ(holder.posted.back().code, 271u);
  EXPECT_EQ(holder.posted.back().data1, 1);
  auto selected = [&] {
    TEXT<char16_t> text;
    return Str(Layout().cmps.LaySelectionText(text));
  };
  EXPECT_EQ(selected(), u"alpha");
  EXPECT_EQ(Layout().cmps.selectionEndOffset, 5);
  find->OnWidgetNotify(&find->find_button, DialogOk, VRNT(), nullptr, WnClick);
  page->DispatchEvents(0);
  EXPECT_EQ(holder.posted.back().data1, 1);
  EXPECT_EQ(selected(), u"alpha");
  EXPECT_EQ(Layout().cmps.selectionEndOffset, 16) << "the next occurrence";
  // A term the page lacks: 271 with 0.
  find->term.SetValue(Wide(u"delta"), 0);
  find->OnWidgetNotify(&find->find_button, DialogOk, VRNT(), nullptr, WnClick);
  page->DispatchEvents(0);
  EXPECT_EQ(holder.posted.back().code, 271u);
  EXPECT_EQ(holder.posted.back().data1, 0);
  // Find Next without the dialog goes on with the card.
  find->term.SetValue(Wide(u"gamma"), 0);
  find->DumpFields(0);
  Command(page.get(), PAGE::CmdFindNext);
  EXPECT_EQ(holder.posted.back().data1, 1);
  EXPECT_EQ(selected(), u"gamma");
  Global.lock.On();
  card.term.Clear();
  card.originLayer = card.matchLayer = 0;
  Global.lock.Off();
}

TEST_F(PageProperties, FindNextBeforeAnySearchDoesNothing) {
  LoadPage("<body><p>alpha</p></body>");
  Layout().surface = &numbered;
  Global.lock.On();
  ProgramFindCard().term = u"alpha";
  ProgramFindCard().originLayer = 0;
  Global.lock.Off();
  size_t posted = holder.posted.size();
  Command(page.get(), PAGE::CmdFindNext);
  EXPECT_EQ(holder.posted.size(), posted);
  EXPECT_FALSE(Layout().cmps.HasSelection());
  Global.lock.On();
  ProgramFindCard().term.Clear();
  Global.lock.Off();
}

TEST_F(PageProperties, BookmarkingALinkOpensTheAnchorDialogOnItsResolvedAddress) {
  STORE_SCOPE store;
  LoadPage("<body><a id=l href='next.html#top'>next</a></body>");
  page->OpenFlyMenu(E("l"), 1, 1, 0);
  Command(page.get(), PAGE::CmdLinkToAnchors);
  ANCH_ITEM_FORM* anchor = Opened<ANCH_ITEM_FORM>(page.get(), PAGE::ResultAnchor);
  ASSERT_NE(anchor, nullptr);
  anchor->LoadFields(LoadBothPhases);
  EXPECT_EQ(Str(anchor->address_field.text), u"http://example.org/dir/next.html#top");
  EXPECT_EQ(Shown(*anchor), u"Insert Anchor");
  page->CloseConsultants();
}

TEST_F(PageProperties, APictureIsSavedWhereTheSavingDialogChoseOnlyWhileThePageShowsIt) {
  TempDir dir;
  std::string source = dir.path() + "/stored.png", target = dir.path() + "/saved.png";
  { std::ofstream(source) << "picture bytes"; }
  LoadPage("<body><img id=i src=p.png width=10 height=10></body>");
  Complete("i", 0x20010005);
  DCMT* picture = E("i")->document;
  picture->storagePath.Load(source.c_str());
  page->OpenFlyMenu(E("i"), 1, 1, 0);
  Command(page.get(), PAGE::CmdSavePicture);  // the saving dialog is not registered here
  VRNT chosen = Wide(std::u16string(target.begin(), target.end()));
  // Cancelled: nothing.
  page->OnFormResult(PAGE::ResultSavePicture, chosen, 2);
  page->DispatchEvents(0);
  EXPECT_FALSE(std::ifstream(target).good());
  page->OnFormResult(PAGE::ResultSavePicture, chosen, 1);
  page->DispatchEvents(0);
  EXPECT_EQ(ReadFile(target), "picture bytes");
  // Once the element has left the tree, a late answer writes nothing.
  std::string again = dir.path() + "/again.png";
  Command(page.get(), PAGE::CmdSavePicture);
  HTML_ELMT* img = E("i");
  img->document = nullptr;
  page->OnFormResult(PAGE::ResultSavePicture, Wide(std::u16string(again.begin(), again.end())), 1);
  page->DispatchEvents(0);
  img->document = picture;
  EXPECT_FALSE(std::ifstream(again).good());
}

}  // namespace
