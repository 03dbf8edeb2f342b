// Inline style and tree walking against node (--jitless) with jsdom on the
// same generated documents in the same run: 100,000 writes and reads of
// `style.width` over 1,000 elements, and a TreeWalker walk over 10,000
// nodes asking a filter's acceptNode about each. The peer's start-up (node,
// jsdom, the document) is timed apart and taken off. jsdom as packaged here
// converts a walker's filter with the window in place of the filter (its
// generated bindings and their helper disagree), so it calls the window's
// acceptNode: the peer puts the same function there as well.
#include <benchmark/benchmark.h>

#include <string>

#include "JsdomPeer.h"
#include "PeerRatio.h"
#include "bindings/HeadlessPage.h"

namespace {

// 1,000 empty divs under one root.
std::string StyleDocument() {
  std::string html = "<div id=root>";
  for (int i = 0; i < 1000; i++) html += "<div></div>";
  return html + "</div>";
}

// 5,000 paragraphs each holding a text: 10,000 nodes below the root.
std::string WalkDocument() {
  std::string html = "<div id=root>";
  for (int i = 0; i < 5000; i++) html += "<p>t</p>";
  return html + "</div>";
}

const char* kStyle =
    "var list = [], bad = 0;"
    "for (var n = document.getElementById('root').firstChild; n; n = n.nextSibling) list.push(n);"
    "for (var k = 0; k < 100; k++) for (var i = 0; i < list.length; i++) {"
    "  var v = (k + i) + 'px'; list[i].style.width = v; if (list[i].style.width != v) bad++ }"
    "console.log(list.length, bad)";
const char* kWalkBody =
    "var n, seen = 0; while ((n = w.nextNode())) seen++; console.log(seen, calls)";
const char* kOurWalk =
    "var calls = 0, w = document.createTreeWalker(document.getElementById('root'), 5,"
    " {acceptNode: function(n) { calls++; return 1 }});";
const char* kPeerWalk =
    "var calls = 0; window.acceptNode = function(n) { calls++; return 1 };"
    "var w = document.createTreeWalker(document.getElementById('root'), 5, {acceptNode: window.acceptNode});";

void RunOurs(benchmark::State& state, const std::string& html, const std::string& script, const std::string& expected) {
  for (auto _ : state) {
    state.PauseTiming();
    auto* page = new HEADLESS_PAGE;
    bool loaded = page->Load(html);
    state.ResumeTiming();
    std::string out = loaded ? page->Run(script) : "";
    state.PauseTiming();
    delete page;
    state.ResumeTiming();
    if (out != expected) state.SkipWithError(("unexpected output: " + out).c_str());
  }
}

void BM_OursStyle(benchmark::State& state) { RunOurs(state, StyleDocument(), kStyle, "1000 0"); }
void BM_OursWalk(benchmark::State& state) {
  RunOurs(state, WalkDocument(), std::string(kOurWalk) + kWalkBody, "10000 10000");
}
BENCHMARK(BM_OursStyle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OursWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

std::string PeerSetup(const std::string& html) {
  return "const { JSDOM } = require('jsdom');"
         "const dom = new JSDOM('<!DOCTYPE html>" + html + "');"
         "const window = dom.window, document = window.document;"
         "const console = { log: function () {} };";
}

void RunPeer(benchmark::State& state, const std::string& html, const std::string& script) {
  for (auto _ : state)
    if (!RunJsdomPeer(PeerSetup(html) + script, "/tmp/velunor-style-peer.js"))
      state.SkipWithError("node with jsdom did not run");
}

void BM_PeerStyle(benchmark::State& state) { RunPeer(state, StyleDocument(), kStyle); }
void BM_PeerWalk(benchmark::State& state) { RunPeer(state, WalkDocument(), std::string(kPeerWalk) + kWalkBody); }
void BM_PeerStyleStartup(benchmark::State& state) { RunPeer(state, StyleDocument(), ""); }
void BM_PeerWalkStartup(benchmark::State& state) { RunPeer(state, WalkDocument(), ""); }
BENCHMARK(BM_PeerStyle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PeerWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PeerStyleStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PeerWalkStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return PeerRatio::Main(argc, argv,
                         {{"BM_OursStyle/real_time", "BM_PeerStyle/real_time", true, "BM_PeerStyleStartup/real_time"},
                          {"BM_OursWalk/real_time", "BM_PeerWalk/real_time", true, "BM_PeerWalkStartup/real_time"}});
}
