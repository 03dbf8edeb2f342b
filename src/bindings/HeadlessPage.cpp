/*
 * Runs a page's scripts without a real window and keeps what they do where a caller can inspect
 * it. Load parses the markup, files its style sheets and starts the script host; Run then
 * evaluates a source and returns what it logged. Hooks registered by the constructor turn
 * navigations, questions, cookies and titles into records on the page, with replies taken from its
 * fields. Time is simulated in now, which Advance moves while running the orders that fall due.
 */
#include "bindings/HeadlessPage.h"

#include <algorithm>

#include "JSONText.h"
#include "bindings/BindingClasses.h"
#include "bindings/BindingConventions.h"
#include "bindings/DocumentClass.h"
#include "bindings/ScriptNavigation.h"
#include "core/Unicode.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"

std::string HeadlessUtf8(const char16_t* units, long count) {
  TEXT<char> out;
  if (!units || count <= 0 || !UNCD::EncodeUtf8(units, int(count), out)) return "";
  return std::string(out.data, size_t(out.count));
}

std::u16string HeadlessUtf16(const std::string& text) {
  TEXT<char16_t> out;
  if (text.empty() ||
      !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), int(text.size()), out))
    return u"";
  return std::u16string(out.data, size_t(out.count));
}

namespace {

// console.log(...values): one line; strings as they are, other values as JSON.
void ConsoleLog(sxMachine* the) {
  HEADLESS_PAGE* page = HEADLESS_PAGE::Of(the);
  if (!page) return;
  std::u16string line;
  for (int32_t i = 0; i < fxArgCount(the); i++) {
    if (i) line += u' ';
    sxSlot* value = fxArg(the, i);
    const sxUnit* units;
    int32_t length;
    if (JsTextOf(value, units, length)) {
      line.append(units, size_t(length));
      continue;
    }
    sxSlot copy = *value;
    sxSlot* text = fxJSONSerialize(the, &copy, SX_JSON_DUMP_FLAG);
    if (JsTextOf(text, units, length)) line.append(units, size_t(length));
  }
  page->console += line;
  page->console += u'\n';
}

// Null when the page is of another type; the hooks below test for that before touching its fields.
HEADLESS_PAGE* Headless(VOZU_PAGE* page) { return dynamic_cast<HEADLESS_PAGE*>(page); }

void* FollowFixture(VOZU_PAGE* target, const char* address, unsigned, unsigned flags, const char16_t* name,
                    unsigned size, unsigned windowFlags) {
  HEADLESS_PAGE* page = Headless(target);
  if (!page) return nullptr;
  std::u16string wide = name ? std::u16string(name) : u"";
  // Recorded before the lookup, so an address without a fixture shows up among the navigations
  // too.
  page->navigations.push_back({address, flags, HeadlessUtf8(wide.data(), long(wide.size())), size, windowFlags});
  auto found = page->fixtures.find(address);
  return found == page->fixtures.end() ? nullptr : &found->second;
}

int AnswerQuestion(VOZU_PAGE* target, const char16_t* question) {
  HEADLESS_PAGE* page = Headless(target);
  // Without a window the question is not recorded and the reply is -1. Otherwise answers are used
  // up from the front, then 0: with answers 1 and 2, three questions get 1, 2 and 0.
  if (!page || !page->hasWindow) return -1;
  std::u16string text(question ? question : u"");
  page->questions.push_back(HeadlessUtf8(text.data(), long(text.size())));
  if (page->answers.empty()) return 0;
  int answer = page->answers.front();
  page->answers.erase(page->answers.begin());
  return answer;
}

int AllowsUnsolicited(VOZU_PAGE* target) {
  HEADLESS_PAGE* page = Headless(target);
  return page && page->unsolicited ? 1 : 0;
}

const JS_NAVIGATION_HOOKS HeadlessNavigation = {FollowFixture, AnswerQuestion, AllowsUnsolicited, nullptr};

bool Reform(VOZU_PAGE* target, HTML_NODE* container, const TEXT<char16_t>& markup) {
  HEADLESS_PAGE* page = Headless(target);
  return page && page->parser.Reform(container, markup, &page->tree, 1) != 0;
}

void Generate(VOZU_PAGE* target, const TEXT<char16_t>& text, unsigned format, HTML_ELMT*, int mode) {
  if (HEADLESS_PAGE* page = Headless(target)) page->sources.push_back({mode, format, HeadlessUtf8(text.data, text.count)});
}

void Cookies(VOZU_PAGE* target, TEXT<char>& text) {
  if (HEADLESS_PAGE* page = Headless(target)) text.Load(page->cookies.data(), long(page->cookies.size()));
}

// Written cookies are only collected here; they do not change the text that Cookies hands out.
void SetCookie(VOZU_PAGE* target, const TEXT<char>& text) {
  if (HEADLESS_PAGE* page = Headless(target)) page->setCookies.push_back(std::string(text.data, size_t(text.count)));
}

bool Title(VOZU_PAGE* target, TEXT<char16_t>& title) {
  HEADLESS_PAGE* page = Headless(target);
  if (!page || !page->titleSet) return false;
  std::u16string wide = HeadlessUtf16(page->title);
  title.Load(wide.data(), long(wide.size()));
  return true;
}

void SetTitle(VOZU_PAGE* target, const TEXT<char16_t>& title) {
  if (HEADLESS_PAGE* page = Headless(target)) {
    page->title = HeadlessUtf8(title.data, title.count);
    page->titleSet = true;
  }
}

const JS_DOCUMENT_HOOKS HeadlessDocument = {Reform, Generate, Cookies, SetCookie, Title, SetTitle, nullptr};

}  // namespace

HEADLESS_PAGE::HEADLESS_PAGE() {
  RegisterBindings();
  RegisterScriptNavigation(&HeadlessNavigation);
  RegisterDocumentHooks(&HeadlessDocument);
  PrepareTree(4096, reinterpret_cast<PAGE*>(this));  // the largest table the atoms allow: scripts make many
}

// Freed in the body, so the host goes while the tree, parser and styles still exist; those are
// destroyed after the body.
HEADLESS_PAGE::~HEADLESS_PAGE() { host.Free(); }

HEADLESS_PAGE* HEADLESS_PAGE::Of(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  return host ? static_cast<HEADLESS_PAGE*>(host->page) : nullptr;
}

// The tree has to be complete before its sheets are read, and both come before reflection starts
// at the root. The classes and the console are added last, inside the host; the lambda captures
// nothing, so the page reaches it as self.
bool HEADLESS_PAGE::Load(const std::string& html) {
  std::u16string text = HeadlessUtf16(html);
  parser.Analyze(text.data(), long(text.size()), 1);
  parser.Conclude();
  LoadSheets();
  if (!host.Configure(this) || !host.StartReflection(tree.root)) return false;
  return JsWithinHost(
      &host,
      [](sxMachine* the, void* self) {
        JsCompleteClasses(the);
        static_cast<HEADLESS_PAGE*>(self)->InstallConsole();
      },
      this);
}

// Every style element owns a sheet parsed from its text, as a page's own
// loading would file it.
void HEADLESS_PAGE::LoadSheets() {
  styles.Configure(&atoms);
  for (HTML_NODE* node = tree.root; node; node = node->LayNextNode()) {
    if (!node->IsElement() || node->tag != HTML_TAG_STYLE) continue;
    HTML_ELMT* element = node->AsElement();
    element->elementFlags |= HTML_ELMT_SHEET;
    if (!element->ordinal) element->ordinal = element->ComputeStyleRange();
    TEXT<char16_t> text;
    element->LayFullText(text, 0);
    styles.Analyze(text, nullptr, element, -1, nullptr, CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_OWNER);
  }
}

int HEADLESS_PAGE::AcquireStyle(const TEXT<char16_t>& text, HTML_ELMT* element, int position) {
  if (!element || !(element->elementFlags & HTML_ELMT_SHEET)) return 0;
  return styles.Analyze(text, nullptr, element, position, nullptr,
                        CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_OWNER | CSS_PARSE_APPEND);
}

int HEADLESS_PAGE::LaySelection(HTML_NODE*& anchor, long& anchorOffset, HTML_NODE*& focus, long& focusOffset) {
  anchor = selectionAnchor;
  focus = selectionFocus;
  anchorOffset = selectionAnchorOffset;
  focusOffset = selectionFocusOffset;
  return anchor && focus;
}

int HEADLESS_PAGE::LaySelectionText(TEXT<char16_t>& text) {
  text.Load(selectionText.data(), long(selectionText.size()));
  return 1;
}

void HEADLESS_PAGE::InstallConsole() {
  sxMachine* the = host.machine;
  sxSlot* console = fxMakeObject(the);
  fxHoldLocally(the, console);
  fxNextHostFunctionProperty(the, fxLastProperty(the, console), ConsoleLog, 1, fxID(the, u"log"), SX_DONT_ENUM_FLAG);
  host.SetStaticInstance(fxID(the, u"console"), console);
  fxStopHolding(the, console);
}

void HEADLESS_PAGE::AddGlobalFunction(const char16_t* name, sxCallback callback, int length) {
  sxMachine* the = host.machine;
  if (!the) return;
  // The machine is pointed at this page's window and host for the definition and then put back, so
  // a call from outside a script run still defines the function on the right global.
  sxSlot* saved = the->global;
  void* savedHost = the->owner;
  the->global = host.window;
  the->owner = &host;
  fxNewHostFunctionGlobal(the, callback, length, fxID(the, name), SX_DONT_ENUM_FLAG);
  fxPop(the);
  the->global = saved;
  the->owner = savedHost;
}

// Returns only what this run logged, by remembering where the console stood. The last line break
// is dropped and a failure adds a mark: a source that logs 1 and then fails gives 1, a line break
// and !failed.
std::string HEADLESS_PAGE::Run(const std::string& source) {
  size_t start = console.size();
  std::u16string wide = HeadlessUtf16(source);
  TEXT<char16_t> text(wide.c_str(), long(wide.size()));
  int ran = host.Evaluate(text, nullptr, 0);
  std::string out = HeadlessUtf8(console.data() + start, long(console.size() - start));
  if (!out.empty() && out.back() == '\n') out.pop_back();
  if (!ran) out += out.empty() ? "!failed" : "\n!failed";
  return out;
}

// Cuts its own slice of the console, from before Run to after the tasks, so the output of both
// appears once. Run's result serves only to tell whether it failed, and the mark moves to the end.
// Sixteen rounds bound the wait when tasks keep queueing others.
std::string HEADLESS_PAGE::RunSettled(const std::string& source) {
  size_t start = console.size();
  std::string ran = Run(source);
  // Each round may settle promises whose reactions queue more tasks.
  for (int round = 0; round < 16 && host.tasksPending; round++) host.DispatchPendingTasks();
  std::string out = HeadlessUtf8(console.data() + start, long(console.size() - start));
  if (!out.empty() && out.back() == '\n') out.pop_back();
  if (ran.size() >= 7 && ran.compare(ran.size() - 7, 7, "!failed") == 0) out += out.empty() ? "!failed" : "\n!failed";
  return out;
}

// With now at 100 and orders due at 120, 140 and 160, Advance(50) runs the first two, setting now
// to 120 and 140 for them, then leaves now at 150 and returns 2.
int HEADLESS_PAGE::Advance(long ms) {
  long end = now + ms;
  int ran = 0;
  for (;;) {
    // Searched anew on each pass because an order may add others, which also run if due by end.
    // Among equal times the first in the list wins.
    auto next = std::min_element(orders.begin(), orders.end(),
                                 [](const std::pair<unsigned, long>& a, const std::pair<unsigned, long>& b) {
                                   return a.second < b.second;
                                 });
    if (next == orders.end() || next->second > end) break;
    auto order = *next;
    // Taken out before it runs, since running it may change orders and make the iterator invalid.
    orders.erase(next);
    if (order.second > now) now = order.second;
    host.ExecuteOrder(order.first, 0);
    ran++;
  }
  now = end;
  return ran;
}

HTML_ELMT* HEADLESS_PAGE::ById(const char* id) {
  for (HTML_NODE* n = tree.root; n; n = n->LayNextNodeWithin(tree.root)) {
    if (!n->IsElement()) continue;
    ATOM* a = n->AsElement()->slots[HTML_KEY_ID];
    if (a && HeadlessUtf8(a->LayItem().data, a->LayItem().count) == id) return n->AsElement();
  }
  return nullptr;
}


// Each reading moves the clock by clockStep, so with now at 100 and a step of 5 two readings give
// 100 and 105.
long HEADLESS_PAGE::ClockMs() {
  long t = now;
  now += clockStep;
  return t;
}

bool HEADLESS_PAGE::FetchWorkerText(const char* address, TEXT<char16_t>& text, DCMT*& document) {
  // Reset even when the lookup fails, while text is then left as it was. A null address is looked
  // up as the empty one.
  document = nullptr;
  auto found = fixtures.find(address ? address : "");
  if (found == fixtures.end()) return false;
  std::u16string wide = HeadlessUtf16(found->second);
  text.Load(wide.data(), long(wide.size()));
  return true;
}
