// Real pages of a test's own documents, driven from the test: markup fed in,
// scripts run on the calling thread, texts read back by element id.
#pragma once
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "bindings/PageScriptHost.h"
#include "core/Unicode.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "html/HtmlElement.h"

namespace live_page {

inline std::string Utf8(const TEXT<char16_t>& t) {
  TEXT<char> out;
  if (t.count) UNCD::EncodeUtf8(t.data, int(t.count), out);
  return out.count ? std::string(out.data, size_t(out.count)) : std::string();
}

inline DCMT* NoFetch(NVGT*, WURI&, unsigned, unsigned, DCMT*, PAGE*, HTML_ELMT*, unsigned, unsigned) {
  return nullptr;
}
inline const PAGE_NAVIGATION NoNavigation = {NoFetch, nullptr, nullptr};

// Waits for another thread's work; false after a minute, so that a fault
// fails the test instead of hanging it.
template<class TEST> bool Await(TEST test) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!test())
    if (std::chrono::steady_clock::now() > limit) return false;
    else std::this_thread::yield();
  return true;
}

// A page's document at the address; who owns the page is the deriving
// type's choice.
struct DRIVEN_PAGE {
  std::unique_ptr<DCMT> document;
  PAGE* page = nullptr;

  explicit DRIVEN_PAGE(const char* address) {
    document.reset(new DCMT());
    WURI u;
    u.Configure(address, nullptr, 0);
    document->Configure(u, FormatHtml, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
    document->navigator = reinterpret_cast<NVGT*>(this);  // looked at by nothing here
  }
  PAGE_SCRIPT_HOST& Scripts() { return *PAGE_SCRIPT_HOST::Of(page); }
  // The host with its machine made, as the page's first script makes it.
  VOZU& Host() {
    Scripts().SetUp();
    return Scripts().host;
  }
  void Feed(const std::string& html) {
    page->OnDataReady(document.get(), reinterpret_cast<const unsigned char*>(html.data()), long(html.size()), 1);
  }
  bool Has(uint32_t flag) { return (page->flags & flag) != 0; }
  std::string Text(const char16_t* id) {
    HTML_ELMT* e = page->tree.FindElement(page->Atomize(TEXT<char16_t>(id)));
    TEXT<char16_t> text;
    if (e) e->LayFullText(text, 0);
    std::string s = Utf8(text);
    s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());  // text records come one a line
    return s;
  }
  // Runs a script (ASCII) on the calling thread.
  void Run(const std::string& script) {
    TEXT<char16_t> text;
    for (unsigned char c : script) text.Append(char16_t(c));
    Host().Evaluate(text, nullptr, 0);
  }
};

// A page of its own document, owned here.
struct OWNED_PAGE : DRIVEN_PAGE {
  std::unique_ptr<PAGE> owned;
  explicit OWNED_PAGE(const char* address) : DRIVEN_PAGE(address) {
    owned.reset(new PAGE(*document));
    page = owned.get();
  }
  ~OWNED_PAGE() {
    owned.reset();
    document.reset();
  }
};

}  // namespace live_page
