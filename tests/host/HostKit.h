// The headless test page of the script host: a document parsed by the real
// parser, a recording page with a manual order queue and a clock the test
// advances, and a small test shell of script functions (log, byId, listen,
// unlisten, setTimeout, setInterval, clearTimer, requestAnimationFrame,
// queueTask, fire, spend, define, whenDefined, upgrade, observe, watch,
// disconnect, takeRecords, setAttr, setText, move, firstChild, closePage,
// closeParent) that call the host's services as the bindings would.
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

// Encodes each 16-bit unit by itself in one to three bytes. For example, 0xE9 becomes C3 A9 and
// 0x20AC becomes E2 82 AC.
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
      // The shift binds tighter than the mask, so this takes the middle six bits of the unit.
      out += char(0x80 | (c >> 6 & 63));
      out += char(0x80 | (c & 63));
    }
  }
  return out;
}
inline std::string Utf8Of(const TEXT<char16_t>& t) { return Utf8Of(t.data, t.count); }

// Widens char by char without decoding anything, so script sources and names passed through it
// should be plain ASCII.
inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The host calls the overrides, which answer from the public fields, so a test sets those fields
// beforehand or reads them afterwards. The shell functions go the other way, from the running
// script through Of to this page's host. The tree and the host are given this object's address, so
// a page has to stay where it was built.
class TEST_PAGE : public VOZU_PAGE {
public:
  // due is the clock at the time of adding plus delay. serial rises with each order and decides
  // between two that are due at the same moment.
  struct ORDER {
    unsigned id;
    long delay;
    long due;
    long serial;
  };
  // The order of these members matters: they are destroyed from the last to the first, so the host
  // goes before the parser, and the parser before the tree and the atoms it was configured with.
  HASH<TEXT<char16_t>> atoms;
  HTML_TREE tree;
  HTML_PRSR parser;
  VOZU host;
  // Null for a top page. A test that builds a frame sets this and frameElement, and the host reads
  // them through LayRequestingHost and LayFrameElement.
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
  std::vector<HTML_ELMT*> queued;  // elements given to the page's mutation processing
  HTML_ELMT* focus = nullptr;
  std::vector<std::pair<HTML_NODE*, VOZU_PLOT>> plots;

  TEST_PAGE() {
    atoms.Configure(10, 0);
    tree.Configure(reinterpret_cast<PAGE*>(this));
    parser.Configure(&tree, &atoms);
    parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, tree.root);
  }
  // Frees the host while the fields and overrides it may call back into still exist. A page
  // already closed by closePage or closeParent gets here too, so Free has to accept a second call.
  ~TEST_PAGE() override { host.Free(); }

  HTML_ROOT* LayRoot() override { return tree.root; }
  int IsCancelled() override { return cancelled; }
  VOZU* LayRequestingHost() override { return parent ? &parent->host : nullptr; }
  HTML_NODE* LayFrameElement() override { return frameElement; }
  const char* LayOrigin() override { return origin.c_str(); }
  const char* LayAddress() override { return address.c_str(); }
  // Stores the order twice. The copy in orders goes away when it runs or is cancelled, while the
  // one in given stays, so a test can check what the host asked for. With now at 1000000, a delay
  // of 10 is due at 1000010.
  void AddOrder(unsigned id, long delay) override {
    ORDER o = {id, delay, now + delay, serial++};
    orders.push_back(o);
    given.push_back(o);
  }
  // Drops every pending order at once. The history in given is left alone.
  void CancelOrders() override {
    orders.clear();
    cancels++;
  }
  int DispatchEvents(unsigned) override {
    dispatches++;
    return 0;
  }
  // Returns the time from before the step. With clockStep 5 the first two readings are 1000000 and
  // 1000005, so the host can see time pass within one call without any real waiting.
  long ClockMs() override {
    long t = now;
    now += clockStep;
    return t;
  }
  long StartMs() override { return start; }
  // Asks the same parser that reads the page's markup, so no second table of custom tags has to be
  // kept in step with it.
  unsigned GrantCustomTag(const char16_t* name, long length) override {
    TEXT<char16_t> text(name, length);
    return parser.GrantCustomTag(text);
  }
  // Uses the table the parser was configured with, so names from scripts and from markup are
  // looked up in one place.
  ATOM* Atomize(const char16_t* text, long length) override { return atoms.GrantItem(TEXT<char16_t>(text, length)); }
  // Only records the element, repeats included. Nothing is processed here.
  void QueueMutation(HTML_ELMT* element) override { queued.push_back(element); }
  HTML_ELMT* LayFocus() override { return focus; }
  void ClearFocus() override { focus = nullptr; }
  // A node that was never given to Place returns 0 and leaves plot untouched.
  int LayPlot(HTML_NODE* node, VOZU_PLOT& plot) override {
    for (auto& p : plots)
      if (p.first == node) {
        plot = p.second;
        return 1;
      }
    return 0;
  }
  // A box of the given size whose visible part is rows high.
  void Place(HTML_NODE* node, int width, int height, int visibleRows) {
    // Entries 0 and 1 stay zero; 2 is the width and 3 the height. Place(node, 100, 50, 20)
    // describes a box of 100 by 50 with its first 20 rows visible.
    VOZU_PLOT plot = {};
    plot.box[2] = width;
    plot.box[3] = height;
    plot.visible[2] = width;
    plot.visible[3] = visibleRows;
    // A node placed again has its entry overwritten. LayPlot stops at the first match, so a second
    // entry for the node would never be seen.
    for (auto& p : plots)
      if (p.first == node) {
        p.second = plot;
        return;
      }
    plots.push_back({node, plot});
  }

  // Parses the text, configures the host, installs the test shell.
  bool Load(const std::u16string& html) {
    // The text is parsed to its end before the host is configured, so StartReflection is given a
    // finished tree.
    parser.Analyze(html.data(), long(html.size()), 1);
    parser.Conclude();
    // The shell needs the host's machine and window, so it is installed only after both steps
    // succeed. After a false return no script should be run, which is why tests wrap Load in
    // ASSERT_TRUE.
    if (!host.Configure(this) || !host.StartReflection(tree.root)) return false;
    InstallShell();
    return true;
  }

  // Runs a script text; returns the completion as text, or "<failed>".
  std::string Run(const std::string& source, unsigned flags = 0) {
    // text serves both ways: it carries the source into Evaluate and holds the completion value
    // afterwards.
    TEXT<char16_t> text(Wide(source).c_str());
    if (!host.Evaluate(text, nullptr, flags)) return "<failed>";
    return Utf8Of(text);
  }

  // Runs every order due by now + ms, in due order, moving the clock.
  int Advance(long ms) {
    // With orders due 10 and 30 ms from now, Advance(20) runs the first with the clock moved to
    // its due time, leaves the second pending and returns 1.
    long end = now + ms;
    int ran = 0;
    for (;;) {
      // The search starts afresh in each round, because the order just run may have added new ones
      // or cancelled the rest. One added with a due time within the span still runs in this call.
      auto next = std::min_element(orders.begin(), orders.end(), [](const ORDER& a, const ORDER& b) {
        return a.due != b.due ? a.due < b.due : a.serial < b.serial;
      });
      if (next == orders.end() || next->due > end) break;
      // The order is copied and erased before it runs. ExecuteOrder can change the vector through
      // AddOrder or CancelOrders, and next would then no longer be valid.
      ORDER o = *next;
      orders.erase(next);
      // Moves the clock forward only. If a script has already spent time past the due time, the
      // order runs late and the clock stays where it is.
      if (o.due > now) now = o.due;
      host.ExecuteOrder(o.id, 0);
      ran++;
    }
    now = end;
    return ran;
  }

  // Walks the tree from the root and returns the first element whose id slot matches, or null when
  // there is none.
  HTML_ELMT* ById(const char* id) {
    for (HTML_NODE* n = tree.root; n; n = n->LayNextNodeWithin(tree.root)) {
      if (!n->IsElement()) continue;
      // The slot is null for an element without an id, so it has to be tested before its text is
      // read.
      ATOM* a = n->AsElement()->slots[HTML_KEY_ID];
      if (a && Utf8Of(a->LayItem()) == id) return n->AsElement();
    }
    return nullptr;
  }

  // Puts one space between log entries. The arguments inside an entry are joined by commas, so
  // log('a', 1) followed by log('b') reads "a,1 b".
  std::string Joined() const {
    std::string out;
    for (const std::string& s : log) out += (out.empty() ? "" : " ") + s;
    return out;
  }

  // The cast holds because Load configures the host with a TEST_PAGE as its page.
  static TEST_PAGE* Of(sxMachine* the) {
    VOZU* host = VOZU::Of(the);
    return host ? static_cast<TEST_PAGE*>(host->page) : nullptr;
  }

private:
  static std::string Text(sxMachine* the, sxSlot* cell) {
    // The conversion works on a copy, so whatever it does to the slot doesn't reach the script's
    // argument.
    sxSlot copy = *cell;
    sxUnit* units = fxToString(the, &copy);
    return units ? Utf8Of(units, fxstrlen(units)) : "";
  }
  // Gives null for primitives and for objects without the custom flag. The flag doesn't say what
  // kind of data is attached, so scripts should pass only reflected nodes where a node is
  // expected.
  static HTML_NODE* NodeOf(sxSlot* cell) {
    sxSlot* instance = cell->kind == SX_REFERENCE_KIND ? cell->value.reference : nullptr;
    return instance && (instance->flag & SX_CUSTOM_FLAG) ? static_cast<HTML_NODE*>(instance->value.instance.data)
                                                         : nullptr;
  }
  // Null for anything that isn't an object, so a script can pass null or leave out a listener or
  // an options object.
  static sxSlot* ObjectOf(sxSlot* cell) { return cell->kind == SX_REFERENCE_KIND ? cell->value.reference : nullptr; }
  // Hook of an event name: the registry's, else 56.
  static unsigned HookOf(const std::string& type) {
    // Builds the registry's spelling: "click" becomes ONCLICK. "custom-one" becomes ONCUSTOM-ONE,
    // for which FindHook has no entry and gives 0.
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
    // A missing argument and an unknown id both end up as null. The script's result is set only if
    // GrantReflection gives an object.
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
    // The type is passed as a hook and as a name. Names outside the registry all share
    // HTML_HOOK_OTHER, so only the text tells two of them apart.
    int done = Of(the)->host.AddEventHandler(node, HookOf(type), name.c_str(), flags, ObjectOf(fxArg(the, 2)),
                                             the->global);
    fxInteger(the, the->frame + SX_FRAME_RESULT, done);
  }
  static void Unlisten(sxMachine* the) {
    if (fxArgCount(the) < 3) return;
    HTML_NODE* node = NodeOf(fxArg(the, 0));
    std::string type = Text(the, fxArg(the, 1));
    // Reads the flags with the same default as Listen, so repeating the arguments of a listen call
    // names the same listener.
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
    // A hook from the registry already tells the type. Only an event with the shared hook needs
    // its name carried along.
    if (hook == HTML_HOOK_OTHER) track.name.Load(name.c_str(), long(name.size()));
    track.cancelable = fxArgCount(the) > 2 && fxToBoolean(the, fxArg(the, 2));
    // Passes VOZU_NOT_TRUSTED without VOZU_OUTER_ENTRY, since this dispatch starts inside a
    // running script and can be nested in another one.
    int result = Of(the)->host.ExecuteHook(hook, track, VOZU_NOT_TRUSTED);
    fxInteger(the, the->frame + SX_FRAME_RESULT, result);
  }
  // spend(ms): the script takes that long on the page's clock.
  static void Spend(sxMachine* the) {
    // Moves the clock without running any order. Those that become due meanwhile wait for the next
    // Advance.
    if (fxArgCount(the) > 0) Of(the)->now += fxToInteger(the, fxArg(the, 0));
  }
  static void Timer(sxMachine* the, int kind) {
    if (fxArgCount(the) < 1) return;
    int32_t delay = fxArgCount(the) > 1 ? fxToInteger(the, fxArg(the, 1)) : 0;
    // Whatever follows the callback and the delay is handed on to the callback: setTimeout(f, 10,
    // 'a', 'b') has four arguments, so count is 2. A call with one or two arguments gives 0.
    int32_t count = fxArgCount(the) > 2 ? fxArgCount(the) - 2 : 0;
    sxSlot arguments[8];
    for (int32_t i = 0; i < count && i < 8; i++) arguments[i] = *fxArg(the, 2 + i);
    // The count is cut to 8, the size of the local array, in line with the loop above that fills
    // it.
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
  // The function is queued with no arguments of its own and runs once the test calls
  // DispatchPendingTasks.
  static void QueueTask(sxMachine* the) {
    if (fxArgCount(the) > 0)
      fxInteger(the, the->frame + SX_FRAME_RESULT, Of(the)->host.AddPendingTask(ObjectOf(fxArg(the, 0)), nullptr,
                                                                                nullptr, 0));
  }

  static sxSlot* Options(sxMachine* the, int i) { return fxArgCount(the) > i ? ObjectOf(fxArg(the, i)) : nullptr; }
  // Doesn't check that the argument exists, so callers test fxArgCount first.
  static std::u16string Name(sxMachine* the, int i) { return Wide(Text(the, fxArg(the, i))); }
  // define(name, constructor), whenDefined(name), upgrade(node)
  static void Define(sxMachine* the) {
    if (fxArgCount(the) > 1) Of(the)->host.AddHandicraft(Name(the, 0).c_str(), ObjectOf(fxArg(the, 1)));
  }
  static void WhenDefined(sxMachine* the) {
    if (fxArgCount(the) < 1) return;
    // When the host gives no promise, the result is left unset.
    if (sxSlot* promise = Of(the)->host.NotifyHandicraft(Name(the, 0).c_str()))
      fxReference(the, the->frame + SX_FRAME_RESULT, promise);
  }
  static void Upgrade(sxMachine* the) {
    if (fxArgCount(the) > 0) Of(the)->host.BuildHandicrafts(NodeOf(fxArg(the, 0)));
  }
  // observe(type, callback, node, options): a new observer watching the node.
  static void Observe(sxMachine* the) {
    if (fxArgCount(the) < 3) return;
    VOZU& host = Of(the)->host;
    sxSlot* options = Options(the, 3);
    // The same options object is used twice: here to make the observer, and below to start
    // watching the first node.
    sxSlot* observer = host.MakeObserver(unsigned(fxToInteger(the, fxArg(the, 0))), ObjectOf(fxArg(the, 1)),
                                         options, the->global);
    if (!observer) return;
    // The observer becomes the script's result before observing starts, so the script gets it
    // whatever StartObserving does.
    fxReference(the, the->frame + SX_FRAME_RESULT, observer);
    host.StartObserving(WatchOf(observer), NodeOf(fxArg(the, 2)), options);
  }
  // The WTCH hangs in the slot directly after the instance. Null is accepted, but any other object
  // must be an observer, because the kind of that slot isn't checked.
  static WTCH* WatchOf(sxSlot* observer) {
    return observer && observer->next ? static_cast<WTCH*>(observer->next->value.custom.data) : nullptr;
  }
  // watch(observer, node, options): observe one more node.
  static void Watch(sxMachine* the) {
    if (fxArgCount(the) > 1)
      Of(the)->host.StartObserving(WatchOf(ObjectOf(fxArg(the, 0))), NodeOf(fxArg(the, 1)), Options(the, 2));
  }
  static void Disconnect(sxMachine* the) {
    if (fxArgCount(the) > 0)
      Of(the)->host.StopObserving(ObjectOf(fxArg(the, 0)), fxArgCount(the) > 1 ? NodeOf(fxArg(the, 1)) : nullptr);
  }
  static void TakeRecords(sxMachine* the) {
    if (fxArgCount(the) < 1) return;
    if (sxSlot* items = Of(the)->host.BuildObservations(WatchOf(ObjectOf(fxArg(the, 0)))))
      fxReference(the, the->frame + SX_FRAME_RESULT, items);
  }
  // setAttr(node, name, value or null): through the registry's slot when the
  // tag has one, else as an attribute outside the slots.
  static void SetAttr(sxMachine* the) {
    if (fxArgCount(the) < 3) return;
    HTML_NODE* node = NodeOf(fxArg(the, 0));
    if (!node) return;
    std::u16string name = Name(the, 1);
    // Checked before the value is converted, since null would otherwise become text. Removal then
    // reaches the host as a null pointer, which keeps it apart from setting an empty string.
    bool remove = fxArg(the, 2)->kind == SX_NULL_KIND;
    std::u16string value = remove ? u"" : Name(the, 2);
    // The lookup depends on the tag as well as the name. A result of 0 means the tag has no slot
    // for it, and the host is then given -1 along with the name.
    int key = int(HTML_RGST::FindKey(node->tag, name.c_str()));
    TEST_PAGE* page = Of(the);
    page->host.RegisterMutation(node, &page->tree, VOZU_WATCH_ATTRIBUTES, key ? key : -1, name.c_str(),
                                remove ? nullptr : value.c_str(), nullptr, nullptr, 0);
  }
  static void SetText(sxMachine* the) {
    if (fxArgCount(the) < 2) return;
    TEST_PAGE* page = Of(the);
    std::u16string text = Name(the, 1);
    // The new text goes in only through this call; nothing here writes to the node directly.
    page->host.RegisterMutation(NodeOf(fxArg(the, 0)), &page->tree, VOZU_WATCH_CHARACTER_DATA, 0, nullptr,
                                text.c_str(), nullptr, nullptr, 0);
  }
  // closePage(): the page frees its host while the script runs.
  static void ClosePage(sxMachine* the) { Of(the)->host.Free(); }
  // Lets a frame's script free the host of the page around it. On a top page it does nothing.
  static void CloseParent(sxMachine* the) {
    if (Of(the)->parent) Of(the)->parent->host.Free();
  }
  static void FirstChild(sxMachine* the) {
    HTML_NODE* node = fxArgCount(the) > 0 ? NodeOf(fxArg(the, 0)) : nullptr;
    if (sxSlot* object = node ? Of(the)->host.GrantReflection(node->branch) : nullptr)
      fxReference(the, the->frame + SX_FRAME_RESULT, object);
  }
  // move(node, parent): removes the node and appends it to the parent.
  static void Move(sxMachine* the) {
    if (fxArgCount(the) < 2) return;
    TEST_PAGE* page = Of(the);
    HTML_NODE* node = NodeOf(fxArg(the, 0));
    HTML_NODE* parent = NodeOf(fxArg(the, 1));
    // A node without a parent can't be moved, so the call is ignored and no mutation is
    // registered.
    if (!node || !parent || !node->stem) return;
    // The old parent and the next sibling have to be read before Detach takes the node out,
    // because the removal is reported with both.
    HTML_NODE* from = node->stem;
    HTML_NODE* next = node->peer;
    page->tree.Detach(node);
    // Each half is reported right after its change to the tree, the removal to the old parent and
    // the addition to the new one, so the host sees the tree as it stands at that step.
    page->host.RegisterMutation(from, &page->tree, VOZU_WATCH_CHILD_LIST, 0, nullptr, nullptr, node, next,
                                VOZU_CHILD_REMOVED);
    page->tree.ChainBranch(node, parent, -1);
    // The node was appended, so there is no following sibling to report.
    page->host.RegisterMutation(parent, &page->tree, VOZU_WATCH_CHILD_LIST, 0, nullptr, nullptr, node, nullptr,
                                VOZU_CHILD_ADDED);
  }

  void InstallShell() {
    sxMachine* the = host.machine;
    // The functions are defined on the machine's current global object, so this host's window and
    // the host itself are put in place first. Both old values are restored at the end, leaving the
    // machine as it was found.
    sxSlot* saved = the->global;
    void* savedHost = the->owner;
    the->global = host.window;
    the->owner = &host;
    // length is what the script sees as the function's length. It isn't enforced, so the callbacks
    // check fxArgCount themselves.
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
        {u"define", Define, 2},
        {u"whenDefined", WhenDefined, 1},
        {u"upgrade", Upgrade, 1},
        {u"observe", Observe, 4},
        {u"watch", Watch, 3},
        {u"disconnect", Disconnect, 2},
        {u"takeRecords", TakeRecords, 1},
        {u"setAttr", SetAttr, 3},
        {u"setText", SetText, 2},
        {u"move", Move, 2},
        {u"firstChild", FirstChild, 1},
        {u"closePage", ClosePage, 0},
        {u"closeParent", CloseParent, 0},
    };
    for (auto& row : rows) {
      fxNewHostFunctionGlobal(the, row.callback, row.length, fxID(the, row.name), SX_DONT_ENUM_FLAG);
      // Takes the new function off the machine's stack again, so the loop doesn't leave one slot
      // behind for each row.
      fxPop(the);
    }
    the->global = saved;
    the->owner = savedHost;
  }
};
