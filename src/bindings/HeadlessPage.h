// HEADLESS_PAGE: a page without a window whose document is parsed from a
// small HTML text, whose scripts run on the caller's thread through the
// script host with the bindings' classes, and whose console is captured as
// text. Every binding's tests run their scripts here: a script writes what
// it finds to the console (console.log, usually JSON) and the test compares
// that text. Timed work runs on a clock the caller advances.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "core/Hash.h"
#include "host/ScriptHost.h"
#include "host/TreePage.h"
#include "style/StyleManager.h"

class HEADLESS_PAGE : public VOZU_TREE_PAGE {
public:
  STYL_MNGR styles;  // the sheets of the document's style elements
  VOZU host;
  HEADLESS_PAGE* parent = nullptr;
  HTML_NODE* frameElement = nullptr;
  std::string origin = "http://a.test";
  std::string address = "http://a.test/page.html";
  long now = 1000000;
  long clockStep = 0;  // added at every reading of the clock
  int cancelled = 0;
  std::vector<std::pair<unsigned, long>> orders;  // pending timed orders: id, due time
  std::u16string console;                          // everything the page's scripts logged
  // Navigation: the documents the navigator knows by address, every
  // navigation handed to the page, the answers the driver gives to
  // questions (no when none is left) and the questions asked.
  struct NAVIGATION {
    std::string address;
    unsigned flags;
    std::string target;
    unsigned size;
    unsigned windowFlags;
  };
  std::map<std::string, std::string> fixtures;
  std::vector<NAVIGATION> navigations;
  std::vector<int> answers;
  std::vector<std::string> questions;
  int hasWindow = 1;
  // The page's selection as a test sets it (a composer keeps it in a page).
  HTML_NODE* selectionAnchor = nullptr;
  HTML_NODE* selectionFocus = nullptr;
  long selectionAnchorOffset = 0;
  long selectionFocusOffset = 0;
  std::u16string selectionText;
  int unsolicited = 0;
  // The document's owner: generated source as handed over (mode, format,
  // text), the cookie text and the title set by scripts.
  struct SOURCE {
    int mode;
    unsigned format;
    std::string text;
  };
  std::vector<SOURCE> sources;
  std::string cookies;
  std::vector<std::string> setCookies;
  std::string title;
  bool titleSet = false;
  // History: the fake navigator's trace (entry count, -1 for none), the
  // steps and reloads asked of it; the page clock's mark and start mark;
  // the viewport.
  int traceCount = 3;
  std::vector<int> traceSteps;
  int reloads = 0;
  int64_t clockMark = 5000;
  int64_t startMark = 1000;
  int viewportWidth = 800, viewportHeight = 600;

  HEADLESS_PAGE();
  ~HEADLESS_PAGE() override;
  HEADLESS_PAGE(const HEADLESS_PAGE&) = delete;
  HEADLESS_PAGE& operator=(const HEADLESS_PAGE&) = delete;

  // Parses the UTF-8 markup and starts the page's scripts; false on failure.
  bool Load(const std::string& html);
  // Runs a UTF-8 script; returns what it logged, one line each, followed by
  // "!failed" on a line of its own when the run ended by an uncaught throw.
  std::string Run(const std::string& source);
  // Runs a script, then the tasks and promise reactions it queued; returns
  // what all of them logged, as Run does.
  std::string RunSettled(const std::string& source);
  // Runs every timed order due within ms, moving the clock.
  int Advance(long ms);
  // Adds a global host function for a test.
  void AddGlobalFunction(const char16_t* name, sxCallback callback, int length);
  // The first element whose id is that text.
  HTML_ELMT* ById(const char* id);

  int IsCancelled() override { return cancelled; }
  VOZU* LayRequestingHost() override { return parent ? &parent->host : nullptr; }
  HTML_NODE* LayFrameElement() override { return frameElement; }
  const char* LayOrigin() override { return origin.c_str(); }
  const char* LayAddress() override { return address.c_str(); }
  void AddOrder(unsigned id, long delay) override { orders.push_back({id, now + delay}); }
  void CancelOrders() override { orders.clear(); }
  STYL_MNGR* LayStyles() override { return &styles; }
  int LaySelection(HTML_NODE*& anchor, long& anchorOffset, HTML_NODE*& focus, long& focusOffset) override;
  int LaySelectionText(TEXT<char16_t>& text) override;
  int AcquireStyle(const TEXT<char16_t>& text, HTML_ELMT* element, int position) override;
  long ClockMs() override;
  long StartMs() override { return 0; }
  int64_t LayClockMark() override { return clockMark; }
  int64_t LayStartMark() override { return startMark; }
  int LayTraceCount() override { return traceCount; }
  void ReachTrace(int step) override { traceSteps.push_back(step); }
  void Reload() override { reloads++; }
  // A worker's script is the fixture of its address.
  bool FetchWorkerText(const char* address, TEXT<char16_t>& text, DCMT*& document) override;
  int LayViewport(int& width, int& height) override {
    width = viewportWidth;
    height = viewportHeight;
    return 1;
  }

  static HEADLESS_PAGE* Of(sxMachine* the);

private:
  void InstallConsole();
  void LoadSheets();
};

// UTF-8 of UTF-16 units, and back.
std::string HeadlessUtf8(const char16_t* units, long count);
std::u16string HeadlessUtf16(const std::string& text);
