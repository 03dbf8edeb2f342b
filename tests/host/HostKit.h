// The headless test page of the script host: a document parsed by the real
// parser, a recording page with a manual order queue and a clock the test
// advances, and a small test shell of script functions (log, byId, listen,
// unlisten, setTimeout, setInterval, clearTimer, requestAnimationFrame,
// queueTask, fire, spend) that call the host's services as the bindings would.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Hash.h"
#include "host/ScriptConsole.h"
#include "host/ScriptHost.h"
#include "html/HtmlElement.h"
#include "html/HtmlParser.h"
#include "html/HtmlRegistry.h"
#include "html/HtmlTree.h"

inline std::string Utf8Of(const char16_t* s, long n) {
  std::string out;
  for (long i = 0; i < n; ++i) {
    unsigned c = s[i];
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 63));
    } else {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | (c >> 6 & 63));
      out += char(0x80 | (c & 63));
    }
  }
  return out;
}
inline std::string Utf8Of(const TEXT<char16_t>& t) { return Utf8Of(t.data, t.count); }

inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class TEST_PAGE : public VOZU_PAGE {
public:
  struct ORDER {
    unsigned id;
    long delay;
    long due;
    long serial;
  };
  HASH<TEXT<char16_t>> atoms;
  HTML_TREE tree;
  HTML_PRSR parser;
  VOZU host;
  TEST_PAGE* parent = nullptr;
  HTML_NODE* frameElement = nullptr;
  std::string origin = "http://a.test";
  std::string address = "http://a.test/page.html";
  long now = 1000000;
  long start = 0;
  long clockStep = 0;  // added at every reading of the clock
  int cancelled = 0;
  int dispatches = 0;
  int cancels = 0;
  long serial = 0;
  std::vector<ORDER> orders;   // pending
  std::vector<ORDER> given;    // every AddOrder, in order
  std::vector<std::string> log;

  TEST_PAGE() {
    atoms.Configure(10, 0);
    tree.Configure(reinterpret_cast<PAGE*>(this));
    parser.Configure(&tree, &atoms);
    parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, tree.root);
  }
  ~TEST_PAGE() override { host.Free(); }

  HTML_ROOT* LayRoot() override { return tree.root; }
  int IsCancelled() override { return cancelled; }
  VOZU* LayRequestingHost() override { return parent ? &parent->host : nullptr; }
  HTML_NODE* LayFrameElement() override { return frameElement; }
  const char* LayOrigin() override { return origin.c_str(); }
  const char* LayAddress() override { return address.c_str(); }
  void AddOrder(unsigned id, long delay) override {
    ORDER o = {id, delay, now + delay, serial++};
    orders.push_back(o);
    given.push_back(o);
  }
  void CancelOrders() override {
    orders.clear();
    cancels++;
  }
  int DispatchEvents(unsigned) override {
    dispatches++;
    return 0;
  }
  long ClockMs() override {
    long t = now;
    now += clockStep;
    return t;
  }
  long StartMs() override { return start; }

  // Parses the text, configures the host, installs the test shell.
  bool Load(const std::u16string& html) {
    parser.Analyze(html.data(), long(html.size()), 1);
    parser.Conclude();
    if (!host.Configure(this) || !host.StartReflection(tree.root)) return false;
    InstallShell();
    return true;
  }

  // Runs a script text; returns the completion as text, or "<failed>".
  std::string Run(const std::string& source, unsigned flags = 0) {
    TEXT<char16_t> text(Wide(source).c_str());
    if (!host.Evaluate(text, nullptr, flags)) return "<failed>";
    return Utf8Of(text);
  }

  // Runs every order due by now + ms, in due order, moving the clock.
  int Advance(long ms) {
    long end = now + ms;
    int ran = 0;
    for (;;) {
      auto next = std::min_element(orders.begin(), orders.end(), [](const ORDER& a, const ORDER& b) {
        return a.due != b.due ? a.due < b.due : a.serial < b.serial;
      });
      if (next == orders.end() || next->due > end) break;
      ORDER o = *next;
      orders.erase(next);
      if (o.due > now) now = o.due;
      host.ExecuteOrder(o.id, 0);
      ran++;
    }
    now = end;
    return ran;
  }

  HTML_ELMT* ById(const char* id) {
    for (HTML_NODE* n = tree.root; n; n = n->LayNextNodeWithin(tree.root)) {
      if (!n->IsElement()) continue;
      ATOM* a = n->AsElement()->slots[HTML_KEY_ID];
      if (a && Utf8Of(a->LayItem()) == id) return n->AsElement();
    }
    return nullptr;
  }

  std::string Joined() const {
    std::string out;
    for (const std::string& s : log) out += (out.empty() ? "" : " ") + s;
    return out;
  }

  static TEST_PAGE* Of(sxMachine* the) {
    VOZU* host = VOZU::Of(the);
    return host ? static_cast<TEST_PAGE*>(host->page) : nullptr;
  }

private:
  static std::string Text(sxMachine* the, sxSlot* cell) {
    sxSlot copy = *cell;
    sxUnit* units = fxToString(the, &copy);
    return units ? Utf8Of(units, fxstrlen(units)) : "";
  }
  static HTML_NODE* NodeOf(sxSlot* cell) {
    sxSlot* instance = cell->kind == SX_REFERENCE_KIND ? cell->value.reference : nullptr;
    return instance && (instance->flag & SX_CUSTOM_FLAG) ? static_cast<HTML_NODE*>(instance->value.instance.data)
                                                         : nullptr;
  }
  static sxSlot* ObjectOf(sxSlot* cell) { return cell->kind == SX_REFERENCE_KIND ? cell->value.reference : nullptr; }
  // Hook of an event name: the registry's, else 56.
  static unsigned HookOf(const std::string& type) {
    std::u16string name = u"ON" + Wide(type);
    for (char16_t& c : name)
      if (c >= 'a' && c <= 'z') c = char16_t(c - 32);
    unsigned hook = HTML_RGST::FindHook(name.c_str());
    return hook ? hook : HTML_HOOK_OTHER;
  }

  static void Log(sxMachine* the) {
    std::string line;
    for (int i = 0; i < fxArgCount(the); i++) line += (i ? "," : "") + Text(the, fxArg(the, i));
    Of(the)->log.push_back(line);
  }
  static void ById(sxMachine* the) {
    TEST_PAGE* page = Of(the);
    HTML_ELMT* e = fxArgCount(the) > 0 ? page->ById(Text(the, fxArg(the, 0)).c_str()) : nullptr;
    sxSlot* object = page->host.GrantReflection(e);
    if (object) fxReference(the, the->frame + SX_FRAME_RESULT, object);
  }
  // listen(node, type, listener, flags): flags default to 8 (bubble).
  static void Listen(sxMachine* the) {
    if (fxArgCount(the) < 3) return;
    HTML_NODE* node = NodeOf(fxArg(the, 0));
    std::string type = Text(the, fxArg(the, 1));
    unsigned flags = fxArgCount(the) > 3 ? unsigned(fxToInteger(the, fxArg(the, 3))) : VOZU_LISTENER_BUBBLE;
    std::u16string name = Wide(type);
    int done = Of(the)->host.AddEventHandler(node, HookOf(type), name.c_str(), flags, ObjectOf(fxArg(the, 2)),
                                             the->global);
    fxInteger(the, the->frame + SX_FRAME_RESULT, done);
  }
  static void Unlisten(sxMachine* the) {
    if (fxArgCount(the) < 3) return;
    HTML_NODE* node = NodeOf(fxArg(the, 0));
    std::string type = Text(the, fxArg(the, 1));
    unsigned flags = fxArgCount(the) > 3 ? unsigned(fxToInteger(the, fxArg(the, 3))) : VOZU_LISTENER_BUBBLE;
    std::u16string name = Wide(type);
    int done = Of(the)->host.DropEventHandler(node, HookOf(type), name.c_str(), flags, ObjectOf(fxArg(the, 2)));
    fxInteger(the, the->frame + SX_FRAME_RESULT, done);
  }
  // fire(node, type[, cancelable]): a script-made event, as dispatchEvent does.
  static void Fire(sxMachine* the) {
    if (fxArgCount(the) < 2) return;
    EVNT_TRCK track;
    track.target = NodeOf(fxArg(the, 0));
    std::string type = Text(the, fxArg(the, 1));
    std::u16string name = Wide(type);
    unsigned hook = HookOf(type);
    if (hook == HTML_HOOK_OTHER) track.name.Load(name.c_str(), long(name.size()));
    track.cancelable = fxArgCount(the) > 2 && fxToBoolean(the, fxArg(the, 2));
    int result = Of(the)->host.ExecuteHook(hook, track, VOZU_NOT_TRUSTED);
    fxInteger(the, the->frame + SX_FRAME_RESULT, result);
  }
  // spend(ms): the script takes that long on the page's clock.
  static void Spend(sxMachine* the) {
    if (fxArgCount(the) > 0) Of(the)->now += fxToInteger(the, fxArg(the, 0));
  }
  static void Timer(sxMachine* the, int kind) {
    if (fxArgCount(the) < 1) return;
    int32_t delay = fxArgCount(the) > 1 ? fxToInteger(the, fxArg(the, 1)) : 0;
    int32_t count = fxArgCount(the) > 2 ? fxArgCount(the) - 2 : 0;
    sxSlot arguments[8];
    for (int32_t i = 0; i < count && i < 8; i++) arguments[i] = *fxArg(the, 2 + i);
    uint32_t id = Of(the)->host.SetTimer(ObjectOf(fxArg(the, 0)), count > 8 ? 8 : count, arguments, delay, kind,
                                         the->global);
    fxInteger(the, the->frame + SX_FRAME_RESULT, int32_t(id));
  }
  static void SetTimeout(sxMachine* the) { Timer(the, VOZU_TIMER_TIMEOUT); }
  static void SetInterval(sxMachine* the) { Timer(the, VOZU_TIMER_INTERVAL); }
  static void AnimationFrame(sxMachine* the) { Timer(the, VOZU_TIMER_FRAME); }
  static void ClearTimer(sxMachine* the) {
    if (fxArgCount(the) > 0) Of(the)->host.CancelTimer(uint32_t(fxToInteger(the, fxArg(the, 0))));
  }
  static void QueueTask(sxMachine* the) {
    if (fxArgCount(the) > 0)
      fxInteger(the, the->frame + SX_FRAME_RESULT, Of(the)->host.AddPendingTask(ObjectOf(fxArg(the, 0)), nullptr,
                                                                                nullptr, 0));
  }

  void InstallShell() {
    sxMachine* the = host.machine;
    sxSlot* saved = the->global;
    void* savedHost = the->owner;
    the->global = host.window;
    the->owner = &host;
    struct {
      const char16_t* name;
      sxCallback callback;
      int length;
    } rows[] = {
        {u"log", Log, 1},
        {u"byId", ById, 1},
        {u"listen", Listen, 4},
        {u"unlisten", Unlisten, 4},
        {u"fire", Fire, 3},
        {u"setTimeout", SetTimeout, 2},
        {u"setInterval", SetInterval, 2},
        {u"requestAnimationFrame", AnimationFrame, 1},
        {u"clearTimer", ClearTimer, 1},
        {u"queueTask", QueueTask, 1},
        {u"spend", Spend, 1},
    };
    for (auto& row : rows) {
      fxNewHostFunctionGlobal(the, row.callback, row.length, fxID(the, row.name), SX_DONT_ENUM_FLAG);
      fxPop(the);
    }
    the->global = saved;
    the->owner = savedHost;
  }
};
