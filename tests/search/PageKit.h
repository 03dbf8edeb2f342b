// Parsed fixture pages for the search tests: a page built from HTML text at
// a given address, as the navigator would hand it over once parsed.
#pragma once
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/Text.h"
#include "core/Unicode.h"
#include "core/Uri.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"

namespace search_kit {

inline std::string FixtureFolder() {
  std::string f = __FILE__;
  return f.substr(0, f.rfind('/')) + "/fixtures/";
}

inline std::string ReadFixture(const std::string& name) {
  std::ifstream f(FixtureFolder() + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// A complete document holding a parsed page of UTF-8 source.
class FIXTURE_PAGE {
public:
  FIXTURE_PAGE(const std::string& address, const std::string& html, uint16_t charset = 3) {
    WURI u;
    u.Configure(address.c_str(), nullptr, 0);
    document.address = u;
    document.base = u.entry;
    document.charset = charset;
    document.format = FormatHtml;
    document.state = DocumentComplete;
    page = new PAGE(document);
    document.handler = page;
    page->Configure();
    page->permissions |= PAGE::MayShowForms | PAGE::MayApplyAuthorStyles;
    TEXT<char16_t> text;
    if (charset == 3)
      UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(html.data()), int(html.size()), text);
    else
      UNCD::DecodeLatin1(reinterpret_cast<const unsigned char*>(html.data()), int(html.size()), text);
    page->parser.Analyze(text, 1);
    page->parser.Conclude();
    page->SetFlags(PAGE::Parsed);
  }
  DCMT document;
  PAGE* page;  // the document owns it
};

inline std::vector<std::string> Texts(const LIST<TEXT<char> >& list) {
  std::vector<std::string> out;
  for (LIST<TEXT<char> >::ITER it = list; it; ++it) out.emplace_back(it->data ? it->data : "", size_t(it->count));
  return out;
}

}  // namespace search_kit

#include <map>
#include <mutex>

#include "search/Search.h"

namespace search_kit {

// Serves fixture pages by address and records every fetch; an address it
// does not serve fails. A submission (or any address marked so) gives an
// empty complete document at the address it redirects to, else its own.
class FIXTURE_FETCH : public SRCH_FETCH {
public:
  void Serve(const std::string& address, const std::string& html, uint16_t charset = 3) {
    pages[address] = {html, charset};
  }
  void Redirect(const std::string& from, const std::string& to) { redirects[from] = to; }
  DCMT* FetchDocument(WURI& address, unsigned fetchFlags, DCMT*) override {
    TEXT<char> full;
    address.LayFullAddress(full);
    std::string a(full.data ? full.data : "", size_t(full.count));
    std::lock_guard<std::mutex> hold(m);
    fetched.push_back(a);
    flags.push_back(fetchFlags);
    auto page = pages.find(a);
    if (page != pages.end()) {
      held.push_back(std::make_unique<FIXTURE_PAGE>(a, page->second.first, page->second.second));
      return &held.back()->document;
    }
    if (fetchFlags != SRCH_FETCH_SUBMISSION) return nullptr;
    auto r = redirects.find(a);
    held.push_back(std::make_unique<FIXTURE_PAGE>(r == redirects.end() ? a : r->second, ""));
    return &held.back()->document;
  }
  void DeleteCache() override {
    std::lock_guard<std::mutex> hold(m);
    held.clear();
    ++cleared;
  }
  std::mutex m;
  std::map<std::string, std::pair<std::string, uint16_t> > pages;
  std::map<std::string, std::string> redirects;
  std::vector<std::string> fetched;
  std::vector<unsigned> flags;
  std::vector<std::unique_ptr<FIXTURE_PAGE> > held;
  int cleared = 0;
};

}  // namespace search_kit
