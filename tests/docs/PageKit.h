// Shared by the tests of live pages: a recording script host, a navigator
// that records its fetches, and a page built from HTML text on the test
// clock, laid out by a real composer over the shipped fonts.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "InputEvents.h"
#include "RuntimeKit.h"
#include "ShippedFonts.h"
#include "core/Clock.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "docs/PageComposer.h"
#include "html/HtmlElement.h"
#include "imaging/FreeType.h"
#include "imaging/Pixmap.h"
#include "sys/Graphics.h"
#include "style/ElementConfigure.h"

inline std::string KitUtf8(const TEXT<char16_t>& t) {
  TEXT<char> out;
  if (t.count) UNCD::EncodeUtf8(t.data, int(t.count), out);
  return out.count ? std::string(out.data, size_t(out.count)) : std::string();
}

// Logs what the page asks of its scripts: "eval <text>" and "hook <id>".
class KIT_SCRIPTS : public PAGE_SCRIPTS {
public:
  explicit KIT_SCRIPTS(PAGE& p) : page(p) {}
  void Erase() override {}
  int Evaluate(TEXT<char16_t>& text, HTML_ELMT*, unsigned) override {
    log.push_back("eval " + KitUtf8(text));
    return 1;
  }
  int RegisterHook(HTML_NODE* node, unsigned hook, const TEXT<char16_t>&) override {
    node->hooked |= uint64_t(1) << hook;
    return 1;
  }
  int ExecuteHook(unsigned hook, PAGE_EVENT& event, unsigned) override {
    hooks.push_back({hook, event.target});
    for (unsigned c : cancel)
      if (c == hook) return -1;
    return 1;
  }
  int ExecuteOrder(unsigned, unsigned) override { return 0; }
  void HandleTraffic(DCMT*, const unsigned char*, long, int) override {}
  int HasPendingWork() override { return 0; }
  int DispatchPendingTasks() override { return 0; }
  int HasObservers() override { return 1; }
  void UpdateObservers(unsigned kinds) override { observers.push_back(kinds); }
  void ListWorkerDocuments(LIST<DCMT*>& out) override {
    for (DCMT* d : workerDocuments) out.AppendItem(&d);
  }
  size_t Count(unsigned hook) const {
    size_t n = 0;
    for (auto& h : hooks) n += h.first == hook;
    return n;
  }

  PAGE& page;
  std::vector<std::string> log;
  std::vector<std::pair<unsigned, HTML_NODE*>> hooks;
  std::vector<unsigned> observers;
  std::vector<unsigned> cancel;  // hooks whose handlers cancel the event
  std::vector<DCMT*> workerDocuments;  // what the page's workers' scripts came from
};

struct KIT_FETCH {
  std::string address;
  unsigned format, fetchFlags, presentation;
  DCMT* document;
};

inline std::deque<std::unique_ptr<DCMT>>& KitFetched() {
  static std::deque<std::unique_ptr<DCMT>> fetched;
  return fetched;
}
inline std::vector<KIT_FETCH>& KitFetches() {
  static std::vector<KIT_FETCH> fetches;
  return fetches;
}

inline DCMT* KitFetch(NVGT*, WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent, PAGE* page,
                      HTML_ELMT* element, unsigned size, unsigned presentation) {
  KitFetched().emplace_back(new DCMT());
  DCMT* d = KitFetched().back().get();
  d->Configure(address, format, fetchFlags, parent, page, element, nullptr, size, presentation);
  d->state = DocumentRequested;
  KitFetches().push_back({address.entry.LayData(), format, fetchFlags, presentation, d});
  return d;
}

// What the page followed through the navigator.
struct KIT_FOLLOW {
  std::string address;
  unsigned format, fetchFlags;
  HTML_ELMT* frame;
  std::u16string target;
  unsigned size, presentation;
  PAGE* page;
};
inline std::vector<KIT_FOLLOW>& KitFollows() {
  static std::vector<KIT_FOLLOW> follows;
  return follows;
}
inline DCMT* KitFollow(NVGT*, WURI& address, unsigned format, unsigned fetchFlags, DCMT*, PAGE* page,
                       HTML_ELMT* frame, const char16_t* target, unsigned size, unsigned presentation) {
  TEXT<char> full;
  address.LayFullAddress(full);
  KitFollows().push_back({std::string(full.data ? full.data : "", size_t(full.count)), format, fetchFlags, frame,
                          target ? std::u16string(target) : std::u16string(), size, presentation, page});
  return nullptr;
}

// The page layer as the page sees it: records the messages posted to the view.
class KIT_HOLDER : public PBLC_HOLDER {
public:
  PBLC* LayPublication() override { return nullptr; }
  VIEW* LayView() override { return nullptr; }
  // The surface the layer lends the page to paint into, as a page layer does.
  HLYR* LayPainting() override { return painting; }
  int IsHidden() override { return 0; }
  void SetDocument(PBLC*) override {}
  void SetVisible(int) override {}
  // The addresses the pages of the layer were told are visited.
  void TellVisited(const ADDR& address) override { visited.push_back(address.LayData()); }
  void OnPageComplete(bool painted) override {
    ++completions;
    completedPainted = painted;
  }
  void PostMessage(unsigned code, long data1, long data2) override { posted.push_back({code, data1, data2}); }
  VIEW* LayWidgetView(WDGT*) override { return nullptr; }
  GRPH* LayWidgetPort(WDGT*, PAIR&, AREA&, unsigned) override { return nullptr; }
  int OnWidgetDeploy(WDGT*, AREA&, AREA, PAIR, WDGT*, unsigned) override { return 0; }
  int RegisterDocument(int mode) override {
    registered.push_back(mode);
    return 1;
  }
  int SetPanelPattern(const char16_t* path) override {
    patterns.push_back(path ? path : u"");
    return 1;
  }
  // Tips: the text (empty: cancelled) and the page point.
  int Advertise(const char16_t* text, PAIR at) override {
    tips.push_back({text ? text : u"", at});
    return text ? 1 : 0;
  }
  struct POSTED {
    unsigned code;
    long data1, data2;
  };
  std::vector<POSTED> posted;
  std::vector<int> registered;
  std::vector<std::u16string> patterns;
  std::vector<std::pair<std::u16string, PAIR>> tips;
  std::vector<std::string> visited;
  HLYR* painting = nullptr;
  int completions = 0;  // times the top page told it was complete
  bool completedPainted = false;  // what it told of its paint then
};

// The page layer's picture: the page is painted into a 32-bit pixmap.
struct KIT_SURFACE : HLYR {
  PXMP pixmap;
  GRPH graphics;
  KIT_SURFACE() {
    pixmap.Configure(800, 600, 32, -1, 0);
    graphics.Configure(pixmap);
  }
  GRPH* StartDrawing(int& changed) override {
    changed = 0;
    return &graphics;
  }
  void StopDrawing(AREA) override {}
  void WakeWaiter() override {}
};

// A page on a document of its own, fed with HTML text.
class PageKit : public ::testing::Test {
protected:
  void SetUp() override {
    UseTestClock();
    KitFetched().clear();
    KitFetches().clear();
    PageSettings = PAGE_SETTINGS();
    static const PAGE_NAVIGATION navigation = {KitFetch, nullptr, nullptr};
    RegisterPageNavigation(&navigation);
    MakePageScriptHost = [](PAGE& p) -> PAGE_PART* { return new KIT_SCRIPTS(p); };
    RegisterPageComposer(&ShippedFontEngine());
    KitFollows().clear();
    HandlerNavigation.follow = KitFollow;
  }
  void TearDown() override {
    page.reset();
    document.reset();
    KitFetched().clear();
    MakePageScriptHost = nullptr;
    RegisterPageComposer(nullptr);
    HandlerNavigation.follow = nullptr;
    RegisterPageNavigation(nullptr);
    PageSettings = PAGE_SETTINGS();
  }
  // Opens the page, feeds it the whole source and lays it out at 800 x 600.
  void Load(const std::string& html, const char* address = "http://example.org/dir/index.html") {
    page.reset();
    document.reset(new DCMT());
    WURI u;
    u.Configure(address, nullptr, 0);
    document->Configure(u, FormatHtml, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
    document->navigator = reinterpret_cast<NVGT*>(&KitFetched());
    page.reset(new PAGE(*document));
    page->layer = &holder;
    ASSERT_EQ(page->OpenSession(), 1);
    page->OnDataReady(document.get(), reinterpret_cast<const unsigned char*>(html.data()), long(html.size()), 1);
    page->DispatchEvents(0);
    ASSERT_TRUE(page->flags & PAGE::Loaded);
    ASSERT_EQ(Layout().Bind(AREA(0, 0, 800, 600)), 1);
    Layout().surface = &surface;
    Layout().cmps.Render(nullptr, PAINT_FULL);
  }
  PAGE_COMPOSER& Layout() { return *static_cast<PAGE_COMPOSER*>(page->composer); }
  KIT_SCRIPTS& Scripts() { return *static_cast<KIT_SCRIPTS*>(page->scriptHost); }
  HTML_ELMT* E(const char* id) {
    TEXT<char16_t> t;
    for (const char* c = id; *c; ++c) t.Append(char16_t(*c));
    ATOM* atom = page->Atomize(t);
    HTML_ELMT* e = atom ? page->tree.FindElement(atom) : nullptr;
    EXPECT_TRUE(e) << "no element " << id;
    return e;
  }
  // The border box of an element's plot in page pixels.
  AREA Box(const char* id) {
    PLOT* p = Layout().cmps.ShownPlot(E(id));
    EXPECT_TRUE(p) << id;
    return p ? PagePlotBox(p) : AREA();
  }
  // A pointer record at a page point.
  CRSR_EVNT Pointer(int x, int y, unsigned button = 1, unsigned modifiers = 0) {
    return PointerEvent(0, x, y, button, modifiers);
  }
  // A left press at one point (the button held) and its release at another.
  void Click(PAIR from, PAIR to) {
    CRSR_EVNT down = Pointer(from.x, from.y, 1, 0x100);
    page->OnButtonPress(down);
    CRSR_EVNT up = Pointer(to.x, to.y, 1, 0);
    page->OnButtonRelease(up);
  }
  // Sets (or with null removes) an attribute where the parser keeps it.
  void SetAttribute(HTML_ELMT* e, const char16_t* name, const char16_t* value) {
    ATOM* atom = value ? page->Atomize(TEXT<char16_t>(value)) : nullptr;
    unsigned key = HTML_RGST::FindKey(e->tag, name);
    if (key && key < HTML_KEY_SLOTS) e->slots[key] = atom;
    else e->SetProperty(page->Atomize(TEXT<char16_t>(name)), atom);
  }
  // Lets the timers due within ms run and the page serve what they posted.
  void Advance(long ms) {
    AdvanceClock(ms);
    page->DispatchEvents(0);
  }

  // Loads a frame's document into a page of its own, held by this page.
  PAGE* Guest(PAGE* holder, HTML_ELMT* frame, const std::string& html) {
    EXPECT_TRUE(frame && frame->document);
    if (!frame || !frame->document) return nullptr;
    DCMT* inner = frame->document;
    inner->navigator = document->navigator;
    inner->AppendBytes(reinterpret_cast<const unsigned char*>(html.data()), long(html.size()));
    inner->state = DocumentComplete;
    if (!inner->Specialize(nullptr, 0)) return nullptr;
    PAGE* guest = static_cast<PAGE*>(*inner->handler);
    if (!guest) return nullptr;
    guest->depth = holder->depth + 1;
    holder->InstallGuest(guest);
    guest->OnDataReady(inner, reinterpret_cast<const unsigned char*>(html.data()), long(html.size()), 1);
    guest->DispatchEvents(0);
    frame->elementFlags |= HTML_ELMT_FRAMED;
    return guest;
  }

  KIT_HOLDER holder;
  KIT_SURFACE surface;
  std::unique_ptr<DCMT> document;
  std::unique_ptr<PAGE> page;
};
