// Shared by the tests of live pages: a recording script host, a navigator
// that records its fetches, and a page built from HTML text on the test
// clock, laid out by a real composer over the shipped fonts.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "RuntimeKit.h"
#include "core/Clock.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "docs/PageComposer.h"
#include "html/HtmlElement.h"
#include "imaging/FreeType.h"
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
    return 1;
  }
  int ExecuteOrder(unsigned, unsigned) override { return 0; }
  void HandleTraffic(DCMT*, const unsigned char*, long, int) override {}
  int HasPendingWork() override { return 0; }
  int DispatchPendingTasks() override { return 0; }
  int HasObservers() override { return 1; }
  void UpdateObservers(unsigned kinds) override { observers.push_back(kinds); }
  size_t Count(unsigned hook) const {
    size_t n = 0;
    for (auto& h : hooks) n += h.first == hook;
    return n;
  }

  PAGE& page;
  std::vector<std::string> log;
  std::vector<std::pair<unsigned, HTML_NODE*>> hooks;
  std::vector<unsigned> observers;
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

inline FREE_TYPE& KitFonts() {
  static FREE_TYPE* engine = [] {
    static std::u16string folder = RuntimeFile16("fnt/");
    FREE_TYPE* e = new FREE_TYPE();
    e->shippedFolder = folder.c_str();
    e->Configure();
    return e;
  }();
  return *engine;
}

// A page on a document of its own, fed with HTML text.
class PageKit : public ::testing::Test {
protected:
  void SetUp() override {
    UseTestClock();
    KitFetched().clear();
    KitFetches().clear();
    PageSettings = PAGE_SETTINGS();
    static const PAGE_NAVIGATION navigation = {KitFetch, nullptr};
    RegisterPageNavigation(&navigation);
    MakePageScriptHost = [](PAGE& p) -> PAGE_PART* { return new KIT_SCRIPTS(p); };
    RegisterPageComposer(&KitFonts());
  }
  void TearDown() override {
    page.reset();
    document.reset();
    KitFetched().clear();
    MakePageScriptHost = nullptr;
    RegisterPageComposer(nullptr);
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
    ASSERT_EQ(page->OpenSession(), 1);
    page->OnDataReady(document.get(), reinterpret_cast<const unsigned char*>(html.data()), long(html.size()), 1);
    page->DispatchEvents(0);
    ASSERT_TRUE(page->flags & PAGE::Loaded);
    ASSERT_EQ(Layout().Bind(AREA(0, 0, 800, 600)), 1);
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
  // Lets the timers due within ms run and the page serve what they posted.
  void Advance(long ms) {
    AdvanceClock(ms);
    page->DispatchEvents(0);
  }

  std::unique_ptr<DCMT> document;
  std::unique_ptr<PAGE> page;
};
