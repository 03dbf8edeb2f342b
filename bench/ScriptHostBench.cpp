// The script host against node (--jitless) with jsdom running the same
// scripts in the same run: 10^5 events dispatched through a 20-level tree
// with a capture and a bubble listener at every level, and 10^5 zero-delay
// timers run through the order queue (100 rounds of 1,000, each round armed
// by the last timer of the one before). Our side runs on a headless page
// whose orders come due at once; the peer is a program of its own, so both
// count real time, and the peer's start-up (node, jsdom, the tree) is timed
// apart and taken off.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "JsdomPeer.h"
#include "PeerRatio.h"
#include "core/Hash.h"
#include "host/ScriptHost.h"
#include "html/HtmlElement.h"
#include "html/HtmlParser.h"
#include "html/HtmlRegistry.h"
#include "html/HtmlTree.h"

namespace {

// A page with a tree, the order queue run at once, and a clock that stands.
class BENCH_PAGE : public VOZU_PAGE {
public:
  // The parser and Atomize draw on this one table, so a name in the markup and the same name asked
  // for by the host give the same atom.
  HASH<TEXT<char16_t>> atoms;
  HTML_TREE tree;
  HTML_PRSR parser;
  VOZU host;
  // Ids of the orders waiting to run, in the order they were added.
  std::vector<unsigned> orders;
  long dispatched = 0;

  BENCH_PAGE() {
    atoms.Configure(10, 0);
    tree.Configure(reinterpret_cast<PAGE*>(this));
    parser.Configure(&tree, &atoms);
    // Level 0 of the parser's stack is the tree's root, so the tree has to be configured before
    // this.
    parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, tree.root);
  }
  // The destructor's body runs before the members are destroyed, so the host is freed while the
  // tree and the atoms still exist.
  ~BENCH_PAGE() override { host.Free(); }
  HTML_ROOT* LayRoot() override { return tree.root; }
  int IsCancelled() override { return 0; }
  VOZU* LayRequestingHost() override { return nullptr; }
  HTML_NODE* LayFrameElement() override { return nullptr; }
  const char* LayOrigin() override { return "http://bench.test"; }
  const char* LayAddress() override { return "http://bench.test/"; }
  // The delay is dropped: an order is due as soon as RunOrders gets to it.
  void AddOrder(unsigned id, long) override { orders.push_back(id); }
  void CancelOrders() override { orders.clear(); }
  int DispatchEvents(unsigned) override { return 0; }
  unsigned GrantCustomTag(const char16_t*, long) override { return 0; }
  ATOM* Atomize(const char16_t* text, long length) override { return atoms.GrantItem(TEXT<char16_t>(text, length)); }
  void QueueMutation(HTML_ELMT*) override {}
  HTML_ELMT* LayFocus() override { return nullptr; }
  void ClearFocus() override {}
  int LayPlot(HTML_NODE*, VOZU_PLOT&) override { return 0; }
  // With the time fixed at 1000 and the start at 0, what the host reads as the time does not
  // depend on how fast the run goes.
  long ClockMs() override { return 1000; }
  long StartMs() override { return 0; }

  // Parses the whole markup first, then starts the host on the finished tree, and last gives
  // scripts the four functions they use here: listen, fire, setTimeout and deepest. A false result
  // means the host did not start, and the functions are then not installed.
  bool Load(const std::u16string& html) {
    parser.Analyze(html.data(), long(html.size()), 1);
    parser.Conclude();
    if (!host.Configure(this) || !host.StartReflection(tree.root)) return false;
    sxMachine* the = host.machine;
    // The global is set before the functions are registered, and Listen later passes the same
    // global on with its listener.
    the->global = host.window;
    the->owner = &host;
    fxNewHostFunctionGlobal(the, Listen, 3, fxID(the, u"listen"), SX_DONT_ENUM_FLAG);
    // Each registration is followed by a pop, so the function's slot does not stay on the
    // machine's stack.
    fxPop(the);
    fxNewHostFunctionGlobal(the, Fire, 1, fxID(the, u"fire"), SX_DONT_ENUM_FLAG);
    fxPop(the);
    fxNewHostFunctionGlobal(the, SetTimeout, 2, fxID(the, u"setTimeout"), SX_DONT_ENUM_FLAG);
    fxPop(the);
    fxNewHostFunctionGlobal(the, Deepest, 0, fxID(the, u"deepest"), SX_DONT_ENUM_FLAG);
    fxPop(the);
    return true;
  }
  bool Run(const char16_t* source) {
    // Evaluate writes its result into the text it is given, so the source goes in as a local copy
    // and the result is dropped with it.
    TEXT<char16_t> text(source);
    return host.Evaluate(text, nullptr, 0) != 0;
  }
  void RunOrders() {
    while (!orders.empty()) {
      std::vector<unsigned> due;
      // A running timer may set new ones, which land in orders through AddOrder. Swapping the
      // batch out first keeps the loop below off a vector that is growing. In BM_HostTimers each
      // pass takes 1,000 ids, and the last of them queues the next 1,000.
      due.swap(orders);
      for (unsigned id : due) host.ExecuteOrder(id, 0);
    }
  }

private:
  static BENCH_PAGE* Of(sxMachine* the) { return static_cast<BENCH_PAGE*>(VOZU::Of(the)->page); }
  // Gives the node behind a script object, or null for a value that is not an object. The stored
  // pointer is cast as it stands, so scripts must pass only objects that reflect a node.
  static HTML_NODE* NodeOf(sxSlot* cell) {
    sxSlot* instance = cell->kind == SX_REFERENCE_KIND ? cell->value.reference : nullptr;
    return instance ? static_cast<HTML_NODE*>(instance->value.instance.data) : nullptr;
  }
  // listen(node, listener, capture)
  static void Listen(sxMachine* the) {
    if (fxArgCount(the) < 3) return;
    unsigned flags = fxToBoolean(the, fxArg(the, 2)) ? VOZU_LISTENER_CAPTURE : VOZU_LISTENER_BUBBLE;
    // A listener that is not an object becomes null.
    sxSlot* listener = fxArg(the, 1)->kind == SX_REFERENCE_KIND ? fxArg(the, 1)->value.reference : nullptr;
    Of(the)->host.AddEventHandler(NodeOf(fxArg(the, 0)), HTML_RGST::FindHook(u"ONCLICK"), nullptr, flags, listener,
                                  the->global);
  }
  // fire(node): a script's click that bubbles.
  static void Fire(sxMachine* the) {
    if (fxArgCount(the) < 1) return;
    EVNT_TRCK track;
    track.target = NodeOf(fxArg(the, 0));
    Of(the)->host.ExecuteHook(HTML_RGST::FindHook(u"ONCLICK"), track, VOZU_NOT_TRUSTED);
  }
  static void SetTimeout(sxMachine* the) {
    // Only an object is accepted as the callback; a call with a string of code returns without
    // setting a timer.
    if (fxArgCount(the) < 1 || fxArg(the, 0)->kind != SX_REFERENCE_KIND) return;
    // The script's second argument is not read: the delay is always 0, which is also what the
    // benchmark's script passes.
    uint32_t id = Of(the)->host.SetTimer(fxArg(the, 0)->value.reference, 0, nullptr, 0, VOZU_TIMER_TIMEOUT, nullptr);
    // The frame's result slot is what the script receives as the return value.
    fxInteger(the, the->frame + SX_FRAME_RESULT, int32_t(id));
  }
  // The deepest element of the tree: the chain of the 20 nested divs.
  static void Deepest(sxMachine* the) {
    HTML_NODE* node = Of(the)->tree.root;
    // The strict comparison keeps the first node met at the greatest depth. With NestedDivs that
    // is the innermost div, the only one at its level.
    for (HTML_NODE* n = node; n; n = n->LayNextNode())
      if (n->IsElement() && n->depth > node->depth) node = n;
    if (sxSlot* object = Of(the)->host.GrantReflection(node)) fxReference(the, the->frame + SX_FRAME_RESULT, object);
  }
};

std::u16string NestedDivs() {
  std::u16string html;
  for (int i = 0; i < 20; i++) html += u"<div>";
  for (int i = 0; i < 20; i++) html += u"</div>";
  return html;
}

// The tree and the listeners are set up once, before the timed loop, so an iteration measures only
// the script that fires the events. The handlers are attached from C++ and not through listen.
void BM_HostDispatch(benchmark::State& state) {
  BENCH_PAGE page;
  if (!page.Load(NestedDivs())) {
    state.SkipWithError("the page did not load");
    return;
  }
  // The 20 divs, each with a capture and a bubble listener.
  page.Run(u"var count = 0");
  TEXT<char16_t> compile(u"(function () { count++ })");
  for (HTML_NODE* n = page.tree.root; n; n = n->LayNextNode()) {
    // Listeners go on the 20 divs alone; one on any other element along the path would add to the
    // count checked at the end.
    if (!n->IsElement() || n->tag != HTML_TAG_DIV) continue;
    for (unsigned flags : {unsigned(VOZU_LISTENER_CAPTURE), unsigned(VOZU_LISTENER_BUBBLE)}) {
      // Every listener is compiled into a function object of its own, as the peer's loop also
      // creates a new function each time. All of them raise the same global count.
      sxSlot* f = fxCompileFunction(page.host.machine, compile.data, int32_t(compile.count));
      page.host.AddEventHandler(n, HTML_RGST::FindHook(u"ONCLICK"), nullptr, flags, f, page.host.window);
    }
  }
  for (auto _ : state) {
    if (!page.Run(u"var target = deepest(); for (var i = 0; i < 100000; i++) fire(target)"))
      state.SkipWithError("the script failed");
  }
  TEXT<char16_t> count(u"count");
  // The text goes in as the expression and comes back as its value.
  page.host.Evaluate(count, nullptr, 0);
  // One event runs 20 capture and 20 bubble listeners, so 100,000 events make 4,000,000 calls. The
  // count is not reset between iterations: after three it must be 12,000,000.
  if (count != TEXT<char16_t>((std::to_string(4000000 * state.iterations())).c_str()))
    state.SkipWithError("not every listener ran");
}
BENCHMARK(BM_HostDispatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_HostTimers(benchmark::State& state) {
  BENCH_PAGE page;
  if (!page.Load(u"<p>timers</p>")) {
    state.SkipWithError("the page did not load");
    return;
  }
  for (auto _ : state) {
    // This arms only the first 1,000 timers. Every 1,000th tick arms the next round while rounds
    // is below 100, so the first arm and 99 more make 100 rounds. Both counters start again at 0
    // in each iteration.
    page.Run(
        u"var fired = 0, rounds = 0;"
        u"function tick() { if (++fired % 1000 === 0 && ++rounds < 100) arm() }"
        u"function arm() { for (var i = 0; i < 1000; i++) setTimeout(tick, 0) }"
        u"arm()");
    // The remaining 99 rounds are armed from in here, so this returns only when no timer is left.
    page.RunOrders();
  }
  TEXT<char16_t> fired(u"fired");
  // Since fired is reset by each iteration, this checks the last one: 100 rounds of 1,000.
  page.host.Evaluate(fired, nullptr, 0);
  if (fired != TEXT<char16_t>(u"100000")) state.SkipWithError("not every timer ran");
}
BENCHMARK(BM_HostTimers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- the peer ------------------------------------------------------------------

const char* kPeerSetup =
    "const { JSDOM } = require('jsdom');"
    "const dom = new JSDOM('<!DOCTYPE html>' + '<div>'.repeat(20) + '</div>'.repeat(20));"
    "const window = dom.window, document = window.document;"
    "let target = document.body; while (target.firstElementChild) target = target.firstElementChild;"
    "let count = 0;";

// Starts at the innermost div, which kPeerSetup left in target, and climbs through the parents.
// The test for DIV leaves body and html without listeners, so the peer too runs 40 per event.
const char* kPeerDispatch =
    "for (let n = target; n; n = n.parentElement) if (n.tagName === 'DIV') {"
    "  n.addEventListener('click', function () { count++ }, true);"
    "  n.addEventListener('click', function () { count++ }, false); }"
    "for (let i = 0; i < 100000; i++) target.dispatchEvent(new window.Event('click', { bubbles: true }));";

// Follows the same rounds as our script, but the last one closes the window instead of arming, so
// that no timer keeps the program alive.
const char* kPeerTimers =
    "let fired = 0, rounds = 0;"
    "function tick() { if (++fired % 1000 === 0) { if (++rounds < 100) arm(); else window.close() } }"
    "function arm() { for (let i = 0; i < 1000; i++) window.setTimeout(tick, 0) }"
    "arm();";

bool RunPeer(const std::string& script) { return RunJsdomPeer(script, "/tmp/velunor-host-peer.js"); }

void BM_PeerDispatch(benchmark::State& state) {
  for (auto _ : state)
    if (!RunPeer(std::string(kPeerSetup) + kPeerDispatch)) state.SkipWithError("node with jsdom did not run");
}
BENCHMARK(BM_PeerDispatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_PeerTimers(benchmark::State& state) {
  for (auto _ : state)
    if (!RunPeer(std::string(kPeerSetup) + kPeerTimers)) state.SkipWithError("node with jsdom did not run");
}
BENCHMARK(BM_PeerTimers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Runs the setup that both peer programs begin with and then closes the window, so its time holds
// what they spend before their own work.
void BM_PeerStartup(benchmark::State& state) {
  for (auto _ : state)
    if (!RunPeer(std::string(kPeerSetup) + "window.close();")) state.SkipWithError("node with jsdom did not run");
}
BENCHMARK(BM_PeerStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // Both rows take off the same start-up run, as both peer scripts share kPeerSetup; nothing is
  // taken off our side, whose pages are loaded outside the timed loops.
  return PeerRatio::Main(argc, argv,
                         {{"BM_HostDispatch/real_time", "BM_PeerDispatch/real_time", true, "BM_PeerStartup/real_time"},
                          {"BM_HostTimers/real_time", "BM_PeerTimers/real_time", true, "BM_PeerStartup/real_time"}});
}
