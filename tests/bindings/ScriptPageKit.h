// A real page with the bindings' script host, laid out by the real composer
// on the test clock: scripts run, their log is read back, and the painted
// surface gives pixels. Internal documents (canvases, inline SVG) are made
// as the navigator makes them.
#pragma once
#include "../docs/PageKit.h"

#include <string>

#include "bindings/PageScriptHost.h"
#include "composer/Composer.h"
#include "svg/SvgEntryPoints.h"

inline DCMT* KitGrant(NVGT*, WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent, PAGE* page,
                      HTML_ELMT* element, unsigned size, unsigned presentation) {
  KitFetched().emplace_back(new DCMT());
  DCMT* d = KitFetched().back().get();
  d->Configure(address, format, fetchFlags, parent, page, element, nullptr, size, presentation);
  KitFetches().push_back({address.entry.LayData(), format, fetchFlags, presentation, d});
  return d;
}

class ScriptPageKit : public PageKit {
protected:
  void SetUp() override {
    PageKit::SetUp();
    static const PAGE_NAVIGATION navigation = {KitFetch, nullptr, KitGrant};
    RegisterPageNavigation(&navigation);
    RegisterPageScripts();
    RegisterSvgImages();  // as the program does at its start
  }
  // Opens the page with input and timers served, as its shown layer does.
  void Load(const std::string& html, const char* address = "http://example.org/dir/index.html") {
    PageKit::Load(html, address);
    page->SetFlags(PBLC::InputEnabled);
  }
  // Lays the page out again where it changed and paints it whole.
  void Paint() {
    page->DispatchEvents(0);
    Layout().cmps.Rebuild(nullptr, 0);
    Layout().cmps.Render(nullptr, PAINT_FULL);
  }
  // The text of the element "log", without trailing line feeds.
  std::string Log() {
    TEXT<char16_t> text;
    E("log")->LayFullText(text, 0);
    std::string s = KitUtf8(text);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // The JSON of an expression's value, written into the log and read back.
  std::string Read(const std::string& expression) {
    Run("document.getElementById('log').textContent = JSON.stringify(" + expression + ")");
    return Log();
  }
  // Runs a script (ASCII) in the page's machine.
  void Run(const std::string& script) {
    TEXT<char16_t> text;
    for (unsigned char c : script) text.Append(char16_t(c));
    PAGE_SCRIPT_HOST* scripts = PAGE_SCRIPT_HOST::Of(page.get());
    scripts->SetUp();  // as the page's first script does
    scripts->host.Evaluate(text, nullptr, 0);
  }
};
